// Pop-up lists: browsing applies entries live, a withdrawn choice restores
// the old value, choosing the selected entry again runs nothing, check-box
// entries toggle bits, macros and command keys do not pop up, and the
// global filter keeps running while the menu is held open.
#include "ui/dialogs/ModDialogPopup.h"

#include "platform/toolkit/ToolkitMenus.h"
#include "tests/ui/dialogs/AllKindsDialog.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

std::vector<uint8_t> gPopupModes;
std::vector<uint8_t> gValues;
uint8_t* gList = nullptr;
void NoteList() {
  gPopupModes.push_back(ModDialog::GetSelectionMode());
  gValues.push_back(*gList);
}

class PopupTest : public AllKindsFixture {
 protected:
  void SetUp() override {
    AllKindsFixture::SetUp();
    gList = &all.list;
    gPopupModes.clear();
    gValues.clear();
    all.d[kList].executeProc = &NoteList;
    ModDialog::DialogPtr = &all.d.record;
  }
  // The global point of entry n while entry `current` + 1 lies over the item.
  TT::Point Entry(int n) {
    const DialogItem& it = all.d[kList];
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(all.d.record, it.rect.left, it.rect.top + it.textBase - 12, h, v);
    const int row = n - (all.list + 1);
    return TT::Point{static_cast<int16_t>(v + 4 + row * ToolkitMenus::MenuItemHeight()),
                     static_cast<int16_t>(h + 10)};
  }
  // Presses on the item, rests on the entries given (ticks apart) and
  // releases at the last point; then pops the list up.
  void Pop(std::vector<TT::Point> path, uint32_t ticksApart = 1, uint8_t key = KeyMouse) {
    const uint32_t t0 = TE::TickCount() + 1;
    TE::PostMouseDown(Middle(all.d.record, all.d[kList]), 0, t0);
    TE::EventRecord down{};
    ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, down, 0));
    uint32_t t = t0;
    for (const TT::Point& p : path) TE::PostMouseMove(p, t += ticksApart);
    TE::PostMouseUp(path.back(), 0, t + 1);
    ModDialogTools::ActiveKey = key;
    ModDialogPopup::PopupMenu(kList);
    ModDialogTools::ActiveKey = 0;
  }
};

TEST_F(PopupTest, BrowsingAppliesEnabledEntries) {
  all.list = 0;
  ModDialogTools::MenuHookItem = kList;
  ModDialogTools::ActiveSelectionMode = 1;
  const int16_t id = all.d[kList].part.list.menuId;
  std::vector<std::string> texts;
  for (int16_t entry : {2, 3, 4}) {
    ModDialogPopup::PopupMenuEventHandler(ToolkitMenus::MenuEvent::Target, id, entry, nullptr);
    texts.push_back(all.d[kList].text);
  }
  // Entry 3 ("two") is disabled: shown, but never applied.
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(gValues, (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(gPopupModes, (std::vector<uint8_t>{1, 1}));
  // Another menu's entries change nothing.
  ModDialogPopup::PopupMenuEventHandler(ToolkitMenus::MenuEvent::Target, 99, 2, nullptr);
  EXPECT_EQ(all.list, 3);
  ModDialogTools::MenuHookItem = 0;
  ModDialogTools::ActiveSelectionMode = 0;
}

TEST_F(PopupTest, TheReleaseChooses) {
  all.list = 0;
  Pop({Entry(2), Entry(4)});
  EXPECT_EQ(all.list, 3);
  ASSERT_FALSE(gPopupModes.empty());
  EXPECT_EQ(gPopupModes.back(), 3);
  EXPECT_EQ(gValues.back(), 3);
  EXPECT_EQ(ModDialogTools::MenuHookItem, 0);
  EXPECT_FALSE(ModDialogPopup::TimerInstalled());
}

TEST_F(PopupTest, AWithdrawnChoiceRestoresAndRunsOnceMore) {
  all.list = 1;
  const TT::Point outside{static_cast<int16_t>(Entry(4).v + 200), static_cast<int16_t>(Entry(4).h + 300)};
  Pop({Entry(4), outside});
  EXPECT_EQ(all.list, 1);
  ASSERT_FALSE(gPopupModes.empty());
  EXPECT_EQ(gPopupModes.back(), 2);
  EXPECT_EQ(gValues.back(), 1);
  // Choosing the selected entry runs nothing, unless asked to always run.
  gPopupModes.clear();
  Pop({Entry(2)});
  EXPECT_TRUE(std::find(gPopupModes.begin(), gPopupModes.end(), 3) == gPopupModes.end());
  all.d[kList].executeAlways = true;
  gPopupModes.clear();
  Pop({Entry(2)});
  EXPECT_EQ(gPopupModes.back(), 3);
}

TEST_F(PopupTest, CheckBoxEntriesToggleBits) {
  uint16_t set = 0b01;
  DialogItem& it = all.d[kList];
  ModDialogUt::AddListItem(all.d.record, kList, "first flag");
  ModDialogUt::AddListItem(all.d.record, kList, "second flag");
  it.part.list.toggleSet = &set;
  it.part.list.firstToggle = 5;
  all.list = 1;
  Pop({Entry(6)});
  EXPECT_EQ(set, 0b11);
  EXPECT_EQ(all.list, 1);
  it.part.list.toggleSet = nullptr;
  it.part.list.firstToggle = 0;
}

TEST_F(PopupTest, MacrosAndCommandKeysDoNotPopUp) {
  all.list = 2;
  ModDialogTools::ActiveKey = KeyCharacter;
  ModDialogPopup::PopupMenu(kList);
  EXPECT_EQ(gPopupModes, std::vector<uint8_t>{3});
  EXPECT_EQ(gValues, std::vector<uint8_t>{2});
}

TEST_F(PopupTest, TheFilterRunsWhileTheMenuIsHeldOpen) {
  all.list = 0;
  gProbe = Probe{};
  // Resting on the first entry for one second (60 ticks).
  std::vector<TT::Point> path(20, Entry(1));
  Pop(path, 3);
  const int fromTracking = gProbe.calls - gProbe.fromMainLoop;
  EXPECT_GE(fromTracking, 18);
  EXPECT_FALSE(ModDialogPopup::TimerInstalled());
}

TEST_F(PopupTest, ListsHoldAtMost256Entries) {
  for (int i = 0; i < 300; ++i) ModDialogUt::AddListItem(all.d.record, kFramedList, "entry");
  EXPECT_EQ(all.d[kFramedList].part.list.entryCount, 256);
}

}  // namespace

// Every list of a window makes its menu with the same number; each pop-up
// still shows, and chooses from, its own entries, one list after the other.
TEST_F(PopupTest, EachListPopsUpItsOwnEntries) {
  ModDialogUt::CreateMenuList(all.d.record, kFramedList, "");
  for (const char* e : {"red", "green", "blue", "cyan", "magenta", "yellow"}) {
    ModDialogUt::AddListItem(all.d.record, kFramedList, Strings::CStr::Z(e));
  }
  // Entry n of a list's menu, opened with the selected entry over the item.
  auto entry = [&](int item, uint8_t selected, int n) {
    const DialogItem& it = all.d[item];
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(all.d.record, it.rect.left, it.rect.top + it.textBase - 12, h, v);
    const int row = n - (selected + 1);
    return TT::Point{static_cast<int16_t>(v + 4 + row * ToolkitMenus::MenuItemHeight()),
                     static_cast<int16_t>(h + 10)};
  };
  auto pop = [&](int item, TT::Point at) {
    TE::FlushEvents(0xFFFF, 0);  // the release of the pop-up before
    TE::PostMouseDown(Middle(all.d.record, all.d[item]));
    TE::EventRecord down{};
    ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, down, 0));
    TE::PostMouseMove(at, TE::TickCount() + 1);
    TE::PostMouseUp(at, 0, TE::TickCount() + 2);
    ModDialogTools::ActiveKey = KeyMouse;
    ModDialogPopup::PopupMenu(item);
    ModDialogTools::ActiveKey = 0;
  };
  all.list = 0;
  all.framedList = 0;
  pop(kList, entry(kList, 0, 4));
  EXPECT_EQ(all.list, 3);
  EXPECT_STREQ(all.d[kList].text, "three");
  // The sixth entry exists only in the framed list; the third is disabled
  // only in the other list.
  pop(kFramedList, entry(kFramedList, 0, 6));
  EXPECT_EQ(all.framedList, 5);
  EXPECT_STREQ(all.d[kFramedList].text, "yellow");
  pop(kFramedList, entry(kFramedList, 5, 3));
  EXPECT_EQ(all.framedList, 2);
  EXPECT_STREQ(all.d[kFramedList].text, "blue");
  pop(kList, entry(kList, 3, 2));
  EXPECT_EQ(all.list, 1);
  EXPECT_STREQ(all.d[kList].text, "one");
}
