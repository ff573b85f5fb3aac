// TraceBuffer: the four trace buffers and the running average of repeated
// sweeps.
//
// A trace buffer is a block of 32-bit float samples with its own copy of a
// data-tree trace record; the oscilloscope shows buffers 0..3 as trace counts
// 33..36 beside the data traces 1..32 of a sweep. The sample blocks are
// carved from the scratch heap when first needed (4 x MaxSamplePoints bytes)
// and live in the cells `BufferInstance`[0..3]; a block lent with `Set` is
// not owned and never freed here.
//
// The running average ("RunningAverage" of the Control window) repeats a
// sweep on the same sweep record and keeps the running mean of each of its
// up to 4 traces in sample blocks of its own, so the user's trace buffers
// keep their samples while a series averages. Its entries follow the traces'
// positions in the sweep, and each pass over the traces (storing, or the
// check after a sweep that is not stored) counts one repetition.
//
// Buffer numbers b are 0..3; trace counts t 33..36 stand for buffer t - 33.
// A buffer is empty (NoData) when b is outside 0..3, Points <= 0 or it has no
// block. Main thread only.
#pragma once

#include <cstdint>

#include "records/Vivero.h"
#include "records/StimBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace TraceBuffer {

inline constexpr int32_t Count = 4;
inline constexpr int32_t FirstTraceCount = 33;

// Operations recorded for a buffer.
enum Operations : uint8_t { OpNone = 0, OpAdd = 1, OpSubtract = 2, OpAccumulate = 3, OpDeaccumulate = 4, OpImport = 5 };

struct TraceBufferRecord {
  float** Samples;            // the cell holding the block's address
  int32_t Capacity;           // block bytes
  int32_t Points;             // valid samples; 0 empty
  int32_t AccumulationCount;  // traces in the buffer's running mean
  bool EventBusy;
  bool ScaleSource;
  TraceRecord Trace;          // copy of the first trace that fed the buffer
  uint8_t Operation;
  bool Error;
  int32_t SourceItem;
  char Name[256];
  char ImportName[256];
};

struct AverageEntry {
  float** Block;           // the cell of the entry's sample block
  int32_t Capacity;        // bytes
  int32_t Points;          // points of the last trace averaged
  int32_t MaxEntryPoints;  // the most points any repetition had
  double Zero;             // running mean of the zero offsets
};

struct AverageRecord {
  int32_t Target;     // repetitions to average
  int32_t Done;       // repetitions averaged so far
  int32_t Traces;     // traces of the sweep averaged, 1..4
  int32_t MaxPoints;  // the largest sweep of the stimulation in points
  AverageEntry Entries[Count];
  bool Active;
};

extern TraceBufferRecord Current[Count];
extern float* BufferInstance[Count];
extern AverageRecord Average;
extern bool AverageInitialized;
extern bool BuffersInitialized;
extern bool gBlockDrawing;
extern int32_t g_Target;
extern char gMessage[80];

// ---- lookups ----
bool Invalid(int32_t b);
int32_t Index(int32_t b);   // b + 33; 0 when invalid
int32_t Target(int32_t t);  // t - 33 for 33..36, else -1
bool NoData(int32_t b);
// The buffer's trace record, nil when NoData.
TraceRecord* Trace(int32_t b);
// The buffer's sample block, nil when NoData.
float* Data(int32_t b);
// The display-table entry of trace count Index(b) (entry 0 for an invalid b).
StimBase::TraceDisplayEntry& MyDisplay(int32_t b);
// Not NoData and drawn (bit 0 of the trace count's DrawKind).
bool Visible(int32_t t);
int32_t VisibleTBuffers();
// The part of trace count t's display buffer that is on screen.
int32_t DisplayPoints(int32_t t, int32_t& first);
bool InDisplay(int32_t b, int32_t& first, int32_t& count);
// Prepares buffer Target(t) for drawing: the trace's DataPtr becomes the
// display buffer of its trace count, filled with the filtered samples.
[[nodiscard]] bool Loaded(int32_t t);
void FilterTraceBuffer(int32_t b);
// Before buffer b is drawn with the data: FALSE while drawing is blocked
// (Hide, the marked commands) or when it has nothing to draw; else its
// display copy is made afresh (Loaded) and TRUE.
bool SetupDrawing(int32_t b);
// The display copy's sample at the window start plus offset (time := its
// time); nil, or NaN for Value, when there is none.
float* Data(int32_t b, int32_t offset, double& time);
double Value(int32_t b, int32_t offset, double& time);

// ---- buffer contents ----
// Lends samples to buffer n: the trace record is copied, Points := its
// DataPoints, and the block cell points at the caller's array (not owned).
// A nil trace empties the buffer.
void Set(int32_t n, TraceRecord* trace, float* data);
// Buffer n's own block (allocated when missing); nil when memory is short.
float* OwnBlock(int32_t n);

// ---- trace menus ----
uint8_t TraceSelectionToTraceCount(uint8_t entry);
uint8_t TraceCountToTraceSelection(int32_t t);
// Appends the trace-menu entries to a list item of a dialog: one per shown
// trace ("ShownTraces"), and with buffers also "-" and the four buffers,
// each named with the prefix (DialogUt::TraceMenuIndex_to_Name).
void AppendTraceMenuList(DialogTypes::DialogRecord& dialog, int32_t item, bool withBuffers, Strings::CStr prefix);

// ---- running average ----
bool InitAverage(int32_t count, bool continuous);
bool StoreAveraged(TraceRecord* trace);
bool StillAveraging();
int32_t AverageCount();
void FinishedAverage();
// The read-out in progress belongs to a series being stopped (a break key of
// its event, the program status still running): a repetition it cut short
// stays out of the mean just like one cut short by a Break.
void SetSeriesStopping(bool stopping);

// ---- commands (on the target buffer g_Target) ----
// Initialises buffer n: capacity, counts, flags, trace record and samples
// cleared; full also resets the source item, the name ("TraceBuffer_" and
// n + 1) and the import name.
void Init(int32_t n, bool full);
// Gives buffer n its sample block (zero-filled); FALSE with the Notebook
// line "## TraceBuffer could not be allocated! ##".
[[nodiscard]] bool AllocTarget(int32_t n);
// Binds and fully initialises the four records once and makes buffer 1 the
// target (what building the Buffer menu does first).
void InitContext();
void DoSelectTarget(int32_t t, bool activate);
// The menu's target item (1..4): a checked item keeps the target.
void SelectTarget(int32_t item);
void Clear();
void ClearAll();
// Show unblocks drawing and draws the target over the oscilloscope's
// picture of the Replay selection; Hide paints the target's picture out in
// the background colour and blocks drawing.
void Show();
void Hide();
// Every sample of the target := factor x sample + offset; the values are
// kept as the target's "TBufFactor" and "TBufOffset".
void ScaleTarget(double factor, double offset);
// Asks for factor and offset and scales the target.
void Scale();
// Evaluates the target's "TBufEquation" over its samples.
void ApplyEquation(bool modal);
// Adopts a trace's record as the target's own.
void Inherit(const TraceRecord* trace);
// Feeds one trace into the target with the operation byte set before.
void Process(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace);
// Brings the target's trace record in step with its samples.
void Recalculate();
// The plain commands with the Replay selection: Add 1, Subtract 2,
// Accumulate 3, Deaccumulate 4.
void ProcessTrace(uint8_t operation);
// Writes the target's samples into the selected trace.
void ReplaceTarget();
// The protocol event "Trace Buffer"; returns 0. A failing step writes its
// reason as an alert line and ends the event, never the protocol.
int32_t ExecuteEvent(double factor, double offset, Strings::CStr equation, int32_t source, int32_t target,
                     int32_t operation, int32_t replace, bool scaleTarget, int32_t kind, bool clear,
                     bool updateDisplay, bool updateAnalysis);
// trace := trace - buffer n over the smaller point count.
void TraceSubtraction(TraceRecord* trace, int32_t n);
// The "Accumulate Trace" text (gMessage) and, once the menu is built, its
// check marks and enabled items.
void UpdateMenu();
bool DeaccumulateEnabled();

// ---- the Buffer menu ----
// Handles of the menu and its submenus (0 = not built) and the numbers of
// its items.
extern int32_t BufferMenu, ImportMenu, ExportMenu, SourceMenu;
extern int32_t gFullTraceItem, gClearAllItem, gClearItem, gShowItem, gScaleItem, gEquationItem, gImportItem,
    gExportItem, gAddItem, gSubtractItem, gAccumItem, gDeaccuItem, gWith_Marked, gUse_Marked, gAdd_Marked,
    gSubtr_Marked, gAccum_Marked, gDeaccu_Marked, gReplaceTrgItem;
// Binds the buffers (InitContext), builds the "Buffer" menu with its
// submenus "ImportBuffer", "ExportBuffer" and "TraceSource", appends it to
// the menu bar and installs the item procedures; TRUE.
bool InstallMenu();
// Asks whether to apply ("Do It"), edit or cancel the target's equation.
void DoEquation();
// Every marked trace below the Replay selection whose trace count is the
// target's source item is fed into the target with the operation (1..4).
void ProcessMarked(uint8_t operation);

// ---- import and export ----
// Kinds: 1 ASCII, 2 binary, 3 Igor wave; export also 4 stimulus template.
enum FileKinds : int32_t { FileAscii = 1, FileBinary = 2, FileIgor = 3, FileTemplate = 4 };
// The menu procedures: choose a file, then ImportFrom / ExportTo.
void Import(int32_t item);
void ExportFile(int32_t item);
// Adds the values of the file to the target (FALSE: nothing changed).
[[nodiscard]] bool ImportFrom(int32_t kind, Strings::CStr path);
// Writes the target to the file (created or truncated).
[[nodiscard]] bool ExportTo(int32_t kind, Strings::CStr path);

// Binds the records to their cells and clears them; frees nothing.
void InitModule();
// Returns every block this module owns.
void Shutdown();
void ModuleInit();

}  // namespace TraceBuffer
