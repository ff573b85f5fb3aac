// Qor8Ampl (stand-in): the model-8 driver as the model-8 line facade calls
// it. Stand-in until the model-8 driver exists: every operation records its
// call in StandinCalls; readings and results are settable answers.
#pragma once

#include <cstdint>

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
