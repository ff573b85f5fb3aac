// The "LockIn Configuration" window on the headless screen: its layouts,
// the item procedures (played back by item name, as a macro does), the
// refusals, the measured calibration started from its button, and the
// offline computation of the marked targets of an open data file.
#include "lockin/LockInDialog.h"

#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "config/Setup.h"
#include "base/IOFiles.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInPgf.h"
#include "protocols/ProtBase.h"
#include "electrochem/EIS_Method.h"
#include "hooks/WindowTargets.h"
#include "platform/HostSystem.h"
#include "shell/ControlDialog.h"
#include "shell/WindowSwitch.h"
#include "tests/lockin/LockInTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace {

using DialogTypes::DialogItem;
using LockInCalc::LockInSettings;

LockInSettings& S() { return *LockInCalc::LockInPtr; }
DialogTypes::DialogRecord& W() { return LockIn::Dialog; }
DialogItem* It(int32_t item) { return DialogTypes::ItemOf(W(), item); }
bool Defined(int32_t item) { return It(item) != nullptr && It(item)->kind != DialogTypes::KindNotKnown; }

MacrosTools::ExecResult Play(const std::string& text) {
  char line[256] = {};
  Strings::AssignStd(line, text);
  return MacrosTools::ExecuteString(line);
}

std::vector<std::string> Entries(int32_t item) {
  std::vector<std::string> out;
  const DialogTypes::ListPart& list = It(item)->part.list;
  for (int32_t e = 0; e < list.entryCount; ++e) out.push_back(list.entries[e].text);
  return out;
}

// The window on the headless screen with the lock-in started in a program
// kind (0 acquisition: the full layout; 2 potentiostat: the reduced one).
class LockInWindowTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Setup::Settings = Setup::SettingsRecord{};
    Setup::Settings.LockInOn = true;
    Setup::Settings.DialogFontSize = 10;
    Setup::Settings.LockInLeft = 40;
    Setup::Settings.LockInTop = 60;
    Amplifier::AmplifierKind = Amplifier::kQor9;
    LockIn::InitModules();
    Alert::ClearMessages();
  }
  void TearDown() override {
    LockIn::Shutdown();
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
    Amplifier::AmplifierKind = Amplifier::kQor9;
    LockIn::InitModules();
    Setup::Settings = Setup::SettingsRecord{};
    FrameworkFixture::TearDown();
  }
  void Open(uint8_t kind, int16_t boards) {
    StimBase::ProgramKind = kind;
    Setup::Settings.AmplBoards = boards;
    ASSERT_TRUE(LockIn::Initialize(false));
    ASSERT_TRUE(W().open);
  }
};

TEST_F(LockInWindowTest, LayoutsByProgramKindAndAmplifierCount) {
  const int32_t fullOnly[] = {8, 9, 16, 17, 18, 19, 20, 21, 39, 40, 41, 42, 43, 44, 45, 46,
                              58, 59, 60, 61, 62, 63, 72, 73, 74, 75, 77, 78, 80};
  const struct {
    uint8_t kind;
    int16_t boards;
    int32_t width, height, amplifiers, computeBottom, yBackBottom;
  } cases[] = {
      {0, 0, 502, 275, 0, 99, 272},
      {0, 1, 502, 275, 0, 99, 272},
      {0, 8, 502, 392, 8, 216, 389},
      {2, 8, 256, 350, 0, 256, 346},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.boards));
    Open(c.kind, c.boards);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(W(), left, top, width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(LockInDialog::DialogHeight, c.height);
    EXPECT_STREQ(It(0)->text, "LockIn Configuration");
    EXPECT_STREQ(W().idName, "L");
    const bool full = c.kind == 0;
    for (int32_t item : fullOnly) EXPECT_EQ(Defined(item), full) << item;
    for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(Defined(23 + k), k < c.amplifiers) << 23 + k;
    EXPECT_EQ(Defined(31), c.amplifiers > 0);
    if (c.amplifiers > 0) {
      EXPECT_STREQ(It(23)->name, "1_Amplifier");
      EXPECT_STREQ(It(30)->text, "8_Amplifier");
      EXPECT_EQ(It(30)->rect.bottom, 99 + 14 * 7);
    }
    EXPECT_EQ(It(LockInDialog::kCompute)->rect.bottom, c.computeBottom);
    EXPECT_EQ(It(LockInDialog::kYRangeBack)->rect.bottom, c.yBackBottom);
    EXPECT_STREQ(It(LockInDialog::kYImpZ)->unit, " \xBD");
    EXPECT_LT(It(LockInDialog::kWindowSwitch)->rect.right, 0) << "the window-switch list lies left of the window";
    // Macro flags: controls yes, labels and frames and three commands no.
    EXPECT_TRUE(It(LockInDialog::kMode)->macro);
    EXPECT_TRUE(It(LockInDialog::kCreateImpZ)->macro);
    EXPECT_FALSE(It(LockInDialog::kModeH)->macro);
    EXPECT_FALSE(It(LockInDialog::kOfflineH)->macro);
    if (full) {
      EXPECT_FALSE(It(LockInDialog::kPLCompute)->macro);
      EXPECT_FALSE(It(LockInDialog::kCalibSeq)->macro);
      EXPECT_FALSE(It(LockInDialog::kPerformCalib)->macro);
      EXPECT_EQ(Entries(LockInDialog::kMode),
                (std::vector<std::string>{"Off", "Sine + DC", "Piecewise Linear", "On Cell", "Basic Spectroscopy"}));
      EXPECT_EQ(Entries(LockInDialog::kCalib), (std::vector<std::string>{"Measured", "Calculated", "Manual"}));
    } else {
      EXPECT_EQ(Entries(LockInDialog::kMode), (std::vector<std::string>{"Off", "On"}));
    }
    EXPECT_EQ(Entries(LockInDialog::kParent).at(0), "Linked Trace");
    EXPECT_EQ(Entries(LockInDialog::kParent).at(1), "-");
    LockIn::Shutdown();
    ASSERT_FALSE(W().open);
  }
}

// "Calculated" needs a model-9/10 amplifier when the window is made.
TEST_F(LockInWindowTest, CalculatedCalibrationOnlyWithTheModel9Line) {
  for (uint8_t kind : {Amplifier::kQor9, Amplifier::kQor8}) {
    Amplifier::AmplifierKind = kind;
    Open(0, 1);
    EXPECT_EQ(ModDialogUt::ItemEnabled(W(), LockInDialog::kCalib, 2), kind == Amplifier::kQor9);
    LockIn::Shutdown();
  }
}

TEST_F(LockInWindowTest, ModeChoicesPlayedBackByItemName) {
  const struct {
    uint8_t kind, amplifier;
    int entry;
    uint8_t mode, calibration;
    bool phase180;
    std::string alert;
  } cases[] = {
      // Full layout: Basic Spectroscopy forces Manual and keeps the range.
      {0, Amplifier::kQor9, 4, LockInCalc::ModeSpectroscopy, LockInCalc::CalManual, true, ""},
      {0, Amplifier::kQor9, 3, LockInCalc::ModeOnCell, LockInCalc::CalMeasured, false, ""},
      {0, Amplifier::kQor9, 2, LockInCalc::ModePWLinear, LockInCalc::CalMeasured, false, ""},
      // Piecewise Linear without the model-9/10 line: the mode stays.
      {0, Amplifier::kQor8, 2, LockInCalc::ModeSineDC, LockInCalc::CalMeasured, false,
       "This mode can be used only with the QOR9/QOR10 amplifiers"},
      // Reduced layout: "On" is Basic Spectroscopy with Manual, "Off" clears the range.
      {2, Amplifier::kQor9, 1, LockInCalc::ModeSpectroscopy, LockInCalc::CalManual, true, ""},
      {2, Amplifier::kQor9, 0, LockInCalc::ModeOff, LockInCalc::CalMeasured, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " entry " + std::to_string(c.entry));
    Amplifier::AmplifierKind = c.amplifier;
    Open(c.kind, 1);
    S().LMode = LockInCalc::ModeSineDC;
    S().Calibration = LockInCalc::CalMeasured;
    S().PhaseRange180 = true;
    Alert::ClearMessages();
    ASSERT_EQ(Play("L  LockInMode  " + std::to_string(c.entry)), MacrosTools::ExecResult::Done);
    EXPECT_EQ(S().LMode, c.mode);
    EXPECT_EQ(S().Calibration, c.calibration);
    EXPECT_EQ(S().PhaseRange180, c.phase180);
    if (!c.alert.empty()) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.alert);
    }
    // The list shows the mode in force.
    LockInDialog::UpdateMode();
    EXPECT_EQ(LockInDialog::ModeEntry, c.kind == 0 ? c.mode : (c.mode == 0 ? 0 : 1));
    LockIn::Shutdown();
  }
}

TEST_F(LockInWindowTest, EnablingFollowsModeAndCalibration) {
  Open(0, 1);
  S().CreateCM = S().CreateGM = S().CreateGS = S().CreateDC = true;
  S().ParentTrace = 3;
  ASSERT_EQ(Play("L  LockInMode  3"), MacrosTools::ExecResult::Done);  // On Cell
  EXPECT_TRUE(It(LockInDialog::kComputeCV)->enabled);
  EXPECT_TRUE(It(LockInDialog::kCreateCM)->enabled);
  EXPECT_FALSE(It(LockInDialog::kPLCompute)->enabled);
  EXPECT_TRUE(S().CreateCM);
  ASSERT_EQ(Play("L  LockInMode  4"), MacrosTools::ExecResult::Done);  // Basic Spectroscopy
  EXPECT_FALSE(It(LockInDialog::kCreateCM)->enabled);
  EXPECT_FALSE(S().CreateCM || S().CreateGM || S().CreateGS || S().CreateDC);
  EXPECT_FALSE(It(LockInDialog::kComputeCV)->enabled);
  EXPECT_TRUE(It(LockInDialog::kPhase180)->enabled);
  // Manual (forced by the mode) keeps the parent trace; Measured resets it.
  EXPECT_EQ(S().ParentTrace, 3);
  ASSERT_EQ(Play("L  LockInMCalib  0"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(S().Calibration, LockInCalc::CalMeasured);
  EXPECT_EQ(S().ParentTrace, 0);
  EXPECT_FALSE(It(LockInDialog::kParent)->enabled);
  EXPECT_TRUE(It(LockInDialog::kPerformCalib)->enabled);
  EXPECT_TRUE(It(LockInDialog::kCalibSeq)->enabled);
  ASSERT_EQ(Play("L  LockInMCalib  2"), MacrosTools::ExecResult::Done);
  EXPECT_FALSE(It(LockInDialog::kPerformCalib)->enabled);
  EXPECT_FALSE(It(LockInDialog::kCalibSeq)->enabled);
  EXPECT_TRUE(It(LockInDialog::kParent)->enabled);
  // The two radio buttons stand for the two values of one flag.
  EXPECT_EQ(It(LockInDialog::kPhase180)->value, &S().PhaseRange180);
  EXPECT_EQ(It(LockInDialog::kPhase360)->value, &S().PhaseRange180);
  EXPECT_FALSE(It(LockInDialog::kPhase180)->part.box.offValue);
  EXPECT_TRUE(It(LockInDialog::kPhase360)->part.box.offValue);
}

TEST_F(LockInWindowTest, ParentTraceAmplifierSetAndBoundFields) {
  Setup::Settings.ShownTraces = 4;
  Open(0, 3);
  S().Calibration = LockInCalc::CalManual;
  LockInDialog::EnableParentTrace();
  // Entries 0 and 1 ("-") give the linked trace, entry k the trace k - 1.
  const struct {
    int entry, parent, shown;
  } parents[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {4, 3, 4}};
  for (const auto& p : parents) {
    ASSERT_EQ(Play("L  ParentTrace  " + std::to_string(p.entry)), MacrosTools::ExecResult::Done);
    EXPECT_EQ(S().ParentTrace, p.parent) << p.entry;
    LockInDialog::UpdateParentTrace();
    EXPECT_EQ(LockInDialog::ParentEntry, p.shown) << p.entry;
  }
  // Box k is bit k - 1; the bits above the amplifier count stay.
  S().AmplifierSet = 0xFF00;
  ASSERT_EQ(Play("L  2_Amplifier  TRUE"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(S().AmplifierSet, 0xFF02);
  S().AmplifierSet = 0x0005;
  LockInDialog::UpdateAmplSet();
  EXPECT_TRUE(LockInDialog::AmplifierBox[0]);
  EXPECT_FALSE(LockInDialog::AmplifierBox[1]);
  EXPECT_TRUE(LockInDialog::AmplifierBox[2]);
  // Bound fields change at once; counts stop at 9998.
  ASSERT_EQ(Play("L  Skip  12"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(S().Skip, 12);
  ASSERT_EQ(Play("L  Average  20000"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(S().PointsToAverage, 9998);
  ASSERT_EQ(Play("L  CreateImpZ  TRUE"), MacrosTools::ExecResult::Done);
  EXPECT_TRUE(S().CreateImpZ);
  // "Set Defaults" resets the create flags, keeps the mode.
  S().LMode = LockInCalc::ModeOnCell;
  ASSERT_EQ(Play("L  SetDefaults"), MacrosTools::ExecResult::Done);
  EXPECT_FALSE(S().CreateImpZ);
  EXPECT_EQ(S().LMode, LockInCalc::ModeOnCell);
}

// The PL phase typed into the window for a phase entered by hand is the
// phase in effect: the monitor's evaluation the window runs, and its next
// passes, keep it.
TEST_F(LockInWindowTest, ATypedPLPhaseStays) {
  Open(0, 1);
  ASSERT_EQ(Play("L  LockInMode  2"), MacrosTools::ExecResult::Done);  // Piecewise Linear
  ASSERT_EQ(S().LMode, LockInCalc::ModePWLinear);
  Setup::ParamDescriptor& phase = Setup::Settings.LockInExtPhase;
  phase.Source = 16;
  phase.Value = phase.DefaultValue = phase.LastValue = 10;
  ASSERT_EQ(Play("L  LockInPL  45"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(phase.Value, 45);
  Monitor::DoExtPhase();
  EXPECT_DOUBLE_EQ(phase.Value, 45);
  EXPECT_DOUBLE_EQ(phase.DefaultValue, 45) << "saved with the settings";
}

TEST_F(LockInWindowTest, ManualCorrectionIsStoredUnchecked) {
  Open(0, 1);
  LockInDialog::UpdateManualCorrection(12.5, 0.0001);
  EXPECT_EQ(S().ManualPhaseShift, 12.5);
  EXPECT_EQ(S().ManualAttenuation, 0.0001) << "no limit check";
  S().ManualPhaseShift = std::nan("");
  LockInDialog::UpdateManualCorrection(3.0, 0.0001);
  EXPECT_EQ(S().ManualPhaseShift, 3.0);
}

void LockInSwitchFrontFill() {}

// "LockIn" in a window-switch list: while the window in front is one that
// may not be left, a beep and the LockIn window stays hidden; once it is
// gone, the LockIn window comes up.
TEST_F(LockInWindowTest, TheSwitchListBringsItUpOnlyWhereTheFrontWindowMayBeLeft) {
  WindowSwitch::InstallWindowTargets();
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "LockIn", &LockIn::Dialog, &LockIn::Configure);
  Open(0, 1);
  ModDialog::Hide(W());
  ASSERT_FALSE(W().visible);
  {
    frametest::TestDialog<1> front;
    ASSERT_TRUE(front.Prepare("Front Only"));
    ASSERT_TRUE(frametest::FrameworkFixture::Open(front, &LockInSwitchFrontFill, true));
    ASSERT_TRUE(ModDialog::IsFrontOnly());
    const int64_t beeps = HostSystem::BeepCount();
    WindowSwitch::ListSwitch(0);
    EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
    EXPECT_FALSE(W().visible);
    ModDialog::Hide(front.record);
  }
  WindowSwitch::ListSwitch(0);
  EXPECT_TRUE(W().visible);
  WindowTargets::SetProcs(WindowTargets::Procs{});
}

TEST_F(LockInWindowTest, RefusalsOfConfigureAndTheOfflineComputation) {
  Setup::Settings.LockInOn = false;
  LockInDialog::Configure();
  EXPECT_EQ(Alert::Messages().back(), "The LockIn Option in the Configuration Window has not been activated yet!");
  EXPECT_FALSE(W().open);
  Setup::Settings.LockInOn = true;
  StimBase::State.Acquiring = true;
  LockInDialog::Configure();
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot configure LockIn while acquiring!");
  EXPECT_FALSE(W().open);
  StimBase::State.Acquiring = false;
  LockInDialog::Configure();
  ASSERT_TRUE(W().open);
  EXPECT_TRUE(W().visible);
  // Escape hides the window.
  uint8_t code = 2, character = 27, modifiers = 0;
  W().notProcessedFilter(code, character, modifiers);
  EXPECT_FALSE(W().visible);

  S().LMode = LockInCalc::ModeOff;
  LockInDialog::ComputeMarked();
  EXPECT_EQ(NotebookCapture::Lines().back().text, "LockIn mode is OFF.");
  S().LMode = LockInCalc::ModeSineDC;
  StimBase::State.Acquiring = true;
  LockInDialog::ComputeCVMarked();
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot compute while performing another task such as acquiring! ");
  StimBase::State.Acquiring = false;
  LockInDialog::ComputeMarked();
  EXPECT_EQ(Alert::Messages().back(), "No open data file!");
  // Perform Measured Calibration without a sequence name.
  S().CalibSequence[0] = 0;
  LockInDialog::DoExternalCalibration();
  EXPECT_EQ(Alert::Messages().back(), "You must select a valid calibration Series beforehand!");
  Strings::Assign(S().CalibSequence, "NoSuchSequence");
  LockInDialog::DoExternalCalibration();
  EXPECT_EQ(Alert::Messages().back(), "Calibration Series not found!");
}

// "Perform Measured Calibration" on the window: the named sequence runs as
// the calibration series (the run is the recording of the test resistor
// through a chain that passes 80 % and delays by 10 degrees), and at its end
// the new calibration is in force and the window is back.
class LockInWindowCalibrationTest : public LockInTest {
 protected:
  void SetUp() override {
    framework_.Up();
    LockInTest::SetUp();
    StimBase::ProgramKind = StimBase::KindAcquisition;
    Amplifier::AmplifierKind = Amplifier::kQor8;  // no model-9/10 questions
    Setup::Settings.AmplBoards = 1;
    ASSERT_TRUE(LockIn::Initialize(false));
    LockInSettings& s = Settings();
    s.LMode = LockInCalc::ModeSineDC;
    s.WriteFlag = true;
    s.ManualAttenuation = 1.0;
    // A calibration sequence starts with its sine.
    Seg(chan_, 1)->SegmentClass = Stim::Sine;
    for (int32_t k = 1; k <= 3; ++k) Seg(chan_, k)->StoreKind = Stim::Stored;
  }
  // The test resistor's current through a chain that passes `gain` of the
  // sine and delays it by `degrees`, for the whole sweep.
  void FillResistor(double ohms, double gain, double degrees) {
    const int32_t n = static_cast<int32_t>(std::lround(kCycle / kInterval));
    buffers_.emplace_back(4000, 0.0f);
    std::vector<float>& x = buffers_.back();
    SetBuffer(parent_, x);
    for (int32_t i = 0; i < 4000; ++i) {
      const double phase = 2.0 * std::numbers::pi * (i % n) / n - degrees * std::numbers::pi / 180.0;
      x[static_cast<size_t>(i)] = static_cast<float>((kHolding + gain * kAmplitude * std::sin(phase)) / ohms);
    }
  }
  void TearDown() override {
    LockIn::Shutdown();
    LockInCalc::SetStartSeqProc(nullptr);
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    Amplifier::AmplifierKind = Amplifier::kQor9;
    LockInTest::TearDown();
    framework_.Down();
  }
  static bool HasLine(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static LockInSettings& Settings() { return *LockInCalc::LockInPtr; }
  frametest::HeldFramework framework_;
};

TEST_F(LockInWindowCalibrationTest, PerformMeasuredCalibrationPutsTheNewCalibrationInForce) {
  ASSERT_EQ(Play("L  LockInMCalib  0"), MacrosTools::ExecResult::Done);
  ASSERT_EQ(Settings().Calibration, LockInCalc::CalMeasured);
  ASSERT_TRUE(It(LockInDialog::kPerformCalib)->enabled);
  static Stim::StimulationRecord* started = nullptr;
  started = nullptr;
  LockInCalc::SetStartSeqProc([](Stim::StimulationRecord* sequence) {
    started = sequence;
    return true;
  });
  LockInDialog::Configure();
  ASSERT_TRUE(W().visible);
  Strings::Assign(Settings().CalibSequence, "LockIn");
  // Yes to the short sine (20 ms), yes to the calibration.
  Alert::QueueAnswers({1, 1});
  It(LockInDialog::kPerformCalib)->executeProc();
  ASSERT_EQ(started, seq_);
  EXPECT_TRUE(LockInCalc::CalibrationFlag);
  EXPECT_FALSE(W().visible) << "the window steps aside during the run";
  // The run's sweep.
  FillResistor(10e6, 0.8, 10.0);
  AddResultTraces(40);
  ASSERT_TRUE(LockInCalc::Compute(seq_, chan_, chan_, series_, sweep_, parent_, false));
  EXPECT_TRUE(HasLine("External Calibration successful!"));
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  LockIn::CheckCalibration();
  EXPECT_TRUE(LockInCalc::CriticalParams.MeasuredValid);
  EXPECT_NEAR(Settings().IntAttenuation, 0.8, 1e-6);
  EXPECT_NEAR(Settings().IntPhase, 350.0, 1e-5);
  EXPECT_TRUE(W().visible) << "the window is back";
  // A name that is not a sequence of the pool is refused and put back.
  Strings::Assign(Settings().CalibSequence, "LockIn");
  ModDialog::StoreItemValue(W(), LockInDialog::kCalibSeq, W().lastValue, false);
  Strings::Assign(Settings().CalibSequence, "Nothing");
  It(LockInDialog::kCalibSeq)->executeProc();
  EXPECT_EQ(Alert::Messages().back(), "Calibration Series not found!");
  EXPECT_STREQ(Settings().CalibSequence, "LockIn");
}

// A run started from the window's buttons ("Perform Measured Calibration",
// the piecewise-linear "Compute") hides the window and shows the Control
// window in front, not the window that happened to lie behind it.
TEST_F(LockInWindowCalibrationTest, ARunFromTheWindowBringsTheControlWindowToTheFront) {
  LockInCalc::SetStartSeqProc([](Stim::StimulationRecord*) { return true; });
  Setup::Settings.CtrlLeft = 20;
  Setup::Settings.CtrlTop = 60;
  Setup::Settings.CtrlWidth = 640;
  Setup::Settings.CtrlShow = true;
  ControlDialog::ModuleInit();
  ControlDialog::InitModule();
  ASSERT_TRUE(ControlDialog::Initialize()) << (Alert::Messages().empty() ? "" : Alert::Messages().back());
  (void)ModDialog::BringToFront(ControlDialog::Dialog);
  // The program's events are read through the active window's terminal.
  ModDialogLoop::ActiveTerminal = ControlDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &ControlDialog::Dialog;
  frametest::TestDialog<1> between;
  ASSERT_TRUE(between.Prepare("Between Window"));
  ASSERT_TRUE(ModDialog::Initialize(between.record, 0, &LockInSwitchFrontFill, nullptr, false, true, true, true, false,
                                     "Between"));
  const struct {
    const char* button;
    uint8_t amplifier;
    std::string choice;
    int32_t item;
    std::vector<int32_t> answers;  // the short-sine and the go-ahead questions
    uint8_t mode;
  } cases[] = {
      {"Perform Measured Calibration", Amplifier::kQor8, "L  LockInMCalib  0", LockInDialog::kPerformCalib, {1, 1}, 1},
      {"Compute", Amplifier::kQor9, "L  LockInMode  2", LockInDialog::kPLCompute, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Amplifier::AmplifierKind = c.amplifier;
    ASSERT_EQ(Play(c.choice), MacrosTools::ExecResult::Done);
    (void)ModDialog::BringToFront(between.record);
    LockInDialog::Configure();
    frametest::HeldFramework::Drain();
    DialogTypes::DialogRecord* front = nullptr;
    ASSERT_TRUE(ModDialog::FrontDialog(front));
    ASSERT_EQ(front, &W());
    ASSERT_TRUE(It(c.item)->enabled);
    Strings::Assign(Settings().CalibSequence, "LockIn");
    Alert::QueueAnswers(c.answers);
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(W(), *It(c.item)));
    frametest::HeldFramework::Drain();
    EXPECT_EQ(LockInCalc::ExecutionMode, c.mode);
    EXPECT_FALSE(W().visible);
    ASSERT_TRUE(ModDialog::FrontDialog(front));
    EXPECT_EQ(front, &ControlDialog::Dialog) << "front: " << (front != nullptr ? front->name : "");
    // The run is broken off.
    StimBase::State.ProgramStatus = StimBase::StatusBreak;
    LockIn::CheckCalibration();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
  }
  ModDialogLoop::ActiveTerminal = nullptr;
  ModDialogLoop::ActiveDialogPtr = nullptr;
  ControlDialog::Shutdown();
}

}  // namespace
