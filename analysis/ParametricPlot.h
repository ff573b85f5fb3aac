// ParametricPlot: which analysis functions yield a whole trace rather than
// one value per sweep (spectra, trace transforms and equations, histograms).
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "records/Vivero.h"
#include "base/Strings.h"

namespace ParametricPlot {

// 0 scalar; 1 spectrum (48, 49); 2 trace-valued (25, 39..47, 70, 78);
// 3 histogram (50, 51).
int32_t GetFunctionCategory(int32_t kind);
// TRUE for a function of category 1, 2 or 3; FALSE for nil.
bool IsExportable(const OnlineFunctionRecord* function);
// TRUE when the entry's pair of functions of the active method may be
// plotted; function indices of 0 or less become 1 (in the entry). Else the
// reason: "NIL function.", "Entry contains invalid combination of function
// types." or "The "Ramps" flag must be equal in both entries.".
bool IsEntryValid(OnlineEntryRecord& entry, Strings::Str message);
// TRUE at the first switched-on entry that is valid.
bool IsGraphValid(OnlineGraphRecord& graph);
// TRUE when the graph is valid and a switched-on entry's X function yields
// a whole trace.
bool IsGraphable(OnlineGraphRecord& graph);
bool IsParametric(OnlineGraphRecord& graph);

// ---- the arrays of trace-valued functions ----

inline constexpr int32_t MaxHistogramBins = 1024;

// The array of one side of a stored entry for a sweep: the source's stretch
// transformed by its kind (trace, Q, 1/x, ln, log, dt, trace equation),
// the trace's X axis, the stimulus, a histogram with its bins, or a power
// spectrum (64-bit values in longValues, the others in values). count := the
// values; FALSE when the trace or its samples are missing.
bool GetFunctionData(int32_t graph, int32_t entry, const SeriesRecord* series, const SweepRecord* sweep,
                     const OnlineEntrySource& source, float* values, double* longValues, int32_t capacity,
                     int32_t& count, const TraceRecord*& trace);
// The transform of a copied stretch (n values in a) by the source's kind;
// the count of values that result.
int32_t PerformMath(int32_t graph, int32_t entry, const SweepRecord* sweep, const TraceRecord* trace, float* a,
                    int32_t capacity, const OnlineEntrySource& source);
// The stimulus of the trace's channel over the stretch (ramps only: nothing
// of the other segment classes); the count of values written.
int32_t ComputeStimulus(const TraceRecord* trace, const SweepRecord* sweep, float* a, int32_t capacity,
                        const OnlineEntrySource& source);
// Keeps only the values of the stretch that lie in ramp segments, in order;
// their count.
int32_t RampSegmentsOnly(const TraceRecord* trace, const SweepRecord* sweep, float* a, int32_t count,
                         int32_t firstSample);
// The factor by which "CompressVectors" averages the arrays of a time
// trace over time trace down to about four values per pixel of the graph's
// drawing area: the series' page width over the sample interval is halved
// until it fits; 1 when the graph has no drawing area or nothing to thin.
// It stops doubling once it exceeds count (no value would be left).
int32_t ThinningFactor(double pageWidth, double interval, int32_t windowSize, int32_t count);
// The arrays of entry e of stored sweep index of graph g (module buffers,
// valid until the next call): TRUE with their count when both sides gave
// more than one value. longValues: the arrays are the 64-bit ones.
bool LoadOne(int32_t graph, int32_t entry, int32_t index, const SeriesRecord*& series, const SweepRecord*& sweep,
             const float*& x, const float*& y, const double*& xLong, const double*& yLong, int32_t& count,
             bool& longValues);

// Brings the axis limits of parametric graph g up to date from the
// arrays of its stored sweeps (automatic modes: all stored sweeps, or only
// growing during a series), around the mean at the start of slot 0
// (centred) or from the scaling records (fixed).
void AutoRange(int32_t graph, OnlineGraphRecord& record, OnlineGraphDescriptor& descriptor, bool newSeriesAllowed,
               bool newSeries);

// Draws the curves of graph g's switched-on entries for its stored sweeps
// (all of them when the descriptor asks for it, else the newest) in the
// graph's plotting area; FALSE when the work buffers cannot be had.
[[nodiscard]] bool Draw(int32_t graph, OnlineGraphDescriptor& descriptor, OnlineGraphRecord& record);

// ---- exports (to the open export file, ExpBase::IOHandle) ----

// Two Igor text waves of entry e of stored sweep index: "WAVES " name,
// "BEGIN", one value a line (16 digits), the wave's end; X, then Y.
bool ExportToIgor(int32_t graph, int32_t entry, int32_t index, const OnlineFunctionRecord* xFunction,
                  const OnlineFunctionRecord* yFunction, Strings::CStr xName, Strings::CStr yName);
// One double matrix per graph with a selected entry: two columns (X, Y)
// per stored sweep of each selected entry, as many rows as the longest
// stored sweep has values; shorter columns, and sweeps that cannot be
// computed, are filled with NaN. Named like the analysis graph, with the
// series' numbers when a series is given.
bool ExportToMatLab(const bool (&selection)[OnlineGraphs16][4], const SeriesRecord* series = nullptr);
// One block per selected entry: a header line (with "ASCIIHeaders"), then
// rows of the row index and the X and Y columns of every stored sweep
// (blank where a column has no value); at least 1024 rows unless the
// maximum sample points are fewer.
bool ExportToASCII(const bool (&selection)[OnlineGraphs16][4]);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace ParametricPlot
