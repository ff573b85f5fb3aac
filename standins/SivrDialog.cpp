// SivrDialog (stand-in): see SivrDialog.h.
#include "standins/SivrDialog.h"

#include <cstring>

#include "standins/StandinCalls.h"

namespace SivrDialog {

SvState State = {{'S', 'v', '_', 'v', '9', 0, 0, 0}, 1, 0, 0, {0, 1, 2, 3}, 0};
bool ExpandStimAnswer = true;
double VcelAnswer = 0;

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
void InitAllModules() { StandinCalls::Record("SivrDialog::InitAllModules"); }
void Shutdown() { StandinCalls::Record("SivrDialog::Shutdown"); }
void SetRecMode(bool currentClamp) {
  StandinCalls::Record(currentClamp ? "SivrDialog::SetRecMode(CC)" : "SivrDialog::SetRecMode(VC)");
  State.ClampMode = currentClamp ? 0 : 1;
}
void ProcessSettings(uint8_t) { StandinCalls::Record("SivrDialog::ProcessSettings"); }
bool InitializeHardwareAnswer = true;
bool InitializeHardware(bool, bool) {
  StandinCalls::Record("SivrDialog::InitializeHardware");
  return InitializeHardwareAnswer;
}
void SetDefaultSettings() { StandinCalls::Record("SivrDialog::SetDefaultSettings"); }
double GetVcelValue() { return VcelAnswer; }
void UpdateAdcMenu(void*, int32_t, bool) { StandinCalls::Record("SivrDialog::UpdateAdcMenu"); }
void UpdateDacMenu(void*, int32_t, bool) { StandinCalls::Record("SivrDialog::UpdateDacMenu"); }
void MonitorLoop() { StandinCalls::Record("SivrDialog::MonitorLoop"); }

bool IsStateRec(const void* block) {
  return block != nullptr && std::memcmp(block, "Sv_", 3) == 0;
}
bool FileToState(const void* block, void* record, bool) {
  StandinCalls::Record("SivrDialog::FileToState");
  if (block == nullptr || record == nullptr) return false;
  std::memcpy(record, block, 400);
  return true;
}
void StateToFile(const void* record, void* block) {
  StandinCalls::Record("SivrDialog::StateToFile");
  if (block != nullptr && record != nullptr) std::memcpy(block, record, 400);
}

void InstallMenu(bool) { StandinCalls::Record("SivrDialog::InstallMenu"); }
void UpdateMenu() { StandinCalls::Record("SivrDialog::UpdateMenu"); }
void ShutdownMenu() { StandinCalls::Record("SivrDialog::ShutdownMenu"); }
void UpdateSerialNo() { StandinCalls::Record("SivrDialog::UpdateSerialNo"); }

void UpdateSettings() { StandinCalls::Record("SivrDialog::UpdateSettings"); }

bool FillStateAnswer = true;
bool FillState(int32_t) {
  StandinCalls::Record("SivrDialog::FillState");
  return FillStateAnswer;
}

void UpdateRmembTitle() { StandinCalls::Record("SivrDialog::UpdateRmembTitle"); }

double EnumToGainAnswer = 1e-9, MultiplierAnswer = 1.0;
double EnumToGain(int32_t) {
  StandinCalls::Record("SivrDialog::EnumToGain");
  return EnumToGainAnswer;
}
void GainUpdate() { StandinCalls::Record("SivrDialog::GainUpdate"); }
void UpdateAdcAndDacValues() { StandinCalls::Record("SivrDialog::UpdateAdcAndDacValues"); }
double GetMultiplier() {
  StandinCalls::Record("SivrDialog::GetMultiplier");
  return MultiplierAnswer;
}
void ActivateCCGain() { StandinCalls::Record("SivrDialog::ActivateCCGain"); }
void FillIconProcs() { StandinCalls::Record("SivrDialog::FillIconProcs"); }

static_assert(sizeof(SvStateRecord) <= 400, "the record fits the stored state block");

bool ReadStateRecord(const void* block, SvStateRecord& record) {
  record = SvStateRecord{};
  if (block == nullptr || std::memcmp(block, "Sv_v9\0\0\0", 8) != 0) return false;
  std::memcpy(&record, block, sizeof record);
  return true;
}

void WriteStateRecord(const SvStateRecord& record, void* block) {
  std::memset(block, 0, 400);
  std::memcpy(block, &record, sizeof record);
}

}  // namespace SivrDialog

namespace SvPanel {
void Flush() { StandinCalls::Record("SvPanel::Flush"); }
}  // namespace SvPanel

namespace SvTypes {
SivrDialog::SvStateRecord State = {};
}  // namespace SvTypes
