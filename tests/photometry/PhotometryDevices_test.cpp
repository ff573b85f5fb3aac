// The excitation devices on the simulated interface: wavelength to output
// conversions of every kind, the filter changers' words over the port's
// state, the shutter words with their dead-time waits on the virtual clock
// (as the board records them), the output collision checks, and the
// calibration scan with and without an interface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "photometry/Photometry.h"
#include "records/Digitizer.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using namespace frametest;
using Photometry::Params;

// What the board's outputs took, with the simulated time.
struct Write {
  std::string what;
  double time;
};
std::vector<Write> gWrites;
VrlSim* gSim = nullptr;

void OnAnalog(void*, int32_t, int32_t channel, int16_t value, double time) {
  gWrites.push_back({"DA" + std::to_string(channel) + "=" + std::to_string(value), time});
}
void OnDigital(void*, int32_t, int32_t port, uint16_t word, double time) {
  if (port == 8) gWrites.push_back({"DIG=" + std::to_string(word & 0xFF), time});
}
// Waits of the device code move the simulated clock.
void AdvanceClock(double seconds) { gSim->Advance(seconds); }

// An emission peak over the excitation voltage that the input reads back.
int16_t gPeakUnits = 0;
int16_t EmissionPeak(void*, int32_t, int32_t input, int16_t loopback, double) {
  if (input != 1) return loopback;
  const double d = (loopback - gPeakUnits) / 400.0;
  return static_cast<int16_t>(1000 + 20000 * std::exp(-d * d));
}

class PhotometryDevicesTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    gSim = &sim;
    ASSERT_NE(sim.Reset, nullptr);
    vrltest::RestartFront(sim);
    Amplifier::SetEnableVrl(true);
    Amplifier::AmplifierKind = Amplifier::kNone;
    StimBase::State.Acquiring = false;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    StimBase::State.MaxDigitalOut = 7;
    for (auto& dac : Digitizer::IO.Dac) {
      dac.Factor = 1;
      dac.HoldValue = 0;
    }
    Setup::Settings.HoldOut = -1;
    Setup::Settings.TestTrigMode = 0;
    Setup::Settings.PhotoKind = 4;
    Setup::Settings.ImagingKind = 0;
    IOControls::ModuleInit();
    IOControls::InitModule();
    Photometry::ModuleInit();
    Photometry::InitModule();
    Photometry::GetTitle();
    KdrlBoards::SetWaitHandler(&AdvanceClock);
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    sim.SetAnalogListener(nullptr, nullptr);
    sim.SetDigitalListener(nullptr, nullptr);
    sim.SetInputSource(nullptr, nullptr);
    KdrlBoards::SetWaitHandler(nullptr);
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    sim.SetVirtualClock(1, 1e-3);
    Vrl::Shutdown();
    FrameworkFixture::TearDown();
  }
  void Open() {
    sim.SetVirtualClock(1, 1e-3);
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl16)) << VrlBase::ErrorText;
  }
  void Record() {
    gWrites.clear();
    sim.SetAnalogListener(&OnAnalog, nullptr);
    sim.SetDigitalListener(&OnDigital, nullptr);
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const Write& w : gWrites) out.push_back(w.what);
    return out;
  }
  static std::vector<std::string> AlertLines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) out.push_back(l.text);
    return out;
  }
  VrlSim& sim = VrlSim::Get();
};

TEST_F(PhotometryDevicesTest, WavelengthConversionsOfEachKind) {
  struct Case {
    int kind;
    char mode;
    double wavelength, volts;
  };
  const Case cases[] = {
      {4, 0, 340.0, 2.35554},   // FSlope x (340 - 450)
      {4, 0, 450.0, 0.0},
      {4, 0, 1000.0, -11.7777},  // kind 4 is not clipped by the conversion
      {1, 1, 460.0, 0.0},       // linear: (460 - 460) / 17.5
      {1, 1, 1000.0, 10.0},     // beyond MaxVolt: clipped
      {1, 1, 0.0, -10.0},       // below MinVolt: clipped
      {0, 0, 345.0, 345.0},
      {5, 0, 345.0, 345.0},
  };
  for (const Case& c : cases) {
    Photometry::InitParams(Params, c.kind);
    Params.CalibrationMode = c.mode;
    if (c.kind == 1) {
      Params.FOffset = 460.0;
      Params.FSlope = 17.5;
    }
    EXPECT_NEAR(Photometry::WavelengthToVolts(c.wavelength), c.volts, 1e-9) << c.kind << " " << c.wavelength;
  }
  // Kind 4 and kind 1 (both modes) take their own output back.
  for (int kind : {4, 1}) {
    for (char mode : {char(0), char(1)}) {
      Photometry::InitParams(Params, kind);
      Params.CalibrationMode = mode;
      if (kind == 1 && mode == 1) {
        Params.FOffset = 460.0;
        Params.FSlope = 17.5;
      }
      const double v = Photometry::WavelengthToVolts(380.0);
      EXPECT_NEAR(Photometry::VoltsToWavelength(v), 380.0, 1e-6) << kind << " " << int(mode);
    }
  }
  // Arcsine: a wavelength beyond the grating's reach has no voltage.
  Photometry::InitParams(Params, 1);
  EXPECT_TRUE(std::isnan(Photometry::WavelengthToVolts(5000.0)));
}

TEST_F(PhotometryDevicesTest, FilterWordsKeepTheOtherBitsOfThePort) {
  VrlBase::DigitalOutState = 0x1234;
  Photometry::InitParams(Params, 3);
  Params.Speed = 2;
  EXPECT_EQ(Photometry::SutterPosToBits(5), 0x1225);
  EXPECT_EQ(Photometry::WavelengthToVolts(5.0), double(int16_t(0x1225)));
  Photometry::InitParams(Params, 2);
  Params.Speed = 2;
  EXPECT_EQ(Photometry::SutterPosToBits(5), 0x1235);
  EXPECT_EQ(Photometry::SutterPosToBits(21), 0x1235) << "positions beyond 15 keep their low bits";
}

TEST_F(PhotometryDevicesTest, OutputDescriptorsOfTheChannels) {
  Stim::ChannelRecord c{};
  Photometry::InitParams(Params, 4);
  Params.DacFilter = 3;
  Photometry::GetFilterDac(&c);
  EXPECT_EQ(c.DacKind, 1);
  EXPECT_EQ(c.DacChannel, 3);
  EXPECT_STREQ(c.DacUnit, "nm");
  Photometry::InitParams(Params, 2);
  Photometry::GetFilterDac(&c);
  EXPECT_EQ(c.DacKind, 2);
  EXPECT_EQ(c.DacChannel, 0);
  EXPECT_STREQ(c.DacUnit, "");

  Params.CameraTrigger = 14;
  Photometry::GetCameraDac(&c);
  EXPECT_EQ(c.DacKind, 3);
  EXPECT_EQ(c.DacBit, 3);
  Params.CameraTrigger = 2;
  Photometry::GetCameraDac(&c);
  EXPECT_EQ(c.DacKind, 1);
  EXPECT_EQ(c.DacChannel, 2);
  Setup::Settings.Pallix = true;
  Params.CameraTrigger = 12;
  Photometry::GetCameraDac(&c);
  EXPECT_EQ(c.DacKind, 1) << "Pallix: untouched";
  Setup::Settings.Pallix = false;
}

TEST_F(PhotometryDevicesTest, ShutterWordsAndDeadTimeWaits) {
  Open();
  Photometry::InitParams(Params, 4);
  Params.DeadTime = 0.02;
  Params.Shutter = 1;
  IOControls::SetDigs(0x0F);
  Record();
  const double t0 = sim.Now();
  Photometry::OpenShutter();
  Photometry::CloseShutter();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"DIG=170", "DIG=172"}));
  // Each word waits the dead time; a write itself takes one step (1 ms) of
  // the simulated clock.
  EXPECT_NEAR(sim.Now() - t0, 0.04, 0.0025);
  ASSERT_EQ(gWrites.size(), 2u);
  EXPECT_GE(gWrites[1].time - gWrites[0].time, 0.02);
  EXPECT_LT(gWrites[1].time - gWrites[0].time, 0.0215);

  // Type 2 changes bit 7 only.
  Params.Shutter = 2;
  IOControls::SetDigs(0x15);
  Record();
  Photometry::OpenShutter();
  Photometry::CloseShutter();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"DIG=149", "DIG=21"}));

  // Type 0 writes and waits nothing; changing the type closes with the old one.
  Params.Shutter = 0;
  Record();
  const double t1 = sim.Now();
  Photometry::OpenShutter();
  EXPECT_TRUE(gWrites.empty());
  EXPECT_EQ(sim.Now(), t1);
  Photometry::SetShutterType(1);
  EXPECT_TRUE(gWrites.empty()) << "closing with type 0 writes nothing";
  Params.Shutter = 1;
  Photometry::SetShutterType(2);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"DIG=172"}));
  EXPECT_EQ(Params.Shutter, 2);

  // No device: no shutter.
  Photometry::InitParams(Params, 0);
  Params.Shutter = 1;
  Record();
  Photometry::OpenShutter();
  EXPECT_TRUE(gWrites.empty());
}

TEST_F(PhotometryDevicesTest, FilterPositionAndRestingGoOutWithTheirWait) {
  Open();
  Photometry::InitParams(Params, 3);
  Params.Speed = 2;
  Params.Resting = 6.4;
  Params.DeadTime = 0.01;
  IOControls::SetDigs(0x80);
  Record();
  const double t0 = sim.Now();
  Photometry::DoSetResting();
  EXPECT_EQ(Params.FilterPos, 6);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"DIG=" + std::to_string(0x80 | 0x20 | 6)}));
  EXPECT_GE(sim.Now() - t0, 0.01);
  EXPECT_LT(sim.Now() - t0, 0.0115);
}

TEST_F(PhotometryDevicesTest, SetWavelengthOutputsTheClippedVoltage) {
  Open();
  Photometry::InitParams(Params, 4);
  Params.WaveLength0 = 340.0;
  Record();
  ASSERT_TRUE(Photometry::SetWavelength());
  EXPECT_NEAR(Photometry::FilterVolts, 2.35554, 1e-9);
  double v = 2.35554;
  const std::string expected = "DA1=" + std::to_string(Vrl::VoltsToDacUnits(1, v));
  EXPECT_EQ(Writes(), (std::vector<std::string>{expected}));

  Params.WaveLength0 = 1000.0;  // -11.78 V: clipped by the action
  ASSERT_TRUE(Photometry::SetWavelength());
  EXPECT_EQ(Photometry::FilterVolts, -10.0);

  // An arcsine wavelength without a voltage never reaches the output.
  Photometry::InitParams(Params, 1);
  Photometry::FilterVolts = 1.0;
  Params.WaveLength0 = 5000.0;
  Record();
  EXPECT_FALSE(Photometry::SetWavelength());
  EXPECT_TRUE(gWrites.empty());
  EXPECT_EQ(Photometry::FilterVolts, 1.0);
  ASSERT_FALSE(AlertLines().empty());
}

TEST_F(PhotometryDevicesTest, ExcitationOutputCollisions) {
  struct Case {
    int kind;
    int16_t holdOut;
    uint8_t trigMode;
    int16_t trigChannel, trigBit;
    bool ok;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {4, 1, 0, 0, 0, false, {" ## Photometry-DAC used for Stim-DAC ## "}},
      {4, 0, 1, 1, 0, false, {" ## Photometry-DAC used for Trigger-DAC ## "}},
      {4, 0, 1, 2, 0, true, {}},
      {3, 0, 3, 0, 5, false,
       {" ## Photometry: Digital port used for Trigger-out ## ", " ## Photometry: uses digital lines 0 to 7         ## ",
        " ##       Trigger-out is digital line  5    ## "}},
      {3, 0, 3, 0, 9, true, {}},
      {0, 1, 1, 1, 0, true, {}},
  };
  for (const Case& c : cases) {
    Photometry::InitParams(Params, c.kind);
    Params.DacFilter = 1;
    Setup::Settings.HoldOut = c.holdOut;
    Setup::Settings.TestTrigMode = c.trigMode;
    Setup::Settings.TestTrigChannel = c.trigChannel;
    Setup::Settings.TestTrigBit = c.trigBit;
    Digitizer::IO.Dac[1].Factor = 2.5;
    NotebookCapture::ClearLines();
    EXPECT_EQ(Photometry::InitFilterDac(), c.ok) << c.kind;
    EXPECT_EQ(AlertLines(), c.lines) << c.kind;
    if (c.ok && c.kind == 4) {
      EXPECT_EQ(Digitizer::IO.Dac[1].Factor, 1.0);
    }
  }
  // A refused change keeps the previous channel.
  Photometry::InitParams(Params, 4);
  Setup::Settings.HoldOut = 3;
  Setup::Settings.TestTrigMode = 0;
  Params.DacFilter = 3;
  Photometry::ChangeFilterDac(2);
  EXPECT_EQ(Params.DacFilter, 2);
  Params.DacFilter = 0;
  Photometry::ChangeFilterDac(2);
  EXPECT_EQ(Params.DacFilter, 0);
}

TEST_F(PhotometryDevicesTest, ScanWithoutInterfaceFindsTheBuiltInMaximum) {
  Photometry::InitParams(Params, 1);
  Params.MinVolt = -12;
  Params.MaxVolt = 12;
  Photometry::DoScan1();
  EXPECT_EQ(Params.MinVolt, -10.0);
  EXPECT_EQ(Params.MaxVolt, 10.0);
  const double step = 20.0 / 398.0;
  EXPECT_NEAR(Params.Volt1, -10.0 + 100 * step, 1e-12);
  Photometry::DoScan2();
  EXPECT_NEAR(Params.Volt2, -10.0 + 300 * step, 1e-12);
  EXPECT_STREQ(Photometry::ScanText, "max at:   5.075 V");
}

TEST_F(PhotometryDevicesTest, ScanFindsTheSimulatedPeakWithinOneStep) {
  Open();
  Photometry::InitParams(Params, 1);
  double peak = 2.0;
  gPeakUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(1, peak));
  sim.SetInputSource(&EmissionPeak, nullptr);
  Params.Volt1 = 99.0;
  Photometry::DoScan1();
  const double step = 20.0 / 398.0;
  EXPECT_NEAR(Params.Volt1, 2.0, step * 1.01);
}

// The interface's answer to a driver call: refused once `after` calls went
// through; or, with `stall`, every start lets its board stop after 1000
// input words (a one-sample output of a DA value is not held up by it).
struct Refusal {
  int32_t after = 0;
  bool stall = false;
  int32_t calls = 0;
  static int32_t Answer(void* context) {
    auto* r = static_cast<Refusal*>(context);
    ++r->calls;
    if (r->stall) {
      gSim->StallNextStimulus(1000);
      return 0;
    }
    return r->calls <= r->after ? 0 : 3;
  }
};

// The calibration scan (2 s of samples) stopped by the interface in each
// state of its burst: the start refused, the count query refused part-way
// (the board gone), the board stopping part-way (no new samples: the
// burst's bound, 5 s without progress, ends it with "Acquisition
// Timeout."), the input read refused at the end. Each ends with the
// interface's message in the Notebook and "no max found", the maximum found
// before stays, and the next scan finds the peak.
TEST_F(PhotometryDevicesTest, AScanStoppedByTheInterfaceInEachStateKeepsTheLastMaximumAndTheNextScanRuns) {
  struct Case {
    const char* what;
    const char* call;
    int32_t after;
    bool stall;
    const char* message;  // the last line's end
  };
  const Case cases[] = {
      {"the start refused", "Vrl16_Start", 0, false, "Invalid argument."},
      {"the count query refused part-way", "Vrl16_GetFIFOReadAvailable", 5, false, "Invalid argument."},
      {"the board stops part-way", "Vrl16_Start", 0, true, "Acquisition Timeout."},
      {"the input read refused", "Vrl16_ReadFIFO", 0, false, "Invalid argument."},
  };
  Open();
  Photometry::InitParams(Params, 1);
  const double step = 20.0 / 398.0;
  sim.SetInputSource(&EmissionPeak, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double first = 2.0, next = -3.0;
    gPeakUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(1, first));
    Params.Volt1 = 99.0;  // the maximum found before
    NotebookCapture::ClearLines();
    Refusal refusal{c.after, c.stall};
    sim.HoldCall(c.call, &Refusal::Answer, &refusal);
    const double started = RealTime::GetTime();
    Photometry::DoScan1();
    const double took = RealTime::GetTime() - started;
    sim.HoldCall(nullptr, nullptr, nullptr);
    EXPECT_GT(refusal.calls, c.after) << "the refusal came";
    EXPECT_LT(took, c.stall ? 20.0 : 4.5) << "the burst's bound";
    if (c.stall) EXPECT_GE(took, 5.0) << "5 s without progress";
    EXPECT_EQ(Params.Volt1, 99.0);
    EXPECT_STREQ(Photometry::ScanText, "no max found");
    const std::vector<std::string> lines = AlertLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("Vrl-16[PCI-0] error: ", 0), 0u) << l;
    const std::string& last = lines.back();
    const std::string end = c.message;
    EXPECT_TRUE(last.size() >= end.size() && last.compare(last.size() - end.size(), end.size(), end) == 0) << last;
    // The next scan, the peak elsewhere.
    gPeakUnits = static_cast<int16_t>(Vrl::VoltsToDacUnits(1, next));
    NotebookCapture::ClearLines();
    Photometry::DoScan1();
    EXPECT_NEAR(Params.Volt1, next, 1.5 * step);
    EXPECT_TRUE(AlertLines().empty());
  }
}

TEST_F(PhotometryDevicesTest, CalibrationFactors) {
  Photometry::InitParams(Params, 1);
  Params.CalibrationMode = 1;
  Params.WaveLength1 = 380;
  Params.Volt1 = -4.5;
  Params.WaveLength2 = 505;
  Params.Volt2 = 2.5;
  ASSERT_TRUE(Photometry::ComputeFactors());
  EXPECT_DOUBLE_EQ(Params.FSlope, 17.857142857142858);
  EXPECT_DOUBLE_EQ(Params.FOffset, 460.3571428571429);

  // Arcsine: the two points are met again.
  Params.CalibrationMode = 0;
  ASSERT_TRUE(Photometry::ComputeFactors());
  EXPECT_NEAR(Photometry::VoltsToWavelength(-4.5), 380.0, 1e-9);
  EXPECT_NEAR(Photometry::VoltsToWavelength(2.5), 505.0, 1e-9);

  // Equal voltages have no factors: nothing changes.
  const double slope = Params.FSlope;
  Params.Volt2 = Params.Volt1;
  EXPECT_FALSE(Photometry::ComputeFactors());
  EXPECT_EQ(Params.FSlope, slope);
}

}  // namespace
