// The Amplifier window's size and the per-board test-DA lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9window/BravikQ9Init.h"

namespace {

using BravikFillQ9::Inputs;
using BravikQ9Init::Size;

// Leaves the board count and all options at the defaults of Inputs, so each block below switches
// on just what it measures.
Inputs Model10() {
  Inputs in;
  in.amplifierKind = 0;
  in.activeAmpl = 3;
  return in;
}

TEST(WindowSize, FollowsKindBoardsAndGroups) {
  struct Case {
    const char* what;
    Inputs in;
    int width, height;
  };
  std::vector<Case> cases;
  cases.push_back({"model 10, one board", Model10(), 374, 502});
  {
    Inputs in = Model10();
    in.multiBoard = true;
    in.boards = 8;
    // The height adds up from the layout: 502 for one board, 7 * 37 + 15 = 274 more for eight
    // multi-board rows, and 2 * 19 = 38 for the second C-slow with tracking, giving 814.
    in.showCSlow2 = in.showCapTrack = true;
    cases.push_back({"eight boards with C-slow2 and tracking", in, 374, 814});
    in.boards = 20;  // more boards than the window holds count as eight
    cases.push_back({"twenty boards", in, 374, 814});
  }
  {
    Inputs in = Model10();
    in.hideCompItems = true;
    cases.push_back({"hidden compensation", in, 374, 335});
    // With the compensation items hidden, the gain trim changes nothing, so the height stays 335.
    // On its own, two lines further down, it takes 40 off the 502.
    in.refGainTrim = true;
    cases.push_back({"hidden compensation, gain trim", in, 374, 335});
    in.hideCompItems = false;
    cases.push_back({"gain trim", in, 374, 462});
  }
  {
    Inputs in = Model10();
    in.debugPane = true;
    // The debug pane widens the window by 210 (374 to 584), and electrode mode adds 18 to the
    // height. Bath sense without electrode mode adds nothing, which the second case of this block
    // checks.
    in.bathSense = in.elec3Mode = true;
    cases.push_back({"debug pane, electrode mode", in, 584, 520});
    in.elec3Mode = false;
    cases.push_back({"bath sense alone", in, 584, 502});
  }
  {
    Inputs in = Model10();
    in.amplifierKind = 2;
    cases.push_back({"model 800", in, 374, 438});
    in.hideCompItems = true;
    cases.push_back({"model 800, hidden compensation", in, 374, 312});
    // Without an acquisition board the hidden compensation no longer counts: the height returns
    // from 312 to 438 although hideCompItems is still set.
    in.noAcqBoard = true;
    cases.push_back({"model 800, hidden compensation, no board", in, 374, 438});
    // Its debug pane beside the soft panel (x 250) or the layout (x 395).
    in.debugPane = true;
    // The width is the pane's x plus 214: 250 + 214 = 464 here, and 395 + 214 = 609 beside the
    // layout.
    cases.push_back({"model 800 soft panel, debug pane", in, 464, 438});
    in.noAcqBoard = false;
    cases.push_back({"model 800, debug pane", in, 609, 312});
    in.debugPane = false;
    // The inputs carry over from case to case, so kinds 1 and 4 are measured with hideCompItems
    // still set and the debug pane off again.
    in.amplifierKind = 1;
    cases.push_back({"model-8 line", in, 374, 308});
    in.amplifierKind = 4;
    cases.push_back({"no controllable amplifier", in, 374, 308});
  }
  for (const Case& c : cases) {
    const Size s = BravikQ9Init::ZoomSize(c.in);
    EXPECT_EQ(s.width, c.width) << c.what;
    EXPECT_EQ(s.height, c.height) << c.what;
  }
}

// CreationSize judges width and height separately: a stored 0 x 200 gives 374 x 200, taking only
// the width from the computed size. If the configuration is at its defaults or belongs to another
// amplifier, both stored values are ignored, however valid they are.
TEST(WindowSize, StoredSizeCountsOnlyForTheSameAmplifierAndWhenPositive) {
  const Size zoom{374, 502};
  struct Case {
    const char* what;
    bool atDefaults, same;
    int storedW, storedH, width, height;
  };
  const Case cases[] = {
      {"stored size", false, true, 300, 200, 300, 200},
      {"height 0 uses the computed height", false, true, 300, 0, 300, 502},
      {"width 0 uses the computed width", false, true, 0, 200, 374, 200},
      {"negative width uses the computed width", false, true, -12, -1, 374, 502},
      {"another amplifier", false, false, 300, 200, 374, 502},
      {"configuration at its defaults", true, true, 300, 200, 374, 502},
  };
  for (const Case& c : cases) {
    const Size s = BravikQ9Init::CreationSize(zoom, c.atDefaults, c.same, c.storedW, c.storedH);
    EXPECT_EQ(s.width, c.width) << c.what;
    EXPECT_EQ(s.height, c.height) << c.what;
  }
}

// The list entries are built from module state, not just from the board argument, so the fixture
// saves the two globals the tests overwrite and puts them back afterwards.
class TestDacListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BravikQ9Init::ModuleInit();
    Q9Select::InitModule();
    // Saved after both init calls, so TearDown returns to the freshly initialised state rather
    // than to whatever an earlier test left behind.
    saved = Q9Types::State;
    savedRack = Q9Base::SecondRackBoards;
  }
  void TearDown() override {
    Q9Types::State = saved;
    Q9Base::SecondRackBoards = savedRack;
  }
  Q9Types::Q9StateRecord saved{};
  int32_t savedRack = 0;
};

TEST_F(TestDacListTest, EntriesNameTheBoardsTestDa) {
  struct Case {
    int board, stimDac, secondRack;
    const char* first;
    const char* second;
    const char* fifth;
  };
  const Case cases[] = {
      {0, 5, 0, "TestDA to Stim-1: OFF", "TestDA to Stim-1: ON", "AutoCSlow -> TestDA"},
      {2, 13, 0, "TestDA[2] to Stim-3: OFF", "TestDA[2] to Stim-3: ON", "AutoCSlow -> TestDA[2]"},
      {1, 10, 1, "TestDA[1] to Stim-2: OFF", "TestDA[1] to Stim-2: ON", "AutoCSlow -> TestDA[1]"},
      {1, 10, 0, "TestDA to Stim-2: OFF", "TestDA to Stim-2: ON", "AutoCSlow -> TestDA"},
  };
  for (const Case& c : cases) {
    // State has to describe the board that is asked for. The next test leaves Board at 0, asks for
    // other boards and gets "DA-?" instead of a name.
    Q9Types::State.Board = static_cast<uint8_t>(c.board);
    Q9Types::State.StimDac = static_cast<int16_t>(c.stimDac);
    // This count alone can change the name: board 1 with DAC 10 reads "TestDA[1]" when it is 1 and
    // plain "TestDA" when it is 0. The Stim number is the board index plus one, so board 2 reads
    // "Stim-3".
    Q9Base::SecondRackBoards = c.secondRack;
    const auto e = BravikQ9Init::TestDacToStimEntries(c.board);
    EXPECT_STREQ(e.entries[0], c.first);
    EXPECT_STREQ(e.entries[1], c.second);
    EXPECT_STREQ(e.entries[2], "Ext. Stim. Input: ON");
    EXPECT_STREQ(e.entries[3], "-");
    EXPECT_STREQ(e.entries[4], c.fifth);
  }
}

TEST_F(TestDacListTest, BoardWithoutStateReadsDaQuestionMark) {
  Q9Types::State.Board = 0;
  // 3 and 7 are possible board indices without state here, while 8 and -1 lie outside the eight
  // boards. All must give the same placeholder text, so a caller may pass any number.
  for (int board : {3, 7, 8, -1}) {
    const auto e = BravikQ9Init::TestDacToStimEntries(board);
    EXPECT_STREQ(e.entries[0], "DA-? to Stim-?: OFF") << board;
    EXPECT_STREQ(e.entries[1], "DA-? to Stim-?: ON") << board;
    EXPECT_STREQ(e.entries[4], "AutoCSlow -> DA-?") << board;
  }
}

}  // namespace
