// OnlineBase: the records of an analysis tree (Root, methods with their 16
// graphs, functions), the analysis globals every analysis module shares, and
// the table of function kinds with their names and units.
//
// An analysis is a three-level tree: one Root, the methods under it, and
// under each method its functions in evaluation order. The same records
// serve the loaded analysis (".onl"), the experiment's copy
// ("OnlinePlotBuf.KD") and the temporary tree of a merge. Word 0 of every
// record is the tree library's record word. The file layout lives in
// OnlineFile.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Tree.h"

// One axis of a graph.
struct OnlineScalingRecord {
  double Min;
  double Max;
  double SpareLow;   // stored and copied only
  double SpareHigh;  // stored and copied only
  double GridFactor;
  int16_t SpareCount;  // stored and copied only
  int16_t TicCount;
  uint8_t TicMode;       // 0 one side, 1 other side, 2 across
  uint8_t AxisPosition;  // 0 at the other axis's minimum, 1 at its zero, 2 at its maximum
  uint8_t AxisType;      // 0 linear, 1 log, 2 inverse, 3 sqrt, 4 square
  uint8_t ScaleMode;     // 0 "Fixed", 1 "Auto Ser.", 2 "Auto Swp."
  bool ZeroLine;
  bool Grid;
  bool NoUnit;
  bool NiceValues;
  bool Labels;
  bool Centered;
  bool IncludeZero;
  int32_t NiceTicCount;  // memory only
};

// One X/Y entry of a graph; the same 16 bytes in memory and on file.
struct OnlineEntryRecord {
  int16_t XFunction;
  int16_t YFunction;
  int16_t MarkerSize;
  uint16_t Color[3];
  uint8_t MarkerType;  // 0 "Point" .. 5 "Square"
  bool On;
  bool Connect;
  bool TraceColor;
};
static_assert(sizeof(OnlineEntryRecord) == 16);

struct OnlineGraphRecord {
  char Header[32];
  bool On;
  bool Overlay;
  bool OverlaySweeps;
  bool Sort;
  uint8_t Wrap;       // 0 "No Wrap", 1 "Wrap + wipe", 2 "Wrap, no wipe"
  uint8_t Normalize;  // 0 "None", 1 y/max, 2 (y-min)/(max-min)
  OnlineScalingRecord XScaling;
  OnlineScalingRecord YScaling;
  OnlineEntryRecord Entry[4];
};

struct OnlineRootRecord {
  int32_t Mark;
  int32_t Version;  // 11 is current
  char VersionText[32];
  uint8_t GraphWindow[16];  // 0 not shown, 1 Analysis Window 1, 2 Analysis Window 2
  bool GraphWindowsSet;
  // Room so that the record holds its whole file image while it is read.
  uint8_t Reserved[15];
};

inline constexpr int32_t OnlineGraphs16 = 16;
inline constexpr int32_t OnlineStoredGraphs = 12;

struct OnlineMethodRecord {
  int32_t Mark;
  char Name[32];
  OnlineGraphRecord Graph[OnlineGraphs16];
  bool ShareX1;
  bool ShareX2;
  bool Expanded;  // memory only
  // Memory only: the graphs' "On" bytes as read from the file; files of
  // version 9 and older keep the graph's window number (1, 2) there.
  uint8_t StoredOn[OnlineStoredGraphs];
};

struct OnlineFunctionRecord {
  int32_t Mark;
  char Name[32];
  char ResultUnit[8];
  int16_t AvgPoints;
  int16_t RightOp;
  double LBound;
  double RBound;
  double Constant;
  int32_t XOffs;
  int32_t YOffs;
  int16_t YTrace;
  int16_t TargetVal;
  int16_t SourceVal;
  int16_t CursorAnker;
  uint8_t Kind;
  bool ToNotebook;
  bool DoFit;
  uint8_t CursorSource;    // 0 relative to the segment, 1 relative to the trace
  uint8_t CursorFunction;  // 0 own cursors, n: copied from function n
  uint8_t Baseline;        // 0 zero, 1 cursor intersections, 2 auto bounds
  uint8_t SearchDir;       // 0 both, 1 positive, 2 negative crossings
  char ParseText[64];
  // Memory only.
  char GeneratedName[32];
  double ResultTime;    // seconds from the left cursor of the found extremum or crossing
  int32_t FirstSample;  // the evaluated range
  int32_t SampleCount;
  uint8_t Reserved[16];
};

namespace OnlineBase {

// The analysis tree in use, its Root, the active method and function.
extern Tree::TreeDescriptor* OnlinePool;
extern OnlineRootRecord* OnlineRoot;
extern OnlineMethodRecord* OnlineMethod;
extern OnlineFunctionRecord* OnlineFunction;
// The loaded ".onl" analysis, source of copies into the experiment's copy.
extern Tree::TreeDescriptor* MasterPool;
extern OnlineRootRecord* MasterRoot;
extern int32_t MasterMethod;
extern int32_t ActiveMethodIndex, ActiveFunctionIndex, ActiveGraphIndex;
extern int32_t MethodScrollOffset, FunctionScrollOffset, GraphScrollOffset;
// TRUE while an analysis call of the running acquisition is under way.
extern bool IsOnlineAnalysis;
// The experiment's analysis copy and the method selection by protocol
// event are enabled.
extern bool UseAssignedPool;
// Results sent to remote partners: 0 "OFF", 1 "NOTEBOOK", 2 "ALL".
extern uint8_t SendOnlineAnalysis, SendOfflineAnalysis;
// The analysis was changed since it was loaded or saved.
extern bool AnalysisModified;
// The entries of the active graph being edited: their X and Y function
// indices (at least 1), the list rows showing them (index - 1 up to 16,
// else 17, the "Select by index..." row), and the entry list whose choice
// is still to be completed (0 none; 1..4 X lists, 5..8 Y lists).
extern int16_t XWaveCopy[4], YWaveCopy[4];
extern int16_t XWaveDisp[4], YWaveDisp[4];
extern int32_t LastEntrySelection;
// Extra segment offsets added to every function's X and Y segment.
extern int32_t AbsoluteXSegOffset, AbsoluteYSegOffset;

// ---- function kinds ----

inline constexpr int32_t MaxKind = 115;

// The generated short name of a kind (empty above MaxKind), its fixed unit
// (empty when the kind has none) and its long name (the Analysis window's
// list). Names of the sweep-parameter kinds come from the configuration;
// some names depend on the edition.
void KindShortName(int32_t kind, Strings::Str name);
void KindUnit(int32_t kind, Strings::Str unit);
void KindLongName(int32_t kind, Strings::Str name);
// The kind's label in the Function Type dialog (the configured name for the
// user-parameter kinds), its group (the dialog's column), its button's item
// name and whether the dialog offers it in this edition and configuration.
enum class KindGroup : uint8_t {
  None,
  Timing,
  Stimulus,
  Measurements,
  LockIn,
  ActionPotential,
  TraceParam,
  SweepParam,
  Math,
  Trace,
  PowerSpectra,
  Histogram,
  Mirelt,
};
void KindButton(int32_t kind, Strings::Str label);
KindGroup KindGroupOf(int32_t kind);
// The item name of the kind's button ("" for kind 69).
const char* KindItemName(int32_t kind);
const char* GroupTitle(KindGroup group);
bool KindHasButton(int32_t kind);
// What a kind asks of the user, as the Analysis window's function items it
// shows or enables: the analysed trace, the output items (Notebook, target
// value), segment offsets, cursor bounds, the cursor button, the anchor,
// the cursor source, operands, constant (as a percentage for the
// action-potential thresholds), source value, equation, average points (or
// histogram bins), search direction, baseline (with "Auto Bounds"), the fit
// box of the extremum kinds (not with "Auto Bounds" chosen) and the "Ramps
// only" box of the trace kinds (only with cursors relative to the segment),
// the X-trace lists.
struct KindItemStates {
  bool yTrace, output, xOffset, yOffset, cursors, cursorButton, anchor, cursorSource;
  bool leftOperand, rightOperand, operation, constant, percentConstant, sourceValue, equation;
  bool avgPoints, searchDir, baseline, autoBounds, fitBox, rampsBox, xTraceAmpl, xTraceScale;
};
KindItemStates KindItems(int32_t kind);
// Builds GeneratedName and, for kinds with a fixed unit, ResultUnit: the
// short name with the operand indices of the operator kinds, the quoted
// equation of the equation kinds; a non-empty Name replaces it.
void FunctionName(OnlineFunctionRecord& function);
// The label a function is shown by in the Analysis window's lists and the
// analysis graphs: its user name, else the operator form with its operand
// indices, else the generated name; with one amplifier (at most one
// "Multi-Channels") the kinds measuring a trace add it, "_" and the trace
// count ("Mean_2"), "_B" and the trace buffer for the buffers ("Mean_B1").
void FunctionLabel(const OnlineFunctionRecord& function, Strings::Str text);
// TRUE for the kinds that yield a whole trace (histograms, spectra, trace
// transforms and equations) and every kind above MaxKind.
bool IsTraceKind(int32_t kind);

// Resets the globals (nothing selected, sending off).
void Reset();
void ModuleInit();

}  // namespace OnlineBase
