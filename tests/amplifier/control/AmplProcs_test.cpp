// The amplifier window's common procedures over an item table the test
// builds for the window: the test-dovur kind and its per-mode settings, the drawing
// scales, the guards of the items, the read-outs and the break condition
// during an acquisition, and the test sequence.
#include "amplifier/control/AmplProcs.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "amplifier/control/TestSequence.h"
#include "amplifier/q9core/Qor9Base.h"
#include "records/Tree.h"
#include "acquisition/sweeps/GapFree.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "stimulus/PgfBase.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/windows/Alert.h"

namespace {

// Fixture that stands in for the Amplifier window: 323 items on the heap, reached through a
// pointer table that is plugged into Qor9Base::Dialog. The procedures under test read and write
// these items, so a test sets an input with SetValue, calls a procedure and reads the result back.
// The dialog record and the series hook are process-wide, hence the copies taken in SetUp and put
// back in TearDown.
class AmplProcsTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    savedStart = TestSequence::StartSeries;
    Configure(4);
    // The whole record is copied before its item table and last index are overwritten. Without the
    // copy, the global dialog would keep pointers into this fixture after it is destroyed.
    savedDialog = Qor9Base::Dialog;
    // Every item of the window in use, holding its value itself.
    items = std::make_unique<std::array<DialogTypes::DialogItem, 323>>();
    // Each item's value points at storage inside the same item, so the items must stay where they
    // are after this loop. A copied item would still refer to the storage of its source.
    for (size_t i = 0; i < items->size(); ++i) {
      DialogTypes::DialogItem& it = (*items)[i];
      it.valueKind = DialogTypes::ValueReal;
      it.value = it.ownValue;
      it.enabled = true;
      table[i] = &it;
    }
    Qor9Base::Dialog.items = table.data();
    // The highest valid index of the 323 entries; it has to change together with the two array
    // sizes.
    Qor9Base::Dialog.lastItem = 322;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    // Every test starts from the double dovur (kind 2) with noise off, and sets another kind
    // itself where it needs one.
    AmplSettings::Config.TestDovurKind = 2;
    AmplSettings::Config.TestNoise = false;
    Q9Base::IsQor9N = false;
  }
  void TearDown() override {
    TestSequence::StartSeries = savedStart;
    // Restored while the item table still exists, since the members are destroyed only after
    // TearDown.
    Qor9Base::Dialog = savedDialog;
    // A fatal assertion leaves a test early and skips its own clean-up, so the pool root and the
    // running flags are reset here as well.
    PgfBase::PgfPoolRoot = nullptr;
    pooltest::DisposePool();
    StimBase::State.ProtocolRunning = false;
    GapFree::SetAcquiring(false);
    AmplControlFixture::TearDown();
  }
  TestSequence::StartSeriesProc savedStart = nullptr;
  // The index is not range-checked: n must lie between 0 and 322.
  DialogTypes::DialogItem& Item(int32_t n) { return (*items)[static_cast<size_t>(n)]; }
  double Value(int32_t n) { return DialogTypes::ValueAsReal(Item(n)); }
  // A refused store fails the test here, instead of leaving the old value to confuse a later
  // check.
  void SetValue(int32_t n, double v) { EXPECT_TRUE(DialogTypes::StoreReal(Item(n), v)); }
  std::unique_ptr<std::array<DialogTypes::DialogItem, 323>> items;
  std::array<DialogTypes::DialogItem*, 323> table{};
  DialogTypes::DialogRecord savedDialog{};
};

// The list entry gives the kind, which is kept for the present clamp mode;
// a test sequence that is not valid falls back to the double dovur.
TEST_F(AmplProcsTest, TheDovurKindFollowsTheListAndTheMode) {
  // The entry is the position in the list, the kind the number expected in the configuration. They
  // do not run in parallel: entry 0 gives kind 2, entry 1 gives 1 and entry 2 gives 3.
  struct Case {
    const char* what;
    uint8_t mode;
    int32_t entry;
    uint8_t kind;
    bool amplitudeEnabled;
  } cases[] = {
      {"double, voltage clamp", Amplifier::kWholeCell, 0, 2, true},
      {"single, current clamp", Amplifier::kCClamp, 1, 1, true},
      {"ramp, voltage clamp", Amplifier::kOnCell, 2, 3, true},
      {"test sequence not found", Amplifier::kWholeCell, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimBase::State.RecordingMode = c.mode;
    // Both per-mode kinds start at 0, so the check below can tell that the other clamp mode was
    // left alone. In the current clamp case CCTestDovur becomes 1 while VCTestDovur stays 0.
    AmplSettings::Config.VCTestDovur = AmplSettings::Config.CCTestDovur = 0;
    AmplSettings::Config.TestDovurKind = 0;
    SetValue(AmplProcs::kDovurMode, c.entry);
    AmplProcs::SetDovurOn();
    EXPECT_EQ(AmplSettings::Config.TestDovurKind, c.kind);
    const bool cc = c.mode == Amplifier::kCClamp;
    EXPECT_EQ(cc ? AmplSettings::Config.CCTestDovur : AmplSettings::Config.VCTestDovur, c.kind);
    EXPECT_EQ(cc ? AmplSettings::Config.VCTestDovur : AmplSettings::Config.CCTestDovur, 0);
    EXPECT_EQ(Item(AmplProcs::kDovurAmp).enabled, c.amplitudeEnabled);
    AmplProcs::UpdateDovurOn();
    AmplProcs::UpdateDovurOff();
    EXPECT_EQ(Value(AmplProcs::kDovurOn), 1);
    EXPECT_EQ(Value(AmplProcs::kDovurOff), 0);
  }
  // The last case stored entry 3, so reading 0 here proves that the fallback rewrote the list item
  // as well as the kind.
  EXPECT_EQ(Value(AmplProcs::kDovurMode), 0) << "the list falls back to the double dovur";

  AmplProcs::SetNoiseMode();
  EXPECT_TRUE(AmplSettings::Config.TestNoise);
  EXPECT_STREQ(Item(AmplProcs::kRmembH).text, "Noise");
  EXPECT_STREQ(Item(AmplProcs::kFirstReadout).unit, " A");
  // While noise is on, the "on" item reads 0, although the same update gave 1 for each dovur kind
  // above.
  AmplProcs::UpdateDovurOn();
  EXPECT_EQ(Value(AmplProcs::kDovurOn), 0);
  // Switching off ends noise mode too: it clears the kind and the noise flag together and brings
  // back the label and unit of the resistance read-out.
  AmplProcs::SetDovurOff();
  EXPECT_EQ(AmplSettings::Config.TestDovurKind, 0);
  EXPECT_FALSE(AmplSettings::Config.TestNoise);
  EXPECT_STREQ(Item(AmplProcs::kRmembH).text, "R-memb");
  EXPECT_STREQ(Item(AmplProcs::kFirstReadout).unit, " \xBD");
  AmplProcs::UpdateDovurOff();
  EXPECT_EQ(Value(AmplProcs::kDovurOff), 1);

  // The kind's list entry, with kind 0 leaving the list alone.
  for (auto [kind, entry] : {std::pair{1, 1}, {2, 0}, {3, 2}, {0, 2}}) {
    // The order of the pairs matters: kind 3 leaves entry 2 in the list, and the final pair
    // expects kind 0 to find and keep that 2.
    AmplSettings::Config.TestDovurKind = static_cast<uint8_t>(kind);
    AmplProcs::UpdateDovurMode();
    EXPECT_EQ(Value(AmplProcs::kDovurMode), entry) << kind;
  }
}

// Setup::Settings holds the values in use, the configuration one pair per clamp mode. The Update
// procedures copy from the configuration to the settings, the Set procedures copy back, and the
// recording mode picks the pair. So 0.5 set in current clamp replaces 0.2 there and leaves the
// voltage clamp's 0.01 untouched.
TEST_F(AmplProcsTest, AmplitudeAndDurationBelongToTheClampMode) {
  AmplSettings::Config.VCAmplitude = 0.01;
  AmplSettings::Config.CCAmplitude = 0.2;
  StimBase::State.RecordingMode = Amplifier::kCClamp;
  AmplProcs::UpdateTestDovurAmpl();
  EXPECT_EQ(Setup::Settings.TestAmplitude, 0.2);
  Setup::Settings.TestAmplitude = 0.5;
  AmplProcs::SetAmplitude();
  EXPECT_EQ(AmplSettings::Config.CCAmplitude, 0.5);
  EXPECT_EQ(AmplSettings::Config.VCAmplitude, 0.01);
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  Setup::Settings.TestDuration = 0.004;
  AmplProcs::SetDuration();
  EXPECT_EQ(AmplSettings::Config.VCDuration, 0.004);
  AmplSettings::Config.VCDuration = 0.006;
  AmplProcs::UpdateTestViverOuration();
  EXPECT_EQ(Setup::Settings.TestDuration, 0.006);
}

TEST_F(AmplProcsTest, DrawingScaleSteps) {
  AmplSettings::Config.TestVScale = 10;
  AmplSettings::Config.TestVOffset = 0;
  // Three steps take the scale from 10 to 80, as doubling does: 20, 40, 80.
  for (int i = 0; i < 3; ++i) AmplProcs::IncVScale();
  EXPECT_EQ(AmplSettings::Config.TestVScale, 80);
  AmplProcs::IncVOffset();
  // The offset step shrinks as the scale grows: 0.1 / 80 = 0.00125. The current offset further
  // down fits the same rule, with 0.1 / 0.5 = 0.2 at scale 0.5.
  EXPECT_DOUBLE_EQ(AmplSettings::Config.TestVOffset, 0.00125);
  EXPECT_EQ(Qor9Base::Dialog.editItem, AmplProcs::kVOffset);

  Setup::Settings.TestScalingEnabled = false;
  Amplifier::TestIScale = 1;
  StimBase::State.TestViverOrawn = true;
  AmplProcs::IncIScale();
  EXPECT_EQ(Amplifier::TestIScale, 1) << "the current scale needs test scaling";
  EXPECT_FALSE(StimBase::State.TestViverOrawn) << "the next drawing starts afresh all the same";
  Setup::Settings.TestScalingEnabled = true;
  AmplProcs::DecIScale();
  EXPECT_EQ(Amplifier::TestIScale, 0.5);
  Amplifier::TestIOffset = 0;
  AmplProcs::DecIOffset();
  EXPECT_DOUBLE_EQ(Amplifier::TestIOffset, -0.2);
  // The current scale and offset are globals, so they go back to neutral for the tests that
  // follow.
  Amplifier::TestIScale = 1;
  Amplifier::TestIOffset = 0;
}

// Items that touch the amplifier are refused during acquisition; the others
// (sound, scales, panes) are not.
TEST_F(AmplProcsTest, ItemsAreGuardedDuringAcquisition) {
  // The four flags describe what is running; refused is the expected result of CheckItems, and a
  // null line means that nothing may be written to the Notebook.
  struct Case {
    const char* what;
    int32_t item;
    bool series, macro, gapFree, dovur;
    bool refused;
    const char* line;
  } cases[] = {
      {"sound pitch during a series", 215, true, false, false, false, false, nullptr},
      {"a scale step during a series", 233, true, false, false, false, false, nullptr},
      {"gain during a series", 138, true, false, false, false, true, "Function cannot run while acquiring a Series!"},
      {"gain from a macro during a series", 138, true, true, false, false, false, nullptr},
      {"gain during gap-free", 138, false, false, true, false, true,
       "Amplifier functions are NOT allowed during gap-free acquisition!"},
      {"filter while the test dovur runs", 128, false, false, false, true, false, nullptr},
      {"gain, nothing running", 138, false, false, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotebookCapture::ClearLines();
    StimBase::State.Acquiring = c.series;
    StimBase::State.MacroRunning = c.macro;
    GapFree::SetAcquiring(c.gapFree);
    StimBase::State.TestDovurState = c.dovur ? 1 : 0;
    // True means refused. A running macro lifts the refusal during a series: item 138 is turned
    // down without it and accepted with it.
    EXPECT_EQ(AmplProcs::CheckItems(c.item), c.refused);
    if (c.line != nullptr) {
      ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
      EXPECT_EQ(NotebookCapture::Lines()[0].text, c.line);
    } else {
      EXPECT_TRUE(NotebookCapture::Lines().empty());
    }
    // An item can be accepted and still have a side effect: the filter is let through, but the
    // running test dovur is stopped first.
    if (c.dovur) {
      EXPECT_EQ(StimBase::State.TestDovurState, 0) << "the test dovur stops";
    }
    EXPECT_TRUE(AmplProcs::StopTestDovur(c.item));
  }
  StimBase::State.Acquiring = false;
  StimBase::State.MacroRunning = false;
  EXPECT_FALSE(AmplProcs::IsAmplifierItem(400)) << "no such item";
}

TEST_F(AmplProcsTest, ReadoutsAndTheBreakConditionDuringAcquisition) {
  // Without data the mean is 0, and the count of 5 must not lead to a read through the null
  // pointer.
  EXPECT_EQ(AmplProcs::GetMeanAtEnd(nullptr, 5), 0);
  std::vector<float> ten(10);
  for (int i = 0; i < 10; ++i) ten[static_cast<size_t>(i)] = static_cast<float>(i);
  // Fewer than 16 samples are all averaged: 45 / 10 = 4.5.
  EXPECT_DOUBLE_EQ(AmplProcs::GetMeanAtEnd(ten.data(), 10), 4.5);
  std::vector<float> many(1000, 0.0f);
  // Indices 984 to 999 are the last 16 samples. With the NaN at 999 left out, fifteen values of 2
  // give exactly 2; one more sample from before 984 would pull the mean below that.
  for (int i = 984; i < 1000; ++i) many[static_cast<size_t>(i)] = 2.0f;
  many[999] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_DOUBLE_EQ(AmplProcs::GetMeanAtEnd(many.data(), 1000), 2.0) << "the last 16, the invalid one skipped";

  ChannelRecord channel{};
  channel.AdcKind = 1;
  channel.AdcChannel = 0;  // the current monitor
  Digitizer::IO.Adc[0].Factor = 2;
  Digitizer::IO.Adc[0].Offset = 0.5;
  Qor9Base::RmembDelay = 0.3;
  // Both flags are passed by reference: a due read-out is carried out, then due is cleared and
  // show is raised to tell the caller to draw.
  bool due = true, show = false;
  EXPECT_TRUE(AmplProcs::ProcessData(&channel, nullptr, ten.data(), 10, true, true, due, show));
  EXPECT_FALSE(due);
  EXPECT_TRUE(show);
  // The stored value is scaled by the channel's factor and offset, 4.5 / 2 - 0.5 = 1.75, whereas
  // the window item receives the unscaled mean of 4.5.
  EXPECT_DOUBLE_EQ(StimBase::State.AdcValues[0], 4.5 / 2 - 0.5);
  EXPECT_DOUBLE_EQ(Value(29), 4.5) << "the current read-out of the amplifier window";

  // Mode 1 breaks above the level, mode 2 below it, and mode 0 does not break even with 5 against
  // a level of 0. Mode 3 goes by magnitude: -2e-9 breaks at a level of 1e-9, 0.5e-9 does not.
  struct Case {
    uint8_t mode;
    double level;
    float sample;
    bool breaks;
  } cases[] = {{3, 1e-9, -2e-9f, true}, {3, 1e-9, 0.5e-9f, false}, {1, 1e-9, 2e-9f, true},
               {1, 1e-9, -2e-9f, false}, {2, -1e-9, -2e-9f, true}, {0, 0, 5.0f, false}};
  for (const Case& c : cases) {
    channel.BreakMode = c.mode;
    channel.BreakLevel = c.level;
    // Only the middle sample can cross the level, so a check of just the first or last sample, or
    // of the mean, would not do.
    const float block[3] = {0, c.sample, 0};
    // No read-out is due here, which shows that the break condition is tested on every block and
    // not only when the display is refreshed.
    due = false;
    EXPECT_EQ(AmplProcs::ProcessData(&channel, nullptr, block, 3, false, true, due, show), !c.breaks)
        << int(c.mode) << " " << c.sample;
  }
  // The offset counts only with zero subtraction on a first zero segment.
  channel.BreakMode = 1;
  // With the offset of 2.0 subtracted, 2.5 becomes 0.5 and stays under the level of 1.0;
  // unsubtracted it breaks. BreakAcquisition returns true for a break, the opposite sense of
  // ProcessData.
  channel.BreakLevel = 1.0;
  channel.ZeroSegment = 1;
  const float high[2] = {2.5f, 2.5f};
  Setup::Settings.SubtractZero = false;
  EXPECT_TRUE(AmplProcs::BreakAcquisition(&channel, high, 2, 2.0));
  Setup::Settings.SubtractZero = true;
  EXPECT_FALSE(AmplProcs::BreakAcquisition(&channel, high, 2, 2.0));
}

// The sequences started as a test series.
std::vector<std::string> gSeriesStarted;
// Takes the place of the real series start: it notes the name, or an empty one for a null
// sequence, and reports success so that ExecuteTestSeq carries on as if the series had run.
bool RecordSeriesStart(StimulationRecord* sequence) {
  gSeriesStarted.push_back(sequence != nullptr ? sequence->EntryName : "");
  return true;
}

// Builds a small stimulus tree and a protocol pool, first checks validation alone with
// ValidDovurSeq, then the start with ExecuteTestSeq. The first character of the configured name
// decides the route: "#" looks among the protocols, anything else among the sequences under the
// pool root.
TEST_F(AmplProcsTest, TestSequencesAndProtocols) {
  TestSequence::StartSeries = &RecordSeriesStart;
  Tree::TreeDescriptor* pool = DefineTree(kStimForm, "TestSeqPool.KD");
  ASSERT_NE(pool, nullptr);
  auto* root = static_cast<StimRootRecord*>(Tree::Create(pool, nullptr));
  PgfBase::PgfPoolRoot = root;
  // Gets no channel and therefore no segment, which is what its validation message is about.
  auto* empty = static_cast<StimulationRecord*>(Tree::Create(pool, root));
  Strings::Assign(empty->EntryName, "Empty");
  auto* good = static_cast<StimulationRecord*>(Tree::Create(pool, root));
  Strings::Assign(good->EntryName, "Seal");
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(pool, good));
  static_cast<StimSegmentRecord*>(Tree::Create(pool, channel))->SegmentClass = Stim::Constant;
  auto* slow = static_cast<StimulationRecord*>(Tree::Create(pool, root));
  Strings::Assign(slow->EntryName, "Slow");
  auto* slowChannel = static_cast<ChannelRecord*>(Tree::Create(pool, slow));
  // Same shape as "Seal" with one channel and one segment; the segment class alone makes it
  // invalid.
  static_cast<StimSegmentRecord*>(Tree::Create(pool, slowChannel))->SegmentClass = Stim::Continuous;
  // The "#" is part of the protocol's name. "#Check" is found, but "#Plain" is not, although a
  // protocol "Plain" exists.
  pooltest::BuildPool({"Plain", "#Check"});

  // A sequence that exists but is unusable is reported by a modal message, a name that is not
  // found by an alert line in the Notebook; no case expects both.
  struct Case {
    const char* entry;
    bool valid;
    const char* message;  // modal
    const char* line;     // Notebook alert line
  } cases[] = {
      {"Seal", true, nullptr, nullptr},
      {"Empty", false, "  ##  Test Dovur Sequence has no Segments! ##  ", nullptr},
      {"Slow", false, "  ##  Test Dovur Sequence cannot have Continuous Segment! ##  ", nullptr},
      {"Other", false, nullptr, "  ##  Test Dovur Sequence not found! ##  "},
      {"#Check", true, nullptr, nullptr},
      {"#Plain", false, nullptr, "  ## Test Dovur Protocol not found ##  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Strings::Assign(Setup::Settings.TestSeries[0], Strings::CStr::Z(c.entry));
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    EXPECT_EQ(TestSequence::ValidDovurSeq(), c.valid);
    EXPECT_EQ(Alert::Messages().size(), c.message != nullptr ? 1u : 0u);
    if (c.message != nullptr && !Alert::Messages().empty()) {
      EXPECT_EQ(Alert::Messages()[0], c.message);
    }
    std::vector<std::string> alerts;  // the modal messages reach the Notebook too, headless
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) alerts.push_back(l.text);
    EXPECT_EQ(alerts.size(), c.line != nullptr ? 1u : 0u);
    if (c.line != nullptr && !alerts.empty()) {
      EXPECT_EQ(alerts[0], c.line);
    }
  }

  // Starting: the protocol by its whole name, the sequence as a series with
  // the tree information off meanwhile.
  Strings::Assign(Setup::Settings.TestSeries[0], "#Check");
  EXPECT_TRUE(TestSequence::ExecuteTestSeq());
  ASSERT_NE(ProtBase::Protocol, nullptr);
  EXPECT_STREQ(ProtBase::Protocol->Name, "#Check");
  StimBase::State.ProtocolRunning = false;
  Strings::Assign(Setup::Settings.TestSeries[0], "#Plain");
  Alert::ClearMessages();
  EXPECT_FALSE(TestSequence::ExecuteTestSeq());
  ASSERT_EQ(Alert::Messages().size(), 1u);
  // Starting reports a missing name by a modal message with its own wording, unlike validation,
  // which writes an alert line.
  EXPECT_EQ(Alert::Messages()[0], "Test Dovur Protocol not found!");
  Strings::Assign(Setup::Settings.TestSeries[0], "Seal");
  Setup::Settings.ShowTreeInfo = true;
  // The list is global, and the check below expects exactly one entry.
  gSeriesStarted.clear();
  EXPECT_TRUE(TestSequence::ExecuteTestSeq());
  EXPECT_EQ(gSeriesStarted, std::vector<std::string>{"Seal"});
  EXPECT_TRUE(Setup::Settings.ShowTreeInfo);
  Strings::Assign(Setup::Settings.TestSeries[0], "Gone");
  Alert::ClearMessages();
  EXPECT_FALSE(TestSequence::ExecuteTestSeq());
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Test Dovur Sequence not found!");

  // Cleared before the tree is shut down, so that the global root does not point to a record of a
  // closed tree.
  PgfBase::PgfPoolRoot = nullptr;
  Tree::Shutdown(pool);
}

}  // namespace

namespace {

// UpdateSettings carries the configuration into the window. Without test scaling the current scale
// and offset fall back to 1 and 0 and their items are disabled. Zap is enabled in on-cell mode, or
// in whole-cell mode when it is not restricted to on-cell.
TEST_F(AmplProcsTest, WindowItemsFollowTheConfiguration) {
  struct Case {
    const char* what;
    bool scaling, zapOnCellOnly;
    uint8_t mode;
    bool zapEnabled;
  } cases[] = {
      {"whole cell, zap on cell only", false, true, Amplifier::kWholeCell, false},
      {"on cell, zap on cell only", true, true, Amplifier::kOnCell, true},
      {"whole cell, zap anywhere", true, false, Amplifier::kWholeCell, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Setup::Settings.TestScalingEnabled = c.scaling;
    Setup::Settings.ZapOnCellOnly = c.zapOnCellOnly;
    StimBase::State.RecordingMode = c.mode;
    // Values other than the neutral 1 and 0, so that both a reset and its absence can be seen.
    Amplifier::TestIScale = 4;
    Amplifier::TestIOffset = 0.5;
    Amplifier::UpdateSettings(false);
    EXPECT_EQ(Amplifier::TestIScale, c.scaling ? 4 : 1);
    EXPECT_EQ(Amplifier::TestIOffset, c.scaling ? 0.5 : 0);
    EXPECT_EQ(Item(AmplProcs::kIScale).enabled, c.scaling);
    EXPECT_EQ(Item(AmplProcs::kIOffset).enabled, c.scaling);
    EXPECT_EQ(Item(AmplProcs::kZap).enabled, c.zapEnabled);
  }
  Amplifier::TestIScale = 1;
  Amplifier::TestIOffset = 0;
}

}  // namespace
