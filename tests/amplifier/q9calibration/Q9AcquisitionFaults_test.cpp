// The interface failing a calibration's or a self-test's acquisition on the
// simulated rig: "Calibrate" and "Full Test" from the menu, with the
// simulated Vrl18 refusing the start of the chirp that tells the filter-2
// circuit apart, or stopping part-way through it (its sample count stands
// still). The chirp's buffer then still holds the stimulus played: nothing
// measured from it may pass a test or reach the calibration record.
#include <gtest/gtest.h>

#include <string>

#include "tests/amplifier/q9calibration/Q9RigFixture.h"

namespace {

enum class Fault { kStartRefused, kStopsPartWay };

struct FaultCase {
  const char* name;
  Fault fault;
};

const FaultCase kFaultCases[] = {{"StartRefused", Fault::kStartRefused}, {"StopsPartWay", Fault::kStopsPartWay}};

// The fault comes into the first acquisition that plays a stimulus after
// the filter-2 kind's settling wait (one second at mux channel 8): the
// chirp through the mux. The board refuses that start, or stalls after
// part of the chirp's samples; the acquisitions after it run.
Fault gFault = Fault::kStartRefused;
bool gInjected = false;

void WaitAndInject(double seconds) {
  Advance(seconds);
  if (gInjected || seconds != 1.0 || Q9Types::State.MuxChannel != 8) return;
  gInjected = true;
  if (gFault == Fault::kStartRefused) gSim->FailNextStimulusStart(3);
  else gSim->StallNextStimulus(100);
}

class Q9AcquisitionFaultRig : public Q9CalibRigTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    Q9CalibRigTest::SetUp();
    if (HasFatalFailure()) return;
    gFault = GetParam().fault;
    gInjected = false;
    KdrlBoards::SetWaitHandler(&WaitAndInject);
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    sim.FailNextStimulusStart(0);
    sim.StallNextStimulus(-1);
    Q9CalibRigTest::TearDown();
  }
  bool AskedStarting(const std::string& start) const {
    for (const Alert::Question& q : Alert::Questions())
      if (q.text.rfind(start, 0) == 0) return true;
    return false;
  }
  std::string Messages() const {
    std::string all;
    for (const std::string& m : Alert::Messages()) all += m + "\n";
    for (const Alert::Question& q : Alert::Questions()) all += "? " + q.text + "\n";
    return all;
  }
};

// "Calibrate": the failed acquisition ends the filter-2 step with its
// message, the calibration fails with the interface's report, and the
// board's record stays as it was (its filter-2 kind included).
TEST_P(Q9AcquisitionFaultRig, AFailedChirpFailsTheCalibrationAndStoresNothing) {
  const Q9Scale::Q9ScaleRecord before = Stored();
  // Yes to proceed; Continue to the shield request and the 10 MOhm request
  Alert::QueueAnswers({1, 3, 3});
  Q9CalibMenu::Qor10Calibration();
  ASSERT_TRUE(gInjected) << Notebook();
  EXPECT_TRUE(Wrote("Error acquiring signal OutAmp to Filter 2")) << Notebook();
  const char* report =
      GetParam().fault == Fault::kStartRefused ? "Vrl-18[PCI-0] error: " : "Vrl-18[PCI-0] error: Acquisition Timeout.";
  EXPECT_TRUE(Wrote(report)) << Notebook();
  EXPECT_TRUE(AskedStarting(std::string("Calibration failed - ") + report)) << Messages();
  EXPECT_TRUE(Said("Some errors occurred during the calibration!")) << Messages();
  EXPECT_FALSE(Said("Calibration successful.")) << Messages();
  EXPECT_FALSE(Wrote("Scale record saved."));
  const Q9Scale::Q9ScaleRecord stored = Stored();
  EXPECT_STREQ(stored.CalibrationDate, before.CalibrationDate);
  EXPECT_EQ(stored.Filter2Kind, before.Filter2Kind);
  EXPECT_NEAR(stored.CFastFactor, before.CFastFactor, 1e-4);
  ExpectNoTempFileLeft();
}

// "Full Test" needs its dialogs answered: a headless screen whose dialogs
// are all answered with their first button (Done, OK).
bool AnswerFirst(ToolkitDialogs::DialogRef, int16_t, int16_t& itemHit, void*) {
  itemHit = 1;
  return true;
}

// "Full Test": the filter-2 step meets the failed chirp (its first
// acquisition): it writes the failure, takes no circuit kind from it and
// fails, and the amplifier's verdict is "NOT ok".
TEST_P(Q9AcquisitionFaultRig, AFailedChirpFailsTheSelfTestsFilter2Step) {
  ToolkitScreen::ScreenConfig config;
  config.width = 1024;
  config.height = 768;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
  ToolkitDialogs::SetResponder(&AnswerFirst, nullptr);
  Strings::AssignStd(Q9CalibMenu::ProtocolPath, dir_.string() + "/");
  const uint8_t kindBefore = Q9Scale::Scale.Filter2Kind;
  // no BNC loops: Continue after the failed connection test; No to printing
  Alert::QueueAnswers({1, 3, 3, 2, 3, 3, 3, 3, 0});
  Q9CalibMenu::TestAll();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ToolkitScreen::Stop();
  ASSERT_TRUE(gInjected) << Notebook();
  EXPECT_TRUE(Wrote("Vrl-18[PCI-0] error: ")) << Notebook();
  EXPECT_TRUE(Wrote("Error in Chirp Acquire")) << Notebook();
  EXPECT_FALSE(Wrote("Is new F2 filter")) << Notebook();
  EXPECT_FALSE(Wrote("Is original F2 filter")) << Notebook();
  EXPECT_EQ(Q9Scale::Scale.Filter2Kind, kindBefore);
  std::string report;
  for (const Alert::Question& q : Alert::Questions())
    if (q.text.rfind("Status of ", 0) == 0) report = q.text;
  const size_t at = report.find("Amplifier:");
  ASSERT_NE(at, std::string::npos) << Messages() << Notebook();
  EXPECT_NE(report.substr(at, report.find("Probe:", at) - at).find("NOT ok"), std::string::npos) << report;
}

// A read of the mux input alone that the board refuses: the first one after
// a 0.1 s settling wait at mux channel 14 (an offset search of the CC or
// probe offset DAC). Before, the buffer it did not fill was read as the
// offset and the search ended on it.
bool gReadInjected = false;
void WaitAndRefuseRead(double seconds) {
  Advance(seconds);
  if (gReadInjected || seconds != 0.1 || Q9Types::State.MuxChannel != 14) return;
  gReadInjected = true;
  gSim->FailNextSampleStart(3);
}

class Q9ReadFaultRig : public Q9CalibRigTest {
 protected:
  void SetUp() override {
    Q9CalibRigTest::SetUp();
    if (HasFatalFailure()) return;
    gReadInjected = false;
    KdrlBoards::SetWaitHandler(&WaitAndRefuseRead);
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    sim.FailNextSampleStart(0);
    Q9CalibRigTest::TearDown();
  }
};

// "Calibrate" with the refused read: the calibration fails with the
// interface's report and the board's record stays as it was.
TEST_F(Q9ReadFaultRig, ARefusedReadFailsTheCalibrationAndStoresNothing) {
  const Q9Scale::Q9ScaleRecord before = Stored();
  Alert::QueueAnswers({1, 3, 3});
  Q9CalibMenu::Qor10Calibration();
  ASSERT_TRUE(gReadInjected) << Notebook();
  EXPECT_TRUE(Wrote("Vrl-18[PCI-0] error: ")) << Notebook();
  bool asked = false;
  for (const Alert::Question& q : Alert::Questions())
    asked = asked || q.text.rfind("Calibration failed - Vrl-18[PCI-0] error: ", 0) == 0;
  EXPECT_TRUE(asked) << Notebook();
  EXPECT_TRUE(Said("Some errors occurred during the calibration!"));
  EXPECT_FALSE(Said("Calibration successful."));
  const Q9Scale::Q9ScaleRecord stored = Stored();
  EXPECT_STREQ(stored.CalibrationDate, before.CalibrationDate);
  for (int32_t gain = 0; gain < 4; ++gain) EXPECT_EQ(stored.CCOffsetDacs[gain], before.CCOffsetDacs[gain]) << gain;
  for (int32_t range = 0; range < 3; ++range)
    EXPECT_EQ(stored.Ranges[range].ProbeOffsetDac, before.Ranges[range].ProbeOffsetDac) << range;
  ExpectNoTempFileLeft();
  // a second run, the board reading again, meets no interface failure
  Alert::ClearQuestions();
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({1, 3, 3});
  Q9CalibMenu::Qor10Calibration();
  EXPECT_FALSE(Wrote("Vrl-18[PCI-0] error: ")) << Notebook();
  for (const Alert::Question& q : Alert::Questions())
    EXPECT_EQ(q.text.rfind("Calibration failed - Vrl-18", 0), std::string::npos) << q.text;
}

INSTANTIATE_TEST_SUITE_P(Faults, Q9AcquisitionFaultRig, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
