// The program's file chooser: prompt, proposal, extension rules and the
// replace question, answered by scripted input on the headless screen.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/IOBase.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace dialogtest;

// Gives each test an empty directory of its own, made the program's current one, on top of the
// scripted dialogs of DialogTest.
class FileChooserTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    FileIO::ModuleInit();
    IOBase::Initialize();
    // The process id keeps test programs running at the same time apart; a leftover directory of
    // the same name is removed first.
    dir_ = std::filesystem::temp_directory_path() / ("tvn_chooser_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(Dir())), 0);
    StimBase::State.ShowAlerts = true;
  }
  void TearDown() override {
    IOBase::SetDirectory("");
    // With an error code a failed removal does not throw, so the base class is still torn down.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    DialogTest::TearDown();
  }
  // Ends in a slash so that a file name can be appended directly.
  std::string Dir() const { return dir_.string() + "/"; }
  std::filesystem::path dir_;
};

TEST_F(FileChooserTest, NewDataFileNames) {
  struct Case {
    const char* typed;
    bool exists;
    std::vector<int32_t> answers;  // to the replace question
    bool ok;
    const char* result;
    const char* message;
  };
  const Case cases[] = {
      {"exp1", false, {}, true, "exp1.dat", nullptr},
      {"exp1", true, {3}, true, "exp1.dat", "Replace existing \""},
      {"exp1", true, {2}, false, "start.dat", "Replace existing \""},
      {"exp1.DAT", false, {}, true, "exp1.DAT", nullptr},
      // A name typed with its extension is asked about just the same.
      {"exp1.dat", true, {3}, true, "exp1.dat", "Replace existing \""},
      {"exp1.dat", true, {2}, false, "start.dat", "Replace existing \""},
      {"exp1.txt", false, {3}, false, "start.dat", "has the wrong extension."},
  };
  for (const Case& c : cases) {
    // Every case starts without the file, whatever the case before it left behind.
    std::filesystem::remove(dir_ / "exp1.dat");
    if (c.exists) std::ofstream(dir_ / "exp1.dat") << "x";
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    char path[256] = {};
    // The path goes in as the proposal and comes back as the choice. After a refusal it must still
    // hold start.dat.
    Strings::AssignStd(path, Dir() + "start.dat");
    // The input has to be scripted before the call, since SelectFile runs the dialog and returns
    // only when it is done.
    Script({Choose(Dir(), c.typed)});
    // Mode 2 asks for a new file, mode 3 for an existing one.
    EXPECT_EQ(FileIO::SelectFile(path, "data file", ".dat", 2, false), c.ok) << c.typed;
    EXPECT_EQ(std::string(path), Dir() + c.result) << c.typed;
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].Text(3), "Select new data file:");
    EXPECT_EQ(Seen()[0].Text(6), "start.dat");
    // A null message means that no question at all may appear. The wrong extension is reported
    // through the same list, and even answer 3 does not let that name through.
    if (c.message != nullptr) {
      ASSERT_FALSE(Alert::Questions().empty()) << c.typed;
      EXPECT_NE(Alert::Questions()[0].text.find(c.message), std::string::npos) << Alert::Questions()[0].text;
    } else {
      EXPECT_TRUE(Alert::Questions().empty()) << c.typed;
    }
  }
  // Without modal alerts an existing file is never replaced, however its
  // name was typed.
  StimBase::State.ShowAlerts = false;
  std::ofstream(dir_ / "exp1.dat") << "x";
  for (const char* typed : {"exp1", "exp1.dat"}) {
    Alert::ClearQuestions();
    char path[256] = {};
    // No answers are queued here, because the refusal must come without asking.
    Script({Choose(Dir(), typed)});
    EXPECT_FALSE(FileIO::SelectFile(path, "data file", ".dat", 2, false)) << typed;
    EXPECT_TRUE(Alert::Questions().empty()) << typed;
  }
}

TEST_F(FileChooserTest, ProtectedNewFileAndExistingFiles) {
  std::ofstream(dir_ / "exp1.dat") << "x";
  // 3 is the answer that allows replacing in the test above; for a protected file it must not
  // help.
  Alert::QueueAnswers({3});
  char path[256] = {};
  Script({Choose(Dir(), "exp1")});
  EXPECT_FALSE(FileIO::DoSelectFile(path, "data file", ".dat", 2, true, false));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("Existing file cannot be deleted:"), std::string::npos);

  Strings::Assign(path, "");
  Script({Choose(Dir(), "exp1.dat")});
  // The name of an existing file is accepted here and returned with its directory.
  ASSERT_TRUE(FileIO::SelectFile(path, "Data file to merge", ".dat", 3, false));
  EXPECT_EQ(std::string(path), Dir() + "exp1.dat");
  // The caller's description is put into the prompt unchanged, and the mode chooses between "new"
  // and "existing".
  EXPECT_EQ(Seen()[0].Text(3), "Select existing Data file to merge:");
}

}  // namespace
