// The cyclic voltammetry method: the parameter checks, the sequence of
// scan-rate ramps and the analysis it builds from its event, and the
// automatic-ranging loop it steers through its REPEAT.
#include "electrochem/CV_Method.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineTree.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "protocols/ProtBase.h"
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
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

ProtBase::CVParams Scan(double rev1, double rev2, double rate, int32_t cycles = 1) {
  ProtBase::CVParams p{};
  p.CVRevPot1 = rev1;
  p.CVRevPot2 = rev2;
  p.CVScanRate = rate;
  p.CVCycles = cycles;
  return p;
}

class CvMethodTest : public MethodTestFolder {
 protected:
  CvMethodTest() : MethodTestFolder("Cv", true) {}
  void InitMethod() override { CV_Method::InitModule(); }
};

// Cycles at least 1, Keep off with auto ranging, the rate's magnitude and
// at least 1e-6 V/s, the peak windows ordered for the scan direction.
TEST_F(CvMethodTest, ParameterChecks) {
  struct Case {
    double rate, rev1, rev2;
    bool autoRange, keep;
    double correctedRate;
    bool alert, keepAfter;
    double anodic[2], cathodic[2];  // corrected windows of {0.3, 0.1} and {0.1, 0.3}
  };
  const Case cases[] = {
      {-0.2, 0.5, -0.5, false, true, 0.2, false, true, {0.3, 0.1}, {0.1, 0.3}},
      {0.0, -0.5, 0.5, true, true, 1e-6, true, false, {0.1, 0.3}, {0.3, 0.1}},
      {1e-7, 0.5, -0.5, true, false, 1e-6, true, false, {0.3, 0.1}, {0.1, 0.3}},
  };
  for (const Case& c : cases) {
    Alert::ClearMessages();
    ProtBase::CVParams p = Scan(c.rev1, c.rev2, c.rate, 0);
    p.CVAutoRanging = c.autoRange;
    p.CVKeep = c.keep;
    p.CVCursorLeft1 = 0.3;
    p.CVCursorRight1 = 0.1;
    p.CVCursorLeft2 = 0.1;
    p.CVCursorRight2 = 0.3;
    EXPECT_EQ(CV_Method::CheckParameters(p, false, false), nullptr);
    EXPECT_EQ(p.CVCycles, 1);
    EXPECT_DOUBLE_EQ(p.CVScanRate, c.correctedRate) << c.rate;
    EXPECT_EQ(p.CVKeep, c.keepAfter) << c.rate;
    EXPECT_EQ(!Alert::Messages().empty(), c.alert) << c.rate;
    if (c.alert) {
      EXPECT_EQ(Alert::Messages().back(), "Cyclic Voltammetry: Scan rate must be >= 1us.");
    }
    EXPECT_EQ(p.CVCursorLeft1, c.anodic[0]) << c.rate;
    EXPECT_EQ(p.CVCursorRight1, c.anodic[1]) << c.rate;
    EXPECT_EQ(p.CVCursorLeft2, c.cathodic[0]) << c.rate;
    EXPECT_EQ(p.CVCursorRight2, c.cathodic[1]) << c.rate;
  }
  EXPECT_EQ(CV_Method::SignOfSpan(1, 0), -1);
  EXPECT_EQ(CV_Method::SignOfSpan(0, 1), 1);
  EXPECT_EQ(CV_Method::SignOfSpan(0, 0), 1);
}

// Rev1 0.5 V, Rev2 -0.5 V at 0.1 V/s: 10 s per reversal ramp sampled at
// 1 ms; start at 0 V, up to Rev1, down to Rev2, up to Rev1, back to 0 V.
TEST_F(CvMethodTest, SequenceOfScanRateRamps) {
  for (bool endCycle : {false, true}) {
    ProtBase::CVParams p = Scan(0.5, -0.5, 0.1);
    p.CVEndCycle = endCycle;
    p.CVKeep = true;
    StimulationRecord* s = CV_Method::CheckParameters(p, true, false);
    ASSERT_NE(s, nullptr) << CheckStim::ErrorMessage;
    EXPECT_EQ(s, PgfProcs::FindSequence("CV"));
    EXPECT_STREQ(s->AnalName, "CV");
    EXPECT_FALSE(Tree::GetStore(s));
    EXPECT_TRUE(s->UseScanRates);
    EXPECT_NEAR(s->SampleInterval, 0.001, 1e-9);
    EXPECT_EQ(s->NumberSweeps, 1);
    EXPECT_FALSE(s->SlowSampling);  // one cycle: not gap-free
    EXPECT_EQ(s->FilterFactor, 7.0);
    // 5 + 10 + 10 + 0 (+ 10 down to Rev2) + back to 0 V (5 or 5 from Rev2)
    EXPECT_NEAR(p.CVTotLength, endCycle ? 40.0 : 30.0, 0.01) << endCycle;
    ASSERT_EQ(Tree::Entries(s), 2);
    const int32_t count = endCycle ? 7 : 6;
    struct Expected {
      uint8_t cls, store;
      double voltage, duration;
    };
    std::vector<Expected> plan = {{Stim::Constant, Stim::FirstSweep, 0.0, 0.0},
                                  {Stim::Ramp, Stim::FirstSweep, 0.5, 5.0},
                                  {Stim::Ramp, Stim::Stored, -0.5, 10.0},
                                  {Stim::Ramp, Stim::Stored, 0.5, 10.0},
                                  {Stim::Ramp, Stim::NotStored, 0.5, 0.0}};
    if (endCycle) plan.push_back({Stim::Ramp, Stim::LastSweep, -0.5, 10.0});
    plan.push_back({Stim::Ramp, Stim::LastSweep, 0.0, endCycle ? 5.0 : 5.0});
    for (int32_t c = 1; c <= 2; ++c) {
      auto* ch = static_cast<ChannelRecord*>(Tree::Get(s, c));
      EXPECT_EQ(ch->DacKind, c == 1 ? 1 : 0);
      EXPECT_EQ(ch->SetLastSegVmemb, c == 1);
      EXPECT_EQ(ch->AdcChannel, c == 1 ? Setup::Settings.CurrentIn : Setup::Settings.VoltageIn);
      EXPECT_STREQ(ch->AdcUnit, c == 1 ? "A" : "V");
      EXPECT_EQ(ch->RelevantYSegment, 3);
      EXPECT_EQ(ch->BreakMode, 0);
      ASSERT_EQ(Tree::Entries(ch), count);
      for (int32_t k = 0; k < count; ++k) {
        auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, k + 1));
        EXPECT_EQ(seg->SegmentClass, plan[k].cls) << c << " " << k;
        EXPECT_EQ(seg->StoreKind, plan[k].store) << c << " " << k;
        if (c == 1) {  // the output channel
          EXPECT_DOUBLE_EQ(seg->Voltage, plan[k].voltage) << k;
        }
        EXPECT_NEAR(seg->Duration, plan[k].duration, 1e-9) << c << " " << k;
        EXPECT_EQ(seg->ScanRate, plan[k].cls == Stim::Ramp ? 0.1 : 0.0) << c << " " << k;
      }
    }
  }
  // Several cycles run gap-free; with auto ranging the current channel
  // breaks off near the monitor's range.
  ProtBase::CVParams p = Scan(0.5, -0.5, 0.1, 3);
  p.CVAutoRanging = true;
  StimulationRecord* s = CV_Method::CheckParameters(p, true, true);
  ASSERT_NE(s, nullptr) << CheckStim::ErrorMessage;
  EXPECT_TRUE(s->SlowSampling);
  EXPECT_EQ(s->NumberSweeps, 3);
  EXPECT_EQ(static_cast<ChannelRecord*>(Tree::Get(s, 1))->BreakMode, 3);
  EXPECT_TRUE(CV_Method::OldAutoRangingDefined);
  EXPECT_TRUE(CV_Method::OldStimRangingDefined);
  CV_Method::AfterBreak();
  EXPECT_FALSE(CV_Method::OldAutoRangingDefined);
  EXPECT_FALSE(CV_Method::OldStimRangingDefined);
  EXPECT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 1);  // reused

  // Reversal potentials less than 1 mV apart: no sequence, no length.
  Alert::ClearMessages();
  p = Scan(0.5, 0.4995, 0.1);
  p.CVTotLength = 12;
  EXPECT_EQ(CV_Method::CheckParameters(p, true, false), nullptr);
  EXPECT_EQ(Alert::Messages().back(), "Cyclic Voltammetry: Reversal difference must be >= 1mV.");
  EXPECT_EQ(p.CVTotLength, 0.0);
  char text[32] = {};
  CV_Method::GetTotLength(p, text);
  EXPECT_STREQ(text, "--:--:--");
}

// A start with automatic ranging that fails after the build switched the
// rangings (the check refuses the sequence; the analysis cannot be made)
// puts them back at once: no series runs, so no later hook would, and
// nothing is left to restore.
TEST_F(CvMethodTest, AFailedStartPutsTheRangingsBack) {
  struct Case {
    const char* what;
    bool tooManyPoints, noAnalysisPool;
    const char* alert;
  } cases[] = {
      {"the check refuses", true, false, ""},
      {"no analysis pool", false, true, "Cyclic Voltammetry: Analysis pool has not been created."},
  };
  Tree::TreeDescriptor* protocols = ProtTree::DefineTree();
  ASSERT_NE(protocols, nullptr);
  ProtBase::ProtocolTree = protocols;
  auto* root = Tree::Create(protocols, nullptr);
  ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protocols, root));
  auto* event = static_cast<ProtBase::EventRecord*>(Tree::Create(protocols, ProtBase::Protocol));
  event->Kind = ProtBase::CV;
  Strings::Assign(event->KindName, "CV");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    event->Params.Cv = Scan(0.5, -0.5, 0.1, 3);
    event->Params.Cv.CVAutoRanging = true;
    const int32_t maxPoints = StimBase::State.MaxSamplePoints;
    OnlineRootRecord* const master = OnlineBase::MasterRoot;
    if (c.tooManyPoints) StimBase::State.MaxSamplePoints = 10;
    if (c.noAnalysisPool) OnlineBase::MasterRoot = nullptr;
    Alert::ClearMessages();
    StimulationRecord* sequence = nullptr;
    int32_t code = 0;
    const bool started = CV_Method::StartSequence(event, sequence, code);
    StimBase::State.MaxSamplePoints = maxPoints;
    OnlineBase::MasterRoot = master;
    EXPECT_FALSE(started);
    EXPECT_EQ(sequence, nullptr);
    EXPECT_FALSE(CV_Method::OldAutoRangingDefined);
    EXPECT_FALSE(CV_Method::OldStimRangingDefined);
    if (c.alert[0] != 0) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.alert);
    }
    // The next start with automatic ranging builds and saves them again.
    ASSERT_TRUE(CV_Method::StartSequence(event, sequence, code)) << CheckStim::ErrorMessage;
    EXPECT_TRUE(CV_Method::OldAutoRangingDefined);
    CV_Method::AfterBreak();
  }
  ProtBase::Protocol = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(protocols);
}

// Nine functions; the peak windows lie on the ramp that passes them, their
// bounds as fractions of it, clamped to 0 .. 1.
TEST_F(CvMethodTest, AnalysisWithPeakWindows) {
  struct Case {
    double rev1, rev2;
    int32_t anodicOffset, cathodicOffset;
    double anodic[2], cathodic[2];
  };
  // anodic window 0.1 .. 0.3 V, cathodic -0.2 .. 0.9 V (clamped to the
  // ramp); a window whose fractions come reversed is measured from its
  // lower fraction
  const Case cases[] = {{-0.5, 0.5, 0, 1, {0.6, 0.8}, {0.0, 0.7}}, {0.5, -0.5, 1, 0, {0.6, 0.8}, {0.0, 0.7}}};
  for (const Case& c : cases) {
    ProtBase::CVParams p = Scan(c.rev1, c.rev2, 0.1);
    p.CVCursorLeft1 = 0.1;
    p.CVCursorRight1 = 0.3;
    p.CVCursorLeft2 = -0.2;
    p.CVCursorRight2 = 0.9;
    ASSERT_TRUE(CV_Method::CreateAnalysis(p));
    auto* m = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, 1));
    ASSERT_EQ(Tree::Entries(OnlineBase::MasterRoot), 1);
    EXPECT_STREQ(m->Name, "CV");
    EXPECT_STREQ(m->Graph[0].Header, "Cyclic Voltammetry");
    EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 2);
    EXPECT_EQ(m->Graph[0].Entry[0].YFunction, 1);
    ASSERT_EQ(Tree::Entries(m), 9);
    const char* names[9] = {"I-mon", "V-mon", nullptr, "I-Peak_a", "E-Peak_a", "I-Peak_c", "E-Peak_c", "CV-max", "CV-min"};
    const int kinds[9] = {39, 39, 6, 8, 104, 9, 103, 8, 9};
    auto fn = [&](int i) { return static_cast<OnlineFunctionRecord*>(Tree::Get(m, i)); };
    for (int i = 0; i < 9; ++i) {
      if (names[i] != nullptr) {
        EXPECT_STREQ(fn(i + 1)->Name, names[i]);
      }
      EXPECT_EQ(fn(i + 1)->Kind, kinds[i]) << i;
    }
    auto window = [&](int i, int32_t offset, const double* bounds) {
      EXPECT_EQ(fn(i)->YOffs, offset) << i;
      EXPECT_NEAR(fn(i)->LBound, bounds[0], 1e-12) << i;
      EXPECT_NEAR(fn(i)->RBound, bounds[1], 1e-12) << i;
      // the potential function takes the current function's window
      EXPECT_EQ(fn(i + 1)->YOffs, offset) << i;
      EXPECT_EQ(fn(i + 1)->LBound, fn(i)->LBound) << i;
      EXPECT_EQ(fn(i + 1)->CursorFunction, i) << i;
    };
    window(4, c.anodicOffset, c.anodic);
    window(6, c.cathodicOffset, c.cathodic);
    EXPECT_EQ(fn(8)->LBound, 0.0);
    EXPECT_EQ(fn(8)->RBound, 1.0);
  }
  OnlineBase::MasterRoot = nullptr;
  EXPECT_FALSE(CV_Method::CreateAnalysis(Scan(0.5, -0.5, 0.1)));
  EXPECT_EQ(Alert::Messages().back(), "Cyclic Voltammetry: Analysis pool has not been created.");
}

// In a protocol, the REPEAT owned by "CV" becomes indefinite at its first
// run with auto ranging (a single run without), the extremes start empty,
// each sweep widens them, and a range that stays ends the loop after this
// run. Another owner text gets no steering.
TEST_F(CvMethodTest, AutoRangingSteersTheEnclosingRepeat) {
  Tree::TreeDescriptor* protocols = ProtTree::DefineTree();
  ASSERT_NE(protocols, nullptr);
  ProtBase::ProtocolTree = protocols;
  auto* root = Tree::Create(protocols, nullptr);
  ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protocols, root));
  auto* repeat = static_cast<ProtBase::EventRecord*>(Tree::Create(protocols, ProtBase::Protocol));
  repeat->Kind = ProtBase::Repeat;
  repeat->Level = 0;
  auto* event = static_cast<ProtBase::EventRecord*>(Tree::Create(protocols, ProtBase::Protocol));
  event->Kind = ProtBase::CV;
  event->Level = 1;
  Strings::Assign(event->KindName, "CV");
  struct Case {
    const char* owner;
    bool autoRange;
    uint8_t mode;
    bool reset;
  };
  for (const Case& c : {Case{"CV", true, ProtBase::RepeatIndefinite, true}, Case{"CV", false, ProtBase::RepeatCounted, true},
                        Case{"IV", true, ProtBase::RepeatPerSweep, false}}) {
    ProtBase::RepeatParams& r = repeat->Params.Repeat;
    r = ProtBase::RepeatParams{};
    Strings::Assign(r.RepeatOwner, Strings::CStr::Z(c.owner));
    r.RepeatMode = ProtBase::RepeatPerSweep;
    r.RepeatCount = 7;
    r.RepeatIndex = 1;
    event->Params.Cv = Scan(0.5, -0.5, 0.1);
    event->Params.Cv.CVAutoRanging = c.autoRange;
    event->Params.Cv.CVCurrentMax = event->Params.Cv.CVCurrentMin = 0.5;
    StimulationRecord* sequence = nullptr;
    int32_t code = 0;
    ASSERT_TRUE(CV_Method::StartSequence(event, sequence, code)) << c.owner;
    EXPECT_EQ(r.RepeatMode, c.mode) << c.owner;
    EXPECT_EQ(r.RepeatCount, c.reset ? 1 : 7) << c.owner;
    EXPECT_EQ(event->Params.Cv.CVCurrentMax, c.reset ? -1.797693134862314e+308 : 0.5) << c.owner;
    EXPECT_EQ(event->Params.Cv.CVCurrentMin, c.reset ? 1.797693134862314e+308 : 0.5) << c.owner;
  }
  // The loop of the first case, on the sweeps of one series.
  ProtBase::RepeatParams& r = repeat->Params.Repeat;
  Strings::Assign(r.RepeatOwner, "CV");
  r.RepeatIndex = 1;
  event->Params.Cv.CVAutoRanging = true;
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  ASSERT_TRUE(CV_Method::StartSequence(event, sequence, code));
  ProtBase::Event = event;
  StimBase::State.ProtocolRunning = true;
  ASSERT_TRUE(OnlineRun::ReallocateMatrix(1, 9));
  for (auto [high, low] : {std::pair{2e-9, -1e-9}, std::pair{1e-9, -3e-9}}) {
    OnlineRun::ResultMatrixPtr[7] = high;
    OnlineRun::ResultMatrixPtr[8] = low;
    CV_Method::AfterSweepAcquisition();
  }
  EXPECT_EQ(event->Params.Cv.CVCurrentMax, 2e-9);
  EXPECT_EQ(event->Params.Cv.CVCurrentMin, -3e-9);
  r.RepeatIndex = 4;
  const auto kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kNone;
  CV_Method::AfterSeriesAcquisition();  // no amplifier that ranges: the range stays
  Amplifier::AmplifierKind = kind;
  EXPECT_EQ(r.RepeatMode, ProtBase::RepeatCounted);
  EXPECT_EQ(r.RepeatCount, 4);
  EXPECT_FALSE(CV_Method::OldAutoRangingDefined);

  // A sweep that leaves no extremes (broken off at the break level) counts
  // as twice the range; a range asked to widen that cannot move (no gain
  // list to step) ends the loop with the series kept.
  r.RepeatMode = ProtBase::RepeatIndefinite;
  r.RepeatIndex = 2;
  event->Params.Cv.CVCurrentMax = -1.797693134862314e+308;
  event->Params.Cv.CVCurrentMin = 1.797693134862314e+308;
  OnlineRun::ResultMatrixPtr[7] = NAN;
  OnlineRun::ResultMatrixPtr[8] = NAN;
  CV_Method::AfterSweepAcquisition();
  EXPECT_EQ(event->Params.Cv.CVCurrentMax, 2 * Amplifier::MaxImonCurrent());
  EXPECT_EQ(event->Params.Cv.CVCurrentMin, -2 * Amplifier::MaxImonCurrent());
  Amplifier::AmplifierKind = Amplifier::kQor9;
  NotebookCapture::ClearLines();
  CV_Method::AfterSeriesAcquisition();
  Amplifier::AmplifierKind = kind;
  EXPECT_EQ(r.RepeatMode, ProtBase::RepeatCounted);
  EXPECT_EQ(r.RepeatCount, 2);
  for (const auto& l : NotebookCapture::Lines()) EXPECT_FALSE(l.alert) << l.text;

  ProtBase::Protocol = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(protocols);
}

// The Analysis window follows the start: the new method "CV" appears in its
// method list, and when the user's active function of "CV" is one the start
// deletes, the function list goes back to its first function.
TEST_F(CvMethodTest, TheAnalysisWindowFollowsTheStart) {
  UseAnalysisPool();
  ASSERT_EQ(MethodSlots(), (std::vector<std::string>{"Def-1", "", "", ""}));
  Tree::TreeDescriptor* protocols = ProtTree::DefineTree();
  ASSERT_NE(protocols, nullptr);
  ProtBase::ProtocolTree = protocols;
  auto* root = Tree::Create(protocols, nullptr);
  ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protocols, root));
  auto* event = static_cast<ProtBase::EventRecord*>(Tree::Create(protocols, ProtBase::Protocol));
  event->Kind = ProtBase::CV;
  Strings::Assign(event->KindName, "CV");
  event->Params.Cv = Scan(0.5, -0.5, 0.1, 1);
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  ASSERT_TRUE(CV_Method::StartSequence(event, sequence, code)) << CheckStim::ErrorMessage;
  EXPECT_EQ(MethodSlots(), (std::vector<std::string>{"Def-1", "CV", "", ""}));

  auto* cv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, 2));
  ASSERT_NE(ActivateNewFunction(cv), nullptr);
  ASSERT_EQ(Tree::Entries(cv), 10);
  ASSERT_TRUE(CV_Method::StartSequence(event, sequence, code));
  ASSERT_EQ(Tree::Entries(cv), 9);
  EXPECT_EQ(OnlineBase::OnlineFunction, Tree::Get(cv, 1)) << "the active function was deleted";
  EXPECT_EQ(OnlineBase::ActiveFunctionIndex, 1);
  CV_Method::AfterBreak();
  ProtBase::Protocol = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(protocols);
}

}  // namespace
