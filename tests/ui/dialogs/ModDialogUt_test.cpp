// Dialog records and item construction: preparing a record, the item
// template, definitions with their name rules, lists, value checks, number
// checks and key texts.
#include "ui/dialogs/ModDialogUt.h"

#include <cmath>
#include <limits>

#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;

// Adds no dialog of its own, because preparing the record is itself what these tests examine.
class RecordTest : public FrameworkFixture {};

TEST_F(RecordTest, InitializeRecordPreparesItemsFromTheTemplate) {
  TestDialog<3> d;
  // The position is given as left, bottom, width and height, in that order. The top is therefore
  // 400 - 300 = 100 and the right edge 100 + 250 = 350.
  ASSERT_TRUE(d.Prepare("Font Selection", 100, 400, 250, 300));
  DialogRecord& r = d.record;
  EXPECT_EQ(r.position.top, 100);
  EXPECT_EQ(r.position.bottom, 400);
  EXPECT_EQ(r.position.left, 100);
  EXPECT_EQ(r.position.right, 350);
  EXPECT_FALSE(r.open);
  EXPECT_EQ(r.lastItem, 3);
  // The buffer name is built from the dialog's name with the blank replaced by an underscore,
  // while the title in item 0 and the record's name keep the blank.
  EXPECT_NE(Buffer::Lookup("Font_SelectionDialBuffer"), nullptr);
  EXPECT_STREQ(d[0].text, "Font Selection");
  EXPECT_STREQ(r.name, "Font Selection");
  // Starts at 1, as item 0 stands for the window and holds its title. The others are unknown in
  // kind and invisible until they are filled, but already enabled and executable.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(d[i].kind, KindNotKnown);
    EXPECT_FALSE(d[i].visible);
    EXPECT_TRUE(d[i].enabled);
    EXPECT_TRUE(d[i].executable);
    EXPECT_EQ(d[i].size, 12);
    EXPECT_EQ(d[i].lineSpacing, 15);
    // Until a variable is attached, the value pointer leads to storage inside the item, so an
    // unattached item can still be read and written.
    EXPECT_EQ(d[i].value, static_cast<void*>(d[i].ownValue));
    EXPECT_EQ(d[i].scale, 1.0);
  }
  // A negative height comes out ordered.
  TestDialog<1> e;
  // The top comes to 100 - (-80) = 180, below the bottom at 100, and the two are swapped.
  ASSERT_TRUE(e.Prepare("Other", 10, 100, 50, -80));
  EXPECT_EQ(e.record.position.top, 100);
  EXPECT_EQ(e.record.position.bottom, 180);
}

TEST_F(RecordTest, BufferNamesMustBeFreeAndTablesLargeEnough) {
  TestDialog<2> first, second;
  ASSERT_TRUE(first.Prepare("Font Selection"));
  // The first dialog still holds the buffer of that name, so the second preparation fails and
  // reports the name that is taken.
  EXPECT_FALSE(second.Prepare("Font Selection"));
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Dialog buffer \"Font_SelectionDialBuffer\" already exists!");
  // "/" and blanks map to the same buffer name.
  EXPECT_FALSE(second.Prepare("Font/Selection"));

  // An empty name: the buffer "DialBuffer" and the title as name.
  DialogRecord r{};
  // Three entries have the indexes 0 to 2, which is just enough for a last item of 2.
  ItemVector items[3] = {};
  ASSERT_TRUE(ModDialogUt::InitializeRecord(r, items, false, false, "Title", "", 0, 12, 2, 0, 100, 50, 50, 0));
  EXPECT_NE(Buffer::Lookup("DialBuffer"), nullptr);
  EXPECT_STREQ(r.name, "Title");

  // A last item above the table's highest index is refused.
  DialogRecord small{};
  // Two entries end at index 1, but a last item of 5 is asked for. The refusal has to come before
  // a buffer is left behind, as the lookup after it shows.
  ItemVector two[2] = {};
  EXPECT_FALSE(ModDialogUt::InitializeRecord(small, two, false, false, "Small", "Small", 0, 12, 5, 0, 100, 50, 50, 0));
  EXPECT_EQ(Buffer::Lookup("SmallDialBuffer"), nullptr);
  // This record was made without a TestDialog, so the test clears it and deletes its buffer
  // itself, which frees the name "DialBuffer" again.
  ModDialogUt::ClearRecord(r);
  Buffer::NamedBuffer b = Buffer::Lookup("DialBuffer");
  Buffer::Delete(b);
}

TEST_F(RecordTest, ClearedRecordsCarryTheDefaultProcedures) {
  DialogRecord r{};
  // After clearing, each procedure tested here can be called without a check for null. The
  // defaults agree to closing, broadcasts and execution, while the help procedure answers false.
  ModDialogUt::ClearRecord(r);
  EXPECT_TRUE(r.commandKeysOn);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.closeProc(0));
  EXPECT_TRUE(r.broadcastProc(2));
  EXPECT_TRUE(r.mayExecuteProc(1));
  EXPECT_FALSE(r.helpProc(1));
  struct Case {
    int size, spacing;
  };
  // The rows agree with 1.25 times the size, rounded: 10 gives 12.5 and so 13, 9 gives 11.25 and
  // so 11. Size 0 gives 0.
  for (const Case& c : {Case{12, 15}, Case{9, 11}, Case{10, 13}, Case{7, 9}, Case{0, 0}})
    EXPECT_EQ(ModDialogUt::DefaultLineSpacing(c.size), c.spacing) << c.size;
  // Four different bytes make the result unambiguous: reading 0x04 means the address is that of
  // the least significant byte, wherever the machine's byte order puts it.
  int32_t wide = 0x01020304;
  EXPECT_EQ(*static_cast<uint8_t*>(ModDialogUt::LowByteAdr(&wide, 3)), 0x04);
}

// Each test starts with a freshly prepared dialog "Control" whose items 1 to 6 are not yet
// defined.
class ConstructionTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the framework is ready when the dialog is prepared. If the
    // assertion below fails, the test body is not run.
    FrameworkFixture::SetUp();
    ASSERT_TRUE(d.Prepare("Control"));
  }
  TestDialog<6> d;
};

TEST_F(ConstructionTest, FillTextFieldPlacesTheItemAndAppliesTheNameRules) {
  // As with the window, the vertical position given is the bottom edge: 50 with a height of 20
  // puts the top at 30, and left 10 with width 100 puts the right edge at 110.
  ModDialogUt::FillTextField(d.record, 1, KindButton, "Start", true, "Go", 10, 50, 100, 20);
  EXPECT_EQ(d[1].rect.top, 30);
  EXPECT_EQ(d[1].rect.left, 10);
  EXPECT_EQ(d[1].rect.bottom, 50);
  EXPECT_EQ(d[1].rect.right, 110);
  EXPECT_TRUE(d[1].visible);
  EXPECT_EQ(d[1].alignment, 1);
  EXPECT_STREQ(d[1].text, "Go");

  // Item names must differ within a dialog. The later item is the one that loses: it stays unknown
  // in kind, and the notebook line names both indexes.
  ModDialogUt::FillTextField(d.record, 2, KindButton, "Start", true, "Again", 10, 80, 100, 20);
  EXPECT_EQ(d[2].kind, KindNotKnown);  // left undefined
  ASSERT_FALSE(Notebook().empty());
  EXPECT_EQ(Notebook().back(), "Control[2]: same name as item[1]: \"Start\".");

  // Storable dialogs need names.
  d.record.storable = true;
  ModDialogUt::FillTextField(d.record, 3, KindText, "", false, "x", 0, 10, 10, 10);
  EXPECT_EQ(d[3].kind, KindNotKnown);
  EXPECT_EQ(Notebook().back(), "Control[3]: ItemName cannot be empty.");

  // Out of range does nothing.
  ModDialogUt::FillTextField(d.record, 7, KindText, "Far", false, "x", 0, 10, 10, 10);
  ModDialogUt::FillTextField(d.record, 0, KindText, "Zero", false, "x", 0, 10, 10, 10);
  EXPECT_EQ(d[0].kind, KindNotKnown);
}

TEST_F(ConstructionTest, CombinedNamesCarryTheDialogName) {
  MacEnv::CombinedNames = true;
  ModDialog::WriteAllDialogs = true;
  ModDialogUt::FillTextField(d.record, 1, KindButton, "Start", true, "Go", 10, 50, 100, 20);
  EXPECT_STREQ(d[1].name, "Control_Start");
  // An illegal character is reported but not refused: the name is stored with its prefix all the
  // same. Only the repeated name further down leaves its item undefined.
  ModDialogUt::FillTextField(d.record, 2, KindButton, "Bad:Name", true, "Go", 10, 80, 100, 20);
  EXPECT_STREQ(d[2].name, "Control_Bad:Name");
  EXPECT_EQ(Notebook().back(), "Control[2] -> \"Bad:Name\": illegal characters in ItemName.");
  ModDialogUt::FillTextField(d.record, 3, KindButton, "Start", true, "Go", 10, 110, 100, 20);
  EXPECT_EQ(d[3].kind, KindNotKnown);  // the stored name carries the prefix and is compared as stored
}

TEST_F(ConstructionTest, CheckBoxesGetBoxesByHeight) {
  struct Case {
    int16_t height, side, pitch;
  };
  // The rows lie on both sides of each step: a height of 15 still gets the 12-pixel box, 14 and 13
  // get 8 pixels, and 12 gets 6. The box starts 3 pixels inside the item, so left 20 gives 23.
  const Case cases[] = {{16, 12, 14}, {15, 12, 14}, {14, 8, 11}, {13, 8, 11}, {12, 6, 9}};
  for (const Case& c : cases) {
    // Item 1 is filled again in each round under the same name, which works because the name rule
    // compares it with the other items and not with itself.
    ModDialogUt::FillTextField(d.record, 1, KindCheckBox, "Box", false, "b", 20, 100, 80, c.height);
    const BoxPart& box = d[1].part.box;
    EXPECT_EQ(box.boxRect.left, 23) << c.height;
    EXPECT_EQ(box.boxRect.right - box.boxRect.left, c.side) << c.height;
    EXPECT_EQ(box.boxRect.bottom - box.boxRect.top, c.side) << c.height;
    EXPECT_EQ(box.boxPitch, c.pitch) << c.height;
    EXPECT_EQ(box.labelGap, c.pitch + 1) << c.height;
    EXPECT_EQ(box.lastBit, -1);
  }
}

TEST_F(ConstructionTest, DragFieldsSetLimitsOnlyForDragItems) {
  ModDialogUt::FillTextField(d.record, 1, KindFramedNumber, "Shown", false, "V: ", 10, 50, 100, 20);
  // The call passes the limits -5 and 5 for a framed number, which takes over the format and the
  // scale but keeps its limits at 0. The label from FillTextField must also survive this call.
  ModDialogUt::FillDragField(d.record, 1, " mV", 3, ValueReal, 8, 3, 0.1, -5, 5, 1000, true, 0);
  EXPECT_EQ(d[1].numberFormat, 3);
  EXPECT_EQ(d[1].scale, 1000);
  EXPECT_EQ(d[1].min, 0);
  EXPECT_EQ(d[1].max, 0);
  EXPECT_STREQ(d[1].part.label, "V: ");
  ModDialogUt::FillTextField(d.record, 2, KindDrag, "Dragged", false, "", 10, 80, 100, 20);
  ModDialogUt::FillDragField(d.record, 2, " mV", 1, ValueInt16, 8, 1, 1, -5, 5, 0, true, 0);
  EXPECT_EQ(d[2].min, -5);
  EXPECT_EQ(d[2].max, 5);
  EXPECT_EQ(d[2].scale, 1.0);  // 0 keeps the old factor
  // Neither 0.1 nor 2 is among the arguments above: these are the starting values that a drag item
  // gets for its speed.
  EXPECT_EQ(d[2].part.drag.startFactor, 0.1);
  EXPECT_EQ(d[2].part.drag.pixelsPerStep, 2);
}

TEST_F(ConstructionTest, ListsGrowKeepSeparatorsAndShiftOnRemoval) {
  ModDialogUt::FillTextField(d.record, 1, KindList, "Mode", false, "", 10, 50, 100, 20);
  ModDialogUt::CreateMenuList(d.record, 1, "");
  for (int i = 1; i <= 10; ++i) ModDialogUt::AddListItem(d.record, 1, Strings::CStr::Of("e" + std::to_string(i)));
  // Ten entries fill the first block exactly. The eleventh doubles the room to 20 and the
  // twenty-first doubles it to 40.
  EXPECT_EQ(d[1].part.list.entryCapacity, 10);
  // A separator takes up an entry number like any other text but counts as disabled.
  ModDialogUt::AddListItem(d.record, 1, "-");
  EXPECT_EQ(d[1].part.list.entryCapacity, 20);
  EXPECT_FALSE(ModDialogUt::ItemEnabled(d.record, 1, 11));
  for (int i = 12; i <= 21; ++i) ModDialogUt::AddListItem(d.record, 1, Strings::CStr::Of("e" + std::to_string(i)));
  EXPECT_EQ(d[1].part.list.entryCapacity, 40);
  EXPECT_EQ(d[1].part.list.entryCount, 21);
  EXPECT_EQ(ToolkitMenus::CountMenuItems(d[1].part.list.menu), 21);

  // A middle entry removed: later texts and flags move up with the menu.
  ModDialogUt::EnableItemInList(d.record, 1, 4, false);
  ModDialogUt::RemoveItemFromList(d.record, 1, 3);
  char text[80];
  ModDialogUt::GetListText(d.record, 1, 3, text);
  EXPECT_STREQ(text, "e4");
  EXPECT_FALSE(ModDialogUt::ItemEnabled(d.record, 1, 3));
  EXPECT_EQ(ToolkitMenus::CountMenuItems(d[1].part.list.menu), 20);
  char menuText[80];
  // The list keeps its texts apart from the menu's, so both are read to show that they moved
  // together.
  ToolkitMenus::GetMenuItemText(d[1].part.list.menu, 3, menuText, sizeof menuText);
  EXPECT_STREQ(menuText, "e4");

  // Units and leading blanks; invalid entries give nothing.
  ModDialogUt::ChangeListText(d.record, 1, 1, "   10");
  Strings::Assign(d[1].unit, " ms");
  ModDialogUt::GetListText(d.record, 1, 1, text);
  EXPECT_STREQ(text, "10 ms");
  ModDialogUt::GetListText(d.record, 1, 99, text);
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(ModDialogUt::ItemEnabled(d.record, 1, 0));
}

TEST_F(ConstructionTest, CheckOneValueKeepsVariablesInTheirRange) {
  ModDialogUt::FillTextField(d.record, 1, KindMultiCheck, "Set", false, "", 10, 50, 200, 16);
  d[1].valueKind = ValueSet16;
  // For a set, digits is the number of bits in use. With 3 only bits 0 to 2 are kept, so bit 5 is
  // cleared. A count of 20 is cut to 16, the width of the variable, and the set is then left
  // whole.
  uint16_t set = (1u << 0) | (1u << 2) | (1u << 5);
  d[1].value = &set;
  d[1].digits = 3;
  ModDialogUt::CheckOneValue(d.record, 1);
  EXPECT_EQ(set, (1u << 0) | (1u << 2));
  d[1].digits = 20;
  set = 0xF0F0;
  ModDialogUt::CheckOneValue(d.record, 1);
  EXPECT_EQ(d[1].digits, 16);
  EXPECT_EQ(set, 0xF0F0);

  // Drag items: limits, then the value type (a byte saturates at 255).
  ModDialogUt::FillTextField(d.record, 2, KindDrag, "Drag", false, "", 10, 80, 100, 20);
  ModDialogUt::FillDragField(d.record, 2, "", 1, ValueByte, 6, 1, 1, 0, 1000, 1, false, 0);
  uint8_t byte = 0;
  d[2].value = &byte;
  d[2].valueKind = ValueByte;
  double real = 0;
  struct Case {
    uint8_t kind;
    double in, out;
  };
  // Every integer store is clamped to its type and rounded.
  const Case cases[] = {{ValueByte, 700, 255}, {ValueInt16, 70000, 32767}, {ValueInt16, -2.5, -3},
                        {ValueInt32, 1e12, 1000}, {ValueReal, -7, 0}};
  int16_t i16 = 0;
  int32_t i32 = 0;
  for (const Case& c : cases) {
    d[2].valueKind = c.kind;
    // The 16-bit rows get limits wider than their type, so that 32767 can come only from the
    // type's own range.
    d[2].min = c.kind == ValueInt16 ? -40000 : 0;
    d[2].max = c.kind == ValueInt16 ? 40000 : 1000;
    d[2].value = c.kind == ValueByte ? static_cast<void*>(&byte) : c.kind == ValueInt16 ? static_cast<void*>(&i16)
                 : c.kind == ValueInt32 ? static_cast<void*>(&i32) : static_cast<void*>(&real);
    // Storing reports success even when the value had to be clamped.
    EXPECT_TRUE(StoreReal(d[2], c.in));
    ModDialogUt::CheckOneValue(d.record, 2);
    EXPECT_EQ(ValueAsReal(d[2]), c.out) << static_cast<int>(c.kind) << " " << c.in;
  }
  // NaN and infinities never reach integer variables.
  d[2].valueKind = ValueInt32;
  d[2].value = &i32;
  i32 = 5;
  EXPECT_FALSE(StoreReal(d[2], std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(StoreReal(d[2], std::numeric_limits<double>::infinity()));
  EXPECT_EQ(i32, 5);
}

TEST_F(ConstructionTest, CheckNumberConvertsScalesAndLimits) {
  struct Case {
    const char* text;
    double min, max, scale;
    bool isReal, alert, ok;
    double value;
  };
  // The number is divided by the scale before it is limited: 0.5 with scale 2 gives 0.25. A value
  // out of range is moved to the nearer limit without an alert, but is refused when the alert is
  // asked for. A rest after the number is accepted only behind a blank, so "12 sweeps" passes and
  // "1e9x" does not.
  const Case cases[] = {
      {"0.5", 0, 1, 2, true, false, true, 0.25},
      {"2", 0, 1, 1, true, false, true, 1},
      {"-3", 0, 1, 1, false, false, true, 0},
      {"1.5m", 0, 1, 1, true, false, true, 0.0015},
      {"abc", 0, 1, 1, true, false, false, 7},
      {"2", 0, 1, 1, true, true, false, 7},
      {"12", 0, 100, 1, false, false, true, 12},
      // an integer is the whole text's number, exponent and prefix included
      {"1e9", 0, 2147483647, 1, false, false, true, 1e9},
      {"2e1", 0, 100, 1, false, false, true, 20},
      {"1.5k", 0, 2000, 1, false, false, true, 1500},
      {"12 sweeps", 0, 100, 1, false, false, true, 12},
      {"1e9x", 0, 100, 1, false, false, false, 7},
      {"2.5x", 0, 100, 1, false, false, false, 7},
      {"INF", 0, 100, 1, false, false, false, 7},
  };
  for (const Case& c : cases) {
    // 7 is a marker: a refused text must leave the variable untouched, so the failing rows expect
    // to find it again.
    double value = 7;
    EXPECT_EQ(ModDialogUt::CheckNumber(Strings::CStr::Z(c.text), c.min, c.max, c.scale, value, c.isReal, c.alert),
              c.ok)
        << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  // Only the sixth row asks for an alert, so the last message is its report, with both limits
  // shown to two decimals.
  EXPECT_EQ(Alert::Messages().back(), "Number must be >=  0.00 and <=  1.00 !");
  double value = 0;
  // For a real, an infinity is accepted and not held to the maximum of 1, unlike in the integer
  // row of the table.
  EXPECT_TRUE(ModDialogUt::CheckNumber("INF", 0, 1, 2, value, true, false));
  EXPECT_TRUE(std::isinf(value));
}

TEST_F(ConstructionTest, KeyToStringNamesKeys) {
  struct Case {
    uint8_t code;
    char ch;
    uint8_t mods;
    bool ok;
    const char* text;
  };
  // The character decides for code 2: control characters are named as letters, so 1 reads "ctr-A"
  // with or without the control modifier, except for keys with names of their own such as return
  // and esc. With command held, shift is not mentioned. For the other codes the key itself is
  // named, and an unnamed one gives false.
  const Case cases[] = {
      {2, 'S', ModShift | ModCommand, true, "com-S"}, {2, 's', ModShift, true, "sh-s"},
      {2, 1, 0, true, "ctr-A"},                        {2, 1, ModControl, true, "ctr-A"},
      {2, 13, 0, true, "return"},                      {2, 27, ModOption, true, "op-esc"},
      {2, 32, 0, true, "space"},                       {26, 0, ModOption, true, "op-F2"},
      {9, 0, 0, true, "nu 2"},                         {17, 0, 0, true, "enter"},
      {43, 0, ModCapsLock, true, "cap-p-down"},        {47, 0, 0, true, "delete"},
      {48, 0, 0, false, ""},                           {1, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    // Old text in the buffer shows that a failed call empties it and does not leave the previous
    // name standing.
    char text[80] = "old";
    EXPECT_EQ(ModDialogUt::KeyToString(c.code, c.ch, c.mods, text), c.ok) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
