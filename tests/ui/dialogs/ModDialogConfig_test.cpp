// The item configuration dialog: an item's rectangle, colours, font and key
// edited and applied, the window as item 0, Goto with names and numbers,
// the title, Cancel, key capture, and the dialog saved as a picture file.
#include "ui/dialogs/ModDialogConfig.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/FontPicker.h"
#include "ui/dialogs/ModDialogPopup.h"

namespace {

using namespace frametest;
namespace TD = ToolkitDialogs;
namespace TE = ToolkitEvents;

std::string gConfigFolder;
bool RespondConfig(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 3900) {  // the colour picker: dark blue
    TD::SetDialogItemText(d, 6, "0");
    TD::SetDialogItemText(d, 8, "0");
    TD::SetDialogItemText(d, 10, "9000");
    itemHit = 1;
    return true;
  }
  if (templateId == 3901) {  // the file chooser: the test folder
    TD::SetDialogItemText(d, 5, MacRoman::FromUtf8(gConfigFolder).c_str());  // dialog texts are Mac Roman
    itemHit = 1;
    return true;
  }
  return false;
}

class ConfigTest : public AllKindsFixture {
 protected:
  void SetUp() override {
    AllKindsFixture::SetUp();
    all.d.record.configurable = true;
    TD::SetResponder(&RespondConfig, nullptr);
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    ModDialogConfig::Shutdown();
    AllKindsFixture::TearDown();
  }
  void Configure(int32_t item) {
    int32_t n = item;
    ModDialogConfig::ConfigureDialog(all.d.record, n, nullptr);
    ASSERT_TRUE(ModDialogConfig::ConfigDialog.open);
  }
  DialogItem& Field(int item) { return *ModDialogConfig::ConfigDialog.items[item]; }
  void Set(int item, int32_t v) { *static_cast<int32_t*>(Field(item).value) = v; }
  void Press(int item) { ModDialog::Execute(ModDialogConfig::ConfigDialog, item); }
};

// The configuration dialog, opened on the first configuration click, lets
// colour and font broadcasts pass on to the windows opened before it.
std::vector<int32_t> gConfigMessages;
TEST_F(ConfigTest, BroadcastsPassTheConfigurationDialog) {
  Configure(kCheck);
  gConfigMessages.clear();
  all.d.record.broadcastProc = [](int32_t message) {
    gConfigMessages.push_back(message);
    return true;
  };
  EXPECT_FALSE(ModDialog::DoBroadcast(2));
  EXPECT_EQ(gConfigMessages, std::vector<int32_t>{2});
}

TEST_F(ConfigTest, PositionColourAndFlagsAreApplied) {
  DialogItem& check = all.d[kCheck];
  const TT::Rect box = check.part.box.boxRect;
  Configure(kCheck);
  EXPECT_STREQ(Field(0).text, "Configure: \"All Check\" (checkbox,macro)");
  Set(8, check.rect.left + 10);   // left
  // The width typed beyond its limit (4000): a press into the field (typed,
  // not dragged), the digits and Return, through the main loop.
  ModDialogLoop::ActiveDialogPtr = &ModDialogConfig::ConfigDialog;
  ModDialogLoop::ActiveTerminal = ModDialogConfig::ConfigDialog.terminal;
  Drain();
  Alert::ClearMessages();
  const TT::Point width = Middle(ModDialogConfig::ConfigDialog, Field(12));
  TE::PostMouseDown(width);  // held while typing: nothing more is queued yet
  TE::PostText("9999");
  TE::PostKeyDown(13, TT::VKey::Return);
  Drain();
  TE::PostMouseUp(width);
  Drain();
  EXPECT_EQ(*static_cast<int32_t*>(Field(12).value), 4000);
  EXPECT_TRUE(Alert::Messages().empty());
  Press(5);                       // back colour
  Press(3);                       // Update
  EXPECT_EQ(check.rect.right - check.rect.left, 4000);
  EXPECT_EQ(check.part.box.boxRect.left, box.left + 10);
  EXPECT_EQ(check.backColor.blue, 9000);
  Press(1);                       // Done
  EXPECT_FALSE(ModDialogConfig::ConfigDialog.visible);
}

// A text that fills its variable keeps every character through the
// configuration: a command-click on the edit field opens it, Return (the
// Done key) applies it, both through the main loop.
TEST_F(ConfigTest, DoneKeepsAFullTextWhole) {
  const std::string text = std::string(38, 'x') + "z";  // 39 characters and the end: all 40
  Strings::AssignStd(all.edit, text);
  ModDialogTools::ConfigMode = 1;
  TE::PostClick(Middle(all.d.record, all.d[kEdit]), TT::cmdKey);
  Drain();
  ASSERT_TRUE(ModDialogConfig::ConfigDialog.visible);
  ASSERT_EQ(ModDialogConfig::SelectedItem, kEdit);
  ModDialogLoop::ActiveDialogPtr = &ModDialogConfig::ConfigDialog;
  ModDialogLoop::ActiveTerminal = ModDialogConfig::ConfigDialog.terminal;
  TE::PostKeyDown(13, TT::VKey::Return);
  TE::PostKeyUp(13, TT::VKey::Return);
  Drain();
  ModDialogTools::ConfigMode = 2;
  EXPECT_FALSE(ModDialogConfig::ConfigDialog.visible);
  EXPECT_EQ(std::string(all.edit), text);
}

TEST_F(ConfigTest, TheWindowIsItemZero) {
  Configure(0);
  EXPECT_EQ(std::string(Field(0).text).rfind("Dialog: \"All\", All Kinds", 0), 0u);
  Set(8, 150);   // left
  Set(10, 450);  // bottom
  Set(12, 500);  // width
  Set(14, 250);  // height
  Press(1);
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(all.d.record, top, left, height, width);
  EXPECT_EQ(left, 150);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 250);
}

TEST_F(ConfigTest, GotoByNameAndNumber) {
  Configure(kCheck);
  char* go = static_cast<char*>(Field(6).value);
  Strings::Assign(Strings::Str(go, 80), "999");
  NotebookCapture::ClearLines();
  Press(6);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "## Error converting \"999\" to index of target item. ## ");
  EXPECT_EQ(ModDialogConfig::SelectedItem, kCheck);
  Strings::Assign(Strings::Str(go, 80), "drag");
  Press(6);
  EXPECT_EQ(ModDialogConfig::SelectedItem, kDrag);
  Strings::Assign(Strings::Str(go, 80), "nothing");
  Press(6);
  EXPECT_EQ(NotebookCapture::Lines().back().text, "#  Error: Item with name \"nothing\" not found. ## ");
}

TEST_F(ConfigTest, AnAbandonedKeyCaptureKeepsTheOldKey) {
  Configure(kOk);
  // With nothing to read the capture is given up and the old key stays.
  Press(34);
  Press(1);
  EXPECT_EQ(all.d[kOk].keyCode, KeyCharacter);
  EXPECT_EQ(all.d[kOk].keyChar, 13);
  // A click abandons the capture.
  Configure(kCancel);
  const char before = all.d[kCancel].keyChar;
  TE::PostMouseDown(Middle(ModDialogConfig::ConfigDialog, Field(1)));
  Press(34);
  Press(2);  // Cancel
  EXPECT_EQ(all.d[kCancel].keyChar, before);
}

TEST_F(ConfigTest, ATypedKeyBecomesTheItemsKey) {
  // The key typed while the key field blinks becomes the item's key; an item
  // that takes any modifier keeps only the capital character. A command key
  // is a menu shortcut, not a key for the field: the capture is abandoned.
  struct Case {
    int item;
    char typed;
    uint8_t virtualKey;
    uint16_t held;
    const char* shown;
    uint8_t keyCode;
    char keyChar;
    uint8_t modifiers;
  };
  const Case cases[] = {
      {kCancel, 'j', 0x26, TT::optionKey, "op-j", KeyCharacter, 'j', ModOption},
      {kCancel, 'j', 0x26, 0, "j", KeyCharacter, 'j', 0},
      {kCheck, 'q', 0x0C, TT::shiftKey, "Q", KeyCharacter, 'Q', 0},
      {kCancel, 0, 0x60, 0, "F5", KeyF1 + 4, 0, 0},
      {kOk, 'j', 0x26, TT::cmdKey, "return", KeyCharacter, 13, 0},
  };
  for (const Case& c : cases) {
    Configure(c.item);
    // The activate and deactivate events of the dialog coming to the front
    // are handled before the user can click the key field; a window event
    // read by the capture would abandon it.
    TE::EventRecord pending{};
    for (int i = 0; i < 20 && TE::WaitNextEvent(0xFFFF, pending, 0); ++i) {
    }
    TE::PostKeyDown(static_cast<uint8_t>(c.typed), c.virtualKey, c.held);
    Press(34);
    EXPECT_STREQ(Field(34).text, c.shown) << c.item << " " << c.typed;
    Press(1);  // Done
    const DialogItem& it = all.d[c.item];
    EXPECT_EQ(it.keyCode, c.keyCode) << c.item << " " << c.typed;
    EXPECT_EQ(it.keyChar, c.keyChar) << c.item << " " << c.typed;
    EXPECT_EQ(it.keyModifiers, c.modifiers) << c.item << " " << c.typed;
  }
}

// While the key field waits for a key, the modifier keys held are shown
// behind the old key: "return>op" for the OK button's Return with option
// held, "op" alone for an item without a key.
std::vector<std::string> gShownKeys;
void NoteKeyField(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  const std::string shown = ModDialogConfig::ConfigDialog.items[34]->text;
  if (gShownKeys.empty() || gShownKeys.back() != shown) gShownKeys.push_back(shown);
}
TEST_F(ConfigTest, HeldModifiersAreShownWithoutTheirDash) {
  struct Case {
    int item;
    uint16_t held;
    uint8_t virtualKey;
    const char* shown;
  };
  const Case cases[] = {
      {kOk, TT::optionKey, 0x3A, "return>op"},
      {kSwitch, TT::cmdKey, 0x37, "com"},
      {kOk, TT::cmdKey | TT::shiftKey, 0x38, "return>sh-com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Configure(c.item);
    TE::EventRecord pending{};
    for (int i = 0; i < 20 && TE::WaitNextEvent(0xFFFF, pending, 0); ++i) {
    }
    // The modifier goes down (and stays down) before the field is clicked.
    TE::PostKeyDown(0, c.virtualKey, c.held);
    ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, pending, 0));
    gShownKeys.clear();
    ModDialogTools::UserEventFilter = &NoteKeyField;
    Press(34);
    ModDialogTools::UserEventFilter = &ProbeFilter;
    EXPECT_NE(std::find(gShownKeys.begin(), gShownKeys.end(), c.shown), gShownKeys.end())
        << testing::PrintToString(gShownKeys);
    TE::PostKeyUp(0, c.virtualKey);
    ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, pending, 0));
    Press(2);  // Cancel
  }
}

// The picture goes into the folder chosen, also one whose name holds a
// character beyond ASCII (a micro sign).
TEST_F(ConfigTest, TheDialogIsSavedAsAPicture) {
  for (const char* folder : {"", "Bilder \xC2\xB5/"}) {
    gConfigFolder = frametest::TempFolder() + folder;
    std::filesystem::create_directories(gConfigFolder);
    Configure(kOk);
    Press(47);
    const std::string file = gConfigFolder + "Dialog.Pict";
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in.good()) << file;
    std::remove(file.c_str());
  }
}

// The window's fields show screen pixels, so Done and Cancel leave a window
// where it is under window scaling, and a typed width is its width on the
// screen.
TEST_F(ConfigTest, TheWindowKeepsItsPlaceUnderWindowScaling) {
  ModDialog::Shutdown(all.d.record);
  MacEnv::ScreenFactor = 1.5;
  ASSERT_TRUE(OpenAllKinds(all));
  all.d.record.configurable = true;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(all.d.record, top, left, height, width);
  for (int button : {1, 2}) {  // Done, Cancel
    Configure(0);
    Press(button);
    int32_t t = 0, l = 0, h = 0, w = 0;
    ModDialog::GetWindowPos(all.d.record, t, l, h, w);
    EXPECT_EQ(std::vector<int32_t>({t, l, h, w}), std::vector<int32_t>({top, left, height, width})) << button;
  }
  Configure(0);
  Set(12, width - 100);
  Press(1);
  int32_t t = 0, l = 0, h = 0, w = 0;
  ModDialog::GetWindowPos(all.d.record, t, l, h, w);
  EXPECT_EQ(w, width - 100);
  EXPECT_EQ(l, left);
}

// The style list switches the text styles of the item one by one: "bold"
// chosen from the list, and Done, make the item bold.
TEST_F(ConfigTest, TheStyleListSwitchesTextStyles) {
  Configure(kText);
  DialogRecord& c = ModDialogConfig::ConfigDialog;
  DialogItem& style = Field(32);
  // The release on entry 2 ("   bold") while entry 1 lies over the list.
  int32_t h = 0, v = 0;
  ModDialogTools::LocalToGlobal(c, style.rect.left, style.rect.top + style.textBase - 12, h, v);
  ASSERT_EQ(*static_cast<uint8_t*>(style.value), 0);
  const TT::Point bold{static_cast<int16_t>(v + 4 + ToolkitMenus::MenuItemHeight()), static_cast<int16_t>(h + 10)};
  TE::EventRecord pending{};
  for (int i = 0; i < 20 && TE::WaitNextEvent(0xFFFF, pending, 0); ++i) {
  }
  TE::PostMouseDown(Middle(c, style));
  ASSERT_TRUE(TE::WaitNextEvent(0xFFFF, pending, 0));
  TE::PostMouseMove(bold, TE::TickCount() + 1);
  TE::PostMouseUp(bold, 0, TE::TickCount() + 2);
  ModDialog::DialogPtr = &c;
  ModDialogTools::ActiveKey = KeyMouse;
  ModDialogPopup::PopupMenu(32);
  ModDialogTools::ActiveKey = 0;
  EXPECT_STREQ(style.text, "bold");
  Press(1);  // Done
  EXPECT_EQ(all.d[kText].style, 1);
}

// The user at the Font Picker: notes where its window opened, then leaves
// it with Return (Done) or Escape (Cancel) without choosing anything.
struct PickerVisit {
  uint8_t key = 27;
  bool left = false;
  bool found = false;
  WindowParameters at{};
};
PickerVisit gVisit;
void LeavePicker(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (gVisit.left || !FontPicker::IsOpen()) return;
  gVisit.left = true;
  for (DialogRecord* r = ModDialogTools::RootDialog.next; r != nullptr; r = r->next) {
    if (std::string(r->name) != "FontPicker") continue;
    ModDialogUt::UpdateWindowPosition(*r);
    gVisit.at = r->position;
    gVisit.found = true;
  }
  TE::PostKeyDown(gVisit.key, gVisit.key == 13 ? 0x24 : 0x35);
}

// Under a font factor the picker is offered the item's size divided by it:
// leaving the picker without a choice, by Cancel or by Done, keeps the
// item's own size (13 / 1.5 rounds to 9, and 9 x 1.5 would round to 14).
TEST_F(ConfigTest, LeavingTheFontPickerKeepsTheItemsSize) {
  MacEnv::FontFactor = 1.5;
  all.d[kText].size = 13;
  for (const uint8_t key : {uint8_t{27}, uint8_t{13}}) {
    SCOPED_TRACE(int(key));
    Configure(kText);
    gVisit = PickerVisit{};
    gVisit.key = key;
    ModDialogTools::UserEventFilter = &LeavePicker;
    Press(29);  // Font
    ModDialogTools::UserEventFilter = &frametest::ProbeFilter;
    EXPECT_TRUE(gVisit.found);
    EXPECT_EQ(*static_cast<int32_t*>(Field(30).value), 13);
    Press(1);  // Done
    EXPECT_EQ(all.d[kText].size, 13);
  }
  MacEnv::FontFactor = 1.0;
}

// The picker opens at the configuration window's left and 100 pixels below
// its top on the screen, also under window scaling.
TEST_F(ConfigTest, TheFontPickerOpensAtTheWindowUnderWindowScaling) {
  for (const double factor : {1.0, 1.5}) {
    SCOPED_TRACE(factor);
    ModDialogConfig::Shutdown();
    ModDialog::Shutdown(all.d.record);
    MacEnv::ScreenFactor = factor;
    ASSERT_TRUE(OpenAllKinds(all));
    all.d.record.configurable = true;
    Configure(kText);
    ModDialogUt::UpdateWindowPosition(ModDialogConfig::ConfigDialog);
    const WindowParameters config = ModDialogConfig::ConfigDialog.position;
    gVisit = PickerVisit{};
    ModDialogTools::UserEventFilter = &LeavePicker;
    Press(29);  // Font
    ModDialogTools::UserEventFilter = &frametest::ProbeFilter;
    ASSERT_TRUE(gVisit.found);
    EXPECT_NEAR(gVisit.at.left, config.left, 1);
    EXPECT_NEAR(gVisit.at.top, config.top + 100, 1);
    Press(2);  // Cancel
  }
}

}  // namespace
