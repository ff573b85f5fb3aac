// Qor8Ampl (stand-in): the model-8 driver as the model-8 line facade calls
// it. Stand-in until the model-8 driver exists: every operation records its
// call in StandinCalls; readings and results are settable answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qor8Ampl {

// The driver's search-mode and fast current-clamp switches, shown by the
// Amplifier window.
extern bool SearchMode, FastCCMode;

// Settable answers.
extern bool InitializeAnswer;
extern double GainAnswer, FilterAnswer;
extern int32_t BandwidthEnumAnswer;

int32_t BandwidthToEnum(double bandwidth);
double GetFilter();
void SetFilter();
double GetGain();
bool SetGain();
void SetMode(uint8_t mode);
void Resync();
void InitVariables();
bool Initialize(bool remote, char* text);
void PeriodicTask();
void ShutdownHardware();
void Shutdown();
void InitModule();

// Back to the answers' defaults, switches off.
void ClearStandin();

}  // namespace Qor8Ampl

namespace Qor8Dialog {
// The model-8 line's mode-alert dialog (stand-in, recorded). ModeAlert
// gives the next scripted answer (1 left, 2 middle); without one, or with
// a scripted 0, it calls the end procedure until that returns TRUE (result
// 3), at most 100000 times (then 1, as if "Break" were pressed); while the
// program quits (status 5 or above) it returns 3 at once.
using EndProc = bool (*)();
struct ModeAlertCall {
  std::string amplifierMode, programMode, instruction, left, middle;
  int32_t defaultButton;
  bool blink, busy;
};
extern bool InitDialogAnswer;
extern std::vector<int32_t> Answers;
extern std::vector<ModeAlertCall> Calls;
bool InitDialog();
int32_t ModeAlert(const char* amplifierMode, const char* programMode, const char* instruction, const char* left,
                  const char* middle, int32_t defaultButton, bool blink, bool busy, EndProc end);
void ClearStandin();
void Shutdown();
void InitModule();
}  // namespace Qor8Dialog
