// The Amplifier window on the headless toolkit, for fixtures that put a
// simulated model-9/10 board and model cell behind the interface: the
// screen and dialog framework, the configuration the window reads, and
// its items played back as macro steps or clicked.
#pragma once

#include <gtest/gtest.h>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/SivrAlert.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace amplwin {

// The framework fixture's screen and dialog set-up, used by a fixture that
// has its own base.
using Screen = frametest::HeldFramework;

inline DialogTypes::DialogRecord& Window() { return Qor9Base::Dialog; }
inline DialogTypes::DialogItem& Item(int item) { return *DialogTypes::ItemOf(Window(), item); }
inline double Shown(int item) { return DialogTypes::ValueAsReal(Item(item)); }

// The window's configuration for one model-9/10 board whose current
// monitor is `currentIn`, voltage monitor `voltageIn` and stimulus DA
// `stimDac`: the window shown with every item (the capacitance-tracking
// items with `capTrack`), the interface free to use.
inline void ConfigureOneBoardWindow(int16_t currentIn, int16_t voltageIn, int16_t stimDac, bool capTrack) {
  Setup::SettingsRecord& c = Setup::Settings;
  c.AmplBoards = 1;
  c.CurrentIn = currentIn;
  c.VoltageIn = voltageIn;
  c.HoldOut = stimDac;
  c.AmplShow = true;
  c.AmplLeft = 20;
  c.AmplTop = 60;
  c.AmplWindMode = 2;
  c.DialogFontSize = 12;
  c.ShowCSlow2 = c.HideCompItems = false;
  c.ShowCapTrack = capTrack;
  c.Probes = 0;
  for (bool& v : c.Ampl_Visible) v = true;
  StimBase::State.AmplifierKind = Amplifier::kQor9;
  StimBase::State.MultiBoard = false;
  StimBase::State.NoBoard = false;
  StimBase::State.HardwareAccess = true;  // nothing holds the interface closed
  StimBase::State.HardwareBlocked = false;
}

// The configuration of a model 10 Plus with one board whose current monitor
// is `currentIn` and whose stimulus DA is `stimDac`.
inline void ConfigureModel10(int16_t currentIn, int16_t voltageIn, int16_t stimDac) {
  Setup::SettingsRecord& c = Setup::Settings;
  c.ActiveAmpl = c.OldAmpl = 2;
  ConfigureOneBoardWindow(currentIn, voltageIn, stimDac, true);
  StimBase::State.GlpMode = false;
  Q9Base::Q9Boards = 1;
  Q9Base::IsQor9N = false;
  Qor9Base::GentleCCSwitch = false;
  KdrlBoards::SetWaitHandler([](double) {});
}

// Clicks an item of the window and runs the event loop until it is idle.
inline void Click(int item) {
  ModDialogLoop::ActiveDialogPtr = &Window();
  ModDialogLoop::ActiveTerminal = Window().terminal;
  ToolkitEvents::PostClick(Screen::Middle(Window(), Item(item)), 0);
  Screen::Drain();
}

inline void CloseWindow() {
  SivrAlert::Shutdown();  // the two-electrode clamp's alert goes with the window
  if (Window().open) ModDialog::Shutdown(Window());
  BravikQor9::WindowExists = false;
  BravikQor9::WindowInFront = false;
  KdrlBoards::SetWaitHandler(nullptr);
}

// Plays an item's new value back as the user's action, as a macro step
// does: the value before it is kept for the item's procedure to put back.
template <typename SetValue>
void Play(int item, SetValue set) {
  DialogTypes::MacroItem step{};
  DialogTypes::ClearMacroItem(step);
  Strings::Assign(step.name, "Amplifier");
  step.item = static_cast<int16_t>(item);
  set(step.value);
  ModDialog::StoreItemValue(Window(), item, Window().lastValue, false);
  ModDialog::PlaybackItem(Window(), step, true);
}
// Lists (the entry, 0-based) and 16-bit fields.
inline void PlayEntry(int item, int entry) {
  Play(item, [&](DialogTypes::MacroValue& v) { v.pair.word = static_cast<int16_t>(entry); });
}
inline void PlayReal(int item, double value) {
  Play(item, [&](DialogTypes::MacroValue& v) { v.real = value; });
}
inline void PlayBool(int item, bool on) {
  Play(item, [&](DialogTypes::MacroValue& v) { v.boolean = on; });
}

// The window opened on the protocol rig (tests/protocols/ProtRunRigFixture.h)
// and brought to the front, its gain list at "50" mV/pA: the board's high
// range the rig is cabled for, now the program's gain too.
inline bool OpenOnTheRig() {
  if (!AmplInit::InitializeDialog()) return false;
  EXPECT_TRUE(ModDialog::BringToFront(Window()));
  PlayEntry(138, 14);
  return true;
}

inline bool HasAlertLine(const std::string& text) {
  for (const auto& l : NotebookCapture::Lines())
    if (l.alert && l.text == text) return true;
  return false;
}

}  // namespace amplwin
