// Qor9n: see Qor9n.h.
#include "amplifier/control/Qor9n.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "standins/BravikQor9.h"
#include "standins/Qor8.h"
#include "standins/Setup.h"

namespace Qor9n {

BoardValues Q9States[kStates] = {};
double SealResistance = 0, PipetteResistance = 0;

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
