// The life of a dialog: opening with its names, the chain, showing and
// front ordering, position and packing, broadcasts, scaling, and releasing
// everything on failure and shutdown.
#include "ui/dialogs/ModDialog.h"

#include <cstdio>
#include <fstream>

#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/ModWindow.h"

namespace {

using namespace frametest;

// The window module under test: three items, filled by Fill.
TestDialog<3>* gFilled = nullptr;
// Counts the runs of Fill, which shows whether Initialize has built the items again.
int gFillCalls = 0;

// Runs inside ModDialog::Initialize and gets no arguments, so it finds its record through gFilled,
// which must be set before the dialog is opened.
void Fill() {
  ++gFillCalls;
  DialogRecord& r = gFilled->record;
  ModDialogUt::FillTextField(r, 1, KindButton, "OK", false, "OK", 10, 40, 80, 20);
  ModDialogUt::FillTextField(r, 2, KindCheckBox, "Check", false, "Check", 10, 70, 120, 16);
  ModDialogUt::FillTextField(r, 3, KindList, "Mode", false, "", 150, 40, 100, 20);
  // The menu has to exist before entries can be added to it.
  ModDialogUt::CreateMenuList(r, 3, "");
  ModDialogUt::AddListItem(r, 3, "one");
  // The only command key belongs to item 2, which is why an opened dialog reports 2 as its last
  // key item.
  ModDialogUt::SetCommandKey(r, 2, KeyCharacter, 'k', ModCommand, false, true);
}

class LifecycleTest : public FrameworkFixture {
 protected:
  // Opens in two steps: Prepare sets up the record and its buffer, then Initialize makes the
  // window and calls Fill. Between them gFilled is turned to this dialog, so the items go into the
  // right record when a test opens several.
  bool OpenOne(TestDialog<3>& d, const std::string& name, const std::string& id, bool frontOnly = false) {
    if (!d.Prepare(name)) return false;
    gFilled = &d;
    return ModDialog::Initialize(d.record, 0, &Fill, nullptr, false, true, true, true, frontOnly,
                                 Strings::CStr::Of(id));
  }
  void SetUp() override {
    FrameworkFixture::SetUp();
    // The counter outlives the fixture, so each test has to start it from zero.
    gFillCalls = 0;
  }
};

TEST_F(LifecycleTest, OpeningMakesTheWindowAndLinksTheDialogFirst) {
  TestDialog<3> a, b;
  ASSERT_TRUE(OpenOne(a, "Alpha", "Alpha"));
  ASSERT_TRUE(OpenOne(b, "Beta", "Beta"));
  DialogRecord& r = b.record;
  EXPECT_TRUE(r.open);
  EXPECT_EQ(std::string(r.tag, 4), "DIAL");
  EXPECT_TRUE(r.visible);
  EXPECT_TRUE(r.resizable);
  EXPECT_NE(r.terminal, nullptr);
  EXPECT_EQ(ModDialogTools::MacWindowToDialogPtr(r.macWindow), &r);
  // RootDialog is a fixed record at the head of the chain. New dialogs are put directly behind it,
  // which gives Beta, then Alpha, and makes the newest one current.
  EXPECT_EQ(ModDialogTools::RootDialog.next, &r);  // most recently opened first
  EXPECT_EQ(r.next, &a.record);
  EXPECT_EQ(ModDialog::DialogPtr, &r);
  EXPECT_EQ(r.lastKeyItem, 2);
  // Item defaults by kind.
  EXPECT_EQ(b[1].valueKind, ValueBool);
  // The caption and the toggle set point into the item itself, so an item copied elsewhere would
  // go on pointing at its source.
  EXPECT_EQ(b[1].part.caption.captionPtr, b[1].text);
  EXPECT_EQ(b[3].valueKind, ValueByte);
  EXPECT_EQ(b[3].part.list.toggleSet, &b[3].part.list.ownToggleSet);
  EXPECT_EQ(b[1].markFirst, -1);
  // Item 0 is the window in its own coordinates.
  EXPECT_EQ(b[0].rect.left, 0);
  EXPECT_EQ(b[0].rect.right, 400);
  EXPECT_EQ(b[0].rect.bottom, 300);

  // Shutting down unlinks the record, deletes its buffer and clears the item table, so the items
  // of b must not be touched after this. The dialog that stays open becomes the current one.
  ModDialog::Shutdown(b.record);
  EXPECT_FALSE(b.record.open);
  EXPECT_EQ(ModDialogTools::RootDialog.next, &a.record);
  EXPECT_EQ(a.record.prev, &ModDialogTools::RootDialog);
  EXPECT_EQ(b.items[1], nullptr);
  EXPECT_EQ(Buffer::Lookup("BetaDialBuffer"), nullptr);
  EXPECT_EQ(ModDialog::DialogPtr, &a.record);
  // A shut-down record can be prepared and opened again.
  EXPECT_TRUE(OpenOne(b, "Beta", "Beta"));
}

TEST_F(LifecycleTest, ASecondInitializeKeepsTheOpenDialog) {
  TestDialog<3> a;
  ASSERT_TRUE(OpenOne(a, "Alpha", "Alpha"));
  // The menu and the number of calls are kept to show that a repeated Initialize is harmless: it
  // reports success without running Fill, which would otherwise add the entry "one" a second time.
  ToolkitMenus::MenuRef menu = a[3].part.list.menu;
  const int calls = gFillCalls;
  EXPECT_TRUE(ModDialog::Initialize(a.record, 0, &Fill, nullptr, false, true, true, true, false, "Alpha"));
  EXPECT_EQ(gFillCalls, calls);
  EXPECT_EQ(a[3].part.list.menu, menu);
  EXPECT_EQ(a[3].part.list.entryCount, 1);
}

TEST_F(LifecycleTest, AFailedOpeningReleasesEverything) {
  TestDialog<3> a;
  ASSERT_TRUE(a.Prepare("Broken"));
  a[0].text[0] = 0;  // no title: no window can be made
  gFilled = &a;
  EXPECT_FALSE(ModDialog::Initialize(a.record, 0, &Fill, nullptr, false, true, true, true, false, "Broken"));
  EXPECT_FALSE(a.record.open);
  // A failed opening also gives back what Prepare had made, and the dialog is not in the chain.
  // That frees the buffer name, so the same record can be prepared and opened under it at the end.
  EXPECT_EQ(a.record.window, nullptr);
  EXPECT_EQ(Buffer::Lookup("BrokenDialBuffer"), nullptr);
  EXPECT_EQ(ModDialogTools::RootDialog.next, nullptr);
  EXPECT_TRUE(OpenOne(a, "Broken", "Broken"));
}

TEST_F(LifecycleTest, NamesAreCheckedAndReported) {
  struct Case {
    bool combined;
    const char* name;
    const char* id;
    const char* stored;
    const char* alert;
  };
  // With combined names the dialog's name is reduced to letters and digits, so "Amplifier: Main_1"
  // becomes "AmplifierMain1". Without them the name stays and the ID-name is checked: a blank or a
  // quote raises the alert, yet the dialog opens and keeps the ID-name as given.
  const Case cases[] = {
      {true, "Amplifier: Main_1", "x", "AmplifierMain1", ""},
      {true, " _ ", "x", "", ""},  // compacted to nothing, without a word
      {false, "Window", "My Window", "Window", "Illegal dialog name!"},
      {false, "Window2", "Q\"uote", "Window2", "Illegal dialog name!"},
      {false, "Window3", "Fine", "Window3", ""},
  };
  for (const Case& c : cases) {
    MacEnv::CombinedNames = c.combined;
    // The messages are emptied for each row, so an alert from the row before cannot count for this
    // one.
    Alert::ClearMessages();
    TestDialog<3> d;
    ASSERT_TRUE(OpenOne(d, c.name, c.id)) << c.name;
    EXPECT_STREQ(d.record.name, c.stored) << c.name;
    EXPECT_STREQ(d.record.idName, c.id);
    if (c.alert[0] != 0) {
      ASSERT_FALSE(Alert::Messages().empty()) << c.name;
      EXPECT_EQ(Alert::Messages().back(), c.alert);
    } else {
      EXPECT_TRUE(Alert::Messages().empty()) << c.name;
    }
    // The record ends with this round of the loop, so it has to leave the chain of open dialogs
    // first.
    ModDialog::Shutdown(d.record);
  }
  MacEnv::CombinedNames = false;
  TestDialog<3> named;
  ASSERT_TRUE(OpenOne(named, "Window", "My Window"));
  EXPECT_EQ(Notebook().back(), "Window -> ID-name \"My Window\" should not contain quotes or spaces!");
}

TEST_F(LifecycleTest, ATakenIdNameListsEveryOpenDialog) {
  TestDialog<3> a, b, c;
  ASSERT_TRUE(OpenOne(a, "First", "Same"));
  ASSERT_TRUE(OpenOne(b, "Second", "Other"));
  // Drops the lines written so far, as the whole notebook is compared below.
  NotebookCapture::ClearLines();
  ASSERT_TRUE(OpenOne(c, "Third", "SAME"));  // case does not matter; it still opens
  // The list follows the chain, newest first, and names every open dialog, not just the one that
  // holds the ID-name. The third dialog is not in it.
  const std::vector<std::string> expected = {"ID-name \"SAME\" (Third)", " is already taken: ",
                                             "   Other -> Second", "   Same -> First"};
  EXPECT_EQ(Notebook(), expected);
  EXPECT_TRUE(c.record.open);
}

TEST_F(LifecycleTest, FrontOnlyDialogsStayInFront) {
  TestDialog<3> keeper, normal, other;
  ASSERT_TRUE(OpenOne(keeper, "Keeper", "Keeper", true));
  ASSERT_TRUE(OpenOne(normal, "Normal", "Normal"));
  ASSERT_TRUE(OpenOne(other, "Other", "Other", true));
  // Puts the front-only dialog ahead of `other`, which was opened later, so that the next call has
  // something to stay behind.
  EXPECT_TRUE(ModDialog::BringToFront(keeper.record));
  ASSERT_EQ(ToolkitWindows::FrontWindow(), keeper.record.macWindow);
  EXPECT_TRUE(ModDialog::IsFrontOnly());
  // The call succeeds although the window does not reach the very front, so its result does not
  // mean that the dialog is now the front one.
  EXPECT_TRUE(ModDialog::BringToFront(normal.record));
  std::vector<ToolkitWindows::WindowRef> order = ToolkitWindows::WindowList();
  EXPECT_EQ(ToolkitWindows::FrontWindow(), keeper.record.macWindow);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[1], normal.record.macWindow);  // right behind the front-only dialog
  EXPECT_TRUE(ModDialog::BringToFront(other.record));  // front-only itself: goes in front
  EXPECT_EQ(ToolkitWindows::FrontWindow(), other.record.macWindow);
  EXPECT_TRUE(other.record.inFront);
  EXPECT_FALSE(other.record.done);
}

TEST_F(LifecycleTest, PositionPackingAndTitles) {
  TestDialog<3> a;
  ASSERT_TRUE(a.Prepare("Packer", 100, 200, 300, 190));  // top 10: under the menu bar
  gFilled = &a;
  ASSERT_TRUE(ModDialog::Initialize(a.record, 0, &Fill, nullptr, false, true, true, true, false, "Packer"));
  int32_t top, left, height, width;
  // The starting position is read back and not assumed, since a window asked for under the menu
  // bar need not open there.
  ModDialog::GetWindowPos(a.record, top, left, height, width);
  const int32_t top0 = top, left0 = left, height0 = height, width0 = width;
  // Zero means "leave as it is" for each of the four numbers. The next call therefore changes only
  // the top and the width.
  ModDialog::SetWindowPos(a.record, 0, 0, 0, 0);
  ModDialog::GetWindowPos(a.record, top, left, height, width);
  EXPECT_EQ(top, top0);
  EXPECT_EQ(left, left0);
  EXPECT_EQ(height, height0);
  EXPECT_EQ(width, width0);
  ModDialog::SetWindowPos(a.record, 150, 0, 0, 250);
  ModDialog::GetWindowPos(a.record, top, left, height, width);
  EXPECT_EQ(top, 150);
  EXPECT_EQ(height, height0);
  EXPECT_EQ(width, 250);

  // The title now differs from the dialog's name. The packed window shows the name, "Packer", and
  // unpacking must bring back both the title and the position set before.
  ModDialog::SetTitle(a.record, "Packed Title");
  ModDialog::Iconize(a.record);
  EXPECT_TRUE(a.record.packed);
  EXPECT_FALSE(a.record.contentsShown);
  const TT::Rect packed = ToolkitWindows::GetWindowContentRect(a.record.macWindow);
  EXPECT_GE(packed.top, 38);
  EXPECT_EQ(packed.right - packed.left, 136);
  char title[80];
  ToolkitWindows::GetWTitle(a.record.macWindow, title, sizeof title);
  EXPECT_STREQ(title, "Packer");
  ModDialog::Unpack(a.record);
  EXPECT_FALSE(a.record.packed);
  EXPECT_TRUE(a.record.contentsShown);
  ModDialog::GetWindowPos(a.record, top, left, height, width);
  EXPECT_EQ(top, 150);
  EXPECT_EQ(width, 250);
  ToolkitWindows::GetWTitle(a.record.macWindow, title, sizeof title);
  EXPECT_STREQ(title, "Packed Title");

  ModDialog::Hide(a.record);
  EXPECT_FALSE(a.record.visible);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(a.record.macWindow));
  ModDialog::Show(a.record);
  EXPECT_TRUE(a.record.contentsShown);
}

// Items whose one-line texts are wider than their rectangles, beside a
// two-line text.
TestDialog<3>* gNarrow = nullptr;
// Called by Initialize like Fill and finds its record through gNarrow. The carriage return in the
// third text separates its two lines.
void FillNarrow() {
  DialogRecord& r = gNarrow->record;
  ModDialogUt::FillTextField(r, 1, KindButton, "Long", false, "Very long caption", 10, 40, 40, 18);
  ModDialogUt::FillTextField(r, 2, KindText, "Readout", false, "478. M\xBD", 10, 70, 30, 18);
  ModDialogUt::FillTextField(r, 3, KindText, "Lines", false, "one\rtwo", 10, 100, 20, 30);
}

// The text size in effect for the first drawn text that starts with
// `text`: the last text-size opcode (0x000D) before its long-text opcode
// (0x0028) in a picture recorded while the item was drawn; -1 when missing.
int TextSizeOf(const std::vector<uint8_t>& d, const std::string& text) {
  int size = -1;
  // The first ten bytes are the picture's size word and its frame. Opcodes after them lie on even
  // offsets, hence the steps of two.
  for (size_t i = 10; i + 7 <= d.size(); i += 2) {
    if (d[i] != 0x00) continue;
    if (d[i + 1] == 0x0D) {
      size = static_cast<int16_t>((d[i + 2] << 8) | d[i + 3]);
      i += 2;  // past the size word
      continue;
    }
    // After the opcode come four bytes of position, a length byte at i + 6 and the characters from
    // i + 7. The length is checked against the end of the data before they are read, and an empty
    // segment is passed over because it would match any text.
    if (d[i + 1] == 0x28 && d[i + 6] > 0 && i + 7 + d[i + 6] <= d.size() &&
        text.compare(0, d[i + 6], reinterpret_cast<const char*>(&d[i + 7]), d[i + 6]) == 0)
      return size;
  }
  return -1;
}

// A text that does not fit its item is drawn at the item's size (times the
// font factor) and clipped to the rectangle, never made smaller.
TEST_F(LifecycleTest, ItemTextsAreDrawnAtTheItemsSizeAndClipped) {
  TestDialog<3> d;
  ASSERT_TRUE(d.Prepare("Narrow", 100, 300, 200, 160));
  gNarrow = &d;
  // Replaces the prepared items with default ones, so what they show comes from FillNarrow and
  // Initialize.
  for (int i = 1; i <= 3; ++i) d[i] = DialogItem{};
  ASSERT_TRUE(ModDialog::Initialize(d.record, 0, &FillNarrow, nullptr, false, true, true, true, false, "Narrow"));
  ModDialog::Show(d.record);
  // The font factor is global and each row changes it, so the old value is put back after the
  // loop.
  const double savedFactor = MacEnv::FontFactor;
  struct Case {
    int item;
    int16_t size;
    double factor;
    const char* first;  // the first segment drawn
    int expected;
  };
  const Case cases[] = {
      {1, 12, 1.0, "Very long caption", 12},
      {2, 14, 1.0, "478. M\xBD", 14},
      {1, 10, 1.25, "Very long caption", 13},  // 12.5 rounded
      {3, 12, 1.0, "one", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    MacEnv::FontFactor = c.factor;
    d[c.item].size = c.size;
    ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(d.record.macWindow);
    ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
    ToolkitDraw::SetPort(port);
    // A picture records the port that is current when it is opened. The window's port is therefore
    // chosen for opening and closing only, while UpdateItem runs with the caller's port and has to
    // select the window itself.
    ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitWindows::GetWindowPortBounds(d.record.macWindow));
    ToolkitDraw::SetPort(saved);
    ModDialog::UpdateItem(d.record, c.item);
    ToolkitDraw::SetPort(port);
    ToolkitDraw::ClosePicture();
    ToolkitDraw::SetPort(saved);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(TextSizeOf(pic->data, c.first), c.expected);
    ToolkitDraw::KillPicture(pic);
  }
  MacEnv::FontFactor = savedFactor;
}

// The answering procedures note their numbers here, so a test can see who was asked and in what
// order.
std::vector<int> gHeard;
bool Answer1(int32_t) {
  gHeard.push_back(1);
  return true;
}
bool Answer2(int32_t) {
  gHeard.push_back(2);
  return false;
}
bool Answer3(int32_t) {
  gHeard.push_back(3);
  return true;
}

TEST_F(LifecycleTest, ABroadcastStopsAtTheFirstRefusal) {
  TestDialog<3> a, b, c;
  ASSERT_TRUE(OpenOne(a, "A", "A"));
  ASSERT_TRUE(OpenOne(b, "B", "B"));
  ASSERT_TRUE(OpenOne(c, "C", "C"));
  // The dialog opened last comes first in the chain, so the order of asking is c, b, a.
  c.record.broadcastProc = &Answer1;  // first in the chain
  b.record.broadcastProc = &Answer2;
  a.record.broadcastProc = &Answer3;
  gHeard.clear();
  // True means that someone refused. The second dialog does, so the third is not asked and 3 is
  // missing from the list. When all agree, the result is false and three calls are noted.
  EXPECT_TRUE(ModDialog::DoBroadcast(2));
  EXPECT_EQ(gHeard, (std::vector<int>{1, 2}));
  b.record.broadcastProc = &Answer1;
  gHeard.clear();
  EXPECT_FALSE(ModDialog::DoBroadcast(3));
  EXPECT_EQ(gHeard.size(), 3u);
}

TEST_F(LifecycleTest, ScreenFactorsScaleItemsOnlyBeyondOnePercent) {
  struct Case {
    double factor;
    TT::Rect rect;
    int16_t base;
  };
  // The item filled below has the rectangle top 30, left 10, bottom 50, right 90. Factor 1.5 turns
  // this into 45, 15, 75, 135, while 1.005 is within one percent and changes nothing. `base` only
  // tells whether the text indents scale too: 14 to 21 and 4 to 6.
  const Case cases[] = {{1.005, {30, 10, 50, 90}, 0}, {1.5, {45, 15, 75, 135}, 1}};
  for (const Case& c : cases) {
    MacEnv::ScreenFactor = c.factor;
    TestDialog<3> d;
    ASSERT_TRUE(d.Prepare("Scaled"));
    gFilled = &d;
    ModDialogUt::FillTextField(d.record, 1, KindButton, "OK", false, "OK", 10, 50, 80, 20);
    d[1].textBase = 14;
    d[1].textLeft = 4;
    // No fill procedure is passed, so Initialize scales the item that was filled by hand above.
    ASSERT_TRUE(ModDialog::Initialize(d.record, 0, nullptr, nullptr, false, true, true, true, false, "Scaled"));
    EXPECT_TRUE(TT::EqualRect(d[1].rect, c.rect)) << c.factor;
    EXPECT_EQ(d[1].textBase, c.base ? 21 : 14) << c.factor;
    EXPECT_EQ(d[1].textLeft, c.base ? 6 : 4) << c.factor;
    ModDialog::Shutdown(d.record);
  }
}

TEST_F(LifecycleTest, OwnZoomRectanglesAndLayoutWriting) {
  TestDialog<3> a;
  ASSERT_TRUE(OpenOne(a, "Zoomer", "Zoomer"));
  // The zoom rectangle is given as left, top, width, height, so 50, 100, 300, 200 reaches to right
  // 350 and bottom 300. Zooming in afterwards brings back the 400 by 300 window.
  ModDialogUt::SetMaxZoom(a.record, 50, 100, 300, 200, false, false);
  ModWindow::ZoomOut(a.record.window);
  EXPECT_TRUE(TT::EqualRect(ToolkitWindows::GetWindowContentRect(a.record.macWindow), TT::Rect{100, 50, 300, 350}));
  ModWindow::ZoomIn(a.record.window);
  int32_t left = 0, top = 0, width = 0, height = 0;
  // The order here is left, top, width, height, while ModDialog::GetWindowPos gives top, left,
  // height, width.
  ModDialogUt::GetDialogPosition(a.record, left, top, width, height);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 300);

  // Layout files are written only when asked for all dialogs.
  const std::string folder = frametest::TempFolder();
  const std::string written = folder + "Zoomer.dia";
  // A file left over from an earlier run would spoil the check that nothing is written.
  std::remove(written.c_str());
  Strings::AssignStd(IODialog::DiaFilesPath, folder);
  ModDialog::StoreAndAlert(a.record, "Zoomer");
  EXPECT_FALSE(std::ifstream(written).good());
  ModDialog::WriteAllDialogs = true;
  ModDialog::StoreAndAlert(a.record, "Zoomer");
  EXPECT_TRUE(std::ifstream(written).good());
  std::remove(written.c_str());
  // The folder is joined to the file name as it stands, so it must end with its separator. A
  // folder that does not exist makes the writing fail, and the alert gives the full path.
  Strings::Assign(IODialog::DiaFilesPath, "no-such-folder/");
  ModDialog::StoreAndAlert(a.record, "Zoomer");
  EXPECT_EQ(Alert::Messages().back(), "Error storing: no-such-folder/Zoomer.dia");
  EXPECT_FALSE(a.record.storable);
}

}  // namespace
