// The Oscilloscope's buttons that go through the Replay window's selection,
// on an open experiment file: clicks on the window as the display delivers
// them, the sweeps read back from the file recorded in order.
#include <string>
#include <vector>

#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "tests/replay/ReplayTestSupport.h"

namespace {

using namespace replaytest;
using V = std::vector<std::string>;

class OsciReplayTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    auto& s = Setup::Settings;
    s.OsciLeft = 460;
    s.OsciTop = 60;
    s.OsciWidth = 400;
    s.OsciHeight = 289;
    s.OsciBackRGB = {65535, 65535, 65535};
    s.TraceRGB[1] = {65535, 0, 0};
    OsciDialog::ModuleInit();
    OsciDialog::InitModule();
    ASSERT_TRUE(OsciDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
    ModDialogLoop::ActiveTerminal = OsciDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &OsciDialog::Dialog;
    ModDialog::DialogPtr = &OsciDialog::Dialog;
  }
  void TearDown() override {
    ModDialogLoop::ActiveTerminal = nullptr;
    ModDialogLoop::ActiveDialogPtr = nullptr;
    ModDialog::DialogPtr = nullptr;
    OsciDialog::Shutdown();
    ReplayTest::TearDown();
  }
  // Inked pixels of the drawing area on the screen.
  static int32_t Inked() {
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    if (w == nullptr) return -1;
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OsciDialog::Dialog.macWindow);
    const uint32_t back = ToolkitDraw::GetPixel32(port, w->left + 2, w->top + 2);
    int32_t n = 0;
    for (int v = w->top + 1; v < w->bottom; ++v)
      for (int h = w->left + 1; h < w->right; ++h) n += ToolkitDraw::GetPixel32(port, h, v) != back;
    return n;
  }
  static void Click(int32_t item) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(OsciDialog::Dialog, *DialogTypes::ItemOf(OsciDialog::Dialog, item)));
    Drain();
  }
};

// "Repaint" shows the Replay window's selection again: a whole series with
// its sweeps overlaid, not only the sweep drawn last.
TEST_F(OsciReplayTest, RepaintRedrawsTheReplaySelection) {
  AddSeries(1, 3);
  Setup::Settings.OverlaySweeps = true;
  TreeProcs::NewSelection(Series(1, 1), false);
  ASSERT_TRUE(Display::Sweep(Group(1), Series(1, 1), Sweep(1, 1, 3), true, false, false));  // drawn last
  Click(14);  // Wipe
  ASSERT_TRUE(Display::DisplayWiped);
  FileReads().clear();
  Click(13);  // Repaint
  EXPECT_EQ(FileReads(), (V{"1_1_1", "1_1_2", "1_1_3"}));
  EXPECT_FALSE(Display::DisplayWiped);
}

// Copy puts the series on the clipboard and then shows the selection on
// the screen again.
TEST_F(OsciReplayTest, CopyShowsTheSelectionAgainAfterThePicture) {
  AddSeries(1, 3);
  Setup::Settings.OverlaySweeps = true;
  TreeProcs::NewSelection(Series(1, 1), false);
  Click(13);
  ASSERT_GT(Inked(), 50);
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  FileReads().clear();
  OsciProcs::ToClipboard();
  int32_t size = 0;
  EXPECT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0);
  EXPECT_GT(size, 0);
  ToolkitDraw::KillPicture(Graphics::PictureHandle);
  Graphics::PictureHandle = nullptr;
  ASSERT_GE(FileReads().size(), 3u);
  EXPECT_EQ(V(FileReads().end() - 3, FileReads().end()), (V{"1_1_1", "1_1_2", "1_1_3"}));
  EXPECT_GT(Inked(), 50);
}

}  // namespace
