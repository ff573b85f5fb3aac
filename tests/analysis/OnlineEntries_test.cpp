// The Marker Properties dialog: filled from the entry, written back only on
// Done, left alone on Cancel, and refusing changes to a read-only analysis.
#include "analysis/OnlineEntries.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "analysis/editor/OnlineProcs.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"

namespace {

class MarkerPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_.Up();
    OnlineEntries::ModuleInit();
    OnlineEntries::InitModule();
    OnlineProcs::FillDefaultMethod(nullptr, &method);
    OnlineBase::OnlineMethod = &method;
    FileIO::OnlineIsReadOnly = false;
    StimBase::State.MethodsReadOnly = StimBase::State.MethodsModified = false;
    ASSERT_TRUE(OnlineEntries::InitDialog());
  }
  void TearDown() override {
    OnlineEntries::Shutdown();
    OnlineBase::OnlineMethod = nullptr;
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
    ModDialog::PlaybackItem(OnlineEntries::Dialog, step, true);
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
  frametest::HeldFramework framework_;
  OnlineMethodRecord method{};
};

TEST_F(MarkerPropertiesTest, DoneWritesTheEntryCancelLeavesIt) {
  OnlineEntryRecord& entry = method.Graph[0].Entry[1];
  const OnlineEntryRecord before = entry;
  method.Expanded = true;
  OnlineEntries::SetEntryProperties(&entry);
  EXPECT_EQ(OnlineEntries::TheEntryPtr, &entry);
  Choose(OnlineEntries::kType, 4);  // "Cross"
  Check(OnlineEntries::kConnect, false);
  Check(OnlineEntries::kTraceColor, false);
  Click(OnlineEntries::kCancel);
  EXPECT_EQ(std::memcmp(&entry, &before, sizeof entry), 0);
  EXPECT_TRUE(method.Expanded);

  OnlineEntries::SetEntryProperties(&entry);
  Choose(OnlineEntries::kType, 4);
  Check(OnlineEntries::kConnect, false);
  Check(OnlineEntries::kTraceColor, false);
  Click(OnlineEntries::kDone);
  EXPECT_EQ(entry.MarkerType, 4);
  EXPECT_FALSE(entry.Connect);
  EXPECT_FALSE(entry.TraceColor);
  EXPECT_EQ(entry.MarkerSize, before.MarkerSize);
  EXPECT_FALSE(method.Expanded);  // expanded again at the next use
  EXPECT_FALSE(OnlineEntries::Dialog.cancelled);
}

// Either read-only flag refuses the changes: the analysis file opened
// read-only, or the program's state holding the analysis read-only.
TEST_F(MarkerPropertiesTest, AReadOnlyAnalysisRefusesChanges) {
  OnlineEntryRecord& entry = method.Graph[2].Entry[0];
  for (bool fileFlag : {true, false}) {
    FileIO::OnlineIsReadOnly = fileFlag;
    StimBase::State.MethodsReadOnly = !fileFlag;
    OnlineEntries::SetEntryProperties(&entry);
    NotebookCapture::ClearLines();
    Choose(OnlineEntries::kType, 1);
    ASSERT_FALSE(NotebookCapture::Lines().empty()) << fileFlag;
    EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify read-only analysis.");
    Click(OnlineEntries::kDone);  // Done still ends the dialog
    EXPECT_EQ(entry.MarkerType, 3) << fileFlag;
    EXPECT_FALSE(StimBase::State.MethodsModified) << fileFlag;
  }
}

// A marker changed for any entry marks the analysis as modified in the
// program's state, so that the quit question asks before it is lost.
TEST_F(MarkerPropertiesTest, AChangeMarksTheAnalysisModified) {
  OnlineEntryRecord& entry = method.Graph[0].Entry[2];
  OnlineEntries::SetEntryProperties(&entry);
  Choose(OnlineEntries::kType, 5);  // "Square"
  Click(OnlineEntries::kDone);
  EXPECT_EQ(entry.MarkerType, 5);
  EXPECT_TRUE(StimBase::State.MethodsModified);
}

// A new dialog font reaches the open dialog: broadcast 3 scales its items.
TEST_F(MarkerPropertiesTest, ANewDialogFontIsApplied) {
  OnlineEntries::SetEntryProperties(&method.Graph[0].Entry[0]);
  const int16_t before = ItemOf(OnlineEntries::Dialog, OnlineEntries::kDone)->size;
  ASSERT_GT(before, 0);
  const int16_t saved = Setup::Settings.DialogFontSize;
  Setup::Settings.DialogFontSize = static_cast<int16_t>(2 * before);
  ModDialog::DoBroadcast(3);
  EXPECT_EQ(ItemOf(OnlineEntries::Dialog, OnlineEntries::kDone)->size, 2 * before);
  Setup::Settings.DialogFontSize = saved;
  ModDialog::DoBroadcast(3);
}

}  // namespace
