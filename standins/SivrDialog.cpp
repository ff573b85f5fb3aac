// SivrDialog (stand-in): see SivrDialog.h.
#include "standins/SivrDialog.h"

#include "standins/StandinCalls.h"

namespace SivrDialog {

bool ExpandStimAnswer = true;

void ShowHideCompController() { StandinCalls::Record("SivrDialog::ShowHideCompController"); }
bool HardLeakComp_ExpandStim(void*) {
  StandinCalls::Record("SivrDialog::HardLeakComp_ExpandStim");
  return ExpandStimAnswer;
}
void HardLeakComp_BeforeStim(void*, void*) { StandinCalls::Record("SivrDialog::HardLeakComp_BeforeStim"); }
void HardLeakComp_RestoreAdc(void*, int32_t) { StandinCalls::Record("SivrDialog::HardLeakComp_RestoreAdc"); }
void HardLeakComp_GetDataScaler(void*, void*, int32_t) {
  StandinCalls::Record("SivrDialog::HardLeakComp_GetDataScaler");
}
void HardLeakComp_GetScaleFactor(void*, void*, int32_t, double&, double&) {
  StandinCalls::Record("SivrDialog::HardLeakComp_GetScaleFactor");
}
void HardLeakComp_EndOfSeries(void*) { StandinCalls::Record("SivrDialog::HardLeakComp_EndOfSeries"); }

void InstallMenu(bool) { StandinCalls::Record("SivrDialog::InstallMenu"); }
void UpdateMenu() { StandinCalls::Record("SivrDialog::UpdateMenu"); }
void ShutdownMenu() { StandinCalls::Record("SivrDialog::ShutdownMenu"); }
void UpdateSerialNo() { StandinCalls::Record("SivrDialog::UpdateSerialNo"); }

void UpdateRmembTitle() { StandinCalls::Record("SivrDialog::UpdateRmembTitle"); }

double EnumToGainAnswer = 1e-9;
double EnumToGain(int32_t) {
  StandinCalls::Record("SivrDialog::EnumToGain");
  return EnumToGainAnswer;
}
void GainUpdate() { StandinCalls::Record("SivrDialog::GainUpdate"); }
void ActivateCCGain() { StandinCalls::Record("SivrDialog::ActivateCCGain"); }
void FillIconProcs() { StandinCalls::Record("SivrDialog::FillIconProcs"); }
void ClearMenu() { StandinCalls::Record("SivrDialog::ClearMenu"); }

}  // namespace SivrDialog

