/*
 * Exercises the SIO_ serial port calls without hardware: one side of a pseudo-terminal is listed
 * as the port, and the test plays the device on the other side. Each fixture installs its port
 * source before SIO_Init, which scans it, and releases the ports before the source goes away.
 * Ports are numbered from 1, and a lookup or open that fails gives 0. A port keeps its first error
 * until SIO_GetError fetches it, so the tests read errors at fixed points to keep an old message
 * from hiding a new one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "acquisition/devices/SerialPorts.h"
#include "platform/HostClock.h"
#include "platform/HostSerial.h"
#include "sim/serial/SimSerial.h"

namespace {

class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SimSerial::Open()) GTEST_SKIP() << "no pseudo-terminals on this system";
    SimSerial::Install();
    // The scan happens here, so the simulated port must already be installed or the count would
    // not be 1.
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
  // Number 2 lies past the only port: the name comes back empty and the error can be read under
  // that same number.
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
  // Only the line call adds a carriage return, so the three writes give "abc\r", "x" and "yz".
  EXPECT_EQ(SimSerial::Received(1.0), "abc\rxyz");
}

TEST_F(SerialPortsTest, BusyReadsTakeWhatIsWaiting) {
  const int32_t port = OpenPort();
  ASSERT_TRUE(SimSerial::Send("ABCDEFGH"));
  // The busy reads do not wait, so the bytes need time to cross the pseudo-terminal first.
  HostClock::SleepFor(0.05);
  char text[16];
  int32_t length = -1;
  // Room for 5 means 4 characters and the terminator; the other four bytes stay queued for the
  // next read.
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
  // The explicit length keeps the zero byte: 2 + 2 + 4 + 1 = 9. Built from the literal alone, the
  // string would end before it.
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
  // The length was 5 from the read before, so the call does write it on a time-out, and writes 0
  // although "z" is in the buffer.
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

// Every speed code opens the port at the rate it names, read back from the
// line itself; a code outside the table is 9600 baud.
TEST_F(SerialPortsTest, EachSpeedCodeOpensAtItsExactRate) {
  struct Case {
    int32_t code;
    int32_t baud;
  };
  const Case cases[] = {{0, 300},     {1, 600},      {2, 1200},     {3, 1800},    {4, 2400},   {5, 3600},
                        {6, 4800},    {7, 7200},     {8, 9600},     {9, 19200},   {10, 38400}, {11, 57600},
                        {12, 115200}, {13, 128000},  {14, 256000},  {15, 9600},   {-1, 9600}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed code " + std::to_string(c.code));
    SIO_Config config;
    SIO_GetDefaultConfig(&config);
    config.handshake = false;
    config.speed = c.code;
    const int32_t port = SIO_OpenPort("Sim", &config);
    const std::string error = Error(port);
    // A failed open returns 0, so its message was fetched under number 0.
    if (port == 0) {
      // A line that refuses the rate is not opened at another one.
      EXPECT_EQ(error.rfind("Error setting tty attributes " + SimSerial::SlavePath(), 0), 0u) << error;
      continue;
    }
    int32_t in = 0, out = 0;
    // The speed belongs to the terminal and not to one descriptor, so a second descriptor sees
    // what the port set. O_NONBLOCK keeps this open from waiting for a carrier.
    const int fd = open(SimSerial::SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(HostSerial::LineSpeed(fd, &in, &out));
    close(fd);
    EXPECT_EQ(out, c.baud);
    EXPECT_EQ(in, c.baud);
    // A port left open would refuse the open of the next case.
    EXPECT_EQ(SIO_ClosePort(port), 0);
  }
}

// Two pseudo-terminals listed as "Sim10" and then "Sim1".
class SerialPortsTwoTest : public ::testing::Test {
 protected:
  // Static because Scan is handed over as a plain function pointer and has no fixture object; -1
  // marks a side that is not open.
  static inline int masters[2] = {-1, -1};
  static inline std::string slaves[2];
  static int32_t Scan(HostSerial::Port* ports, int32_t capacity) {
    const char* names[2] = {"Sim10", "Sim1"};
    int32_t n = 0;
    for (; n < 2 && n < capacity; ++n) {
      std::snprintf(ports[n].name, sizeof ports[n].name, "%s", names[n]);
      std::snprintf(ports[n].callout, sizeof ports[n].callout, "%s", slaves[n].c_str());
      std::snprintf(ports[n].dialin, sizeof ports[n].dialin, "%s", slaves[n].c_str());
    }
    return n;
  }
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      masters[i] = posix_openpt(O_RDWR | O_NOCTTY);
      if (masters[i] < 0 || grantpt(masters[i]) != 0 || unlockpt(masters[i]) != 0 || ptsname(masters[i]) == nullptr) {
        // The skip leaves SetUp at once, but TearDown still runs and closes whatever was opened
        // before.
        GTEST_SKIP() << "no pseudo-terminals on this system";
      }
      // Copied into a string because the next ptsname call may overwrite the buffer it returns.
      slaves[i] = ptsname(masters[i]);
    }
    HostSerial::Install(&Scan);
    SIO_Init();
    ASSERT_EQ(SIO_PortCount(), 2);
  }
  void TearDown() override {
    SIO_Release();
    HostSerial::Install(nullptr);
    for (int& m : masters) {
      if (m >= 0) close(m);
      m = -1;
    }
  }
};

TEST_F(SerialPortsTwoTest, OpeningPrefersTheExactName) {
  EXPECT_EQ(SIO_PortLookup("Sim1"), 1);  // the lookup itself compares the text's length only
  // "Sim1" also begins "Sim10", which is port 1, so a result of 2 shows that the open tries whole
  // names first.
  const int32_t port = SIO_OpenPort("Sim1", nullptr);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(SIO_OpenPort("Sim10", nullptr), 1);
  // Without an exact name the first port the text begins stays the rule.
  SIO_Release();
  SIO_Init();
  EXPECT_EQ(SIO_OpenPort("Sim", nullptr), 1);
}

TEST(SerialPorts, DefaultConfiguration) {
  SIO_Config c;
  // The structure is not initialised beforehand, so the values checked below must all come from
  // this call. Speed code 8 is the 9600 baud of the table above.
  SIO_GetDefaultConfig(&c);
  EXPECT_EQ(c.speed, 8);
  EXPECT_EQ(c.stopBits, 3);
  EXPECT_EQ(c.parity, 0);
  EXPECT_EQ(c.dataBits, 3);
  EXPECT_EQ(c.reserved, 0);
  EXPECT_TRUE(c.handshake);
}

}  // namespace
