// Qor9n: see Qor9n.h.
#include "amplifier/control/Qor9n.h"

#include <cmath>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/q9window/BravikQor9.h"
#include "standins/Qor8.h"
#include "config/Setup.h"
#include "standins/SivrDialog.h"

namespace Qor9n {

BoardValues Q9States[kStates] = {};
double& SealResistance = Lookups::Params.Named[Lookups::kSealResistance].Value;
double& PipetteResistance = Lookups::Params.Named[Lookups::kPipetteResistance].Value;

void InitState() {
  for (BoardValues& v : Q9States) v = BoardValues{0, 0, 0, 0, 0, 3, false};
}

int32_t StateIndexBySelector(int32_t board, int32_t position) {
  if (board < 0 || board >= Q9Select::kBoards) board = 0;
  if (position < 1 || position > 16) position = 1;
  return Setup::Settings.Probes >= 2 ? board * 16 + (position - 1) : board * 16;
}

int32_t StateIndex(int32_t board) {
  const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
  return StateIndexBySelector(board, s != nullptr ? s->Selector : 1);
}

void SetQ9Board(int32_t board, int32_t position) {
  if (Amplifier::AmplifierKind != Amplifier::kQor9 || !BravikQor9::WindowExists) return;
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  if (board < 0 || board >= boards || board >= Q9Select::kBoards) return;
  if (position < 1 || position > 16) {
    const Q9Types::Q9StateRecord* own = Q9Select::GetStateAdr(board);
    position = Setup::Settings.Probes > 0 && own != nullptr ? own->Selector : Q9Types::State.Selector;
  }
  const int32_t target = StateIndexBySelector(board, position);
  bool full = true;
  if (board == Q9Types::State.Board) full = StimBase::State.RecordingMode != Q9States[target].Mode;
  BoardValues& active = Q9States[StateIndex(Q9Types::State.Board)];
  active.Valid = true;
  active.Holding = StimBase::State.Holding;
  active.DacHolding = StimBase::State.HoldingSent;
  active.CellPotential = Amplifier::ParamCellPotential;
  active.SealResistance = SealResistance;
  active.PipetteResistance = PipetteResistance;
  active.Mode = StimBase::State.RecordingMode;
  BravikQor9::SetBoard(board, position);
  Resync(full);
}

void Resync(bool) {
  if (Amplifier::AmplifierKind != Amplifier::kQor9) return;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const BoardValues& v = Q9States[StateIndexBySelector(s.Board, s.Selector)];
  StimBase::State.RecordingMode = v.Mode;
  StimBase::State.Holding = v.Holding;
  StimBase::State.HoldingSent = v.DacHolding;
  Amplifier::ParamCellPotential = v.CellPotential;
  SealResistance = v.SealResistance;
  PipetteResistance = v.PipetteResistance;
  StimBase::State.ActiveAmplifier = s.Board;
  Setup::Settings.CurrentIn = s.ImonAdc;
  Setup::Settings.VoltageIn = s.VmonAdc;
  Setup::Settings.HoldOut = s.StimDac;
  StimBase::State.AutoZeroDac = s.StimDacOffset;
  StimBase::State.AutoZeroValue = s.VpOffset;
}

Readouts Shown = {};

double GetRealGain(int32_t board) {
  if (Amplifier::AmplifierKind != Amplifier::kQor9) return 1.0;
  const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
  if (s == nullptr || s->CurrentGain == 0) return 1.0;
  return s->InvertCurrent ? -1 / s->CurrentGain : 1 / s->CurrentGain;
}

namespace {

double Reading(int32_t adc) {
  if (adc < 0 || adc >= 16) return 0;
  return (StimBase::State.AdcValues[adc] + Digitizer::IO.Adc[adc].Offset) * Digitizer::IO.Adc[adc].Factor;
}

void ShowValue(double& shown, double value, int32_t item) {
  if (shown == value) return;
  shown = value;
  if (BravikQor9::WindowExists) BravikQor9::DrawItem(item);
}

}  // namespace

void UpdateOne(double& r, double gleak, int32_t currentAdc, int32_t voltageAdc, int32_t board, bool show, bool keep) {
  if (board < 0 || board >= 8) return;
  StimBase::StateRecord& st = StimBase::State;
  const double i = Reading(currentAdc);
  const double v = Reading(voltageAdc);
  if (show) {
    ShowValue(Shown.Current[board], i, 29 + board);
    ShowValue(Shown.Voltage[board], v, 37 + board);
  }
  if (Amplifier::AmplifierKind == Amplifier::kSivr && !AmplSettings::Config.TestNoise) {
    if (show) ShowValue(Shown.Resistance[board], SivrDialog::GetVcelValue(), 45 + board);
    return;
  }
  double rr = 0;
  if (keep) {
    rr = r;
  } else if (i == 0 || (st.RecordingMode != Amplifier::kCClamp && std::fabs(st.HoldingSent) < 0.001)) {
    rr = 0;
  } else {
    rr = v / i;
  }
  if (Amplifier::AmplifierKind == Amplifier::kQor9 && gleak != 0) {
    const double g = rr != 0 && st.HoldingSent != 0 ? 1 / rr + gleak : gleak;
    if (g > 0) rr = 1 / g;
  }
  if (rr <= 0) {
    rr = 0;
  } else {
    r = rr;
  }
  if (AmplSettings::Config.TestNoise || st.ResistanceRestart[board]) {
    st.ResistanceRestart[board] = false;
    st.ResistanceSum[board] = rr > 0 ? rr : 0;
    st.ResistanceCount[board] = rr > 0 ? 1 : 0;
  } else if (rr > 0) {
    st.ResistanceSum[board] += rr;
    ++st.ResistanceCount[board];
  }
  if (show) {
    const int32_t n = st.ResistanceCount[board];
    ShowValue(Shown.Resistance[board], n > 0 ? st.ResistanceSum[board] / n : 0, 45 + board);
    st.ResistanceRestart[board] = true;
  }
}

void UpdateIpipVmonAndRmemb(double& r, bool show, bool noDovur) {
  int32_t board = 0;
  const bool multi = Amplifier::AmplifierKind == Amplifier::kQor9 && Q9Base::IsQor9N;
  if (multi) {
    board = Q9Types::State.Board;
    if (!AmplSettings::Config.TestNoise) {
      const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
      for (int32_t b = 0; b < boards && b < Q9Select::kBoards; ++b) {
        if (b == board) continue;
        const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
        if (s == nullptr) continue;
        double other = Q9States[StateIndex(b)].SealResistance;
        UpdateOne(other, s->GLeak, s->ImonAdc, s->VmonAdc, b, show, false);
      }
    }
  }
  if (AmplSettings::Config.TestNoise && BravikQor9::WindowInFront) {
    UpdateOne(r, 0, Setup::Settings.CurrentIn, Setup::Settings.VoltageIn, board, show, true);
    return;
  }
  UpdateOne(r, Q9Types::State.GLeak, Setup::Settings.CurrentIn, Setup::Settings.VoltageIn, board, show, !noDovur);
}

double GetCCGain(uint8_t ccGain) {
  switch (ccGain) {
    case 1: return 0.1;
    case 2: return 0.01;
    case 3: return 0.001;
    default: return 1.0;
  }
}

double GetMultiplier() {
  switch (Amplifier::AmplifierKind) {
    case Amplifier::kQor9: return GetCCGain(Q9Types::State.CCGain);
    case Amplifier::kQor8:
    case Amplifier::kQor800: return Qor8::IsLowGainRange() ? 0.01 : 1.0;
    default: return 1.0;
  }
}

double GetCCMultiplier(int32_t dac) {
  if (Amplifier::AmplifierKind == Amplifier::kQor9) {
    if (Q9Types::State.StimDac == dac) return GetCCGain(Q9Types::State.CCGain);
    for (int32_t b = 0; b < Q9Select::kBoards; ++b) {
      const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
      if (s != nullptr && s->StimDac == dac) return GetCCGain(s->CCGain);
    }
    return 1.0;
  }
  return dac == Setup::Settings.HoldOut ? GetMultiplier() : 1.0;
}

bool IsStimDac(int32_t dac) {
  if (dac == Setup::Settings.HoldOut) return true;
  if (Amplifier::AmplifierKind != Amplifier::kQor9) return false;
  if (Q9Types::State.StimDac == dac) return true;
  for (int32_t b = 0; b < Q9Select::kBoards; ++b) {
    const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
    if (s != nullptr && s->StimDac == dac) return true;
  }
  return false;
}

double MaxDacVolt(int32_t dac, bool currentClamp) {
  const double dacMax = VrlBase::MaxOutVolts;
  const AmplSettings::ConfigRecord& c = AmplSettings::Config;
  if (!IsStimDac(dac)) return dacMax;
  const uint8_t kind = Amplifier::AmplifierKind;
  if (currentClamp) {
    if (kind == Amplifier::kQor9 || kind == Amplifier::kSivr) {
      const double m = GetCCMultiplier(dac);
      return dacMax * c.VCStimScale / 1e-9 * c.CCStimScale / (m != 0 ? m : 1.0);
    }
    return dacMax / 1e-9 * c.CCStimScale;
  }
  if (kind == Amplifier::kQor9 && Q9Types::State.VrefX2) return 2.0;
  return dacMax * c.VCStimScale;
}

void FixupAdcFactor(int32_t adc, double& factor, double& offset) {
  const int32_t a = adc >= 0 && adc < 16 ? adc : 0;
  const double u = VrlBase::AdcUnitsPerVolt[a];
  if (Vrl::Status() == 0 && adc == Setup::Settings.CurrentIn) {
    offset = 0;
    factor = 1e-8 * AmplSettings::Config.VmonInScale / u;
    return;
  }
  offset = Digitizer::IO.Adc[a].Offset * u;
  factor = Digitizer::IO.Adc[a].Factor / u;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  AmplSettings::ModuleInit();
  Q9Select::ModuleInit();
  Digitizer::ModuleInit();
  InitState();
}

}  // namespace Qor9n
