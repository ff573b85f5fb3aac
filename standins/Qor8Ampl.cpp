// Qor8Ampl (stand-in): see Qor8Ampl.h.
#include "standins/Qor8Ampl.h"

#include "records/StimBase.h"
#include "standins/StandinCalls.h"

namespace Qor8Ampl {

bool SearchMode = false, FastCCMode = false;
bool InitializeAnswer = true;
double GainAnswer = 0, FilterAnswer = 0;
int32_t BandwidthEnumAnswer = 0;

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

void ClearStandin() {
  SearchMode = FastCCMode = false;
  InitializeAnswer = true;
  GainAnswer = FilterAnswer = 0;
  BandwidthEnumAnswer = 0;
}

}  // namespace Qor8Ampl

namespace Qor8Dialog {
bool InitDialogAnswer = true;
std::vector<int32_t> Answers;
std::vector<ModeAlertCall> Calls;

bool InitDialog() { return InitDialogAnswer; }

int32_t ModeAlert(const char* amplifierMode, const char* programMode, const char* instruction, const char* left,
                  const char* middle, int32_t defaultButton, bool blink, bool busy, EndProc end) {
  StandinCalls::Record("Qor8Dialog::ModeAlert");
  Calls.push_back({amplifierMode, programMode, instruction, left, middle, defaultButton, blink, busy});
  if (!Answers.empty()) {
    const int32_t answer = Answers.front();
    Answers.erase(Answers.begin());
    if (answer != 0) return answer;
  }
  for (int32_t pass = 0; pass < 100000; ++pass) {
    if (StimBase::State.ProgramStatus >= 5) return 3;
    if (end != nullptr && end()) return 3;
  }
  return 1;
}

void ClearStandin() {
  InitDialogAnswer = true;
  Answers.clear();
  Calls.clear();
}

void Shutdown() { StandinCalls::Record("Qor8Dialog::Shutdown"); }
void InitModule() { StandinCalls::Record("Qor8Dialog::InitModule"); }
}  // namespace Qor8Dialog
