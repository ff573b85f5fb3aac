// A series recorded on the simulated rig (the model-9/10 board with the
// model cell, the real sweep cycle storing into an experiment file),
// exported by a partner of the batch link: its blocks go into
// "Q9Batch.In" of a running receiver, the written files are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/RealTime.h"
#include "export/Export.h"
#include "export/base/ExpBase.h"
#include "hooks/RunControl.h"
#include "records/Tree.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "replay/TreeProcs.h"
#include "shell/ControlDialog.h"
#include "tests/export/ExportReaders.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/remote/RemoteCommandRigFixture.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"

namespace {

using namespace rigtest;
namespace fs = std::filesystem;

// A folder swapped for a link to elsewhere by another program at the
// moment the export asks whether to stop, before its first binary wave.
struct Swap {
  static inline std::string folder, target;
  static inline bool done = false;
  static bool AtFirstTrace() {
    if (!done && fs::is_directory(folder)) {
      fs::rename(folder, folder + ".real");
      fs::create_directory_symlink(target, folder);
      done = true;
    }
    return false;
  }
};

class RemoteExportRig : public ProtRunRigFixture, protected remoterig::PartnerLink {
 protected:
  RemoteTest::TempFolder outside;  // the canary: never below a configured folder

  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartReplayTree());
    ExpBase::InitModule();
    Export::ModuleInit();
    ASSERT_NO_FATAL_FAILURE(StartPartnerLink(P("batch")));
    // Two sweeps of the step: 10 ms at -70 mV, 50 ms at 0 mV, 10 ms at
    // -70 mV, sampled every 100 us.
    step->NumberSweeps = 2;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ASSERT_TRUE(RunProtocol()) << Lines();
    series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(Tree::Entries(series), 2);
    auto& s = Setup::Settings;
    s.ExportSweep = true;
    s.ExportStimulus = false;
    s.ExportOnline = 0;
    s.ScientUnits = true;
    s.ASCIIHeaders = true;
    Strings::Assign(s.ASCIISeparator, ", ");
    s.StartTime = 0.0;
    s.EndTime = 1.0;
    s.IgorGraph = false;
    s.IgorLayout = false;
    s.IgorOS = 2;
  }
  void TearDown() override {
    RemoteTest::StopBatchLink();
    ExpBase::InitModule();
    FileIO::CloseFiles(false);
    TreeProcs::Shutdown();
    TreeProcs::InitModules();
    ProtRunRigFixture::TearDown();
  }

  std::vector<std::string> Canary() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outside.path))
      names.push_back(e.path().string() + ":" + (e.is_regular_file() ? RemoteTest::ReadBytes(e.path().string()) : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  SeriesRecord* series = nullptr;
};

// The group the partner targets is exported whole, each sweep's stimulus
// column changing at the sample where its segment starts: sample k belongs
// to the segment whose [start, end) holds k x 100 us.
TEST_F(RemoteExportRig, TheTargetSetByThePartnerIsExportedWithItsStimulus) {
  Setup::Settings.ExportTarget = 0;
  Setup::Settings.ExportStimulus = true;
  EXPECT_EQ(Exchange({"SetTarget 1,1,1,1,1,TRUE,FALSE", "GetTarget", "Export OVERWRITE \"group.asc\""}),
            (std::vector<std::string>{"SetTarget  Done", "GetTarget  1,1,1,1,1", "Export Done"}))
      << ExpBase::Error << Lines();
  const std::vector<std::string> lines = exporttest::ReadLines(P("group.asc"));
  ASSERT_FALSE(lines.empty());
  int32_t sweeps = 0;
  std::map<int32_t, double> stimulus;  // of the first sweep
  for (const std::string& line : lines) {
    if (line.rfind("\"Index\"", 0) == 0) {
      ++sweeps;
      continue;
    }
    const std::vector<std::string> f = exporttest::SplitFields(line);
    if (sweeps != 1 || f.size() != 4u) continue;
    stimulus[std::stoi(f[0])] = std::stod(f[3]);
  }
  EXPECT_EQ(sweeps, 2) << "both sweeps of the group";
  ASSERT_EQ(stimulus.size(), 700u);
  for (const auto& [k, expected] : std::map<int32_t, double>{
           {0, -0.07}, {99, -0.07}, {100, 0.0}, {599, 0.0}, {600, -0.07}, {699, -0.07}})
    EXPECT_NEAR(stimulus[k], expected, 1e-9) << "sample " << k;
}

// A binary wave of a display window that does not start at the sweep's
// start holds the window's start, as the text file's scaling line does;
// a "_Waves" folder that is a link to elsewhere is not written through.
TEST_F(RemoteExportRig, BinaryWavesHoldTheirWindowsStartAndStayInside) {
  TreeProcs::NewSelection(Tree::Get(series, 1), false);
  Setup::Settings.ExportTarget = 1;
  Setup::Settings.IgorMode = 1;
  Setup::Settings.StartTime = 0.25;
  Setup::Settings.EndTime = 1.0;
  EXPECT_EQ(Exchange({"Export OVERWRITE \"window.itx\""}), std::vector<std::string>{"Export Done"})
      << ExpBase::Error << Lines();
  std::map<std::string, std::pair<double, double>> scales;
  exporttest::IgorTextWaves(exporttest::ReadLines(P("window.itx")), scales);
  ASSERT_EQ(scales.size(), 1u);
  const double x0 = scales.begin()->second.first;
  EXPECT_GT(x0, 0.01) << "the window starts a quarter into the sweep";
  std::vector<std::string> waves;
  for (const auto& e : fs::directory_iterator(P("window_Waves"))) waves.push_back(e.path().string());
  ASSERT_EQ(waves.size(), 1u);
  const std::string bytes = RemoteTest::ReadBytes(waves[0]);
  ASSERT_GT(bytes.size(), 80u);
  // The version word tells the byte order; the x start is the real at 72.
  const bool swapped = bytes[0] == 0;
  uint8_t raw[8] = {};
  std::memcpy(raw, bytes.data() + 72, 8);
  if (swapped) std::reverse(raw, raw + 8);
  double xStart = 0.0;
  std::memcpy(&xStart, raw, 8);
  EXPECT_NEAR(xStart, x0, 1e-12);

  fs::create_directory_symlink(outside.path, P("linked_Waves"));
  const auto before = Canary();
  const std::vector<std::string> answer = Exchange({"Export OVERWRITE \"linked.itx\""});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].rfind("Export error: ", 0), 0u) << answer[0];
  EXPECT_EQ(Canary(), before);
}

// The "_Waves" folder is made and checked, then swapped for a link to
// outside before the first wave is written: the waves are refused, not
// written through the link.
TEST_F(RemoteExportRig, AWavesFolderSwappedDuringTheExportLeadsNowhere) {
  TreeProcs::NewSelection(Tree::Get(series, 1), false);
  Setup::Settings.ExportTarget = 1;
  Setup::Settings.IgorMode = 1;
  const auto before = Canary();
  Swap::folder = P("race_Waves");
  Swap::target = outside.path;
  Swap::done = false;
  RunControl::Procs procs{};
  procs.Aborted = &Swap::AtFirstTrace;
  RunControl::SetProcs(procs);
  const std::vector<std::string> answer = Exchange({"Export OVERWRITE \"race.itx\""});
  ControlDialog::InstallRunControl();
  EXPECT_TRUE(Swap::done);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].rfind("Export error: ", 0), 0u) << answer[0];
  EXPECT_EQ(Canary(), before);
}

}  // namespace
