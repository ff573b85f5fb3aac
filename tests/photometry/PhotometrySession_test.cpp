// Photometry end to end: the acquisition program runs as a child process on
// the simulated rig ("-SIMULATE") with a linear monochromator (kind 4) on
// DA-1 and its emission read on AD-1. On the simulated rig DA-1 turns the
// grating of the rig's monochromator and AD-1 reads the photodiode behind
// it, so the emission of each excitation cycle is the lamp's light at the
// wavelength the grating passes at that wavelength's excitation voltage. A
// protocol sets the wavelength with a "Photometry" event and records a
// two-wavelength sequence; the stored W1, W2, ratio and calcium traces are
// checked against what the light gives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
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
#include "photometry/Photometry.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/photometry/ProgramSessionSupport.h"

namespace {

using Vivero::SeriesRecord;
using Vivero::SweepRecord;
using Vivero::TraceRecord;

constexpr double kInterval = 50e-6;  // s
constexpr double kHalfCycle = 0.005;  // s: each wavelength
constexpr double kSweep = 0.1;       // s: the amplifier channel, 10 cycles
// A long sweep, read chunk by chunk: 2 s of 20 cycles.
constexpr double kLongHalfCycle = 0.05;
constexpr double kLongSweep = 2.0;
constexpr double kW1 = 340.0, kW2 = 380.0;
constexpr double kKd = 1e-6, kRmin = 0.5, kRmax = 3.0;

// The photodiode's reading (V) when the rig's grating gets `volts`: a
// grating of 1200 lines per mm in a 30-degree constant-deviation mount,
// turned (1.82 + 0.0725 V) / 2 pi radians, passes
// 2 d cos(15 degrees) sin(angle) nm of a lamp whose output is
// exp(-((nm - 470) / 250)^2), 5 V at its maximum.
double Emission(double volts) {
  const double pi = 3.14159265358979323846;
  const double nm = 2 * (1e6 / 1200) * std::cos(15 * pi / 180) * std::sin((1.82 + 0.0725 * volts) / (2 * pi));
  const double x = (nm - 470) / 250;
  return 5 * std::exp(-x * x);
}
// The excitation voltage of a wavelength with the device's defaults.
double Excitation(double nm) { return -0.021414 * (nm - 450.0); }

class PhotometrySessionTest : public photosession::ProgramSessionTest {
 protected:
  void WriteSettings(double background1 = 0.0) {
    DefaultSettings("Photo");
    Setup::Settings.PhotoKind = 4;
    Photometry::InitParams(Photometry::Params, 4);
    Photometry::Params.DeadTime = 0.001;
    Photometry::Params.DacFilter = 1;
    Photometry::Params.Adc1Signal = 1;
    Photometry::Params.Kd = kKd;
    Photometry::Params.Rmin = kRmin;
    Photometry::Params.Rmax = kRmax;
    Photometry::Params.CreateRatio = Photometry::Params.CreateCa = true;
    Photometry::Params.Background1 = background1;
    StoreSettings();
  }

  // "Photo": channel 1 the amplifier (DA-3, AD-6) for the sweep's length;
  // channel 2 the wavelength channel on DA-1 (340 nm, 380 nm, one cycle,
  // adapted to the sweep); channels 3 to 6 W1, W2, ratio and calcium.
  void WritePool(double sweepLength = kSweep, double halfCycle = kHalfCycle) {
    Setup::Settings.HoldOut = 3;
    Setup::Settings.CurrentIn = 6;
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* sequence = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(sequence, nullptr);
    Strings::Assign(sequence->EntryName, "Photo");
    sequence->NumberSweeps = 1;
    sequence->SampleInterval = kInterval;
    sequence->SweepInterval = 0;
    auto* amplifier = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, 1));
    while (Tree::Entries(amplifier) > 1) {
      void* last = Tree::Get(amplifier, Tree::Entries(amplifier));
      Tree::Delete(PgfBase::PgfPoolTree, last);
    }
    auto* only = static_cast<Stim::StimSegmentRecord*>(Tree::Get(amplifier, 1));
    only->Duration = sweepLength;
    only->Voltage = 0.0;

    auto* wl = static_cast<Stim::ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, sequence));
    PgfPool::FillDefaultChannel(wl);
    wl->DacKind = 1;
    wl->DacChannel = 1;
    wl->AdcKind = 0;
    wl->StimToDacFlags = CheckStim::kWavelength;
    Strings::Assign(wl->DacUnit, "nm");
    wl->Holding = kW1;
    wl->PhotoCycleSegments = 2;
    wl->PhotoAdaptLength = 1;
    for (double w : {kW1, kW2}) {
      auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, wl));
      PgfPool::FillDefaultStimSegment(sequence, g);
      g->Duration = halfCycle;
      g->Voltage = w;
    }
    for (int32_t kind = 1; kind <= 5; ++kind) {
      if (kind == 3) continue;
      auto* c = static_cast<Stim::ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, sequence));
      PgfPool::FillDefaultChannel(c);
      c->DacKind = 0;
      c->StimToDacFlags = 0;
      c->AdcKind = 1;
      c->AdcChannel = 2;
      c->PhotoChannel = kind;
      c->LinkedChannel = 2;
      auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, c));
      PgfPool::FillDefaultStimSegment(sequence, g);
      char text[128] = {};
      ASSERT_TRUE(Photometry::ValidPhotoChannel(sequence, c, true, text)) << text;
    }
    ASSERT_TRUE(PgfPool::Save());
  }

  void WriteProtocols() {
    WriteRecordProtocol("Photo.pro", [](const AddEvent& add) {
      ProtBase::PhotometryParams& photo = add(ProtBase::Photometry)->Params.Photometry;
      photo.PhotoWavelength = kW1;
      photo.PhotoSetWavelength = true;
      Strings::Assign(add(ProtBase::Series)->Params.Sequence.SequenceName, "Photo");
    });
  }

  // Runs the program on the settings, pool and protocol written, and reads
  // the stored W1, W2, ratio and calcium traces of its one sweep, each of
  // `points` points.
  void Record(int32_t points, std::vector<std::vector<double>>& traces) {
    int status = 0;
    ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set")}, status)) << Log();
    ASSERT_TRUE(WIFEXITED(status)) << Log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
    std::string experiment;
    OpenTheExperiment(experiment);
    if (HasFatalFailure()) return;
    Vivero::ViveroRootRecord* root = StimBase::State.DataFile.ViveroRoot;
    auto* group = Tree::Get(root, Tree::Entries(root));
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
    ASSERT_NE(series, nullptr) << Log();
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    ASSERT_NE(sweep, nullptr) << Log();
    ASSERT_EQ(Tree::Entries(sweep), 5) << "the current and four photometry traces\n" << Log();
    const std::vector<uint8_t> bytes = ReadBytes(experiment);
    const char* labels[] = {"W340", "W380", "Ratio", "Ca"};
    for (int32_t n = 2; n <= 5; ++n) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      EXPECT_EQ(std::string(t->Label), labels[n - 2]) << n;
      EXPECT_EQ(t->DataPoints, points) << "one point per cycle: " << n;
      traces.push_back(Points(bytes, t));
    }
    EXPECT_STREQ(series->AuxParams[3].Name, "PhotoCa_Kd");
    EXPECT_EQ(series->AuxValues[3], kKd);
    backgroundStored = series->AuxValues[0];
    FileIO::CloseFiles(false);
  }
  double backgroundStored = -1.0;
};

TEST_F(PhotometrySessionTest, ATwoWavelengthSeriesStoresWavelengthRatioAndCalciumTraces) {
  WriteSettings();
  if (HasFatalFailure()) return;
  WritePool();
  if (HasFatalFailure()) return;
  WriteProtocols();
  if (HasFatalFailure()) return;
  std::vector<std::vector<double>> traces;
  Record(10, traces);
  if (HasFatalFailure()) return;
  // The emission of each wavelength is the light at its excitation voltage.
  const double v1 = Emission(Excitation(kW1));
  const double v2 = Emission(Excitation(kW2));
  for (size_t i = 0; i < traces[0].size(); ++i) {
    EXPECT_NEAR(traces[0][i], v1, 2e-3) << i;
    EXPECT_NEAR(traces[1][i], v2, 2e-3) << i;
    const double r = traces[0][i] / traces[1][i];
    EXPECT_NEAR(traces[2][i], r, 1e-3 * r) << i;
    EXPECT_NEAR(traces[3][i], kKd * (r - kRmin) / (kRmax - r), 1e-3 * kKd) << i;
  }
}

// A sweep of 2 s is read chunk by chunk: every chunk's wavelength points lose
// the background, as the series records, and its ratio and calcium points
// are computed from those wavelength points, past the first chunk too.
TEST_F(PhotometrySessionTest, ALongSweepStoresEveryChunksPointsLessTheBackground) {
  constexpr double kBackground = 0.5;
  WriteSettings(kBackground);
  if (HasFatalFailure()) return;
  WritePool(kLongSweep, kLongHalfCycle);
  if (HasFatalFailure()) return;
  WriteProtocols();
  if (HasFatalFailure()) return;
  std::vector<std::vector<double>> traces;
  Record(20, traces);
  if (HasFatalFailure()) return;
  EXPECT_EQ(backgroundStored, kBackground);
  const double v1 = Emission(Excitation(kW1)) - kBackground;
  const double v2 = Emission(Excitation(kW2));
  ASSERT_EQ(traces[0].size(), 20u);
  for (size_t i = 0; i < traces[0].size(); ++i) {
    EXPECT_NEAR(traces[0][i], v1, 2e-3) << i;
    EXPECT_NEAR(traces[1][i], v2, 2e-3) << i;
    const double r = traces[0][i] / traces[1][i];
    EXPECT_NEAR(traces[2][i], r, 1e-3 * std::abs(r)) << i;
    EXPECT_NEAR(traces[3][i], kKd * (r - kRmin) / (kRmax - r), 1e-3 * kKd) << i;
  }
}

}  // namespace
