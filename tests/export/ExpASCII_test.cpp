// The ASCII export: the layout of a series, hidden traces, paging in
// full-sweeps mode, blank and NaN fields, refusals and write failures, and
// the read-back with numpy.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "export/ExpASCII.h"
#include "records/TreeTools.h"
#include "tests/base/SmallDisk.h"
#include "tests/export/ExportTestSupport.h"

namespace {

using exporttest::ExportTest;

class AsciiExportTest : public ExportTest {
 protected:
  // The data lines of the block that starts at the title line `title`.
  std::vector<std::vector<std::string>> Block(const std::vector<std::string>& lines, size_t title) {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = title + 1; i < lines.size() && !lines[i].empty(); ++i) rows.push_back(Fields(lines[i]));
    return rows;
  }
};

TEST_F(AsciiExportTest, SeriesBlocksHoldEverySampleOfEveryVisibleTrace) {
  SeriesRecord* series = AddSeries(1, 2);
  Strings::Assign(series->Comment, "cells \"A\"");
  ASSERT_TRUE(ExportNode(series, "s", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("s.asc"));
  char id[32] = "Series_";
  TreeTools::AppendLabel(series, id);
  ASSERT_GE(lines.size(), 2u * (3 + 50 + 1) + 1);
  EXPECT_EQ(lines[0], id);
  size_t at = 1;
  for (int32_t w = 1; w <= 2; ++w) {
    char sweep[32] = "Sweep_";
    TreeTools::AppendLabel(Sweep(1, 1, w), sweep);
    EXPECT_EQ(lines[at].rfind(std::string(sweep) + ", ", 0), 0u) << lines[at];
    EXPECT_EQ(Fields(lines[at]).size(), 4u) << "id, time of day, time, date: " << lines[at];
    EXPECT_EQ(lines[at + 1], "\"cells \"A\"\"");
    const std::vector<std::string> titles = Fields(lines[at + 2]);
    ASSERT_EQ(titles.size(), 5u) << lines[at + 2];
    EXPECT_EQ(titles[0], "\"Index\"");
    EXPECT_EQ(titles[2], "\"Trace1[V]\"     ") << "titles padded to their fields' width";
    const auto rows = Block(lines, at + 2);
    ASSERT_EQ(rows.size(), 50u);
    for (int32_t i = 0; i < 50; ++i) {
      const auto& r = rows[static_cast<size_t>(i)];
      ASSERT_EQ(r.size(), 5u);
      EXPECT_EQ(r[0].size(), 7u);
      EXPECT_EQ(std::stoi(r[0]), i);
      for (int32_t t = 1; t <= 2; ++t) {
        EXPECT_EQ(r[static_cast<size_t>(2 * t - 1)].size(), 16u);
        EXPECT_NEAR(std::stod(r[static_cast<size_t>(2 * t - 1)]), i * 1e-3, 1e-12);
        EXPECT_EQ(std::stod(r[static_cast<size_t>(2 * t)]), Value(w, t, i));
      }
    }
    at += 3 + 50;
    EXPECT_EQ(lines[at], "") << "an empty line ends each sweep block";
    ++at;
  }
  EXPECT_EQ(at, lines.size());
}

TEST_F(AsciiExportTest, HiddenTraceIsLeftOutAndShorterTraceGetsBlankFields) {
  SeriesRecord* series = AddSeries(1, 1);
  Setup::Settings.DrawKind[2] = 0;  // trace 2 hidden in the oscilloscope
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "hidden", 0)) << ExpBase::Error;
  std::vector<std::string> lines = Lines(Out("hidden.asc"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Fields(lines[2]).size(), 3u) << "one title block: " << lines[2];
  EXPECT_EQ(Fields(lines[3]).size(), 3u);

  // Two visible traces, the second only 30 points long: its fields are
  // blank after it ends, and lines go on while the first has samples.
  Setup::Settings.DrawKind[2] = 1;
  SweepRecord* shortSweep = AddSweep(series, false);
  static_cast<TraceRecord*>(Tree::Get(shortSweep, 1))->DataPoints = 30;
  ASSERT_TRUE(ExportNode(shortSweep, "short", 0)) << ExpBase::Error;
  lines = Lines(Out("short.asc"));
  ASSERT_EQ(lines.size(), 3u + 50 + 1) << "the longest trace sets the lines";
  const std::vector<std::string> row = Fields(lines[3 + 40]);
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[1], std::string(16, ' '));
  EXPECT_EQ(row[2], std::string(16, ' '));
  EXPECT_EQ(std::stod(row[4]), Value(2, 2, 40));
}

TEST_F(AsciiExportTest, FullSweepsWriteEverySampleOnceAcrossPages) {
  AddSeries(1, 2);
  Setup::Settings.FixedXmax = 0.02;  // a page of 20 of the 50 samples
  StimBase::State.ExportFull = true;
  const double startTime = Setup::Settings.StartTime;
  ASSERT_TRUE(ExportNode(Series(1, 1), "full", 0)) << ExpBase::Error;
  EXPECT_EQ(Setup::Settings.StartTime, startTime) << "the display window comes back";
  EXPECT_FALSE(Setup::Settings.OverlayTraces) << "ASCII needs no overlaid traces";
  const std::vector<std::string> lines = Lines(Out("full.asc"));
  const auto rows = Block(lines, 2);
  ASSERT_EQ(rows.size(), 50u) << Read(Out("full.asc"));
  for (int32_t i = 0; i < 50; ++i) {
    EXPECT_EQ(std::stoi(rows[static_cast<size_t>(i)][0]), i);
    EXPECT_NEAR(std::stod(rows[static_cast<size_t>(i)][1]), i * 1e-3, 1e-12) << i;
    EXPECT_EQ(std::stod(rows[static_cast<size_t>(i)][2]), Value(1, 1, i)) << i;
  }
  // The second sweep starts again at its first page.
  size_t second = 0;
  for (size_t i = 0; i < lines.size(); ++i) second = lines[i].rfind("Sweep_", 0) == 0 ? i : second;
  const auto rows2 = Block(lines, second + 1);
  ASSERT_EQ(rows2.size(), 50u);
  EXPECT_EQ(std::stod(rows2[49][4]), Value(2, 2, 49));
}

// The same from a fixed window that does not start at the sweep's start:
// the pages begin at the first sample and the user's window comes back.
TEST_F(AsciiExportTest, FullSweepsOfAWindowAwayFromTheStartBeginAtTheFirstSample) {
  AddSeries(1, 1);
  Setup::Settings.FixedXmin = 0.005;
  Setup::Settings.FixedXmax = 0.025;
  StimBase::State.ExportFull = true;
  ASSERT_TRUE(ExportNode(Series(1, 1), "window", 0)) << ExpBase::Error;
  EXPECT_EQ(Setup::Settings.FixedXmin, 0.005);
  EXPECT_EQ(Setup::Settings.FixedXmax, 0.025);
  const std::vector<std::string> lines = Lines(Out("window.asc"));
  const auto rows = Block(lines, 2);
  ASSERT_EQ(rows.size(), 50u) << Read(Out("window.asc"));
  for (int32_t i = 0; i < 50; ++i) {
    EXPECT_NEAR(std::stod(rows[static_cast<size_t>(i)][1]), i * 1e-3, 1e-12) << i;
    EXPECT_EQ(std::stod(rows[static_cast<size_t>(i)][2]), Value(1, 1, i)) << i;
  }
}

// One trace of the second sweep over several pages: each page's rows hold
// that page's times and samples, not those of the page before.
TEST_F(AsciiExportTest, TraceTargetWritesEverySampleOnceAcrossPages) {
  AddSeries(1, 2);
  Setup::Settings.FixedXmax = 0.02;  // a page of 20 of the 50 samples
  StimBase::State.ExportFull = true;
  auto* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 2), 2));
  ASSERT_TRUE(ExportNode(trace, "pages", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("pages.asc"));
  const auto rows = Block(lines, 1);
  ASSERT_EQ(rows.size(), 50u) << Read(Out("pages.asc"));
  for (int32_t i = 0; i < 50; ++i) {
    const auto& r = rows[static_cast<size_t>(i)];
    ASSERT_EQ(r.size(), 3u) << i;
    EXPECT_EQ(std::stoi(r[0]), i);
    EXPECT_NEAR(std::stod(r[1]), i * 1e-3, 1e-12) << i;
    EXPECT_EQ(std::stod(r[2]), Value(2, 2, i)) << i;
  }
}

TEST_F(AsciiExportTest, TraceTargetAndNaNSamples) {
  values_.assign(replaytest::kPoints, 1.5f);
  format_ = DataFile::FormatReal32;
  values_[3] = std::numeric_limits<float>::quiet_NaN();
  AddSeries(1, 1);
  TraceRecord* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 2));
  ASSERT_TRUE(ExportNode(trace, "trace", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("trace.asc"));
  ASSERT_EQ(lines.size(), 2u + 50) << "Trace line, titles, rows, no empty line";
  char id[32] = "Trace_";
  TreeTools::AppendLabel(trace, id);
  EXPECT_EQ(lines[0].rfind(std::string(id) + ", ", 0), 0u) << lines[0];
  EXPECT_EQ(Fields(lines[2 + 3])[2], "             NAN");
  EXPECT_EQ(std::stod(Fields(lines[2 + 4])[2]), 1.5);
}

// Three traces, the second sampled 2e-9 of an interval later each sample:
// each time field is the text of its own trace's time (the second trace's
// off in the last digits), every sample field its own sample's, never a
// neighbour field's text.
TEST_F(AsciiExportTest, TracesSampledApartKeepTheirOwnTimes) {
  AddSeries(1, 1);
  SweepRecord* sweep = Sweep(1, 1, 1);
  const double intervals[] = {1e-3, 1.000000002e-3, 1e-3};
  TraceRecord* third = nullptr;
  ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, third, 3));
  third->TraceCount = 3;
  third->DataFormat = DataFile::FormatInt16;
  third->DataFactor = third->LoadedFactor = 1.0;
  third->DataPoints = replaytest::kPoints;
  samples_.emplace_back(static_cast<size_t>(replaytest::kPoints), 7.0f);
  third->DataPtr = samples_.back().data();
  third->DataCount = replaytest::kPoints;
  ASSERT_TRUE(DataFile::StoreTrace(third, false, false, true));
  third->DataPtr = nullptr;
  third->DataCount = 0;
  Setup::Settings.DrawKind[3] = 1;
  for (int32_t t = 1; t <= 3; ++t) static_cast<TraceRecord*>(Tree::Get(sweep, t))->XInterval = intervals[t - 1];
  ASSERT_TRUE(ExportNode(sweep, "apart", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("apart.asc"));
  ASSERT_GE(lines.size(), 3u + 50);
  // "%.9E" of the value, right-aligned in 16 places.
  const auto field = [](double v) {
    char text[32] = {};
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 9);
    std::string s(text, r.ptr);
    s[s.find('e')] = 'E';
    return std::string(16 - std::min<size_t>(s.size(), 16), ' ') + s;
  };
  for (int32_t i = 1; i < 50; ++i) {
    const std::vector<std::string> f = Fields(lines[3 + static_cast<size_t>(i)]);
    ASSERT_EQ(f.size(), 7u) << lines[3 + static_cast<size_t>(i)];
    for (int32_t t = 1; t <= 3; ++t) {
      EXPECT_EQ(f[static_cast<size_t>(2 * t - 1)], field(intervals[t - 1] * i)) << "trace " << t << " row " << i;
    }
    EXPECT_EQ(f[2], field(static_cast<double>(Value(1, 1, i)))) << i;
    EXPECT_EQ(f[4], field(static_cast<double>(Value(1, 2, i)))) << i;
    EXPECT_EQ(f[6], field(7.0)) << i;
  }
}

// 32 traces with their stimulus fields make lines of 7 + 32 x 54
// characters: written whole, not cut at 1024.
TEST_F(AsciiExportTest, WidestLinesAreWrittenWhole) {
  points_ = 5;
  SeriesRecord* series = AddSeries(1, 1);
  SweepRecord* sweep = Sweep(1, 1, 1);
  for (int32_t t = 3; t <= 32; ++t) {
    TraceRecord* trace = nullptr;
    ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, t));
    trace->TraceCount = t;
    trace->DataFormat = DataFile::FormatInt16;
    trace->DataFactor = trace->LoadedFactor = 1.0;
    trace->DataPoints = 5;
    trace->XInterval = 1e-3;
    samples_.emplace_back(5, static_cast<float>(t));
    trace->DataPtr = samples_.back().data();
    trace->DataCount = 5;
    ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
    trace->DataPtr = nullptr;
    trace->DataCount = 0;
    Setup::Settings.DrawKind[t] = 1;
  }
  (void)series;
  Setup::Settings.ExportStimulus = true;
  ASSERT_TRUE(ExportNode(sweep, "wide", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("wide.asc"));
  ASSERT_EQ(lines.size(), 3u + 5 + 1);
  for (size_t i = 3; i < 8; ++i) {
    EXPECT_EQ(lines[i].size(), 7u + 32 * 54) << i;
    const std::vector<std::string> f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 1u + 32 * 3);
    EXPECT_EQ(std::stod(f[3 * 31 + 2]), 32.0) << "the last trace's value";
  }
  EXPECT_EQ(Fields(lines[2]).size(), 1u + 32 * 3) << "and the titles";
}

// Engineering notation: each value's field 16 places wide (the "µ" letter
// one byte in the program's text, two in the UTF-8 file), its mantissa and
// magnitude letter read back to the sample; the stimulus field with each.
TEST_F(AsciiExportTest, EngineeringFieldsReadBackToTheSamples) {
  AddSeries(1, 1);
  Setup::Settings.ScientUnits = false;
  Setup::Settings.ExportStimulus = true;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "eng", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("eng.asc"));
  ASSERT_GE(lines.size(), 3u + 50);
  const std::string letters = "yzafpn\xB5m kMGTPEZY";
  const auto read = [&](std::string field) {
    size_t places = field.size();
    double scale = 1.0;
    if (field.size() >= 2 && field.compare(field.size() - 2, 2, "\xC2\xB5") == 0) {
      field.replace(field.size() - 2, 2, "\xB5");
      places = field.size();
    }
    const size_t at = letters.find(field.back());
    if (at != std::string::npos && field.back() != ' ') {
      scale = std::pow(1000.0, static_cast<double>(at) - 8.0);
      field.pop_back();
    }
    EXPECT_EQ(places, 16u) << field;
    return std::stod(field) * scale;
  };
  for (int32_t i = 0; i < 50; ++i) {
    const std::vector<std::string> f = Fields(lines[3 + static_cast<size_t>(i)]);
    ASSERT_EQ(f.size(), 1u + 2 * 3) << lines[3 + static_cast<size_t>(i)];
    EXPECT_EQ(std::stoi(f[0]), i);
    for (int32_t t = 1; t <= 2; ++t) {
      const size_t c = 1 + 3 * static_cast<size_t>(t - 1);
      EXPECT_NEAR(read(f[c]), i * 1e-3, 1e-12) << f[c];
      EXPECT_EQ(read(f[c + 1]), Value(1, t, i)) << f[c + 1];
      EXPECT_TRUE(std::isfinite(read(f[c + 2]))) << f[c + 2];
    }
  }
}

TEST_F(AsciiExportTest, HeadersOffGivesDataLinesOnly) {
  AddSeries(1, 1);
  Setup::Settings.ASCIIHeaders = false;
  Strings::Assign(Setup::Settings.ASCIISeparator, "\t ");
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "plain", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("plain.asc"));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(Fields(lines[0], "\t ").size(), 5u);
}

// A separator beyond ASCII (the Mac Roman bullet) goes into the data lines
// of scientific numbers in its UTF-8 form, as into the titles.
TEST_F(AsciiExportTest, SeparatorBeyondAsciiIsWrittenAsUtf8) {
  AddSeries(1, 1);
  Strings::Assign(Setup::Settings.ASCIISeparator, "\xA5");
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "bullet", 0)) << ExpBase::Error;
  EXPECT_EQ(Read(Out("bullet.asc")).find('\xA5'), std::string::npos) << "no Mac Roman byte in the file";
  const std::vector<std::string> lines = Lines(Out("bullet.asc"));
  ASSERT_GE(lines.size(), 3u + 50);
  for (int32_t i = 0; i < 50; ++i) {
    const std::vector<std::string> f = Fields(lines[3 + static_cast<size_t>(i)], "\xE2\x80\xA2");
    ASSERT_EQ(f.size(), 5u) << lines[3 + static_cast<size_t>(i)];
    EXPECT_EQ(std::stoi(f[0]), i);
    EXPECT_EQ(std::stod(f[2]), Value(1, 1, i)) << f[2];
    EXPECT_EQ(std::stod(f[4]), Value(1, 2, i)) << f[4];
  }
}

TEST_F(AsciiExportTest, ExistingFileIsRefusedWithoutOverwrite) {
  AddSeries(1, 1);
  std::ofstream(Out("old.asc")) << "keep";
  Setup::Settings.ExportTarget = 0;
  TreeProcs::NewSelection(Sweep(1, 1, 1), false);
  Strings::AssignStd(ExpBase::FileName, Out("old"));
  ExpBase::IsProtExport = true;
  ExpBase::AutoOverwrite = false;
  EXPECT_FALSE(Export::DoExport());
  EXPECT_EQ(std::string(ExpBase::Error), "Output file exists: " + Out("old.asc"));
  EXPECT_EQ(Read(Out("old.asc")), "keep");
  EXPECT_TRUE(NotebookHas("Output file exists: "));
}

// A caller's name that fits a path but not with the extension added is
// refused, not cut (cut, it would be another file).
TEST_F(AsciiExportTest, ACallersNameTooLongForTheExtensionIsRefused) {
  AddSeries(1, 1);
  const std::string name = Out(std::string(253 - Out("").size(), 'n'));
  ASSERT_EQ(name.size(), 253u);
  EXPECT_FALSE(ExportNode(Sweep(1, 1, 1), name.substr(Out("").size()), 0));
  EXPECT_EQ(std::string(ExpBase::Error), "Output file name too long: " + name + ".asc");
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().rfind("nnn", 0), 0u) << "a file of a cut name: " << entry.path();
  }
}

TEST_F(AsciiExportTest, FailingWriteIsReportedOnce) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  AddSeries(1, 3);
  // A disk that is full: every write fails.
  std::filesystem::create_symlink("/dev/full", Out("full.asc"));
  Setup::Settings.ExportTarget = 0;
  TreeProcs::NewSelection(Series(1, 1), false);
  Strings::AssignStd(ExpBase::FileName, Out("full"));
  ExpBase::IsProtExport = true;
  ExpBase::AutoOverwrite = true;
  EXPECT_FALSE(Export::DoExport());
  EXPECT_STREQ(ExpBase::Error, "Problems generating ASCII data.");
  EXPECT_EQ(NotebookCount("Problems generating ASCII data."), 1);
  // The reason is said: the disk is full.
  EXPECT_EQ(NotebookCount("Writing ASCII file: disk full"), 1);
  EXPECT_FALSE(ExpBase::IOHandle.isOpen);
}

// An export many megabytes long, whose writes the device is asked to take
// as they go, onto a disk that fills up when 12 MB were written (after the
// first such request, every 8 MB): the write that fails is reported, the
// earlier file of the name stays as it was and nothing of the new one is
// left. The same export with room writes every line of the sweep.
TEST_F(AsciiExportTest, DiskFullAfterTheFirstMegabytesFailsTheExportAndKeepsTheEarlierFile) {
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(Out("small"), "12m", why)) GTEST_SKIP() << why;
  // 170,000 lines of two traces, each line 7 + 4 x (2 + 16) places and its
  // end: 13.6 MB, more than the disk holds.
  points_ = 170000;
  scratch_.assign(4 * static_cast<size_t>(points_), 0);  // room for a trace's samples as they are stored
  StimBase::State.ScratchVector = scratch_.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
  StimBase::State.MaxSamplePoints = points_;  // the whole sweep on one page
  Setup::Settings.FixedXmax = points_ * 1e-3;
  AddSeries(1, 1);
  const std::string earlier = "an earlier export\n";
  std::ofstream(Out("small/long.asc"), std::ios::binary) << earlier;

  EXPECT_FALSE(ExportNode(Series(1, 1), "small/long", 0));
  EXPECT_STREQ(ExpBase::Error, "Problems generating ASCII data.");
  EXPECT_EQ(NotebookCount("Writing ASCII file: disk full"), 1);
  EXPECT_FALSE(ExpBase::IOHandle.isOpen);
  EXPECT_TRUE(Read(Out("small/long.asc")) == earlier) << std::filesystem::file_size(Out("small/long.asc"));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Out("small"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"long.asc"}) << "the unfinished file is removed";

  ASSERT_TRUE(ExportNode(Series(1, 1), "long", 0)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("long.asc"));
  const auto rows = Block(lines, 2);
  ASSERT_EQ(rows.size(), static_cast<size_t>(points_));
  EXPECT_GT(std::filesystem::file_size(Out("long.asc")), uintmax_t{12} << 20);
  for (const int32_t i : {0, 104857, 169999}) {  // the first line, one in the second 8 MB, the last
    const auto& r = rows[static_cast<size_t>(i)];
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(std::stoi(r[0]), i);
    EXPECT_NEAR(std::stod(r[1]), i * 1e-3, 1e-9);
    EXPECT_EQ(std::stod(r[2]), Value(1, 1, i));
    EXPECT_EQ(std::stod(r[4]), Value(1, 2, i));
  }
}

TEST_F(AsciiExportTest, AnalysisOnlySeriesWithoutNotebookLinesAddsNothing) {
  AddSeries(1, 1);
  Setup::Settings.ExportSweep = false;
  Setup::Settings.ExportOnline = 2;
  // The analysis writes no Notebook line for these sweeps.
  ASSERT_TRUE(ExportNode(Series(1, 1), "notes", 0)) << ExpBase::Error;
  EXPECT_TRUE(Lines(Out("notes.asc")).empty()) << "nothing counted, nothing copied";
}

TEST_F(AsciiExportTest, NumpyReadsEveryBlock) {
  const std::string python = Python("numpy");
  if (python.empty()) GTEST_SKIP() << "python3 with numpy is missing (scripts/deps installs it)";
  values_.assign(replaytest::kPoints, 0.25f);
  format_ = DataFile::FormatReal32;
  values_[7] = std::numeric_limits<float>::quiet_NaN();
  AddSeries(1, 2);
  ASSERT_TRUE(ExportNode(Series(1, 1), "np", 0)) << ExpBase::Error;
  const std::string script =
      "import numpy, sys\n"
      "text = open(sys.argv[1]).read().split('\\n\\n')\n"
      "blocks = [b for b in text if b.strip()]\n"
      "ok = len(blocks) == 2\n"
      "for b in blocks:\n"
      "    lines = b.strip('\\n').split('\\n')\n"
      "    start = 1 if lines[0].startswith('Series_') else 0\n"
      "    a = numpy.genfromtxt(lines[start + 2:], delimiter=',')\n"
      "    ok = ok and a.shape == (50, 5) and numpy.isnan(a[7, 2]) and a[8, 2] == 0.25\n"
      "    ok = ok and abs(a[49, 1] - 0.049) < 1e-12 and (a[:, 0] == numpy.arange(50)).all()\n"
      "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(RunPython(python, script, Out("np.asc")), 0) << Read(Out("np.asc")).substr(0, 400);
}

}  // namespace
