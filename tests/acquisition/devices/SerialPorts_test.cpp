#include <gtest/gtest.h>

#include <string>

#include "acquisition/devices/SerialPorts.h"
#include "platform/HostClock.h"
#include "sim/serial/SimSerial.h"

namespace {

class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SimSerial::Open()) GTEST_SKIP() << "no pseudo-terminals on this system";
    SimSerial::Install();
    SIO_Init();
    ASSERT_EQ(SIO_PortCount(), 1);
  }
  void TearDown() override {
    SIO_Release();
    SimSerial::Remove();
    SimSerial::Close();
  }
  int32_t OpenPort() {
    const int32_t port = SIO_OpenPort("Sim", nullptr);
    char error[256];
    SIO_GetError(port, error, sizeof error);  // a terminal without modem lines says so at open
    return port;
  }
  static std::string Error(int32_t port) {
    char error[256] = {};
    SIO_GetError(port, error, sizeof error);
    return error;
  }
};

TEST_F(SerialPortsTest, PortsAreListedAndLookedUpByName) {
  char name[64];
  SIO_GetPortName(1, name, sizeof name);
  EXPECT_STREQ(name, "SimSerial0");
  EXPECT_EQ(SIO_PortLookup(""), 1);
  EXPECT_EQ(SIO_PortLookup("SimS"), 1);
  EXPECT_EQ(SIO_PortLookup("SimSerial1"), 0);
  SIO_GetPortName(2, name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(Error(2), "Illegal serial port");
  char four[4];
  SIO_GetPortName(1, four, sizeof four);
  EXPECT_EQ(std::string(four, 4), "SimS");  // filled whole, without a terminator
}

TEST_F(SerialPortsTest, WritesReachTheDevice) {
  const int32_t port = OpenPort();
  ASSERT_EQ(port, 1);
  SIO_WriteLine(port, "abc");
  SIO_WriteChar(port, 'x');
  SIO_WriteString(port, "yz");
  EXPECT_EQ(SimSerial::Received(1.0), "abc\rxyz");
}

TEST_F(SerialPortsTest, BusyReadsTakeWhatIsWaiting) {
  const int32_t port = OpenPort();
  ASSERT_TRUE(SimSerial::Send("ABCDEFGH"));
  HostClock::SleepFor(0.05);
  char text[16];
  int32_t length = -1;
  EXPECT_EQ(SIO_BusyReadString(port, text, 5, &length), -2);
  EXPECT_STREQ(text, "ABCD");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(Error(port), "Read overflow");
  EXPECT_EQ(SIO_BusyReadString(port, text, 16, &length), 0);
  EXPECT_STREQ(text, "EFGH");
  char ch = 0;
  EXPECT_EQ(SIO_BusyReadChar(port, &ch), -1);
  EXPECT_EQ(Error(port), "Read error");
}

TEST_F(SerialPortsTest, LazyReadsEndAtTheTerminatorOrTheTimeOut) {
  const int32_t port = OpenPort();
  SIO_SetLazyTimeout(port, 30);
  ASSERT_TRUE(SimSerial::Send(std::string("ok\n\rnext\0", 9)));
  char text[32];
  int32_t length = -1;
  EXPECT_EQ(SIO_LazyReadLine(port, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "ok");
  EXPECT_EQ(length, 2);
  EXPECT_EQ(SIO_LazyReadString(port, text, sizeof text, &length), 0);
  EXPECT_EQ(length, 5);  // the zero byte counted
  EXPECT_STREQ(text, "next");
  SIO_SetLazyTimeout(port, 0);
  ASSERT_TRUE(SimSerial::Send("z"));
  HostClock::SleepFor(0.05);
  EXPECT_EQ(SIO_LazyReadLine(port, text, sizeof text, &length), -1);  // one byte tried, no terminator
  EXPECT_STREQ(text, "z");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Error(port), "Read timeout");
}

TEST_F(SerialPortsTest, OpenAndCloseRules) {
  const int32_t port = OpenPort();
  ASSERT_EQ(port, 1);
  EXPECT_EQ(SIO_OpenPort("Sim", nullptr), 0);
  EXPECT_EQ(SIO_OpenPort("Unknown", nullptr), 0);
  EXPECT_EQ(SIO_CTS_High(port), -1);
  EXPECT_EQ(Error(port), "Port is busy/open");  // the first error stayed
  EXPECT_EQ(SIO_ClosePort(port), 0);
  EXPECT_EQ(SIO_CTS_High(port), -1);
  EXPECT_EQ(Error(port), "Port not open");
  EXPECT_EQ(SIO_ClosePort(port), 0);
  // A rescan closes open ports first; the port opens again afterwards.
  ASSERT_EQ(OpenPort(), 1);
  SIO_Init();
  ASSERT_EQ(SIO_PortCount(), 1);
  EXPECT_EQ(OpenPort(), 1);
}

TEST(SerialPorts, DefaultConfiguration) {
  SIO_Config c;
  SIO_GetDefaultConfig(&c);
  EXPECT_EQ(c.speed, 8);
  EXPECT_EQ(c.stopBits, 3);
  EXPECT_EQ(c.parity, 0);
  EXPECT_EQ(c.dataBits, 3);
  EXPECT_EQ(c.reserved, 0);
  EXPECT_TRUE(c.handshake);
}

}  // namespace
