#include "amplifier/q9core/Q9Select.h"

#include <cstring>

#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Scale.h"
#include "base/Buffer.h"
#include "base/Strings.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9SelectTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Select::ModuleInit();
    Q9Select::Shutdown();
    Q9Scale::LoadDefaults();
    Q9Base::Q9Boards = Q9Base::FirstRackBoards = 3;
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  }
  void TearDown() override {
    Q9Select::Shutdown();
    Q9Fixture::TearDown();
  }
};

TEST_F(Q9SelectTest, SwitchingBoardsKeepsEachBoardsWorkingSet) {
  OpenAmplifier(VrlBase::kVrl18);
  Q9Panel::SetQ9Board(0);
  Q9Panel::SetGain(4);
  Q9Panel::SetMux(13);
  Q9Scale::Scale.CFastFactor = 99;
  Q9Auto::CFastTable.Entries[7] = 3.5f;

  Q9Panel::SetQ9Board(1);  // first time: defaults
  EXPECT_EQ(Q9Types::State.Board, 1);
  EXPECT_EQ(Q9Types::State.Gain, 1);
  EXPECT_EQ(Q9Types::State.MuxChannel, 5);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667);
  Q9Panel::SetMux(3);
  Play();
  EXPECT_EQ(AmplSim::LatchedBoard(0), 1);
  EXPECT_EQ(AmplSim::PanelOf(0, 1).muxChannel, 3);

  Q9Panel::SetQ9Board(0);  // back: every setting, the register image included
  EXPECT_EQ(Q9Types::State.Gain, 4);
  EXPECT_EQ(Q9Types::State.MuxChannel, 13);
  EXPECT_EQ(Q9Set::SwitchState[41], 13);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 99);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[7], 3.5f);
  ASSERT_NE(Q9Select::GetStateAdr(1), nullptr);
  EXPECT_EQ(Q9Select::GetStateAdr(1)->MuxChannel, 3);
  EXPECT_EQ(Q9Select::GetStateAdr(0), &Q9Types::State);
  EXPECT_EQ(Q9Select::GetStateAdr(2), nullptr);

  // board 8 latches none and leaves the record alone; boards beyond the unit do nothing
  Q9Panel::SetQ9Board(8);
  Play();
  EXPECT_EQ(AmplSim::LatchedBoard(0), -1);
  EXPECT_EQ(Q9Types::State.Board, 0);
  Q9Panel::SetQ9Board(5);
  EXPECT_EQ(Q9Types::State.Board, 0);
}

TEST_F(Q9SelectTest, FrozenCalibrationSurvivesOrdinaryStores) {
  Q9Scale::Scale.CFastFactor = 1;
  Q9Auto::CFastTable.Entries[0] = 1;
  ASSERT_TRUE(Q9Select::FreezeScale());
  Q9Scale::Scale.CFastFactor = 2;
  Q9Auto::CFastTable.Entries[0] = 2;
  Q9Select::ActivateBoard(1, nullptr);  // an ordinary store of board 0
  Q9Select::ActivateBoard(0, nullptr);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 1);  // frozen
  EXPECT_EQ(Q9Auto::CFastTable.Entries[0], 0.0f);   // FreezeScale never stored the table into the fresh slot
  Q9Select::UnfreezeAll();
  Q9Scale::Scale.CFastFactor = 3;
  Q9Select::ActivateBoard(1, nullptr);
  Q9Select::ActivateBoard(0, nullptr);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 3);
}

TEST_F(Q9SelectTest, SelectorPositionsHaveTheirOwnSettingsAndCommonOnesSpread) {
  Q9Base::MaxSelectors = 16;
  Q9Auto::CFastTable.Entries[1] = 5;
  Q9Base::BoardState.SearchStep = 0.25;
  Q9Select::ActivateSelector(3);
  EXPECT_EQ(Q9Types::State.Selector, 3);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[1], 0.0f);  // a fresh position: zeroed table
  EXPECT_EQ(Q9Base::BoardState.SearchStep, 0.25);   // the board's side record stays
  Q9Types::State.MuxChannel = 9;
  Q9Select::ActivateSelector(1);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[1], 5.0f);
  Q9Select::ActivateSelector(3);
  EXPECT_EQ(Q9Types::State.MuxChannel, 9);
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(0, 3), &Q9Types::State);

  Q9Select::ActivateBoard(1, nullptr);
  Q9Select::ActivateBoard(2, nullptr);
  Q9Types::State.CSlowStimVolts = 0.02;
  Q9Select::SyncCommonParameters();
  for (int b = 0; b < 3; ++b) EXPECT_EQ(Q9Select::GetStateAdr(b)->CSlowStimVolts, 0.02) << b;
}

TEST_F(Q9SelectTest, StoredPositionsOfAnInactiveBoardAreFoundByTheirSlot) {
  Q9Base::MaxSelectors = 4;
  Q9Types::State.MuxChannel = 4;  // no position active on board 0: kept as position 1
  Q9Select::ActivateSelector(3);
  Q9Types::State.MuxChannel = 9;
  Q9Select::ActivateBoard(1, nullptr);  // board 0 stored with position 3 last
  // Position 0 is the board's most recent set (position 3's); positions the
  // selector does not have were never stored.
  struct Case {
    int32_t position;
    int32_t mux;  // -1: none stored
  } const cases[] = {{0, 9}, {1, 4}, {3, 9}, {2, -1}, {4, -1}, {5, -1}, {16, -1}, {17, -1}, {-1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Q9Types::Q9StateRecord* r = Q9Select::GetSelectorStateAdr(0, c.position);
    if (c.mux < 0) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_NE(r, &Q9Types::State);
      EXPECT_EQ(r->MuxChannel, c.mux);
    }
  }
  // the active board's present position is the working record
  ASSERT_EQ(Q9Types::State.Board, 1);
  Q9Select::ActivateSelector(0);
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(1, 0), &Q9Types::State);
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(1, 1), &Q9Types::State);
  // ... and so is its position 0 while another position is active, not the
  // copy stored when position 2 was left
  Q9Select::ActivateSelector(2);
  Q9Types::State.MuxChannel = 11;
  Q9Select::ActivateSelector(4);
  Q9Types::State.MuxChannel = 12;
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(1, 0), &Q9Types::State);
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(1, 4), &Q9Types::State);
  ASSERT_NE(Q9Select::GetSelectorStateAdr(1, 2), nullptr);
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(1, 2)->MuxChannel, 11);
}

TEST_F(Q9SelectTest, AStoreWhoseBufferWasDeletedStartsEmpty) {
  Q9Types::State.MuxChannel = 7;
  Q9Select::ActivateBoard(1, nullptr);
  ASSERT_NE(Q9Select::GetStateAdr(0), nullptr);
  Buffer::NamedBuffer buffer = Buffer::Lookup(Strings::CStr::Z("QorStorage"));
  ASSERT_NE(buffer, nullptr);
  Buffer::Delete(buffer);
  // no slot refers to the deleted blocks any more
  EXPECT_EQ(Q9Select::GetStateAdr(0), nullptr);
  EXPECT_EQ(Q9Select::GetSelectorStateAdr(0, 1), nullptr);
  Q9Select::UnfreezeAll();
  // storing again makes a fresh buffer
  Q9Select::ActivateBoard(2, nullptr);
  ASSERT_NE(Q9Select::GetStateAdr(1), nullptr);
  EXPECT_NE(Buffer::Lookup(Strings::CStr::Z("QorStorage")), nullptr);
}

TEST_F(Q9SelectTest, ChannelAssignmentFollowsBoardAndLetter) {
  struct Case {
    char version;
    bool multi;
    uint8_t board;
    int16_t imon, vmon, stim, test;
  };
  const Case cases[] = {
      {'D', true, 1, 3, 2, 1, 3}, {'T', false, 0, 6, 5, 3, 10}, {'D', false, 0, 6, 5, 3, 2},
      {'S', true, 2, 2, 1, 1, 0}, {'S', true, 3, 7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.version) + std::to_string(c.board));
    Q9Types::Q9StateRecord r{};
    r.BoardVersion = c.version;
    r.Board = c.board;
    Q9Base::IsQor9N = c.multi;
    Q9Base::FirstRackBoards = 4;
    Q9Panel::FillAdcAndDac(r);
    EXPECT_EQ(r.ImonAdc, c.imon);
    EXPECT_EQ(r.VmonAdc, c.vmon);
    EXPECT_EQ(r.StimDac, c.stim);
    EXPECT_EQ(r.TestDac, c.test);
  }
}

}  // namespace

namespace {

TEST_F(Q9SelectTest, AnEmulatedUnitTakesTheStateOfTheBoardMadeActive) {
  // One board behind every number: switching sends the state of the new board.
  OpenAmplifier(VrlBase::kVrl18);
  Q9Base::EmulateQor9N = true;
  Q9Panel::SetQ9Board(0);
  Q9Panel::SetGain(4);
  Q9Panel::SetMux(13);
  Q9Panel::SetQ9Board(1);
  Q9Panel::SetGain(2);
  Play();
  EXPECT_EQ(AmplSim::LatchedBoard(0), 0);
  EXPECT_EQ(AmplSim::PanelOf(0, 0).outputGain, 4);
  EXPECT_EQ(AmplSim::PanelOf(0, 0).muxChannel, 5);  // board 1's defaults
  Q9Panel::SetQ9Board(0);
  Play();
  EXPECT_EQ(AmplSim::PanelOf(0, 0).outputGain, 20);
  EXPECT_EQ(AmplSim::PanelOf(0, 0).muxChannel, 13);
  Q9Base::EmulateQor9N = false;
}

}  // namespace
