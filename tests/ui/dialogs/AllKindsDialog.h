// A test window module with one item of every drawable kind, built with the
// construction calls the way a window module builds its dialog. Every item
// procedure notes its item in `calls`.
#pragma once

#include <string>
#include <vector>

#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace frametest {

// Builds one dialog that holds an item of each kind, binds variables, procedures and shortcuts to
// it, and wraps it in a fixture. OpenAllKinds points gAll at the dialog first, because the fill
// functions and item procedures are plain functions without arguments and reach it through that
// pointer. Initialize is given the two fill functions, and the bindings follow once it has
// succeeded. The enumerators are the item numbers: they start at 1, run without gaps and end in
// kLast, which sizes the TestDialog. A new item therefore goes before kCancel.
enum AllKindsItem {
  kOk = 1,
  kSwitch,
  kRadio,
  kCheck,
  kMulti,
  kText,
  kFramedText,
  kFramedNumber,
  kFramedBool,
  kDrag,
  kEdit,
  kList,
  kFramedList,
  kPane,
  kGraphics,
  kUser,
  kDrag2,
  kCancel,
  kLast = kCancel
};

// The items are given the addresses of these members, so the object has to stay in place for as
// long as the dialog is in use.
struct AllKinds {
  TestDialog<kLast> d;
  bool switchOn = false, radioOn = false, checkOn = false, framedBool = false, paneOn = false;
  uint16_t multi = 0;
  double number = 12.5;
  double drag = 20.0;
  char edit[40] = "hello";
  uint8_t list = 0;
  uint8_t framedList = 1;
  std::vector<int> calls;
};
// One dialog at a time: opening a second one sends the notes of both to the newer object.
inline AllKinds* gAll = nullptr;

// The procedure gets no argument that says which item ran, so the item number is a template
// argument and each item has a function of its own.
template <int I>
void Note() {
  gAll->calls.push_back(I);
}

inline void FillAllKinds() {
  DialogRecord& r = gAll->d.record;
  using U = ModDialogUt::DialogItem;
  (void)sizeof(U);
  ModDialogUt::FillTextField(r, kOk, KindButton, "OK", true, "OK", 10, 40, 80, 20);
  ModDialogUt::FillTextField(r, kSwitch, KindSwitch, "Switch", true, "Switch", 100, 40, 80, 20);
  ModDialogUt::FillTextField(r, kRadio, KindRadioButton, "Radio", true, "Radio", 190, 40, 80, 16);
  ModDialogUt::FillTextField(r, kCheck, KindCheckBox, "Check", true, "Check", 280, 40, 100, 16);
  ModDialogUt::FillTextField(r, kMulti, KindMultiCheck, "Multi", true, "", 10, 70, 100, 16);
  ModDialogUt::FillTextField(r, kText, KindText, "Text", false, "Static", 120, 70, 80, 16);
  ModDialogUt::FillTextField(r, kFramedText, KindFramedText, "Framed", false, "Framed", 210, 70, 80, 16);
  ModDialogUt::FillTextField(r, kFramedNumber, KindFramedNumber, "Number", false, "N: ", 300, 70, 90, 16);
  // A numeric item takes two calls: FillTextField gives it kind, place and caption, then
  // FillDragField adds the number format to the same item.
  ModDialogUt::FillDragField(r, kFramedNumber, "", 1, ValueReal, 8, 2, 0, 0, 0, 1, false, 0);
  ModDialogUt::FillTextField(r, kFramedBool, KindFramedBool, "Bool", false, "Bool", 10, 100, 80, 16);
  ModDialogUt::FillTextField(r, kDrag, KindDrag, "Drag", true, "", 100, 100, 90, 18);
  ModDialogUt::FillDragField(r, kDrag, "", 1, ValueReal, 8, 2, 0.1, -100, 100, 1, true, 0);
  ModDialogUt::FillTextField(r, kEdit, KindEditText, "Edit", true, "", 200, 100, 120, 18);
  ModDialogUt::FillTextField(r, kList, KindList, "List", true, "", 10, 130, 100, 18);
  ModDialogUt::FillTextField(r, kFramedList, KindFramedList, "FList", true, "", 120, 130, 100, 18);
  ModDialogUt::FillTextField(r, kPane, KindPane, "Pane", true, "Pane", 230, 130, 60, 18);
  ModDialogUt::FillTextField(r, kGraphics, KindGWindow, "Graph", false, "", 10, 200, 100, 50);
  ModDialogUt::FillTextField(r, kUser, KindUser, "User", false, "", 120, 200, 60, 40);
  ModDialogUt::FillTextField(r, kDrag2, KindDrag2, "Both", true, "<>", 200, 200, 40, 20);
  // Both targets name the same item, so one drag item is enough to serve this kind.
  r.items[kDrag2]->part.drag2.targetA = kDrag;
  r.items[kDrag2]->part.drag2.targetB = kDrag;
  ModDialogUt::FillTextField(r, kCancel, KindButton, "Cancel", true, "Cancel", 300, 280, 80, 20);
}

inline void ListsAfterFill() {
  DialogRecord& r = gAll->d.record;
  // Both lists get the same four entries, so tests can treat them alike; each menu list is created
  // before its entries are added.
  for (int item : {int(kList), int(kFramedList)}) {
    ModDialogUt::CreateMenuList(r, item, "");
    for (const char* e : {"zero", "one", "two", "three"}) ModDialogUt::AddListItem(r, item, Strings::CStr::Z(e));
  }
}

// Prepares and opens the dialog; gives it its variables, procedures and keys.
inline bool OpenAllKinds(AllKinds& a, const std::string& name = "All Kinds", bool frontOnly = false) {
  // This has to come before Initialize, whose fill functions read gAll. It stays set when opening
  // fails; the fixture's TearDown clears it.
  gAll = &a;
  if (!a.d.Prepare(name)) return false;
  DialogRecord& r = a.d.record;
  // The last argument is the name up to its first space: "All Kinds" gives "All", the word that
  // stands before each item in the key file. For a name without a space, find returns npos and
  // substr takes the whole name.
  if (!ModDialog::Initialize(r, 0, &FillAllKinds, &ListsAfterFill, false, true, true, true, frontOnly,
                             Strings::CStr::Of(name.substr(0, name.find(' '))))) {
    return false;
  }
  // Items without a value of their own pass nullptr as the variable. kGraphics and kDrag2 get no
  // procedure here, so their numbers do not turn up in `calls`.
  ModDialogUt::FillProcField(r, kOk, nullptr, &Note<kOk>, nullptr);
  ModDialogUt::FillProcField(r, kSwitch, &a.switchOn, &Note<kSwitch>, nullptr);
  ModDialogUt::FillProcField(r, kRadio, &a.radioOn, &Note<kRadio>, nullptr);
  ModDialogUt::FillProcField(r, kCheck, &a.checkOn, &Note<kCheck>, nullptr);
  ModDialogUt::FillProcField(r, kMulti, &a.multi, &Note<kMulti>, nullptr);
  a.d[kMulti].digits = 4;
  ModDialogUt::FillProcField(r, kText, nullptr, &Note<kText>, nullptr);
  ModDialogUt::FillProcField(r, kFramedText, nullptr, &Note<kFramedText>, nullptr);
  ModDialogUt::FillProcField(r, kFramedNumber, &a.number, &Note<kFramedNumber>, nullptr);
  ModDialogUt::FillProcField(r, kFramedBool, &a.framedBool, &Note<kFramedBool>, nullptr);
  ModDialogUt::FillProcField(r, kDrag, &a.drag, &Note<kDrag>, nullptr);
  ModDialogUt::FillProcField(r, kEdit, a.edit, &Note<kEdit>, nullptr);
  // The limit of 39 leaves the last of the 40 bytes of `edit` for the terminating zero.
  ModDialogUt::FillEdittextField(r, kEdit, a.edit, 39);
  ModDialogUt::FillProcField(r, kList, &a.list, &Note<kList>, nullptr);
  ModDialogUt::FillProcField(r, kFramedList, &a.framedList, &Note<kFramedList>, nullptr);
  ModDialogUt::FillProcField(r, kPane, &a.paneOn, &Note<kPane>, nullptr);
  ModDialogUt::FillProcField(r, kUser, nullptr, &Note<kUser>, nullptr);
  ModDialogUt::FillProcField(r, kCancel, nullptr, &Note<kCancel>, nullptr);
  ModDialogUt::SetCommandKey(r, kOk, KeyCharacter, 13, 0, false, true);
  ModDialogUt::SetCommandKey(r, kCancel, KeyCharacter, '.', ModCommand, false, false);
  // The key file tests clear this shortcut and expect it back from the file with its character and
  // anyModifier.
  ModDialogUt::SetCommandKey(r, kCheck, KeyCharacter, 'K', ModCommand, true, true);
  ModDialogUt::SetListCommandKeys(r, kList, KeyCharacter, '+', KeyCharacter, '-', 0, false, true);
  ModDialogUt::EnableItemInList(r, kList, 3, false);  // "two"
  return true;
}

// A fixture with the all-kinds dialog open, active and its first events read.
class AllKindsFixture : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    ASSERT_TRUE(OpenAllKinds(all));
    // The test does not run the dialog loop to activate the window, so the loop's two pointers are
    // set by hand, and before the first events are read.
    ModDialogLoop::ActiveTerminal = all.d.record.terminal;
    ModDialogLoop::ActiveDialogPtr = &all.d.record;
    Drain();
    // Cleared after Drain, so that procedures run while the dialog opened do not count as calls of
    // the test.
    all.calls.clear();
  }
  void TearDown() override {
    gAll = nullptr;
    // The dialog goes with the fixture: the loop must not point at it.
    if (ModDialogLoop::ActiveDialogPtr == &all.d.record) {
      // Done only while the loop still points at this dialog; a test that made another one active
      // keeps its choice.
      ModDialogLoop::ActiveDialogPtr = &ModDialogTools::RootDialog;
      ModDialogLoop::ActiveTerminal = nullptr;
    }
    FrameworkFixture::TearDown();
  }
  AllKinds all;
};

}  // namespace frametest
