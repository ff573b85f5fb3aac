// Present stimulations into version-8 ones, and back again.
#include "files/Convert9to8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/Vivero.h"
#include "tests/files/StimTreesSupport.h"

namespace {

using namespace stimtrees;
using Stim::ChannelRecord;
using Stim::StimulationRecord;
using StimV8::StimV8Segment;
using StimV8::StimV8Stimulation;

// Starts each test with one stimulation, one channel in it and a first trace that points to that
// channel. Tests fill in ps and out, call Export and look at the version-8 records; messages from
// the converter are collected in Reports instead of going to its usual reporter.
class Convert9to8Test : public StimTreesTest {
 protected:
  void SetUp() override {
    StimTreesTest::SetUp();
    Convert9to8::Report = &Collect;
    // The list is static and outlives a test, so it is emptied before the next one.
    Reports().clear();
    ps = Stimulation("IV", 1e-4);
    out = Channel(ps, 0, 0, "A");
    // Channel numbers in a trace count from 1, so both of these mean out, the first channel of ps.
    first.DAChannel = 1;
    first.SourceChannel = 1;
    first.XInterval = 1e-4;
  }
  void TearDown() override {
    // Report is shared by the whole program; the next user must find the procedure that was there
    // before.
    Convert9to8::Report = saved;
    StimTreesTest::TearDown();
  }
  // Collect is installed as a plain function pointer and has no fixture object to write to, so the
  // list has to be static.
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
  }
  static void Collect(Strings::CStr message) { Reports().push_back(Strings::ToStd(message)); }
  // Converts ps as it stands at the call, so a test may point ps and out to a new stimulation
  // first. It uses EXPECT because ASSERT cannot be used in a function that returns a value. Cases
  // that should fail call the converter directly.
  StimV8Stimulation* Export(const Vivero::TraceRecord* second = nullptr) {
    StimV8Stimulation* st = nullptr;
    EXPECT_TRUE(Convert9to8::ConvertStimStimulation(v8, v8Root, &first, second, ps, st)) << Reports().size();
    return st;
  }
  static const StimV8Segment* V8SegmentOf(const StimV8Stimulation* st, int32_t n) {
    return static_cast<const StimV8Segment*>(Tree::Get(st, n));
  }

  // Initialised when the fixture is constructed, before SetUp installs Collect, so it holds the
  // earlier procedure.
  Convert9to8::ReportProc saved = Convert9to8::Report;
  StimulationRecord* ps = nullptr;
  ChannelRecord* out = nullptr;
  Vivero::TraceRecord first{};
};

TEST_F(Convert9to8Test, TheStimulationOfTheFirstTrace) {
  Strings::Assign(ps->FileName, "a long file name of the stimulation");
  ps->NumberLeaks = 2;
  ps->FilterFactor = 0;  // none: 5
  out->DacChannel = 1;
  out->AdcChannel = 4;
  out->LeakSize = 0.25;
  out->SetLastSegVmemb = true;
  out->AmplMode = 1;
  out->StimToDacFlags = 0x0003;
  out->DoWrite = false;
  Segment(out, Stim::Constant, -0.08, 0.01);
  Segment(out, Stim::Ramp, 0.05, 0.02)->VoltageSource = 1;
  Segment(out, Stim::Constant, 0, 0.005)->StoreKind = Stim::NotStored;
  Segment(out, Stim::Sine, 0.01, 0.1);

  const StimV8Stimulation* st = Export();
  ASSERT_NE(st, nullptr);
  // Reads at most 13 characters, so the comparison does not depend on an end mark in the field;
  // c_str then stops at the first zero.
  EXPECT_STREQ(std::string(st->EntryName, 13).c_str(), "IV");
  EXPECT_EQ(std::string(st->FileName), "a long file n");  // 14 characters with the end
  EXPECT_EQ(st->SampleInterval, 1e-4);
  EXPECT_EQ(st->FilterFactor, 5.0);
  EXPECT_EQ(st->NumberSweeps, 3);
  EXPECT_EQ(st->NumberLeaks, 2);
  EXPECT_EQ(std::string(st->StimText68), "NIL");
  EXPECT_EQ(st->StimReal94, 0.25);
  EXPECT_EQ(st->DefaultAdc, 1);
  EXPECT_EQ(st->StimInt228, 4);
  EXPECT_EQ(st->StimInt372, 4);
  EXPECT_EQ(st->StimUnit1[0], 'A');
  EXPECT_EQ(st->NumberChannels, 1);
  EXPECT_EQ(st->StimByte210, 1);  // not written
  EXPECT_EQ(st->HoldingMode, 1);
  EXPECT_EQ(st->SweepHoldMode, 3);
  EXPECT_EQ(st->StimByte366, 1);
  EXPECT_EQ(st->NumberTriggers, 0);  // data start 0, 0
  // 0.01 + 0.02 + 0.1 s count; the 0.005 s segment is not stored and would otherwise make it 1350.
  EXPECT_EQ(st->StimInt216, 1300);  // the stored segments, 0.13 s, at 100 µs

  ASSERT_EQ(Tree::Entries(st), 4);
  // Version 8 has no separate store flag: a constant that is not stored becomes class 2, so class
  // and store kind are folded into one number.
  const uint8_t classes[] = {0, 1, 2, 4};
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(V8SegmentOf(st, k)->SegmentClass, classes[k - 1]) << k;
  EXPECT_TRUE(V8SegmentOf(st, 2)->UseHolding);
  EXPECT_EQ(V8SegmentOf(st, 2)->Voltage, 0.05);
  EXPECT_EQ(V8SegmentOf(st, 2)->Duration, 0.02);
}

TEST_F(Convert9to8Test, ASecondTraceAddsItsInput) {
  ChannelRecord* volts = Channel(ps, 0, 3, "V");
  // This channel has no output and serves as an input alone; the second trace picks it by its
  // number, 2.
  volts->DacKind = 0;
  Segment(out, Stim::Constant, 0, 0.01);
  Vivero::TraceRecord second = first;
  second.SourceChannel = 2;
  const StimV8Stimulation* st = Export(&second);
  EXPECT_EQ(st->NumberChannels, 2);
  EXPECT_EQ(st->StimInt230, 3);
  EXPECT_EQ(st->StimInt374, 3);
  EXPECT_EQ(st->StimUnit2[0], 'V');

  second.SourceChannel = 5;  // no such channel
  // The first trace is still valid here, so the refusal comes from the second trace's channel.
  StimV8Stimulation* none = nullptr;
  EXPECT_FALSE(Convert9to8::ConvertStimStimulation(v8, v8Root, &first, &second, ps, none));
  EXPECT_EQ(Reports().back(), "could not get source channel");
}

TEST_F(Convert9to8Test, MissingRecordsAreReported) {
  StimV8Stimulation* st = nullptr;
  EXPECT_FALSE(Convert9to8::ConvertStimStimulation(v8, v8Root, &first, nullptr, nullptr, st));
  // The stimulation is present now, so the converter gets as far as looking up the output channel
  // and fails there.
  first.DAChannel = 7;
  EXPECT_FALSE(Convert9to8::ConvertStimStimulation(v8, v8Root, &first, nullptr, ps, st));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"could not get original stimulation", "could not get LINK channel"}));
  // Neither failed call may leave a half-built stimulation in the version-8 tree.
  EXPECT_EQ(Tree::Entries(v8Root), 0);
}

// The version-8 form has one increment mode per stimulation.
TEST_F(Convert9to8Test, OneIncrementModeForAllSegments) {
  // Voltage and duration have an increment and a mode each. A mode counts where its increment is
  // not 0, which is why modes 3 and 4 in the first case give mode 0 and no alert.
  struct Seg {
    double dv;
    uint8_t vMode;
    double dt;
    uint8_t tMode;
  };
  struct Case {
    const char* what;
    std::vector<Seg> segments;
    uint8_t mode;
    bool logarithmic;
    std::vector<std::string> alerts;
  };
  const std::string segmentsWarning = "V8 format does not support different increment modes in ";
  const std::string voltageWarning = "V8 format does not support different increment modes for ";
  // The first mode in use wins, and within a segment voltage goes before duration: 2 is kept over
  // 3. A logarithmic mode is split into its plain mode and the LogIncrement flag, and Toggle falls
  // back to 0. Where something is lost, alert lines say so.
  const Case cases[] = {
      {"no increments", {{0, 3, 0, 4}}, 0, false, {}},
      {"one mode", {{0.01, 1, 0, 0}, {0, 0, 0.002, 1}}, 1, false, {}},
      {"increase then decrease",
       {{0.01, 0, 0, 0}, {0.02, 1, 0, 0}},
       0,
       false,
       {segmentsWarning, "different segments: converted using first increment mode."}},
      {"voltage and duration differ",
       {{0.01, 2, 0.001, 3}},
       2,
       false,
       {voltageWarning, "voltage and duration: converted using voltage increment mode."}},
      {"logarithmic", {{0, 0, 0.001, Stim::LogInterleaveMinus}}, 3, true, {}},
      {"toggle", {{0.01, Stim::Toggle, 0, 0}}, 0, false, {"Unsupported increment mode: changed to \"Increase\". "}},
  };
  for (const Case& c : cases) {
    // Drops the alerts of the case before, so AlertLines returns those of this export.
    NotebookCapture::ClearLines();
    ps = Stimulation(c.what, 1e-4);
    out = Channel(ps, 0, 0, "A");
    for (const Seg& s : c.segments) {
      auto* segment = Segment(out, Stim::Constant, 0, 0.01);
      segment->DeltaVIncrement = s.dv;
      segment->VoltageIncMode = s.vMode;
      segment->DeltaTIncrement = s.dt;
      segment->DurationIncMode = s.tMode;
    }
    const StimV8Stimulation* st = Export();
    EXPECT_EQ(st->IncrementMode, c.mode) << c.what;
    EXPECT_EQ(st->LogIncrement, c.logarithmic) << c.what;
    EXPECT_EQ(AlertLines(), c.alerts) << c.what;
  }
}

// Version 8 has no field for the data start, so it travels as a trigger entry. A start of 0, 0
// makes no entry, as the first test shows.
TEST_F(Convert9to8Test, TheDataStartBecomesATriggerEntryOfKind14) {
  Segment(out, Stim::Constant, 0, 0.01);
  ps->DataStartSegment = 2;
  ps->DataStartTime = 0.004;
  const StimV8Stimulation* st = Export();
  EXPECT_EQ(st->NumberTriggers, 1);
  EXPECT_EQ(st->Triggers[0].Segment, 2);
  EXPECT_EQ(st->Triggers[0].Time, 0.004);
  // The pulse lasts one sample interval.
  EXPECT_EQ(st->Triggers[0].TriggerReal2, 1e-4);
  EXPECT_EQ(st->Triggers[0].TriggerReal3, 5.0);
  EXPECT_EQ(st->Triggers[0].TriggerByte1, 14);
  EXPECT_EQ(st->StimInt400, 1);
}

// A continuous first segment: short ones are written as constant segments;
// a long one keeps its class behind an empty constant segment.
TEST_F(Convert9to8Test, AContinuousFirstSegment) {
  // Exactly 16000 samples, the longest that still becomes a constant segment.
  Segment(out, Stim::Continuous, 0.01, 16000 * 1e-4);
  const StimV8Stimulation* st = Export();
  ASSERT_EQ(Tree::Entries(st), 1);
  EXPECT_EQ(V8SegmentOf(st, 1)->SegmentClass, 0);
  EXPECT_FALSE(st->StimBool224);

  ps = Stimulation("long", 1e-4);
  out = Channel(ps, 0, 0, "A");
  // 16001 samples; the extra nanosecond, far less than a sample, keeps the quotient from falling
  // below the whole number.
  Segment(out, Stim::Continuous, 0.01, 16001 * 1e-4 + 1e-9);
  st = Export();
  ASSERT_EQ(Tree::Entries(st), 2);
  EXPECT_EQ(V8SegmentOf(st, 1)->SegmentClass, 0);
  // The empty segment takes no time, so the continuous one still starts at 0.
  EXPECT_EQ(V8SegmentOf(st, 1)->Duration, 0);
  EXPECT_EQ(V8SegmentOf(st, 2)->SegmentClass, 3);
  EXPECT_EQ(V8SegmentOf(st, 2)->Voltage, 0.01);
  EXPECT_TRUE(st->StimBool224);
}

// The class of a continuous first segment counts its samples as whole
// numbers, also where the duration over the interval falls just below one
// in doubles (0.096006 s / 6 us is 16000.999999999998).
TEST_F(Convert9to8Test, AContinuousFirstSegmentJustBelowAWholeCount) {
  // Both directions matter: 15999.999999999998 must count as 16000 and stay short, while
  // 16000.999999999998 must count as 16001. Cutting off the fraction would give 16000 for the
  // second and lose its class.
  struct Case {
    double interval, duration;
    bool longSegment;  // more than 16000 samples
  } cases[] = {
      {5e-6, 0.08, false},     // 16000 samples: 15999.999999999998
      {6e-6, 0.096006, true},  // 16001 samples
      {19e-6, 0.304019, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    ps = Stimulation("edge", c.interval);
    // The trace's interval follows the stimulation's, so both describe the same sampling.
    first.XInterval = c.interval;
    out = Channel(ps, 0, 0, "A");
    Segment(out, Stim::Continuous, 0.01, c.duration);
    const StimV8Stimulation* st = Export();
    EXPECT_EQ(Tree::Entries(st), c.longSegment ? 2 : 1);
    // The last entry is the continuous segment when there are two, and the converted constant when
    // there is one.
    EXPECT_EQ(V8SegmentOf(st, Tree::Entries(st))->SegmentClass, c.longSegment ? 3 : 0);
    EXPECT_EQ(st->StimBool224, c.longSegment);
  }
}

// What the version-8 form holds comes back unchanged through an export and
// an import.
TEST_F(Convert9to8Test, ExportThenImportKeepsWhatTheVersion8FormHolds) {
  ChannelRecord* volts = Channel(ps, 0, 2, "V");
  volts->DacKind = 0;
  out->DacChannel = 1;
  out->AdcChannel = 0;
  out->LeakSize = 0.25;
  out->LeakHolding = -0.1;
  ps->NumberLeaks = 4;
  ps->LeakDelay = 0.2;
  ps->SweepInterval = 1.5;
  ps->DataStartSegment = 2;
  ps->DataStartTime = 0.001;
  // This segment alone has an increment, so its mode becomes the mode of the whole version-8
  // stimulation.
  auto* step = Segment(out, Stim::Constant, -0.08, 0.01);
  step->DeltaVIncrement = 0.01;
  step->VoltageIncMode = Stim::Decrease;
  Segment(out, Stim::Ramp, 0.04, 0.02);
  Segment(out, Stim::Constant, 0, 0.003)->StoreKind = Stim::NotStored;
  // 5000 samples, fewer than 16000, yet it keeps its class: short continuous segments turn into
  // constants only in first place.
  Segment(out, Stim::Continuous, 0.02, 0.5);
  Vivero::TraceRecord second = first;
  second.SourceChannel = 2;

  const StimV8Stimulation* st = Export(&second);
  ASSERT_TRUE(Convert8to9::ConvertStimulus(tree, root, st));
  // The import adds its stimulation at the end, so the last entry is the new one.
  auto* back = static_cast<StimulationRecord*>(Tree::Get(root, Tree::Entries(root)));
  EXPECT_STREQ(back->EntryName, "IV");
  EXPECT_EQ(back->SampleInterval, ps->SampleInterval);
  EXPECT_EQ(back->NumberSweeps, ps->NumberSweeps);
  EXPECT_EQ(back->SweepInterval, ps->SweepInterval);
  EXPECT_EQ(back->NumberLeaks, ps->NumberLeaks);
  EXPECT_EQ(back->LeakDelay, ps->LeakDelay);
  EXPECT_EQ(back->DataStartSegment, 2);
  EXPECT_EQ(back->DataStartTime, 0.001);
  // The data start went out as a trigger entry of kind 14; the import reads it back into the two
  // fields above, leaving just the two input channels.
  ASSERT_EQ(Tree::Entries(back), 2) << "the data start makes no channel";

  const ChannelRecord* c1 = ChannelOf(back, 1);
  EXPECT_EQ(c1->DacChannel, 1);
  EXPECT_EQ(c1->AdcChannel, 0);
  EXPECT_TRUE(c1->DoWrite);
  EXPECT_EQ(c1->LeakSize, 0.25);
  EXPECT_EQ(c1->LeakHolding, -0.1);
  EXPECT_EQ(c1->StimToDacFlags & 0x0003, out->StimToDacFlags & 0x0003);
  ASSERT_EQ(Tree::Entries(c1), 4);
  for (int32_t k = 1; k <= 4; ++k) {
    const auto* a = SegmentOf(out, k);
    const auto* b = SegmentOf(const_cast<ChannelRecord*>(c1), k);
    EXPECT_EQ(b->SegmentClass, a->SegmentClass) << k;
    EXPECT_EQ(b->StoreKind, a->StoreKind) << k;
    EXPECT_EQ(b->Voltage, a->Voltage) << k;
    EXPECT_EQ(b->Duration, a->Duration) << k;
    EXPECT_EQ(b->DeltaVIncrement, a->DeltaVIncrement) << k;
    // Compared with Decrease and not with a's mode, since the import gives the single mode to all
    // segments, also to those without an increment.
    EXPECT_EQ(b->VoltageIncMode, Stim::Decrease) << k;  // the one mode of the stimulation
  }
  const ChannelRecord* c2 = ChannelOf(back, 2);
  EXPECT_EQ(c2->AdcChannel, 2);
  EXPECT_STREQ(c2->AdcUnit, "V");
  EXPECT_EQ(c2->DacKind, 0);
  for (int32_t k = 1; k <= 4; ++k) {
    // volts was given no segments of its own; on import the second channel takes the timing of
    // channel 1.
    EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), k)->Duration, SegmentOf(out, k)->Duration) << k;
  }
}

}  // namespace
