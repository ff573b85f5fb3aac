// Running acquisition: availability, pipeline words, overflow, time-out,
// reading, appending, compression; continuous acquisitions and the FIFO
// polling thread.
#include <algorithm>
#include <vector>

#include "acquisition/interface/ADTimerTask.h"
#include "acquisition/interface/Vrl.h"
#include "base/RealTime.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

using VrlBase::BoardType;

// Runs from -15000 to 14999 in steps of 7 and wraps, so it fits 16 bits; sample 0 is -15000 on
// channel 0 and -13889 on channel 1. Neighbouring samples and the two channels differ, so a lost,
// doubled or swapped word shows up in a comparison. The sequence repeats after 30000 samples.
int16_t Stimulus(int32_t channel, int64_t k) {
  return static_cast<int16_t>((k * 7 + channel * 1111) % 30000 - 15000);
}

// Also below the 30000 samples after which Stimulus repeats, so each sample of the sweep has its
// own value.
constexpr int32_t kLongSweep = 20000;  // more than the 16383 words of a Vrl-16

// StartLongSweep uses ASSERT macros, which leave just the helper when they fail; its callers wrap
// it in ASSERT_NO_FATAL_FAILURE so that the test stops too.
class VrlRunningTest : public VrlFixture {
 protected:
  // A sweep of kLongSweep samples at 20 us on a virtual Vrl-16 with a still
  // clock, served by the polling thread: DA 0 plays the stimulus, AD 0 reads
  // into `in` (filled with `fill` before the start).
  void StartLongSweep(std::vector<int16_t>& out, std::vector<int16_t>& in, int16_t fill) {
    OpenVirtual(VrlBase::kVrl16);
    StillClock();
    out.assign(kLongSweep, 0);
    // The fill lets a test tell places the acquisition wrote from places it left alone.
    in.assign(kLongSweep, fill);
    for (int32_t k = 0; k < kLongSweep; ++k) out[k] = Stimulus(0, k);
    int16_t code[1] = {0};
    int16_t* outPtr[1] = {out.data()};
    int16_t* inPtr[1] = {in.data()};
    double interval = 20e-6;
    bool immediate = false;
    // The last argument is false, so this is a sweep of fixed length that takes no appended
    // blocks; the flag 1 has the stimulus sent.
    ASSERT_TRUE(Vrl::StartStimAndSample(1, 1, kLongSweep, kLongSweep, 1, code, 1, code, 1, interval, outPtr, 1, inPtr,
                                        1, immediate, true, false));
    // 20000 words cannot all be on the board at once, so without the thread the rest of the
    // stimulus would not follow.
    ASSERT_TRUE(ADTimerTask::IsRunning());
  }
};

// A sampling-only start of `channels` inputs 0.. (n samples each).
bool StartSampling(int32_t channels, int32_t samples, double interval, uint16_t flags = 0) {
  // Four entries per array, so channels must not exceed 4. The tests collect the samples later,
  // through ReadStimAndSample, into buffers of their own.
  static int16_t scratch[4][16];
  int16_t* ptr[4] = {scratch[0], scratch[1], scratch[2], scratch[3]};
  int16_t codes[4] = {0, 1, 2, 3};
  bool immediate = false;
  return Vrl::StartStimAndSample(0, channels, 0, samples, flags, codes, 4, codes, 4, interval, nullptr, 0, ptr, 4,
                                 immediate, true, false);
}

// The first 7 words a Vrl-18 delivers precede the first sample. If they were counted as data, the
// odd number would also swap the two channels, which the outputs of 1000 and -1000 would reveal.
TEST_F(VrlRunningTest, Vrl18PipelineWordsNeverReachABuffer) {
  OpenVirtual(VrlBase::kVrl18);
  Vrl::SetDac(0, 1000);
  Vrl::SetDac(1, -1000);
  StillClock();
  ASSERT_TRUE(StartSampling(2, 1000, 20e-6));
  EXPECT_EQ(Vrl::PipelineLength, 7);
  sim.Advance(100 * 20e-6);  // 100 frames of 2 words behind 7 pipeline words
  // 100 frames x 2 words + 7 pipeline words = 207 on the board. The answer leaves out the 7 and
  // one word more, which gives 199.
  EXPECT_EQ(Vrl::GetReadAvailable(), 207 - 8);
  std::vector<int16_t> a(50), b(50);
  int16_t* ptr[2] = {a.data(), b.data()};
  ASSERT_TRUE(Vrl::ReadStimAndSample(2, 50, false, ptr));
  EXPECT_EQ(a, std::vector<int16_t>(50, 1000));
  EXPECT_EQ(b, std::vector<int16_t>(50, -1000));
  // 50 frames took 100 words, so 99 remain; the one word held back is still left out after a read.
  EXPECT_EQ(Vrl::GetReadAvailable(), 207 - 7 - 100 - 1);
}

// An acquisition survives its first overflow and leaves a trace line; the second one ends it in
// state 3. At 100 us a sample, the 0.01 s advanced here makes the 100 samples expected.
TEST_F(VrlRunningTest, FirstOverflowIsToleratedAndTraced) {
  Put("VrlDebug.On", "");
  Put("ADTaskDebug.On", "");
  OpenVirtual(VrlBase::kVrl1600);
  StillClock();
  ASSERT_TRUE(StartSampling(1, 100000, 100e-6));
  sim.Advance(0.01);
  int32_t count = 0;
  bool running = false, timeout = false;
  sim.InjectOverflow(1);
  // Emptied just before the call, so that the last line found below comes from this call and not
  // from the start.
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_TRUE(running);
  EXPECT_EQ(count, 100);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  const std::string& line = NotebookCapture::Lines().back().text;
  // Searching backwards from position 0 can match at the very start alone, which makes this a test
  // for the prefix.
  EXPECT_EQ(line.rfind("GetReadAvailable ", 0), 0u) << line;
  EXPECT_NE(line.find("    100,  2, overflow, overflowed"), std::string::npos) << line;
  sim.InjectOverflow(1);
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_FALSE(running);
  EXPECT_EQ(Vrl::Status(), 3);
  // what arrived stays readable
  std::vector<int16_t> data(100, 1);
  int16_t* ptr[1] = {data.data()};
  EXPECT_TRUE(Vrl::ReadStimAndSample(1, 100, true, ptr));
  // The buffer began as ones and the outputs rest at 0, so zeros show that all 100 places were
  // written.
  EXPECT_EQ(data, std::vector<int16_t>(100, 0));
}

// The time-out measures the program's clock, which Resync moves, while the simulated board stands
// still until Advance. Waiting for a trigger is no time-out however long it lasts; silence after
// data have come is one.
TEST_F(VrlRunningTest, TimeOutOnlyAfterDataStopped) {
  OpenVirtual(VrlBase::kVrl18);
  StillClock();
  ASSERT_TRUE(StartSampling(1, 100000, 100e-6, 8));  // waits for the external trigger
  int32_t count = 0;
  bool running = false, timeout = false;
  // Six seconds exceed the 5 s limit, yet nothing has arrived so far, so the acquisition must go
  // on waiting.
  RealTime::Resync(6.0);
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_TRUE(running);
  EXPECT_FALSE(timeout);
  EXPECT_LE(count, 0);
  EXPECT_EQ(sim.Trigger(), 1) << "the waiting start released";
  sim.Advance(0.01);
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_GT(count, 0);
  std::vector<int16_t> data(count);
  int16_t* ptr[1] = {data.data()};
  // A channel count of 0 stands for the number given at the start.
  ASSERT_TRUE(Vrl::ReadStimAndSample(0, count, false, ptr));
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_FALSE(timeout);
  RealTime::Resync(6.0);  // no data for more than 5 s
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_TRUE(timeout);
  // Takes back both shifts of 6 s, so that the clock is right again for the tests that follow.
  RealTime::Resync(-12.0);
}

// The words of all channels lie interleaved in the FIFO, so a read must take as many channels as
// were started. The refused read leaves the acquisition usable: the read with count 0 then
// succeeds.
TEST_F(VrlRunningTest, ReadWithAnotherChannelCountFails) {
  OpenVirtual(VrlBase::kVrl18);
  ASSERT_TRUE(StartSampling(4, 1000, 20e-6));
  sim.Advance(0.01);
  std::vector<std::vector<int16_t>> bufs(4, std::vector<int16_t>(10));
  int16_t* ptr[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
  EXPECT_FALSE(Vrl::ReadStimAndSample(3, 10, false, ptr));
  EXPECT_EQ(LastAlert(), "Vrl-18[PCI-0] error: ReadStimAndSample: conflicting numbers of ADC.");
  EXPECT_TRUE(Vrl::ReadStimAndSample(0, 10, false, ptr));
}

TEST_F(VrlRunningTest, ReadErrorsAnswerFalse) {
  for (BoardType kind : {VrlBase::kVrl18, VrlBase::kVrl1600}) {
    SCOPED_TRACE(int(kind));
    OpenVirtual(kind);
    ASSERT_TRUE(StartSampling(1, 1000, 20e-6));
    // 0.001 s at 20 us gives about 50 samples, more than the 10 asked for, so the read fails
    // through the injected error and not for want of data.
    sim.Advance(0.001);
    std::vector<int16_t> data(10);
    int16_t* ptr[1] = {data.data()};
    // The boards are read through different library calls, and the failure has to be set on the
    // one this board uses; otherwise the read would succeed.
    sim.FailNext(kind == VrlBase::kVrl18 ? "Vrl18_ReadFIFO" : "Vrl_ReadWriteFIFO", 3);
    EXPECT_FALSE(Vrl::ReadStimAndSample(1, 10, false, ptr));
    CloseBoard();
  }
}

// Each result is the mean of the first `average` samples of a block of `compression` samples, with
// `step` words from one sample to the next. First row: (10 + 20 + 30) / 3 = 20 and (1 + 2 + 3) / 3
// = 2; the fourth sample of each block is skipped.
TEST(VrlCompressData, TruncatedMeanOfTheFirstSamples) {
  struct Case {
    std::vector<int16_t> source;
    int32_t count, compression, average, step;
    std::vector<int16_t> expected;
  } cases[] = {
      {{10, 20, 30, 40, 1, 2, 3, 4}, 2, 4, 3, 1, {20, 2}},
      {{10, 20, 30, 40, 1, 2, 3, 4}, 2, 4, 1, 1, {10, 1}},
      {{-10, -11, -12, -13}, 1, 4, 3, 1, {-11}},
      {{-1, -2, 5, 5}, 1, 4, 2, 1, {-1}},                       // toward zero
      {{1, 100, 3, 100, 5, 100, 7, 100}, 2, 2, 2, 2, {2, 6}},  // every second word
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out(c.count);
    Vrl::CompressData(c.source.data(), out.data(), c.count, c.compression, c.average, c.step);
    EXPECT_EQ(out, c.expected);
  }
}

// The start had inputs only, so there is no running output that more samples could continue.
TEST_F(VrlRunningTest, AppendingNeedsAnOutput) {
  OpenVirtual(VrlBase::kVrl18);
  ASSERT_TRUE(StartSampling(1, 1000, 20e-6));
  int16_t data[10] = {};
  int16_t* ptr[1] = {data};
  EXPECT_FALSE(Vrl::AppendToFIFO(1, 10, false, ptr));
  EXPECT_EQ(LastAlert(), "Vrl-18[PCI-0] error: No active DAC.");
}

TEST_F(VrlRunningTest, Vrl16WordBehindTheStimulusRepeatsItsLastSample) {
  OpenVirtual(VrlBase::kVrl16);
  // The first stimulus is longer than the second, so a word left over from it behind the second
  // would show as 999 instead of 77.
  std::vector<int16_t> first(200, 999), second(50, 5);
  second.back() = 77;
  double interval = 20e-6;
  Vrl::Stim(0, interval, first.data(), 200, 200);
  Vrl::Stim(0, interval, second.data(), 50, 50);
  EXPECT_EQ(sim.LastOutputWord(VrlBase::kVrl16), 77);
  EXPECT_EQ(sim.Output(VrlBase::kVrl16, 0), 77);
  // a stimulus that fills the whole FIFO still gets its closing word
  std::vector<int16_t> full(16383, 9);
  Vrl::Stim(0, interval, full.data(), 16383, 16383);
  EXPECT_EQ(Vrl::GetLastError(), 0) << VrlBase::ErrorText;
  // 16383 samples and the closing word.
  EXPECT_EQ(sim.OutputWords(VrlBase::kVrl16), 16384);
}

// A continuous acquisition of `seconds` on two loop-back channels: starts
// with a first block, appends further blocks while reading, and compares
// every sample read with the stimulus.
void RunContinuous(VrlSim& sim, BoardType kind, double interval, int32_t first, int32_t block, double seconds) {
  SCOPED_TRACE("kind " + std::to_string(kind));
  const int32_t channels = 2;
  // Adding 0.5 rounds to the nearest count: 60 s / 100 us may come out just below 600000 and would
  // lose a sample when cut off.
  const int64_t total = static_cast<int64_t>(seconds / interval + 0.5);
  std::vector<std::vector<int16_t>> out(channels), in(channels, std::vector<int16_t>(total));
  for (int32_t c = 0; c < channels; ++c) {
    // Blocks are appended while fewer than first / 2 samples are ahead, so appending ends below
    // total + first / 2 + block; the spare length keeps the last block inside the buffer.
    out[c].resize(total + first + 4 * block);
    for (size_t k = 0; k < out[c].size(); ++k) out[c][k] = Stimulus(c, static_cast<int64_t>(k));
  }
  int16_t codes[2] = {0, 1};
  int16_t* outPtr[2] = {out[0].data(), out[1].data()};
  int16_t* inPtr[2] = {in[0].data(), in[1].data()};
  double used = interval;
  bool immediate = false;
  ASSERT_TRUE(Vrl::StartStimAndSample(2, 2, first, first, 1, codes, 2, codes, 2, used, outPtr, 2, inPtr, 2,
                                      immediate, false, true))
      << VrlBase::ErrorText;
  // The start may adjust the interval it is given. The total was worked out from the requested
  // one, so a changed interval would make the run cover another time.
  ASSERT_DOUBLE_EQ(used, interval);
  int64_t appended = first, read = 0;
  while (read < total) {
    sim.Advance(0.02);
    int32_t count = 0;
    bool running = false, timeout = false;
    ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
    ASSERT_TRUE(running) << "stopped after " << read << " samples: " << VrlBase::ErrorText;
    // Sampling goes on past the end of `in`, so the last read is cut to what is still wanted. At
    // long intervals many steps bring no new sample, and the read is then left out.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, total - read));
    if (n > 0) {
      int16_t* at[2] = {in[0].data() + read, in[1].data() + read};
      ASSERT_TRUE(Vrl::ReadStimAndSample(0, n, false, at));
      read += n;
    }
    // Tops up when less than half the first block is ahead of the reader: with first = 16000, a
    // block of 4000 follows once fewer than 8000 remain. The output must not run dry before the
    // next step.
    if (appended - read < first / 2) {
      int16_t* from[2] = {out[0].data() + appended, out[1].data() + appended};
      ASSERT_TRUE(Vrl::AppendToFIFO(2, block, false, from)) << VrlBase::ErrorText;
      appended += block;
    }
  }
  // A first overflow does not stop an acquisition, so the checks of `running` above would not have
  // noticed it.
  EXPECT_FALSE(Vrl::Overflowed);
  Vrl::Halt();
  for (int32_t c = 0; c < channels; ++c) {
    // Compares over the length of `in`; the stimulus is longer.
    auto mismatch = std::mismatch(in[c].begin(), in[c].end(), out[c].begin());
    EXPECT_EQ(mismatch.first, in[c].end()) << "channel " << c << " differs at sample "
                                           << (mismatch.first - in[c].begin());
  }
}

// At 100 us, 60 s make 600000 samples on each of two channels. In the first two rows the first
// block alone exceeds the board: 2 x 16000 words against 16383, and 2 x 8000 against 8192.
TEST_F(VrlRunningTest, SixtySecondsContinuousLoseNothing) {
  struct Case {
    BoardType kind;
    int32_t fifo;  // simulated board FIFO (Vrl18)
    int32_t first, block;
    bool thread;
  } cases[] = {
      {VrlBase::kVrl16, 0, 16000, 4000, true},
      {VrlBase::kVrl18, 8192, 8000, 2000, true},
      {VrlBase::kVrl1600, 0, 8000, 2000, false},
  };
  for (const Case& c : cases) {
    sim.Reset();
    VrlFramework::Unload();
    Vrl::InitModule();
    // Set after the reset and before the board is opened; 0 leaves the simulator's own size.
    if (c.fifo > 0) sim.SetFifoSize(c.kind, c.fifo);
    OpenVirtual(c.kind);
    StillClock();
    RunContinuous(sim, c.kind, 100e-6, c.first, c.block, 60.0);
    // Halt inside RunContinuous must have ended the polling thread as well.
    EXPECT_EQ(ADTimerTask::State(), 0);
    CloseBoard();
  }
}

TEST_F(VrlRunningTest, CompressedBlocksAppendedOnTwoVrl1600Channels) {
  OpenVirtual(VrlBase::kVrl1600);
  StillClock();
  // 0.15 s: compression 3; the appended block is larger than the start's cache
  RunContinuous(sim, VrlBase::kVrl1600, 0.15, 20, 6000, 0.15 * 12000);
  // 0.15 s is three times the longest hardware interval of 50 ms, so each sample stands for three
  // board samples.
  EXPECT_EQ(Vrl::Compression, 3);
}

TEST_F(VrlRunningTest, PollingThreadServesASweepLongerThanTheFifo) {
  const int32_t n = kLongSweep;
  std::vector<int16_t> out, in;
  ASSERT_NO_FATAL_FAILURE(StartLongSweep(out, in, 0));
  int32_t read = 0;
  // Each step plays 0.05 s / 20 us = 2500 samples, so 8 steps should do. The guard ends a loop
  // that makes no progress, and the comparison below then fails.
  for (int guard = 0; read < n && guard < 1000; ++guard) {
    sim.Advance(0.05);
    int32_t count = 0;
    bool running = false, timeout = false;
    ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
    ASSERT_TRUE(running);
    ASSERT_LE(read + count, n);  // never more input than the sweep
    int16_t* at[1] = {in.data() + read};
    ASSERT_TRUE(Vrl::ReadStimAndSample(1, count, false, at));
    read += count;
  }
  EXPECT_EQ(in, out);
  int16_t* more[1] = {out.data()};
  // An output is active here, unlike in AppendingNeedsAnOutput; the append is refused because the
  // sweep has a fixed length.
  EXPECT_FALSE(Vrl::AppendToFIFO(1, 10, false, more));  // not continuous
  EXPECT_EQ(LastAlert(), "Vrl-16[PCI-0] error: AD-timer task error.");
  Vrl::ForceHalt();
  EXPECT_EQ(ADTimerTask::State(), 0);
  EXPECT_EQ(Vrl::Status(), 1);
}

// A sweep longer than the FIFO halted early (a break): the polling thread
// has fewer samples than the sweep; reading the whole sweep says how many
// reached the buffer and leaves the rest of it alone.
TEST_F(VrlRunningTest, AReadThroughThePollingThreadReportsAShortfall) {
  const int32_t n = kLongSweep;
  std::vector<int16_t> out, in;
  ASSERT_NO_FATAL_FAILURE(StartLongSweep(out, in, 12345));
  sim.Advance(0.1);  // 5000 samples of 20000
  int32_t count = 0;
  bool running = false, timeout = false;
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  ASSERT_GT(count, 0);
  ASSERT_LT(count, n);
  int32_t delivered = -1;
  int16_t* inPtr[1] = {in.data()};
  // Asks for all 20000 samples although about 5000 were played; the call still succeeds, and the
  // shortfall shows in `delivered` alone.
  ASSERT_TRUE(Vrl::ReadStimAndSample(1, n, true, inPtr, &delivered));
  EXPECT_GE(delivered, count);
  EXPECT_LT(delivered, n);
  ASSERT_GT(delivered, 0);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + delivered, out.begin()));
  // No sample of this sweep equals 12345, so the count would notice stray data in the tail.
  EXPECT_EQ(std::count(in.begin() + delivered, in.end(), 12345), n - delivered) << "the tail is not touched";
  // A read that gets all it asks for says so too.
  int16_t word = 0;
  int16_t* one[1] = {&word};
  // Starts at -1, so that the 0 expected below must have been written by the call.
  delivered = -1;
  EXPECT_TRUE(Vrl::ReadStimAndSample(1, 0, false, one, &delivered));
  EXPECT_EQ(delivered, 0);
}

TEST_F(VrlRunningTest, LongStimulusLoadsWholeFramesAndTheMarkerKeepsTheThreadOff) {
  // The round without the marker comes first, because nothing in the loop takes the marker away
  // again.
  for (bool marker : {false, true}) {
    SCOPED_TRACE(marker);
    if (marker) Put("VrlAllowTimerTask.Off", "");
    OpenVirtual(VrlBase::kVrl16);
    StillClock();
    const int32_t n = 10000;  // 2 x 10000 words: more than the 16383 of the board
    std::vector<int16_t> a(n, 1), b(n, 2);
    int16_t codes[2] = {0, 1};
    int16_t* ptr[2] = {a.data(), b.data()};
    double interval = 20e-6;
    bool immediate = false;
    ASSERT_TRUE(Vrl::StartStimAndSample(2, 2, n, n, 1, codes, 2, codes, 2, interval, ptr, 2, ptr, 2, immediate, true,
                                        false));
    EXPECT_EQ(ADTimerTask::IsRunning(), !marker);
    // 16383 words hold 8191 whole frames of 2, that is 16382 words. Half a frame would put the
    // channels out of step when the rest follows.
    EXPECT_EQ(sim.OutputWords(VrlBase::kVrl16), 16382);  // whole frames, no closing word
    CloseBoard();
  }
}

// The thread empties the board into its ring, but nobody empties the ring. It is full after about
// 34 steps of 6000 words, well within the 100 the loop allows.
TEST_F(VrlRunningTest, PollingThreadOverflowWhenNobodyReads) {
  sim.SetFifoSize(VrlBase::kVrl18, 8192);
  OpenVirtual(VrlBase::kVrl18);
  StillClock();
  ASSERT_TRUE(StartSampling(2, 100000, 100e-6));
  ASSERT_TRUE(ADTimerTask::IsRunning());
  int32_t count = 0;
  bool running = true, timeout = false;
  // 6000 words per step fit the board FIFO; the 200000 words of the ring do not
  for (int i = 0; i < 100 && running; ++i) {
    sim.Advance(0.3);
    ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout));
  }
  EXPECT_FALSE(running);
  EXPECT_EQ(Vrl::Status(), 3);
  EXPECT_GT(count, 0);  // what was buffered stays readable
}

TEST_F(VrlRunningTest, BoardErrorDuringThePollingThreadReachesTheNotebook) {
  sim.SetFifoSize(VrlBase::kVrl18, 8192);
  OpenVirtual(VrlBase::kVrl18);
  StillClock();
  ASSERT_TRUE(StartSampling(2, 100000, 100e-6));
  ASSERT_TRUE(ADTimerTask::IsRunning());
  sim.Advance(0.01);
  // whichever thread meets the failure, the main thread reports it once
  sim.FailNext("Vrl18_GetFIFOOverflow", 3);
  int32_t count = 0;
  bool running = false, timeout = false;
  // A board error makes the call itself fail, whereas an overflow answers true with `running`
  // false.
  EXPECT_FALSE(Vrl::AvailableStimAndSample(count, running, timeout));
  EXPECT_FALSE(running);
  EXPECT_EQ(Vrl::Status(), 3);
  EXPECT_EQ(LastAlert(), "Vrl-18[PCI-0] error: Invalid argument.");
  EXPECT_EQ(AlertLines().size(), 1u);
}

// Nothing advances the clock after the start, so the number of waiting samples stays fixed and the
// limit can be tested to the sample.
TEST_F(VrlRunningTest, AppendThatDoesNotFitTheRingIsRefused) {
  sim.SetFifoSize(VrlBase::kVrl18, 8192);
  OpenVirtual(VrlBase::kVrl18);
  StillClock();
  const int32_t first = 10000;
  std::vector<int16_t> out(first + 20000, 3), in(first);
  int16_t code[1] = {0};
  int16_t* outPtr[1] = {out.data()};
  int16_t* inPtr[1] = {in.data()};
  double interval = 20e-6;
  bool immediate = false;
  ASSERT_TRUE(Vrl::StartStimAndSample(1, 1, first, first, 1, code, 1, code, 1, interval, outPtr, 1, inPtr, 1,
                                      immediate, false, true));
  int32_t pending = ADTimerTask::OutputPending();
  // The board took 8192 of the 10000 samples, which leaves 1808 in the ring.
  EXPECT_EQ(pending, first - 8192);
  // 16384 - 1808 samples fit beside the samples not yet sent; one more does not
  int16_t* from[1] = {out.data() + first};
  // 16384 - 1808 = 14576 samples would fit; this asks for 14577.
  EXPECT_FALSE(Vrl::AppendToFIFO(1, 16384 - pending + 1, false, from));
  // A refused append must add nothing, not even the part that would have fitted.
  EXPECT_EQ(ADTimerTask::OutputPending(), pending);
  EXPECT_TRUE(Vrl::AppendToFIFO(1, 16384 - pending, false, from));
  EXPECT_EQ(ADTimerTask::OutputPending(), 16384);
}

}  // namespace
