// The Replay menu's export items end to end: the program's own menu bar on
// the headless screen, the item picked with the mouse the way a user picks
// it (press on the title, move onto the item, release), the export writing
// beside the experiment under its name, and the written file read back and
// compared with the stored samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "display/oscilloscope/Display.h"
#include "export/base/IgorBinary.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/MarkerProcs.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/TreeTools.h"
#include "shell/MainMenus.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/export/PictDecoder.h"
#include "tests/base/SmallDisk.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"

namespace {

using exporttest::ExportTest;
using exporttest::ReadFile;
using menutest::Format;
using menutest::Pick;

// "Export" picked from the Replay menu once while the running export reads
// its first sweep (the writers keep the event loop going), with alerts
// allowed at that moment.
bool gPickedDuringExport = false;
std::string gErrorAfterNestedPick;
bool PickExportWhileReading(const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset) {
  if (!gPickedDuringExport) {
    gPickedDuringExport = true;
    StimBase::State.ShowAlerts = true;
    Pick(MainMenus::ReplayMenu, "Export");
    StimBase::State.ShowAlerts = false;
    gErrorAfterNestedPick = ExpBase::Error;
  }
  return replaytest::RecordingLoader(sweep, trace, count, offset);
}

// The files of an export folder and their bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(folder)) {
    if (f.is_regular_file() && f.path().filename() != "filler") {
      files[std::filesystem::relative(f.path(), folder).string()] = ReadFile(f.path().string());
    }
  }
  return files;
}

class ReplayMenuExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    if (HasFatalFailure()) return;
    menus_.Install();
  }
  void TearDown() override {
    menus_.Remove();
    ExportTest::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }
  menutest::ProgramMenus menus_;

  std::string Beside(const std::string& extension) const { return Out("replay" + extension); }

  // The 10 sweeps of 2 traces shown with the zero offset taken off (every
  // sample one less), exported again over `earlier` on a disk with one page
  // free: the export says it failed, every earlier file stays as it was and
  // nothing of the failed export is left beside them. The disk has its room
  // back afterwards.
  void RefuseAnExportWithTheZeroOffsetOn(SeriesRecord* series, smalldisk::SmallDisk& small,
                                         const std::map<std::string, std::string>& earlier) {
    Setup::Settings.SubtractZero = true;
    for (int32_t w = 1; w <= 10; ++w) {
      for (int32_t t = 1; t <= 2; ++t) static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), t))->ZeroOffset = 1.0;
    }
    Display::FlushTraces();
    const std::string filler = small.Fill();
    const auto full = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, full / 4096 * 4096 - 4096);  // one page free
    EXPECT_FALSE(ExportNode(series, "small/run", 1));
    EXPECT_STREQ(ExpBase::Error, "Problems generating IGOR data.");
    const auto after = FolderFiles(small.Folder());
    size_t changed = 0;
    for (const auto& [name, bytes] : earlier) {
      const auto now = after.find(name);
      if (now == after.end() || now->second != bytes) ++changed;
    }
    EXPECT_EQ(changed, 0u) << "files of the earlier export changed";
    EXPECT_EQ(after.size(), earlier.size()) << "nothing of the failed export beside it";
    std::filesystem::remove(filler);
  }

  // Every ".ibw" wave among `files` holds its sweep's and trace's stored
  // samples less the zero offset of 1 (its name ends _<sweep>_<trace>);
  // how many waves there are.
  size_t WavesLessTheOffset(const std::map<std::string, std::string>& files) {
    size_t waves = 0;
    for (const auto& [name, bytes] : files) {
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ibw") != 0) continue;
      ++waves;
      std::vector<float> back(static_cast<size_t>(points_) + 500);
      int32_t points = 0;
      EXPECT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int64_t>(bytes.size()), back.data(), IgorBinary::FormatReal32,
                                      static_cast<int32_t>(back.size()), points),
                0)
          << name;
      EXPECT_EQ(points, points_) << name;
      if (points != points_) continue;
      const std::string stem = name.substr(0, name.size() - 4);
      const size_t cut = stem.rfind('_');
      const int32_t trace = std::stoi(stem.substr(cut + 1));
      const int32_t sweep = std::stoi(stem.substr(stem.rfind('_', cut - 1) + 1));
      int32_t wrong = 0;
      for (int32_t i = 0; i < points_; ++i) wrong += back[static_cast<size_t>(i)] != Value(sweep, trace, i) - 1.0f;
      EXPECT_EQ(wrong, 0) << name << ": samples not the stored ones less the offset";
    }
    return waves;
  }
};

// "Export" in the ASCII, Igor text and MAT formats on the selected series:
// each writes the file named after the experiment, and every stored sample
// of both sweeps comes back.
TEST_F(ReplayMenuExportTest, ExportItemWritesTheSelectedSeriesInEachFormat) {
  SeriesRecord* series = AddSeries(1, 2);
  TreeProcs::NewSelection(series, false);
  Setup::Settings.IgorMode = 2;  // text waves
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;

  // ASCII: one block per sweep, the samples in the trace columns.
  Format("ASCII");
  EXPECT_EQ(Setup::Settings.ExportTarget, 0);
  Pick(MainMenus::ReplayMenu, "Export");
  {
    const std::vector<std::string> lines = Lines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error;
    int32_t sweep = 0;
    size_t rows = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("\"Index\"", 0) == 0) {
        ++sweep;
        continue;
      }
      const std::vector<std::string> f = Fields(lines[i]);
      if (sweep == 0 || f.size() != 5u) continue;
      const int32_t index = std::stoi(f[0]);
      for (int32_t t = 1; t <= 2; ++t) {
        EXPECT_EQ(std::stod(f[static_cast<size_t>(2 * t)]), Value(sweep, t, index)) << lines[i];
      }
      ++rows;
    }
    EXPECT_EQ(sweep, 2);
    EXPECT_EQ(rows, 2u * replaytest::kPoints) << "every sample once";
  }

  // Igor text: one wave per trace, sweep and trace in its name's end.
  Format("Igor Pro");
  EXPECT_EQ(Setup::Settings.ExportTarget, 1);
  Pick(MainMenus::ReplayMenu, "Export");
  {
    std::map<std::string, std::pair<double, double>> scales;
    const auto waves = exporttest::IgorTextWaves(Lines(Beside(".itx")), scales);
    ASSERT_EQ(waves.size(), 4u) << ExpBase::Error;
    EXPECT_EQ(scales.size(), 4u) << "each wave gets its x scale";
    for (int32_t w = 1; w <= 2; ++w) {
      for (int32_t t = 1; t <= 2; ++t) {
        const std::string suffix = "_1_1_" + std::to_string(w) + "_" + std::to_string(t);
        auto wave = waves.begin();
        while (wave != waves.end() && !(wave->first.size() > suffix.size() &&
                                        wave->first.compare(wave->first.size() - suffix.size(), suffix.size(),
                                                            suffix) == 0)) {
          ++wave;
        }
        ASSERT_NE(wave, waves.end()) << suffix;
        ASSERT_EQ(wave->second.size(), static_cast<size_t>(replaytest::kPoints)) << suffix;
        const auto scale = scales.find(wave->first);
        ASSERT_NE(scale, scales.end()) << wave->first;
        EXPECT_EQ(scale->second.first, 0.0) << wave->first;
        EXPECT_NEAR(scale->second.second, 1e-3, 1e-15) << wave->first;
        for (int32_t i = 0; i < replaytest::kPoints; ++i) {
          EXPECT_EQ(wave->second[static_cast<size_t>(i)], Value(w, t, i)) << suffix << " " << i;
        }
      }
    }
  }

  // MAT: read back by scipy when it is installed.
  Format("MatLab");
  EXPECT_EQ(Setup::Settings.ExportTarget, 2);
  Pick(MainMenus::ReplayMenu, "Export");
  ASSERT_TRUE(std::filesystem::exists(Beside(".mat"))) << ExpBase::Error;
  const std::string python = Python("scipy.io");
  if (python.empty()) GTEST_SKIP() << "python3-scipy is missing: the MAT file is not read back";
  std::string names;
  for (int32_t w = 1; w <= 2; ++w) {
    for (int32_t t = 1; t <= 2; ++t) {
      char name[32] = "Trace_";
      TreeTools::AppendLabel(Tree::Get(Sweep(1, 1, w), t), name);
      names += std::string(" ") + name + ":" + std::to_string(100 * w + 10 * t);
    }
  }
  const std::string script =
      "import scipy.io, numpy, sys\n"
      "m = scipy.io.loadmat(sys.argv[1])\n"
      "i = numpy.arange(50)\n"
      "for arg in sys.argv[2:]:\n"
      "    name, base = arg.split(':')\n"
      "    a = m[name]\n"
      "    if a.shape != (50, 2) or not (a[:, 1] == int(base) + i % 7).all():\n"
      "        print(name, a.shape, file=sys.stderr)\n"
      "        sys.exit(1)\n";
  EXPECT_EQ(RunPython(python, script, Beside(".mat") + names), 0);
}

// "Export Full Sweep" over several pages: the page shows a fifth of the
// sweep, yet every sample is written exactly once; afterwards the page and
// the full-sweeps flag are as before.
TEST_F(ReplayMenuExportTest, ExportFullSweepWritesEverySampleOnceAcrossPages) {
  AddSeries(1, 1);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  Setup::Settings.FixedXmax = 0.01;  // 10 of the sweep's 50 points per page
  Format("ASCII");
  Pick(MainMenus::ReplayMenu, "Export Full Sweep");
  EXPECT_FALSE(StimBase::State.ExportFull);
  EXPECT_EQ(Setup::Settings.FixedXmax, 0.01);
  const std::vector<std::string> lines = Lines(Beside(".asc"));
  ASSERT_FALSE(lines.empty()) << ExpBase::Error;
  std::vector<int32_t> seen(replaytest::kPoints, 0);
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 5u || f[0].empty() || f[0][0] == '"') continue;
    const int32_t index = std::stoi(f[0]);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, replaytest::kPoints);
    ++seen[static_cast<size_t>(index)];
    EXPECT_EQ(std::stod(f[2]), Value(1, 1, index)) << line;
    EXPECT_EQ(std::stod(f[4]), Value(1, 2, index)) << line;
  }
  EXPECT_EQ(seen, std::vector<int32_t>(replaytest::kPoints, 1));
}

// The same for a sweep longer than the oscilloscope holds at once (the
// fixture's display buffer takes 1000 samples, the sweep has 2500): each
// page is read from the file as it comes up, so that the rows of every
// page follow, not those of the first page alone.
TEST_F(ReplayMenuExportTest, ExportFullSweepOfASweepLongerThanTheDisplayBufferWritesEverySample) {
  points_ = 2500;
  ASSERT_GT(points_, StimBase::State.MaxSamplePoints);
  AddSeries(1, 1);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  Setup::Settings.FixedXmax = 0.5;  // 500 of the 2500 points per page
  Format("ASCII");
  Pick(MainMenus::ReplayMenu, "Export Full Sweep");
  const std::vector<std::string> lines = Lines(Beside(".asc"));
  ASSERT_FALSE(lines.empty()) << ExpBase::Error;
  std::vector<int32_t> seen(static_cast<size_t>(points_), 0);
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 5u || f[0].empty() || f[0][0] == '"') continue;
    const int32_t index = std::stoi(f[0]);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, points_);
    ++seen[static_cast<size_t>(index)];
    EXPECT_NEAR(std::stod(f[1]), index * 1e-3, 1e-9) << line;
    EXPECT_EQ(std::stod(f[2]), Value(1, 1, index)) << line;
    EXPECT_EQ(std::stod(f[4]), Value(1, 2, index)) << line;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), points_) << "rows written once of " << points_;
}

// "Igor - One Graph per Full Sweep" with text waves on such a sweep, shown
// in the oscilloscope in a half-second window: the export shows whole pages
// from the sweep's start instead, and each trace's one wave holds every
// sample of the sweep in order (sample i at row i), not the shown window's
// samples where its first page should be. A sweep of two traces runs each
// trace through its pages, a sweep of one trace the pages of the sweep.
TEST_F(ReplayMenuExportTest, IgorOneWavePerFullSweepOfASweepLongerThanTheDisplayBufferHoldsEverySample) {
  points_ = 2500;
  ASSERT_GT(points_, StimBase::State.MaxSamplePoints);
  format_ = DataFile::FormatReal32;
  values_.resize(static_cast<size_t>(points_));
  for (int32_t i = 0; i < points_; ++i) values_[static_cast<size_t>(i)] = static_cast<float>(i);
  for (const int32_t traces : {2, 1}) {
    SCOPED_TRACE(std::to_string(traces) + " traces");
    AddSeries(1, 1);
    SweepRecord* sweep = Sweep(1, Tree::Entries(Group(1)), 1);
    if (traces == 1) {
      void* second = Tree::Get(sweep, 2);
      Tree::Delete(H().ViveroTree, second);
    }
    ASSERT_EQ(Tree::Entries(sweep), traces);
    TreeProcs::NewSelection(sweep, false);
    Setup::Settings.FixedXWidth = true;
    Setup::Settings.FixedXmin = 0.0;
    Setup::Settings.FixedXmax = 0.5;  // the window the user looks at: 500 points
    Pick(MainMenus::ReplayMenu, "Show");
    Setup::Settings.IgorMode = 2;
    Setup::Settings.IgorGraph = false;
    Setup::Settings.IgorLayout = false;
    Setup::Settings.IgorOneGraph = false;
    Format("Igor Pro");
    Format("Igor - One Graph per Full Sweep");
    ASSERT_TRUE(Setup::Settings.IgorOneGraph);
    std::filesystem::remove(Beside(".itx"));
    Pick(MainMenus::ReplayMenu, "Export Full Sweep");
    std::map<std::string, std::pair<double, double>> scales;
    const auto waves = exporttest::IgorTextWaves(Lines(Beside(".itx")), scales);
    EXPECT_EQ(waves.size(), static_cast<size_t>(traces)) << ExpBase::Error;
    for (const auto& [name, samples] : waves) {
      SCOPED_TRACE(name);
      EXPECT_EQ(samples.size(), static_cast<size_t>(points_));
      size_t row = 0;
      while (row < samples.size() && samples[row] == static_cast<double>(row)) ++row;
      EXPECT_EQ(row, samples.size()) << "row " << row << " holds sample " << (row < samples.size() ? samples[row] : -1);
    }
  }
}

// The samples of each trace (or, for a parametric plot, of its X column
// too, under the name with "/x") in the order an export wrote them.
using Columns = std::map<std::string, std::vector<double>>;

bool IsIndex(const std::string& field) {
  const size_t at = field.find_first_not_of(' ');
  return at != std::string::npos && field.find_first_not_of("0123456789", at) == std::string::npos;
}

// ASCII: after the index, a time (or X) and a value per trace.
Columns AsciiColumns(const std::vector<std::string>& lines) {
  Columns out;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = exporttest::ExportTest::Fields(line);
    if (f.size() < 3u || f.size() % 2 == 0 || !IsIndex(f[0])) continue;
    for (size_t k = 1; 2 * k < f.size(); ++k) {
      out["T" + std::to_string(k) + "/x"].push_back(std::stod(f[2 * k - 1]));
      out["T" + std::to_string(k)].push_back(std::stod(f[2 * k]));
    }
  }
  return out;
}

// MAT: a matrix per trace, its time (or X) column, then its values.
Columns MatColumns(const std::string& bytes) {
  Columns out;
  for (const auto& [name, m] : exporttest::MatDoubles(bytes)) {
    for (int32_t r = 0; r < m.rows && m.columns >= 2; ++r) {
      out[name + "/x"].push_back(m.At(r, 0));
      out[name].push_back(m.At(r, 1));
    }
  }
  return out;
}

// Igor binary waves: one file per wave in the folder.
Columns IgorBinaryColumns(const std::string& folder) {
  Columns out;
  if (!std::filesystem::is_directory(folder)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = ReadFile(entry.path().string());
    std::vector<float> back(8192);
    int32_t points = 0;
    if (IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                              back.data(), IgorBinary::FormatReal32, static_cast<int32_t>(back.size()),
                              points) != 0) {
      out[entry.path().filename().string()] = {};
      continue;
    }
    out[entry.path().filename().string()].assign(back.begin(), back.begin() + points);
  }
  return out;
}

// Full sweeps longer than the oscilloscope holds: 2500 samples of value i
// (the display buffer takes 2000), exported by every writer, the sweep or
// one trace the target.
class LongSweepExportTest : public ReplayMenuExportTest {
 protected:
  void SetUp() override {
    ReplayMenuExportTest::SetUp();
    if (HasFatalFailure()) return;
    points_ = 2500;
    ASSERT_GT(points_, 2 * StimBase::State.MaxSamplePoints);
    format_ = DataFile::FormatReal32;
    values_.resize(static_cast<size_t>(points_));
    for (int32_t i = 0; i < points_; ++i) values_[static_cast<size_t>(i)] = static_cast<float>(i);
  }

  enum Target { kSweep, kTrace };
  struct Writer {
    const char* name;
    const char* format;
    Target target;
    int8_t igorMode;  // Igor: 1 binary, 2 text waves, one wave per trace
    bool parametric;  // trace 1 the X, trace 2 the Y of a parametric plot
    size_t columns;   // the trace columns expected
  };

  // A new sweep of two traces, its page the whole window from its start
  // (1000 samples, as the full export shows it), the writer chosen in the
  // menus and the target selected.
  void Prepare(const Writer& w) {
    AddSeries(1, 1);
    SweepRecord* sweep = Sweep(1, Tree::Entries(Group(1)), 1);
    auto* x = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    auto* y = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
    x->TimeCourse = y->TimeCourse = !w.parametric;
    if (w.parametric) {
      x->TraceID = 7;
      x->ParamLink = 0;
      y->ParamLink = 7;
    }
    Setup::Settings.FixedXWidth = false;
    Setup::Settings.StartTime = 0.0;
    Setup::Settings.EndTime = 1.0;
    StimBase::State.PageNumber = 1.0;
    Setup::Settings.IgorMode = w.igorMode;
    Setup::Settings.IgorGraph = false;
    Setup::Settings.IgorLayout = false;
    Setup::Settings.IgorOneGraph = false;
    Format(w.format);
    if (w.igorMode != 0) Format("Igor - One Graph per Full Sweep");
    target_ = w.target == kSweep ? static_cast<void*>(sweep) : static_cast<void*>(y);
    TreeProcs::NewSelection(target_, false);
  }
  void ExportFullSweep() {
    for (const char* extension : {".asc", ".mat", ".itx", "_Waves"}) std::filesystem::remove_all(Beside(extension));
    Pick(MainMenus::ReplayMenu, "Export Full Sweep");
  }
  // What the writer wrote, read back.
  Columns Written(const Writer& w) {
    if (std::string(w.format) == "ASCII") return AsciiColumns(Lines(Beside(".asc")));
    if (std::string(w.format) == "MatLab") return MatColumns(ReadFile(Beside(".mat")));
    if (w.igorMode == 1) return IgorBinaryColumns(Beside("_Waves"));
    std::map<std::string, std::pair<double, double>> scales;
    return exporttest::IgorTextWaves(Lines(Beside(".itx")), scales);
  }
  // Each trace (and a parametric plot's X column) holds sample i at row i,
  // every sample once.
  void ExpectWhole(const Writer& w, const Columns& columns) {
    std::vector<double> whole(static_cast<size_t>(points_));
    for (int32_t i = 0; i < points_; ++i) whole[static_cast<size_t>(i)] = i;
    size_t traces = 0;
    for (const auto& [name, samples] : columns) {
      SCOPED_TRACE(name);
      const bool xColumn = name.size() > 2 && name.compare(name.size() - 2, 2, "/x") == 0;
      traces += xColumn ? 0 : 1;
      if (xColumn && !w.parametric) continue;  // times, checked by other tests
      EXPECT_EQ(samples.size(), whole.size());
      if (samples.size() != whole.size()) continue;
      const auto wrong = std::mismatch(samples.begin(), samples.end(), whole.begin());
      EXPECT_EQ(wrong.first, samples.end()) << "row " << (wrong.second - whole.begin()) << " holds sample "
                                             << (wrong.first != samples.end() ? *wrong.first : -1);
    }
    EXPECT_EQ(traces, w.columns);
  }

  static constexpr Writer kWriters[] = {
      {"ASCII, the sweep", "ASCII", kSweep, 0, false, 2},
      {"ASCII, one trace", "ASCII", kTrace, 0, false, 1},
      {"ASCII, the Y trace of a parametric plot", "ASCII", kTrace, 0, true, 1},
      {"MAT, the sweep", "MatLab", kSweep, 0, false, 2},
      {"MAT, one trace", "MatLab", kTrace, 0, false, 1},
      {"MAT, a parametric plot", "MatLab", kSweep, 0, true, 1},
      {"MAT, the Y trace of a parametric plot", "MatLab", kTrace, 0, true, 1},
      {"Igor binary waves, the sweep", "Igor Pro", kSweep, 1, false, 2},
      {"Igor text waves, one trace", "Igor Pro", kTrace, 2, false, 1},
  };
  void* target_ = nullptr;
};

// Shown first in a window of its first 200 samples, the sweep's pages in
// the export are 1000 samples wide from its start: each trace comes back
// whole, every sample once and in order, and a parametric plot's X column
// runs on over the pages with its Y.
TEST_F(LongSweepExportTest, EveryWriterHoldsEverySampleOfASweepShownInANarrowerWindow) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Prepare(w);
    Setup::Settings.EndTime = 0.2;  // the window the user looks at: 200 samples
    Pick(MainMenus::ReplayMenu, "Show");
    Setup::Settings.EndTime = 1.0;
    TreeProcs::NewSelection(target_, false);
    ExportFullSweep();
    EXPECT_STREQ(ExpBase::Error, "");
    ExpectWhole(w, Written(w));
  }
}

// The data file refuses the samples past the first page: the
// export says it failed instead of reporting a file whose rows stop (or
// turn to NaN) there. Read again, the next export holds every sample.
bool FailPastTheFirstPage(const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset) {
  if (offset + count > 1000) return false;
  return replaytest::RecordingLoader(sweep, trace, count, offset);
}

TEST_F(LongSweepExportTest, AReadFailingPastTheFirstPageFailsTheExportAndTheNextOneIsWhole) {
  const std::map<std::string, std::string> failure = {
      {"ASCII", "Problems generating ASCII data."},
      {"MatLab", "Problems generating MAT-file."},
      {"Igor Pro", "Problems generating IGOR data."},
  };
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Prepare(w);
    Display::FlushTraces();
    Display::LoadStored = &FailPastTheFirstPage;
    ExportFullSweep();
    Display::LoadStored = &replaytest::RecordingLoader;
    EXPECT_EQ(std::string(ExpBase::Error), failure.at(w.format));
    ExportFullSweep();
    EXPECT_STREQ(ExpBase::Error, "");
    ExpectWhole(w, Written(w));
  }
}

// The experiment's data file cut behind the first page of the long sweep's
// last trace (trace 1 whole, trace 2 its first 1000 samples only), as a
// crash or a full disk leaves it. A target that needs the lost samples
// fails: a sweep or series target whose only sweep it passes over names it
// "skipped" in the Notebook, and the cut trace fails on its missing page.
// The first trace, whole in the file, is exported whole all the same. With
// the file whole again, the next export of the same target is whole.
TEST_F(LongSweepExportTest, ACutDataFileFailsTheExportOfASweepItNoLongerHoldsAndTheNextOneIsWhole) {
  enum Selected { kTheSweep, kItsSeries, kItsFirstTrace, kItsSecondTrace };
  const struct {
    const char* name;
    Writer writer;
    Selected selected;
    const char* failure;
  } cases[] = {
      {"ASCII, the sweep", kWriters[0], kTheSweep, "Problems generating ASCII data."},
      {"ASCII, its series", kWriters[0], kItsSeries, "Problems generating ASCII data."},
      {"ASCII, its second trace", kWriters[1], kItsSecondTrace, "Problems generating ASCII data."},
      {"MAT, the sweep", kWriters[3], kTheSweep, "Problems generating MAT-file."},
      {"MAT, its series", kWriters[3], kItsSeries, "Problems generating MAT-file."},
      {"MAT, its second trace", kWriters[4], kItsSecondTrace, "Problems generating MAT-file."},
      {"Igor binary waves, the sweep", kWriters[7], kTheSweep, "Problems generating IGOR data."},
      {"Igor binary waves, its series", kWriters[7], kItsSeries, "Problems generating IGOR data."},
      {"Igor text waves, its second trace", kWriters[8], kItsSecondTrace, "Problems generating IGOR data."},
      {"ASCII, its first trace", kWriters[1], kItsFirstTrace, ""},
      {"MAT, its first trace", kWriters[4], kItsFirstTrace, ""},
      {"Igor text waves, its first trace", kWriters[8], kItsFirstTrace, ""},
  };
  const std::string data = dir_ + "/replay.dat";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.writer);
    SweepRecord* sweep = Sweep(1, Tree::Entries(Group(1)), 1);
    auto* second = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
    void* const target = c.selected == kItsSeries       ? Tree::GetParent(sweep)
                         : c.selected == kItsFirstTrace  ? Tree::Get(sweep, 1)
                         : c.selected == kItsSecondTrace ? static_cast<void*>(second)
                                                         : static_cast<void*>(sweep);
    TreeProcs::NewSelection(target, false);
    const std::string whole = ReadFile(data);
    const auto cut = static_cast<std::uintmax_t>(second->DataOffset) + 1000u * sizeof(float);
    ASSERT_LT(cut, whole.size());
    std::filesystem::resize_file(data, cut);
    Display::FlushTraces();
    NotebookCapture::ClearLines();
    ExportFullSweep();
    EXPECT_EQ(std::string(ExpBase::Error), c.failure);
    {
      std::FILE* f = std::fopen(data.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(whole.data(), 1, whole.size(), f), whole.size());
      ASSERT_EQ(std::fclose(f), 0);
    }
    if (c.selected == kItsFirstTrace) {
      EXPECT_FALSE(NotebookHas("skipped"));
      ExpectWhole(c.writer, Written(c.writer));
      continue;
    }
    if (c.selected != kItsSecondTrace) {
      EXPECT_TRUE(NotebookHas("skipped: its data are not in the file.")) << "the sweep passed over unnamed";
      EXPECT_TRUE(NotebookHas("Export: 1 sweep skipped, none written.")) << "no other sweep was written";
    }
    for (const char* extension : {".asc", ".mat", ".itx"}) {
      EXPECT_FALSE(std::filesystem::exists(Beside(extension))) << extension << " of the failed export left";
    }
    Display::FlushTraces();
    TreeProcs::NewSelection(target, false);
    ExportFullSweep();
    EXPECT_STREQ(ExpBase::Error, "");
    ExpectWhole(c.writer, Written(c.writer));
  }
}

// A visible trace buffer under "Export Full Sweep" of a sweep two pages
// long, the sweep or one trace the target: the buffer's columns run on
// over the pages as the traces' do, its time and value at row i those of
// its sample i (the values are 0.5 + i), not page 1's again.
TEST_F(ReplayMenuExportTest, ATraceBufferRunsOnOverThePagesOfAFullSweep) {
  AddSeries(1, 1);
  TraceBuffer::InitModule();
  std::vector<float> data(replaytest::kPoints);
  for (size_t i = 0; i < data.size(); ++i) data[i] = 0.5f + static_cast<float>(i);
  TraceRecord record = {};
  record.DataPoints = record.DataCount = replaytest::kPoints;
  record.XInterval = 1e-3;
  Strings::Assign(record.Label, "Imon");
  Strings::Assign(record.XUnit, "s");
  TraceBuffer::Set(0, &record, data.data());
  Setup::Settings.DrawKind[33] = 1;
  struct Hidden {
    ~Hidden() {
      TraceBuffer::Set(0, nullptr, nullptr);
      Setup::Settings.DrawKind[33] = 0;
    }
  } hidden;
  Setup::Settings.FixedXmax = 0.025;  // 25 of the sweep's 50 points per page
  Format("ASCII");
  for (void* target : {static_cast<void*>(Sweep(1, 1, 1)), Tree::Get(Sweep(1, 1, 1), 1)}) {
    SCOPED_TRACE(target == Sweep(1, 1, 1) ? "sweep" : "trace");
    std::filesystem::remove(Beside(".asc"));
    TreeProcs::NewSelection(target, false);
    Pick(MainMenus::ReplayMenu, "Export Full Sweep");
    const std::vector<std::string> lines = Lines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error;
    int32_t rows = 0;
    for (const std::string& line : lines) {
      const std::vector<std::string> f = Fields(line);
      if (f.size() < 5u || f[0].empty() || f[0][0] == '"') continue;
      const int32_t i = std::stoi(f[0]);
      ASSERT_EQ(i, rows) << line;
      EXPECT_NEAR(std::stod(f[f.size() - 2]), i * 1e-3, 1e-12) << line;
      EXPECT_EQ(std::stod(f[f.size() - 1]), 0.5 + i) << line;
      ++rows;
    }
    EXPECT_EQ(rows, replaytest::kPoints);
  }
}

// A caller that names the export's file itself (as the remote "Export"
// command does) and whose export is refused before a file is chosen: the
// next "Export" from the menu writes the file named after the experiment,
// not the caller's.
TEST_F(ReplayMenuExportTest, ARefusedNamedExportLeavesTheMenusExportItsOwnName) {
  SeriesRecord* series = AddSeries(1, 1);
  SeriesRecord* empty = AddSeries(1, 0);
  const struct {
    const char* what;
    const char* error;
    bool traces;       // "ExportSweep"
    void* target;
    int8_t format;
    bool full;
  } cases[] = {
      {"nothing to export", "Neither Traces nor Analysis to export!", false, series, 0, false},
      {"a series without sweeps", " ## No valid Target selected for export ## ", true, empty, 0, false},
      {"full sweeps as pictures", "\"Export Full Sweeps\" not available for PICT !", true, series, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Beside(".asc"));
    Setup::Settings.ExportSweep = c.traces;
    Setup::Settings.ExportTarget = c.format;
    StimBase::State.ExportFull = c.full;
    TreeProcs::NewSelection(c.target, false);
    Strings::AssignStd(ExpBase::FileName, Out("partner.asc"));
    ExpBase::IsProtExport = true;
    ExpBase::AutoOverwrite = true;
    EXPECT_FALSE(Export::DoExport());
    EXPECT_STREQ(ExpBase::Error, c.error);
    StimBase::State.ExportFull = false;
    Setup::Settings.ExportSweep = true;
    ExpBase::AutoOverwrite = false;

    TreeProcs::NewSelection(series, false);
    Format("ASCII");
    Pick(MainMenus::ReplayMenu, "Export");
    EXPECT_TRUE(std::filesystem::exists(Beside(".asc"))) << ExpBase::Error;
    EXPECT_FALSE(std::filesystem::exists(Out("partner.asc")));
  }
}

// "  Export Target" and "  Export Full Target" as ASCII on a series of which
// only the second sweep is marked: the file holds that sweep alone, also
// when the other sweeps were shown before (their samples still at hand).
// The unmarked sweeps are left alone: none of them is read from the file,
// and the last one, whose samples the file has lost, is not reported as
// skipped.
TEST_F(ReplayMenuExportTest, MarkedTargetExportWritesOnlyTheMarkedSweep) {
  SeriesRecord* series = AddSeries(1, 3);
  for (int32_t w = 1; w <= 3; ++w) {
    TreeProcs::NewSelection(Sweep(1, 1, w), false);
    ASSERT_TRUE(TreeProcs::DisplaySweep(Group(1), series, Sweep(1, 1, w)));
  }
  TreeProcs::NewSelection(Sweep(1, 1, 2), false);
  TreeTools::MarkAllChildren(H(), Sweep(1, 1, 2), false);
  const std::string data = dir_ + "/replay.dat";
  std::filesystem::resize_file(data, std::filesystem::file_size(data) - 1);  // the last sample gone
  Format("ASCII");
  for (const char* item : {"  Export Target", "  Export Full Target"}) {
    SCOPED_TRACE(item);
    std::filesystem::remove(Beside(".asc"));
    TreeProcs::NewSelection(series, false);
    replaytest::FileReads().clear();
    NotebookCapture::ClearLines();
    Pick(MainMenus::ReplayMenu, item);
    EXPECT_FALSE(StimBase::State.OnlyMarked || StimBase::State.MarkedIteration);
    for (const std::string& read : replaytest::FileReads()) EXPECT_EQ(read, "1_1_2") << "an unmarked sweep was read";
    EXPECT_FALSE(NotebookHas("skipped"));
    const std::vector<std::string> lines = Lines(Beside(".asc"));
    ASSERT_FALSE(lines.empty()) << ExpBase::Error;
    std::vector<std::string> blocks;
    size_t rows = 0;
    for (const std::string& line : lines) {
      if (line.rfind("Sweep_", 0) == 0) blocks.push_back(line.substr(0, line.find(',')));
      const std::vector<std::string> f = Fields(line);
      if (f.size() != 5u || f[0].empty() || f[0][0] == '"') continue;
      const int32_t index = std::stoi(f[0]);
      EXPECT_EQ(std::stod(f[2]), Value(2, 1, index)) << line;
      EXPECT_EQ(std::stod(f[4]), Value(2, 2, index)) << line;
      ++rows;
    }
    EXPECT_EQ(blocks, std::vector<std::string>{"Sweep_1_1_2"});
    EXPECT_EQ(rows, static_cast<size_t>(replaytest::kPoints));
  }
}

// "Export" with Igor binary waves: the ".itx" loads one ".ibw" per trace
// from the folder beside it; python3-igor reads every wave back.
TEST_F(ReplayMenuExportTest, ExportItemWritesIgorBinaryWavesBesideTheExperiment) {
  TreeProcs::NewSelection(AddSeries(1, 2), false);
  Setup::Settings.IgorMode = 1;  // binary waves
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;
  Format("Igor Pro");
  Pick(MainMenus::ReplayMenu, "Export");
  const std::vector<std::string> lines = Lines(Beside(".itx"));
  ASSERT_FALSE(lines.empty()) << ExpBase::Error;
  std::vector<std::string> waves;
  for (const auto& entry : std::filesystem::directory_iterator(Beside("_Waves"))) {
    waves.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(waves.size(), 4u) << "one wave per trace of both sweeps";
  for (const std::string& wave : waves) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "X LoadWave/O/H/P=replay_Path \"" + wave + "\""), lines.end())
        << wave;
  }
  std::string python;
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (python.empty() &&
        std::system((std::string(candidate) + " -c 'import igor.binarywave' >/dev/null 2>&1").c_str()) == 0) {
      python = candidate;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3-igor is missing: the waves are not read back";
  // Each wave's name ends in _<sweep>_<trace>; its samples are the stored ones.
  const std::string script =
      "import os, sys\nfrom igor.binarywave import load\n"
      "folder = sys.argv[1]\nfound = 0\n"
      "for f in sorted(os.listdir(folder)):\n"
      "    w = load(os.path.join(folder, f))['wave']\n"
      "    sweep, trace = [int(p) for p in f[:-4].split('_')[-2:]]\n"
      "    d = list(w['wData'])\n"
      "    if d != [100 * sweep + 10 * trace + i % 7 for i in range(50)]:\n"
      "        print(f, d[:8], file=sys.stderr)\n"
      "        sys.exit(1)\n"
      "    found += 1\n"
      "sys.exit(0 if found == 4 else 1)\n";
  EXPECT_EQ(RunPython(python, script, Beside("_Waves")), 0);
}

// The print dialog of a print the user starts prints to this PDF; the page
// properties are accepted as they stand.
std::string gPrintPdf;
bool AnswerPrintDialogs(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, gPrintPdf.c_str());
  itemHit = 1;
  return true;
}

// "Export" in the Printer format, started from the menu with the dialogs a
// user sees: the printed titles and comments are text in the PDF, so that
// a PDF reader finds and copies them (pdftotext reads them back).
TEST_F(ReplayMenuExportTest, PrintedTitlesAndCommentsAreTextInThePdf) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  SeriesRecord* series = AddSeries(1, 2);
  Strings::Assign(series->Comment, "Cell 7 after wash-in");
  TreeProcs::NewSelection(series, false);
  Setup::PrinterParamsRecord& p = Setup::Settings.PrinterParams;
  p.Values[0] = 2;  // rows: one cell per sweep
  p.Values[1] = 1;
  p.PrintComment = true;
  p.Font = static_cast<int16_t>(Graphics::Helvetica);
  p.FontSize = 10;
  gPrintPdf = Out("menu print.pdf");
  ToolkitDialogs::SetResponder(&AnswerPrintDialogs, nullptr);
  StimBase::State.ShowAlerts = true;
  Format("Printer");
  Pick(MainMenus::ReplayMenu, "Export");
  StimBase::State.ShowAlerts = false;
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ASSERT_TRUE(std::filesystem::exists(gPrintPdf)) << ExpBase::Error;
  const std::string text = exporttest::CommandOutput("pdftotext '" + gPrintPdf + "' - 2>/dev/null");
  // Each sweep's cell is titled with the experiment's name and its id, and
  // carries the series' comment.
  for (const char* title : {"replay_1_1_1", "replay_1_1_2"}) EXPECT_NE(text.find(title), std::string::npos) << title;
  size_t comments = 0;
  for (size_t at = text.find("Cell 7 after wash-in"); at != std::string::npos;
       at = text.find("Cell 7 after wash-in", at + 1)) {
    ++comments;
  }
  EXPECT_EQ(comments, 2u) << text;
}

// "Export" in the PICT format on a sweep: the picture beside the experiment
// drawn by the test's own reader of the picture format shows a white page
// with the trace where its samples lie in the oscilloscope's coordinates
// (the classic mapping: x0 at the column right of the left edge, x1 at the
// column left of the right edge, y0 on the row above the bottom, y1 below
// the top) and the grid-coloured plus at the second corner.
TEST_F(ReplayMenuExportTest, PictExportDrawsTheTraceOnAWhitePage) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.FixedXmax = 0.05;  // the whole sweep on the page
  s.FixedXWidth = true;
  s.DrawKind[1] = 1 | 4;
  s.DrawKind[2] = 0;  // the second trace hidden: one trace to find
  s.GridMode = 0;  // scale bars with their labels: texts of odd lengths among the lines
  s.GridRGB = {0, 0x8000, 0xFFFF};
  s.TraceRGB[1] = {0xFFFF, 0, 0};
  s.OsciBackRGB = {0xFFFF, 0xFFFF, 0xFFFF};
  ASSERT_TRUE(OsciDialog::Initialize());
  EXPECT_TRUE(ModDialog::BringToFront(OsciDialog::Dialog));
  format_ = DataFile::FormatReal32;  // the samples as given
  SeriesRecord* series = AddSeries(1, 0);
  values_.assign(replaytest::kPoints, 0.0f);
  for (int32_t i = 0; i < replaytest::kPoints; ++i) values_[static_cast<size_t>(i)] = 0.08f * static_cast<float>(i % 9 - 4);
  AddSweep(series, false);
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  Format("PICT");
  Pick(MainMenus::ReplayMenu, "Export");
  const std::string file = Out("replay/replay_1_1_1.Pict");
  ASSERT_TRUE(std::filesystem::exists(file)) << ExpBase::Error;
  const std::string bytes = ReadFile(file);
  const picttest::Page page = picttest::DecodePicture(bytes);
  ASSERT_TRUE(page.valid) << page.error;
  Graphics::GraphicsWindow* surface = Display::GetOnScreenWindow();
  ASSERT_NE(surface, nullptr);
  OsciDialog::Shutdown();
  // The picture's frame is the drawing surface at 72 dpi.
  EXPECT_EQ(page.Width(), surface->right - surface->left + 1);
  EXPECT_EQ(page.Height(), surface->bottom - surface->top + 1);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  auto column = [&](double x) {
    return page.left + 1 + static_cast<int>(std::lround((x - x0) / (x1 - x0) * (page.Width() - 3)));
  };
  auto row = [&](double y) {
    return page.bottom - 2 - static_cast<int>(std::lround((y - y0) / (y1 - y0) * (page.Height() - 3)));
  };
  const picttest::Rgb red{0xFFFF, 0, 0}, grid{0, 0x8000, 0xFFFF};
  auto near = [&](int h, int v, const picttest::Rgb& colour) {
    for (int dv = -1; dv <= 1; ++dv)
      for (int dh = -1; dh <= 1; ++dh) {
        const int ph = h + dh, pv = v + dv;
        if (ph >= page.left && ph < page.right && pv >= page.top && pv < page.bottom && page.At(ph, pv) == colour)
          return true;
      }
    return false;
  };
  // Every sample's vertex (sample i at i ms) is red.
  for (int32_t i = 0; i < replaytest::kPoints; ++i) {
    EXPECT_TRUE(near(column(1e-3 * i), row(values_[static_cast<size_t>(i)]), red)) << "sample " << i;
  }
  EXPECT_TRUE(near(column(x1), row(y1), grid)) << "the positioning marker";
  // The page is white: the trace is a thin line, the only other colours are
  // the trace's and the grid colour.
  size_t white = 0, other = 0;
  for (const picttest::Rgb& c : page.pixels) {
    if (c == picttest::kWhite) ++white;
    else if (!(c == red) && !(c == grid)) ++other;
  }
  EXPECT_GT(white, page.pixels.size() * 9 / 10);
  EXPECT_EQ(other, 0u);
  // A second reader: ImageMagick, where installed, takes it as a picture of
  // the frame's size (it draws no line opcodes, so its pixels are not read).
  if (std::system("command -v identify >/dev/null 2>&1") == 0) {
    const std::string size = exporttest::CommandOutput("identify -format '%m %w %h' '" + file + "' 2>/dev/null");
    EXPECT_EQ(size, "PICT " + std::to_string(page.Width()) + " " + std::to_string(page.Height()));
  }
}

// A second "Export" picked while one runs is refused with the Notebook line
// and a modal alert; the running export goes on and writes its file.
TEST_F(ReplayMenuExportTest, ExportPickedWhileOneRunsIsRefusedWithAnAlert) {
  TreeProcs::NewSelection(AddSeries(1, 2), false);
  Format("ASCII");
  gPickedDuringExport = false;
  gErrorAfterNestedPick = "unset";
  Display::LoadStored = &PickExportWhileReading;
  Alert::ClearMessages();
  Pick(MainMenus::ReplayMenu, "Export");
  Display::LoadStored = &replaytest::RecordingLoader;
  ASSERT_TRUE(gPickedDuringExport) << "no sweep was read";
  EXPECT_TRUE(NotebookHas("Cannot export while exporting... "));
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Cannot export while exporting... "});
  EXPECT_EQ(gErrorAfterNestedPick, "") << "the running export's error text is its own";
  EXPECT_STREQ(ExpBase::Error, "");
  EXPECT_TRUE(std::filesystem::exists(Beside(".asc")));
  EXPECT_FALSE(ExpBase::Exporting);
}

// The lines of an ".itx" file that draw stimuli: the graph a series'
// stimulus opens and the stimuli appended to it.
std::vector<std::string> StimulusGraphLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.find("_Amp vs ") != std::string::npos) out.push_back(l);
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "Export" as Igor text with stimuli and graphs on a series of two sweeps
// whose first trace writes no stimulus (hidden in the oscilloscope, or its
// DA channel is none of the stimulation's): the series' stimulus graph is
// opened once, by the second trace of the first sweep, and the second
// sweep's stimulus is appended to it.
TEST_F(ReplayMenuExportTest, IgorStimulusGraphIsOpenedByTheFirstTraceWithAStimulus) {
  const struct {
    const char* name;
    bool hide;
  } cases[] = {{"first trace hidden", true}, {"first trace without a stimulus channel", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeriesRecord* series = AddSeries(1, 2);
    Setup::Settings.DrawKind[1] = c.hide ? 0 : 1;
    if (!c.hide) {
      for (int32_t w = 1; w <= 2; ++w) {
        static_cast<TraceRecord*>(Tree::Get(Sweep(1, Tree::GetEntry(series), w), 1))->DAChannel = 9;
      }
    }
    TreeProcs::NewSelection(series, false);
    Setup::Settings.IgorMode = 2;
    Setup::Settings.IgorOS = 2;
    Setup::Settings.IgorGraph = true;
    Setup::Settings.IgorLayout = false;
    Setup::Settings.ExportStimulus = true;
    Format("Igor Pro");
    std::filesystem::remove(Beside(".itx"));
    Pick(MainMenus::ReplayMenu, "Export");
    const std::vector<std::string> lines = StimulusGraphLines(Lines(Beside(".itx")));
    ASSERT_EQ(lines.size(), 2u) << ExpBase::Error;
    const std::string s = "_1_" + std::to_string(Tree::GetEntry(series)) + "_";
    EXPECT_EQ(lines[0].rfind("X Display /W=(", 0), 0u) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], s + "1_2_Amp vs replay" + s + "1_2_Dur as \"replay" + s.substr(0, s.size() - 1) +
                                       "_Stim\""))
        << lines[0];
    EXPECT_EQ(lines[1], "X AppendToGraph replay" + s + "2_2_Amp vs replay" + s + "2_2_Dur");
  }
}

// The value of field `key` ("/S=", "/U=") of a GBLoadWave line.
int64_t LoadField(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size()));
}

// What Igor loads from a GBLoadWave line of 16-bit samples: n samples
// from byte position s of the data file, low byte first with "/B".
std::vector<double> LoadAsIgor(const std::string& file, const std::string& line) {
  const std::string bytes = ReadFile(file);
  const int64_t s = LoadField(line, "/S="), n = LoadField(line, "/U=");
  const bool low = line.find(" /B/") != std::string::npos;
  std::vector<double> out;
  for (int64_t i = 0; i < n && s + 2 * i + 1 < static_cast<int64_t>(bytes.size()); ++i) {
    const auto b0 = static_cast<uint8_t>(bytes[static_cast<size_t>(s + 2 * i)]);
    const auto b1 = static_cast<uint8_t>(bytes[static_cast<size_t>(s + 2 * i + 1)]);
    out.push_back(static_cast<int16_t>(low ? (b1 << 8 | b0) : (b0 << 8 | b1)));
  }
  return out;
}

// Igor text with raw data access while the oscilloscope shows the second
// page of a sweep whose first trace has a leak trace (leak not subtracted:
// the display adds it back). Both GBLoadWave lines read the same window of
// the sweep, and the wave Igor builds is the stored samples plus the
// leak's at the same times: "Export" of the sweep writes the page shown;
// "Export Full Sweep" of the trace alone writes the whole trace in one
// wave, reloading the trace but not its leak, whose window is still the
// second page's.
TEST_F(ReplayMenuExportTest, IgorRawDataAddsTheLeakOfTheSameSamples) {
  const struct {
    const char* item;
    bool traceTarget;
    int32_t first, count;
  } cases[] = {{"Export", false, 20, 20}, {"Export Full Sweep", true, 0, replaytest::kPoints}};
  StimBase::State.MaxSamplePoints = 20;  // the display holds a page of 20
  Setup::Settings.FixedXmax = 0.02;      // 20 of the sweep's 50 points per page
  Setup::Settings.SubtractLeak = false;
  Setup::Settings.ShowLeak = false;
  Setup::Settings.IgorMode = 0;  // raw data access
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorOneGraph = true;  // a full trace as one wave
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    SeriesRecord* series = AddSeries(1, 1);
    const int32_t no = recorded_;
    SweepRecord* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    auto* main = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    auto* leak = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
    leak->DataKind |= 2;  // a leak trace
    leak->TraceID = 7;
    leak->LeakCount = main->TraceID;
    main->LeakCount = 7;
    main->LeakTraces = 1;
    TreeProcs::NewSelection(sweep, false);
    ASSERT_TRUE(TreeProcs::DisplaySweep(Group(1), series, sweep));
    Setup::Settings.OverlayPages = true;  // "->" moves by whole pages
    OsciProcs::MoveRight();
    Setup::Settings.OverlayPages = false;
    ASSERT_EQ(StimBase::State.PageNumber, 2.0);
    ASSERT_EQ(main->DataFirst, 20) << "the second page's window";
    if (c.traceTarget) TreeProcs::NewSelection(main, false);
    Format("Igor Pro");
    std::filesystem::remove(Beside(".itx"));
    Pick(MainMenus::ReplayMenu, c.item);
    std::vector<std::string> loads;
    for (const std::string& l : Lines(Beside(".itx"))) {
      if (l.rfind("X GBLoadWave ", 0) == 0) loads.push_back(l);
    }
    ASSERT_EQ(loads.size(), 2u) << ExpBase::Error;
    EXPECT_EQ(LoadField(loads[0], "/S="), static_cast<int64_t>(main->DataOffset) + c.first * 2);
    EXPECT_EQ(LoadField(loads[1], "/S="), static_cast<int64_t>(leak->DataOffset) + c.first * 2);
    const std::vector<double> data = LoadAsIgor(dir_ + "/replay.dat", loads[0]);
    const std::vector<double> added = LoadAsIgor(dir_ + "/replay.dat", loads[1]);
    ASSERT_EQ(data.size(), static_cast<size_t>(c.count));
    ASSERT_EQ(added.size(), static_cast<size_t>(c.count));
    for (int32_t i = 0; i < c.count; ++i) {
      const int32_t k = c.first + i;
      EXPECT_EQ(data[static_cast<size_t>(i)] + added[static_cast<size_t>(i)], Value(no, 1, k) + Value(no, 2, k))
          << "sample " << k;
    }
  }
  StimBase::State.PageNumber = 1;
}

// "Export" as Igor text with graphs and layouts from an experiment whose
// file name is 100 characters long and with a marker whose text fills the
// marker's 79 characters (a double quote among them): the tag, the layout's
// title and its page label carry the whole texts, escaped.
TEST_F(ReplayMenuExportTest, IgorTagAndLayoutTextsAreWrittenWhole) {
  const std::string name(100, 'n');
  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, dir_ + "/" + name + ".dat");
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  TreeProcs::FileOpenedOrMerged();
  SeriesRecord* series = AddSeries(1, 1);
  SweepRecord* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  sweep->Time = 1000.0;
  const std::string text = std::string(75, 'a') + "\"xyz";
  ASSERT_EQ(text.size(), 79u);
  int32_t index = 0;
  char error[128] = {};
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 1000.01, Strings::CStr::Of(text), index, error)) << error;
  TreeProcs::NewSelection(sweep, false);
  Setup::Settings.IgorMode = 2;
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = true;
  Setup::Settings.IgorLayout = true;
  Setup::Settings.GraphsPerPage = 2;
  Format("Igor Pro");
  Pick(MainMenus::ReplayMenu, "Export");
  const std::vector<std::string> lines = Lines(Out(name + ".itx"));
  ASSERT_FALSE(lines.empty()) << ExpBase::Error;
  const std::string escaped = std::string(75, 'a') + "\\\"xyz";
  std::vector<std::string> tags, layouts, labels;
  for (const std::string& l : lines) {
    if (l.rfind("X Tag/", 0) == 0) tags.push_back(l.substr(l.find(", \"") + 2));
    if (l.rfind("X NewLayout as ", 0) == 0) layouts.push_back(l.substr(15));
    if (l.rfind("X TextBox/N=Page", 0) == 0) labels.push_back(l.substr(l.find(" \"") + 1));
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"\"" + escaped + "(1)\"", "\"" + escaped + "(1)\""})) << "both traces";
  EXPECT_EQ(layouts, std::vector<std::string>{"\"Page1: " + name + "\""});
  EXPECT_EQ(labels, std::vector<std::string>{"\"Page 1, " + name + "\""});
}

// "Export" as Igor text with graphs of a sweep whose series comment fills
// its 79 characters (double quotes among them): the graph's comment box
// holds the comment's first 78 characters, escaped; the title box above
// it is whole.
TEST_F(ReplayMenuExportTest, IgorCommentBoxHoldsTheCommentsFirst78Characters) {
  SeriesRecord* series = AddSeries(1, 1);
  const std::string comment = std::string(70, 'c') + "\"quote\"xy";
  ASSERT_EQ(comment.size(), 79u);
  Strings::AssignStd(series->Comment, comment);
  TreeProcs::NewSelection(Tree::Get(series, 1), false);
  Setup::Settings.IgorMode = 2;
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = true;
  Setup::Settings.IgorLayout = false;
  Format("Igor Pro");
  Pick(MainMenus::ReplayMenu, "Export");
  const std::vector<std::string> lines = Lines(Beside(".itx"));
  ASSERT_FALSE(lines.empty()) << ExpBase::Error;
  std::vector<std::string> boxes;
  for (const std::string& l : lines) {
    if (l.rfind("X TextBox/N=", 0) == 0 && l.find("L2/F=0/A=LT/Y=12 ") != std::string::npos) {
      boxes.push_back(l.substr(l.find("Y=12 ") + 5));
    }
  }
  ASSERT_FALSE(boxes.empty());
  for (const std::string& box : boxes) EXPECT_EQ(box, "\"" + std::string(70, 'c') + "\\\"quote\\\"x\"");
}

// A series' page is as wide as its longest channel, so "Export Full Sweep"
// of a sweep longer than the display buffer (2500 samples, the buffer takes
// 2000) shows the whole sweep on one page. Read from the data file as the
// program reads it, every writer still holds every sample once, in order,
// instead of the buffer's first 2000 (with NaN, or nothing, after them)
// under an export that says it succeeded.
TEST_F(LongSweepExportTest, EveryWriterHoldsEverySampleOfASweepWhosePageIsLongerThanTheDisplayBuffer) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Prepare(w);
    Series(1, Tree::Entries(Group(1)))->PageWidth = points_ * 1e-3;  // the whole sweep
    Display::LoadStored = nullptr;  // the experiment's data file itself
    Display::FlushTraces();
    ExportFullSweep();
    Display::LoadStored = &replaytest::RecordingLoader;
    EXPECT_STREQ(ExpBase::Error, "");
    ExpectWhole(w, Written(w));
  }
}

// A sweep whose second trace is sampled every 0.7 ms (2000 samples, 1.4 s)
// beside the first's 1 ms (2500 samples): a page of 1 s holds 1428.6 of
// its intervals. "Export Full Sweep", read from the data file as the
// program reads it: each trace holds sample i at row i, every sample once
// (its times i intervals apart), not the last sample of its first page
// again at the head of its second (a row too many, or in a MAT matrix
// every later row one sample late and the last sample lost).
TEST_F(LongSweepExportTest, ATraceSampledOtherwiseThanThePageHoldsEverySampleOnceAcrossPages) {
  for (const Writer& w : kWriters) {
    if (w.parametric) continue;
    SCOPED_TRACE(w.name);
    Prepare(w);
    auto* second = static_cast<TraceRecord*>(Tree::Get(Sweep(1, Tree::Entries(Group(1)), 1), 2));
    second->XInterval = 7e-4;
    second->DataPoints = 2000;
    Display::LoadStored = nullptr;
    Display::FlushTraces();
    ExportFullSweep();
    Display::LoadStored = &replaytest::RecordingLoader;
    EXPECT_STREQ(ExpBase::Error, "");
    Columns written;
    if (std::string(w.format) == "ASCII") {
      // The shorter trace's fields are blank once it has ended.
      for (const std::string& line : Lines(Beside(".asc"))) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 3u || f.size() % 2 == 0 || !IsIndex(f[0])) continue;
        for (size_t k = 1; 2 * k < f.size(); ++k) {
          if (f[2 * k].find_first_not_of(' ') == std::string::npos) continue;
          written["T" + std::to_string(k) + "/x"].push_back(std::stod(f[2 * k - 1]));
          written["T" + std::to_string(k)].push_back(std::stod(f[2 * k]));
        }
      }
    } else {
      written = Written(w);
    }
    std::vector<size_t> lengths;
    for (const auto& [name, samples] : written) {
      SCOPED_TRACE(name);
      if (name.size() > 2 && name.compare(name.size() - 2, 2, "/x") == 0) continue;
      lengths.push_back(samples.size());
      size_t row = 0;
      while (row < samples.size() && samples[row] == static_cast<double>(row)) ++row;
      EXPECT_EQ(row, samples.size()) << "row " << row << " holds sample " << (row < samples.size() ? samples[row] : -1);
      const auto x = written.find(name + "/x");
      if (x == written.end()) continue;
      const double dt = samples.size() < 2500 ? 7e-4 : 1e-3;  // the second trace has fewer
      size_t at = 0;
      while (at < x->second.size() && std::fabs(x->second[at] - x->second[0] - at * dt) < 1e-9) ++at;
      EXPECT_EQ(at, x->second.size()) << "time of row " << at;
    }
    std::sort(lengths.begin(), lengths.end());
    const std::vector<size_t> expected = w.columns == 2 ? std::vector<size_t>{2000, 2500} : std::vector<size_t>{2000};
    EXPECT_EQ(lengths, expected);
  }
}

// "Export Full Sweep" to the printer, one sweep of 2500 samples whose page
// is the whole sweep (2.5 s) where the display buffer holds 2000: each page
// printed gets a cell titled with its number, and the sweep takes two, the
// second for the 500 samples the first could not hold, instead of one
// cell whose trace stops at 2 s.
TEST_F(LongSweepExportTest, APrintedFullSweepWhosePageIsLongerThanTheDisplayBufferTakesACellForEachPiece) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  Prepare(kWriters[0]);
  Series(1, Tree::Entries(Group(1)))->PageWidth = points_ * 1e-3;  // the whole sweep
  Setup::Settings.OverlayPages = false;  // a cell per page
  Setup::PrinterParamsRecord& p = Setup::Settings.PrinterParams;
  p.Values[0] = 3;  // rows
  p.Values[1] = 1;
  p.Font = static_cast<int16_t>(Graphics::Helvetica);
  p.FontSize = 10;
  gPrintPdf = Out("full sweep print.pdf");
  std::filesystem::remove(gPrintPdf);
  ToolkitDialogs::SetResponder(&AnswerPrintDialogs, nullptr);
  StimBase::State.ShowAlerts = true;
  Format("Printer");
  Display::FlushTraces();
  Pick(MainMenus::ReplayMenu, "Export Full Sweep");
  StimBase::State.ShowAlerts = false;
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ASSERT_TRUE(std::filesystem::exists(gPrintPdf)) << ExpBase::Error;
  const std::string text = exporttest::CommandOutput("pdftotext '" + gPrintPdf + "' - 2>/dev/null");
  EXPECT_NE(text.find("replay_1_1_1/1"), std::string::npos) << text;
  EXPECT_NE(text.find("replay_1_1_1/2"), std::string::npos) << "the samples past the buffer\n" << text;
  EXPECT_EQ(text.find("replay_1_1_1/3"), std::string::npos) << text;
}

// An Igor export with binary waves (the protocol's Export event) over an
// earlier one of the same name, after the zero offset was switched on, on
// a disk with room for one wave file at a time but not for the new text
// file: the export says it failed, and the earlier export stays as it was,
// its text file and every wave file it loads, instead of the old text file
// loading waves of the new samples. With room again, the next export
// writes the new samples.
TEST_F(ReplayMenuExportTest, AnIgorBinaryExportTheDiskRefusesKeepsTheEarlierWavesOfItsName) {
  points_ = 900;  // a wave file of 3742 bytes: one page of the disk
  SeriesRecord* series = AddSeries(1, 10);
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(Out("small"), "256k", why)) GTEST_SKIP() << why;
  Setup::Settings.IgorMode = 1;  // binary waves
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = true;  // a text file of several pages
  Setup::Settings.IgorLayout = true;
  Setup::Settings.GraphsPerPage = 4;
  ASSERT_TRUE(ExportNode(series, "small/run", 1)) << ExpBase::Error;
  ASSERT_STREQ(ExpBase::Error, "");
  const auto earlier = FolderFiles(small.Folder());
  ASSERT_EQ(earlier.size(), 21u) << "the text file and 20 waves";

  RefuseAnExportWithTheZeroOffsetOn(series, small, earlier);
  EXPECT_TRUE(ExportNode(series, "small/run", 1)) << ExpBase::Error;
  EXPECT_STREQ(ExpBase::Error, "");
  const auto again = FolderFiles(small.Folder());
  EXPECT_EQ(again.size(), earlier.size());
  EXPECT_EQ(WavesLessTheOffset(again), 20u);
}

// The same for "One Graph per Full Sweep": each wave is written page by
// page (500 of its 1500 samples a page), its later pages appended to it.
// The disk has room for the first page of one wave, not for what the next
// page adds: the export fails at that append and every earlier file stays
// as it was, nothing of the new export beside it, instead of the appends
// going into wave files that had already taken the earlier ones' place.
// With room again the next export holds every sample less the offset.
TEST_F(ReplayMenuExportTest, AnIgorFullSweepBinaryExportTheDiskRefusesMidWaveKeepsTheEarlierWaves) {
  points_ = 1500;  // a wave file of 6142 bytes: two pages of the disk
  SeriesRecord* series = AddSeries(1, 10);
  series->PageWidth = 0.5;  // 500 samples a page: three pages a sweep
  smalldisk::SmallDisk small;
  std::string why;
  // Room for the earlier export and a new one beside it, once the filler
  // is gone.
  if (!small.Mount(Out("small"), "512k", why)) GTEST_SKIP() << why;
  Setup::Settings.IgorMode = 1;  // binary waves
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorOneGraph = true;
  Setup::Settings.IgorGraph = true;  // a text file of several pages
  Setup::Settings.IgorLayout = true;
  Setup::Settings.GraphsPerPage = 4;
  StimBase::State.ExportFull = true;
  ASSERT_TRUE(ExportNode(series, "small/run", 1)) << ExpBase::Error;
  ASSERT_STREQ(ExpBase::Error, "");
  const auto earlier = FolderFiles(small.Folder());
  ASSERT_EQ(earlier.size(), 21u) << "the text file and 20 waves";
  for (const auto& [name, bytes] : earlier) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ibw") == 0) {
      ASSERT_EQ(bytes.size(), 126u + 4 * 1500 + 16) << name << ": one wave of the whole sweep";
    }
  }

  RefuseAnExportWithTheZeroOffsetOn(series, small, earlier);
  EXPECT_TRUE(ExportNode(series, "small/run", 1)) << ExpBase::Error;
  StimBase::State.ExportFull = false;
  EXPECT_STREQ(ExpBase::Error, "");
  const auto again = FolderFiles(small.Folder());
  EXPECT_EQ(again.size(), earlier.size());
  EXPECT_EQ(WavesLessTheOffset(again), 20u);
}

}  // namespace
