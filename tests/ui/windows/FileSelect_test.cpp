// File choosers: name patterns, the free-space text, and the open, save and
// folder choosers answered by scripted input on the headless screen.
#include "ui/windows/FileSelect.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "ui/windows/Mouse.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace dialogtest;

// Matches runs over a table first, then FindMatch is called directly. The pattern has to cover the
// whole name, so one that fits only the beginning fails: "*.txt" refuses "a.txt.bak".
TEST(FileSelectMatch, NamePatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // The last two rows fix the empty cases: an empty name is refused even by "*", and an empty
  // pattern does not stand for "*".
  const std::vector<Case> cases = {
      {"a.txt", "*.txt", true},
      {"A.TXT", "*.txt", true},
      {"a.b.txt", "*.txt", true},  // "*" runs over dots
      {"txt", "*.txt", false},
      {"a.txt.bak", "*.txt", false},
      {"abc", "abc?", false},      // "?" is exactly one character
      {"abcd", "abc?", true},
      {"abc", "abc*", true},
      {"abc", "abc?d", false},
      {"abcxd", "abc?d", true},
      {"run12.dat", "run??.dat", true},
      {"run1.dat", "run??.dat", false},
      {"data_2019.pul", "*_*.pul", true},
      {"anything", "*", true},
      {"x.y", "*.*", true},
      {"noext", "*.*", false},
      {"aXbXc", "a*b*c", true},
      {"abcbd", "a*bd", true},     // needs backing up over the first "b"
      {"", "*", false},
      {"name", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileSelect::Matches(Strings::CStr::Z(c.name), Strings::CStr::Z(c.pattern)), c.match)
        << c.name << " ~ " << c.pattern;
  }
  // FindMatch takes both lengths, and with true as its last argument it keeps upper and lower case
  // apart. Matches accepted this same pair in the table above.
  EXPECT_FALSE(FileSelect::FindMatch("A.TXT", 5, "*.txt", 5, true));
  EXPECT_TRUE(FileSelect::FindMatch("a.txt", 5, "*.txt", 5, true));
}

TEST(FileSelectMatch, FreeSpaceText) {
  struct Case {
    double bytes;
    const char* text;
  };
  // 0 and 999 are printed whole and without a leading blank. The rows from 1500 up are scaled to
  // three digits with a prefix and begin with a blank, which the exact comparison requires.
  const std::vector<Case> cases = {
      {0.0, "0 B free"},
      {999.0, "999 B free"},
      {1500.0, " 1.50 kB free"},
      {123456.0, " 123. kB free"},  // the engineering form keeps its point
      {2.35e9, " 2.35 GB free"},
  };
  for (const Case& c : cases) {
    char text[40];
    FileSelect::DecodeFreeSpace(c.bytes, text);
    EXPECT_STREQ(text, c.text) << c.bytes;
  }
}

// Gives each test a small folder tree, a.txt, exp/run1.dat and an empty other/, with the default
// folder set to other/. As the callers' paths point elsewhere, a test can tell whether a chooser
// or a result came from the path or from the default.
class FileSelectTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    IOBase::Initialize();
    startFolder_ = std::filesystem::current_path();
    // The process id keeps runs in parallel processes apart. Tests within one process share the
    // name, so leftovers are removed before the tree is built.
    dir_ = std::filesystem::temp_directory_path() / ("tvn_filesel_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "exp");
    std::filesystem::create_directories(dir_ / "other");
    std::ofstream(dir_ / "a.txt") << "x";
    std::ofstream(dir_ / "exp" / "run1.dat") << "x";
    ASSERT_EQ(IOBase::SetDirectory(S(Other())), 0);
  }
  void TearDown() override {
    IOBase::SetDirectory("");
    // The tests move the process into the temporary folder; a later test
    // must not find itself in a removed one.
    std::error_code ec;
    // The process leaves the tree before it is removed. Both calls take an error code instead of
    // throwing, so DialogTest::TearDown still runs if one of them fails.
    std::filesystem::current_path(startFolder_, ec);
    std::filesystem::remove_all(dir_, ec);
    DialogTest::TearDown();
  }
  // Folder texts end in a slash here because the choosers' folder item and IOBase::DefaultDir are
  // compared with them exactly.
  std::string Dir() const { return dir_.string() + "/"; }
  std::string Other() const { return Dir() + "other/"; }

  std::filesystem::path dir_;
  std::filesystem::path startFolder_;
};

TEST_F(FileSelectTest, OpenGivesThePathAndSetsTheDefaultFolderOnlyWithBit8) {
  for (const int32_t mode : {FileSelect::kOpen, FileSelect::kOpen + FileSelect::kSetDefault}) {
    // Each pass begins with the default at other/, so the DefaultDir check below shows what this
    // pass's mode did: kOpen leaves it, the added kSetDefault moves it to Dir().
    ASSERT_EQ(IOBase::SetDirectory(S(Other())), 0);
    char name[256];
    Strings::AssignStd(name, Dir() + "old.txt");
    Mouse::SetCursorShape(1);
    // The answer has to be queued before Select, which returns only once the chooser has been
    // answered.
    Script({Choose(Dir(), "a.txt")});
    ASSERT_TRUE(FileSelect::Select(name, "*.txt", mode, "Open data")) << mode;
    EXPECT_EQ(std::string(name), Dir() + "a.txt");
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].templateId, 3901);
    EXPECT_EQ(Seen()[0].Text(3), "Open data");
    EXPECT_EQ(Seen()[0].Text(5), Dir()) << "starts in the caller's folder";
    EXPECT_FALSE(FileSelect::DisplayAllSearch);
    EXPECT_EQ(std::string(IOBase::DefaultDir), mode == FileSelect::kOpen ? Other() : Dir()) << mode;
    EXPECT_EQ(Mouse::GetCursorShape(), 1);
  }
}

TEST_F(FileSelectTest, OpenChooserListsWhatThePatternMatches) {
  // "a.b.txt" sorts before "a.txt" and matches "*.txt": it is the first row.
  std::ofstream(dir_ / "a.b.txt") << "x";
  std::ofstream(dir_ / "a.dat") << "x";
  // Picks a row by position instead of by name, so the test depends on the list's order. The click
  // lands 1 + 2 * 16 + 8 = 41 pixels below the top of item 7, the middle of the third row of 16
  // pixels.
  const Step firstRow = [](DialogRef d, int16_t&) {
    int16_t kind = 0;
    ToolkitControls::Control* control = nullptr;
    ToolkitTypes::Rect r;
    ToolkitDialogs::GetDialogItem(d, 7, kind, control, r);
    // Item rectangles are relative to the window, so the content origin is added to get the point
    // for the posted click.
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(ToolkitDialogs::GetDialogWindow(d));
    // Two folders ("exp/", "other/") come first; the third row is the first file.
    ToolkitEvents::PostClick(ToolkitTypes::Point{static_cast<int16_t>(content.top + r.top + 1 + 2 * 16 + 8),
                                                 static_cast<int16_t>(content.left + r.left + 20)});
    // Posted after the row click, so the row is already selected when item 1 accepts it.
    ToolkitEvents::PostClick(ItemCentre(d, 1));
  };
  char name[256];
  Strings::AssignStd(name, Dir() + "old.txt");
  Script({firstRow});
  ASSERT_TRUE(FileSelect::Select(name, "*.txt", FileSelect::kOpen, "Open"));
  EXPECT_EQ(std::string(name), Dir() + "a.b.txt");
}

TEST_F(FileSelectTest, SaveStartsInTheCallersFolderWithItsNameAndFreeSpace) {
  char name[256];
  Strings::AssignStd(name, Dir() + "exp/run1.dat");
  Script({Choose(Dir() + "exp/", "run2.dat")});
  ASSERT_TRUE(FileSelect::Select(name, "*", FileSelect::kSave, "Save as"));
  EXPECT_EQ(std::string(name), Dir() + "exp/run2.dat");
  // This reference is used only before the next Script call; after that, Seen().at(0) is the
  // second chooser.
  const Snapshot& s = Seen().at(0);
  EXPECT_EQ(s.Text(5), Dir() + "exp/");
  EXPECT_EQ(s.Text(6), "run1.dat");
  // The amount depends on the disk, so only the ending shared by all sizes and prefixes is looked
  // for.
  EXPECT_NE(s.Text(4).find("B free"), std::string::npos) << s.Text(4);
  EXPECT_TRUE(FileSelect::DisplayAllSearch);
  EXPECT_EQ(std::string(IOBase::DefaultDir), Other());

  // A bare name with folders in it is split the same way.
  Strings::AssignStd(name, "exp/run3.dat");
  // A relative name is completed from the default folder, so "exp/run3.dat" becomes Dir() +
  // "exp/run3.dat".
  ASSERT_EQ(IOBase::SetDirectory(S(Dir())), 0);
  // Nothing is typed or selected: clicking item 1 must return the name the chooser was filled
  // with. The file need not exist for saving.
  Script({[](DialogRef d, int16_t&) { ToolkitEvents::PostClick(ItemCentre(d, 1)); }});
  ASSERT_TRUE(FileSelect::Select(name, "*.*", FileSelect::kSave, "Save as"));
  EXPECT_EQ(Seen().at(0).Text(6), "run3.dat");
  EXPECT_EQ(std::string(name), Dir() + "exp/run3.dat");
}

TEST_F(FileSelectTest, FolderChooserAnswersTheFolderWithItsSlash) {
  char name[256];
  Strings::AssignStd(name, Dir());
  // The folder is chosen as "exp" without a slash; Select adds it to both the name and the default
  // folder.
  Script({Choose(Dir(), "exp")});
  ASSERT_TRUE(FileSelect::Select(name, "", FileSelect::kFolder + FileSelect::kSetDefault, "Data folder"));
  EXPECT_EQ(std::string(name), Dir() + "exp/");
  EXPECT_EQ(std::string(IOBase::DefaultDir), Dir() + "exp/");
}

// One variable goes through four refusals: unattended, cancelled, missing file and path too long.
// It must hold a.txt after each of them.
TEST_F(FileSelectTest, CancelAndFailuresLeaveTheVariable) {
  char name[256];
  Strings::AssignStd(name, Dir() + "a.txt");
  // An unattended run: nobody can choose, no chooser opens, nothing changes.
  Alert::Unattended = true;
  EXPECT_FALSE(FileSelect::Select(name, "*", FileSelect::kOpen, "Open"));
  // Must be reset before the scripted parts, since no chooser opens while it is set.
  Alert::Unattended = false;
  EXPECT_TRUE(Seen().empty()) << "no chooser was shown";
  EXPECT_EQ(std::string(name), Dir() + "a.txt");
  Script({Click(2)});
  // kSetDefault is passed on purpose: a cancelled chooser must not move the default folder either.
  EXPECT_FALSE(FileSelect::Select(name, "*", FileSelect::kOpen + FileSelect::kSetDefault, "Open"));
  EXPECT_EQ(std::string(name), Dir() + "a.txt");
  EXPECT_TRUE(Alert::Messages().empty()) << "cancel is no error";
  EXPECT_EQ(std::string(IOBase::DefaultDir), Other());

  // A file that is not there: the chooser reports it, Select names the error.
  Script({Choose(Dir(), "missing.txt"), Click(1)});
  EXPECT_FALSE(FileSelect::Select(name, "*", FileSelect::kOpen, "Open"));
  EXPECT_EQ(std::string(name), Dir() + "a.txt");
  // The list was empty after the cancel, so the single entry belongs to this failure.
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "FileSelector error: -43");

  // A choice that does not fit the 255 characters of a path is no choice.
  const std::string deep = Dir() + std::string(110, 'd') + "/" + std::string(250 - Dir().size() - 112, 'e') + "/";
  // The lengths add up to 250 whatever Dir() is: Dir(), 110, a slash, 138 less Dir(), and a slash.
  // The folder fits by itself, but with the 20 characters of the file name the path has 270. Dir()
  // must stay below 138 characters for the second part to exist.
  ASSERT_LT(deep.size(), 255u);
  std::filesystem::create_directories(deep);
  // The file really exists, so the refusal can only come from the length and not from a missing
  // file.
  std::ofstream(deep + "a_long_file_name.dat") << "x";
  // Drops the message of the missing file, so that the empty list below shows this refusal to be
  // silent.
  Alert::ClearMessages();
  Script({Choose(deep, "a_long_file_name.dat")});
  EXPECT_FALSE(FileSelect::Select(name, "*", FileSelect::kOpen, "Open"));
  EXPECT_EQ(std::string(name), Dir() + "a.txt");
  EXPECT_TRUE(Alert::Messages().empty());
}

}  // namespace
