// Dialog helpers: the key filters, item texts and the bridge between the
// paste buffer and the dialogs' clipboard.
#include "ui/windows/DialogUtils.h"

#include <string>
#include <vector>

#include "base/BufferText.h"
#include "ui/windows/ScrapUtil.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace dialogtest;

class DialogUtilsTest : public DialogTest {
 protected:
  static ToolkitTypes::EventRecord KeyEvent(uint8_t ch, uint16_t modifiers) {
    ToolkitTypes::EventRecord e;
    e.what = ToolkitTypes::keyDown;
    e.message = ch;
    e.modifiers = modifiers;
    return e;
  }
  static std::vector<std::string> PasteLines() {
    std::vector<std::string> lines;
    BufferText::TextBuffer tb = Buffer::Lookup(ScrapUtil::kPasteBufferName);
    for (int32_t i = 1; i <= BufferText::RecordCount(tb); ++i) {
      char line[300] = {};
      BufferText::Get(tb, i, Strings::Str(line, 299));
      lines.emplace_back(line);
    }
    return lines;
  }
};

TEST_F(DialogUtilsTest, KeyFiltersAnswerItemsAndSwallowCommandKeys) {
  DialogRef withField = ToolkitDialogs::GetNewDialog(150, ToolkitWindows::InFront);
  DialogRef noField = ToolkitDialogs::GetNewDialog(131, ToolkitWindows::InFront);
  ASSERT_NE(withField, nullptr);
  ASSERT_NE(noField, nullptr);
  ToolkitDialogs::SetDialogItemText(withField, 4, "field");
  ToolkitDialogs::SelectDialogItemText(withField, 4, 0, 32767);
  struct Case {
    const char* what;
    DialogRef d;
    uint8_t ch;
    uint16_t modifiers;
    bool noCR;
    bool handled;
    int16_t item;
  };
  const uint16_t cmd = ToolkitTypes::cmdKey;
  const std::vector<Case> cases = {
      {"Enter", withField, 3, 0, false, true, 1},
      {"Enter, no-CR filter", withField, 3, 0, true, true, 1},
      {"Return", withField, 13, 0, false, true, 1},
      {"Return, no-CR filter", withField, 13, 0, true, false, 0},
      {"Escape", withField, 27, 0, false, true, 2},
      {"Escape, no field", noField, 27, 0, false, true, 2},
      {"command-period", withField, '.', cmd, false, true, 2},
      {"command-C without a field", noField, 'c', cmd, false, true, 0},
      {"command-Q", withField, 'q', cmd, false, true, 0},
      {"plain letter", withField, 'a', 0, false, false, 0},
  };
  ToolkitDialogs::SetTEScrap("keep");
  for (const Case& c : cases) {
    ToolkitTypes::EventRecord e = KeyEvent(c.ch, c.modifiers);
    int16_t item = -1;
    const bool handled = c.noCR ? DialogUtils::FilterNoCRUPP(c.d, e, item) : DialogUtils::FilterUPP(c.d, e, item);
    EXPECT_EQ(handled, c.handled) << c.what;
    if (c.handled) {
      EXPECT_EQ(item, c.item) << c.what;
    }
  }
  EXPECT_EQ(ToolkitDialogs::GetTEScrap(), "keep") << "no command key copied anything";
  // Escape's character is cleared; a mouse event is left to the loop.
  ToolkitTypes::EventRecord esc = KeyEvent(27, 0);
  int16_t item = 0;
  DialogUtils::DialogFilter(withField, esc, item);
  EXPECT_EQ(esc.message & ToolkitTypes::charCodeMask, 0u);
  ToolkitTypes::EventRecord click;
  click.what = ToolkitTypes::mouseDown;
  EXPECT_FALSE(DialogUtils::DialogFilter(withField, click, item));

  // Command C, X and V work on the focused field.
  ToolkitDialogs::SetTEScrap("");
  ToolkitTypes::EventRecord copy = KeyEvent('C', cmd);
  DialogUtils::DialogFilter(withField, copy, item);
  EXPECT_EQ(ToolkitDialogs::GetTEScrap(), "field");
  ToolkitTypes::EventRecord cut = KeyEvent('x', cmd);
  DialogUtils::DialogFilter(withField, cut, item);
  EXPECT_EQ(ToolkitDialogs::GetDialogItemString(withField, 4), "");
  ToolkitTypes::EventRecord paste = KeyEvent('v', cmd);
  DialogUtils::DialogFilter(withField, paste, item);
  DialogUtils::DialogFilter(withField, paste, item);
  EXPECT_EQ(ToolkitDialogs::GetDialogItemString(withField, 4), "fieldfield");
  ToolkitDialogs::DisposeDialog(noField);
  ToolkitDialogs::DisposeDialog(withField);
}

TEST_F(DialogUtilsTest, ItemTextsAndTitles) {
  DialogRef d = ToolkitDialogs::GetNewDialog(150, ToolkitWindows::InFront);
  ASSERT_NE(d, nullptr);
  DialogUtils::SetItemText(d, 1, "Accept");
  char title[32];
  DialogUtils::GetItemText(d, 1, title);
  EXPECT_STREQ(title, "Accept") << "a button's text is its title";

  DialogUtils::SetItemText(d, 4, S(std::string(300, 'q')));
  char big[400];
  DialogUtils::GetItemText(d, 4, big);
  EXPECT_EQ(std::string(big), std::string(255, 'q'));
  char small[5] = {'#', '#', '#', '#', '#'};
  DialogUtils::GetItemText(d, 4, small);
  EXPECT_STREQ(small, "qqqq") << "capacity less one, then a 0 byte";

  DialogUtils::SetItemProc(d, 1, nullptr);
  EXPECT_EQ(ToolkitDialogs::GetDialogDefaultItem(d), 1);
  EXPECT_EQ(ToolkitDialogs::GetDialogCancelItem(d), 2);
  DialogUtils::ShowControl(d, 2, false);
  EXPECT_FALSE(ToolkitDialogs::IsDialogItemVisible(d, 2));
  ToolkitDialogs::DisposeDialog(d);

  // On the three-button dialog, which has no cancel item of its own: item 2
  // becomes the cancel item, unless it is the default itself.
  struct Case {
    int16_t before;  // the cancel item before
    int16_t item;
    int16_t cancel;  // the cancel item after
  };
  for (const Case& c : {Case{0, 3, 2}, Case{0, 4, 2}, Case{0, 2, 0}, Case{2, 2, 0}}) {
    DialogRef three = ToolkitDialogs::GetNewDialog(137, ToolkitWindows::InFront);
    ASSERT_NE(three, nullptr);
    ToolkitDialogs::SetDialogCancelItem(three, c.before);
    DialogUtils::SetItemProc(three, c.item, nullptr);
    EXPECT_EQ(ToolkitDialogs::GetDialogDefaultItem(three), c.item);
    EXPECT_EQ(ToolkitDialogs::GetDialogCancelItem(three), c.cancel) << "default " << c.item << ", before " << c.before;
    ToolkitDialogs::DisposeDialog(three);
  }
}

TEST_F(DialogUtilsTest, OpeningADialogKeepsAClipboardOfSeveralLines) {
  ToolkitClipboard::SetHostText("first line\nsecond line");
  // The dialog only pastes: the first line arrives in the field, and the
  // clipboard keeps both lines afterwards.
  char text[64] = "x";
  Script({Then(Keys({Cmd('v')}), Click(1))});
  ASSERT_TRUE(Alert::EditString("Paste:", text));
  EXPECT_STREQ(text, "first line");
  EXPECT_EQ(ToolkitClipboard::HostText(), "first line\nsecond line");
  EXPECT_EQ(PasteLines(), (std::vector<std::string>{"first line", "second line"}));

  // Merely showing a dialog and cancelling changes nothing either.
  Script({Click(2)});
  EXPECT_FALSE(Alert::EditString("Paste:", text));
  EXPECT_EQ(ToolkitClipboard::HostText(), "first line\nsecond line");
}

// What a text dialog's field can paste: the clipboard's first line, at most
// 256 characters of it; an empty first line offers nothing new.
TEST_F(DialogUtilsTest, ADialogIsOfferedTheClipboardsFirstLineCut) {
  const std::string longLine = std::string(300, 'a') + "\nrest";
  ToolkitClipboard::SetHostText(longLine);
  char text[64] = "x";
  Script({Click(2)});
  EXPECT_FALSE(Alert::EditString("Paste:", text));
  EXPECT_EQ(ToolkitDialogs::GetTEScrap(), std::string(256, 'a'));
  EXPECT_EQ(ToolkitClipboard::HostText(), longLine) << "only looking changes nothing";

  ToolkitDialogs::SetTEScrap("older");
  ToolkitClipboard::SetHostText("\nsecond line");
  Strings::Assign(text, "x");
  Script({Then(Keys({Cmd('v')}), Click(1))});
  ASSERT_TRUE(Alert::EditString("Paste:", text));
  EXPECT_STREQ(text, "older");
}

TEST_F(DialogUtilsTest, CopyOrCutInADialogReachesThePasteBufferAndClipboard) {
  ToolkitClipboard::SetHostText("before\nmore");
  char text[64] = "copied text";
  Script({Then(Keys({Cmd('c')}), Click(1))});  // the field starts all selected
  ASSERT_TRUE(Alert::EditString("Copy:", text));
  EXPECT_EQ(ToolkitClipboard::HostText(), "copied text");
  EXPECT_EQ(PasteLines(), std::vector<std::string>{"copied text"});

  // A cut counts even when the dialog is cancelled.
  ToolkitClipboard::SetHostText("other");
  char second[64] = "cut me";
  Script({Then(Keys({Cmd('x')}), Click(2))});
  EXPECT_FALSE(Alert::EditString("Cut:", second));
  EXPECT_STREQ(second, "cut me");
  EXPECT_EQ(ToolkitClipboard::HostText(), "cut me");

  // Copying the very text that was offered still hands it over: the
  // clipboard then holds that one line.
  ToolkitClipboard::SetHostText("same\ntail");
  char third[64] = "same";
  Script({Then(Keys({Cmd('c')}), Click(1))});
  ASSERT_TRUE(Alert::EditString("Copy:", third));
  EXPECT_EQ(ToolkitClipboard::HostText(), "same");
}

}  // namespace
