// The model-8 driver on the simulated amplifier behind the Vrl18
// simulator's main digital port, on the simulator's virtual clock.
#include "amplifier/others/Qor8Ampl.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/control/Qor8Base.h"
#include "amplifier/others/Qor8Dialog.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "sim/amplifier/SimQor8.h"
#include "tests/amplifier/others/Qor8AlertUser.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

class Qor8AmplTest : public VrlFixture {
 protected:
  void SetUp() override {
    VrlFixture::SetUp();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    SetupProcs::InitSettings(false);  // the configuration a new program starts with
    SimQor8::Reset();
    sim.SetDigitalListener(&SimQor8::VrlListener, nullptr);
    sim.SetInputSource(&SimQor8::VrlInput, nullptr);
    Qor8Ampl::ModuleInit();
    Qor8Ampl::InitModule();
    Qor8Dialog::InitModule();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    StimBase::State.AmplifierKind = Qor8::kModel8;
    StimBase::State.RecordingMode = 3;
    StimBase::State.ProgramStatus = 0;
    StimBase::State.MacroRunning = false;
    StimBase::State.Acquiring = false;
    Setup::Settings.ActiveAmpl = 5;
    Setup::Settings.AmplVersion = 'B';
    Q9Base::BoardVersion = 'B';  // not the letter an earlier test's start detected
    Amplifier::SetEnableVrl(true);
    StimBase::State.HardwareAccess = true;  // nothing holds the interface closed
    Clock = this;
    KdrlBoards::SetWaitHandler(&Advance);
    OpenVirtual(VrlBase::kVrl18);
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    Clock = nullptr;
    Qor8Ampl::InitModule();
    user.Stop();
    if (screenUp_) {
      Qor8Dialog::Shutdown();
      Qor8Dialog::InitModule();
      CloseBoard();  // its buffers go with the screen's heap
      screen_.Down();
    }
    Alert::QueueAnswers({});
    VrlFixture::TearDown();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
  }
  static void Advance(double seconds) {
    if (Clock != nullptr) Clock->sim.Advance(seconds);
  }
  // The monitor's pass of the amplifier's periodic task, at once: it reads
  // the amplifier's status word from the port and takes the gain from it.
  void Refresh() { IOControls::UpdateAll(0, true, false, false, true); }
  std::vector<uint16_t> Words() const { return SimQor8::Words(); }

  // The program on a (headless) screen, with somebody in front of it who
  // reads the mode alert and clicks its buttons.
  // The board's buffers come from the screen's heap: it is opened again.
  void OnScreen() {
    CloseBoard();
    screen_.Up();
    screenUp_ = true;
    user.Start();
    OpenVirtual(VrlBase::kVrl18);
  }

  static inline Qor8AmplTest* Clock = nullptr;
  qor8test::AlertUser user;
  frametest::HeldFramework screen_;
  bool screenUp_ = false;
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};

TEST_F(Qor8AmplTest, HandshakeTakesRemoteControlAndSetsVoltageClamp) {
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  EXPECT_TRUE(Qor8Ampl::Active);
  EXPECT_TRUE(SimQor8::Remote());
  EXPECT_EQ(Words(), (std::vector<uint16_t>{0x3800, 0x1800, 0x3800, 0x3800, 0x2A00}));
  EXPECT_TRUE(Alert::Questions().empty());
  // local: the fourth word lets go, no mode word
  SimQor8::ClearWords();
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  EXPECT_EQ(Words(), (std::vector<uint16_t>{0x3800, 0x1800, 0x3800, 0x1800}));
  EXPECT_FALSE(SimQor8::Remote());
}

TEST_F(Qor8AmplTest, FailedHandshakeRetriesExitsOrGoesOnInDemoMode) {
  // the front panel keeps the amplifier local: every remote word fails
  SimQor8::SetRemoteSwitch(false);
  Alert::QueueAnswers({3, 2});
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  EXPECT_FALSE(Qor8Ampl::Active);
  ASSERT_EQ(Alert::Questions().size(), 2u);
  const Alert::Question& q = Alert::Questions()[0];
  EXPECT_EQ(q.text, "QOR8 communication failed!  Please, check power and connections.");
  EXPECT_EQ(q.buttons[0], "Exit");
  EXPECT_EQ(q.buttons[1], "\"Demo\" Mode");
  EXPECT_EQ(q.buttons[2], "Retry");
  EXPECT_EQ(q.defaultAnswer, 3);
  // the demo mode still asks for voltage clamp
  EXPECT_EQ(Words().back(), 0x2A00);
  // "Exit"
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Qor8Ampl::InitQor8(true));
  EXPECT_FALSE(Qor8Ampl::Active);
  // a retry after the amplifier came back succeeds; the Tol8 names itself
  SimQor8::SetDead(true);
  SimQor8::SetRemoteSwitch(true);
  Setup::Settings.AmplVersion = 'D';
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Qor8Ampl::InitQor8(true));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Tol8 communication failed!  Please, check power and connections.");
}

TEST_F(Qor8AmplTest, BoardVersionIsDetectedAndThePortWordKept) {
  const struct {
    char variant, letter;
  } cases[] = {{'A', 'A'}, {'B', 'B'}, {'C', 'B'}, {'D', 'D'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    SimQor8::Reset();
    SimQor8::SetVariant(c.variant);
    ASSERT_TRUE(Qor8Ampl::InitQor8(true));
    Vrl::SetDigValue(0x0015);  // the user's output bits
    EXPECT_EQ(Qor8Ampl::GetBoardVersion(), c.letter);
    EXPECT_EQ(Vrl::GetDigitalOutState(), 0x0015);
    // the amplifier is left as it was found
    EXPECT_TRUE(SimQor8::Remote());
    EXPECT_EQ(SimQor8::Mode(), 2);
    EXPECT_EQ(SimQor8::GainIndex(), 7);
  }
  // the marker file names the letter: no detection
  Put("Q8Board.On", "Board D\n");
  SimQor8::ClearWords();
  EXPECT_EQ(Qor8Ampl::GetBoardVersion(), 'D');
  EXPECT_TRUE(Words().empty());
  // remote control cannot be had: 'B' with a message
  std::remove(P("Q8Board.On").c_str());
  SimQor8::SetRemoteSwitch(false);
  Alert::ClearMessages();
  EXPECT_EQ(Qor8Ampl::GetBoardVersion(), 'B');
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Cannot determine version: remote cannot be set.");
}

TEST_F(Qor8AmplTest, FilterWordsAndReadBack) {
  const struct {
    double bandwidth;
    uint8_t index;
    double readBack;
  } cases[] = {{150, 0, 100},       {799, 3, 700},      {800, 4, 1000},     {7999, 7, 7000},
               {8000, 8, 10000},    {24999, 9, 20000},  {49999, 10, 30000}, {100000, 11, 100000}};
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  Lookups::SettingsParam& bw = Lookups::Named(Lookups::kBandwidth);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bandwidth);
    EXPECT_EQ(Qor8Ampl::BandwidthToFilter(c.bandwidth), c.index);
    bw.Value = c.bandwidth;
    Qor8Ampl::SetFilter();
    EXPECT_EQ(SimQor8::FilterIndex(), c.index);
    EXPECT_EQ(bw.Value, c.readBack);
    EXPECT_EQ(bw.LastValue, c.readBack);
  }
  // local control sends nothing
  Setup::Settings.ActiveAmpl = 6;
  SimQor8::ClearWords();
  bw.Value = 100;
  Qor8Ampl::SetFilter();
  EXPECT_TRUE(Words().empty());
}

TEST_F(Qor8AmplTest, GainFromTheStatusWordAndTheLocalBandwidthWarning) {
  Setup::Settings.ActiveAmpl = 6;
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  const struct {
    uint8_t knob;
    double scale, ccScale;
  } cases[] = {{0, 1 / 5e6, 1e-8}, {5, 1 / 2e8, 1e-8}, {7, 1 / 5e8, 1e-10}, {18, 1 / 1e12, 1e-10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.knob));
    SimQor8::SetGainKnob(c.knob);
    Refresh();
    // the monitor's pass took the gain: the current input is scaled by it
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, c.scale);
    EXPECT_DOUBLE_EQ(Lookups::IGain().LastValue, c.scale);
    EXPECT_EQ(Setup::Settings.CCStimScale, c.ccScale);
    EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[Setup::Settings.CurrentIn].Factor, c.scale);
    EXPECT_DOUBLE_EQ(Qor8Ampl::GetGain(), c.scale);
  }
  // current clamp in local control above 5 kHz: the warning
  StimBase::State.RecordingMode = 4;
  for (uint8_t knob : {uint8_t{6}, uint8_t{7}}) {
    NotebookCapture::ClearLines();
    SimQor8::SetFilterKnob(knob);
    Refresh();
    Qor8Ampl::GetFilter();
    EXPECT_EQ(AlertLines().size(), knob > 6 ? 1u : 0u) << int(knob);
  }
  EXPECT_EQ(AlertLines().front(), "Please reduce the QOR8 current bandwidth to 5kHz or lower in CC-mode!");
  // remote control: no warning
  Setup::Settings.ActiveAmpl = 5;
  NotebookCapture::ClearLines();
  Qor8Ampl::GetFilter();
  EXPECT_TRUE(AlertLines().empty());
}

TEST_F(Qor8AmplTest, ModeWordsFollowTheRecordingMode) {
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  const struct {
    uint8_t recording;
    bool search, fast;
    uint8_t mode;
  } cases[] = {{3, false, false, 2}, {0, true, false, 1}, {4, false, false, 4}, {4, false, true, 5}, {2, false, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.recording) * 10 + c.search * 2 + c.fast);
    NotebookCapture::ClearLines();
    StimBase::State.RecordingMode = c.recording;
    Qor8Ampl::SearchMode = c.search;
    Qor8Ampl::FastCCMode = c.fast;
    Qor8Ampl::SetMode(0);
    EXPECT_EQ(SimQor8::Mode(), c.mode);
    EXPECT_TRUE(AlertLines().empty());
  }
  // the Tol8 refuses current clamp
  StimBase::State.RecordingMode = 3;
  Qor8Ampl::SetMode(0);
  Setup::Settings.AmplVersion = 'D';
  Q9Base::BoardVersion = 'D';
  StimBase::State.RecordingMode = 4;
  NotebookCapture::ClearLines();
  Qor8Ampl::SetMode(0);
  EXPECT_EQ(SimQor8::Mode(), 2);
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0], "Error: Tol8 cannot be set to CC-mode.");
  // an amplifier that does not follow
  Setup::Settings.AmplVersion = 'B';
  Q9Base::BoardVersion = 'B';
  SimQor8::SetVariant('D');
  NotebookCapture::ClearLines();
  Qor8Ampl::SetMode(0);
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0], "Error in QOR8 - Mode could not be set.");
}

// The status check in local control: the program in voltage clamp.
TEST_F(Qor8AmplTest, StatusCheckFollowsTheModeSwitch) {
  OnScreen();
  Setup::Settings.ActiveAmpl = 6;
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  // turned to "SEARCH", code 6 for 0.5 s: a match without an alert
  SimQor8::TurnModeSwitch(1, sim.Now(), 0.5);
  Refresh();
  Qor8Ampl::PeriodicTask();
  EXPECT_TRUE(Qor8Ampl::SearchMode);
  EXPECT_TRUE(user.Alerts().empty());
  EXPECT_TRUE(Alert::Questions().empty());
  // "TEST": the illegal-mode alert; "Break", then "Ignore"
  SimQor8::TurnModeSwitch(0, sim.Now(), 0);
  Refresh();
  user.Press({1});
  Alert::QueueAnswers({1});
  Qor8Ampl::PeriodicTask();
  ASSERT_EQ(user.Alerts().size(), 1u);
  const qor8test::AlertUser::Shown& a = user.Alerts()[0];
  EXPECT_EQ(a.amplifierMode, "\"TEST\"");
  EXPECT_EQ(a.programMode, "voltage clamp");
  EXPECT_EQ(a.instruction, "You must set the QOR8 to \"VC\" or \"CC_Comm\"");
  EXPECT_EQ(a.middle, "");
  EXPECT_EQ(a.defaultButton, 0);
  EXPECT_TRUE(Qor8Ampl::IllegalMode);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "Always Sync");
  EXPECT_TRUE(Qor8Ampl::IgnoreMode);
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  // ignored: the check stays silent
  Qor8Ampl::PeriodicTask();
  EXPECT_EQ(user.Alerts().size(), 1u);
}

TEST_F(Qor8AmplTest, StatusCheckEndsWhenTheProgramQuits) {
  Setup::Settings.ActiveAmpl = 6;
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  SimQor8::TurnModeSwitch(0, sim.Now(), 0);
  Refresh();
  StimBase::State.ProgramStatus = 5;
  const double before = sim.Now();
  Qor8Ampl::PeriodicTask();
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  EXPECT_FALSE(Qor8Ampl::IgnoreMode);
  EXPECT_LT(sim.Now() - before, 2.0);
}

// A stop (Break, or the program quitting) in the states of the model-8
// session not covered above, with an amplifier that does not answer: the
// session ends within its fixed waits (a handshake of four words, 0.1 s
// each, plus one retry pause), leaves the amplifier inactive, and the next
// handshake, with the amplifier back, starts clean. The status check and
// the mode alert under a stop: StatusCheckEndsWhenTheProgramQuits,
// AnIllegalModeWithNobodyToAnswerEndsTheCheck,
// ASilentAmplifierEndsTheModeAlertWithAMessage and
// Qor8DialogTest.AnAlertNobodyAnswersEndsOnAQuitRequest.
TEST_F(Qor8AmplTest, AStopInEachStateOfTheHandshakeEndsItAndTheNextStartsClean) {
  const struct Case {
    const char* state;
    uint8_t stop;
    void (*silence)();
    std::function<bool()> run;
    bool result;  // what the session's step gives back
  } cases[] = {
      {"opening, remote refused, Retry after a quit", StimBase::StatusQuit, [] { SimQor8::SetRemoteSwitch(false); },
       [] { return Qor8Ampl::InitQor8(true); }, false},
      {"opening, cable pulled, Retry after a quit", StimBase::StatusQuit, [] { SimQor8::SetCablePulled(true); },
       [] { return Qor8Ampl::InitQor8(true); }, false},
      {"opening, amplifier dead, Retry after a quit", StimBase::StatusQuit, [] { SimQor8::SetDead(true); },
       [] { return Qor8Ampl::InitQor8(false); }, false},
      {"closing, amplifier dead", StimBase::StatusQuit, [] { SimQor8::SetDead(true); },
       [] {
         Qor8Ampl::ShutdownHardware();
         return true;
       },
       true},
      {"closing, Break", StimBase::StatusBreak, [] { SimQor8::SetCablePulled(true); },
       [] {
         Qor8Ampl::ShutdownHardware();
         return true;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_TRUE(Qor8Ampl::InitQor8(true));
    c.silence();
    StimBase::State.ProgramStatus = c.stop;
    Alert::ClearQuestions();
    Alert::QueueAnswers({3, 3, 3});  // the user keeps asking for a retry
    const double before = sim.Now();
    EXPECT_EQ(c.run(), c.result);
    EXPECT_LT(sim.Now() - before, 4 * 0.1 + 2.0 + 0.5);
    EXPECT_EQ(Alert::Questions().size(), c.result ? 0u : 1u);  // asked once, the retry not taken
    // The next run: the amplifier is back and the stop taken.
    Alert::QueueAnswers({});
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    SimQor8::SetDead(false);
    SimQor8::SetCablePulled(false);
    SimQor8::SetRemoteSwitch(true);
    Alert::ClearQuestions();
    SimQor8::ClearWords();
    ASSERT_TRUE(Qor8Ampl::InitQor8(true));
    EXPECT_TRUE(Qor8Ampl::Active);
    EXPECT_TRUE(SimQor8::Remote());
    EXPECT_EQ(Words(), (std::vector<uint16_t>{0x3800, 0x1800, 0x3800, 0x3800, 0x2A00}));
    EXPECT_TRUE(Alert::Questions().empty());
  }
}

TEST_F(Qor8AmplTest, StatusCheckAsksForRemoteControlBack) {
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  SimQor8::SetRemoteSwitch(false);
  Refresh();
  Alert::QueueAnswers({1});
  Qor8Ampl::PeriodicTask();
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "The QOR8 is not in REMOTE mode anymore!");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
  EXPECT_FALSE(Qor8Ampl::Active);
  // inactive: never examined
  Qor8Ampl::PeriodicTask();
  EXPECT_EQ(Alert::Questions().size(), 1u);
}

// The start-up's 1 V check of the stimulus path: the V-monitor must give the
// stimulus back (+1); an inverted scaling (-1) and a path that is not
// connected (about 0) are named, and Retry measures again.
TEST_F(Qor8AmplTest, StartUpChecksTheStimulusPath) {
  Setup::Settings.HoldOut = 0;
  Setup::Settings.VoltageIn = 0;
  const std::string inverted = std::string("Stimulus Scaling is set to -0.1.") + Alert::LF + "Please switch it to +0.1 !";
  const std::string open = std::string("Either STIM SCALING is set to OFF; or") + Alert::LF +
                           "DAC[0] is not connected to STIM-INPUT; or" + Alert::LF +
                           "ADC[0] is not connected to \"Vcomm MONITOR\".";
  const struct {
    double gain;
    std::vector<int32_t> answers;  // Retry is 3, Continue 1
    std::vector<std::string> questions;
  } cases[] = {{1.0, {}, {}},
               {-1.0, {1}, {inverted}},
               {0.02, {3, 1}, {open, open}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    SimQor8::Reset();
    SimQor8::SetVMonitor(0, c.gain);
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    char button[8] = "";
    ASSERT_TRUE(Qor8Ampl::Initialize(true, button));
    EXPECT_TRUE(Qor8Ampl::Active);
    std::vector<std::string> asked;
    for (const auto& q : Alert::Questions()) asked.push_back(q.text);
    EXPECT_EQ(asked, c.questions);
    if (!asked.empty()) {
      EXPECT_EQ(Alert::Questions()[0].buttons[0], "Continue");
      EXPECT_EQ(Alert::Questions()[0].buttons[2], "Retry");
    }
  }
}

// An unattended start (nobody to answer): the questions' default, Retry,
// would measure the same wiring or knock on the silent amplifier for ever.
// The stimulus check goes on once asked; the handshake goes on with the
// amplifier inactive, as the demo button does.
TEST_F(Qor8AmplTest, WithNobodyToAnswerTheStartUpQuestionsAreAskedOnce) {
  Setup::Settings.HoldOut = 0;
  Setup::Settings.VoltageIn = 0;
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  // the V-monitor does not give the stimulus back
  SimQor8::SetVMonitor(0, 0.02);
  char button[8] = "";
  const bool started = Qor8Ampl::Initialize(true, button);
  const bool activeAfterCheck = Qor8Ampl::Active;
  const std::vector<Alert::Question> checkQuestions = Alert::Questions();
  // the front panel keeps the amplifier local: every remote word fails
  SimQor8::Reset();
  SimQor8::SetRemoteSwitch(false);
  Alert::ClearQuestions();
  const bool handshake = Qor8Ampl::InitQor8(true);
  Alert::Unattended = unattended;
  EXPECT_TRUE(started);
  EXPECT_TRUE(activeAfterCheck);
  ASSERT_EQ(checkQuestions.size(), 1u);
  EXPECT_EQ(checkQuestions[0].buttons[2], "Retry");
  EXPECT_TRUE(handshake);
  EXPECT_FALSE(Qor8Ampl::Active);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "QOR8 communication failed!  Please, check power and connections.");
}

// Remote control lost (the amplifier was switched off and on: local
// control): "Set Local" goes on in local control (the configuration still
// says remote, so the next pass asks again); "Set Remote" takes remote
// control back.
TEST_F(Qor8AmplTest, RemoteControlLostIsSetLocalOrTakenBack) {
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  SimQor8::Reset();
  Refresh();
  Alert::QueueAnswers({2});
  Qor8Ampl::PeriodicTask();
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "Set Local");
  EXPECT_TRUE(Qor8Ampl::Active);
  EXPECT_FALSE(SimQor8::Remote());
  // "Set Remote"
  Refresh();
  Alert::QueueAnswers({3});
  Qor8Ampl::PeriodicTask();
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[1].buttons[2], "Set Remote");
  EXPECT_TRUE(Qor8Ampl::Active);
  EXPECT_TRUE(SimQor8::Remote());
  // remote again: the next pass is silent
  Refresh();
  Qor8Ampl::PeriodicTask();
  EXPECT_EQ(Alert::Questions().size(), 2u);
}

// The middle button's "set " and program name is cut to 15 characters. For
// a program name around the cut (and up to the 39 characters a name holds)
// the button shows the cut text and the instruction the whole name, so two
// program names that differ only behind the cut still give alerts that
// differ. One alert per name.
class Qor8LabelTest : public Qor8AmplTest, public ::testing::WithParamInterface<std::tuple<size_t, char>> {};

TEST_P(Qor8LabelTest, AProgramNameCutInTheButtonIsWholeInTheInstruction) {
  const auto [length, last] = GetParam();
  const std::string name = std::string(length - 1, 'n') + last;
  char saved[sizeof StimBase::ProgramName] = {};
  std::memcpy(saved, StimBase::ProgramName, sizeof saved);
  OnScreen();
  Setup::Settings.ActiveAmpl = 6;
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  Strings::AssignStd(StimBase::ProgramName, name);
  SimQor8::TurnModeSwitch(4, sim.Now(), 0);
  Refresh();
  user.Press({2});
  Qor8Ampl::PeriodicTask();
  std::memcpy(StimBase::ProgramName, saved, sizeof saved);
  ASSERT_EQ(user.Alerts().size(), 1u);
  EXPECT_EQ(user.Alerts()[0].middle, ("set " + name).substr(0, 15));
  EXPECT_EQ(user.Alerts()[0].instruction, "You must set either the QOR8 or " + name + ":");
}

INSTANTIATE_TEST_SUITE_P(NamesAroundTheCut, Qor8LabelTest,
                         ::testing::Combine(::testing::Values(size_t{10}, size_t{11}, size_t{12}, size_t{20},
                                                              size_t{39}),
                                            ::testing::Values('A', 'B')));

// The mode alert's middle button sets the program to the amplifier's legal
// mode; with "Always Sync" chosen once, a later change of the mode switch
// is followed without an alert, the plain "CC" position (code 3) too.
TEST_F(Qor8AmplTest, ModeAlertSetsTheProgramAndAlwaysSyncFollowsTheSwitch) {
  OnScreen();
  Setup::Settings.ActiveAmpl = 6;
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  ASSERT_EQ(StimBase::State.RecordingMode, 3);
  // "CC+Comm" while the program is in voltage clamp: "set <program>"
  SimQor8::TurnModeSwitch(4, sim.Now(), 0);
  Refresh();
  user.Press({2});
  Qor8Ampl::PeriodicTask();
  ASSERT_EQ(user.Alerts().size(), 1u);
  EXPECT_EQ(user.Alerts()[0].middle, ("set " + std::string(StimBase::ProgramName)).substr(0, 15));
  EXPECT_EQ(user.Alerts()[0].defaultButton, 2);
  EXPECT_FALSE(Qor8Ampl::IllegalMode);
  EXPECT_EQ(StimBase::State.RecordingMode, 4);
  // back to "VC"; "Break", then "Always Sync"
  SimQor8::TurnModeSwitch(2, sim.Now(), 0);
  Refresh();
  user.Press({1});
  Alert::QueueAnswers({2});
  Qor8Ampl::PeriodicTask();
  EXPECT_TRUE(Qor8Ampl::AlwaysSync);
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  // from now on the program follows: "CC" (code 3) is current clamp
  const size_t shown = user.Alerts().size();
  SimQor8::TurnModeSwitch(3, sim.Now(), 0);
  Refresh();
  Qor8Ampl::PeriodicTask();
  EXPECT_EQ(StimBase::State.RecordingMode, 4);
  EXPECT_EQ(user.Alerts().size(), shown);
}

// An illegal mode ("TEST") in an unattended run: nobody can press a button
// of the mode alert, and its question has no default, so the check ends
// after the one alert (it comes again at the next status check) instead of
// asking, or waiting, for ever. Every pass of the check, and of a shown
// alert, reads the amplifier's port: after many readings the program is
// made to quit, so that a check that does not end fails here rather than
// hanging.
TEST_F(Qor8AmplTest, AnIllegalModeWithNobodyToAnswerEndsTheCheck) {
  static int readings = 0;
  static bool forcedToQuit = false;
  sim.SetInputSource(
      [](void* context, int32_t kind, int32_t input, int16_t loopback, double time) -> int16_t {
        if (++readings > 50000 && !forcedToQuit) {
          forcedToQuit = true;
          StimBase::State.ProgramStatus = 5;
        }
        return SimQor8::VrlInput(context, kind, input, loopback, time);
      },
      nullptr);
  struct KeepUnattended {
    bool saved = Alert::Unattended;
    ~KeepUnattended() { Alert::Unattended = saved; }
  } keep;
  Alert::Unattended = true;
  Setup::Settings.ActiveAmpl = 6;
  ASSERT_TRUE(Qor8Ampl::InitQor8(false));
  SimQor8::TurnModeSwitch(0, sim.Now(), 0);
  for (size_t check = 1; check <= 2; ++check) {
    readings = 0;
    forcedToQuit = false;
    Refresh();
    Qor8Ampl::PeriodicTask();
    EXPECT_FALSE(forcedToQuit) << "the check did not end by itself";
    StimBase::State.ProgramStatus = 0;
    EXPECT_EQ(Alert::Questions().size(), check) << "one alert per status check";
  }
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 0);
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  EXPECT_FALSE(Qor8Ampl::IgnoreMode);
  EXPECT_FALSE(Qor8Ampl::AlwaysSync);
}

// The amplifier goes silent (switched off, or its cable pulled from the
// port) while the mode alert is up and nobody clicks: the alert about an
// illegal mode ("TEST") waited for ever for a button, and the one about a
// legal mode ("CC+Comm") ended only to come back as an " Unknown" mode
// that waited the same way. The alert ends by itself, the user is told the
// amplifier does not answer, the next status checks on the silent amplifier
// show nothing, and once it answers again the check works as before. Should
// the alert not end, the program is made to quit long after (a failure
// rather than a hang).
TEST_F(Qor8AmplTest, ASilentAmplifierEndsTheModeAlertWithAMessage) {
  OnScreen();
  static int looks = 0;
  static bool forcedToQuit = false;
  static void (*silence)() = nullptr;
  const int32_t watch = ToolkitEvents::InstallTimer(
      0, 1,
      [](void*) {
        const DialogTypes::DialogRecord& d = Qor8Dialog::Dialog;
        if (!d.open || !ToolkitWindows::IsWindowVisible(d.macWindow)) return;
        ++looks;
        if (looks == 30 && silence != nullptr) silence();
        if (looks >= 3000) {
          forcedToQuit = true;
          StimBase::State.ProgramStatus = 5;
        }
      },
      nullptr);
  // One status check; FALSE when it had to be ended by quitting.
  const auto check = [this] {
    looks = 0;
    forcedToQuit = false;
    Refresh();
    Qor8Ampl::PeriodicTask();
    StimBase::State.ProgramStatus = 0;
    return !forcedToQuit;
  };
  const std::string told = "QOR8 does not answer: its mode cannot be read. Please, check power and connections.";
  const struct {
    const char* what;
    uint8_t mode;  // the position the switch is turned to
    void (*silence)();
    void (*revive)();
  } cases[] = {
      {"switched off, illegal mode", 0, [] { SimQor8::SetDead(true); }, [] { SimQor8::SetDead(false); }},
      {"cable pulled, illegal mode", 0, [] { SimQor8::SetCablePulled(true); }, [] { SimQor8::SetCablePulled(false); }},
      {"switched off, legal mode", 4, [] { SimQor8::SetDead(true); }, [] { SimQor8::SetDead(false); }},
      {"cable pulled, legal mode", 4, [] { SimQor8::SetCablePulled(true); }, [] { SimQor8::SetCablePulled(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimQor8::Reset();
    Setup::Settings.ActiveAmpl = 6;
    StimBase::State.RecordingMode = 3;
    StimBase::State.ProgramStatus = 0;
    ASSERT_TRUE(Qor8Ampl::InitQor8(false));
    user.Clear();
    user.Press({});
    Alert::ClearMessages();
    Alert::ClearQuestions();
    silence = c.silence;
    SimQor8::TurnModeSwitch(c.mode, sim.Now(), 0);
    EXPECT_TRUE(check()) << "the alert did not end";
    EXPECT_EQ(user.Alerts().size(), 1u);
    EXPECT_EQ(Alert::Messages(), std::vector<std::string>{told});
    EXPECT_TRUE(Alert::Questions().empty());
    EXPECT_EQ(StimBase::State.RecordingMode, 3);
    EXPECT_FALSE(Qor8Ampl::IgnoreMode);
    EXPECT_FALSE(Qor8Ampl::AlwaysSync);
    // the next checks on the silent amplifier: no alert, no second message
    silence = nullptr;
    for (int pass = 0; pass < 2; ++pass) EXPECT_TRUE(check()) << "a later check waited";
    EXPECT_EQ(user.Alerts().size(), 1u);
    EXPECT_EQ(Alert::Messages().size(), 1u);
    // answering again ("CC+Comm"): the alert comes, and its middle button
    // sets the program to current clamp
    c.revive();
    SimQor8::TurnModeSwitch(4, sim.Now(), 0);
    user.Press({2});
    EXPECT_TRUE(check());
    EXPECT_EQ(user.Alerts().size(), 2u);
    EXPECT_EQ(StimBase::State.RecordingMode, 4);
    EXPECT_EQ(Alert::Messages().size(), 1u);
  }
  ToolkitEvents::RemoveTimer(watch);
  silence = nullptr;
}

// The check sum of the log's lines as the file layer defines it: every
// non-empty line but the "CRC" line, summed as little-endian 32-bit words
// (a 3-byte tail adds its bytes as b0 + 256 b1 + b2).
uint32_t LogSum(const std::string& bytes) {
  uint32_t total = 0;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    if (e == std::string::npos) e = bytes.size();
    const std::string line = bytes.substr(p, e - p);
    if (!line.empty() && line.rfind("CRC", 0) != 0) {
      const auto* b = reinterpret_cast<const unsigned char*>(line.data());
      size_t i = 0;
      for (; i + 4 <= line.size(); i += 4)
        total += b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (static_cast<uint32_t>(b[i + 3]) << 24);
      const size_t rest = line.size() - i;
      if (rest == 1) total += b[i];
      if (rest == 2) total += b[i] + 256u * b[i + 1];
      if (rest == 3) total += b[i] + 256u * b[i + 1] + b[i + 2];
    }
    p = e + (e + 1 < bytes.size() && bytes[e] == '\r' && bytes[e + 1] == '\n' ? 2 : 1);
  }
  return total;
}

TEST_F(Qor8AmplTest, ProtocolLogGetsItsCheckSumLineInPlace) {
  Qor8Ampl::WriteProtocol = true;
  // created under CR LF, closed under LF: the first line keeps its line end
  IOBase::LineEndMode = 1;
  Qor8Ampl::AppendToLog("QOR8 initialization...");
  Qor8Ampl::AppendToLog("second line");
  const std::string open = Get(Qor8Ampl::kProtocolFile);
  EXPECT_EQ(open.substr(0, 18), "CRC             \r\n");
  IOBase::LineEndMode = 2;
  Qor8Ampl::CloseLog();
  const std::string bytes = Get(Qor8Ampl::kProtocolFile);
  ASSERT_EQ(bytes.size(), open.size());
  char expected[17];
  std::snprintf(expected, sizeof expected, "CRC %12X", static_cast<unsigned>(LogSum(bytes)));
  EXPECT_EQ(bytes.substr(0, 16), expected);
  EXPECT_EQ(bytes.substr(16), open.substr(16));
  EXPECT_NE(bytes.find("   QOR8 initialization...\r\n"), std::string::npos);
  // reopened: appended after what is there
  Qor8Ampl::AppendToLog("third");
  Qor8Ampl::Shutdown();
  const std::string again = Get(Qor8Ampl::kProtocolFile);
  EXPECT_EQ(again.substr(16, bytes.size() - 16), bytes.substr(16));
  std::snprintf(expected, sizeof expected, "CRC %12X", static_cast<unsigned>(LogSum(again)));
  EXPECT_EQ(again.substr(0, 16), expected);
  EXPECT_EQ(again.substr(again.size() - 6), "third\n");
}

// The Tol8 variant: the protocol log names it as the messages do, from the
// first line of the start-up on.
TEST_F(Qor8AmplTest, Tol8ProtocolLogLinesNameTheTol8) {
  Put("Q8Protocol.On", "\n");
  Put("Q8Board.On", "Board D\n");
  // The markers go with this test on every way out: the next test starts a
  // model 8 again.
  struct Markers {
    std::string board, log;
    ~Markers() {
      std::remove(board.c_str());
      std::remove(log.c_str());
    }
  } markers{P("Q8Board.On"), P("Q8Protocol.On")};
  SimQor8::SetVariant('D');
  Setup::Settings.HoldOut = 0;
  Setup::Settings.VoltageIn = 0;
  char button[8] = "";
  ASSERT_TRUE(Qor8Ampl::Initialize(true, button));
  Qor8Ampl::AppendToLog("QOR8 test line");
  Qor8Ampl::CloseLog();
  const std::string log = Get(Qor8Ampl::kProtocolFile);
  EXPECT_EQ(log.find("QOR8"), std::string::npos) << log;
  EXPECT_NE(log.find("   Tol8 initialization...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   Tol8 initialization\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   Tol8 test line\n"), std::string::npos) << log;
}

}  // namespace

// A bandwidth asked of the amplifier layer (the window's filter list, a
// protocol, remote control) reaches the amplifier under remote control.
TEST_F(Qor8AmplTest, BandwidthAskedOfTheAmplifierLayerReachesTheFilter) {
  Qor8::ModuleInit();
  ASSERT_TRUE(Qor8Ampl::InitQor8(true));
  Lookups::SettingsParam& bw = Lookups::Named(Lookups::kBandwidth);
  for (const double hertz : {3000.0, 700.0}) {
    SCOPED_TRACE(hertz);
    SimQor8::ClearWords();
    Amplifier::SetFilter(hertz);
    EXPECT_EQ(SimQor8::FilterIndex(), hertz == 3000 ? 5 : 3);
    EXPECT_EQ(bw.Value, hertz);
  }
}
