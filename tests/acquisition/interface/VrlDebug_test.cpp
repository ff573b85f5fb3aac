// The interface debug log: file names, trace lines, activation rules.
#include "acquisition/interface/VrlDebug.h"

#include <regex>

#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/base/SmallDisk.h"

namespace {

using VrlDebugTest = VrlFixture;

std::string Name(const char* path) {
  std::string p(path);
  return p.substr(p.rfind('/') + 1);
}

TEST_F(VrlDebugTest, Vrl18LogIsCreatedEmptyWithoutTheTraceMarker) {
  Put("VrlDebug.On", "");
  OpenVirtual(VrlBase::kVrl18);
  std::string name = Name(VrlDebug::DebugFile);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Vrl18_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt)"))) << name;
  EXPECT_EQ(VrlDebug::DebugStatus, 4);
  EXPECT_TRUE(VrlDebug::DebugOn);
  int16_t buffer[18];
  double interval = 10e-6;
  ASSERT_TRUE(Vrl::Sample(0, interval, buffer, 18, 10));
  EXPECT_EQ(Get(name), "");
}

TEST_F(VrlDebugTest, TraceLinesGoToTheFileAndTheNotebook) {
  Put("VrlDebug.On", "");
  Put("ADTaskDebug.On", "");
  OpenVirtual(VrlBase::kVrl1600);
  EXPECT_EQ(VrlDebug::DebugStatus, 3);
  NotebookCapture::ClearLines();
  int16_t buffer[18];
  double interval = 10e-6;
  Vrl::AllowImmediateRead = false;
  ASSERT_TRUE(Vrl::Sample(0, interval, buffer, 18, 10));
  std::string file = Get(Name(VrlDebug::DebugFile));
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  const std::string& line = NotebookCapture::Lines().back().text;
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(GetReadAvailable  \d\d:\d\d:\d\d\.\d{3}  +\d+,  2)"))) << line;
  EXPECT_NE(file.find(line + "\n"), std::string::npos) << file;
}

TEST_F(VrlDebugTest, Mdk88GetsAnHtmlNameAndNoTextFile) {
  Put("VrlDebug.On", "");
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kMdk88));  // no unit: the name is made all the same
  std::string name = Name(VrlDebug::DebugFile);
  EXPECT_EQ(name.rfind("Mdk88_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".html");
  EXPECT_EQ(VrlDebug::DebugStatus, 2);
  // The driver opened and found no unit: the file under the name is its
  // transaction log, never a text log of this module.
  ASSERT_TRUE(Exists(name));
  EXPECT_EQ(Get(name).rfind("<html>", 0), 0u);
}

TEST_F(VrlDebugTest, ALogOnceSwitchedOnStaysOnAndEveryActivationGetsItsOwnFile) {
  Put("VrlDebug.On", "");
  OpenVirtual(VrlBase::kVrl16);
  std::string first = Name(VrlDebug::DebugFile);
  std::filesystem::remove(P("VrlDebug.On"));
  OpenVirtual(VrlBase::kVrl16);  // within the same second, most likely
  std::string second = Name(VrlDebug::DebugFile);
  EXPECT_NE(first, second);
  EXPECT_TRUE(Exists(first));
  EXPECT_TRUE(Exists(second));
  CloseBoard();
  EXPECT_EQ(VrlDebug::DebugStatus, 2);
  EXPECT_STREQ(VrlDebug::DebugFile, "");
}

// Both markers in the program's folder, which cannot be written or whose
// disk is full: a log that cannot be made says so once, "ADTimerTask Debug
// file not created" with the reason; one that the full disk takes no line of
// ends its tracing without a word. Either way the log never stops the
// recording: the board gives back the stimulus it played, as without a log.
TEST_F(VrlDebugTest, ALogTheDiskRefusesNeverStopsTheRecording) {
  const std::string skip = smalldisk::EachFault(P(""), "64k", [&](smalldisk::SmallDisk& small, bool full) {
    MoveDefaultFolder(small.Folder(), {"VrlDebug.On", "ADTaskDebug.On"});
    std::string why;
    ASSERT_TRUE(small.Break(full, why)) << why;
    Alert::ClearMessages();
    OpenVirtual(VrlBase::kVrl18);
    double interval = 20e-6;
    BurstOnLoopBack(interval);
    EXPECT_EQ(Vrl::Status(), 1);
    EXPECT_EQ(VrlDebug::DebugStatus, 1) << "no log traced";
    const std::vector<std::string> said = Alert::Messages();
    if (full) {
      EXPECT_TRUE(said.empty()) << said.front();
      EXPECT_EQ(Get("full/" + Name(VrlDebug::DebugFile)), "") << "the log made, no line taken";
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].rfind("ADTimerTask Debug file not created", 0), 0u) << said[0];
      EXPECT_NE(said[0].find("write protected"), std::string::npos) << said[0];
    }
    CloseBoard();
    Home();
  });
  if (!skip.empty()) GTEST_SKIP() << skip;
}

TEST_F(VrlDebugTest, WithoutMarkerNoLog) {
  OpenVirtual(VrlBase::kVrl18);
  EXPECT_EQ(VrlDebug::DebugStatus, 0);
  EXPECT_STREQ(VrlDebug::DebugFile, "");
  VrlDebug::DebugWrite("never written");
}

TEST_F(VrlDebugTest, TitleAndTime) {
  char text[64];
  VrlDebug::DebugTitleAndTime("Stop", text);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(Stop \d\d:\d\d:\d\d\.\d{3}  )"))) << text;
}

}  // namespace
