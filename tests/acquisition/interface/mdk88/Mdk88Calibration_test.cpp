#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/base/SmallDisk.h"
#include "Mdk88TestSupport.h"

namespace {

using Record = Mdk88DeviceInfo::DeviceInformation;

std::string ReadText(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void WriteText(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The file's check sum computed here: each line (without its end) as
// little-endian 32-bit words, a last partial word of 1, 2 or 3 bytes adding
// b0, b0 + 256 b1 or b0 + 256 b1 + b2; empty lines and the "CRC" line left out.
uint32_t FileSum(const std::string& text) {
  uint32_t sum = 0;
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line.rfind("CRC", 0) == 0) continue;
    const auto* b = reinterpret_cast<const uint8_t*>(line.data());
    size_t n = line.size(), i = 0;
    for (; i + 4 <= n; i += 4) sum += b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24);
    if (n - i == 1) sum += b[i];
    if (n - i == 2) sum += b[i] | (b[i + 1] << 8);
    if (n - i == 3) sum += b[i] + (b[i + 1] << 8) + b[i + 2];  // the third byte unshifted
  }
  return sum;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The CRC line replaced by one holding `sum`.
std::string WithSum(const std::string& text, uint32_t sum) {
  const size_t at = text.find("CRC ");
  return text.substr(0, at) + "CRC " + std::to_string(sum) + "\n";
}

class Mdk88CalibrationFile : public Mdk88Fixture {
 protected:
  void SetUp() override {
    Mdk88Fixture::SetUp();
    AddSingle();
    ASSERT_EQ(Mdk88Interface::Open(0, 3), 0);
    ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0));
    Mdk88Tools::DeviceInformation.input_calibration_scale[3] = 0.000312345678901234;
    Mdk88Tools::DeviceInformation.output_calibration_offset[4] = -0.0125;
    ASSERT_TRUE(Mdk88Tools::SaveCalibInfoAsASCII("cal.txt", true)) << Error();
    text_ = ReadText("cal.txt");
  }
  bool Load(bool identity, int32_t& notFound) {
    notFound = -1;
    return Mdk88Tools::LoadCalibInfoAsASCII("cal.txt", identity, notFound);
  }
  std::string text_;
};

TEST_F(Mdk88CalibrationFile, KeysInOrderAndACheckSumOfTheText) {
  auto lines = Lines(text_);
  ASSERT_EQ(lines.size(), 44u);
  EXPECT_EQ(lines[0], "unit_serial_number \"100001000000000\"");
  EXPECT_EQ(lines[3], "model 1");
  EXPECT_EQ(lines[13], "EEPROM_version \"v03\"");
  EXPECT_EQ(lines[14].rfind("write_date ", 0), 0u);
  EXPECT_EQ(lines[15].rfind("input_calibration_scale0 ", 0), 0u);
  EXPECT_EQ(lines[16].rfind("input_calibration_offset0 ", 0), 0u);
  EXPECT_EQ(lines[33].rfind("output_calibration_scale0 ", 0), 0u);
  EXPECT_EQ(lines[42].rfind("output_calibration_offset4 ", 0), 0u);
  EXPECT_EQ(lines[43], "CRC " + std::to_string(FileSum(text_)));
}

TEST_F(Mdk88CalibrationFile, LoadRestoresTheCalibration) {
  Record saved = Mdk88Tools::DeviceInformation;
  Mdk88Tools::DeviceInformation.input_calibration_scale[3] = 1.0;
  Mdk88Tools::DeviceInformation.output_calibration_offset[4] = 0.0;
  int32_t notFound = 0;
  ASSERT_TRUE(Load(true, notFound)) << Error();
  EXPECT_EQ(notFound, 0);
  EXPECT_EQ(Mdk88Tools::DeviceInformation.input_calibration_scale[3], saved.input_calibration_scale[3]);
  EXPECT_EQ(Mdk88Tools::DeviceInformation.output_calibration_offset[4], -0.0125);
}

// A load that fails leaves the record in memory as it was.
TEST_F(Mdk88CalibrationFile, FailedLoadsLeaveTheRecordAlone) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // the end of the message
  } cases[] = {
      {"changed value", Replace(text_, "model 1", "model 2"), "CRC error."},
      {"no CRC line", text_.substr(0, text_.find("CRC ")), "\"CRC\" not found."},
      {"missing key", WithSum(Replace(text_, "input_calibration_offset5", "xinput_calibration_offset5"), 0),
       "1 calibration keys not found."},
  };
  for (const Case& c : cases) {
    WriteText("cal.txt", c.text);
    Mdk88Tools::DeviceInformation.input_calibration_scale[3] = 0.5;
    int32_t notFound = 0;
    EXPECT_FALSE(Load(true, notFound)) << c.what;
    EXPECT_EQ(Mdk88Tools::DeviceInformation.input_calibration_scale[3], 0.5) << c.what;
    const std::string message = Error();
    EXPECT_TRUE(message.size() >= std::strlen(c.message) &&
                message.compare(message.size() - std::strlen(c.message), std::string::npos, c.message) == 0)
        << c.what << ": " << message;
  }
}

// Why a failed load leaves the record alone: the calibration tools work on
// the record in memory, hand it to the layer before a measurement and write
// it to the unit afterwards. A corrupt file (its check sum fails) that a load
// rejected must reach neither the layer's scaling nor the unit's EEPROM.
TEST_F(Mdk88CalibrationFile, ARejectedFileReachesNeitherTheLayerNorTheUnit) {
  ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0)) << Error();
  const Record unit = Mdk88Tools::DeviceInformation;
  ASSERT_NE(unit.input_calibration_scale[3], 0.000312345678901234);  // the file's value differs
  WriteText("cal.txt", Replace(text_, "model 1", "model 2"));
  int32_t notFound = 0;
  ASSERT_FALSE(Load(true, notFound));
  Mdk88Tools::CheckAdcScaling(0, 0);  // the first step of an input calibration
  double scale = 0, offset = 0;
  Mdk88Interface::GetAdcScale(0, 3, scale, offset);
  EXPECT_EQ(scale, unit.input_calibration_scale[3]);
  ASSERT_TRUE(Mdk88Tools::WriteDeviceInformation(0)) << Error();  // the calibration made permanent
  ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0)) << Error();
  EXPECT_EQ(Mdk88Tools::DeviceInformation.model, unit.model);
  EXPECT_EQ(Mdk88Tools::DeviceInformation.input_calibration_scale[3], unit.input_calibration_scale[3]);
}

// A hand-edited file whose unit serial number or EEPROM version is longer
// than the record keeps (15 and 3 characters): cut, two units whose serials
// differ only behind the cut would become one unit (and, as masters, one
// device), and "v031" would pass as "v03". The load is refused with a
// message and the record stays as it was.
TEST_F(Mdk88CalibrationFile, AnIdentityLongerThanTheRecordKeepsIsRefused) {
  const Record before = Mdk88Tools::DeviceInformation;
  struct Case {
    std::string from, to, message;
  } cases[] = {
      {"unit_serial_number \"100001000000000\"", "unit_serial_number \"1000010000000001\"",
       "unit_serial_number longer than 15 characters"},
      {"unit_serial_number \"100001000000000\"", "unit_serial_number \"1000010000000002\"",
       "unit_serial_number longer than 15 characters"},
      {"unit_serial_number \"100001000000000\"",
       "unit_serial_number \"10000100000000012345678901234567890123456789012345678901234567890\"",
       "unit_serial_number longer than 15 characters"},
      {"EEPROM_version \"v03\"", "EEPROM_version \"v031\"", "EEPROM_version longer than 3 characters"},
  };
  for (const Case& c : cases) {
    const std::string text = Replace(text_, c.from, c.to);
    WriteText("cal.txt", WithSum(text, FileSum(text)));
    int32_t notFound = 0;
    EXPECT_FALSE(Load(true, notFound)) << c.to;
    EXPECT_NE(Error().find(c.message), std::string::npos) << c.to << ": " << Error();
    EXPECT_EQ(std::memcmp(&Mdk88Tools::DeviceInformation, &before, sizeof before), 0) << c.to;
  }
  // Without the identity these keys are not read, and the file loads.
  int32_t notFound = 0;
  EXPECT_TRUE(Load(false, notFound)) << Error();
}

// The file's line of `key` replaced by `key "text"`.
std::string WithText(const std::string& file, const std::string& key, const std::string& text) {
  std::string out;
  for (const std::string& line : Lines(file))
    out += (line.rfind(key + " ", 0) == 0 ? key + " \"" + text + "\"" : line) + "\n";
  return out;
}

// The device serial number and the description hold 31 characters in the
// record. A longer one in a hand-edited file is refused as such rather than
// cut (two serials that differ only behind the cut, the rows ending in 1 and
// 2, would read as one); a text of the record's form loads whole.
TEST_F(Mdk88CalibrationFile, ADeviceSerialOrDescriptionLongerThanTheRecordKeepsIsRefused) {
  const std::string serial31(31, '7');
  const Record before = Mdk88Tools::DeviceInformation;
  struct Case {
    const char* key;
    std::string text;
    const char* message;  // "" when the text fits
  } cases[] = {
      {"device_serial_number", serial31 + "1", "device_serial_number longer than 31 characters"},
      {"device_serial_number", serial31 + "2", "device_serial_number longer than 31 characters"},
      {"device_serial_number", serial31 + std::string(60, '9'), "device_serial_number longer than 31 characters"},
      {"description", "KDRL Mdk88" + std::string(30, ' ') + "x", "description longer than 31 characters"},
      {"device_serial_number", "123456789012345", ""},
      {"description", "KDRL Mdk88", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    Mdk88Tools::DeviceInformation = before;
    const std::string text = WithText(text_, c.key, c.text);
    WriteText("cal.txt", WithSum(text, FileSum(text)));
    int32_t notFound = 0;
    if (c.message[0] == 0) {
      ASSERT_TRUE(Load(true, notFound)) << Error();
      const Record& r = Mdk88Tools::DeviceInformation;
      const std::string got(std::string(c.key) == "description" ? r.description : r.device_serial_number,
                            strnlen(std::string(c.key) == "description" ? r.description : r.device_serial_number, 32));
      EXPECT_EQ(got, c.text);
    } else {
      EXPECT_FALSE(Load(true, notFound));
      EXPECT_NE(Error().find(c.message), std::string::npos) << Error();
      EXPECT_EQ(std::memcmp(&Mdk88Tools::DeviceInformation, &before, sizeof before), 0);
    }
  }
}

// A calibration scale or offset that holds NAN or INF is no calibration: the
// load is refused and the record (which reaches the unit and scales its
// samples) stays as it was.
TEST_F(Mdk88CalibrationFile, ACalibrationRealThatIsNoNumberIsRefused) {
  const Record before = Mdk88Tools::DeviceInformation;
  for (const char* key : {"input_calibration_scale3", "input_calibration_offset0", "output_calibration_scale4",
                          "output_calibration_offset4"}) {
    for (const char* word : {"NAN", "INF", "-INF"}) {
      SCOPED_TRACE(std::string(key) + " " + word);
      std::string text;
      for (const std::string& line : Lines(text_))
        text += (line.rfind(std::string(key) + " ", 0) == 0 ? std::string(key) + " " + word : line) + "\n";
      WriteText("cal.txt", WithSum(text, FileSum(text)));
      int32_t notFound = 0;
      EXPECT_FALSE(Load(true, notFound));
      EXPECT_NE(Error().find(std::string(key) + " is no finite number."), std::string::npos) << Error();
      EXPECT_EQ(std::memcmp(&Mdk88Tools::DeviceInformation, &before, sizeof before), 0);
    }
  }
}

TEST_F(Mdk88CalibrationFile, ZeroCheckSumLoadsAnyContent) {
  WriteText("cal.txt", WithSum(Replace(text_, "model 1", "model 2"), 0));
  int32_t notFound = 0;
  ASSERT_TRUE(Load(true, notFound)) << Error();
  EXPECT_EQ(Mdk88Tools::DeviceInformation.model, 2);
}

TEST_F(Mdk88CalibrationFile, WithoutIdentityOnlyTheCalibrationIsRead) {
  const std::string changed = Replace(text_, "model 1", "model 9");
  WriteText("cal.txt", WithSum(changed, FileSum(changed)));
  Mdk88Tools::DeviceInformation.output_calibration_offset[4] = 0.0;
  int32_t notFound = 0;
  ASSERT_TRUE(Load(false, notFound)) << Error();
  EXPECT_EQ(Mdk88Tools::DeviceInformation.model, 1);  // identity fields stay
  EXPECT_EQ(Mdk88Tools::DeviceInformation.output_calibration_offset[4], -0.0125);
  // An identity that fails its test is not taken over.
  Mdk88DeviceInfo::AsciiToUnicode("1234", Mdk88Tools::DeviceInformation.unit_serial_number);
  EXPECT_FALSE(Load(false, notFound));
  EXPECT_EQ(Error().rfind("Compare failed (", 0), 0u);
}

TEST_F(Mdk88CalibrationFile, DefaultNameIsNotOverwritten) {
  ASSERT_TRUE(Mdk88Tools::SaveCalibInfoAsASCII("", false));
  const std::string name = "Mdk88Calib_100001.txt";
  const std::string first = ReadText(name);
  ASSERT_FALSE(first.empty());
  Mdk88Tools::DeviceInformation.model = 3;
  EXPECT_TRUE(Mdk88Tools::SaveCalibInfoAsASCII("", false));
  EXPECT_EQ(ReadText(name), first);
  EXPECT_TRUE(Mdk88Tools::SaveCalibInfoAsASCII("", true));
  EXPECT_NE(ReadText(name), first);
}

// The unit's calibration saved over an earlier copy of it on a disk that
// is full, or in a folder that cannot be written: refused with the file
// layer's reason, and the earlier copy as it was (never emptied or cut).
TEST_F(Mdk88CalibrationFile, ASaveTheDiskRefusesKeepsTheEarlierCopy) {
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount("disk", "64k", why)) GTEST_SKIP() << why << ": the full disk is not made";
  ASSERT_TRUE(Mdk88Tools::SaveCalibInfoAsASCII("disk/cal.txt", true)) << Error();
  const std::string earlier = ReadText("disk/cal.txt");
  ASSERT_FALSE(earlier.empty());
  // Changed since: the next save differs from the copy on disk.
  Mdk88Tools::DeviceInformation.output_calibration_offset[4] = -0.0250;
  const std::string filler = small.Fill();
  EXPECT_FALSE(Mdk88Tools::SaveCalibInfoAsASCII("disk/cal.txt", true));
  EXPECT_NE(Error().find("disk full"), std::string::npos) << Error();
  EXPECT_TRUE(ReadText("disk/cal.txt") == earlier) << "the earlier copy kept";
  std::filesystem::remove(filler);
  ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
  EXPECT_FALSE(Mdk88Tools::SaveCalibInfoAsASCII("disk/cal.txt", true));
  EXPECT_NE(Error().find("write protected"), std::string::npos) << Error();
  EXPECT_TRUE(ReadText("disk/cal.txt") == earlier);
  ASSERT_TRUE(small.SetReadOnly(false, why)) << why;
  EXPECT_TRUE(Mdk88Tools::SaveCalibInfoAsASCII("disk/cal.txt", true)) << Error();
  const std::string now = ReadText("disk/cal.txt");
  EXPECT_FALSE(now.empty());
  EXPECT_FALSE(now == earlier) << "the changed calibration stored";
}

TEST_F(Mdk88CalibrationFile, PlausibilityBeforeAMeasurement) {
  Record& r = Mdk88Tools::DeviceInformation;
  r.input_calibration_offset[2] = 0.2;
  r.input_calibration_scale[2] = 0.001;
  r.input_calibration_scale[8] = 0.0006;
  Mdk88Tools::CheckAdcScaling(0, 2);
  Mdk88Tools::CheckAdcScaling(0, 18);
  EXPECT_EQ(r.input_calibration_offset[2], 0.0);
  EXPECT_EQ(r.input_calibration_scale[2], 0.0003125);
  EXPECT_EQ(r.input_calibration_scale[8], 0.0006);
  double scale = 0, offset = 0;
  Mdk88Interface::GetAdcScale(0, 8, scale, offset);
  EXPECT_EQ(scale, 0.0006);  // handed to the layer
  // Readings that did not differ give no correction rather than an infinite one.
  Mdk88Tools::CorrectAdcScaling(0, 2, 6.852 / 0.0, 0.0);
  EXPECT_EQ(r.input_calibration_scale[2], 0.0003125);
  Mdk88Tools::CorrectDacScaling(0, 10, 2.0, 0.01);
  EXPECT_EQ(r.output_calibration_scale[4], 0.000625);
}

// An input measured on the loop-back of its own DAC needs no correction.
TEST_F(Mdk88Fixture, InputCalibrationOnTheLoopBack) {
  AddSingle();
  OpenFront();
  SimClock::UseReal();  // the blocking bursts of the front wait on the host's clock
  ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0));
  double factor = 0, offset = 0;
  ASSERT_TRUE(Mdk88Tools::CalibAD(0, 1, 1, factor, offset));
  EXPECT_NEAR(factor, 1.0, 1e-3);
  EXPECT_NEAR(offset, 0.0, 1e-3);
  EXPECT_NEAR(Mdk88Tools::DacValues[1], 6.852, 1e-12);
}

// The unit's count standing still part-way through a read while an input or
// an output is calibrated (the read times out): it measured nothing, so the step answers FALSE with NaN figures and
// the record's factor and offset stay as they were (before, the zeroed
// buffer was taken as a reading of 0 V and a factor computed from it). A
// second run after the fault calibrates.
TEST_F(Mdk88Fixture, AFailedReadStoresNoCalibrationFactor) {
  const int32_t id = AddSingle();
  OpenFront();
  SimClock::UseReal();  // the blocking bursts of the front wait on the host's clock
  ASSERT_TRUE(Mdk88Tools::ReadDeviceInformation(0));
  Record& r = Mdk88Tools::DeviceInformation;
  struct Case {
    const char* name;
    bool input;
  } cases[] = {{"CalibAD", true}, {"CalibDA", false}};
  for (const Case& c : cases) {
    const double scaleBefore = c.input ? r.input_calibration_scale[1] : r.output_calibration_scale[1];
    const double offsetBefore = c.input ? r.input_calibration_offset[1] : r.output_calibration_offset[1];
    double factor = 0, offset = 0;
    SimMdk88::StallNextRecording(id, 10);  // the first read's count stands still
    const bool ok = c.input ? Mdk88Tools::CalibAD(0, 1, 1, factor, offset)
                            : Mdk88Tools::CalibDA(0, 1, 1, factor, offset);
    SimMdk88::StallNextRecording(id, -1);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(std::isnan(factor)) << c.name << " " << factor;
    EXPECT_EQ(c.input ? r.input_calibration_scale[1] : r.output_calibration_scale[1], scaleBefore) << c.name;
    EXPECT_EQ(c.input ? r.input_calibration_offset[1] : r.output_calibration_offset[1], offsetBefore) << c.name;
    // the second run, the unit working again
    EXPECT_TRUE(c.input ? Mdk88Tools::CalibAD(0, 1, 1, factor, offset) : Mdk88Tools::CalibDA(0, 1, 1, factor, offset))
        << c.name;
    EXPECT_NEAR(factor, 1.0, 1e-3) << c.name;
  }
}

}  // namespace
