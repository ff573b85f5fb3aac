/*
 * Tests how a five-level tree of root, group, series, sweep and trace records is written to a file
 * and read back. The Fill overloads load one record per level with distinct values, and the
 * fixture chains these records into a tree before each test. A test then either stores that tree
 * and loads it again, or asks for the file image of a single record and checks it at literal byte
 * offsets. Several tests patch the bytes of a stored file before loading, to reach old versions,
 * old markers, optional blocks and checksum errors. Questions, notebook lines and
 * ViveroFile::LoadResult show how a load ended, so leftovers of an earlier load must be cleared
 * before they are counted.
 */
#include "records/ViveroFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Checksum.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

void Fill(Vivero::ParamDescr& d, DistinctValues& f) {
  f.Text(d.Name);
  f.Text(d.Unit);
}

// Version must be one that loads without a question, since the round trip expects none; 1000 and 9
// are the two the version test shows.
void Fill(ViveroRootRecord& r, DistinctValues& f) {
  r.NodeFlags = 0x10 | 1;
  r.Version = 1000;
  f.Text(r.VersionName);
  f.Text(r.ExtraText);
  f.Text(r.RootText);
  r.StartTime = f.Real();
  r.MaxSamplePoints = f.Next();
  r.UpgradeFlags = 7;
  // The arrays have 32 entries in memory, but the file has room for 31. Filling entry 31 here
  // would make the byte compare after loading fail, because that value is not stored.
  for (int i = 0; i < 31; ++i) {
    r.TcEnumerators[i] = static_cast<int16_t>(f.Next());
    r.TcKinds[i] = static_cast<uint8_t>(f.Next());
  }
}

void Fill(GroupRecord& r, DistinctValues& f) {
  r.NodeFlags = 2;
  f.Text(r.Label);
  f.Text(r.GroupText);
  r.ExpNumber = f.Next();
  r.GroupCount = f.Next();
  r.MatrixWidth = f.Real();
  r.MatrixHeight = f.Real();
}

void Fill(SeriesRecord& r, DistinctValues& f) {
  r.NodeFlags = 0x100;
  f.Text(r.Label);
  f.Text(r.Comment);
  r.SeriesCount = f.Next();
  r.NumberSweeps = f.Next();
  // With flag 0 the amplifier bytes of the file are not read, so AmplState is left unfilled; a
  // filled block would not come back.
  r.AmplStateFlag = 0;
  r.AmplStateSeries = f.Next();
  r.Time = f.Real();
  r.PageWidth = f.Real();
  for (auto& d : r.UserParams) Fill(d, f);
  for (auto& d : r.AuxParams) Fill(d, f);
  for (auto& v : r.AuxValues) v = f.Real();
  r.LockInParams.IntPhase = f.Real();
  r.LockInParams.TotAttenuation = f.Real();
  r.LockInParams.PLPhaseValid = true;
  r.LockInParams.LMode = 3;
  // A scan block of mode 3 with the fields that mode stores, in float-exact
  // values so that the round trip compares equal.
  std::memcpy(r.ScanParams.Code, "SCAN", 4);
  r.ScanParams.ScanMode = 3;
  // S10, S12, S13 and S16 are left out because mode 3 does not store them and they would be lost
  // in the round trip. A multiple of 0.25 has a short binary fraction, so a counter value of 101
  // gives 25.25, which a float holds exactly.
  for (double* v : {&r.ScanParams.S1, &r.ScanParams.S2, &r.ScanParams.S3, &r.ScanParams.S4, &r.ScanParams.S5,
                    &r.ScanParams.S6, &r.ScanParams.S7, &r.ScanParams.S8, &r.ScanParams.S9, &r.ScanParams.S11,
                    &r.ScanParams.S14, &r.ScanParams.S15, &r.ScanParams.S17, &r.ScanParams.S18}) {
    *v = static_cast<double>(f.Next()) * 0.25;
  }
  r.ScanParams.Word1 = static_cast<uint16_t>(f.Next());
  r.ScanParams.Word2 = static_cast<uint16_t>(f.Next());
  f.Text(r.UserName);
  f.Text(r.Method);
  r.MethodTag = f.Next();
}

void Fill(SweepRecord& r, DistinctValues& f) {
  f.Text(r.Label);
  r.SweepInt36 = f.Next();
  r.StimIndex = f.Next();
  r.SweepCount = f.Next();
  r.Time = f.Real();
  r.Timer = f.Real();
  for (auto& v : r.UserValues) v = f.Real();
  r.PipettePressure = f.Real();
  r.RmsNoise = f.Real();
  for (auto& v : r.Holdings) v = f.Real();
  r.Temperature = f.Real();
  r.OldIntSolution = f.Next();
  r.OldExtSolution = f.Next();
  r.DigitalIn = static_cast<uint16_t>(f.Next());
  r.DigitalOut = static_cast<uint16_t>(f.Next());
  r.SweepFlags = 1;
}

// LoadedFactor has to be set by hand to the value that loading derives from DataFactor. Otherwise
// the loaded trace would differ from the written one although the stored fields agree.
void Fill(TraceRecord& r, DistinctValues& f) {
  r.NodeFlags = 1;
  f.Text(r.Label);
  r.TraceID = f.Next();
  r.DataOffset = f.Next();
  r.DataPoints = f.Next();
  r.DataChecksum = static_cast<uint32_t>(f.Next());
  r.InterleaveSize = f.Next();
  r.InterleaveSkip = f.Next();
  r.AverageCount = f.Next();
  r.ParamLink = f.Next();
  r.LeakCount = f.Next();
  r.LeakTraces = f.Next();
  r.DataKind = 0x15;
  r.TraceBool66 = true;
  r.RecordingMode = 4;
  r.AmplIndex = 3;
  r.DataFormat = 2;
  r.TimeCourse = true;
  r.TcKind = 9;
  r.TcEnumerator = f.Next();
  r.DAChannel = f.Next();
  for (double* d : {&r.DataFactor, &r.IntDataOffset, &r.TimeOffset, &r.ZeroOffset, &r.XInterval, &r.XStart,
                    &r.YRange, &r.YOffset, &r.YMin, &r.YMax, &r.Holding, &r.Bandwidth, &r.PipetteResistance,
                    &r.CellPotential, &r.SealResistance, &r.CSlow, &r.GSeries, &r.RsValue, &r.LeakComp,
                    &r.MConductance, &r.LockInCM, &r.LockInGM, &r.LockInGS, &r.LockInPhase, &r.XPosition,
                    &r.YPosition, &r.ZPosition, &r.IntSolValue, &r.ExtSolValue}) {
    *d = f.Real();
  }
  f.Text(r.YUnit);
  f.Text(r.XUnit);
  r.YRangeKnown = true;
  r.SourceKind = 4;
  r.SourceNumber = static_cast<int16_t>(f.Next());
  r.SourceChannel = f.Next();
  r.RecordedChannel = f.Next();
  r.IntSolution = f.Next();
  r.ExtSolution = f.Next();
  r.ImagingOffset = f.Next();
  f.Text(r.IntSolName);
  f.Text(r.ExtSolName);
  r.LoadedFactor = r.DataFactor;  // what loading sets
}

// Compares whole objects, padding included. A field that Fill leaves out is therefore checked too:
// it must come back with the content it had in the written record.
template <typename T>
bool SameBytes(const void* a, const void* b) {
  return std::memcmp(a, b, sizeof(T)) == 0;
}

// Holds the written tree, one record per level. The member pointers refer to the records in memory
// that were stored, while Loaded(level) gives their counterparts from the last load, with level 0
// for the root and 4 for the trace.
class ViveroFileTest : public TreeFileTest {
 protected:
  ViveroFileTest() : TreeFileTest(kViveroForm) {}
  void SetUp() override {
    TreeFileTest::SetUp();
    tree = Define("ViveroWriter.KD");
    // One generator serves the five records, so that values taken from it differ between records
    // as well as between fields, and a mix-up of two such fields shows in the comparison.
    DistinctValues f;
    // A null parent makes the root. Each later record needs its parent to exist already, which
    // fixes the order from root down to trace.
    root = static_cast<ViveroRootRecord*>(Tree::Create(tree, nullptr));
    Fill(*root, f);
    group = static_cast<GroupRecord*>(Tree::Create(tree, root));
    Fill(*group, f);
    series = static_cast<SeriesRecord*>(Tree::Create(tree, group));
    Fill(*series, f);
    sweep = static_cast<SweepRecord*>(Tree::Create(tree, series));
    Fill(*sweep, f);
    trace = static_cast<TraceRecord*>(Tree::Create(tree, sweep));
    Fill(*trace, f);
  }
  void ExpectRecordsEqualToWritten() {
    EXPECT_TRUE(SameBytes<ViveroRootRecord>(root, Loaded(0)));
    EXPECT_TRUE(SameBytes<GroupRecord>(group, Loaded(1)));
    EXPECT_TRUE(SameBytes<SeriesRecord>(series, Loaded(2)));
    EXPECT_TRUE(SameBytes<SweepRecord>(sweep, Loaded(3)));
    EXPECT_TRUE(SameBytes<TraceRecord>(trace, Loaded(4)));
  }

  ViveroRootRecord* root = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
};

// LoadResult tells the two byte orders apart: 1 after a native file, 2 after a swapped one. No
// markers may appear, because the old marker slots of sweep and trace are written as zeros.
TEST_F(ViveroFileTest, RecordsRoundTripFieldByFieldInBothByteOrders) {
  ASSERT_EQ(TreeFiles::Store(S("native.pul"), nullptr, tree, true), 0);
  ASSERT_EQ(Load("native.pul"), 0) << Tree::Error;
  EXPECT_EQ(ViveroFile::LoadResult, 1);
  ExpectRecordsEqualToWritten();

  StoreSwapped("swapped.pul", tree, ViveroFile::SwapImage);
  ASSERT_EQ(Load("swapped.pul"), 0) << Tree::Error;
  EXPECT_EQ(ViveroFile::LoadResult, 2);
  ExpectRecordsEqualToWritten();
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_TRUE(Markers().empty());
}

// A round trip would still pass if writer and reader shared the same wrong offset. These literal
// offsets pin the layout itself, so changing one means that existing files are read differently.
TEST_F(ViveroFileTest, FieldsLieAtTheirFileOffsets) {
  const auto rootImage = Image(root, 0);
  EXPECT_EQ(At<int32_t>(rootImage, 0), 1000);
  EXPECT_EQ(At<uint32_t>(rootImage, 4), root->NodeFlags);
  EXPECT_EQ(At<double>(rootImage, 520), root->StartTime);
  EXPECT_EQ(At<int32_t>(rootImage, 528), root->MaxSamplePoints);
  EXPECT_EQ(At<uint16_t>(rootImage, 536), 7);
  EXPECT_EQ(At<int16_t>(rootImage, 544 + 2 * 30), root->TcEnumerators[30]);
  EXPECT_EQ(rootImage[608 + 30], root->TcKinds[30]);
  // Bytes between the fields must be written as zeros. The flags at 536 take two bytes, which
  // leaves 538 to 543 unused; the 31 enumerators end at 544 + 62 = 606, and the 31 kinds end at
  // 608 + 31 = 639, the last byte of the record.
  for (size_t at : {532, 533, 534, 535, 538, 539, 540, 541, 542, 543, 606, 607, 639}) {
    EXPECT_EQ(rootImage[at], 0) << "root byte " << at;
  }

  const auto seriesImage = Image(series, 2);
  EXPECT_EQ(At<int32_t>(seriesImage, 116), series->SeriesCount);
  EXPECT_EQ(At<int32_t>(seriesImage, 132), series->MethodTag);
  // The auxiliary values are not contiguous on file: entry 3 ends at 376, where the lock-in block
  // starts, and entry 4 follows only at 1120.
  EXPECT_EQ(At<double>(seriesImage, 344 + 24), series->AuxValues[3]);
  EXPECT_EQ(At<double>(seriesImage, 1120), series->AuxValues[4]);
  EXPECT_EQ(At<double>(seriesImage, 376 + 48), series->LockInParams.TotAttenuation);
  EXPECT_EQ(seriesImage[376 + 66], 3) << "lock-in mode";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&seriesImage[1312]), 4), "SCAN") << "scan block";
  EXPECT_EQ(seriesImage[1312 + 5], 3) << "scan mode";
  // Entry 9 lies in the eighth 40-byte slot from 1408, so slot number and array index differ by
  // two. It ends at 1688 + 40 = 1728, the end of the series record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&seriesImage[1408 + 7 * 40])), series->UserParams[9].Name);
  for (size_t at = 472; at < 872; ++at) ASSERT_EQ(seriesImage[at], 0) << "amplifier block byte " << at;

  const auto sweepImage = Image(sweep, 3);
  EXPECT_EQ(At<uint16_t>(sweepImage, 114), 1);
  EXPECT_EQ(At<double>(sweepImage, 160 + 8 * 15), sweep->Holdings[15]);
  // The sixteen holdings fill 160 to 287. User value 9 then sits in slot 7 behind them and ends at
  // 352, the end of the sweep record.
  EXPECT_EQ(At<double>(sweepImage, 288 + 8 * 7), sweep->UserValues[9]);
  for (size_t at = 118; at < 160; ++at) ASSERT_EQ(sweepImage[at], 0) << "sweep byte " << at;

  const auto traceImage = Image(trace, 4);
  EXPECT_EQ(At<uint16_t>(traceImage, 64), 0x15);
  EXPECT_EQ(traceImage[69], 3);
  EXPECT_EQ(At<int16_t>(traceImage, 222), trace->SourceNumber);
  // The data checksum at 272 is an ordinary field and is stored in either mode; the checksum of
  // the record itself follows at 276 and stays zero here.
  EXPECT_EQ(At<uint32_t>(traceImage, 272), trace->DataChecksum);
  EXPECT_EQ(At<double>(traceImage, 504), trace->IntDataOffset);
  for (size_t at = 304; at < 384; ++at) ASSERT_EQ(traceImage[at], 0) << "old marker byte " << at;
  EXPECT_EQ(At<uint32_t>(traceImage, 276), 0u) << "no checksum outside GLP mode";
}

TEST_F(ViveroFileTest, ShortRecordsOfOlderFilesReadWithAZeroTail) {
  // Only the trace is shorter than in the current layout: 304 bytes, while current traces reach at
  // least to 512. The other four sizes equal the ones the patching tests below count with.
  const int32_t older[Vivero::Levels] = {640, 144, 1728, 352, 304};
  Tree::TreeDescriptor* writer = Define("OlderWriter.KD", older);
  void* n = Tree::Create(writer, nullptr);
  // The copies carry over the full in-memory records; the cut to the older size happens when the
  // tree is stored, by the sizes given to Define.
  std::memcpy(n, root, sizeof(ViveroRootRecord));
  n = Tree::Create(writer, n);
  std::memcpy(n, group, sizeof(GroupRecord));
  n = Tree::Create(writer, n);
  std::memcpy(n, series, sizeof(SeriesRecord));
  n = Tree::Create(writer, n);
  std::memcpy(n, sweep, sizeof(SweepRecord));
  n = Tree::Create(writer, n);
  std::memcpy(n, trace, sizeof(TraceRecord));
  ASSERT_EQ(TreeFiles::Store(S("older.pul"), nullptr, writer, true), 0);
  Tree::Shutdown(writer);
  ASSERT_EQ(Load("older.pul"), 0) << Tree::Error;
  auto* t = static_cast<TraceRecord*>(Loaded(4));
  EXPECT_EQ(t->ImagingOffset, trace->ImagingOffset) << "at 300, inside the older record";
  EXPECT_EQ(t->LockInGS, trace->LockInGS);
  EXPECT_EQ(t->XPosition, 0.0) << "at 384, behind it";
  EXPECT_EQ(t->IntDataOffset, 0.0);
  EXPECT_STREQ(t->ExtSolName, "");
}

// With no queued answer the default decides. So version 999 loads, its default being 1, while 8
// and 1001 are refused with default 0 unless an answer of 1 is queued.
TEST_F(ViveroFileTest, VersionsOtherThan1000And9AskTheUser) {
  struct Case {
    int32_t version;
    std::vector<int32_t> answers;
    bool asked;
    bool loads;
    const char* question;
  } cases[] = {
      {1000, {}, false, true, ""},
      {9, {}, false, true, ""},
      {999, {}, true, true, "This is an older \"pul\"-file version (v999).\rLoad anyway?"},
      {8, {}, true, false, "This is an unknown \"pul\"-file version (v8).\rLoad anyway?"},
      {8, {1}, true, true, "This is an unknown \"pul\"-file version (v8).\rLoad anyway?"},
      {1001, {}, true, false, "This is an unknown \"pul\"-file version (v1001).\rLoad anyway?"},
  };
  ASSERT_EQ(TreeFiles::Store(S("v.pul"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("v.pul");
  // The root record follows an 8-byte header and one 4-byte entry per level, so it starts at 8 + 4
  // * 5 = 28. The version is its first field, so the patch goes exactly there.
  const size_t rootAt = 8 + 4 * Vivero::Levels;
  for (const auto& c : cases) {
    std::memcpy(file.data() + rootAt, &c.version, 4);
    WriteBytes("v.pul", file);
    // Questions and notebook lines accumulate, so they are emptied for each case; otherwise the
    // counts and the first entries would belong to an earlier one.
    Alert::ClearQuestions();
    NotebookCapture::ClearLines();
    Alert::QueueAnswers(c.answers);
    const int32_t code = Load("v.pul");
    EXPECT_EQ(code == 0, c.loads) << c.version;
    ASSERT_EQ(Alert::Questions().size(), c.asked ? 1u : 0u) << c.version;
    if (c.asked) {
      EXPECT_EQ(Alert::Questions()[0].text, c.question);
      EXPECT_EQ(Alert::Questions()[0].defaultAnswer, c.version == 999 ? 1 : 0) << "Yes is default for older files";
    }
    if (!c.loads) {
      EXPECT_EQ(ViveroFile::LoadResult, 3);
      ASSERT_FALSE(NotebookCapture::Lines().empty());
      EXPECT_EQ(NotebookCapture::Lines()[0].text, "User cancelled loading wrong version !");
      EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
    }
  }
}

TEST_F(ViveroFileTest, OldMarkersOfSweepsAndTracesBecomeMarkers) {
  ASSERT_EQ(TreeFiles::Store(S("m.pul"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("m.pul");
  // In the file each record takes its size plus 4 bytes: 640 + 4, 144 + 4 and 1728 + 4 lead to the
  // sweep at 2552, and 352 + 4 more to the trace at 2908.
  const size_t sweepAt = 8 + 4 * 5 + 644 + 148 + 1732;
  const size_t traceAt = sweepAt + 356;
  // A time of zero means an empty slot. Slots 0 and 2 thus give the markers numbered 1 and 3,
  // since the names count from one.
  const double sweepTimes[4] = {0.5, 0.0, 2.0, 0.0};
  std::memcpy(file.data() + sweepAt + 120, sweepTimes, sizeof sweepTimes);
  const double traceTime = 7.5;
  // Slot 9 is the last of the ten in bytes 304 to 383. It becomes TraceMarker-10, and unlike a
  // sweep marker it also carries its number as value.
  std::memcpy(file.data() + traceAt + 304 + 8 * 9, &traceTime, 8);
  WriteBytes("m.pul", file);
  ResetMarkers(true);
  ASSERT_EQ(Load("m.pul"), 0) << Tree::Error;
  const auto m = Markers();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].text, "SweepMarker-1");
  EXPECT_EQ(m[0].time, 0.5);
  EXPECT_EQ(m[0].value, 0);
  EXPECT_EQ(m[1].text, "SweepMarker-3");
  EXPECT_EQ(m[2].text, "TraceMarker-10");
  EXPECT_EQ(m[2].value, 10);
  EXPECT_EQ(m[2].time, 7.5);

  // A refused marker is reported and loading goes on.
  ResetMarkers(false);
  NotebookCapture::ClearLines();
  ASSERT_EQ(Load("m.pul"), 0);
  ASSERT_EQ(NotebookCapture::Lines().size(), 3u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "Markers: adding failed, no file open");
}

TEST_F(ViveroFileTest, TheAmplifierBlockIsReadOnlyWhenFlagged) {
  ASSERT_EQ(TreeFiles::Store(S("a.pul"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("a.pul");
  const size_t seriesAt = 8 + 4 * 5 + 644 + 148;
  // The pattern repeats every 16 bytes, so byte 399 holds 0xA0 + 15 = 0xAF. The first four bytes
  // are overwritten next, which makes byte 4, with 0xA4, the first to show the pattern.
  for (size_t i = 0; i < 400; ++i) file[seriesAt + 472 + i] = static_cast<uint8_t>(0xA0 + i % 16);
  std::memcpy(file.data() + seriesAt + 472, "QOR_", 4);  // a model-9/10 state block
  WriteBytes("a.pul", file);
  ASSERT_EQ(Load("a.pul"), 0);
  auto* s = static_cast<SeriesRecord*>(Loaded(2));
  EXPECT_EQ(s->AmplState.Bytes[0], 0) << "AmplStateFlag 0 ignores bytes 472..871";
  const int32_t flag = 1;
  std::memcpy(file.data() + seriesAt + 124, &flag, 4);
  WriteBytes("a.pul", file);
  ASSERT_EQ(Load("a.pul"), 0);
  s = static_cast<SeriesRecord*>(Loaded(2));
  EXPECT_EQ(s->AmplState.Bytes[0], 'Q');
  EXPECT_EQ(s->AmplState.Bytes[4], 0xA4);
  EXPECT_EQ(s->AmplState.Bytes[399], 0xAF);
  EXPECT_EQ(s->AmplStateFlag, 1);
}

TEST_F(ViveroFileTest, ChecksumsAreWrittenAndCheckedOnlyInGlpMode) {
  StimBase::State.GlpMode = true;
  ASSERT_EQ(TreeFiles::Store(S("glp.pul"), nullptr, tree, true), 0);
  std::vector<uint8_t> file = ReadBytes("glp.pul");
  const size_t groupAt = 8 + 4 * 5 + 644;
  uint32_t sum = 0;
  std::memcpy(&sum, file.data() + groupAt + 124, 4);
  // The sum covers the 144 bytes of the group with its own field at 124 taken as zero. The copy is
  // cleared there before summing; the stored sum would otherwise enter into its own calculation.
  std::vector<uint8_t> image(file.begin() + groupAt, file.begin() + groupAt + 144);
  std::memset(image.data() + 124, 0, 4);
  EXPECT_NE(sum, 0u);
  EXPECT_EQ(sum, Checksum::Sum32(image.data(), 144));
  ASSERT_EQ(Load("glp.pul"), 0) << "matching sums load silently";
  EXPECT_TRUE(Alert::Questions().empty());

  file[groupAt + 40] ^= 1;  // damage the group text
  WriteBytes("glp.pul", file);
  // Answers are numbered differently from the version question: here 2 refuses and 3 accepts,
  // while there 1 accepts.
  Alert::QueueAnswers({2});  // "No"
  EXPECT_NE(Load("glp.pul"), 0);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "CRC error in \"ViveroTree_" + std::to_string(ViveroFile::Levels[0]) +
                                            "_1\". \r\rLoad it anyway?");
  Alert::QueueAnswers({3});  // "Yes"
  EXPECT_EQ(Load("glp.pul"), 0);

  // Outside GLP mode a protected file may be read, but not opened for writing.
  StimBase::State.GlpMode = false;
  // The file still has its damaged group text, yet it loads with GLP mode off. It is the Writable
  // flag set next that turns the same load into a failure.
  EXPECT_EQ(Load("glp.pul"), 0);
  StimBase::State.DataFile.Writable = true;
  Alert::ClearMessages();
  EXPECT_NE(Load("glp.pul"), 0);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages()[0], "Files with GLP protection cannot be modified by programs without GLP support.");
}

TEST_F(ViveroFileTest, TheRootTakesAtMostItsTableSizeFromTheConfiguration) {
  // The configured count of 40 exceeds both limits. Entry i holds 500 + i, so memory ends with 531
  // at index 31 and the file with 530 at index 30.
  Setup::Settings.TcCount = 40;
  for (int i = 0; i < Setup::TcTableCapacity; ++i) {
    Setup::Settings.TcTable[i] = {static_cast<int16_t>(500 + i), static_cast<uint8_t>(i)};
  }
  // The -1 proves that building the image refreshes the record in memory from the configuration,
  // beyond what the file can hold.
  root->TcEnumerators[31] = -1;
  const auto image = Image(root, 0);
  EXPECT_EQ(root->TcEnumerators[31], 531) << "32 entries in memory";
  EXPECT_EQ(At<int16_t>(image, 544 + 2 * 30), 530);
  EXPECT_EQ(image[608 + 30], 30);
  EXPECT_EQ(At<uint16_t>(image, 606), 0) << "31 entries on file";
  EXPECT_EQ(image[639], 0);
}

// Levels run from 0 to 4, so 5 and -1 are the nearest illegal values on either side. Both
// directions return false, and the refused read also sets LoadResult to 3.
TEST_F(ViveroFileTest, IllegalLevelsAreRefused) {
  void* image = nullptr;
  EXPECT_FALSE(ViveroFile::RamToFile(trace, 5, image));
  EXPECT_FALSE(ViveroFile::FileToRam(trace, -1, 0, false));
  EXPECT_EQ(ViveroFile::LoadResult, 3);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Fatal error: Illegal Vivero.Tree level!");
}

}  // namespace
