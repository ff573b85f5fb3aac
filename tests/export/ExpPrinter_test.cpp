// The printer export: the page grid of cells, the prints of data-tree
// targets read back from the PDF (pdfinfo: pages; pdftoppm: the GLP
// footer), the cell titles, the dialogs of a print the user starts and the
// refusals. The toolkit places each page on the PDF as a picture, so the
// titles are checked as the text the printer draws, not with pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "export/ExpBase.h"
#include "export/ExpPrinter.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/export/ExportTestSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Printer.h"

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
  static std::string Run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    return out;
  }
  static int Pages(const std::string& pdf) {
    const std::string info = Run("pdfinfo '" + pdf + "' 2>/dev/null");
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
    std::filesystem::remove(Out("print.pdf"));
    ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
    EXPECT_EQ(Pages(Out("print.pdf")), pages) << overlayTraces;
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
  if (Run("command -v pdftoppm").empty()) GTEST_SKIP() << "poppler-utils are missing";
  AddSeries(1, 4);
  StimBase::State.GlpMode = true;
  // Dark pixels of page `page` in the footer band (36 dpi, grey).
  auto footerInk = [&](int page) {
    const std::string pgm = Run("pdftoppm -gray -r 36 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " '" + Out("print.pdf") + "' 2>/dev/null");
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
    ASSERT_TRUE(PrintNode(Series(1, 1))) << ExpBase::Error;
    ASSERT_EQ(Pages(Out("print.pdf")), 2);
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
  EXPECT_FALSE(std::filesystem::exists(Out("print.pdf")));

  gCancelPrint = true;
  gPdf = Out("cancelled.pdf");
  NotebookCapture::ClearLines();
  EXPECT_FALSE(PrintNode(Series(1, 1))) << "a cancelled print is not done";
  EXPECT_FALSE(std::filesystem::exists(gPdf));
  EXPECT_FALSE(NotebookHas("Error while printing."));
  EXPECT_EQ(ExpPrinter::PrinterWindow, nullptr);
}

// Failures and refusals: a job that cannot write its PDF, a second print
// while one runs, an illegal target level, nothing to print.
TEST_F(PrinterExportTest, FailuresAndRefusals) {
  AddSeries(1, 1);
  Printer::QuietOutput = Out("missing/folder/print.pdf");
  EXPECT_FALSE(PrintNode(Series(1, 1)));
  EXPECT_STREQ(ExpBase::Error, "Error while printing.");
  EXPECT_EQ(ExpPrinter::PrinterWindow, nullptr);
  Printer::QuietOutput = Out("print.pdf");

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

}  // namespace
