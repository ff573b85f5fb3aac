#include "display/oscilloscope/Display.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "config/Setup.h"
#include "tests/files/StoredSamples.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

bool NotebookHas(const std::string& text) {
  for (const auto& line : NotebookCapture::Lines()) {
    if (line.text == text) return true;
  }
  return false;
}

class DisplayTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Display::ModuleInit();
    TraceBuffer::InitModule();
    StimBase::State.MaxSamplePoints = 100;  // display buffers hold 200 samples
    StimBase::State.PageNumber = 1.0;
    StimBase::State.OnlyMarked = false;
    Display::FlushTraces();
    Display::Last = {};
    Setup::Settings.FixedXWidth = true;
    Setup::Settings.FixedXmin = 0.0;
    Setup::Settings.FixedXmax = 50.0;
    Setup::Settings.SubtractLeak = true;
    Setup::Settings.SubtractZero = false;
    Setup::Settings.SubRefSeries = false;
    Setup::Settings.SubTBuffers = false;
    for (int32_t c = 0; c <= 36; ++c) Setup::Settings.DigBandwidth[c] = 0;
    ASSERT_TRUE(file.Open());
    data = DefineTree(kViveroForm, "DisplayData.KD");
    ASSERT_NE(data, nullptr);
    auto* root = Tree::Create(data, nullptr);
    auto* group = Tree::Create(data, root);
    series = static_cast<SeriesRecord*>(Tree::Create(data, group));
    series->PageWidth = 100.0;
    sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
  }
  void TearDown() override {
    // Exports of marked items only end with the test that set it.
    StimBase::State.OnlyMarked = false;
    Display::FlushTraces();
    TraceBuffer::Shutdown();
    Tree::Shutdown(data);
    file.Close();
    RecordsTest::TearDown();
  }
  // A trace of 1-second samples stored in the data file: sample i is i.
  TraceRecord* AddTrace(int32_t count, int32_t id, int32_t points = 10) {
    auto* t = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    t->TraceCount = count;
    t->TraceID = id;
    EXPECT_TRUE(file.StoreShape(t, points, [](int32_t i, int32_t) { return i; }));
    t->XInterval = 1.0;
    return t;
  }
  // Stores sample i as i + plus over the trace's samples in the file, so
  // that a later read shows whether the display read the file again.
  void Restore(TraceRecord* t, float plus) {
    std::vector<float> values(static_cast<size_t>(t->DataPoints));
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) + plus;
    ASSERT_TRUE(file.Store(t, values, true));
  }
  void Page(double xmin, double xmax) {
    Setup::Settings.FixedXmin = xmin;
    Setup::Settings.FixedXmax = xmax;
  }

  Tree::TreeDescriptor* data = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  StoredSamples file;
};

TEST_F(DisplayTest, TraceCountsAreFoundByPositionFirstThenByScanning) {
  TraceRecord* a = AddTrace(2, 1);  // position 1 has count 2
  TraceRecord* b = AddTrace(2, 2);  // position 2 also count 2: preferred
  TraceRecord* c = AddTrace(7, 3);  // count 7 only found by scanning
  TraceRecord* found = nullptr;
  ASSERT_TRUE(Display::TraceCountToTrace(sweep, 2, found));
  EXPECT_EQ(found, b);
  ASSERT_TRUE(Display::TraceCountToTrace(sweep, 7, found));
  EXPECT_EQ(found, c);
  EXPECT_FALSE(Display::TraceCountToTrace(sweep, 3, found));
  EXPECT_EQ(found, nullptr);
  ASSERT_TRUE(Display::TraceIDToTrace(sweep, 1, found));
  EXPECT_EQ(found, a);
  ASSERT_TRUE(Display::TraceIDToTrace(sweep, 3, found));
  EXPECT_EQ(found, c);
  EXPECT_EQ(Display::MaxTraceCount(sweep), 7);

  int32_t count = 2;
  ASSERT_TRUE(Display::NextTraceByTraceCount(sweep, count, found));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(found, c);
  EXPECT_FALSE(Display::NextTraceByTraceCount(sweep, count, found));
}

TEST_F(DisplayTest, CountsAbove32AreTheTraceBuffers) {
  AddTrace(33, 33);  // a child claiming a buffer's count is never returned
  TraceRecord stored{};
  stored.DataPoints = 4;
  std::vector<float> samples(4, 1.0f);
  TraceBuffer::Set(1, &stored, samples.data());
  TraceRecord* found = nullptr;
  ASSERT_TRUE(Display::TraceCountToTrace(sweep, 34, found));
  EXPECT_EQ(found, TraceBuffer::Trace(1));
  EXPECT_FALSE(Display::TraceCountToTrace(sweep, 33, found));  // buffer 0 is empty
  ASSERT_TRUE(Display::TraceIDToTrace(sweep, 34, found));
  EXPECT_EQ(found, TraceBuffer::Trace(1));
  int32_t count = 0;
  EXPECT_FALSE(Display::NextTraceByTraceCount(sweep, count, found));  // largest count exceeds 32
  TraceBuffer::Set(1, nullptr, nullptr);
}

TEST_F(DisplayTest, LeakTracesAndTheirMainTraces) {
  TraceRecord* main = AddTrace(1, 1);
  TraceRecord* leak = AddTrace(2, 2);
  leak->DataKind = 1u << 1;
  leak->LeakCount = 1;
  main->LeakTraces = 1;
  main->LeakCount = 2;

  TraceRecord* found = nullptr;
  ASSERT_TRUE(Display::GetLeakTrace(sweep, main, found));
  EXPECT_EQ(found, leak);
  EXPECT_TRUE(NotebookCapture::Lines().empty());
  EXPECT_FALSE(Display::GetLeakTrace(sweep, leak, found));  // a leak has no leak
  ASSERT_TRUE(Display::GetLeakToMainTrace(leak, found));
  EXPECT_EQ(found, main);
  EXPECT_EQ(Display::GetScaleIndex(leak), 1);
  EXPECT_EQ(Display::GetScaleIndex(nullptr), 0);

  leak->LeakTraces = 3;  // a single leak of an averaged set: used with a warning
  ASSERT_TRUE(Display::GetLeakTrace(sweep, main, found));
  EXPECT_TRUE(NotebookHas("Warning - using single leak instead of averaged leak."));

  main->LeakCount = 9;
  EXPECT_FALSE(Display::GetLeakTrace(sweep, main, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(NotebookHas("LoadTrace - leak trace not found."));
}

TEST_F(DisplayTest, PageBounds) {
  struct Case {
    const char* name;
    bool fixed;
    double fixedMin, fixedMax, startTime, endTime, page;
    bool withSeries;
    double start, end;
  };
  const Case cases[] = {
      {"fixed window keeps a negative start", true, -2.0, 3.0, 0, 0, 1.0, true, -2.0, 3.0},
      {"fixed window, page 3", true, 1.0, 3.0, 0, 0, 3.0, true, 5.0, 7.0},
      {"series page fraction", false, 0, 0, 0.25, 0.75, 1.0, true, 25.0, 75.0},
      {"series page 2", false, 0, 0, 0.0, 0.5, 2.0, true, 50.0, 100.0},
      {"negative start is clamped", false, 0, 0, 0.0, 0.5, 0.0, true, 0.0, 0.0},
      {"no series: one second", false, 0, 0, 0.0, 0.5, 2.0, false, 1.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup::Settings.FixedXWidth = c.fixed;
    Page(c.fixedMin, c.fixedMax);
    Setup::Settings.StartTime = c.startTime;
    Setup::Settings.EndTime = c.endTime;
    StimBase::State.PageNumber = c.page;
    double start = 0, end = 0;
    Display::PageBounds(c.withSeries ? series : nullptr, start, end);
    EXPECT_DOUBLE_EQ(start, c.start);
    EXPECT_DOUBLE_EQ(end, c.end);
  }
}

TEST_F(DisplayTest, LoadRangeKeepsEveryLoadInsideTheDisplayBuffer) {
  // Buffers hold 2 x MaxSamplePoints = 200 samples.
  struct Case {
    const char* name;
    int32_t points;
    double xmin, xmax;
    int32_t offset, count;
  };
  const Case cases[] = {
      {"short trace: whole", 150, 0, 50, 0, 150},
      {"short trace, later page: still whole", 150, 50, 100, 0, 150},
      {"page beyond the end loads nothing", 150, 160, 210, 150, 0},
      {"long trace, first page: the window only", 500, 0, 50, 0, 50},
      {"long trace, page further in", 500, 200, 250, 200, 50},
      {"window wider than the buffer is cut", 500, 100, 400, 100, 200},
      {"window past the end is cut to the trace", 500, 450, 550, 450, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceRecord* t = AddTrace(1, 1, c.points);
    Page(c.xmin, c.xmax);
    int32_t bytes = 0;
    ASSERT_TRUE(Display::AllocateTempBuffer(1, bytes));
    EXPECT_EQ(bytes, 800);
    int32_t count = -1, offset = -1;
    Display::ComputeDataOffset(series, t, count, offset);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(count, c.count);
    EXPECT_DOUBLE_EQ(StimBase::State.TraceDisplay[1].XLeft, c.xmin);
    EXPECT_DOUBLE_EQ(StimBase::State.TraceDisplay[1].XRight, c.xmax);
    // The load itself: a long trace is drawn, not refused.
    ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
    EXPECT_EQ(t->DataFirst, c.offset);
    EXPECT_EQ(t->DataCount, c.count);
    if (c.count > 0) {
      EXPECT_EQ(t->DataPtr[c.count - 1], static_cast<float>(c.offset + c.count - 1));
    }
    Tree::Delete(data, t);
    Display::FlushTraces();
  }
}

TEST_F(DisplayTest, AHeldTraceIsNotReadAgain) {
  // Each read is seen by the samples the file holds at that time.
  TraceRecord* t = AddTrace(1, 1, 150);
  Page(0, 50);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
  EXPECT_EQ(t->DataPtr[149], 149.0f);
  Restore(t, 1000);
  Page(50, 100);  // paging inside a wholly loaded trace
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
  const float* samples = Display::GetTraceData(series, sweep, t, false);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples, StimBase::State.TraceDisplay[1].Samples);
  EXPECT_EQ(samples[149], 149.0f);  // not read again

  ASSERT_TRUE(Display::ReloadTrace(series, sweep, t));
  EXPECT_EQ(samples[149], 1149.0f);  // read again

  Restore(t, 2000);
  Display::FlushTrace(1);
  EXPECT_EQ(StimBase::State.TraceDisplay[1].FirstPoint, -1);
  EXPECT_EQ(Display::GetTraceData(series, sweep, t, false), nullptr);
  const float* again = Display::GetTraceData(series, sweep, t, true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[149], 2149.0f);  // read again
}

// A trace longer than the buffer (500 samples, 200 held) holds the window
// of its page: a wider page from the same first sample reads the rest, a
// narrower one keeps what is held.
TEST_F(DisplayTest, AHeldWindowIsReadAgainWhenThePageGrowsPastIt) {
  TraceRecord* t = AddTrace(1, 1, 500);
  Page(0, 50);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
  ASSERT_EQ(t->DataCount, 50);
  Restore(t, 1000);
  Page(0, 150);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
  EXPECT_EQ(t->DataFirst, 0);
  ASSERT_EQ(t->DataCount, 150);
  EXPECT_EQ(t->DataPtr[149], 1149.0f);
  EXPECT_EQ(t->DataPtr[0], 1000.0f);  // the whole window read again, not its end alone

  Restore(t, 2000);
  Page(0, 100);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
  EXPECT_EQ(t->DataCount, 150);
  EXPECT_EQ(t->DataPtr[99], 1099.0f);  // not read again
}

// A parametric pair longer than the buffer: when the Y trace alone is
// loaded for the next page, its X samples are those of that page too, not
// the window the X trace held for the page before.
TEST_F(DisplayTest, TheXSamplesOfAParametricPlotFollowTheYTracesPage) {
  TraceRecord* x = AddTrace(1, 7, 500);
  TraceRecord* y = AddTrace(2, 8, 500);
  x->TimeCourse = y->TimeCourse = false;
  x->ParamLink = 0;
  y->ParamLink = 7;
  Page(0, 50);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, x, true));
  ASSERT_TRUE(Display::LoadTrace(series, sweep, y, true));
  int32_t n = 0;
  const float* samples = Display::GetParametricXTraceData(series, sweep, y, n);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(n, 50);
  EXPECT_EQ(samples[0], 0.0f);

  Page(50, 100);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, y, true));
  samples = Display::GetParametricXTraceData(series, sweep, y, n);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(x->DataFirst, 50);
  EXPECT_EQ(n, 50);
  EXPECT_EQ(samples[0], 50.0f);
  EXPECT_EQ(samples[49], 99.0f);
}

TEST_F(DisplayTest, AFailingReadLeavesTheEntryAsItWas) {
  TraceRecord* held = AddTrace(1, 1, 20);
  TraceRecord* other = AddTrace(1, 2, 20);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, held, true));
  other->DataOffset = 1 << 30;  // its samples lie beyond the end of the file
  EXPECT_FALSE(Display::LoadTrace(series, sweep, other, true));
  EXPECT_EQ(StimBase::State.TraceDisplay[1].Trace, held);
  EXPECT_EQ(StimBase::State.TraceDisplay[1].FirstPoint, 0);
}

TEST_F(DisplayTest, AnAcquiredTraceIsCopiedNoFurtherThanTheBufferHolds) {
  TraceRecord* t = AddTrace(2, 1, 500);
  std::vector<float> own(500);
  for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<float>(i) * 2.0f;
  t->DataPtr = own.data();
  t->DataCount = 500;
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, false));
  EXPECT_EQ(t->DataPtr, own.data());  // keeps its own samples
  const float* copy = StimBase::State.TraceDisplay[2].Samples;
  EXPECT_EQ(copy[199], 398.0f);
  EXPECT_EQ(StimBase::State.TraceDisplay[2].Trace, t);
  EXPECT_EQ(copy[0], 0.0f);
  EXPECT_EQ(copy[1], 2.0f);  // its own samples, not the file's (1)
}

TEST_F(DisplayTest, CountsOutsideTheTableAreRefused) {
  int32_t bytes = -1;
  EXPECT_FALSE(Display::AllocateTempBuffer(37, bytes));
  EXPECT_EQ(bytes, 0);
  EXPECT_TRUE(NotebookHas("Display - too may traces to display."));
  TraceRecord* t = AddTrace(40, 1);
  EXPECT_FALSE(Display::LoadTrace(series, sweep, t, true));
  EXPECT_FALSE(Display::LoadTrace(series, sweep, nullptr, true));
}

TEST_F(DisplayTest, CenterOffsetAveragesTheFirstPartOfThePage) {
  TraceRecord* t = AddTrace(1, 1, 150);
  Display::Last.Series = series;
  Page(20, 70);
  ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
  // The page holds samples 20..69; the first tenth are 20..24.
  EXPECT_DOUBLE_EQ(Display::CenterOffset(t, 0.1), 22.0);
  EXPECT_DOUBLE_EQ(Display::CenterOffset(t, 0.01), 0.0);  // less than one sample
}

// The samples of the page: its edges over the sample interval truncate, but
// a page that ends at the trace's end keeps its last sample even when the
// width over the interval falls just below the count in doubles (9 ms over
// 30 us is 299.99999999999994).
TEST_F(DisplayTest, ThePageRangeOfAWholeTraceHoldsItsLastSample) {
  StimBase::State.MaxSamplePoints = 200;  // the whole trace fits the buffer
  struct Case {
    bool fixed;
    double xmin, xmax, pageWidth, interval;
    int32_t points, first, count;
  } cases[] = {
      {false, 0, 0, 0.009, 30e-6, 300, 0, 300},  // the page is the sweep
      {false, 0, 0, 0.009, 9e-5, 100, 0, 100},
      {true, 20.5, 69.5, 100, 1.0, 150, 20, 49},  // fractions of samples truncate
      {true, 20.0, 70.0, 100, 1.0, 150, 20, 50},
  };
  Display::Last.Series = series;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageWidth);
    Setup::Settings.FixedXWidth = c.fixed;
    Setup::Settings.StartTime = 0.0;
    Setup::Settings.EndTime = 1.0;
    Page(c.xmin, c.xmax);
    series->PageWidth = c.pageWidth;
    Display::FlushTraces();
    TraceRecord* t = AddTrace(1, 1, c.points);
    t->XInterval = c.interval;
    ASSERT_TRUE(Display::LoadTrace(series, sweep, t, true));
    ASSERT_EQ(t->DataCount, c.points);
    int32_t first = -1, count = -1;
    EXPECT_EQ(Display::GetDataRange(t, first, count), c.count);
    EXPECT_EQ(first, c.first);
    // The centre over the whole page: the mean of its samples, first + (count - 1) / 2.
    EXPECT_DOUBLE_EQ(Display::CenterOffset(t, 1.0), c.first + (c.count - 1) / 2.0);
    Tree::Delete(data, t);
  }
}

TEST_F(DisplayTest, LastPageAndAbsolutePages) {
  Setup::Settings.DrawKind[1] = 1;
  AddTrace(1, 1, 150);
  AddTrace(2, 2, 400);  // not shown: does not count
  // An inactive probe-selector channel is never drawn: its length does not
  // count either, though its trace count is shown.
  Setup::Settings.DrawKind[3] = 1;
  AddTrace(3, 3, 400)->Hidden = true;
  Page(10, 60);
  EXPECT_DOUBLE_EQ(Display::GetLastPage(series, sweep), 3.0);
  EXPECT_DOUBLE_EQ(Display::GetLastPage(nullptr, sweep), 0.0);
  StimBase::State.PageNumber = 0.5;
  Display::AbsolutePageNumber();
  EXPECT_DOUBLE_EQ(Setup::Settings.FixedXmin, 0.0);
  EXPECT_DOUBLE_EQ(Setup::Settings.FixedXmax, 50.0);
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 1.0);
}

TEST_F(DisplayTest, WhichTracesCanBeShown) {
  TraceRecord* main = AddTrace(1, 1);
  TraceRecord* leak = AddTrace(2, 2);
  leak->DataKind = 1u << 1;
  leak->LeakCount = 1;
  Setup::Settings.DrawKind[1] = 1;  // the leak is scaled and shown as its main trace
  EXPECT_TRUE(Display::CanBeVisible(main));
  EXPECT_FALSE(Display::CanBeVisible(leak));
  Setup::Settings.ShowLeak = true;
  EXPECT_TRUE(Display::CanBeVisible(leak));
  StimBase::State.OnlyMarked = true;  // exports of marked items only
  EXPECT_FALSE(Display::CanBeVisible(main));
  Tree::SetMark(main, true);
  EXPECT_TRUE(Display::CanBeVisible(main));
  main->Hidden = true;
  EXPECT_FALSE(Display::CanBeVisible(main));
  EXPECT_FALSE(Display::IsVisible(main));
  main->Hidden = false;
  Setup::Settings.DrawKind[1] = 0;
  EXPECT_FALSE(Display::CanBeVisible(main));
  EXPECT_FALSE(Display::CanBeVisible(nullptr));
}

// ---- Y scaling ----

class YScalingTest : public DisplayTest {
 protected:
  // Adds `sweeps` sweeps to the series, each with one trace (count 1) whose
  // recorded range is lows[k]..highs[k]; returns the first sweep's trace.
  TraceRecord* AddSeries(const std::vector<double>& lows, const std::vector<double>& highs) {
    TraceRecord* first = nullptr;
    for (size_t k = 0; k < lows.size(); ++k) {
      SweepRecord* s = k == 0 ? sweep : static_cast<SweepRecord*>(Tree::Create(data, series));
      auto* t = static_cast<TraceRecord*>(Tree::Create(data, s));
      t->TraceCount = 1;
      t->YRange = 10.0;
      t->YMin = lows[k];
      t->YMax = highs[k];
      t->YRangeKnown = true;
      if (first == nullptr) first = t;
    }
    return first;
  }
  static const StimBase::TraceDisplayEntry& Shown(int32_t count) { return StimBase::State.TraceDisplay[count]; }
};

TEST_F(YScalingTest, OscilloscopeAndFixedModes) {
  struct Case {
    const char* name;
    int32_t count;
    bool fixed, freeze;
    double gain, offset, traceOffset, shift3D;
    double ymin, ymax;
  };
  const Case cases[] = {
      {"gain 2", 1, false, false, 2.0, 0.0, 0.0, 0.0, -5.0, 5.0},
      {"gain 0 counts as 1", 1, false, false, 0.0, 0.0, 0.0, 0.0, -10.0, 10.0},
      {"gain 0 of a trace buffer counts as 1", 34, false, false, 0.0, 0.0, 0.0, 0.0, -10.0, 10.0},
      {"offset in data units", 1, false, false, 2.0, 0.1, 0.0, 0.0, -7.0, 3.0},
      {"offset frozen to the zero line", 1, false, true, 2.0, 0.1, 0.0, 0.0, -6.0, 4.0},
      {"trace's own Y offset", 1, false, false, 1.0, 0.0, 4.0, 0.0, -14.0, 6.0},
      {"3-D shift widens the top", 1, false, false, 1.0, 0.0, 0.0, 0.5, -10.0, 20.0},
      {"fixed limits", 1, true, false, 2.0, 0.1, 0.0, 0.0, -3.0, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceRecord t{};
    t.TraceCount = c.count;
    t.YRange = 10.0;
    t.YOffset = c.traceOffset;
    Setup::Settings.FixedYScale = c.fixed;
    Setup::Settings.FreezeZeroLine = c.freeze;
    Setup::Settings.DispGain[c.count] = c.gain;
    Setup::Settings.DispOffset[c.count] = c.offset;
    Setup::Settings.FixedYmin[c.count] = -3.0;
    Setup::Settings.FixedYmax[c.count] = 7.0;
    StimBase::State.Shift3DY = c.shift3D;
    Display::SetYScaling(series, &t, true, false);
    EXPECT_DOUBLE_EQ(Shown(c.count).YBottom, c.ymin);
    EXPECT_DOUBLE_EQ(Shown(c.count).YTop, c.ymax);
  }
  StimBase::State.Shift3DY = 0.0;
}

TEST_F(YScalingTest, AutomaticSeriesRangeMovesOnlyOutsideItsBand) {
  Setup::Settings.AutoYScaling = true;  // automatic gain 0 (as read) counts as 1
  TraceRecord* t = AddSeries({-2.0, -4.0, -1.0}, {3.0, 1.0, 6.0});
  Display::SetYScaling(series, t, true, false);
  for (int32_t k = 1; k <= 3; ++k) {
    const auto* each = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, k), 1));
    EXPECT_DOUBLE_EQ(each->SeriesYmin, -4.0);
    EXPECT_DOUBLE_EQ(each->SeriesYmax, 6.0);
  }
  EXPECT_DOUBLE_EQ(Shown(1).YBottom, -4.2);  // 2 % of the span of 10 on each side
  EXPECT_DOUBLE_EQ(Shown(1).YTop, 6.2);

  t->SeriesYmax = 6.1;  // grows by 1 % of the span: inside the band
  EXPECT_FALSE(Display::NewSeriesYrange(t));
  EXPECT_DOUBLE_EQ(Shown(1).YTop, 6.2);
  t->SeriesYmax = 7.0;  // beyond the shown top: rescales with 2 % margins
  EXPECT_TRUE(Display::NewSeriesYrange(t));
  EXPECT_DOUBLE_EQ(Shown(1).YBottom, -4.0 - 0.22);
  EXPECT_DOUBLE_EQ(Shown(1).YTop, 7.0 + 0.22);

  t->SeriesYmax = std::numeric_limits<double>::infinity();  // invalid: no change
  EXPECT_FALSE(Display::NewSeriesYrange(t));
  EXPECT_DOUBLE_EQ(Shown(1).YTop, 7.22);
}

TEST_F(YScalingTest, AutomaticGainAndOffsetOfTheSeriesRange) {
  Setup::Settings.AutoYScaling = true;
  Setup::Settings.AutoGain[1] = 2.0;
  Setup::Settings.AutoOffset[1] = 0.25;
  TraceRecord* t = AddSeries({0.0}, {8.0});
  Display::SetYScaling(series, t, true, false);
  // d = 8 x (1 - 1/2) / 2 = 2, c = 8 x 0.25 / 2 = 1: 1..5, margins 0.08.
  EXPECT_DOUBLE_EQ(Shown(1).YBottom, 0.92);
  EXPECT_DOUBLE_EQ(Shown(1).YTop, 5.08);

  // A trace buffer's automatic gain, which the settings reader leaves at 0,
  // counts as 1.
  TraceRecord buffer{};
  buffer.TraceCount = 34;
  buffer.SeriesYmin = 0.0;
  buffer.SeriesYmax = 8.0;
  Setup::Settings.AutoGain[34] = 0.0;
  Setup::Settings.AutoOffset[34] = 0.0;
  StimBase::State.TraceDisplay[34].YBottom = StimBase::State.TraceDisplay[34].YTop = 0.0;
  ASSERT_TRUE(Display::NewSeriesYrange(&buffer));
  EXPECT_DOUBLE_EQ(Shown(34).YBottom, -0.16);
  EXPECT_DOUBLE_EQ(Shown(34).YTop, 8.16);
}

TEST_F(YScalingTest, AFlatSeriesGetsATenthOfAPercentOfItsRange) {
  Setup::Settings.AutoYScaling = true;
  TraceRecord* t = AddSeries({2.0, 2.0}, {2.0, 2.0});
  Display::FindSeriesYrange(series, t);
  EXPECT_DOUBLE_EQ(t->SeriesYmin, -0.01);
  EXPECT_DOUBLE_EQ(t->SeriesYmax, 0.01);
}

TEST_F(YScalingTest, StackedChannelBands) {
  Setup::Settings.MultiChannels = 3;
  StimBase::State.TraceDisplay[1].YBottom = 0.0;
  StimBase::State.TraceDisplay[1].YTop = 9.0;
  StimBase::State.TraceDisplay[3] = StimBase::State.TraceDisplay[1];
  double lower = 0, upper = 0;
  Display::GetViewportRange(1, lower, upper);
  EXPECT_DOUBLE_EQ(lower, 6.0);
  EXPECT_DOUBLE_EQ(upper, 9.0);
  Display::GetViewportRange(3, lower, upper);
  EXPECT_DOUBLE_EQ(lower, 0.0);
  EXPECT_DOUBLE_EQ(upper, 3.0);
}

TEST_F(YScalingTest, DrawingPropertiesFromDrawKind) {
  struct Case {
    uint16_t kind;
    bool vector, markers;
    int32_t markerKind;
  };
  const Case cases[] = {
      {1u << 2, true, false, 0},          {1u << 4, false, true, 0},
      {(1u << 4) | (1u << 2), true, false, 0}, {(1u << 5) | (1u << 6), false, true, 1},
      {1u << 6, false, true, 2},          {1u << 7, false, true, 3},
      {(1u << 8) | (1u << 2), true, true, 4}, {1u << 9, false, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Setup::Settings.DrawKind[2] = static_cast<int16_t>(c.kind);
    bool vector = false, markers = false;
    int32_t kind = -1;
    Display::DrawProperties(2, vector, markers, kind);
    EXPECT_EQ(vector, c.vector);
    EXPECT_EQ(markers, c.markers);
    EXPECT_EQ(kind, c.markerKind);
  }
}

TEST_F(YScalingTest, ColourScaleAndRows) {
  struct Case {
    double v;
    uint16_t r, g, b;
  };
  const Case cases[] = {
      {1.9, 0, 0, 0},                       // below a fifth of the span: black
      {3.0, 0, 0, 32766},                   // x = 98302.5: band 1, blue rising
      {5.0, 0, 32766, 65535},               // x = 163837.5: band 2, green rising
      {7.0, 0, 65535, 32769},               // x = 229372.5: band 3, blue falling
      {9.0, 32766, 65535, 0},               // x = 294907.5: band 4, red rising
      {10.0, 65534, 65535, 0},              // x = 327675: the top is (nearly) yellow
      {11.0, 65535, 32769, 0},              // x = 360442.5: band 5, green falling
      {8.0001, 0, 65535, 0},                // x = 262143.28: blue at the top of band 3 held at 0, not 65534
      {20.0, 65535, 0, 0},                  // far above: red
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    const Display::Rgb16 rgb = Display::CurrentToColor(c.v, 0.0, 10.0);
    EXPECT_EQ(rgb.Red, c.r);
    EXPECT_EQ(rgb.Green, c.g);
    EXPECT_EQ(rgb.Blue, c.b);
  }
  // Ten sweeps and one shown trace buffer: the buffer sits in row 10, the top.
  for (int32_t k = 1; k < 10; ++k) Tree::Create(data, series);
  Setup::Settings.DrawKind[34] = 1;
  TraceRecord buffer{};
  buffer.TraceCount = 34;
  EXPECT_EQ(Display::PositionOffset(series, sweep, &buffer), 10);
  TraceRecord* t = AddTrace(1, 1);
  EXPECT_EQ(Display::PositionOffset(series, static_cast<SweepRecord*>(Tree::Get(series, 4)), t), 3);
}

}  // namespace
