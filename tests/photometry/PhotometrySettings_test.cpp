// The "Photo_" section of the settings file and the parameter defaults of
// each device kind: the 35 keys in their order, every field back as
// written, the missing-key rule of the wait period, and channel numbers
// that name no channel.
#include <cstring>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "photometry/Photometry.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using namespace configtest;
using Photometry::PhotometryParams;

// Photometry::Params and Setup::Settings are globals that outlive a test, so the fixture resets
// them both before and after each one. Without that, a device kind or field left by one test would
// change what the next one saves.
class PhotometrySettingsTest : public ConfigFixture {
 protected:
  // Both kinds start at 0, neither photometry nor imaging. DefaultsOfEachKind relies on this,
  // since a nonzero ImagingKind makes InitParams switch the wavelength traces on.
  void SetUp() override {
    ConfigFixture::SetUp();
    Photometry::ModuleInit();
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    Setup::Settings.ImagingKind = 0;
  }
  void TearDown() override {
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    Setup::Settings.ImagingKind = 0;
    ConfigFixture::TearDown();
  }
  // Keeps the order in which the lines are written, so a test can compare them with its key list
  // by index.
  Lines PhotoLines() {
    Lines out;
    // With a start position of 0, rfind can match only at the beginning of the line, so a line
    // that merely contains the prefix further on is left out.
    for (const std::string& l : WrittenDefaults())
      if (l.rfind("Photo_", 0) == 0) out.push_back(l);
    return out;
  }
  // Writes the file, lets `edit` change its lines, and reads it back.
  template <typename Edit>
  void RoundTrip(Edit edit) {
    // Saves whatever Params holds now, so a test sets its fields before the call. A failed ASSERT
    // here leaves only RoundTrip; the calling test runs on to its own expectations.
    ASSERT_TRUE(SaveTo(settingsPath));
    Lines lines = ReadLines(settingsPath);
    edit(lines);
    // Has to follow the edit, so that the checksum fits the changed lines.
    FixCRC(lines);
    WriteLines(settingsPath, lines);
    // Puts the start values back before loading. A field whose key is gone then shows its start
    // value, not the number still in memory from before the save.
    Photometry::InitModule();
    ASSERT_TRUE(LoadFrom(settingsPath));
  }
};

TEST_F(PhotometrySettingsTest, ThirtyFiveKeysInTheirOrder) {
  const char* const keys[] = {
      "Photo_Version",     "Photo_FOffset",     "Photo_FSlope",          "Photo_DegreeOffset", "Photo_MinVolt",
      "Photo_MaxVolt",     "Photo_Resting",     "Photo_WaveLength0",     "Photo_WaveLength1",  "Photo_WaveLength2",
      "Photo_Volt1",       "Photo_Volt2",       "Photo_Adc1Signal",      "Photo_Adc2Signal",   "Photo_DacFilter",
      "Photo_FilterPos",   "Photo_Speed",       "Photo_Device",          "Photo_Shutter",      "Photo_Unit",
      "Photo_DeadTime",    "Photo_Rmax",        "Photo_Rmin",            "Photo_Kd",           "Photo_Background1",
      "Photo_Background2", "Photo_Background3", "Photo_CreateW1",        "Photo_CreateW2",     "Photo_CreateW3",
      "Photo_CreateRatio", "Photo_CreateCa",    "Photo_CameraTrigger",   "Photo_CalibrationMode",
      "Photo_WaitPeriod"};
  const Lines lines = PhotoLines();
  // Fatal because the loop below indexes keys by the line number; with more lines than keys it
  // would read past the array.
  ASSERT_EQ(lines.size(), std::size(keys));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = keys[i];
    // The space after the key is compared too, so a longer key with the same beginning does not
    // pass: for "Photo_Kd" the first 9 characters must be "Photo_Kd ".
    EXPECT_EQ(lines[i].substr(0, key.size() + 1), key + " ") << lines[i];
  }
}

TEST_F(PhotometrySettingsTest, EveryFieldComesBackExceptTheRoiRange) {
  // A reference to the global that is saved and loaded, not a copy: p holds the loaded values
  // after RoundTrip.
  PhotometryParams& p = Photometry::Params;
  Photometry::InitParams(p, 1);
  p.FOffset = 1.5;
  p.FSlope = 0.25;
  p.DegreeOffset = -12.5;
  p.MinVolt = -7;
  p.MaxVolt = 8;
  p.Resting = 290;
  // The three wavelengths differ from each other, as do the two voltages and the two Adc signals
  // below, so an exchanged pair of keys would show.
  p.WaveLength0 = 310;
  p.WaveLength1 = 350;
  p.WaveLength2 = 480;
  p.Volt1 = -3.25;
  p.Volt2 = 4.75;
  p.WaitPeriod = 0.125;
  p.Adc1Signal = 3;
  p.Adc2Signal = 4;
  p.DacFilter = 2;
  p.FilterPos = 7;
  p.Speed = 5;
  p.Device = 3;
  p.Shutter = 1;
  Strings::Assign(p.Unit, Strings::CStr::Z(" um"));
  p.Version = 1;
  p.CameraTrigger = 14;
  p.DeadTime = 0.003;
  p.Rmax = 7.5;
  p.Rmin = 0.5;
  // Neither fixed decimals nor a few digits would do here: the byte comparison below needs text
  // that parses back to exactly the same double.
  p.Kd = 2.25e-7;
  // Set away from 0.0, so that its return to 0.0 shows that the file does not carry it.
  p.RoiRange = 4096;
  p.Background1 = 0.01;
  p.Background2 = 0.02;
  p.Background3 = 0.03;
  // Alternating switches, so that two swapped keys show.
  p.CreateW1 = true;
  p.CreateW2 = false;
  p.CreateW3 = true;
  p.CreateRatio = false;
  p.CreateCa = true;
  p.CalibrationMode = 1;
  // Taken before the round trip, because InitModule and the load overwrite the global behind p.
  PhotometryParams written = p;
  bool calibrationByte = false;
  RoundTrip([&](Lines& lines) {
    const int i = FindKey(lines, "Photo_CalibrationMode");
    // Leaves only the lambda. calibrationByte then stays false, so the expectation after the round
    // trip fails as well.
    ASSERT_GE(i, 0);
    calibrationByte = lines[i].find('\x01') != std::string::npos;
  });
  EXPECT_TRUE(calibrationByte) << "value 1 is written as the byte 1";
  written.RoiRange = 0.0;  // no key: the start value
  // Covers the fields that have no expectation of their own, and also bytes after the terminator
  // in Unit, which a string comparison would miss. The single checks below tell which field is
  // wrong.
  EXPECT_EQ(std::memcmp(&p, &written, sizeof p), 0);
  EXPECT_EQ(p.WaitPeriod, 0.125);
  EXPECT_STREQ(p.Unit, " um");
  EXPECT_EQ(p.CalibrationMode, 1);
  EXPECT_TRUE(p.CreateW1);
  EXPECT_FALSE(p.CreateRatio);
}

// The unit holds 8 characters: a file's unit of 8 comes back whole, and is
// written again as it was read.
TEST_F(PhotometrySettingsTest, AUnitOfEightCharactersComesBackWhole) {
  std::string written;
  RoundTrip([&](Lines& lines) {
    // The quotes belong to the file's text, not to the unit. The leading space counts: space, n,
    // m, space, (, x, 2, ) make 8.
    SetLine(lines, "Photo_Unit", "\" nm (x2)\"");
    written = lines[FindKey(lines, "Photo_Unit")];
  });
  EXPECT_STREQ(Photometry::Params.Unit, " nm (x2)");
  char unit[16] = {};
  Photometry::GetUnit(unit, sizeof unit);
  EXPECT_STREQ(unit, " nm (x2)");
  ASSERT_TRUE(SaveTo(settingsPath));
  const Lines again = ReadLines(settingsPath);
  const int i = FindKey(again, "Photo_Unit");
  ASSERT_GE(i, 0);
  EXPECT_EQ(again[i], written);
}

TEST_F(PhotometrySettingsTest, WaitPeriodMissingGivesOneAndZeroStays) {
  // The file is saved with 0.0 and then loses the line, so the 1.0 can come only from the rule for
  // a missing key.
  Photometry::Params.WaitPeriod = 0.0;
  RoundTrip([](Lines& lines) { DropLine(lines, "Photo_WaitPeriod"); });
  EXPECT_EQ(Photometry::Params.WaitPeriod, 1.0);

  Photometry::Params.WaitPeriod = 0.0;
  // Nothing is edited, so the key is present with 0: the load must tell a stored zero from a
  // missing key.
  RoundTrip([](Lines&) {});
  EXPECT_EQ(Photometry::Params.WaitPeriod, 0.0);

  // Another missing key keeps its start value and leaves the wait period alone.
  Photometry::Params.WaitPeriod = 0.0;
  // The expected 0.0 is the start value from InitModule; it is neither the saved 3.0 nor the 1.0
  // that InitParams gives each kind.
  Photometry::Params.Kd = 3.0;
  RoundTrip([](Lines& lines) { DropLine(lines, "Photo_Kd"); });
  EXPECT_EQ(Photometry::Params.Kd, 0.0);
  EXPECT_EQ(Photometry::Params.WaitPeriod, 0.0);
}

// Channel numbers from the file index the digitizer's tables and the
// outputs: anything outside its range gets the device's default.
// A channel number that names no channel is kept as read, not replaced by a
// channel the user never chose, and the Notebook names the setting; numbers
// in range (and "off") come back without a word.
TEST_F(PhotometrySettingsTest, ChannelNumbersOutsideTheirRangesAreKeptAndSaid) {
  struct Case {
    const char* key;
    const char* value;
    // A pointer to member, so that one loop can check whichever field the key belongs to.
    int16_t PhotometryParams::*field;
    bool said;
  };
  // The values sit on both sides of each limit. DacFilter takes 7 and 9 but not the 8 between
  // them; Adc1Signal ends at 15; Adc2Signal also takes 17; CameraTrigger takes 0 and 26 but not 8,
  // 10 or 27.
  const Case cases[] = {
      {"Photo_DacFilter", "-1", &PhotometryParams::DacFilter, true},
      {"Photo_DacFilter", "8", &PhotometryParams::DacFilter, true},
      {"Photo_DacFilter", "9", &PhotometryParams::DacFilter, false},
      {"Photo_DacFilter", "7", &PhotometryParams::DacFilter, false},
      {"Photo_Adc1Signal", "16", &PhotometryParams::Adc1Signal, true},
      {"Photo_Adc1Signal", "-3", &PhotometryParams::Adc1Signal, true},
      {"Photo_Adc1Signal", "15", &PhotometryParams::Adc1Signal, false},
      {"Photo_Adc2Signal", "18", &PhotometryParams::Adc2Signal, true},
      {"Photo_Adc2Signal", "17", &PhotometryParams::Adc2Signal, false},
      {"Photo_CameraTrigger", "8", &PhotometryParams::CameraTrigger, true},
      {"Photo_CameraTrigger", "10", &PhotometryParams::CameraTrigger, true},
      {"Photo_CameraTrigger", "27", &PhotometryParams::CameraTrigger, true},
      {"Photo_CameraTrigger", "26", &PhotometryParams::CameraTrigger, false},
      {"Photo_CameraTrigger", "0", &PhotometryParams::CameraTrigger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    // Clears the previous case's number from the parameters, so each file differs from the kind 4
    // defaults in one setting only.
    Photometry::InitParams(Photometry::Params, 4);
    NotebookCapture::ClearLines();
    RoundTrip([&](Lines& lines) { SetLine(lines, c.key, c.value); });
    // Holds for the refused numbers too: -1 in the file comes back as -1.
    EXPECT_EQ(Photometry::Params.*c.field, std::stoi(c.value));
    // Counts the alerts with exactly this text, so a message given twice fails just as a missing
    // one does.
    int said = 0;
    for (const auto& l : NotebookCapture::Lines())
      said += l.alert && l.text == std::string("Photometry: the setting \"") + c.key + "\" " + c.value +
                                       " names no channel; none is used until one is chosen.";
    EXPECT_EQ(said, c.said ? 1 : 0);
  }
}

TEST_F(PhotometrySettingsTest, DefaultsOfEachKind) {
  struct Row {
    int kind;
    double deadTime, fOffset, fSlope, degree, minV, maxV, resting, wl1, wl2, v1, v2;
    int16_t adc1, dac;
    const char* unit;
    uint8_t shutter;
    int16_t trigger;
  };
  const Row rows[] = {
      {1, 0.002, 1.82, 0.0725, 30, -10, 10, 280, 380, 505, -4.5, 2.5, 1, 1, " nm", 0, 11},
      {4, 0.02, 450, -0.021414, 0, -10, 10, 300, 340, 380, 0, 0, 1, 1, " nm", 0, 11},
      {2, 0.01, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, "", 2, 1},
      {3, 0.01, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, "", 2, 1},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 9, "", 0, 11},
      {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 9, "", 0, 11},
  };
  for (const Row& r : rows) {
    PhotometryParams p;
    // Fills the record with a nonzero pattern, so a field that InitParams leaves untouched cannot
    // pass for an expected 0.
    std::memset(&p, 0x55, sizeof p);
    Photometry::InitParams(p, r.kind);
    EXPECT_EQ(p.Device, r.kind);
    EXPECT_EQ(p.DeadTime, r.deadTime) << r.kind;
    EXPECT_EQ(p.FOffset, r.fOffset) << r.kind;
    EXPECT_EQ(p.FSlope, r.fSlope) << r.kind;
    EXPECT_EQ(p.DegreeOffset, r.degree) << r.kind;
    EXPECT_EQ(p.MinVolt, r.minV) << r.kind;
    EXPECT_EQ(p.MaxVolt, r.maxV) << r.kind;
    EXPECT_EQ(p.Resting, r.resting) << r.kind;
    // There is no column for WaveLength0: it starts at the resting wavelength, 280 for kind 1 and
    // 300 for kind 4.
    EXPECT_EQ(p.WaveLength0, r.resting) << r.kind;
    EXPECT_EQ(p.WaveLength1, r.wl1) << r.kind;
    EXPECT_EQ(p.WaveLength2, r.wl2) << r.kind;
    EXPECT_EQ(p.Volt1, r.v1) << r.kind;
    EXPECT_EQ(p.Volt2, r.v2) << r.kind;
    EXPECT_EQ(p.Adc1Signal, r.adc1) << r.kind;
    EXPECT_EQ(p.DacFilter, r.dac) << r.kind;
    EXPECT_STREQ(p.Unit, r.unit) << r.kind;
    EXPECT_EQ(p.Shutter, r.shutter) << r.kind;
    EXPECT_EQ(p.CameraTrigger, r.trigger) << r.kind;
    // Common to every kind.
    EXPECT_EQ(p.Version, 1);
    EXPECT_EQ(p.Rmax, 1.0);
    EXPECT_EQ(p.Rmin, 0.0);
    EXPECT_EQ(p.Kd, 1.0);
    EXPECT_EQ(p.RoiRange, 1.0);
    EXPECT_EQ(p.Adc2Signal, 17);
    EXPECT_EQ(p.Speed, 1);
    EXPECT_EQ(p.WaitPeriod, 1.0);
    EXPECT_EQ(p.FilterPos, 0);
    EXPECT_EQ(p.CalibrationMode, 0);
    EXPECT_FALSE(p.CreateW1);
    EXPECT_FALSE(p.CreateRatio);
    EXPECT_FALSE(p.CreateCa);
  }
  // Set only after the loop, whose rows expect the Create switches off.
  Setup::Settings.ImagingKind = 1;
  PhotometryParams p;
  Photometry::InitParams(p, 1);
  EXPECT_TRUE(p.CreateW1 && p.CreateW2 && p.CreateW3) << "imaging wants the wavelength traces";
}

TEST_F(PhotometrySettingsTest, ImagingTakesPrecedenceInTitleAndKind) {
  struct Case {
    uint8_t photo;
    int8_t imaging;
    const char* title;
    int kind;
  };
  // The third case has both options on: photometry kind 4 and imaging kind 2 give the title
  // "Imaging" and kind 2.
  const Case cases[] = {{0, 0, "Photometry/Imaging", 0}, {4, 0, "Photometry", 4}, {4, 2, "Imaging", 2},
                        {0, 5, "Imaging", 5}};
  for (const Case& c : cases) {
    Setup::Settings.PhotoKind = c.photo;
    Setup::Settings.ImagingKind = c.imaging;
    // Refreshes Photometry::Title from the settings; without the call the comparison would see the
    // previous case's title.
    Photometry::GetTitle();
    EXPECT_STREQ(Photometry::Title, c.title);
    EXPECT_EQ(Photometry::ConfiguredKind(), c.kind);
  }
}

}  // namespace
