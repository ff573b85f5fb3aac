// Macro lines: reading and writing every line form in both name modes, key
// descriptions, menu lines, executing lines, recording scripted actions,
// macro file headers and the shortcut-key file.
#include "ui/dialogs/MacrosTools.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "tests/base/FileFaults.h"
#include "tests/base/SmallDisk.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace frametest;

int gMenuRuns = 0;
void MenuRun() { ++gMenuRuns; }

class MacroTest : public FrameworkFixture {
 protected:
  virtual bool CombinedMode() const { return false; }
  void SetUp() override {
    FrameworkFixture::SetUp();
    MacEnv::CombinedNames = CombinedMode();
    MacrosTools::InitModule();
    ASSERT_TRUE(OpenAllKinds(all));
    ModDialogLoop::ActiveTerminal = all.d.record.terminal;
    ModDialogLoop::ActiveDialogPtr = &all.d.record;
    Drain();
    all.calls.clear();
    SetUpMenus();
  }
  void TearDown() override {
    gAll = nullptr;
    FrameworkFixture::TearDown();
  }
  void SetUpMenus() {
    ModMenus::InitModule();
    gMenuRuns = 0;
    file = Menu("Tricks", {"Open", "Open File...", "Close"});
    view = Menu("Looks", {"Grid", "Axes"});
  }
  static int32_t Menu(const char* title, std::initializer_list<const char*> items) {
    int32_t handle = 0;
    ModMenus::CreateMenu(handle, Strings::CStr::Z(title));
    int32_t i = 0;
    for (const char* item : items) {
      ModMenus::AppendItem(handle, Strings::CStr::Z(item));
      ModMenus::SetItemProc(handle, ++i, &MenuRun);
    }
    ModMenus::AppendMenu(handle);
    return handle;
  }
  // Prepares the drag item as a real field in mV.
  void DragInMillivolts() {
    DialogItem& it = all.d[kDrag];
    std::memcpy(it.unit, "mV\0\0\0\0\0\0", 8);
    it.numberFormat = 1;
    it.scale = 1000;
    it.digits = 2;
    it.min = -1;
    it.max = 1;
  }
  // A name, two blanks and blanks up to the value column.
  static std::string Pad(std::string s, size_t column = 19) {
    s += "  ";
    if (s.size() < column) s.append(column - s.size(), ' ');
    return s;
  }
  static std::string Write(const MacroItem& step) {
    char line[256] = {};
    EXPECT_TRUE(MacrosTools::MacroItemToText(step, line));
    return line;
  }
  static bool Read(const std::string& text, MacroItem& step, std::string* rest = nullptr) {
    char line[256] = {};
    Strings::AssignStd(line, text);
    const bool ok = MacrosTools::ExtractMacroItem(line, step, false, false);
    if (rest != nullptr) *rest = line;
    return ok;
  }
  static MacrosTools::ExecResult Run(const std::string& text) {
    char line[256] = {};
    Strings::AssignStd(line, text);
    return MacrosTools::ExecuteString(line);
  }
  MacroItem Capture(int item) {
    MacroItem step;
    ModDialog::StoreItemValue(all.d.record, item, step, false);
    return step;
  }
  AllKinds all;
  int32_t file = 0, view = 0;
};

class MacroNameModes : public MacroTest, public testing::WithParamInterface<bool> {
 protected:
  bool CombinedMode() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(BothModes, MacroNameModes, testing::Bool());

// Every item line form: written from an item's value, read back to the same
// step, written again to the same line, and executed to the same value.
TEST_P(MacroNameModes, ItemLinesRoundTrip) {
  {
    SCOPED_TRACE(GetParam() ? "combined names" : "id names");
    DragInMillivolts();
    struct Case {
      int item;
      void (*set)(AllKinds&);
      void (*clear)(AllKinds&);
      bool (*same)(const AllKinds&);
    };
    const Case cases[] = {
        {kSwitch, [](AllKinds& a) { a.switchOn = true; }, [](AllKinds& a) { a.switchOn = false; },
         [](const AllKinds& a) { return a.switchOn; }},
        {kMulti, [](AllKinds& a) { a.multi = 0b1010; }, [](AllKinds& a) { a.multi = 0; },
         [](const AllKinds& a) { return a.multi == 0b1010; }},
        {kDrag, [](AllKinds& a) { a.drag = 0.02; }, [](AllKinds& a) { a.drag = 0; },
         [](const AllKinds& a) { return std::abs(a.drag - 0.02) < 1e-12; }},
        {kEdit, [](AllKinds& a) { Strings::Assign(a.edit, "say \"hi\""); },
         [](AllKinds& a) { Strings::Assign(a.edit, "x"); },
         [](const AllKinds& a) { return std::string(a.edit) == "say \"hi\""; }},
        {kList, [](AllKinds& a) { a.list = 3; }, [](AllKinds& a) { a.list = 0; },
         [](const AllKinds& a) { return a.list == 3; }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.item);
      c.set(all);
      const MacroItem step = Capture(c.item);
      const std::string line = Write(step);
      MacroItem back;
      ASSERT_TRUE(Read(line, back)) << line;
      EXPECT_EQ(back.item, c.item);
      EXPECT_EQ(Write(back), line);
      c.clear(all);
      EXPECT_EQ(Run(line), MacrosTools::ExecResult::Done);
      EXPECT_TRUE(c.same(all)) << line;
    }
  }
}

TEST_F(MacroTest, WrittenLinesHaveTheirExactShape) {
  DragInMillivolts();
  all.drag = 0.02;
  EXPECT_EQ(Write(Capture(kDrag)), Pad("  All  Drag") + "       20.00mV");
  all.list = 1;
  EXPECT_EQ(Write(Capture(kList)), Pad("  All  List") + "  1; one");
  all.multi = 0b0101;
  all.d.record.lastValue = MacroItem{};
  MacroItem m = Capture(kMulti);
  m.value.pair.second = 2;
  EXPECT_EQ(Write(m), Pad("  All  Multi") + "       0101, 2");
  Strings::Assign(all.edit, "it's");
  EXPECT_EQ(Write(Capture(kEdit)), Pad("  All  Edit") + "\"it's\"");
  // A button has no value; a key event writes the dialog and the key.
  EXPECT_EQ(Write(Capture(kOk)), "  All  OK");
  MacroItem key;
  ClearMacroItem(key);
  Strings::Assign(key.name, "All");
  key.item = -1;
  key.keyCode = KeyCharacter;
  key.keyChar = 27;
  key.frontOnly = true;
  EXPECT_EQ(Write(key), "  All  ESC");
  // ... which reads back as naming no item.
  MacroItem back;
  EXPECT_FALSE(Read(Write(key), back));
  // A real item whose format has no text form writes no value.
  all.d[kDrag].numberFormat = 4;
  EXPECT_EQ(Write(Capture(kDrag)), Pad("  All  Drag"));
}

TEST_F(MacroTest, ValueTextsAreReadByValueKind) {
  DragInMillivolts();
  MacroItem s;
  std::string rest;
  ASSERT_TRUE(Read("All  Drag: 20.0mV", s, &rest));
  EXPECT_EQ(rest, "20.0");
  EXPECT_DOUBLE_EQ(s.value.real, 0.02);
  // Without a unit the value is not cut at its first character.
  std::memset(all.d[kDrag].unit, 0, 8);
  ASSERT_TRUE(Read("All Drag 150", s));
  EXPECT_DOUBLE_EQ(s.value.real, 0.15);
  // "Ohm" stands for the ohm sign.
  std::memcpy(all.d[kDrag].unit, "M\xBD", 2);
  all.d[kDrag].scale = 1;
  ASSERT_TRUE(Read("All Drag 12MOhm", s));
  EXPECT_DOUBLE_EQ(s.value.real, 12.0);
  for (const char* yes : {"1", "TRUE", "true", "9"}) {
    ASSERT_TRUE(Read(std::string("All Switch ") + yes, s));
    EXPECT_TRUE(s.value.boolean) << yes;
  }
  for (const char* no : {"0", "no", "FALSE"}) {
    ASSERT_TRUE(Read(std::string("All Switch ") + no, s));
    EXPECT_FALSE(s.value.boolean) << no;
  }
  ASSERT_TRUE(Read("All Edit \"quoted\"", s));
  EXPECT_STREQ(s.text, "quoted");
  ASSERT_TRUE(Read("All Edit \"half", s));
  EXPECT_STREQ(s.text, "\"half");
  // An item word of digits names the item by number unless out of range.
  ASSERT_TRUE(Read("All 2 1", s));
  EXPECT_EQ(s.item, kSwitch);
  EXPECT_FALSE(Read("All 99 1", s));
  // A button line has no value.
  ASSERT_TRUE(Read("All OK", s));
  EXPECT_EQ(s.value.int32, 0);
  EXPECT_EQ(s.text[0], 0);
}

// Without limits of its own an item refuses a number beyond its type; a
// drag field with limits takes it to its nearest limit, as its value check
// does. Neither wraps it.
TEST_F(MacroTest, IntegerValuesAreRefusedOrLimitedNeverWrapped) {
  DialogItem& it = all.d[kDrag];
  alignas(8) static int16_t small = 0;
  alignas(8) static int32_t wide = 0;
  it.value = &small;
  it.valueKind = ValueInt16;
  it.min = 0;
  it.max = 0;
  MacroItem s;
  EXPECT_FALSE(Read("All Drag 70000", s));
  EXPECT_FALSE(Read("All Drag -70000", s));
  ASSERT_TRUE(Read("All Drag -32768", s));
  EXPECT_EQ(s.value.pair.word, -32768);
  it.min = -10;
  it.max = 50;
  ASSERT_TRUE(Read("All Drag 70000", s));
  EXPECT_EQ(s.value.pair.word, 50);
  it.value = &wide;
  it.valueKind = ValueInt32;
  ASSERT_TRUE(Read("All Drag -99", s));
  EXPECT_EQ(s.value.int32, -10);
  it.value = &all.drag;
  it.valueKind = ValueReal;
}

TEST_F(MacroTest, KeysAreDecoded) {
  struct Case {
    const char* text;
    uint8_t code, ch, mods;
    bool any, front, recognised;
  };
  const Case cases[] = {
      {"F10", 34, 0, 0, false, true, true},
      {"cursorup shift", 3, 0, ModShift, false, true, true},
      {"\"A\"", 2, 'A', ModShift, false, true, true},
      {"\"a\"", 2, 'a', 0, false, true, true},
      {"\"^C\"", 2, 3, ModControl, false, true, true},
      {"CHAR c control", 2, 3, ModControl, false, true, true},
      {"CODE 9", 2, 9, 0, false, true, true},
      {"F1 back any", 25, 0, 0, true, false, true},
      {"CURSORUPX", 3, 0, 0, false, true, true},
      {"ESC command shift banana option", 2, 27, ModCommand | ModShift, false, true, true},
      {"CHAR", 0, 0, 0, false, true, true},
      {"numericclear", 21, 0, 0, false, true, true},
      {"bogus", 0, 0, 0, false, true, false},
  };
  for (const Case& c : cases) {
    uint8_t code, ch, mods;
    bool any, front, recognised;
    MacrosTools::DecodeKey(Strings::CStr::Z(c.text), 0, code, ch, mods, any, front, recognised);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(ch, c.ch) << c.text;
    EXPECT_EQ(mods, c.mods) << c.text;
    EXPECT_EQ(any, c.any) << c.text;
    EXPECT_EQ(front, c.front) << c.text;
    EXPECT_EQ(recognised, c.recognised) << c.text;
  }
}

TEST_F(MacroTest, KeysAreWrittenAndReadBack) {
  struct Case {
    uint8_t code, ch, mods;
    bool quoted;
    const char* text;
  };
  const Case cases[] = {
      {2, 27, 0, false, "ESC"},          {2, 1, 0, false, "Char A"},         {2, 1, 0, true, "\"^A\""},
      {40, 0, 0, false, "HOME"},         {48, 0, 0, false, ""},              {2, 0, 0, false, ""},
      {2, 'Q', ModCommand, true, "\"Q\" command"}, {34, 0, ModShift | ModOption, false, "F10 shift option"},
  };
  for (const Case& c : cases) {
    char text[64] = {};
    MacrosTools::AppendKey(c.code, c.ch, c.mods, false, true, c.quoted, text);
    EXPECT_STREQ(text, c.text);
  }
  char text[64] = {};
  MacrosTools::AppendKey(2, 'x', 0, true, false, true, text);
  EXPECT_STREQ(text, "\"X\" any back");
  // A quoted capital reads back with shift added.
  uint8_t code, ch, mods;
  bool any, front, recognised;
  MacrosTools::DecodeKey("\"Q\" command", 0, code, ch, mods, any, front, recognised);
  EXPECT_EQ(mods, ModCommand | ModShift);
}

TEST_F(MacroTest, MenuLinesChooseCheckAndAssignKeys) {
  MacroItem s;
  for (const char* line : {"@ Tricks: Open", "@ Tricks;Open", "@ Tricks Open", "@ tricks open"}) {
    ASSERT_TRUE(Read(line, s)) << line;
    EXPECT_EQ(s.item, -2);
    EXPECT_EQ(s.menu, file);
    EXPECT_EQ(s.value.int32, 1) << line;
  }
  ASSERT_TRUE(Read("@ Tricks: \"Open File...\"", s));
  EXPECT_EQ(s.value.int32, 2);
  ASSERT_TRUE(Read("@ Tricks 3", s));
  EXPECT_EQ(s.value.int32, 3);
  EXPECT_FALSE(Read("@ Tricks", s));
  ModMenus::CheckItem(view, 1, true);
  ASSERT_TRUE(Read("@ Looks: Grid CHECK", s));
  EXPECT_EQ(s.value.int32, 0);
  EXPECT_EQ(s.text[0], 0);
  ASSERT_TRUE(Read("@ Looks: Grid UNCHECK", s));
  EXPECT_EQ(s.value.int32, 1);
  // Function keys go to the table only.
  EXPECT_FALSE(Read("@ Tricks: Close KEY F5", s));
  EXPECT_EQ(MacrosTools::TempFKeys[2], 5);
  EXPECT_FALSE(Read("@ Tricks: Open KEY F16", s));
  EXPECT_EQ(MacrosTools::TempFKeys[0], 0);
  struct KeyCase {
    const char* line;
    uint8_t ch;
  };
  for (const KeyCase& k : {KeyCase{"@ Tricks Open KEY \"Q\"", 'Q'}, KeyCase{"@ Tricks Open KEY \"\"", 0},
                           KeyCase{"@ Tricks Open KEY \"^A\"", 1}}) {
    ASSERT_TRUE(Read(k.line, s)) << k.line;
    EXPECT_TRUE(s.keyAssignment);
    EXPECT_EQ(s.keyCode, KeyCharacter);
    EXPECT_EQ(s.keyChar, k.ch) << k.line;
  }
  // Written back.
  ASSERT_TRUE(Read("@ Tricks: Open", s));
  EXPECT_EQ(Write(s), Pad("  @  Tricks") + "\"Open\"");
  s.value.int32 = 9;
  EXPECT_EQ(Write(s), Pad("  @  Tricks") + "          9");
  // Executing runs the item's procedure.
  EXPECT_EQ(Run("@ Tricks: Close"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(gMenuRuns, 1);
}

TEST_F(MacroTest, ExecutionAnswersAndMessages) {
  using R = MacrosTools::ExecResult;
  EXPECT_EQ(Run("; a comment"), R::Done);
  EXPECT_EQ(Run(""), R::Done);
  // A line whose target is missing did nothing: remote commands and protocol
  // macros are told so (with an alert line), not that it was done.
  NotebookCapture::ClearLines();
  EXPECT_EQ(Run("Nowhere Item 1"), R::TargetNotFound);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
  EXPECT_EQ(Run("All Nothing 1"), R::TargetNotFound);
  EXPECT_EQ(Run("@ Nomenu: Open"), R::TargetNotFound);
  EXPECT_EQ(Run("@ Tricks: Close KEY F3"), R::Done);
  all.calls.clear();
  EXPECT_EQ(Run("All OK"), R::Done);
  EXPECT_EQ(all.calls, std::vector<int>{kOk});
  MacrosTools::SetRecordMode(true, &MacrosTools::NoNotify, nullptr, nullptr, "", 0);
  NotebookCapture::ClearLines();
  EXPECT_EQ(Run("All OK"), R::Refused);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, " ## Cannot start macro interpreter while a macro is recording ## ");
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", 0);
}

// A number item's line whose value is a word, or a number no field can hold,
// changes nothing and says so; the item's procedure does not run.
TEST_F(MacroTest, AValueThatIsNoNumberIsNotPlayed) {
  using R = MacrosTools::ExecResult;
  DragInMillivolts();
  // A list index beyond a 16-bit number is no index: it never selects the
  // first item.
  const char* lines[] = {"All  Drag: abc", "All  Drag  nan", "All  Drag  -inf mV", "All  Drag  1e400",
                         "All  List  three", "All  List  70000"};
  for (const char* line : lines) {
    all.drag = 0.02;
    all.list = 1;
    all.calls.clear();
    NotebookCapture::ClearLines();
    EXPECT_EQ(Run(line), R::ValueNotRead) << line;
    EXPECT_DOUBLE_EQ(all.drag, 0.02) << line;
    EXPECT_EQ(all.list, 1) << line;
    EXPECT_TRUE(all.calls.empty()) << line;
    ASSERT_EQ(NotebookCapture::Lines().size(), 1u) << line;
    EXPECT_EQ(NotebookCapture::Lines()[0].text, std::string(" ## value not read: ") + line + " ## ");
  }
  // A number with something behind it still reads its number.
  EXPECT_EQ(Run("All  Drag  -5 mV here"), R::Done);
  EXPECT_DOUBLE_EQ(all.drag, -0.005);
  EXPECT_EQ(Run("All  List  3; three"), R::Done);
  EXPECT_EQ(all.list, 3);
  // A 32-bit real field takes no number beyond its range.
  DialogItem& it = all.d[kDrag];
  alignas(8) static float narrow = 0;
  narrow = 0.5f;
  it.value = &narrow;
  it.valueKind = ValueReal32;
  it.max = 1e300;
  EXPECT_EQ(Run("All  Drag  1e45"), R::ValueNotRead);  // 1e42 V
  EXPECT_FLOAT_EQ(narrow, 0.5f);
  it.value = &all.drag;
  it.valueKind = ValueReal;
}

std::vector<std::string> gRecorded;
int gUpdates = 0;
bool Collect(MacroItem& step) {
  char line[256] = {};
  MacrosTools::MacroItemToText(step, line);
  gRecorded.push_back(line);
  return true;
}
void CountUpdate() { ++gUpdates; }

// Scripted keys and a menu choice are recorded, saved to a macro file,
// loaded and played back: the same values and procedure calls result.
TEST_F(MacroTest, RecordedActionsPlayBackTheSame) {
  gRecorded.clear();
  gUpdates = 0;
  MacrosTools::SetRecordMode(true, &Collect, &CountUpdate, &ModDialogUt::NoProc, "All", kCancel);
  EXPECT_EQ(gUpdates, 1);
  EXPECT_TRUE(ModDialog::Process(all.d.record, KeyCharacter, 'k', ModCommand, nullptr));  // check box
  EXPECT_TRUE(ModDialog::Process(all.d.record, KeyCharacter, 13, 0, nullptr));            // OK
  ModMenus::SelectedMenu = file;
  ModMenus::SelectedItem = 3;
  ModDialogTools::RecordProc(&all.d.record, -2);
  ModDialogTools::RecordProc(&all.d.record, -1);  // a key nothing handled: not recorded
  const bool check = all.checkOn;
  const std::vector<int> calls = all.calls;
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", 0);
  EXPECT_EQ(gUpdates, 2);
  ASSERT_EQ(gRecorded.size(), 3u) << testing::PrintToString(gRecorded);
  EXPECT_TRUE(check);

  const std::string path = frametest::TempFolder() + "recorded.mac";
  {
    std::ofstream out(path, std::ios::binary);
    out << "MACRO-FILE 900\r";
    for (const std::string& l : gRecorded) out << l << "\r";
  }
  all.checkOn = false;
  all.calls.clear();
  gMenuRuns = 0;
  IOBase::ByteFile f;
  char line[256] = {};
  bool convert = true;
  ASSERT_TRUE(MacrosTools::LoadMacroHeader(Strings::CStr::Of(path), 900, true, true, line, convert, f));
  EXPECT_FALSE(convert);
  for (;;) {
    int32_t count = 255;
    std::memset(line, 0, sizeof line);
    if (!IOBytes::ReadLine(f, count, line)) break;
    EXPECT_EQ(MacrosTools::ExecuteString(line), MacrosTools::ExecResult::Done);
  }
  EXPECT_TRUE(IOBytes::Close(f));
  std::remove(path.c_str());
  EXPECT_EQ(all.checkOn, check);
  EXPECT_EQ(all.calls, calls);
  EXPECT_EQ(gMenuRuns, 1);
}

TEST_F(MacroTest, TheGateHoldsItemsBackOnlyWhileRecordingWithoutExecution) {
  MacrosTools::ExecuteWhileRecord = false;
  MacrosTools::SetRecordMode(true, &Collect, nullptr, nullptr, "All", kCancel);
  EXPECT_FALSE(MacrosTools::DoExecute("All", 5));
  EXPECT_TRUE(MacrosTools::DoExecute("All", kCancel));
  EXPECT_FALSE(MacrosTools::DoExecute("all", kCancel));
  EXPECT_TRUE(MacrosTools::DoExecute("All", 0));
  // A refused item is recorded and its value goes back.
  all.checkOn = false;
  all.calls.clear();
  gRecorded.clear();
  ModDialog::Process(all.d.record, KeyCharacter, 'k', ModCommand, nullptr);
  EXPECT_FALSE(all.checkOn);
  EXPECT_TRUE(all.calls.empty());
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_NE(gRecorded[0].find("TRUE"), std::string::npos);
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", 0);
  EXPECT_TRUE(MacrosTools::DoExecute("All", 5));
  // With execution the value stays.
  MacrosTools::ExecuteWhileRecord = true;
  MacrosTools::SetRecordMode(true, &Collect, nullptr, nullptr, "All", kCancel);
  ModDialog::Process(all.d.record, KeyCharacter, 'k', ModCommand, nullptr);
  EXPECT_TRUE(all.checkOn);
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", 0);
}

TEST_F(MacroTest, HeadersFollowTheVersionRule) {
  struct Case {
    const char* header;
    bool combined;
    int answer;  // the version question's button, 0 when none is expected
    bool loaded, convert;
  };
  const Case cases[] = {
      {"MACRO-FILE 900", false, 0, true, false},       {"MACRO-FILE 920; comment", true, 0, true, false},
      {"MACRO-FILE 900", true, 0, true, true},         {"MACRO-FILE 92x", false, 3, false, false},
      {"MACRO-FILE", false, 1, true, false},           {"MACRO-FILE 920", false, 3, false, false},
      {"macro-file 900", false, 0, false, false},
  };
  for (const Case& c : cases) {
    MacEnv::CombinedNames = c.combined;
    MacrosTools::InitModule();
    Alert::ClearQuestions();
    if (c.answer != 0) Alert::QueueAnswers({c.answer});
    char line[256] = {};
    Strings::AssignStd(line, c.header);
    bool convert = false;
    EXPECT_EQ(MacrosTools::CheckMacroHeader("f", line, MacrosTools::MacrosVersion, true, convert), c.loaded)
        << c.header;
    EXPECT_EQ(convert, c.convert) << c.header;
    EXPECT_EQ(Alert::Questions().size(), c.answer != 0 ? 1u : 0u) << c.header;
  }
  MacEnv::CombinedNames = false;
}

TEST_F(MacroTest, TheShortcutKeyFileTakesOnlyShortcuts) {
  const std::string text =
      "MACRO-FILE 900\r\n"
      "; shortcuts\r\n"
      "\r\n"
      "  All  Switch  KEY \"S\" command\n"
      "  All  Gone  KEY \"G\"\n"
      "  All  Switch  1\n"
      "  @  Tricks  \"Close\" KEY F7\n"
      "  @  Tricks  \"Open\" KEY \"O\"\r";
  NotebookCapture::ClearLines();
  all.switchOn = false;
  int32_t fkeys[40] = {};
  ASSERT_TRUE(MacrosTools::LoadKeysFromBytes(text.data(), static_cast<int32_t>(text.size()), "keys", fkeys, 40, true));
  EXPECT_EQ(all.d[kSwitch].keyChar, 'S');
  EXPECT_EQ(all.d[kSwitch].keyModifiers, ModCommand | ModShift);  // a quoted capital
  EXPECT_FALSE(all.switchOn);
  EXPECT_EQ(fkeys[2], 7);
  char key = 0;
  ModMenus::GetCommandKey(file, 1, key);
  EXPECT_EQ(key, 'O');
  bool reported = false;
  for (const auto& l : NotebookCapture::Lines()) reported |= l.text.find("Not a shortcut line") != std::string::npos;
  EXPECT_TRUE(reported);
  // While recording the loader stops at its first line.
  MacrosTools::SetRecordMode(true, &MacrosTools::NoNotify, nullptr, nullptr, "", 0);
  all.d[kSwitch].keyChar = 0;
  EXPECT_TRUE(MacrosTools::LoadKeysFromBytes(text.data(), static_cast<int32_t>(text.size()), "keys", fkeys, 40, true));
  EXPECT_EQ(all.d[kSwitch].keyChar, 0);
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, "", 0);
}

// The shortcut-key file loaded at start (and again when the amplifier
// window is rebuilt) names items of windows that are not open yet, of an
// older layout, or menus of another edition: such lines are passed over
// without a word or a beep, and the lines after them still take effect.
TEST_F(MacroTest, KeyLinesWithoutTheirTargetArePassedOverSilently) {
  const std::string name = frametest::TempFolder() + "silent.key";
  {
    std::ofstream out(name, std::ios::binary);
    out << "MACRO-FILE 900\r"
           "  Nowhere  Item  KEY \"N\"\r"
           "  All  Gone  KEY \"G\"\r"
           "  All  12345  KEY \"D\"\r"
           "  @  Nomenu  \"Open\" KEY \"P\"\r"
           "  @  Tricks  \"Gone\" KEY \"Q\"\r"
           "  All  Switch  KEY \"S\" command\r";
  }
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  int32_t fkeys[32] = {};
  ASSERT_TRUE(MacrosTools::LoadKeys(Strings::CStr::Of(name), fkeys, 32, true));
  for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << (l.alert ? "alert line: " : "line: ") << l.text;
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(all.d[kSwitch].keyChar, 'S');
  std::remove(name.c_str());
}

// A function-key line whose number is not a whole number 0 to 15 ("F1,5",
// "F5abc", "F16", a word, a number longer than any) assigns nothing: the
// item keeps no function key, never the digits in front; the Notebook names
// the line, and the lines after it still take effect.
TEST_F(MacroTest, AFunctionKeyThatIsNoNumberFrom0To15IsRefused) {
  const std::string name = frametest::TempFolder() + "fkeys.key";
  const std::string overlong(300, '1');
  const std::string numbers[] = {"1,5", "5abc", "5.0", "16", "-1", "abc", "", overlong};
  for (const std::string& number : numbers) {
    SCOPED_TRACE(number.substr(0, 20));
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out << "MACRO-FILE 900\r"
             "  @  Tricks  \"Close\" KEY F" << number << "\r"
             "  @  Tricks  \"Open\" KEY F7\r";
    }
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    int32_t fkeys[32] = {};
    fkeys[2] = 9;  // the table of the last load, replaced by this one
    ASSERT_TRUE(MacrosTools::LoadKeys(Strings::CStr::Of(name), fkeys, 32, true));
    EXPECT_EQ(fkeys[2], 0);
    EXPECT_EQ(fkeys[0], 7);
    bool named = false;
    for (const auto& l : NotebookCapture::Lines())
      named |= l.text == "Not a function key 0 to 15 in " + name + ": " + "  @  Tricks  \"Close\" KEY F" + number;
    EXPECT_TRUE(named || number.size() > 200) << (NotebookCapture::Lines().empty() ? "" : NotebookCapture::Lines().back().text);
    EXPECT_TRUE(Alert::Messages().empty());
  }
  std::remove(name.c_str());
}

// A key file gone, emptied, cut to half or damaged in its middle: a file
// without its header is refused with a Notebook line and assigns nothing;
// the lines read before a cut take effect (the format has no end mark); a
// damaged line is passed over like any line without its target, the lines
// after it still take effect. The file is left as it was.
TEST_F(MacroTest, AFaultyKeyFileAssignsOnlyWhatItHoldsWhole) {
  using filefaults::Fault;
  const std::string name = frametest::TempFolder() + "faulty.key";
  std::string good = "MACRO-FILE 900\r";
  for (int n = 0; n < 6; ++n) good += "; a comment line that fills the file to its middle\r";
  good += "  All  Switch  KEY \"S\" command\r";
  struct Case {
    Fault fault;
    bool loads;
    char key;  // the switch's key afterwards
  };
  const Case cases[] = {
      {Fault::Missing, false, 0},
      {Fault::Empty, false, 0},
      {Fault::CutShort, true, 0},
      {Fault::Damaged, true, 'S'},
      {Fault::Unreadable, false, 0},  // a folder in its place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    filefaults::Restore(name, good);
    const std::string onDisk = filefaults::Inject(name, c.fault);
    all.d[kSwitch].keyChar = 0;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    int32_t fkeys[32] = {};
    EXPECT_EQ(MacrosTools::LoadKeys(Strings::CStr::Of(name), fkeys, 32, false), c.loads);
    EXPECT_EQ(all.d[kSwitch].keyChar, c.key);
    if (!c.loads) {
      ASSERT_FALSE(NotebookCapture::Lines().empty());
      EXPECT_EQ(NotebookCapture::Lines()[0].text.rfind("Error reading '", 0), 0u) << NotebookCapture::Lines()[0].text;
    }
    EXPECT_EQ(filefaults::Exists(name), c.fault != Fault::Missing);
    EXPECT_EQ(filefaults::Content(name), onDisk);
  }
  std::filesystem::remove_all(name);
}

TEST_F(MacroTest, AMissingKeyFileOnlyNotes) {
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  int32_t fkeys[32] = {};
  EXPECT_FALSE(MacrosTools::LoadKeys(Strings::CStr::Of(frametest::TempFolder() + "absent.key"), fkeys, 32, false));
  EXPECT_TRUE(Alert::Messages().empty());
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text.rfind("Error reading '", 0), 0u);
}

TEST_F(MacroTest, OldLinesAreConvertedToCombinedNames) {
  struct Case {
    const char* line;
    bool keepIndent;
    bool ok;
    const char* result;
  };
  const Case cases[] = {
      {"@ Tricks \"Open File...\" KEY \"O\"", false, true, "Tricks_OpenFile KEY \"O\""},
      {"  All Gain 20", false, true, "All Kinds_Gain 20"},
      {"  All Gain 20", true, true, "  All Kinds_Gain 20"},
      {"@ QORsomething Reset", false, true, "AmplMenu_Reset"},
      {"  Unknown Gain 20", false, false, "  Unknown Gain 20"},
      {"; comment", false, true, "; comment"},
  };
  for (const Case& c : cases) {
    char line[256] = {};
    Strings::AssignStd(line, c.line);
    EXPECT_EQ(MacrosTools::ReplaceIDAndName(line, c.keepIndent), c.ok) << c.line;
    EXPECT_STREQ(line, c.result) << c.line;
  }
}

TEST_F(MacroTest, OldNamesAreReplacedOnce) {
  char line[256] = "CONTROL Start control";
  MacrosTools::ReplaceNameByID(line);
  EXPECT_STREQ(line, "N Start control");
  char replay[256] = "REPLAY Show 1";
  MacrosTools::ReplaceNameByID(replay);
  EXPECT_STREQ(replay, "R Show 1");
}

TEST_F(MacroTest, TransformFileCutsAnOlderLongerOutput) {
  const std::string dir = frametest::TempFolder();
  const std::string in = dir + "old.mac";
  const std::string out = dir + "old_900.new";
  {
    std::ofstream o(out, std::ios::binary);
    o << std::string(500, 'x');
    std::ofstream i(in, std::ios::binary);
    i << "MACRO-FILE 900\n  All Gain 1\n";
  }
  MacrosTools::TransformFile(Strings::CStr::Of(in), ".new", false);
  std::ifstream r(out, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
  EXPECT_EQ(body.find('x'), std::string::npos);
  EXPECT_NE(body.find("All Kinds_Gain 1"), std::string::npos);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The converted copy over an earlier one of its name (the conversion of
// the day before) onto a full disk and into a folder that cannot be written
// (a small tmpfs of its own, read-only for the second): the alert says why,
// and the earlier copy stays as it was, never emptied or cut where the disk
// filled, with nothing beside it. With room the new copy takes its place
// whole. The macro file is long enough that its copy does not fit into the
// room the earlier one takes.
TEST_F(MacroTest, AConversionTheDiskRefusesKeepsTheEarlierCopy) {
  const std::string folder = frametest::TempFolder() + "small";
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(folder, "1m", why)) GTEST_SKIP() << why << ": no conversion is written onto it";
  std::string macro = "MACRO-FILE 900\n";
  for (int k = 0; k < 400; ++k) macro += "  All Gain " + std::to_string(k) + "\n";
  std::string earlier;
  for (int k = 0; k < 10; ++k) earlier += "the conversion of the day before\n";
  {
    std::ofstream(folder + "/old.mac", std::ios::binary) << macro;
    std::ofstream(folder + "/old_900.new", std::ios::binary) << earlier;
  }
  // The folder in a line: each file's name, and whether it holds what it
  // held at the start.
  auto folderNow = [&] {
    std::string out;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
      const std::string name = f.path().filename().string();
      if (name == "filler") continue;
      const std::string bytes = filefaults::Content(f.path().string());
      const bool kept = (name == "old.mac" && bytes == macro) || (name == "old_900.new" && bytes == earlier);
      out += name + (kept ? " (as it was); " : " (" + std::to_string(bytes.size()) + " bytes); ");
    }
    return out;
  };
  const std::string before = folderNow();
  ASSERT_NE(before.find("old_900.new (as it was); "), std::string::npos) << before;
  auto convert = [&] {
    Alert::ClearMessages();
    MacrosTools::TransformFile(Strings::CStr::Of(folder + "/old.mac"), ".new", false);
  };

  const std::string filler = small.Fill();
  convert();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Writing output file:: disk full"});
  EXPECT_EQ(folderNow(), before) << "the earlier copy kept whole, nothing beside it";
  std::filesystem::remove(filler);

  ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
  convert();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Opening output file:: disk is write protected."});
  EXPECT_EQ(folderNow(), before);
  ASSERT_TRUE(small.SetReadOnly(false, why)) << why;

  convert();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{});
  const std::string copy = filefaults::Content(folder + "/old_900.new");
  EXPECT_EQ(copy.find("day before"), std::string::npos);
  EXPECT_NE(copy.find("All Kinds_Gain 0"), std::string::npos);
  EXPECT_NE(copy.find("All Kinds_Gain 399"), std::string::npos) << "the copy whole";
}

TEST_F(MacroTest, ListingsShowMacroItems) {
  // A byte value is a list index only in a list; elsewhere it is a char
  // (a drag field over a byte, as the Configuration window's MaxTraces).
  // A 16-bit word is a number.
  uint8_t byte = 3;
  all.d[kDrag].valueKind = ValueByte;
  all.d[kDrag].value = &byte;
  all.d[kMulti].valueKind = ValueWord16;
  NotebookCapture::ClearLines();
  MacrosTools::ListMacroItems();
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
  EXPECT_TRUE(has(";    DIALOG: \"All\" = \"All Kinds\""));
  EXPECT_TRUE(has(Pad("  All  Switch") + "boolean"));
  EXPECT_TRUE(has("  All  OK"));
  EXPECT_TRUE(has(Pad("  @  Tricks") + "\"Open\""));
  EXPECT_TRUE(has(Pad("  All  Drag") + "char")) << testing::PrintToString(lines);
  EXPECT_TRUE(has(Pad("  All  List") + "list index"));
  EXPECT_TRUE(has(Pad("  All  Multi") + "integer"));
}

int gWaitPasses = 0;
void EndPlaybackLater(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (++gWaitPasses == 3) MacrosTools::PlaybackActive = false;
}

TEST_F(MacroTest, WaitingLetsTheEventLoopRun) {
  gWaitPasses = 0;
  ModDialogTools::UserEventFilter = &EndPlaybackLater;
  MacrosTools::PlaybackActive = true;
  EXPECT_TRUE(MacrosTools::WaitForMacroCompletion());
  EXPECT_EQ(gWaitPasses, 3);
}

}  // namespace
