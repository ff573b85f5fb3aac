// The printer export: the page grid of cells, the prints of data-tree
// targets read back from the PDF (pdfinfo: pages; pdftoppm: the GLP
// footer), the cell titles, the dialogs of a print the user starts and the
// refusals. The printed titles read back as text from a print started in
// the Replay menu: ReplayMenuExport_test.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "analysis/OnlineGraphs.h"
#include "analysis/editor/OnlineProcs.h"
#include "export/base/ExpBase.h"
#include "export/ExpPrinter.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/export/ExportTestSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Printer.h"
#include "tests/base/SmallDisk.h"

namespace {

using exporttest::ExportTest;

std::string gPdf;
bool gCancelPrint = false;

// Accepts the page properties and the page setup; the print dialog prints
// to gPdf or is cancelled.
bool Answer(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 3911) {
    ToolkitDialogs::SetDialogItemText(d, 4, gPdf.c_str());
    itemHit = gCancelPrint ? 2 : 1;
    return true;
  }
  itemHit = 1;
  return true;
}

class PrinterExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    Printer::Initialize();
    ExpPrinter::InitModule();
    Setup::PrinterParamsRecord& p = Setup::Settings.PrinterParams;
    p.Margins[0] = p.Margins[1] = 0.05;
    p.Margins[2] = p.Margins[3] = 0.1;
    p.Values[0] = 3;  // rows
    p.Values[1] = 1;  // columns
    p.PrintFrame = true;
    p.PrintComment = true;
    p.Font = static_cast<int16_t>(Graphics::Helvetica);
    p.FontSize = 10;
    Setup::Settings.OverlayTraces = true;
    Setup::Settings.OverlaySweeps = false;
    Setup::Settings.OverlayAll = false;
    gPdf = Out("dialog.pdf");
    gCancelPrint = false;
    ToolkitDialogs::SetResponder(&Answer, nullptr);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    StimBase::State.GlpMode = false;
    StimBase::State.Printing = false;
    ExportTest::TearDown();
  }
  bool PrintNode(void* node) {
    TreeProcs::NewSelection(node, false);
    Setup::Settings.ExportTarget = 4;
    return Export::DoExport();
  }
  static int Pages(const std::string& pdf) {
    const std::string info = exporttest::CommandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    int pages = -1;
    const size_t at = info.find("Pages:");
    if (at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
    return pages;
  }
};

// Cells fill a page row by row inside the margins, with gaps between
// neighbours; one cell a page has no gaps; rows or columns of 0 count as 1.
TEST_F(PrinterExportTest, PageGrid) {
  Setup::PrinterParamsRecord& p = Setup::Settings.PrinterParams;
  const struct {
    int16_t rows, columns;
    bool glp;
    int32_t index;
    double x0, y0, x1, y1;
  } cases[] = {
      {2, 2, false, 2, 0.5, 0.516, 0.923, 0.9},
      {2, 2, false, 3, 0.05, 0.116, 0.473, 0.5},
      {2, 3, false, 7, 0.05, 0.516, 0.05 + 0.94 * 0.3, 0.9},  // the next page's first cell
      {1, 1, false, 1, 0.05, 0.1, 0.95, 0.9},
      {0, 0, false, 1, 0.05, 0.1, 0.95, 0.9},
      {1, 1, true, 1, 0.05, 0.9 - 0.8 * 0.96, 0.95, 0.9},
  };
  for (const auto& c : cases) {
    p.Values[0] = c.rows;
    p.Values[1] = c.columns;
    StimBase::State.GlpMode = c.glp;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ExpPrinter::CellRectangle(c.index, x0, y0, x1, y1);
    EXPECT_NEAR(x0, c.x0, 1e-9) << c.rows << "x" << c.columns << " #" << c.index;
    EXPECT_NEAR(y0, c.y0, 1e-9) << c.rows << "x" << c.columns << " #" << c.index;
    EXPECT_NEAR(x1, c.x1, 1e-9) << c.rows << "x" << c.columns << " #" << c.index;
    EXPECT_NEAR(y1, c.y1, 1e-9) << c.rows << "x" << c.columns << " #" << c.index;
  }
}

// A series of 3 sweeps with 2 traces: a cell per sweep with the traces
// overlaid, a cell per trace without (3 cells a page). Printed by a
// protocol (alerts off): no dialog, the quiet output.
TEST_F(PrinterExportTest, SeriesCellsAndPages) {
  AddSeries(1, 3);
  for (const auto& [overlayTraces, pages] : {std::pair{true, 1}, {false, 2}}) {
    Setup::Settings.OverlayTraces = overlayTraces;
    std::filesystem::remove(PrintOut());
    ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
    EXPECT_EQ(Pages(PrintOut()), pages) << overlayTraces;
  }
}

TEST_F(PrinterExportTest, CellTitles) {
  AddSeries(1, 1);
  AddSeries(1, 2);
  Strings::Assign(Group(1)->GroupText, "group text");
  Strings::Assign(Series(1, 2)->Comment, "series note");
  SweepRecord* sweep = Sweep(1, 2, 2);
  TraceRecord* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
  const struct {
    int32_t level;
    bool full;
    const char* title;
    const char* comment;
  } cases[] = {
      {0, false, "replay_", ""},
      {1, false, "replay_1", "group text"},
      {2, false, "replay_1_2", "series note"},
      {3, false, "replay_1_2_2", "series note"},
      {4, false, "replay_1_2_2_2", "series note"},
      {3, true, "replay_1_2_2/1", "series note"},
  };
  for (const auto& c : cases) {
    StimBase::State.ExportFull = c.full;
    Setup::Settings.OverlayPages = false;
    char title[128] = {}, comment[128] = {};
    ExpPrinter::TargetTitle(Group(1), Series(1, 2), sweep, trace, c.level, title, comment);
    EXPECT_STREQ(title, c.title);
    EXPECT_STREQ(comment, c.comment);
  }
  StimBase::State.ExportFull = false;
}

// GLP mode: the series' user name at the foot of every page with a cell,
// in the band below the (4 % lower) cells; the page is rendered back.
TEST_F(PrinterExportTest, GlpFooter) {
  if (exporttest::CommandOutput("command -v pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are missing";
  AddSeries(1, 4);
  StimBase::State.GlpMode = true;
  // Dark pixels of page `page` in the footer band (36 dpi, grey).
  auto footerInk = [&](int page) {
    const std::string pgm = exporttest::CommandOutput("pdftoppm -gray -r 36 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " '" + PrintOut() + "' 2>/dev/null");
    int width = 0, height = 0, depth = 0, used = 0;
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &depth, &used) != 3) return -1;
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(pgm.data()) + used + 1;
    int dark = 0;
    // The band between the lowest cell (335 px) and the bottom margin (349 px).
    for (int y = 338; y <= 349 && y < height; ++y) {
      for (int x = 20; x < 150 && x < width; ++x) dark += pixels[y * width + x] < 128 ? 1 : 0;
    }
    return dark;
  };
  for (const char* user : {"Dr Footer", ""}) {
    Strings::Assign(Series(1, 1)->UserName, Strings::CStr::Z(user));
    std::filesystem::remove(PrintOut());
    ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
    ASSERT_EQ(Pages(PrintOut()), 2);
    for (int page : {1, 2}) {
      if (*user != 0) EXPECT_GT(footerInk(page), 0) << page;
      else EXPECT_EQ(footerInk(page), 0) << page;
    }
  }
}

// A print the user starts shows the page properties and the print dialog;
// cancelled, it ends silently and is not reported as done.
TEST_F(PrinterExportTest, UserPrintDialogs) {
  AddSeries(1, 1);
  StimBase::State.ShowAlerts = true;
  Alert::ClearMessages();
  ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
  EXPECT_TRUE(ExpPrinter::PropertiesSet);
  EXPECT_EQ(Pages(gPdf), 1);
  EXPECT_FALSE(std::filesystem::exists(PrintOut()));

  gCancelPrint = true;
  gPdf = Out("cancelled.pdf");
  NotebookCapture::ClearLines();
  EXPECT_FALSE(PrintNode(Series(1, 1))) << "a cancelled print is not done";
  EXPECT_FALSE(std::filesystem::exists(gPdf));
  EXPECT_FALSE(NotebookHas("Error while printing."));
  EXPECT_EQ(ExpPrinter::PrinterWindow, nullptr);
}

// A print into the PDF the print dialog names, over an earlier printout
// of that name, onto a disk that fills up: "Error while printing.", the
// earlier PDF as it was and nothing cut short or empty beside it; with
// room, the print replaces it with a whole PDF.
TEST_F(PrinterExportTest, APrintTheDiskRefusesKeepsTheEarlierDocument) {
  AddSeries(1, 3);
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(Out("disk"), "256k", why)) GTEST_SKIP() << why << ": the full disk is not made";
  gPdf = Out("disk/replay.pdf");
  StimBase::State.ShowAlerts = true;  // the user's print, through the print dialog
  ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
  const std::string earlier = Read(gPdf);
  ASSERT_EQ(earlier.rfind("%PDF", 0), 0u);
  // A second series since: the group's printout is longer than the earlier
  // one, so that emptying that file first would not make room for it.
  AddSeries(1, 3);
  const std::string filler = small.Fill();
  EXPECT_FALSE(PrintNode(Group(1)));
  EXPECT_STREQ(ExpBase::Error, "Error while printing.");
  EXPECT_TRUE(Read(gPdf) == earlier) << "the earlier printout kept";
  for (const auto& f : std::filesystem::directory_iterator(Out("disk"))) {
    if (f.path().string() != filler && f.path().string() != gPdf)
      ADD_FAILURE() << "left by the refused print: " << f.path().filename() << " ("
                    << std::filesystem::file_size(f.path()) << " bytes)";
  }
  std::filesystem::remove(filler);
  ExpBase::Error[0] = 0;
  EXPECT_TRUE(PrintNode(Group(1))) << ExpBase::Error;
  const std::string pdf = Read(gPdf);
  EXPECT_GT(pdf.size(), earlier.size());
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos) << "the PDF ends whole";
}

// Failures and refusals: a job that cannot write its PDF, a second print
// while one runs, an illegal target level, nothing to print.
TEST_F(PrinterExportTest, FailuresAndRefusals) {
  AddSeries(1, 1);
  // The experiment's folder gone from under the print.
  static std::string unwritable;
  unwritable = Out("missing/folder/replay.pdf");
  const Printer::QuietPathProc installed = Printer::QuietPath;
  Printer::QuietPath = [] { return unwritable; };
  EXPECT_FALSE(PrintNode(Series(1, 1)));
  Printer::QuietPath = installed;
  EXPECT_STREQ(ExpBase::Error, "Error while printing.");
  EXPECT_EQ(ExpPrinter::PrinterWindow, nullptr);

  const struct {
    const char* what;
    bool printing;
    int32_t level;
    bool traces;
    const char* message;
  } cases[] = {
      {"already printing", true, 2, true, "Cannot print: already printing."},
      {"illegal level", false, 5, true, "Illegal tree level."},
      {"nothing", false, 2, false, "Neither Traces nor Analysis to print!"},
  };
  for (const auto& c : cases) {
    NotebookCapture::ClearLines();
    ExpBase::Error[0] = 0;
    StimBase::State.Printing = c.printing;
    Setup::Settings.ExportSweep = c.traces;
    TreeProcs::NewSelection(Series(1, 1), false);
    ExpBase::TargetLevel = c.level;
    ExpPrinter::Print();
    EXPECT_STREQ(ExpBase::Error, c.message) << c.what;
    EXPECT_FALSE(NotebookHas("Error while printing.")) << c.what;
    EXPECT_EQ(ExpPrinter::PrinterWindow, nullptr) << c.what;
    StimBase::State.Printing = false;
  }
}

// The analysis graphs on paper: an analysis whose graph 1 (window 1) plots
// the sweep count against itself in red, filled by the sweeps the print
// analyses.
class PrinterAnalysisTest : public PrinterExportTest {
 protected:
  void SetUp() override {
    PrinterExportTest::SetUp();
    Setup::Settings.OnlineResults = 16;
    Setup::Settings.OnlineSweeps = 100;
    analysis_.Create();
    OnlineFunctionRecord* count = analysis_.Add(0);
    count->ToNotebook = false;
    analysis_.root->GraphWindow[0] = 1;
    OnlineGraphRecord& g = analysis_.method->Graph[0];
    g.On = true;
    g.Overlay = false;
    for (OnlineScalingRecord* scaling : {&g.XScaling, &g.YScaling}) {
      scaling->Labels = false;  // the only red: the points and their lines
      scaling->ScaleMode = 0;
      scaling->Min = 0;
      scaling->Max = 4;
    }
    OnlineEntryRecord& e = g.Entry[0];
    e.On = true;
    e.XFunction = e.YFunction = 1;
    e.MarkerType = 5;
    e.MarkerSize = 8;
    e.TraceColor = false;
    e.Color[0] = 65535;
    e.Color[1] = e.Color[2] = 0;
    Setup::Settings.ExportOnline = 1;
    OnlineExport::ResetSomethingToExport();
  }
  void TearDown() override {
    analysis_.Reset();
    PrinterExportTest::TearDown();
  }
  // Red pixels of a page of the print (72 dpi), in its upper or lower half.
  int RedInk(const std::string& pdf, int page, bool upper) {
    const std::string ppm = exporttest::CommandOutput("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                pdf + "' 2>/dev/null");
    int width = 0, height = 0, depth = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &depth, &used) != 3) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ppm.data()) + used + 1;
    int red = 0;
    for (int y = upper ? 0 : height / 2; y < (upper ? height / 2 : height); ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned char* px = p + 3 * (y * width + x);
        red += px[0] > 180 && px[1] < 90 && px[2] < 90 ? 1 : 0;
      }
    }
    return red;
  }
  analysistest::Analysis analysis_;
};

// A series printed with its analysis: each printed sweep is analysed, and
// the graph, which is not overlaid across series, fills the cell after the
// sweeps' cells (3 a page: the graph on page 2); without traces the graph
// is the only cell. The Root's window bytes and "ExportOnline" stay.
TEST_F(PrinterAnalysisTest, ASeriesPrintsItsAnalysisGraphAfterItsSweeps) {
  if (exporttest::CommandOutput("command -v pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are missing";
  AddSeries(1, 3);
  const struct {
    bool traces;
    int pages, graphPage;
  } cases[] = {{true, 2, 2}, {false, 1, 1}};
  for (const auto& c : cases) {
    Setup::Settings.ExportSweep = c.traces;
    std::filesystem::remove(PrintOut());
    ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
    EXPECT_EQ(Pages(PrintOut()), c.pages) << c.traces;
    const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[0];
    ASSERT_EQ(d.Newest, 2) << "a result per printed sweep";
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(d.Values[i].Entry[0].X, i + 1);
    EXPECT_GT(RedInk(PrintOut(), c.graphPage, true), 100) << "the graph's points in the first cell";
    EXPECT_EQ(RedInk(PrintOut(), c.graphPage, false), 0) << "nothing below it";
    EXPECT_EQ(analysis_.root->GraphWindow[0], 1);
    EXPECT_EQ(Setup::Settings.ExportOnline, 1);
    EXPECT_FALSE(StimBase::State.Printing);
    EXPECT_EQ(d.PlotWindow, nullptr) << "the print's cells are gone";
  }
}

// A graph overlaid across series is printed once, after every series
// (at the end of a group print), not after each one.
TEST_F(PrinterAnalysisTest, AnOverlaidGraphIsPrintedOnceAtTheEnd) {
  if (exporttest::CommandOutput("command -v pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are missing";
  AddSeries(1, 2);
  AddSeries(1, 2);
  analysis_.method->Graph[0].Overlay = true;
  Setup::Settings.ExportSweep = false;
  ASSERT_TRUE(PrintNode(Group(1))) << ExpBase::Error;
  EXPECT_EQ(Pages(PrintOut()), 1);
  EXPECT_GT(RedInk(PrintOut(), 1, true), 100);
  EXPECT_EQ(OnlineGraphs::GraphDescr[0].Newest, 3) << "both series' sweeps in the overlaid graph";
}

// Printing the graphs directly: all graphs with results, whatever
// "ExportOnline" says, or the graph selected in the Analysis window; the
// refusals name the graph.
TEST_F(PrinterAnalysisTest, GraphPrintsAndTheirRefusals) {
  if (exporttest::CommandOutput("command -v pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are missing";
  AddSeries(1, 3);
  Setup::Settings.ExportSweep = false;
  ExpBase::Error[0] = 0;
  OnlineBase::ActiveGraphIndex = 0;
  ExpPrinter::PrintActiveGraph();
  EXPECT_STREQ(ExpBase::Error, "Cannot print graph 0: nothing to export.");
  ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;  // the sweeps fill the graph

  Setup::Settings.ExportOnline = 0;
  for (const bool active : {false, true}) {
    std::filesystem::remove(PrintOut());
    ExpBase::Error[0] = 0;
    if (active) ExpPrinter::PrintActiveGraph();
    else ExpPrinter::PrintGraphs();
    EXPECT_STREQ(ExpBase::Error, "") << active;
    EXPECT_EQ(Pages(PrintOut()), 1) << active;
    EXPECT_GT(RedInk(PrintOut(), 1, true), 100) << active;
    EXPECT_EQ(Setup::Settings.ExportOnline, 0) << active;
  }
  // The Analysis editor's "Print" item prints all of them the same way.
  std::filesystem::remove(PrintOut());
  ExpBase::Error[0] = 0;
  OnlineProcs::DoPrint();
  EXPECT_STREQ(ExpBase::Error, "");
  EXPECT_EQ(Pages(PrintOut()), 1);
  EXPECT_GT(RedInk(PrintOut(), 1, true), 100);
  // A graph that is not shown has nothing to print; the slots stay as
  // they were.
  OnlineBase::ActiveGraphIndex = 3;
  ExpPrinter::PrintActiveGraph();
  EXPECT_STREQ(ExpBase::Error, "Cannot print graph 3: nothing to process.");
  EXPECT_FALSE(NotebookHas("Error while printing."));
  EXPECT_EQ(analysis_.root->GraphWindow[0], 1);
  EXPECT_EQ(ExpPrinter::PrinterWindow, nullptr);
  OnlineBase::ActiveGraphIndex = 0;

  StimBase::State.Printing = true;
  ExpPrinter::PrintGraphs();
  EXPECT_STREQ(ExpBase::Error, "Cannot print: already printing.");
  StimBase::State.Printing = false;
}

}  // namespace
