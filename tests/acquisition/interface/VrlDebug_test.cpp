// The interface debug log: file names, trace lines, activation rules.
#include "acquisition/interface/VrlDebug.h"

#include <regex>

#include "tests/acquisition/interface/VrlTestSupport.h"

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
  Vrl::Sample(0, interval, buffer, 18, 10);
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
  Vrl::Sample(0, interval, buffer, 18, 10);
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
