// Impedance spectroscopy as a new user runs it: Galvi started on the
// simulated rig from an empty settings folder (the potentiostat edition's
// own trace properties, lock-in and display settings), the holding typed
// into the Potentiostat window, the method inserted with the Protocol
// Editor's "Insert After" list and run with TO END. The analysis' Bode
// plots must follow the cell's circuit, Z(f) = Rs + Rct / (1 + j 2 pi f
// Rct Cdl): a point for every frequency of the band, |Z| within 3 % and
// the admittance's phase (-arg Z) within 3 degrees.
//
// One start per process: each test runs in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "analysis/OnlineRun.h"
#include "config/SetupProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/MainMenus.h"
#include "sim/start/SimStart.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace electrochemstarted {

using namespace startedprogram;

// The catalogue entry of "Impedance Spectroscopy" in the insert lists.
int32_t ImpedanceEntry() {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(ProtDialog::Dialog, ProtFill::kInsertAfter);
  for (int32_t n = 1; it != nullptr && n <= it->part.list.entryCount; ++n) {
    if (std::string(it->part.list.entries[n - 1].text) == "   Impedance Spectroscopy") return n;
  }
  return 0;
}

struct BodePoint {
  double f, magnitude, phase;
};

struct EisRun {
  std::vector<BodePoint> bode;  // graphs 1 and 2: log(f) against log|Z| and the phase
  int32_t series = 0;           // series of the experiment's last group
  int32_t inserted = -1;        // the kind of the event the insertion made current
  double holding = -1;          // V, the amplifier's holding after the typing
  bool ended = false;
  std::string notebook;
};

// Starts Galvi (with the cell file `cell` when not empty), types `holding`
// (mV) into the Potentiostat window, inserts the method with its defaults
// and runs it TO END.
EisRun RunEis(const std::string& folder, const std::string& cell, const std::string& holding) {
  std::filesystem::create_directories(folder + "/settings");
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  EisRun out;
  Script run;
  run.answer = &FirstStartUser;
  auto pressed = std::chrono::steady_clock::now();
  run.busy = [&] {
    return (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
           std::chrono::steady_clock::now() - pressed < std::chrono::seconds(600);
  };
  const auto add = [&](std::function<void()> act, std::function<void()> seen = nullptr) {
    run.actions.push_back({std::move(act), std::move(seen)});
  };
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Potentiostat")); });
  add([&] { PostTypingOver(Qor9Base::Dialog, 142, holding); }, [&] { out.holding = Q9Types::State.VHold; });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Protocol Editor")); });
  add([] { PostListPickFromTheEnd(ProtDialog::Dialog, ProtFill::kInsertAfter, ImpedanceEntry()); },
      [&] { out.inserted = ProtBase::Event != nullptr ? ProtBase::Event->Kind : -1; });
  add(
      [&] {
        pressed = std::chrono::steady_clock::now();
        PostItemClick(ProtDialog::Dialog, ProtFill::kToEnd);
      },
      [&] {
        out.ended = !StimBase::State.ProtocolRunning;
        int32_t index = 0, state = 0;
        while (OnlineRun::ForEachDo(1, true, index, state))
          out.bode.push_back({std::pow(10.0, OnlineRun::GetResult_X(index, 1, 0)),
                              std::pow(10.0, OnlineRun::GetResult_Y(index, 1, 0)), std::nan("")});
        index = state = 0;
        for (size_t k = 0; OnlineRun::ForEachDo(2, true, index, state); ++k)
          if (k < out.bode.size()) out.bode[k].phase = OnlineRun::GetResult_Y(index, 2, 0);
        void* root = StimBase::State.DataFile.ViveroRoot;
        if (root != nullptr && Tree::Entries(root) > 0) out.series = Tree::Entries(Tree::Get(root, Tree::Entries(root)));
        for (const auto& l : NotebookCapture::Lines()) out.notebook += l.text + "\n";
      });
  std::vector<std::string> options = {"-NOLOGO", "-SIMULATE", folder + "/settings/Galvi.set"};
  if (!cell.empty()) options.push_back(cell);
  Start(folder, options, run, &DefineGalvi);
  EXPECT_TRUE(run.loopReached);
  return out;
}

// The default band of an EIS event, 25 kHz down to 10 Hz, ten frequencies
// a decade: steps of 1/9 decade, each realised as a cycle of a whole number
// of points, a multiple of four, of 200 points where the interface's 10 us
// for the stimulus and two inputs allow; steps that share a cycle count
// once.
std::vector<double> Band() {
  std::vector<double> band;
  for (int32_t k = static_cast<int32_t>(std::lround(9 * std::log10(25000.0))); k >= 9; --k) {
    const double nominal = std::pow(10.0, k / 9.0);
    const double interval = std::max(10e-6, 1 / (200 * nominal));
    const long points = (std::lround(1 / (nominal * interval)) + 3) / 4 * 4;
    const double realised = 1 / (static_cast<double>(points) * interval);
    if (band.empty() || std::fabs(realised - band.back()) > 1e-6 * realised) band.push_back(realised);
  }
  return band;
}

// The Bode points against the circuit: a point for every frequency of the
// band, in its order (the board's clock rounds the intervals of the
// 200-point cycles), each finite; the admittance's phase within 3 degrees
// over the whole band (the current monitor's filters and path, which the
// voltage monitor does not pass, taken off), |Z| within 3 % from 10 Hz to
// 5 kHz (above, cycles of 4 to 12 points read the reference's amplitude
// short). A series a frequency: none broken off and measured again.
void ExpectTheCell(const EisRun& run, double rs, double rct, double cdl) {
  EXPECT_EQ(run.inserted, ProtBase::EIS) << "the insertion makes the EIS event current";
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.notebook.find("NAN"), std::string::npos) << run.notebook;
  const std::vector<double> band = Band();
  EXPECT_EQ(run.series, static_cast<int32_t>(band.size())) << "a series a frequency";
  std::ostringstream seen;
  for (const BodePoint& p : run.bode) seen << " " << p.f;
  ASSERT_EQ(run.bode.size(), band.size()) << "one point a frequency:" << seen.str();
  for (size_t i = 0; i < band.size(); ++i) {
    const BodePoint& p = run.bode[i];
    SCOPED_TRACE(std::to_string(p.f) + " Hz");
    EXPECT_NEAR(p.f, band[i], 0.02 * band[i]);
    ASSERT_TRUE(std::isfinite(p.magnitude) && std::isfinite(p.phase)) << p.magnitude << " " << p.phase;
    const std::complex<double> z = rs + rct / std::complex<double>(1, 2 * M_PI * p.f * rct * cdl);
    EXPECT_NEAR(p.phase, -std::arg(z) * 180 / M_PI, 3.0);
    if (p.f < 5001) {
      EXPECT_NEAR(p.magnitude, std::abs(z), 0.03 * std::abs(z));
    }
  }
}

// The first start's own cell (100 kOhm, 10 MOhm, 100 nF, 0.25 V) held at
// 50 mV, 0.2 V below its open-circuit potential: a steady -20 nA under the
// sine, so its current swings around a negative level and the automatic
// range must hold the negative extreme (a range chosen by the maximum
// alone overloads on the negative side and measures a frequency again).
// The method's defaults: 25 kHz down to 10 Hz, ten frequencies a decade,
// thirty realised frequencies (three steps share 12.5 kHz's cycle of eight
// points).
TEST_F(StartedProgram, GalviMeasuresItsCellsImpedanceOverTheDefaultBand) {
  ASSERT_EQ(Band().size(), 30u);
  const EisRun run = RunEis(dir_, "", "50");
  EXPECT_NEAR(run.holding, 0.05, 1e-6) << "the holding typed";
  ExpectTheCell(run, SimStart::kCellRs, SimStart::kCellRct, SimStart::kCellCdl);
}

// A cell held 0.1 V below its open-circuit potential (a cell file: 50 kOhm,
// 500 kOhm, 2 nF, Eoc 0.1 V; the holding left at 0 V) carries a steady
// -0.18 uA under the sine: the current swings around a negative level, and
// the range must hold its negative extreme. Over the default band every
// frequency is measured once, on a range that holds it, and the Bode plots
// follow the cell.
TEST_F(StartedProgram, GalviMeasuresACellHeldAwayFromItsOpenCircuitPotential) {
  constexpr double rs = 50e3, rct = 500e3, cdl = 2e-9;
  std::ofstream(P("away.cell")) << "Rsol = 50e3\nRct = 500e3\nCdl = 2e-9\nEoc = 0.1\n";
  const EisRun run = RunEis(dir_, P("away.cell"), "0");
  ExpectTheCell(run, rs, rct, cdl);
}

}  // namespace electrochemstarted
