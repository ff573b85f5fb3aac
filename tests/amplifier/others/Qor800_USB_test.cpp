/*
 * Drives the USB link of the Qor800 driver against a simulated HID device, checking its command
 * queue, send pacing, reply handling, echo lines and loss of the device. Driver and simulator read
 * one virtual clock, so time passes only where a test moves it. Opening the link sends a probe,
 * whose answer later comes back as an ordinary reply. After that a test queues commands, moves the
 * clock and runs single steps of the periodic task. The driver's state is static, so the fixture
 * resets it around each test.
 */
#include "amplifier/others/Qor800_USB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hid/SimHid.h"
#include "sim/hid/SimQor800.h"
#include "ui/windows/TermIO.h"

namespace {

// In seconds. Tests move it by hand, which makes send times and reply due times exactly
// repeatable.
double VirtualNow = 1000.0;
double VirtualClock() { return VirtualNow; }

std::vector<std::string> UsbLines;
void ObserveUsb(Strings::CStr line, bool) { UsbLines.emplace_back(line.p); }

class Qor800UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qor800_USB::ModuleInit();
    SimHid::Reset();
    SimHid::Install();
    VirtualNow = 1000.0;
    SimHid::SetClock(&VirtualClock);
    Qor800_USB::Clock = &VirtualClock;
    Qor800_USB::InitModule();
    Qor800_USB::Flush();
    Qor800_USB::DebugEcho = false;
    Qor800_USB::SendDelay = Qor800_USB::kDefaultSendDelay;
    // The clock starts at 1000, so a next send time of 0 lets the first queued command go out at
    // once.
    Qor800_USB::NextSendTime = 0;
    UsbLines.clear();
    TermIO::Flush();
    TermIO::AddObserver(&ObserveUsb);
  }
  // The observer goes first, so nothing printed during the shutdown lands in UsbLines.
  // ProbeTimeout is put back here because SetUp does not set it and one test shortens it.
  void TearDown() override {
    TermIO::RemoveObserver(&ObserveUsb);
    Qor800_USB::Shutdown();
    Qor800_USB::Flush();
    Qor800_USB::InitModule();
    Qor800_USB::Clock = nullptr;
    Qor800_USB::ProbeTimeout = 5.0;
    SimHid::Remove();
    SimHid::Reset();
    SimQor800::Reset();
  }
  std::vector<std::string> Queue() {
    std::vector<std::string> q;
    for (int32_t i = 0; i < Qor800_USB::OutputCount; ++i) q.emplace_back(Qor800_USB::OutputFifo[i]);
    return q;
  }
  // Fills the queue through the normal append, so the starting list must itself survive the
  // queueing rules; the check catches one that gets merged or reordered.
  void SetQueue(const std::vector<std::string>& q) {
    Qor800_USB::Flush();
    for (const auto& c : q) Qor800_USB::AppendToOutputFifo(c.c_str());
    ASSERT_EQ(Queue(), q);
  }
  struct Step {
    bool detached = false, overflow = false, idleQueued = false;
    std::string reply;
  };
  // One pass of the periodic task. The reply buffer starts zeroed, so a pass without an answer
  // reads as "".
  Step Run(const char* idle = "") {
    Step s;
    char reply[Qor800_USB::kLineSize] = {};
    Qor800_USB::PeriodicTask(s.detached, s.overflow, idle, s.idleQueued, reply);
    s.reply = reply;
    return s;
  }
};

TEST_F(Qor800UsbTest, QueueingRules) {
  struct Case {
    std::vector<std::string> before;
    std::string command;
    std::vector<std::string> after;
  };
  // Set commands and soft_reset go ahead of waiting queries but behind earlier sets. A repeated
  // query is not added twice. "set_gain 2" replaces "set_gain 1" when that is the last entry, but
  // with "get_vmon" behind it both sets stay, in order.
  const Case cases[] = {
      {{"set_gain 1"}, "set_gain 2", {"set_gain 2"}},
      {{"get_vmon", "get_imon"}, "set_mode vc", {"set_mode vc", "get_vmon", "get_imon"}},
      {{"set_gain 1", "get_vmon"}, "set_gain 2", {"set_gain 1", "set_gain 2", "get_vmon"}},
      {{"get_vmon"}, "get_vmon", {"get_vmon"}},
      {{"get_vmon"}, "get_imon", {"get_vmon", "get_imon"}},
      {{"soft_reset"}, "soft_reset", {"soft_reset"}},
      {{"set_vhold  1.000E-02", "get_mode"}, "soft_reset", {"set_vhold  1.000E-02", "soft_reset", "get_mode"}},
  };
  for (const Case& c : cases) {
    SetQueue(c.before);
    Qor800_USB::AppendToOutputFifo(c.command.c_str());
    EXPECT_EQ(Queue(), c.after) << c.command;
  }
}

TEST_F(Qor800UsbTest, QueueHoldsFiftyAndCutsLongCommands) {
  // The names all differ, so none replaces another: set_x0 to set_x49 fill the 50 places and
  // set_x50 is dropped.
  for (int i = 0; i < 51; ++i) Qor800_USB::AppendToOutputFifo(("set_x" + std::to_string(i) + " 1").c_str());
  EXPECT_EQ(Qor800_USB::OutputCount, 50);
  EXPECT_STREQ(Qor800_USB::OutputFifo[49], "set_x49 1");
  Qor800_USB::Flush();
  Qor800_USB::AppendToOutputFifo(std::string(80, 'a').c_str());
  EXPECT_EQ(std::string(Qor800_USB::OutputFifo[0]), std::string(63, 'a'));
  Qor800_USB::PrependToOutputFifo("soft_reset");
  Qor800_USB::PrependToOutputFifo("soft_reset");
  // The cut command plus one soft_reset: prepending what already stands in front adds nothing.
  EXPECT_EQ(Qor800_USB::OutputCount, 2);
  EXPECT_STREQ(Qor800_USB::OutputFifo[0], "soft_reset");
}

TEST_F(Qor800UsbTest, OpeningFindsTheAmplifierAndProbesIt) {
  EXPECT_FALSE(Qor800_USB::Initialize(0, 0, false));
  EXPECT_STREQ(Qor800_USB::ErrorText, "QOR800: USB port initialization failed.");
  const int32_t id = SimQor800::Add();
  ASSERT_TRUE(Qor800_USB::Initialize(0, 0, false));
  // A requested delay of 0 ends up as 0.05 s.
  EXPECT_DOUBLE_EQ(Qor800_USB::SendDelay, 0.05);
  EXPECT_TRUE(Qor800_USB::IsConnected());
  EXPECT_EQ(SimHid::Commands(id), std::vector<std::string>{"get_revision"});
  // Open already: nothing changes.
  EXPECT_TRUE(Qor800_USB::Initialize(0.2, 0, true));
  EXPECT_DOUBLE_EQ(Qor800_USB::SendDelay, 0.05);
  // The probe's own answer is an ordinary reply.
  VirtualNow += 0.01;
  EXPECT_EQ(Run().reply, "get_revision 2.10");
}

TEST_F(Qor800UsbTest, AHungProbeFailsTheOpening) {
  const int32_t id = SimQor800::Add();
  SimHid::SetHangingSends(id, true);
  Qor800_USB::ProbeTimeout = 0.05;
  EXPECT_FALSE(Qor800_USB::Initialize(0.01, 0, false));
  EXPECT_STREQ(Qor800_USB::ErrorText, "QOR800: USB port not responding.");
  // A failed probe must also close the link again, on the driver's side and on the device's.
  EXPECT_FALSE(Qor800_USB::IsOpen());
  EXPECT_FALSE(SimHid::IsOpen(id));
}

TEST_F(Qor800UsbTest, OneSendPerDelayAndIdleCommandOnlyWhenEmpty) {
  const int32_t id = SimQor800::Add();
  SimQor800::SetLatency(0);
  // 0.125 and 0.0625 are exact in binary, so two half steps added to 1000 land precisely on the
  // next send time, with no rounding to make it miss.
  ASSERT_TRUE(Qor800_USB::Initialize(0.125, 0, false));
  std::vector<std::string> replies;
  auto step = [&](const char* idle) {
    Step s = Run(idle);
    if (!s.reply.empty()) replies.push_back(s.reply);
    return s;
  };
  Qor800_USB::AppendToOutputFifo("set_remote on");
  Qor800_USB::AppendToOutputFifo("get_gain");
  Step s = step("get_change");
  EXPECT_FALSE(s.idleQueued);
  EXPECT_EQ(SimHid::Commands(id).back(), "set_remote on");
  VirtualNow += 0.0625;  // not yet
  step("get_change");
  // The probe and "set_remote on"; "get_gain" still waits.
  EXPECT_EQ(SimHid::Commands(id).size(), 2u);
  VirtualNow += 0.0625;
  s = step("get_change");
  EXPECT_EQ(SimHid::Commands(id).back(), "get_gain");
  EXPECT_FALSE(s.idleQueued);
  VirtualNow += 0.125;
  s = step("get_change");
  EXPECT_TRUE(s.idleQueued);
  EXPECT_EQ(SimHid::Commands(id).back(), "get_change");
  // Empty idle command and empty queue: nothing is sent.
  VirtualNow += 0.125;
  const size_t before = SimHid::Commands(id).size();
  s = step("");
  EXPECT_FALSE(s.idleQueued);
  EXPECT_EQ(SimHid::Commands(id).size(), before);
  // Replies come one per step, in order.
  for (int i = 0; i < 6; ++i) step("");
  // The last answer belongs to the idle "get_change": it reports the changed remote setting
  // instead of repeating the command.
  EXPECT_EQ(replies, (std::vector<std::string>{"get_revision 2.10", "set_remote on", "get_gain 1", "get_remote on"}));
}

TEST_F(Qor800UsbTest, SendDelayChangeMovesThePendingSend) {
  SimQor800::Add();
  ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
  Qor800_USB::AppendToOutputFifo("get_gain");
  Run();
  EXPECT_DOUBLE_EQ(Qor800_USB::NextSendTime, VirtualNow + 0.05);
  Qor800_USB::SetSendDelay(0.01);
  // The pending send moves from 1000.05 to 1000.01; the tolerance absorbs rounding.
  EXPECT_NEAR(Qor800_USB::NextSendTime, VirtualNow + 0.01, 1e-9);
}

TEST_F(Qor800UsbTest, RepliesAreCutCountedAndOverflowIsReportedOnce) {
  const int32_t id = SimQor800::Add();
  ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, true));
  VirtualNow += 0.01;
  Run();  // the probe's answer
  // Also restarts the received count, which the probe's answer had already raised.
  Qor800_USB::Flush();
  UsbLines.clear();
  SimHid::QueueReport(id, "", VirtualNow);
  SimHid::QueueReport(id, std::string(64, 'x'), VirtualNow);  // no terminator
  for (int i = 0; i < 50; ++i) SimHid::QueueReport(id, "get_vmon " + std::to_string(i), VirtualNow);
  Step s = Run();
  EXPECT_EQ(Qor800_USB::ReceivedCount, 52);
  EXPECT_EQ(s.reply, std::string(63, 'x'));
  EXPECT_TRUE(s.overflow);
  EXPECT_FALSE(Run().overflow);
  // The empty report was counted and echoed but not queued.
  ASSERT_GE(UsbLines.size(), 2u);
  EXPECT_EQ(UsbLines[0].substr(0, 16), "received:      1");
  EXPECT_EQ(UsbLines[0].substr(UsbLines[0].size() - 2), "\"\"");
  // 52 reports less the empty one make 51; the queue holds 50, so one is lost, and the two passes
  // took one reply each: 48.
  EXPECT_EQ(Qor800_USB::InputCount, 48);
}

TEST_F(Qor800UsbTest, EchoLinesShowCountTimeAndText) {
  SimQor800::Add();
  ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, true));
  UsbLines.clear();
  Qor800_USB::AppendToOutputFifo("get_gain");
  Run();
  // Only the send is echoed, as the probe's answer is not yet due at this clock time.
  ASSERT_EQ(UsbLines.size(), 1u);
  // 1000 s of program time is 00:16:40.
  EXPECT_EQ(UsbLines[0], "sending:       1 - 00:16:40.000 - \"get_gain\"");
}

TEST_F(Qor800UsbTest, UnplugIsReportedOnceAndClosesTheLink) {
  const int32_t id = SimQor800::Add();
  ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
  SimHid::Unplug(id);
  Qor800_USB::AppendToOutputFifo("get_gain");
  Step s = Run();
  EXPECT_TRUE(s.detached);
  EXPECT_FALSE(Qor800_USB::IsOpen());
  EXPECT_FALSE(Qor800_USB::IsConnected());
  EXPECT_FALSE(Run().detached);
  // A closed link keeps its queue and sends nothing.
  EXPECT_EQ(Qor800_USB::OutputCount, 1);
}

TEST_F(Qor800UsbTest, RepliesArriveOnlyWhenDue) {
  SimQor800::Add();
  // Set before opening, because the probe sent there is already answered with this delay. The
  // steps below then check 0.49 s and 0.51 s, either side of it.
  SimQor800::SetLatency(0.5);
  ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
  EXPECT_EQ(Run().reply, "");
  VirtualNow += 0.49;
  EXPECT_EQ(Run().reply, "");
  VirtualNow += 0.02;
  EXPECT_EQ(Run().reply, "get_revision 2.10");
}

}  // namespace
