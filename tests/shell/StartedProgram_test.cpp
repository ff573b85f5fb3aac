// Roads driven in the whole program, started in the test's process on the
// simulated rig as its `main` starts it (see StartedProgramSupport.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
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
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "records/Vivero.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "records/Digitizer.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "base/RealTime.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "protocols/ProtRun.h"
#include "records/StimBase.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "config/SetupProcs.h"
#include "config/window/SetupDialog.h"
#include "config/window/StartDialog.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/Qor800Ampl.h"
#include "sim/hid/SimHid.h"
#include "sim/hid/SimQor800.h"
#include "config/window/SetupPanes.h"
#include "display/oscilloscope/OsciDialog.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"
#include "sim/mdk88/SimRig.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/base/FileFaults.h"
#include "platform/HostLibrary.h"
#include "sim/vrl/VrlSimControl.h"
#include "sim/start/SimStart.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogConfig.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ModMenus.h"

namespace startedprogramtest {

using namespace startedprogram;

// A window target of an edition: its name in the Windows menu, the front
// window's title after it is picked (its start) or the message shown
// instead ("" none), and the function key the key file gives it (0 none).
struct Target {
  std::string name;
  std::string front;
  std::string said = "";
  int key = 0;
};
// A function key pressed and what it should leave in front.
struct KeyPress {
  int key;
  std::string front;
  std::string said;
};

// The virtual key of function key n (1 to 15).
uint8_t FunctionKeyCode(int n) {
  namespace K = ToolkitTypes::VKey;
  const uint8_t codes[] = {K::F1, K::F2,  K::F3,  K::F4,  K::F5,  K::F6,  K::F7, K::F8,
                           K::F9, K::F10, K::F11, K::F12, K::F13, K::F14, K::F15};
  return codes[n - 1];
}

// Starts the edition on the simulated rig with a key file beside its
// settings that gives the targets their function keys (written as a user
// writes its lines: menu, item, key); picks each target in the Windows
// menu with the mouse, then presses the keys. The targets the start
// defined must be the table's, in its order, and the Windows menu must
// begin with them, each with its key. Each pick and key must bring the
// window of the table to the front or show its message. The Configuration
// window, front-only, keeps the others behind it (the menus are off while
// it is active) until Escape leaves it, which brings `afterConfiguration`
// forward.
void SwitchEachWindow(const std::string& folder, Program::DefineProc edition, const std::vector<Target>& targets,
                      const std::string& afterConfiguration, const std::vector<KeyPress>& keys) {
  const std::string name = ProgramFile(edition);
  std::filesystem::create_directories(folder + "/settings");
  {
    std::ofstream file(folder + "/settings/" + name + ".key", std::ios::binary);
    file << "MACRO-FILE 900\r";
    for (const Target& t : targets)
      if (t.key != 0) file << "  @  Windows          \"" << t.name << "\"    Key F" << t.key << "\r";
  }
  struct Seen {
    std::string what, front, said;
  };
  std::vector<Seen> seen, expected;
  std::vector<std::string> names, items;
  Script run;
  run.answer = &FirstStartUser;
  size_t mark = 0;
  // One action: `post` the input, then note the front window and what the
  // dialogs shown meanwhile said.
  const auto act = [&](std::string what, std::function<void()> post, const std::string& front,
                       const std::string& said) {
    expected.push_back({what, front, said});
    run.actions.push_back({[&, post] {
                             mark = run.shown.size();
                             post();
                           },
                           [&, what] {
                             std::string text;
                             for (size_t i = mark; i < run.shown.size(); ++i) text += AllText(run.shown[i]);
                             seen.push_back({what, FrontTitle(), text});
                           }});
  };
  const auto pick = [&](const std::string& target, const std::string& front, const std::string& said) {
    act("pick " + target, [target] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, target)); },
        front, said);
  };
  // The targets as the start defined them, and their items.
  run.actions.push_back({[] {}, [&] {
                           for (int32_t n = 0; n < WindowSwitch::kTargets && WindowSwitch::SwitchList[n].name[0] != 0; ++n)
                             names.emplace_back(WindowSwitch::SwitchList[n].name);
                           for (int32_t i = 1; i <= ModMenus::CountItems(MainMenus::MainMenu); ++i)
                             items.push_back(ItemText(MainMenus::MainMenu, i));
                           for (const Target& t : targets) {
                             pick(t.name, t.front, t.said);
                             if (t.name != "Configuration") continue;
                             pick("Notebook", t.front, "");  // the menus are off: nothing happens
                             act("Escape",
                                 [] {
                                   ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
                                   ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
                                 },
                                 afterConfiguration, "");
                           }
                           for (const KeyPress& k : keys)
                             act("F" + std::to_string(k.key), [code = FunctionKeyCode(k.key)] { PostFunctionKey(code); },
                                 k.front, k.said);
                         }});
  Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/" + name + ".set"}, run, edition);
  ASSERT_TRUE(run.loopReached);

  std::vector<std::string> want;
  for (const Target& t : targets) want.push_back(t.name);
  EXPECT_EQ(names, want) << "the edition's targets";
  // The Windows menu begins with the targets, those with a key named with it.
  ASSERT_GE(items.size(), targets.size()) << ::testing::PrintToString(items);
  for (size_t i = 0; i < targets.size(); ++i) {
    std::string item = items[i];
    while (!item.empty() && item.back() == ' ') item.pop_back();
    const Target& t = targets[i];
    EXPECT_EQ(item, t.name + (t.key != 0 ? "  (F" + std::to_string(t.key) + ")" : ""));
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].what);
    EXPECT_EQ(seen[i].front.substr(0, expected[i].front.size()), expected[i].front) << seen[i].front;
    if (expected[i].said.empty()) {
      EXPECT_EQ(seen[i].said, "");
    } else {
      EXPECT_NE(seen[i].said.find(expected[i].said), std::string::npos) << seen[i].said;
    }
  }
}

// The optional targets of a first start's configuration: the photometry
// and the spectroscopy are off and say so, as the lock-in does unless the
// edition starts with it on (its window comes forward); the solution base
// the first start cannot find is asked for again (and cancelled), and the
// solution changer needs it. A refusal leaves the window in front that was
// there. The lock-in gets function key `lockInKey`.
std::vector<Target> OptionalTargets(const std::string& before, bool lockInOn, int lockInKey = 0) {
  const std::string after = lockInOn ? "LockIn Configuration" : before;
  return {{"Photometry/Imaging", before, "The Photometry Option in the Configuration Window has not been activated yet!"},
          {"LockIn", after, lockInOn ? "" : "The LockIn Option in the Configuration Window has not been activated yet!",
           lockInKey},
          {"Spectroscopy", after, "The Spectroscopy Option in the Configuration Window has not been activated yet!"},
          {"Solution Base", after, "Cannot find Solution Base:"},
          {"Solution Changer", after, "\"Solution Base\" must be activated in the Configuration Window previously!"}};
}

// The full acquisition program: every target picked in the Windows menu,
// and the keys F5, F6, F7 and F9 of its key file (F8 is nobody's; the
// lock-in, F9, is off and says so).
TEST_F(StartedProgram, WindowsMenuAndFunctionKeysBringEachWindowToTheFront) {
  const std::string settings = P("settings/Torvane.set");
  std::vector<Target> targets = {
      {"Control Window", "Control Window"},
      {"Configuration", "Configuration:  " + settings},
      {"Oscilloscope", "no file", "", 5},  // its title without an experiment
      {"Amplifier", "QOR10_Plus Amplifier", "", 7},
      {"Replay", "Replay"},
      {"Protocol Editor", "Protocol Editor"},
      {"Dovur Generator", "Dovur Generator File:  DefPgf"},
      {"Analysis", "Analysis"},
      {"Analysis Window 1", "Analysis Window 1"},
      {"Analysis Window 2", "Analysis Window 2"},
      {"Parameters", "Parameters"},
      {"I/O Control", "I/O Control"},
  };
  for (const Target& t : OptionalTargets("I/O Control", false, 9)) targets.push_back(t);
  for (const Target& t : std::vector<Target>{{"Markers", "Markers"},
                                             {"Protocol Methods", "Acquisition Method"},
                                             {"Calculator", "Calculator"},
                                             {"Notebook", "Notebook", "", 6}})
    targets.push_back(t);
  SwitchEachWindow(dir_, &DefineTorvane, targets, "no file",
                   {{6, "Notebook", ""},
                    {7, "QOR10_Plus Amplifier", ""},
                    {5, "no file", ""},
                    {8, "no file", ""},
                    {9, "no file", "The LockIn Option in the Configuration Window has not been activated yet!"}});
}

// The potentiostat program: its amplifier window is the "Potentiostat"
// target, in the place of the acquisition program's "Amplifier"; it starts
// with the lock-in on, whose target brings the LockIn window forward;
// every other target as in the acquisition program. Its key file gives
// the potentiostat F5, the Replay window F8 and the Notebook F11; F7 is
// nobody's here.
TEST_F(StartedProgram, ThePotentiostatEditionsWindowsMenuAndKeysBringItsWindows) {
  std::vector<Target> targets = {
      {"Control Window", "Control Window"},
      {"Configuration", "Configuration:  " + P("settings/Galvi.set")},
      {"Oscilloscope", "no file"},
      {"Potentiostat", "QOR10_Plus Amplifier", "", 5},
      {"Replay", "Replay", "", 8},
      {"Protocol Editor", "Protocol Editor"},
      {"Dovur Generator", "Dovur Generator File:  DefPgf"},
      {"Analysis", "Analysis"},
      {"Analysis Window 1", "Analysis Window 1"},
      {"Analysis Window 2", "Analysis Window 2"},
      {"Parameters", "Parameters"},
      {"I/O Control", "I/O Control"},
  };
  for (const Target& t : OptionalTargets("I/O Control", true)) targets.push_back(t);
  for (const Target& t : std::vector<Target>{{"Markers", "Markers"},
                                             {"Protocol Methods", "Acquisition Method"},
                                             {"Calculator", "Calculator"},
                                             {"Notebook", "Notebook", "", 11}})
    targets.push_back(t);
  SwitchEachWindow(dir_, &DefineGalvi, targets, "no file",
                   {{5, "QOR10_Plus Amplifier", ""}, {11, "Notebook", ""}, {8, "Replay", ""}, {7, "Replay", ""}});
}

// The chart recorder: no amplifier target; the Oscilloscope has F10 and
// the Calculator F6. The Replay window and the Notebook both have F12: the
// first of them in the list, the Replay window, comes. F3, the Markers
// window's, is one of the keys F1 to F4 that stay with the window in front:
// nothing is switched.
TEST_F(StartedProgram, TheChartRecordersWindowsMenuAndKeysBringItsWindows) {
  std::vector<Target> targets = {
      {"Control Window", "Control Window"},
      {"Configuration", "Configuration:  " + P("settings/Scriva.set")},
      {"Oscilloscope", "no file", "", 10},
      {"Replay", "Replay", "", 12},
      {"Protocol Editor", "Protocol Editor"},
      {"Dovur Generator", "Dovur Generator File:  DefPgf"},
      {"Analysis", "Analysis"},
      {"Analysis Window 1", "Analysis Window 1"},
      {"Analysis Window 2", "Analysis Window 2"},
      {"Parameters", "Parameters"},
      {"I/O Control", "I/O Control"},
  };
  for (const Target& t : OptionalTargets("I/O Control", false)) targets.push_back(t);
  for (const Target& t : std::vector<Target>{{"Markers", "Markers", "", 3},
                                             {"Protocol Methods", "Acquisition Method"},
                                             {"Calculator", "Calculator", "", 6},
                                             {"Notebook", "Notebook", "", 12}})
    targets.push_back(t);
  SwitchEachWindow(dir_, &DefineScriva, targets, "no file",
                   {{6, "Calculator", ""}, {10, "no file", ""}, {12, "Replay", ""}, {3, "Replay", ""}});
}

// The potentiostat-only program: the potentiostat, the I/O Control window
// and the Notebook, without an Oscilloscope (that is the amplifier-only
// acquisition program's alone); the keys F7, F9 and F5 from its key file.
TEST_F(StartedProgram, ThePotentiostatOnlyEditionsWindowsMenuAndKeysBringItsWindows) {
  const std::vector<Target> targets = {{"Potentiostat", "QOR10_Plus Amplifier", "", 7},
                                       {"I/O Control", "I/O Control", "", 9},
                                       {"Notebook", "Notebook", "", 5}};
  SwitchEachWindow(dir_, &DefineStimra, targets, "",
                   {{7, "QOR10_Plus Amplifier", ""}, {5, "Notebook", ""}, {9, "I/O Control", ""}});
}

// The text an item of the Amplifier (Potentiostat) window shows.
std::string AmplifierItemText(int32_t item) {
  DialogTypes::DialogRecord& d = *Amplifier::DialogPtr;
  DialogTypes::DialogRecord* saved = ModDialog::DialogPtr;
  ModDialog::DialogPtr = &d;
  ModDialogTools::ConvertToString(item);
  std::string text = DialogTypes::ItemOf(d, item)->text;
  ModDialog::DialogPtr = saved;
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// The resistance the test pulse reads on an electrochemical cell of
// Rsol = 1 MOhm in series with Rct = 4 MOhm parallel to Cdl = 1 nF
// (open-circuit potential 0, so nothing flows at the holding of 0).
// A potential step of a charges the double layer through Rsol parallel to
// Rct: the current is a / (Rsol + Rct) + a Rct / (Rsol (Rsol + Rct)) e^(-t/tau)
// with tau = Cdl Rsol Rct / (Rsol + Rct) = 0.8 ms (Rct Cdl is 4 ms). The
// double pulse of the first start, 10 mV for 5 ms, is 1000 samples of 20 us,
// 250 a part; the read-out takes the mean current of the step's last third,
// samples 417..499, against the baseline before it: at 3.3 to 5 ms after the
// step the double layer still takes some current, so the pulse reads
// a / that mean, below the steady 5 MOhm. The current monitor lags the
// command by 0.12 to 0.22 ms (a sample interval, filter 2's 3 kHz four-pole
// Bessel with 0.12 ms of group delay, filter 1's 10 kHz and the stimulus
// filter), which moves the window that much nearer the step. A 20 ms pulse
// (80 us samples) ends where the charging current has died: 5.00 MOhm.
double EndOfPulseReading(double duration, double lag) {
  const double rsol = 1e6, rct = 4e6, cdl = 1e-9, a = 0.01;
  const double tau = cdl * rsol * rct / (rsol + rct), dt = 4 * duration / 1000;
  const int l = 250;
  double sum = 0;
  for (int k = 2 * l - l / 3; k < 2 * l; ++k)
    sum += a / (rsol + rct) + a * rct / (rsol * (rsol + rct)) * std::exp(-((k - l) * dt - lag) / tau);
  return a / (sum / (l / 3));
}

// Stimra's first start with the cell file; the test pulse switched on in the
// Potentiostat window; then its duration typed as 20 (ms). Each reading is
// taken after a second of pulses (the read-out refreshes every 0.3 s).
TEST_F(StartedProgram, ThePotentiostatsTestPulseReadsTheCellAtThePulsesEnd) {
  std::filesystem::create_directories(P("settings"));
  std::ofstream(P("slow.cell")) << "Rsol = 1e6\nRct = 4e6\nCdl = 1e-9\nEoc = 0\n";
  Script run;
  run.answer = &FirstStartUser;
  struct Reading {
    double value = 0;
    std::string text, duration;
  };
  std::vector<Reading> seen;
  int pulses = 0, want = 0;
  bool wasRunning = false;
  double since = 0;
  const auto waitForPulses = [&] {
    pulses = 0;
    want = 6;
    since = RealTime::ElapsedSeconds();
  };
  const auto look = [&] {
    seen.push_back({Qor9n::Shown.Resistance[0], AmplifierItemText(45), AmplifierItemText(160)});
  };
  run.actions.push_back({[] { PostItemClick(*Amplifier::DialogPtr, 156); }, waitForPulses});  // "on"
  run.actions.push_back({[] {}, look});
  run.actions.push_back({[] { PostTypingOver(*Amplifier::DialogPtr, 160, "20"); }, waitForPulses});
  run.actions.push_back({[] {}, look});
  run.busy = [&] {
    const bool running = StimSeal::Info().samples > 0;
    if (wasRunning && !running) ++pulses;
    wasRunning = running;
    return pulses < want || RealTime::ElapsedSeconds() < since + 1.0;
  };
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Stimra.set"), P("slow.cell")}, run, &DefineStimra);
  ASSERT_TRUE(run.loopReached);
  ASSERT_EQ(seen.size(), 2u);
  struct Case {
    const char* duration;
    double low, high;  // the reading for a lag of 0.22 and of 0.12 ms
  } cases[] = {{"5.0 ms", EndOfPulseReading(0.005, 0.22e-3), EndOfPulseReading(0.005, 0.12e-3)},
               {"20.0 ms", EndOfPulseReading(0.020, 0.22e-3), EndOfPulseReading(0.020, 0.12e-3)}};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].duration);
    std::printf("pulse %s: reads %.5g ohm ('%s'), arithmetic %.5g .. %.5g ohm, steady 5e6 ohm\n", cases[i].duration,
                seen[i].value, seen[i].text.c_str(), cases[i].low, cases[i].high);
    EXPECT_EQ(seen[i].duration, cases[i].duration);
    EXPECT_GE(seen[i].value, cases[i].low * 0.9995);
    EXPECT_LE(seen[i].value, cases[i].high * 1.0005);
  }
  // What the window shows: 4.84 MOhm at the first start's 5 ms, 5.00 at 20 ms.
  EXPECT_EQ(seen[0].text.substr(0, 6), "4.84 M");
  EXPECT_EQ(seen[1].text.substr(0, 6), "5.00 M");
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
  // Configuration window is still left with Escape. The Files pane's
  // "Experiment Number" typed as 7 numbers the open experiment's empty
  // group when the window is left.
  std::string groupBefore, groupAfter;
  bool osciInFront = false;
  const auto lastGroup = [] {
    void* root = StimBase::State.DataFile.ViveroRoot;
    const auto* g = root != nullptr ? static_cast<const GroupRecord*>(Tree::Get(root, Tree::Entries(root))) : nullptr;
    return g == nullptr ? std::string("none") : std::string(g->Label) + " " + std::to_string(g->ExpNumber);
  };
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(3)); });
  add([&] { PostTypingOver(setup, 115, "7"); }, [&] { groupBefore = lastGroup(); });
  add(
      [] {
        ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
        ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
      },
      [&] {
        leftAgain = FrontTitle();
        osciInFront = ToolkitWindows::FrontWindow() == OsciDialog::Dialog.macWindow;
        tracedAfter = traced();
        groupAfter = lastGroup();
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
  // Escape leaves the Configuration window; the Oscilloscope comes forward,
  // titled with the experiment open in it.
  EXPECT_TRUE(osciInFront) << leftAgain;
  EXPECT_EQ(leftAgain, "anna_001");
  EXPECT_EQ(tracedBefore, 0);
  EXPECT_GT(tracedAfter, 0) << "trace 1 drawn in the colour chosen for it";
  EXPECT_EQ(spectroscopyOpened, "Spectroscopy Configuration");
  EXPECT_EQ(groupBefore, "E-1 1");
  EXPECT_EQ(groupAfter, "E-7 7") << "the experiment number applied on leaving";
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

// The Configuration window's items that shape other windows, worked with
// the mouse and keys on a first start (its pool the ready-made one the
// build delivers for the amplifier, its model cell broken into): on the
// General pane "Max. Shown Traces" typed as 6 (the Trace Assign pane shows
// six trace rows; leaving asks for the restart); on the Files pane a
// start-up protocol no pool holds (the choice to clear it), then one it
// holds; on the Display pane "Show 4 Amplifier Protocols", "Show 7 Fixed
// Control Protocols" and the PGF and protocol bars of the Control window
// hidden. Escape leaves: the Amplifier window has four protocol buttons,
// the Control window seven fixed ones holding the pool's protocols in
// order and neither bar. The Amplifier window's "Assign" gives a button a
// protocol of the pool by its index and name; the button runs it on the
// model cell; the name given to a second button leaves the first, and a
// name no protocol has clears the button. A fixed protocol button runs its
// protocol too. Last, "Hide Compensation Controls" rebuilds the Amplifier
// window without its compensation items.
TEST_F(StartedProgram, TheConfigurationsProtocolButtonsAndShownTracesShapeTheWindows) {
  std::filesystem::create_directories(P("settings"));
  // The build delivers the ready-made pools beside the program.
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  Script run;
  std::vector<std::string> indices = {"2", "4", "4"}, names = {"WHOLE-CELL", "WHOLE-CELL", "No Such Protocol"};
  std::vector<std::string> asked;  // the prompts of Assign and the questions, in order
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    const std::string text = AllText(d);
    if (text.find("Cannot find Solution Base:") != std::string::npos) return dialogtest::Click(ItemWithText(d, "Cancel"));
    if (text.find("Solution Base cound not be initialized:") != std::string::npos)
      return dialogtest::Click(ItemWithText(d, "Continue"));
    for (const char* q : {"Index of Amplifier Protocol", "Name of Amplifier Protocol"}) {
      if (text.find(q) == std::string::npos) continue;
      asked.push_back(text.substr(text.find(q)));
      std::vector<std::string>& answers = q[0] == 'I' ? indices : names;
      if (answers.empty()) return {};
      const std::string typed = answers.front();
      answers.erase(answers.begin());
      return dialogtest::TypeAndClick(typed, 1);
    }
    if (text.find("Startup Protocol") != std::string::npos || text.find("re-start") != std::string::npos) {
      asked.push_back(text);
      return dialogtest::Click(ItemWithText(d, text.find("re-start") != std::string::npos ? "No" : "Clear"));
    }
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  DialogTypes::DialogRecord& setup = SetupDialog::Dialog;
  DialogTypes::DialogRecord& ampl = Qor9Base::Dialog;
  DialogTypes::DialogRecord& control = ControlDialog::Dialog;
  const auto add = [&](std::function<void()> act, std::function<void()> seen = nullptr) {
    run.actions.push_back({std::move(act), std::move(seen)});
  };
  const auto escape = [] {
    ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
    ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
  };
  // Whether an item of a window is made and shown, and its title.
  const auto made = [](DialogTypes::DialogRecord& d, int32_t item) {
    const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
    return it != nullptr && it->kind != DialogTypes::KindNotKnown && it->visible;
  };
  const auto title = [](DialogTypes::DialogRecord& d, int32_t item) {
    const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
    return it == nullptr ? std::string("?") : std::string(it->text);
  };
  // The script waits while the protocol a button started runs in the
  // program's loop (at most 30 s).
  auto pressed = std::chrono::steady_clock::now();
  run.busy = [&] {
    return StimBase::State.ProtocolRunning && std::chrono::steady_clock::now() - pressed < std::chrono::seconds(30);
  };
  const auto press = [&](DialogTypes::DialogRecord& d, int32_t item) {
    pressed = std::chrono::steady_clock::now();
    PostItemClick(d, item);
  };
  struct Amp {
    bool ended = false;
    int mode = -1;
    double holding = 99, cslow = 0;
  };
  const auto amp = [&](Amp& a) {
    a.ended = !StimBase::State.ProtocolRunning;
    a.mode = StimBase::State.RecordingMode;
    a.holding = Q9Types::State.VHold;
    a.cslow = Q9Types::State.CSlow;
  };

  // The Configuration window: the General pane's "Max. Shown Traces".
  std::vector<bool> rows;
  std::string front, startup;
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(1)); });
  add([&] { PostTypingOver(setup, 12, "6"); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(6)); }, [&] {
    for (int32_t n = 1; n <= 8; ++n) rows.push_back(made(setup, 3 * n + 277) && made(setup, 3 * n + 278));
  });
  // Files: a start-up protocol the pool lacks (cleared), then SEAL.
  add([&] { PostItemClick(setup, SetupPanes::TabItem(3)); });
  add([&] { PostTyping(setup, 113, "Nope"); }, [&] { startup = Setup::Settings.StartProtocol; });
  add([&] { PostTyping(setup, 113, "SEAL"); });
  // Display: 4 amplifier protocols, 7 fixed protocols, no protocol row.
  add([&] { PostItemClick(setup, SetupPanes::TabItem(4)); });
  add([&] { PostListPick(setup, 124, 1); });
  add([&] { PostListPick(setup, 125, 1); });
  add([&] { PostItemClick(setup, 126); });
  add([&] { PostItemClick(setup, 127); });
  std::vector<bool> protocolButtons, fixedButtons;
  std::vector<std::string> fixedTitles;
  bool protocolRow = true, sequenceRow = true;
  int16_t amplProtocols = -1, fixedProtocols = -2, shownTraces = 0;
  add(escape, [&] {
    front = FrontTitle();
    amplProtocols = Setup::Settings.AmplProtocols;
    fixedProtocols = Setup::Settings.FixedProtocols;
    shownTraces = Setup::Settings.ShownTraces;
    for (int32_t i = 246; i <= 251; ++i) protocolButtons.push_back(made(ampl, i));
    for (int32_t k = 0; k < 8; ++k) {
      fixedButtons.push_back(made(control, ControlDialog::kFixedFirst + k));
      if (k < 7) fixedTitles.push_back(title(control, ControlDialog::kFixedFirst + k));
    }
    protocolRow = made(control, ControlDialog::kPrFirst);
    sequenceRow = made(control, ControlDialog::kPgFirst);
  });
  // The Amplifier window shown whole: SETUP, SEAL (the pipette's fast
  // capacitance compensated), then button 2 given WHOLE-CELL and pressed.
  Amp setupRun, assignedRun, fixedRun;
  std::vector<std::string> afterAssign, afterMove, afterClear;
  const auto buttons = [&](std::vector<std::string>& out) {
    for (int32_t i = 247; i <= 250; ++i) out.push_back(title(ampl, i));
  };
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); });
  add([&] { PostItemClick(ampl, 4); });  // "Show All": the right column with the protocol buttons
  add([&] { press(ampl, 146); }, [&] { amp(setupRun); });
  Amp sealRun;
  add([&] { press(ampl, 147); }, [&] { amp(sealRun); });
  add([&] { PostItemClick(ampl, 246); }, [&] { buttons(afterAssign); });
  add([&] { press(ampl, 248); }, [&] { amp(assignedRun); });
  add([&] { PostItemClick(ampl, 246); }, [&] { buttons(afterMove); });
  add([&] { PostItemClick(ampl, 246); }, [&] { buttons(afterClear); });
  // The Control window's first fixed button: SETUP again.
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); });
  add([&] { press(control, ControlDialog::kFixedFirst); }, [&] { amp(fixedRun); });
  // Display: "Hide Compensation Controls"; leaving rebuilds the Amplifier
  // window without its C-fast, C-slow and Rs-compensation items.
  std::vector<bool> compensationBefore, compensationAfter;
  const auto compensation = [&](std::vector<bool>& out) {
    for (int32_t i : {169, 175, 181, 189}) out.push_back(made(ampl, i));  // Auto C-fast, Auto C-slow, C-slow, Rs comp.
  };
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); },
      [&] { compensation(compensationBefore); });
  add([&] { PostItemClick(setup, 132); });
  add(escape, [&] { compensation(compensationAfter); });

  // The rig's model cell broken into (whole cell), without noise.
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\n";
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
  ASSERT_TRUE(run.loopReached);
  // Six trace rows on the Trace Assign pane; the restart asked for.
  EXPECT_EQ(shownTraces, 6);
  EXPECT_EQ(rows, (std::vector<bool>{true, true, true, true, true, true, false, false}));
  const std::vector<std::string> questions = {
      "Startup Protocol \"Nope\" not found!", "To activate the new setting(s), you have to re-start Torvane now:",
      "Index of Amplifier Protocol [1..4]:", "Name of Amplifier Protocol [2]:", "Index of Amplifier Protocol [1..4]:",
      "Name of Amplifier Protocol [4]:", "Index of Amplifier Protocol [1..4]:", "Name of Amplifier Protocol [4]:",
      // "No" to the restart leaves it to be asked again at the next leaving
      "To activate the new setting(s), you have to re-start Torvane now:"};
  EXPECT_EQ(asked.size(), questions.size());
  for (size_t i = 0; i < questions.size() && i < asked.size(); ++i)
    EXPECT_NE(asked[i].find(questions[i]), std::string::npos) << asked[i];
  EXPECT_EQ(startup, "") << "Clear empties the start-up protocol";
  EXPECT_STREQ(Setup::Settings.StartProtocol, "SEAL");
  // The rebuilt windows.
  EXPECT_EQ(amplProtocols, 4);
  EXPECT_EQ(fixedProtocols, 7);
  EXPECT_EQ(protocolButtons, (std::vector<bool>{true, true, true, true, true, false})) << "Assign and buttons 1 to 4";
  EXPECT_EQ(fixedButtons, (std::vector<bool>{true, true, true, true, true, true, true, false}));
  EXPECT_EQ(fixedTitles, (std::vector<std::string>{"SETUP", "SEAL", "WHOLE-CELL", "IV", "", "", ""}));
  EXPECT_FALSE(protocolRow);
  EXPECT_FALSE(sequenceRow);
  // The protocol buttons: assigned, moved, cleared.
  EXPECT_EQ(afterAssign, (std::vector<std::string>{"", "WHOLE-CELL", "", ""}));
  EXPECT_EQ(afterMove, (std::vector<std::string>{"", "", "", "WHOLE-CELL"}));
  EXPECT_EQ(afterClear, (std::vector<std::string>{"", "", "", ""}));
  // SETUP: on cell at no holding; the assigned WHOLE-CELL: whole cell at
  // -70 mV with C-slow at the model cell's membrane; the fixed SETUP again.
  const double membrane = AmplCell::Settings().cMembrane;
  EXPECT_TRUE(setupRun.ended);
  EXPECT_EQ(setupRun.mode, Amplifier::kOnCell);
  EXPECT_NEAR(setupRun.holding, 0.0, 1e-6);
  EXPECT_TRUE(sealRun.ended);
  EXPECT_TRUE(assignedRun.ended);
  EXPECT_EQ(assignedRun.mode, Amplifier::kWholeCell);
  EXPECT_NEAR(assignedRun.holding, -0.070, 1e-6);
  EXPECT_NEAR(assignedRun.cslow, membrane, 0.02 * membrane);
  EXPECT_EQ(compensationBefore, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(compensationAfter, (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(fixedRun.ended);
  EXPECT_EQ(fixedRun.mode, Amplifier::kOnCell);
  EXPECT_NEAR(fixedRun.holding, 0.0, 1e-6);
}

// The Amplifier window's items can be configured by its user. With
// Windows > Enable Icon Configuration checked, an option-drag moves its
// "SETUP" button by the mouse's movement, unless the option key is let go
// before the button. A command-click on the button opens the Item
// Configuration window on that item; "visible" unticked and "Done"
// clicked, the button is gone from the window: hidden, and its place drawn
// in the window's background. To bring it back the user opens the
// configuration on the "ONCELL" button beside it and types the hidden
// button's name, "Setup", into "Goto Item". Hiding disabled the button as
// well: "visible" and "enabled" ticked and "Done" clicked, the button is
// back, drawn as before. Picked again, the menu item ends the
// configuration mode.
TEST_F(StartedProgram, TheIconConfigurationMovesHidesAndShowsAnAmplifierButton) {
  std::filesystem::create_directories(P("settings"));
  constexpr int32_t kSetup = 146, kOncell = 147, kGoto = 6, kVisible = 37, kEnabled = 38, kDone = 1;
  constexpr uint8_t kOptionKey = 0x3A;  // its virtual key
  struct Seen {
    std::string what;
    bool configuring = false;  // the Item Configuration window shown
    int32_t selected = 0;      // the item it configures
    ToolkitTypes::Rect rect{};  // the button's place in the window
    std::string title = "";    // its title line
    bool visible = false;      // "SETUP" shown in the Amplifier window
    bool enabled = false;      // and enabled
    std::vector<uint32_t> pixels = {};  // its place in the window
    uint8_t mode = 0;
  };
  std::vector<Seen> seen;
  Script run;
  run.answer = &FirstStartUser;
  const auto look = [&](const std::string& what) {
    Seen s{what};
    DialogTypes::DialogRecord& amp = *Amplifier::DialogPtr;
    s.configuring = ModDialogConfig::ConfigDialog.open && ModDialogConfig::ConfigDialog.visible;
    s.selected = ModDialogConfig::SelectedItem;
    if (const DialogTypes::DialogItem* window = DialogTypes::ItemOf(ModDialogConfig::ConfigDialog, 0))
      s.title = window->text;
    s.visible = ModDialog::IsVisible(amp, kSetup);
    s.enabled = ModDialog::IsEnabled(amp, kSetup);
    const ToolkitTypes::Rect r = s.rect = DialogTypes::ItemOf(amp, kSetup)->rect;
    const auto port = ToolkitWindows::GetWindowPort(amp.macWindow);
    for (int32_t v = r.top; v < r.bottom; ++v)
      for (int32_t h = r.left; h < r.right; ++h)
        s.pixels.push_back(ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)));
    s.mode = ModDialogTools::ConfigMode;
    seen.push_back(s);
  };
  const auto act = [&](const std::string& what, std::function<void()> post) {
    run.actions.push_back({post, [&, what] { look(what); }});
  };
  const auto pick = [](const std::string& item) {
    return [item] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, item)); };
  };
  const auto onAmplifier = [](int32_t item, uint16_t modifiers) {
    return [item, modifiers] { PostItemClick(*Amplifier::DialogPtr, item, modifiers); };
  };
  const auto onConfiguration = [](int32_t item) {
    return [item] { PostItemClick(ModDialogConfig::ConfigDialog, item); };
  };
  act("Amplifier", pick("Amplifier"));
  act("configuration on", pick("Enable Icon Configuration"));
  // The button pressed in its middle with the option key held, moved
  // (dv, dh) and released; the option key let go before the button unless
  // `held`.
  const auto drag = [](int16_t dv, int16_t dh, bool held) {
    return [dv, dh, held] {
      DialogTypes::DialogRecord& amp = *Amplifier::DialogPtr;
      const ToolkitTypes::Rect r = DialogTypes::ItemOf(amp, kSetup)->rect;
      const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(amp.macWindow);
      const ToolkitTypes::Point from{static_cast<int16_t>(c.top + (r.top + r.bottom) / 2),
                                     static_cast<int16_t>(c.left + (r.left + r.right) / 2)};
      const ToolkitTypes::Point to{static_cast<int16_t>(from.v + dv), static_cast<int16_t>(from.h + dh)};
      // A hand's pace: the movement, the key and the button a sixth of a
      // second apart.
      ToolkitEvents::AdvanceTicks(60);
      const uint32_t t = ToolkitEvents::TickCount();
      ToolkitEvents::PostMouseDown(from, ToolkitTypes::optionKey, t);
      ToolkitEvents::PostMouseMove(to, t + 10);
      if (!held) ToolkitEvents::PostKeyUp(0, kOptionKey, 0, t + 20);
      ToolkitEvents::PostMouseUp(to, held ? ToolkitTypes::optionKey : 0, t + 30);
    };
  };
  act("option-drag", drag(10, 20, true));
  act("option let go", drag(10, 20, false));
  act("option-drag back", drag(-10, -20, true));
  act("command-click", onAmplifier(kSetup, ToolkitTypes::cmdKey));
  act("visible off", onConfiguration(kVisible));
  act("Done", onConfiguration(kDone));
  act("command-click beside", onAmplifier(kOncell, ToolkitTypes::cmdKey));
  act("Goto Item", [] {
    PostItemClick(ModDialogConfig::ConfigDialog, kGoto);
    ToolkitEvents::PostText("Setup");
    ToolkitEvents::PostKeyDown(9, ToolkitTypes::VKey::Tab);
  });
  act("visible on", onConfiguration(kVisible));
  act("enabled on", onConfiguration(kEnabled));
  act("Done again", onConfiguration(kDone));
  act("configuration off", pick("Enable Icon Configuration"));
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached);
  ASSERT_EQ(seen.size(), 14u);

  const auto at = [&](const std::string& what) -> const Seen& {
    for (const Seen& s : seen)
      if (s.what == what) return s;
    return seen.front();
  };
  const Seen& before = at("Amplifier");
  ASSERT_TRUE(before.visible);
  // The button drawn: more than the background's colour in its place.
  ASSERT_GT(std::set<uint32_t>(before.pixels.begin(), before.pixels.end()).size(), 1u);
  EXPECT_EQ(at("configuration on").mode, 1);
  ToolkitTypes::Rect moved = before.rect;
  ToolkitTypes::OffsetRect(moved, 20, 10);
  EXPECT_TRUE(ToolkitTypes::EqualRect(at("option-drag").rect, moved));
  EXPECT_TRUE(ToolkitTypes::EqualRect(at("option let go").rect, moved)) << "left where it was";
  EXPECT_TRUE(ToolkitTypes::EqualRect(at("option-drag back").rect, before.rect));
  const Seen& opened = at("command-click");
  EXPECT_TRUE(opened.configuring);
  EXPECT_EQ(opened.selected, kSetup);
  EXPECT_NE(opened.title.find("Setup\" (button"), std::string::npos) << opened.title;
  EXPECT_TRUE(at("visible off").visible) << "applied only with Done";
  const Seen& hidden = at("Done");
  EXPECT_FALSE(hidden.configuring);
  EXPECT_FALSE(hidden.visible);
  EXPECT_FALSE(hidden.enabled) << "a hidden item is disabled too";
  EXPECT_EQ(std::set<uint32_t>(hidden.pixels.begin(), hidden.pixels.end()).size(), 1u)
      << "only the window's background where the button was";
  EXPECT_EQ(at("command-click beside").selected, kOncell);
  const Seen& reopened = at("Goto Item");
  EXPECT_TRUE(reopened.configuring);
  EXPECT_EQ(reopened.selected, kSetup);
  EXPECT_NE(reopened.title.find("Setup\" (button"), std::string::npos) << reopened.title;
  EXPECT_FALSE(reopened.visible);
  const Seen& back = at("Done again");
  EXPECT_FALSE(back.configuring);
  EXPECT_TRUE(back.visible);
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.pixels, before.pixels) << "drawn as before";
  EXPECT_EQ(at("configuration off").mode, 0);
}

// Escape is Cancel in a window that has a Cancel button; the Amplifier
// window has none, so Escape pressed while it is in front leaves it open
// and in front, as it leaves its settings.
TEST_F(StartedProgram, EscapeLeavesTheAmplifierWindowOpen) {
  std::filesystem::create_directories(P("settings"));
  struct Seen {
    bool open = false;
    bool visible = false;
    std::string front;
  };
  std::vector<Seen> seen;
  Script run;
  run.answer = &FirstStartUser;
  const auto look = [&] {
    const DialogTypes::DialogRecord& amp = *Amplifier::DialogPtr;
    seen.push_back({amp.open, amp.open && amp.visible, FrontTitle()});
  };
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, look});
  run.actions.push_back({[] {
                           ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
                           ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
                         },
                         look});
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].visible) << seen[0].front;
  EXPECT_TRUE(seen[1].open);
  EXPECT_TRUE(seen[1].visible);
  EXPECT_EQ(seen[1].front, seen[0].front);
}

// Runs the program `edition` with the settings file `settings` and the
// script `run` on a rig whose model 800 sits on the USB, powered and
// ready, its settings as `adjust` leaves them; the texts of the dialogs the
// run showed.
std::string RunWithTheModel800(const std::string& folder, const std::string& settings, Script& run,
                               Program::DefineProc edition,
                               const std::function<void(SimQor800::Settings&)>& adjust = nullptr) {
  SimHid::Reset();
  SimHid::Install();
  SimQor800::Reset();
  SimQor800::Add();
  if (adjust) adjust(SimQor800::State());
  Qor800Ampl::PowerUpPeriod = 0;
  Start(folder, {"-NOLOGO", settings}, run, edition);
  SimQor800::Reset();
  SimHid::Remove();
  SimHid::Reset();
  std::string said;
  for (const auto& d : run.shown) said += AllText(d) + "\n";
  return said;
}

// Stores in `path` the settings of a model 800 over the USB (remote
// control) without an acquisition interface as the program `name` (an
// amplifier-only edition or not) writes them after a start with that
// choice; `more` changes further settings first. FALSE when the file could
// not be written.
bool StoreModel800WithoutAnInterface(const std::string& path, const char* name, bool amplOnly,
                                     const std::function<void(Setup::SettingsRecord&)>& more = nullptr) {
  return StoreSettings(path, name, amplOnly, [&](Setup::SettingsRecord& c) {
    c.ActiveAmpl = c.OldAmpl = 5;
    c.AmplVersion = 'C';
    c.ADBoard = 4;
    if (more) more(c);
  });
}

// A first start of the amplifier-only edition on a rig whose model 800 sits
// on the USB without an acquisition interface: the user picks "QOR 800,
// remote mode" and "No AD-Board" in the start-up dialog and clicks Continue.
// The start brings the model 800 into service without an interface, the
// configuration keeps "No AD-Board", and so does the settings file stored
// at the end (the next start must not look for an interface).
TEST_F(StartedProgram, TheModel800WithoutAnInterfaceChosenAtStartIsStartedAndKept) {
  std::filesystem::create_directories(P("settings"));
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
  RunWithTheModel800(dir_, P("settings/Amvero.set"), run, &DefineAmvero);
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
  // The settings a start with that choice stores.
  ASSERT_TRUE(StoreModel800WithoutAnInterface(P("settings/Amvero.set"), "Amvero", true));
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
  const std::string said = RunWithTheModel800(dir_, P("settings/Amvero.set"), run, &DefineAmvero);
  ASSERT_TRUE(run.loopReached) << said;
  EXPECT_FALSE(startDialog);
  EXPECT_EQ(board, 4) << said;
  EXPECT_TRUE(noBoard);
  EXPECT_EQ(kind, Amplifier::kQor800);
  EXPECT_TRUE(active) << "the model 800 was not started";
  EXPECT_EQ(status, 0) << "no interface";
  EXPECT_EQ(said.find("VRL"), std::string::npos) << said;
}

// The acquisition program with the model 800 over the USB under local
// control (the user sets it on its front panel) and no acquisition
// interface: the Windows menu offers no I/O Control window
// then, but settings that keep it shown bring it up at start. Its
// amplifier rows come from what the amplifier reports (its gain, filter
// and series resistance, set at the amplifier); a DA value and a digital
// word typed there find no interface to go to, and the program neither
// stops nor opens one.
TEST_F(StartedProgram, TheModel800WithoutAnInterfaceFillsTheIOControlWindowFromTheAmplifier) {
  std::filesystem::create_directories(P("settings"));
  // The settings of such a start, the window shown with its current gain,
  // bandwidth and series-resistance rows, the last two read from the
  // amplifier, as the Configuration window's I/O Control pane leaves them.
  ASSERT_TRUE(StoreModel800WithoutAnInterface(P("settings/Torvane.set"), "Torvane", false, [](Setup::SettingsRecord& c) {
    c.ActiveAmpl = c.OldAmpl = 6;
    c.IOParamShow = true;
    c.IGain.Show = c.Bandwidth.Show = c.RSeries.Show = true;
    c.Bandwidth.Source = c.RSeries.Source = 17;
    c.ShowDacs = c.ShowDigOut = true;
  }));
  Script run;
  run.answer = &FirstStartUser;
  DialogTypes::DialogRecord& io = IOControls::Dialog;
  constexpr int32_t kGain = 112, kBandwidth = 166, kRSeries = 174, kDac1 = 14, kDigWord = 7;
  // What a field shows: its value times its display factor (NaN without it).
  const auto shown = [](int32_t item) {
    const DialogTypes::DialogItem* it = DialogTypes::ItemOf(IOControls::Dialog, item);
    if (it == nullptr || it->value == nullptr) return std::nan("");
    return *static_cast<const double*>(it->value) * (it->scale != 0 ? it->scale : 1.0);
  };
  std::string menuItems, gainUnit;
  double gain = 0, bandwidth = 0, rseries = 0, dac1 = 0;
  int32_t status = -1;
  bool visible = false, stillOpen = false;
  run.actions.push_back({[] {}, [&] {
                           for (int32_t i = 1; i <= ModMenus::CountItems(MainMenus::MainMenu); ++i)
                             menuItems += ItemText(MainMenus::MainMenu, i) + "|";
                           visible = io.open && io.visible;
                         }});
  // The program's loop runs on until the driver's idle queries have asked
  // for the gain, the filter and the series resistance, and a second more
  // for the monitor to refresh the window (20 s at the most).
  using Clock = std::chrono::steady_clock;
  Clock::time_point waitStart{}, asked{};
  bool waiting = false;
  run.busy = [&] {
    if (!waiting) return false;
    const Clock::time_point now = Clock::now();
    if (now - waitStart > std::chrono::seconds(20)) return false;
    if (asked == Clock::time_point{}) {
      int found = 0;
      for (const std::string& c : SimQor800::Commands())
        found |= (c == "get_gain" ? 1 : 0) | (c == "get_filter" ? 2 : 0) | (c == "get_rseries" ? 4 : 0);
      if (found == 7) asked = now;
      return true;
    }
    return now - asked < std::chrono::seconds(1);
  };
  run.actions.push_back({[&] {
                           waiting = true;
                           waitStart = Clock::now();
                         },
                         [&] { waiting = false; }});
  run.actions.push_back({[] {}, [&] {
                           gain = shown(kGain);
                           bandwidth = shown(kBandwidth);
                           rseries = shown(kRSeries);
                           if (const DialogTypes::DialogItem* it = DialogTypes::ItemOf(io, kGain)) gainUnit = it->unit;
                         }});
  run.actions.push_back({[&] { PostTypingOver(io, kDac1, "0.5"); }, [&] { dac1 = Digitizer::IO.Dac[1].Volts; }});
  run.actions.push_back({[&] { PostTypingOver(io, kDigWord, "5"); }, [&] {
                           status = Vrl::Status();
                           stillOpen = io.open;
                         }});
  // The amplifier as the user set it: 5 mV/pA, 10 kHz, 7 MOhm.
  const std::string said =
      RunWithTheModel800(dir_, P("settings/Torvane.set"), run, &DefineTorvane, [](SimQor800::Settings& a) {
        a.gain = 5.0;
        a.filter = 10000;
        a.rseries = 7e6;
      });
  ASSERT_TRUE(run.loopReached) << said;
  EXPECT_EQ(menuItems.find("I/O Control"), std::string::npos) << menuItems;
  ASSERT_TRUE(visible) << said;
  EXPECT_NEAR(gain, 5.0, 1e-6) << gainUnit << ": the amplifier's gain";
  EXPECT_EQ(gainUnit, " mV/pA");
  EXPECT_NEAR(bandwidth, 10000, 1e-6) << "the amplifier's filter";
  EXPECT_NEAR(rseries, 7e6, 1e-3) << "the amplifier's series resistance";
  EXPECT_NEAR(dac1, 0.5, 1e-9) << "the typed value kept";
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(status, 0) << "no interface";
  EXPECT_EQ(said.find("VRL"), std::string::npos) << said;
}

// The example help file of the user's guide (the block after its tool-tip
// paragraph's "For example"), empty when the guide has none.
std::string GuideHelpFile() {
  std::ifstream in(FILES_GUIDE_FILE);
  std::string line, text;
  bool example = false, block = false;
  while (std::getline(in, line)) {
    if (line.find("Tool tips:") != std::string::npos) example = true;
    if (!example) continue;
    const size_t start = line.find_first_not_of(' ');
    const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
    if (trimmed.rfind("```", 0) == 0) {
      if (block) return text;
      block = true;
    } else if (block) {
      text += trimmed + "\n";
    }
  }
  return "";
}

// The guide's help file beside the settings of a first start (no version
// line; a comment; one line per tool tip) and a line naming no item: every
// edition takes the tip of the Amplifier window's "Gain" and offers "Show
// Tooltips"; switched on, the mouse resting on "Gain" shows the tip. Each
// edition starts in a process of its own (a program runs once per process).
TEST_F(StartedProgram, EachEditionsHelpFileGivesItsToolTipsOnAFirstStart) {
  const std::string help = GuideHelpFile();
  ASSERT_NE(help, "") << "the user's guide's example help file";
  const std::vector<std::pair<Program::DefineProc, std::string>> editions = {
      {&DefineTorvane, "Amplifier"}, {&DefineAmvero, "Amplifier"}, {&DefineGalvi, "Potentiostat"},
      {&DefineStimra, "Potentiostat"}, {&DefineScriva, "Amplifier"}};
  for (const auto& entry : editions) {
    // (a named reference, not a structured binding: the lambdas below take
    // it, which clang 14 refuses for a binding)
    const Program::DefineProc edition = entry.first;
    const std::string& target = entry.second;
    const std::string name = ProgramFile(edition);
    SCOPED_TRACE(name);
    const std::string folder = P(name);
    std::filesystem::create_directories(folder + "/settings");
    std::ofstream(folder + "/settings/" + name + ".hlp", std::ios::binary)
        << help << "E NoSuchItem;Nothing;A line naming no item is skipped.\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Script run;
      std::vector<std::string> said;
      run.answer = [&](const dialogtest::Snapshot& d) {
        said.push_back(AllText(d));
        return FirstStartUser(d);
      };
      bool loaded = false, offered = false, on = false;
      int32_t index = 0;
      std::string title, text;
      const auto gain = [] {
        DialogTypes::DialogRecord* d = Amplifier::DialogPtr;
        for (int32_t i = 1; d != nullptr && i <= d->lastItem; ++i) {
          DialogTypes::DialogItem* it = DialogTypes::ItemOf(*d, i);
          if (it != nullptr && std::string(it->name) == "Gain") return it;
        }
        return static_cast<DialogTypes::DialogItem*>(nullptr);
      };
      run.actions.push_back({[] {}, [&] {
                               loaded = HelpDialog::FileLoaded();
                               offered = ModMenus::GetItemEnabled(
                                   ModMenus::HelpMenu, ItemNamed(ModMenus::HelpMenu, "Show Tooltips"));
                               if (DialogTypes::DialogItem* it = gain()) index = it->helpIndex;
                             }});
      run.actions.push_back({[] { PostPick(ModMenus::HelpMenu, ItemNamed(ModMenus::HelpMenu, "Show Tooltips")); },
                             [&] { on = HelpDialog::DoShow(); }});
      run.actions.push_back({[&] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, target)); }, nullptr});
      // The mouse comes to rest on "Gain".
      run.actions.push_back({[&] {
                               DialogTypes::DialogItem* it = gain();
                               if (it == nullptr || Amplifier::DialogPtr == nullptr) return;
                               const ToolkitTypes::Rect r = it->rect;
                               const ToolkitTypes::Rect content =
                                   ToolkitWindows::GetWindowContentRect(Amplifier::DialogPtr->macWindow);
                               ToolkitEvents::PostMouseMove({static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                                                             static_cast<int16_t>(content.left + (r.left + r.right) / 2)});
                             },
                             [&] {
                               for (int i = 0; i < 10 && !HelpDialog::WindowShown(); ++i) {
                                 ToolkitEvents::AdvanceTicks(10);
                                 ModDialogLoop::DoPoll(true);
                               }
                               title = HelpDialog::ShownTitle();
                               text = HelpDialog::ShownText();
                             }});
      Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/" + name + ".set"}, run, edition);
      EXPECT_TRUE(run.loopReached);
      for (const std::string& s : said) EXPECT_EQ(s.find("file is empty"), std::string::npos) << s;
      EXPECT_TRUE(loaded) << "the help file's tool tips taken";
      EXPECT_GT(index, 0) << "the Amplifier window's Gain has its tip";
      EXPECT_TRUE(offered) << "\"Show Tooltips\" enabled";
      EXPECT_TRUE(on);
      EXPECT_EQ(title, "Gain");
      EXPECT_EQ(text, "The current monitor's gain.");
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << "'s start (its failures above)";
  }
}

// Numbers typed into the Amplifier window's V-membrane on a first start:
// one beyond the field's limits is set to the nearer limit (the model 10
// board's largest holding: its stimulus scale of 0.1 times the interface's
// 10.24 V, 1024 mV), held at the headstage and shown in the field; a text
// that is no number leaves the holding as it was.
TEST_F(StartedProgram, ANumberTypedBeyondVMembranesLimitsIsHeldAtTheLimitAndShown) {
  std::filesystem::create_directories(P("settings"));
  Script run;
  run.answer = &FirstStartUser;
  struct Seen {
    double holding = 0;
    std::string shown;
  };
  std::vector<Seen> seen;
  const auto look = [&] {
    DialogTypes::DialogRecord& d = *Amplifier::DialogPtr;
    DialogTypes::DialogRecord* saved = ModDialog::DialogPtr;
    ModDialog::DialogPtr = &d;
    ModDialogTools::ConvertToString(142);
    std::string text = DialogTypes::ItemOf(d, 142)->text;
    text.erase(0, text.find_first_not_of(' '));
    ModDialog::DialogPtr = saved;
    seen.push_back({StimBase::State.Holding, text});
  };
  for (const char* typed : {"5000", "-20", "9.98s", "-5000"})
    run.actions.push_back({[typed] { PostTypingOver(*Amplifier::DialogPtr, 142, typed); }, look});
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached);
  ASSERT_EQ(seen.size(), 4u);
  // The limit, as close as the 16-bit output comes to it (one step of
  // 10.24 V / 32768 at the headstage's 0.1).
  const double limit = 0.1 * 10.24, step = 0.1 * 10.24 / 32768;
  EXPECT_NEAR(seen[0].holding, limit, step);
  EXPECT_EQ(seen[0].shown, "1024.0 mV");
  EXPECT_NEAR(seen[1].holding, -0.020, 1e-9);
  EXPECT_EQ(seen[1].shown, "-20.0 mV");
  EXPECT_NEAR(seen[2].holding, -0.020, 1e-9) << "no number: the holding stays";
  EXPECT_EQ(seen[2].shown, "-20.0 mV");
  EXPECT_NEAR(seen[3].holding, -limit, step);
  EXPECT_EQ(seen[3].shown, "-1024.0 mV");
}


// The help file beside the settings, gone, emptied, cut to half, damaged in
// its middle or a folder in its place, met by the start as a user meets it:
// help is optional, so a file the start does not find (gone, or a folder)
// says nothing and the start goes on without tool tips; an empty file says
// so once; a cut or damaged file gives the entries it holds whole (the
// "Gain" entry stands before the middle, the lines after it name no item).
// Every start reaches its main loop, and the file is left as the fault left
// it.
TEST_F(StartedProgram, AFaultyHelpFileAtTheStartGivesOnlyWhatItHolds) {
  using filefaults::Fault;
  std::string good = "; the rig's tool tips\nE Gain;Gain;The current monitor's gain.\n";
  for (int i = 0; i < 12; ++i)
    good += "E NoSuchItem" + std::to_string(i) + ";Nothing;" + std::string(60, 'x') + "\n";
  struct Case {
    Fault fault;
    const char* message;  // the one message the start shows ("" none)
    bool tips;            // "Show Tooltips" offered, "Gain" with its tip
  };
  const Case cases[] = {
      {Fault::Missing, "", false},
      {Fault::Empty, "HelpFile - file is empty.", false},
      {Fault::CutShort, "", true},
      {Fault::Damaged, "", true},
      {Fault::Unreadable, "", false},  // a folder in its place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    const std::string folder = P(std::string("help-") + filefaults::NameOf(c.fault));
    std::filesystem::create_directories(folder + "/settings");
    const std::string path = folder + "/settings/Torvane.hlp";
    filefaults::Restore(path, good);
    const std::string onDisk = filefaults::Inject(path, c.fault);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Script run;
      std::vector<std::string> said;
      run.answer = [&](const dialogtest::Snapshot& d) {
        const std::string text = AllText(d);
        // The first start's questions about the solution base are not the help file's.
        if (text.find("Solution Base") == std::string::npos) said.push_back(text);
        return FirstStartUser(d);
      };
      bool loaded = false, offered = false;
      std::string title, text;
      const auto gain = [] {
        DialogTypes::DialogRecord* d = Amplifier::DialogPtr;
        for (int32_t i = 1; d != nullptr && i <= d->lastItem; ++i) {
          DialogTypes::DialogItem* it = DialogTypes::ItemOf(*d, i);
          if (it != nullptr && std::string(it->name) == "Gain") return it;
        }
        return static_cast<DialogTypes::DialogItem*>(nullptr);
      };
      run.actions.push_back({[] {}, [&] {
                               loaded = HelpDialog::FileLoaded();
                               offered = ModMenus::GetItemEnabled(
                                   ModMenus::HelpMenu, ItemNamed(ModMenus::HelpMenu, "Show Tooltips"));
                             }});
      run.actions.push_back({[] { PostPick(ModMenus::HelpMenu, ItemNamed(ModMenus::HelpMenu, "Show Tooltips")); },
                             nullptr});
      run.actions.push_back(
          {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, nullptr});
      run.actions.push_back({[&] {
                               DialogTypes::DialogItem* it = gain();
                               if (it == nullptr || Amplifier::DialogPtr == nullptr) return;
                               const ToolkitTypes::Rect r = it->rect;
                               const ToolkitTypes::Rect content =
                                   ToolkitWindows::GetWindowContentRect(Amplifier::DialogPtr->macWindow);
                               ToolkitEvents::PostMouseMove({static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                                                             static_cast<int16_t>(content.left + (r.left + r.right) / 2)});
                             },
                             [&] {
                               for (int i = 0; i < 10 && !HelpDialog::WindowShown(); ++i) {
                                 ToolkitEvents::AdvanceTicks(10);
                                 ModDialogLoop::DoPoll(true);
                               }
                               if (HelpDialog::WindowShown()) {
                                 title = HelpDialog::ShownTitle();
                                 text = HelpDialog::ShownText();
                               }
                             }});
      Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/Torvane.set"}, run);
      EXPECT_TRUE(run.loopReached) << "the start goes on";
      if (c.message[0] == 0) {
        for (const std::string& s : said) EXPECT_EQ(s.find("HelpFile"), std::string::npos) << s;
        for (const std::string& s : said) EXPECT_EQ(s.find("Loading \""), std::string::npos) << s;
      } else {
        int shown = 0;
        for (const std::string& s : said) shown += s.find(c.message) != std::string::npos ? 1 : 0;
        EXPECT_EQ(shown, 1) << "said once: " << c.message;
        for (const std::string& s : said)
          if (s.find(c.message) == std::string::npos) EXPECT_EQ(s.find("HelpFile"), std::string::npos) << s;
      }
      EXPECT_EQ(loaded, c.tips);
      EXPECT_EQ(offered, c.tips) << "\"Show Tooltips\"";
      EXPECT_EQ(title, c.tips ? "Gain" : "");
      EXPECT_EQ(text, c.tips ? "The current monitor's gain." : "");
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start (its failures above)";
    EXPECT_EQ(filefaults::Exists(path), c.fault != Fault::Missing);
    EXPECT_EQ(filefaults::Content(path), onDisk) << "the help file as the fault left it";
  }
}

// The board that does not open when the program starts (the simulator's
// openings refused from the configuration on), met by the start as a user
// meets it: the start's question once, with "Exit", "\"Demo\" Mode" and
// "Repeat". "Repeat" tries again, the board opens, and "Test" from the
// Control window records its series into a new experiment; "\"Demo\" Mode"
// goes on without the interface. Either way the program reaches its loop.
int32_t gRefusedOpenings = 0;
void RefuseTheBoardsOpenings(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  const auto refuse = library == nullptr ? nullptr
                                         : reinterpret_cast<VrlSim_SetOpenFailures_t>(
                                               HostLibrary::Find(library, "VrlSim_SetOpenFailures"));
  ASSERT_NE(refuse, nullptr);
  refuse(gRefusedOpenings);
}
void DefineTorvaneWithABoardThatDoesNotOpen() {
  DefineTorvane();
  Torvane::AfterConfiguration = &RefuseTheBoardsOpenings;
}

TEST_F(StartedProgram, ABoardThatDoesNotOpenAtTheStartIsAskedForAgainOrLeft) {
  struct Case {
    const char* answer;  // to the start's question
    int32_t refused;     // openings refused (-1: every one)
    bool open, records;
  };
  const Case cases[] = {{"Repeat", 1, true, true}, {"\"Demo\" Mode", -1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string folder = P(std::string("board-") + (c.open ? "repeat" : "demo"));
    std::filesystem::create_directories(folder + "/settings");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      gRefusedOpenings = c.refused;
      Script run;
      int asked = 0;
      std::string said;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        if (ItemWithText(d, "Exit") != 0 && ItemWithText(d, "\"Demo\" Mode") != 0 && ItemWithText(d, "Repeat") != 0) {
          ++asked;
          return dialogtest::Click(ItemWithText(d, c.answer));
        }
        return FirstStartUser(d);
      };
      bool open = false;
      int32_t sweeps = 0;
      auto pressed = std::chrono::steady_clock::now();
      run.busy = [&pressed] {
        return (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
               std::chrono::steady_clock::now() - pressed < std::chrono::seconds(60);
      };
      run.actions.push_back({[] {}, [&] { open = Vrl::Status() != 0; }});
      if (c.records) {
        run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
        run.actions.push_back(
            {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
        run.actions.push_back({[&pressed] {
                                 pressed = std::chrono::steady_clock::now();
                                 PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);
                               },
                               [&] {
                                 void* root = StimBase::State.DataFile.ViveroRoot;
                                 void* group = root != nullptr ? Tree::Get(root, Tree::Entries(root)) : nullptr;
                                 void* series = group != nullptr ? Tree::Get(group, Tree::Entries(group)) : nullptr;
                                 sweeps = series != nullptr ? Tree::Entries(series) : 0;
                               }});
      }
      Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/Torvane.set"}, run,
            &DefineTorvaneWithABoardThatDoesNotOpen);
      EXPECT_TRUE(run.loopReached) << said;
      EXPECT_EQ(asked, 1) << said;
      EXPECT_EQ(open, c.open) << "the interface after the answer";
      if (c.records) EXPECT_GT(sweeps, 0) << "the series recorded after the board opened";
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start (its failures above)";
  }
}

}  // namespace startedprogramtest
