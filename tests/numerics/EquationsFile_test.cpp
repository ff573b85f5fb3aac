// The equations file: loading it into the store of named equations, using
// and changing the equations, saving and closing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/equations/Parser.h"
#include "ui/windows/Alert.h"
#include "config/SetupProcs.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

namespace {

// Each test gets its own temporary directory and starts with no captured lines or alerts. path_
// names a file in that directory but creates nothing, and the program sees a path only once a test
// calls UsePath.
class EquationsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupProcs::ModuleInit();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char templ[] = "/tmp/tvnequationsXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    path_ = dir_ + "/equations.txt";
  }
  // The store and the path are globals that outlive a test, so both are reset here; a path left
  // over would spoil the test that expects none.
  void TearDown() override {
    SetupProcs::CloseEquations();
    Strings::Clear(SetupProcs::EquationsFile);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void UsePath(const std::string& p) { Strings::AssignStd(SetupProcs::EquationsFile, p); }
  std::string Read() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Gives -1 when the text cannot be evaluated, so the equations used here must not have -1 as
  // their value.
  static double Eval(const char* text) {
    double v;
    char error[80];
    int32_t pos;
    return Parser::StringToReal(Strings::CStr::Z(text), v, error, pos, Parser::EmptyExtensionProc, nullptr) ? v : -1;
  }
  std::string dir_, path_;
};

TEST_F(EquationsFile, LoadEvaluateChangeSaveAndReload) {
  std::ofstream(path_) << "@gain 2*5\n#gain range 1\n@offset\t 3\n";
  UsePath(path_);
  ASSERT_TRUE(SetupProcs::LoadEquations());
  ASSERT_NE(Parser::EquationsHandle, nullptr);
  EXPECT_EQ(Eval("@gain"), 10);
  EXPECT_EQ(Eval("@offset"), 3);

  EXPECT_EQ(Parser::ReplaceEquation("@gain", "7"), 1);
  Parser::AppendEquation("@new", "1+1");
  ASSERT_TRUE(SetupProcs::SaveEquations());
  EXPECT_EQ(Read(), "@gain 7\n#gain range 1\n@offset\t 3\n@new 1+1\n");

  // Closing drops the store, so @gain stops evaluating, and the 7 and 2 found after the reload can
  // only come from the saved file.
  SetupProcs::CloseEquations();
  EXPECT_EQ(Parser::EquationsHandle, nullptr);
  EXPECT_EQ(Eval("@gain"), -1);
  ASSERT_TRUE(SetupProcs::LoadEquations());
  EXPECT_EQ(Eval("@gain"), 7);
  EXPECT_EQ(Eval("@new"), 2);
}

TEST_F(EquationsFile, WithoutAPathNothingIsLoadedAndNothingSaved) {
  EXPECT_TRUE(SetupProcs::LoadEquations());
  EXPECT_EQ(Parser::EquationsHandle, nullptr);
  // Neither path nor store exists here and only the missing name is reported, so the name is
  // checked first; the second call has a path and reaches the handle check.
  EXPECT_FALSE(SetupProcs::SaveEquations());
  UsePath(path_);
  EXPECT_FALSE(SetupProcs::SaveEquations());
  // Both are alerts the user acknowledges.
  EXPECT_EQ(Alert::Messages(),
            (std::vector<std::string>{"Save Equations: no name specified.", "Save Equations: buffer handle = nil."}));
}

TEST_F(EquationsFile, AMissingFileIsReportedAndLeavesNoStore) {
  UsePath(dir_ + "/missing.txt");
  EXPECT_FALSE(SetupProcs::LoadEquations());
  EXPECT_EQ(Parser::EquationsHandle, nullptr);
  ASSERT_GE(NotebookCapture::Lines().size(), 1u);  // (the alert stand-in echoes the alert there too)
  const std::string line = NotebookCapture::Lines()[0].text;
  EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
  // rfind with position 0 tests for a prefix. The wording between the prefix and the quoted path
  // is left open.
  EXPECT_EQ(line.rfind("## ", 0), 0u);
  EXPECT_NE(line.find(": \"" + dir_ + "/missing.txt\". ## "), std::string::npos);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0].rfind("Loading Equations", 0), 0u);
}

}  // namespace
