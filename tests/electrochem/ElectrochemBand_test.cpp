// Impedance spectroscopy at the top of its default band, as a new user runs
// it: Galvi started on the simulated rig from an empty settings folder with
// a cell file, the holding typed into the Potentiostat window, "Impedance
// Spectroscopy" inserted with the Protocol Editor's "Insert After" list and
// run with TO END. The band the method offers, 25 kHz down to 10 Hz, is
// measured at every frequency: the cycles of 4 and 8 samples at its top
// (25 and 12.5 kHz at the interface's 10 us) as well as the 200-sample
// cycles below.
//
// Every value is held to the circuit, Z = Rsol + Rct / (1 + j w Rct Cdl),
// worked out here: the Bode plots' |Z| within 3 % and the admittance's
// phase within 3 degrees; the admittance's Nyquist plot (Real(Y), Imag(Y))
// agrees with that phase (its real part positive: the cell is passive);
// and the impedance's Nyquist plot holds Real(Z) and "Imag(Z)", which is
// -Im(Z): positive for the double layer's capacitance.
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
#include "shell/MainMenus.h"
#include "sim/start/SimStart.h"
#include "tests/shell/StartedProgramSupport.h"

namespace electrochemband {

using namespace startedprogram;

// The catalogue entry of "Impedance Spectroscopy" in the insert lists.
int32_t ImpedanceEntry() {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(ProtDialog::Dialog, ProtFill::kInsertAfter);
  for (int32_t n = 1; it != nullptr && n <= it->part.list.entryCount; ++n) {
    if (std::string(it->part.list.entries[n - 1].text) == "   Impedance Spectroscopy") return n;
  }
  return 0;
}

// One frequency as the analysis "EIS" plots it.
struct Point {
  double f = NAN, magnitude = NAN, phase = NAN, realZ = NAN, imagZ = NAN, realY = NAN, imagY = NAN;
};

// The points of a graph: X and Y of every series, in their order.
std::vector<std::pair<double, double>> Plotted(int32_t graph) {
  std::vector<std::pair<double, double>> out;
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(graph, true, index, state))
    out.emplace_back(OnlineRun::GetResult_X(index, graph, 0), OnlineRun::GetResult_Y(index, graph, 0));
  return out;
}

// Starts Galvi with the cell file `cell` (none: the first start's own
// cell), types `holding` (mV) into the
// Potentiostat window, inserts the method with its defaults and runs it TO
// END; the analysis' plots at the end.
std::vector<Point> RunTheDefaultBand(const std::string& folder, const std::string& cell, const std::string& holding,
                                     bool& ended) {
  std::filesystem::create_directories(folder + "/settings");
  SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
  std::vector<Point> points;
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
  add([&] { PostTypingOver(Qor9Base::Dialog, 142, holding); });
  add([] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Protocol Editor")); });
  add([] { PostListPickFromTheEnd(ProtDialog::Dialog, ProtFill::kInsertAfter, ImpedanceEntry()); });
  add(
      [&] {
        pressed = std::chrono::steady_clock::now();
        PostItemClick(ProtDialog::Dialog, ProtFill::kToEnd);
      },
      [&] {
        ended = !StimBase::State.ProtocolRunning;
        // graphs: 0 Nyquist (Real(Z), Imag(Z)), 1 Bode (log f, log |Z|),
        // 2 Bode (log f, phase), 3 Nyquist (Real(Y), Imag(Y))
        const auto nyquistZ = Plotted(0), magnitude = Plotted(1), phase = Plotted(2), nyquistY = Plotted(3);
        for (size_t k = 0; k < magnitude.size(); ++k) {
          Point p;
          p.f = std::pow(10.0, magnitude[k].first);
          p.magnitude = std::pow(10.0, magnitude[k].second);
          if (k < phase.size()) p.phase = phase[k].second;
          if (k < nyquistZ.size()) p.realZ = nyquistZ[k].first, p.imagZ = nyquistZ[k].second;
          if (k < nyquistY.size()) p.realY = nyquistY[k].first, p.imagY = nyquistY[k].second;
          points.push_back(p);
        }
      });
  std::vector<std::string> options = {"-NOLOGO", "-SIMULATE", folder + "/settings/Galvi.set"};
  if (!cell.empty()) options.push_back(cell);
  Start(folder, options, run, &DefineGalvi);
  EXPECT_TRUE(run.loopReached);
  return points;
}

// The default band's frequencies, highest first: steps of 1/9 decade from
// 25 kHz to 10 Hz, each a cycle of a whole number of points, a multiple of
// four, of 200 points where the interface's 10 us allow; steps sharing a
// cycle count once.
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

void ExpectTheCircuitOverTheBand(const std::vector<Point>& points, bool ended, double rsol, double rct, double cdl) {
  EXPECT_TRUE(ended);
  const std::vector<double> band = Band();
  ASSERT_EQ(band.size(), 30u);
  std::ostringstream seen;
  for (const Point& p : points) seen << " " << p.f;
  ASSERT_EQ(points.size(), band.size()) << "one point a frequency:" << seen.str();
  for (size_t i = 0; i < band.size(); ++i) {
    const Point& p = points[i];
    EXPECT_NEAR(p.f, band[i], 0.02 * band[i]);
    const std::complex<double> z = rsol + rct / std::complex<double>(1, 2 * M_PI * p.f * rct * cdl);
    const std::complex<double> y = 1.0 / z;
    const double phase = std::arg(y) * 180 / M_PI;  // the admittance's phase, -arg Z
    std::ostringstream at;
    at << p.f << " Hz: |Z| " << p.magnitude << " (" << std::abs(z) << "), phase " << p.phase << " (" << phase
       << "), Y " << p.realY << " " << p.imagY << " (" << y.real() << " " << y.imag() << "), Z " << p.realZ << " "
       << p.imagZ << " (" << z.real() << " " << z.imag() << ")";
    SCOPED_TRACE(at.str());
    EXPECT_NEAR(p.magnitude, std::abs(z), 0.03 * std::abs(z));
    EXPECT_NEAR(p.phase, phase, 3.0);
    // Real(Y) and Imag(Y) give the same phase (and the sign of Real(Y)).
    EXPECT_GT(p.realY, 0.0);
    EXPECT_NEAR(std::atan2(p.imagY, p.realY) * 180 / M_PI, phase, 3.0);
    EXPECT_NEAR(std::hypot(p.realY, p.imagY), std::abs(y), 0.03 * std::abs(y));
    // "Imag(Z)" is -Im(Z): positive over a capacitive cell, where the
    // double layer turns the phase by more than the tolerance.
    EXPECT_NEAR(p.realZ, z.real(), 0.03 * std::abs(z));
    EXPECT_NEAR(p.imagZ, -z.imag(), 0.03 * std::abs(z));
    if (phase > 3.0) {
      EXPECT_GT(p.imagZ, 0.0) << "Imag(Z) holds -Im(Z)";
    }
  }
}

// Rsol 100 kOhm, Rct 1 MOhm, Cdl 100 nF held at its open-circuit potential
// (0.25 V): the band's top reads the solution resistance.
TEST_F(StartedProgram, GalviImpedanceHoldsToTheCircuitAtTheTopOfItsBand) {
  std::ofstream(P("top.cell")) << "Rsol = 100e3\nRct = 1e6\nCdl = 100e-9\nEoc = 0.25\n";
  bool ended = false;
  const std::vector<Point> points = RunTheDefaultBand(dir_, P("top.cell"), "250", ended);
  ExpectTheCircuitOverTheBand(points, ended, 100e3, 1e6, 100e-9);
}

// Rsol 50 kOhm, Rct 500 kOhm, Cdl 2 nF at 0.1 V, held at 0 V: the corner,
// 1 / (2 pi Rct Cdl) = 159 Hz, inside the band, a steady current under the
// sine.
TEST_F(StartedProgram, GalviImpedanceHoldsToTheCircuitAwayFromTheOpenCircuitPotential) {
  std::ofstream(P("away.cell")) << "Rsol = 50e3\nRct = 500e3\nCdl = 2e-9\nEoc = 0.1\n";
  bool ended = false;
  const std::vector<Point> points = RunTheDefaultBand(dir_, P("away.cell"), "0", ended);
  ExpectTheCircuitOverTheBand(points, ended, 50e3, 500e3, 2e-9);
}

// A cell of low impedance (Rsol 10 kOhm, Rct 100 kOhm, Cdl 10 nF, Eoc 0 V)
// held at its open-circuit potential: ten times the current of the cells
// above, on a less sensitive range, the corner (159 Hz) inside the band.
TEST_F(StartedProgram, GalviImpedanceHoldsToALowImpedanceCircuitOverItsBand) {
  std::ofstream(P("low.cell")) << "Rsol = 10e3\nRct = 100e3\nCdl = 10e-9\nEoc = 0\n";
  bool ended = false;
  const std::vector<Point> points = RunTheDefaultBand(dir_, P("low.cell"), "0", ended);
  ExpectTheCircuitOverTheBand(points, ended, 10e3, 100e3, 10e-9);
}

// The first start's own cell (no cell file) with the holding left at 0 V,
// 0.25 V below its open-circuit potential: every frequency, the first
// sweep at 25 kHz and each repeat alike, holds to the circuit (no missing
// value, no sign turned over).
TEST_F(StartedProgram, GalviImpedanceOfItsOwnCellAtZeroVoltsHoldsToTheCircuit) {
  bool ended = false;
  const std::vector<Point> points = RunTheDefaultBand(dir_, "", "0", ended);
  ExpectTheCircuitOverTheBand(points, ended, SimStart::kCellRs, SimStart::kCellRct, SimStart::kCellCdl);
}

}  // namespace electrochemband
