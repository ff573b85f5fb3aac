// The editor window's layout: item places against the layout's numbers, the
// items that depend on settings and edition, and the three views with their
// moves, checked on a prepared window record and on an open window.
#include "stimulus/PgfFill.h"

#include <map>
#include <set>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "records/StimBase.h"
#include "photometry/Photometry.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "config/Setup.h"
#include "stimulus/PgfDialog.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;

// left, bottom, width, height as the layout writes them.
struct Place {
  // Bottom is the lower edge of the item and y grows downwards, so the top is bottom minus height.
  // Execute at {515, 93, 85, 14} covers x 515 to 600 and y 79 to 93.
  int left, bottom, width, height;
  bool operator==(const Place&) const = default;
};

// Fixture for tests that work on the one global dialog record, PgfDialog::Dialog, and on the
// global settings. A test sets its settings first and calls Build afterwards, because the fill
// chooses items and places from the settings in force at that moment. A later change of a setting
// needs another Build.
class PgfFillTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    PgfFill::ModuleInit();
    // The whole settings record is replaced, so a view, leak or probe setting left by an earlier
    // test cannot change the layout of the next one.
    Setup::Settings = Setup::SettingsRecord{};
    Setup::Settings.DialogFontSize = 9;
    // Of the StimBase globals only these three are put back here. A test that changes another one,
    // such as ShowReplaySeq, has to restore it itself.
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::State.AmplifierKind = 0;
    StimBase::State.SlowAcquisition = false;
  }
  void TearDown() override {
    // The dialog is released before the base fixture is taken down, while the framework it was
    // built with is still up.
    Discard();
    StimBase::ProgramKind = StimBase::KindAcquisition;
    FrameworkFixture::TearDown();
  }
  // Prepares the record and fills it, as the window's creation does.
  // Closes the window, or releases a record that was only prepared.
  static void Discard() {
    DialogRecord& d = PgfDialog::Dialog;
    // The record can be in three states: open, only prepared, or empty. An open window is left to
    // Shutdown; the manual release below is for a record that was prepared but never opened.
    if (d.open) {
      ModDialog::Shutdown(d);
      return;
    }
    // A null buffer stands for "nothing prepared". This lets Build and TearDown call Discard
    // without knowing what the test did before.
    if (d.itemBuffer == nullptr) return;
    for (int32_t n = 1; n <= d.lastItem; ++n) {
      DialogItem* it = d.items[n];
      // Menus are released before the buffer, while the items holding their pointers can still be
      // read. The kind is tested first because part.list is meaningful for list items only, and a
      // list may have no menu if CreateMenuLists was not run.
      if (it != nullptr && (it->kind == KindList || it->kind == KindFramedList) && it->part.list.menu != nullptr) {
        ToolkitMenus::DisposeMenu(it->part.list.menu);
      }
    }
    Buffer::Delete(d.itemBuffer);
    ModDialogUt::ClearRecord(d);
    // Restores the empty state tested above, so a second Discard returns early instead of deleting
    // the buffer again.
    d.itemBuffer = nullptr;
  }
  // Gives a filled record without opening a window. It can be called several times in a test,
  // since it first releases what is there. A failing ASSERT here leaves only Build; the calling
  // test goes on.
  void Build() {
    Discard();
    // The size 604 by 531 is the one DialogWidth and DialogHeight report for the full view.
    ASSERT_TRUE(ModDialogUt::InitializeRecord(PgfDialog::Dialog, PgfDialog::ItemVector, false, false, "PGF-Editor",
                                              "PgfEditor", 0, 9, PgfDialog::kItems, 100, 600, 604, 531, 0));
    PgfFill::FillDialog();
    // Has to follow the fill, when the items have their full-view places. The view tests expect
    // Full to bring back exactly these places after any other view.
    PgfFill::StoreItemPos();
  }
  // Searches by name through all item numbers, which start at 1, and skips undefined ones. A null
  // result means the item is not part of this layout; tests use that to check absence, so a caller
  // that dereferences the result directly relies on the item being there.
  static DialogItem* Named(const std::string& name) {
    for (int32_t n = 1; n <= PgfDialog::kItems; ++n) {
      DialogItem* it = ItemOf(PgfDialog::Dialog, n);
      if (it != nullptr && it->kind != KindNotKnown && name == it->name) return it;
    }
    return nullptr;
  }
  static Place PlaceOf(const std::string& name) {
    const DialogItem* it = Named(name);
    // A missing item gives a place that equals none of the expected ones, so the comparison fails
    // with readable numbers instead of dereferencing null.
    if (it == nullptr) return Place{-1, -1, -1, -1};
    return Place{it->rect.left, it->rect.bottom, it->rect.right - it->rect.left, it->rect.bottom - it->rect.top};
  }
  // Every defined item's rectangle and text position.
  static std::map<int32_t, std::array<int32_t, 6>> Snapshot() {
    // Keyed by item number, so comparing two snapshots also shows an item that appeared or
    // vanished. The text position is included because a move that shifted the rectangle but left
    // the text behind would otherwise go unnoticed.
    std::map<int32_t, std::array<int32_t, 6>> all;
    for (int32_t n = 1; n <= PgfDialog::kItems; ++n) {
      const DialogItem* it = ItemOf(PgfDialog::Dialog, n);
      if (it == nullptr || it->kind == KindNotKnown) continue;
      all[n] = {it->rect.left, it->rect.top, it->rect.right, it->rect.bottom, it->textLeft, it->textBase};
    }
    return all;
  }
};

// Uses the settings exactly as SetUp leaves them: acquisition edition, no leaks, amplifier kind 0.
// The other layout tests describe their differences against these numbers.
TEST_F(PgfFillTest, FullLayout) {
  Build();
  // WindowSwitch lies wholly outside the window: it starts at -298 and is 120 wide, so its right
  // edge is at -178.
  const std::map<std::string, Place> places = {
      {"FullView", {2, 17, 115, 14}},      {"CartoonView", {226, 17, 115, 14}}, {"PgfWindow", {6, 479, 333, 105}},
      {"Seq0", {51, 35, 71, 14}},          {"Seq5H", {484, 35, 19, 14}},        {"EndSeq", {589, 34, 12, 12}},
      {"Pool", {2, 57, 187, 19}},          {"Entry", {234, 54, 87, 14}},        {"SegRow8", {4, 348, 94, 13}},
      {"Store1", {120, 236, 44, 12}},      {"Store6", {450, 236, 14, 12}},      {"Dur6", {450, 278, 44, 12}},
      {"Tfact3", {232, 334, 32, 12}},      {"SegH6", {428, 236, 34, 14}},       {"SegmentsH", {2, 355, 496, 135}},
      {"Execute", {515, 93, 85, 14}},      {"SampleInt", {102, 136, 86, 12}},   {"AnalEdit", {565, 309, 32, 12}},
      {"NotStored", {210, 74, 64, 12}},    {"FiltFactor", {505, 293, 94, 12}},  {"RelYSegH", {505, 351, 56, 13}},
      {"VholdH", {343, 395, 259, 37}},     {"Timing", {2, 141, 280, 62}},       {"ChanStimID", {143, 157, 118, 12}},
      {"Chan1", {18, 172, 39, 14}},        {"Chan4StimID", {143, 213, 119, 12}}, {"Chan2Pts", {452, 186, 39, 13}},
      {"p0", {6, 509, 57, 12}},            {"p9H", {537, 496, 57, 13}},         {"WindowSwitch", {-298, 527, 120, 12}},
      {"DacChanBack", {4, 217, 286, 73}},  {"Traces", {146, 527, 24, 12}},
  };
  for (const auto& [name, place] : places) EXPECT_EQ(PlaceOf(name), place) << name;
  // Without the leak setting, the potentiostat or the slow marker.
  for (const char* absent : {"LeakSize", "LeakH", "ChanLMode", "Chan1LeakOn", "Chan3LMode", "LeakComp", "AutoSample",
                             "AutoRange"}) {
    EXPECT_EQ(Named(absent), nullptr) << absent;
  }
  // Names are unique; the never-defined numbers stay empty.
  std::set<std::string> names;
  for (int32_t n = 1; n <= PgfFill::kLastItem; ++n) {
    const DialogItem* it = ItemOf(PgfDialog::Dialog, n);
    if (it == nullptr || it->kind == KindNotKnown) continue;
    // insert reports false in second when the name is already in the set, which flags the second
    // item of a duplicate pair. Unique names matter here because Named returns the first match
    // only.
    EXPECT_TRUE(names.insert(it->name).second) << it->name;
  }
  for (int32_t n : {17, 41, 45, 213, 221, 226, 308, 400}) EXPECT_EQ(ItemOf(PgfDialog::Dialog, n)->kind, KindNotKnown) << n;
  EXPECT_EQ(std::string(Named("SegRow2")->text), "Voltage [mV]");
  EXPECT_EQ(std::string(Named("SegRow7")->text), "t-fact./incr. [ms]");
  EXPECT_EQ(std::string(Named("SegH4")->text), "4");
  EXPECT_EQ(std::string(Named("p3H")->text), "p3");
  EXPECT_EQ(std::string(Named("Chan3")->text), "Chan3");
}

TEST_F(PgfFillTest, StylesAlignmentsGroupsAndFlags) {
  // Needed before Build: without the leak setting Chan1LeakOn is not defined, as FullLayout
  // checks.
  Setup::Settings.ShowPgfLeaks = true;
  Build();
  struct Case {
    const char* name;
    uint8_t style, alignment;
  };
  for (const Case& c : {Case{"Execute", 1, 1}, Case{"Pool", 1, 0}, Case{"Chan2", 1, 1}, Case{"Seq2H", 0, 1},
                        Case{"SegH1", 0, 0}, Case{"Chan1Store", 0, 1}, Case{"Chan1LeakOn", 0, 0},
                        Case{"HoldLastSeg", 0, 0}, Case{"GapFree", 0, 0}, Case{"ChanZero", 0, 1},
                        Case{"ChanLeakOn", 0, 0}, Case{"AnalNameH", 0, 1}, Case{"SampleIntH", 0, 0},
                        Case{"p4", 0, 1}}) {
    const DialogItem* it = Named(c.name);
    // ASSERT rather than EXPECT, so a missing item ends the test before the pointer is used.
    ASSERT_NE(it, nullptr) << c.name;
    EXPECT_EQ(it->style, c.style) << c.name;
    EXPECT_EQ(it->alignment, c.alignment) << c.name;
  }
  EXPECT_TRUE(Named("InteractiveMode")->part.box.offValue);
  EXPECT_FALSE(Named("GapFree")->part.box.offValue);
  EXPECT_TRUE(Named("p7")->editOnClick);
  // The box is measured from its own item's left edge, so the check holds wherever the column
  // stands: 11 to the right for the Store box, 9 for the LeakOn box.
  EXPECT_EQ(Named("Chan2Store")->part.box.boxRect.left, Named("Chan2Store")->rect.left + 3 + 8);
  EXPECT_EQ(Named("Chan2LeakOn")->part.box.boxRect.left, Named("Chan2LeakOn")->rect.left + 3 + 6);
  // Items are addressed by number here, so this also fails if the numbering of the layout shifts.
  for (const auto& [item, group] : std::map<int32_t, int16_t>{
           {1, 0}, {4, 3}, {5, 2}, {21, 1}, {40, 2}, {134, 2}, {135, 1}, {148, 2}, {306, 1}, {307, 0}}) {
    EXPECT_EQ(ItemOf(PgfDialog::Dialog, item)->group, group) << item;
  }
}

TEST_F(PgfFillTest, ItemsThatDependOnSettingsAndEdition) {
  // All five switches are set before the single Build, because items are defined or left out while
  // the record is being filled.
  Setup::Settings.ShowPgfLeaks = true;
  Setup::Settings.ActiveAmpl = 6;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  StimBase::State.AmplifierKind = 3;
  StimBase::State.SlowAcquisition = true;
  Build();
  // With FiltFactor gone, AnalEdit moves up by 16, from bottom 309 to 293, which is the line
  // FiltFactor occupies in the default layout.
  EXPECT_EQ(Named("FiltFactor"), nullptr);
  EXPECT_EQ(PlaceOf("AnalEdit"), (Place{565, 293, 32, 12}));
  EXPECT_EQ(PlaceOf("RelYSeg"), (Place{561, 335, 38, 12}));
  // AutoSample takes the place where NotStored begins by default, x 210, and ends at 285.
  // NotStored is therefore pushed right to 289, 4 past the button.
  EXPECT_EQ(PlaceOf("AutoSample"), (Place{210, 75, 75, 14}));
  EXPECT_EQ(PlaceOf("NotStored"), (Place{289, 74, 64, 12}));
  EXPECT_EQ(PlaceOf("AutoRange"), (Place{346, 527, 120, 12}));
  EXPECT_EQ(PlaceOf("LeakComp"), (Place{511, 427, 85, 12}));
  EXPECT_EQ(PlaceOf("Chan4LMode"), (Place{550, 213, 47, 12}));
  EXPECT_EQ(std::string(Named("VholdH")->text), "E-initial [V]  (display)");
  EXPECT_EQ(std::string(Named("LeakHoldH")->text), "Leak Hold");
  EXPECT_EQ(std::string(Named("SegRow3")->text), "Duration [s]");
  EXPECT_NE(Named("AmplMode"), nullptr);
  // Only the edition changes; the amplifier and leak settings stay. The loss of AmplMode and
  // AutoSample thus comes from the edition alone.
  StimBase::ProgramKind = StimBase::KindChart;
  Build();
  EXPECT_EQ(Named("AmplMode"), nullptr);
  EXPECT_EQ(Named("AutoSample"), nullptr);
}

TEST_F(PgfFillTest, Views) {
  Build();
  // Taken before the first view change, as the reference for the return to Full at the end.
  const auto full = Snapshot();
  // The first three flags choose Full, Condensed or Cartoon. The last is passed as true only in
  // the open-window test, where the window itself has to change size.
  PgfFill::ShowViewItems(false, true, false, false);
  EXPECT_EQ(Setup::Settings.PgfViewKind, 2);
  EXPECT_EQ(Named("CondensedView")->style, 1);
  EXPECT_EQ(Named("FullView")->style, 0);
  // The segment table moves up by 182, from bottom 355 to 173. The picture follows below it:
  // bottom 282 minus height 105 puts its top at 177, 4 under the table.
  EXPECT_EQ(PlaceOf("SegmentsH"), (Place{2, 173, 496, 135}));
  EXPECT_EQ(PlaceOf("PgfWindow"), (Place{6, 282, 333, 105}));
  // The label spans x 347 to 433 and its field begins at 434. SampleIntH and SampleInt use the
  // same two columns, 21 lower.
  EXPECT_EQ(PlaceOf("SweepNoH"), (Place{347, 198, 86, 13}));
  EXPECT_EQ(PlaceOf("SweepNo"), (Place{434, 197, 86, 12}));
  EXPECT_EQ(PlaceOf("SampleIntH"), (Place{347, 219, 86, 13}));
  EXPECT_EQ(PlaceOf("SampleInt"), (Place{434, 218, 86, 12}));
  // Both sides are doubled from the full view's 85 by 14, besides the move.
  EXPECT_EQ(PlaceOf("Execute"), (Place{392, 255, 170, 28}));
  EXPECT_EQ(PlaceOf("Seq0"), (Place{51, 35, 71, 14}));
  // Items a view does not show stay defined but are moved far off to the right. They are still
  // found by name, and Full can bring them back.
  EXPECT_GE(PlaceOf("EndSeq").left, 10000) << "the shown range ends at item 20";
  EXPECT_GE(PlaceOf("Entry").left, 10000);
  EXPECT_EQ(PlaceOf("WindowSwitch").left, -298);
  EXPECT_EQ(PgfFill::DialogWidth(), 604);
  // The picture's bottom at 282 plus a margin of 4. The cartoon view below follows the same sum:
  // 126 plus 4 gives 130, and its width of 345 is 6 + 333 + 6.
  EXPECT_EQ(PgfFill::DialogHeight(), 286);
  // Twice: nothing moves further and Execute is doubled once.
  const auto condensed = Snapshot();
  // A repeated call must not add its moves to places already moved; otherwise the table would
  // climb another 182 and Execute would grow to 340 by 56.
  PgfFill::ShowViewItems(false, true, false, false);
  EXPECT_EQ(Snapshot(), condensed);
  // Cartoon after Condensed, then Full restores every place.
  PgfFill::ShowViewItems(false, false, true, false);
  EXPECT_EQ(PlaceOf("PgfWindow"), (Place{6, 126, 333, 105}));
  EXPECT_EQ(PlaceOf("SegmentsH").bottom, 173) << "the table stays where Condensed put it";
  EXPECT_EQ(PgfFill::DialogWidth(), 345);
  EXPECT_EQ(PgfFill::DialogHeight(), 130);
  PgfFill::ShowViewItems(true, false, false, false);
  EXPECT_EQ(Snapshot(), full);
  EXPECT_EQ(PlaceOf("Execute"), (Place{515, 93, 85, 14}));
  // Any stored view other than 1 and 2 opens Full and is rewritten.
  Setup::Settings.PgfViewKind = 3;
  // The size functions read the stored view setting, so the height changes here before any item
  // has been moved.
  EXPECT_EQ(PgfFill::DialogHeight(), 531);
  // With no view flag set, the view is taken from the settings. The value 3 falls back to Full,
  // which is stored as 0.
  PgfFill::ShowViewItems(false, false, false, false);
  EXPECT_EQ(Setup::Settings.PgfViewKind, 0);
}

TEST_F(PgfFillTest, CondensedWithTheAutoSampleButtonAndWithoutFilterFactor) {
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  Setup::Settings.ActiveAmpl = 6;
  Build();
  PgfFill::ShowViewItems(false, true, false, false);
  // The button is placed in the field column at x 434, and Execute moves down by its height of 14,
  // from 255 to 269.
  EXPECT_EQ(PlaceOf("AutoSample"), (Place{434, 233, 75, 14}));
  EXPECT_EQ(PlaceOf("Execute"), (Place{392, 269, 170, 28}));
  // Moves by the same 182 as the table, but from the place it has without FiltFactor: 293 minus
  // 182 gives 111.
  EXPECT_EQ(PlaceOf("AnalEdit").bottom, 111);
}

TEST_F(PgfFillTest, ViewsOfAnOpenWindow) {
  Build();
  Discard();
  // Prepared again by hand because the size now comes from the width and height of the stored
  // view, where Build uses fixed numbers. The Discard before it releases the record Build had
  // prepared.
  ASSERT_TRUE(ModDialogUt::InitializeRecord(PgfDialog::Dialog, PgfDialog::ItemVector, false, false, "PGF-Editor",
                                            "PgfEditor", 0, 9, PgfDialog::kItems, 100, 600, PgfFill::DialogWidth(),
                                            PgfFill::DialogHeight(), 0));
  // Here the fill is handed over to be run during the window's creation, so StoreItemPos can only
  // come after this call.
  ASSERT_TRUE(ModDialog::Initialize(PgfDialog::Dialog, 0, &PgfFill::FillDialog, nullptr, false, true, true, true,
                                    false, "PgfEditor"));
  PgfFill::StoreItemPos();
  PgfFill::ShowViewItems(true, false, false, false);
  // GetWindowPos fills these by reference in the order top, left, height, width. Height comes
  // before width, the reverse of the order used when the record is prepared.
  int32_t top = 0, left = 0, height = 0, width = 0;
  PgfFill::ShowViewItems(false, false, true, true);
  ModDialog::GetWindowPos(PgfDialog::Dialog, top, left, height, width);
  EXPECT_EQ(width, 345);
  EXPECT_EQ(height, 130);
  EXPECT_NE(Named("PgfWindow")->part.window.graphics, nullptr) << "the picture's drawing window follows it";
  PgfFill::ShowViewItems(true, false, false, true);
  ModDialog::GetWindowPos(PgfDialog::Dialog, top, left, height, width);
  EXPECT_EQ(width, 604);
  EXPECT_EQ(height, 531);
}

}  // namespace

namespace {

// Adds the list entries and number formats to the bare layout. The layout tests do without them,
// since places do not depend on them.
class PgfListsTest : public PgfFillTest {
 protected:
  // The items have to exist before their lists and drag fields can be filled, hence Build first.
  // As Build discards the old record, the menus are made anew each time.
  void BuildLists() {
    Build();
    PgfFill::CreateMenuLists();
    PgfFill::FillDragFields();
  }
  static int Entries(const std::string& name) { return Named(name)->part.list.entryCount; }
  // Entries are counted from 1, as in the menus, while the array starts at 0. A number out of
  // range gives an empty text, so a list that is too short shows up as a plain mismatch.
  static std::string Entry(const std::string& name, int entry) {
    const ListPart& list = Named(name)->part.list;
    return entry >= 1 && entry <= list.entryCount ? list.entries[entry - 1].text : "";
  }
  // Returns 0 for an unknown name, which is never a valid item number because items start at 1.
  static int32_t ItemNumber(const std::string& name) {
    for (int32_t n = 1; n <= PgfDialog::kItems; ++n) {
      const DialogItem* it = ItemOf(PgfDialog::Dialog, n);
      if (it != nullptr && it->kind != KindNotKnown && name == it->name) return n;
    }
    return 0;
  }
  static bool Enabled(const std::string& name, int entry) {
    return ModDialogUt::ItemEnabled(PgfDialog::Dialog, ItemNumber(name), static_cast<int16_t>(entry));
  }
};

TEST_F(PgfListsTest, ListsFollowSettingsAndEdition) {
  struct Case {
    bool leaks;
    int16_t probes;
    int trigger, startWait;
    const char* third;
  };
  // The leak setting adds a fourth trigger entry and rewords the third. The number of probes
  // decides the length of the StartWait list: 4 entries for none, 6 for one, 7 for two.
  for (const Case& c : {Case{false, 0, 3, 4, "Trigger Sweeps"}, Case{true, 1, 4, 6, "Trigger Sweeps, Main + Leaks"},
                        Case{false, 2, 3, 7, "Trigger Sweeps"}}) {
    Setup::Settings.ShowPgfLeaks = c.leaks;
    Setup::Settings.Probes = c.probes;
    BuildLists();
    EXPECT_EQ(Entries("ExtTrigger"), c.trigger);
    EXPECT_EQ(Entry("ExtTrigger", 3), c.third);
    EXPECT_EQ(Entries("StartWait"), c.startWait) << c.probes;
    // The null test comes first so that Entries is not asked about a list that is undefined when
    // leaks are off.
    EXPECT_EQ(Named("Chan1LMode") != nullptr && Entries("Chan1LMode") == 4, c.leaks);
  }
  // Still checked on the last case's layout: with two probes the seventh entry exists.
  EXPECT_EQ(Entry("StartWait", 7), "HT-Template for Sequential Series");
  EXPECT_EQ(Entries("PictMode"), 7);
  EXPECT_EQ(Entry("PictMode", 7), "Draw no cartoon");
  EXPECT_EQ(Entries("Class3"), 12);
  EXPECT_EQ(Entry("Class3", 12), "Delete...");
  EXPECT_EQ(Entries("Vtype2"), 12);
  EXPECT_EQ(Entry("Vtype2", 2), "holding");
  EXPECT_EQ(Entries("Ttype2"), 12);
  EXPECT_EQ(Entries("Chan4CompM"), 16);
  EXPECT_EQ(Entry("Chan4CompM", 16), "   empty           ");
  EXPECT_EQ(Entry("CondBreakH", 6), "Break on \"next\"");
  EXPECT_EQ(Entry("AmplMode", 2), "Voltage Clamp");

  // Stimulus-to-DA lists: nine entries with "apply StimScale" and
  // "use DA-Scaling" disabled; eight in the chart recorder.
  EXPECT_EQ(Entries("Chan2StimID"), 9);
  EXPECT_EQ(PgfFill::StimIDItemsOffset, 2);
  EXPECT_FALSE(Enabled("Chan2StimID", 2));
  EXPECT_FALSE(Enabled("Chan2StimID", 7));
  EXPECT_FALSE(Enabled("Chan2StimID", 5)) << "lock-in off";
  EXPECT_TRUE(Enabled("Chan2StimID", 3));
  // The chart recorder's list is one entry shorter at the front, so each number drops by one:
  // "apply StimScale" from 2 to 1, the lock-in entry from 5 to 4, "use DA-Scaling" from 7 to 6.
  // StimIDItemsOffset drops from 2 to 1 with them, and code using these entry numbers has to take
  // it into account.
  StimBase::ProgramKind = StimBase::KindChart;
  Setup::Settings.LockInOn = true;
  BuildLists();
  EXPECT_EQ(Entries("Chan2StimID"), 8);
  EXPECT_EQ(PgfFill::StimIDItemsOffset, 1);
  EXPECT_FALSE(Enabled("Chan2StimID", 1));
  EXPECT_FALSE(Enabled("Chan2StimID", 6));
  EXPECT_TRUE(Enabled("Chan2StimID", 4)) << "use for LockIn";
  EXPECT_EQ(Named("AmplMode"), nullptr);
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  BuildLists();
  EXPECT_EQ(Entry("Chan1StimID", 3), "   relative to E-init");
  EXPECT_EQ(Entry("Vtype1", 2), "E-init");
  EXPECT_EQ(Entry("AmplMode", 3), "Galvanostatic");
}

TEST_F(PgfListsTest, SegmentClassesAndParameterNames) {
  BuildLists();
  PgfFill::UpdateSegmClassesList(false);
  // Without the flag these four classes are disabled; with it, entry 5 is available.
  for (int entry : {2, 4, 5, 6}) EXPECT_FALSE(Enabled("Class4", entry)) << entry;
  EXPECT_TRUE(Enabled("Class4", 1));
  EXPECT_TRUE(Enabled("Class4", 3));
  PgfFill::UpdateSegmClassesList(true);
  EXPECT_TRUE(Enabled("Class4", 5));

  StimRootRecord root{};
  // The pool root is a local variable, so the global pointer has to be set back to null before the
  // test ends. Otherwise later code would follow a pointer to a dead object.
  PgfBase::PgfPoolRoot = &root;
  // Only the second name is set. The first one acts as the switch for the whole set, so the entry
  // stays at the plain "p2".
  Strings::Assign(root.ParamNames[1], "Vstep");
  PgfFill::UpdateParamLists();
  EXPECT_EQ(Entry("Vtype1", 4), "p2") << "no names while the first is empty";
  Strings::Assign(root.ParamNames[0], "Vhold level");
  PgfFill::UpdateParamLists();
  // The entry is cut at 16 characters: the prefix takes 5 and the name 11, which leaves no room
  // for the closing quote. Two fixed entries come first, so parameter p1 is entry 3.
  EXPECT_EQ(Entry("Vtype6", 3), "p1: \"Vhold level");
  EXPECT_EQ(Entry("Ttype3", 4), "p2: \"Vstep\"");
  EXPECT_EQ(Entry("Ttype3", 5), "p3: \"\"");
  PgfBase::PgfPoolRoot = nullptr;
}

// The entries of the value and duration type lists are cut to 16
// characters: ten names that differ only behind the cut still give ten
// entries that differ (each begins with its own parameter number), at every
// name length around the cut.
TEST_F(PgfListsTest, ParameterEntriesCutTo16StayApart) {
  BuildLists();
  StimRootRecord root{};
  PgfBase::PgfPoolRoot = &root;
  // For p1 to p9 the prefix takes 5 characters. A name of 10 fits with both quotes, one of 11
  // loses the closing quote, and one of 12 loses its last letter, the only one that differs. The
  // longer prefix of p10 reaches each of these points one character earlier.
  for (size_t length = 8; length <= 14; ++length) {
    for (int32_t j = 0; j < 10; ++j) {
      // The same text up to its last character, which is the parameter's own.
      std::string name(length - 1, 'v');
      name += static_cast<char>('a' + j);
      Strings::AssignStd(root.ParamNames[j], name);
    }
    PgfFill::UpdateParamLists();
    for (const char* list : {"Vtype1", "Ttype6"}) {
      std::set<std::string> entries;
      for (int16_t e = 3; e <= 12; ++e) {
        const std::string text = Entry(list, e);
        EXPECT_LE(text.size(), 16u) << text;
        // rfind with start position 0 tests for a prefix. The colon belongs to it, so "p1" cannot
        // match the entry of p10.
        EXPECT_EQ(text.rfind("p" + std::to_string(e - 2) + ": \"", 0), 0u) << text;
        entries.insert(text);
      }
      EXPECT_EQ(entries.size(), 10u) << list << ", names of " << length;
    }
  }
  PgfBase::PgfPoolRoot = nullptr;
}

TEST_F(PgfListsTest, ValueFieldsAndColours) {
  // Three different values, so finding 2000 in green shows that the channels were not swapped.
  Setup::Settings.BackRGB = {1000, 2000, 3000};
  BuildLists();
  struct Case {
    const char* name;
    double min, max, scale;
    uint8_t zero;
  };
  // The scale belongs to the unit shown: Ampl5 has 1000 where the row is headed in mV. The
  // potentiostat edition, whose duration row is headed in seconds, has a scale of 1 for Dur1
  // further down.
  for (const Case& c : {Case{"SetChan", 1, 32, 1, 0}, Case{"Chan3Dac", 1, 128, 1, 0}, Case{"SweepNo", 1, 32767, 1, 0},
                        Case{"StartSeg", 0, 2147483647, 1, 1}, Case{"Chan1Zero", 0, 2147483647, 1, 1},
                        Case{"FiltFactor", 0, 1000, 1, 1}, Case{"Dur2", 0, 100000, 1000, 0},
                        Case{"Ampl5", -10, 10, 1000, 0}}) {
    const DialogItem* it = Named(c.name);
    ASSERT_NE(it, nullptr) << c.name;
    EXPECT_EQ(it->min, c.min) << c.name;
    EXPECT_EQ(it->max, c.max) << c.name;
    EXPECT_EQ(it->scale, c.scale) << c.name;
    EXPECT_EQ(it->zeroText, c.zero) << c.name;
  }
  EXPECT_EQ(Named("CondBreak")->zeroText, 1);
  EXPECT_EQ(std::string(Named("SampleInt")->unit), " s");
  EXPECT_EQ(Named("SampleInt")->part.drag.increment, VrlBase::SecPerTick);
  EXPECT_EQ(Named("Dur1")->numberFormat, 1);
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  BuildLists();
  EXPECT_EQ(Named("Dur1")->numberFormat, 3) << "engineering in the potentiostat edition";
  EXPECT_EQ(Named("Dur1")->scale, 1);
  for (const char* name : {"VholdH", "Pool", "SegmentsH", "StartTimeH", "PgfWindow"}) {
    EXPECT_EQ(Named(name)->backColor.green, 2000) << name;
  }
  // The background colour goes to labels, frames and the picture, but the Entry list keeps its
  // own.
  EXPECT_NE(Named("Entry")->backColor.green, 2000);
}

}  // namespace

// ---- the amplitude labels and formats the editor's base module sets on this layout ----

namespace {

// These tests address items by number, since the labels are written into fixed items of the
// existing layout: 173 for the frame title, 34 and 36 for the row headings, 177 to 179 for the
// letter, leak unit and leak title.
class AmplitudeLabelsTest : public PgfListsTest {
 protected:
  static std::string Title(int32_t item) { return ItemOf(PgfDialog::Dialog, item)->text; }
  static std::string Unit(int32_t item) { return ItemOf(PgfDialog::Dialog, item)->unit; }
};

TEST_F(AmplitudeLabelsTest, TitlesByOutput) {
  Setup::Settings.ShowPgfLeaks = true;
  // The layout is built once, in the acquisition edition. The loop then changes edition and
  // amplifier without a rebuild, so each label must come from SetAmplModeText and overwrite what
  // the case before left.
  BuildLists();
  struct Case {
    const char* what;
    uint8_t kind;
    uint8_t amplifier;
    uint16_t flags;
    uint8_t dacKind, mode;
    const char* frame;
    const char* voltage;
    const char* row36;
    const char* leakTitle;
    const char* leakUnit;
    const char* letter;
  };
  // The literals are split after \xB5 because a hex escape takes in every hex digit that follows,
  // and the A of the unit would become part of the number.
  const std::vector<Case> cases = {
      {"voltage clamp", 0, 0, CheckStim::kApplyStimScale, 1, 1, "V-membrane [mV]  (display)", "Voltage [mV]",
       "V-incr. Mode", "Leak Hold [mV]", "", "V"},
      {"current clamp", 0, 0, CheckStim::kApplyStimScale, 1, 2, "I-membrane [pA]  (display)", "Current [pA]",
       "I-incr. Mode", "Leak Hold [pA]", "", "I"},
      {"two-electrode current clamp", 0, 3, CheckStim::kApplyStimScale, 1, 2, "I-membrane [\xB5" "A]  (display)",
       "Current [\xB5" "A]", "I-incr. Mode", "Leak Hold [\xB5" "A]", "", "I"},
      {"potentiostat", 2, 0, CheckStim::kApplyStimScale, 1, 1, "E-initial [V]  (display)", "Potential [V]",
       "E-incr. Mode", "Leak Hold [\xB5" "A]", "", "E"},
      {"wavelength", 0, 0, CheckStim::kWavelength, 1, 1, "Wavelength [nm]  (display)", "Wavelength [nm]", "",
       "Leak Hold", "", ""},
      {"digital word", 0, 0, 0, 2, 1, "Amplitude  (display)", "Amplitude", "", "Leak Hold", "", ""},
      {"plain DA", 0, 0, CheckStim::kDaScaling, 1, 1, "Voltage [V]  (display)", "Voltage [V]", "V-incr. Mode",
       "Leak Hold [V]", " V", "V"},
  };
  // The wavelength titles take their unit from here, so it is set before the cases run.
  Strings::Assign(Photometry::Params.Unit, "nm");
  for (const Case& c : cases) {
    StimBase::ProgramKind = c.kind;
    StimBase::State.AmplifierKind = c.amplifier;
    ChannelRecord channel{};
    channel.StimToDacFlags = c.flags;
    channel.DacKind = c.dacKind;
    channel.AmplMode = c.mode;
    PgfBase::SetAmplModeText(&channel);
    EXPECT_EQ(Title(173), c.frame) << c.what;
    EXPECT_EQ(Title(34), c.voltage) << c.what;
    EXPECT_EQ(Title(36), c.row36) << c.what;
    EXPECT_EQ(Title(179), c.leakTitle) << c.what;
    EXPECT_EQ(Unit(178), c.leakUnit) << c.what;
    EXPECT_EQ(Unit(177), c.letter) << c.what;
    // The flags of the last channel shown are remembered, which the test checks after each case.
    EXPECT_EQ(PgfBase::OldStimToDac, c.flags);
  }
  // Replay-template mode: no display suffix; an empty photometry unit, no
  // brackets.
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::State.ShowReplaySeq = true;
  Strings::Clear(Photometry::Params.Unit);
  ChannelRecord wave{};
  wave.StimToDacFlags = CheckStim::kWavelength;
  PgfBase::SetAmplModeText(&wave);
  EXPECT_EQ(Title(173), "Wavelength");
  EXPECT_TRUE(PgfBase::OldShowReplaySeq);
  // Switched off by the test itself, as SetUp does not reset it. The unit set next begins with a
  // blank, which must not appear inside the brackets.
  StimBase::State.ShowReplaySeq = false;
  Strings::Assign(Photometry::Params.Unit, " mV");
  PgfBase::SetAmplModeText(&wave);
  EXPECT_EQ(Title(34), "Wavelength [mV]");
}

TEST_F(AmplitudeLabelsTest, DragFormatsByOutput) {
  BuildLists();
  struct Case {
    uint8_t dacKind;
    uint16_t flags;
    uint8_t mode;
    bool increment;
    double min, max, scale;
  };
  // The wavelength case is an increment, so its range reaches below zero to allow downward steps.
  // The two StimScale cases differ only in mode: voltage clamp is limited to 10 either way,
  // current clamp gets about the whole range of a float.
  for (const Case& c : {Case{3, 0, 1, false, -1, 1, 1}, Case{2, 0, 1, false, 0, 65535, 1},
                        Case{1, CheckStim::kWavelength, 1, true, -65536, 65535, 1},
                        Case{1, CheckStim::kApplyStimScale, 1, false, -10, 10, 1000},
                        Case{1, CheckStim::kApplyStimScale, 2, false, -3.402823466385288e38, 3.402823466385288e38, 1000},
                        Case{1, 0, 1, false, -10, 10, 1}}) {
    ChannelRecord channel{};
    channel.DacKind = c.dacKind;
    channel.StimToDacFlags = c.flags;
    channel.AmplMode = c.mode;
    PgfBase::SetAmplDragFactors(48, &channel, c.increment);
    const DialogItem* it = ItemOf(PgfDialog::Dialog, 48);
    // The kind is cast to int for the message because a uint8_t would be printed as a character.
    EXPECT_EQ(it->min, c.min) << int(c.dacKind) << "/" << c.flags;
    EXPECT_EQ(it->max, c.max) << int(c.dacKind) << "/" << c.flags;
    EXPECT_EQ(it->scale, c.scale) << int(c.dacKind) << "/" << c.flags;
  }
}

}  // namespace
