// The Amplifier window's popup lists and the enabling of items and entries,
// built into a dialog record whose items the model-9/10 layout defined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amplifier/q9window/BravikFillQ9.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "config/Setup.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using frametest::TestDialog;
using BravikQ9Init::EnableInputs;
using BravikQ9Init::ListInputs;

// Lets a test put the lists of any amplifier kind into one known set of items. The helpers take
// the dialog as an argument because a test may build several, each prepared under its own name.
class ListsTest : public frametest::FrameworkFixture {
 protected:
  // Lays out every group the lists can fill, then builds the lists.
  void Build(TestDialog<BravikQ9Base::kLastItem>& d, const ListInputs& lists, const char* name) {
    ASSERT_TRUE(d.Prepare(name));
    // Only this copy is forced to kind 0; CreateMenuLists gets the caller's inputs unchanged.
    // Kind(2), for example, yields the model-9/10 items filled with the model 800 lists, so an
    // empty list means that the kind has no entries, not that the item is missing.
    BravikFillQ9::Inputs layout = lists.layout;
    layout.amplifierKind = 0;
    layout.activeAmpl = lists.vrl18 ? 2 : 4;  // the ADC range group, or the CC-speed switch
    layout.bathSense = layout.elec3Mode = true;
    layout.vmonX100 = true;
    layout.trueCC = true;
    // The layout must come first, because the lists are filled into items that it has defined.
    BravikFillQ9::FillQ9Dialog(d.record, layout);
    BravikQ9Init::CreateMenuLists(d.record, lists);
  }
  static std::vector<std::string> Entries(TestDialog<BravikQ9Base::kLastItem>& d, int item) {
    std::vector<std::string> out;
    // Dialog entries count from 1 but the vector from 0, so out[2] holds entry 3. Keep this in
    // mind when comparing with the (item, entry) pairs of the enabling test, which use the
    // dialog's numbering.
    for (int e = 1; e <= d[item].part.list.entryCount; ++e) {
      Strings::Text<80> text;
      ModDialogUt::GetListText(d.record, item, static_cast<int16_t>(e), text);
      out.emplace_back(text.c);
    }
    return out;
  }
  static std::string Last(TestDialog<BravikQ9Base::kLastItem>& d, int item) {
    std::vector<std::string> e = Entries(d, item);
    // An empty list gives an empty string, because back() on an empty vector is undefined. A
    // missing list then shows up as a failed comparison.
    return e.empty() ? std::string() : e.back();
  }
};

ListInputs Kind(uint8_t kind) {
  ListInputs in;
  in.layout.amplifierKind = kind;
  return in;
}

TEST_F(ListsTest, ListsFollowKindAndOptions) {
  {
    TestDialog<BravikQ9Base::kLastItem> d;
    ListInputs in = Kind(0);
    in.layout.multiBoard = true;
    in.layout.boards = 2;
    Build(d, in, "Amplifier model 10");
    EXPECT_EQ(Entries(d, 138).size(), 20u);
    EXPECT_EQ(Last(d, 138), "2000 mV/pA");  // the unit follows each entry
    EXPECT_STREQ(d[138].unit, " mV/pA");
    // The hex escape ends before the "s", which is not a hex digit, so the string holds one byte
    // 0xB5 followed by "s". A unit starting with a to f would be swallowed by the escape.
    EXPECT_EQ(Entries(d, 124), (std::vector<std::string>{"Off", "100 \xB5s", "10 \xB5s", "5 \xB5s", "2 \xB5s"}));
    EXPECT_EQ(Last(d, 133), "HQ 30 kHz");
    EXPECT_EQ(Entries(d, 191), (std::vector<std::string>{"Bessel", "Butterworth"}));
    EXPECT_EQ(Last(d, 144), "C-Clamp");
    EXPECT_EQ(Entries(d, 149).size(), 16u);
    EXPECT_EQ(Last(d, 149), "AD-15");
    EXPECT_EQ(Entries(d, 153).size(), 3u);
    EXPECT_EQ(Entries(d, 135), (std::vector<std::string>{"2 \xB5s", "20 \xB5s"}));
    EXPECT_EQ(Entries(d, 22).size(), 5u);
    EXPECT_EQ(Entries(d, 212).size(), 4u);
    EXPECT_TRUE(Entries(d, 227).empty());  // not the Vrl 18
  }
  {
    TestDialog<BravikQ9Base::kLastItem> d;
    ListInputs in = Kind(2);
    in.layout.refGainTrim = true;
    in.extStimRange = true;
    in.amplifierOnly = false;
    // The series name becomes the fourth entry of list 153, followed by "-" and "Enter Name",
    // where the first block has only three entries.
    in.testSeries = "Test";
    in.vrl18 = true;
    // List 144 then ends at "Whole Cell", while in the first block it goes on to "C-Clamp".
    in.allowCCMode = false;
    Build(d, in, "Amplifier model 800");
    EXPECT_EQ(Last(d, 138), "2000 mV/pA");  // the unit follows each entry
    EXPECT_TRUE(Entries(d, 124).empty());  // gain trim: no Rs speed list
    EXPECT_EQ(Last(d, 133), "Bessel 15 Hz");
    EXPECT_EQ(Entries(d, 191).size(), 5u);
    EXPECT_EQ(Entries(d, 153),
              (std::vector<std::string>{"double dovur", "single dovur", "ramp", "Test", "-", "Enter Name"}));
    EXPECT_EQ(Last(d, 144), "Whole Cell");
    EXPECT_EQ(Entries(d, 227).size(), 4u);
    EXPECT_EQ(Last(d, 228), "AD-7");
    EXPECT_TRUE(Entries(d, 212).empty());
  }
  {
    TestDialog<BravikQ9Base::kLastItem> d;
    ListInputs in = Kind(2);
    // A model 800 without a board has its own lists: the modes of item 144 run from "VC" to "LFVC
    // 1", item 135 starts with "Off", and item 124 lacks the 5 \xB5s step that kind 0 offers.
    in.layout.noAcqBoard = true;
    in.filter2Bypass = true;
    Build(d, in, "Amplifier model 800 alone");
    EXPECT_EQ(Entries(d, 135).front(), "Off");
    EXPECT_EQ(Entries(d, 144).front(), "VC");
    EXPECT_EQ(Last(d, 144), "LFVC 1");
    EXPECT_EQ(Entries(d, 124), (std::vector<std::string>{"Off", "100 \xB5s", "10 \xB5s", "2 \xB5s"}));
    EXPECT_EQ(Last(d, 191), "Bypass");
  }
  {
    TestDialog<BravikQ9Base::kLastItem> d;
    Build(d, Kind(1), "Amplifier model 8");
    EXPECT_EQ(Entries(d, 138).size(), 19u);
    EXPECT_TRUE(Entries(d, 205).empty());
  }
}

TEST_F(ListsTest, InputChannelListNamesMonitorChannels) {
  TestDialog<BravikQ9Base::kLastItem> d;
  ListInputs in = Kind(0);
  Build(d, in, "Amplifier channels");
  in.voltageIn = 2;
  in.currentIn = 5;
  // The update rewrites a list that already exists. In the vector the index equals the channel
  // number, so voltageIn = 2 renames e[2].
  BravikQ9Init::UpdateQ9Menus(d.record, in);
  std::vector<std::string> e = Entries(d, 149);
  EXPECT_EQ(e[2], "Voltage");
  EXPECT_EQ(e[5], "Current");
  EXPECT_EQ(e[0], "AD-0");
  // When both monitors share a channel, "Current" wins. Entry e[2] must also fall back to "AD-2",
  // so the update has to restore earlier names and not only write new ones.
  in.voltageIn = in.currentIn = 3;
  BravikQ9Init::UpdateQ9Menus(d.record, in);
  e = Entries(d, 149);
  EXPECT_EQ(e[2], "AD-2");
  EXPECT_EQ(e[3], "Current");
}

// Enabled flags by kind x recording mode x options.
TEST_F(ListsTest, EnablingFollowsKindModeAndOptions) {
  // A case lists only the items and entries that matter for it; whatever it leaves out is not
  // checked. Entry numbers start at 1.
  struct Case {
    const char* what;
    EnableInputs in;
    std::vector<int> enabled, disabled;
    std::vector<std::pair<int, int>> entriesOn, entriesOff;  // item, entry
    const char* rsTitle;
  };
  std::vector<Case> cases;
  {
    Case c{"model 10, whole cell", {}, {}, {}, {}, {}, "Rs Comp"};
    // The mode numbers used here are 1 for on cell, 3 for whole cell and 4 for current clamp.
    c.in.recordingMode = 3;
    c.enabled = {165, 169, 175, 188, 164, 133, 128, 129, 168, 174, 130, 136, 181, 182, 177, 205, 210, 135, 29, 37,
                 45, 195};
    c.disabled = {137, 126};
    c.entriesOn = {{124, 2}, {124, 3}, {124, 4}, {124, 5}, {177, 2}, {177, 4}};
    c.entriesOff = {{144, 6}, {208, 2}};
    cases.push_back(c);
  }
  {
    Case c{"model 10, current clamp, CC gain 10 pA/mV", {}, {}, {}, {}, {}, "Bridge"};
    c.in.recordingMode = 4;
    // The CC gain decides which speeds of list 124 can be chosen. Index 2 allows entries 4 and 5
    // (5 and 2 \xB5s) and blocks 2 and 3 (100 and 10 \xB5s); index 1 in the next case allows 2 and
    // 3 and blocks 4.
    c.in.ccGainIndex = 2;
    // With this option item 195 is disabled in current clamp but stays enabled in the on-cell case
    // below. The whole-cell case above leaves the option alone and has it enabled.
    c.in.zapOnCellOnly = true;
    c.in.elec3Mode = true;
    c.enabled = {130, 181, 29};
    c.disabled = {165, 169, 175, 188, 164, 133, 128, 129, 168, 174, 135, 195};
    c.entriesOn = {{124, 4}, {124, 5}, {208, 2}};
    c.entriesOff = {{124, 2}, {124, 3}};
    cases.push_back(c);
  }
  {
    Case c{"model 10, current clamp, CC gain 1 pA/mV", {}, {}, {}, {}, {}, "Bridge"};
    c.in.recordingMode = 4;
    c.in.ccGainIndex = 1;
    c.entriesOn = {{124, 2}, {124, 3}};
    c.entriesOff = {{124, 4}};
    cases.push_back(c);
  }
  {
    Case c{"model 10, high gain range, C-fast high", {}, {}, {}, {}, {}, "Rs Comp"};
    // The two high settings block entries 2 to 5 of list 124 and entries 2 to 4 of list 177, most
    // of which the first case expects to be enabled.
    c.in.gainRangeHigh = true;
    c.in.cfastHigh = true;
    c.entriesOff = {{124, 2}, {124, 3}, {124, 4}, {124, 5}, {177, 2}, {177, 3}, {177, 4}};
    cases.push_back(c);
  }
  {
    Case c{"model 9 with CC fast, on cell, zap on cell only", {}, {}, {}, {}, {}, "Rs Comp"};
    c.in.model9 = c.in.ccFastOption = true;
    c.in.recordingMode = 1;
    c.in.zapOnCellOnly = true;
    c.in.rsPredictionOn = true;
    // Items 137 and 126 are both disabled in the first case, so this one shows that the model 9,
    // CC-fast and prediction inputs open them.
    c.enabled = {137, 195, 126};
    cases.push_back(c);
  }
  {
    Case c{"model 800, current clamp", {}, {}, {}, {}, {}, "Bridge"};
    c.in.amplifierKind = 2;
    c.in.recordingMode = 4;
    c.enabled = {181, 182, 177, 205, 210, 135};
    c.disabled = {130, 136, 133, 128, 165, 212, 137};
    // Entry 6 of list 144 is off for model 10 in whole cell but on here, where the list is the one
    // built without a board.
    c.entriesOn = {{144, 6}};
    cases.push_back(c);
  }
  {
    Case c{"model-8 line", {}, {}, {}, {}, {}, "Rs Comp"};
    c.in.amplifierKind = 1;
    c.enabled = {137, 135, 165};
    c.disabled = {212, 181, 130};
    cases.push_back(c);
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    TestDialog<BravikQ9Base::kLastItem> d;
    ListInputs lists = Kind(c.in.amplifierKind);
    // Kind 2 is tested with the lists of an amplifier without a board, which differ from those
    // with one, so the entry numbers in its case refer to those lists.
    lists.layout.noAcqBoard = c.in.amplifierKind == 2;
    Build(d, lists, ("Amplifier " + std::to_string(n)).c_str());
    // Enabling works on single entries as well as items, so it has to run after Build has created
    // the lists.
    BravikQ9Init::EnableItems(d.record, c.in);
    // The gain and mode procedures re-run the CC-gain enabling for every kind.
    if (c.in.amplifierKind != 0) BravikQ9Init::EnableCCGainAndCCTracking(d.record, c.in);
    for (int item : c.enabled) EXPECT_TRUE(d[item].enabled) << "item " << item;
    for (int item : c.disabled) EXPECT_FALSE(d[item].enabled) << "item " << item;
    for (auto [item, entry] : c.entriesOn)
      EXPECT_TRUE(ModDialogUt::ItemEnabled(d.record, item, static_cast<int16_t>(entry))) << item << "/" << entry;
    for (auto [item, entry] : c.entriesOff)
      EXPECT_FALSE(ModDialogUt::ItemEnabled(d.record, item, static_cast<int16_t>(entry))) << item << "/" << entry;
    EXPECT_STREQ(d[190].text, c.rsTitle);
    EXPECT_EQ(BravikQ9Base::Qor9Enabled, c.in.amplifierKind == 0);
    // The Rs buttons show only outside current clamp.
    EXPECT_EQ(d[125].visible, c.in.amplifierKind != 0 || c.in.recordingMode != 4);
  }
}

}  // namespace

namespace {

class DragFieldsTest : public frametest::FrameworkFixture {};

TEST_F(DragFieldsTest, FieldsCarryUnitsLimitsAndFactors) {
  TestDialog<BravikQ9Base::kLastItem> d;
  ASSERT_TRUE(d.Prepare("Amplifier drags"));
  BravikFillQ9::Inputs in;
  in.multiBoard = true;
  in.boards = 3;
  BravikFillQ9::FillQ9Dialog(d.record, in);
  // The limit is the product of the three arguments: 1 * 0.1 * 10.24 = 1.024, and a first argument
  // of 2 doubles it to 2.048. It is then passed on as the range of item 142.
  const double h = BravikQ9Init::MaxHolding(1, 0.1, 10.24);
  EXPECT_DOUBLE_EQ(h, 1.024);
  EXPECT_DOUBLE_EQ(BravikQ9Init::MaxHolding(2, 0.1, 10.24), 2.048);
  BravikQ9Init::FillSetupDragFields(d.record, in, h);
  BravikQ9Init::FillQ9DragFields(d.record, in);

  EXPECT_STREQ(d[142].unit, " mV");
  // The field keeps its value in volts, and the scale of 1000 turns it into the " mV" shown.
  // Limits of +/-1.024 therefore read as +/-1024 mV, and the increment of 0.001 is a step of 1 mV.
  EXPECT_DOUBLE_EQ(d[142].max, 1.024);
  EXPECT_DOUBLE_EQ(d[142].min, -1.024);
  EXPECT_DOUBLE_EQ(d[142].scale, 1000);
  EXPECT_DOUBLE_EQ(d[142].part.drag.increment, 0.001);
  EXPECT_EQ(d[158].zeroText, 1);  // "Off"
  EXPECT_DOUBLE_EQ(d[181].scale, 1e12);
  EXPECT_DOUBLE_EQ(d[181].part.drag.startFactor, 0.1);  // relative dragging
  // A scale below 1 means that the stored value is larger than the one shown: 10000 appears as 10.
  EXPECT_DOUBLE_EQ(d[192].scale, 0.001);
  EXPECT_STREQ(d[170].unit, " \xB5s");
  EXPECT_DOUBLE_EQ(d[179].max, 9999.9);
  EXPECT_DOUBLE_EQ(d[183].scale, 1e-6);
  // The per-board readouts of three boards, and none beyond.
  EXPECT_STREQ(d[31].unit, " A");
  EXPECT_STREQ(d[39].unit, " mV");
  EXPECT_EQ(d[39].numberFormat, 0);
  EXPECT_STREQ(d[47].unit, " \xBD");
  EXPECT_EQ(d[47].zeroText, 2);  // "---"
  // Item 48 is the fourth of the block 45 to 52. With three boards its unit stays empty, so the
  // drag-field fill follows the board count just as the layout does.
  EXPECT_STREQ(d[48].unit, "");
}

}  // namespace

namespace {

// The fill callback takes no arguments, so it finds its dialog through this pointer. It must be
// set before Open and reset at the end of the test, because the dialog is a local variable there.
TestDialog<BravikQ9Base::kLastItem>* gViewDialog = nullptr;
void FillViews() { BravikFillQ9::FillQ9Dialog(gViewDialog->record, BravikFillQ9::Inputs{}); }

// SetWindow writes the chosen view into the global configuration. The fixture saves that value
// after the base set-up and restores it before the base tear-down, so the other tests keep their
// setting.
class ViewsTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    savedMode = Setup::Settings.AmplWindMode;
  }
  void TearDown() override {
    Setup::Settings.AmplWindMode = savedMode;
    FrameworkFixture::TearDown();
  }
  uint8_t savedMode = 0;
};

TEST_F(ViewsTest, ViewsSizeTheWindowAndRememberTheChoice) {
  TestDialog<BravikQ9Base::kLastItem> d;
  gViewDialog = &d;
  ASSERT_TRUE(d.Prepare("Amplifier views", 40, 600, 374, 502));
  ASSERT_TRUE(Open(d, &FillViews));
  // These two values are the size that "Show All" goes back to, as the third case shows after the
  // window has been shrunk to 212 x 381.
  BravikQ9Base::ZoomWidth = 374;
  BravikQ9Base::ZoomHeight = 502;
  auto size = [&d] {
    int32_t top = 0, left = 0, height = 0, width = 0;
    ModDialog::GetWindowPos(d.record, top, left, height, width);
    // GetWindowPos hands back height before width; the pair swaps them so that the cases can be
    // written as width x height.
    return std::pair<int32_t, int32_t>(width, height);
  };
  struct Case {
    bool monitor, tuning, showAll;
    uint8_t mode;
    int boldTab;
    std::pair<int32_t, int32_t> size;
    bool item4;
  };
  // The rows run in this order on one window and build on each other. The first two sizes are
  // WidthTuning by YposMonitor and by YposTuning of the reference layout; the last row expects the
  // 374 x 502 left by the row before it.
  const Case cases[] = {
      {true, false, false, 1, 2, {212, 84}, false},
      {false, true, false, 2, 3, {212, 381}, false},
      {false, false, true, 3, 4, {374, 502}, true},
      // A user resize: no tab, the size stays, "Show All" reads TRUE.
      {false, false, false, 0, 0, {374, 502}, true},
  };
  for (const Case& c : cases) {
    BravikQ9Init::SetWindow(d.record, c.monitor, c.tuning, c.showAll, true);
    EXPECT_EQ(BravikQ9Base::Layout.AmplWindMode, c.mode);
    EXPECT_EQ(Setup::Settings.AmplWindMode, c.mode) << "the configuration's view";
    EXPECT_EQ(size(), c.size) << int(c.mode);
    // Style 1 is bold. Just the tab of the current view may carry it, and a boldTab of 0 matches
    // none of the three, so all must be plain after a user resize.
    for (int tab : {2, 3, 4}) EXPECT_EQ(d[tab].style, tab == c.boldTab ? 1 : 0) << tab;
    EXPECT_EQ(DialogTypes::ValueAsByte(d[4]), c.item4 ? 1 : 0);
    EXPECT_EQ(DialogTypes::ValueAsByte(d[2]), c.monitor ? 1 : 0);
  }
  // The remembered view is re-applied; at the defaults it is Tuning.
  BravikQ9Base::Layout.AmplWindMode = 1;
  BravikQ9Init::UpdateWindowPane(d.record, false);
  EXPECT_EQ(size(), (std::pair<int32_t, int32_t>(212, 84)));
  BravikQ9Init::UpdateWindowPane(d.record, true);
  EXPECT_EQ(size(), (std::pair<int32_t, int32_t>(212, 381)));
  // Mode 0 stands for a size the user chose and names no view, so re-applying it is expected to
  // give the Tuning size as well.
  BravikQ9Base::Layout.AmplWindMode = 0;
  BravikQ9Init::UpdateWindowPane(d.record, false);
  EXPECT_EQ(size(), (std::pair<int32_t, int32_t>(212, 381)));
  gViewDialog = nullptr;
}

}  // namespace

namespace {

class GroupsTest : public frametest::FrameworkFixture {};

TEST_F(GroupsTest, LaterRangesOverrideTheDefaultGroup) {
  TestDialog<BravikQ9Base::kLastItem> d;
  ASSERT_TRUE(d.Prepare("Amplifier groups"));
  BravikFillQ9::FillQ9Dialog(d.record, BravikFillQ9::Inputs{});
  BravikQ9Init::DefineItemGroups(d.record);
  // The pairs sit on the edges of the ranges: 57 and 58, 143 and 144, 127 and 128 fall into
  // different groups. As later ranges override earlier ones, reordering the definitions in
  // DefineItemGroups could change these results.
  const std::pair<int, int> cases[] = {{5, 1},   {57, 1},  {58, 3},  {138, 1}, {143, 1}, {144, 2}, {193, 2},
                                       {124, 2}, {127, 2}, {128, 3}, {200, 3}, {240, 1}, {272, 4}, {321, 4}};
  for (auto [item, group] : cases) EXPECT_EQ(d[item].group, group) << "item " << item;
}

}  // namespace
