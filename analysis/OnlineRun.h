// OnlineRun: the per-sweep analysis run. For every sweep shown, freshly
// acquired or replayed, it evaluates every function of the active method
// in list order, keeps each value in the result matrix (entry n is the
// result of function n), writes the Notebook result line (with a header at
// the first sweep of a series) and the remote result lines.
#pragma once

#include <vector>

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "records/Stim.h"
#include "records/Vivero.h"
#include "ui/windows/Graphics.h"

namespace OnlineRun {

// The result matrix: one value per evaluated function of the current sweep.
extern double* ResultMatrixPtr;
extern int32_t ResultMatrixSize;  // bytes
extern int32_t ResultNumber;      // next slot (1-based); 0 before the first sweep
extern int32_t SweepNumber;       // running analysis index (kind 52)
// Time origin of the kind 1 "Time" abscissa: the full program time of the
// sweep that started it, so the abscissa keeps rising across midnight.
extern double TimeStart;
extern bool NewSeries;
extern bool Cleared;
extern bool Plotted[2];
extern uint8_t SendAnalysiMode;  // 0 off, 1 the Notebook functions, 2 all

inline constexpr int32_t NoteColumns = 16;
inline constexpr int32_t LineCapacity = 2048;
extern char NoteResultsHeader[LineCapacity];
extern char NoteResultsText[LineCapacity];
extern char FirstSendAnalysisText[LineCapacity];
extern char SendAnalysisText[LineCapacity];

// ---- entry points ----

// The acquired series has ended. When the last sweep measured was not the
// series' last (a Break or Stop ended it), the graphs that scale or draw at
// the series' end are scaled and drawn from the results stored, as that
// sweep would have done; nothing is measured or stored again.
void SeriesEnded();
// A freshly acquired sweep; remote lines "GetOnlineAnalysis ".
void OnlineAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                    bool firstSweep, bool lastSweep);
// A stored sweep (replay, printing, remote "SetTarget"); remote lines
// "GetOfflineAnalysis ".
void OfflineAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                     bool newSeries, bool countSweep);
// Redraw only: nothing is evaluated, the sweep is not counted, nothing is
// restarted; the whole-trace graphs show the sweep as it is now.
void OnlinePlot(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                bool restartAllowed);
bool IsFirstSweep(const SeriesRecord* series, const SweepRecord* sweep);
bool IsLastSweep(const SeriesRecord* series, const SweepRecord* sweep);

// Entry n (1..OnlineResults) of the matrix; NaN without a matrix or for n
// outside. During a sweep the values of the functions evaluated so far.
double GetLastResult(int32_t n);
// New matrix and ring sizes from the Configuration window; FALSE when the
// matrix cannot be allocated (the configuration keeps its value).
bool ReallocateMatrix(int32_t sweeps, int32_t results);
// TRUE when graph g is active in its window and plots whole traces;
// HasParametric: any graph does.
bool IsParametric(int32_t graph);
bool HasParametric();
// TRUE when window w (0: window 1, 1: window 2) received a drawing since
// the last clear.
bool HasGraph(int32_t w);
// Redraws the graphs of window 1 or 2 from the stored results (every
// stored point, axes anew).
void DrawLast(int32_t window);
// The method numbered `from` (from 1) of the analysis in use now stands at
// `to`, the methods between moving up or down by one; `to` 0: it was
// deleted, the methods after it moved up. The graph slots follow, so that
// their results are redrawn with the records of the method that stored
// them (none for a deleted method's).
void MethodMoved(int32_t from, int32_t to);
// Draws the graphs of window 1 or 2 with every stored point into a print
// port (laid out there by OnlineGraphs::GraphInit, between
// OnlineGraphs::StartPrinting and EndPrinting); nothing is stored. The
// series (nil: none) only names the units of parametric graphs.
void PrintGraph(const SeriesRecord* series, Graphics::GraphicsWindow* port, int32_t window);
// Recomputes the Active flag of the 16 graph slots (placed in a window, on
// in the active method, an entry on); window1/window2: some slot is placed
// in that window.
void SetActive(bool& window1, bool& window2);
// Restarts one graph (its ring emptied, its flags set for a new drawing),
// or all of them with the analysis index and the windows' drawn flags.
void ClearGraph(int32_t graph);
void ClearGraphs();

// ---- result store ----

// Iterates over the stored sweeps of graph g: the caller starts with
// state 0 and calls until FALSE; each TRUE gives one ring index. With all
// the sweeps come in acquisition order (a wrapped ring first from the slot
// after the newest to the highest, then from 0 to the newest), else only
// the newest.
bool ForEachDo(int32_t graph, bool all, int32_t& index, int32_t& state);
// The series and sweep of the data tree that ring slot index of a
// parametric graph refers to; TRUE when the sweep exists and both sources
// name a trace.
bool GetEntryTarget(int32_t graph, int32_t entry, int32_t index, const SeriesRecord*& series,
                    const SweepRecord*& sweep);
// The stored X or Y of an entry of ring slot index; NaN outside 0..Highest.
double GetResult_X(int32_t index, int32_t graph, int32_t entry);
double GetResult_Y(int32_t index, int32_t graph, int32_t entry);

// ---- evaluation helpers ----

// Kinds 4, 5, 6, 26 and 54 measure the X segment, all others the Y segment.
bool UseYSegment(const OnlineFunctionRecord& function);
// The trace of the function's YTrace, its DA and AD channels and the
// segment the function measures; FALSE when something is missing (the
// segment number is still returned).
bool GetPointers(const OnlineFunctionRecord& function, const SweepRecord* sweep, TraceRecord*& trace,
                 StimulationRecord* stimulation, ChannelRecord*& da, ChannelRecord*& ad,
                 StimSegmentRecord*& segment, int32_t& segmentNumber);
// The evaluated sample range (first and last inclusive, clipped to the
// trace) and the segment's start and length in samples.
void GetTraceBounds(OnlineFunctionRecord& function, const SweepRecord* sweep, const TraceRecord* trace,
                    StimulationRecord* stimulation, ChannelRecord* da, int32_t segmentNumber, int32_t& segStart,
                    double& segPoints, int32_t& first, int32_t& last);
bool IsAutoPeak(const OnlineFunctionRecord& function);
// Parameter value source (1..32) of the I/O Control window, else constant.
double GetConstantValue(int32_t source, double constant);
// 0.5 (first + last) count for baseline 1 and at least 2 samples, else 0.
double BaselineCorrectionForIntegral(const float* samples, int32_t count, uint8_t baseline);

// ---- Notebook columns of the last sweep ----

int32_t GetNoteResultCount();
int32_t GetNoteResults(double (&values)[NoteColumns]);
int32_t GetNoteResultsDescr(char (&titles)[NoteColumns][40]);

bool Initialize();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace OnlineRun
