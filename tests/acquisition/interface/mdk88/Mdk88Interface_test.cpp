/*
 * Drives the static Mdk88Interface layer against simulated units and checks its return codes, its
 * public fields and the codes that reach the control outputs. A test registers its units with the
 * simulator first and opens the layer afterwards, either directly with Open or through the Vrl
 * front, since an open without a unit fails. The layer's state is static and outlives a single
 * call: a successful open rewrites the requested serial number, and error texts depend on flags
 * left by earlier steps. Tests that force those error flags therefore initialise the module again
 * before they end. The two rule tests at the top need neither fixture nor unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Mdk88TestSupport.h"
#include "tests/acquisition/devices/mdk88/ShortMemory.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "acquisition/devices/mdk88/Mdk88Unit.h"
#include "acquisition/interface/VrlDebug.h"

namespace {

using Mdk88Layer = Mdk88Fixture;

TEST(Mdk88LayerRules, FifoLengthHasAFloorOf65536) {
  for (auto [request, set] : {std::pair{0, 65536}, {65535, 65536}, {65536, 65536}, {65537, 65537}})
    EXPECT_EQ(Mdk88Interface::SetFIFOLength(request), set) << request;
  // The length is a static setting and this test has no fixture to reset it, so a request of 0
  // puts it back to the floor of 65536.
  Mdk88Interface::SetFIFOLength(0);
}

// Positions count from 1: in 100001007700005 the digits 77 stand at 9 and 10 and the 5 at 15, so
// it equals 100001000000000. A different length makes two numbers unequal, as 1234 and 12345 show,
// while two empty numbers are equal.
TEST(Mdk88LayerRules, DeviceNumbersIgnoreTheFirmwareAndTypeDigits) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"100001000000000", "100001000000000", true},
      {"100001000000000", "100001007700005", true},   // positions 9, 10 and 15
      {"100001000000000", "100001010000000", false},  // position 8
      {"100001000000000", "200001000000000", false},
      {"1234", "1234", true},
      {"1234", "12345", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Mdk88Interface::EqualDeviceNumbers(Strings::CStr::Z(c.a), Strings::CStr::Z(c.b)), c.equal) << c.a << " " << c.b;
}

TEST_F(Mdk88Layer, OpensTheSimulatedUnitAndSilencesItsTone) {
  AddSingle();
  ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
  EXPECT_TRUE(Mdk88Interface::DriverIsOpen());
  EXPECT_TRUE(Mdk88Interface::DeviceIsOpen());
  char serial[80];
  // A single unit answers with the same number under index 0 and index 1, although the fixture
  // gives it no device serial number. Index 2 lies past the last unit and yields an empty string.
  for (int32_t n : {0, 1}) {
    Mdk88Interface::GetUnitSerialNumber(n, serial);
    EXPECT_STREQ(serial, "100001000000000") << n;
  }
  Mdk88Interface::GetUnitSerialNumber(2, serial);
  EXPECT_STREQ(serial, "");
  int32_t fifo = 0, dacs = 0, adcs = 0, units = 0;
  EXPECT_EQ(Mdk88Interface::GetInfo(fifo, dacs, adcs, units), 0);
  EXPECT_EQ(fifo, 65536);
  EXPECT_EQ(dacs, 4);
  EXPECT_EQ(adcs, 8);
  EXPECT_EQ(units, 1);
  // The logic version starts at -1, so the 0 expected below can only have been written by
  // GetVersions.
  int32_t driver = 0, firmware = 0, logic = -1;
  EXPECT_EQ(Mdk88Interface::GetVersions(0, driver, firmware, logic), 0);
  EXPECT_EQ(driver, 7);
  EXPECT_EQ(logic, 0);  // 255: no logic version
  // Opening ends with two control writes, pitch on output 0 and loudness on output 1. Loudness is
  // inverted, so 5 V on output 1 is silence.
  auto writes = SimMdk88::ControlWrites(0);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2].output, 0);
  EXPECT_EQ(writes[writes.size() - 2].code, 0);
  EXPECT_EQ(writes.back().output, 1);
  EXPECT_EQ(writes.back().code, Mdk88Unit::ControlCode(5.0));
  EXPECT_FALSE(Mdk88Interface::SoundIsOn());
  Mdk88Interface::Close();
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
  Mdk88Interface::GetUnitSerialNumber(0, serial);
  EXPECT_STREQ(serial, "100001000000000");  // the serial numbers stay after a close
}

// The expected voltages fit two straight lines with clamped ends. Pitch runs from 0 V at 200 to 5
// V at 4000, so 2100 gives 1900 / 3800 * 5 = 2.5 and 100 is held at 0. Loudness is 5 * (1 -
// volume), so 0.5 gives 2.5 and a volume of 2 is held at 0 V, the loudest.
TEST_F(Mdk88Layer, ToneFrequencyAndVolumeOnTheControlOutputs) {
  AddSingle();
  EXPECT_EQ(Mdk88Interface::SoundOn(440, 0.5), Mdk88Interface::kNoDevice);
  ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
  struct Case {
    double frequency, volume, pitch, loudness;
  } cases[] = {{4000, 1, 5, 0}, {100, 2, 0, 0}, {200, 0, 0, 5}, {2100, 0.5, 2.5, 2.5}};
  for (const Case& c : cases) {
    ASSERT_EQ(Mdk88Interface::SoundOn(c.frequency, c.volume), 0);
    // The list also holds the writes of the open and of earlier cases, so just the last two, pitch
    // and then loudness, belong to this call.
    auto writes = SimMdk88::ControlWrites(0);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].code, Mdk88Unit::ControlCode(c.pitch)) << c.frequency;
    EXPECT_EQ(writes.back().code, Mdk88Unit::ControlCode(c.loudness)) << c.volume;
    // The sound counts as on even in the case with volume 0, where the output is silent; SoundOff
    // is what clears the state.
    EXPECT_TRUE(Mdk88Interface::SoundIsOn());
  }
  EXPECT_EQ(Mdk88Interface::SoundOff(), 0);
  EXPECT_FALSE(Mdk88Interface::SoundIsOn());
  EXPECT_EQ(SimMdk88::ControlWrites(0).back().code, Mdk88Unit::ControlCode(5.0));
}

TEST_F(Mdk88Layer, NoUnitGivesNoDeviceAndLeavesEverythingClosed) {
  EXPECT_EQ(Mdk88Interface::Open(0, 3), Mdk88Interface::kNoDeviceFound);
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
  EXPECT_FALSE(Mdk88Interface::DeviceIsOpen());
  char text[128];
  Mdk88Interface::GetErrorText(Mdk88Interface::kNoDeviceFound, text);
  EXPECT_STREQ(text, "No Device. Please, check power and connections.");
  // The front must report the same failure: InitInterface returns false and the status stays 0
  // instead of 1.
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kMdk88));
  EXPECT_EQ(Vrl::Status(), 0);
}

// "VrlDebug.On" gives the user the unit's transactions as an HTML log named
// by the interface's debug log; a reopened driver logs on into a file of its
// own, and the closed file is complete.
TEST_F(Mdk88Layer, TheDebugMarkerLogsTheTransactionsOfEveryDriverSession) {
  // The fixture has initialised the modules before this marker exists, so it is the opening below
  // that has to notice it.
  Put("VrlDebug.On", "");
  AddSingle();
  OpenFront();
  // The name is copied because DebugFile is static and holds another name after the reset.
  const std::string first = VrlDebug::DebugFile;
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(std::filesystem::exists(first)) << first;
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string log = read(first);
  // A reverse search that starts at position 0 can match only there, so this tests for a prefix.
  EXPECT_EQ(log.rfind("<html>", 0), 0u) << log.substr(0, 80);
  EXPECT_NE(log.find("<p>Device "), std::string::npos) << log.substr(0, 400);
  EXPECT_TRUE(Mdk88Interface::IsLogging());

  Vrl::ResetUSB();  // opens driver and device again
  ASSERT_EQ(Vrl::Status(), 1) << VrlBase::ErrorText;
  const std::string second = VrlDebug::DebugFile;
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  log = read(first);
  // The closing tags are 14 characters long. They are expected once the driver session has ended,
  // which is why the second log is tested for them only after the shutdown.
  EXPECT_EQ(log.substr(log.size() - 14), "</body></html>");
  EXPECT_NE(read(second).find("<p>Device "), std::string::npos);

  Vrl::Shutdown();
  log = read(second);
  EXPECT_EQ(log.substr(log.size() - 14), "</body></html>");
}

TEST_F(Mdk88Layer, ErrorTexts) {
  // The texts are built from static fields, so no unit is opened here. The versions 6 and 8 come
  // back as "v6/8" in the text for -10.
  Mdk88Interface::DriverVersion = 6;
  Mdk88Interface::ServiceVersion = 8;
  struct Case {
    int32_t status;
    bool masterMissing, slaveMissing;
    const char* text;
  } cases[] = {
      {-1, false, false, "Mdk88Driver.dll not found."},
      {-6, false, false, "Driver not opened."},
      {-8, false, false, "Device is not available. Please, check power and connections."},
      {-9, false, false, "Device not found."},
      {-10, false, false, "Mdk8+8 driver (v6/8) must be at least v7/8."},
      {-11, false, false, "Slot configuration error."},
      {-12, false, false, "FIFO overflow."},
      {7, true, true, "Slave unit found, Master unit not available"},
      {7, false, true, "Master unit found, Slave unit not available"},
  };
  // Status 7 takes its text from the two flags. When both are set, the missing master decides the
  // wording.
  for (const Case& c : cases) {
    Mdk88Interface::MasterMissing = c.masterMissing;
    Mdk88Interface::SlaveMissing = c.slaveMissing;
    char text[128];
    Mdk88Interface::GetErrorText(c.status, text);
    EXPECT_STREQ(text, c.text) << c.status;
  }
  // With this flag set the driver and service versions are appended, so -9 now ends in "(v6/8)",
  // which it did not in the table above.
  Mdk88Interface::OpenFailed = true;
  char text[128];
  Mdk88Interface::GetErrorText(-9, text);
  EXPECT_STREQ(text, "Device not found. (v6/8)");
  // The fields written by hand are static and would outlast the test, so the module is initialised
  // again.
  Mdk88Interface::InitModule();
}

TEST_F(Mdk88Layer, AFailedDriverOpenStillNamesTheDriversVersions) {
  // Memory short for the driver's handle: the open fails with "out of
  // memory", and the driver, asked without a handle, still reports its own
  // version (7) and no service (0); every error text then ends in them.
  AddSingle("100001000000000");
  ShortMemory::Grant(0);
  const int32_t status = Mdk88Interface::Open(0, 3);
  // The shortage covers the open alone and is lifted before the first check, which may need memory
  // itself.
  ShortMemory::GrantAll();
  EXPECT_EQ(status, 34);
  EXPECT_TRUE(Mdk88Interface::OpenFailed);
  char text[128];
  // The status asked for need not be the one that failed: -9 is taken because its text without
  // versions is known from the test above.
  Mdk88Interface::GetErrorText(-9, text);
  EXPECT_STREQ(text, "Device not found. (v7/0)");
  Mdk88Interface::InitModule();
}

TEST_F(Mdk88Layer, FindsTheDeviceBySerialNumber) {
  AddSingle("100001000000000");
  AddSingle("100003000000000");
  // The first unit differs at position 6, which is compared, so the search has to pass over it and
  // settle on the second.
  Mdk88Interface::SetDeviceSerialNumber("100003007700000");  // other firmware digits
  ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
  char opened[80];
  Mdk88Interface::GetUnitSerialNumber(0, opened);
  EXPECT_STREQ(opened, "100003000000000");
  EXPECT_STREQ(Mdk88Interface::RequestedDeviceSerialNo, "100003000000000");
  // The open replaced the requested number by the one found, so the differing digits must be set
  // again before the exact search can fail on them.
  Mdk88Interface::SetDeviceSerialNumber("100003007700000");
  EXPECT_EQ(Mdk88Interface::Open(0, 2), Mdk88Interface::kNotFound);  // exact match only
  Mdk88Interface::SetDeviceSerialNumber("100001000000000");
  // The requested number names the unit at index 0, yet index 1 is opened: with 0 as the second
  // argument the number plays no part.
  ASSERT_EQ(Mdk88Interface::Open(1, 0), 0);  // any device from index 1
  EXPECT_EQ(Mdk88Interface::DeviceIndex, 1);

  char serial[80] = "100009000000000", error[128];
  EXPECT_EQ(Mdk88Interface::CheckDeviceNumber(serial, error), Mdk88Interface::kNotFound);
  EXPECT_EQ(std::string(error), std::string("Device \"100009000000000\" not found, last was \"") +
                                   Mdk88Interface::LastFoundDeviceNumber + "\".");
  // Which of the two units was looked at last is left open; the test asks only for a full number
  // of 15 digits.
  EXPECT_EQ(std::string(Mdk88Interface::LastFoundDeviceNumber).size(), 15u);
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
}

TEST_F(Mdk88Layer, DeviceCheckBringsTheConfiguredNumberUpToDate) {
  // The configured number differs in the firmware and type digits (9, 10
  // and 15) from the connected unit's: the check finds the unit and hands
  // its present number back to the caller and to the next open.
  AddSingle("100003000000000");
  char serial[80] = "100003007700001", error[128];
  ASSERT_EQ(Mdk88Interface::CheckDeviceNumber(serial, error), 0) << error;
  EXPECT_STREQ(serial, "100003000000000");
  EXPECT_STREQ(Mdk88Interface::RequestedDeviceSerialNo, "100003000000000");
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
}

TEST_F(Mdk88Layer, DeviceCheckWithoutSerialNumber) {
  AddSingle("100001000000000");
  char serial[80] = "", error[128];
  ASSERT_EQ(Mdk88Interface::CheckDeviceNumber(serial, error), 0) << error;
  EXPECT_STREQ(serial, "100001000000000");
  EXPECT_STREQ(Mdk88Interface::RequestedDeviceSerialNo, "100001000000000");
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());

  AddSingle("100003000000000");
  // The first check wrote the found number into this buffer. Left there, it would select that unit
  // and the question about several devices would not come up.
  serial[0] = 0;
  // Repeat searches again and meets the same two units, hence two questions before Abort ends the
  // check.
  Alert::QueueAnswers({3, 1});  // Repeat, then Abort
  EXPECT_EQ(Mdk88Interface::CheckDeviceNumber(serial, error), Mdk88Interface::kAborted);
  EXPECT_STREQ(error, "Multiple Devices found.");
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Multiple Mdk 8+8 Devices found.", 0), 0u);
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
}

TEST_F(Mdk88Layer, TwoDevicesWithNobodyToAskEndTheCheck) {
  // An unattended start meets two units and no configured serial number:
  // the question's default ("Repeat") must not search again for ever.
  AddSingle("100001000000000");
  AddSingle("100003000000000");
  char serial[80] = "", error[128];
  EXPECT_EQ(Mdk88Interface::CheckDeviceNumber(serial, error), Mdk88Interface::kAborted);
  EXPECT_STREQ(error, "Multiple Devices found.");
  // With no answer queued the question is put once, whereas the explicit Repeat in the test above
  // led to a second one.
  EXPECT_EQ(Alert::Questions().size(), 1u);
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
}

TEST_F(Mdk88Layer, FpgaVersionAgainstFirmware) {
  struct Case {
    uint8_t firmware, logic;
    bool valid;
    const char* message;
  } cases[] = {
      {7, 16, false, "Firmware (7) incompatible with FPGA"},
      {8, 16, true, ""},
      {3, 255, true, ""},
      {3, 0, true, ""},
      {7, 2, false, "Mdk8+8: incorrect FPGA version (2)"},
  };
  // Opening succeeds for the refused combinations too; the judgement comes from
  // ValidateFpgaVersion alone. The simulator is reset in each round so that the previous unit
  // cannot be the one opened.
  for (const Case& c : cases) {
    SimMdk88::Reset();
    SimMdk88::UnitConfig unit = Unit("100001000000000");
    unit.firmwareVersion = c.firmware;
    unit.logicVersion = c.logic;
    SimMdk88::AddUnit(unit);
    ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
    char message[128];
    EXPECT_EQ(Mdk88Interface::ValidateFpgaVersion(message), c.valid) << int(c.logic);
    EXPECT_STREQ(message, c.message);
    Mdk88Interface::Close();
  }
}

// A blank or damaged EEPROM must not scale samples by garbage: implausible
// pairs are replaced by the defaults with a Notebook warning each.
TEST_F(Mdk88Layer, ImplausibleCalibrationIsReplacedAtOpen) {
  const int32_t id = AddSingle();
  // Inputs 0 to 2 and output 4 each get one implausible value. Input 3 differs from the defaults
  // but is plausible, so it has to come through unchanged.
  EditRecord(id, [](Mdk88DeviceInfo::DeviceInformation& r) {
    r.input_calibration_scale[0] = std::numeric_limits<double>::quiet_NaN();
    r.input_calibration_scale[1] = -0.0003125;
    r.input_calibration_offset[2] = 5.0;
    r.input_calibration_scale[3] = 0.00031;
    r.input_calibration_offset[3] = 0.002;
    r.output_calibration_scale[4] = 1.0;
  });
  ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
  double scale = 0, offset = 0;
  for (int32_t i : {0, 1, 2}) {
    Mdk88Interface::GetAdcScale(0, i, scale, offset);
    EXPECT_EQ(scale, 0.0003125) << i;
    EXPECT_EQ(offset, 0.0) << i;
  }
  Mdk88Interface::GetAdcScale(0, 3, scale, offset);
  EXPECT_EQ(scale, 0.00031);
  EXPECT_EQ(offset, 0.002);
  Mdk88Interface::GetDacScale(0, 4, scale, offset);
  EXPECT_EQ(scale, 0.0003125);
  // Four damaged pairs, three inputs and one output, make four warnings; input 3 must not add a
  // fifth.
  int32_t warnings = 0;
  for (const auto& line : NotebookCapture::Lines()) warnings += line.alert && line.text.find("implausible") != std::string::npos;
  EXPECT_EQ(warnings, 4);
}

TEST_F(Mdk88Layer, EachFifoDepthBoundsItsOwnDirection) {
  const int32_t id = AddSingle();
  EditRecord(id, [](Mdk88DeviceInfo::DeviceInformation& r) {
    r.input_fifo_size = 262136;
    r.output_fifo_size = 131064;
  });
  ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
  int32_t in = 0, out = 0;
  char serial[80];
  // The depths are taken from the driver and must differ, or swapped directions would go
  // unnoticed. A sample counts as 8 bytes: a depth of 262136 allows 32767 samples, one of 131064
  // allows 16383.
  ASSERT_EQ(Mdk88_UnitGetConfiguration(Mdk88Interface::Device, 0, serial, sizeof serial, &in, &out), 0);
  ASSERT_NE(in, out);
  EXPECT_EQ(Mdk88Interface::MaxDovurAdcSamples, in / 8);
  EXPECT_EQ(Mdk88Interface::MaxViverOacSamples, out / 8);
}

}  // namespace
