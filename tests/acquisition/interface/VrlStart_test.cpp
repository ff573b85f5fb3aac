// Stimulus-and-sample start: intervals and compression, slot layouts,
// sequence words, and loop-back acquisitions on every simulated board.
#include <cmath>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

using VrlStartTest = VrlFixture;
using VrlBase::BoardType;

// Channel counts are rounded up to a slot count the sequence allows: 3 channels take 4 slots, 11
// take 16. No channels at all still take one.
TEST(VrlPhysicalChannels, SlotsOfTheVrl16AndVrl18Sequence) {
  const int32_t expected[] = {1, 1, 2, 4, 4, 5, 8, 8, 8, 10, 10, 16, 16, 16, 16, 16, 16, 20, 20, 20, 20, 21, 22};
  for (int32_t n = 0; n <= 22; ++n) {
    EXPECT_EQ(Vrl::PhysicalChannels(n, 0), expected[n]) << n;
    // Outputs and inputs share the slots, so the larger of the two counts decides; with n = 0 the
    // single output still needs its slot.
    EXPECT_EQ(Vrl::PhysicalChannels(1, n), expected[std::max(n, 1)]) << n;
  }
}

// A request is split into slots, and a slot longer than 50 ms is split again by compression.
// Second row: 3 inputs need 4 slots, 1.0 s / 4 = 250 ms, which becomes 5 x 50 ms. On the Vrl-1600
// and the Mdk-88 the slot stays at 5 us, and the whole hardware interval is what must not exceed
// 50 ms.
TEST_F(VrlStartTest, IntervalAndCompression) {
  struct Case {
    BoardType kind;
    int32_t dacs, adcs;
    double request;
    double interval, slot;
    int32_t compression;
  } cases[] = {
      {VrlBase::kVrl18, 2, 3, 0.1, 0.1, 0.025, 1},     // 4 slots of 20000 ticks
      {VrlBase::kVrl18, 2, 3, 1.0, 1.0, 0.05, 5},      // slot 250 ms -> 5 x 50 ms
      {VrlBase::kVrl16, 1, 1, 0.05, 0.05, 0.05, 1},
      {VrlBase::kVrl1600, 1, 1, 0.05, 0.05, 5e-6, 1},
      {VrlBase::kMdk88, 1, 1, 0.05, 0.05, 5e-6, 1},
      {VrlBase::kMdk88, 1, 1, 0.2, 0.2, 5e-6, 4},      // hardware 50 ms
      {VrlBase::kVrl16, 1, 1, 1e-6, 5e-6, 5e-6, 1},     // below the shortest interval
      {VrlBase::kVrl18, 1, 1, 10.00001e-6, 10e-6, 10e-6, 1},  // whole ticks of 1.25 us
  };
  const int16_t dac[] = {0, 1, 2}, adc[] = {0, 1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.request));
    // Selecting the board is enough, since these calculations need no open interface.
    Vrl::SetBoardType(c.kind);
    // The interval goes in as the request and comes back as what the board can do, so each row
    // works on a copy.
    double interval = c.request, slot = 0.0;
    int32_t compression = 0;
    ASSERT_TRUE(Vrl::GetIntervalAndCompression(0, c.dacs, c.adcs, dac, adc, interval, slot, compression));
    EXPECT_NEAR(interval, c.interval, 1e-12);
    EXPECT_NEAR(slot, c.slot, 1e-12);
    EXPECT_EQ(compression, c.compression);
  }
  Vrl::SetBoardType(VrlBase::kVrl16);
  // This check has no compression to fall back on, so 1.0 s is cut to the longest slot of 50 ms.
  EXPECT_DOUBLE_EQ(Vrl::CheckSampleInterval(1.0), 0.05);
  EXPECT_DOUBLE_EQ(Vrl::CheckSampleInterval(12.4e-6), 12e-6);
}

// Slots count from 1, and `count` is the highest slot used. Each converter column converts one
// input per slot, so inputs 0 to 3 of one column need slots 1 to 4, while 0, 4, 8 and 12 lie in
// four columns and all fit into slot 1.
TEST_F(VrlStartTest, Vrl1600SlotLayoutAndOffsets) {
  Vrl::SetBoardType(VrlBase::kVrl1600);
  struct Case {
    std::vector<int16_t> dac, adc;
    std::vector<int16_t> dacSlots, adcSlots;
    int32_t count;
  } cases[] = {
      // inputs of one converter column follow each other
      {{0}, {0, 1, 2, 3}, {1}, {1, 2, 3, 4}, 4},
      // one input per column share the first slot; outputs two per slot
      {{0, 1, 2}, {0, 4, 8, 12}, {1, 1, 2}, {1, 1, 1, 1}, 2},
      // digital ports: the fast port takes no slot; user and amplifier port columns 0 and 1
      {{8, 9}, {16, 17, 0}, {1, 1}, {1, 1, 2}, 2},
      // the second rack's ports are placed like the first rack's
      {{0}, {19, 20}, {1}, {1, 1}, 1},
  };
  for (const Case& c : cases) {
    int16_t dacSlots[36], adcSlots[36];
    int32_t count = 0;
    ASSERT_TRUE(Vrl::GetVrl1600ChannelSlots(int32_t(c.dac.size()), int32_t(c.adc.size()), c.dac.data(), c.adc.data(),
                                            dacSlots, adcSlots, count));
    EXPECT_EQ(count, c.count);
    for (size_t i = 0; i < c.dac.size(); ++i) EXPECT_EQ(dacSlots[i], c.dacSlots[i]) << "dac " << i;
    for (size_t i = 0; i < c.adc.size(); ++i) EXPECT_EQ(adcSlots[i], c.adcSlots[i]) << "adc " << i;
  }
  // 23 inputs of one column do not fit
  std::vector<int16_t> many(23, 0);
  int16_t dacSlots[36], adcSlots[36];
  int32_t count = 0;
  int16_t dac[1] = {0};
  // The list names input 0 23 times; repeats are not merged here, and each claims a slot of its
  // own.
  EXPECT_FALSE(Vrl::GetVrl1600ChannelSlots(0, 23, dac, many.data(), dacSlots, adcSlots, count));

  const int16_t adc[] = {0, 1, 2, 3};
  double interval = 1e-3, dacOffsets[1], adcOffsets[4];
  ASSERT_TRUE(Vrl::GetOffsets(0, 1, 4, dac, adc, interval, dacOffsets, adcOffsets));
  EXPECT_DOUBLE_EQ(dacOffsets[0], 0.0);
  // Input 3 sits in the fourth slot: 3 x 5 us.
  EXPECT_NEAR(adcOffsets[3], 15e-6, 1e-15);
}

// Two outputs and three inputs take 4 slots, 25 us each at 100 us. On the Vrl-16 input 2 is
// therefore 2 x 25 us late.
TEST_F(VrlStartTest, Vrl16AndVrl18Offsets) {
  const int16_t dac[] = {0, 1}, adc[] = {0, 1, 2};
  double dacOffsets[2], adcOffsets[3];
  Vrl::SetBoardType(VrlBase::kVrl16);
  double interval = 100e-6;
  ASSERT_TRUE(Vrl::GetOffsets(0, 2, 3, dac, adc, interval, dacOffsets, adcOffsets));
  EXPECT_NEAR(adcOffsets[2], 50e-6, 1e-15);  // 4 slots of 25 us
  Vrl::SetBoardType(VrlBase::kVrl18);
  // Set afresh, so that both boards are asked for the same interval.
  interval = 100e-6;
  ASSERT_TRUE(Vrl::GetOffsets(0, 2, 3, dac, adc, interval, dacOffsets, adcOffsets));
  EXPECT_DOUBLE_EQ(dacOffsets[1], 0.0);
  // A Vrl-18 input is reckoned one slot late and a whole interval early: 25 us - 100 us = -75 us.
  EXPECT_NEAR(adcOffsets[0], 25e-6 - 100e-6, 1e-15);
}

// The words are written out as numbers, so a change in the packing cannot pass unnoticed. On the
// Vrl-18, output 2 with input 3 is 2 x 0x800 + 3 x 0x80 = 0x1180. The last word of a sequence adds
// 0xC000, or 0x4000 without output, as from 0x3900 to 0x7900.
TEST_F(VrlStartTest, SequenceWords) {
  Vrl::SetBoardType(VrlBase::kVrl18);
  struct Case18 {
    int16_t out, in;
    bool last, output;
    uint32_t word;
  } cases18[] = {
      {0, 0, false, true, 0x0000},  {2, 3, false, true, 0x1180}, {1, 5, true, true, 0xCA80},
      {9, 16, false, true, 0x2400}, {8, 0, false, true, 0x2800}, {12, 1, true, true, 0xE880},
      {3, 2, false, false, 0x3900}, {3, 2, true, false, 0x7900},
  };
  for (const auto& c : cases18)
    EXPECT_EQ(Vrl::ConvertToVrl18SeqRAMValue(c.out, c.in, c.last, c.output), c.word) << c.out << "/" << c.in;
  Vrl::SetBoardType(VrlBase::kVrl16);
  // For analogue channels the Vrl-16 counts downwards: output 1 with input 2 gives (3 - 1) x 8 +
  // (7 - 2) = 0x15, and output 3 with input 7 gives 0.
  struct Case16 {
    int16_t out, in;
    uint32_t word;
  } cases16[] = {{0, 0, 0x1F}, {3, 7, 0x00}, {1, 2, 0x15}, {8, 16, 0x60}, {9, 1, 0x46}};
  for (const auto& c : cases16) EXPECT_EQ(Vrl::ConvertToVrl16SeqRAMValue(c.out, c.in), c.word) << c.out << "/" << c.in;
}

// Runs a complete acquisition through PolyStimAndSample: outputs 0..n-1
// play a stimulus, inputs 0..n-1 record it through the loop-back.
void LoopBack(VrlSim& sim, BoardType kind, int32_t channels, int32_t samples, double interval, bool immediate) {
  SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(channels) + " channels, " +
               std::to_string(samples) + " samples at " + std::to_string(interval) + " s");
  // Filling the inputs with 77 makes a buffer that was never written differ from the stimulus.
  std::vector<std::vector<int16_t>> out(channels, std::vector<int16_t>(samples)), in(channels,
                                                                                     std::vector<int16_t>(samples, 77));
  std::vector<int16_t*> outPtr, inPtr;
  std::vector<int16_t> codes;
  for (int32_t c = 0; c < channels; ++c) {
    // Values stay between -10000 and 9999. Channels start 5000 apart, so swapped channels are
    // noticed as well as shifted samples.
    for (int32_t k = 0; k < samples; ++k) out[c][k] = static_cast<int16_t>((k * 37 + c * 5000) % 20000 - 10000);
    outPtr.push_back(out[c].data());
    inPtr.push_back(in[c].data());
    codes.push_back(static_cast<int16_t>(c));
  }
  sim.SetVirtualClock(1, interval * 4);
  double used = interval;
  // This setting outlives the call, so each run sets it for itself.
  Vrl::AllowImmediateRead = immediate;
  ASSERT_TRUE(Vrl::PolyStimAndSample(channels, channels, samples, samples, 1, codes.data(), codes.data(), used,
                                     outPtr.data(), inPtr.data()))
      << VrlBase::ErrorText;
  // The call blocks until the data are in and leaves the board open and idle.
  EXPECT_EQ(Vrl::Status(), 1);
  for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(in[c], out[c]) << "channel " << c;
}

// Covers short and long intervals, one to four channels, and both ways of reading a Vrl-1600: the
// single scan and the FIFO.
TEST_F(VrlStartTest, LoopBackReturnsTheStimulus) {
  struct Case {
    BoardType kind;
    int32_t channels;
    int32_t samples;
    double interval;  // 0.1 s and more: compressed
    bool immediate;
  } cases[] = {
      {VrlBase::kVrl16, 1, 500, 20e-6, true},   {VrlBase::kVrl16, 2, 300, 100e-6, true},
      {VrlBase::kVrl16, 4, 200, 0.2, true},     {VrlBase::kVrl18, 1, 500, 10e-6, true},
      {VrlBase::kVrl18, 3, 300, 100e-6, true},  {VrlBase::kVrl18, 2, 100, 0.15, true},
      {VrlBase::kVrl1600, 1, 100, 20e-6, true},  // single scan
      {VrlBase::kVrl1600, 2, 500, 50e-6, true},  // too long for a single scan
      {VrlBase::kVrl1600, 4, 300, 100e-6, false}, {VrlBase::kVrl1600, 2, 100, 0.3, true},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh simulator and a newly loaded library, so no sequence or setting of the
    // board before it can help or disturb.
    sim.Reset();
    VrlFramework::Unload();
    Vrl::InitModule();
    OpenVirtual(c.kind);
    LoopBack(sim, c.kind, c.channels, c.samples, c.interval, c.immediate);
    CloseBoard();
  }
}

// `immediate` is a request on the way in and an answer on the way out. When granted, the start
// itself does the whole scan and the board is idle again (state 1); otherwise the acquisition is
// left running (state 2).
TEST_F(VrlStartTest, ImmediateModeOnlyWhenAllowed) {
  for (bool allowed : {true, false}) {
    // The marker is put down in the second round and nothing here removes it, so the allowed case
    // has to come first.
    if (!allowed) Put("VrlImmediateRead.Off", "");
    OpenVirtual(VrlBase::kVrl1600);
    int16_t out[4] = {1, 2, 3, 4}, in[4] = {};
    int16_t* outPtr[1] = {out};
    int16_t* inPtr[1] = {in};
    int16_t code[1] = {0};
    double interval = 10e-6;
    bool immediate = true;
    // Taken anew in each round, because the comparison below is with the calls made up to this
    // point.
    int32_t scans = sim.CallCount("Vrl_SingleScan");
    ASSERT_TRUE(Vrl::StartStimAndSample(1, 1, 4, 4, 1, code, 1, code, 1, interval, outPtr, 1, inPtr, 1, immediate,
                                        true, false));
    EXPECT_EQ(immediate, allowed);
    EXPECT_EQ(Vrl::Status(), allowed ? 1 : 2);
    EXPECT_EQ(sim.CallCount("Vrl_SingleScan"), scans + (allowed ? 1 : 0));
    CloseBoard();
  }
}

// Input 1 is scanned but has nowhere to go. Its samples must be dropped without shifting those of
// input 0, which reads output 0 back into the second buffer.
TEST_F(VrlStartTest, SingleScanSkipsInputsWithoutBuffer) {
  OpenVirtual(VrlBase::kVrl1600);
  int16_t out[4] = {5, 6, 7, 8}, in[4] = {};
  int16_t* outPtr[1] = {out};
  int16_t* inPtr[2] = {nullptr, in};  // the first input has no buffer
  int16_t dac[1] = {0}, adc[2] = {1, 0};
  double interval = 10e-6;
  bool immediate = true;
  ASSERT_TRUE(Vrl::StartStimAndSample(1, 2, 4, 4, 1, dac, 1, adc, 2, interval, outPtr, 1, inPtr, 2, immediate, true,
                                      false));
  EXPECT_TRUE(immediate);
  EXPECT_EQ(std::vector<int16_t>(in, in + 4), std::vector<int16_t>(out, out + 4));
}

// The scan lasts as long as the longer side, 8 samples, but just the 4 asked for may be copied to
// the input.
TEST_F(VrlStartTest, ImmediateVrl1600ScanNeverWritesPastShortInputBuffers) {
  OpenVirtual(VrlBase::kVrl1600);
  std::vector<int16_t> out = {1, 2, 3, 4, 5, 6, 7, 8}, in(4, 0);  // the input is half as long
  int16_t* outPtr[1] = {out.data()};
  int16_t* inPtr[1] = {in.data()};
  int16_t code[1] = {0};
  double interval = 10e-6;
  ASSERT_TRUE(Vrl::PolyStimAndSample(1, 1, 8, 4, 1, code, code, interval, outPtr, inPtr));
  EXPECT_EQ(in, std::vector<int16_t>({1, 2, 3, 4}));
}

// An output is named, but the flags are 0, so it is dropped from the acquisition. Had it been
// sent, the loop-back would give 1000 at in[50] instead of 0.
TEST_F(VrlStartTest, WithoutOutputFlagNoStimulusIsSent) {
  OpenVirtual(VrlBase::kVrl18);
  int16_t out[100], in[100];
  std::fill(out, out + 100, 1000);
  int16_t* outPtr[1] = {out};
  int16_t* inPtr[1] = {in};
  int16_t code[1] = {0};
  double interval = 10e-6;
  ASSERT_TRUE(Vrl::PolyStimAndSample(1, 1, 100, 100, 0, code, code, interval, outPtr, inPtr));
  EXPECT_EQ(sim.OutputWords(VrlBase::kVrl18), 0);
  EXPECT_EQ(Vrl::ActiveDacChannels, 0);
  EXPECT_EQ(in[50], 0);
}

// The buffer has room for 8 samples, but one is to be played; the three words sent all belong to
// it, and the output must end at 1234.
TEST_F(VrlStartTest, Vrl18SingleSampleIsWrittenThreeTimes) {
  OpenVirtual(VrlBase::kVrl18);
  int16_t value[8] = {1234};
  double interval = VrlBase::MinSamplingTime;
  Vrl::Stim(0, interval, value, 8, 1);
  EXPECT_EQ(sim.OutputWords(VrlBase::kVrl18), 3);
  EXPECT_EQ(sim.Output(VrlBase::kVrl18, 0), 1234);
}

// The front remembers the last Vrl-18 sequence and sends it again when it changes. Repeating input
// 3 adds no call; going to input 2 adds one.
TEST_F(VrlStartTest, UnchangedVrl18SequenceIsSentOnce) {
  OpenVirtual(VrlBase::kVrl18);
  // Counted after opening, so that anything sent while the board was set up is left out.
  int32_t before = sim.CallCount("Vrl18_SetSequence");
  int16_t buffer[18];
  double interval = 10e-6;
  ASSERT_TRUE(Vrl::Sample(3, interval, buffer, 18, 10));
  ASSERT_TRUE(Vrl::Sample(3, interval, buffer, 18, 10));
  EXPECT_EQ(sim.CallCount("Vrl18_SetSequence"), before + 1);
  ASSERT_TRUE(Vrl::Sample(2, interval, buffer, 18, 10));
  EXPECT_EQ(sim.CallCount("Vrl18_SetSequence"), before + 2);
}

// A start that fails after the board was opened returns false, reports the board's error and
// leaves state 3, not the idle state 1.
TEST_F(VrlStartTest, RefusedSequenceEndsInStateThree) {
  OpenVirtual(VrlBase::kVrl16);
  sim.FailNext("Vrl16_SetSequence", 3);
  int16_t buffer[18];
  int16_t* ptr[1] = {buffer};
  int16_t code[1] = {0};
  double interval = 10e-6;
  bool immediate = false;
  EXPECT_FALSE(Vrl::StartStimAndSample(0, 1, 0, 10, 0, code, 1, code, 1, interval, nullptr, 0, ptr, 1, immediate, true,
                                       false));
  EXPECT_EQ(Vrl::Status(), 3);
  EXPECT_EQ(LastAlert(), "Vrl-16[PCI-0] error: Invalid argument.");
}

// A Vrl18 that refused a sequence must get it at the next start with the
// same channels; else the board samples whatever sequence it held before.
TEST_F(VrlStartTest, RefusedVrl18SequenceIsSentAgain) {
  OpenVirtual(VrlBase::kVrl18);
  Vrl::SetDac(2, 1000);  // input 2 reads output 2 back, input 3 output 3
  Vrl::SetDac(3, 2000);
  int16_t buffer[8] = {};
  double interval = 10e-6;
  ASSERT_TRUE(Vrl::Sample(2, interval, buffer, 8, 8));
  // Shows that the board now holds the sequence for input 2, the one it would go on using if the
  // next were lost.
  EXPECT_EQ(buffer[4], 1000);
  int32_t before = sim.CallCount("Vrl18_SetSequence");
  sim.FailNext("Vrl18_SetSequence", 3);
  EXPECT_FALSE(Vrl::Sample(3, interval, buffer, 8, 8));  // the refused read says so
  EXPECT_EQ(Vrl::Status(), 3);
  EXPECT_EQ(sim.CallCount("Vrl18_SetSequence"), before + 1);
  // Cleared, so that what is checked below can come from the last read alone.
  std::fill(buffer, buffer + 8, int16_t{0});
  ASSERT_TRUE(Vrl::Sample(3, interval, buffer, 8, 8));
  EXPECT_EQ(sim.CallCount("Vrl18_SetSequence"), before + 2);
  // With the old sequence still on the board this would be 1000, the value of input 2. The
  // remembered sequence must therefore be forgotten when the board refuses it.
  EXPECT_EQ(buffer[4], 2000);
  // A new start also leads out of state 3; the board need not be opened again.
  EXPECT_EQ(Vrl::Status(), 1);
}

// The last two entries repeat input 2, which is already in the list, so 2 and 5 are enough for the
// board. The caller still gets four channels, and so the number read stays 4.
TEST_F(VrlStartTest, TrailingRepeatsStartFewerChannels) {
  OpenVirtual(VrlBase::kVrl1600);
  int16_t bufs[4][10];
  int16_t* ptr[4] = {bufs[0], bufs[1], bufs[2], bufs[3]};
  int16_t adc[4] = {2, 5, 2, 2}, dac[1] = {0};
  double interval = 100e-6;
  bool immediate = false;
  ASSERT_TRUE(Vrl::StartStimAndSample(0, 4, 0, 10, 0, dac, 1, adc, 4, interval, nullptr, 0, ptr, 4, immediate, true,
                                      false));
  EXPECT_EQ(Vrl::ActiveAdcChannels, 2);
  EXPECT_EQ(Vrl::ActiveAdcReadChan, 4);
}

TEST_F(VrlStartTest, ClosedInterfaceAndGuard) {
  int16_t code[1] = {0};
  double interval = 10e-6;
  bool immediate = false;
  // The interface is still closed here, so the start is refused.
  EXPECT_FALSE(Vrl::StartStimAndSample(0, 0, 0, 0, 0, code, 1, code, 1, interval, nullptr, 0, nullptr, 0, immediate,
                                       true, false));
  OpenVirtual(VrlBase::kVrl18);
  // Static, because the guard is a lambda without captures and can reach no ordinary local; set to
  // 0 separately in case the test runs more than once in a process.
  static int guardCalls = 0;
  guardCalls = 0;
  Vrl::SetGuard([] { ++guardCalls; }, true);
  int16_t buffer[18];
  ASSERT_TRUE(Vrl::Sample(0, interval, buffer, 18, 4));
  // One acquisition calls the guard once, however many samples it takes.
  EXPECT_EQ(guardCalls, 1);
  // Taking the guard away must stop the calls, so the count stays at 1 after the next acquisition.
  Vrl::SetGuard(nullptr, false);
  ASSERT_TRUE(Vrl::Sample(0, interval, buffer, 18, 4));
  EXPECT_EQ(guardCalls, 1);
}

}  // namespace
