// Setup: the configuration record `Setup::Settings`.
//
// Every field bears the name of its key in the settings file (see
// SetupKeys for the keys, their order and their line forms). A few fields
// have a second name from before this record was complete; the two names
// share one storage (anonymous unions of one type), so both stay usable.
// Fields without a key are marked "not stored".
#pragma once

#include <cstdint>

namespace Setup {

inline constexpr int32_t TraceEntries = 37;   // 0..32 data traces, 33..36 the trace buffers
inline constexpr int32_t TcTableCapacity = 64;
inline constexpr int32_t UserValues = 32;
inline constexpr int32_t AdcChannels = 16;
inline constexpr int32_t DacChannels = 8;
inline constexpr int32_t WindowSwitchBytes = 256;
inline constexpr int32_t GLPBytes = 2048;

struct TraceCountEntry {
  int16_t Enumerator;
  uint8_t Kind;
};

struct RGB {
  uint16_t red, green, blue;
};

// The header block, also read on its own to check a file before loading.
struct SettingsHeader {
  char CONFIGURATION[16];
  int32_t FileVersion;
  int32_t NextMBBufferSize;
  bool IsLittleEndian;
  bool NeverStored;
  int8_t FileOS;  // 2 this system, 1 the older one (window tops, path separators)
};

// The version whose key layout a file has. A negative FileVersion only marks
// a file with relative paths: the layout goes by the number's magnitude, so a
// file marked -949 is read as a 949 one.
inline int32_t LayoutVersion(const SettingsHeader& header) {
  const int32_t v = header.FileVersion;
  return v >= 0 ? v : v == INT32_MIN ? INT32_MAX : -v;
}

// Scaling of one DA channel.
struct DacDescriptor {
  char Text[256];  // lookup-table name or equation, by Kind
  char Name[32];
  char Unit[8];
  double Factor;
  double Offset;
  uint8_t Kind;  // 0 factor and offset, 1 lookup table, 2 equation
};

// Scaling of one AD input or recorded parameter.
struct ParamDescriptor {
  char Text[256];
  char Name[32];
  char Unit[8];
  double Factor;
  double Offset;
  double Value;         // current value (not stored; the default value on reading)
  double DefaultValue;  // stored with the settings; a typed value is kept here too
  // Not stored: the last value the monitor obtained from the source; for a
  // fixed parameter (source 16) the value entered by hand, which every pass
  // gives Value. Whoever enters a fixed value sets it (EnterValue).
  double LastValue;
  // Not stored: the value the I/O Control window drew last; UnsetValue()
  // until drawn. Only the window reads and writes it.
  double LastShown;
  bool Show;
  uint8_t Source;       // 0..15 an AD input, 16 the default value, 17.. the amplifier
  // Not stored: the parameter names a table that is not loaded, so its
  // reading could not be converted; Value and LastValue keep the last
  // converted value. The monitor sets and clears it.
  bool Unconverted;
};

// Page layout of trace printing.
struct PrinterParamsRecord {
  double Margins[4];
  int16_t Values[2];
  bool PrintFrame;
  bool PrintComment;
  int16_t Font;      // not stored
  int16_t FontSize;  // not stored
};

// A window rectangle with its font: top, left, bottom, right, font, size.
struct WDescr {
  int16_t top, left, bottom, right, font, size;
};

struct SettingsRecord {
  using RGB = Setup::RGB;

  SettingsHeader Header;

  // Limits and quitting.
  union { int16_t ShownTraces; int16_t TcCount; };
  uint8_t MaxStimTraces;
  int32_t NextMaxSamplePoints;
  int32_t NextMaxStimPoints;
  int32_t MaxFileBytes;
  bool StoreOnExit, VerifyExit, BreakStore;

  // Colours.
  RGB HardRGB, BackRGB, TextRGB, TextLowRGB, ButtonRGB, SwitchOnRGB, SwitchOffRGB, WBackRGB, TermWBackRGB,
      OsciBackRGB, TreeIconRGB, TreeSelectRGB, TreeLineRGB;
  RGB TraceRGB[TraceEntries];
  RGB DimmedTraceRGB[TraceEntries];
  RGB GridRGB, FitRGB;

  // Window descriptors and fonts.
  WDescr FrameWDescr, NotebookWDescr;
  int16_t DialogFont, DialogFontSize;

  // Window positions.
  int16_t OsciLeft, OsciTop, OsciWidth, OsciHeight;
  bool OsciShow;
  int16_t CtrlLeft, CtrlTop, CtrlWidth, CtrlHeight;
  bool CtrlShow;
  int16_t ProtLeft, ProtTop, ProtWidth, ProtHeight, ProtListFont, ProtListFontSize;
  bool ProtShow;
  int16_t MarkerLeft, MarkerTop;
  bool MarkerShow;
  int16_t SolChangerLeft, SolChangerTop;
  bool SolChangerShow;
  int16_t PgfLeft, PgfTop;
  bool PgfShow;
  int8_t PgfViewKind;
  int16_t SetupLeft, SetupTop;
  int16_t OnlineLeft, OnlineTop, OnlineFont, OnlineFontSize;
  bool OnlineShow;
  int16_t Graph1Left, Graph1Top, Graph1Width, Graph1Height;
  bool Graph1Show;
  int16_t Graph2Left, Graph2Top, Graph2Width, Graph2Height;
  bool Graph2Show;
  int16_t IconLeft, IconTop, IconWidth, IconHeight;
  bool IconShow;
  int16_t ShowParamLeft, ShowParamTop;
  bool ShowParamShow;
  int16_t IOParamLeft, IOParamTop;
  bool IOParamShow;
  int16_t CalculatorLeft, CalculatorTop, CalculatorWidth;
  bool CalculatorShow;
  int16_t ParserLeft, ParserTop, ParserWidth;
  union { uint8_t ShowLevel; uint8_t TreeDisplayDepth; };
  int16_t TreeLeft, TreeTop, TreeWidth, TreeHeight, TreeFont, TreeFontSize;
  bool TreeShow;
  uint8_t HighShow, LowShow, Tracing;
  int16_t LockInLeft, LockInTop;
  bool LockInShow;
  int16_t ChirpLeft, ChirpTop;
  bool ChirpShow;
  int16_t PhotoLeft, PhotoTop, PhotoWidth, PhotoHeight;
  bool PhotoShow;
  int16_t AmplLeft, AmplTop, AmplWidth, AmplHeight;
  bool AmplShow;

  // Amplifier and acquisition hardware.
  bool HideCompItems, HideChargeItems, HideDensityItems;
  char AmplVersion;
  uint8_t ActiveAmpl;  // 0..9, 10 none chosen
  uint8_t OldAmpl;
  uint8_t ADBoard;     // 0..3, 4 no board
  uint8_t ADBoardNo;
  int16_t AmplBoards, AmplBoard2, OldBoards, OldBoards2;
  bool Qor10Quadro;
  int16_t Probes, MultiChannels;
  uint8_t AdcInputRanges[AdcChannels];
  bool Elec3Mode, AutoFilter, ZapOnCellOnly;
  double ZapDur, ZapAmpl;
  bool LockInOn, SpectroscopyOn, UseBundle;
  union { int32_t NextExpNumber; int32_t ExpNumber; };
  int16_t HoldOut, CurrentIn, VoltageIn;
  double WindowScaling, VCStimScale, CCStimScale, VmonInScale;

  // Test dovur and amplifier state.
  double VCAmplitude, CCAmplitude, VCDuration, CCDuration;
  int8_t VCTestDovur, CCTestDovur;
  double TestFilterFactor, TestAmplitude, TestVScale, TestVOffset, TestTrigAmplitude;
  int16_t TestTrigChannel, TestTrigBit;
  uint8_t TestTrigMode;
  int8_t TestTrace, OldTestDovurMode;
  bool TestNoise, TestScalingEnabled, TestOverlay, OneDigBit;
  char LastQ9;
  bool WasQor9N, BackgroundEnabled;

  // Options of display, Notebook and files.
  bool ScientUnits, TermIOClear, TermWasVisible, AskForData;
  int8_t FileFlush;
  bool NotebookAutoStore, GrayBackTrace, AutoShow, ZeroLine, FreezeZeroLine, OverlayTraces, OverlaySweeps,
      OverlayAll, OverlayPages;
  int8_t ExportTime;
  bool ShowLeak, SubtractLeak, SubtractZero, AutoYScaling, ShowTreeInfo, WriteEvents, FixedXWidth, FixedYScale,
      SubRefSeries, SubTBuffers, SECM;
  int32_t NotebookLength;

  // Export and labeling.
  char ASCIISeparator[4];
  bool ASCIIHeaders;
  uint8_t LineEndMode;
  int8_t ExportTarget;
  bool ExportSweep;
  int8_t ExportOnline;
  bool ExportStimulus;
  int8_t IgorOS;
  bool IgorGraph;
  int8_t IgorMode;
  bool IgorLayout, IgorOneGraph;
  int16_t ExpTrace1, ExpTrace2;
  int8_t PgfPictMode, PgfGridMode, GridMode;
  int16_t GridXdigits, GridYdigits, NotebookDigits, TimerDigits;
  uint16_t Graph3D;
  double GraphdX, GraphdY;

  // Display range and per-trace display.
  double StartTime, EndTime, FixedXmin, FixedXmax;
  double FixedYmin[TraceEntries], FixedYmax[TraceEntries], DispGain[TraceEntries], DispOffset[TraceEntries],
      AutoGain[TraceEntries], AutoOffset[TraceEntries], DigBandwidth[TraceEntries];
  uint16_t DrawKind[TraceEntries];
  // Trace kinds and enumerators: entry 0 in Tc0, entry n (1..36) in
  // TcTable[n - 1], the table that the trace lists walk.
  TraceCountEntry Tc0;
  TraceCountEntry TcTable[TcTableCapacity];
  int8_t TBufScale[4];

  // Analysis and remote control.
  int32_t OnlineSweeps;
  int32_t OnlineResults;
  bool OnlineExtend;
  int32_t OnlineMaxSwp;
  int16_t ActiveMethodIndex, MethodScrollOffset;
  int8_t BatchCommKind;
  uint8_t BatchCommAddresses, BatchCommTarget;
  bool BatchCommNoWrite, BatchCommSync, BatchCommPolling;

  // Paths.
  char CommonPath[256], DataFile[256], PgfFile[256], OnlineFile[256], ProtocolFile[256], BatchCommPath[256],
      EquationsFile[256], DiaFilesPath[256], TempPath[256];

  // I/O Control window, Control window, extensions and serial port.
  uint16_t ShowAdcs;  // bit n shows AD input n
  bool ShowDigIn, ShowDigOut, HideCtrlPGF, HideCtrlProt, ShowAmplState, ShowCapTrack, ShowCSlow2;
  int16_t FixedProtocols, AmplProtocols, ShownValues, ShownListValues;
  bool ShowDacs;
  uint8_t PhotoKind;
  int8_t ImagingKind;
  bool Pallix;
  int8_t Zu618SwitchModeZu, Zu618SwitchModeQOR;
  uint8_t SerialOn;
  bool SerialWrite;
  char SerialString[80];

  // Scaling.
  DacDescriptor DacTheo[DacChannels];
  ParamDescriptor AdcTheo[AdcChannels];
  ParamDescriptor IGain, CSlow, RSeries, GLeak, CellPotential, Temperature, RsValue, PipettePressure, RMSNoise,
      PipetteResistance, SealResistance, Bandwidth, LockInExtPhase;
  ParamDescriptor UserParam[9];  // UserParam1 .. UserParam9
  ParamDescriptor UserParam10;

  // Miscellaneous.
  union { char Username[80]; char UserName[80]; };
  PrinterParamsRecord PrinterParams;
  int16_t GraphsPerPage;
  char TestSeries[8][32];
  char StartProtocol[32];
  char NameDescr[80];
  bool AutoName;
  union { double Value[UserValues]; double Values[UserValues]; };
  union { char ValueName[UserValues][32]; char ValueNames[UserValues][32]; };
  int16_t SolLeft, SolTop;
  uint8_t ShowSol;  // 0 none, 1 solution numbers, 2 per amplifier
  union { bool SolBaseOn; bool UseSolutions; };
  char SolBaseFile[256];
  uint8_t SoundMode;
  int32_t IntSols[8], ExtSols[8];
  uint8_t AmplWindMode;
  bool ClearComment, WipeAtStart, TBufFullTrace;
  double MinWaitTime, ScrollRate;
  uint8_t WindowSwitch[WindowSwitchBytes];
  int8_t OnlineControl;
  bool CompressVectors, IncludeAnaHeaders;
  char AmplProtName[24][128];
  char TBufEquation[4][128];
  double TBufFactor[4], TBufOffset[4];
  bool ShowPgfLeaks;

  // Amplifier keys kept here (written by the amplifier's own section).
  double Ampl_SoundHz, Ampl_SoundVol;
  bool Ampl_Visible[8];
  char Ampl_StartupName[32], Ampl_OncellName[32], Ampl_WholeCellName[32];

  // Not stored.
  double TestDuration;
  uint8_t TestDovurKind;
  bool UseThales;
  // The stimulus validator skips the sample- and stimulus-point limits (set
  // by the defaults of the potentiostat edition, whose scans run long).
  bool NoTimeRangeCheck;

  uint8_t GLPParams[GLPBytes];
  uint32_t CRC;
};

extern SettingsRecord Settings;

// The mark of a value never shown (ParamDescriptor::LastShown).
double UnsetValue();
// A value entered by hand (typed in a window, set by a protocol or on
// loading): the value in effect, the stored value and the value the monitor
// keeps for a fixed parameter all become value.
void EnterValue(ParamDescriptor& p, double value);

void ModuleInit();

}  // namespace Setup
