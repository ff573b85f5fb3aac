// The version-8 data and stimulus trees: records, file forms in both byte
// orders, the older version-5/6 layouts, and the stimulus queries on them.
#include <gtest/gtest.h>

#include <cstddef>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "records/StimDecodeV8.h"
#include "records/StimFileV8.h"
#include "records/ViveroFileV8.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

using namespace ViveroV8;
using namespace StimV8;

// Copies bytes because the file offsets need not be aligned for T. The template argument fixes how
// many bytes are written, in host order, and the caller keeps at plus that size inside the image.
template <typename T>
void Put(std::vector<uint8_t>& image, size_t at, T v) {
  std::memcpy(image.data() + at, &v, sizeof v);
}

class Version8Test : public TreeFileTest {
 protected:
  Version8Test() : TreeFileTest(kViveroV8Form) {}
  void SetUp() override {
    TreeFileTest::SetUp();
    ViveroFileV8::ModuleInit();
    StimFileV8::ModuleInit();
    StimDecodeV8::ModuleInit();
  }
  void TearDown() override {
    // Goes through the addresses so that the members themselves are nulled. A test that builds
    // just one of the trees leaves the other null, which Shutdown accepts.
    for (auto* t : {&data, &stim}) Tree::Shutdown(*t);
    TreeFileTest::TearDown();
  }
  static Tree::TreeDescriptor* DefineData(const char* name) { return DefineTree(kViveroV8Form, name); }
  static Tree::TreeDescriptor* DefineStim(const char* name) { return DefineTree(kStimV8Form, name); }
  int32_t Load(const std::string& name, bool stimulus) {
    return LoadAs(stimulus ? kStimV8Form : kViveroV8Form, name);
  }
  void BuildData() {
    data = DefineData("V8Data.KD");
    auto* r = static_cast<ViveroV8Root*>(Tree::Create(data, nullptr));
    r->Version = 8;
    Strings::Assign(r->VersionName, "v8.1");
    Strings::Assign(r->RootText, "root text");
    r->StartTime = 1234.5;
    auto* g = static_cast<ViveroV8Group*>(Tree::Create(data, r));
    Strings::Assign(g->Label, "E-1");
    g->ExpNumber = 1;
    g->GroupReal = 2.5;
    series = static_cast<ViveroV8Series*>(Tree::Create(data, g));
    // The value rises by one for each real, 0.5, 1.5, 2.5 and on, so two fields exchanged or
    // shifted on the way through the file cannot compare equal.
    double v = 0.5;
    for (double* d : {&series->Time, &series->SeriesReal8, &series->VHold, &series->SeriesHold2,
                      &series->SeriesReal32, &series->SeriesReal40, &series->BackgroundNoise, &series->SeriesReal56,
                      &series->PipettePressure, &series->UserValue1, &series->UserValue2}) {
      *d = v++;
    }
    for (auto& d : series->SeriesReals326) d = v++;
    for (auto& d : series->SeriesReals366) d = v++;
    for (auto& d : series->LockInReals) d = v++;
    Strings::Assign(series->UserName1, "user one");
    Strings::Assign(series->UserUnit1, "m");
    Strings::Assign(series->Comment, "a comment");
    Strings::Assign(series->Unit1, "A");
    series->RecordingMode = 3;
    series->SeriesInt306 = 306;
    series->SeriesInt310 = -310;
    series->SeriesBytes322[3] = 9;
    series->LockInByte2 = 7;
    for (int i = 0; i < 104; ++i) series->AmplState.Bytes[i] = static_cast<uint8_t>(i + 1);
    sweep = static_cast<ViveroV8Sweep*>(Tree::Create(data, series));
    sweep->Time = 99.5;
    sweep->StimIndex = 2;
    sweep->SweepCount = 3;
    sweep->SecondTrace = true;
    Strings::Assign(sweep->Label, "sweep");
    sweep->DataOffset = 4096;
    sweep->DataFactor1 = 1e-12;
    sweep->TraceParams[4] = 4.25;
    sweep->DataPoints = 1000;
    sweep->PhotoPoints = 5;
    sweep->SweepReals142[3] = -1.5;
    sweep->SweepByte175 = 6;
    sweep->SweepBytes196[0] = 1;
    sweep->SweepReal188 = 188.5;
    sweep->SweepReal208 = 208.5;
  }
  void BuildStim() {
    stim = DefineStim("V8Stim.KD");
    auto* r = static_cast<StimV8Root*>(Tree::Create(stim, nullptr));
    r->Version = 8;
    stimulation = static_cast<StimV8Stimulation*>(Tree::Create(stim, r));
    StimV8Stimulation& s = *stimulation;
    Strings::Assign(s.EntryName, "IV");
    s.SampleInterval = 1e-4;
    s.NumberSweeps = 6;
    s.NumberLeaks = 4;
    s.LeakDelay = 0.1;
    // Field by field, so that the padding bytes of the record stay zero.
    auto trigger = [](StimV8Trigger& t, int16_t segment, double time, double r2, double r3, uint8_t b1,
                      uint8_t b2) {
      t.Segment = segment;
      t.Time = time;
      t.TriggerReal2 = r2;
      t.TriggerReal3 = r3;
      t.TriggerByte1 = b1;
      t.TriggerByte2 = b2;
    };
    trigger(s.Triggers[0], 2, 0.0005, 1.5, 2.5, 3, 0);
    trigger(s.Triggers[1], 1, 0.25, 0, 0, 9, 1);
    // Both bytes lie above 127, so a sign extension while packing them into one 16-bit word would
    // show.
    trigger(s.Triggers[2], 3, 0.5, 0, 0, 200, 255);
    // Two triggers count, but three are filled in: the third has to survive the file as well.
    s.NumberTriggers = 2;
    s.IncrementMode = 4;
    s.NumberChannels = 2;
    s.HoldingMode = 1;
    s.LogIncrement = true;
    s.DefaultAdc = 3;
    Strings::Assign(s.StimUnit1, "A");
    s.HoldingIncrement = 0.25;  // exact as a 32-bit real
    s.StimFlags = 0x8001;
    s.SweepHoldMode = 3;
    s.StimReals262[6] = 6.5;
    s.StimInt320 = 320;
    s.StimByte366 = 1;
    s.NoStartWait = 1;
    s.ActualAdcChannels = 2;
    s.StimReals376[2] = -2.5;
    s.StimInt404 = 404;
    // Three segments of classes 0, 1 and 2 with voltages -0.08, -0.07 and -0.06, durations of 10,
    // 20 and 30 ms and duration increments of 0, 1 and 2 ms. The first one is a holding segment.
    // The query test relies on these numbers.
    for (int k = 0; k < 3; ++k) {
      auto* g = static_cast<StimV8Segment*>(Tree::Create(stim, stimulation));
      g->SegmentClass = static_cast<uint8_t>(k);
      g->UseHolding = k == 0;
      g->Voltage = -0.08 + 0.01 * k;
      g->Duration = 0.01 * (k + 1);
      g->DeltaVFactor = 1.0;
      g->DeltaVIncrement = 0.005;
      g->DeltaTFactor = 1.0;
      g->DeltaTIncrement = 0.001 * k;
    }
  }
  Tree::TreeDescriptor* data = nullptr;
  Tree::TreeDescriptor* stim = nullptr;
  ViveroV8Series* series = nullptr;
  ViveroV8Sweep* sweep = nullptr;
  StimV8Stimulation* stimulation = nullptr;
};

TEST_F(Version8Test, DataRecordsRoundTripInBothByteOrders) {
  BuildData();
  ASSERT_EQ(TreeFiles::Store(S("v8.pul"), nullptr, data, true), 0);
  // Store sets the flags in the record in memory too, 1 + 8 = 9, so the comparison with the loaded
  // sweep further down sees the same value on both sides.
  EXPECT_EQ(sweep->SweepFlags, 9) << "bits 0 and 3 are set on every sweep written";
  for (const char* name : {"v8.pul", "v8swapped.pul"}) {
    // The third character tells the files apart: a dot in v8.pul, an s in v8swapped.pul. The
    // swapped file is written here, just before it is loaded.
    if (name[2] == 's') StoreSwapped(name, data, ViveroFileV8::SwapImage);
    ASSERT_EQ(Load(name, false), 0) << name << ": " << Tree::Error;
    EXPECT_EQ(ViveroFileV8::LoadResult, name[2] == 's' ? 2 : 1);
    // Compares whole records, padding included, which works because a new record starts as all
    // zero bytes.
    EXPECT_EQ(std::memcmp(Loaded(0), Tree::GetRoot(data), sizeof(ViveroV8Root)), 0) << name;
    EXPECT_EQ(std::memcmp(Loaded(1), Tree::Get(Tree::GetRoot(data), 1), sizeof(ViveroV8Group)), 0) << name;
    // The series' amplifier state goes through the version-8 state layout
    // field by field (its own round trip is the amplifier state's test);
    // every other byte of the record comes back as it was.
    const size_t state = offsetof(ViveroV8Series, AmplState);
    const size_t behind = state + sizeof(series->AmplState);
    const auto* loaded = static_cast<const uint8_t*>(Loaded(2));
    const auto* stored = reinterpret_cast<const uint8_t*>(series);
    EXPECT_EQ(std::memcmp(loaded, stored, state), 0) << name;
    EXPECT_EQ(std::memcmp(loaded + behind, stored + behind, sizeof(ViveroV8Series) - behind), 0) << name;
    EXPECT_EQ(std::memcmp(Loaded(3), sweep, sizeof(ViveroV8Sweep)), 0) << name;
  }
  EXPECT_TRUE(Alert::Questions().empty());
}

TEST_F(Version8Test, OlderSeriesAndSweepsAreReadByTheirLayout) {
  BuildData();
  ASSERT_EQ(TreeFiles::Store(S("v5.pul"), nullptr, data, true), 0);
  std::vector<uint8_t> f = ReadBytes("v5.pul");
  // The root starts at 8 + 4 * 4 = 24, behind the header and one 4-byte size for each of the four
  // levels. The series follows at 576 and the sweep at 1020. The step of 444 is the 440-byte
  // series record plus 4 bytes that the patch leaves alone.
  const size_t rootAt = 8 + 16, seriesAt = rootAt + 442 + 110, sweepAt = seriesAt + 444;
  Put<int16_t>(f, rootAt, 5);
  // Starts from zeros instead of the stored series, so a value found after loading comes from the
  // offsets patched here or from a default.
  std::vector<uint8_t> older(440, 0);
  Put<double>(older, 32, -0.07);  // VHold
  Put<double>(older, 90, 12.5);   // PipettePressure
  older[80] = 1;                  // RecordingMode
  std::memcpy(older.data() + 98, "old comment", 12);
  // The older layout has this number at 282; it is expected back in SeriesInt306.
  Put<int16_t>(older, 282, -5);
  std::memcpy(f.data() + seriesAt, older.data(), older.size());
  std::vector<uint8_t> sw(f.begin() + static_cast<std::ptrdiff_t>(sweepAt),
                          f.begin() + static_cast<std::ptrdiff_t>(sweepAt) + 216);
  Put<int32_t>(sw, 36, 777);  // SweepInt36 becomes DataPoints
  // Fills 104 to 215, the rest of the 216-byte record, with a pattern that would show up in the
  // loaded fields if it were read.
  std::memset(sw.data() + 104, 0xEE, 112);  // nothing behind 103 is read
  std::memcpy(f.data() + sweepAt, sw.data(), sw.size());
  WriteBytes("v5.pul", f);

  ASSERT_EQ(Load("v5.pul", false), 0) << Tree::Error;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "This is an older \"pul\"-file version (v5).\rLoad anyway?");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 1);
  auto* s = static_cast<ViveroV8Series*>(Loaded(2));
  EXPECT_EQ(s->VHold, -0.07);
  EXPECT_EQ(s->PipettePressure, 12.5);
  EXPECT_EQ(s->RecordingMode, 1);
  EXPECT_STREQ(s->Comment, "old comment");
  EXPECT_EQ(s->SeriesInt306, -5);
  // The patched series holds no units, so A and V are defaults filled in by the conversion. Just
  // the first character is compared.
  EXPECT_EQ(std::string(s->Unit1, 1), "A");
  EXPECT_EQ(std::string(s->Unit2, 1), "V");
  EXPECT_EQ(s->UserValue1, 0.0);
  auto* w = static_cast<ViveroV8Sweep*>(Loaded(3));
  EXPECT_EQ(w->DataPoints, 777);
  EXPECT_EQ(w->SweepReals142[2], sweep->DataFactor1);
  EXPECT_EQ(w->SweepReal208, 0.0);
  // BuildData set this to true, so false shows that the stored byte was not taken over.
  EXPECT_FALSE(w->SecondTrace) << "version 5 sweeps have no second trace";
  EXPECT_EQ(ViveroFileV8::PresentVersion, 5);

  // The file bytes stay the same and the root's version alone decides. Version 6 asks with default
  // yes and loads, 3 and 9 ask with default no and are refused, and 7 loads without a question.
  struct Case {
    int16_t version;
    const char* lead;
    int32_t defaultAnswer;
  } cases[] = {{6, "This is an older", 1}, {3, "This is a too old", 0}, {9, "This is an unknown", 0},
               {7, "", 0}};
  for (const auto& c : cases) {
    Put<int16_t>(f, rootAt, c.version);
    WriteBytes("v5.pul", f);
    // Questions pile up across loads, so the list is emptied to make the size check below count
    // this load alone.
    Alert::ClearQuestions();
    const int32_t code = Load("v5.pul", false);
    if (c.lead[0] == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(Alert::Questions().empty());
      continue;
    }
    ASSERT_EQ(Alert::Questions().size(), 1u) << c.version;
    // Finding the lead at position 0 makes this a test for the start of the text.
    EXPECT_EQ(Alert::Questions()[0].text.rfind(c.lead, 0), 0u) << c.version;
    EXPECT_EQ(Alert::Questions()[0].defaultAnswer, c.defaultAnswer);
    EXPECT_EQ(code == 0, c.defaultAnswer == 1);
  }
}

TEST_F(Version8Test, StimulusRecordsRoundTripInBothByteOrders) {
  BuildStim();
  ASSERT_EQ(TreeFiles::Store(S("v8.pgf"), nullptr, stim, true), 0);
  EXPECT_FALSE(StimFileV8::MustConvert);
  for (const char* name : {"v8.pgf", "v8swapped.pgf"}) {
    if (name[2] == 's') StoreSwapped(name, stim, StimFileV8::SwapImage);
    ASSERT_EQ(Load(name, true), 0) << name << ": " << Tree::Error;
    EXPECT_EQ(static_cast<StimV8Root*>(Loaded(0))->Version, 8);
    EXPECT_EQ(std::memcmp(Loaded(1), stimulation, sizeof(StimV8Stimulation)), 0) << name;
    for (int32_t k = 1; k <= 3; ++k) {
      EXPECT_EQ(std::memcmp(Tree::Get(Loaded(1), k), Tree::Get(stimulation, k), sizeof(StimV8Segment)), 0)
          << name << " segment " << k;
    }
  }
  // The trigger bytes are one set16 on file: low byte first in value.
  std::vector<uint8_t> f = ReadBytes("v8.pgf");
  // The third trigger's bytes lie at 120 + 2 * 28 + 26 = 202 in the stimulation: a trigger takes
  // 28 bytes on file, a 2-byte segment, three 8-byte reals and the packed word. Here the word is
  // 200 + 65280 = 65480.
  uint16_t packed = 0;
  std::memcpy(&packed, f.data() + 8 + 12 + 6 + 202, 2);
  EXPECT_EQ(packed, 200 + 256 * 255);
}

TEST_F(Version8Test, OnlyRootsThatNeedItAreConverted) {
  stim = DefineStim("V8Root.KD");
  static_cast<StimV8Root*>(Tree::Create(stim, nullptr))->Version = 8;
  ASSERT_EQ(TreeFiles::Store(S("root.pgf"), nullptr, stim, true), 0);
  ASSERT_EQ(Load("root.pgf", true), 0);
  EXPECT_EQ(StimFileV8::LoadResult, 0) << "an unswapped version-8 root stays as read";
  StoreSwapped("rootswapped.pgf", stim, StimFileV8::SwapImage);
  // A result of 2 stands for a byte-swapped record, against 0 for one that needed no work. The
  // version must read 8 after the swap.
  ASSERT_EQ(Load("rootswapped.pgf", true), 0);
  EXPECT_EQ(StimFileV8::LoadResult, 2);
  EXPECT_EQ(static_cast<StimV8Root*>(Loaded(0))->Version, 8);
}

TEST_F(Version8Test, Version5StimulationsAreReadIntoTheVersion8Form) {
  BuildStim();
  ASSERT_EQ(TreeFiles::Store(S("v5.pgf"), nullptr, stim, true), 0);
  std::vector<uint8_t> f = ReadBytes("v5.pgf");
  const size_t rootAt = 8 + 12, stimAt = rootAt + 6;
  Put<int16_t>(f, rootAt, 5);
  // The first 120 bytes are kept as stored, since both layouts agree on the part up to the
  // triggers; the entry name checked later comes from there.
  std::vector<uint8_t> older(f.begin() + static_cast<std::ptrdiff_t>(stimAt),
                             f.begin() + static_cast<std::ptrdiff_t>(stimAt) + 408);
  std::memset(older.data() + 120, 0x5A, 408 - 120);  // bytes of the newer layout must not leak in
  // An older trigger takes 18 bytes, a segment and two reals, against 28 now. Three of them end at
  // 120 + 54 = 174, which is where the older layout has NumberTriggers.
  for (int t = 0; t < 3; ++t) {
    Put<int16_t>(older, 120 + 18 * t, static_cast<int16_t>(t + 1));
    Put<double>(older, 122 + 18 * t, 0.125 * (t + 1));
    Put<double>(older, 130 + 18 * t, 0.0);
  }
  Put<int16_t>(older, 174, 2);     // NumberTriggers
  older[181] = 3;                  // IncrementMode
  Put<int32_t>(older, 186, 216);   // StimInt216
  // The 4 is there to be ignored: the loaded stimulation must report 1 channel.
  Put<int16_t>(older, 190, 4);     // NumberChannels (version 5: always 1)
  older[193] = 2;                  // HoldingMode
  std::memcpy(f.data() + stimAt, older.data(), older.size());
  WriteBytes("v5.pgf", f);

  ASSERT_EQ(Load("v5.pgf", true), 0) << Tree::Error;
  EXPECT_TRUE(StimFileV8::MustConvert);
  EXPECT_EQ(static_cast<StimV8Root*>(Loaded(0))->Version, 8);
  const auto& s = *static_cast<StimV8Stimulation*>(Loaded(1));
  EXPECT_STREQ(s.EntryName, "IV");
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(s.Triggers[t].Segment, t + 1);
    EXPECT_EQ(s.Triggers[t].Time, 0.125 * (t + 1));
    EXPECT_EQ(s.Triggers[t].TriggerReal3, 5.0);
    EXPECT_EQ(s.Triggers[t].TriggerByte1, 0) << "no trigger bytes in the older layout";
    EXPECT_EQ(s.Triggers[t].TriggerByte2, 0);
  }
  EXPECT_EQ(s.NumberTriggers, 2);
  EXPECT_EQ(s.IncrementMode, 3);
  EXPECT_EQ(s.StimInt212, 216);
  EXPECT_EQ(s.NumberChannels, 1);
  EXPECT_EQ(s.HoldingMode, 2);
  EXPECT_EQ(s.DefaultAdc, 3);
  EXPECT_EQ(s.StimInt228, 6);
  EXPECT_EQ(std::string(s.StimUnit1, 1), "A");
  EXPECT_EQ(std::string(s.StimUnit2, 1), "V");
  EXPECT_EQ(s.StimReal244, 1.0);
  // The stored record had 0x8001 here and the patch put 0x5A bytes over it, so 0 shows that
  // neither was read.
  EXPECT_EQ(s.StimFlags, 0);
  EXPECT_EQ(s.ActualAdcChannels, 0);
  EXPECT_EQ(s.StimInt404, 0);

  // Written again, it is a version-8 file.
  ASSERT_EQ(TreeFiles::Store(S("again.pgf"), nullptr, reader, true), 0);
  // The rewritten file follows the version-8 offsets: the trigger count has moved from 174 to 120
  // + 3 * 28 = 204, and the third real of the second trigger lies 2 + 8 + 8 = 18 bytes into it.
  const std::vector<uint8_t> again = ReadBytes("again.pgf");
  int16_t version = 0;
  std::memcpy(&version, again.data() + rootAt, 2);
  EXPECT_EQ(version, 8);
  int16_t triggers = 0;
  std::memcpy(&triggers, again.data() + stimAt + 204, 2);
  EXPECT_EQ(triggers, 2);
  double real3 = 0;
  std::memcpy(&real3, again.data() + stimAt + 120 + 28 + 18, 8);
  EXPECT_EQ(real3, 5.0);
}

TEST_F(Version8Test, StimulusQueries) {
  BuildStim();
  StimV8Stimulation& s = *stimulation;
  s.LogIncrement = false;
  std::vector<double> steps;
  // Base 0 and increment 1 make the result the step number itself. Mode 4 takes the six steps from
  // both ends in turn: lowest, highest, second lowest and so on.
  for (int32_t w = 1; w <= 6; ++w) steps.push_back(StimDecodeV8::IncrementedValue(w, &s, 0, 1, 1));
  EXPECT_EQ(steps, (std::vector<double>{0, 5, 1, 4, 2, 3})) << "alternate";
  s.IncrementMode = 0;
  EXPECT_EQ(StimDecodeV8::IncrementedValue(3, &s, 2, 1, 0), 2.0) << "a factor of 0 leaves the base";
  EXPECT_EQ(StimDecodeV8::IncrementedValue(3, &s, 2, 1, -1), 2.0);
  // Sweep 3 is step 2. Linear growth gives 2 + 2 * 3 * 3 = 20, while the logarithmic form below
  // gives 2 + 3 = 5.
  EXPECT_NEAR(StimDecodeV8::IncrementedValue(3, &s, 2, 1, 3), 2 + 2 * 9.0, 1e-12);
  s.LogIncrement = true;
  EXPECT_NEAR(StimDecodeV8::IncrementedValue(3, &s, 2, 1, 3), 2 + 3.0, 1e-12);
  s.LogIncrement = false;

  // Segments: 10 ms (class 0), 20 ms (class 1), 30 ms (class 2, not stored),
  // with duration increments of 0, 1 and 2 ms; scan rates off.
  s.StimFlags = 0;
  const auto* g2 = static_cast<const StimV8Segment*>(Tree::Get(stimulation, 2));
  // Two increments of 1 ms by the third sweep: 20 + 2 = 22 ms.
  EXPECT_NEAR(StimDecodeV8::SegmentDuration(3, &s, g2), 0.022, 1e-12);
  int32_t first = 0, count = 0;
  // At 0.1 ms per sample, segment 1 takes 100 samples, so segment 2 starts at 100 and holds 200. A
  // segment that is not stored still reports its start, 300 for the third.
  StimDecodeV8::GetSegmentIndex(1, &s, 2, first, count);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(count, 200);
  StimDecodeV8::GetSegmentIndex(1, &s, 3, first, count);
  EXPECT_EQ(count, 0) << "class 2 counts 0";
  EXPECT_EQ(first, 300);
  // Trigger 1 at 0.5 ms into segment 2: recording starts at sample 105.
  EXPECT_EQ(StimDecodeV8::DataDelay(1, &s), 105);
  // Positions are now relative to the recorded data. Segment 2 spans 100 to 300 and recording
  // starts at 105, so its first 5 samples are cut off and 195 remain from position 0.
  StimDecodeV8::SegmentPoints(1, &s, 2, first, count);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 195);
  StimDecodeV8::SegmentPoints(1, &s, 1, first, count);
  EXPECT_EQ(count, 0) << "before the trigger's segment";

  ViveroV8Series sr{};
  sr.VHold = 0.06;
  sr.SeriesHold2 = 0.01;
  // The mode picks the formula: 5 takes SeriesHold2 as it is, 1 takes it minus VHold, 0 takes the
  // negated VHold and 3 takes VHold unchanged.
  const struct {
    uint8_t mode;
    double holding;
  } holdings[] = {{5, 0.01}, {1, 0.01 - 0.06}, {0, -0.06}, {3, 0.06}};
  for (const auto& h : holdings) {
    sr.RecordingMode = h.mode;
    EXPECT_NEAR(StimDecodeV8::SeriesHolding(&sr), h.holding, 1e-15) << int(h.mode);
  }
  sr.RecordingMode = 3;
  s.SweepHoldMode = 0;
  // Two earlier sweeps add the increment of 0.25 twice: 0.06 + 0.5 = 0.56.
  EXPECT_NEAR(StimDecodeV8::SweepHolding(&sr, 3, &s), 0.06 + 0.25 * 2, 1e-12);
  // Mode 3: each sweep starts at the last segment's level of the sweep before
  // (relative amplitudes: holding + voltage, growing by 0.005 per sweep).
  s.SweepHoldMode = 3;
  s.HoldingMode = 1;
  // Sweep 1 holds at 0.06 and ends at 0.06 - 0.06 = 0, where sweep 2 starts. Its last segment has
  // grown to -0.055, so sweep 3 starts at 0 - 0.055.
  EXPECT_NEAR(StimDecodeV8::SweepHolding(&sr, 3, &s), 0.06 + (-0.06) + (-0.06 + 0.005), 1e-12);
  const auto* g1 = static_cast<const StimV8Segment*>(Tree::Get(stimulation, 1));
  EXPECT_NEAR(StimDecodeV8::SegmentVoltage(&sr, 1, &s, g1), 0.06, 1e-12) << "a holding segment";
  EXPECT_NEAR(StimDecodeV8::SegmentVoltage(&sr, 1, &s, g2), -0.07 + 0.06, 1e-12);

  // Trigger inputs: bytes 3, 9 (input 4), 200 (none) over three triggers.
  s.NumberTriggers = 3;
  EXPECT_EQ(StimDecodeV8::GetAdcChannels(&s), 3);
  // Trigger 2 now names the same input as trigger 1. An input named twice counts once, so the
  // result drops from 3 to 2.
  s.Triggers[1].TriggerByte1 = 3;
  EXPECT_EQ(StimDecodeV8::GetAdcChannels(&s), 2);
}

// Sample intervals and sweep numbers come from files: the segment and delay
// counts saturate, and a sample interval that is not positive gives none.
TEST_F(Version8Test, StimulusCountsFromDamagedRecords) {
  BuildStim();
  StimV8Stimulation& s = *stimulation;
  s.StimFlags = 0;
  s.IncrementMode = 0;
  auto* g1 = static_cast<StimV8Segment*>(Tree::Get(stimulation, 1));
  g1->Duration = -1.0;  // with segment 2 (20 ms) the sum lies below 0
  // With 1e-310 the quotients overflow a double: -1 s gives the lowest int32 as start and 20 ms
  // the highest as count. The delay of -1 matches INT32_MIN + INT32_MAX, the limited start plus
  // the limited trigger time. Zero, negative and NaN intervals give 0 throughout.
  struct Case {
    double interval;
    int32_t first, count, delay;
  } cases[] = {
      {1e-310, INT32_MIN, INT32_MAX, -1},
      {0.0, 0, 0, 0},
      {-1e-300, 0, 0, 0},
      {std::nan(""), 0, 0, 0},
  };
  for (const Case& c : cases) {
    s.SampleInterval = c.interval;
    // Starts at -1 so that an expected 0 has to be written by the call.
    int32_t first = -1, count = -1;
    StimDecodeV8::GetSegmentIndex(1, &s, 2, first, count);
    EXPECT_EQ(first, c.first) << c.interval;
    EXPECT_EQ(count, c.count) << c.interval;
    EXPECT_EQ(StimDecodeV8::DataDelay(1, &s), c.delay) << c.interval;
    StimDecodeV8::SegmentPoints(1, &s, 2, first, count);
    EXPECT_GE(count, 0) << c.interval;
  }

  ViveroV8Series sr{};
  sr.RecordingMode = 3;
  sr.VHold = 0.06;
  s.SweepHoldMode = 0;
  // The 1.0 keeps the expected value in floating point, where INT32_MIN - 1 does not overflow. The
  // result is near -5.4e8, hence the wide tolerance.
  EXPECT_NEAR(StimDecodeV8::SweepHolding(&sr, INT32_MIN, &s), 0.06 + 0.25 * (INT32_MIN - 1.0), 1.0);
  // Each sweep starting at the last level of the one before: a sweep number
  // beyond any sequence ends the walk after the longest one.
  s.SweepHoldMode = 3;
  // Both numbers must stop after the same steps, so the results are compared exactly. Without the
  // limit the first call would walk about two billion sweeps.
  EXPECT_EQ(StimDecodeV8::SweepHolding(&sr, INT32_MAX, &s),
            StimDecodeV8::SweepHolding(&sr, StimDecode::MostSweeps + 1, &s));
}

}  // namespace
