// AmplGain: see AmplGain.h.
#include "amplifier/control/AmplGain.h"

#include <cmath>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/control/Q9Window.h"
#include "base/LongMath.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/SivrCalls.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace AmplGain {

namespace {

// The list's gains in V/A and the upper bounds GainToEnum compares with
// (0 marks the separators).
constexpr double kGains[kEntries] = {5e6,  1e7,   2e7,   5e7,   1e8,   2e8,   0,     5e8,   1e9,  2e9,
                                     5e9,  1e10,  2e10,  0,     5e10,  1e11,  2e11,  5e11,  1e12, 2e12};
constexpr double kBounds[kEntries] = {5.5e6, 1.1e7,  2.2e7,  5.5e7,  1.1e8,  2.2e8,  0,      5.5e8,  1.1e9, 2.2e9,
                                      5.5e9, 1.1e10, 2.2e10, 0,      5.5e10, 1.1e11, 2.2e11, 5.5e11, 1.1e12, 0};

uint8_t Kind() { return Amplifier::AmplifierKind; }
Setup::SettingsRecord& Cfg() { return Setup::Settings; }
AmplSettings::ConfigRecord& Amp() { return AmplSettings::Config; }
// The configuration's current gain (which the monitor, the gain tables and
// the I/O Control window share) and its channel parameters.
Lookups::SettingsParam& IGain() { return Lookups::IGain(); }
Setup::ParamDescriptor& AdcParam(int32_t n) { return Setup::Settings.AdcTheo[n]; }

int32_t Adc(int32_t n) { return n >= 0 && n < 16 ? n : 0; }
int32_t Dac(int32_t n) { return n >= 0 && n < 8 ? n : 0; }

bool Window() { return Q9Window::WindowExists; }
DialogTypes::DialogItem* GainItem() { return DialogTypes::ItemOf(Qor9Base::Dialog, kGainItem); }
bool IsList(const DialogTypes::DialogItem& it) {
  return it.kind == DialogTypes::KindList || it.kind == DialogTypes::KindFramedList;
}

// A list entry (0-based) that the window offers: enabled and no separator.
bool Offered(int32_t entry) {
  const auto number = static_cast<int16_t>(entry + 1);
  if (!ModDialogUt::ItemEnabled(Qor9Base::Dialog, kGainItem, number)) return false;
  Strings::Text<80> text;
  ModDialogUt::GetListText(Qor9Base::Dialog, kGainItem, number, text);
  return text.c[0] != '-';
}

// Name, unit, factor and offset of one channel entry.
void SetChannel(Digitizer::DigitizerChannel& c, const char* name, const char* unit, double factor, double offset) {
  Strings::Assign(c.Name, Strings::CStr::Z(name));
  Strings::Assign(c.Unit, Strings::CStr::Z(unit));
  c.Factor = factor;
  c.Offset = offset;
}

// The model-9/10 multiplexer input: its offset from the panel, and either
// the voltage monitor or the current monitor behind it.
void ScaleMuxChannel() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (Cfg().Qor10Quadro || s.MuxAdc < 0 || s.MuxAdc > 15) return;
  const int32_t mux = s.MuxAdc;
  Digitizer::DigitizerChannel& c = Digitizer::IO.Adc[mux];
  const double units = VrlBase::AdcUnitsPerVolt[mux];
  c.Offset = units != 0 ? Q9Panel::GetMuxAdcOffset() / units : 0;
  if (Q9Base::BoardState.OsciChannel == -2) {
    SetChannel(c, "V-mon", "V", -Amp().VmonInScale, c.Offset);
  } else {
    // Without a gain the channel keeps its size, but never the sign an
    // earlier call gave it.
    double factor = s.CurrentGain != 0 ? 1 / s.CurrentGain : std::fabs(c.Factor);
    if (StimBase::State.CurrentSign) factor = -factor;
    SetChannel(c, "Imon1", "A", factor, c.Offset);
    Q9Window::SetMuxChannelScaling();
  }
  Setup::ParamDescriptor& p = AdcParam(mux);
  p.LastValue = p.Value = c.Factor;
  p.Offset = c.Offset;
}

}  // namespace

void UpdateAdcAndDacValues() {
  const uint8_t kind = Kind();
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  StimBase::StateRecord& st = StimBase::State;
  if (kind == Amplifier::kQor9) {
    // A state without calibration keeps the present scales.
    if (s.StimDacScale != 0) Amp().VCStimScale = 1 / s.StimDacScale;
    Amp().CCStimScale = 1e-9;
    if (s.VmonFactor != 0) Amp().VmonInScale = s.VmonFactor;
  }
  Setup::SettingsRecord& config = Setup::Settings;
  for (int32_t n = 0; n < 16; ++n) {
    if (config.AdcTheo[n].Source != 16) continue;
    Digitizer::IO.Adc[n].Factor = config.AdcTheo[n].Value;
    Digitizer::IO.Adc[n].Offset = config.AdcTheo[n].Offset;
  }
  const int32_t vin = Adc(Cfg().VoltageIn), iin = Adc(Cfg().CurrentIn), hold = Dac(Cfg().HoldOut);
  Digitizer::DigitizerChannel& vmon = Digitizer::IO.Adc[vin];
  Digitizer::DigitizerChannel& imon = Digitizer::IO.Adc[iin];
  Digitizer::DigitizerChannel& stim = Digitizer::IO.Dac[hold];
  SetChannel(vmon, config.AdcTheo[vin].Name, "V", Amp().VmonInScale, 0);
  SetChannel(imon, config.AdcTheo[iin].Name, "A", config.AdcTheo[iin].Value, 0);
  SetChannel(stim, config.DacTheo[hold].Name, "V", Amp().VCStimScale != 0 ? 1 / Amp().VCStimScale : 1, 0);
  const bool cc = st.RecordingMode == Amplifier::kCClamp;
  const bool inverted = st.CurrentSign;
  if (kind == Amplifier::kSivr) {
    SivrCalls::UpdateAdcAndDacValues();
    return;
  }
  if (kind == Amplifier::kQor9) {
    // Each call builds the factors from scratch: without a gain the current
    // monitor keeps the size its parameter holds, whose sign is the one the
    // last call mirrored into it.
    imon.Factor = s.CurrentGain != 0 ? 1 / s.CurrentGain : std::fabs(imon.Factor);
    stim.Offset = s.StimDacOffset;
    vmon.Offset = s.VmonOffset;
    if (cc && Amp().CCStimScale != 0) {
      stim.Factor = s.CCStimDacScale * Qor9n::GetMultiplier() * 1e-9 / Amp().CCStimScale;
    }
    if (inverted) {
      stim.Factor = -stim.Factor;
      vmon.Factor = -vmon.Factor;
      imon.Factor = -imon.Factor;
    }
    config.AdcTheo[vin].LastValue = config.AdcTheo[vin].Value = vmon.Factor;
    config.AdcTheo[vin].Offset = vmon.Offset;
    config.AdcTheo[iin].LastValue = config.AdcTheo[iin].Value = imon.Factor;
    config.AdcTheo[iin].Offset = imon.Offset;
    config.DacTheo[hold].Factor = stim.Factor;
    config.DacTheo[hold].Offset = stim.Offset;
    ScaleMuxChannel();
  } else {
    if (cc && Amp().CCStimScale != 0) stim.Factor = 1e-9 / Amp().CCStimScale;
    if (Amp().VmonInScale != 0) vmon.Offset = -(StimBase::State.AutoZeroValue / Amp().VmonInScale);
    if (inverted) {
      stim.Factor = -stim.Factor;
      imon.Factor = -imon.Factor;
      vmon.Factor = -vmon.Factor;
    }
  }
  IGain().Value = std::fabs(imon.Factor);
  stim.Volts = st.HoldingSent;
  stim.Offset = kind == Amplifier::kQor9 ? s.StimDacOffset : StimBase::State.AutoZeroDac;
  if (Window() && Qor9Base::Dialog.open)
    Q9Window::FillVHoldingDragFields(Qor9Base::Dialog,
                                        Q9Window::MaxHolding(Cfg().Probes, Amp().VCStimScale, 10.24));
}

int32_t GainToEnum(double amperesPerVolt) {
  if (!(amperesPerVolt > 0)) return kEntries - 1;
  const double vPerA = 1 / amperesPerVolt;
  for (int32_t i = 0; i < kEntries - 1; ++i) {
    if (kBounds[i] > 0 && vPerA <= kBounds[i]) return i;
  }
  return kEntries - 1;
}

double EnumToGain(int32_t entry) {
  if (Kind() == Amplifier::kSivr) return SivrCalls::EnumToGain(entry);
  if (entry < 0 || entry > 18 || kGains[entry] == 0) return 1 / 2e12;
  return 1 / kGains[entry];
}

void Update() {
  if (!Window() || ModDialog::GetSelectionMode() == 1) return;
  const uint8_t kind = Kind();
  DialogTypes::DialogItem* it = GainItem();
  if (kind == Amplifier::kSivr) {
    SivrCalls::GainUpdate();
  } else if (it != nullptr && kind == Amplifier::kQor9) {
    const Q9Types::Q9StateRecord& s = Q9Types::State;
    (void)DialogTypes::StoreReal(*it, s.Gain + 7 * (s.Mode == Q9Types::kCurrentClamp ? 1 : s.Range));  // a whole number into the item's own value: it cannot be refused
  } else if (it != nullptr) {
    if (IsList(*it)) {
      (void)DialogTypes::StoreReal(*it, GainToEnum(IGain().LastValue));  // a whole number into the item's own value: it cannot be refused
    } else {
      (void)DialogTypes::StoreReal(*it, IGain().Value != 0 ? 1 / IGain().Value : 0);  // only shows the value: a refused one leaves the item as it was
    }
  }
  IOControls::UpdateGain();
  Q9Window::DrawItem(kGainItem);
}

int32_t ShownEntry() {
  if (!Window()) return -1;
  const DialogTypes::DialogItem* it = GainItem();
  if (it == nullptr) return -1;
  return LongMath::ToInt32Sat(std::round(DialogTypes::ValueAsReal(*it)));
}

void Set() {
  if (!Window()) return;
  const uint8_t kind = Kind();
  if (kind == Amplifier::kQor9 || kind == Amplifier::kSivr) {
    Q9Window::SetGain();
    return;
  }
  Lookups::SettingsParam& g = IGain();
  if (g.Source >= 16) {
    if (const DialogTypes::DialogItem* it = GainItem()) {
      const double v = DialogTypes::ValueAsReal(*it);
      if (IsList(*it)) {
        g.LastValue = EnumToGain(static_cast<int32_t>(std::lround(v)));
      } else if (v != 0) {
        g.LastValue = 1 / v;
      }
    }
  }
  if (kind == Amplifier::kQor8 || kind == Amplifier::kQor800) {
    // a gain that cannot reach the amplifier is said in the Notebook; the scale below follows the program's gain
    (void)Qor8Calls::SetGain();
    Setup::ParamDescriptor& p = AdcParam(Adc(Cfg().CurrentIn));
    p.LastValue = p.Value = g.LastValue;
  }
  UpdateAdcAndDacValues();
}

void Step(bool lower) {
  if (!Window()) return;
  DialogTypes::DialogItem* it = GainItem();
  if (it != nullptr && IsList(*it)) {
    const int32_t count = it->part.list.entryCount;
    const int32_t present = static_cast<int32_t>(std::lround(DialogTypes::ValueAsReal(*it)));
    for (int32_t e = present + (lower ? -1 : 1); e >= 0 && e < count; e += lower ? -1 : 1) {
      if (Offered(e)) {
        (void)DialogTypes::StoreReal(*it, e);  // a whole number into the item's own value: it cannot be refused
        break;
      }
    }
  }
  Set();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Lookups::ModuleInit();
  Qor9n::ModuleInit();
}

}  // namespace AmplGain
