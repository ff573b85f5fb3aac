// The partner's solution-value markers and its lock-in calibration words on
// the simulated rig: the value form with an experiment that keeps no
// solution base, read back from the markers and from the series recorded
// after it; the lock-in calibration asked for before and after a
// calibration run on a resistor, compared with the stored current of that
// run demodulated here; the calculated calibration of a lock-in series
// recorded with the amplifier's filters set, compared with the filter
// models worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "files/MarkerProcs.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Types.h"
#include "lab/probes/ProbeSelector.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "tests/remote/RemoteCommandRigFixture.h"

namespace remotesolutions {

using namespace remoterig;

// The model-9/10 amplifier's filters as a sine of f Hz sees them: phase lag
// (degrees) and amplitude ratio of the 4-pole Bessel and Butterworth of
// filter 2 (x = f / corner), of filter 1's second-order stage with its
// first-order one (older boards), and of the 5-pole Bessel of the newest
// boards, set by set.
namespace filters {
constexpr double kDeg = 180 / std::numbers::pi;
struct Response {
  double phase, att;
};
Response Bessel4(double x) {
  const double a = x / 1.432, b = x / 1.606;
  return {kDeg * std::atan(1.916 * a / (1 - a * a)) + kDeg * std::atan(1.241 * b / (1 - b * b)),
          1 / std::sqrt((std::pow(1 - a * a, 2) + std::pow(1.916 * a, 2)) *
                        (std::pow(1 - b * b, 2) + std::pow(1.241 * b, 2)))};
}
Response Butterworth4(double x) {
  const double y = x / (1 - x * x);
  return {kDeg * std::atan(1.848 * y) + kDeg * std::atan(0.765 * y),
          1 / std::sqrt((std::pow(1 - x * x, 2) + std::pow(1.848 * x, 2)) *
                        (std::pow(1 - x * x, 2) + std::pow(0.765 * x, 2)))};
}
Response General(double r, double c1, double c2, double tau, double f) {
  const double w = 2 * std::numbers::pi * f, u = 1 - r * r * c1 * c2 * w * w;
  return {kDeg * (std::atan(2 * r * c1 * w / u) + std::atan(w * tau)),
          1 / std::sqrt((u * u + 4 * r * r * c1 * c1 * w * w) * (1 + w * tau * w * tau))};
}
Response Bessel5(double f, int set) {
  struct Parts {
    double a, r1, r2, c1, c2, r3, r4, c3, c4, tau;
  };
  static const Parts sets[] = {{2.7e-10, 2000, 18200, 1e-9, 8.7e-10, 2210, 10000, 2.7e-9, 3.2e-10, 1e-5},
                               {2.2e-10, 4990, 1500, 4.7e-10, 5e-11, 4320, 33200, 2.7e-10, 1.32e-10, 1.5e-6},
                               {3.3e-10, 2430, 2430, 2.2e-9, 6e-11, 15000, 15000, 2.2e-9, 6e-11, 1.5e-6},
                               {1e-10, 2430, 18200, 2.7e-10, 5e-11, 4320, 33200, 1e-10, 5e-11, 0}};
  const Parts& s = sets[set];
  // Each stage at its components' own angular frequency: a stage of R1 R2
  // C1 C2 passes 1 / (1 + s C2 (R1 + R2) + s^2 R1 R2 C1 C2), s = 2 pi i f.
  const double pi2 = 2 * std::numbers::pi, k = pi2 * pi2, r0 = 3920, t = f * f;
  const double p = k * s.r3 * s.r4 * s.c3 * s.c4, q = pi2 * s.c4 * (s.r3 + s.r4);
  const double sv = k * s.r1 * s.r2 * s.c1 * s.c2, u = pi2 * s.c2 * (s.r1 + s.r2);
  return {kDeg * (std::atan(f * q / (1 - t * p)) + std::atan(f * u / (1 - t * sv)) + std::atan(f * pi2 * r0 * s.a) +
                  std::atan(pi2 * f * s.tau)),
          1 / std::sqrt(1 + t * k * s.a * s.a * r0 * r0) / std::sqrt(std::pow(1 - t * p, 2) + t * q * q) /
              std::sqrt(std::pow(1 - t * sv, 2) + t * u * u) / std::sqrt(1 + std::pow(s.tau * pi2 * f, 2))};
}
// The filter generation of a board by its version letter.
int Generation(char letter) {
  if (std::string("EFG").find(letter) != std::string::npos) return 1;
  if (std::string("IK").find(letter) != std::string::npos) return 2;
  if (std::string("HJLMNOQRSTUY").find(letter) != std::string::npos) return 3;
  return 0;
}
}  // namespace filters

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

// "GetParameters LockIn" after a lock-in series recorded with the
// Calculated calibration: the phase and the attenuation that the filters of
// the amplifier as the series was recorded give the 1 kHz sine read through
// the current monitor (filter 1, filter 2 on that monitor, the stimulus
// filter), with the Vrl18's delay and time constants, the 100 points a
// cycle, and the phase correction and offset of the model-9 board.
TEST_F(RemoteSolutionsLockInRig, TheCalculatedCalibrationWordsFollowTheAmplifiersFilters) {
  struct Case {
    const char* what;
    int32_t filter1, f2response;
    double f2frequency;
    bool stimFilter;
    int32_t range;
  };
  const Case cases[] = {
      {"Bessel 10 kHz, filter 2 Bessel 10 kHz, stimulus filter on, medium range", 2, 0, 10000, true, 1},
      {"Bessel 30 kHz, filter 2 Butterworth 10 kHz, stimulus filter off, low range", 1, 1, 10000, false, 0},
      {"Bessel 100 kHz, filter 2 Bessel 5 kHz, stimulus filter on, high range", 0, 0, 5000, true, 2},
  };
  LockInCalc::LockInSettings& settings = LockInOnTheCell(LockInCalc::CalCalculated);
  settings.PhaseRange180 = false;
  // The amplifier's state names the interface it runs on, as the start-up
  // of the amplifier on the rig's Vrl18 leaves it.
  Q9AD::SetInitParameters();
  ASSERT_EQ(Q9Types::State.ADBoard, VrlBase::kVrl18);
  StimulationRecord* seq = AddLockInSineSequence(stimTree, step);
  AddLockInEntry(stimTree, seq, LockIn::KindCM);
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q9Panel::SetRange(c.range);
    Q9Panel::SetFilter1(c.filter1);
    Q9Panel::SetF2Response(c.f2response);
    Q9Panel::SetF2Frequency(c.f2frequency);
    Q9Panel::SetStimFilter(c.stimFilter);
    Play();
    LockInCalc::CriticalParams.MeasuredValid = false;
    LockInCalc::CriticalParams.CalculatedValid = false;
    ASSERT_TRUE(RunProtocol()) << Lines();
    ASSERT_TRUE(LockInCalc::CriticalParams.CalculatedValid) << Lines();
    const Texts answer = Exchange({"GetParameters LockIn"});
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].rfind("GetParameters ", 0), 0u) << answer[0];
    const std::string values = answer[0].substr(14);
    const size_t comma = values.find(',');
    ASSERT_NE(comma, std::string::npos) << answer[0];
    const double phase = std::stod(values.substr(0, comma));
    const double attenuation = std::stod(values.substr(comma + 1));

    // The rig's board: its kind sets the phase offset (model 9 -2 degrees,
    // model 10 Plus -3) and filter 1's last stage, its version letter the
    // filter-1 design, its filter-2 design whether the first design's 5
    // degrees per kHz are taken off.
    const Q9Types::Q9StateRecord& amp = Q9Types::State;
    ASSERT_GE(amp.AmplKind, Q9Types::kModel9);
    const bool model9 = amp.AmplKind == Q9Types::kModel9;
    const double offset = model9 ? -2 : amp.AmplKind == Q9Types::kModel10Plus ? -3 : 0;
    const int generation = filters::Generation(amp.BoardVersion);
    const double f0 = 1000, w0 = 2 * std::numbers::pi * f0, n = 100;  // 1 ms at 10 us
    // Filter 1.
    filters::Response f1{};
    if (generation == 3) {
      f1 = filters::Bessel5(f0, c.filter1 == 0 ? 3 : c.filter1 == 1 ? 1 : c.filter1 == 2 ? 0 : 2);
    } else {
      const struct {
        double r, c1, c2, tau;
      } parts[] = {{10000, 7.2e-11, 1e-10, 0},
                   {10000, 2e-10, 4.7e-10, model9 ? 1.5e-6 : 2.5e-6},
                   {16000, 5.2e-10, 1e-9, 1e-5}};
      const auto& p = parts[c.filter1];
      f1 = filters::General(p.r, p.c1, p.c2, p.tau, f0);
    }
    // Filter 2: the sine is read through the current monitor it filters.
    filters::Response f2 =
        c.f2response == 0 ? filters::Bessel4(f0 / c.f2frequency) : filters::Butterworth4(f0 / c.f2frequency);
    if (amp.Filter2Kind < 2) f2.phase -= 0.005 * f0;
    // The Vrl18: one output and one input share each sample; the converter's
    // delay and its two time constants.
    const double delay = -1.5e-6, tauIn = 1.1e-6, tauOut = 4.5e-7;
    const double tauStim = c.stimFilter ? 1.05e-5 : 5e-7;
    const double corrections[4][3] = {
        {-0.0005, -0.0015, -0.0028}, {0, -0.0008, -0.0016}, {-0.0007, -0.0005, -0.0018}, {-0.0024, -0.0009, -0.0016}};
    const double expectedPhase = 360 - f1.phase - f2.phase - 180 / n - 2 * filters::kDeg * std::atan(w0 * tauStim) -
                                 filters::kDeg * std::atan(w0 * tauOut) - filters::kDeg * std::atan(w0 * tauIn) +
                                 filters::kDeg * w0 * delay + corrections[generation][c.range] * f0 + offset;
    auto lowPass = [w0](double tau) { return 1 / std::sqrt(1 + tau * w0 * tau * w0); };
    const double pn = std::numbers::pi / n;
    const double expectedAtt = f2.att * f1.att * lowPass(tauStim) * lowPass(tauStim) * lowPass(tauOut) *
                               lowPass(tauIn) * std::sin(pn) / pn;
    // Filter 2's sections sit where their DACs' whole codes put them: a few
    // hundredths of a degree at these corners.
    EXPECT_NEAR(phase, expectedPhase, 0.1) << answer[0] << " board " << amp.BoardVersion;
    EXPECT_NEAR(attenuation, expectedAtt, 1e-3) << answer[0];
  }
}

}  // namespace remotesolutions
