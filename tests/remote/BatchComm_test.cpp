// The batch link: blocks and signatures in both files, the timing of a
// polling sender on virtual time, connection regions, the command step's
// tokenizer and generic commands, pending messages and the debug log.
#include "remote/BatchComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"
#include "tests/base/SmallDisk.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/windows/ModMenus.h"

namespace {

using RemoteTest::Block;
using RemoteTest::ReadBytes;
using RemoteTest::VirtualTime;
using RemoteTest::WriteBytes;

int shutdowns = 0;
int ends = 0;
void CountShutdown() { ++shutdowns; }
void CountEnd() { ++ends; }

class BatchLinkTest : public ::testing::Test {
 protected:
  RemoteTest::TempFolder dir;
  std::string in, out;  // the partner's view: "Q9Batch.In" and "Q9Batch.Out"

  void SetUp() override {
    BatchComm::ModuleInit();
    BatchComm::InitModule();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    VirtualTime() = RealTime::FromDate("2026/03/04 10:00:00");
    in = dir.File("Q9Batch.In");
    out = dir.File("Q9Batch.Out");
    shutdowns = ends = 0;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    BatchComm::InitModule();
    BatchComm::SetClock(nullptr);
  }
  // This program as the receiver (reads "Q9Batch.In").
  bool StartReceiver(bool polling = false, int32_t connections = 1, int32_t target = 0) {
    if (!std::filesystem::exists(in)) WriteBytes(in, "");
    Strings::AssignStd(BatchComm::InFile, in);
    Strings::AssignStd(BatchComm::OutFile, out);
    return BatchComm::Startup(false, polling, connections, target);
  }
  bool StartSender(bool polling, int32_t connections = 1) {
    Strings::AssignStd(BatchComm::InFile, out);
    Strings::AssignStd(BatchComm::OutFile, in);
    return BatchComm::Startup(true, polling, connections, 0);
  }
  // One pass, the virtual clock moved on by a step first.
  bool Pass(double step = 1.0, BatchComm::DispatchProc dispatcher = nullptr) {
    VirtualTime() += step;
    return BatchComm::Process(dispatcher, &CountShutdown, &CountEnd);
  }
  static std::string Time() {
    char t[16] = {};
    RealTime::ToTime(VirtualTime(), t, true);
    return t;
  }
};

TEST_F(BatchLinkTest, ReceiverAnswersEachNewBlockOnceWithItsSignature) {
  WriteBytes(in, Block('+', 42, {"Echo stale"}, false));
  ASSERT_TRUE(StartReceiver());
  EXPECT_EQ(ReadBytes(out), Block('+', 0, {"Started"}, false));
  // The block waiting at start-up is taken as seen.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(ReadBytes(out), Block('+', 0, {"Started"}, false));

  WriteBytes(in, Block('+', 44, {"GetTime", "Heartbeat", "Foo bar", "Heartbeat extra", "WriteToTermIO "}, false));
  EXPECT_TRUE(Pass());
  const std::string t = Time();
  EXPECT_EQ(ReadBytes(out), Block('+', 44,
                                  {"Time " + t, "Heartbeat " + t, "error_not_found: \"Foo \"",
                                   "error_not_found: \"Heartbeat \"", "error_syntax: \"WriteToTermIO \""},
                                  false));
  // The same block again: nothing is read and nothing written.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(ReadBytes(out).substr(0, 9), "+00000044");

  // "Echo " in bidirectional mode raises the answer's signature by 2.
  WriteBytes(in, Block('+', 46, {"Echo \"GetTime, now\""}, false));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ReadBytes(out), Block('+', 48, {"GetTime, now"}, false));
  // A message outside a pass: the connection's last signature + 2.
  BatchComm::WriteToOutFile("FileClosed", true, 0);
  EXPECT_EQ(ReadBytes(out), Block('+', 50, {"FileClosed"}, false));
}

TEST_F(BatchLinkTest, HeadersThatAreNotReadyOrBadExecuteNothing) {
  struct Case {
    const char* header;
    bool executed;
    bool syntaxLines;
  } cases[] = {
      {"+", false, false},          {"-00000050", false, false},  {"", false, false},
      {"+00000042x", false, true},  {"+00000042", true, false},   {"+00000042 rest", true, false},
      {"+abc", false, true},
  };
  for (const Case& c : cases) {
    WriteBytes(in, "");
    ASSERT_TRUE(StartReceiver()) << c.header;  // an empty in-file is no error at start-up
    NotebookCapture::ClearLines();
    WriteBytes(in, std::string(c.header) + "\nGetTime\n");
    Pass();
    EXPECT_EQ(ReadBytes(out).find("Time ") != std::string::npos, c.executed) << c.header;
    EXPECT_EQ(RemoteTest::NotebookHas("## syntax error in command header! ##"), c.syntaxLines) << c.header;
    if (c.syntaxLines) {
      EXPECT_TRUE(RemoteTest::NotebookHas(std::string("  ## -> \"") + c.header + "\"  "));
    }
    BatchComm::InitModule();
  }
  // At start-up a bad header keeps the link from starting; Process retries
  // once a second.
  WriteBytes(in, "+12x\nGetTime\n");
  EXPECT_FALSE(StartReceiver());
  EXPECT_TRUE(RemoteTest::NotebookHas("Syntax error in \"" + in + "\" header!"));
  EXPECT_FALSE(BatchComm::Running());
}

// A block is answered with its own number in eight digits. A header whose
// number needs more (a partner counting past 99999999) cannot be answered
// so: it is a bad header, not one answered under the number's last eight
// digits, which is another block's number (the partner would never see
// its answer and send the commands again).
TEST_F(BatchLinkTest, ASignatureBeyondEightDigitsIsABadHeader) {
  struct Case {
    const char* header;
    bool executed;
  } cases[] = {
      {"+123456789", false}, {"+100000000", false}, {"+099999999", true}, {"+99999999", true},
  };
  for (const Case& c : cases) {
    WriteBytes(in, "");
    ASSERT_TRUE(StartReceiver()) << c.header;
    NotebookCapture::ClearLines();
    WriteBytes(in, std::string(c.header) + "\nGetTime\n");
    Pass();
    const std::string o = ReadBytes(out);
    EXPECT_EQ(o.find("Time ") != std::string::npos, c.executed) << c.header;
    EXPECT_EQ(RemoteTest::NotebookHas("## syntax error in command header! ##"), !c.executed) << c.header;
    if (c.executed) EXPECT_EQ(o.substr(0, 9), "+99999999") << c.header;
    BatchComm::InitModule();
  }
}

TEST_F(BatchLinkTest, ABlockStillBeingWrittenIsNotReadUntilItsPlus) {
  ASSERT_TRUE(StartReceiver());
  WriteBytes(in, Block('-', 10, {"GetTime"}, false));
  EXPECT_FALSE(Pass());
  EXPECT_EQ(ReadBytes(out), Block('+', 0, {"Started"}, false));
  WriteBytes(in, "+", 0, true);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ReadBytes(out), Block('+', 10, {"Time " + Time()}, false));
}

TEST_F(BatchLinkTest, ShutdownInTheMiddleOfABlockStopsItsLines) {
  ASSERT_TRUE(StartReceiver());
  WriteBytes(in, Block('+', 4, {"GetTime", "Shutdown", "GetTime"}, false));
  Pass();
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(BatchComm::Status, 3);
  EXPECT_FALSE(BatchComm::Running());
  const std::string answer = Block('+', 4, {"Time " + Time(), "Shutdown Done"}, false);
  EXPECT_EQ(ReadBytes(out), answer);
  // Stopped: no restart.
  EXPECT_FALSE(Pass(2.0));
  EXPECT_FALSE(BatchComm::Running());
  // Closing the stopped link at the program's end leaves the answer for the
  // partner to read.
  BatchComm::Shutdown();
  EXPECT_EQ(ReadBytes(out), answer);
}

TEST_F(BatchLinkTest, PollingSenderCountsASilentPartnerOnStretchedPeriods) {
  ASSERT_TRUE(StartSender(true));
  EXPECT_EQ(ReadBytes(in), Block('+', 0, {"Started"}, false));
  // The partner acknowledges "Started" (signature 0).
  WriteBytes(out, Block('+', 0, {"acknowledged"}, false));
  EXPECT_TRUE(Pass(0.2));
  EXPECT_EQ(ReadBytes(in), Block('+', 2, {"Heartbeat"}, false));
  const double written = BatchComm::LastWriteTime;
  // Silent: no counting within 2 s of the last block.
  EXPECT_FALSE(Pass(1.0));
  EXPECT_EQ(BatchComm::TimeoutCount, 0);
  EXPECT_TRUE(BatchComm::MissmatchOccurred);
  VirtualTime() = written + 2.0;
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_TRUE(Pass(0.1)) << k;
    EXPECT_EQ(BatchComm::TimeoutCount, k);
    if (k == 3) {
      // The third miss stretches the period to 0.5 s and delays the next
      // poll by a further 2 s.
      EXPECT_DOUBLE_EQ(BatchComm::ActiveSleepTime, 0.5);
      EXPECT_NEAR(BatchComm::NextReadTime - VirtualTime(), 2.1, 1e-6);
    }
    VirtualTime() = BatchComm::LastWriteTime + 2.0;
  }
  int32_t polls = 0;
  while (BatchComm::TimeoutCount < 7 && polls < 100) {
    if (Pass(0.5)) VirtualTime() = BatchComm::LastWriteTime + 2.0;
    ++polls;
  }
  EXPECT_TRUE(BatchComm::GetTimeout());
  EXPECT_TRUE(RemoteTest::NotebookHas("Slave application not answering."));
  // An answer resets the count and the period, not the time-out flag.
  WriteBytes(out, Block('+', BatchComm::LastOutSignature[0], {}, false));
  VirtualTime() = BatchComm::NextReadTime;
  EXPECT_TRUE(Pass(0.0));
  EXPECT_EQ(BatchComm::TimeoutCount, 0);
  EXPECT_DOUBLE_EQ(BatchComm::ActiveSleepTime, 0.1);
  EXPECT_TRUE(BatchComm::GetTimeout());
}

TEST_F(BatchLinkTest, ConnectionsOwnTheirRegionAndABlockNeverPassesItsEnd) {
  WriteBytes(in, "");
  WriteBytes(out, "");
  ASSERT_TRUE(StartReceiver(true, 3, 1));
  const size_t mb = BatchComm::RegionSize;
  std::string o = ReadBytes(out);
  ASSERT_EQ(o.size(), 3 * mb);
  EXPECT_EQ(ReadBytes(in).size(), 3 * mb);
  const std::string started = Block('+', 0, {"Started"}, true);
  EXPECT_EQ(o.substr(mb, started.size()), started);
  EXPECT_EQ(o.substr(0, 16), std::string(16, '\0'));

  // Messages far beyond one region: the block stops before the region's
  // end and the rest waits for the next block.
  const std::string text(10000, 'x');
  for (int32_t k = 0; k < 120; ++k) BatchComm::WriteToOutFile(Strings::CStr::Of(text + std::to_string(k)), false, 1);
  EXPECT_EQ(BatchComm::PendingIndex[1], 120);
  WriteBytes(in, Block('+', 8, {"Echo hello"}, true), static_cast<std::streamoff>(mb), true);
  EXPECT_TRUE(Pass());
  o = ReadBytes(out);
  EXPECT_EQ(o.size(), 3 * mb);
  EXPECT_EQ(o.substr(mb, 10), "+00000008\n");
  EXPECT_EQ(o.substr(2 * mb, 16), std::string(16, '\0')) << "the next region is untouched";
  const int32_t left = BatchComm::PendingIndex[1];
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 121);
  EXPECT_TRUE(RemoteTest::NotebookHas("kept for the next block"));
  WriteBytes(in, Block('+', 10, {}, true), static_cast<std::streamoff>(mb), true);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(BatchComm::PendingIndex[1], 0);
  o = ReadBytes(out);
  // The last message of the second block is the echo pushed in the first.
  const std::string tail = "hello\n" + std::string(4, '\0');
  EXPECT_NE(o.find(tail, mb), std::string::npos);
  EXPECT_LT(o.find(tail, mb), 2 * mb);
}

TEST_F(BatchLinkTest, UniqueMessagesReplaceOlderOnesAndStacksGrowByBlocks) {
  WriteBytes(in, "");
  ASSERT_TRUE(StartReceiver(true));
  BatchComm::WriteToOutFile("FileOpened read, \"a.dat\"", true, 0);
  BatchComm::WriteToOutFile("Other 1", false, 0);
  BatchComm::WriteToOutFile("FileOpened read, \"b.dat\"", true, 0);
  BatchComm::WriteToOutFile("Other 2", false, 0);
  ASSERT_EQ(BatchComm::PendingIndex[0], 3);
  EXPECT_STREQ(BatchComm::PendingEntry(0, 0), "Other 1");
  EXPECT_STREQ(BatchComm::PendingEntry(0, 1), "FileOpened read, \"b.dat\"");
  EXPECT_STREQ(BatchComm::PendingEntry(0, 2), "Other 2");
  BatchComm::WriteToOutFile("", false, 0);
  EXPECT_EQ(BatchComm::PendingIndex[0], 3);
  EXPECT_EQ(BatchComm::MaxPendingStack[0], 32);
  for (int32_t k = 3; k < 33; ++k) BatchComm::WriteToOutFile("m", false, 0);
  EXPECT_EQ(BatchComm::MaxPendingStack[0], 64);
}

TEST_F(BatchLinkTest, ClosingAPollingReceiverSendsTerminatedAndDeletesTheFiles) {
  WriteBytes(in, "");
  ASSERT_TRUE(StartReceiver(true));
  BatchComm::Shutdown();
  EXPECT_FALSE(std::filesystem::exists(in));
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(BatchComm::Status, 3);

  ASSERT_TRUE(StartSender(true));
  BatchComm::Shutdown();
  EXPECT_EQ(ReadBytes(in), Block('+', 2, {"Terminated", "Heartbeat"}, false));
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(BatchLinkTest, GenericCommandsAnswerAndChangeTheLinkMode) {
  ASSERT_TRUE(StartReceiver());
  WriteBytes(in, Block('+', 2,
                       {"ConnectionIdentify", "GetTime ", "SetSleep abc", "Terminated", "error_range x", "Reply_Get x",
                        "WriteToNotebook \"hello, there\"", "WriteHeartbeat true", "SetSleep 200m POLLING",
                        "Shutdown"},
                       false));
  Pass();
  const std::string o = ReadBytes(out);
  EXPECT_NE(o.find("ConnectionProperties Receiver, Bidirectional, Connections= 1, Target= 1, Sleep= "),
            std::string::npos);
  EXPECT_NE(o.find("\nerror_not_found: \"GetTime \"\n"), std::string::npos);
  EXPECT_NE(o.find("\nerror_syntax: \"SetSleep \"\n"), std::string::npos);
  EXPECT_NE(o.find("\nacknowledged\n"), std::string::npos);
  EXPECT_EQ(o.find("error_range"), std::string::npos);
  EXPECT_EQ(o.find("Reply_Get"), std::string::npos);
  EXPECT_NE(o.find("\nSetSleep 200m POLLING\n"), std::string::npos);
  // Polling now, with the reply prefix on the shutdown answer.
  EXPECT_NE(o.find("\nReply_Shutdown Done\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(BatchComm::MinSleepTime, 0.2);
  EXPECT_TRUE(BatchComm::WriteHeartbeat);
  EXPECT_TRUE(RemoteTest::NotebookHas("hello, there"));
}

void MenuItemRuns() {}

// A partner asks for menu items: each answer tells whether the item is
// checked and whether the user could choose it now.
TEST_F(BatchLinkTest, GetOnAMenuItemAnswersWhatTheMenuShows) {
  ModMenus::InitModule();
  int32_t menu = 0;
  ModMenus::CreateMenu(menu, "Tricks");
  const char* items[] = {"Open", "Grid", "Axes", "Close"};
  for (int32_t i = 1; i <= 4; ++i) {
    ModMenus::AppendItem(menu, Strings::CStr::Z(items[i - 1]));
    ModMenus::SetItemProc(menu, i, &MenuItemRuns);
  }
  ModMenus::AppendMenu(menu);
  ModMenus::CheckItem(menu, 1, true);
  ModMenus::EnableItem(menu, 2, false);
  ModMenus::CheckItem(menu, 3, true);
  ModMenus::EnableItem(menu, 3, false);
  ASSERT_TRUE(StartReceiver(true));  // polling: the answers carry "Reply_"
  WriteBytes(in, Block('+', 2,
                       {"Get @ Tricks Open", "Get @ Tricks Grid", "GetItemStatus @ Tricks 3", "Get @ Tricks: Close",
                        "Get @ Tricks Nothing"},
                       false));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ReadBytes(out), Block('+', 2,
                                  {"Reply_Get  Checked, Enabled", "Reply_Get  NotChecked, Disabled",
                                   "Reply_GetItemStatus  Checked, Disabled", "Reply_Get  NotChecked, Enabled",
                                   "error_syntax: \"Get \""},
                                  false));
  ModMenus::DeleteMenu(menu);
}

// The answer lines of the out-file's block (bytes behind the header line,
// up to the end of the file or the block's zero bytes).
std::vector<std::string> AnswerLines(const std::string& bytes, size_t start = 0) {
  std::vector<std::string> lines;
  size_t p = bytes.find('\n', start);
  while (p != std::string::npos && p + 1 < bytes.size() && bytes[p + 1] != '\0') {
    const size_t q = bytes.find('\n', p + 1);
    if (q == std::string::npos) break;
    lines.push_back(bytes.substr(p + 1, q - p - 1));
    p = q;
  }
  return lines;
}

// Every line of a block is one command: a line is never run in pieces,
// whatever its length or its line end (CR, LF, CR LF or a zero byte). An
// empty line or a line of blanks ends the block: a partner's "Shutdown"
// behind it does not run.
TEST_F(BatchLinkTest, EveryLineIsAnsweredWholeOrRefused) {
  const std::string echo10239 = "Echo " + std::string(10234, 'A');  // the longest line
  struct Case {
    const char* name;
    std::string body;  // the block's lines as bytes
    std::vector<std::string> answers;
  } cases[] = {
      {"longest line", echo10239 + "\nGetTime\n", {std::string(10234, 'A'), "Time *"}},
      {"one character more", echo10239 + "A\nGetTime\n", {"error_range: \"Echo \"", "Time *"}},
      {"a command behind the buffer's end", echo10239 + "GetTime\nGetTime\n", {"error_range: \"Echo \"", "Time *"}},
      {"100000 characters", std::string(100000, 'x') + "\r\nGetTime\r\n",
       {"error_range: \"" + std::string(10239 - 17, 'x'), "Time *"}},
      {"zero byte ends a line", std::string("Echo abc\0GetTime\n", 17), {"abc", "Time *"}},
      {"every line end", std::string("GetTime\rGetTime\r\nGetTime\0GetTime\n", 33),
       {"Time *", "Time *", "Time *", "Time *"}},
      {"empty line", "GetTime\n\nShutdown\n", {"Time *"}},
      {"line of blanks", "GetTime\n   \nShutdown\n", {"Time *"}},
      {"empty CR LF line", "GetTime\r\n\r\nShutdown\r\n", {"Time *"}},
      {"two zero bytes", std::string("GetTime\0\0Shutdown\n", 18), {"Time *"}},
      {"unterminated quote", "Echo \"abc\nGetTime\n", {"error_syntax: \"Echo \"", "Time *"}},
  };
  int32_t signature = 10;
  ASSERT_TRUE(StartReceiver());
  for (const Case& c : cases) {
    signature += 4;
    char digits[16] = {};
    std::snprintf(digits, sizeof digits, "+%08d\n", signature);
    WriteBytes(in, digits + c.body);
    EXPECT_TRUE(Pass()) << c.name;
    const std::vector<std::string> answers = AnswerLines(ReadBytes(out));
    EXPECT_EQ(answers.size(), c.answers.size()) << c.name;
    for (size_t i = 0; i < std::min(answers.size(), c.answers.size()); ++i) {
      const std::string& want = c.answers[i];
      if (want == "Time *")
        EXPECT_EQ(answers[i], "Time " + Time()) << c.name;
      else
        EXPECT_EQ(answers[i].substr(0, want.size()), want) << c.name << " " << i;
    }
    EXPECT_TRUE(BatchComm::Running()) << c.name;
  }
  EXPECT_EQ(shutdowns, 0);
}

// With several connections a line that runs into the next region is not a
// line: cut at the region's end it would have been "Shutdown".
TEST_F(BatchLinkTest, ALineIsNeverCutAtTheRegionsEnd) {
  WriteBytes(in, "");
  WriteBytes(out, "");
  ASSERT_TRUE(StartReceiver(true, 4, 1));
  const int64_t mb = BatchComm::RegionSize;
  std::string block = "+00000008\n";
  const std::string filler = "Time " + std::string(9994, 'f') + "\n";  // no answer
  while (static_cast<int64_t>(block.size() + filler.size()) <= mb - 8 - 100) block += filler;
  block += "Time " + std::string(static_cast<size_t>(mb - 8 - static_cast<int64_t>(block.size()) - 6), 'g') + "\n";
  block += "ShutdownXYZ\n";
  ASSERT_EQ(block.size(), static_cast<size_t>(mb + 4));
  WriteBytes(in, block, static_cast<std::streamoff>(mb), true);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(shutdowns, 0);
  EXPECT_TRUE(BatchComm::Running());
  const std::string o = ReadBytes(out);
  EXPECT_EQ(o.substr(static_cast<size_t>(mb), 10), "+00000008\n");
  EXPECT_EQ(AnswerLines(o, static_cast<size_t>(mb)), std::vector<std::string>{"error_range: \"Shutdown\""});
}

// A block with more answers than its region holds: the rest go out with
// the next blocks, none is lost.
TEST_F(BatchLinkTest, AnswersBeyondTheRegionWaitForTheNextBlocks) {
  WriteBytes(in, "");
  WriteBytes(out, "");
  ASSERT_TRUE(StartReceiver(true, 4, 0));
  BatchComm::WriteToTermIO = false;  // no Notebook line for each of them
  const int32_t lines = 120000;
  std::string block = "+00000002\n";
  for (int32_t k = 0; k < lines; ++k) block += "GetTime\n";
  block += std::string(4, '\0');
  WriteBytes(in, block, 0, true);
  int32_t answered = 0;
  int32_t signature = 2;
  for (int32_t pass = 0; pass < 10; ++pass) {
    EXPECT_TRUE(Pass()) << pass;
    for (const std::string& l : AnswerLines(ReadBytes(out).substr(0, static_cast<size_t>(BatchComm::RegionSize))))
      if (l.rfind("Time ", 0) == 0) ++answered;
    if (BatchComm::PendingIndex[0] == 0) break;
    signature += 2;
    WriteBytes(in, Block('+', signature, {}, true), 0, true);
  }
  EXPECT_EQ(answered, lines);
  EXPECT_EQ(BatchComm::PendingIndex[0], 0);
}

// The layout a partner prepares for several connections (zero bytes) is an
// idle link, and a block written into an in-file that did not exist when
// the link started is a new block, not one left from before.
TEST_F(BatchLinkTest, APartnersFreshFilesStartTheLink) {
  const std::string zeros(static_cast<size_t>(4 * BatchComm::RegionSize), '\0');
  WriteBytes(in, zeros);
  WriteBytes(out, zeros);
  ASSERT_TRUE(StartReceiver(true, 4, 2));
  const std::string started = Block('+', 0, {"Started"}, true);
  EXPECT_EQ(ReadBytes(out).substr(static_cast<size_t>(2 * BatchComm::RegionSize), started.size()), started);
  BatchComm::InitModule();

  std::filesystem::remove(in);
  std::filesystem::remove(out);
  Strings::AssignStd(BatchComm::InFile, in);
  Strings::AssignStd(BatchComm::OutFile, out);
  ASSERT_FALSE(BatchComm::Startup(false, false, 1, 0));
  EXPECT_FALSE(Pass());
  // The partner creates the in-file with its first block.
  WriteBytes(in, Block('+', 12, {"GetTime"}, false));
  EXPECT_TRUE(Pass());  // the link starts
  EXPECT_EQ(ReadBytes(out), Block('+', 0, {"Started"}, false));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ReadBytes(out), Block('+', 12, {"Time " + Time()}, false));
}

TEST(BatchCommandLine, TokenizerAndReaders) {
  BatchComm::ModuleInit();
  BatchComm::InitModule();
  char text[64] = {};
  int32_t n = 0;
  ASSERT_TRUE(BatchComm::SetLine("Cmd \"a b, c\",x  y"));
  EXPECT_TRUE(BatchComm::IsCommand(4, "Cmd "));
  EXPECT_FALSE(BatchComm::IsCommand(3, "Cmd"));
  EXPECT_TRUE(BatchComm::GetNextString(text, sizeof text, n));
  EXPECT_STREQ(text, "a b, c");
  EXPECT_TRUE(BatchComm::GetNextString(text, sizeof text, n));
  EXPECT_STREQ(text, "x");
  EXPECT_TRUE(BatchComm::GetNextString(text, sizeof text, n));
  EXPECT_STREQ(text, "y");
  EXPECT_FALSE(BatchComm::GetNextString(text, sizeof text, n));

  ASSERT_TRUE(BatchComm::SetLine("SLAVE=2"));
  EXPECT_TRUE(BatchComm::IsCommand(6, "SLAVE="));
  int32_t v = 0;
  EXPECT_TRUE(BatchComm::GetNextNumber(v, 0, 9));
  EXPECT_EQ(v, 2);

  ASSERT_TRUE(BatchComm::SetLine("Cmd \"open"));
  EXPECT_FALSE(BatchComm::GetNextString(text, sizeof text, n));

  struct NumberCase {
    const char* line;
    int32_t error;
  } numbers[] = {{"N x12", 1}, {"N 12x", 1}, {"N", 1}, {"N 40", 2}, {"N -1", 2}, {"N 31", 0}};
  for (const auto& c : numbers) {
    BatchComm::SetLine(Strings::CStr::Z(c.line));
    BatchComm::GetNextNumber(v, 0, 31);
    EXPECT_EQ(BatchComm::Error, c.error) << c.line;
  }
  // The first failure decides: a later reader does nothing.
  BatchComm::SetLine("N x 5");
  double r = 1.0;
  EXPECT_FALSE(BatchComm::GetNextNumber(v, 0, 9));
  EXPECT_FALSE(BatchComm::GetNextReal(r));
  EXPECT_EQ(BatchComm::Error, 1);
  BatchComm::SetLine("N 200m 1.5e-3");
  EXPECT_TRUE(BatchComm::GetNextReal(r));
  EXPECT_DOUBLE_EQ(r, 0.2);
  EXPECT_TRUE(BatchComm::GetNextReal(r));
  EXPECT_DOUBLE_EQ(r, 1.5e-3);

  // An indexed command word: the rest of the word is the next argument.
  BatchComm::SetLine("GetQorParams-3 VHOLD");
  EXPECT_TRUE(BatchComm::IsIndexedCommand(13, "GetQorParams-"));
  EXPECT_TRUE(BatchComm::GetNextNumber(v, 1, 8));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(BatchComm::GetNextBlock(text, sizeof text, n));
  EXPECT_STREQ(text, " VHOLD");
}

TEST(BatchCommandLine, TwoCharactersPerByte) {
  const uint8_t bytes[] = {0, 15, 255};
  char text[16] = {};
  ASSERT_TRUE(BatchComm::CharToBinhex(bytes, text, 3));
  EXPECT_STREQ(text, "  / //");
  BatchComm::BinhexToChar(text, 6);
  EXPECT_EQ(static_cast<uint8_t>(text[0]), 0);
  EXPECT_EQ(static_cast<uint8_t>(text[1]), 15);
  EXPECT_EQ(static_cast<uint8_t>(text[2]), 255);
  static char big[BatchComm::TextCapacity];
  std::vector<uint8_t> data(120, 7);
  std::memset(big, 'a', 10000);
  big[10000] = 0;
  EXPECT_FALSE(BatchComm::CharToBinhex(data.data(), big, 120));
  EXPECT_EQ(std::strlen(big), 10000u);
  EXPECT_TRUE(BatchComm::CharToBinhex(data.data(), big, 119));
  EXPECT_EQ(std::strlen(big), 10238u);
}

TEST_F(BatchLinkTest, DebugLogIsNamedByRoleConnectionAndTime) {
  char saved[IOBase::PathCapacity] = {};
  Strings::Assign(saved, IOBase::DefaultDir);
  Strings::AssignStd(IOBase::DefaultDir, dir.path.string() + "/");
  WriteBytes(in, "");
  WriteBytes(out, "");
  VirtualTime() = RealTime::FromDate("2026/03/04 14:03:59");
  ASSERT_TRUE(StartReceiver(true, 4, 2));
  WriteBytes(in, Block('+', 6, {"SetSleep 0.1 DEBUG_LOGON", "GetTime"}, true),
             static_cast<std::streamoff>(2 * BatchComm::RegionSize), true);
  Pass(0.0);
  WriteBytes(in, Block('+', 8, {"GetTime"}, true), static_cast<std::streamoff>(2 * BatchComm::RegionSize), true);
  Pass(0.5);
  BatchComm::DebugShutdown();
  const std::string log = ReadBytes(dir.File("BatchReceiver3Log_14-03-59.txt"));
  Strings::Assign(IOBase::DefaultDir, saved);
  EXPECT_NE(log.find("   out-2: Time "), std::string::npos) << log;
  EXPECT_NE(log.find("     3-2: +00000008\n     4-2: GetTime\n"), std::string::npos) << log;
}

// The marker file switches the log on at start-up. A polling sender's log
// holds what it read and the message it sent, but not the heartbeat that
// closes each of its blocks.
TEST_F(BatchLinkTest, APollingSendersLogLeavesOutItsHeartbeat) {
  char saved[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(saved);
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(dir.path.string() + "/")));
  WriteBytes(dir.File("BatchCommDebug.On"), "");
  VirtualTime() = RealTime::FromDate("2026/03/04 14:03:59");
  ASSERT_TRUE(StartSender(true));
  BatchComm::WriteToOutFile("FileClosed", true, 0);
  WriteBytes(out, Block('+', 0, {"Heartbeat 14:03:59.000"}, false));
  EXPECT_TRUE(Pass(0.2));
  WriteBytes(out, Block('+', 2, {"Heartbeat 14:03:59.200"}, false));
  EXPECT_TRUE(Pass(0.2));
  EXPECT_EQ(ReadBytes(in), Block('+', 4, {"Heartbeat"}, false)) << "the heartbeat went out";
  BatchComm::DebugShutdown();
  const std::string log = ReadBytes(dir.File("BatchSenderLog_14-03-59.txt"));
  EXPECT_TRUE(IOFiles::SetDirectory(saved));
  const std::string expected = "     1: " + out + "\n   out: " + in + "\n   out: Started\n" +
                               "     2: +00000000\n     3: Heartbeat 14:03:59.000\n   out: FileClosed\n" +
                               "     4: +00000002\n     5: Heartbeat 14:03:59.200\n";
  EXPECT_EQ(log, expected);
}

// The log a partner switches on is not written through a link put in its
// place beforehand.
TEST_F(BatchLinkTest, TheDebugLogIsNotWrittenThroughALink) {
  char saved[IOBase::PathCapacity] = {};
  Strings::Assign(saved, IOBase::DefaultDir);
  Strings::AssignStd(IOBase::DefaultDir, dir.path.string() + "/");
  RemoteTest::TempFolder outside;
  WriteBytes(outside.File("victim.txt"), "canary");
  std::filesystem::create_symlink(outside.File("victim.txt"), dir.File("BatchReceiverLog_14-03-59.txt"));
  VirtualTime() = RealTime::FromDate("2026/03/04 14:03:59");
  ASSERT_TRUE(StartReceiver());
  WriteBytes(in, Block('+', 6, {"SetSleep 0.1 DEBUG_LOGON", "GetTime"}, false));
  Pass(0.0);
  BatchComm::DebugShutdown();
  Strings::Assign(IOBase::DefaultDir, saved);
  EXPECT_EQ(ReadBytes(outside.File("victim.txt")), "canary");
  EXPECT_NE(ReadBytes(out).find("Time "), std::string::npos) << "the block still runs";
}

// The debug log in a folder that cannot be written, or on a disk that is
// full: the partner's block runs and is answered whole all the same; the log
// that cannot be made is said once, and nothing is left in its place.
TEST_F(BatchLinkTest, ADebugLogTheDiskRefusesLeavesTheAnswersWhole) {
  smalldisk::SmallDisk disk;
  RemoteTest::TempFolder base;
  const std::string logs = base.File("logs") + "/";
  std::string why;
  if (!disk.Mount(logs, "8k", why)) {
    GTEST_SKIP() << why;
  }
  char saved[IOBase::PathCapacity] = {};
  Strings::Assign(saved, IOBase::DefaultDir);
  Strings::AssignStd(IOBase::DefaultDir, logs);
  struct Case {
    const char* what;
    bool readOnly;
  } cases[] = {{"read-only", true}, {"full", false}};
  int32_t signature = 4;
  for (const Case& c : cases) {
    std::string filler;
    if (c.readOnly) {
      ASSERT_TRUE(disk.SetReadOnly(true, why)) << why;
    } else {
      ASSERT_TRUE(disk.SetReadOnly(false, why)) << why;
      filler = disk.Fill();
    }
    WriteBytes(in, "");
    ASSERT_TRUE(StartReceiver()) << c.what;
    NotebookCapture::ClearLines();
    signature += 2;
    WriteBytes(in, Block('+', signature, {"SetSleep 0.1 DEBUG_LOGON", "GetTime", "Foo"}, false));
    Pass(0.0);
    EXPECT_EQ(ReadBytes(out), Block('+', signature, {"Time " + Time(), "error_not_found: \"Foo\""}, false)) << c.what;
    EXPECT_EQ(RemoteTest::NotebookHas("BatchLog Failed"), c.readOnly) << c.what;
    BatchComm::InitModule();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    if (!filler.empty()) std::filesystem::remove(filler);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(logs)) files += e.path().filename() != "filler" ? 1 : 0;
    if (c.readOnly) {
      EXPECT_EQ(files, 0u) << c.what;
    }
  }
  Strings::Assign(IOBase::DefaultDir, saved);
}

}  // namespace

namespace {

TEST_F(BatchLinkTest, HeartbeatTrafficIsTracedOnlyWhenAskedFor) {
  ASSERT_TRUE(StartSender(true));
  WriteBytes(out, Block('+', 0, {"Heartbeat 10:00:00.000"}, false));
  NotebookCapture::ClearLines();
  EXPECT_TRUE(Pass(0.2));
  EXPECT_TRUE(NotebookCapture::Lines().empty()) << NotebookCapture::Lines().front().text;
  BatchComm::WriteHeartbeat = true;
  WriteBytes(out, Block('+', 2, {"Heartbeat 10:00:00.100"}, false));
  EXPECT_TRUE(Pass(0.2));
  EXPECT_TRUE(RemoteTest::NotebookHas("received [2] Heartbeat 10:00:00.100"));
}

}  // namespace
