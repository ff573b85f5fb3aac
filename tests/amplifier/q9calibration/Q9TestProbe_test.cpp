// The reference gain-trim DAC of 'Y' boards against the board model's
// fixture: the search finds the code that cancels the step, the span, the
// calibration of both ranges, a stuck DAC, a board without the option.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "amplifier/q9calibration/Q9TestProbe.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

class Q9TestProbeTest : public Q9BoardFixture {
 protected:
  void TearDown() override {
    TestIO::WriteLn();  // ends the last protocol line
    Q9BoardFixture::TearDown();
  }
  void SetUp() override {
    Q9BoardFixture::SetUp();
    Q9TestProbe::ModuleInit();
    Q9Base::BoardVersion = 'Y';
    Q9Base::HardwareVersion = 1 | 0x4000;
    Q9Types::Q9StateRecord& s = Q9Types::State;
    s.HasVrefX2 = true;
    s.RefGainTrimDac = 2000;
    s.RefGainTrimOn = false;
    BoardSim::Wiring wiring = BoardSim::WiringOf();
    wiring.imonInput = s.ImonAdc;
    BoardSim::Configure(wiring);
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b.refTrimFixture = true;
    b.refTrimNull = 2563.4;
    b.refTrimNullX2 = 2087.9;
    BoardSim::Attach();
    Play();
  }
  static double Step(double code, double null) { return 0.1 * BoardSim::Of(0, 0).refTrimGain * (null - code) / null; }
};

TEST_F(Q9TestProbeTest, SearchFindsTheCodeThatCancelsTheStep) {
  for (int16_t start : {2000, 0, 4000}) {
    SCOPED_TRACE(start);
    Q9Types::State.RefGainTrimDac = start;
    double value = 0;
    ASSERT_TRUE(Q9TestProbe::AdjustRefGainTrimDac(false, value));
    EXPECT_NEAR(value, 2563.4, 1.5);
    // the board is given back the working state's trim value
    Play();
    EXPECT_EQ(AmplSim::Registers(0, 0)[23], static_cast<uint16_t>(start));
  }
}

TEST_F(Q9TestProbeTest, SpanIsTheStepAtBothEndsOfTheDac) {
  double atHigh = 0, atLow = 0;
  Q9TestProbe::RefGainTrimDacMinMax(atHigh, atLow);
  EXPECT_NEAR(atLow, Step(100, 2563.4), 0.002);
  EXPECT_NEAR(atHigh, Step(3995, 2563.4), 0.002);
}

TEST_F(Q9TestProbeTest, TestRunFillsOnlyTheActiveRange) {
  Q9Protocol::Q9TestResults r;
  for (auto& v : r.refGainTrim) v.value = 7;
  Q9Types::State.VrefX2 = false;
  EXPECT_TRUE(Q9TestProbe::DoAdjustRefGainTrimDac(false, r));
  EXPECT_NEAR(r.refGainTrim[2].value, 2563.4, 1.5);
  EXPECT_EQ(r.refGainTrim[3].value, 7);
  EXPECT_NEAR(r.refGainTrim[1].value, Step(100, 2563.4), 0.002);
  EXPECT_NEAR(r.refGainTrim[0].value, Step(3995, 2563.4), 0.002);
  EXPECT_NEAR(Q9Types::State.RefGainTrimDac, 2563, 1);
}

TEST_F(Q9TestProbeTest, CalibrationHandlesTheExtendedRangeFirst) {
  // each range's record in a scale file of its own, which the range switch
  // loads (a range whose record does not load is not calibrated)
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("q9trim_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Q9Base::ScaleFromDisk = true;
  for (bool extended : {false, true}) {
    Q9Base::ForceVrefX2 = extended;
    Strings::AssignStd(Q9Init::ScaleFileName, dir.string() + "/");
    Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
    std::ofstream(Q9Init::ScaleFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), static_cast<std::streamsize>(length));
  }
  Q9Base::ForceVrefX2 = false;
  Q9Protocol::Q9TestResults r;
  NotebookCapture::ClearLines();
  const bool calibrated = Q9TestProbe::CalibrateRefGainTrimDac(r);
  Q9Base::ScaleFromDisk = false;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  EXPECT_TRUE(calibrated);
  EXPECT_NEAR(r.refGainTrim[3].value, 2087.9, 1.5);
  EXPECT_NEAR(r.refGainTrim[2].value, 2563.4, 1.5);
  // the normal range comes last: its value is the one stored
  EXPECT_NEAR(Q9Scale::Scale.RefGainTrimDac, 2563, 1);
  EXPECT_FALSE(Q9Types::State.VrefX2);
}

TEST_F(Q9TestProbeTest, StuckDacOrMissingOptionFails) {
  BoardSim::Board& b = BoardSim::Of(0, 0);
  b.refTrimDacStuck = true;
  b.stuckCode = 300;
  Q9Protocol::Q9TestResults r;
  EXPECT_FALSE(Q9TestProbe::DoAdjustRefGainTrimDac(false, r));
  EXPECT_EQ(r.refGainTrim[2].value, -1);  // not the DAC's limit the search ran into
  b.refTrimDacStuck = false;
  Q9Base::HardwareVersion = 1;  // no extended stimulus range
  double value = 0;
  EXPECT_FALSE(Q9TestProbe::AdjustRefGainTrimDac(false, value));
  EXPECT_TRUE(std::isnan(value));
}

TEST_F(Q9TestProbeTest, VerboseStepsOnlyFromWriteMode2) {
  for (uint8_t mode : {1, 2}) {
    ADMeasure::TestWriteMode = mode;
    NotebookCapture::ClearLines();
    Q9Protocol::Q9TestResults r;
    bool failed = false;
    Q9TestProbe::AdjustOneRefGainTrimDac(false, false, failed, r);
    EXPECT_FALSE(failed);
    bool steps = false;
    for (const NotebookCapture::Line& line : NotebookCapture::Lines()) {
      if (line.text.find(": dac-units =") == std::string::npos) continue;
      steps = true;
      // left and right in engineering notation, 9 columns with 8 digits:
      // a mantissa and a power-of-thousand letter, never an exponent
      const size_t left = line.text.find(" => left =");
      const size_t right = line.text.find(", right =");
      ASSERT_NE(left, std::string::npos) << line.text;
      ASSERT_NE(right, std::string::npos) << line.text;
      const std::string fields[2] = {line.text.substr(left + 10, right - left - 10), line.text.substr(right + 9)};
      for (const std::string& field : fields) {
        EXPECT_EQ(field.size(), 9u) << line.text;
        EXPECT_EQ(field.find_first_of("eE"), std::string::npos) << line.text;
      }
    }
    EXPECT_EQ(steps, mode >= 2);
  }
}

}  // namespace
