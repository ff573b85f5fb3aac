// What sweep acquisition asks the amplifier while a series is set up: the
// clamp check of the outputs, the monitor marks of the inputs, the stimulus
// scaling, the amplifier-tree entry and states of a new series, and the
// automatic filter; on a single board and on a two-board model-9/10 unit.
#include <cstring>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9Select.h"
#include "files/AmplTree.h"
#include "lab/solutions/SolFile.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "amplifier/control/Lookups.h"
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
  // the two-electrode clamp stores its working state as a block of its own
  Configure(0);
  const SvTypes::SvStateRecord saved = SvTypes::State;
  SvTypes::State = SvTypes::SvStateRecord{};
  Strings::Assign(SvTypes::State.ID, "Sv_v9");
  SvTypes::State.Gain = 4;
  SvTypes::State.DigOutChannel = 9;
  EXPECT_TRUE(Qor9n::FillAmplState(sequence, 1, 1));
  SvTypes::SvStateRecord stored{};
  ASSERT_TRUE(SvStateFile::FileToState(AmplTree::GetState(1, 1)->State.Bytes, stored, false));
  EXPECT_EQ(stored.Gain, 4);
  EXPECT_EQ(stored.DigOutChannel, 0);  // not a field of the block
  EXPECT_FALSE(Qor9n::FillAmplState(sequence, 9, 1)) << "no such series";
  SvTypes::State = saved;

  StimBase::State.DataFile.AmplTree = nullptr;
  StimBase::State.DataFile.AmplRoot = nullptr;
  Tree::Shutdown(amp);
}

// A series records the settings each board was last working with: on a
// two-board unit with a probe selector, board 1's settings are those of the
// position it was used at last, not those of position 1.
TEST_F(Qor9nAcqTest, ASeriesStoresTheSettingsOfTheBoardsLastPosition) {
  Tree::TreeDescriptor* amp = nullptr;
  ASSERT_TRUE(AmplTree::DefineTree(amp));
  StimBase::State.DataFile.AmplTree = amp;
  StimBase::State.DataFile.AmplRoot = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(amp, nullptr));
  Q9Base::Q9Boards = 2;
  Q9Base::MaxSelectors = 4;
  StimBase::State.MultiAmplifier = true;
  Setup::Settings.AmplBoards = 2;
  Q9Types::State.MuxChannel = 4;  // board 1 before a position is chosen
  Q9Select::ActivateSelector(3);
  Q9Types::State.MuxChannel = 9;  // board 1 at position 3
  Q9Types::State.StimDac = 2;
  Q9Select::ActivateBoard(1, nullptr);
  Q9Types::State.MuxChannel = 6;  // board 2, the active one
  Q9Types::State.StimDac = 3;
  ASSERT_EQ(Qor9n::AddAmplSeries(sequence, true), 1);
  ASSERT_TRUE(Qor9n::FillAmplState(sequence, 1, 1));
  Q9Types::Q9StateRecord r{};
  ASSERT_TRUE(AmplState::GetQorRecord(AmplTree::GetState(1, 1)->State, r));
  EXPECT_EQ(r.MuxChannel, 9);
  EXPECT_EQ(r.StimDac, 2);
  EXPECT_EQ(r.Selector, 3);
  ASSERT_TRUE(AmplState::GetQorRecord(AmplTree::GetState(1, 2)->State, r));
  EXPECT_EQ(r.MuxChannel, 6);
  EXPECT_EQ(r.StimDac, 3);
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

// A new trace's amplifier data: from the board whose monitor it records,
// with the per-board values of the multi-board table when they are valid.
TEST_F(Qor9nAcqTest, TracesCarryTheirBoardsAmplifierData) {
  SecondBoard();
  Q9Select::ActivateBoard(1, nullptr);
  Q9Types::Q9StateRecord& b1 = Q9Types::State;
  b1.ImonBandwidth = 3000;
  b1.VmonBandwidth = 9000;
  b1.CCIHold = 2e-11;
  b1.CSlow = 7e-12;
  b1.CSlowRange = 1;
  b1.RsOn = true;
  b1.RsValue = 4e6;
  b1.GSeries = 2e-7;
  b1.GLeak = 1e-9;
  b1.GMembrane = 3e-9;
  Q9Select::ActivateBoard(0, nullptr);
  Q9Types::State.MuxAdc = 6;  // board 1 keeps AD 7 as its multiplexer input
  Q9Types::State.VHold = -0.07;
  Q9Types::State.ImonBandwidth = 2000;
  Qor9n::BoardValues& v = Qor9n::Q9States[Qor9n::StateIndex(1)];
  v = {0, 0, 0.01, 2e9, 5e6, Amplifier::kCClamp, true};
  Setup::Settings.ShowSol = 2;
  Setup::Settings.IntSols[0] = 1;
  Setup::Settings.ExtSols[0] = 2;
  Setup::Settings.IntSols[1] = 11;
  Setup::Settings.ExtSols[1] = 12;
  const auto p = [](int32_t n) -> Lookups::SettingsParam& { return Lookups::Named(n); };
  p(Lookups::kCSlow).Value = 1e-12;
  p(Lookups::kRSeries).Value = 1e7;
  p(Lookups::kSealResistance).Value = 1e9;

  struct Case {
    const char* what;
    int16_t adc;
    int amplIndex;
    double bandwidth, holding, cslow, gseries;
    uint8_t mode;
    int32_t intSol;
  } cases[] = {
      {"board 1's current monitor", 2, 2, 3000, 2e-11, 0 /* current clamp */, 2e-7, Amplifier::kCClamp, 11},
      {"board 1's voltage monitor", 4, 2, 9000, 2e-11, 0, 2e-7, Amplifier::kCClamp, 11},
      {"board 0's current monitor", 0, 1, 2000, -0.07, 0, 0, Amplifier::kWholeCell, 1},
      {"board 1's multiplexer (not the active board)", 7, 1, 0, 0.5, 1e-12, 1e-7, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelRecord* channel = Input(c.adc);
    channel->Holding = 0.5;
    TraceRecord trace{};
    trace.RecordingMode = 9;
    Qor9n::FillTraceParams(sequence, &trace, channel, c.adc);
    EXPECT_EQ(trace.AmplIndex, c.amplIndex);
    EXPECT_DOUBLE_EQ(trace.Bandwidth, c.bandwidth);
    EXPECT_DOUBLE_EQ(trace.Holding, c.holding);
    EXPECT_DOUBLE_EQ(trace.CSlow, c.cslow);
    EXPECT_DOUBLE_EQ(trace.GSeries, c.gseries);
    EXPECT_EQ(trace.RecordingMode, c.mode);
    EXPECT_EQ(trace.IntSolution, c.intSol);
    if (c.amplIndex == 2) {  // from the per-board table and the board's state
      EXPECT_DOUBLE_EQ(trace.SealResistance, 2e9);
      EXPECT_DOUBLE_EQ(trace.PipetteResistance, 5e6);
      EXPECT_DOUBLE_EQ(trace.CellPotential, 0.01);
      EXPECT_DOUBLE_EQ(trace.RsValue, 4e6);
      EXPECT_DOUBLE_EQ(trace.LeakComp, 1e-9);
      EXPECT_DOUBLE_EQ(trace.MConductance, 3e-9);
    } else {
      EXPECT_DOUBLE_EQ(trace.SealResistance, 1e9);
    }
  }

  // Other kinds: the program's recording mode for the monitors; a trace
  // compressed with the digital filter gets the compressed bandwidth.
  Configure(8);
  p(Lookups::kBandwidth).Value = 10000;
  StimBase::State.RecordingMode = Amplifier::kOnCell;
  ChannelRecord* channel = Input(0);
  channel->CompressionFactor = 4;
  channel->CompressionMode = 4;
  TraceRecord trace{};
  Qor9n::FillTraceParams(sequence, &trace, channel, 0);
  EXPECT_EQ(trace.RecordingMode, Amplifier::kOnCell);
  EXPECT_DOUBLE_EQ(trace.Bandwidth, 2500);
  EXPECT_EQ(trace.AmplIndex, 1);
  p(Lookups::kRSeries).Value = 0;
  Qor9n::FillTraceParams(sequence, &trace, channel, 0);
  EXPECT_EQ(trace.GSeries, 0) << "no series resistance: no conductance";
}

TEST_F(Qor9nAcqTest, ClippedCurrentTracesAreMarked) {
  Tree::TreeDescriptor* data = DefineTree(kViveroForm, "Qor9nData.KD");
  ASSERT_NE(data, nullptr);
  void* node = Tree::Create(data, nullptr);
  for (int level = 1; level < 4; ++level) node = Tree::Create(data, node);
  auto* sweep = static_cast<SweepRecord*>(node);
  auto trace = [&](char ampl, uint16_t kind) {
    auto* t = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    t->AmplIndex = ampl;
    t->DataKind = kind;
    return t;
  };
  TraceRecord* board0 = trace(0, 8);
  TraceRecord* board1 = trace(2, 8);
  TraceRecord* voltage = trace(2, 16);
  struct Case {
    const char* what;
    uint8_t choice;
    int16_t bits;
    bool activeClipping;
    bool clipped0, clipped1;
  } cases[] = {
      {"model 10: board 1's bit", 3, 2, false, false, true},
      {"model 10 USB: board 0's bit", 1, 1, true, true, false},
      {"model 9: the active board's flag", 4, 2, true, true, false},
      {"model 9: no flag", 4, 3, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.choice);
    for (TraceRecord* t : {board0, board1}) t->DataKind = 8;
    StimBase::State.ClippingFlags = c.bits;
    Q9Types::State.Clipping = c.activeClipping;
    Qor9n::FixupClipping(sweep);
    EXPECT_EQ((board0->DataKind & 32) != 0, c.clipped0);
    EXPECT_EQ((board1->DataKind & 32) != 0, c.clipped1);
    EXPECT_EQ(voltage->DataKind, 16) << "voltage traces are never marked";
  }
  Configure(8);
  board0->DataKind = 8;
  Qor9n::FixupClipping(sweep);
  EXPECT_EQ(board0->DataKind, 8) << "only the model-9/10 line reports clipping";
  Tree::Shutdown(data);
}

TEST_F(Qor9nAcqTest, SolutionsOfEveryBoardStopAtTheFirstFailure) {
  SecondBoard();
  const bool wasOn = Setup::Settings.SolBaseOn;
  Setup::Settings.SolBaseOn = true;
  solbase::Make({{3, "a"}, {4, "b"}, {5, "c"}, {6, "d"}});
  solbase::MakeDataTree(false);
  Setup::Settings.IntSols[0] = 3;
  Setup::Settings.ExtSols[0] = 4;
  Setup::Settings.IntSols[1] = 5;
  Setup::Settings.ExtSols[1] = 6;
  EXPECT_TRUE(Qor9n::AddSolutions());
  EXPECT_EQ(solbase::Indices(StimBase::State.DataFile.SolRoot), (std::vector<int32_t>{3, 4, 5, 6}))
      << "every board's pair, board by board";
  // The first board's pair is missing from the base: the second board is not
  // asked for its solutions.
  solbase::MakeDataTree(false);
  Setup::Settings.IntSols[0] = 30;
  Setup::Settings.ExtSols[0] = 40;
  EXPECT_FALSE(Qor9n::AddSolutions());
  EXPECT_TRUE(solbase::Indices(StimBase::State.DataFile.SolRoot).empty());
  solbase::Reset();
  Setup::Settings.SolBaseOn = wasOn;
  for (int b = 0; b < 2; ++b) Setup::Settings.IntSols[b] = Setup::Settings.ExtSols[b] = 0;
}

// After a sweep whose last segment sets a new level: the holding output
// becomes the holding, a second board's stimulus output that board's
// holding (only with a valid table entry), any other output just the level.
TEST_F(Qor9nAcqTest, TheLastSegmentsLevelStays) {
  VrlBase::MaxOutVolts = 10.2396875;
  Qor9n::SetLastSegAmpl(nullptr, -0.05, 0);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, -0.05);
  EXPECT_DOUBLE_EQ(Q9Types::State.VHold, -0.05);

  SecondBoard();
  Setup::Settings.AmplBoards = 2;
  Qor9n::BoardValues& v = Qor9n::Q9States[Qor9n::StateIndex(1)];
  v = {0, 0, 0, 0, 0, Amplifier::kWholeCell, false};
  Digitizer::IO.Dac[3].Volts = 0;  // a board switch of an earlier test shows that board's holding there
  Qor9n::SetLastSegAmpl(nullptr, 0.03, 3);
  EXPECT_EQ(v.Holding, 0) << "no valid entry: nothing";
  EXPECT_EQ(Digitizer::IO.Dac[3].Volts, 0);
  v.Valid = true;
  Qor9n::SetLastSegAmpl(nullptr, 0.03, 3);
  EXPECT_DOUBLE_EQ(v.Holding, 0.03);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[3].Volts, 0.03);
  EXPECT_DOUBLE_EQ(Q9Select::GetStateAdr(1)->VHold, 0.03);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, -0.05) << "the active board keeps its holding";

  Qor9n::SetLastSegAmpl(nullptr, 1.5, 6);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[6].Volts, 0) << "a plain output keeps no holding record";
}

// The read-out of a board that is not the active one keeps that board's
// running resistance in its table entry: the trace recorded from the board
// then carries the resistance its monitors gave (20 mV across 20 pA).
TEST_F(Qor9nAcqTest, AnotherBoardsReadingIsItsStoredResistance) {
  SecondBoard();
  Setup::Settings.AmplBoards = 2;
  Q9Base::IsQor9N = true;
  Qor9n::BoardValues& v = Qor9n::Q9States[Qor9n::StateIndex(1)];
  v = {0, 0, 0, 0, 0, Amplifier::kCClamp, true};
  StimBase::State.HoldingSent = 0.01;
  Digitizer::IO.Adc[2].Factor = 1e-9;  // board 1's current monitor, A/V
  StimBase::State.AdcValues[2] = 0.02;
  StimBase::State.AdcValues[4] = 0.02;  // board 1's voltage monitor
  double r = 0;
  Qor9n::UpdateIpipVmonAndRmemb(r, true, true);
  Q9Base::IsQor9N = false;
  EXPECT_NEAR(v.SealResistance, 0.02 / 2e-11, 1);
  TraceRecord trace{};
  Qor9n::FillTraceParams(sequence, &trace, Input(2), 2);
  EXPECT_EQ(trace.AmplIndex, 2);
  EXPECT_NEAR(trace.SealResistance, 1e9, 1);
}

}  // namespace
