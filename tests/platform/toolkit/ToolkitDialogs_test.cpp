#include "platform/toolkit/ToolkitDialogs.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitEvents.h"

#include <cstring>
#include <fstream>

namespace TDl = ToolkitDialogs;
namespace TE = ToolkitEvents;
namespace TW = ToolkitWindows;
using namespace ToolkitTypes;

namespace {

class ToolkitDialogsTest : public ToolkitTest {
 protected:
  // Global centre of an item of a dialog.
  static Point ItemCentre(TDl::DialogRef d, int16_t item) {
    int16_t kind;
    ToolkitControls::Control* c;
    Rect r;
    TDl::GetDialogItem(d, item, kind, c, r);
    Rect content = TW::GetWindowContentRect(TDl::GetDialogWindow(d));
    return Pt(content.left + (r.left + r.right) / 2, content.top + (r.top + r.bottom) / 2);
  }
  TDl::DialogRef OpenText(const char* prompt, const char* text) {
    TDl::DialogRef d = TDl::GetNewDialog(150, TW::InFront);
    EXPECT_NE(d, nullptr);
    TDl::SetDialogItemText(d, 3, prompt);
    TDl::SetDialogItemText(d, 4, text);
    TDl::SelectDialogItemText(d, 4, 0, 32767);
    TW::ShowWindow(TDl::GetDialogWindow(d));
    return d;
  }
};

TEST_F(ToolkitDialogsTest, AlertAnsweredByClickReturnAndEscape) {
  struct Case {
    const char* name;
    int16_t templateId;
    int input;  // 0 Return, 1 Escape, 2 click on item 3, 3 command-period
    int16_t expected;
  };
  const Case cases[] = {
      {"Return takes the default item", 134, 0, 1},
      {"Escape takes the cancel item", 134, 1, 2},
      {"click on item 3", 134, 2, 3},
      {"command-period cancels", 135, 3, 2},
      {"Return on OK alert", 131, 0, 1},
      {"Escape on alert 136 (cancel is item 1)", 136, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDl::ParamText("Save the changes?", "", "", "");
    // The alert is made inside Alert(); queue the answer first. Clicks need
    // the item's place, which is the same for every alert of that template.
    if (c.input == 2) {
      TDl::DialogRef probe = TDl::GetNewDialog(c.templateId, TW::InFront);
      Point p = ItemCentre(probe, 3);
      TDl::DisposeDialog(probe);
      TE::PostClick(p);
    } else if (c.input == 0) {
      TE::PostKeyDown(13, VKey::Return);
    } else if (c.input == 1) {
      TE::PostKeyDown(27, VKey::Escape);
    } else {
      TE::PostKeyDown('.', 0x2F, cmdKey);
    }
    EXPECT_EQ(TDl::Alert(c.templateId, nullptr), c.expected);
    TE::FlushEvents(everyEvent, 0);
  }
  EXPECT_EQ(TDl::Alert(999, nullptr), -1);
}

TEST_F(ToolkitDialogsTest, TypingReplacesTheSelectionAndReturnConfirms) {
  TDl::DialogRef d = OpenText("Name:", "old");
  TDl::SetDialogDefaultItem(d, 1);
  TDl::SetDialogCancelItem(d, 2);
  TE::PostText("new \xB5");
  TE::PostKeyDown(8, VKey::Delete);  // removes the µ
  TE::PostText("X\r");
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 1);
  char text[64];
  TDl::GetDialogItemText(d, 4, text, sizeof text);
  EXPECT_STREQ(text, "new X");
  // The prompt is a static text; the text is cut to the caller's capacity.
  char small[4];
  TDl::GetDialogItemText(d, 3, small, sizeof small);
  EXPECT_STREQ(small, "Nam");
  TDl::DisposeDialog(d);
}

// Typed text leaves its key releases in the queue, as the desktop backend
// posts them; the click on a button that follows ends at its release.
TEST_F(ToolkitDialogsTest, AButtonClickedAfterTypingIsTrackedToItsRelease) {
  RealClockBackend backend;
  TDl::DialogRef d = OpenText("Name:", "");
  TDl::SetDialogDefaultItem(d, 1);
  TDl::SetDialogCancelItem(d, 2);
  TE::PostKeyDown('a', 0x00);
  TE::PostKeyUp('a', 0x00);
  TE::PostKeyDown('b', 0x0B);
  TE::PostKeyUp('b', 0x0B);
  TE::PostClick(ItemCentre(d, 2));
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  EXPECT_FALSE(RealClockBackend::Stuck()) << "the button tracking never saw the release";
  EXPECT_EQ(hit, 2);
  char text[64];
  TDl::GetDialogItemText(d, 4, text, sizeof text);
  EXPECT_STREQ(text, "ab");
  TDl::DisposeDialog(d);
}

// The long-text dialog (2000): its several-line field holds far more than
// the classic 255 characters.
class LongTextTest : public ToolkitDialogsTest {
 protected:
  // 75 words of 8 characters: "w000 ab w001 ab ..." (600 characters).
  static std::string Words() {
    std::string t;
    for (int i = 0; i < 75; ++i) {
      std::string n = std::to_string(i);
      t += 'w';
      t.append(3 - n.size(), '0');
      t += n;
      t += " ab ";
    }
    return t;
  }
  TDl::DialogRef Open(const std::string& text) {
    TDl::DialogRef d = TDl::GetNewDialog(2000, TW::InFront);
    EXPECT_NE(d, nullptr);
    TDl::SetDialogItemString(d, 6, text);
    TW::ShowWindow(TDl::GetDialogWindow(d));
    TW::SelectWindow(TDl::GetDialogWindow(d));
    TDl::DrawDialog(d);
    return d;
  }
  // Runs the modal loop on the queued keys, ended by Enter (the default
  // item); answers the field's text.
  static std::string Run(TDl::DialogRef d) {
    TE::PostKeyDown(3, VKey::Enter);
    int16_t hit = 0;
    TDl::ModalDialog(nullptr, hit);
    EXPECT_EQ(hit, 1);
    return TDl::GetDialogItemString(d, 6);
  }
  static void Keys(uint8_t ch, uint8_t vkey, int times, uint16_t modifiers = 0) {
    for (int i = 0; i < times; ++i) TE::PostKeyDown(ch, vkey, modifiers);
  }
};

TEST_F(LongTextTest, EditsNearTheEndOfA600CharacterText) {
  const std::string text = Words();
  ASSERT_EQ(text.size(), 600u);
  TDl::DialogRef d = Open(text);
  EXPECT_EQ(TDl::GetDialogItemString(d, 6), text) << "set whole";
  // The caret stands at the end; step back 5, delete one before and one
  // after, type, then select two characters leftwards with shift and type
  // over them.
  Keys(28, VKey::Left, 5);
  Keys(8, VKey::Delete, 1);
  Keys(127, VKey::ForwardDelete, 1);
  TE::PostText("XY");
  Keys(28, VKey::Left, 2, shiftKey);
  TE::PostText("#");
  std::string expected = text;
  // Caret 595: backspace removes 594, forward delete the old 595; "XY" goes
  // in at 594, the shift-selection takes it back and "#" replaces it.
  expected.erase(594, 2);
  expected.insert(594, "#");
  EXPECT_EQ(Run(d), expected);
  int16_t a = 0, b = 0;
  TDl::GetDialogItemSelection(d, 6, a, b);
  EXPECT_EQ(a, 595);
  EXPECT_EQ(b, 595);
  // Copy and paste of a long selection works on the whole text too.
  TDl::SelectDialogItemText(d, 6, 0, 32767);
  TE::PostKeyDown('c', 0x08, cmdKey);
  Keys(29, VKey::Right, 1);
  TE::PostKeyDown('v', 0x09, cmdKey);
  EXPECT_EQ(Run(d), expected + expected);
  TDl::DisposeDialog(d);
}

TEST_F(LongTextTest, LinesWrapAtBlanksAndUpDownMoveByRows) {
  const std::string text = Words();
  TDl::DialogRef d = Open(text);
  // From the start, down moves to the start of the second row: behind a
  // blank (the row wrapped at a word), well inside the text.
  TDl::SelectDialogItemText(d, 6, 0, 0);
  Keys(31, VKey::Down, 1);
  Run(d);
  int16_t a = 0, b = 0;
  TDl::GetDialogItemSelection(d, 6, a, b);
  ASSERT_GT(a, 8);
  ASSERT_LT(a, 200);
  EXPECT_EQ(text[static_cast<size_t>(a - 1)], ' ');
  EXPECT_NE(text[static_cast<size_t>(a)], ' ');
  const int16_t rowLength = a;
  // Up from the end comes back one row: a row's width before the end.
  TDl::SelectDialogItemText(d, 6, 600, 600);
  Keys(30, VKey::Up, 1);
  Run(d);
  TDl::GetDialogItemSelection(d, 6, a, b);
  EXPECT_LT(a, 600);
  EXPECT_GT(a, 600 - 2 * rowLength);
  // Shift-down from the start selects the first row; typing replaces it.
  TDl::SelectDialogItemText(d, 6, 0, 0);
  Keys(31, VKey::Down, 1, shiftKey);
  TE::PostText("!");
  EXPECT_EQ(Run(d), "!" + text.substr(static_cast<size_t>(rowLength)));
  TDl::DisposeDialog(d);
}

TEST_F(LongTextTest, AClickFindsTheRowOfAScrolledField) {
  // 40 short lines: more than the field shows, so the caret at the end
  // scrolls the field; a click in its top row lands on a line below the
  // first, at its start.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(100 + i) + "\r";
  TDl::DialogRef d = Open(text);
  int16_t kind;
  ToolkitControls::Control* c;
  Rect r;
  TDl::GetDialogItem(d, 6, kind, c, r);
  Rect content = TW::GetWindowContentRect(TDl::GetDialogWindow(d));
  TE::PostClick(Pt(content.left + r.left + 1, content.top + r.top + 2));
  TE::PostText("!");
  const std::string got = Run(d);
  const size_t mark = got.find('!');
  ASSERT_NE(mark, std::string::npos);
  EXPECT_GT(mark, 0u) << "the field was scrolled";
  EXPECT_EQ(got[mark - 1], '\r') << "at the start of a line";
  EXPECT_EQ(got.substr(0, mark) + got.substr(mark + 1), text);
  TDl::DisposeDialog(d);
}

TEST_F(ToolkitDialogsTest, ClassicTextCallsKeep255Characters) {
  const std::string long600(600, 'q');
  TDl::DialogRef big = TDl::GetNewDialog(2000, TW::InFront);
  TDl::DialogRef one = TDl::GetNewDialog(150, TW::InFront);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(one, nullptr);
  TDl::SetDialogItemText(big, 6, long600.c_str());
  EXPECT_EQ(TDl::GetDialogItemString(big, 6).size(), 255u) << "the classic setter cuts";
  TDl::SetDialogItemString(big, 6, long600);
  EXPECT_EQ(TDl::GetDialogItemString(big, 6), long600);
  char out[1024];
  TDl::GetDialogItemText(big, 6, out, sizeof out);
  EXPECT_EQ(std::strlen(out), 255u) << "the classic getter cuts";
  // A one-line field keeps its 255: typing into a full field changes nothing.
  TDl::SetDialogItemString(one, 4, long600);
  EXPECT_EQ(TDl::GetDialogItemString(one, 4).size(), 255u);
  TW::ShowWindow(TDl::GetDialogWindow(one));
  TE::PostText("z");
  TE::PostKeyDown(13, VKey::Return);
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(TDl::GetDialogItemString(one, 4), long600.substr(0, 255));
  // A field's own text is not a template text: ^0 stays as typed.
  TDl::ParamText("param", "", "", "");
  TDl::SetDialogItemString(one, 4, "cost ^0");
  EXPECT_EQ(TDl::GetDialogItemString(one, 4), "cost ^0");
  TDl::DisposeDialog(one);
  TDl::DisposeDialog(big);
}

TEST_F(ToolkitDialogsTest, AClickInAOneLineFieldFollowsItsSidewaysScroll) {
  // 200 characters are wider than the field: with the caret at the end the
  // field shows the tail, and a click at its left edge lands there, not at 0.
  TDl::DialogRef d = OpenText("", "");
  const std::string text = std::string(100, 'a') + std::string(100, 'b');
  TDl::SetDialogItemString(d, 4, text);
  int16_t kind;
  ToolkitControls::Control* c;
  Rect r;
  TDl::GetDialogItem(d, 4, kind, c, r);
  Rect content = TW::GetWindowContentRect(TDl::GetDialogWindow(d));
  TE::PostClick(Pt(content.left + r.left + 1, content.top + (r.top + r.bottom) / 2));
  TE::PostText("|");
  TE::PostKeyDown(13, VKey::Return);
  TDl::SetDialogDefaultItem(d, 1);
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  const std::string got = TDl::GetDialogItemString(d, 4);
  const size_t mark = got.find('|');
  ASSERT_NE(mark, std::string::npos);
  EXPECT_GT(mark, 100u) << got;
  TDl::DisposeDialog(d);
}

TEST_F(ToolkitDialogsTest, ClicksOnButtonsAndCheckBoxes) {
  TDl::DialogRef d = TDl::GetNewDialog(155, TW::InFront);
  ASSERT_NE(d, nullptr);
  TW::ShowWindow(TDl::GetDialogWindow(d));
  TE::PostClick(ItemCentre(d, 4));
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 4);  // the check box; its value is the caller's to change
  EXPECT_EQ(TDl::GetDialogItemValue(d, 4), 0);
  TDl::SetDialogItemValue(d, 4, 1);
  EXPECT_EQ(TDl::GetDialogItemValue(d, 4), 1);
  // A click on the label (disabled) answers nothing; the next click on Find does.
  TE::PostClick(ItemCentre(d, 6));
  TE::PostClick(ItemCentre(d, 1));
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 1);
  // A press that leaves the button before release answers nothing.
  Point p = ItemCentre(d, 2);
  TE::PostMouseDown(p);
  TE::PostMouseMove(Pt(p.h + 200, p.v + 200));
  TE::PostMouseUp(Pt(p.h + 200, p.v + 200));
  TE::PostKeyDown(13, VKey::Return);
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 1);
  TDl::DisposeDialog(d);
}

TEST_F(ToolkitDialogsTest, DefaultRingAndParameterTexts) {
  TDl::ParamText("first", "", "", "");
  TDl::DialogRef d = TDl::GetNewDialog(131, TW::InFront);
  ASSERT_NE(d, nullptr);
  TW::ShowWindow(TDl::GetDialogWindow(d));
  TDl::DrawDialog(d);
  EXPECT_EQ(TDl::GetDialogItemString(d, 2), "first");
  // Parameter texts are read when shown, so a kept dialog shows new ones.
  TDl::ParamText("second", "", "", "");
  EXPECT_EQ(TDl::GetDialogItemString(d, 2), "second");
  // The ring: a 3-pixel round frame 4 pixels outside the default button.
  int16_t kind;
  ToolkitControls::Control* c;
  Rect r;
  TDl::GetDialogItem(d, 1, kind, c, r);
  Rect content = TW::GetWindowContentRect(TDl::GetDialogWindow(d));
  int h = content.left + (r.left + r.right) / 2;
  for (int dv = 1; dv <= 3; ++dv) EXPECT_EQ(ToolkitScreen::ScreenPixel(h, content.top + r.bottom + dv), 0x000000u) << dv;
  EXPECT_EQ(ToolkitScreen::ScreenPixel(h, content.top + r.bottom + 4), 0xFFFFFFu);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(h, content.top + r.bottom), 0xFFFFFFu);
  TDl::SetDialogDefaultItem(d, 0);
  EXPECT_EQ(ToolkitScreen::ScreenPixel(h, content.top + r.bottom + 2), 0xFFFFFFu);
  TDl::DisposeDialog(d);
}

TEST_F(ToolkitDialogsTest, ItemNumbersOfTheValueInputTemplates) {
  for (int16_t id = 2010; id <= 2013; ++id) {
    SCOPED_TRACE(id);
    TDl::DialogRef d = TDl::GetNewDialog(id, TW::InFront);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(TDl::CountDITL(d), 12);
    int n = id - 2009;
    const int16_t fields[4] = {6, 8, 10, 12};
    for (int i = 0; i < 4; ++i) {
      int16_t kind;
      ToolkitControls::Control* c;
      Rect r;
      TDl::GetDialogItem(d, fields[i], kind, c, r);
      EXPECT_EQ(kind == TDl::editText, i < n) << "field " << fields[i];
    }
    EXPECT_EQ(TDl::GetDialogKeyboardFocusItem(d), 6);
    TDl::DisposeDialog(d);
  }
  EXPECT_EQ(TDl::GetNewDialog(4242, TW::InFront), nullptr);
}

TEST_F(ToolkitDialogsTest, ScriptedResponderAndTheHeadlessFallback) {
  TDl::DialogRef d = OpenText("Value:", "1");
  TDl::SetDialogCancelItem(d, 2);
  TDl::SetResponder(
      [](TDl::DialogRef dlg, int16_t templateId, int16_t& hit, void*) {
        if (templateId != 150) return false;
        TDl::SetDialogItemText(dlg, 4, "42");
        hit = 1;
        return true;
      },
      nullptr);
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(TDl::GetDialogItemString(d, 4), "42");
  TDl::SetResponder(nullptr, nullptr);
  // Nothing queued and no responder: the dialog is cancelled, never hangs.
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 2);
  TDl::DisposeDialog(d);
}

TEST_F(ToolkitDialogsTest, TextEditClipboardInsideADialog) {
  TDl::DialogRef d = OpenText("", "abc");
  TE::PostKeyDown('c', 0x08, cmdKey);  // copy the selection
  TE::PostKeyDown(29, VKey::Right);    // caret to the end
  TE::PostKeyDown('v', 0x09, cmdKey);  // paste
  TE::PostKeyDown(13, VKey::Return);
  TDl::SetDialogDefaultItem(d, 1);
  int16_t hit = 0;
  TDl::ModalDialog(nullptr, hit);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(TDl::GetDialogItemString(d, 4), "abcabc");
  EXPECT_EQ(TDl::GetTEScrap(), "abc");
  TDl::DisposeDialog(d);
}

TEST_F(ToolkitDialogsTest, ColourPicker) {
  RGBColor in{1, 2, 3}, out;
  TDl::SetResponder(
      [](TDl::DialogRef dlg, int16_t templateId, int16_t& hit, void*) {
        EXPECT_EQ(templateId, 3900);
        TDl::SetDialogItemText(dlg, 6, "65535");
        TDl::SetDialogItemText(dlg, 8, "0");
        TDl::SetDialogItemText(dlg, 10, "256");
        hit = 1;
        return true;
      },
      nullptr);
  EXPECT_TRUE(TDl::GetColor(Pt(0, 0), "Color Picker", in, out));
  EXPECT_EQ(out.red, 65535);
  EXPECT_EQ(out.green, 0);
  EXPECT_EQ(out.blue, 256);
  // An out-of-range component cannot be taken: cancelled, colour unchanged.
  TDl::SetResponder(
      [](TDl::DialogRef dlg, int16_t, int16_t& hit, void*) {
        TDl::SetDialogItemText(dlg, 6, "70000");
        hit = 1;
        return true;
      },
      nullptr);
  EXPECT_FALSE(TDl::GetColor(Pt(80, 80), "Color Picker", in, out));
  EXPECT_EQ(out.red, 1);
  TDl::SetResponder(nullptr, nullptr);
  // Escape cancels.
  TE::PostKeyDown(27, VKey::Escape);
  EXPECT_FALSE(TDl::GetColor(Pt(0, 0), "Color Picker", in, out));
  EXPECT_EQ(out.blue, 3);
}

TEST_F(ToolkitDialogsTest, NamePatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool caseSensitive;
    bool match;
  };
  const Case cases[] = {
      {"a.txt", "*.txt", false, true},     {"A.TXT", "*.txt", false, true},
      {"A.TXT", "*.txt", true, false},     {"a.b.txt", "*.txt", false, true},
      {"txt", "*.txt", false, false},      {"abc", "abc?", false, false},
      {"abcd", "abc?", false, true},       {"abc", "abc*", false, true},
      {"abc", "abc?d", false, false},      {"abx", "abc", false, false},
      {"abcbd", "a*bd", false, true},      {"aXbXc", "a*b*c", false, true},
      {"anything", "*", false, true},      {"nodot", "*.*", false, false},
      {"", "*", false, false},             {"abc", "", false, false},
      {"run1.dat", "run?.dat", false, true}, {"\xE4.txt", "\xC4.TXT", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDl::MatchName(c.name, c.pattern, c.caseSensitive), c.match)
        << c.name << " ~ " << c.pattern << (c.caseSensitive ? " (case-sensitive)" : "");
}

TEST_F(ToolkitDialogsTest, ChooserListsTheNamesThatMatch) {
  auto dir = TempDir("dots");
  for (const char* name : {"a.b.txt", "notes.dat", "noext", "z.TXT"}) std::ofstream(dir / name) << "x";
  struct Case {
    const char* pattern;
    const char* row0;  // the entry the first row of the list holds
    const char* row1;  // "" when the list has one row
  };
  const Case cases[] = {{"*.txt", "a.b.txt", "z.TXT"}, {"n*", "noext", "notes.dat"}, {"*.*", "a.b.txt", "noext"},
                        {"*.dat", "notes.dat", ""}};
  // The chooser is centred like every template dialog; rows are 16 high.
  Rect screen = ToolkitScreen::ScreenBounds();
  int left = (screen.right - 420) / 2;
  int top = ToolkitScreen::MenuBarHeight() + (screen.bottom - ToolkitScreen::MenuBarHeight() - 320) / 5 + 20;
  TDl::ChooseRequest req;
  req.folder = dir.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    req.pattern = c.pattern;
    for (int row = 0; row < 2; ++row) {
      const std::string expected = row == 0 ? c.row0 : c.row1;
      // A click on the row takes its name (an empty row leaves the field
      // empty, so Return then finds no file).
      TE::PostClick(Pt(left + 40, top + 96 + 1 + 16 * row + 8));
      TE::PostKeyDown(13, VKey::Return);
      std::string path;
      ToolkitTypes::Status st = TDl::ChooseFile(req, path);
      if (expected.empty()) {
        EXPECT_EQ(st, fnfErr) << "row " << row;
      } else {
        EXPECT_EQ(st, noErr) << "row " << row;
        EXPECT_EQ(path, (dir / expected).string()) << "row " << row;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST_F(ToolkitDialogsTest, FileChooserModes) {
  auto dir = TempDir("chooser");
  std::ofstream(dir / "run1.dat") << "x";
  std::ofstream(dir / "notes.txt") << "x";
  std::filesystem::create_directory(dir / "sub");
  struct Script {
    std::string name;
  } script;
  TDl::SetResponder(
      [](TDl::DialogRef dlg, int16_t, int16_t& hit, void* user) {
        TDl::SetDialogItemText(dlg, 6, static_cast<Script*>(user)->name.c_str());
        hit = 1;
        return true;
      },
      &script);
  TDl::ChooseRequest req;
  req.folder = dir.string();
  req.pattern = "*.dat";
  std::string path;
  script.name = "run1.dat";
  EXPECT_EQ(TDl::ChooseFile(req, path), noErr);
  EXPECT_EQ(path, (dir / "run1.dat").string());
  script.name = "missing.dat";
  EXPECT_EQ(TDl::ChooseFile(req, path), fnfErr);
  req.mode = TDl::ChooseMode::Save;
  script.name = "new.dat";
  EXPECT_EQ(TDl::ChooseFile(req, path), noErr);
  EXPECT_EQ(path, (dir / "new.dat").string());
  req.mode = TDl::ChooseMode::Folder;
  script.name = "sub";
  EXPECT_EQ(TDl::ChooseFile(req, path), noErr);
  EXPECT_EQ(path, (dir / "sub").string() + "/");
  TDl::SetResponder(nullptr, nullptr);
  // Real clicks: the list shows the folder first, then the matching file;
  // a click on the file takes its name, Return opens it.
  req.mode = TDl::ChooseMode::Open;
  // The chooser is centred like every template dialog; find row 2 of its list.
  Rect screen = ToolkitScreen::ScreenBounds();
  int left = (screen.right - 420) / 2;
  int top = ToolkitScreen::MenuBarHeight() + (screen.bottom - ToolkitScreen::MenuBarHeight() - 320) / 5 + 20;
  TE::PostClick(Pt(left + 40, top + 96 + 1 + 16 + 8));
  TE::PostKeyDown(13, VKey::Return);
  EXPECT_EQ(TDl::ChooseFile(req, path), noErr);
  EXPECT_EQ(path, (dir / "run1.dat").string());
  // Escape cancels.
  TE::PostKeyDown(27, VKey::Escape);
  EXPECT_EQ(TDl::ChooseFile(req, path), userCanceledErr);
  std::filesystem::remove_all(dir);
}

// A whole path typed into the name field (over the name the chooser
// offers, then Return) is taken as it is, wherever the list's folder is:
// a file to open, a file to save, a folder.
TEST_F(ToolkitDialogsTest, ATypedAbsolutePathIsTakenInEveryMode) {
  auto shown = TempDir("shown");
  auto far = TempDir("far");
  std::ofstream(far / "far.dat") << "x";
  std::filesystem::create_directory(far / "sub");
  struct Case {
    TDl::ChooseMode mode;
    std::string typed, expected;
  };
  const Case cases[] = {{TDl::ChooseMode::Open, (far / "far.dat").string(), (far / "far.dat").string()},
                        {TDl::ChooseMode::Save, (far / "new.dat").string(), (far / "new.dat").string()},
                        {TDl::ChooseMode::Folder, (far / "sub").string(), (far / "sub").string() + "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TDl::ChooseRequest req;
    req.folder = shown.string();
    req.pattern = "*.*";
    req.name = "offered.dat";
    req.mode = c.mode;
    TE::PostText(c.typed.c_str());
    TE::PostKeyDown(13, VKey::Return);
    std::string path;
    EXPECT_EQ(TDl::ChooseFile(req, path), noErr);
    EXPECT_EQ(path, c.expected);
  }
  std::filesystem::remove_all(shown);
  std::filesystem::remove_all(far);
}

}  // namespace
