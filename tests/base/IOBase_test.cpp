/*
 * Checks how file names are completed and taken apart, then how files are opened, closed, renamed,
 * deleted and listed on a real disk. The name tests work on strings and set DefaultDir themselves
 * where they need it, restoring it afterwards. The disk tests run in a fresh temporary folder that
 * the fixture makes the default folder, and look at the disk directly to confirm what a call did.
 * Failures are judged by the shared Result code as well as by the return value, so Result has to
 * be read before the next call changes it.
 */
#include "base/IOBase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "platform/HostSystem.h"
#include "tests/base/FileTestFolder.h"

using namespace IOBase;

namespace {

// Completes one name against a default folder of the caller's choice. DefaultDir is global, so it
// is saved and put back to keep the rows and later tests independent.
std::string Extend(const char* defaultDir, const std::string& name) {
  char saved[PathCapacity];
  Strings::Assign(saved, DefaultDir);
  Strings::Assign(DefaultDir, Strings::CStr::Z(defaultDir));
  char out[PathCapacity];
  if (!ExtendFileName(Strings::CStr::Of(name), out)) out[0] = 0;  // FALSE leaves it empty as well
  Strings::Assign(DefaultDir, saved);
  return out;
}

}  // namespace

// Leading dots climb: one dot stays, two go up one folder, three go up two, so .../x in /A/B/C/
// gives /A/x. A leading double colon means the same as ../ here. A name with a folder part but no
// leading dots or slash, such as a:b, gets its separators changed and stays relative. An empty
// name gives the default folder itself.
TEST(IOBaseNames, CompletionAgainstTheDefaultFolder) {
  struct Case {
    const char* dir;
    const char* name;
    const char* full;
  } cases[] = {
      {"/A/B/", "x", "/A/B/x"},
      {"/A/B/", "./x", "/A/B/x"},
      {"/A/B/", "../x", "/A/x"},
      {"/A/B/", "::x", "/A/x"},
      {"/A/B/C/", ".../x", "/A/x"},
      {"/A/B/C/", "../../x", "/A/x"},
      {"/A/B/", "a:b", "a/b"},
      {"/A/B/", "a\\b", "a/b"},
      {"/A/B/", "/full/path", "/full/path"},
      {"/A/B/", "", "/A/B/"},
      {"/A/B/", ".cfg", "/A/B/.cfg"},
      {"/A/", "../x", "../x"},  // cannot climb above the top folder
      {"", "x", "x"},           // before the home folder is known
  };
  for (const Case& c : cases) EXPECT_EQ(Extend(c.dir, c.name), c.full) << c.dir << " + " << c.name;
}

TEST(IOBaseNames, CompletionLongerThanAPathIsRefusedNotCut) {
  char saved[PathCapacity];
  Strings::Assign(saved, DefaultDir);
  Strings::Assign(DefaultDir, "/A/");
  Strings::LengthPrefixed lp;
  EXPECT_TRUE(ExtendToOS_FileName("f.dat", lp));
  // The first byte holds the length and the text starts behind it, so the string is built from
  // that length and not from a terminating 0.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lp + 1), lp[0]), "/A/f.dat");
  // 3 + 252 characters fill a path exactly; one more does not fit.
  const std::string fits(252, 'n');
  EXPECT_TRUE(ExtendToOS_FileName(Strings::CStr::Of(fits), lp));
  EXPECT_EQ(lp[0], 255);
  // The third name is too long because its double colon becomes ../, which cannot climb above /A/
  // and stays: 3 + 254 = 257 characters.
  for (const std::string& name : {std::string(253, 'n'), std::string(300, 'n'), "::" + std::string(254, 'n')}) {
    EXPECT_FALSE(ExtendToOS_FileName(Strings::CStr::Of(name), lp)) << name.size();
    EXPECT_EQ(lp[0], 0);
    char full[PathCapacity];
    EXPECT_FALSE(ExtendFileName(Strings::CStr::Of(name), full)) << name.size();
    EXPECT_STREQ(full, "");
    EXPECT_EQ(HostPath(Strings::CStr::Of(name)), "");
  }
  // An out string too small for the completion gets nothing rather than a
  // part of it.
  char small[8];
  // /A/file.dat needs 11 characters and a terminating 0, but there is room for 8 bytes.
  EXPECT_FALSE(ExtendFileName("file.dat", small));
  EXPECT_STREQ(small, "");
  Strings::Assign(DefaultDir, saved);
}

// The text is changed in place and may grow: the leading double colon takes two characters and ../
// takes three, so 7 become 8. The caller's array needs room for that.
TEST(IOBaseNames, ReplaceColonBySlashReportsChangeAndLength) {
  char p[16] = "::a:b\\c";
  bool changed = false;
  EXPECT_EQ(ReplaceColonBySlash(p, changed), 8);
  EXPECT_STREQ(p, "../a/b/c");
  EXPECT_TRUE(changed);
  char q[8] = "plain";
  // The flag is still true from the first call, so false here shows that it is written even when
  // nothing changes.
  EXPECT_EQ(ReplaceColonBySlash(q, changed), 5);
  EXPECT_FALSE(changed);
}

// The number returned differs by function. ExtractNameFromPath gives the index where the name
// starts, or -1 without a folder part. ExtractPath gives the folder's length including its last
// slash, 0 without a folder, and -1 if it does not fit. ExtractPathAndName answers 0 in both of
// those last cases.
TEST(IOBaseNames, ExtractParts) {
  char name[32], folder[32];
  EXPECT_EQ(ExtractNameFromPath("/A/B/file.txt", name), 5);
  EXPECT_STREQ(name, "file.txt");
  EXPECT_EQ(ExtractNameFromPath("file.txt", name), -1);
  EXPECT_STREQ(name, "file.txt");

  EXPECT_EQ(ExtractPath("/A/B/file.txt", folder), 5);
  EXPECT_STREQ(folder, "/A/B/");
  EXPECT_EQ(ExtractPath("file.txt", folder), 0);
  EXPECT_STREQ(folder, "");
  char small[4];
  EXPECT_EQ(ExtractPath("/A/B/file.txt", small), -1);
  EXPECT_STREQ(small, "");

  EXPECT_EQ(ExtractPathAndName("/A/B/file.txt", folder, name), 5);
  EXPECT_STREQ(folder, "/A/B/");
  EXPECT_STREQ(name, "file.txt");
  EXPECT_EQ(ExtractPathAndName("file.txt", folder, name), 0);
  EXPECT_STREQ(folder, "");
  EXPECT_EQ(ExtractPathAndName("/A/B/file.txt", small, name), 0);
}

// The index is that of the first character behind the dot, so a. gives 2 with an empty extension,
// while -1 means no dot in the last part. Dots in folder names do not count.
TEST(IOBaseNames, Extensions) {
  struct Case {
    const char* name;
    int32_t extIndex;
    const char* ext;
    const char* stripped;
  } cases[] = {
      {"data.txt", 5, "txt", "data"},
      {"a.b.c", 4, "c", "a.b"},
      {"a.", 2, "", "a"},
      {"noext", -1, "", "noext"},
      {".cfg", 0, "", ".cfg"},           // a dot at index 0 is no extension dot
      {"/A/.cfg", 4, "cfg", "/A/"},      // a last part beginning with a dot
      {"dir.d/file", -1, "", "dir.d/file"},
  };
  for (const Case& c : cases) {
    char ext[32];
    EXPECT_EQ(ExtractExtensionFromName(Strings::CStr::Z(c.name), ext), c.extIndex) << c.name;
    EXPECT_STREQ(ext, c.ext) << c.name;
    char n[32];
    Strings::Assign(n, Strings::CStr::Z(c.name));
    // StripExtension returns the dot's own index, which is also the new length: data.txt gives 5
    // above and 4 here. The values 0 and -1 mean that nothing was cut and pass through unchanged.
    EXPECT_EQ(StripExtension(n), c.extIndex > 0 ? c.extIndex - 1 : c.extIndex) << c.name;
    EXPECT_STREQ(n, c.stripped) << c.name;
  }
}

// On a match the result is the extension's index, here 2. A question mark stands for one
// character, and the lengths must agree, so neither TX nor TXTX matches TXT. The last argument
// makes case count. A name without an extension does not even match an empty pattern.
TEST(IOBaseNames, ExtensionTypeMatchesPatterns) {
  EXPECT_EQ(ExtensionType("x.TXT", "txt", false), 2);
  EXPECT_EQ(ExtensionType("x.TXT", "txt", true), -1);
  EXPECT_EQ(ExtensionType("x.TXT", "T?T", true), 2);
  EXPECT_EQ(ExtensionType("x.TXT", "T?T", false), 2);
  EXPECT_EQ(ExtensionType("x.TXT", "TX", false), -1);
  EXPECT_EQ(ExtensionType("x.TXT", "TXTX", false), -1);
  EXPECT_EQ(ExtensionType("noext", "", false), -1);
}

// With two faults in a name, the one met first from the right decides the message. In a."b.c the
// quote comes before the second dot, in a".b.c the second dot comes before the quote. Lines within
// a message are separated by a carriage return.
TEST(IOBaseNames, CheckNameReportsTheFirstOffenderFromTheEnd) {
  const std::string cr = "\r";
  struct Case {
    const char* name;
    bool ok;
    std::string message;
  } cases[] = {
      {"file.dat", true, ""},
      {"", true, ""},
      {"a.b.c", false, "Filename cannot contain two \".\" :" + cr + "   \"a.b.c\""},
      {"a\"b", false, "Filename cannot contain double quotes (\")" + cr + "   \"a\"b\""},
      {"a.\"b.c", false, "Filename cannot contain double quotes (\")" + cr + "   \"a.\"b.c\""},
      {"a\".b.c", false, "Filename cannot contain two \".\" :" + cr + "   \"a\".b.c\""},
      {"a/b", false,
       "Filename cannot contain path separators:" + cr + "   \":\" MacOS, \"/\" Unix, \"\\\" Windows" + cr +
           "   \"a/b\""},
  };
  for (const Case& c : cases) {
    char message[256];
    EXPECT_EQ(CheckName(Strings::CStr::Z(c.name), message), c.ok) << c.name;
    EXPECT_EQ(std::string(message), c.message) << c.name;
  }
}

// Values other than 1 and 2 fall back to a single carriage return, as 7 shows.
TEST(IOBaseNames, LineEndCharacters) {
  struct Case {
    uint8_t mode;
    const char* chars;
    int32_t count;
  } cases[] = {{2, "\n", 1}, {1, "\r\n", 2}, {0, "\r", 1}, {7, "\r", 1}};
  uint8_t saved = LineEndMode;
  for (const Case& c : cases) {
    LineEndMode = c.mode;
    char chars[4];
    int32_t count = 0;
    LineEndMode_To_LineEndChars(chars, count);
    EXPECT_STREQ(chars, c.chars);
    EXPECT_EQ(count, c.count);
  }
  LineEndMode = saved;
}

// ---------------------------------------------------------------------------

using IOBaseFiles = FileTestFolder;

// The mode is a sum of bits: 1 read, 2 write, 4 append, 8 create, 16 truncate, 32 shared. It needs
// read or write, so the other bits alone are refused, and 9 fails because creating requires
// writing. The last row has a valid mode and fails for its empty name.
TEST_F(IOBaseFiles, InvalidModesAndNamesAreRefused) {
  Put("f", "data");
  struct Case {
    const char* name;
    OpenMode mode;
    int16_t code;
  } cases[] = {
      {"f", 0, -1}, {"f", 4, -1}, {"f", 8, -1}, {"f", 16, -1}, {"f", 32, -1}, {"f", 9, -1}, {"", 1, -37},
  };
  for (const Case& c : cases) {
    ByteFile file;
    EXPECT_FALSE(DoOpen(Strings::CStr::Z(c.name), nullptr, c.mode, file)) << c.mode;
    EXPECT_EQ(Result, c.code) << c.mode;
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(file.refNum, -1);
  }
  EXPECT_EQ(Get("f"), "data");
}

// The recorded mode can differ from the requested one: create adds truncate and drops append, so
// 10 becomes 2 + 8 + 16 = 26, and 14 becomes 26 as well.
TEST_F(IOBaseFiles, OpenModesOnExistingFiles) {
  struct Case {
    OpenMode mode;
    OpenMode recorded;
    int32_t position;  // right after opening
    std::string after; // contents after closing
  } cases[] = {
      {1, 1, 0, "0123456789"},
      {3, 3, 0, "0123456789"},
      {17, 17, 0, "0123456789"},   // truncate without write keeps the contents
      {18, 18, 0, ""},             // write and truncate
      {10, 26, 0, ""},             // create empties an existing file
      {14, 26, 0, ""},             // create cancels append
      {6, 6, 10, "0123456789"},    // append places the position at the end
      {39, 39, 10, "0123456789"},  // read, write, append, shared
      {33, 33, 0, "0123456789"},
  };
  for (const Case& c : cases) {
    // Some rows empty the file, so each starts from fresh contents.
    Put("f", "0123456789");
    ByteFile file;
    ASSERT_TRUE(DoOpen("f", nullptr, c.mode, file)) << c.mode;
    EXPECT_EQ(Result, 0);
    EXPECT_TRUE(file.isOpen);
    EXPECT_EQ(file.mode, c.recorded) << c.mode;
    int32_t pos = -1;
    ASSERT_TRUE(IOBytes::GetPosition(file, pos));
    EXPECT_EQ(pos, c.position) << c.mode;
    ASSERT_TRUE(DoClose(file));
    EXPECT_EQ(file.refNum, -1);
    EXPECT_EQ(Get("f"), c.after) << c.mode;
  }
}

TEST_F(IOBaseFiles, MissingFilesAndFolders) {
  ByteFile file;
  EXPECT_FALSE(DoOpen("missing", nullptr, 1, file));
  EXPECT_EQ(Result, -43);
  EXPECT_FALSE(Exists("missing"));

  ASSERT_TRUE(DoOpen("new", nullptr, 10, file));
  EXPECT_TRUE(DoClose(file));
  EXPECT_TRUE(Exists("new"));
  EXPECT_EQ(Get("new"), "");

  // A folder part that does not exist never falls back to the current folder.
  int before = Entries();
  EXPECT_FALSE(DoOpen(S(P("nofolder/x")), nullptr, 10, file));
  EXPECT_EQ(Result, -43);
  EXPECT_FALSE(DoOpen("nofolder/x", nullptr, 11, file));
  EXPECT_EQ(Result, -43);
  EXPECT_FALSE(DoOpen("nofolder:x", nullptr, 1, file));
  EXPECT_EQ(Result, -43);
  // A folder part that names a file.
  Put("plain", "p");
  EXPECT_FALSE(DoOpen(S(P("plain/x")), nullptr, 10, file));
  EXPECT_EQ(Result, -120);
  // Only the file named plain was added since the count was taken, so none of the refused opens
  // left anything behind, not even those that asked to create.
  EXPECT_EQ(Entries(), before + 1);
  EXPECT_FALSE(Exists("x"));
}

// A folder gives the same code as a missing file, even when the mode asks to create, and it stays
// in place.
TEST_F(IOBaseFiles, OpeningAFolderFailsWithACode) {
  ASSERT_EQ(::mkdir(P("sub").c_str(), 0777), 0);
  ByteFile file;
  EXPECT_FALSE(DoOpen("sub", nullptr, 1, file));
  EXPECT_EQ(Result, -43);
  EXPECT_FALSE(DoOpen("sub", nullptr, 10, file));
  EXPECT_EQ(Result, -43);
  EXPECT_TRUE(std::filesystem::is_directory(P("sub")));
}

TEST_F(IOBaseFiles, WriteProtectedFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  Put("ro", "keep");
  ASSERT_EQ(::chmod(P("ro").c_str(), 0444), 0);
  ByteFile file;
  EXPECT_FALSE(DoOpen("ro", nullptr, 2, file));
  EXPECT_EQ(Result, -54);
  // Mode 26 would empty the file, so the refusal has to come before any truncation. The contents
  // are checked at the end.
  EXPECT_FALSE(DoOpen("ro", nullptr, 26, file));
  EXPECT_EQ(Result, -54);
  EXPECT_TRUE(DoOpen("ro", nullptr, 33, file));  // shared reading still works
  EXPECT_TRUE(DoClose(file));
  EXPECT_EQ(Get("ro"), "keep");
}

TEST_F(IOBaseFiles, CloseOnlyOnce) {
  ByteFile file;
  ASSERT_TRUE(DoOpen("c", nullptr, 10, file));
  // A recognizable code is planted first, so that a close which resets Result to 0 would show.
  Result = -39;
  EXPECT_TRUE(DoClose(file));
  EXPECT_EQ(Result, -39);  // a successful close leaves the code
  EXPECT_FALSE(DoClose(file));
  EXPECT_EQ(Result, -38);
}

TEST_F(IOBaseFiles, LookupDeleteRename) {
  Put("a", "12345");
  ASSERT_EQ(::mkdir(P("sub").c_str(), 0777), 0);
  int32_t len = -1;
  EXPECT_TRUE(Lookup("a", len));
  EXPECT_EQ(len, 5);
  EXPECT_TRUE(Lookup(S(P("a")), len));
  // Lookup finds files only. For a folder it returns false and sets the length to 0.
  EXPECT_FALSE(Lookup("sub", len));
  EXPECT_EQ(len, 0);
  EXPECT_FALSE(Lookup("none", len));
  EXPECT_EQ(Result, -43);

  // A rename gives a new name in the same folder and never replaces.
  Put("b", "other");
  EXPECT_FALSE(DoRename("a", "b"));
  EXPECT_EQ(Result, -48);
  EXPECT_EQ(Get("b"), "other");
  // Only the last part of the new name is used. The file stays in its folder and becomes c,
  // although /elsewhere does not exist.
  EXPECT_TRUE(DoRename("a", "/elsewhere/c"));
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(Get("c"), "12345");
  EXPECT_FALSE(Exists("a"));
  EXPECT_FALSE(DoRename("none", "d"));
  EXPECT_EQ(Result, -43);

  EXPECT_TRUE(DoDelete("c"));
  EXPECT_FALSE(Exists("c"));
  EXPECT_FALSE(DoDelete("c"));
  EXPECT_EQ(Result, -43);
  EXPECT_TRUE(DoDelete("sub"));  // an empty folder
  EXPECT_FALSE(Exists("sub"));
}

namespace {
// A folder inside `dir` whose full path, with its closing '/', has `length`
// characters.
std::string MakeFolderOfLength(const std::string& dir, size_t length) {
  std::string folder = dir;
  while (folder.size() + 1 < length) {
    // Parts stay at 200 letters because file systems commonly limit one name to 255 bytes. The 2
    // leaves room for the slash before the part and the closing one. With a 19-character dir and
    // length 248, the parts are 200 and 26 letters: 19 + 201 + 27 = 247, plus the closing slash.
    const size_t part = std::min<size_t>(200, length - folder.size() - 2);
    folder += "/" + std::string(part, 'd');
    EXPECT_EQ(::mkdir(folder.c_str(), 0777), 0) << folder;
  }
  EXPECT_EQ(folder.size() + 1, length);
  return folder;
}
}  // namespace

// Two long names that agree in their first characters are two files or
// none: a name whose completion does not fit a path is refused with
// "bad name" by opening, looking up, deleting and renaming.
TEST_F(IOBaseFiles, LongCompletedNamesAreRefusedNotCut) {
  // A full path holds 255 characters, so 248 leave exactly 7 for a name. Both long names would be
  // cut to Experim.
  const std::string deep = MakeFolderOfLength(dir_, 248);
  ASSERT_EQ(IOFiles::SetDirectory(S(deep)), true);
  ASSERT_EQ(std::string(DefaultDir), deep + "/");

  const std::string first = "Experiment_2024_first_recording.dat";
  const std::string second = "Experiment_2024_first_recording_second.dat";
  ByteFile file;
  // Mode 26 creates and empties files, so cutting the name here would make a file or destroy one.
  EXPECT_FALSE(IOBytes::Open(S(first), nullptr, 26, file));
  EXPECT_EQ(Result, BadName);
  EXPECT_FALSE(file.isOpen);
  EXPECT_FALSE(IOBytes::Open(S(second), nullptr, 26, file));
  EXPECT_EQ(Result, BadName);
  EXPECT_TRUE(std::filesystem::is_empty(deep)) << "a cut name made a file";

  // A file whose name is what the cut would have left stays untouched.
  std::ofstream(deep + "/Experim", std::ios::binary) << "12345";
  int32_t length = -1;
  EXPECT_FALSE(IOFiles::Lookup(S(first), length));
  EXPECT_EQ(Result, BadName);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(IOFiles::Delete(S(second)));
  EXPECT_EQ(Result, BadName);
  EXPECT_FALSE(IOFiles::Rename(S(first), "renamed"));
  EXPECT_EQ(Result, BadName);
  // Nor may a rename give a name that could not be opened again.
  EXPECT_FALSE(IOFiles::Rename("Experim", S(second)));
  EXPECT_EQ(Result, BadName);
  std::ifstream in(deep + "/Experim", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "12345");

  // A name that fills the path exactly is taken.
  EXPECT_TRUE(IOBytes::Open("Experim", nullptr, 1, file));
  EXPECT_TRUE(IOBytes::Close(file));
  EXPECT_TRUE(IOFiles::Rename("Experim", "Experi_"));
  EXPECT_TRUE(IOFiles::Lookup("Experi_", length));
  EXPECT_EQ(length, 5);
}

TEST_F(IOBaseFiles, SetDirectory) {
  ASSERT_EQ(::mkdir(P("sub").c_str(), 0777), 0);
  Put("file", "");
  EXPECT_EQ(SetDirectory("missing"), -43);
  EXPECT_EQ(SetDirectory("file"), -120);
  EXPECT_EQ(Result, -120);
  // Neither failed call moved the default folder.
  EXPECT_EQ(std::string(DefaultDir), dir_ + "/");

  // A relative folder becomes a full default folder, and the current folder.
  EXPECT_EQ(SetDirectory("sub"), 0);
  EXPECT_EQ(std::string(DefaultDir), dir_ + "/sub/");
  // The process's current folder must follow DefaultDir, because names such as sub/inner stay
  // relative after completion and are resolved by the system.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir_ + "/sub");
  ByteFile file;
  ASSERT_TRUE(DoOpen("inner", nullptr, 10, file));
  DoClose(file);
  EXPECT_TRUE(Exists("sub/inner"));

  EXPECT_EQ(SetDirectory("../"), 0);
  EXPECT_EQ(std::string(DefaultDir), dir_ + "/");

  // A folder whose path is longer than the default folder holds is refused;
  // the default folder and the current folder stay.
  const std::string deep = MakeFolderOfLength(dir_, 256);
  EXPECT_EQ(SetDirectory(S(deep)), BadName);
  EXPECT_EQ(Result, BadName);
  EXPECT_EQ(std::string(DefaultDir), dir_ + "/");
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir_);

  // An empty path returns to the home folder.
  std::string home;
  ASSERT_TRUE(HostSystem::HomeFolder(home));
  EXPECT_EQ(SetDirectory(""), 0);
  // The default folder ends in exactly one slash, so a home folder of / gets no second one.
  EXPECT_EQ(std::string(DefaultDir), home == "/" ? home : home + "/");
}

namespace {
// Collect is a plain function and cannot carry state of its own, so its results go into this
// shared list. It must be cleared before each listing.
std::vector<std::pair<std::string, bool>> listed;
void Collect(Strings::CStr name, bool isFolder) { listed.emplace_back(Strings::ToStd(name), isFolder); }
}  // namespace

TEST_F(IOBaseFiles, ForAllDoListsVisibleEntriesInMacRoman) {
  ASSERT_EQ(::mkdir(P("folder").c_str(), 0777), 0);
  Put("b.txt", "");
  Put(".hidden", "");
  Put("\xC2\xB5s.dat", "");  // "µs.dat" on disk is UTF-8
  listed.clear();
  ForAllDo(Collect);
  // The comparison covers the order too, and .hidden must be absent. The micro sign comes back as
  // the single Mac Roman byte B5, although its name on disk has the two bytes C2 B5.
  std::vector<std::pair<std::string, bool>> expected = {
      {"b.txt", false}, {"folder", true}, {"\xB5s.dat", false}};
  EXPECT_EQ(listed, expected);

  // And a Mac Roman name reaches the disk as UTF-8.
  ByteFile file;
  ASSERT_TRUE(DoOpen("\xBD.dat", nullptr, 10, file));  // "Ω.dat"
  DoClose(file);
  EXPECT_TRUE(Exists("\xCE\xA9.dat"));
}

TEST_F(IOBaseFiles, OldStyleFolderName) {
  ASSERT_EQ(::mkdir(P("inner").c_str(), 0777), 0);
  char old[256];
  ASSERT_TRUE(GetMacOS9DirectoryName("inner", old));
  std::string s = old;
  // Names, each followed by ':', ending with the folder's own name.
  std::string leaf = dir_.substr(dir_.rfind('/') + 1);
  // The 7 is the length of :inner: with both colons. Only the end of the name is compared, since
  // what precedes it depends on where the temporary folder lies.
  EXPECT_EQ(s.substr(s.size() - leaf.size() - 7), leaf + ":inner:");
  EXPECT_EQ(s.find('/'), std::string::npos);
  EXPECT_FALSE(GetMacOS9DirectoryName("none", old));
  EXPECT_EQ(Result, -43);
}

// Two host errors can share a code: a file over its size limit is reported like a full disk, -34.
// A read-only file system (-44) and a denied permission (-54) stay distinct.
TEST(IOBaseCodes, HostErrorsMapToTheCodesCallersTest) {
  struct Case {
    int err;
    int16_t code;
  } cases[] = {
      {0, 0},         {ENOENT, -43}, {ENOTDIR, -120}, {EEXIST, -48}, {EROFS, -44},
      {EACCES, -54},  {ENOSPC, -34}, {EFBIG, -34},    {EMFILE, -42}, {ENOTEMPTY, -47},
      {EIO, -36},     {ENAMETOOLONG, -37},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOfErrno(c.err), c.code) << c.err;
}
