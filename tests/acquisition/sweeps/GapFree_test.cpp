// Gap-free acquisition: when a series is gap-free, the refusals, the stream
// file built before the start (its block layout read back from the bytes),
// and a whole series streamed on a virtual clock with the interface closed
// (every input echoes its output), read dovur by dovur.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "config/Setup.h"
#include "remote/TvnCommIO.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// Exercises the gap-free stream without hardware or real time: a clock that moves only when a test
// or a wait advances it stands in for the real one. The fixture installs that clock, flags a
// three-sweep stimulus as gap-free and shares it with the acquisition descriptor. The tests then
// check which settings are accepted, build the stream and compare its blocks and file bytes with
// values worked out by hand. The later ones also start it, move the clock, ask how many samples
// are available and read them back. The GapFree and StimGen state is global, so a series has to be
// ended before the next build and the changed globals put back.
double virtualNow = 1000.0;
double VirtualClock() { return virtualNow; }
// Returns at once and moves the clock instead, so code that waits sees the full time pass while
// the test does not sleep.
void VirtualWait(double seconds) { virtualNow += seconds; }

// Holds what the stream tests share: the virtual clock, a stimulus that counts as gap-free by
// default, and readers for the stream file and the Notebook. A test that needs another case
// changes single fields of stim or AqDescr after SetUp.
class GapFreeTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    GapFree::InitModule();
    savedDacs = VrlBase::NumberDacChannels;
    GapFree::Clock = VirtualClock;
    GapFree::Wait = VirtualWait;
    virtualNow = 1000.0;
    Setup::Settings.Probes = 1;
    // The stream file goes to TempPath, and StreamBytes looks for it under the same P() root. The
    // two have to stay in step, or the byte checks would read an empty vector.
    Strings::AssignStd(Setup::Settings.TempPath, P(""));
    // The closing hold of a stream is 1 + 8 + 100 = 109 samples, and the 8 comes from here.
    // Changing it shifts the last wait and the write position the tests expect.
    StimGen::AfterStimPoints = 8;
    stim->SlowSampling = true;  // the gap-free flag
    // The flag alone is not enough: a single sweep without leaks or averaging is not gap-free, so
    // the default has three sweeps.
    stim->NumberSweeps = 3;
    StimRun::AqDescrRecord& d = StimRun::AqDescr;
    d.SourceStim = stim;
    d.Stim = stim;
    d.Simulated = false;
    d.RunningAverage = 1;
    d.SweepNumber = 1;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    // The series is ended and the module shut down while the virtual clock is still installed.
    // Only then do the real clock and wait return, so that later tests in the same process do not
    // run on virtual time.
    GapFree::EndOfSeries();
    GapFree::Shutdown();
    GapFree::Clock = RealTime::GetTime;
    GapFree::Wait = RealTime::Wait;
    StimGen::AfterStimPoints = 8;
    VrlBase::NumberDacChannels = savedDacs;
    SweepsTest::TearDown();
  }
  // One test raises the number of outputs to eight. SetUp keeps the earlier value here so that
  // TearDown can put it back.
  int32_t savedDacs = 4;
  // Sample s of stream channel c, read from the file's bytes by the layout.
  int16_t StreamSample(const std::vector<uint8_t>& bytes, int32_t c, int64_t s) const {
    const int64_t b = GapFree::ChannelBlockSize();
    // The file holds one block per channel in turn, then the next block of each channel. With
    // blocks of 4000 and 8 channels, sample 4500 of channel 1 is word 4000 * (1 + 1 * 8) + 500 =
    // 36500, which starts at byte 73000.
    const int64_t at = 2 * (b * (c + (s / b) * GapFree::ActiveChannels()) + s % b);
    int16_t v = 0;
    // A position past the end of the file gives 0 instead of reading outside the vector. A short
    // file therefore shows up as wrong samples wherever the expected word is not 0.
    if (at + 2 <= static_cast<int64_t>(bytes.size())) std::memcpy(&v, bytes.data() + at, 2);
    return v;
  }
  // Reads the whole file in binary mode, so no byte is translated. If it cannot be opened the
  // result is empty, which the size check in the caller catches.
  std::vector<uint8_t> StreamBytes() const {
    std::ifstream in(P("TempTemplate.tmp"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Looks for the text anywhere within a captured line. Lines pile up until ClearLines, so a test
  // with several cases has to clear them first or it finds the lines of an earlier case.
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // A pulse of `points` samples at v from holding h on DAC/ADC n.
  ChannelRecord* Pulse(int16_t n, double h, double v, int32_t points, double increment = 0.0) {
    Digitizer::IO.Dac[n].Volts = h;  // the output already holds
    return AddChannel(1, n, h, {{Stim::Constant, Stim::Stored, v, Points(points), 0, increment}}, 1, n);
  }
};

TEST_F(GapFreeTest, WhenASeriesIsGapFree) {
  struct Case {
    const char* what;
    bool flag;
    int32_t sweeps, leaks, average;
    bool simulated;
    bool gapFree;
  };
  // The cases pin down the rule: the flag must be set, the data must not be simulated, and there
  // must be more than one dovur to join, whether from sweeps, leak pulses or averaging. Each of
  // those three is tried alone, with the other two at their single-dovur values.
  const Case cases[] = {
      {"one sweep, no leaks, no averaging", true, 1, 0, 1, false, false},
      {"three sweeps", true, 3, 0, 1, false, true},
      {"leak pulses", true, 1, 2, 1, false, true},
      {"running average", true, 1, 0, 2, false, true},
      {"no flag", false, 3, 0, 1, false, false},
      {"simulated data", true, 3, 0, 1, true, false},
  };
  for (const Case& c : cases) {
    stim->SlowSampling = c.flag;
    stim->NumberSweeps = c.sweeps;
    stim->NumberLeaks = c.leaks;
    StimRun::AqDescr.RunningAverage = c.average;
    StimRun::AqDescr.Simulated = c.simulated;
    // IsGapFree takes no arguments. It sees the case through the stimulus and AqDescr, which is
    // why both are changed before the call.
    EXPECT_EQ(GapFree::IsGapFree(), c.gapFree) << c.what;
  }
}

TEST_F(GapFreeTest, Refusals) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture the fixture. They reach the stimulus
    // through their argument and everything else through globals.
    void (*change)(StimulationRecord*);
    const char* message;
  };
  const Case cases[] = {
      {"continuous segment with sweeps",
       [](StimulationRecord* s) {
         // Tree::Get counts from 1: the inner call gives the first channel and the outer one its
         // first segment. The refusal also needs the three sweeps from SetUp, as its message
         // allows continuous segments with one sweep.
         static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(s, 1), 1))->SegmentClass = Stim::Continuous;
       },
       "GapFree: Number of Sweeps must be set to 1 if continuous segments are used."},
      {"trigger mode", [](StimulationRecord* s) { s->ExtTrigger = 2; },
       "Illegal trigger mode for gap-free acquisition."},
      {"hardware leak", [](StimulationRecord* s) { s->LeakCompMode = 1; },
       "Hardware leak not allowed for gap-free acquisition."},
      {"mode switch",
       [](StimulationRecord* s) {
         auto* c = static_cast<ChannelRecord*>(Tree::Get(s, 1));
         c->DacKind = 2;  // a digital word, which a mode switch needs
         Strings::Assign(c->BuildInstruction, "VC-SWITCH=1");
       },
       "Mode switching not allowed for gap-free acquisition."},
      {"auto-ranging in the potentiostat edition",
       [](StimulationRecord* s) {
         // The same template leads to two different refusals: the edition decides here, the number
         // of probes in the next case. The loop therefore resets both before each change.
         s->HtTemplate = 1;
         StimBase::ProgramKind = StimBase::KindPotentiostat;
       },
       "No auto-ranging allowed during gap-free acquisition."},
      {"active probe selector",
       [](StimulationRecord* s) {
         s->HtTemplate = 1;
         Setup::Settings.Probes = 2;
       },
       "No active probe selector allowed during gap-free acquisition."},
      {"external traces",
       [](StimulationRecord* s) {
         Strings::Assign(static_cast<ChannelRecord*>(Tree::Get(s, 1))->BuildInstruction, "SLAVE2=3");
       },
       "Loading external traces not allowed for gap-free acquisition."},
      {"leak delay inside one sample interval",
       [](StimulationRecord* s) {
         s->NumberLeaks = 2;
         // Half an interval, and negative, which puts the leak pulses before the main one. The
         // limit thus applies to the size of the delay and not only to positive values.
         s->LeakDelay = -0.5 * s->SampleInterval;
       },
       "GapFree: Leak Delay must be 0 or at least one sample interval."},
  };
  for (const Case& c : cases) {
    // Some changes alter the channel or its segment, others the stimulus or the globals.
    // Rebuilding the channel and resetting the fields gives each case exactly one reason to be
    // refused, so the message checked is the one it was written for.
    ClearChannels();
    Pulse(0, 0.0, 0.01, 100);
    stim->ExtTrigger = 0;
    stim->LeakCompMode = 0;
    stim->HtTemplate = 0;
    stim->NumberLeaks = 0;
    stim->LeakDelay = 0.0;
    Setup::Settings.Probes = 1;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    c.change(stim);
    char text[128] = {};
    EXPECT_FALSE(GapFree::CheckStimulus(stim, text)) << c.what;
    EXPECT_STREQ(text, c.message) << c.what;
    char message[128] = {};
    // SetupSeries has to refuse for the same reason and pass the same text on to its caller.
    EXPECT_FALSE(GapFree::SetupSeries(message, sizeof(message))) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
  }
  StimBase::ProgramKind = StimBase::KindAcquisition;
  stim->SlowSampling = false;
  // Starts with a character in it, so that the check below shows the call emptied the text and did
  // not just leave it alone.
  char text[128] = "x";
  EXPECT_TRUE(GapFree::CheckStimulus(stim, text));  // no flag: nothing to refuse
  EXPECT_EQ(text[0], 0);
}

TEST_F(GapFreeTest, StreamOfThreeSweepsWithWaits) {
  Pulse(0, -0.07, -0.01, 1000);
  // The interval runs from one sweep start to the next. At 1e-4 s a sample, 0.25 s is 2500
  // samples: 1000 of pulse and 1500 of wait.
  stim->SweepInterval = 0.25;
  ASSERT_TRUE(GapFree::BuildStimulus());
  EXPECT_TRUE(GapFree::IsAcquiring());
  EXPECT_EQ(StimGen::AfterStimPoints, 0);  // the pulses carry no tail points
  ASSERT_EQ(GapFree::BlockCount(), 3);
  // Each start is the previous start plus its samples and wait: 0 + 1000 + 1500 = 2500, then 5000.
  // No sweep follows the last one, so it gets the closing hold of 109 samples, and the stream ends
  // at 5000 + 1000 + 109 = 6109.
  const GapFree::AqBlock expected[] = {{0, 1000, 1500}, {2500, 1000, 1500}, {5000, 1000, 1 + 108}};
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(GapFree::Block(n).Start, expected[n].Start) << n;
    EXPECT_EQ(GapFree::Block(n).Samples, expected[n].Samples) << n;
    EXPECT_EQ(GapFree::Block(n).Wait, expected[n].Wait) << n;
  }
  EXPECT_EQ(GapFree::DacWritePosition(), 6109);
  // The stream's words: pulses at -10 mV, holds at -70 mV; whole blocks.
  const std::vector<uint8_t> bytes = StreamBytes();
  // 6109 samples need two blocks of 4000 for the one channel, at two bytes a sample: 16000 bytes.
  // The loop below checks only the 6109 that belong to the stream, not the rest of the second
  // block.
  EXPECT_EQ(bytes.size(), 2U * 4000 * 2);
  // Stops after five mismatches, as a shifted stream would otherwise report thousands.
  int32_t wrong = 0;
  for (int64_t s = 0; s < 6109 && wrong < 5; ++s) {
    const bool pulse = s < 1000 || (s >= 2500 && s < 3500) || (s >= 5000 && s < 6000);
    const int16_t want = Word(3200, pulse ? -0.01 : -0.07);
    if (StreamSample(bytes, 0, s) != want) {
      ADD_FAILURE() << "sample " << s << ": " << StreamSample(bytes, 0, s) << " instead of " << want;
      ++wrong;
    }
  }
  GapFree::EndOfSeries();
  // The build set the tail points to 0, and ending the series brings back the value it found.
  EXPECT_EQ(StimGen::AfterStimPoints, 8);
  EXPECT_FALSE(GapFree::IsAcquiring());
}

TEST_F(GapFreeTest, SweepIntervalsAndLeakPulses) {
  struct Case {
    const char* what;
    double interval;
    int32_t leaks;
    double delay;
    // Every case has three sweeps, so with leaks the list has 3 * (1 + leaks) blocks. A negative
    // delay puts the leaks ahead of the main pulse and a positive one after it. The wait falls
    // only between the two groups: -0.01 s is 100 samples, so two leaks at 0 and 200 end at 400
    // and the main pulse starts at 500.
    std::vector<GapFree::AqBlock> blocks;  // empty: refused
  };
  // Sweeps of 200 samples (leak dovurs also 200) at 1e-4 s.
  const Case cases[] = {
      {"back to back", 0.0, 0, 0.0, {{0, 200, 0}, {200, 200, 0}, {400, 200, 109}}},
      {"interval shorter than the pulses", 0.01, 0, 0.0, {}},
      {"two leaks before", 0.0, 2, -0.01,
       {{0, 200, 0}, {200, 200, 100}, {500, 200, 0}, {700, 200, 0}, {900, 200, 100}, {1200, 200, 0},
        {1400, 200, 0}, {1600, 200, 100}, {1900, 200, 109}}},
      {"one leak after", 0.0, 1, 0.005,
       {{0, 200, 50}, {250, 200, 0}, {450, 200, 50}, {700, 200, 0}, {900, 200, 50}, {1150, 200, 109}}},
      {"two leaks right after", 0.0, 2, 0.0,
       {{0, 200, 0}, {200, 200, 0}, {400, 200, 0}, {600, 200, 0}, {800, 200, 0}, {1000, 200, 0}, {1200, 200, 0},
        {1400, 200, 0}, {1600, 200, 109}}},
  };
  for (const Case& c : cases) {
    ClearChannels();
    ChannelRecord* ch = Pulse(0, 0.0, 0.02, 200);
    ch->LeakDovurOn = c.leaks > 0;
    stim->SweepInterval = c.interval;
    stim->NumberLeaks = c.leaks;
    stim->LeakDelay = c.delay;
    NotebookCapture::ClearLines();
    // Ends the stream of the previous case before the next build. The tail points are then set to
    // 8 explicitly, because the 109 at the end of each list depends on them.
    GapFree::EndOfSeries();
    StimGen::AfterStimPoints = 8;
    const bool built = GapFree::BuildStimulus();
    EXPECT_EQ(built, !c.blocks.empty()) << c.what;
    if (!built) {
      EXPECT_TRUE(NotebookHas("GapFree: Sweep Interval must be at least sweep duration (or zero).")) << c.what;
      EXPECT_EQ(StimGen::AfterStimPoints, 8) << c.what;  // restored after a failed build
      continue;
    }
    ASSERT_EQ(GapFree::BlockCount(), static_cast<int32_t>(c.blocks.size())) << c.what;
    // Compares every block, so a wait put after the wrong dovur is caught even if the total length
    // comes out right.
    for (int32_t n = 0; n < GapFree::BlockCount(); ++n) {
      EXPECT_EQ(GapFree::Block(n).Start, c.blocks[n].Start) << c.what << " " << n;
      EXPECT_EQ(GapFree::Block(n).Samples, c.blocks[n].Samples) << c.what << " " << n;
      EXPECT_EQ(GapFree::Block(n).Wait, c.blocks[n].Wait) << c.what << " " << n;
    }
  }
}

// The marker file "GapFreeWrite.On" sets how much of the stream's work goes
// to the Notebook: 1 the build summary, the output words written and the
// dovur reads; 2 also each entry point with whether the stream runs; 3 (and
// any number below 1) everything, the output words loaded among it.
TEST_F(GapFreeTest, TheMarkerFileWritesTheStreamsWorkToTheNotebook) {
  struct Case {
    const char* contents;  // nullptr: no marker file
    bool summary, entries, loads;
  };
  const Case cases[] = {
      {nullptr, false, false, false}, {"1", true, false, false}, {"2", true, true, false},
      {"3", true, true, true},        {"0", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents != nullptr ? c.contents : "no marker");
    GapFree::InitModule();  // the level is read once per run
    // The marker of the previous case has to go first, so that the case without one really runs
    // without it.
    std::filesystem::remove(P("GapFreeWrite.On"));
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // BuildStimulus runs.
    if (c.contents != nullptr) std::ofstream(P("GapFreeWrite.On")) << c.contents;
    ClearChannels();
    Pulse(0, -0.07, -0.01, 1000);
    stim->SweepInterval = 0.25;
    NotebookCapture::ClearLines();
    ASSERT_TRUE(GapFree::BuildStimulus());
    StimRun::AqDescr.DovurKind = StimRun::MainDovur;
    StimRun::AqDescr.SweepNumber = 1;
    double start = 0.0;
    ASSERT_TRUE(GapFree::StartStimulus(start));
    // 0.0105 s at 1e-4 s a sample leaves five samples more than the 100 read below, so rounding in
    // the clock cannot make the read come up short.
    virtualNow += 0.0105;  // 105 samples
    int32_t available = 0;
    bool running = false, timeout = false;
    ASSERT_TRUE(GapFree::AvailableSamples(available, running, timeout));
    ASSERT_GE(available, 100);
    std::vector<int16_t> input(100);
    int16_t* buffers[1] = {input.data()};
    ASSERT_TRUE(GapFree::ReadSamples(100, buffers, 1));
    // Ended before the checks, since the entry line of EndOfSeries is one of the texts looked for.
    GapFree::EndOfSeries();
    // The three dovurs of 1000 samples with their waits (1500, 1500, and
    // 1 + 8 + 100 at the end): 6109 samples in two blocks of 4000 of the one
    // channel, 16000 bytes.
    EXPECT_EQ(NotebookHas("   BuildStimulus: Dac-total =    6109, file length =   16000, block size =    4000"),
              c.summary);
    EXPECT_EQ(NotebookHas("   BuildStimulus: sweep =  1, start =       0, samples =    1000, wait =    1500"),
              c.summary);
    EXPECT_EQ(NotebookHas("   BuildStimulus: sweep =  2, start =    2500, samples =    1000, wait =    1500"),
              c.summary);
    EXPECT_EQ(NotebookHas("   BuildStimulus: sweep =  3, start =    5000, samples =    1000, wait =     109"),
              c.summary);
    EXPECT_EQ(NotebookHas("   WriteDacBlock: channel ="), c.summary);
    EXPECT_EQ(NotebookHas("      data: "), c.summary);
    EXPECT_EQ(NotebookHas("   WriteHoldingToFile: channel ="), c.summary);
    // Without a marker, summary is false and the condition stops there, so std::string is never
    // built from a null pointer. Of the cases with a marker, only "2" expects no such line.
    EXPECT_EQ(NotebookHas("   LoadAdcBlock-1:  channel ="), c.summary && (c.loads || std::string(c.contents) == "1"));
    // The entry line tells the state on entry: no stream runs yet when the build is called, while
    // StartStimulus and EndOfSeries find one.
    EXPECT_EQ(NotebookHas("GapFree.BuildStimulus      - FALSE"), c.entries);
    EXPECT_EQ(NotebookHas("GapFree.StartStimulus      -  TRUE"), c.entries);
    EXPECT_EQ(NotebookHas("GapFree.EndOfSeries        -  TRUE"), c.entries);
    EXPECT_EQ(NotebookHas("   LoadDacBlock: channel ="), c.loads);
    EXPECT_EQ(NotebookHas("   Next_Stimulus: prev. aqblock = "), c.loads);
    EXPECT_EQ(NotebookHas("   StartStimulus = "), c.loads);
    EXPECT_EQ(NotebookHas("   Available ="), c.loads);
  }
}

TEST_F(GapFreeTest, TenMinutesOfEightChannelsStreamEverySampleOnceInOrder) {
  // 150 back-to-back sweeps of 4000 samples at 1 ms: 600 s; each channel's
  // level steps by 1 mV per sweep, so every sweep and channel differs.
  StimBase::State.DacsAllocated = 9;
  VrlBase::NumberDacChannels = 8;  // an interface with eight outputs
  stim->SampleInterval = 1e-3;
  stim->NumberSweeps = 150;
  stim->SweepInterval = 0.0;
  // Channel n starts at n mV, and the last argument raises it by 1 mV a sweep. Channel 7 is thus
  // at 7 mV in sweep 1 and at 156 mV in sweep 150.
  for (int16_t n = 0; n < 8; ++n) Pulse(n, 0.0, 0.001 * n, 4000, 0.001);
  ASSERT_TRUE(GapFree::BuildStimulus());
  EXPECT_EQ(GapFree::ActiveChannels(), 8);
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  d.DovurKind = StimRun::MainDovur;
  std::vector<std::vector<int16_t>> input(8, std::vector<int16_t>(4000));
  int16_t* buffers[8];
  for (int32_t c = 0; c < 8; ++c) buffers[c] = input[c].data();
  int32_t wrong = 0;
  for (int32_t sweep = 1; sweep <= 150; ++sweep) {
    d.SweepNumber = sweep;
    double start = 0.0;
    // Only the first sweep has to report success. The call is still made for each later sweep,
    // where its result is not judged.
    ASSERT_TRUE(GapFree::StartStimulus(start) || sweep > 1);
    double t = 0.0;
    ASSERT_TRUE(GapFree::SweepStartTime(t));
    // 4000 samples at 1 ms make 4 s a sweep, counted from the 1000 s that SetUp put on the clock:
    // sweep 2 starts at 1004, sweep 150 at 1596. Any gap between sweeps would show here as a later
    // time.
    EXPECT_DOUBLE_EQ(t, 1000.0 + (sweep - 1) * 4.0);
    int32_t got = 0;
    while (got < 4000) {
      virtualNow += 0.2;  // 200 samples a pass
      GapFree::PeriodicTask();
      int32_t available = 0;
      bool running = false, timeout = false;
      ASSERT_TRUE(GapFree::AvailableSamples(available, running, timeout));
      // Samples beyond the 4000 of this sweep belong to the next one and would not fit the
      // buffers, so no more than the remainder is read.
      available = std::min(available, 4000 - got);
      int16_t* at[8];
      // Each read continues where the last one stopped: the pointers move on by the samples
      // already received.
      for (int32_t c = 0; c < 8; ++c) at[c] = buffers[c] + got;
      ASSERT_TRUE(GapFree::ReadSamples(available, at, 8));
      got += available;
    }
    for (int32_t c = 0; c < 8 && wrong < 5; ++c) {
      const int16_t want = Word(3200, 0.001 * c + 0.001 * (sweep - 1));
      for (int32_t k = 0; k < 4000; ++k) {
        if (input[c][k] != want) {
          ADD_FAILURE() << "sweep " << sweep << " channel " << c << " sample " << k;
          ++wrong;
          // One mismatch per channel and sweep is enough, and the count over the whole test ends
          // the comparison at five.
          break;
        }
      }
    }
  }
  // Only the end holds remain, and nothing was read twice or skipped.
  EXPECT_EQ(GapFree::DacWritePosition(), 600000 + 1 + 8 + 100);  // 1 continuous tail, the old after-points
  // One second is 1000 samples, more than the 109 of the closing hold. PeriodicTask has to take
  // them in without any read asking for them.
  virtualNow += 1.0;
  GapFree::PeriodicTask();
  EXPECT_EQ(GapFree::AcquiredSeriesSamples(), GapFree::DacWritePosition());
  // 600109 samples of 8 channels at 2 bytes are 9601744 bytes, far below the largest signed 32-bit
  // number.
  EXPECT_LT(GapFree::DacWritePosition() * 8 * 2, int64_t{2147483647});
}

}  // namespace
