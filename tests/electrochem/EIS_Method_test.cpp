// The impedance spectroscopy method: the frequency grid and its realised
// frequencies, the parameter checks, the total length and progress texts,
// the nine-channel sequence, the analysis, and the runs of its REPEAT (one
// frequency each, the count set at the first run).
#include "electrochem/EIS_Method.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineRun.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "electrochem/EISCalibration.h"
#include "analysis/OnlineTree.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "lockin/LockIn.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfProcs.h"
#include "tests/base/FileTestFolder.h"
#include "tests/electrochem/MethodTestSupport.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

ProtBase::EISParams Sweep(double from, double to, int32_t perDecade) {
  ProtBase::EISParams p{};
  p.EIS_StartFreq = from;
  p.EIS_EndFreq = to;
  p.EIS_FreqPerDec = perDecade;
  p.EIS_SineAmpl = 0.01;
  p.EIS_CycleCount = 3;
  p.EIS_SkipCycles = 1;
  return p;
}

class EisMethodTest : public MethodTestFolder {
 protected:
  EisMethodTest() : MethodTestFolder("Eis", true) {}
  void InitMethod() override { EIS_Method::InitModule(); }
};


// The grid runs from the start to the end frequency on multiples of the
// step; one point per decade steps by whole decades; a single frequency has
// no step.
TEST_F(EisMethodTest, FrequencyGrid) {
  struct Case {
    double from, to;
    int32_t perDecade;
    int32_t count;
    double step, first, last;
  };
  const Case cases[] = {
      {1000, 10, 10, 19, -1.0 / 9, 1000, 10},
      {10, 1000, 2, 3, 1.0, 10, 1000},
      {1, 100, 1, 3, 1.0, 1, 100},  // one per decade: whole decades
      {100, 100, 10, 1, 0.0, 100, 100},
      {1100, 9.5, 10, 19, -1.0 / 9, 1000, 10},  // snapped to the grid
  };
  for (const Case& c : cases) {
    const ProtBase::EISParams p = Sweep(c.from, c.to, c.perDecade);
    const EIS_Method::Grid g = EIS_Method::GetFrequencyRangeProperties(p);
    EXPECT_EQ(g.count, c.count) << c.from << " " << c.perDecade;
    EXPECT_NEAR(g.step, c.step, 1e-12) << c.from;
    EXPECT_NEAR(std::pow(10.0, g.first), c.first, 1e-9 * c.first) << c.from;
    EXPECT_NEAR(std::pow(10.0, g.first + (g.count - 1) * g.step), c.last, 1e-9 * c.last) << c.from;
  }
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Integer(0), 1);
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Integer(6), 100);
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Integer(9), 10);
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Enumeration(7), 3);
  EXPECT_EQ(EIS_Method::FreqPerDecade_to_Enumeration(50), 5);
}

// 1 kHz: 200 points of 5 us; 3 + 1 cycles are 4 ms, below 0.5 s, so the
// sweep is the whole cycles within 0.5 s; 0.37 Hz: the interval stops at
// 10 ms and the points become a multiple of 4, which moves the frequency.
TEST_F(EisMethodTest, RealisedFrequenciesAndSweeps) {
  const EIS_Method::Cycle k = EIS_Method::GetSineProperties(1000);
  EXPECT_NEAR(k.interval, 5e-6, 1e-15);
  EXPECT_EQ(k.points, 200);
  EXPECT_NEAR(k.frequency, 1000, 1e-6);
  const EIS_Method::Cycle slow = EIS_Method::GetSineProperties(0.37);
  EXPECT_NEAR(slow.interval, 0.01, 1e-15);
  EXPECT_EQ(slow.points, 272);  // 270.3 -> 270 -> 272
  EXPECT_NEAR(slow.frequency, 1 / 2.72, 1e-9);
  const ProtBase::EISParams p = Sweep(1000, 1000, 10);
  const EIS_Method::Cycle c = EIS_Method::GetFrequencyCycleProperties(p, EIS_Method::GetFrequencyRangeProperties(p), 0);
  EXPECT_NEAR(c.sweep, 0.5, 1e-9);
  ProtBase::EISParams q = Sweep(10, 10, 10);
  const EIS_Method::Cycle d = EIS_Method::GetFrequencyCycleProperties(q, EIS_Method::GetFrequencyRangeProperties(q), 0);
  EXPECT_NEAR(d.sweep, 0.5, 1e-9) << "4 cycles of 0.1 s are 0.4 s: the whole cycles within 0.5 s";
}

// The checks: frequencies into their limits, at least one cycle averaged
// and one skipped, at least 1 mV, the count per decade normalised, no
// auto-ranging without a model-9/10 amplifier, no table without ranges.
TEST_F(EisMethodTest, ParameterChecks) {
  struct Case {
    double start, end;
    double startAfter, endAfter;
  };
  for (const Case& c : {Case{30000, 10, 25000, 10}, Case{1e-4, 100, 0.001, 100}, Case{NAN, 5, 0.001, 5}}) {
    ProtBase::EISParams p = Sweep(c.start, c.end, 10);
    EIS_Method::CheckParameters(p);
    EXPECT_DOUBLE_EQ(p.EIS_StartFreq, c.startAfter) << c.start;
    EXPECT_DOUBLE_EQ(p.EIS_EndFreq, c.endAfter) << c.start;
  }
  ProtBase::EISParams p = Sweep(1000, 10, 7);
  p.EIS_SkipCycles = 0;
  p.EIS_CycleCount = 0;
  p.EIS_SineAmpl = 1e-5;
  p.EIS_AutoRanging = true;
  p.EIS_CalibTable = true;
  const uint8_t kind = StimBase::State.AmplifierKind;
  StimBase::State.AmplifierKind = 1;
  EXPECT_EQ(EIS_Method::CheckParameters(p), 19);
  StimBase::State.AmplifierKind = kind;
  EXPECT_EQ(p.EIS_SkipCycles, 1);
  EXPECT_EQ(p.EIS_CycleCount, 1);
  EXPECT_DOUBLE_EQ(p.EIS_SineAmpl, 0.001);
  EXPECT_EQ(p.EIS_FreqPerDec, 10);
  EXPECT_FALSE(p.EIS_AutoRanging);
  EXPECT_FALSE(p.EIS_CalibTable);
  // Cycles that do not fit the sample-point limit at the lowest frequency
  // are cut to what fits.
  ProtBase::EISParams slow = Sweep(100, 1, 10);
  slow.EIS_CycleCount = 100;
  StimBase::State.MaxSamplePoints = 10000;  // 50 cycles of 200 points
  EIS_Method::CheckParameters(slow);
  EXPECT_EQ(slow.EIS_CycleCount, 49);
}

// The total: each distinct frequency's sweep plus 0.25 s; more than 1000
// grid points count nothing. The texts: general, with the (no) ranges of
// a calibration, and the progress while a protocol runs.
TEST_F(EisMethodTest, TotalLengthAndProgress) {
  ProtBase::EISParams p = Sweep(1000, 10, 2);  // 3 frequencies of 0.5 s
  auto time = [](double seconds) {
    char t[32] = {};
    RealTime::ToTime(seconds, t, false);
    return std::string(t);
  };
  int32_t count = 0;
  double total = 0;
  EIS_Method::DoGetTotLength(p, false, count, total);
  EXPECT_EQ(count, 3);
  EXPECT_NEAR(total, 3 * 0.75, 1e-9);
  char text[64] = {};
  EIS_Method::GetTotLength(p, text);
  EXPECT_EQ(std::string(text), "3 -> " + time(2.25));
  NotebookCapture::ClearLines();
  EIS_Method::DoGetTotLength(p, true, count, total);
  ASSERT_GE(NotebookCapture::Lines().size(), 3u);
  EXPECT_NE(NotebookCapture::Lines().back().text.find("count=   3,  index=   3"), std::string::npos)
      << NotebookCapture::Lines().back().text;

  ProtBase::EISParams huge = Sweep(20000, 0.002, 200);
  EIS_Method::DoGetTotLength(huge, false, count, total);
  EXPECT_EQ(count, 0);
  EIS_Method::GetTotLength(huge, text);
  EXPECT_STREQ(text, "--:--:--");

  // A calibration runs the sweep once per current range of the amplifier:
  // this program's amplifiers have none, so it takes no time, and a time
  // of 0 is not written.
  p.EIS_Calibration = true;
  EIS_Method::GetTotLength(p, text);
  EXPECT_EQ(std::string(text), "0 x 3 -> ");
  // While a protocol runs: the run of the REPEAT, once the time is past.
  p.EIS_Calibration = false;
  StimBase::State.ProtocolRunning = true;
  p.EIS_RepeatIndex = 2;
  EIS_Method::StartTime = RealTime::GetTime() - 100.0;
  EIS_Method::GetTotLength(p, text);
  EXPECT_STREQ(text, "2 of 3 ...");
  StimBase::State.ProtocolRunning = false;
}

// Nine channels: the sine on the stimulus output with the current, the
// voltage, and the seven lock-in results; two segments each, the sine at
// least 1 s; a calibration stores no channel.
TEST_F(EisMethodTest, SequenceOfNineChannels) {
  Setup::Settings.CurrentIn = 0;
  Setup::Settings.VoltageIn = 1;
  Setup::Settings.HoldOut = 0;
  for (bool calibration : {false, true}) {
    ProtBase::EISParams p = Sweep(1000, 10, 10);
    p.EIS_SineAmpl = 0.005;
    p.EIS_Calibration = calibration;
    p.EIS_UseTheoStim = true;
    EIS_Method::CheckParameters(p);
    StimulationRecord* s = EIS_Method::CreateSequence(p, 0);
    ASSERT_NE(s, nullptr) << CheckStim::ErrorMessage;
    EXPECT_EQ(s, PgfProcs::FindSequence("EIS"));
    EXPECT_STREQ(s->AnalName, "EIS");
    EXPECT_NEAR(s->SampleInterval, 5e-6, 1e-15);
    EXPECT_EQ(s->NumberSweeps, 1);
    EXPECT_EQ(s->FilterFactor, 3.0);
    ASSERT_EQ(Tree::Entries(s), 9);
    const int16_t kinds[9] = {0, 1, LockIn::KindRealY, LockIn::KindImagY, LockIn::KindAdmitY,
                              LockIn::KindPhase, LockIn::KindRealZ, LockIn::KindImagZ, LockIn::KindImpZ};
    for (int32_t k = 0; k < 9; ++k) {
      auto* ch = static_cast<ChannelRecord*>(Tree::Get(s, k + 1));
      EXPECT_EQ(ch->AdcKind, k < 2 ? 1 : 4) << k;
      EXPECT_EQ(ch->AdcChannel, kinds[k]) << k;
      EXPECT_EQ(ch->DoWrite, !calibration) << k;
      EXPECT_EQ(ch->RelevantYSegment, 2) << k;
      ASSERT_EQ(Tree::Entries(ch), 2) << k;
      auto* zero = static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
      auto* sine = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
      EXPECT_EQ(zero->SegmentClass, Stim::Constant);
      EXPECT_NEAR(zero->Duration, 0.05, 1e-12);
      EXPECT_EQ(sine->SegmentClass, Stim::Sine);
      EXPECT_NEAR(sine->Duration, 1.0, 1e-12) << "0.5 s of sweep, at least 1 s";
    }
    auto* out = static_cast<ChannelRecord*>(Tree::Get(s, 1));
    EXPECT_EQ(out->DacKind, 1);
    EXPECT_EQ(out->StimToDacFlags & 9, 9);
    EXPECT_EQ(out->SineKind, 2);
    EXPECT_NEAR(out->SineCycle, 1e-3, 1e-12);
    EXPECT_DOUBLE_EQ(out->SineAmplitude, 0.005);
    EXPECT_EQ(out->LockInSkip, 1);
    EXPECT_EQ(out->LockInVChannel, 0);
    EXPECT_EQ(out->BreakMode, 3);
  }
  EXPECT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 1);
}

// Thirteen functions and five graphs.
TEST_F(EisMethodTest, AnalysisWithNyquistAndBodePlots) {
  ProtBase::EISParams p = Sweep(1000, 10, 10);
  ASSERT_TRUE(EIS_Method::CreateAnalysis(p));
  ASSERT_TRUE(EIS_Method::CreateAnalysis(p));  // rebuilt in place
  ASSERT_EQ(Tree::Entries(OnlineBase::MasterRoot), 1);
  auto* m = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, 1));
  EXPECT_STREQ(m->Name, "EIS");
  const char* titles[5] = {"Nyquist Plot (Impedance)", "Bode Plot (Impedance)", "Bode Plot (Phase)",
                           "Nyquist Plot (Admittance)", "Bode Plot (Admittance)"};
  const int16_t xy[5][2] = {{8, 9}, {2, 11}, {2, 7}, {5, 6}, {2, 4}};
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_STREQ(m->Graph[k].Header, titles[k]);
    EXPECT_EQ(m->Graph[k].Entry[0].XFunction, xy[k][0]) << k;
    EXPECT_EQ(m->Graph[k].Entry[0].YFunction, xy[k][1]) << k;
  }
  ASSERT_EQ(Tree::Entries(m), 13);
  const char* names[13] = {"f",     "log(f)", "AdmitY", "log(AdmitY)", "RealY",    "ImagY",   "Phase",
                           "RealZ", "ImagZ",  "ImpZ",   "log(ImpZ)",   "Sine-max", "Sine-min"};
  const int kinds[13] = {68, 34, 10, 34, 10, 10, 10, 10, 10, 10, 34, 8, 9};
  for (int32_t i = 0; i < 13; ++i) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Get(m, i + 1));
    EXPECT_STREQ(f->Name, names[i]);
    EXPECT_EQ(f->Kind, kinds[i]) << i;
  }
  OnlineBase::MasterRoot = nullptr;
  EXPECT_FALSE(EIS_Method::CreateAnalysis(p));
  EXPECT_EQ(Alert::Messages().back(), "Impedance Spectroscopy: Analysis pool has not been created.");
}

// In a protocol: without the REPEAT owned by "EIS" the start fails, and a
// measurement needs a data file for its group. A calibration (REPEAT
// "EIS_Calibrate" around the REPEAT "EIS") needs current ranges, which the
// amplifiers of this program do not have: it stops with its alert.
TEST_F(EisMethodTest, CalibrationRunsOfItsRepeats) {
  Tree::TreeDescriptor* protocols = ProtTree::DefineTree();
  ASSERT_NE(protocols, nullptr);
  ProtBase::ProtocolTree = protocols;
  auto* root = Tree::Create(protocols, nullptr);
  ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protocols, root));
  auto add = [&](uint8_t kind, int16_t level) {
    auto* e = static_cast<ProtBase::EventRecord*>(Tree::Create(protocols, ProtBase::Protocol));
    e->Kind = kind;
    e->Level = level;
    return e;
  };
  ProtBase::EventRecord* outer = add(ProtBase::Repeat, 0);
  ProtBase::EventRecord* repeat = add(ProtBase::Repeat, 1);
  ProtBase::EventRecord* event = add(ProtBase::EIS, 2);
  Strings::Assign(event->KindName, "EIS");
  event->Params.Eis = Sweep(1000, 100, 2);  // 1 kHz and 100 Hz
  event->Params.Eis.EIS_UseTheoStim = true;
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  EXPECT_FALSE(EIS_Method::StartSequence(event, sequence, code));
  EXPECT_EQ(Alert::Messages().back(), "Impedance Spectroscopy: preceding owned REPEAT event not found.");
  ProtBase::RepeatParams& r = repeat->Params.Repeat;
  Strings::Assign(r.RepeatOwner, "EIS");
  r.RepeatIndex = 1;
  EXPECT_FALSE(EIS_Method::StartSequence(event, sequence, code));
  EXPECT_EQ(Alert::Messages().back(), "Impedance Spectroscopy: Creating group failed.");

  // A calibration: the amplifier is to switch to the outer REPEAT's current
  // range, which this program's amplifiers cannot; the start fails with the
  // alert, hands out no sequence and stores no calibration file.
  Strings::AssignStd(Setup::Settings.CommonPath, P(""));
  event->Params.Eis.EIS_Calibration = true;
  ProtBase::RepeatParams& o = outer->Params.Repeat;
  Strings::Assign(o.RepeatOwner, "EIS_Calibrate");
  ProtBase::Event = event;
  for (int32_t range = 0; range <= 1; ++range) {
    o.RepeatIndex = range;
    r.RepeatIndex = 1;
    sequence = nullptr;
    Alert::ClearMessages();
    EXPECT_FALSE(EIS_Method::StartSequence(event, sequence, code));
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back(), "Impedance Spectroscopy: this amplifier does not support EIS_Calibration.");
    EXPECT_EQ(sequence, nullptr);
  }
  EIS_Method::AfterBreak();
  EIS_Method::EndRepeat(outer);
  char path[256] = {};
  EISCalibration::CalibrationName(nullptr, path);
  EXPECT_FALSE(Exists(std::string(path).substr(std::string(path).find_last_of('/') + 1)));

  ProtBase::Event = nullptr;
  ProtBase::Protocol = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(protocols);
}

// Auto-ranging before the series: Break stops it before any pass; a start
// frequency of more than 1024 points per cycle gives no ranging.
TEST_F(EisMethodTest, AutoRangingBeforeTheSeriesStopsAtBreak) {
  ProtBase::EISParams p = Sweep(1000, 10, 10);
  p.EIS_AutoRanging = true;
  const auto kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kQor9;
  const uint8_t status = StimBase::State.ProgramStatus;
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
  EXPECT_FALSE(EIS_Method::DoAutoRangingBeforeSeries(p));
  StimBase::State.ProgramStatus = status;
  p.EIS_StartFreq = 0.05;  // 2000 points of 10 ms
  EXPECT_FALSE(EIS_Method::DoAutoRangingBeforeSeries(p));
  Amplifier::AmplifierKind = kind;
}

// The calibration protocol: refused while a protocol runs or a series is
// acquired; else "EIS_Calibrate" with a REPEAT over the current ranges
// around the EIS event and its own REPEAT "EIS", the event's calibration
// parameters, the phase-range setting kept in the outer REPEAT.
TEST_F(EisMethodTest, CalibrationProtocol) {
  for (bool running : {true, false}) {
    StimBase::State.ProtocolRunning = running;
    StimBase::State.Acquiring = !running;
    NotebookCapture::ClearLines();
    EIS_Method::Calibrate();
    ASSERT_FALSE(NotebookCapture::Lines().empty());
    EXPECT_EQ(NotebookCapture::Lines().back().text, running ? "Cannot start a Calibration while executing a protocol!"
                                                            : "Cannot start a Calibration while acquiring a series!");
  }
  StimBase::State.ProtocolRunning = StimBase::State.Acquiring = false;
  pooltest::BuildPool({"P", "EIS_Calibrate"});
  Alert::ClearMessages();
  EIS_Method::Calibrate();
  // It is started by name (and stopped again here).
  EXPECT_TRUE(StimBase::State.ProtocolRunning) << (Alert::Messages().empty() ? "" : Alert::Messages().back());
  ProtRun::StopProtocol();
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  int32_t found = 0;
  for (int32_t n = 1; n <= Tree::Entries(ProtBase::ProtocolRoot); ++n) {
    auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
    if (!Strings::Equal(protocol->Name, "EIS_Calibrate")) continue;
    ++found;
    std::vector<uint8_t> kinds;
    ProtBase::EventRecord* outer = nullptr;
    ProtBase::EventRecord* eis = nullptr;
    for (int32_t e = 1; e <= Tree::Entries(protocol); ++e) {
      auto* event = static_cast<ProtBase::EventRecord*>(Tree::Get(protocol, e));
      kinds.push_back(event->Kind);
      if (event->Kind == ProtBase::Repeat && outer == nullptr) outer = event;
      if (event->Kind == ProtBase::EIS) eis = event;
    }
    EXPECT_EQ(kinds, (std::vector<uint8_t>{ProtBase::Repeat, ProtBase::Repeat, ProtBase::EIS, ProtBase::EndRepeat,
                                           ProtBase::EndRepeat}));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(eis, nullptr);
    EXPECT_STREQ(outer->Params.Repeat.RepeatOwner, "EIS_Calibrate");
    EXPECT_EQ(outer->Params.Repeat.RepeatCount, 0) << "one run per current range: none";
    const ProtBase::EISParams& p = eis->Params.Eis;
    EXPECT_EQ(p.EIS_StartFreq, 25000);
    EXPECT_EQ(p.EIS_EndFreq, 1);
    EXPECT_EQ(p.EIS_FreqPerDec, 100);
    EXPECT_TRUE(p.EIS_Calibration);
    EXPECT_TRUE(p.EIS_CalibTable);
    EXPECT_FALSE(p.EIS_AutoRanging);
  }
  EXPECT_EQ(found, 1) << "the old calibration protocol was replaced";
  pooltest::DisposePool();
}

}  // namespace
