// The processing commands on marked records: Average Sweep, Average Series
// and Duplicate. Results are checked against the test's own arithmetic on
// the samples decoded from the data file's bytes at each trace's position
// (16-bit x data factor, or 32-bit floats).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/IOFiles.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "replay/TreeProcs.h"
#include "ui/dialogs/InputDialog.h"
#include "records/SECMBase.h"
#include "files/DataTempFile.h"
#include "tests/base/SmallDisk.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;

class ProcessingTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Alert::ClearMessages();
    H().Writable = true;
  }
  // The samples of a trace as stored: read from the file's bytes.
  static std::vector<double> Stored(const TraceRecord* trace) {
    FileIO::FlushDataFile();
    const std::string path = trace->InTempFile ? H().TempFileName : H().DataFileName;
    if (trace->InTempFile) IOFiles::FlushFile(H().TempFileName);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    return tracesamples::Decode(bytes, trace);
  }
  static std::vector<uint8_t> RawBytes(const TraceRecord* trace) {
    FileIO::FlushDataFile();
    if (trace->InTempFile) IOFiles::FlushFile(H().TempFileName);
    std::ifstream in(trace->InTempFile ? H().TempFileName : H().DataFileName, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t n = static_cast<size_t>(DataFile::BytesPerPoint(trace->DataFormat) * trace->DataPoints);
    const size_t at = static_cast<size_t>(trace->DataOffset);
    if (at + n > bytes.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
  }
  static TraceRecord* Trace(void* sweep, int32_t t) { return static_cast<TraceRecord*>(Tree::Get(sweep, t)); }
  void MarkAll(void* node) { TreeTools::MarkAllChildren(H(), node, false); }
};

// Two series of three sweeps, all marked, with average counts 1..6: one new
// series "*" + the first label with one sweep; each trace is the mean
// weighted by the counts, its count their sum.
TEST_F(ProcessingTest, AverageSweepIsTheWeightedMeanOfEveryMarkedTrace) {
  AddSeries(1, 3);
  AddSeries(1, 3);
  Strings::Assign(Series(1, 1)->Label, "IV");
  int32_t count = 0;
  for (int32_t s = 1; s <= 2; ++s) {
    for (int32_t w = 1; w <= 3; ++w) {
      ++count;
      for (int32_t t = 1; t <= 2; ++t) {
        Trace(Sweep(1, s, w), t)->AverageCount = count;
        Trace(Sweep(1, s, w), t)->ZeroOffset = 0.001 * count;
      }
    }
  }
  MarkAll(Group(1));
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::AverageSweep();
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2) << "a new group";
  SeriesRecord* made = Series(2, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->Label, "*IV");
  ASSERT_EQ(Tree::Entries(made), 1);
  for (int32_t t = 1; t <= 2; ++t) {
    SCOPED_TRACE(t);
    const TraceRecord* average = Trace(Tree::Get(made, 1), t);
    EXPECT_EQ(average->DataFormat, DataFile::FormatReal32);
    EXPECT_EQ(average->AverageCount, 21);
    double zero = 0;
    for (int32_t c = 1; c <= 6; ++c) zero += c * 0.001 * c;
    EXPECT_NEAR(average->ZeroOffset, zero / 21, 1e-12);
    const std::vector<double> values = Stored(average);
    ASSERT_EQ(values.size(), static_cast<size_t>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i) {
      double sum = 0;
      for (int32_t no = 1; no <= 6; ++no) sum += no * static_cast<double>(Value(no, t, i));
      EXPECT_NEAR(values[static_cast<size_t>(i)], sum / 21, 1e-3) << i;
    }
  }
  EXPECT_FALSE(StimBase::State.OnlyMarked);
  EXPECT_FALSE(StimBase::State.MarkedIteration);
}

// Average Series: sweep n of every series into sweep n of a new series as
// long as the first one met; a longer series' extra sweep is left out. A
// label beginning with "*" is kept.
TEST_F(ProcessingTest, AverageSeriesAveragesSweepBySweep) {
  AddSeries(1, 2);
  AddSeries(1, 3);
  Strings::Assign(Series(1, 1)->Label, "*avg");
  MarkAll(Group(1));
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::AverageSeries();
  SeriesRecord* made = Series(2, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->Label, "*avg");
  ASSERT_EQ(Tree::Entries(made), 2);
  // Sweeps 1, 2 of series 1 are numbers 1, 2; of series 2: 3, 4 (5 left out).
  for (int32_t w = 1; w <= 2; ++w) {
    const std::vector<double> values = Stored(Trace(Tree::Get(made, w), 1));
    ASSERT_EQ(values.size(), static_cast<size_t>(kPoints));
    for (int32_t i = 0; i < kPoints; ++i) {
      EXPECT_NEAR(values[static_cast<size_t>(i)], (Value(w, 1, i) + Value(w + 2, 1, i)) / 2.0, 1e-3) << w << " " << i;
    }
  }
}

// Only marked traces enter; a series without a marked trace adds nothing.
// Duplicate: one new group, one new series per source series with marked
// traces, the samples byte copies in their stored format.
TEST_F(ProcessingTest, DuplicateCopiesTheMarkedTracesByteForByte) {
  AddSeries(1, 2);
  AddSeries(1, 2);
  AddSeries(1, 2);
  MarkAll(Series(1, 1));
  TreeTools::SetMark(Trace(Sweep(1, 3, 2), 2), true, 4);
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::Duplicate();
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2);
  GroupRecord* group = Group(2);
  ASSERT_EQ(Tree::Entries(group), 2);
  EXPECT_EQ(Tree::Entries(Series(2, 1)), 2);
  ASSERT_EQ(Tree::Entries(Series(2, 2)), 1) << "only the marked sweep";
  const struct {
    void* copy;
    void* source;
  } pairs[] = {{Trace(Sweep(2, 1, 1), 1), Trace(Sweep(1, 1, 1), 1)},
               {Trace(Sweep(2, 1, 2), 2), Trace(Sweep(1, 1, 2), 2)},
               {Trace(Sweep(2, 2, 1), 1), Trace(Sweep(1, 3, 2), 2)}};
  for (const auto& p : pairs) {
    auto* copy = static_cast<TraceRecord*>(p.copy);
    auto* source = static_cast<TraceRecord*>(p.source);
    EXPECT_NE(copy->DataOffset, source->DataOffset);
    EXPECT_EQ(copy->DataFormat, source->DataFormat);
    const std::vector<uint8_t> bytes = RawBytes(copy);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, RawBytes(source));
  }
  EXPECT_EQ(static_cast<SweepRecord*>(Sweep(2, 2, 1))->SweepCount, 2) << "the copy keeps the sweep count";
  EXPECT_EQ(Tree::Entries(H().StimRoot), 5) << "each new series has its own stimulation";
}

// A series copied alone into a new group keeps its series count (the tree
// shows it, the header reads SERIES_2_3); the next one in that group counts
// on from it.
TEST_F(ProcessingTest, ASeriesCopiedIntoANewGroupKeepsItsSeriesCount) {
  const struct {
    const char* what;
    void (*command)();
  } cases[] = {{"Duplicate", &TreeProcs::Duplicate}, {"Average Series", &TreeProcs::AverageSeries}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A group of its own (a fresh file's empty group is used first).
    int32_t g = Tree::Entries(H().ViveroRoot);
    if (g == 0 || Tree::Entries(Group(g)) > 0) ++g;
    for (int32_t k = 0; k < 3; ++k) AddSeries(g, 2);
    Series(g, 3)->SeriesCount = 3;
    for (int32_t s = 1; s <= 3; ++s) TreeTools::UnmarkAllChildren(H(), Series(g, s), false);
    MarkAll(Series(g, 3));
    TreeProcs::NewSelection(Series(g, 3), true);
    c.command();
    ASSERT_EQ(Tree::Entries(H().ViveroRoot), g + 1);
    ASSERT_EQ(Tree::Entries(Group(g + 1)), 1);
    EXPECT_EQ(Series(g + 1, 1)->SeriesCount, 3);
  }
}

// Duplicate on a read-only data file whose temporary file finds its disk
// full: a copied trace whose samples the disk refused is not left among the
// new records. Left there, it names a place of the temporary file that holds
// none of its samples, and once the disk has room again and the user
// duplicates anew, that place holds another copy's samples, shown as its
// own.
TEST_F(ProcessingTest, ADuplicateTheDiskRefusesLeavesNoTraceNamingOtherSamples) {
  AddSeries(1, 2);
  MarkAll(Group(1));
  H().Writable = false;
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(dir_ + "/small", "64k", why)) GTEST_SKIP() << why;
  Strings::AssignStd(Setup::Settings.TempPath, dir_ + "/small/");
  struct Closing {
    ~Closing() { DataTempFile::CloseAndDelete(); }
  } closing;
  const std::string filler = small.Fill();
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::Duplicate();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Copy - Error writing data: disk full"});
  std::filesystem::remove(filler);
  Alert::ClearMessages();
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::Duplicate();
  EXPECT_TRUE(Alert::Messages().empty());
  // Every trace of the new groups holds the samples of its source: the
  // trace of the same trace count in the sweep of the same sweep count.
  int32_t copies = 0;
  for (int32_t g = 2; g <= Tree::Entries(H().ViveroRoot); ++g) {
    for (int32_t se = 1; se <= Tree::Entries(Group(g)); ++se) {
      for (int32_t w = 1; w <= Tree::Entries(Series(g, se)); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Sweep(g, se, w));
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          const TraceRecord* copy = Trace(sweep, t);
          SCOPED_TRACE("group " + std::to_string(g) + " sweep " + std::to_string(sweep->SweepCount) + " trace " +
                       std::to_string(copy->TraceCount));
          TraceRecord* source = nullptr;
          ASSERT_TRUE(Display::TraceCountToTrace(Sweep(1, 1, sweep->SweepCount), copy->TraceCount, source));
          EXPECT_EQ(RawBytes(copy), RawBytes(source));
          ++copies;
        }
      }
    }
  }
  EXPECT_GE(copies, 4) << "the second Duplicate copied the series' four traces";
}

// Duplicate on a read-only data file whose temporary file cannot be made
// (its folder is gone): the user is told and no copied trace is kept, least
// of all one that took over the samples the source holds in memory.
TEST_F(ProcessingTest, ADuplicateWithoutATemporaryFileKeepsNoCopyOfTheSourcesSamples) {
  AddSeries(1, 2);
  MarkAll(Group(1));
  H().Writable = false;
  Strings::AssignStd(Setup::Settings.TempPath, dir_ + "/gone/");
  struct Closing {
    ~Closing() { DataTempFile::CloseAndDelete(); }
  } closing;
  auto* sweep = static_cast<SweepRecord*>(Sweep(1, 1, 1));
  TraceRecord* source = Trace(sweep, 1);
  Buffer::NamedBuffer heap = Buffer::Create("Duplicate.Heap", Buffer::OrgHeap);
  ASSERT_NE(heap, nullptr);
  struct Freeing {
    Buffer::NamedBuffer& heap;
    TraceRecord* trace;
    ~Freeing() {
      DataFile::DeallocateTrace(trace);
      Buffer::Delete(heap);
    }
  } freeing{heap, source};
  ASSERT_TRUE(DataFile::LoadRawTrace(sweep, source, heap, source->DataPoints, 0, true, false));
  ASSERT_EQ(source->DataOwned, heap);
  ASSERT_GT(source->DataCount, 0);
  const std::vector<float> held(source->DataPtr, source->DataPtr + source->DataCount);
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::Duplicate();
  EXPECT_FALSE(Alert::Messages().empty()) << "the user is told";
  for (int32_t g = 2; g <= Tree::Entries(H().ViveroRoot); ++g) {
    for (int32_t se = 1; se <= Tree::Entries(Group(g)); ++se) {
      for (int32_t w = 1; w <= Tree::Entries(Series(g, se)); ++w) {
        EXPECT_EQ(Tree::Entries(Sweep(g, se, w)), 0) << "a trace copy without samples is kept";
      }
    }
  }
  // A second command after the failure leaves the source its samples.
  Strings::Clear(Setup::Settings.TempPath);
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::Duplicate();
  EXPECT_EQ(source->DataOwned, heap);
  EXPECT_EQ(std::vector<float>(source->DataPtr, source->DataPtr + source->DataCount), held);
}

// Deconvolution on a read-only data file whose temporary file finds its
// disk full: the copy whose samples the disk refused is not kept, so a
// deconvolution after the user has made room is the only copy, and holds
// its own samples.
TEST_F(ProcessingTest, ADeconvolutionTheDiskRefusesKeepsNoCopy) {
  format_ = DataFile::FormatReal32;
  points_ = 3;
  values_ = {0, 1, 1};
  AddSeries(1, 2);
  H().Writable = false;
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(dir_ + "/small", "64k", why)) GTEST_SKIP() << why;
  Strings::AssignStd(Setup::Settings.TempPath, dir_ + "/small/");
  struct Closing {
    ~Closing() { DataTempFile::CloseAndDelete(); }
  } closing;
  const std::string filler = small.Fill();
  TreeProcs::NewSelection(Series(1, 1), true);
  EXPECT_FALSE(TreeProcs::Deconvolute(0.5f, 1));
  EXPECT_FALSE(Alert::Messages().empty()) << "the user is told";
  std::filesystem::remove(filler);
  TreeProcs::NewSelection(Series(1, 1), true);
  ASSERT_TRUE(TreeProcs::Deconvolute(0.5f, 1));
  std::vector<SeriesRecord*> copies;
  for (int32_t g = 2; g <= Tree::Entries(H().ViveroRoot); ++g) {
    for (int32_t se = 1; se <= Tree::Entries(Group(g)); ++se) copies.push_back(Series(g, se));
  }
  ASSERT_EQ(copies.size(), 1u) << "only the second deconvolution's copy";
  EXPECT_EQ(Stored(Trace(Tree::Get(copies[0], 1), 1)), (std::vector<double>{0, 2, 1}));
  EXPECT_EQ(Stored(Trace(Tree::Get(copies[0], 1), 2)), (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(Stored(Trace(Tree::Get(copies[0], 2), 2)), (std::vector<double>{0, 1, 1}));
}

// A read-only data file: the new records go into one group and their samples
// into the temporary data file; a second command adds to that group.
TEST_F(ProcessingTest, OnARead_OnlyFileTheResultsGoToTheTemporaryFile) {
  AddSeries(1, 2);
  MarkAll(Group(1));
  H().Writable = false;
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::AverageSweep();
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::AverageSweep();
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2);
  ASSERT_EQ(Tree::Entries(Group(2)), 2) << "both results in one group";
  const TraceRecord* average = Trace(Sweep(2, 2, 1), 1);
  EXPECT_TRUE(average->InTempFile);
  const std::vector<double> values = Stored(average);
  ASSERT_EQ(values.size(), static_cast<size_t>(kPoints));
  EXPECT_NEAR(values[3], (Value(1, 1, 3) + Value(2, 1, 3)) / 2.0, 1e-3);
}

TEST_F(ProcessingTest, RefusalsMakeNothing) {
  AddSeries(1, 3);
  // A sweep target: the alert, nothing made.
  MarkAll(Group(1));
  TreeProcs::NewSelection(Sweep(1, 1, 1), true);
  TreeProcs::AverageSweep();
  EXPECT_EQ(Alert::Messages().back(), "The selection in the tree must be a series, group, or root!");
  EXPECT_EQ(Tree::Entries(H().ViveroRoot), 1);
  // No marks: the Notebook line, nothing made.
  TreeProcs::NewSelection(Group(1), true);
  TreeTools::UnmarkAllChildren(H(), Group(1), false);
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::AverageSeries();
  EXPECT_TRUE(NotebookHas("There are no Marked Targets in the Replay Tree! "));
  EXPECT_EQ(Tree::Entries(H().ViveroRoot), 1);
}

// Compress factor 3 of a 1000-point trace: 333 points, each the mean of
// three stored samples, X interval x 3, the channel's compression x 3 (once
// per series).
TEST_F(ProcessingTest, CompressAveragesBlocksInPlace) {
  points_ = 1000;
  AddSeries(1, 2);
  MarkAll(Series(1, 1));
  StimulationRecord* stimulation = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Sweep(1, 1, 1)->StimIndex));
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(stimulation, 1));
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::Compression = 3;
  TreeProcs::MaxCompression = 0;
  TreeProcs::CompressMarked();
  for (int32_t w = 1; w <= 2; ++w) {
    const TraceRecord* trace = Trace(Sweep(1, 1, w), 1);
    EXPECT_EQ(trace->DataPoints, 333);
    EXPECT_NEAR(trace->XInterval, 3e-3, 1e-12);
    const std::vector<double> values = Stored(trace);
    ASSERT_EQ(values.size(), 333u);
    for (int32_t i = 0; i < 333; i += 37) {
      const double mean = (Value(w, 1, 3 * i) + Value(w, 1, 3 * i + 1) + Value(w, 1, 3 * i + 2)) / 3.0;
      EXPECT_NEAR(values[static_cast<size_t>(i)], mean, 0.999) << i;  // stored again as 16-bit
    }
  }
  EXPECT_EQ(channel->CompressionFactor, 3);
  // A maximum of 10: factor 4 on a channel compressed 3 times (the channel
  // stays), nothing on one compressed 10 times.
  points_ = 1000;
  AddSeries(1, 1);
  AddSeries(1, 1);
  MarkAll(Series(1, 2));
  MarkAll(Series(1, 3));
  auto channelOf = [&](int32_t s) {
    auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Sweep(1, s, 1)->StimIndex));
    return static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  };
  channelOf(2)->CompressionFactor = 3;
  channelOf(3)->CompressionFactor = 10;
  TreeProcs::MaxCompression = 10;
  TreeProcs::NewSelection(Group(1), true);
  TreeTools::UnmarkAllChildren(H(), Series(1, 1), false);
  TreeProcs::CompressMarked();
  EXPECT_EQ(Trace(Sweep(1, 2, 1), 1)->DataPoints, 250);
  EXPECT_EQ(channelOf(2)->CompressionFactor, 3);
  EXPECT_EQ(Trace(Sweep(1, 3, 1), 1)->DataPoints, 1000);
  EXPECT_EQ(Trace(Sweep(1, 1, 1), 1)->DataPoints, 333) << "unmarked: unchanged";
}

// A read-only data file: the first trace stops the command with its line.
TEST_F(ProcessingTest, CompressRefusesTracesOfARead_OnlyFile) {
  AddSeries(1, 1);
  MarkAll(Series(1, 1));
  Strings::Assign(Series(1, 1)->Label, "IV");
  H().Writable = false;
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::Compression = 2;
  TreeProcs::MaxCompression = 0;
  TreeProcs::CompressMarked();
  EXPECT_TRUE(NotebookHas("Trace is read-only: TRACE_1_1_1_1 - Series: IV"));
  EXPECT_EQ(Trace(Sweep(1, 1, 1), 1)->DataPoints, kPoints);
}

// Three one-sweep series with equal stimuli: one series "*"-labelled with
// three sweeps counted 1, 2, 3, its number of sweeps 3, the stimulation's
// too, the other series gone, the samples where they were.
TEST_F(ProcessingTest, CollapseMergesOneSweepSeries) {
  for (int i = 0; i < 3; ++i) AddSeries(1, 1);
  for (int32_t s = 1; s <= 3; ++s) Strings::Assign(Series(1, s)->Label, "rec");
  const int32_t offset3 = Trace(Sweep(1, 3, 1), 1)->DataOffset;
  MarkAll(Group(1));
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::Collapse();
  ASSERT_EQ(Tree::Entries(Group(1)), 1);
  SeriesRecord* series = Series(1, 1);
  EXPECT_STREQ(series->Label, "*rec");
  ASSERT_EQ(Tree::Entries(series), 3);
  EXPECT_EQ(series->NumberSweeps, 3);
  for (int32_t w = 1; w <= 3; ++w) {
    EXPECT_EQ(Sweep(1, 1, w)->SweepCount, w);
    EXPECT_EQ(Sweep(1, 1, w)->Label[0], '*');
    EXPECT_EQ(Sweep(1, 1, w)->StimIndex, Sweep(1, 1, 1)->StimIndex);
  }
  EXPECT_EQ((Sweep(1, 1, 2)->SweepFlags & 1), 1);
  auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Sweep(1, 1, 1)->StimIndex));
  EXPECT_EQ(stimulation->NumberSweeps, 3);
  EXPECT_EQ(Trace(Sweep(1, 1, 3), 1)->DataOffset, offset3);
}

// A sweep whose traces are partly marked is moved whole, and the walk ends.
TEST_F(ProcessingTest, CollapseOfAPartlyMarkedSweepEnds) {
  AddSeries(1, 1);
  AddSeries(1, 1);
  MarkAll(Series(1, 1));
  TreeTools::SetMark(Trace(Sweep(1, 2, 1), 1), true, 4);
  TreeProcs::NewSelection(Group(1), true);
  TreeProcs::Collapse();
  ASSERT_EQ(Tree::Entries(Group(1)), 1);
  ASSERT_EQ(Tree::Entries(Series(1, 1)), 2);
  EXPECT_EQ(Tree::Entries(Sweep(1, 1, 2)), 2) << "both traces moved";
}

TEST_F(ProcessingTest, CollapseRefusals) {
  struct Case {
    const char* what;
    int32_t sweeps;
    double increment;
    const char* line;
  };
  const Case cases[] = {
      {"several sweeps", 2, 0.0, "Only Series with 1 sweep can be collapsed."},
      {"increments past sweep 1", 1, 0.01, "Only Series without stimulus increments can be collapsed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotebookCapture::ClearLines();
    AddSeries(1, c.sweeps);
    SeriesRecord* series = static_cast<SeriesRecord*>(Tree::Get(Group(1), Tree::Entries(Group(1))));
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    sweep->SweepCount = c.increment != 0.0 ? 3 : 1;
    auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, sweep->StimIndex));
    static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(stim, 1), 1))->DeltaVIncrement = c.increment;
    MarkAll(series);
    TreeProcs::NewSelection(series, true);
    TreeProcs::Collapse();
    EXPECT_TRUE(NotebookHas(c.line));
    EXPECT_EQ(Tree::Entries(series), c.sweeps);
  }
}

// Deconvolution of float traces: factor 0.5 leaves 1, 1, 1 unchanged and
// makes 0, 2, 1 of 0, 1, 1 (forward in sweep 1, backward in sweep 2); 1.5
// runs with 0.999.
TEST_F(ProcessingTest, DeconvolutionUndoesAFirstOrderLowPass) {
  format_ = DataFile::FormatReal32;
  points_ = 3;
  values_ = {0, 1, 1};
  AddSeries(1, 2);
  TreeProcs::NewSelection(Series(1, 1), true);
  ASSERT_TRUE(TreeProcs::Deconvolute(0.5f, 1));
  EXPECT_TRUE(NotebookHas("Deconvolution Factor = "));
  SeriesRecord* copy = Series(2, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Stored(Trace(Tree::Get(copy, 1), 1)), (std::vector<double>{0, 2, 1}));
  // Backward from the last point: 1, 1, then (0 - 0.5) / 0.5.
  EXPECT_EQ(Stored(Trace(Tree::Get(copy, 2), 1)), (std::vector<double>{-1, 1, 1}));
  EXPECT_EQ(Stored(Trace(Tree::Get(copy, 1), 2)), (std::vector<double>{0, 1, 1})) << "other traces copied";
  values_ = {1, 1, 1};
  AddSeries(1, 1);
  TreeProcs::NewSelection(Series(1, 2), true);
  ASSERT_TRUE(TreeProcs::Deconvolute(1.5f, 1));
  EXPECT_FLOAT_EQ(SECMBase::DeconvFactor, 0.999f);
  const std::vector<double> flat = Stored(Trace(Tree::Get(Series(3, 1), 1), 1));
  ASSERT_EQ(flat.size(), 3u);
  for (double v : flat) EXPECT_NEAR(v, 1.0, 1e-3);
  // Refusals.
  TreeProcs::NewSelection(Sweep(1, 1, 1), true);
  EXPECT_FALSE(TreeProcs::Deconvolute(0.5f, 1));
  EXPECT_TRUE(NotebookHas("SeriesLevel must be selected in Data Tree"));
  format_ = DataFile::FormatInt16;
  AddSeries(1, 1);
  TreeProcs::NewSelection(Series(1, 3), true);
  EXPECT_FALSE(TreeProcs::Deconvolute(0.5f, 1));
  EXPECT_TRUE(NotebookHas("Wrong Data Format"));
}

// The deconvolution asks for its parameters only with a series as target;
// a series scanned in alternate directions says so after its label.
TEST_F(ProcessingTest, DeconvolutionChecksTheLevelBeforeItAsksAndNotesAnAlternateScan) {
  namespace TD = ToolkitDialogs;
  int32_t asked = 0;
  TD::SetResponder(
      [](TD::DialogRef, int16_t templateId, int16_t& itemHit, void* user) {
        if (templateId == 2011) ++*static_cast<int32_t*>(user);
        itemHit = 2;  // Cancel
        return true;
      },
      &asked);
  format_ = DataFile::FormatReal32;
  points_ = 3;
  values_ = {0, 1, 1};
  AddSeries(1, 1);
  TreeProcs::NewSelection(Sweep(1, 1, 1), true);
  NotebookCapture::ClearLines();
  TreeProcs::DeconvoluteSeries();
  TD::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
  EXPECT_EQ(asked, 0) << "no dialog for a sweep";
  EXPECT_EQ(NotebookCount("SeriesLevel must be selected in Data Tree"), 1);
  EXPECT_EQ(Tree::Entries(H().ViveroRoot), 1);

  Strings::Assign(Series(1, 1)->Label, "scan");
  Series(1, 1)->ScanParams.Byte6 = 1;  // the alternate-scan flag
  TreeProcs::NewSelection(Series(1, 1), true);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(TreeProcs::Deconvolute(0.5f, 1));
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  const auto label = std::find(lines.begin(), lines.end(), "scan");
  ASSERT_NE(label, lines.end());
  ASSERT_NE(label + 1, lines.end());
  EXPECT_EQ(*(label + 1), "Alternate Scan");
  Series(1, 1)->ScanParams.Byte6 = 0;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(TreeProcs::Deconvolute(0.5f, 1));
  EXPECT_EQ(NotebookCount("Alternate Scan"), 0);
}

// A trace position the sweeps do not have (the dialog's "Trace" field: 3,
// of two traces) is refused with the format's line, as a trace that cannot
// be processed; the source is left as it was.
TEST_F(ProcessingTest, DeconvolutionOfATracePositionThatIsNotThereIsSaid) {
  namespace TD = ToolkitDialogs;
  TD::SetResponder(
      [](TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
        itemHit = 1;
        if (templateId != 2011) return true;  // an alert: OK
        TD::SetDialogItemText(d, 6, "0.5");
        TD::SetDialogItemText(d, 8, "3");
        return true;
      },
      nullptr);
  format_ = DataFile::FormatReal32;
  points_ = 3;
  values_ = {0, 1, 1};
  AddSeries(1, 1);
  TreeProcs::NewSelection(Series(1, 1), true);
  NotebookCapture::ClearLines();
  TreeProcs::DeconvoluteSeries();
  TD::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
  EXPECT_EQ(NotebookCount("Wrong Data Format"), 1);
  EXPECT_EQ(Stored(Trace(Sweep(1, 1, 1), 1)), (std::vector<double>{0, 1, 1}));
}

// The deconvolution as the user runs it (its dialog: factor 0.5, trace 1)
// works on the stored samples of the whole trace, not on the display's
// corrected page: a zero offset subtracted on display leaves 1, 1, 1 as
// 1, 1, 1, and a trace longer than the samples the display holds is
// processed at every sample and each stored at its own place.
TEST_F(ProcessingTest, DeconvolutionWorksOnTheStoredSamplesOfTheWholeTrace) {
  namespace TD = ToolkitDialogs;
  TD::SetResponder(
      [](TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
        itemHit = 1;
        if (templateId != 2011) return true;  // an alert: OK
        TD::SetDialogItemText(d, 6, "0.5");
        TD::SetDialogItemText(d, 8, "1");
        return true;
      },
      nullptr);
  Setup::Settings.SubtractZero = true;
  format_ = DataFile::FormatReal32;
  points_ = 3;
  values_ = {1, 1, 1};
  AddSeries(1, 1);
  Trace(Sweep(1, 1, 1), 1)->ZeroOffset = 0.25;
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::DeconvoluteSeries();
  SeriesRecord* copy = Series(2, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Stored(Trace(Tree::Get(copy, 1), 1)), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(Trace(Tree::Get(copy, 1), 1)->ZeroOffset, 0.25) << "the copy keeps the source's zero offset";

  // 1.5 times the 1000 samples the display holds, in two sweeps (forward,
  // then backward).
  const int32_t n = StimBase::State.MaxSamplePoints * 3 / 2;
  points_ = n;
  values_.assign(static_cast<size_t>(n), 0.0f);
  for (int32_t i = 0; i < n; ++i) values_[static_cast<size_t>(i)] = static_cast<float>((i * 37) % 101) * 0.01f;
  AddSeries(1, 2);
  TreeProcs::NewSelection(Series(1, 2), true);
  TreeProcs::DeconvoluteSeries();
  TD::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
  SeriesRecord* long_copy = Series(3, 1);
  ASSERT_NE(long_copy, nullptr);
  for (int32_t w = 1; w <= 2; ++w) {
    SCOPED_TRACE(w);
    // The test's own recurrence: y = (x - 0.5 prev) / 0.5, the first
    // processed value unchanged; sweep 2 runs from the last sample down.
    const bool forward = w == 1;
    std::vector<double> expected(static_cast<size_t>(n));
    float prev = values_[static_cast<size_t>(forward ? 0 : n - 1)];
    for (int32_t k = 0; k < n; ++k) {
      const size_t j = static_cast<size_t>(forward ? k : n - 1 - k);
      const float x = values_[j];
      const float numerator = x - 0.5f * prev;
      expected[j] = static_cast<float>(static_cast<double>(numerator) / 0.5);
      prev = x;
    }
    const std::vector<double> stored = Stored(Trace(Tree::Get(long_copy, w), 1));
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(stored[i], expected[i]) << "sample " << i;
  }
}

// Zero offset with left 10 % and right 90 % of segment 2 (30 points from
// point 20): the mean of points 23 to 46 of every sweep's trace 1; segment
// 0 on a channel whose zero segment is 0 sets 0.0; a hidden trace is left.
TEST_F(ProcessingTest, ZeroOffsetIsTheMeanOfThePartOfTheSegment) {
  AddSeries(1, 2);
  for (int32_t w = 1; w <= 2; ++w) {
    auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Sweep(1, 1, w)->StimIndex));
    for (int32_t c = 1; c <= 2; ++c) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Get(stim, c));
      while (Tree::Entries(channel) > 0) {
        void* segment = Tree::Get(channel, 1);
        Tree::Delete(H().StimTree, segment);
      }
      for (double duration : {0.020, 0.030}) {
        auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, channel));
        segment->SegmentClass = Stim::Constant;
        segment->StoreKind = Stim::Stored;
        segment->Duration = duration;
        segment->DeltaTFactor = segment->DeltaVFactor = 1.0;
      }
      channel->ZeroSegment = c == 1 ? 2 : 0;
    }
    stim->SampleInterval = 1e-3;
  }
  MarkAll(Group(1));
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::ZeroLeftBound = 0.1;
  TreeProcs::ZeroRightBound = 0.9;
  TreeProcs::ZeroSegment = 0;
  TreeProcs::ZeroTrace = 1;
  TreeProcs::RecomputeZeroOffset();
  for (int32_t w = 1; w <= 2; ++w) {
    double sum = 0;
    for (int32_t i = 23; i <= 46; ++i) sum += Value(w, 1, i);
    EXPECT_NEAR(Trace(Sweep(1, 1, w), 1)->ZeroOffset, sum / 24, 1e-4) << w;
  }
  // Trace 2: its channel has no zero segment.
  Trace(Sweep(1, 1, 1), 2)->ZeroOffset = 5.0;
  TreeProcs::ZeroTrace = 2;
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::RecomputeZeroOffset();
  EXPECT_EQ(Trace(Sweep(1, 1, 1), 2)->ZeroOffset, 0.0);
  // Hidden in the oscilloscope: unchanged.
  Trace(Sweep(1, 1, 1), 2)->ZeroOffset = 5.0;
  Setup::Settings.DrawKind[2] = 0;
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::RecomputeZeroOffset();
  EXPECT_EQ(Trace(Sweep(1, 1, 1), 2)->ZeroOffset, 5.0);
  EXPECT_FALSE(Setup::Settings.SubtractZero);
}

// Traces whose average counts are all 0 leave the average's zero offset as
// it was (no 0/0) and its count at 0.
TEST_F(ProcessingTest, AveragingTracesOfCountZeroKeepsTheZeroOffset) {
  AddSeries(1, 2);
  for (int32_t w = 1; w <= 2; ++w) {
    for (int32_t t = 1; t <= 2; ++t) {
      Trace(Sweep(1, 1, w), t)->AverageCount = 0;
      Trace(Sweep(1, 1, w), t)->ZeroOffset = 0.5;
    }
  }
  MarkAll(Group(1));
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::AverageSweep();
  const TraceRecord* average = Trace(Sweep(2, 1, 1), 1);
  ASSERT_NE(average, nullptr);
  EXPECT_EQ(average->ZeroOffset, 0.0);
  EXPECT_EQ(average->AverageCount, 0);
}

// Sweeps longer than one file load (MaxSamplePoints 1000): the average
// holds every sample of the sources, each the count-weighted mean. Sweep k
// stores the ramp 1000 k + i, so a piece read from the wrong place or never
// read shows. Counts 1, 2, 3 give 1000 (1 + 4 + 9) / 6 + i. Int16 traces
// are stored through their factor; the average is 32-bit.
TEST_F(ProcessingTest, AveragesOfSweepsLongerThanOneFileLoadUseEverySample) {
  struct Case {
    const char* name;
    int32_t points;
    bool series;
    bool writable;
  };
  const Case cases[] = {{"sweep, 1500 points", 1500, false, true},
                        {"sweep, 2500 points, temporary file", 2500, false, false},
                        {"series, 1500 points", 1500, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(StimBase::State.MaxSamplePoints, 1000);
    points_ = c.points;
    format_ = DataFile::FormatReal32;
    AddSeries(1, 0);
    for (int32_t w = 1; w <= 3; ++w) {
      values_.assign(static_cast<size_t>(c.points), 0.0f);
      for (int32_t i = 0; i < c.points; ++i) values_[static_cast<size_t>(i)] = static_cast<float>(1000 * w + i);
      SweepRecord* sweep = AddSweep(Series(1, 1), false);
      for (int32_t t = 1; t <= 2; ++t) Trace(sweep, t)->AverageCount = w;
    }
    MarkAll(Group(1));
    H().Writable = c.writable;
    TreeProcs::NewSelection(Series(1, 1), true);
    if (c.series) {
      TreeProcs::AverageSeries();
    } else {
      TreeProcs::AverageSweep();
    }
    ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2);
    // Average Series: the sweeps of one series are averaged each into its own.
    const int32_t made = c.series ? 3 : 1;
    ASSERT_EQ(Tree::Entries(Series(2, 1)), made);
    for (int32_t w = 1; w <= made; ++w) {
      for (int32_t t = 1; t <= 2; ++t) {
        SCOPED_TRACE(testing::Message() << "sweep " << w << " trace " << t);
        const TraceRecord* average = Trace(Sweep(2, 1, w), t);
        ASSERT_NE(average, nullptr);
        EXPECT_EQ(average->InTempFile, !c.writable);
        EXPECT_EQ(average->DataPoints, c.points);
        EXPECT_EQ(average->AverageCount, c.series ? w : 6);
        const std::vector<double> values = Stored(average);
        ASSERT_EQ(values.size(), static_cast<size_t>(c.points));
        const double base = c.series ? 1000.0 * w : 1000.0 * 14 / 6;
        int32_t wrong = 0;
        for (int32_t i = 0; i < c.points; ++i) {
          if (std::abs(values[static_cast<size_t>(i)] - (base + i)) > 1e-2 && wrong++ < 3) {
            ADD_FAILURE() << "sample " << i << ": " << values[static_cast<size_t>(i)] << ", expected " << base + i;
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// Records that lie only in the temporary data file are deleted without a
// question, even from a read-only experiment.
TEST_F(ProcessingTest, DeletingTemporaryRecordsAsksNothing) {
  AddSeries(1, 2);
  MarkAll(Group(1));
  H().Writable = false;
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::AverageSweep();
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2);
  ASSERT_TRUE(Trace(Sweep(2, 1, 1), 1)->InTempFile);
  Alert::ClearQuestions();
  TreeProcs::NewSelection(Series(2, 1), true);
  TreeProcs::DeleteIt();
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(Tree::SearchLast(H().ViveroRoot, 2), Series(1, 1)) << "the averaged series is gone";
  // The stored series of the read-only file is refused.
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::DeleteIt();
  EXPECT_EQ(Alert::Messages().back(), "Cannot delete: Data file is opend for read-only!");
  EXPECT_EQ(Tree::Entries(Series(1, 1)), 2);
}

// The Compress dialog: a factor below 1 or a negative maximum shows its
// alert and asks again; Cancel compresses nothing; accepted values are kept
// for the next time.
TEST_F(ProcessingTest, TheCompressDialogAsksAgainForEntriesOutOfRange) {
  namespace TD = ToolkitDialogs;
  struct Script {
    std::vector<std::pair<std::string, std::string>> typed;  // "" "" = Cancel
    size_t step = 0;
    std::vector<std::string> shown;
  };
  static Script script;
  script = Script{};
  script.typed = {{"0", "0"}, {"2", "-1"}, {"", ""}};
  TD::SetResponder(
      [](TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
        if (templateId != 2011) {  // an alert: OK
          itemHit = 1;
          return true;
        }
        script.shown.push_back(TD::GetDialogItemString(d, 6) + "," + TD::GetDialogItemString(d, 8));
        const auto& t = script.typed[std::min(script.step++, script.typed.size() - 1)];
        if (t.first.empty()) {
          itemHit = 2;
          return true;
        }
        TD::SetDialogItemText(d, 6, t.first.c_str());
        TD::SetDialogItemText(d, 8, t.second.c_str());
        itemHit = 1;
        return true;
      },
      nullptr);
  AddSeries(1, 1);
  MarkAll(Group(1));
  TreeProcs::NewSelection(Series(1, 1), true);
  TreeProcs::Compression = 2;
  TreeProcs::MaxCompression = 0;
  TreeProcs::Compress();
  EXPECT_EQ(Alert::Messages(), (std::vector<std::string>{"Factor must be >= 1 !", "Max. compression must be >= 0 !"}));
  EXPECT_EQ(script.shown.size(), 3u);
  EXPECT_EQ(Trace(Sweep(1, 1, 1), 1)->DataPoints, kPoints) << "cancelled: nothing compressed";
  script = Script{};
  script.typed = {{"3", "0"}};
  TreeProcs::Compress();
  TD::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
  EXPECT_EQ(Trace(Sweep(1, 1, 1), 1)->DataPoints, kPoints / 3);
  EXPECT_EQ(TreeProcs::Compression, 3);
}

}  // namespace
