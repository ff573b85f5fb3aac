// Loading stored traces back as values: formats and byte orders, windows,
// interleaved layouts, the Y range, and the replay corrections.
#include <cmath>

#include "base/Buffer.h"
#include "base/IOBytes.h"
#include "records/Tree.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "display/oscilloscope/TraceProperty.h"
#include "tests/files/FilesTestSupport.h"

namespace {

class TraceLoadTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_TRUE(FileIO::CreateTrees());
    TreeHandle& h = StimBase::State.DataFile;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(P("t.dat")), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, h.DataFileRec));
    DataFileHeader header{};
    ASSERT_TRUE(DataFile::WriteHeader(header, h.DataFileRec, true, false));
    h.Writable = true;
    h.WritePos = 256;
    h.RefSeries = nullptr;
    Strings::AssignStd(h.DataFileName, P("t.dat"));
    h.FileKind = 2;
    StimBase::State.MaxSamplePoints = 1000;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, h.Group, series, 0));
    ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweep, 1));
    ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, trace, 1));
    heap = Buffer::Create("TraceLoad.Heap", Buffer::OrgHeap);
    ASSERT_NE(heap, nullptr);
    for (uint16_t& k : Setup::Settings.DrawKind) k = static_cast<uint16_t>(k & ~(7u << 11));
    for (int32_t n = 0; n < TraceBuffer::Count; ++n) TraceBuffer::Set(n, nullptr, nullptr);
  }
  void TearDown() override {
    DataFile::DeallocateRoot(StimBase::State.DataFile.ViveroRoot);
    Buffer::Delete(heap);
    FilesTest::TearDown();
  }
  // Appends bytes at the end of the data file; their file position.
  int32_t Append(const std::vector<uint8_t>& bytes) {
    IOBase::ByteFile& f = StimBase::State.DataFile.DataFileRec;
    int32_t at = 0;
    EXPECT_TRUE(IOBytes::GetLength(f, at));
    EXPECT_TRUE(IOBytes::SetPosition(f, IOBytes::FromStart, at));
    int32_t n = static_cast<int32_t>(bytes.size());
    EXPECT_TRUE(IOBytes::Write(f, n, bytes.data()));
    return at;
  }
  // A float32 trace of these values in this machine's order.
  void Describe(TraceRecord* t, const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    t->DataOffset = Append(bytes);
    t->DataPoints = static_cast<int32_t>(values.size());
    t->DataFormat = DataFile::FormatReal32;
    t->DataFactor = 1.0;
    t->DataKind = 1;  // little-endian (the test machine)
  }
  std::vector<float> Loaded(const TraceRecord* t) const { return {t->DataPtr, t->DataPtr + t->DataCount}; }

  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  Buffer::NamedBuffer heap = nullptr;
};

template <typename T>
void PutSample(std::vector<uint8_t>& b, T v, bool swapped) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  if (swapped) std::reverse(raw, raw + sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

TEST_F(TraceLoadTest, EveryFormatAndByteOrderLoadsAsScaledValues) {
  struct Case {
    uint8_t format;
    bool swapped;
  };
  const Case cases[] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}, {3, false}, {3, true}};
  const int32_t stored[4] = {-3, 0, 7, 400};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " swapped " << c.swapped);
    std::vector<uint8_t> bytes;
    for (int32_t v : stored) {
      switch (c.format) {
        case 0: PutSample(bytes, static_cast<int16_t>(v), c.swapped); break;
        case 1: PutSample(bytes, static_cast<int32_t>(v), c.swapped); break;
        case 2: PutSample(bytes, static_cast<float>(v) * 0.5f + 1.0f, c.swapped); break;
        default: PutSample(bytes, static_cast<double>(v) * 0.5 + 1.0, c.swapped); break;
      }
    }
    DataFile::DeallocateTrace(trace);
    trace->YRangeKnown = false;
    trace->DataOffset = Append(bytes);
    trace->DataPoints = 4;
    trace->DataFormat = c.format;
    trace->DataFactor = c.format <= 1 ? 0.5 : 1.0;
    trace->IntDataOffset = c.format <= 1 ? 1.0 : 0.0;
    trace->DataKind = c.swapped ? 0 : 1;
    ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 10, 0, true, true));
    EXPECT_EQ(trace->DataOwned, heap);
    EXPECT_EQ(Loaded(trace), (std::vector<float>{-0.5f, 1.0f, 4.5f, 201.0f}));
    EXPECT_TRUE(trace->YRangeKnown);
    EXPECT_EQ(trace->YMin, -0.5);
    EXPECT_EQ(trace->YMax, 201.0);
  }
}

// Trace records whose numbers the reader cannot take: a factor of 0
// (a stored sample x stands for x times the factor, so the record cannot
// say what its samples were, in any format), interleave blocks that do not
// hold whole samples, and blocks that overlap the next (a skip shorter
// than the block). Each load is refused and holds no samples, rather than
// showing values that read as measured ones (a flat 0, or samples made of
// the bytes of two).
TEST_F(TraceLoadTest, ARecordTheReaderCannotTakeIsRefused) {
  struct Case {
    const char* what;
    uint8_t format;
    double factor;
    int32_t size, skip;
  };
  const Case cases[] = {
      {"int16 samples, factor 0", DataFile::FormatInt16, 0.0, 0, 0},
      {"float samples, factor 0", DataFile::FormatReal32, 0.0, 0, 0},
      {"blocks of 3 bytes of 2-byte samples", DataFile::FormatInt16, 1.0, 3, 6},
      {"blocks of 5 bytes of 2-byte samples", DataFile::FormatInt16, 1.0, 5, 10},
      {"blocks of 4 bytes every 2 bytes", DataFile::FormatInt16, 1.0, 4, 2},
      {"blocks of 8 bytes every 4 bytes", DataFile::FormatReal32, 1.0, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < 40; ++k) {
      if (c.format == DataFile::FormatInt16) {
        PutSample(bytes, static_cast<int16_t>(k + 1), false);
      } else {
        PutSample(bytes, static_cast<float>(k + 1), false);
      }
    }
    DataFile::DeallocateTrace(trace);
    trace->DataOffset = Append(bytes);
    trace->DataPoints = 6;
    trace->DataFormat = c.format;
    trace->DataFactor = c.factor;
    trace->IntDataOffset = 0.0;
    trace->DataKind = 1;
    trace->InterleaveSize = c.size;
    trace->InterleaveSkip = c.skip;
    EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 6, 0, true, false));
    EXPECT_EQ(trace->DataPtr, nullptr) << "no samples held";
  }
}

// A record read from a file (a version-8 file's sweep gives its factors
// as they are) whose factor or integer offset is no finite number: every
// value would be NaN or infinite. The load is refused, the Notebook says
// why, and the trace holds no samples; the same samples with a usable
// record load (the second load of each case).
TEST_F(TraceLoadTest, ARecordWhoseScalingIsNoFiniteNumberIsRefused) {
  struct Case {
    const char* what;
    uint8_t format;
    double factor, offset;
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  const Case cases[] = {
      {"int16, factor NaN", DataFile::FormatInt16, nan, 0.0},
      {"int16, factor -inf", DataFile::FormatInt16, -inf, 0.0},
      {"float, factor inf", DataFile::FormatReal32, inf, 0.0},
      {"int32, offset NaN", DataFile::FormatInt32, 2.0, nan},
      {"int16, offset inf", DataFile::FormatInt16, 2.0, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < 5; ++k) {
      if (c.format == DataFile::FormatInt16) PutSample(bytes, static_cast<int16_t>(3 * k - 4), false);
      if (c.format == DataFile::FormatInt32) PutSample(bytes, static_cast<int32_t>(3 * k - 4), false);
      if (c.format == DataFile::FormatReal32) PutSample(bytes, static_cast<float>(3 * k - 4), false);
    }
    DataFile::DeallocateTrace(trace);
    trace->DataOffset = Append(bytes);
    trace->DataPoints = 5;
    trace->DataFormat = c.format;
    trace->DataFactor = c.factor;
    trace->IntDataOffset = c.offset;
    trace->DataKind = 1;
    trace->InterleaveSize = trace->InterleaveSkip = 0;
    NotebookCapture::ClearLines();
    EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 5, 0, true, false));
    EXPECT_EQ(trace->DataPtr, nullptr) << "no samples held";
    EXPECT_TRUE(NotebookHas("Error: data scaling factor or offset is no finite number"));
    trace->DataFactor = 0.5;
    trace->IntDataOffset = 1.0;
    ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 5, 0, true, false));
    const double zero = c.format == DataFile::FormatReal32 ? 0.0 : 1.0;  // floats take no integer offset
    EXPECT_EQ(Loaded(trace), (std::vector<float>{static_cast<float>(-2.0 + zero), static_cast<float>(-0.5 + zero),
                                                 static_cast<float>(1.0 + zero), static_cast<float>(2.5 + zero),
                                                 static_cast<float>(4.0 + zero)}));
  }
}

TEST_F(TraceLoadTest, WindowsAndRefusals) {
  std::vector<float> values(20);
  for (int i = 0; i < 20; ++i) values[i] = static_cast<float>(i);
  Describe(trace, values);

  // More than remain: the remainder.
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 100, 15, true, false));
  EXPECT_EQ(trace->DataFirst, 15);
  EXPECT_EQ(Loaded(trace), (std::vector<float>{15, 16, 17, 18, 19}));

  // Loading at or beyond the end: FALSE, with the message only when verbose.
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 1, 20, true, false));
  EXPECT_FALSE(MessagesHave("loading beyond Trace end"));
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 1, 20, true, true));
  EXPECT_TRUE(MessagesHave("loading beyond Trace end"));

  // More than MaxSamplePoints: MaxSamplePoints.
  StimBase::State.MaxSamplePoints = 6;
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 20, 0, true, false));
  EXPECT_EQ(trace->DataCount, 6);
  StimBase::State.MaxSamplePoints = 1000;

  // A lent array too small, or none, without allocation.
  DataFile::DeallocateTrace(trace);
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 5, 0, false, false));
  EXPECT_TRUE(NotebookHas("Error: no trace buffer allocated."));
  float lent[4] = {};
  trace->DataPtr = lent;
  trace->DataCapacity = sizeof lent;
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 5, 0, false, false));
  EXPECT_TRUE(NotebookHas("Error: allocated trace buffer insufficient."));
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 4, 2, false, false));
  EXPECT_EQ(lent[3], 5.0f);
  // With allocation a too small array is replaced by one of the heap.
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 8, 0, true, false));
  EXPECT_NE(trace->DataPtr, lent);
  EXPECT_EQ(trace->DataCapacity, 32);

  // A scratch area too small for the window.
  StimBase::State.ScratchSize = 8;
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 8, 0, true, false));
  EXPECT_TRUE(NotebookHas("Error: Trace too long for scratch vector."));
}

TEST_F(TraceLoadTest, InterleavedBlocksAreFollowed) {
  // Blocks of 2 int16 samples (4 bytes) every 8 bytes; foreign bytes between.
  std::vector<uint8_t> bytes;
  for (int16_t k = 0; k < 5; ++k) {
    PutSample<int16_t>(bytes, static_cast<int16_t>(10 * k), false);
    PutSample<int16_t>(bytes, static_cast<int16_t>(10 * k + 1), false);
    PutSample<int16_t>(bytes, -1, false);
    PutSample<int16_t>(bytes, -1, false);
  }
  trace->DataOffset = Append(bytes);
  trace->DataPoints = 10;
  trace->DataFormat = DataFile::FormatInt16;
  trace->DataFactor = 1.0;
  trace->DataKind = 1;
  trace->InterleaveSize = 4;
  trace->InterleaveSkip = 8;
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 6, 1, true, true));
  EXPECT_EQ(Loaded(trace), (std::vector<float>{1, 10, 11, 20, 21, 30}));

  // One sample per block (S = 2, K = 6); the last block ends the file.
  std::vector<uint8_t> single;
  for (int16_t k = 0; k < 4; ++k) {
    PutSample<int16_t>(single, static_cast<int16_t>(k + 100), false);
    if (k < 3) single.insert(single.end(), 4, 0xEE);
  }
  TraceRecord* other = nullptr;
  ASSERT_TRUE(TreeTools::AddTrace(StimBase::State.DataFile.ViveroTree, sweep, other, 2));
  *other = *trace;
  other->DataPtr = nullptr;
  other->DataOwned = nullptr;
  other->DataCapacity = 0;
  other->DataOffset = Append(single);
  other->DataPoints = 4;
  other->InterleaveSize = 2;
  other->InterleaveSkip = 6;
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, other, heap, 4, 0, true, true));
  EXPECT_EQ(Loaded(other), (std::vector<float>{100, 101, 102, 103}));
  // A read that yields no whole sample (one byte left in the file).
  other->DataOffset = Append({0x01});
  other->DataPoints = 2;
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, other, heap, 2, 0, true, true));
  EXPECT_TRUE(MessagesHave("Error: loading beyond Trace end"));
}

TEST_F(TraceLoadTest, YRangeNeedsTwoDistinctExtremes) {
  struct Case {
    std::vector<float> values;
    bool lockIn;
    bool valid;
  };
  const Case cases[] = {
      {{2, 2, 2}, false, false}, {{0, 0, 5, 0}, true, false}, {{0, 0, 5, 0}, false, true}, {{NAN, -1, 3}, false, true}};
  for (const Case& c : cases) {
    TraceRecord t{};
    t.DataKind = c.lockIn ? 4 : 0;
    t.SourceNumber = c.lockIn ? 1 : 0;
    DataFile::GetTraceYrange(&t, c.values.data(), static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(t.YRangeKnown, c.valid);
  }
  TraceRecord t{};
  const float values[4] = {0, 0, 5, 0};
  DataFile::GetTraceYrange(&t, values, 4);
  EXPECT_EQ(t.YMin, 0.0);
  EXPECT_EQ(t.YMax, 5.0);
}

TEST_F(TraceLoadTest, GlpChecksumMismatchRefusesTheLoad) {
  Describe(trace, {1, 2, 3});
  StimBase::State.GlpMode = true;
  const float good[3] = {1, 2, 3};
  trace->DataChecksum = DataFile::SampleChecksum(DataFile::FormatReal32, good, 12);
  EXPECT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 3, 0, true, false));
  trace->DataChecksum += 1;
  EXPECT_FALSE(DataFile::LoadRawTrace(sweep, trace, heap, 3, 0, true, false));
  EXPECT_TRUE(MessagesHave("CRC Error reading data"));
  // A partial window is not checked.
  EXPECT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 2, 0, true, false));
}

TEST_F(TraceLoadTest, CorrectionsInTheirOrder) {
  Describe(trace, {10, 20, 30, 40});
  trace->ZeroOffset = 1.0;
  trace->TraceCount = 1;
  // Its leak trace, a sister in the same sweep, stored already subtracted
  // from the main trace; the two name each other as a recording links them.
  TraceRecord* leak = nullptr;
  ASSERT_TRUE(TreeTools::AddTrace(StimBase::State.DataFile.ViveroTree, sweep, leak, 2));
  Describe(leak, {0.5f, 0.5f, 1.5f, 1.5f});
  leak->DataKind = 1 | 2;
  leak->TraceID = 7;
  leak->ZeroOffset = 0.5;
  leak->LeakCount = trace->TraceID;
  trace->LeakCount = 7;
  trace->LeakTraces = 1;
  // Trace buffer 2 subtracted from trace count 1.
  TraceRecord bufferTrace{};
  bufferTrace.DataPoints = 4;
  float bufferData[4] = {1, 2, 3, 4};
  TraceBuffer::Set(1, &bufferTrace, bufferData);
  Setup::Settings.DrawKind[1] = static_cast<uint16_t>((Setup::Settings.DrawKind[1] & ~(7u << 11)) | (2u << 11));

  struct Case {
    bool leakOff, zero, buffers;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {false, false, false, {10, 20, 30, 40}},
      // the leak comes back (+0.5, +0.5, +1.5, +1.5); with zero subtraction
      // on, each trace loses its own zero offset (leak: +0, +0, +1, +1)
      {true, false, false, {10.5f, 20.5f, 31.5f, 41.5f}},
      {true, true, false, {9, 19, 30, 40}},
      {true, true, true, {8, 17, 27, 36}},
      {false, true, true, {8, 17, 26, 35}},
  };
  for (const Case& c : cases) {
    Setup::Settings.SubtractLeak = !c.leakOff;
    Setup::Settings.SubtractZero = c.zero;
    Setup::Settings.SubTBuffers = c.buffers;
    ASSERT_TRUE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
    EXPECT_EQ(Loaded(trace), c.expected);
  }
  // The leak trace it names is not in the sweep: the load fails and says so.
  Setup::Settings.SubtractLeak = false;
  trace->LeakCount = 8;
  EXPECT_FALSE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
  EXPECT_TRUE(NotebookHas("LoadTrace - leak trace not found."));
}

TEST_F(TraceLoadTest, ReferenceSeriesSubtraction) {
  Describe(trace, {10, 20, 30, 40});
  trace->TraceCount = 1;
  sweep->SweepCount = 1;
  TreeHandle& h = StimBase::State.DataFile;
  Setup::Settings.SubRefSeries = true;
  ASSERT_FALSE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
  EXPECT_TRUE(NotebookHas("No Reference Series selected to be subtracted!"));

  SeriesRecord* ref = nullptr;
  SweepRecord* refSweep = nullptr;
  TraceRecord* refTrace = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, h.Group, ref, 0));
  ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, ref, refSweep, 1));
  ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, refSweep, refTrace, 1));
  refSweep->SweepCount = 1;
  Describe(refTrace, {1, 2, 3, 4});
  refTrace->TraceCount = 1;
  h.RefSeries = ref;
  // The trace count's drawing set does not ask for it: unchanged.
  ASSERT_TRUE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
  EXPECT_EQ(Loaded(trace), (std::vector<float>{10, 20, 30, 40}));
  Setup::Settings.DrawKind[1] = 1u << 10;
  ASSERT_TRUE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
  EXPECT_EQ(Loaded(trace), (std::vector<float>{9, 18, 27, 36}));
  EXPECT_EQ(refTrace->DataPtr, nullptr);  // the reference keeps its own (no) samples
  // Pages of a trace longer than the display holds: the page from the
  // first sample and the page after it each lose the same samples of the
  // reference.
  ASSERT_TRUE(DataFile::LoadTrace(sweep, trace, heap, 2, 0, true, true));
  EXPECT_EQ(Loaded(trace), (std::vector<float>{9, 18}));
  ASSERT_TRUE(DataFile::LoadTrace(sweep, trace, heap, 2, 2, true, true));
  EXPECT_EQ(Loaded(trace), (std::vector<float>{27, 36}));
  // Unequal lengths and a missing sweep are refused.
  refTrace->DataPoints = 3;
  EXPECT_FALSE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
  EXPECT_TRUE(NotebookHas("Traces are not of equal length!"));
  refSweep->SweepCount = 2;
  EXPECT_FALSE(DataFile::LoadTrace(sweep, trace, heap, 4, 0, true, true));
  EXPECT_TRUE(NotebookHas("Corresponding sweep in Reference Series not found!"));
}

TEST_F(TraceLoadTest, DigitalFilterOfTheTraceCount) {
  std::vector<float> step(60, 0.0f);
  for (int i = 30; i < 60; ++i) step[i] = 1.0f;
  Describe(trace, step);
  trace->TraceCount = 3;
  trace->XInterval = 1e-4;
  Setup::Settings.DigBandwidth[3] = 500.0;  // corner 0.05 cycles per sample
  ASSERT_TRUE(DataFile::LoadTrace(sweep, trace, heap, 60, 0, true, true));
  const std::vector<float> got = Loaded(trace);
  // The ends, extended by copies of the end samples, stay flat; the edge is
  // smoothed symmetrically about its middle and never overshoots.
  EXPECT_NEAR(got[0], 0.0f, 1e-6);
  EXPECT_NEAR(got[59], 1.0f, 1e-6);
  EXPECT_GT(got[30], 0.5f);
  EXPECT_LT(got[30], 0.95f);
  EXPECT_NEAR(got[29] + got[30], 1.0f, 1e-5);
  for (int i = 1; i < 60; ++i) EXPECT_GE(got[i] + 1e-6f, got[i - 1]) << i;
}

TEST_F(TraceLoadTest, TemporaryLoadLeavesTheRecordAsItWas) {
  Describe(trace, {5, 6, 7});
  trace->ZeroOffset = 1.0;
  Setup::Settings.SubtractZero = true;
  const TraceRecord before = *trace;
  float* samples = nullptr;
  ASSERT_TRUE(DataFile::LoadTempTrace(sweep, trace, 4, samples, 3, 0, true, true));
  EXPECT_EQ(std::vector<float>(samples, samples + 3), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(std::memcmp(&before, trace, sizeof before), 0);
  // A trace owning samples hands out those, without zero subtraction.
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 3, 0, true, true));
  ASSERT_TRUE(DataFile::LoadTempTrace(sweep, trace, 4, samples, 3, 0, true, true));
  EXPECT_EQ(samples, trace->DataPtr);
  EXPECT_EQ(samples[0], 5.0f);
}

// ---- copying, converting, rebuilding and compressing ----

// The bytes of each sample reversed.
std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes, size_t width) {
  for (size_t at = 0; at + width <= bytes.size(); at += width) std::reverse(bytes.begin() + at, bytes.begin() + at + width);
  return bytes;
}

class RawDataTest : public TraceLoadTest {
 protected:
  void SetUp() override {
    TraceLoadTest::SetUp();
    TreeHandle& h = StimBase::State.DataFile;
    ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, second, 2));
  }
  std::vector<uint8_t> Raw() {
    std::vector<uint8_t> file = ReadBytes("t.dat");
    return {file.begin() + 256, file.end()};
  }
  TraceRecord* second = nullptr;
};

TEST_F(RawDataTest, ByteOrderConversionInPlace) {
  Describe(trace, {1, 2, 3});
  Describe(second, {4, 5});
  const std::vector<uint8_t> little = Raw();

  // Already in the asked order: nothing is written.
  ASSERT_TRUE(DataFile::ConvertToIntel());
  EXPECT_TRUE(NotebookHas("already in Intel format"));
  EXPECT_EQ(Raw(), little);
  int32_t writePos = trace->DataOffset;
  TreeHandle& h = StimBase::State.DataFile;
  ASSERT_TRUE(DataFile::CopyTrace(trace, false, writePos, h.DataFileRec, h.DataFileRec));
  EXPECT_EQ(writePos, trace->DataOffset + 12);
  EXPECT_EQ(Raw(), little);

  // To big-endian: every sample reversed, the flags follow, values load alike.
  ASSERT_TRUE(DataFile::ConvertToPPC());
  EXPECT_TRUE(NotebookHas("successfully converted to PPC format"));
  EXPECT_EQ(Raw(), Reversed(little, 4));
  EXPECT_EQ(trace->DataKind & 1, 0);
  EXPECT_EQ(second->DataKind & 1, 0);
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, second, heap, 2, 0, true, true));
  EXPECT_EQ(Loaded(second), (std::vector<float>{4, 5}));

  // All in the other order, compaction asked: left as it is.
  NotebookCapture::ClearLines();
  ASSERT_TRUE(DataFile::Compact());
  EXPECT_TRUE(NotebookHas("does not need to be rebuild"));
  EXPECT_EQ(Raw(), Reversed(little, 4));

  // Mixed orders: only the trace in the other order is swapped.
  int32_t back = second->DataOffset;
  ASSERT_TRUE(DataFile::CopyTrace(second, false, back, h.DataFileRec, h.DataFileRec));
  ASSERT_TRUE(DataFile::ConvertToIntel());
  EXPECT_EQ(Raw(), little);
  EXPECT_EQ(trace->DataKind & 1, 1);
}

TEST_F(RawDataTest, FilesNeedingARebuild) {
  // An older file without a header: a rebuild is offered; "No Change" keeps it.
  Describe(trace, {1, 2});
  StimBase::State.DataFile.FileKind = 1;
  Alert::QueueAnswers({2});
  EXPECT_FALSE(DataFile::ConvertToPPC());  // not converted
  EXPECT_TRUE(DataFile::RebuildDeclined());
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "This data file has an old format:");
  EXPECT_TRUE(NotebookHas("This data file is not sequential anymore:"));
  EXPECT_EQ(trace->DataKind & 1, 1);

  // A gap between the traces: the rebuild lays them out one after the other.
  StimBase::State.DataFile.FileKind = 2;
  Append(std::vector<uint8_t>(40, 0xAB));
  Describe(second, {7, 8, 9});
  Alert::ClearQuestions();
  ASSERT_TRUE(DataFile::Compact());
  EXPECT_EQ(Alert::Questions().back().text, "This data file is not sequential anymore:");
  EXPECT_TRUE(NotebookHas("Rebuild was successful."));
  EXPECT_FALSE(Exists("t.old"));
  EXPECT_FALSE(Exists("t.da0"));
  EXPECT_EQ(trace->DataOffset, 256);
  EXPECT_EQ(second->DataOffset, 264);
  EXPECT_EQ(StimBase::State.DataFile.WritePos, 276);
  const float expected[5] = {1, 2, 7, 8, 9};
  const std::vector<uint8_t> raw = Raw();
  ASSERT_GE(raw.size(), 20u);
  EXPECT_EQ(std::memcmp(raw.data(), expected, 20), 0);
  EXPECT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen);
  // The rebuilt copy carries its members: a bundle whose raw data end at the
  // write position.
  EXPECT_EQ(StimBase::State.DataFile.FileKind, 3);
  const std::vector<uint8_t> file = ReadBytes("t.dat");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 4), "DAT2");
  int32_t rawLength = 0;
  std::memcpy(&rawLength, file.data() + 64 + 4, 4);
  EXPECT_EQ(rawLength, 20);
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, second, heap, 3, 0, true, true));
  EXPECT_EQ(Loaded(second), (std::vector<float>{7, 8, 9}));
}

TEST_F(RawDataTest, AFailedConversionPutsTheSwappedTracesBack) {
  Describe(trace, {1, 2, 3});
  Describe(second, {4, 5});
  const std::vector<uint8_t> before = ReadBytes("t.dat");
  // A third trace lies in sequence but beyond the end of the file.
  TraceRecord* third = nullptr;
  ASSERT_TRUE(TreeTools::AddTrace(StimBase::State.DataFile.ViveroTree, sweep, third, 3));
  third->DataOffset = static_cast<int32_t>(before.size());
  third->DataPoints = 4;
  third->DataFormat = DataFile::FormatReal32;
  third->DataKind = 1;
  EXPECT_FALSE(DataFile::ConvertToPPC());
  EXPECT_TRUE(MessagesHave("Make Native failed."));
  EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
  // The member files still say little-endian: so do the samples.
  EXPECT_EQ(ReadBytes("t.dat"), before);
}

TEST_F(RawDataTest, CompressionAveragesGroupsInPasses) {
  std::vector<float> values(1001);
  for (int i = 0; i < 1001; ++i) values[i] = static_cast<float>(i);
  Describe(trace, values);
  trace->XInterval = 1e-4;
  // A scratch area of 3 groups: passes of 30 samples.
  StimBase::State.ScratchSize = 30 * 4 + 8;
  ASSERT_TRUE(DataFile::CompressTrace(trace, 10));
  EXPECT_EQ(trace->DataPoints, 100);
  EXPECT_DOUBLE_EQ(trace->XInterval, 1e-3);
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, trace, heap, 100, 0, true, true));
  for (int k = 0; k < 100; ++k) EXPECT_FLOAT_EQ(trace->DataPtr[k], 10.0f * k + 4.5f) << k;

  // int16 averages truncate; int32 traces are refused; a factor of 1 does nothing.
  std::vector<uint8_t> bytes;
  for (int16_t v : {1, 2, 4, 4, -3, -4}) PutSample<int16_t>(bytes, v, false);
  second->DataOffset = Append(bytes);
  second->DataPoints = 6;
  second->DataFormat = DataFile::FormatInt16;
  second->DataFactor = 1.0;
  second->DataKind = 1;
  ASSERT_TRUE(DataFile::CompressTrace(second, 1));
  EXPECT_EQ(second->DataPoints, 6);
  ASSERT_TRUE(DataFile::CompressTrace(second, 2));
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, second, heap, 3, 0, true, true));
  EXPECT_EQ(Loaded(second), (std::vector<float>{1, 4, -3}));
  second->DataFormat = DataFile::FormatInt32;
  EXPECT_FALSE(DataFile::CompressTrace(second, 2));
  EXPECT_TRUE(NotebookHas("Compress - unknown data-format."));
}

TEST_F(RawDataTest, CompactionDecisionAfterDeletions) {
  constexpr int32_t MB = 1048576;
  struct Case {
    bool deleted;
    int32_t gapMB, laidMB;
    bool noCompaction;
  };
  const Case cases[] = {
      {true, 12, 200, true}, {true, 12, 100, false}, {true, 9, 50, true}, {false, 12, 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gapMB << " MB gap before " << c.laidMB << " MB");
    StimBase::State.DataFile.NeedsCompaction = c.deleted;
    // Records only: the decision reads the layout, not the samples.
    trace->DataFormat = second->DataFormat = DataFile::FormatInt16;
    trace->DataOffset = 256;
    trace->DataPoints = 1;
    second->DataOffset = 258 + c.gapMB * MB;
    second->DataPoints = (c.laidMB * MB - 2) / 2;
    EXPECT_EQ(DataFile::NoCompactionNeeded(), c.noCompaction);
  }
}

}  // namespace
