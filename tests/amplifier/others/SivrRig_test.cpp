// The Sivr90 two-electrode clamp on the "-SIMULATE" rig: the simulated
// Mdk 8+8 with the clamp on its amplifier port as the simulated start
// attaches it, the program's own start-up of the clamp, and the rig on the
// virtual clock (every wait of the program and every wait between two looks
// at a running burst passes on it at once). The user's roads are driven
// from the "Sivr90" menu and the Amplifier window; what they give is read
// back from the simulated unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlPollWait.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvAutoCalib.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "sim/amplifier/SivrSim.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimRig.h"
#include "sim/start/SimStart.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/amplifier/others/SvCircuitFixture.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/protocols/RigMachinery.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "files/FileIO.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "records/Digitizer.h"
#include "records/TreeDefs.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

// A message's OK button (the questions are answered from the queue).
bool PressOk(ToolkitDialogs::DialogRef, int16_t, int16_t& itemHit, void*) {
  itemHit = 1;
  return true;
}

double RigsClock() { return 1000.0 + SimClock::Now(); }
void PassOnTheRigsClock(double seconds) { SimClock::Advance(seconds); }
// A look at a running burst's count comes every 10 ms of the rig's time at
// the most: the driver's polling takes the unit's samples every 80 ms.
void BetweenLooks(double seconds) { SimClock::Advance(std::max(seconds, 0.01)); }

class SivrRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // the screen first: its start renews the buffer heap the interface uses
    screen.Up();
    ToolkitDialogs::SetResponder(&PressOk, nullptr);
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedKind = Amplifier::AmplifierKind;
    SetupProcs::InitSettings(false);  // the settings a first start has
    StimBase::State.HardwareAccess = true;  // as the program's state starts
    SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
    SimStart::AttachTwoElectrodeClamp();
    KdrlBoards::SetWaitHandler(&PassOnTheRigsClock);
    VrlPollWait::SetHandler(&BetweenLooks);
    SivrDialog::SetClockProc(&RigsClock);  // the program's clock is the rig's
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
  }
  void TearDown() override {
    if (windowOpen) amplwin::CloseWindow();
    Alert::SetShownProc(nullptr);
    Alert::QueueAnswers({});
    SivrDialog::ShutdownMenu();
    SvPanel::Shutdown();
    KdrlBoards::SetWaitHandler(nullptr);
    VrlPollWait::SetHandler(nullptr);
    SivrDialog::SetClockProc(nullptr);
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    Vrl::Shutdown();
    Mdk88Interface::Shutdown();
    SimRig::Remove();
    SivrDialog::InitAllModules();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Amplifier::AmplifierKind = savedKind;
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    screen.Down();
  }

  // The configuration asks for the clamp with its third electrode; the
  // program's start-up finds it on the simulated unit and installs its menu.
  void StartTheClamp() {
    Setup::Settings.ActiveAmpl = 0;
    bool showStartDialog = true;
    SimStart::AfterConfiguration(showStartDialog);
    ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kSivr);
    SivrDialog::ModuleInit();
    SvAutoCalib::ModuleInit();
    QorInit::ModuleInit();  // the amplifier names, as at program start
    SivrDialog::InitAllModules();
    // the program's start-up step for the hardware
    Amplifier::InitializeHardware(true, false);
    ASSERT_EQ(Vrl::Status(), 1) << "the interface is open";
    ASSERT_EQ(std::string(SvTypes::State.SerialNumber, 8), "SV900001") << "the clamp found";
    AmplSettings::Config.Elec3Mode = true;
    ASSERT_TRUE(Amplifier::SetElect3());
    ASSERT_TRUE(SvTypes::State.CompControllerOn);
    SivrDialog::InstallMenu(true);
    ASSERT_NE(SivrDialog::SivrMenu, 0);
  }

  // The Amplifier window as the program's start-up opens it on the clamp,
  // on the headless screen.
  void OpenTheWindow() {
    windowOpen = true;
    Setup::SettingsRecord& c = Setup::Settings;
    c.AmplBoards = 1;
    c.AmplShow = true;
    c.AmplLeft = 20;
    c.AmplTop = 60;
    c.AmplWindMode = 3;
    c.DialogFontSize = 12;
    ASSERT_TRUE(AmplInit::InitializeDialog());
    ASSERT_TRUE(amplwin::Window().open);
  }
  // The clamp's switch registers as the simulated unit latched them.
  static bool Bit(int32_t address, int32_t bit) { return (SivrSim::Registers()[address] & (1u << bit)) != 0; }
  // The -3 dB corner of the unit's current filter at its registers: two
  // sections, each (trim x code / (2 pi 2.56 MHz C)) of its range's
  // capacitor.
  static double CurrentFilterCorner() {
    const SivrSim::Circuit& c = SivrSim::Constants();
    const bool high = (SivrSim::Registers()[16] & 0xF) == 10;
    const double perCode = c.icelFilterTrim[high ? 1 : 0] / (2 * 3.141592653589793 * 2.56e6 * (high ? 8.2e-10 : 1e-7));
    const double f1 = perCode * SivrSim::Registers()[20], f2 = perCode * SivrSim::Registers()[22];
    double lo = 0, hi = 1e6;
    for (int k = 0; k < 100; ++k) {
      const double f = (lo + hi) / 2;
      ((1 + f * f / (f1 * f1)) * (1 + f * f / (f2 * f2)) < 2 ? lo : hi) = f;
    }
    return lo;
  }

  // The protocol machinery on the rig's clock with the sequence "Step" of
  // `sweeps` sweeps (the command at -50 mV, 20 ms at +30 mV, -50 mV again;
  // the V-pel monitor recorded), an experiment opened as `file` and a
  // protocol "Once" of one series of it; all undone on the way out.
  struct StepRun : rigtest::RigMachinery {
    void Up(int32_t sweeps, const std::string& file) {
      rigtest::gClock = &RigsClock;
      rigtest::gWait = &PassOnTheRigsClock;
      ASSERT_TRUE(StartMachinery(20000));
      Setup::Settings.ADBoard = VrlBase::kMdk88;
      StimBase::State.NoBoard = false;
      ASSERT_TRUE(NewSequencePool());
      auto* step = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
      Strings::Assign(step->EntryName, "Step");
      step->NumberSweeps = sweeps;
      step->SampleInterval = 1e-4;
      step->NoStartWait = true;
      step->Checking = true;
      const SvTypes::SvStateRecord& sv = SvTypes::State;
      channel = rigtest::AddRecordingChannel(stimTree, step, static_cast<int16_t>(sv.StimDac),
                                             static_cast<int16_t>(sv.VmonAdc), -0.05, "V");
      AddSteps(channel, {{-0.05, 0.01}, {0.03, 0.02}, {-0.05, 0.01}});
      Strings::AssignStd(Setup::Settings.DataFile, file);
      ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
      ASSERT_TRUE(NewProtocol("Once"));
      Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    }
    Stim::ChannelRecord* channel = nullptr;
    ~StepRun() {
      StopMachinery();
      rigtest::gClock = &rigtest::BoardClock;
      rigtest::gWait = &rigtest::BoardWait;
    }
  };
  // A folder of the test's own, removed on the way out.
  struct Folder {
    explicit Folder(const char* name) : path(testing::TempDir() + name + std::to_string(::getpid())) {
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    const std::string path;
  };

  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  uint8_t savedKind = 0;
  amplwin::Screen screen;
  bool windowOpen = false;
};

// "Calibrate Sivr90" from the menu on a unit whose every constant is off
// its nominal value: the operator at the model cell follows the requests,
// and the record stored in the unit's EEPROM holds the unit's true
// constants, dated today.
TEST_F(SivrRigTest, CalibrateFromTheMenuStoresTheUnitsTrueConstants) {
  ImperfectClamp();
  StartTheClamp();
  // the start alert's Ok, then Yes to start the clamp again
  Alert::QueueAnswers({3, 1});
  menutest::Pick(SivrDialog::SivrMenu, "Calibrate Sivr90");
  const std::vector<std::string> said = Alert::Messages();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[said.size() - 2], "Calibration succeeded.");
  EXPECT_EQ(said.back(), "Scale successfully written.");
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Reset the Sivr90 ?");

  SvTypes::SvScaleRecord stored{};
  char text[256] = "";
  ASSERT_TRUE(SvEEPROM::UnpackScale(SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage, SvEEPROM::kScaleSize, stored,
                                    text))
      << text;
  EXPECT_STREQ(stored.ID, "Sv_v9");
  EXPECT_EQ(std::string(stored.SerialNumber, 8), "SV900001");
  ExpectTheUnitsConstants(stored);
}

// The record the simulated start puts in the clamp's EEPROM is the one
// "Calibrate Sivr90" makes on that rig: the stimulus path's offset of
// every filter holds what the unit's stimulus DA keeps of its own offset
// at 0 V, as the calibration reads it through the multiplexer (within half
// a step of the interface's converters).
TEST_F(SivrRigTest, TheStartsRecordIsTheCalibrationOfItsUnit) {
  SvTypes::SvScaleRecord atStart{}, calibrated{};
  char text[256] = "";
  const uint8_t* stored = SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage;
  ASSERT_TRUE(SvEEPROM::UnpackScale(stored, SvEEPROM::kScaleSize, atStart, text)) << text;
  StartTheClamp();
  Alert::QueueAnswers({3, 1});
  menutest::Pick(SivrDialog::SivrMenu, "Calibrate Sivr90");
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Scale successfully written.");
  ASSERT_TRUE(SvEEPROM::UnpackScale(stored, SvEEPROM::kScaleSize, calibrated, text)) << text;
  for (int32_t s = 0; s < SvTypes::kStimFilters; ++s) {
    EXPECT_NEAR(atStart.StimFilterOffset[s], calibrated.StimFilterOffset[s], 0.5 * 10.24 / 32768) << "filter " << s;
  }
}

// The window's clamp modes reach the unit: "Tune" runs it in save mode (a
// current clamp at the controller's least gain), "Clamp" closes the loop
// in voltage clamp (the potential electrode's signal held at the set
// point) or in current clamp (the current signal held) at the user's gain,
// "Clamp Off" stops driving the current electrode. Its measurement buttons
// find the model cell's electrodes, shown in their fields, within the
// limits the "Sivr90" menu's "R-pip Ranges" sets; a tracked R-cel is
// measured again by the program's periodic task. Its current bandwidth
// entries set the unit's current filter to their corners; its "Auto
// Shutoff Current" limits keep a clamp from starting beyond them.
TEST_F(SivrRigTest, TheWindowsClampModesAndElectrodeResistancesOnTheUnit) {
  StartTheClamp();
  OpenTheWindow();
  struct Mode {
    const char* name;
    std::vector<int> clicks;
    bool active, closedLoop, voltageClamp;
  };
  // the loop is closed when the current electrode is active (bit 2 of
  // register 6 clear) and its controller takes the actual signal (bit 1 of
  // register 30) without its test input (bit 0); voltage clamp is bit 1 of
  // register 28
  const Mode modes[] = {
      {"Tune", {61}, true, true, false},
      {"Voltage Clamp, Clamp", {59, 62}, true, true, true},
      {"Current Clamp", {60}, true, true, false},
      {"Clamp Off", {63}, false, false, false},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    for (int item : m.clicks) amplwin::Click(item);
    KdrlBoards::FlushCache();
    EXPECT_EQ(!Bit(6, 2), m.active);
    EXPECT_EQ(!Bit(6, 2) && (SivrSim::Registers()[30] & 0x3) == 0x2, m.closedLoop);
    if (m.closedLoop) {
      EXPECT_EQ(Bit(28, 1), m.voltageClamp);
    }
  }

  // the electrodes in the bath: each one's resistance from its button
  amplwin::Click(61);
  const SivrSim::Circuit& c = SivrSim::Constants();
  struct Electrode {
    const char* name;
    int button, field;
    double ohms;
  };
  for (const Electrode& e : {Electrode{"R-cel", 70, 71, c.rcel}, Electrode{"R-pel", 64, 65, c.rpel},
                             Electrode{"R-comp", 88, 89, c.rcomp}}) {
    SCOPED_TRACE(e.name);
    amplwin::Click(e.button);
    EXPECT_NEAR(amplwin::Shown(e.field), e.ohms, 0.03 * e.ohms);
  }
  // R-cel tracked (its check box): the program's periodic task measures it
  // again once the tracking interval has passed, and shows an electrode
  // that changed meanwhile
  amplwin::Click(72);
  ASSERT_NE(amplwin::Shown(72), 0) << "tracking on";
  const double was = c.rcel;
  SivrSim::Constants().rcel = 450e3;
  SimClock::Advance(SivrDialog::TrackInterval + 0.1);
  Amplifier::PeriodicTask();
  EXPECT_NEAR(amplwin::Shown(71), 450e3, 0.03 * 450e3);
  amplwin::Click(72);
  SivrSim::Constants().rcel = was;
  // the current filter's bandwidth entries (played back as the user's
  // choice): the -3 dB corner of the unit's two sections is the entry's
  for (const int entry : {15, 17}) {
    amplwin::PlayEntry(192, entry);
    KdrlBoards::FlushCache();
    const double corner = CurrentFilterCorner();
    EXPECT_NEAR(corner, SvTypes::State.IcelBandwidth, 0.05 * SvTypes::State.IcelBandwidth) << "entry " << entry;
  }
  // "R-pip Ranges" of the "Sivr90" menu: an upper R-cel limit below the
  // electrode's resistance leaves its measurement without a value; the
  // next limits above it give the value again (the R-comp limits' dialog
  // that follows is cancelled)
  ToolkitDialogs::SetResponder(&dialoganswers::Respond, nullptr);
  for (const char* upper : {"5e5", "1e6"}) {
    SCOPED_TRACE(upper);
    dialoganswers::gAnswers = {{{{6, "1e5"}, {8, upper}, {10, "1e5"}, {12, "1e7"}}, 1}};
    menutest::Pick(SivrDialog::SivrMenu, "R-pip Ranges");
    EXPECT_TRUE(dialoganswers::gAnswers.empty());
    amplwin::Click(70);
    const bool within = c.rcel < std::atof(upper);
    EXPECT_EQ(SvTypes::State.RcelReady, within);
    if (within) {
      EXPECT_NEAR(amplwin::Shown(71), c.rcel, 0.03 * c.rcel);
    } else {
      EXPECT_TRUE(std::isnan(amplwin::Shown(71))) << amplwin::Shown(71);
    }
  }
  // "Auto Shutoff Current": entering the voltage clamp with the current
  // beyond its limits turns the clamp off (the cell held at 0 V draws
  // none), within them the clamp stays on
  struct Shutoff {
    const char *lower, *upper;
    bool on;
  };
  for (const Shutoff& o : {Shutoff{"1e-7", "1e-6", false}, Shutoff{"-1e-6", "1e-6", true}}) {
    SCOPED_TRACE(o.lower);
    amplwin::Click(61);
    dialoganswers::gAnswers = {{{{6, o.lower}, {8, o.upper}}, 1}};
    menutest::Pick(SivrDialog::SivrMenu, "Auto Shutoff Current");
    EXPECT_TRUE(dialoganswers::gAnswers.empty());
    NotebookCapture::ClearLines();
    amplwin::Click(59);
    amplwin::Click(62);
    KdrlBoards::FlushCache();
    EXPECT_EQ(!Bit(6, 2), o.on);
    EXPECT_EQ(amplwin::HasAlertLine("Current exceeds auto shutoff limit."), !o.on);
  }
  ToolkitDialogs::SetResponder(&PressOk, nullptr);
  for (const std::string& m : Alert::Messages()) ADD_FAILURE() << m;
}

// The experiment's recording: "Step" from the clamp's stimulus DA (its
// stimulus scale) holds at -50 mV, steps to +30 mV for 20 ms and back,
// recording the potential electrode's monitor; a protocol runs it once on
// the rig's clock and the series stores the clamp's state, the electrodes
// measured and the clamp controller tuned before it. The Parameters window
// shows the series' amplifier rows from that state, and the sweep holds
// the cell's potential the clamp held. Recorded from the current monitor,
// the sweeps hold the current electrode's current at a gain of either
// range; they keep the offsets zeroed from the window's buttons before
// them and the stimulus filter the clamp ran, also after the file is
// opened again. The compensation controller, which the rig's calibration
// record has no constants for, is refused and stays off.
TEST_F(SivrRigTest, ARecordedSeriesKeepsTheClampsStateForTheParametersWindow) {
  StartTheClamp();
  OpenTheWindow();
  // the electrodes in the bath measured from their buttons (Tune mode)
  amplwin::Click(61);
  for (int button : {64, 70, 88}) amplwin::Click(button);
  amplwin::Click(59);  // Voltage Clamp
  // the clamp and compensation controllers' gains and time constants and
  // the compensation scale tuned for it
  amplwin::PlayReal(77, 4.0);
  amplwin::PlayReal(79, 0.005);
  amplwin::PlayReal(100, 2.0);
  amplwin::PlayReal(101, 0.002);
  amplwin::PlayReal(95, 20.0);
  amplwin::PlayEntry(135, 3);  // the stimulus filter's "100 µs"
  // The compensation controller's "PI" chosen: the rig's calibration
  // record has no constants for it, so the clamp refuses, says why, and
  // keeps the controller off.
  Alert::ClearQuestions();
  amplwin::PlayEntry(99, 2);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions().front().text, std::string("Scale parameters for compensation electrode are invalid.") +
                                                  Alert::LF + "The amplifier has to be re-calibrated.");
  amplwin::Click(62);  // Clamp
  ASSERT_TRUE(Bit(28, 1));

  StepRun run;
  const Folder folder("torvane_sivr_rig_");
  ASSERT_NO_FATAL_FAILURE(run.Up(1, folder.path + "/clamp"));
  const SvTypes::SvStateRecord& sv = SvTypes::State;
  Stim::ChannelRecord* ch = run.channel;
  ASSERT_TRUE(run.RunProtocol());
  auto* series = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1));
  ASSERT_NE(sweep, nullptr);
  auto* trace = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 1));
  ASSERT_NE(trace, nullptr);
  FileIO::FlushDataFile();
  std::ifstream in(StimBase::State.DataFile.DataFileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::vector<double> v = tracesamples::Decode(bytes, trace);
  // the cell in the bath, held by the clamp: each segment's potential
  // (away from its edges) is the command, through the V-pel monitor and
  // its calibrated scale
  ASSERT_EQ(v.size(), 400u) << "40 ms at 100 us";
  const struct {
    size_t from, to;
    double volts;
  } windows[] = {{20, 95, -0.05}, {120, 295, 0.03}, {320, 400, -0.05}};
  for (const auto& w : windows) {
    double mean = 0;
    for (size_t k = w.from; k < w.to; ++k) mean += v[k] / static_cast<double>(w.to - w.from);
    EXPECT_NEAR(mean, w.volts, 1e-3) << "samples " << w.from << " to " << w.to;
  }
  ShowVivero::InitModule();
  ASSERT_TRUE(ShowVivero::Initialize());
  struct Closed {
    ~Closed() { ShowVivero::Shutdown(); }
  } closed;
  ShowVivero::BringToFront();
  // the series selected in the Replay window (its first sweep and trace)
  ShowVivero::Target(StimBase::State.DataFile.ViveroRoot,
                     static_cast<Vivero::GroupRecord*>(Tree::Get(StimBase::State.DataFile.ViveroRoot, 1)), series,
                     sweep, trace, 2);
  using ShowViveroBase::ItemVector;
  auto text = [&](int32_t item) { return std::string(ItemVector[item].Text); };
  EXPECT_EQ(text(756), "Sivr");
  EXPECT_EQ(text(759), "Whole-Cell") << "the trace's recording mode";
  // the clamp controller as the unit ran it: PI with bits 2 and 3 of
  // register 30 clear, else P
  EXPECT_EQ(text(810), (SivrSim::Registers()[30] & 0xC) == 0 ? "PI" : "P");
  // the compensation controller as the unit ran it: off (the low nibble
  // of register 42 at 14, not the PI mode's 2, and no command to the
  // compensation electrode: bit 1 of register 6 clear)
  EXPECT_EQ(SivrSim::Registers()[42] & 0xF, 14);
  EXPECT_FALSE(Bit(6, 1));
  EXPECT_EQ(text(837), "OFF") << "Comp. Ctrl. Mode";
  // the electrodes as measured before the series, each ready; the current
  // filter's corner as the unit's registers set it; the unit's serial
  // number and version letter and its calibration date
  const SivrSim::Circuit& unit = SivrSim::Constants();
  for (const auto& [row, ohms] : {std::pair{792, unit.rpel}, std::pair{804, unit.rcel}, std::pair{831, unit.rcomp}}) {
    EXPECT_NEAR(ItemVector[row].Value, ohms, 0.03 * ohms) << ShowViveroBase::Title(row);
    EXPECT_EQ(text(row + 3), "ready") << ShowViveroBase::Title(row + 3);
  }
  EXPECT_NEAR(ItemVector[777].Value, CurrentFilterCorner(), 0.05 * CurrentFilterCorner()) << "Current Filter";
  EXPECT_EQ(text(858), "SV900001-A");
  // the stimulus filter as the unit runs it (not bypassed: bit 0 of
  // register 28 clear): a first-order low-pass of corner (code - B) / K Hz
  // at the code of register 5, whose time constant is the row's
  const auto unitStimTau = [&] {
    EXPECT_FALSE(Bit(28, 0));
    return 1 / (2 * 3.141592653589793 * (SivrSim::Registers()[5] - unit.stimFilterB) / unit.stimFilterK);
  };
  const double stimTau = unitStimTau();
  EXPECT_NEAR(ItemVector[783].Value, stimTau, 0.02 * stimTau) << "Stim. Filter Tau";
  EXPECT_NEAR(stimTau, 100e-6, 5e-6) << "the entry's 100 us, as the unit's filter gives it";
  // the two controllers as the unit ran them: a gain K / (code - B) and a
  // time constant K x code / 25600 s + B, the clamp's at registers 33 and
  // 32, the compensation's at 39 and 38
  struct Controller {
    const char* what;
    int32_t gainRow, tauRow, gainRegister, tauRegister;
    double gainK, gainB, tauK, tauB, enteredGain, enteredTau;
  };
  for (const Controller& k :
       {Controller{"clamp", 813, 816, 33, 32, unit.clampGainK, unit.clampGainB, unit.clampTauK, unit.clampTauB, 4.0,
                   0.005},
        Controller{"compensation", 843, 846, 39, 38, unit.compGainK, unit.compGainB, unit.compTauK, unit.compTauB, 2.0,
                   0.002}}) {
    SCOPED_TRACE(k.what);
    const double gain = k.gainK / (SivrSim::Registers()[k.gainRegister] - k.gainB);
    const double tau = k.tauK * SivrSim::Registers()[k.tauRegister] / 25600.0 + k.tauB;
    EXPECT_NEAR(ItemVector[k.gainRow].Value, gain, 1e-3 * gain) << "Ctrl. Gain";
    EXPECT_NEAR(ItemVector[k.tauRow].Value, tau, 1e-3 * tau) << "Ctrl. Tau";
    EXPECT_NEAR(gain, k.enteredGain, 0.05 * k.enteredGain) << "the entered gain, as the DAC gives it";
    EXPECT_NEAR(tau, k.enteredTau, 0.05 * k.enteredTau) << "the entered time constant, as the DAC gives it";
  }
  // the compensation scale: the scale stage, its DAC at register 40 giving
  // 1.18 x code / 4095 on its unit range (bit 2 of register 36 clear),
  // divides by it
  ASSERT_FALSE(Bit(36, 2));
  const double scale = 4095 / (1.18 * SivrSim::Registers()[40]);
  EXPECT_NEAR(ItemVector[852].Value, scale, 1e-3 * scale) << "Comp. Scale";
  EXPECT_NEAR(scale, 20.0, 0.01 * 20.0) << "the entered scale, as the DAC gives it";
  // the unit's calibration record, made today
  char today[16] = {};
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%d-%b-%Y", std::localtime(&now));
  EXPECT_EQ(text(840), today) << "Calibration Date";

  // The offsets of the unit's V-pel, V-cel and V-comp paths (on whole
  // steps of their DACs) zeroed from the window's buttons in Tune mode, the
  // electrodes in the bath: right after its button each path reads nothing
  // within its zeroing's threshold (V-pel on the multiplexer 0.15 mV, V-cel
  // on its input 1 mV) and a step of the converter that reads it (1/3200
  // V); the unit holds each DAC at the code that gives it.
  // (The window has no button for the I-cel offset, and the unit's V-comp
  // reading is not to be had once the zeroing has given the V-cel input
  // back to V-cel.) The later series keep these offsets.
  SivrSim::Circuit& paths = SivrSim::Constants();
  paths.vpelZero = 0.012;
  paths.vcelZero = -0.02;
  paths.vcompZero = 0.03;
  EXPECT_TRUE(ModDialog::BringToFront(amplwin::Window()));  // from behind the Parameters window
  amplwin::Click(61);
  struct Offset {
    const char* what;
    int32_t button, row, status, dac;
    const char* ready;  // the status row
    double volts;       // the DAC's voltage at the unit's code
  };
  Offset offsets[] = {{"V-pel", 68, 786, 789, 0, "ready", 0},
                      {"V-cel", 74, 798, 801, 3, "ready", 0},
                      // the state block has no place for V-comp's ready flag
                      {"V-comp", 93, 825, 828, 4, "--", 0}};
  for (Offset& o : offsets) {
    SCOPED_TRACE(o.what);
    amplwin::Click(o.button);
    KdrlBoards::FlushCache();
    o.volts = SivrSim::Registers()[SivrSim::kOffsetDacAddress[o.dac]] / 4000.0 - 0.512;
    if (o.dac == 0) {
      EXPECT_NEAR(SivrSim::MuxInput(SivrSim::kVpel), 0, 1.5e-4 + 1 / 3200.0);
    } else if (o.dac == 3) {
      EXPECT_NEAR(SivrSim::Adc(static_cast<int32_t>(sv.VcelAdc), SimClock::Now()), 0, 1e-3 + 1 / 3200.0);
    }
    EXPECT_GT(std::fabs(o.volts), 0.004) << "a DAC moved off its zero";
  }
  const auto expectOffsets = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Offset& o : offsets) {
      SCOPED_TRACE(o.what);
      EXPECT_NEAR(ItemVector[o.row].Value, o.volts, 1e-6) << ShowViveroBase::Title(o.row);
      EXPECT_EQ(text(o.status), o.ready) << ShowViveroBase::Title(o.status);
    }
  };
  amplwin::Click(59);  // Voltage Clamp
  amplwin::Click(62);  // Clamp
  ASSERT_TRUE(Bit(28, 1));

  // The current electrode's current, recorded from the I-mon at gain
  // entries of the window's list (played back as the user's choice), low
  // range and high: the step's current less the holding's is the model
  // cell's, the probe's signal of the 80 mV step over its shunt (the load,
  // the current electrode in the bath, parallel to the probe's input
  // resistance and compensated as the probe does).
  const SivrSim::Circuit& c = SivrSim::Constants();
  const double h = 1 / (1 / c.rcel + 1 / c.rin);
  const double expected = 0.08 * (c.rin - h) / (c.compFactor * (c.shunt + h)) / c.shunt;
  ch->AdcChannel = static_cast<int16_t>(sv.ImonAdc);
  Strings::Assign(ch->AdcUnit, "A");
  for (const int entry : {0, 3}) {
    SCOPED_TRACE("gain entry " + std::to_string(entry));
    amplwin::PlayEntry(138, entry);
    ASSERT_TRUE(run.RunProtocol());
    auto* last = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    auto* current = static_cast<Vivero::TraceRecord*>(Tree::Get(Tree::Get(last, 1), 1));
    ASSERT_NE(current, nullptr);
    FileIO::FlushDataFile();
    std::ifstream file(StimBase::State.DataFile.DataFileName, std::ios::binary);
    const std::vector<double> i = tracesamples::Decode(std::string(std::istreambuf_iterator<char>(file), {}), current);
    ASSERT_EQ(i.size(), 400u);
    double held = 0, stepped = 0;
    for (size_t k = 20; k < 95; ++k) held += i[k] / 75;
    for (size_t k = 120; k < 295; ++k) stepped += i[k] / 175;
    // one converter step of the low range's I-mon is 6 % of the step
    EXPECT_NEAR(stepped - held, expected, (entry < 3 ? 0.07 : 0.02) * expected);
  }
  // Switched to current clamp in the window, the next series stores that
  // mode: its trace and its amplifier rows name it, and the holding row
  // is a current
  EXPECT_TRUE(ModDialog::BringToFront(amplwin::Window()));  // from behind the Parameters window
  amplwin::Click(60);
  KdrlBoards::FlushCache();
  ASSERT_FALSE(Bit(28, 1));
  ASSERT_TRUE(run.RunProtocol());
  auto* clamped = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(clamped, series);
  auto* ccSweep = static_cast<Vivero::SweepRecord*>(Tree::Get(clamped, 1));
  ShowVivero::Target(StimBase::State.DataFile.ViveroRoot,
                     static_cast<Vivero::GroupRecord*>(Tree::Get(StimBase::State.DataFile.ViveroRoot, 1)), clamped,
                     ccSweep, static_cast<Vivero::TraceRecord*>(Tree::Get(ccSweep, 1)), 2);
  EXPECT_EQ(text(759), "C-Clamp");
  EXPECT_EQ(ShowViveroBase::Title(762)[0], 'I');
  EXPECT_STREQ(ItemVector[762].Unit, " A");
  expectOffsets("as recorded");
  // the gain of entry 3 still chosen: 10 times the current electrode's
  // shunt, in V/uA
  EXPECT_NEAR(ItemVector[765].Value, 10 * c.shunt * 1e-6, 1e-3 * 10 * c.shunt * 1e-6) << "Gain";
  // the experiment closed as the user closes it and opened again: the
  // series' state as the file holds it
  FileIO::CloseFiles(true);
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true));
  auto* reread = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(reread, nullptr);
  auto* rereadSweep = static_cast<Vivero::SweepRecord*>(Tree::Get(reread, 1));
  ShowVivero::Target(StimBase::State.DataFile.ViveroRoot,
                     static_cast<Vivero::GroupRecord*>(Tree::Get(StimBase::State.DataFile.ViveroRoot, 1)), reread,
                     rereadSweep, static_cast<Vivero::TraceRecord*>(Tree::Get(rereadSweep, 1)), 2);
  EXPECT_EQ(text(756), "Sivr");
  EXPECT_EQ(text(759), "C-Clamp");
  EXPECT_EQ(text(810), (SivrSim::Registers()[30] & 0xC) == 0 ? "PI" : "P");
  expectOffsets("reopened");
  // current clamp runs the stimulus filter of its own clamp setting
  const double ccStimTau = unitStimTau();
  EXPECT_NEAR(ItemVector[783].Value, ccStimTau, 0.02 * ccStimTau) << "Stim. Filter Tau";

  // the rig's record leaves the low range's gains to a calibration: the
  // Notebook says so once the first of them is chosen
  int32_t uncalibrated = 0;
  for (const auto& l : NotebookCapture::Lines()) {
    if (!l.alert) continue;
    if (l.text == "Sivr90: the current gain is not calibrated, the nominal gain is used.") {
      ++uncalibrated;
    } else {
      ADD_FAILURE() << l.text;
    }
  }
  EXPECT_GE(uncalibrated, 1);
  for (const std::string& m : Alert::Messages()) ADD_FAILURE() << m;
}

// The clamp switched off (its board no longer answering) in the third sweep
// of a series of four, the cell held in the bath at -50 mV with steps to
// +30 mV: the series runs to its end, nothing stalls; every sweep recorded
// before holds the command's potentials, read back from the file. The board
// has no line the program watches that tells it is off (its status bits
// read 0, as those of a clamp that is on), so the sweeps after it hold what
// the inputs read, 0 V, without a word.
TEST_F(SivrRigTest, AClampSwitchedOffMidSeriesKeepsEverySweepBefore) {
  StartTheClamp();
  OpenTheWindow();
  amplwin::Click(61);  // Tune: the electrodes measured in the bath
  for (int button : {64, 70, 88}) amplwin::Click(button);
  amplwin::Click(59);  // Voltage Clamp
  amplwin::Click(62);  // Clamp
  ASSERT_TRUE(Bit(28, 1));

  constexpr int32_t kSweeps = 4, kOffAfter = 2;
  StepRun run;
  const Folder folder("torvane_sivr_off_");
  ASSERT_NO_FATAL_FAILURE(run.Up(kSweeps, folder.path + "/clamp"));
  NotebookCapture::ClearLines();
  // The protocol through the program's main loop, the clamp switched off
  // in the third sweep, two whole sweeps before it in the file.
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  bool off = false;
  const double end = RigsClock() + 30;
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigsClock() < end) {
    auto* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    if (!off && series != nullptr && Tree::Entries(series) > kOffAfter) {
      SivrSim::SetPresent(false);
      off = true;
    }
    PassOnTheRigsClock(1e-3);
    ProtRun::NextProtocol();
    Amplifier::PeriodicTask();
  }
  ASSERT_TRUE(off);
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << "the series ran to its end";
  auto* series = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), kSweeps);
  FileIO::FlushDataFile();
  std::ifstream in(StimBase::State.DataFile.DataFileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (int32_t w = 1; w <= kSweeps; ++w) {
    SCOPED_TRACE("sweep " + std::to_string(w));
    auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, w));
    auto* trace = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 1));
    const std::vector<double> v = tracesamples::Decode(bytes, trace);
    ASSERT_EQ(v.size(), 400u);
    const struct {
      size_t from, to;
      double volts;
    } windows[] = {{20, 95, -0.05}, {120, 295, 0.03}, {320, 400, -0.05}};
    for (const auto& win : windows) {
      double mean = 0;
      for (size_t k = win.from; k < win.to; ++k) mean += v[k] / static_cast<double>(win.to - win.from);
      EXPECT_NEAR(mean, w <= kOffAfter ? win.volts : 0.0, 1e-3) << "samples " << win.from << " to " << win.to;
    }
  }
  SivrSim::SetPresent(true);
}

}  // namespace
