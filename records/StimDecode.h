// StimDecode: the stimulus query layer.
//
// Every stimulus amplitude, duration, holding level, sample position and
// length of the program is computed here from the stimulus records
// (Stim.h); the module keeps no state between queries (a query over all
// sweeps remembers holding levels only while it runs). The only side
// effect of a query is parameter substitution: a value whose source is 2..11
// is replaced by the pool root's parameter (PgfBase::PgfPoolRoot) and the
// replacement is written into the record's own field.
//
// Conventions: sweeps are numbered from 1 (s), N is the stimulation's
// NumberSweeps; channels and segments are addressed by their 1-based
// position among their sisters. A nil stimulation, channel or segment gives
// 0 (or FALSE, or nil). nearest() rounds halves away from zero. Channel
// timing always comes from the channel's time source (GetChannelTimeSource):
// the channel itself when it has its own timing or is the first channel,
// else the stimulation's first channel. Main thread only.
//
// Records come from files: the queries over all sweeps evaluate at most
// MostSweeps sweeps (none for a negative NumberSweeps), the holding walk of
// SetLastSegVmemb ends after MostSweeps + 1 sweeps whatever sweep number it
// is given, sweep arithmetic saturates, and a sample interval that is not
// positive gives no samples where a sample count is derived from it.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace StimDecode {

// The most sweeps a stimulus sequence holds (the editor's limit).
inline constexpr int32_t MostSweeps = 32767;

// ---- values of segments and channels ----

// How many increments sweep s of `sweeps` lies away from the base under the
// sweep order of mode: 1 decreasing, 2 and 3 interleaved upwards and
// downwards, 4 alternating from both ends; any other mode increases (s - 1).
int32_t IncrementSteps(int32_t mode, int32_t s, int32_t sweeps);
// The base value after the sweep-dependent increment of mode (IncrementMode).
double IncrementedValue(int32_t s, const StimulationRecord* stimulation, double base, double increment,
                        double factor, uint8_t mode);
// Parameter substitution of an amplitude from pool row `row` (0..7).
double VoltageParameter(double& value, int32_t source, int32_t row);
// Parameter substitution of a duration (row 0); a negative parameter gives 0.
double DurationParameter(double& value, int32_t source);
// StoreKind = Stored.
bool SegmentStored(const StimSegmentRecord* segment);
// The segment belongs to the stored template of sweep s ("Last Sweep" only
// for s = N, "First Sweep" only for s = 1, any other kind always).
bool SegmentInTemplate(int32_t s, const StimulationRecord* stimulation, const StimSegmentRecord* segment);
// The segment's amplitude in sweep s; x is the holding value.
double SegmentVoltage(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                      StimSegmentRecord* segment, double x);
// As SegmentVoltage, with the channel's SetLastSegVmemb ignored unless withLastLevel.
double SegmentTemplateVoltage(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                              StimSegmentRecord* segment, double x, bool withLastLevel);
// +1.0 or -1.0: the sign of the segment's amplitude increment in sweep s.
double SegmentBaseSign(int32_t s, const StimulationRecord* stimulation, const StimSegmentRecord* segment);
// The level the channel holds at the start of sweep s (nil: the first channel).
double ChannelHolding(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double x);
// The segment's duration in sweep s, in seconds.
double SegmentDuration(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                       StimSegmentRecord* segment);
void GetVoltRange(StimulationRecord* stimulation, ChannelRecord* channel, double x, double& low, double& high);
void GetScanrateRange(StimulationRecord* stimulation, ChannelRecord* channel, double x, double& low,
                      double& high);
void GetLeakRange(StimulationRecord* stimulation, ChannelRecord* channel, double& low, double& high);

// ---- which channel does what ----

ChannelRecord* GetTraceADSource(const TraceRecord* trace, StimulationRecord* stimulation);
ChannelRecord* GetTraceDASource(const TraceRecord* trace, StimulationRecord* stimulation);
ChannelRecord* GetChannelDASource(const ChannelRecord* channel, StimulationRecord* stimulation);
ChannelRecord* GetChannelTimeSource(ChannelRecord* channel);

// ---- recorded data ----

// The stimulus amplitude at a sample index of a recorded trace, with its
// unit; FALSE (value NaN, unit empty) when the trace has no driving output.
bool IndexToAmplitude(const TraceRecord* trace, StimulationRecord* stimulation, int32_t s, int32_t index,
                      double& value, Strings::Str unit);
double SegmentAmplitude(const SweepRecord* sweep, const TraceRecord* trace, StimulationRecord* stimulation,
                        StimSegmentRecord* segment);
double OldTraceHolding(const TraceRecord* trace, int32_t s, StimulationRecord* stimulation);
double SampleIntervalToBandwidth(double interval, double factor);
double BandwidthToSampleInterval(double bandwidth, double factor);

// ---- timing, lengths and points ----

bool VariableChannelDuration(const StimulationRecord* stimulation, ChannelRecord* channel);
bool VariableSweepDuration(const StimulationRecord* stimulation);
// Time from the sweep start at which recording starts; skipped := the
// unstored time before the data start segment.
double DataDelay(int32_t s, StimulationRecord* stimulation, double& skipped);
int32_t DelaySamples(int32_t s, StimulationRecord* stimulation);
int32_t MaxDelaySamples(StimulationRecord* stimulation);
void SegmentSamples(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, int32_t segment,
                    int32_t& first, int32_t& count);
int32_t SegmentPoints(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double interval,
                      int32_t segment, int32_t& first, int32_t& count);
int32_t SegmentLength(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double interval,
                      int32_t segment, int32_t& first, double& duration);
int32_t ChannelPoints(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                      ChannelRecord* recordingChannel);
int32_t MaxChannelPoints(StimulationRecord* stimulation, ChannelRecord* channel, ChannelRecord* recordingChannel);
int32_t MaxSweepPoints(StimulationRecord* stimulation);
double SweepLength(int32_t s, StimulationRecord* stimulation);
double MaxSweepLength(StimulationRecord* stimulation);
double ChannelWidth(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel);
double PageWidth(StimulationRecord* stimulation);
double DefPageWidth(StimulationRecord* stimulation);
double MaxChannelTemplateLength(StimulationRecord* stimulation, ChannelRecord* channel);
double MinChannelTemplateLength(StimulationRecord* stimulation, ChannelRecord* channel);
int32_t MaxChannelTemplatePoints(StimulationRecord* stimulation, ChannelRecord* channel);
int32_t MinChannelTemplatePoints(StimulationRecord* stimulation, ChannelRecord* channel);
double SweepTemplateLength(int32_t s, StimulationRecord* stimulation);
int32_t SweepTemplatePoints(int32_t s, StimulationRecord* stimulation);
double MaxSweepTemplateLength(StimulationRecord* stimulation);
int32_t MaxSweepTemplatePoints(StimulationRecord* stimulation);
double MinSweepTemplateLength(StimulationRecord* stimulation);
int32_t MinSweepTemplatePoints(StimulationRecord* stimulation);
double PGF_CartoonLength(StimulationRecord* stimulation);
int32_t TotalSweepSamples(int32_t s, StimulationRecord* stimulation);
int32_t TotalSeriesSamples(StimulationRecord* stimulation);
double TotalSeriesDuration(StimulationRecord* stimulation);
double MinSweepInterval(StimulationRecord* stimulation);
int32_t MaxCondPoints(int32_t s, StimulationRecord* stimulation);

void ModuleInit();

}  // namespace StimDecode
