// The commands on the target as a record: deletion and where the selection
// lands afterwards, the delete question and refusals, the mark-by-name
// pattern, texts and labels by level, and the clipboard outline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/ToolkitClipboard.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "replay/TreeProcs.h"
#include "tests/replay/ReplayTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;
using V = std::vector<std::string>;

class TreeCommandsTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
  }
  // The path of the selection ("1_2_3" for a sweep, "1_2_3_1" for a trace).
  static std::string Selected() {
    void* node = H().Target;
    std::string path;
    while (node != nullptr && Tree::GetLevel(node) > 0) {
      path = std::to_string(Tree::GetEntry(node)) + (path.empty() ? "" : "_") + path;
      node = Tree::GetParent(node);
    }
    return path;
  }
  // How many records the data tree holds at each level (groups, series,
  // sweeps, traces).
  static std::string Counts() {
    int32_t n[5] = {};
    for (int32_t level = 1; level <= 4; ++level) {
      for (void* x = Tree::SearchFirst(H().ViveroRoot, level); x != nullptr; x = Tree::NextSister(x)) ++n[level];
    }
    return std::to_string(n[1]) + "/" + std::to_string(n[2]) + "/" + std::to_string(n[3]) + "/" +
           std::to_string(n[4]);
  }
  void MarkAll(void* node) { TreeTools::MarkAllChildren(H(), node, false); }
};

TEST(TreeProcsMatch, ThePatternRules) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"E-1*", "E-1", true},      {"E-1*", "E-12", true},    {"E-1*", "E-1a", true},    {"E-1*", "E-21", false},
      {"e-1", "E-1", true},       {"e-1", "E-12", false},    {"*1", "E-1", true},       {"*1", "E-21", true},
      {"*1", "E-1x1", false},     {"*abc", "abcabc", false},  {"*abc", "abcab", false},  {"*ABC", "xabc", false},
      {"***", "anything", false}, {"", "", false},           {"a*b", "A*B", true},      {"a*b", "axb", false},
      {"*-1*", "E-12", true},     {"*-1*", "E-2", false},    {"E-1*", "E", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TreeProcs::Match(c.pattern, c.label), c.match) << '"' << c.pattern << "\" on \"" << c.label << '"';
  }
}

// Groups whose label matches are marked with everything below them; the
// others are walked down (a matching sweep label below them is marked).
TEST_F(TreeCommandsTest, MarkByNameMarksMatchingRecordsWithTheirChildren) {
  const char* labels[] = {"E-1", "E-12", "E-21", "F-3"};
  for (int32_t g = 1; g <= 4; ++g) {
    AddSeries(g, 2);
    Strings::Assign(Group(g)->Label, Strings::CStr::Z(labels[g - 1]));
  }
  Strings::Assign(Sweep(4, 1, 2)->Label, "E-1b");
  Strings::Assign(TreeProcs::LabelToMark, "E-1*");
  TreeProcs::NewSelection(H().ViveroRoot, true);
  TreeProcs::MarkByName();
  std::string marks;
  for (int32_t g = 1; g <= 4; ++g) {
    marks += Tree::GetMark(Group(g)) ? "G" : "-";
    for (int32_t w = 1; w <= 2; ++w) marks += Tree::GetMark(Sweep(g, 1, w)) ? "w" : ".";
    marks += Tree::GetMark(Tree::Get(Sweep(g, 1, 1), 2)) ? "t " : ". ";
  }
  EXPECT_EQ(marks, "Gwwt Gwwt -... G.w. ") << "a marked sweep marks its group";
  EXPECT_FALSE(Tree::GetMark(H().ViveroRoot));
  // Without a pattern: the Notebook line, nothing marked.
  TreeProcs::LabelToMark[0] = 0;
  TreeProcs::MarkByName();
  EXPECT_TRUE(NotebookHas("## Mark by Name: no target name defined. ## "));
}

// "Mark All" clicked with a pattern that starts with a star: a label is
// marked when the core ends it and stands nowhere earlier in it.
TEST_F(TreeCommandsTest, MarkAllWithALeadingStarMarksLabelsThatEndInTheCoreOnly) {
  const char* labels[] = {"E-a", "E-ba", "E-axa", "abcabc"};
  for (int32_t g = 1; g <= 4; ++g) {
    AddSeries(g, 1);
    Strings::Assign(Group(g)->Label, Strings::CStr::Z(labels[g - 1]));
  }
  TreeProcs::NewSelection(H().ViveroRoot, true);
  EXPECT_TRUE(ModDialog::BringToFront(TreeDialog::Dialog));
  ModDialogLoop::ActiveTerminal = TreeDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &TreeDialog::Dialog;
  Drain();
  const struct {
    const char* pattern;
    const char* marks;  // per group
  } cases[] = {{"*a", "GG--"}, {"*abc", "----"}, {"*ba", "-G--"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (int32_t g = 1; g <= 4; ++g) TreeTools::UnmarkAllChildren(H(), Group(g), false);
    Strings::Assign(TreeProcs::LabelToMark, Strings::CStr::Z(c.pattern));  // the "NameString" field
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(TreeDialog::Dialog, *TreeDialog::ItemVector[8]), 0, 4);
    Drain();
    std::string marks;
    for (int32_t g = 1; g <= 4; ++g) marks += Tree::GetMark(Group(g)) ? "G" : "-";
    EXPECT_EQ(marks, c.marks);
  }
  ModDialogLoop::ActiveDialogPtr = &ModDialogTools::RootDialog;
  ModDialogLoop::ActiveTerminal = nullptr;
}

// Where the selection lands after a deletion.
TEST_F(TreeCommandsTest, DeletionSelectsTheRecordBeforeTheDeletedOne) {
  struct Case {
    const char* what;
    std::string target;  // path
    std::string selected;
    std::string counts;
  };
  const Case cases[] = {
      {"the second of three sweeps", "1_1_2", "1_1_1", "1/2/4/8"},
      {"the first sweep of the second series", "1_2_1", "1_1_3", "1/2/4/8"},
      {"the very first sweep", "1_1_1", "1_1_1", "1/2/4/8"},
      {"trace 2 of 2", "1_1_2_2", "1_1_2_1", "1/2/5/9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddSeries(1, 3);
    AddSeries(1, 2);
    H().Writable = true;
    void* node = H().ViveroRoot;
    size_t start = 0;
    while (start < c.target.size()) {
      const size_t end = c.target.find('_', start);
      node = Tree::Get(node, std::stoi(c.target.substr(start, end - start)));
      start = end == std::string::npos ? c.target.size() : end + 1;
    }
    TreeProcs::NewSelection(node, true);
    Alert::QueueAnswers({1});
    TreeProcs::DeleteIt();
    EXPECT_EQ(Counts(), c.counts);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_TRUE(H().NeedsCompaction);
    // Fresh series for the next case.
    while (Tree::Entries(Group(1)) > 0) {
      void* series = Tree::Get(Group(1), 1);
      Tree::Delete(H().ViveroTree, series);
    }
  }
}

// The marked-only delete of the menu: the series' fully marked sweeps go,
// the series stays the selection and what is left of it is unmarked.
TEST_F(TreeCommandsTest, MarkedOnlyDeleteKeepsTheSeriesSelected) {
  AddSeries(1, 3);
  H().Writable = true;
  MarkAll(Sweep(1, 1, 2));
  MarkAll(Sweep(1, 1, 3));
  TreeProcs::NewSelection(Series(1, 1), true);
  StimBase::State.OnlyMarked = true;
  StimBase::State.MarkedIteration = true;
  Alert::QueueAnswers({1});
  TreeProcs::DeleteIt();
  StimBase::State.OnlyMarked = false;
  StimBase::State.MarkedIteration = false;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Really delete marked Target and Children? Data in file will be modified.");
  EXPECT_EQ(Counts(), "1/1/1/2");
  EXPECT_EQ(Selected(), "1_1");
  EXPECT_FALSE(Tree::GetMark(Series(1, 1)));
  EXPECT_FALSE(Tree::GetMark(Sweep(1, 1, 1)));
}

// The marked-only delete with the second of three records as target, the
// second and third fully marked: the target goes, the third keeps its place
// number and its marks (it is not the target that stayed) and the first
// becomes the selection.
TEST_F(TreeCommandsTest, MarkedOnlyDeleteOfAWholeTargetSelectsTheRecordBefore) {
  struct Case {
    const char* what;
    int32_t level;
    std::string counts;  // after the deletion
  };
  const Case cases[] = {
      {"sweep 2 of 3", 3, "1/1/2/4"},
      {"series 2 of 3", 2, "1/2/2/4"},
      {"trace 2 of 3", 4, "1/1/1/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (Tree::Entries(H().ViveroRoot) > 0) {
      void* group = Tree::Get(H().ViveroRoot, 1);
      Tree::Delete(H().ViveroTree, group);
    }
    H().Writable = true;
    void* records[4] = {};
    if (c.level == 2) {
      for (int32_t n = 1; n <= 3; ++n) AddSeries(1, 1);
      for (int32_t n = 1; n <= 3; ++n) records[n] = Series(1, n);
    } else if (c.level == 3) {
      AddSeries(1, 3);
      for (int32_t n = 1; n <= 3; ++n) records[n] = Sweep(1, 1, n);
    } else {
      AddSeries(1, 1);
      // A third trace of the sweep, on the second one's samples.
      auto* second = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 2));
      TraceRecord* third = nullptr;
      ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, Sweep(1, 1, 1), third, 3));
      third->TraceCount = 3;
      third->DataFormat = second->DataFormat;
      third->DataPoints = second->DataPoints;
      third->DataOffset = second->DataOffset;
      for (int32_t n = 1; n <= 3; ++n) records[n] = Tree::Get(Sweep(1, 1, 1), n);
    }
    MarkAll(records[2]);
    MarkAll(records[3]);
    TreeProcs::NewSelection(records[2], true);
    // The marked-target submenu's "Delete Target".
    ASSERT_TRUE(TreeProcs::TargetHasMarks());
    StimBase::State.OnlyMarked = true;
    StimBase::State.MarkedIteration = true;
    Alert::QueueAnswers({1});
    TreeProcs::DeleteIt();
    StimBase::State.OnlyMarked = false;
    StimBase::State.MarkedIteration = false;
    EXPECT_EQ(Counts(), c.counts);
    EXPECT_EQ(H().Target, records[1]) << Selected();
    EXPECT_TRUE(Tree::GetMark(records[3])) << "the third record keeps its marks";
    void* below = records[3];
    while (Tree::GetLevel(below) < 4) below = Tree::Get(below, 1);
    EXPECT_TRUE(Tree::GetMark(below));
    EXPECT_FALSE(Tree::GetMark(records[1]));
  }
}

TEST_F(TreeCommandsTest, DeletionQuestionsAndRefusals) {
  AddSeries(1, 2);
  H().Writable = true;
  // The root: the whole file, without the further sentence; "No" keeps it.
  TreeProcs::NewSelection(H().ViveroRoot, true);
  Alert::QueueAnswers({0});
  TreeProcs::DeleteIt();
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Really delete complete file?\r");
  EXPECT_EQ(Counts(), "1/1/2/4");
  // A sweep: the level word, a line break, the sentence.
  Alert::ClearQuestions();
  TreeProcs::NewSelection(Sweep(1, 1, 2), true);
  Alert::QueueAnswers({0});
  TreeProcs::DeleteIt();
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Really delete Sweep?\rData in file will be modified.");
  // Refusals: nothing asked, nothing removed.
  struct Refusal {
    const char* what;
    bool acquiring, writable, glp;
    const char* alert;  // modal alert, or "" for the Notebook line
  };
  const Refusal refusals[] = {
      {"while acquiring", true, true, false, ""},
      {"read-only file", false, false, false, "Cannot delete: Data file is opend for read-only!"},
      {"GLP", false, true, true, "Cannot delete: Data file cannot be modified!"},
  };
  for (const Refusal& r : refusals) {
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    StimBase::State.Acquiring = r.acquiring;
    H().Writable = r.writable;
    StimBase::State.GlpMode = r.glp;
    TreeProcs::DeleteIt();
    StimBase::State.Acquiring = false;
    StimBase::State.GlpMode = false;
    EXPECT_TRUE(Alert::Questions().empty()) << r.what;
    EXPECT_EQ(Counts(), "1/1/2/4") << r.what;
    if (r.alert[0] != 0) {
      EXPECT_EQ(Alert::Messages(), V{r.alert}) << r.what;
    } else {
      EXPECT_TRUE(NotebookHas("Cannot delete while performing another task such as acquiring! ")) << r.what;
    }
  }
}

TEST_F(TreeCommandsTest, TextsAndLabelsByLevel) {
  AddSeries(1, 1);
  TreeProcs::NewSelection(H().ViveroRoot, true);
  TreeProcs::TreeLabel(0);
  EXPECT_TRUE(NotebookHas("This Level does not have a Label."));
  TreeProcs::NewSelection(Sweep(1, 1, 1), true);
  TreeProcs::TreeText();
  EXPECT_TRUE(NotebookHas("This Level does not have a Text."));
  // A read-only file shows the label without editing it.
  H().Writable = false;
  Alert::ClearMessages();
  TreeProcs::TreeLabel(0);
  EXPECT_TRUE(Alert::Messages().empty() || Alert::Messages().back().find("Sweep Label (read only):") != std::string::npos);
}

// The outline: the file's path, then one line per group, series, sweep
// and trace, then an empty line.
TEST_F(TreeCommandsTest, TheOutlineOnTheClipboard) {
  AddSeries(1, 1);
  Strings::Assign(Group(1)->Label, "E-1");
  Strings::Assign(Series(1, 1)->Comment, "wash");
  Strings::Assign(Series(1, 1)->Label, "IV");
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  TreeProcs::ToClipboard();
  std::string text;
  ASSERT_TRUE(ToolkitClipboard::GetText(text));
  const std::string expected = std::string(H().DataFileName) +
                               "\r"
                               "   Group_1: E-1  1\r"
                               "      Series_1_1: IV  1 - wash\r"
                               "         Sweep_1_1_1:   1\r"
                               "            Trace_1_1_1_1: Trace1  1\r"
                               "            Trace_1_1_1_2: Trace2  2\r";
  EXPECT_EQ(text, expected);
}


// The Oscilloscope shows a series; Delete removes it and empties the
// display: the window's title names no series, and the display keeps
// nothing of the removed sweeps.
TEST_F(TreeCommandsTest, AfterDeletingTheShownSeriesTheOscilloscopeForgetsIt) {
  auto& s = Setup::Settings;
  s.OsciLeft = 460;
  s.OsciTop = 60;
  s.OsciWidth = 400;
  s.OsciHeight = 289;
  OsciDialog::ModuleInit();
  OsciDialog::InitModule();
  ASSERT_TRUE(OsciDialog::Initialize());
  auto title = [] {
    char text[256] = {};
    ToolkitWindows::GetWTitle(OsciDialog::Dialog.macWindow, text, sizeof text);
    return std::string(text);
  };
  AddSeries(1, 2);
  AddSeries(1, 2);
  Strings::Assign(Series(1, 1)->Label, "Early");
  Strings::Assign(Series(1, 2)->Label, "Late");
  H().Writable = true;
  TreeProcs::NewSelection(Series(1, 2), true);
  ASSERT_TRUE(TreeProcs::ShowTarget());
  ASSERT_NE(title().find("Late"), std::string::npos) << title();
  ASSERT_EQ(Display::Last.Series, Series(1, 2));
  TreeProcs::NewSelection(Series(1, 2), true);
  Alert::QueueAnswers({1});
  TreeProcs::DeleteIt();
  ASSERT_EQ(Counts(), "1/1/2/4");
  // The display is empty: the title names the file and no series.
  EXPECT_EQ(title().find(" / "), std::string::npos) << title();
  EXPECT_EQ(Display::Last.Sweep, nullptr);
  EXPECT_EQ(Display::Last.Series, nullptr);
  OsciDialog::Shutdown();
}

}  // namespace
