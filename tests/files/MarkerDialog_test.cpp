// The Markers window: adding, stepping, editing, deleting, and finding the
// sweep of a marker.
#include "files/MarkerDialog.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "files/MarkerProcs.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "records/StimBase.h"
#include "replay/TreeProcs.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/dialogs/WindowSwitchPick.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "shell/WindowSwitch.h"

namespace {

using namespace DialogTypes;
namespace MD = MarkerDialog;

class MarkerDialogTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    FileIO::ModuleInit();
    MD::ModuleInit();
    StimBase::State.MaxSamplePoints = 10000;  // the oscilloscope draws the sweep of a marker
    MD::InitModule();
    IOBase::Initialize();
    dir_ = frametest::TempFolder() + "/markerdialog";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Setup::Settings = Setup::SettingsRecord{};
    Setup::Settings.DialogFontSize = 12;
    Setup::Settings.TcCount = 2;
    StimBase::State.ShowAlerts = true;
    StimBase::State.Acquiring = false;
    StimBase::State.ActionRunning = false;
    Strings::AssignStd(Setup::Settings.DataFile, dir_ + "/m.dat");
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
    ASSERT_TRUE(MD::Initialize());
  }
  void TearDown() override {
    MD::Shutdown();
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    std::filesystem::remove_all(dir_);
    FrameworkFixture::TearDown();
  }
  static std::string Text(int item) { return MD::Dialog.items[item]->text; }
  static bool Enabled(int item) { return MD::Dialog.items[item]->enabled; }
  static void Add(double time, const char* text) {
    int32_t index = 0;
    char error[256] = {};
    ASSERT_TRUE(MD::AddMarker(0, 0, time, Strings::CStr::Z(text), index, error)) << error;
  }
  static void TypeTime(const std::string& text) {
    Strings::AssignStd(MD::Dialog.items[MD::kNewTime]->text, text);
  }
  std::string dir_;
};

TEST_F(MarkerDialogTest, SteppingThroughTheMarkers) {
  // None: "0 of 0", previous off, next on; next steps past the end.
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "0 of 0");
  EXPECT_FALSE(Enabled(MD::kPrevMarker));
  EXPECT_TRUE(Enabled(MD::kNextMarker));
  MD::NextMarker();
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "1 of 0");
  for (int i = 1; i <= 5; ++i) Add(100.0 * i, (std::string("m").append(std::to_string(i))).c_str());
  MD::Reset();
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "1 of 5");
  EXPECT_EQ(Text(MD::kOldText), "m1");
  for (int i = 0; i < 4; ++i) MD::NextMarker();
  EXPECT_EQ(Text(MD::kOldText), "m5");
  MD::NextMarker();
  EXPECT_EQ(Text(MD::kOldText), "- no marker -");
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "6 of 5");
  MD::PrevMarker();
  EXPECT_EQ(Text(MD::kOldText), "m5");
  // Deleting the last marker shows the new last one.
  MD::DeleteMarker();
  EXPECT_EQ(Text(MD::kOldText), "m4");
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "4 of 4");
  EXPECT_EQ(MarkerProcs::GetEntries(), 4);
}

TEST_F(MarkerDialogTest, TimesOfNewMarkers) {
  struct Case {
    const char* typed;
    bool ok;
    double time;  // 0: now
  };
  const double noon = RealTime::Midnight() + 12.5 * 3600;
  const Case cases[] = {{"12:30:00", true, noon}, {"", true, 0.0}, {"half past", false, 0.0}, {"12:3x", false, 0.0}};
  for (const Case& c : cases) {
    const int32_t before = MarkerProcs::GetEntries();
    TypeTime(c.typed);
    Alert::ClearMessages();
    const double now = RealTime::GetTime();
    MD::AddNewMarker();
    EXPECT_EQ(Text(MD::kNewTime), "") << c.typed << ": a typed time is emptied";
    if (!c.ok) {
      EXPECT_EQ(MarkerProcs::GetEntries(), before) << c.typed;
      ASSERT_FALSE(Alert::Messages().empty()) << c.typed;
      EXPECT_NE(Alert::Messages().back().find("cannot be read"), std::string::npos);
      continue;
    }
    ASSERT_EQ(MarkerProcs::GetEntries(), before + 1) << c.typed;
    double time = 0;
    int32_t value = 0;
    uint8_t kind = 0;
    char text[80] = {};
    bool found = false;
    for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
      MarkerProcs::GetMarkerInfo(i, time, value, kind, text);
      if (c.time > 0 ? std::abs(time - c.time) < 1e-3 : std::abs(time - now) < 5) found = true;
    }
    EXPECT_TRUE(found) << c.typed;
  }
}

// A time typed into "Time" that is no time (a day the month does not have,
// 25 o'clock, a minute 60, a month that is no month, a date's numbers read
// as hours) is refused with its message, and no marker is added: read as
// the time readers read any text, it would be the next day, another day or
// 2026 hours from midnight. The forms that are times still add their marker
// at the time they say, also right after a refusal.
TEST_F(MarkerDialogTest, ATypedTimeThatIsNoTimeIsRefusedAndAddsNoMarker) {
  ModDialog::Show(MD::Dialog);
  ASSERT_TRUE(MD::Dialog.visible);
  EXPECT_TRUE(ModDialogLoop::ForceActive(MD::Dialog));
  Drain();
  Add(RealTime::FromDate("2025/06/01 08:00:00"), "kept");
  auto click = [](int item) {
    ToolkitEvents::PostClick(Middle(MD::Dialog, *MD::Dialog.items[item]), 0, 4);
    Drain();
  };
  struct Case {
    const char* typed;
    const char* date;  // nullptr: refused; else the marker's time, "yyyy/mm/dd hh:mm:ss.mmm"
    bool today;        // the date part is today's
  };
  const Case cases[] = {
      {"not a time", nullptr, false},
      {"25:00:00", nullptr, false},
      {"12:60:00", nullptr, false},
      {"12:30:61", nullptr, false},
      {"12:30:00.", nullptr, false},
      {"2026:03:04", nullptr, false},
      {"123:00", nullptr, false},
      {"12:30", "12:30:00.000", true},
      {"2026/02/30 10:00:00", nullptr, false},
      {"2026/13/04 10:00:00", nullptr, false},
      {"31-Apr-2026 10:00:00", nullptr, false},
      {"2026/03/04 24:00:00", nullptr, false},
      {"04-Foo-2026 10:00:00", nullptr, false},
      {"2026/03/04 10:00", "2026/03/04 10:00:00.000", false},
      {"2100/02/29 10:00:00", nullptr, false},
      {"not-a-time", nullptr, false},
      {"2024/02/29 23:59:59.250", "2024/02/29 23:59:59.250", false},
      {"04-mar-2026", "2026/03/04 00:00:00.000", false},
      {"9:05:07.5", "09:05:07.500", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<double> before;
    for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) before.push_back(MarkerProcs::GetMarkerTime(i));
    // A double click opens the field, the keys, Return.
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(MD::Dialog, *MD::Dialog.items[MD::kNewTime]));
    ToolkitEvents::PostClick(Middle(MD::Dialog, *MD::Dialog.items[MD::kNewTime]));
    ToolkitEvents::PostText(c.typed);
    ToolkitEvents::PostKeyDown(13, 0x24);
    Drain();
    ASSERT_EQ(Text(MD::kNewTime), c.typed) << "typed into the field";
    Alert::ClearMessages();
    click(MD::kNewMarker);
    EXPECT_EQ(Text(MD::kNewTime), "") << "a typed time is emptied";
    std::vector<double> after;
    for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) after.push_back(MarkerProcs::GetMarkerTime(i));
    if (c.date == nullptr) {
      EXPECT_EQ(after, before) << "the markers are as they were";
      EXPECT_EQ(Alert::Messages().empty() ? "" : Alert::Messages().back(), "The marker time \"" + std::string(c.typed) + "\" cannot be read.");
      continue;
    }
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
    ASSERT_EQ(after.size(), before.size() + 1);
    // The shown marker is the new one; its time as the date clock writes it.
    double time = 0.0;
    int32_t value = 0;
    uint8_t kind = 0;
    char text[80] = {};
    ASSERT_TRUE(MarkerProcs::GetMarkerInfo(MD::OldMarkerIndex, time, value, kind, text));
    char date[32] = {};
    RealTime::ToDate(time, date, true, true);
    std::string expected = c.date;
    if (c.today) {
      char day[32] = {};
      RealTime::ToDate(RealTime::GetTime(), day, false, false);
      expected = std::string(day) + " " + expected;
    }
    EXPECT_EQ(std::string(date), expected);
  }
}

// A read-only experiment: the add section is off and an edited text is
// refused, while Delete (below) still removes the marker in memory.
TEST_F(MarkerDialogTest, ReadOnlyExperimentsRefuseEditedTexts) {
  Add(5.0, "kept");
  TreeHandle& h = StimBase::State.DataFile;
  h.Writable = false;
  MD::Reset();
  EXPECT_FALSE(Enabled(MD::kNewMarker));
  Alert::ClearMessages();
  MD::ModifyOldMarker();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Data file cannot be modified: It is \"read-only\".");
  h.Writable = true;
}

// An experiment opened read only with three markers: the second is shown
// with the down arrow and deleted with the "Delete" button, both clicked
// as the display delivers a click. The marker goes from the tree in
// memory, the third now stands at its place, and the file keeps all three.
TEST_F(MarkerDialogTest, DeleteRemovesTheShownMarkerOfAReadOnlyExperiment) {
  Add(100.0, "first");
  Add(200.0, "second");
  Add(300.0, "third");
  // Two series: an experiment with recordings is kept when it is closed.
  TreeHandle& h = StimBase::State.DataFile;
  for (int32_t s = 0; s < 2; ++s) {
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1)), series, 0));
  }
  FileIO::CloseFiles(true);
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false));
  ASSERT_FALSE(StimBase::State.DataFile.Writable);
  ASSERT_EQ(MarkerProcs::GetEntries(), 3);
  ModDialog::Show(MD::Dialog);
  ASSERT_TRUE(MD::Dialog.visible);
  EXPECT_TRUE(ModDialogLoop::ForceActive(MD::Dialog));
  Drain();
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "1 of 3");
  auto click = [](int item) {
    ToolkitEvents::PostClick(Middle(MD::Dialog, *MD::Dialog.items[item]), 0, 4);
    Drain();
  };
  click(MD::kNextMarker);
  ASSERT_EQ(Text(MD::kOldText), "second");
  Alert::ClearMessages();
  click(MD::kDeleteMarker);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
  EXPECT_EQ(MarkerProcs::GetEntries(), 2);
  EXPECT_EQ(Text(MD::kOldText), "third");
  EXPECT_EQ(Text(MD::kOldMarkerIndex), "2 of 2");
  FileIO::CloseFiles(false);
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false));
  EXPECT_EQ(MarkerProcs::GetEntries(), 3) << "nothing is written to a read-only file";
}

TEST_F(MarkerDialogTest, TheSweepOfAMarker) {
  TreeHandle& h = StimBase::State.DataFile;
  GroupRecord* group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, group, series, 0));
  series->Time = 100.0;
  series->PageWidth = 1.0;
  Setup::Settings.StartTime = 0.0;  // pages of 1 s: a 5 s sweep has five
  Setup::Settings.EndTime = 1.0;
  for (int32_t w = 1; w <= 2; ++w) {
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweep, w));
    sweep->Time = 100.0 + 10.0 * (w - 1);
    TraceRecord* trace = nullptr;
    ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, trace, 1));
    Strings::Assign(trace->XUnit, "s");
    trace->XInterval = 0.001;
    trace->DataPoints = 5000;  // 5 s long
  }
  struct Case {
    double marker;
    int sweep;  // 0: none found
    double page;
  };
  const Case cases[] = {{112.5, 2, 3.4}, {50.0, 1, 1.0}, {500.0, 0, 0.0}};
  for (const Case& c : cases) {
    MarkerProcs::DeleteMarker(0);
    Add(c.marker, "at");
    MD::Reset();
    Alert::ClearMessages();
    MD::MarkerToSweep();
    if (c.sweep == 0) {
      EXPECT_EQ(Alert::Messages().back(), "No matching sweep found.");
      EXPECT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, 2)) << "the last sweep is selected";
      continue;
    }
    EXPECT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, c.sweep)) << c.marker;
    EXPECT_NEAR(StimBase::State.PageNumber, c.page, 1e-9) << c.marker;
  }
  // A series without a page width shows the first page.
  series->PageWidth = 0.0;
  MarkerProcs::DeleteMarker(0);
  Add(112.5, "at");
  MD::Reset();
  MD::MarkerToSweep();
  EXPECT_EQ(StimBase::State.PageNumber, 1.0);
}

// Copy lists the markers as the Notebook listing does, with an empty last
// line, on the clipboard; the listing's leading empty line goes to the
// Notebook, so the copied text begins with its first series or marker.
TEST_F(MarkerDialogTest, CopyPutsTheMarkerListOnTheClipboard) {
  Add(100.0, "first");
  Add(200.0, "second");
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  MD::ToClipboard();
  std::string text;
  ASSERT_TRUE(ToolkitClipboard::GetText(text));
  const size_t first = text.find("] first"), second = text.find("] second");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_NE(text.find(" marker["), std::string::npos) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.front(), '\r') << text;
  EXPECT_NE(text.front(), '\n') << text;
}

// The window opens at its stored corner, or below the Control window; it
// answers the framework's broadcasts (the window-switch list shows while
// items are configured) and always agrees.
TEST_F(MarkerDialogTest, PlacementAndBroadcasts) {
  struct Case {
    int16_t markerLeft, markerTop, ctrlLeft, ctrlTop, ctrlHeight;
    int32_t left, top;
  } cases[] = {
      {120, 300, 10, 50, 100, 120, 300},  // stored
      {0, 0, 10, 80, 100, 10, 203},      // below the Control window
      {0, 250, 30, 80, 100, 30, 250},
  };
  for (const Case& c : cases) {
    MD::Shutdown();
    MD::InitModule();
    Setup::Settings.MarkerLeft = c.markerLeft;
    Setup::Settings.MarkerTop = c.markerTop;
    Setup::Settings.CtrlLeft = c.ctrlLeft;
    Setup::Settings.CtrlTop = c.ctrlTop;
    Setup::Settings.CtrlHeight = c.ctrlHeight;
    ASSERT_TRUE(MD::Initialize());
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(MD::Dialog, left, top, width, height);
    EXPECT_EQ(left, c.left) << c.markerLeft << "," << c.markerTop;
    EXPECT_EQ(top, c.top) << c.markerLeft << "," << c.markerTop;
    EXPECT_EQ(width, 374);
  }
  DialogItem* sw = MD::Dialog.items[MD::kWindowSwitch];
  ASSERT_LT(sw->rect.left, 0);
  EXPECT_TRUE(MD::Dialog.broadcastProc(5));
  EXPECT_GE(sw->rect.left, 0);
  EXPECT_TRUE(MD::Dialog.broadcastProc(6));
  EXPECT_LT(sw->rect.left, 0);
  for (int32_t message : {1, 2, 3, 4, 7}) EXPECT_TRUE(MD::Dialog.broadcastProc(message)) << message;
}

// The window-switch list switches to the window picked in it.
TEST_F(MarkerDialogTest, TheWindowSwitchListSwitchesToThePickedWindow) {
  windowswitchpick::InstallTwoTargets();
  MD::Shutdown();  // the list lists the targets there are when the window is made
  MD::InitModule();
  ASSERT_TRUE(MD::Initialize());
  windowswitchpick::PickEachTarget(MD::Dialog, MD::kWindowSwitch);
  WindowSwitch::InitModule();
}

}  // namespace

namespace {

// A text edited in the window's "Text" field and committed, as a macro
// step plays it.
void TypeOldText(const char* text) {
  DialogTypes::MacroItem step{};
  DialogTypes::ClearMacroItem(step);
  step.item = static_cast<int16_t>(MD::kOldText);
  Strings::Assign(step.text, Strings::CStr::Z(text));
  ModDialog::PlaybackItem(MD::Dialog, step, true);
}

}  // namespace

// The window shows the second of two markers; a partner program then adds
// a marker with an earlier time (the remote command's own time stamp),
// which moves the shown one to a later position. What the user then does
// in the edit section still concerns the marker the window shows: a typed
// text goes to it, "Delete" removes it, and the others stay as they were.
TEST_F(MarkerDialogTest, AMarkerAddedMeanwhileBeforeTheShownOneIsLeftAlone) {
  const auto texts = [] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
      double time = 0.0;
      int32_t value = 0;
      uint8_t kind = 0;
      char text[80] = {};
      EXPECT_TRUE(MarkerProcs::GetMarkerInfo(i, time, value, kind, text));
      out.push_back(text);
    }
    return out;
  };
  struct Case {
    const char* name;
    void (*act)();
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"edit", [] { TypeOldText("second, edited"); }, {"partner", "first", "second, edited"}},
      {"delete", [] { MD::DeleteMarker(); }, {"partner", "first"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (MarkerProcs::GetEntries() > 0) MarkerProcs::DeleteMarker(0);
    Add(100.0, "first");
    Add(200.0, "second");
    MD::Reset();
    MD::NextMarker();
    ASSERT_EQ(Text(MD::kOldText), "second");
    Add(50.0, "partner");
    c.act();
    EXPECT_EQ(texts(), c.expected);
  }
}
