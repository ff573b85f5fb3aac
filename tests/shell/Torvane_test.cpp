// The main event filter: the order of its calls on every pass, the event
// handling (swallowed user actions, Escape, function keys, window and menu
// events), the pause of the tasks under macro playback, and the per-task
// guard against re-entry from a task's own time slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "shell/Torvane.h"
#include "shell/ControlDialog.h"
#include "display/oscilloscope/OsciDialog.h"
#include "shell/WindowSwitch.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"

namespace {

using Torvane::Task;

std::vector<std::string> calls;

// Window-switch targets that record their switch in `calls`.
void SwitchA() { calls.push_back("switch A"); }
void SwitchB() { calls.push_back("switch B"); }

template <int N>
void Record() {
  static const char* const names[Torvane::TaskCount] = {"tick",   "remote",  "protocol", "amplifier",
                                                        "secm",   "thales",  "serial",   "photometry",
                                                        "addon",  "sound",   "gapfree"};
  calls.push_back(names[N]);
}

template <int... N>
void InstallRecorders(std::integer_sequence<int, N...>) {
  ((Torvane::Tasks[N].proc = &Record<N>), ...);
}

struct Event {
  uint8_t code = 0, character = 0, modifiers = 0;
};

void Filter(Event& event, bool loopPass = true, DialogTypes::DialogRecord* dialog = nullptr) {
  Torvane::MainEventFilter(nullptr, dialog, event.code, event.character, event.modifiers, loopPass);
}

class MainEventFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    Torvane::ModuleInit();
    Torvane::ResetTasks();
    InstallRecorders(std::make_integer_sequence<int, Torvane::TaskCount>());
    calls.clear();
    StimBase::State.UserActionsDisabled = false;
    StimBase::State.GlpMode = false;
    StimBase::State.MacroRunning = false;
    StimBase::State.RemoteActive = false;
    Setup::Settings.BatchCommKind = 0;
    MacrosTools::PlaybackActive = false;
    MacrosTools::ExecuteWhileRecord = false;
    ModDialog::RecordingActive = false;
    // An unattended quit of an earlier test leaves the program quitting.
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.StopLoop = false;
    MacEnv::Terminated = false;
    WindowSwitch::InitModule();
    WindowSwitch::SetSwitchProc(0, "A", nullptr, &SwitchA);
    WindowSwitch::SetSwitchProc(1, "B", nullptr, &SwitchB);
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
  }
  void TearDown() override {
    Torvane::ResetTasks();
    StimBase::State.MacroRunning = false;
    StimBase::State.UserActionsDisabled = false;
    MacrosTools::PlaybackActive = false;
    ModDialog::RecordingActive = false;
    Setup::Settings.BatchCommKind = 0;
    StimBase::State.RemoteActive = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.StopLoop = false;
    MacEnv::Terminated = false;
    WindowSwitch::InitModule();
    for (int32_t& key : StimBase::State.FunctionKeys) key = 0;
  }
};

const std::vector<std::string> kRegularPass = {"tick",   "protocol", "amplifier", "secm",  "thales",
                                               "serial", "photometry", "addon",   "sound", "gapfree"};

TEST_F(MainEventFilterTest, CallsEveryTaskInOrderOnEachPass) {
  for (bool loopPass : {true, false}) {
    calls.clear();
    Event idle;
    Filter(idle, loopPass);
    EXPECT_EQ(calls, kRegularPass) << "loop pass " << loopPass;
  }
}

TEST_F(MainEventFilterTest, RemoteControlIsServedBeforeTheTasksOnlyWhenLinked) {
  struct Case {
    int8_t kind;
    bool active;
    bool served;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{1, true, true}}) {
    calls.clear();
    Setup::Settings.BatchCommKind = c.kind;
    StimBase::State.RemoteActive = c.active;
    Event idle;
    Filter(idle);
    std::vector<std::string> expected = kRegularPass;
    if (c.served) expected.insert(expected.begin() + 1, "remote");
    EXPECT_EQ(calls, expected) << int(c.kind) << " " << c.active;
  }
}

TEST_F(MainEventFilterTest, RecordingWithExecutionRunsAmplifierAndScanningTwiceOnLoopPasses) {
  ModDialog::RecordingActive = true;
  MacrosTools::ExecuteWhileRecord = true;
  Event idle;
  Filter(idle, true);
  std::vector<std::string> expected = kRegularPass;
  expected.insert(expected.begin() + 1, {"amplifier", "secm"});
  EXPECT_EQ(calls, expected);
  calls.clear();
  Filter(idle, false);  // a time slice: no macro hooks
  EXPECT_EQ(calls, kRegularPass);
  calls.clear();
  MacrosTools::PlaybackActive = true;  // playback: no extra calls
  Filter(idle, true);
  EXPECT_EQ(calls, kRegularPass);
}

TEST_F(MainEventFilterTest, MacroTextUnderPlaybackPausesTheTasksUntilPlaybackEnds) {
  const std::vector<std::string> paused = {"tick", "sound", "gapfree"};
  StimBase::State.MacroRunning = true;
  MacrosTools::PlaybackActive = true;
  Event idle;
  Filter(idle);
  EXPECT_EQ(calls, paused);
  EXPECT_TRUE(StimBase::State.MacroRunning);
  // The first call after the playback clears the flag and resumes at once.
  calls.clear();
  MacrosTools::PlaybackActive = false;
  Filter(idle);
  EXPECT_FALSE(StimBase::State.MacroRunning);
  EXPECT_EQ(calls, kRegularPass);
}

TEST_F(MainEventFilterTest, DisabledUserActionsSwallowUserEventsButNotWindowEvents) {
  StimBase::State.UserActionsDisabled = true;
  struct Case {
    uint8_t code;
    uint8_t after;
  };
  // A character, F5, a mouse click, the menu bar; window activation, update.
  for (const Case c : {Case{2, 1}, Case{29, 1}, Case{48, 1}, Case{61, 1}, Case{53, 53}, Case{52, 52}}) {
    calls.clear();
    Event event{c.code, 'a', 0};
    Filter(event);
    EXPECT_EQ(event.code, c.after) << int(c.code);
    EXPECT_EQ(calls, kRegularPass) << int(c.code);
  }
  StimBase::State.FunctionKeys[0] = 5;
  Event f5{29, 0, 0};
  calls.clear();
  Filter(f5);
  EXPECT_EQ(calls, kRegularPass) << "a swallowed key switches nothing";
}

TEST_F(MainEventFilterTest, FunctionKeysFromF5SwitchWindowsAndTheMenuBarSwitchesCursorsOff) {
  StimBase::State.FunctionKeys[1] = 5;
  StimBase::State.FunctionKeys[0] = 4;
  Event f5{29, 0, 0};
  Filter(f5);
  EXPECT_EQ(f5.code, 1);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[1], "switch B") << "the switch comes before the periodic tasks";
  calls.clear();
  Event f4{28, 0, 0};  // F1..F4 pass through to the window, although a target has F4
  Filter(f4);
  EXPECT_EQ(f4.code, 28);
  Event f15{39, 0, 0};  // no target with that key: the event stays
  Filter(f15);
  EXPECT_EQ(f15.code, 39);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "switch A"), 0);
  Event menuBar{61, 0, 0};
  Filter(menuBar);
  EXPECT_EQ(menuBar.code, 61);
  EXPECT_FALSE(OsciDialog::CursorModeOn());
}

TEST_F(MainEventFilterTest, WindowActivationIsLeftToTheWindow) {
  DialogTypes::DialogRecord dialog{};
  for (uint8_t code : {uint8_t{53}, uint8_t{55}}) {
    Event withDialog{code, 0, 0};
    Filter(withDialog, true, &dialog);
    EXPECT_EQ(withDialog.code, code);
    Event notebook{code, 0, 0};
    Filter(notebook, true, nullptr);
    EXPECT_EQ(notebook.code, code);
  }
}

int closeAnswers = 0;
bool closeAnswer = true;
int deactivations = 0;
bool Close(int32_t) {
  ++closeAnswers;
  return closeAnswer;
}
void Deactivate() { ++deactivations; }

TEST_F(MainEventFilterTest, EscapeClosesTheActiveDialogOnlyWhenAllowed) {
  struct Case {
    const char* name;
    bool loopPass;
    bool frontOnly;
    bool agrees;
    bool closed;
  };
  const Case cases[] = {
      {"closes", true, false, true, true},
      {"close procedure refuses", true, false, false, false},
      {"front-only dialog", true, true, true, false},
      {"not from a loop pass", false, false, true, false},
  };
  for (const Case& c : cases) {
    DialogTypes::DialogRecord dialog{};
    dialog.frontOnly = c.frontOnly;
    dialog.inFront = dialog.active = true;
    dialog.closeProc = &Close;
    dialog.deactivateProc = &Deactivate;
    closeAnswer = c.agrees;
    deactivations = 0;
    Event escape{2, 27, 0};
    Filter(escape, c.loopPass, &dialog);
    EXPECT_EQ(escape.code, c.closed ? 1 : 2) << c.name;
    EXPECT_EQ(deactivations, c.closed ? 1 : 0) << c.name;
    EXPECT_EQ(dialog.active, !c.closed) << c.name;
    EXPECT_EQ(dialog.inFront, !c.closed) << c.name;
  }
  Event escapeWithoutDialog{2, 27, 0};
  Filter(escapeWithoutDialog, true, nullptr);
  EXPECT_EQ(escapeWithoutDialog.code, 2);
}

// A task that gives time slices re-enters the filter. Tasks without a guard
// of their own are skipped while they run; protocol execution and gap-free
// recording guard themselves and are re-entered; the order stays.
int depth = 0;
void AmplifierWithTimeSlice() {
  calls.push_back("amplifier");
  if (depth++ == 0) {
    Event idle;
    Filter(idle, false);
  }
  --depth;
}

TEST_F(MainEventFilterTest, ATaskRunningFurtherUpTheStackIsSkippedWhenReEntered) {
  Torvane::Tasks[Torvane::TaskAmplifier].proc = &AmplifierWithTimeSlice;
  Event idle;
  Filter(idle);
  const std::vector<std::string> expected = {
      "tick", "protocol", "amplifier",
      // the nested pass from the amplifier's time slice
      "tick", "protocol", "secm", "thales", "serial", "photometry", "addon", "sound", "gapfree",
      // the outer pass goes on
      "secm", "thales", "serial", "photometry", "addon", "sound", "gapfree"};
  EXPECT_EQ(calls, expected);
  // The guard is released: the next pass calls the amplifier again.
  calls.clear();
  Torvane::Tasks[Torvane::TaskAmplifier].proc = &Record<Torvane::TaskAmplifier>;
  Filter(idle);
  EXPECT_EQ(calls, kRegularPass);
}

int quitRequests = 0;
void CountQuit() { ++quitRequests; }

// An unattended session asks to quit once, when nothing is left to do: no
// protocol, no series, no input waiting; never when it was not armed.
TEST_F(MainEventFilterTest, AnUnattendedSessionQuitsOnceWhenIdle) {
  const MacEnv::Proc savedQuit = MacEnv::QuitProc;
  MacEnv::QuitProc = &CountQuit;
  struct Case {
    const char* what;
    bool armed, protocol, acquiring, input, loopPass;
    int requests;
  };
  for (const Case& c : {Case{"idle", true, false, false, false, true, 1},
                        Case{"not armed", false, false, false, false, true, 0},
                        Case{"protocol executing", true, true, false, false, true, 0},
                        Case{"series acquired", true, false, true, false, true, 0},
                        Case{"input waiting", true, false, false, true, true, 0},
                        Case{"time slice of a long operation", true, false, false, false, false, 0}}) {
    quitRequests = 0;
    Torvane::QuitWhenIdle = c.armed;
    Torvane::QuitRequested = false;
    StimBase::State.ProtocolRunning = c.protocol;
    StimBase::State.Acquiring = c.acquiring;
    ToolkitEvents::ResetInput();
    if (c.input) ToolkitEvents::PostKeyDown('a', 0);
    for (int pass = 0; pass < 3; ++pass) {
      Event idle;
      Filter(idle, c.loopPass);
    }
    EXPECT_EQ(quitRequests, c.requests) << c.what;
  }
  ToolkitEvents::ResetInput();
  StimBase::State.ProtocolRunning = StimBase::State.Acquiring = false;
  Torvane::QuitWhenIdle = Torvane::QuitRequested = false;
  MacEnv::QuitProc = savedQuit;
}

}  // namespace
