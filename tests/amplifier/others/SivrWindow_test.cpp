// The Sivr90's items in the Amplifier window and its amplifier menu on the
// headless toolkit, with the interface closed (measurements then answer
// with their stand-in values).
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "hooks/SettingsCalls.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimBase.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

using dialoganswers::gAnswers;
using DialogTypes::DialogItem;

// Builds the clamp's dialog window or its menu from a known global state, plays user actions into
// it and compares the items, the clamp state and the switch registers with fixed values. The
// fixture prepares the shared globals, and a window test then calls Open before it touches an
// item, while the menu tests work without a window. Actions go in by storing a value in an item
// and executing it, or by calling the dialog's procedures directly. Results are read back from the
// same globals, which the fixture puts back or initialises again afterwards.
DialogTypes::DialogRecord& Window() { return Qor9Base::Dialog; }
// Gives null both for a number the dialog does not have and for an item of unknown kind, so a null
// result means "not laid out". A hidden item is still returned, with its visible flag false.
DialogItem* Item(int item) {
  DialogItem* it = DialogTypes::ItemOf(Window(), item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown ? it : nullptr;
}

// SetUp leaves the window closed on purpose: tests first change colours, sound procedures or the
// dialog-writing flag, which have to be in place when Open lays the items out.
class SivrWindowTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Amplifier::ModuleInit();
    SivrDialog::ModuleInit();
    // The copies are taken before the assignments below, so TearDown brings back the values from
    // before the test's own set-up.
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedAmplOnly = StimBase::AmplOnly;
    AmplSettings::SetDefaults();
    SivrDialog::InitAllModules();
    SvScale::SetDefaults();
    SvPanel::InitModule();
    Setup::SettingsRecord& c = Setup::Settings;
    c.ActiveAmpl = c.OldAmpl = 0;
    c.AmplBoards = 1;
    c.AmplShow = true;
    c.AmplLeft = 20;
    c.AmplTop = 60;
    c.AmplWindMode = 3;
    c.DialogFontSize = 12;
    // The amplifier kind is held twice, in the state record and in Amplifier itself, and both are
    // set to the same kind. The saved state covers only the first; TearDown sets the second by
    // hand.
    StimBase::State.AmplifierKind = Amplifier::kSivr;
    Amplifier::AmplifierKind = Amplifier::kSivr;
    StimBase::State.MultiBoard = false;
    StimBase::State.NoBoard = false;
    StimBase::State.AnalysisEdition = false;
    // The handler ignores the requested time and returns at once, so waits routed through it cost
    // the tests nothing.
    KdrlBoards::SetWaitHandler([](double) {});
    gAnswers.clear();
    ToolkitDialogs::SetResponder(&dialoganswers::Respond, nullptr);
    Alert::ClearMessages();
  }
  void TearDown() override {
    SivrDialog::ShutdownMenu();
    // The menu tests never open the window, hence the check before it is shut down.
    if (Window().open) ModDialog::Shutdown(Window());
    BravikQor9::WindowExists = false;
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    InputDialog::Shutdown();
    KdrlBoards::SetWaitHandler(nullptr);
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    StimBase::AmplOnly = savedAmplOnly;
    Amplifier::AmplifierKind = Amplifier::kQor9;
    // Tests write SivrDialog variables such as IsTuneMode and SoundMode directly. The saved
    // records do not hold these, so the modules are initialised once more.
    SivrDialog::InitAllModules();
    FrameworkFixture::TearDown();
  }
  // The setting and the controller state get the same value before the window is built, so the
  // layout starts from a matching pair. Only the common procedures are bound here; a test that
  // needs the set-up procedures adds them after this call.
  void Open(bool thirdElectrode) {
    AmplSettings::Config.Elec3Mode = thirdElectrode;
    SvTypes::State.CompControllerOn = thirdElectrode;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    AmplProcs::FillCommonProcs();
  }
  // Whole records are kept, so a test may change any of their fields without undoing it.
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  bool savedAmplOnly = false;
};

TEST_F(SivrWindowTest, LaysOutTheClampsItems) {
  Open(true);
  EXPECT_TRUE(BravikQor9::WindowExists);
  EXPECT_EQ(BravikQ9Base::ZoomWidth, 373);
  // This is the height with the compensation section shown. Without the third electrode the window
  // is 140 lower, at 434.
  EXPECT_EQ(BravikQ9Base::ZoomHeight, 574);
  struct Row {
    int item;
    uint8_t kind;
    const char* title;
    int bottom;
  };
  // the top block at 17, the mode and tuning block at 32
  for (const Row& r : {Row{58, DialogTypes::KindFramedBool, "HV", 30}, Row{61, DialogTypes::KindSwitch, "Tune", 217},
                       Row{59, DialogTypes::KindSwitch, "Voltage Clamp", 236},
                       Row{69, DialogTypes::KindText, "Potential Electrode", 344},
                       Row{75, DialogTypes::KindSwitch, "E", 405}, Row{108, DialogTypes::KindText, "Comp. Controller", 561},
                       Row{113, DialogTypes::KindButton, "Reset", 35}}) {
    DialogItem* it = Item(r.item);
    // Has to be the stopping kind of check, since the pointer is dereferenced right after it.
    ASSERT_NE(it, nullptr) << r.item;
    EXPECT_EQ(it->kind, r.kind) << r.item;
    EXPECT_STREQ(it->text, r.title) << r.item;
    EXPECT_EQ(it->rect.bottom, r.bottom) << r.item;
  }
  // the gain list: 1..1000 times the 51 kOhm shunt, in V/uA with three decimals
  ASSERT_NE(Item(138), nullptr);
  // Worked through: 1 uA across 51 kOhm gives 0.051 V, the first entry, and 1000 times that gives
  // 51.000, the last. Both labels are padded with blanks to seven characters.
  EXPECT_EQ(Item(138)->part.list.entryCount, 10);
  EXPECT_STREQ(Item(138)->part.list.entries[0].text, "  0.051");
  EXPECT_STREQ(Item(138)->part.list.entries[9].text, " 51.000");
  // Entry 3, counted from 0, is 10 times the shunt, or 0.51 V/uA. The function returns the
  // reciprocal scale, 1e6 / 0.51 or about 1.96e6, and not 0.51e6.
  EXPECT_DOUBLE_EQ(SivrDialog::EnumToGain(3), 1e6 / 0.51);
  // without "SivrBoard.On" no service items, no test modes of the controllers
  for (int item : {81, 114, 115, 116, 272, 84, 86}) EXPECT_EQ(Item(item), nullptr) << item;
  // These two lists each gain two entries, to 4 and 5, when the service items are laid out.
  EXPECT_EQ(Item(76)->part.list.entryCount, 2);
  EXPECT_EQ(Item(99)->part.list.entryCount, 3);
}

// The three protocol buttons of the common layout carry the clamp's titles
// and start the protocols of those names, as the window's start-up binds
// them (common procedures, then the set-up procedures).
TEST_F(SivrWindowTest, ProtocolButtonsRunTheirProtocols) {
  Open(true);
  AmplProcs::FillSetupProcs();
  const char* titles[3] = {"Set-up", "New Cell", "Zero Offsets"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(titles[i]);
    DialogItem* it = Item(146 + i);
    ASSERT_NE(it, nullptr);
    EXPECT_STREQ(it->text, titles[i]);
    // Cleared for each button, so the single message expected below can only come from the button
    // just executed.
    Alert::ClearMessages();
    ModDialog::Execute(Window(), 146 + i);
    ASSERT_EQ(Alert::Messages().size(), 1u);
    // No such protocol is loaded, so the alert quotes the name that was looked up. That shows
    // which protocol the button is bound to without running one.
    EXPECT_EQ(Alert::Messages()[0], std::string("Protocol not found: \"") + titles[i] + "\".");
  }
}

TEST_F(SivrWindowTest, HeightAndCompensationSectionFollowTheThirdElectrode) {
  Open(false);
  EXPECT_EQ(BravikQ9Base::ZoomHeight, 434);
  // The items exist from the start and are merely hidden, which is why they can be dereferenced
  // here and shown later without building the window again.
  for (int item : {88, 95, 108, 145}) EXPECT_FALSE(Item(item)->visible) << item;
  AmplSettings::Config.Elec3Mode = true;
  // Takes the changed setting over into CompControllerOn, shows the section and grows the open
  // window from 434 to 574.
  SivrDialog::ShowHideCompController();
  EXPECT_TRUE(SvTypes::State.CompControllerOn);
  EXPECT_EQ(BravikQ9Base::ZoomHeight, 574);
  for (int item : {88, 95, 108, 145}) EXPECT_TRUE(Item(item)->visible) << item;
}

TEST_F(SivrWindowTest, ServiceItemsWhenDialogDescriptionsAreWritten) {
  // The flag matters while the window is laid out, so it is raised just around Open. A failed
  // assertion inside Open leaves only Open, so the flag is still lowered before the next test.
  ModDialog::WriteAllDialogs = true;
  Open(true);
  ModDialog::WriteAllDialogs = false;
  for (int item : {81, 114, 115, 116, 272, 84, 86}) EXPECT_NE(Item(item), nullptr) << item;
  EXPECT_EQ(Item(76)->part.list.entryCount, 4);
  EXPECT_EQ(Item(99)->part.list.entryCount, 5);
  // a register value beyond an 8-bit DAC is sent as 255
  EXPECT_TRUE(DialogTypes::StoreReal(*Item(84), SvSet::kAdrClampCtrlGain));
  // The address is taken from item 84 first; the value stored in item 86 afterwards is then sent
  // to that register.
  SivrDialog::SetSwitchAddress();
  EXPECT_TRUE(DialogTypes::StoreReal(*Item(86), 300));
  // This selection mode is a global outside the saved records, so it is set for the one call and
  // put back to 0 straight after.
  ModDialogTools::ActiveSelectionMode = 3;
  SivrDialog::SendSwitch();
  ModDialogTools::ActiveSelectionMode = 0;
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrClampCtrlGain], 255);
}

// A service test-stimulus mode with the multiplexer output outside
// ("TestStim: Int_Ext" ...), then a multiplexer channel chosen: the channel
// takes the output inside, and the mode the record and the list name is the
// twin with it inside, as the clamp has it.
TEST_F(SivrWindowTest, MuxChannelChoiceLeavesTheTestStimulusModeTrue) {
  ModDialog::WriteAllDialogs = true;
  Open(false);
  ModDialog::WriteAllDialogs = false;
  ASSERT_NE(Item(114), nullptr);
  ASSERT_NE(Item(115), nullptr);
  // Bit 0 of the multiplexer output register is set while the output is inside and clear while it
  // is outside.
  auto outside = [] { return (SvSet::SwitchState[SvSet::kAdrMuxOut] & 1) == 0; };
  struct Case {
    int32_t mode;
    bool outside;
    // The twin keeps the first half of the name and turns the second into Int: 1 (Int_Ext) becomes
    // 2 (Int_Int), 3 (Ext_Ext) becomes 0 (Ext_Int) and 5 (Ground_Ext) becomes 4 (Ground_Int).
    // Modes 0, 2 and 4 are inside already and stay.
    int32_t after;  // the mode once a channel is chosen
  };
  // Ext_Int, Int_Ext, Int_Int, Ext_Ext, Ground_Int, Ground_Ext
  for (const Case& c : {Case{1, true, 2}, Case{3, true, 0}, Case{5, true, 4}, Case{0, false, 0}, Case{2, false, 2},
                        Case{4, false, 4}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_TRUE(DialogTypes::StoreReal(*Item(115), c.mode));
    // Storing only fills the item; executing it is what applies the mode to the clamp.
    ModDialog::Execute(Window(), 115);
    ASSERT_EQ(SvTypes::State.TestStimMode, c.mode);
    EXPECT_EQ(outside(), c.outside);
    EXPECT_TRUE(DialogTypes::StoreReal(*Item(114), 3));
    ModDialog::Execute(Window(), 114);
    // The channel sits in the low four bits of the register, so the other bits are masked off.
    EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrMux] & 0xF, 3);
    EXPECT_FALSE(outside());
    EXPECT_EQ(SvTypes::State.TestStimMode, c.after);
  }
}

// Each clamp's holding item takes what is typed after a clamp change (in
// current clamp the V-hold item is hidden).
TEST_F(SivrWindowTest, ClampButtonsMoveTypingToTheClampsHolding) {
  Open(false);
  ASSERT_EQ(Item(195), nullptr);  // the bottom rows with Zap are not laid out for this clamp
  // Starts from no edit item, so the first check cannot pass on a value left by the layout.
  Window().editItem = 0;
  ModDialog::Execute(Window(), 59);  // VC
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  EXPECT_EQ(Window().editItem, 142);
  ModDialog::Execute(Window(), 60);  // CC
  EXPECT_EQ(StimBase::State.RecordingMode, 4);
  EXPECT_EQ(Window().editItem, 140);
  // Going back to voltage clamp shows that the move works in both directions.
  ModDialog::Execute(Window(), 59);
  EXPECT_EQ(Window().editItem, 142);
}

TEST_F(SivrWindowTest, EnablingFollowsTheOperatingState) {
  Open(true);
  struct Case {
    const char* state;
    bool tune, clamp;
    // Items 68, 67, 74, 73, 93, 110 and 91 are enabled in tune mode alone, while 64, 70, 75, 76,
    // 77, 135, 192, 88 and 99 are enabled in both tune and clamp mode.
    std::vector<int> enabled, disabled;
  };
  const std::vector<Case> cases = {
      {"Off", false, false, {}, {68, 67, 74, 73, 93, 110, 64, 70, 75, 76, 77, 79, 135, 192, 88, 99, 101, 91}},
      {"Tune", true, false, {68, 67, 74, 73, 93, 110, 64, 70, 75, 76, 77, 135, 192, 88, 99, 91}, {}},
      {"Clamp", false, true, {64, 70, 75, 76, 77, 135, 192, 88, 99}, {68, 67, 74, 73, 93, 110, 91}},
  };
  for (const Case& c : cases) {
    // The flags are written directly rather than through the mode procedures, so the result
    // depends on EnableIcons alone.
    SivrDialog::IsTuneMode = c.tune;
    SivrDialog::IsClampMode = c.clamp;
    // Set in the "Off" round too, where item 79 must stay disabled although the controller is PI:
    // the operating state comes before the controller mode.
    SvTypes::State.ClampCtrlMode = 1;  // PI: the tau item is enabled when active
    SvTypes::State.CompCtrlMode = 2;
    SivrDialog::EnableIcons();
    for (int item : c.enabled) EXPECT_TRUE(Item(item)->enabled) << c.state << " " << item;
    for (int item : c.disabled) EXPECT_FALSE(Item(item)->enabled) << c.state << " " << item;
  }
  // a P controller disables its tau item
  SvTypes::State.ClampCtrlMode = 0;
  // The loop ended in the clamp state, which stays in force here, so any change of item 79 comes
  // from the controller mode.
  SivrDialog::EnableIcons();
  EXPECT_FALSE(Item(79)->enabled);
  SvTypes::State.ClampCtrlMode = 1;
  SivrDialog::EnableIcons();
  EXPECT_TRUE(Item(79)->enabled);
}

TEST_F(SivrWindowTest, MeasurementsAndZeroingWithTheInterfaceClosed) {
  Open(true);
  SivrDialog::IsTuneMode = SivrDialog::IsClampMode = false;
  // With neither tune nor clamp mode on, the measurement is refused and the ready flag stays
  // false.
  SivrDialog::DoMeasureRcel();
  EXPECT_FALSE(SvTypes::State.RcelReady);
  SivrDialog::SetTuneMode();
  SivrDialog::EnableIcons();
  SivrDialog::DoMeasureRcel();
  EXPECT_TRUE(SvTypes::State.RcelReady);
  EXPECT_EQ(SvTypes::State.RcelValue, 10000);
  EXPECT_FALSE(SivrDialog::ShownNotReady(71));
  SivrDialog::DoZeroVpel();
  EXPECT_TRUE(SvTypes::State.VpelOffsetReady);
  // Clears the measured R-cel along with the V-pel offset, so items 71 and 67 both go back to "not
  // ready".
  SivrDialog::DoResetAllOffsets();
  EXPECT_FALSE(SvTypes::State.VpelOffsetReady);
  EXPECT_FALSE(SvTypes::State.RcelReady);
  EXPECT_TRUE(SivrDialog::ShownNotReady(67));
  EXPECT_TRUE(SivrDialog::ShownNotReady(71));
}

class SivrMenuTest : public SivrWindowTest {
 protected:
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    // Menu entries count from 1, not 0. The text buffer is emptied for each entry, so no text
    // carries over from the one before.
    for (int32_t i = 1; i <= ModMenus::CountItems(SivrDialog::SivrMenu); ++i) {
      char text[64] = "";
      ModMenus::GetItemText(SivrDialog::SivrMenu, i, text);
      out.emplace_back(text);
    }
    return out;
  }
};

TEST_F(SivrMenuTest, EntriesByEdition) {
  StimBase::AmplOnly = true;
  SivrDialog::InstallMenu(true);
  std::vector<std::string> e = Entries();
  ASSERT_EQ(e.size(), 14u);
  EXPECT_EQ(e[0], "Enable Batch Control");
  EXPECT_EQ(SivrDialog::iCalibrate, 11);
  EXPECT_EQ(e.back(), "Sivr info");
  // The first menu is removed before the other edition's is installed; a handle of 0 stands for no
  // menu.
  SivrDialog::ShutdownMenu();
  EXPECT_EQ(SivrDialog::SivrMenu, 0);

  StimBase::AmplOnly = false;
  SivrDialog::InstallMenu(true);
  e = Entries();
  ASSERT_EQ(e.size(), 13u);
  EXPECT_EQ(e[0], "Enable Background");
  // An entry left out of the menu has index 0, which no real entry can have. Without batch control
  // the later entries move up by one, so calibration goes from 11 to 10.
  EXPECT_EQ(SivrDialog::iBatchControl, 0);
  EXPECT_EQ(SivrDialog::iCalibrate, 10);
  EXPECT_EQ(SivrDialog::iTest, 0);
  // Copies exactly the eight characters, without a terminating zero.
  std::memcpy(SvTypes::State.SerialNumber, "SV900001", 8);
  SvScale::AmplDescr.Version = 'A';
  // Rewrites the last entry of the installed menu, so the entries are read again without a new
  // installation.
  SivrDialog::UpdateSerialNo();
  e = Entries();
  EXPECT_EQ(e.back(), "Sivr, Serial No SV900001-A");
}

TEST_F(SivrMenuTest, ResistanceRangesAreCheckedInOrder) {
  struct Case {
    std::string lc, uc, lp, up;
    const char* message;  // nullptr: stored
  };
  // Each row breaks one rule or more, and the first broken one is reported: with 0 and 0 the upper
  // limit is neither above 0 nor above the lower one, and the message names the former. Equal
  // limits are refused, as 7 and 7 shows.
  const std::vector<Case> cases = {
      {"-1", "1e6", "3e5", "1e6", "Lower R-cel limit cannot be negative."},
      {"0", "0", "3e5", "1e6", "Upper R-cel limit must > 0."},
      {"300000", "300000", "3e5", "1e6", "Upper R-cel limit must be > lower R-cel limit."},
      {"1", "2", "-5", "1e6", "Lower R-pel limit cannot be negative."},
      {"1", "2", "0", "0", "Upper R-pel limit must > 0."},
      {"1", "2", "7", "7", "Upper R-pel limit must be > lower R-pel limit."},
      {"2e5", "2e6", "1e5", "3e6", nullptr},
  };
  SvTypes::State.CompControllerOn = false;
  for (const Case& c : cases) {
    // Puts the panel back to its defaults, among them the 300000 that a refused entry must leave
    // in place.
    SvPanel::InitModule();
    Alert::ClearMessages();
    gAnswers = {{{{6, c.lc}, {8, c.uc}, {10, c.lp}, {12, c.up}}, 1}};  // then cancel
    SivrDialog::SetRpipRanges();
    if (c.message != nullptr) {
      ASSERT_FALSE(Alert::Messages().empty()) << c.lc;
      EXPECT_EQ(Alert::Messages().back(), c.message);
      EXPECT_EQ(SvPanel::MinRcelValue, 300000) << "nothing is stored";
    } else {
      EXPECT_TRUE(Alert::Messages().empty());
      EXPECT_EQ(SvPanel::MinRcelValue, 2e5);
      EXPECT_EQ(SvPanel::MaxRpelValue, 3e6);
    }
  }
}

TEST_F(SivrMenuTest, MeasurementParametersAcceptTheirInclusiveLimits) {
  struct Case {
    std::string step, length, count;
    const char* message;
  };
  // The refused rows lie outside a limit, such as 2e-5 A, which is 20 uA against the 10 uA
  // allowed. The last row sits exactly on all three upper limits and is stored. The unit is
  // written as two adjacent literals because the A would otherwise be read as another digit of the
  // hex escape.
  const std::vector<Case> cases = {
      {"-1e-6", "0.02", "10", "Step current cannot be negative."},
      {"2e-5", "0.02", "10", "Step current cannot be greater than 10 \xB5" "A"},
      {"1e-6", "0.0005", "10", "Cycle length must be > 1 ms."},
      {"1e-6", "0.2", "10", "Cycle length must be < 100 ms."},
      {"1e-6", "0.02", "0", "Cycle count must be > 0"},
      {"1e-6", "0.02", "101", "Cycle count must be <= 100"},
      {"1e-5", "0.1", "100", nullptr},
  };
  SvTypes::State.CompControllerOn = false;
  for (const Case& c : cases) {
    SvPanel::InitModule();
    Alert::ClearMessages();
    gAnswers = {dialoganswers::Three(c.step, c.length, c.count)};
    SivrDialog::SetRcelParameters();
    if (c.message != nullptr) {
      ASSERT_FALSE(Alert::Messages().empty()) << c.count;
      EXPECT_EQ(Alert::Messages().back(), c.message);
      // 10 is the count InitModule sets, so the typed 0 and 101 were not taken over.
      EXPECT_EQ(SvPanel::RcelCycleCount, 10);
    } else {
      EXPECT_EQ(SvPanel::RcelCycleCount, 100);
      EXPECT_EQ(SvPanel::RcelCycleLength, 0.1);
    }
  }
}

}  // namespace

namespace {

TEST_F(SivrWindowTest, MonitorLoopTracksResistancesAndSoundsThem) {
  Open(true);
  SivrDialog::SetTuneMode();
  EXPECT_TRUE(DialogTypes::StoreReal(*Item(72), 1));  // track R-cel
  // A tick of 0 makes the measurement due on the first pass; the loop then moves the tick on to
  // schedule the next one.
  SivrDialog::NextMeasureResTick = 0;
  SivrDialog::MonitorLoop();
  EXPECT_EQ(SvTypes::State.RcelValue, 10000) << "measured with the interface closed";
  EXPECT_TRUE(SvTypes::State.RcelReady);
  EXPECT_GT(SivrDialog::NextMeasureResTick, 0);

  // Tracking is switched off before resistances are assigned by hand below.
  EXPECT_TRUE(DialogTypes::StoreReal(*Item(72), 0));
  AmplSettings::Config.SoundHz = 100;
  SivrDialog::SoundMode = 4;  // R-cel
  struct Case {
    double ohms, hertz;
  };
  // With SoundHz at 100 the pitch is one hertz per kilohm: 500e3 ohm gives 500 Hz and 90e3 ohm
  // gives 90 Hz.
  for (const Case& c : {Case{500e3, 500}, Case{90e3, 90}}) {
    SvTypes::State.RcelValue = c.ohms;
    EXPECT_DOUBLE_EQ(SivrDialog::SoundFrequency(), c.hertz) << c.ohms;
  }
}

}  // namespace

// What the user chooses reaches the clamp's panel: a gain entry of the
// window's list (played back as the user's choice) and a current bandwidth
// asked for through the amplifier facade (protocols, remote control, the
// automatic filter).
TEST_F(SivrWindowTest, GainAndCurrentBandwidthReachTheClamp) {
  Open(true);
  // The state and both registers start at zero, so the values found later must come from the
  // choice itself.
  SvTypes::State.Gain = 0;
  SvSet::SwitchState[SvSet::kAdrIcelGain] = 0;
  SvSet::SwitchState[SvSet::kAdrIcelTest] = 0;
  // Entries count from 0 through 1, 2, 5, 10, 20, 50, 100 and 200, so number 7 is the factor 200.
  // The range is bit 3 of a second register, apart from the 13 units.
  amplwin::PlayEntry(138, 7);  // 200 x the shunt: 13 units, high range
  EXPECT_EQ(SvTypes::State.Gain, 7);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelGain], 13);
  EXPECT_NE(SvSet::SwitchState[SvSet::kAdrIcelTest] & (1u << 3), 0u);

  SvTypes::State.IcelFilter = 0;
  SvSet::SwitchState[SvSet::kAdrIcelFilt1Gain] = 0;
  // One call has to move three things together: the filter index, the bandwidth in hertz and the
  // filter's register.
  Amplifier::SetFilter(3000);
  EXPECT_EQ(SvTypes::State.IcelFilter, 17);  // the 3 kHz setting
  EXPECT_EQ(SvTypes::State.IcelBandwidth, 3000);
  EXPECT_EQ(SvSet::SwitchState[SvSet::kAdrIcelFilt1Gain], 43);
}

namespace {

// Time in seconds for the monitor loop, moved on by the test itself so that blinking does not
// depend on real time.
double gMonitorNow = 100;
double MonitorClock() { return gMonitorNow; }

// A measured or zeroed value is shown in the configured text colour, one
// not ready in red.
TEST_F(SivrWindowTest, ReadyValuesShowTheConfiguredTextColour) {
  // The text colour differs from the background in every channel, so the item cannot pass by
  // keeping the background. It is set before Open, ahead of the layout.
  Setup::Settings.BackRGB = {0xBBBB, 0xBBBB, 0xBBBB};
  Setup::Settings.TextRGB = {0xCCCC, 0xCCCC, 0xFFFF};
  Open(true);
  SivrDialog::SetTuneMode();
  SivrDialog::EnableIcons();
  SivrDialog::DoMeasureRcel();
  SivrDialog::DoZeroVpel();
  for (int item : {71, 67}) {
    const ToolkitTypes::RGBColor& c = Item(item)->backColor;
    EXPECT_EQ(c.red, 0xCCCC) << item;
    EXPECT_EQ(c.green, 0xCCCC) << item;
    EXPECT_EQ(c.blue, 0xFFFF) << item;
  }
  SivrDialog::DoResetAllOffsets();
  // Red at full and blue at 0 both differ from the configured 0xCCCC and 0xFFFF, so a colour left
  // unchanged would fail either check.
  EXPECT_EQ(Item(71)->backColor.red, 0xFFFF);
  EXPECT_EQ(Item(71)->backColor.blue, 0);
}

// The clamp's high-voltage input (bit 9 of the digital input word) blinks
// the "HV" indicator every 0.5 s while it lasts; it goes dark after.
TEST_F(SivrWindowTest, HighVoltageBlinksTheIndicator) {
  Open(true);
  gMonitorNow = 100;
  SivrDialog::SetClockProc(&MonitorClock);
  StimBase::State.NoHardware = false;
  StimBase::State.DigitalIn = 1 << 9;
  // The first pass that sees the bit lights the indicator at once, at time 100. At 100.2 too
  // little time has passed, at 100.6 it turns dark and at 101.2 it is lit again.
  SivrDialog::MonitorLoop();
  ASSERT_TRUE(SvTypes::State.HighVoltage);
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(58)), 1);
  gMonitorNow += 0.2;
  SivrDialog::MonitorLoop();
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(58)), 1) << "blinks every 0.5 s";
  gMonitorNow += 0.4;
  SivrDialog::MonitorLoop();
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(58)), 0);
  gMonitorNow += 0.6;
  SivrDialog::MonitorLoop();
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(58)), 1);
  StimBase::State.DigitalIn = 0;
  gMonitorNow += 0.1;
  // Only 0.1 s after the last change, yet the indicator goes dark: the end of the input does not
  // wait for the blink interval.
  SivrDialog::MonitorLoop();
  EXPECT_FALSE(SvTypes::State.HighVoltage);
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(58)), 0);
  // TearDown does not touch the clock, so it is given back here; later tests would otherwise see a
  // time that stands still.
  SivrDialog::SetClockProc(nullptr);
}

// Switching the sound off (as every clamp-mode change does) leaves the
// pitch item on a value of its own at 0, as choosing "Off" does: the
// pitches of the sound sources are neither shown nor edited then.
TEST_F(SivrWindowTest, SoundOffParksThePitchItem) {
  SettingsCalls::Procs sound{};
  // Sound is reported as available just while Open lays out the sound items 215 and 111. The empty
  // set of procedures follows at once, so the answer does not reach other tests.
  sound.SoundAvailable = [](int32_t) { return true; };
  SettingsCalls::SetProcs(sound);
  StimBase::State.Sound = true;
  Open(true);
  SettingsCalls::SetProcs(SettingsCalls::Procs{});
  ASSERT_NE(Item(215), nullptr);
  ASSERT_NE(Item(111), nullptr);
  SivrDialog::SoundHz_Pro_mV = 1000;
  SivrDialog::SoundMode = 1;  // V-mon
  // Ties the pitch item to the V-mon pitch, so it shows 1000.
  SivrDialog::DoSetSound();
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(215)), 1000);
  SivrDialog::SetVCMode();
  EXPECT_EQ(SivrDialog::SoundMode, 0);
  EXPECT_EQ(DialogTypes::ValueAsReal(*Item(215)), 0);
  // Were the item still tied to the V-mon pitch, the 55 would overwrite the 1000 checked next.
  EXPECT_TRUE(DialogTypes::StoreReal(*Item(215), 55));
  EXPECT_EQ(SivrDialog::SoundHz_Pro_mV, 1000) << "the pitch per mV is not edited while the sound is off";
}

}  // namespace
