// Trace equations over the sweep selected in the Replay window: tr[n] reads
// a trace of that sweep, also one whose samples are only in the data file
// (never drawn, or flushed from the display since).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Buffer.h"
#include "hooks/ReplayRoute.h"
#include "tests/replay/ReplayTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;

class TraceEquationTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    kind_ = StimBase::ProgramKind;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    Setup::Settings.TBufFullTrace = true;
    Setup::Settings.ShownTraces = 2;
    heap_ = StimBase::State.ScratchHeap;
    StimBase::State.ScratchHeap = Buffer::Create("EquationScratch.KD", Buffer::OrgHeap);
    ASSERT_NE(StimBase::State.ScratchHeap, nullptr);
    TraceBuffer::InitModule();
    TraceBuffer::InitContext();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    TraceBuffer::Shutdown();
    Buffer::Delete(StimBase::State.ScratchHeap);
    StimBase::State.ScratchHeap = heap_;
    StimBase::ProgramKind = kind_;
    ReplayTest::TearDown();
  }
  // Trace buffer 1 holds trace 1 of the sweep, which is then the Replay
  // window's selection; nothing of the sweep stays in the display.
  void BufferFromTrace1(SweepRecord* sweep) {
    H().Group = static_cast<GroupRecord*>(Tree::GetParent(Tree::GetParent(sweep)));
    H().Series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
    H().Sweep = sweep;
    H().Trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    H().TargetLevel = 4;
    TraceBuffer::ProcessTrace(TraceBuffer::OpAdd);
    Display::FlushTraces();
    TempBuffer::Clear();
  }
  // The Buffer menu's Equation, answered "Do It".
  static std::vector<float> ApplyEquation(const char* equation) {
    Strings::Assign(Setup::Settings.TBufEquation[0], Strings::CStr::Z(equation));
    Alert::QueueAnswers({3});
    TraceBuffer::DoEquation();
    const float* p = TraceBuffer::Data(0);
    return p == nullptr ? std::vector<float>{} : std::vector<float>(p, p + TraceBuffer::Current[0].Points);
  }

  uint8_t kind_ = 0;
  Buffer::NamedBuffer heap_ = nullptr;
};

TEST_F(TraceEquationTest, ABufferEquationReadsStoredTracesOfTheSelectedSweep) {
  AddSeries(1, 2);  // sweeps numbered 1 and 2, samples only in the file
  SweepRecord* second = Sweep(1, 1, 2);
  BufferFromTrace1(second);
  ASSERT_EQ(TraceBuffer::Current[0].Points, kPoints);
  ASSERT_EQ(TraceBuffer::Data(0)[3], Value(2, 1, 3));

  // y is the buffer (trace 1), tr[2] the stored trace 2 of the same sweep.
  std::vector<float> got = ApplyEquation("tr[2]*2-y");
  ASSERT_EQ(got.size(), static_cast<size_t>(kPoints));
  for (int32_t i = 0; i < kPoints; ++i) {
    EXPECT_FLOAT_EQ(got[static_cast<size_t>(i)], 2.0f * Value(2, 2, i) - Value(2, 1, i)) << i;
  }
  EXPECT_FALSE(NotebookHas("failed to load"));

  // Another sweep selected: its own samples, not the ones read before.
  SweepRecord* first = Sweep(1, 1, 1);
  TraceBuffer::Clear();
  BufferFromTrace1(first);
  got = ApplyEquation("tr[2]");
  ASSERT_EQ(got.size(), static_cast<size_t>(kPoints));
  for (int32_t i = 0; i < kPoints; ++i) EXPECT_FLOAT_EQ(got[static_cast<size_t>(i)], Value(1, 2, i)) << i;
}

// A closed experiment's traces are forgotten by the temporary blocks: a trace
// record of the next experiment at the same address is not taken for the
// closed one (its samples are read again).
TEST_F(TraceEquationTest, ClosingTheExperimentForgetsTheTracesOfTheTemporaryBlocks) {
  TraceRecord reused{};
  reused.DataPoints = kPoints;
  float* block = nullptr;
  int32_t bytes = 0;
  bool same = false;
  ASSERT_TRUE(TempBuffer::Get(&reused, 2, block, bytes, same));
  ASSERT_TRUE(TempBuffer::Get(&reused, 2, block, bytes, same));
  ASSERT_TRUE(same);  // the block holds this trace
  ReplayRoute::FileClosed();
  ASSERT_TRUE(TempBuffer::Get(&reused, 2, block, bytes, same));
  EXPECT_FALSE(same);
}

// The display's buffers forget the closed experiment's traces as well: a
// trace record of the next experiment at the same address is not taken for
// one the display holds (the Buffer menu's "Add" of it took no samples, or
// the closed one's).
TEST_F(TraceEquationTest, ClosingTheExperimentForgetsTheTracesTheDisplayHolds) {
  SeriesRecord* series = AddSeries(1, 1);
  SweepRecord* sweep = Sweep(1, 1, 1);
  auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  ASSERT_TRUE(Display::LoadTrace(series, sweep, trace, true));
  ASSERT_NE(Display::GetTraceData(series, sweep, trace, false), nullptr) << "the display holds it";
  ReplayRoute::FileClosed();
  EXPECT_EQ(Display::GetTraceData(series, sweep, trace, false), nullptr);
  // Read again, it is the data file's.
  const float* samples = Display::GetTraceData(series, sweep, trace, true);
  ASSERT_NE(samples, nullptr);
  for (int32_t i = 0; i < kPoints; ++i) EXPECT_FLOAT_EQ(samples[i], Value(1, 1, i)) << i;
}

}  // namespace
