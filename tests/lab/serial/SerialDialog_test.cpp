// The serial device: the escape notation, the settings, and the traffic
// with a line device on the simulated port (sent texts, echoed lines, a
// device that answers late, not at all, with garbage, or is unplugged).
#include "lab/serial/SerialDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/devices/SerialPorts.h"
#include "config/Setup.h"
#include "lab/serial/SerialPort.h"
#include "platform/HostSerial.h"
#include "sim/serial/SimSerial.h"
#include "tests/lab/serial/SerialSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

std::string Escaped(const std::string& raw) {
  char out[1025] = {};
  const int32_t n = SerialDialog::MakeEscapedString(Strings::CStr::Of(raw), out);
  EXPECT_EQ(n, static_cast<int32_t>(std::string(out).size()));
  return out;
}

std::string Raw(const std::string& escaped, int32_t* count = nullptr) {
  char out[1025] = {};
  const int32_t n = SerialDialog::RemoveEscapedChars(Strings::CStr::Of(escaped), out);
  if (count != nullptr) *count = n;
  return std::string(out, static_cast<size_t>(n));
}

TEST(SerialEscapes, BothWays) {
  const std::string raw = {13, 10, 92, 27, 65};
  EXPECT_EQ(Escaped(raw), "\\r\\l\\\\\\033A");
  EXPECT_EQ(Escaped(raw).size(), 11u);
  int32_t count = 0;
  EXPECT_EQ(Raw("\\r\\l\\\\\\033A", &count), raw);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Escaped("\x7f\xe9 ok"), "\x7f\xe9 ok") << "32 and above stand for themselves";

  struct Case {
    const char* escaped;
    std::string raw;
  };
  const Case cases[] = {
      {"\\R\\L", {13, 10}},
      {"a\\9ab", "a?"},           // not octal: "?" and four characters consumed
      {"\\08xy", "?y"},
      {"\\101\\377", {65, static_cast<char>(255)}},
      {"\\777", {static_cast<char>(0xFF)}},  // the low 8 bits
      {"ab\\", "ab\\"},           // a final lone backslash stays
      {"\\q", "\\q"},             // so does one before another character
      {"x\\1", "x?"},             // a number cut short by the end of the text
      {"x\\12", "x?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Raw(c.escaped), c.raw) << c.escaped;

  // A number cut short ends the text: nothing beyond its end is read.
  char text[8] = {'x', '\\', '1', 0, '7', '7', 'Z', 0};
  char out[16] = {};
  EXPECT_EQ(SerialDialog::RemoveEscapedChars(Strings::CStr(text, 4), out), 2);
  EXPECT_STREQ(out, "x?");

  char normal[32] = "a\\q\\R";
  SerialDialog::CheckEscapedChars(normal);
  EXPECT_STREQ(normal, "a\\\\q\\r");
  // A text that does not fit is cut before the escape that would not fit.
  char small[6] = {};
  EXPECT_EQ(SerialDialog::MakeEscapedString(Strings::CStr::Of("ab\x1b"), small), 2);
  EXPECT_STREQ(small, "ab");
}

class SerialDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerialDialog::ModuleInit();
    serialtest::Unplug();
    NotebookCapture::ClearLines();
    if (!serialtest::Plug()) GTEST_SKIP() << "no pseudo-terminals on this system";
  }
  void TearDown() override { serialtest::Unplug(); }
  static std::vector<std::string> Lines(bool alerts) {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert == alerts) out.push_back(l.text);
    return out;
  }
  // Polls like the main event filter until the input holds `what` or a
  // second has passed.
  static void PollFor(const std::string& what) {
    for (int i = 0; i < 100; ++i) {
      SerialDialog::PeriodicTask();
      if (std::string(SerialDialog::LastInput).find(what) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST_F(SerialDialogTest, OpensWithItsLineSettingsAndSendsTheStartUpString) {
  // (A pseudo-terminal keeps 8 data bits without parity whatever is asked.)
  struct Case {
    uint8_t settings[6];
    speed_t speed;
    bool twoStops, xon, rtscts;
  };
  const Case cases[] = {
      {{8, 0, 0, 3, 1, 0}, B9600, false, true, false},
      {{10, 1, 1, 2, 0, 1}, B57600, true, false, true},  // 1.5 stop bits: two; no 38400 in the list
      {{11, 2, 2, 0, 0, 0}, B115200, true, false, false},
      {{0, 0, 0, 3, 0, 0}, B300, false, false, false},
  };
  for (const Case& c : cases) {
    std::memcpy(SerialDialog::SerialParams.PortSettings, c.settings, 6);
    Strings::Assign(SerialDialog::SerialParams.StartupString, "INIT\\r");
    ASSERT_TRUE(serialtest::OpenFirstPort());
    termios t{};
    ASSERT_TRUE(SimSerial::LineSettings(t));
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
    EXPECT_EQ(SimSerial::Received(1.0), "INIT\r");
    SerialPort::Close(1);
  }
  // A setting beyond its list opens nothing: the port never runs at the
  // list's last speed or word length instead.
  const uint8_t beyond[][6] = {{14, 0, 0, 3, 1, 0}, {8, 0, 0, 4, 1, 0}, {8, 0, 0, 3, 2, 0}};
  for (const auto& bad : beyond) {
    std::memcpy(SerialDialog::SerialParams.PortSettings, bad, 6);
    NotebookCapture::ClearLines();
    EXPECT_FALSE(serialtest::OpenFirstPort());
    EXPECT_FALSE(SerialPort::IsOpen(1));
    EXPECT_EQ(Lines(true), std::vector<std::string>{"Illegal serial port settings"});
  }
}

TEST_F(SerialDialogTest, SendingAndTheEchoOfCompleteLines) {
  Setup::Settings.SerialWrite = true;
  // Closed: nothing goes out.
  SerialDialog::SendString("X");
  EXPECT_EQ(Lines(true), std::vector<std::string>{"Serial Port not open."});
  ASSERT_TRUE(serialtest::OpenFirstPort());
  NotebookCapture::ClearLines();
  Strings::Assign(SerialDialog::LastInput, "old");
  SerialDialog::SendString("GO\\r");
  EXPECT_EQ(SerialDialog::LastInput[0], 0) << "sending forgets the input";
  EXPECT_EQ(SimSerial::Received(1.0), "GO\r");
  SerialDialog::SendString("\\000late");  // begins with a zero byte: nothing to send
  EXPECT_EQ(SimSerial::Received(0.05), "");
  EXPECT_EQ(Lines(false), (std::vector<std::string>{"Serial-Send: \"GO\\r\"", "Serial-Send: \"\\000late\""}));

  NotebookCapture::ClearLines();
  ASSERT_TRUE(SimSerial::Send("ok\r\n7\r"));
  PollFor("7\\r");
  EXPECT_STREQ(SerialDialog::LastInput, "ok\\r\\l7\\r");
  EXPECT_EQ(Lines(false), (std::vector<std::string>{"Serial-Read: \"ok\\r\"", "             \"\\l7\\r\""}));

  // Input without a line end gathers; after a line end the next read
  // starts a new input.
  SerialDialog::LastInput[0] = 0;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(SimSerial::Send("ab"));
  PollFor("ab");
  ASSERT_TRUE(SimSerial::Send("c\r"));
  PollFor("\\r");
  EXPECT_STREQ(SerialDialog::LastInput, "abc\\r");
  ASSERT_TRUE(SimSerial::Send("d"));
  PollFor("d");
  EXPECT_STREQ(SerialDialog::LastInput, "d");
  EXPECT_EQ(Lines(false), (std::vector<std::string>{"Serial-Read: \"ab\"", "Serial-Read: \"abc\\r\"", "Serial-Read: \"d\""}));
}

// A valve controller that answers each command after a delay, splits its
// lines over reads, sends garbage, keeps silent, and is unplugged.
TEST_F(SerialDialogTest, TalkingToALineDevice) {
  ASSERT_TRUE(serialtest::OpenFirstPort());
  SimSerial::StartDevice({{"V1", "OK V1\r"}, {"V2", "O"}, {"JUNK", std::string("\x01\xff\x1b[2J\r", 7)}, {"QUIET", ""}},
                         0.05);
  SerialDialog::SendString("V1\\r");
  PollFor("\\r");
  EXPECT_STREQ(SerialDialog::LastInput, "OK V1\\r");
  SerialDialog::SendString("JUNK\\r");
  PollFor("\\r");
  EXPECT_STREQ(SerialDialog::LastInput, "\\001\xff\\033[2J\\r") << "control bytes arrive escaped";
  SerialDialog::SendString("QUIET\\r");
  PollFor("\\r");
  EXPECT_STREQ(SerialDialog::LastInput, "");
  EXPECT_EQ(SimSerial::DeviceLog(), "V1\nJUNK\nQUIET\n");

  // Unplugged: reads fail with the driver's text, nothing crashes, and the
  // port opens again once the device is back.
  SimSerial::Close();
  NotebookCapture::ClearLines();
  Setup::Settings.SerialWrite = true;
  SerialDialog::PeriodicTask();
  EXPECT_STREQ(SerialDialog::LastInput, "--error--");
  ASSERT_EQ(Lines(true).size(), 1u);
  EXPECT_NE(Lines(true)[0].find("Read error"), std::string::npos) << Lines(true)[0];
  EXPECT_EQ(Lines(false), std::vector<std::string>{"Serial-Read: \"--error--\""});
  SerialPort::Close(1);
  ASSERT_TRUE(serialtest::Plug());
  EXPECT_TRUE(SerialDialog::OpenPort());
  SerialDialog::SendString("again");
  EXPECT_EQ(SimSerial::Received(1.0), "again");
}

// A device that does not take what is sent: a send gives up once nothing
// has gone out for the write time-out and says so in the Notebook, and the
// port works again when the device does.
TEST_F(SerialDialogTest, ASendTheDeviceDoesNotTakeEndsWithAnErrorLine) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
  ASSERT_TRUE(serialtest::OpenFirstPort());  // XON/XOFF on
  SimSerial::Received(0.05);                 // nothing waiting

  // The device stops the line (XOFF) and keeps it stopped.
  ASSERT_TRUE(SimSerial::Send("\x13"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  NotebookCapture::ClearLines();
  Clock::time_point start = Clock::now();
  SerialDialog::SendString("GO\\r");
  double took = seconds(start);
  EXPECT_GE(took, SIO_kWriteTimeout - 0.1);
  EXPECT_LT(took, SIO_kWriteTimeout + 1.0);
  ASSERT_EQ(Lines(true).size(), 1u);
  EXPECT_NE(Lines(true)[0].find("Write time-out"), std::string::npos) << Lines(true)[0];
  // ... and lets it go again (XON): the next send goes out.
  ASSERT_TRUE(SimSerial::Send("\x11"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  NotebookCapture::ClearLines();
  SerialDialog::SendString("AGAIN\\r");
  EXPECT_EQ(SimSerial::Received(1.0), "AGAIN\r");
  EXPECT_TRUE(Lines(true).empty());

  // Without flow control, a device that never reads: its queue fills, and
  // the send that no longer fits fails within the time-out.
  SerialPort::Close(1);
  SerialDialog::SerialParams.PortSettings[4] = 0;
  ASSERT_TRUE(SerialDialog::OpenPort());
  NotebookCapture::ClearLines();
  const std::string block(1000, 'a');
  int32_t sends = 0;
  took = 0;
  while (Lines(true).empty() && sends < 200) {
    start = Clock::now();
    SerialDialog::SendString(Strings::CStr::Of(block));
    took = seconds(start);
    ++sends;
  }
  ASSERT_EQ(Lines(true).size(), 1u) << "after " << sends << " sends of 1000 characters";
  EXPECT_NE(Lines(true)[0].find("Write time-out"), std::string::npos) << Lines(true)[0];
  EXPECT_LT(took, SIO_kWriteTimeout + 1.0);

  // The device gone: the write error is reported at once.
  SimSerial::Close();
  NotebookCapture::ClearLines();
  start = Clock::now();
  SerialDialog::SendString("X");
  EXPECT_LT(seconds(start), 1.0);
  ASSERT_EQ(Lines(true).size(), 1u);
  EXPECT_NE(Lines(true)[0].find("Write error"), std::string::npos) << Lines(true)[0];
}

// Input without a line end beyond what LastInput holds: the newest
// characters stay, so a line end that follows is seen; the oldest go, whole
// escapes at a time.
TEST_F(SerialDialogTest, LongInputKeepsItsNewestCharacters) {
  ASSERT_TRUE(serialtest::OpenFirstPort());
  const size_t capacity = sizeof SerialDialog::LastInput - 1;
  ASSERT_TRUE(SimSerial::Send(std::string(1100, 'a')));
  for (int i = 0; i < 100 && std::strlen(SerialDialog::LastInput) < capacity; ++i) {
    SerialDialog::PeriodicTask();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(SimSerial::Send("ok\r"));
  PollFor("ok\\r");
  std::string input = SerialDialog::LastInput;
  ASSERT_GE(input.size(), 4u);
  EXPECT_EQ(input.substr(input.size() - 4), "ok\\r");
  EXPECT_EQ(input.size(), capacity);
  EXPECT_EQ(input.find_first_not_of('a'), capacity - 4);
  // the next read starts a new input
  ASSERT_TRUE(SimSerial::Send("7"));
  PollFor("7");
  EXPECT_STREQ(SerialDialog::LastInput, "7");

  // Escapes are cut whole: a control byte is four characters.
  SerialDialog::LastInput[0] = 0;
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += "a\x1b";
  ASSERT_TRUE(SimSerial::Send(mixed));
  ASSERT_TRUE(SimSerial::Send("ok\r"));
  PollFor("ok\\r");
  input = SerialDialog::LastInput;
  ASSERT_GE(input.size(), 4u);
  EXPECT_EQ(input.substr(input.size() - 4), "ok\\r");
  EXPECT_LE(input.size(), capacity);
  EXPECT_TRUE(input.rfind("a\\033", 0) == 0 || input.rfind("\\033", 0) == 0) << input.substr(0, 12);
}

TEST_F(SerialDialogTest, ChoosingPortsAndReservations) {
  // Numbers outside 1..8 are never reserved.
  for (int32_t n : {-1, 0, 9}) {
    SerialDialog::ReservePort(n);
    EXPECT_FALSE(SerialDialog::PortReserved(n)) << n;
  }
  SerialDialog::ReservePort(1);
  Setup::Settings.SerialOn = 1;
  EXPECT_FALSE(SerialDialog::SwitchPort());
  EXPECT_EQ(Setup::Settings.SerialOn, 0);
  SerialDialog::ReleasePort(1);
  ASSERT_TRUE(serialtest::OpenFirstPort());
  // Switching off while the port is open: "Close All" closes it.
  Alert::QueueAnswers({1});
  Setup::Settings.SerialOn = 0;
  EXPECT_FALSE(SerialDialog::SwitchPort());
  EXPECT_FALSE(SerialPort::IsOpen(1));
  EXPECT_EQ(SerialDialog::SerialParams.Port, 0);
}

// Two ports on one pseudo-terminal: "SimSerial0" and "SimSerial1".
int32_t TwoPorts(HostSerial::Port* ports, int32_t capacity) {
  if (capacity < 2) return 0;
  for (int32_t n = 0; n < 2; ++n) {
    std::snprintf(ports[n].name, sizeof ports[n].name, "SimSerial%d", static_cast<int>(n));
    std::snprintf(ports[n].callout, sizeof ports[n].callout, "%s", SimSerial::SlavePath().c_str());
    std::snprintf(ports[n].dialin, sizeof ports[n].dialin, "%s", SimSerial::SlavePath().c_str());
  }
  return 2;
}

// A failed open reports the error of the port its name names, even when that
// is not the number it is opened as (settings whose port number and name
// disagree); the error is then taken, so the next failure there is its own.
TEST_F(SerialDialogTest, AFailedOpenReportsTheErrorOfThePortItsNameNames) {
  HostSerial::Install(&TwoPorts);
  SerialDialog::InitSerialPort();
  ASSERT_EQ(SerialPort::GetPortCount(), 2);
  const SerialPort::Settings& settings = SerialDialog::SerialParams.PortSettings;
  ASSERT_TRUE(SerialPort::Open(2, Strings::CStr::Of("SimSerial1"), settings));
  SerialDialog::SerialParams.Port = 1;
  Strings::Assign(SerialDialog::SerialParams.PortName, "SimSerial1");
  NotebookCapture::ClearLines();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(SerialDialog::OpenPort()) << attempt;
    EXPECT_EQ(Lines(true), std::vector<std::string>{"Port is busy/open"}) << attempt;
    NotebookCapture::ClearLines();
  }
  SerialPort::Close(2);
}

// Two ports where the first name begins with the second: "Sim10", "Sim1".
int32_t PrefixNamedPorts(HostSerial::Port* ports, int32_t capacity) {
  if (capacity < 2) return 0;
  const char* names[2] = {"Sim10", "Sim1"};
  for (int32_t n = 0; n < 2; ++n) {
    std::snprintf(ports[n].name, sizeof ports[n].name, "%s", names[n]);
    std::snprintf(ports[n].callout, sizeof ports[n].callout, "%s", SimSerial::SlavePath().c_str());
    std::snprintf(ports[n].dialin, sizeof ports[n].dialin, "%s", SimSerial::SlavePath().c_str());
  }
  return 2;
}

// The error of a failed open comes from the port of exactly that name, not
// from a longer name listed before it.
TEST_F(SerialDialogTest, AFailedOpenReportsTheErrorOfTheExactlyNamedPort) {
  HostSerial::Install(&PrefixNamedPorts);
  SerialDialog::InitSerialPort();
  ASSERT_EQ(SerialPort::GetPortCount(), 2);
  const SerialPort::Settings& settings = SerialDialog::SerialParams.PortSettings;
  ASSERT_TRUE(SerialPort::Open(2, Strings::CStr::Of("Sim1"), settings));
  SerialDialog::SerialParams.Port = 1;
  Strings::Assign(SerialDialog::SerialParams.PortName, "Sim1");
  NotebookCapture::ClearLines();
  EXPECT_FALSE(SerialDialog::OpenPort());
  EXPECT_EQ(Lines(true), std::vector<std::string>{"Port is busy/open"});
  SerialPort::Close(2);
}

TEST_F(SerialDialogTest, SettingsOfAnotherVersionAreReset) {
  SerialDialog::DefaultState();
  Strings::Assign(SerialDialog::SerialParams.Version, "2.11");
  Strings::Assign(SerialDialog::SerialParams.PortName, "SimSerial0");
  SerialDialog::SerialParams.PortSettings[0] = 2;
  Setup::Settings.SerialOn = 1;
  SerialDialog::CheckDeviceName();
  EXPECT_EQ(Lines(true), std::vector<std::string>{"old configuretion file: Serial parameters re-initialized."});
  EXPECT_STREQ(SerialDialog::SerialParams.Version, "2.12");
  EXPECT_EQ(SerialDialog::SerialParams.PortSettings[0], 8);
  EXPECT_EQ(SerialDialog::SerialParams.PortName[0], 0);
  // The present version keeps its settings and finds its port by name.
  Strings::Assign(SerialDialog::SerialParams.PortName, "SimSerial0");
  SerialDialog::CheckDeviceName();
  EXPECT_EQ(SerialDialog::SerialParams.Port, 1);
}

}  // namespace
