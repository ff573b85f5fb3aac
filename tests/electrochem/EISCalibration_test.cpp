// The ".EIS" calibration file: its lines as the calibration writes them, the
// conversion into the table with its filler rows and columns, the lookup,
// and the files that must leave no table in use.
#include "electrochem/EISCalibration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/base/FileTestFolder.h"
#include "ui/windows/Alert.h"

namespace {

// A line as the format describes it, made with the C library.
std::string Line(int n, double f, const std::vector<std::pair<double, double>>& pairs) {
  char text[64];
  std::snprintf(text, sizeof text, "%3d %10.3E ", n, f);
  std::string out = text;
  for (const auto& [phase, attenuation] : pairs) {
    std::snprintf(text, sizeof text, "%10.3E %10.3E ", phase, attenuation);
    out += text;
  }
  return out;
}

class EISCalibrationTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    EISCalibration::InitModule();
    Alert::ClearMessages();
  }
  void TearDown() override {
    EISCalibration::InitModule();
    FileTestFolder::TearDown();
  }
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    Put(name, text);
  }
  bool Load(const std::string& name, int32_t ranges) { return EISCalibration::LoadCalibrationFile(S(P(name)), ranges); }
  // Four frequencies, three ranges: range k's phase is -(k + 1) x row and its
  // attenuation 1 + k / 10 + row / 100.
  std::vector<std::string> FourRows() {
    const double f[4] = {25000, 1000, 100, 1};
    std::vector<std::string> lines;
    for (int r = 0; r < 4; ++r) {
      std::vector<std::pair<double, double>> pairs;
      for (int k = 0; k < 3; ++k) pairs.emplace_back(-(k + 1.0) * (r + 1), 1 + k / 10.0 + r / 100.0);
      lines.push_back(Line(r + 1, f[r], pairs));
    }
    return lines;
  }
};

// The writer's fields: counter in 3 characters, 4-digit scientific fields
// of 10 characters (a negative value fills them), one blank after each.
TEST_F(EISCalibrationTest, LinesAsTheCalibrationWritesThem) {
  char line[256] = {};
  EISCalibration::StartLine(1, 25000.0, line);
  EISCalibration::AppendPair(-12.345, 0.98765, line);
  EISCalibration::AppendPair(0.5, 1.0, line);
  EXPECT_EQ(std::string(line), Line(1, 25000.0, {{-12.345, 0.98765}, {0.5, 1.0}}));
  EXPECT_EQ(std::string(line), "  1  2.500E+04 -1.235E+01  9.877E-01  5.000E-01  1.000E+00 ");
  EISCalibration::StartLine(123, 1.0, line);
  EXPECT_EQ(std::string(line), "123  1.000E+00 ");
}

// Lookup: the first row within 0.1 % above the frequency, filler rows below
// the last frequency, range columns above the last range repeat it.
TEST_F(EISCalibrationTest, ConversionAndLookup) {
  Write("amp.EIS", FourRows());
  ASSERT_TRUE(Load("amp.EIS", 3));
  EXPECT_TRUE(EISCalibration::TableInitialized);
  EXPECT_STREQ(EISCalibration::CalibrationFilebody, "amp.EIS");
  struct Case {
    double f;
    int32_t k;
    int row, range;  // the expected row (0-based line) and range column
  };
  const Case cases[] = {
      {30000, 0, 0, 0},  // above the first row
      {25000, 2, 0, 2},   {1000.5, 1, 1, 1}, {999.5, 0, 1, 0},  // within 0.1 %
      {998.0, 0, 2, 0},   {500, 0, 2, 0},    {0.5, 2, 3, 2},    // below the last row: filler
      {100, 7, 2, 2},     {100, 42, 2, 2},                       // ranges above the last one
  };
  for (const Case& c : cases) {
    double phase = 99, attenuation = 99;
    ASSERT_TRUE(EISCalibration::GetCalibrationCorrection(true, c.f, c.k, phase, attenuation)) << c.f;
    EXPECT_NEAR(phase, -(c.range + 1.0) * (c.row + 1), 1e-9) << c.f << " " << c.k;
    EXPECT_NEAR(attenuation, 1 + c.range / 10.0 + c.row / 100.0, 1e-9) << c.f << " " << c.k;
  }
  double phase = 99, attenuation = 99;
  EXPECT_FALSE(EISCalibration::GetCalibrationCorrection(false, 100, 0, phase, attenuation));
  EXPECT_FALSE(EISCalibration::GetCalibrationCorrection(true, 100, -1, phase, attenuation));
  EXPECT_EQ(phase, 99);
  EXPECT_EQ(EISCalibration::CalibrationTable[511][0], 1.0);
  // The same file again is not read: the table is reused.
  Put("amp.EIS", "");
  EXPECT_TRUE(Load("amp.EIS", 3));
  EXPECT_TRUE(Alert::Messages().empty());
}

// A file of 600 lines is read up to line 512.
TEST_F(EISCalibrationTest, AtMost512LinesAreRead) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 600; ++i) lines.push_back(Line(i, 10.0 * (601 - i), {{i, 1.0}}));
  Write("long.EIS", lines);
  ASSERT_TRUE(Load("long.EIS", 1));
  EXPECT_EQ(EISCalibration::CalibrationTable[511][0], 10.0 * (601 - 512));
  EXPECT_EQ(EISCalibration::CalibrationTable[511][1], 512);
}

// Files that do not convert whole leave no table in use and forget the
// name, whatever was read before the fault; the alert names the fault.
TEST_F(EISCalibrationTest, BadFilesLeaveNoTableInUse) {
  std::vector<std::string> counter = FourRows();
  counter[3] = Line(5, 1.0, {{1, 1}, {2, 2}, {3, 3}});
  std::vector<std::string> fewPairs = FourRows();
  fewPairs[1] = Line(2, 1000.0, {{1, 1}, {2, 2}});
  std::vector<std::string> noFrequency = {"  1 "};
  // The first line with one of its fields replaced: a number that does not
  // read whole, is not finite, or is beyond a real refuses the file.
  auto edited = [&](const char* field, const std::string& text) {
    std::vector<std::string> lines = FourRows();
    const size_t at = lines[0].find(field);
    lines[0].replace(at, std::string(field).size(), text);
    return lines;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int32_t ranges;
    const char* alert;  // "" for none
  };
  const Case cases[] = {
      {"counter.EIS", counter, 3, "Error loading EIS Calibration tabel: counter mismatch."},
      {"pairs.EIS", fewPairs, 3, "Error loading EIS Calibration table: phase encode error."},
      {"nocounter.EIS", {"x"}, 3, "Error loading EIS Calibration table: counter encode error."},
      {"nofreq.EIS", noFrequency, 3, "Error loading EIS Calibration table: frequency mismatch."},
      {"counter_comma.EIS", edited("  1 ", "1,5 "), 3, "Error loading EIS Calibration table: counter encode error."},
      {"counter_word.EIS", edited("  1 ", "1abc "), 3, "Error loading EIS Calibration table: counter encode error."},
      {"freq_word.EIS", edited("2.500E+04", "2.500E+04abc"), 3,
       "Error loading EIS Calibration table: frequency mismatch."},
      {"freq_beyond.EIS", edited("2.500E+04", "2.5E+999"), 3,
       "Error loading EIS Calibration table: frequency mismatch."},
      {"phase_nan.EIS", edited("-1.000E+00", "NAN"), 3, "Error loading EIS Calibration table: phase encode error."},
      {"phase_word.EIS", edited("-1.000E+00", "-1.000E+00x"), 3,
       "Error loading EIS Calibration table: phase encode error."},
      {"attenuation_inf.EIS", edited(" 1.000E+00", " INF"), 3,
       "Error loading EIS Calibration table: attenuation mismatch."},
      {"empty.EIS", {}, 3, ""},
      {"noranges.EIS", FourRows(), 0, ""},
  };
  for (const Case& c : cases) {
    Write("good.EIS", FourRows());
    ASSERT_TRUE(Load("good.EIS", 3));
    Write(c.name, c.lines);
    Alert::ClearMessages();
    EXPECT_FALSE(Load(c.name, c.ranges)) << c.name;
    EXPECT_FALSE(EISCalibration::UseCalibrationTable) << c.name;
    EXPECT_FALSE(EISCalibration::TableInitialized) << c.name;
    EXPECT_STREQ(EISCalibration::CalibrationFilebody, "") << c.name;
    double phase = 99, attenuation = 99;
    EXPECT_FALSE(EISCalibration::GetCalibrationCorrection(true, 100, 0, phase, attenuation)) << c.name;
    if (c.alert[0] != 0) {
      ASSERT_FALSE(Alert::Messages().empty()) << c.name;
      EXPECT_EQ(Alert::Messages().front(), c.alert) << c.name;
    } else {
      EXPECT_TRUE(Alert::Messages().empty()) << c.name;
    }
  }
  // A missing file: an alert line and the file-system alert.
  Alert::ClearMessages();
  EXPECT_FALSE(Load("missing.EIS", 3));
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back().rfind("Error loading EIS Calibration file", 0), 0u);
}

}  // namespace
