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

INSTANTIATE_TEST_SUITE_P(Faults, Q9AcquisitionFaultRig, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
