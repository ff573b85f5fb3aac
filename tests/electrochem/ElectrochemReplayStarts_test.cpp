// Electrochemistry series replayed in a later session, as a user does it:
// Galvi started on the simulated rig records a series of several methods
// and quits; started again, it reads the experiment (File > "Open Read
// Only...") and each series is double-clicked in the Replay window.
//
// The two starts run in two processes (the program starts once per
// process): the first in a child, the second in the test's process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "config/SetupProcs.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TreeUtil.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "shell/MainMenus.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace electrochemreplaystarts {

using namespace startedprogram;

int32_t CatalogueEntry(const std::string& name) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(ProtDialog::Dialog, ProtFill::kInsertAfter);
  for (int32_t n = 1; it != nullptr && n <= it->part.list.entryCount; ++n) {
    if (std::string(it->part.list.entries[n - 1].text) == "   " + name) return n;
  }
  return 0;
}

// The methods in the order they are recorded, one series each; the
// open-circuit potential last: it leaves the potentiostat in the
// galvanostatic mode, in which the others do not run.
const char* const kMethods[] = {"Square Wave Voltammetry", "Cyclic Voltammetry", "Open Circuit Potential"};
// The analysis method each brings.
const char* const kMethodNames[] = {"SWV", "CV", "OCP"};
constexpr int32_t kSeries = 3;

bool OneOfTheMethods(const std::string& name) {
  for (const char* m : kMethodNames)
    if (name == m) return true;
  return false;
}

// What a series shows when it is double-clicked in the Replay window: the
// analysis method it brings and the axes of that method's first graph.
struct Shown {
  std::string method;
  int32_t series = 0;  // the series the Replay window's target then lies in
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

std::string Line(int32_t series, const Shown& s) {
  std::ostringstream o;
  o.precision(17);
  o << "series " << series << " " << s.method << " " << s.xMin << " " << s.xMax << " " << s.yMin << " " << s.yMax;
  return o.str();
}

// The box of the series `series` (from 1) of the experiment's one group
// in the Replay window's tree, in global coordinates (where a user clicks
// it). The rows run in the tree's order from the view's top node: a node,
// then its children down to the last level the view shows; the view's top
// row is the one under its top node's. The test checks the target the
// double-click made.
bool SeriesBox(int32_t series, ToolkitTypes::Point& at) {
  auto* view = static_cast<TreeUtil::TreeView*>(StimBase::State.DataFile.TreeView);
  void* root = StimBase::State.DataFile.ViveroRoot;
  if (view == nullptr || root == nullptr || Tree::Entries(root) != 1) return false;
  void* wanted = Tree::Get(Tree::Get(root, 1), series);
  int32_t row = 0, topRow = -1, wantedRow = -1;
  std::function<void(void*, int32_t)> walk = [&](void* node, int32_t level) {
    if (level >= view->firstLevel) {
      ++row;
      if (node == view->topNode) topRow = row;
      if (node == wanted) wantedRow = row;
    }
    if (level >= view->lastLevel) return;
    for (int32_t k = 1; k <= Tree::Entries(node); ++k) walk(Tree::Get(node, k), level + 1);
  };
  walk(root, 0);
  if (topRow < 0 || wantedRow < topRow) return false;
  const double x = view->columnPitch * (2 - view->firstLevel) + view->boxWidth / 2;
  const double y = view->topRow - view->rowPitch * (wantedRow - topRow - 1) + view->boxHeight / 2;
  int32_t h = 0, v = 0;
  Graphics::WindowToGlobal(view->window, x, y, h, v);
  at = ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
  return true;
}

// Each series double-clicked in turn in the Replay window; what each
// showed into `shown`.
void ReplayEachSeries(Script& run, std::vector<Shown>& shown) {
  for (int32_t series = 1; series <= kSeries; ++series) {
    run.actions.push_back({[series] {
                             ToolkitTypes::Point at{};
                             if (!SeriesBox(series, at)) {
                               ADD_FAILURE() << "series " << series << " is not in the Replay window's tree";
                               return;
                             }
                             ToolkitEvents::AdvanceTicks(120);
                             const uint32_t t = ToolkitEvents::TickCount();
                             ToolkitEvents::PostMouseDown(at, 0, t);
                             ToolkitEvents::PostMouseUp(at, 0, t + 1);
                             ToolkitEvents::PostMouseDown(at, 0, t + 6);
                             ToolkitEvents::PostMouseUp(at, 0, t + 7);
                           },
                           [&shown] {
                             Shown s;
                             void* node = StimBase::State.DataFile.Target;
                             while (node != nullptr && Tree::GetParent(Tree::GetParent(node)) != nullptr &&
                                    Tree::GetParent(Tree::GetParent(Tree::GetParent(node))) != nullptr) {
                               node = Tree::GetParent(node);
                             }
                             s.series = node != nullptr ? Tree::GetEntry(node) : 0;
                             if (OnlineBase::OnlineMethod != nullptr) s.method = OnlineBase::OnlineMethod->Name;
                             const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
                             s.xMin = d.XMin;
                             s.xMax = d.XMax;
                             s.yMin = d.YMin;
                             s.yMax = d.YMax;
                             shown.push_back(s);
                           }});
  }
}

// What the graph of the method in use shows now.
Shown Now() {
  Shown s;
  if (OnlineBase::OnlineMethod != nullptr) s.method = OnlineBase::OnlineMethod->Name;
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
  s.xMin = d.XMin;
  s.xMax = d.XMax;
  s.yMin = d.YMin;
  s.yMax = d.YMax;
  return s;
}

// The first start: the four methods inserted with their defaults and run
// TO END. While they run, the last axes each method's first graph showed
// live are kept; the experiment's name and these axes are written to
// "first.txt".
void FirstStart(const std::string& folder) {
  std::filesystem::create_directories(folder + "/settings");
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  Script run;
  run.answer = &FirstStartUser;
  auto pressed = std::chrono::steady_clock::now();
  std::vector<Shown> live;
  run.busy = [&] {
    const bool running = StimBase::State.ProtocolRunning || StimBase::State.Acquiring;
    if (running) {
      const Shown s = Now();
      if (OneOfTheMethods(s.method) && (live.empty() || live.back().method != s.method)) live.push_back(s);
      if (!live.empty() && live.back().method == s.method) live.back() = s;
    }
    return running && std::chrono::steady_clock::now() - pressed < std::chrono::seconds(900);
  };
  std::ofstream out(folder + "/first.txt");
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Protocol Editor")); }, nullptr});
  // From the last to the first, each before the one inserted last: the
  // first method is then the current event, where TO END starts.
  for (int32_t k = kSeries - 1; k >= 0; --k) {
    const char* method = kMethods[k];
    run.actions.push_back(
        {[method] { PostListPickFromTheEnd(ProtDialog::Dialog, ProtFill::kInsertBefore, CatalogueEntry(method)); },
         nullptr});
  }
  run.actions.push_back({[&] {
                           pressed = std::chrono::steady_clock::now();
                           PostItemClick(ProtDialog::Dialog, ProtFill::kToEnd);
                         },
                         [&] {
                           out << "file " << StimBase::State.DataFile.DataFileName << "\n";
                           const Shown s = Now();
                           if (!live.empty() && live.back().method == s.method) live.back() = s;
                         }});
  Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/Galvi.set"}, run, &DefineGalvi);
  for (size_t k = 0; k < live.size(); ++k) out << Line(static_cast<int32_t>(k + 1), live[k]) << "\n";
  for (const auto& l : NotebookCapture::Lines()) out << "| " << l.text << "\n";
  for (const auto& d : run.shown) out << "dialog " << d.templateId << ": " << AllText(d) << "\n";
}

// The second start: the experiment read with File > "Open Read Only..."
// (the file chooser answered with its name), then each series replayed.
std::vector<Shown> SecondStart(const std::string& folder, const std::string& data, bool& opened) {
  Script run;
  const std::string name = data.substr(data.find_last_of('/') + 1);
  const std::string where = data.substr(0, data.find_last_of('/') + 1);
  run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
    if (d.templateId == 3901) return dialogtest::Choose(where, name);
    return FirstStartUser(d);
  };
  run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Open Read Only...")); },
                         [&] {
                           opened = Strings::ToStd(Strings::CStr(StimBase::State.DataFile.DataFileName)) == data;
                         }});
  std::vector<Shown> shown;
  ReplayEachSeries(run, shown);
  Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/Galvi.set"}, run, &DefineGalvi);
  return shown;
}

// Galvi records a square-wave voltammogram, a cyclic voltammogram and an
// open-circuit potential, each method inserted with its defaults; quit and
// started again, it reads the experiment and each series is double-clicked
// in the Replay window. Each series brings its own method, and that
// method's first graph has the axes it had live at the end of its series
// in the session that recorded it: no range of another method or of the
// session before.
TEST_F(StartedProgram, GalviReplaysTheMethodsOfAnEarlierSessionOnTheirOwnAxes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FirstStart(dir_);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::ifstream in(dir_ + "/first.txt");
  std::vector<std::string> first;
  std::string data, all;
  for (std::string line; std::getline(in, line);) {
    all += line + "\n";
    if (line.rfind("file ", 0) == 0) data = line.substr(5);
    if (line.rfind("series ", 0) == 0) first.push_back(line);
  }
  ASSERT_FALSE(data.empty()) << all;
  ASSERT_EQ(first.size(), static_cast<size_t>(kSeries)) << all;
  bool opened = false;
  const std::vector<Shown> second = SecondStart(dir_, data, opened);
  EXPECT_TRUE(opened) << "the experiment read";
  ASSERT_EQ(second.size(), static_cast<size_t>(kSeries));
  for (int32_t k = 0; k < kSeries; ++k) {
    SCOPED_TRACE(kMethods[k]);
    EXPECT_EQ(second[k].series, k + 1) << "the series double-clicked is the target";
    EXPECT_EQ(second[k].method, kMethodNames[k]);
    EXPECT_LT(second[k].xMin, second[k].xMax);
    EXPECT_EQ(Line(k + 1, second[k]), first[k]) << all;
  }
}

}  // namespace electrochemreplaystarts
