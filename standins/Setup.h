// Setup (stand-in): the configuration record, with only the fields that the
// data-tree conversions and tools read. Stand-in until the configuration
// subsystem exists; its real SettingsRecord replaces this file.
#pragma once

#include <cstdint>

namespace Setup {

inline constexpr int32_t TcTableCapacity = 64;

struct TraceCountEntry {
  int16_t Enumerator;
  uint8_t Kind;
};

// The scaling of one DA channel: kind 0 factor and offset, 1 lookup table
// (Text names the table file), 2 equation (Text holds it; "AMPL" stands for
// the value scaled).
struct DacDescriptor {
  char Text[256];
  char Name[32];
  char Unit[8];
  double Factor;
  double Offset;
  uint8_t Kind;
};

struct SettingsRecord {
  int32_t ExpNumber;         // the first group's experiment number
  char UserName[80];         // copied into each new series
  uint8_t TreeDisplayDepth;  // children shown for new groups/series/sweeps at >= 2/3/4
  uint8_t UseSolutions;      // the solution tree is created only when set
  int16_t TcCount;           // entries of the trace-count assignment table
  TraceCountEntry TcTable[TcTableCapacity];
  // The dialog framework's part: the common folder, the dialog colours and
  // the dialog font.
  char CommonPath[256];
  struct RGB {
    uint16_t red, green, blue;
  };
  RGB HardRGB, BackRGB, TextRGB, TextLowRGB, ButtonRGB, SwitchOnRGB, SwitchOffRGB, WBackRGB, TermWBackRGB,
      OsciBackRGB, TreeIconRGB, TreeSelectRGB, TreeLineRGB;
  int16_t DialogFont, DialogFontSize, TreeFont, TreeFontSize, OnlineFont, OnlineFontSize, ProtListFont,
      ProtListFontSize;
  int16_t IconLeft, IconTop, IconWidth, IconHeight;
  // The channel lists' part: amplifier boards and probes, the configured
  // amplifier, the holding, current and voltage channels, the test trigger,
  // lock-in, spectroscopy and photometry.
  int16_t AmplBoards, Probes;
  uint8_t ActiveAmpl;
  int16_t HoldOut, CurrentIn, VoltageIn, TestTrigChannel, TestTrigBit;
  uint8_t TestTrigMode;
  bool LockInOn, SpectroscopyOn;
  uint8_t PhotoKind;
  // The equations' view of the configuration.
  double Values[32];        // user values 1..32 (keys "Value" with the value number)
  char ValueNames[32][32];  // their names (keys "ValueName")
  int32_t OnlineResults;    // number of analysis results (key "OnlineResults")
  int32_t ShownTraces;      // entries of the oscilloscope's trace list (key "ShownTraces")
  bool ScientUnits;         // numbers in scientific notation, else engineering prefixes
  int16_t NotebookDigits;   // digits of numbers shown (0: the default 6)
  // The I/O Control window's sections and place.
  bool ShowDigIn, ShowDigOut, ShowDacs;
  uint16_t ShowAdcs;        // bit n shows ADC channel n
  int16_t ShownValues;      // value fields, 0..32
  bool OneDigBit;           // single-bit mode of the digital output
  int16_t IOParamLeft, IOParamTop;
  bool IOParamShow;
  uint8_t ShowSol;          // 0 none, 1 solution numbers, 2 per amplifier
  bool SolBaseOn;           // solution lists from the solution base
  int32_t IntSols[8], ExtSols[8];  // internal and external solution numbers per amplifier
  // Sweep acquisition's part: the stimulus-template pool file (its folder
  // holds the ".tpl" template files) and the DA scaling of DAC 0..7.
  char PgfFile[256];
  DacDescriptor DacTheo[8];
  // The trace buffers' display: DrawKind per trace count 0..36 (bit 0: the
  // trace is drawn) and whether buffers are used over their full length.
  int16_t DrawKind[37];
  bool TBufFullTrace;
  // Series set-up's part: the display window, the comment switch and when
  // the tree files are written (0 after Update File, 1 after series, 2
  // after sweeps).
  double StartTime, EndTime;
  bool ClearComment;
  uint8_t FileFlush;
  // The oscilloscope's part: a fixed X window in seconds instead of the
  // series' page, and whether leak traces may be shown.
  bool FixedXWidth;
  double FixedXmin, FixedXmax;
  bool ShowLeak;
  // Y scaling of the oscilloscope, per trace count 0..36: automatic (per
  // series, with its gain and offset), fixed limits, or oscilloscope mode
  // with a manual gain and offset; 3-D offsets and stacked channels.
  bool AutoYScaling, FixedYScale, FreezeZeroLine, SubtractZero;
  double FixedYmin[37], FixedYmax[37];
  double DispGain[37], DispOffset[37];
  double AutoGain[37], AutoOffset[37];
  uint16_t Graph3D;
  double GraphdX, GraphdY;
  int16_t MultiChannels;
};

extern SettingsRecord Settings;

void ModuleInit();

}  // namespace Setup
