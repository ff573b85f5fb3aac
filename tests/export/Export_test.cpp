// The export front end and the shared state: refusals, the full-sweeps
// preparations and what comes back afterwards, printing's settings, the
// error reporter and the time base of the time column.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/RealTime.h"
#include "display/oscilloscope/Display.h"
#include "export/ExpASCII.h"
#include "tests/export/ExportTestSupport.h"
#include "ui/windows/Printer.h"
#include "ui/windows/Alert.h"

namespace {

using exporttest::ExportTest;

using FrontEndTest = ExportTest;

TEST_F(FrontEndTest, RefusalsKeepTheirMessageAndWriteNoFile) {
  AddSeries(1, 1);
  SeriesRecord* empty = AddSeries(1, 0);
  struct Case {
    const char* what;
    void* node;
    bool sweeps;
    int8_t online;
    const char* message;
  } cases[] = {
      {"nothing to export", Sweep(1, 1, 1), false, 0, "Neither Traces nor Analysis to export!"},
      {"series without sweeps", empty, true, 0, " ## No valid Target selected for export ## "},
  };
  for (const Case& c : cases) {
    Setup::Settings.ExportSweep = c.sweeps;
    Setup::Settings.ExportOnline = c.online;
    NotebookCapture::ClearLines();
    EXPECT_FALSE(ExportNode(c.node, "refused", 0)) << c.what;
    EXPECT_STREQ(ExpBase::Error, c.message) << c.what;
    EXPECT_TRUE(NotebookHas(c.message)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Out("refused.asc"))) << c.what;
    EXPECT_FALSE(ExpBase::Exporting);
  }
}

TEST_F(FrontEndTest, NestedExportLeavesTheRunningOneAlone) {
  AddSeries(1, 1);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  ExpBase::Exporting = true;
  Strings::Assign(ExpBase::Error, "the running export's own");
  // With alerts allowed the refusal is also a modal alert; without, the
  // Notebook line only.
  for (const bool alerts : {true, false}) {
    SCOPED_TRACE(alerts ? "alerts allowed" : "no alerts");
    StimBase::State.ShowAlerts = alerts;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    EXPECT_FALSE(Export::DoExport());
    EXPECT_STREQ(ExpBase::Error, "the running export's own");
    EXPECT_TRUE(NotebookHas("Cannot export while exporting... "));
    EXPECT_EQ(Alert::Messages(),
              alerts ? std::vector<std::string>{"Cannot export while exporting... "} : std::vector<std::string>{});
    EXPECT_TRUE(ExpBase::Exporting);
  }
  StimBase::State.ShowAlerts = false;
  ExpBase::Exporting = false;
}

TEST_F(FrontEndTest, FullSweepsPreparationsByFormat) {
  AddSeries(1, 1);
  Setup::Settings.StartTime = 0.25;
  Setup::Settings.EndTime = 0.5;
  StimBase::State.ExportFull = true;
  // PICT refuses and leaves the display window.
  EXPECT_FALSE(ExportNode(Series(1, 1), "pict", 3));
  EXPECT_STREQ(ExpBase::Error, "\"Export Full Sweeps\" not available for PICT !");
  EXPECT_EQ(Setup::Settings.StartTime, 0.25);
  EXPECT_EQ(Setup::Settings.EndTime, 0.5);
  EXPECT_FALSE(std::filesystem::exists(Out("pict"))) << "no picture folder";
  // Igor (and the printer) need overlaid traces: switched on with a notice.
  const struct {
    int32_t format;
    bool overlay;
  } cases[] = {{0, false}, {2, false}, {1, true}, {4, true}};
  for (const auto& c : cases) {
    Setup::Settings.OverlayTraces = false;
    NotebookCapture::ClearLines();
    ExportNode(Series(1, 1), "f", c.format);
    EXPECT_EQ(Setup::Settings.OverlayTraces, c.overlay) << c.format;
    EXPECT_EQ(NotebookHas("\"Export Full Sweeps\" requires \"Overlay Traces\" on."), c.overlay) << c.format;
    EXPECT_EQ(Setup::Settings.StartTime, 0.25) << c.format;
    EXPECT_EQ(Setup::Settings.EndTime, 0.5) << c.format;
    EXPECT_STREQ(ExpBase::Error, "") << "the notice is not an error";
  }
}

TEST_F(FrontEndTest, PrintRestoresTheExportSettings) {
  AddSeries(1, 1);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  Setup::Settings.ExportTarget = 2;
  Setup::Settings.ExportOnline = 0;
  Setup::Settings.ExportSweep = false;
  Export::DoPrint();
  EXPECT_EQ(Setup::Settings.ExportTarget, 2);
  EXPECT_EQ(Setup::Settings.ExportOnline, 0);
  EXPECT_FALSE(Setup::Settings.ExportSweep);
  EXPECT_TRUE(std::filesystem::exists(PrintOut())) << "printed without a dialog: " << ExpBase::Error;
}

TEST_F(FrontEndTest, ErrorMessageWithoutAlertsGoesToTheNotebookOnly) {
  Alert::ClearMessages();
  StimBase::State.ShowAlerts = false;
  ExpBase::ErrorMessage("Opening ASCII file", false, true);
  EXPECT_STREQ(ExpBase::Error, "Opening ASCII file");
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(NotebookHas("Opening ASCII file"));
  // With the file-system message of the last failed open.
  IOBase::ByteFile f{};
  EXPECT_FALSE(IOBytes::Open(Strings::CStr::Of(Out("none/x.asc")), nullptr, IOBase::OpenRead, f));
  ExpBase::ErrorMessage("Opening ASCII file", true, false);
  const std::string e = ExpBase::Error;
  EXPECT_EQ(e.rfind("Opening ASCII file: ", 0), 0u) << e;
  EXPECT_GT(e.size(), std::string("Opening ASCII file: ").size());
}

TEST_F(FrontEndTest, TraceTimeByMode) {
  AddSeries(1, 3);
  SeriesRecord* series = Series(1, 1);
  // Sweeps of a series that runs over midnight.
  const double midnight = RealTime::Midnight();
  series->Time = midnight - 100.0;
  Sweep(1, 1, 1)->Time = midnight - 10.0;
  Sweep(1, 1, 2)->Time = midnight + 20.0;
  auto* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 2), 1));
  trace->XStart = 0.5;
  const struct {
    int8_t mode;
    double expected;
  } cases[] = {{0, 0.0}, {1, 120.0 + 0.5}, {7, 0.0}};
  for (const auto& c : cases) {
    Setup::Settings.ExportTime = c.mode;
    EXPECT_DOUBLE_EQ(ExpBase::TraceTime(series, Sweep(1, 1, 2), trace), c.expected) << int(c.mode);
  }
  // Relative to the first exported sweep, across midnight.
  Setup::Settings.ExportTime = 3;
  ExpBase::StartTime = 0.0;
  auto* first = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 1));
  EXPECT_DOUBLE_EQ(ExpBase::TraceTime(series, Sweep(1, 1, 1), first), 0.0);
  EXPECT_DOUBLE_EQ(ExpBase::TraceTime(series, Sweep(1, 1, 2), trace), 30.0 + 0.5);
  // A trace that uses its X start as the time base gets nothing added.
  trace->TraceBool66 = true;  // the use-X-start flag
  EXPECT_DOUBLE_EQ(ExpBase::TraceTime(series, Sweep(1, 1, 2), trace), 30.0);
}

TEST_F(FrontEndTest, HasMarkedChildren) {
  AddSeries(1, 2);
  EXPECT_FALSE(ExpBase::HasMarkedChildren(nullptr));
  EXPECT_FALSE(ExpBase::HasMarkedChildren(Group(1)));
  Tree::SetMark(Tree::Get(Sweep(1, 1, 2), 2), true);
  EXPECT_TRUE(ExpBase::HasMarkedChildren(Group(1)));
  EXPECT_TRUE(ExpBase::HasMarkedChildren(Sweep(1, 1, 2)));
  EXPECT_FALSE(ExpBase::HasMarkedChildren(Sweep(1, 1, 1)));
}

TEST_F(FrontEndTest, ConcatNDigits) {
  const struct {
    const char* text;
    int32_t width;
    bool quoted;
    const char* out;
  } cases[] = {{"ab", 5, false, "   ab"}, {"ab", 6, true, "  \"ab\""}, {"abcdef", 4, true, "\"abcdef\""}};
  for (const auto& c : cases) {
    char line[32] = "x";
    ExpASCII::ConcatNDigits(line, Strings::CStr::Z(c.text), c.width, c.quoted);
    EXPECT_EQ(std::string(line), std::string("x") + c.out) << c.text;
  }
}

// Titles and units go to the text exports as UTF-8, the encoding the
// programs that read them (Python, numpy, Igor Pro) take for plain text:
// "°" and "Ω" of a unit (the bytes 0xA1 and 0xBD inside the program) come
// out as their two-byte UTF-8 forms, and the whole file decodes.
TEST_F(FrontEndTest, TextExportsWriteUtf8) {
  // A strict UTF-8 check, independent of the program's conversion.
  auto validUtf8 = [](const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      const size_t more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
      if (more == 9 || (more == 1 && b < 0xC2) || i + more >= bytes.size()) return false;
      for (size_t k = 1; k <= more; ++k) {
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
      }
      i += more + 1;
    }
    return true;
  };
  SeriesRecord* series = AddSeries(1, 1);
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  Strings::Assign(static_cast<TraceRecord*>(Tree::Get(sweep, 1))->YUnit, "\xA1");
  Strings::Assign(static_cast<TraceRecord*>(Tree::Get(sweep, 2))->YUnit, "\xBD");
  const struct {
    int32_t format;
    const char* file;
  } cases[] = {{0, "units.asc"}, {1, "units.itx"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ExportNode(series, "units", c.format)) << ExpBase::Error;
    const std::string text = Read(Out(c.file));
    EXPECT_TRUE(validUtf8(text)) << c.file;
    EXPECT_NE(text.find("\xC2\xB0"), std::string::npos) << c.file << ": the degree sign";
    EXPECT_NE(text.find("\xCE\xA9"), std::string::npos) << c.file << ": the ohm sign";
    const std::string python = Python("sys");
    if (python.empty()) continue;
    EXPECT_EQ(RunPython(python, "import sys\nopen(sys.argv[1], encoding='utf-8').read()\n", Out(c.file)), 0)
        << c.file;
  }
}

}  // namespace
