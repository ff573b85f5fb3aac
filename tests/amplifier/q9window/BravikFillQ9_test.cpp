// The model-9/10 Amplifier window layout: item positions of each optional
// group against the window's reference geometry, built into a real dialog
// record on the headless screen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9window/BravikFillQ9.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using frametest::TestDialog;
using BravikFillQ9::Inputs;

// Model 10, one board, a sound device, no board options, no optional groups.
Inputs Reference() {
  Inputs in;
  in.amplifierKind = 0;
  // Within kind 0 this value picks the model: the cases below use 3 for model 10, 2 for model 10
  // Plus and 4 for model 9.
  in.activeAmpl = 3;
  in.boards = 1;
  in.sound = true;
  return in;
}

// Holds the single dialog for the tests that inspect one layout through Build. The table test
// prepares its own dialog for each case instead, so that an item laid out by an earlier case
// cannot count as present in a later one.
class LayoutTest : public frametest::FrameworkFixture {
 protected:
  TestDialog<BravikQ9Base::kLastItem> dialog;

  void Build(const Inputs& in) {
    ASSERT_TRUE(dialog.Prepare("Amplifier"));
    // These positions are statics that outlive a dialog. Setting them to -1 makes it visible
    // whether this fill wrote them: the two-electrode test expects YposMonitor to be -1 still
    // afterwards.
    BravikQ9Base::YposMonitor = BravikQ9Base::YposTuning = BravikQ9Base::WidthTuning = -1;
    BravikFillQ9::FillQ9Dialog(dialog.record, in);
  }
  // Presence is read from the kind alone, which relies on Prepare leaving every item at
  // KindNotKnown until a layout defines it.
  bool Defined(int item) { return dialog[item].kind != DialogTypes::KindNotKnown; }
  int Bottom(int item) { return dialog[item].rect.bottom; }
};

struct Q9LayoutCase {
  const char* what;
  Inputs in;
  // Expected values of the statics after the fill. Where the table lists the items, YposMonitor
  // equals the bottom of item 56, and YposTuning is one more than the bottom of item 193 (380
  // gives 381).
  int yposMonitor, yposTuning;
  std::vector<std::pair<int, int>> bottoms;  // item, final bottom
  // Item numbers whose kind must, or must not, have been set. An item in neither list is simply
  // not checked, so the lists need only the items that tell the option apart.
  std::vector<int> present, missing;
};

// Each case starts from Reference() and changes only the inputs it is about, so the difference
// between its numbers and those of the first case is the effect of that option.
std::vector<Q9LayoutCase> Q9Cases() {
  std::vector<Q9LayoutCase> cases;
  {
    Q9LayoutCase c{"reference", Reference(), 84, 381, {}, {}, {}};
    c.bottoms = {{56, 84}, {200, 499}, {322, 206}, {29, 72}, {45, 72}, {187, 314}, {193, 380}, {13, 30},
                 {214, 91}, {220, 189}, {1, 36}};
    c.present = {2, 3, 4, 13, 138, 142, 140, 171, 181, 189, 130, 136, 217, 215};
    c.missing = {5, 12, 14, 21, 137, 132, 176, 151, 184, 208, 227, 203};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"hidden compensation groups", Reference(), 84, 235, {}, {}, {}};
    c.in.hideCompItems = true;
    // Item 193 moves up by 146 (380 to 234) and so does the tuning position (381 to 235), while
    // item 200 moves up by 169. Item 322 keeps its 206, because the right column does not depend
    // on these groups.
    c.bottoms = {{193, 234}, {200, 330}, {322, 206}};
    c.missing = {124, 125, 126, 127, 128, 129, 130, 131, 151, 152, 168, 170, 175, 180, 187, 190};
    c.present = {193, 133, 136, 195};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"reference gain trim", Reference(), 84, 339, {}, {}, {}};
    c.in.refGainTrim = true;
    // The trim saves 42 pixels, and everything below moves as one: 380 to 338 for item 193, 499 to
    // 457 for item 200, 381 to 339 for the tuning position.
    c.bottoms = {{193, 338}, {200, 457}, {130, 367 + 10}};
    c.missing = {124, 125, 126, 127, 188, 189, 190};
    c.present = {187, 128};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"three boards", Reference(), 173, 470, {}, {}, {}};
    c.in.multiBoard = true;
    c.in.boards = 3;
    // Each board row takes 37 pixels: item 5 ends at 69 and item 7, two rows on, at 143. With
    // multiBoard set, the monitor position is 62 + 37 * boards, here 173, and the tuning position
    // lies 297 below it, at 470.
    c.bottoms = {{5, 69}, {7, 143}, {15, 138}, {23, 141}, {31, 161}, {47, 161}, {56, 173}};
    // Per-board items come in blocks of eight starting at 5, 13, 21, 29, 37 and 45. Three boards
    // define the first three items of each block, so the fourth (8, 16, 24 and so on) has to stay
    // undefined.
    c.present = {5, 6, 7, 13, 14, 15, 21, 22, 23, 29, 30, 31, 37, 38, 39, 45, 46, 47};
    c.missing = {8, 12, 16, 20, 24, 32, 40, 48};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"eight boards", Reference(), 358, 655, {}, {}, {}};
    c.in.multiBoard = true;
    c.in.boards = 8;
    c.present = {12, 20, 28, 36, 44, 52};
    cases.push_back(c);
  }
  {
    // A board count the item blocks cannot hold is taken as eight.
    Q9LayoutCase c{"twelve boards clamped", Reference(), 358, 655, {}, {}, {}};
    c.in.multiBoard = true;
    c.in.boards = 12;
    c.present = {12, 52};
    // Item 53 follows the last block, 45 to 52, so it is the first one a ninth board would reach
    // there. The positions also match those of eight boards: 62 + 37 * 8 = 358.
    c.missing = {53};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"no boards clamped", Reference(), 99, 396, {}, {}, {}};
    c.in.multiBoard = true;
    // Zero counts as one board: the monitor position is 62 + 37 = 99, and only the first item of
    // each block is defined.
    c.in.boards = 0;
    c.present = {5, 13, 21};
    c.missing = {6, 14};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"multi-board model 10 Plus", Reference(), 136, 433, {}, {}, {}};
    c.in.multiBoard = true;
    c.in.boards = 2;
    c.in.activeAmpl = 2;
    // Item 13 keeps the bottom 30 of the one-board layout although two boards are set, and item 14
    // is missing, so this model gets no second row in that block. Items 227 to 229 come in, and
    // item 322 ends 20 pixels lower than in the reference.
    c.bottoms = {{13, 30}, {229, 94}, {322, 226}};
    c.present = {13, 227, 228, 229, 5, 6};
    c.missing = {14};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"model 9", Reference(), 84, 381, {}, {}, {}};
    c.in.activeAmpl = 4;
    c.bottoms = {{137, 91}, {213, 109}, {322, 224}};
    c.present = {137};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"no sound device", Reference(), 84, 381, {}, {}, {}};
    c.in.sound = false;
    // Dropping the sound items shortens only the right column: item 322 goes up by 40, from 206 to
    // 166, while item 200 stays at 499.
    c.bottoms = {{322, 166}, {200, 499}};
    c.missing = {215, 216, 217, 218, 219, 220};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"second C-slow with tracking", Reference(), 84, 419, {}, {}, {}};
    c.in.showCSlow2 = true;
    c.in.showCapTrack = true;
    // The second C-slow and its tracking add 19 pixels each. Item 187 goes from 314 to 352 here,
    // but only to 333 in the next case, which leaves tracking out.
    c.bottoms = {{187, 352}, {176, 349}, {193, 418}, {200, 537}};
    c.present = {183, 184, 185, 186, 151, 152};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"second C-slow", Reference(), 84, 400, {}, {}, {}};
    c.in.showCSlow2 = true;
    c.bottoms = {{187, 333}};
    c.present = {184};
    c.missing = {176, 151, 152};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"C-slow tracking in the first form", Reference(), 84, 381, {}, {}, {}};
    c.in.showCapTrack = true;
    // Without the second C-slow, tracking takes no extra height: items 176 and 151 appear while
    // item 187 stays at 314 and the tuning position at 381.
    c.bottoms = {{176, 274}, {151, 291}, {187, 314}};
    c.missing = {184, 186};
    cases.push_back(c);
  }
  {
    Q9LayoutCase c{"true current clamp, V-mon x100, electrode mode", Reference(), 84, 381, {}, {}, {}};
    c.in.trueCC = true;
    c.in.vmonX100 = true;
    c.in.bathSense = true;
    c.in.elec3Mode = true;
    // Right column: -18 then +71 moves the CC rows to offset 69.
    c.bottoms = {{203, 49}, {206, 88}, {132, 143}, {322, 278}, {208, 462}, {200, 517}};
    c.present = {201, 202, 204, 205, 132, 208};
    cases.push_back(c);
  }
  return cases;
}

TEST_F(LayoutTest, ItemPositionsFollowTheOptionalGroups) {
  for (const Q9LayoutCase& c : Q9Cases()) {
    SCOPED_TRACE(c.what);
    TestDialog<BravikQ9Base::kLastItem> d;
    ASSERT_TRUE(d.Prepare(std::string("Amplifier ") + c.what));
    BravikFillQ9::FillQ9Dialog(d.record, c.in);
    EXPECT_EQ(BravikQ9Base::YposMonitor, c.yposMonitor);
    EXPECT_EQ(BravikQ9Base::YposTuning, c.yposTuning);
    // The width is the same for every case, since the optional groups change heights and positions
    // only.
    EXPECT_EQ(BravikQ9Base::WidthTuning, 212);
    for (auto [item, bottom] : c.bottoms) EXPECT_EQ(d[item].rect.bottom, bottom) << "item " << item;
    for (int item : c.present) EXPECT_NE(d[item].kind, DialogTypes::KindNotKnown) << "item " << item;
    for (int item : c.missing) EXPECT_EQ(d[item].kind, DialogTypes::KindNotKnown) << "item " << item;
    // The offset is shared state that lasts beyond the call, so each fill has to hand it back as 0
    // or the next layout could start shifted.
    EXPECT_EQ(BravikFillQ9::ItemYOffset, 0);
  }
}

TEST_F(LayoutTest, RowsCarryNameTitleRectangleAndText) {
  Inputs in = Reference();
  in.multiBoard = true;
  in.boards = 3;
  // Only one title is replaced. It shows up in item 147, while item 146 still reads "SETUP", so a
  // title that is not given keeps its default.
  in.modeTitles[1] = "ON-CELL";
  Build(in);
  const DialogTypes::DialogItem& amp3 = dialog[7];
  EXPECT_STREQ(amp3.name, "Ampl3");
  EXPECT_STREQ(amp3.text, "3. Amplifier");
  EXPECT_EQ(amp3.kind, DialogTypes::KindSwitch);
  EXPECT_TRUE(amp3.macro);
  EXPECT_EQ(amp3.rect.left, 3);
  EXPECT_EQ(amp3.rect.right, 93);
  EXPECT_EQ(amp3.rect.top, 143 - 16);
  EXPECT_STREQ(dialog[15].name, "Clipping3");
  EXPECT_STREQ(dialog[23].name, "TestDacToStim3");
  EXPECT_STREQ(dialog[39].name, "Vmon3");
  EXPECT_FALSE(dialog[39].macro);
  EXPECT_STREQ(dialog[147].text, "ON-CELL");
  EXPECT_STREQ(dialog[146].text, "SETUP");
  // Text appearance of the gain label: inset 31, baseline 10, 9 pt, bold, left.
  const DialogTypes::DialogItem& gainH = dialog[139];
  EXPECT_EQ(gainH.textLeft, 31);
  EXPECT_EQ(gainH.textBase, 10);
  EXPECT_EQ(gainH.size, 9);
  EXPECT_EQ(gainH.style, 1);
  EXPECT_EQ(gainH.alignment, 0);
  EXPECT_EQ(gainH.backColor.red, 65535);
  // "IHold" shares "VHold"'s rectangle and starts invisible.
  EXPECT_FALSE(dialog[140].visible);
  EXPECT_TRUE(dialog[142].visible);
  EXPECT_EQ(dialog[140].rect.top, dialog[142].rect.top);
  // The clipping indicators of boards without a row stay disabled.
  EXPECT_FALSE(dialog[16].enabled);
  EXPECT_FALSE(dialog[20].enabled);
  // The window switch starts mirrored into negative coordinates.
  EXPECT_EQ(dialog[322].rect.left, -367);
  EXPECT_EQ(dialog[322].rect.right, -214);
  EXPECT_STREQ(dialog[218].text, "Hz/M\xBD");
}

TEST_F(LayoutTest, TwoElectrodeClampKeepsOnlyItsShareOfTheLayout) {
  Inputs in = Reference();
  in.amplifierKind = 3;
  in.activeAmpl = 0;
  Build(in);
  // Of the per-board blocks only the first items 29, 37 and 45 are expected, and two of them are
  // checked by name below, since this clamp shares the item numbers with the other layouts.
  for (int item : {1, 2, 3, 4, 29, 37, 45, 54, 55, 56, 139, 140, 142, 143, 146, 147, 148, 149, 150, 153, 154, 155,
                   156, 157, 158, 159, 160, 161, 211, 214, 221, 222, 223, 224, 225, 226, 244, 245, 215, 216, 218,
                   219, 220})
    EXPECT_TRUE(Defined(item)) << "item " << item;
  // Several of these, such as 13, 138, 193, 200 and 322, are defined in the reference layout, so
  // code that handles every kind cannot assume they exist.
  for (int item : {13, 138, 144, 145, 162, 171, 193, 195, 200, 206, 212, 213, 217, 322})
    EXPECT_FALSE(Defined(item)) << "item " << item;
  EXPECT_STREQ(dialog[45].name, "VcelMon");
  EXPECT_STREQ(dialog[29].name, "Ipip1");
  // The right column starts at -22 - 18.
  EXPECT_EQ(Bottom(214), 53);
  // The view geometry comes from the clamp's own layout.
  EXPECT_EQ(BravikQ9Base::YposMonitor, -1);
}

}  // namespace
