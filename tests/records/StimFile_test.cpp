/*
 * Checks how stimulation trees are written to and read from .pgf files. The fixture builds one
 * chain of root, stimulation, channel and segment, filled with telling values, and keeps it as the
 * reference. Tests store that tree, in several cases patch bytes of the file at fixed offsets to
 * imitate older forms, load it again and compare the loaded records with the reference. Other
 * tests look at the written images byte by byte, at the questions raised while loading, and at the
 * block size of each level.
 */
#include "records/StimFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/records/RecordsTestSupport.h"

namespace {

// One DistinctValues runs through the four Fill overloads, so numbering carries on from record to
// record. A field left out of its overload keeps the value it had on creation, and a load that
// drops it could then go unnoticed.
void Fill(StimRootRecord& r, DistinctValues& c) {
  r.NodeFlags = 1;
  // Must be 1000, the version written for a root whatever the record holds; with another value the
  // stored and loaded roots would not match.
  r.Version = 1000;
  c.Text(r.VersionName);
  r.MaxSamplePoints = c.Next();
  r.ParamRowsStored = 1;
  for (auto& row : r.ParamValues) {
    for (auto& v : row) v = c.Real();
  }
  for (auto& name : r.ParamNames) c.Text(name);
  // Counts down from 255, so the first byte is 255 and the second 254. The layout test looks for
  // that 255 at offset 448.
  for (size_t i = 0; i < sizeof r.RootBlock; ++i) r.RootBlock[i] = static_cast<uint8_t>(255 - i);
}

void Fill(StimulationRecord& r, DistinctValues& c) {
  c.Text(r.EntryName);
  c.Text(r.FileName);
  c.Text(r.AnalName);
  r.DataStartSegment = c.Next();
  // The braces hold pointers of one type, so a field of another type put in this list does not
  // compile.
  for (double* d : {&r.DataStartTime, &r.SampleInterval, &r.SweepInterval, &r.LeakDelay, &r.FilterFactor}) {
    *d = c.Real();
  }
  for (int32_t* i : {&r.NumberSweeps, &r.NumberLeaks, &r.Averages, &r.ActualDacChannels, &r.ActualAdcChannels}) {
    *i = c.Next();
  }
  r.ExtTrigger = 2;
  r.HtTemplate = 1;
  r.LeakCompMode = 1;
  // With the same value in each flag a lost one shows up as false, but two exchanged ones would
  // not be noticed by a round trip.
  for (bool* b : {&r.NoStartWait, &r.UseScanRates, &r.LockInWaves, &r.ChirpWaves, &r.NoContinuousRedraw,
                  &r.BreakOnNext, &r.SlowSampling, &r.HtExpanded, &r.ReplayNotify}) {
    *b = true;
  }
}

void Fill(ChannelRecord& r, DistinctValues& c) {
  r.DacChannel = static_cast<int16_t>(c.Next());
  r.DacBit = static_cast<int16_t>(c.Next());
  r.DacKind = 1;
  r.AmplMode = 2;
  r.OwnSegTime = r.SetLastSegVmemb = true;
  // Sets bits 0, 1 and 8 and leaves bit 3 clear. Bit 3 is the one the chirp defaults test sets,
  // where SineKind comes back as 2.
  r.StimToDacFlags = 0x0103;
  c.Text(r.DacUnit);
  c.Text(r.AdcUnit);
  c.Text(r.BuildInstruction);
  for (double* d : {&r.DacTimeOffset, &r.Holding, &r.LeakHolding, &r.LeakSize, &r.LockInVReversal, &r.SineCycle,
                    &r.SineAmplitude, &r.SquareCycle, &r.SquarePosAmplitude, &r.SquareNegAmplitude,
                    &r.SquareDurFactor, &r.SquareStep, &r.ChirpAmplitude, &r.ChirpStartFreq, &r.ChirpEndFreq,
                    &r.ChirpMinPoints, &r.AdcTimeOffset, &r.BreakLevel}) {
    *d = c.Real();
  }
  for (int32_t* i : {&r.LockInSkip, &r.LockInAverage, &r.LockInVChannel, &r.ChirpSkip, &r.PhotoCycles,
                     &r.PhotoCycleSegments, &r.RoiCount, &r.LinkedChannel, &r.ZeroSegment, &r.RelevantXSegment,
                     &r.RelevantYSegment, &r.CompressionFactor, &r.CompressionSkip, &r.CompressionOffset,
                     &r.PhotoChannel, &r.ImagingRows}) {
    *i = c.Next();
  }
  // Numbers the bytes 20 to 33 in list order: SineKind gets 22, SineAmplSource 23, ChirpKind 27,
  // BreakMode 33. Inserting a field shifts the numbers behind it, which is harmless to tests that
  // compare with the record instead of a literal.
  uint8_t v = 20;
  for (uint8_t* b : {&r.LeakHoldMode, &r.ImagingBinning, &r.SineKind, &r.SineAmplSource, &r.SquareKind,
                     &r.SquarePosSource, &r.SquareNegSource, &r.ChirpKind, &r.PreChirp, &r.ChirpAmplSource,
                     &r.PhotoAdaptLength, &r.AdcKind, &r.LeakStoreMode, &r.BreakMode}) {
    *b = v++;
  }
  // Replaces the 20 given by the loop. The mode can be changed by loading: a stored 3 comes back
  // as 2 in the chirp defaults test, while 1 has to survive the round trip.
  r.LeakHoldMode = 1;
  for (bool* b : {&r.LeakAlternate, &r.AltLeakAveraging, &r.LeakDovurOn, &r.SineWave, &r.SquareWave,
                  &r.ChirpWave, &r.DoWrite}) {
    *b = true;
  }
  r.AdcChannel = static_cast<int16_t>(c.Next());
  r.CompressionMode = 4;
}

void Fill(StimSegmentRecord& r, DistinctValues& c) {
  r.SegmentClass = 1;
  r.StoreKind = 2;
  r.VoltageIncMode = 7;
  r.DurationIncMode = 10;
  for (double* d : {&r.Voltage, &r.DeltaVFactor, &r.DeltaVIncrement, &r.Duration, &r.DeltaTFactor,
                    &r.DeltaTIncrement, &r.ScanRate}) {
    *d = c.Real();
  }
  r.VoltageSource = c.Next();
  r.DurationSource = c.Next();
}

// Holds the reference tree, a single record on each of the four levels. GoogleTest makes a new
// fixture for each test, so a test may change these records before storing without affecting the
// others.
class StimFileTest : public TreeFileTest {
 protected:
  StimFileTest() : TreeFileTest(kStimForm) {}
  void SetUp() override {
    TreeFileTest::SetUp();
    tree = Define("StimWriter.KD");
    // Shared by the Fill calls below; a fresh one for each record would start the values over.
    DistinctValues c;
    // Parents come first, since each later Create call takes the record above it. The null parent
    // marks the root.
    root = static_cast<StimRootRecord*>(Tree::Create(tree, nullptr));
    Fill(*root, c);
    stimulation = static_cast<StimulationRecord*>(Tree::Create(tree, root));
    Fill(*stimulation, c);
    channel = static_cast<ChannelRecord*>(Tree::Create(tree, stimulation));
    Fill(*channel, c);
    segment = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
    Fill(*segment, c);
  }
  // Offsets of the records in a file of this fixture's tree.
  static constexpr size_t kRootAt = 8 + 4 * 4, kStimulationAt = kRootAt + 1148, kChannelAt = kStimulationAt + 252;

  StimRootRecord* root = nullptr;
  StimulationRecord* stimulation = nullptr;
  ChannelRecord* channel = nullptr;
  StimSegmentRecord* segment = nullptr;
};

TEST_F(StimFileTest, RecordsRoundTripFieldByFieldInBothByteOrders) {
  for (const char* order : {"native", "swapped"}) {
    const std::string name = std::string(order) + ".pgf";
    if (order[0] == 'n') {
      ASSERT_EQ(TreeFiles::Store(S(name), nullptr, tree, true), 0);
    } else {
      // SwapImage turns the records into the opposite byte order, so the same Load call has to
      // recognise the order and turn them back.
      StoreSwapped(name, tree, StimFile::SwapImage);
    }
    ASSERT_EQ(Load(name), 0) << order << ": " << Tree::Error;
    // 1 reports a file in native order, 2 one that had to be swapped.
    EXPECT_EQ(StimFile::LoadResult, order[0] == 'n' ? 1 : 2);
    // Compares whole structs, padding included, and doubles bit for bit. A field missed by the
    // writer, the reader or the swapping shows up here without being named.
    EXPECT_EQ(std::memcmp(root, Loaded(0), sizeof(StimRootRecord)), 0) << order;
    EXPECT_EQ(std::memcmp(stimulation, Loaded(1), sizeof(StimulationRecord)), 0) << order;
    EXPECT_EQ(std::memcmp(channel, Loaded(2), sizeof(ChannelRecord)), 0) << order;
    EXPECT_EQ(std::memcmp(segment, Loaded(3), sizeof(StimSegmentRecord)), 0) << order;
  }
  EXPECT_TRUE(Alert::Questions().empty());
}

TEST_F(StimFileTest, WrittenRecordsKeepTheirLayout) {
  // A wrong version on purpose: building the image has to correct it in the record itself as well
  // as in the bytes.
  root->Version = 9;
  const auto r = Image(root, 0);
  EXPECT_EQ(root->Version, 1000) << "every root written is version 1000";
  int32_t version = 0;
  std::memcpy(&version, r.data(), 4);
  EXPECT_EQ(version, 1000);
  double last = 0;
  // Row 0 lies elsewhere; rows 1 to 7 of ten values start at 580. Row 7, column 9 is therefore
  // value 6 * 10 + 9 = 69 of that block, at 1132, and the block ends at 1140, where the four zero
  // bytes checked next begin.
  std::memcpy(&last, r.data() + 580 + 69 * 8, 8);
  EXPECT_EQ(last, root->ParamValues[7][9]);
  for (size_t at : {576, 577, 578, 579, 1140, 1141, 1142, 1143}) EXPECT_EQ(r[at], 0) << "root byte " << at;
  EXPECT_EQ(r[448], 255) << "the opaque block";

  const auto s = Image(stimulation, 1);
  for (size_t at : {169, 170, 242, 243, 244}) EXPECT_EQ(s[at], 0) << "stimulation byte " << at;
  for (size_t at = 176; at < 240; ++at) ASSERT_EQ(s[at], 0) << "stimulation byte " << at;
  EXPECT_EQ(s[171], 1);
  EXPECT_EQ(s[241], 1);

  const auto c = Image(channel, 2);
  // Loading tells the layouts apart by this byte: 1 here, but a printable character where an older
  // record has its text.
  EXPECT_EQ(c[216], 1) << "the current channel layout";
  for (size_t at = 92; at < 96; ++at) EXPECT_EQ(c[at], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[264])), channel->BuildInstruction);
  double scanRate = 0;
  const auto g = Image(segment, 3);
  std::memcpy(&scanRate, g.data() + 72, 8);
  EXPECT_EQ(scanRate, segment->ScanRate) << "behind the checksum";
  for (size_t at = 64; at < 72; ++at) EXPECT_EQ(g[at], 0);

  // Neighbouring fields of one type: two of them exchanged would still round
  // trip, but not lie at their offsets.
  const struct {
    const std::vector<uint8_t>& image;
    size_t at;
    int32_t value;
  } integers[] = {
      {r, 40, root->MaxSamplePoints},          {r, 44, root->ParamRowsStored},
      {s, 100, stimulation->DataStartSegment}, {s, 144, stimulation->NumberSweeps},
      {s, 148, stimulation->NumberLeaks},      {s, 152, stimulation->Averages},
      {s, 156, stimulation->ActualDacChannels}, {s, 160, stimulation->ActualAdcChannels},
      {c, 4, channel->LinkedChannel},          {c, 8, channel->CompressionFactor},
      {c, 32, channel->RelevantXSegment},      {c, 36, channel->RelevantYSegment},
      {c, 80, channel->CompressionSkip},       {c, 88, channel->ZeroSegment},
      {c, 160, channel->LockInSkip},           {c, 164, channel->PhotoCycles},
      {c, 168, channel->PhotoCycleSegments},   {c, 172, channel->LockInAverage},
      {c, 176, channel->RoiCount},             {c, 180, channel->ChirpSkip},
      {c, 220, channel->LockInVChannel},       {c, 248, channel->CompressionOffset},
      {c, 252, channel->PhotoChannel},         {c, 392, channel->ImagingRows},
      {g, 16, segment->VoltageSource},         {g, 44, segment->DurationSource},
  };
  for (const auto& f : integers) EXPECT_EQ(At<int32_t>(f.image, f.at), f.value) << "integer at " << f.at;
  // File offsets are packed without regard to alignment: the segment has a real at 8, an integer
  // at 16 and the next real at 20, which is no multiple of 8. Struct offsets cannot stand in for
  // these numbers.
  const struct {
    const std::vector<uint8_t>& image;
    size_t at;
    double value;
  } reals[] = {
      {s, 104, stimulation->DataStartTime},  {s, 112, stimulation->SampleInterval},
      {s, 120, stimulation->SweepInterval},  {s, 128, stimulation->LeakDelay},
      {s, 136, stimulation->FilterFactor},   {c, 48, channel->Holding},
      {c, 56, channel->LeakHolding},         {c, 64, channel->LeakSize},
      {c, 96, channel->SineCycle},           {c, 104, channel->SineAmplitude},
      {c, 112, channel->LockInVReversal},    {c, 120, channel->ChirpStartFreq},
      {c, 128, channel->ChirpEndFreq},       {c, 136, channel->ChirpMinPoints},
      {c, 144, channel->SquareNegAmplitude}, {c, 152, channel->SquareDurFactor},
      {c, 184, channel->ChirpAmplitude},     {c, 200, channel->DacTimeOffset},
      {c, 208, channel->AdcTimeOffset},      {c, 224, channel->SquareStep},
      {c, 232, channel->SquareCycle},        {c, 240, channel->SquarePosAmplitude},
      {c, 256, channel->BreakLevel},         {g, 8, segment->Voltage},
      {g, 20, segment->DeltaVFactor},        {g, 28, segment->DeltaVIncrement},
      {g, 36, segment->Duration},            {g, 48, segment->DeltaTFactor},
      {g, 56, segment->DeltaTIncrement},
  };
  for (const auto& f : reals) EXPECT_EQ(At<double>(f.image, f.at), f.value) << "real at " << f.at;
}

// Short roots carry just the first row of parameter values; the later rows load as zero. The
// version is patched into the file because storing would write 1000.
TEST_F(StimFileTest, OlderRootsUseTheShortForm) {
  ASSERT_EQ(TreeFiles::Store(S("r.pgf"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("r.pgf");
  struct Case {
    int32_t version, rowsStored;
    bool full;
  } cases[] = {{9, 0, false}, {9, 1, true}, {1000, 0, true}, {999, 1, false}};
  // Version 1000 is full even with no rows flagged, and version 9 is full if the flag at 44 is
  // set. For 999 the same flag does not count, so the rule is not a plain comparison of versions.
  for (const auto& c : cases) {
    std::memcpy(file.data() + kRootAt, &c.version, 4);
    std::memcpy(file.data() + kRootAt + 44, &c.rowsStored, 4);
    WriteBytes("r.pgf", file);
    // The answer 1 lets loading go on if the version raises a question.
    Alert::QueueAnswers({1});
    ASSERT_EQ(Load("r.pgf"), 0) << c.version;
    auto* r = static_cast<StimRootRecord*>(Loaded(0));
    EXPECT_EQ(r->ParamValues[0][3], root->ParamValues[0][3]);
    EXPECT_EQ(r->ParamValues[7][9], c.full ? root->ParamValues[7][9] : 0.0) << c.version << "/" << c.rowsStored;
  }
  // A short root takes its checksum from 580 (where the full form has row 1).
  StimBase::State.GlpMode = true;
  const int32_t nine = 9, none = 0;
  std::memcpy(file.data() + kRootAt, &nine, 4);
  std::memcpy(file.data() + kRootAt + 44, &none, 4);
  // The file was stored in full form, so these bytes hold the start of row 1 and would be taken
  // for a checksum.
  std::memset(file.data() + kRootAt + 580, 0, 4);
  WriteBytes("r.pgf", file);
  Alert::ClearQuestions();
  EXPECT_EQ(Load("r.pgf"), 0) << "a zero checksum at 580 is not checked";
  EXPECT_TRUE(Alert::Questions().empty());
  const uint32_t wrong = 12345;
  std::memcpy(file.data() + kRootAt + 580, &wrong, 4);
  WriteBytes("r.pgf", file);
  // The answer 2 to the checksum question makes Load fail.
  Alert::QueueAnswers({2});
  EXPECT_NE(Load("r.pgf"), 0) << "a mismatching checksum at 580 is";
  ASSERT_EQ(Alert::Questions().size(), 1u);
  // The first 22 characters end right after StimTree; the rest of the text is left open.
  EXPECT_EQ(Alert::Questions()[0].text.substr(0, 22), "CRC error in \"StimTree");
}

TEST_F(StimFileTest, VersionQuestions) {
  ASSERT_EQ(TreeFiles::Store(S("v.pgf"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("v.pgf");
  struct Case {
    int32_t version;
    const char* question;  // empty: no question
    int32_t defaultAnswer;
  } cases[] = {
      {1000, "", 0},
      {9, "", 0},
      {10, "This is an older \"pgf\"-file version (v10).\rLoad anyway?", 1},
      {8, "This is an unknown \"pgf\"-file version (v8).\rLoad anyway?", 0},
      {1001, "This is an unknown \"pgf\"-file version (v1001).\rLoad anyway?", 0},
  };
  // No answer is queued, so the outcome follows the default of the question: version 10 defaults
  // to 1 and loads, 8 and 1001 default to 0 and are refused.
  for (const auto& c : cases) {
    std::memcpy(file.data() + kRootAt, &c.version, 4);
    WriteBytes("v.pgf", file);
    // Drops the question of the previous case, as exactly one is expected below.
    Alert::ClearQuestions();
    const int32_t code = Load("v.pgf");
    if (c.question[0] == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(Alert::Questions().empty()) << c.version;
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u) << c.version;
      EXPECT_EQ(Alert::Questions()[0].text, c.question);
      EXPECT_EQ(Alert::Questions()[0].defaultAnswer, c.defaultAnswer);
      EXPECT_EQ(code == 0, c.defaultAnswer == 1);
    }
  }
}

TEST_F(StimFileTest, ChannelsOfTheOlderLayoutAreMovedOnReading) {
  ASSERT_EQ(TreeFiles::Store(S("c.pgf"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("c.pgf");
  // The channel starts at 24 + 1148 + 252 = 1424. Each record takes four bytes more in the file
  // than its block size, 1144 and 248 for the two levels above.
  uint8_t* c = file.data() + kChannelAt;
  std::memset(c + 216, 0, 400 - 216);  // older records end their fields at 216
  // The eight characters fill 216 to 223 and the cleared bytes behind them end the string. Read by
  // the current layout, LockInVChannel at 220 would be made of the letters TEXT, hence the check
  // for 0 below.
  std::memcpy(c + 216, "OLD TEXT", 8);  // a printable first character
  const uint32_t oldSum = 0;  // no checksum outside GLP mode
  std::memcpy(c + 268, &oldSum, 4);
  WriteBytes("c.pgf", file);
  ASSERT_EQ(Load("c.pgf"), 0) << Tree::Error;
  auto* ch = static_cast<ChannelRecord*>(Loaded(2));
  EXPECT_STREQ(ch->BuildInstruction, "OLD TEXT");
  EXPECT_EQ(ch->SquareStep, 0.0) << "fields behind 216 read as zero, not as text";
  EXPECT_EQ(ch->LockInVChannel, 0);
  EXPECT_FALSE(ch->ChirpWave);
  // Lies at 104, before the point where the layouts part, and so must come through unchanged.
  EXPECT_EQ(ch->SineAmplitude, channel->SineAmplitude);
}

TEST_F(StimFileTest, ChannelsFromBeforeTheChirpParametersGetTheirDefaults) {
  // A zero chirp amplitude marks the older record. The other chirp and square fields keep their
  // filled values in the file, so the checks below prove that they are replaced: ChirpKind goes
  // from 27 to 22, SquarePosSource from 25 to 23.
  channel->ChirpAmplitude = 0;
  channel->StimToDacFlags = 8;  // lock-in stimulus
  channel->LeakHoldMode = 3;
  ASSERT_EQ(TreeFiles::Store(S("o.pgf"), nullptr, tree, true), 0);
  ASSERT_EQ(Load("o.pgf"), 0);
  auto* ch = static_cast<ChannelRecord*>(Loaded(2));
  EXPECT_EQ(ch->ChirpAmplitude, channel->SineAmplitude);
  EXPECT_EQ(ch->ChirpSkip, channel->LockInSkip);
  EXPECT_EQ(ch->ChirpKind, channel->SineKind);
  EXPECT_EQ(ch->ChirpAmplSource, channel->SineAmplSource);
  EXPECT_EQ(ch->SquareKind, 0);
  EXPECT_EQ(ch->SquarePosAmplitude, channel->SineAmplitude);
  EXPECT_EQ(ch->SquareNegAmplitude, channel->SineAmplitude);
  EXPECT_EQ(ch->SquarePosSource, channel->SineAmplSource);
  // The stored 22 has to be copied to ChirpKind before the lock-in flag turns SineKind into 2; in
  // the other order ChirpKind would end up as 2 too.
  EXPECT_EQ(ch->SineKind, 2);
  EXPECT_EQ(ch->LeakHoldMode, 2);
}

TEST_F(StimFileTest, FileBlockSizes) {
  const int32_t expected[] = {1144, 248, 400, 80};
  for (int32_t l = 0; l < 4; ++l) EXPECT_EQ(StimFile::FileBlockSize(l), expected[l]);
  // Level 4 is one past the segments: the size is 0 and the error goes to the notebook.
  EXPECT_EQ(StimFile::FileBlockSize(4), 0);
  // Asserted, not expected, because back() on an empty container is undefined.
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Fatal error: Illegal Stim.Tree level!");
}

}  // namespace
