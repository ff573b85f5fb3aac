// Roads driven in the whole program, started in the test's process on the
// simulated rig as its `main` starts it (see StartedProgramSupport.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/IOBytes.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "records/Solution.h"
#include "records/TreeFiles.h"
#include "acquisition/interface/Vrl.h"
#include "config/window/SetupDialog.h"
#include "config/window/StartDialog.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/Qor800Ampl.h"
#include "sim/hid/SimHid.h"
#include "sim/hid/SimQor800.h"
#include "config/window/SetupPanes.h"
#include "display/oscilloscope/OsciDialog.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"
#include "sim/mdk88/SimRig.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace startedprogramtest {

using namespace startedprogram;

// A first start, the questions answered with the mouse: the solution base
// the first start names is missing and the user goes on without one
// ("Cancel", then "Continue"); any other message is acknowledged.
dialogtest::Step FirstStartUser(const dialogtest::Snapshot& d) {
  const std::string text = AllText(d);
  int16_t item = 0;
  if (text.find("Cannot find Solution Base:") != std::string::npos) item = ItemWithText(d, "Cancel");
  if (text.find("Solution Base cound not be initialized:") != std::string::npos) item = ItemWithText(d, "Continue");
  if (item == 0) item = ItemWithText(d, "OK");
  if (item == 0) return {};
  return dialogtest::Click(item);
}

// Windows > (each target the start defined), picked with the mouse on the
// menu bar, and the function keys of the key file (written as a user writes
// its lines: menu, item, key): each brings its window to the front, titled
// as that window titles itself; a target whose option is off says so and
// leaves the front window in front. The Configuration window, front-only,
// keeps the others behind it (the menus are off while it is active) until
// Escape leaves it, which brings the Oscilloscope forward.
TEST_F(StartedProgram, WindowsMenuAndFunctionKeysBringEachWindowToTheFront) {
  std::filesystem::create_directories(P("settings"));
  {
    std::ofstream keys(P("settings/Torvane.key"), std::ios::binary);  // beside the settings
    keys << "MACRO-FILE 900\r"
            "  @  Windows          \"Oscilloscope\"           Key F5\r"
            "  @  Windows          \"Notebook\"               Key F6\r"
            "  @  Windows          \"Amplifier\"              Key F7\r"
            "  @  Windows          \"LockIn\"                 Key F9\r";
  }
  const std::string settings = P("settings/Torvane.set");
  struct Target {
    std::string name;
    std::string front;  // the front window's title afterwards (its start)
    std::string said;   // the message shown instead, "" none
  };
  const std::string unchanged = "I/O Control";  // the window picked before the refused ones
  const std::vector<Target> targets = {
      {"Control Window", "Control Window", ""},
      {"Configuration", "Configuration:  " + settings, ""},
      {"Oscilloscope", "no file", ""},  // its title without an experiment
      {"Amplifier", "QOR10_Plus Amplifier", ""},
      {"Replay", "Replay", ""},
      {"Protocol Editor", "Protocol Editor", ""},
      {"Dovur Generator", "Dovur Generator File:  DefPgf", ""},
      {"Analysis", "Analysis", ""},
      {"Analysis Window 1", "Analysis Window 1", ""},
      {"Analysis Window 2", "Analysis Window 2", ""},
      {"Parameters", "Parameters", ""},
      {"I/O Control", "I/O Control", ""},
      {"Photometry/Imaging", unchanged, "The Photometry Option in the Configuration Window has not been activated yet!"},
      {"LockIn", unchanged, "The LockIn Option in the Configuration Window has not been activated yet!"},
      {"Spectroscopy", unchanged, "The Spectroscopy Option in the Configuration Window has not been activated yet!"},
      {"Solution Base", unchanged, "Cannot find Solution Base:"},  // asked again; cancelled
      {"Solution Changer", unchanged, "\"Solution Base\" must be activated in the Configuration Window previously!"},
      {"Markers", "Markers", ""},
      {"Protocol Methods", "Acquisition Method", ""},
      {"Calculator", "Calculator", ""},
      {"Notebook", "Notebook", ""},
  };
  struct Seen {
    std::string what, front, said;
  };
  std::vector<Seen> seen;
  std::vector<std::string> names, items;
  Script run;
  run.answer = &FirstStartUser;
  size_t mark = 0;
  // One action: `post` the input, then note the front window and what the
  // dialogs shown meanwhile said.
  const auto act = [&](std::string what, std::function<void()> post) {
    run.actions.push_back({[&, post] {
                             mark = run.shown.size();
                             post();
                           },
                           [&, what] {
                             std::string said;
                             for (size_t i = mark; i < run.shown.size(); ++i) said += AllText(run.shown[i]);
                             seen.push_back({what, FrontTitle(), said});
                           }});
  };
  const auto pick = [&](const std::string& name) {
    act("pick " + name, [name] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, name)); });
  };
  // The targets as the start defined them, and their items.
  run.actions.push_back({[] {}, [&] {
                           for (int32_t n = 0; n < WindowSwitch::kTargets && WindowSwitch::SwitchList[n].name[0] != 0; ++n)
                             names.emplace_back(WindowSwitch::SwitchList[n].name);
                           for (int32_t i = 1; i <= ModMenus::CountItems(MainMenus::MainMenu); ++i)
                             items.push_back(ItemText(MainMenus::MainMenu, i));
                           for (const Target& t : targets) {
                             pick(t.name);
                             if (t.name != "Configuration") continue;
                             pick("Notebook");
                             act("Escape", [] {
                               ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
                               ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
                             });
                           }
                           act("F6", [] { PostFunctionKey(ToolkitTypes::VKey::F6); });
                           act("F7", [] { PostFunctionKey(ToolkitTypes::VKey::F7); });
                           act("F5", [] { PostFunctionKey(ToolkitTypes::VKey::F5); });
                           act("F8", [] { PostFunctionKey(ToolkitTypes::VKey::F8); });  // no target has it
                           act("F9", [] { PostFunctionKey(ToolkitTypes::VKey::F9); });  // the lock-in is off
                         }});
  Start(dir_, {"-NOLOGO", "-SIMULATE", settings}, run);
  ASSERT_TRUE(run.loopReached);

  std::vector<std::string> want;
  for (const Target& t : targets) want.push_back(t.name);
  EXPECT_EQ(names, want) << "the full acquisition program's targets without optional devices";
  // The Windows menu begins with the targets, those with a key named with it.
  ASSERT_GE(items.size(), targets.size()) << ::testing::PrintToString(items);
  for (size_t i = 0; i < targets.size(); ++i) {
    std::string item = items[i];
    while (!item.empty() && item.back() == ' ') item.pop_back();
    const std::string& name = targets[i].name;
    const std::string key = name == "Oscilloscope" ? "  (F5)"
                            : name == "Notebook"   ? "  (F6)"
                            : name == "Amplifier"  ? "  (F7)"
                            : name == "LockIn"     ? "  (F9)"
                                                   : "";
    EXPECT_EQ(item, name + key);
  }

  std::vector<Seen> expected;
  for (const Target& t : targets) {
    expected.push_back({"pick " + t.name, t.front, t.said});
    if (t.name != "Configuration") continue;
    expected.push_back({"pick Notebook", t.front, ""});  // the menus are off: nothing happens
    expected.push_back({"Escape", "no file", ""});       // left; the Oscilloscope comes forward
  }
  expected.push_back({"F6", "Notebook", ""});
  expected.push_back({"F7", "QOR10_Plus Amplifier", ""});
  expected.push_back({"F5", "no file", ""});
  expected.push_back({"F8", "no file", ""});
  expected.push_back({"F9", "no file", "The LockIn Option in the Configuration Window has not been activated yet!"});
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].what);
    EXPECT_EQ(seen[i].front.substr(0, expected[i].front.size()), expected[i].front);
    if (expected[i].said.empty()) {
      EXPECT_EQ(seen[i].said, "");
    } else {
      EXPECT_NE(seen[i].said.find(expected[i].said), std::string::npos) << seen[i].said;
    }
  }
}

// The solution base a first start names ("DefSolutionBase.sol" in the data
// folder) is missing: the start asks, and the user answers with the mouse.
struct BaseRun {
  std::vector<std::string> asked;  // the start's questions
  std::string file;                // the base's file afterwards
  bool on = false;                 // "SolBaseOn"
  std::vector<std::string> names;  // the base's solutions, in order
  std::string front;               // the front window after Windows > Solution Base
  std::string shown;               // the solution the editor shows
};

// The solutions of the loaded base, by name.
std::vector<std::string> BaseNames() {
  std::vector<std::string> names;
  Solution::SolutionRecord* s = nullptr;
  for (int32_t n = 1; SolFile::GetEntry(n, s); ++n) names.emplace_back(s->Name);
  return names;
}

void RunWithBaseAnswer(const std::string& folder, const std::string& button, dialogtest::Step chooser,
                       std::function<void(Script&, BaseRun&)> more, BaseRun& seen) {
  Script run;
  run.answer = [&, button, chooser](const dialogtest::Snapshot& d) -> dialogtest::Step {
    const std::string text = AllText(d);
    if (text.find("Cannot find Solution Base:") != std::string::npos) {
      for (const std::string& t : d.texts)
        if (t.rfind("Cannot find", 0) == 0) seen.asked.push_back(t);
      return dialogtest::Click(ItemWithText(d, button));
    }
    if (d.templateId == 3901 && chooser) return chooser;
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  run.actions.push_back({[] {}, [&] {
                           seen.file = Setup::Settings.SolBaseFile;
                           seen.on = Setup::Settings.SolBaseOn;
                           seen.names = BaseNames();
                         }});
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Solution Base")); },
                         [&] {
                           seen.front = FrontTitle();
                           if (SolutionDialog::SSol != nullptr) seen.shown = SolutionDialog::SSol->Name;
                         }});
  if (more) more(run, seen);
  Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/Torvane.set"}, run);
  EXPECT_TRUE(run.loopReached);
}

// "Find File": the user chooses the lab's base in the file chooser; it is
// loaded and in use, and Windows > Solution Base shows its first solution.
TEST_F(StartedProgram, TheStartFindsTheSolutionBaseTheUserChooses) {
  std::filesystem::create_directories(P("settings"));
  std::filesystem::create_directories(P("lab"));
  // The lab's base, stored by a process of its own (this one runs the program).
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    FileIO::ModuleInit();
    IOBase::Initialize();
    solbase::Make({{4, "Ringer", {{0.14, "NaCl"}}}, {12, "High K", {{0.1, "KCl"}}}});
    const int stored = TreeFiles::Store(Strings::CStr::Of(P("lab/Lab.sol")), nullptr, SolutionDialog::SolBaseTree, true);
    ::_exit(stored == 0 && !::testing::Test::HasFailure() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  BaseRun seen;
  RunWithBaseAnswer(dir_, "Find File", dialogtest::Choose(P("lab/"), "Lab.sol"), nullptr, seen);
  ASSERT_EQ(seen.asked.size(), 1u);
  EXPECT_EQ(seen.asked[0], "Cannot find Solution Base:\r   \"" + P("Data/DefSolutionBase.sol") + "\"");
  EXPECT_EQ(seen.file, P("lab/Lab.sol"));
  EXPECT_TRUE(seen.on);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"Ringer", "High K"}));
  EXPECT_EQ(seen.front, "Solution Base: Lab");  // titled with the base's name
  EXPECT_EQ(seen.shown, "Ringer");
}

// "Create New": the base holds the default solution; the editor shows it,
// and its Save button stores it where the configuration names it, from
// where it loads again with the solution and its four ingredients.
TEST_F(StartedProgram, TheStartCreatesANewSolutionBase) {
  std::filesystem::create_directories(P("settings"));
  BaseRun seen;
  std::vector<std::string> stored;
  std::vector<std::pair<std::string, double>> ingredients;
  bool modifiedBefore = false, modifiedAfter = true;
  RunWithBaseAnswer(dir_, "Create New", dialogtest::Choose(P("Data/"), "DefSolutionBase.sol"),
                    [&](Script& run, BaseRun&) {
                      run.actions.push_back({[&] {
                                               modifiedBefore = StimBase::State.SolutionsModified;
                                               PostItemClick(SolutionDialog::Dialog, 3);  // Save
                                             },
                                             [&] {
                                               modifiedAfter = StimBase::State.SolutionsModified;
                                               // The stored file, loaded again.
                                               solbase::Reset();
                                               if (!SolFile::LoadTree()) return;
                                               stored = BaseNames();
                                               Solution::SolutionRecord* s = nullptr;
                                               if (!SolFile::GetEntry(1, s)) return;
                                               for (int32_t n = 1; n <= Tree::Entries(s); ++n) {
                                                 auto* c = static_cast<Solution::ChemicalRecord*>(Tree::Get(s, n));
                                                 ingredients.emplace_back(c->Name, c->Conc);
                                               }
                                             }});
                    },
                    seen);
  ASSERT_EQ(seen.asked.size(), 1u);
  EXPECT_EQ(seen.file, P("Data/DefSolutionBase.sol"));
  EXPECT_TRUE(seen.on);
  EXPECT_EQ(seen.names, std::vector<std::string>{"Normal Frog Ringer"});
  EXPECT_EQ(seen.front, "Solution Base: DefSolutionBase");
  EXPECT_EQ(seen.shown, "Normal Frog Ringer");
  EXPECT_TRUE(modifiedBefore) << "a new base is not stored yet";
  EXPECT_FALSE(modifiedAfter) << "stored";
  EXPECT_EQ(stored, std::vector<std::string>{"Normal Frog Ringer"});
  const std::vector<std::pair<std::string, double>> want = {
      {"NaCl", 0.14}, {"KCl", 0.0025}, {"CaCl2", 0.0018}, {"Hepes", 0.01}};
  ASSERT_EQ(ingredients.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(ingredients[i].first, want[i].first);
    EXPECT_NEAR(ingredients[i].second, want[i].second, 1e-9) << want[i].first;
  }
}

// The Configuration window worked with the mouse and keys: the user's name
// typed on the General pane, the data file's folder chosen, an automatic
// file name "[USER]_[001]" typed on the Files pane, the grid's and trace
// 1's colours picked in the Line Colors window of the Display pane (the
// Oscilloscope draws trace 1 in its new colour), the lock-in switched on on
// the Hardware pane (its window opens); Escape leaves the window. File > New
// then makes the experiment in that folder under the user's name, and
// Windows > LockIn shows the lock-in's window instead of the refusal.
TEST_F(StartedProgram, TheConfigurationsUserDataFolderAndLockInTakeEffect) {
  std::filesystem::create_directories(P("settings"));
  std::filesystem::create_directories(P("cells"));
  Script run;
  int pickers = 0;
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    const std::string text = AllText(d);
    if (text.find("Cannot find Solution Base:") != std::string::npos) return dialogtest::Click(ItemWithText(d, "Cancel"));
    if (text.find("Solution Base cound not be initialized:") != std::string::npos)
      return dialogtest::Click(ItemWithText(d, "Continue"));
    // The colour picker: magenta, then the unusual blue 0x123456 typed into
    // red, green and blue (n * 257: the 8-bit value in both bytes).
    if (d.templateId == 3900) {
      const bool first = pickers++ == 0;
      return [first](ToolkitDialogs::DialogRef p, int16_t&) {
        ToolkitDialogs::SetDialogItemText(p, 6, first ? "65535" : "4626");
        ToolkitDialogs::SetDialogItemText(p, 8, first ? "0" : "13364");
        ToolkitDialogs::SetDialogItemText(p, 10, first ? "65535" : "22102");
        ToolkitEvents::PostClick(dialogtest::ItemCentre(p, 1));
      };
    }
    // The data folder: "cells" chosen.
    if (text.find("Select Data Path:") != std::string::npos) return dialogtest::Choose(P("cells/"), d.Text(6));
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  DialogTypes::DialogRecord& setup = SetupDialog::Dialog;
  const auto add = [&](std::function<void()> act, std::function<void()> seen = nullptr) {
    run.actions.push_back({std::move(act), std::move(seen)});
  };
  std::string frontInSetup, dataFile, user, lockInFront, nameDescr, lineColorsFront, lockInOpened;
  Setup::RGB grid{};
  std::string afterLineColors, afterEscape, leftAgain, spectroscopyOpened;
  // The Oscilloscope's pixels in the colour chosen for trace 1.
  const auto traced = [] {
    const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(OsciDialog::Dialog.macWindow);
    int32_t n = 0;
    for (int16_t v = c.top; v < c.bottom; ++v)
      for (int16_t h = c.left; h < c.right; ++h) n += ToolkitScreen::ScreenPixel(h, v) == 0x123456;
    return n;
  };
  int32_t tracedBefore = -1, tracedAfter = -1;
  bool autoName = false;
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Oscilloscope")); },
      [&] { tracedBefore = traced(); });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); },
      [&] { frontInSetup = FrontTitle(); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(1)); });  // General
  add([&] { PostTyping(setup, 23, "anna"); });                   // User Name
  add([&] { PostItemClick(setup, SetupPanes::TabItem(3)); });  // Files
  add([&] { PostItemClick(setup, 80); });                        // Data File: the folder chooser
  add([&] { PostTyping(setup, 111, "[USER]_[001]"); });          // the automatic name
  add([&] {
    if (!Setup::Settings.AutoName) PostItemClick(setup, 110);  // "Auto Filename" on
  });
  // Display pane: Line Colors, "Grid and Labels" made magenta in the colour
  // picker, Done.
  add([&] { PostItemClick(setup, SetupPanes::TabItem(4)); });
  add([&] { PostItemClick(setup, 121); }, [&] { lineColorsFront = FrontTitle(); });
  add([&] { PostItemClick(*ModDialogLoop::ActiveDialogPtr, 3); });
  add([&] { PostItemClick(*ModDialogLoop::ActiveDialogPtr, 6); });  // "Trace_1" made 0x123456
  add([&] { PostItemClick(*ModDialogLoop::ActiveDialogPtr, 1); },
      [&] { grid = Setup::Settings.GridRGB; afterLineColors = FrontTitle(); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(2)); });  // Hardware
  add([&] { PostListPick(setup, 43, 1); }, [&] { lockInOpened = FrontTitle(); });  // LockIn: Off -> On
  add(
      [] {
        ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
        ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
      },
      [&] {
        afterEscape = FrontTitle();
        dataFile = Setup::Settings.DataFile;
        user = Setup::Settings.Username;
        nameDescr = Setup::Settings.NameDescr;
        autoName = Setup::Settings.AutoName;
      });
  // The experiment, while it is open (an experiment left empty is not kept).
  bool made = false;
  add([] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); },
      [&] { made = std::filesystem::exists(P("cells/anna_001.dat")); });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "LockIn")); }, [&] { lockInFront = FrontTitle(); });
  // With the lock-in on (its template editor panel made, hidden), the
  // Configuration window is still left with Escape.
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
  add(
      [] {
        ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
        ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
      },
      [&] {
        leftAgain = FrontTitle();
        tracedAfter = traced();
      });
  // Spectroscopy switched on the same way shows its window.
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(2)); });
  add([&] { PostListPick(setup, 45, 1); }, [&] { spectroscopyOpened = FrontTitle(); });  // Off -> On

  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached);
  EXPECT_EQ(frontInSetup.rfind("Configuration:  ", 0), 0u) << frontInSetup;
  EXPECT_EQ(user, "anna");
  EXPECT_EQ(nameDescr, "[USER]_[001]");
  EXPECT_TRUE(autoName);
  EXPECT_EQ(dataFile.rfind(P("cells/"), 0), 0u) << dataFile;
  EXPECT_TRUE(made) << "the experiment in the chosen folder under the user's name";
  bool announced = false;
  for (const auto& l : NotebookCapture::Lines()) announced |= l.text.find(P("cells/anna_001.dat")) != std::string::npos;
  EXPECT_TRUE(announced) << "the Notebook names the new experiment";
  EXPECT_EQ(lockInFront.rfind("LockIn", 0), 0u) << lockInFront;
  EXPECT_EQ(lineColorsFront, "Line Colors");
  EXPECT_EQ(afterLineColors.rfind("Configuration:  ", 0), 0u) << "Done: back in the Configuration window";
  EXPECT_EQ(grid.red, 65535);
  EXPECT_EQ(grid.green, 0);
  EXPECT_EQ(grid.blue, 65535);
  EXPECT_EQ(lockInOpened, "LockIn Configuration") << "the lock-in switched on shows its window";
  // The main loop closes the lock-in's window on Escape (not front-only)
  // and brings the Control window forward.
  EXPECT_EQ(afterEscape, "Control Window");
  EXPECT_EQ(leftAgain, "no file") << "Escape leaves the Configuration window; the Oscilloscope comes forward";
  EXPECT_EQ(tracedBefore, 0);
  EXPECT_GT(tracedAfter, 0) << "trace 1 drawn in the colour chosen for it";
  EXPECT_EQ(spectroscopyOpened, "Spectroscopy Configuration");
}

// The analysis edition, started as its user starts it: this build holds no
// analysis add-on, so its start stops at the Replay window. The user reads
// why in the alert and where experiments can be analysed, clicks OK, and the
// program ends: no main loop, the simulated rig taken down again, nothing
// written into the settings folder or a data folder.
TEST_F(StartedProgram, UlmaroSaysWhyItCannotStartAndEnds) {
  std::filesystem::create_directories(P("settings"));
  Script run;
  run.answer = [](const dialogtest::Snapshot& d) -> dialogtest::Step {
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Ulmaro.set")}, run, &DefineUlmaro);
  EXPECT_FALSE(run.loopReached);
  ASSERT_EQ(run.shown.size(), 1u);
  const std::string alert = AllText(run.shown[0]);
  for (const char* part : {"Replay window could not be created", "Ulmaro's analysis add-on is not installed",
                           "so Ulmaro cannot start: open and analyse experiments with Torvane."})
    EXPECT_NE(alert.find(part), std::string::npos) << part << "\n" << alert;
  EXPECT_FALSE(SimRig::IsInstalled());
  EXPECT_EQ(Vrl::Status(), 0) << "the interface is closed";
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{P("settings")});
}

// The amplifier-only edition on the simulated rig: its four targets picked
// in its Windows menu bring their windows forward.
TEST_F(StartedProgram, TheAmplifierEditionsWindowsMenuBringsItsWindows) {
  std::filesystem::create_directories(P("settings"));
  Script run;
  run.answer = &FirstStartUser;
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"Oscilloscope", "Oscilloscope"},  // this edition does not retitle it
      {"Amplifier", "QOR10_Plus Amplifier"}, {"I/O Control", "I/O Control"},
      {"Notebook", "Notebook"}, {"Amplifier", "QOR10_Plus Amplifier"}};
  std::vector<std::string> names, fronts;
  run.actions.push_back({[] {}, [&] {
                           for (int32_t n = 0; n < WindowSwitch::kTargets && WindowSwitch::SwitchList[n].name[0] != 0; ++n)
                             names.emplace_back(WindowSwitch::SwitchList[n].name);
                         }});
  for (const auto& t : targets)
    run.actions.push_back({[name = t.first] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, name)); },
                           [&] { fronts.push_back(FrontTitle()); }});
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Amvero.set")}, run, &DefineAmvero);
  ASSERT_TRUE(run.loopReached);
  EXPECT_EQ(names, (std::vector<std::string>{"Oscilloscope", "Amplifier", "I/O Control", "Notebook"}));
  ASSERT_EQ(fronts.size(), targets.size());
  for (size_t i = 0; i < targets.size(); ++i)
    EXPECT_EQ(fronts[i].substr(0, targets[i].second.size()), targets[i].second) << targets[i].first;
}

// A first start of the amplifier-only edition on a rig whose model 800 sits
// on the USB without an acquisition interface: the user picks "QOR 800,
// remote mode" and "No AD-Board" in the start-up dialog and clicks Continue.
// The start brings the model 800 into service without an interface, the
// configuration keeps "No AD-Board", and so does the settings file stored
// at the end (the next start must not look for an interface).
TEST_F(StartedProgram, TheModel800WithoutAnInterfaceChosenAtStartIsStartedAndKept) {
  std::filesystem::create_directories(P("settings"));
  SimHid::Reset();
  SimHid::Install();
  SimQor800::Reset();
  SimQor800::Add();
  Qor800Ampl::PowerUpPeriod = 0;  // powered and ready
  Script run;
  run.answer = [](const dialogtest::Snapshot& d) -> dialogtest::Step {
    const std::string text = AllText(d);
    if (text.find("Default CONFIGURATION File not found:") != std::string::npos)
      return dialogtest::Click(ItemWithText(d, "Set Defaults"));
    return FirstStartUser(d);
  };
  DialogTypes::DialogRecord& start = StartDialog::Dialog;
  bool dialogShown = false;
  uint8_t boardChosen = 255, board = 255, ampl = 255, kind = 255;
  bool active = false, remote = false, noBoard = false;
  run.actions.push_back({[] {}, [&] { dialogShown = start.open && start.visible; }});
  run.actions.push_back({[&] { PostItemClick(start, 11); }, nullptr});  // "QOR 800, remote mode"
  run.actions.push_back({[&] { PostItemClick(start, StartDialog::kNoADBoard); },
                         [&] { boardChosen = Setup::Settings.ADBoard; }});
  run.actions.push_back({[&] { PostItemClick(start, StartDialog::kContinue); }, [&] {
                           board = Setup::Settings.ADBoard;
                           ampl = Setup::Settings.ActiveAmpl;
                           kind = Amplifier::AmplifierKind;
                           noBoard = StimBase::State.NoBoard;
                           active = Qor800Ampl::Active;
                           remote = SimQor800::State().remote;
                         }});
  Start(dir_, {"-NOLOGO", P("settings/Amvero.set")}, run, &DefineAmvero);
  SimQor800::Reset();
  SimHid::Remove();
  SimHid::Reset();
  ASSERT_TRUE(run.loopReached);
  ASSERT_TRUE(dialogShown) << "the start-up dialog is the first window";
  EXPECT_EQ(boardChosen, 4);
  EXPECT_EQ(ampl, 5);
  EXPECT_EQ(board, 4) << "the choice \"No AD-Board\" became an interface";
  EXPECT_TRUE(noBoard);
  EXPECT_EQ(kind, Amplifier::kQor800);
  EXPECT_TRUE(active) << "the model 800 was not started";
  EXPECT_TRUE(remote);
  // The settings file stored at the end names no interface.
  std::ifstream in(P("settings/Amvero.set"), std::ios::binary);
  ASSERT_TRUE(in.good()) << "no settings stored";
  std::string line, adBoard;
  while (std::getline(in, line))
    if (line.rfind("ADBoard ", 0) == 0) adBoard = line;
  EXPECT_EQ(adBoard, "ADBoard \"No AD-Board\"");
}

// The next start on what that start stored: the settings name the model
// 800, remote mode, and "No AD-Board", so no start-up dialog is shown. The
// program starts the model 800 over the USB, opens no interface and says
// nothing about one, and still names no interface.
TEST_F(StartedProgram, AStoredModel800WithoutAnInterfaceStartsAsStored) {
  std::filesystem::create_directories(P("settings"));
  {
    // The settings a start with that choice stores.
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
    Strings::Assign(StimBase::ProgramName, "Amvero");
    SetupProcs::InitSettings(false);
    Setup::SettingsRecord& c = Setup::Settings;
    c.ActiveAmpl = c.OldAmpl = 5;
    c.AmplVersion = 'C';
    c.ADBoard = 4;
    c.Header.NeverStored = false;
    IOBase::ByteFile file;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(P("settings/Amvero.set")), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file));
    ASSERT_TRUE(SetupFile::Save(file));
    IOBytes::Close(file);
  }
  SimHid::Reset();
  SimHid::Install();
  SimQor800::Reset();
  SimQor800::Add();
  Qor800Ampl::PowerUpPeriod = 0;
  Script run;
  run.answer = &FirstStartUser;
  uint8_t board = 255, kind = 255;
  bool active = false, noBoard = false, startDialog = true;
  int32_t status = -1;
  run.actions.push_back({[] {}, [&] {
                           board = Setup::Settings.ADBoard;
                           kind = Amplifier::AmplifierKind;
                           noBoard = StimBase::State.NoBoard;
                           active = Qor800Ampl::Active;
                           status = Vrl::Status();
                           startDialog = StartDialog::Dialog.open && StartDialog::Dialog.visible;
                         }});
  Start(dir_, {"-NOLOGO", P("settings/Amvero.set")}, run, &DefineAmvero);
  SimQor800::Reset();
  SimHid::Remove();
  SimHid::Reset();
  std::string said;
  for (const auto& d : run.shown) said += AllText(d) + "\n";
  ASSERT_TRUE(run.loopReached) << said;
  EXPECT_FALSE(startDialog);
  EXPECT_EQ(board, 4) << said;
  EXPECT_TRUE(noBoard);
  EXPECT_EQ(kind, Amplifier::kQor800);
  EXPECT_TRUE(active) << "the model 800 was not started";
  EXPECT_EQ(status, 0) << "no interface";
  EXPECT_EQ(said.find("VRL"), std::string::npos) << said;
}

}  // namespace startedprogramtest
