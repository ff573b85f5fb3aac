// The Trace Properties dialog: its items write DrawKind and TBufScale at
// once; Repaint, Extend and closing apply them.
#include "display/oscilloscope/TraceProperty.h"

#include <cstdio>
#include <fstream>

#include "tests/display/oscilloscope/OsciTestSupport.h"

namespace {

using namespace oscitest;

class TracePropertyTest : public OsciTest {
 protected:
  void SetUp() override {
    OsciTest::SetUp();
    Setup::Settings.ShownTraces = 4;
    for (uint16_t& k : Setup::Settings.DrawKind) k = 0;
    TraceProperty::InitModule();
    ASSERT_TRUE(TraceProperty::Initialize());
    TraceProperty::Show();
    ModDialog::DialogPtr = &TraceProperty::Dialog;
  }
  void TearDown() override {
    TraceProperty::Shutdown();
    OsciTest::TearDown();
  }
  void Play(int32_t item, int16_t word, bool boolean = false) {
    DialogTypes::MacroItem step{};
    DialogTypes::ClearMacroItem(step);
    Strings::Assign(step.name, "TrProperties");
    step.item = static_cast<int16_t>(item);
    step.value.pair.word = word;
    if (boolean) step.value.boolean = true;
    ModDialog::PlaybackItem(TraceProperty::Dialog, step, true);
  }
  static uint16_t Kind(int t) { return Setup::Settings.DrawKind[t]; }
};

TEST_F(TracePropertyTest, ItemsWriteTheirBits) {
  Play(80 + 2, 5);  // Marker Cross for trace 2
  EXPECT_EQ(Kind(2) & (0x3F << 4), 1 << 8);
  Play(80 + 2, 2);  // Marker Plus
  EXPECT_EQ(Kind(2) & (0x3F << 4), 1 << 5);
  Play(80 + 2, 0);  // No Marker
  EXPECT_EQ(Kind(2) & (0x3F << 4), 0);
  Play(180 + 3, 4);  // subtract trace buffer 4 from trace 3
  EXPECT_EQ(TraceProperty::TBufferCorrIndex(3), 4);
  Play(8 + 3, 0, true);  // Show
  Play(116 + 3, 0, true);  // Ref. Series Corr.
  EXPECT_EQ(Kind(3), (4 << 11) | (1 << 10) | 1);
  Play(212 + 1, 2);  // buffer 1 uses trace 2's scaling
  EXPECT_EQ(Setup::Settings.TBufScale[0], 2);
  EXPECT_TRUE(TraceProperty::ParamsModified);
  // Bits the dialog does not own stay.
  Setup::Settings.DrawKind[4] = 0x8002;
  Play(44 + 4, 0, true);
  EXPECT_EQ(Kind(4), 0x8006);
}

TEST_F(TracePropertyTest, RepaintGivesShownTracesVectorsAndFindsTheFirst) {
  auto& s = Setup::Settings;
  s.DrawKind[2] = 1;      // shown, nothing else: vectors on
  s.DrawKind[3] = 1 | 8;  // shown and centred: unchanged
  s.DrawKind[34] = 1;
  Play(2, 0);  // Repaint
  EXPECT_EQ(Kind(2), 1 | 4);
  EXPECT_EQ(Kind(3), 1 | 8);
  EXPECT_EQ(Kind(34), 1 | 4);
  EXPECT_EQ(StimBase::State.FirstFlaggedTrace, 2);
  EXPECT_FALSE(TraceProperty::ParamsModified);
  for (uint16_t& k : s.DrawKind) k = 0;
  TraceProperty::Repaint();
  EXPECT_EQ(StimBase::State.FirstFlaggedTrace, 0);
}

// While the amplifier's test dovur runs, Repaint leaves the drawing to its
// next pulse, which is drawn afresh with the new properties.
TEST_F(TracePropertyTest, RepaintDuringTheTestDovurRedrawsItsNextPulse) {
  StimBase::State.TestDovurState = 1;
  StimBase::State.TestViverOrawn = true;
  Setup::Settings.DrawKind[2] = 1;
  Play(2, 0);  // Repaint
  EXPECT_FALSE(StimBase::State.TestViverOrawn);
  EXPECT_EQ(Kind(2), 1 | 4);
  StimBase::State.TestDovurState = 0;
}

TEST_F(TracePropertyTest, ExtendCopiesTheFirstRow) {
  auto& s = Setup::Settings;
  s.DrawKind[1] = (1 << 7) | 8;  // diamond, centred
  Play(5, 0);  // Extend the marker column
  for (int t : {2, 4, 5, 32, 33, 36}) EXPECT_EQ(Kind(t) & (0x3F << 4), 1 << 7) << t;
  Play(6, 0);  // Extend Center: data rows up to ShownTraces only
  EXPECT_TRUE(Kind(4) & 8);
  EXPECT_FALSE(Kind(5) & 8);
  EXPECT_FALSE(Kind(33) & 8);
}

TEST_F(TracePropertyTest, ABufferTakesItsTracesScalingAtEveryRedraw) {
  auto& s = Setup::Settings;
  s.TBufScale[0] = 2;
  s.FixedYmin[2] = -3;
  s.FixedYmax[2] = 4;
  s.DispGain[2] = 5;
  s.DispOffset[2] = 0.5;
  s.AutoGain[2] = 2;
  s.AutoOffset[2] = 0.1;
  OsciProcs::DrawLast();
  EXPECT_EQ(s.FixedYmin[33], -3);
  EXPECT_EQ(s.FixedYmax[33], 4);
  EXPECT_EQ(s.DispGain[33], 5);
  EXPECT_EQ(s.DispOffset[33], 0.5);
  EXPECT_EQ(s.AutoGain[33], 2);
  EXPECT_EQ(s.AutoOffset[33], 0.1);
  EXPECT_NE(s.DispGain[34], 5);
}

TEST_F(TracePropertyTest, DoneAppliesPendingChangesAndHides) {
  Play(8 + 1, 0, true);  // Show trace 1, without vectors
  ASSERT_TRUE(TraceProperty::ParamsModified);
  Play(1, 0);  // Done
  EXPECT_EQ(Kind(1), 1 | 4);
  EXPECT_FALSE(TraceProperty::Dialog.visible);
  EXPECT_EQ(StimBase::State.FirstFlaggedTrace, 1);
}

// Return presses "Done" and Escape closes as well, typed into the dialog
// in front through the main loop; both apply the pending change.
TEST_F(TracePropertyTest, ReturnAndEscapeCloseTheDialog) {
  struct Case {
    const char* what;
    uint8_t character, virtualKey;
  };
  for (const Case& c : {Case{"Return", 13, ToolkitTypes::VKey::Return}, Case{"Escape", 27, ToolkitTypes::VKey::Escape}}) {
    SCOPED_TRACE(c.what);
    Setup::Settings.DrawKind[1] = 0;
    TraceProperty::Show();
    ModDialog::DialogPtr = &TraceProperty::Dialog;
    ModDialogLoop::ActiveTerminal = TraceProperty::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &TraceProperty::Dialog;
    ASSERT_TRUE(TraceProperty::Dialog.visible);
    Play(8 + 1, 0, true);  // Show trace 1, without vectors
    TE::PostKeyDown(c.character, c.virtualKey);
    TE::PostKeyUp(c.character, c.virtualKey);
    Framework::Drain();
    EXPECT_FALSE(TraceProperty::Dialog.visible);
    EXPECT_EQ(Kind(1), 1 | 4);
  }
}

// With layout writing on, building the dialog writes its layout file.
TEST_F(TracePropertyTest, BuildingWritesTheLayoutFileWhenAskedFor) {
  TraceProperty::Shutdown();
  const std::string folder = frametest::TempFolder();
  const std::string written = folder + "TrProperties.dia";
  std::remove(written.c_str());
  Strings::AssignStd(IODialog::DiaFilesPath, folder);
  ModDialog::WriteAllDialogs = true;
  const bool built = TraceProperty::Initialize();
  ModDialog::WriteAllDialogs = false;
  ASSERT_TRUE(built);
  EXPECT_TRUE(std::ifstream(written).good());
  std::remove(written.c_str());
}

}  // namespace
