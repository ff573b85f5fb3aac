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
  // The experiment files' part: the current data file (also the chooser's
  // folder), the configuration files whose read-only rules are checked, the
  // temporary-data folder, automatic naming, bundling on close, how often
  // the tree files grow (0 on Update File, 1 after series, 2 after sweeps),
  // the file-length warning, the acquisition board and event lines.
  char DataFile[256];
  char PgfFile[256];
  char OnlineFile[256];
  char ProtocolFile[256];
  char SolBaseFile[256];
  char TempPath[256];
  char NameDescr[80];
  bool AutoName;
  bool UseBundle;
  bool NotebookAutoStore;
  bool TermIOClear;
  uint8_t FileFlush;
  int32_t MaxFileBytes;
  uint8_t ADBoard;
  bool WriteEvents;
  // The Display menu's replay corrections ("SubtractLeak", "SubtractZero",
  // "SubRefSeries", "SubTBuffers"); per trace count 0..36 the digital filter
  // bandwidth ("DigBandwidth", Hz, off at 0 or less) and the drawing set
  // ("DrawKind"; bit 10 asks for the reference-series correction).
  bool SubtractLeak, SubtractZero, SubRefSeries, SubTBuffers;
  double DigBandwidth[37];
  uint32_t DrawKind[37];
};

extern SettingsRecord Settings;

void ModuleInit();

}  // namespace Setup
