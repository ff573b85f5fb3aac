// The Configuration window's items worked as a user works them, in the
// whole program started on the simulated rig (see StartedProgramSupport.h),
// each followed to what the user sees of it: the I/O Control window it
// rebuilds and the board's outputs that window sets, the Notebook lines
// and analysis graphs of recorded sweeps, the drawn buttons, the
// experiment file on the disk, the quit's question and the settings file,
// and the next start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9Types.h"
#include "analysis/OnlineRun.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupPanes.h"
#include "files/AmplTree.h"
#include "files/FileDialog.h"
#include "files/FileIO.h"
#include "platform/HostLibrary.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "records/StimBase.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "sim/amplifier/OutsideAmp.h"
#include "stimulus/PgfDialog.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/base/FileFaults.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ButtonColors.h"
#include "ui/dialogs/FontsDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"

namespace configurationrig {

using namespace startedprogram;

class ConfigurationRig : public StartedProgram {};

// The first start's questions: the solution base it names is missing and
// the user goes on without one.
bool MissingBase(const dialogtest::Snapshot& d, dialogtest::Step& step) {
  const std::string text = AllText(d);
  if (text.find("Cannot find Solution Base:") != std::string::npos) {
    step = dialogtest::Click(ItemWithText(d, "Cancel"));
    return true;
  }
  if (text.find("Solution Base cound not be initialized:") != std::string::npos) {
    step = dialogtest::Click(ItemWithText(d, "Continue"));
    return true;
  }
  return false;
}

void PostEscape() {
  ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
  ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Escape);
}

// The application menu's "Quit Torvane" picked with the mouse.
void PostQuit() {
  ToolkitMenus::MenuRef m = ToolkitMenus::GetMenuHandle(1);
  int16_t item = 0;
  for (int16_t i = 1; m != nullptr && i <= ToolkitMenus::CountMenuItems(m); ++i) {
    char text[80] = {};
    ToolkitMenus::GetMenuItemText(m, i, text, sizeof text);
    if (std::string(text) == "Quit Torvane") item = i;
  }
  if (item == 0) {
    ADD_FAILURE() << "no Quit in the application menu";
    return;
  }
  PostPick(1, item);
}

// Whether an item of a window is made and shown.
bool Made(DialogTypes::DialogRecord& d, int32_t item) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  return d.open && it != nullptr && it->kind != DialogTypes::KindNotKnown && it->visible;
}

// The pixels of a window's content drawn in the colour `rgb` (0xRRGGBB).
int32_t PixelsOf(DialogTypes::DialogRecord& d, uint32_t rgb) {
  if (!d.open || d.macWindow == nullptr) return -1;
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
  int32_t n = 0;
  for (int16_t v = c.top; v < c.bottom; ++v)
    for (int16_t h = c.left; h < c.right; ++h) n += (ToolkitScreen::ScreenPixel(h, v) & 0xFFFFFF) == rgb;
  return n;
}

// The points the analysis's first graph holds.
std::vector<std::pair<double, double>> GraphPoints() {
  std::vector<std::pair<double, double>> points;
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(0, true, index, state))
    points.push_back({OnlineRun::GetResult_X(index, 0, 0), OnlineRun::GetResult_Y(index, 0, 0)});
  return points;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of the line "key value" of a settings file ("" when none).
std::string SettingOf(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + " ", 0) != 0) continue;
    std::string value = line.substr(key.size());
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return "";
}

// The script waits while a sequence the Control window started at
// `pressed` records (at most a minute).
void WaitWhileRecording(Script& run, const std::chrono::steady_clock::time_point& pressed) {
  run.busy = [&pressed] {
    return (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
           std::chrono::steady_clock::now() - pressed < std::chrono::seconds(60);
  };
}

// The user's recording of "Test" into a new experiment: File ▸ New..., the
// Control window from the main menu, its "Test" button (at `pressed`, for
// the wait while it records); `seen` looks at what it recorded.
// `sequence` counts the Control window's sequence buttons from 0 ("Test");
// each button has its label item beside it.
void RecordTestInANewExperiment(Script& run, std::chrono::steady_clock::time_point& pressed,
                                const std::function<void()>& seen, int32_t sequence = 0) {
  run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
  run.actions.push_back({[&pressed, sequence] {
                           pressed = std::chrono::steady_clock::now();
                           PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst + 2 * sequence);
                         },
                         seen});
}

// `body` (a start of the program) in a process of its own: a program runs
// once per process. Its failures are reported there; here, whether it had any.
void InAProcessOfItsOwn(const std::function<void()>& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    std::fflush(stdout);  // the failures reported there, before the process ends without flushing
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start in its own process (its failures above)";
}

// The present output of the simulated Vrl18: analog output 0..7, the main
// digital port 8.
int32_t BoardOutput(int32_t channel) {
  // The program's own copy of the library (the loader hands out the one
  // loaded), kept for the whole run.
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  static const auto output =
      library == nullptr ? nullptr : reinterpret_cast<VrlSim_Output_t>(HostLibrary::Find(library, "VrlSim_Output"));
  return output == nullptr ? -99999 : output(1, channel);
}

// The colour picker's answer: the colour 0xRRGGBB typed into its red, green
// and blue fields (each 8-bit value n as n * 257), then OK.
dialogtest::Step PickColour(uint32_t rgb) {
  return [rgb](ToolkitDialogs::DialogRef p, int16_t&) {
    ToolkitDialogs::SetDialogItemText(p, 6, std::to_string(((rgb >> 16) & 0xFF) * 257).c_str());
    ToolkitDialogs::SetDialogItemText(p, 8, std::to_string(((rgb >> 8) & 0xFF) * 257).c_str());
    ToolkitDialogs::SetDialogItemText(p, 10, std::to_string((rgb & 0xFF) * 257).c_str());
    ToolkitEvents::PostClick(dialogtest::ItemCentre(p, 1));
  };
}

// The Configuration window's Display, Files, I/O Control and Misc. items,
// worked with the mouse and keys on a first start (the build's ready-made
// pool and analysis, the model cell broken into), each to its effect:
//
// | item | effect |
// |---|---|
// | Display: "Button Colors", "Button" picked | every button drawn in the colour |
// | Display: "Fonts", the general font's size 16 | the windows' texts drawn larger |
// | Display: "Digits: Notebook" 5 | analysis values in the Notebook with 5 significant digits |
// | Display: "Wipe at Start" unticked | no wipe at a series' start: the analysis graph goes on across series |
// | I/O Control: "Show Digital In", "Show AD Values" unticked; "Show 8 Values", the first value's name; the first user parameter shown and named | the rebuilt I/O Control window without them, with eight values, the first so labelled, and the parameter's row |
// | I/O Control: "Show Digital Out", "Show DA Controls" kept | the word and volts typed there at the board's outputs |
// | Misc.: "Analysis: Sweeps" below "Max. Sweep Redrawn", then above | refused with its alert; then the graph's store begins anew |
// | Misc.: "Analysis: Include Headers" unticked | no analysis header line in the Notebook at the next series |
// | Files: "Make Bundle Files" unticked | the closed experiment keeps its members beside it, "DAT1" |
// | Files: "Save Settings File" unticked, "Verify Quit" kept | Quit asks, "Exit" the default; "Cancel" goes on; "Exit" leaves the settings file as it was |
TEST_F(ConfigurationRig, TheDisplayIOFilesAndMiscItemsShapeWhatTheRigRecordsDrawsAndAsks) {
  std::filesystem::create_directories(P("settings"));
  std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  constexpr uint32_t kButton = 0xCCEEAA;
  Script run;
  std::vector<std::string> alerts;
  dialogtest::Snapshot quitQuestion;
  int32_t quitAsked = 0;
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    dialogtest::Step step;
    if (MissingBase(d, step)) return step;
    if (d.templateId == 3900) return PickColour(kButton);
    const std::string text = AllText(d);
    if (text.find("Exit Torvane:") != std::string::npos) {
      // "Cancel" the first time, "Exit" the second.
      quitQuestion = d;
      return dialogtest::Click(ItemWithText(d, ++quitAsked == 1 ? "Cancel" : "Exit"));
    }
    if (const int16_t no = ItemWithText(d, "Don't Save")) return dialogtest::Click(no);
    alerts.push_back(text);
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  DialogTypes::DialogRecord& setup = SetupDialog::Dialog;
  DialogTypes::DialogRecord& control = ControlDialog::Dialog;
  DialogTypes::DialogRecord& io = IOControls::Dialog;
  // The front window after each action, for the messages of failures.
  std::string fronts;
  const auto add = [&](std::function<void()> act, std::function<void()> seen = nullptr) {
    run.actions.push_back({std::move(act), [&, seen] {
                             fronts += std::to_string(fronts.empty() ? 1 : std::count(fronts.begin(), fronts.end(), '\n') + 1) +
                                       ": " + FrontTitle() + "\n";
                             if (seen) seen();
                           }});
  };
  // The menu's number is known once the program made its menus.
  const auto pick = [](const int32_t& menu, const std::string& item) {
    return [&menu, item] { PostPick(menu, ItemNamed(menu, item)); };
  };
  auto pressed = std::chrono::steady_clock::now();
  WaitWhileRecording(run, pressed);
  const auto press = [&](int32_t item) {
    return [&, item] {
      pressed = std::chrono::steady_clock::now();
      PostItemClick(control, item);
    };
  };
  constexpr int32_t kTest = ControlDialog::kPgFirst, kIV = ControlDialog::kPgFirst + 2;

  // The I/O Control window and the buttons before: everything shown, no
  // button in the colour to come.
  struct IOWindow {
    bool digIn = false, digOut = false, dac1 = false, adc1 = false;
    bool user1 = false;                // the first user parameter's row
    std::string user1Name;
    int32_t values = 0;                // value fields shown
    std::string firstName, lastName;  // the first and last one's labels
  } ioBefore, ioAfter;
  const auto ioLook = [&](IOWindow& w) {
    w.digIn = Made(io, 8);
    w.digOut = Made(io, 7);
    w.dac1 = Made(io, 14);
    w.adc1 = Made(io, 23);
    w.user1 = Made(io, 146);
    w.user1Name = Setup::Settings.UserParam[0].Name;
    constexpr int32_t kValue1 = 39, kValueLabel1 = 71;
    while (w.values < 32 && Made(io, kValue1 + w.values)) ++w.values;
    if (w.values == 0) return;
    w.firstName = DialogTypes::ItemOf(io, kValueLabel1)->text;
    w.lastName = DialogTypes::ItemOf(io, kValueLabel1 + w.values - 1)->text;
  };
  int32_t buttonsBefore = -1, buttonsInSetup = -1, buttonsAfter = -1, inkBefore = -1, inkAfter = -1;
  add(pick(MainMenus::MainMenu, "I/O Control"), [&] { ioLook(ioBefore); });
  add(pick(MainMenus::MainMenu, "Control Window"), [&] {
    buttonsBefore = PixelsOf(control, kButton);
    inkBefore = PixelsOf(control, 0x000000);
  });
  add(pick(MainMenus::MainMenu, "Configuration"));
  // Display: "Button Colors", its "Button" given the colour, Done.
  add([&] { PostItemClick(setup, SetupPanes::TabItem(4)); });
  add([&] { PostItemClick(setup, 120); });
  add([] { PostItemClick(ButtonColors::Record(), 8); });
  add([] { PostItemClick(ButtonColors::Record(), 1); }, [&] { buttonsInSetup = PixelsOf(setup, kButton); });
  // "Fonts": the general dialog font's size typed as 16 in the Font
  // Picker, its Done (Return), then the Font Selection's Done.
  std::string pickerTitle;
  int16_t fontSize = 0;
  DialogTypes::DialogRecord* picker = nullptr;
  add([&] { PostItemClick(setup, 122); });
  add([] { PostItemClick(FontsDialog::Record(), 4); }, [&] {
    pickerTitle = FrontTitle();
    picker = ModDialog::DialogPtr;
  });
  add([&] {
    if (picker != nullptr) PostTypingOver(*picker, 4, "16");
  });
  add([] {
    ToolkitEvents::PostKeyDown(13, ToolkitTypes::VKey::Return);
    ToolkitEvents::PostKeyUp(0, ToolkitTypes::VKey::Return);
  });
  add([] { PostItemClick(FontsDialog::Record(), 1); }, [&] { fontSize = Setup::Settings.DialogFontSize; });
  // The Notebook's digits: 5 (of 11 places with the sign, point and
  // exponent); "Wipe at Start" is left on for now.
  int16_t notebookDigits = 0;
  add([&] { PostTypingOver(setup, 136, "5"); }, [&] { notebookDigits = Setup::Settings.NotebookDigits; });
  // Files: no bundles, no settings saved on quitting (its question kept).
  add([&] { PostItemClick(setup, SetupPanes::TabItem(3)); });
  add([&] { PostItemClick(setup, 108); });
  add([&] { PostItemClick(setup, 107); });
  // I/O Control: neither the digital inputs nor the AD values shown; eight
  // values instead of four, the first named "Bath".
  add([&] { PostItemClick(setup, SetupPanes::TabItem(5)); });
  add([&] { PostItemClick(setup, 251); });
  add([&] { PostItemClick(setup, 249); });
  add([&] { PostListPick(setup, 253, 1); });
  add([&] { PostTyping(setup, 255, "Bath"); });  // the first value's name
  add([&] { PostItemClick(setup, 192); });         // the first user parameter shown
  add([&] { PostTyping(setup, 256, "Flow"); });    // and named
  add(PostEscape);
  add(pick(MainMenus::MainMenu, "Control Window"), [&] {
    buttonsAfter = PixelsOf(control, kButton);
    inkAfter = PixelsOf(control, 0x000000);
  });
  // The rebuilt I/O Control window: a digital word and DA-1's volts typed.
  int32_t digitalOut = -1, dac1 = -1;
  bool singleBit = false;
  add(pick(MainMenus::MainMenu, "I/O Control"), [&] { ioLook(ioAfter); });
  add([&] {
    singleBit = Setup::Settings.OneDigBit;
    PostTypingOver(io, 7, "5");
  },
      [&] { digitalOut = BoardOutput(8); });
  add([&] { PostTypingOver(io, 14, "0.5"); }, [&] { dac1 = BoardOutput(1); });

  // An experiment; "Test" (one sweep), then "IV" with "Wipe at Start" on,
  // then again with it off.
  std::vector<size_t> points;
  const auto count = [&] { points.push_back(GraphPoints().size()); };
  add(pick(ModMenus::FileMenu, "New..."));
  add(pick(MainMenus::MainMenu, "Control Window"));
  add(press(kTest), count);
  std::vector<std::pair<double, double>> firstIV;
  add(press(kIV), [&] {
    count();
    firstIV = GraphPoints();
  });
  add(pick(MainMenus::MainMenu, "Configuration"));
  add([&] { PostItemClick(setup, SetupPanes::TabItem(4)); });
  add([&] { PostItemClick(setup, 123); });
  add(PostEscape);
  add(pick(MainMenus::MainMenu, "Control Window"));
  add(press(kIV), count);
  // Misc.: "Analysis: Sweeps" 256, below the 300 sweeps redrawn: refused;
  // then 512. No more analysis headers in the Notebook.
  int32_t sweepsRefused = 0, sweepsTaken = 0;
  size_t alertsBefore = 0;
  add(pick(MainMenus::MainMenu, "Configuration"));
  add([&] { PostItemClick(setup, SetupPanes::TabItem(7)); });
  add([&] { PostTypingOver(setup, 382, "300"); }, [&] { alertsBefore = alerts.size(); });
  add([&] { PostTypingOver(setup, 384, "256"); }, [&] { sweepsRefused = Setup::Settings.OnlineSweeps; });
  add([&] { PostTypingOver(setup, 384, "512"); }, [&] { sweepsTaken = Setup::Settings.OnlineSweeps; });
  add([&] { PostItemClick(setup, 390); });  // "Analysis: Include Headers" off
  add(PostEscape);
  add(pick(MainMenus::MainMenu, "Control Window"));
  add(press(kIV), count);
  // The experiment closed; then Quit.
  std::string settingsBefore;
  bool settingsThere = false;
  add(pick(ModMenus::FileMenu, "Close"), [&] {
    settingsThere = std::filesystem::exists(P("settings/Torvane.set"));
    settingsBefore = FileText(P("settings/Torvane.set"));
  });
  bool cancelRunning = false, quitRunning = false;  // the program still ran after Quit
  add(PostQuit, [&] { cancelRunning = true; });
  add(PostQuit, [&] { quitRunning = true; });

  // The rig's model cell broken into, without noise.
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\n";
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
  ASSERT_TRUE(run.loopReached);
  std::string said;
  for (const std::string& a : alerts) said += a + "\n";
  SCOPED_TRACE(fronts);

  // Button colours: the buttons of the Configuration and Control windows.
  EXPECT_EQ(buttonsBefore, 0);
  EXPECT_GT(buttonsInSetup, 0) << "the Configuration window's buttons in the colour picked";
  EXPECT_GT(buttonsAfter, 0) << "the Control window's buttons in the colour picked";
  // Fonts: the Control window's texts drawn at 16 points instead of 10:
  // more of its pixels in the text's black (the window's other parts stay
  // as they were).
  EXPECT_EQ(pickerTitle, "Font Picker");
  EXPECT_EQ(fontSize, 16);
  EXPECT_GT(inkAfter, inkBefore + inkBefore / 10) << inkBefore;

  // The I/O Control window as the pane shaped it, and the board's outputs.
  EXPECT_TRUE(ioBefore.digIn && ioBefore.digOut && ioBefore.dac1 && ioBefore.adc1) << "all shown at first";
  EXPECT_FALSE(ioAfter.digIn);
  EXPECT_FALSE(ioAfter.adc1);
  EXPECT_TRUE(ioAfter.digOut);
  EXPECT_TRUE(ioAfter.dac1);
  EXPECT_FALSE(ioBefore.user1);
  EXPECT_TRUE(ioAfter.user1) << "the first user parameter's row";
  EXPECT_EQ(ioAfter.user1Name, "Flow");
  // The values: four at first, then eight, each labelled with its name
  // ("Value-" and its number unless the user named it).
  EXPECT_EQ(ioBefore.values, 4);
  EXPECT_EQ(ioBefore.firstName, "Value-1");
  EXPECT_EQ(ioBefore.lastName, "Value-4");
  EXPECT_EQ(ioAfter.values, 8);
  EXPECT_EQ(ioAfter.firstName, "Bath");
  EXPECT_EQ(ioAfter.lastName, "Value-8");
  // The word at the board's digital port; in the window's "Single Bit"
  // mode only its highest bit.
  EXPECT_EQ(digitalOut & 0xFF, singleBit ? 4 : 5);
  // 16 bits over +-10.24 V: 3200 units per volt.
  EXPECT_NEAR(dac1, 0.5 * 3200, 1) << "DA-1's volts at the board's output";

  // "Digits: Notebook" shows the width less the six places of sign, point
  // and exponent ("-8.0000E-02"): every value of the analysis's Notebook
  // lines has 5 significant digits, the first sweep of "IV" its step to
  // -80 mV.
  EXPECT_EQ(notebookDigits, 11);
  const std::regex value(" *[- ]?[0-9]\\.[0-9]{4}E[-+][0-9]{2}");
  const std::regex line(" {6}1, .*");
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines())
    if (std::regex_match(l.text, line)) lines.push_back(l.text);
  ASSERT_FALSE(lines.empty()) << "no analysis line of a first sweep";
  bool step = false;
  for (const std::string& l : lines) {
    std::vector<std::string> values;
    std::stringstream in(l.substr(8));
    for (std::string v; std::getline(in, v, ',');) values.push_back(v);
    ASSERT_EQ(values.size(), 2u) << l;
    for (const std::string& v : values) EXPECT_TRUE(std::regex_match(v, value)) << "\"" << v << "\" in " << l;
    step |= values[0].find("-8.0000E-02") != std::string::npos;
  }
  EXPECT_TRUE(step) << lines.front();
  // Each series' header line, while "Analysis: Include Headers" was on: its
  // titles (the step's amplitude named with its segment, 2) right-aligned
  // in columns of the Notebook's width and one place more (12 - 10 and
  // 12 - 11 blanks after the separator).
  std::vector<std::string> headers;
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.rfind("Sweep #", 0) == 0) headers.push_back(l.text);
  EXPECT_EQ(headers, std::vector<std::string>(3, "Sweep #,   V-step2[V],  I-steady[A]"));

  // The graph (it overlays series): "Test"'s point, then "IV", whose start
  // wipes the display and with it the analysis graphs while "Wipe at
  // Start" is on; with it off the graph goes on from the last point; the
  // store "Analysis: Sweeps" made anew begins empty.
  EXPECT_EQ(points, (std::vector<size_t>{1, 11, 22, 11})) << said;
  ASSERT_EQ(firstIV.size(), 11u);
  for (size_t k = 0; k < firstIV.size(); ++k) EXPECT_NEAR(firstIV[k].first, -0.080 + 0.010 * k, 1e-4) << k;
  EXPECT_EQ(sweepsRefused, 1024) << "the setting kept";
  EXPECT_EQ(sweepsTaken, 512);
  ASSERT_GT(alerts.size(), alertsBefore);
  EXPECT_NE(alerts[alertsBefore].find("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\""), std::string::npos)
      << alerts[alertsBefore];

  // The experiment closed without bundling: "DAT1" with its members beside.
  std::vector<std::string> data;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
    if (e.path().extension() == ".dat") data.push_back(e.path().string());
  ASSERT_EQ(data.size(), 1u) << ::testing::PrintToString(data);
  EXPECT_EQ(FileText(data[0]).substr(0, 4), "DAT1");
  for (const char* member : {".pul", ".pgf", ".amp"}) {
    std::filesystem::path m = data[0];
    m.replace_extension(member);
    EXPECT_TRUE(std::filesystem::exists(m)) << m;
  }

  // Quit asked, "Exit" its default; answered "Cancel" the program goes on;
  // asked again and answered "Exit": the settings file as it was.
  ASSERT_EQ(quitAsked, 2) << said;
  EXPECT_TRUE(cancelRunning) << "\"Cancel\" kept the program running";
  EXPECT_FALSE(quitRunning) << "\"Exit\" ended the program";
  const std::string question =
      "Exit Torvane:\r- Exit:\r    save modified files first.\r- Save and Exit:\r    save Configuration file as well.";
  EXPECT_NE(AllText(quitQuestion).find(question), std::string::npos) << AllText(quitQuestion);
  EXPECT_EQ(quitQuestion.defaultItem, ItemWithText(quitQuestion, "Exit"));
  EXPECT_GT(ItemWithText(quitQuestion, "Save and Exit"), 0);
  EXPECT_EQ(std::filesystem::exists(P("settings/Torvane.set")), settingsThere);
  EXPECT_EQ(FileText(P("settings/Torvane.set")), settingsBefore) << "the settings stored although not asked";
}

// The last recorded sweep's traces: their trace IDs and the trace counts
// (the Oscilloscope's traces) they were given.
std::vector<std::pair<int32_t, int32_t>> LastSweepTraces() {
  std::vector<std::pair<int32_t, int32_t>> traces;
  void* root = StimBase::State.DataFile.ViveroRoot;
  if (root == nullptr || Tree::Entries(root) == 0) return traces;
  void* group = Tree::Get(root, Tree::Entries(root));
  if (Tree::Entries(group) == 0) return traces;
  void* series = Tree::Get(group, Tree::Entries(group));
  if (Tree::Entries(series) == 0) return traces;
  void* sweep = Tree::Get(series, Tree::Entries(series));
  for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
    const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, t));
    traces.push_back({trace->TraceID, trace->TraceCount});
  }
  return traces;
}

// A first start (in a process of its own: a program runs once per
// process) on which the user unticks "Ask for Data File" and "Verify Quit",
// gives trace 3 the current of amplifier 1 on the Trace Assign pane and
// leaves the window with "Restart": the program quits and stores its
// settings.
void FirstStartGivingTrace3TheCurrent(const std::string& dir, const std::vector<std::string>& options) {
  DialogTypes::DialogRecord& setup = SetupDialog::Dialog;
  const auto getFileShown = [] { return FileDialog::Dialog.open && FileDialog::Dialog.visible; };
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    Script run;
    std::vector<std::string> asked;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogtest::Step step;
      if (MissingBase(d, step)) return step;
      const std::string text = AllText(d);
      asked.push_back(text);
      if (text.find("To activate the new trace assignments") != std::string::npos)
        return dialogtest::Click(ItemWithText(d, "Restart"));
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    bool shown = false;
    run.actions.push_back({[] {}, [&] { shown = getFileShown(); }});
    const auto add = [&](std::function<void()> act) { run.actions.push_back({std::move(act), nullptr}); };
    add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
    add([&] { PostItemClick(setup, SetupPanes::TabItem(3)); });
    add([&] { PostItemClick(setup, 106); });  // Ask for Data File
    add([&] { PostItemClick(setup, 104); });  // Verify Quit
    add([&] { PostItemClick(setup, SetupPanes::TabItem(6)); });
    // Trace 3: kind "Trace Count" -> "Amplifier"; its source, clamped to
    // the amplifier's last (the voltage monitor), -> the first (the current
    // of amplifier 1).
    Setup::TraceCountEntry third{-1, 99};
    add([&] { PostListPick(setup, 286, 1); });
    run.actions.push_back({[&] { PostListPick(setup, 287, -1); }, [&] { third = Setup::Settings.TcTable[2]; }});
    bool leftRunning = false;  // the program still ran after Escape
    run.actions.push_back({PostEscape, [&] { leftRunning = true; }});
    Start(dir, options, run);
    EXPECT_TRUE(run.loopReached);
    EXPECT_TRUE(shown) << "\"Ask for Data File\" is on at a first start";
    EXPECT_EQ(third.Kind, 1);
    EXPECT_EQ(third.Enumerator, 0);
    std::string all;
    for (const std::string& a : asked) all += a + "\n";
    ASSERT_EQ(asked.size(), 1u) << all;
    EXPECT_NE(asked[0].find("Trace Assignments\r\rTo activate the new trace assignments\r"
                            "you must store the configuation and\rre-start Torvane"),
              std::string::npos)
        << asked[0];
    EXPECT_FALSE(leftRunning) << "\"Restart\" ended the program";
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first start (its failures above)";
}

// The first trace of the last recorded sweep (the current) as the data
// file holds it, at the end of its stimulus's second segment (the step)
// and at the sweep's end (back at the holding), with the channel's
// holding and the step's level as the sequence defines them; empty when
// there is no such sweep.
std::vector<double> LastSweepCurrent(double& holding, double& step) {
  TreeHandle& h = StimBase::State.DataFile;
  void* root = h.ViveroRoot;
  if (root == nullptr || Tree::Entries(root) == 0 || h.StimRoot == nullptr) return {};
  void* group = Tree::Get(root, Tree::Entries(root));
  if (Tree::Entries(group) == 0) return {};
  void* series = Tree::Get(group, Tree::Entries(group));
  if (Tree::Entries(series) == 0) return {};
  auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, Tree::Entries(series)));
  if (Tree::Entries(sweep) == 0) return {};
  const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1));
  void* stim = Tree::Get(h.StimRoot, sweep->StimIndex);
  if (stim == nullptr || Tree::Entries(stim) == 0) return {};
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  if (Tree::Entries(channel) < 3) return {};
  holding = channel->Holding;
  double end = 0;
  for (int32_t k = 1; k <= 2; ++k) end += static_cast<const StimSegmentRecord*>(Tree::Get(channel, k))->Duration;
  step = static_cast<const StimSegmentRecord*>(Tree::Get(channel, 2))->Voltage;
  FileIO::FlushDataFile();
  std::ifstream in(h.DataFileName, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::vector<double> y = tracesamples::Decode(bytes, trace);
  const auto at = static_cast<size_t>((end - trace->XStart) / trace->XInterval) - 1;
  if (y.empty() || at >= y.size()) return {};
  return {y[at], y.back()};
}

// The model cell of these runs, broken into, without noise or offset.
constexpr double kSeal = 10e9, kRs = 5e6, kRm = 200e6, kCm = 20e-12;
void WriteModelCell(const std::string& path) {
  std::ofstream(path) << "Patch = WholeCell\nNoise = 0\nOffset = 0\nSeal = " << kSeal << "\nRs = " << kRs
                      << "\nRm = " << kRm << "\nCm = " << kCm << "\n";
}

// The current LastSweepCurrent read against the cell: at the end of the
// step the membrane has settled (10 ms, 50 time constants), the current is
// the step over the seal in parallel with Rs + Rm; back at the holding
// (0 V, the cell's reversal) it is zero.
void ExpectTheCellsCurrent(const std::vector<double>& current, double holding, double step, const std::string& said) {
  ASSERT_EQ(current.size(), 2u) << said;
  EXPECT_NE(step, holding) << "a step";
  const double settled = step / kSeal + step / (kRs + kRm) - (holding / kSeal + holding / (kRs + kRm));
  EXPECT_NEAR(current[0], settled, 0.02 * std::fabs(settled) + 2e-12) << "at the step's end";
  EXPECT_NEAR(current[1], 0.0, 0.02 * std::fabs(settled) + 2e-12) << "back at the holding";
}

// The items that act on the quit and the next start, on a first start and
// on the start after it:
//
// | item | effect |
// |---|---|
// | Files: "Ask for Data File" (on at first) | the first start shows the "Get File" window; unticked, the next start does not |
// | Trace Assign: trace 3 given the amplifier's current monitor | leaving asks for the restart; "Restart" runs the quit check; the next start's recorded current goes to trace 3 |
// | Files: "Verify Quit" unticked, "Save Settings File" kept | quitting asks nothing and stores the settings (the next start's, and a user name typed then) |
// | Files: "Make Bundle Files" kept | the experiment closed on quitting is one bundle |
// | Trace Assign: a list used while an experiment is open | refused ("Cancel" the default), the assignment kept; "Close Data File" closes it and the choice is taken; "Undo" of the restart question takes it back and keeps the window, left again without a question |
//
// The first start runs in a process of its own (a program runs once per
// process); the next start in this one, on the settings file it left.
TEST_F(ConfigurationRig, TheQuitAndDataFileItemsAndTraceAssignmentsHoldForTheNextStart) {
  std::filesystem::create_directories(P("settings"));
  std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\n";
  const std::vector<std::string> options = {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")};
  DialogTypes::DialogRecord& setup = SetupDialog::Dialog;
  const auto getFileShown = [] { return FileDialog::Dialog.open && FileDialog::Dialog.visible; };

  ASSERT_NO_FATAL_FAILURE(FirstStartGivingTrace3TheCurrent(dir_, options));
  // The quit stored the settings without asking.
  const std::string stored = FileText(P("settings/Torvane.set"));
  EXPECT_EQ(SettingOf(stored, "AskForData"), "FALSE");
  EXPECT_EQ(SettingOf(stored, "VerifyExit"), "FALSE");
  EXPECT_EQ(SettingOf(stored, "StoreOnExit"), "TRUE");

  // The next start: no "Get File" window; a sweep recorded; a user name
  // typed; Quit.
  Script run;
  std::vector<std::string> asked, gate, restart;
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    dialogtest::Step step;
    if (MissingBase(d, step)) return step;
    // The gate: "Cancel", then "Close Data File"; the restart question
    // after that change: "Undo".
    if (AllText(d).find("Trace assignments cannot be changed") != std::string::npos) {
      gate.push_back(d.Text(d.defaultItem) + ": " + AllText(d));
      return dialogtest::Click(ItemWithText(d, gate.size() == 1 ? "Cancel" : "Close Data File"));
    }
    if (AllText(d).find("To activate the new trace assignments") != std::string::npos) {
      restart.push_back(AllText(d));
      return dialogtest::Click(ItemWithText(d, "Undo"));
    }
    asked.push_back(AllText(d));
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  auto pressed = std::chrono::steady_clock::now();
  WaitWhileRecording(run, pressed);
  bool shown = true;
  std::vector<std::pair<int32_t, int32_t>> traces;
  run.actions.push_back({[] {}, [&] { shown = getFileShown(); }});
  const auto add = [&](std::function<void()> act, std::function<void()> seen = nullptr) {
    run.actions.push_back({std::move(act), std::move(seen)});
  };
  add([] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); });
  add(
      [&] {
        pressed = std::chrono::steady_clock::now();
        PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Test"
      },
      [&] { traces = LastSweepTraces(); });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
  // With the experiment open the trace assignments are not for changing:
  // "Cancel" leaves them.
  int16_t enumerator = -1;
  add([&] { PostItemClick(setup, SetupPanes::TabItem(6)); });
  size_t gateOnce = 0;
  add([&] { PostListPick(setup, 281, 1); }, [&] {
    enumerator = Setup::Settings.TcTable[0].Enumerator;
    gateOnce = gate.size();
  });
  // Used again ("Trace 3", free since trace 3 took the amplifier's current),
  // the experiment closed: the change is taken; leaving asks for the
  // restart, "Undo" takes the change back and keeps the window; leaving
  // again asks nothing.
  bool openAfterClose = true, setupAfterUndo = false, setupAfterLeaving = true;
  int16_t changed = -1, undone = -1;
  add([&] { PostListPick(setup, 281, 2); }, [&] {
    openAfterClose = StimBase::State.DataFile.DataFileRec.isOpen;
    changed = Setup::Settings.TcTable[0].Enumerator;
  });
  add(PostEscape, [&] {
    setupAfterUndo = setup.visible;
    undone = Setup::Settings.TcTable[0].Enumerator;
  });
  add(PostEscape, [&] { setupAfterLeaving = setup.visible; });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); });
  add([&] { PostItemClick(setup, SetupPanes::TabItem(1)); });
  add([&] { PostTyping(setup, 23, "bert"); });
  add(PostEscape);
  bool quitRunning = false;  // the program still ran after Quit
  add(PostQuit, [&] { quitRunning = true; });
  Start(dir_, options, run);
  ASSERT_TRUE(run.loopReached);
  std::string all;
  for (const std::string& a : asked) all += a + "\n";
  EXPECT_FALSE(shown) << "\"Ask for Data File\" off";
  // The recorded current (the amplifier's current monitor, trace ID 1)
  // went to trace 3, whose source is now that monitor, before trace 1,
  // whose source is the first recorded trace.
  ASSERT_FALSE(traces.empty()) << all;
  EXPECT_EQ(traces[0], (std::pair<int32_t, int32_t>{1, 3})) << ::testing::PrintToString(traces);
  // "Make Bundle Files" left on: the experiment, closed on quitting, is one
  // bundle, "DAT2", its members inside.
  std::vector<std::string> data;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
    if (e.path().extension() == ".dat") data.push_back(e.path().string());
  ASSERT_EQ(data.size(), 1u) << ::testing::PrintToString(data);
  EXPECT_EQ(FileText(data[0]).substr(0, 4), "DAT2");
  std::filesystem::path members = data[0];
  EXPECT_FALSE(std::filesystem::exists(members.replace_extension(".pul")));
  EXPECT_EQ(gateOnce, 1u) << "one question for one choice";
  ASSERT_EQ(gate.size(), 2u);
  EXPECT_NE(gate[0].find("Trace assignments cannot be changed while a data file is open!"), std::string::npos);
  EXPECT_EQ(gate[0].rfind("Cancel: ", 0), 0u) << "\"Cancel\" the default: " << gate[0];
  EXPECT_NE(gate[0].find("Close Data File"), std::string::npos) << gate[0];
  EXPECT_EQ(enumerator, 0) << "trace 1 still fed by the first trace";
  EXPECT_FALSE(openAfterClose) << "\"Close Data File\" closed the experiment";
  EXPECT_EQ(changed, 2) << "then the choice was taken";
  ASSERT_EQ(restart.size(), 1u) << "asked once: not again after Undo";
  EXPECT_TRUE(setupAfterUndo) << "\"Undo\" keeps the window";
  EXPECT_EQ(undone, 0);
  EXPECT_FALSE(setupAfterLeaving);
  EXPECT_FALSE(quitRunning) << "Quit ended the program";
  EXPECT_EQ(all, "") << "nothing asked on quitting";
  EXPECT_EQ(SettingOf(FileText(P("settings/Torvane.set")), "Username"), "\"bert\"") << "stored on quitting";
}

// The settings file `text` the program wrote, as an older version of it
// wrote it: the version `version`, the check sum 0 (taken without
// comparing). Files of version 931 or below (a negative version by its
// magnitude) number their tables from 1 and hold fewer entries: the
// per-trace keys 1..17 for entries 0..16 and 18..21 for the trace buffers'
// entries 33..36, the user values 1..16, the other tables of the main
// section from 1. A negative version's paths are relative to the folder
// the settings file's folder: `folder`'s "settings" folder, where the
// first start kept them, becomes "./".
std::string OlderSettings(const std::string& text, int version, const std::string& folder) {
  const std::vector<std::string> traceKeys = {"TraceRGB",   "DimmedTraceRGB", "FixedYmin", "FixedYmax",
                                              "DispGain",   "DispOffset",     "AutoGain",  "AutoOffset",
                                              "DigBandwidth", "DrawKind",     "TcEnumerator", "TcKind"};
  const std::vector<std::string> valueKeys = {"Value", "ValueName"};
  const std::vector<std::string> tableKeys = {"TBufScale",    "TestSeries",   "IntSols",   "ExtSols",
                                              "AmplProtName", "TBufEquation", "TBufFactor", "TBufOffset"};
  const bool oldLayout = std::abs(version) <= 931;
  const char end = text.find('\r') != std::string::npos ? '\r' : '\n';
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, end);) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank);
    if (key == "FileVersion") line = "FileVersion " + std::to_string(version);
    if (key == "CRC") line = "CRC 0";
    const size_t digits = key.find_first_of("0123456789");
    if (oldLayout && digits != std::string::npos && digits > 0) {
      const std::string name = key.substr(0, digits);
      const int entry = std::stoi(key.substr(digits));
      const auto listed = [&](const std::vector<std::string>& keys) {
        return std::find(keys.begin(), keys.end(), name) != keys.end();
      };
      int number = -1;
      if (listed(traceKeys)) number = entry <= 16 ? entry + 1 : entry >= 33 ? entry - 15 : 0;
      if (listed(valueKeys)) number = entry < 16 ? entry + 1 : 0;
      if (listed(tableKeys)) number = entry + 1;
      if (number == 0) continue;  // not in the older file
      if (number > 0) line = name + std::to_string(number) + rest;
    }
    if (version < 0) {
      // The settings' folder (the common folder) becomes "./", the start
      // folder above it "./../".
      for (const auto& [from, to] : {std::pair<std::string, std::string>{folder + "/settings/", "./"},
                                     std::pair<std::string, std::string>{folder + "/", "./../"}})
        for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
    }
    out += line + end;
  }
  return out;
}

// The program started on a settings file of an older version, as a user
// starts it with the file on its command line (-SIMULATE: on the simulated
// rig, the model cell broken into), then "Test" recorded from the Control
// window into a new experiment. The file is the one a first start stored
// after trace 3 was given the current of amplifier 1, rewritten in the
// older version's layout. The older numbering must reach the recording:
// read with the present numbering, the assignment would land on trace 4
// (or, for the older tables, not at all). The stored current must be the
// cell's.
TEST_F(ConfigurationRig, AnOlderSettingsFileStartsTheRigWithItsTraceAssignmentAndRecordsTheCell) {
  std::filesystem::create_directories(P("settings"));
  std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  WriteModelCell(P("patch.cell"));
  const std::vector<std::string> options = {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")};
  ASSERT_NO_FATAL_FAILURE(FirstStartGivingTrace3TheCurrent(dir_, options));
  const std::string stored = FileText(P("settings/Torvane.set"));
  ASSERT_EQ(SettingOf(stored, "TcKind3"), "1") << "the first start gave trace 3 an amplifier's trace";

  for (const int version : {931, 935, -931}) {
    SCOPED_TRACE(version);
    { std::ofstream(P("settings/Torvane.set"), std::ios::binary | std::ios::trunc) << OlderSettings(stored, version, dir_); }
    InAProcessOfItsOwn([&] {
      Script run;
      std::string said;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogtest::Step step;
        if (MissingBase(d, step)) return step;
        said += AllText(d) + "\n";
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      int32_t fileVersion = 0;
      std::vector<std::pair<int32_t, int32_t>> traces;
      std::vector<double> current;
      double holding = 99, step = 99;
      run.actions.push_back({[] {}, [&] { fileVersion = Setup::Settings.Header.FileVersion; }});
      RecordTestInANewExperiment(run, pressed, [&] {
        traces = LastSweepTraces();
        current = LastSweepCurrent(holding, step);
      });
      Start(dir_, options, run);
      EXPECT_TRUE(run.loopReached);
      EXPECT_EQ(fileVersion, version) << said;
      ASSERT_FALSE(traces.empty()) << said;
      EXPECT_EQ(traces[0], (std::pair<int32_t, int32_t>{1, 3})) << ::testing::PrintToString(traces);
      ExpectTheCellsCurrent(current, holding, step, said);
    });
  }
}

}  // namespace configurationrig

namespace configurationrig {

// "Ask for Data File" on (as a first start has it): the start shows the
// "Get File" window; the user clicks "Create" (the file named as the
// configuration names new files), records "Test" from the Control window
// and closes the experiment. The file made at the start holds the series:
// chosen again with "Open Read Only...", its sweep is the cell's current.
TEST_F(ConfigurationRig, AskForDataFileRecordsIntoTheFileChosenAtTheStart) {
  std::filesystem::create_directories(P("settings"));
  std::filesystem::create_directories(P("mine"));
  std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  WriteModelCell(P("patch.cell"));
  Script run;
  std::string said, created;
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    dialogtest::Step step;
    if (MissingBase(d, step)) return step;
    said += AllText(d) + "\n";
    if (AllText(d).find("Select 'read-only' data file:") != std::string::npos && !created.empty()) {
      const std::filesystem::path file(created);
      return dialogtest::Choose(file.parent_path().string() + "/", file.filename().string());
    }
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  bool shown = false;
  run.actions.push_back({[] {}, [&] { shown = FileDialog::Dialog.open && FileDialog::Dialog.visible; }});
  bool hidden = false;
  run.actions.push_back({[] { PostItemClick(FileDialog::Dialog, 8); }, [&] {  // "Create"
                           hidden = !FileDialog::Dialog.visible;
                           if (StimBase::State.DataFile.DataFileRec.isOpen)
                             created = Strings::ToStd(StimBase::State.DataFile.DataFileName);
                         }});
  auto pressed = std::chrono::steady_clock::now();
  WaitWhileRecording(run, pressed);
  double holding = 99, step = 99, reopenedHolding = 99, reopenedStep = 99;
  std::vector<double> recorded, reopened;
  std::string reopenedName;
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
  run.actions.push_back({[&] {
                           pressed = std::chrono::steady_clock::now();
                           PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Test"
                         },
                         [&] { recorded = LastSweepCurrent(holding, step); }});
  run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Close")); }, nullptr});
  run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Open Read Only...")); },
                         [&] {
                           reopenedName = Strings::ToStd(StimBase::State.DataFile.DataFileName);
                           reopened = LastSweepCurrent(reopenedHolding, reopenedStep);
                         }});
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
  ASSERT_TRUE(run.loopReached);
  EXPECT_TRUE(shown) << "\"Ask for Data File\" is on at a first start";
  EXPECT_TRUE(hidden) << "\"Create\" hides the window";
  // "Create" made the file the first start names (the data folder, the
  // user, the date, a number) and opened it.
  ASSERT_FALSE(created.empty()) << said;
  EXPECT_EQ(std::filesystem::path(created).parent_path(), std::filesystem::path(P("Data")));
  EXPECT_EQ(std::filesystem::path(created).extension(), ".dat");
  {
    SCOPED_TRACE("recorded");
    ExpectTheCellsCurrent(recorded, holding, step, said);
  }
  // Closed and opened again: the series is in the file chosen at the start.
  EXPECT_EQ(reopenedName, created);
  {
    SCOPED_TRACE("reopened");
    ExpectTheCellsCurrent(reopened, reopenedHolding, reopenedStep, said);
  }
  EXPECT_EQ(reopened, recorded);
}

}  // namespace configurationrig

namespace configurationrig {

// The settings folder of a rig the user set up for the amplifier `choice`
// (with its version `letter`) on the interface `board`, as the program
// stores it: its settings (those of that hardware; "Ask for Data File",
// "Verify Quit" and the solution base off) and beside them the files they
// name, the ready-made template pool, the amplifier's protocols
// `protocols` and analysis a start keeps there.
void StoreRig(const std::string& dir, uint8_t choice, char letter, uint8_t board, const std::string& protocols,
              const std::function<void(Setup::SettingsRecord&)>& more = nullptr) {
  const std::string home = dir + "/settings/";
  std::filesystem::create_directories(home);
  std::ofstream(home + "Torvane.key", std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  const std::string readyMade = std::string(READY_MADE_HOME) + "/Setup_Protocols/";
  const std::pair<std::string, std::string> files[] = {
      {"DefPgf_Single.pgf", "DefPgf.pgf"}, {protocols, "DefProt.pro"}, {"DefAnal_Single.onl", "DefAnal.onl"}};
  for (const auto& [from, to] : files)
    ASSERT_TRUE(std::filesystem::copy_file(readyMade + from, home + to)) << from;
  ASSERT_TRUE(StoreSettings(home + "Torvane.set", "Torvane", false, [&](Setup::SettingsRecord& c) {
    c.ActiveAmpl = c.OldAmpl = choice;
    c.AmplVersion = static_cast<uint8_t>(letter);
    c.ADBoard = board;
    SetupProcs::InitSettings(true);  // the channels and scales of that hardware
    c.Header.NeverStored = false;
    c.AskForData = false;
    c.VerifyExit = false;
    c.SolBaseOn = false;
    Strings::AssignStd(c.CommonPath, home);
    Strings::AssignStd(c.PgfFile, home + "DefPgf.pgf");
    Strings::AssignStd(c.ProtocolFile, home + "DefProt.pro");
    Strings::AssignStd(c.OnlineFile, home + "DefAnal.onl");
    if (more) more(c);
  }));
}

// The series the last sweep of the open experiment belongs to (nil when none).
const Vivero::SeriesRecord* LastSeries() {
  void* root = StimBase::State.DataFile.ViveroRoot;
  if (root == nullptr || Tree::Entries(root) == 0) return nullptr;
  void* group = Tree::Get(root, Tree::Entries(root));
  if (Tree::Entries(group) == 0) return nullptr;
  return static_cast<const Vivero::SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
}

// The model-9/10 states stored with the last series.
int32_t BoardStatesOfTheLastSeries() {
  const Vivero::SeriesRecord* series = LastSeries();
  AmplTree::AmplSeriesRecord* entry = series != nullptr ? AmplTree::GetSeries(series->AmplStateSeries) : nullptr;
  int32_t states = 0;
  for (int32_t i = 1; entry != nullptr && i <= Tree::Entries(entry); ++i)
    states += Q9StateFile::IsQorState(static_cast<AmplTree::AmplStateRecord*>(Tree::Get(entry, i))->State.Bytes);
  return states;
}

// An outside amplifier the program does not control and its model cell, a
// resistor, cabled as the configuration of such an amplifier has it: its
// command input on DA-3, its current output on AD-6. Its command
// sensitivity is the configuration's stimulus scale for the model 7 (0.1 V
// at the pipette per V), its gain the configuration's current scale (1e-9
// A/V: 1 mV/pA).
constexpr double kOutsideCell = 20e6;  // ohm
constexpr double kOutsideGain = 1;     // mV/pA
constexpr double kCommandSensitivity = 0.1;

void CableTheOutsideAmplifier() {
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  const auto source =
      library == nullptr ? nullptr
                         : reinterpret_cast<VrlSim_SetInputSource_t>(HostLibrary::Find(library, "VrlSim_SetInputSource"));
  const auto listener = library == nullptr ? nullptr
                                           : reinterpret_cast<VrlSim_SetAnalogListener_t>(
                                                 HostLibrary::Find(library, "VrlSim_SetAnalogListener"));
  if (source == nullptr || listener == nullptr) {
    ADD_FAILURE() << "the board simulator's cables";
    return;
  }
  // The connectors labelled DA-3 and AD-6 are these converters of the board.
  OutsideAmp::Attach({Vrl::DacMappings[3], Vrl::AdcMappings[6], -1, VrlBase::AdcUnitsPerVolt[6]},
                     {kOutsideGain, kCommandSensitivity, kOutsideCell});
  source(&OutsideAmp::Input, nullptr);
  listener(&OutsideAmp::Analog, nullptr);
}

// A rig whose amplifier the program does not control (the model 7): the
// program started on the settings stored for it, with the Vrl18, on the
// simulated rig. No model-9/10 board is on the command port, the program
// controls no amplifier, and the outside amplifier with its resistor cell
// is cabled to the interface. "Test" recorded from the Control window
// stores the resistor's current (the inputs' volts times the
// configuration's current scale), and no model-9/10 state with the series.
TEST_F(ConfigurationRig, AStoredUncontrolledAmplifierRecordsTheCabledCellWithoutABoard) {
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 7, 0, VrlBase::kVrl18, "Setup_Qor7.pro"));
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  Script run;
  std::string said;
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    said += AllText(d) + "\n";
    if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
    return {};
  };
  auto pressed = std::chrono::steady_clock::now();
  WaitWhileRecording(run, pressed);
  int32_t choice = -1, kind = -1, board = -1, states = -1;
  double holding = 99, step = 99;
  std::vector<double> current;
  run.actions.push_back({[] { CableTheOutsideAmplifier(); }, [&] {
                           choice = Setup::Settings.ActiveAmpl;
                           kind = Amplifier::AmplifierKind;
                           board = Vrl::GetBoardType();
                         }});
  RecordTestInANewExperiment(run, pressed, [&] {
    current = LastSweepCurrent(holding, step);
    states = BoardStatesOfTheLastSeries();
  });
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached) << said;
  EXPECT_EQ(choice, 7) << "the configured amplifier kept";
  EXPECT_EQ(kind, Amplifier::kNone);
  EXPECT_EQ(board, VrlBase::kVrl18);
  // The step's end and the sweep's end (back at the holding): the command
  // at the pipette over the resistor.
  ASSERT_EQ(current.size(), 2u) << said;
  const double stepped = (holding + step) / kOutsideCell, held = holding / kOutsideCell;
  EXPECT_NE(step, 0.0);
  EXPECT_NEAR(current[0], stepped, 0.01 * std::fabs(stepped)) << "at the step's end";
  EXPECT_NEAR(current[1], held, 0.01 * std::fabs(stepped)) << "back at the holding";
  EXPECT_EQ(states, 0) << "no model-9/10 state stored with the series";
}

// A stored amplifier the program does not control ("QOR7 Amplifier",
// "Axon-200B Amplifier" or "Telegraphing Amplifier" in the Hardware
// pane), the program started on that settings file on the simulated rig:
// the start's one line on the rig names the configured amplifier, cabled
// with its cell, and never claims the model 10 Plus the start found before
// it read the configuration; a front panel the configured amplifier cannot
// have (a cell file's gain the model 7 has not) is not cabled, and the line
// says so.
TEST_F(ConfigurationRig, AStoredUncontrolledAmplifierIsNamedInTheStartsOneLine) {
  struct Case {
    uint8_t choice;
    const char* cell;  // the cell file's text ("": none)
    const char* line;  // the start's last line begins so
  };
  const Case cases[] = {
      {7, "", "-SIMULATE: Simulated QOR7 Amplifier with a model cell: its command from DA-3, its current on AD-6"},
      {8, "", "-SIMULATE: Simulated Axon-200B Amplifier with a model cell: its command from DA-3"},
      {9, "", "-SIMULATE: Simulated Telegraphing Amplifier with a model cell: its command from DA-3"},
      {7, "OutsideGain = 0.05\n",
       "-SIMULATE: The configured QOR7 Amplifier is not simulated: the cell file's OutsideGain of 0.05 mV/pA is no "
       "gain it has."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove_all(P("settings"));
    ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, c.choice, 0, VrlBase::kVrl18, "Setup_Qor7.pro"));
    std::vector<std::string> options = {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")};
    if (c.cell[0] != 0) {
      std::ofstream(P("front.cell")) << c.cell;
      options.push_back(P("front.cell"));
    }
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      run.actions.push_back({[] {}, nullptr});
      ::testing::internal::CaptureStderr();
      Start(dir_, options, run);
      const std::string terminal = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(run.loopReached);
      EXPECT_EQ(terminal.find("QOR10_Plus"), std::string::npos) << terminal;
      const size_t at = terminal.rfind("-SIMULATE:");
      ASSERT_NE(at, std::string::npos) << terminal;
      EXPECT_EQ(terminal.substr(at, std::strlen(c.line)), c.line) << terminal;
    });
  }
}

// Every sweep of the last series: the first trace's samples as the data
// file holds them, and beside each the level its stimulus sets there (the
// channel's holding, or the segment's level plus its increment for each
// sweep before), NaN for the `edge` samples after each change of level
// (the interface's delay from output to input).
struct SweepSamples {
  std::vector<double> current, level;
};
std::vector<SweepSamples> LastSeriesSamples(int32_t edge) {
  std::vector<SweepSamples> sweeps;
  const TreeHandle& h = StimBase::State.DataFile;
  const Vivero::SeriesRecord* series = LastSeries();
  if (series == nullptr || h.StimRoot == nullptr) return sweeps;
  FileIO::FlushDataFile();
  std::ifstream in(h.DataFileName, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  void* node = const_cast<Vivero::SeriesRecord*>(series);
  for (int32_t k = 1; k <= Tree::Entries(node); ++k) {
    auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(node, k));
    if (Tree::Entries(sweep) == 0) return {};
    const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1));
    void* stim = Tree::Get(h.StimRoot, sweep->StimIndex);
    if (stim == nullptr || Tree::Entries(stim) == 0) return {};
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
    SweepSamples samples;
    samples.current = tracesamples::Decode(bytes, trace);
    samples.level.assign(samples.current.size(), std::nan(""));
    double start = 0;
    for (int32_t j = 1; j <= Tree::Entries(channel); ++j) {
      const auto* segment = static_cast<const StimSegmentRecord*>(Tree::Get(channel, j));
      EXPECT_EQ(segment->DeltaVFactor, 1.0);
      EXPECT_EQ(segment->VoltageIncMode, Stim::Increase);
      const double level =
          segment->VoltageSource == 1 ? channel->Holding : segment->Voltage + (k - 1) * segment->DeltaVIncrement;
      const double end = start + segment->Duration;
      for (size_t i = 0; i < samples.current.size(); ++i) {
        const double t = trace->XStart + static_cast<double>(i) * trace->XInterval;
        if (t >= start - 1e-9 && t < end - 1e-9) {
          const bool settled = t >= start + (edge - 0.5) * trace->XInterval;
          samples.level[i] = settled ? level : std::nan("");
        }
      }
      start = end;
    }
    sweeps.push_back(samples);
  }
  return sweeps;
}

// The gain and filter tables a user keeps for an outside amplifier with
// telegraph outputs (the built-in ones of the Axon200B): gains in mV/pA,
// filters in Hz, each against the telegraph volts just below its own.
constexpr const char* kGainTable =
    "FACTOR = 1e9\n6.3 500\n5.8 200\n5.3 100\n4.8 50\n4.3 20\n3.8 10\n3.3 5\n2.8 2\n2.3 1\n1.8 0.5\n1.3 0.2\n"
    "0.8 0.1\n-10 0.05\n";
constexpr const char* kFilterTable = "9 50000\n7 10000\n5 5000\n3 2000\n-10 1000\n";

// A start on the settings of the simulated rig's model 10 Plus in which the
// user picks `name` from the Hardware pane's amplifier list (that many
// entries below the model 10 Plus), leaves the Configuration window and
// quits: the program stores the settings file. What the start asked is
// added to `said`.
void ChooseTheAmplifierAndQuit(const std::string& dir, const std::string& name, int entriesBelow,
                               std::string& said) {
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir, 2, 'Q', VrlBase::kVrl18, "Setup_Qor10.pro"));
  const std::string asked = dir + "/asked.txt";
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Setup::Settings = Setup::SettingsRecord{};
    DialogTypes::DialogRecord& setup = SetupDialog::Dialog;
    Script run;
    std::string text;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      text += AllText(d) + "\n";
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    std::string chosen;
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Configuration")); }, nullptr});
    run.actions.push_back({[&] { PostItemClick(setup, SetupPanes::TabItem(2)); }, nullptr});  // "Hardware"
    // The list's entries (from 1) are the choices (from 0).
    run.actions.push_back({[&] { PostListPick(setup, 26, entriesBelow); }, [&] {
                             char entry[64] = {};
                             const auto value = static_cast<int16_t>(DialogTypes::ValueAsReal(*DialogTypes::ItemOf(setup, 26)));
                             ModDialogUt::GetListText(setup, 26, static_cast<int16_t>(value + 1), entry);
                             chosen = entry;
                           }});
    run.actions.push_back({PostEscape, nullptr});
    run.actions.push_back({PostQuit, nullptr});
    Start(dir, {"-NOLOGO", "-SIMULATE", dir + "/settings/Torvane.set"}, run);
    EXPECT_TRUE(run.loopReached);
    EXPECT_EQ(chosen, name);
    std::ofstream(asked) << text;
  });
  said += FileText(asked);
}

// An outside amplifier chosen in the Configuration window's Hardware pane
// and stored on quitting, the program started again on that settings file
// with a cell file that gives the cell (a resistor) and the amplifier's
// front panel (its gain and filter): the simulated start cables the
// amplifier and the cell to the interface and says so in its one line. The
// Amplifier window shows the gain in effect; "IV" from the Control window
// records eleven sweeps, each stepping to its own level, and every settled
// sample of every sweep is the level over the resistor, at the gain
// telegraphed through the user's table files (the Axon200B: gain on AD-3,
// filter on AD-4) or typed (the model 7 and the "Telegraphing Amplifier":
// a new configuration's 1 mV/pA, the front panel turned to it). With the
// gain table moved away the program records at the gain it has (the
// configuration's, none having been converted), and the Notebook says once
// that the telegraph stays unconverted.
TEST_F(ConfigurationRig, AnOutsideAmplifierChosenInTheHardwarePaneRecordsItsCellAtItsGain) {
  struct Case {
    const char* name;
    int entriesBelow;   // in the amplifier list, from the model 10 Plus
    bool gainTable;     // the gain table left in the table folder (the filter table stays)
    double panelGain;   // mV/pA, the front panel's
    double shownGain;   // mV/pA, the Amplifier window's and the recording's
    const char* noted;  // a Notebook line said once ("": none looked for)
  };
  const Case cases[] = {
      {"Axon-200B Amplifier", 11, true, 10, 10, "table loaded: \"IGainTable_Axon200B\".  "},
      {"Telegraphing Amplifier", 12, true, 1, 1, ""},
      {"QOR7 Amplifier", 10, true, 1, 1, ""},
      {"Axon-200B Amplifier", 11, false, 10, 1,
       "Current Gain: table \"IGainTable_Axon200B\" not loaded, the reading stays unconverted; the last value is kept."},
  };
  constexpr double kResistor = 100e6;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.gainTable ? ", its gain table" : ", the gain table moved away"));
    std::filesystem::remove_all(P("settings"));
    std::string said;
    // The amplifier's tables in the table folder beside the settings.
    std::filesystem::create_directories(P("settings/LookupTables"));
    std::ofstream(P("settings/LookupTables/IGainTable_Axon200B")) << kGainTable;
    std::ofstream(P("settings/LookupTables/BandwidthTable_Axon200B")) << kFilterTable;
    ASSERT_NO_FATAL_FAILURE(ChooseTheAmplifierAndQuit(dir_, c.name, c.entriesBelow, said));
    if (!c.gainTable) std::filesystem::rename(P("settings/LookupTables/IGainTable_Axon200B"), P("IGainTable.moved"));
    std::ofstream(P("outside.cell")) << "Resistor = " << kResistor << "\nOutsideGain = " << c.panelGain
                                     << "\nOutsideFilter = 5000\n";
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Setup::Settings = Setup::SettingsRecord{};
      Script run;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      double shown = 0, bandwidth = 0;
      run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, [&] {
                               const DialogTypes::DialogItem* gain = DialogTypes::ItemOf(*Amplifier::DialogPtr, 138);
                               if (gain != nullptr) shown = DialogTypes::ValueAsReal(*gain);
                               bandwidth = Setup::Settings.Bandwidth.Value;
                             }});
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      std::vector<SweepSamples> sweeps;
      RecordTestInANewExperiment(run, pressed, [&] { sweeps = LastSeriesSamples(3); }, 1);  // "IV"
      ::testing::internal::CaptureStderr();
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("outside.cell")}, run);
      const std::string terminal = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(run.loopReached) << said;
      // The start's one line on the rig.
      EXPECT_EQ(terminal.find("QOR10_Plus"), std::string::npos) << terminal;
      EXPECT_NE(terminal.find(std::string("-SIMULATE: Simulated ") + c.name + " with a model cell"), std::string::npos)
          << terminal;
      EXPECT_NEAR(shown, 1e9 * c.shownGain, 1e-6 * 1e9 * c.shownGain) << "the Amplifier window's gain, V/A";
      if (c.entriesBelow == 11) EXPECT_EQ(bandwidth, 5000) << "the filter telegraphed";
      std::string notebook;
      int noted = 0;
      for (const auto& l : NotebookCapture::Lines()) {
        notebook += l.text + "\n";
        noted += c.noted[0] != 0 && l.text == c.noted ? 1 : 0;
      }
      if (c.noted[0] != 0) EXPECT_EQ(noted, 1) << notebook;
      // Every settled sample: the level over the resistor, at the front
      // panel's gain read back at the program's.
      ASSERT_EQ(sweeps.size(), 11u) << notebook << said;
      const double scale = c.panelGain / c.shownGain;
      std::vector<double> steps;
      for (size_t k = 0; k < sweeps.size(); ++k) {
        const SweepSamples& w = sweeps[k];
        ASSERT_GT(w.current.size(), 100u);
        int32_t checked = 0;
        for (size_t i = 0; i < w.current.size(); ++i) {
          if (std::isnan(w.level[i])) continue;
          const double cell = w.level[i] / kResistor * scale;
          ASSERT_NEAR(w.current[i], cell, 0.005 * std::fabs(cell) + 1e-13) << "sweep " << k + 1 << ", sample " << i;
          ++checked;
        }
        EXPECT_GT(checked, static_cast<int32_t>(w.current.size()) * 9 / 10) << "sweep " << k + 1;
        steps.push_back(w.level[w.level.size() / 2]);
      }
      std::sort(steps.begin(), steps.end());
      EXPECT_EQ(std::unique(steps.begin(), steps.end()), steps.end()) << "the sweeps step to levels of their own";
    });
  }
}

// The bandwidth the current trace of every sweep of the last series stores.
std::vector<double> BandwidthsOfTheLastSeries() {
  std::vector<double> stored;
  const Vivero::SeriesRecord* series = LastSeries();
  if (series == nullptr) return stored;
  void* node = const_cast<Vivero::SeriesRecord*>(series);
  for (int32_t k = 1; k <= Tree::Entries(node); ++k) {
    void* sweep = Tree::Get(node, k);
    if (Tree::Entries(sweep) == 0) continue;
    stored.push_back(static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1))->Bandwidth);
  }
  return stored;
}

// The Axon-200B chosen in the Hardware pane while its filter table is not in
// the table folder: the configuration keeps naming the table, so a start
// after the file was put back reads the filter telegraph through it (5 kHz
// on the front panel, 5000 Hz in the window and with every sweep); a start
// with the file still missing says once that the telegraph stays
// unconverted and never takes its volts for hertz (the front panel's 5 kHz
// telegraphs 6 V).
TEST_F(ConfigurationRig, AFilterTableMissingWhenTheAxon200BIsChosenIsStillNamedAndNeverReadAsVolts) {
  struct Case {
    bool putBack;       // the filter table put in place before the start
    const char* noted;  // a Notebook line said once
  };
  const Case cases[] = {
      {true, "table loaded: \"BandwidthTable_Axon200B\".  "},
      {false,
       "Bandwidth: table \"BandwidthTable_Axon200B\" not loaded, the reading stays unconverted; the last value is "
       "kept."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.putBack ? "the filter table put back" : "the filter table still missing");
    std::filesystem::remove_all(P("settings"));
    std::filesystem::create_directories(P("settings/LookupTables"));
    std::ofstream(P("settings/LookupTables/IGainTable_Axon200B")) << kGainTable;
    std::string said;
    ASSERT_NO_FATAL_FAILURE(ChooseTheAmplifierAndQuit(dir_, "Axon-200B Amplifier", 11, said));
    if (c.putBack) std::ofstream(P("settings/LookupTables/BandwidthTable_Axon200B")) << kFilterTable;
    std::ofstream(P("outside.cell")) << "Resistor = 100e6\nOutsideGain = 10\nOutsideFilter = 5000\n";
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Setup::Settings = Setup::SettingsRecord{};
      Script run;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      std::string name;
      double bandwidth = -1;
      run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, [&] {
                               const Setup::ParamDescriptor& b = Setup::Settings.Bandwidth;
                               name.assign(b.Text, strnlen(b.Text, sizeof b.Text));
                               bandwidth = b.Value;
                             }});
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      std::vector<double> stored;
      RecordTestInANewExperiment(run, pressed, [&] { stored = BandwidthsOfTheLastSeries(); }, 1);  // "IV"
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("outside.cell")}, run);
      ASSERT_TRUE(run.loopReached) << said;
      EXPECT_EQ(name, "BandwidthTable_Axon200B") << "the table the configuration names";
      std::string notebook;
      int noted = 0;
      for (const auto& l : NotebookCapture::Lines()) {
        notebook += l.text + "\n";
        noted += l.text == c.noted ? 1 : 0;
      }
      EXPECT_EQ(noted, 1) << notebook;
      ASSERT_EQ(stored.size(), 11u) << notebook << said;
      for (double s : stored) EXPECT_EQ(s, bandwidth) << "each sweep stores the bandwidth in effect";
      if (c.putBack) {
        EXPECT_EQ(bandwidth, 5000) << "the filter telegraphed";
      } else {
        // Within a volt of the telegraph's 6 V: the volts taken for hertz.
        EXPECT_GT(std::fabs(bandwidth - 6), 1) << "the telegraph's volts are no bandwidth";
      }
    });
  }
}

// A settings file of an older version (931: its tables numbered from 1)
// naming the model 10 (either version letter) or the model 9, the program
// started on it on the simulated rig: the rig carries the board the file
// names, on the interface it is cabled to (the model 10 on a Vrl1600, the
// model 9 on a Vrl16), with the model cell on its headstage, and "Test"
// recorded from the Control window stores the cell's current. The model
// 9's board has no EEPROM: the start-up measures its letter ('B', not the
// 'D' the file names) and reads its calibration from its scale files.
TEST_F(ConfigurationRig, AnOlderSettingsFileNamingAnotherBoardStartsThatBoardAndRecordsTheCell) {
  struct Case {
    uint8_t choice;
    char letter;
    uint8_t board;
    const char* protocols;
    Q9Types::Q9AmplKind kind;
    char found;               // the letter the start-up finds on the board
    const char* scaleFile;    // the calibration's file (nil: the board's EEPROM)
  };
  const Case cases[] = {
      {3, 'U', VrlBase::kVrl1600, "Setup_Qor10.pro", Q9Types::kModel10, 'U', nullptr},
      {3, 'S', VrlBase::kVrl1600, "Setup_Qor10.pro", Q9Types::kModel10, 'S', nullptr},
      {4, 'D', VrlBase::kVrl16, "Setup_Qor9.pro", Q9Types::kModel9, 'B', "SCALE.QOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    std::filesystem::remove_all(P("settings"));
    ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, c.choice, c.letter, c.board, c.protocols));
    const std::string stored = FileText(P("settings/Torvane.set"));
    { std::ofstream(P("settings/Torvane.set"), std::ios::binary | std::ios::trunc) << OlderSettings(stored, 931, dir_); }
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    WriteModelCell(P("patch.cell"));
    InAProcessOfItsOwn([&] {
      Script run;
      std::string said;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        // A board that does not answer: the user gives up.
        if (AllText(d).find("NOT responding") != std::string::npos) return dialogtest::Click(ItemWithText(d, "Exit"));
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      int32_t fileVersion = 0, choice = -1, kind = -1, board = -1;
      char letter = 0;
      bool calibrated = false;
      std::string scaleFile;
      double holding = 99, step = 99;
      std::vector<double> current;
      run.actions.push_back({[] {}, [&] {
                               fileVersion = Setup::Settings.Header.FileVersion;
                               choice = Setup::Settings.ActiveAmpl;
                               kind = Q9Base::AmplKind;
                               board = Vrl::GetBoardType();
                               letter = Q9Base::BoardVersion;
                               calibrated = Q9Init::ScaleFileLoaded && Q9Init::CFastFileLoaded;
                               scaleFile = Q9Init::ScaleFileName;
                             }});
      RecordTestInANewExperiment(run, pressed, [&] { current = LastSweepCurrent(holding, step); });
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
      EXPECT_TRUE(run.loopReached);
      EXPECT_EQ(fileVersion, 931) << said;
      EXPECT_EQ(choice, c.choice);
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(board, c.board);
      EXPECT_EQ(letter, c.found);
      // the calibration record and the C-fast table loaded, without asking
      EXPECT_TRUE(calibrated) << said;
      EXPECT_EQ(said.find("No SCALE file loaded."), std::string::npos) << said;
      if (c.scaleFile != nullptr) {
        EXPECT_EQ(std::filesystem::path(scaleFile).filename(), c.scaleFile);
      }
      ExpectTheCellsCurrent(current, holding, step, said);
    });
  }
}

// A rig whose board was calibrated on a date that fills the calibration
// record's sixteen characters ("Calibrated" in the cell file: another
// writer's date with the time), the program started on it: the model 10
// Plus reads the date from its board's EEPROM, the model 9's board without
// an EEPROM from its scale file "SCALE.QOR", whose header holds the first
// twelve characters (the date that file was written). The start's Notebook
// report names the date, and "Test" recorded from the Control window
// stores it whole in the series' amplifier records, which the Parameters
// window shows.
TEST_F(ConfigurationRig, TheBoardsFullWidthCalibrationDateIsReportedAndStoredWhole) {
  const std::string calibrated = "17-Dec-2026 0530";
  struct Case {
    uint8_t choice;
    char letter;
    uint8_t board;
    const char* protocols;
    const char* scaleFile;  // the calibration's file (nil: the board's EEPROM)
    std::string date;       // the date the program finds
  };
  const Case cases[] = {
      {2, 'Q', VrlBase::kVrl18, "Setup_Qor10.pro", nullptr, calibrated},
      {4, 'D', VrlBase::kVrl16, "Setup_Qor9.pro", "SCALE.QOR", calibrated.substr(0, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocols);
    std::filesystem::remove_all(P("settings"));
    ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, c.choice, c.letter, c.board, c.protocols));
    WriteModelCell(P("patch.cell"));
    { std::ofstream(P("patch.cell"), std::ios::app) << "Calibrated = " << calibrated << "\n"; }
    InAProcessOfItsOwn([&] {
      Setup::Settings = Setup::SettingsRecord{};
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::string said;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        if (AllText(d).find("NOT responding") != std::string::npos) return dialogtest::Click(ItemWithText(d, "Exit"));
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      std::string scaleFile, report, working;
      std::vector<std::string> states;
      run.actions.push_back({[] {}, [&] {
                               scaleFile = Q9Init::ScaleFileName;
                               for (const auto& l : NotebookCapture::Lines())
                                 if (l.text.rfind("Calibration date of ", 0) == 0) report = l.text;
                               const Q9Types::Q9StateRecord& s = Q9Types::State;
                               working.assign(s.CalibrationDate, strnlen(s.CalibrationDate, sizeof s.CalibrationDate));
                             }});
      RecordTestInANewExperiment(run, pressed, [&] {
        auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
        if (series == nullptr) return;
        AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(series->AmplStateSeries);
        for (int32_t i = 1; i <= Tree::Entries(ampl); ++i) {
          Q9Types::Q9StateRecord one{};
          if (AmplState::GetQorRecord(static_cast<AmplTree::AmplStateRecord*>(Tree::Get(ampl, i))->State, one))
            states.emplace_back(one.CalibrationDate, strnlen(one.CalibrationDate, 16));
        }
      });
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
      ASSERT_TRUE(run.loopReached) << said;
      if (c.scaleFile != nullptr) {
        EXPECT_EQ(std::filesystem::path(scaleFile).filename(), c.scaleFile);
      }
      EXPECT_EQ(working, c.date);
      EXPECT_TRUE(report.ends_with(": " + c.date)) << report;
      ASSERT_FALSE(states.empty()) << "the amplifier records of the series";
      for (const std::string& d : states) EXPECT_EQ(d, c.date) << "in the amplifier records";
    });
  }
}

// Several boards behind probe selectors ("Probes" 4, "AmplBoards" 2, as the
// Configuration window's Hardware pane stores them), the program started on
// that settings file on the simulated rig: "Test" recorded from the Control
// window stores the current of the cell at the first board's selector
// position 1, probe 1, a resistor of 100 MOhm. The board takes its command
// as a tenth of its stimulus DA's volts, so the current is the command at
// the pipette over the resistor: at the step's end and back at the holding.
TEST_F(ConfigurationRig, ProbeSelectorsRecordTheFirstProbesResistorAtTheCommandsCurrent) {
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, "Setup_Qor10.pro", [](Setup::SettingsRecord& c) {
    c.Probes = 4;
    c.AmplBoards = 2;
  }));
  // The program starts as a fresh process does: the settings come from the
  // file, not from the storing above.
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
  auto pressed = std::chrono::steady_clock::now();
  WaitWhileRecording(run, pressed);
  int32_t boards = -1;
  double holding = 99, step = 99;
  std::vector<double> current;
  run.actions.push_back({[] {}, [&] { boards = Q9Base::Q9Boards; }});
  RecordTestInANewExperiment(run, pressed, [&] { current = LastSweepCurrent(holding, step); });
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached) << said;
  EXPECT_EQ(boards, 2);
  ASSERT_EQ(current.size(), 2u) << said;
  EXPECT_NE(step, holding) << "a step";
  constexpr double kProbe1 = 100e6;  // probe index 1 x 100 MOhm
  const double stepped = step / kProbe1, held = holding / kProbe1;
  EXPECT_NEAR(current[0], stepped, 0.02 * std::fabs(stepped) + 2e-12) << "at the step's end";
  EXPECT_NEAR(current[1], held, 0.02 * std::fabs(stepped) + 2e-12) << "back at the holding";
}

// The same rig, the Amplifier window in front: the user holds board 1 at
// 20 mV and board 2 at -30 mV (each chosen with its "Ampl" button, its
// holding typed over the V-membrane field). The window's V-mon row of each
// board shows that board's potential, read from its own voltage monitor,
// whichever board is active.
TEST_F(ConfigurationRig, ProbeSelectorsShowEachBoardsHoldingInItsVmonRow) {
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, "Setup_Qor10.pro", [](Setup::SettingsRecord& c) {
    c.Probes = 4;
    c.AmplBoards = 2;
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
  constexpr int32_t kAmpl1 = 5, kVHold = 142, kVmonRow = 37;  // the board buttons; the rows of boards 1, 2
  constexpr double kHolding[2] = {0.020, -0.030};
  const auto row = [](int32_t board) {
    const DialogTypes::DialogItem* it = DialogTypes::ItemOf(*Amplifier::DialogPtr, kVmonRow + board);
    return it != nullptr ? DialogTypes::ValueAsReal(*it) : std::nan("");
  };
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, nullptr});
  for (int32_t board = 0; board < 2; ++board) {
    run.actions.push_back({[board] { PostItemClick(*Amplifier::DialogPtr, kAmpl1 + board); }, nullptr});
    run.actions.push_back(
        {[board] { PostTypingOver(*Amplifier::DialogPtr, kVHold, std::to_string(1000 * kHolding[board])); }, nullptr});
  }
  // After each: the monitor's passes (every 0.3 s while the window is in
  // front) until both rows read near a holding, or a minute; then the rows
  // as shown, with board 2 active, then with board 1 active again.
  auto since = std::chrono::steady_clock::now();
  std::vector<std::vector<double>> shown;
  const auto look = [&] { shown.push_back({row(0), row(1)}); };
  bool waiting = false;
  run.actions.push_back({[&] {
                           since = std::chrono::steady_clock::now();
                           waiting = true;
                         },
                         nullptr});
  run.actions.push_back({[&] { waiting = false; }, look});
  run.actions.push_back({[&] {
                           PostItemClick(*Amplifier::DialogPtr, kAmpl1);
                           since = std::chrono::steady_clock::now();
                           waiting = true;
                         },
                         nullptr});
  run.actions.push_back({[&] { waiting = false; }, look});
  run.busy = [&] {
    const bool read = std::fabs(std::fabs(row(0)) - 0.020) < 0.002 && std::fabs(std::fabs(row(1)) - 0.030) < 0.002;
    return waiting && !read && std::chrono::steady_clock::now() - since < std::chrono::seconds(60);
  };
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached) << said;
  ASSERT_EQ(shown.size(), 2u);
  for (size_t active = 0; active < 2; ++active) {
    SCOPED_TRACE(active == 0 ? "board 2 active" : "board 1 active");
    for (int32_t b = 0; b < 2; ++b)
      EXPECT_NEAR(shown[active][static_cast<size_t>(b)], kHolding[b], 0.0005) << "board " << b + 1 << "'s V-mon row";
  }
}

// The same rig with the stimulus editor open at the start (as it was when
// the settings were stored): the channel rows' DA and AD lists name each
// board's stimulus output and monitors and let the user pick them, and the
// second board's probe records through them at its own resistor. The
// multi-board unit's second board is cabled to DA-2 (its stimulus), AD-3
// (its V-mon) and AD-4 (its I-mon); the first board to DA-3, AD-5 and AD-6.
TEST_F(ConfigurationRig, ProbeSelectorsLetTheStimulusEditorPickEachBoardsChannels) {
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, "Setup_Qor10.pro", [](Setup::SettingsRecord& c) {
    c.Probes = 4;
    c.AmplBoards = 2;
    c.PgfShow = true;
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
  struct Entry {
    bool list;  // the AD list, else the DA list
    int16_t entry;
    std::string text;
    bool enabled;
  };
  std::vector<Entry> seen;
  bool open = false;
  run.actions.push_back({[] {}, [&] {
                           DialogTypes::DialogRecord& d = PgfDialog::Dialog;
                           open = d.open;
                           if (!open) return;
                           constexpr int32_t kRow1Da = 236, kRow1Ad = 237;  // the first channel row's lists
                           for (const auto& [ad, e] : {std::pair{false, int16_t{3}}, std::pair{false, int16_t{4}},
                                                       std::pair{true, int16_t{4}}, std::pair{true, int16_t{5}},
                                                       std::pair{true, int16_t{6}}, std::pair{true, int16_t{7}}}) {
                             char text[256] = {};
                             const int32_t item = ad ? kRow1Ad : kRow1Da;
                             ModDialogUt::GetListText(d, item, e, text);
                             seen.push_back({ad, e, text, ModDialogUt::ItemEnabled(d, item, e)});
                           }
                         }});
  // The user picks "Stim-2" and "Imon-2" for the first channel row of
  // "Test" and records it from the Control window: the second board's
  // probe 1 (its selector position 1), a resistor of 200 MOhm, at the
  // command at its pipette.
  run.actions.push_back({[] {
                           pgftest::ChooseInEditor(236, 2);  // DA-2
                           pgftest::ChooseInEditor(237, 4);  // AD-4
                         },
                         nullptr});
  auto pressed = std::chrono::steady_clock::now();
  WaitWhileRecording(run, pressed);
  double holding = 99, step = 99;
  std::vector<double> current;
  RecordTestInANewExperiment(run, pressed, [&] { current = LastSweepCurrent(holding, step); });
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached) << said;
  ASSERT_TRUE(open) << "the stimulus editor open at the start";
  ASSERT_EQ(current.size(), 2u) << said;
  EXPECT_NE(step, holding) << "a step";
  constexpr double kSecondBoardsProbe1 = 200e6;  // probe index 2 x 100 MOhm
  const double stepped = step / kSecondBoardsProbe1, held = holding / kSecondBoardsProbe1;
  EXPECT_NEAR(current[0], stepped, 0.02 * std::fabs(stepped) + 2e-12) << "at the step's end";
  EXPECT_NEAR(current[1], held, 0.02 * std::fabs(stepped) + 2e-12) << "back at the holding";
  const Entry expected[] = {{false, 3, "Stim-2", true}, {false, 4, "Stim-1", true}, {true, 4, "Vmon-2", true},
                            {true, 5, "Imon-2", true},  {true, 6, "Vmon-1", true},  {true, 7, "Imon-1", true}};
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(seen[i].text, expected[i].text);
    EXPECT_EQ(seen[i].enabled, expected[i].enabled) << "greyed in the list";
  }
}

// The outside amplifier's gain table beside the settings, gone, emptied, cut
// to half, damaged in its middle or a folder in its place, met by the start
// that loads the tables the configuration names: each refused table says so
// once (and the Notebook once that the telegraph stays unconverted), the
// table file is left as the fault left it, and "IV" records every settled
// sample at the gain the program has, the configuration's 1 mV/pA (no gain
// converted from a refused table); a row cut to its telegraph volts alone
// is refused as damaged, while the table cut between its rows gives the
// rows before the cut, enough for the front panel's 20 mV/pA. The next
// start, on the table put back, converts the telegraph again and records
// the cell at the front panel's gain.
TEST_F(ConfigurationRig, AFaultyGainTableAtTheStartKeepsTheGainItHasAndTheNextStartConvertsAgain) {
  using filefaults::Fault;
  struct Case {
    const char* name;
    Fault fault;
    bool broken;          // the fault made (FALSE: the good table, the next start)
    size_t cutAt;         // cut by hand after so many bytes (0: the fault's own cut)
    const char* alert;    // the one alert ("": none)
    double shownGain;     // mV/pA, the Amplifier window's and the recording's
  };
  const std::string good = kGainTable;
  const size_t betweenRows = good.find("3.8 10");  // the rows down to "4.3 20" whole
  const Case cases[] = {
      {"missing", Fault::Missing, true, 0, "Error loading Lookup Table", 1},
      {"empty", Fault::Empty, true, 0, "At least 2 ranges needed!", 1},
      // Half the file ends in "3.8": the last row without its gain.
      {"cut short inside a row", Fault::CutShort, true, 0, "Loading table: conversion error in line 7", 1},
      {"cut short between rows", Fault::CutShort, true, betweenRows, "", 20},
      {"damaged", Fault::Damaged, true, 0, "Loading table: conversion error in line ", 1},
      {"a folder in its place", Fault::Unreadable, true, 0, "Error loading Lookup Table", 1},
      {"the next start, the table put back", Fault::Missing, false, 0, "", 20},
  };
  constexpr double kResistor = 1e9, kPanelGain = 20;
  const std::string table = P("settings/LookupTables/IGainTable_Axon200B");
  std::string said;
  std::filesystem::remove_all(P("settings"));
  std::filesystem::create_directories(P("settings/LookupTables"));
  std::ofstream(table) << kGainTable;
  std::ofstream(P("settings/LookupTables/BandwidthTable_Axon200B")) << kFilterTable;
  ASSERT_NO_FATAL_FAILURE(ChooseTheAmplifierAndQuit(dir_, "Axon-200B Amplifier", 11, said));
  std::ofstream(P("outside.cell")) << "Resistor = " << kResistor << "\nOutsideGain = " << kPanelGain
                                   << "\nOutsideFilter = 5000\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filefaults::Restore(table, kGainTable);
    std::string onDisk = good;
    if (c.cutAt > 0) {
      onDisk = good.substr(0, c.cutAt);
      filefaults::Write(table, onDisk);
    } else if (c.broken) {
      onDisk = filefaults::Inject(table, c.fault);
    }
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Setup::Settings = Setup::SettingsRecord{};
      Script run;
      std::vector<std::string> alerts;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        alerts.push_back(AllText(d));
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      double shown = 0;
      run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, [&] {
                               const DialogTypes::DialogItem* gain = DialogTypes::ItemOf(*Amplifier::DialogPtr, 138);
                               if (gain != nullptr) shown = DialogTypes::ValueAsReal(*gain);
                             }});
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      std::vector<SweepSamples> sweeps;
      RecordTestInANewExperiment(run, pressed, [&] { sweeps = LastSeriesSamples(3); }, 1);  // "IV"
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("outside.cell")}, run);
      ASSERT_TRUE(run.loopReached);
      std::string everything;
      for (const std::string& a : alerts) everything += a + "\n";
      if (c.alert[0] == 0) {
        EXPECT_EQ(everything.find("table"), std::string::npos) << everything;
        EXPECT_EQ(everything.find("Table"), std::string::npos) << everything;
      } else {
        int shownAlert = 0;
        for (const std::string& a : alerts) shownAlert += a.find(c.alert) != std::string::npos ? 1 : 0;
        EXPECT_EQ(shownAlert, 1) << everything;
      }
      std::string notebook;
      int unconverted = 0;
      for (const auto& l : NotebookCapture::Lines()) {
        notebook += l.text + "\n";
        unconverted += l.text.find("Current Gain: table \"IGainTable_Axon200B\" not loaded") != std::string::npos;
      }
      EXPECT_EQ(unconverted, c.shownGain == kPanelGain ? 0 : 1) << notebook;
      EXPECT_NEAR(shown, 1e9 * c.shownGain, 1e-6 * 1e9 * c.shownGain) << "the Amplifier window's gain, V/A";
      // Every settled sample of every sweep: the level over the resistor, at
      // the front panel's gain read back at the program's.
      ASSERT_EQ(sweeps.size(), 11u) << notebook << everything;
      const double scale = kPanelGain / c.shownGain;
      std::vector<double> steps;
      for (size_t k = 0; k < sweeps.size(); ++k) {
        const SweepSamples& w = sweeps[k];
        ASSERT_GT(w.current.size(), 100u);
        int32_t checked = 0;
        for (size_t i = 0; i < w.current.size(); ++i) {
          if (std::isnan(w.level[i])) continue;
          const double cell = w.level[i] / kResistor * scale;
          ASSERT_NEAR(w.current[i], cell, 0.005 * std::fabs(cell) + 1e-13) << "sweep " << k + 1 << ", sample " << i;
          ++checked;
        }
        EXPECT_GT(checked, static_cast<int32_t>(w.current.size()) * 9 / 10) << "sweep " << k + 1;
        steps.push_back(w.level[w.level.size() / 2]);
      }
      std::sort(steps.begin(), steps.end());
      EXPECT_EQ(std::unique(steps.begin(), steps.end()), steps.end()) << "the sweeps step to levels of their own";
    });
    EXPECT_EQ(filefaults::Exists(table), !(c.broken && c.fault == Fault::Missing));
    EXPECT_EQ(filefaults::Content(table), onDisk) << "the table file as the fault left it";
  }
}

}  // namespace configurationrig

namespace configurationrig {

// The Axon-200B chosen in the Hardware pane and stored, the program started
// again on that settings file with the front panel's filter at 2 kHz, then
// (a start of its own) at 10 kHz: "IV" recorded from the Control window
// into a new experiment, the experiment closed with File > "Close" and
// chosen again with "Open Read Only...". Every sweep of the series read
// back from the file stores the bandwidth the front panel was set to, as
// the filter telegraph gives it through the user's filter table (not the
// 5 kHz of another start, nor the telegraph's volts).
TEST_F(ConfigurationRig, TheOutsideAmplifiersTelegraphedFilterIsStoredWithEverySweepOfTheSeries) {
  std::filesystem::remove_all(P("settings"));
  std::filesystem::create_directories(P("settings/LookupTables"));
  std::ofstream(P("settings/LookupTables/IGainTable_Axon200B")) << kGainTable;
  std::ofstream(P("settings/LookupTables/BandwidthTable_Axon200B")) << kFilterTable;
  std::string said;
  ASSERT_NO_FATAL_FAILURE(ChooseTheAmplifierAndQuit(dir_, "Axon-200B Amplifier", 11, said));
  for (const double panelFilter : {2000.0, 10000.0}) {
    SCOPED_TRACE("the front panel's filter at " + std::to_string(panelFilter) + " Hz");
    std::ofstream(P("outside.cell")) << "Resistor = 100e6\nOutsideGain = 10\nOutsideFilter = " << panelFilter << "\n";
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Setup::Settings = Setup::SettingsRecord{};
      Script run;
      std::string created;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        said += AllText(d) + "\n";
        if (AllText(d).find("Select 'read-only' data file:") != std::string::npos && !created.empty()) {
          const std::filesystem::path file(created);
          return dialogtest::Choose(file.parent_path().string() + "/", file.filename().string());
        }
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      auto pressed = std::chrono::steady_clock::now();
      WaitWhileRecording(run, pressed);
      std::vector<double> recorded, reopened;
      std::string reopenedName;
      RecordTestInANewExperiment(run, pressed, [&] {
        recorded = BandwidthsOfTheLastSeries();
        if (StimBase::State.DataFile.DataFileRec.isOpen) created = Strings::ToStd(StimBase::State.DataFile.DataFileName);
      }, 1);  // "IV"
      run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Close")); }, nullptr});
      run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Open Read Only...")); },
                             [&] {
                               reopenedName = Strings::ToStd(StimBase::State.DataFile.DataFileName);
                               reopened = BandwidthsOfTheLastSeries();
                             }});
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("outside.cell")}, run);
      ASSERT_TRUE(run.loopReached) << said;
      ASSERT_FALSE(created.empty()) << said;
      EXPECT_EQ(reopenedName, created) << said;
      ASSERT_EQ(recorded.size(), 11u) << said;
      ASSERT_EQ(reopened.size(), 11u) << said;
      for (size_t k = 0; k < reopened.size(); ++k) EXPECT_EQ(reopened[k], panelFilter) << "sweep " << k + 1;
    });
  }
}

}  // namespace configurationrig
