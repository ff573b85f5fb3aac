#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "acquisition/devices/UnivUSB.h"
#include "platform/HostClock.h"
#include "sim/hid/SimHid.h"

namespace {

class UnivUSBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimHid::Reset();
    SimHid::Install();
  }
  void TearDown() override {
    ShutdownAll();
    SimHid::Remove();
    SimHid::Reset();
  }
  void ShutdownAll() {
    for (UnivUSB_Handle h : opened_) UnivUSB_Shutdown(h);
    opened_.clear();
  }
  UnivUSB_Handle Open(int32_t product, int32_t n = 1) {
    UnivUSB_Handle h = UnivUSB_Initialize(SimHid::kVendor, product, n);
    if (h != nullptr) opened_.push_back(h);
    return h;
  }
  std::string Status(UnivUSB_Handle h) {
    char text[256];
    UnivUSB_GetStatus(h, text, sizeof text);
    return text;
  }
  std::vector<UnivUSB_Handle> opened_;
  int replies_ = 0;
};

TEST_F(UnivUSBTest, DevicesAreFoundByVendorProductAndPlace) {
  SimHid::AddDevice(SimHid::kVendor, 4099, 7);
  SimHid::AddToneGenerator();
  EXPECT_EQ(Open(4098, 2), nullptr);
  UnivUSB_Handle tone = Open(4098, 1);
  ASSERT_NE(tone, nullptr);
  int32_t version = 0;
  UnivUSB_GetVersion(tone, &version);
  EXPECT_EQ(version, 0x0102);
  EXPECT_EQ(Status(tone), "OK");
  EXPECT_FALSE(UnivUSB_GetStatus(tone, nullptr, 0));
  EXPECT_EQ(Open(0x9999, 1), nullptr);
  char text[64];
  EXPECT_TRUE(UnivUSB_GetStatus(nullptr, text, sizeof text));
  EXPECT_STREQ(text, "Invalid Device Handle");
}

TEST_F(UnivUSBTest, CommandsAndRepliesAre64ByteTexts) {
  const int32_t id = SimHid::AddToneGenerator();
  SimHid::ScriptReply(id, "Version", "Lun12 V1.2");
  UnivUSB_Handle h = Open(4098);
  ASSERT_NE(h, nullptr);
  static std::string got;
  got.clear();
  UnivUSB_RegisterReplyCallback(h, [](const char* reply, void* argument) {
    got = reply;
    *static_cast<int*>(argument) += 1;
  }, &replies_);
  EXPECT_EQ(UnivUSB_Command(h, "Version?"), 0);
  EXPECT_EQ(SimHid::Commands(id), (std::vector<std::string>{"Version?"}));
  UnivUSB_RunLoop();
  EXPECT_EQ(got, "Lun12 V1.2");
  EXPECT_EQ(replies_, 1);
  UnivUSB_RunLoop();
  EXPECT_EQ(replies_, 1);
  char buffer[64];
  UnivUSB_Reply(h, buffer);  // nothing waiting
  EXPECT_EQ(Status(h), "No Reply from Device");
}

TEST_F(UnivUSBTest, TheFirstErrorStaysUntilFlushed) {
  const int32_t id = SimHid::AddToneGenerator();
  UnivUSB_Handle h = Open(4098);
  char buffer[64];
  UnivUSB_Reply(h, buffer);
  EXPECT_EQ(Status(h), "No Reply from Device");
  SimHid::Unplug(id);
  EXPECT_NE(UnivUSB_Command(h, "SetToneVolume 1"), 0);
  EXPECT_EQ(Status(h), "No Reply from Device");
  UnivUSB_Flush(h);
  EXPECT_EQ(Status(h), "OK");
  EXPECT_NE(UnivUSB_Command(h, "SetToneVolume 1"), 0);
  EXPECT_EQ(Status(h), "No Connection to Device");
}

TEST_F(UnivUSBTest, UnplugCallsTheDetachProcedureOnceAndEndsTheHandle) {
  const int32_t id = SimHid::AddToneGenerator();
  SimHid::ScriptReply(id, "", "late reply");
  UnivUSB_Handle h = Open(4098);
  static int detached = 0, replies = 0;
  detached = replies = 0;
  UnivUSB_RegisterDetachNotification(h, [](void*) { ++detached; }, nullptr);
  UnivUSB_RegisterReplyCallback(h, [](const char*, void*) { ++replies; }, nullptr);
  SimHid::Unplug(id);
  UnivUSB_RunLoop();
  UnivUSB_RunLoop();
  EXPECT_EQ(detached, 1);
  EXPECT_EQ(UnivUSB_DeviceCount(), 0);
  EXPECT_EQ(UnivUSB_Command(h, "x"), -1);  // no longer listed: ignored
  EXPECT_EQ(replies, 0);
  opened_.clear();
}

TEST_F(UnivUSBTest, PortTestTimesOutOnASendThatNeverCompletes) {
  const int32_t id = SimHid::AddToneGenerator();
  UnivUSB_Handle h = Open(4098);
  EXPECT_FALSE(UnivUSB_TestPort(h, "SetToneVolume 0", 1.0));
  SimHid::SetHangingSends(id, true);
  const double start = HostClock::ElapsedSeconds();
  EXPECT_TRUE(UnivUSB_TestPort(h, "SetToneVolume 0", 0.05));
  const double took = HostClock::ElapsedSeconds() - start;
  EXPECT_GE(took, 0.05);
  EXPECT_LT(took, 0.05 + 0.5);  // one 0.01 s step, with room for a loaded machine
  EXPECT_EQ(SimHid::Commands(id).size(), 2u);
}

// A device whose send ignores the abort (the host's USB stack ends a blocked
// report only by its own time-out): the port test gives the send up within
// its bound instead of waiting for it; while that send still runs no second
// send is started; once it has ended the next port test runs.
TEST_F(UnivUSBTest, PortTestGivesUpASendThatIgnoresTheAbort) {
  const int32_t id = SimHid::AddToneGenerator();
  UnivUSB_Handle h = Open(4098);
  struct Line {
    std::atomic<bool> hold{true};
    std::atomic<int32_t> held{0};
  };
  auto line = std::make_shared<Line>();
  SimHid::SetResponder(id, [line](const std::string&) {
    if (!line->hold.load()) return;
    ++line->held;
    const auto start = std::chrono::steady_clock::now();
    while (line->hold.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  double start = HostClock::ElapsedSeconds();
  EXPECT_TRUE(UnivUSB_TestPort(h, "SetToneVolume 0", 0.05));
  double took = HostClock::ElapsedSeconds() - start;
  EXPECT_GE(took, 0.05);
  EXPECT_LT(took, 0.05 + 1.0 + 1.0);  // the time-out, the give-up bound, room for a loaded machine
  EXPECT_EQ(line->held.load(), 1);

  // the first send is still inside the device: the port does not answer
  start = HostClock::ElapsedSeconds();
  EXPECT_TRUE(UnivUSB_TestPort(h, "SetToneVolume 1", 0.05));
  EXPECT_LT(HostClock::ElapsedSeconds() - start, 0.05 + 1.0 + 1.0);
  EXPECT_EQ(SimHid::Commands(id).size(), 1u) << "no second send beside the first";

  line->hold = false;  // the device lets the first send go
  EXPECT_FALSE(UnivUSB_TestPort(h, "SetToneVolume 2", 1.0));
  ASSERT_EQ(SimHid::Commands(id).size(), 2u);
  EXPECT_EQ(SimHid::Commands(id).back(), "SetToneVolume 2");
}

// The device shut down (the program closing the amplifier's link) in each
// state of the port test's send: none sent yet, a send that has ended, and
// a send given up while the device still holds it. The shutdown returns
// within the send's bound; the device is not closed under the held send
// (the host's library would free it under the write), and the send, once
// it ends, does not touch the shut-down device's record; the device opened
// again answers the next port test.
TEST_F(UnivUSBTest, AShutdownInEachStateOfThePortTestsSendAndTheNextTest) {
  struct Line {
    std::atomic<bool> hold{false};
    std::atomic<int32_t> held{0};
  };
  enum State { kNoSend, kSendEnded, kSendHeld };
  const struct {
    const char* name;
    State state;
  } cases[] = {{"no send yet", kNoSend}, {"a send that has ended", kSendEnded}, {"a send given up", kSendHeld}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimHid::Reset();
    SimHid::Install();
    const int32_t id = SimHid::AddToneGenerator();
    UnivUSB_Handle h = UnivUSB_Initialize(SimHid::kVendor, 4098, 1);
    ASSERT_NE(h, nullptr);
    auto line = std::make_shared<Line>();
    SimHid::SetResponder(id, [line](const std::string&) {
      if (!line->hold.load()) return;
      ++line->held;
      const auto start = std::chrono::steady_clock::now();
      while (line->hold.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (c.state == kSendEnded) EXPECT_FALSE(UnivUSB_TestPort(h, "SetToneVolume 0", 1.0));
    if (c.state == kSendHeld) {
      line->hold = true;
      EXPECT_TRUE(UnivUSB_TestPort(h, "SetToneVolume 0", 0.05));
      EXPECT_EQ(line->held.load(), 1);
    }
    const double start = HostClock::ElapsedSeconds();
    UnivUSB_Shutdown(h);
    EXPECT_LT(HostClock::ElapsedSeconds() - start, 1.0 + 1.0);  // the give-up bound, room for a loaded machine
    EXPECT_EQ(UnivUSB_DeviceCount(), 0);
    EXPECT_EQ(SimHid::ClosesUnderAWrite(), 0) << "the device was closed under the send";
    // the device lets the held send go, and it leaves
    const size_t sent = SimHid::Commands(id).size();
    line->hold = false;
    UnivUSB_Handle again = UnivUSB_Initialize(SimHid::kVendor, 4098, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(UnivUSB_TestPort(again, "SetToneVolume 3", 1.0));
    EXPECT_EQ(Status(again), "OK");
    ASSERT_EQ(SimHid::Commands(id).size(), sent + 1);
    EXPECT_EQ(SimHid::Commands(id).back(), "SetToneVolume 3");
    UnivUSB_Shutdown(again);
  }
}

}  // namespace
