// SvPanel: the virtual front panel of the Sivr90 clamp. Each setter takes a
// setting in physical units, converts it with the calibration record
// (SvScale::Scale) into converter codes and switch positions, sends them
// through SvSet and stores in the working state (SvTypes::State) the value
// the hardware really reaches. Words wait in the board link's cache until
// `Flush`. The setters do not fail: inputs are clipped to the converters'
// ranges (no number: mid-scale), controller gains raised to their minimum,
// and indices outside their tables are brought into range.
#pragma once

#include <cstdint>

namespace SvPanel {

// Limits and square-wave parameters of the electrode measurements.
extern double MinRcelValue, MaxRcelValue;
extern double MinRpelValue, MaxRpelValue;
extern double MinRcompValue, MaxRcompValue;
extern double RcelStepCurrent, RcelCycleLength;
extern int16_t RcelCycleCount;
extern double RcompStepCurrent, RcompCycleLength;
extern int16_t RcompCycleCount;

// Status word bits.
inline constexpr uint16_t kHighVoltageBit = 0x0200, kStandbyBit = 0x0400;

// ---- status and flags ----
void GetHighVoltage(uint16_t statusWord);
bool StandbyEngaged(uint16_t statusWord);
// The status word from the state's digital input channel; FALSE when the
// read was refused (reported by the front): the word is then no reading.
[[nodiscard]] bool ReadStatus(uint16_t& word);
void Flush();
void ResetReadyFlags();

// ---- switches ----
void SetClampCtrlMode(int32_t mode);
void SetClampMode(int32_t mode);
void SetTestDacToIcelFilter(bool on);
void EnableRpel(bool on);
void EnableVcel();
void EnableVcomp();
void SetMuxChannel(int32_t channel);
void SetVCSource(int32_t source);
void SetCompSource(int32_t source);
void SetTestStimMode(int32_t mode);
void SetIcelFiltMode(int32_t mode);

// ---- activation and holding ----
void SetActive(bool on);
void SetVHold(double volts);
void SetIHold(double amperes);
void UpdateHolding();

// ---- offsets ----
void SetVpelOffset(double volts);
void SetVcelOffset(double volts);
void SetIcelOffset(double volts);
void SetVcompOffset(double volts);
void SetIcompOffset(double volts);

// ---- controllers ----
void SetClampCtrlGain(double gain);
void SetClampCtrlTau(double seconds);
bool Is_P_ClampCtrlMode();
bool Is_P_CompCtrlMode();
void UpdateClampCtrlOffset();
void SetClampCtrlOffset(double volts);
void SetCompCtrlMode(int32_t mode);
void SetCompCtrlGain(double gain);
void SetCompCtrlTau(double seconds);
void UpdateCompCtrlOffset();
void SetCompCtrlOffset(double volts);
void SetCompScale(double scale);
void SetCompScaleOffset(double volts);

// ---- filters and gain ----
void SetStimFilter(int32_t index);
double IcelFilterToBandwidth(int32_t index);
int32_t BandwidthToIcelFilter(double hertz);
int32_t IcelFreqToUnits(int32_t range, double hertz, double& reachable);
void SetIcelBandwidth(double hertz);
void SetIcelFilter(int32_t index);
void SetGain(int32_t index);
// The nominal DAC8 code and I-mon volts per ampere of a gain index.
void IcelGainToUnits(int32_t index, int16_t& units, double& gain);
// The state's I-mon gain from its gain and filter.
void UpdateIcelGain();

// ---- modes and the whole state ----
void SetSaveMode(bool on);
void GetDefaultState();
void ResetState();
void LoadTheState();
void Reset();
void Shutdown();

void InitModule();
void ModuleInit();

}  // namespace SvPanel
