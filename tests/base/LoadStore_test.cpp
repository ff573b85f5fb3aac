/*
 * Checks the way from files into buffers and back. Load splits a file or a memory block into the
 * lines of a text buffer, or reads it whole into a block buffer, and Store writes such buffers out
 * again. Calls that touch files return 0 or a negative code: -1 for a refused buffer, the file
 * layer's own code for a missing file. The buffer module is global, so the fixture starts it for
 * each test, and afterwards checks its consistency, looks for forgotten work buffers and restores
 * its hooks.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Load.h"
#include "base/Store.h"
#include "tests/base/FileSizeLimit.h"
#include "tests/base/FileTestFolder.h"

namespace {

class LoadStoreTest : public FileTestFolder {
 protected:
  // The empty text buffer a test starts with. Reset and the out-of-memory test assign it anew, so
  // no copy of the old pointer should be kept across them.
  Buffer::NamedBuffer text = nullptr;

  void SetUp() override {
    FileTestFolder::SetUp();
    Load::ModuleInit();
    Store::ModuleInit();
    Buffer::InitModule();
    text = Buffer::Create("/Text", Buffer::OrgText);
    ASSERT_NE(text, nullptr);
  }
  void TearDown() override {
    char err[200];
    EXPECT_TRUE(Buffer::Verify(err)) << err;
    EXPECT_EQ(Buffer::Lookup("Load.tmp"), nullptr);  // work buffers are gone
    EXPECT_EQ(Buffer::Lookup("Store.tmp"), nullptr);
    // The module is shut down before its allocator is exchanged, so that memory obtained through
    // one allocator is not handed to another. The final InitModule leaves it ready for the next
    // test.
    Buffer::Shutdown();
    Buffer::SetSystemAllocator(nullptr, nullptr);
    Buffer::SetAlertProcs(nullptr, nullptr);
    Buffer::InitModule();
    FileTestFolder::TearDown();
  }

  // Reads every record as a string. Records count from 1, and the size comes from RecordLength
  // rather than from a search for the 0 byte. The longest line these tests make has 1023
  // characters, so 1100 bytes are enough.
  std::vector<std::string> Lines(Buffer::NamedBuffer b) const {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= BufferText::RecordCount(b); ++i) {
      char s[1100];
      BufferText::Get(b, i, s);
      out.push_back(std::string(s, BufferText::RecordLength(b, i)));
    }
    return out;
  }
  // Creates "/Text" again under the name already in use; the tests rely on getting an empty buffer
  // this way, since Load::Text refuses one with lines in it.
  void Reset() {
    text = Buffer::Create("/Text", Buffer::OrgText);
    ASSERT_NE(text, nullptr);
  }
};

using Lines_ = std::vector<std::string>;

TEST_F(LoadStoreTest, TextLoadSplitsAtEveryLineEnd) {
  struct Case {
    const char* bytes;
    Lines_ lines;
  };
  // CR, LF and CR LF each end one line, so "A\n\r\nB" has two line ends and one empty line between
  // them. A last line without an end still counts, while an end at the very end of the file adds
  // no empty line.
  const Case cases[] = {
      {"AB\r\nCD\nE", {"AB", "CD", "E"}},
      {"AB\rCD\rE", {"AB", "CD", "E"}},
      {"AB\nCD\nE\n", {"AB", "CD", "E"}},
      {"A\r\rB", {"A", "", "B"}},
      {"A\n\r\nB", {"A", "", "B"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Reset();
    Put("t.txt", c.bytes);
    EXPECT_EQ(Load::Text(S(P("t.txt")), nullptr, text, 256, false), 0);
    EXPECT_EQ(Lines(text), c.lines);
    // Lines that come from the file are no change by the user, so the modified flag must be off
    // after loading.
    EXPECT_FALSE(BufferText::GetModified(text));
  }
  Reset();
  Put("empty.txt", "");
  EXPECT_EQ(Load::Text(S(P("empty.txt")), nullptr, text, 256, false), 0);
  // An empty file loads successfully and gives no line at all, not one empty line.
  EXPECT_EQ(BufferText::RecordCount(text), 0);
}

TEST_F(LoadStoreTest, LongLinesAreCutAtTheLimitOrBehindTheirLastBlank) {
  std::string line300(300, 'x');
  std::string blank100 = line300;
  blank100[99] = ' ';
  std::string backslash = std::string(50, 'x') + "\\" + std::string(99, 'y');
  struct Case {
    const char* what;
    std::string bytes;
    int32_t limit;
    bool wrap;
    std::vector<size_t> lengths;
  };
  // The limit includes the closing 0, so 256 allows 255 characters and 300 become 255 + 45. With
  // wrapping, lines here end at 127 characters unless a blank or backslash allows an earlier cut:
  // a blank at index 99 gives 100, and the remaining 200 give 127 + 73. A line end right behind a
  // full line belongs to that line and must not add an empty one.
  const Case cases[] = {
      {"no wrap", line300, 256, false, {255, 45}},
      {"wrap at the only blank", blank100, 256, true, {100, 127, 73}},
      {"wrap without blank", line300, 256, true, {127, 127, 46}},
      {"wrap behind a backslash", backslash, 256, true, {51, 99}},
      {"a full line and its line end", std::string(255, 'z') + "\nA", 256, false, {255, 1}},
      {"a full line and CR LF", std::string(127, 'z') + "\r\n", 256, true, {127}},
      {"1023 limit", std::string(2000, 'q'), 1024, false, {1023, 977}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ASSERT_TRUE(Load::BlockToText(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), text, c.limit, c.wrap));
    std::vector<size_t> got;
    for (const auto& l : Lines(text)) got.push_back(l.size());
    EXPECT_EQ(got, c.lengths);
  }
  Reset();
  ASSERT_TRUE(Load::BlockToText(blank100.data(), 300, text, 256, true));
  // The table above compares lengths only; this checks the characters on both sides of the cut.
  EXPECT_EQ(Lines(text)[0], blank100.substr(0, 100));  // the blank stays at the end
}

TEST_F(LoadStoreTest, WrongBuffersAreRefused) {
  BufferText::Append(text, "keep");
  Put("t.txt", "A\nB\n");
  // The target must be empty. The refused load must not disturb the line already there.
  EXPECT_EQ(Load::Text(S(P("t.txt")), nullptr, text, 256, false), -1);
  EXPECT_EQ(Lines(text), Lines_{"keep"});
  Buffer::NamedBuffer block = Buffer::Create("/Block", Buffer::OrgBlock);
  Buffer::NamedBuffer heap = Buffer::Create("/Heap", Buffer::OrgHeap);
  EXPECT_EQ(Load::Text(S(P("t.txt")), nullptr, block, 256, false), -1);
  EXPECT_EQ(Load::Text(S(P("t.txt")), nullptr, nullptr, 256, false), -1);
  EXPECT_EQ(Load::Block(S(P("t.txt")), nullptr, text), -1);
  EXPECT_EQ(Load::Block(S(P("t.txt")), nullptr, heap), -1);
  EXPECT_EQ(Load::Block(S(P("t.txt")), nullptr, nullptr), -1);
  EXPECT_FALSE(Load::BlockToText(nullptr, 3, text, 256, false));
  EXPECT_FALSE(Load::BlockToText("abc", 3, block, 256, false));
  // The organisation is checked before the file is opened, so a refused store leaves no file "x".
  EXPECT_EQ(Store::Block(text, S(P("x")), nullptr), -1);
  EXPECT_EQ(Store::Text(block, S(P("x")), nullptr), -1);
  EXPECT_FALSE(Exists("x"));
  // Here the buffer is acceptable and the file is what fails, so the file layer's code comes
  // through instead of -1.
  EXPECT_EQ(Load::Text(S(P("missing.txt")), nullptr, Buffer::Create("/T2", Buffer::OrgText), 256, false),
            IOBase::FileNotFound);
}

TEST_F(LoadStoreTest, StoredTextEndsEveryLineInTheCurrentLineEndMode) {
  struct Case {
    uint8_t mode;
    const char* bytes;
  };
  // Mode 2 writes LF, 1 writes CR LF and 0 writes CR. The last line gets its end as well.
  const Case cases[] = {{2, "AB\nCD\n"}, {1, "AB\r\nCD\r\n"}, {0, "AB\rCD\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    IOBase::LineEndMode = c.mode;
    Reset();
    BufferText::Append(text, "AB");
    BufferText::Append(text, "");
    BufferText::Remove(text, 2, 1);  // sets the modified flag
    BufferText::Append(text, "CD");
    ASSERT_TRUE(BufferText::GetModified(text));
    EXPECT_EQ(Store::Text(text, S(P("out.txt")), nullptr), 0);
    EXPECT_EQ(Get("out.txt"), c.bytes);
    // A successful store clears the flag, as the buffer and the file now agree.
    EXPECT_FALSE(BufferText::GetModified(text));
  }
  // The mode is global, so the rest of the test would otherwise run in the last mode of the table.
  IOBase::LineEndMode = 2;

  // Text, then load it back: the same lines.
  Reset();
  // The round trip includes an empty line and a byte above 127, both of which must come back
  // unchanged. The escape ends before V, which is no hex digit.
  for (const char* l : {"first", "", "third \xB5V"}) BufferText::Append(text, Strings::CStr::Z(l));
  ASSERT_EQ(Store::Text(text, S(P("round.txt")), nullptr), 0);
  Buffer::NamedBuffer back = Buffer::Create("/Back", Buffer::OrgText);
  ASSERT_EQ(Load::Text(S(P("round.txt")), nullptr, back, 256, false), 0);
  EXPECT_EQ(Lines(back), Lines(text));

  Reset();
  // An empty text buffer is refused and no file is made. An empty block buffer behaves
  // differently: it is stored as a file of 0 bytes.
  EXPECT_EQ(Store::Text(text, S(P("none.txt")), nullptr), -1);  // an empty text buffer
  EXPECT_FALSE(Exists("none.txt"));
}

TEST_F(LoadStoreTest, TextToBlockJoinsFromTheFirstLineGiven) {
  for (const char* l : {"one", "two", "three"}) BufferText::Append(text, Strings::CStr::Z(l));
  Buffer::NamedBuffer work = nullptr;
  char* block = nullptr;
  int32_t length = 0;
  // Joining starts at record 2, so "one" is left out. On success the work buffer passes to the
  // caller, who must delete it once the joined text is no longer needed; TearDown fails if
  // "Store.tmp" still exists.
  ASSERT_TRUE(Store::TextToBlock(text, 2, work, block, length));
  EXPECT_EQ(std::string(block, length), "two\nthree\n");
  EXPECT_EQ(work, Buffer::Lookup("Store.tmp"));
  Buffer::Delete(work);
  // There are only three records. The failure also clears all three results, so the caller is left
  // with no stale pointer and nothing to delete.
  EXPECT_FALSE(Store::TextToBlock(text, 4, work, block, length));
  EXPECT_EQ(work, nullptr);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(LoadStoreTest, StoringALoadedBlockWritesExactlyTheFilesBytes) {
  std::string bytes;
  // The values include a 0 (i = 0), a CR (i = 1) and bytes above 127 (130 at i = 10). A block that
  // was treated as text, or ended at a 0 byte, would come back different.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 13);
  Put("in.bin", bytes);
  Buffer::NamedBuffer block = Buffer::Create("/Block", Buffer::OrgBlock);
  ASSERT_EQ(Load::Block(S(P("in.bin")), nullptr, block), 0);
  Buffer::BufferOrganization org = Buffer::OrgHeap;
  void* data = nullptr;
  int32_t length = 0;
  Buffer::GetHeader(block, org, data, length);
  // The header keeps the length of the file, 100, apart from the 2048 bytes the block occupies.
  // Store has to go by this length, or the file written below would carry the unused rest of the
  // segment.
  EXPECT_EQ(length, 100);
  int64_t segmentBytes = 0, freeBytes = 0;
  int32_t segments = 0, pieces = 0;
  Buffer::GetSize(block, segmentBytes, segments, freeBytes, pieces);
  EXPECT_EQ(segmentBytes, 2048);  // the block itself is whole segments
  EXPECT_EQ(std::string(static_cast<char*>(data), 100), bytes);

  EXPECT_EQ(Load::Block(S(P("in.bin")), nullptr, block), -1);  // already has a block
  ASSERT_EQ(Store::Block(block, S(P("out.bin")), nullptr), 0);
  EXPECT_EQ(Get("out.bin"), bytes);

  Put("empty.bin", "");
  Buffer::NamedBuffer empty = Buffer::Create("/Empty", Buffer::OrgBlock);
  EXPECT_EQ(Load::Block(S(P("empty.bin")), nullptr, empty), 0);
  // "out.bin" still holds the 100 bytes stored above, so this also shows that an empty block
  // replaces older contents.
  EXPECT_EQ(Store::Block(empty, S(P("out.bin")), nullptr), 0);
  EXPECT_EQ(Get("out.bin"), "");

  Buffer::NamedBuffer missing = Buffer::Create("/Missing", Buffer::OrgBlock);
  EXPECT_EQ(Load::Block(S(P("none.bin")), nullptr, missing), IOBase::FileNotFound);
}

// A write that fails part way (here: the file size limit) must leave the
// previous file as it was and no temporary file behind.
TEST_F(LoadStoreTest, FailedStoreKeepsThePreviousFile) {
  Put("keep.bin", "previous contents");
  Put("keep.txt", "old text\n");
  Buffer::NamedBuffer block = Buffer::Create("/Big", Buffer::OrgBlock);
  void* data = nullptr;
  Buffer::AllocateBlock(block, 8192, data);
  ASSERT_NE(data, nullptr);
  // 200 lines of 60 characters and their line ends make at least 12200 bytes, and the block has
  // 8192, so both stores run well past the limit of 1024.
  for (int i = 0; i < 200; ++i) BufferText::Append(text, Strings::CStr::Of(std::string(60, 'a' + i % 26)));
  // Counted before the stores, so that a temporary file left in the folder changes the number.
  const int entries = Entries();

  int32_t blockCode = 0;
  int32_t textCode = 0;
  {
    // The limit holds only within these braces. The codes are kept in variables and checked
    // outside, where files can be written normally again.
    FileSizeLimit limit(1024);
    blockCode = Store::Block(block, S(P("keep.bin")), nullptr);
    textCode = Store::Text(text, S(P("keep.txt")), nullptr);
  }

  EXPECT_LT(blockCode, 0);
  EXPECT_LT(textCode, 0);
  EXPECT_EQ(Get("keep.bin"), "previous contents");
  EXPECT_EQ(Get("keep.txt"), "old text\n");
  EXPECT_EQ(Entries(), entries);
}

namespace {
// How many more requests OneGrant will serve; at 0 it returns nullptr, as a system without memory
// would.
int32_t grants = 0;
void* OneGrant(int64_t size) {
  if (grants <= 0) return nullptr;
  --grants;
  return std::malloc(static_cast<size_t>(size));
}
void Free(void* block, int64_t) { std::free(block); }
// Takes the place of the alert shown when memory runs out, so that the test goes on without one.
void QuietAlert(Strings::CStr) {}
}  // namespace

TEST_F(LoadStoreTest, RunningOutOfMemoryWhileLoadingTextIsAFailure) {
  // SetUp has already started the module with the normal allocator. It has to be shut down before
  // the hooks are exchanged, which also makes a new text buffer necessary.
  Buffer::Shutdown();
  grants = 1;
  Buffer::SetSystemAllocator(OneGrant, Free);
  Buffer::SetAlertProcs(QuietAlert, nullptr);
  Buffer::SetHeapSizes(400, 200, 400);  // one heap block of 409600 bytes
  text = Buffer::Create("/Text", Buffer::OrgText);
  ASSERT_NE(text, nullptr);
  // The file fits the heap once (as the read block) but not twice.
  std::string big;
  // 1200 lines of 201 bytes are 241200 bytes. That fits into 409600 once, but the file and its
  // lines together need over 482400.
  for (int i = 0; i < 1200; ++i) big += std::string(200, 'a' + i % 26) + "\n";
  Put("big.txt", big);
  EXPECT_EQ(Load::Text(S(P("big.txt")), nullptr, text, 256, false), -1);
  // The lines added before memory ran out must be taken back, so the caller never sees half a
  // file.
  EXPECT_EQ(BufferText::RecordCount(text), 0);

  // A small file still loads afterwards: nothing was left behind.
  Put("small.txt", "A\nB\n");
  EXPECT_EQ(Load::Text(S(P("small.txt")), nullptr, text, 256, false), 0);
  EXPECT_EQ(Lines(text), (Lines_{"A", "B"}));
  Buffer::Shutdown();
  // TearDown does not restore the heap sizes, so this test has to do it for those that follow.
  Buffer::SetHeapSizes(16000, 3600, 400);
}

}  // namespace
