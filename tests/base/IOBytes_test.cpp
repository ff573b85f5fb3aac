/*
 * Checks the IOBytes calls for opening, positioning, reading, writing, lines, and loading or
 * replacing whole files. The calls return a bool and leave their code in the shared Result, so a
 * test looks at it before another call can change it. The count argument carries the wanted number
 * of bytes in and the number handled out. Content is prepared with Put and checked with Get, apart
 * from the calls under test, and Entries shows whether a replacement left extra files in the
 * folder.
 */
#include "base/IOBytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/base/FileSizeLimit.h"
#include "tests/base/FileTestFolder.h"

using namespace IOBytes;
using IOBase::Result;

class IOBytesTest : public FileTestFolder {
 protected:
  // Reads every line with a text of the given capacity.
  std::vector<std::string> Lines(const std::string& name, int32_t capacity, int16_t& lastCode) {
    ByteFile f;
    std::vector<std::string> lines;
    EXPECT_TRUE(Open(S(name), nullptr, 1, f));
    // The filling of 'Z' makes a zero found behind the text proof that ReadLine wrote it. A text
    // filled to its capacity has no such zero, so only shorter ones are checked for it.
    std::vector<char> text(static_cast<size_t>(capacity) + 1, 'Z');
    // The bound ends the loop if ReadLine should never report the end.
    for (int guard = 0; guard < 100; ++guard) {
      int32_t count = capacity;
      bool ok = ReadLine(f, count, text.data());
      if (!ok) {
        // Copied before Close, which could change the shared Result.
        lastCode = Result;
        EXPECT_EQ(text[0], 0);  // the text is emptied at the end
        break;
      }
      lines.emplace_back(text.data(), static_cast<size_t>(count));
      if (count < capacity) {
        EXPECT_EQ(text[static_cast<size_t>(count)], 0);
      }
    }
    EXPECT_TRUE(Close(f));
    return lines;
  }
};

TEST_F(IOBytesTest, ClosedRecordIsRefusedEverywhere) {
  ByteFile f;
  char buf[8] = {};
  int32_t count = 5, pos = 77, len = 88;
  EXPECT_FALSE(Read(f, count, buf));
  EXPECT_EQ(Result, -38);
  // A closed record leaves count at the wanted value instead of setting it to 0, so callers must
  // look at the return value first.
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(Write(f, count, buf));
  EXPECT_EQ(Result, -38);
  EXPECT_EQ(count, 5);
  // Result is cleared so that the next -38 can only come from the call being checked.
  Result = 0;
  EXPECT_FALSE(SetPosition(f, 0, 0));
  EXPECT_EQ(Result, -38);
  Result = 0;
  EXPECT_FALSE(GetPosition(f, pos));
  EXPECT_EQ(Result, -38);
  Result = 0;
  EXPECT_FALSE(GetLength(f, len));
  EXPECT_EQ(Result, -38);
  Result = 0;
  EXPECT_FALSE(SetLength(f, 3));
  EXPECT_EQ(Result, -38);
  Result = 0;
  EXPECT_FALSE(WriteLine(f, count, buf));
  EXPECT_EQ(Result, -38);
  EXPECT_EQ(pos, 77);
  EXPECT_EQ(len, 88);
}

TEST_F(IOBytesTest, ReadsAtTheEndOfTheFile) {
  Put("f", std::string(120, 'x'));
  ByteFile f;
  ASSERT_TRUE(Open("f", nullptr, 1, f));
  char buf[200];
  int32_t count = 0;
  // The file has 120 bytes and the position is 0, so -39 with a count of 0 does not prove that the
  // end was reached when nothing was asked for.
  EXPECT_FALSE(Read(f, count, buf));  // nothing wanted, nothing delivered
  EXPECT_EQ(Result, -39);
  // This is position 120 - 20 = 100, so the next read gets 20 of its 100 bytes and the one after
  // it none.
  ASSERT_TRUE(SetPosition(f, FromEnd, -20));
  count = 100;
  EXPECT_FALSE(Read(f, count, buf));
  EXPECT_EQ(Result, -39);
  EXPECT_EQ(count, 20);
  count = 10;
  EXPECT_FALSE(Read(f, count, buf));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Result, -39);
  // The position is at the end, yet the result is -1 and not -39: the null buffer is noticed
  // first.
  count = 4;
  EXPECT_FALSE(Read(f, count, nullptr));
  EXPECT_EQ(Result, -1);
  EXPECT_TRUE(Close(f));
}

TEST_F(IOBytesTest, WritePositionAndLength) {
  ByteFile f;
  ASSERT_TRUE(Open("w", nullptr, 11, f));
  int32_t count = 6;
  ASSERT_TRUE(Write(f, count, "abcdef"));
  EXPECT_EQ(count, 6);
  int32_t pos = 0, len = 0;
  EXPECT_TRUE(GetPosition(f, pos));
  EXPECT_EQ(pos, 6);
  // The cases depend on their order, as each starts where the one before stopped: 2, then 2 + 3 =
  // 5, then 6 - 1 = 5, then 6. The two refused with -40 leave the position at 6. The last would
  // reach 15 and is held at the length 6 with -39.
  struct Case {
    uint8_t mode;
    int32_t offset;
    bool ok;
    int16_t code;
    int32_t position;
  } cases[] = {
      {FromStart, 2, true, 0, 2},   {FromCurrent, 3, true, 0, 5}, {FromEnd, -1, true, 0, 5},
      {FromEnd, 0, true, 0, 6},     {3, 0, false, -40, 6},        {FromStart, -1, false, -40, 6},
      {FromCurrent, 9, false, -39, 6},  // beyond the end stops at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetPosition(f, c.mode, c.offset), c.ok) << int(c.mode) << " " << c.offset;
    EXPECT_EQ(Result, c.code);
    ASSERT_TRUE(GetPosition(f, pos));
    EXPECT_EQ(pos, c.position) << int(c.mode) << " " << c.offset;
  }
  EXPECT_TRUE(SetLength(f, 3));
  EXPECT_TRUE(GetLength(f, len));
  EXPECT_EQ(len, 3);
  // Growing again must not bring back the "def" cut off before; the seven new bytes are zeros.
  EXPECT_TRUE(SetLength(f, 10));
  EXPECT_TRUE(GetLength(f, len));
  EXPECT_EQ(len, 10);
  EXPECT_FALSE(SetLength(f, -1));
  EXPECT_TRUE(Close(f));
  EXPECT_EQ(Get("w"), std::string("abc") + std::string(7, '\0'));
}

// Positioned reads and writes: a write behind the end grows the file with
// zeros between, a read reaching the end delivers what is there with -39,
// and negative positions are refused.
TEST_F(IOBytesTest, ReadAndWriteAtAPosition) {
  ByteFile f;
  ASSERT_TRUE(Open("at", nullptr, 11, f));
  int32_t count = 3;
  // The file becomes 5 + 3 = 8 bytes long, with zeros in 0..4 until the next write fills 0..1.
  ASSERT_TRUE(WriteAt(f, 5, count, "xyz"));
  EXPECT_EQ(count, 3);
  count = 2;
  ASSERT_TRUE(WriteAt(f, 0, count, "ab"));
  char text[8] = {};
  count = 4;
  ASSERT_TRUE(ReadAt(f, 4, count, text));
  // The explicit length is needed because the first byte, from position 4, is a zero and would end
  // a C string.
  EXPECT_EQ(std::string(text, 4), std::string("\0xyz", 4));
  count = 4;
  // Of positions 6..9 only 6 and 7 exist.
  EXPECT_FALSE(ReadAt(f, 6, count, text));
  EXPECT_EQ(Result, -39);
  EXPECT_EQ(count, 2);
  count = 1;
  // Position 8 is exactly the end, so nothing is delivered.
  EXPECT_FALSE(ReadAt(f, 8, count, text));
  EXPECT_EQ(Result, -39);
  EXPECT_EQ(count, 0);
  count = 1;
  EXPECT_FALSE(WriteAt(f, -1, count, "q"));
  EXPECT_EQ(Result, -40);
  EXPECT_TRUE(Close(f));
  EXPECT_EQ(Get("at"), std::string("ab\0\0\0xyz", 8));
  count = 1;
  EXPECT_FALSE(ReadAt(f, 0, count, text));
  EXPECT_EQ(Result, IOBase::FileNotOpen);
}

TEST_F(IOBytesTest, WriteLineUsesTheLineEndMode) {
  struct Case {
    uint8_t mode;
    const char* bytes;
    // What WriteLine returns in count for an empty line, which is the size of the line end alone.
    int32_t emptyCount;
  } cases[] = {{2, "ab\n\n", 1}, {1, "ab\r\n\r\n", 2}, {0, "ab\r\r", 1}};
  for (const Case& c : cases) {
    IOBase::LineEndMode = c.mode;
    ByteFile f;
    ASSERT_TRUE(Open("lines", nullptr, 26, f));
    int32_t count = 2;
    // The length comes from count and not from the terminating zero, so "XX" is not written. On
    // return count includes the line end: 2 + 2 = 4 for CR LF.
    ASSERT_TRUE(WriteLine(f, count, "abXX"));
    EXPECT_EQ(count, 2 + c.emptyCount);
    count = 0;
    ASSERT_TRUE(WriteLine(f, count, ""));
    EXPECT_EQ(count, c.emptyCount);
    EXPECT_TRUE(Close(f));
    EXPECT_EQ(Get("lines"), c.bytes);

    // Whatever mode wrote them, the lines read back the same.
    int16_t code = 0;
    EXPECT_EQ(Lines("lines", 64, code), (std::vector<std::string>{"ab", ""}));
    EXPECT_EQ(code, -39);
  }
}

TEST_F(IOBytesTest, ReadLineSplitsOnEveryLineEnd) {
  struct Case {
    const char* name;
    // A std::string with an explicit length, since one case holds a zero byte in the middle.
    std::string bytes;
    int32_t capacity;
    // A line end at the very end of the file does not open another empty line, while a last line
    // without one still counts. With capacity 4, ten characters arrive as 4, 4 and 2.
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed ends", std::string("ab\r\ncd\nef"), 64, {"ab", "cd", "ef"}},
      {"carriage returns", std::string("ab\rcd\r\ref\r"), 64, {"ab", "cd", "", "ef"}},
      {"0 byte ends a line", std::string("ab\0cd\n", 6), 64, {"ab", "cd"}},
      {"empty lines", std::string("\n\nx"), 64, {"", "", "x"}},
      {"long line in pieces", std::string("abcdefghij\nk"), 4, {"abcd", "efgh", "ij", "k"}},
      // A CR LF pair split by the text's capacity is still one line end.
      {"CR at the capacity", std::string("abc\r\nde\r\n"), 4, {"abc", "de"}},
      {"CR at the capacity, no LF", std::string("abc\rde"), 4, {"abc", "de"}},
  };
  for (const Case& c : cases) {
    Put("t", c.bytes);
    int16_t code = 0;
    EXPECT_EQ(Lines("t", c.capacity, code), c.lines) << c.name;
    EXPECT_EQ(code, -39) << c.name;
  }
}

TEST_F(IOBytesTest, LoadFile) {
  Put("empty", "");
  Put("ten", "0123456789");
  char buf[16] = {};
  int32_t count = sizeof buf;
  EXPECT_TRUE(LoadFile("empty", nullptr, count, buf));
  EXPECT_EQ(count, 0);

  count = 4;
  EXPECT_FALSE(LoadFile("ten", nullptr, count, buf));  // larger than the buffer
  // False with Result 0 means the buffer was too small and holds only the start of the file. A
  // real error, such as the missing file below, leaves a code.
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");

  count = sizeof buf;
  EXPECT_TRUE(LoadFile("ten", nullptr, count, buf));
  EXPECT_EQ(count, 10);

  count = sizeof buf;
  EXPECT_FALSE(LoadFile("none", nullptr, count, buf));
  EXPECT_EQ(Result, -43);
}

TEST_F(IOBytesTest, SaveFileReplacesExactly) {
  Put("s", "a much longer old content");
  ASSERT_EQ(::chmod(P("s").c_str(), 0640), 0);
  // Three bytes over a longer text show that nothing of the old content remains behind the new.
  int32_t count = 3;
  EXPECT_TRUE(SaveFile("s", nullptr, count, "new"));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Get("s"), "new");
  struct stat st;
  ASSERT_EQ(::stat(P("s").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions stay
  // With a count of 0 the null data pointer is accepted and an empty file is made.
  count = 0;
  EXPECT_TRUE(SaveFile("fresh", nullptr, count, nullptr));
  EXPECT_EQ(Get("fresh"), "");
  EXPECT_EQ(Entries(), 2);  // no temporary file left behind
}

TEST_F(IOBytesTest, FailedSaveKeepsTheOldFile) {
  const std::string old(3000, 'o');
  Put("keep", old);
  std::string big(100000, 'n');
  int32_t count = static_cast<int32_t>(big.size());
  {
    // The inner block ends the limit's lifetime before the old file is checked. The 100000 bytes
    // do not fit under 8192, so the save fails partway, after the replacement has been started.
    FileSizeLimit limit(8192);
    EXPECT_FALSE(SaveFile("keep", nullptr, count, big.data()));
  }
  EXPECT_EQ(Result, -34);
  // On failure count no longer equals the full size, so it cannot be mistaken for a complete save.
  EXPECT_LT(count, static_cast<int32_t>(big.size()));
  EXPECT_EQ(Get("keep"), old);
  EXPECT_EQ(Entries(), 1);

  // A missing folder fails before anything is written.
  count = 3;
  EXPECT_FALSE(SaveFile("nofolder/keep", nullptr, count, "abc"));
  EXPECT_EQ(Result, -43);
  EXPECT_EQ(Entries(), 1);
}

TEST_F(IOBytesTest, ReplacementPieceByPiece) {
  Put("r", "old");
  Replacement r;
  ASSERT_TRUE(BeginReplace("r", nullptr, r));
  int32_t count = 4;
  ASSERT_TRUE(WriteLine(r.file, count, "line"));
  EXPECT_EQ(Get("r"), "old");  // nothing visible before the commit
  // Abandoning must also remove the temporary file, which the entry count of 1 shows. The same
  // record can then begin another replacement.
  AbandonReplace(r);
  EXPECT_EQ(Get("r"), "old");
  EXPECT_EQ(Entries(), 1);

  ASSERT_TRUE(BeginReplace("r", nullptr, r));
  count = 4;
  ASSERT_TRUE(WriteLine(r.file, count, "line"));
  EXPECT_TRUE(CommitReplace(r));
  EXPECT_EQ(Get("r"), "line\n");
  EXPECT_EQ(Entries(), 1);
  // The first commit finished the replacement, so a second one gets the code of a closed record.
  EXPECT_FALSE(CommitReplace(r));  // only once
  EXPECT_EQ(Result, -38);

  // A link is kept and the file it points to is replaced.
  ASSERT_EQ(::symlink(P("r").c_str(), P("link").c_str()), 0);
  count = 2;
  // Only two of the three characters are saved, as count says. The result must appear in "r",
  // because replacing the link itself would leave "r" with its old line.
  EXPECT_TRUE(SaveFile("link", nullptr, count, "via"));
  EXPECT_TRUE(std::filesystem::is_symlink(P("link")));
  EXPECT_EQ(Get("r"), "vi");
}

// A name that stands for a pipe (or a device), itself or through a link,
// is never replaced by a file: the replacement is refused and the pipe stays.
TEST_F(IOBytesTest, ReplacementRefusesWhatIsNoFile) {
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0666), 0);
  ASSERT_EQ(::symlink(P("pipe").c_str(), P("to_pipe").c_str()), 0);
  for (const std::string name : {"pipe", "to_pipe"}) {
    SCOPED_TRACE(name);
    Replacement r;
    // Opening a pipe for writing normally waits for a reader, and there is none here, so the kind
    // of file has to be found out without such an open.
    EXPECT_FALSE(BeginReplace(Strings::CStr::Of(name), nullptr, r));
    EXPECT_EQ(Result, IOBase::PermissionError);
    EXPECT_TRUE(std::filesystem::is_fifo(P("pipe")));
    // The entries are the pipe and the link; a refused replacement leaves no temporary file.
    EXPECT_EQ(Entries(), 2);
  }
}

TEST_F(IOBytesTest, SaveRefusesWriteProtectedFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  Put("ro", "keep");
  // Putting a new file in place of an old one needs write permission only for the folder, so the
  // old file's 0444 would not stop it by itself. SaveFile has to refuse such a file explicitly,
  // with -54.
  ASSERT_EQ(::chmod(P("ro").c_str(), 0444), 0);
  int32_t count = 3;
  EXPECT_FALSE(SaveFile("ro", nullptr, count, "new"));
  EXPECT_EQ(Result, -54);
  EXPECT_EQ(Get("ro"), "keep");
}
