// AmplEvents: see AmplEvents.h.
#include "amplifier/control/AmplEvents.h"

#include "hooks/SweepCalls.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/control/Q9Window.h"
#include "records/StimBase.h"
#include "hooks/RunControl.h"
#include "display/oscilloscope/OsciDialog.h"
#include "amplifier/control/ShowAmplifierCalls.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Mouse.h"

namespace AmplEvents {

namespace {

// The window's check boxes of the background compensations.
constexpr int32_t kCapTrack = 176, kTrackGLeak = 129, kSearchMode = 165;

// An item the dialog does not have counts as switched off.
bool SwitchOn(int32_t item) {
  const DialogTypes::DialogItem* d = DialogTypes::ItemOf(Qor9Base::Dialog, item);
  return d != nullptr && DialogTypes::ValueAsReal(*d) != 0;
}

}  // namespace

void Activate() {
  StimBase::StateRecord& s = StimBase::State;
  if (s.AnalysisEdition || SweepCalls::IsAcquiring()) return;
  OsciDialog::SetTitle(nullptr, true);
  CopyToClipboard::SetCopyPasteProcs(true, &ShowAmplifierCalls::ToClipboard, false, &ModDialogUt::NoProc);
  OsciDialog::Unfreeze(false);
  // Title, clipboard and display have followed the window by now, even during a run; only the
  // resets below, which would disturb the run, are held back.
  if (s.ProtocolRunning || s.Acquiring) return;
  SweepCalls::Reset();
  StimSeal::SetTestFilter();
  RunControl::SetStatus(0);
}

void Deactivate() {
  StimBase::StateRecord& s = StimBase::State;
  if (s.AnalysisEdition || s.TestDovurState == 0) return;
  if (!RunControl::AllowHardwareAccess()) {
    Amplifier::StopTestDovur();
    // Clearing the state makes the next Deactivate return at its first test, so the stop is not
    // repeated.
    s.TestDovurState = 0;
  }
  // Reached whether the test dovur was stopped or goes on.
  RunControl::UpdateStatus();
}

void BeforeEvent(uint8_t&, uint8_t&, uint8_t&) {
  // Qor9Enabled is tested first, so without it no dialog item is looked up. One switched-on box is
  // enough for the watch.
  if (Q9Window::Qor9Enabled && (SwitchOn(kCapTrack) || SwitchOn(kTrackGLeak) || SwitchOn(kSearchMode))) {
    Mouse::SetWatchCursor();
  } else if (Mouse::GetCursorShape() != Mouse::kArrow) {
    // Set only when another shape is showing, so events that find the arrow already there change
    // nothing.
    Mouse::SetArrowCursor();
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Amplifier::ModuleInit();
  StimSeal::ModuleInit();
  StimBase::ModuleInit();
  Qor9Base::ModuleInit();
  Mouse::ModuleInit();
}

}  // namespace AmplEvents
