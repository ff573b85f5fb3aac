// Qor8Ampl (stand-in): see Qor8Ampl.h.
#include "standins/Qor8Ampl.h"

#include "standins/StandinCalls.h"

namespace Qor8Ampl {

// Stands in for the driver by logging each operation's name in StandinCalls and returning preset
// answers. The answers and the two switches are plain shared variables that keep their values
// until they are set again or ClearStandin runs, so one test's settings reach the next.
bool SearchMode = false, FastCCMode = false;
bool InitializeAnswer = true;
double GainAnswer = 0, FilterAnswer = 0;
int32_t BandwidthEnumAnswer = 0;

// Ignores the bandwidth; set BandwidthEnumAnswer first when the caller's handling of a particular
// result matters.
int32_t BandwidthToEnum(double) {
  StandinCalls::Record("Qor8Ampl::BandwidthToEnum");
  return BandwidthEnumAnswer;
}
double GetFilter() {
  StandinCalls::Record("Qor8Ampl::GetFilter");
  return FilterAnswer;
}
void SetFilter() { StandinCalls::Record("Qor8Ampl::SetFilter"); }
double GetGain() {
  StandinCalls::Record("Qor8Ampl::GetGain");
  return GainAnswer;
}
bool SetGain() {
  StandinCalls::Record("Qor8Ampl::SetGain");
  return true;
}
void SetMode(uint8_t) { StandinCalls::Record("Qor8Ampl::SetMode"); }
void Resync() { StandinCalls::Record("Qor8Ampl::Resync"); }
void InitVariables() { StandinCalls::Record("Qor8Ampl::InitVariables"); }
bool Initialize(bool, char*) {
  StandinCalls::Record("Qor8Ampl::Initialize");
  return InitializeAnswer;
}
void PeriodicTask() { StandinCalls::Record("Qor8Ampl::PeriodicTask"); }
void ShutdownHardware() { StandinCalls::Record("Qor8Ampl::ShutdownHardware"); }
void Shutdown() { StandinCalls::Record("Qor8Ampl::Shutdown"); }
void InitModule() { StandinCalls::Record("Qor8Ampl::InitModule"); }

// Must repeat the initial values given above, or a test would start differently after a reset than
// at program start. The calls already logged in StandinCalls stay there.
void ClearStandin() {
  SearchMode = FastCCMode = false;
  InitializeAnswer = true;
  GainAnswer = FilterAnswer = 0;
  BandwidthEnumAnswer = 0;
}

}  // namespace Qor8Ampl

