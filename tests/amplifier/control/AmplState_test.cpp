// The amplifier states stored with series: which writer a state goes to,
// reading blocks of the other byte order, and the facade's readings of a
// series' stored state (name, range, amplifier codes of traces), the move of
// old series-record states into the amplifier tree and the default state.
#include <cstring>
#include <string>

#include "amplifier/control/AmplState.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9StateFileV8.h"
#include "files/AmplTree.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

class AmplStateTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    AmplTree::ModuleInit();
    ASSERT_TRUE(AmplTree::DefineTree(tree));
    StimBase::State.DataFile.AmplTree = tree;
    StimBase::State.DataFile.AmplRoot = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(tree, nullptr));
    ASSERT_NE(StimBase::State.DataFile.AmplRoot, nullptr);
  }
  void TearDown() override {
    StimBase::State.DataFile.AmplTree = nullptr;
    StimBase::State.DataFile.AmplRoot = nullptr;
    Tree::Shutdown(tree);
    AmplControlFixture::TearDown();
  }
  // An amplifier-tree entry for the series number with one state node per
  // given record (numbered from 1).
  AmplTree::AmplSeriesRecord* AddSeries(int32_t number) {
    auto* s = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(tree, StimBase::State.DataFile.AmplRoot));
    s->SeriesNumber = number;
    return s;
  }
  AmplTree::AmplStateRecord* AddState(AmplTree::AmplSeriesRecord* series, int32_t number,
                                      const Q9Types::Q9StateRecord& record) {
    auto* node = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(tree, series));
    node->StateNumber = number;
    node->Kind = 1;
    AmplState::PutQorRecord(record, node->State);
    return node;
  }
  static Q9Types::Q9StateRecord QorRecord() {
    Q9Types::Q9StateRecord r{};
    std::memcpy(r.StateId, "QOR_v9", 6);
    r.CurrentGain = 5e-3;
    r.ImonAdc = 3;
    r.Range = 1;
    r.Gain = 2;
    return r;
  }
  Tree::TreeDescriptor* tree = nullptr;
};

// A state goes to the writer of its own family whatever amplifier is in use;
// only a state of neither family goes to the writer of the amplifier in use.
TEST_F(AmplStateTest, TheWriterFollowsTheStoredIdentifier) {
  Amplifier::AmplifierState qor{};
  AmplState::PutQorRecord(QorRecord(), qor);
  Amplifier::AmplifierState sivr{};
  std::memcpy(sivr.Bytes, "Sv_v9", 5);
  sivr.Bytes[399] = 0x5A;
  Amplifier::AmplifierState def{};
  std::memcpy(def.Bytes, "AMPL_v9", 7);
  struct Case {
    const char* what;
    uint8_t choice;  // amplifier in use
    const Amplifier::AmplifierState* state;
    bool twoElectrodeWriter;
  } cases[] = {
      {"model-9/10 state, two-electrode clamp in use", 0, &qor, false},
      {"model-9/10 state, model 10 in use", 3, &qor, false},
      {"two-electrode state, model 9 in use", 4, &sivr, true},
      {"two-electrode state, model 800 in use", 5, &sivr, true},
      {"default state, two-electrode clamp in use", 0, &def, true},
      {"default state, outside amplifier in use", 8, &def, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.choice, 'C');
    uint8_t block[400];
    std::memset(block, 0xEE, sizeof block);
    Amplifier::StateToFile(*c.state, block);
    // the two-electrode writer lays a two-electrode state out afresh: the
    // bytes no field covers are cleared; any other state is kept as it is
    uint8_t expected[400];
    std::memcpy(expected, c.state->Bytes, sizeof expected);
    if (c.twoElectrodeWriter && c.state == &sivr) expected[399] = 0;
    EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0);
  }
  // The model-9/10 block written with the two-electrode clamp in use reads
  // back through the model-9/10 layout.
  Configure(0);
  uint8_t block[400] = {};
  Amplifier::StateToFile(qor, block);
  Q9Types::Q9StateRecord back{};
  Q9StateFile::FileToState(block, back, false);
  EXPECT_EQ(back.CurrentGain, 5e-3);
  EXPECT_EQ(back.ImonAdc, 3);
}

// A model-9/10 block of the other byte order is kept in this machine's order;
// blocks of no known family are not read.
TEST_F(AmplStateTest, BlocksAreReadByTheirIdentifier) {
  uint8_t block[400] = {};
  std::memcpy(block, "QOR_v9", 6);
  const double gain = 2e-3;
  uint8_t bytes[8];
  std::memcpy(bytes, &gain, 8);
  for (int i = 0; i < 8; ++i) block[8 + i] = bytes[7 - i];  // CurrentGain, swapped
  block[212] = 0;  // ImonAdc 5, swapped
  block[213] = 5;
  Configure(0);  // the two-electrode clamp in use does not matter for reading
  Amplifier::AmplifierState state{};
  ASSERT_TRUE(Amplifier::FileToState(block, state, true));
  Q9Types::Q9StateRecord r{};
  ASSERT_TRUE(AmplState::GetQorRecord(state, r));
  EXPECT_EQ(r.CurrentGain, gain);
  EXPECT_EQ(r.ImonAdc, 5);
  EXPECT_STREQ(r.StateId, "QOR_v9");
  // Read natively the same block stays as it is.
  ASSERT_TRUE(Amplifier::FileToState(block, state, false));
  EXPECT_EQ(std::memcmp(state.Bytes, block, sizeof block), 0);

  // A two-electrode block of the other byte order is kept in this
  // machine's order too.
  uint8_t sv[400] = {'S', 'v', '_', 'v', '9'};
  sv[48] = 0;  // StimDac 3, swapped
  sv[49] = 3;
  EXPECT_TRUE(Amplifier::FileToState(sv, state, true));
  SvTypes::SvStateRecord svRecord{};
  ASSERT_TRUE(SvStateFile::FileToState(state.Bytes, svRecord, false));
  EXPECT_EQ(svRecord.StimDac, 3);
  EXPECT_STREQ(svRecord.ID, "Sv_v9");

  uint8_t other[400] = {'X', 'Y'};
  Amplifier::AmplifierState untouched{};
  EXPECT_FALSE(Amplifier::FileToState(other, untouched, false));
  EXPECT_EQ(untouched.Bytes[0], 0);
  EXPECT_FALSE(AmplState::GetQorRecord(untouched, r));
}

// Name, range and trace codes read the model-9/10 state stored with the
// series, not the amplifier's working state.
TEST_F(AmplStateTest, SeriesReadingsComeFromTheStoredState) {
  Configure(3);
  Vivero::SeriesRecord series{};
  series.AmplStateSeries = 4;
  char text[64] = {};
  Amplifier::NameAndSerialNumber(&series, text);
  EXPECT_STREQ(text, "NoName - 000000");
  EXPECT_EQ(Amplifier::EIS_GetCurrentRangeIndex(&series), -1);

  AmplTree::AmplSeriesRecord* node = AddSeries(4);
  Q9Types::Q9StateRecord first = QorRecord();
  first.AmplKind = Q9Types::kModel10;
  Strings::Assign(first.SerialNumber, "521077");
  AddState(node, 1, first);
  Q9Types::Q9StateRecord second = QorRecord();
  second.Board = 2;
  second.Selector = 1;
  AddState(node, 2, second);
  Q9Types::State.Range = 0;  // the working state differs
  Q9Types::State.Gain = 0;
  Strings::Assign(StimBase::State.AmplifierName, "Other");

  Amplifier::NameAndSerialNumber(&series, text);
  EXPECT_STREQ(text, "QOR10_521077");
  EXPECT_EQ(Amplifier::EIS_GetCurrentRangeIndex(&series), -8);
  EXPECT_EQ(Amplifier::EIS_GetCurrentRangeIndex(nullptr), 0);
  first.SerialNumber[0] = 0;
  AmplState::PutQorRecord(first, AmplTree::GetState(4, 1)->State);
  Amplifier::NameAndSerialNumber(&series, text);
  EXPECT_STREQ(text, "QOR10_000000");

  // The trace of amplifier 2 (board 2, probe index 3): current 4, voltage 5;
  // an amplifier without a stored state counts as amplifier 1.
  struct Case {
    uint8_t amplifier;
    int32_t kind;
    int32_t code;
  } cases[] = {{2, 8, 4}, {2, 16, 5}, {3, 8, 0}, {3, 16, 1}, {0, 16, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amplifier) + "/" + std::to_string(c.kind));
    Vivero::TraceRecord t{};
    t.SourceNumber = 2;
    t.AmplIndex = c.amplifier;
    t.DataKind = c.kind;
    ASSERT_TRUE(Amplifier::Trace_to_TcAmplKind(&series, &t));
    EXPECT_EQ(t.TcKind, 1);
    EXPECT_EQ(t.TcEnumerator, c.code);
  }
}

TEST_F(AmplStateTest, OldSeriesStatesMoveIntoTheAmplifierTree) {
  Vivero::SeriesRecord series{};
  std::memcpy(series.AmplState.Bytes, "QOR_v9", 6);
  series.AmplState.Bytes[399] = 7;
  series.LockInParams.IntPhase = 0.25;
  series.LockInParams.LMode = 2;
  AmplTree::AmplSeriesRecord* node = AddSeries(1);
  ASSERT_TRUE(Amplifier::MoveStates(&series, node));
  ASSERT_EQ(Tree::Entries(node), 1);
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(node, 1));
  EXPECT_EQ(state->StateNumber, 1);
  EXPECT_EQ(state->Kind, 1);
  EXPECT_EQ(state->NodeFlags, 0u);
  EXPECT_EQ(std::memcmp(state->State.Bytes, "QOR_v9", 6), 0);
  EXPECT_EQ(state->State.Bytes[399], 7);
  EXPECT_EQ(state->LockInParams.IntPhase, 0.25);
  EXPECT_EQ(state->LockInParams.LMode, 2);
  const Vivero::SeriesRecord cleared{};
  EXPECT_EQ(std::memcmp(&series.AmplState, &cleared.AmplState, sizeof series.AmplState), 0);
  EXPECT_EQ(series.LockInParams.IntPhase, 0);
  EXPECT_EQ(series.LockInParams.LMode, 0);

  StimBase::State.DataFile.AmplTree = nullptr;
  EXPECT_FALSE(Amplifier::MoveStates(&series, node));
  StimBase::State.DataFile.AmplTree = tree;
}

// The version-8 file set keeps the amplifier state in its own 104-byte
// layout: a state read from such a file is the model-9/10 state it holds,
// and a state written to one reads back with its settings.
TEST_F(AmplStateTest, VersionEightBlocksAreConvertedFieldByField) {
  Q9Types::Q9StateRecord r = QorRecord();
  r.Mode = Q9Types::kVoltageClamp;
  r.VHold = -0.07;
  r.CSlow = 12.5e-12;
  r.CSlowRange = 2;
  r.GSeries = 1 / 5e6;
  r.BoardVersion = 'D';
  Amplifier::AmplifierState state{};
  AmplState::PutQorRecord(r, state);
  uint8_t image[104] = {};
  Amplifier::StateV9ToFileV8(state, image);
  Q9Types::Q9StateRecord back{};
  ASSERT_TRUE(Q9StateFileV8::FileV8ToStateV9(image, 104, back, false));
  EXPECT_NEAR(back.VHold, -0.07, 1e-7);
  EXPECT_NEAR(back.CSlow, 12.5e-12, 1e-18);
  EXPECT_EQ(back.CSlowRange, 2);
  EXPECT_EQ(back.Range, 1);
  EXPECT_EQ(back.Gain, 2);

  Amplifier::AmplifierState read{};
  ASSERT_TRUE(Amplifier::FileV8ToStateV9(image, read, false));
  Q9Types::Q9StateRecord shown{};
  ASSERT_TRUE(AmplState::GetQorRecord(read, shown));  // the Parameters window's reading
  EXPECT_NEAR(shown.VHold, -0.07, 1e-7);
  EXPECT_NEAR(shown.CSlow, 12.5e-12, 1e-18);
  EXPECT_EQ(shown.Gain, 2);

  // No state: the version-8 block stays cleared.
  std::memset(image, 0x55, sizeof image);
  Amplifier::StateV9ToFileV8(Amplifier::AmplifierState{}, image);
  for (uint8_t b : image) EXPECT_EQ(b, 0);
}

// A default state's identifier is the amplifier's name in the whole
// 8-character field (a name of 8 or more characters fills it without a
// closing 0), so that the Parameters window can name the amplifier; a name
// that would read as a model-9/10 or two-electrode identifier keeps
// "AMPL_v9". The file block keeps the identifier's 8 bytes as they are.
TEST_F(AmplStateTest, DefaultStates) {
  EXPECT_FALSE(AmplState::FillDefaultState(9));  // no entry for the series
  AmplTree::AmplSeriesRecord* node = AddSeries(9);
  EXPECT_FALSE(AmplState::FillDefaultState(9));  // an entry without a state record
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(tree, node));
  state->StateNumber = 1;
  Setup::Settings.AmplVersion = 'C';
  Setup::Settings.ADBoard = 2;
  Q9Types::State.CurrentGain = 1e-2;
  struct Case {
    const char* name;
    const char* id;  // the 8 identifier bytes, zeros after a shorter one
  } cases[] = {{"", "AMPL_v9"},      {"Amplifier", "Amplifie"}, {"Axon200B", "Axon200B"},
               {"QOR7", "QOR7"},     {"QOR8", "QOR8"},          {"QOR_Test", "AMPL_v9"},
               {"Sv_Other", "AMPL_v9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings::Assign(StimBase::State.AmplifierName, Strings::CStr::Z(c.name));
    ASSERT_TRUE(AmplState::FillDefaultState(9));
    char id[8] = {};
    std::strncpy(id, c.id, sizeof id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state->State.Bytes), 8), std::string(id, 8));
    Q9Types::Q9StateRecord r{};
    Q9StateFile::FileToState(state->State.Bytes, r, false);
    EXPECT_EQ(r.BoardVersion, 'C');
    EXPECT_EQ(r.ADBoard, 2);
    EXPECT_EQ(r.CurrentGain, 1e-2);
    EXPECT_TRUE(AmplState::IsDefState(state->State));
    EXPECT_FALSE(AmplState::GetQorRecord(state->State, r)) << "read as a model-9/10 state";
    uint8_t block[400] = {};
    Amplifier::StateToFile(state->State, block);
    EXPECT_EQ(std::memcmp(block, id, 8), 0);
  }
  // A model-9/10 state, a two-electrode one and a cleared block (a default
  // state read back from a file, which keeps only the other two) are not
  // default states.
  Amplifier::AmplifierState other{};
  EXPECT_FALSE(AmplState::IsDefState(other));
  std::memcpy(other.Bytes, "QOR_v87", 7);
  EXPECT_FALSE(AmplState::IsDefState(other));
  std::memcpy(other.Bytes, "Sv_v9\0\0", 7);
  EXPECT_FALSE(AmplState::IsDefState(other));
}

TEST_F(AmplStateTest, AnUnknownInterfaceKindIsRefused) {
  NotebookCapture::ClearLines();
  Setup::Settings.ADBoard = 4;
  EXPECT_FALSE(Amplifier::CheckADBoard());
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "unknown AD-board.");
}

}  // namespace
