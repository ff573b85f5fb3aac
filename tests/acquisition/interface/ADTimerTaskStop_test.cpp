// Stopping the FIFO polling thread while it is inside a board call: the
// simulated driver holds the thread's count query (VrlSim_HoldCall) until
// the stop is requested, then answers an error, a count the input ring
// cannot take, or nothing for longer than the stop waits. The stop returns
// within its bound in each case and the next sweep runs to its end.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "acquisition/interface/ADTimerTask.h"
#include "acquisition/interface/Vrl.h"
#include "platform/HostThreads.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace adtimertask_stop {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits for the condition, at most `seconds` of real time.
template <typename F>
bool WaitFor(F done, double seconds) {
  const auto start = Clock::now();
  while (!done()) {
    if (SecondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The hanging driver call. Only the polling thread is held; the main
// thread's calls go through.
struct Gate {
  enum Release { kOnStop, kOnSignal };
  Release release = kOnStop;
  int32_t status = 0;  // answered when released
  std::atomic<int32_t> entered{0};
  std::atomic<bool> signal{false};

  static int32_t Hold(void* context) {
    Gate& g = *static_cast<Gate*>(context);
    if (!HostThreads::InStartedThread()) return 0;
    ++g.entered;
    // bounded, so that a broken stop fails the test instead of holding it
    (void)WaitFor(
        [&g] {
          return g.release == kOnStop ? ADTimerTask::State() == ADTimerTask::kStopRequested : g.signal.load();
        },
        30.0);
    return g.status;
  }
};

int16_t Wave(int32_t run, int64_t k) { return static_cast<int16_t>((k * 13 + run * 4321) % 28000 - 14000); }

constexpr int32_t kLongSweep = 20000;  // more than the 16383 words of a Vrl-16

class ADTimerTaskStopTest : public VrlFixture {
 protected:
  Gate gate;

  void TearDown() override {
    sim.HoldCall(nullptr, nullptr, nullptr);
    VrlFixture::TearDown();
  }

  // A sweep of kLongSweep samples at 20 us, served by the polling thread:
  // DA 0 plays `out`, AD 0 reads into `in`.
  bool StartLongSweep(std::vector<int16_t>& out, std::vector<int16_t>& in, int32_t run) {
    out.assign(kLongSweep, 0);
    in.assign(kLongSweep, 0);
    for (int32_t k = 0; k < kLongSweep; ++k) out[k] = Wave(run, k);
    int16_t code[1] = {0};
    int16_t* outPtr[1] = {out.data()};
    int16_t* inPtr[1] = {in.data()};
    double interval = 20e-6;
    bool immediate = false;
    return Vrl::StartStimAndSample(1, 1, kLongSweep, kLongSweep, 1, code, 1, code, 1, interval, outPtr, 1, inPtr, 1,
                                   immediate, true, false);
  }

  // The next sweep, as the program records one: started, read to its end
  // through the polling thread, halted; the samples recorded are those played.
  void RunNextSweep(int32_t run) {
    std::vector<int16_t> out, in;
    ASSERT_TRUE(StartLongSweep(out, in, run)) << VrlBase::ErrorText;
    ASSERT_TRUE(ADTimerTask::IsRunning());
    int32_t read = 0;
    for (int guard = 0; read < kLongSweep && guard < 1000; ++guard) {
      sim.Advance(0.05);
      int32_t count = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
      ASSERT_TRUE(running);
      int16_t* at[1] = {in.data() + read};
      ASSERT_TRUE(Vrl::ReadStimAndSample(1, count, false, at));
      read += count;
    }
    EXPECT_EQ(read, kLongSweep);
    EXPECT_EQ(in, out);
    Vrl::ForceHalt();
    EXPECT_EQ(ADTimerTask::State(), ADTimerTask::kIdle);
  }

  void HoldTheThreadsCountQuery() {
    sim.HoldCall("Vrl16_GetFIFOReadAvailable", &Gate::Hold, &gate);
    ASSERT_TRUE(WaitFor([this] { return gate.entered.load() > 0; }, 10.0)) << "the thread never asked for the count";
  }
};

// The count query held until the stop is requested, then failing: the error
// would mark the task overflowed over the stop request.
TEST_F(ADTimerTaskStopTest, StopWinsOverABoardErrorMetInsideTheTransfer) {
  OpenVirtual(VrlBase::kVrl16);
  StillClock();
  std::vector<int16_t> out, in;
  ASSERT_TRUE(StartLongSweep(out, in, 1)) << VrlBase::ErrorText;
  ASSERT_TRUE(ADTimerTask::IsRunning());
  gate.status = 3;
  ASSERT_NO_FATAL_FAILURE(HoldTheThreadsCountQuery());
  const auto t = Clock::now();
  ADTimerTask::Stop();
  const double took = SecondsSince(t);
  EXPECT_LT(took, 1.0) << "the thread should leave at once, not be given up after the bound";
  EXPECT_EQ(ADTimerTask::State(), ADTimerTask::kIdle);
  EXPECT_FALSE(ADTimerTask::IsRunning());
  sim.HoldCall(nullptr, nullptr, nullptr);
  Vrl::ForceHalt();
  RunNextSweep(2);
}

// Continuous sampling nobody reads: the held count query answers more words
// than the input ring has room for, which would mark the task overflowed
// over the stop request.
TEST_F(ADTimerTaskStopTest, StopWinsOverAnInputRingOverflowMetInsideTheTransfer) {
  OpenVirtual(VrlBase::kVrl16);
  StillClock();
  const int32_t first = 10000;  // 2 x 10000 words: more than the board FIFO
  std::vector<int16_t> a(first, 100), b(first, -100), x(first, 0), y(first, 0);
  int16_t codes[2] = {0, 1};
  int16_t* outPtr[2] = {a.data(), b.data()};
  int16_t* inPtr[2] = {x.data(), y.data()};
  double interval = 100e-6;
  bool immediate = false;
  ASSERT_TRUE(Vrl::StartStimAndSample(2, 2, first, first, 1, codes, 2, codes, 2, interval, outPtr, 2, inPtr, 2,
                                      immediate, false, true))
      << VrlBase::ErrorText;
  ASSERT_TRUE(ADTimerTask::IsRunning());
  const int32_t ring = Vrl::FifoSamples;
  // 0.5 s into the input ring, unread
  sim.Advance(0.5);
  int32_t count = 0;
  bool running = false, timeout = false;
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  const int32_t buffered = 2 * count;  // words of both channels
  ASSERT_GT(buffered, 0);
  const double perSecond = buffered / 0.5;
  // the board FIFO then holds 15000 words (below its 16383): more than the room left
  const int32_t words = 15000;
  ASSERT_GT(words, ring - buffered) << "the case needs a ring that 15000 words overflow";
  ASSERT_NO_FATAL_FAILURE(HoldTheThreadsCountQuery());
  sim.Advance(words / perSecond);
  const auto t = Clock::now();
  ADTimerTask::Stop();
  EXPECT_LT(SecondsSince(t), 1.0) << "the thread should leave at once, not be given up after the bound";
  EXPECT_EQ(ADTimerTask::State(), ADTimerTask::kIdle);
  sim.HoldCall(nullptr, nullptr, nullptr);
  Vrl::ForceHalt();
  RunNextSweep(3);
}

// The count query does not return for longer than the stop waits: the stop
// gives the thread up after 1000 x 1 ms; while the thread is still inside,
// no second thread is started (the sweep is refused with a message); once
// the driver lets it go it leaves, and the next sweep runs.
TEST_F(ADTimerTaskStopTest, AThreadHeldBeyondTheBoundIsGivenUpAndTheNextSweepRuns) {
  OpenVirtual(VrlBase::kVrl16);
  StillClock();
  std::vector<int16_t> out, in;
  ASSERT_TRUE(StartLongSweep(out, in, 4)) << VrlBase::ErrorText;
  gate.release = Gate::kOnSignal;
  ASSERT_NO_FATAL_FAILURE(HoldTheThreadsCountQuery());
  const auto t = Clock::now();
  ADTimerTask::Stop();
  const double took = SecondsSince(t);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(ADTimerTask::State(), ADTimerTask::kIdle);
  EXPECT_FALSE(ADTimerTask::IsRunning());

  // still held: the next sweep is refused rather than run beside it
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  EXPECT_FALSE(StartLongSweep(out, in, 5));
  EXPECT_EQ(LastAlert(), "Vrl-16[PCI-0] error: Timer thread failed to start.");
  EXPECT_FALSE(ADTimerTask::IsRunning());

  // the driver lets the call go; the thread answers nothing more and leaves
  const int32_t answered = sim.CallCount("Vrl16_GetFIFOReadAvailable");
  gate.signal = true;
  ASSERT_TRUE(WaitFor([&] { return sim.CallCount("Vrl16_GetFIFOReadAvailable") > answered; }, 10.0));
  sim.HoldCall(nullptr, nullptr, nullptr);
  Vrl::ForceHalt();
  RunNextSweep(6);
}

// The halt of a sweep gives up a thread held inside its count query; the
// driver then lets the call go with an error. The given-up thread's late
// error must not mark the halted interface as stopped by an error (which
// would undo the halt) nor leave its status for the next sweep to fail on.
TEST_F(ADTimerTaskStopTest, ALateErrorOfAGivenUpThreadDoesNotUndoTheHalt) {
  OpenVirtual(VrlBase::kVrl16);
  StillClock();
  std::vector<int16_t> out, in;
  ASSERT_TRUE(StartLongSweep(out, in, 7)) << VrlBase::ErrorText;
  gate.release = Gate::kOnSignal;
  gate.status = 3;
  ASSERT_NO_FATAL_FAILURE(HoldTheThreadsCountQuery());
  Vrl::ForceHalt();  // gives the thread up after its bound, halts the board
  ASSERT_EQ(Vrl::Status(), 1);
  ASSERT_FALSE(ADTimerTask::IsRunning());
  const int32_t answered = sim.CallCount("Vrl16_GetFIFOReadAvailable");
  gate.signal = true;
  ASSERT_TRUE(WaitFor([&] { return sim.CallCount("Vrl16_GetFIFOReadAvailable") > answered; }, 10.0));
  ADTimerTask::Shutdown();  // returns once the thread has left (at most 1000 x 1 ms)
  EXPECT_EQ(Vrl::Status(), 1) << "the late error undid the halt";
  EXPECT_EQ(Vrl::GetLastError(), 0) << "the late error was left for the next operation";
  sim.HoldCall(nullptr, nullptr, nullptr);
  RunNextSweep(8);
}

}  // namespace adtimertask_stop
