#include "amplifier/q9core/KdrlBoards.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "tests/ui/windows/NotebookCapture.h"

#include <vector>

#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class KdrlBoardsTest : public Q9Fixture {
 protected:
  std::vector<uint16_t> Cache() {
    int32_t count = 0;
    const int16_t* samples = nullptr;
    uint16_t idle = 0;
    KdrlBoards::GetCache(count, samples, idle);
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(static_cast<uint16_t>(samples[i]));
    return out;
  }
};

TEST_F(KdrlBoardsTest, CachedWordsJoinIntoOnePatternPerInterfaceKind) {
  // Vrl18: w1, w1', w1, w2, w2', w2, idle
  OpenVirtual(VrlBase::kVrl18);
  KdrlBoards::SetProperties(true, false);
  KdrlBoards::SendToQor9Port(9, 0x0102, false);
  KdrlBoards::SendToQor9Port(9, 0x0304, false);
  EXPECT_EQ(KdrlBoards::CachedCommands, 2);
  EXPECT_EQ(Cache(), (std::vector<uint16_t>{0xC102, 0x8102, 0xC102, 0xC304, 0x8304, 0xC304, 0x4000}));
  KdrlBoards::ClearCache();
  CloseBoard();

  // Vrl16: the remembered digital-out word wraps the run; bit 10 masked
  VrlBase::DigitalOutState = 0x8405;
  OpenVirtual(VrlBase::kVrl16);
  VrlBase::DigitalOutState = 0x8405;
  KdrlBoards::SendToQor9Port(9, 0x0102, true);
  KdrlBoards::SendToQor9Port(9, 0x0304, true);
  uint16_t s = 0x4005, d = 0xC005;
  EXPECT_EQ(Cache(), (std::vector<uint16_t>{d, 0xC102, 0x8102, 0xC102, 0xC304, 0x8304, 0xC304,
                                            static_cast<uint16_t>(d & 0xFBFF), s}));
  EXPECT_EQ(VrlBase::DigitalOutState, s);
}

TEST_F(KdrlBoardsTest, FlushesOnChannelChangeOverflowAndInterfaceOperations) {
  OpenVirtual(VrlBase::kVrl18);
  KdrlBoards::SetProperties(true, false);
  KdrlBoards::SendToQor9Port(9, 0x0101, false);
  KdrlBoards::SendToQor9Port(12, 0x0202, false);  // another channel: the first word is played
  EXPECT_EQ(KdrlBoards::CachedDigOut, 12);
  EXPECT_EQ(KdrlBoards::CachedSamples, 4);
  EXPECT_EQ(sim.Output(VrlBase::kVrl18, 9), 0x4000);
  KdrlBoards::ClearCache();

  // 4 + 3 x 680 = 2044 samples; a whole further pattern of 4 would pass 2047, so the next word flushes first
  for (int i = 0; i < 681; ++i) {
    KdrlBoards::SendToQor9Port(9, static_cast<uint16_t>(i & 0xFF), false);
    ASSERT_EQ(KdrlBoards::CachedSamples, 3 * i + 4) << i;
  }
  EXPECT_EQ(KdrlBoards::CachedSamples, 2044);
  EXPECT_LE(KdrlBoards::MaxSamples, 2047);
  KdrlBoards::SendToQor9Port(9, 0x0505, false);
  EXPECT_EQ(KdrlBoards::CachedSamples, 4);
  EXPECT_EQ(KdrlBoards::CachedCommands, 1);
  EXPECT_LE(KdrlBoards::MaxSamples, 2047);

  VrlReads::AdcUnits(0);  // any interface operation plays the cache first
  EXPECT_EQ(KdrlBoards::CachedSamples, 0);

  // switching caching off plays what was collected
  KdrlBoards::SendToQor9Port(9, 0x0606, false);
  KdrlBoards::SetProperties(false, false);
  EXPECT_EQ(KdrlBoards::CachedSamples, 0);
  // without caching each word leaves at once with its whole pattern
  KdrlBoards::SendToQor9Port(9, 0x0707, false);
  EXPECT_EQ(KdrlBoards::CachedCommands, 1);
}

// Words sent while caching is off only count for the trace: once caching is
// switched on, the first collected word starts a fresh pattern instead of
// joining samples that were never put in the cache.
TEST_F(KdrlBoardsTest, CachingSwitchedOnStartsAFreshPattern) {
  OpenVirtual(VrlBase::kVrl18);
  KdrlBoards::SetProperties(true, false);
  KdrlBoards::SendToQor9Port(9, 0x0111, false);
  KdrlBoards::ClearCache();  // a stale run left in the array
  KdrlBoards::SetProperties(false, false);
  KdrlBoards::SendToQor9Port(9, 0x0222, false);
  KdrlBoards::SendToQor9Port(9, 0x0333, false);  // both out at once
  KdrlBoards::SetProperties(true, false);
  KdrlBoards::SendToQor9Port(9, 0x0444, false);
  EXPECT_EQ(Cache(), (std::vector<uint16_t>{0xC444, 0x8444, 0xC444, 0x4000}));
  EXPECT_EQ(KdrlBoards::CachedCommands, 1);
}

TEST_F(KdrlBoardsTest, ClosedInterfaceSendsNothingAndTracesOnlyRealFlushes) {
  KdrlBoards::SetProperties(true, true);
  KdrlBoards::SendToQor9Port(9, 0x0101, false);
  EXPECT_EQ(KdrlBoards::CachedCommands, 0);
  size_t lines = NotebookCapture::Lines().size();
  KdrlBoards::FlushCache();
  EXPECT_EQ(NotebookCapture::Lines().size(), lines);
  OpenVirtual(VrlBase::kVrl18);
  KdrlBoards::SendToQor9Port(9, 0x0101, false);
  KdrlBoards::FlushCache();
  ASSERT_GT(NotebookCapture::Lines().size(), lines);
  EXPECT_EQ(NotebookCapture::Lines().back().text.rfind("CACHE: ", 0), 0u);
}

TEST_F(KdrlBoardsTest, Crn14AbsentLeavesBit15Cleared) {
  OpenVirtual(VrlBase::kVrl18);
  EXPECT_FALSE(KdrlBoards::Crn14Present());
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0x8000, 0);
}

}  // namespace
