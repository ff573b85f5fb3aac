// Monitor: see Monitor.h.
#include "amplifier/control/Monitor.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "program/Login.h"
#include "base/TellTaleFile.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Q9Window.h"
#include "hooks/SweepCalls.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/Qor8Base.h"
#include "config/Setup.h"
#include "amplifier/q9core/Q9Base.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

#include <cstring>
#include <string>

namespace Monitor {

bool UpdateAllEnabled = true;
double UpdateParamsDelay = 0.3;

namespace {

RefreshProc refresh = nullptr;
double lastUpdate = 0;
double lastResistance = 0;

using Lookups::Named;
uint8_t Kind() { return Amplifier::AmplifierKind; }
uint8_t Choice() { return AmplSettings::ActiveAmpl; }

// The table of a parameter's source (the current gain has its own).
const Digitizer::LookupTable& SourceTable(const Lookups::SettingsParam& p) {
  return Digitizer::IO.AdcTables[p.Source < 16 ? p.Source : 0];
}
void Evaluate(Lookups::SettingsParam& p) { VoltToValue(p, SourceTable(p)); }

bool TimeToUpdate(bool& due) {
  if (StimBase::State.AnalysisEdition) return false;
  const double now = StimSeal::Clock();
  // A clock that went back (a restarted time base) must not hold the
  // read-outs until it reaches the old time again.
  if (now < lastUpdate) lastUpdate = 0;
  if (lastUpdate <= 0) {
    lastResistance = 0;
    UpdateParamsDelay = 0.3;
  }
  const double rmemb = Qor9Base::RmembDelay;
  if (UpdateParamsDelay > rmemb) {
    UpdateParamsDelay = rmemb;
    lastResistance = 0;
  }
  if (lastUpdate > 0 && now < lastUpdate + UpdateParamsDelay) return false;
  lastUpdate = now;
  if (now >= lastResistance + rmemb) {
    lastResistance = now;
    due = true;
  }
  return true;
}

void DoIGain() {
  Lookups::SettingsParam& g = Lookups::IGain();
  const uint8_t c = Choice();
  // The two-electrode clamp and the model-9/10 line (choices 0..4) set the
  // gain themselves when it changes; a pass leaves it.
  if (c < 5) return;
  if (c == 6 || (c == 5 && Kind() == Amplifier::kQor800)) {
    g.Value = Qor8Calls::GetGain();
  } else if (c >= 7) {
    VoltToValue(g, Digitizer::IO.IGainTable);
  }
  if (c >= 6) {
    const int32_t cur = Setup::Settings.CurrentIn;
    if (cur >= 0 && cur < 16) {
      Setup::Settings.AdcTheo[cur].LastValue = g.Value;
      Digitizer::IO.Adc[cur].Factor = Amplifier::InvertCurrent() ? -g.Value : g.Value;
    }
  }
}

void DoCellPotential() {
  Lookups::SettingsParam& p = Named(Lookups::kCellPotential);
  if (p.Source == 17) return;
  const double before = p.Value;
  Evaluate(p);
  if (p.Value != before && StimBase::State.RecordingMode == Amplifier::kOnCell) Amplifier::SetVHold();
}

// A parameter that the amplifier can give (source 17): the amplifier step,
// else the general conversion.
template <typename Step>
void Parameter(int32_t n, Step step) {
  Lookups::SettingsParam& p = Named(n);
  if (p.Source == 17) {
    step(p);
  } else {
    Evaluate(p);
  }
}

// A table the monitor can evaluate: loaded (or filled) with at least one
// pair of rows.
bool Usable(const Digitizer::LookupTable& t) { return t.Valid && t.Last >= 0 && t.Last < 59; }

// A parameter whose reading its table cannot convert keeps its last
// converted value and is marked unconverted; the Notebook says so once,
// when the mark is set: `before` and `after` frame the table's name.
void KeepUnconverted(Lookups::SettingsParam& p, const char* before, const char* after, bool highlighted) {
  p.Value = p.LastValue;
  if (p.Unconverted) return;
  p.Unconverted = true;
  std::string line(p.Name, strnlen(p.Name, sizeof p.Name));
  line += before;
  line.append(p.Text, strnlen(p.Text, sizeof p.Text));
  line += after;
  if (highlighted) TermIO::WriteAlertLine(Strings::CStr::Of(line));
  else TermIO::WriteLine(Strings::CStr::Of(line));
}
// The table is not loaded.
void KeepUnconverted(Lookups::SettingsParam& p) {
  KeepUnconverted(p, ": table \"", "\" not loaded, the reading stays unconverted; the last value is kept.", false);
}
// No row of the loaded table has the reading.
void KeepOffTheTable(Lookups::SettingsParam& p) {
  KeepUnconverted(p, ": the reading lies below every row of table \"",
                  "\", it stays unconverted; the last value is kept.", true);
}

bool Qor8Reads() { return Kind() == Amplifier::kQor800 || (Kind() == Amplifier::kQor8 && Choice() == 6); }

}  // namespace

void SetRefreshProc(RefreshProc proc) { refresh = proc; }
void ForceNextUpdate() { lastUpdate = 0; }

void AllAdc() {
  if (SweepCalls::IsAcquiring() || !Amplifier::EnableVrl()) return;
  StimBase::StateRecord& s = StimBase::State;
  const uint8_t status = Vrl::Status();
  if (status == 0) {
    if (Kind() == Amplifier::kSivr) return;
    const int32_t cur = Setup::Settings.CurrentIn, vin = Setup::Settings.VoltageIn;
    if (cur >= 0 && cur < 16) s.AdcValues[cur] = Amplifier::InvertCurrent() ? -s.Holding : s.Holding;
    if (vin >= 0 && vin < 16) {
      const double f = Digitizer::IO.Adc[vin].Factor;
      s.AdcValues[vin] = f != 0 ? s.Holding / f : 0;
    }
    return;
  }
  // Only an idle interface is read, also while a series runs: slow
  // acquisition leaves it idle between its points and takes each point from
  // these readings. An interface that acquires is left to the acquisition.
  if (status != 1) return;
  Amplifier::Flush();
  // All inputs and the digital word in one short burst (10 us per sample).
  double volts[22] = {};
  uint16_t digital[2] = {};
  if (!Vrl::ReadAll(volts, 15, digital, 1e-5)) {
    // The interface was idle and still failed: close it, so that the next
    // passes show the simulated readings instead of failing again.
    Vrl::Shutdown();
    Alert::Beep();
    std::string name;
    const uint8_t kind = Kind();
    if (kind == Amplifier::kQor9 || kind == Amplifier::kSivr) {
      name.assign(s.AmplifierName, strnlen(s.AmplifierName, sizeof s.AmplifierName));
    } else {
      char board[32] = {};
      Amplifier::ToInterfaceName(Setup::Settings.ADBoard, board);
      name = board;
    }
    Alert::OK(Strings::CStr::Of("The " + name + " failed to acquire and was shutdown!"));
    return;
  }
  // Inputs the interface does not have keep what they held.
  for (int32_t n = 0; n < VrlBase::NumberAdcChannels && n < 16; ++n) s.AdcValues[n] = volts[n];
  s.DigitalIn = static_cast<int16_t>(digital[0]);
  if (Q9Base::EmulateQuadro)
    for (int32_t n = 0; n < 8; ++n) s.QuadroAdcValues[n] = s.AdcValues[n];
}

bool GetTableValue(Lookups::SettingsParam& p, const Digitizer::LookupTable& t) {
  if (!Usable(t)) return false;
  for (int32_t i = 0; i <= t.Last + 1; ++i) {
    if (t.Entries[i][0] < p.Value) {
      p.Value = t.Entries[i][1];
      return true;
    }
  }
  return false;
}

void VoltToValue(Lookups::SettingsParam& p, const Digitizer::LookupTable& t) {
  if (p.Source < 16) {
    const double x = StimBase::State.AdcValues[p.Source];
    if (p.Text[0] != 0 && !Usable(t)) {
      // The telegraph's volts are no gain, bandwidth or capacitance: the
      // last converted value stays in effect (a current gain taken as 3.8
      // A/V would scale every recorded current by ten orders of magnitude).
      KeepUnconverted(p);
      return;
    }
    p.Value = x;
    if (p.Text[0] != 0) {
      if (!GetTableValue(p, t)) {
        // At or below every row (a telegraph cable pulled reads 0 V): no
        // row gives this reading a value, and the last row's would be a
        // gain the amplifier does not have.
        KeepOffTheTable(p);
        return;
      }
    } else {
      p.Value = x * p.Factor + p.Offset;
    }
    p.Unconverted = false;
    p.LastValue = p.Value;
  } else if (p.Source == 16) {
    // The value entered by hand (Setup::EnterValue).
    p.Value = p.LastValue;
  } else if (p.Source == 18) {
    // A status word no model 8 shows (switched off, cable pulled) is no
    // gain: the last one read stays in effect.
    const uint16_t word = static_cast<uint16_t>(StimBase::State.DigitalIn);
    p.Value = Qor8Base::Answers(word) ? Qor8Base::RealGain(word) : p.LastValue;
    p.LastValue = p.Value;
  } else if (p.Source >= 19 && p.Source <= 26) {
    p.Value = Qor9n::GetRealGain(p.Source - 19);
    p.LastValue = p.Value;
  } else {
    p.Value = 0;
  }
}

void DoExtPhase() { Evaluate(Named(Lookups::kLockInExtPhase)); }

void AllParameters(double r, bool readAll, bool showR, bool noDovur) {
  if (!UpdateAllEnabled) {
    if (!Login::IsGLP()) return;
    UpdateAllEnabled = true;
  }
  bool due = false;
  if (TimeToUpdate(due)) {
    if (readAll) AllAdc();
    // A refused read (reported by the front) keeps the last reading.
    uint16_t word = 0;
    if (Amplifier::EnableVrl() && Vrl::Status() == 1 && Vrl::ReadDigitalIO(word))
      StimBase::State.DigitalIn = static_cast<int16_t>(word);
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    const uint8_t kind = Kind();
    DoIGain();
    DoCellPotential();
    Parameter(Lookups::kBandwidth, [&](Lookups::SettingsParam& p) {
      if (kind == Amplifier::kQor9) p.Value = q.Filter1Bandwidth;
      if ((kind == Amplifier::kQor8 && Choice() == 6) || kind == Amplifier::kQor800) p.Value = Qor8Calls::GetFilter();
      if (kind == Amplifier::kSivr) p.Value = SvTypes::State.IcelBandwidth;
    });
    for (int32_t i = 0; i < 16; ++i) {
      Lookups::SettingsParam& p = Setup::Settings.AdcTheo[i];
      if (p.Source == 16 || p.Source == 17) continue;
      Evaluate(p);
      Digitizer::IO.Adc[i].Factor = p.Value;
    }
    Parameter(Lookups::kCSlow, [&](Lookups::SettingsParam& p) {
      if (Qor8Reads()) {
        p.Value = Qor8Calls::GetCSlow();
      } else if (kind == Amplifier::kQor9) {
        p.Value = q.Mode == Q9Types::kVoltageClamp && q.CSlowRange != 0 ? q.CSlow : 0;
      } else {
        p.Value = 0;
      }
    });
    Parameter(Lookups::kRSeries, [&](Lookups::SettingsParam& p) {
      if (Qor8Reads()) {
        p.Value = Qor8Calls::GetRSeries();
      } else if (kind == Amplifier::kQor9) {
        p.Value = q.GSeries != 0 ? 1 / q.GSeries : 0;
      } else {
        p.Value = 0;
      }
    });
    Parameter(Lookups::kGLeak, [&](Lookups::SettingsParam& p) {
      if (kind == Amplifier::kQor9) p.Value = q.GLeak;
      if (kind == Amplifier::kSivr) p.Value = 0;
    });
    Parameter(Lookups::kRsValue, [&](Lookups::SettingsParam& p) {
      if (Qor8Reads()) {
        p.Value = Qor8Calls::GetRsValue();
      } else if (kind == Amplifier::kQor9) {
        p.Value = q.RsOn ? q.RsValue : 0;
      } else {
        p.Value = 0;
      }
    });
    DoExtPhase();
    Evaluate(Named(Lookups::kPipettePressure));
    Evaluate(Named(Lookups::kTemperature));
    for (int32_t u = 0; u < 10; ++u) Evaluate(Named(Lookups::kUserParam1 + u));
    if (refresh != nullptr) refresh();
  }
  if (showR || due) Qor9n::UpdateIpipVmonAndRmemb(r, due, noDovur);
  Q9Window::SetClippingFlag();
}

double GLeakValue() { return Named(Lookups::kGLeak).Value; }

void InitModule() {
  UpdateParamsDelay = 0.3;
  UpdateAllEnabled = !TellTaleFile::Exists("Monitor.Off");
  lastUpdate = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  StimBase::ModuleInit();
  Digitizer::ModuleInit();
  Setup::ModuleInit();
  Lookups::ModuleInit();
}

}  // namespace Monitor
