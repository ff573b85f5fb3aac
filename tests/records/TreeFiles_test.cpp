/*
 * Exercises TreeFiles on three-level toy trees, mostly by writing a tree to a file, loading it
 * into a second tree and comparing a printed shape. The fixture builds the writer tree, and
 * LoadShape makes a new reader for each load and checks that a failed one leaves nothing behind.
 * Other cases build or damage the file's bytes by hand and expect an exact code and text in
 * Tree::Error. Append, Overwrite and Replace depend on the positions an earlier Store left in the
 * nodes, so the order of calls within a test matters. The last part loads the same files through
 * both conversion paths and compares results, using global counters that are reset before each
 * load.
 */
#include "records/TreeFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bit>
#include <csignal>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "tests/base/FileSizeLimit.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/records/ToyTree.h"

using Toy::Add;
using Toy::R;

namespace {

// Appends the value in the machine's own byte order, which is also what a plain Store writes, so
// expected files can be built on either kind of machine.
void Put32(std::vector<uint8_t>& out, int32_t v) {
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), b, b + 4);
}
// Copies instead of casting the pointer, since a position in the byte vector need not be aligned.
// The caller must leave four bytes behind `at`.
int32_t Get32(const std::vector<uint8_t>& in, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, in.data() + at, 4);
  return v;
}

// Holds a writer tree with six records and a reader that is replaced at each load. With 16-byte
// records and a 4-byte child count behind each, the stored tree takes 20 + 6 * 20 = 140 bytes, and
// many numbers in the tests follow from that.
class TreeFilesTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // Named differently from the reader because both trees are alive at the same time.
    tree = Toy::Define("Writer.KD");
    ASSERT_NE(tree, nullptr);
    // root 0 -> group 1 (sweeps 11, 12), group 2 (sweep 21)
    root = Add(tree, nullptr, 0);
    g1 = Add(tree, root, 1);
    Add(tree, g1, 11);
    Add(tree, g1, 12);
    g2 = Add(tree, root, 2);
    Add(tree, g2, 21);
  }
  void TearDown() override {
    Tree::Shutdown(tree);
    Tree::Shutdown(reader);
    RecordsTest::TearDown();
  }
  // Loads a file into a fresh reader tree; the shape as "v(children...)".
  int32_t LoadShape(const std::string& name, std::string& shape, int32_t readerLevels = 3) {
    // A test may load several times, so the reader of the previous load goes first. Nodes taken
    // from it must not be used after the next call.
    Tree::Shutdown(reader);
    reader = Toy::Define("Reader.KD", readerLevels);
    int32_t levels = 0;
    // Eight entries, as many as Toy::Define has sizes for, so readerLevels must not exceed 8.
    int32_t sizes[8] = {};
    void* loaded = nullptr;
    const int32_t code =
        TreeFiles::Load(S(name), nullptr, reader, levels, std::span<int32_t>(sizes, readerLevels), loaded);
    // Must be taken while the reader stands. A failed load gives an empty shape, so a stale string
    // from an earlier call cannot pass for a result.
    shape = loaded == nullptr ? "" : Shape(loaded);
    if (code != 0) {
      EXPECT_EQ(loaded, nullptr);
      EXPECT_EQ(Tree::GetRoot(reader), nullptr) << "a failed load leaves no partial tree";
    }
    return code;
  }
  // Prints a node's value and then its children in parentheses, recursively; children are numbered
  // from 1. The fixture's tree gives "0(1(11 12) 2(21))", and a leaf gives its bare value. The
  // node must not be nil.
  static std::string Shape(void* node) {
    std::string s = std::to_string(R(node)->Value);
    if (Tree::Entries(node) > 0) {
      s += "(";
      for (int32_t i = 1; i <= Tree::Entries(node); ++i) {
        if (i > 1) s += " ";
        s += Shape(Tree::Get(node, i));
      }
      s += ")";
    }
    return s;
  }
  Tree::TreeDescriptor* tree = nullptr;
  Tree::TreeDescriptor* reader = nullptr;
  // Borrowed from the writer tree, which owns the nodes; they are gone once it is shut down or the
  // node is deleted.
  void *root = nullptr, *g1 = nullptr, *g2 = nullptr;
};

TEST_F(TreeFilesTest, StoreWritesHeaderAndRecordsInPreOrder) {
  Tree::SetStore(Tree::Get(g1, 2), false);  // left out with its count
  ASSERT_EQ(TreeFiles::Store(S("t.tree"), nullptr, tree, true), 0);
  const std::vector<uint8_t> f = ReadBytes("t.tree");
  std::vector<uint8_t> expect;
  Put32(expect, 0x54726565);
  Put32(expect, 3);
  for (int i = 0; i < 3; ++i) Put32(expect, 16);
  // One record as the file holds it: value, flags and name in the order of Toy::Steps, then the
  // child count, which comes before the children themselves.
  auto record = [&](int32_t value, int32_t children) {
    Put32(expect, value);
    Put32(expect, 0);  // flags
    for (int i = 0; i < 8; ++i) expect.push_back(0);
    Put32(expect, children);
  };
  record(0, 2);
  // Group 1 has two sweeps in memory but counts one here. A count of 2 would make a loader take
  // group 2 for the missing sweep.
  record(1, 1);
  record(11, 0);
  record(2, 1);
  record(21, 0);
  EXPECT_EQ(f, expect);
  if constexpr (std::endian::native == std::endian::little) {
    // The magic number 0x54726565 with its lowest byte first.
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 4), (std::vector<uint8_t>{0x65, 0x65, 0x72, 0x54}));
  }
  EXPECT_EQ(tree->FileEnd, static_cast<int32_t>(f.size()));
  EXPECT_FALSE(tree->File.isOpen);
  // The root starts right behind the header: two words and three record sizes, 8 + 3 * 4 = 20
  // bytes.
  EXPECT_EQ(Tree::HeaderOf(root)->FilePos, 20);
  // The last record written on level 2 is sweep 21, as group 2 comes after group 1 in pre-order.
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 2), Tree::Get(g2, 1));

  std::string shape;
  ASSERT_EQ(LoadShape("t.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(11) 2(21))");
  EXPECT_FALSE(Toy::LastSwapped);
}

TEST_F(TreeFilesTest, AFileOfTheOtherByteOrderLoads) {
  // The text shows whether a conversion reverses bytes it should leave alone; the numbers alone
  // could not tell.
  Strings::Assign(R(Tree::Get(g1, 1))->Name, "abc");
  StoreSwapped("swapped.tree", tree, Toy::SwapImage);
  const std::vector<uint8_t> f = ReadBytes("swapped.tree");
  // The magic number reads reversed on this machine, which is how a loader can tell the byte order
  // before it reads any other word.
  EXPECT_EQ(Get32(f, 0), TreeFiles::SwappedMagic);
  std::string shape;
  ASSERT_EQ(LoadShape("swapped.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(11 12) 2(21))");
  EXPECT_TRUE(Toy::LastSwapped);
  EXPECT_STREQ(R(Tree::Get(Tree::Get(Tree::GetRoot(reader), 1), 1))->Name, "abc") << "texts are never swapped";

  bool swapped = false;
  int32_t levels = 0, sizes[3] = {};
  int32_t first[2] = {};
  // Goes in as the room in `first`, two words, and comes back as the number of bytes delivered.
  int32_t length = 8;
  ASSERT_EQ(TreeFiles::LoadInfo(S("swapped.tree"), nullptr, levels, sizes, swapped, first, length), 0);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(levels, 3);
  EXPECT_EQ(sizes[2], 16);
  // The bytes come as they stand in the file, unconverted, so the caller does the swapping.
  EXPECT_EQ(Bytes::SwappedInt32(first[0]), 0) << "the start of the root record";
  EXPECT_EQ(length, 8);
}

TEST_F(TreeFilesTest, HeaderErrors) {
  auto header = [](int32_t magic, int32_t levels) {
    std::vector<uint8_t> f;
    Put32(f, magic);
    Put32(f, levels);
    // Nine sizes follow whatever level count is claimed, so even a claim of 9 levels is backed by
    // enough bytes and the load fails on the count, not on the end of the file.
    for (int i = 0; i < 9; ++i) Put32(f, 16);
    return f;
  };
  // The level message gives the file's count and then the reader's. The count must be at least 1
  // and no more than the reader has: 4 levels fail for a reader of 3. In the swapped case the
  // message says 9, so the count is put in native order before it is judged.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t readerLevels;
    int32_t code;
    const char* error;
  } cases[] = {
      {{'n', 'o', 'p', 'e', 0, 0, 0, 0}, 3, -1, "Tree.Load - not a Tree file"},
      {{0x65, 0x65}, 3, IOBase::EndOfFile, "Tree.Load - reading magic number failed"},
      {header(TreeFiles::Magic, 0), 3, -2, "Tree.Load - illegal number of levels: 0,3"},
      {header(TreeFiles::Magic, 9), 5, -2, "Tree.Load - illegal number of levels: 9,5"},
      {header(TreeFiles::Magic, 4), 3, -2, "Tree.Load - illegal number of levels: 4,3"},
      {header(TreeFiles::SwappedMagic, Bytes::SwappedInt32(9)), 5, -2, "Tree.Load - illegal number of levels: 9,5"},
  };
  for (const auto& c : cases) {
    WriteBytes("h.tree", c.bytes);
    std::string shape;
    EXPECT_EQ(LoadShape("h.tree", shape, c.readerLevels), c.code) << c.error;
    EXPECT_STREQ(Tree::Error, c.error);
  }
  std::string shape;
  EXPECT_EQ(LoadShape("missing.tree", shape), IOBase::FileNotFound);
  EXPECT_STREQ(Tree::Error, "Tree.Load - opening file failed");
}

TEST_F(TreeFilesTest, ShorterRecordsReadWithAZeroTailLongerOnesAreCut) {
  // A 12-byte record ends after four bytes of the name, so "abcdefg" comes back as "abcd" with
  // zeros behind it. A 20-byte record has four bytes more than the toy record knows, and these
  // must be skipped for the next count to be found.
  for (int32_t fileSize : {12, 20}) {
    Tree::TreeDescriptor* writer = Toy::Define("Sized.KD", 3, fileSize);
    void* r = Add(writer, nullptr, 5);
    void* g = Add(writer, r, 1);
    Strings::Assign(R(g)->Name, "abcdefg");
    Add(writer, g, 11);
    Add(writer, g, 12);
    ASSERT_EQ(TreeFiles::Store(S("sized.tree"), nullptr, writer, true), 0);
    Tree::Shutdown(writer);
    std::string shape;
    ASSERT_EQ(LoadShape("sized.tree", shape), 0) << fileSize;
    EXPECT_EQ(shape, "5(1(11 12))");
    const char* name = R(Tree::Get(Tree::GetRoot(reader), 1))->Name;
    // The name is measured with a bound of 8, the size of the field, so the check cannot run past
    // it if the terminator is lost.
    EXPECT_EQ(std::string(name, strnlen(name, 8)), fileSize == 12 ? "abcd" : "abcdefg") << fileSize;
  }
}

TEST_F(TreeFilesTest, DamagedCountsEndTheLoadCleanly) {
  ASSERT_EQ(TreeFiles::Store(S("ok.tree"), nullptr, tree, true), 0);
  const std::vector<uint8_t> good = ReadBytes("ok.tree");
  // The header's 20 bytes and the root's 16 lead to position 36.
  const size_t rootCount = 20 + 16;      // behind the root record
  // The header, two whole blocks of 20 for the root and group 1, and sweep 11's own 16 bytes lead
  // to position 76.
  const size_t leafCount = 20 + 20 * 2 + 16;  // behind sweep 11
  struct Case {
    size_t at;
    int32_t count;
    const char* error;
  } cases[] = {
      {rootCount, -1, "Tree.LoadRecord: negative number of children"},
      {leafCount, 1, "Tree.LoadRecord: children below the last level"},
      {rootCount, 0x7FFFFFFF, "Tree.LoadRecord: number of children exceeds the file"},
      {rootCount, 7, "Tree.LoadRecord: number of children exceeds the file"},
  };
  // Each case changes one count in a good file. Seven children need at least 7 * 20 = 140 bytes,
  // but only 100 follow the root's count in this file of 140. The largest count would overflow 32
  // bits when multiplied by the record size, so it also tests how the limit is computed.
  for (const auto& c : cases) {
    std::vector<uint8_t> f = good;
    std::memcpy(f.data() + c.at, &c.count, 4);
    WriteBytes("bad.tree", f);
    std::string shape;
    EXPECT_EQ(LoadShape("bad.tree", shape), -1) << c.error;
    EXPECT_STREQ(Tree::Error, c.error);
  }
  // A file with fewer levels than the tree must not have children below its last level.
  Tree::TreeDescriptor* two = Toy::Define("Two.KD", 2);
  void* r2 = Add(two, nullptr, 1);
  Add(two, r2, 2);
  ASSERT_EQ(TreeFiles::Store(S("two.tree"), nullptr, two, true), 0);
  Tree::Shutdown(two);
  std::vector<uint8_t> f = ReadBytes("two.tree");
  const int32_t one = 1;
  // In pre-order the file ends with the last leaf's child count, so its last four bytes are the
  // ones to change.
  std::memcpy(f.data() + f.size() - 4, &one, 4);  // the leaf claims a child
  // Room for one complete child, 16 bytes and a count. The claim then fits the file's size and
  // must be refused for its level, although the reader has a third level to spare.
  f.resize(f.size() + 20, 0);
  WriteBytes("two.tree", f);
  std::string shape;
  EXPECT_EQ(LoadShape("two.tree", shape), -1);
  EXPECT_STREQ(Tree::Error, "Tree.LoadRecord: children below the last level");
}

// Records of no bytes in the file still cost a node each in memory: a load
// allocates no more than a small multiple of the file's size.
TEST_F(TreeFilesTest, RecordSizesOfZeroCannotMakeALoadHuge) {
  // 80 bytes a child (a record of 16 and the node's bookkeeping) from 4 bytes
  // of file: up to 16 bytes per file byte plus 1 MB is about 65,500 children.
  struct Case {
    int32_t children;
    int32_t code;
  } cases[] = {{60000, 0}, {70000, -1}};
  // The file has 40 + 4 * children bytes. For 60,000 children that is 240,040 bytes, which allow
  // about 4.89 million bytes of memory against the 4.8 million needed. For 70,000 the limit is
  // about 5.53 million and 5.6 million are needed, so the load is refused.
  for (const Case& c : cases) {
    std::vector<uint8_t> f;
    Put32(f, TreeFiles::Magic);
    Put32(f, 3);
    Put32(f, Toy::kFileSize);
    Put32(f, 0);
    Put32(f, 0);
    f.resize(f.size() + Toy::kFileSize, 0);  // the root
    Put32(f, c.children);
    // A child of no bytes still has its own child count, here 0.
    for (int32_t i = 0; i < c.children; ++i) Put32(f, 0);
    WriteBytes("zero.tree", f);
    std::string shape;
    EXPECT_EQ(LoadShape("zero.tree", shape), c.code) << c.children;
    if (c.code == 0) {
      EXPECT_EQ(Tree::Entries(Tree::GetRoot(reader)), c.children);
    } else {
      EXPECT_STREQ(Tree::Error, "Tree.LoadRecord: the records need more memory than the file's size allows");
    }
  }
}

TEST_F(TreeFilesTest, AConversionFailureEndsTheLoad) {
  // Toy::FileToRam refuses this value, while writing it works. Being the last record in the file,
  // it fails when the rest of the tree is already built, so LoadShape's check for a partial tree
  // has something to find.
  R(Tree::Get(g2, 1))->Value = -999;
  ASSERT_EQ(TreeFiles::Store(S("t.tree"), nullptr, tree, true), 0);
  std::string shape;
  EXPECT_EQ(LoadShape("t.tree", shape), -1);
  EXPECT_STREQ(Tree::Error, "Tree.LoadRecord: converting file to RAM failed");
}

TEST_F(TreeFilesTest, StoreWithoutRootWritesTheHeaderAndFails) {
  Tree::TreeDescriptor* empty = Toy::Define("Empty.KD");
  EXPECT_EQ(TreeFiles::Store(S("e.tree"), nullptr, empty, false), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Store - Target is NIL");
  EXPECT_EQ(empty->FileEnd, 0);
  Tree::Shutdown(empty);
  // Just an address that is not nil, so that the missing tree is what makes Append fail.
  int32_t v = 0;
  EXPECT_EQ(TreeFiles::Store(S("x.tree"), nullptr, nullptr, true), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Store: NIL handle");
  EXPECT_EQ(TreeFiles::Append(nullptr, &v), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Append: NIL handle");
}

TEST_F(TreeFilesTest, AppendPatchesTheParentCountAndPutsRecordsAtTheEnd) {
  // The last argument false leaves the file open for the appends that follow; true closes it, as
  // in the tests that go straight on to loading.
  ASSERT_EQ(TreeFiles::Store(S("a.tree"), nullptr, tree, false), 0);
  const int32_t end = tree->FileEnd;
  // Group 2 was the last group written, so a sweep added to it belongs exactly at the end of the
  // file.
  void* sweep = Add(tree, g2, 22);
  bool allowed = false;
  ASSERT_TRUE(TreeFiles::CheckAppend(tree, sweep, allowed));
  EXPECT_TRUE(allowed);
  ASSERT_EQ(TreeFiles::Append(tree, sweep), 0);
  // One sweep adds 16 bytes and its count, so the end moves from 140 to 160, and the sweep sits
  // where the file ended before.
  EXPECT_EQ(tree->FileEnd, end + 20);
  EXPECT_EQ(Tree::HeaderOf(sweep)->FilePos, end);
  // False here means an error. A target that merely may not be appended gives true with `allowed`
  // false, as the next test shows.
  EXPECT_FALSE(TreeFiles::CheckAppend(tree, sweep, allowed));
  EXPECT_STREQ(Tree::Error, "Tree.Append: target already stored");

  // A new group with a sweep: the group and its subtree go to the end too.
  void* g3 = Add(tree, root, 3);
  Add(tree, g3, 31);
  ASSERT_EQ(TreeFiles::Append(tree, g3), 0);
  TreeFiles::Close(tree);
  std::string shape;
  ASSERT_EQ(LoadShape("a.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(11 12) 2(21 22) 3(31))");
}

TEST_F(TreeFilesTest, AppendRefusesParentsThatAreNotOnTheLastPath) {
  void* sweep = Add(tree, g1, 13);
  // Starts as true so that the false expected below must come from the call.
  bool allowed = true;
  ASSERT_TRUE(TreeFiles::CheckAppend(tree, sweep, allowed));
  EXPECT_FALSE(allowed) << "never stored";
  EXPECT_EQ(TreeFiles::Append(tree, sweep), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Append: not allowed");

  // Takes the extra sweep out again, so that the store writes the fixture's plain tree and a new
  // sweep 13 counts as not yet stored.
  Tree::Delete(tree, sweep);
  ASSERT_EQ(TreeFiles::Store(S("a.tree"), nullptr, tree, false), 0);
  // Group 2 and its sweep lie behind group 1 in the file. A record put at the end would break the
  // pre-order, because group 1's larger count would claim group 2 as its child.
  sweep = Add(tree, g1, 13);
  EXPECT_EQ(TreeFiles::Append(tree, sweep), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Append: illegal parent");

  // Parent last on its own level, but a shallower node was stored after it:
  // root -> group -> series -> sweep, and a later group without series.
  Tree::TreeDescriptor* deep = Toy::Define("Deep.KD", 4);
  // The file order is 0, 1, 10, 100, 2. Series 10 is the last of its level, but group 2 lies
  // behind it, so being last on one's own level is not enough to take another child.
  void* r = Add(deep, nullptr, 0);
  void* ga = Add(deep, r, 1);
  void* sa = Add(deep, ga, 10);
  Add(deep, sa, 100);
  Add(deep, r, 2);
  ASSERT_EQ(TreeFiles::Store(S("deep.tree"), nullptr, deep, false), 0);
  EXPECT_EQ(TreeFiles::GetLastStored(deep, 2), sa);
  void* late = Add(deep, sa, 101);
  EXPECT_EQ(TreeFiles::Append(deep, late), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Append: illegal parent");
  Tree::Shutdown(deep);
  std::string shape;
  ASSERT_EQ(LoadShape("deep.tree", shape, 4), 0);
  EXPECT_EQ(shape, "0(1(10(100)) 2)") << "the refused append left the file as it was";
}

TEST_F(TreeFilesTest, AFailedAppendLeavesAFileThatStillLoads) {
  ASSERT_EQ(TreeFiles::Store(S("f.tree"), nullptr, tree, false), 0);
  const int32_t end = tree->FileEnd;
  void* g3 = Add(tree, root, 3);
  // The group and its sweeps need 101 * 20 = 2020 bytes, while the limit below leaves 100, room
  // for five records. The append therefore fails midway and not at its first byte.
  for (int32_t v = 0; v < 100; ++v) Add(tree, g3, 300 + v);
  {
    FileSizeLimit limit(static_cast<rlim_t>(end + 100));
    EXPECT_NE(TreeFiles::Append(tree, g3), 0);
  }
  // The tree's bookkeeping must be as before the attempt: same end, group 3 not stored, group 2
  // still the last. The shape below shows that the root's count in the file does not include the
  // unfinished group.
  EXPECT_EQ(tree->FileEnd, end);
  EXPECT_FALSE(TreeFiles::IsStored(g3));
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 1), g2);
  TreeFiles::Close(tree);
  std::string shape;
  ASSERT_EQ(LoadShape("f.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(11 12) 2(21))");
}

// Deleting the last written records: the writer's last-written entries
// must not keep their freed blocks, which the next records created reuse.
TEST_F(TreeFilesTest, DeletingTheLastWrittenRecordsForgetsThem) {
  ASSERT_EQ(TreeFiles::Store(S("d.tree"), nullptr, tree, false), 0);
  ASSERT_EQ(TreeFiles::GetLastStored(tree, 1), g2);
  void* s21 = Tree::Get(g2, 1);
  ASSERT_EQ(TreeFiles::GetLastStored(tree, 2), s21);
  void* s11 = Tree::Get(g1, 1);
  // Sweep 11 was written, but it is not the last of its level, so both entries must stay.
  Tree::Delete(tree, s11);  // elsewhere: nothing to forget
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 1), g2);
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 2), s21);
  void* gone = g2;
  // Takes sweep 21 along, so the entries of levels 1 and 2 must both go while the root's remains.
  Tree::Delete(tree, gone);
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 1), nullptr);
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 2), nullptr);
  EXPECT_EQ(TreeFiles::GetLastStored(tree, 0), root);
  void* g3 = Add(tree, root, 3);
  void* s31 = Add(tree, g3, 31);
  // A new node may get the address of a deleted one. An entry equal to g3 or s31 would be such a
  // leftover pointer, passing an unwritten record off as the last one written.
  for (int32_t l = 1; l <= 2; ++l) {
    void* last = TreeFiles::GetLastStored(tree, l);
    EXPECT_TRUE(last == nullptr || TreeFiles::IsStored(last)) << "level " << l;
    EXPECT_NE(last, l == 1 ? g3 : s31) << "level " << l;
  }
  // The new group is written only with the whole tree again.
  EXPECT_NE(TreeFiles::Append(tree, g3), 0);
  TreeFiles::Close(tree);
  ASSERT_EQ(TreeFiles::Store(S("d.tree"), nullptr, tree, true), 0);
  std::string shape;
  ASSERT_EQ(LoadShape("d.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(12) 3(31))");
}

TEST_F(TreeFilesTest, AFailedStoreKeepsThePreviousFile) {
  ASSERT_EQ(TreeFiles::Store(S("s.tree"), nullptr, tree, true), 0);
  const auto before = std::filesystem::file_size(P("s.tree"));
  void* g3 = Add(tree, root, 3);
  // The tree now needs 20 + 207 * 20 = 4160 bytes, far more than the 240 that the limit below
  // allows, so the store runs out of room after it has begun.
  for (int32_t v = 0; v < 200; ++v) Add(tree, g3, 300 + v);
  {
    FileSizeLimit limit(static_cast<rlim_t>(before + 100));
    EXPECT_NE(TreeFiles::Store(S("s.tree"), nullptr, tree, false), 0);
  }
  EXPECT_FALSE(tree->File.isOpen);
  std::string shape;
  ASSERT_EQ(LoadShape("s.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(11 12) 2(21))") << "the old file is intact";
  int entries = 0;
  // Counts what the test's directory holds: the old file alone.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";

  // A store that succeeds replaces the file and stays open for appending.
  ASSERT_EQ(TreeFiles::Store(S("s.tree"), nullptr, tree, false), 0);
  EXPECT_TRUE(tree->File.isOpen);
  void* g4 = Add(tree, root, 4);
  ASSERT_EQ(TreeFiles::Append(tree, g4), 0);
  TreeFiles::Close(tree);
  ASSERT_EQ(LoadShape("s.tree", shape), 0);
  // Group 3 has 200 sweeps, so just the two ends of the shape are compared: the first 18
  // characters up to group 3, and the appended group 4.
  EXPECT_EQ(shape.substr(0, 18), "0(1(11 12) 2(21) 3");
  EXPECT_EQ(shape.substr(shape.size() - 3), " 4)");
}

TEST_F(TreeFilesTest, OverwriteRewritesTheLastPath) {
  ASSERT_EQ(TreeFiles::Store(S("o.tree"), nullptr, tree, false), 0);
  // Group 2 was written after group 1, and rewriting group 1 with its subtree could run over it.
  EXPECT_EQ(TreeFiles::Overwrite(tree, g1), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Overwrite: not last node");
  // Changes the group's own record and its number of children, so the overwrite must renew the
  // record, its count and the sweeps behind it.
  R(g2)->Value = 200;
  Add(tree, g2, 22);
  Add(tree, g2, 23);
  ASSERT_EQ(TreeFiles::Overwrite(tree, g2), 0);
  TreeFiles::Close(tree);
  EXPECT_EQ(TreeFiles::Overwrite(tree, g2), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Overwrite - file not open");
  std::string shape;
  ASSERT_EQ(LoadShape("o.tree", shape), 0);
  EXPECT_EQ(shape, "0(1(11 12) 200(21 22 23))");
}

TEST_F(TreeFilesTest, ReplaceRewritesOneRecordInPlace) {
  // A tree with no stored state gives 0 and creates no file. This differs from the case at the
  // end, where the tree is stored but the node is not, which is an error.
  EXPECT_EQ(TreeFiles::Replace(S("r.tree"), nullptr, tree, g1), 0) << "never stored: nothing to do";
  EXPECT_FALSE(std::filesystem::exists(P("r.tree")));
  ASSERT_EQ(TreeFiles::Store(S("r.tree"), nullptr, tree, true), 0);
  const size_t size = ReadBytes("r.tree").size();
  // Sweeps 11 and 12 stay the same in the shape and the file keeps its size, since a record is
  // replaced at its own position by one of equal length.
  R(g1)->Value = 100;
  ASSERT_EQ(TreeFiles::Replace(S("r.tree"), nullptr, tree, g1), 0) << "reopens the file by name";
  EXPECT_TRUE(tree->File.isOpen);
  TreeFiles::Close(tree);
  EXPECT_EQ(ReadBytes("r.tree").size(), size);
  std::string shape;
  ASSERT_EQ(LoadShape("r.tree", shape), 0);
  EXPECT_EQ(shape, "0(100(11 12) 2(21))");
  void* fresh = Add(tree, g1, 13);
  EXPECT_EQ(TreeFiles::Replace(S("r.tree"), nullptr, tree, fresh), -1);
  EXPECT_STREQ(Tree::Error, "Tree.Replace: target never stored");
}

TEST_F(TreeFilesTest, BundlesHoldTreesAtAnOffset) {
  IOBase::ByteFile bundle;
  ASSERT_TRUE(IOBytes::Open("bundle.dat", nullptr, 1 + 2 + 8, bundle));
  // Fills the first 100 bytes with something that is not a tree, so a load that ignored the offset
  // would fail on the magic number.
  std::vector<uint8_t> head(100, 0xAB);
  int32_t n = 100;
  ASSERT_TRUE(IOBytes::Write(bundle, n, head.data()));
  int32_t length = 0;
  ASSERT_EQ(TreeFiles::StoreToBundle(bundle, 100, tree, length), 0);
  EXPECT_EQ(length, 20 + 6 * 20);
  // The end counts from the start of the tree, 140, while the positions in the nodes count from
  // the start of the bundle: 100 + 20 = 120 for the root.
  EXPECT_EQ(tree->FileEnd, length);
  EXPECT_EQ(Tree::HeaderOf(root)->FilePos, 120) << "positions are absolute in the bundle";

  reader = Toy::Define("Reader.KD");
  int32_t levels = 0, sizes[3] = {};
  void* loaded = reinterpret_cast<void*>(1);
  EXPECT_EQ(TreeFiles::LoadFromBundle(bundle, 0, reader, levels, sizes, loaded), 0);
  EXPECT_EQ(Tree::GetRoot(reader), nullptr) << "offset 0: the bundle holds no such tree";
  ASSERT_EQ(TreeFiles::LoadFromBundle(bundle, 100, reader, levels, sizes, loaded), 0);
  EXPECT_EQ(Shape(loaded), "0(1(11 12) 2(21))");
  int32_t position = 0;
  // The next reader of the bundle can go on from here, at 240.
  ASSERT_TRUE(IOBytes::GetPosition(bundle, position));
  EXPECT_EQ(position, 100 + length) << "the file is left behind the tree";
  EXPECT_TRUE(IOBytes::Close(bundle));
}

}  // namespace

// ---- converting straight from the read area ---------------------------------

namespace {

int32_t ImageConversions = 0;

// The toy conversion, run from the loader's read area.
bool ToyImageToRam(void* image, void* record, int32_t /*level*/, int32_t /*fileSize*/, bool swapped) {
  // Decodes straight from the image into the record, without the copy to Toy::Image that FileToRam
  // makes. The codec is set up for 16 bytes whatever fileSize says, so the image must offer that
  // many even when the file's records have 12.
  ++ImageConversions;
  Toy::LastSwapped = swapped;
  Bytes::InitProcs(image, Toy::kFileSize, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  Toy::Steps(*static_cast<Toy::Record*>(record));
  return !Bytes::CodecFailed() && Toy::R(record)->Value != -999;
}

// Every record of two loaded trees, in pre-order, as bytes.
void Records(void* node, std::vector<uint8_t>& out) {
  // The record is 4 + 4 + 8 bytes with no padding between its fields, so equal records give equal
  // bytes and whole trees can be compared with ==.
  const auto* b = static_cast<const uint8_t*>(node);
  out.insert(out.end(), b, b + sizeof(Toy::Record));
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) Records(Tree::Get(node, i), out);
}

// What is left of a load once its tree is gone; everything is copied, nothing points into the
// tree.
struct Loaded {
  int32_t code;
  std::string error;
  std::vector<uint8_t> records;
  bool swapped;
  int32_t conversions;  // by the procedure of the path taken
};

// Loads name into a fresh reader tree with the given file record size,
// converting in place or from the read area.
Loaded LoadToy(const char* name, int32_t fileSize, bool fromImage) {
  Tree::TreeDescriptor* t = Toy::Define(fromImage ? "FromImage.KD" : "InPlace.KD", 3, fileSize);
  // This one call selects the path. Without it the loader uses the FileToRam procedure given to
  // Toy::Define.
  if (fromImage) Tree::SetImageToRam(t, ToyImageToRam);
  // The counters and the flag are globals shared by all loads, so they must start afresh for the
  // numbers to belong to this one.
  Toy::Converted = 0;
  ImageConversions = 0;
  Toy::LastSwapped = false;
  int32_t levels = 0, sizes[3] = {};
  void* root = nullptr;
  Loaded l;
  l.code = TreeFiles::Load(Strings::CStr::Z(name), nullptr, t, levels, sizes, root);
  l.error = Tree::Error;
  // Must come before the shutdown, which releases the nodes. A failed load has no root and leaves
  // the vector empty.
  if (root != nullptr) Records(root, l.records);
  l.swapped = Toy::LastSwapped;
  l.conversions = fromImage ? ImageConversions : Toy::Converted;
  EXPECT_EQ(fromImage ? Toy::Converted : ImageConversions, 0) << "only one conversion path runs";
  Tree::Shutdown(t);
  return l;
}

}  // namespace

// A tree of some 15,000 records (a few read areas' worth, so records cross
// the area's end) converts from the read area exactly as in place: file
// records shorter than, as long as and longer than the reader's, in both
// byte orders; and a file cut short, or a record refusing to convert, fails
// with the same code and text.
TEST_F(TreeFilesTest, RecordsConvertFromTheReadAreaAsInPlace) {
  const int32_t readerSize = Toy::kFileSize;
  for (int32_t writerSize : {12, 16, 20}) {
    for (bool swapped : {false, true}) {
      if (swapped && writerSize < Toy::kFileSize) continue;  // the toy swaps whole 16-byte images only
      SCOPED_TRACE(::testing::Message() << "file records of " << writerSize << (swapped ? ", swapped" : ""));
      Tree::TreeDescriptor* w = Toy::Define("Big.KD", 3, writerSize);
      void* r = Add(w, nullptr, 7);
      int32_t n = 0;
      for (int32_t g = 0; g < 100; ++g) {
        void* group = Add(w, r, g);
        Strings::Assign(R(group)->Name, "group");
        // The flags take the values 0, 0x01000000 and 0x02000000, which read differently with
        // their bytes reversed, so a missed swap shows.
        for (int32_t k = 0; k < 150; ++k) R(Add(w, group, ++n))->NodeFlags = 0x01000000u * (k % 3);
      }
      if (swapped) {
        StoreSwapped("big.tree", w, Toy::SwapImage);
      } else {
        ASSERT_EQ(TreeFiles::Store(S("big.tree"), nullptr, w, true), 0);
      }
      Tree::Shutdown(w);
      const Loaded inPlace = LoadToy("big.tree", readerSize, false);
      const Loaded fromImage = LoadToy("big.tree", readerSize, true);
      ASSERT_EQ(inPlace.code, 0) << inPlace.error;
      // The root, 100 groups and 100 * 150 sweeps.
      EXPECT_EQ(inPlace.conversions, 1 + 100 + 15000);
      EXPECT_EQ(fromImage.code, 0) << fromImage.error;
      EXPECT_EQ(fromImage.conversions, inPlace.conversions);
      EXPECT_EQ(fromImage.swapped, swapped);
      EXPECT_TRUE(fromImage.records == inPlace.records);

      // Cut inside the root record, inside a leaf past the first read area,
      // and inside the last count.
      const std::vector<uint8_t> whole = ReadBytes("big.tree");
      // With 16-byte records the file has 20 + 15,101 * 20 = 302,040 bytes, and the middle cut at
      // 151,023 falls three bytes into a sweep. The cut at 30 lies in the root even when records
      // have 12 bytes, as the root then ends at 32.
      for (size_t cut : {size_t{30}, whole.size() / 2 + 3, whole.size() - 2}) {
        WriteBytes("cut.tree", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        const Loaded a = LoadToy("cut.tree", readerSize, false);
        const Loaded b = LoadToy("cut.tree", readerSize, true);
        EXPECT_NE(a.code, 0) << cut;
        EXPECT_EQ(b.code, a.code) << cut;
        // Both paths must fail with the same text, so a caller cannot tell from an error which
        // conversion was in use.
        EXPECT_EQ(b.error, a.error) << cut;
        EXPECT_TRUE(b.records.empty()) << cut;
      }
    }
  }
  // The same refusal as in AConversionFailureEndsTheLoad, now returned by ToyImageToRam, must end
  // in the same code and message.
  R(Tree::Get(g2, 1))->Value = -999;
  ASSERT_EQ(TreeFiles::Store(S("t.tree"), nullptr, tree, true), 0);
  const Loaded refused = LoadToy("t.tree", Toy::kFileSize, true);
  EXPECT_EQ(refused.code, -1);
  EXPECT_EQ(refused.error, "Tree.LoadRecord: converting file to RAM failed");
}
