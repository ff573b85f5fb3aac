// Qor8 (stand-in): see Qor8.h.
#include "standins/Qor8.h"

#include "standins/StandinCalls.h"

namespace Qor8 {

// Replaces the hardware driver by a log and a set of answers. Nearly every operation only writes
// its qualified name to StandinCalls, so a test can check which operations the facade asked for
// and in what order. The readings return the answer variables, which a test sets beforehand.
// Arguments are ignored throughout and do not appear in the log.
bool InitializeAnswer = true;
bool LowGainRangeAnswer = false;
double GainAnswer = 0, FilterAnswer = 0, CSlowAnswer = 0, RSeriesAnswer = 0, RsValueAnswer = 0;
bool SearchMode = false, FastCCMode = false;

void PeriodicTask() { StandinCalls::Record("Qor8::PeriodicTask"); }
void AutoCFast() { StandinCalls::Record("Qor8::AutoCFast"); }
void AutoCSlow() { StandinCalls::Record("Qor8::AutoCSlow"); }
void InitModule() { StandinCalls::Record("Qor8::InitModule"); }
void ShutdownHardware() { StandinCalls::Record("Qor8::ShutdownHardware"); }
void Shutdown() { StandinCalls::Record("Qor8::Shutdown"); }
// The call is recorded before the answer is given, so an Initialize set to fail still shows up in
// the log.
bool Initialize(bool, char*) {
  StandinCalls::Record("Qor8::Initialize");
  return InitializeAnswer;
}
void InitVariables() { StandinCalls::Record("Qor8::InitVariables"); }
void Resync() { StandinCalls::Record("Qor8::Resync"); }
bool SetGain() {
  StandinCalls::Record("Qor8::SetGain");
  return true;
}
// Unlike the readings below, this query records nothing, so asking it does not alter an expected
// call list.
bool IsLowGainRange() { return LowGainRangeAnswer; }
// The result does not depend on the bandwidth: 100.0 and 10000.0 both give 0.
int32_t BandwidthToEnum(double) {
  StandinCalls::Record("Qor8::BandwidthToEnum");
  return 0;
}
void SetMode(uint8_t) { StandinCalls::Record("Qor8::SetMode"); }
// Reading a value is logged as well, so a test comparing the whole log has to expect one entry for
// each reading.
double GetGain() {
  StandinCalls::Record("Qor8::GetGain");
  return GainAnswer;
}
double GetFilter() {
  StandinCalls::Record("Qor8::GetFilter");
  return FilterAnswer;
}
double GetCSlow() {
  StandinCalls::Record("Qor8::GetCSlow");
  return CSlowAnswer;
}
double GetRSeries() {
  StandinCalls::Record("Qor8::GetRSeries");
  return RSeriesAnswer;
}
double GetRsValue() {
  StandinCalls::Record("Qor8::GetRsValue");
  return RsValueAnswer;
}

void SetCFast() { StandinCalls::Record("Qor8::SetCFast"); }
void SetCFastTau() { StandinCalls::Record("Qor8::SetCFastTau"); }
void SetCSlow() { StandinCalls::Record("Qor8::SetCSlow"); }
void SetCSlowRange() { StandinCalls::Record("Qor8::SetCSlowRange"); }
void SetRSeries() { StandinCalls::Record("Qor8::SetRSeries"); }
void SetRsValue() { StandinCalls::Record("Qor8::SetRsValue"); }
void SetRsMode() { StandinCalls::Record("Qor8::SetRsMode"); }
void SetStimFilter() { StandinCalls::Record("Qor8::SetStimFilter"); }
void Reset() { StandinCalls::Record("Qor8::Reset"); }
void SetLFVCMode() { StandinCalls::Record("Qor8::SetLFVCMode"); }
void SetLFVCHold() { StandinCalls::Record("Qor8::SetLFVCHold"); }

}  // namespace Qor8

namespace Qor8Base {
// In V/A, 1e9 equals 1 mV/pA (1e-3 V divided by 1e-12 A).
double RealGainAnswer = 1e9;
double RealGain(uint16_t) { return RealGainAnswer; }
}  // namespace Qor8Base
