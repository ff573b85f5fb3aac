// Display: the oscilloscope's data engine. It finds the traces of a sweep by
// trace count, identifier or leak relation, keeps one display buffer per
// trace count (0..36: data traces 1..32, trace buffers 33..36) in the state
// record's display table, loads the shown window of a trace into it and
// computes which X window (page) of a series is shown.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "records/Vivero.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace Display {

// ---- trace lookup (children of a sweep node, positions from 1) ----

// Counts 33..36 give the trace record of that trace buffer. Else the child at
// position `count` when its trace count matches, otherwise the first child
// with that trace count. False when there is none.
[[nodiscard]] bool TraceCountToTrace(const void* sweep, int32_t traceCount, TraceRecord*& trace);
// The same with the stored trace identifier (above 32: the trace buffers).
bool TraceIDToTrace(const void* sweep, int32_t id, TraceRecord*& trace);
// The largest trace count among the children (0 for none).
int32_t MaxTraceCount(const void* sweep);
// Advances `count` until a child with that count exists (true) or the largest
// present count is reached (false); false at once when that exceeds 32.
bool NextTraceByTraceCount(const void* sweep, int32_t& count, TraceRecord*& trace);
// The leak trace of a main trace (Notebook lines on a single leak or a
// missing one); false for traces without leak or for a leak trace.
bool GetLeakTrace(const void* sweep, const TraceRecord* mainTrace, TraceRecord*& leak);
// The main trace of a leak trace within its parent sweep.
bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);
// The trace count whose display settings apply: the main trace's for a leak
// trace with a main trace, else its own; 0 for nil.
int32_t GetScaleIndex(const TraceRecord* trace);
bool IsLeakTrace(const TraceRecord* trace);
// Whether the trace may be drawn: marked-only mode, leak display, DrawKind
// bit 0 of its scale index or a visible trace buffer.
bool CanBeVisible(const TraceRecord* trace);

// ---- display buffers and loading ----

// The display buffer of a trace count 0..36 (MaxSamplePoints x 8 bytes,
// allocated once and kept); `bytes` is its size. Notebook alert and false
// for other counts or when it cannot be had.
bool AllocateTempBuffer(int32_t traceCount, int32_t& bytes);
// The same, also giving the buffer's first sample.
bool AllocateTempBuffer(int32_t traceCount, float*& buffer, int32_t& bytes);
// The samples of the trace the current page covers, [first, end): each
// border rounded to the nearest sample by one rule, so that the end of a
// page is the first sample of the next. False without a sample interval.
bool PageSamples(const SeriesRecord* series, const TraceRecord* trace, int32_t& first, int32_t& end);
// How many samples one load of the trace's window can hold: its display
// buffer, or its own array when it has one.
int32_t WindowCapacity(const TraceRecord* trace);
// The sample range of an n-point trace to load for the current page: the
// whole trace when it fits the display buffer and the page ends within the
// first MaxSamplePoints samples, else the page's window, never more than the
// buffer holds. Also stores the page bounds into the entry.
void ComputeDataOffset(const SeriesRecord* series, const TraceRecord* trace, int32_t& count, int32_t& offset);
// Makes the trace's samples available in its display buffer: from memory
// (fromFile false: the attached samples are copied, the trace keeps its own
// DataPtr) or from the data file. False for nil, for a count outside 0..32
// (except a loaded trace buffer) and when the read fails.
bool LoadTrace(const SeriesRecord* series, const SweepRecord* sweep, TraceRecord* trace, bool fromFile);
// Where stored samples come from: nil reads the experiment's data file into
// the trace's own array; tests set their own source, which must behave the
// same (count samples from offset to DataPtr, DataCount and DataFirst set,
// false without change when DataCapacity is too small).
using StoredLoader = bool (*)(const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset);
extern StoredLoader LoadStored;
// The samples to draw or analyse, loading when allowed; nil when none.
float* GetTraceData(const void* series, const void* sweep, const TraceRecord* trace, bool load);
// The same, also telling which samples of the trace the array holds: count
// samples from sample first on (a trace kept in memory and a trace buffer
// hold all of them, a loaded trace its DataCount from DataFirst).
float* GetTraceData(const void* series, const void* sweep, const TraceRecord* trace, bool load, int32_t& first,
                    int32_t& count);
// Reads count samples of a stored trace from sample first on into target
// (room for count values), from the data file in pieces of at most the
// maximum sample points, as a display load would give them (the file's
// corrections run once over the whole range). The
// trace record and the display buffers are left as they were. False when a
// piece cannot be read. raw: the values as stored, without the leak trace
// and the replay corrections a display load applies.
bool ReadSamples(const SweepRecord* sweep, TraceRecord* trace, int32_t first, int32_t count, float* target,
                 bool raw = false);
// Forget what the display buffer of a count (of counts 0..32) holds.
void FlushTrace(int32_t traceCount);
void FlushTraces();
// Reads the trace again when its display buffer holds it; true otherwise.
bool ReloadTrace(const SeriesRecord* series, const SweepRecord* sweep, TraceRecord* trace);
// A trace's whole stored record, read as a display load corrects it, in
// memory of its own for as long as the object lives: a command that computes
// from (or stores back) every sample uses it whatever page of a sweep longer
// than the display buffer the display holds. The display's page is left as
// it was and the trace's fields are restored afterwards.
class WholeTrace {
 public:
  WholeTrace(SweepRecord* sweep, TraceRecord* trace);
  ~WholeTrace();
  WholeTrace(const WholeTrace&) = delete;
  WholeTrace& operator=(const WholeTrace&) = delete;
  bool Loaded() const { return loaded_; }

 private:
  TraceRecord* trace_;
  float* ptr_;
  Buffer::NamedBuffer owned_;
  int32_t capacity_;
  int32_t count_;
  int32_t first_;
  std::vector<float> samples_;
  bool loaded_ = false;
};

// ---- X page model ----

// The shown X window in seconds.
void PageBounds(const SeriesRecord* series, double& start, double& end);
// TRUE for a trace whose X axis is not the sweep's time (an X unit other
// than "s", such as a spectrum over "Hz"): its points do not lie at the
// sweep's sample interval, so it pages over its own X extent.
bool HasOwnXAxis(const TraceRecord* trace);
// The shown X window of the trace, in its own X unit: the page of
// PageBounds for a trace over time; for a trace with its own X axis the
// X window's fractions of the page and the page number applied to its own
// extent (points x X interval), so that page 1 shows the whole trace
// unless the window was narrowed, and the pages after it show nothing.
void TracePageBounds(const SeriesRecord* series, const TraceRecord* trace, double& start, double& end);
// The attached-sample index range of the trace inside the page of the last
// drawn series; returns count (may be <= 0).
int32_t GetDataRange(const TraceRecord* trace, int32_t& first, int32_t& count);
// The mean of the first `fraction` of the samples shown on the page; 0 when
// that is less than one sample.
double CenterOffset(const TraceRecord* trace, double fraction);
// The page at which the longest visible trace of the sweep ends.
double GetLastPage(const SeriesRecord* series, const void* sweep);
// Re-bases the X window at 0 with the same width; the page stays >= 1.
void AbsolutePageNumber();
// Redraws the page number and, unless they are being edited, the X window
// items of the Oscilloscope panel.
void UpdatePageNumber();

// ---- Y scaling and drawing properties ----

// Sets the Y range (YBottom/YTop of the display entry) of the trace's count:
// automatic per series (with its 2 % band), fixed limits, or oscilloscope
// mode from the trace's range and offset, the gain and the offset. A gain of
// 0 counts as 1.
void SetYScaling(const SeriesRecord* series, const TraceRecord* trace, bool newSeries, bool keepSeriesRange);
// The Y range over every sweep of the series at the trace's scale position,
// stored into each such trace's SeriesYmin/SeriesYmax.
void FindSeriesYrange(const SeriesRecord* series, const TraceRecord* trace);
// Moves the entry's range to the series range only when that leaves the
// 2 % band around it; true when the range changed.
bool NewSeriesYrange(const TraceRecord* trace);
// Widens [min, max] by x.
void MinMax(double x, double& min, double& max);
// The Y band of trace count c when MultiChannels >= 2 stacks the traces
// (count 1 is the top band).
void GetViewportRange(int32_t traceCount, double& lower, double& upper);
// How a trace count is drawn (DrawKind): as a line (vector), with markers
// and which Graphics marker kind.
void DrawProperties(int32_t traceCount, bool& vector, bool& markers, int32_t& markerKind);
// The row of a trace in 3-D and colour plots.
int32_t PositionOffset(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace);
// The colour plot's colour of v in [ymin, ymax]: black, blue, cyan, green,
// yellow, red; 16-bit components.
struct Rgb16 {
  uint16_t Red, Green, Blue;
};
Rgb16 CurrentToColor(double v, double ymin, double ymax);

// The last drawn group, series, sweep and trace: every redraw starts there.
struct LastDrawn {
  GroupRecord* Group;
  SeriesRecord* Series;
  SweepRecord* Sweep;
  TraceRecord* Trace;
  bool Valid;
  bool SweepComplete;
};
extern LastDrawn Last;

// ---- parametric plots and visibility ----

// A parametric trace is plotted against another trace (its X axis is not
// time); its X trace has no X-trace identifier, its Y traces name theirs.
bool IsParametricTrace(const TraceRecord* trace);
bool IsParametricXTrace(const TraceRecord* trace);
bool IsParametricYTrace(const TraceRecord* trace);
TraceRecord* GetParametricXTrace(const void* sweep, const TraceRecord* yTrace);
TraceRecord* GetParametricYTrace(const void* sweep, const TraceRecord* xTrace);
// The X trace's samples for a Y trace (loaded when needed); n = the shorter
// of the two attached counts. nil and 0 when there are none.
float* GetParametricXTraceData(const SeriesRecord* series, const void* sweep, const TraceRecord* yTrace,
                               int32_t& n);
// Drawn: visible and not the X axis of a parametric plot.
bool IsVisible(const TraceRecord* trace);

// ---- drawing surfaces ----

// The Oscilloscope's drawing area: its on-screen graphics window and the
// offscreen twin traces are drawn into (nil when the area draws on the
// screen directly). The window sets them when it opens, nil when it closes.
void SetDrawingArea(Graphics::GraphicsWindow* onScreen, Graphics::GraphicsWindow* offScreen);
// nil while the display is frozen or no area exists.
Graphics::GraphicsWindow* GetOnScreenWindow();
// Where traces are drawn: the offscreen twin, else the on-screen area; nil
// while frozen.
Graphics::GraphicsWindow* GetOffScreenSurface();
// Copies the offscreen picture to the screen on the next update (not while
// printing or drawing to the clipboard).
void MarkForUpdate();
// Set by an erase that forgets the buffers, cleared by the next trace set-up.
extern bool DisplayWiped;
// Set by the display route of each new sweep: 3 for the first sweep of a
// series or after a wipe, else 2; 0 before any.
extern int32_t DisplayLevel;
// While exporting marked items only: unmarked sweeps are still drawn.
extern bool KeepUnmarkedSweeps;
// Clears the picture (clearScreen) and forgets the display buffers' labels
// and the temporary buffer (forgetBuffers).
void Erase(bool clearScreen, bool forgetBuffers);
// Empties the statistics line and the analysis graphs, then erases all.
void Wipe();

// ---- drawing sweeps and traces ----

[[nodiscard]] bool Sweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool fromFile, bool checkAbort,
           bool checkPage);
// Loads and sets up every trace of the sweep, draws the visible ones (last
// child first) and shows the picture. False for a nil sweep, or with
// checkAbort when the Control window's abort was pressed.
[[nodiscard]] bool DoSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool fromFile, bool checkAbort,
             bool dimmed, bool checkPage);
// The loading and grid pass of a sweep; false when a trace cannot be loaded.
bool LoadTracesAndDrawGrids(SeriesRecord* series, SweepRecord* sweep, bool fromFile, bool checkPage);
[[nodiscard]] bool Trace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, bool fromFile);
[[nodiscard]] bool DoTrace(Graphics::GraphicsWindow* surface, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
             TraceRecord* trace, bool forceLabels, bool fromFile, bool dimmed);
// Records a data trace (count 0..32) as the last one on the page, as its
// drawing does: for a replay that loads the page's traces without drawing
// them, so that the next sweep or page finds the same conditions.
void TraceOnPage(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace);
// Draws the polyline of a data trace (count 0..32) and records it as the
// last drawn; with update the picture is shown at once.
void DrawTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
               Graphics::GraphicsWindow* surface, bool update, bool dimmed);
// Redraw the last drawn trace, sweep, or every sweep of the last series.
void LastTrace();
void LastSweep();
void LastSeries();
// Draws (or with erase wipes out) one trace buffer (count 33..36).
void DrawTBuffer(SeriesRecord* series, SweepRecord* sweep, int32_t bufferCount, bool erase);
// The X start added to the axis of a trace with the use-X-start flag (0
// with a fixed X window).
double GetXcoordCorrection(const TraceRecord* trace);
// Shifts the surface's scaling for the 3-D offset of the trace's sweep.
void Set3DCoords(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace,
                 Graphics::GraphicsWindow* surface);

// ---- grids, labels, scale bars, event markers ----

// The last full grid: the window, then per axis span, step and first line,
// the Y step as a fraction of the Y span and the numbers of lines.
struct GridRecord {
  double x0, y0, x1, y1;
  double xSpan, xStep, xFirst;
  double ySpan, yStep, yFirst;
  double yFraction;
  int32_t xCount, yCount;
  // The X unit of the trace that drew the X axis: a later trace of the
  // same picture over another X axis (a spectrum beside the sweep's time)
  // labels its own X axis beside its Y labels.
  char xUnit[16];
};
extern GridRecord Grid;
// The width of one label slot as a fraction of the window width.
extern double XLabelIncr;
// Labels one drawing area in its current scaling: grid lines, grid values,
// scale bars (grid mode 0..2; 3 nothing), zero line; withX adds the X axis,
// channel separators and event markers (the first trace of a picture).
// Without withX a trace whose X unit differs from that of the picture's X
// axis adds its own X step (grid mode 1), X values (mode 2) or X bar
// (mode 0) beside its Y labelling: its X axis is not the one labelled. Event
// markers lie in time: the first trace labelled over seconds draws them.
void DrawLabels(const SweepRecord* sweep, Graphics::GraphicsWindow* surface, Strings::CStr xUnit,
                Strings::CStr yUnit, int32_t traceCount, bool withX, int32_t gridMode,
                const ToolkitTypes::RGBColor& labelColour, const ToolkitTypes::RGBColor& traceColour,
                const ToolkitTypes::RGBColor& gridColour, bool zeroLine, int32_t multi);
void DrawEventMarkers(const SweepRecord* sweep, Graphics::GraphicsWindow* surface,
                      const ToolkitTypes::RGBColor& colour);
// A marker's label: "[" index + 1 "] ", the value and ": " when positive,
// the marker's text (80 characters in all).
void MarkerLabel(int32_t index, int32_t value, Strings::CStr markerText, Strings::Str label);
// The number text of a label: engineering notation with the X or Y digits
// (5..27), and the unit appended after the prefix letter ("1.5 mV").
void AppendLabel(double value, bool isX, Strings::Str text);
void AppendUnit(Strings::Str text, Strings::CStr unit);
// The slot position (fraction of the width) of a trace count's labels.
double IndexToPos(const SweepRecord* sweep, int32_t traceCount, int32_t add, bool stacked);

// ---- the test dovur's surface and the stimulus picture ----
//
// The amplifier's test dovur draws into the Oscilloscope's drawing area
// through these; the last polyline of each slot with its scaling and the
// number of updates of the drawing area are also kept. Labels come in the
// trace colour, or its dimmed colour in grid mode 2.
struct Polyline {
  std::vector<float> y;
  double xLeft = 0, xRight = 0, yBottom = 0, yTop = 0;
  int32_t color = 0;
};
struct Surface {
  Polyline slots[3];
  int32_t updates = 0;
  // Labels asked for per slot, drawn with the slot's next polyline (whose
  // scaling they need).
  int32_t pendingLabels[3] = {-1, -1, -1};
};
Surface* GetOffScreenWindow();
void ClearSurface(Surface* surface);
void DrawLabels(Surface* surface, int32_t adcChannel, int32_t color);
void DrawPolyline(Surface* surface, int32_t slot, const float* y, int32_t count, double xLeft, double xRight,
                  double yBottom, double yTop, int32_t color);
// Draws the slot's last polyline again, in its scaling, in the dimmed colour
// of trace colour `color` (the previous trace behind an overlay).
void DrawDimmed(Surface* surface, int32_t slot, int32_t color);
// The red current-scale warning of the running test dovur.
void TestDovurWarning();
// The current-scale factor of the test dovur, shown by the warning.
extern double IScale;
// Grid and labels of the window's current coordinate system (label mode 0
// labels, 1 grid + labels, 2 grid + values) with the units and colour.
void DrawLabels(Graphics::GraphicsWindow* window, Strings::CStr xUnit, Strings::CStr yUnit, int32_t mode,
                const ToolkitTypes::RGBColor& color);

void ModuleInit();

}  // namespace Display
