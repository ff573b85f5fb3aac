#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Mdk88DriverFixture.h"
#include "acquisition/devices/mdk88/Mdk88DeviceSessionClient.h"
#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"

namespace {

// The value of output frame k; the loop-back brings it back as input frame k.
int16_t Value(int64_t k) { return static_cast<int16_t>(static_cast<uint16_t>(k * 7919 + 3)); }

// Sixty seconds of continuous loop-back at the simulator's fastest frame:
// timer tick 5 us and a sequence of one entry (ADC 0 in, DAC 0 out) at
// interval 1, that is one frame every 5 us or 200000 frames per second,
// 12 million frames in all. The test's thread advances the clock 10 ms at a
// time, polls the unit, reads all input and refills the output ring, while
// the polling thread polls on its own every 80 ms of the same clock: both
// move samples through the rings at once.
TEST_F(Mdk88DriverTest, SixtySecondsOfLoopBackAtTheFastestFrame) {
  SimMdk88::AddUnit({});
  SimMdk88::RecordTransactions(0, false);
  OpenDriver();
  OpenDevice();
  const int32_t adc0[1] = {1}, dac0[1] = {1}, none[1] = {0};
  ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 1, adc0, none, dac0, none, 1, 0, 0), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);

  constexpr int64_t kFrames = 60 * 200000;
  std::vector<int16_t> out(65536), in(65536);
  int64_t written = 0, read = 0, mismatches = 0;
  auto write = [&](int64_t frames) {
    while (frames > 0) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, static_cast<int64_t>(out.size())));
      for (int32_t i = 0; i < n; ++i) out[i] = Value(written + i);
      const int16_t* slots[1] = {out.data()};
      Mdk88_ContinuousOutputWrite(device_, 0, n, slots);
      written += n;
      frames -= n;
    }
  };
  write(200000);  // one second of output before the start
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);

  for (int step = 1; step <= 6000; ++step) {
    SimClock::AdvanceTo(step * 0.01);
    int32_t status = -1, clipping = 0, input = 0, output = 0;
    ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
    ASSERT_EQ(status, 0) << "at " << step * 0.01 << " s";
    while (input > 0) {
      const int32_t n = std::min<int32_t>(input, static_cast<int32_t>(in.size()));
      int16_t* slots[1] = {in.data()};
      Mdk88_ContinuousInputRead(device_, 0, n, slots);
      for (int32_t i = 0; i < n; ++i) mismatches += in[i] != Value(read + i);
      read += n;
      input -= n;
    }
    write(output);
  }
  // While it ran the unit never starved nor overflowed; after the stop the
  // clock may have run on past the output written.
  const uint8_t bits = SimMdk88::StateBits(0);
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
  EXPECT_EQ(mismatches, 0);
  // The stop waits for the polling thread on the same clock, so the unit ran a little longer.
  EXPECT_GE(SimMdk88::SequenceCount(0), static_cast<uint64_t>(kFrames));
  EXPECT_GE(read, kFrames - 8);  // all but the counter delay and the last group of four
  EXPECT_LE(read, kFrames);
  EXPECT_EQ(bits & (Mdk88Register::kInputOverflow | Mdk88Register::kOutputUnderflow), 0);
}

// The unit's line holds the polling thread inside its poll (an input source
// that does not answer) for longer than the stop waits: the client's stop
// gives the thread up after 1000 x 1 ms of real time instead of waiting for
// it; while the thread is still inside, the session is busy; once the line
// answers, the server half stops and the next continuous run arms, polls and
// stops cleanly.
struct HeldLine {
  std::thread::id owner = std::this_thread::get_id();
  std::atomic<int32_t> entered{0};
  std::atomic<bool> release{false};
  static int16_t Input(void* context, int32_t, int32_t, int16_t value, double) {
    HeldLine& h = *static_cast<HeldLine*>(context);
    if (std::this_thread::get_id() == h.owner) return value;
    ++h.entered;
    const auto start = std::chrono::steady_clock::now();
    while (!h.release.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return value;
  }
};

TEST_F(Mdk88DriverTest, StopGivesUpAPollingThreadHeldInsideItsPoll) {
  SimMdk88::AddUnit({});
  OpenDriver();
  OpenDevice();
  const int32_t adc0[1] = {1}, none[1] = {0};
  std::vector<int16_t> in(4096);
  int16_t* slots[1] = {in.data()};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 1, adc0, none, none, none, 100, 0, 0), 0);
    ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
    ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
    HeldLine line;
    if (run == 0) SimMdk88::SetDeviceInput(&HeldLine::Input, &line);
    SimClock::Advance(0.2);
    if (run == 0) {
      const auto waitStart = std::chrono::steady_clock::now();
      // the clock moves on until the polling thread's poll is held (it may
      // have set its wake-up time after the first move)
      while (line.entered.load() == 0 && std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(10)) {
        SimClock::Advance(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_GT(line.entered.load(), 0) << "the polling thread never polled";
      const auto t = std::chrono::steady_clock::now();
      device_->ContinuousStop();
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
      EXPECT_GE(took, 1.0);
      EXPECT_LT(took, 5.0);
      EXPECT_EQ(device_->GetState(), 0);
      // while the thread is inside the server half nothing else goes there
      EXPECT_EQ(Mdk88_ContinuousArm(device_), Mdk88Status::kBusy);
      EXPECT_EQ(Mdk88_ContinuousStop(device_), Mdk88Status::kBusy);
      line.release = true;  // the line answers; the server half can stop
      EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);
      SimMdk88::SetDeviceInput(nullptr, nullptr);
      continue;
    }
    int32_t status = -1, clipping = 0, input = 0, output = 0;
    ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
    EXPECT_EQ(status, 0);
    EXPECT_GT(input, 0);
    Mdk88_ContinuousInputRead(device_, 0, std::min<int32_t>(input, 4096), slots);
    EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);
    EXPECT_EQ(device_->GetState(), 0);
  }
}

// A stop requested in each state of the polling thread: armed (asleep, not
// polling yet), running and asleep between its polls, and held inside its
// poll by a line that answers once the stop is requested. The thread ends
// well within the stop's bound, and the next continuous run arms, polls,
// reads input and stops cleanly.
struct LineHeldUntilTheStop {
  std::thread::id owner = std::this_thread::get_id();
  const Mdk88DeviceSessionClient* device = nullptr;
  std::atomic<int32_t> entered{0};
  static int16_t Input(void* context, int32_t, int32_t, int16_t value, double) {
    LineHeldUntilTheStop& h = *static_cast<LineHeldUntilTheStop*>(context);
    if (std::this_thread::get_id() == h.owner) return value;
    ++h.entered;
    const auto start = std::chrono::steady_clock::now();
    while (h.device->GetState() != 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return value;
  }
};

TEST_F(Mdk88DriverTest, AStopInEachStateEndsThePollingThreadAndTheNextRunStartsClean) {
  SimMdk88::AddUnit({});
  OpenDriver();
  OpenDevice();
  const int32_t adc0[1] = {1}, none[1] = {0};
  std::vector<int16_t> in(4096);
  int16_t* slots[1] = {in.data()};
  enum State { kArmed, kBetweenPolls, kInsideAPoll };
  const struct {
    const char* name;
    State state;
  } cases[] = {{"armed", kArmed}, {"between its polls", kBetweenPolls}, {"inside its poll", kInsideAPoll}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 1, adc0, none, none, none, 100, 0, 0), 0);
    ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
    LineHeldUntilTheStop line;
    line.device = device_;
    if (c.state != kArmed) ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
    if (c.state == kInsideAPoll) SimMdk88::SetDeviceInput(&LineHeldUntilTheStop::Input, &line);
    SimClock::Advance(0.2);
    if (c.state == kInsideAPoll) {
      const auto waitStart = std::chrono::steady_clock::now();
      while (line.entered.load() == 0 && std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(10)) {
        SimClock::Advance(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_GT(line.entered.load(), 0) << "the polling thread never polled";
    }
    const auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(), 1.0)
        << "the thread should end at once, not be given up after the bound";
    EXPECT_EQ(device_->GetState(), 0);
    EXPECT_FALSE(device_->IsActive());
    SimMdk88::SetDeviceInput(nullptr, nullptr);
    // the next run
    ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 1, adc0, none, none, none, 100, 0, 0), 0);
    ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
    ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
    SimClock::Advance(0.2);
    int32_t status = -1, clipping = 0, input = 0, output = 0;
    ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
    EXPECT_EQ(status, 0);
    EXPECT_GT(input, 0);
    Mdk88_ContinuousInputRead(device_, 0, std::min<int32_t>(input, 4096), slots);
    EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);
    EXPECT_EQ(device_->GetState(), 0);
  }
}

}  // namespace
