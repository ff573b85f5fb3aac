// ProtBase: the records of the protocol pool and the globals that the
// protocol modules and the protocol editor share.
//
// The pool is a three-level tree (records/Tree): the root (`ProtRootRecord`)
// stands for the pool, its children are the protocols (`ProtocolRecord`) in
// pool order, and their children are the events (`EventRecord`) in execution
// order. Protocols reach the disk only as protocol text files (ProtASCII),
// never as tree files.
//
// An event's parameters live in a 256-byte block laid out by its kind; the
// block is a union of the kinds' parameter records, every one of which fits
// in `EventBufSize` bytes. New records arrive zero-filled from the tree, so
// a parameter that a line does not mention reads as 0, FALSE or empty.
#pragma once

#include <cstdint>

#include "records/Tree.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProtBase {

inline constexpr int32_t EventBufSize = 256;
inline constexpr int32_t NameSize = 32;   // protocol names and keywords: 31 characters
inline constexpr int32_t TextSize = 80;   // event texts: 79 characters
// One event line with its 0 byte. The longest event (a Series with every
// text full, deeply nested) is longer than 255 characters, so writer,
// reader and file agree on this larger size.
inline constexpr int32_t LineSize = 1024;

// The 51 event kinds; the keyword of each is in ProtASCII.
enum EventKind : uint8_t {
  Empty = 0, Acquire = 1, Series = 2, Sweep = 3, Amplifier = 4, Comment = 5, Beep = 6, Break = 7,
  ClearKey = 8, DigFilter = 9, SetOsci = 10, File = 11, Goto = 12, GotoMark = 13, If = 14, Elsif = 15,
  Else = 16, LockIn = 17, Command = 18, Analysis = 19, SetPgf = 20, Photometry = 21, Pallix = 22,
  Repeat = 23, Serial = 24, SetDAC = 25, SetOneDig = 26, SetAllDig = 27, Solutions = 28,
  SweepLabel = 29, Value = 30, Switch = 31, TestDovur = 32, Wait = 33, WriteValue = 34, EndIf = 35,
  EndRepeat = 36, TraceBuffer = 37, Chain = 38, Replay = 39, Mirelt = 40, Launch = 41, Export = 42,
  SqrVoltamm = 43, OCP = 44, CV = 45, EIS = 46, ThalesEIS = 47, Thales = 48, SolChanger = 49,
  Invalid = 50,
};
inline constexpr int32_t KindCount = 51;

// A key stored in an event: the key code (0 none; 2..47 usable) and the
// character of a typed key.
struct ProtocolKey {
  uint8_t Code;
  uint8_t Char;
};

// ---- parameter records of the kinds ----

struct AcquireParams {
  double MinWaitTime;
  double AcquireSpare;
  bool MinWaitSet;
  uint8_t AcquireSpare2;
  bool UpdateRmembSet;
  bool UpdateRmemb;
  bool WriteEventsSet;
  bool WriteEvents;
  bool WipeAtStartSet;
  bool WipeAtStart;
};

inline constexpr int32_t MaxBreakKeys = 8;

// Series and Sweep.
struct SequenceParams {
  char SequenceName[NameSize];
  char SeriesLabel[NameSize];
  char BreakKeyText[TextSize];
  char SeriesComment[TextSize];
  int32_t AverageCount;
  bool SetAverages;
  bool Adjust;
  ProtocolKey BreakKeys[MaxBreakKeys];
};

enum WaitType : uint8_t { WaitAbsolute = 0, WaitRelative = 1, WaitIcon = 2, WaitKey = 3, WaitAlert = 4 };

struct WaitParams {
  double WaitTime;
  char WaitText[TextSize];
  uint8_t WaitType;
  ProtocolKey WaitKey;
  bool WaitAnyKey;
};

// The text kinds: SweepLabel, Command, comment, GOTO, GOTO_MARK, Serial and
// Chain; also allocated (and left empty) for Beep, ClearKey, ELSE, END_IF,
// END_REPEAT and TestDovur. `Text1` is the label, macro, comment, mark or
// protocol name; `Flag1` is LabelSelected (SweepLabel) or ChainReturn (Chain).
// Export: `Text1` file name, `Text2` data-tree target, `Flag1` full,
// `Flag2` overwrite. Launch: `Text1` application, `Text2` its parameter.
struct TextParams {
  char Text1[TextSize];
  char Text2[TextSize];
  uint8_t Flag1;
  uint8_t Flag2;
};

enum RepeatMode : uint8_t { RepeatCounted = 0, RepeatIndefinite = 1, RepeatPerSweep = 2 };

struct RepeatParams {
  double RepeatInterval;
  double RepeatIncrement;
  double RepeatLastStart;  // run time only
  int32_t RepeatCount;
  int32_t RepeatIndex;     // run time only
  char RepeatOwner[NameSize];
  uint8_t RepeatMode;
  uint8_t RepeatSpare;
};

enum BreakTarget : uint8_t { BreakProtocol = 0, BreakRepeat = 1, BreakIf = 2 };

struct BreakParams {
  uint8_t BreakTarget;
};

// Sources of an IF or ELSIF condition.
enum IfSource : uint8_t {
  SourceAD = 0, SourceDig = 1, SourceAmplParam = 2, SourceAnalysis = 3, SourceValue = 4, SourceKey = 5,
  SourceIcon = 6, SourceRepeatCount = 7, SourceSweepCount = 8, SourceLastSweep = 9, SourceAborted = 10,
  SourceSelectionFailed = 11, SourceBreak = 12, SourceBatchComm = 13, SourceSerialComm = 14,
  SourceSeriesName = 15, SourceOverflow = 16, SourceTrue = 17, SourceFalse = 18,
};
// On the right side, SourceKey stands for the number CompareValue.
inline constexpr uint8_t SourceNumber = SourceKey;
inline constexpr int32_t IfSourceCount = 19;
// Protocol values Value-1 .. Value-32.
inline constexpr int32_t MaxValues = 32;

// Operators of a condition; the contains-sources use 0 contains, 1 not.
enum IfOperator : uint8_t {
  OpGreater = 0, OpLess = 1, OpAbsGreater = 2, OpAbsLess = 3, OpEqual = 4, OpNotEqual = 5, OpMod = 6,
  OpInvalid = 7,
};

struct IfParams {
  double CompareValue;
  double Tolerance;
  char IfText[TextSize];
  ProtocolKey IfKey;
  uint8_t IfOperator;
  uint8_t LeftSource;
  uint8_t RightSource;
  uint8_t LeftIndex;
  uint8_t RightIndex;
  bool BranchTaken;  // run time only
  char BreakButtonText[NameSize];
  char ContinueButtonText[NameSize];
};

inline constexpr int32_t ItemTextSize = 64;  // dialog item references: 63 characters

// Value: targets 0..9 are User-1..User-10, 11..42 Value-1..Value-32.
inline constexpr uint8_t FirstValueTarget = 11;

struct ValueParams {
  double ValueNumber;
  double ValueSpare;
  char ValueText[ItemTextSize];
  char CopyItemText[ItemTextSize];
  uint8_t ValueTarget;
  uint8_t ValueSource;
  uint8_t ValueOperation;
  uint8_t CopyMode;  // 0 none, 1 copy, 2 add, 3 multiply
  uint8_t ValueSpare2;
};

struct DacParams {
  double DacValue;
  char DacText[ItemTextSize];
  uint8_t DacChannel;
  uint8_t DacSource;
  uint8_t DacOperation;
  bool DacScaled;
};

// The operation codes of Value and SetDAC: the codes of the plain-number
// operations, and the first code of each group of five source operations
// (set, increment, decrement, multiply, divide).
struct OperationTable {
  uint8_t numberCodes;  // codes 0 .. numberCodes-1 take a plain number
  uint8_t keep;
  uint8_t item;
  uint8_t amplParam;
  uint8_t value;
  uint8_t analysis;
  uint8_t equation;
  uint8_t input;
  uint8_t batch;
};
inline constexpr OperationTable ValueOperations{6, 6, 7, 12, 17, 22, 27, 28, 29};
inline constexpr OperationTable DacOperations{4, 4, 5, 10, 15, 20, 25, 26, 27};

// SetOneDig and SetAllDig.
struct DigParams {
  uint16_t DigWord;
  uint8_t DigBit;
  bool DigHigh;
};

struct SolutionParams {
  int32_t SolInternal;
  int32_t SolExternal;
  bool SolSetInternal;
  bool SolSetExternal;
  uint8_t SolAmplIndex;
  bool SolSetText;
  char SolText[TextSize];
};

struct SolChangerParams {
  uint8_t SolChangerSolution;  // 0: off
  bool SolChangerSetMarker;
  char SolChangerMarker[TextSize];
};

// File: FileStore and FileBreakStore are 0 keep, 1 on, 2 off.
struct FileParams {
  char FileName[TextSize];
  bool FileNewGroup;
  bool FileNewExperiment;
  bool FileUpdate;
  bool FileStatus;
  bool FileNewFile;
  bool FileClose;
  uint8_t FileStore;
  uint8_t FileBreakStore;
};

struct WriteValueParams {
  char WriteItem[ItemTextSize];
  char WriteLabel[ItemTextSize];
  bool WriteAsText;
  bool WriteLineFeed;
  bool WriteToNotebook;
  bool WriteToBatch;
  bool WriteToAudit;
  bool WriteAlert;
};

// SetPgf: operations 0..4 set, increment, decrement, multiply, divide by
// PgfValue; 5..9 the same by Value PgfValueIndex.
struct PgfParams {
  double PgfValue;
  double PgfSpare;
  char PgfSpareText[2][ItemTextSize];
  uint8_t PgfParamIndex;
  uint8_t PgfValueIndex;
  uint8_t PgfOperation;
  uint8_t PgfSpare2[2];
};
inline constexpr int32_t PgfParamCount = 10;  // dovur-generator parameters PgfParam-1..10

inline constexpr int32_t TraceCounts = 36;  // data traces 1..32, trace buffers 33..36

struct OsciParams {
  uint16_t OsciTraces[2];  // traces 1..16, then 17..32
  bool OsciSetTraces;
  bool OsciWipe;
  bool OsciWipeAnalysis;
  bool OsciResetTimer;
  uint8_t OsciOverlaySweeps;  // this and the following: 0 keep, 1 on, 2 off
  uint8_t OsciOverlaySeries;
  uint8_t OsciSubtractZero;
  uint8_t OsciSubtractLeak;
  uint8_t OsciShowLeak;
  uint8_t OsciShowInfo;
};

struct FilterParams {
  float FilterFrequency[TraceCounts];
  bool FilterSet[TraceCounts];
};

struct AnalysisParams {
  char AnalysisMethodName[TextSize];
  uint16_t AnalysisGraphsWin1;
  uint16_t AnalysisGraphsWin2;
  bool AnalysisSetGraphs;
  uint8_t AnalysisSelection;
  uint8_t AnalysisWipe;  // 0 none, 1 all, n >= 2 graph n - 1
};

// Replay begins like the Value record, whose leading fields it leaves clear.
struct ReplayParams {
  double ReplaySpare[2];
  char ReplaySpareText[2][ItemTextSize];
  uint8_t ReplayLevel;   // 0 nothing, 1 root .. 5 trace
  uint8_t ReplayAction;  // select last, present, next; replay last, present, next
  bool ReplayWipeOsci;
  bool ReplayWipeAnalysis;
  bool ReplayMarked;
};

struct TraceBufferParams {
  double TBufFactor;
  double TBufOffset;
  char TBufEquation[128];
  uint8_t TBufSource;  // 0..31 traces, 32..35 buffers
  uint8_t TBufTarget;
  uint8_t TBufOperation;
  uint8_t TBufReplace;
  uint8_t TBufScaling;  // 0 none, 1 factor and offset, 2 equation
  bool TBufScaleBuffer;
  bool TBufClear;
  bool TBufShowOsci;
  bool TBufAnalysis;
};

struct SwitchParams {
  uint8_t SwitchTargetIndex;
};

struct AmplifierParams {
  double AmplHolding;
  bool AmplAutoCFast;
  bool AmplAutoCSlow;
  bool AmplSetHolding;
  bool AmplSetMode;
  uint8_t AmplTarget;  // 0 active amplifier, 1 board AmplIndex, 2 all probe positions
  uint8_t AmplMode;
  uint8_t AmplIndex;
  uint8_t AmplSpare;
  uint8_t AmplProbeAction;  // 0 none, 1 probe, 2 position, 3 next position
  uint8_t AmplProbeIndex;
  uint8_t AmplAutoFilter;  // 0 keep, 1 on, 2 off
  bool AmplWithGLeak;
  bool AmplSetOCP;
  bool AmplTune;
};

// Recording modes of the patch amplifiers, of the two-electrode amplifier
// and of the potentiostat.
enum AmplModes : uint8_t { ModeInOut = 0, ModeOnCell = 1, ModeOutOut = 2, ModeWholeCell = 3, ModeCClamp = 4 };

struct LockInParams {
  double LockInCmRange;
  double LockInGmRange;
  double LockInGsRange;
  bool LockInSetCm;
  bool LockInSetGm;
  bool LockInSetGs;
  uint8_t LockInWrite;  // 0 keep, 1 on, 2 off
};

struct PhotometryParams {
  double PhotoRest;
  double PhotoWavelength;
  int32_t PhotoSpeed;
  bool PhotoSetRest;
  bool PhotoSetWavelength;
  bool PhotoGoToRest;
  bool PhotoSetSpeed;
  bool PhotoOpenShutter;
  bool PhotoCloseShutter;
};

struct PallixParams {
  double PallixExposure;
  double PallixFrameRate;
  uint8_t PallixAction;  // 0 none, 1 snapshot, 2/3 live view, 4/5 triggered series, 6/7 video
  uint8_t PallixBinning;
  uint8_t PallixFormat;
  bool PallixSetBinning;
  bool PallixSetExposure;
  bool PallixSetFrameRate;
  bool PallixSetFormat;
  char PallixFileName[TextSize];
};

struct MireltParams {
  double ScanXX;
  double ScanYY;
  double ScanZZ;
  double ScanFF;
  double ScanZ;
  bool ScanRelative;
  bool ScanSetXX;
  bool ScanSetYY;
  bool ScanSetZZ;
  bool ScanSetFF;
  bool ScanSetZ;
  bool ScanBack;
  uint8_t ScanAction;  // 0 none, 1..15 the scan words
};

struct SqrVoltammParams {
  double SqStartPot;
  double SqEndPot;
  double SqScanRate;
  double SqDovurAmpl;
  double SqTau;
  double SqSampleLeft;
  double SqSampleRight;
  double SqCursorLeft1;
  double SqCursorRight1;
  double SqCursorLeft2;
  double SqCursorRight2;
  int32_t SqCycles;
  bool SqKeep;
  bool SqCreateImon;
  bool SqCreateEmon;
  bool SqCreateIsub;
  bool SqCreateIforw;
  bool SqCreateIreverse;
  bool SqCreateIdiff;
  bool SqCreateEmean;
  bool SqRelToEinit;
  bool SqAlternate;
  uint8_t SqAnalysisKind;  // 0 no peak, 1 automatic, 2 one window, 3 two windows
};

struct OCPParams {
  double OCPDuration;
  bool OCPSet;
};

struct CVParams {
  double CVStartPot;
  double CVScanRate;
  double CVRevPot1;
  double CVRevPot2;
  double CVScanIncr;
  double CVRevPotIncr1;
  double CVRevPotIncr2;
  double CVCursorLeft1;
  double CVCursorRight1;
  double CVCursorLeft2;
  double CVCursorRight2;
  double CVTotLength;
  double CVCurrentMax;  // run time only
  double CVCurrentMin;  // run time only
  int32_t CVCycles;
  bool CVUseEInit;
  bool CVKeep;
  bool CVAutoRanging;
  bool CVEndCycle;
  uint8_t CVBaseline;  // 0 zero, 1 cursor intersections
  bool CVDebug;
};

struct EISParams {
  double EIS_StartFreq;
  double EIS_EndFreq;
  double EIS_SineAmpl;
  int32_t EIS_FreqPerDec;
  int32_t EIS_CycleCount;
  int32_t EIS_SkipCycles;
  bool EIS_UseTheoStim;
  bool EIS_AutoRanging;
  bool EIS_Calibration;
  bool EIS_CalibTable;
  bool EIS_Debug;
  double EIS_LastFreq;      // run time only, like the fields below
  int32_t EIS_FreqCount;
  int32_t EIS_FreqIndex;
  int32_t EIS_RepeatIndex;
  int32_t EIS_CalibIndex;
};

struct ThalesEISParams {
  uint8_t ThEis_EventMode;  // 0 hand over the parameters, 1 measure
  double ThEis_FMin;
  double ThEis_FMax;
  double ThEis_FStart;
  double ThEis_Ampl;
  int32_t ThEis_Steps;
  int32_t ThEis_Nwl;
  int32_t ThEis_Nws;
  uint8_t ThEis_Dir;  // 0 up first, 1 down first
};

struct ThalesParams {
  bool ThalesConnect;
  bool ThalesDisconnect;
  char ThalesCommand[128];
};

union EventParams {
  uint8_t Bytes[EventBufSize];
  AcquireParams Acquire;
  SequenceParams Sequence;
  WaitParams Wait;
  TextParams Text;
  RepeatParams Repeat;
  BreakParams Break;
  IfParams If;
  ValueParams Value;
  DacParams Dac;
  DigParams Dig;
  SolutionParams Solution;
  SolChangerParams SolChanger;
  FileParams File;
  WriteValueParams WriteValue;
  PgfParams Pgf;
  OsciParams Osci;
  FilterParams Filter;
  AnalysisParams Analysis;
  ReplayParams Replay;
  TraceBufferParams TraceBuffer;
  SwitchParams Switch;
  AmplifierParams Amplifier;
  LockInParams LockIn;
  PhotometryParams Photometry;
  PallixParams Pallix;
  MireltParams Mirelt;
  SqrVoltammParams Sqr;
  OCPParams Ocp;
  CVParams Cv;
  EISParams Eis;
  ThalesEISParams ThalesEis;
  ThalesParams Thales;
};
static_assert(sizeof(EventParams) == EventBufSize, "every kind's parameters fit in the event block");

// ---- the three tree records ----

struct ProtRootRecord {
  uint32_t Mark;
  int32_t Version;
  bool LittleEndian;
  bool Modified;
};

struct ProtocolRecord {
  uint32_t Mark;
  char Name[NameSize];
  int32_t SavedFirstEvent;
  int32_t SavedCurrentEvent;
  int32_t Position;
};

struct EventRecord {
  uint32_t Mark;
  int16_t Level;
  uint8_t Kind;
  bool Inactive;
  char KindName[NameSize];
  double Delay;
  EventParams Params;
};

// The operation words of Mirelt events, ScanAction 1..15.
inline constexpr const char* ScanActionWords[15] = {
    "TipDown",     "PullUp",        "2D-Scan",           "Depth-Scan",  "3D-Scan",
    "Matrix",      "Template",      "Const-Dist-3D",     "Const-Dist-Matrix", "SF-Spectra",
    "Fast3D-Scan", "Fast-Matrix",   "Fast-ConstDist-3D", "Fast-ConstDist-Matrix", "ZTracking-3D"};
// Scan actions that always scan back.
inline bool ScanAlwaysBack(uint8_t action) { return action >= 10 && action <= 13; }

// ---- shared globals ----

extern Tree::TreeDescriptor* ProtocolTree;
extern ProtRootRecord* ProtocolRoot;
extern ProtocolRecord* Protocol;
extern EventRecord* Event;
extern int32_t CurrentEvent;
extern int32_t FirstEvent;
extern int32_t LastEvent;
extern int32_t MaxEvents;
extern int32_t EventsInList;
extern int32_t ActiveProtIndex;
extern int32_t ProtScrollOffset;
extern bool ReplayNewSelection;

// The item table of the Protocol Editor's dialog: entries 0 (the template)
// to 458.
inline constexpr int32_t LastEditorItem = 458;
extern DialogTypes::ItemVector ItemVector[LastEditorItem + 1];

// Puts the globals into the state of an editor without a pool.
void ResetGlobals();

// Kinds after which the protocol waits until the event has finished.
bool IsBlocking(uint8_t kind);

// The machine's byte order, as the pool records it.
bool MachineIsLittleEndian();

void ModuleInit();

}  // namespace ProtBase
