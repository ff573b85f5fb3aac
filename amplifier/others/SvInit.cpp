// SvInit: see SvInit.h.
#include "amplifier/others/SvInit.h"

#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/ADMeasure.h"

namespace SvInit {

// Runs the amplifier's start-up as one pass over shared records: defaults go into SvScale and
// SvTypes::State first, the EEPROM descriptor then replaces part of them, and the calibration
// record is read last. InitDevice drives this order and carries on after a failure, so its result
// tells how far the readings got. KnownVersions decides which descriptor letters are accepted.
char KnownVersions[128] = "A";

namespace {

constexpr uint8_t kMdk88Interface = 3;

// Reads the descriptor and takes over its channels and constants; FALSE
// when it is not read, of another layout version or of an unknown letter
// (the values taken over stay in force).
bool ReadAmplDescriptor(Strings::Str text) {
  SvTypes::SvAmplDescrRecord& d = SvScale::AmplDescr;
  if (!SvEEPROM::ReadAmplDescr(d, text)) return false;
  // A version byte of 0 counts as 'A', so such a descriptor passes the letter check below as long
  // as KnownVersions still holds 'A'.
  if (d.Version == 0) d.Version = 'A';
  SvTypes::SvStateRecord& s = SvTypes::State;
  // all eight characters; a serial that fills the field has no 0 byte
  std::memcpy(s.SerialNumber, d.SerialNumber, sizeof s.SerialNumber);
  s.Version = d.Version;
  s.StimDac = d.StimDac;
  s.LeakDac = d.LeakDac;
  s.VcelAdc = d.VcelAdc;
  s.VmonAdc = d.VmonAdc;
  s.ImonAdc = d.ImonAdc;
  SvScale::CelShuntResistor = d.CelShuntResistor;
  SvScale::IcelInputResistance = d.IcelInputResistance;
  SvScale::ClampCtrlMinGain = d.ClampCtrlMinGain;
  SvScale::CompCtrlMinGain = d.CompCtrlMinGain;
  SvScale::CompShuntResistor = d.CompShuntResistor;
  SvScale::InputResCompFactor = d.InputResCompFactor;
  SvScale::ClampCtrlGainFactor = d.ClampCtrlMinGain;
  SvScale::CompCtrlGainFactor = d.CompCtrlMinGain;
  if (d.DescrVersion != 1) {
    Strings::Assign(text, "Unknown amplifier description in EEPROM");
    return false;
  }
  if (!KnownVersion(d.Version)) {
    Strings::Assign(text, "Unknown amplifier version");
    return false;
  }
  return true;
}

}  // namespace

bool KnownVersion(char letter) {
  // Separators are refused before the search, so a list such as "A,B" can stand in KnownVersions
  // without its comma passing as a version.
  if (letter == ',' || letter == ' ') return false;
  for (size_t i = 0; i < sizeof KnownVersions && KnownVersions[i] != 0; ++i)
    if (KnownVersions[i] == letter) return true;
  return false;
}

uint8_t InitDevice(bool initialise, bool active, Strings::Str text) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  s.InterfaceKind = kMdk88Interface;
  Strings::Assign(s.AmplName, "Sivr");
  uint8_t result = kOk;
  if (initialise) {
    Strings::Clear(text);
    // A failure does not return: the mapping, defaults and state load below still run, and the
    // result other than kOk keeps the EEPROM from being read.
    if (!Vrl::InitInterface(static_cast<VrlBase::BoardType>(s.InterfaceKind))) {
      Vrl::ConcatErrorText(text);
      result = kNoInterface;
    }
  }
  KdrlBoards::SetProperties(true, false);
  bool remap = false;
  s.Mdk88Mux = false;
  switch (s.InterfaceKind) {
    case 2: remap = true; break;
    case 3: s.Mdk88Mux = true; break;
    default: break;
  }
  Vrl::SetRemap(remap, false);
  Mdk88Interface::MapMuxAdc(s.Mdk88Mux ? 7 : -1, -1);
  // FALSE only without an interface (kNoBoard), where nothing is measured
  // and the corrections, all 0, are never used.
  (void)ADMeasure::LoadCorrections(Vrl::GetBoardType());
  // Must come before ReadAmplDescriptor, whose resistors and gains replace values in SvScale.
  SvScale::SetDefaults();
  SvPanel::GetDefaultState();
  if (initialise && result == kOk) {
    SvSet::InitHardware(active);
    char reason[200] = "";
    // The calibration is read only after the descriptor was accepted, so the first failure decides
    // both the result and the reason.
    if (!ReadAmplDescriptor(reason)) {
      result = kNoDescriptor;
    } else if (!SvEEPROM::ReadScale(SvScale::Scale, reason)) {
      result = kNoCalibration;
    }
    if (result != kOk) {
      Strings::Assign(text, "Sivr90 initialization failed: ");
      Strings::Concat(text, Strings::CStr::Z(reason));
    }
  }
  // Set after GetDefaultState and before LoadTheState, so the caller's choice is the one in force
  // when the state is loaded.
  s.Active = active;
  SvPanel::LoadTheState();
  return result;
}

void InitAllModules() {
  Strings::Assign(KnownVersions, "A");
  SvSet::InitModule();
  SvPanel::InitModule();
  SvScale::InitModule();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that calls back here returns at once.
  done = true;
  KdrlBoards::ModuleInit();
  SvEEPROM::ModuleInit();
  SvPanel::ModuleInit();
  SvScale::ModuleInit();
  SvSet::ModuleInit();
  SvTypes::ModuleInit();
  Vrl::ModuleInit();
  VrlBase::ModuleInit();
  Mdk88Interface::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace SvInit
