// The memory estimate for the configured limits, its Notebook table and heap
// line, and the allocation alert with its explanation and 256-character cut.
#include <gtest/gtest.h>

#include <string>

#include "config/Setup.h"
#include "program/MemoryUsage.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Alert.h"

namespace {

class MemoryUsageTest : public testing::Test {
 protected:
  void SetUp() override {
    MemoryUsage::ModuleInit();
    // The alerts are recorded as they are without a screen; a screen an
    // earlier test left started would show them and wait for an answer.
    if (ToolkitScreen::Started()) ToolkitScreen::Stop();
    NotebookCapture::ClearLines();
    Alert::ClearQuestions();
    saved = Setup::Settings;
  }
  void TearDown() override { Setup::Settings = saved; }
  static void Limits(int32_t samples, int32_t stimulus, uint8_t traces) {
    Setup::Settings.NextMaxSamplePoints = samples;
    Setup::Settings.NextMaxStimPoints = stimulus;
    Setup::Settings.MaxStimTraces = traces;
  }
  Setup::SettingsRecord saved{};
};

TEST_F(MemoryUsageTest, EstimateGivesExactlyOneFactorItsExtraAmount) {
  struct Case {
    int32_t samples, stimulus;
    uint8_t traces;
    int32_t sampleFactor, stimulusFactor;
    double total;
  };
  const Case cases[] = {
      {1'000'000, 2'000'000, 1, 436, 110, 680'000'000.0},
      {1'000'000, 1'999'999, 1, 452, 102, 679'999'898.0},
      {1'000'000, 2'000'000, 0, 436, 98, 24e6 + 436e6 + 196e6},
      {1'000'000, 10, 0, 452, 90, 24e6 + 452e6 + 900.0},
      // Twice the sample limit overflows 32 bits: still compared correctly.
      {2'000'000'000, 2'000'000'000, 2, 452, 114, 24e6 + 452.0 * 2e9 + 114.0 * 2e9},
  };
  for (const Case& c : cases) {
    Limits(c.samples, c.stimulus, c.traces);
    const MemoryUsage::Estimate e = MemoryUsage::CheckAndWrite(false, false);
    EXPECT_EQ(e.factors.sample, c.sampleFactor) << c.stimulus;
    EXPECT_EQ(e.factors.stimulus, c.stimulusFactor) << c.stimulus;
    EXPECT_DOUBLE_EQ(e.total, c.total) << c.stimulus;
  }
  EXPECT_TRUE(NotebookCapture::Lines().empty());  // the start-up check writes nothing
}

TEST_F(MemoryUsageTest, WritesTheUsageTableAndTheHeapLine) {
  Limits(1'000'000, 2'000'000, 1);
  MemoryUsage::WriteUsage();
  const auto& lines = NotebookCapture::Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].text, "                          Factor    Bytes");
  EXPECT_EQ(lines[1].text.rfind("MaxSamplePoints", 0), 0u);
  EXPECT_NE(lines[1].text.find("   436"), std::string::npos);
  EXPECT_EQ(lines[2].text.rfind("MaxStimPoints  ", 0), 0u);
  EXPECT_NE(lines[2].text.find("   110"), std::string::npos);
  EXPECT_EQ(lines[3].text.rfind("Minimum Program Usage           ", 0), 0u);
  EXPECT_EQ(lines[4].text.rfind("Estimated Total Usage           ", 0), 0u);
  EXPECT_EQ(lines[5].text.rfind("Allocate Memory                 ", 0), 0u);
  EXPECT_EQ(lines[6].text.rfind("Free Space                      ", 0), 0u);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text.substr(lines[i].text.size() - 3), "B  ") << i;
  }
  NotebookCapture::ClearLines();
  MemoryUsage::WriteAlloc();
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  const std::string& heap = NotebookCapture::Lines()[0].text;
  EXPECT_EQ(heap.rfind("Allocate Memory:", 0), 0u);
  EXPECT_NE(heap.find("B  -  Free:"), std::string::npos);
}

TEST_F(MemoryUsageTest, AllocationAlertExplainsAndCutsAt255Characters) {
  MemoryUsage::ErrorAlert("Adc Buffers could not be allocated.");
  ASSERT_EQ(Alert::Questions().size(), 1u);
  const Alert::Question& q = Alert::Questions()[0];
  EXPECT_EQ(q.text, std::string("Adc Buffers could not be allocated.\r\rThere seems to be insufficient memory on "
                                "this computer for the present Configuration settings (memory = total available "
                                "or \"virtual\")."));
  EXPECT_EQ(q.buttons[0], "");
  EXPECT_EQ(q.buttons[1], "");
  EXPECT_EQ(q.buttons[2], "OK");
  Alert::ClearQuestions();
  const std::string longText(300, 'x');
  MemoryUsage::ErrorAlert(Strings::CStr::Of(longText));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, std::string(255, 'x'));
}

// The largest limits the settings accept need about 132.1 GB (24 MB +
// 104,857,600 x 436 + 419,430,400 x 206 bytes), more than a rig computer has:
// the start warns once with the allocation alert's explanation. The first
// start's limits (about 654 MB) pass without a word.
TEST_F(MemoryUsageTest, TheStartWarnsOnlyWhenTheLimitsNeedMoreThanTheComputerHas) {
  double memory = 0.0;
  ASSERT_TRUE(HostSystem::TotalMemoryBytes(memory));
  if (memory > 132.2e9) GTEST_SKIP() << "this computer has the memory the largest limits need";
  Limits(104'857'600, 419'430'400, 9);
  MemoryUsage::CheckAtStart();
  ASSERT_EQ(Alert::Questions().size(), 1u);
  const std::string& text = Alert::Questions()[0].text;
  EXPECT_EQ(text.rfind("Max. Sample Points and Max. Stim. Points need an estimated 132145 MB of memory; "
                       "this computer has ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("There seems to be insufficient memory"), std::string::npos) << text;
  Alert::ClearQuestions();
  Limits(500'000, 2'000'000, 9);
  MemoryUsage::CheckAtStart();
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

}  // namespace
