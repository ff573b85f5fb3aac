// The Mdk 8+8 firmware check of the amplifier start-up on the simulated rig.
#include <string>

#include "acquisition/interface/mdk88/Mdk88Firmware.h"
#include "amplifier/q9core/Qor9Init.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"
#include "ui/windows/MacEnv.h"

namespace {

class Qor9FirmwareTest : public Mdk88Fixture {};

// A unit with older firmware: the new firmware is written, and the alert
// tells the user to power the unit off and on before the program quits.
TEST_F(Qor9FirmwareTest, AnUpdatedUnitMustBePoweredOffAndTheProgramQuits) {
  const int32_t id = AddSingle();
  EditRecord(id, [](Mdk88DeviceInfo::DeviceInformation& r) { r.firmware = Mdk88Firmware::kVersion - 2; });
  OpenFront();
  ASSERT_TRUE(Mdk88Tools::FirmwareNeedsUpdating());
  bool skip = false, exitProgram = false;
  Qor9Init::Check_Mdk88_Firmware(skip, exitProgram);
  EXPECT_TRUE(exitProgram);
  EXPECT_TRUE(skip);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  const std::string lf(Alert::LF);
  EXPECT_EQ(Alert::Questions()[0].text, "Mdk8+8 Firmware has been updated." + lf + lf +
                                            "You now have to power the Mdk 8+8 off,then on again!" + lf +
                                            std::string(MacEnv::ShortName) + " will now quit.");
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "OK");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "");
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "");
}

}  // namespace
