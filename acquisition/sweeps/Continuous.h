// Continuous: chunk-wise acquisition of long sweeps.
//
// A sweep that lasts long (a continuous stimulus segment, or 1 s and more
// without running average and leak pulses) is not read in one piece at its
// end: every poll of the running sweep reads what the interface holds into
// the ADC buffers (used as a ring), compresses and scales it into the trace
// buffers, and writes the new points of every trace at once to the place
// reserved for the trace in the data file (contiguous, or in interleave
// blocks for traces of more than 500000 points in continuous-segment mode).
//
// Two modes: continuous-segment mode (the sequence holds a continuous
// segment; when a sweep has more samples than MaxSamplePoints the trace
// buffers are a ring of pages) and long-sweep mode (the trace buffers hold
// the whole sweep).
//
// The sweep cycle calls SetupSequence when a series is set up, SetupSweep
// before each sweep starts, ReadNow on every poll while it runs, Stored and
// Displayed when it ends, FinishedSequence when the series ends.
//
// Each poll also computes the trace-math traces chunk by chunk (traces
// marked NOCONT, chirp traces and the lock-in's mean cycle, once from the
// whole sweep together with the sweep's online analysis), and draws the
// running page into the
// oscilloscope at most once per display step (1/20 s of the pacing trace):
// each trace's display filter works on its new points only, the trace
// buffers are the display memory (the whole sweep, or in ring mode one page
// after the first wrap), a page-width change in the oscilloscope takes
// effect at once, and a trace may be centred once on its first points.
//
// Failures: every problem is a Notebook alert line. A failed interface read
// or a failed chunk store ends the sweep (the interface is halted, the
// program status becomes "break") and the point counts keep only what is
// really in the file. The file positions of the data file are signed 32-bit:
// a store that would pass 2^31 - 1 bytes stops the acquisition.
//
// The context is module state: one chunk-wise series at a time, main thread
// only.
#pragma once

#include <cstdint>

#include "numerics/Filter.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace Continuous {

inline constexpr int32_t Counts = 33;  // per trace count 0..32
inline constexpr int32_t UpdatesPerSecond = 20;
inline constexpr double InitialPageWidth = 0.4;

// The display filter of one trace count: the Gaussian kernel made for the
// trace's "DigBandwidth", and how far the current page is filtered. Only the
// new points of each chunk are filtered, with History (the raw points in
// front of Position) as their left context.
struct ChunkFilter {
  Filter::FilterRecord Params;
  double Corner;       // normalised corner the kernel was made for; 0 none
  int32_t PrevWidth;   // half-width before the last change
  int32_t Position;    // points of the current page already filtered
  int32_t SavedCount;  // DataCount while only the filtered part is drawn
  float History[Filter::MaxHalfWidth];
};

// The context of the running chunk-wise series (read by tests and the
// live display; written only here).
struct RunRecord {
  SweepRecord* Sweep;
  SeriesRecord* Series;
  GroupRecord* Group;
  int32_t AdcSampleBytes;
  StimulationRecord* Stimulation;
  TraceRecord* PacingTrace;
  double PageWidth;
  int32_t PagePoints, StepPoints, RingSamples, MaxPagePoints, MinPagePoints;
  int32_t SweepSamples, TracePoints, AnalysisPoints, CompressionMultiple;
  int32_t DelaySamples, ZeroSamples, Remaining;
  int32_t Page, DisplaySteps;
  int32_t PointsDone[Counts], SkippedSamples[Counts], PagePointsOf[Counts];
  float* ChunkStart[Counts];
  int32_t ChunkPoints[Counts], PendingZero[Counts];
  TraceRecord* Traces[Counts];  // trace order; nil ends the list
  ChannelRecord* AdSources[Counts];
  ChannelRecord* DaSources[Counts];
  double NextSizeWarning;
  int32_t ChunkCount;
  bool RingMode, StopReached, AnalysisAllowed, DemoMode, PageFull, AnalysisPending, RingWrapped, LimitReached;
  bool FirstPage, WrapPending, Storing, FirstChunk, BreakSeen, DataBreak, HasZeroWindows, LongSweepMode;
  bool SlowAcquisition, Interleaved;
  // Live display, trace math and the computed traces of the sweep.
  ChunkFilter Filters[Counts];
  int32_t CentrePoints[Counts];  // per position: centre once after so many points
  int32_t MathOffset, MathPoints, PlotCount;
  bool MathFirstChunk, LockInActive, ChirpActive, HasParametric, FirstPlot;
};

const RunRecord& Context();

// TRUE while the current series is acquired chunk-wise.
bool Running();
// TRUE when the last chunk-wise sweep was broken off and its data stay stored.
bool Stopped();

// The mode decision for a stimulation: maxLength := its longest recorded
// sweep (seconds); contSegment: it holds a continuous segment; longSweep: no
// continuous segment, at least 1 s, no running average and no leak pulses.
// Both need "Allow Continuous Redraw". With "SubRefSeries" on nothing is a
// long sweep, and a continuous segment switches that option off (with a
// Notebook line); likewise "SubTBuffers".
void WillBeContinuous(StimulationRecord* stimulation, double& maxLength, bool& longSweep, bool& contSegment);

// Series set-up from the acquisition descriptor. FALSE: acquire the
// ordinary way. TRUE: set up; Running() says whether the buffers were had
// (FALSE: the series is abandoned).
bool SetupSequence();
// Sweep set-up: TRUE at once when no chunk-wise series runs; FALSE when the
// sweep's traces cannot be ordered (Notebook alert line).
bool SetupSweep(SeriesRecord* series, SweepRecord* sweep);
// One poll with `available` new samples at the interface: TRUE when the sweep
// is complete or must end.
bool ReadNow(int32_t available);
// Stores n new points of the trace (from points) at its reserved place.
void StoreTraceChunk(TraceRecord* trace, const float* points, int32_t n);
// Finishes the sweep's storage. FALSE when no chunk-wise series runs (the
// caller then stores the ordinary way; see Running) and when the data could
// not be compacted after a break: the Notebook has the messages, and the
// sweep is marked not stored and not appended to the file.
bool Stored();
// The end of a sweep for the display: FALSE when it is to be drawn the
// ordinary way.
bool Displayed();
// End of the series.
void FinishedSequence();

// The oscilloscope's auto-centre and auto-Y-scale commands on the running
// sweep: FALSE when no chunk-wise series runs (the oscilloscope then acts
// the ordinary way).
bool AutoCenter(bool all);
bool AutoYScaleSweep();

bool DataBreak();  // a channel's break condition ended the last sweep
bool Aborted();    // the last sweep was broken off

// TRUE when the trace's zero offset is known (or no zero windows are used).
bool ZeroAvailable(const TraceRecord* trace, const ChannelRecord* adSource);

// Trace order of the running sweep.
bool NextTraceByTraceCount(int32_t position, TraceRecord*& trace);
bool PreviousTraceByTraceCount(int32_t& position, TraceRecord*& trace);
bool NextTraceByTraceIndex(int32_t index, TraceRecord*& trace);

// A trace that can only be computed from the whole sweep.
bool IsNoContinuous(const TraceRecord* trace);
void SetNoContinuous(TraceRecord* trace, bool set);

void InitModule();
void ModuleInit();

}  // namespace Continuous
