// Chunk-wise acquisition of long sweeps: the mode decision, the series and
// sweep set-up, reading and storing chunk by chunk against a simulated
// interface on a virtual clock (every poll the interface holds a few more
// samples), breaks, and the failures that must end the acquisition.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/Continuous.h"
#include "display/oscilloscope/OsciProcs.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "numerics/Filter.h"
#include "numerics/equations/TraceMath.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "analysis/OnlineRun.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "photometry/Photometry.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimDecode.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/windows/Alert.h"

namespace {

// The simulated interface: sample g of AD-list entry i is Value(i, g).
int64_t consumed = 0;
int32_t failAfter = -1;  // reads that succeed before one fails; -1 never

// With `wobble` a saw-tooth rides on the ramp, so that a filter shows.
bool wobble = false;
int16_t Value(int32_t entry, int64_t g) {
  const int64_t v = (g * (entry + 1) + entry * 1000) % 30011;
  return static_cast<int16_t>(wobble ? v % 20000 + (g % 37) * 50 : v);
}

bool RampReader(int32_t channels, int32_t count, bool /*last*/, int16_t* const* buffers, int32_t* /*delivered*/) {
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
    StimRun::InterfaceRead = RampReader;
    consumed = 0;
    failAfter = -1;
    wobble = false;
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
    if (handle->DataFileRec.isOpen) EXPECT_TRUE(IOBytes::Close(handle->DataFileRec));
    handle->Writable = false;
    StimBase::State.StoreData = false;
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimRun::InterfaceRead = Vrl::ReadStimAndSample;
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
  // The lock-in's stimulus on DA 1, recorded on AD 0 in float samples: a
  // sine of 10 ms cycles and 10 mV in its Sine segments.
  ChannelRecord* LockInStimulus(const std::vector<SegSpec>& segments) {
    ChannelRecord* stimulus = AddChannel(1, 0, 0.0, segments, 1, 0);
    Strings::Assign(stimulus->AdcUnit, "A");
    Digitizer::IO.Adc[0].Factor = 1.0;
    Digitizer::IO.Adc[0].Offset = 0.0;
    stimulus->CompressionMode = 1;
    stimulus->StimToDacFlags |= 8;  // "Use for LockIn"
    stimulus->SineKind = 2;
    stimulus->SineCycle = 0.01;
    stimulus->SineAmplitude = 0.01;
    return stimulus;
  }
  // A lock-in result channel of `kind`, one point per block of 10 samples.
  ChannelRecord* LockInResult(int16_t kind, double seconds) {
    ChannelRecord* result = AddChannel(0, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, seconds}}, 4, kind);
    result->CompressionMode = 1;
    result->CompressionFactor = 10;
    result->LinkedChannel = 1;
    return result;
  }
  // Sine + DC with the manual calibration, and the series started.
  bool StartLockInSeries() {
    LockIn::InitModules();
    LockInCalc::LockInPtr->LMode = LockInCalc::ModeSineDC;
    LockInCalc::LockInPtr->Calibration = LockInCalc::CalManual;
    return StartSeries();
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
  AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(StimRun::AqDescr.Series->AmplStateSeries);
  ASSERT_NE(ampl, nullptr);
  EXPECT_TRUE(Tree::GetStore(ampl)) << "a kept sweep keeps its amplifier states";
  // The stored continuous segment describes what was recorded.
  auto* da = static_cast<ChannelRecord*>(Tree::Get(StimRun::AqDescr.Stim, 1));
  EXPECT_NEAR(static_cast<StimSegmentRecord*>(Tree::Get(da, 1))->Duration, done * 1e-3, 1e-9);
}

// A Break in each state of a continuous recording (10 s of 0.5 ms samples,
// a second trace compressed by 2, so pages of 1 s, 2000 samples, in a ring
// of 4000): before the first sample, within the first page (with
// "BreakStore" off the sweep goes, with it on it stays), at the first page's
// end, within a later page, and in a chunk that reaches past the ring's end
// (read up to that end in this poll, the rest left to the next, which the
// Break ends). What stays is every point read up to the Break, the second
// trace moved behind the first, read back from the file; a sweep that goes
// leaves nothing. The next series then records its whole sweep (the stored
// segment shortened for the first does not shorten it) behind what was kept.
TEST_F(ContinuousTest, ABreakInEachStateKeepsWhatWasReadAndTheNextSeriesRecordsWhole) {
  struct Case {
    const char* what;
    int64_t breakAt;  // samples the interface holds when Break is pressed
    int32_t step;     // samples the interface gains per poll
    bool breakStore;
    int64_t read;  // samples read in all
    int32_t kept;  // points of the first trace, 0: the sweep goes
  };
  const Case cases[] = {
      {"before the first sample", 0, 500, false, 0, 0},
      {"before the first sample, BreakStore", 0, 500, true, 0, 0},
      {"within the first page", 1500, 500, false, 1500, 0},
      {"within the first page, BreakStore", 1500, 500, true, 1500, 1500},
      {"at the first page's end", 2000, 500, false, 2000, 2000},
      {"within a later page", 5000, 500, false, 5000, 5000},
      {"in a chunk past the ring's end", 4400, 1100, false, 4000, 4000},
  };
  stim->SampleInterval = 5e-4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearChannels();
    StimRun::InitAqDescr();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    consumed = 0;
    Setup::Settings.BreakStore = c.breakStore;
    const int64_t start = handle->WritePos;
    Recorded(0, 10.0, Stim::Continuous);
    Recorded(1, 10.0, Stim::Continuous, 2);
    ASSERT_TRUE(StartSeries());
    ASSERT_TRUE(Continuous::Context().RingMode);
    ASSERT_EQ(Continuous::Context().RingSamples, 4000);
    GroupRecord* group = StimRun::AqDescr.Group;
    const int32_t seriesBefore = Tree::Entries(group) - 1;
    int64_t produced = 0;
    bool done = false;
    for (int32_t poll = 0; poll < 1000 && !done; ++poll) {
      if (produced >= c.breakAt) StimBase::State.ProgramStatus = StimBase::StatusBreak;
      done = Continuous::ReadNow(static_cast<int32_t>(produced - consumed));
      produced = std::min<int64_t>(produced + c.step, 20000);
    }
    ASSERT_TRUE(done) << "the Break ends the sweep";
    EXPECT_TRUE(Continuous::Aborted());
    EXPECT_EQ(consumed, c.read) << "nothing read after the Break";
    ASSERT_TRUE(Continuous::Stored());
    EXPECT_TRUE(Alert::Messages().empty());
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    if (c.kept == 0) {
      EXPECT_FALSE(Tree::GetStore(d.Sweep));
      EXPECT_FALSE(Tree::GetStore(d.Series));
    } else {
      EXPECT_TRUE(Continuous::Stopped());
      EXPECT_TRUE(Tree::GetStore(d.Sweep));
      const std::vector<uint8_t> bytes = FileBytes();
      EXPECT_EQ(Trace(1)->DataOffset, start);
      ExpectRamp(bytes, Trace(1), 0, 1, c.kept);
      EXPECT_EQ(Trace(2)->DataOffset, start + static_cast<int64_t>(c.kept) * 4) << "moved behind the first";
      ExpectRamp(bytes, Trace(2), 1, 2, c.kept / 2);
    }
    const int64_t keptEnd = start + static_cast<int64_t>(c.kept) * 4 + static_cast<int64_t>(c.kept / 2) * 4;
    EXPECT_EQ(handle->WritePos, keptEnd);
    // The next series, after the clean-up of what was not kept.
    bool changed = false;
    FileIO::RemoveNonStored(group, changed, true);
    ASSERT_EQ(Tree::Entries(group), seriesBefore + (c.kept > 0 ? 1 : 0));
    Continuous::FinishedSequence();
    StimRun::InitAqDescr();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    consumed = 0;
    ASSERT_TRUE(StartSeries());
    Acquire(250);
    ASSERT_TRUE(Continuous::Stored());
    EXPECT_FALSE(Continuous::Aborted());
    EXPECT_EQ(Trace(1)->DataOffset, keptEnd) << "the next sweep starts behind what was kept";
    const std::vector<uint8_t> bytes = FileBytes();
    ExpectRamp(bytes, Trace(1), 0, 1, 20000);
    ExpectRamp(bytes, Trace(2), 1, 2, 10000);
    if (c.kept > 0) {
      // the kept sweep as it was
      auto* kept = static_cast<TraceRecord*>(Tree::Get(Tree::Get(Tree::Get(group, seriesBefore + 1), 1), 1));
      ExpectRamp(bytes, kept, 0, 1, c.kept);
    }
    handle->WritePos = static_cast<int32_t>(bytes.size());
    Continuous::FinishedSequence();
  }
}

// Interleaved traces broken off at several points: every trace is compacted
// once, in the order of its place in the file, and every stored point reads
// back from the file's bytes. Two long traces share blocks of 500001 points;
// the third, compressed by 3, is short enough to be stored contiguously in
// front of them although it comes last in the sweep.
TEST_F(ContinuousTest, BreakInAnInterleavedSweepKeepsEveryPoint) {
  struct Case {
    const char* what;
    int64_t breakAt;  // samples
    bool staysInterleaved;
  };
  const Case cases[] = {
      {"less than half a block", 150000, false},
      {"more than half a block", 400000, false},
      {"just short of a block", 498000, false},
      {"more than one block", 700000, true},
  };
  stim->SampleInterval = 1e-5;
  StimBase::State.MaxSamplePoints = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearChannels();
    StimRun::InitAqDescr();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    consumed = 0;
    Recorded(0, 1000001 * 1e-5, Stim::Continuous, 1, true);
    Recorded(1, 1000001 * 1e-5, Stim::Continuous, 1, true);
    Recorded(2, 1000001 * 1e-5, Stim::Continuous, 3, true);
    ASSERT_TRUE(StartSeries());
    ASSERT_TRUE(Continuous::Context().Interleaved);
    ASSERT_EQ(Trace(1)->InterleaveSize, 1000002);
    ASSERT_EQ(Trace(3)->InterleaveSize, 0);
    const int64_t start = handle->WritePos;
    ASSERT_EQ(Trace(3)->DataOffset, start);  // the short trace lies first
    Acquire(7919, c.breakAt);
    ASSERT_TRUE(Continuous::Stored());
    ASSERT_TRUE(Continuous::Stopped());
    const std::vector<uint8_t> bytes = FileBytes();
    int64_t end = 0;
    for (int32_t n = 1; n <= 3; ++n) {
      const TraceRecord* t = Trace(n);
      const int32_t factor = n == 3 ? 3 : 1;
      ASSERT_GE(t->DataPoints, c.breakAt / factor - 8000) << n;
      if (n < 3) {
        EXPECT_EQ(t->InterleaveSize > 0, c.staysInterleaved) << n;
      }
      int32_t wrong = 0;
      for (int64_t j = 0; j < t->DataPoints && wrong < 5; ++j) {
        const int64_t b = j * 2;
        const int64_t at = t->InterleaveSize > 0
                               ? t->DataOffset + (b / t->InterleaveSize) * t->InterleaveSkip + b % t->InterleaveSize
                               : t->DataOffset + b;
        ASSERT_LT(at + 1, static_cast<int64_t>(bytes.size()));
        if (ShortAt(bytes, at) != Value(n - 1, j * factor)) {
          ADD_FAILURE() << "trace " << n << " point " << j;
          ++wrong;
        }
      }
      if (t->InterleaveSize <= 0) end = std::max(end, t->DataOffset + static_cast<int64_t>(t->DataPoints) * 2);
    }
    if (!c.staysInterleaved) {
      // The traces lie behind each other from the sweep's start.
      EXPECT_EQ(Trace(3)->DataOffset, start);
      EXPECT_EQ(Trace(1)->DataOffset, start + Trace(3)->DataPoints * 2);
      EXPECT_EQ(Trace(2)->DataOffset, Trace(1)->DataOffset + Trace(1)->DataPoints * 2);
      EXPECT_EQ(handle->WritePos, end);
    }
    Continuous::FinishedSequence();
  }
}

// Without a scratch vector nothing can be moved: the failure is reported, and
// the sweep, whose traces would point at bytes that are not theirs, is kept
// out of the file.
TEST_F(ContinuousTest, FailedCompactionAfterABreakIsReported) {
  stim->SampleInterval = 1e-3;
  for (int16_t adc = 0; adc < 2; ++adc) Recorded(adc, 10.0, Stim::Continuous);
  ASSERT_TRUE(StartSeries());
  Acquire(250, 2000);
  StimBase::State.ScratchSize = 0;
  EXPECT_FALSE(Continuous::Stored());
  EXPECT_TRUE(Continuous::Running());  // the caller tells the two FALSE apart
  EXPECT_TRUE(NotebookHas("## ATTENTION: compacting data file failed after break ! ##"));
  EXPECT_TRUE(NotebookHas("##            Message in trace \"Imon1\" ##"));
  EXPECT_EQ(StimRun::AqDescr.Sweep->Label[0], '#');
  EXPECT_FALSE(Tree::GetStore(StimRun::AqDescr.Sweep));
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
  // The first sweep goes: so do the series' stimulation and its record in
  // the amplifier-state tree, which would otherwise be left without series.
  EXPECT_FALSE(Tree::GetStore(d.Stim));
  AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(d.Series->AmplStateSeries);
  ASSERT_NE(ampl, nullptr);
  EXPECT_FALSE(Tree::GetStore(ampl));
}

TEST_F(ContinuousTest, AChannelsBreakConditionEndsTheSweepLikeABreak) {
  // The ramp of entry 0 rises by one per sample: "Break if >" 2500 is met in
  // the chunk that holds sample 2501, "Break if <" -1 never.
  struct Case {
    const char* what;
    uint8_t mode;
    bool breaks;
  };
  stim->SampleInterval = 1e-3;
  ChannelRecord* ch = Recorded(0, 10.0, Stim::Continuous);
  for (const Case& c : {Case{"above the level", 1, true}, Case{"never below it", 2, false}}) {
    SCOPED_TRACE(c.what);
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    consumed = 0;
    ch->BreakMode = c.mode;
    ch->BreakLevel = c.breaks ? 2500.0 : -1.0;
    ASSERT_TRUE(StartSeries());
    Acquire(250);
    ASSERT_TRUE(Continuous::Stored());
    EXPECT_EQ(Continuous::DataBreak(), c.breaks);
    EXPECT_EQ(Continuous::Aborted(), c.breaks);
    if (c.breaks) {
      // Past one page: the sweep is kept up to the chunk that broke, and the
      // series ends after it.
      EXPECT_TRUE(Continuous::Stopped());
      EXPECT_GE(Trace(1)->DataPoints, 2501);
      EXPECT_LE(Trace(1)->DataPoints, 2750);
      EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusNext);
      ExpectRamp(FileBytes(), Trace(1), 0, 1, Trace(1)->DataPoints);
    } else {
      EXPECT_EQ(Trace(1)->DataPoints, 10000);
      EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
    }
    Continuous::FinishedSequence();
  }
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

TEST_F(ContinuousTest, WithSubtractZeroTheBuffersShowTheTraceLessItsZeroTheFileAsRecorded) {
  stim->SampleInterval = 1e-3;
  // A stored zero segment is at most 0.1 s long.
  ChannelRecord* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, 0.05}, {Stim::Constant, Stim::Stored, 0.0, 1.5}},
                                 1, 0);
  ch->CompressionMode = 1;
  ch->ZeroSegment = 1;
  Digitizer::IO.Adc[0].Factor = 1.0;
  // The zero window: the data start segment from 2 ms in.
  stim->DataStartSegment = 1;
  stim->DataStartTime = 0.002;
  Setup::Settings.SubtractZero = true;
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().HasZeroWindows);
  Acquire(20);  // the first chunks wait for the end of the zero window
  const TraceRecord* t = Trace(1);
  const double zero = t->ZeroOffset;
  ASSERT_NE(zero, 0.0);
  const int32_t delay = Continuous::Context().DelaySamples;
  for (int32_t j : {0, 3, 40, 49, 1000, 1547}) {
    EXPECT_NEAR(t->DataPtr[j], Value(0, delay + j) - zero, 1e-3) << j;
  }
  ASSERT_TRUE(Continuous::Stored());
  const std::vector<uint8_t> bytes = FileBytes();
  for (int32_t j : {0, 40, 1547}) EXPECT_EQ(FloatAt(bytes, t->DataOffset + j * 4), Value(0, delay + j)) << j;
}

// A computed trace (T1 + 5) with a zero segment of its own gets its zero
// level from its own points, chunk by chunk, as a recorded trace gets it from
// its samples; with "SubtractZero" the live buffer then shows it less that
// level.
TEST_F(ContinuousTest, AComputedTraceGetsTheZeroOfItsOwnZeroWindow) {
  stim->SampleInterval = 1e-3;
  const std::vector<SegSpec> segments = {{Stim::Constant, Stim::Stored, 0.0, 0.05},
                                         {Stim::Constant, Stim::Stored, 0.0, 1.5}};
  ChannelRecord* ad = AddChannel(1, 0, 0.0, segments, 1, 0);
  ad->CompressionMode = 1;
  Digitizer::IO.Adc[0].Factor = 1.0;
  ChannelRecord* math = AddChannel(1, 0, 0.0, segments, 4, 0);
  math->CompressionMode = 1;
  math->LinkedChannel = 1;
  math->ZeroSegment = 1;
  Strings::Assign(math->BuildInstruction, "T1+5");
  // Recording starts 2 ms into segment 1, which then holds 48 points; its
  // zero window skips another 2 ms: points 2 .. 47.
  stim->DataStartSegment = 1;
  stim->DataStartTime = 0.002;
  Setup::Settings.SubtractZero = true;
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().LongSweepMode);
  ASSERT_TRUE(Continuous::Context().HasZeroWindows);
  const TraceRecord* t = Trace(2);
  const double before = t->ZeroOffset;
  const int32_t delay = Continuous::Context().DelaySamples;
  Acquire(20);  // the window spans several chunks
  double sum = 0.0;
  for (int32_t j = 2; j < 48; ++j) sum += Value(0, delay + j) + 5.0;
  const double zero = sum / 46;
  EXPECT_NEAR(t->ZeroOffset - before, zero, 1e-3);
  EXPECT_EQ(Trace(1)->ZeroOffset, 0.0) << "the recorded trace has no zero segment";
  for (int32_t j : {0, 30, 1000}) {
    EXPECT_NEAR(t->DataPtr[j], Value(0, delay + j) + 5.0 - t->ZeroOffset, 1e-2) << j;
  }
  ASSERT_TRUE(Continuous::Stored());
  const std::vector<uint8_t> bytes = FileBytes();
  EXPECT_EQ(FloatAt(bytes, t->DataOffset + 30 * 4), Value(0, delay + 30) + 5.0F) << "the file keeps the values";
}

// The interface delivers samples at its own pace, so a poll can find none
// while the last compressed point still waits for part of its block. The
// sweep goes on until those samples are there and keeps that point; once
// every point is in, an empty poll ends the sweep.
TEST_F(ContinuousTest, AnEmptyPollWithinTheLastCompressionBlockKeepsTheSweepRunning) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0, Stim::Constant, 100);  // 3000 samples: 30 points of 100
  ASSERT_TRUE(StartSeries());
  ASSERT_EQ(Continuous::Context().CompressionMultiple, 100);
  // 2950 samples in ten polls: 29 points, the 30th has half its block
  for (int32_t i = 1; i <= 10; ++i) {
    ASSERT_FALSE(Continuous::ReadNow(i * 295 - static_cast<int32_t>(consumed))) << i;
  }
  ASSERT_EQ(consumed, 2950);
  EXPECT_EQ(Continuous::Context().PointsDone[1], 29);
  EXPECT_FALSE(Continuous::ReadNow(0)) << "50 samples of the last point are still to come";
  EXPECT_FALSE(Continuous::ReadNow(0));
  EXPECT_TRUE(Continuous::ReadNow(50));
  EXPECT_EQ(consumed, 3000);
  EXPECT_EQ(Continuous::Context().PointsDone[1], 30);
  EXPECT_TRUE(Continuous::ReadNow(0)) << "nothing is left to wait for";
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_EQ(Trace(1)->DataPoints, 30);
  EXPECT_TRUE(Tree::GetStore(StimRun::AqDescr.Sweep));
}

// ---- failures ----

TEST_F(ContinuousTest, FailedInterfaceReadEndsTheSweepWithAnAlertLine) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0);
  ASSERT_TRUE(StartSeries());
  failAfter = 3;
  StimRun::AqRunning = true;
  // The failure breaks like the Break button: a running macro playback is
  // stopped too.
  MacrosTools::PlaybackActive = true;
  Acquire(200);
  EXPECT_TRUE(NotebookHas("Reading data from the interface failed"));
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  EXPECT_FALSE(MacrosTools::PlaybackActive);
  EXPECT_TRUE(NotebookHas("Macros playback aborted."));
  EXPECT_FALSE(StimRun::AqRunning);  // the interface was halted
  // Only what was read is counted and stored, and that stays stored.
  EXPECT_EQ(StimRun::AqDescr.SamplesRead, consumed);
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_EQ(Trace(1)->DataPoints, static_cast<int32_t>(consumed));
  EXPECT_TRUE(Tree::GetStore(Trace(1)));
  EXPECT_TRUE(Tree::GetStore(StimRun::AqDescr.Sweep));
  EXPECT_NE(StimRun::AqDescr.Sweep->Label[0], '#');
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
  EXPECT_TRUE(IOBytes::Close(handle->DataFileRec));
  Continuous::ReadNow(300);
  EXPECT_TRUE(NotebookHas("Writing data to the file failed"));
  EXPECT_EQ(Continuous::Context().PointsDone[1], before);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  EXPECT_TRUE(Continuous::ReadNow(0));
  // The sweep ends with the points that reached the file.
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_EQ(Trace(1)->DataPoints, before);
  EXPECT_TRUE(Tree::GetStore(StimRun::AqDescr.Sweep));
}

// The limit is met by the first chunk: nothing reached the file, so there is
// nothing to keep, and the empty sweep goes as a short broken-off one does.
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
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_FALSE(Tree::GetStore(StimRun::AqDescr.Sweep));
  EXPECT_EQ(StimRun::AqDescr.Sweep->Label[0], '#');
}

// A failed interface read, a chunk that cannot be written and the 2 GB limit
// stop the acquisition and the series, but what reached the file before
// stays: the sweep is finished with those points, read back from the file,
// and survives the clean-up of unstored entries before the next series,
// however short it is and with "BreakStore" on or off.
TEST_F(ContinuousTest, AFailureThatStopsTheSweepKeepsWhatWasStored) {
  const char* const readFailed = "## Reading data from the interface failed ! -> Acquisition stopped. ##";
  const char* const writeFailed = "## Writing data to the file failed ! -> Acquisition stopped. ##";
  const char* const tooLong = "ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped.";
  struct Case {
    const char* what;
    int32_t failAfter;  // reads that succeed; -1: none fails
    int64_t room;       // bytes the file may still grow by; -1: no limit near
    int64_t closeAt;    // the file goes away after this many samples; -1: never
    bool breakStore;
    int32_t points;     // kept, in samples of 1 ms (a page is 1000)
    const char* line;   // in the Notebook
    const char* alert;  // in a box
  };
  // The file goes away last: the cases before it write into it.
  const Case cases[] = {
      {"read fails after three pages", 30, -1, -1, false, 3000, readFailed, nullptr},
      {"read fails after three pages, BreakStore", 30, -1, -1, true, 3000, readFailed, nullptr},
      {"read fails within the first page", 3, -1, -1, false, 300, readFailed, nullptr},
      {"2 GB reached after three pages", -1, 12000, -1, false, 3000, nullptr, tooLong},
      {"2 GB reached within the first page", -1, 1200, -1, false, 300, nullptr, tooLong},
      {"2 GB reached, BreakStore", -1, 12000, -1, true, 3000, nullptr, tooLong},
      {"a chunk cannot be written", -1, -1, 600, false, 600, writeFailed, nullptr},
  };
  stim->SampleInterval = 1e-3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearChannels();
    StimRun::InitAqDescr();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    consumed = 0;
    failAfter = c.failAfter;
    Setup::Settings.BreakStore = c.breakStore;
    handle->WritePos = c.room < 0 ? 256 : static_cast<int32_t>(2147483647 - c.room);
    Recorded(0, 10.0, Stim::Continuous);
    ASSERT_TRUE(StartSeries());
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    const int32_t seriesBefore = Tree::Entries(d.Group);
    // The interface gains 100 samples per poll.
    int64_t produced = 0;
    for (int32_t poll = 0; poll < 1000; ++poll) {
      produced = std::min<int64_t>(produced + 100, 10000);
      if (c.closeAt >= 0 && consumed >= c.closeAt && handle->DataFileRec.isOpen) {
        EXPECT_TRUE(IOBytes::Close(handle->DataFileRec));
      }
      if (Continuous::ReadNow(static_cast<int32_t>(produced - consumed))) break;
    }
    if (c.line != nullptr) {
      EXPECT_TRUE(NotebookHas(c.line));
    }
    if (c.alert != nullptr) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.alert);
    }
    EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);  // the series stops

    ASSERT_TRUE(Continuous::Stored());
    TraceRecord* t = Trace(1);
    EXPECT_EQ(t->DataPoints, c.points);
    for (void* entry : {static_cast<void*>(t), static_cast<void*>(d.Sweep), static_cast<void*>(d.Series),
                        static_cast<void*>(d.Stim)}) {
      EXPECT_TRUE(Tree::GetStore(entry));
    }
    AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(d.Series->AmplStateSeries);
    ASSERT_NE(ampl, nullptr);
    EXPECT_TRUE(Tree::GetStore(ampl));
    EXPECT_NE(t->Label[0], '#');
    EXPECT_NE(d.Sweep->Label[0], '#');
    EXPECT_NE(d.Series->Label[0], '#');
    // The next sweep starts behind the kept points.
    if (handle->DataFileRec.isOpen) {
      EXPECT_GE(handle->WritePos, t->DataOffset + static_cast<int64_t>(c.points) * 4);
    }
    // Every kept point reads back from the file as the sample it was made from.
    std::ifstream in(dir + "/c.dat", std::ios::binary);
    in.seekg(t->DataOffset);
    std::vector<float> stored(static_cast<size_t>(c.points));
    in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(stored.size() * 4));
    ASSERT_TRUE(in.good());
    int32_t wrong = 0;
    for (int32_t j = 0; j < c.points && wrong < 5; ++j) {
      if (stored[static_cast<size_t>(j)] != Value(0, j)) {
        ADD_FAILURE() << "point " << j << ": " << stored[static_cast<size_t>(j)];
        ++wrong;
      }
    }
    // The clean-up before the next series leaves the sweep in the tree.
    GroupRecord* group = d.Group;
    bool changed = false;
    FileIO::RemoveNonStored(group, changed, true);
    ASSERT_EQ(Tree::Entries(group), seriesBefore);
    EXPECT_EQ(Tree::Entries(d.Series), 1);
    EXPECT_EQ(Tree::Entries(d.Sweep), 1);
    Continuous::FinishedSequence();
  }
}

// ---- computed traces ----

// An imaging trace (written by its owner after the sweep) keeps its planned
// points, and the file reaches to its end when it is the last trace, so the
// next sweep starts behind it.
TEST_F(ContinuousTest, ALastTraceOfFixedLengthKeepsItsPlaceInTheFile) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0);
  ChannelRecord* imaging = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, 3.0}}, 4, 31);
  imaging->CompressionMode = 1;
  imaging->LinkedChannel = 1;
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().LongSweepMode);
  ASSERT_TRUE(Photometry::IsImagingTrace(Trace(2)));
  Acquire(137);
  ASSERT_TRUE(Continuous::Stored());
  const std::vector<uint8_t> bytes = FileBytes();
  ExpectRamp(bytes, Trace(1), 0, 1, 3000);
  EXPECT_EQ(Trace(2)->DataPoints, 3000);
  const int64_t end = Trace(2)->DataOffset + 3000 * 4;
  EXPECT_GE(Trace(2)->DataOffset, Trace(1)->DataOffset + 3000 * 4);
  EXPECT_GE(static_cast<int64_t>(bytes.size()), end);
  EXPECT_GE(handle->WritePos, end);
}


// Whole traces by trace count, for computing a trace at once.
std::vector<float> whole[6];
TraceRecord wholeRecords[6];
bool WholeResolver(int32_t c, const void*, TraceRecord*& trace, float*& data, int32_t& count, Strings::Str) {
  if (c < 1 || c > 5) return false;
  trace = &wholeRecords[c];
  data = whole[c].data();
  count = static_cast<int32_t>(whole[c].size());
  return true;
}

TEST_F(ContinuousTest, TraceMathIsComputedChunkByChunkAndNoContTracesOnceAtTheEnd) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0);
  Recorded(1, 3.0);
  const char* const texts[] = {"T1+2*T2", "I1", "T2*3;NOCONT"};
  for (const char* text : texts) {
    ChannelRecord* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, 3.0}}, 4, 0);
    ch->CompressionMode = 1;
    ch->LinkedChannel = 1;
    Strings::Assign(ch->BuildInstruction, Strings::CStr::Z(text));
  }
  // An analysis whose one function writes the sweep count to the Notebook.
  analysistest::Analysis analysis;
  analysis.Create();
  analysis.Add(0);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().LongSweepMode);
  EXPECT_TRUE(Continuous::IsNoContinuous(Trace(5)));
  EXPECT_FALSE(Continuous::IsNoContinuous(Trace(3)));
  Acquire(137);
  ASSERT_TRUE(Continuous::Stored());
  int32_t values = 0;
  for (const auto& line : NotebookCapture::Lines()) {
    if (line.text.rfind("      1", 0) == 0) ++values;
  }
  EXPECT_EQ(values, 1);  // the sweep is analysed once
  analysis.Reset();
  const std::vector<uint8_t> bytes = FileBytes();
  // The integral of trace 1 computed at once over the whole trace.
  for (int32_t c = 1; c <= 5; ++c) whole[c].assign(3000, 0.0F);
  for (int32_t j = 0; j < 3000; ++j) {
    whole[1][j] = Value(0, j);
    whole[2][j] = Value(1, j);
  }
  wholeRecords[1].XInterval = 1e-3;
  char message[256] = {};
  ASSERT_TRUE(TraceMath::Compute("I1", WholeResolver, 4, Trace(4), true, message)) << message;
  for (int32_t n = 3; n <= 5; ++n) ASSERT_EQ(Trace(n)->DataPoints, 3000) << n;
  int32_t wrong = 0;
  for (int32_t j = 0; j < 3000 && wrong < 5; ++j) {
    const float sum = FloatAt(bytes, Trace(3)->DataOffset + j * 4);
    const float integral = FloatAt(bytes, Trace(4)->DataOffset + j * 4);
    const float late = FloatAt(bytes, Trace(5)->DataOffset + j * 4);
    const bool ok = sum == Value(0, j) + 2.0F * Value(1, j) &&
                    std::fabs(integral - whole[4][j]) <= 1e-4 * (1.0 + std::fabs(whole[4][j])) &&
                    late == 3.0F * Value(1, j);
    if (!ok) {
      ADD_FAILURE() << "point " << j << ": " << sum << ", " << integral << " (" << whole[4][j] << "), " << late;
      ++wrong;
    }
  }
}

// Several computed traces with running integrals and derivatives in one
// long sweep: each continues its own sums from chunk to chunk. Trace 1 is
// the ramp j and trace 2 the ramp 2j + 1000 (dx = 1 ms), so the trapezoid
// sums are exact: I1 = dx j^2 / 2, I2 = dx (j^2 + 1000 j), D2 = 2 / dx.
TEST_F(ContinuousTest, EachComputedTraceKeepsItsOwnRunningIntegralAcrossChunks) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 3.0);
  Recorded(1, 3.0);
  for (const char* text : {"I1", "D2", "(I2)-(I1)"}) {
    ChannelRecord* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, 3.0}}, 4, 0);
    ch->CompressionMode = 1;
    ch->LinkedChannel = 1;
    Strings::Assign(ch->BuildInstruction, Strings::CStr::Z(text));
  }
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().LongSweepMode);
  Acquire(137);  // about 20 chunks
  ASSERT_TRUE(Continuous::Stored());
  const std::vector<uint8_t> bytes = FileBytes();
  for (int32_t n = 3; n <= 5; ++n) ASSERT_EQ(Trace(n)->DataPoints, 3000) << n;
  const double dx = 1e-3;
  int32_t wrong = 0;
  for (int32_t j = 0; j < 3000 && wrong < 5; ++j) {
    const double jj = j;
    const double want[3] = {dx * jj * jj / 2, j == 0 ? 0.0 : 2.0 / dx, dx * (jj * jj / 2 + 1000 * jj)};
    for (int32_t k = 0; k < 3; ++k) {
      const double got = FloatAt(bytes, Trace(3 + k)->DataOffset + j * 4);
      if (std::fabs(got - want[k]) > 1e-5 * (1.0 + std::fabs(want[k]))) {
        ADD_FAILURE() << "trace " << 3 + k << " point " << j << ": " << got << " instead of " << want[k];
        ++wrong;
      }
    }
  }
}

TEST_F(ContinuousTest, LockInFollowsTheChunksOfTheSweep) {
  stim->SampleInterval = 1e-3;
  ChannelRecord* stimulus = Recorded(0, 10.0, Stim::Continuous);
  stimulus->StimToDacFlags |= 8;  // "Use for LockIn"
  stimulus->SineKind = 2;
  stimulus->SineCycle = 0.01;
  ChannelRecord* result = AddChannel(1, 0, 0.0, {{Stim::Continuous, Stim::Stored, 0.0, 10.0}}, 4, 1);
  result->CompressionMode = 1;
  result->LinkedChannel = 1;
  ASSERT_TRUE(StartLockInSeries());
  EXPECT_TRUE(Continuous::Context().LockInActive);
  const LockInCalc::LockInContextRecord* c = LockInCalc::ContinuousContexts();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->ParentTrace, nullptr);
  Acquire(100);
  // The continuous segment is not a wave: each block of 10 samples of the
  // first page counts as one missing result point.
  EXPECT_GT(c->ResultCount, 0);
  EXPECT_EQ(c->CyclesDone, 0);
  ASSERT_TRUE(Continuous::Stored());
  Continuous::FinishedSequence();
  EXPECT_EQ(LockInCalc::ContinuousContexts(), nullptr);
  ExpectRamp(FileBytes(), Trace(1), 0, 1, 10000);
  LockIn::InitModules();
}

// A sweep that does not end on a whole block of the lock-in: 7 ms of holding
// (less than a 10 ms cycle) before 1 s of the wave gives 100 results, but its
// result traces hold 101 points (1007 samples in blocks of 10). The last
// point is stored as a missing value, so each trace's points are all in the
// file where the trace says, and the next sweep is written behind them.
TEST_F(ContinuousTest, LockInResultTracesStoreEveryPointTheyClaim) {
  stim->SampleInterval = 1e-3;
  LockInStimulus({{Stim::Constant, Stim::Stored, 0.0, 0.007}, {Stim::Sine, Stim::Stored, 0.0, 1.0}});
  for (int16_t kind : {LockIn::KindRealY, LockIn::KindImagY}) LockInResult(kind, 1.007);
  ASSERT_TRUE(StartLockInSeries());
  ASSERT_TRUE(Continuous::Context().LockInActive);
  Acquire(37);
  const LockInCalc::LockInContextRecord* c = LockInCalc::ContinuousContexts();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ResultCount, 100);
  // Every point a result trace claims is in the file, when the sweep's
  // analysis reads it and after the sweep is stored.
  auto expectStored = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::vector<uint8_t> bytes = FileBytes();
    for (int32_t n = 2; n <= 3; ++n) {
      const TraceRecord* t = Trace(n);
      SCOPED_TRACE(t->Label);
      EXPECT_EQ(t->DataPoints, 101);
      const int64_t end = t->DataOffset + static_cast<int64_t>(t->DataPoints) * 4;
      ASSERT_LE(end, static_cast<int64_t>(bytes.size()));
      for (int32_t j = 0; j + 1 < t->DataPoints; ++j) {
        EXPECT_TRUE(std::isfinite(FloatAt(bytes, t->DataOffset + j * 4))) << j;
      }
      EXPECT_TRUE(std::isnan(FloatAt(bytes, end - 4))) << "the point past the last block is a missing value";
    }
  };
  expectStored("after the last chunk");
  ASSERT_TRUE(Continuous::Stored());
  expectStored("stored");
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_LE(Trace(n)->DataOffset + static_cast<int64_t>(Trace(n)->DataPoints) * 4, handle->WritePos)
        << "the next sweep is written behind trace " << n;
  }
  Continuous::FinishedSequence();
  LockIn::InitModules();
}

// A Break while the lock-in computes chunk by chunk ("Save after Break" on):
// 0.1 s of holding, then 2.9 s of a 10 ms sine (a long sweep the trace
// buffers hold whole), two result traces of one point per block of 10
// samples; Break at 1.5 s. The recorded trace keeps its 1500 samples and
// each result trace the results of the blocks read, the holding's ten
// blocks as missing values and every sine block's a number, all in the file
// behind each other. The next series computes its whole sweep: 300 results
// each, behind what was kept.
TEST_F(ContinuousTest, ABreakWhileTheLockInComputesKeepsTheResultsReadAndTheNextSeriesComputesWhole) {
  stim->SampleInterval = 1e-3;
  Setup::Settings.BreakStore = true;
  LockInStimulus({{Stim::Constant, Stim::Stored, 0.0, 0.1}, {Stim::Sine, Stim::Stored, 0.0, 2.9}});
  for (int16_t kind : {LockIn::KindRealY, LockIn::KindImagY}) LockInResult(kind, 3.0);
  ASSERT_TRUE(StartLockInSeries());
  ASSERT_TRUE(Continuous::Context().LockInActive);
  const int64_t start = handle->WritePos;
  GroupRecord* group = StimRun::AqDescr.Group;
  Acquire(100, 1500);
  EXPECT_EQ(consumed, 1500);
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_TRUE(Continuous::Stopped());
  std::vector<uint8_t> bytes = FileBytes();
  ExpectRamp(bytes, Trace(1), 0, 1, 1500);
  int64_t end = Trace(1)->DataOffset + 1500 * 4;
  for (int32_t n = 2; n <= 3; ++n) {
    const TraceRecord* t = Trace(n);
    SCOPED_TRACE(t->Label);
    EXPECT_GE(t->DataPoints, 149) << "a result per block read";
    EXPECT_LE(t->DataPoints, 150);
    EXPECT_EQ(t->DataOffset, end) << "behind the trace before";
    end = t->DataOffset + static_cast<int64_t>(t->DataPoints) * 4;
    ASSERT_LE(end, static_cast<int64_t>(bytes.size()));
    for (int32_t j = 0; j < t->DataPoints; ++j) {
      const float v = FloatAt(bytes, t->DataOffset + j * 4);
      EXPECT_EQ(std::isnan(v), j < 10) << "point " << j << ": " << v;
    }
  }
  EXPECT_EQ(handle->WritePos, end);
  EXPECT_EQ(Trace(1)->DataOffset, start);
  // The next series.
  Continuous::FinishedSequence();
  EXPECT_EQ(LockInCalc::ContinuousContexts(), nullptr);
  bool changed = false;
  FileIO::RemoveNonStored(group, changed, true);
  StimRun::InitAqDescr();
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  consumed = 0;
  ASSERT_TRUE(StartLockInSeries());
  Acquire(100);
  ASSERT_TRUE(Continuous::Stored());
  EXPECT_FALSE(Continuous::Aborted());
  EXPECT_EQ(Trace(1)->DataOffset, end) << "behind what was kept";
  bytes = FileBytes();
  ExpectRamp(bytes, Trace(1), 0, 1, 3000);
  for (int32_t n = 2; n <= 3; ++n) {
    const TraceRecord* t = Trace(n);
    SCOPED_TRACE(t->Label);
    ASSERT_EQ(t->DataPoints, 300);
    ASSERT_LE(t->DataOffset + 300 * 4, static_cast<int64_t>(bytes.size()));
    for (int32_t j = 0; j < 300; ++j) {
      const float v = FloatAt(bytes, t->DataOffset + j * 4);
      EXPECT_EQ(std::isnan(v), j < 10) << "point " << j << ": " << v;
    }
  }
  Continuous::FinishedSequence();
  LockIn::InitModules();
}

// "Cycles to Skip" (10) longer than a 30 ms wave, chunk by chunk: the skip
// ends with the wave, so the 1 s wave after it has its points from block 13
// on (100 ms of holding, 3 blocks of the short wave) and its first 10 blocks
// skipped: values from point 23 to the sweep's last block, 112.
TEST_F(ContinuousTest, LockInSkipLongerThanAWaveEndsWithIt) {
  stim->SampleInterval = 1e-3;
  ChannelRecord* stimulus = LockInStimulus({{Stim::Constant, Stim::Stored, 0.0, 0.1},
                                            {Stim::Sine, Stim::Stored, 0.0, 0.03},
                                            {Stim::Sine, Stim::Stored, 0.0, 1.0}});
  stimulus->LockInSkip = 10;
  LockInResult(LockIn::KindRealY, 1.13);
  ASSERT_TRUE(StartLockInSeries());
  ASSERT_TRUE(Continuous::Context().LockInActive);
  Acquire(37);
  ASSERT_TRUE(Continuous::Stored());
  const TraceRecord* t = Trace(2);
  ASSERT_EQ(t->DataPoints, 113);
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_LE(t->DataOffset + 113 * 4, static_cast<int64_t>(bytes.size()));
  for (int32_t j = 0; j < 113; ++j) {
    const float v = FloatAt(bytes, t->DataOffset + j * 4);
    EXPECT_EQ(std::isnan(v), j < 23) << "point " << j << ": " << v;
  }
  Continuous::FinishedSequence();
  LockIn::InitModules();
}

// A lock-in result trace takes its zero level from the zero segment of its
// own entry, not from that of the channel it is computed from: chunk by
// chunk, the second half of its zero segment (the data start at the start
// of segment 1), in result points. Four sine segments of 80 ms (8 results
// of one 10 ms cycle each) and 1 s; the recording channel names segment 2,
// the result entry segment 3 (points 20 .. 23) or none.
TEST_F(ContinuousTest, LockInResultTraceTakesTheZeroOfItsOwnEntry) {
  struct Case {
    const char* what;
    int32_t recordingZero, resultZero;
    int32_t from, to;  // the zero window in result points; from == to: none
  };
  const Case cases[] = {
      {"own segment 3, recording channel segment 2", 2, 3, 20, 24},
      {"own segment 3, recording channel none", 0, 3, 20, 24},
      {"no own segment, recording channel segment 2", 2, 0, 0, 0},
  };
  stim->SampleInterval = 1e-3;
  stim->DataStartSegment = 1;
  stim->DataStartTime = 0.0;
  wobble = true;  // the saw-tooth makes the results differ from block to block
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearChannels();
    StimRun::InitAqDescr();
    consumed = 0;
    ChannelRecord* stimulus = LockInStimulus({{Stim::Sine, Stim::Stored, 0.0, 0.08},
                                              {Stim::Sine, Stim::Stored, 0.0, 0.08},
                                              {Stim::Sine, Stim::Stored, 0.0, 0.08},
                                              {Stim::Sine, Stim::Stored, 0.0, 1.0}});
    stimulus->ZeroSegment = c.recordingZero;
    ChannelRecord* result = LockInResult(LockIn::KindRealY, 1.24);
    result->ZeroSegment = c.resultZero;
    ASSERT_TRUE(StartLockInSeries());
    ASSERT_TRUE(Continuous::Context().LockInActive);
    const TraceRecord* t = Trace(2);
    ASSERT_TRUE(LockIn::IsLockInTrace(t));
    const double before = t->ZeroOffset;
    Acquire(37);
    ASSERT_TRUE(Continuous::Stored());
    ASSERT_EQ(t->DataPoints, 124);
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_LE(t->DataOffset + 124 * 4, static_cast<int64_t>(bytes.size()));
    // The recording channel's window (points 12 .. 15) holds other values.
    double own = 0.0, other = 0.0;
    for (int32_t j = 20; j < 24; ++j) own += FloatAt(bytes, t->DataOffset + j * 4) / 4.0;
    for (int32_t j = 12; j < 16; ++j) other += FloatAt(bytes, t->DataOffset + j * 4) / 4.0;
    ASSERT_TRUE(std::isfinite(own) && std::isfinite(other));
    ASSERT_GT(std::abs(own - other), 1e-6 * (std::abs(own) + std::abs(other)));
    const double want = c.to > c.from ? own : 0.0;
    // The entry a re-analysis of the sweep takes the trace's zero from.
    const ChannelRecord* self = LockIn::GetSelfChannel(t, StimRun::AqDescr.Stim);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ZeroSegment, c.resultZero);
    EXPECT_NEAR(t->ZeroOffset - before, want, 1e-6 * std::max(1.0, std::abs(want)));
    Continuous::FinishedSequence();
  }
  LockIn::InitModules();
}

// ---- the live display ----

// The oscilloscope's drawing area on a headless screen, so chunks are drawn.
class ContinuousDisplayTest : public ContinuousTest {
 protected:
  void SetUp() override {
    ContinuousTest::SetUp();
    ToolkitScreen::ScreenConfig config;
    config.width = 800;
    config.height = 600;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(50, 60, 350, 260), "Osci", true,
                                           ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    ASSERT_NE(macWindow, nullptr);
    program = Graphics::NewProgramWindow(macWindow, nullptr, 1);
    ASSERT_NE(program, nullptr);
    area = Graphics::CreateWindowInt(program->root, 0, 0, 201, 101);
    ASSERT_NE(area, nullptr);
    offscreen = FastGraph::CreateOffscreenWindow(area);
    ASSERT_NE(offscreen, nullptr);
    Display::SetDrawingArea(area, offscreen);
    Display::Last = {};
    auto& set = Setup::Settings;
    set.GridMode = 3;
    set.MultiChannels = 1;
    set.AutoYScaling = false;
    set.FixedYScale = true;
    set.OverlayAll = set.OverlaySweeps = set.OverlayPages = false;
    for (int32_t c = 0; c <= 36; ++c) {
      set.DrawKind[c] = 1;  // drawn as a line
      set.DigBandwidth[c] = 0.0;
      set.FixedYmin[c] = -1.0;
      set.FixedYmax[c] = 1.0;
    }
    OsciDialog::SelectedTrace = 1;
  }
  void TearDown() override {
    Continuous::FinishedSequence();
    Display::SetDrawingArea(nullptr, nullptr);
    Display::FlushTraces();
    Display::Last = {};
    Graphics::DisposeProgramWindow(program);
    ToolkitWindows::DisposeWindow(macWindow);
    ToolkitScreen::Stop();
    ContinuousTest::TearDown();
  }
  // Polls with `step` new samples each time until the sweep is over, and
  // records after which polls a chunk was drawn.
  std::vector<int32_t> DrawnAfter(int32_t step, int32_t polls) {
    std::vector<int32_t> drawn;
    int64_t produced = 0;
    for (int32_t i = 1; i <= polls; ++i) {
      produced += step;
      const int32_t before = Continuous::Context().ChunkCount;
      Continuous::ReadNow(static_cast<int32_t>(produced - consumed));
      if (Continuous::Context().ChunkCount > before) drawn.push_back(i);
    }
    return drawn;
  }

  ToolkitWindows::WindowRef macWindow = nullptr;
  Graphics::ProgramWindow* program = nullptr;
  Graphics::GraphicsWindow* area = nullptr;
  Graphics::GraphicsWindow* offscreen = nullptr;
};

TEST_F(ContinuousDisplayTest, TheRunningPageIsDrawnIntoTheOscilloscope) {
  // A page of 1 s at 1 ms; the input is a ramp of one unit per sample, shown
  // in a fixed range of 0..2000 units.
  stim->SampleInterval = 1e-3;
  Recorded(0, 10.0, Stim::Continuous);
  auto& set = Setup::Settings;
  set.OsciBackRGB = {65535, 65535, 65535};
  set.TraceRGB[1] = {65535, 0, 0};
  set.FixedYmin[1] = 0.0;
  set.FixedYmax[1] = 2000.0;
  set.DispGain[1] = set.AutoGain[1] = 1.0;
  set.DrawKind[1] = 1 | 4;  // shown, as a line
  ASSERT_TRUE(StartSeries());
  // One display step (50 points) per poll.
  for (int32_t i = 1; i <= 30; ++i) Continuous::ReadNow(i * 50 - static_cast<int32_t>(consumed));
  ASSERT_EQ(Continuous::Context().Page, 2);
  const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
  EXPECT_NEAR(e.XLeft, 1.0, 1e-9);
  EXPECT_NEAR(e.XRight, 2.0, 1e-9);
  // Where the second page's points lie there is the trace; where none has
  // arrived yet, and where the first page was, nothing.
  auto red = [&](double x, double y) {
    Graphics::SetScaling(offscreen, e.XLeft, e.YBottom, e.XRight, e.YTop);
    int32_t h = 0, v = 0;
    Graphics::WindowToLocal(offscreen, x, y, h, v);
    for (int32_t dv = -1; dv <= 1; ++dv) {
      for (int32_t dh = -1; dh <= 1; ++dh) {
        const uint32_t px = ToolkitDraw::GetPixel32(offscreen->offscreenPixels, static_cast<int16_t>(h + dh),
                                                    static_cast<int16_t>(v + dv));
        if ((px & 0xFFFFFF) == 0xFF0000) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(red(1.2, 1200.0));
  EXPECT_TRUE(red(1.45, 1450.0));
  EXPECT_FALSE(red(1.8, 1800.0));
  EXPECT_FALSE(red(1.5, 500.0));  // the first page's line was erased
  Acquire(500);
  ASSERT_TRUE(Continuous::Stored());
}

TEST_F(ContinuousDisplayTest, DrawingWaitsForWholeDisplaySteps) {
  // A page of 10000 points at 10 kHz: a display step is 500 points.
  struct Case {
    const char* what;
    int32_t step;
    std::vector<int32_t> drawn;  // after which of the first 4 polls
  };
  const Case cases[] = {
      {"chunks of 400: drawn from the second on, once a step is complete", 400, {2, 3, 4}},
      {"two steps at once are not drawn", 1000, {}},
      {"one step per chunk", 500, {1, 2, 3, 4}},
  };
  stim->SampleInterval = 1e-4;
  StimBase::State.MaxSamplePoints = 40000;
  for (const Case& c : cases) {
    ClearChannels();
    StimRun::InitAqDescr();
    consumed = 0;
    Recorded(0, 3.0, Stim::Continuous);  // a page of 1 s
    ASSERT_TRUE(StartSeries()) << c.what;
    ASSERT_EQ(Continuous::Context().StepPoints, 500) << c.what;
    ASSERT_EQ(Continuous::Context().PagePointsOf[1], 10000) << c.what;
    EXPECT_EQ(DrawnAfter(c.step, 4), c.drawn) << c.what;
    ASSERT_TRUE(Continuous::Stored());
    Continuous::FinishedSequence();
  }
}

TEST_F(ContinuousDisplayTest, DisplayFilterOfTheChunksEqualsTheFilteredSweep) {
  // A long sweep of 2 s at 10 kHz filtered for the display at 200 Hz: the
  // trace buffer ends as the whole sweep filtered at once, while the file
  // keeps the raw samples.
  stim->SampleInterval = 1e-4;
  StimBase::State.MaxSamplePoints = StimBase::State.MaxStimPoints = 20000;
  Recorded(0, 2.0);
  wobble = true;
  Setup::Settings.DigBandwidth[1] = 200.0;
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().LongSweepMode);
  Acquire(733);
  ASSERT_TRUE(Continuous::Stored());
  std::vector<float> raw(20000);
  for (int32_t j = 0; j < 20000; ++j) raw[j] = Value(0, j);
  Filter::FilterRecord f{};
  double corner = 200.0 * 1e-4;
  ASSERT_GT(Filter::SetGaussFilterParam(f, corner, 0.0, false), 0);
  std::vector<float> want(20000);
  ASSERT_TRUE(Filter::RealParam(f, raw.data(), want.data(), 20000));
  int32_t differs = 0;
  for (int32_t j = 0; j < 20000; ++j) differs += std::fabs(want[j] - raw[j]) > 10.0F ? 1 : 0;
  ASSERT_GT(differs, 10000);  // the filter changes the signal
  const float* shown = Trace(1)->DataPtr;
  int32_t wrong = 0;
  for (int32_t j = 0; j < 20000 && wrong < 5; ++j) {
    if (std::fabs(shown[j] - want[j]) > 1e-3 * (1.0 + std::fabs(want[j]))) {
      ADD_FAILURE() << "point " << j << ": " << shown[j] << " instead of " << want[j];
      ++wrong;
    }
  }
  ExpectRamp(FileBytes(), Trace(1), 0, 1, 20000);
}

TEST_F(ContinuousDisplayTest, AFilterCornerTooLowIsRaisedAndReportedOnce) {
  stim->SampleInterval = 1e-4;
  StimBase::State.MaxSamplePoints = StimBase::State.MaxStimPoints = 20000;
  Recorded(0, 2.0);
  Setup::Settings.DigBandwidth[1] = 10.0;  // 0.001 of the sampling rate
  ASSERT_TRUE(StartSeries());
  Acquire(997);
  int32_t reports = 0;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.find("Filter: lowest corner frequency = ") != std::string::npos) ++reports;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_GT(Setup::Settings.DigBandwidth[1], 10.0);
  EXPECT_NEAR(Setup::Settings.DigBandwidth[1] * 1e-4, Continuous::Context().Filters[1].Corner, 1e-12);
  ASSERT_TRUE(Continuous::Stored());
}

TEST_F(ContinuousDisplayTest, ATraceIsCentredOnceOnItsFirstPoints) {
  stim->SampleInterval = 1e-3;
  Recorded(0, 10.0, Stim::Continuous);
  Setup::Settings.DrawKind[1] = 1 | 8;  // centre on load
  ASSERT_TRUE(StartSeries());
  const int32_t n = Continuous::Context().CentrePoints[0];
  // 0.1 of the page of 1 s is 0.1 s: 100 points.
  ASSERT_EQ(n, 100);
  Acquire(50, 4000);
  double sum = 0.0;
  for (int32_t j = 0; j < n; ++j) sum += Value(0, j);
  const auto& set = Setup::Settings;
  EXPECT_NEAR(0.5 * (set.FixedYmin[1] + set.FixedYmax[1]), sum / n, 1e-6);
  EXPECT_EQ(Continuous::Context().CentrePoints[0], 0);
  // Centring again by hand only while the series runs.
  EXPECT_TRUE(Continuous::AutoCenter(true));
  EXPECT_TRUE(Continuous::AutoYScaleSweep());
  ASSERT_TRUE(Continuous::Stored());
  Continuous::FinishedSequence();
  EXPECT_FALSE(Continuous::AutoCenter(true));
  EXPECT_FALSE(Continuous::AutoYScaleSweep());
}

TEST_F(ContinuousDisplayTest, ShrinkingThePageWhileRunningWrapsAndKeepsTheMinimum) {
  stim->SampleInterval = 1e-3;
  StimBase::State.MaxSamplePoints = 20000;
  Recorded(0, 10.0, Stim::Continuous);
  ASSERT_TRUE(StartSeries());
  ASSERT_EQ(Continuous::Context().PagePointsOf[1], 1000);
  for (int32_t i = 1; i <= 7; ++i) Continuous::ReadNow(i * 100 - static_cast<int32_t>(consumed));
  ASSERT_EQ(Trace(1)->DataCount, 700);
  // A page of 0.5 s while 0.8 s are shown: the buffers wrap to the partial
  // second page.
  Setup::Settings.EndTime = 0.5;
  Continuous::ReadNow(800 - static_cast<int32_t>(consumed));
  EXPECT_EQ(Continuous::Context().PagePointsOf[1], 500);
  EXPECT_EQ(Continuous::Context().Page, 2);
  EXPECT_EQ(Trace(1)->DataFirst, 500);
  EXPECT_EQ(Trace(1)->DataCount, 300);
  EXPECT_FALSE(NotebookHas("# Minimal possible display width"));
  // Below the minimal width: the minimum of 0.4 s with its message.
  Setup::Settings.EndTime = 0.01;
  Continuous::ReadNow(900 - static_cast<int32_t>(consumed));
  EXPECT_EQ(Continuous::Context().PagePointsOf[1], 400);
  EXPECT_TRUE(NotebookHas("# Minimal possible display width is 0.400 seconds (internal limit for continuous display) !"));
  Acquire(500);
  ASSERT_TRUE(Continuous::Stored());
  ExpectRamp(FileBytes(), Trace(1), 0, 1, 10000);
}

TEST_F(ContinuousDisplayTest, ShrinkingThePageAfterTheRingWrapKeepsThePagesPlaceInTheTrace) {
  // 10 s at 1 ms in a ring of trace buffers shorter than the sweep, a page
  // of 1 s: on page 6 (0.7 s shown) the page becomes 0.5 s.
  stim->SampleInterval = 1e-3;
  Recorded(0, 10.0, Stim::Continuous);
  ASSERT_TRUE(StartSeries());
  ASSERT_TRUE(Continuous::Context().RingMode);
  ASSERT_EQ(Continuous::Context().PagePointsOf[1], 1000);
  for (int32_t i = 1; i <= 57; ++i) Continuous::ReadNow(i * 100 - static_cast<int32_t>(consumed));
  ASSERT_FALSE(Continuous::Context().FirstPage);
  ASSERT_EQ(Trace(1)->DataFirst, 5000);
  ASSERT_EQ(Trace(1)->DataCount, 700);
  Setup::Settings.EndTime = 0.5;
  Continuous::ReadNow(5800 - static_cast<int32_t>(consumed));
  ASSERT_EQ(Continuous::Context().PagePointsOf[1], 500);
  EXPECT_EQ(Continuous::Context().Page, 12);
  // The page held is 5.5 s .. 5.8 s of the trace, and it is drawn there.
  EXPECT_EQ(Trace(1)->DataFirst, 5500);
  ASSERT_EQ(Trace(1)->DataCount, 300);
  EXPECT_EQ(Trace(1)->DataPtr[0], Value(0, 5500));
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].XLeft, 5.5, 1e-9);
  // Auto Y scale takes the range of the points shown, nothing beyond them,
  // from "Auto Swp" and "Auto Ser" alike.
  ASSERT_TRUE(Continuous::AutoYScaleSweep());
  const double lo = Value(0, 5500), hi = Value(0, 5799), margin = 0.05 * (hi - lo);
  EXPECT_NEAR(Setup::Settings.FixedYmin[1], lo - margin, 1e-6);
  EXPECT_NEAR(Setup::Settings.FixedYmax[1], hi + margin, 1e-6);
  for (void (*button)() : {&OsciProcs::AutoYScaleSweep, &OsciProcs::AutoYScaleSeries}) {
    Setup::Settings.FixedYmin[1] = -100;
    Setup::Settings.FixedYmax[1] = 100;
    button();
    EXPECT_NEAR(Setup::Settings.FixedYmin[1], lo - margin, 1e-6);
    EXPECT_NEAR(Setup::Settings.FixedYmax[1], hi + margin, 1e-6);
  }
  // A reader of the running sweep through the display's loader (a cursor,
  // an export, a partner's command) leaves the page where the acquisition
  // keeps it: the next chunk joins the page's line to the point before it.
  const float* page = Trace(1)->DataPtr;
  ASSERT_TRUE(Display::LoadTrace(Continuous::Context().Series, Continuous::Context().Sweep, Trace(1), true));
  EXPECT_EQ(Trace(1)->DataPtr, page);
  EXPECT_EQ(Trace(1)->DataFirst, 5500);
  Acquire(100);
  ASSERT_TRUE(Continuous::Stored());
  ExpectRamp(FileBytes(), Trace(1), 0, 1, 10000);
  // The display table takes over the last page as the samples it is.
  EXPECT_TRUE(Continuous::Displayed());
  const StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[1];
  const int32_t shown = Trace(1)->DataCount;
  ASSERT_GT(shown, 0);
  EXPECT_EQ(entry.FirstPoint + shown, 10000);
  int32_t wrong = 0;
  for (int32_t k = 0; k < shown && wrong < 5; ++k) {
    if (entry.Samples[k] != Value(0, entry.FirstPoint + k)) {
      ADD_FAILURE() << "held point " << k << ": " << entry.Samples[k];
      ++wrong;
    }
  }
}

}  // namespace
