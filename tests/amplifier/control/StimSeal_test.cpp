#include <algorithm>
#include <cstdio>
#include <string>
#include <cmath>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Lookups.h"
#include "display/oscilloscope/Display.h"
#include "remote/BatchComm.h"
#include "tests/amplifier/control/AmplCellSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "ui/windows/ModSound.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"

namespace {

// The test dovur on the simulated model-9/10 board and model cell: the
// holding DAC (0) drives the cell through the stimulus scale (0.1), the
// current monitor answers on AD channel 0 in the high range.
class StimSealTest : public AmplCellFixture {
 protected:
  void SetUp() override {
    SetUpCell(4, 2);  // model 9, high range
    AmplSettings::Section.TestDovurInt = 0.05;
    Lookups::Named(Lookups::kGLeak).Value = 0;
    BravikQor9::WindowExists = true;
    BravikQor9::WindowInFront = true;
    Q9Types::State.MuxAdc = 7;  // not one of the two test channels
    Q9Types::State.Board = 0;
    Q9Types::State.CurrentGain = gain;
    StimSeal::Reset();
  }
  // Periodic passes until a dovur was evaluated; the resistance (0 when none came).
  double RunDovur() {
    StimSeal::LastResult = 0;
    for (int pass = 0; pass < 400; ++pass) {
      const bool pending = StimSeal::Info().samples > 0;
      StimSeal::MonitorAllParameters(false);
      if (pending && StimSeal::Info().samples == 0 && StimSeal::LastResult != 0) return StimSeal::LastResult;
      sim.Advance(0.001);
    }
    return 0;
  }
};

TEST_F(StimSealTest, SealResistanceOfOneAndTenGigaohm) {
  for (double seal : {1e9, 10e9}) {
    SCOPED_TRACE(seal);
    Cell(seal, 5e6, 1e-15, 1e15);
    StimSeal::Reset();
    const double r = RunDovur();
    RecordProperty(seal == 1e9 ? "seal_1G" : "seal_10G", std::to_string(r));
    EXPECT_NEAR(r, seal, 0.01 * seal);
    EXPECT_NEAR(Qor9n::SealResistance, r, 1e-3 * r);
    std::printf("seal %.3g ohm: measured %.9g ohm\n", seal, r);
  }
  // The double dovur: 1000 samples of 20 us, +amplitude in the second
  // quarter and -amplitude in the third.
  const StimSeal::DovurInfo info = StimSeal::Info();
  EXPECT_EQ(info.length, 250);
  EXPECT_NEAR(info.interval, 20e-6, 1e-12);
  // After the run the buffer holds the raw current samples: 10 pA (1 GOhm
  // before) gives 0.05 V in the high range at the end of the last dovur.
  const int16_t* raw = StimSeal::DataInt1();
  EXPECT_EQ(raw[499], 160);
  EXPECT_EQ(raw[749], -160);
  const Display::Surface* surface = Display::GetOffScreenWindow();
  EXPECT_EQ(surface->slots[1].y.size(), 1000u);
  EXPECT_NEAR(surface->slots[1].xRight, 0.02, 1e-9);
}

// With the cell noise on, each mean averages 83 (step end) and 225
// (baseline) samples: 0.2 pA of noise gives about 0.03 pA on a 10 pA step,
// so the reading stays within 2 % (more than five standard deviations).
TEST_F(StimSealTest, SealResistanceWithNoise) {
  Cell(1e9, 5e6, 1e-15, 1e15, 0.2e-12);
  const double r = RunDovur();
  std::printf("seal 1 Gohm, 0.2 pA noise: measured %.6g ohm\n", r);
  EXPECT_NEAR(r, 1e9, 0.02e9);
}

TEST_F(StimSealTest, WholeCellInputResistance) {
  const double seal = 10e9, ra = 5e6, rm = 500e6;
  Cell(seal, ra, 20e-12, rm);
  const double r = RunDovur();
  const double expected = 1 / (1 / seal + 1 / (ra + rm));
  std::printf("whole cell: expected %.6g ohm, measured %.6g ohm\n", expected, r);
  EXPECT_NEAR(r, expected, 0.02 * expected);
}

TEST_F(StimSealTest, PassesWithinTheIntervalStartNothingUnlessForced) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  AmplSettings::Section.TestDovurInt = 1.0;
  ASSERT_GT(RunDovur(), 0);
  const double next = StimSeal::Info().nextDovurTime;
  StimSeal::MonitorAllParameters(false);
  EXPECT_EQ(StimSeal::Info().samples, 0);  // too early
  EXPECT_EQ(StimSeal::Info().nextDovurTime, next);
  StimSeal::TestDovur();  // forced
  EXPECT_GT(StimSeal::Info().nextDovurTime, next - 1.0);
}

// While the Control window registers an activity (an export, a printout)
// or a remote command is being carried out, the periodic pass starts no
// test dovur; afterwards the next pass does.
TEST_F(StimSealTest, NoDovurBesideAnActivityOrARemoteCommand) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  struct Case {
    const char* what;
    bool activity, remote;
  } cases[] = {{"activity", true, false}, {"remote command", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimSeal::Reset();
    StimBase::State.TestDovurState = 0;
    StimBase::State.ActionRunning = c.activity;
    BatchComm::Executing = c.remote;
    StimSeal::MonitorAllParameters(false);
    EXPECT_EQ(StimBase::State.TestDovurState, 0);
    EXPECT_EQ(StimSeal::Info().samples, 0);
    StimBase::State.ActionRunning = false;
    BatchComm::Executing = false;
    StimSeal::MonitorAllParameters(false);
    EXPECT_EQ(StimBase::State.TestDovurState, 1);
    StimSeal::Stop();
  }
}

TEST_F(StimSealTest, KindsShapeTheWaveform) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  struct Case {
    uint8_t kind;
    int32_t samples, length;
  } cases[] = {{1, 750, 250}, {2, 1000, 250}, {3, 1000, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    StimSeal::Stop();
    AmplSettings::Config.TestDovurKind = c.kind;
    StimSeal::Reset();
    const double r = RunDovur();
    const StimSeal::DovurInfo info = StimSeal::Info();
    EXPECT_EQ(info.length, c.length);
    EXPECT_EQ(StimBase::State.TestDovurState, 1);
    if (c.kind == 3) {
      EXPECT_EQ(r, 0);  // no resistance from a ramp
    } else {
      EXPECT_NEAR(r, 1e9, 0.01e9);
    }
  }
}

// A periodic dovur of 20 ms runs in immediate mode when sweeps that short
// do ("ADWait.On" of 0.1 s): the pass that starts it reads and shows it.
// With the limit at 0 it is read by a later pass.
TEST_F(StimSealTest, AShortPeriodicDovurWaitsLikeAShortSweep) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  const double savedLimit = StimGen::ImmediateLimit;
  for (double limit : {0.1, 0.0}) {
    SCOPED_TRACE(limit);
    StimGen::ImmediateLimit = limit;
    StimSeal::Stop();
    StimSeal::Reset();
    StimSeal::LastResult = 0;
    StimSeal::MonitorAllParameters(false);
    EXPECT_EQ(StimBase::State.TestDovurState, 1);
    if (limit > 0) {
      EXPECT_EQ(StimSeal::Info().samples, 0) << "read in the same pass";
      EXPECT_NEAR(StimSeal::LastResult, 1e9, 0.01e9);
    } else {
      EXPECT_EQ(StimSeal::Info().samples, 1000) << "still running";
      EXPECT_EQ(StimSeal::LastResult, 0);
    }
  }
  StimGen::ImmediateLimit = savedLimit;
}

// The test dovur drawn into the Oscilloscope's drawing area on the headless
// screen (200 x 100 pixels): white background, trace colour 1 red, 2 blue,
// their dimmed colours green and yellow, the grid black. The current scale
// is 10 x, so the step of 50 pA (0.01 V across 0.2 GOhm) is about a quarter
// of the height.
class StimSealDrawing : public StimSealTest {
 protected:
  void SetUp() override {
    StimSealTest::SetUp();
    ToolkitScreen::ScreenConfig config;
    config.width = 800;
    config.height = 600;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    macWindow = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(50, 60, 350, 260), "Osci", true,
                                           ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    ASSERT_NE(macWindow, nullptr);
    program = Graphics::NewProgramWindow(macWindow, nullptr, 1);
    ASSERT_NE(program, nullptr);
    area = Graphics::CreateWindowInt(program->root, 0, 0, 201, 101);
    ASSERT_NE(area, nullptr);
    offscreen = FastGraph::CreateOffscreenWindow(area);
    ASSERT_NE(offscreen, nullptr);
    Display::SetDrawingArea(area, offscreen);
    Setup::SettingsRecord& c = Setup::Settings;
    c.OsciBackRGB = {65535, 65535, 65535};
    c.GridRGB = {0, 0, 0};
    c.TraceRGB[1] = {65535, 0, 0};
    c.TraceRGB[2] = {0, 0, 65535};
    c.DimmedTraceRGB[1] = {0, 65535, 0};
    c.DimmedTraceRGB[2] = {65535, 65535, 0};
    c.GridMode = 0;  // scale bars
    c.ZeroLine = false;
    c.TestOverlay = true;
    c.GrayBackTrace = false;
    savedIScale = Amplifier::TestIScale;
    Amplifier::TestIScale = 10;
    StimBase::State.TestViverOrawn = false;
  }
  void TearDown() override {
    Amplifier::TestIScale = savedIScale;
    Display::SetDrawingArea(nullptr, nullptr);
    Graphics::DisposeProgramWindow(program);
    ToolkitWindows::DisposeWindow(macWindow);
    ToolkitScreen::Stop();
    StimSealTest::TearDown();
  }
  int32_t Pixels(uint32_t colour) {
    int32_t n = 0;
    for (int v = 1; v <= 100; ++v)
      for (int h = 1; h <= 200; ++h)
        n += ToolkitDraw::GetPixel32(offscreen->offscreenPixels, static_cast<int16_t>(h),
                                     static_cast<int16_t>(v)) == colour;
    return n;
  }
  // The texts drawn while one dovur runs and is drawn (the labels' values),
  // from a picture recorded on the drawing area: its long-text opcodes
  // (0x0028: location, length byte, the characters) on even offsets after
  // the 10-byte size and frame.
  std::vector<std::string> TextsOfOneDovur() {
    ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
    ToolkitDraw::SetPort(offscreen->offscreenPixels);
    ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitTypes::MakeRect(0, 0, 101, 201));
    EXPECT_NE(pic, nullptr);
    const double r = RunDovur();
    ToolkitDraw::ClosePicture();
    ToolkitDraw::SetPort(saved);
    EXPECT_GT(r, 0);
    std::vector<std::string> texts;
    if (pic == nullptr) return texts;
    const std::vector<uint8_t>& d = pic->data;
    for (size_t i = 10; i + 7 <= d.size(); i += 2) {
      if (d[i] != 0x00 || d[i + 1] != 0x28) continue;
      const size_t n = d[i + 6];
      if (i + 7 + n > d.size()) break;
      if (n > 0) texts.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(i + 7),
                                    d.begin() + static_cast<std::ptrdiff_t>(i + 7 + n));
    }
    ToolkitDraw::KillPicture(pic);
    return texts;
  }
  static constexpr uint32_t kRedPixel = 0xFF0000, kGreenPixel = 0x00FF00;
  ToolkitWindows::WindowRef macWindow = nullptr;
  Graphics::ProgramWindow* program = nullptr;
  Graphics::GraphicsWindow* area = nullptr;
  Graphics::GraphicsWindow* offscreen = nullptr;
  double savedIScale = 1;
};

// With "Overlay" on, the next dovur is drawn over the last one; after the
// user changed the duration or the amplitude the surface starts afresh,
// with its labels.
TEST_F(StimSealDrawing, OverlayStartsAfreshAfterADurationOrAmplitudeChange) {
  Cell(0.2e9, 5e6, 1e-15, 1e15);
  EXPECT_FALSE(TextsOfOneDovur().empty()) << "the first dovur with its labels";
  EXPECT_TRUE(TextsOfOneDovur().empty()) << "overlaid: no new labels";
  struct Change {
    const char* what;
    void (*apply)();
  } changes[] = {
      {"duration", [] {
         Setup::Settings.TestDuration = 0.004;
         AmplProcs::SetDuration();
       }},
      {"amplitude", [] {
         Setup::Settings.TestAmplitude = 0.005;
         AmplProcs::SetAmplitude();
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply();
    EXPECT_FALSE(TextsOfOneDovur().empty()) << "drawn afresh";
    EXPECT_TRUE(TextsOfOneDovur().empty()) << "then overlaid again";
  }
}

// With "Overlay" and "GrayBackTrace" on, the previous current trace is drawn
// again in its dimmed colour before the new one: a step of 50 pA stays
// behind, in green, when the seal becomes 10 GOhm (a step of 1 pA).
TEST_F(StimSealDrawing, GrayBackTraceDimsThePreviousTrace) {
  for (bool gray : {false, true}) {
    SCOPED_TRACE(gray);
    Setup::Settings.GrayBackTrace = gray;
    StimBase::State.TestViverOrawn = false;
    Cell(0.2e9, 5e6, 1e-15, 1e15);
    ASSERT_GT(RunDovur(), 0);
    ASSERT_GT(Pixels(kRedPixel), 0);
    EXPECT_EQ(Pixels(kGreenPixel), 0);
    Cell(10e9, 5e6, 1e-15, 1e15);
    ASSERT_GT(RunDovur(), 0);
    if (gray) {
      EXPECT_GT(Pixels(kGreenPixel), 10) << "the 50 pA step, dimmed";
    } else {
      EXPECT_EQ(Pixels(kGreenPixel), 0);
    }
    EXPECT_GT(Pixels(kRedPixel), 0) << "the new trace";
  }
}

// In grid mode 2 the labels come in the dimmed trace colour.
TEST_F(StimSealDrawing, GridModeTwoLabelsInTheDimmedColour) {
  Setup::Settings.TestOverlay = false;
  Setup::Settings.GridMode = 2;
  Cell(1e9, 5e6, 1e-15, 1e15);
  ASSERT_GT(RunDovur(), 0);
  EXPECT_GT(Pixels(kGreenPixel), 0);
}

TEST_F(StimSealTest, RampRisesAndFallsWithTruncation) {
  int16_t buf[8] = {};
  StimSeal::MakeRamp(buf, 0, 10, 3);
  const int16_t want[6] = {3, 6, 10, 6, 3, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], want[i]) << i;
  StimSeal::MakeRamp(buf, 0, -10, 4);
  const int16_t down[8] = {-2, -5, -7, -10, -7, -5, -2, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], down[i]) << i;
}

TEST_F(StimSealTest, ResistanceFormula) {
  struct Case {
    uint8_t choice, mode;
    double m1, m2, a, gleak;
    int32_t channel;
    bool ok;
    double r;
  } cases[] = {
      {4, Amplifier::kWholeCell, 0, 5e-12, 0.005, 0, 0, true, 1e9},
      {4, Amplifier::kWholeCell, 0, 5e-12, 0.005, 1e-9, 0, true, 5e8},
      {5, Amplifier::kWholeCell, 0, 1e-10, 0.01, 0, 0, true, 1e8},
      {4, Amplifier::kCClamp, 0, 0.01, 1e-10, 0, 1, true, 1e8},
      {4, Amplifier::kCClamp, 0, 0.01, 1e-10, 1e-9, 1, true, 1 / (1e-9 + 1e-8)},
      {4, Amplifier::kWholeCell, 5e-12, 0, 0.005, 0, 0, false, -1e9},
      {4, Amplifier::kWholeCell, 0, 5e-12, 0.005, 0, 3, false, 0},
      {4, Amplifier::kWholeCell, 0, 5e-12, 0, 0, 0, false, 0},
  };
  StimBase::State.Sound = true;
  AmplSettings::Config.SoundHz = 100;
  double frequency = 0;
  ModSound::Redirect([](double f, double) { return f > 0; }, [] {}, [] { return true; });
  for (const Case& c : cases) {
    AmplSettings::ActiveAmpl = c.choice;
    Amplifier::ActiveAmplToAmplKind();
    StimBase::State.RecordingMode = c.mode;
    double r = 0;
    EXPECT_EQ(StimSeal::CalcRmemb(c.m1, c.m2, c.a, c.gleak, c.channel, 1, 0, true, r), c.ok) << c.r;
    EXPECT_NEAR(r, c.r, std::fabs(c.r) * 1e-9 + 1e-9);
  }
  AmplSettings::ActiveAmpl = 4;
  Amplifier::ActiveAmplToAmplKind();
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  double r = 0;
  ASSERT_TRUE(StimSeal::CalcRmemb(0, 5e-12, 0.005, 0, 0, 1, 0, true, r));
  frequency = ModSound::Frequency;
  EXPECT_NEAR(frequency, 1e5, 1e-6);
  ModSound::Reset();
}

// The zap: n samples at holding + "ZapAmpl", the rest of 100 at the holding,
// on the holding output; what reaches the cell's input is recorded.
TEST_F(StimSealTest, ZapReachesTheCell) {
  struct Seen {
    std::vector<int16_t> commands;
  };
  static Seen seen;
  seen.commands.clear();
  sim.SetInputSource(
      [](void*, int32_t kind, int32_t input, int16_t loopback, double time) -> int16_t {
        if (input == 0) seen.commands.push_back(loopback);
        return AmplSim::InputSource(nullptr, kind, input, loopback, time);
      },
      nullptr);
  Cell(1e9, 5e6, 1e-15, 1e15);
  struct Case {
    double dur;
    int32_t n;
  } cases[] = {{0.001, 50}, {0.0001, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dur);
    seen.commands.clear();
    AmplSettings::Config.ZapDur = c.dur;
    AmplSettings::Config.ZapAmpl = 0.04;  // 40 mV on the membrane: 0.4 V on the DAC
    StimBase::State.HoldingSent = -0.01;
    StimSeal::Zap();
    const int16_t zap = static_cast<int16_t>(std::lround(0.03 * 10 * VrlBase::DacUnitsPerVolt[0]));
    const int16_t hold = static_cast<int16_t>(std::lround(-0.01 * 10 * VrlBase::DacUnitsPerVolt[0]));
    int32_t atZap = 0, atHold = 0;
    for (int16_t v : seen.commands) {
      if (v == zap) ++atZap;
      if (v == hold) ++atHold;
    }
    EXPECT_EQ(atZap, c.n);
    EXPECT_GE(atHold, 100 - c.n);
  }
  // Only on cell when so configured: a beep, nothing output.
  AmplSettings::Config.ZapOnCellOnly = true;
  seen.commands.clear();
  StimSeal::Zap();
  EXPECT_TRUE(seen.commands.empty());
  sim.SetInputSource(&AmplSim::InputSource, nullptr);
}

// Noise mode on the simulated rig: the cell's current noise of 0.2 pA rides
// on a slow triangle of 20 pA/s up and down (a drift the recording does not
// care about), which adds 1 pA across the 50 ms the read-out draws but
// less than 0.13 pA across a block of 6.4 ms. The noise is the short-term
// spread: the read-out, the "RMSNoise" parameter and the next recorded
// sweep give 0.2 pA.
struct Drift {
  double start = 0;
  double unitsPerAmpere = 0;
};
Drift gDrift;

int16_t DriftingMonitor(void*, int32_t kind, int32_t input, int16_t loopback, double time) {
  const int16_t v = AmplSim::InputSource(nullptr, kind, input, loopback, time);
  if (input != 0) return v;
  const double t = std::fmod(time - gDrift.start, 2.0);
  const double amperes = 20e-12 * (t < 1 ? t : 2 - t);
  const double units = v + std::round(amperes * gDrift.unitsPerAmpere);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

class StimSealRig : public rigtest::ProtRunRigFixture {
 protected:
  void TearDown() override {
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    sim.SetInputSource(&AmplSim::InputSource, nullptr);
    AmplSettings::Config.TestNoise = false;
    rigtest::ProtRunRigFixture::TearDown();
  }
};

TEST_F(StimSealRig, NoiseIsTheShortTermSpreadAndTheNextSweepStoresIt) {
  constexpr double kNoise = 0.2e-12;
  Cell(10e9, 5e6, 20e-12, 500e6, kNoise);
  gDrift.start = sim.Now();
  gDrift.unitsPerAmpere = gain * VrlBase::AdcUnitsPerVolt[0];
  sim.SetInputSource(&DriftingMonitor, nullptr);
  Q9Types::State.Board = 0;
  Q9Types::State.MuxAdc = 7;
  AmplSettings::Section.TestDovurInt = 0.05;
  // The Amplifier window, opened and in front, at the rig's gain; its test
  // dovur switched to noise.
  ASSERT_TRUE(amplwin::OpenOnTheRig());
  ASSERT_DOUBLE_EQ(Lookups::IGain().Value, 1 / gain);
  amplwin::Click(AmplProcs::kNoiseOn);
  ASSERT_TRUE(AmplSettings::Config.TestNoise);
  StimSeal::LastResult = 0;
  // The periodic passes until a noise reading came and the read-out, which
  // the monitor redraws when it is due, showed one.
  const auto shown = [] { return amplwin::Shown(AmplProcs::kFirstReadout); };
  const double before = shown();
  for (int pass = 0; pass < 4000 && (StimSeal::LastResult == 0 || shown() == before); ++pass) {
    Amplifier::PeriodicTask();
    sim.Advance(0.001);
  }
  const double noise = StimSeal::LastResult;
  std::printf("noise 0.2 pA on a drift: measured %.4g A, shown %.4g A\n", noise, shown());
  EXPECT_EQ(StimBase::State.TestDovurState, 2);
  EXPECT_NEAR(noise, kNoise, 0.05 * kNoise);
  EXPECT_NEAR(shown(), kNoise, 0.05 * kNoise) << "the read-out";
  EXPECT_STREQ(amplwin::Item(AmplProcs::kRmembH).text, "Noise");
  EXPECT_EQ(Lookups::Named(Lookups::kRMSNoise).Value, noise);

  // The test dovur switched off; the next sweep recorded keeps the value.
  amplwin::Click(AmplProcs::kDovurOff);
  ASSERT_FALSE(AmplSettings::Config.TestNoise);
  ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
  auto* series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
  ASSERT_NE(series, nullptr);
  ProtRun::NextProtocol();
  const double end = rigtest::RigClock() + 5.0;
  while (StimBase::State.Acquiring && rigtest::RigClock() < end) {
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_GE(Tree::Entries(series), 1);
  EXPECT_EQ(static_cast<SweepRecord*>(Tree::Get(series, 1))->RmsNoise, noise);
}

// A digital trigger on bit 3 of the output word: the user had switched the
// bit on in the I/O Control window. The dovur gives the bit its idle level
// (low for a positive trigger amplitude) in the word the window keeps, so
// that the next change of another bit by hand leaves the trigger idle.
TEST_F(StimSealRig, ADigitalTriggerBitIdlesBetweenDovurs) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  StimBase::State.MaxDigitalOut = 7;
  Setup::Settings.TestTrigMode = 3;
  Setup::Settings.TestTrigBit = 3;
  Setup::Settings.TestTrigAmplitude = 5;
  IOControls::SetDigs(0x09);
  ASSERT_EQ(VrlReads::DigitalIO() & 0xFF, 0x09);
  StimSeal::TestDovur();
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0x08, 0) << "the kept word shows the trigger idle";
  IOControls::SetDig(1, true);
  EXPECT_EQ(VrlReads::DigitalIO() & 0xFF, 0x03) << "the trigger bit stays at its idle level";
  Setup::Settings.TestTrigMode = 0;
}

// A recorded sweep on the Oscilloscope, then the test dovur drawn over it
// once the Amplifier window is in front: the Oscilloscope no longer counts
// the sweep as shown (its cursors, paging and redraws leave it alone) and
// knows that its surface is not blank (the next sweep erases it first).
TEST_F(StimSealRig, TheTestDovurTellsTheOscilloscopeItReplacedTheSweep) {
  Cell(1e9, 5e6, 1e-15, 1e15);
  Q9Types::State.Board = 0;
  Q9Types::State.MuxAdc = 7;
  AmplSettings::Section.TestDovurInt = 0.05;
  ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
  ProtRun::NextProtocol();
  const double end = rigtest::RigClock() + 5.0;
  while (StimBase::State.Acquiring && rigtest::RigClock() < end) {
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_TRUE(Display::Last.Valid) << "the sweep is shown";
  ASSERT_TRUE(amplwin::OpenOnTheRig());
  StimSeal::LastResult = 0;
  for (int pass = 0; pass < 4000 && StimSeal::LastResult == 0; ++pass) {
    Amplifier::PeriodicTask();
    sim.Advance(0.001);
  }
  ASSERT_GT(StimSeal::LastResult, 0) << "a dovur was drawn";
  EXPECT_FALSE(Display::Last.Valid);
  EXPECT_FALSE(Display::Last.SweepComplete);
  EXPECT_FALSE(Display::DisplayWiped);
}

}  // namespace
