// A series recorded on the simulated rig (the model-9/10 board with the
// model cell, the real sweep cycle storing into an experiment file) exported
// through the Replay menu's "Export" item the way a user picks it, in the
// ASCII, Igor text, MAT and Igor binary-wave formats, and each written file
// read back and compared with the samples stored in the experiment's data
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <cstring>
#include <string>
#include <vector>

#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "numerics/equations/Calculator.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "export/ExpBravikV8.h"
#include "files/Convert8to9.h"
#include "base/IOFiles.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Printer.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "tests/analysis/AnalysisSupport.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "shell/MainMenus.h"
#include "tests/export/ExportReaders.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/shell/MenuPickSupport.h"

namespace {

using namespace rigtest;
using menutest::Format;
using menutest::Pick;

constexpr int32_t kSweeps = 2;

class ReplayExportRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // The Replay window's tree, as start-up makes it, on the experiment.
    ASSERT_TRUE(StartReplayTree());
    ExpBase::InitModule();
    Export::ModuleInit();
    StimBase::State.ShowAlerts = false;  // no overwrite question: the files are new
    menus_.Install();
  }
  void TearDown() override {
    // A test that quits the program leaves the stop flag of the event loops
    // set; the next test starts on a running program.
    MacEnv::Terminated = false;
    menus_.Remove();
    ExpBase::InitModule();
    StopReplayTree();
    ProtRunRigFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }

  // ASCII export of the sweeps' traces alone, in scientific notation with
  // headers, separated by ", ", the whole sweep on the page.
  static void ExportSettings() {
    Setup::Settings.ExportSweep = true;
    Setup::Settings.ExportStimulus = false;
    Setup::Settings.ExportOnline = 0;
    Setup::Settings.ScientUnits = true;
    Setup::Settings.ASCIIHeaders = true;
    Strings::Assign(Setup::Settings.ASCIISeparator, ", ");
    Setup::Settings.StartTime = 0.0;
    Setup::Settings.EndTime = 1.0;  // the whole sweep on the page
  }

  // Records the "Step" sequence (two sweeps, -70 mV to 0 mV into the model
  // cell) through the protocol; the recorded series.
  SeriesRecord* Record() {
    step->NumberSweeps = kSweeps;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    EXPECT_TRUE(RunProtocol()) << Lines();
    auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    EXPECT_NE(series, nullptr);
    if (series != nullptr) {
      EXPECT_EQ(Tree::Entries(series), kSweeps);
    }
    return series;
  }

  // The file the export writes beside the experiment.
  std::string Beside(const std::string& extension) const { return P("rig" + extension); }

  TraceRecord* TraceOf(SeriesRecord* series, int32_t sweep) {
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, sweep), 1));
  }

  // The stored samples of each sweep's trace, and the step's current:
  // each sweep carries the cell's charging transient, so the samples are
  // not a constant.
  std::vector<std::vector<double>> Stored(SeriesRecord* series) {
    std::vector<std::vector<double>> out;
    for (int32_t w = 1; w <= kSweeps; ++w) {
      out.push_back(StoredSamples(TraceOf(series, w)));
      EXPECT_GT(out.back().size(), 100u);
    }
    return out;
  }

  // The print dialogs answered as a user answers them, the PDF written
  // where the test says.
  static std::string& PrintPdf() {
    static std::string path;
    return path;
  }
  static bool AnswerPrint(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
    if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, PrintPdf().c_str());
    itemHit = 1;
    return true;
  }

  // The next file chooser answered with the test's folder and `name`, its
  // button clicked; any other dialog with its first item. Alerts are on
  // until Chosen().
  void Choosing(const std::string& name) {
    ChosenName() = P("") + "\n" + name;
    StimBase::State.ShowAlerts = true;
    ToolkitDialogs::SetResponder(&AnswerChooser, nullptr);
  }
  static void Chosen() {
    StimBase::State.ShowAlerts = false;
    ToolkitDialogs::SetResponder(nullptr, nullptr);
  }
  static std::string& ChosenName() {
    static std::string folderAndName;
    return folderAndName;
  }
  static bool AnswerChooser(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
    if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select ", 0) == 0) {
      const std::string& c = ChosenName();
      ToolkitDialogs::SetDialogItemText(d, 5, c.substr(0, c.find('\n')).c_str());
      ToolkitDialogs::SetDialogItemText(d, 6, c.substr(c.find('\n') + 1).c_str());
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      return false;
    }
    itemHit = 1;
    return true;
  }

  menutest::ProgramMenus menus_;
};

// Each value as close as the format writes it: ASCII and Igor text carry
// the number in text; MAT and binary waves carry the display's
// single-precision samples (far finer than the 16-bit converter's step).
bool Near(double written, double stored, double relative) {
  return std::fabs(written - stored) <= relative * std::fabs(stored) + 1e-18;
}

TEST_F(ReplayExportRig, TheRecordedSeriesExportsThroughTheReplayMenu) {
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  const std::vector<std::vector<double>> stored = Stored(series);
  ASSERT_EQ(stored.size(), static_cast<size_t>(kSweeps));
  {
    double lo = stored[0][0], hi = lo;
    for (double v : stored[0]) lo = std::min(lo, v), hi = std::max(hi, v);
    ASSERT_GT(hi - lo, 1e-11) << "the cell answered the step";
  }
  TreeProcs::NewSelection(series, false);
  ExportSettings();
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;

  // ASCII: one block per sweep, index, time and the trace's value.
  Format("ASCII");
  Pick(MainMenus::ReplayMenu, "Export");
  {
    const std::vector<std::string> lines = exporttest::ReadLines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error << Lines();
    int32_t sweep = 0;
    std::vector<size_t> rows(kSweeps, 0);
    for (const std::string& line : lines) {
      if (line.rfind("\"Index\"", 0) == 0) {
        ++sweep;
        continue;
      }
      const std::vector<std::string> f = exporttest::SplitFields(line);
      if (sweep == 0 || sweep > kSweeps || f.size() != 3u) continue;
      const std::vector<double>& s = stored[static_cast<size_t>(sweep - 1)];
      const size_t index = static_cast<size_t>(std::stoi(f[0]));
      ASSERT_LT(index, s.size()) << line;
      EXPECT_TRUE(Near(std::stod(f[2]), s[index], 1e-5)) << line << " stored " << s[index];
      ++rows[static_cast<size_t>(sweep - 1)];
    }
    EXPECT_EQ(sweep, kSweeps);
    for (int32_t w = 0; w < kSweeps; ++w) EXPECT_EQ(rows[static_cast<size_t>(w)], stored[static_cast<size_t>(w)].size());
  }

  // Igor text waves: one wave per sweep, its name ending in _<sweep>_1.
  Setup::Settings.IgorMode = 2;
  Format("Igor Pro");
  Pick(MainMenus::ReplayMenu, "Export");
  {
    std::map<std::string, std::pair<double, double>> scales;
    const auto waves = exporttest::IgorTextWaves(exporttest::ReadLines(Beside(".itx")), scales);
    ASSERT_EQ(waves.size(), static_cast<size_t>(kSweeps)) << ExpBase::Error;
    for (const auto& [name, samples] : waves) {
      const int32_t sweep = name[name.size() - 3] - '0';
      ASSERT_TRUE(sweep >= 1 && sweep <= kSweeps) << name;
      const std::vector<double>& s = stored[static_cast<size_t>(sweep - 1)];
      ASSERT_EQ(samples.size(), s.size()) << name;
      for (size_t i = 0; i < s.size(); ++i) EXPECT_TRUE(Near(samples[i], s[i], 1e-5)) << name << " " << i;
      ASSERT_EQ(scales.count(name), 1u) << name;
      EXPECT_NEAR(scales[name].second, 1e-4, 1e-12) << "the sample interval";
    }
  }

  // The expected samples for the python readers, one line per sweep.
  std::string expected = P("expected.txt");
  {
    std::ofstream out(expected);
    out.precision(17);
    for (const auto& s : stored) {
      for (double v : s) out << v << ' ';
      out << '\n';
    }
  }

  // MAT, read by scipy: each sweep's matrix holds time and value columns.
  Format("MatLab");
  Pick(MainMenus::ReplayMenu, "Export");
  ASSERT_TRUE(std::filesystem::exists(Beside(".mat"))) << ExpBase::Error;
  const std::string scipy = exporttest::PythonWith("scipy.io");
  if (!scipy.empty()) {
    std::string names;
    for (int32_t w = 1; w <= kSweeps; ++w) {
      char name[32] = "Trace_";
      TreeTools::AppendLabel(TraceOf(series, w), name);
      names += std::string(" ") + name;
    }
    const std::string script =
        "import scipy.io, numpy, sys\n"
        "m = scipy.io.loadmat(sys.argv[1])\n"
        "rows = [numpy.array([float(x) for x in l.split()]) for l in open(sys.argv[2])]\n"
        "for k, name in enumerate(sys.argv[3:]):\n"
        "    a = m[name]\n"
        "    e = rows[k]\n"
        "    if a.shape != (len(e), 2) or not numpy.allclose(a[:, 1], e, rtol=1e-6, atol=0):\n"
        "        print(name, a.shape, a[:3, 1], e[:3], file=sys.stderr)\n"
        "        sys.exit(1)\n";
    EXPECT_EQ(exporttest::RunPythonScript(scipy, P("mat.py"), script, Beside(".mat") + " " + expected + names), 0);
  }

  // Igor binary waves beside the experiment, read by python3-igor (the
  // text export's file is moved away first: without alerts an existing file
  // is kept).
  std::filesystem::remove(Beside(".itx"));
  Setup::Settings.IgorMode = 1;
  Format("Igor Pro");
  Pick(MainMenus::ReplayMenu, "Export");
  ASSERT_TRUE(std::filesystem::is_directory(Beside("_Waves"))) << ExpBase::Error;
  const std::string igor = exporttest::PythonWith("igor.binarywave");
  if (igor.empty()) GTEST_SKIP() << "python3-igor is missing: the binary waves are not read back";
  const std::string script =
      "import os, sys\nfrom igor.binarywave import load\n"
      "rows = [[float(x) for x in l.split()] for l in open(sys.argv[2])]\n"
      "found = 0\n"
      "for f in sorted(os.listdir(sys.argv[1])):\n"
      "    d = list(load(os.path.join(sys.argv[1], f))['wave']['wData'])\n"
      "    e = rows[int(f[:-4].split('_')[-2]) - 1]\n"
      "    if len(d) != len(e) or any(abs(a - b) > 1e-6 * abs(b) + 1e-18 for a, b in zip(d, e)):\n"
      "        print(f, d[:4], e[:4], file=sys.stderr)\n"
      "        sys.exit(1)\n"
      "    found += 1\n"
      "sys.exit(0 if found == 2 else 1)\n";
  EXPECT_EQ(exporttest::RunPythonScript(igor, P("ibw.py"), script, Beside("_Waves") + " " + expected), 0);
}


// The Igor options of the "Export Format" submenu on a recorded series of
// two sweeps whose steps differ, each on a page of its own.
// "Igor - Allow Raw Data Access" with "Igor - Make Layouts" (which brings
// "Igor - Make Graphs" with it) and two graphs a page: each sweep's wave is
// a GBLoadWave line naming the experiment's data file, the sample type and
// factor, the count and the byte position; read from the data file's bytes
// as the line says, and corrected as the lines after it say, the wave holds
// what the text-wave export of the same series holds (names shorter than
// four characters are padded with "x": the body "rig" names "rigx_Path").
// Each wave opens a
// graph in a cascading window and takes the next slot of layout page 1.
// Then "Igor - One Graph per Full Sweep" with text waves, the page on the
// sweep's first half, and "Export Full Sweep": one wave a sweep of all 700
// samples, its axis line without the bottom axis.
// A name typed with another extension than the export's is refused with an
// alert of two lines; its Notebook line gives them as one line of text (no
// line-break character shown as a box), and no file is written.
TEST_F(ReplayExportRig, AnExportNameWithTheWrongExtensionIsRefusedInPlainText) {
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  TreeProcs::NewSelection(series, false);
  ExportSettings();
  Format("ASCII");
  Choosing("wrong.txt");
  Alert::ClearQuestions();
  NotebookCapture::ClearLines();
  Pick(MainMenus::ReplayMenu, "Export");
  Chosen();
  ASSERT_FALSE(Alert::Questions().empty()) << Lines();
  EXPECT_EQ(Alert::Questions().back().text,
            std::string("The file \"wrong.txt\" has the wrong extension.") + Alert::LF + "Enter no extension or \".asc\" !");
  bool said = false;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.find("has the wrong extension.") == std::string::npos) continue;
    said = true;
    EXPECT_EQ(l.text, "The file \"wrong.txt\" has the wrong extension. Enter no extension or \".asc\" !");
  }
  EXPECT_TRUE(said) << Lines();
  EXPECT_FALSE(std::filesystem::exists(P("wrong.txt")));
  EXPECT_FALSE(std::filesystem::exists(P("wrong.asc")));
}

// The same refusal under an analysis drawn in Analysis Window 1: the
// refused name writes nothing and changes nothing, the graph the recording
// drew stays in the window as it was, and its results stay.
TEST_F(ReplayExportRig, ARefusedExportNameLeavesTheAnalysisWindowAsItWas) {
  OnlineSettings(16);
  OnlineWindowSettings();
  analysistest::Analysis analysis;
  analysis.Create(16);
  analysis.Add(0)->ToNotebook = false;            // 1 sweep count
  OnlineFunctionRecord* mean = analysis.Add(10);  // 2 the steady current
  mean->LBound = 0.8;
  mean->RBound = 1.0;
  StepFrom(-0.05, 0.01);
  analysis.FirstGraph(1, 2);
  OnlineGraphs::ModuleInit();
  OnlineGraphs::InitModule();
  ASSERT_TRUE(OnlineGraphs::Initialize());
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  std::vector<double> means;
  for (int32_t k = 0; k < kSweeps; ++k) means.push_back(OnlineRun::GetResult_Y(k, 0, 0));
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OnlineGraphs::GraphDialog1.macWindow);
  const ToolkitTypes::Rect bounds = ToolkitWindows::GetWindowPortBounds(OnlineGraphs::GraphDialog1.macWindow);
  const auto picture = [&] {
    std::vector<uint32_t> pixels;
    for (int32_t v = bounds.top; v < bounds.bottom; ++v)
      for (int32_t h = bounds.left; h < bounds.right; ++h)
        pixels.push_back(ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) & 0xFFFFFF);
    return pixels;
  };
  const std::vector<uint32_t> before = picture();
  // The graph is drawn: the window holds more than its background.
  ASSERT_GT(std::count(before.begin(), before.end(), before.front()), 0);
  ASSERT_LT(std::count(before.begin(), before.end(), before.front()), static_cast<long>(before.size()));
  TreeProcs::NewSelection(series, false);
  ExportSettings();
  Format("ASCII");
  Choosing("wrong.txt");
  Alert::ClearQuestions();
  Pick(MainMenus::ReplayMenu, "Export");
  Chosen();
  ASSERT_FALSE(Alert::Questions().empty()) << Lines();
  EXPECT_FALSE(std::filesystem::exists(P("wrong.txt")));
  EXPECT_FALSE(std::filesystem::exists(Beside(".asc")));
  EXPECT_TRUE(before == picture()) << "Analysis Window 1 changed";
  for (int32_t k = 0; k < kSweeps; ++k) EXPECT_EQ(OnlineRun::GetResult_Y(k, 0, 0), means[static_cast<size_t>(k)]) << k;
  OnlineGraphs::Shutdown();
}

TEST_F(ReplayExportRig, IgorRawDataGraphsLayoutsAndOneGraphPerFullSweep) {
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->DeltaVIncrement = 0.01;
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  const std::vector<std::vector<double>> stored = Stored(series);
  ASSERT_EQ(stored.size(), static_cast<size_t>(kSweeps));
  TreeProcs::NewSelection(series, false);
  ExportSettings();
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = Setup::Settings.IgorLayout = Setup::Settings.IgorOneGraph = false;
  Setup::Settings.OverlaySweeps = Setup::Settings.OverlayAll = false;
  Setup::Settings.GraphsPerPage = 2;
  Format("Igor Pro");

  // What the text waves hold: the display's values.
  Format("Igor - Create Text Wave");
  ASSERT_EQ(Setup::Settings.IgorMode, 2);
  Pick(MainMenus::ReplayMenu, "Export");
  std::map<std::string, std::pair<double, double>> scales;
  const auto text = exporttest::IgorTextWaves(exporttest::ReadLines(Beside(".itx")), scales);
  ASSERT_EQ(text.size(), static_cast<size_t>(kSweeps)) << ExpBase::Error;
  std::filesystem::remove(Beside(".itx"));

  Format("Igor - Allow Raw Data Access");
  Format("Igor - Make Layouts");
  EXPECT_EQ(Setup::Settings.IgorMode, 0);
  EXPECT_TRUE(Setup::Settings.IgorLayout);
  EXPECT_TRUE(Setup::Settings.IgorGraph) << "layouts bring graphs";
  Pick(MainMenus::ReplayMenu, "Export");
  const std::vector<std::string> lines = exporttest::ReadLines(Beside(".itx"));
  ASSERT_FALSE(lines.empty()) << ExpBase::Error << Lines();
  const std::string dataFile = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  const std::string raw = exporttest::ReadFile(dataFile);
  const std::string folder = dataFile.substr(0, dataFile.find_last_of('/'));
  bool pathNamed = false;
  for (const std::string& line : lines) pathNamed = pathNamed || line.find(folder) != std::string::npos;
  EXPECT_TRUE(pathNamed) << "the symbolic path names the data file's folder";

  const std::regex load(
      R"re(X GBLoadWave (/B)?/O/N=KDRLwave/T=\{16,2\}/Y=\{0,([^}]*)\}/W=1/U=(\d+)/S=(\d+)/P=rigx_Path "([^"]*)")re");
  const std::regex rename(R"(X Rename KDRLwave0, (\S+))");
  const std::regex display(R"re(X Display /W=\((\d+),(\d+),(\d+),(\d+)\) (\S+) as ".*")re");
  std::map<std::string, std::vector<double>> loaded;
  std::vector<double> wave;
  std::vector<std::string> graphs, windows;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::smatch m;
    if (std::regex_match(lines[k], m, load)) {
      EXPECT_TRUE(m[1].matched) << "/B: stored low byte first";
      EXPECT_EQ(m[5].str(), dataFile.substr(folder.size() + 1));
      const double factor = std::stod(m[2].str());
      const size_t count = std::stoul(m[3].str()), at = std::stoul(m[4].str());
      ASSERT_LE(at + 2 * count, raw.size()) << lines[k];
      wave.clear();
      for (size_t i = 0; i < count; ++i) {
        const auto lo = static_cast<uint8_t>(raw[at + 2 * i]), hi = static_cast<uint8_t>(raw[at + 2 * i + 1]);
        wave.push_back(static_cast<int16_t>(lo | hi << 8) * factor);
      }
    } else if (std::regex_match(lines[k], m, rename)) {
      loaded[m[1].str()] = wave;
    } else if (lines[k].rfind("X ", 0) == 0 && lines[k].find(" = ") != std::string::npos &&
               loaded.count(lines[k].substr(2, lines[k].find(' ', 2) - 2)) != 0) {
      // "X W = W + offset"
      const std::string name = lines[k].substr(2, lines[k].find(' ', 2) - 2);
      const double offset = std::stod(lines[k].substr(lines[k].rfind('+') + 1));
      for (double& v : loaded[name]) v += offset;
    } else if (std::regex_match(lines[k], m, display)) {
      windows.push_back(m[1].str() + "," + m[2].str() + "," + m[3].str() + "," + m[4].str());
      ASSERT_LT(k + 1, lines.size());
      ASSERT_EQ(lines[k + 1].rfind("X DoWindow/C ", 0), 0u) << lines[k + 1];
      graphs.push_back(lines[k + 1].substr(13));
    }
  }
  ASSERT_EQ(loaded.size(), static_cast<size_t>(kSweeps)) << ::testing::PrintToString(lines);
  for (const auto& [name, samples] : loaded) {
    SCOPED_TRACE(name);
    ASSERT_EQ(text.count(name), 1u) << "the text export's wave of that name";
    const std::vector<double>& want = text.at(name);
    ASSERT_EQ(samples.size(), want.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(Near(samples[i], want[i], 1e-5)) << i << ": " << samples[i] << " " << want[i];
  }
  // Windows cascade by 18 points; 680 points of page shared by two graphs.
  EXPECT_EQ(windows, (std::vector<std::string>{"60,46,460,246", "78,64,478,264"}));
  ASSERT_EQ(graphs.size(), 2u);
  auto has = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  for (const std::string& line :
       {std::string("X NewLayout as \"Page1: rig\""), std::string("X DoWindow/C Page1_rigx"),
        "X AppendLayoutObject graph " + graphs[0], std::string("X ModifyLayout units=2, frame=0, trans=1"),
        "X ModifyLayout left(" + graphs[0] + ")=80, top(" + graphs[0] + ")=55, width(" + graphs[0] +
            ")=480, height(" + graphs[0] + ")=336",
        std::string("X TextBox/N=Page1_rigxL/F=0/A=MC \"Page 1, rig\""),
        std::string("X ModifyLayout left(Page1_rigxL)=80, top(Page1_rigxL)=737"), std::string("X DoWindow/F Page1_rigx"),
        "X AppendLayoutObject graph " + graphs[1], std::string("X ModifyLayout frame=0, trans=1"),
        "X ModifyLayout left(" + graphs[1] + ")=80, top(" + graphs[1] + ")=395, width(" + graphs[1] +
            ")=480, height(" + graphs[1] + ")=336"}) {
    EXPECT_TRUE(has(line)) << line;
  }
  std::filesystem::remove(Beside(".itx"));

  Format("Igor - One Graph per Full Sweep");
  Format("Igor - Make Layouts");
  Format("Igor - Create Text Wave");
  EXPECT_TRUE(Setup::Settings.IgorOneGraph);
  EXPECT_FALSE(Setup::Settings.IgorLayout);
  EXPECT_TRUE(Setup::Settings.IgorGraph);
  Setup::Settings.EndTime = 0.5;  // the page: the first half of the sweep
  TreeProcs::NewSelection(series, false);
  Pick(MainMenus::ReplayMenu, "Export Full Sweep");
  const std::vector<std::string> full = exporttest::ReadLines(Beside(".itx"));
  scales.clear();
  const auto waves = exporttest::IgorTextWaves(full, scales);
  ASSERT_EQ(waves.size(), static_cast<size_t>(kSweeps)) << ExpBase::Error << Lines();
  for (const auto& [name, samples] : waves) {
    SCOPED_TRACE(name);
    const size_t sweep = static_cast<size_t>(name[name.size() - 3] - '0');
    ASSERT_TRUE(sweep >= 1 && sweep <= static_cast<size_t>(kSweeps));
    const std::vector<double>& s = stored[sweep - 1];
    ASSERT_EQ(samples.size(), s.size()) << "the whole sweep in one wave";
    for (size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(Near(samples[i], s[i], 1e-5)) << i;
  }
  int32_t axes = 0;
  for (const std::string& line : full) {
    EXPECT_EQ(line.find("SetAxis bottom"), std::string::npos) << line;
    axes += line.rfind("X SetAxis left, ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(axes, kSweeps);
}

// "Version 8": with the marker file "BravikExport.On" in the program's
// folder when the menus are built, "Export Format" offers "BRAVIK v8.6";
// the recorded series goes out in it as a ".dat", ".pul", ".pgf" set beside
// the experiment. Such a set neither opens as an experiment of its own nor
// merges into this one: File > "Merge..." asks for the amplifier records a
// version-8 set never holds, and refuses. Read with the conversion the merge
// would use, the set holds one series of the two sweeps, each with the
// samples the rig recorded.
TEST_F(ReplayExportRig, AVersionEightExportHoldsTheRecordedSamples) {
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->DeltaVIncrement = 0.01;
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  const std::vector<std::vector<double>> stored = Stored(series);
  const double quantum = TraceOf(series, 1)->DataFactor;
  menus_.Remove();
  ExpBravikV8::ModuleInit();
  Convert8to9::InitOldModules();
  std::ofstream(P("BravikExport.On")).put('\n');
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(P(""))));
  struct Back {
    ~Back() { IOBase::SetDirectory(""); }
  } back;
  menus_.Install();
  std::filesystem::remove(P("BravikExport.On"));
  Setup::Settings.ExpTrace1 = 1;
  Setup::Settings.ExpTrace2 = 0;
  TreeProcs::NewSelection(series, false);
  Format("BRAVIK v8.6");
  Pick(MainMenus::ReplayMenu, "Export");
  for (const char* ext : {"V8.dat", "V8.pul", "V8.pgf"}) ASSERT_TRUE(std::filesystem::exists(Beside(ext))) << ext << Lines();

  Choosing("rigV8.dat");
  Pick(ModMenus::FileMenu, "Merge...");
  Chosen();
  EXPECT_NE(Lines().find("Cannot merge: "), std::string::npos) << Lines();
  EXPECT_NE(Lines().find("it does NOT contain the required amplifier records !"), std::string::npos) << Lines();
  EXPECT_EQ(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2), series) << "nothing merged";
  EXPECT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen) << "the experiment stays open after the refusal";

  // File > "Open Read Only..." and "Open Modify..." on the set: the open
  // experiment is closed first, then the set is refused with the alert that
  // names the old format (for modifying too, where the headerless raw-data
  // file alone would only say it opens read only, which it does not);
  // nothing is open afterwards and the set's files are as written.
  std::map<std::string, std::string> written;
  for (const char* ext : {"V8.dat", "V8.pul", "V8.pgf"}) written[ext] = exporttest::ReadFile(Beside(ext));
  const std::vector<std::string> refusal = {
      "The old Bravik data file format is no longer supported ",
      "Please try to open this file either with Bravik or with an older Torvane version !"};
  const struct {
    const char* item;
    std::vector<std::string> alert;
  } opens[] = {{"Open Read Only...", refusal}, {"Open Modify...", refusal}};
  for (const auto& o : opens) {
    SCOPED_TRACE(o.item);
    NotebookCapture::ClearLines();
    Choosing("rigV8.dat");
    Pick(ModMenus::FileMenu, o.item);
    Chosen();
    for (const std::string& text : o.alert) EXPECT_NE(Lines().find(text), std::string::npos) << Lines();
    EXPECT_EQ(Lines().find("can only be opened read-only"), std::string::npos) << Lines();
    EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen) << "nothing open";
    for (const auto& [ext, bytes] : written) EXPECT_EQ(exporttest::ReadFile(Beside(ext)), bytes) << ext;
  }

  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* pulTree = nullptr;
  StimRootRecord* stimRoot = nullptr;
  ViveroRootRecord* pulRoot = nullptr;
  ASSERT_TRUE(Convert8to9::PulAndPgf(Strings::CStr::Of(Beside("V8.pgf")), Strings::CStr::Of(Beside("V8.pul")), false,
                                     stimTree, stimRoot, pulTree, pulRoot));
  struct Freed {
    Tree::TreeDescriptor*& a;
    Tree::TreeDescriptor*& b;
    ~Freed() {
      Tree::Shutdown(a);
      Tree::Shutdown(b);
    }
  } freed{stimTree, pulTree};
  auto* converted = static_cast<SeriesRecord*>(Tree::SearchLast(pulRoot, 2));
  ASSERT_NE(converted, nullptr);
  ASSERT_EQ(Tree::Entries(converted), kSweeps);
  const std::string dat = exporttest::ReadFile(Beside("V8.dat"));
  for (int32_t w = 1; w <= kSweeps; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w));
    const TraceRecord* t = TraceOf(converted, w);
    const std::vector<double>& want = stored[static_cast<size_t>(w - 1)];
    ASSERT_EQ(t->DataPoints, static_cast<int32_t>(want.size()));
    ASSERT_LE(static_cast<size_t>(t->DataOffset) + 2 * want.size(), dat.size());
    for (size_t i = 0; i < want.size(); ++i) {
      int16_t v = 0;
      std::memcpy(&v, dat.data() + t->DataOffset + 2 * i, 2);
      ASSERT_NEAR(v * t->DataFactor, want[i], quantum / 2) << i;
    }
  }
}

// The Replay menu's marked-target items on a recorded series of two sweeps
// whose first alone is marked (with its trace, as the Replay window's
// "Mark" leaves it), the series the target: after "  Show Target" the
// oscilloscope shows sweep 1's samples and not sweep 2's; with the oscilloscope's page on the
// first half of the sweep, "  Export Target" writes sweep 1's samples of
// that page and "  Export Full Target" all of them; "  Print Target" prints
// a cell for sweep 1 alone.
TEST_F(ReplayExportRig, TheMarkedTargetItemsTakeOnlyTheMarkedSweep) {
  // The step grows by 10 mV from sweep to sweep: the sweeps differ.
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->DeltaVIncrement = 0.01;
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  const std::vector<std::vector<double>> stored = Stored(series);
  ASSERT_EQ(stored.size(), static_cast<size_t>(kSweeps));
  TreeHandle& h = StimBase::State.DataFile;
  auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
  auto* second = static_cast<SweepRecord*>(Tree::Get(series, 2));
  TreeProcs::NewSelection(first, false);
  TreeTools::MarkAllChildren(h, h.Target, false);

  {
    SCOPED_TRACE("  Show Target");
    // The oscilloscope window open, 400 x 289 pixels, as start-up opens it.
    Setup::Settings.OsciLeft = 40;
    Setup::Settings.OsciTop = 60;
    Setup::Settings.OsciWidth = 400;
    Setup::Settings.OsciHeight = 289;
    OsciDialog::ModuleInit();
    OsciDialog::InitModule();
    ASSERT_TRUE(OsciDialog::Initialize());
    // Its page: the whole sweep; no zero line (sweep 1's step lies at 0 A),
    // each sweep drawn on a page of its own.
    Setup::Settings.ZeroLine = false;
    Setup::Settings.OverlaySweeps = Setup::Settings.OverlayAll = Setup::Settings.OverlayTraces = false;
    StimBase::State.PageNumber = 1.0;
    Setup::Settings.StartTime = StimBase::State.DisplayStart = 0.0;
    Setup::Settings.EndTime = StimBase::State.DisplayEnd = 1.0;
    struct Closed {
      ~Closed() { OsciDialog::Shutdown(); }
    } closed;
    // After each show: of the step's samples where the two sweeps lie at
    // least 3 rows apart in the oscilloscope's scale, how many of sweep 1's
    // and of sweep 2's places are inked.
    auto inked = [&]() {
      Graphics::GraphicsWindow* w = Display::GetOffScreenSurface();
      std::pair<int32_t, int32_t> hits{0, 0};
      if (w == nullptr || w->offscreenPixels == nullptr) return std::pair<int32_t, int32_t>{-1, -1};
      std::map<uint32_t, int32_t> seen;
      for (int v = w->top + 1; v < w->bottom; ++v) ++seen[ToolkitDraw::GetPixel32(w->offscreenPixels, 200, v)];
      uint32_t paper = seen.begin()->first;
      for (const auto& [pixel, n] : seen) paper = n > seen[paper] ? pixel : paper;
      // The page, the whole sweep, on the columns left + 1 .. right - 1;
      // the trace's window YBottom .. YTop on the rows bottom - 1 .. top + 1.
      const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
      const TraceRecord* t = TraceOf(series, 1);
      const double duration = t->XInterval * t->DataPoints;
      auto column = [&](double x) {
        return static_cast<int32_t>(std::lround(w->left + 1 + x / duration * (w->right - w->left - 2)));
      };
      auto row = [&](double y) {
        return static_cast<int32_t>(std::lround(w->bottom - 1 - (y - e.YBottom) / (e.YTop - e.YBottom) * (w->bottom - w->top - 2)));
      };
      for (size_t i = 150; i < 550; ++i) {  // the step, after its transient
        const double x = t->XInterval * static_cast<double>(i);
        const int32_t h1 = column(x), h2 = h1, v1 = row(stored[0][i]), v2 = row(stored[1][i]);
        if (std::abs(v1 - v2) < 3 || v1 <= w->top || v2 <= w->top || v1 >= w->bottom || v2 >= w->bottom) continue;
        hits.first += ToolkitDraw::GetPixel32(w->offscreenPixels, h1, v1) != paper ? 1 : 0;
        hits.second += ToolkitDraw::GetPixel32(w->offscreenPixels, h2, v2) != paper ? 1 : 0;
      }
      return hits;
    };
    TreeProcs::NewSelection(second, false);
    Pick(MainMenus::ReplayMenu, "Show");
    const auto alone = inked();
    EXPECT_GT(alone.second, 300) << "sweep 2 shown alone";
    TreeProcs::NewSelection(series, false);
    Pick(MainMenus::ReplayMenu, "  Show Target");
    const auto marked = inked();
    EXPECT_GT(marked.first, 300) << "sweep 1 shown";
    EXPECT_LT(marked.second, 10) << "sweep 2 not shown";
  }

  ExportSettings();
  Setup::Settings.ExportSweep = false;
  Setup::Settings.EndTime = 0.5;  // the page: the first half of the sweep
  Format("ASCII");
  const struct {
    const char* item;
    size_t rows;  // 70 ms at 100 us: 700 samples, the page's half 350
  } items[] = {{"  Export Target", 350}, {"  Export Full Target", 700}};
  for (const auto& c : items) {
    SCOPED_TRACE(c.item);
    std::filesystem::remove(Beside(".asc"));
    TreeProcs::NewSelection(series, false);
    Pick(MainMenus::ReplayMenu, c.item);
    const std::vector<std::string> lines = exporttest::ReadLines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error << Lines();
    int32_t blocks = 0;
    size_t rows = 0;
    for (const std::string& line : lines) {
      if (line.rfind("\"Index\"", 0) == 0) {
        ++blocks;
        continue;
      }
      const std::vector<std::string> f = exporttest::SplitFields(line);
      if (blocks == 0 || f.size() != 3u) continue;
      const size_t index = static_cast<size_t>(std::stoi(f[0]));
      ASSERT_LT(index, stored[0].size()) << line;
      EXPECT_TRUE(Near(std::stod(f[2]), stored[0][index], 1e-5)) << line << " sweep 1 stored " << stored[0][index];
      ++rows;
    }
    EXPECT_EQ(blocks, 1) << "the marked sweep alone";
    EXPECT_EQ(rows, c.rows);
  }

  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    SCOPED_TRACE("  Print Target");
    PrintPdf() = P("marked.pdf");
    ToolkitDialogs::SetResponder(&AnswerPrint, nullptr);
    StimBase::State.ShowAlerts = true;
    Format("Printer");
    TreeProcs::NewSelection(series, false);
    Pick(MainMenus::ReplayMenu, "  Print Target");
    StimBase::State.ShowAlerts = false;
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    Printer::Initialize();  // the printing job, kept for the program's run, let go
    ASSERT_TRUE(std::filesystem::exists(PrintPdf())) << ExpBase::Error << Lines();
    const std::string text = exporttest::CommandOutput("pdftotext '" + PrintPdf() + "' - 2>/dev/null");
    EXPECT_NE(text.find("rig_1_1_1"), std::string::npos) << text;
    EXPECT_EQ(text.find("rig_1_1_2"), std::string::npos) << text;
  }
}

// The user quits while a long series runs (File ▸ Quit, "Exit"): the sweep
// in flight at that moment is either whole in the experiment or not in it.
// The experiment closes as the shutdown closes it; reopened, every sweep it
// holds has its samples in the file, and the Replay menu's ASCII export of
// the series writes a block for each of them.
TEST_F(ReplayExportRig, AQuitInTheMiddleOfASweepLeavesOnlyWholeSweepsThatAllExport) {
  step->NumberSweeps = 40;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  // On until the fifth sweep's step is half recorded (the sweep lasts 70 ms).
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  const double end = RigClock() + 30.0;
  bool inFlight = false;
  ProtRun::NextProtocol();
  while (StimBase::State.ProtocolRunning && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
    if (d.Sweep != nullptr && d.SweepNumber == 5 && d.DovurKind == StimRun::MainDovur && !d.SweepComplete &&
        !d.WaitingForNextSweep && RigClock() >= d.DovurStart + 0.035) {
      inFlight = true;
      break;
    }
  }
  ASSERT_TRUE(inFlight) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 5) << "four sweeps done, the fifth under way";

  // Ctrl-Q: "Exit" without saving the configuration.
  Setup::Settings.VerifyExit = true;
  Setup::Settings.StoreOnExit = false;
  Alert::QueueAnswers({2});
  Pick(ModMenus::FileMenu, "Quit");
  ASSERT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_FALSE(StimBase::State.Acquiring);
  // The shutdown closes the experiment, storing it.
  FileIO::CloseFiles(true);
  StimBase::State.ProgramStatus = StimBase::StatusRunning;

  Strings::AssignStd(Setup::Settings.DataFile, P("rig.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Lines();
  TreeProcs::FileOpenedOrMerged();
  series = static_cast<SeriesRecord*>(Tree::SearchFirst(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  const int32_t sweeps = Tree::Entries(series);
  EXPECT_TRUE(sweeps == 4 || sweeps == 5) << sweeps;
  const int32_t points = 700;  // 70 ms at 100 us
  for (int32_t w = 1; w <= sweeps; ++w) {
    EXPECT_EQ(StoredSamples(TraceOf(series, w)).size(), static_cast<size_t>(points)) << "sweep " << w;
  }

  TreeProcs::NewSelection(series, false);
  Setup::Settings.ExportSweep = true;
  Setup::Settings.ExportStimulus = false;
  Setup::Settings.ExportOnline = 0;
  Setup::Settings.ASCIIHeaders = true;
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 1.0;
  Format("ASCII");
  NotebookCapture::ClearLines();
  Pick(MainMenus::ReplayMenu, "Export");
  int32_t blocks = 0;
  for (const std::string& line : exporttest::ReadLines(Beside(".asc"))) {
    if (line.rfind("\"Index\"", 0) == 0) ++blocks;
  }
  EXPECT_EQ(blocks, sweeps) << Lines();
  EXPECT_EQ(Lines().find("Problems generating ASCII data."), std::string::npos) << Lines();
}


// An experiment cut short (a crash, a full disk) holds a sweep whose
// samples are not in its file: each export writes the other sweeps and
// names the one it skipped, rather than stopping at it.
TEST_F(ReplayExportRig, ASweepWithoutSamplesInTheFileIsSkippedAndNamed) {
  step->NumberSweeps = 3;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 3);
  // The second sweep's trace as a file cut behind the first sweep leaves it.
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  TraceOf(series, 2)->DataOffset = static_cast<int32_t>(std::filesystem::file_size(path)) + 4096;
  Setup::Settings.ExportSweep = true;
  Setup::Settings.ExportStimulus = false;
  Setup::Settings.ExportOnline = 0;
  Setup::Settings.ASCIIHeaders = true;
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 1.0;
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;
  Setup::Settings.IgorMode = 2;
  const struct {
    const char* format;
    const char* extension;
    const char* header;  // the line that starts each sweep's part
  } cases[] = {{"ASCII", ".asc", "\"Index\""}, {"Igor Pro", ".itx", "WAVES"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TreeProcs::NewSelection(series, false);
    NotebookCapture::ClearLines();
    Format(c.format);
    Pick(MainMenus::ReplayMenu, "Export");
    int32_t parts = 0;
    for (const std::string& line : exporttest::ReadLines(Beside(c.extension))) {
      if (line.rfind(c.header, 0) == 0) ++parts;
    }
    EXPECT_EQ(parts, 2) << "sweeps 1 and 3" << Lines();
    EXPECT_NE(Lines().find("Export: sweep 1_1_2 skipped"), std::string::npos) << Lines();
    EXPECT_NE(Lines().find("Export: 1 sweep skipped, the others written."), std::string::npos) << Lines();
  }
}

// The time column of the ASCII export, and the x scale of the Igor text
// waves, under each of the "Export Format"
// submenu's time modes: the sample interval from the sweep's own origin,
// which is 0, the sweep's time less its series' time, the time of day of the
// sweep's timer, or the sweep's time less the first exported sweep's time.
// The expected origins come from the times the rig stored in the records;
// the group exported holds two series, the second recorded after the first.
TEST_F(ReplayExportRig, TheTimeModesCountTheTimeColumnFromTheRecordedTimes) {
  step->NumberSweeps = kSweeps;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
  ASSERT_EQ(Tree::Entries(group), 2);
  auto* first = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  auto* second = static_cast<SeriesRecord*>(Tree::Get(group, 2));
  ASSERT_EQ(Tree::Entries(first), kSweeps);
  ASSERT_EQ(Tree::Entries(second), kSweeps);
  auto* firstSweep = static_cast<SweepRecord*>(Tree::Get(first, 1));
  ASSERT_GT(static_cast<SweepRecord*>(Tree::Get(second, 1))->Time, firstSweep->Time) << "recorded one after the other";
  ASSERT_GT(firstSweep->Timer - std::floor(firstSweep->Timer / 86400.0) * 86400.0, 1.0) << "a time of day";
  ExportSettings();
  const struct {
    const char* item;
    double (*origin)(const SeriesRecord*, const SweepRecord* sweep, const SweepRecord* first);
  } modes[] = {
      {"Trace Time relative to Sweep", [](const SeriesRecord*, const SweepRecord*, const SweepRecord*) { return 0.0; }},
      {"Trace Time relative to Series",
       [](const SeriesRecord* s, const SweepRecord* w, const SweepRecord*) { return w->Time - s->Time; }},
      {"Trace Time relative to Timer",
       [](const SeriesRecord*, const SweepRecord* w, const SweepRecord*) {
         return w->Timer - std::floor(w->Timer / 86400.0) * 86400.0;  // the time of day
       }},
      {"Relative Trace Time",
       [](const SeriesRecord*, const SweepRecord* w, const SweepRecord* f) { return w->Time - f->Time; }},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.item);
    std::filesystem::remove(Beside(".asc"));
    Format(m.item);
    Format("ASCII");
    TreeProcs::NewSelection(group, false);
    Pick(MainMenus::ReplayMenu, "Export");
    const std::vector<std::string> lines = exporttest::ReadLines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error << Lines();
    int32_t block = 0;  // the sweeps in tree order: the first series', then the second's
    size_t rows = 0;
    for (const std::string& line : lines) {
      if (line.rfind("\"Index\"", 0) == 0) {
        ++block;
        continue;
      }
      const std::vector<std::string> f = exporttest::SplitFields(line);
      if (block == 0 || block > 2 * kSweeps || f.size() != 3u) continue;
      SeriesRecord* series = block <= kSweeps ? first : second;
      const int32_t sweep = (block - 1) % kSweeps + 1;
      auto* w = static_cast<SweepRecord*>(Tree::Get(series, sweep));
      const TraceRecord* trace = TraceOf(series, sweep);
      const double index = std::stod(f[0]);
      const double want = m.origin(series, w, firstSweep) + trace->XStart + trace->XInterval * index;
      // The column's digits: a billionth of the value (seconds of
      // the day), or a thousandth of the sample interval.
      EXPECT_NEAR(std::stod(f[1]), want, 1e-9 * std::fabs(want) + 1e-3 * trace->XInterval) << line;
      ++rows;
    }
    EXPECT_EQ(block, 2 * kSweeps);
    EXPECT_EQ(rows, 2u * kSweeps * 700u);

    // Igor text: each wave's x scale starts at the same origin.
    std::filesystem::remove(Beside(".itx"));
    Setup::Settings.IgorOS = 2;
    Setup::Settings.IgorGraph = false;
    Setup::Settings.IgorLayout = false;
    Setup::Settings.IgorMode = 2;
    Format("Igor Pro");
    TreeProcs::NewSelection(group, false);
    Pick(MainMenus::ReplayMenu, "Export");
    std::map<std::string, std::pair<double, double>> scales;
    const auto waves = exporttest::IgorTextWaves(exporttest::ReadLines(Beside(".itx")), scales);
    ASSERT_EQ(waves.size(), 2u * kSweeps) << ExpBase::Error << Lines();
    for (const auto& [name, samples] : waves) {
      // The name ends in _<series>_<sweep>_1.
      const int32_t seriesNumber = name[name.size() - 5] - '0', sweep = name[name.size() - 3] - '0';
      ASSERT_TRUE(seriesNumber >= 1 && seriesNumber <= 2 && sweep >= 1 && sweep <= kSweeps) << name;
      SeriesRecord* s = seriesNumber == 1 ? first : second;
      auto* w = static_cast<SweepRecord*>(Tree::Get(s, sweep));
      const double want = m.origin(s, w, firstSweep) + TraceOf(s, sweep)->XStart;
      ASSERT_EQ(scales.count(name), 1u) << name;
      EXPECT_NEAR(scales[name].first, want, 1e-9 * std::fabs(want) + 1e-9) << name;
    }

    // MAT: each trace's matrix, its first column the time from the same
    // origin, a sample interval a row.
    std::filesystem::remove(Beside(".mat"));
    Format("MatLab");
    TreeProcs::NewSelection(group, false);
    Pick(MainMenus::ReplayMenu, "Export");
    const auto matrices = exporttest::MatDoubles(exporttest::ReadFile(Beside(".mat")));
    for (SeriesRecord* s : {first, second}) {
      for (int32_t sweep = 1; sweep <= kSweeps; ++sweep) {
        auto* w = static_cast<SweepRecord*>(Tree::Get(s, sweep));
        TraceRecord* trace = TraceOf(s, sweep);
        char name[32] = "Trace_";
        TreeTools::AppendLabel(trace, name);
        SCOPED_TRACE(name);
        ASSERT_EQ(matrices.count(name), 1u) << ExpBase::Error << Lines();
        const exporttest::MatMatrix& mat = matrices.at(name);
        ASSERT_EQ(mat.rows, 700);
        ASSERT_EQ(mat.columns, 2);
        const double origin = m.origin(s, w, firstSweep) + trace->XStart;
        for (int32_t row : {0, 1, 350, 699}) {
          const double want = origin + trace->XInterval * row;
          EXPECT_NEAR(mat.At(row, 0), want, 1e-12 * std::fabs(want) + 1e-6 * trace->XInterval) << row;
        }
      }
    }
  }
}

// A series recorded under an analysis (each sweep's steady current over
// the last fifth of the step, drawn over the sweep count in Analysis
// Window 1) and exported in the two analysis modes of the "Export Mode"
// menu: the files hold the values the analysis gave, which are the cell's
// steady currents.
TEST_F(ReplayExportRig, TheAnalysisOfARecordedSeriesExportsInBothAnalysisModes) {
  StepFrom(-0.05, 0.01);
  OnlineSettings(16);
  OnlineWindowSettings();
  analysistest::Analysis analysis;
  analysis.Create(16);
  analysis.Add(0)->ToNotebook = false;  // 1 sweep count
  OnlineFunctionRecord* mean = analysis.Add(10);  // 2 the steady current
  mean->LBound = 0.8;
  mean->RBound = 1.0;
  analysis.root->GraphWindow[0] = 1;
  OnlineGraphRecord& graph = analysis.method->Graph[0];
  graph.On = true;
  graph.Entry[0].On = true;
  graph.Entry[0].XFunction = 1;
  graph.Entry[0].YFunction = 2;
  OnlineGraphs::ModuleInit();
  OnlineGraphs::InitModule();
  ASSERT_TRUE(OnlineGraphs::Initialize());
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  const double gIn = 1 / 10e9 + 1 / (5e6 + 500e6);
  std::vector<double> means;
  for (int32_t k = 0; k < kSweeps; ++k) {
    means.push_back(OnlineRun::GetResult_Y(k, 0, 0));
    const double steady = (-0.05 + 0.01 * k) * gIn;
    EXPECT_NEAR(means.back(), steady, 0.01 * std::fabs(steady)) << k;
  }
  TreeProcs::NewSelection(series, false);
  ExportSettings();
  Setup::Settings.ExportSweep = false;
  const auto mode = [](const char* text) {
    ModMenus::ExecuteMenuProc(MainMenus::ExpModeMenu, menutest::Item(MainMenus::ExpModeMenu, text));
  };
  // "Analysis - Graphs": the graph's table, sweep count and mean a row.
  mode("Analysis - Graphs");
  Format("ASCII");
  ASSERT_EQ(Setup::Settings.ExportOnline, 1);
  Pick(MainMenus::ReplayMenu, "Export");
  {
    const std::vector<std::string> lines = exporttest::ReadLines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error << Lines();
    EXPECT_EQ(lines[0], "Series_1_1");
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind("\"Index\"", 0) != 0) ++at;
    ASSERT_LT(at, lines.size());
    std::vector<std::string> titles = exporttest::SplitFields(lines[at]);
    for (std::string& t : titles) t.erase(0, t.find_first_not_of(' ')), t.erase(t.find_last_not_of(' ') + 1);
    EXPECT_EQ(titles, (std::vector<std::string>{"\"Index\"", "\"SweepC\"", "\"Mean[A]\""}));
    ASSERT_EQ(lines.size(), at + 1 + kSweeps);
    for (int32_t k = 0; k < kSweeps; ++k) {
      const std::vector<std::string> f = exporttest::SplitFields(lines[at + 1 + static_cast<size_t>(k)]);
      ASSERT_EQ(f.size(), 3u);
      EXPECT_EQ(std::stoi(f[0]), k);
      EXPECT_EQ(std::stod(f[1]), k + 1);
      EXPECT_NEAR(std::stod(f[2]), means[static_cast<size_t>(k)], 1e-9 * std::fabs(means[static_cast<size_t>(k)]));
    }
  }
  // MAT and Igor text. A graph that keeps the results of every series
  // ("Overlay", as a new graph starts) goes out once, after the series, by
  // the file body and its slot alone; one that does not, with each series,
  // named with the group's and the series' numbers too. MAT: a matrix a
  // graph, a row a result: the sweep count, then the mean.
  // Igor text: an X and a Y wave of the graph's entry (after the names: the
  // slot, the entry and the function's name; the file body made a legal
  // wave name of four characters at least: "rigx"), a value a result; with
  // "Igor - Make Graphs" a graph window named like the matrix (on that body)
  // and titled after the data file.
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = true;
  Setup::Settings.IgorLayout = false;
  Setup::Settings.IgorMode = 2;
  const struct {
    bool overlay;
    const char *matrix, *waves, *graph;
  } graphs[] = {{true, "rig_Online1", "rigx_1_1_", "rigx_Online1"},
                {false, "rig_1_1_Online1", "rigx_1_1_1_1_", "rigx_1_1_Online1"}};
  for (const auto& g : graphs) {
    SCOPED_TRACE(g.matrix);
    graph.Overlay = g.overlay;
    std::filesystem::remove(Beside(".mat"));
    Format("MatLab");
    ASSERT_EQ(Setup::Settings.ExportOnline, 1) << "the mode stays with the format";
    Pick(MainMenus::ReplayMenu, "Export");
    ASSERT_TRUE(std::filesystem::exists(Beside(".mat"))) << ExpBase::Error << Lines();
    const auto matrices = exporttest::MatDoubles(exporttest::ReadFile(Beside(".mat")));
    ASSERT_EQ(matrices.size(), 1u) << "the graph alone, no trace with \"Traces\" off";
    ASSERT_EQ(matrices.count(g.matrix), 1u) << matrices.begin()->first;
    const exporttest::MatMatrix& mat = matrices.at(g.matrix);
    ASSERT_EQ(mat.rows, kSweeps);
    ASSERT_EQ(mat.columns, 2);
    for (int32_t k = 0; k < kSweeps; ++k) {
      EXPECT_EQ(mat.At(k, 0), k + 1);
      EXPECT_NEAR(mat.At(k, 1), means[static_cast<size_t>(k)], 1e-12 * std::fabs(means[static_cast<size_t>(k)]));
    }
    std::filesystem::remove(Beside(".itx"));
    Format("Igor Pro");
    ASSERT_EQ(Setup::Settings.ExportOnline, 1);
    Pick(MainMenus::ReplayMenu, "Export");
    std::map<std::string, std::pair<double, double>> scales;
    const std::vector<std::string> itx = exporttest::ReadLines(Beside(".itx"));
    const auto waves = exporttest::IgorTextWaves(itx, scales);
    const auto hasLine = [&itx](const std::string& start, const std::string& part) {
      for (const std::string& line : itx)
        if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(hasLine("X DoWindow/C " + std::string(g.graph), "")) << g.graph;
    EXPECT_TRUE(hasLine("X Display ", "as \"" + std::string(g.matrix) + "\"")) << "titled " << g.matrix;
    const std::string xName = std::string(g.waves) + "SweepC_X", yName = std::string(g.waves) + "Mean_Y";
    ASSERT_EQ(waves.count(xName), 1u) << ::testing::PrintToString(waves) << Lines();
    ASSERT_EQ(waves.count(yName), 1u);
    EXPECT_EQ(waves.size(), 2u) << "no trace waves with \"Traces\" off";
    const std::vector<double>& x = waves.at(xName);
    const std::vector<double>& y = waves.at(yName);
    ASSERT_EQ(x.size(), static_cast<size_t>(kSweeps));
    ASSERT_EQ(y.size(), static_cast<size_t>(kSweeps));
    for (int32_t k = 0; k < kSweeps; ++k) {
      EXPECT_EQ(x[static_cast<size_t>(k)], k + 1);
      EXPECT_NEAR(y[static_cast<size_t>(k)], means[static_cast<size_t>(k)],
                  1e-7 * std::fabs(means[static_cast<size_t>(k)]));
    }
  }
  graph.Overlay = true;
  Format("ASCII");

  // "Analysis - Notebook": the lines the analysis wrote to the Notebook as
  // the export replayed the series, after the series' line.
  mode("Analysis - Notebook");
  ASSERT_EQ(Setup::Settings.ExportOnline, 2);
  std::filesystem::remove(Beside(".asc"));  // no overwrite question: alerts are off
  NotebookCapture::ClearLines();
  Pick(MainMenus::ReplayMenu, "Export");
  {
    std::vector<std::string> expected = {"Series_1_1"};
    for (const auto& l : NotebookCapture::Lines()) expected.push_back(l.text);
    expected.push_back("");
    ASSERT_EQ(expected.size(), 5u) << Lines();  // the header and a line per sweep
    const std::vector<std::string> lines = exporttest::ReadLines(Beside(".asc"));
    EXPECT_EQ(lines, expected);
    // Each sweep's line: its number and its mean, at the Notebook's digits.
    for (int32_t k = 0; k < kSweeps; ++k) {
      const std::vector<std::string> f = exporttest::SplitFields(expected[2 + static_cast<size_t>(k)], ",");
      ASSERT_EQ(f.size(), 2u);
      EXPECT_EQ(std::stoi(f[0]), k + 1);
      EXPECT_NEAR(std::stod(f[1]), means[static_cast<size_t>(k)], 0.05 * std::fabs(means[static_cast<size_t>(k)]));
    }
  }
  OnlineGraphs::Shutdown();
}

// The Calculator over a recorded series: two sweeps stepped to -50 and
// -40 mV into the model cell under an analysis whose function 2 is the
// steady current of the step. "F(2)*1e12", typed into the expression field
// as a user types it, gives the last sweep's steady current in pA, which is
// the cell's (-40 mV times its input conductance). "SAVE" makes a new
// equations file; the expression, named "steady" and saved with "Save
// Equation" (its question answered Yes), is a line of that file. With
// another expression typed, an unknown name leaves it; "steady" typed again
// loads the saved expression and evaluates it.
TEST_F(ReplayExportRig, TheCalculatorEvaluatesRecordedValuesAndKeepsEquations) {
  StepFrom(-0.05, 0.01);
  OnlineSettings(16);
  analysistest::Analysis analysis;
  analysis.Create(16);
  analysis.Add(0)->ToNotebook = false;  // 1 sweep count
  OnlineFunctionRecord* mean = analysis.Add(10);  // 2 the steady current
  mean->LBound = 0.8;
  mean->RBound = 1.0;
  ASSERT_NE(Record(), nullptr);
  const double gIn = 1 / 10e9 + 1 / (5e6 + 500e6);
  const double steady = (-0.05 + 0.01 * (kSweeps - 1)) * gIn * 1e12;

  Setup::Settings.CalculatorShow = true;
  Setup::Settings.EquationsFile[0] = 0;
  Calculator::InitModule();
  ASSERT_TRUE(Calculator::Initialize());
  struct Closed {
    ~Closed() { Calculator::Shutdown(); }
  } closed;
  DialogTypes::DialogRecord& d = Calculator::Dialog;
  // A click on an item; with text, a second click opens the field, its old
  // text is deleted with the delete key, the keys are typed and Return ends the
  // entry; run through the main loop.
  auto click = [&](int32_t n, const char* text = nullptr) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    const DialogTypes::Rect& r = DialogTypes::ItemOf(d, n)->rect;
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(d.macWindow);
    const ToolkitTypes::Point at{static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                                 static_cast<int16_t>(content.left + (r.left + r.right) / 2)};
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    if (text != nullptr) {
      ToolkitEvents::PostClick(at);
      for (int k = 0; k < 40; ++k) ToolkitEvents::PostKeyDown(8, 0x33);  // more than the old text holds
      ToolkitEvents::PostText(text);
      ToolkitEvents::PostKeyDown(13, 0x24);
    }
    for (int idle = 0, passes = 0; idle < 3 && passes < 50; ++passes) idle = ModDialogLoop::DoPoll(true) ? 0 : idle + 1;
  };
  auto result = [&] { return DialogTypes::ValueAsReal(*DialogTypes::ItemOf(d, 7)); };

  click(1, "F(2)*1e12");
  EXPECT_STREQ(Calculator::ParserString, "F(2)*1e12");
  EXPECT_EQ(Calculator::ErrorIndex, -1) << Calculator::ParserError;
  EXPECT_NEAR(result(), steady, 0.01 * std::fabs(steady)) << "pA";

  Choosing("calc.txt");
  click(9);
  Chosen();
  ASSERT_TRUE(std::filesystem::exists(P("calc.txt"))) << Lines() << ::testing::PrintToString(Alert::Messages());
  click(3, "steady");
  Alert::QueueAnswers({1});  // "Yes": save as a new entry
  click(5);
  bool saved = false;
  for (const std::string& line : exporttest::ReadLines(P("calc.txt"))) {
    saved = saved || (line.rfind("@steady", 0) == 0 && line.find("F(2)*1e12") != std::string::npos);
  }
  EXPECT_TRUE(saved) << exporttest::ReadFile(P("calc.txt"));

  click(1, "2+2");
  EXPECT_DOUBLE_EQ(result(), 4.0);
  click(3, "other");
  EXPECT_STREQ(Calculator::ParserString, "2+2") << "no equation of that name";
  click(3, "steady");
  EXPECT_STREQ(Calculator::ParserString, "F(2)*1e12") << Lines();
  EXPECT_NEAR(result(), steady, 0.01 * std::fabs(steady)) << "loaded and evaluated";
}

// An experiment whose name holds a dot, "Cell.2.dat", and a protocol's
// Export events without a file name, one for each recorded sweep: each
// target's file is named after the experiment and the target ("Cell.2" and
// "_1_1_1"), in the ASCII, Igor (binary waves, their folder named after the
// ".itx") and MAT formats, and holds its own sweep. A picture export names
// its folder and pictures "Cell.2" too.
TEST_F(ReplayExportRig, ExportEventsOfAnExperimentNamedWithADotNameEachTargetsFile) {
  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, P("Cell.2.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
  TreeProcs::FileOpenedOrMerged();
  ASSERT_EQ(Strings::ToStd(StimBase::State.DataFile.DataFileName), P("Cell.2.dat"));
  ASSERT_NE(Record(), nullptr);
  ExportSettings();
  Setup::Settings.IgorMode = 1;  // binary waves in a folder beside the ".itx"
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;
  auto exportEvent = [&](const char* target) {
    ProtBase::TextParams& e = Add(ProtBase::Export)->Params.Text;
    Strings::Assign(e.Text2, Strings::CStr::Z(target));
    e.Flag2 = 1;  // overwrite
  };
  const struct {
    int8_t format;
    const char* extension;
    std::string mark[kSweeps];  // what names each sweep's data in its file
  } cases[] = {
      {0, ".asc", {"Sweep_1_1_1", "Sweep_1_1_2"}},
      {1, ".itx", {"_1_1_1_1", "_1_1_2_1"}},
      {2, ".mat", {"Trace_1_1_1_1", "Trace_1_1_2_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    Setup::Settings.ExportTarget = c.format;
    ExpBase::FileName[0] = 0;
    ClearProtocol();
    exportEvent("1 1 1");
    exportEvent("1 1 2");
    ASSERT_TRUE(RunProtocol()) << Lines();
    EXPECT_FALSE(std::filesystem::exists(P(std::string("Cell") + c.extension)));
    for (int32_t w = 1; w <= kSweeps; ++w) {
      const std::string file = P("Cell.2_1_1_" + std::to_string(w) + c.extension);
      const std::string bytes = exporttest::ReadFile(file);
      ASSERT_FALSE(bytes.empty()) << file << Lines();
      EXPECT_NE(bytes.find(c.mark[w - 1]), std::string::npos) << file;
      EXPECT_EQ(bytes.find(c.mark[kSweeps - w]), std::string::npos) << file << " holds the other sweep";
      if (c.format == 1) {
        EXPECT_TRUE(std::filesystem::is_directory(P("Cell.2_1_1_" + std::to_string(w) + "_Waves"))) << file;
      }
    }
  }

  // Pictures are drawn in the oscilloscope window.
  OsciDialog::ModuleInit();
  OsciDialog::InitModule();
  ASSERT_TRUE(OsciDialog::Initialize());
  struct Closed {
    ~Closed() { OsciDialog::Shutdown(); }
  } closed;
  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  Setup::Settings.ExportTarget = 3;
  ExpBase::FileName[0] = 0;
  ClearProtocol();
  exportEvent("1 1 1");
  ASSERT_TRUE(RunProtocol()) << Lines();
  EXPECT_TRUE(std::filesystem::exists(P("Cell.2/Cell.2_1_1_1.Pict"))) << ExpBase::Error << Lines();
  EXPECT_FALSE(std::filesystem::exists(P("Cell")));
}

// A protocol that prints each sweep (Export events, format "Printer"):
// every print is a printout of its own beside the experiment, the first
// named after it, the next ones numbered; a second run adds its own and
// leaves the earlier ones as they were. Nothing goes to the current folder.
TEST_F(ReplayExportRig, AProtocolPrintingEachSweepKeepsEveryPrintout) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  SeriesRecord* series = Record();
  ASSERT_NE(series, nullptr);
  ExportSettings();
  Setup::Settings.ExportTarget = 4;  // the printer
  ClearProtocol();
  for (const char* target : {"1 1 1", "1 1 2"}) {
    Strings::Assign(Add(ProtBase::Export)->Params.Text.Text2, Strings::CStr::Z(target));
  }
  const auto text = [&](const std::string& pdf) {
    return exporttest::CommandOutput("pdftotext '" + pdf + "' - 2>/dev/null");
  };
  ASSERT_TRUE(RunProtocol()) << Lines();
  const std::string first = text(Beside(".pdf")), second = text(Beside("-2.pdf"));
  EXPECT_NE(first.find("rig_1_1_1"), std::string::npos) << first;
  EXPECT_EQ(first.find("rig_1_1_2"), std::string::npos) << first;
  EXPECT_NE(second.find("rig_1_1_2"), std::string::npos) << second;
  EXPECT_EQ(second.find("rig_1_1_1"), std::string::npos) << second;
  EXPECT_FALSE(std::filesystem::exists("Torvane.pdf"));

  ASSERT_TRUE(RunProtocol()) << Lines();
  EXPECT_EQ(text(Beside(".pdf")), first) << "the first printout stays";
  EXPECT_EQ(text(Beside("-2.pdf")), second);
  EXPECT_NE(text(Beside("-3.pdf")).find("rig_1_1_1"), std::string::npos);
  EXPECT_NE(text(Beside("-4.pdf")).find("rig_1_1_2"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Beside("-5.pdf")));
  Printer::Initialize();  // the printing job, kept for the program's run, let go
}

// Replay > Print of a recorded sweep (-70 mV stepping to 0 mV for 50 ms of
// 70 ms), one cell a page, rendered back from the PDF at the page's own
// resolution (the page is drawn in pixels, so the PDF holds no path to
// read). The trace spans the cell; the rows of its two levels set the scale
// of the current, and with it every column holds ink where the samples
// drawn there lie, transients and edges included.
TEST_F(ReplayExportRig, APrintedSweepDrawsItsSamples) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils are missing";
  step->NumberSweeps = 1;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  const std::vector<double> s = StoredSamples(TraceOf(series, 1));
  ASSERT_EQ(s.size(), 700u);
  Setup::Settings.PrinterParams.Values[0] = Setup::Settings.PrinterParams.Values[1] = 1;
  Setup::Settings.PrinterParams.PrintFrame = false;
  Setup::Settings.PrinterParams.PrintComment = false;
  Setup::Settings.ZeroLine = false;  // the step's level lies at 0 A
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 1.0;
  PrintPdf() = P("sweep.pdf");
  ToolkitDialogs::SetResponder(&AnswerPrint, nullptr);
  StimBase::State.ShowAlerts = true;
  Format("Printer");
  TreeProcs::NewSelection(Tree::Get(series, 1), false);
  Pick(MainMenus::ReplayMenu, "Print");
  StimBase::State.ShowAlerts = false;
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  Printer::Initialize();
  ASSERT_TRUE(std::filesystem::exists(PrintPdf())) << ExpBase::Error << Lines();
  const std::string pgm = exporttest::CommandOutput("pdftoppm -gray -r 300 -f 1 -l 1 '" + PrintPdf() + "' 2>/dev/null");
  int width = 0, height = 0, depth = 0, used = 0;
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &depth, &used), 3);
  const auto* pixels = reinterpret_cast<const unsigned char*>(pgm.data()) + used + 1;
  ASSERT_GE(pgm.size(), static_cast<size_t>(used + 1) + static_cast<size_t>(width) * static_cast<size_t>(height));
  auto ink = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && pixels[y * width + x] < 80; };
  // The trace runs across the cell: from the first to the last inked column.
  int left = width, right = -1;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      if (ink(x, y)) left = std::min(left, x), right = std::max(right, x);
    }
  }
  ASSERT_GT(right - left, width / 2) << "a trace across the page";
  const double n = static_cast<double>(s.size());
  auto column = [&](size_t i) { return left + static_cast<double>(i) / (n - 1) * (right - left); };
  // The median inked row over the columns of samples from .. to, where no
  // text of the cell lies (the end of the sweep, the step's second half).
  auto levelRow = [&](size_t from, size_t to, double& current) {
    std::vector<int> rows;
    current = 0;
    for (size_t i = from; i < to; ++i) {
      current += s[i] / static_cast<double>(to - from);
      const int x = static_cast<int>(std::lround(column(i)));
      for (int y = 0; y < height; ++y) {
        if (ink(x, y)) rows.push_back(y);
      }
    }
    std::sort(rows.begin(), rows.end());
    return rows.empty() ? -1.0 : static_cast<double>(rows[rows.size() / 2]);
  };
  double iHold = 0, iStep = 0;
  const double rHold = levelRow(640, 695, iHold), rStep = levelRow(350, 550, iStep);
  ASSERT_GT(std::fabs(iHold - iStep), 5e-11) << "the step changes the current";
  const double b = (rHold - rStep) / (iHold - iStep), a = rHold - b * iHold;
  ASSERT_LT(b, 0) << "a larger current is drawn higher";
  // Samples beyond the oscilloscope's range are drawn at its edge.
  const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
  const double top = a + b * e.YTop, bottom = a + b * e.YBottom;
  const double spacing = (right - left) / (n - 1);
  // The line's width, and the scale's error taken out to the range's edge.
  const int slack = 2 + static_cast<int>((bottom - top) / 200);
  int missed = 0;
  for (int x = left; x <= right && missed < 5; ++x) {
    double lo = 1e300, hi = -1e300;
    for (size_t i = 0; i < s.size(); ++i) {
      if (std::fabs(column(i) - x) > 2 * spacing + 2) continue;  // within two samples
      const double y = std::clamp(a + b * s[i], top, bottom);
      lo = std::min(lo, y), hi = std::max(hi, y);
    }
    bool found = false;
    for (int y = static_cast<int>(lo) - slack; y <= static_cast<int>(hi) + slack && !found; ++y) found = ink(x, y);
    if (!found) {
      ADD_FAILURE() << "column " << x << " of " << left << ".." << right << ": no ink between rows " << lo << " and "
                    << hi;
      ++missed;
    }
  }
}

}  // namespace
