// The Scale Properties dialog: filled from the active graph (with the
// checkboxes of the scale mode), written back on Done only, the tic
// placement reset, the normalisation's hidden unit, and a read-only
// analysis refusing changes, its normalisation and sorting too.
#include "analysis/OnlineScale.h"

#include "platform/toolkit/ToolkitWindows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/Setup.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "analysis/editor/OnlineProcs.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"

namespace {

class ScalePropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_.Up();
    OnlineScale::ModuleInit();
    OnlineScale::InitModule();
    OnlineProcs::FillDefaultMethod(nullptr, &method);
    OnlineBase::OnlineMethod = &method;
    OnlineBase::ActiveGraphIndex = 2;
    FileIO::OnlineIsReadOnly = false;
    StimBase::State.MethodsReadOnly = StimBase::State.MethodsModified = false;
    ASSERT_TRUE(OnlineScale::InitDialog());
  }
  void TearDown() override {
    OnlineScale::Shutdown();
    OnlineBase::OnlineMethod = nullptr;
    OnlineBase::ActiveGraphIndex = 0;
    FileIO::OnlineIsReadOnly = false;
    StimBase::State.MethodsReadOnly = StimBase::State.MethodsModified = false;
    framework_.Down();
  }
  static void Play(int32_t item, DialogTypes::MacroValue value) {
    DialogTypes::MacroItem step{};
    DialogTypes::ClearMacroItem(step);
    step.item = static_cast<int16_t>(item);
    step.value = value;
    ModDialogTools::WasRelativeChange = false;
    ModDialog::PlaybackItem(OnlineScale::Dialog, step, true);
  }
  static void Click(int32_t item) { Play(item, DialogTypes::MacroValue{}); }
  static void Check(int32_t item, bool on) {
    DialogTypes::MacroValue v{};
    v.boolean = on;
    Play(item, v);
  }
  static void Choose(int32_t item, int16_t entry) {
    DialogTypes::MacroValue v{};
    v.pair.word = entry;
    v.pair.second = 0b10;
    Play(item, v);
  }
  static bool Visible(int32_t item) { return ItemOf(OnlineScale::Dialog, item)->visible; }
  frametest::HeldFramework framework_;
  OnlineMethodRecord method{};
};

// Made at start-up, the dialog stays out of sight until a graph asks for it.
TEST_F(ScalePropertiesTest, TheDialogIsHiddenUntilAGraphAsksForIt) {
  ASSERT_NE(OnlineScale::Dialog.window, nullptr);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(OnlineScale::Dialog.window->window));
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  EXPECT_TRUE(ToolkitWindows::IsWindowVisible(OnlineScale::Dialog.window->window));
}

TEST_F(ScalePropertiesTest, TheScaleModeDecidesTheCheckboxesShown) {
  OnlineGraphRecord& g = method.Graph[2];
  g.XScaling.ScaleMode = 0;  // fixed
  g.XScaling.NiceValues = true;
  g.YScaling.ScaleMode = 2;  // automatic
  g.YScaling.Centered = true;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  EXPECT_EQ(OnlineScale::TheGraph, &g);
  EXPECT_FALSE(Visible(OnlineScale::kXNice));
  EXPECT_FALSE(Visible(OnlineScale::kXIncludeZero));
  EXPECT_TRUE(Visible(OnlineScale::kXCentered));
  EXPECT_FALSE(g.XScaling.NiceValues);  // in the record itself
  EXPECT_TRUE(Visible(OnlineScale::kYNice));
  EXPECT_FALSE(Visible(OnlineScale::kYCentered));
  EXPECT_FALSE(g.YScaling.Centered);
}

TEST_F(ScalePropertiesTest, DoneWritesTheGraphCancelLeavesIt) {
  OnlineGraphRecord& g = method.Graph[2];
  g.XScaling.TicMode = 2;
  g.YScaling.TicMode = 1;
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  const OnlineGraphRecord opened = g;
  Choose(OnlineScale::kXType, 1);  // log
  Check(OnlineScale::kSort, true);
  Click(OnlineScale::kCancel);
  EXPECT_EQ(std::memcmp(&g, &opened, sizeof g), 0);

  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Choose(OnlineScale::kXType, 1);
  Check(OnlineScale::kSort, true);
  Choose(OnlineScale::kNormalize, 1);  // y / max: the Y unit goes
  EXPECT_FALSE(Visible(OnlineScale::kYUnit));
  Click(OnlineScale::kDone);
  EXPECT_EQ(g.XScaling.AxisType, 1);
  EXPECT_TRUE(g.Sort);
  EXPECT_EQ(g.Normalize, 1);
  EXPECT_TRUE(g.YScaling.NoUnit);
  EXPECT_FALSE(g.XScaling.NoUnit);
  EXPECT_EQ(g.XScaling.TicMode, 0);  // always reset by Done
  EXPECT_EQ(g.YScaling.TicMode, 0);
  // Choosing no normalisation shows the Y unit again.
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  EXPECT_FALSE(Visible(OnlineScale::kYUnit));
  Choose(OnlineScale::kNormalize, 0);
  EXPECT_TRUE(Visible(OnlineScale::kYUnit));
  Click(OnlineScale::kCancel);
}

// Either read-only flag refuses the changes: the analysis file opened
// read-only, or the program's state holding the analysis read-only.
TEST_F(ScalePropertiesTest, AReadOnlyAnalysisRefusesNormalizeAndSortToo) {
  OnlineGraphRecord& g = method.Graph[2];
  for (bool fileFlag : {true, false}) {
    FileIO::OnlineIsReadOnly = fileFlag;
    StimBase::State.MethodsReadOnly = !fileFlag;
    ASSERT_TRUE(OnlineScale::SetScaleProperties());
    const OnlineGraphRecord opened = g;
    for (int32_t item :
         {int32_t(OnlineScale::kNormalize), int32_t(OnlineScale::kSort), int32_t(OnlineScale::kXGrid)}) {
      NotebookCapture::ClearLines();
      if (item == OnlineScale::kNormalize) {
        Choose(item, 2);
      } else {
        Check(item, item == OnlineScale::kSort);
      }
      ASSERT_FALSE(NotebookCapture::Lines().empty()) << item << " " << fileFlag;
      EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify read-only analysis.") << item;
    }
    Click(OnlineScale::kDone);
    EXPECT_EQ(std::memcmp(&g, &opened, sizeof g), 0) << fileFlag;
    EXPECT_FALSE(StimBase::State.MethodsModified) << fileFlag;
  }
}

// A change marks the analysis as modified in the program's state, which
// the quit question reads.
TEST_F(ScalePropertiesTest, AChangeMarksTheAnalysisModified) {
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  Check(OnlineScale::kXGrid, true);
  EXPECT_TRUE(StimBase::State.MethodsModified);
  Click(OnlineScale::kDone);
  EXPECT_TRUE(method.Graph[2].XScaling.Grid);
}

// A title typed longer than the field keeps its first 32 characters, the
// whole of `Header`: a click into the field, the keys and Return.
TEST_F(ScalePropertiesTest, ATypedHeaderIsCutTo32Characters) {
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  const std::string typed = "Peak current of the second pulse, leak subtracted";  // 49 characters
  ModDialogLoop::ActiveTerminal = OnlineScale::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &OnlineScale::Dialog;
  ModDialog::DialogPtr = &OnlineScale::Dialog;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(frametest::HeldFramework::Middle(OnlineScale::Dialog,
                                                            *ItemOf(OnlineScale::Dialog, OnlineScale::kHeader)));
  ToolkitEvents::PostText(typed.c_str());
  ToolkitEvents::PostKeyDown(13, 0x24);
  frametest::HeldFramework::Drain();
  if (OnlineScale::Dialog.window != nullptr && ToolkitWindows::IsWindowVisible(OnlineScale::Dialog.window->window)) {
    Click(OnlineScale::kDone);
  }
  const OnlineGraphRecord& g = method.Graph[2];
  EXPECT_EQ(std::string(g.Header, sizeof g.Header), typed.substr(0, 32));
}

// A new dialog font reaches the open dialog: broadcast 3 scales its items.
TEST_F(ScalePropertiesTest, ANewDialogFontIsApplied) {
  ASSERT_TRUE(OnlineScale::SetScaleProperties());
  const int16_t before = ItemOf(OnlineScale::Dialog, OnlineScale::kDone)->size;
  ASSERT_GT(before, 0);
  const int16_t saved = Setup::Settings.DialogFontSize;
  Setup::Settings.DialogFontSize = static_cast<int16_t>(2 * before);
  ModDialog::DoBroadcast(3);
  EXPECT_EQ(ItemOf(OnlineScale::Dialog, OnlineScale::kDone)->size, 2 * before);
  Setup::Settings.DialogFontSize = saved;
  ModDialog::DoBroadcast(3);
}

}  // namespace
