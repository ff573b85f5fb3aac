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
  // The stimulus template pool's part: the pool file (key "PgfFile"), the
  // settings being defaults (fresh or stored with "StoreDef.On"), and the
  // validator's switch that skips the sample- and stimulus-point limits.
  char PgfFileName[256];
  bool DefaultsInForce;
  bool NoPointLimits;
  bool ShowPgfLeaks;  // the stimulus listing shows the leak lines (key "ShowPgfLeaks")
  // The stimulus editor's picture: its draw mode (key "PgfPictMode", 0..6),
  // label mode ("PgfGridMode": 0 labels, 1 grid + labels, 2 grid + values,
  // 3 none), the editor's view ("PgfViewKind") and the trace colours.
  uint8_t PgfPictMode;
  uint8_t PgfGridMode;
  uint8_t PgfViewKind;
  RGB TraceRGB[37];
  RGB DimmedTraceRGB[37];
  RGB GridRGB;
  uint8_t ImagingKind;  // key "ImagingKind", 0 none
  bool Pallix;          // key "Pallix"
};

extern SettingsRecord Settings;

void ModuleInit();

}  // namespace Setup
