// The Replay window's tree, its marking buttons, the Parameters window's
// listings and the Buffer menu's marked forms on series recorded on the
// simulated rig (the model-10 board with the model cell, the real sweep cycle
// storing into an experiment file). Every action is a click or a menu pick
// delivered as the display delivers it; what it gives (the samples shown,
// the marks, the listing's lines, the buffer) is compared with the recorded
// samples read back from the data file's bytes, or with the rig's sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/Tree.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"
#include "shell/MainMenus.h"
#include "ui/windows/ModMenus.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "tests/replay/ReplayRigSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TreeUtil.h"

namespace {

using namespace rigtest;
using menutest::Pick;
using Samples = std::vector<double>;

class ReplayWindowRig : public ReplayRigFixture, protected replayrig::RecordedTree {
 protected:
  void SetUp() override {
    ReplayRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Setup::Settings.StartTime = 0.0;
    Setup::Settings.EndTime = 1.0;
    Setup::Settings.AutoShow = false;
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(files_.empty()) << files_.size() << " file chooser answers were not used";
    EXPECT_TRUE(labels_.empty()) << labels_.size() << " labels were not used";
    ReplayRigFixture::TearDown();
  }

  // A modal dialog answered: the file chooser (3901) gets the test's folder
  // and the next file name, then a click on its first item; the one-line
  // text editor (150) the next text, then its first item.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<ReplayWindowRig*>(user);
    if (templateId == 3901 && !self->files_.empty()) {
      ToolkitDialogs::SetDialogItemText(d, 5, self->P("").c_str());
      ToolkitDialogs::SetDialogItemText(d, 6, self->files_.front().c_str());
      self->files_.pop_front();
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      return false;
    }
    if (templateId == 150 && !self->labels_.empty()) {
      ToolkitDialogs::SetDialogItemText(d, 4, self->labels_.front().c_str());
      self->labels_.pop_front();
      itemHit = 1;
      return true;
    }
    return false;
  }

  // Records one series of `sweeps` sweeps of "Step", its step growing by
  // 10 mV a sweep so that the sweeps differ.
  void Record(int32_t sweeps) {
    step->NumberSweeps = sweeps;
    static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->DeltaVIncrement = 0.01;
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ASSERT_TRUE(RunProtocol()) << Lines();
  }

  static Samples Shown(void* series, void* sweep, const TraceRecord* trace) {
    int32_t first = 0, count = 0;
    const float* data = Display::GetTraceData(series, sweep, trace, false, first, count);
    if (data == nullptr || first != 0) return {};
    return Samples(data, data + count);
  }
  static void ExpectNear(const Samples& got, const Samples& want, double tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int32_t wrong = 0;
    for (size_t i = 0; i < want.size() && wrong < 5; ++i) {
      if (std::fabs(got[i] - want[i]) > tolerance + 1e-6 * std::fabs(want[i])) {
        ADD_FAILURE() << what << " point " << i << ": " << got[i] << " expected " << want[i];
        ++wrong;
      }
    }
  }
  static std::string Marks(void* series) {
    std::string marks;
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) marks += Tree::GetMark(SweepOf(series, w)) ? "M" : "-";
    return marks;
  }

  static void Poll() {
    for (int idle = 0, passes = 0; idle < 3 && passes < 50; ++passes) idle = ModDialogLoop::DoPoll(true) ? 0 : idle + 1;
  }
  static void Front(DialogTypes::DialogRecord& d) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
  }
  // A click on an item of a window in front, a second after the last click
  // (never a double click).
  static ToolkitTypes::Point Centre(DialogTypes::DialogRecord& d, const DialogTypes::Rect& r) {
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(d.macWindow);
    return ToolkitTypes::Point{static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                               static_cast<int16_t>(content.left + (r.left + r.right) / 2)};
  }
  static void Click(DialogTypes::DialogRecord& d, const DialogTypes::Rect& r) {
    Front(d);
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Centre(d, r));
    Poll();
  }
  static void ClickReplay(int32_t item) { Click(TreeDialog::Dialog, TreeDialog::ItemVector[item]->rect); }
  // A text typed over an edit field's text as a user does it: a click opens
  // the field, a double click in it a moment later selects its text, the
  // keys replace it and Return ends the edit.
  static void TypeOver(DialogTypes::DialogRecord& d, const DialogTypes::Rect& r, const char* text) {
    Front(d);
    const ToolkitTypes::Point at = Centre(d, r);
    replayrig::PostTypeOver(at, text);
    Poll();
  }

  std::deque<std::string> files_, labels_;
};

// The tree area of the Replay window, as a user meets it: a series of three
// sweeps is drawn one sweep a row under its group and series. With
// "AutoShow" off, a click on sweep 2's box only selects it; a second click
// within the double-click time replays it (the oscilloscope then holds the
// samples stored for sweep 2, not those of sweep 1 shown before). A click
// with the double-click time passed does not replay. The "Text" button
// follows the level clicked: disabled on a sweep, "Comment" on the series.
TEST_F(ReplayWindowRig, ADoubleClickInTheTreeReplaysTheClickedSweep) {
  Record(3);
  SeriesRecord* series = LastSeries();
  ASSERT_EQ(Tree::Entries(series), 3);
  const Samples s1 = Stored(TraceOf(series, 1)), s2 = Stored(TraceOf(series, 2));
  ASSERT_GT(std::fabs(s2[300] - s1[300]), 1e-11) << "the sweeps differ";

  TreeProcs::NewSelection(SweepOf(series, 1), false);
  ClickReplay(TreeDialog::kShowIt);
  ExpectNear(Shown(series, SweepOf(series, 1), TraceOf(series, 1)), s1, 0, "sweep 1 shown");
  Front(TreeDialog::Dialog);
  Poll();
  auto* view = static_cast<TreeUtil::TreeView*>(H().TreeView);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(H().Target, SweepOf(series, 1));
  // Sweep 1 is drawn in the selected row at the sweep level; sweep 2 in the
  // row below.
  const int32_t row1 = view->selectedRow;
  auto boxOf = [&](int32_t level, int32_t row) {
    const double x = view->columnPitch * (level - view->firstLevel) + view->boxWidth / 2;
    const double y = view->topRow - view->rowPitch * (row - 1) + view->boxHeight / 2;
    int32_t h = 0, v = 0;
    Graphics::WindowToGlobal(view->window, x, y, h, v);
    return ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
  };
  // Clicks as the display delivers them: each press and release at its own
  // tick, the release a tick after the press.
  const uint32_t dbl = ToolkitEvents::GetDblTime();
  auto clicks = [](ToolkitTypes::Point at, std::initializer_list<uint32_t> after) {
    uint32_t t = ToolkitEvents::TickCount();
    for (uint32_t gap : after) {
      t += gap;
      ToolkitEvents::PostMouseDown(at, 0, t);
      ToolkitEvents::PostMouseUp(at, 0, t + 1);
      t += 1;
    }
    Poll();
  };

  // One click: selected, not replayed.
  clicks(boxOf(3, row1 + 1), {120});
  ASSERT_EQ(H().Target, SweepOf(series, 2)) << "the click selects sweep 2";
  // The "Text" button has no text to edit at the sweep level; "Label" has.
  EXPECT_FALSE(TreeDialog::ItemVector[TreeDialog::kText]->enabled);
  EXPECT_TRUE(TreeDialog::ItemVector[TreeDialog::kLabel]->enabled);
  ExpectNear(Shown(series, SweepOf(series, 1), TraceOf(series, 1)), s1, 0, "still sweep 1 shown");
  EXPECT_TRUE(Shown(series, SweepOf(series, 2), TraceOf(series, 2)).empty()) << "a single click shows nothing";

  // A second click within the double-click time: sweep 2 replayed.
  clicks(boxOf(3, row1 + 1), {120, dbl / 2});
  EXPECT_EQ(H().Target, SweepOf(series, 2)) << "the selection stays";
  ExpectNear(Shown(series, SweepOf(series, 2), TraceOf(series, 2)), s2, 0, "sweep 2 replayed");

  // Two clicks on sweep 3 further apart than the double-click time: a
  // selection, no replay.
  clicks(boxOf(3, row1 + 2), {120, dbl + 2});
  EXPECT_EQ(H().Target, SweepOf(series, 3));

  // A click on the series' box: "Text" edits its comment.
  clicks(boxOf(2, row1), {120});
  ASSERT_EQ(H().Target, series);
  EXPECT_TRUE(TreeDialog::ItemVector[TreeDialog::kText]->enabled);
  EXPECT_EQ(std::string(TreeDialog::ItemVector[TreeDialog::kText]->text), "Comment");
  EXPECT_TRUE(Shown(series, SweepOf(series, 3), TraceOf(series, 3)).empty()) << "two slow clicks show nothing";
}

// The marking buttons of the Replay window on a series of four sweeps
// labelled (with "Label") "", "wash1", "prewash" and "wash2". A pattern
// typed into the name field and "Mark All" mark the sweeps whose labels
// match it, with their traces and their series: "wash*" the labels that
// begin with "wash", "*wash*" those holding it, "*wash1" those ending with
// it, "WASH1" the label equal to it but for case; from the group or the
// root the same rule walks every series below. "Unmark" on the series
// takes every mark below it away again; "Mark" on one sweep marks that one.
TEST_F(ReplayWindowRig, MarkAllByNameMarkAndUnmark) {
  Record(4);
  SeriesRecord* series = LastSeries();
  ASSERT_EQ(Tree::Entries(series), 4);
  const char* labels[] = {"wash1", "prewash", "wash2"};
  for (int32_t w = 2; w <= 4; ++w) {
    TreeProcs::NewSelection(SweepOf(series, w), false);
    labels_ = {labels[w - 2]};
    ClickReplay(TreeDialog::kLabel);
    ASSERT_STREQ(SweepOf(series, w)->Label, labels[w - 2]) << Lines();
  }
  // The window as it starts is too narrow for the name field: the user
  // drags it to the left by its title bar and widens it by its grow box.
  {
    Front(TreeDialog::Dialog);
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(TreeDialog::Dialog.macWindow);
    const auto drag = [](ToolkitTypes::Point from, int16_t dh) {
      const ToolkitTypes::Point to{from.v, static_cast<int16_t>(from.h + dh)};
      ToolkitEvents::AdvanceTicks(60);
      ToolkitEvents::PostMouseDown(from);
      ToolkitEvents::PostMouseMove(to);
      ToolkitEvents::PostMouseUp(to);
      Poll();
    };
    drag({static_cast<int16_t>(content.top - 5), static_cast<int16_t>(content.left + 40)}, -400);
    const ToolkitTypes::Rect moved = ToolkitWindows::GetWindowContentRect(TreeDialog::Dialog.macWindow);
    ASSERT_EQ(moved.left, content.left - 400);
    drag({static_cast<int16_t>(moved.bottom - 5), static_cast<int16_t>(moved.right - 5)}, 300);
    const ToolkitTypes::Rect grown = ToolkitWindows::GetWindowContentRect(TreeDialog::Dialog.macWindow);
    ASSERT_GE(grown.right - grown.left, TreeDialog::ItemVector[TreeDialog::kNameString]->rect.right);
  }
  auto traceMarks = [series] {
    std::string marks;
    for (int32_t w = 1; w <= 4; ++w) marks += Tree::GetMark(TraceOf(series, w)) ? "M" : "-";
    return marks;
  };
  void* group = Tree::GetParent(series);
  const struct {
    const char* pattern;
    const char* marked;
    void* target;  // where "Mark All" starts
  } cases[] = {{"wash*", "-M-M", series},     {"*wash*", "-MMM", series}, {"*wash1", "-M--", series},
               {"WASH1", "-M--", series},     {"wash", "----", series},   {"wash*", "-M-M", group},
               {"*2", "---M", H().ViveroRoot}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.target == series ? "" : c.target == group ? " from the group" : " from the root"));
    TreeProcs::NewSelection(series, false);
    ClickReplay(TreeDialog::kUnmarkIt);
    ASSERT_EQ(Marks(series), "----") << "Unmark on the series";
    ASSERT_EQ(traceMarks(), "----");
    ASSERT_FALSE(Tree::GetMark(series));
    TypeOver(TreeDialog::Dialog, TreeDialog::ItemVector[TreeDialog::kNameString]->rect, c.pattern);
    ASSERT_STREQ(TreeProcs::LabelToMark, c.pattern) << "typed into the name field";
    TreeProcs::NewSelection(c.target, false);
    ClickReplay(TreeDialog::kMarkByName);
    EXPECT_EQ(Marks(series), c.marked);
    EXPECT_EQ(traceMarks(), c.marked) << "with their traces";
    EXPECT_EQ(Tree::GetMark(series), std::string(c.marked) != "----") << "and their series";
  }
  TreeProcs::NewSelection(series, false);
  ClickReplay(TreeDialog::kUnmarkIt);
  TreeProcs::NewSelection(SweepOf(series, 3), false);
  ClickReplay(TreeDialog::kMarkIt);
  EXPECT_EQ(Marks(series), "--M-") << "Mark on sweep 3";
  TreeProcs::NewSelection(series, false);
  ClickReplay(TreeDialog::kUnmarkIt);
  EXPECT_EQ(Marks(series), "----");
  EXPECT_EQ(traceMarks(), "----");
}

// "Text" and "Label" on the group of a recorded series: both edit the
// group's own one-line texts (its text, its label). On a sweep there is no
// text to edit: "This Level does not have a Text.". The reopened file holds
// the group's text and label.
TEST_F(ReplayWindowRig, TextAndLabelOfTheGroupAndNoTextForASweep) {
  Record(1);
  SeriesRecord* series = LastSeries();
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  labels_ = {"cell 1", "Cell-1"};  // the text, then the label
  TreeProcs::NewSelection(group, false);
  ASSERT_EQ(H().TargetLevel, 1);
  ClickReplay(TreeDialog::kText);
  ClickReplay(TreeDialog::kLabel);
  EXPECT_STREQ(group->GroupText, "cell 1");
  EXPECT_STREQ(group->Label, "Cell-1");
  TreeProcs::NewSelection(SweepOf(series, 1), false);
  NotebookCapture::ClearLines();
  TreeProcs::TreeText();  // what the button, disabled at this level, would do
  EXPECT_NE(Lines().find("This Level does not have a Text."), std::string::npos) << Lines();

  SeriesRecord* reopened = ReopenedLastSeries();
  ASSERT_NE(reopened, nullptr) << Lines();
  EXPECT_STREQ(static_cast<GroupRecord*>(Tree::GetParent(reopened))->GroupText, "cell 1");
  EXPECT_STREQ(static_cast<GroupRecord*>(Tree::GetParent(reopened))->Label, "Cell-1");
}

// The Parameters window's listings of a recorded series of three sweeps.
// In its "Trace Items" pane, after "Clear all Flags", the user ticks the
// trace level and the trace's "Header", "Label" and "Data Points"; with
// sweep 2 the target, "Target to Notebook" writes its trace's line (the
// values right-aligned in 16 characters, the label quoted, the separator
// ", "), "Target to File" writes the same line into the file chosen, and
// Edit > Copy puts the pane's record on the clipboard, a field a line; in
// the collapsed view ("Marked Items") the copy holds the whole chain with
// the amplifier state the rig stored. With
// sweeps 1 and 3 marked and the series the target, "Marked to Notebook"
// lists their traces alone, and "Marked to File" writes those lines.
TEST_F(ReplayWindowRig, TheParametersWindowsListingsOfARecordedSeries) {
  Record(3);
  SeriesRecord* series = LastSeries();
  ASSERT_EQ(Tree::Entries(series), 3);
  ShowVivero::InitModule();
  ASSERT_TRUE(ShowVivero::Initialize());
  struct Closed {
    ~Closed() { ShowVivero::Shutdown(); }
  } closed;
  ShowVivero::BringToFront();
  TreeProcs::NewSelection(SweepOf(series, 2), false);
  DialogTypes::DialogRecord& d = ShowVivero::Dialog;
  auto click = [&](int32_t item) {
    ASSERT_NE(ShowVivero::DialogItems[item], nullptr) << item;
    Click(d, ShowVivero::DialogItems[item]->rect);
  };
  click(20);   // "Clear all Flags"
  click(952);  // "Trace Items"
  for (int32_t item : {933, 394, 397, 403}) click(item);  // the level; Header, Label, Data Points
  ASSERT_EQ(std::string(ShowViveroBase::ItemVector[396].Text), "Imon") << "the recorded trace's label";
  // The sequence records 700 points (70 ms at 100 us).
  auto line = [](int32_t sweep) {
    return "   TRACE_1_1_" + std::to_string(sweep) + "_1,           \"Imon\",              700";
  };
  auto notebook = [] {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  };
  NotebookCapture::ClearLines();
  click(15);  // "Target to Notebook"
  EXPECT_EQ(notebook(), std::vector<std::string>{line(2)});

  // The lines of a written file (the file layer's line ends, empty lines
  // left out).
  auto fileLines = [this](const std::string& name) {
    std::ifstream in(P(name), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {}), row;
    std::vector<std::string> lines;
    for (char& ch : text)
      if (ch == '\r') ch = '\n';
    std::istringstream split(text);
    while (std::getline(split, row))
      if (!row.empty()) lines.push_back(row);
    return lines;
  };
  files_ = {"params.asc"};
  click(17);  // "Target to File"
  EXPECT_EQ(fileLines("params.asc"), std::vector<std::string>{line(2)}) << Lines();

  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  Front(d);
  Pick(ModMenus::EditMenu, "Copy");
  std::string copied;
  ASSERT_TRUE(ToolkitClipboard::GetText(copied)) << "Copy with the Parameters window in front";
  // An integer of 3 digits takes D - 4 characters below D - 4, D from D - 4
  // to D - 1, else its own 3 (D: "NotebookDigits"); lines end at returns,
  // the record ending with an empty one.
  const int32_t digits = Setup::Settings.NotebookDigits;
  const int32_t width = 3 < digits - 4 ? digits - 4 : 3 < digits ? digits : 3;
  EXPECT_EQ(copied, "Header:\tTRACE_1_1_2_1\rLabel:\t\"Imon\"\rData Points:\t" +
                        std::string(static_cast<size_t>(width - 3), ' ') + "700\r");
  // The collapsed view ("Marked Items") copies the target's whole chain:
  // of the trace levels' fields the same three, and the amplifier state the
  // rig stored with the series is found for the trace (no complaint).
  click(2);
  NotebookCapture::ClearLines();
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  Front(d);
  Pick(ModMenus::EditMenu, "Copy");
  copied.clear();
  ASSERT_TRUE(ToolkitClipboard::GetText(copied));
  EXPECT_NE(copied.find("Header:\tTRACE_1_1_2_1\rLabel:\t\"Imon\"\rData Points:\t"), std::string::npos) << copied;
  EXPECT_EQ(Lines().find("Problems generating Parameter Table."), std::string::npos) << Lines();
  click(2);  // "Marked Items" again: back to the pane it was left from
  EXPECT_TRUE(ShowVivero::DialogItems[16]->visible) << "the listing buttons shown again";

  for (int32_t w : {1, 3}) {
    TreeProcs::NewSelection(SweepOf(series, w), false);
    ClickReplay(TreeDialog::kMarkIt);
  }
  ASSERT_EQ(Marks(series), "M-M");
  TreeProcs::NewSelection(series, false);
  NotebookCapture::ClearLines();
  click(16);  // "Marked to Notebook"
  EXPECT_EQ(notebook(), (std::vector<std::string>{line(1), line(3)}));
  files_ = {"marked.asc"};
  click(18);  // "Marked to File"
  EXPECT_EQ(fileLines("marked.asc"), (std::vector<std::string>{line(1), line(3)})) << Lines();
}

// The Buffer menu's marked forms on a series of three recorded sweeps (a, b
// and c their stored samples), with sweeps 1 and 3 marked by the Replay
// window's "Mark" and the series the target. "  Subtract" takes each marked
// trace from the buffer: b, added first, becomes b - a - c. "  Deaccumulate"
// takes each marked trace out of a running mean: the mean of a, b and c,
// accumulated one by one, becomes b's alone; its count drops to 1.
TEST_F(ReplayWindowRig, TheBuffersMarkedSubtractAndDeaccumulate) {
  Record(3);
  SeriesRecord* series = LastSeries();
  ASSERT_EQ(Tree::Entries(series), 3);
  std::vector<Samples> s;
  for (int32_t w = 1; w <= 3; ++w) s.push_back(Stored(TraceOf(series, w)));
  const Samples &a = s[0], &b = s[1], &c = s[2];
  double largest = 0;
  for (const Samples& t : s)
    for (double v : t) largest = std::max(largest, std::fabs(v));
  const double tol = 1e-6 * largest;
  auto buffer = [] {
    const float* p = TraceBuffer::Data(0);
    return p == nullptr ? Samples{} : Samples(p, p + TraceBuffer::Current[0].Points);
  };
  const int32_t menu = TraceBuffer::BufferMenu;
  for (int32_t w : {1, 3}) {
    TreeProcs::NewSelection(SweepOf(series, w), false);
    ClickReplay(TreeDialog::kMarkIt);
  }
  ASSERT_EQ(Marks(series), "M-M");

  Pick(menu, "Clear");
  TreeProcs::NewSelection(TraceOf(series, 2), false);
  Pick(menu, "Add Trace");
  TreeProcs::NewSelection(series, false);
  Pick(menu, "  Subtract");
  Samples want(a.size());
  for (size_t i = 0; i < a.size(); ++i) want[i] = b[i] - a[i] - c[i];
  ExpectNear(buffer(), want, 3 * tol, "b - a - c");

  Pick(menu, "Clear");
  for (int32_t w = 1; w <= 3; ++w) {
    TreeProcs::NewSelection(TraceOf(series, w), false);
    Pick(menu, "Accumulate Trace (" + std::to_string(w - 1) + ")");
  }
  ASSERT_EQ(TraceBuffer::Current[0].AccumulationCount, 3);
  TreeProcs::NewSelection(series, false);
  Pick(menu, "  Deaccumulate");
  ExpectNear(buffer(), b, 3 * tol, "the mean of what is left: b");
  EXPECT_EQ(TraceBuffer::Current[0].AccumulationCount, 1);

  // With a and c accumulated and all three sweeps marked, the marked
  // deaccumulation takes a out (c is left), then b from a count of one
  // (c - b, the difference the last step leaves), then c from a count of
  // none: nothing more. The items are then disabled.
  Pick(menu, "Clear");
  for (int32_t w : {1, 3}) {
    TreeProcs::NewSelection(TraceOf(series, w), false);
    Pick(menu, "Accumulate Trace (" + std::to_string(w == 1 ? 0 : 1) + ")");
  }
  TreeProcs::NewSelection(SweepOf(series, 2), false);
  ClickReplay(TreeDialog::kMarkIt);
  ASSERT_EQ(Marks(series), "MMM");
  TreeProcs::NewSelection(series, false);
  Pick(menu, "  Deaccumulate");
  for (size_t i = 0; i < a.size(); ++i) want[i] = b[i] - c[i];
  ExpectNear(buffer(), want, 3 * tol, "b - c");
  EXPECT_EQ(TraceBuffer::Current[0].AccumulationCount, 0);
  EXPECT_FALSE(ModMenus::GetItemEnabled(menu, menutest::Item(menu, "  Deaccumulate")));
  EXPECT_FALSE(ModMenus::GetItemEnabled(menu, menutest::Item(menu, "Deaccumulate Trace")));
  Pick(menu, "Clear");
}

}  // namespace
