// Drawing dialog items: visibility, redraw rules, greying and marked text,
// and a pixel check of the item pictures against their geometry.
#include "ui/dialogs/ModDialogIcons.h"

#include "tests/ui/dialogs/AllKindsDialog.h"

namespace {

using namespace frametest;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
bool IsRed(uint32_t p) { return (p >> 16) >= 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40; }

int gDraws[kLast + 1] = {};
template <int I>
void CountDraw(int32_t item) {
  ++gDraws[I];
  (void)item;
}

class DrawingTest : public AllKindsFixture {
 protected:
  void SetUp() override {
    AllKindsFixture::SetUp();
    std::fill(std::begin(gDraws), std::end(gDraws), 0);
  }
  uint32_t At(int h, int v) { return Pixel(all.d.record, h, v); }
  // A user item of the given size drawn with a picture procedure.
  DialogItem& Picture(ItemProc draw, int16_t width, int16_t height) {
    DialogItem& it = all.d[kUser];
    it.rect = TT::Rect{200, 200, static_cast<int16_t>(200 + height), static_cast<int16_t>(200 + width)};
    it.drawProc = draw;
    ModDialog::Clear(all.d.record);
    ModDialog::Update(all.d.record);
    return it;
  }
};

TEST_F(DrawingTest, OnlyVisibleItemsAreDrawn) {
  DialogRecord& r = all.d.record;
  all.d[kText].drawProc = &CountDraw<kText>;
  all.d[kCheck].drawProc = &CountDraw<kCheck>;
  all.d[kOk].drawProc = &CountDraw<kOk>;
  all.d[kDrag].drawProc = &CountDraw<kDrag>;
  // UpdateValues redraws value kinds only; UpdateItem any kind.
  ModDialog::UpdateValues(r);
  EXPECT_EQ(gDraws[kDrag], 1);
  EXPECT_EQ(gDraws[kCheck], 1);
  EXPECT_EQ(gDraws[kText], 0);
  EXPECT_EQ(gDraws[kOk], 0);
  ModDialog::UpdateItem(r, kText);
  EXPECT_EQ(gDraws[kText], 1);
  // Inactive pane, hidden, and off-screen items are not drawn.
  all.d[kText].pane = 2;
  r.activePane = 1;
  all.d[kCheck].hidden = true;
  all.d[kDrag].rect.right = 0;
  std::fill(std::begin(gDraws), std::end(gDraws), 0);
  ModDialog::Update(r);
  EXPECT_EQ(gDraws[kText], 0);
  EXPECT_EQ(gDraws[kCheck], 0);
  EXPECT_EQ(gDraws[kDrag], 0);
  EXPECT_EQ(gDraws[kOk], 1);
  EXPECT_FALSE(ModDialog::IsVisible(r, kText));
  r.activePane = 2;
  EXPECT_TRUE(ModDialog::IsVisible(r, kText));
}

TEST_F(DrawingTest, ButtonsAndTheDefaultOutline) {
  const TT::Rect ok = all.d[kOk].rect;
  const int mid = (ok.left + ok.right) / 2;
  EXPECT_EQ(At(mid, ok.top), kBlack);                 // the rounded frame
  EXPECT_EQ(At(ok.left, (ok.top + ok.bottom) / 2), kBlack);
  EXPECT_EQ(At(ok.left, ok.top), kWhite);             // its rounded corner
  for (int v = ok.top - 4; v <= ok.top - 2; ++v) EXPECT_EQ(At(mid, v), kBlack) << v;  // 3-pixel outline
  EXPECT_EQ(At(mid, ok.top - 1), kWhite);
  EXPECT_EQ(At(mid, ok.top - 5), kWhite);
  // The Cancel button has no outline.
  const TT::Rect cancel = all.d[kCancel].rect;
  EXPECT_EQ(At((cancel.left + cancel.right) / 2, cancel.top - 3), kWhite);
}

TEST_F(DrawingTest, CheckBoxesRadioButtonsAndMultiChecks) {
  DialogRecord& r = all.d.record;
  const BoxPart& box = all.d[kCheck].part.box;
  const int cx = (box.boxRect.left + box.boxRect.right) / 2;
  const int cy = (box.boxRect.top + box.boxRect.bottom) / 2;
  EXPECT_EQ(At(box.boxRect.left, cy), kBlack);
  EXPECT_EQ(At(cx, cy), kWhite);
  all.checkOn = true;
  ModDialog::UpdateItem(r, kCheck);
  EXPECT_EQ(At(box.boxRect.left + 3, box.boxRect.top + 3), kBlack);  // the cross
  // OffValue TRUE: the cross shows while the value is FALSE.
  all.checkOn = false;
  all.d[kCheck].part.box.offValue = true;
  ModDialog::UpdateItem(r, kCheck);
  EXPECT_EQ(At(box.boxRect.left + 3, box.boxRect.top + 3), kBlack);

  const TT::Rect radio = all.d[kRadio].rect;
  const int c = (radio.top + radio.bottom) / 2;
  EXPECT_EQ(At(radio.left + 8, c - 6), kBlack);  // the circle's top
  EXPECT_EQ(At(radio.left + 8, c), kWhite);
  all.radioOn = true;
  ModDialog::UpdateItem(r, kRadio);
  EXPECT_EQ(At(radio.left + 8, c), kBlack);  // the dot

  // Multi-check boxes are BoxPitch apart; marked boxes are red.
  all.multi = 0b0010;
  all.d[kMulti].markFirst = 3;
  all.d[kMulti].markLast = 3;
  ModDialog::UpdateItem(r, kMulti);
  const BoxPart& m = all.d[kMulti].part.box;
  for (int i = 0; i < 4; ++i) EXPECT_NE(At(m.boxRect.left + i * m.boxPitch, (m.boxRect.top + m.boxRect.bottom) / 2), kWhite);
  EXPECT_EQ(At(m.boxRect.left + 1 * m.boxPitch + 3, m.boxRect.top + 3), kBlack);
  EXPECT_EQ(At(m.boxRect.left + 0 * m.boxPitch + 3, m.boxRect.top + 3), kWhite);
  EXPECT_TRUE(IsRed(At(m.boxRect.left + 3 * m.boxPitch, m.boxRect.top + 2)));
  EXPECT_FALSE(IsRed(At(m.boxRect.left + 2 * m.boxPitch, m.boxRect.top + 2)));
}

TEST_F(DrawingTest, PaneTabsAndSwitches) {
  DialogRecord& r = all.d.record;
  const TT::Rect p = all.d[kPane].rect;
  EXPECT_EQ(At(p.left, p.top + 5), kBlack);
  EXPECT_EQ(At(p.left + 5, p.top), kBlack);
  EXPECT_EQ(At(p.left, p.top), kWhite);  // the cut corner
  EXPECT_EQ(At((p.left + p.right) / 2, p.bottom), kBlack);  // closed below while not selected
  ModDialog::SetActivePane(r, kPane);
  EXPECT_TRUE(all.paneOn);
  EXPECT_EQ(At((p.left + p.right) / 2, p.bottom), kWhite);  // open below: the active tab
  EXPECT_EQ(At(p.right + 5, p.bottom), kBlack);             // the line across the window

  // A switch that is on is drawn in its on colour.
  all.switchOn = true;
  ModDialog::UpdateItem(r, kSwitch);
  const TT::Rect s = all.d[kSwitch].rect;
  EXPECT_EQ(At(s.left + 6, s.top + 3), kBlack);
  EXPECT_FALSE(all.d[kSwitch].highlighted);
}

TEST_F(DrawingTest, ArrowsUseTheirSizeAndTheErrorMarkItsLetter) {
  struct Case {
    ItemProc draw;
    int16_t size;
    int dh, dv;  // a point of the outline from the centre
  };
  const Case cases[] = {
      {&ModDialogIcons::ArrowLeft, 16, -4, 0},  {&ModDialogIcons::ArrowLeft, 18, -5, 0},
      {&ModDialogIcons::ArrowRight, 16, 4, 0},  {&ModDialogIcons::ArrowUp, 18, 0, -5},
      {&ModDialogIcons::ArrowDown, 16, 0, 4},   {&ModDialogIcons::ArrowUpDown, 20, 0, -9},
      {&ModDialogIcons::ShowIcon, 16, 0, 2},    {&ModDialogIcons::HideIcon, 18, 3, 0},
      {&ModDialogIcons::ArrowLeftRight, 16, -8, 0},
  };
  for (const Case& c : cases) {
    DialogItem& it = Picture(c.draw, c.size, c.size);
    const int h = (it.rect.left + it.rect.right) / 2, v = (it.rect.top + it.rect.bottom) / 2;
    EXPECT_EQ(At(h + c.dh, v + c.dv), kBlack) << c.size << " " << c.dh << "," << c.dv;
    EXPECT_EQ(At(h, v), kWhite) << c.size;  // outlines only
  }
  // The error mark: an E, its left stroke W to the left of the start.
  DialogItem& it = Picture(&ModDialogIcons::ErrorIcon, 30, 21);
  it.alignment = 1;
  ModDialog::Update(all.d.record);
  const int width = 30 - 6, height = 21 - 5;
  const int startH = it.rect.left + width + 2, startV = it.rect.top + 2;
  EXPECT_EQ(At(startH - width, startV + height / 2), kBlack);  // the upright
  EXPECT_EQ(At(startH - width / 2, startV), kBlack);           // the top bar
  EXPECT_EQ(At(startH - width / 2, startV + height), kBlack);  // the bottom bar
  EXPECT_EQ(At(startH - 2, startV + height / 2), kWhite);      // the middle bar is shorter
  EXPECT_EQ(At(it.rect.left - 1, it.rect.top + 5), kBlack);    // the simple frame
}

TEST_F(DrawingTest, DisabledItemsAreGreyedAndMarkedTextIsColoured) {
  DialogRecord& r = all.d.record;
  DialogItem& t = all.d[kFramedText];
  Strings::Assign(t.text, "MMMMMMMM");
  auto blackPixels = [&] {
    int n = 0;
    for (int y = t.rect.top; y < t.rect.bottom; ++y)
      for (int x = t.rect.left; x < t.rect.right; ++x)
        if (At(x, y) == kBlack) ++n;
    return n;
  };
  ModDialog::UpdateItem(r, kFramedText);
  const int plain = blackPixels();
  ASSERT_GT(plain, 10);
  t.enabled = false;
  ModDialog::UpdateItem(r, kFramedText);
  EXPECT_LT(blackPixels(), plain * 3 / 4);  // half the text pixels cleared
  t.enabled = true;
  ModDialogTools::MinAccessLevel = 0;
  t.accessLevel = 2;
  ModDialog::UpdateItem(r, kFramedText);
  EXPECT_LT(blackPixels(), plain * 3 / 4);
  ModDialogTools::MinAccessLevel = 2;
  ModDialog::UpdateItem(r, kFramedText);
  EXPECT_EQ(blackPixels(), plain);

  // Marked characters in the on colour (red here), none without a mark.
  DialogItem& m = all.d[kText];
  Strings::Assign(m.text, "abcdef");
  HighColor(m) = Graphics::Red;
  auto redPixels = [&] {
    int n = 0;
    for (int y = m.rect.top; y < m.rect.bottom; ++y)
      for (int x = m.rect.left; x < m.rect.right; ++x)
        if (IsRed(At(x, y))) ++n;
    return n;
  };
  m.markFirst = -1;
  ModDialog::UpdateItem(r, kText);
  EXPECT_EQ(redPixels(), 0);
  m.markFirst = 2;
  m.markLast = 4;
  ModDialog::UpdateItem(r, kText);
  EXPECT_GT(redPixels(), 0);
}

TEST_F(DrawingTest, ShortcutLabelsFitTheWindow) {
  TT::Rect rect{0, 390, 11, 400};
  ModDialog::DialogPtr = &all.d.record;
  ModDialogIcons::GetRightBorder("S", rect, 400);
  EXPECT_EQ(rect.right, 400);
  EXPECT_EQ(rect.left, 381);  // a one-letter label is 19 pixels wide
  ModDialogIcons::ShowCommandKey(kOk, true);
  EXPECT_EQ(all.d[kOk].kind, KindButton);  // the item comes back unchanged
  EXPECT_STREQ(all.d[kOk].text, "OK");
}

TEST_F(DrawingTest, VisibilityAgainstOtherWindows) {
  DialogRecord& r = all.d.record;
  EXPECT_TRUE(ModDialog::ItemFullyVisible(r, kOk));
  EXPECT_TRUE(ModDialog::ItemFullyVisible(r, 0));
  TT::Point screen = Middle(r, all.d[kOk]), local;
  EXPECT_TRUE(ModDialog::PointVisible(r, screen, local));
  EXPECT_EQ(local.h, (all.d[kOk].rect.left + all.d[kOk].rect.right) / 2);
  // Another dialog in front, over the whole window.
  AllKinds cover;
  ASSERT_TRUE(OpenAllKinds(cover, "Cover Dialog"));
  EXPECT_FALSE(ModDialog::ItemFullyVisible(r, kOk));
  EXPECT_FALSE(ModDialog::PointVisible(r, screen, local));
  ModDialog::Hide(r);
  EXPECT_FALSE(ModDialog::ItemFullyVisible(r, kOk));
  gAll = &all;
}

TEST_F(DrawingTest, LinesBreakAtReturnsAndPasswordsShowAsterisks) {
  DialogRecord& r = all.d.record;
  DialogItem& t = all.d[kText];
  t.rect = TT::Rect{150, 300, 190, 390};
  auto inkRows = [&](int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = t.rect.left; x < t.rect.right; ++x) {
        if (At(x, y) == kBlack) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  const int middle = t.rect.top + t.textBase + 2;
  Strings::Assign(t.text, "MM\r\nMM");
  ModDialog::UpdateItem(r, kText);
  EXPECT_GT(inkRows(t.rect.top, middle), 0);
  EXPECT_GT(inkRows(middle, t.rect.bottom), 0);
  Strings::Assign(t.text, "MM");
  ModDialog::UpdateItem(r, kText);
  EXPECT_EQ(inkRows(middle, t.rect.bottom), 0);

  // A password edit item draws one asterisk per character.
  auto ink = [&](const DialogItem& it) {
    int n = 0;
    for (int y = it.rect.top; y < it.rect.bottom; ++y)
      for (int x = it.rect.left; x < it.rect.right; ++x)
        if (At(x, y) == kBlack) ++n;
    return n;
  };
  DialogItem& e = all.d[kEdit];
  Strings::Assign(all.edit, "***");
  ModDialog::UpdateItem(r, kEdit);
  const int stars = ink(e);
  Strings::Assign(all.edit, "abc");
  e.password = true;
  ModDialog::UpdateItem(r, kEdit);
  EXPECT_EQ(ink(e), stars);
  e.password = false;
  ModDialog::UpdateItem(r, kEdit);
  EXPECT_NE(ink(e), stars);
}

}  // namespace
