#include "platform/toolkit/ToolkitDialogs.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitEvents.h"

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
    bool match;
  };
  const Case cases[] = {
      {"a.txt", "*.txt", true},   {"A.TXT", "*.txt", true}, {"a.b.txt", "*.txt", false},
      {"txt", "*.txt", false},    {"abc", "abc?", true},    {"abcd", "abc?", true},
      {"abc", "abc*", true},      {"abc", "abc?d", true},   {"abx", "abc", false},
      {"anything", "*", true},    {"nodot", "*.*", true},   {"", "*", false},
      {"abc", "", false},         {"run1.dat", "run?.dat", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TDl::MatchName(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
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

}  // namespace
