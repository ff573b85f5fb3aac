// Dialog tools: coordinates, dialogs of windows, item defaults, captured
// values, number-to-text conversion and its way back through an edit, and
// the names of key events.
#include "ui/dialogs/ModDialogTools.h"

#include <cmath>

#include "ui/dialogs/ModDialogIcons.h"
#include "ui/windows/ModMenus.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/windows/ANSIEvents.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

// Adds only a shortcut to the shared fixture, whose open dialog is reached as `all`: the record is
// all.d.record and item n is all.d[n].
class ToolsTest : public AllKindsFixture {
 protected:
  // ConvertToString takes just an item number and works on the dialog that DialogPtr names, so the
  // pointer is set before each conversion. The result lands in the item's text field, and the
  // returned string is a copy that a later conversion cannot change.
  std::string Shown(int item) {
    ModDialog::DialogPtr = &all.d.record;
    ModDialogTools::ConvertToString(item);
    return all.d[item].text;
  }
};

TEST_F(ToolsTest, RectanglesScaleAboutTheOriginOrTheTopOfTheScreen) {
  TT::Rect r{10, 10, 30, 50};
  // Here the largest edge would come to 50 * 1.0005 = 50.025, so whole coordinates have to stay as
  // they are. With 1.5 each edge is multiplied from zero: 10 becomes 15 and 50 becomes 75.
  ModDialogTools::ScaleRect(r, 1.0005);
  EXPECT_TRUE(TT::EqualRect(r, TT::Rect{10, 10, 30, 50}));
  ModDialogTools::ScaleRect(r, 1.5);
  EXPECT_TRUE(TT::EqualRect(r, TT::Rect{15, 15, 45, 75}));
  // The origin is read at run time, so the expected values hold wherever it lies. ScaleCoords
  // stretches only the distance below it: a top 10 under the origin moves to 20 under it, and a
  // bottom 30 under it moves to 60.
  const int16_t origin = static_cast<int16_t>(ModDialogTools::TopOrigin());
  TT::Rect w{static_cast<int16_t>(origin + 10), 10, static_cast<int16_t>(origin + 30), 50};
  ModDialogTools::ScaleCoords(w, 2.0);
  EXPECT_EQ(w.top, origin + 20);
  EXPECT_EQ(w.bottom, origin + 60);
}

TEST_F(ToolsTest, WindowsMapBackToTheirDialogsOnly) {
  DialogRecord& r = all.d.record;
  EXPECT_EQ(ModDialogTools::MacWindowToDialogPtr(r.macWindow), &r);
  EXPECT_EQ(ModDialogTools::MacWindowToDialogPtr(nullptr), nullptr);
  // A second open dialog supplies a record that is valid but belongs to another window, which
  // makes the check below stricter than one with a null or random reference value.
  AllKinds other;
  ASSERT_TRUE(OpenAllKinds(other, "Other Dialog"));
  // A reference value that names a dialog of another window gives none.
  ToolkitWindows::SetWRefCon(r.macWindow, reinterpret_cast<intptr_t>(&other.d.record));
  EXPECT_EQ(ModDialogTools::MacWindowToDialogPtr(r.macWindow), nullptr);
  // The window gets its own record back before the test ends, and gAll is pointed at the fixture's
  // dialog again, because `other` goes out of scope here and must not stay behind in a global
  // pointer.
  ToolkitWindows::SetWRefCon(r.macWindow, reinterpret_cast<intptr_t>(&r));
  gAll = &all;
}

TEST_F(ToolsTest, ItemFontsKeepSetIndentsAndRightAlignment) {
  ModDialog::DialogPtr = &all.d.record;
  DialogItem& it = all.d[kText];
  // Indents other than zero count as set, and UpdateItemFont leaves them alone.
  it.textLeft = 7;
  it.textBase = 9;
  ModDialogTools::UpdateItemFont(kText);
  EXPECT_EQ(it.textLeft, 7);
  EXPECT_EQ(it.textBase, 9);
  // Zero means not yet set. With alignment 2 the base line is worked out from the font but
  // textLeft stays 0; with alignment 0 the same zero is replaced by the default indent of 3.
  it.textLeft = 0;
  it.textBase = 0;
  it.alignment = 2;
  ModDialogTools::UpdateItemFont(kText);
  EXPECT_EQ(it.textLeft, 0);
  EXPECT_GT(it.textBase, 0);
  it.alignment = 0;
  ModDialogTools::UpdateItemFont(kText);
  EXPECT_EQ(it.textLeft, 3);
}

// The lambdas passed to SafeExecution capture nothing, so they count their runs in this variable
// at namespace scope.
int gExecuted = 0;
TEST_F(ToolsTest, SafeExecutionSkipsItemsBeyondTheDialog) {
  ModDialog::DialogPtr = &all.d.record;
  gExecuted = 0;
  // kLast + 1 is the first number past the item table, so the action must be dropped before
  // anything looks the item up.
  ModDialogTools::SafeExecution(kLast + 1, [] { ++gExecuted; });
  EXPECT_EQ(gExecuted, 0);
  ModDialogTools::SafeExecution(kOk, [] { ++gExecuted; });
  EXPECT_EQ(gExecuted, 1);
  // A valid item number is not enough: the dialog's mayExecuteProc is asked as well, and its
  // refusal leaves the count at 1.
  all.d.record.mayExecuteProc = [](int32_t) { return false; };
  ModDialogTools::SafeExecution(kOk, [] { ++gExecuted; });
  EXPECT_EQ(gExecuted, 1);
}

TEST_F(ToolsTest, StoreItemValueCapturesAbsoluteAndRelativeChanges) {
  DialogRecord& r = all.d.record;
  MacroItem step;
  // A 16-bit set: absolute, then the relative change of one bit.
  all.multi = 0b0101;
  // This absolute capture goes into r.lastValue, which is the baseline that relative captures are
  // measured against. The loop below writes to `step` instead, so the baseline stays 0b0101 for
  // all rows.
  ModDialogTools::StoreItemValue(r, kMulti, r.lastValue, false);
  EXPECT_EQ(r.lastValue.value.pair.word, 0b0101);
  struct Case {
    uint16_t now;
    int16_t value, setNumber;
  };
  // `value` is the changed bit, negative when it was switched off, and `setNumber` is the plain
  // bit number. From 0b0101 to 0b1101 bit 3 comes on, giving 3 and 3; to 0b0001 bit 2 goes off,
  // giving -2 and 2. Bit 0 going off is written as -16, since zero has no sign, and no change at
  // all gives 0 with bit number 16.
  const Case cases[] = {{0b1101, 3, 3}, {0b0101, 0, 16}, {0b0100, -16, 0}, {0b0111, 1, 1}, {0b0001, -2, 2}};
  for (const Case& c : cases) {
    all.multi = c.now;
    // The flag is set again before each relative capture, so no row depends on what the call
    // before it left there.
    ModDialogTools::WasRelativeChange = true;
    ModDialogTools::StoreItemValue(r, kMulti, step, true);
    EXPECT_EQ(step.value.pair.word, c.value) << c.now;
    EXPECT_EQ(step.value.pair.second, c.setNumber) << c.now;
    EXPECT_EQ(step.item, kMulti);
  }
  // Reals, relative to the last value.
  all.drag = 5;
  // The baseline is now 5, so a value of 7.5 is captured as 2.5 when relative and as 7.5 when
  // absolute.
  ModDialogTools::StoreItemValue(r, kDrag, r.lastValue, false);
  all.drag = 7.5;
  ModDialogTools::WasRelativeChange = true;
  ModDialogTools::StoreItemValue(r, kDrag, step, true);
  EXPECT_DOUBLE_EQ(step.value.real, 2.5);
  ModDialogTools::StoreItemValue(r, kDrag, step, false);
  EXPECT_DOUBLE_EQ(step.value.real, 7.5);
  EXPECT_STREQ(step.name, "All");
  // Texts, menus, keys and numbers outside the dialog.
  ModDialogTools::StoreItemValue(r, kEdit, step, false);
  EXPECT_STREQ(step.text, "hello");
  ModMenus::InitModule();
  int32_t notebook = 0;
  ModMenus::CreateMenu(notebook, "Notebook");
  ASSERT_NE(notebook, 0);
  ModMenus::SelectedMenu = notebook;
  ModMenus::SelectedItem = 3;
  // Item -2 stands for a menu choice and not for an item of the dialog: the name becomes "@", the
  // menu and entry come from SelectedMenu and SelectedItem, and the text is the menu's title.
  ModDialogTools::StoreItemValue(r, -2, step, false);
  EXPECT_STREQ(step.name, "@");
  EXPECT_EQ(step.menu, notebook);
  EXPECT_EQ(step.value.int32, 3);
  EXPECT_STREQ(step.text, "Notebook");
  // A number above the last item is captured as item 0, while -1 passes through unchanged, so
  // negative numbers must not be treated like numbers that are too large.
  ModDialogTools::StoreItemValue(r, kLast + 1, step, false);
  EXPECT_EQ(step.item, 0);
  ModDialogTools::StoreItemValue(r, -1, step, false);
  EXPECT_EQ(step.item, -1);
}

TEST_F(ToolsTest, NumbersAreShownWithFormatsUnitsAndZeroTexts) {
  // Each row sets the item's fields afresh, stores a value and compares the complete text, so
  // blanks in front and before the unit count too.
  struct Case {
    uint8_t valueKind, format;
    int16_t length, digits;
    const char* unit;
    double scale;
    uint8_t zeroText, alignment;
    double value;
    const char* text;
  };
  // The stored value is multiplied by the scale for display: 0.0125 with scale 1000 shows 12.50,
  // and the integer 5 with scale 0.5 shows 2.5. Alignment 0 keeps the leading blanks that
  // alignment 1 drops. Format 0 rounds 2.5 to 3, format 3 picks a prefix but gives none to 1e-30,
  // and a zero text replaces the number only when the value is 0. A boolean is written out with 5
  // digits and cut to one letter with 4.
  const Case cases[] = {
      {ValueReal, 1, 8, 2, "", 1, 0, 1, 12.5, "12.50"},
      {ValueReal, 1, 8, 2, " V", 1000, 0, 0, 0.0125, " 12.50 V"},
      {ValueReal, 1, 8, 3, "", 1, 0, 1, 0.5, "0.500"},
      {ValueReal, 3, 8, 6, " V", 1, 0, 1, 0.00123, "1.23 mV"},
      {ValueReal, 3, 8, 6, " V", 1, 0, 1, 1.5, "1.50 V"},
      {ValueReal, 2, 12, 9, "", 1, 0, 1, 12345, "1.23E+04"},
      {ValueReal, 3, 8, 6, " V", 1, 0, 1, 1e-30, "0.00 V"},
      {ValueReal, 0, 8, 4, "", 1, 0, 1, 2.5, "3"},
      {ValueReal, 1, 8, 2, "", 1, 1, 1, 0, "Off"},
      {ValueReal, 1, 8, 2, "", 1, 1, 0, 0, "      Off"},
      {ValueReal, 1, 8, 2, "", 1, 2, 1, 0, "---"},
      {ValueInt32, 0, 6, 5, " ms", 1, 0, 1, -42, "-42 ms"},
      {ValueInt16, 0, 6, 5, "", 1, 0, 1, 300, "300"},
      {ValueByte, 0, 6, 3, "", 1, 0, 1, 255, "255"},
      {ValueInt32, 1, 8, 1, "", 0.5, 0, 1, 5, "2.5"},
      {ValueBool, 0, 8, 5, "", 1, 0, 1, 1, "TRUE"},
      {ValueBool, 0, 8, 4, " on", 1, 0, 1, 0, "F on"},
  };
  DialogItem& it = all.d[kDrag];
  double real = 0;
  int32_t i32 = 0;
  int16_t i16 = 0;
  uint8_t byte = 0;
  for (const Case& c : cases) {
    it.valueKind = c.valueKind;
    // The item holds an untyped pointer and valueKind tells how to read it, so the two must change
    // together. A boolean shares the byte variable.
    it.value = c.valueKind == ValueReal ? static_cast<void*>(&real) : c.valueKind == ValueInt32 ? static_cast<void*>(&i32)
               : c.valueKind == ValueInt16 ? static_cast<void*>(&i16) : static_cast<void*>(&byte);
    it.numberFormat = c.format;
    it.length = c.length;
    it.digits = c.digits;
    Strings::Assign(it.unit, Strings::CStr::Z(c.unit));
    it.scale = c.scale;
    it.zeroText = c.zeroText;
    it.alignment = c.alignment;
    EXPECT_TRUE(StoreReal(it, c.value));
    // The kind is cast to int because a uint8_t would be printed as a character.
    EXPECT_EQ(Shown(kDrag), c.text) << c.value << " " << static_cast<int>(c.valueKind);
  }
}

// A window whose units can use eight characters (one more than an item's
// unit field keeps) draws its numbers with the whole unit: the prefix of an
// engineering number joins it as it joins a short one, and the item's own
// unit field is left as it is.
TEST_F(ToolsTest, NumbersTakeAWholeUnitGivenByTheWindow) {
  struct Case {
    uint8_t valueKind, format;
    int16_t length, digits;
    const char* unit;
    double value;
    const char* text;
  };
  // The blank that opens a unit stays in front of the prefix, so 0.00123 gives "1.23 m" followed
  // by "mOsm/kg". The third unit differs from the second only in its eighth character, which shows
  // that the last one is not cut. "counts/s" has no blank and follows the digits directly.
  const Case cases[] = {
      {ValueReal, 3, 8, 6, " mOsm/kg", 0.00123, "1.23 mmOsm/kg"},
      {ValueReal, 3, 8, 6, " mOsm/kg", 1.5, "1.50 mOsm/kg"},
      {ValueReal, 3, 8, 6, " mOsm/kX", 1.5, "1.50 mOsm/kX"},
      {ValueReal, 1, 14, 2, "counts/s", 12.5, "12.50counts/s"},
      {ValueInt32, 0, 6, 5, " cnt/min", -42, "-42 cnt/min"},
  };
  DialogItem& it = all.d[kDrag];
  double real = 0;
  int32_t i32 = 0;
  // A recognisable text in the unit field shows after each conversion that the unit passed as an
  // argument was used without being stored.
  Strings::Assign(it.unit, " kept");
  for (const Case& c : cases) {
    it.valueKind = c.valueKind;
    it.value = c.valueKind == ValueReal ? static_cast<void*>(&real) : static_cast<void*>(&i32);
    it.numberFormat = c.format;
    it.length = c.length;
    it.digits = c.digits;
    it.scale = 1;
    it.zeroText = 0;
    it.alignment = 1;
    EXPECT_TRUE(StoreReal(it, c.value));
    ModDialog::DialogPtr = &all.d.record;
    ModDialogTools::ConvertToString(kDrag, Strings::CStr::Z(c.unit));
    EXPECT_STREQ(it.text, c.text) << c.unit;
    EXPECT_STREQ(it.unit, " kept");
  }
  // The framed number puts its label in front, as with its own unit.
  DialogItem& framed = all.d[kFramedNumber];
  double shown = 12.5;
  framed.value = &shown;
  // The full text needs all 16 places: 3 for the label "N: ", 5 for 12.50 and 8 for the unit.
  framed.length = 16;
  framed.alignment = 1;
  ModDialog::DialogPtr = &all.d.record;
  ModDialogIcons::FrameNumberWithUnit(kFramedNumber, Strings::CStr::Z(" mOsm/kg"));
  EXPECT_STREQ(framed.text, "N: 12.50 mOsm/kg");
  // The plain call shows no unit, so the one passed to the call before has not stayed with the
  // item.
  ModDialogIcons::FrameNumber(kFramedNumber);
  EXPECT_STREQ(framed.text, "N: 12.50");
}

TEST_F(ToolsTest, NumbersRoundTripThroughTheirText) {
  struct Case {
    uint8_t valueKind, format;
    int16_t digits;
    const char* unit;
    double scale, value;
  };
  const Case cases[] = {
      {ValueReal, 3, 7, " V", 1, 0.00125},  {ValueReal, 3, 7, " A", 1, 2.5e-12}, {ValueReal, 1, 3, "", 1, -3.25},
      {ValueReal32, 1, 2, " mV", 1000, 0.0125}, {ValueInt32, 0, 6, " ms", 1, -1234}, {ValueInt16, 0, 5, "", 1, 321},
      {ValueByte, 0, 3, "", 1, 200},       {ValueBool, 0, 5, "", 1, 1},          {ValueBool, 0, 5, "", 1, 0},
      {ValueReal, 3, 7, "", 1, 4.7e6},
  };
  DialogItem& it = all.d[kDrag];
  // Eight aligned bytes can hold any of the kinds in the table, so one buffer serves every row.
  // StoreReal writes it in the new kind before it is read.
  alignas(8) uint8_t storage[8] = {};
  // The limits are set far outside the table's values, so that a difference can come only from the
  // conversion and not from clamping.
  it.min = -1e30;
  it.max = 1e30;
  it.value = storage;
  for (const Case& c : cases) {
    it.valueKind = c.valueKind;
    it.numberFormat = c.format;
    it.length = 14;
    it.digits = c.digits;
    Strings::Assign(it.unit, Strings::CStr::Z(c.unit));
    it.scale = c.scale;
    it.zeroText = 0;
    it.alignment = 0;
    EXPECT_TRUE(StoreReal(it, c.value));
    const std::string text = Shown(kDrag);
    // The variable is moved away from the expected value first: to 99, or to the opposite state
    // for a boolean. Otherwise a typed text that was ignored would still pass.
    EXPECT_TRUE(StoreReal(it, c.valueKind == ValueBool ? 1 - c.value : 99));
    Shown(kDrag);  // the item shows the other value while the text is typed
    // Type the shown text into the item and read it back.
    all.d.record.editItem = kDrag;
    // The text and the closing Return are queued before Process starts the edit, so that it finds
    // its whole input waiting.
    TE::PostText(text.c_str());
    TE::PostKeyDown(13, 0x24);
    ModDialog::DialogPtr = &all.d.record;
    ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr);
    // The shown text has fewer digits than the variable, hence the relative tolerance of one
    // thousandth. For an expected 0 the tolerance is 0 too, so the boolean must match exactly.
    EXPECT_NEAR(ValueAsReal(it), c.value, std::fabs(c.value) * 1e-3) << "\"" << text << "\"";
    EXPECT_TRUE(ModDialogTools::ConversionOK) << text;
  }
  // Typed with a prefix before the unit, or without a unit.
  it.valueKind = ValueReal;
  it.numberFormat = 3;
  Strings::Assign(it.unit, " V");
  // The digits, length and scale of the last table row still apply. All three spellings mean
  // 0.002: the prefix m counts with the unit or without it, and a bare number is taken in the base
  // unit.
  for (const char* typed : {"2 mV", "2m", "0.002"}) {
    EXPECT_TRUE(StoreReal(it, 99));
    Shown(kDrag);
    TE::PostText(typed);
    TE::PostKeyDown(13, 0x24);
    ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr);
    EXPECT_DOUBLE_EQ(ValueAsReal(it), 0.002) << typed;
  }
  // An empty or blank unit never cuts the typed text.
  it.numberFormat = 1;
  for (const char* unit : {"", " ", "  "}) {
    Strings::Assign(it.unit, Strings::CStr::Z(unit));
    EXPECT_TRUE(StoreReal(it, 99));
    Shown(kDrag);
    TE::PostText("20.5");
    TE::PostKeyDown(13, 0x24);
    ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr);
    EXPECT_DOUBLE_EQ(ValueAsReal(it), 20.5) << "\"" << unit << "\"";
  }
  // Infinities and NaN never reach an integer variable.
  it.valueKind = ValueInt32;
  for (const char* typed : {"INF", "NAN"}) {
    // The 5 is rewritten because the buffer last held a real. It must survive the refused input,
    // and ConversionOK is the sign that the input was refused.
    EXPECT_TRUE(StoreReal(it, 5));
    Shown(kDrag);
    TE::PostText(typed);
    TE::PostKeyDown(13, 0x24);
    ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr);
    EXPECT_EQ(ValueAsReal(it), 5) << typed;
    EXPECT_FALSE(ModDialogTools::ConversionOK) << typed;
  }
}

// A field in integer format takes whole numbers only: a fraction typed into
// it is refused and the variable keeps its value, whether it holds an
// integer or a real; a magnitude letter or an exponent that makes a whole
// number is taken.
TEST_F(ToolsTest, IntegerFieldsRefuseFractions) {
  struct Case {
    uint8_t valueKind;
    const char* typed;
    bool ok;
    double value;
  };
  // The result decides, not the spelling: 0.25k is the whole number 250 and is taken, while 1.5e0
  // is still 1.5 and is refused. Refused rows expect the 5 stored beforehand, and no accepted row
  // gives 5. Words after a blank, as in "12 sweeps", are ignored.
  const Case cases[] = {
      {ValueInt32, "2.5", false, 5},  {ValueReal, "2.5", false, 5},  {ValueInt16, "-0.5", false, 5},
      {ValueInt32, "1.5e0", false, 5}, {ValueReal, "0.25k", true, 250}, {ValueInt32, "1k", true, 1000},
      {ValueInt32, "2e1", true, 20},  {ValueReal, "12", true, 12},   {ValueInt32, "12 sweeps", true, 12},
  };
  DialogItem& it = all.d[kDrag];
  alignas(8) uint8_t storage[8] = {};
  it.min = -1e6;
  it.max = 1e6;
  it.value = storage;
  it.numberFormat = 0;
  it.length = 14;
  it.digits = 6;
  Strings::Assign(it.unit, "");
  it.scale = 1;
  it.zeroText = 0;
  it.alignment = 0;
  all.d.record.editItem = kDrag;
  ModDialog::DialogPtr = &all.d.record;
  for (const Case& c : cases) {
    it.valueKind = c.valueKind;
    EXPECT_TRUE(StoreReal(it, 5));
    Shown(kDrag);
    TE::PostText(c.typed);
    TE::PostKeyDown(13, 0x24);
    ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr);
    EXPECT_EQ(ValueAsReal(it), c.value) << c.typed;
    EXPECT_EQ(ModDialogTools::ConversionOK, c.ok) << c.typed;
  }
}

TEST_F(ToolsTest, KeyEventsAreDescribed) {
  // The window event is described with the title of the window it hit, so FoundWindow has to be
  // set for the first row.
  ANSIEvents::FoundWindow = all.d.record.macWindow;
  struct Case {
    uint8_t code, character, modifiers;
    std::string text;
  };
  // Modifiers are bits whose names are added at the end: 3 gives both command and shift, 8 gives
  // option. Code 29 has no name here and falls back to its numbers, and code 1 gives an empty
  // text.
  const Case cases[] = {
      {55, 0, 3, "KeyWindow     :     0   All Kinds command shift"},
      {29, 0, 0, "Key:  29,   Char:  0"},
      {2, 'a', 8, "KeyCharacter  :   a option"},
      {62, 1, 0, "KeyOSEvent    :     1"},
      {1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    char text[160] = {};
    ModDialogTools::DecodeKey(c.code, c.character, c.modifiers, text);
    EXPECT_EQ(std::string(text), c.text);
  }
  char name[40];
  ModDialogTools::KeyName(KeyMouseStillDown, name);
  EXPECT_STREQ(name, "KeyMouseStillDown");
}

}  // namespace
