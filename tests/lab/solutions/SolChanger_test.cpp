// The solution changer on the simulated interface: which outputs selecting
// an entry sets and releases (as the board records them), the solution
// numbers it sets, the refusal while acquiring, the protocol event, the
// entry count and the window's rows.
#include "lab/solutions/SolChanger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "protocols/ProtBase.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "shell/WindowSwitch.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/dialogs/WindowSwitchPick.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModWindow.h"

namespace {

using namespace frametest;
using SolChanger::SolChangerEntry;

// What the board's outputs took, in order: "DA2=<word>", "DIG=<word>" (the
// user's eight bits of the main port; the interface keeps its own above).
std::vector<std::string> gOutputs;

void OnAnalog(void*, int32_t, int32_t channel, int16_t value, double) {
  gOutputs.push_back("DA" + std::to_string(channel) + "=" + std::to_string(value));
}
void OnDigital(void*, int32_t, int32_t port, uint16_t word, double) {
  if (port == 8) gOutputs.push_back("DIG=" + std::to_string(word & 0xFF));
}

class SolChangerTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    ASSERT_NE(sim.Reset, nullptr);
    ASSERT_NE(sim.SetAnalogListener, nullptr);
    vrltest::RestartFront(sim);
    sim.SetVirtualClock(1, 1e-3);
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl16)) << VrlBase::ErrorText;
    Amplifier::SetEnableVrl(true);
    Amplifier::AmplifierKind = Amplifier::kNone;
    StimBase::State.Acquiring = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    StimBase::State.MaxDigitalOut = 7;
    for (auto& dac : Digitizer::IO.Dac) {
      dac.Factor = 1;
      dac.HoldValue = 0;
    }
    Setup::Settings.HoldOut = -1;
    Setup::Settings.IntSols[0] = Setup::Settings.ExtSols[0] = 0;
    IOControls::ModuleInit();
    IOControls::InitModule();
    SolChanger::ModuleInit();
    SolChanger::InitModule();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    sim.SetAnalogListener(nullptr, nullptr);
    sim.SetDigitalListener(nullptr, nullptr);
    SolChanger::Shutdown();
    SolChanger::InitModule();
    StimBase::State.Acquiring = false;
    Setup::Settings.IntSols[0] = Setup::Settings.ExtSols[0] = 0;
    sim.SetVirtualClock(1, 1e-3);
    Vrl::Shutdown();
    FrameworkFixture::TearDown();
  }
  // The table, the window made, and the outputs recorded from here on.
  void Configure(const std::vector<SolChangerEntry>& entries) {
    SolChanger::Settings.StoredSolutions = static_cast<int32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) SolChanger::Settings.Entry[i] = entries[i];
    ASSERT_TRUE(SolChanger::Initialize());
    Record();
  }
  void Record() {
    gOutputs.clear();
    sim.SetAnalogListener(&OnAnalog, nullptr);
    sim.SetDigitalListener(&OnDigital, nullptr);
  }
  static std::vector<std::string> AlertLines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) out.push_back(l.text);
    return out;
  }
  VrlSim& sim = VrlSim::Get();
};

SolChangerEntry Off() { return {SolChanger::KindOff, 0, 0, false, 0}; }
SolChangerEntry Dac(int8_t channel, double volts, int32_t solution = 0, bool internal = false) {
  return {channel, volts, 0, internal, solution};
}
SolChangerEntry Bit(int8_t bit, int32_t solution = 0) {
  return {static_cast<int8_t>(SolChanger::KindFirstBit + bit), 0, 0, false, solution};
}
SolChangerEntry Word(int16_t word) { return {SolChanger::KindWord, 0, word, false, 0}; }
SolChangerEntry Kind(int8_t kind) { return {kind, 5.0, 0, false, 0}; }

std::string Volts(double v) { return std::to_string(static_cast<int>(v * 3200 + (v < 0 ? -0.5 : 0.5))); }

TEST_F(SolChangerTest, SelectingAnEntryReleasesTheOthersByTheRules) {
  const int w3 = 1 << 3;
  struct Case {
    const char* what;
    std::vector<SolChangerEntry> entries;
    std::vector<int32_t> selections;  // the last one's outputs are compared
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"a DA channel shared by two entries is not set to 0 V",
       {Off(), Dac(2, 1.0), Dac(2, 2.0)}, {1, 2}, {"DA2=" + Volts(2.0)}},
      {"a digital bit shared by two entries is cleared, then set",
       {Off(), Bit(3), Bit(3)}, {1, 2}, {"DIG=0", "DIG=" + std::to_string(w3)}},
      {"Off releases a DA channel and a bit, never a word",
       {Off(), Dac(1, 1.5), Bit(3), Word(0x55)}, {3, 0}, {"DA1=0", "DIG=" + std::to_string(0x55 & ~w3)}},
      {"the word entry sets the whole word after the others are released",
       {Off(), Bit(3), Word(0x41)}, {1, 2}, {"DIG=0", "DIG=65"}},
      {"separators and \"Clear all\" drive nothing", {Off(), Kind(8), Kind(10), Kind(12), Kind(29)}, {1, 4}, {}},
  };
  for (const Case& c : cases) {
    SolChanger::Shutdown();
    SolChanger::InitModule();
    IOControls::SetDigs(0);
    Configure(c.entries);
    for (size_t k = 0; k + 1 < c.selections.size(); ++k) SolChanger::DoSetSolution(c.selections[k]);
    gOutputs.clear();
    SolChanger::DoSetSolution(c.selections.back());
    EXPECT_EQ(gOutputs, c.outputs) << c.what;
  }
}

TEST_F(SolChangerTest, AnEntrySetsItsSolutionNumberOffKeepsThem) {
  Configure({Off(), Dac(0, 1.0, 12, true), Dac(1, 1.0, 7, false)});
  SolChanger::DoSetSolution(1);
  SolChanger::DoSetSolution(2);
  EXPECT_EQ(Setup::Settings.IntSols[0], 12);
  EXPECT_EQ(Setup::Settings.ExtSols[0], 7);
  SolChanger::DoSetSolution(0);
  EXPECT_EQ(Setup::Settings.IntSols[0], 12);
  EXPECT_EQ(Setup::Settings.ExtSols[0], 7);
}

TEST_F(SolChangerTest, NothingChangesWhileASeriesIsAcquired) {
  Configure({Off(), Dac(2, 1.0, 5)});
  StimBase::State.Acquiring = true;
  SolChanger::DoSetSolution(1);
  EXPECT_TRUE(gOutputs.empty());
  EXPECT_EQ(Setup::Settings.ExtSols[0], 0);
  EXPECT_EQ(AlertLines(), std::vector<std::string>{"Cannot change solutions while acquiring a Series!"});
}

// A click on another entry's "Set" while a series is acquired: the window
// keeps showing the entry whose outputs are in force.
TEST_F(SolChangerTest, AClickedSetWhileAcquiringLeavesTheButtonsAsTheyWere) {
  Configure({Off(), Dac(2, 1.0, 5), Dac(2, 2.0, 6)});
  SolChanger::DoSetSolution(1);
  gOutputs.clear();
  StimBase::State.Acquiring = true;
  DialogTypes::DialogRecord& d = SolChanger::Dialog;
  EXPECT_TRUE(ModDialog::BringToFront(d));
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ModDialog::Update(d);
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, 3 + 2)), 0);  // "Set" of solution 2
  Drain();
  EXPECT_EQ(AlertLines(), std::vector<std::string>{"Cannot change solutions while acquiring a Series!"});
  EXPECT_TRUE(gOutputs.empty());
  EXPECT_NE(DialogTypes::ValueAsReal(*DialogTypes::ItemOf(d, 3 + 1)), 0) << "solution 1 stays on";
  EXPECT_EQ(DialogTypes::ValueAsReal(*DialogTypes::ItemOf(d, 3 + 2)), 0) << "solution 2 stays off";
  EXPECT_EQ(Setup::Settings.ExtSols[0], 5);
}

TEST_F(SolChangerTest, TheProtocolEvent) {
  ProtBase::SolChangerParams p{};
  char error[128] = {};
  // No window yet: ignored.
  p.SolChangerSolution = 1;
  SolChanger::ExecuteEvent(p, error);
  EXPECT_EQ(Setup::Settings.ExtSols[0], 0);
  Configure({Off(), Dac(2, 1.0, 5)});
  // Beyond the count: ignored.
  p.SolChangerSolution = 2;
  SolChanger::ExecuteEvent(p, error);
  EXPECT_TRUE(gOutputs.empty());
  p.SolChangerSolution = 1;
  SolChanger::ExecuteEvent(p, error);
  EXPECT_EQ(gOutputs, std::vector<std::string>{"DA2=" + Volts(1.0)});
  EXPECT_EQ(Setup::Settings.ExtSols[0], 5);
  // A marker is asked for even while acquiring; the change is refused.
  gOutputs.clear();
  StimBase::State.Acquiring = true;
  p.SolChangerSolution = 0;
  p.SolChangerSetMarker = true;
  Strings::Assign(p.SolChangerMarker, "wash");
  error[0] = 0;
  SolChanger::ExecuteEvent(p, error);
  EXPECT_TRUE(gOutputs.empty());
  EXPECT_EQ(AlertLines(), std::vector<std::string>{"Cannot change solutions while acquiring a Series!"});
  EXPECT_NE(error[0], 0) << "no experiment is open: the marker's refusal is the caller's text";
}

TEST_F(SolChangerTest, TheEntryCountAndTheRowsShown) {
  struct Case {
    int32_t stored, active;
  };
  for (const Case& c : {Case{0, 9}, Case{-3, 9}, Case{18, 9}, Case{1, 1}, Case{17, 17}, Case{4, 4}}) {
    SolChanger::Shutdown();
    SolChanger::InitModule();
    SolChanger::Settings.StoredSolutions = c.stored;
    ASSERT_TRUE(SolChanger::Initialize());
    EXPECT_EQ(SolChanger::ActiveSolutions, c.active) << c.stored;
  }
  // Four entries: rows 1..4 show, the "Off" row without its solution, the
  // voltage only for a DA kind and the word only for the word kind.
  SolChanger::Shutdown();
  SolChanger::InitModule();
  Configure({Off(), Dac(1, 1.0), Word(3), Bit(2)});
  const auto visible = [](int32_t item) { return DialogTypes::ItemOf(SolChanger::Dialog, item)->visible; };
  EXPECT_TRUE(visible(3)) << "Set of Off";
  EXPECT_FALSE(visible(20)) << "no number for Off";
  EXPECT_TRUE(visible(21));
  EXPECT_FALSE(visible(24)) << "row 5 is beyond the count";
  EXPECT_TRUE(visible(73 + 1)) << "volts of the DA entry";
  EXPECT_FALSE(visible(90 + 1));
  EXPECT_FALSE(visible(73 + 2));
  EXPECT_TRUE(visible(90 + 2)) << "word of the word entry";
  EXPECT_FALSE(visible(73 + 3));
  EXPECT_FALSE(visible(90 + 3));
}

TEST_F(SolChangerTest, TheWindowsItems) {
  Configure({Off(), Dac(2, 1.0, 5)});
  auto item = [](int32_t n) { return DialogTypes::ItemOf(SolChanger::Dialog, n); };
  auto choose = [&](int32_t n, int value) {
    *static_cast<uint8_t*>(item(n)->value) = static_cast<uint8_t>(value);
    ModDialog::Execute(SolChanger::Dialog, n);
  };
  ModDialog::Execute(SolChanger::Dialog, 3 + 1);  // "Set" of solution 1
  EXPECT_EQ(gOutputs, std::vector<std::string>{"DA2=" + Volts(1.0)});
  EXPECT_EQ(Setup::Settings.ExtSols[0], 5);
  // The output list: the word kind shows the word field instead of volts.
  choose(56 + 1, SolChanger::KindWord);
  EXPECT_EQ(SolChanger::Settings.Entry[1].Kind, SolChanger::KindWord);
  EXPECT_TRUE(item(90 + 1)->visible);
  EXPECT_FALSE(item(73 + 1)->visible);
  // The word field takes every word of 16 lines, bit 15 included, and
  // shows it as the same number.
  ASSERT_TRUE(DialogTypes::StoreReal(*item(90 + 1), 40000));
  EXPECT_EQ(static_cast<uint16_t>(SolChanger::Settings.Entry[1].Digital), 40000);
  EXPECT_EQ(DialogTypes::ValueAsReal(*item(90 + 1)), 40000);
  // The count list: "3 Solutions" gives four entries, "Off" included.
  choose(124, 2);
  EXPECT_EQ(SolChanger::ActiveSolutions, 4);
  EXPECT_EQ(SolChanger::Settings.StoredSolutions, 4);
  ASSERT_TRUE(SolChanger::Dialog.open);
  EXPECT_TRUE(item(3 + 3)->visible);
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(SolChanger::Dialog.window, p);
  EXPECT_EQ(p.bottom - p.top, 16 * 4 + 49) << "the window fits the rows";
  EXPECT_EQ(p.right - p.left, 374);
  // From the window list, only with the solution base on.
  Setup::Settings.SolBaseOn = false;
  Alert::ClearMessages();
  SolChanger::ToFront();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "\"Solution Base\" must be activated in the Configuration Window previously!");
}

// The window-switch list switches to the window picked in it.
TEST_F(SolChangerTest, TheWindowSwitchListSwitchesToThePickedWindow) {
  windowswitchpick::InstallTwoTargets();
  Configure({Off(), Dac(2, 1.0)});
  windowswitchpick::PickEachTarget(SolChanger::Dialog, 142);
  WindowSwitch::InitModule();
}

// The window as the user drives it: Windows > Solution Changer, "Configure"
// clicked, the entries' output kind and voltage chosen
// (played back as the macro recorder replays them), "Control" clicked and
// each entry's "Set" clicked; the board takes the outputs and the entries'
// solution numbers become the present ones.
TEST_F(SolChangerTest, TheWindowIsConfiguredAndSetByTheUsersClicks) {
  SolChanger::Settings.StoredSolutions = 3;
  SolChanger::Settings.Entry[1] = Dac(2, 1.0, 5);
  SolChanger::Settings.Entry[2] = {SolChanger::KindOff, 0, 0, true, 8};
  Setup::Settings.SolBaseOn = true;
  // The Windows menu's entry runs the window list's procedure of
  // "Solution Changer" (the acquisition program's list).
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::AmplOnly = false;
  WindowSwitch::InitModule();
  WindowSwitch::InstallWindowTargets();
  WindowSwitch::DefineTargets();
  const int32_t target = WindowSwitch::StringToTarget(Strings::CStr::Z("Solution Changer"));
  ASSERT_STREQ(WindowSwitch::SwitchList[target].name, "Solution Changer");
  WindowSwitch::SwitchList[target].proc();
  WindowSwitch::InitModule();
  StimBase::ProgramKind = kind;
  StimBase::AmplOnly = amplOnly;
  DialogTypes::DialogRecord& d = SolChanger::Dialog;
  ASSERT_TRUE(d.open);
  DialogTypes::DialogRecord* front = nullptr;
  EXPECT_TRUE(ModDialog::FrontDialog(front) && front == &d) << "the window in front";
  Record();
  const auto click = [&](int32_t item) {
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialog::Update(d);
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, item)), 0);
    Drain();
  };
  const auto play = [&](int32_t item, auto set) {
    DialogTypes::MacroItem step{};
    DialogTypes::ClearMacroItem(step);
    Strings::Assign(step.name, "SolChanger");
    step.item = static_cast<int16_t>(item);
    set(step.value);
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    ModDialog::PlaybackItem(d, step, true);
  };
  click(2);  // "Configure"
  EXPECT_EQ(d.activePane, 2) << "the Configure pane";
  // Entry 2 on digital bit 4, entry 1 at 2.5 V.
  play(56 + 2, [](DialogTypes::MacroValue& v) { v.pair.word = SolChanger::KindFirstBit + 4; });
  play(73 + 1, [](DialogTypes::MacroValue& v) { v.real = 2.5; });
  EXPECT_TRUE(gOutputs.empty()) << "configuring sets no output";
  click(1);  // "Control"
  EXPECT_EQ(d.activePane, 1) << "the Control pane";
  gOutputs.clear();
  click(3 + 1);
  // Entry 2 releases its bit, entry 1 sets its voltage.
  EXPECT_EQ(gOutputs, (std::vector<std::string>{"DIG=0", "DA2=" + Volts(2.5)}));
  EXPECT_EQ(Setup::Settings.ExtSols[0], 5);
  gOutputs.clear();
  click(3 + 2);
  EXPECT_EQ(gOutputs, (std::vector<std::string>{"DA2=0", "DIG=" + std::to_string(1 << 4)}));
  EXPECT_EQ(Setup::Settings.IntSols[0], 8);
  EXPECT_EQ(Setup::Settings.ExtSols[0], 5);
  EXPECT_NE(DialogTypes::ValueAsReal(*DialogTypes::ItemOf(d, 3 + 2)), 0) << "its Set shows on";
  EXPECT_EQ(DialogTypes::ValueAsReal(*DialogTypes::ItemOf(d, 3 + 1)), 0);
}

}  // namespace
