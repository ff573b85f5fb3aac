// "Join two Units" and "Split joined Units" of the amplifier menu of an
// amplifier on the Mdk 8+8, picked with the mouse on simulated Mdk 8+8 units:
// the user follows the alerts (the slave unit powered on while the join
// waits for it, both units powered off and on after it), and the units'
// EEPROMs carry the pair, which the driver then opens as one device of two
// units; the split makes both single units again. And "Identify Amplifier
// Unit" of the Calibrate menu on such a pair: the dialog names the unit
// whose LED flashes, and the flashes (the active board selected again)
// reach that unit's amplifier port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9calibration/TestIO.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/windows/Alert.h"

namespace amplmenuunits {

class AmplifierMenuUnitsTest : public Mdk88Fixture {
 protected:
  void SetUp() override {
    Mdk88Fixture::SetUp();
    startedToolkit_ = !ToolkitScreen::Started();
    if (startedToolkit_) ToolkitScreen::Start(ToolkitScreen::ScreenConfig{}, ToolkitScreen::Backend::Headless);
    // The amplifier menu of a model 10 USB on the Mdk 8+8.
    Qor9Menus::ModuleInit();
    Q9Base::InitModule();
    Qor9Base::InitModule();
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Base::AmplKind = Q9Types::kModel10Usb;
    Q9Base::ADBoard = VrlBase::kMdk88;
    Q9Base::BoardVersion = 'T';
    Q9Base::Q9Boards = 1;
    Qor9Menus::Install("Amplifier", Q9Types::kModel10Usb, true, true, true, true, true, true, true);
  }
  void TearDown() override {
    // what the identify test set up
    Q9CalibMenu::Shutdown();
    TestIO::SetClock(nullptr);
    if (ModDialogLoop::Clock != &RealTime::GetTime) ModDialogLoop::ShutAllModules();
    ModDialogLoop::Clock = &RealTime::GetTime;
    Q9Base::SecondRackBoards = 0;
    Q9Base::IsSecondRack = false;
    Q9Set::SendToHardware = false;
    Qor9Menus::Shutdown();
    Alert::QueueAnswers({});
    if (startedToolkit_) ToolkitScreen::Stop();
    Mdk88Fixture::TearDown();
  }
  // The units the driver sees as devices, each with its unit count.
  static std::vector<int32_t> Devices() {
    std::vector<int32_t> units;
    int32_t devices = 0;
    if (!Mdk88Tools::OpenIfNotOpen() || !Mdk88Tools::GetDeviceCount(devices)) return units;
    for (int32_t d = 0; d < devices; ++d) {
      Mdk88Interface::DeviceIndex = d;
      units.push_back(Mdk88Tools::GetUnitCount());
    }
    return units;
  }
  // Both units switched off and on again: the driver finds them anew.
  static void PowerCycle(const std::vector<int32_t>& ids) {
    Mdk88Interface::Shutdown();
    for (int32_t id : ids) SimMdk88::SetMounted(id, false);
    for (int32_t id : ids) SimMdk88::SetMounted(id, true);
  }
  bool startedToolkit_ = false;
};

int32_t gSlave = -1;

TEST_F(AmplifierMenuUnitsTest, JoinTwoUnitsThenSplitThemFromTheMenu) {
  const int32_t menu = Qor9Menus::Qor9Menu;
  ASSERT_NE(menu, 0);
  const int32_t master = AddSingle("100001000000000");
  gSlave = AddSingle("100002000000000");
  SimMdk88::SetMounted(gSlave, false);  // the slave is off when the join starts
  // The user powers the slave on while the join waits for it.
  KdrlBoards::SetWaitHandler([](double) { SimMdk88::SetMounted(gSlave, true); });
  Alert::ClearQuestions();
  Alert::ClearMessages();
  Alert::QueueAnswers({3, 3});  // "OK", then "Continue"
  menutest::Pick(menu, "Join two Units");
  KdrlBoards::SetWaitHandler([](double) {});
  // The questions and the closing instruction, as the user reads them.
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text, std::string("Connect both units to the USB input of the computer.") +
                                            Alert::LF + "Power ON the unit which will be the master unit." +
                                            Alert::LF + "Power OFF the unit which will be the slave unit.");
  EXPECT_EQ(Alert::Questions()[1].text, std::string("Master unit identified and on-line.") + Alert::LF + Alert::LF +
                                            "Now, power ON the slave unit" + Alert::LF +
                                            "and leave the master unit powered on:");
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), std::string("Now, power both units off, then both on again.") + Alert::LF +
                                          Alert::LF + "Make sure the \"Master Sync\" of the master unit " +
                                          "is connected to the \"Slave Sync\" of the slave " +
                                          "unit with an Ethernet cable.");
  // The EEPROMs: the master unit index 0, the slave 1, both of a pair named
  // by the master's serial number with the master's type digit (1).
  const Mdk88DeviceInfo::DeviceInformation m = StoredRecord(master), s = StoredRecord(gSlave);
  EXPECT_EQ(m.unit_count, 2);
  EXPECT_EQ(m.unit_index, 0);
  EXPECT_EQ(s.unit_count, 2);
  EXPECT_EQ(s.unit_index, 1);
  EXPECT_STREQ(m.device_serial_number, "100001000000001");
  EXPECT_STREQ(s.device_serial_number, "100001000000001");
  EXPECT_EQ(SerialOf(m), "100001000000001");
  EXPECT_EQ(SerialOf(s), "100002000000002");
  // Powered off and on: one device of two units.
  PowerCycle({master, gSlave});
  EXPECT_EQ(Devices(), std::vector<int32_t>{2});

  // "Split joined Units": "OK" to the question, then the closing instruction.
  Alert::ClearQuestions();
  Alert::ClearMessages();
  Alert::QueueAnswers({3});
  menutest::Pick(menu, "Split joined Units");
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text,
            std::string("Connect any unit to be split to the USB input of the computer, and power all ON.") +
                Alert::LF);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), std::string("Now, power all units off.") + Alert::LF + Alert::LF +
                                          "Make sure that any cable in the \"Master Sync\" " +
                                          "as well as the \"Slave Sync\" connectors are removed.");
  for (int32_t id : {master, gSlave}) {
    const Mdk88DeviceInfo::DeviceInformation r = StoredRecord(id);
    EXPECT_EQ(r.unit_count, 1) << id;
    EXPECT_EQ(r.unit_index, 0) << id;
    EXPECT_EQ(std::string(r.device_serial_number), SerialOf(r)) << id;
    EXPECT_EQ(SerialOf(r).back(), '0') << id;
  }
  PowerCycle({master, gSlave});
  EXPECT_EQ(Devices(), (std::vector<int32_t>{1, 1}));
}

// ---- Identify Amplifier Unit ----

// The program clock of the dialog and of the blinking: each reading moves
// it on by 10 ms; the operator presses Return ("Next") at reading
// `nextAt` and Escape ("Continue") at `continueAt`. At each of `noteAt` the
// dialog's status line and the words each unit's amplifier port took so far
// are noted.
struct Operator {
  double now = 100.0;
  int32_t readings = 0, nextAt = 150, continueAt = 300;
  std::vector<int32_t> noteAt = {140, 180, 290};
  std::vector<std::string> statuses;
  std::vector<std::vector<size_t>> words;  // per note: the master's, the slave's
};
Operator gOperator;

size_t AmplifierWords(int32_t id) {
  size_t n = 0;
  for (const SimMdk88::DigitalWord& w : SimMdk88::DigitalWrites(id)) n += w.port == 1 ? 1 : 0;
  return n;
}

RealTime::ProgramTime OperatorClock() {
  ++gOperator.readings;
  gOperator.now += 0.01;
  if (gOperator.readings == gOperator.nextAt) ToolkitEvents::PostKeyDown(13, 0x24);
  if (gOperator.readings == gOperator.continueAt) ToolkitEvents::PostKeyDown(27, 0x35);
  if (std::find(gOperator.noteAt.begin(), gOperator.noteAt.end(), gOperator.readings) != gOperator.noteAt.end()) {
    for (DialogTypes::DialogRecord* r = ModDialogTools::RootDialog.next; r != nullptr; r = r->next) {
      if (std::string(r->idName) == "LoopDialog") gOperator.statuses.emplace_back(r->items[3]->text);
    }
    gOperator.words.push_back({AmplifierWords(0), AmplifierWords(1)});
  }
  if (gOperator.readings > 20000) ModDialog::AbortAction = true;  // a runaway test ends
  return gOperator.now;
}
double DialogClock() { return gOperator.now; }

TEST_F(AmplifierMenuUnitsTest, IdentifyNamesAndFlashesTheMasterThenTheSlaveUnit) {
  // A joined pair, opened as the program's interface: two active units.
  AddPair();
  OpenFront();
  ASSERT_EQ(Vrl::GetActiveUnits(), 2);
  // The amplifier's two racks, a board in each: the first in the master
  // unit, the second in the slave.
  Q9Base::Q9Boards = 2;
  Q9Base::FirstRackBoards = 1;
  Q9Base::SecondRackBoards = 1;
  Q9Set::SendToHardware = true;  // as the amplifier's start-up leaves it
  Q9Panel::SetQ9Board(1);
  Q9Panel::SetQ9Board(0);
  // The dialog framework on the screen, on the operator's clock.
  ANSITerm::ModuleInit();
  Graphics::InitModule();
  ASSERT_TRUE(Graphics::Initialize());
  ASSERT_TRUE(ANSITerm::Initialize());
  MacEnv::Terminated = false;
  ModDialogLoop::InitAllModules();
  IODialog::InitModule();
  ModDialogLoop::Clock = &DialogClock;
  TestIO::SetClock(&OperatorClock);
  gOperator = Operator{};
  Q9CalibMenu::ModuleInit();
  Q9CalibMenu::InitModule();
  Q9CalibMenu::Install(false, nullptr, nullptr);
  Q9CalibMenu::UpdateVersionMenu();
  for (int32_t id : {0, 1}) SimMdk88::ClearTransactions(id);
  const size_t before[2] = {AmplifierWords(0), AmplifierWords(1)};
  menutest::Pick(Q9CalibMenu::Menu, "Identify Amplifier Unit");
  const int32_t boardAfter = Q9Types::State.Board;

  EXPECT_EQ(gOperator.statuses, (std::vector<std::string>{"The flashing green LED identifies the Master Unit",
                                                          "The flashing green LED identifies the Slave Unit",
                                                          "The flashing green LED identifies the Slave Unit"}));
  ASSERT_EQ(gOperator.words.size(), 3u);
  // Before "Next" the flashes (0.333 s apart) reach the master's amplifier
  // port only; once the switch to the slave is made, the slave's only.
  const std::vector<size_t>& first = gOperator.words[0];
  const std::vector<size_t>& second = gOperator.words[1];
  const std::vector<size_t>& third = gOperator.words[2];
  EXPECT_GT(first[0], before[0]);
  EXPECT_EQ(first[1], before[1]);
  EXPECT_EQ(third[0], second[0]) << "no flash of the master";
  EXPECT_GT(third[1], second[1]);
  // "Continue" gives the first board back.
  EXPECT_EQ(boardAfter, 0);
}

}  // namespace amplmenuunits
