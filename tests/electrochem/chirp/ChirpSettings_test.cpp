// The "Chirp_" section of the settings file: its 24 keys in their order
// with the defaults, and every field back as written.
#include <cstring>
#include <string>
#include <vector>

#include "electrochem/chirp/Chirp.h"
#include "tests/config/ConfigTestSupport.h"

namespace {

using namespace configtest;

// Chirp::ChirpSettings is global state, so the chirp module is initialised again on both sides of
// each test; values one test leaves there would otherwise reach the next.
class ChirpSettingsTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    Chirp::InitModules();
  }
  void TearDown() override {
    Chirp::InitModules();
    ConfigFixture::TearDown();
  }
  std::vector<std::string> ChirpLines() {
    std::vector<std::string> out;
    // Filtering keeps the written order, so an index into the result is a position within the
    // section, not a line of the whole file.
    for (const std::string& l : WrittenDefaults())
      if (l.rfind("Chirp_", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(ChirpSettingsTest, TwentyFourKeysInTheirOrderWithTheDefaults) {
  const std::vector<std::string> lines = ChirpLines();
  const char* const keys[] = {
      "Chirp_ID",           "Chirp_CorrectionMode", "Chirp_InputSource",  "Chirp_YRangeAdmitY",
      "Chirp_YRangePhase",  "Chirp_YRangeRealY",    "Chirp_YRangeImagY",  "Chirp_YRangeRealZ",
      "Chirp_YRangeImagZ",  "Chirp_YRangeImpZ",     "Chirp_CreateAvg",    "Chirp_CreateAdmitY",
      "Chirp_CreatePhase",  "Chirp_CreateRealY",    "Chirp_CreateImagY",  "Chirp_CreateRealZ",
      "Chirp_CreateImagZ",  "Chirp_CreateImpZ",     "Chirp_RefElementResistor", "Chirp_RefElementCorrection",
      "Chirp_RefElementUseRes", "Chirp_LogCompression", "Chirp_LogCompFactor", "Chirp_ParentTrace"};
  // Must stop the test on a mismatch: the loop indexes keys by line number, and the checks after
  // it read up to lines[22].
  ASSERT_EQ(lines.size(), std::size(keys));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = keys[i];
    EXPECT_EQ(lines[i].substr(0, key.size()), key) << i;
    // The prefix comparison alone would accept a longer name, such as "Chirp_IDs" for "Chirp_ID",
    // so a separator has to follow the key.
    EXPECT_TRUE(lines[i].size() > key.size() && (lines[i][key.size()] == ' ' || lines[i][key.size()] == '\t' ||
                                                 lines[i][key.size()] == '='))
        << lines[i];
  }
  // Indices count from 0 in keys: 4 is Chirp_YRangePhase (180), 18 Chirp_RefElementResistor
  // (10000), 22 Chirp_LogCompFactor (1.4).
  EXPECT_NE(lines[0].find("\"Chirp_v1\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[4].find("1.800000000000000E+02"), std::string::npos) << lines[4];
  EXPECT_NE(lines[18].find("1.000000000000000E+04"), std::string::npos) << lines[18];
  EXPECT_NE(lines[22].find("1.400000000000000E+00"), std::string::npos) << lines[22];
}

TEST_F(ChirpSettingsTest, EveryFieldComesBack) {
  Chirp::ChirpSettingsRecord& s = Chirp::ChirpSettings;
  s.RefElementResistor = 4700.5;
  // Gives 0.5, 0.75 up to 2.0: all different, so exchanged entries show, and exact in binary, so
  // the comparison after the text round trip can be for equality.
  for (int32_t i = 0; i < 7; ++i) s.YRange[i] = 0.25 * (i + 2);
  s.LogCompFactor = 1.75;
  s.CorrectionMode = 34;
  s.ParentTrace = -1;
  s.InputSource = 1;
  bool* flags[] = {&s.CreateAvg,  &s.CreateAdmitY, &s.CreatePhase,          &s.CreateRealY,      &s.CreateImagY,
                   &s.CreateRealZ, &s.CreateImagZ, &s.CreateImpZ,           &s.RefElementCorrection,
                   &s.RefElementUseRes, &s.LogCompression};
  // Alternate values, so that a swapped pair of keys shows.
  for (size_t i = 0; i < std::size(flags); ++i) *flags[i] = i % 2 == 0;
  Strings::Assign(s.ID, "someone");
  // A copy, because s refers to the global record that the reset and the load overwrite.
  const Chirp::ChirpSettingsRecord written = s;
  ASSERT_TRUE(SaveTo(settingsPath));
  // Without this reset, a field the load skipped would still hold its test value and pass.
  Chirp::InitModules();
  ASSERT_TRUE(LoadFrom(settingsPath));
  EXPECT_STREQ(s.ID, "Chirp_v1") << "the identification is set before every write";
  EXPECT_EQ(s.RefElementResistor, written.RefElementResistor);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(s.YRange[i], written.YRange[i]) << i;
  EXPECT_EQ(s.LogCompFactor, written.LogCompFactor);
  EXPECT_EQ(s.CorrectionMode, 34);
  EXPECT_EQ(s.ParentTrace, -1);
  EXPECT_EQ(s.InputSource, 1);
  // The pointers still address the global record, so they now read the loaded flags.
  for (size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(*flags[i], i % 2 == 0) << i;
}

}  // namespace
