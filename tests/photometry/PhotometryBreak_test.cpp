// A photometry series ended by the user's Break in the program started on
// the simulated rig (StartedProgramSupport.h): a linear monochromator (kind
// 4) whose excitation output DA-1 turns the rig's grating, its emission read
// on AD-1 by the photodiode behind it. The series is read back from the
// experiment file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "photometry/Photometry.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"

namespace photometrybreak {

using namespace startedprogram;
using namespace startedrecording;

constexpr double kInterval = 50e-6;   // s
constexpr double kHalfCycle = 0.05;   // s: each wavelength
constexpr double kSweep = 4.0;        // s: 40 cycles, read chunk by chunk
constexpr int32_t kCycles = 40;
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

class PhotometryBreak : public StartedProgram {
 protected:
  // The rig's settings with the monochromator and "Save after Break", then
  // the template pool the user made: "Photo", channel 1 the amplifier for
  // the sweep's length, channel 2 the wavelength channel on DA-1 (340 nm,
  // 380 nm, one cycle, adapted to the sweep), channels 3 to 6 W1, W2, ratio
  // and calcium of the emission on AD-1.
  void StoreTheRig() {
    Photometry::ModuleInit();
    Photometry::InitModule();
    ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, [](Setup::SettingsRecord& c) {
      c.BreakStore = true;  // "Save after Break"
      c.PhotoKind = 4;
      Photometry::InitParams(Photometry::Params, 4);
      Photometry::Params.DeadTime = 0.001;
      Photometry::Params.DacFilter = 1;
      Photometry::Params.Adc1Signal = 1;
      Photometry::Params.Kd = kKd;
      Photometry::Params.Rmin = kRmin;
      Photometry::Params.Rmax = kRmax;
      Photometry::Params.CreateRatio = Photometry::Params.CreateCa = true;
    }));
    Stim::InitModule();  // the records' sizes, in memory and in the file
    StimFile::InitModule();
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
    only->Duration = kSweep;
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
      g->Duration = kHalfCycle;
      g->Voltage = w;
    }
    for (int32_t kind = 1; kind <= 5; ++kind) {
      if (kind == 3) continue;
      auto* c = static_cast<Stim::ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, sequence));
      PgfPool::FillDefaultChannel(c);
      c->DacKind = 0;
      c->StimToDacFlags = 0;
      c->AdcKind = 1;
      c->AdcChannel = 1;
      c->PhotoChannel = kind;
      c->LinkedChannel = 2;
      auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, c));
      PgfPool::FillDefaultStimSegment(sequence, g);
      char text[128] = {};
      ASSERT_TRUE(Photometry::ValidPhotoChannel(sequence, c, true, text)) << text;
    }
    const bool saved = PgfPool::Save();
    PgfPool::Shutdown();
    Photometry::InitModule();
    ASSERT_TRUE(saved);
  }
};

// What a series stored: the W1, W2, ratio and calcium traces of its one
// sweep, as the data file holds them.
struct Stored {
  int32_t sweeps = 0;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> traces;
};
void Take(Stored& s) {
  const Vivero::SeriesRecord* series = LastSeries();
  if (series == nullptr) return;
  void* node = const_cast<Vivero::SeriesRecord*>(series);
  s.sweeps = Tree::Entries(node);
  if (s.sweeps != 1) return;
  void* sweep = Tree::Get(node, 1);
  FileIO::FlushDataFile();
  std::ifstream in(StimBase::State.DataFile.DataFileName, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  for (int32_t n = 2; n <= Tree::Entries(sweep); ++n) {
    const auto* t = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, n));
    s.labels.push_back(t->Label);
    s.traces.push_back(tracesamples::Decode(bytes, t));
    if (s.traces.back().size() != static_cast<size_t>(t->DataPoints)) s.traces.back().clear();  // not whole
  }
}

// Break from the Control window once the photometry sweep (4 s, 40 cycles,
// read chunk by chunk) has recorded for a second, with "Save after Break":
// the sweep stays with the cycles recorded up to the Break, every stored
// W1 and W2 point the emission at its excitation, ratio and calcium computed
// from them, whole in the data file, at least the second's 10 cycles and
// fewer than the 40 planned. The next series records its 40 cycles alike.
TEST_F(PhotometryBreak, ABreakKeepsTheCyclesRecordedAndTheNextSeriesRecordsWhole) {
  ASSERT_NO_FATAL_FAILURE(StoreTheRig());
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    Stored broken, whole;
    auto pressed = std::chrono::steady_clock::now();
    auto running = pressed;
    bool seenRunning = false, breakNext = false;
    run.busy = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (now - pressed > std::chrono::seconds(60)) return false;
      if (!breakNext || !Continuous::Running()) return true;
      if (!seenRunning) {
        seenRunning = true;
        running = now;
      }
      return now - running < std::chrono::seconds(1);
    };
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    run.actions.push_back({[&] {
                             pressed = std::chrono::steady_clock::now();
                             breakNext = true;
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Photo"
                           },
                           nullptr});
    run.actions.push_back({[&] {
                             breakNext = false;
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kBreak);
                           },
                           [&] { Take(broken); }});
    run.actions.push_back({[&] {
                             pressed = std::chrono::steady_clock::now();
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);
                           },
                           [&] { Take(whole); }});
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
    ASSERT_TRUE(run.loopReached);
    std::string all;
    for (const std::string& d : dialogs) all += d + "----\n";
    EXPECT_TRUE(dialogs.empty()) << all;
    const double v1 = Emission(Excitation(kW1));
    const double v2 = Emission(Excitation(kW2));
    for (const Stored* s : {&broken, &whole}) {
      SCOPED_TRACE(s == &broken ? "the series broken off" : "the next series");
      ASSERT_EQ(s->sweeps, 1);
      ASSERT_EQ(s->traces.size(), 4u) << "the four photometry traces";
      EXPECT_EQ(s->labels, (std::vector<std::string>{"W340", "W380", "Ratio", "Ca"}));
      for (size_t k = 0; k < 4; ++k) {
        const size_t n = s->traces[k].size();
        if (s == &whole) {
          EXPECT_EQ(n, static_cast<size_t>(kCycles)) << "trace " << k + 2;
        } else {
          EXPECT_GE(n, 10u) << "a second of cycles, whole in the file: trace " << k + 2;
          EXPECT_LT(n, static_cast<size_t>(kCycles)) << "ended by the Break: trace " << k + 2;
        }
      }
      const size_t n = std::min({s->traces[0].size(), s->traces[1].size(), s->traces[2].size(), s->traces[3].size()});
      for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(s->traces[0][i], v1, 2e-3) << i;
        EXPECT_NEAR(s->traces[1][i], v2, 2e-3) << i;
        const double r = s->traces[0][i] / s->traces[1][i];
        EXPECT_NEAR(s->traces[2][i], r, 1e-3 * std::abs(r)) << i;
        EXPECT_NEAR(s->traces[3][i], kKd * (r - kRmin) / (kRmax - r), 1e-3 * kKd) << i;
      }
    }
  });
}

}  // namespace photometrybreak
