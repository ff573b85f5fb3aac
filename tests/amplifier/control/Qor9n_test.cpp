// What sweep acquisition asks the amplifier while a series is set up: the
// clamp check of the outputs, the monitor marks of the inputs, the stimulus
// scaling, the amplifier-tree entry and states of a new series, and the
// automatic filter; on a single board and on a two-board model-9/10 unit.
#include <cstring>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/q9core/Q9Select.h"
#include "files/AmplTree.h"
#include "records/Tree.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/records/RecordsTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

class Qor9nAcqTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    Configure(3);
    Alert::ClearMessages();
    stimTree = DefineTree(kStimForm, "Qor9nStim.KD");
    ASSERT_NE(stimTree, nullptr);
    root = Tree::Create(stimTree, nullptr);
    sequence = static_cast<StimulationRecord*>(Tree::Create(stimTree, root));
    sequence->SampleInterval = 1e-4;
    Q9Types::Q9StateRecord& s = Q9Types::State;
    s.ImonAdc = 0;
    s.VmonAdc = 1;
    s.MuxAdc = 7;
    s.StimDac = 0;
    s.TestDac = 5;
    s.Mode = Q9Types::kVoltageClamp;
    std::memcpy(s.StateId, "QOR_v9", 6);
    Q9Base::Q9Boards = 1;
    for (double& u : VrlBase::DacUnitsPerVolt) u = 3200;
  }
  void TearDown() override {
    Q9Select::Shutdown();
    Q9Base::Q9Boards = 1;
    Tree::Shutdown(stimTree);
    AmplControlFixture::TearDown();
  }
  // A second board stored beside the active board 0: stimulus output DA 3,
  // monitors AD 2 (current) and AD 4 (voltage), in current clamp.
  void SecondBoard() {
    Q9Base::Q9Boards = 2;
    StimBase::State.MultiAmplifier = true;
    Q9Select::ActivateBoard(1, nullptr);
    Q9Types::Q9StateRecord& s = Q9Types::State;
    s.Board = 1;
    std::memcpy(s.StateId, "QOR_v9", 6);
    s.StimDac = 3;
    s.ImonAdc = 2;
    s.VmonAdc = 4;
    s.MuxAdc = 7;
    s.Mode = Q9Types::kCurrentClamp;
    Q9Select::ActivateBoard(0, nullptr);
    ASSERT_NE(Q9Select::GetStateAdr(1), nullptr);
    ASSERT_EQ(Q9Select::GetStateAdr(1)->StimDac, 3);
  }
  ChannelRecord* Output(int16_t dac, uint8_t requirement) {
    auto* c = static_cast<ChannelRecord*>(Tree::Create(stimTree, sequence));
    c->DacKind = 1;
    c->DacChannel = dac;
    c->AmplMode = requirement;
    c->AdcKind = 0;
    return c;
  }
  ChannelRecord* Input(int16_t adc, uint8_t kind = 1) {
    auto* c = static_cast<ChannelRecord*>(Tree::Create(stimTree, sequence));
    c->DacKind = 0;
    c->AdcKind = kind;
    c->AdcChannel = adc;
    return c;
  }
  Tree::TreeDescriptor* stimTree = nullptr;
  void* root = nullptr;
  StimulationRecord* sequence = nullptr;
};

// The holding output must suit the recording mode of the program; a board's
// own stimulus output the mode of that board.
TEST_F(Qor9nAcqTest, OutputsMustSuitTheirAmplifiersClamp) {
  SecondBoard();
  struct Case {
    const char* what;
    int16_t dac;
    uint8_t requirement;
    uint8_t recordingMode;
    const char* refusal;  // nil: accepted
  } cases[] = {
      {"holding output, VC only, in current clamp", 0, 1, Amplifier::kCClamp, "Channel is for VC-Mode only !"},
      {"holding output, CC only, in whole cell", 0, 2, Amplifier::kWholeCell, "Channel is for CC-Mode only !"},
      {"holding output, VC only, in whole cell", 0, 1, Amplifier::kWholeCell, nullptr},
      {"holding output, any mode, in current clamp", 0, 0, Amplifier::kCClamp, nullptr},
      {"board 2 in current clamp, VC only", 3, 1, Amplifier::kWholeCell, "Channel is for VC-Mode only !"},
      {"board 2 in current clamp, CC only", 3, 2, Amplifier::kWholeCell, nullptr},
      {"no amplifier output", 6, 2, Amplifier::kWholeCell, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree::Shutdown(stimTree);
    stimTree = DefineTree(kStimForm, "Qor9nStim.KD");
    root = Tree::Create(stimTree, nullptr);
    sequence = static_cast<StimulationRecord*>(Tree::Create(stimTree, root));
    Output(c.dac, c.requirement);
    StimBase::State.RecordingMode = c.recordingMode;
    Alert::ClearMessages();
    EXPECT_EQ(Qor9n::CheckMode(sequence), c.refusal == nullptr);
    if (c.refusal != nullptr) {
      ASSERT_EQ(Alert::Messages().size(), 1u);
      EXPECT_EQ(Alert::Messages()[0], c.refusal);
    } else {
      EXPECT_TRUE(Alert::Messages().empty());
    }
  }
}

TEST_F(Qor9nAcqTest, InputsAreMarkedWithTheirMonitorAndMode) {
  SecondBoard();
  Qor9n::Q9States[Qor9n::StateIndex(1)].Mode = Amplifier::kCClamp;
  StimBase::State.RecordingMode = Amplifier::kOnCell;
  struct Case {
    const char* what;
    int16_t adc;
    uint8_t kind;
    uint8_t imon, vmon, mode;
  } cases[] = {
      {"current monitor of the configuration", 0, 1, 1, 0, Amplifier::kOnCell},
      {"voltage monitor of the configuration", 1, 1, 0, 1, Amplifier::kOnCell},
      {"multiplexer of the active board", 7, 1, 1, 0, Amplifier::kOnCell},
      {"current monitor of board 2", 2, 1, 1, 0, Amplifier::kCClamp},
      {"voltage monitor of board 2", 4, 1, 0, 1, Amplifier::kCClamp},
      {"another analog input", 9, 1, 0, 0, Qor9n::kNoMode},
      {"a digital input", 0, 2, 0, 0, Qor9n::kNoMode},
  };
  ChannelRecord* channels[std::size(cases)] = {};
  for (size_t i = 0; i < std::size(cases); ++i) {
    channels[i] = Input(cases[i].adc, cases[i].kind);
    std::memset(channels[i]->WorkBytes + 4, 9, 3);  // stale marks
  }
  ASSERT_TRUE(Qor9n::CheckMode(sequence));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Qor9n::ImonMark(channels[i]), cases[i].imon);
    EXPECT_EQ(Qor9n::VmonMark(channels[i]), cases[i].vmon);
    EXPECT_EQ(Qor9n::ModeMark(channels[i]), cases[i].mode);
    EXPECT_EQ(Qor9n::IsImonAdc(channels[i]), cases[i].imon == 1);
    EXPECT_EQ(Qor9n::IsVmonAdc(channels[i]), cases[i].vmon == 1);
  }
  // The model-8 line has no boards: board 2's monitor is an ordinary input.
  Configure(5);
  EXPECT_FALSE(Qor9n::IsImonAdc(channels[3]));
}

TEST_F(Qor9nAcqTest, StimulusScalingOfAmplifierOutputs) {
  SecondBoard();
  Digitizer::IO.Dac[0].Factor = 0.5;
  Digitizer::IO.Dac[0].Offset = 12;
  Digitizer::IO.Dac[3].Factor = 0.25;
  Digitizer::IO.Dac[3].Offset = -3;
  Q9Types::State.ExtStimPath = 1;
  Q9Types::State.StimDacScale = 10;
  struct Case {
    int32_t dac;
    bool scaled;
    double factor, offset;
  } cases[] = {{0, true, 1600, 12}, {3, true, 800, -3}, {5, true, 32000, 0}, {6, false, 0, 0}, {-1, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dac);
    double factor = 0, offset = 0;
    EXPECT_EQ(Qor9n::AmplStimFactor(c.dac, factor, offset), c.scaled);
    if (c.scaled) {
      EXPECT_DOUBLE_EQ(factor, c.factor);
      EXPECT_DOUBLE_EQ(offset, c.offset);
    }
  }
  // The test DAC is an external stimulus path only in voltage clamp.
  Q9Types::State.Mode = Q9Types::kCurrentClamp;
  double factor = 0, offset = 0;
  EXPECT_FALSE(Qor9n::AmplStimFactor(5, factor, offset));
}

TEST_F(Qor9nAcqTest, NewSeriesStoreEveryBoardsState) {
  EXPECT_EQ(Qor9n::AddAmplSeries(sequence, true), 0) << "no experiment open";
  Tree::TreeDescriptor* amp = nullptr;
  ASSERT_TRUE(AmplTree::DefineTree(amp));
  StimBase::State.DataFile.AmplTree = amp;
  StimBase::State.DataFile.AmplRoot = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(amp, nullptr));
  SecondBoard();
  Setup::Settings.AmplBoards = 2;
  EXPECT_EQ(Qor9n::AddAmplSeries(sequence, true), 1);
  EXPECT_EQ(Qor9n::AddAmplSeries(sequence, false), 2);
  AmplTree::AmplSeriesRecord* series = AmplTree::GetSeries(2);
  ASSERT_NE(series, nullptr);
  EXPECT_FALSE(Tree::GetStore(series));
  ASSERT_EQ(Tree::Entries(series), 2);

  ASSERT_TRUE(Qor9n::FillAmplState(sequence, 2, 1));
  Q9Types::Q9StateRecord r{};
  ASSERT_TRUE(AmplState::GetQorRecord(AmplTree::GetState(2, 1)->State, r));
  EXPECT_EQ(r.StimDac, 0);
  ASSERT_TRUE(AmplState::GetQorRecord(AmplTree::GetState(2, 2)->State, r));
  EXPECT_EQ(r.StimDac, 3);
  EXPECT_EQ(r.Mode, Q9Types::kCurrentClamp);
  EXPECT_FALSE(Qor9n::FillAmplState(sequence, 9, 1)) << "no such series";
  EXPECT_TRUE(Qor9n::FillAmplState(sequence, 9, 2)) << "only the first sweep stores";

  Configure(8);  // an outside amplifier: a default state
  ASSERT_TRUE(Qor9n::FillAmplState(sequence, 1, 1));
  EXPECT_TRUE(AmplState::GetQorRecord(AmplTree::GetState(1, 1)->State, r) == false);
  Configure(0);
  StandinCalls::Clear();
  EXPECT_TRUE(Qor9n::FillAmplState(sequence, 1, 1));
  EXPECT_EQ(StandinCalls::Joined(), "SivrDialog::FillState");

  StimBase::State.DataFile.AmplTree = nullptr;
  StimBase::State.DataFile.AmplRoot = nullptr;
  Tree::Shutdown(amp);
}

TEST_F(Qor9nAcqTest, TheAutomaticFilterFollowsTheFilterFactor) {
  Input(0);
  sequence->FilterFactor = 5;
  struct Case {
    const char* what;
    uint8_t choice;
    bool autoFilter;
    uint8_t response;
    bool setsCurrentFilter;
  } cases[] = {
      {"model 10, current filter", 3, true, 1, true},
      {"model 10, filter 2 on the voltage monitor", 3, true, 3, false},
      {"automatic filter off", 3, false, 1, false},
      {"model 8 remote", 5, true, 0, true},
      {"model 8 local", 6, true, 0, false},
      {"two-electrode clamp", 0, true, 0, true},
      {"outside amplifier", 8, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.choice, 'B');
    AmplSettings::Config.AutoFilter = c.autoFilter;
    Q9Types::State.Filter2Response = c.response;
    const Q9Types::Q9StateRecord before = Q9Types::State;
    Qor9n::SetFilterFactor(sequence);
    if (!c.setsCurrentFilter) {  // the filters stay as they were
      EXPECT_EQ(Q9Types::State.Filter1, before.Filter1);
      EXPECT_EQ(Q9Types::State.Filter2Frequency, before.Filter2Frequency);
      EXPECT_EQ(Q9Types::State.Filter2Response, before.Filter2Response);
    }
  }
}

}  // namespace
