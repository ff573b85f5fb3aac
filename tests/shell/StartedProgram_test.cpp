// Roads driven in the whole program, started in the test's process on the
// simulated rig as its `main` starts it (see StartedProgramSupport.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"
#include "tests/shell/StartedProgramSupport.h"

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
            "  @  Windows          \"Amplifier\"              Key F7\r";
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
    const std::string key = name == "Oscilloscope" ? "  (F5)" : name == "Notebook" ? "  (F6)" : name == "Amplifier" ? "  (F7)" : "";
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

}  // namespace startedprogramtest
