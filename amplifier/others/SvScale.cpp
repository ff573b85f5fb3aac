// SvScale: see SvScale.h.
#include "amplifier/others/SvScale.h"

#include <cstring>

#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvSet.h"
#include "base/Bytes.h"
#include "base/Strings.h"

namespace SvScale {

// Keeps the unit's electrical constants and calibration record as shared globals that other
// modules read and replace directly. SetDefaults fills a record from the nominal filter tables,
// SvPanel's gain conversion and the current shunt resistor, so a changed resistor needs another
// call to reach IholdShunt. InitModule only zeroes Scale, gains included, so SetDefaults or a
// calibration read has to come before Scale is used.
double CelShuntResistor = 51000;
double IcelInputResistance = 1339313;
double InputResCompFactor = 26.275;
double ClampCtrlMinGain = 1;
double CompCtrlMinGain = 1;
double ClampCtrlGainFactor = 1;
double CompCtrlGainFactor = 1;
double CompShuntResistor = 10000;

SvTypes::SvAmplDescrRecord AmplDescr{};
SvTypes::SvScaleRecord Scale{};

namespace {

// Both tables share one index. Code times time constant stays near 0.0124: 248 x 50 us and 62 x
// 200 us both give that.
constexpr double kStimTau[SvTypes::kStimFilters] = {0,      50e-6,  70e-6,  100e-6, 150e-6, 200e-6,
                                                    300e-6, 500e-6, 700e-6, 1e-3,   3e-3};
constexpr int16_t kStimUnits[SvTypes::kStimFilters] = {255, 248, 177, 123, 84, 62, 41, 25, 17, 12, 4};

}  // namespace

double NominalStimFilterTau(int32_t index) {
  return index >= 0 && index < SvTypes::kStimFilters ? kStimTau[index] : 0;
}

int16_t NominalStimFilterUnits(int32_t index) {
  return index >= 0 && index < SvTypes::kStimFilters ? kStimUnits[index] : 255;
}

void SetDefaults(SvTypes::SvScaleRecord& s) {
  // Clearing first leaves zero in whatever is not set below, such as gain entries 0 to 2, which
  // the loop from 3 skips.
  s = SvTypes::SvScaleRecord{};
  std::strncpy(s.ID, SvTypes::kStateId, sizeof s.ID);
  s.InterfaceKind = 3;
  s.kVcelOffset = s.kVpelOffset = s.kIcelOffset = s.kVcompOffset = s.kIcompOffset = s.kReserved = 1;
  for (int32_t i = 0; i < SvTypes::kStimFilters; ++i) {
    s.StimFilterTau[i] = NominalStimFilterTau(i);
    s.StimFilterUnits[i] = NominalStimFilterUnits(i);
    s.StimFilterGain[i] = 1;
  }
  s.kClampCtrlGain = 255;
  s.kClampCtrlError = 1;
  s.MuxGain = 1;
  s.TestDacGain = 1;
  s.IcelFilterRangeSplit = 10;
  s.kIcelFilterFreq[0] = 1.769344982501772;
  s.kIcelFilterFreq[1] = 0.01450862885651452;
  for (double& g : s.IcelFilterGain) g = 1;
  for (int32_t g = 3; g < SvTypes::kIcelGains; ++g) {
    int16_t units = 0;
    double gain = 0;
    SvPanel::IcelGainToUnits(g, units, gain);
    s.IcelGainUnits[g] = units;
    s.IcelGain[g] = gain;
  }
  s.IcelProbeGain = 1;
  s.IholdShunt = CelShuntResistor;
  s.VpelFilterGain = 100;
  s.kReserved2 = 1;
  s.kCompCtrlGain = 255;
  s.kClampCtrlTauOffset = 1;
  s.kCompCtrlTauOffset = 1;
}

void SetDefaults() { SetDefaults(Scale); }

void InitModule() {
  CelShuntResistor = 51000;
  IcelInputResistance = 1339313;
  InputResCompFactor = 26.275;
  ClampCtrlMinGain = 1;
  CompCtrlMinGain = 1;
  ClampCtrlGainFactor = 1;
  CompCtrlGainFactor = 1;
  CompShuntResistor = 10000;
  AmplDescr = SvTypes::SvAmplDescrRecord{};
  Scale = SvTypes::SvScaleRecord{};
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that calls back here returns at once instead of recursing.
  done = true;
  SvTypes::ModuleInit();
  Bytes::ModuleInit();
  SvPanel::ModuleInit();
  SvSet::ModuleInit();
  Strings::ModuleInit();
  InitModule();
}

}  // namespace SvScale
