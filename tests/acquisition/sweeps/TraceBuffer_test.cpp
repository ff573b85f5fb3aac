/*
 * Tests three things on a small data tree: the four trace buffers with their display windows, the
 * running average over repeated sweeps, and the temporary sample blocks. The fixture links one
 * sweep into the shared acquisition descriptor, and the tests hang traces below it whose samples
 * the fixture owns. An average runs from InitAverage through repetitions, where new samples
 * overwrite the trace and StoreAveraged or StillAveraging puts the mean in their place, to
 * FinishedAverage after a break. Settings, program status and descriptor are shared state, so
 * tests set the fields they depend on before calling.
 */
#include "acquisition/sweeps/TraceBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "acquisition/sweeps/TempBuffer.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

class TraceBufferTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    TraceBuffer::InitModule();
    TempBuffer::InitModule();
    Setup::Settings.ShownTraces = 6;
    data = DefineTree(kViveroForm, "BufferData.KD");
    ASSERT_NE(data, nullptr);
    // The tree is built from the top down, root, group, series, then sweep, because Create takes
    // the parent record. The sweep is the fourth level, and its children are the traces.
    auto* droot = Tree::Create(data, nullptr);
    auto* group = Tree::Create(data, droot);
    auto* series = Tree::Create(data, group);
    sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
    StimRun::AqDescr.Sweep = sweep;
    StimRun::AqDescr.SourceStim = stim;
    StimRun::AqDescr.Stim = stim;
    StimRun::AqDescr.RegularSeries = true;
    StimRun::AqDescr.SweepNumber = 1;
  }
  // Both buffer modules shut down and the descriptor is reset before the tree goes, since the
  // descriptor still points to a sweep inside it.
  void TearDown() override {
    TraceBuffer::Shutdown();
    TempBuffer::Shutdown();
    StimRun::InitAqDescr();
    Tree::Shutdown(data);
    SweepsTest::TearDown();
  }
  // A trace of the sweep with its own samples.
  TraceRecord* AddTrace(int32_t points) {
    auto* trace = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    // DataPtr points into this inner vector. When the outer vector grows it moves its elements,
    // and a moved vector keeps its heap block, so pointers held by earlier traces stay valid.
    samples.emplace_back(points, 0.0f);
    trace->TraceCount = Tree::GetEntry(trace);
    trace->DataPoints = points;
    trace->DataCount = points;
    trace->DataPtr = samples.back().data();
    trace->XInterval = 1e-4;
    trace->AverageCount = 1;  // one sweep, as recorded
    return trace;
  }
  // Fills a trace with repetition r's samples: r + i / 10 and zero offset r.
  static void Fill(TraceRecord* trace, int32_t r) {
    // The loop runs to DataPoints, so a trace shortened beforehand keeps its old samples beyond
    // the new end. The break test relies on this.
    for (int32_t i = 0; i < trace->DataPoints; ++i) trace->DataPtr[i] = static_cast<float>(r + i / 10.0);
    trace->ZeroOffset = r;
  }

  Tree::TreeDescriptor* data = nullptr;
  SweepRecord* sweep = nullptr;
  std::vector<std::vector<float>> samples;
};

TEST_F(TraceBufferTest, NumbersTraceCountsAndMenuEntries) {
  // Buffers are numbered 0 to 3, and these values lie on both sides of that range. Index answers 0
  // for them, whereas buffer b in range gives trace count 33 + b, so 3 gives 36.
  for (int32_t b : {-1, 4, 1000}) {
    EXPECT_TRUE(TraceBuffer::Invalid(b));
    EXPECT_EQ(TraceBuffer::Index(b), 0);
    EXPECT_TRUE(TraceBuffer::NoData(b));
  }
  EXPECT_EQ(TraceBuffer::Index(3), 36);
  EXPECT_EQ(TraceBuffer::Target(33), 0);
  EXPECT_EQ(TraceBuffer::Target(37), -1);
  EXPECT_EQ(TraceBuffer::Target(32), -1);
  // With six shown traces, selections 0 to 5 stand for traces 1 to 6, selection 6 is the separator
  // and 7 to 10 are the buffers. Trace count 36 therefore maps back to 10, while 0 and 7 have no
  // entry and fall back to selection 0.
  const int32_t s = Setup::Settings.ShownTraces;
  EXPECT_EQ(TraceBuffer::TraceSelectionToTraceCount(0), 1);
  EXPECT_EQ(TraceBuffer::TraceSelectionToTraceCount(s - 1), s);
  EXPECT_EQ(TraceBuffer::TraceSelectionToTraceCount(s), 32);  // the separator
  EXPECT_EQ(TraceBuffer::TraceSelectionToTraceCount(s + 1), 33);
  EXPECT_EQ(TraceBuffer::TraceCountToTraceSelection(36), s + 4);
  EXPECT_EQ(TraceBuffer::TraceCountToTraceSelection(2), 1);
  EXPECT_EQ(TraceBuffer::TraceCountToTraceSelection(0), 0);
  EXPECT_EQ(TraceBuffer::TraceCountToTraceSelection(s + 1), 0);
}

TEST_F(TraceBufferTest, DisplayWindowOfABuffer) {
  TraceRecord* source = AddTrace(100);
  Fill(source, 2);
  TraceBuffer::Set(1, source, source->DataPtr);
  ASSERT_NE(TraceBuffer::Trace(1), nullptr);
  EXPECT_EQ(TraceBuffer::Trace(1)->TraceCount, 34);
  Setup::Settings.DrawKind[34] = 1;
  EXPECT_TRUE(TraceBuffer::Visible(34));
  EXPECT_EQ(TraceBuffer::VisibleTBuffers(), 1);

  // The entry is a reference, so the window edges written here and in the loop below reach the
  // module directly.
  StimBase::TraceDisplayEntry& entry = TraceBuffer::MyDisplay(1);
  entry.XLeft = 20e-4;
  entry.XRight = 49e-4;
  ASSERT_TRUE(TraceBuffer::Loaded(34));
  EXPECT_EQ(entry.Trace, TraceBuffer::Trace(1));
  double time = 0;
  // The index counts from the window's left edge: 20e-4 at an interval of 1e-4 is sample 20, so
  // index 5 is sample 25 at 25e-4, with the value 2 + 2.5. Index 80 would be sample 100, one past
  // the last, hence NaN.
  ASSERT_NE(TraceBuffer::Data(1, 5, time), nullptr);
  EXPECT_NEAR(time, 25e-4, 1e-12);
  EXPECT_FLOAT_EQ(static_cast<float>(TraceBuffer::Value(1, 5, time)), 2.0f + 2.5f);
  EXPECT_TRUE(std::isnan(TraceBuffer::Value(1, 80, time)));

  struct Case {
    double left, right;
    // Both edges belong to the window: 20e-4 to 49e-4 covers samples 20 to 49, which makes 30
    // points. The full-trace setting overrides the window and gives all 100.
    bool full;
    int32_t first, count;
  } cases[] = {
      {20e-4, 49e-4, false, 20, 30},
      {-10e-4, 10e-4, false, 0, 11},   // only 0 .. 1 ms of the window holds samples
      {80e-4, 120e-4, false, 80, 20},  // the window runs past the trace's last sample (9.9 ms)
      {150e-4, 160e-4, false, 0, 0},   // the window starts beyond the data
      {20e-4, 49e-4, true, 0, 100},
  };
  for (const Case& c : cases) {
    entry.XLeft = c.left;
    entry.XRight = c.right;
    Setup::Settings.TBufFullTrace = c.full;
    // Starting at -1 shows that DisplayPoints writes the first index even when it returns no
    // points.
    int32_t first = -1;
    EXPECT_EQ(TraceBuffer::DisplayPoints(34, first), c.count) << c.left;
    EXPECT_EQ(first, c.first) << c.left;
  }
  TraceBuffer::Set(1, nullptr, nullptr);
  EXPECT_FALSE(TraceBuffer::Visible(34));
  EXPECT_FALSE(TraceBuffer::Loaded(34));
}

TEST_F(TraceBufferTest, RunningAverageHoldsTheMeanOfTheRepetitions) {
  struct Case {
    // Whether the series is stored decides how the loop below drives the average: through
    // StoreAveraged for both traces before StillAveraging, or through StillAveraging first.
    bool stored;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    StimRun::AqDescr.StoreSeries = c.stored;
    // Entry 1 is deleted until none is left, as the remaining ones move up. Otherwise the second
    // case would average over four traces, with its own numbered 3 and 4.
    while (Tree::Entries(sweep) > 0) {
      void* old = Tree::Get(sweep, 1);
      Tree::Delete(data, old);
    }
    // Different lengths, and values ten times larger in the second trace, make samples mixed up
    // between the two visible in the means.
    TraceRecord* a = AddTrace(50);
    TraceRecord* b = AddTrace(30);
    // A user's buffer with samples of its own.
    std::vector<float> mine(40, 7.0f);
    TraceRecord held{};
    held.DataPoints = 40;
    TraceBuffer::Set(0, &held, mine.data());

    ASSERT_TRUE(TraceBuffer::InitAverage(3, false));
    for (int32_t r = 1; r <= 3; ++r) {
      // Filling overwrites the mean left by the previous repetition, so the average has to keep
      // what it accumulates outside the trace.
      Fill(a, r);
      Fill(b, 10 * r);
      if (c.stored) {
        // The first repetition is its own mean, so StoreAveraged reports true only from the second
        // on.
        EXPECT_EQ(TraceBuffer::StoreAveraged(a), r > 1);
        EXPECT_EQ(TraceBuffer::StoreAveraged(b), r > 1);
      }
      EXPECT_EQ(TraceBuffer::StillAveraging(), r < 3);
      EXPECT_EQ(TraceBuffer::AverageCount(), r);
      if (!c.stored) {
        // Here b is never passed to StoreAveraged, yet its mean is checked below too, so the
        // merging cannot depend on that call for every trace.
        EXPECT_TRUE(TraceBuffer::StoreAveraged(a));
      }
      // The mean of repetitions 1..r: (1 + ... + r) / r = (r + 1) / 2.
      const double mean = (r + 1) / 2.0;
      EXPECT_NEAR(a->DataPtr[0], mean, 1e-6) << r;
      EXPECT_NEAR(a->DataPtr[49], mean + 4.9, 1e-5) << r;
      EXPECT_NEAR(b->DataPtr[29], 10 * mean + 2.9, 1e-4) << r;
      EXPECT_NEAR(a->ZeroOffset, mean, 1e-12);
      EXPECT_NEAR(b->ZeroOffset, 10 * mean, 1e-12);
    }
    EXPECT_EQ(a->AverageCount, 3);  // two repetitions merged into the first
    // The user's buffer still holds its own samples and claims them.
    ASSERT_NE(TraceBuffer::Data(0), nullptr);
    EXPECT_EQ(TraceBuffer::Data(0)[0], 7.0f);
    EXPECT_EQ(TraceBuffer::Data(0)[39], 7.0f);
  }
}

TEST_F(TraceBufferTest, AverageRefusalsAndInactiveCases) {
  for (int32_t i = 0; i < 5; ++i) AddTrace(10);
  Alert::ClearMessages();
  EXPECT_FALSE(TraceBuffer::InitAverage(4, false));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Running Average cannot handle more than 4 traces and leaks!");
  // A count of 1, a chunked acquisition or a test sequence never activates.
  struct Case {
    int32_t count;
    bool continuous, regular;
  } inactive[] = {{1, false, true}, {4, true, true}, {4, false, false}};
  // The sweep still holds five traces, yet InitAverage succeeds: the limit of four counts only
  // when averaging would really start.
  for (const Case& c : inactive) {
    StimRun::AqDescr.RegularSeries = c.regular;
    EXPECT_TRUE(TraceBuffer::InitAverage(c.count, c.continuous));
    EXPECT_FALSE(TraceBuffer::StoreAveraged(static_cast<TraceRecord*>(Tree::Get(sweep, 1))));
    EXPECT_FALSE(TraceBuffer::StillAveraging());
  }
  // Without memory for its blocks.
  StimRun::AqDescr.RegularSeries = true;
  // Two traces are within the limit, so the refusal below comes from the missing heap alone.
  while (Tree::Entries(sweep) > 2) {
    void* old = Tree::Get(sweep, 1);
    Tree::Delete(data, old);
  }
  Buffer::NamedBuffer heap = StimBase::State.ScratchHeap;
  StimBase::State.ScratchHeap = nullptr;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(TraceBuffer::InitAverage(2, false));
  // The heap is put back before the assertions, because a failing ASSERT leaves the test at once
  // and would skip the restore.
  StimBase::State.ScratchHeap = heap;
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "## Average buffer could not be allocated! ##");
}

TEST_F(TraceBufferTest, ABreakEndsTheAverageWithTheLongestRepetition) {
  StimRun::AqDescr.StoreSeries = true;
  AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(50)}});
  TraceRecord* a = AddTrace(50);
  a->DAChannel = 1;
  a->SourceChannel = 1;
  ASSERT_TRUE(TraceBuffer::InitAverage(5, false));
  Fill(a, 1);
  TraceBuffer::StoreAveraged(a);
  Fill(a, 2);
  TraceBuffer::StoreAveraged(a);
  // The third repetition is cut short by a break: it is left out.
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
  a->DataPoints = 20;
  // Only samples 0 to 19 are overwritten, and sample 19 becomes 10.9. Merging would give (1 + 2 +
  // 9) / 3 + 1.9 = 5.9 there, while the expected 3.4 shows that the earlier mean was restored.
  Fill(a, 9);
  TraceBuffer::StoreAveraged(a);
  EXPECT_EQ(a->DataPoints, 50);
  // Not merged: the trace, which the file receives in place of the mean,
  // holds the mean of repetitions 1 and 2 again, zero offset included.
  EXPECT_NEAR(a->DataPtr[19], 1.5 + 1.9, 1e-5);
  EXPECT_NEAR(a->DataPtr[49], 1.5 + 4.9, 1e-5);
  EXPECT_NEAR(a->ZeroOffset, 1.5, 1e-12);
  EXPECT_EQ(a->AverageCount, 2);
  StimRun::AqDescr.SweepNumber = 2;
  TraceBuffer::FinishedAverage();
  EXPECT_TRUE(StimRun::AqDescr.SweepComplete);
  EXPECT_EQ(a->DataCount, 50);
  EXPECT_FALSE(TraceBuffer::StillAveraging());

  // A break in the first repetition leaves a sweep that holds no mean yet.
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  // The same trace is used again, so its count goes back from 2 to 1, as for a fresh recording.
  a->DataPoints = 50;
  a->AverageCount = 1;
  ASSERT_TRUE(TraceBuffer::InitAverage(5, false));
  Fill(a, 1);
  TraceBuffer::StoreAveraged(a);
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
  TraceBuffer::FinishedAverage();
  EXPECT_FALSE(StimRun::AqDescr.SweepComplete);
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
}

TEST_F(TraceBufferTest, TemporaryBuffers) {
  TraceRecord* a = AddTrace(100);
  TraceRecord* b = AddTrace(100);
  float* block = nullptr;
  int32_t bytes = 0;
  bool same = true;
  ASSERT_TRUE(TempBuffer::Get(a, 5, block, bytes, same));
  EXPECT_FALSE(same);
  EXPECT_EQ(bytes, 4 * StimBase::State.MaxSamplePoints);
  float* first = block;
  // Blocks have room for the maximum number of samples at four bytes each, whatever the trace's
  // own length. Writing the last float checks that size.
  block[bytes / 4 - 1] = 1.0f;  // the whole block is ours
  ASSERT_TRUE(TempBuffer::Get(a, 5, block, bytes, same));
  EXPECT_TRUE(same);
  EXPECT_EQ(block, first);
  // The slot remembers the trace it last served, so another trace in slot 5 is reported as not the
  // same and takes the slot over.
  ASSERT_TRUE(TempBuffer::Get(b, 5, block, bytes, same));
  EXPECT_FALSE(same);
  for (int32_t n : {0, 33}) {
    ASSERT_TRUE(TempBuffer::Get(a, n, block, bytes, same));
    EXPECT_FALSE(same);  // slot 1 forgets its trace
  }
  a->DataPoints = StimBase::State.MaxSamplePoints + 1;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(TempBuffer::Get(a, 2, block, bytes, same));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Number of data cannot be > Max. Sample Points!");
  // Slot 5 last served b, so without Clear the next request would report the same trace.
  TempBuffer::Clear();
  ASSERT_TRUE(TempBuffer::Get(b, 5, block, bytes, same));
  EXPECT_FALSE(same);
}

}  // namespace
