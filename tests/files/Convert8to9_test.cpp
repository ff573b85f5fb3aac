// Version-8 stimulations into present ones: fields, channels, segments,
// increment modes and trigger entries.
#include "files/Convert8to9.h"

#include <gtest/gtest.h>

#include "records/StimBase.h"
#include "config/Setup.h"
#include "tests/files/StimTreesSupport.h"

namespace {

using namespace stimtrees;
using Stim::ChannelRecord;
using Stim::StimulationRecord;

class Convert8to9Test : public StimTreesTest {
 protected:
  StimulationRecord* Import(const StimV8::StimV8Stimulation* st) {
    EXPECT_TRUE(Convert8to9::ConvertStimulus(tree, root, st));
    return static_cast<StimulationRecord*>(Tree::Get(root, Tree::Entries(root)));
  }
};

TEST_F(Convert8to9Test, OneInputAndNoTriggersGiveOneChannel) {
  StimBase::ProgramKind = StimBase::KindAcquisition;
  auto* st = V8Stimulation("IV", 5e-5);
  st->NumberSweeps = 7;
  st->SweepInterval = 2;
  st->LeakDelay = 0.1;
  st->FilterFactor = 4;
  st->NumberLeaks = 4;
  st->StimReal94 = 0.25;  // leak size
  st->StimReal102 = -0.12;  // leak holding
  st->StimInt228 = 2;
  st->DefaultAdc = 1;  // the output
  st->HoldingMode = 1;
  st->StimBool241 = true;
  st->StimByte210 = 1;  // recorded, not written
  st->SweepHoldMode = 3;
  st->StimByte366 = 3;  // current clamp
  st->IncrementMode = 1;  // decrease
  st->LogIncrement = true;
  V8Segment(st, 0, -0.08, 0.01);
  auto* ramp = V8Segment(st, 1, 0.04, 0.02);
  ramp->DeltaVFactor = 2;  // logarithmic only where the factor is not 1
  ramp->DeltaVIncrement = 0.01;
  ramp->DeltaTIncrement = 0.003;
  V8Segment(st, 2, 0, 0.005);

  const StimulationRecord* ps = Import(st);
  ASSERT_NE(ps, nullptr);
  EXPECT_STREQ(ps->EntryName, "IV");
  EXPECT_STREQ(ps->FileName, "file");
  EXPECT_EQ(ps->SampleInterval, 5e-5);
  EXPECT_EQ(ps->NumberSweeps, 7);
  EXPECT_EQ(ps->SweepInterval, 2);
  EXPECT_EQ(ps->LeakDelay, 0.1);
  EXPECT_EQ(ps->FilterFactor, 4);
  EXPECT_EQ(ps->NumberLeaks, 4);
  EXPECT_EQ(ps->DataStartSegment, 0);
  EXPECT_EQ(ps->ActualDacChannels, 1);  // none stored: the input count
  EXPECT_EQ(ps->ActualAdcChannels, 1);
  ASSERT_EQ(Tree::Entries(ps), 1);

  const ChannelRecord* c = ChannelOf(const_cast<StimulationRecord*>(ps), 1);
  EXPECT_EQ(c->DacKind, 1);
  EXPECT_EQ(c->DacChannel, 1);
  EXPECT_EQ(c->AdcChannel, 2);
  EXPECT_EQ(c->AdcKind, 1);
  EXPECT_STREQ(c->AdcUnit, "A");  // none given
  EXPECT_EQ(c->ZeroSegment, 1);
  EXPECT_EQ(c->AmplMode, 2);
  EXPECT_STREQ(c->DacUnit, "A");
  EXPECT_FALSE(c->DoWrite);
  EXPECT_TRUE(c->SetLastSegVmemb);
  EXPECT_EQ(c->LeakSize, 0.25);
  EXPECT_EQ(c->LeakHolding, -0.12);
  EXPECT_TRUE(c->LeakDovurOn);
  EXPECT_EQ(c->StimToDacFlags, 0x0007);
  EXPECT_EQ(c->LinkedChannel, 1);

  ASSERT_EQ(Tree::Entries(c), 3);
  const auto* s1 = SegmentOf(const_cast<ChannelRecord*>(c), 1);
  const auto* s2 = SegmentOf(const_cast<ChannelRecord*>(c), 2);
  const auto* s3 = SegmentOf(const_cast<ChannelRecord*>(c), 3);
  EXPECT_EQ(s1->SegmentClass, Stim::Constant);
  EXPECT_EQ(s1->StoreKind, Stim::Stored);
  EXPECT_EQ(s1->Voltage, -0.08);
  EXPECT_EQ(s1->Duration, 0.01);
  EXPECT_EQ(s1->VoltageIncMode, Stim::Decrease);  // factor 1: not logarithmic
  EXPECT_EQ(s2->SegmentClass, Stim::Ramp);
  EXPECT_EQ(s2->VoltageIncMode, Stim::LogDecrease);
  EXPECT_EQ(s2->DurationIncMode, Stim::Decrease);
  EXPECT_EQ(s2->DeltaVIncrement, 0.01);
  EXPECT_EQ(s2->DeltaTIncrement, 0.003);
  EXPECT_EQ(s3->SegmentClass, Stim::Constant);  // class 2: a constant not stored
  EXPECT_EQ(s3->StoreKind, Stim::NotStored);
}

TEST_F(Convert8to9Test, SegmentClasses) {
  struct Case {
    uint8_t v8Class;
    uint8_t segmentClass, storeKind;
    bool waves;
  };
  const Case cases[] = {
      {0, Stim::Constant, Stim::Stored, false}, {1, Stim::Ramp, Stim::Stored, false},
      {2, Stim::Constant, Stim::NotStored, false}, {3, Stim::Continuous, Stim::Stored, false},
      {4, Stim::Sine, Stim::Stored, true}, {5, Stim::Square, Stim::Stored, true},
      {9, Stim::Constant, Stim::Stored, false},
  };
  for (const Case& c : cases) {
    auto* st = V8Stimulation("classes", 1e-4);
    V8Segment(st, c.v8Class, 0.01, 0.02);
    StimulationRecord* ps = Import(st);
    const auto* s = SegmentOf(ChannelOf(ps, 1), 1);
    EXPECT_EQ(s->SegmentClass, c.segmentClass) << int(c.v8Class);
    EXPECT_EQ(s->StoreKind, c.storeKind) << int(c.v8Class);
    EXPECT_EQ(ps->LockInWaves, c.waves) << int(c.v8Class);
    EXPECT_EQ(ChannelOf(ps, 1)->SineWave, c.waves) << int(c.v8Class);
  }
}

TEST_F(Convert8to9Test, IncrementModes) {
  for (uint8_t mode = 0; mode <= 6; ++mode) {
    const uint8_t linear = mode >= 1 && mode <= 4 ? mode : 0;
    EXPECT_EQ(Convert8to9::ConvertIncrementMode(mode, false), linear) << int(mode);
    EXPECT_EQ(Convert8to9::ConvertIncrementMode(mode, true), linear + 5) << int(mode);
  }
}

// The second input is recorded by a channel without output that keeps
// channel 1's timing: its durations are the version-8 segments' own.
TEST_F(Convert8to9Test, ASecondInputGetsAChannelWithChannel1sTiming) {
  auto* st = V8Stimulation("two", 1e-4);
  st->NumberChannels = 2;
  st->StimInt228 = 0;
  st->StimInt230 = 9;  // outside 0..7: the configured voltage input
  Setup::Settings.VoltageIn = 3;
  st->StimUnit2[0] = 'm';  // both characters used: no end
  st->StimUnit2[1] = 'V';
  V8Segment(st, 0, -0.07, 0.011);
  auto* step = V8Segment(st, 3, 0.02, 0.033);
  step->DeltaTIncrement = 0.002;
  V8Segment(st, 2, 0.01, 0.004);

  StimulationRecord* ps = Import(st);
  ASSERT_EQ(Tree::Entries(ps), 2);
  const ChannelRecord* c2 = ChannelOf(ps, 2);
  EXPECT_EQ(c2->DacKind, 0);
  EXPECT_STREQ(c2->DacUnit, "V");
  EXPECT_EQ(c2->AdcChannel, 3);
  EXPECT_STREQ(c2->AdcUnit, "mV");
  ASSERT_EQ(Tree::Entries(c2), 3);
  const ChannelRecord* c1 = ChannelOf(ps, 1);
  for (int32_t k = 1; k <= 3; ++k) {
    const auto* a = SegmentOf(const_cast<ChannelRecord*>(c1), k);
    const auto* b = SegmentOf(const_cast<ChannelRecord*>(c2), k);
    EXPECT_EQ(b->Duration, a->Duration) << k;
    EXPECT_EQ(b->DeltaTIncrement, a->DeltaTIncrement) << k;
    EXPECT_EQ(b->StoreKind, a->StoreKind) << k;
    EXPECT_EQ(b->Voltage, 0) << k;
  }
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), 2)->SegmentClass, Stim::Continuous);
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), 1)->SegmentClass, Stim::Constant);
  EXPECT_EQ(ps->ActualAdcChannels, 1);
}

// Trigger entries become output channels: delay, pulse and one sample.
TEST_F(Convert8to9Test, TriggerEntriesBecomeOutputChannels) {
  auto* st = V8Stimulation("trig", 1e-4);
  st->NumberChannels = 2;
  st->StimInt230 = 1;
  V8Segment(st, 0, 0, 0.010);   // samples 0..99
  V8Segment(st, 0, 0.05, 0.020);  // from sample 100
  st->NumberTriggers = 2;
  st->Triggers[0] = {2, 0.003, 0.001, 5.0, 2, 0};  // DA output 2, in segment 2
  st->Triggers[1] = {1, 0.0005, 0.002, 1.0, 7, 0};  // digital bit 2, in segment 1

  StimulationRecord* ps = Import(st);
  EXPECT_EQ(ps->DataStartSegment, 2);  // the first entry also gives the data start
  EXPECT_EQ(ps->DataStartTime, 0.003);
  ASSERT_EQ(Tree::Entries(ps), 3);

  const ChannelRecord* c2 = ChannelOf(ps, 2);  // reused: keeps its input
  EXPECT_EQ(c2->AdcChannel, 1);
  EXPECT_EQ(c2->AdcKind, 1);
  EXPECT_EQ(c2->DacKind, 1);
  EXPECT_EQ(c2->DacChannel, 2);
  EXPECT_TRUE(c2->OwnSegTime);
  ASSERT_EQ(Tree::Entries(c2), 3);
  EXPECT_NEAR(SegmentOf(const_cast<ChannelRecord*>(c2), 1)->Duration, 100 * 1e-4 + 0.003, 1e-12);
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), 2)->Duration, 0.001);
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), 2)->Voltage, 5.0);
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), 3)->Duration, 1e-4);
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c2), 3)->Voltage, 0);

  const ChannelRecord* c3 = ChannelOf(ps, 3);  // new, without input
  EXPECT_EQ(c3->DacKind, 3);
  EXPECT_EQ(c3->DacBit, 2);
  EXPECT_EQ(c3->AdcKind, 0);
  EXPECT_FALSE(c3->DoWrite);
  ASSERT_EQ(Tree::Entries(c3), 3);
  EXPECT_NEAR(SegmentOf(const_cast<ChannelRecord*>(c3), 1)->Duration, 0.0005, 1e-12);
  EXPECT_EQ(SegmentOf(const_cast<ChannelRecord*>(c3), 2)->Voltage, 1.0);
}

// Kinds without an output are skipped where they would need a new channel;
// the data start written by the export (kind 14) never makes one.
TEST_F(Convert8to9Test, TriggerEntriesWithoutOutput) {
  struct Case {
    uint8_t kind;
    int16_t inputs;
    int32_t channels;     // after the import
    int32_t c2Segments;   // segments of channel 2, when it exists
  };
  const Case cases[] = {
      {13, 1, 1, 0}, {14, 1, 1, 0}, {15, 1, 1, 0},
      {13, 2, 2, 3},  // rewrites the recording channel 2, without output
      {14, 2, 2, 2},  // the data start: channel 2 keeps its segments
  };
  for (const Case& c : cases) {
    auto* st = V8Stimulation("skip", 1e-4);
    st->NumberChannels = c.inputs;
    V8Segment(st, 0, 0, 0.01);
    V8Segment(st, 0, 0.02, 0.01);
    st->NumberTriggers = 1;
    st->Triggers[0] = {1, 0.002, 0.001, 5.0, c.kind, 0};
    StimulationRecord* ps = Import(st);
    EXPECT_EQ(Tree::Entries(ps), c.channels) << int(c.kind) << " " << c.inputs;
    if (c.channels >= 2) {
      EXPECT_EQ(Tree::Entries(ChannelOf(ps, 2)), c.c2Segments) << int(c.kind);
      EXPECT_EQ(ChannelOf(ps, 2)->DacKind, 0) << int(c.kind);
    }
  }
}

}  // namespace
