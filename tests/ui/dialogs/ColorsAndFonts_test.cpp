// Dialog colours and fonts: the colour helpers, the Color Selection dialog's
// Try It and Undo, and the font picker's Done, Cancel and single use.
#include "platform/toolkit/ToolkitDialogs.h"
#include "config/Setup.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/ButtonColors.h"
#include "ui/dialogs/FontPicker.h"
#include "ui/dialogs/FontsDialog.h"
#include "ui/dialogs/ModColorPicker.h"

namespace {

using namespace frametest;
namespace TD = ToolkitDialogs;
namespace TE = ToolkitEvents;

// Runs the colour helpers, the two settings dialogs and the font picker without a user.
// PickDarkBlue stands in for the user in the colour picker, and gPickAnswer decides whether it
// accepts or cancels. The font picker runs its own event loop inside GetFont, so PressInPicker is
// installed as the event filter and acts from within that loop. These callbacks are plain
// functions, so they share their data with the tests through globals, which each test sets before
// it triggers them.
TEST(ColorHelpers, DimmedColoursAndThePalette) {
  RGBColor c{};
  // The expected values fit the midpoint between the colour and white: for black (0 + 65535) / 2 =
  // 32767, which is 0x7FFF, while white stays white.
  ModColorPicker::MakeDimmedRGB(RGBColor{0, 0, 0}, c);
  EXPECT_EQ(c.red, 0x7FFF);
  EXPECT_EQ(c.blue, 0x7FFF);
  ModColorPicker::MakeDimmedRGB(RGBColor{0xFFFF, 0xFFFF, 0xFFFF}, c);
  EXPECT_EQ(c.green, 0xFFFF);
  struct Case {
    int index;
    RGBColor colour;
  };
  // `c` carries over between the cases. Index 16 runs right after white, so black shows that an
  // index past the palette is written too and does not leave the old colour.
  for (const Case& k : {Case{1, {0x8000, 0, 0}}, Case{8, {0xC000, 0xC000, 0xC000}}, Case{15, {0xFFFF, 0xFFFF, 0xFFFF}},
                        Case{16, {0, 0, 0}}, Case{-1, {0, 0, 0}}}) {
    ModColorPicker::WIN32sIndexToColor(k.index, c);
    EXPECT_TRUE(c.red == k.colour.red && c.green == k.colour.green && c.blue == k.colour.blue) << k.index;
  }
}

int16_t gPickAnswer = 1;
// The fields are filled in before the answer, even for a cancel, so the cancelled run shows that
// typed values are dropped. Returning false leaves any other dialog unanswered.
bool PickDarkBlue(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3900) return false;
  TD::SetDialogItemText(d, 6, "0");
  TD::SetDialogItemText(d, 8, "0");
  TD::SetDialogItemText(d, 10, "8000");
  itemHit = gPickAnswer;
  return true;
}

class ColorsTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    // The colours are set before a test opens the dialog, which takes its starting colours from
    // these settings.
    Setup::Settings.ButtonRGB = {0xFFFF, 0xCCCC, 0};
    Setup::Settings.TermWBackRGB = {0xFFFF, 0xFFFF, 0xFFFF};
    Setup::Settings.DialogFontSize = 10;
    TD::SetResponder(&PickDarkBlue, nullptr);
  }
  void TearDown() override {
    // The responder goes first and the dialogs are shut down before the base fixture they were
    // opened in.
    TD::SetResponder(nullptr, nullptr);
    ButtonColors::Shutdown();
    FontsDialog::Shutdown();
    FrameworkFixture::TearDown();
  }
};

TEST_F(ColorsTest, TryItAppliesAndUndoRestores) {
  ASSERT_TRUE(ButtonColors::InitDialog());
  DialogRecord& d = ButtonColors::Record();
  constexpr int kButtonRole = 8, kTryIt = 3, kUndo = 2;
  gPickAnswer = 2;  // cancelled: nothing changes
  ModDialog::Execute(d, kButtonRole);
  EXPECT_EQ(d.items[kButtonRole]->backColor.red, 0xFFFF);
  gPickAnswer = 1;
  ModDialog::Execute(d, kButtonRole);
  EXPECT_EQ(d.items[kButtonRole]->backColor.blue, 8000);
  EXPECT_TRUE(d.items[kButtonRole]->inverted);  // a dark colour: light caption
  EXPECT_EQ(Setup::Settings.ButtonRGB.red, 0xFFFF);  // not applied yet
  ModDialog::Execute(d, kTryIt);
  EXPECT_EQ(Setup::Settings.ButtonRGB.red, 0);
  EXPECT_EQ(Setup::Settings.ButtonRGB.blue, 8000);
  // The second Try It applies a colour that is already in the settings. Undo must still return to
  // the colours from before the first one; a copy taken anew at each Try It would give back 8000
  // here.
  ModDialog::Execute(d, kTryIt);
  ModDialog::Execute(d, kUndo);
  EXPECT_EQ(Setup::Settings.ButtonRGB.red, 0xFFFF);
  EXPECT_EQ(Setup::Settings.TermWBackRGB.green, 0xFFFF);
}

// The colour and font dialogs are opened at start-up, after some windows and
// before others: Try It must reach the windows behind them in the chain too.
std::vector<int32_t> gMessages;
// This function hides the Note template of frametest within this namespace, so &Note below means
// this one.
bool Note(int32_t message) {
  gMessages.push_back(message);
  return true;
}

TEST_F(ColorsTest, TryItReachesTheWindowsOpenedBefore) {
  TestDialog<1> earlier;
  ASSERT_TRUE(earlier.Prepare("Earlier Window"));
  ASSERT_TRUE(Open(earlier, nullptr));
  earlier.record.broadcastProc = &Note;
  ASSERT_TRUE(ButtonColors::InitDialog());
  ASSERT_TRUE(FontsDialog::InitDialog());
  constexpr int kTryIt = 3;
  // Drops whatever the window was sent while the two dialogs opened, so exactly one message for
  // each Try It remains, in the order of the calls.
  gMessages.clear();
  ModDialog::Execute(ButtonColors::Record(), kTryIt);
  ModDialog::Execute(FontsDialog::Record(), kTryIt);
  EXPECT_EQ(gMessages, (std::vector<int32_t>{2, 3}));
}

// The defaults are chosen to fail: entries of -1 and nestedChanged of true survive only if the
// filter never got to look at the picker.
struct PickerScript {
  uint8_t key = 13;
  int entries = -1;
  bool nestedChanged = true;
  bool done = false;
};
PickerScript gPicker;

void PressInPicker(ANSITerm::Terminal*, DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  if (gPicker.done || !FontPicker::IsOpen()) return;
  // Set before the nested GetFont, so that a filter call made from inside it returns at once.
  gPicker.done = true;
  for (DialogRecord* r = ModDialogTools::RootDialog.next; r != nullptr; r = r->next) {
    if (std::string(r->name) == "FontPicker") gPicker.entries = r->items[3]->part.list.entryCount;
  }
  int16_t font = 77, size = 7;
  FontPicker::GetFont(font, size, false, 0, 0);  // refused while open
  gPicker.nestedChanged = font != 77 || size != 7;
  // 0x24 and 0x35 are the Mac key codes of Return and Escape. The key is posted last, as it ends
  // the picker and with it the outer GetFont.
  TE::PostKeyDown(gPicker.key, gPicker.key == 13 ? 0x24 : 0x35);
}

TEST_F(ColorsTest, TheFontPickerChangesOnlyOnDone) {
  ModDialogTools::UserEventFilter = &PressInPicker;
  const int16_t helvetica = static_cast<int16_t>(Graphics::Helvetica);
  for (uint8_t key : {uint8_t{27}, uint8_t{13}}) {
    // A fresh script for each key: with `done` left over from the first round the filter would
    // post nothing and the picker would stay open.
    gPicker = PickerScript{};
    gPicker.key = key;
    int16_t font = helvetica, size = 30;
    FontPicker::GetFont(font, size, false, 0, 0);
    EXPECT_TRUE(gPicker.done);
    EXPECT_FALSE(gPicker.nestedChanged);
    EXPECT_GT(gPicker.entries, 0);
    EXPECT_LE(gPicker.entries, 256);
    EXPECT_EQ(size, 30) << int(key);
    EXPECT_FALSE(FontPicker::IsOpen());
  }
}

}  // namespace
