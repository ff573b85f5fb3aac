/*
 * Checks file operations of IOFiles: error texts, copying, moving, making folders, free space and
 * the default folder. The tests on real files run in a fixture on top of FileTestFolder, whose
 * Put, Get, Exists and P take names relative to the test folder dir_. An operation reports its
 * outcome twice, as its bool return and as a code in the shared IOBase::Result. A later operation
 * replaces that code, so a test must read Result before it makes the next call.
 */
#include "base/IOFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "ui/windows/Mouse.h"
#include "tests/base/FileTestFolder.h"

using IOBase::Result;

TEST(IOFilesMessage, TextsOfCodes) {
  struct Case {
    int16_t code;
    const char* text;
  } cases[] = {
      {0, "no error"},
      {-1, "user error"},
      {-34, "disk full"},
      {-36, "I/O error (bummers)"},
      {-37, "bad name"},
      {-38, "file not open"},
      {-39, "end of file"},
      {-40, "tried to position before start of file"},
      {-43, "file not found"},
      {-44, "disk is write protected."},
      {-48, "duplicate filename (rename)"},
      {-54, "permissions error (on file open)"},
      {-120, "directory not found"},
      {-124, "server volume has been disconnected."},
      {-199, "map inconsistent with operation"},
      {-5000, "access denied"},
      {-5031, "volume is read-only"},
      {7, "unknown error (7)"},
      {-62, "unknown error (-62)"},
      {-32768, "unknown error (-32768)"},
  };
  for (const Case& c : cases) {
    char text[80];
    IOFiles::Message(c.code, text);
    EXPECT_STREQ(text, c.text) << c.code;
  }
  // Eight bytes hold seven characters and the closing 0. "end of file" is therefore cut to "end of
  // ", with its blank kept, and "unknown error (7)" to "unknown".
  char small[8];
  IOFiles::Message(-39, small);
  EXPECT_STREQ(small, "end of ");
  IOFiles::Message(7, small);
  EXPECT_STREQ(small, "unknown");
}

TEST(IOFilesMessage, EveryCodeTheLayerSetsHasItsOwnText) {
  const int16_t codes[] = {IOBase::UserError,    IOBase::DiskFull,     IOBase::IOError,
                           IOBase::BadName,      IOBase::FileNotOpen,  IOBase::EndOfFile,
                           IOBase::PositionError, IOBase::TooManyFiles, IOBase::FileNotFound,
                           IOBase::WriteProtected, IOBase::FileBusy,   IOBase::DuplicateName,
                           IOBase::ParamError,   IOBase::PermissionError, IOBase::WritePermission,
                           IOBase::DirNotFound};
  for (int16_t code : codes) {
    char text[80];
    IOFiles::Message(code, text);
    // rfind with position 0 can match only at the start of the text, so npos means that the text
    // does not begin with the fallback wording.
    EXPECT_EQ(std::string(text).rfind("unknown error", 0), std::string::npos) << code;
  }
}

class IOFilesTest : public FileTestFolder {};

TEST_F(IOFilesTest, CopyNeverOverwrites) {
  Put("src", "source");
  Put("dst", "dest");
  EXPECT_FALSE(IOFiles::Copy("src", "dst"));
  EXPECT_EQ(Result, -48);
  EXPECT_EQ(Get("src"), "source");
  EXPECT_EQ(Get("dst"), "dest");

  // A missing source must be noticed before the target is made, otherwise an empty "new" would be
  // left behind.
  EXPECT_FALSE(IOFiles::Copy("none", "new"));
  EXPECT_EQ(Result, -43);
  EXPECT_FALSE(Exists("new"));
}

TEST_F(IOFilesTest, CopyContentsAcrossChunks) {
  // A shape other than 0 lets the check behind the loop tell a restored cursor from one that was
  // merely reset.
  Mouse::SetCursorShape(3);
  for (size_t size : {size_t(0), size_t(10240), size_t(10241), size_t(25000)}) {
    std::string data(size, '\0');
    // i * 7 alone repeats every 256 bytes, and 10240 is a multiple of 256, so pieces of that size
    // would look alike. The i / 256 term tells them apart: byte 0 is 0, byte 10240 is 40. A
    // repeated or swapped piece then shows up in the comparison.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 256);
    Put("src", data);
    // Copy refuses an existing target, so the file of the previous round has to go first.
    std::filesystem::remove(P("dst"));
    EXPECT_TRUE(IOFiles::Copy("src", "dst")) << size;
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Get("dst"), data) << size;
  }
  EXPECT_EQ(Mouse::GetCursorShape(), 3);  // the busy cursor is taken back
  Mouse::SetCursorShape(0);
}

TEST_F(IOFilesTest, CopyOnAFullDiskLeavesNoPartialFile) {
  Put("src", std::string(50000, 's'));
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error that Copy can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lim = old;
  // Only the soft limit is lowered, so the old value can be set again without special rights. At
  // 20000 of 50000 bytes the copy breaks off part way.
  lim.rlim_cur = 20000;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  bool ok = IOFiles::Copy("src", "dst");
  // Move sets Result anew, so the code of the failed Copy is saved first. The checks follow once
  // the limit is lifted, because it holds for the whole process.
  int16_t code = Result;
  bool moved = IOFiles::Move("src", "dst2");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(code, -34);
  EXPECT_FALSE(Exists("dst"));
  // A move whose copy fails leaves the source.
  EXPECT_FALSE(moved);
  EXPECT_FALSE(Exists("dst2"));
  EXPECT_EQ(Get("src").size(), 50000u);
}

TEST_F(IOFilesTest, MoveDeletesTheSourceAfterACopy) {
  Put("src", "payload");
  ASSERT_EQ(::mkdir(P("sub").c_str(), 0777), 0);
  EXPECT_TRUE(IOFiles::Move("src", "sub/moved"));
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ(Get("sub/moved"), "payload");
  Put("other", "x");
  // The target exists by now: the move is refused with the same code as a copy, and the source
  // must survive.
  EXPECT_FALSE(IOFiles::Move("other", "sub/moved"));
  EXPECT_EQ(Result, -48);
  EXPECT_TRUE(Exists("other"));
}

TEST_F(IOFilesTest, CreateDirectory) {
  Put("file", "");
  struct Case {
    const char* path;
    bool ok;
    int16_t code;
  } cases[] = {
      {"new", true, 0},
      {"new", false, -48},
      {"trail/", true, 0},
      {"trail", false, -48},  // the same folder as with the '/'
      {"missing/child", false, -43},
      {"file/child", false, -120},
      {"new/child", true, 0},
  };
  // The rows build on each other and must stay in order: the first makes "new", the second finds
  // it there, and the last needs it as a parent. A missing parent gives -43, a parent that is a
  // plain file gives -120.
  for (const Case& c : cases) {
    EXPECT_EQ(IOFiles::CreateDirectory(Strings::CStr::Z(c.path)), c.ok) << c.path;
    EXPECT_EQ(Result, c.code) << c.path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(P("new/child")));
  EXPECT_TRUE(std::filesystem::is_directory(P("trail")));
}

TEST_F(IOFilesTest, FreeSpaceLeavesTheDefaultFolder) {
  Put("file", "");
  ASSERT_EQ(::mkdir(P("sub").c_str(), 0777), 0);
  std::string before = IOBase::DefaultDir;
  // No amount of free space is negative, so -1 shows whether a call has written to the variable. A
  // failed call must leave it alone.
  double bytes = -1;
  EXPECT_TRUE(IOFiles::FreeSpace(bytes, ""));
  EXPECT_EQ(bytes, 0);
  bytes = -1;
  EXPECT_FALSE(IOFiles::FreeSpace(bytes, "file"));
  EXPECT_EQ(bytes, -1);
  EXPECT_FALSE(IOFiles::FreeSpace(bytes, "missing"));
  EXPECT_TRUE(IOFiles::FreeSpace(bytes, "sub"));
  EXPECT_GT(bytes, 0);
  // The layer's own default folder and the working folder of the process are separate state;
  // asking about "sub" may change neither.
  EXPECT_EQ(std::string(IOBase::DefaultDir), before);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir_);
}

TEST_F(IOFilesTest, DefaultFolderQueries) {
  char path[256];
  // An old error is planted here to show that a successful query sets Result back to 0.
  Result = -43;
  IOFiles::GetDirectory(path);
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(std::string(path), dir_ + "/");
  // Six bytes leave room for five characters and the closing 0, so the path is cut rather than
  // written past the end.
  char small[6];
  IOFiles::GetDirectory(small);
  EXPECT_EQ(std::string(small), (dir_ + "/").substr(0, 5));
  // The old contents show that the call really writes an empty name instead of leaving the string
  // untouched.
  char volume[32] = "junk";
  IOFiles::GetDefaultVolume(volume);
  EXPECT_STREQ(volume, "");  // the system's paths start with '/'
  EXPECT_FALSE(IOFiles::SetDirectory("missing"));
  EXPECT_EQ(IOFiles::GetError(), -43);
}
