// LockIn (stand-in): the lock-in services that the records and the stimulus
// query layer rely on. Stand-in until the lock-in subsystem exists; the rules
// here are the ones that subsystem defines, so results do not change when it
// replaces this file.
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}
namespace Vivero {
struct SeriesRecord;
struct TraceRecord;
}

namespace LockIn {

// The series' lock-in parameter block (96 bytes on file).
struct LockInSeriesParams {
  double IntPhase;
  double IntAttenuation;
  double PLPhase;
  double PLFactorD;
  double PLFactorF;
  double TotPhaseShift;
  double TotAttenuation;
  bool MeasuredValid;
  bool PLPhaseValid;
  uint8_t LMode;
  uint8_t Calibration;
};

// Runs the block's codec steps at file offset base + field offset, in the
// codec's current mode.
void ProcessParams(LockInSeriesParams& block, int32_t base);
// Clears the block of a new series and sets TotAttenuation to 1.0.
void InitSeriesParams(Vivero::SeriesRecord* series);

// SquareDurFactor when used (SquareKind != 2 and SquareDurFactor >= 0.001),
// else 0.5.
double GetDurationFactor(const Stim::ChannelRecord* channel);
// SineAmplitude after parameter substitution with SineAmplSource (row 0).
double GetSineAmplitude(Stim::ChannelRecord* channel);
// segmentDuration when SineKind is neither 0 nor 2, else SineCycle.
double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration);
// SineCycle when the channel uses the sine parameters (SineKind 2 and
// SquareKind 2); else segmentDuration when SquareKind is neither 0 nor 2;
// else SquareCycle.
double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration);
double GetSquarePosAmplitude(Stim::ChannelRecord* channel);
double GetSquareNegAmplitude(Stim::ChannelRecord* channel);
// AdcKind 4 (virtual) and AdcChannel in 1..14.
bool IsLockInChannel(const Stim::ChannelRecord* channel);
// DataKind bit 2 (virtual) and SourceNumber in 1..14.
bool IsLockInTrace(const Vivero::TraceRecord* trace);
// The lock-in average trace: a lock-in trace of kind 7.
bool IsLockInAverage(const Vivero::TraceRecord* trace);

// The lock-in parameters of a series are accepted (the stand-in accepts
// all); StoreValues and FillTraceFields change nothing in the stand-in.
bool Verify(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* source, Stim::ChannelRecord* channel);
void StoreValues(int32_t amplifierSeries);
void FillTraceFields(Vivero::TraceRecord* trace);

// The lock-in trace name of kind 1 to 14 ("LockIn_CM" .. "LockIn_Imp|Z|";
// the stand-in names the kinds between "LockIn_<kind>"), else "-".
void GetName(int32_t kind, char* text, int32_t capacity);
// ---- the stimulus validator's questions ----
// The channel's StimToDacFlags hold "use for LockIn" (bit 3).
bool IsLockInStimulus(const Stim::ChannelRecord* channel);
// The lock-in cycle: SineCycle when SineKind is 2, else SquareCycle.
double GetLockInCycle(const Stim::ChannelRecord* channel);
// The theoretical lock-in amplitude: the sine amplitude when SineKind is 2,
// else the positive square amplitude (parameters resolved).
double GetLockInTheoAmplitude(Stim::ChannelRecord* channel);
// Checks the LINK channel of a lock-in trace; reports itself. Settable
// answer `LockInChannelValid` (TRUE).
bool ValidLockInChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool repair);
extern bool LockInChannelValid;
// Sets the defaults of a lock-in trace channel: compression factor 1.
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// Validates a lock-in stimulus channel's sine or square segments; reports
// itself. Settable answer `PgfCheckAnswer` (TRUE); `PgfCheckCalls` counts.
bool PgfCheck(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool quiet);
extern bool PgfCheckAnswer;
extern int32_t PgfCheckCalls;
// The lock-in computation of a sweep and the check of its calibration at
// the end of a series: nothing to compute without the lock-in subsystem.
inline void ComputeSweep(void* /*series*/, void* /*sweep*/, Stim::StimulationRecord* /*stimulation*/, bool /*a*/,
                         bool /*b*/) {}
inline void CheckCalibration() {}

void ModuleInit();

}  // namespace LockIn

namespace LockIn {

// The lock-in section of the settings file: the keys beginning with "LockIn_",
// in their fixed order, written or read by the pass in progress (TRUE
// writes); TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);

}  // namespace LockIn

namespace ProtBase {
struct LockInParams;
}

namespace LockIn {

// The protocol's LockIn event: sets the given ranges and the write switch.
// The stand-in keeps the parameters of the last event and counts the events.
void ExecuteLockIn(const ProtBase::LockInParams& params);
const ProtBase::LockInParams& LastEvent();
int32_t EventCount();
// The LockIn window and its buffers (the stand-in answers
// `InitializeAnswer`, TRUE); bringing it to the front and hiding it are
// recorded in StandinCalls.
extern bool InitializeAnswer;
bool Initialize(bool flag);
void Configure();
void Hide();

}  // namespace LockIn
