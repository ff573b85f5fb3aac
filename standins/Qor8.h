// Qor8 (stand-in): the model-8 line and model-800 driver as the amplifier
// facade calls it. Stand-in until the other-amplifier drivers exist: every
// operation records its call in StandinCalls; readings and results are
// settable answers.
#pragma once

#include <cstdint>

namespace Qor8 {

// Settable answers.
extern bool InitializeAnswer;     // result of Initialize
extern bool LowGainRangeAnswer;   // result of IsLowGainRange
extern double GainAnswer, FilterAnswer, CSlowAnswer, RSeriesAnswer, RsValueAnswer;
extern bool SearchMode, FastCCMode;

void PeriodicTask();
void AutoCFast();
void AutoCSlow();
void InitModule();
void ShutdownHardware();
void Shutdown();
bool Initialize(bool remote, char* cancelText);
void InitVariables();
void Resync();
bool SetGain();
bool IsLowGainRange();
int32_t BandwidthToEnum(double bandwidth);
void SetMode(uint8_t mode);
// Readings into the monitored parameters: the answers above.
double GetGain();
double GetFilter();
double GetCSlow();
double GetRSeries();
double GetRsValue();
// The model-8 line's and model 800's item procedures of the amplifier window.
void SetCFast();
void SetCFastTau();
void SetCSlow();
void SetCSlowRange();
void SetRSeries();
void SetRsValue();
void SetRsMode();
void SetStimFilter();
void Reset();
void SetLFVCMode();
void SetLFVCHold();

}  // namespace Qor8

namespace Qor8Base {
// Gain in V/A decoded from the model-8 telegraph bits of the digital input
// word: the settable answer.
extern double RealGainAnswer;
double RealGain(uint16_t word);
}  // namespace Qor8Base
