// The method pool: the four method slots and their paging, new, copy, move,
// delete and rename, with the user's answers scripted.
#include <string>

#include "tests/analysis/editor/EditorSupport.h"

namespace {

using dialogtest::Click;
using dialogtest::TypeAndClick;
using editortest::EditorTest;

class PoolTest : public EditorTest {
 protected:
  // An analysis of the methods M1..Mn, each with a mean; method 1 active.
  void Methods(int32_t n) {
    NewAnalysis();
    Strings::Assign(Method(1)->Name, "M1");
    for (int32_t i = 2; i <= n; ++i) MethodWith("M" + std::to_string(i), {10});
    OnlineProcs::SwitchMethod(Method(1));
  }
  static int32_t ActiveNumber() { return Tree::GetEntry(OnlineBase::OnlineMethod); }
};

TEST_F(PoolTest, AnEmptySlotMakesANewMethodAndPagesToIt) {
  Methods(2);
  Script({Click(1)});
  OnlineProcs::DoSetOnlinePool(3);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].Text(3), "Name of new analysis method:");
  EXPECT_EQ(Seen()[0].Text(4), "Method-3");
  EXPECT_EQ(MethodNames(), (std::vector<std::string>{"M1", "M2", "Method-3"}));
  EXPECT_EQ(Kinds(Method(3)), std::vector<int32_t>{7});
  EXPECT_EQ(ActiveNumber(), 3);
  EXPECT_EQ(OnlineBase::OnlineFunction, Function(Method(3), 1));
  OnlineProcs::UpdateOnlinePool(false);
  EXPECT_STREQ(OnlineProcs::SlotText[2], "Method-3");
  EXPECT_STREQ(OnlineProcs::SlotText[3], "");
  // A chosen slot that holds a method selects it.
  OnlineProcs::DoSetOnlinePool(2);
  EXPECT_EQ(ActiveNumber(), 2);
  EXPECT_EQ(OnlineBase::ActiveMethodIndex, 2);
  // The first slot of an analysis without methods reads "OA-1".
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  OnlineBase::OnlineRoot = nullptr;
  OnlineProcs::UpdateOnlinePool(false);
  EXPECT_STREQ(OnlineProcs::SlotText[0], "OA-1");
  OnlineBase::OnlineRoot = root;
}

TEST_F(PoolTest, NewAndCopyProposeNumberedNames) {
  Methods(3);
  Strings::Assign(Method(1)->Name, "IV");
  Script({Click(1)});
  OnlineProcs::DoCopyOnline();
  EXPECT_EQ(Seen()[0].Text(4), "IV-4");
  EXPECT_EQ(MethodNames().back(), "IV-4");
  EXPECT_EQ(ActiveNumber(), 4);
  EXPECT_EQ(OnlineBase::ActiveMethodIndex + OnlineBase::MethodScrollOffset, 4);
  // A proposal that clashes asks for a new name; "Cancel" makes nothing.
  Script({TypeAndClick("iv", 1)});
  Alert::QueueAnswers({1});
  OnlineProcs::DoNewOnline();
  EXPECT_EQ(MethodNames().size(), 4u);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Method name \"iv\" already exists:");
}

TEST_F(PoolTest, MovingAMethodKeepsItActive) {
  struct Case {
    std::string typed;
    int32_t from;
    std::vector<std::string> order;
    int32_t slot, offset;
  } cases[] = {
      {"6", 2, {"M1", "M3", "M4", "M5", "M6", "M2", "M7"}, 4, 2},
      {"0", 3, {"M3", "M1", "M2", "M4", "M5", "M6", "M7"}, 1, 0},
      {"99", 1, {"M2", "M3", "M4", "M5", "M6", "M7", "M1"}, 4, 3},
      {"5", 5, {"M1", "M2", "M3", "M4", "M5", "M6", "M7"}, 4, 1},
  };
  for (const Case& c : cases) {
    DisposeAnalysis();
    Methods(7);
    OnlineProcs::SwitchMethod(Method(c.from));
    const std::string moved = Method(c.from)->Name;
    Script({TypeAndClick(c.typed, 1)});
    OnlineProcs::DoMoveOnline();
    EXPECT_EQ(MethodNames(), c.order) << c.typed;
    EXPECT_STREQ(OnlineBase::OnlineMethod->Name, moved.c_str());
    EXPECT_EQ(OnlineBase::ActiveMethodIndex, c.slot) << c.typed;
    EXPECT_EQ(OnlineBase::MethodScrollOffset, c.offset) << c.typed;
  }
}

TEST_F(PoolTest, DeletingTheOnlyMethodLeavesAFreshOne) {
  Methods(1);
  Alert::QueueAnswers({1});
  OnlineProcs::DoDeleteOnline();
  EXPECT_EQ(Alert::Questions()[0].text, "Really delete this analysis method?");
  EXPECT_EQ(MethodNames(), std::vector<std::string>{"Def-2"});
  EXPECT_EQ(Kinds(Method(1)), std::vector<int32_t>{7});
  EXPECT_EQ(OnlineBase::OnlineMethod, Method(1));
  // "No" keeps it.
  Alert::QueueAnswers({0});
  OnlineProcs::DoDeleteOnline();
  EXPECT_EQ(MethodNames(), std::vector<std::string>{"Def-2"});
}

TEST_F(PoolTest, DeletingTheLastMethodPagesBack) {
  Methods(5);
  OnlineProcs::SwitchMethod(Method(5));
  OnlineBase::MethodScrollOffset = 3;
  OnlineBase::ActiveMethodIndex = 2;
  Alert::QueueAnswers({1});
  OnlineProcs::DoDeleteOnline();
  EXPECT_EQ(MethodNames().size(), 4u);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "M4");
  EXPECT_EQ(OnlineBase::ActiveMethodIndex, 1);
  EXPECT_EQ(OnlineBase::MethodScrollOffset, 3);
}

// Names are unique without regard to case, and a typed name is cut to the
// 31 characters of the field before it is compared.
TEST_F(PoolTest, RenamingRefusesNamesOfOtherMethods) {
  Methods(2);
  Strings::Assign(Method(1)->Name, "IV");
  const std::string long31(31, 'a');
  Strings::AssignStd(Method(2)->Name, long31);
  OnlineProcs::SwitchMethod(Method(1));
  struct Case {
    std::string typed;
    std::vector<int32_t> answers;
    std::string name;
    size_t questions;
  } cases[] = {
      {"  Fast ", {}, "Fast", 0},
      {" Fast IV ", {}, "Fast IV", 0},
      {"fast", {}, "fast", 0},
      {long31 + "bbbb", {1}, "fast", 1},  // the same name once cut
      {"IV-new", {}, "IV-new", 0},
  };
  OnlineProcs::SwitchMethod(Method(1));
  for (const Case& c : cases) {
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    OnlineProcs::DoNameOnline(Strings::CStr::Of(c.typed));
    EXPECT_EQ(std::string(Method(1)->Name), c.name) << c.typed;
    ASSERT_EQ(Alert::Questions().size(), c.questions) << c.typed;
    if (c.questions > 0) {
      EXPECT_EQ(Alert::Questions()[0].text, "Method name \"" + long31 + "\" already exists:");
    }
  }
  // A clash resolved with a new name.
  Script({TypeAndClick("Other", 1)});
  Alert::QueueAnswers({2});
  OnlineProcs::DoNameOnline(Strings::CStr::Of(std::string(31, 'A')));
  EXPECT_STREQ(Method(1)->Name, "Other");
}

}  // namespace
