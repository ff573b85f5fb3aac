// Performing macro steps on a dialog: absolute and relative values of every
// value kind, lists with disabled entries, key and menu steps, command-key
// assignments, arrays of steps, and restoring a refused value.
#include "ui/windows/ModMenus.h"
#include "tests/ui/dialogs/AllKindsDialog.h"

namespace {

using namespace frametest;

// Replays recorded macro steps on a dialog and checks the values, procedure calls and key
// assignments they leave behind. Most tests put a start value in the fixture, build a step with
// Step, fill in its value or key, and pass it to Play. Play sets WasRelativeChange just before
// PlaybackItem, so one step can be replayed as an assignment or as a change. Procedures and
// filters capture nothing and report through globals such as gKeys, gMenuItem and gAll.
class PlaybackTest : public AllKindsFixture {
 protected:
  // Clears the whole step first, so a test sets just the fields it cares about. The item number
  // also selects the kind of step: -1 is a key press, -2 a menu choice, and 0 ends an array of
  // steps.
  MacroItem Step(int item) {
    MacroItem s;
    ClearMacroItem(s);
    s.item = static_cast<int16_t>(item);
    return s;
  }
  void Play(MacroItem s, bool relative, bool execute = true) {
    ModDialogTools::WasRelativeChange = relative;
    ModDialog::PlaybackItem(all.d.record, s, execute);
  }
};

TEST_F(PlaybackTest, NumbersAreAssignedOrAdded) {
  struct Case {
    uint8_t valueKind;
    double start, recorded;
    bool relative;
    double result;
  };
  // Relative rows add and absolute rows replace: 5 and 2 give 7 or 2. A byte also keeps to its own
  // range inside the wider item limits, so 3 - 9 ends at 0 although the minimum is -1000.
  const Case cases[] = {
      {ValueInt16, 5, 2, true, 7},     {ValueInt16, 5, 2, false, 2},   {ValueReal, 1.5, -0.25, true, 1.25},
      {ValueInt32, 10, -20, true, -10}, {ValueByte, 250, 10, true, 100}, {ValueByte, 3, -9, true, 0},
      {ValueByte, 7, 42, false, 42},    {ValueReal32, 2, 0.5, false, 0.5},
  };
  DialogItem& it = all.d[kDrag];
  // One buffer serves each value kind in turn, so it needs the size and alignment of the largest,
  // an 8-byte real.
  alignas(8) uint8_t storage[8] = {};
  it.value = storage;
  it.min = -1000;
  it.max = 1000;
  for (const Case& c : cases) {
    it.valueKind = c.valueKind;
    EXPECT_TRUE(StoreReal(it, c.start));
    MacroItem s = Step(kDrag);
    // The recorded number must go into the member that matches the value kind; bytes and 16-bit
    // integers share pair.word.
    switch (c.valueKind) {
      case ValueReal: s.value.real = c.recorded; break;
      case ValueReal32: s.value.real32 = static_cast<float>(c.recorded); break;
      case ValueInt32: s.value.int32 = static_cast<int32_t>(c.recorded); break;
      default: s.value.pair.word = static_cast<int16_t>(c.recorded); break;
    }
    // Emptied for each row, so the check below proves that one playback runs the item's procedure
    // exactly once.
    all.calls.clear();
    Play(s, c.relative);
    // A relative byte sum beyond 255 is clamped to 255 before the limits.
    const double expected = c.valueKind == ValueByte && c.start + c.recorded > 255 && c.relative ? 255 : c.result;
    EXPECT_DOUBLE_EQ(ValueAsReal(it), std::min(expected, 1000.0)) << static_cast<int>(c.valueKind) << " " << c.start;
    EXPECT_EQ(all.calls, std::vector<int>{kDrag});
  }
}

TEST_F(PlaybackTest, SetsAndBooleansFollowTheRelativeRules) {
  struct Case {
    uint16_t start;
    int16_t value, setNumber;
    bool relative;
    uint16_t result;
  };
  // In a relative step the sign chooses between setting and clearing a bit: 3 turns 0b0001 into
  // 0b1001, and -3 turns it back. Zero has no sign, so 0 sets bit 0 and -16 clears it. The
  // absolute row replaces the whole set.
  const Case cases[] = {
      {0b0001, 3, 3, true, 0b1001},   {0b1001, -3, 3, true, 0b0001}, {0b0001, -16, 0, true, 0b0000},
      {0b0000, 0, 0, true, 0b0001},   {0b0101, 0, 16, true, 0b0101}, {0b0101, 0b1010, -1, false, 0b1010},
  };
  for (const Case& c : cases) {
    all.multi = c.start;
    MacroItem s = Step(kMulti);
    s.value.pair.word = c.value;
    s.value.pair.second = c.setNumber;
    Play(s, c.relative);
    EXPECT_EQ(all.multi, c.result) << c.start << " " << c.value << " " << c.setNumber;
    // The second number reaches lastBit unchanged, even when it is 16 or -1.
    EXPECT_EQ(all.d[kMulti].part.box.lastBit, c.setNumber);
  }
  // A relative boolean toggles only while the relative-change switch is on.
  all.switchOn = false;
  MacroItem s = Step(kSwitch);
  s.value.boolean = true;
  ModDialogTools::RelativeChange = true;
  Play(s, true);
  EXPECT_TRUE(all.switchOn);
  // Switched on again because the toggle before it used the switch up. Without this line the step
  // would assign its recorded true, and the value could not become false.
  ModDialogTools::RelativeChange = true;
  Play(s, true);
  EXPECT_FALSE(all.switchOn);
  Play(s, true);  // the switch is off again: assigned
  EXPECT_TRUE(all.switchOn);
}

TEST_F(PlaybackTest, ListsNeverSelectDisabledEntries) {
  struct Case {
    uint8_t start;
    int16_t value;
    bool relative;
    uint8_t result;
  };
  // Entries 0..3; entry 2 ("two") is disabled.
  const Case cases[] = {{3, 1, true, 3}, {1, 1, true, 3}, {3, -1, true, 1}, {0, 2, false, 0}, {0, 3, false, 3},
                        {1, -5, true, 0}};
  // Moving by 1 from entry 1 skips the disabled entry and lands on 3, and moving by -1 from 3
  // lands on 1. Moves past either end stop at 3 or 0. An absolute step to the disabled entry
  // leaves the old value, here 0.
  for (const Case& c : cases) {
    all.list = c.start;
    MacroItem s = Step(kList);
    s.value.pair.word = c.value;
    s.value.pair.second = 0b10;
    Play(s, c.relative);
    EXPECT_EQ(all.list, c.result) << int(c.start) << " " << c.value;
  }
}

std::vector<std::string> gKeys;
void KeyFilter(uint8_t& code, uint8_t& ch, uint8_t& mods) {
  gKeys.push_back(std::to_string(code) + ":" + std::string(1, static_cast<char>(ch)) + ":" + std::to_string(mods));
}
int gMenuItem = 0;

TEST_F(PlaybackTest, KeyMenuAndAssignmentSteps) {
  all.d.record.notProcessedFilter = &KeyFilter;
  gKeys.clear();
  MacroItem key = Step(-1);
  key.keyCode = KeyCharacter;
  key.keyChar = 'q';
  key.modifiers = ModOption;
  Play(key, false);
  Play(key, false, false);  // without execution nothing is sent
  EXPECT_EQ(gKeys, std::vector<std::string>{"2:q:8"});

  // Menus are found by name, wherever they moved.
  ModMenus::InitModule();
  int32_t notebook = 0;
  ModMenus::CreateMenu(notebook, "Other");
  ModMenus::CreateMenu(notebook, "Notebook");
  for (const char* item : {"a", "b", "c", "d"}) {
    ModMenus::AppendItem(notebook, Strings::CStr::Z(item));
    // The four entries share one procedure, so SelectedItem is what tells them apart. The count
    // just after appending is the new entry's number, starting at 1.
    ModMenus::SetItemProc(notebook, ModMenus::CountItems(notebook), [] { gMenuItem = ModMenus::SelectedItem; });
  }
  MacroItem menu = Step(-2);
  // Written in lower case while the menu is called "Notebook", so the match must ignore case. The
  // 4 below picks its fourth entry, "d".
  Strings::Assign(menu.text, "notebook");
  menu.value.int32 = 4;
  Play(menu, false);
  EXPECT_EQ(gMenuItem, 4);

  // Assigning command keys, and a list's second key.
  MacroItem assign = Step(kSwitch);
  assign.keyAssignment = true;
  assign.keyCode = KeyF1 + 1;
  assign.modifiers = ModShift;
  Play(assign, false);
  EXPECT_EQ(all.d[kSwitch].keyCode, KeyF1 + 1);
  EXPECT_EQ(all.d[kSwitch].keyModifiers, ModShift);
  EXPECT_EQ(all.d.record.lastKeyItem, kCancel);
  MacroItem second = Step(kList);
  second.keyAssignment = true;
  // Directs the key to the list's decKeyChar.
  second.secondKey = true;
  second.keyCode = KeyCharacter;
  second.keyChar = '<';
  Play(second, false);
  EXPECT_EQ(all.d[kList].part.list.decKeyChar, '<');
  EXPECT_FALSE(all.switchOn);  // assignments change no value
}

TEST_F(PlaybackTest, ArraysStopAtTheFirstEmptyStepAndRefusedItemsAreSkipped) {
  MacroItem steps[3] = {Step(kCheck), Step(0), Step(kSwitch)};
  steps[0].value.boolean = true;
  steps[2].value.boolean = true;
  ModDialog::Playback(all.d.record, steps, 2);
  EXPECT_TRUE(all.checkOn);
  EXPECT_FALSE(all.switchOn);
  // Help given, or refused by the audit: the item is left alone.
  all.d.record.helpProc = [](int32_t) { return true; };
  MacroItem s = Step(kSwitch);
  s.value.boolean = true;
  Play(s, false);
  EXPECT_FALSE(all.switchOn);
  // Help must decline again here; otherwise it would still stop the step and the audit's refusal
  // would go untested.
  all.d.record.helpProc = &ModDialogUt::ReturnFALSE;
  ModDialogTools::AuditBeforeProc = [](DialogRecord*, int32_t) { return false; };
  Play(s, false);
  EXPECT_FALSE(all.switchOn);
}

// Entering 80 stores it and runs the procedure, which sees a value above 50 and restores 20. The
// restore does not call the procedure again, so calls holds a single entry.
TEST_F(PlaybackTest, ARefusedEditRestoresTheLastValueWithoutRunningTheProcedureAgain) {
  // The drag item's procedure refuses every value above 50.
  ModDialogUt::FillProcField(all.d.record, kDrag, &all.drag, [] {
    gAll->calls.push_back(kDrag);
    if (gAll->drag > 50) ModDialog::RestoreLastValue(gAll->d.record);
  }, nullptr);
  all.drag = 20;
  // If the restore honoured this flag, it would add the old 20 to the value instead of putting 20
  // back.
  ModDialogTools::WasRelativeChange = true;  // a restore still assigns
  all.d.record.editItem = kDrag;
  ModDialogTools::ConvertToString(kDrag);
  // The input is queued before Process is called, so it is already waiting when editing starts.
  ToolkitEvents::PostText("80");
  ToolkitEvents::PostKeyDown(13, 0x24);
  ModDialog::Process(all.d.record, KeyEnter, 0, 0, nullptr);
  EXPECT_DOUBLE_EQ(all.drag, 20);
  EXPECT_EQ(all.calls, std::vector<int>{kDrag});
  // The refusal comes from the procedure, after the text was converted, so it does not count as a
  // failed conversion.
  EXPECT_TRUE(ModDialogTools::ConversionOK);
}

}  // namespace
