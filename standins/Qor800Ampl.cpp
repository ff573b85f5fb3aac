// Qor800Ampl (stand-in part): see standins/Qor800Ampl.h.
#include "standins/Qor800Ampl.h"

#include "standins/StandinCalls.h"

namespace Qor800Ampl {

double GainAnswer = 0, FilterAnswer = 0, CSlowAnswer = 0, RSeriesAnswer = 0, RsValueAnswer = 0;
bool ClippingAnswer = false;
int32_t BandwidthEnumAnswer = 0;

void ClearStandin() {
  GainAnswer = FilterAnswer = CSlowAnswer = RSeriesAnswer = RsValueAnswer = 0;
  ClippingAnswer = false;
  BandwidthEnumAnswer = 0;
  WriteDebug = 0;
  ShowAlerts = true;
  SendDelay = Qor800_USB::kDefaultSendDelay;
}

int32_t BandwidthToEnum(double) {
  StandinCalls::Record("Qor800Ampl::BandwidthToEnum");
  return BandwidthEnumAnswer;
}
double GetFilter() {
  StandinCalls::Record("Qor800Ampl::GetFilter");
  return FilterAnswer;
}
void SetFilter() { StandinCalls::Record("Qor800Ampl::SetFilter"); }
double GetGain() {
  StandinCalls::Record("Qor800Ampl::GetGain");
  return GainAnswer;
}
bool SetGain() {
  StandinCalls::Record("Qor800Ampl::SetGain");
  return true;
}
void SetMode(uint8_t) { StandinCalls::Record("Qor800Ampl::SetMode"); }
void Resync() { StandinCalls::Record("Qor800Ampl::Resync"); }
bool GetClipping() {
  StandinCalls::Record("Qor800Ampl::GetClipping");
  return ClippingAnswer;
}
void PeriodicTask() { StandinCalls::Record("Qor800Ampl::PeriodicTask"); }
void SetCFast() { StandinCalls::Record("Qor800Ampl::SetCFast"); }
void SetCFastTau() { StandinCalls::Record("Qor800Ampl::SetCFastTau"); }
double GetCSlow() {
  StandinCalls::Record("Qor800Ampl::GetCSlow");
  return CSlowAnswer;
}
void SetCSlow() { StandinCalls::Record("Qor800Ampl::SetCSlow"); }
void SetCSlowRange() { StandinCalls::Record("Qor800Ampl::SetCSlowRange"); }
double GetRSeries() {
  StandinCalls::Record("Qor800Ampl::GetRSeries");
  return RSeriesAnswer;
}
void SetRSeries() { StandinCalls::Record("Qor800Ampl::SetRSeries"); }
double GetRsValue() {
  StandinCalls::Record("Qor800Ampl::GetRsValue");
  return RsValueAnswer;
}
void SetRsValue() { StandinCalls::Record("Qor800Ampl::SetRsValue"); }
void SetRsMode() { StandinCalls::Record("Qor800Ampl::SetRsMode"); }
void SetStimFilter() { StandinCalls::Record("Qor800Ampl::SetStimFilter"); }
void SetLFVCMode() { StandinCalls::Record("Qor800Ampl::SetLFVCMode"); }
void SetLFVCHold() { StandinCalls::Record("Qor800Ampl::SetLFVCHold"); }
void SyncStateToTvn() { StandinCalls::Record("Qor800Ampl::SyncStateToTvn"); }
void AutoCFast() { StandinCalls::Record("Qor800Ampl::AutoCFast"); }
void AutoCSlow() { StandinCalls::Record("Qor800Ampl::AutoCSlow"); }

void SetAmplMode() { StandinCalls::Record("Qor800Ampl::SetAmplMode"); }
void UpdateAmplMode() { StandinCalls::Record("Qor800Ampl::UpdateAmplMode"); }
void SetVHold() { StandinCalls::Record("Qor800Ampl::SetVHold"); }
void SetIHold() { StandinCalls::Record("Qor800Ampl::SetIHold"); }
void SetVzero() { StandinCalls::Record("Qor800Ampl::SetVzero"); }
void AutoOffset() { StandinCalls::Record("Qor800Ampl::AutoOffset"); }

}  // namespace Qor800Ampl
