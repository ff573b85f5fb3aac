/*
 * Checks the queries that work out, for a stimulus tree, the level, length and sample position of
 * segments in each sweep. The fixture makes a tree with one stimulation of one sweep at 1 ms;
 * tests add channels from short segment lists, change record fields in place and ask again, so
 * later expectations in a test rest on the changes before them. The first channel added has a
 * special part, as it lends its timing to channels without their own. Sweeps, segments and
 * channels count from 1, sample positions from 0.
 */
#include "records/StimDecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/records/RecordsTestSupport.h"

namespace {

using namespace StimDecode;

// The defaults describe a stored constant segment without increments, so a test spells out just
// what differs. Designated initializers must name fields in the order declared here, so the order
// cannot be changed freely.
struct Seg {
  uint8_t cls = Stim::Constant;
  uint8_t store = Stim::Stored;
  double voltage = 0.0;
  double duration = 0.0;
  double dvIncrement = 0.0, dvFactor = 1.0;
  double dtIncrement = 0.0, dtFactor = 1.0;
  uint8_t vMode = 0, tMode = 0;
  // Source 0 uses the record's own value, 1 for a voltage the holding, and 3 and 4 are taken from
  // the parameter pool.
  int32_t vSource = 0, tSource = 0;
  double scanRate = 0.0;
};

class StimDecodeTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    tree = DefineTree(kStimForm, "DecodeStim.KD");
    ASSERT_NE(tree, nullptr);
    root = static_cast<StimRootRecord*>(Tree::Create(tree, nullptr));
    stim = static_cast<StimulationRecord*>(Tree::Create(tree, root));
    stim->NumberSweeps = 1;
    stim->SampleInterval = 1e-3;
  }
  void TearDown() override {
    Tree::Shutdown(tree);
    RecordsTest::TearDown();
  }
  // Channels are numbered in the order of these calls, and the first one acts as time source for
  // others, so adding a channel earlier in a test changes what the later ones measure.
  ChannelRecord* AddChannel(double holding, const std::vector<Seg>& segments) {
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(tree, stim));
    ch->Holding = holding;
    ch->DacKind = 1;
    ch->CompressionFactor = 1;
    ch->LinkedChannel = Tree::GetEntry(ch);
    Strings::Assign(ch->DacUnit, "V");
    for (const Seg& s : segments) {
      auto* r = static_cast<StimSegmentRecord*>(Tree::Create(tree, ch));
      r->SegmentClass = s.cls;
      r->StoreKind = s.store;
      r->Voltage = s.voltage;
      r->Duration = s.duration;
      r->DeltaVIncrement = s.dvIncrement;
      r->DeltaVFactor = s.dvFactor;
      r->DeltaTIncrement = s.dtIncrement;
      r->DeltaTFactor = s.dtFactor;
      r->VoltageIncMode = s.vMode;
      r->DurationIncMode = s.tMode;
      r->VoltageSource = s.vSource;
      r->DurationSource = s.tSource;
      r->ScanRate = s.scanRate;
    }
    return ch;
  }
  static StimSegmentRecord* SegmentOf(ChannelRecord* ch, int32_t n) {
    return static_cast<StimSegmentRecord*>(Tree::Get(ch, n));
  }
  // Reads NumberSweeps at the time of the call, so a test has to set it first. Element 0 belongs
  // to sweep 1.
  std::vector<double> OverSweeps(const std::function<double(int32_t)>& f) const {
    std::vector<double> v;
    for (int32_t s = 1; s <= stim->NumberSweeps; ++s) v.push_back(f(s));
    return v;
  }

  Tree::TreeDescriptor* tree = nullptr;
  StimRootRecord* root = nullptr;
  StimulationRecord* stim = nullptr;
};

// The size check ends this helper alone, before the loop could read past the end of a shorter
// list; the test that called it goes on.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << ", sweep " << i + 1;
}

// In the logarithmic rise the offset from the base is 0, 1, 2, 4 and 8 increments; the fall with
// factor 3 runs through 0, 1, 3 backwards. In the geometric row with an increment, sweep 2 is 4 *
// 0.5 + 1 = 3 and sweep 3 is 4 * 0.25 + 2 = 3. A factor of -1 flips the value itself while the
// increment is zero, but with an increment it flips the steps: 0.1, 0.09, 0.1.
TEST_F(StimDecodeTest, IncrementedValueByModeAndFactor) {
  struct Case {
    const char* what;
    uint8_t mode;
    int32_t sweeps;
    double base, increment, factor;
    std::vector<double> values;
  } cases[] = {
      {"increase", 0, 6, -0.08, 0.01, 1.0, {-0.08, -0.07, -0.06, -0.05, -0.04, -0.03}},
      {"decrease", 1, 6, -0.08, 0.01, 1.0, {-0.03, -0.04, -0.05, -0.06, -0.07, -0.08}},
      {"interleave +", 2, 6, 0, 1, 1.0, {0, 2, 1, 4, 3, 5}},
      {"interleave -", 3, 6, 0, 1, 1.0, {5, 3, 4, 1, 2, 0}},
      {"alternate", 4, 6, 0, 1, 1.0, {0, 5, 1, 4, 2, 3}},
      {"toggle", 10, 6, 0, 1, 1.0, {0, 1, -1, 2, -2, 3}},
      {"unknown mode counts up", 12, 3, 0, 1, 1.0, {0, 1, 2}},
      {"negative factor, no increment", 0, 4, 0.05, 0, -1.0, {0.05, -0.05, 0.05, -0.05}},
      {"negative factor with increment", 0, 4, 0.1, 0.01, -1.0, {0.1, 0.09, 0.1, 0.09}},
      {"geometric", 0, 4, 1, 0, 2.0, {1, 2, 4, 8}},
      {"geometric with increment", 0, 3, 4, 1, 0.5, {4, 3, 3}},
      {"log increase", 5, 5, 10e-3, 1e-3, 2.0, {10e-3, 11e-3, 12e-3, 14e-3, 18e-3}},
      {"log decrease", 6, 3, 10, 1, 3.0, {13, 11, 10}},
      {"log toggle", 11, 4, 10, 1, 2.0, {10, 11, 9, 12}},
      {"log with factor 0", 5, 3, 10, 1, 0.0, {10, 11, 10}},
  };
  for (const auto& c : cases) {
    // Set for each row because the order of some modes depends on the count: the decrease starts
    // at -0.08 + 5 * 0.01 = -0.03 when there are 6 sweeps.
    stim->NumberSweeps = c.sweeps;
    ExpectNear(OverSweeps([&](int32_t s) { return IncrementedValue(s, stim, c.base, c.increment, c.factor, c.mode); }),
               c.values, c.what);
  }
  EXPECT_EQ(IncrementedValue(2, nullptr, 1, 1, 1, 0), 0.0);
}

TEST_F(StimDecodeTest, ParametersComeFromThePoolAndAreWrittenBack) {
  ChannelRecord* ch = AddChannel(0, {{.voltage = 0.5, .duration = 0.2, .vSource = 3, .tSource = 4}});
  StimSegmentRecord* seg = SegmentOf(ch, 1);
  EXPECT_EQ(SegmentVoltage(1, stim, ch, seg, 0), 0.5) << "no pool: the record's own value";
  StimRootRecord pool{};
  // The second index is the source minus 2: source 3 reads column 1 and source 4 column 2. The
  // first index is the row, 0 for this channel and 5 where the call below passes 5.
  pool.ParamValues[0][1] = -0.06;
  pool.ParamValues[0][2] = -1.0;
  pool.ParamValues[5][1] = 0.9;
  PgfBase::PgfPoolRoot = &pool;
  EXPECT_EQ(SegmentVoltage(1, stim, ch, seg, 0), -0.06);
  EXPECT_EQ(seg->Voltage, -0.06) << "the substituted value is kept in the record";
  EXPECT_EQ(SegmentDuration(1, stim, ch, seg), 0.0) << "a negative duration parameter is 0";
  EXPECT_EQ(seg->Duration, 0.0);
  double v = 1.0;
  EXPECT_EQ(VoltageParameter(v, 3, 5), 0.9);
  v = 1.0;
  EXPECT_EQ(VoltageParameter(v, 1, 0), 1.0) << "source 1 is the voltage query's business";
  EXPECT_EQ(VoltageParameter(v, 12, 0), 1.0);
}

TEST_F(StimDecodeTest, SegmentInTemplateByStoreKind) {
  stim->NumberSweeps = 3;
  ChannelRecord* ch = AddChannel(0, {{.store = Stim::NotStored}, {.store = Stim::Stored},
                                     {.store = Stim::FirstSweep}, {.store = Stim::LastSweep}});
  const std::vector<std::vector<bool>> expected = {
      {true, true, true}, {true, true, true}, {true, false, false}, {false, false, true}};
  for (int32_t k = 1; k <= 4; ++k) {
    for (int32_t s = 1; s <= 3; ++s) {
      EXPECT_EQ(SegmentInTemplate(s, stim, SegmentOf(ch, k)), expected[k - 1][s - 1]) << k << "/" << s;
    }
  }
  // Being stored is a different question from being in the template: the first segment is played
  // but not stored, and a first-sweep segment does not count as stored either.
  EXPECT_FALSE(SegmentStored(SegmentOf(ch, 1)));
  EXPECT_TRUE(SegmentStored(SegmentOf(ch, 2)));
  EXPECT_FALSE(SegmentStored(SegmentOf(ch, 3)));
}

TEST_F(StimDecodeTest, StimSwpListsChooseTheSweepsOfASegment) {
  stim->NumberSweeps = 6;
  // Two different levels reveal the choice: 0.05 means the sweep is in the list, and 0.01 that
  // segment 2 took over the level of segment 1.
  ChannelRecord* ch = AddChannel(0, {{.voltage = 0.01}, {.voltage = 0.05}});
  // The keyword is found inside other text and in upper or lower case, and the entries need no
  // order. An empty text selects all sweeps. A missing closing bracket voids the whole list, even
  // the finished entry 2. A malformed entry is not taken, but one completed before it stays: in
  // "STIMSWP(1 ,x)" sweep 1 still counts.
  struct Case {
    const char* text;
    std::vector<double> values;  // segment 2 in sweeps 1..6
  } cases[] = {
      {"", {0.05, 0.05, 0.05, 0.05, 0.05, 0.05}},
      {"STIMSWP(2, 4-6)", {0.01, 0.05, 0.01, 0.05, 0.05, 0.05}},
      {"x stimswp(3,1) y", {0.05, 0.01, 0.05, 0.01, 0.01, 0.01}},
      {"STIMSWP(2, 4-6", {0.01, 0.01, 0.01, 0.01, 0.01, 0.01}},
      {"STIMSWP(2a)", {0.01, 0.01, 0.01, 0.01, 0.01, 0.01}},
      {"STIMSWP(5x)", {0.01, 0.01, 0.01, 0.01, 0.01, 0.01}},
      {"STIMSWP(1 ,x)", {0.05, 0.01, 0.01, 0.01, 0.01, 0.01}},
  };
  for (const auto& c : cases) {
    Strings::Assign(ch->BuildInstruction, Strings::CStr::Z(c.text));
    ExpectNear(OverSweeps([&](int32_t s) { return SegmentVoltage(s, stim, ch, SegmentOf(ch, 2), 0); }), c.values,
               c.text);
  }
}

TEST_F(StimDecodeTest, HoldingRelativeLevelsAndLastLevels) {
  stim->NumberSweeps = 3;
  ChannelRecord* ch = AddChannel(-0.07, {{.voltage = -0.02, .dvIncrement = 0.01},
                                         {.voltage = 0.03, .dvIncrement = 0.01},
                                         {.vSource = 1}});
  const double x = ch->Holding;
  StimSegmentRecord* s1 = SegmentOf(ch, 1);
  StimSegmentRecord* hold = SegmentOf(ch, 3);
  ExpectNear(OverSweeps([&](int32_t s) { return ChannelHolding(s, stim, ch, x); }), {-0.07, -0.07, -0.07},
             "without last levels");
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentVoltage(s, stim, ch, hold, x); }), {-0.07, -0.07, -0.07},
             "a holding segment");

  ch->StimToDacFlags = 2;  // relative to the membrane potential: the factor acts on the sum
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentVoltage(s, stim, ch, s1, x); }), {-0.09, -0.08, -0.07},
             "relative");
  ch->StimToDacFlags = 0;

  // Each sweep starts at the last template level of the sweep before (a
  // holding segment there would end the search with the level unchanged).
  ch->SetLastSegVmemb = true;
  // With the holding segment gone, segment 2 is the last one, so sweep 2 starts at its sweep 1
  // level of 0.03 and sweep 3 at 0.04.
  Tree::Delete(tree, hold);
  ExpectNear(OverSweeps([&](int32_t s) { return ChannelHolding(s, stim, ch, x); }), {-0.07, 0.03, 0.04},
             "last levels");
  // The final false asks for levels as if SetLastSegVmemb were off. The query may not leave the
  // channel changed by that, which the next check confirms.
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentTemplateVoltage(s, stim, ch, s1, x, false); }),
             {-0.02, -0.01, 0.0}, "template voltage without last levels");
  EXPECT_TRUE(ch->SetLastSegVmemb) << "restored";
  EXPECT_EQ(ChannelHolding(2, stim, nullptr, 5.0), 0.03) << "nil: the first channel";
  EXPECT_EQ(SegmentBaseSign(2, stim, s1), 1.0);
  s1->DeltaVFactor = -1.0;
  EXPECT_EQ(SegmentBaseSign(2, stim, s1), -1.0);
}

TEST_F(StimDecodeTest, SegmentDurations) {
  stim->NumberSweeps = 3;
  ChannelRecord* ch = AddChannel(-0.07, {{.voltage = -0.08, .duration = 0.02, .dtIncrement = 0.005},
                                         {.cls = Stim::Ramp, .voltage = 0.04, .duration = 0.5, .dtIncrement = 0.4,
                                          .scanRate = 1.2},
                                         {.cls = Stim::Ramp, .vSource = 1, .scanRate = 2.2},
                                         {.cls = Stim::Ramp, .voltage = 1, .scanRate = 0}});
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentDuration(s, stim, ch, SegmentOf(ch, 1)); }),
             {0.02, 0.025, 0.03}, "duration increments");
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentDuration(s, stim, ch, SegmentOf(ch, 2)); }), {0.5, 0.9, 1.3},
             "a ramp given by its duration");
  // From here on a ramp's length is distance over rate. For segment 2 the distance is 0.04 -
  // (-0.08) = 0.12 V and DeltaTIncrement raises the rate, giving 1.2, 1.6 and 2.0 V/s and so 0.1,
  // 0.075 and 0.06 s. The stored duration of 0.5 no longer counts.
  stim->UseScanRates = true;
  SegmentOf(ch, 1)->DeltaTFactor = 2.0;  // ignored for segments other than ramps
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentDuration(s, stim, ch, SegmentOf(ch, 1)); }),
             {0.02, 0.025, 0.03}, "scan rates: linear increments only");
  // From -0.08 to 0.04 at 1.2 V/s, the rate growing by 0.4 V/s per sweep.
  ExpectNear(OverSweeps([&](int32_t s) { return SegmentDuration(s, stim, ch, SegmentOf(ch, 2)); }),
             {0.1, 0.12 / 1.6, 0.06}, "scan rate");
  // The ramp starts at the 0.04 V that segment 2 reached and ends at -0.07, a distance of 0.11 V.
  EXPECT_NEAR(SegmentDuration(1, stim, ch, SegmentOf(ch, 3)), 0.11 / 2.2, 1e-12) << "back to the holding";
  EXPECT_EQ(SegmentDuration(1, stim, ch, SegmentOf(ch, 4)), 0.0) << "scan rate 0";
  ChannelRecord* first = AddChannel(0.01, {{.cls = Stim::Ramp, .voltage = 0.21, .scanRate = 2.0}});
  EXPECT_NEAR(SegmentDuration(1, stim, first, SegmentOf(first, 1)), 0.1, 1e-12) << "a first ramp starts at the holding";
}

TEST_F(StimDecodeTest, VoltScanRateAndLeakRanges) {
  stim->NumberSweeps = 5;
  ChannelRecord* ch = AddChannel(-0.07, {{.voltage = -0.08, .duration = 0.01, .dvIncrement = 0.01},
                                         {.cls = Stim::Ramp, .voltage = 0.04, .duration = 0.1}});
  double low = 0, high = 0;
  GetVoltRange(stim, ch, ch->Holding, low, high);
  EXPECT_NEAR(low, -0.08, 1e-12);
  EXPECT_NEAR(high, 0.04, 1e-12);
  // By sweep 5 the start has risen to -0.04 and the rate would be 0.8, so a low of 1.2 shows that
  // the later sweeps were not looked at.
  GetScanrateRange(stim, ch, ch->Holding, low, high);
  EXPECT_NEAR(low, (0.04 - (-0.08)) / 0.1, 1e-9) << "a ramp without increments: sweep 1 only";
  EXPECT_NEAR(high, low, 1e-12);
  // In sweep 5 the ramp now goes from -0.04 to 0.04 + 4 * 0.02 = 0.12, a rate of 1.6 against 1.2
  // in sweep 1.
  SegmentOf(ch, 2)->DeltaVIncrement = 0.02;  // now all sweeps: the end grows faster than the start
  GetScanrateRange(stim, ch, ch->Holding, low, high);
  EXPECT_NEAR(low, (0.04 - (-0.08)) / 0.1, 1e-9);
  EXPECT_NEAR(high, (0.12 - (-0.04)) / 0.1, 1e-9);
  SegmentOf(ch, 2)->DeltaVIncrement = 0.0;

  // A leak pulse is the distance from the holding scaled by LeakSize and set on LeakHolding: 0.11
  // * 0.25 - 0.1 = -0.0725 at the top and -0.01 * 0.25 - 0.1 = -0.1025 at the bottom.
  ch->LeakSize = 0.25;
  ch->LeakHolding = -0.1;
  GetLeakRange(stim, ch, low, high);
  EXPECT_NEAR(high, (0.04 + 0.07) * 0.25 - 0.1, 1e-12);
  EXPECT_NEAR(low, (-0.08 + 0.07) * 0.25 - 0.1, 1e-12);
  // Alternating leaks also appear with the opposite sign, so the larger excursion of 0.0275 counts
  // on both sides of the centre, which is -0.07 - 0.1 = -0.17 in the hold mode set below.
  ch->LeakAlternate = true;
  stim->NumberLeaks = 2;
  ch->LeakHoldMode = 1;  // around Holding + LeakHolding
  GetLeakRange(stim, ch, low, high);
  EXPECT_NEAR(high, 0.0275 - 0.17, 1e-12);
  EXPECT_NEAR(low, -0.0275 - 0.17, 1e-12);

  ChannelRecord* flat = AddChannel(0, {{.voltage = 0.01, .duration = 0.01}});
  GetScanrateRange(stim, flat, 0, low, high);
  EXPECT_EQ(low, 0.0);
  EXPECT_EQ(high, 0.0);

  // Square waves of 5 cycles (positive 0.02, step 0.001 per cycle, negative
  // the positive amplitude negated) and a sine of amplitude 0.01.
  ChannelRecord* waves = AddChannel(0, {{.cls = Stim::Square, .voltage = 0, .duration = 0.01},
                                        {.cls = Stim::Sine, .voltage = 0, .duration = 0.01}});
  // The cycle of 0.002 fits five times into 0.01, so the top reaches 0.02 + 5 * 0.001 = 0.025
  // while the bottom stays at -0.02. The sine amplitude is added on both sides, although it
  // belongs to another segment.
  waves->SquareCycle = 0.002;
  waves->SquarePosAmplitude = 0.02;
  waves->SquareStep = 0.001;
  waves->SineAmplitude = 0.01;
  GetVoltRange(stim, waves, 0, low, high);
  EXPECT_NEAR(high, 0.025 + 0.01, 1e-12);
  EXPECT_NEAR(low, -0.02 - 0.01, 1e-12);
}

TEST_F(StimDecodeTest, ChannelSources) {
  ChannelRecord* c1 = AddChannel(0, {});
  ChannelRecord* c2 = AddChannel(0, {});
  ChannelRecord* lockin = AddChannel(0, {});
  lockin->AdcKind = 4;
  lockin->AdcChannel = 3;
  // The lock-in channel is linked to c2 and c2 to c1, so its output is found by following two
  // links, and c1 is expected below.
  lockin->LinkedChannel = 2;
  c2->LinkedChannel = 1;
  EXPECT_EQ(GetChannelTimeSource(c1), c1);
  EXPECT_EQ(GetChannelTimeSource(c2), c1);
  c2->OwnSegTime = true;
  EXPECT_EQ(GetChannelTimeSource(c2), c2);
  EXPECT_EQ(GetChannelDASource(c2, stim), c1);
  EXPECT_EQ(GetChannelDASource(lockin, stim), c1) << "a lock-in channel: its linked channel's output";
  TraceRecord trace{};
  trace.DAChannel = 3;
  trace.SourceChannel = 2;
  EXPECT_EQ(GetTraceDASource(&trace, stim), lockin);
  // Before this the trace's source came from DAChannel 3. As a chirp trace it is resolved by
  // SourceChannel 2 instead.
  trace.DataKind = 4;
  trace.SourceNumber = 22;  // a chirp trace
  EXPECT_EQ(GetTraceDASource(&trace, stim), c2);
  EXPECT_EQ(GetTraceADSource(&trace, stim), c2);
  EXPECT_EQ(GetTraceADSource(nullptr, stim), nullptr);
}

// Segments: not stored 20 ms, stored 10 ms, stored 30 ms; recording starts
// 5 ms into segment 2; sample interval 1 ms.
class StimTimingTest : public StimDecodeTest {
 protected:
  void SetUp() override {
    StimDecodeTest::SetUp();
    ch = AddChannel(0, {{.store = Stim::NotStored, .duration = 0.020},
                        {.duration = 0.010},
                        {.duration = 0.030}});
    stim->DataStartSegment = 2;
    stim->DataStartTime = 0.005;
  }
  ChannelRecord* ch = nullptr;
};

TEST_F(StimTimingTest, DataDelayAndSegmentPositions) {
  // The delay is the 20 ms of segment 1 plus 5 ms into segment 2. skipped covers just the segment
  // that lies wholly before the start.
  double skipped = 0;
  EXPECT_NEAR(DataDelay(1, stim, skipped), 0.025, 1e-12);
  EXPECT_NEAR(skipped, 0.020, 1e-12);
  EXPECT_EQ(DelaySamples(1, stim), 25);

  struct Case {
    int32_t segment;
    int32_t first, count;        // SegmentSamples
    int32_t pointFirst, points;  // SegmentPoints
  } cases[] = {
      {1, 0, 0, 0, 0},    // entirely before the recording start
      {2, 0, 5, 0, 5},    // straddles it: shortened by the part before it
      {3, 5, 30, 5, 30},
      {4, 0, 0, 0, 0},    // no such segment
  };
  for (const auto& c : cases) {
    int32_t first = -1, count = -1;
    SegmentSamples(1, stim, ch, c.segment, first, count);
    EXPECT_EQ(first, c.first) << c.segment;
    EXPECT_EQ(count, c.count) << c.segment;
    EXPECT_EQ(SegmentPoints(1, stim, ch, 1e-3, c.segment, first, count), c.points) << c.segment;
    EXPECT_EQ(first, c.pointFirst) << c.segment;
  }
  int32_t first = 0;
  double duration = 0;
  EXPECT_EQ(SegmentLength(1, stim, ch, 1e-3, 3, first, duration), 5);
  EXPECT_NEAR(duration, 0.030, 1e-12);
  EXPECT_EQ(ChannelPoints(1, stim, ch, ch), 35);
  EXPECT_EQ(MaxSweepPoints(stim), 35);
  EXPECT_NEAR(SweepLength(1, stim), 0.035, 1e-12);

  stim->DataStartTime = 0.0;
  stim->DataStartSegment = 1;
  EXPECT_EQ(DataDelay(1, stim, skipped), 0.0) << "below one sample interval";
}

TEST_F(StimTimingTest, AnUnstoredSegmentHasNoPointsAndStartsWhereTheNextBegins) {
  stim->DataStartSegment = 0;
  stim->DataStartTime = 0.0;
  ChannelRecord* other = AddChannel(0, {{.duration = 0.010}, {.store = Stim::NotStored, .duration = 0.020},
                                        {.duration = 0.030}});
  // Without its own timing the channel would be measured by ch, whose second segment lasts 10 ms
  // instead of 20.
  other->OwnSegTime = true;
  int32_t first = 0, count = 0;
  EXPECT_EQ(SegmentPoints(1, stim, other, 1e-3, 2, first, count), 0);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(MaxCondPoints(1, stim), 20);
}

TEST_F(StimTimingTest, TemplateLengthsAndSweepIntervals) {
  stim->DataStartSegment = 0;
  EXPECT_NEAR(SweepTemplateLength(1, stim), 0.060, 1e-12) << "a not-stored segment is part of the template";
  EXPECT_EQ(TotalSweepSamples(1, stim), 60);
  EXPECT_NEAR(MinSweepInterval(stim), 0.060, 1e-12) << "one sweep: that sweep";
  stim->NumberSweeps = 3;
  // Segment 3 now lasts 30, 40 and 50 ms, so the templates of the three sweeps are 60, 70 and 80
  // ms.
  SegmentOf(ch, 3)->DeltaTIncrement = 0.010;
  EXPECT_TRUE(VariableSweepDuration(stim));
  EXPECT_EQ(TotalSeriesSamples(stim), 80);
  EXPECT_NEAR(MinSweepInterval(stim), 0.070, 1e-12) << "the last sweep does not count";
  EXPECT_NEAR(MaxChannelTemplateLength(stim, ch), 0.080, 1e-12);
  EXPECT_NEAR(MinChannelTemplateLength(stim, ch), 0.060, 1e-12);
  EXPECT_EQ(MaxChannelTemplatePoints(stim, ch), 80);
  EXPECT_EQ(MinSweepTemplatePoints(stim), 60);
  stim->SweepInterval = 1.0;
  EXPECT_NEAR(TotalSeriesDuration(stim), 0.060 + 0.070 + 0.080 + 2.0, 1e-12);
  EXPECT_NEAR(PGF_CartoonLength(stim), 0.010 + 0.050, 1e-12) << "sweep 3, without the not-stored segment";
  EXPECT_NEAR(PageWidth(stim), 0.010 + 0.050, 1e-12) << "the recorded part of sweep 3";

  // A channel without its own timing takes its lengths from the first channel.
  ChannelRecord* follower = AddChannel(0, {{.duration = 5.0}});
  EXPECT_NEAR(ChannelWidth(3, stim, follower), ChannelWidth(3, stim, ch), 1e-12);
  EXPECT_NEAR(MaxChannelTemplateLength(stim, follower), 0.080, 1e-12);
}

// The first channel's unstored lead-in shortens from sweep to sweep, so
// recording starts earlier each time: a channel with its own constant timing
// records more points in later sweeps, and its largest count and the page
// width must come from those sweeps.
TEST_F(StimDecodeTest, AnEarlierRecordingStartInLaterSweepsCountsForTheLargestPointsAndPage) {
  stim->NumberSweeps = 3;
  AddChannel(0, {{.store = Stim::NotStored, .duration = 0.030, .dtIncrement = -0.010}, {.duration = 0.100}});
  // The recording starts after 30, 20 and 10 ms, which leaves 100, 110 and 120 points of this
  // channel's 130 ms.
  ChannelRecord* own = AddChannel(0, {{.duration = 0.010}, {.duration = 0.120}});
  own->OwnSegTime = true;
  stim->DataStartSegment = 2;
  ExpectNear(OverSweeps([&](int32_t s) { return ChannelPoints(s, stim, own, own); }), {100, 110, 120},
             "points of the channel with its own timing");
  EXPECT_EQ(MaxChannelPoints(stim, own, own), 120);
  EXPECT_NEAR(PageWidth(stim), 0.120, 1e-12);
}

// A channel of constant timing whose template still changes from sweep to
// sweep: a segment played only in the first sweep and one only in the
// last. The longest and shortest templates are those of the last and the
// middle sweep, not the first sweep's.
TEST_F(StimDecodeTest, FirstAndLastSweepSegmentsCountForTheLongestAndShortestTemplate) {
  stim->NumberSweeps = 3;
  ChannelRecord* ch = AddChannel(0, {{.duration = 0.010},
                                     {.duration = 0.050},
                                     {.store = Stim::LastSweep, .duration = 0.100},
                                     {.store = Stim::FirstSweep, .duration = 0.020}});
  // No segment has an increment, so a query that trusted this answer and measured one sweep would
  // miss the differences: 10 + 50 + 20 = 80 ms, then 10 + 50 = 60, then 10 + 50 + 100 = 160.
  ASSERT_FALSE(VariableSweepDuration(stim));
  ExpectNear(OverSweeps([&](int32_t s) { return SweepTemplateLength(s, stim); }), {0.080, 0.060, 0.160},
             "template of each sweep");
  EXPECT_NEAR(MaxChannelTemplateLength(stim, ch), 0.160, 1e-12);
  EXPECT_NEAR(MinChannelTemplateLength(stim, ch), 0.060, 1e-12);
  EXPECT_EQ(MaxSweepTemplatePoints(stim), 160);
  EXPECT_EQ(MinSweepTemplatePoints(stim), 60);
  // One sweep: it is both the first and the last.
  stim->NumberSweeps = 1;
  EXPECT_NEAR(MaxChannelTemplateLength(stim, ch), 0.180, 1e-12);
}

TEST_F(StimDecodeTest, DefaultPageWidths) {
  ChannelRecord* ch = AddChannel(0, {});
  // The sample interval is taken times the compression: 20e-6 * 100 = 2e-3 gives 10, while 1e-3
  // still gives 1.
  struct Case {
    double interval;
    int32_t compression;
    double width;
  } cases[] = {{20e-6, 1, 1}, {20e-6, 100, 10}, {0.5, 1, 1000}, {20, 1, 10000}, {1e-3, 1, 1}};
  for (const auto& c : cases) {
    stim->SampleInterval = c.interval;
    ch->CompressionFactor = c.compression;
    EXPECT_EQ(DefPageWidth(stim), c.width) << c.interval << " x " << c.compression;
  }
  EXPECT_EQ(DefPageWidth(nullptr), 1.0);
  EXPECT_NEAR(SampleIntervalToBandwidth(1e-4, 5), 2000, 1e-9);
  EXPECT_NEAR(BandwidthToSampleInterval(2000, 5), 1e-4, 1e-15);
}

TEST_F(StimDecodeTest, AmplitudesOfRecordedSamples) {
  ChannelRecord* ch = AddChannel(-0.07, {{.voltage = -0.07, .duration = 0.010},
                                         {.cls = Stim::Ramp, .voltage = 0.03, .duration = 0.010},
                                         {.cls = Stim::Sine, .voltage = 0.0, .duration = 0.010}});
  ch->SineKind = 1;  // one cycle per segment
  ch->SineAmplitude = 0.02;
  TraceRecord trace{};
  trace.DAChannel = 1;
  trace.XInterval = 1e-3;
  // Indices count from 0 and each segment has 10 points. Index 15 is point 5 of the ramp, halfway
  // from -0.07 to 0.03, and index 22 is point 2 of the sine.
  struct Case {
    int32_t index;
    double value;
  } cases[] = {
      {5, -0.07},
      {15, -0.07 + 0.5 * 0.10},                          // half way up the ramp
      {22, 0.02 * std::sin(2 * 6.283185307179585 / 10)},  // two points into the sine's cycle of 10
  };
  for (const auto& c : cases) {
    double value = 0;
    char unit[8] = {};
    ASSERT_TRUE(IndexToAmplitude(&trace, stim, 1, c.index, value, unit)) << c.index;
    EXPECT_NEAR(value, c.value, 1e-12) << c.index;
    EXPECT_STREQ(unit, "V");
  }
  double value = 0;
  char unit[8] = "x";
  EXPECT_FALSE(IndexToAmplitude(&trace, stim, 1, 40, value, unit)) << "behind the last segment";
  ch->DacKind = 0;
  EXPECT_FALSE(IndexToAmplitude(&trace, stim, 1, 5, value, unit)) << "the output is off";
  EXPECT_TRUE(std::isnan(value));
  EXPECT_STREQ(unit, "");

  // Current clamp with the stimulus scaling: volts become amperes.
  ch->DacKind = 1;
  ch->AmplMode = 2;
  ch->StimToDacFlags = 1;
  SweepRecord sweep{};
  sweep.SweepCount = 1;
  sweep.Holdings[0] = -0.05;
  ch->SetLastSegVmemb = false;
  // A level of 0.03 comes out as 0.03e-9, so the scaling here is 1e-9 per volt; the tolerance is
  // small enough to tell such values apart.
  EXPECT_NEAR(SegmentAmplitude(&sweep, &trace, stim, SegmentOf(ch, 2)), 0.03e-9, 1e-21);
  EXPECT_NEAR(OldTraceHolding(&trace, 1, stim), -0.07e-9, 1e-21);
}

// Sweep counts and sample intervals come from files: whatever they hold, the
// queries end quickly and compute without overflow.
TEST_F(StimDecodeTest, SweepCountsFromFilesBoundTheWork) {
  ChannelRecord* ch = AddChannel(-0.07, {{.voltage = 0.01, .duration = 0.01, .dvIncrement = 0.001}});
  stim->DataStartSegment = 1;
  stim->DataStartTime = 0.002;
  stim->SweepInterval = 0.0;
  // Beyond what a sequence holds, the queries over all sweeps see its limit.
  stim->NumberSweeps = MostSweeps;
  const double duration = TotalSeriesDuration(stim);
  EXPECT_NEAR(duration, MostSweeps * 0.01, 1e-6);
  EXPECT_EQ(MaxDelaySamples(stim), 2);
  // Far above the limit the answers equal those at MostSweeps, which shows that the count is cut
  // off there.
  stim->NumberSweeps = INT32_MAX;
  EXPECT_EQ(TotalSeriesDuration(stim), duration);
  EXPECT_EQ(MaxDelaySamples(stim), 2);
  stim->NumberSweeps = INT32_MIN;
  EXPECT_EQ(TotalSeriesDuration(stim), 0.0) << "no sweeps, no interval";
  EXPECT_EQ(MinSweepInterval(stim), 1e-3 * 10);
  // A falling order needs the count minus the sweep, which would pass below the int32 range here.
  EXPECT_EQ(IncrementSteps(1, 1, INT32_MIN), INT32_MIN) << "saturates";
  EXPECT_EQ(IncrementSteps(0, INT32_MIN, 5), INT32_MIN);
  EXPECT_EQ(IncrementSteps(2, 2, INT32_MIN), INT32_MIN);
  EXPECT_EQ(IncrementSteps(4, 2, INT32_MIN), INT32_MIN);
  // An ordinary step without saturation: mode 3 at sweep 3 gives the count minus 2, just as 6
  // sweeps give 4 in the table of modes above.
  EXPECT_EQ(IncrementSteps(3, 3, INT32_MAX), INT32_MAX - 2);
  EXPECT_TRUE(std::isfinite(IncrementedValue(INT32_MIN, stim, 1.0, 1.0, 2.0, 5)));

  // Each sweep starting at the last level of the one before: a sequence of
  // the most sweeps costs one walk, and a recorded sweep number far beyond
  // it ends the walk there (the holding sweep of the longest sequence).
  ch->SetLastSegVmemb = true;
  ch->StimToDacFlags = 2;  // relative: every sweep adds its level
  stim->NumberSweeps = MostSweeps;
  // Sweep i adds 0.01 + 0.001 (i - 1); the holding of sweep s sums s - 1 of them.
  auto holding = [](double s) { return -0.07 + 0.01 * (s - 1) + 0.001 * (s - 1) * (s - 2) / 2; };
  double low = 0, high = 0;
  GetVoltRange(stim, ch, ch->Holding, low, high);
  // The highest level is that of the last sweep, which would be the holding of the one after it.
  // The wide tolerance leaves room for rounding summed over the walk.
  EXPECT_NEAR(high, holding(MostSweeps + 1.0), 1e-3);
  EXPECT_NEAR(low, -0.07, 1e-12);
  EXPECT_NEAR(ChannelHolding(MostSweeps, stim, ch, ch->Holding), holding(MostSweeps), 1e-3);
  TraceRecord trace{};
  trace.DAChannel = 1;
  SweepRecord sweep{};
  // The number in the record is cut for the walk to the holding but not for the segment's own
  // increment, which takes all 500000000 - 1 steps.
  sweep.SweepCount = 500000000;
  sweep.Holdings[0] = ch->Holding;
  EXPECT_NEAR(SegmentAmplitude(&sweep, &trace, stim, SegmentOf(ch, 1)),
              ChannelHolding(MostSweeps + 1, stim, ch, ch->Holding) + 0.01 + 0.001 * (500000000 - 1), 1e-6);
}

TEST_F(StimDecodeTest, SampleIntervalsThatGiveNoSampleCounts) {
  ChannelRecord* ch = AddChannel(0.0, {{.duration = 0.01}, {.duration = 0.02}});
  stim->DataStartTime = 0.005;
  // With a recording start in segment 2, 5 of its 20 ms are lost, which leaves 15 samples; with
  // DataStartSegment 0 the start time has no effect. An interval that is zero, negative or not a
  // number gives no samples. At 1e-300 position and length both exceed an int32 and stop at
  // INT32_MAX.
  struct Case {
    double interval;
    int32_t dataStart;
    int32_t first, count;
  } cases[] = {
      {1e-3, 2, 0, 15},  // the recording starts 5 ms into segment 2
      {1e-3, 0, 10, 20},
      {0.0, 0, 0, 0},
      {-1e-300, 0, 0, 0},
      {-1e-3, 2, 0, 0},
      {std::nan(""), 0, 0, 0},
      {1e-300, 0, INT32_MAX, INT32_MAX},  // more samples than a count holds
      {1e-300, 2, 0, 0},                  // as many before the recording starts
  };
  for (const Case& c : cases) {
    stim->SampleInterval = c.interval;
    stim->DataStartSegment = c.dataStart;
    int32_t first = -1, count = -1;
    SegmentSamples(1, stim, ch, 2, first, count);
    EXPECT_EQ(first, c.first) << c.interval << " from segment " << c.dataStart;
    EXPECT_EQ(count, c.count) << c.interval << " from segment " << c.dataStart;
  }
}

}  // namespace
