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
#include <cmath>
#include <complex>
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
#include "records/Vivero.h"
#include "replay/TreeDialog.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TreeUtil.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "shell/MainMenus.h"
#include "sim/start/SimStart.h"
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

// The methods in the order they are recorded; the open-circuit potential
// last: it leaves the potentiostat in the galvanostatic mode, in which the
// others do not run. The impedance records a series a frequency of its
// band (25 kHz down to 10 Hz); the others one series each.
const char* const kMethods[] = {"Square Wave Voltammetry", "Cyclic Voltammetry", "Impedance Spectroscopy",
                                "Open Circuit Potential"};
// The analysis method each brings, which is also its series' label.
const char* const kMethodNames[] = {"SWV", "CV", "EIS", "OCP"};
constexpr int32_t kMethodCount = 4;
constexpr int32_t kImpedance = 2;
// The Protocol Editor's "Home" button under its event list.
constexpr int32_t kHome = 451;

bool OneOfTheMethods(const std::string& name) {
  for (const char* m : kMethodNames)
    if (name == m) return true;
  return false;
}

// What a series shows when it is double-clicked in the Replay window: the
// analysis method it brings and the axes of that method's first three
// graphs.
struct Axes {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};
constexpr int32_t kGraphs = 3;
struct Shown {
  std::string method;
  void* series = nullptr;  // the series the Replay window's target then lies in
  Axes graph[kGraphs];
};

// The method and its first graph's axes, as the first start writes them.
std::string Line(int32_t method, const Shown& s) {
  std::ostringstream o;
  o.precision(17);
  const Axes& a = s.graph[0];
  o << "method " << method << " " << s.method << " " << a.xMin << " " << a.xMax << " " << a.yMin << " " << a.yMax;
  return o.str();
}

// The last series labelled `label` in the experiment (the impedance opens
// a group of its own).
void* LastSeriesLabelled(const char* label) {
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* found = nullptr;
  for (int32_t g = 1; root != nullptr && g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
      auto* series = static_cast<SeriesRecord*>(Tree::Get(group, n));
      if (std::string(series->Label) == label) found = series;
    }
  }
  return found;
}

// The rows of the Replay window's tree as it draws them: a node shares its
// row with its first child, so a row ends in a node of the last level shown
// (or in one whose children are hidden); the nodes above the first level
// shown take no row. Rows count from 1.
struct DrawnNode {
  void* node;
  int32_t row, level;
};
std::vector<DrawnNode> DrawnRows(const TreeUtil::TreeView& view, void* root) {
  std::vector<DrawnNode> rows;
  int32_t next = 1;
  std::function<void(void*, int32_t)> walk = [&](void* node, int32_t level) {
    if (level > view.lastLevel) return;
    if (level >= view.firstLevel) rows.push_back({node, next, level});
    if (level < view.lastLevel && Tree::Entries(node) > 0 && Tree::GetShowChildren(node)) {
      for (int32_t k = 1; k <= Tree::Entries(node); ++k) walk(Tree::Get(node, k), level + 1);
    } else if (level >= view.firstLevel) {
      ++next;
    }
  };
  walk(root, 0);
  return rows;
}
DrawnNode Find(const std::vector<DrawnNode>& rows, const void* node) {
  for (const DrawnNode& d : rows)
    if (d.node == node) return d;
  return {nullptr, -1, -1};
}

// The box of `wanted` in the Replay window's tree, in global coordinates
// (where a user clicks it); FALSE when it is not on the window's page (the
// page starts at the row of the view's top node). `below`: whether it lies
// below the page's top.
std::string gWhere;  // where the last NodeBox found its node (for a failure's message)
bool NodeBox(void* wanted, ToolkitTypes::Point& at, bool* below = nullptr) {
  auto* view = static_cast<TreeUtil::TreeView*>(StimBase::State.DataFile.TreeView);
  void* root = StimBase::State.DataFile.ViveroRoot;
  if (view == nullptr || root == nullptr || wanted == nullptr) return false;
  const std::vector<DrawnNode> rows = DrawnRows(*view, root);
  const int32_t top = Find(rows, view->topNode).row;
  const DrawnNode w = Find(rows, wanted);
  gWhere = "rows " + std::to_string(rows.empty() ? 0 : rows.back().row) + " top " + std::to_string(top) + " wanted " +
           std::to_string(w.row) + " page " + std::to_string(view->rowsPerPage);
  if (below != nullptr) *below = w.row >= top;
  if (top < 0 || w.row < top || w.row - top >= view->rowsPerPage) return false;
  const double x = (view->firstLevel != 0 ? view->firstColumnOffset : 0) +
                   view->columnPitch * (w.level - view->firstLevel) + view->boxWidth / 2;
  const double y = view->topRow - view->rowPitch * (w.row - top) + view->boxHeight / 2;
  int32_t h = 0, v = 0;
  Graphics::WindowToGlobal(view->window, x, y, h, v);
  at = ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
  return true;
}

// What the graphs of the method in use show now.
Shown Now() {
  Shown s;
  if (OnlineBase::OnlineMethod != nullptr) s.method = OnlineBase::OnlineMethod->Name;
  for (int32_t g = 0; g < kGraphs; ++g) {
    const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
    s.graph[g] = Axes{d.XMin, d.XMax, d.YMin, d.YMax};
  }
  return s;
}

// What a double-click on a series in the Replay window gave.
struct Replayed {
  int32_t method = 0;     // which of the methods' last series was double-clicked
  void* meant = nullptr;  // that series
  bool stayed = false;    // it was still on the window's page after its replay
  Shown shown;
};

// The last series of the methods `order` names double-clicked in turn in
// the Replay window (the impedance's: its last frequency); what each gave
// into `replayed`. A series off the window's page is reached as a user
// does: the window's page scroll buttons, a click at a time, towards it.
constexpr int32_t kMostPages = 12;
void ReplayInTurn(Script& run, const std::vector<int32_t>& order, std::vector<Replayed>& replayed) {
  const auto click = [](const ToolkitTypes::Point& at, int32_t times) {
    ToolkitEvents::AdvanceTicks(120);
    const uint32_t t = ToolkitEvents::TickCount();
    for (int32_t n = 0; n < times; ++n) {
      ToolkitEvents::PostMouseDown(at, 0, t + 6 * n);
      ToolkitEvents::PostMouseUp(at, 0, t + 6 * n + 1);
    }
  };
  for (const int32_t k : order) {
    for (int32_t page = 0; page < kMostPages; ++page) {
      run.actions.push_back({[k] {
                               void* series = LastSeriesLabelled(kMethodNames[k]);
                               ToolkitTypes::Point at{};
                               bool below = false;
                               if (series == nullptr || NodeBox(series, at, &below)) return;
                               PostItemClick(TreeDialog::Dialog,
                                             below ? TreeDialog::kScrollPageDown : TreeDialog::kScrollPageUp);
                             },
                             nullptr});
    }
    run.actions.push_back({[k, &replayed, click] {
                             Replayed r;
                             r.method = k;
                             r.meant = LastSeriesLabelled(kMethodNames[k]);
                             replayed.push_back(r);
                             ToolkitTypes::Point at{};
                             if (!NodeBox(r.meant, at)) {
                               ADD_FAILURE() << "no series " << kMethodNames[k] << " on the Replay window's page "
                                             << gWhere;
                               return;
                             }
                             click(at, 2);
                           },
                           [&replayed] {
                             Replayed& r = replayed.back();
                             r.shown = Now();
                             void* node = StimBase::State.DataFile.Target;
                             while (node != nullptr && Tree::GetParent(Tree::GetParent(node)) != nullptr &&
                                    Tree::GetParent(Tree::GetParent(Tree::GetParent(node))) != nullptr) {
                               node = Tree::GetParent(node);
                             }
                             r.shown.series = node;
                             ToolkitTypes::Point at{};
                             r.stayed = NodeBox(r.meant, at);
                           }});
  }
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
  // The methods one after the other, each after the one inserted last; the
  // impedance last, before the open-circuit potential: its insertion makes
  // its event inside its REPEAT the current one, and what is inserted next
  // to that event runs once a frequency. The list's "Home" button then
  // makes the first method the current event, where TO END starts.
  const auto insert = [&](int32_t item, int32_t k) {
    const char* method = kMethods[k];
    run.actions.push_back(
        {[item, method] { PostListPickFromTheEnd(ProtDialog::Dialog, item, CatalogueEntry(method)); }, nullptr});
  };
  for (int32_t k = 0; k < kMethodCount; ++k) {
    if (k != kImpedance) insert(ProtFill::kInsertAfter, k);
  }
  insert(ProtFill::kInsertBefore, kImpedance);
  run.actions.push_back({[] { PostItemClick(ProtDialog::Dialog, kHome); }, nullptr});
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
  for (size_t k = 0; k < live.size(); ++k) {
    out << Line(static_cast<int32_t>(k + 1), live[k]) << "\n";
    if (live[k].method != "EIS") continue;
    out.precision(17);
    for (const Axes& a : live[k].graph) out << "graph " << a.xMin << " " << a.xMax << " " << a.yMin << " " << a.yMax << "\n";
  }
  for (const auto& l : NotebookCapture::Lines()) out << "| " << l.text << "\n";
  for (const auto& d : run.shown) out << "dialog " << d.templateId << ": " << AllText(d) << "\n";
}

// The second start: the experiment read with File > "Open Read Only..."
// (the file chooser answered with its name), then the methods' last series
// replayed in the order `order` names.
std::vector<Replayed> SecondStart(const std::string& folder, const std::string& data,
                                  const std::vector<int32_t>& order, bool& opened) {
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
  std::vector<Replayed> replayed;
  ReplayInTurn(run, order, replayed);
  Start(folder, {"-NOLOGO", "-SIMULATE", folder + "/settings/Galvi.set"}, run, &DefineGalvi);
  return replayed;
}

// The impedance of the started rig's cell, Rs + Rct / (1 + j w Rct Cdl).
std::complex<double> CellZ(double f) {
  using namespace SimStart;
  return kCellRs + kCellRct / std::complex<double>(1, 2 * M_PI * f * kCellRct * kCellCdl);
}

// What the impedance's graphs plot, from the circuit: the Nyquist plot
// (Real(Z) against -Imag(Z)), the Bode plots of |Z| (log f against
// log |Z|) and of the phase (log f against -arg Z in degrees); each with
// the tolerance of the measurement.
struct Plotted {
  double x, y;
};
Plotted CircuitPoint(int32_t graph, double f) {
  const std::complex<double> z = CellZ(f);
  switch (graph) {
    case 0: return {z.real(), -z.imag()};
    case 1: return {std::log10(f), std::log10(std::abs(z))};
    default: return {std::log10(f), -std::arg(z) * 180 / M_PI};
  }
}
Plotted Tolerance(int32_t graph) {
  switch (graph) {
    case 0: return {0.1 * std::abs(CellZ(10)), 0.1 * std::abs(CellZ(10))};
    case 1: return {0.05, 0.05};
    default: return {0.05, 3.0};
  }
}

// The axes of impedance graph `graph` hold the circuit's points of the
// band from `high` down to `low` Hz (within the tolerance), and span no
// more than twice the largest of them: the impedance's own scale, not
// another method's volts nor a range left from before.
void ExpectTheImpedanceScale(int32_t graph, const Axes& a, double high, double low) {
  SCOPED_TRACE("graph " + std::to_string(graph + 1));
  double xLow = 1e300, xHigh = -1e300, yLow = 1e300, yHigh = -1e300;
  for (int32_t k = 0; k <= 200; ++k) {
    const Plotted p = CircuitPoint(graph, low * std::pow(high / low, k / 200.0));
    xLow = std::min(xLow, p.x);
    xHigh = std::max(xHigh, p.x);
    yLow = std::min(yLow, p.y);
    yHigh = std::max(yHigh, p.y);
  }
  const Plotted tol = Tolerance(graph);
  EXPECT_LE(a.xMin, xLow + tol.x);
  EXPECT_GE(a.xMax, xHigh - tol.x);
  EXPECT_LE(a.xMax - a.xMin, 2 * std::max(std::fabs(xLow), std::fabs(xHigh)) + tol.x);
  EXPECT_LE(a.yMin, yLow + tol.y);
  EXPECT_GE(a.yMax, yHigh - tol.y);
  EXPECT_LE(a.yMax - a.yMin, 2 * std::max(std::fabs(yLow), std::fabs(yHigh)) + tol.y);
  EXPECT_LT(a.xMin, a.xMax);
  EXPECT_LT(a.yMin, a.yMax);
}

// Galvi records a square-wave voltammogram, a cyclic voltammogram, an
// impedance spectrum (a series a frequency) and an open-circuit potential,
// each method inserted with its defaults. Live, each method stays the one
// in use through all its series (the impedance's graphs never take another
// method's scale between its frequencies), and the impedance's graphs end
// on the band's impedance. Quit and started again, the program reads the
// experiment and each method's last series is double-clicked in the Replay
// window, down the file and back up again (a series off the window's page
// reached with its page scroll buttons): the series double-clicked is the
// one shown and stays on the page; it brings its own method, whichever
// method's series was shown before it; the voltammograms' and the
// potential's first graph has the axes it had live at the end of its
// series, the impedance's graphs the scale of its last frequency (10 Hz).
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
  std::vector<Axes> eisLive;
  std::string data, all, order;
  for (std::string line; std::getline(in, line);) {
    all += line + "\n";
    if (line.rfind("file ", 0) == 0) data = line.substr(5);
    if (line.rfind("method ", 0) == 0) {
      first.push_back(line);
      std::istringstream words(line);
      std::string word, name;
      words >> word >> word >> name;
      order += (order.empty() ? "" : " ") + name;
    }
    if (line.rfind("graph ", 0) == 0) {
      std::istringstream words(line.substr(6));
      Axes a;
      words >> a.xMin >> a.xMax >> a.yMin >> a.yMax;
      eisLive.push_back(a);
    }
  }
  ASSERT_FALSE(data.empty()) << all;
  EXPECT_EQ(order, "SWV CV EIS OCP") << "the methods in use while the series ran, in turn";
  ASSERT_EQ(first.size(), static_cast<size_t>(kMethodCount)) << all;
  ASSERT_EQ(eisLive.size(), static_cast<size_t>(kGraphs)) << all;
  for (int32_t g = 0; g < kGraphs; ++g) ExpectTheImpedanceScale(g, eisLive[g], 25000, 10);

  // Down the file and back up: the impedance's series shown after the
  // open-circuit potential's, the cyclic voltammogram after the impedance's.
  const std::vector<int32_t> replayOrder = {0, 1, 2, 3, 2, 1, 0, 3};
  bool opened = false;
  const std::vector<Replayed> second = SecondStart(dir_, data, replayOrder, opened);
  EXPECT_TRUE(opened) << "the experiment read";
  ASSERT_EQ(second.size(), replayOrder.size());
  std::string before = "none";
  for (const Replayed& r : second) {
    const int32_t k = r.method;
    SCOPED_TRACE(std::string(kMethods[k]) + " after " + before);
    before = kMethodNames[k];
    EXPECT_NE(r.meant, nullptr);
    EXPECT_EQ(r.shown.series, r.meant) << "the series double-clicked is the target";
    EXPECT_TRUE(r.stayed) << "the series double-clicked stays on the Replay window's page";
    EXPECT_EQ(r.shown.method, kMethodNames[k]);
    EXPECT_LT(r.shown.graph[0].xMin, r.shown.graph[0].xMax);
    if (k == kImpedance) {
      for (int32_t g = 0; g < kGraphs; ++g) ExpectTheImpedanceScale(g, r.shown.graph[g], 10, 10);
    } else {
      EXPECT_EQ(Line(k + 1, r.shown), first[k]) << all;
    }
  }
}

}  // namespace electrochemreplaystarts
