// AmplProcs: see AmplProcs.h.
#include "amplifier/control/AmplProcs.h"

#include <cmath>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/control/TestSequence.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/q9window/BravikQor9.h"
#include "acquisition/sweeps/GapFree.h"
#include "standins/Qor8.h"
#include "standins/SivrDialog.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/TermIO.h"

namespace AmplProcs {

namespace {

AmplSettings::ConfigRecord& Amp() { return AmplSettings::Config; }
bool CurrentClamp() { return StimBase::State.RecordingMode == Amplifier::kCClamp; }
bool ListChoice() { return ModDialog::GetSelectionMode() == 1; }
bool Window() { return BravikQor9::WindowExists; }

DialogTypes::DialogItem* Item(int32_t n) { return DialogTypes::ItemOf(Qor9Base::Dialog, n); }
void SetValue(int32_t n, double value) {
  if (DialogTypes::DialogItem* it = Item(n)) DialogTypes::StoreReal(*it, value);
}
double Value(int32_t n) {
  const DialogTypes::DialogItem* it = Item(n);
  return it != nullptr ? DialogTypes::ValueAsReal(*it) : 0;
}
// Enables the item; TRUE when that changed it.
bool Enable(int32_t n, bool on) {
  DialogTypes::DialogItem* it = Item(n);
  if (it == nullptr || it->enabled == on) return false;
  it->enabled = on;
  return true;
}
void Draw(int32_t n) {
  if (Window()) BravikQor9::DrawItem(n);
}

// The time the resistance read-outs were last refreshed during an acquisition.
double lastResistanceTime = -1e9;

}  // namespace

void ActivateMode() {
  if (!Window()) return;
  if (Amp().TestNoise) SetDovurOff();
  const bool invert = Amplifier::InvertCurrent();
  StimBase::State.CurrentSign = invert;
  Q9Types::State.InvertCurrent = invert;
  if (AmplSettings::ActiveAmpl == 5) Qor8::SetMode(StimBase::State.RecordingMode);
  BravikQor9::SetRecordingMode(StimBase::State.RecordingMode);
}

void StepVHold(double delta) {
  if (!Window()) return;
  if (Amplifier::AmplifierKind == Amplifier::kSivr && CurrentClamp()) delta *= 1e5;
  StimBase::State.Holding += delta;
  Amplifier::SetVHold();
}

bool InFront() { return Window() && BravikQor9::WindowInFront; }

// ---- Test-dovur kind ------------------------------------------------------------

void SetDovurType(bool noise, uint8_t kind) {
  if (kind == 4 && !TestSequence::ValidDovurSeq()) {
    SetValue(kDovurMode, 0);
    kind = 2;
  }
  if (noise != Amp().TestNoise || kind != Amp().TestDovurKind) {
    Amplifier::StopTestDovur();
    Amp().TestNoise = noise;
    Amp().TestDovurKind = kind;
    (CurrentClamp() ? Amp().CCTestDovur : Amp().VCTestDovur) = static_cast<int8_t>(kind);
  }
  EnableDovurModeItems(true);
  UpdateAmplUnits();
  if (ListChoice()) return;
  SetWindowDirty();
  const int32_t active = ModDialog::GetActiveItem(Qor9Base::Dialog);
  for (int32_t n : {kRmembH, kFirstReadout, kDovurOff, kDovurOn, kDovurMode, kNoiseOn})
    if (n != active) Draw(n);
}

void SetDovurOff() { SetDovurType(false, 0); }

void SetDovurOn() {
  static const uint8_t kKinds[4] = {2, 1, 3, 4};
  const int32_t entry = static_cast<int32_t>(Value(kDovurMode));
  if (entry >= 0 && entry <= 3) SetDovurType(false, kKinds[entry]);
}

void SetNoiseMode() { SetDovurType(true, Amp().TestDovurKind); }

void UpdateDovurMode() {
  static const int8_t kEntries[5] = {-1, 1, 0, 2, 3};
  const uint8_t kind = Amp().TestDovurKind;
  if (kind >= 1 && kind <= 4) SetValue(kDovurMode, kEntries[kind]);
}

void UpdateDovurOff() { SetValue(kDovurOff, Amp().TestDovurKind == 0 && !Amp().TestNoise ? 1 : 0); }
void UpdateDovurOn() { SetValue(kDovurOn, Amp().TestDovurKind != 0 && !Amp().TestNoise ? 1 : 0); }

void UpdateTestSeries() {
  (CurrentClamp() ? Amp().CCTestDovur : Amp().VCTestDovur) = static_cast<int8_t>(Amp().TestDovurKind);
  if (StimBase::AmplOnly || !Window()) return;
  ModDialogUt::ChangeListText(Qor9Base::Dialog, kDovurMode, 4, TestSequence::PresentEntry());
}

void SetAmplitude() {
  (CurrentClamp() ? Amp().CCAmplitude : Amp().VCAmplitude) = Setup::Settings.TestAmplitude;
  SetWindowDirty();
}
void UpdateTestDovurAmpl() { Setup::Settings.TestAmplitude = CurrentClamp() ? Amp().CCAmplitude : Amp().VCAmplitude; }

void SetDuration() {
  (CurrentClamp() ? Amp().CCDuration : Amp().VCDuration) = Setup::Settings.TestDuration;
  SetWindowDirty();
}
void UpdateTestViverOuration() {
  Setup::Settings.TestDuration = CurrentClamp() ? Amp().CCDuration : Amp().VCDuration;
}

void EnableDovurModeItems(bool redraw) {
  if (ListChoice()) return;
  const bool on = Amp().TestDovurKind != 4;
  bool changed = false;
  for (int32_t n : {kDovurAmp, kViverOur, kDovurTrace}) changed = Enable(n, on) || changed;
  if (redraw && changed)
    for (int32_t n : {kDovurAmp, kViverOur, kDovurTrace}) Draw(n);
}

void SetAmplUnits() {
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  for (int32_t b = 0; b < boards && b < 8; ++b) {
    StimBase::State.ResistanceRestart[b] = true;
    SetValue(kFirstReadout + b, 0);
    if (DialogTypes::DialogItem* it = Item(kFirstReadout + b)) Strings::Assign(it->unit, " \xBD");  // ohm sign
  }
  DialogTypes::DialogItem* title = Item(kRmembH);
  if (!Amp().TestNoise) {
    if (Amplifier::AmplifierKind == Amplifier::kSivr) {
      SivrDialog::UpdateRmembTitle();
    } else if (title != nullptr) {
      Strings::Assign(title->text, "R-memb");
    }
    return;
  }
  if (title != nullptr) Strings::Assign(title->text, "Noise");
  const bool perBoard = Amplifier::AmplifierKind == Amplifier::kQor9 && Q9Base::IsQor9N;
  if (DialogTypes::DialogItem* it = Item(kFirstReadout + (perBoard ? Q9Types::State.Board : 0)))
    Strings::Assign(it->unit, " A");
}

void UpdateAmplUnits() {
  SetAmplUnits();
  Draw(kRmembH);
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  for (int32_t b = 0; b < boards && b < 8; ++b) Draw(kFirstReadout + b);
}

void SetWindowDirty() { StimBase::State.TestViverOrawn = false; }

// ---- Drawing scales -------------------------------------------------------------

namespace {

void Step(double& value, double factorOrDelta, bool multiply, int32_t item, bool allowed) {
  SetWindowDirty();
  if (!allowed) return;
  value = multiply ? value * factorOrDelta : value + factorOrDelta;
  Qor9Base::Dialog.editItem = static_cast<int16_t>(item);
  Draw(item);
}

bool Scaling() { return Setup::Settings.TestScalingEnabled; }
double Inverse(double scale) { return scale != 0 ? 1 / scale : 0; }

}  // namespace

void IncIScale() { Step(Amplifier::TestIScale, 2.0, true, kIScale, Scaling()); }
void DecIScale() { Step(Amplifier::TestIScale, 0.5, true, kIScale, Scaling()); }
void IncIOffset() { Step(Amplifier::TestIOffset, 0.1 * Inverse(Amplifier::TestIScale), false, kIOffset, Scaling()); }
void DecIOffset() { Step(Amplifier::TestIOffset, -0.1 * Inverse(Amplifier::TestIScale), false, kIOffset, Scaling()); }
void IncVScale() { Step(Amp().TestVScale, 2.0, true, kVScale, true); }
void DecVScale() { Step(Amp().TestVScale, 0.5, true, kVScale, true); }
void IncVOffset() { Step(Amp().TestVOffset, 0.1 * Inverse(Amp().TestVScale), false, kVOffset, true); }
void DecVOffset() { Step(Amp().TestVOffset, -0.1 * Inverse(Amp().TestVScale), false, kVOffset, true); }

// ---- Sound and resistance ---------------------------------------------------------

void DoSound(bool on) {
  Amplifier::StopTestDovur();
  if (on) {
    if (ModSound::Start(10 * Amp().SoundHz, Amp().SoundVol)) return;
  } else {
    ModSound::Off();
  }
  StimBase::State.Sound = false;
}

void SetSound() { DoSound(StimBase::State.Sound); }

void SetRpip() {
  Qor9n::PipetteResistance = Qor9n::SealResistance;
  IOControls::UpdateRpip();
}

// ---- Guards ---------------------------------------------------------------------

bool IsAmplifierItem(int32_t item) {
  const DialogTypes::DialogItem* it = Item(item);
  if (it == nullptr) return false;
  switch (item) {
    case 2: case 3: case 4:
    case 151: case kDovurAmp: case kViverOur: case kSaveRpip: case 211: case 214: case 215: case 216: case kSoundOn:
    case 322:
      return false;
    default: return !(item >= 230 && item <= 237);
  }
}

bool CheckItems(int32_t item) {
  if (!IsAmplifierItem(item)) return false;
  if (GapFree::IsAcquiring()) {
    TermIO::WriteAlertLine("Amplifier functions are NOT allowed during gap-free acquisition!");
    return true;
  }
  if (StimBase::State.TestDovurState != 0) {
    Amplifier::StopTestDovur();
    return false;
  }
  if (StimBase::State.Acquiring && !StimBase::State.MacroRunning) {
    TermIO::WriteAlertLine("Function cannot run while acquiring a Series!");
    return true;
  }
  return false;
}

bool StopTestDovur(int32_t item) {
  if (IsAmplifierItem(item)) Amplifier::StopTestDovur();
  return true;
}

// ---- Data of an acquisition -------------------------------------------------------

double GetMeanAtEnd(const float* samples, int32_t count) {
  if (samples == nullptr || count <= 0) return 0;
  const int32_t n = count < 16 ? count : 16;
  double sum = 0;
  int32_t used = 0;
  for (int32_t i = count - n; i < count; ++i) {
    if (!std::isfinite(samples[i])) continue;
    sum += samples[i];
    ++used;
  }
  return used > 0 ? sum / used : 0;
}

bool BreakAcquisition(const ChannelRecord* channel, const float* samples, int32_t count, double x) {
  if (channel == nullptr || samples == nullptr) return false;
  if (!(channel->ZeroSegment == 1 && Setup::Settings.SubtractZero)) x = 0;
  const double level = channel->BreakLevel;
  for (int32_t i = 0; i < count; ++i) {
    const double v = samples[i];
    switch (channel->BreakMode) {
      case 1: if (v - x > level) return true; break;
      case 2: if (v - x < level) return true; break;
      case 3: if (std::fabs(v) - x > level) return true; break;
      default: return false;
    }
  }
  return false;
}

namespace {

// The amplifier window's current and voltage read-outs of the trace's board.
void UpdateIpipAndVmon(const ChannelRecord* channel, const TraceRecord* trace, double m, bool show) {
  int32_t current = Setup::Settings.CurrentIn, voltage = Setup::Settings.VoltageIn;
  int32_t currentItem = 29, voltageItem = 37;
  const int32_t board = trace != nullptr ? static_cast<uint8_t>(trace->AmplIndex) : 0;
  if (board >= 1) {
    if (const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board - 1)) {
      current = s->ImonAdc;
      voltage = s->VmonAdc;
      currentItem = 28 + board;
      voltageItem = 36 + board;
    }
  }
  for (int32_t which : {0, 1}) {
    if (channel->AdcChannel != (which == 0 ? current : voltage)) continue;
    const int32_t item = which == 0 ? currentItem : voltageItem;
    SetValue(item, m);
    if (show) Draw(item);
  }
}

}  // namespace

bool ProcessData(const ChannelRecord* channel, const TraceRecord* trace, const float* samples, int32_t count,
                 bool allowUpdate, bool noZero, bool& due, bool& show) {
  if (samples == nullptr || count <= 0 || channel == nullptr || channel->AdcKind == 0) return true;
  const double m = GetMeanAtEnd(samples, count);
  if (due) {
    due = false;
    const double now = StimSeal::Clock();
    show = now >= lastResistanceTime + Qor9Base::RmembDelay;
    if (show && allowUpdate) lastResistanceTime = now;
  }
  const int32_t adc = channel->AdcChannel;
  if (channel->AdcKind == 1 && adc >= 0 && adc <= 15) {
    const Digitizer::DigitizerChannel& d = Digitizer::IO.Adc[adc];
    StimBase::State.AdcValues[adc] = (d.Factor != 0 ? m / d.Factor : m) - d.Offset;
    if (show) IOControls::UpdateAdc(adc);
  } else if ((channel->AdcKind == 2 || channel->AdcKind == 3) && show) {
    IOControls::UpdateDigIn(static_cast<uint16_t>(std::lround(m)));
  }
  UpdateIpipAndVmon(channel, trace, m, show);
  double x = m;
  if (!noZero && trace != nullptr && trace->ZeroOffset != 0) x = trace->ZeroOffset;
  return !BreakAcquisition(channel, samples, count, x);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  AmplSettings::ModuleInit();
  StimBase::ModuleInit();
  StimSeal::ModuleInit();
  TestSequence::ModuleInit();
}

}  // namespace AmplProcs
