// The Chirpwave Parameters pane on the template editor's current channel:
// its refusals at opening, the mode switch with the default spectroscopy
// band, the points per cycle, Cancel, Done and the refusals of a read-only
// pool.
#include "electrochem/chirp/ChirpPgf.h"

#include <string>

#include "electrochem/chirp/Chirp.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace pgftest;

class ChirpPgfTest : public PgfEditorTest {
 protected:
  static constexpr double kInterval = 1e-5;

  void SetUp() override {
    PgfEditorTest::SetUp();
    Setup::Settings.SpectroscopyOn = true;
    Open();
    seq_ = Sequence(1);
    seq_->SampleInterval = kInterval;
    c_ = Channel(seq_, 1);
    c_->ChirpKind = Chirp::ModeLinear;
    c_->ChirpStartFreq = 100;
    c_->ChirpEndFreq = 1000;
    c_->ChirpAmplitude = 0.01;
    StimTest::Seg(c_, 2)->SegmentClass = Stim::Chirp;
    StimTest::Seg(c_, 2)->Duration = 1024 * kInterval;
  }
  void TearDown() override {
    ChirpPgf::Shutdown();
    PgfEditorTest::TearDown();
  }

  static DialogTypes::DialogItem& PaneItem(int32_t n) { return *DialogTypes::ItemOf(ChirpPgf::Dialog, n); }
  // A value chosen or typed in the pane, as the framework stores it: the
  // pane's check first, then the value and the item's procedure.
  static bool Set(int32_t item, double value) {
    DialogTypes::DialogRecord& d = ChirpPgf::Dialog;
    if (d.helpProc(item)) return false;
    EXPECT_TRUE(DialogTypes::StoreReal(PaneItem(item), value)) << item;
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
    return true;
  }
  static void Press(int32_t item) {
    if (!ChirpPgf::Dialog.helpProc(item)) ModDialog::Execute(ChirpPgf::Dialog, item);
  }

  StimulationRecord* seq_ = nullptr;
  ChannelRecord* c_ = nullptr;
};

TEST_F(ChirpPgfTest, OpeningRefusals) {
  StimTest::Seg(c_, 2)->SegmentClass = Stim::Constant;
  ChirpPgf::PgfExtension();
  EXPECT_EQ(Alert::Messages().back(), "This channel has no Chirp segments.");
  EXPECT_FALSE(ChirpPgf::InPgfExtension);
  EXPECT_FALSE(ChirpPgf::Dialog.open && ChirpPgf::Dialog.visible);
  PgfBase::ActiveChnIndex = 9;
  ChirpPgf::PgfExtension();
  EXPECT_EQ(Alert::Messages().back(), "No valid channel is selected.");
  EXPECT_FALSE(ChirpPgf::InPgfExtension);
  // A mode read from a file beyond the three is linear at opening.
  PgfBase::ActiveChnIndex = 1;
  StimTest::Seg(c_, 2)->SegmentClass = Stim::Chirp;
  c_->ChirpKind = 7;
  ChirpPgf::PgfExtension();
  ASSERT_TRUE(ChirpPgf::InPgfExtension);
  EXPECT_EQ(c_->ChirpKind, Chirp::ModeLinear);
  EXPECT_EQ(ChirpPgf::SegmentPoints, 1024);
  // A scaled output in voltage clamp shows millivolts.
  EXPECT_STREQ(PaneItem(ChirpPgf::kAmplitudeH).text, "Amplitude [mV]");
  EXPECT_EQ(PaneItem(ChirpPgf::kAmplitude).scale, 1000.0);
}

// The amplitude's source list: "value", "-", then the pool's ten parameter
// names as they stand at opening, an unnamed parameter an empty entry.
TEST_F(ChirpPgfTest, SourceListTakesThePoolsParameterNames) {
  Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  ASSERT_NE(root, nullptr);
  for (auto& name : root->ParamNames) name[0] = 0;
  Strings::Assign(root->ParamNames[0], "Vstep");
  Strings::Assign(root->ParamNames[9], "Amp10");
  ChirpPgf::PgfExtension();
  ASSERT_TRUE(ChirpPgf::InPgfExtension);
  const auto& list = PaneItem(ChirpPgf::kAmplSource).part.list;
  auto entry = [&](int32_t n) { return std::string(list.entries[n - 1].text); };
  EXPECT_EQ(entry(1), "value");
  EXPECT_EQ(entry(2), "-");
  EXPECT_EQ(entry(3), "Vstep");
  for (int32_t n = 4; n <= 11; ++n) EXPECT_EQ(entry(n), "") << n;
  EXPECT_EQ(entry(12), "Amp10");
}

TEST_F(ChirpPgfTest, SpectroscopyModeAndBack) {
  ChirpPgf::PgfExtension();
  ASSERT_TRUE(ChirpPgf::InPgfExtension);
  EXPECT_TRUE(PaneItem(ChirpPgf::kStartFreq).visible);
  EXPECT_FALSE(PaneItem(ChirpPgf::kStartFreqShow).visible);
  c_->StimToDacFlags |= Chirp::kUseForLockIn;
  // Linear to Spectroscopy: the default band of a 1024-sample segment.
  ASSERT_TRUE(Set(ChirpPgf::kMode, Chirp::ModeSpectroscopy));
  EXPECT_DOUBLE_EQ(c_->ChirpEndFreq, 50000.0);
  EXPECT_DOUBLE_EQ(c_->ChirpStartFreq, 48.828125);
  EXPECT_EQ(c_->ChirpMinPoints, 2.0);
  EXPECT_EQ(c_->StimToDacFlags & (Chirp::kUseForSpectroscopy | Chirp::kUseForLockIn), Chirp::kUseForSpectroscopy);
  EXPECT_FALSE(PaneItem(ChirpPgf::kStartFreq).visible);
  EXPECT_TRUE(PaneItem(ChirpPgf::kStartFreqShow).visible);
  EXPECT_TRUE(PaneItem(ChirpPgf::kPreChirp).visible);
  // With the Checking switch on, the validation puts the start on the
  // segment's first bin.
  Alert::QueueAnswers({0, 0, 0});
  ASSERT_TRUE(Set(ChirpPgf::kChecking, 1));
  EXPECT_DOUBLE_EQ(c_->ChirpStartFreq, 97.65625);
  // Min. points per cycle 5 become 8 in Spectroscopy mode.
  ASSERT_TRUE(Set(ChirpPgf::kMinPoints, 5));
  EXPECT_EQ(c_->ChirpMinPoints, 8.0);
  // Back to linear: the frequencies stay, the spectroscopy use goes; Done
  // switches off the chirp AD channels of that output.
  const double start = c_->ChirpStartFreq, end = c_->ChirpEndFreq;
  ChirpPgf::CheckingOn = false;
  ASSERT_TRUE(Set(ChirpPgf::kMode, Chirp::ModeLinear));
  EXPECT_EQ(c_->ChirpStartFreq, start);
  EXPECT_EQ(c_->ChirpEndFreq, end);
  EXPECT_EQ(c_->StimToDacFlags & Chirp::kUseForSpectroscopy, 0);
  Channels(seq_, 3);
  ChannelRecord* chirpAd = Channel(seq_, 2);
  chirpAd->AdcKind = 4;
  chirpAd->AdcChannel = Chirp::KindPhase;
  chirpAd->LinkedChannel = 1;
  chirpAd->CompressionMode = 1;
  c_->LinkedChannel = 1;
  ChannelRecord* other = Channel(seq_, 3);
  Press(ChirpPgf::kDone);
  EXPECT_EQ(chirpAd->AdcKind, 0);
  EXPECT_EQ(chirpAd->AdcChannel, 0);
  EXPECT_EQ(chirpAd->CompressionMode, 0);
  EXPECT_NE(other->AdcKind, 0) << "other channels stay";
  EXPECT_FALSE(ChirpPgf::Dialog.visible);
  EXPECT_TRUE(ChirpPgf::InPgfExtension) << "until the editor is active again";
}

TEST_F(ChirpPgfTest, MinPointsInLinearModeSetTheHigherFrequency) {
  ChirpPgf::PgfExtension();
  ASSERT_TRUE(Set(ChirpPgf::kMinPoints, 5));
  EXPECT_DOUBLE_EQ(c_->ChirpEndFreq, 20000.0);
  EXPECT_EQ(c_->ChirpStartFreq, 100.0);
  // A down-sweep: the start is the higher one.
  c_->ChirpStartFreq = 1000;
  c_->ChirpEndFreq = 100;
  ASSERT_TRUE(Set(ChirpPgf::kMinPoints, 10));
  EXPECT_DOUBLE_EQ(c_->ChirpStartFreq, 10000.0);
  EXPECT_EQ(c_->ChirpEndFreq, 100.0);
}

TEST_F(ChirpPgfTest, CancelRestoresTheEightParameters) {
  c_->ChirpSkip = 1;
  c_->PreChirp = 0;
  c_->ChirpAmplSource = 0;
  c_->ChirpMinPoints = 3;
  const ChannelRecord before = *c_;
  ChirpPgf::PgfExtension();
  ASSERT_TRUE(Set(ChirpPgf::kMode, Chirp::ModeExponential));
  ASSERT_TRUE(Set(ChirpPgf::kStartFreq, 5));
  ASSERT_TRUE(Set(ChirpPgf::kEndFreq, 6));
  ASSERT_TRUE(Set(ChirpPgf::kAmplitude, 0.5));
  ASSERT_TRUE(Set(ChirpPgf::kAmplSource, 3));
  ASSERT_TRUE(Set(ChirpPgf::kSkip, 4));
  ASSERT_TRUE(Set(ChirpPgf::kPreChirp, 1));
  c_->ChirpMinPoints = 9;
  EXPECT_EQ(c_->ChirpKind, Chirp::ModeExponential);
  EXPECT_EQ(c_->ChirpAmplSource, 3);
  Press(ChirpPgf::kCancel);
  EXPECT_FALSE(ChirpPgf::InPgfExtension);
  EXPECT_FALSE(ChirpPgf::Dialog.visible);
  EXPECT_EQ(c_->ChirpKind, before.ChirpKind);
  EXPECT_EQ(c_->ChirpStartFreq, before.ChirpStartFreq);
  EXPECT_EQ(c_->ChirpEndFreq, before.ChirpEndFreq);
  EXPECT_EQ(c_->ChirpMinPoints, before.ChirpMinPoints);
  EXPECT_EQ(c_->ChirpAmplitude, before.ChirpAmplitude);
  EXPECT_EQ(c_->ChirpAmplSource, before.ChirpAmplSource);
  EXPECT_EQ(c_->ChirpSkip, before.ChirpSkip);
  EXPECT_EQ(c_->PreChirp, before.PreChirp);
}

// Cancel leaves the channel as it was, also what the pane changed beside
// the chirp parameters: the output's option bits that the Spectroscopy mode
// sets and clears, and the repairs of an adapted stimulus.
TEST_F(ChirpPgfTest, CancelLeavesTheChannelAsItWas) {
  ChirpPgf::InstallPanel();
  auto openFromTheEditor = [&] {
    Click(140);  // "Chirp Wave"
    ASSERT_TRUE(ChirpPgf::InPgfExtension);
    ASSERT_TRUE(ChirpPgf::Dialog.visible);
  };
  {
    SCOPED_TRACE("a linear chirp used for the lock-in, switched to Spectroscopy");
    c_->StimToDacFlags = static_cast<uint16_t>(c_->StimToDacFlags | Chirp::kUseForLockIn);
    const uint16_t flags = c_->StimToDacFlags;
    ASSERT_EQ(flags & Chirp::kUseForSpectroscopy, 0);
    openFromTheEditor();
    ASSERT_TRUE(Set(ChirpPgf::kMode, Chirp::ModeSpectroscopy));
    ASSERT_EQ(c_->StimToDacFlags & (Chirp::kUseForSpectroscopy | Chirp::kUseForLockIn), Chirp::kUseForSpectroscopy);
    Press(ChirpPgf::kCancel);
    EXPECT_EQ(c_->ChirpKind, Chirp::ModeLinear);
    EXPECT_EQ(c_->StimToDacFlags, flags) << "still the lock-in's output, not a spectroscopy one";
  }
  {
    SCOPED_TRACE("a spectroscopy chirp of 1000 samples, adapted when the pane opens");
    c_->ChirpKind = Chirp::ModeSpectroscopy;
    c_->StimToDacFlags = Chirp::kUseForSpectroscopy;
    c_->ChirpMinPoints = 4;
    c_->ChirpSkip = 0;
    StimTest::Seg(c_, 2)->Duration = 1000 * kInterval;
    PgfBase::CheckingEnabled = true;
    Alert::QueueAnswers({1});  // "Adapt the stimulus to the requirements?": Yes
    openFromTheEditor();
    ASSERT_DOUBLE_EQ(StimTest::Seg(c_, 2)->Duration, 1024 * kInterval) << "the adapted segment";
    Press(ChirpPgf::kCancel);
    EXPECT_DOUBLE_EQ(StimTest::Seg(c_, 2)->Duration, 1000 * kInterval);
    EXPECT_EQ(c_->StimToDacFlags, Chirp::kUseForSpectroscopy);
    EXPECT_EQ(c_->ChirpKind, Chirp::ModeSpectroscopy);
  }
}

TEST_F(ChirpPgfTest, RefusalsOfAReadOnlyPoolAndWhileAcquiring) {
  ChirpPgf::PgfExtension();
  struct Case {
    bool readOnly, acquiring;
    const char* line;
  };
  for (const Case c : {Case{true, false, "Cannot modify a read-only pgf-template."},
                       Case{false, true, "Cannot modify pgf-templates: still executing or acquiring... "}}) {
    StimBase::State.PoolReadOnly = c.readOnly;
    StimBase::State.Acquiring = c.acquiring;
    for (int32_t item = ChirpPgf::kChecking; item <= ChirpPgf::kPreChirp; ++item) {
      NotebookCapture::ClearLines();
      EXPECT_TRUE(ChirpPgf::Dialog.helpProc(item)) << item;
      ASSERT_FALSE(NotebookCapture::Lines().empty());
      EXPECT_EQ(NotebookCapture::Lines().back().text, c.line);
    }
    EXPECT_FALSE(ChirpPgf::Dialog.helpProc(ChirpPgf::kDone));
    EXPECT_FALSE(ChirpPgf::Dialog.helpProc(ChirpPgf::kCancel));
  }
  StimBase::State.Acquiring = false;
  StimBase::State.PoolReadOnly = false;
  StimBase::State.PoolModified = false;
  EXPECT_FALSE(ChirpPgf::Dialog.helpProc(ChirpPgf::kStartFreq));
  EXPECT_TRUE(StimBase::State.PoolModified);
}

}  // namespace

// The amplitude item shows the amplitude the chirp is played with: with a
// pool parameter as its source, that parameter's value, which the pool's
// substitution also writes into the channel's own field; with "value" as
// the source, what the field holds, and a typed value goes to the field.
TEST_F(ChirpPgfTest, AmplitudeItemShowsTheAmplitudePlayed) {
  Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  ASSERT_NE(root, nullptr);
  root->ParamValues[0][2] = 0.05;  // param-3
  ChirpPgf::PgfExtension();
  ASSERT_TRUE(ChirpPgf::InPgfExtension);
  DialogTypes::DialogItem& amplitude = PaneItem(ChirpPgf::kAmplitude);
  auto shownMilliVolts = [&] { return DialogTypes::ValueAsReal(amplitude) * amplitude.scale; };
  EXPECT_DOUBLE_EQ(shownMilliVolts(), 10.0);
  // List entries: "value", "-", "param-1", "param-2", "param-3" (value 4).
  ASSERT_TRUE(Set(ChirpPgf::kAmplSource, 4));
  EXPECT_DOUBLE_EQ(shownMilliVolts(), 50.0);
  EXPECT_DOUBLE_EQ(Chirp::GetAmplitude(c_), 0.05);
  // A new parameter value shows when the source is chosen again.
  root->ParamValues[0][2] = 0.07;
  ASSERT_TRUE(Set(ChirpPgf::kAmplSource, 4));
  EXPECT_DOUBLE_EQ(shownMilliVolts(), 70.0);
  // Back to the field as the source: a typed value reaches the channel.
  ASSERT_TRUE(Set(ChirpPgf::kAmplSource, 0));
  ASSERT_TRUE(Set(ChirpPgf::kAmplitude, 0.02));
  EXPECT_DOUBLE_EQ(c_->ChirpAmplitude, 0.02);
  EXPECT_DOUBLE_EQ(shownMilliVolts(), 20.0);
  EXPECT_DOUBLE_EQ(Chirp::GetAmplitude(c_), 0.02);
}

// The pane's keys, typed while it is in front: Return is Done (the edited
// amplitude stays), Escape is Cancel (it goes back).
TEST_F(ChirpPgfTest, ReturnIsDoneAndEscapeIsCancel) {
  struct Key {
    const char* name;
    uint8_t ch, vkey;
    double amplitude;  // afterwards
  };
  for (const Key& k : {Key{"Return", 13, ToolkitTypes::VKey::Return, 0.5}, Key{"Escape", 27, ToolkitTypes::VKey::Escape, 0.01}}) {
    SCOPED_TRACE(k.name);
    c_->ChirpAmplitude = 0.01;
    ChirpPgf::PgfExtension();
    ASSERT_TRUE(ChirpPgf::InPgfExtension);
    ASSERT_TRUE(Set(ChirpPgf::kAmplitude, 0.5));
    ModDialogLoop::ActiveDialogPtr = &ChirpPgf::Dialog;
    ModDialogLoop::ActiveTerminal = ChirpPgf::Dialog.terminal;
    ToolkitEvents::PostKeyDown(k.ch, k.vkey);
    Framework::Drain();
    EXPECT_FALSE(ChirpPgf::InPgfExtension);
    EXPECT_FALSE(ChirpPgf::Dialog.visible);
    EXPECT_EQ(c_->ChirpAmplitude, k.amplitude);
  }
}
