// The icon window: hiding every shown window and bringing back exactly
// those, a second HideAll changing nothing, the front window restored, and
// which events of the icon window restore.
#include "ui/dialogs/IconWindow.h"

#include "records/StimBase.h"
#include "display/oscilloscope/OsciDialog.h"
#include "config/Setup.h"
#include "ui/windows/Shell.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/TermWindow.h"
#include "ui/dialogs/DialogUt.h"
#include "tests/ui/dialogs/AllKindsDialog.h"

namespace {

using namespace frametest;

// Fixture with three windows whose state differs: the all-kinds dialog is shown, "other" is open
// but hidden, and the Notebook is installed and visible. HideAll and RestoreAll therefore have
// both shown and hidden windows to tell apart.
class IconTest : public AllKindsFixture {
 protected:
  // The base set-up runs first and the icon window is initialized after it, an order the broadcast
  // test at the end relies on.
  void SetUp() override {
    AllKindsFixture::SetUp();
    Setup::Settings.IconLeft = 10;
    Setup::Settings.IconTop = 40;
    Setup::Settings.IconWidth = 120;
    Setup::Settings.IconHeight = 40;
    Setup::Settings.DialogFontSize = 12;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    IconWindow::InitModule();
    ASSERT_TRUE(IconWindow::Initialize());
    ASSERT_TRUE(other.Prepare("Other"));
    ASSERT_TRUE(Open(other, nullptr));
    // Hidden before any HideAll, so a RestoreAll that simply showed every window would be caught.
    ModDialog::Hide(other.record);
    // The Notebook window, as the shell installs it at start-up.
    ASSERT_TRUE(Shell::InitializeVariables());
    TermWindow::ModuleInit();
    TermWindow::InitModule();
    ModWindow::WindowParameters p;
    p.top = 60;
    p.left = 40;
    p.bottom = 300;
    p.right = 500;
    p.fontNumber = 22;
    p.fontSize = 10;
    TermWindow::Install(p, true);
    ASSERT_NE(TermWindow::Window, nullptr);
  }
  // The order matters: the buffer window is closed while Shell::List still points to it, and the
  // pointer is cleared only after the base tear-down. The other resets keep static state from
  // reaching the next test.
  void TearDown() override {
    IconWindow::Shutdown();
    EditUtility::CloseBufferWindow(Shell::List);
    EditState::ListConsole = nullptr;
    EditState::EditBuffer = nullptr;
    EditState::Console = nullptr;
    EditState::Window = nullptr;
    TermWindow::InitModule();
    StimBase::State.UserActionsDisabled = false;
    AllKindsFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }
  TestDialog<1> other;
};

TEST_F(IconTest, OnlyTheShownWindowsComeBack) {
  ASSERT_TRUE(TermWindow::Visible);
  IconWindow::HideAll();
  EXPECT_TRUE(IconWindow::WindowsHidden);
  EXPECT_FALSE(all.d.record.visible);
  EXPECT_FALSE(TermWindow::Visible);
  EXPECT_TRUE(IconWindow::Record().visible);
  // If this call noted visibility afresh it would find both windows hidden, and the RestoreAll
  // below would bring nothing back.
  IconWindow::HideAll();  // already hidden: nothing is forgotten
  IconWindow::RestoreAll();
  EXPECT_FALSE(IconWindow::WindowsHidden);
  EXPECT_TRUE(all.d.record.visible);
  EXPECT_FALSE(other.record.visible);
  EXPECT_TRUE(TermWindow::Visible);
  EXPECT_FALSE(IconWindow::Record().visible);
  // Without a HideAll, RestoreAll does nothing.
  ModDialog::Hide(all.d.record);
  // The dialog was hidden by its own call and not by HideAll, so it must stay hidden.
  IconWindow::RestoreAll();
  EXPECT_FALSE(all.d.record.visible);
}

TEST_F(IconTest, TheNotebookInFrontIsInFrontAgain) {
  TermWindow::ToFront();
  ASSERT_TRUE(TermWindow::IsInFront());
  IconWindow::HideAll();
  EXPECT_FALSE(TermWindow::Visible);
  IconWindow::RestoreAll();
  EXPECT_TRUE(TermWindow::Visible);
  EXPECT_TRUE(TermWindow::IsInFront());
}

TEST_F(IconTest, ClicksAndWindowActionsRestoreTypedKeysDoNot) {
  DialogRecord& icon = IconWindow::Record();
  struct Case {
    uint8_t code;
    bool disabled;
    bool restores;
  };
  const Case cases[] = {
      {KeyCharacter, false, false}, {KeyMouse, true, false}, {KeyMouse, false, true},
      {KeyMoved, false, true},      {KeyResized, false, true}, {KeyWindowClose, false, true},
  };
  for (const Case& c : cases) {
    IconWindow::HideAll();
    StimBase::State.UserActionsDisabled = c.disabled;
    // The filter takes these by reference and reports through them: an event that restores comes
    // back with its code changed to KeyHandled.
    uint8_t code = c.code, ch = 0, mods = 0;
    icon.beforeFilter(code, ch, mods);
    EXPECT_EQ(!IconWindow::WindowsHidden, c.restores) << int(c.code);
    EXPECT_EQ(code == KeyHandled, c.restores) << int(c.code);
    StimBase::State.UserActionsDisabled = false;
    // Brings the windows back after the cases that did not restore, so that each pass hides them
    // from the same state.
    IconWindow::RestoreAll();
  }
  IconWindow::HideAll();
  EXPECT_TRUE(icon.closeProc(0));
  EXPECT_FALSE(IconWindow::WindowsHidden);
}

// The front dialog goes to 64, 64 (scaled to the screen like every place
// given to the framework) and keeps its size on the screen, also under
// window scaling.
TEST_F(IconTest, ResetFrontMovesTheFrontDialogOrTheNotebook) {
  for (const double factor : {1.0, 1.5}) {
    SCOPED_TRACE(factor);
    // The dialog is closed and opened again so that it is built under the factor being tested.
    ModDialog::Shutdown(all.d.record);
    MacEnv::ScreenFactor = factor;
    ASSERT_TRUE(OpenAllKinds(all));
    int32_t top = 0, left = 0, height = 0, width = 0;
    // Measured under the same factor as the second reading, so the two sizes compare directly.
    ModDialog::GetWindowPos(all.d.record, top, left, height, width);
    ASSERT_TRUE(ModDialog::BringToFront(all.d.record));
    DialogUt::ResetFront();
    int32_t t = 0, l = 0, h = 0, w = 0;
    ModDialog::GetWindowPos(all.d.record, t, l, h, w);
    const int32_t at = factor == 1.0 ? 64 : 96;  // 64 x 1.5
    EXPECT_EQ(t, at);
    EXPECT_EQ(l, at);
    EXPECT_EQ(h, height);
    EXPECT_EQ(w, width);
  }
  // Back to 1.0 before the Notebook part, which expects a plain 64.
  MacEnv::ScreenFactor = 1.0;

  TermWindow::ToFront();
  ASSERT_TRUE(TermWindow::IsInFront());
  ModWindow::WindowParameters before;
  ModWindow::GetWindowParameters(TermWindow::Window, before);
  DialogUt::ResetFront();
  ModWindow::WindowParameters after;
  ModWindow::GetWindowParameters(TermWindow::Window, after);
  EXPECT_EQ(after.top, 64);
  EXPECT_EQ(after.left, 64);
  // The parameters hold edges, not sizes. A window 240 high (60 to 300, as set-up asks) must end
  // with its bottom at 304.
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

TEST_F(IconTest, IconizingADialogBringsTheShownOscilloscopeToTheFront) {
  DialogRecord& osci = OsciDialog::Dialog;
  ItemVector osciItems[2] = {};
  ASSERT_TRUE(ModDialogUt::InitializeRecord(osci, osciItems, false, false, "Oscilloscope", "Osci", 0, 12, 1, 500,
                                            400, 200, 150, 0));
  ASSERT_TRUE(ModDialog::Initialize(osci, 0, nullptr, nullptr, false, true, true, true, false, "Osci"));
  for (const bool shown : {false, true}) {
    if (shown) {
      ModDialog::Show(osci);
    } else {
      ModDialog::Hide(osci);
    }
    // With this dialog in front at the start of each pass, only IconizeDialog can account for the
    // oscilloscope being in front afterwards.
    ASSERT_TRUE(ModDialog::BringToFront(all.d.record));
    all.d.record.done = false;
    DialogUt::IconizeDialog(all.d.record);
    EXPECT_TRUE(all.d.record.done);
    // A hidden oscilloscope must not be pulled to the front, hence the expected value is the loop
    // variable itself.
    EXPECT_EQ(ModWindow::IsInFront(osci.window), shown);
    ModDialog::Show(all.d.record);
  }
  // The record outlives the test but its item array is local, so the dialog is shut down before
  // the array goes.
  ModDialog::Shutdown(osci);
}

// The icon window, built at start-up, lets colour and font broadcasts pass
// on to the windows opened before it.
std::vector<int32_t> gIconMessages;
TEST_F(IconTest, BroadcastsPassTheIconWindow) {
  gIconMessages.clear();
  all.d.record.broadcastProc = [](int32_t message) {
    gIconMessages.push_back(message);
    return true;
  };
  EXPECT_FALSE(ModDialog::DoBroadcast(3));
  // Comparing the whole vector also catches a message delivered twice.
  EXPECT_EQ(gIconMessages, std::vector<int32_t>{3});
}

}  // namespace
