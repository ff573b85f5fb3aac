/*
 * Checks how marker files in the default folder are found, read and announced. Each test starts
 * from an empty folder and a cleared list of captured lines, writes markers with chosen bytes,
 * calls TellTaleFile, and compares both the returned value and the captured alert lines. A missing
 * marker must give false, an empty line or 0, and announce nothing.
 */
#include "base/TellTaleFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

namespace {

namespace fs = std::filesystem;

// Marker files live in the default folder; the fixture points it at a fresh
// temporary folder and restores it afterwards.
class TellTaleFileTest : public ::testing::Test {
 protected:
  fs::path dir;
  // Filled in SetUp before the default folder is redirected; TearDown needs it to put back this
  // process-wide setting for later tests.
  char savedDir[IOBase::PathCapacity] = {};

  void SetUp() override {
    TellTaleFile::ModuleInit();
    TermIO::ModuleInit();  // the terminal that shows the lines
    NotebookCapture::ClearLines();
    // The running test's name is part of the folder name, so tests of this fixture do not meet
    // each other's markers.
    dir = fs::temp_directory_path() /
          ("telltale_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    IOFiles::GetDirectory(savedDir);
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(dir.string() + "/")));
  }
  void TearDown() override {
    EXPECT_TRUE(IOFiles::SetDirectory(savedDir));
    fs::remove_all(dir);
  }
  // Opening the stream truncates an existing file, so a repeated call replaces the contents;
  // binary mode keeps CR and LF exactly as given.
  void Marker(const char* name, const std::string& contents) {
    std::ofstream(dir / name, std::ios::binary) << contents;
  }
};

TEST_F(TellTaleFileTest, ExistsAnnouncesAFoundMarkerAsAnAlertLine) {
  EXPECT_FALSE(TellTaleFile::Exists("WriteLog.on"));
  EXPECT_TRUE(NotebookCapture::Lines().empty());

  Marker("WriteLog.on", "");
  EXPECT_TRUE(TellTaleFile::Exists("WriteLog.on"));
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "TellTaleFile: \"WriteLog.on\"");
  EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
}

TEST_F(TellTaleFileTest, FirstLineAndNumberReadTheFirstLineWithoutItsLineEnd) {
  struct Case {
    const char* contents;
    const char* line;
    double number;
  };
  const Case cases[] = {
      {"2.5", "2.5", 2.5},
      {"2.5\n7\n", "2.5", 2.5},
      {"-1e3\r", "-1e3", -1000.0},
      {"42\r\nmore", "42", 42.0},
      {"", "", 0.0},
      {"\n9\n", "", 0.0},
      {"12abc", "12abc", 12.0},  // the part that reads as a number
      {"on", "on", 0.0},
      // No finite number: unreadable, as text that is no number at all.
      {"nan", "nan", 0.0},
      {"-inf", "-inf", 0.0},
      {"1e999", "1e999", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    Marker("Value.On", c.contents);
    // The preset text shows that an empty first line really overwrites the buffer.
    char line[32] = "old";
    EXPECT_TRUE(TellTaleFile::FirstLine("Value.On", line));
    EXPECT_STREQ(line, c.line);
    EXPECT_EQ(TellTaleFile::Number("Value.On"), c.number);
  }
  // Found markers leave alert lines, so these are dropped before checking that a missing one stays
  // silent.
  NotebookCapture::ClearLines();
  char line[32] = "old";
  EXPECT_FALSE(TellTaleFile::FirstLine("Missing.On", line));
  EXPECT_STREQ(line, "");
  EXPECT_EQ(TellTaleFile::Number("Missing.On"), 0.0);
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

TEST_F(TellTaleFileTest, FirstLineIsCutToCapacityAndAnnouncedWithItsValue) {
  Marker("Long.On", "abcdefghij\n");
  // Five bytes hold four characters and the terminating zero, so "abcdefghij" becomes "abcd", in
  // the alert line too.
  char line[5];
  EXPECT_TRUE(TellTaleFile::FirstLine("Long.On", line));
  EXPECT_STREQ(line, "abcd");
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "TellTaleFile: \"Long.On\", \"abcd\"");
  EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
}

}  // namespace
