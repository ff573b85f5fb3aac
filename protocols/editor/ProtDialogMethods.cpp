// ProtDialog: the item procedures of the electrochemistry method panes (see
// ProtDialog.h). The method modules check and convert the current event's
// parameters; the window is refreshed here.
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtDialog.h"
#include "hooks/MethodCalls.h"
#include "ui/dialogs/ModDialog.h"

namespace ProtDialog {

namespace {

using namespace ProtBase;

// The current event when it is of this kind and no list entry is still
// being chosen.
EventRecord* Current(uint8_t kind, bool evenWhileChoosing = false) {
  if (!evenWhileChoosing && ModDialog::GetSelectionMode() == 1) return nullptr;
  EventRecord* e = ProtBase::Event;
  return e != nullptr && e->Kind == kind ? e : nullptr;
}

// The square-wave checks run while a list entry is still being chosen too
// (the cursor checks themselves ignore that state).
template <typename Check>
void SquareWave(Check check) {
  if (EventRecord* e = Current(SqrVoltamm, true)) {
    check(e->Params.Sqr);
    UpdateEvents(true);
  }
}

}  // namespace

void SqCheckInput() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckInput(sq); });
}
void SqCheckWaveFrequence() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckWaveFrequence(Dialog, sq); });
}
void SqCheckPotIncrement() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckPotIncrement(Dialog, sq); });
}
void SqCheckSampleLeft() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckSampleLeft(sq); });
}
void SqCheckSampleRight() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckSampleRight(sq); });
}
void SqSetCycles() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::SetCycles(sq); });
}
void SqCheckCursorLeft() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckCursorLeft(sq); });
}
void SqCheckCursorRight() {
  SquareWave([](SqrVoltammParams& sq) { MethodCalls::SqVoltammetry::CheckCursorRight(sq); });
}
void SqUpdateWaveFrequence() {
  if (EventRecord* e = Current(SqrVoltamm, true)) MethodCalls::SqVoltammetry::UpdateWaveFrequence(Dialog, e->Params.Sqr);
}
void SqUpdatePotIncrement() {
  if (EventRecord* e = Current(SqrVoltamm, true)) MethodCalls::SqVoltammetry::UpdatePotIncrement(Dialog, e->Params.Sqr);
}
void SqUpdateTotLength() {
  if (EventRecord* e = Current(SqrVoltamm, true)) MethodCalls::SqVoltammetry::UpdateTotLength(Dialog, e->Params.Sqr);
}

void OcpCheckInput() {
  if (EventRecord* e = Current(OCP)) {
    MethodCalls::OCP_Method::CheckInput(e->Params.Ocp);
    UpdateEvents(true);
  }
}

void CvCheckInput() {
  if (EventRecord* e = Current(CV)) {
    MethodCalls::CV_Method::CheckInput(Dialog, e->Params.Cv);
    UpdateEvents(true);
  }
}
void CvEnableItems() {
  if (EventRecord* e = Current(CV, true)) MethodCalls::CV_Method::EnableItems(Dialog, e->Params.Cv);
}
void CvUpdateTotLength() {
  if (EventRecord* e = Current(CV, true)) MethodCalls::CV_Method::UpdateTotLength(Dialog, e->Params.Cv);
}

void EisCheckInput() {
  if (EventRecord* e = Current(EIS)) {
    MethodCalls::EIS_Method::CheckInput(e->Params.Eis);
    UpdateEvents(true);
  }
}
void EisSetFreqPerDecade() {
  if (EventRecord* e = Current(EIS)) {
    MethodCalls::EIS_Method::SetFreqPerDecade(Dialog, e->Params.Eis);
    UpdateEvents(true);
  }
}
void EisUpdateFreqPerDecade() {
  if (EventRecord* e = Current(EIS, true)) MethodCalls::EIS_Method::UpdateFreqPerDecade(Dialog, e->Params.Eis);
}
void EisUpdateTotLength() {
  if (EventRecord* e = Current(EIS, true)) MethodCalls::EIS_Method::UpdateTotLength(Dialog, e->Params.Eis);
}

}  // namespace ProtDialog
