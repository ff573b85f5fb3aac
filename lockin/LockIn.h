// LockIn: the face of the software lock-in towards the rest of the program.
//
// Three channels of a sequence make one lock-in measurement: the stimulus
// channel plays a sine or square wave ("use for LockIn", bit 3 of
// StimToDacFlags), the recorded channel (LinkedChannel names the stimulus
// channel) records the response, and one lock-in entry per wanted result
// (AdcKind 4, AdcChannel the result kind 1..14, LinkedChannel names the
// recorded channel). This module recognises those channels and the result
// traces, decodes the sine and square parameters of a channel, names the
// result kinds, keeps the 96-byte lock-in block of every series, checks the
// lock-in sequences (timing, wiring, before acquisition) and selects the
// traces of a sweep that LockInCalc demodulates.
//
// Channel fields used: SineKind/SquareKind (0 simple wave with the common
// frequency, 1 simple wave with its own frequency, 2 lock-in wave),
// SineAmplitude/SineAmplSource, SquarePos/NegAmplitude and sources,
// SquareDurFactor, SineCycle, SquareCycle, LockInVReversal, LockInSkip
// ("Cycles to Skip"), LockInAverage ("Cycles to Average") and LockInVChannel
// (trace count of a measured stimulus trace, 0 none). Trace fields: DataKind
// bit 2 (computed trace), SourceNumber (the result kind), SourceChannel.
#pragma once

#include <cstdint>

#include "records/LockInTypes.h"
#include "ui/dialogs/DialogTypes.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}  // namespace Stim
namespace Vivero {
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero
namespace ProtBase {
struct LockInParams;
}

namespace LockIn {

// Result kinds, kept in AdcChannel of a lock-in entry and SourceNumber of a
// result trace.
enum TraceKind : int16_t {
  KindCM = 1, KindGM = 2, KindGS = 3, KindRealY = 4, KindImagY = 5, KindDC = 6, KindAvg = 7, KindCV = 8,
  KindGP = 9, KindAdmitY = 10, KindPhase = 11, KindRealZ = 12, KindImagZ = 13, KindImpZ = 14
};

// ---- the series block ----

// The block (LockInSeriesParams) and its codec (ProcessParams) lie in
// records/LockInTypes.h.

// Clears the block of a new series and sets TotAttenuation to 1.0.
void InitSeriesParams(Vivero::SeriesRecord* series);
// Fills one block from the calibration in force and the settings.
void StoreParams(LockInSeriesParams& block);
// Fills the block of every state record of that amplifier-tree series, in
// order, stopping at the first missing one; nothing without the series.
void StoreValues(int32_t amplifierSeries);

// ---- predicates ----

// AdcKind 4 (computed) and AdcChannel in 1..14.
bool IsLockInChannel(const Stim::ChannelRecord* channel);
// DataKind bit 2 (computed) and SourceNumber in 1..14.
bool IsLockInTrace(const Vivero::TraceRecord* trace);
// A lock-in trace of kind 7 (the mean cycle).
bool IsLockInAverage(const Vivero::TraceRecord* trace);
// StimToDacFlags bit 3, "use for LockIn".
bool IsLockInStimulus(const Stim::ChannelRecord* channel);
// SineKind 2 and SquareKind 2: the square wave plays with the sine's cycle
// and amplitude.
bool UseSineParameters(const Stim::ChannelRecord* channel);
// SquareKind != 2 and SquareDurFactor >= 0.001.
bool UseDurationFactor(const Stim::ChannelRecord* channel);

// ---- the waveform ----

// Amplitudes are decoded with their source (0/1 stored value, 2..11 pool
// parameter 1..10, which is also written into the stored field).
double GetSineAmplitude(Stim::ChannelRecord* channel);
double GetSquarePosAmplitude(Stim::ChannelRecord* channel);
double GetSquareNegAmplitude(Stim::ChannelRecord* channel);
// The sine amplitude when SineKind is 2, else the positive square amplitude.
double GetLockInTheoAmplitude(Stim::ChannelRecord* channel);
// SquareDurFactor when UseDurationFactor, else 0.5.
double GetDurationFactor(const Stim::ChannelRecord* channel);
// SineCycle when SineKind is 0 or 2, else segmentDuration.
double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration);
// SineCycle with UseSineParameters; else SquareCycle when SquareKind is 0 or
// 2; else segmentDuration.
double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration);
// The cycle the lock-in demodulates: SineCycle when SineKind is 2, else
// SquareCycle.
double GetLockInCycle(const Stim::ChannelRecord* channel);
// The cycle the lock-in wave plays at `interval`: the stimulus generator
// plays a cycle in whole samples (the nearest count), so a stored cycle of
// no whole samples plays at another frequency. The stored cycle when it
// rounds to no sample or the interval is no time (the callers refuse it).
double GetPlayedLockInCycle(const Stim::ChannelRecord* channel, double interval);
// The same for a cycle and interval of their own (a calibration's).
double PlayedCycle(double cycle, double interval);

// ---- result kinds and entries ----

// "LockIn_CM" .. "LockIn_Imp|Z|"; "-" outside 1..14.
void GetName(int32_t kind, char* text, int32_t capacity);
// "CM" .. "Imp|Z|"; empty outside 1..14.
const char* KindLabel(int32_t kind);
// The Y unit of a kind in voltage or current clamp (a current-clamp
// measurement is an impedance); nothing outside 1..14.
void GetYUnit(int32_t kind, bool currentClamp, char* unit, int32_t capacity);
// Label and YUnit by kind; "_" and the amplifier number follow the label
// when the trace names one. Nothing outside 1..14.
void GetLabel(Vivero::TraceRecord* trace, int32_t kind);
// Called for a trace the acquisition appends for a lock-in entry.
void FillTraceFields(Vivero::TraceRecord* trace);
// The defaults of a lock-in entry that the validator accepted.
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// CompressionFactor of a lock-in entry: points per cycle of its stimulus
// channel times that channel's cycles to average (1 for the Avg kind).
void SetCompressionFactor(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// The channel entry that made a trace; nil when none matches.
Stim::ChannelRecord* GetSelfChannel(const Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence);

// ---- sequence checks ----

// Timing of a lock-in stimulus channel: at most 100000 points per cycle and
// every non-continuous segment of its timing channel a whole number of
// averaged cycles; asks once per call ("Adjust it" / "Cancel"), adjusts
// silently when `silent`.
bool PgfCheck(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool silent);
// Wiring of a lock-in entry; `repair` re-points or corrects.
bool ValidLockInChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* entry, bool repair);
// Before a series is acquired, per recorded channel of a lock-in stimulus.
bool Verify(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimulus, Stim::ChannelRecord* recorded);

// ---- computation ----

// After a sweep (createTraces and cvOnly FALSE) or for stored sweeps; FALSE
// stops at the first trace whose computation failed.
bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool createTraces, bool cvOnly);
bool ComputeTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                  Stim::StimulationRecord* sequence, bool createTraces);
// The protocol event "LockIn": Y ranges of CM, GM, GS (each only when its
// flag is set and the range above 0) and the Notebook switch.
void ExecuteLockIn(const ProtBase::LockInParams& params);
// End of every series: closes a calibration or PL-phase run.
void CheckCalibration();
// The lock-in mode is Off.
bool IsOff();
// The lock-in section of the settings file, inside the pass in progress.
bool ProcessSettings(bool toDisk);
// Reconciles the amplifier the lock-in settings were made for: by its name
// when one is kept (an unknown name gives choice 10, board 0), else from the
// old kind code, whose name is then filled in.
void ToRAM();

// ---- lifecycle ----

// The "LockIn Configuration" window (LockInDialog builds it).
extern DialogTypes::DialogRecord Dialog;

void InitModules();
// Validates the settings (activated: the lock-in option was just switched
// on) and makes the window ready.
bool Initialize(bool activated);
void Configure();
void Hide();
void Shutdown();
// Hands the procedures the modules below call to LockInCalls (ModuleInit does it).
void InstallLockInCalls();

void ModuleInit();

}  // namespace LockIn
