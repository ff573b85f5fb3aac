#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Mdk88TestSupport.h"
#include "acquisition/interface/VrlDebug.h"
#include "tests/base/SmallDisk.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// A stimulus value of channel c at sample k, within the converters' range.
int16_t Stimulus(int32_t c, int64_t k) { return static_cast<int16_t>(((k * 37 + c * 5003) % 60000) - 30000); }

// Calibration truncates twice (output and input): a sample may come back
// one code off.
void ExpectWithinResolution(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int32_t channel) {
  auto off = std::mismatch(in.begin(), in.end(), out.begin(), [](int16_t a, int16_t b) { return std::abs(a - b) <= 1; });
  const auto at = off.first - in.begin();
  EXPECT_EQ(off.first, in.end()) << "channel " << channel << " differs at sample " << at << ": "
                                 << (off.first != in.end() ? in[at] : 0) << " for "
                                 << (off.first != in.end() ? out[at] : 0);
}

class Mdk88Acquisition : public Mdk88Fixture {
 protected:
  // Runs a stimulus-and-sample sweep through the front on the DACs and ADCs
  // listed, polling and reading on the virtual clock when it runs
  // continuously; every input must come back as the stimulus sent.
  void LoopBack(std::vector<int16_t> dacs, std::vector<int16_t> adcs, double interval, int32_t samples,
                bool expectImmediate, int32_t expectCompression) {
    const int32_t n = static_cast<int32_t>(dacs.size());
    std::vector<std::vector<int16_t>> out(n, std::vector<int16_t>(samples)), in(n, std::vector<int16_t>(samples, 0));
    std::vector<int16_t*> outPtr, inPtr;
    for (int32_t c = 0; c < n; ++c) {
      for (int32_t k = 0; k < samples; ++k) out[c][k] = Stimulus(c, k);
      outPtr.push_back(out[c].data());
      inPtr.push_back(in[c].data());
    }
    double used = interval;
    bool immediate = true;
    ASSERT_TRUE(Vrl::StartStimAndSample(n, n, samples, samples, 1, dacs.data(), n, adcs.data(), n, used,
                                        outPtr.data(), n, inPtr.data(), n, immediate, true, false))
        << VrlBase::ErrorText;
    EXPECT_EQ(immediate, expectImmediate);
    EXPECT_EQ(Vrl::Compression, expectCompression);
    int32_t read = immediate ? samples : 0;
    for (int32_t step = 0; read < samples && step < 2000; ++step) {
      SimClock::Advance(0.02);
      int32_t count = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
      int32_t take = std::min(count, samples - read);
      if (take <= 0) continue;
      std::vector<int16_t*> at;
      for (int32_t c = 0; c < n; ++c) at.push_back(in[c].data() + read);
      ASSERT_TRUE(Vrl::ReadStimAndSample(0, take, false, at.data())) << VrlBase::ErrorText;
      read += take;
    }
    Vrl::Halt();
    ASSERT_EQ(read, samples);
    for (int32_t c = 0; c < n; ++c) ExpectWithinResolution(in[c], out[c], c);
  }
};

TEST_F(Mdk88Acquisition, LoopBackReturnsTheStimulus) {
  AddSingle();
  OpenFront();
  struct Case {
    int32_t channels;
    double interval;
    int32_t samples;
    bool immediate;
    int32_t compression;
  } cases[] = {
      {1, 10e-6, 2000, true, 1},     // vivero: 20 ms
      {2, 100e-6, 1500, true, 1},
      {4, 50e-6, 8000, false, 1},    // 0.4 s: continuous
      {3, 1e-3, 600, false, 1},
      {1, 0.2, 6, false, 4},         // 50 ms hardware interval, compressed by 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.interval << " s");
    std::vector<int16_t> list;
    for (int16_t i = 0; i < c.channels; ++i) list.push_back(i);
    LoopBack(list, list, c.interval, c.samples, c.immediate, c.compression);
  }
}

// The unit's transaction log ("VrlDebug.On" in the program's folder) in a
// folder that cannot be written or on a full disk: the log is refused or
// takes no entry, and the recording goes on as without a log, a short sweep
// and a continuous one each giving back the stimulus played. The folder's
// refusal is said once, as the driver's status of a log file that cannot be
// created ("Unknown status": the driver has no text for it).
TEST_F(Mdk88Acquisition, ALogTheDiskRefusesNeverStopsTheRecording) {
  AddSingle();
  const std::string skip = smalldisk::EachFault(P(""), "64k", [&](smalldisk::SmallDisk& small, bool full) {
    MoveDefaultFolder(small.Folder(), {"VrlDebug.On"});
    std::string why;
    ASSERT_TRUE(small.Break(full, why)) << why;
    NotebookCapture::ClearLines();
    OpenFront();
    LoopBack({0}, {0}, 10e-6, 2000, true, 1);          // a short sweep
    LoopBack({0, 1}, {0, 1}, 100e-6, 6000, false, 1);  // continuous
    std::vector<std::string> said;
    for (const auto& line : NotebookCapture::Lines())
      if (line.alert && line.text.rfind("TellTaleFile", 0) != 0) said.push_back(line.text);
    if (full) {
      EXPECT_TRUE(said.empty()) << said.front();
      EXPECT_TRUE(std::filesystem::exists(VrlDebug::DebugFile)) << VrlDebug::DebugFile;
    } else {
      EXPECT_EQ(said, std::vector<std::string>{"Unknown status"});
      EXPECT_FALSE(std::filesystem::exists(VrlDebug::DebugFile)) << VrlDebug::DebugFile;
    }
    Vrl::Shutdown();
    Mdk88Interface::Shutdown();
    Home();
  });
  if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(Mdk88Acquisition, LoopBackOnAJoinedPair) {
  AddPair();
  OpenFront();
  EXPECT_EQ(Vrl::GetActiveUnits(), 2);
  LoopBack({0, 4}, {0, 8}, 100e-6, 5000, false, 1);  // master DAC 0 and slave DAC 0
  LoopBack({5}, {9}, 20e-6, 1000, true, 1);          // slave only, vivero
}

TEST_F(Mdk88Acquisition, SixtySecondsContinuousLoseNothing) {
  AddSingle();
  OpenFront();
  const int32_t first = 16000, block = 4000;
  const double interval = 100e-6;
  const int64_t total = 600000;
  std::vector<std::vector<int16_t>> out(2), in(2, std::vector<int16_t>(total));
  for (int32_t c = 0; c < 2; ++c) {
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
  int64_t appended = first, read = 0;
  for (int32_t step = 0; read < total && step < 10000; ++step) {
    SimClock::Advance(0.02);
    int32_t count = 0;
    bool running = false, timeout = false;
    ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
    ASSERT_TRUE(running) << "stopped after " << read << " samples: " << VrlBase::ErrorText;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, total - read));
    if (n > 0) {
      int16_t* at[2] = {in[0].data() + read, in[1].data() + read};
      ASSERT_TRUE(Vrl::ReadStimAndSample(0, n, false, at));
      read += n;
    }
    while (appended - read < first / 2) {
      int16_t* from[2] = {out[0].data() + appended, out[1].data() + appended};
      ASSERT_TRUE(Vrl::AppendToFIFO(2, block, false, from)) << VrlBase::ErrorText;
      appended += block;
    }
  }
  EXPECT_FALSE(Vrl::Overflowed);
  Vrl::Halt();
  for (int32_t c = 0; c < 2; ++c) {
    out[c].resize(total);
    ExpectWithinResolution(in[c], out[c], c);
  }
}

// Input left unread fills the host ring: the poll answers the overflow as
// a result, not as a failure, and the front stops.
TEST_F(Mdk88Acquisition, OverflowIsReportedByThePoll) {
  AddSingle();
  OpenFront();
  std::vector<int16_t> in(60000);
  int16_t codes[1] = {0};
  int16_t* inPtr[1] = {in.data()};
  double used = 10e-6;
  bool immediate = true;
  ASSERT_TRUE(Vrl::StartStimAndSample(0, 1, 0, 60000, 0, codes, 1, codes, 1, used, nullptr, 0, inPtr, 1, immediate,
                                      true, false))
      << VrlBase::ErrorText;
  ASSERT_FALSE(immediate);
  SimClock::Advance(3.0);
  int32_t count = -1;
  bool overflow = false;
  EXPECT_EQ(Mdk88Interface::GetReadAvailable(count, overflow), 0);
  EXPECT_TRUE(overflow);
  EXPECT_TRUE(Mdk88Interface::UnitDescr[0].overflow);
  bool running = true, timeout = false;
  Vrl::AvailableStimAndSample(count, running, timeout);
  EXPECT_EQ(Vrl::Status(), 3);
  Vrl::Halt();

  // The next acquisition starts without the overflow of the last one.
  used = 10e-6;
  immediate = true;
  ASSERT_TRUE(Vrl::StartStimAndSample(0, 1, 0, 60000, 0, codes, 1, codes, 1, used, nullptr, 0, inPtr, 1, immediate,
                                      true, false))
      << VrlBase::ErrorText;
  ASSERT_FALSE(immediate);
  SimClock::Advance(0.1);
  running = false;
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
  EXPECT_TRUE(running);
  EXPECT_FALSE(Vrl::Overflowed);
  EXPECT_FALSE(Mdk88Interface::UnitDescr[0].overflow);
  EXPECT_EQ(Vrl::Status(), 2);
  EXPECT_GT(count, 0);
  Vrl::Halt();
}

// A blocking stimulus-and-sample whose interval needs compression runs
// continuously and hands back exactly the samples asked for: the memory
// behind the caller's buffer stays untouched and every sample is the
// stimulus looped back.
TEST_F(Mdk88Acquisition, CompressedBlockingRunKeepsToTheCallersBuffer) {
  AddSingle();
  OpenFront();
  const int16_t kGuard = 0x1234;
  std::vector<int16_t> out = {-8000, 12000}, in = {0, 0, kGuard, kGuard};
  double interval = 0.1;  // twice the longest hardware interval
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      SimClock::Advance(0.005);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(Vrl::StimAndSample(0, 0, interval, out.data(), 2, in.data(), 2, 2));
  done = true;
  ticker.join();
  EXPECT_EQ(Vrl::Compression, 2);
  EXPECT_EQ(in[2], kGuard);
  EXPECT_EQ(in[3], kGuard);
  EXPECT_NEAR(in[0], out[0], 1);
  EXPECT_NEAR(in[1], out[1], 1);
}

// An append larger than the free room of a unit's output ring is refused
// whole instead of overwriting output not yet sent; what fits is taken.
TEST_F(Mdk88Acquisition, AppendNeverOverrunsTheOutputRing) {
  AddSingle();
  OpenFront();
  const int32_t samples = 65536;
  std::vector<int16_t> out(samples + 300000, 1000), in(samples);
  int16_t codes[1] = {0};
  int16_t* outPtr[1] = {out.data()};
  int16_t* inPtr[1] = {in.data()};
  double used = 100e-6;
  bool immediate = false;
  ASSERT_TRUE(Vrl::StartStimAndSample(1, 1, samples, samples, 1, codes, 1, codes, 1, used, outPtr, 1, inPtr, 1,
                                      immediate, false, true))
      << VrlBase::ErrorText;
  int32_t room = 0;
  ASSERT_EQ(Mdk88_ContinuousOutputGetWriteAvailable(Mdk88Interface::Device, 0, &room), 0);
  int16_t* more[1] = {out.data() + samples};
  EXPECT_EQ(Mdk88Interface::AppendToFifo(room + 1, more), Mdk88Interface::kFifoOverflow);
  int32_t after = 0;
  ASSERT_EQ(Mdk88_ContinuousOutputGetWriteAvailable(Mdk88Interface::Device, 0, &after), 0);
  EXPECT_EQ(after, room);  // nothing written
  if (room > 0) {
    EXPECT_EQ(Mdk88Interface::AppendToFifo(room, more), 0);
  }
  ASSERT_EQ(Mdk88_ContinuousOutputGetWriteAvailable(Mdk88Interface::Device, 0, &after), 0);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Mdk88Interface::AppendToFifo(1, more), Mdk88Interface::kFifoOverflow);
  Vrl::Halt();
}


// What the slave's DACs put out, as the unit's converters report it.
struct SlaveAnalog {
  std::mutex lock;
  std::vector<int16_t> values;
  static void Record(void* context, int32_t id, int32_t, int16_t value, double) {
    auto* self = static_cast<SlaveAnalog*>(context);
    if (id != 1) return;
    std::lock_guard<std::mutex> hold(self->lock);
    self->values.push_back(value);
  }
};

// A sweep stopped early on both units of a joined pair leaves stimulus
// behind in the slave; the next sweep uses the master only, and the slave's
// DACs must not put out any of it while the master runs.
TEST_F(Mdk88Acquisition, ASweepOnTheMasterAloneLeavesTheSlavesOutputsQuiet) {
  // A slave whose output FIFO takes only part of the stimulus: the rest
  // waits in the host's ring when the sweep is broken.
  SimMdk88::AddUnit(Unit("100001000000001", 2, 0));
  SimMdk88::UnitConfig slaveUnit = Unit("100002000000002", 2, 1, "100001000000001");
  slaveUnit.outputFifoSamples = 4096;
  SimMdk88::AddUnit(slaveUnit);
  OpenFront();
  ASSERT_EQ(Vrl::GetActiveUnits(), 2);
  const int32_t samples = 20000;  // 2 s at 100 us
  std::vector<int16_t> outMaster(samples), outSlave(samples), inMaster(samples), inSlave(samples);
  for (int32_t k = 0; k < samples; ++k) {
    outMaster[k] = Stimulus(0, k);
    outSlave[k] = static_cast<int16_t>(1000 + (k % 20000));
  }
  int16_t dacs[2] = {0, 4}, adcs[2] = {0, 8};
  int16_t* outPtr[2] = {outMaster.data(), outSlave.data()};
  int16_t* inPtr[2] = {inMaster.data(), inSlave.data()};
  double used = 100e-6;
  bool immediate = false;
  ASSERT_TRUE(Vrl::StartStimAndSample(2, 2, samples, samples, 1, dacs, 2, adcs, 2, used, outPtr, 2, inPtr, 2,
                                      immediate, false, true))
      << VrlBase::ErrorText;
  ASSERT_FALSE(immediate);
  SimClock::Advance(0.2);
  int32_t count = 0;
  bool running = false, timeout = false;
  ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
  Vrl::Halt();  // the user breaks the sweep: most of the stimulus is still queued

  SlaveAnalog slave;
  SimMdk88::SetDeviceAnalog(&SlaveAnalog::Record, &slave);
  LoopBack({0}, {0}, 100e-6, 6000, false, 1);
  SimMdk88::SetDeviceAnalog(nullptr, nullptr);
  std::lock_guard<std::mutex> hold(slave.lock);
  EXPECT_TRUE(slave.values.empty()) << slave.values.size() << " values on the slave's DACs, the first "
                                    << (slave.values.empty() ? 0 : slave.values.front());
}

}  // namespace

// The front takes up to 22 inputs. On a joined pair every listed input is
// sampled, or the start is refused with the reason: none is dropped while
// the acquisition reports success. A unit's extra input (front ADC 18, 21)
// is its converter 7 switched over, so it cannot run in one sequence with
// that unit's ADC 7 (front ADC 7, 15): a pair samples at most 20 different
// inputs at once, and a 22-entry list repeats some.
TEST_F(Mdk88Acquisition, EveryInputOfAJoinedPairIsSampled) {
  AddPair();
  OpenFront();
  ASSERT_EQ(Vrl::GetActiveUnits(), 2);
  const std::vector<int16_t> twenty = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20};
  std::vector<int16_t> withRepeats = twenty;
  withRepeats.insert(withRepeats.end(), {2, 3});
  std::vector<int16_t> everyOne = twenty;
  everyOne.insert(everyOne.end(), {18, 21});
  struct Case {
    const char* name;
    std::vector<int16_t> adcs;
    bool starts;
  } cases[] = {
      {"every input but the extra ones", twenty, true},
      {"22 entries, two inputs twice", withRepeats, true},
      {"every input with both extra inputs", everyOne, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.adcs.size());
    const int32_t samples = 200;
    const int16_t unwritten = 12345;
    std::vector<std::vector<int16_t>> in(n, std::vector<int16_t>(samples, unwritten));
    std::vector<int16_t*> inPtr;
    for (auto& v : in) inPtr.push_back(v.data());
    double used = 100e-6;
    bool immediate = true;
    int16_t dac = 0;
    const bool started = Vrl::StartStimAndSample(0, n, 0, samples, 0, &dac, 1, c.adcs.data(), n, used, nullptr, 0,
                                                 inPtr.data(), n, immediate, true, false);
    if (!c.starts) {
      EXPECT_FALSE(started);
      EXPECT_NE(std::string(VrlBase::ErrorText).find("conflicting AD7 channels"), std::string::npos)
          << VrlBase::ErrorText;
      continue;
    }
    ASSERT_TRUE(started) << VrlBase::ErrorText;
    int32_t read = immediate ? samples : 0;
    for (int32_t step = 0; read < samples && step < 2000; ++step) {
      SimClock::Advance(0.02);
      int32_t count = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
      const int32_t take = std::min(count, samples - read);
      if (take <= 0) continue;
      std::vector<int16_t*> at;
      for (int32_t k = 0; k < n; ++k) at.push_back(in[k].data() + read);
      ASSERT_TRUE(Vrl::ReadStimAndSample(0, take, false, at.data())) << VrlBase::ErrorText;
      read += take;
    }
    Vrl::Halt();
    ASSERT_EQ(read, samples);
    for (int32_t k = 0; k < n; ++k)
      EXPECT_NE(std::count(in[k].begin(), in[k].end(), unwritten), samples)
          << "entry " << k << ", front ADC " << c.adcs[k] << ", never sampled";
  }
}

// With a slave delay configured, the slave's leading samples are dropped
// once, so that its inputs line up with the master's. How the host splits
// its reads must not matter: a first read smaller than the delay leaves the
// same alignment as one large read.
TEST_F(Mdk88Acquisition, TheSlaveDelayIsDroppedWhateverTheFirstReadTakes) {
  Put("Mdk88AdcDelaySlave.On", "4\n");
  Mdk88Interface::InitModule();
  ASSERT_EQ(Mdk88Interface::FixAdcDelayOfSlave, 4);
  AddPair();
  OpenFront();
  ASSERT_EQ(Vrl::GetActiveUnits(), 2);
  const int32_t samples = 1000;
  int16_t dacs[2] = {0, 4}, adcs[2] = {0, 8};
  for (const int32_t firstRead : {500, 2}) {
    SCOPED_TRACE(firstRead);
    std::vector<int16_t> out(samples);
    for (int32_t k = 0; k < samples; ++k) out[k] = Stimulus(0, k);
    std::vector<std::vector<int16_t>> in(2, std::vector<int16_t>(samples, 0));
    int16_t* outPtr[2] = {out.data(), out.data()};
    int16_t* inPtr[2] = {in[0].data(), in[1].data()};
    double used = 100e-6;
    bool immediate = true;
    ASSERT_TRUE(Vrl::StartStimAndSample(2, 2, samples, samples, 1, dacs, 2, adcs, 2, used, outPtr, 2, inPtr, 2,
                                        immediate, true, false))
        << VrlBase::ErrorText;
    ASSERT_FALSE(immediate);
    int32_t read = 0;
    for (int32_t step = 0; read < samples && step < 4000; ++step) {
      SimClock::Advance(0.01);
      int32_t count = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(Vrl::AvailableStimAndSample(count, running, timeout)) << VrlBase::ErrorText;
      int32_t take = std::min(count, samples - read);
      if (read == 0) take = std::min(take, firstRead);
      if (take <= 0) continue;
      int16_t* at[2] = {in[0].data() + read, in[1].data() + read};
      ASSERT_TRUE(Vrl::ReadStimAndSample(0, take, false, at)) << VrlBase::ErrorText;
      read += take;
    }
    Vrl::Halt();
    ASSERT_EQ(read, samples);
    // The simulated slave does not lag: its inputs run the delay ahead of
    // the master's, the same stimulus 4 samples on.
    int32_t off = 0;
    for (int32_t k = 0; k + 4 < samples; ++k)
      if (std::abs(in[1][k] - out[k + 4]) > 1) ++off;
    EXPECT_EQ(off, 0) << "slave input 0 holds " << in[1][0] << ", stimulus 2 is " << out[2] << ", stimulus 4 is "
                      << out[4];
  }
  // The fixture's shutdown plays a short burst on the virtual clock, which
  // nothing advances then: without the delay it plays at once.
  Mdk88Interface::FixAdcDelayOfSlave = 0;
}

// The FIFO trace ("Mdk88WriteFifoCounter.On") ends each poll's line with the
// difference of the elapsed and the expected time in seconds, 3 decimals in
// a field of 7, written with a point as every number of the program, also
// when the host's locale writes a comma.
TEST_F(Mdk88Acquisition, TheFifoTraceWritesItsSecondsWithAPointWhateverTheLocale) {
  Put("Mdk88WriteFifoCounter.On", "");
  Mdk88Interface::InitModule();
  AddSingle();
  OpenFront();
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no decimal-comma locale";
  NotebookCapture::ClearLines();
  LoopBack({0}, {0}, 100e-6, 6000, false, 1);
  std::setlocale(LC_NUMERIC, saved.c_str());
  int32_t polls = 0;
  for (const auto& line : NotebookCapture::Lines()) {
    if (line.text.find(" =>") == std::string::npos) continue;
    ++polls;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line.text, m, std::regex(",( *-?[0-9]+[.,][0-9]{3})(  JUMP)?(  OVERFLOW-[0-9])*$")))
        << line.text;
    EXPECT_EQ(m[1].length(), 7) << line.text;
    EXPECT_NE(m[1].str().find('.'), std::string::npos) << line.text;
  }
  EXPECT_GT(polls, 0);
}
