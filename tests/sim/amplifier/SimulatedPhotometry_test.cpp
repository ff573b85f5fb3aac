// The grating monochromator's calibration scan on the "-SIMULATE" rig: the
// Photometry/Imaging window of the monochromator (its defaults: excitation
// on DA-1, emission on AD-1), the calibration shown, and each Scan button
// clicked with a calibration filter in the beam. The rig's grating turns
// as the device's default calibration says, so each scan's maximum lies at
// the control voltage that calibration gives for the filter's wavelength.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "config/Setup.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "records/StimBase.h"
#include "sim/amplifier/PhotoRig.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Graphics.h"

namespace simulatedphotometrytest {

using namespace simrig;

// The voltage the device's default calibration gives for a wavelength
// (arcsine mode: offset 1.82, slope 0.0725, grating angle 30 degrees).
double DefaultCalibrationVolts(double nm) {
  const double a = std::asin(nm / (1666.67 * std::cos(0.008726646259971648 * 30.0)));
  return (2 * std::numbers::pi * a - 1.82) / 0.0725;
}

struct ScanSeen {
  bool window = false;
  double volts[3] = {};
  std::string text[3];
  float readings[3][400] = {};
  std::string notebook;
};
ScanSeen gScan;

void ClickScan(int32_t item) {
  DialogTypes::DialogRecord& d = Photometry::Dialog;
  EXPECT_TRUE(ModDialog::BringToFront(d));
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(amplwin::Screen::Middle(d, *DialogTypes::ItemOf(d, item)), 0);
  amplwin::Screen::Drain();
}

// Inside the simulated start: the window, then the lower Scan with the
// 380 nm filter, the upper Scan with the 505 nm filter, and the lower
// Scan again with the beam clear.
bool ScanWithFilters() {
  Setup::SettingsRecord& s = Setup::Settings;
  s.PhotoKind = 1;
  s.ImagingKind = 0;
  s.Pallix = false;
  s.PhotoLeft = s.PhotoTop = s.PhotoWidth = s.PhotoHeight = 0;
  s.PhotoShow = true;
  Photometry::ModuleInit();
  Photometry::InitModule();
  PhotometryPgf::InitImaging();
  Photometry::Configure();
  Photometry::ShowCalibration();
  gScan.window = Photometry::Params.Device == 1 && Photometry::Dialog.open;
  if (gScan.window) {
    const struct {
      double filter;
      int32_t button;
      double* result;
    } steps[3] = {{380.0, 5, &Photometry::Params.Volt1},
                  {505.0, 6, &Photometry::Params.Volt2},
                  {0.0, 5, &Photometry::Params.Volt1}};
    for (int32_t n = 0; n < 3; ++n) {
      PhotoRig::PlaceFilter(steps[n].filter);
      *steps[n].result = 99.0;
      ClickScan(steps[n].button);
      gScan.volts[n] = *steps[n].result;
      gScan.text[n] = Photometry::ScanText;
      std::copy(std::begin(Photometry::ScanReadings), std::end(Photometry::ScanReadings), gScan.readings[n]);
    }
  }
  gScan.notebook = NotebookText();
  Photometry::Shutdown();
  PhotometryPgf::Shutdown();
  Photometry::InitModule();
  return true;
}

class SimulatedPhotometryTest : public SimulatedRunTest {
 protected:
  SimulatedPhotometryTest() : SimulatedRunTest("simphoto") {}
};

TEST_F(SimulatedPhotometryTest, EachScanFindsTheFiltersWavelengthWhereTheDefaultCalibrationPutsIt) {
  const std::string cellFile = folder + "photo.cell";
  std::ofstream(cellFile) << "Patch = WholeCell\n";
  gScan = {};
  StartWithCell(cellFile, &ScanWithFilters);
  ASSERT_TRUE(gScan.window) << gScan.notebook;
  // The scan's 400 steps from -10 V by 20/398 V. The step nearest the
  // filter's voltage passes the most light; the scan keeps for each step
  // the first sample of the step after it, and the simulated interface's
  // input reads the output its own sample puts out, so the largest reading
  // is kept for the step before that one.
  const double step = 20.0 / 398.0;
  const double cases[2] = {380.0, 505.0};
  for (int32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(cases[n]);
    const double nearest = std::round((DefaultCalibrationVolts(cases[n]) + 10.0) / step);
    EXPECT_NEAR(gScan.volts[n], -10.0 + (nearest - 1) * step, 1e-9) << gScan.notebook;
    char text[32];
    std::snprintf(text, sizeof text, "max at:%8.3f V", gScan.volts[n]);
    EXPECT_EQ(gScan.text[n], text);
    // A peak, not the end of a ramp: the readings fall away on both sides.
    const int32_t at = static_cast<int32_t>(std::lround((gScan.volts[n] + 10.0) / step));
    ASSERT_GT(at, 20);
    ASSERT_LT(at, 380);
    EXPECT_LT(gScan.readings[n][at - 20], 0.2 * gScan.readings[n][at]);
    EXPECT_LT(gScan.readings[n][at + 20], 0.2 * gScan.readings[n][at]);
  }
  // With the beam clear the scan finds the lamp's own maximum (470 nm).
  EXPECT_NEAR(gScan.volts[2], DefaultCalibrationVolts(470.0) - step, 3 * step);
}

}  // namespace
using namespace simulatedphotometrytest;
