// Disks that fill up or cannot be written, on the simulated rig
// (ProtRunRigFixture.h): the experiment lives on a small tmpfs of its own
// (SmallDisk.h). A protocol records a long series into it until the disk is
// full: the series stops with the file layer's message, every sweep the
// program kept reads back with the model cell's current, the experiment
// closes and opens again, and the next series into a folder with room
// records normally. An export onto a full disk says so; an experiment in a
// folder that cannot be written is refused or opened read-only.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "files/Convert8to9.h"
#include "export/ExpBravikV8.h"
#include "export/Export.h"
#include "files/Convert8to9.h"
#include "export/base/ExpBase.h"
#include "shell/MainMenus.h"
#include "tests/base/FileFaults.h"
#include "tests/base/SmallDisk.h"
#include "tests/protocols/StepSeriesRig.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Printer.h"

namespace {

using namespace rigtest;

constexpr int64_t kSweepBytes = 2 * kPoints;
constexpr int64_t kHeader = 256;  // the data file's header before the samples
constexpr int32_t kLongSweeps = 200;

class DiskFaultRig : public StepSeriesRig {
 protected:
  // A new experiment "run" on a tmpfs of `kb` KB of its own at `folder`,
  // the Notebook and the alerts cleared; `ready` FALSE when the test cannot
  // go on (skipped where no tmpfs may be mounted).
  void ExperimentOnSmallDisk(smalldisk::SmallDisk& disk, const std::string& folder, int32_t kb, bool& ready) {
    ready = false;
    std::string why;
    if (!disk.Mount(folder, std::to_string(kb) + "k", why)) GTEST_SKIP() << why << ": the disk-full series is not run";
    ASSERT_TRUE(NewExperiment(folder + "/run")) << Messages();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ready = true;
  }

  // The Replay window's tree on the experiment (the export's target) and
  // the export's state cleared.
  bool StartExporting() {
    if (!StartReplayTree()) return false;
    ExpBase::InitModule();
    Export::ModuleInit();
    return true;
  }
  // The Replay window's tree taken down and the export's state cleared on
  // every way out of a test that exports.
  struct ReplayTreeDown {
    ~ReplayTreeDown() {
      FileIO::CloseFiles(false);
      TreeProcs::Shutdown();
      TreeProcs::InitModules();
      ExpBase::InitModule();
    }
  };

  // Exports group 1 in the settings' format through a protocol's Export
  // event, over a file of that name.
  void ExportGroupOne() {
    ClearProtocol();
    ProtBase::TextParams& event = Add(ProtBase::Export)->Params.Text;
    Strings::Assign(event.Text2, "1");  // group 1
    event.Flag2 = 1;                    // overwrite
    RunProtocol(30.0);
  }

  // A new experiment at `path`, as File > New names it.
  bool NewExperiment(const std::string& path) {
    FileIO::CloseFiles(true);
    Strings::AssignStd(Setup::Settings.DataFile, path);
    return FileIO::OpenFiles(false, false, 2, false);
  }

  // The sequences "Big", "Mid" and "Small": each sweep 10 ms at the holding
  // level, 50 ms at its step, 10 ms at the holding level, so that a sweep
  // read back shows which recording its samples are.
  const std::map<std::string, double> steps_ = {{"Big", kStep}, {"Mid", 0.04}, {"Small", 0.02}};
  void StepSequences(int32_t sweeps) {
    for (const auto& [name, step] : steps_) {
      Sequence(name.c_str(), sweeps, {{kHolding, 0.01}, {kHolding + step, 0.05}, {kHolding, 0.01}});
    }
  }
  // Every series of the open experiment as "<sequence> x <sweeps>", each
  // sweep read back from the data file and checked to hold the steady
  // current of the step its own stimulus record plays.
  std::vector<std::string> StepSeriesRead() {
    std::vector<std::string> out;
    const TreeHandle& h = StimBase::State.DataFile;
    for (int32_t g = 1; g <= Tree::Entries(h.ViveroRoot); ++g) {
      void* group = Tree::Get(h.ViveroRoot, g);
      for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
        SCOPED_TRACE("series " + std::to_string(n));
        void* series = Tree::Get(group, n);
        std::string name = "?";
        for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
          auto* played = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
          name = played != nullptr ? Strings::ToStd(played->EntryName) : std::string("?");
          auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
          if (steps_.count(name) == 0 || trace == nullptr) {
            ADD_FAILURE() << "sweep " << w << ": no stimulus of the run, or no trace";
            continue;
          }
          const std::vector<double> v = StoredSamples(trace);
          if (v.size() != static_cast<size_t>(kPoints)) {
            ADD_FAILURE() << "sweep " << w << ": " << v.size() << " samples in the file";
            continue;
          }
          auto mean = [&](size_t from, size_t to) {
            double sum = 0;
            for (size_t i = from; i < to; ++i) sum += v[i];
            return sum / static_cast<double>(to - from);
          };
          const double want = kSteady * steps_.at(name) / kStep;
          EXPECT_NEAR(mean(500, 600) - mean(80, 100), want, 0.1 * want) << name << " sweep " << w;
        }
        out.push_back(name + " x " + std::to_string(Tree::Entries(series)));
      }
    }
    return out;
  }
  // Opens the experiment at `path` again: for modifying, or read only.
  bool Reopen(const std::string& path, bool modify) {
    Strings::AssignStd(Setup::Settings.DataFile, path);
    return FileIO::OpenFiles(true, false, modify ? 4 : 5, false);
  }
};

// A series of "Long" into a tmpfs of each size: the disk fills up at a
// different write each time (the member files the first sweep writes whole,
// the samples of a sweep, or the tree records that follow them). Whichever
// write the disk refuses, the series stops with the file layer's message;
// the sweeps the program keeps are the ones the data file holds whole, minus
// at most the sweep in flight, each with the cell's current; the experiment
// closes, opens again with the same sweeps, and closes once more (one that
// kept no sweep is removed by its close). Then a series into a folder with
// room records normally.
TEST_F(DiskFaultRig, ASeriesThatFillsTheDiskStopsAndKeepsEverySweepBeforeIt) {
  AddSequence("Long", kLongSweeps);
  AddSequence("Short", 3);
  // Sizes in KB, a page (4 KB) apart from 28 on: the disk runs out in the
  // data file's samples at some and in the tree records at others; at 12
  // the first sweep's member files do not fit.
  for (const int32_t kb : {12, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    const std::string folder = P("full" + std::to_string(kb));
    smalldisk::SmallDisk small;
    bool ready = false;
    ExperimentOnSmallDisk(small, folder, kb, ready);
    if (!ready) return;

    EXPECT_TRUE(RecordSeries("Long")) << "the protocol ends" << Messages();
    // The sweeps whose samples the data file holds whole.
    std::error_code ec;
    const int64_t length = static_cast<int64_t>(std::filesystem::file_size(folder + "/run.dat", ec));
    ASSERT_FALSE(ec);
    const int32_t whole = static_cast<int32_t>((length - kHeader) / kSweepBytes);
    const std::vector<int32_t> kept = SeriesRead();
    ASSERT_LE(kept.size(), 1u) << Messages();
    const int32_t sweeps = kept.empty() ? 0 : kept[0];
    EXPECT_LT(sweeps, kLongSweeps) << "the series stopped";
    EXPECT_GE(sweeps, whole - 1) << "at most the sweep in flight is missing" << Messages();
    EXPECT_LE(sweeps, whole);
    EXPECT_TRUE(Said("Storing traces failed.")) << Messages();
    // The disk refused the data file's samples, or the tree file's records.
    EXPECT_TRUE(Said("write error: disk full") || Said("Tree.Store - write error")) << Messages();

    // Closed as the user closes it, opened again: the same sweeps.
    FileIO::CloseFiles(true);
    if (kept.empty()) {
      EXPECT_FALSE(std::filesystem::exists(folder + "/run.dat")) << "an experiment without sweeps is removed";
      continue;
    }
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 4, false)) << Messages();
    EXPECT_EQ(SeriesRead(), kept) << Messages();
    FileIO::CloseFiles(true);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    EXPECT_EQ(SeriesRead(), kept) << "closed twice" << Messages();
    FileIO::CloseFiles(false);
  }
  // The next series, into a folder with room.
  std::filesystem::create_directories(P("room"));
  ASSERT_TRUE(NewExperiment(P("room/run"))) << Messages();
  EXPECT_TRUE(RecordSeries("Short")) << Messages();
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("room/run"));
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
  EXPECT_EQ(SeriesRead(), std::vector<int32_t>{3}) << Messages();
}

// A series recorded with the tree files written only by Update File and the
// close ("After Update File") or at each series' end ("After Series") into
// a disk that fills up: when the series stops, its sweeps are in memory
// only. The user's Close cannot store them (the user answers "Abort" to
// each member file): the experiment stays open and says so, and File > New
// does not close it either; nothing recorded is lost. Once the user has
// made room (a file of theirs on the same disk deleted), Close stores it,
// and it opens again with every sweep the program kept.
TEST_F(DiskFaultRig, AnExperimentWhoseTreesFindNoRoomStaysOpenUntilItIsStored) {
  AddSequence("Long", kLongSweeps);
  for (const int8_t flush : {0, 1}) {
    SCOPED_TRACE(flush == 0 ? "After Update File" : "After Series");
    Setup::Settings.FileFlush = flush;
    const std::string folder = P("trees" + std::to_string(flush));
    smalldisk::SmallDisk small;
    bool ready = false;
    ExperimentOnSmallDisk(small, folder, 128, ready);
    if (!ready) return;
    {
      std::ofstream ballast(folder + "/ballast", std::ios::binary);
      ballast << std::string(65536, 'x');
    }
    EXPECT_TRUE(RecordSeries("Long")) << "the protocol ends" << Messages();
    EXPECT_TRUE(Said("write error: disk full")) << Messages();
    const std::vector<int32_t> kept = SeriesRead();
    ASSERT_EQ(kept.size(), 1u) << Messages();
    ASSERT_GT(kept[0], 0);
    EXPECT_LT(kept[0], kLongSweeps) << "the series stopped";

    Alert::QueueAnswers(std::vector<int32_t>(40, 2));  // "Abort"
    FileIO::DoClose();
    EXPECT_TRUE(Said("Error storing")) << Messages();
    EXPECT_TRUE(Said("## The experiment could not be stored: it stays open. Make room, then close it again. ##"))
        << Messages();
    ASSERT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen) << "not stored: it stays open";
    EXPECT_EQ(SeriesRead(), kept);
    Strings::AssignStd(Setup::Settings.DataFile, P("elsewhere" + std::to_string(flush)));
    EXPECT_FALSE(FileIO::OpenFiles(false, false, 2, false)) << "File > New";
    ASSERT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen);
    EXPECT_EQ(SeriesRead(), kept);
    Alert::QueueAnswers({});

    std::filesystem::remove(folder + "/ballast");
    FileIO::DoClose();
    EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen) << Messages();
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    EXPECT_EQ(SeriesRead(), kept) << "after the close and a reopen" << Messages();
    FileIO::CloseFiles(false);
  }
}

// Quitting over such an experiment, its trees written "After Update File"
// (0) or "After Series" (1): the program ends with the experiment closed.
// Each case runs in a process of its own (the quit ends the program's
// loops).
class DiskFaultQuit : public DiskFaultRig, public ::testing::WithParamInterface<int8_t> {
 protected:
  // A series of "Long" into a small disk whose room a file of the user's
  // ("ballast") takes; the sweeps kept are in memory only.
  std::vector<int32_t> SeriesOnAFullDisk(smalldisk::SmallDisk& small, const std::string& folder, bool& ready) {
    AddSequence("Long", kLongSweeps);
    Setup::Settings.FileFlush = GetParam();
    Setup::Settings.VerifyExit = false;  // the quit asks no question of its own
    Setup::Settings.StoreOnExit = false;
    ExperimentOnSmallDisk(small, folder, 128, ready);
    if (!ready) return {};
    {
      std::ofstream ballast(folder + "/ballast", std::ios::binary);
      ballast << std::string(65536, 'x');
    }
    EXPECT_TRUE(RecordSeries("Long")) << Messages();
    EXPECT_TRUE(Said("write error: disk full")) << Messages();
    const std::vector<int32_t> kept = SeriesRead();
    EXPECT_EQ(kept.size(), 1u) << Messages();
    return kept;
  }
};

// With someone at the rig, Quit over an experiment that cannot be stored
// keeps it open, says so and leaves the program running; once the user has
// made room, Quit stores it and ends the program, and the experiment opens
// again with every sweep kept.
TEST_P(DiskFaultQuit, AQuitWaitsUntilTheExperimentIsStored) {
  const std::string folder = P("quit");
  smalldisk::SmallDisk small;
  bool ready = false;
  const std::vector<int32_t> kept = SeriesOnAFullDisk(small, folder, ready);
  if (!ready) return;
  ASSERT_EQ(kept.size(), 1u);

  Alert::QueueAnswers(std::vector<int32_t>(40, 2));  // "Abort" to each member file
  MainMenus::VerifyShutdown();
  EXPECT_TRUE(Said("## The experiment could not be stored: it stays open. Make room, then close it again. ##"))
      << Messages();
  ASSERT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen) << "not stored: it stays open";
  EXPECT_FALSE(MacEnv::Terminated) << "the program stays";
  EXPECT_LT(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  EXPECT_EQ(SeriesRead(), kept);
  Alert::QueueAnswers({});

  std::filesystem::remove(folder + "/ballast");
  MainMenus::VerifyShutdown();
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen) << Messages();
  Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
  EXPECT_EQ(SeriesRead(), kept) << "after the quit and a reopen" << Messages();
  FileIO::CloseFiles(false);
}

// Nobody to answer (an unattended run, a termination signal): the quit
// cannot wait for room. The program ends and its last close says which
// experiment lost the sweeps held in memory.
TEST_P(DiskFaultQuit, AnUnattendedQuitSaysWhatItCouldNotStore) {
  const std::string folder = P("unattended");
  smalldisk::SmallDisk small;
  bool ready = false;
  const std::vector<int32_t> kept = SeriesOnAFullDisk(small, folder, ready);
  if (!ready) return;
  Alert::Unattended = true;
  MainMenus::VerifyShutdown();
  EXPECT_TRUE(MacEnv::Terminated);
  FileIO::Shutdown();  // the program's end
  Alert::Unattended = false;
  EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
  EXPECT_TRUE(Said("## The experiment \"" + folder + "/run.dat\" could not be stored: the sweeps recorded since it "
                   "was last stored are lost. ##"))
      << Messages();
}

INSTANTIATE_TEST_SUITE_P(Flush, DiskFaultQuit, ::testing::Values<int8_t>(0, 1),
                         [](const ::testing::TestParamInfo<int8_t>& info) {
                           return std::string(info.param == 0 ? "AfterUpdateFile" : "AfterSeries");
                         });

// An export of a recorded series as each writer's file onto a disk that
// cannot hold it: the Export event fails with the writer's message, so the
// run claims no file; the experiment on that disk keeps every sweep through
// a close and a reopen.
TEST_F(DiskFaultRig, AnExportThatFillsTheDiskSaysSoAndLeavesTheExperimentWhole) {
  AddSequence("Thirty", 30);
  struct Case {
    int8_t format;    // "ExportTarget"
    int8_t igorMode;  // "IgorMode": 1 binary wave files, 2 waves in the text file
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, "run_1.asc", "Problems generating ASCII data."},
      {1, 2, "run_1.itx", "Problems generating IGOR data."},
      {1, 1, "run_1.itx", "Problems generating IGOR data."},
      {2, 0, "run_1.mat", "Problems generating MAT-file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.igorMode));
    const std::string folder = P("export" + std::to_string(c.format) + std::to_string(c.igorMode));
    smalldisk::SmallDisk small;
    std::string why;
    if (!small.Mount(folder, "128k", why)) GTEST_SKIP() << why << ": the disk-full export is not run";
    ASSERT_TRUE(NewExperiment(folder + "/run")) << Messages();
    // The Replay window's tree on the experiment: the export's target.
    ReplayTreeDown treeDown;
    ASSERT_TRUE(StartExporting());
    ASSERT_TRUE(RecordSeries("Thirty")) << Messages();
    ASSERT_EQ(SeriesRead(), std::vector<int32_t>{30}) << Messages();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();

    auto& s = Setup::Settings;
    s.ExportTarget = c.format;
    s.IgorMode = c.igorMode;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    ExportGroupOne();
    // The writer's message, which a remote partner's answer also carries.
    EXPECT_TRUE(Said(c.message)) << Messages();
    EXPECT_STREQ(ExpBase::Error, c.message);

    FileIO::CloseFiles(true);
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    EXPECT_EQ(SeriesRead(), std::vector<int32_t>{30}) << Messages();
    FileIO::CloseFiles(false);
  }
}

// What an export leaves in the experiment's folder: every file but the
// experiment's own and the filler, by its path below the folder.
std::map<std::string, std::string> ExportedFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& f : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = f.path().filename().string();
    if (!f.is_regular_file() || name.rfind("run.", 0) == 0 || name == "filler") continue;
    files[std::filesystem::relative(f.path(), folder).string()] = filefaults::Content(f.path().string());
  }
  return files;
}

// The files' names and sizes, and which of them differ from `earlier`.
std::string Differences(const std::map<std::string, std::string>& earlier,
                        const std::map<std::string, std::string>& now) {
  std::string out;
  for (const auto& [name, bytes] : now) {
    const auto was = earlier.find(name);
    if (was == earlier.end()) out += " new " + name + " (" + std::to_string(bytes.size()) + " bytes);";
    else if (was->second != bytes)
      out += " changed " + name + " (" + std::to_string(was->second.size()) + " -> " + std::to_string(bytes.size()) + " bytes);";
  }
  for (const auto& [name, bytes] : earlier)
    if (now.count(name) == 0) out += " gone " + name + ";";
  return out;
}

// An export over an earlier one of the same name (the user's file from the
// day before) onto a full disk and into a folder that cannot be written:
// the writer's message, and every file of the earlier export as it was,
// never emptied or cut where the disk filled; nothing half-written beside
// them. With room again, the export writes the files of both series.
TEST_F(DiskFaultRig, AnExportTheDiskRefusesKeepsTheEarlierFileOfItsName) {
  AddSequence("Short", 3);
  struct Case {
    int8_t format;    // "ExportTarget"
    int8_t igorMode;  // "IgorMode": 1 binary wave files, 2 waves in the text file
    const char* file;
    const char* full;    // the message on a full disk
    const char* locked;  // in a folder that cannot be written
  };
  const Case cases[] = {
      {0, 0, "run_1.asc", "Problems generating ASCII data.", "Opening ASCII file: disk is write protected."},
      {1, 2, "run_1.itx", "Problems generating IGOR data.", "Opening IGOR file: disk is write protected."},
      {1, 1, "run_1.itx", "Problems generating IGOR data.", "Opening IGOR file: disk is write protected."},
      // No room even for the MAT-file's header.
      {2, 0, "run_1.mat", "Opening MAT-file: disk full", "Opening MAT-file: disk is write protected."},
      // The version-8 set: samples, data tree and stimulus tree, which only
      // fit together as the files of one export.
      {5, 0, "runV8.dat", "Bravik v8.6 Export: problems generating dat-file.",
       "Bravik v8.6 Export: Opening dat-file: disk is write protected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.igorMode));
    const std::string folder = P("again" + std::to_string(c.format) + std::to_string(c.igorMode));
    smalldisk::SmallDisk small;
    bool ready = false;
    ExperimentOnSmallDisk(small, folder, 2048, ready);
    if (!ready) return;
    ReplayTreeDown treeDown;
    ASSERT_TRUE(StartExporting());
    if (c.format == 5) {
      // The version-8 trees' record layouts, as the program's start sets them.
      ExpBravikV8::ModuleInit();
      Convert8to9::InitOldModules();
    }
    ASSERT_TRUE(RecordSeries("Short")) << Messages();
    auto& s = Setup::Settings;
    s.ExportTarget = c.format;
    s.IgorMode = c.igorMode;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    auto exportGroup = [&] {
      NotebookCapture::ClearLines();
      Alert::ClearMessages();
      ExportGroupOne();
    };
    exportGroup();
    ASSERT_FALSE(Said(c.full)) << Messages();
    const auto earlier = ExportedFiles(folder);
    ASSERT_GT(earlier.count(c.file), 0u) << Differences({}, earlier) << Messages();
    ASSERT_FALSE(earlier.at(c.file).empty());

    // A second series since: the next export of the group is longer than
    // the room the earlier one takes, so that emptying that file first
    // would not make room for the new one.
    ASSERT_TRUE(RecordSeries("Short")) << Messages();
    const std::string filler = small.Fill();
    exportGroup();
    EXPECT_TRUE(Said(c.full)) << Messages();
    EXPECT_EQ(Differences(earlier, ExportedFiles(folder)), "") << "the earlier export kept whole";
    std::filesystem::remove(filler);

    // Read-only, the experiment open for reading only.
    FileIO::CloseFiles(true);
    std::string why;
    ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    TreeProcs::FileOpenedOrMerged();
    exportGroup();
    EXPECT_TRUE(Said(c.locked)) << Messages();
    EXPECT_EQ(Differences(earlier, ExportedFiles(folder)), "");

    // With room again: the export is written whole, as the first time.
    FileIO::CloseFiles(false);
    ASSERT_TRUE(small.SetReadOnly(false, why)) << why;
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    TreeProcs::FileOpenedOrMerged();
    exportGroup();
    EXPECT_FALSE(Said("Problems generating")) << Messages();
    EXPECT_FALSE(Said(c.full)) << Messages();
    // The files of both series, longer than the earlier ones.
    const auto again = ExportedFiles(folder);
    ASSERT_GT(again.count(c.file), 0u);
    EXPECT_GT(again.at(c.file).size(), earlier.at(c.file).size());
    for (const auto& [name, bytes] : earlier) EXPECT_GT(again.count(name), 0u) << name;
  }
}

// A quiet print of a recorded group (a protocol's Export event in the
// "Printer" format; a remote print runs the same way, without dialogs) onto
// a full disk: the event fails with "Error while printing.", and nothing is
// left beside the experiment, neither a PDF of the printout's name nor a
// half-written one; the experiment keeps its sweeps. With room, the next
// print writes its document whole under the name beside the experiment.
TEST_F(DiskFaultRig, AQuietPrintTheDiskRefusesLeavesNoDocument) {
  AddSequence("Short", 3);
  const std::string folder = P("print");
  smalldisk::SmallDisk small;
  bool ready = false;
  ExperimentOnSmallDisk(small, folder, 2048, ready);
  if (!ready) return;
  ReplayTreeDown treeDown;
  // The printing job, kept for the program's run, let go on every way out.
  struct PrintJobDown {
    ~PrintJobDown() { Printer::Initialize(); }
  } printJobDown;
  ASSERT_TRUE(StartExporting());
  ASSERT_TRUE(RecordSeries("Short")) << Messages();
  auto& s = Setup::Settings;
  s.ExportTarget = 4;  // the printer
  s.ExportSweep = true;
  s.ExportOnline = 0;
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(folder)) out.push_back(f.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string filler = small.Fill();
  const std::vector<std::string> before = names();
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  ExportGroupOne();
  EXPECT_TRUE(Said("Error while printing.")) << Messages();
  EXPECT_STREQ(ExpBase::Error, "Error while printing.");
  EXPECT_EQ(names(), before) << "nothing left by the refused print";
  EXPECT_EQ(SeriesRead(), std::vector<int32_t>{3}) << Messages();

  std::filesystem::remove(filler);
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  ExportGroupOne();
  EXPECT_FALSE(Said("Error while printing.")) << Messages();
  const std::string pdf = filefaults::Content(folder + "/run.pdf");
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos) << "the PDF ends whole";
}

// An experiment in a folder that cannot be written (a read-only file
// system: root is refused too): a new experiment there and opening the
// recorded one for modifying are refused with the file layer's reason; the
// experiment open before is closed with its sweeps stored, nothing is open
// afterwards and nothing in the folder changes; the recorded experiment
// still opens read-only with its sweeps.
TEST_F(DiskFaultRig, AnExperimentInAFolderThatCannotBeWrittenIsRefused) {
  AddSequence("Short", 3);
  const std::string folder = P("locked");
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(folder, "1m", why)) GTEST_SKIP() << why << ": the read-only folder is not made";
  ASSERT_TRUE(NewExperiment(folder + "/kept")) << Messages();
  ASSERT_TRUE(RecordSeries("Short")) << Messages();
  FileIO::CloseFiles(true);
  ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
  auto listing = [&] {
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
      files.emplace_back(f.path().filename().string(), f.file_size());
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = listing();
  std::filesystem::create_directories(P("room"));
  struct Case {
    const char* what;
    uint8_t mode;  // File > New (2), File > Open Modify (4)
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"a new experiment", 2, "new",
       "File could not be opened: \"" + folder + "/new.dat\".: disk is write protected."},
      {"the recorded experiment opened to modify", 4, "kept", "Error opening file (read-write): disk is write protected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An experiment with room is open, one series recorded.
    const std::string open = P("room/") + c.name;
    ASSERT_TRUE(NewExperiment(open)) << Messages();
    ASSERT_TRUE(RecordSeries("Short")) << Messages();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/" + c.name);
    EXPECT_FALSE(FileIO::OpenFiles(false, false, c.mode, false));
    EXPECT_TRUE(Said(c.message)) << Messages();
    EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
    EXPECT_EQ(listing(), before);
    // The experiment open before was closed with its series.
    Strings::AssignStd(Setup::Settings.DataFile, open);
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Messages();
    EXPECT_EQ(SeriesRead(), std::vector<int32_t>{3});
    FileIO::CloseFiles(false);
  }
  Strings::AssignStd(Setup::Settings.DataFile, folder + "/kept");
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false)) << Messages();
  EXPECT_EQ(SeriesRead(), std::vector<int32_t>{3});
}

// A series of long sweeps, each recorded in chunks as it arrives, into a
// tmpfs of each size: the disk fills in a sweep's chunks, or at the tree
// records of a sweep before. The series stops ("Writing data to the file
// failed", or "Storing traces failed." when the tree files refused the
// sweep); closed and opened again, the experiment holds every sweep the
// program kept, but at most the one in flight, each intact, and at least
// every sweep whose samples reached the file whole but the last.
TEST_F(DiskFaultRig, AChunkedSeriesThatFillsTheDiskKeepsEverySweepBeforeIt) {
  // 10 ms, 1 s, 10 ms at 100 us.
  constexpr int32_t kChunkedPoints = 10200;
  Sequence("Chunked", 50, {{kHolding, 0.01}, {kHolding + kStep, 1.0}, {kHolding, 0.01}});
  // At 48 KB the disk fills in the second sweep's chunks; at 68 and 168 KB
  // at a sweep's tree records first.
  for (const int32_t kb : {48, 68, 108, 168}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    const std::string folder = P("chunked" + std::to_string(kb));
    smalldisk::SmallDisk small;
    bool ready = false;
    ExperimentOnSmallDisk(small, folder, kb, ready);
    if (!ready) return;
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Chunked");
    bool chunked = false;
    StartWholeProtocol();
    PassUntilDone(RigClock() + 200.0, [&] { chunked = chunked || Continuous::Running(); });
    EXPECT_FALSE(StimBase::State.ProtocolRunning) << Messages();
    EXPECT_TRUE(chunked);
    std::error_code ec;
    const int64_t length = static_cast<int64_t>(std::filesystem::file_size(folder + "/run.dat", ec));
    ASSERT_FALSE(ec);
    const int32_t whole = static_cast<int32_t>((length - kHeader) / (2 * kChunkedPoints));
    // Every byte of the data file's length is on the disk: a length set
    // before the samples were written leaves a tail the disk never took
    // (a hole, read back as zeros nobody recorded).
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/run.dat").c_str(), &st), 0);
    EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512, static_cast<int64_t>(st.st_size))
        << "the data file's length claims bytes the disk does not hold";
    EXPECT_EQ(st.st_size % 2, 0) << "no half sample";
    const std::vector<int32_t> kept = SeriesRead(kChunkedPoints, true);
    ASSERT_EQ(kept.size(), 1u) << Messages();
    EXPECT_LT(kept[0], 50) << "the series stopped";
    EXPECT_TRUE(Said("## Writing data to the file failed ! -> Acquisition stopped. ##") ||
                Said("Storing traces failed."))
        << Messages();

    FileIO::CloseFiles(true);
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    const std::vector<int32_t> back = SeriesRead(kChunkedPoints, true);
    ASSERT_EQ(back.size(), 1u) << Messages();
    EXPECT_GE(back[0], kept[0] - 1) << "at most the sweep in flight is missing";
    EXPECT_GE(back[0], whole - 1);
    FileIO::CloseFiles(false);
  }
}


// Series of one sweep each recorded into a small disk until it is full,
// the trees written after every sweep ("After Sweeps", the configuration's
// default): a series' only sweep is its last, whose records reach the tree
// file when the series ends. The series take turns among three steps, so
// that each sweep read back shows which recording its samples are. When the
// disk refuses the samples or the tree records of a series, the recording
// stops there ("Storing traces failed."); every series the program kept is
// in the experiment when it opens again, in its order, each with its own
// step's current: the user's Close stores it, or it stays open until the
// user has made room (a file of theirs on the same disk deleted) and closes
// it once more. The disk sizes are 4 KB apart, so that it fills at the
// samples of one sweep and at the tree records of another.
TEST_F(DiskFaultRig, OneSweepSeriesThatFillTheDiskAreAllKeptWhenItOpensAgain) {
  const std::map<std::string, double> steps = {{"Big", kStep}, {"Mid", 0.04}, {"Small", 0.02}};
  const char* const order[] = {"Big", "Mid", "Small"};
  for (const auto& [name, step] : steps) {
    Sequence(name.c_str(), 1, {{kHolding, 0.01}, {kHolding + step, 0.05}, {kHolding, 0.01}});
  }
  // The sequence of every series of the open experiment, each sweep checked
  // to hold the steady current of the step its stimulus record plays.
  auto read = [&]() {
    std::vector<std::string> names;
    const TreeHandle& h = StimBase::State.DataFile;
    void* group = Tree::Get(h.ViveroRoot, 1);
    for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
      SCOPED_TRACE("series " + std::to_string(n));
      void* series = Tree::Get(group, n);
      EXPECT_EQ(Tree::Entries(series), 1);
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
      if (sweep == nullptr) continue;
      auto* played = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
      const std::string name = played != nullptr ? Strings::ToStd(played->EntryName) : std::string("?");
      names.push_back(name);
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      if (steps.count(name) == 0 || trace == nullptr) {
        ADD_FAILURE() << "no stimulus of the run, or no trace";
        continue;
      }
      const std::vector<double> v = StoredSamples(trace);
      if (v.size() != static_cast<size_t>(kPoints)) {
        ADD_FAILURE() << v.size() << " samples in the file";
        continue;
      }
      auto mean = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += v[i];
        return sum / static_cast<double>(to - from);
      };
      const double want = kSteady * steps.at(name) / kStep;
      EXPECT_NEAR(mean(500, 600) - mean(80, 100), want, 0.1 * want) << name;
    }
    return names;
  };
  ASSERT_EQ(Setup::Settings.FileFlush, 2);
  int32_t atTreeRecords = 0;  // sizes whose disk refused a series' tree records
  for (int32_t kb = 36; kb <= 88; kb += 4) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    const std::string folder = P("single" + std::to_string(kb));
    smalldisk::SmallDisk small;
    bool ready = false;
    ExperimentOnSmallDisk(small, folder, kb, ready);
    if (!ready) return;
    {
      std::ofstream ballast(folder + "/ballast", std::ios::binary);
      ballast << std::string(8192, 'x');
    }
    ClearProtocol();
    for (int32_t i = 0; i < 60; ++i) {
      Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, Strings::CStr::Z(order[i % 3]));
    }
    EXPECT_TRUE(RunProtocol(120.0)) << Messages();
    EXPECT_TRUE(Said("Storing traces failed.")) << Messages();
    if (Said("Tree.Store - write error")) ++atTreeRecords;
    const std::vector<std::string> kept = read();
    ASSERT_FALSE(kept.empty()) << Messages();
    ASSERT_LT(kept.size(), 60u) << "the disk filled up";
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], order[i % 3]) << "series " << i + 1;

    FileIO::DoClose();
    if (StimBase::State.DataFile.DataFileRec.isOpen) {
      EXPECT_EQ(read(), kept) << "open until it is stored";
      std::filesystem::remove(folder + "/ballast");
      FileIO::DoClose();
    }
    ASSERT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen) << Messages();
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
    EXPECT_EQ(read(), kept) << "every series kept is in the experiment opened again";
    FileIO::CloseFiles(false);
  }
  EXPECT_GT(atTreeRecords, 0) << "no size filled the disk at the tree records";
}

}  // namespace

namespace {

using namespace rigtest;

// A series recorded "After Sweeps" (its tree files whole on disk), then the
// disk filled, then File > Close: the close tries to join the members into
// the data file behind its samples, and the disk refuses that part-way.
// What the refused attempt wrote behind the samples is no sweep: the data
// file keeps exactly the samples of the sweeps its trees list, and opening
// it for modifying (once there is room) finds nothing behind them to keep.
// A second series then records behind the first, and both read back after
// a close and a reopen, each sweep with its own step's current.
TEST_F(DiskFaultRig, ARefusedBundleLeavesNothingBehindTheSamples) {
  StepSequences(3);
  ASSERT_EQ(Setup::Settings.FileFlush, 2);
  ASSERT_TRUE(Setup::Settings.UseBundle);
  const std::string folder = P("bundle");
  smalldisk::SmallDisk small;
  bool ready = false;
  ExperimentOnSmallDisk(small, folder, 256, ready);
  if (!ready) return;
  EXPECT_TRUE(RecordSeries("Big")) << Messages();
  ASSERT_EQ(StepSeriesRead(), std::vector<std::string>{"Big x 3"}) << Messages();
  // Three sweeps of 700 two-byte samples behind the 256-byte header: the
  // data file's last page has room that a joined member would take.
  const int64_t samples = kHeader + 3 * kSweepBytes;

  const std::string filler = small.Fill();
  FileIO::DoClose();
  ASSERT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen) << Messages();
  std::error_code ec;
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(folder + "/run.dat", ec)), samples)
      << "nothing behind the samples of the listed sweeps";
  std::filesystem::remove(filler);

  NotebookCapture::ClearLines();
  ASSERT_TRUE(Reopen(folder + "/run", true)) << Messages();
  EXPECT_FALSE(Said("bytes behind the sweeps that the trees describe are kept")) << Messages();
  EXPECT_EQ(StepSeriesRead(), std::vector<std::string>{"Big x 3"}) << Messages();
  EXPECT_TRUE(RecordSeries("Small")) << Messages();
  FileIO::DoClose();
  ASSERT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen) << Messages();
  ASSERT_TRUE(Reopen(folder + "/run", false)) << Messages();
  EXPECT_EQ(StepSeriesRead(), (std::vector<std::string>{"Big x 3", "Small x 3"})) << Messages();
  FileIO::CloseFiles(false);
}

}  // namespace
