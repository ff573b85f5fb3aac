// AutoZero: see AutoZero.h.
#include "amplifier/control/AutoZero.h"

#include <cmath>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "numerics/LinSearch.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "ui/windows/TermIO.h"
#include "amplifier/control/Q9Window.h"
#include "config/Setup.h"

namespace AutoZero {

double LiquidJunction = 0;

namespace {

// V0 and its DAC units live once, in the program state: the board switch of
// a model-9/10 unit reloads them there, and the window's "Vzero" shows them.
double& V0() { return StimBase::State.AutoZeroValue; }
int32_t& V0Dac() { return StimBase::State.AutoZeroDac; }

constexpr double kSmallestStep = 0.0003125;
constexpr double kLargestStep = 0.03125;
constexpr int32_t kSamples = 2000;

int32_t Channel(int32_t n, int32_t count) { return n >= 0 && n < count ? n : 0; }

void Redraw() {
  if (!Q9Window::WindowExists) return;
  Q9Window::DrawItem(166);
  Q9Window::DrawItem(142);
  Q9Window::DrawItem(140);
}

}  // namespace

bool DoCompute() {
  const double keptV0 = V0();
  const int32_t keptDac = V0Dac();
  const int32_t holdOut = Setup::Settings.HoldOut;
  const double f = std::fabs(Digitizer::IO.Dac[Channel(holdOut, 8)].Factor);
  double c = 2e7 * Digitizer::IO.Adc[Channel(Setup::Settings.CurrentIn, 16)].Factor;
  if (c < kSmallestStep) c = kSmallestStep;
  if (c > 0.0016125) c = 0.0016125;
  const int32_t n = static_cast<int32_t>(std::lround(0.4 * f / c));
  double interval = StimBase::State.TestDovurInterval > 0 ? StimBase::State.TestDovurInterval : 20e-6;
  const double deadline = StimSeal::Clock() + 5.0;

  Amplifier::Flush();
  LinSearch::LinSearchState search;
  LinSearch::Init(-0.2 * f, 0.2 * f, c, kSmallestStep, kLargestStep, search);
  std::vector<int16_t> samples(kSamples);
  bool finished = false;
  for (int32_t i = 0; i <= n; ++i) {
    double volts = V0() * f;
    V0Dac() = Vrl::VoltsToDacUnits(holdOut, volts);
    Vrl::SetDac(holdOut, V0Dac());
    double used = interval;
    // a failed read (reported by the interface) ends the search: the value
    // before it is kept
    if (!Vrl::Sample(Setup::Settings.CurrentIn, used, samples.data(), kSamples, kSamples)) break;
    double y = 0;
    for (int32_t k = kSamples / 2; k < kSamples; ++k) y += samples[k];
    LinSearch::Next(V0(), y, search);
    if (search.Done) {
      finished = !search.LimitReached;
      break;
    }
    if (StimSeal::Clock() > deadline) break;
  }
  if (!finished) {
    V0() = keptV0;
    V0Dac() = keptDac;
  }
  Digitizer::IO.Dac[Channel(holdOut, 8)].Offset = V0Dac();
  Amplifier::UpdateAdcAndDacValues();
  return finished;
}

void Compute() {
  const uint8_t kind = Amplifier::AmplifierKind;
  if (kind == Amplifier::kSivr) return;
  const double lj = kind == Amplifier::kQor9 ? Q9Types::State.VLiquidJunction : LiquidJunction;
  // (no junction potential gives a holding of 0, never -0)
  StimBase::State.Holding = lj == 0 ? 0.0 : Amplifier::InvertCurrent() ? lj : -lj;
  Amplifier::SetVHold();
  if (kind != Amplifier::kQor9) {
    // A search that does not finish keeps V0 and its DAC units from before:
    // the button says so, or the kept offset would pass for a new zero.
    if (!DoCompute()) TermIO::WriteAlertLine("AutoZero: no zero found, V0 kept.");
    Amplifier::SetVHold();
  } else {
    // The model-9/10 amplifier searches with its own pipette-offset DAC; a
    // search that fails keeps the offset before it, and says so.
    if (!Q9Auto::VpOffset()) TermIO::WriteAlertLine("AutoZero: no zero found, V0 kept.");
    V0() = Q9Types::State.VpOffset;
  }
  Redraw();
}

void Search() {
  const uint8_t kind = Amplifier::AmplifierKind;
  if (kind == Amplifier::kSivr) return;
  if (kind != Amplifier::kQor9) {
    // tracking: a step that finds no zero keeps V0 and its DAC units; the next step tries again
    (void)DoCompute();
  } else {
    // The model-9/10 amplifier re-adjusts its own pipette-offset DAC.
    // tracking: FALSE before the search delay or when no zero is found; the
    // offset is kept and the next step tries again
    (void)Q9Auto::Search();
    V0() = Q9Types::State.VpOffset;
  }
  Redraw();
}

void Select() {
  const uint8_t kind = Amplifier::AmplifierKind;
  if (kind == Amplifier::kSivr) return;
  if (kind != Amplifier::kQor9) {
    double volts = V0() * std::fabs(Digitizer::IO.Dac[Channel(Setup::Settings.HoldOut, 8)].Factor);
    V0Dac() = Vrl::VoltsToDacUnits(Setup::Settings.HoldOut, volts);
  } else {
    V0() = Q9Types::State.VpOffset;
    V0Dac() = Q9Types::State.StimDacOffset;
  }
  Amplifier::UpdateAdcAndDacValues();
}

void Set() {
  const uint8_t kind = Amplifier::AmplifierKind;
  if (kind == Amplifier::kSivr) return;
  if (kind != Amplifier::kQor9) {
    Select();
    Amplifier::SetVHold();
  } else {
    Q9Panel::SetVpOffset(V0());
    Select();
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  StimBase::ModuleInit();
  Digitizer::ModuleInit();
  LinSearch::ModuleInit();
  Vrl::ModuleInit();
}

}  // namespace AutoZero
