// Qor800Ampl (stand-in): see Qor800Ampl.h.
#include "standins/Qor800Ampl.h"

#include "standins/StandinCalls.h"

namespace Qor800Ampl {

namespace {
constexpr double kDefaultDelay = 0.01;
double gSendDelay = kDefaultDelay;
}  // namespace

uint8_t WriteDebug = 0;
bool ShowAlerts = true;
std::vector<std::string> Queued;
bool InitializeAnswer = true;
bool LastRemote = false;
std::string LastFirstButton, LastSecondButton;

void Send(const char* command) {
  StandinCalls::Record("Qor800Ampl::Send");
  std::string text = command != nullptr ? command : "";
  if (text.size() > 63) text.resize(63);
  Queued.push_back(text);
}

void SetSendDelay(double seconds) {
  StandinCalls::Record("Qor800Ampl::SetSendDelay");
  gSendDelay = seconds;
}

double GetSendDelay() { return gSendDelay; }

bool Initialize(bool remote, const char* firstButton, const char* secondButton) {
  StandinCalls::Record("Qor800Ampl::Initialize");
  LastRemote = remote;
  LastFirstButton = firstButton != nullptr ? firstButton : "";
  LastSecondButton = secondButton != nullptr ? secondButton : "";
  return InitializeAnswer;
}

void Reset() {
  WriteDebug = 0;
  ShowAlerts = true;
  Queued.clear();
  gSendDelay = kDefaultDelay;
  InitializeAnswer = true;
  LastRemote = false;
  LastFirstButton.clear();
  LastSecondButton.clear();
}

void SetAmplMode() { StandinCalls::Record("Qor800Ampl::SetAmplMode"); }
void UpdateAmplMode() { StandinCalls::Record("Qor800Ampl::UpdateAmplMode"); }
void SetVHold() { StandinCalls::Record("Qor800Ampl::SetVHold"); }
void SetIHold() { StandinCalls::Record("Qor800Ampl::SetIHold"); }
void SetVzero() { StandinCalls::Record("Qor800Ampl::SetVzero"); }
void AutoOffset() { StandinCalls::Record("Qor800Ampl::AutoOffset"); }

}  // namespace Qor800Ampl
