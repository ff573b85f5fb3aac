// SivrDialog (stand-in): the two-electrode voltage clamp as the amplifier
// facade calls it, with the few fields of its state record that the facade
// reads and writes. Stand-in until the other-amplifier drivers exist: every
// operation records its call in StandinCalls; results are settable answers.
#pragma once

#include <cstdint>

namespace SivrDialog {

// The part of the two-electrode clamp's working state the facade uses.
struct SvState {
  char StateId[8];       // "Sv_v9"
  uint8_t ClampMode;     // 1 voltage clamp
  double VHold, IHold;   // holding potential (V) and holding current (A)
  int16_t MonitorAdc[4]; // the clamp's four monitor AD channels, in code order 0..3
  double Bandwidth;      // current filter bandwidth
};
extern SvState State;

// Settable answers.
extern bool ExpandStimAnswer;   // result of HardLeakComp_ExpandStim
extern double VcelAnswer;       // result of GetVcelValue

void ShowHideCompController();
bool HardLeakComp_ExpandStim(void* sequence);
void HardLeakComp_BeforeStim(void* descriptor, void* buffers);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t channel);
void HardLeakComp_GetDataScaler(void* trace, void* series, int32_t channel);
void HardLeakComp_GetScaleFactor(void* trace, void* series, int32_t channel, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
void InitAllModules();
void Shutdown();
// TRUE: current clamp, FALSE: voltage clamp.
void SetRecMode(bool currentClamp);
void ProcessSettings(uint8_t direction);
void SetDefaultSettings();
// The channel parameters of the configuration for the clamp.
void UpdateSettings();
// The title of the amplifier window's resistance read-out.
void UpdateRmembTitle();
// Stores the clamp's state with a new series; the settable answer.
extern bool FillStateAnswer;
bool FillState(int32_t seriesNumber);
// Initialises the two-electrode amplifier; the settable answer.
extern bool InitializeHardwareAnswer;
bool InitializeHardware(bool useHardware, bool atStart);
double GetVcelValue();
void MonitorLoop();
// Renames and enables the clamp's entries in an AD or DA channel list.
void UpdateAdcMenu(void* dialog, int32_t item, bool disable);
void UpdateDacMenu(void* dialog, int32_t item, bool disable);
// TRUE when a stored block begins with the two-electrode prefix "Sv_".
bool IsStateRec(const void* block);
// Reads / writes the two-electrode state block (the stand-in copies 400 bytes).
bool FileToState(const void* block, void* record, bool swapped);
void StateToFile(const void* record, void* block);
// The clamp's own amplifier menu (installed, refreshed, removed) and the
// serial number shown in it.
void InstallMenu(bool enabled);
void UpdateMenu();
void ShutdownMenu();
void UpdateSerialNo();
// The clamp's gain list and scaling: the gain in A/V of a list entry (the
// settable answer), showing its gain item, its channel scaling, its
// current-clamp multiplier (settable) and its current-clamp units.
extern double EnumToGainAnswer, MultiplierAnswer;
double EnumToGain(int32_t entry);
void GainUpdate();
void UpdateAdcAndDacValues();
double GetMultiplier();
void ActivateCCGain();
// Binds the clamp's icon items of the amplifier window.
void FillIconProcs();

// The two-electrode clamp's state record as the Parameters window shows it
// (identifier "Sv_v9"; reals 64-bit).
struct SvStateRecord {
  char StateId[8];
  char CalibrationDate[16];
  char SerialNumber[8];
  char AmplifierName[8];
  char VersionLetter;
  int16_t MonitorAdc[4];
  bool Tune, HighVoltage, VoltageClamp;
  uint8_t ClampMode;  // 1 voltage clamp
  uint8_t ClampCtrlMode, CompCtrlMode;
  bool VpelReady, VcelReady, VcompReady, RpelReady, RcelReady, RcompReady;
  double StimFilterTau, VpelOffset, VcelOffset, IcelOffset, VcompOffset, IcompOffset;
  double ClampPIOffset, ClampCtrlTau, ClampCtrlGain;
  double CompPIOffset, CompCtrlGain, CompCtrlTau, CompScale;
  double CurrentBandwidth, CurrentGain;  // Hz, V/A
  double Rpel, Rcel, Rcomp;
  double VHold, IHold;
};
// The record held in a stored state block (the stand-in keeps the record's
// bytes at the block's start) and back; FALSE when the block is no
// two-electrode state.
bool ReadStateRecord(const void* block, SvStateRecord& record);
void WriteStateRecord(const SvStateRecord& record, void* block);

}  // namespace SivrDialog

namespace SvTypes {
// The working two-electrode state.
extern SivrDialog::SvStateRecord State;
}  // namespace SvTypes

namespace SvPanel {
void Flush();
}  // namespace SvPanel
