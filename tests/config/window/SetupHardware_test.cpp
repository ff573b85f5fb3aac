#include "config/window/SetupHardware.h"

#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "config/window/SetupTraces.h"
#include "records/StimBase.h"
#include "amplifier/control/Amplifier.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "tests/remote/RemoteTestSupport.h"
#include "config/window/SetupDialog.h"
#include "config/Setup.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "config/window/SetupPanes.h"
#include "platform/toolkit/ToolkitEvents.h"

namespace {

using namespace configtest;
using namespace DialogTypes;
using Log = std::vector<std::string>;

// The hardware calls the window makes, in order ("shutdown", "interface",
// "init <first> <fromConfiguration>", "change <choice>", "check"), with
// settable answers of the checks.
Log hardwareLog;
bool checkADBoardAnswer = true, checkTestTrigAnswer = true;

SetupHardware::HardwareCalls Recorders() {
  SetupHardware::HardwareCalls calls{};
  calls.ShutdownHardware = [] { hardwareLog.emplace_back("shutdown"); };
  calls.InitializeHardware = [](bool first, bool fromConfiguration) {
    hardwareLog.push_back(std::string("init ") + (first ? "1" : "0") + (fromConfiguration ? " 1" : " 0"));
    return true;
  };
  calls.SetInterface = [] { hardwareLog.emplace_back("interface"); };
  calls.CheckADBoard = [] {
    hardwareLog.emplace_back("check");
    return checkADBoardAnswer;
  };
  calls.AmplifierToChar = [] { return Setup::Settings.ActiveAmpl; };
  calls.CharToAmplifier = [](uint8_t code, uint8_t& choice, char& letter) {
    choice = code;
    letter = Setup::Settings.AmplVersion;
  };
  calls.ChangeAmplifier = [](uint8_t choice) {
    hardwareLog.push_back("change " + std::to_string(choice));
    Setup::Settings.ActiveAmpl = choice;
    return choice;
  };
  calls.CheckTestTrigMode = [] { return checkTestTrigAnswer; };
  return calls;
}

class SetupHardwareTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    SetupHardware::Hardware = Recorders();
    hardwareLog.clear();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    Vrl::VrlState = 0;
    checkADBoardAnswer = checkTestTrigAnswer = true;
    SetupHardware::Hardware = SetupHardware::AmplifierHardware();
    SetupDialog::Shutdown();
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  static void Choose(int item, int value) {
    *static_cast<uint8_t*>(ItemOf(D(), item)->value) = static_cast<uint8_t>(value);
    ModDialog::Execute(D(), item);
  }
  static bool EntryEnabled(int item, int entry) { return ItemOf(D(), item)->part.list.entries[entry].enabled; }
};

TEST_F(SetupHardwareTest, BoardNumbersFollowTheBusesOfTheInterface) {
  auto& s = Setup::Settings;
  struct Case {
    int board, number, clamped;
    bool pci, usb;
  } cases[] = {{3, 1, 3, false, true}, {2, 4, 0, true, false}, {4, 0, 3, false, false}, {0, 5, 5, true, true}};
  for (const Case& c : cases) {
    s.ADBoard = static_cast<uint8_t>(c.board);
    s.ADBoardNo = static_cast<uint8_t>(c.number);
    SetupHardware::UpdateBoardList();
    EXPECT_EQ(s.ADBoardNo, c.clamped) << c.board;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(EntryEnabled(28, k), k > 2 ? c.usb : c.pci) << c.board << " entry " << k;
  }
}

TEST_F(SetupHardwareTest, ChangingTheInterfaceShutsDownAndInitialisesAgain) {
  auto& s = Setup::Settings;
  s.ADBoard = 0;
  s.ADBoardNo = 1;
  ModDialog::UpdateValues(D());
  // The same interface again does nothing.
  Choose(27, 0);
  EXPECT_TRUE(hardwareLog.empty());
  // Closed interface (Demo Mode): no question, the new kind is configured
  // and the program stays without hardware.
  Choose(27, 3);
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_EQ(s.ADBoardNo, 3) << "an MDK 8+8 is a USB device";
  EXPECT_EQ(hardwareLog, (Log{"shutdown", "interface", "init 0 1"}));
  EXPECT_TRUE(Alert::Questions().empty());
  // Open interface: asked; a board that fails and "Cancel" goes back.
  Vrl::VrlState = 1;
  checkADBoardAnswer = false;
  hardwareLog.clear();
  Alert::QueueAnswers({1, 2});
  Choose(27, 2);
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text, "Initialize the Mdk 1600 ?");
  EXPECT_EQ(Alert::Questions()[1].text.rfind("The selected Mdk 1600 failed to initialize.", 0), 0u);
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_EQ(s.ADBoardNo, 3);
  EXPECT_EQ(hardwareLog, (Log{"shutdown", "interface", "check", "shutdown"}));
  // "Continue" keeps the new kind and initialises it.
  hardwareLog.clear();
  Alert::QueueAnswers({1, 1});
  Choose(27, 2);
  EXPECT_EQ(s.ADBoard, 2);
  EXPECT_EQ(s.ADBoardNo, 0);
  EXPECT_EQ(hardwareLog, (Log{"shutdown", "interface", "check", "init 1 1"}));
  // A new board number restarts the hardware too.
  hardwareLog.clear();
  Choose(28, 1);
  EXPECT_EQ(s.ADBoardNo, 1);
  EXPECT_EQ(hardwareLog, (Log{"shutdown", "init 1 1"}));
}

TEST_F(SetupHardwareTest, AmplifierChangeAndDemoMode) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 3;
  ModDialog::UpdateValues(D());
  // Re-selecting the amplifier with Demo Mode clear initialises the hardware.
  Vrl::VrlState = 1;
  ModDialog::UpdateValues(D());
  Choose(26, 3);
  EXPECT_EQ(hardwareLog, (Log{"init 1 1"}));
  // Another amplifier is changed by the amplifier layer.
  hardwareLog.clear();
  SetupDialog::RecreateAmplDial = true;
  Choose(26, 1);
  EXPECT_EQ(hardwareLog, (Log{"change 1"}));
  EXPECT_EQ(s.ActiveAmpl, 1);
  EXPECT_FALSE(SetupDialog::RecreateAmplDial);
  // Demo Mode on an open interface asks first (No keeps the hardware).
  hardwareLog.clear();
  Alert::QueueAnswers({0, 1});
  Choose(29, 1);
  EXPECT_TRUE(hardwareLog.empty());
  Choose(29, 1);
  EXPECT_EQ(hardwareLog, (Log{"shutdown"}));
  EXPECT_EQ(Alert::Questions().back().text, "Are you sure you want to switch to Demo Mode ?");
  // Leaving Demo Mode initialises.
  hardwareLog.clear();
  Choose(29, 0);
  EXPECT_EQ(hardwareLog, (Log{"init 1 1"}));
}

TEST_F(SetupHardwareTest, TestTriggerProbeSelectorAndChannels) {
  auto& s = Setup::Settings;
  struct Case {
    int value, mode, channel, bit;
  } cases[] = {{2, 1, 2, 7}, {9, 0, 0, 7}, {14, 3, 0, 3}, {10, 1, 10, 3}};
  s.TestTrigBit = 7;
  for (const Case& c : cases) {
    Choose(65, c.value);
    EXPECT_EQ(s.TestTrigMode, c.mode) << c.value;
    EXPECT_EQ(s.TestTrigChannel, c.channel) << c.value;
    EXPECT_EQ(s.TestTrigBit, c.bit) << c.value;
  }
  checkTestTrigAnswer = false;
  Choose(65, 1);
  EXPECT_TRUE(AlertHas("Conflicting Test Trigger settings. Trigger disabled."));
  // Probe selector: entry "1" (value 2) stores 1 and is shown as value 2.
  Choose(59, 2);
  EXPECT_EQ(s.Probes, 1);
  EXPECT_TRUE(SetupDialog::RestartMessage);
  *static_cast<uint8_t*>(ItemOf(D(), 59)->value) = 0;
  ModDialog::UpdateValues(D());
  EXPECT_EQ(*static_cast<uint8_t*>(ItemOf(D(), 59)->value), 2);
  Choose(59, 1);
  EXPECT_EQ(s.Probes, 0) << "the separator is off";
  Choose(61, 4);
  EXPECT_EQ(s.MultiChannels, 4);
}

// The probe selector doubles the amplifier channels a trace can be assigned
// to: the Trace Assign pane offers them as soon as it is shown.
TEST_F(SetupHardwareTest, TheTraceAssignPaneOffersTheChannelsOfANewProbeSelector) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 3;
  s.AmplBoards = 1;
  s.Probes = 0;
  s.ShownTraces = 4;
  SetupTraces::SetAssignment(1, 1, 0);  // trace 1: amplifier channel 1
  SetupTraces::UpdateTraceKindLists();  // as the window shows them when it opens
  const DialogItem* list = ItemOf(D(), 3 * 1 + 278);
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->part.list.entries[2].enabled);  // 2 channels of one amplifier
  Choose(59, 3);                                      // two probes per amplifier
  ASSERT_EQ(s.Probes, 2);
  ModDialog::Execute(D(), 379);  // the "Trace Assign" tab
  for (int e = 0; e < 4; ++e) EXPECT_TRUE(list->part.list.entries[e].enabled) << e;
  EXPECT_FALSE(list->part.list.entries[4].enabled);
}

TEST_F(SetupHardwareTest, BatchConnectionsClampTheTargetAndNeedBatchCommunicationOff) {
  auto& s = Setup::Settings;
  s.BatchCommKind = 0;
  s.BatchCommPolling = true;
  s.BatchCommAddresses = 1;
  s.BatchCommTarget = 4;  // a receiver beyond the two connections
  ModDialog::Execute(D(), 21);
  EXPECT_EQ(s.BatchCommTarget, 2);
  EXPECT_EQ(s.BatchCommAddresses, 1) << "the connections are kept";
  // Without polling there is one connection to the sender.
  s.BatchCommPolling = false;
  ModDialog::Execute(D(), 20);
  EXPECT_EQ(s.BatchCommAddresses, 0);
  EXPECT_EQ(s.BatchCommTarget, 0);
  // While it is on nothing changes.
  s.BatchCommKind = 1;
  Alert::ClearMessages();
  ModDialog::Execute(D(), 20);
  EXPECT_TRUE(AlertHas("Batch Communication must be turned off before changing properties!"));
}

TEST_F(SetupHardwareTest, StimulusScalesSetTheTheoreticalScalingAndRefuseZero) {
  auto& s = Setup::Settings;
  s.HoldOut = 1;
  s.VoltageIn = 2;
  s.CurrentIn = 3;
  s.VCStimScale = 0.1;
  s.VmonInScale = 0.1;
  ModDialog::UpdateValues(D());
  auto value = [](int item) { return static_cast<double*>(ItemOf(D(), item)->value); };
  *value(71) = 0.5;
  ModDialog::Execute(D(), 71);
  EXPECT_EQ(s.VCStimScale, 0.5);
  EXPECT_EQ(s.DacTheo[1].Factor, 2.0);
  EXPECT_EQ(std::string(s.DacTheo[1].Name), "Stim-out");
  EXPECT_EQ(s.AdcTheo[2].DefaultValue, 0.1);
  EXPECT_EQ(std::string(s.AdcTheo[3].Unit), "A");
  // 0 would make the holding output's factor infinite.
  for (const int item : {71, 75}) {
    Alert::ClearMessages();
    *value(item) = 0;
    ModDialog::Execute(D(), item);
    EXPECT_TRUE(AlertHas("A scale factor of 0 is not allowed!")) << item;
    EXPECT_EQ(s.VCStimScale, 0.5) << item;
    EXPECT_EQ(s.VmonInScale, 0.1) << item;
    EXPECT_EQ(*value(item), item == 71 ? 0.5 : 0.1) << "the item shows the kept value";
    EXPECT_EQ(s.DacTheo[1].Factor, 2.0) << item;
  }
}

}  // namespace

namespace {

TEST_F(SetupHardwareTest, AmplifierVisibilityAndThreeElectrodeMode) {
  auto& s = Setup::Settings;
  s.AmplBoards = 2;
  s.Ampl_Visible[0] = s.Ampl_Visible[1] = false;
  s.Ampl_Visible[2] = true;  // beyond the boards: does not count
  SetupDialog::RestartMessage = false;
  SetupHardware::SetAmplVisible();
  EXPECT_TRUE(AlertHas("At least one amplifier must be visible!"));
  EXPECT_TRUE(s.Ampl_Visible[0]);
  EXPECT_TRUE(SetupDialog::RestartMessage);
  SetupDialog::RestartMessage = false;

  const uint8_t kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = 0;
  SetupHardware::Hardware.SetElect3 = [] { return false; };
  s.Elec3Mode = true;
  SetupHardware::SetElec3Mode();
  EXPECT_FALSE(s.Elec3Mode);
  EXPECT_TRUE(AlertHas("does not support the 3-electrode mode."));
  SetupHardware::Hardware.SetElect3 = [] { return true; };
  s.Elec3Mode = true;
  SetupHardware::SetElec3Mode();
  EXPECT_TRUE(s.Elec3Mode);
  EXPECT_TRUE(SetupDialog::RecreateAmplDial);
  Amplifier::AmplifierKind = kind;
}

}  // namespace

namespace {

TEST_F(SetupHardwareTest, BatchCommunicationModeAndLogging) {
  auto& s = Setup::Settings;
  s.BatchCommKind = 2;
  EXPECT_FALSE(SetupHardware::SetCommMode(1, true, true));
  EXPECT_TRUE(AlertHas("Batch Communication must be turned off before switching mode!"));
  EXPECT_EQ(s.BatchCommKind, 2);
  ASSERT_TRUE(SetupHardware::SetCommMode(7, false, true));  // unknown kinds turn it off
  EXPECT_EQ(s.BatchCommKind, 0);
  ASSERT_TRUE(SetupHardware::SetCommMode(1, true, false));
  EXPECT_EQ(s.BatchCommKind, 1);
  EXPECT_TRUE(s.BatchCommSync);
  EXPECT_FALSE(s.BatchCommPolling);
  s.BatchCommNoWrite = true;
  SetupHardware::ToggleLogging();
  EXPECT_FALSE(BatchComm::WriteToTermIO);
  s.BatchCommNoWrite = false;
  SetupHardware::ToggleLogging();
  EXPECT_TRUE(BatchComm::WriteToTermIO);
  s.BatchCommKind = 0;
}

}  // namespace

namespace {

// The "Batch Communication" list: a mode entry or one of the two check
// entries (flag word 1 "Synchronize Files", 2 "Polling").
TEST_F(SetupHardwareTest, BatchCommunicationListSwitchesTheLinkAndItsProperties) {
  auto& s = Setup::Settings;
  auto* flags = [] { return ItemOf(D(), 18)->part.list.toggleSet; }();
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(ItemOf(D(), 18)->part.list.firstToggle, 5);
  s.BatchCommKind = 0;
  s.BatchCommSync = s.BatchCommPolling = false;
  StimBase::State.RemoteActive = false;
  // The link really opens its files: in a folder of the test's own.
  RemoteTest::TempFolder batchFolder;
  char savedPath[256] = {};
  Strings::Assign(savedPath, s.BatchCommPath);
  Strings::AssignStd(s.BatchCommPath, batchFolder.path.string() + "/");
  ModDialog::UpdateValues(D());
  struct Step {
    int mode;           // the entry chosen (value), or -1 for a check entry
    uint16_t toggle;    // the check entry's flag
    int kind;           // expected afterwards
    bool sync, polling, active;
    const char* alert;  // expected message, or ""
  } steps[] = {
      {-1, 2, 0, false, true, false, ""},   // polling on while off
      {1, 0, 1, false, true, true, ""},     // receiver: the link opens
      {-1, 1, 1, false, true, true, "Batch Communication must be turned off before changing properties!"},
      {2, 0, 1, false, true, true, "Batch Communication must be turned off before switching mode!"},
      {1, 0, 1, false, true, true, ""},     // the same mode: the link keeps running
      {0, 0, 0, false, true, false, ""},    // disable closes it
      {2, 0, 2, false, true, true, ""},     // then sender
  };
  for (const Step& st : steps) {
    Alert::ClearMessages();
    if (st.mode >= 0) {
      Choose(18, st.mode);
    } else {
      *flags = static_cast<uint16_t>(*flags ^ st.toggle);
      ModDialog::Execute(D(), 18);
    }
    EXPECT_EQ(s.BatchCommKind, st.kind) << st.mode << "/" << st.toggle;
    EXPECT_EQ(s.BatchCommSync, st.sync) << st.mode << "/" << st.toggle;
    EXPECT_EQ(s.BatchCommPolling, st.polling) << st.mode << "/" << st.toggle;
    EXPECT_EQ(StimBase::State.RemoteActive, st.active) << st.mode << "/" << st.toggle;
    if (*st.alert != 0) {
      EXPECT_TRUE(AlertHas(st.alert)) << st.alert;
    } else {
      EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
    }
    // The item shows the settings again, refused or not.
    EXPECT_EQ(*static_cast<uint8_t*>(ItemOf(D(), 18)->value), s.BatchCommKind);
    EXPECT_EQ(*flags, (s.BatchCommSync ? 1 : 0) | (s.BatchCommPolling ? 2 : 0));
  }
  // While imaging runs the link belongs to it.
  s.ImagingKind = 1;
  Choose(18, 0);
  EXPECT_TRUE(AlertHas("Imaging must be turned off before changing Batch Communication!"));
  EXPECT_EQ(s.BatchCommKind, 2);
  s.ImagingKind = 0;
  ASSERT_TRUE(SetupHardware::SetCommMode(0, false, false));
  TvnComm::Close();
  BatchComm::InitModule();
  Strings::Assign(s.BatchCommPath, savedPath);
}

TEST_F(SetupHardwareTest, AmplifierIsNotChangedWhileADataFileIsOpenForWriting) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 3;
  ModDialog::UpdateValues(D());
  const auto gate = SetupTraces::Gate;
  SetupTraces::Gate.DataFileWritable = [] { return true; };
  Choose(26, 1);
  EXPECT_TRUE(AlertHas("Amplifier cannot be changed while a data file is open for writing!"));
  EXPECT_EQ(s.ActiveAmpl, 3);
  EXPECT_TRUE(hardwareLog.empty());
  EXPECT_EQ(*static_cast<uint8_t*>(ItemOf(D(), 26)->value), 3) << "the list shows the amplifier in use";
  // Re-selecting the same amplifier is no change and passes.
  Vrl::VrlState = 1;
  ModDialog::UpdateValues(D());
  Choose(26, 3);
  EXPECT_EQ(hardwareLog, (Log{"init 1 1"}));
  SetupTraces::Gate = gate;
}

// Channels the interface lacks are disabled in every channel list, without
// moving the entries after them; a second pass changes nothing.
TEST_F(SetupHardwareTest, ChannelListsOfferOnlyTheInterfacesChannels) {
  const int32_t adcs = VrlBase::NumberAdcChannels, dacs = VrlBase::NumberDacChannels;
  const uint8_t kind = Amplifier::AmplifierKind;
  VrlBase::NumberAdcChannels = 4;
  VrlBase::NumberDacChannels = 2;
  Amplifier::AmplifierKind = 4;
  const int16_t sourceEntries = ItemOf(D(), 173)->part.list.entryCount;
  const int16_t triggerEntries = ItemOf(D(), 65)->part.list.entryCount;
  for (int pass = 0; pass < 2; ++pass) {
    SetupHardware::UpdateQ9Lists(false);
    for (const int item : {67, 69, 147, 173}) {
      for (int e = 1; e <= 16; ++e) EXPECT_EQ(EntryEnabled(item, e - 1), e <= 4) << item << " entry " << e;
    }
    EXPECT_EQ(ItemOf(D(), 173)->part.list.entryCount, sourceEntries);
    EXPECT_TRUE(EntryEnabled(173, 16)) << "the default source stays at value 16";
    for (int e = 1; e <= 8; ++e) EXPECT_EQ(EntryEnabled(65, e - 1), e <= 2) << "trigger DA entry " << e;
    EXPECT_EQ(ItemOf(D(), 65)->part.list.entryCount, triggerEntries);
    EXPECT_TRUE(EntryEnabled(65, 9)) << "\"off\" keeps value 9";
  }
  // The AD boxes of the I/O Control pane follow on activation.
  SetupHardware::DoActivate();
  EXPECT_EQ(ItemOf(D(), 247)->digits, 4);
  EXPECT_EQ(ItemOf(D(), 248)->digits, 4);
  VrlBase::NumberAdcChannels = 16;
  SetupHardware::DoActivate();
  EXPECT_EQ(ItemOf(D(), 247)->digits, 16);
  VrlBase::NumberAdcChannels = adcs;
  VrlBase::NumberDacChannels = dacs;
  Amplifier::AmplifierKind = kind;
}

// A new interface brings its own channel counts when it is brought up: the
// channel lists then offer its channels, fewer or more than before.
TEST_F(SetupHardwareTest, ANewInterfaceSetsTheChannelListsToItsChannels) {
  auto& s = Setup::Settings;
  const int32_t adcs = VrlBase::NumberAdcChannels, dacs = VrlBase::NumberDacChannels;
  const uint8_t kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = 4;  // no amplifier takes a channel
  VrlBase::NumberDacChannels = 8;
  VrlBase::NumberAdcChannels = 16;
  s.ADBoard = 0;
  ModDialog::UpdateValues(D());
  SetupHardware::UpdateQ9Lists(false);
  struct Case {
    int board, dacs, adcs;
  } cases[] = {{3, 4, 8}, {0, 8, 16}};
  for (const Case& c : cases) {
    // The stand-in of the interface layer reports the new unit's counts.
    static int32_t reportedDacs, reportedAdcs;
    reportedDacs = c.dacs;
    reportedAdcs = c.adcs;
    SetupHardware::Hardware.InitializeHardware = [](bool, bool) {
      VrlBase::NumberDacChannels = reportedDacs;
      VrlBase::NumberAdcChannels = reportedAdcs;
      return true;
    };
    Choose(27, c.board);
    ASSERT_EQ(s.ADBoard, c.board);
    // The channels one interface has and the other lacks (the lower ones
    // may be taken by the amplifier's outputs).
    for (const int item : {244, 65, 63})
      for (int e = 5; e <= 8; ++e) EXPECT_EQ(EntryEnabled(item, e - 1), e <= c.dacs) << c.board << ": " << item << " DA entry " << e;
    for (const int item : {147, 67, 69, 173})
      for (int e = 9; e <= 16; ++e) EXPECT_EQ(EntryEnabled(item, e - 1), e <= c.adcs) << c.board << ": " << item << " AD entry " << e;
  }
  VrlBase::NumberAdcChannels = adcs;
  VrlBase::NumberDacChannels = dacs;
  Amplifier::AmplifierKind = kind;
}

// The test-trigger list calls the trigger's output "Trig-out"; the output
// it leaves gets its own name back, also when a conflict switches the
// trigger off.
TEST_F(SetupHardwareTest, TheTriggerListNamesTheTriggersOutput) {
  auto& s = Setup::Settings;
  const uint8_t kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = 4;  // no amplifier renames its own outputs
  s.HoldOut = 0;
  s.TestTrigMode = 1;
  s.TestTrigChannel = 1;
  SetupHardware::UpdateQ9Lists(false);
  auto text = [](int entry) {
    char t[80] = {};
    ModDialogUt::GetListText(D(), 65, static_cast<int16_t>(entry), Strings::Str(t, sizeof t));
    return std::string(t);
  };
  ASSERT_EQ(text(2), "Trig-out");
  struct Case {
    int value;  // list value; its entry is value + 1
    std::vector<std::pair<int, std::string>> texts;
  } cases[] = {{3, {{4, "Trig-out"}, {2, "DA-1"}}},
               {13, {{14, "Trig-out"}, {4, "DA-3"}}},  // digital bit 2
               {2, {{3, "Trig-out"}, {14, "Dig-2"}}}};
  for (const Case& c : cases) {
    Choose(65, c.value);
    for (const auto& [entry, expected] : c.texts) EXPECT_EQ(text(entry), expected) << c.value << " entry " << entry;
  }
  // A conflict switches the trigger off (the amplifier layer sets mode 0):
  // no entry keeps the name.
  SetupHardware::Hardware.CheckTestTrigMode = [] {
    Setup::Settings.TestTrigMode = 0;
    return false;
  };
  Choose(65, 5);
  EXPECT_TRUE(AlertHas("Conflicting Test Trigger settings. Trigger disabled."));
  EXPECT_EQ(s.TestTrigMode, 0);
  EXPECT_EQ(text(1), "Stim-out");
  for (int e = 2; e <= 8; ++e) EXPECT_EQ(text(e), "DA-" + std::to_string(e - 1)) << "entry " << e;
  Amplifier::AmplifierKind = kind;
}

// Which stimulus-scale items an amplifier kind offers (acquisition edition).
// "Comp. Controller" (the two-electrode clamp) and "3-Electrode Headstage"
// (the model-9/10 line) share one place on the Hardware pane and one
// setting: only the one of the amplifier in use is shown there, and a click
// on that place changes the setting only when the box shown is not greyed.
TEST_F(SetupHardwareTest, TheBoxAtTheCompControllerPlaceIsTheAmplifiersAndAGreyedOneDoesNotToggle) {
  const uint8_t kind = Amplifier::AmplifierKind;
  auto& s = Setup::Settings;
  SetupHardware::Hardware.SetElect3 = [] { return true; };
  auto front = [] {
    (void)ModDialog::BringToFront(D());  // it cannot fail
    ModDialog::DialogPtr = &D();
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ToolkitEvents::AdvanceTicks(60);
  };
  front();
  ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), SetupPanes::TabItem(2))));  // "Hardware"
  Drain();
  struct Case {
    uint8_t kind;
    int shown;     // the box shown at the place
    bool toggles;  // a click there changes the setting
  } cases[] = {{0, 50, true}, {1, 50, false}, {3, 49, true}, {4, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    Amplifier::AmplifierKind = c.kind;
    SetupHardware::UpdateQ9Lists(true);
    EXPECT_EQ(ModDialog::IsVisible(D(), 49), c.shown == 49);
    EXPECT_EQ(ModDialog::IsVisible(D(), 50), c.shown == 50);
    s.Elec3Mode = false;
    ModDialogUt::CheckAllValues(D());
    front();
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), 49)));
    Drain();
    EXPECT_EQ(s.Elec3Mode, c.toggles);
  }
  Amplifier::AmplifierKind = kind;
}

TEST_F(SetupHardwareTest, ItemsFollowTheAmplifierKind) {
  const uint8_t kind = Amplifier::AmplifierKind;
  struct Case {
    uint8_t kind;
    bool autoFilter, vc, cc, vin, elec3, compCtrl, probes;
  } cases[] = {{0, true, false, false, false, true, false, true},
               {1, true, true, false, true, false, false, false},
               {3, true, false, false, false, false, true, false},
               {4, false, true, true, true, false, false, false}};
  for (const Case& c : cases) {
    Amplifier::AmplifierKind = c.kind;
    SetupHardware::UpdateQ9Lists(false);
    EXPECT_EQ(ItemOf(D(), 47)->enabled, c.autoFilter) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 71)->enabled, c.vc) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 73)->enabled, c.cc) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 75)->enabled, c.vin) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 50)->enabled, c.elec3) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 49)->enabled, c.compCtrl) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 59)->enabled, c.probes) << int(c.kind);
    EXPECT_EQ(ItemOf(D(), 63)->enabled, c.kind != 0 && c.kind != 3) << int(c.kind);
  }
  Amplifier::AmplifierKind = kind;
}


// A pop-up list opened and released outside its entries chooses nothing: the
// amplifier is not initialised again, and no restart is asked for.
TEST_F(SetupHardwareTest, AWithdrawnListChoiceChangesNothing) {
  auto front = [] {
    (void)ModDialog::BringToFront(D());  // it cannot fail
    ModDialog::DialogPtr = &D();
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ToolkitEvents::AdvanceTicks(60);
  };
  front();
  ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), SetupPanes::TabItem(2))));  // "Hardware"
  Drain();
  Vrl::VrlState = 1;  // the interface is open, Demo Mode off
  SetupHardware::DoActivate();
  for (int item : {26, 59, 61}) {  // "Amplifier", "ProbeSel", "MultiChannels"
    SCOPED_TRACE(item);
    const DialogItem* it = ItemOf(D(), item);
    ASSERT_NE(it, nullptr);
    ASSERT_EQ(it->kind, KindList);
    ASSERT_TRUE(it->enabled && it->visible);
    hardwareLog.clear();
    SetupDialog::RestartMessage = false;
    front();
    const ToolkitTypes::Point at = Middle(D(), *it);
    const uint32_t t0 = ToolkitEvents::TickCount() + 1;
    ToolkitEvents::PostMouseDown(at, 0, t0);
    const ToolkitTypes::Point away{static_cast<int16_t>(at.v + 400), static_cast<int16_t>(at.h + 500)};
    ToolkitEvents::PostMouseMove(away, t0 + 2);
    ToolkitEvents::PostMouseUp(away, 0, t0 + 3);
    Drain();
    EXPECT_EQ(ModDialog::LastSelectionMode, 2);  // the pop-up was withdrawn
    EXPECT_TRUE(hardwareLog.empty()) << hardwareLog.front();
    EXPECT_FALSE(SetupDialog::RestartMessage);
  }
}

// With batch communication running, the connection and target lists pressed
// and released outside their entries choose nothing: no alert says the link
// must be turned off first, and the connections stay as they were.
TEST_F(SetupHardwareTest, AWithdrawnBatchConnectionChoiceWhileTheLinkRunsSaysNothing) {
  auto& s = Setup::Settings;
  auto front = [] {
    (void)ModDialog::BringToFront(D());  // it cannot fail
    ModDialog::DialogPtr = &D();
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ToolkitEvents::AdvanceTicks(60);
  };
  s.BatchCommKind = 1;
  s.BatchCommPolling = true;
  s.BatchCommAddresses = 2;
  s.BatchCommTarget = 3;
  ModDialog::UpdateValues(D());
  front();
  ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), SetupPanes::TabItem(1))));  // "General"
  Drain();
  for (int item : {20, 21}) {  // "BatchAddresses", "BatchTarget"
    SCOPED_TRACE(item);
    const DialogItem* it = ItemOf(D(), item);
    ASSERT_NE(it, nullptr);
    ASSERT_EQ(it->kind, KindList);
    ASSERT_TRUE(it->enabled && it->visible);
    Alert::ClearMessages();
    front();
    const ToolkitTypes::Point at = Middle(D(), *it);
    const uint32_t t0 = ToolkitEvents::TickCount() + 1;
    ToolkitEvents::PostMouseDown(at, 0, t0);
    const ToolkitTypes::Point away{static_cast<int16_t>(at.v + 400), static_cast<int16_t>(at.h + 500)};
    ToolkitEvents::PostMouseMove(away, t0 + 2);
    ToolkitEvents::PostMouseUp(away, 0, t0 + 3);
    Drain();
    EXPECT_EQ(ModDialog::LastSelectionMode, 2);  // the pop-up was withdrawn
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
    EXPECT_EQ(s.BatchCommAddresses, 2);
    EXPECT_EQ(s.BatchCommTarget, 3);
  }
  s.BatchCommKind = 0;
}

}  // namespace
