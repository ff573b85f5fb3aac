/*
 * Checks the stack of procedures that UserQueue runs on ExecuteAfterStack. The installed
 * procedures append a letter to one shared string, so its final text shows which ran and in what
 * order. Installing fills the lowest empty slot and running goes from the highest slot down, which
 * together explain the expected strings.
 */
#include "base/UserQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shared by all tests here, so SetUp must clear it.
std::string gRun;

// Each letter instantiates a separate function, giving the stack a distinct pointer to tell
// entries apart.
template <char C>
void Proc() {
  gRun += C;
}

// 50 distinct procedures for filling the stack.
template <int N>
void Numbered() {
  gRun += 'n';
}

template <int... I>
void InstallMany(std::integer_sequence<int, I...>, bool& allOk) {
  // The fold stops at the first refused install, so true means that each procedure was accepted.
  allOk = (UserQueue::InstallAfterProc(&Numbered<I>) && ...);
}

class UserQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserQueue::ModuleInit();
    UserQueue::InitModule();
    gRun.clear();
  }
};

TEST_F(UserQueueTest, RunsLastInstalledFirstAndEmptiesTheStack) {
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Proc<'A'>));
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Proc<'B'>));
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Proc<'C'>));
  UserQueue::ExecuteAfterStack();
  EXPECT_EQ(gRun, "CBA");
  UserQueue::ExecuteAfterStack();  // nothing runs twice
  EXPECT_EQ(gRun, "CBA");
  for (auto slot : UserQueue::AfterProcsStack) EXPECT_EQ(slot, nullptr);
}

TEST_F(UserQueueTest, InstallingTwiceKeepsOneEntry) {
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Proc<'A'>));
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Proc<'A'>));
  // The first install took slot 0; an empty slot 1 shows the repeat added nothing.
  EXPECT_EQ(UserQueue::AfterProcsStack[1], nullptr);
  UserQueue::ExecuteAfterStack();
  EXPECT_EQ(gRun, "A");
}

TEST_F(UserQueueTest, RemovedSlotIsReusedByTheNextInstall) {
  ASSERT_TRUE(UserQueue::InstallAfterProc(&Proc<'A'>));
  ASSERT_TRUE(UserQueue::InstallAfterProc(&Proc<'B'>));
  ASSERT_TRUE(UserQueue::InstallAfterProc(&Proc<'C'>));
  EXPECT_TRUE(UserQueue::RemoveAfterProc(&Proc<'B'>));
  EXPECT_FALSE(UserQueue::RemoveAfterProc(&Proc<'B'>));
  // A, B and C hold slots 0, 1 and 2; D takes the freed slot 1, so running downwards gives C, D,
  // A.
  ASSERT_TRUE(UserQueue::InstallAfterProc(&Proc<'D'>));
  UserQueue::ExecuteAfterStack();
  EXPECT_EQ(gRun, "CDA");
}

TEST_F(UserQueueTest, FullStackRefusesNewProceduresOnly) {
  bool allOk = false;
  InstallMany(std::make_integer_sequence<int, UserQueue::kAfterProcSlots>(), allOk);
  EXPECT_TRUE(allOk);
  EXPECT_FALSE(UserQueue::InstallAfterProc(&Proc<'X'>));
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Numbered<7>));  // already there
  UserQueue::ExecuteAfterStack();
  // One letter per filled slot, so this count has to match kAfterProcSlots.
  EXPECT_EQ(gRun, std::string(50, 'n'));
}

// A procedure installed while the stack runs takes the lowest empty slot and
// runs in the same pass only when that slot lies below the running one.
void InstallsLate() {
  gRun += 'L';
  EXPECT_TRUE(UserQueue::InstallAfterProc(&Proc<'Z'>));
}

TEST_F(UserQueueTest, InstallDuringRunBelowRunningSlotRunsInSamePass) {
  ASSERT_TRUE(UserQueue::InstallAfterProc(&Proc<'A'>));
  ASSERT_TRUE(UserQueue::InstallAfterProc(&Proc<'B'>));
  ASSERT_TRUE(UserQueue::InstallAfterProc(&InstallsLate));
  // B stays in slot 1 and InstallsLate in slot 2. Z then lands in slot 0, still ahead of the
  // downward run, giving L, B, Z.
  UserQueue::RemoveAfterProc(&Proc<'A'>);  // frees slot 0
  UserQueue::ExecuteAfterStack();
  EXPECT_EQ(gRun, "LBZ");
}

TEST_F(UserQueueTest, NilIsNeitherInstalledNorFound) {
  EXPECT_FALSE(UserQueue::InstallAfterProc(nullptr));
  EXPECT_FALSE(UserQueue::RemoveAfterProc(nullptr));
}

}  // namespace
