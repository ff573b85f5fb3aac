// The square-wave voltammetry method: the parameter checks, the six-channel
// sequence with its compressed sampling windows and trace math, the trace
// numbering, the analysis with its peak functions, the editor's checks and
// the start that stores the event's text.
#include "electrochem/SqVoltammetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineTree.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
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

ProtBase::SqrVoltammParams SqScan(double from, double to, double rate, double tau) {
  ProtBase::SqrVoltammParams p{};
  p.SqStartPot = from;
  p.SqEndPot = to;
  p.SqScanRate = rate;
  p.SqTau = tau;
  p.SqDovurAmpl = 0.025;
  p.SqSampleLeft = 0.5;
  p.SqSampleRight = 1.0;
  p.SqCycles = 1;
  p.SqCursorLeft1 = from;
  p.SqCursorRight1 = to;
  p.SqCursorLeft2 = from;
  p.SqCursorRight2 = to;
  return p;
}

class SwvMethodTest : public MethodTestFolder {
 protected:
  SwvMethodTest() : MethodTestFolder("Swv", true) {}
  void InitMethod() override { SqVoltammetry::ModuleInit(); }
};


// The scan: the period at least 0.5 ms, a whole number of periods, 100
// sample intervals each, the rate carrying the direction; a scan of no
// width falls back to 0 .. 0.1 V at 1 V/s. The sampling window keeps its
// bounds and at least 2 % width; difference and mean are always kept.
TEST_F(SwvMethodTest, ParameterChecks) {
  struct Case {
    double from, to, rate, tau;
    double left, right;
    double fromAfter, toAfter, rateAfter, tauAfter, leftAfter, rightAfter;
  };
  const Case cases[] = {
      {-0.5, 0.5, 0.1, 0.02, 0.5, 1.0, -0.5, 0.5, 0.1, 0.02, 0.5, 1.0},
      {-0.5, 0.5, -0.1, 0.02, 0.5, 1.0, -0.5, 0.5, 0.1, 0.02, 0.5, 1.0},   // the rate takes the direction
      {0.5, -0.5, 0.1, 0.02, 0.5, 1.0, 0.5, -0.5, -0.1, 0.02, 0.5, 1.0},
      {0.0, 0.1, 1.0, 0.0001, 0.0, 0.01, 0.0, 0.1, 1.0, 0.0005, 0.0, 0.02},  // raised to 0.5 ms
      {0.0, 0.1, 1.0, 0.026, 0.99, 0.5, 0.0, 0.1, 1.0, 0.025, 0.98, 1.0},  // 4 whole periods
      {0.2, 0.2, 0.5, 0.01, -0.1, 1.5, 0.0, 0.1, 1.0, 0.1, 0.0, 1.0},      // no width
  };
  for (const Case& c : cases) {
    ProtBase::SqrVoltammParams p = SqScan(c.from, c.to, c.rate, c.tau);
    p.SqSampleLeft = c.left;
    p.SqSampleRight = c.right;
    EXPECT_EQ(SqVoltammetry::CheckParameters(p, false), nullptr);
    const std::string at = std::to_string(c.from) + " " + std::to_string(c.tau);
    EXPECT_DOUBLE_EQ(p.SqStartPot, c.fromAfter) << at;
    EXPECT_DOUBLE_EQ(p.SqEndPot, c.toAfter) << at;
    EXPECT_NEAR(p.SqScanRate, c.rateAfter, 1e-12) << at;
    EXPECT_NEAR(p.SqTau, c.tauAfter, 1e-12) << at;
    EXPECT_DOUBLE_EQ(p.SqSampleLeft, c.leftAfter) << at;
    EXPECT_DOUBLE_EQ(p.SqSampleRight, c.rightAfter) << at;
    EXPECT_TRUE(p.SqCreateIdiff);
    EXPECT_TRUE(p.SqCreateEmean);
  }
  // The scan of the first case: 500 periods of 20 ms, 2 mV per period.
  ProtBase::SqrVoltammParams p = SqScan(-0.5, 0.5, 0.1, 0.02);
  EXPECT_EQ(SqVoltammetry::CheckParameters(p, false), nullptr);
  EXPECT_NEAR(SqVoltammetry::GetPotIncrement(p), 0.002, 1e-15);
  EXPECT_NEAR(SqVoltammetry::GetWaveFrequence(p), 50, 1e-9);
  p.SqCycles = 3;
  EXPECT_NEAR(SqVoltammetry::GetTotLength(p), 30, 1e-9);
}

// A zero scan rate is asked for: cancelled, nothing is built and the rate
// stays 0; answered, the scan goes on with the new rate.
TEST_F(SwvMethodTest, AZeroScanRateIsAskedFor) {
  struct Answer {
    const char* rate;
    int16_t item;
    int32_t asked;
  };
  static Answer answer;
  ToolkitDialogs::SetResponder(
      [](ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
        ++answer.asked;
        if (answer.item == 1) ToolkitDialogs::SetDialogItemText(d, 6, answer.rate);
        itemHit = answer.item;
        return true;
      },
      nullptr);
  answer = {"", 2, 0};
  ProtBase::SqrVoltammParams p = SqScan(-0.5, 0.5, 0.0, 0.02);
  EXPECT_EQ(SqVoltammetry::CheckParameters(p, true), nullptr);
  EXPECT_EQ(answer.asked, 1);
  EXPECT_EQ(p.SqScanRate, 0.0);
  EXPECT_EQ(PgfProcs::FindSequence("SWV"), nullptr);
  answer = {"0.2", 1, 0};
  EXPECT_NE(SqVoltammetry::CheckParameters(p, true), nullptr) << CheckStim::ErrorMessage;
  EXPECT_EQ(answer.asked, 1);
  EXPECT_DOUBLE_EQ(p.SqScanRate, 0.2);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
}

// Peak windows inside the scan and at least 1 mV wide; which bound wins
// when the window is too narrow depends on the order of the checks.
TEST_F(SwvMethodTest, PeakWindowsAreClampedIntoTheScan) {
  struct Case {
    bool leftFirst;
    double window1[2], window2[2];
    double after1[2], after2[2];
  };
  const Case cases[] = {
      {true, {-0.7, 0.7}, {0.1, 0.2}, {-0.5, 0.5}, {0.1, 0.2}},
      {true, {0.3, 0.2}, {0.6, 0.8}, {0.3, 0.301}, {0.499, 0.5}},
      {false, {0.3, 0.2}, {-0.9, -0.8}, {0.199, 0.2}, {-0.5, -0.499}},
  };
  for (const Case& c : cases) {
    ProtBase::SqrVoltammParams p = SqScan(-0.5, 0.5, 0.1, 0.02);
    p.SqCursorLeft1 = c.window1[0];
    p.SqCursorRight1 = c.window1[1];
    p.SqCursorLeft2 = c.window2[0];
    p.SqCursorRight2 = c.window2[1];
    SqVoltammetry::DoCheckCursors(p, c.leftFirst);
    EXPECT_NEAR(p.SqCursorLeft1, c.after1[0], 1e-12) << c.window1[0];
    EXPECT_NEAR(p.SqCursorRight1, c.after1[1], 1e-12) << c.window1[0];
    EXPECT_NEAR(p.SqCursorLeft2, c.after2[0], 1e-12) << c.window2[0];
    EXPECT_NEAR(p.SqCursorRight2, c.after2[1], 1e-12) << c.window2[0];
  }
}

// Six channels: the stimulus with the current monitor, the potential, the
// forward and reverse currents averaged over the sampling window of each
// half period (Left 0.5, Right 1.0: samples 25 .. 49 and 75 .. 99 of each
// period of 100), their difference as trace math, the mean potential.
TEST_F(SwvMethodTest, SequenceOfSixChannels) {
  Setup::Settings.CurrentIn = 0;
  Setup::Settings.VoltageIn = 1;
  Setup::Settings.HoldOut = 0;
  ProtBase::SqrVoltammParams p = SqScan(-0.5, 0.5, 0.1, 0.02);
  p.SqKeep = true;
  p.SqCreateImon = true;
  p.SqCreateIforw = true;
  p.SqRelToEinit = true;
  p.SqCycles = 0;
  Setup::Settings.TcCount = 0;
  StimulationRecord* s = SqVoltammetry::CheckParameters(p, true);
  ASSERT_NE(s, nullptr) << CheckStim::ErrorMessage;
  EXPECT_EQ(s, PgfProcs::FindSequence("SWV"));
  EXPECT_FALSE(Tree::GetStore(s));
  EXPECT_STREQ(s->AnalName, "SWV");
  EXPECT_NEAR(s->SampleInterval, 0.0002, 1e-15);
  EXPECT_EQ(s->NumberSweeps, 1);
  EXPECT_EQ(p.SqCycles, 1);
  EXPECT_EQ(s->NumberLeaks, 0);
  EXPECT_EQ(s->FilterFactor, 3.0);
  EXPECT_TRUE(s->SlowSampling);
  ASSERT_EQ(Tree::Entries(s), 6);
  // Without a trace-count table every role takes the next free number.
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(SqVoltammetry::channel_ID[k], k + 1) << k;
  struct Expected {
    uint8_t dac, adcKind;
    int16_t adc;
    const char* unit;
    bool write;
    int32_t factor, skip, offset;
    uint16_t mode;
    const char* instruction;
  };
  const Expected expected[6] = {
      {1, 1, 0, "A", true, 1, 0, 0, 0, ";Tcount=1,Flush"},
      {0, 1, 1, "V", false, 1, 0, 0, 0, ";Tcount=2"},
      {0, 1, 0, "A", true, 100, 75, -50, 3, ";Name=\"I-forward\",Tcount=3,TcKind(11,0)"},
      {0, 1, 0, "A", false, 100, 75, 0, 3, ";Name=\"I-reverse\",Tcount=4,TcKind(11,1)"},
      {0, 4, 91, "A", true, 100, 0, 0, 3, "T3-T4;Name=\"I-diff\",Tcount=5,TcKind(11,2),Yrange(1,1)"},
      {0, 1, 1, "V", true, 100, 0, 0, 3, ";Name=\"V-mean\",Tcount=6,TcKind(11,3),Yrange(2,1)"},
  };
  for (int32_t c = 0; c < 6; ++c) {
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(s, c + 1));
    const Expected& e = expected[c];
    EXPECT_EQ(ch->DacKind, e.dac) << c;
    EXPECT_EQ(ch->AdcKind, e.adcKind) << c;
    EXPECT_EQ(ch->AdcChannel, e.adc) << c;
    EXPECT_STREQ(ch->AdcUnit, e.unit) << c;
    EXPECT_EQ(ch->DoWrite, e.write) << c;
    EXPECT_EQ(ch->CompressionFactor, e.factor) << c;
    EXPECT_EQ(ch->CompressionSkip, e.skip) << c;
    EXPECT_EQ(ch->CompressionOffset, e.offset) << c;
    EXPECT_EQ(ch->CompressionMode, e.mode) << c;
    EXPECT_STREQ(ch->BuildInstruction, e.instruction) << c;
    EXPECT_EQ(ch->LinkedChannel, 1) << c;
    EXPECT_EQ(ch->RelevantYSegment, 1) << c;
    ASSERT_EQ(Tree::Entries(ch), 2) << c;
    auto* square = static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
    auto* last = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
    EXPECT_EQ(square->SegmentClass, Stim::Square);
    if (c == 0) {  // the output channel
      EXPECT_DOUBLE_EQ(square->Voltage, -0.5);
      EXPECT_DOUBLE_EQ(last->Voltage, 0.5);
    }
    EXPECT_NEAR(square->Duration, 10.0, 1e-9);
    EXPECT_NEAR(square->ScanRate, 0.1, 1e-12);
    EXPECT_EQ(last->SegmentClass, Stim::Constant);
    EXPECT_EQ(last->Duration, 0.0);
  }
  auto* out = static_cast<ChannelRecord*>(Tree::Get(s, 1));
  EXPECT_EQ(out->StimToDacFlags, 3);
  EXPECT_TRUE(out->SetLastSegVmemb);
  EXPECT_NEAR(out->SquareCycle, 0.02, 1e-15);
  EXPECT_DOUBLE_EQ(out->SquarePosAmplitude, 0.025);
  EXPECT_DOUBLE_EQ(out->SquareNegAmplitude, -0.025);
  EXPECT_EQ(out->SquareDurFactor, 0.5);
  EXPECT_NEAR(out->SquareStep, 0.002, 1e-15);
  // 50000 samples per sweep, 500 points in the compressed traces.
  EXPECT_NEAR(StimDecode::TotalSeriesDuration(s) / s->SampleInterval, 50000, 1);

  // Alternating scans and a narrower window (Left 0.2, Right 0.8: samples
  // 10 .. 39 and 60 .. 89); the sequence is rebuilt in place.
  p.SqAlternate = true;
  p.SqRelToEinit = false;
  p.SqSampleLeft = 0.2;
  p.SqSampleRight = 0.8;
  ASSERT_EQ(SqVoltammetry::CheckParameters(p, true), s);
  EXPECT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 1);
  EXPECT_EQ(out->StimToDacFlags, 1);
  auto* forward = static_cast<ChannelRecord*>(Tree::Get(s, 3));
  auto* reverse = static_cast<ChannelRecord*>(Tree::Get(s, 4));
  EXPECT_EQ(forward->CompressionSkip, 70);
  EXPECT_EQ(forward->CompressionOffset, -60);
  EXPECT_EQ(reverse->CompressionOffset, -10);
  auto* square = static_cast<StimSegmentRecord*>(Tree::Get(out, 1));
  auto* last = static_cast<StimSegmentRecord*>(Tree::Get(out, 2));
  EXPECT_EQ(square->DeltaVFactor, -1.0);
  EXPECT_DOUBLE_EQ(square->DeltaVIncrement, -1.0);
  EXPECT_EQ(last->DeltaVFactor, -1.0);
  EXPECT_DOUBLE_EQ(last->DeltaVIncrement, 1.0);
}

// The configured trace counts: the amplifier's current and voltage and
// the result kinds where the table has them, else free entries that no
// earlier role holds.
TEST_F(SwvMethodTest, TraceNumbersFollowTheTraceCountTable) {
  const auto saved = Setup::Settings;
  Setup::Settings.TcCount = 8;
  for (auto& t : Setup::Settings.TcTable) t = Setup::TraceCountEntry{0, 0};
  Setup::Settings.TcTable[0] = {0, 1};   // current of amplifier 0
  Setup::Settings.TcTable[1] = {1, 1};   // its voltage
  Setup::Settings.TcTable[6] = {2, 11};  // "I-diff"
  Setup::Settings.TcTable[2] = {7, 5};   // taken by another kind
  Setup::Settings.TcTable[3] = {2, 0};   // free, code 2: one less than 3
  StimBase::State.ActiveAmplifier = 0;
  std::fill(std::begin(SqVoltammetry::channel_ID), std::end(SqVoltammetry::channel_ID), 0);
  for (int32_t k = 0; k <= 5; ++k) SqVoltammetry::channel_ID[k] = SqVoltammetry::TraceKind_to_TraceID(k);
  const int32_t expected[6] = {1, 2, 4, 5, 7, 6};
  for (int32_t k = 0; k <= 5; ++k) EXPECT_EQ(SqVoltammetry::channel_ID[k], expected[k]) << k;
  Setup::Settings = saved;

  char name[32] = {};
  for (int32_t kind = -1; kind <= 5; ++kind) {
    name[0] = 0;
    SqVoltammetry::AppendName(kind, name);
    const char* names[] = {"-", "I-forward", "I-reverse", "I-diff", "V-mean", "I-sub", "-"};
    EXPECT_STREQ(name, names[kind + 1]);
  }
}

// Graph and functions by peak mode: two plain functions, then peak
// potential and current pairs whose bounds are the windows' fractions of
// the scan (the automatic mode searches the whole scan).
TEST_F(SwvMethodTest, AnalysisWithPeakFunctions) {
  const uint8_t savedKind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  ProtBase::SqrVoltammParams p = SqScan(-0.5, 0.5, 0.1, 0.02);
  p.SqCursorLeft1 = -0.3;
  p.SqCursorRight1 = 0.0;
  p.SqCursorLeft2 = 0.2;
  p.SqCursorRight2 = 0.5;
  ASSERT_NE(SqVoltammetry::CheckParameters(p, true), nullptr);
  struct Case {
    uint8_t mode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {3, {"I-diff", "E-mean", "E-peak1", "I-peak1", "E-peak2", "I-peak2"}},
      {1, {"I-diff", "E-mean", "E-peak", "I-peak"}},
      {2, {"I-diff", "E-mean", "E-peak", "I-peak"}},
      {0, {"I-diff", "E-mean"}},
  };
  for (const Case& c : cases) {
    p.SqAnalysisKind = c.mode;
    ASSERT_TRUE(SqVoltammetry::CreateAnalysis(p));
    ASSERT_EQ(Tree::Entries(OnlineBase::MasterRoot), 1);
    auto* m = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, 1));
    EXPECT_STREQ(m->Name, "SWV");
    EXPECT_STREQ(m->Graph[0].Header, "Square Wave Voltammogram");
    EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 2);
    EXPECT_EQ(m->Graph[0].Entry[0].YFunction, 1);
    ASSERT_EQ(Tree::Entries(m), static_cast<int32_t>(c.names.size())) << int(c.mode);
    auto fn = [&](int32_t i) { return static_cast<OnlineFunctionRecord*>(Tree::Get(m, i)); };
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(std::string(fn(int32_t(i) + 1)->Name), c.names[i]);
    EXPECT_EQ(fn(1)->YTrace, SqVoltammetry::channel_ID[4]);
    EXPECT_EQ(fn(2)->YTrace, SqVoltammetry::channel_ID[5]);
    if (c.mode == 0) continue;
    EXPECT_EQ(fn(3)->Kind, 53);
    EXPECT_EQ(fn(3)->RightOp, SqVoltammetry::channel_ID[5]);
    EXPECT_EQ(fn(4)->Kind, 7);
    EXPECT_EQ(fn(4)->CursorFunction, 3);
    EXPECT_EQ(fn(4)->LBound, fn(3)->LBound);
    EXPECT_EQ(fn(4)->RBound, fn(3)->RBound);
    EXPECT_EQ(fn(3)->Baseline, c.mode == 1 ? 2 : 0);
    // The peak current is measured from zero, also when the peak potential
    // function uses the automatic baseline.
    EXPECT_EQ(fn(4)->Baseline, 0) << int(c.mode);
    EXPECT_NEAR(fn(3)->LBound, c.mode == 1 ? 0.0 : 0.2, 1e-12);
    EXPECT_NEAR(fn(3)->RBound, c.mode == 1 ? 1.0 : 0.5, 1e-12);
    if (c.mode == 3) {
      EXPECT_NEAR(fn(5)->LBound, 0.7, 1e-12);
      EXPECT_NEAR(fn(6)->RBound, 1.0, 1e-12);
      EXPECT_EQ(fn(6)->CursorFunction, 5);
      EXPECT_EQ(fn(6)->Baseline, 0);
    }
  }
  StimBase::ProgramKind = savedKind;
  OnlineBase::MasterRoot = nullptr;
  EXPECT_FALSE(SqVoltammetry::CreateAnalysis(p));
  EXPECT_EQ(Alert::Messages().back(), "Square Wave Voltametry: Analysis pool has not been created.");
}

// The start adds the event's text to the method store and builds the
// analysis; the method's index is the store's.
TEST_F(SwvMethodTest, StartStoresTheEventText) {
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::SqrVoltamm;
  Strings::Assign(event.KindName, "SqrVoltamm");
  event.Params.Sqr = SqScan(-0.2, 0.2, 0.2, 0.01);
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  ASSERT_TRUE(SqVoltammetry::StartSequence(&event, sequence, code)) << Alert::Messages().size();
  EXPECT_EQ(sequence, PgfProcs::FindSequence("SWV"));
  EXPECT_EQ(code, 1);
  char text[256] = {};
  char message[256] = {};
  int32_t length = 0;
  ASSERT_TRUE(MethodProcs::GetMethod(MethodProcs::CurrentStore(), code, text, sizeof text, length, message))
      << message;
  EXPECT_EQ(std::string(text).rfind("SqrVoltamm", 0), 0u) << text;
  EXPECT_NE(std::string(text).find("Rate="), std::string::npos) << text;
  ASSERT_EQ(Tree::Entries(OnlineBase::MasterRoot), 1);
}


// A method with every option set makes a line longer than 255 characters;
// it is stored whole, and the series' method reads back with the values the
// run used (the second peak window's bounds are the line's last numbers).
TEST_F(SwvMethodTest, AMethodWithEveryOptionReadsBackWithItsValues) {
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::SqrVoltamm;
  Strings::Assign(event.KindName, "SqrVoltamm");
  ProtBase::SqrVoltammParams& p = event.Params.Sqr;
  p = SqScan(-0.2, 0.2, 0.2, 0.01);
  p.SqKeep = true;
  p.SqCreateImon = p.SqCreateEmon = p.SqCreateIsub = p.SqCreateIforw = true;
  p.SqCreateIreverse = p.SqCreateIdiff = p.SqCreateEmean = true;
  p.SqRelToEinit = p.SqAlternate = true;
  p.SqCycles = 100;
  p.SqAnalysisKind = 3;
  p.SqCursorLeft1 = -0.15;
  p.SqCursorRight1 = -0.05;
  p.SqCursorLeft2 = 0.05;
  p.SqCursorRight2 = 0.125;
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  ASSERT_TRUE(SqVoltammetry::StartSequence(&event, sequence, code)) << Alert::Messages().size();
  char text[MethodProcs::TextCapacity] = {};
  char message[256] = {};
  int32_t length = 0;
  ASSERT_TRUE(MethodProcs::GetMethod(MethodProcs::CurrentStore(), code, text, sizeof text, length, message));
  EXPECT_GT(std::string(text).size(), 255u) << text;

  Vivero::SeriesRecord series{};
  Strings::Assign(series.Method, "SWV");
  series.MethodTag = code;
  ProtBase::EventRecord back{};
  ASSERT_TRUE(MethodProcs::MethodeTagToEvent(&series, &back)) << text;
  EXPECT_EQ(back.Kind, ProtBase::SqrVoltamm);
  EXPECT_EQ(back.Params.Sqr.SqAnalysisKind, 3);
  EXPECT_EQ(back.Params.Sqr.SqCycles, 100);
  EXPECT_NEAR(back.Params.Sqr.SqCursorLeft2, 0.05, 1e-9);
  EXPECT_NEAR(back.Params.Sqr.SqCursorRight2, 0.125, 1e-9);
  EXPECT_TRUE(back.Params.Sqr.SqAlternate);
}

}  // namespace
