// The whole program started in the test's own process, the way its `main`
// starts it: the edition's definition, the command line ("-SIMULATE" puts it
// on the simulated rig), the real first stage, configuration and second
// stage on the headless screen. Only the main loop is the test's: it runs the
// program's own loop and event filter, and between the user's actions (each
// played back as the input a display delivers: mouse down, moves and up on a
// menu item, key presses) it waits until the program has handled all input,
// then lets the test look at the result. When the actions are done the
// program ends as an unattended run does.
//
// The start-up's questions are put to the test's dialog script (real clicks
// on the alert's buttons) instead of taking their unattended answers.
//
// One run per process: every module of the program keeps its state, and its
// end frees the buffer heap its windows, terminals and texts lie in while the
// modules keep their pointers to them. So each test that starts the program
// runs in a process of its own: alone when the test program is run for it,
// else (the whole test program run at once) in a child that runs this test
// program for that test alone, so that the tests after it never run on what
// a finished program left behind.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/IOBytes.h"
#include "base/KdrlTypes.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "shell/ExecTorvane.h"
#include "shell/Torvane.h"
#include "sim/start/SimStart.h"
#include "tests/base/FileTestFolder.h"
#include "tests/replay/ReplayRigSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Program.h"
#include "ui/windows/RunTime.h"

extern char** environ;

namespace startedprogram {

// One user action: `act` posts its input; once the program has handled it
// (no input left, a pass of the main loop without an event), `seen` looks at
// the result.
struct Action {
  std::function<void()> act;
  std::function<void()> seen;
};

struct Script {
  std::vector<Action> actions;
  size_t next = 0;
  bool waiting = false;  // an action's input is being handled
  // The user's answer to a dialog the program shows (clicks, keys, the file
  // chooser's fields); nil or an empty step: the headless modal loop answers
  // as nobody is there.
  std::function<dialogtest::Step(const dialogtest::Snapshot&)> answer;
  std::vector<dialogtest::Snapshot> shown;  // what every dialog showed, in order
  // While it answers TRUE the next action waits and the program's loop goes
  // on with what the last one started (a protocol running); nil: never.
  std::function<bool()> busy;
  bool loopReached = false;
};
inline Script* gRun = nullptr;
inline bool gStarted = false;  // the program ran in this process

inline void DefineTorvane() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'T', 'v', 'n', 'e');
  Strings::Assign(MacEnv::ShortName, "Torvane");
  Strings::Assign(MacEnv::LongName, "Torvane");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartTorvane);
  Program::SetDefaultHeapSizes();
}

// The analysis edition.
inline void DefineUlmaro() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'U', 'l', 'm', 'a');
  Strings::Assign(MacEnv::ShortName, "Ulmaro");
  Strings::Assign(MacEnv::LongName, "Ulmaro");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartUlmaro);
  Program::SetDefaultHeapSizes();
}

// The amplifier-only edition.
inline void DefineAmvero() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'P', 'Q', 'o', 'r');
  Strings::Assign(MacEnv::ShortName, "Amvero");
  Strings::Assign(MacEnv::LongName, "Amvero");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartAmvero);
  Program::SetDefaultHeapSizes();
}

// The potentiostat edition.
inline void DefineGalvi() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'G', 'a', 'l', 'v');
  Strings::Assign(MacEnv::ShortName, "Galvi");
  Strings::Assign(MacEnv::LongName, "Galvi");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartGalvi);
  Program::SetDefaultHeapSizes();
}

// The chart recorder.
inline void DefineScriva() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'S', 'c', 'r', 'v');
  Strings::Assign(MacEnv::ShortName, "Scriva");
  Strings::Assign(MacEnv::LongName, "Scriva");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartScriva);
  Program::SetDefaultHeapSizes();
}

// The potentiostat-only edition.
inline void DefineStimra() {
  KdrlTypes::MakeFourCharCode(MacEnv::Creator, 'S', 't', 'm', 'r');
  Strings::Assign(MacEnv::ShortName, "Stimra");
  Strings::Assign(MacEnv::LongName, "Stimra");
  Torvane::AfterConfiguration = &SimStart::AfterConfiguration;
  MacEnv::StartupProc = SimStart::Wrap(&ExecTorvane::StartStimra);
  Program::SetDefaultHeapSizes();
}

// The file name of the edition's program.
inline std::string ProgramFile(Program::DefineProc edition) {
  const std::pair<Program::DefineProc, const char*> files[] = {
      {&DefineUlmaro, "Ulmaro"}, {&DefineAmvero, "Amvero"}, {&DefineGalvi, "Galvi"},
      {&DefineScriva, "Scriva"}, {&DefineStimra, "Stimra"}};
  for (const auto& [define, file] : files)
    if (define == edition) return file;
  return "Torvane";
}

// The dialogs of the run, answered by the script's user.
inline bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  if (gRun == nullptr) return false;
  gRun->shown.push_back(dialogtest::Take(d));
  dialogtest::Step step = gRun->answer ? gRun->answer(gRun->shown.back()) : dialogtest::Step{};
  if (!step) return false;
  int16_t answer = 0;
  step(d, answer);
  if (answer > 0) {
    itemHit = answer;
    return true;
  }
  return false;
}

// The text of a dialog's items, joined (to find a message in it).
inline std::string AllText(const dialogtest::Snapshot& d) {
  std::string all;
  for (const std::string& t : d.texts) all += t + "\n";
  return all;
}
// The item whose text is `text` (0 when none).
inline int16_t ItemWithText(const dialogtest::Snapshot& d, const std::string& text) {
  for (size_t i = 1; i < d.texts.size(); ++i)
    if (d.texts[i] == text) return static_cast<int16_t>(i);
  return 0;
}

// A first start, the questions answered with the mouse: the solution base
// the first start names is missing and the user goes on without one
// ("Cancel", then "Continue"); any other message is acknowledged.
inline dialogtest::Step FirstStartUser(const dialogtest::Snapshot& d) {
  const std::string text = AllText(d);
  int16_t item = 0;
  if (text.find("Cannot find Solution Base:") != std::string::npos) item = ItemWithText(d, "Cancel");
  if (text.find("Solution Base cound not be initialized:") != std::string::npos) item = ItemWithText(d, "Continue");
  if (item == 0) item = ItemWithText(d, "OK");
  if (item == 0) return {};
  return dialogtest::Click(item);
}

// Stores in `path` the settings the program `name` (an amplifier-only
// edition or not) writes: its defaults, then `choose` (the hardware and
// whatever else a start chose), as a configuration that was stored. FALSE
// when the file could not be written.
inline bool StoreSettings(const std::string& path, const char* name, bool amplOnly,
                          const std::function<void(Setup::SettingsRecord&)>& choose) {
  StimBase::ProgramKind = 0;
  StimBase::AmplOnly = amplOnly;
  Strings::Assign(StimBase::ProgramName, Strings::CStr::Z(name));
  SetupProcs::InitSettings(false);
  Setup::SettingsRecord& c = Setup::Settings;
  c.Header.NeverStored = false;
  if (choose) choose(c);
  IOBase::ByteFile file;
  if (!IOBytes::Open(Strings::CStr::Of(path), nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate,
                     file))
    return false;
  const bool saved = SetupFile::Save(file);
  EXPECT_TRUE(IOBytes::Close(file));
  return saved;
}

// The configuration step with a user at the machine: its questions are shown.
inline bool InitializeAsked(bool& showStartDialog) {
  Alert::Unattended = false;
  return Torvane::Initialize(showStartDialog);
}

// The title of the front window.
inline std::string FrontTitle() {
  ToolkitWindows::WindowRef w = ToolkitWindows::FrontWindow();
  if (w == nullptr) return "";
  char title[256] = {};
  ToolkitWindows::GetWTitle(w, title, sizeof title);
  return title;
}

inline void Filter(ANSITerm::Terminal* terminal, DialogTypes::DialogRecord* dialog, uint8_t& code, uint8_t& character,
                   uint8_t& modifiers, bool loopPass) {
  const bool event = code != 0;
  Torvane::MainEventFilter(terminal, dialog, code, character, modifiers, loopPass);
  if (!loopPass || event || ToolkitEvents::QueuedInputs() > 0) return;
  Script& run = *gRun;
  if (run.busy && run.busy()) return;
  if (run.waiting) {
    run.waiting = false;
    if (run.actions[run.next - 1].seen) run.actions[run.next - 1].seen();
  }
  if (run.next < run.actions.size()) {
    run.waiting = true;
    run.actions[run.next++].act();
  } else {
    Torvane::QuitWhenIdle = true;  // the program ends as an unattended run does
  }
}

inline void MainLoop(ANSITerm::Terminal* terminal, DialogTypes::DialogRecord* dialog, DialogTypes::EventFilterProc,
                     bool& stop) {
  gRun->loopReached = true;
  // The questions after the start are the user's again (the quit check's
  // included: the test answers or leaves them to their headless answer).
  Torvane::QuitWhenIdle = false;
  ModDialogLoop::Execute(terminal, dialog, &Filter, stop);
}

// Starts the edition (Torvane unless `edition` names another's definition)
// with `options` (after the program's path, in the test's folder) and plays
// `run` back in its main loop.
inline void Start(const std::string& folder, std::vector<std::string> options, Script& run,
                  Program::DefineProc edition = &DefineTorvane) {
  gRun = &run;
  gStarted = true;
  Torvane::ModuleInit();
  Torvane::RunPhases.initialize = &InitializeAsked;
  Torvane::RunPhases.mainLoop = &MainLoop;
  SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
  ToolkitDialogs::SetResponder(&Respond, nullptr);
  Program::Edition = edition;
  std::vector<std::string> args = {folder + "/" + ProgramFile(edition)};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunTime::Main(static_cast<int>(args.size()), argv.data(), environ);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  gRun = nullptr;
}

// The item of the menu whose text, without trailing blanks and a function
// key suffix "  (Fn)", is `name` (0 when none).
inline int32_t ItemNamed(int32_t menu, const std::string& name) {
  for (int32_t i = 1; i <= ModMenus::CountItems(menu); ++i) {
    char text[ModMenus::kNameLength] = {};
    ModMenus::GetItemText(menu, i, text);
    std::string t = text;
    const size_t key = t.find("  (F");
    if (key != std::string::npos) t.erase(key);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t == name) return i;
  }
  return 0;
}

// The text of a menu item.
inline std::string ItemText(int32_t menu, int32_t item) {
  char text[ModMenus::kNameLength] = {};
  ModMenus::GetItemText(menu, item, text);
  return text;
}

// The input of a pick of the item with the mouse: pressed on the menu's
// title, moved down onto the item, released there.
inline void PostPick(int32_t menu, int32_t item) {
  // The Help slot's menu is the platform's, known in the bar by its own identifier.
  const int32_t id = menu == ModMenus::HelpMenu && ModMenus::HelpMenuID != 0 ? ModMenus::HelpMenuID : menu;
  const ToolkitTypes::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(id));
  const int16_t h = static_cast<int16_t>(title.left + 8);
  const int16_t v = static_cast<int16_t>(title.bottom + (item - 1) * ToolkitMenus::MenuItemHeight() +
                                         ToolkitMenus::MenuItemHeight() / 2);
  ToolkitEvents::PostMouseDown(ToolkitTypes::Point{static_cast<int16_t>(title.top + 5), h});
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{v, h});
  ToolkitEvents::PostMouseUp(ToolkitTypes::Point{v, h});
}

// A click in the middle of an item of a window of the program, a second
// after the input before it (never part of a double click), with the
// `modifiers` keys held.
inline void PostItemClick(DialogTypes::DialogRecord& d, int32_t item, uint16_t modifiers = 0) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  if (it == nullptr || d.macWindow == nullptr) {
    ADD_FAILURE() << "no item " << item;
    return;
  }
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(ToolkitTypes::Point{static_cast<int16_t>(c.top + (it->rect.top + it->rect.bottom) / 2),
                                               static_cast<int16_t>(c.left + (it->rect.left + it->rect.right) / 2)},
                          modifiers);
}

// A list of a window pressed, `wheel` notches of the mouse wheel turned
// while it is held (negative: towards its end), and released at `v` (a
// global vertical position from the press point, `entries` entries below
// it when `v` is negative).
inline void PostListPress(DialogTypes::DialogRecord& d, int32_t item, int entries, int16_t wheel, int32_t v) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  if (it == nullptr || d.macWindow == nullptr) {
    ADD_FAILURE() << "no item " << item;
    return;
  }
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  const ToolkitTypes::Point down{static_cast<int16_t>(c.top + (it->rect.top + it->rect.bottom) / 2),
                                 static_cast<int16_t>(c.left + (it->rect.left + it->rect.right) / 2)};
  if (v < 0) v = down.v + entries * ToolkitMenus::MenuItemHeight();
  const ToolkitTypes::Point over{static_cast<int16_t>(v), down.h};
  ToolkitEvents::AdvanceTicks(60);
  const uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(down, 0, t);
  if (wheel != 0) ToolkitEvents::PostMouseWheel(wheel, t + 5);
  ToolkitEvents::PostMouseMove(over, t + 10);
  ToolkitEvents::PostMouseUp(over, 0, t + 30);
}

// A list of a window pressed and released `entries` entries below where it
// was pressed.
inline void PostListPick(DialogTypes::DialogRecord& d, int32_t item, int entries) {
  PostListPress(d, item, entries, 0, -1);
}

// Entry `entry` (from 1) of a list taller than the screen: pressed, the
// wheel turned to the list's end (which then ends at the screen's foot),
// released on the entry.
inline void PostListPickFromTheEnd(DialogTypes::DialogRecord& d, int32_t item, int32_t entry) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  const int32_t count = it != nullptr ? it->part.list.entryCount : 0;
  const int32_t height = ToolkitMenus::MenuItemHeight();
  const int32_t top = ToolkitScreen::Config().height - count * height;
  PostListPress(d, item, 0, -100, top + (entry - 1) * height + height / 2);
}

// Typing into a field of a window: a click into it, the text, Return.
inline void PostTyping(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  PostItemClick(d, item);
  ToolkitEvents::PostText(text.c_str());
  ToolkitEvents::PostKeyDown(13, ToolkitTypes::VKey::Return);
}

// A number typed over a drag field of a window: the field opened by a
// double click, its value typed, Return.
inline void PostTypingOver(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  if (it == nullptr || d.macWindow == nullptr) {
    ADD_FAILURE() << "no item " << item;
    return;
  }
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  replayrig::PostTypeOver(ToolkitTypes::Point{static_cast<int16_t>(c.top + (it->rect.top + it->rect.bottom) / 2),
                                              static_cast<int16_t>(c.left + (it->rect.left + it->rect.right) / 2)},
                          text.c_str());
}

// A function key pressed and released, as the display delivers it (the
// character 16 with the key's virtual code).
inline void PostFunctionKey(uint8_t virtualKey) {
  ToolkitEvents::PostKeyDown(16, virtualKey);
  ToolkitEvents::PostKeyUp(0, virtualKey);
}

// The folder the test program was started in, taken before any test ran: a
// test may leave the process in a folder it has removed since.
inline std::string CurrentFolder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}
inline const std::string gStartFolder = CurrentFolder();

// Runs the current test alone: this test program started again in the
// folder it was started in, with only the test's name as its filter, its
// output beside this one's. The child's
// outcome is the test's: a failure when it fails or does not end within
// the time CTest gives a whole test program, else the test is reported
// skipped here with the note that it passed in its own process.
inline void RunAloneInAChild() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // The program this process runs, as it was loaded (also when its file
  // has been built anew meanwhile).
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + name;
  char* argv[] = {self.data(), filter.data(), nullptr};
  // The child writes no report file of its own over this run's.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "GTEST_OUTPUT=", 13) != 0) env.push_back(*e);
  env.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!gStartFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, gStartFolder.c_str());
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << name;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(20);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    (void)::waitpid(child, &status, 0);  // the child was killed; only its end is awaited
    FAIL() << name << " did not end within 20 minutes in its own process";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in its own process (see above)";
  GTEST_SKIP() << "passed in a process of its own";
}

// A fresh folder, the process's current one while the program runs. It
// lies one level down in a temporary folder of the test's own: the
// program's default data folder is "Data" beside the folder it starts in,
// which a start makes and a default experiment fills, and so stays inside
// what the test removes.
class StartedProgram : public FileTestFolder {
 protected:
  void SetUp() override {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) {
      RunAloneInAChild();
      return;
    }
    if (gStarted) GTEST_SKIP() << "the program starts once per process: run each of these tests alone";
    FileTestFolder::SetUp();
    if (HasFatalFailure()) return;
    root_ = dir_;
    dir_ = root_ + "/run";
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_)), 0);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    if (!root_.empty()) dir_ = root_;
    if (!dir_.empty()) FileTestFolder::TearDown();
  }

  std::string root_;  // the temporary folder the run's folder lies in
};

}  // namespace startedprogram
