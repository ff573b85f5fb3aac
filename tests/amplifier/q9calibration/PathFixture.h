// Shared fixture of the measuring-toolkit tests: the interface simulator with
// a signal path model from DAC 0 to ADC 0, the measuring corrections of the
// interface kind whose timing the path adds.
#pragma once

#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/ADMeasure.h"
#include "sim/amplifier/PathSim.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

class PathFixture : public VrlFixture {
 protected:
  static constexpr int32_t kDac = 0, kAdc = 0;

  void SetUp() override {
    VrlFixture::SetUp();
    PathSim::Reset();
    sim.SetInputSource(&PathSim::InputSource, nullptr);
    ADMeasure::ModuleInit();
    ADMeasure::InitModule();
  }
  void TearDown() override {
    // a measurement's report line may be left open for its caller to end
    TestIO::WriteLn();
    VrlFixture::TearDown();
    PathSim::Reset();
    ADMeasure::InitModule();
  }
  // Opens the board and puts the path on it with the timing of `timingKind`
  // (the board's own kind when -1), and the corrections of that timing.
  void OpenPath(VrlBase::BoardType board, int32_t timingKind, const PathSim::Path& path) {
    OpenVirtual(board);
    int32_t timing = timingKind >= 0 ? timingKind : board;
    PathSim::Attach(kAdc, 3200.0, timing);
    PathSim::SetPath(path);
    ADMeasure::GetCorrections(timing, ADMeasure::DacToAdcDelay, ADMeasure::InputFilterTau,
                              ADMeasure::OutputFilterTau, ADMeasure::SampleCorrection);
  }
};

// The interface kinds with their own timing: the three boards of the
// simulator, and the Mdk 8+8's timing played through a Vrl18.
struct InterfaceKind {
  const char* name;
  VrlBase::BoardType board;
  int32_t timing;
};
inline constexpr InterfaceKind kInterfaceKinds[] = {
    {"Vrl16", VrlBase::kVrl16, -1},
    {"Vrl18", VrlBase::kVrl18, -1},
    {"Vrl1600", VrlBase::kVrl1600, -1},
    {"Mdk 8+8", VrlBase::kVrl18, 3},
};
