// LockInCalls: the software lock-in as the modules below `lockin/` reach it:
// whether a channel, stimulus or trace is the lock-in's, the amplitudes and
// cycle durations of its sine and square stimuli, its trace names and
// fields, the template checks of its channels, the computation of a sweep's
// lock-in traces, the calibration check, the settings section and the
// amplifier's series values.
//
// `LockIn` owns all of it and describes each procedure;
// `LockIn::InstallLockInCalls` hands its procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing and a question answers FALSE
// (a number 0).
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}  // namespace Stim
namespace Vivero {
struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace LockInCalls {

struct Procs {
  void (*CheckCalibration)();
  bool (*ComputeSweep)(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                       bool createTraces, bool cvOnly);
  void (*FillTraceFields)(Vivero::TraceRecord* trace);
  double (*GetDurationFactor)(const Stim::ChannelRecord* channel);
  double (*GetLockInCycle)(const Stim::ChannelRecord* channel);
  double (*GetLockInTheoAmplitude)(Stim::ChannelRecord* channel);
  void (*GetName)(int32_t kind, char* text, int32_t capacity);
  double (*GetSineAmplitude)(Stim::ChannelRecord* channel);
  double (*GetSineCycleDuration)(const Stim::ChannelRecord* channel, double segmentDuration);
  double (*GetSquareCycleDuration)(const Stim::ChannelRecord* channel, double segmentDuration);
  double (*GetSquareNegAmplitude)(Stim::ChannelRecord* channel);
  double (*GetSquarePosAmplitude)(Stim::ChannelRecord* channel);
  void (*GetStimDefaults)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
  void (*InitSeriesParams)(Vivero::SeriesRecord* series);
  bool (*IsLockInAverage)(const Vivero::TraceRecord* trace);
  bool (*IsLockInChannel)(const Stim::ChannelRecord* channel);
  bool (*IsLockInStimulus)(const Stim::ChannelRecord* channel);
  bool (*IsLockInTrace)(const Vivero::TraceRecord* trace);
  bool (*PgfCheck)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool silent);
  bool (*ProcessSettings)(bool toDisk);
  void (*StoreValues)(int32_t amplifierSeries);
  bool (*ValidLockInChannel)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* entry, bool repair);
  bool (*Verify)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimulus, Stim::ChannelRecord* recorded);
  void (*ModuleInit)();  // LockIn::ModuleInit
};
// Installs the procedures of LockIn (any entry may be nil).
void SetProcs(const Procs& procs);

void CheckCalibration();
[[nodiscard]] bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool createTraces, bool cvOnly);
void FillTraceFields(Vivero::TraceRecord* trace);
double GetDurationFactor(const Stim::ChannelRecord* channel);
double GetLockInCycle(const Stim::ChannelRecord* channel);
double GetLockInTheoAmplitude(Stim::ChannelRecord* channel);
void GetName(int32_t kind, char* text, int32_t capacity);
double GetSineAmplitude(Stim::ChannelRecord* channel);
double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration);
double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration);
double GetSquareNegAmplitude(Stim::ChannelRecord* channel);
double GetSquarePosAmplitude(Stim::ChannelRecord* channel);
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
void InitSeriesParams(Vivero::SeriesRecord* series);
bool IsLockInAverage(const Vivero::TraceRecord* trace);
bool IsLockInChannel(const Stim::ChannelRecord* channel);
bool IsLockInStimulus(const Stim::ChannelRecord* channel);
bool IsLockInTrace(const Vivero::TraceRecord* trace);
bool PgfCheck(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool silent);
bool ProcessSettings(bool toDisk);
void StoreValues(int32_t amplifierSeries);
bool ValidLockInChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* entry, bool repair);
bool Verify(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimulus, Stim::ChannelRecord* recorded);

// Brings the owner up: the installed LockIn::ModuleInit, so that an
// initialisation chain that reaches this module initialises LockIn as before.
void ModuleInit();

}  // namespace LockInCalls
