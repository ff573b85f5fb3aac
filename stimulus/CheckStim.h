// CheckStim: the stimulus validator.
//
// Every user of a stimulus sequence calls Check first and runs the sequence
// only while its `Checking` (valid) flag is set. The validator checks and
// normalises in place: some faults are repaired silently, some are offered a
// repair (interactive use), the rest fail with a message. Every report
// replaces `ErrorMessage` ("Error in sequence \"name\"[, channel-n]: " and
// the text), also when nothing is shown, so callers without dialogs read the
// reason there. Interactive use shows alerts (Alert::LF breaks their lines);
// without interaction only "illegal DAC assignment." is shown.
//
// The derived channel flags `IsFixed` and `HasParamOrVarDuration` live in
// the channel's memory-only work bytes (ChannelIsFixed and friends).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Tree.h"

namespace CheckStim {

// ChannelRecord.StimToDacFlags bits.
inline constexpr uint16_t kApplyStimScale = 1u << 0;
inline constexpr uint16_t kRelative = 1u << 1;
inline constexpr uint16_t kFileTemplate = 1u << 2;
inline constexpr uint16_t kLockIn = 1u << 3;
inline constexpr uint16_t kWavelength = 1u << 4;
inline constexpr uint16_t kDaScaling = 1u << 5;
inline constexpr uint16_t kSpectroscopy = 1u << 6;
inline constexpr uint16_t kCameraTrigger = 1u << 7;
inline constexpr uint16_t kReserved = 1u << 15;
// ChannelRecord.CompressionMode bits.
inline constexpr uint16_t kStoreReal = 1u << 0;
inline constexpr uint16_t kMean = 1u << 1;
inline constexpr uint16_t kDigitalFilter = 1u << 2;

// DA numbers the assignment table covers (0..13).
inline constexpr int32_t kDacNumbers = 14;

// The message of the last report, title included.
extern char ErrorMessage[256];

// ---- derived channel flags (memory only) ----
bool ChannelIsFixed(const ChannelRecord* channel);
void SetChannelIsFixed(ChannelRecord* channel, bool fixed);
bool HasParamOrVarDuration(const ChannelRecord* channel);

// ---- reporting ----
void ErrorTitle(const StimulationRecord* sequence, const ChannelRecord* channel, bool interactive);
void BeepAlert(const StimulationRecord* sequence, const ChannelRecord* channel, Strings::CStr message,
               bool interactive);

// ---- the sequence ----
// TRUE when the sequence is valid; sets its `Checking` flag. tree is the
// tree holding the sequence (segments and channels are created and deleted
// in it). showWarnings: the once-only amplitude warnings are still due.
bool Check(Tree::TreeDescriptor* tree, StimulationRecord* sequence, bool& showWarnings, bool interactive,
           bool autoCorrect);
// Points per segment and durations that are whole multiples of the sample
// interval, with repairs; changeAnswer is the "Change durations" answer (in:
// the answer to use without asking); changed := TRUE when a duration was
// altered.
[[nodiscard]] bool CheckSampleInterval(StimulationRecord* sequence, bool interactive, bool& changeAnswer,
                                       bool& changed);
// TRUE when the interval was realisable; else it is replaced (Notebook line).
[[nodiscard]] bool CorrectSampleInterval(StimulationRecord* sequence);
// The longest sample interval a template takes (s).
inline constexpr double kMaxSampleInterval = 1.0;
// "Sample interval too long, maximum is:  1.00s for <inputs> input
// channels", the words that name the limit wherever an interval exceeds it.
void SampleIntervalTooLongText(int32_t inputs, Strings::Str text);
// TRUE when the DA outputs fit the stimulus buffers.
bool DacChannelNumber(StimulationRecord* sequence, bool interactive);
int32_t GetNumberOfTraces(StimulationRecord* sequence);
// FALSE only for the hardware-leak delay error.
bool GetMinSampleInterval(StimulationRecord* sequence, bool interactive, double& minimum, int32_t& inputs);
// Measures one channel: points (running), the first segment walked (when
// 0 on entry), whether a duration is not a whole multiple of the interval,
// and the lock-in conflict count shared by one CheckSampleInterval call.
// TRUE when it rounded a duration to whole lock-in cycles.
bool FaultySampleInterval(StimulationRecord* sequence, ChannelRecord* channel, bool adjustLockInCycle,
                          int32_t& points, int32_t& firstSegment, bool& notMultiple, int32_t& lockInConflicts);
void DoFixSampleInterval(StimulationRecord* sequence, ChannelRecord* channel, double interval, int32_t firstSegment,
                         bool fixPoints, bool fixMultiples);

// ---- one channel ----
bool CheckChannel(StimulationRecord* sequence, ChannelRecord* channel, bool (&dacFree)[kDacNumbers],
                  bool& showWarnings, bool& continuous, bool& leak, double& stimulusBytes, bool interactive,
                  bool autoCorrect);
// The sample- and stimulus-point limits; FALSE with the text.
bool CheckTimeRange(StimulationRecord* sequence, ChannelRecord* channel, ChannelRecord* timeSource,
                    double& stimulusBytes, Strings::Str message);
void TimeRangeError(Strings::CStr prefix, double requested, int32_t maximum, Strings::Str message);
// Shortest and longest duration of segment `segment` of the channel over all
// sweeps (0 and 0 without sweeps).
void GetSegTimeRange(StimulationRecord* sequence, ChannelRecord* channel, int32_t segment, double& shortest,
                     double& longest);
bool VoltageIsTooHigh(double value, double limit, bool& positive);
void VoltageTooHighAlert(const StimulationRecord* sequence, const ChannelRecord* channel, Strings::CStr prefix,
                         double limit, bool positive, bool currentClamp, bool digital, bool interactive);
// TRUE when all digital-bit channels agree on LeakDovurOn (else aligned to
// the first one).
bool CheckDigitalLeaks(StimulationRecord* sequence);
void SetDigitalLeaks(StimulationRecord* sequence, bool leakOn, bool interactive);
// TRUE when a channel with a DA output has leak pulses on.
bool CheckForLeak(StimulationRecord* sequence, bool clearWhenNone);

// ---- synchronisation and fixed flags ----
[[nodiscard]] bool SyncTimeSegments(Tree::TreeDescriptor* tree, StimulationRecord* sequence, bool interactive);
void ComputeChannelIsFixed(StimulationRecord* sequence, ChannelRecord* channel);
void ComputeStimFixed(StimulationRecord* sequence);
void ComputeFixed(StimRootRecord* root);
bool ContinuousSegmentInSequence(StimulationRecord* sequence);
bool ContinuousSegmentInChannel(ChannelRecord* channel);

// ---- the sweep acquisition's checks ----
// The validator and the template editor consult the sweep acquisition, which
// lies above them: its gap-free check, its channel count and sample-interval
// grid, and its continuous-recording test. `StimGen::InstallSweepChecks`
// hands these procedures over at start-up (StimGen::ModuleInit, and before
// main in whole-tree programs); each procedure of `Sweeps` reaches the one of
// the same name (GapFree::CheckStimulus, StimGen::GetChannelInfo and
// NearestSampleInterval, Continuous::WillBeContinuous). Until then a check passes with no text, the count
// and interval are 0 and nothing is continuous.
struct SweepProcs {
  bool (*GapFree_CheckStimulus)(StimulationRecord* stimulation, Strings::Str text);
  int32_t (*StimGen_GetChannelInfo)(StimulationRecord* stimulation, bool adoptInterval, double& minInterval);
  double (*StimGen_NearestSampleInterval)(StimulationRecord* stimulation);
  void (*Continuous_WillBeContinuous)(StimulationRecord* stimulation, double& maxLength, bool& longSweep,
                                      bool& contSegment);
  void (*ModuleInit)();  // StimGen::ModuleInit
};
void SetSweepProcs(const SweepProcs& procs);
namespace Sweeps {
bool CheckStimulus(StimulationRecord* stimulation, Strings::Str text);
int32_t GetChannelInfo(StimulationRecord* stimulation, bool adoptInterval, double& minInterval);
double NearestSampleInterval(StimulationRecord* stimulation);
void WillBeContinuous(StimulationRecord* stimulation, double& maxLength, bool& longSweep, bool& contSegment);
}  // namespace Sweeps

void ModuleInit();

}  // namespace CheckStim
