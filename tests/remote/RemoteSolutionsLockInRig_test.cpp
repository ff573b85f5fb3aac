// The partner's solution-value markers and its lock-in calibration words on
// the simulated rig: the value form with an experiment that keeps no
// solution base, read back from the markers and from the series recorded
// after it; the lock-in calibration asked for before and after a
// calibration run on a resistor, compared with the stored current of that
// run demodulated here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "files/MarkerProcs.h"
#include "lab/probes/ProbeSelector.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "tests/remote/RemoteCommandRigFixture.h"

namespace remotesolutions {

using namespace remoterig;

class RemoteSolutionsLockInRig : public RemoteCommandRig {
 protected:
  void TearDown() override {
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockIn::InitModules();
    ProbeSelector::Shutdown();
    ProbeSelector::InitModule();
    Setup::Settings.Probes = 0;
    RemoteCommandRig::TearDown();
  }
  static SeriesRecord* LastSeries() {
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }
};

// "SetMarkerSolutionValue " with an experiment opened without solutions:
// accepted, a solution-value marker each; the traces of the series recorded
// next carry the values and names, internal (probe 1) and external (every
// probe: trace 0).
TEST_F(RemoteSolutionsLockInRig, SolutionValuesAreAcceptedWithoutASolutionBaseAndReachTheNextSeries) {
  FileIO::CloseFiles(false);
  Setup::Settings.UseSolutions = 0;
  // One probe selector position, its window made as start-up makes it.
  Setup::Settings.Probes = 1;
  ProbeSelector::InitModule();
  ASSERT_TRUE(ProbeSelector::Initialize());
  Strings::AssignStd(Setup::Settings.DataFile, P("nosolutions"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
  ASSERT_EQ(StimBase::State.DataFile.SolRoot, nullptr);
  EXPECT_EQ(Exchange({"SetMarkerSolutionValue 0,1,\"KCl\",0.15,INTERNAL,kcl",
                      "SetMarkerSolutionValue 0,0,Ringer,0.002,external,bath", "GetMarker 0"}),
            (Texts{"SetMarkerSolutionValue  Done", "SetMarkerSolutionValue  Done", "GetMarker  2"}))
      << Lines();
  std::vector<int32_t> kinds;
  ASSERT_NO_FATAL_FAILURE(remoterig::MarkerKinds(kinds));
  EXPECT_EQ(kinds, (std::vector<int32_t>{2, 2})) << "solution-value markers";
  // Each lists its trace number and text.
  const Texts listed = Exchange({"GetMarker 1", "GetMarker 2"});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].rfind("GetMarker  \"", 0) == 0 && listed[0].find(" marker[1] kcl\"") != std::string::npos)
      << listed[0];
  EXPECT_TRUE(listed[1].find(" marker[0] bath\"") != std::string::npos) << listed[1];

  step->NumberSweeps = 2;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  SeriesRecord* series = LastSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 2);
  for (int32_t w = 1; w <= 2; ++w) {
    const auto* t = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->IntSolValue, 0.15) << w;
    EXPECT_STREQ(t->IntSolName, "KCl") << w;
    EXPECT_DOUBLE_EQ(t->ExtSolValue, 0.002) << w;
    EXPECT_STREQ(t->ExtSolName, "Ringer") << w;
  }
  // The experiment read back from its files keeps the values and the markers.
  series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr);
  const auto* t = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, 2), 1));
  ASSERT_NE(t, nullptr);
  EXPECT_DOUBLE_EQ(t->IntSolValue, 0.15);
  EXPECT_STREQ(t->ExtSolName, "Ringer");
  EXPECT_EQ(MarkerProcs::GetEntries(), 2);
}

// "GetParameters LockIn": no calibration in force answers "0.0, 0.0"; after
// a measured calibration run of the lock-in's sine on a 10 MOhm resistor,
// the phase and the attenuation that the run's stored current gives: its
// 1 kHz part over the sine's 20 mV against its mean over the -60 mV
// holding, each demodulated here over whole cycles after the skipped ones;
// the phase in the range the lock-in's settings choose.
TEST_F(RemoteSolutionsLockInRig, TheLockInCalibrationWordsAreThoseOfTheRunOnTheRig) {
  LockInCalc::LockInSettings& settings = LockInOnTheCell(LockInCalc::CalMeasured);
  StimulationRecord* seq = AddLockInSineSequence(stimTree, step);
  AddLockInEntry(stimTree, seq, LockIn::KindCM);
  LockInCalc::CriticalParams.MeasuredValid = false;
  LockInCalc::CriticalParams.CalculatedValid = false;
  EXPECT_EQ(Exchange({"GetParameters LockIn"}), Texts{"GetParameters 0.0, 0.0"});

  AmplCell::Params resistor = AmplCell::Settings();
  resistor.calibrationResistor = 10e6;
  resistor.pipetteOffset = 0;
  AmplCell::Reset(resistor);
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
  // The phase from 0 to 360 degrees, or with the lock-in's +-90 degree
  // range chosen, within it.
  for (const bool range180 : {false, true}) {
    SCOPED_TRACE(range180 ? "+-90 degrees" : "0 to 360 degrees");
    settings.PhaseRange180 = range180;
    ArmLockInCalibration(seq);
    ASSERT_TRUE(RunProtocol()) << Lines();
    ASSERT_TRUE(LockInCalc::CriticalParams.MeasuredValid) << Lines();

    const Texts answer = Exchange({"GetParameters LockIn"});
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].rfind("GetParameters ", 0), 0u) << answer[0];
    const std::string values = answer[0].substr(14);
    const size_t comma = values.find(',');
    ASSERT_NE(comma, std::string::npos) << answer[0];
    const double phase = std::stod(values.substr(0, comma));
    const double attenuation = std::stod(values.substr(comma + 1));

    // The stored current: 10 ms holding, then the sine from its start, 100
    // points a cycle at 10 us; cycles 3 to 200 of it.
    SeriesRecord* series = LastSeries();
    ASSERT_NE(series, nullptr);
    const std::vector<double> current =
        StoredSamples(static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1)));
    ASSERT_GE(current.size(), 21000u);
    double re = 0, im = 0, dc = 0;
    const size_t from = 1000 + 2 * 100, to = 1000 + 200 * 100;
    for (size_t i = from; i < to; ++i) {
      const double angle = 2 * std::numbers::pi * static_cast<double>(i - 1000) / 100.0;
      re += current[i] * std::sin(angle);
      im += current[i] * std::cos(angle);
      dc += current[i];
    }
    const double n = static_cast<double>(to - from);
    const double ac = 2 * std::hypot(re, im) / n / 0.02;  // siemens at 1 kHz
    const double g = dc / n / -0.06;                      // siemens at DC
    EXPECT_NEAR(g, 1 / 10e6, 0.05 / 10e6) << "the resistor at DC";
    EXPECT_NEAR(attenuation, ac / g, 0.01 * ac / g);
    double angle = std::atan2(im, re) * 180 / std::numbers::pi;
    if (range180) {
      if (angle > 90) angle -= 180;
      if (angle < -90) angle += 180;
    } else if (angle < 0) {
      angle += 360;
    }
    EXPECT_NEAR(phase, angle, 0.5) << answer[0];
  }
}

}  // namespace remotesolutions
