// A model-9/10 unit of several boards, each behind a probe selector, for the
// probe selector's tests: the amplifier facade without an interface, the
// dialog framework on the headless toolkit. The boards' outputs are those
// the core assigns to a multi-board unit (Stim, Imon and Vmon give them).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "lab/probes/ProbeSelector.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace probetest {

// A boards with S selector positions in the model-9/10 core, board 0 the
// active one at position 1; board b holds -10 mV x (b + 1). Its outputs are
// given back per board.
inline void BuildUnit(int32_t boards, int32_t positions, int16_t* stim, int16_t* imon, int16_t* vmon) {
  Setup::Settings.AmplBoards = static_cast<int16_t>(boards);
  Setup::Settings.Probes = static_cast<int16_t>(positions);
  Q9Base::Q9Boards = boards;
  Q9Base::IsQor9N = true;
  Q9Base::MaxSelectors = positions > 1 ? positions : 0;
  StimBase::State.MultiAmplifier = boards > 1;
  for (int32_t b = boards - 1; b >= 0; --b) {
    Q9Select::ActivateBoard(b, nullptr);
    Q9Types::Q9StateRecord& s = Q9Types::State;
    // Position 1 starts from the settings every further position starts from.
    Q9Panel::InitializeState(s, static_cast<uint8_t>(b), s.EEPROMKind, positions > 1 ? 1 : 0, s.VrefX2, s.CFastHigh,
                             s.RefGainTrimOn);
    s.Board = static_cast<uint8_t>(b);
    std::memcpy(s.StateId, "QOR_v9", 6);
    s.BoardVersion = 'E';
    Q9Panel::FillAdcAndDac(s);
    s.Mode = Q9Types::kVoltageClamp;
    s.VHold = -0.01 * (b + 1);
    s.Selector = positions > 1 ? 1 : 0;
    stim[b] = s.StimDac;
    imon[b] = s.ImonAdc;
    vmon[b] = s.VmonAdc;
  }
}

class ProbeRig : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    screen.Up();
    Configure(3);
    ProbeSelector::ModuleInit();
    ProbeSelector::InitModule();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    Q9Select::Shutdown();
    Q9Base::InitModule();
    screen.Down();
    AmplControlFixture::TearDown();
  }

  // A boards with S selector positions; the window made (every board at
  // position 1, board 0 the active one).
  void Unit(int32_t boards, int32_t positions, bool window = true) {
    BuildUnit(boards, positions, stim, imon, vmon);
    if (window) {
      ASSERT_TRUE(ProbeSelector::Initialize());
    }
  }

  // The outputs of board b (0-based).
  int16_t Stim(int b) const { return stim[b]; }
  int16_t Imon(int b) const { return imon[b]; }
  int16_t Vmon(int b) const { return vmon[b]; }

  // (board 1-based, position) of the working state.
  static std::pair<int, int> At() { return {Q9Types::State.Board + 1, Q9Types::State.Selector}; }

  static DialogTypes::DialogItem* Item(int32_t item) { return DialogTypes::ItemOf(ProbeSelector::Dialog, item); }
  static bool Defined(int32_t item) {
    const DialogTypes::DialogItem* it = Item(item);
    return it != nullptr && it->kind != DialogTypes::KindNotKnown;
  }
  // Clicks an item of the window and runs the event loop until it is idle.
  static void Click(int32_t item) {
    DialogTypes::DialogRecord& d = ProbeSelector::Dialog;
    ModDialog::Show(d);
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *Item(item)), 0);
    frametest::HeldFramework::Drain();
  }
  // Plays an entered value back as the user's entry (a macro step).
  static void Enter(int32_t item, int32_t value) {
    DialogTypes::DialogRecord& d = ProbeSelector::Dialog;
    DialogTypes::MacroItem step{};
    DialogTypes::ClearMacroItem(step);
    Strings::Assign(step.name, "ProbeSelector");
    step.item = static_cast<int16_t>(item);
    step.value.int32 = value;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    ModDialog::PlaybackItem(d, step, true);
  }
  static std::vector<std::string> AlertLines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) out.push_back(l.text);
    return out;
  }

  frametest::HeldFramework screen;
  int16_t stim[8] = {}, imon[8] = {}, vmon[8] = {};
};

}  // namespace probetest
