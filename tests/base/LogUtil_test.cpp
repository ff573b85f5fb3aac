/*
 * Checks the log file, to which LogUtil adds lines that each begin with a time stamp. Whether the
 * log is open is state of the module: messages written between OpenLog and CloseLog reach the
 * file, others are dropped without an error. The tests write first, close the log, then read the
 * file back through Lines, and Message strips the stamp so that the rest can be compared.
 */
#include "base/LogUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "FileTestFolder.h"
#include "base/IOBase.h"

namespace {

class LogUtilTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    LogUtil::ModuleInit();
    LogUtil::InitModule();
  }
  void TearDown() override {
    // The log is closed before the folder is cleared away. Tests that closed it themselves lose
    // nothing, since closing a closed log succeeds.
    LogUtil::CloseLog();
    FileTestFolder::TearDown();
  }
  // The log's lines, without their line ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string all = Get(LogUtil::kLogName);
    size_t start = 0;
    // start moves behind each line end found. For "a\nb\n" it goes 0, 2, 4 and ends at the size of
    // the file; a last line without an end would leave it short of that.
    for (size_t i; (i = all.find('\n', start)) != std::string::npos; start = i + 1)
      lines.push_back(all.substr(start, i - start));
    EXPECT_EQ(start, all.size()) << "the last line has no line end";
    return lines;
  }
  // The message part of a line, after checking its time stamp.
  static std::string Message(const std::string& line) {
    static const std::regex stamp(R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} \d\d:\d\d:\d\d\.\d{3} - )");
    std::smatch m;
    // match_continuous allows a match only at the first character, so the length of the match is
    // also the position where the message begins.
    EXPECT_TRUE(std::regex_search(line, m, stamp, std::regex_constants::match_continuous)) << line;
    return line.substr(m.length());
  }
};

TEST_F(LogUtilTest, ClosedLogWritesNothing) {
  LogUtil::WriteToLog("nothing");
  LogUtil::WriteToLogInt("nothing", 1);
  EXPECT_FALSE(LogUtil::IsOpen());
  // Writing to a closed log must not even create the file.
  EXPECT_EQ(Entries(), 0);
  EXPECT_TRUE(LogUtil::CloseLog());
}

TEST_F(LogUtilTest, WritesTimeStampedLines) {
  ASSERT_TRUE(LogUtil::OpenLog());
  ASSERT_TRUE(LogUtil::IsOpen());
  LogUtil::WriteToLog("started");
  LogUtil::WriteToLogString("File", "data.dat");
  LogUtil::WriteToLogInt("Count", 5);
  LogUtil::WriteToLogInt("Big", -123456789);
  LogUtil::WriteToLogFixed("Gain", 1.5);
  LogUtil::WriteToLog(Strings::CStr::Of(std::string(300, 'x')));
  EXPECT_TRUE(LogUtil::CloseLog());
  LogUtil::WriteToLog("after close");

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(Message(lines[0]), "started");
  EXPECT_EQ(Message(lines[1]), "File: data.dat");
  EXPECT_EQ(Message(lines[2]), "Count:        5");
  // Numbers are aligned to the right in a fixed width; one that is wider, as here, is written in
  // full behind a single blank.
  EXPECT_EQ(Message(lines[3]), "Big: -123456789");
  EXPECT_EQ(Message(lines[4]), "Gain:         1.5000000000");
  EXPECT_EQ(lines[5].size(), 255u);  // cut to 255 characters
  // The stamp takes 27 characters: 11 for the date, a blank, 12 for the time and 3 for " - ". The
  // limit of 255 counts the whole line, so 228 of the 300 x remain.
  EXPECT_EQ(Message(lines[5]), std::string(255 - 27, 'x'));
}

TEST_F(LogUtilTest, UsesTheFileLayersLineEnd) {
  IOBase::LineEndMode = 1;
  LogUtil::OpenLog();
  LogUtil::WriteToLog("crlf");
  LogUtil::CloseLog();
  const std::string all = Get(LogUtil::kLogName);
  // Six characters are the message and both bytes of the line end, CR and LF.
  EXPECT_EQ(all.substr(all.size() - 6), "crlf\r\n");
}

TEST_F(LogUtilTest, LaterRunsAppendToTheLog) {
  LogUtil::OpenLog();
  for (const char* m : {"first run, a long line", "first run, second line"}) LogUtil::WriteToLog(Strings::CStr::Z(m));
  LogUtil::CloseLog();
  // Opening again must continue behind the old lines. The first run is longer than the second, so
  // writing from the start of the file would leave remains of it visible.
  LogUtil::OpenLog();
  LogUtil::WriteToLog("second");
  LogUtil::CloseLog();

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Message(lines[0]), "first run, a long line");
  EXPECT_EQ(Message(lines[1]), "first run, second line");
  EXPECT_EQ(Message(lines[2]), "second");
}

TEST_F(LogUtilTest, AFailedOpenLeavesTheLogClosed) {
  std::filesystem::create_directory(P(LogUtil::kLogName));  // a folder where the file should be
  // OpenLog returns true even though the file cannot be opened; IsOpen tells whether messages will
  // be kept. Writing and closing must still work without a file.
  EXPECT_TRUE(LogUtil::OpenLog());
  EXPECT_FALSE(LogUtil::IsOpen());
  LogUtil::WriteToLog("lost");
  EXPECT_TRUE(LogUtil::CloseLog());
}

}  // namespace
