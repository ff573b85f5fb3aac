// Chunk-wise acquisition of long sweeps: the mode decision, the series and
// sweep set-up, reading and storing chunk by chunk against a simulated
// interface on a virtual clock (every poll the interface holds a few more
// samples), breaks, and the failures that must end the acquisition.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "config/Setup.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimDecode.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "standins/SweepCycle.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

// The simulated interface: sample g of AD-list entry i is Value(i, g).
int64_t consumed = 0;
int32_t failAfter = -1;  // reads that succeed before one fails; -1 never

int16_t Value(int32_t entry, int64_t g) { return static_cast<int16_t>((g * (entry + 1) + entry * 1000) % 30011); }

bool RampReader(int32_t count, bool /*last*/, int16_t* const* buffers, int32_t channels) {
  if (failAfter == 0) return false;
  if (failAfter > 0) --failAfter;
  for (int32_t i = 0; i < channels; ++i) {
    for (int32_t k = 0; k < count; ++k) buffers[i][k] = Value(i, consumed + k);
  }
  consumed += count;
  return true;
}

class ContinuousTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    TraceBuffer::InitModule();
    Continuous::InitModule();
    SweepCycle::Reset();
    SweepCycle::Reader = RampReader;
    consumed = 0;
    failAfter = -1;
    Setup::Settings.StartTime = 0.0;
    Setup::Settings.EndTime = 1.0;
    Setup::Settings.FixedXWidth = false;
    Setup::Settings.SubRefSeries = false;
    Setup::Settings.SubTBuffers = false;
    Setup::Settings.BreakStore = false;
    Setup::Settings.MaxFileBytes = 0;
    Setup::Settings.CurrentIn = -1;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    ControlDialog::RunningAverage = 1;
    for (double& u : VrlBase::AdcUnitsPerVolt) u = 1.0;
    scratch.assign(1 << 15, 0);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());

    char folder[] = "/tmp/tvncontXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir = folder;
    handle = &StimBase::State.DataFile;
    TreeTools::ClearTreeHandle(*handle);
    ASSERT_TRUE(TreeTools::CreateTrees(*handle));
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(dir + "/c.dat"), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, handle->DataFileRec));
    DataFileHeader header{};
    ASSERT_TRUE(DataFile::WriteHeader(header, handle->DataFileRec, true, false));
    handle->Writable = true;
    handle->WritePos = 256;
    handle->FileKind = 2;
    StimBase::State.StoreData = true;
    stim->Checking = true;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }
  void TearDown() override {
    Continuous::FinishedSequence();
    if (handle->DataFileRec.isOpen) IOBytes::Close(handle->DataFileRec);
    handle->Writable = false;
    StimBase::State.StoreData = false;
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    SweepCycle::Reset();
    TraceBuffer::Shutdown();
    StimRun::InitAqDescr();
    TreeTools::DeleteTrees(*handle);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    SweepsTest::TearDown();
  }

  // A recorded channel on AD `adc`: float samples unless int16.
  ChannelRecord* Recorded(int16_t adc, double seconds, uint8_t cls = Stim::Constant, int32_t compression = 1,
                          bool int16 = false) {
    ChannelRecord* ch = AddChannel(1, 0, 0.0, {{cls, Stim::Stored, 0.0, seconds}}, 1, adc);
    ch->CompressionFactor = compression;
    ch->CompressionMode = int16 ? 0 : 1;
    Strings::Assign(ch->AdcUnit, "A");
    Strings::AssignStd(Digitizer::IO.Adc[adc].Name, "Imon" + std::to_string(adc));
    Digitizer::IO.Adc[adc].Factor = 1.0;
    Digitizer::IO.Adc[adc].Offset = 0.0;
    return ch;
  }
  bool StartSeries(int32_t sweep = 1) {
    char name[32] = {};
    if (!StimRun::SetupSweep(name, stim, sweep == 1, sweep, true, false, false)) {
      for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << l.text;
      for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
      return false;
    }
    StimRun::AqDescrRecord& d = StimRun::AqDescr;
    // The sweep start lists the AD channels in channel order.
    int32_t n = 0;
    for (int32_t c = 1; c <= Tree::Entries(d.Stim); ++c) {
      auto* ch = static_cast<ChannelRecord*>(Tree::Get(d.Stim, c));
      if (ch->AdcKind == 1) d.AdcList[n++] = ch->AdcChannel;
    }
    d.Stim->ActualAdcChannels = n;
    // ... and gives the traces their display trace counts.
    for (int32_t t = 1; t <= Tree::Entries(d.Sweep); ++t) Trace(t)->TraceCount = t;
    if (Continuous::Running() && Continuous::SetupSweep(d.Series, d.Sweep)) return true;
    for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << l.text;
    return false;
  }
  // Polls until the sweep is over; the interface gains `step` samples per
  // poll; at `breakAt` samples the user presses Break. Returns the polls.
  int32_t Acquire(int32_t step, int64_t breakAt = -1) {
    const int64_t total = StimDecode::TotalSweepSamples(StimRun::AqDescr.SweepNumber, StimRun::AqDescr.Stim);
    int64_t produced = 0;
    int32_t polls = 0;
    for (; polls < 10000000; ++polls) {
      produced = std::min(produced + step, total);
      if (breakAt >= 0 && produced >= breakAt) StimBase::State.ProgramStatus = StimBase::StatusBreak;
      if (Continuous::ReadNow(static_cast<int32_t>(produced - consumed))) break;
    }
    return polls;
  }
  TraceRecord* Trace(int32_t n) const { return static_cast<TraceRecord*>(Tree::Get(StimRun::AqDescr.Sweep, n)); }
  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(dir + "/c.dat", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static float FloatAt(const std::vector<uint8_t>& bytes, int64_t at) {
    float f = 0.0F;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
  }
  static int16_t ShortAt(const std::vector<uint8_t>& bytes, int64_t at) {
    int16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  }
  // Every stored point of a float trace equals the sample it was made from
  // (compression factor c, single samples).
  static void ExpectRamp(const std::vector<uint8_t>& bytes, const TraceRecord* t, int32_t entry, int32_t c,
                         int32_t points) {
    ASSERT_EQ(t->DataPoints, points);
    ASSERT_GE(static_cast<int64_t>(bytes.size()), t->DataOffset + static_cast<int64_t>(points) * 4);
    int32_t wrong = 0;
    for (int32_t j = 0; j < points && wrong < 5; ++j) {
      const float want = Value(entry, static_cast<int64_t>(j) * c);
      const float got = FloatAt(bytes, t->DataOffset + static_cast<int64_t>(j) * 4);
      if (got != want) {
        ADD_FAILURE() << "point " << j << ": " << got << " instead of " << want;
        ++wrong;
      }
    }
  }
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<uint8_t> scratch;
  std::string dir;
  TreeDefs::TreeHandle* handle = nullptr;
};

// ---- the mode decision ----

TEST_F(ContinuousTest, ModeDecision) {
  struct Case {
    const char* what;
    double seconds;
    uint8_t cls;
    int32_t runningAverage;
    int32_t leaks;
    bool noRedraw;
    bool longSweep, contSegment;
  };
  const Case cases[] = {
      {"0.9 s is acquired the ordinary way", 0.9, Stim::Constant, 1, 0, false, false, false},
      {"1.0 s is chunked", 1.0, Stim::Constant, 1, 0, false, true, false},
      {"running average", 1.0, Stim::Constant, 2, 0, false, false, false},
      {"leak pulses", 1.0, Stim::Constant, 1, 4, false, false, false},
      {"continuous segment", 0.2, Stim::Continuous, 1, 0, false, false, true},
      {"no continuous redraw", 5.0, Stim::Continuous, 1, 0, true, false, false},
  };
  for (const Case& c : cases) {
    ClearChannels();
    ChannelRecord* ch = Recorded(0, c.seconds, c.cls);
    ch->LeakDovurOn = c.leaks > 0;
    stim->NumberLeaks = c.leaks;
    stim->NoContinuousRedraw = c.noRedraw;
    ControlDialog::RunningAverage = c.runningAverage;
    double length = 0.0;
    bool longSweep = true, contSegment = true;
    Continuous::WillBeContinuous(stim, length, longSweep, contSegment);
    EXPECT_EQ(longSweep, c.longSweep) << c.what;
    EXPECT_EQ(contSegment, c.contSegment) << c.what;
    EXPECT_NEAR(length, c.seconds, 1e-9) << c.what;
  }
}

TEST_F(ContinuousTest, ReferenceSeriesSubtractionGivesWayOnlyToAContinuousSegment) {
  Recorded(0, 2.0);
  Setup::Settings.SubRefSeries = true;
  double length = 0.0;
  bool longSweep = true, contSegment = true;
  Continuous::WillBeContinuous(stim, length, longSweep, contSegment);
  EXPECT_FALSE(longSweep);
  EXPECT_TRUE(Setup::Settings.SubRefSeries);  // the long sweep is simply not chunked

  ClearChannels();
  Recorded(0, 2.0, Stim::Continuous);
  Continuous::WillBeContinuous(stim, length, longSweep, contSegment);
  EXPECT_TRUE(contSegment);
  EXPECT_FALSE(Setup::Settings.SubRefSeries);
  EXPECT_TRUE(NotebookHas("## Subtraction of Reference Series disabled for continuous acquisition! ##"));
}

// ---- series set-up ----

TEST_F(ContinuousTest, CompressionMultipleAndRefusedCompressionParameters) {
  struct Case {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> channels;  // factor, skip, offset
    int32_t multiple;       // 0: refused
    const char* message;
  };
  const Case cases[] = {
      {{{2, 0, 0}, {3, 0, 0}}, 6, nullptr},
      {{{2, 0, 0}, {4, 0, 0}}, 8, nullptr},
      {{{4, 0, 0}, {2, 0, 0}}, 4, nullptr},
      {{{4, 4, 0}}, 0, "## CompressionSkip must be >= 0 and < CompressionFactor! ##"},
      {{{4, 2, -3}}, 0, "## CompressionOffset must be <= 0 and >= -CompressionSkip! ##"},
  };
  stim->SampleInterval = 1e-3;
  for (const Case& c : cases) {
    ClearChannels();
    NotebookCapture::ClearLines();
    int16_t adc = 0;
    for (const auto& [factor, skip, offset] : c.channels) {
      ChannelRecord* ch = Recorded(adc++, 2.0, Stim::Constant, factor);
      ch->CompressionSkip = skip;
      ch->CompressionOffset = offset;
    }
    StimRun::InitAqDescr();
    char name[32] = {};
    const bool ok = StimRun::SetupSweep(name, stim, true, 1, true, false, false);
    ASSERT_TRUE(ok);
    if (c.multiple > 0) {
      EXPECT_TRUE(Continuous::Running());
      EXPECT_EQ(Continuous::Context().CompressionMultiple, c.multiple);
    } else {
      EXPECT_FALSE(Continuous::Running());  // acquired the ordinary way
      EXPECT_TRUE(NotebookHas(c.message)) << c.message;
    }
    Continuous::FinishedSequence();
  }
}

TEST_F(ContinuousTest, ShortPageWidthIsRaisedToTheMinimum) {
  stim->SampleInterval = 1e-5;
  StimBase::State.MaxSamplePoints = 50000;
  Recorded(0, 2.0, Stim::Continuous);
  Setup::Settings.EndTime = 0.05;  // a page of 0.1 s
  ASSERT_TRUE(StartSeries());
  EXPECT_NEAR(Continuous::Context().PageWidth, 0.4, 1e-9);
  EXPECT_TRUE(NotebookHas("## Page width increased to minimum of 0.400 s! ##"));
  EXPECT_TRUE(Continuous::Context().RingMode);
}

TEST_F(ContinuousTest, InterleavePlanOfLongTraces) {
  struct Case {
    std::vector<int32_t> points;
    int64_t k;
  };
  const Case cases[] = {{{1000001, 1000001}, 2}, {{600000, 700000, 20000000}, 3}};
  stim->SampleInterval = 1e-5;
  for (const Case& c : cases) {
    ClearChannels();
    StimRun::InitAqDescr();
    int16_t adc = 0;
    for (int32_t p : c.points) Recorded(adc++, p * 1e-5, Stim::Continuous, 1, true);
    ASSERT_TRUE(StartSeries());
    ASSERT_TRUE(Continuous::Context().Interleaved);
    int64_t sizes = 0;
    int64_t place = handle->WritePos;
    for (size_t i = 0; i < c.points.size(); ++i) {
      const TraceRecord* t = Trace(static_cast<int32_t>(i) + 1);
      const int64_t bytes = static_cast<int64_t>(c.points[i]) * 2;
      const int64_t size = (bytes / c.k + 1) / 2 * 2;
      EXPECT_EQ(t->InterleaveSize, size) << i;
      EXPECT_EQ(t->DataOffset, place) << i;
      place += size;
      sizes += size;
    }
    for (size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(Trace(static_cast<int32_t>(i) + 1)->InterleaveSkip, sizes);
    Continuous::FinishedSequence();
  }
}

// ---- acquiring ----

TEST_F(ContinuousTest, TenMinuteLongSweepStoresEverySampleOnceInOrder) {
  stim->SampleInterval = 0.01;  // 60000 samples in 10 minutes
  // Without a continuous segment the whole sweep is one stimulus template.
  StimBase::State.MaxSamplePoints = StimBase::State.MaxStimPoints = 60000;
  Recorded(0, 600.0);
  ASSERT_TRUE(StartSeries());
  EXPECT_TRUE(Continuous::Context().LongSweepMode);
  Acquire(137);
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_FALSE(Continuous::Stopped());
  const std::vector<uint8_t> bytes = FileBytes();
  ExpectRamp(bytes, Trace(1), 0, 1, 60000);
  EXPECT_EQ(handle->WritePos, 256 + 60000 * 4);
  EXPECT_EQ(consumed, 60000);
}

TEST_F(ContinuousTest, RingModeWithCompressionStoresEveryPointOnceInOrder) {
  stim->SampleInterval = 0.01;
  Recorded(0, 600.0, Stim::Continuous);
  Recorded(1, 600.0, Stim::Continuous, 4);
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().RingMode);  // 60000 samples > 4000
  Acquire(333);
  ASSERT_TRUE(Continuous::Stored());
  const std::vector<uint8_t> bytes = FileBytes();
  ExpectRamp(bytes, Trace(1), 0, 1, 60000);
  ExpectRamp(bytes, Trace(2), 1, 4, 15000);
  EXPECT_EQ(Trace(2)->DataOffset, Trace(1)->DataOffset + 60000 * 4);
  // The display table takes over the last page: it ends with the sweep's
  // last samples.
  EXPECT_TRUE(Continuous::Displayed());
  const StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[1];
  ASSERT_EQ(entry.Trace, Trace(1));
  const int32_t shown = Trace(1)->DataCount;
  ASSERT_GT(shown, 0);
  EXPECT_EQ(entry.FirstPoint + shown, 60000);
  EXPECT_EQ(entry.Samples[shown - 1], Value(0, 59999));
}

TEST_F(ContinuousTest, InterleavedTracesStoreEveryPointAtItsBlock) {
  stim->SampleInterval = 1e-5;
  StimBase::State.MaxSamplePoints = 20000;
  Recorded(0, 1000001 * 1e-5, Stim::Continuous, 1, true);
  Recorded(1, 1000001 * 1e-5, Stim::Continuous, 1, true);
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().Interleaved);
  Acquire(7919);
  ASSERT_TRUE(Continuous::Stored());
  const std::vector<uint8_t> bytes = FileBytes();
  for (int32_t n = 1; n <= 2; ++n) {
    const TraceRecord* t = Trace(n);
    ASSERT_EQ(t->DataPoints, 1000001);
    int32_t wrong = 0;
    for (int64_t j = 0; j < 1000001 && wrong < 5; ++j) {
      const int64_t b = j * 2;
      const int64_t at = t->DataOffset + (b / t->InterleaveSize) * t->InterleaveSkip + b % t->InterleaveSize;
      if (ShortAt(bytes, at) != Value(n - 1, j)) {
        ADD_FAILURE() << "trace " << n << " point " << j;
        ++wrong;
      }
    }
  }
  // The next sweep starts behind the last block of the second trace.
  const TraceRecord* last = Trace(2);
  const int64_t end = last->DataOffset + last->InterleaveSkip + (2000002 - last->InterleaveSize);
  EXPECT_GE(handle->WritePos, end);
  EXPECT_LE(handle->WritePos, end + last->InterleaveSize);
}

// ---- breaks ----

TEST_F(ContinuousTest, BreakKeepsASweepOfAtLeastOnePageAndCompactsItsTraces) {
  stim->SampleInterval = 1e-3;
  for (int16_t adc = 0; adc < 3; ++adc) Recorded(adc, 10.0, Stim::Continuous);
  ASSERT_TRUE(StartSeries());
  const int32_t page = static_cast<int32_t>(StimRun::GetPageWidth(StimRun::AqDescr.Stim) / 1e-3 + 0.5);
  ASSERT_EQ(page, 1000);  // a break after one page keeps the sweep, even without BreakStore
  const int32_t firstAt = Trace(1)->DataOffset;
  Acquire(250, 2000);
  EXPECT_TRUE(Continuous::Aborted());
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_TRUE(Continuous::Stopped());
  const int32_t done = Trace(1)->DataPoints;
  ASSERT_GE(done, 2000);
  ASSERT_LT(done, 10000);
  const std::vector<uint8_t> bytes = FileBytes();
  EXPECT_EQ(Trace(1)->DataOffset, firstAt);  // the first trace does not move
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(Trace(n)->DataOffset, firstAt + (n - 1) * done * 4) << n;
    ExpectRamp(bytes, Trace(n), n - 1, 1, done);
  }
  EXPECT_EQ(handle->WritePos, firstAt + 3 * done * 4);
  // The stored continuous segment describes what was recorded.
  auto* da = static_cast<ChannelRecord*>(Tree::Get(StimRun::AqDescr.Stim, 1));
  EXPECT_NEAR(static_cast<StimSegmentRecord*>(Tree::Get(da, 1))->Duration, done * 1e-3, 1e-9);
}

TEST_F(ContinuousTest, ShortBrokenOffSweepIsDiscarded) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 10.0, Stim::Continuous);
  ASSERT_TRUE(StartSeries());
  Acquire(100, 300);
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_FALSE(Continuous::Stopped());
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  EXPECT_EQ(d.Sweep->Label[0], '#');
  EXPECT_EQ(d.Series->Label[0], '#');
  EXPECT_EQ(Trace(1)->Label[0], '#');
  EXPECT_FALSE(Tree::GetStore(d.Sweep));
  EXPECT_FALSE(Tree::GetStore(d.Series));
  EXPECT_EQ(SweepCycle::Flushes, 0);
}

// ---- zero offsets ----

TEST_F(ContinuousTest, ZeroOffsetIsTheMeanOfTheZeroWindow) {
  struct Case {
    const char* what;
    int32_t zeroSegment;
    double dataStart;
    int32_t from, to;  // the window in recorded samples; from == to: none
  };
  // Two stored segments of 500 and 1000 samples at 1 ms.
  const Case cases[] = {
      {"data start segment, 3 ms in", 1, 0.003, 3, 497},  // 3 samples skipped again from its first recorded one
      {"after the data start, second half", 2, 0.0, 1000, 1500},
      {"after the data start with a start time", 2, 0.001, 0, 0},
  };
  stim->SampleInterval = 1e-3;
  for (const Case& c : cases) {
    ClearChannels();
    StimRun::InitAqDescr();
    consumed = 0;
    ChannelRecord* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, 0.5}, {Stim::Constant, Stim::Stored, 0.0, 1.0}},
                                   1, 0);
    ch->CompressionMode = 1;
    ch->ZeroSegment = c.zeroSegment;
    Digitizer::IO.Adc[0].Factor = 1.0;
    stim->DataStartSegment = 1;
    stim->DataStartTime = c.dataStart;
    ASSERT_TRUE(StartSeries()) << c.what;
    const double before = Trace(1)->ZeroOffset;
    const int32_t delay = Continuous::Context().DelaySamples;
    Acquire(97);
    double sum = 0.0;
    for (int32_t k = c.from; k < c.to; ++k) sum += Value(0, delay + k);
    const double want = c.to > c.from ? sum / (c.to - c.from) : 0.0;
    EXPECT_NEAR(Trace(1)->ZeroOffset - before, want, 1e-6) << c.what;
    ASSERT_TRUE(Continuous::Stored()) << c.what;
    Continuous::FinishedSequence();
  }
}

// ---- failures ----

TEST_F(ContinuousTest, FailedInterfaceReadEndsTheSweepWithAnAlertLine) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0);
  ASSERT_TRUE(StartSeries());
  failAfter = 3;
  Acquire(200);
  EXPECT_TRUE(NotebookHas("Reading data from the interface failed"));
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  EXPECT_GE(SweepCycle::Halts, 1);
  // Only what was read is counted and stored.
  EXPECT_EQ(StimRun::AqDescr.SamplesRead, consumed);
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_EQ(Trace(1)->DataPoints, static_cast<int32_t>(consumed));
}

TEST_F(ContinuousTest, FailedChunkStoreStopsAndKeepsThePointCountHonest) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0);
  ASSERT_TRUE(StartSeries());
  // Two chunks are stored, then the file goes away.
  EXPECT_FALSE(Continuous::ReadNow(300));
  EXPECT_FALSE(Continuous::ReadNow(300));
  const int32_t before = Continuous::Context().PointsDone[1];
  EXPECT_GT(before, 0);
  IOBytes::Close(handle->DataFileRec);
  Continuous::ReadNow(300);
  EXPECT_TRUE(NotebookHas("Writing data to the file failed"));
  EXPECT_EQ(Continuous::Context().PointsDone[1], before);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  EXPECT_TRUE(Continuous::ReadNow(0));
}

TEST_F(ContinuousTest, TwoGigabyteLimitStopsWithoutWriting) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 2.0);
  handle->WritePos = 2147483647 - 400;
  ASSERT_TRUE(StartSeries());
  Acquire(500);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped.");
  EXPECT_EQ(Continuous::Context().PointsDone[1], 0);
  EXPECT_LT(FileBytes().size(), 1000U);
}

}  // namespace
