// SvTypes: the records of the Sivr90 two-electrode voltage clamp: the
// working state (`SvStateRecord`, the global `State`), the calibration
// record (`SvScaleRecord`) and the amplifier descriptor kept in the unit's
// EEPROM (`SvAmplDescrRecord`). The calibration record and the descriptor
// in use are held by SvScale; their file and EEPROM images by SvStateFile
// and SvEEPROM.
//
// Units: volts, amperes, ohms, seconds, hertz. In the calibration record a
// `k...` field is the slope and the `b...` field of the same name the
// intercept of one straight line.
#pragma once

#include <cstdint>

namespace SvTypes {

inline constexpr int32_t kStimFilters = 11;   // stimulus filter indices 0..10
inline constexpr int32_t kIcelFilters = 22;   // I-cel filter indices 0..21
inline constexpr int32_t kIcelGains = 10;     // I-cel gain indices 0..9
inline constexpr int32_t kMuxChannels = 16;   // multiplexer channels 0..15
inline constexpr int32_t kClampCtrlModes = 4; // P, PI, P test, PI test
inline constexpr int32_t kCompCtrlModes = 5;  // off, P, PI, P test, PI test
inline constexpr int32_t kTestStimModes = 7;
inline constexpr int32_t kIcelFiltModes = 7;

// Identification of the state and calibration records; the first three
// characters mark a state block of this amplifier.
inline constexpr const char* kStateId = "Sv_v9";

// Clamp modes of `ClampMode`.
inline constexpr uint8_t kCurrentClamp = 0, kVoltageClamp = 1;

struct SvStateRecord {
  char ID[8];
  char CalibDate[16];
  char SerialNumber[8];
  char AmplName[8];
  char Version;
  uint8_t InterfaceKind;
  char ExtraLetter;
  bool CompControllerOn;
  int16_t StimDac;
  int16_t LeakDac;
  int16_t TestDac;
  int16_t VmonAdc;
  int16_t VcelAdc;
  int16_t ImonAdc;
  int16_t MuxAdc;
  int16_t DigInChannel;
  int16_t DigOutChannel;
  bool Active;
  bool SaveMode;
  bool HighVoltage;
  uint8_t ClampMode;
  uint8_t ClampCtrlMode;
  double StimDacScale;
  double StimDacOffset;
  double VmonScale;
  uint8_t StimFilter;
  double StimFilterOffset;
  double StimFilterTau;
  double VpelOffset;
  bool VpelOffsetReady;
  double VcelOffset;
  bool VcelEnabled;
  bool VcelOffsetReady;
  double IcelOffset;
  bool IcelOffsetReady;
  double VcompOffset;
  bool VcompOffsetReady;
  double IcompOffset;
  double PClampCtrlOffset;
  double PIClampCtrlOffset;
  double ClampCtrlTau;
  double ClampCtrlGain;
  double HwClampCtrlGain;
  uint8_t CompCtrlMode;
  double PCompCtrlOffset;
  double PICompCtrlOffset;
  double CompCtrlGain;
  double CompCtrlTau;
  double CompScale;
  double CompScaleOffset;
  uint8_t CompSource;
  bool IcompOffsetReady;
  uint8_t IcelFiltMode;
  uint8_t IcelFilterRange;
  uint8_t IcelFilter;
  double IcelBandwidth;
  double IcelFilterOffset;
  double IcelGain;
  double VmonOffset;
  uint8_t TestStimMode;
  uint8_t MuxChannel;
  uint8_t VCSource;
  bool RpelEnabled;
  bool TestDacToIcelFilter;
  double RpelValue;
  bool RpelReady;
  double RcelValue;
  bool RcelReady;
  double RcompValue;
  bool RcompReady;
  uint8_t Gain;
  double VHold;
  double IHold;
  bool Mdk88Mux;
};

struct SvScaleRecord {
  char ID[8];
  char CalibDate[16];
  char SerialNumber[8];
  uint32_t Checksum;
  uint8_t IsLittleEndian;  // the byte verbatim: 173 marks an empty EEPROM
  uint8_t InterfaceKind;
  bool HasCompController;
  double kVcelOffset, bVcelOffset;
  double IcelZeroCorrection;
  double kVpelOffset, bVpelOffset;
  double kIcelOffset, bIcelOffset;
  double kVcompOffset, bVcompOffset;
  double kIcompOffset, bIcompOffset;
  double kReserved, bReserved;
  double StimFilterTau[kStimFilters];
  double StimFilterGain[kStimFilters];
  double StimFilterOffset[kStimFilters];
  int16_t StimFilterUnits[kStimFilters];
  double kClampCtrlGain, bClampCtrlGain;
  double kClampCtrlError, bClampCtrlError;
  double MuxGain, MuxOffset;
  double TestDacGain, TestDacOffset;
  uint8_t IcelFilterRangeSplit;
  double kIcelFilterFreq[2];  // [low, high]
  double bIcelFilterFreq[2];
  int16_t IcelFilterUnits[2][kIcelFilters];  // [range][index]; 0: compute from the line
  double IcelFilterOffset[kIcelFilters];
  double IcelFilterGain[kIcelFilters];
  int16_t IcelGainUnits[kIcelGains];
  double IcelGain[kIcelGains];
  double IcelProbeGain;
  double IholdShunt;
  double IcelGainAmpOffset[kIcelGains];
  double VpelFilterGain, VpelFilterOffset;
  double PClampCtrlZeroCorrection;
  double VpelZeroCorrection, VcelZeroCorrection;
  double kReserved2, bReserved2;
  double kCompCtrlGain, bCompCtrlGain;
  double VcompZeroCorrection, IcompZeroCorrection;
  double PCompCtrlZeroCorrection;
  double kClampCtrlTauOffset, bClampCtrlTauOffset;
  double kCompCtrlTauOffset, bCompCtrlTauOffset;
};

struct SvAmplDescrRecord {
  char ID[16];
  char SerialNumber[16];
  char Version;
  uint8_t IsLittleEndian;  // the byte verbatim: 173 marks an empty EEPROM
  int32_t DescrVersion;
  uint32_t Checksum;
  int32_t Reserved1, Reserved2;
  int16_t StimDac, VcelAdc, VmonAdc, ImonAdc, LeakDac;
  double CelShuntResistor;
  double IcelInputResistance;
  double ClampCtrlMinGain;
  double CompCtrlMinGain;
  double CompShuntResistor;
  double InputResCompFactor;
};

// The working state of the clamp.
extern SvStateRecord State;

// TRUE when the text field starts with the three characters "Sv_".
bool HasStatePrefix(const char* id);

void ModuleInit();

}  // namespace SvTypes
