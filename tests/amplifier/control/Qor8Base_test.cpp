#include "amplifier/control/Qor8Base.h"

#include <algorithm>
#include <vector>

#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

TEST(Qor8BaseTest, GainCodesOverTheThreeRanges) {
  struct Case {
    uint8_t index;
    uint16_t step, range;
    double ccScale;
  } cases[] = {
      {0, 0x2000, 0x3200, 1e-8},  {1, 0x2400, 0x3200, 1e-8},  {2, 0x2200, 0x3200, 1e-8},
      {3, 0x2600, 0x3200, 1e-8},  {4, 0x2080, 0x3200, 1e-8},  {5, 0x2480, 0x3200, 1e-8},
      {6, 0, 0x3000, 1e-10},      {7, 0x2000, 0x3000, 1e-10}, {12, 0x2480, 0x3000, 1e-10},
      {13, 0, 0x3400, 1e-10},     {14, 0x2000, 0x3400, 1e-10}, {18, 0x2080, 0x3400, 1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    uint16_t step = 0xFFFF, range = 0xFFFF;
    Qor8Base::EncodeGain(c.index, step, range);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(Qor8Base::GetCCStimScale(c.index), c.ccScale);
  }
  uint16_t step = 0xFFFF, range = 0xFFFF;
  Qor8Base::EncodeGain(19, step, range);  // no such gain: both cleared
  EXPECT_EQ(step, 0);
  EXPECT_EQ(range, 0);
}

TEST(Qor8BaseTest, StatusGainBitsDecodeByRangeBitZeroFirst) {
  struct Case {
    uint16_t bits;
    uint8_t index;
  } cases[] = {{0x01, 14}, {0x05, 15}, {0x09, 16}, {0x0D, 17}, {0x11, 18}, {0x03, 18}, {0x1F, 18},
               {0x02, 0},  {0x06, 1},  {0x0A, 2},  {0x0E, 3},  {0x12, 4},  {0x16, 5},  {0x00, 7},
               {0x04, 8},  {0x08, 9},  {0x0C, 10}, {0x10, 11}, {0x14, 12}, {0x18, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Qor8Base::DecodeGain(c.bits), c.index);
    // the other fields of the word do not disturb the gain
    EXPECT_EQ(Qor8Base::DecodeGain(static_cast<uint16_t>(c.bits | 0xFFE0)), c.index);
  }
  EXPECT_DOUBLE_EQ(Qor8Base::RealGain(0x0000), 1 / 5e8);
  EXPECT_DOUBLE_EQ(Qor8Base::RealGain(0x0002), 1 / 5e6);
  EXPECT_DOUBLE_EQ(Qor8Base::RealGain(0x0003), 1 / 1e12);
}

TEST(Qor8BaseTest, ModeRemoteAndFilterCodes) {
  const uint16_t modes[] = {0x2800, 0x2C00, 0x2A00, 0x2E00, 0x2880, 0x2C80, 0, 0, 0};
  for (uint8_t m = 0; m < 9; ++m) EXPECT_EQ(Qor8Base::EncodeMode(m), modes[m]) << int(m);
  const struct {
    uint16_t bits;
    uint8_t mode;
  } decoded[] = {{0x00, 6}, {0x20, 0}, {0x40, 1}, {0x60, 2}, {0x80, 3}, {0xA0, 4}, {0xC0, 5}, {0xE0, 6}};
  for (const auto& d : decoded) EXPECT_EQ(Qor8Base::DecodeMode(d.bits), d.mode) << d.bits;

  EXPECT_EQ(Qor8Base::EncodeRemote(true), 0x3800);
  EXPECT_EQ(Qor8Base::EncodeRemote(false), 0x1800);
  EXPECT_TRUE(Qor8Base::DecodeRemote(0x0400));
  EXPECT_FALSE(Qor8Base::DecodeRemote(0xFBFF));

  const uint16_t filters[] = {0x2420, 0x2220, 0x2620, 0x20A0, 0x24A0, 0x22A0, 0x26A0,
                              0x2060, 0x2460, 0x2260, 0x2660, 0x20E0, 0x20E0, 0x20E0};
  for (uint8_t f = 0; f < 14; ++f) EXPECT_EQ(Qor8Base::EncodeFilter(f), filters[f]) << int(f);
  for (uint8_t f = 0; f <= 10; ++f)
    EXPECT_EQ(Qor8Base::DecodeFilter(static_cast<uint16_t>((f + 1) << 11)), f) << int(f);
  for (uint16_t bits : {0x0000, 0x6000, 0x7800}) EXPECT_EQ(Qor8Base::DecodeFilter(bits), 11) << bits;
}

TEST(Qor8BaseTest, EveryStatusWordDecodesInRange) {
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    const auto word = static_cast<uint16_t>(w);
    const uint8_t gain = Qor8Base::DecodeGain(word);
    ASSERT_LE(gain, Qor8Base::kLastGain) << w;
    ASSERT_NE(gain, 6) << w;
    ASSERT_NE(gain, 13) << w;
    ASSERT_GT(Qor8Base::GainOfIndex(gain), 0) << w;
    ASSERT_LE(Qor8Base::DecodeMode(word), Qor8Base::kNoMode) << w;
    ASSERT_LE(Qor8Base::DecodeFilter(word), Qor8Base::kLastFilter) << w;
  }
}

// The words an amplifier shows: each gain's bits (low range 2 + 4 x step,
// medium 4 x step, high 1 + 4 x step) with any filter's bits. A
// switched-off amplifier (every line it drives at 0), a pulled cable (all
// ones) and gain bits with both range bits or past a range's last step are
// none.
TEST(Qor8BaseTest, OnlyWordsAnAmplifierShowsAnswer) {
  std::vector<uint16_t> gainBits;
  for (uint16_t step = 0; step < 6; ++step) {
    gainBits.push_back(static_cast<uint16_t>(2 + 4 * step));
    gainBits.push_back(static_cast<uint16_t>(4 * step));
    if (step < 5) gainBits.push_back(static_cast<uint16_t>(1 + 4 * step));
  }
  for (uint16_t bits = 0; bits < 32; ++bits) {
    const bool aGain = std::find(gainBits.begin(), gainBits.end(), bits) != gainBits.end();
    for (uint16_t filter = 0; filter <= 0x7800; filter += 0x0800) {
      const auto word = static_cast<uint16_t>(bits | filter | 0x0460);  // remote, "VC"
      EXPECT_EQ(Qor8Base::Answers(word), aGain) << std::hex << word;
    }
  }
  EXPECT_FALSE(Qor8Base::Answers(0x0000));
  EXPECT_FALSE(Qor8Base::Answers(0x0200));  // the Tol8's echo line alone
  EXPECT_TRUE(Qor8Base::Answers(0x0004));   // 1 mV/pA, nothing else set
  EXPECT_FALSE(Qor8Base::Answers(0xFFFF));
}

// The model-8 command port on the simulated interface: the words that reach
// port 8 keep the port's own bits 0-4 and 8.
class Qor8PortTest : public VrlFixture {
 protected:
  static void Listen(void* context, int32_t, int32_t port, uint16_t word, double) {
    if (port == 8) static_cast<std::vector<uint16_t>*>(context)->push_back(word);
  }
  std::vector<uint16_t> words;
};

TEST_F(Qor8PortTest, SendKeepsThePortsOwnBits) {
  Qor8Base::ModuleInit();
  OpenVirtual(VrlBase::kVrl18);
  sim.SetDigitalListener(&Listen, &words);
  for (uint16_t state : {uint16_t{0xFFFF}, uint16_t{0x0000}, uint16_t{0x0105}}) {
    SCOPED_TRACE(state);
    words.clear();
    VrlBase::DigitalOutState = state;
    Qor8Base::SendToQor8(0x2880);
    ASSERT_FALSE(words.empty());
    // the strobed word: kept bits of the state, command bits of the code
    const uint16_t w = words.front();
    EXPECT_EQ(w & Qor8Base::kKeptBits, state & Qor8Base::kKeptBits);
    EXPECT_EQ(w & Qor8Base::kCommandBits & 0x3FFF, 0x2880);
    EXPECT_EQ(Qor8Base::PortWord(state, 0x2880), (state & 0x011F) | 0x2880);
  }
  // all bits set: the command port gets 0x299F (plus its strobe)
  EXPECT_EQ(Qor8Base::PortWord(0xFFFF, 0x2880), 0x299F);
  sim.SetDigitalListener(nullptr, nullptr);
}

}  // namespace
