// The picture export: a folder of ".Pict" files beside the data file, one
// per sweep (or trace) and per plotted analysis window, each the
// oscilloscope's drawing of one sweep with the positioning marker. The
// pictures are read back by the test's own reader of the picture format
// (opcodes, lines and colours); ImageMagick checks that it accepts them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "export/ExpPict.h"
#include "tests/base/SmallDisk.h"
#include "tests/export/ExportTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Graphics.h"
#include "analysis/OnlineGraphs.h"
#include "replay/TreeProcs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "protocols/ProtRunProcs.h"

namespace {

using exporttest::ExportTest;

struct Line {
  int h0, v0, h1, v1;
  uint16_t red, green, blue;
};

// What the test reads out of a picture file: its frame and its lines with
// the foreground colour they were drawn in.
struct Picture {
  bool valid = false;
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Line> lines;
};

Picture ReadPicture(const std::string& bytes) {
  Picture p;
  if (bytes.size() < 512 + 40) return p;
  for (size_t i = 0; i < 512; ++i) {
    if (bytes[i] != 0) return p;
  }
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data()) + 512;
  const size_t n = bytes.size() - 512;
  auto w = [&](size_t at) { return static_cast<int16_t>((d[at] << 8) | d[at + 1]); };
  p.top = w(2), p.left = w(4), p.bottom = w(6), p.right = w(8);
  size_t at = 10;
  uint16_t fg[3] = {0, 0, 0};
  while (at + 2 <= n) {
    if (at % 2) ++at;
    const int op = static_cast<uint16_t>(w(at));
    at += 2;
    size_t len = 0;
    switch (op) {
      case 0x0011: len = 2; break;
      case 0x0C00: len = 24; break;
      case 0x001E: case 0x0000: len = 0; break;
      case 0x0001: case 0x0080: case 0x0081: case 0x0082: case 0x0083: case 0x0084:
      case 0x0070: case 0x0071: case 0x0072: case 0x0073: case 0x0074:
        len = static_cast<uint16_t>(w(at));
        break;
      case 0x0002: case 0x0009: case 0x000A: len = 8; break;
      case 0x0003: case 0x0005: case 0x0008: case 0x000D: case 0x00A0: len = 2; break;
      case 0x0004: len = 1; break;
      case 0x0007: case 0x000B: len = 4; break;
      case 0x001A:
        for (int c = 0; c < 3; ++c) fg[c] = static_cast<uint16_t>(w(at + 2 * c));
        len = 6;
        break;
      case 0x001B: len = 6; break;
      case 0x0020:
        p.lines.push_back({w(at + 2), w(at), w(at + 6), w(at + 4), fg[0], fg[1], fg[2]});
        len = 8;
        break;
      case 0x0028: len = 5 + d[at + 4]; break;
      case 0x002C: len = 2 + static_cast<uint16_t>(w(at)); break;
      case 0x00A1: len = 4 + static_cast<uint16_t>(w(at + 2)); break;
      case 0x00FF: p.valid = true; return p;
      default:
        if (op >= 0x0030 && op <= 0x0054) {
          len = 8;
          break;
        }
        return p;  // an opcode this reader does not know
    }
    at += len;
  }
  return p;
}

class PictExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    Setup::SettingsRecord& s = Setup::Settings;
    Strings::AssignStd(s.CommonPath, dir_ + "/");
    s.FixedXmax = 0.05;  // the whole sweep on the page
    s.DrawKind[1] = s.DrawKind[2] = 1 | 4;
    s.GridRGB = {0, 0x8000, 0xFFFF};
    s.TraceRGB[1] = {0xFFFF, 0, 0};
    format_ = DataFile::FormatReal32;
    ASSERT_TRUE(OsciDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  }
  void TearDown() override {
    OsciDialog::Shutdown();
    ExportTest::TearDown();
  }
  // Samples inside the display's Y window (-1 .. 1), different per sweep.
  void SweepValues(int32_t w) {
    values_.assign(kPoints, 0.0f);
    for (int32_t i = 0; i < kPoints; ++i) values_[static_cast<size_t>(i)] = 0.1f * static_cast<float>(i % 7 - 3) + 0.02f * w;
  }
  static constexpr int32_t kPoints = replaytest::kPoints;
};

// A series of three sweeps from Cell1: the folder Cell1 with one picture
// per sweep; each picture holds that sweep's trace alone (its vertices
// follow its samples) and the grid-coloured plus at the second corner.
TEST_F(PictExportTest, SweepPicturesOfASeries) {
  SeriesRecord* series = AddSeries(1, 0);
  for (int32_t w = 1; w <= 3; ++w) {
    SweepValues(w);
    AddSweep(series, false);
  }
  Setup::Settings.OverlaySweeps = true;
  ASSERT_TRUE(ExportNode(series, "Cell1", 3)) << ExpBase::Error;
  EXPECT_TRUE(Setup::Settings.OverlaySweeps) << "overlay is on again afterwards";
  Graphics::GraphicsWindow* surface = Display::GetOnScreenWindow();
  ASSERT_NE(surface, nullptr);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  int32_t cornerH = 0, cornerV = 0;
  Graphics::WindowToLocal(surface, x1, y1, cornerH, cornerV);
  int firstRow = 0;
  for (int32_t w = 1; w <= 3; ++w) {
    const std::string file = Out("Cell1/Cell1_1_1_" + std::to_string(w) + ".Pict");
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const Picture p = ReadPicture(Read(file));
    ASSERT_TRUE(p.valid) << file;
    EXPECT_EQ(p.right - p.left, surface->right - surface->left + 1);
    // The red trace: polylines of 49 segments through the 50 samples (the
    // display may draw it twice), each vertex's row the same linear
    // function of its sample; no other sweep's polyline.
    std::vector<std::vector<int>> runs;
    std::vector<int> run;
    const Line* previous = nullptr;
    for (const Line& l : p.lines) {
      const bool red = l.red == 0xFFFF && l.green == 0 && l.blue == 0;
      if (red && previous != nullptr && previous->h1 == l.h0 && previous->v1 == l.v0) {
        run.push_back(l.v1);
      } else {
        if (run.size() == static_cast<size_t>(kPoints)) runs.push_back(run);
        run = red ? std::vector<int>{l.v0, l.v1} : std::vector<int>{};
      }
      previous = red ? &l : nullptr;
    }
    if (run.size() == static_cast<size_t>(kPoints)) runs.push_back(run);
    SweepValues(w);
    ASSERT_FALSE(runs.empty()) << w;
    const std::vector<int>& rows = runs[0];
    for (const auto& r : runs) EXPECT_EQ(r, rows) << "only this sweep's trace";
    const double slope = (rows[6] - rows[0]) / static_cast<double>(values_[6] - values_[0]);
    EXPECT_LT(slope, 0.0) << "larger values stand higher";
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_NEAR(rows[i], rows[0] + slope * (values_[i] - values_[0]), 1.0) << w << " " << i;
    }
    if (w > 1) {
      EXPECT_LT(rows[0], firstRow) << "each sweep its own samples";
    }
    firstRow = rows[0];
    // The positioning marker: the last two lines, a plus centred on the corner.
    ASSERT_GE(p.lines.size(), 2u);
    const Line& a = p.lines[p.lines.size() - 2];
    const Line& b = p.lines[p.lines.size() - 1];
    for (const Line& l : {a, b}) {
      EXPECT_EQ(l.green, 0x8000);
      EXPECT_EQ(l.blue, 0xFFFF);
      EXPECT_EQ((l.h0 + l.h1) / 2, cornerH);
      EXPECT_EQ((l.v0 + l.v1) / 2, cornerV);
    }
    EXPECT_TRUE(a.v0 == a.v1 ? b.h0 == b.h1 : a.h0 == a.h1) << "one horizontal and one vertical stroke";
  }
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    const std::string cmd = "identify -format '%m' '" + Out("Cell1/Cell1_1_1_1.Pict") + "' > " + Out("id.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Read(Out("id.txt")), "PICT");
  }
}

// Refusals and failures: an existing folder, the Oscilloscope closed, and a
// hidden trace as target (no picture, no error).
TEST_F(PictExportTest, FailuresAndSkips) {
  AddSeries(1, 1);
  Setup::Settings.OverlayTraces = true;
  std::filesystem::create_directories(Out("exists"));
  EXPECT_FALSE(ExportNode(Sweep(1, 1, 1), "exists", 3));
  EXPECT_EQ(std::string(ExpBase::Error).rfind("Creating folder: ", 0), 0u) << ExpBase::Error;
  EXPECT_TRUE(Setup::Settings.OverlayTraces) << "display settings put back";

  Setup::Settings.DrawKind[2] = 0;  // trace 2 hidden
  auto* hidden = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 2));
  EXPECT_TRUE(ExportNode(hidden, "hidden", 3)) << ExpBase::Error;
  EXPECT_TRUE(std::filesystem::is_empty(Out("hidden")));
  EXPECT_TRUE(ExportNode(Tree::Get(Sweep(1, 1, 1), 1), "shown", 3)) << ExpBase::Error;
  EXPECT_TRUE(std::filesystem::exists(Out("shown/shown_1_1_1_1.Pict")));

  OsciDialog::Shutdown();
  EXPECT_FALSE(ExportNode(Sweep(1, 1, 1), "closed", 3));
  EXPECT_STREQ(ExpBase::Error, "Problems generating PICT files.");
}

// Pictures onto a disk that fills up: the export fails with its message,
// and no picture is left that the disk cut short or left empty (a later
// reader would take it for the sweep's picture). With room, the export of
// the same sweeps writes each picture whole.
TEST_F(PictExportTest, PicturesTheDiskRefusesAreNotLeftHalfWritten) {
  AddSeries(1, 3);
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(Out("disk"), "64k", why)) GTEST_SKIP() << why << ": the full disk is not made";
  const std::string filler = small.Fill();
  EXPECT_FALSE(ExportNode(Series(1, 1), "disk/full", 3));
  EXPECT_STREQ(ExpBase::Error, "Problems generating PICT files.");
  if (std::filesystem::exists(Out("disk/full"))) {
    for (const auto& f : std::filesystem::directory_iterator(Out("disk/full"))) {
      ADD_FAILURE() << "a picture the disk refused is left: " << f.path().filename() << " ("
                    << std::filesystem::file_size(f.path()) << " bytes)";
    }
  }
  std::filesystem::remove(filler);
  ASSERT_TRUE(ExportNode(Series(1, 1), "disk/room", 3)) << ExpBase::Error;
  int32_t pictures = 0;
  for (const auto& f : std::filesystem::directory_iterator(Out("disk/room"))) {
    EXPECT_TRUE(ReadPicture(Read(f.path().string())).valid) << f.path().filename();
    ++pictures;
  }
  EXPECT_EQ(pictures, 3);
}

// With the analysis graphs exported, the series' plotted analysis window
// becomes a picture; a window that was never plotted gives none.
TEST_F(PictExportTest, PlottedAnalysisWindowBecomesAPicture) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.OnlineResults = 16;
  s.OnlineSweeps = 100;
  s.ExportOnline = 1;
  analysistest::Analysis analysis;
  analysis.Create();
  analysis.Add(1);                       // time
  analysis.Add(28)->Constant = 3.0;      // a constant
  analysis.root->GraphWindow[0] = 1;
  OnlineGraphRecord& graph = analysis.method->Graph[0];
  graph.On = true;
  graph.Entry[0].On = true;
  graph.Entry[0].XFunction = 1;
  graph.Entry[0].YFunction = 2;
  ASSERT_TRUE(OnlineGraphs::Initialize());
  TreeProcs::DoAnalyze = true;
  AddSeries(1, 2);
  const bool ok = ExportNode(Series(1, 1), "ana", 3);
  TreeProcs::DoAnalyze = false;
  OnlineGraphs::Shutdown();
  ASSERT_TRUE(ok) << ExpBase::Error;
  EXPECT_TRUE(std::filesystem::exists(Out("ana/ana_1_1_2.Pict")));
  const std::string file = Out("ana/Analysis1_1_1.Pict");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(ReadPicture(Read(file)).valid);
  EXPECT_FALSE(std::filesystem::exists(Out("ana/Analysis2_1_1.Pict")));
}

// The pictures are named by the records' own counts, as the other exports
// name their blocks and waves, not by where the records stand in the tree:
// here the group's second series is series 3 (the one before it was
// deleted) and the first trace of its first sweep is trace 2. "Export" in
// the PICT format from the Replay menu.
class PictMenuExportTest : public PictExportTest {
 protected:
  void SetUp() override {
    PictExportTest::SetUp();
    if (HasFatalFailure()) return;
    menus_.Install();
  }
  void TearDown() override {
    menus_.Remove();
    PictExportTest::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }
  menutest::ProgramMenus menus_;
};

TEST_F(PictMenuExportTest, PicturesAreNamedByTheRecordCounts) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.OnlineResults = 16;
  s.OnlineSweeps = 100;
  s.ExportOnline = 1;
  analysistest::Analysis analysis;
  analysis.Create();
  analysis.Add(1);                   // time
  analysis.Add(28)->Constant = 3.0;  // a constant
  analysis.root->GraphWindow[0] = 1;
  OnlineGraphRecord& graph = analysis.method->Graph[0];
  graph.On = true;
  graph.Entry[0].On = true;
  graph.Entry[0].XFunction = 1;
  graph.Entry[0].YFunction = 2;
  ASSERT_TRUE(OnlineGraphs::Initialize());
  TreeProcs::DoAnalyze = true;
  AddSeries(1, 1);
  SeriesRecord* series = AddSeries(1, 2);
  series->SeriesCount = 3;
  auto* first = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 2, 1), 1));
  auto* second = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 2, 1), 2));
  first->TraceCount = 2;
  second->TraceCount = 1;
  menutest::Format("PICT");

  TreeProcs::NewSelection(series, false);
  menutest::Pick(MainMenus::ReplayMenu, "Export");
  EXPECT_STREQ(ExpBase::Error, "");
  EXPECT_TRUE(std::filesystem::exists(Out("replay/replay_1_3_1.Pict")));
  EXPECT_TRUE(std::filesystem::exists(Out("replay/replay_1_3_2.Pict")));
  EXPECT_TRUE(std::filesystem::exists(Out("replay/Analysis1_1_3.Pict")));
  EXPECT_FALSE(std::filesystem::exists(Out("replay/replay_1_2_1.Pict")));
  EXPECT_FALSE(std::filesystem::exists(Out("replay/Analysis1_1_2.Pict")));

  std::filesystem::remove_all(Out("replay"));
  TreeProcs::NewSelection(first, false);
  menutest::Pick(MainMenus::ReplayMenu, "Export");
  TreeProcs::DoAnalyze = false;
  OnlineGraphs::Shutdown();
  EXPECT_STREQ(ExpBase::Error, "");
  EXPECT_TRUE(std::filesystem::exists(Out("replay/replay_1_3_1_2.Pict")));
  EXPECT_FALSE(std::filesystem::exists(Out("replay/replay_1_2_1_1.Pict")));
}

// A protocol's Export event in the PICT format names no file: the folder is
// named after the data file, whatever an earlier export wrote.
TEST_F(PictExportTest, ProtocolExportEventNamesTheFolderAfterTheDataFile) {
  AddSeries(1, 1);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  ProtBase::TextParams params = {};
  params.Flag2 = 1;  // overwrite
  Setup::Settings.ExportTarget = 0;
  ASSERT_TRUE(ProtRunProcs::ExportEvent(params)) << ExpBase::Error;
  const std::string earlier = Strings::ToStd(ExpBase::FileName);
  ASSERT_NE(earlier.find(".asc"), std::string::npos) << earlier;
  Setup::Settings.ExportTarget = 3;
  ASSERT_TRUE(ProtRunProcs::ExportEvent(params)) << ExpBase::Error;
  EXPECT_TRUE(std::filesystem::exists(Out("replay/replay_1_1_1.Pict"))) << "earlier export: " << earlier;
}

// LibreOffice Draw renders a sweep picture: the trace's pixels where its
// samples put them and the positioning marker at the second corner, found
// in the rendered page through the frame's place (the oscilloscope's black
// background) and scale. Needs soffice and ImageMagick (scripts/check-exports
// installs LibreOffice; CI does not).
TEST_F(PictExportTest, LibreOfficeDrawsTheTraceAndTheMarker) {
  if (std::system("command -v soffice >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "LibreOffice (soffice) or ImageMagick is not installed";
  }
  SeriesRecord* series = AddSeries(1, 0);
  SweepValues(1);
  AddSweep(series, false);
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "lo", 3)) << ExpBase::Error;
  const std::string file = Out("lo/lo_1_1_1.Pict");
  const Picture p = ReadPicture(Read(file));
  ASSERT_TRUE(p.valid);
  // Where the picture puts the trace's vertices and the marker's centre.
  std::vector<std::pair<int, int>> vertices;
  for (const Line& l : p.lines) {
    if (l.red == 0xFFFF && l.green == 0 && l.blue == 0) vertices.emplace_back(l.h1, l.v1);
  }
  ASSERT_GE(vertices.size(), 10u);
  const Line& mark = p.lines.back();
  const std::pair<int, int> corner{(mark.h0 + mark.h1) / 2, (mark.v0 + mark.v1) / 2};
  const std::string profile = "-env:UserInstallation=file://" + Out("lo-profile");
  ASSERT_EQ(std::system(("cd '" + Out("lo") + "' && soffice " + profile + " --headless --convert-to png --outdir '" +
                         Out("lo") + "' '" + file + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string png = Out("lo/lo_1_1_1.png");
  ASSERT_TRUE(std::filesystem::exists(png));
  ASSERT_EQ(std::system(("identify -format '%w %h' '" + png + "' > '" + Out("size.txt") + "'").c_str()), 0);
  int width = 0, height = 0;
  std::istringstream(Read(Out("size.txt"))) >> width >> height;
  ASSERT_EQ(std::system(("convert '" + png + "' -depth 8 rgb:'" + Out("page.rgb") + "'").c_str()), 0);
  const std::string rgb = Read(Out("page.rgb"));
  ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return std::array<int, 3>{static_cast<uint8_t>(rgb[at]), static_cast<uint8_t>(rgb[at + 1]),
                              static_cast<uint8_t>(rgb[at + 2])};
  };
  // The frame: the box of the page's dark pixels.
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto c = pixel(x, y);
      if (c[0] < 40 && c[1] < 40 && c[2] < 40) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_GT(right, left);
  const double sx = (right - left + 1) / static_cast<double>(p.right - p.left);
  const double sy = (bottom - top + 1) / static_cast<double>(p.bottom - p.top);
  auto near = [&](std::pair<int, int> at, auto colour) {
    const int x = left + static_cast<int>((at.first - p.left + 0.5) * sx);
    const int y = top + static_cast<int>((at.second - p.top + 0.5) * sy);
    const int r = static_cast<int>(std::ceil(2 * std::max(sx, sy))) + 1;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height && colour(pixel(x + dx, y + dy))) {
          return true;
        }
      }
    }
    return false;
  };
  auto red = [](const std::array<int, 3>& c) { return c[0] > 180 && c[1] < 90 && c[2] < 90; };
  auto grid = [](const std::array<int, 3>& c) { return c[0] < 90 && c[1] > 90 && c[1] < 170 && c[2] > 180; };
  for (size_t i = 0; i < vertices.size(); i += 7) EXPECT_TRUE(near(vertices[i], red)) << "vertex " << i;
  EXPECT_TRUE(near(corner, grid)) << "the positioning marker";
}

}  // namespace
