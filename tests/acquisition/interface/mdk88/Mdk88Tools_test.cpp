/*
 * Exercises the Mdk88Tools functions that read, write, list and convert the device information in
 * a unit's EEPROM, together with the firmware image, firmware files and the logic upload checks.
 * The tools work on one static record, Mdk88Tools::DeviceInformation, and leave their error text
 * in a static message. Tests therefore compare that record with the simulated EEPROM, which the
 * fixture reads without going through the tools. Units are added, and their records edited, before
 * the layer or the front is opened. Joining and splitting are started with the layer closed, and
 * they take their answers from the Alert queue and their delays from the wait handler. Marker
 * files in the default folder switch debug copies on and the automatic update off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Mdk88TestSupport.h"
#include "tests/base/SmallDisk.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "acquisition/interface/mdk88/Mdk88Firmware.h"
#include "acquisition/interface/mdk88/MdkLattice.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "base/GLP.h"
#include "base/SingleBlockFile.h"
#include "numerics/VectorInt.h"

namespace {

using Record = Mdk88DeviceInfo::DeviceInformation;

class Mdk88ToolsTest : public Mdk88Fixture {
 protected:
  // Opens the layer alone, without the Vrl front. A failed ASSERT leaves just this helper, so the
  // calling test is marked as failed but runs on.
  void OpenLayer() { ASSERT_EQ(Mdk88Interface::Open(0, 3), 0); }
  // A file that cannot be opened gives an empty text, so a missing file shows up in the caller's
  // checks on the contents.
  static std::string ReadText(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void WriteText(const std::string& name, const std::string& text) {
    std::ofstream f(name, std::ios::binary);
    f << text;
  }
};

// ---------------------------------------------------------------- device information

TEST_F(Mdk88ToolsTest, RecordRoundTripThroughTheEeprom) {
  const int32_t id = AddSingle();
  OpenLayer();
  ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0)) << Error();
  EXPECT_EQ(SerialOf(Mdk88Tools::DeviceInformation), "100001000000000");
  double scale = 0, offset = 0;
  Mdk88Interface::GetAdcScale(0, 8, scale, offset);
  EXPECT_DOUBLE_EQ(offset, 0.009);  // handed to the layer
  // These changes touch only the copy in memory; the write below has to carry them to the EEPROM
  // and add the version, the date and a fresh check sum itself.
  Mdk88Tools::DeviceInformation.input_calibration_scale[2] = 0.00031;
  Mdk88Tools::DeviceInformation.output_calibration_offset[1] = 0.0042;
  ASSERT_TRUE(Mdk88Tools::WriteDeviceInformation(0)) << Error();
  Record stored = StoredRecord(id);
  EXPECT_EQ(stored.input_calibration_scale[2], 0.00031);
  EXPECT_EQ(stored.output_calibration_offset[1], 0.0042);
  EXPECT_STREQ(stored.EEPROM_version, "v03");
  EXPECT_NE(stored.write_date[0], 0);
  EXPECT_EQ(stored.EEPROM_CRC, Mdk88DeviceInfo::ComputeCRC(stored));
  // The copy in memory is spoiled on purpose, so that the value 0.00031 can come back only from
  // the unit.
  Mdk88Tools::DeviceInformation.input_calibration_scale[2] = 1.0;
  ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0));
  EXPECT_EQ(Mdk88Tools::DeviceInformation.input_calibration_scale[2], 0.00031);
}

TEST_F(Mdk88ToolsTest, InvalidRecordIsNotTakenOver) {
  const int32_t id = AddSingle();
  // This number has 14 digits instead of 15. EditRecord stores a matching check sum, so it is the
  // number itself that gets the record refused. The layer still opens on such a unit.
  EditRecord(id, [](Record& r) { Mdk88DeviceInfo::AsciiToUnicode("10000100000000", r.unit_serial_number); });
  OpenLayer();
  // The value 77 marks the record in memory: if it is still there after a refused read, nothing
  // was taken over.
  Mdk88Tools::DeviceInformation.model = 77;
  EXPECT_FALSE(Mdk88Tools::ReadDeviceInformation(0));
  EXPECT_EQ(Error(), "Compare failed (unit_serial_number_2).");
  EXPECT_EQ(Mdk88Tools::DeviceInformation.model, 77);
  EditRecord(id, [](Record& r) { r.model = 5; }, false);  // check sum no longer matches
  EXPECT_FALSE(Mdk88Tools::ReadDeviceInformation(0));
  EXPECT_EQ(Mdk88Tools::DeviceInformation.model, 77);
}

TEST_F(Mdk88ToolsTest, UnitPresence) {
  AddSingle();
  OpenLayer();
  EXPECT_TRUE(Mdk88Tools::UnitConnected(0));
  // Units are indexed from 0 but numbered from 1 in the message, so index 1 is reported as unit 2.
  EXPECT_FALSE(Mdk88Tools::UnitConnected(1));
  EXPECT_EQ(Error(), "Unit 2 is not ready.");
}

TEST_F(Mdk88ToolsTest, DebugCopiesAreNumberedAndWrap) {
  WriteText("Mdk88EEPROMDebug.On", "");
  // The fixture's initialisation ran before the marker file existed. The module reads the marker
  // when it initialises, so this has to be done again.
  Mdk88Tools::InitModule();
  ASSERT_TRUE(Mdk88Tools::DebugWrite);
  AddSingle();
  OpenLayer();
  // Three reads from 998 give the copies 998, 999 and 000, which leaves the index at 1. The file
  // name carries the first six digits of the serial number.
  Mdk88Tools::DebugIndex = 998;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0));
  for (const char* name : {"Mdk88Calib_100001_998.txt", "Mdk88Calib_100001_999.txt", "Mdk88Calib_100001_000.txt"}) {
    std::string text = ReadText(name);
    EXPECT_NE(text.find("Function \"ReadDeviceInformation\""), std::string::npos) << name;
    EXPECT_NE(text.find("\nCRC "), std::string::npos) << name;
  }
  EXPECT_EQ(Mdk88Tools::DebugIndex, 1);
}

// Debug copies on a full disk and in a folder that cannot be written: the
// reads of the unit's record go on and succeed; a copy over an earlier one
// of its name (the numbers start again at 0 with every start) leaves that
// one as it was, and a copy the disk refuses leaves no file of its own
// (before: an empty or cut copy under its number, passing for the record).
TEST_F(Mdk88ToolsTest, DebugCopiesTheDiskRefusesKeepTheEarlierOnesAndLeaveNoneCut) {
  AddSingle();
  OpenLayer();
  const std::string skip = smalldisk::EachFault(P(""), "64k", [&](smalldisk::SmallDisk& small, bool full) {
    MoveDefaultFolder(small.Folder(), {"Mdk88EEPROMDebug.On"});
    std::string why;
    // Initialising in the new folder finds the marker there and sets the copy number back to 0, so
    // the next read writes copy 000.
    Mdk88Tools::InitModule();
    ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0)) << Error();
    // The earlier copy must be a whole one, with its CRC line, or the comparison after the fault
    // would prove little.
    const std::string earlier = ReadText("Mdk88Calib_100001_000.txt");
    ASSERT_NE(earlier.find("\nCRC "), std::string::npos) << earlier;
    Mdk88Tools::InitModule();  // the program started again: copies numbered from 0
    ASSERT_TRUE(small.Break(full, why)) << why;
    EXPECT_TRUE(Mdk88Tools::ReadDeviceInformation(0)) << Error();  // over copy 000
    EXPECT_TRUE(Mdk88Tools::ReadDeviceInformation(0)) << Error();  // copy 001, none before
    // The number moves on although neither copy could be written: 000 and 001 are used up and 2 is
    // next.
    EXPECT_EQ(Mdk88Tools::DebugIndex, 2);
    EXPECT_TRUE(ReadText("Mdk88Calib_100001_000.txt") == earlier) << "the earlier copy kept";
    // Three files may remain: the one that fills the disk, the marker and the earlier copy 000.
    // Any other file is the remains of a refused copy.
    for (const auto& f : std::filesystem::directory_iterator(small.Folder())) {
      const std::string name = f.path().filename().string();
      if (f.path().string() != small.Filler() && name != "Mdk88EEPROMDebug.On" && name != "Mdk88Calib_100001_000.txt")
        ADD_FAILURE() << "left by a refused copy: " << name << " (" << f.file_size() << " bytes)";
    }
    Home();
  });
  Mdk88Tools::InitModule();
  // GTEST_SKIP leaves the test at once, so it comes after the module has been initialised again.
  if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(Mdk88ToolsTest, ListingOfARecordNeverWritten) {
  Mdk88Tools::InitDeviceInformation(0, 1, "123456");
  NotebookCapture::ClearLines();
  TermIO::WriteString("pending");  // a line begun before: the listing starts below it
  Mdk88Tools::DeviceInformationToNotebook();
  const auto& lines = NotebookCapture::Lines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0].text, "pending");
  // The 22 blanks are as wide as the label of the next line with its padding, so the letters stand
  // above the digits of the serial number they describe.
  EXPECT_EQ(lines[1].text, std::string(22, ' ') + "nnnnnnrrffddddt");
  EXPECT_EQ(lines[2].text, "unit serial number:   123456000000000");
  EXPECT_EQ(lines[4].text, "index: 0, count: 1, model: 1, counter_delay: 2, pipeline_length: 0");
  EXPECT_EQ(lines[5].text, "write_date: n.a.");
  EXPECT_EQ(lines[8].text, "EEPROM_version: \"v03\", revision: 0, firmware: 0, production: 0");
}

// Each calibration pair: the scale in 9 places, the offset in 8, both in
// engineering notation of 7 characters; three pairs to a line.
TEST_F(Mdk88ToolsTest, ListingOfTheCalibrationPairs) {
  Mdk88Tools::InitDeviceInformation(0, 1, "123456");
  auto& r = Mdk88Tools::DeviceInformation;
  // The offsets rise by 1e-3 from pair to pair, so a pair printed in the wrong place changes the
  // expected text.
  for (int i = 0; i < 9; ++i) {
    r.input_calibration_scale[i] = 312.5e-6;
    r.input_calibration_offset[i] = (i + 1) * 1e-3;
  }
  for (int i = 0; i < 5; ++i) {
    r.output_calibration_scale[i] = 625e-6;
    r.output_calibration_offset[i] = -(i + 1) * 1e-3;
  }
  NotebookCapture::ClearLines();
  Mdk88Tools::DeviceInformationToNotebook();
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  // Nine lines come before the calibration. Nine input pairs then take three lines and five output
  // pairs take two, which makes 14.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "");  // the listing ends the current line first
  // A scale takes 9 places: three blanks, "312.5" and the micro sign as the single byte B5.
  // Continuation lines are indented by 15 blanks, the width of both labels.
  const std::string in = "   312.5\xB5", out = "   625.0\xB5", blanks(15, ' ');
  const std::vector<std::string> expected = {
      "input scaling: " + in + "  1.000m" + in + "  2.000m" + in + "  3.000m",
      blanks + in + "  4.000m" + in + "  5.000m" + in + "  6.000m",
      blanks + in + "  7.000m" + in + "  8.000m" + in + "  9.000m",
      "output scaling:" + out + " -1.000m" + out + " -2.000m" + out + " -3.000m",
      blanks + out + " -4.000m" + out + " -5.000m",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()), expected);
}

// ---------------------------------------------------------------- firmware

TEST(Mdk88FirmwareImage, BootImageOfTheStatedShape) {
  Mdk88Firmware::InitModule();
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0;
  uint32_t sum = 0;
  Mdk88Firmware::Get(image, length, sum, version);
  ASSERT_EQ(length, 6494);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(sum, 653233u);
  EXPECT_EQ(VectorInt::Checksum8(image, length), sum);
  EXPECT_EQ(image[0], 0xC2);
  // Records start after 8 header bytes. Each has a count and an address of two bytes, high byte
  // first, and then its data. The sizes must add up: 8 + 11 * 4 + 6437 + 5 for the closing record
  // = 6494.
  int32_t at = 8, records = 0, code = 0;
  for (;;) {
    const int32_t count = (image[at] << 8) | image[at + 1];
    // The top bit marks the closing record. Its count 0x8001 leaves a single data byte, so it
    // takes 5 bytes and has to end exactly at the image's length.
    if (count & 0x8000) {
      EXPECT_EQ(count, 0x8001);
      EXPECT_EQ((image[at + 2] << 8) | image[at + 3], 0xE600);
      EXPECT_EQ(image[at + 4], 0);
      EXPECT_EQ(at + 5, length);
      break;
    }
    EXPECT_LE(count, 1023);
    ++records;
    code += count;
    at += 4 + count;
    // A wrong count would lead the walk out of the image, so this stops the test before the next
    // record is read.
    ASSERT_LT(at, length);
  }
  EXPECT_EQ(records, 11);
  EXPECT_EQ(code, 6437);
}

TEST_F(Mdk88ToolsTest, AutomaticUpdateWritesOnlyOutdatedUnits) {
  AddPair();
  // The built-in image is version 7, so the master with 5 is outdated and the slave with 7 is
  // current.
  EditRecord(0, [](Record& r) { r.firmware = 5; });
  EditRecord(1, [](Record& r) { r.firmware = 7; });
  const auto slaveBefore = SimMdk88::Eeprom(1);
  OpenFront();
  ASSERT_TRUE(Mdk88Tools::FirmwareNeedsUpdating());
  char message[128];
  bool changed = false;
  // UpdateFirmware returns false after it has written something, not just after an error. The flag
  // and the message tell what was done, and the front is left closed with status 0.
  EXPECT_FALSE(Mdk88Tools::UpdateFirmware(message, changed));
  EXPECT_TRUE(changed);
  EXPECT_STREQ(message, "Mdk8+8 Firmware has been updated.");
  EXPECT_EQ(Vrl::Status(), 0);
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0;
  uint32_t sum = 0;
  Mdk88Firmware::Get(image, length, sum, version);
  auto master = SimMdk88::Eeprom(0);
  EXPECT_EQ(std::memcmp(master.data(), image, length), 0);
  // The image is written in blocks of 64 bytes and the last one is filled up with zeros: 6494
  // rounds up to 6528, so bytes 6494 to 6527 must be 0.
  for (int32_t i = length; i < (length + 63) / 64 * 64; ++i) EXPECT_EQ(master[i], 0) << i;
  EXPECT_EQ(StoredRecord(0).firmware, 7);
  EXPECT_EQ(SimMdk88::Eeprom(1), slaveBefore);
}

TEST_F(Mdk88ToolsTest, OldRecordOnCurrentFirmwareIsOnlyRepaired) {
  AddSingle();
  // The firmware number is current, but the record has an old version and FIFO sizes of 1000. The
  // repair must therefore concern the record alone, and the message speaks of the EEPROM instead
  // of the firmware.
  EditRecord(0, [](Record& r) {
    r.firmware = 7;
    std::memcpy(r.EEPROM_version, "v01", 4);
    r.input_fifo_size = r.output_fifo_size = 1000;
  });
  const auto eeprom = SimMdk88::Eeprom(0);
  // The first 64 bytes of the EEPROM belong to the boot image, well below the device information,
  // and must be the same afterwards.
  const std::vector<uint8_t> bootBefore(eeprom.begin(), eeprom.begin() + 64);
  OpenFront();
  char message[128];
  bool changed = false;
  EXPECT_FALSE(Mdk88Tools::UpdateFirmware(message, changed));
  EXPECT_TRUE(changed);
  EXPECT_STREQ(message, "Mdk8+8 EEPROM has been updated.");
  Record r = StoredRecord(0);
  EXPECT_STREQ(r.EEPROM_version, "v03");
  EXPECT_EQ(r.input_fifo_size, 262136);
  EXPECT_EQ(r.output_fifo_size, 262136);
  auto after = SimMdk88::Eeprom(0);
  EXPECT_TRUE(std::equal(bootBefore.begin(), bootBefore.end(), after.begin()));
}

TEST_F(Mdk88ToolsTest, NothingDueWithTheMarkerOrCurrentUnits) {
  AddSingle();
  EditRecord(0, [](Record& r) { r.firmware = 7; });
  OpenFront();
  EXPECT_FALSE(Mdk88Tools::FirmwareNeedsUpdating());
  char message[128];
  // The flag starts as true so that the call has to clear it. With nothing due the result is true
  // and the front stays open.
  bool changed = true;
  EXPECT_TRUE(Mdk88Tools::UpdateFirmware(message, changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(Vrl::Status(), 1);
  // The record is changed behind the open front, and the next query already sees it, so the answer
  // rests on the EEPROM's present contents.
  EditRecord(0, [](Record& r) { r.firmware = 3; });
  EXPECT_TRUE(Mdk88Tools::FirmwareNeedsUpdating());
  WriteText("Mdk88AutoFirmware.Off", "");
  EXPECT_FALSE(Mdk88Tools::FirmwareNeedsUpdating());
}

// A single-block firmware file: the header's type field carries the version.
std::vector<uint8_t> FirmwareFile(int32_t dataLength, const char* name, uint16_t version) {
  std::vector<uint8_t> file(SingleBlockFile::HeaderSize + dataLength);
  // The step of 7 runs through all 256 byte values before it repeats, so a block written to a
  // slightly wrong place shows up. The data must be filled in before MakeHeader, whose check sum
  // covers them.
  for (int32_t i = 0; i < dataLength; ++i) file[SingleBlockFile::HeaderSize + i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_TRUE(SingleBlockFile::MakeHeader(Strings::CStr::Z(name), file.data(), dataLength,
                                          static_cast<int32_t>(file.size()), version));
  return file;
}

TEST_F(Mdk88ToolsTest, FirmwareFiles) {
  AddSingle();
  OpenLayer();
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before WriteFirmware opens it.
  auto save = [](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  const auto boot = SimMdk88::Eeprom(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  auto badSum = FirmwareFile(1000, "Mdk88-Firmware", 8);
  // Changing one bit of the data after the header was made leaves the stored check sum wrong while
  // name and length stay right.
  badSum[SingleBlockFile::HeaderSize + 10] ^= 0x40;
  // The cases fail for four different reasons: file size, name in the header, check sum and image
  // length. The first has one byte more than the 51200 that are accepted.
  std::vector<Case> cases = {
      {"long.fw", std::vector<uint8_t>(51201, 0), "Temp. Buffer too small."},
      {"other.fw", FirmwareFile(1000, "Kdrl-Scale", 8), "Not a firmware file."},
      {"badsum.fw", badSum, "CRC error in firmware header."},
      // An image reaching into the device information at 0x3E00 is refused.
      {"huge.fw", FirmwareFile(0x3E00 + 1, "Mdk88-Firmware", 8), "Firmware image too long (15873 bytes)."},
  };
  GLP::Check = false;
  for (const Case& c : cases) {
    save(c.name, c.bytes);
    EXPECT_FALSE(Mdk88Tools::WriteFirmware(Strings::CStr::Z(c.name), -1)) << c.name;
    EXPECT_EQ(Error(), c.message) << c.name;
  }
  EXPECT_FALSE(GLP::Check);  // restored
  // None of the refused files may have changed a byte of the EEPROM.
  EXPECT_EQ(SimMdk88::Eeprom(0), boot);
  // 51200 bytes pass the size test (and then fail the header).
  save("exact.fw", std::vector<uint8_t>(51200, 0));
  EXPECT_FALSE(Mdk88Tools::WriteFirmware("exact.fw", -1));
  EXPECT_NE(Error(), "Temp. Buffer too small.");

  save("good.fw", FirmwareFile(3000, "Mdk88-Firmware", 8));
  ASSERT_TRUE(Mdk88Tools::WriteFirmware("good.fw", -1)) << Error();
  auto written = SimMdk88::Eeprom(0);
  for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(written[i], static_cast<uint8_t>(i * 7 + 1)) << i;
  // The version 8 comes from the file's header and is entered in the unit's record along with the
  // write.
  EXPECT_EQ(StoredRecord(0).firmware, 8);
}

// ---------------------------------------------------------------- joining and splitting

TEST_F(Mdk88ToolsTest, JoinRefusesTwoDevicesAtTheStart) {
  AddSingle("100001000000000");
  AddSingle("100002000000000");
  Alert::QueueAnswers({3});
  bool cancelled = false;
  // DoJoinUnits has three outcomes: false for an error, true with the flag set for a cancelled
  // join, and true with the flag cleared for a finished one. Two devices at the start are an
  // error, not a cancellation.
  EXPECT_FALSE(Mdk88Tools::DoJoinUnits(cancelled, false));
  EXPECT_FALSE(cancelled);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Error: Remove all devices but the Master device!");
}

// The wait handlers below capture nothing, so the slave's simulator id is kept at file scope.
int32_t gSlave = -1;

TEST_F(Mdk88ToolsTest, JoinWritesMasterAndSlave) {
  AddSingle("100001000000000");
  gSlave = AddSingle("100002000000000");
  // The slave has to be off when the join begins, because a second device at the start is refused.
  SimMdk88::SetMounted(gSlave, false);
  // The user powers the slave on while the join waits.
  KdrlBoards::SetWaitHandler([](double) { SimMdk88::SetMounted(gSlave, true); });
  // The first answer confirms the start with the master alone, the second the request to power on
  // the slave.
  Alert::QueueAnswers({3, 3});
  bool cancelled = true;
  ASSERT_TRUE(Mdk88Tools::DoJoinUnits(cancelled, false)) << Error();
  EXPECT_FALSE(cancelled);
  // Joining sets the last digit of the serial number to 1 for the master and 2 for the slave. Both
  // units store the master's new number as the device's number.
  Record master = StoredRecord(0), slave = StoredRecord(gSlave);
  EXPECT_EQ(master.unit_count, 2);
  EXPECT_EQ(master.unit_index, 0);
  EXPECT_EQ(SerialOf(master), "100001000000001");
  EXPECT_STREQ(master.device_serial_number, "100001000000001");
  EXPECT_EQ(slave.unit_count, 2);
  EXPECT_EQ(slave.unit_index, 1);
  EXPECT_EQ(SerialOf(slave), "100002000000002");
  EXPECT_STREQ(slave.device_serial_number, "100001000000001");
  EXPECT_FALSE(Mdk88Interface::DriverIsOpen());
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back().rfind("Now, power both units off, then both on again.", 0), 0u);
}

// Nobody answers (an unattended run): the join asks once for the slave and,
// the slave not coming within its five looks, gives up as by "Cancel"
// instead of taking the default "Continue" again for ever. The slave here
// comes only after three rounds of looks, so that the old loop ends.
int32_t gJoinWaits = 0;

TEST_F(Mdk88ToolsTest, AnUnansweredJoinWaitsForTheSlaveOnce) {
  AddSingle("100001000000000");
  gSlave = AddSingle("100002000000000");
  SimMdk88::SetMounted(gSlave, false);
  gJoinWaits = 0;
  KdrlBoards::SetWaitHandler([](double) {
    // Three rounds of five looks make 15 waits. A join that gives up after its first round never
    // reaches this point.
    if (++gJoinWaits == 15) SimMdk88::SetMounted(gSlave, true);
  });
  const auto before = SimMdk88::Eeprom(0);
  Alert::ClearQuestions();
  bool cancelled = false;
  // Giving up counts as a cancellation: the result is true with the flag set, and the master's
  // EEPROM stays as it was.
  EXPECT_TRUE(Mdk88Tools::DoJoinUnits(cancelled, false)) << Error();
  EXPECT_TRUE(cancelled);
  int32_t asked = 0;
  for (const Alert::Question& q : Alert::Questions())
    if (q.text.find("Now, power ON the slave unit") != std::string::npos) ++asked;
  EXPECT_EQ(asked, 1);
  EXPECT_LE(gJoinWaits, 5) << "the join went on looking for the slave";
  EXPECT_EQ(SimMdk88::Eeprom(0), before);
}

TEST_F(Mdk88ToolsTest, CancellingTheJoinWritesNothing) {
  AddSingle("100001000000000");
  const auto before = SimMdk88::Eeprom(0);
  // The start is confirmed and the request for the slave is cancelled, so the join ends after the
  // master was accepted but before any record is written.
  Alert::QueueAnswers({3, 1});
  bool cancelled = false;
  EXPECT_TRUE(Mdk88Tools::DoJoinUnits(cancelled, false));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(SimMdk88::Eeprom(0), before);
}

TEST_F(Mdk88ToolsTest, SplitTurnsEveryUnitSingle) {
  AddPair();
  // The pair is not opened beforehand; the split finds and opens the units itself.
  ASSERT_TRUE(Mdk88Tools::DoSplitUnits(true)) << Error();
  for (int32_t id : {0, 1}) {
    Record r = StoredRecord(id);
    EXPECT_EQ(r.unit_count, 1) << id;
    EXPECT_EQ(r.unit_index, 0) << id;
    // The last digit 0 marks a single unit, and its device number becomes its own unit number
    // again instead of the former master's.
    EXPECT_EQ(SerialOf(r).back(), '0') << id;
    EXPECT_EQ(std::string(r.device_serial_number), SerialOf(r)) << id;
  }
}

TEST_F(Mdk88ToolsTest, SplitSkipsAnAbsentSecondUnit) {
  AddPair();
  SimMdk88::SetMounted(1, false);
  const auto slave = SimMdk88::Eeprom(1);
  // The master's record still speaks of two units while the second one is off. The split succeeds
  // all the same, leaves the absent unit's EEPROM alone and raises no alert.
  EXPECT_TRUE(Mdk88Tools::SplitUnits()) << Error();
  EXPECT_EQ(StoredRecord(0).unit_count, 1);
  EXPECT_EQ(SimMdk88::Eeprom(1), slave);
  EXPECT_EQ(LastAlertLine(), "");
}

// ---------------------------------------------------------------- logic upload

TEST_F(Mdk88ToolsTest, LogicUploadIsNotOfferedHere) {
  EXPECT_FALSE(MdkLattice::UploadFPGA("logic.QOR"));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Function requires \"Windows\".");
  EXPECT_FALSE(Mdk88Tools::FPGA_Upload_Running());
  EXPECT_FALSE(Mdk88Tools::InitializeEEPROM());
}

TEST_F(Mdk88ToolsTest, CancellingTheLogicFileChoiceDoesNothingElse) {
  // Headless, the chooser finds no input and is cancelled.
  ASSERT_EQ(ToolkitScreen::Start(ToolkitScreen::ScreenConfig{}, ToolkitScreen::Backend::Headless), 0);
  // Earlier messages and lines are cleared after the screen has started, so whatever is found
  // below comes from the cancelled choice.
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  MdkLattice::GetAndUploadFPGA();
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(NotebookCapture::Lines().empty());
  ToolkitScreen::Stop();
}

TEST_F(Mdk88ToolsTest, LogicUploadNeedsFirmware8) {
  Alert::ClearMessages();
  // Without an open unit there is no firmware version to judge, so the check fails with a message
  // of its own.
  EXPECT_FALSE(MdkLattice::CheckFirmware());
  EXPECT_EQ(Alert::Messages().back(), "Mdk8+8 not open!");
  for (auto [firmware, accepted] : {std::pair{uint8_t{7}, false}, {uint8_t{8}, true}}) {
    // Each round needs a simulator with just the one unit, and the layer is closed at the end of
    // the round so that the next open reads the new version.
    SimMdk88::Reset();
    SimMdk88::UnitConfig unit = Unit("100001000000000");
    unit.firmwareVersion = firmware;
    SimMdk88::AddUnit(unit);
    OpenLayer();
    Alert::ClearMessages();
    EXPECT_EQ(MdkLattice::CheckFirmware(), accepted) << int(firmware);
    if (!accepted) {
      EXPECT_EQ(Alert::Messages().back(), "Mdk8+8 Firmware must be upgraded to version 8 (or later) beforehand!");
    }
    Mdk88Interface::Close();
  }
}

}  // namespace
