// The analysis graphs in the exports: graphs of an active analysis method
// with results the test stores in their rings, written as ASCII columns
// (also through a whole series export), MAT matrices and Igor waves and
// graphs; which graphs each level writes, the names, the no-analysis line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "records/Tree.h"
#include "replay/TreeProcs.h"
#include "export/base/ExpBase.h"
#include "export/MatFile.h"
#include "export/ExpIgor.h"
#include "export/OnlineExport.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/export/ExportTestSupport.h"

namespace {

using exporttest::ExportTest;

class OnlineExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    Setup::Settings.OnlineResults = 16;
    Setup::Settings.OnlineSweeps = 100;
    analysis_.Create();
    time_ = Function(1, "Time", "s");    // function 1
    peak_ = Function(8, "Peak", "A");    // function 2
    Setup::SettingsRecord& s = Setup::Settings;
    s.ExportOnline = 1;
    s.IgorGraph = true;
    s.IgorLayout = false;
    s.GraphsPerPage = 4;
    Strings::Assign(ExpBase::FileBody, "Exp1");
    ExpBase::WindowCounter = 0;
    OnlineExport::ResetSomethingToExport();
  }
  void TearDown() override {
    TreeProcs::DoAnalyze = false;
    (void)ExpBase::CloseFile();  // only ends what a test left open: nothing is checked of it
    analysis_.Reset();
    ExportTest::TearDown();
  }

  OnlineFunctionRecord* Function(int32_t kind, const char* name, const char* unit) {
    OnlineFunctionRecord* f = analysis_.Add(kind);
    Strings::Assign(f->GeneratedName, Strings::CStr::Z(name));
    Strings::Assign(f->ResultUnit, Strings::CStr::Z(unit));
    return f;
  }
  static double X(int32_t g, int32_t e, int32_t i) { return i + 0.5 + 0.01 * e + 0 * g; }
  static double Y(int32_t g, int32_t e, int32_t i) { return 1000.0 * (g + 1) + 10.0 * e + i; }

  // Graph g shown in window 1 with `entries` switched-on entries (Time
  // against Peak) and `results` stored results.
  OnlineGraphRecord& Graph(int32_t g, int32_t results, int32_t entries = 1, bool overlay = false) {
    analysis_.root->GraphWindow[g] = 1;
    OnlineGraphRecord& graph = analysis_.method->Graph[g];
    graph.On = true;
    graph.Overlay = overlay;
    Strings::AssignStd(graph.Header, "G" + std::to_string(g + 1));
    for (OnlineScalingRecord* scaling : {&graph.XScaling, &graph.YScaling}) {
      scaling->ScaleMode = 1;
      scaling->AxisType = 0;
      scaling->Grid = scaling->ZeroLine = false;
    }
    for (int32_t e = 0; e < entries; ++e) {
      OnlineEntryRecord& entry = graph.Entry[e];
      entry.On = true;
      entry.XFunction = 1;
      entry.YFunction = 2;
      entry.MarkerType = 1;
      entry.MarkerSize = 3;
      entry.Connect = true;
      entry.Color[0] = 65535;
      entry.Color[1] = entry.Color[2] = 0;
    }
    OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
    if (results == 0) return graph;  // the analysis run stores them
    delete[] d.Values;
    d.Values = new OnlineResultSlot[static_cast<size_t>(results)];
    d.ValuesSize = results;
    d.Newest = d.Highest = results - 1;
    for (int32_t i = 0; i < results; ++i) {
      for (int32_t e = 0; e < 4; ++e) {
        d.Values[i].Entry[e].X = X(g, e, i);
        d.Values[i].Entry[e].Y = Y(g, e, i);
      }
    }
    return graph;
  }

  bool OpenText(const std::string& name) {
    ExpBase::DiscardOutput();
    ExpBase::WritingOK = true;
    Strings::AssignStd(ExpBase::FileName, Out(name));
    return IOBytes::Open(Strings::CStr(ExpBase::FileName), nullptr, IOBase::OpenWrite | IOBase::OpenCreate,
                         ExpBase::IOHandle);
  }
  std::vector<std::string> Written(const std::string& name) {
    EXPECT_TRUE(ExpBase::CloseFile());
    return Lines(Out(name));
  }
  static std::string Sci(double v) {
    char text[32] = {};
    Decode::Scientific(v, text, 16);
    return text;
  }
  static std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  }

  analysistest::Analysis analysis_;
  OnlineFunctionRecord* time_ = nullptr;
  OnlineFunctionRecord* peak_ = nullptr;
};

// Which graphs a level writes: the graphs that are not overlaid after a
// sweep or a series, the overlaid ones at the end; nothing unless the
// export asks for the analysis graphs; a series that is not marked gives
// nothing in marked-only mode.
TEST_F(OnlineExportTest, LevelsSelectGraphsByTheirOverlayFlag) {
  const struct {
    bool overlay;
    int32_t mode;
    bool listed;
  } cases[] = {{false, 0, true}, {false, 1, true}, {false, 2, false},
               {true, 0, false}, {true, 1, false}, {true, 2, true}};
  for (const auto& c : cases) {
    Graph(0, 2, 1, c.overlay);
    bool list[OnlineGraphs16][4] = {};
    int32_t highest = -7;
    EXPECT_EQ(OnlineExport::PrepareToExport(false, c.mode, highest, list), c.listed) << c.overlay << c.mode;
    EXPECT_EQ(list[0][0], c.listed);
    EXPECT_FALSE(list[0][1]) << "an entry that is off is not listed";
    EXPECT_EQ(highest, c.listed ? 1 : -1);
    EXPECT_FALSE(OnlineExport::PrepareToExport(true, c.mode, highest, list)) << "no parametric graph";
    EXPECT_EQ(OnlineExport::ExportOnline(nullptr, c.mode), c.mode != 2 || c.overlay);
    OnlineExport::ResetSomethingToExport();
  }

  AddSeries(1, 1);
  Graph(0, 2);
  StimBase::State.OnlyMarked = true;
  EXPECT_FALSE(OnlineExport::ExportOnline(Series(1, 1), 1));
  Tree::SetMark(Series(1, 1), true);
  EXPECT_TRUE(OnlineExport::ExportOnline(Series(1, 1), 1));
  StimBase::State.OnlyMarked = false;

  for (int8_t setting : {0, 2}) {
    Setup::Settings.ExportOnline = setting;
    EXPECT_FALSE(OnlineExport::ExportOnline(Series(1, 1), 1)) << int(setting);
    EXPECT_FALSE(OnlineExport::ParametricPlotToExport());
  }
}

// Only graphs without results: nothing to export, silently.
TEST_F(OnlineExportTest, NoResultsNoAnswerNoLine) {
  analysis_.method->Graph[0].On = true;
  EXPECT_FALSE(OnlineExport::ExportOnline(nullptr, 1));
  EXPECT_FALSE(OnlineExport::ExportOnline(nullptr, 2));
  EXPECT_EQ(NotebookCount(" ## No analysis data to export ## "), 0);
}

// The end of an export finds no overlaid graph: the Notebook line once per
// export however often it is asked.
TEST_F(OnlineExportTest, NoAnalysisLineOncePerExport) {
  Graph(0, 3);
  EXPECT_FALSE(OnlineExport::ExportOnline(nullptr, 2));
  EXPECT_FALSE(OnlineExport::ExportOnline(nullptr, 2));
  EXPECT_EQ(NotebookCount(" ## No analysis data to export ## "), 1);
  OnlineExport::ResetSomethingToExport();
  EXPECT_FALSE(OnlineExport::ExportOnline(nullptr, 2));
  EXPECT_EQ(NotebookCount(" ## No analysis data to export ## "), 2);
  // An answer of TRUE also ends the alerts of the export.
  OnlineExport::ResetSomethingToExport();
  EXPECT_TRUE(OnlineExport::ExportOnline(nullptr, 1));
  EXPECT_FALSE(OnlineExport::ExportOnline(nullptr, 2));
  EXPECT_EQ(NotebookCount(" ## No analysis data to export ## "), 2);
}

TEST_F(OnlineExportTest, NamesAreLegalAndKeepTheirDistinguishingParts) {
  AddSeries(1, 1);
  AddSeries(1, 1);
  AddSeries(1, 1);
  char name[64] = {};
  const struct {
    const char* body;
    const SeriesRecord* series;
    int32_t slot;
    const char* expected;
  } graphs[] = {
      {"Exp1", Series(1, 3), 0, "Exp1_1_3_Online1"},
      {"1st run", nullptr, 15, "W1st_run_Online16"},
      // Cut to 31: the body gives way, the slot number stays.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", nullptr, 0, "ABCDEFGHIJKLMNOPQRSTUVW_Online1"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", nullptr, 11, "ABCDEFGHIJKLMNOPQRSTUV_Online12"},
  };
  for (const auto& c : graphs) {
    Strings::Assign(ExpBase::FileBody, Strings::CStr::Z(c.body));
    OnlineExport::MakeGraphName(c.series, c.slot, name);
    EXPECT_STREQ(name, c.expected) << c.body;
  }

  Strings::Assign(ExpBase::FileBody, "Exp1");
  OnlineFunctionRecord* longName = Function(10, "Mean of the first long stretch", "V");
  const struct {
    const SeriesRecord* series;
    int32_t result;
    const OnlineFunctionRecord* function;
    bool x;
    const char* expected;
  } waves[] = {
      {Series(1, 2), -1, time_, true, "Exp1_1_2_1_1_Time_X"},
      {Series(1, 2), -1, peak_, false, "Exp1_1_2_1_1_Peak_Y"},
      {nullptr, 2, time_, true, "Exp1_1_1_3_Time_X"},
      // Blanks become '_'; a long function name gives way to "_X"/"_Y".
      {nullptr, -1, longName, true, "Exp1_1_1_Mean_of_the_first_lo_X"},
      {nullptr, -1, longName, false, "Exp1_1_1_Mean_of_the_first_lo_Y"},
  };
  for (const auto& c : waves) {
    OnlineExport::MakeWaveName(c.series, 0, 0, c.result, *c.function, c.x, name);
    EXPECT_STREQ(name, c.expected);
    EXPECT_LE(std::strlen(name), 31u);
  }
}

// Two graphs with 5 and 3 results: the analysis table of a series, the
// shorter graph's columns blank once its results are used up.
TEST_F(OnlineExportTest, AsciiTableBlanksExhaustedGraphs) {
  AddSeries(1, 1);
  Graph(0, 5);
  Graph(2, 3);
  ASSERT_TRUE(OpenText("table.asc"));
  ASSERT_TRUE(OnlineExport::Export(Series(1, 1), 1));
  const std::vector<std::string> lines = Written("table.asc");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "OnlineAnalysis: replay_1_1");
  std::vector<std::string> title = Fields(lines[1]);
  ASSERT_EQ(title.size(), 5u);
  EXPECT_EQ(title[0], "Summary");
  EXPECT_EQ(Trim(title[1]), "\"G1\"");
  EXPECT_EQ(Trim(title[4]), "\"G3\"");
  const std::vector<std::string> columns = Fields(lines[2]);
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[0], "\"Index\"");
  EXPECT_EQ(Trim(columns[1]), "\"Time[s]\"");
  EXPECT_EQ(Trim(columns[2]), "\"Peak[A]\"");
  for (int32_t i = 0; i < 5; ++i) {
    const std::vector<std::string> f = Fields(lines[3 + static_cast<size_t>(i)]);
    ASSERT_EQ(f.size(), 5u) << i;
    EXPECT_EQ(f[0], std::string(6, ' ') + std::to_string(i));
    EXPECT_DOUBLE_EQ(std::stod(f[1]), X(0, 0, i));
    EXPECT_DOUBLE_EQ(std::stod(f[2]), Y(0, 0, i));
    if (i < 3) {
      EXPECT_DOUBLE_EQ(std::stod(f[3]), X(2, 0, i));
      EXPECT_DOUBLE_EQ(std::stod(f[4]), Y(2, 0, i));
    } else {
      EXPECT_EQ(f[3], std::string(16, ' '));
      EXPECT_EQ(f[4], std::string(16, ' '));
    }
  }
}

// At the end of an export only the overlaid graphs are written, without
// tree indices.
TEST_F(OnlineExportTest, AsciiEndOfExportHoldsTheOverlaidGraphs) {
  Graph(0, 2, 1, true);
  Graph(1, 4);
  ASSERT_TRUE(OpenText("end.asc"));
  ASSERT_TRUE(OnlineExport::ExportOnline(nullptr, 2));
  ASSERT_TRUE(OnlineExport::Export(nullptr, 2));
  const std::vector<std::string> lines = Written("end.asc");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "OnlineAnalysis: replay - overlayed graph(s)");
  EXPECT_EQ(Fields(lines[1]).size(), 3u) << "one graph, one entry";
  EXPECT_DOUBLE_EQ(std::stod(Fields(lines[4])[2]), Y(0, 0, 1));
}

// A graph with 2 entries and 10 results is one 10 x 4 matrix (X1, Y1, X2,
// Y2), a graph with 3 results one of 3 x 2; each under its graph's name.
TEST_F(OnlineExportTest, MatMatricesPerGraph) {
  Graph(0, 10, 2);
  Graph(1, 3);
  ASSERT_TRUE(MatFile::Open(Strings::CStr::Of(Out("a.mat"))));
  ASSERT_TRUE(OnlineExport::ExportToMatLab(nullptr, 1));
  ASSERT_TRUE(MatFile::Close());
  EXPECT_FALSE(MatFile::Error);
  const std::string bytes = Read(Out("a.mat"));
  struct Matrix {
    std::string name;
    int32_t rows = 0, columns = 0;
    std::vector<double> values;
  };
  std::vector<Matrix> matrices;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  for (size_t at = 128; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    Matrix m;
    size_t p = at + 8 + 16;  // the array flags
    m.rows = static_cast<int32_t>(u32(p + 8));
    m.columns = static_cast<int32_t>(u32(p + 12));
    p += 16;
    const uint32_t nameTag = u32(p);
    if ((nameTag >> 16) != 0) {
      m.name = bytes.substr(p + 4, nameTag >> 16);
      p += 8;
    } else {
      const uint32_t length = u32(p + 4);
      m.name = bytes.substr(p + 8, length);
      p += 8 + (length + 7) / 8 * 8;
    }
    const uint32_t dataBytes = u32(p + 4);
    m.values.resize(dataBytes / 8);
    std::memcpy(m.values.data(), bytes.data() + p + 8, dataBytes);
    matrices.push_back(m);
    at += 8 + size;
  }
  ASSERT_EQ(matrices.size(), 2u);
  EXPECT_EQ(matrices[0].name, "Exp1_Online1");
  EXPECT_EQ(matrices[0].rows, 10);
  EXPECT_EQ(matrices[0].columns, 4);
  ASSERT_EQ(matrices[0].values.size(), 40u);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(matrices[0].values[static_cast<size_t>(i)], X(0, 0, i));
    EXPECT_EQ(matrices[0].values[static_cast<size_t>(10 + i)], Y(0, 0, i));
    EXPECT_EQ(matrices[0].values[static_cast<size_t>(20 + i)], X(0, 1, i));
    EXPECT_EQ(matrices[0].values[static_cast<size_t>(30 + i)], Y(0, 1, i));
  }
  EXPECT_EQ(matrices[1].name, "Exp1_Online2");
  EXPECT_EQ(matrices[1].rows, 3);
  EXPECT_EQ(matrices[1].columns, 2);

  const std::string python = Python("scipy.io");
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is missing (scripts/deps installs it)";
  const std::string script =
      "import scipy.io, sys\n"
      "m = scipy.io.loadmat(sys.argv[1])\n"
      "a = m['Exp1_Online1']\n"
      "ok = a.shape == (10, 4) and a[9, 1] == 1009 and abs(a[2, 2] - 2.51) < 1e-12 and m['Exp1_Online2'].shape == (3, 2)\n"
      "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(RunPython(python, script, Out("a.mat")), 0);
}

// One graph, one entry, 3 results, graph commands and a page layout: the
// two wave blocks, the graph with its axes and its place on the page.
TEST_F(OnlineExportTest, IgorWavesGraphAndLayout) {
  OnlineGraphRecord& graph = Graph(0, 3);
  graph.XScaling.ScaleMode = 0;
  graph.XScaling.Min = 0.0;
  graph.XScaling.Max = 10.0;
  graph.YScaling.Grid = true;
  graph.YScaling.AxisType = 1;
  Setup::Settings.IgorLayout = true;
  ExpIgor::GraphIndex = 0;  // the first graph of an export, as the Igor export starts it
  ASSERT_TRUE(OpenText("g.itx"));
  ASSERT_TRUE(OnlineExport::ExportToIgor(nullptr, 1));
  const std::vector<std::string> lines = Written("g.itx");
  std::vector<std::string> expected;
  for (const auto& [wave, unit, x] : {std::tuple{"Exp1_1_1_Time_X", "s", true}, {"Exp1_1_1_Peak_Y", "A", false}}) {
    expected.push_back(std::string("WAVES ") + wave);
    expected.push_back("BEGIN");
    for (int32_t i = 0; i < 3; ++i) expected.push_back(Sci(x ? X(0, 0, i) : Y(0, 0, i)));
    expected.push_back("END");
    expected.push_back(std::string("X SetScale d 0,0,\"") + unit + "\", " + wave);
    expected.push_back("");
  }
  const std::vector<std::string> commands = {
      "X Display /W=(60,46,460,246) as \"replay_Online1\"",
      "X DoWindow/C Exp1_Online1",
      "X TextBox/N=Exp1_Online1Label/F=0/A=LT/Y=0 \"Peak vs Time\"",
      "X AppendToGraph Exp1_1_1_Peak_Y vs Exp1_1_1_Time_X",
      "X ModifyGraph mode(Exp1_1_1_Peak_Y)=4, marker(Exp1_1_1_Peak_Y)=0,msize(Exp1_1_1_Peak_Y)=3,"
      "rgb(Exp1_1_1_Peak_Y)=(65535,0,0)",
      "X SetAxis bottom " + Sci(0.0) + "," + Sci(10.0),
      "X ModifyGraph log(left)=1",
      "X ModifyGraph grid(left)=2",
      "X NewLayout as \"Page1: replay\"",
      "X DoWindow/C Page1_Exp1",
      "X AppendLayoutObject graph Exp1_Online1",
      "X ModifyLayout units=2, frame=0, trans=1",
      "X ModifyLayout left(Exp1_Online1)=80, top(Exp1_Online1)=55, width(Exp1_Online1)=480, "
      "height(Exp1_Online1)=166",
      "X TextBox/N=Page1_Exp1L/F=0/A=MC \"Page 1, replay\"",
      "X ModifyLayout left(Page1_Exp1L)=80, top(Page1_Exp1L)=737",
      "",
  };
  expected.insert(expected.end(), commands.begin(), commands.end());
  EXPECT_EQ(lines, expected);
}

// Graph commands off: the wave blocks alone. Two entries share one graph
// (one Display, two AppendToGraph); automatic scalings write no range.
// Quotes in a function's name are escaped in the graph's label.
TEST_F(OnlineExportTest, IgorGraphVariants) {
  auto count = [](const std::vector<std::string>& lines, const std::string& start) {
    int32_t n = 0;
    for (const std::string& l : lines) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  };
  Graph(0, 3, 2);
  Setup::Settings.IgorGraph = false;
  ASSERT_TRUE(OpenText("off.itx"));
  ASSERT_TRUE(OnlineExport::ExportToIgor(nullptr, 1));
  std::vector<std::string> lines = Written("off.itx");
  EXPECT_EQ(lines.size(), 4u * (2 + 3 + 3));
  EXPECT_EQ(count(lines, "X "), 4) << "the SetScale lines only";

  Setup::Settings.IgorGraph = true;
  Strings::Assign(peak_->GeneratedName, "Peak \"a\"");
  ASSERT_TRUE(OpenText("on.itx"));
  ASSERT_TRUE(OnlineExport::ExportToIgor(nullptr, 1));
  lines = Written("on.itx");
  EXPECT_EQ(count(lines, "X Display "), 1);
  EXPECT_EQ(count(lines, "X AppendToGraph "), 2);
  EXPECT_EQ(count(lines, "X SetAxis"), 0);
  EXPECT_EQ(count(lines, "X TextBox/N=Exp1_Online1Label/F=0/A=LT/Y=0 \"Peak \\\"a\\\" vs Time\""), 1);
  EXPECT_EQ(count(lines, "WAVES Exp1_1_2_Peak__a__Y"), 1);
}

// An experiment with a file name of 100 characters: the graph's title
// (the file's name, "_Online" and the graph's number) is written whole.
TEST_F(OnlineExportTest, IgorGraphTitleOfALongFileNameIsWhole) {
  Graph(0, 3);
  const std::string name(100, 'n');
  char saved[256] = {};
  Strings::Assign(saved, Strings::CStr(H().DataFileName));
  Strings::AssignStd(H().DataFileName, dir_ + "/" + name + ".dat");
  ASSERT_TRUE(OpenText("long.itx"));
  const bool exported = OnlineExport::ExportToIgor(nullptr, 1);
  Strings::Assign(H().DataFileName, Strings::CStr(saved));
  ASSERT_TRUE(exported);
  const std::vector<std::string> lines = Written("long.itx");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "X Display /W=(60,46,460,246) as \"" + name + "_Online1\""),
            lines.end());
}

// An entry naming a function that does not exist ends the analysis part
// with FALSE; what was written stays.
TEST_F(OnlineExportTest, IgorMissingFunctionFails) {
  OnlineGraphRecord& graph = Graph(0, 2);
  graph.Entry[0].YFunction = 9;
  ASSERT_TRUE(OpenText("bad.itx"));
  EXPECT_FALSE(OnlineExport::ExportToIgor(nullptr, 1));
  const std::vector<std::string> lines = Written("bad.itx");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WAVES Exp1_1_1_Time_X");
  for (const std::string& l : lines) EXPECT_NE(l.rfind("X Display", 0), 0u);
}

// A whole series export replays its sweeps, and the analysis they run
// fills the graph the export then writes: one result per sweep, in the
// ASCII table and in the Igor waves (named with the series' tree indices).
TEST_F(OnlineExportTest, SeriesExportWritesTheReplayedAnalysis) {
  OnlineFunctionRecord* count = Function(0, "Count", "");  // function 3
  (void)count;
  AddSeries(1, 3);
  Graph(0, 0).Entry[0].YFunction = 3;
  TreeProcs::DoAnalyze = true;
  Setup::Settings.IgorMode = 2;
  for (int32_t format : {0, 1}) {
    ASSERT_TRUE(ExportNode(Series(1, 1), "sers", format)) << ExpBase::Error;
    const std::vector<std::string> lines = Lines(Out(format == 0 ? "sers.asc" : "sers.itx"));
    std::vector<double> counts;
    if (format == 0) {
      size_t at = 0;
      while (at < lines.size() && lines[at] != "OnlineAnalysis: replay_1_1") ++at;
      ASSERT_LT(at + 5, lines.size()) << "the analysis table after the traces";
      EXPECT_EQ(Fields(lines[at + 2])[0], "\"Index\"");
      for (size_t i = at + 3; i < lines.size() && !lines[i].empty(); ++i) counts.push_back(std::stod(Fields(lines[i])[2]));
    } else {
      size_t at = 0;
      while (at < lines.size() && lines[at] != "WAVES sers_1_1_1_1_Count_Y") ++at;
      ASSERT_LT(at + 5, lines.size()) << "the analysis waves after the traces";
      for (size_t i = at + 2; i < lines.size() && lines[i] != "END"; ++i) counts.push_back(std::stod(lines[i]));
      bool graph = false;
      for (const std::string& l : lines) graph = graph || l == "X DoWindow/C sers_1_1_Online1";
      EXPECT_TRUE(graph);
    }
    EXPECT_EQ(counts, (std::vector<double>{1, 2, 3})) << format;
  }
  TreeProcs::DoAnalyze = false;
}

}  // namespace
