// The configuration the simulated start's Amplifier window runs on in the
// simulated-rig tests: one model 10 board whose channels are the board
// state's own, the window shown with every item, whole cell; and the window
// opened on it.
#pragma once

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "protocols/ProtRun.h"
#include "records/StimBase.h"
#include "shell/ControlDialog.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/RigMachinery.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace simwin {

inline void ConfigureAmplifierWindow(bool capTrack = false) {
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  amplwin::ConfigureOneBoardWindow(q.ImonAdc, q.VmonAdc, q.StimDac, capTrack);
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
}

// The Amplifier window as the program's start-up makes it, with every
// item's procedure, on that configuration with the holding output and the
// interface on (with `capTrack`, the capacitance-tracking items shown);
// FALSE when the window could not be made.
inline bool OpenAmplifierWindow(bool capTrack = false) {
  Amplifier::ModuleInit();
  AmplSettings::SetDefaults();
  ConfigureAmplifierWindow(capTrack);
  Amplifier::HoldingOutput = true;
  Amplifier::SetEnableVrl(true);
  return AmplInit::InitializeDialog();
}

// The Control window made (once) and brought to the front, the button of
// its sequence row `button` (0 the first) clicked (click: a click through
// the main loop), and the series run to its end on the rig's clock, at most
// 30 s; FALSE when the window could not be made.
inline bool RecordSequenceFromTheControlWindow(void (*click)(DialogTypes::DialogRecord&, int32_t), int32_t button) {
  DialogTypes::DialogRecord& c = ControlDialog::Dialog;
  if (!c.open) {
    ControlDialog::InitModule();
    if (!ControlDialog::Initialize()) return false;
  }
  EXPECT_TRUE(ModDialog::BringToFront(c));
  ModDialog::DialogPtr = &c;
  click(c, ControlDialog::kPgFirst + 2 * button);
  const double end = rigtest::RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && rigtest::RigClock() < end) {
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  return true;
}
inline bool RecordTheFirstSequenceFromTheControlWindow(void (*click)(DialogTypes::DialogRecord&, int32_t)) {
  return RecordSequenceFromTheControlWindow(click, 0);
}

// Chooses an entry (0-based) of a list item of the Amplifier window with
// the mouse: pressed on the list, whose pop-up opens with the present entry
// under the mouse, moved down or up onto the entry and released there.
inline void ChooseWithTheMouse(int item, int entry) {
  using namespace amplwin;
  ModDialogLoop::ActiveDialogPtr = &Window();
  ModDialogLoop::ActiveTerminal = Window().terminal;
  ToolkitEvents::AdvanceTicks(60);
  const ToolkitTypes::Point at = Screen::Middle(Window(), Item(item));
  const int present = static_cast<int>(Shown(item));
  const ToolkitTypes::Point onto{static_cast<int16_t>(at.v + (entry - present) * ToolkitMenus::MenuItemHeight()), at.h};
  ToolkitEvents::PostMouseDown(at);
  ToolkitEvents::PostMouseMove(onto);
  ToolkitEvents::PostMouseUp(onto);
  Screen::Drain();
}

}  // namespace simwin
