// Imaging end to end: the acquisition program runs as a child process on
// the simulated rig ("-SIMULATE") with imaging configured (a grating
// monochromator), the batch link as polling sender in the common folder,
// and "Quorlin.app" in its default folder: a launcher script that starts
// the simulated imaging peer. A protocol records a sequence whose camera,
// wavelength and ROI channels the sequence builder made (two sweeps of
// three cycles, two exposures, two ROIs); the peer answers the version
// request, starts the announced series with "ExecuteSequence" and streams
// the frames' ROI values, which the program stores as ROI traces less the
// backgrounds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "sim/imaging/ImagingPeer.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/photometry/ProgramSessionSupport.h"

namespace {

using Vivero::SeriesRecord;
using Vivero::SweepRecord;
using Vivero::TraceRecord;

constexpr int32_t kF = 2, kC = 3, kR = 2, kSweeps = 2;

class ImagingSessionTest : public photosession::ProgramSessionTest {
 protected:
  void TearDown() override {
    Setup::Settings.ImagingKind = 0;
    ProgramSessionTest::TearDown();
  }

  void WriteSettings() {
    DefaultSettings("Img");
    Setup::SettingsRecord& s = Setup::Settings;
    s.ImagingKind = 1;
    s.BatchCommKind = 2;
    s.BatchCommPolling = true;
    s.BatchCommSync = false;
    s.BatchCommNoWrite = true;
    s.BatchCommAddresses = 0;
    Strings::AssignStd(s.BatchCommPath, dir_ + "/");
    Photometry::InitParams(Photometry::Params, 1);
    Photometry::Params.DacFilter = 1;
    Photometry::Params.CameraTrigger = 2;
    Photometry::Params.Background1 = 100.0;
    Photometry::Params.Background2 = 50.0;
    Photometry::Params.CreateRatio = Photometry::Params.CreateCa = true;
    StoreSettings();
  }

  // "Img": the amplifier channel (DA-3) and the imaging channels built by
  // the sequence builder.
  void WritePool() {
    Setup::Settings.HoldOut = 3;
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* sequence = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(sequence, nullptr);
    Strings::Assign(sequence->EntryName, "Img");
    sequence->NumberSweeps = kSweeps;
    sequence->SampleInterval = 1e-4;
    sequence->SweepInterval = 0;
    PhotometryPgf::InitImaging();
    char message[256] = {};
    ASSERT_TRUE(PhotometryPgf::SetImagingParameters(sequence, 340, 380, 0, 0.01, 0.02, 0.02, 0, 0.05, 0.2, false,
                                                    kC, kR, 1, 0, true, false));
    ASSERT_TRUE(PhotometryPgf::ExpandImaging(sequence, message)) << message;
    ASSERT_TRUE(PgfPool::Save());
  }

  void WriteProtocols() {
    WriteRecordProtocol("Img.pro", [](const AddEvent& add) {
      Strings::Assign(add(ProtBase::Series)->Params.Sequence.SequenceName, "Img");
    });
  }

  // "Quorlin.app" starts the peer with the batch folder, its script and log.
  void WriteLauncher(const std::string& script) {
    { std::ofstream(P("quorlin.txt")) << script; }
    {
      std::ofstream launcher(P("Quorlin.app"));
      launcher << "#!/bin/sh\nexec \"" << IMAGING_PEER << "\" \"" << dir_ << "/\" \"" << P("quorlin.txt")
               << "\" \"" << P("quorlin.log") << "\"\n";
    }
    ::chmod(P("Quorlin.app").c_str(), 0755);
  }
  std::vector<std::string> PeerLog() const {
    std::ifstream in(P("quorlin.log"));
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
  }
};

TEST_F(ImagingSessionTest, TheProgramRecordsRoiTracesFromThePeer) {
  WriteSettings();
  if (HasFatalFailure()) return;
  WritePool();
  if (HasFatalFailure()) return;
  WriteProtocols();
  if (HasFatalFailure()) return;
  WriteLauncher("version 2 0\nrois 2\nframes 2\ncycles 3\norder big\nseconds 40\n");
  int status = 0;
  ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set")}, status)) << Log();
  ASSERT_TRUE(WIFEXITED(status)) << Log();
  std::string log;
  for (const auto& l : PeerLog()) log += l.substr(0, 120) + "\n";
  // The announced sequence: 2 frames x 3 cycles x 2 sweeps, group 1,
  // series 1, binning 1, exposure 1 in 16 characters, no rows, the file.
  bool announced = false;
  for (const auto& l : PeerLog())
    announced = announced || l.rfind("ImagingStartSeq \"Img\", 12, 1, 1, 1, " + std::string(10, ' ') + "0.0200, 0, \"", 0) == 0;
  EXPECT_TRUE(announced) << log << Log();
  // The series waited for the peer's "ExecuteSequence", which started it.
  bool started = false;
  for (const auto& l : PeerLog())
    started = started || (l.find("ExecuteSequence") != std::string::npos && l.find("Done") != std::string::npos);
  EXPECT_TRUE(started) << log << Log();
  std::string experiment;
  OpenTheExperiment(experiment);
  if (HasFatalFailure()) return;
  Vivero::ViveroRootRecord* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = Tree::Get(root, Tree::Entries(root));
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  ASSERT_NE(series, nullptr) << Log();
  ASSERT_EQ(Tree::Entries(series), kSweeps) << Log();
  const std::vector<uint8_t> bytes = ReadBytes(experiment);
  for (int32_t s = 1; s <= kSweeps; ++s) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
    for (int32_t r = 0; r < kR; ++r)
      for (int32_t j = 0; j < 2; ++j) {
        const TraceRecord* found = nullptr;
        for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
          auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
          if (t->SourceNumber == 31 + 5 * r + j) found = t;
        }
        ASSERT_NE(found, nullptr) << "sweep " << s << " ROI " << r << " W" << j + 1 << "\n" << Log();
        const std::vector<double> points = Points(bytes, found);
        ASSERT_EQ(points.size(), static_cast<size_t>(kC)) << log;
        for (int32_t c = 0; c < kC; ++c)
          EXPECT_NEAR(points[static_cast<size_t>(c)], ImagingPeer::Value(s, c, j, r) - (j == 0 ? 100.0 : 50.0), 1e-3)
              << "sweep " << s << " ROI " << r << " W" << j + 1 << " cycle " << c << "\n" << log;
      }
  }
  FileIO::CloseFiles(false);
}

}  // namespace
