// A value dragged in the Amplifier window of the program started on the
// simulated rig with two amplifier boards, while a partner program on the
// remote link selects the other board. The window's drag items stand for
// the active board's values; once the partner has made the other board the
// active one, the drag must not go on writing: its later steps would set a
// value the user never chose on the other board's cell. What each board
// holds is read from the simulated boards themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "acquisition/interface/VrlBase.h"
#include "config/Setup.h"
#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "shell/MainMenus.h"
#include "amplifier/q9core/Q9Select.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/shell/ConfiguredStartSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialogTools.h"

namespace startedamplifierdrag {

using namespace startedprogram;
namespace TE = ToolkitEvents;

// The two boards behind probe selectors ("Probes" 4, "AmplBoards" 2), with
// the remote link on in the folder "link" (a partner that answers).
class StartedAmplifierDrag : public StartedProgram {};

constexpr int32_t kAmpl1 = 5;  // the board buttons "Ampl1", "Ampl2"

// One drag item: the value typed on each board before the drag (in the
// item's unit), the value the drag reaches on the first board with the
// steps taken before the partner's command (the drag rule's arithmetic: a
// step is |value x 0.1|, at least the increment, for a relative item; the
// increment for the holding), and what the simulated board holds of it.
struct Row {
  const char* name;
  int32_t item;
  const char* typed[2];  // boards 1 and 2
  int32_t before;         // steps before the partner's command
  double reached;         // the first board's value then (SI units)
  double tolerance;       // the board's own precision in setting it
  double (*held)(int32_t board);
};
const Row kRows[] = {
    // "VHold" is bound to the program's holding of the active board: 20 mV,
    // + 1 mV a step
    // The board takes its command as a tenth of its stimulus output's volts
    // (16-bit converter of 10.24 V: 3200 codes a volt): the holding is read
    // as the output's word / 32000.
    {"VHold", 142, {"20", "-30"}, 3, 0.023, 0.0002, [](int32_t board) {
       static const auto output = startedrecording::BoardControl<VrlSim_Output_t>("VrlSim_Output");
       const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
       return output != nullptr && s != nullptr ? output(VrlBase::kVrl18, s->StimDac) / 32000.0 : std::nan("");
     }},
};

// The drag in stages: pressed on the item and moved up by `before` steps;
// once those are read, the partner's block that selects the second board;
// once the second board is active (or after a minute), three more steps up
// and the release.
struct Stage {
  const Row* row = nullptr;
  std::string in;  // the partner's side of the link
  ToolkitTypes::Point press{};
  int16_t pixels = 0;  // per step
  double start = 0;
  bool pressed = false, stepping = false, sent = false, released = false, switched = false;
  std::chrono::steady_clock::time_point since;
};
Stage gStage;

// While the user holds the button the clock is the display's, real: an
// empty input queue is a user who holds still, not one who let go (the
// headless clock's reading). It goes on from the tick the headless clock
// had reached.
uint32_t gHeldFrom = 0;
std::chrono::steady_clock::time_point gHeldSince;
uint32_t HeldTicks() {
  const auto held = std::chrono::duration<double>(std::chrono::steady_clock::now() - gHeldSince).count();
  return gHeldFrom + static_cast<uint32_t>(held * 60.0);
}
void HoldTheButton() {
  gHeldFrom = TE::TickCount();
  gHeldSince = std::chrono::steady_clock::now();
  ToolkitBackend::Ops ops = ToolkitBackend::Headless();
  ops.name = "held button";
  ops.virtualClock = false;
  ops.ticks = &HeldTicks;
  ops.pump = [](uint32_t) {};
  ToolkitBackend::SetActive(ops);
}

ToolkitTypes::Point Above(int16_t pixels) {
  return ToolkitTypes::Point{static_cast<int16_t>(gStage.press.v - pixels), gStage.press.h};
}

double Shown(int32_t item) {
  const DialogTypes::DialogItem* it =
      Amplifier::DialogPtr != nullptr ? DialogTypes::ItemOf(*Amplifier::DialogPtr, item) : nullptr;
  return it != nullptr ? DialogTypes::ValueAsReal(*it) : std::nan("");
}

void DragFilter(ANSITerm::Terminal* terminal, DialogTypes::DialogRecord* dialog, uint8_t& code, uint8_t& character,
                uint8_t& modifiers, bool loopPass) {
  startedprogram::Filter(terminal, dialog, code, character, modifiers, loopPass);
  Stage& s = gStage;
  if (!s.pressed || s.released || TE::QueuedInputs() > 0) return;
  if (!s.stepping) {
    // The drag loop runs (a poll of it): the first steps.
    if (loopPass) return;
    s.stepping = true;
    for (int16_t k = 1; k <= s.row->before; ++k) TE::PostMouseMove(Above(static_cast<int16_t>(k * s.pixels)));
    return;
  }
  if (!s.sent) {
    // Inside the drag (a poll between its steps), the first steps taken.
    if (loopPass || Shown(s.row->item) == s.start) return;
    s.sent = true;
    s.since = std::chrono::steady_clock::now();
    RemoteTest::WriteBytes(s.in, RemoteTest::Block('+', 14, {"Set E Ampl2"}, false));
    return;
  }
  s.switched = Q9Types::State.Board == 1;
  if (!s.switched && std::chrono::steady_clock::now() - s.since < std::chrono::seconds(60)) return;
  s.released = true;
  const int16_t before = static_cast<int16_t>(s.row->before * s.pixels);
  for (int16_t k = 1; k <= 3; ++k) TE::PostMouseMove(Above(static_cast<int16_t>(before + k * s.pixels)));
  TE::PostMouseUp(Above(static_cast<int16_t>(before + 3 * s.pixels)));
}

void PostDrag() {
  Stage& s = gStage;
  DialogTypes::DialogRecord& d = *Amplifier::DialogPtr;
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, s.row->item);
  if (it == nullptr || d.macWindow == nullptr) {
    ADD_FAILURE() << "no item " << s.row->item;
    s.released = true;
    return;
  }
  s.pixels = it->part.drag.pixelsPerStep >= 1 ? it->part.drag.pixelsPerStep : 1;
  s.start = DialogTypes::ValueAsReal(*it);
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  s.press = ToolkitTypes::Point{static_cast<int16_t>(c.top + (it->rect.top + it->rect.bottom) / 2),
                                static_cast<int16_t>(c.left + (it->rect.left + it->rect.right) / 2)};
  ModDialogTools::UserEventFilter = &DragFilter;
  s.pressed = true;
  s.since = std::chrono::steady_clock::now();
  // Pressed and held, well after the last click into the field (a drag,
  // not a double click that opens the field for typing); the moves come
  // once the drag runs.
  TE::AdvanceTicks(TE::GetDblTime() + 60);
  HoldTheButton();
  TE::PostMouseDown(s.press);
}

// Not run yet: its reading of the boards' stimulus outputs has not been
// seen through to the end on the rig.
TEST_F(StartedAmplifierDrag, DISABLED_APartnerSelectingTheOtherBoardEndsTheDragWithoutWritingToIt) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    configuredstart::InAProcessOfItsOwn([&] {
      const std::string link = dir_ + "/link";
      std::filesystem::remove_all(link);
      std::filesystem::create_directories(link);
      RemoteTest::WriteBytes(link + "/Q9Batch.In", "");
      ASSERT_NO_FATAL_FAILURE(
          startedrecording::StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, [&](Setup::SettingsRecord& c) {
            c.Probes = 4;
            c.AmplBoards = 2;
            c.BatchCommKind = 1;
            c.BatchCommPolling = false;
            c.BatchCommAddresses = 0;
            Strings::AssignStd(c.BatchCommPath, link + "/");
          }));
      Setup::Settings = Setup::SettingsRecord{};
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::string said;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        if (const int16_t exit = ItemWithText(d, "Exit")) return dialogtest::Click(exit);
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      gStage = Stage{};
      gStage.row = &row;
      gStage.in = link + "/Q9Batch.In";
      double typed[2] = {0, 0}, dragged[2] = {0, 0};
      int32_t boardAfter = -1;
      run.actions.push_back(
          {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, nullptr});
      // Board 2 first, then board 1, each given its value by typing.
      for (int32_t board : {1, 0}) {
        run.actions.push_back({[board] { PostItemClick(*Amplifier::DialogPtr, kAmpl1 + board); }, nullptr});
        run.actions.push_back({[&row, board] { PostTypingOver(*Amplifier::DialogPtr, row.item, row.typed[board]); },
                               nullptr});
      }
      run.actions.push_back({[] {}, [&] {
                               for (int32_t b = 0; b < 2; ++b) typed[b] = row.held(b);
                             }});
      run.actions.push_back({&PostDrag, [&] {
                               ModDialogTools::UserEventFilter = &startedprogram::Filter;
                               ToolkitBackend::SetActive(ToolkitBackend::Headless());
                               for (int32_t b = 0; b < 2; ++b) dragged[b] = row.held(b);
                               boardAfter = Q9Types::State.Board;
                             }});
      run.busy = [] {
        return gStage.pressed && !gStage.released && std::chrono::steady_clock::now() - gStage.since < std::chrono::seconds(90);
      };
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
      ASSERT_TRUE(run.loopReached) << said;
      ASSERT_TRUE(gStage.sent) << "the drag took its first steps";
      ASSERT_TRUE(gStage.switched) << "the partner's command selected the second board: "
                                   << RemoteTest::ReadBytes(link + "/Q9Batch.Out");
      EXPECT_EQ(boardAfter, 1);
      // The typed values, as the boards hold them (the board's own
      // precision).
      const double typedValue[2] = {std::stod(row.typed[0]), std::stod(row.typed[1])};
      const double unit = row.item == 142 ? 1e-3 : 1e-12;
      for (int32_t b = 0; b < 2; ++b)
        EXPECT_NEAR(typed[b], typedValue[b] * unit, row.tolerance) << "board " << b + 1 << " as typed";
      EXPECT_NEAR(dragged[0], row.reached, row.tolerance) << "board 1: the steps before the partner's command";
      EXPECT_DOUBLE_EQ(dragged[1], typed[1]) << "board 2 was never dragged";
    });
  }
}

}  // namespace startedamplifierdrag
