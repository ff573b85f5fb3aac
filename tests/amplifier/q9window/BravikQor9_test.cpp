// The choice of a gain entry: disabled entries and separators are skipped,
// and a list without a usable entry leaves the gain as it is.
#include <gtest/gtest.h>

#include <initializer_list>

#include "amplifier/q9window/BravikFillQ9.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "amplifier/q9window/BravikQor9.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using frametest::TestDialog;

// Each test starts with a freshly prepared amplifier dialog whose item 138, the gain list, holds
// 20 entries. Tests set which entries are enabled through OnlyEnable and then ask BravikQor9 for
// an entry.
class GainTest : public frametest::FrameworkFixture {
 protected:
  TestDialog<BravikQ9Base::kLastItem> d;
  void SetUp() override {
    FrameworkFixture::SetUp();
    // A fatal failure here ends SetUp and skips the test body, so the fill calls never work on an
    // unprepared record.
    ASSERT_TRUE(d.Prepare("Amplifier"));
    BravikFillQ9::FillQ9Dialog(d.record, BravikFillQ9::Inputs{});
    BravikQ9Init::ListInputs lists;
    BravikQ9Init::CreateMenuLists(d.record, lists);
    // OnlyEnable and the expected values rely on exactly 20 entries, 0 to 19.
    ASSERT_EQ(d[138].part.list.entryCount, 20);
  }
  // Enables entries first..last (0-based) and disables all others.
  void OnlyEnable(std::initializer_list<std::pair<int, int>> ranges) {
    for (int e = 0; e < 20; ++e) {
      bool on = false;
      // Both ends of a range count, so {0, 5} enables six entries; an empty list disables all 20.
      for (auto [first, last] : ranges) on = on || (e >= first && e <= last);
      // The list numbers its entries from 1, so e = 6 addresses list entry 7.
      ModDialogUt::EnableItemInList(d.record, 138, static_cast<int16_t>(e + 1), on);
    }
  }
};

TEST_F(GainTest, ChosenEntrySkipsSeparatorsAndDisabledEntries) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> enabled;
    int chosen;
    bool up;
    // -1 means no entry was found, either because none is usable or because chosen lies outside
    // 0..19, as 25 does.
    int expected;
  };
  const Case cases[] = {
      {"an enabled entry is taken", {{0, 19}}, 9, true, 9},
      {"separator 6 going up takes 7", {{0, 19}}, 6, true, 7},
      {"separator 13 going down takes 12", {{0, 19}}, 13, false, 12},
      {"separator with the range above disabled falls back to 5", {{0, 5}}, 6, true, 5},
      {"disabled top entries turn back down", {{0, 16}}, 19, true, 16},
      {"last entry disabled, stepping up: never past the list", {{0, 18}}, 19, true, 18},
      {"first entries disabled, stepping down turns back up", {{3, 19}}, 1, false, 3},
      {"nothing enabled keeps the gain", {}, 8, true, -1},
      {"only entry 0 enabled, chosen 0 while disabled elsewhere", {{0, 0}}, 0, false, 0},
      {"entry 0 disabled and nothing usable below", {{19, 19}}, 0, false, 19},
      {"outside the list", {{0, 19}}, 25, true, -1},
  };
  for (const Case& c : cases) {
    OnlyEnable(c.enabled);
    EXPECT_EQ(BravikQor9::FindGainEntry(d.record, c.chosen, c.up), c.expected) << c.what;
  }
}

TEST_F(GainTest, SeparatorIsNeverChosenEvenWhenEnabled) {
  // Only separator 6 is enabled, so a search going by the enabled state alone would wrongly return
  // 6.
  OnlyEnable({{6, 6}});
  EXPECT_EQ(BravikQor9::FindGainEntry(d.record, 6, true), -1);
  EXPECT_EQ(BravikQor9::FindGainEntry(d.record, 6, false), -1);
}

TEST_F(GainTest, SteppingStaysInsideTheList) {
  EXPECT_EQ(BravikQor9::StepGainValue(d.record, 19, true), 19);
  EXPECT_EQ(BravikQor9::StepGainValue(d.record, 18, true), 19);
  EXPECT_EQ(BravikQor9::StepGainValue(d.record, 0, false), 0);
  // Stepping does not skip separators: 7 down gives 6, which FindGainEntry would then move off.
  EXPECT_EQ(BravikQor9::StepGainValue(d.record, 7, false), 6);
}

}  // namespace
