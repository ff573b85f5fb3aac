/*
 * Checks text lines kept in a Buffer: appending, inserting, replacing, removing and reading them,
 * the maximum line count and the modified flag. Lines count from 1. The fixture makes one text
 * buffer, a test changes it through BufferText and compares all lines with a list, and TearDown
 * has Buffer::Verify look over the memory before shutting down. Wrong line numbers and buffers of
 * another organisation must leave everything as it was. The last test shuts Buffer down and sets
 * it up again with an allocator that runs out.
 */
#include "base/BufferText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using BufferText::TextBuffer;

namespace {

class BufferTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BufferText::ModuleInit();
    Buffer::InitModule();
    tb = Buffer::Create("/Text", Buffer::OrgText);
    ASSERT_NE(tb, nullptr);
  }
  void TearDown() override {
    char err[200];
    // Verify must run before Shutdown, while the buffers exist. It reports damage to the memory
    // structure that the text of the lines would not show.
    EXPECT_TRUE(Buffer::Verify(err)) << err;
    Buffer::Shutdown();
  }
  void AppendAll(std::initializer_list<const char*> lines) {
    for (const char* l : lines) BufferText::Append(tb, Strings::CStr::Z(l));
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= BufferText::RecordCount(tb); ++i) {
      char s[512];
      // Get writes no terminator when a line fills the array, so this helper is only for lines
      // shorter than 512 characters.
      BufferText::Get(tb, i, s);
      out.push_back(s);
    }
    return out;
  }
  static int64_t FreeBytes(TextBuffer b) {
    int64_t seg, fr;
    int32_t nseg, nfr;
    Buffer::GetSize(b, seg, nseg, fr, nfr);
    return fr;
  }
  static int64_t SegmentBytes(TextBuffer b) {
    int64_t seg, fr;
    int32_t nseg, nfr;
    Buffer::GetSize(b, seg, nseg, fr, nfr);
    return seg;
  }
  TextBuffer tb = nullptr;
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(BufferTextTest, NewBufferHasNoHeaderUntilFirstAppend) {
  EXPECT_EQ(BufferText::RecordCount(tb), 0);
  EXPECT_EQ(BufferText::GetMaxRecords(tb), 0);
  EXPECT_FALSE(BufferText::GetModified(tb));
  BufferText::SetModified(tb, true);  // needs a header: ignored
  EXPECT_FALSE(BufferText::GetModified(tb));
  BufferText::Append(tb, "first");
  EXPECT_EQ(BufferText::GetMaxRecords(tb), 500000000);
  EXPECT_EQ(Lines(), V{"first"});
  // Creating the buffer again empties it, header and all.
  EXPECT_EQ(Buffer::Create("/Text", Buffer::OrgText), tb);
  EXPECT_EQ(BufferText::RecordCount(tb), 0);
  EXPECT_EQ(BufferText::GetMaxRecords(tb), 0);
}

// A text buffer with a maximum is a scrolling log: the oldest lines go.
TEST_F(BufferTextTest, MaximumScrollsOutTheOldestLines) {
  BufferText::SetMaxRecords(tb, 3);
  AppendAll({"A", "B", "C"});
  // Cleared first, so that the flag seen after the next append comes from that append alone.
  BufferText::SetModified(tb, false);
  BufferText::Append(tb, "D");
  EXPECT_EQ(Lines(), (V{"B", "C", "D"}));
  EXPECT_TRUE(BufferText::GetModified(tb));  // dropping a line modifies

  // A long run at the maximum keeps the newest lines and reuses the memory
  // of the dropped ones.
  BufferText::SetMaxRecords(tb, 20);
  // Fifty lines bring the log past its maximum of 20. Memory is measured only then, so the first
  // growth does not count against the long run.
  for (int i = 0; i < 50; ++i) BufferText::Append(tb, Strings::CStr::Of("warm " + std::to_string(i)));
  const int64_t segments = SegmentBytes(tb);
  for (int i = 0; i < 5000; ++i) BufferText::Append(tb, Strings::CStr::Of("line " + std::to_string(i)));
  EXPECT_EQ(BufferText::RecordCount(tb), 20);
  V want;
  // Of 5000 appended lines the last 20 remain, starting at 5000 - 20 = 4980.
  for (int i = 4980; i < 5000; ++i) want.push_back("line " + std::to_string(i));
  EXPECT_EQ(Lines(), want);
  EXPECT_EQ(SegmentBytes(tb), segments);
}

TEST_F(BufferTextTest, SetMaxRecordsDropsTheOldestAndReplacesBadValues) {
  for (int i = 1; i <= 10; ++i) BufferText::Append(tb, Strings::CStr::Of(std::to_string(i)));
  BufferText::SetMaxRecords(tb, 3);
  EXPECT_EQ(Lines(), (V{"8", "9", "10"}));
  EXPECT_EQ(BufferText::GetMaxRecords(tb), 3);
  // The accepted range is 2 to 500000000. A value just outside it, zero or a negative one gives
  // the default maximum and drops no line.
  for (int32_t bad : {1, 0, -5, 500000001}) {
    SCOPED_TRACE(bad);
    BufferText::SetMaxRecords(tb, bad);
    EXPECT_EQ(BufferText::GetMaxRecords(tb), 500000000);
    EXPECT_EQ(BufferText::RecordCount(tb), 3);
  }
  BufferText::SetMaxRecords(tb, 2);
  EXPECT_EQ(Lines(), (V{"9", "10"}));
  // SetMaxRecords creates the header of a new buffer.
  TextBuffer other = Buffer::Create("/Other", Buffer::OrgText);
  BufferText::SetMaxRecords(other, 7);
  EXPECT_EQ(BufferText::GetMaxRecords(other), 7);
}

TEST_F(BufferTextTest, InsertAtTheMaximumDropsLinesAboveTheInsertionPoint) {
  BufferText::SetMaxRecords(tb, 5);
  AppendAll({"1", "2", "3", "4", "5"});
  // Too few lines above line 2 to make room: refused, nothing changes.
  EXPECT_FALSE(BufferText::Insert(tb, 2, 2));
  EXPECT_EQ(Lines(), (V{"1", "2", "3", "4", "5"}));
  EXPECT_TRUE(BufferText::Insert(tb, 4, 2));
  EXPECT_EQ(Lines(), (V{"3", "", "", "4", "5"}));
  // More lines than the maximum can never fit.
  EXPECT_FALSE(BufferText::Insert(tb, 6, 6));
  EXPECT_EQ(BufferText::RecordCount(tb), 5);
}

TEST_F(BufferTextTest, InsertPositionsAndCounts) {
  AppendAll({"a", "b"});
  struct Case {
    int32_t before, n;
    bool ok;
    V want;
  };
  const Case cases[] = {
      {1, 1, true, {"", "a", "b"}},
      {2, 2, true, {"a", "", "", "b"}},
      {3, 3, true, {"a", "b", "", "", ""}},  // count + 1: at the end
      {4, 1, false, {"a", "b"}},             // count + 2
      {0, 1, false, {"a", "b"}},
      {-1, 1, false, {"a", "b"}},
      {1, 0, true, {"a", "b"}},
      {1, -3, true, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << " n " << c.n);
    // Each case starts from an emptied buffer, since an accepted insert of the case before has
    // changed the lines.
    tb = Buffer::Create("/Text", Buffer::OrgText);
    AppendAll({"a", "b"});
    // A count of zero or less is a success that does nothing, while a position outside 1 to count
    // + 1 is refused.
    EXPECT_EQ(BufferText::Insert(tb, c.before, c.n), c.ok);
    EXPECT_EQ(Lines(), c.want);
  }
  // A large insert grows the table in one step and keeps the lines around it.
  tb = Buffer::Create("/Text", Buffer::OrgText);
  AppendAll({"first", "last"});
  ASSERT_TRUE(BufferText::Insert(tb, 2, 1000));
  EXPECT_EQ(BufferText::RecordCount(tb), 1002);
  char s[16];
  BufferText::Get(tb, 1, s);
  EXPECT_STREQ(s, "first");
  BufferText::Get(tb, 1002, s);
  EXPECT_STREQ(s, "last");
  EXPECT_EQ(BufferText::RecordLength(tb, 500), 0);
}

TEST_F(BufferTextTest, RemoveCutsAtTheEndAndIgnoresBadRanges) {
  AppendAll({"1", "2", "3", "4", "5", "6"});
  BufferText::Remove(tb, 0, 1);
  BufferText::Remove(tb, 7, 1);
  BufferText::Remove(tb, 2, 0);
  EXPECT_EQ(BufferText::RecordCount(tb), 6);
  BufferText::Remove(tb, 5, 100);
  EXPECT_EQ(Lines(), (V{"1", "2", "3", "4"}));
  BufferText::Remove(tb, 2, 2);
  EXPECT_EQ(Lines(), (V{"1", "4"}));
  // Removing every line gives all line memory back to the buffer.
  BufferText::Remove(tb, 1, 2);
  EXPECT_EQ(BufferText::RecordCount(tb), 0);
}

TEST_F(BufferTextTest, GetCutsAtTheCapacityWithoutTerminator) {
  const std::string longLine(300, 'x');
  BufferText::Append(tb, Strings::CStr::Of(longLine));
  char s[257];
  // The array has one byte more than the capacity given to Get. The fill character in that byte
  // shows whether Get writes past the end.
  std::memset(s, 'Z', sizeof s);
  BufferText::Get(tb, 1, Strings::Str(s, 256));
  EXPECT_EQ(std::string(s, 256), std::string(256, 'x'));
  EXPECT_EQ(s[256], 'Z');  // nothing written beyond the capacity
  // The length is that of the stored line, not of the part that fitted, so a caller can tell that
  // the text was cut.
  EXPECT_EQ(BufferText::RecordLength(tb, 1), 300);
  char t[8] = "keep";
  for (int32_t line : {0, 2, -1}) {
    SCOPED_TRACE(line);
    // Filled again in each pass, because the test is that Get empties the text for a missing line
    // and does not leave the old one.
    std::strcpy(t, "keep");
    BufferText::Get(tb, line, t);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(BufferText::RecordLength(tb, line), 0);
  }
}

TEST_F(BufferTextTest, EmptyLinesCostNoMemory) {
  BufferText::Append(tb, "x");  // header and table exist now
  const int64_t before = FreeBytes(tb);
  BufferText::Append(tb, "");
  BufferText::AppendChars(tb, "abc", 0);
  BufferText::AppendChars(tb, "abc", -2);
  EXPECT_EQ(FreeBytes(tb), before);
  // The three empty lines take no memory but still count: 1 + 3 = 4.
  EXPECT_EQ(BufferText::RecordCount(tb), 4);
  EXPECT_EQ(BufferText::RecordLength(tb, 2), 0);
  // AppendChars takes exactly n characters, not the whole text.
  BufferText::AppendChars(tb, "abcdef", 3);
  EXPECT_EQ(Lines().back(), "abc");
}

TEST_F(BufferTextTest, ReplaceSwapsTheTextAndSetsModified) {
  AppendAll({"one", "two"});
  BufferText::SetModified(tb, false);
  EXPECT_TRUE(BufferText::Replace(tb, 2, "a much longer second line"));
  EXPECT_TRUE(BufferText::GetModified(tb));
  // Replacing a line by an empty text keeps its place, so the lines after it do not move up.
  EXPECT_TRUE(BufferText::Replace(tb, 1, ""));
  EXPECT_EQ(Lines(), (V{"", "a much longer second line"}));
  EXPECT_FALSE(BufferText::Replace(tb, 3, "x"));
  EXPECT_FALSE(BufferText::Replace(tb, 0, "x"));
  EXPECT_TRUE(BufferText::Replace(tb, 1, "back"));
  EXPECT_EQ(Lines(), (V{"back", "a much longer second line"}));
}

TEST_F(BufferTextTest, ModifiedFlagFollowsTableGrowth) {
  for (int i = 1; i <= 10; ++i) BufferText::Append(tb, "x");
  BufferText::SetModified(tb, false);
  BufferText::Append(tb, "x");
  EXPECT_FALSE(BufferText::GetModified(tb));
  for (int i = 12; i <= 256; ++i) BufferText::Append(tb, "x");
  EXPECT_FALSE(BufferText::GetModified(tb));
  BufferText::Append(tb, "257");  // the table grows to 512 lines
  EXPECT_TRUE(BufferText::GetModified(tb));
  EXPECT_EQ(BufferText::RecordCount(tb), 257);
}

TEST_F(BufferTextTest, OtherOrganisationsAndNilAreLeftAlone) {
  TextBuffer heap = Buffer::Create("/Heap", Buffer::OrgHeap);
  for (TextBuffer b : {heap, static_cast<TextBuffer>(nullptr)}) {
    BufferText::Append(b, "x");
    BufferText::SetMaxRecords(b, 5);
    EXPECT_FALSE(BufferText::Insert(b, 1, 1));
    EXPECT_FALSE(BufferText::Replace(b, 1, "y"));
    EXPECT_EQ(BufferText::RecordCount(b), 0);
    EXPECT_EQ(BufferText::GetMaxRecords(b), 0);
  }
  // The calls on the heap buffer must not have created a text header in it.
  EXPECT_EQ(heap->headerData, nullptr);
}

namespace {
// Number of system allocations still granted. At 0 LimitedAlloc returns null, which plays the part
// of exhausted memory.
int32_t grantsLeft = 0;
void* LimitedAlloc(int64_t size) {
  if (grantsLeft <= 0) return nullptr;
  --grantsLeft;
  return std::malloc(static_cast<size_t>(size));
}
void PlainFree(void* block, int64_t) { std::free(block); }
void Quiet(Strings::CStr) {}
}  // namespace

// When memory runs out, appends stop and the buffer stays consistent; a
// failed replace keeps the old line.
TEST_F(BufferTextTest, ExhaustedMemoryKeepsTheBufferConsistent) {
  // SetUp has already started Buffer with the normal allocator. It is shut down before the
  // exchange, so that no block from one allocator is freed by the other.
  Buffer::Shutdown();
  grantsLeft = 1;
  Buffer::SetSystemAllocator(LimitedAlloc, PlainFree);
  Buffer::SetAlertProcs(Quiet, nullptr);
  Buffer::SetHeapSizes(400, 200, 400);
  tb = Buffer::Create("/Text", Buffer::OrgText);
  ASSERT_NE(tb, nullptr);
  const std::string line(200, 'L');
  int32_t appended = 0;
  for (int i = 0; i < 5000; ++i) {
    BufferText::Append(tb, Strings::CStr::Of(line));
    // Append reports nothing, so an unchanged count is how the test notices that memory has run
    // out. The 5000 rounds are only an upper bound.
    if (BufferText::RecordCount(tb) == appended) break;
    appended = BufferText::RecordCount(tb);
  }
  // More than 100 lines of 200 characters show that the single grant was put to use, and fewer
  // than 5000 that the limit was really reached.
  EXPECT_GT(appended, 100);
  EXPECT_LT(appended, 5000);
  const std::string huge(100000, 'H');
  // The new text cannot get memory. The old line must still be readable afterwards, so it may not
  // be released before the new one is in place.
  EXPECT_FALSE(BufferText::Replace(tb, 1, Strings::CStr::Of(huge)));
  char s[256];
  BufferText::Get(tb, 1, s);
  EXPECT_EQ(std::string(s, 200), line);
  EXPECT_FALSE(BufferText::Insert(tb, 1, 100000));
  EXPECT_EQ(BufferText::RecordCount(tb), appended);
  Buffer::SetSystemAllocator(nullptr, nullptr);
  Buffer::SetAlertProcs(nullptr, nullptr);
}
