// "Join two Units" and "Split joined Units" of the amplifier menu of an
// amplifier on the Mdk 8+8, picked with the mouse on simulated Mdk 8+8 units:
// the user follows the alerts (the slave unit powered on while the join
// waits for it, both units powered off and on after it), and the units'
// EEPROMs carry the pair, which the driver then opens as one device of two
// units; the split makes both single units again. The amplifier layer goes
// down after either (it is started again by "Initialize").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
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

}  // namespace amplmenuunits
