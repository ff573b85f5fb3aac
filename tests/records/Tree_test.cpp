/*
 * Exercises the generic tree on toy records: defining a heap, creating, inserting, deleting and
 * copying nodes, and walking between them. The base fixture owns a tree of three levels, numbered
 * 0 to 2, while child positions count from 1. Refused calls return null or false, and the tests
 * check that the tree is unchanged after several of them. Values reads children back and checks
 * their stored index and parent on the way, so order tests also cover the renumbering. The
 * navigation fixture adds groups of uneven size, one of them empty, for the walks across parents.
 */
#include "records/Tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/records/RecordsTestSupport.h"
#include "tests/records/ToyTree.h"

using Toy::Add;
using Toy::R;

namespace {

class TreeTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    tree = Toy::Define("TreeTest.KD");
    ASSERT_NE(tree, nullptr);
  }
  void TearDown() override {
    // Shutdown nulls the pointer it is given and accepts a null one, so a test may shut the tree
    // down early, as the copy test does.
    Tree::Shutdown(tree);
    RecordsTest::TearDown();
  }
  // Values of the children of a node, in order, with their indexes checked.
  std::vector<int32_t> Values(void* node) {
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= Tree::Entries(node); ++i) {
      void* c = Tree::Get(node, i);
      // A node keeps its own position, so Insert and Delete have to renumber the later sisters; a
      // missed one fails here.
      EXPECT_EQ(Tree::GetEntry(c), i);
      EXPECT_EQ(Tree::GetParent(c), node);
      v.push_back(R(c)->Value);
    }
    return v;
  }
  Tree::TreeDescriptor* tree = nullptr;
};

TEST_F(TreeTest, DefineRefusesIllegalParameters) {
  const int32_t sizes[9] = {16, 16, 16, 16, 16, 16, 16, 16, 16};
  // The numbers in the error text are levels, RAM sizes and file sizes, in that order. The first
  // case has legal numbers, so the empty name is what refuses it.
  struct Case {
    const char* name;
    int32_t levels;
    size_t ramCount, fileCount;
    const char* error;
  } cases[] = {
      {"", 2, 2, 2, "Define - empty heap name"},
      {"X.KD", 0, 2, 2, "Define - illegal parameters: 0,2,2"},
      {"X.KD", 3, 2, 5, "Define - illegal parameters: 3,2,5"},
      {"X.KD", 3, 5, 2, "Define - illegal parameters: 3,5,2"},
      {"X.KD", 9, 9, 9, "Define - illegal parameters: 9,9,9"},  // the descriptor holds 8 levels
  };
  for (const auto& c : cases) {
    Tree::TreeDescriptor* t =
        Tree::Define(Strings::CStr::Z(c.name), c.levels, std::span<const int32_t>(sizes, c.ramCount),
                     std::span<const int32_t>(sizes, c.fileCount), Toy::FileToRam, Toy::RamToFile, Toy::RecordInit);
    EXPECT_EQ(t, nullptr) << c.error;
    EXPECT_STREQ(Tree::Error, c.error);
  }
  // Eight levels are the most a descriptor holds. A successful Define also clears the error text
  // left by the refused ones.
  Tree::TreeDescriptor* eight = Toy::Define("Eight.KD", 8);
  ASSERT_NE(eight, nullptr);
  EXPECT_STREQ(Tree::Error, "");
  EXPECT_EQ(eight->Levels, 8);
  Tree::Shutdown(eight);
  EXPECT_EQ(eight, nullptr);
}

TEST_F(TreeTest, DefineReservesTheLargerSizeOfEachLevel) {
  // One slot has to hold either form of a record: level 0 takes 24 from the file, level 1 takes 40
  // from RAM. Levels beyond the third stay 0.
  const int32_t ram[3] = {16, 40, 16};
  const int32_t file[3] = {24, 8, 16};
  Tree::TreeDescriptor* t = Tree::Define("Sizes.KD", 3, ram, file, Toy::FileToRam, Toy::RamToFile, Toy::RecordInit);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RecordSizes[0], 24);
  EXPECT_EQ(t->RecordSizes[1], 40);
  EXPECT_EQ(t->RecordSizes[2], 16);
  EXPECT_EQ(t->RecordSizes[3], 0);
  EXPECT_EQ(t->FileSizes[1], 8);
  EXPECT_EQ(t->FileEnd, 0);
  EXPECT_EQ(t->Root, nullptr);
  Tree::Shutdown(t);
}

TEST_F(TreeTest, CreateBuildsLevelsAndRefusesBeyondThem) {
  // The counter is shared between tests, so it starts from 0 here. It ends at 3 because the two
  // refused creations never reach the record init.
  Toy::Inits = 0;
  void* root = Tree::Create(tree, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Tree::GetRoot(tree), root);
  EXPECT_EQ(Tree::Create(tree, nullptr), nullptr) << "a second root";
  EXPECT_EQ(Tree::GetRoot(tree), root);
  void* group = Tree::Create(tree, root);
  void* leaf = Tree::Create(tree, group);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(Tree::Create(tree, leaf), nullptr) << "below the deepest level";
  EXPECT_EQ(Tree::GetLevel(leaf), 2);
  EXPECT_EQ(Toy::Inits, 3);
  // A new record is all zero: unmarked, children shown, stored.
  EXPECT_EQ(R(leaf)->NodeFlags, 0u);
  EXPECT_FALSE(Tree::GetMark(leaf));
  EXPECT_TRUE(Tree::GetShowChildren(leaf));
  EXPECT_TRUE(Tree::GetStore(leaf));
}

TEST_F(TreeTest, ChildVectorGrowsByDoublingAndKeepsIndexes) {
  void* root = Tree::Create(tree, nullptr);
  Add(tree, root, 1);
  EXPECT_EQ(Tree::HeaderOf(root)->Capacity, 8);
  // The first child allocated room for 8, so the ninth is the one that doubles the vector to 16.
  for (int32_t v = 2; v <= 9; ++v) Add(tree, root, v);
  EXPECT_EQ(Tree::HeaderOf(root)->Capacity, 16);
  EXPECT_EQ(Values(root), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TreeTest, InsertAppendsPrependsAndRefusesGaps) {
  void* root = Tree::Create(tree, nullptr);
  for (int32_t v = 1; v <= 8; ++v) Add(tree, root, v);  // a full vector
  // Valid positions run from 1 to Children + 1. With nine children after this call, 10 appends;
  // with ten, 12 would leave a gap and is refused.
  R(Tree::Insert(tree, root, 1))->Value = 0;           // grows while inserting at the front
  R(Tree::Insert(tree, root, 10))->Value = 9;          // Children + 1 appends
  EXPECT_EQ(Tree::Insert(tree, root, 12), nullptr);    // Children + 2
  EXPECT_EQ(Tree::Insert(tree, root, 0), nullptr);
  R(Tree::Insert(tree, root, 5))->Value = 40;  // room left: moves the later sisters up
  EXPECT_EQ(Values(root), (std::vector<int32_t>{0, 1, 2, 3, 40, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Tree::Insert(tree, nullptr, 2), nullptr);
}

TEST_F(TreeTest, DeleteKeepsOrderAndResetsTheParentsFilePosition) {
  void* root = Tree::Create(tree, nullptr);
  void* a = Add(tree, root, 1);
  Add(tree, a, 10);
  Add(tree, root, 2);
  Add(tree, root, 3);
  // Any nonzero position will do; a changed child list must set it back to 0.
  Tree::HeaderOf(root)->FilePos = 100;
  void* victim = Tree::Get(root, 2);
  Tree::Delete(tree, victim);
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(Values(root), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Tree::HeaderOf(root)->FilePos, 0);

  void* only = Tree::Get(a, 1);
  Tree::Delete(tree, only);
  EXPECT_EQ(Tree::Entries(a), 0);
  EXPECT_EQ(Tree::HeaderOf(a)->Capacity, 0);
  EXPECT_EQ(Tree::HeaderOf(a)->ChildVector, nullptr);

  // Delete nulls the variable passed in, here root itself. The descriptor survives, so a new root
  // can be created at once.
  Tree::Delete(tree, root);  // the whole tree: empty but still defined
  EXPECT_EQ(Tree::GetRoot(tree), nullptr);
  EXPECT_NE(Tree::Create(tree, nullptr), nullptr);
}

TEST_F(TreeTest, CopyIsDeepStoredAndChecksLevelAndPosition) {
  void* root = Tree::Create(tree, nullptr);
  void* g1 = Add(tree, root, 1);
  Add(tree, g1, 11);
  Add(tree, g1, 12);
  Tree::SetMark(g1, true);
  Tree::SetStore(g1, false);
  // The mark, the cleared store flag and this position are set on the source to see which of them
  // a copy inherits: the mark does, the other two are reset.
  Tree::HeaderOf(g1)->FilePos = 77;
  void* g2 = Add(tree, root, 2);

  EXPECT_FALSE(Tree::Copy(tree, g1, g2, 1)) << "a group under a group";
  // The root has two children, so 3 is the last legal position.
  EXPECT_FALSE(Tree::Copy(tree, g1, root, 4));
  EXPECT_EQ(Tree::Entries(root), 2);

  ASSERT_TRUE(Tree::Copy(tree, g1, root, 1));
  EXPECT_EQ(Values(root), (std::vector<int32_t>{1, 1, 2}));
  void* copy = Tree::Get(root, 1);
  EXPECT_NE(copy, g1);
  EXPECT_EQ(Values(copy), (std::vector<int32_t>{11, 12}));
  EXPECT_TRUE(Tree::GetMark(copy)) << "record bytes are copied as they are";
  EXPECT_TRUE(Tree::GetStore(copy));
  EXPECT_EQ(Tree::HeaderOf(copy)->FilePos, 0);
  // A copied vector is allocated to fit its two children, unlike the 8 that Add starts with.
  EXPECT_EQ(Tree::HeaderOf(copy)->Capacity, 2);
  // The copy is independent of its source.
  R(Tree::Get(copy, 1))->Value = 99;
  EXPECT_EQ(R(Tree::Get(g1, 1))->Value, 11);

  // From another tree with the same record sizes.
  Tree::TreeDescriptor* other = Toy::Define("Other.KD");
  void* oroot = Tree::Create(other, nullptr);
  ASSERT_TRUE(Tree::Copy(other, g1, oroot, 1));
  Tree::Shutdown(tree);  // the copy does not depend on the source's heap
  EXPECT_EQ(Values(Tree::Get(oroot, 1)), (std::vector<int32_t>{11, 12}));
  Tree::Shutdown(other);
}

TEST_F(TreeTest, AccessToleratesNil) {
  EXPECT_EQ(Tree::GetRoot(nullptr), nullptr);
  EXPECT_EQ(Tree::Get(nullptr, 1), nullptr);
  EXPECT_EQ(Tree::GetEntry(nullptr), 0);
  EXPECT_EQ(Tree::Entries(nullptr), 0);
  EXPECT_FALSE(Tree::GetMark(nullptr));
  EXPECT_FALSE(Tree::GetStore(nullptr));
  Tree::SetMark(nullptr, true);
  void* n = nullptr;
  Tree::Delete(tree, n);
  EXPECT_EQ(Tree::Create(nullptr, nullptr), nullptr);
  EXPECT_FALSE(Tree::Copy(tree, nullptr, nullptr, 1));
}

TEST_F(TreeTest, MarksAndShowChildrenAreTheTwoFlagBits) {
  void* root = Tree::Create(tree, nullptr);
  R(root)->NodeFlags = 0xF0;
  Tree::SetMark(root, true);
  Tree::SetShowChildren(root, false);
  // Both bits are set, 0xF0 + 3, because the second one means hidden: showing children clears it.
  // The upper bits must survive.
  EXPECT_EQ(R(root)->NodeFlags, 0xF3u);
  EXPECT_TRUE(Tree::GetMark(root));
  EXPECT_FALSE(Tree::GetShowChildren(root));
  Tree::SetMark(root, false);
  Tree::SetShowChildren(root, true);
  EXPECT_EQ(R(root)->NodeFlags, 0xF0u);
}

// root -> groups 1..3; group 1: sweeps 11, 12; group 2: none; group 3: sweep 31.
class TreeNavigationTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    root = Tree::Create(tree, nullptr);
    g1 = Add(tree, root, 1);
    g2 = Add(tree, root, 2);
    g3 = Add(tree, root, 3);
    s11 = Add(tree, g1, 11);
    s12 = Add(tree, g1, 12);
    s31 = Add(tree, g3, 31);
  }
  void *root, *g1, *g2, *g3, *s11, *s12, *s31;
};

TEST_F(TreeNavigationTest, AncestorsAndSisters) {
  EXPECT_EQ(Tree::GetAncestor(s12, 0), s12);
  EXPECT_EQ(Tree::GetAncestor(s12, 1), g1);
  EXPECT_EQ(Tree::GetAncestor(s12, 2), root);
  EXPECT_EQ(Tree::GetAncestor(s12, 3), nullptr);
  EXPECT_EQ(Tree::GetAncestor(s12, -1), nullptr);

  // Across parents, skipping a group without sweeps; nil at the end.
  EXPECT_EQ(Tree::NextSister(s11), s12);
  EXPECT_EQ(Tree::NextSister(s12), s31);
  EXPECT_EQ(Tree::NextSister(s31), nullptr);
  // LastSister is the step backwards on the same level, not the end of the row: from 31 it skips
  // the empty group 2 and reaches 12.
  EXPECT_EQ(Tree::LastSister(s31), s12);
  EXPECT_EQ(Tree::LastSister(s11), nullptr);
  EXPECT_EQ(Tree::NextSister(g1), g2);

  int32_t level = 2;
  // Sweep 12 ends its group, so the walk climbs to the next group and lowers level from 2 to 1 to
  // match the node returned.
  EXPECT_EQ(Tree::GetNextNode(s12, level), g2);
  EXPECT_EQ(level, 1);
  level = 2;
  EXPECT_EQ(Tree::GetNextNode(s31, level), nullptr);
}

TEST_F(TreeNavigationTest, LevelSearches) {
  void* n = root;
  EXPECT_TRUE(Tree::FirstOnLevel(n, 2));
  EXPECT_EQ(n, s11);
  n = root;
  EXPECT_TRUE(Tree::LastOnLevel(n, 2));
  EXPECT_EQ(n, s31);
  n = g2;
  EXPECT_FALSE(Tree::FirstOnLevel(n, 2)) << "a group without sweeps";
  EXPECT_EQ(n, g2);
  n = s11;
  EXPECT_TRUE(Tree::FirstOnLevel(n, 1)) << "already deep enough";
  EXPECT_EQ(n, s11);
  EXPECT_EQ(Tree::SearchFirst(root, 2), s11);
  EXPECT_EQ(Tree::SearchLast(root, 2), s31);
  EXPECT_EQ(Tree::SearchLast(root, 1), g3);
  EXPECT_EQ(Tree::SearchFirst(g2, 2), nullptr);
}

TEST_F(TreeNavigationTest, DoInTargetAndChildrenVisitsMarkedNodesAndStopsOnFalse) {
  Tree::SetMark(s12, true);
  Tree::SetMark(s31, true);
  std::vector<int32_t> seen;
  auto visit = [&](void* node, int32_t depth) {
    seen.push_back(R(node)->Value * 10 + depth);
    return true;
  };
  // A false fourth argument limits the visits to marked nodes. An entry is value times 10 plus
  // depth, so 122 is sweep 12 at depth 2.
  EXPECT_TRUE(Tree::DoInTargetAndChildren(root, 0, 5, false, true, visit));
  EXPECT_EQ(seen, (std::vector<int32_t>{122, 312})) << "children of unmarked nodes are still visited";
  seen.clear();
  EXPECT_TRUE(Tree::DoInTargetAndChildren(root, 0, 1, true, true, visit));
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 11, 21, 31})) << "maxDepth 1 stops at the groups";
  seen.clear();
  // A false from the visitor ends the whole walk, not just the branch: sweep 12 and groups 2 and 3
  // are never reached.
  EXPECT_FALSE(Tree::DoInTargetAndChildren(root, 0, 5, true, true, [&](void* node, int32_t) {
    seen.push_back(R(node)->Value);
    return node != s11;
  }));
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 11}));
}

}  // namespace
