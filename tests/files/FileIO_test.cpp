// The open experiment: creating, recording into, bundling, reopening,
// taking apart, removing entries, and the file-name rules.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/BufferText.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "ui/windows/Shell.h"
#include "base/RealTime.h"
#include "files/FileMerge.h"
#include "electrochem/MethodProcs.h"
#include "files/MarkerBase.h"
#include "analysis/OnlineBase.h"
#include "base/Bytes.h"
#include "records/ViveroFile.h"
#include "analysis/OnlineFile.h"
#include "display/oscilloscope/Display.h"
#include "hooks/ReplayRoute.h"
#include "records/Solution.h"
#include "records/StimBase.h"
#include "replay/TreeProcs.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace {

class ExperimentTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Setup::Settings.UseBundle = true;
    Setup::Settings.FileFlush = 2;
  }
  TreeHandle& H() { return StimBase::State.DataFile; }

  bool OpenNew(const std::string& name) {
    Strings::AssignStd(Setup::Settings.DataFile, P(name));
    return FileIO::OpenFiles(false, false, 2, false);
  }
  bool OpenExisting(const std::string& name, bool modify) {
    Strings::AssignStd(Setup::Settings.DataFile, P(name));
    return FileIO::OpenFiles(false, false, modify ? 4 : 5, false);
  }

  // The value of sample i of trace t of a sweep: unique per sweep.
  static float Sample(int32_t sweepNo, int32_t t, int32_t i) {
    return static_cast<float>(sweepNo * 100 + t * 10 + i);
  }

  // Starts a series in the last group: its stimulation and amplifier state.
  SeriesRecord* NewSeries() {
    GroupRecord* group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, Tree::Entries(H().ViveroRoot)));
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, 0));
    Tree::Create(H().StimTree, H().StimRoot);
    auto* ampl = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
    ampl->SeriesNumber = Tree::Entries(H().AmplRoot);
    series->AmplStateSeries = ampl->SeriesNumber;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, ampl));
    state->StateNumber = 1;
    state->Kind = 1;
    return series;
  }

  // Records one sweep of two int16 traces into the series, as the sweep
  // cycle does: samples first, then the tree files grow (unless the trees
  // are written only later: append off).
  SweepRecord* RecordSweep(SeriesRecord* series, int32_t sweepNo, int32_t points = 8, bool append = true) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, Tree::Entries(series) + 1));
    sweep->StimIndex = Tree::Entries(H().StimRoot);
    sweep->Time = sweepNo;
    for (int32_t t = 1; t <= 2; ++t) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, t));
      std::vector<float> values(static_cast<size_t>(points));
      for (int32_t i = 0; i < points; ++i) values[static_cast<size_t>(i)] = Sample(sweepNo, t, i);
      trace->DataFormat = DataFile::FormatInt16;
      trace->DataFactor = 1.0;
      trace->LoadedFactor = 1.0;
      trace->DataPoints = points;
      trace->DataPtr = values.data();
      trace->DataCount = points;
      EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
      trace->DataPtr = nullptr;
    }
    auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
    if (append) EXPECT_TRUE(FileIO::AppendSweep(group, series, sweep, false));
    return sweep;
  }

  // Every trace's samples read back from the data file.
  void ExpectSweepsInFile(const std::vector<int32_t>& sweepNumbers) {
    std::vector<int32_t> found;
    const std::vector<uint8_t> file = ReadBytes(Strings::ToStd(H().DataFileName).substr(dir_.size() + 1));
    for (void* s = Tree::SearchFirst(H().ViveroRoot, 3); s != nullptr && Tree::GetLevel(s) == 3;
         s = Tree::NextSister(s)) {
      auto* sweep = static_cast<SweepRecord*>(s);
      const int32_t no = static_cast<int32_t>(sweep->Time);
      found.push_back(no);
      ASSERT_EQ(Tree::Entries(sweep), 2);
      for (int32_t t = 1; t <= 2; ++t) {
        auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
        for (int32_t i = 0; i < trace->DataPoints; ++i) {
          int16_t v = 0;
          const size_t at = static_cast<size_t>(trace->DataOffset) + 2 * static_cast<size_t>(i);
          ASSERT_LE(at + 2, file.size());
          std::memcpy(&v, file.data() + at, 2);
          // Samples in the other byte order than this (little-endian) machine's.
          if ((trace->DataKind & 1) == 0) v = static_cast<int16_t>(static_cast<uint16_t>(v) >> 8 | static_cast<uint16_t>(v) << 8);
          EXPECT_EQ(v, static_cast<int16_t>(Sample(no, t, i))) << no << " " << t << " " << i;
        }
      }
    }
    EXPECT_EQ(found, sweepNumbers);
  }

  DataFileHeader HeaderOf(const std::string& name) {
    DataFileHeader h{};
    IOBase::ByteFile f;
    EXPECT_TRUE(IOBytes::Open(Strings::CStr::Of(P(name)), nullptr, IOBase::OpenRead, f));
    EXPECT_TRUE(DataFile::ReadHeader(h, f, false, false));
    EXPECT_TRUE(IOBytes::Close(f));
    return h;
  }

  // Records groups of series of sweeps with markers; returns the sweep numbers.
  std::vector<int32_t> RecordExperiment() {
    std::vector<int32_t> numbers;
    int32_t no = 1;
    for (int32_t g = 0; g < 2; ++g) {
      if (g > 0) {
        GroupRecord* group = nullptr;
        EXPECT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 2, 0));
      }
      for (int32_t s = 0; s < 2; ++s) {
        SeriesRecord* series = NewSeries();
        for (int32_t w = 0; w < 3; ++w) {
          RecordSweep(series, no);
          numbers.push_back(no++);
        }
        int32_t index = 0;
        char error[128] = {};
        EXPECT_TRUE(MarkerProcs::AddMarker(1, no, no, "mark", index, error)) << error;
      }
    }
    return numbers;
  }
};

TEST_F(ExperimentTest, RecordedExperimentIsBundledAndReopened) {
  ASSERT_TRUE(OpenNew("exp1"));
  EXPECT_TRUE(Exists("exp1.dat"));
  EXPECT_EQ(H().FileKind, 2);
  const std::vector<int32_t> numbers = RecordExperiment();
  // While open: separate member files next to a "DAT1" file.
  EXPECT_TRUE(Exists("exp1.pul"));
  EXPECT_TRUE(Exists("exp1.pgf"));
  EXPECT_TRUE(Exists("exp1.amp"));
  EXPECT_TRUE(Exists("exp1.mrk"));
  EXPECT_STREQ(HeaderOf("exp1.dat").Signature, "DAT1");
  const int32_t rawEnd = H().WritePos;
  FileIO::CloseFiles(true);

  // Closed: one bundle, no member files.
  EXPECT_FALSE(Exists("exp1.pul"));
  EXPECT_FALSE(Exists("exp1.mrk"));
  const DataFileHeader header = HeaderOf("exp1.dat");
  EXPECT_STREQ(header.Signature, "DAT2");
  EXPECT_EQ(header.Items, 10);
  EXPECT_EQ(header.BundleItems[0].Start, 256);
  EXPECT_EQ(header.BundleItems[0].Length, rawEnd - 256);
  EXPECT_STREQ(header.BundleItems[0].Extension, ".dat");
  // Members in the order .pul, .pgf, .amp, .mrk, each behind the previous.
  const int32_t order[] = {1, 2, 3, 7};
  int32_t p = rawEnd;
  for (int32_t slot : order) {
    EXPECT_EQ(header.BundleItems[slot].Start, p) << slot;
    EXPECT_GT(header.BundleItems[slot].Length, 0) << slot;
    p += header.BundleItems[slot].Length;
  }
  EXPECT_EQ(header.BundleItems[9].Length, 0);  // no analysis plots
  EXPECT_EQ(header.BundleItems[5].Length, 0);  // notebook not stored
  EXPECT_EQ(static_cast<int32_t>(ReadBytes("exp1.dat").size()), p);

  // Reopened read-only: it stays a bundle and holds everything.
  ASSERT_TRUE(OpenExisting("exp1.dat", false));
  EXPECT_EQ(H().FileKind, 3);
  EXPECT_EQ(Tree::Entries(H().ViveroRoot), 2);
  ExpectSweepsInFile(numbers);
  EXPECT_EQ(MarkerProcs::GetEntries(), 4);
  EXPECT_EQ(Tree::Entries(H().AmplRoot), 4);
  EXPECT_EQ(Tree::Entries(H().StimRoot), 4);
  FileIO::CloseFiles(true);
  EXPECT_STREQ(HeaderOf("exp1.dat").Signature, "DAT2");
  EXPECT_FALSE(Exists("exp1.pul"));
}

TEST_F(ExperimentTest, OpeningABundleForModifyingTakesItApart) {
  ASSERT_TRUE(OpenNew("exp2"));
  std::vector<int32_t> numbers = RecordExperiment();
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> bundle = ReadBytes("exp2.dat");
  const DataFileHeader before = HeaderOf("exp2.dat");

  ASSERT_TRUE(OpenExisting("exp2.dat", true));
  EXPECT_EQ(H().FileKind, 2);
  EXPECT_STREQ(HeaderOf("exp2.dat").Signature, "DAT1");
  EXPECT_TRUE(Exists("exp2.pul"));
  EXPECT_TRUE(Exists("exp2.amp"));
  EXPECT_TRUE(Exists("exp2.mrk"));
  // New sweeps go where the bundle's members were.
  EXPECT_EQ(H().WritePos, before.BundleItems[0].Start + before.BundleItems[0].Length);
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 100);
  numbers.push_back(100);
  ExpectSweepsInFile(numbers);
  FileIO::CloseFiles(true);
  EXPECT_STREQ(HeaderOf("exp2.dat").Signature, "DAT2");
  ASSERT_TRUE(OpenExisting("exp2.dat", false));
  ExpectSweepsInFile(numbers);
  EXPECT_GT(ReadBytes("exp2.dat").size(), bundle.size());
}

// A bundle holding a member the program would not keep (no amplifier
// records where the program keeps them; solutions while it keeps none) is
// not opened for modifying: taken apart it would lose that member, and left
// a bundle the next sweep would be written over its members. The file stays
// as it was, and read only it opens with every member.
TEST_F(ExperimentTest, ABundleWhoseMembersCannotBeKeptIsNotModified) {
  struct Case {
    const char* name;
    bool solutions;  // recorded with a solution; reopened keeping none
    const char* refusal;
  };
  const Case cases[] = {
      {"noamp", false, "   it does NOT contain the required amplifier records !"},
      {"withsol", true, "   file contains a solution file and \"Solution Base\" is off !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup::Settings.UseSolutions = c.solutions;
    ASSERT_TRUE(OpenNew(c.name));
    RecordSweep(NewSeries(), 1);
    if (c.solutions) Tree::Create(H().SolTree, H().SolRoot);
    FileIO::CloseFiles(true);
    const std::string file = std::string(c.name) + ".dat";
    std::vector<uint8_t> bytes = ReadBytes(file);
    if (!c.solutions) std::memset(bytes.data() + 64 + 16 * DataFile::SlotAmp + 4, 0, 4);
    WriteBytes(file, bytes);
    Setup::Settings.UseSolutions = false;
    StimBase::State.ShowAlerts = false;
    NotebookCapture::ClearLines();
    EXPECT_FALSE(OpenExisting(file, true));
    EXPECT_TRUE(NotebookHas(c.refusal));
    EXPECT_FALSE(H().DataFileRec.isOpen);
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_FALSE(Exists(std::string(c.name) + ".pul"));
    Setup::Settings.UseSolutions = c.solutions;
    ASSERT_TRUE(OpenExisting(file, false));
    ExpectSweepsInFile({1});
    if (c.solutions) {
      ASSERT_NE(H().SolRoot, nullptr);
      EXPECT_EQ(Tree::Entries(H().SolRoot), 1);
    }
    FileIO::CloseFiles(false);
    StimBase::State.ShowAlerts = true;
  }
  Setup::Settings.UseSolutions = false;
}

// Bundling deletes the separate files of the members it took in, and no
// others: files with the experiment's name that nothing stored in the
// bundle (".mth", ".ana", and ".txt" without "NotebookAutoStore") stay, on
// closing and after the rebuild of a conversion alike.
TEST_F(ExperimentTest, BundlingDeletesOnlyTheMembersItHolds) {
  const std::vector<uint8_t> own = {'k', 'e', 'e', 'p'};
  for (const bool byRebuild : {false, true}) {
    SCOPED_TRACE(byRebuild ? "rebuild" : "closing");
    const std::string name = byRebuild ? "rebuilt" : "closed";
    ASSERT_TRUE(OpenNew(name));
    for (const char* ext : {".mth", ".ana", ".txt"}) WriteBytes(name + ext, own);
    SeriesRecord* series = NewSeries();
    for (int32_t no = 1; no <= 3; ++no) RecordSweep(series, no);
    if (byRebuild) {
      ASSERT_TRUE(FileIO::Remove(Tree::Get(series, 2), false, true));
      Alert::QueueAnswers({3});  // "Rebuild"
      FileIO::DoConvertToIntel();
      EXPECT_TRUE(NotebookHas("Rebuild was successful."));
    }
    FileIO::CloseFiles(true);
    EXPECT_STREQ(HeaderOf(name + ".dat").Signature, "DAT2");
    for (const char* ext : {".pul", ".pgf", ".amp", ".mrk"}) EXPECT_FALSE(Exists(name + ext)) << ext;
    for (const char* ext : {".mth", ".ana", ".txt"}) EXPECT_EQ(ReadBytes(name + ext), own) << ext;
  }
}

TEST_F(ExperimentTest, WithoutBundlingTheMembersStaySeparate) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("exp3"));
  const std::vector<int32_t> numbers = RecordExperiment();
  FileIO::CloseFiles(true);
  EXPECT_STREQ(HeaderOf("exp3.dat").Signature, "DAT1");
  EXPECT_TRUE(Exists("exp3.pul"));
  ASSERT_TRUE(OpenExisting("exp3.dat", false));
  EXPECT_EQ(H().FileKind, 2);
  ExpectSweepsInFile(numbers);
}

// Analysis plots kept in a separate ".onl" file beside a "DAT1" experiment
// come back when it is reopened, and move into the bundle when it is next
// closed with bundling on.
TEST_F(ExperimentTest, SeparateAnalysisPlotsAreReadBackAndBundled) {
  auto plotNames = [this] {
    std::vector<std::string> names;
    for (int32_t m = 1; m <= Tree::Entries(H().OnlinePlotRoot); ++m) {
      names.emplace_back(static_cast<OnlineMethodRecord*>(Tree::Get(H().OnlinePlotRoot, m))->Name);
    }
    return names;
  };
  auto hasPlot = [&](const std::string& name) {
    const std::vector<std::string> names = plotNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("plots"));
  // Plots that a stimulation names (plots no stimulation names are dropped
  // when the experiment is stored).
  for (const char* name : {"kept plot 1", "kept plot 2"}) {
    RecordSweep(NewSeries(), 1);
    auto* sequence = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)));
    std::snprintf(sequence->AnalName, sizeof sequence->AnalName, "%s", name);
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(H().OnlinePlotTree, H().OnlinePlotRoot));
    ASSERT_NE(method, nullptr);
    std::snprintf(method->Name, sizeof method->Name, "%s", name);
  }
  FileIO::CloseFiles(true);
  EXPECT_STREQ(HeaderOf("plots.dat").Signature, "DAT1");
  ASSERT_TRUE(Exists("plots.onl"));

  ASSERT_TRUE(OpenExisting("plots.dat", true));
  EXPECT_TRUE(hasPlot("kept plot 1"));
  EXPECT_TRUE(hasPlot("kept plot 2"));
  Setup::Settings.UseBundle = true;
  FileIO::CloseFiles(true);
  const DataFileHeader header = HeaderOf("plots.dat");
  EXPECT_STREQ(header.Signature, "DAT2");
  EXPECT_GT(header.BundleItems[9].Length, 0);
  EXPECT_FALSE(Exists("plots.onl"));

  ASSERT_TRUE(OpenExisting("plots.dat", false));
  EXPECT_TRUE(hasPlot("kept plot 1"));
  EXPECT_TRUE(hasPlot("kept plot 2"));
}

// A tree file written by a machine of the other byte order: the same
// container and records as the native file, every number reversed.
static std::vector<uint8_t> OtherByteOrder(const std::vector<uint8_t>& native, const std::function<bool(void*, int32_t)>& swap) {
  std::vector<uint8_t> out;
  size_t at = 0;
  auto take32 = [&] {
    int32_t v = 0;
    std::memcpy(&v, native.data() + at, 4);
    at += 4;
    const int32_t r = Bytes::SwappedInt32(v);
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), b, b + 4);
    return v;
  };
  take32();  // the magic number
  const int32_t levels = take32();
  std::vector<int32_t> sizes;
  for (int32_t l = 0; l < levels; ++l) sizes.push_back(take32());
  std::function<void(int32_t)> node = [&](int32_t level) {
    std::vector<uint8_t> image(native.begin() + static_cast<std::ptrdiff_t>(at),
                               native.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(sizes[level])));
    at += static_cast<size_t>(sizes[level]);
    EXPECT_TRUE(swap(image.data(), level));
    out.insert(out.end(), image.begin(), image.end());
    const int32_t children = take32();
    for (int32_t i = 0; i < children; ++i) node(level + 1);
  };
  node(0);
  EXPECT_EQ(at, native.size());
  return out;
}

// Every tree of an experiment written in the other byte order is named in
// the Notebook when it is opened, and the data and marker trees also when
// it is merged into another experiment.
TEST_F(ExperimentTest, TreesOfTheOtherByteOrderAreNamedWhenOpenedAndMerged) {
  Setup::Settings.UseBundle = false;
  Setup::Settings.UseSolutions = true;
  ASSERT_TRUE(OpenNew("far"));
  RecordSweep(NewSeries(), 1);
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)));
  std::snprintf(sequence->AnalName, sizeof sequence->AnalName, "%s", "plot");
  auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(H().OnlinePlotTree, H().OnlinePlotRoot));
  ASSERT_NE(method, nullptr);
  std::snprintf(method->Name, sizeof method->Name, "%s", "plot");
  ASSERT_NE(H().SolTree, nullptr);
  Tree::Create(H().SolTree, H().SolRoot);
  int32_t index = 0;
  char error[128] = {};
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 1.0, "far", index, error));
  FileIO::CloseFiles(true);
  ASSERT_STREQ(HeaderOf("far.dat").Signature, "DAT1");

  // The solution records (root 88, solution 160, ingredient 40 bytes) hold
  // their numbers at these offsets.
  auto swapSol = [](void* image, int32_t level) {
    static const std::vector<std::vector<int32_t>> offsets = {{0, 84}, {0, 84, 118, 152, 156}, {0, 36}};
    for (int32_t o : offsets[static_cast<size_t>(level)]) {
      auto* b = static_cast<uint8_t*>(image) + o;
      std::reverse(b, b + 4);
    }
    return true;
  };
  WriteBytes("far.pul", OtherByteOrder(ReadBytes("far.pul"), ViveroFile::SwapImage));
  WriteBytes("far.onl", OtherByteOrder(ReadBytes("far.onl"), OnlineFile::SwapImage));
  WriteBytes("far.sol", OtherByteOrder(ReadBytes("far.sol"), swapSol));

  NotebookCapture::ClearLines();
  // A big-endian writer's 32-bit solution-root version reads as version 0:
  // the "unknown version" question, answered Yes.
  Alert::QueueAnswers({1});
  ASSERT_TRUE(OpenExisting("far.dat", false));
  EXPECT_TRUE(NotebookHas(" \".pul\"-file swapped. "));
  EXPECT_TRUE(NotebookHas(" \".onl\"-file swapped. "));
  EXPECT_TRUE(NotebookHas(" Solution Base swapped. "));
  EXPECT_FALSE(NotebookHas(" \".pgf\"-file swapped. "));
  ASSERT_EQ(Tree::Entries(H().OnlinePlotRoot), 1);
  EXPECT_STREQ(static_cast<OnlineMethodRecord*>(Tree::Get(H().OnlinePlotRoot, 1))->Name, "plot");
  FileIO::CloseFiles(false);

  ASSERT_TRUE(OpenNew("near"));
  RecordSweep(NewSeries(), 2);
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({2});  // keep the merged file
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("far.dat"))));
  EXPECT_TRUE(NotebookHas(" \".pul\"-file swapped. "));
  EXPECT_FALSE(NotebookHas(" \".pgf\"-file swapped. "));
  ExpectSweepsInFile({2, 1});
}

TEST_F(ExperimentTest, ClosingWithNothingStoredDeletesTheExperiment) {
  ASSERT_TRUE(OpenNew("empty"));
  SeriesRecord* series = NewSeries();
  Tree::SetStore(series, false);
  FileIO::CloseFiles(true);
  EXPECT_FALSE(Exists("empty.dat"));
  EXPECT_FALSE(Exists("empty.pul"));
  EXPECT_FALSE(Exists("empty.pgf"));
}

TEST_F(ExperimentTest, SweepsSurviveACrashAfterEverySweep) {
  // A child records into an experiment and is killed without closing at a
  // table of points; every sweep stored before the kill must be readable.
  struct Case {
    const char* what;
    int32_t sweeps;  // sweeps stored before the kill
  };
  const Case cases[] = {{"after the first sweep", 1}, {"inside the first series", 2}, {"in the second series", 5}};
  for (const Case& c : cases) {
    const std::string name = std::string("crash") + std::to_string(c.sweeps);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      OpenNew(name);
      SeriesRecord* series = NewSeries();
      for (int32_t no = 1; no <= c.sweeps; ++no) {
        if (no == 4) series = NewSeries();
        RecordSweep(series, no);
      }
      ::kill(::getpid(), SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
    ASSERT_TRUE(OpenExisting(name + ".dat", false)) << c.what;
    std::vector<int32_t> expected;
    for (int32_t no = 1; no <= c.sweeps; ++no) expected.push_back(no);
    ExpectSweepsInFile(expected);
    FileIO::CloseFiles(false);
  }
}

TEST_F(ExperimentTest, ACrashInsideAnAppendKeepsTheSweepsBeforeIt) {
  ASSERT_TRUE(OpenNew("app"));
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 1);
  RecordSweep(series, 2);
  const std::vector<uint8_t> before = ReadBytes("app.pul");
  RecordSweep(series, 3);
  const std::vector<uint8_t> after = ReadBytes("app.pul");
  FileIO::CloseFiles(false);
  ASSERT_GT(after.size(), before.size());
  // The new records reach the file first and the series' child count is
  // patched last: any crash leaves the old count with part of the records.
  for (size_t cut = before.size(); cut < after.size(); cut += 13) {
    std::vector<uint8_t> crashed = before;
    crashed.insert(crashed.end(), after.begin() + static_cast<long>(before.size()),
                   after.begin() + static_cast<long>(cut));
    WriteBytes("app.pul", crashed);
    ASSERT_TRUE(OpenExisting("app.dat", false)) << cut;
    ExpectSweepsInFile({1, 2});
    FileIO::CloseFiles(false);
  }
  WriteBytes("app.pul", after);
  ASSERT_TRUE(OpenExisting("app.dat", false));
  ExpectSweepsInFile({1, 2, 3});
}

// A full disk refused the samples of the third sweep: its write fell short
// (the data file ends inside the sweep), or the trace the disk refused was
// taken out of the sweep, leaving none. However the sweep cycle comes to
// ask for the sweep's append (a series stopped after the failure completes
// the sweep once more), the tree file does not list it: it stays as it was
// after the second sweep, and read back it holds sweeps 1 and 2.
TEST_F(ExperimentTest, ASweepWhoseSamplesFellShortIsNeverListed) {
  for (const bool tracesTakenOut : {false, true}) {
    SCOPED_TRACE(tracesTakenOut ? "the refused traces taken out" : "the samples cut short");
    const std::string name = tracesTakenOut ? "out" : "short";
    ASSERT_TRUE(OpenNew(name));
    SeriesRecord* series = NewSeries();
    RecordSweep(series, 1);
    RecordSweep(series, 2);
    const std::vector<uint8_t> listed = ReadBytes(name + ".pul");
    int32_t length = 0;
    ASSERT_TRUE(IOBytes::GetLength(H().DataFileRec, length));
    SweepRecord* sweep = RecordSweep(series, 3, 8, false);
    if (tracesTakenOut) {
      while (Tree::Entries(sweep) > 0) {
        void* trace = Tree::Get(sweep, 1);
        Tree::Delete(H().ViveroTree, trace);
      }
    } else {
      length += 2 * 8 * 2 - 5;  // all but the last 5 bytes of the sweep
    }
    ASSERT_TRUE(IOBytes::SetLength(H().DataFileRec, length));
    EXPECT_FALSE(FileIO::AppendSweep(static_cast<GroupRecord*>(Tree::GetParent(series)), series, sweep, false));
    EXPECT_EQ(ReadBytes(name + ".pul"), listed) << "the tree file lists the sweep";
    std::filesystem::copy_file(P(name + ".dat"), P(name + "-copy.dat"));
    std::filesystem::copy_file(P(name + ".pul"), P(name + "-copy.pul"));
    std::filesystem::copy_file(P(name + ".pgf"), P(name + "-copy.pgf"));
    std::filesystem::copy_file(P(name + ".amp"), P(name + "-copy.amp"));
    FileIO::CloseFiles(false);
    ASSERT_TRUE(OpenExisting(name + "-copy.dat", false));
    ExpectSweepsInFile({1, 2});
    FileIO::CloseFiles(false);
  }
}

// What a crash leaves before the trees reach the disk, opened for modifying:
// the file opens with what its tree files hold (empty trees when there are
// none) and says so; the bytes already in the data file stay where they
// are, and sweeps recorded on go behind them. A sweep here is two traces of
// 8 int16 samples: 32 bytes behind the 256-byte header.
TEST_F(ExperimentTest, AnExperimentLeftWithoutTreesOpensAndRecordsOn) {
  constexpr int32_t kSweepBytes = 2 * 8 * 2;
  enum class Left { NothingWritten, HeaderOnly, FirstSeriesNoTrees, SecondSeriesNoTrees };
  struct Case {
    const char* what;
    Left left;
    std::vector<int32_t> readable;  // the sweeps the trees still describe
    int32_t keptSweeps;             // sweeps whose samples have no tree records
  };
  const Case cases[] = {
      {"cut short while created", Left::NothingWritten, {}, 0},
      {"created, nothing recorded", Left::HeaderOnly, {}, 0},
      {"three sweeps of the first series, no tree file", Left::FirstSeriesNoTrees, {}, 3},
      {"a second series without tree records", Left::SecondSeriesNoTrees, {1, 2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "left" + std::to_string(static_cast<int>(c.left));
    ASSERT_TRUE(OpenNew(name));
    if (c.left == Left::FirstSeriesNoTrees) {
      SeriesRecord* series = NewSeries();
      for (int32_t no = 1; no <= 4; ++no) RecordSweep(series, no, 8, false);
    } else if (c.left == Left::SecondSeriesNoTrees) {
      SeriesRecord* series = NewSeries();
      for (int32_t no : {1, 2}) RecordSweep(series, no);
      series = NewSeries();
      for (int32_t no : {3, 4, 5}) RecordSweep(series, no, 8, false);
    }
    FileIO::CloseFiles(false);  // the crash: nothing closed
    if (c.left == Left::NothingWritten) WriteBytes(name + ".dat", {});
    if (c.left == Left::FirstSeriesNoTrees) {
      // Four sweeps, the last one's traces cut short by the crash.
      std::vector<uint8_t> dat = ReadBytes(name + ".dat");
      dat.resize(dat.size() - kSweepBytes / 2);
      WriteBytes(name + ".dat", dat);
    }
    const std::vector<uint8_t> before = ReadBytes(name + ".dat");
    const int32_t expectedLength =
        256 + kSweepBytes * (static_cast<int32_t>(c.readable.size()) + c.keptSweeps) +
        (c.left == Left::FirstSeriesNoTrees ? kSweepBytes / 2 : 0);
    if (c.left != Left::NothingWritten) {
      ASSERT_EQ(static_cast<int32_t>(before.size()), expectedLength);
    }

    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ASSERT_TRUE(OpenExisting(name + ".dat", true)) << ::testing::PrintToString(Alert::Messages());
    EXPECT_TRUE(H().Writable);
    EXPECT_EQ(NotebookHas("The experiment's tree files are missing: it was opened with an empty data tree."),
              c.readable.empty());
    const int32_t keptBytes = expectedLength - 256 - kSweepBytes * static_cast<int32_t>(c.readable.size());
    EXPECT_EQ(NotebookHas(std::to_string(keptBytes) + " bytes behind the sweeps that the trees describe are kept"),
              keptBytes > 0);
    ExpectSweepsInFile(c.readable);

    // Recording on: the new sweeps go behind every byte that was there.
    SeriesRecord* series = NewSeries();
    SweepRecord* first = RecordSweep(series, 50);
    RecordSweep(series, 51);
    EXPECT_EQ(static_cast<TraceRecord*>(Tree::Get(first, 1))->DataOffset, expectedLength);
    FileIO::CloseFiles(true);
    EXPECT_FALSE(Exists(name + ".pul")) << "bundled";
    const std::vector<uint8_t> after = ReadBytes(name + ".dat");
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + std::min<size_t>(before.size(), 256), before.end(),
                           after.begin() + std::min<size_t>(before.size(), 256)))
        << "the bytes behind the header are kept";
    ASSERT_TRUE(OpenExisting(name + ".dat", false));
    EXPECT_EQ(H().FileKind, 3);
    std::vector<int32_t> all = c.readable;
    all.insert(all.end(), {50, 51});
    ExpectSweepsInFile(all);
    FileIO::CloseFiles(false);
  }
}

// Closing such an experiment without recording on keeps the data file when
// it holds samples, as it was; one that holds none is deleted as any empty
// experiment is. Opened read-only it shows an empty data tree.
TEST_F(ExperimentTest, ClosingAnExperimentLeftWithoutTreesKeepsItsSamples) {
  struct Case {
    const char* what;
    int32_t sweeps;
    bool modify;
    bool kept;
  };
  for (const Case& c : {Case{"samples, modify", 2, true, true}, Case{"samples, read-only", 2, false, true},
                        Case{"header only, modify", 0, true, false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenNew("bare"));
    SeriesRecord* series = NewSeries();
    for (int32_t no = 1; no <= c.sweeps; ++no) RecordSweep(series, no, 8, false);
    FileIO::CloseFiles(false);
    const std::vector<uint8_t> before = ReadBytes("bare.dat");
    ASSERT_TRUE(OpenExisting("bare.dat", c.modify));
    EXPECT_EQ(Tree::Entries(H().ViveroRoot), 1) << "one empty group";
    EXPECT_EQ(Tree::Entries(Tree::Get(H().ViveroRoot, 1)), 0);
    FileIO::CloseFiles(true);
    EXPECT_EQ(Exists("bare.dat"), c.kept);
    if (c.kept) {
      EXPECT_EQ(ReadBytes("bare.dat"), before);
    }
    EXPECT_FALSE(Exists("bare.pul"));
    std::filesystem::remove(P("bare.dat"));
  }
}

TEST_F(ExperimentTest, CheckingANewSeriesBeforeItsSweeps) {
  char message[128] = {};
  EXPECT_FALSE(FileIO::CheckAppend(nullptr, nullptr, message));
  EXPECT_STREQ(message, "CheckAppend: target = nil");
  ASSERT_TRUE(OpenNew("chk"));
  RecordSweep(NewSeries(), 1);
  GroupRecord* group = nullptr;
  ASSERT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 2, 0));
  SeriesRecord* series = NewSeries();
  // The files are open for appending: nothing to do.
  EXPECT_TRUE(FileIO::CheckAppend(group, series, message));
  // Forgotten file state (as after a removal with flushing on Update File):
  // the files are rewritten without the new series, which then appends.
  TreeFiles::Reset(H().ViveroTree);
  EXPECT_TRUE(FileIO::CheckAppend(group, series, message)) << message;
  EXPECT_TRUE(Tree::GetStore(series));
  EXPECT_FALSE(TreeFiles::IsStored(series));
  RecordSweep(series, 2);
  EXPECT_TRUE(TreeFiles::IsStored(series));
  FileIO::CloseFiles(false);
  ASSERT_TRUE(OpenExisting("chk.dat", false));
  ExpectSweepsInFile({1, 2});
}

TEST_F(ExperimentTest, AppendingGrowsTheDataTreeFileBySweepRecords) {
  ASSERT_TRUE(OpenNew("grow"));
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 1);
  const size_t first = ReadBytes("grow.pul").size();
  RecordSweep(series, 2);
  const size_t second = ReadBytes("grow.pul").size();
  // One sweep record and two trace records, each with its child count.
  const int32_t* sizes = H().ViveroTree->FileSizes;
  EXPECT_EQ(second - first, static_cast<size_t>(sizes[3] + 4 + 2 * (sizes[4] + 4)));
  // With flushing only on Update File nothing grows until then.
  Setup::Settings.FileFlush = 0;
}

TEST_F(ExperimentTest, RefusalsBeforeAndWhileOpening) {
  // A new file named like the stimulus pool, or whose pool exists.
  Strings::AssignStd(Setup::Settings.PgfFile, P("X.pgf"));
  EXPECT_FALSE(OpenNew("x.dat"));
  EXPECT_TRUE(MessagesHave("This name is used by the current PGF file!"));
  Setup::Settings.PgfFile[0] = 0;
  WriteBytes("y.pgf", {1, 2, 3});
  EXPECT_FALSE(OpenNew("y.dat"));
  EXPECT_TRUE(MessagesHave("There is already a PGF file with that name!"));
  // Acquiring.
  StimBase::State.Acquiring = true;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(FileIO::OpenFiles(true, false, 2, false));
  EXPECT_TRUE(NotebookHas("File cannot be opened while acquiring! "));
  EXPECT_FALSE(FileIO::OpenFiles(false, false, 2, false));
  EXPECT_TRUE(NotebookHas("Cannot access files: still acquiring or busy... "));
  StimBase::State.Acquiring = false;

  // Stored traces beyond the file's end.
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("cut"));
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  std::vector<uint8_t> bytes = ReadBytes("cut.dat");
  bytes.resize(bytes.size() - 2);
  WriteBytes("cut.dat", bytes);
  EXPECT_FALSE(OpenExisting("cut.dat", false));
  EXPECT_TRUE(MessagesHave("Open data file failed: write pointer points beyond file end!"));
  EXPECT_FALSE(H().DataFileRec.isOpen);
}

TEST_F(ExperimentTest, DamagedBundlesOpenWithAMessageOrAreRefused) {
  ASSERT_TRUE(OpenNew("dmg"));
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 1);
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> good = ReadBytes("dmg.dat");
  StimBase::State.ShowAlerts = false;
  auto tryOpen = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    WriteBytes("bad.dat", bytes);
    Alert::QueueAnswers({0, 0, 0, 0});
    OpenExisting("bad.dat", false);
    FileIO::CloseFiles(true);
    EXPECT_EQ(ReadBytes("bad.dat"), bytes) << what;  // reading never writes
    EXPECT_FALSE(Exists("bad.pul")) << what;
  };
  for (size_t cut = 0; cut < good.size(); cut += 7) tryOpen({good.begin(), good.begin() + static_cast<long>(cut)}, "cut " + std::to_string(cut));
  for (size_t at = 0; at < good.size(); at += 5) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x5A;
    tryOpen(bad, "flip " + std::to_string(at));
  }
}

// An experiment in a hidden folder is named in the Notebook without its
// folder when it is opened read-only and shown.
TEST_F(ExperimentTest, AnExperimentInAHiddenFolderIsShownByItsNameOnly) {
  std::filesystem::create_directories(P("Private$"));
  ASSERT_TRUE(OpenNew("Private$/secret"));
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(OpenExisting("Private$/secret.dat", false));
  FileIO::ShowOpened();
  EXPECT_TRUE(NotebookHas("Opened read only: \"secret.dat\": 1 group, 1 series, 1 sweep."));
  for (const auto& l : NotebookCapture::Lines()) EXPECT_EQ(l.text.find("Private$"), std::string::npos) << l.text;
}

TEST_F(ExperimentTest, AnExperimentOpenedReadOnlyIsShownAndADamagedOneNamesItsTree) {
  ASSERT_TRUE(OpenNew("shown"));
  SeriesRecord* first = NewSeries();
  RecordSweep(first, 1);
  SeriesRecord* last = NewSeries();
  RecordSweep(last, 2);
  RecordSweep(last, 3);
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> good = ReadBytes("shown.dat");

  NotebookCapture::ClearLines();
  ASSERT_TRUE(OpenExisting("shown.dat", false));
  FileIO::ShowOpened();
  EXPECT_TRUE(NotebookHas("Opened read only: \"" + P("shown.dat") + "\": 1 group, 2 series, 3 sweeps."));
  FileIO::CloseFiles(true);

  // The data tree's place lies beyond the end: the tree is named, the tree
  // layer's text after it.
  std::vector<uint8_t> cut = good;
  int32_t pulStart = 0;
  std::memcpy(&pulStart, cut.data() + 64 + 16 * DataFile::SlotPul, 4);
  cut.resize(static_cast<size_t>(pulStart) - 1);
  WriteBytes("cut.dat", cut);
  StimBase::State.ShowAlerts = false;
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({0, 0, 0, 0});
  EXPECT_FALSE(OpenExisting("cut.dat", false));
  bool named = false;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.rfind("Error reading Vivero Tree: ", 0) == 0) {
      named = true;
      EXPECT_GT(l.text.size(), std::string("Error reading Vivero Tree: ").size()) << "the tree layer's text";
    }
  }
  EXPECT_TRUE(named) << (NotebookCapture::Lines().empty() ? "" : NotebookCapture::Lines().back().text);
  FileIO::CloseFiles(true);
}

TEST_F(ExperimentTest, TheFreeSpaceIsWrittenInFullNeverAsStars) {
  NotebookCapture::ClearLines();
  FileIO::WriteFreeSpace();
  const auto& lines = NotebookCapture::Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "free disk space:");
  const std::string& size = lines[1].text;
  EXPECT_EQ(size.find('*'), std::string::npos) << size;
  ASSERT_GE(size.size(), 10u) << size;
  EXPECT_EQ(size.substr(size.size() - 3), "B. ") << size;
  EXPECT_EQ(size.size(), 10u) << size;  // 7 characters (and the blank before a prefix) + "B. "
}

// A name completed with the current folder is never cut to fit a path:
// cut, two long names that differ only at their ends would name one file.
// A completion that does not fit leaves the name as it was.
TEST_F(ExperimentTest, AFullPathIsNeverCutToFit) {
  const std::string base = P("");
  const std::string deep = base + std::string(240 - base.size(), 'd') + "/";
  std::filesystem::create_directories(deep + "pools");
  char saved[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(Strings::Str(saved, sizeof saved));
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(deep)));
  struct Case {
    std::string name, full;
  };
  for (const Case& c : {Case{"pools/a.pgf", deep + "pools/a.pgf"},
                        Case{"pools/abcdefghij.pgf", "pools/abcdefghij.pgf"},
                        Case{"pools/abcdefghij.pro", "pools/abcdefghij.pro"}}) {
    char path[IOBase::PathCapacity] = {};
    Strings::AssignStd(path, c.name);
    FileIO::GetFullPath(Strings::Str(path, sizeof path));
    EXPECT_EQ(std::string(path), c.full) << c.name;
  }
  EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr(saved, sizeof saved)));
}

TEST_F(ExperimentTest, RemovingEntries) {
  ASSERT_TRUE(OpenNew("rm"));
  SeriesRecord* s1 = NewSeries();
  RecordSweep(s1, 1);
  SeriesRecord* s2 = NewSeries();
  RecordSweep(s2, 2);
  SeriesRecord* s3 = NewSeries();
  SweepRecord* w3 = RecordSweep(s3, 3);
  RecordSweep(s3, 4);
  s3->MethodTag = 2;
  s2->MethodTag = 1;
  H().RefSeries = s2;
  EXPECT_EQ(w3->StimIndex, 3);

  // A sweep: its traces go, the series stays.
  ASSERT_TRUE(FileIO::Remove(w3, false, true));
  EXPECT_EQ(Tree::Entries(s3), 1);
  EXPECT_EQ(Tree::Entries(H().StimRoot), 3);

  // The middle series: its stimulation, amplifier state and the indices of
  // later series follow.
  ASSERT_TRUE(FileIO::Remove(s2, false, true));
  EXPECT_EQ(Tree::Entries(H().StimRoot), 2);
  EXPECT_EQ(static_cast<SweepRecord*>(Tree::Get(s3, 1))->StimIndex, 2);
  EXPECT_EQ(s3->MethodTag, 1);
  EXPECT_EQ(H().RefSeries, nullptr);
  EXPECT_EQ(AmplTree::GetSeries(2), nullptr);
  // The tree files were rewritten at once (flush after sweeps).
  FileIO::CloseFiles(true);
  ASSERT_TRUE(OpenExisting("rm.dat", false));
  ExpectSweepsInFile({1, 4});
  FileIO::CloseFiles(true);

  // With marked-only on, only marked traces go.
  ASSERT_TRUE(OpenExisting("rm.dat", true));
  auto* sweep = static_cast<SweepRecord*>(Tree::SearchFirst(H().ViveroRoot, 3));
  Tree::SetMark(Tree::Get(sweep, 1), true);
  StimBase::State.OnlyMarked = true;
  ASSERT_TRUE(FileIO::Remove(sweep, false, false));
  StimBase::State.OnlyMarked = false;
  EXPECT_EQ(Tree::Entries(sweep), 1);

  // Removing everything leaves one empty group and the write position at the
  // start of the raw data.
  ASSERT_TRUE(FileIO::Remove(H().ViveroRoot, false, true));
  EXPECT_EQ(Tree::Entries(H().ViveroRoot), 1);
  EXPECT_EQ(Tree::Entries(Tree::Get(H().ViveroRoot, 1)), 0);
  EXPECT_EQ(H().WritePos, 256);
}

TEST_F(ExperimentTest, AFileWithDeletedEntriesIsCompactedOnClosing) {
  // A middle sweep of more than 10 MB is removed: closing rebuilds the raw
  // data without the gap, as a bundle or, with "UseBundle" off, as a "DAT1"
  // file cut behind the raw data with separate member files. When the user
  // declines the rebuild ("No Change") the file is bundled as it is.
  std::vector<uint8_t> large(6 * 1048576);
  StimBase::State.ScratchVector = large.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(large.size());
  struct Case {
    const char* name;
    bool useBundle;
    bool rebuild;
  };
  for (const Case& c : {Case{"gap", true, true}, Case{"sep", false, true}, Case{"kept", true, false}}) {
    SCOPED_TRACE(c.name);
    Setup::Settings.UseBundle = c.useBundle;
    const std::string name = c.name;
    ASSERT_TRUE(OpenNew(name));
    SeriesRecord* series = NewSeries();
    RecordSweep(series, 1);
    SweepRecord* big = RecordSweep(series, 2, 2800000);
    RecordSweep(series, 3);
    ASSERT_TRUE(FileIO::Remove(big, false, true));
    NotebookCapture::ClearLines();
    Alert::QueueAnswers({c.rebuild ? 3 : 2});
    FileIO::CloseFiles(true);
    EXPECT_EQ(NotebookHas("Rebuild was successful."), c.rebuild);
    EXPECT_FALSE(Exists(name + ".old"));
    EXPECT_EQ(Exists(name + ".pul"), !c.useBundle);
    EXPECT_EQ(std::string(HeaderOf(name + ".dat").Signature, 4), c.useBundle ? "DAT2" : "DAT1");
    // Raw data: 2 sweeps of 2 traces of 8 int16 samples behind the header.
    if (!c.rebuild) {
      EXPECT_GT(ReadBytes(name + ".dat").size(), 5600000u);
    } else if (c.useBundle) {
      EXPECT_LT(ReadBytes(name + ".dat").size(), 100000u);
    } else {
      EXPECT_EQ(ReadBytes(name + ".dat").size(), 256u + 64u);
    }
    ASSERT_TRUE(OpenExisting(name + ".dat", false));
    ExpectSweepsInFile({1, 3});
    FileIO::CloseFiles(false);
  }
  StimBase::State.ScratchVector = scratch_.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
}

// A file that needs compacting, with a member file that cannot be written
// beside it (a folder of its name): the members cannot first be stored as
// separate files, so the raw data are not compacted, and the members go
// into the data file as a bundle all the same.
TEST_F(ExperimentTest, AFileToCompactWithAMemberThatCannotBeWrittenIsBundled) {
  std::vector<uint8_t> large(6 * 1048576);
  StimBase::State.ScratchVector = large.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(large.size());
  StimBase::State.ShowAlerts = false;
  for (const char* extension : {".pul", ".mrk"}) {
    SCOPED_TRACE(extension);
    const std::string name = std::string("cmp") + (extension + 1);
    ASSERT_TRUE(OpenNew(name));
    SeriesRecord* series = NewSeries();
    RecordSweep(series, 1);
    SweepRecord* big = RecordSweep(series, 2, 2800000);
    RecordSweep(series, 3);
    int32_t index = 0;
    char error[128] = {};
    ASSERT_TRUE(MarkerProcs::AddMarker(1, 3, 3, "mark", index, error)) << error;
    ASSERT_TRUE(FileIO::Remove(big, false, true));
    std::filesystem::remove(P(name + extension));
    ASSERT_TRUE(std::filesystem::create_directory(P(name + extension)));
    FileIO::CloseFiles(true);
    const DataFileHeader header = HeaderOf(name + ".dat");
    EXPECT_STREQ(header.Signature, "DAT2");
    EXPECT_GT(header.BundleItems[DataFile::SlotPul].Length, 0);
    EXPECT_GT(header.BundleItems[DataFile::SlotMrk].Length, 0);
    ASSERT_TRUE(OpenExisting(name + ".dat", false));
    ExpectSweepsInFile({1, 3});
    EXPECT_EQ(MarkerProcs::GetEntries(), 1);
    FileIO::CloseFiles(false);
  }
  StimBase::State.ScratchVector = scratch_.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
}

// The File menu's byte-order conversions of a file with a gap: the rebuild
// lays the raw data out anew as a bundle, and the trees follow as separate
// files at once, so that sweeps recorded afterwards go behind the raw data
// and not over the bundle's members. With the trees written only on closing
// ("FileFlush" 0), a crash after such sweeps still leaves every sweep from
// before the conversion readable. While a series is recorded the conversion
// is refused; the series recorded last, which the Control window's comment
// still goes to, does not hold it up.
TEST_F(ExperimentTest, ConvertingThenRecordingKeepsEveryTreeAndTrace) {
  struct Case {
    const char* what;
    bool toPPC;
  };
  for (const Case& c : {Case{"to Intel", false}, Case{"to PPC", true}}) {
    SCOPED_TRACE(c.what);
    const std::string name = c.toPPC ? "ppc" : "intel";
    ASSERT_TRUE(OpenNew(name));
    std::vector<int32_t> numbers = RecordExperiment();
    auto* second = static_cast<SweepRecord*>(Tree::Get(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1), 2));
    ASSERT_TRUE(FileIO::Remove(second, false, true));
    numbers.erase(numbers.begin() + 1);
    auto convert = [&]() { c.toPPC ? FileIO::DoConvertToPPC() : FileIO::DoConvertToIntel(); };

    StimBase::State.RecordingSeries = static_cast<SeriesRecord*>(Tree::SearchFirst(H().ViveroRoot, 2));
    const std::vector<uint8_t> before = ReadBytes(name + ".dat");
    Alert::ClearQuestions();
    StimBase::State.Acquiring = true;
    convert();
    StimBase::State.Acquiring = false;
    EXPECT_TRUE(NotebookHas("Cannot access files: still acquiring or busy... "));
    EXPECT_EQ(ReadBytes(name + ".dat"), before);
    EXPECT_TRUE(Alert::Questions().empty());

    Alert::QueueAnswers({3});  // "Rebuild"
    convert();
    StimBase::State.RecordingSeries = nullptr;
    EXPECT_TRUE(NotebookHas("Rebuild was successful."));
    ASSERT_TRUE(H().DataFileRec.isOpen);
    EXPECT_EQ(H().FileKind, 2);
    EXPECT_STREQ(HeaderOf(name + ".dat").Signature, "DAT1");
    EXPECT_EQ(H().NativeOrder, !c.toPPC);

    // Recorded without writing the trees ("FileFlush" 0), then a crash.
    SeriesRecord* series = NewSeries();
    RecordSweep(series, 100, 400, false);
    FileIO::CloseFiles(false);
    ASSERT_TRUE(OpenExisting(name + ".dat", false));
    ExpectSweepsInFile(numbers);
    FileIO::CloseFiles(false);

    // Recording on, closing and reopening: every tree and trace.
    ASSERT_TRUE(OpenExisting(name + ".dat", true));
    series = NewSeries();
    for (int32_t no : {100, 101}) {
      RecordSweep(series, no);
      numbers.push_back(no);
    }
    int32_t index = 0;
    char error[128] = {};
    EXPECT_TRUE(MarkerProcs::AddMarker(1, 100, 100, "after", index, error)) << error;
    FileIO::CloseFiles(true);
    ASSERT_TRUE(OpenExisting(name + ".dat", false));
    EXPECT_EQ(H().FileKind, 3);
    ExpectSweepsInFile(numbers);
    EXPECT_EQ(Tree::Entries(H().StimRoot), 5);
    EXPECT_EQ(Tree::Entries(H().AmplRoot), 5);
    EXPECT_EQ(MarkerProcs::GetEntries(), 5);
    FileIO::CloseFiles(false);
  }
}

// Removing the series the oscilloscope drew last and the Control window's
// comment goes to: nothing keeps pointing at the freed records.
TEST_F(ExperimentTest, RemovedRecordsAreForgottenByTheDisplayAndTheCommentTarget) {
  ASSERT_TRUE(OpenNew("forget"));
  RecordSweep(NewSeries(), 1);
  SeriesRecord* s2 = NewSeries();
  SweepRecord* w2 = RecordSweep(s2, 2);
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(s2));
  Display::Last = {group, s2, w2, static_cast<TraceRecord*>(Tree::Get(w2, 1)), true, true};
  StimBase::State.RecordingSeries = s2;
  ASSERT_TRUE(FileIO::Remove(w2, true, false));  // its only sweep: the series goes too
  EXPECT_FALSE(Display::Last.Valid);
  EXPECT_FALSE(Display::Last.SweepComplete);
  EXPECT_EQ(Display::Last.Sweep, nullptr);
  EXPECT_EQ(StimBase::State.RecordingSeries, nullptr);
  FileIO::CloseFiles(false);
}

TEST_F(ExperimentTest, NewGroupsAndExperimentNumbers) {
  EXPECT_FALSE(FileIO::NewGroup());
  EXPECT_TRUE(NotebookHas("Cannot create new Group: no open file. "));
  Setup::Settings.ExpNumber = 4;
  ASSERT_TRUE(OpenNew("groups"));
  // The Replay window shows the tree, so the selection has relatives.
  int view = 0;
  H().TreeView = &view;
  struct ViewGone {
    TreeHandle& h;
    ~ViewGone() { h.TreeView = nullptr; }
  } viewGone{H()};
  RecordSweep(NewSeries(), 1);
  ASSERT_TRUE(FileIO::NewExperiment());
  EXPECT_EQ(Setup::Settings.ExpNumber, 5);
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2);
  auto* last = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, 2));
  EXPECT_EQ(std::string(last->Label), "E-5");
  EXPECT_TRUE(NotebookHas("New Experiment \"E-5\" created. "));
  // The new group is the Replay selection, with its relatives.
  EXPECT_EQ(H().Target, last);
  EXPECT_EQ(H().SelectAnchor, last);
  EXPECT_EQ(H().TargetLevel, 1);
  EXPECT_EQ(H().Group, last);
  // The new group is still empty: it is reused and renumbered.
  ASSERT_TRUE(FileIO::NewExperiment());
  EXPECT_EQ(Tree::Entries(H().ViveroRoot), 2);
  EXPECT_EQ(std::string(last->Label), "E-6");
  // An edited experiment number goes to the empty last group, and the
  // Replay window shows it.
  Setup::Settings.ExpNumber = 9;
  static int redraws = 0;
  redraws = 0;
  ReplayRoute::Procs counting{};
  counting.UpdateTreeWindow = [] { ++redraws; };
  ReplayRoute::SetProcs(counting);
  FileIO::SetNewExpNumber();
  TreeProcs::InstallReplayRoute();
  EXPECT_EQ(std::string(last->Label), "E-9");
  EXPECT_GE(redraws, 1);
  // With the Replay window showing series and below, a new group selects
  // the last series of the group before it.
  SeriesRecord* shown = NewSeries();
  RecordSweep(shown, 2);
  const uint8_t lowShow = Setup::Settings.LowShow;
  Setup::Settings.LowShow = 2;
  ASSERT_TRUE(FileIO::NewGroup());
  Setup::Settings.LowShow = lowShow;
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 3);
  EXPECT_EQ(H().Target, shown);
  EXPECT_EQ(H().SelectAnchor, shown);
  EXPECT_EQ(H().TargetLevel, 2);
  EXPECT_EQ(H().Group, last);
  StimBase::State.Acquiring = true;
  EXPECT_FALSE(FileIO::NewGroup());
  EXPECT_TRUE(NotebookHas("Cannot create new Group while acquiring !"));
  StimBase::State.Acquiring = false;
}

TEST_F(ExperimentTest, OpenedTreesAreUpgradedOnce) {
  ASSERT_TRUE(OpenNew("up"));
  SeriesRecord* series = NewSeries();
  SweepRecord* sweep = RecordSweep(series, 1);
  sweep->OldIntSolution = 3;
  sweep->OldExtSolution = 4;
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(AmplTree::GetSeries(series->AmplStateSeries), 1));
  state->Kind = 2;
  state->IntSolution = 7;
  state->ExtSolution = 8;
  auto* first = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  auto* second = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
  first->AmplIndex = 1;
  second->AmplIndex = 0;
  H().ViveroRoot->UpgradeFlags = 0;
  FileIO::FixTraceSolutions();
  EXPECT_EQ(first->IntSolution, 7);
  EXPECT_EQ(first->ExtSolution, 8);
  EXPECT_EQ(second->IntSolution, 3);
  EXPECT_EQ(second->ExtSolution, 4);
  EXPECT_EQ(sweep->OldIntSolution, 0);
  EXPECT_EQ(state->Kind, 1);
  EXPECT_EQ(H().ViveroRoot->UpgradeFlags & 1, 1);
  // Once done, never again.
  sweep->OldIntSolution = 5;
  FileIO::FixTraceSolutions();
  EXPECT_EQ(second->IntSolution, 3);

  // Holdings: the stimulation's analog outputs 0..15 fill every sweep's
  // holding table; an output number of 16 or above is no table entry.
  RecordSweep(series, 2);
  auto* second_sweep = static_cast<SweepRecord*>(Tree::Get(series, 2));
  void* stimulation = Tree::Get(H().StimRoot, sweep->StimIndex);
  struct Output {
    uint8_t kind;
    int16_t number;
    double holding;
  };
  for (const Output& o : {Output{1, 2, -0.07}, Output{1, 16, 5.0}, Output{2, 3, 9.0}}) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stimulation));
    channel->DacKind = o.kind;
    channel->DacChannel = o.number;
    channel->Holding = o.holding;
  }
  sweep->Holdings[3] = 0.5;
  FileIO::FixViveroHolding();
  for (SweepRecord* w : {sweep, second_sweep}) {
    EXPECT_EQ(w->Holdings[2], -0.07);
    EXPECT_EQ(w->Holdings[3], 0.5);
    EXPECT_EQ(w->Holdings[15], 0.0);
  }
  EXPECT_EQ(H().ViveroRoot->UpgradeFlags, 7);
  sweep->Holdings[2] = 1.0;
  FileIO::FixViveroHolding();
  EXPECT_EQ(sweep->Holdings[2], 1.0);

  // Trace kinds: a used trace count whose kind and enumerator both differ
  // from the configuration's is reported; one differing only in its kind
  // is not.
  Setup::Settings.ShownTraces = 8;
  FileIO::FixTraceKind();
  const int32_t c = first->TraceCount;
  ASSERT_GE(c, 0);
  ASSERT_LT(c, 8);
  const Setup::TraceCountEntry app = c == 0 ? Setup::Settings.Tc0 : Setup::Settings.TcTable[c - 1];
  H().ViveroRoot->TcKinds[c] = static_cast<uint8_t>(app.Kind + 1);
  H().ViveroRoot->TcEnumerators[c] = app.Enumerator;
  NotebookCapture::ClearLines();
  FileIO::FixTraceKind();
  EXPECT_FALSE(NotebookHas("Conflicting Trace Assignments:"));
  H().ViveroRoot->TcEnumerators[c] = static_cast<int16_t>(app.Enumerator + 1);
  Alert::ClearQuestions();
  FileIO::FixTraceKind();
  EXPECT_TRUE(NotebookHas("Conflicting Trace Assignments:"));
  EXPECT_TRUE(NotebookHas("          in data file         -> in application"));
  EXPECT_TRUE(NotebookHas("trace  " + std::to_string(c) + ": "));
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_NE(Alert::Questions().back().text.find("Trace Assignments in data file differ"), std::string::npos);

  // Y ranges come from the stored samples.
  StimBase::State.MaxSamplePoints = 100;
  first->YRangeKnown = false;
  FileIO::ComputeYrange();
  EXPECT_TRUE(first->YRangeKnown);
  EXPECT_EQ(first->YMin, Sample(1, 1, 0));
  EXPECT_EQ(first->YMax, Sample(1, 1, 7));
  EXPECT_EQ(first->DataPtr, nullptr);
}

// Opening a file fills the unknown Y ranges from every stored sample, also
// of traces longer than one load (MaxSamplePoints 100): the ramps' largest
// samples lie past the first load, a V's smallest in the last piece.
TEST_F(ExperimentTest, OpeningTakesYRangesFromEverySampleOfLongTraces) {
  ASSERT_TRUE(OpenNew("yr"));
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 1, 250);
  SweepRecord* sweep = RecordSweep(series, 2, 8, false);
  auto* v = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  // Sweep 2 trace 1 stored anew as 330 points: 300 - i, then i - 330 past 300.
  {
    std::vector<float> values(330);
    for (int32_t i = 0; i < 330; ++i) values[static_cast<size_t>(i)] = static_cast<float>(i < 300 ? 300 - i : i - 330);
    v->DataPoints = 330;
    v->DataPtr = values.data();
    v->DataCount = 330;
    ASSERT_TRUE(DataFile::StoreTrace(v, false, false, true));
    v->DataPtr = nullptr;
  }
  ASSERT_TRUE(FileIO::AppendSweep(static_cast<GroupRecord*>(Tree::GetParent(series)), series, sweep, false));
  FileIO::CloseFiles(true);
  StimBase::State.MaxSamplePoints = 100;
  ASSERT_TRUE(OpenExisting("yr.dat", false));
  auto* reopened = static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1));
  ASSERT_NE(reopened, nullptr);
  struct Expect {
    int32_t sweep, trace;
    double min, max;
  };
  const Expect expected[] = {{1, 1, Sample(1, 1, 0), Sample(1, 1, 249)},
                             {1, 2, Sample(1, 2, 0), Sample(1, 2, 249)},
                             {2, 1, -30.0, 300.0},
                             {2, 2, Sample(2, 2, 0), Sample(2, 2, 7)}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(testing::Message() << "sweep " << e.sweep << " trace " << e.trace);
    const auto* trace = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(reopened, e.sweep), e.trace));
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->YRangeKnown);
    EXPECT_EQ(trace->YMin, e.min);
    EXPECT_EQ(trace->YMax, e.max);
    EXPECT_EQ(trace->DataPtr, nullptr);
  }
}

TEST_F(ExperimentTest, ACrashWhileCompactingOnClosingLosesNoSweep) {
  // The child closes a file that needs compacting and is killed at a step of
  // the rebuild; the experiment must open with every stored sweep, from the
  // old data file with its member files or from the new bundle.
  struct Case {
    int32_t step;  // 0: no crash
    const char* form;
  };
  const Case cases[] = {{DataFile::StepCopyWritten, "DAT1"},
                        {DataFile::StepBundleWritten, "DAT1"},
                        {DataFile::StepReplaced, "DAT2"},
                        {DataFile::StepMembersDeleted, "DAT2"},
                        {0, "DAT2"}};
  std::vector<uint8_t> large(6 * 1048576);
  StimBase::State.ScratchVector = large.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(large.size());
  static int32_t stopAt = 0;
  for (const Case& c : cases) {
    const std::string name = "cc" + std::to_string(c.step);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      OpenNew(name);
      SeriesRecord* series = NewSeries();
      RecordSweep(series, 1);
      SweepRecord* big = RecordSweep(series, 2, 2800000);
      RecordSweep(series, 3);
      (void)FileIO::Remove(big, false, true);  // stopped part-way on purpose: the file is checked below
      stopAt = c.step;
      DataFile::RebuildStep = [](int32_t step) {
        if (step == stopAt) ::kill(::getpid(), SIGKILL);
      };
      FileIO::CloseFiles(true);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(WIFSIGNALED(status), c.step != 0) << c.step;
    EXPECT_STREQ(HeaderOf(name + ".dat").Signature, c.form) << c.step;
    ASSERT_TRUE(OpenExisting(name + ".dat", false)) << c.step;
    ExpectSweepsInFile({1, 3});
    FileIO::CloseFiles(false);
    // Reopened for writing and closed again, whatever was left over.
    ASSERT_TRUE(OpenExisting(name + ".dat", true)) << c.step;
    FileIO::CloseFiles(true);
    ASSERT_TRUE(OpenExisting(name + ".dat", false)) << c.step;
    ExpectSweepsInFile({1, 3});
    FileIO::CloseFiles(false);
  }
  StimBase::State.ScratchVector = scratch_.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
}

TEST_F(ExperimentTest, MergingAnotherExperiment) {
  // The merged file: two series, markers between the open file's, one trace
  // stored in the other byte order.
  ASSERT_TRUE(OpenNew("other"));
  SeriesRecord* s1 = NewSeries();
  RecordSweep(s1, 11);
  SweepRecord* swapped = RecordSweep(s1, 12);
  RecordSweep(NewSeries(), 13);
  auto* other = static_cast<TraceRecord*>(Tree::Get(swapped, 1));
  int32_t at = other->DataOffset;
  ASSERT_TRUE(DataFile::CopyTrace(other, true, at, H().DataFileRec, H().DataFileRec));
  int32_t index = 0;
  char error[128] = {};
  for (double time : {1.5, 10.0}) ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, time, "merged", index, error));
  FileIO::CloseFiles(true);

  ASSERT_TRUE(OpenNew("open"));
  RecordSweep(NewSeries(), 1);
  RecordSweep(NewSeries(), 2);
  for (double time : {1.0, 2.0}) ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, time, "open", index, error));
  H().ViveroRoot->UpgradeFlags = 7;
  const int32_t stimulations = Tree::Entries(H().StimRoot);
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({2});  // keep the merged file
  ASSERT_TRUE(FileIO::StoreTreeFiles());
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("other.dat"))));
  EXPECT_TRUE(NotebookHas("File merged: \""));
  EXPECT_TRUE(Exists("other.dat"));
  EXPECT_EQ(H().FileKind, 2) << "still open for writing: separate members";
  EXPECT_TRUE(Exists("open.pul"));
  ExpectSweepsInFile({1, 2, 11, 12, 13});
  // Stimulation indices and amplifier series follow the open experiment's.
  std::vector<int32_t> stim, ampl;
  for (void* s = Tree::SearchFirst(H().ViveroRoot, 2); s != nullptr; s = Tree::NextSister(s)) {
    auto* series = static_cast<SeriesRecord*>(s);
    ampl.push_back(series->AmplStateSeries);
    stim.push_back(static_cast<SweepRecord*>(Tree::Get(series, 1))->StimIndex);
  }
  EXPECT_EQ(stim, (std::vector<int32_t>{1, 2, stimulations + 1, stimulations + 1 + 1}));
  EXPECT_EQ(ampl, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(static_cast<AmplTree::AmplSeriesRecord*>(Tree::Get(H().AmplRoot, 4))->SeriesNumber, 4);
  // Markers at their time positions.
  std::vector<double> times;
  for (int32_t i = 1; i <= Tree::Entries(H().MarkerRoot); ++i) {
    times.push_back(static_cast<MarkerBase::MarkerRecord*>(Tree::Get(H().MarkerRoot, i))->Time);
  }
  EXPECT_EQ(times, (std::vector<double>{1.0, 1.5, 2.0, 10.0}));
  FileIO::CloseFiles(true);
  ASSERT_TRUE(OpenExisting("open.dat", false));
  ExpectSweepsInFile({1, 2, 11, 12, 13});
  FileIO::CloseFiles(false);

  // Refusals change nothing: the open file itself, a file without
  // amplifier records, a merged member that cannot be read.
  ASSERT_TRUE(OpenExisting("open.dat", true));
  StimBase::State.ShowAlerts = false;
  EXPECT_FALSE(FileMerge::Merge(Strings::CStr::Of(P("open.dat"))));
  EXPECT_TRUE(NotebookHas("Cannot merge: the file is the open data file !"));
  ASSERT_TRUE(OpenNew("noamp"));
  RecordSweep(NewSeries(), 21);
  FileIO::CloseFiles(true);
  std::vector<uint8_t> noamp = ReadBytes("noamp.dat");
  std::memset(noamp.data() + 64 + 16 * DataFile::SlotAmp + 4, 0, 4);
  WriteBytes("noamp.dat", noamp);
  ASSERT_TRUE(OpenExisting("open.dat", true));
  EXPECT_FALSE(FileMerge::Merge(Strings::CStr::Of(P("noamp.dat"))));
  EXPECT_TRUE(NotebookHas("it does NOT contain the required amplifier records !"));
  WriteBytes("broken.dat", ReadBytes("other.dat"));
  std::vector<uint8_t> broken = ReadBytes("broken.dat");
  int32_t pulStart = 0;
  std::memcpy(&pulStart, broken.data() + 64 + 16 * DataFile::SlotPul, 4);
  std::memset(broken.data() + pulStart, 0xFF, 8);
  WriteBytes("broken.dat", broken);
  EXPECT_FALSE(FileMerge::Merge(Strings::CStr::Of(P("broken.dat"))));
  EXPECT_TRUE(NotebookHas("Error reading Vivero Tree: "));
  EXPECT_TRUE(H().DataFileRec.isOpen);
  ExpectSweepsInFile({1, 2, 11, 12, 13});

  // A failure while the samples are copied (a merged trace points behind
  // its file's end): the files stay as they were and the experiment is open
  // again from them.
  FileIO::CloseFiles(true);
  ASSERT_TRUE(OpenExisting("other.dat", true));
  static_cast<TraceRecord*>(Tree::SearchLast(H().ViveroRoot, 4))->DataOffset = 1 << 30;
  ASSERT_TRUE(FileIO::StoreTreeFiles());
  FileIO::CloseFiles(false);
  ASSERT_TRUE(OpenExisting("open.dat", true));
  const std::vector<uint8_t> stored = ReadBytes("open.dat");
  const std::vector<uint8_t> storedPul = ReadBytes("open.pul");
  NotebookCapture::ClearLines();
  EXPECT_FALSE(FileMerge::Merge(Strings::CStr::Of(P("other.dat"))));
  EXPECT_TRUE(NotebookHas("Compacting Data File failed."));
  EXPECT_TRUE(H().DataFileRec.isOpen);
  EXPECT_EQ(ReadBytes("open.dat"), stored);
  EXPECT_EQ(ReadBytes("open.pul"), storedPul);
  ExpectSweepsInFile({1, 2, 11, 12, 13});
}

// The method texts of the open store, in order.
std::vector<std::string> StoredMethods() {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= MethodProcs::GetEntries(StimBase::State.DataFile.Methods); ++n) {
    char text[256] = {};
    int32_t length = 0;
    char message[256] = {};
    EXPECT_TRUE(MethodProcs::GetMethod(StimBase::State.DataFile.Methods, n, text, 255, length, message)) << message;
    out.emplace_back(text);
  }
  return out;
}

void AddMethod(const std::string& text) {
  int32_t index = 0;
  char message[256] = {};
  ASSERT_TRUE(MethodProcs::AddMethod(StimBase::State.DataFile.Methods, text.c_str(), static_cast<int32_t>(text.size()) + 1, index,
                                     message));
}

// Merged method numbers name the merged texts behind the open store's; a
// damaged ".mth" file fails the merge, the files stay as they were and the
// damaged file is kept aside whole.
TEST_F(ExperimentTest, MergedMethodNumbersFollowTheOpenStore) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("methods"));
  const int32_t tags[3] = {1, 0, 2};
  AddMethod("CV merged");
  AddMethod("SWV merged");
  for (int32_t tag : tags) {
    SeriesRecord* series = NewSeries();
    RecordSweep(series, 30 + tag);
    series->MethodTag = tag;
  }
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> methods = ReadBytes("methods.mth");
  ASSERT_EQ(methods.size(), 2u * (4 + 16));
  ASSERT_TRUE(OpenNew("host"));
  AddMethod("OCP one");
  AddMethod("OCP two");
  AddMethod("OCP three");
  RecordSweep(NewSeries(), 1);
  ASSERT_TRUE(FileIO::StoreTreeFiles());
  const std::vector<uint8_t> stored = ReadBytes("host.dat");
  std::vector<uint8_t> damaged = methods;
  PutI32(damaged, 0, -7);
  WriteBytes("methods.mth", damaged);
  StimBase::State.ShowAlerts = false;
  EXPECT_FALSE(FileMerge::Merge(Strings::CStr::Of(P("methods.dat"))));
  EXPECT_TRUE(NotebookHas("Loading methods: impossible entry length -7"));
  EXPECT_TRUE(H().DataFileRec.isOpen);
  EXPECT_EQ(ReadBytes("host.dat"), stored);
  EXPECT_EQ(ReadBytes("methods.mth.damaged"), damaged);
  ExpectSweepsInFile({1});

  WriteBytes("methods.mth", methods);
  Alert::QueueAnswers({2});
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("methods.dat"))));
  std::vector<int32_t> merged;
  for (void* s = Tree::SearchFirst(H().ViveroRoot, 2); s != nullptr; s = Tree::NextSister(s)) {
    merged.push_back(static_cast<SeriesRecord*>(s)->MethodTag);
  }
  EXPECT_EQ(merged, (std::vector<int32_t>{0, 4, 0, 5}));
  EXPECT_EQ(StoredMethods(),
            (std::vector<std::string>{"OCP one", "OCP two", "OCP three", "CV merged", "SWV merged"}));
}

// Each stored sweep appends the texts added since; reopening links the
// series to their texts again, from the ".mth" file and from a bundle.
TEST_F(ExperimentTest, MethodTextsFollowTheSeriesIntoTheFiles) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("cvswv"));
  AddMethod("CV first");
  SeriesRecord* cv = NewSeries();
  cv->MethodTag = 1;
  RecordSweep(cv, 1);
  AddMethod("SqrVoltamm second");
  SeriesRecord* swv = NewSeries();
  swv->MethodTag = 2;
  RecordSweep(swv, 2);
  ASSERT_TRUE(FileIO::StoreTreeFiles());
  const std::vector<uint8_t> file = ReadBytes("cvswv.mth");
  ASSERT_EQ(file.size(), 4u + 16 + 4 + 32);
  FileIO::CloseFiles(true);
  EXPECT_EQ(ReadBytes("cvswv.mth"), file);
  ASSERT_TRUE(OpenExisting("cvswv.dat", false));
  EXPECT_EQ(StoredMethods(), (std::vector<std::string>{"CV first", "SqrVoltamm second"}));
  auto* second = static_cast<SeriesRecord*>(Tree::NextSister(Tree::SearchFirst(H().ViveroRoot, 2)));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->MethodTag, 2);
  FileIO::CloseFiles(true);

  // Bundled: item 8 holds the same bytes, the notebook item (when stored)
  // follows it, and the separate file is gone.
  Setup::Settings.UseBundle = true;
  ASSERT_TRUE(OpenExisting("cvswv.dat", true));
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> bundle = ReadBytes("cvswv.dat");
  int32_t items = 0, start = 0, length = 0;
  std::memcpy(&items, bundle.data() + 48, 4);
  std::memcpy(&start, bundle.data() + 64 + 16 * 8, 4);
  std::memcpy(&length, bundle.data() + 64 + 16 * 8 + 4, 4);
  ASSERT_EQ(items, 10);
  ASSERT_EQ(length, static_cast<int32_t>(file.size()));
  EXPECT_EQ(std::vector<uint8_t>(bundle.begin() + start, bundle.begin() + start + length), file);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bundle.data() + 64 + 16 * 8 + 8)), ".mth");
  EXPECT_FALSE(std::filesystem::exists(P("cvswv.mth")));
  ASSERT_TRUE(OpenExisting("cvswv.dat", false));
  EXPECT_EQ(StoredMethods(), (std::vector<std::string>{"CV first", "SqrVoltamm second"}));
}

// A zero length word in the method file is an entry without text: the
// entries behind it keep their numbers, so method index 3 is still the
// third text, and the Notebook names the file and the entry. Storing the
// file into a bundle keeps the empty entry, and opening the bundle reads
// it back the same way.
TEST_F(ExperimentTest, AnEmptyMethodEntryKeepsItsPlace) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("gap"));
  AddMethod("CV first");
  SeriesRecord* series = NewSeries();
  series->MethodTag = 3;
  RecordSweep(series, 1);
  FileIO::CloseFiles(true);
  // The entries "CV first", empty, "OCP third": 4 + 16, 4 + 0, 4 + 16 bytes.
  std::vector<uint8_t> bytes(4 + 16 + 4 + 4 + 16, 0);
  PutI32(bytes, 0, 16);
  std::memcpy(bytes.data() + 4, "CV first", 8);
  PutI32(bytes, 20, 0);
  PutI32(bytes, 24, 16);
  std::memcpy(bytes.data() + 28, "OCP third", 9);
  WriteBytes("gap.mth", bytes);
  const std::vector<std::string> texts{"CV first", "", "OCP third"};
  for (bool bundled : {false, true}) {
    NotebookCapture::ClearLines();
    ASSERT_TRUE(OpenExisting("gap.dat", false)) << bundled;
    EXPECT_EQ(StoredMethods(), texts) << bundled;
    auto* first = static_cast<SeriesRecord*>(Tree::SearchFirst(H().ViveroRoot, 2));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->MethodTag, 3);
    char text[256] = {};
    int32_t length = 0;
    char message[256] = {};
    ASSERT_TRUE(MethodProcs::GetMethod(MethodProcs::CurrentStore(), first->MethodTag, text, 255, length, message));
    EXPECT_STREQ(text, "OCP third") << bundled;
    EXPECT_TRUE(NotebookHas("Methods: entry 2 of \"")) << bundled;
    EXPECT_TRUE(NotebookHas(std::string(bundled ? "gap.dat" : "gap.mth") + "\" is empty")) << bundled;
    FileIO::CloseFiles(true);
    if (!bundled) {
      // Opened for writing and closed as a bundle: item 8 holds the same bytes.
      Setup::Settings.UseBundle = true;
      ASSERT_TRUE(OpenExisting("gap.dat", true));
      FileIO::CloseFiles(true);
      EXPECT_FALSE(std::filesystem::exists(P("gap.mth")));
    }
  }
}

// Opening loads the method texts after the trees; a damaged ".mth" file
// ends the opening with its message and is set aside, so the next opening
// finds none. The analysis edition needs its add-on's file, which this build
// never has.
TEST_F(ExperimentTest, OpeningLoadsTheMethodsAndTheAddOnFile) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("withmethods"));
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  StimBase::State.ShowAlerts = false;
  std::vector<uint8_t> damaged(8, 0);
  PutI32(damaged, 0, 4096);
  WriteBytes("withmethods.mth", damaged);
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OpenExisting("withmethods.dat", false));
  EXPECT_TRUE(NotebookHas("Loading methods: impossible entry length 4096"));
  EXPECT_FALSE(H().DataFileRec.isOpen);
  EXPECT_EQ(ReadBytes("withmethods.mth.damaged"), damaged);
  StimBase::State.AnalysisEdition = true;
  EXPECT_FALSE(OpenExisting("withmethods.dat", false));
  StimBase::State.AnalysisEdition = false;
  ASSERT_TRUE(OpenExisting("withmethods.dat", false));
  ExpectSweepsInFile({1});
}

TEST_F(ExperimentTest, SamplePointsTheStoredStimuliNeed) {
  ASSERT_TRUE(OpenNew("points"));
  auto* ps = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
  ps->SampleInterval = 1e-4;
  ps->NumberSweeps = 1;
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, ps));
  channel->DacKind = 1;
  channel->AdcKind = 1;
  channel->LinkedChannel = 1;
  channel->CompressionFactor = 1;
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, channel));
  segment->SegmentClass = Stim::Constant;
  segment->StoreKind = Stim::Stored;
  segment->Duration = 12.0;  // 120,000 samples
  segment->DeltaVFactor = segment->DeltaTFactor = 1;
  StimBase::State.MaxSamplePoints = 100000;
  struct Case {
    int answer;
    bool result;
  };
  for (const Case& c : {Case{3, false}, Case{1, true}}) {
    Alert::ClearQuestions();
    Alert::QueueAnswers({c.answer});
    EXPECT_EQ(FileIO::CheckMaxPoints(), c.result);
    ASSERT_EQ(Alert::Questions().size(), 1u);
    const std::string& text = Alert::Questions()[0].text;
    EXPECT_EQ(text.rfind("Too many sample points:", 0), 0u);
    EXPECT_NE(text.find("100 ksamples"), std::string::npos) << text;
    EXPECT_NE(text.find("121 ksamples"), std::string::npos) << text;
  }
  // Channels that cannot tell their points are passed over with a line:
  // no linked channel, no sample interval, a compression below 1.
  struct Skip {
    int32_t linked;
    double interval;
    int32_t compression;
    const char* line;
  };
  for (const Skip& k : {Skip{5, 1e-4, 1, "CheckMaxPoints - linked channel not found."},
                        Skip{1, 0.0, 1, "CheckMaxPoints - channel without sample interval or compression skipped."},
                        Skip{1, 1e-4, 0, "CheckMaxPoints - channel without sample interval or compression skipped."}}) {
    channel->LinkedChannel = k.linked;
    ps->SampleInterval = k.interval;
    channel->CompressionFactor = k.compression;
    Alert::ClearQuestions();
    NotebookCapture::ClearLines();
    EXPECT_TRUE(FileIO::CheckMaxPoints());
    EXPECT_TRUE(Alert::Questions().empty());
    EXPECT_TRUE(NotebookHas(k.line)) << k.line;
  }
  // Tiny intervals saturate instead of overflowing.
  channel->LinkedChannel = 1;
  channel->CompressionFactor = 1;
  ps->SampleInterval = 1e-300;
  Alert::QueueAnswers({3});
  EXPECT_FALSE(FileIO::CheckMaxPoints());
  EXPECT_NE(Alert::Questions().back().text.find("2147484 k"), std::string::npos) << Alert::Questions().back().text;
}

TEST_F(ExperimentTest, OlderFilesAndMissingMembersWhenOpening) {
  ASSERT_TRUE(OpenNew("old"));
  RecordSweep(NewSeries(), 1);
  Setup::Settings.UseBundle = false;
  FileIO::CloseFiles(true);
  // A header of an older format word: a ".bak" copy first.
  std::vector<uint8_t> dat = ReadBytes("old.dat");
  PutI32(dat, 56, 999);
  WriteBytes("old.dat", dat);
  ASSERT_TRUE(OpenExisting("old.dat", true));
  EXPECT_TRUE(NotebookHas("Existing file converted and opened read-write: "));
  EXPECT_EQ(ReadBytes("old.bak"), dat);
  FileIO::CloseFiles(false);
  WriteBytes("old.bak", {});
  StimBase::State.ShowAlerts = false;
  EXPECT_FALSE(OpenExisting("old.dat", true));
  EXPECT_TRUE(NotebookHas("No backup file for conversion could be created !"));
  std::filesystem::remove(P("old.bak"));
  PutI32(dat, 56, 1000);
  WriteBytes("old.dat", dat);

  // Without its ".amp" file the amplifier states come from the series.
  std::filesystem::remove(P("old.amp"));
  NotebookCapture::ClearLines();
  ASSERT_TRUE(OpenExisting("old.dat", true));
  ASSERT_NE(H().AmplRoot, nullptr);
  EXPECT_EQ(Tree::Entries(H().AmplRoot), 1);
  ExpectSweepsInFile({1});
  FileIO::CloseFiles(false);
  // A "DAT1" experiment's ".onl" file beside it is its analysis plot tree:
  // a damaged one is named, not passed over.
  WriteBytes("old.onl", {1, 2, 3});
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OpenExisting("old.dat", true));
  EXPECT_TRUE(NotebookHas("Error reading Analysis-Plot Tree: "));
}

// A file whose amplifier states are still kept in its series records (an
// older writer put a model-9/10 state block at byte 472 of the series record
// and set the record's flag at byte 124): the conversion moves the amplifier
// and lock-in blocks into the amplifier tree, and the series record keeps no
// copy of either.
TEST_F(ExperimentTest, ConvertingMovesTheSeriesAmplifierStateIntoTheTree) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("inseries"));
  SeriesRecord* series = NewSeries();
  Strings::Assign(series->Comment, "SERIES-WITH-STATE");
  series->LockInParams.IntPhase = 0.25;
  series->LockInParams.LMode = 2;
  RecordSweep(series, 1);
  FileIO::CloseFiles(true);
  Amplifier::AmplifierState stored{};
  std::memcpy(stored.Bytes, "QOR_v9", 6);
  for (size_t i = 6; i < sizeof stored.Bytes; ++i) stored.Bytes[i] = static_cast<uint8_t>(7 * i + 1);
  std::vector<uint8_t> pul = ReadBytes("inseries.pul");
  const std::string mark = "SERIES-WITH-STATE";
  const auto found = std::search(pul.begin(), pul.end(), mark.begin(), mark.end());
  ASSERT_NE(found, pul.end());
  const size_t record = static_cast<size_t>(found - pul.begin()) - 36;  // the comment's place in the record
  PutI32(pul, record + 124, 1);
  std::memcpy(pul.data() + record + 472, stored.Bytes, sizeof stored.Bytes);
  WriteBytes("inseries.pul", pul);
  std::filesystem::remove(P("inseries.amp"));

  ASSERT_TRUE(OpenExisting("inseries.dat", true));
  ASSERT_NE(H().AmplRoot, nullptr);
  ASSERT_EQ(Tree::Entries(H().AmplRoot), 1);
  auto* converted = static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1));
  ASSERT_NE(converted, nullptr);
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(AmplTree::GetSeries(converted->AmplStateSeries), 1));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::memcmp(state->State.Bytes, stored.Bytes, sizeof stored.Bytes), 0);
  EXPECT_EQ(state->LockInParams.IntPhase, 0.25);
  EXPECT_EQ(state->LockInParams.LMode, 2);
  const Amplifier::AmplifierState cleared{};
  EXPECT_EQ(std::memcmp(converted->AmplState.Bytes, cleared.Bytes, sizeof cleared.Bytes), 0);
  EXPECT_EQ(converted->LockInParams.IntPhase, 0.0);
  EXPECT_EQ(converted->LockInParams.LMode, 0);
  FileIO::CloseFiles(false);
}

TEST_F(ExperimentTest, MergingSolutionsIntoAnExperimentWithoutThem) {
  // The merged file keeps solutions; the open experiment has none: it gets
  // its solution tree with the default root and the merged entries.
  Setup::Settings.UseSolutions = true;
  ASSERT_TRUE(OpenNew("withsol"));
  RecordSweep(NewSeries(), 1);
  ASSERT_NE(H().SolTree, nullptr);
  Tree::Create(H().SolTree, H().SolRoot);
  Tree::Create(H().SolTree, H().SolRoot);
  FileIO::CloseFiles(true);
  Setup::Settings.UseSolutions = false;
  ASSERT_TRUE(OpenNew("nosol"));
  RecordSweep(NewSeries(), 2);
  ASSERT_EQ(H().SolTree, nullptr);
  Alert::QueueAnswers({2});
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("withsol.dat"))));
  ASSERT_NE(H().SolTree, nullptr);
  EXPECT_EQ(Tree::Entries(H().SolRoot), 2);
  ExpectSweepsInFile({2, 1});
}

// Both experiments keep solutions: the merged file's tree is read into a heap
// of its own, so the open experiment's solution tree ("SolBuf.KD") keeps its
// entries and gets the merged ones behind them.
TEST_F(ExperimentTest, MergingSolutionsIntoAnExperimentWithThem) {
  Setup::Settings.UseSolutions = true;
  ASSERT_TRUE(OpenNew("mergedsol"));
  RecordSweep(NewSeries(), 1);
  for (const char* name : {"Ringer", "KCl"}) {
    auto* s = static_cast<Solution::SolutionRecord*>(Tree::Create(H().SolTree, H().SolRoot));
    Strings::Assign(s->Name, Strings::CStr::Z(name));
  }
  FileIO::CloseFiles(true);
  ASSERT_TRUE(OpenNew("ownsol"));
  RecordSweep(NewSeries(), 2);
  auto* own = static_cast<Solution::SolutionRecord*>(Tree::Create(H().SolTree, H().SolRoot));
  Strings::Assign(own->Name, "Tyrode");
  Alert::QueueAnswers({2});
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("mergedsol.dat"))));
  ASSERT_EQ(Tree::Entries(H().SolRoot), 3);
  const char* expected[] = {"Tyrode", "Ringer", "KCl"};
  for (int32_t n = 1; n <= 3; ++n) {
    const auto* s = static_cast<const Solution::SolutionRecord*>(Tree::Get(H().SolRoot, n));
    EXPECT_STREQ(s->Name, expected[n - 1]) << n;
  }
  ExpectSweepsInFile({2, 1});
  Setup::Settings.UseSolutions = false;
}

// The bundle's ".sol" member is a solution tree file: record sizes 88, 160
// and 40, the root naming the solution base, reals in single precision.
TEST_F(ExperimentTest, TheBundlesSolutionMemberIsASolutionTreeFile) {
  Setup::Settings.UseSolutions = true;
  Strings::Assign(Setup::Settings.SolBaseFile, "Base.sol");
  ASSERT_TRUE(OpenNew("solm"));
  RecordSweep(NewSeries(), 1);
  auto* s = static_cast<Solution::SolutionRecord*>(Tree::Create(H().SolTree, H().SolRoot));
  s->Index = 3;
  Strings::Assign(s->Name, "Ringer");
  s->pH = 7.25;
  auto* c = static_cast<Solution::ChemicalRecord*>(Tree::Create(H().SolTree, s));
  c->Conc = 0.5;
  Strings::Assign(c->Name, "NaCl");
  FileIO::CloseFiles(true);
  const DataFileHeader header = HeaderOf("solm.dat");
  const BundleItem& item = header.BundleItems[DataFile::SlotSol];
  EXPECT_STREQ(item.Extension, ".sol");
  std::vector<uint8_t> image(20 + 92 + 164 + 44, 0);
  PutI32(image, 0, TreeFiles::Magic);
  PutI32(image, 4, 3);
  PutI32(image, 8, 88);
  PutI32(image, 12, 160);
  PutI32(image, 16, 40);
  PutI32(image, 20, 1000);
  PutText(image, 24, "Base.sol");
  PutI32(image, 20 + 88, 1);
  PutI32(image, 112, 3);
  PutText(image, 116, "Ringer");
  const float pH = 7.25F, conc = 0.5F;
  std::memcpy(image.data() + 112 + 118, &pH, 4);
  PutI32(image, 112 + 160, 1);
  std::memcpy(image.data() + 276, &conc, 4);
  PutText(image, 280, "NaCl");
  ASSERT_EQ(item.Length, static_cast<int32_t>(image.size()));
  const std::vector<uint8_t> file = ReadBytes("solm.dat");
  ASSERT_GE(file.size(), static_cast<size_t>(item.Start + item.Length));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + item.Start, file.begin() + item.Start + item.Length), image);
}

TEST_F(ExperimentTest, FailuresNeverLeaveTheExperimentWithoutAReadableForm) {
  ASSERT_TRUE(OpenNew("ub"));
  const std::vector<int32_t> numbers = RecordExperiment();
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> bundle = ReadBytes("ub.dat");

  // Taking the bundle apart fails when a member cannot be written: the
  // bundle stays a bundle, untouched.
  std::filesystem::create_directory(P("ub.mrk"));
  StimBase::State.ShowAlerts = false;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OpenExisting("ub.dat", true));
  EXPECT_TRUE(NotebookHas("could not un-bundle the bundle file!"));
  EXPECT_EQ(ReadBytes("ub.dat"), bundle);
  ASSERT_TRUE(OpenExisting("ub.dat", false));
  EXPECT_EQ(H().FileKind, 3);
  ExpectSweepsInFile(numbers);
  FileIO::CloseFiles(true);
  std::filesystem::remove(P("ub.mrk"));

  // Member files that cannot be written beside the data file keep nothing
  // out of the bundle made on closing.
  ASSERT_TRUE(OpenExisting("ub.dat", true));
  RecordSweep(NewSeries(), 50);
  std::filesystem::create_directory(P("ub.onl"));
  std::filesystem::remove(P("ub.mrk"));
  std::filesystem::create_directory(P("ub.mrk"));
  FileIO::CloseFiles(true);
  EXPECT_STREQ(HeaderOf("ub.dat").Signature, "DAT2");
  EXPECT_GT(HeaderOf("ub.dat").BundleItems[DataFile::SlotMrk].Length, 0);
  std::filesystem::remove(P("ub.mrk"));
  std::filesystem::remove(P("ub.onl"));
  ASSERT_TRUE(OpenExisting("ub.dat", false));
  std::vector<int32_t> all = numbers;
  all.push_back(50);
  ExpectSweepsInFile(all);
  EXPECT_EQ(MarkerProcs::GetEntries(), 4);
  FileIO::CloseFiles(false);

  // Bundling on close fails (the data file cannot grow past its present
  // size, as on a full disk): the separate member files hold everything.
  ASSERT_TRUE(OpenExisting("ub.dat", true));
  RecordSweep(NewSeries(), 51);
  all.push_back(51);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit cap = old;
  cap.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(P("ub.dat")));
  ASSERT_LT(cap.rlim_cur, old.rlim_cur);
  void (*xfsz)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
  FileIO::CloseFiles(true);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, xfsz);
  EXPECT_STREQ(HeaderOf("ub.dat").Signature, "DAT1");
  EXPECT_TRUE(Exists("ub.pul"));
  EXPECT_TRUE(Exists("ub.mrk"));
  ASSERT_TRUE(OpenExisting("ub.dat", false));
  ExpectSweepsInFile(all);
  EXPECT_EQ(MarkerProcs::GetEntries(), 4);
}

// A member that cannot be written as a separate file (a folder of its name
// beside the data file) does not keep the members from going into the data
// file on closing: the bundle is made straight from the trees, without a
// question, and every sweep and marker is there when the file is reopened.
TEST_F(ExperimentTest, AMemberFileThatCannotBeWrittenIsBundledAllTheSame) {
  struct Case {
    const char* extension;
    int32_t slot;
  };
  const Case cases[] = {{".pul", DataFile::SlotPul}, {".pgf", DataFile::SlotPgf}, {".mrk", DataFile::SlotMrk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string name = std::string("blk") + (c.extension + 1);
    ASSERT_TRUE(OpenNew(name));
    const std::vector<int32_t> numbers = RecordExperiment();
    const std::string member = name + c.extension;
    std::filesystem::remove(P(member));
    ASSERT_TRUE(std::filesystem::create_directory(P(member)));
    StimBase::State.ShowAlerts = true;
    Alert::ClearQuestions();
    Alert::QueueAnswers({2, 2, 2, 2});  // "Abort", should anything ask
    NotebookCapture::ClearLines();
    FileIO::CloseFiles(true);
    EXPECT_TRUE(Alert::Questions().empty());
    EXPECT_FALSE(NotebookHas("Error storing"));
    const DataFileHeader header = HeaderOf(name + ".dat");
    EXPECT_STREQ(header.Signature, "DAT2");
    EXPECT_STREQ(header.BundleItems[c.slot].Extension, c.extension);
    EXPECT_GT(header.BundleItems[c.slot].Length, 0);
    // The folder is not the experiment's: it stays.
    EXPECT_TRUE(std::filesystem::is_directory(P(member)));
    ASSERT_TRUE(OpenExisting(name + ".dat", false));
    ExpectSweepsInFile(numbers);
    EXPECT_EQ(MarkerProcs::GetEntries(), 4);
    FileIO::CloseFiles(false);
  }
}

TEST_F(ExperimentTest, TreeVersionsOfSeparateMembers) {
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("ver"));
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> pul = ReadBytes("ver.pul");
  const std::vector<uint8_t> pgf = ReadBytes("ver.pgf");
  auto withVersion = [](std::vector<uint8_t> file, int32_t version) {
    int32_t levels = 0;
    std::memcpy(&levels, file.data() + 4, 4);
    PutI32(file, 8 + 4 * static_cast<size_t>(levels), version);
    return file;
  };
  struct Case {
    int32_t pulVersion, pgfVersion;
    bool ok, isOld;
    const char* message;
  };
  const Case cases[] = {
      {1000, 1000, true, false, nullptr},
      {9, 1000, true, false, nullptr},
      {1000, 9, false, false, "\"pul\"-file and \"pgf\"-file have different versions!"},
      {1000, 8, false, true, "\"pul\"-file and \"pgf\"-file have different versions!"},
      {8, 8, true, true, nullptr},
  };
  for (const Case& c : cases) {
    WriteBytes("ver.pul", withVersion(pul, c.pulVersion));
    WriteBytes("ver.pgf", withVersion(pgf, c.pgfVersion));
    Alert::ClearMessages();
    char path[256] = {};
    Strings::AssignStd(path, P("ver.dat"));
    bool isOld = false;
    EXPECT_EQ(FileIO::CheckTreeVersions(path, isOld, false), c.ok) << c.pulVersion << " " << c.pgfVersion;
    EXPECT_EQ(isOld, c.isOld) << c.pulVersion << " " << c.pgfVersion;
    if (c.message != nullptr) {
      EXPECT_TRUE(MessagesHave(c.message));
    }
  }
  // A version-8 set is refused when opened.
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OpenExisting("ver.dat", false));
  EXPECT_TRUE(NotebookHas("The old Bravik data file format is no longer supported "));
  EXPECT_FALSE(H().DataFileRec.isOpen);

  // A stimulus tree of a version no writer made: the user is asked whether
  // to convert it; skipping ends the opening without the version-8 refusal.
  WriteBytes("ver.pul", withVersion(pul, 1000));
  WriteBytes("ver.pgf", withVersion(pgf, 1001));
  for (const int32_t answer : {3, 2}) {
    SCOPED_TRACE(answer == 3 ? "Skip" : "Convert");
    Alert::ClearQuestions();
    Alert::ClearMessages();
    Alert::QueueAnswers({answer});
    NotebookCapture::ClearLines();
    EXPECT_FALSE(OpenExisting("ver.dat", false));
    ASSERT_FALSE(Alert::Questions().empty());
    EXPECT_EQ(Alert::Questions().front().text, "WARNING - Unknown 'Stim'-version: 1001");
    EXPECT_FALSE(NotebookHas("The old Bravik data file format is no longer supported "));
    EXPECT_EQ(MessagesHave("\"pul\"-file and \"pgf\"-file have different versions!"), answer == 2);
    EXPECT_FALSE(H().DataFileRec.isOpen);
  }
}

TEST_F(FilesTest, ReadOnlyRulesOfTheConfigurationFiles) {
  Strings::AssignStd(Setup::Settings.PgfFile, P("missing.pgf"));
  Strings::AssignStd(Setup::Settings.ProtocolFile, P("missing.pro"));
  FileIO::SetupReadOnly();
  FileIO::PgfReadOnly();
  FileIO::ProtReadOnly();
  FileIO::SolFileReadOnly();
  EXPECT_TRUE(FileIO::PgfIsReadOnly);
  EXPECT_FALSE(FileIO::ProtIsReadOnly);
  EXPECT_FALSE(FileIO::SolIsReadOnly);
  WriteBytes("pool.pgf", {1});
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool.pgf"));
  FileIO::PgfReadOnly();
  EXPECT_FALSE(FileIO::PgfIsReadOnly);
}

TEST_F(ExperimentTest, NotStoredTailsAndDeferredRewrites) {
  ASSERT_TRUE(OpenNew("tail"));
  SeriesRecord* series = NewSeries();
  RecordSweep(series, 1);
  SweepRecord* second = RecordSweep(series, 2);
  // The last traces are not to be stored: exactly those go, the series stays.
  Tree::SetStore(Tree::Get(second, 2), false);
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  bool changed = false;
  FileIO::RemoveNonStored(group, changed, true);
  EXPECT_EQ(Tree::Entries(second), 1);
  EXPECT_EQ(Tree::Entries(series), 2);
  EXPECT_FALSE(changed);

  // With flushing only on Update File, a removal leaves the data tree file
  // untouched until the next store, which rewrites it whole.
  Setup::Settings.FileFlush = 0;
  const std::vector<uint8_t> before = ReadBytes("tail.pul");
  ASSERT_TRUE(FileIO::Remove(Tree::Get(second, 1), false, true));
  EXPECT_EQ(ReadBytes("tail.pul"), before);
  EXPECT_EQ(H().ViveroTree->FileEnd, 0);
  FileIO::DoUpdate();
  EXPECT_LT(ReadBytes("tail.pul").size(), before.size());
  EXPECT_EQ(H().WritePos, 256 + 2 * 2 * 8);

  // Info lists the state and the free space, and the header only while
  // the option key is held (as the display reports it with its input).
  NotebookCapture::ClearLines();
  FileIO::DoInfo();
  EXPECT_TRUE(NotebookHas("Storing to disk ENABLED,"));
  EXPECT_TRUE(NotebookHas("read-write file:  \"" + P("tail.dat") + "\"."));
  EXPECT_FALSE(NotebookHas("bundle file - signature: DAT1"));
  ToolkitTypes::EventRecord event{};
  ToolkitEvents::PostKeyDown(0, 0x3A, ToolkitTypes::optionKey);  // the option key
  ToolkitEvents::WaitNextEvent(0xFFFF, event, 0);
  NotebookCapture::ClearLines();
  FileIO::DoInfo();
  EXPECT_TRUE(NotebookHas("bundle file - signature: DAT1"));
  ToolkitEvents::PostKeyUp(0, 0x3A, 0);
  ToolkitEvents::WaitNextEvent(0xFFFF, event, 0);
}

TEST_F(ExperimentTest, TheNotebookTravelsInTheBundle) {
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  ASSERT_NE(Shell::List, nullptr);
  TermIO::InitModule();
  Setup::Settings.NotebookAutoStore = true;
  ASSERT_TRUE(OpenNew("nb"));
  TermIO::WriteLine("note of the experiment");
  RecordSweep(NewSeries(), 1);
  // Growing: the notebook is a member file of its own.
  EXPECT_TRUE(Exists("nb.txt"));
  FileIO::CloseFiles(true);
  EXPECT_FALSE(Exists("nb.txt"));
  const DataFileHeader header = HeaderOf("nb.dat");
  const BundleItem& item = header.BundleItems[DataFile::SlotTxt];
  EXPECT_STREQ(item.Extension, ".txt");
  ASSERT_GT(item.Length, 0);
  // It is the last member.
  EXPECT_EQ(static_cast<size_t>(item.Start + item.Length), ReadBytes("nb.dat").size());
  const std::vector<uint8_t> bytes = ReadBytes("nb.dat");
  const std::string text(bytes.begin() + item.Start, bytes.begin() + item.Start + item.Length);
  EXPECT_NE(text.find("note of the experiment"), std::string::npos);

  // Reopened read-only, the notebook comes back from the bundle.
  TermWindow::ClearNotebook();
  ASSERT_TRUE(OpenExisting("nb.dat", false));
  bool found = false;
  for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
    char line[256] = {};
    BufferText::Get(Shell::List, i, line);
    if (std::string(line).find("note of the experiment") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
  FileIO::CloseFiles(true);
  Buffer::Delete(Shell::List);
}

// A Notebook that cannot be saved when the experiment is closed (its ".txt"
// member cannot be written, "UseBundle" off) stays in the Notebook, and the
// failure is reported.
TEST_F(ExperimentTest, ANotebookThatCannotBeSavedIsKept) {
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  ASSERT_NE(Shell::List, nullptr);
  TermIO::InitModule();
  Setup::Settings.NotebookAutoStore = true;
  Setup::Settings.UseBundle = false;
  ASSERT_TRUE(OpenNew("keep"));
  RecordSweep(NewSeries(), 1);
  TermIO::WriteLine("note of the experiment");
  ASSERT_TRUE(std::filesystem::remove(P("keep.txt")));
  ASSERT_TRUE(std::filesystem::create_directory(P("keep.txt")));
  Alert::ClearMessages();
  FileIO::CloseFiles(true);
  EXPECT_TRUE(MessagesHave("Saving Failed:"));
  EXPECT_TRUE(NotebookHas("## The Notebook could not be saved: it is kept. ##"));
  bool found = false;
  for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
    char line[256] = {};
    BufferText::Get(Shell::List, i, line);
    if (std::string(line).find("note of the experiment") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
  // The trees were stored all the same.
  ASSERT_TRUE(OpenExisting("keep.dat", false));
  ExpectSweepsInFile({1});
  FileIO::CloseFiles(false);
  Buffer::Delete(Shell::List);
}

// With "Auto Store", opening an experiment replaces the Notebook with the
// one stored with it. Lines no file has yet are not lost by that: written
// between two experiments, they go on behind the Notebook of one opened for
// reading; written while that one is open (it stores nothing), they stay
// for the next experiment's Notebook and are stored with it, each once.
TEST_F(ExperimentTest, OpeningAnExperimentKeepsTheNotebookLinesNoFileHasYet) {
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  ASSERT_NE(Shell::List, nullptr);
  TermIO::InitModule();
  Setup::Settings.NotebookAutoStore = true;
  TermWindow::SetClearEnable(false);
  auto count = [](const std::string& text) {
    int32_t n = 0;
    for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
      char line[256] = {};
      BufferText::Get(Shell::List, i, line);
      n += std::string(line).find(text) != std::string::npos ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(OpenNew("first"));
  TermIO::WriteLine("note of the first");
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  EXPECT_EQ(count("note of the first"), 0) << "stored with the experiment and cleared";
  TermIO::WriteLine("written between experiments");
  ASSERT_TRUE(OpenExisting("first.dat", false));
  EXPECT_EQ(count("note of the first"), 1) << "the experiment's own Notebook";
  EXPECT_EQ(count("written between experiments"), 1);
  TermIO::WriteLine("written while reading");
  FileIO::CloseFiles(true);
  ASSERT_TRUE(OpenNew("second"));
  EXPECT_EQ(count("written between experiments"), 1);
  EXPECT_EQ(count("written while reading"), 1);
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  const std::vector<uint8_t> bytes = ReadBytes("second.dat");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("written between experiments"), std::string::npos);
  EXPECT_NE(text.find("written while reading"), std::string::npos);
  Buffer::Delete(Shell::List);
}

// A Notebook that cannot be saved with the experiment when the program ends
// (its ".txt" member cannot be written, "UseBundle" off: as on a full disk)
// is written into a file of its own in the settings' folder, named on the
// Notebook (and the terminal), rather than lost with the program.
TEST_F(ExperimentTest, ANotebookThatCannotBeSavedAtTheEndIsKeptInAFileOfItsOwn) {
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  ASSERT_NE(Shell::List, nullptr);
  TermIO::InitModule();
  Setup::Settings.NotebookAutoStore = true;
  Setup::Settings.UseBundle = false;
  std::filesystem::create_directories(P("common"));
  Strings::AssignStd(Setup::Settings.CommonPath, P("common") + "/");
  ASSERT_TRUE(OpenNew("end"));
  RecordSweep(NewSeries(), 1);
  TermIO::WriteLine("note about the fault");
  ASSERT_TRUE(std::filesystem::remove(P("end.txt")));
  ASSERT_TRUE(std::filesystem::create_directory(P("end.txt")));
  FileIO::Shutdown();  // the program's end
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(P("common"))) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::path(kept[0]).filename().string().rfind("Notebook kept ", 0), 0u) << kept[0];
  const std::vector<uint8_t> bytes = ReadBytes(kept[0].substr(dir_.size() + 1));
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("note about the fault"), std::string::npos);
  EXPECT_TRUE(NotebookHas("it is kept in \"" + kept[0] + "\""));
  Buffer::Delete(Shell::List);
}

// The Notebook's "Clear when Saved" switch survives the experiment's own
// saves of the Notebook (the first series, Update File): they never clear
// the Notebook, the switch stays on for the user's own saves, and the
// setting that the configuration file keeps stays on.
TEST_F(ExperimentTest, StoringTheExperimentKeepsClearWhenSaved) {
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  ASSERT_NE(Shell::List, nullptr);
  TermIO::InitModule();
  TermWindow::SetClearEnable(false);
  TermWindow::ClearWhenSaved();  // the user checks "Clear when Saved"
  ASSERT_TRUE(TermWindow::ClearingEnabled);
  Setup::Settings.TermIOClear = false;  // as the configuration file had it
  Setup::Settings.NotebookAutoStore = true;
  ASSERT_TRUE(OpenNew("clr"));
  TermIO::WriteLine("note of the experiment");
  auto notebookHolds = [](const std::string& text) {
    for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
      char line[256] = {};
      BufferText::Get(Shell::List, i, line);
      if (std::string(line).find(text) != std::string::npos) return true;
    }
    return false;
  };
  RecordSweep(NewSeries(), 1);  // the first series writes the whole file set
  ASSERT_TRUE(Exists("clr.txt"));
  EXPECT_TRUE(TermWindow::ClearingEnabled);
  EXPECT_TRUE(Setup::Settings.TermIOClear);
  EXPECT_TRUE(notebookHolds("note of the experiment"));
  FileIO::DoUpdate();
  EXPECT_TRUE(TermWindow::ClearingEnabled);
  EXPECT_TRUE(Setup::Settings.TermIOClear);
  EXPECT_TRUE(notebookHolds("note of the experiment"));
  // The user's own save clears it.
  char name[256] = {};
  Strings::AssignStd(name, P("own.txt"));
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  EXPECT_FALSE(notebookHolds("note of the experiment"));
  FileIO::CloseFiles(false);
  TermWindow::SetClearEnable(false);
  Buffer::Delete(Shell::List);
}

// Opening an experiment points the Notebook's own Save at the experiment's
// ".txt", whether the Notebook had no file name yet or kept one from an
// earlier save in this run; with "Clear when Saved" the text is in that file
// before the Notebook is cleared. An experiment without Notebook text leaves
// no name behind (Save then names the file after the title).
TEST_F(ExperimentTest, OpeningAnExperimentNamesTheNotebooksFile) {
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  ASSERT_NE(Shell::List, nullptr);
  TermIO::InitModule();
  auto notebookHolds = [](const std::string& text) {
    for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
      char line[256] = {};
      BufferText::Get(Shell::List, i, line);
      if (std::string(line).find(text) != std::string::npos) return true;
    }
    return false;
  };
  auto fileHolds = [this](const std::string& name, const std::string& text) {
    const std::vector<uint8_t> bytes = ReadBytes(name);
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
  };
  // Two experiments: one with its Notebook in the bundle, one without.
  Setup::Settings.NotebookAutoStore = true;
  TermWindow::FileName[0] = 0;
  TermWindow::SetClearEnable(false);
  ASSERT_TRUE(OpenNew("nbs"));
  TermIO::WriteLine("note of the experiment");
  RecordSweep(NewSeries(), 1);  // stores the Notebook with the new experiment
  // From then on the user's own Save goes to the experiment's ".txt" too.
  TermIO::WriteLine("later note");
  ASSERT_TRUE(TermWindow::SaveNotebook());
  EXPECT_TRUE(fileHolds("nbs.txt", "later note"));
  FileIO::CloseFiles(true);
  Setup::Settings.NotebookAutoStore = false;
  ASSERT_TRUE(OpenNew("bare"));
  RecordSweep(NewSeries(), 1);
  FileIO::CloseFiles(true);
  Setup::Settings.NotebookAutoStore = true;

  for (const bool earlierSave : {false, true}) {
    SCOPED_TRACE(earlierSave ? "after an earlier save" : "first save");
    TermWindow::ClearNotebook();
    TermWindow::SetClearEnable(false);
    if (earlierSave) {
      // The user saved the Notebook under a name of their own before.
      Strings::AssignStd(TermWindow::FileName, P("earlier.txt"));
      ASSERT_TRUE(TermWindow::SaveNotebook());
    } else {
      TermWindow::FileName[0] = 0;
    }
    ASSERT_TRUE(OpenExisting("nbs.dat", false));
    ASSERT_TRUE(notebookHolds("note of the experiment"));
    std::filesystem::remove(P("nbs.txt"));
    TermWindow::ClearWhenSaved();  // "Clear when Saved" on
    ASSERT_TRUE(TermWindow::SaveNotebook());
    EXPECT_TRUE(fileHolds("nbs.txt", "note of the experiment"));
    EXPECT_FALSE(notebookHolds("note of the experiment"));
    EXPECT_FALSE(Exists("nbs.txt.txt"));
    if (earlierSave) {
      EXPECT_FALSE(fileHolds("earlier.txt", "note of the experiment"));
    }
    FileIO::CloseFiles(false);
  }

  // Nothing to load: the name of the experiment opened before is dropped.
  TermWindow::SetClearEnable(false);
  ASSERT_TRUE(OpenExisting("nbs.dat", false));
  ASSERT_TRUE(OpenExisting("bare.dat", false));
  EXPECT_STREQ(TermWindow::FileName, "");
  FileIO::CloseFiles(false);
  Buffer::Delete(Shell::List);
}

// ---- names ----

TEST_F(FilesTest, AutomaticNames) {
  RealTime::DateTimeRecord now{};
  RealTime::SecondsToDateTime(RealTime::ToT1904(RealTime::GetTime()), now);
  char date2[16];
  std::snprintf(date2, sizeof date2, "%04d-%02d-%02d", now.year, now.month, now.day);
  struct Case {
    std::string descriptor;
    std::string user;
    int32_t offset;
    bool ok;
    std::string result;
  };
  const Case cases[] = {
      {"[USER]_[DATE2]_[001]", "anna", 0, true, "anna_" + std::string(date2) + "_001"},
      {"[USER3]x", "Johnson", 0, true, "Johx"},
      {"[USER3]x", "", 0, true, "Usex"},
      {"<USER>x]", "ab", 0, false, "abx\"]\" without preceding \"[\" in Name Descriptor."},
      {"[001]", "", 4, true, "005"},
      {"[99]", "", 1, false, "index overflow."},
      {"[9]", "", 0, true, "9"},
      {"abc]", "", 0, false, "abc\"]\" without preceding \"[\" in Name Descriptor."},
      {"[DATE", "", 0, false, "Closing \"]\" is missing in Name Descriptor."},
      {"<DATE", "", 0, false, "Closing \">\" is missing in Name Descriptor."},
      {"[[x]]", "", 0, false, "Nesting of \"[\" or \"<\" not allowed in Name Descriptor."},
      {"a/b", "", 0, false, "Illegal character in Name Descriptor: '/', '\\', ':'"},
      {"[NAME]", "", 0, false, "unknown \"[NAME]\" in Name Descriptor."},
      {"[DATE=YYY]", "", 0, false, "Error of DATE string in Name Descriptor."},
      {"[DATE=D]", "", 0, false, "Error of DATE string in Name Descriptor."},
      {"", "", 0, false, "Name is empty."},
  };
  for (const Case& c : cases) {
    char name[256] = {};
    char descriptor[80] = {};
    Strings::AssignStd(descriptor, c.descriptor);
    bool hasCounter = false;
    bool tooLong = false;
    EXPECT_EQ(FileIO::GetAutoName(name, Strings::CStr::Of(c.user), descriptor, c.offset, false, hasCounter, tooLong),
              c.ok)
        << c.descriptor;
    EXPECT_EQ(std::string(name), c.result) << c.descriptor;
  }
  // The date pattern and the time terms have their documented widths.
  char name[256] = {};
  bool hasCounter = false;
  bool tooLong = false;
  ASSERT_TRUE(FileIO::GetAutoName(name, "", "[DATE=DD.MMM.YY]|[DATE=YYYY/MM]|[TIME2]", 0, false, hasCounter, tooLong));
  const std::string text = name;
  EXPECT_EQ(text.size(), std::string("10.Dec.26|2026-12|090507").size());
  EXPECT_EQ(text[2], '.');
  EXPECT_EQ(text[6], '.');
  EXPECT_EQ(text.substr(10, 4), std::to_string(now.year));
  // A descriptor longer than its capacity.
  char longDescriptor[80];
  std::memset(longDescriptor, 'a', sizeof longDescriptor);
  EXPECT_FALSE(FileIO::GetAutoName(name, "", longDescriptor, 0, false, hasCounter, tooLong));
  EXPECT_TRUE(tooLong);
  EXPECT_STREQ(name, "Name descriptor is too long (max=79).");

  // Making a free name counts up; without a counter an existing file fails.
  Strings::AssignStd(Setup::Settings.UserName, "anna");
  const std::string folder = dir_ + "/";
  char path[256] = {};
  ASSERT_TRUE(FileIO::MakeAutoName(path, Strings::CStr::Of(folder), ".dat", "[USER]_[01]", false, false));
  EXPECT_EQ(std::string(path), folder + "anna_01.dat");
  WriteBytes("anna_01.dat", {1});
  ASSERT_TRUE(FileIO::MakeAutoName(path, Strings::CStr::Of(folder), ".dat", "[USER]_[01]", false, false));
  EXPECT_EQ(std::string(path), folder + "anna_02.dat");
  StimBase::State.ShowAlerts = false;
  EXPECT_FALSE(FileIO::MakeAutoName(path, Strings::CStr::Of(folder), ".dat", "anna_01", false, false));
  EXPECT_TRUE(NotebookHas("Auto-naming failed: file already exists."));
  EXPECT_TRUE(FileIO::MakeAutoName(path, Strings::CStr::Of(folder), ".dat", "anna_01", true, false));

  // The automatic name of a new data file in a folder so deep that the name
  // does not fit a path is refused, not cut (cut, every counter value would
  // give the same file).
  std::string deep = dir_;
  while (deep.size() < 250) {
    deep += "/" + std::string(std::min<size_t>(100, 250 - deep.size()), 'd');
    ASSERT_TRUE(std::filesystem::create_directory(deep));
  }
  Strings::AssignStd(Setup::Settings.DataFile, deep + "/x.dat");
  Strings::AssignStd(Setup::Settings.NameDescr, "[USER]_[001]");
  NotebookCapture::ClearLines();
  path[0] = 0;
  EXPECT_FALSE(FileIO::DoAutoName(path));
  EXPECT_TRUE(NotebookHas("Auto-naming failed: path too long."));
  EXPECT_STREQ(path, "");
}

TEST_F(FilesTest, FileNameChecksAndHiddenPaths) {
  StimBase::State.ShowAlerts = false;
  EXPECT_TRUE(FileIO::CheckFilename("/Users/lab/exp1.dat"));
  EXPECT_FALSE(FileIO::CheckFilename("/Users/lab/a:b.dat"));
  const std::string longName(130, 'n');
  NotebookCapture::ClearLines();
  EXPECT_FALSE(FileIO::CheckFilename(Strings::CStr::Of("/x/" + longName)));
  EXPECT_TRUE(NotebookHas("Filename too long (max. 127 characters):"));
  EXPECT_TRUE(NotebookHas("   \"" + longName.substr(0, 100)));

  EXPECT_TRUE(FileIO::IsHidden("/Users/lab/Private$/exp1.dat", true));
  EXPECT_FALSE(FileIO::IsHidden("/Users/lab/exp$.dat", true));
  NotebookCapture::ClearLines();
  FileIO::WriteFileName("/Users/lab/Private$/exp1.dat");
  TermIO::WriteLn();
  FileIO::WriteFileName("/Users/lab/Private$/");
  TermIO::WriteLn();
  ASSERT_EQ(NotebookCapture::Lines().size(), 2u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "exp1.dat");
  EXPECT_EQ(NotebookCapture::Lines()[1].text, "HIDDEN");
}

// "Open Modify..." in the File menu, picked with the mouse, the file chosen
// in the file chooser: a tree file that is cut short names its tree, with
// the tree layer's text after it, as merging the same file does.
class FileMenuOpenTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    FileIO::ModuleInit();
    IOBase::Initialize();
    dir_ = frametest::TempFolder() + "/filemenuopen";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Setup::Settings = Setup::SettingsRecord{};
    Setup::Settings.UseBundle = false;  // the trees stay in files of their own
    StimBase::State.ShowAlerts = true;
    StimBase::State.Acquiring = StimBase::State.ActionRunning = StimBase::State.GlpMode = false;
    menus_.Install();
    ToolkitDialogs::SetResponder(&Answer, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    menus_.Remove();
    std::filesystem::remove_all(dir_);
    FrameworkFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }
  // The chooser: the folder and the name typed, then its choose button
  // clicked; alerts: their first button.
  static bool Answer(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<FileMenuOpenTest*>(user);
    if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select ", 0) == 0) {
      ToolkitDialogs::SetDialogItemText(d, 5, (self->dir_ + "/").c_str());
      ToolkitDialogs::SetDialogItemText(d, 6, "cut.dat");
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      return false;
    }
    itemHit = 1;
    return true;
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  menutest::ProgramMenus menus_;
  std::string dir_;
};

TEST_F(FileMenuOpenTest, ATreeFileCutShortNamesItsTree) {
  Strings::AssignStd(Setup::Settings.DataFile, P("cut.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  // Two series: an experiment with recordings is kept when it is closed.
  TreeHandle& h = StimBase::State.DataFile;
  for (int32_t s = 0; s < 2; ++s) {
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1)), series, 0));
  }
  for (int32_t i = 1; i <= 3; ++i) {
    int32_t index = 0;
    char error[128] = {};
    ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 100.0 * i, "a marker", index, error)) << error;
  }
  FileIO::CloseFiles(true);
  struct Case {
    const char* extension;
    const char* text;
  };
  const Case cases[] = {{".pul", "Error reading Vivero Tree: "},
                        {".pgf", "Error reading Stim Tree: "},
                        {".mrk", "Error reading Marker Tree: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string member = P(std::string("cut") + c.extension);
    ASSERT_TRUE(std::filesystem::exists(member));
    const auto size = std::filesystem::file_size(member);
    std::filesystem::copy_file(member, member + ".good", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(member, size - 3);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    menutest::Pick(ModMenus::FileMenu, "Open Modify...");
    EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
    std::string line;
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.rfind("Error reading ", 0) == 0) line = l.text;
    }
    EXPECT_EQ(line.rfind(c.text, 0), 0u) << line;
    EXPECT_GT(line.size(), std::string(c.text).size()) << "the tree layer's text follows";
    EXPECT_NE(std::find(Alert::Messages().begin(), Alert::Messages().end(), line), Alert::Messages().end())
        << "shown as an alert";
    std::filesystem::rename(member + ".good", member);
    FileIO::CloseFiles(false);
  }
}

}  // namespace
