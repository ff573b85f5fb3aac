// Stand-in; see SqVoltammetry.h.
#include "standins/SqVoltammetry.h"

#include <algorithm>
#include <cmath>

#include "protocols/ProtBase.h"
#include "standins/StandinCalls.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/windows/TermIO.h"

namespace SqVoltammetry {

// Supplies result names, a settable sequence and the parameter rules of the square-wave pane. The
// Check procedures take an edited value, from a dialog item or already in the parameters, adjust
// what depends on it and finish in CheckInput, which restores the limits. The Update procedures go
// the other way and show values derived from the parameters.
std::vector<std::string> Names = {"I-forward", "I-reverse", "I-diff", "E-mean", "I-sub"};

void AppendName(int32_t kind, Strings::Str text) {
  // The sign is tested before the cast, as a negative kind would turn into a huge index. The
  // length of Names decides which kinds are known.
  const bool known = kind >= 0 && static_cast<size_t>(kind) < Names.size();
  Strings::AssignStd(text, Strings::ToStd(text) + (known ? Names[static_cast<size_t>(kind)] : std::string("-")));
}

void FillTraceFields(Vivero::TraceRecord* /*trace*/) {}

StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  ++Calls;
  sequence = Sequence;
  // The code is handed over even when there is no sequence and the refusal is reported.
  code = Code;
  if (sequence == nullptr) TermIO::WriteAlertLine(Refusal);
  return sequence != nullptr;
}
namespace {

void Show(DialogTypes::DialogRecord& dialog, int32_t item, double value) {
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item); it != nullptr && it->value != nullptr) {
    DialogTypes::StoreReal(*it, value);
  }
}

// A missing item, or one without a value, reads as 0.
double Read(DialogTypes::DialogRecord& dialog, int32_t item) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item);
  return it != nullptr && it->value != nullptr ? DialogTypes::ValueAsReal(*it) : 0.0;
}

constexpr double kMinWindow = 0.02;

}  // namespace

void CheckInput(ProtBase::SqrVoltammParams& sq) {
  StandinCalls::Record("SqVoltammetry::CheckInput");
  sq.SqCreateIdiff = true;
  sq.SqCreateEmean = true;
  sq.SqSampleLeft = std::clamp(sq.SqSampleLeft, 0.0, 1.0 - kMinWindow);
  sq.SqSampleRight = std::clamp(sq.SqSampleRight, kMinWindow, 1.0);
  // Left is at most 0.98 by now, so the pushed right bound cannot pass 1. For example, left 0.5
  // and right 0.4 give right 0.52.
  if (sq.SqSampleRight < sq.SqSampleLeft + kMinWindow) sq.SqSampleRight = sq.SqSampleLeft + kMinWindow;
}

void CheckWaveFrequence(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& sq) {
  StandinCalls::Record("SqVoltammetry::CheckWaveFrequence");
  const double frequency = Read(dialog, 350);
  // 25 in the item gives a SqTau of 0.04. Zero or a negative frequency keeps the old SqTau and
  // avoids a division by zero.
  if (frequency > 0) sq.SqTau = 1.0 / frequency;
  CheckInput(sq);
}

void UpdateWaveFrequence(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& sq) {
  Show(dialog, 350, sq.SqTau > 0 ? 1.0 / sq.SqTau : 0.0);
}

void CheckPotIncrement(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& sq) {
  StandinCalls::Record("SqVoltammetry::CheckPotIncrement");
  // An increment of 0.004 at a scan rate of 0.1 gives 0.04; with a scan rate of 0 SqTau stays as
  // it is.
  if (sq.SqScanRate != 0) sq.SqTau = Read(dialog, 351) / sq.SqScanRate;
  CheckInput(sq);
}

void UpdatePotIncrement(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& sq) {
  Show(dialog, 351, sq.SqScanRate * sq.SqTau);
}

void CheckSampleLeft(ProtBase::SqrVoltammParams& sq) {
  StandinCalls::Record("SqVoltammetry::CheckSampleLeft");
  if (sq.SqSampleRight < sq.SqSampleLeft + kMinWindow) sq.SqSampleRight = sq.SqSampleLeft + kMinWindow;
  CheckInput(sq);
}

void CheckSampleRight(ProtBase::SqrVoltammParams& sq) {
  StandinCalls::Record("SqVoltammetry::CheckSampleRight");
  // Moving left first keeps the right bound just entered: right 0.3 with left 0.29 gives left
  // 0.28. CheckInput alone would push right instead.
  if (sq.SqSampleLeft >= sq.SqSampleRight - kMinWindow) sq.SqSampleLeft = sq.SqSampleRight - kMinWindow;
  CheckInput(sq);
}

void SetCycles(ProtBase::SqrVoltammParams& /*sq*/) { StandinCalls::Record("SqVoltammetry::SetCycles"); }

void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& sq) {
  // From 0.2 to -0.3 at rate 0.1 the span is 5, whatever the sign of the rate; 2 cycles show 10.
  const double span = sq.SqScanRate != 0 ? std::fabs((sq.SqStartPot - sq.SqEndPot) / sq.SqScanRate) : 0.0;
  Show(dialog, 365, sq.SqCycles * span);
}

void CheckCursorLeft(ProtBase::SqrVoltammParams& /*sq*/) { StandinCalls::Record("SqVoltammetry::CheckCursorLeft"); }
void CheckCursorRight(ProtBase::SqrVoltammParams& /*sq*/) { StandinCalls::Record("SqVoltammetry::CheckCursorRight"); }

void ModuleInit() {}

}  // namespace SqVoltammetry
