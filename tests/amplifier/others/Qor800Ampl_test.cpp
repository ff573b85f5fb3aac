#include "amplifier/others/Qor800Ampl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/hid/SimHid.h"
#include "sim/hid/SimQor800.h"
#include "amplifier/others/Qor8Dialog.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/others/Qor8AlertUser.h"
#include "tests/base/FileTestFolder.h"
#include "ui/windows/Alert.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/TermIO.h"

namespace {

// Virtual time: the driver's waits advance it a little on every reading;
// the link and the simulated amplifier only read it.
double T = 5000.0;
double Plain() { return T; }
double Ticking() {
  T += 0.005;
  return T;
}

std::vector<std::string> Lines;
void Observe(Strings::CStr line, bool) { Lines.emplace_back(line.p); }
bool HasLine(const std::string& text) {
  for (const auto& l : Lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// The simulated USB bus on virtual time: the link and the main loop's
// polling read it, the driver's waits advance it.
struct VirtualBus {
  void Up() {
    SimHid::Reset();
    SimHid::Install();
    T = 5000.0;
    SimHid::SetClock(&Plain);
    Qor800_USB::Clock = &Plain;
    Qor800Ampl::Clock = &Ticking;
    savedPollClock = ModDialogLoop::Clock;
    savedPollTime = ModDialogLoop::PollTime;
    ModDialogLoop::Clock = &Plain;
    // The clock starts again at 5000 s: the event loop's next pass, set on
    // another clock or in an earlier test, is due now.
    ModDialogLoop::PollTime = 0;
  }
  // The link shut and emptied, the driver afresh, the clocks, the bus and
  // its amplifiers as they were.
  void Down() {
    Qor800_USB::Shutdown();
    Qor800_USB::Flush();
    Qor800Ampl::InitModule();
    Qor800Ampl::Clock = nullptr;
    Qor800_USB::Clock = nullptr;
    ModDialogLoop::Clock = savedPollClock;
    ModDialogLoop::PollTime = savedPollTime;
    SimHid::Remove();
    SimHid::Reset();
    SimQor800::Reset();
  }
  ModDialogLoop::ClockProc savedPollClock = nullptr;
  double savedPollTime = 0;
};

class Qor800AmplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qor800Ampl::ModuleInit();
    Qor800Ampl::InitModule();
    bus_.Up();
    savedActiveAmpl_ = Setup::Settings.ActiveAmpl;
    Setup::Settings.ActiveAmpl = 5;
    StimBase::State.NoBoard = false;
    savedWindow_ = BravikQor9::WindowExists;
    BravikQor9::WindowExists = false;
    Lines.clear();
    TermIO::Flush();
    TermIO::AddObserver(&Observe);
  }
  void TearDown() override {
    TermIO::RemoveObserver(&Observe);
    bus_.Down();
    Setup::Settings.ActiveAmpl = savedActiveAmpl_;
    BravikQor9::WindowExists = savedWindow_;
    StimBase::State.NoBoard = false;
  }
  // The simulated amplifier on an open link, under remote control.
  int32_t Connect() {
    const int32_t id = SimQor800::Add();
    SimQor800::State().remote = true;
    EXPECT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
    Qor800Ampl::Active = true;
    T += 0.01;
    Qor800Ampl::Poll_USB_Loop(false);  // the probe's answer
    return id;
  }
  // Idle polling for a while of virtual time.
  void RunIdle(double seconds) {
    const double end = T + seconds;
    while (T < end) {
      Qor800Ampl::Poll_USB_Loop(true);
      T += 0.01;
    }
  }
  static std::vector<std::string> Sent(int32_t id) {
    std::vector<std::string> all = SimHid::Commands(id);
    if (!all.empty() && all.front() == "get_revision") all.erase(all.begin());  // the probe
    return all;
  }
  VirtualBus bus_;
  uint8_t savedActiveAmpl_ = 0;
  bool savedWindow_ = false;
};

using Qor800Ampl::ActiveState;
using Qor800Ampl::Comm;

TEST_F(Qor800AmplTest, RepliesFillTheStateRecord) {
  struct Case {
    const char* reply;
    std::function<bool()> check;
    uint8_t error;
  };
  const Case cases[] = {
      {"get_gain 2.0", [] { return ActiveState.Gain == 2.0; }, 0},
      {"set_gain 5", [] { return ActiveState.Gain == 5.0; }, 0},
      {"get_gain 1.0;note", [] { return ActiveState.Gain == 1.0; }, 0},
      {"get_mode lfvc10", [] { return ActiveState.Mode == 4 && Comm.ModeReply; }, 0},
      {"get_mode lfvc100", [] { return ActiveState.Mode == 2; }, 0},
      {"get_mode LFVC10", [] { return ActiveState.Mode == 0 && !Comm.ModeReply; }, 2},
      {"get_extstim off", [] { return ActiveState.ExtStim == 0 && Comm.ExtStimReply; }, 0},
      {"get_extstim 2e-6", [] { return ActiveState.ExtStim == 1; }, 0},
      {"get_extstim 2e-05", [] { return ActiveState.ExtStim == 2; }, 0},
      {"get_extstim 0", [] { return ActiveState.ExtStim == 1; }, 0},
      {"get_extstim fast", [] { return ActiveState.ExtStim == 2 && !Comm.ExtStimReply; }, 2},
      {"get_rscomp 50", [] { return ActiveState.RsComp == 0.5; }, 0},
      {"get_serialno 123456C", [] { return std::string(ActiveState.SerialNumber) == "123456C" && Comm.SerialReply; }, 0},
      {"get_revision    1.2.3 extra long text", [] { return std::string(ActiveState.Revision) == "1.2.3 extra long"; }, 0},
      {"get_remote on", [] { return ActiveState.Remote && Comm.RemoteReply; }, 0},
      {"get_remote yes", [] { return !ActiveState.Remote && !Comm.RemoteReply; }, 2},
      {"get_clipping on", [] { return ActiveState.Clipping; }, 0},
      {"get_voltage 1", [] { return true; }, 1},
      {"get_gain x", [] { return ActiveState.Gain == 1.0 && Comm.Busy; }, 2},
      {"auto_offset -0.012", [] { return ActiveState.Vp == -0.012 && !ActiveState.AutoOffsetOn; }, 0},
      {"auto_offset on", [] { return ActiveState.AutoOffsetOn; }, 0},
      {"auto_cslow on", [] { return ActiveState.AutoCSlowOn && !Comm.Busy; }, 0},
      {"auto_cslow maybe", [] { return !ActiveState.AutoCSlowOn && Comm.Busy; }, 0},
      {"auto_magic on", [] { return true; }, 1},
      {"abc", [] { return true; }, 0},
      {"gxyz", [] { return true; }, 0},
      {"xyz", [] { return true; }, 1},
      {"hello", [] { return true; }, 1},
      {"unit_free", [] { return true; }, 1},
      {"", [] { return true; }, 0},
  };
  for (const Case& c : cases) {
    Qor800Ampl::StateAfterHardReset();
    Qor800Ampl::InitComm();
    Comm.Busy = true;
    Qor800Ampl::HandleInput(c.reply);
    EXPECT_TRUE(c.check()) << c.reply;
    EXPECT_EQ(Comm.Error, c.error) << c.reply;
  }
}

TEST_F(Qor800AmplTest, RefusedSetsAreQueuedAgainOnlyUnderRemoteControl) {
  struct Case {
    uint8_t activeAmpl;
    const char* reply;
    int32_t queued;
  };
  const Case cases[] = {{5, "unit_busy set_gain 2.0", 1}, {5, "unit_busy get_gain", 0}, {5, "unit_busy", 0},
                        {6, "unit_busy set_gain 2.0", 0}};
  for (const Case& c : cases) {
    Qor800_USB::Flush();
    Qor800Ampl::InitComm();
    Setup::Settings.ActiveAmpl = c.activeAmpl;
    Qor800Ampl::HandleInput(c.reply);
    EXPECT_TRUE(Comm.Busy) << c.reply;
    EXPECT_FALSE(Comm.Sent) << c.reply;
    ASSERT_EQ(Qor800_USB::OutputCount, c.queued) << c.reply;
    if (c.queued == 1) {
      EXPECT_STREQ(Qor800_USB::OutputFifo[0], "set_gain 2.0");
    }
  }
}

TEST_F(Qor800AmplTest, ResetDefaults) {
  ActiveState.Gain = 50;
  ActiveState.VHold = 0.02;
  ActiveState.Remote = true;
  std::strcpy(ActiveState.SerialNumber, "X1");
  Qor800Ampl::StateAfterSoftReset();
  EXPECT_EQ(ActiveState.Gain, 1.0);
  EXPECT_EQ(ActiveState.VHold, 0.02);  // kept
  EXPECT_EQ(ActiveState.Filter, 3000);
  EXPECT_EQ(ActiveState.ExtStim, 2);
  EXPECT_EQ(ActiveState.RSeries, 5e6);
  Qor800Ampl::StateAfterHardReset();
  EXPECT_EQ(ActiveState.VHold, 0);
  EXPECT_FALSE(ActiveState.Remote);
  EXPECT_STREQ(ActiveState.SerialNumber, "");
  EXPECT_EQ(ActiveState.RSeries, 5e6);
  EXPECT_EQ(Qor800Ampl::OldState.RSeries, 5e6);
}

TEST_F(Qor800AmplTest, HistoryKeepsTheLastTenAtDebugLevelOne) {
  for (uint8_t level : {0, 2}) {
    Qor800Ampl::WriteDebug = level;
    Qor800Ampl::Send("set_gain 1");
    Qor800Ampl::WriteHistory();
    EXPECT_EQ(Qor800Ampl::HistoryIndex, 0);
  }
  EXPECT_TRUE(Lines.empty());
  Qor800Ampl::WriteDebug = 1;
  for (int i = 0; i < 11; ++i) Qor800Ampl::PushHistory(("set_x" + std::to_string(i)).c_str());
  EXPECT_EQ(Qor800Ampl::HistoryIndex, 10);
  Lines.clear();
  Qor800Ampl::WriteHistory();
  ASSERT_EQ(Lines.size(), 10u);
  EXPECT_EQ(Lines.front(), "   -1: \"set_x10\" ");
  EXPECT_EQ(Lines.back(), "  -10: \"set_x1\" ");
  // Queueing at level 1 writes the "appending" line.
  Lines.clear();
  Qor800Ampl::Send(std::string(80, 's').c_str());
  EXPECT_EQ(std::string(Qor800_USB::OutputFifo[Qor800_USB::OutputCount - 1]), std::string(63, 's'));
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0].substr(0, 11), "appending: ");
  EXPECT_NE(Lines[0].find(" - \"sss"), std::string::npos);
}

TEST_F(Qor800AmplTest, IdleCommandBySlot) {
  struct Case {
    int32_t index;
    bool noBoard;
    const char* command;
  };
  const Case cases[] = {{0, false, "get_change"},   {1, false, "get_clipping"}, {2, false, "get_cfast"},
                        {44, false, "get_vp"},      {45, false, "get_change"},  {46, false, "get_clipping"},
                        {47, false, "get_change"},  {50, false, "get_change"},  {1, true, "get_vmon"},
                        {4, true, "get_imon"},      {7, true, "get_imon"},      {10, true, "get_noise"},
                        {13, true, "get_clipping"}, {2, true, "get_cfast"}};
  for (const Case& c : cases) {
    StimBase::State.NoBoard = c.noBoard;
    Comm.InquireIndex = c.index;
    char command[Qor800Ampl::kLineSize];
    Qor800Ampl::NextCommandWhenEmpty(true, command);
    EXPECT_STREQ(command, c.command) << c.index;
  }
  Comm.InquireIndex = 5;
  for (uint8_t waitFor : {0, 1, 3}) {
    Comm.WaitFor = waitFor;
    char command[Qor800Ampl::kLineSize];
    Qor800Ampl::NextCommandWhenEmpty(false, command);
    EXPECT_STREQ(command, waitFor == 0 ? "" : waitFor == 1 ? "get_mode" : "get_remote");
  }
}

TEST_F(Qor800AmplTest, TheIdleCycleReachesTheAmplifierInOrderOnePerSendDelay) {
  for (bool noBoard : {false, true}) {
    SCOPED_TRACE(noBoard);
    SimHid::Reset();
    SimHid::SetClock(&Plain);
    StimBase::State.NoBoard = noBoard;
    Qor800_USB::Shutdown();
    const int32_t id = Connect();
    Qor800Ampl::MaxInquireIndex = Qor800Ampl::kIdleCycle;
    Comm.InquireIndex = 0;
    const double start = T;
    RunIdle(47 * 0.05 + 0.001);
    const std::vector<std::string> sent = Sent(id);
    ASSERT_GE(sent.size(), 47u);
    EXPECT_LE(sent.size(), 48u);
    const std::vector<std::string> head(sent.begin(), sent.begin() + 9);
    if (noBoard) {
      EXPECT_EQ(head, (std::vector<std::string>{"get_change", "get_vmon", "get_cfast", "get_change", "get_imon",
                                                "get_cslowrange", "get_change", "get_imon", "get_cslowvalue"}));
    } else {
      EXPECT_EQ(head, (std::vector<std::string>{"get_change", "get_clipping", "get_cfast", "get_change",
                                                "get_clipping", "get_cslowrange", "get_change", "get_clipping",
                                                "get_cslowvalue"}));
    }
    EXPECT_EQ(sent[44], "get_vp");
    EXPECT_EQ(sent[45], "get_change");
    int changes = 0;
    for (int i = 0; i < 47; ++i) changes += sent[i] == "get_change";
    EXPECT_EQ(changes, 16);
    EXPECT_EQ(Comm.InquireIndex, static_cast<int32_t>(sent.size()) % 47);
    EXPECT_GE(T - start, 46 * 0.05);
    // Every value the idle cycle asked for is now in the record.
    EXPECT_EQ(ActiveState.RSeries, 5e6);
    EXPECT_EQ(ActiveState.Filter, 3000);
    EXPECT_TRUE(ActiveState.Remote);
  }
}

TEST_F(Qor800AmplTest, SetRemoteTakesTheAmplifierOrTimesOut) {
  const int32_t id = Connect();
  SimQor800::State().remote = false;
  EXPECT_TRUE(Qor800Ampl::SetRemote(true));
  EXPECT_TRUE(ActiveState.Remote);
  EXPECT_EQ(Comm.WaitFor, 0);
  EXPECT_EQ(Sent(id).front(), "set_remote on");
  // Lost replies: the exchange runs into its 20 s and says so.
  SimQor800::SetLoseReplies(true);
  const double start = T;
  EXPECT_FALSE(Qor800Ampl::WaitForMode());
  EXPECT_GT(T - start, 20.0);
  EXPECT_LT(T - start, 21.0);
  EXPECT_TRUE(HasLine("## QOR800 communication error: timeout while inquiring mode! ## "));
  // While waiting it kept asking for the mode once per send delay.
  int modes = 0;
  for (const auto& c : Sent(id)) modes += c == "get_mode";
  EXPECT_GT(modes, 300);
  char message[80] = {};
  EXPECT_FALSE(Qor800Ampl::WaitForExtStim(message, sizeof message));
  EXPECT_STREQ(message, "QOR800 communication error: timeout while inquiring EXT. STIM.!");
  // An inactive driver polls nothing and times out.
  Qor800Ampl::Active = false;
  SimQor800::SetLoseReplies(false);
  EXPECT_FALSE(Qor800Ampl::SetRemote(false));
  EXPECT_TRUE(HasLine("## QOR800 communication error: timeout while setting remote mode! ## "));
}

TEST_F(Qor800AmplTest, SetRemoteReportsAnyRemoteReply) {
  Connect();
  // The amplifier refuses remote control: the exchange succeeded, the record
  // shows local control.
  SimQor800::SetLoseReplies(true);
  SimQor800::SendReport("set_remote off");
  EXPECT_TRUE(Qor800Ampl::SetRemote(true));
  EXPECT_FALSE(ActiveState.Remote);
}

TEST_F(Qor800AmplTest, HardResetClearsTheRecordAndRetakesRemoteControl) {
  const int32_t id = Connect();
  ActiveState.Remote = true;
  ActiveState.Gain = 20;
  ActiveState.VHold = 0.01;
  SimQor800::SendHardReset();
  T += 0.01;
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_EQ(ActiveState.VHold, 0);
  EXPECT_EQ(ActiveState.Gain, 1.0);
  EXPECT_EQ(ActiveState.ExtStim, 2);
  EXPECT_TRUE(ActiveState.Remote);
  EXPECT_TRUE(SimQor800::State().remote);
  EXPECT_EQ(Sent(id).back(), "set_remote on");
  // In local control a hard reset only clears the record.
  const size_t before = Sent(id).size();
  ActiveState.Remote = false;
  SimQor800::SendHardReset();
  T += 0.01;
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_EQ(Sent(id).size(), before);
}

TEST_F(Qor800AmplTest, GarbageLeavesTheStateAndShowsErrorLinesAtDebugLevelOne) {
  Connect();
  Qor800Ampl::WriteDebug = 1;
  Qor800Ampl::PushHistory("get_gain");
  ActiveState.Gain = 2.0;
  Qor800Ampl::OldState = ActiveState;
  const Qor800Ampl::Qor800StateRecord before = ActiveState;
  Lines.clear();
  SimQor800::SendReport("get_voltage 1");
  SimQor800::SendReport("get_gain x");
  SimQor800::SendReport(std::string("\x01\xff\x80get_gain 9", 13));
  SimQor800::SendReport(std::string(64, 'g'));  // unterminated
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_EQ(ActiveState.Gain, before.Gain);
  EXPECT_EQ(Comm.Error, 0);
  ASSERT_GE(Lines.size(), 4u);
  EXPECT_NE(Lines[0].find("unknown command: \" get_voltage 1\" "), std::string::npos);
  EXPECT_EQ(Lines[0].substr(0, 15), "QOR800 error - ");
  EXPECT_EQ(Lines[1], "   -1: \"get_gain\" ");
  EXPECT_EQ(Lines[2], "");
  EXPECT_NE(Lines[3].find("parameter error: \"get_gain x\""), std::string::npos);
  // At debug level 0 nothing is written.
  Qor800Ampl::WriteDebug = 0;
  Lines.clear();
  SimQor800::SendReport("hello");
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_TRUE(Lines.empty());
}

// A reading the amplifier reports as "nan" or "inf" (a garbled or faulty
// reply) is a parameter error like any other word that is no number: the
// state keeps the reading it had, which the window shows and the next
// settings are computed from.
TEST_F(Qor800AmplTest, AReadingThatIsNoFiniteNumberLeavesTheStateAndIsAParameterError) {
  Connect();
  Qor800Ampl::WriteDebug = 1;
  ActiveState.Gain = 2.0;
  ActiveState.VHold = -0.06;
  ActiveState.RsComp = 0.4;
  ActiveState.Vp = 0.003;
  Qor800Ampl::OldState = ActiveState;
  const Qor800Ampl::Qor800StateRecord before = ActiveState;
  const char* replies[] = {"get_gain nan", "get_vhold inf", "set_vhold -inf", "get_rscomp +NaN", "auto_offset INF"};
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    Lines.clear();
    SimQor800::SendReport(reply);
    Qor800Ampl::Poll_USB_Loop(false);
    EXPECT_EQ(ActiveState.Gain, before.Gain);
    EXPECT_EQ(ActiveState.VHold, before.VHold);
    EXPECT_EQ(ActiveState.RsComp, before.RsComp);
    EXPECT_EQ(ActiveState.Vp, before.Vp);
    bool said = false;
    for (const std::string& l : Lines) said = said || l.find("parameter error: \"" + std::string(reply) + "\"") != std::string::npos;
    EXPECT_TRUE(said);
  }
  // A reading that is a number is still taken after them.
  SimQor800::SendReport("get_vhold -0.07");
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_EQ(ActiveState.VHold, -0.07);
}

TEST_F(Qor800AmplTest, ChangeReportSkipsMonitorReadingsWithABoard) {
  Qor800Ampl::WriteDebug = 1;
  for (bool noBoard : {false, true}) {
    StimBase::State.NoBoard = noBoard;
    Lines.clear();
    Qor800Ampl::HandleInput("get_vmon 0.5");
    Qor800Ampl::CompareState("get_vmon 0.5");
    EXPECT_EQ(Lines.size(), noBoard ? 1u : 0u);
  }
  EXPECT_EQ(Lines[0].substr(0, 11), "received : ");
  EXPECT_EQ(Lines[0].substr(Lines[0].size() - 17), " - \"get_vmon 0.5\"");
  Lines.clear();
  Qor800Ampl::HandleInput("get_gain 5");
  Qor800Ampl::CompareState("get_gain 5");
  Qor800Ampl::CompareState("get_gain 5");
  EXPECT_EQ(Lines.size(), 1u);
  // A NaN always counts as a change.
  ActiveState.Gain = std::nan("");
  Qor800Ampl::CompareState("get_gain nan");
  Qor800Ampl::CompareState("get_gain nan");
  EXPECT_EQ(Lines.size(), 3u);
}

TEST_F(Qor800AmplTest, UnplugOverflowAndBusyLines) {
  const int32_t id = Connect();
  // A refused set during a compensation: busy lines, and the set goes out
  // again under remote control.
  SimQor800::SetAutoDuration(1.0);
  Qor800Ampl::Send("auto_cslow on");
  Qor800Ampl::Poll_USB_Loop(false);
  T += 0.06;
  Qor800Ampl::Send("set_gain 2");
  Qor800Ampl::Poll_USB_Loop(false);
  T += 0.06;
  Qor800Ampl::Poll_USB_Loop(false);
  T += 0.06;
  Qor800Ampl::Send("set_vhold  1.000E-02");
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_TRUE(Comm.Busy);
  EXPECT_TRUE(HasLine("## QOR800 is busy performing a prolonged action!  ## "));
  EXPECT_TRUE(HasLine("## QOR800 parameters can presently not be changed ## "));
  RunIdle(1.5);
  EXPECT_FALSE(Comm.Busy);
  EXPECT_EQ(SimQor800::State().gain, 2.0);
  EXPECT_EQ(ActiveState.Gain, 2.0);
  // Lost replies because 50 waited.
  Lines.clear();
  for (int i = 0; i < 51; ++i) SimQor800::SendReport("get_vmon 0.1");
  Qor800Ampl::Poll_USB_Loop(false);
  EXPECT_EQ(Lines, std::vector<std::string>{" ## QOR800 input buffer overflow! ## "});
  // Unplugged: the line and the alert once, the link closed.
  Lines.clear();
  SimHid::Unplug(id);
  Qor800Ampl::Poll_USB_Loop(true);
  Qor800Ampl::Poll_USB_Loop(true);
  int detachLines = 0;
  for (const auto& l : Lines) detachLines += l.find("detached from the USB bus") != std::string::npos;
  EXPECT_GE(detachLines, 1);
  EXPECT_LE(detachLines, 2);  // the Notebook line, and the alert without a screen
  EXPECT_FALSE(Qor800_USB::IsOpen());
}

// Start-up, reset and shutdown, on virtual time, with marker files in a
// fresh program folder.
class Qor800StartTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    Qor800Ampl::ModuleInit();
    Qor800Ampl::InitModule();
    bus_.Up();
    savedSettings_ = Setup::Settings;
    savedState_ = StimBase::State;
    savedWindow_ = BravikQor9::WindowExists;
    BravikQor9::WindowExists = false;
    Setup::Settings.ActiveAmpl = 5;
    Setup::Settings.ADBoard = 4;
    StimBase::State.NoBoard = true;
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    Lines.clear();
    TermIO::Flush();
    TermIO::AddObserver(&Observe);
  }
  void TearDown() override {
    TermIO::RemoveObserver(&Observe);
    bus_.Down();
    Qor800_USB::ProbeTimeout = 5.0;
    Setup::Settings = savedSettings_;
    StimBase::State = savedState_;
    BravikQor9::WindowExists = savedWindow_;
    Alert::QueueAnswers({});
    Alert::ClearQuestions();
    FileTestFolder::TearDown();
  }
  // The commands the amplifier received, the probe and the mode queries
  // (which fill the waits) left out.
  static std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& c : SimQor800::Commands()) {
      if (c != "get_mode") out.push_back(c);
    }
    if (!out.empty() && out.front() == "get_revision") out.erase(out.begin());
    return out;
  }
  static std::vector<std::string> Queued() {
    std::vector<std::string> q;
    for (int32_t i = 0; i < Qor800_USB::OutputCount; ++i) q.emplace_back(Qor800_USB::OutputFifo[i]);
    return q;
  }
  static std::vector<std::string> Buttons(size_t i) {
    const auto& q = Alert::Questions().at(i);
    return {q.buttons[0], q.buttons[1], q.buttons[2]};
  }
  VirtualBus bus_;
  Setup::SettingsRecord savedSettings_{};
  StimBase::StateRecord savedState_{};
  bool savedWindow_ = false;
};

TEST_F(Qor800StartTest, RemoteStartUpResetsReadsAndZeroesTheHolding) {
  SimQor800::Add();
  SimQor800::State().serial = "123456C89";
  SimQor800::State().revision = "1.2.3";
  SimQor800::State().gain = 20;
  const double start = T;
  ASSERT_TRUE(Qor800Ampl::Initialize(true, "Cancel", "\"Demo\" Mode"));
  EXPECT_TRUE(Qor800Ampl::Active);
  EXPECT_TRUE(ActiveState.Remote);
  EXPECT_EQ(ActiveState.Gain, 1.0);  // the soft reset's default
  EXPECT_TRUE(Alert::Questions().empty());
  // Without a board the reset is confirmed by the EXT. STIM setting sent
  // after the first 5 s.
  const std::vector<std::string> expected = {"set_remote on", "soft_reset", "set_extstim 20e-6", "get_revision",
                                             "get_extstim", "get_serialno"};
  EXPECT_EQ(Received(), expected);
  EXPECT_TRUE(Comm.ModeReply);
  EXPECT_GT(T - start, 15.0);  // 10 s power-up and the 5 s reset try
  EXPECT_EQ(Queued(), (std::vector<std::string>{"set_vhold 0.0", "set_ihold 0.0", "set_vp 0.0"}));
  // Identity and the firmware's send delay.
  EXPECT_STREQ(Q9Base::SerialNumber, "123456");
  EXPECT_EQ(Q9Base::BoardVersion, 'C');
  EXPECT_DOUBLE_EQ(Qor800Ampl::SendDelay, 0.01);
  EXPECT_DOUBLE_EQ(Qor800_USB::SendDelay, 0.01);
  EXPECT_TRUE(HasLine("QOR800 serial number:      123456C89"));
  EXPECT_TRUE(HasLine("QOR800 firmware revision:  1.2.3"));
  EXPECT_TRUE(Qor800Ampl::IgnoreMode);
  EXPECT_FALSE(Qor800Ampl::ModeMustBeSet);
  EXPECT_EQ(Qor800Ampl::MaxInquireIndex, 47);
  // Shutdown hands the amplifier back to its front panel in voltage clamp.
  ActiveState.Mode = Qor800Ampl::ModeCC;
  SimQor800::State().mode = "cc";
  Qor800Ampl::ShutdownHardware();
  EXPECT_FALSE(SimQor800::State().remote);
  EXPECT_EQ(SimQor800::State().mode, "vc");
  EXPECT_FALSE(Qor800_USB::IsOpen());
  EXPECT_FALSE(Qor800Ampl::Active);
}

TEST_F(Qor800StartTest, LocalStartUpTakesTheKnobsAsReferences) {
  Setup::Settings.ActiveAmpl = 6;
  SimQor800::Add();
  SimQor800::State().vhold = -0.06;
  SimQor800::State().ihold = 5e-11;
  SimQor800::State().vp = 0.002;
  SimQor800::State().revision = "15-Mar-2011";
  Put("Q800Debug.On", "");
  ASSERT_TRUE(Qor800Ampl::Initialize(false, "Cancel", "\"Demo\" Mode"));
  EXPECT_EQ(Qor800Ampl::WriteDebug, 1);
  EXPECT_FALSE(ActiveState.Remote);
  EXPECT_EQ(ActiveState.VHoldRef, -0.06);
  EXPECT_EQ(ActiveState.IHoldRef, 5e-11);
  EXPECT_EQ(ActiveState.VpRef, 0.002);
  EXPECT_TRUE(Qor800Ampl::ModeMustBeSet);
  EXPECT_EQ(Queued(), std::vector<std::string>{});
  EXPECT_DOUBLE_EQ(Qor800Ampl::SendDelay, 0.05);
  EXPECT_TRUE(HasLine("VHold=   -60.0mV/-60.000mV, IHold=    50.0pA/   50.0pA, Vp=     2.0mV/    2.0mV"));
  // Local control: shutdown and reset send nothing.
  const size_t before = SimQor800::Commands().size();
  BravikQor9::WindowExists = true;
  Qor800Ampl::Reset();
  Qor800Ampl::ShutdownHardware();
  EXPECT_EQ(SimQor800::Commands().size(), before);
  EXPECT_FALSE(Qor800_USB::IsOpen());
}

TEST_F(Qor800StartTest, MarkerFilesSetDebugLevelAndSendDelay) {
  struct Case {
    const char* contents;
    uint8_t level;
  };
  for (const Case& c : {Case{"3", 0}, Case{"2", 2}, Case{"", 1}, Case{"1", 1}, Case{"7", 1}}) {
    Put("Q800Debug.On", c.contents);
    Qor800Ampl::InitVariables();
    EXPECT_EQ(Qor800Ampl::WriteDebug, c.level) << c.contents;
  }
  // A delay from the marker file stays whatever the firmware says.
  Put("Q800Delay.On", "0.02");
  SimQor800::Add();
  SimQor800::State().revision = "1.2.3";
  ASSERT_TRUE(Qor800Ampl::Initialize(true, "Cancel", "\"Demo\" Mode"));
  EXPECT_DOUBLE_EQ(Qor800Ampl::SendDelay, 0.02);
  EXPECT_DOUBLE_EQ(Qor800_USB::SendDelay, 0.02);
}

TEST_F(Qor800StartTest, SendDelayFromTheFirmwareRevision) {
  struct Case {
    const char* revision;
    double delay;
  };
  for (const Case& c : {Case{"1.2.3", 0.01}, Case{"15-Mar-2011", 0.05}, Case{"05-Sep-2013", 0.01},
                        Case{"01-Aug-2012", 0.05}, Case{"", 0.05}, Case{".5", 0.05}, Case{"2012", 0.05}})
    EXPECT_DOUBLE_EQ(Qor800Ampl::SendDelayForRevision(c.revision), c.delay) << c.revision;
}

TEST_F(Qor800StartTest, AFailedUsbLinkOffersTheCallersButtonsAndRetry) {
  // No amplifier on the bus: "Cancel" gives up, the second button goes on.
  Alert::QueueAnswers({3, 1});
  EXPECT_FALSE(Qor800Ampl::Initialize(true, "Cancel", ""));
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text, "QOR800: USB communication failed!  Please, check power and connections.");
  EXPECT_EQ(Buttons(0), (std::vector<std::string>{"Cancel", "", "Retry"}));
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
  Alert::QueueAnswers({2});
  EXPECT_TRUE(Qor800Ampl::Initialize(true, "Quit", "\"Demo\" Mode"));
  EXPECT_FALSE(Qor800Ampl::Active);
  // A probe that never completes fails the opening the same way.
  const int32_t id = SimQor800::Add();
  SimHid::SetHangingSends(id, true);
  Qor800_USB::ProbeTimeout = 0.05;
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Qor800Ampl::Initialize(true, "Cancel", ""));
  EXPECT_STREQ(Qor800_USB::ErrorText, "QOR800: USB port not responding.");
  EXPECT_EQ(Alert::Questions().size(), 1u);
}

TEST_F(Qor800StartTest, AnUnknownBoardStopsBeforeConnecting) {
  Setup::Settings.ADBoard = 5;
  StimBase::State.NoBoard = false;
  SimQor800::Add();
  EXPECT_FALSE(Qor800Ampl::Initialize(true, "Cancel", ""));
  EXPECT_EQ(Alert::Messages().empty() ? std::string() : Alert::Messages().back(), "unknown AD-board.");
  EXPECT_EQ(Received(), std::vector<std::string>{});
}

TEST_F(Qor800StartTest, AnAmplifierThatDoesNotAnswer) {
  SimQor800::Add();
  SimQor800::SetLoseReplies(true);
  // "Retry", then the demo mode: the reads still run and time out, and the
  // user gives up there.
  Alert::QueueAnswers({3, 2, 1});
  const double start = T;
  EXPECT_FALSE(Qor800Ampl::Initialize(true, "Cancel", "\"Demo\" Mode"));
  EXPECT_FALSE(Qor800Ampl::Active);
  ASSERT_EQ(Alert::Questions().size(), 3u);
  EXPECT_EQ(Alert::Questions()[0].text, "QOR800 communication failed!  Please, check power and connections.");
  EXPECT_EQ(Buttons(0), (std::vector<std::string>{"Cancel", "\"Demo\" Mode", "Retry"}));
  EXPECT_EQ(Alert::Questions()[2].text, "QOR800 communication error: timeout while waiting for QOR800 reset!");
  // Two connection tries of 10 s and 20 s each, then four reset tries of 5 s.
  EXPECT_GT(T - start, 2 * 30.0 + 20.0);
  EXPECT_LT(T - start, 2 * 30.0 + 20.0 + 2.0);
  EXPECT_TRUE(HasLine("## QOR800 communication error: timeout while setting remote mode! ## "));
}

TEST_F(Qor800StartTest, StimulusCheckWithEXTSTIMOff) {
  Setup::Settings.ADBoard = 0;
  StimBase::State.NoBoard = false;
  Setup::Settings.ActiveAmpl = 6;
  ActiveState.ExtStim = 0;
  // Without alerts the problem is a Notebook line and the check passes.
  Qor800Ampl::ShowAlerts = false;
  EXPECT_TRUE(Qor800Ampl::VerifyStimFactor(false));
  EXPECT_TRUE(HasLine("switch cannnot be \"off\"."));
  EXPECT_TRUE(Alert::Questions().empty());
  Qor800Ampl::ShowAlerts = true;
  Alert::QueueAnswers({2});
  EXPECT_FALSE(Qor800Ampl::VerifyStimFactor(false));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Buttons(0), (std::vector<std::string>{"", "Abort", "Retry"}));
  EXPECT_FALSE(Qor800Ampl::Active);
  // Active: no measurement asked for.
  ActiveState.ExtStim = 2;
  EXPECT_TRUE(Qor800Ampl::VerifyStimFactor(false));
  // Not in voltage clamp: "Abort" ends the check.
  ActiveState.Mode = Qor800Ampl::ModeCC;
  Alert::QueueAnswers({2});
  EXPECT_FALSE(Qor800Ampl::VerifyMode());
  EXPECT_EQ(Alert::Questions().back().text, "Please switch the QOR800 to VC-mode.");
}

// An unattended start (nobody to answer): every failure question defaults
// to Retry, which would try for ever. Each is asked once: the start goes on
// without the amplifier where the caller offers that (the demo button), else
// it gives up; the mode and stimulus checks end as with Abort.
TEST_F(Qor800StartTest, WithNobodyToAnswerNoFailureIsRetriedForever) {
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  struct Case {
    const char* name;
    bool amplifier, losesReplies;
    const char* second;
    bool result;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"no USB link, no demo", false, false, "", false,
       {"QOR800: USB communication failed!  Please, check power and connections."}},
      {"no USB link, demo offered", false, false, "\"Demo\" Mode", true,
       {"QOR800: USB communication failed!  Please, check power and connections."}},
      {"no answer", true, true, "\"Demo\" Mode", true,
       {"QOR800 communication failed!  Please, check power and connections.",
        "QOR800 communication error: timeout while waiting for QOR800 reset!"}},
  };
  std::vector<std::vector<std::string>> asked;
  std::vector<bool> results, active;
  for (const Case& c : cases) {
    SimHid::Reset();
    SimHid::Install();
    if (c.amplifier) SimQor800::Add();
    SimQor800::SetLoseReplies(c.losesReplies);
    Alert::ClearQuestions();
    results.push_back(Qor800Ampl::Initialize(true, "Cancel", c.second));
    active.push_back(Qor800Ampl::Active);
    asked.push_back({});
    for (const Alert::Question& q : Alert::Questions()) asked.back().push_back(q.text);
  }
  // the checks of a local-control connection
  Setup::Settings.ADBoard = 0;
  StimBase::State.NoBoard = false;
  Setup::Settings.ActiveAmpl = 6;
  Qor800Ampl::Active = true;
  ActiveState.Mode = Qor800Ampl::ModeCC;
  Alert::ClearQuestions();
  const bool mode = Qor800Ampl::VerifyMode();
  const size_t modeQuestions = Alert::Questions().size();
  Qor800Ampl::Active = true;
  ActiveState.ExtStim = 0;
  Alert::ClearQuestions();
  const bool stimulus = Qor800Ampl::VerifyStimFactor(false);
  const size_t stimulusQuestions = Alert::Questions().size();
  Alert::Unattended = unattended;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i], cases[i].result);
    EXPECT_FALSE(active[i]);
    EXPECT_EQ(asked[i], cases[i].asked);
  }
  EXPECT_FALSE(mode);
  EXPECT_EQ(modeQuestions, 1u);
  EXPECT_FALSE(stimulus);
  EXPECT_EQ(stimulusQuestions, 1u);
  EXPECT_FALSE(Qor800Ampl::Active);
}

TEST_F(Qor800StartTest, ResetOnlyInRemoteControlWithTheWindow) {
  const int32_t id = SimQor800::Add();
  ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
  Qor800Ampl::Active = true;
  Qor800Ampl::Reset();  // no window
  EXPECT_EQ(Qor800_USB::OutputCount, 0);
  BravikQor9::WindowExists = true;
  StimBase::State.NoBoard = false;
  Qor800Ampl::Reset();
  EXPECT_EQ(SimHid::Commands(id).back(), "soft_reset");
  EXPECT_EQ(Queued(), std::vector<std::string>{"set_extstim 20e-6"});
  // Without a board and without the amplifier: the record and the window
  // take the reset defaults.
  Qor800_USB::Flush();
  StimBase::State.NoBoard = true;
  Qor800Ampl::Active = false;
  ActiveState.Gain = 50;
  Qor800Ampl::Reset();
  EXPECT_EQ(ActiveState.Gain, 1.0);
  EXPECT_EQ(Qor800_USB::OutputCount, 0);
}

// The setters and the synchronisation on an Amplifier window item table
// whose items hold their values in the fixture.
class Qor800SettingsTest : public ::testing::Test {
 protected:
  static constexpr int32_t kLast = BravikQ9Base::kItemLFVCVmembTau;
  void SetUp() override {
    Qor800Ampl::ModuleInit();
    Qor800Ampl::InitModule();
    savedSettings_ = Setup::Settings;
    savedState_ = StimBase::State;
    savedWindow_ = BravikQor9::WindowExists;
    savedItems_ = Qor9Base::Dialog.items;
    savedLast_ = Qor9Base::Dialog.lastItem;
    savedOpen_ = Qor9Base::Dialog.open;
    Setup::Settings.ActiveAmpl = 5;
    StimBase::State.NoBoard = false;
    StimBase::State.RecordingMode = 3;
    BravikQor9::WindowExists = true;
    items_.assign(kLast + 1, DialogTypes::DialogItem{});
    values_.assign(kLast + 1, 0.0);
    table_.assign(kLast + 1, nullptr);
    for (int32_t i = 1; i <= kLast; ++i) {
      items_[i].kind = DialogTypes::KindDrag;
      items_[i].valueKind = DialogTypes::ValueReal;
      items_[i].value = &values_[i];
      table_[i] = &items_[i];
    }
    Qor9Base::Dialog.items = table_.data();
    Qor9Base::Dialog.lastItem = kLast;
    Qor9Base::Dialog.open = false;
    Qor800_USB::Flush();
  }
  void TearDown() override {
    Qor800_USB::Flush();
    Qor800Ampl::InitModule();
    Setup::Settings = savedSettings_;
    StimBase::State = savedState_;
    BravikQor9::WindowExists = savedWindow_;
    Qor9Base::Dialog.items = savedItems_;
    Qor9Base::Dialog.lastItem = savedLast_;
    Qor9Base::Dialog.open = savedOpen_;
  }
  // The one command an operation queued (the driver is inactive, so it
  // stays in the link's queue); empty when none.
  static std::string Command(const std::function<void()>& op) {
    Qor800_USB::Flush();
    op();
    if (Qor800_USB::OutputCount > 1) return "more than one";
    return Qor800_USB::OutputCount == 1 ? Qor800_USB::OutputFifo[0] : "";
  }
  double& V(int32_t item) { return values_[item]; }
  std::vector<DialogTypes::DialogItem> items_;
  std::vector<double> values_;
  std::vector<DialogTypes::ItemVector> table_;
  Setup::SettingsRecord savedSettings_{};
  StimBase::StateRecord savedState_{};
  bool savedWindow_ = false, savedOpen_ = false;
  DialogTypes::ItemVector* savedItems_ = nullptr;
  int16_t savedLast_ = 0;
};

TEST_F(Qor800SettingsTest, SettersTurnItemsIntoCommands) {
  using namespace BravikQ9Base;
  struct Case {
    int32_t item;
    double value;
    std::function<void()> op;
    const char* command;
  };
  const Case cases[] = {
      // the command sent is what is compared; a refused gain sends none
      {kItemGain, 0, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 0.005"},
      {kItemGain, 8, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 1.0"},
      {kItemGain, 12, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 20.0"},
      {kItemGain, 18, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 1000"},
      {kItemGain, 19, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 2000"},
      {kItemGain, 6, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 2000"},
      {kItemGain, 13, [] { (void)Qor800Ampl::SetGain(); }, "set_gain 2000"},
      {kItemCFastTot, 2.5e-12, [] { Qor800Ampl::SetCFast(); }, "set_cfast  2.500E-12"},
      {kItemCFastTau, 1e-6, [] { Qor800Ampl::SetCFastTau(); }, "set_tfast  1.000E-06"},
      {kItemCSlow, 2e-11, [] { Qor800Ampl::SetCSlow(); }, "set_cslowvalue  2.000E-11"},
      {kItemRSeries, 1e7, [] { Qor800Ampl::SetRSeries(); }, "set_rseries  1.000E+07"},
      {kItemRsComp, 0.75, [] { Qor800Ampl::SetRsValue(); }, "set_rscomp  7.500E+01"},
      {kItemLFVCVmemb, -0.05, [] { Qor800Ampl::SetLFVCHold(); }, "set_lfvc -5.000E-02"},
      {kItemVHold, 0.01, [] { Qor800Ampl::SetVHold(); }, "set_vhold  1.000E-02"},
      {kItemIHold, 2, [] { Qor800Ampl::SetIHold(); }, "set_ihold  2.000E-09"},
      {kItemVzero, -0.002, [] { Qor800Ampl::SetVzero(); }, "set_vp -2.000E-03"},
      {kItemCSlowRange, 3, [] { Qor800Ampl::SetCSlowRange(); }, "set_cslowrange 1000e-12"},
      {kItemCSlowRange, 1, [] { Qor800Ampl::SetCSlowRange(); }, "set_cslowrange 30e-12"},
      {kItemCSlowRange, 0, [] { Qor800Ampl::SetCSlowRange(); }, "set_cslowrange 0"},
      {kItemRsMode, 2, [] { Qor800Ampl::SetRsMode(); }, "set_rsrange 10e-6"},
      {kItemRsMode, 0, [] { Qor800Ampl::SetRsMode(); }, "set_rsrange 0"},
      {kItemStimFilter, 1, [] { Qor800Ampl::SetStimFilter(); }, "set_extstim 20e-6"},
      {kItemStimFilter, 0, [] { Qor800Ampl::SetStimFilter(); }, "set_extstim 2e-6"},
      {kItemMode, 4, [] { Qor800Ampl::SetAmplMode(); }, ""},  // inactive, with a board
      {kItemGain, 0, [] { Qor800Ampl::AutoCSlow(); }, "auto_cslow on"},
      {kItemGain, 0, [] { Qor800Ampl::AutoOffset(); }, "auto_offset on"},
  };
  for (const Case& c : cases) {
    V(c.item) = c.value;
    EXPECT_EQ(Command(c.op), c.command) << c.item << " " << c.value;
  }
  // The filter comes from the configuration, as a whole number.
  Lookups::Named(Lookups::kBandwidth).Value = 2900.6;
  EXPECT_EQ(Command([] { Qor800Ampl::SetFilter(); }), "set_filter 2901");
  // Without a board the stimulus filter list has "Off" first.
  StimBase::State.NoBoard = true;
  V(kItemStimFilter) = 0;
  EXPECT_EQ(Command([] { Qor800Ampl::SetStimFilter(); }), "set_extstim off");
  V(kItemStimFilter) = 2;
  EXPECT_EQ(Command([] { Qor800Ampl::SetStimFilter(); }), "set_extstim 20e-6");
  // ... and the mode list sets the record while the amplifier is away.
  V(kItemMode) = 4;
  EXPECT_EQ(Command([] { Qor800Ampl::SetAmplMode(); }), "");
  EXPECT_EQ(ActiveState.Mode, 4);
  // In local control, or without the window, nothing is sent.
  Setup::Settings.ActiveAmpl = 6;
  // the command sent is what is compared; a refused gain sends none
  EXPECT_EQ(Command([] { (void)Qor800Ampl::SetGain(); }), "");
  EXPECT_EQ(Command([] { Qor800Ampl::Resync(); }), "");
  Setup::Settings.ActiveAmpl = 5;
  BravikQor9::WindowExists = false;
  EXPECT_EQ(Command([] { Qor800Ampl::SetCFast(); }), "");
  EXPECT_EQ(Command([] { Qor800Ampl::SetFilter(); }), "set_filter 2901");
}

// The window's setters on a connected amplifier under remote control: a
// value reaches the amplifier, whatever its sign, and the idle queries that
// follow read it back unchanged.
class Qor800LinkSettingsTest : public Qor800SettingsTest {
 protected:
  void SetUp() override {
    Qor800SettingsTest::SetUp();
    bus_.Up();
    SimQor800::Add();
    SimQor800::State().remote = true;
    ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
    Qor800Ampl::Active = true;
    Qor800Ampl::MaxInquireIndex = Qor800Ampl::kIdleCycle;
    ActiveState.Remote = true;
    T += 0.01;
    Qor800Ampl::Poll_USB_Loop(false);  // the probe's answer
  }
  void TearDown() override {
    bus_.Down();
    Qor800SettingsTest::TearDown();
  }
  VirtualBus bus_;
};

TEST_F(Qor800LinkSettingsTest, PositiveValuesReachTheAmplifierAndStay) {
  using namespace BravikQ9Base;
  struct Case {
    int32_t item;
    double value;
    void (*op)();
    double SimQor800::Settings::*field;
    double amplifierValue;  // in the amplifier's units
    double Qor800Ampl::Qor800StateRecord::*reported;
  };
  const Case cases[] = {
      {kItemCFastTot, 2.5e-12, &Qor800Ampl::SetCFast, &SimQor800::Settings::cfast, 2.5e-12,
       &Qor800Ampl::Qor800StateRecord::CFast},
      {kItemCSlow, 2e-11, &Qor800Ampl::SetCSlow, &SimQor800::Settings::cslowvalue, 2e-11,
       &Qor800Ampl::Qor800StateRecord::CSlowValue},
      {kItemRSeries, 1e7, &Qor800Ampl::SetRSeries, &SimQor800::Settings::rseries, 1e7,
       &Qor800Ampl::Qor800StateRecord::RSeries},
      {kItemRsComp, 0.75, &Qor800Ampl::SetRsValue, &SimQor800::Settings::rscomp, 75,
       &Qor800Ampl::Qor800StateRecord::RsComp},
      {kItemLFVCVmemb, 0.03, &Qor800Ampl::SetLFVCHold, &SimQor800::Settings::lfvc, 0.03,
       &Qor800Ampl::Qor800StateRecord::LFVCHold},
      {kItemLFVCVmemb, -0.05, &Qor800Ampl::SetLFVCHold, &SimQor800::Settings::lfvc, -0.05,
       &Qor800Ampl::Qor800StateRecord::LFVCHold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    V(c.item) = c.value;
    c.op();
    // idle polling for more than one whole query cycle (47 x 0.05 s)
    const double end = T + 3;
    while (T < end) {
      Qor800Ampl::Poll_USB_Loop(true);
      T += 0.01;
    }
    EXPECT_DOUBLE_EQ(SimQor800::State().*c.field, c.amplifierValue) << "the amplifier took it";
    EXPECT_DOUBLE_EQ(ActiveState.*c.reported, c.value) << "read back unchanged";
    EXPECT_DOUBLE_EQ(V(c.item), c.value) << "the window keeps it";
  }
}

// A protocol's amplifier event reaches the model 800 through the amplifier
// facade: its automatic compensations become the amplifier's commands.
TEST_F(Qor800SettingsTest, ProtocolEventsAskTheAmplifierForItsCompensations) {
  const uint8_t kind = Amplifier::AmplifierKind;
  AmplSettings::ActiveAmpl = 5;
  AmplSettings::AmplVersion = 'C';
  Amplifier::ActiveAmplToAmplKind();
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kQor800);
  Amplifier::AmplEventParams cfast{};
  cfast.AutoCFast = true;
  Amplifier::AmplEventParams cslow{};
  cslow.AutoCSlow = true;
  EXPECT_EQ(Command([&] { Amplifier::ExecuteAmplEvent(&cfast); }), "auto_cfast on");
  EXPECT_EQ(Command([&] { Amplifier::ExecuteAmplEvent(&cslow); }), "auto_cslow on");
  Amplifier::AmplifierKind = kind;
}

TEST_F(Qor800SettingsTest, ModeFollowsTheRecordingMode) {
  using BravikQ9Base::kItemLFVCVmembTau;
  Qor800Ampl::Active = true;  // no link: the commands stay queued
  struct Case {
    uint8_t recordingMode;
    int32_t lfvcEntry;
    const char* setMode;
    const char* setLFVC;
  };
  const Case cases[] = {{3, 0, "set_mode vc", ""},
                        {0, 3, "set_mode vc", ""},
                        {4, 3, "set_mode lfvc30", "set_mode lfvc30"},
                        {4, 6, "set_mode lfvc1", "set_mode lfvc1"},
                        {4, 0, "set_mode cc", "set_mode cc"},
                        {4, 1, "set_mode cc", "set_mode cc"},
                        {5, 2, "", ""}};
  for (const Case& c : cases) {
    StimBase::State.RecordingMode = c.recordingMode;
    V(kItemLFVCVmembTau) = c.lfvcEntry;
    EXPECT_EQ(Command([] { Qor800Ampl::SetMode(0); }), c.setMode) << int(c.recordingMode) << " " << c.lfvcEntry;
    EXPECT_EQ(Command([] { Qor800Ampl::SetLFVCMode(); }), c.setLFVC) << int(c.recordingMode) << " " << c.lfvcEntry;
  }
  Qor800Ampl::Active = false;
  StimBase::State.RecordingMode = 3;
  EXPECT_EQ(Command([] { Qor800Ampl::SetMode(0); }), "");
}

TEST_F(Qor800SettingsTest, TheWindowFollowsTheReportedState) {
  using namespace BravikQ9Base;
  ActiveState.CSlowRange = 1e-10;
  ActiveState.RsRange = 1e-5;
  ActiveState.Filter = 3000;
  ActiveState.Mode = Qor800Ampl::ModeLFVC10;
  ActiveState.ExtStim = 2;
  ActiveState.CFast = 3e-12;
  ActiveState.RsComp = 0.4;
  ActiveState.VMon = 0.7;
  Qor800Ampl::SyncStateToTvn();
  EXPECT_EQ(V(kItemCSlowRange), 2);  // "  100 pF"
  EXPECT_EQ(V(kItemRsMode), 2);      // "10 µs"
  EXPECT_EQ(V(kItemFilter2), 5);     // "  3 kHz"
  EXPECT_EQ(V(kItemLFVCVmembTau), 4);
  EXPECT_EQ(V(kItemStimFilter), 1);  // "20 µs"
  EXPECT_EQ(V(kItemCFastTot), 3e-12);
  EXPECT_EQ(V(kItemRsComp), 0.4);
  EXPECT_EQ(V(kItemVmon1), 0);  // monitor readings only without a board
  ActiveState.CSlowRange = 0;
  ActiveState.RsRange = 0;
  ActiveState.Filter = 50000;
  ActiveState.Mode = Qor800Ampl::ModeCC;
  Qor800Ampl::SyncStateToTvn();
  EXPECT_EQ(V(kItemCSlowRange), 0);
  EXPECT_EQ(V(kItemRsMode), 0);
  EXPECT_EQ(V(kItemFilter2), 10);
  EXPECT_EQ(V(kItemLFVCVmembTau), 0);
  // Without a board: monitor readings, mode, holding (nA) and offset too.
  StimBase::State.NoBoard = true;
  ActiveState.IHold = 2e-10;
  ActiveState.VHold = -0.07;
  ActiveState.Gain = 2.0;
  ActiveState.ExtStim = 1;
  Qor800Ampl::SyncStateToTvn();
  EXPECT_EQ(V(kItemVmon1), 0.7);
  EXPECT_EQ(V(kItemMode), 1);
  EXPECT_DOUBLE_EQ(V(kItemIHold), 0.2);
  EXPECT_EQ(V(kItemVHold), -0.07);
  EXPECT_EQ(V(kItemStimFilter), 1);
  EXPECT_DOUBLE_EQ(Lookups::IGain().Value, 5e-10);
}

TEST_F(Qor800SettingsTest, GettersCopyOnlyPositiveReadings) {
  Lookups::IGain().Value = 1e-9;
  ActiveState.Gain = 0;
  EXPECT_EQ(Qor800Ampl::GetGain(), 1e-9);
  struct Case {
    double gain;
    double scale;
  };
  Qor800Ampl::Active = true;
  for (const Case& c : {Case{0.2, 1e-8}, Case{0.5, 1e-10}}) {
    ActiveState.Gain = c.gain;
    Qor800Ampl::GetGain();
    EXPECT_EQ(Setup::Settings.CCStimScale, c.scale) << c.gain;
    EXPECT_DOUBLE_EQ(Lookups::IGain().LastValue, 1e-9 / c.gain);
  }
  Lookups::Named(Lookups::kRSeries).Value = 7e6;
  ActiveState.RSeries = -1;
  EXPECT_EQ(Qor800Ampl::GetRSeries(), 7e6);
  ActiveState.RSeries = 9e6;
  EXPECT_EQ(Qor800Ampl::GetRSeries(), 9e6);
  ActiveState.Filter = 10000;
  EXPECT_EQ(Qor800Ampl::GetFilter(), 10000);
  EXPECT_EQ(Qor800Ampl::BandwidthToEnum(0), 8);
  EXPECT_EQ(V(BravikQ9Base::kItemFilter2), 8);
}

// The periodic supervision on an open acquisition interface, with the
// simulated amplifier on the link and the mode alert answered by script.
class Qor800SupervisionTest : public VrlFixture {
 protected:
  void SetUp() override {
    VrlFixture::SetUp();
    // the program on a (headless) screen, somebody in front of it
    screen_.Up();
    user.Start();
    OpenVirtual(VrlBase::kVrl18);
    Qor800Ampl::ModuleInit();
    Qor800Ampl::InitModule();
    bus_.Up();
    savedSettings_ = Setup::Settings;
    savedState_ = StimBase::State;
    savedWindow_ = BravikQor9::WindowExists;
    BravikQor9::WindowExists = false;
    Setup::Settings.ActiveAmpl = 5;
    Setup::Settings.ADBoard = 0;
    StimBase::State.NoBoard = false;
    StimBase::State.RecordingMode = 3;
    StimBase::State.Acquiring = false;
    StimBase::State.ProgramStatus = 0;
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    Lines.clear();
    TermIO::Flush();
    TermIO::AddObserver(&Observe);
    SimQor800::Add();
    SimQor800::SetLatency(0);
    SimQor800::State().remote = true;
    ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
    Qor800Ampl::Active = true;
    Qor800Ampl::MaxInquireIndex = Qor800Ampl::kIdleCycle;
    Qor800Ampl::Poll_USB_Loop(false);  // the probe's answer
    ActiveState.Remote = true;
    ActiveState.ExtStim = 2;
    AmplProcs::LastConfiguredMode = 3;
  }
  void TearDown() override {
    TermIO::RemoveObserver(&Observe);
    bus_.Down();
    Setup::Settings = savedSettings_;
    StimBase::State = savedState_;
    BravikQor9::WindowExists = savedWindow_;
    Alert::QueueAnswers({});
    Alert::ClearQuestions();
    user.Stop();
    Qor8Dialog::Shutdown();
    Qor8Dialog::InitModule();
    CloseBoard();  // its buffers go with the screen's heap
    screen_.Down();
    VrlFixture::TearDown();
  }
  static std::vector<std::string> QuestionTexts() {
    std::vector<std::string> out;
    for (const auto& q : Alert::Questions()) out.push_back(q.text);
    return out;
  }
  VirtualBus bus_;
  Setup::SettingsRecord savedSettings_{};
  StimBase::StateRecord savedState_{};
  bool savedWindow_ = false;
  frametest::HeldFramework screen_;
  qor8test::AlertUser user;
};

TEST_F(Qor800SupervisionTest, ModeAgreement) {
  struct Case {
    uint8_t recording;
    uint8_t mode;
    bool agree;
  };
  const Case cases[] = {{3, Qor800Ampl::ModeVC, true},     {3, Qor800Ampl::ModeCC, false},
                        {3, Qor800Ampl::ModeLFVC10, false}, {4, Qor800Ampl::ModeLFVC1, true},
                        {4, Qor800Ampl::ModeCC, true},      {4, Qor800Ampl::ModeVC, false},
                        {0, Qor800Ampl::ModeVC, true},      {7, Qor800Ampl::ModeCC, true}};
  for (const Case& c : cases) {
    StimBase::State.RecordingMode = c.recording;
    ActiveState.Mode = c.mode;
    EXPECT_EQ(Qor800Ampl::CompareMode(), c.agree) << int(c.recording) << " " << int(c.mode);
  }
  StimBase::State.NoBoard = true;
  EXPECT_TRUE(Qor800Ampl::CompareMode());
}

TEST_F(Qor800SupervisionTest, WithoutAlertsTheProgramFollowsTheAmplifier) {
  Qor800Ampl::ShowAlerts = false;
  ActiveState.Mode = Qor800Ampl::ModeCC;
  SimQor800::State().mode = "cc";
  StimBase::State.RecordingMode = 3;
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(AmplProcs::LastConfiguredMode, 4);
  // the program's own recording mode follows, not only the window's
  EXPECT_EQ(StimBase::State.RecordingMode, 4);
  EXPECT_TRUE(Qor800Ampl::CompareMode());
  EXPECT_TRUE(user.Alerts().empty());
  EXPECT_TRUE(Qor800Ampl::Active);
  // and nothing was sent to move the amplifier
  EXPECT_EQ(SimQor800::State().mode, "cc");
}

TEST_F(Qor800SupervisionTest, AModeChangeFollowedWithinTheSilentWaitShowsNoAlert) {
  SimQor800::SetLatency(3.0);
  StimBase::State.RecordingMode = 4;
  Qor800Ampl::Send("set_mode cc");
  const double start = T;
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(ActiveState.Mode, Qor800Ampl::ModeCC);
  EXPECT_TRUE(user.Alerts().empty());
  EXPECT_LT(T - start, 8.0);
  EXPECT_GT(T - start, 2.9);
}

TEST_F(Qor800SupervisionTest, TheRemoteModeAlertEndsWhenTheSwitchTurns) {
  ActiveState.Mode = Qor800Ampl::ModeCC;
  SimQor800::State().mode = "cc";
  // Nobody clicks: a while after the alert came up the user turns the
  // amplifier's switch back, and the alert ends by itself. The program's
  // clock goes on with the toolkit's (a tick is 1/60 s) meanwhile.
  static int looks = 0;
  looks = 0;
  const int32_t turn = ToolkitEvents::InstallTimer(
      0, 1,
      [](void*) {
        const DialogTypes::DialogRecord& d = Qor8Dialog::Dialog;
        if (!d.open || !ToolkitWindows::IsWindowVisible(d.macWindow)) return;
        T += 1.0 / 60.0;
        if (++looks == 100) SimQor800::State().mode = "vc";
      },
      nullptr);
  const double start = T;
  Qor800Ampl::PeriodicTask();
  ToolkitEvents::RemoveTimer(turn);
  EXPECT_GE(looks, 100);
  ASSERT_EQ(user.Alerts().size(), 1u);
  const qor8test::AlertUser::Shown& call = user.Alerts()[0];
  EXPECT_EQ(call.amplifierMode, "\"CC\"");
  EXPECT_EQ(call.programMode, "voltage clamp");
  EXPECT_EQ(call.instruction, "Waiting for QOR800 to switch mode...");
  EXPECT_EQ(call.left, "Break");
  EXPECT_EQ(call.middle, "");
  EXPECT_EQ(call.defaultButton, 0);
  EXPECT_TRUE(call.blink);
  EXPECT_TRUE(call.busy) << "the watch cursor while the amplifier switches";
  EXPECT_GE(T - start, 8.0);  // the silent wait came first
  EXPECT_EQ(ActiveState.Mode, Qor800Ampl::ModeVC);
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  EXPECT_EQ(Qor800Ampl::Comm.WaitFor, 0);
}

// The amplifier stops answering (its replies lost, or its USB cable pulled)
// while the program waits for it to switch to the program's current clamp,
// and nobody clicks: the remote mode alert polled the silent link for ever.
// It ends once the amplifier has not answered for the link's time-out (with
// the link gone no alert comes), the user is told, and the next steps leave
// the silent amplifier alone. Once it answers again the check works as
// before ("Break", "Always Sync": the program follows). Should the alert
// not end, the program is made to quit long after (a failure, not a hang).
TEST_F(Qor800SupervisionTest, ASilentAmplifierEndsTheRemoteModeAlertWithAMessage) {
  static double alertStart = 0;
  static bool forcedToQuit = false;
  const int32_t watch = ToolkitEvents::InstallTimer(
      0, 1,
      [](void*) {
        const DialogTypes::DialogRecord& d = Qor8Dialog::Dialog;
        if (!d.open || !ToolkitWindows::IsWindowVisible(d.macWindow)) return;
        T += 1.0 / 60.0;
        if (T - alertStart > 300) {
          forcedToQuit = true;
          StimBase::State.ProgramStatus = 5;
        }
      },
      nullptr);
  const std::string told = "QOR800 does not answer: its mode cannot be read. Please, check power and connections.";
  const std::string detached = " ## The QOR800 was detached from the USB bus! ## ";
  const struct {
    const char* what;
    void (*silence)();
    void (*revive)();
    std::vector<std::string> messages;
    size_t alerts;  // mode alerts shown
    double most;    // the longest the step may take: the silent wait, then the alert
  } cases[] = {
      {"replies lost", [] { SimQor800::SetLoseReplies(true); }, [] { SimQor800::SetLoseReplies(false); }, {told},
       1, 8.0 + Qor800Ampl::TimeoutPeriod + 2.0},
      {"cable pulled", [] { SimQor800::Unplug(); }, [] { SimQor800::PlugIn(); }, {detached, told}, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Qor800Ampl::AlwaysSync = false;
    StimBase::State.RecordingMode = 3;
    SimQor800::State().mode = "vc";
    Qor800Ampl::PeriodicTask();
    ASSERT_EQ(ActiveState.Mode, Qor800Ampl::ModeVC);
    user.Clear();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    // the amplifier goes silent; the program goes to current clamp
    c.silence();
    StimBase::State.RecordingMode = 4;
    forcedToQuit = false;
    alertStart = T;
    const double start = T;
    Qor800Ampl::PeriodicTask();
    StimBase::State.ProgramStatus = 0;
    EXPECT_FALSE(forcedToQuit) << "the alert did not end";
    EXPECT_EQ(user.Alerts().size(), c.alerts);
    EXPECT_LT(T - start, c.most);
    EXPECT_EQ(Alert::Messages(), c.messages);
    EXPECT_TRUE(Alert::Questions().empty());
    EXPECT_EQ(Qor800Ampl::Comm.WaitFor, 0);
    EXPECT_EQ(StimBase::State.RecordingMode, 4);
    EXPECT_TRUE(Qor800Ampl::Active);
    // the next steps leave the silent amplifier alone
    const double later = T;
    for (int step = 0; step < 3; ++step) {
      alertStart = T;
      Qor800Ampl::PeriodicTask();
      StimBase::State.ProgramStatus = 0;
    }
    EXPECT_LT(T - later, 1.0);
    EXPECT_EQ(user.Alerts().size(), c.alerts);
    EXPECT_EQ(Alert::Messages().size(), c.messages.size());
    // answering again, still in voltage clamp: the alert comes back;
    // "Break", "Always Sync" make the program follow
    c.revive();
    if (!Qor800_USB::IsOpen()) ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
    user.Press({1});
    Alert::QueueAnswers({2});
    forcedToQuit = false;
    alertStart = T;
    for (int step = 0; step < 5 && user.Alerts().size() == c.alerts; ++step) {
      T += 0.1;
      alertStart = T;
      Qor800Ampl::PeriodicTask();
    }
    StimBase::State.ProgramStatus = 0;
    EXPECT_FALSE(forcedToQuit);
    EXPECT_EQ(user.Alerts().size(), c.alerts + 1);
    EXPECT_TRUE(Qor800Ampl::AlwaysSync);
    EXPECT_EQ(StimBase::State.RecordingMode, 3);
    EXPECT_EQ(Alert::Messages().size(), c.messages.size());
  }
  ToolkitEvents::RemoveTimer(watch);
}

TEST_F(Qor800SupervisionTest, LocalControlMakesTheProgramFollowDuringTheAlert) {
  Setup::Settings.ActiveAmpl = 6;
  ActiveState.Remote = false;
  ActiveState.Mode = Qor800Ampl::ModeCC;
  SimQor800::State().mode = "cc";
  std::strcpy(StimBase::ProgramName, "Amvero");
  // nobody clicks: the alert ends by the amplifier
  Qor800Ampl::PeriodicTask();
  ASSERT_EQ(user.Alerts().size(), 1u);
  EXPECT_EQ(user.Alerts()[0].middle, "set Amvero");
  EXPECT_EQ(user.Alerts()[0].instruction, "You must set either the QOR800 or Amvero:");
  EXPECT_EQ(user.Alerts()[0].defaultButton, 2);
  EXPECT_FALSE(user.Alerts()[0].blink);
  EXPECT_EQ(StimBase::State.RecordingMode, 4);
}

// The middle button's "set " and program name is cut to 16 characters. For
// a program name around the cut (and up to the 39 characters a name holds)
// the button shows the cut text and the instruction the whole name, so two
// program names that differ only behind the cut still give alerts that
// differ. One alert per name: the user sees each as it comes up.
class Qor800LabelTest : public Qor800SupervisionTest, public ::testing::WithParamInterface<std::tuple<size_t, char>> {};

TEST_P(Qor800LabelTest, AProgramNameCutInTheButtonIsWholeInTheInstruction) {
  const auto [length, last] = GetParam();
  const std::string name = std::string(length - 1, 'n') + last;
  char saved[sizeof StimBase::ProgramName] = {};
  std::memcpy(saved, StimBase::ProgramName, sizeof saved);
  Strings::AssignStd(StimBase::ProgramName, name);
  Setup::Settings.ActiveAmpl = 6;
  ActiveState.Remote = false;
  ActiveState.Mode = Qor800Ampl::ModeCC;
  SimQor800::State().mode = "cc";
  Qor800Ampl::PeriodicTask();
  std::memcpy(StimBase::ProgramName, saved, sizeof saved);
  ASSERT_EQ(user.Alerts().size(), 1u);
  EXPECT_EQ(user.Alerts()[0].middle, ("set " + name).substr(0, 16));
  EXPECT_EQ(user.Alerts()[0].instruction, "You must set either the QOR800 or " + name + ":");
}

INSTANTIATE_TEST_SUITE_P(NamesAroundTheCut, Qor800LabelTest,
                         ::testing::Combine(::testing::Values(size_t{11}, size_t{12}, size_t{13}, size_t{20},
                                                              size_t{39}),
                                            ::testing::Values('A', 'B')));

TEST_F(Qor800SupervisionTest, BreakThenIgnoreOrAlwaysSync) {
  ActiveState.Mode = Qor800Ampl::ModeCC;
  SimQor800::State().mode = "cc";
  // "Break", then "Cancel" (asked again), "Break", "Always Sync".
  user.Press({1, 1});
  Alert::QueueAnswers({3, 2});
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(user.Alerts().size(), 2u);
  EXPECT_TRUE(Qor800Ampl::AlwaysSync);
  EXPECT_EQ(AmplProcs::LastConfiguredMode, 4);
  EXPECT_EQ(StimBase::State.RecordingMode, 4);
  ASSERT_EQ(QuestionTexts().size(), 2u);
  EXPECT_EQ(QuestionTexts()[0].substr(0, 16), std::string("Do you want to:") + Alert::LF);
  // Later mismatches resolve silently.
  ActiveState.Mode = Qor800Ampl::ModeVC;
  SimQor800::State().mode = "vc";
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(AmplProcs::LastConfiguredMode, 3);
  EXPECT_EQ(StimBase::State.RecordingMode, 3);
  EXPECT_EQ(user.Alerts().size(), 2u);
  // "Ignore" stops the mode checks.
  Qor800Ampl::AlwaysSync = false;
  user.Press({1});
  Alert::QueueAnswers({1});
  ActiveState.Mode = Qor800Ampl::ModeCC;
  StimBase::State.RecordingMode = 3;
  SimQor800::State().mode = "cc";
  Qor800Ampl::PeriodicTask();
  EXPECT_TRUE(Qor800Ampl::IgnoreMode);
  const size_t calls = user.Alerts().size();
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(user.Alerts().size(), calls);
}

TEST_F(Qor800SupervisionTest, QuittingEndsTheStepWithoutChangingModes) {
  for (uint8_t activeAmpl : {5, 6}) {
    Setup::Settings.ActiveAmpl = activeAmpl;
    ActiveState.Remote = activeAmpl == 5;
    ActiveState.Mode = Qor800Ampl::ModeCC;
    SimQor800::State().mode = "cc";
    StimBase::State.RecordingMode = 3;
    StimBase::State.ProgramStatus = 5;
    Qor800Ampl::PeriodicTask();
    EXPECT_EQ(StimBase::State.RecordingMode, 3);
    EXPECT_EQ(AmplProcs::LastConfiguredMode, 3);
    EXPECT_TRUE(user.Alerts().empty());
  }
}

TEST_F(Qor800SupervisionTest, KnobAlertsAtMostOnceInFiveSeconds) {
  struct Case {
    double vhold, ihold;  // changes against the references
    double gain;          // mV/pA
    bool alert;
  };
  const Case cases[] = {{0.004, 0, 1.0, false},
                        {0.006, 0, 1.0, true},
                        {0, 100e-12, 1.0, true},
                        {0, 100e-12, 0.2, false}};
  for (const Case& c : cases) {
    Alert::ClearQuestions();
    Qor800Ampl::NextAlertTime = 0;
    ActiveState.Gain = c.gain;
    ActiveState.VHoldRef = ActiveState.IHoldRef = ActiveState.VpRef = 0;
    ActiveState.VHold = c.vhold;
    ActiveState.IHold = c.ihold;
    ActiveState.Vp = 0;
    Qor800Ampl::PeriodicTask();
    EXPECT_EQ(Alert::Questions().size(), c.alert ? 1u : 0u) << c.vhold << " " << c.ihold << " " << c.gain;
  }
  // A second change 2 s later: no alert; its reference is the first alert's.
  Alert::ClearQuestions();
  Qor800Ampl::NextAlertTime = 0;
  ActiveState.Gain = 1.0;
  ActiveState.VHold = 0.01;
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(ActiveState.VHoldRef, 0.01);
  T += 2.0;
  ActiveState.VHold = 0.02;
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "The 3 knobs for VHold, IHold, and VP should not be used!");
  T += 4.0;
  Qor800Ampl::PeriodicTask();
  EXPECT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(ActiveState.VHoldRef, 0.02);
}

TEST_F(Qor800SupervisionTest, AcquisitionLostRemoteAndAClosedInterface) {
  // During acquisition only the poll runs.
  StimBase::State.Acquiring = true;
  SimQor800::SetRemoteSwitch(false);
  ActiveState.Remote = false;
  Qor800Ampl::PeriodicTask();
  EXPECT_TRUE(Alert::Questions().empty());
  StimBase::State.Acquiring = false;
  // Remote control lost: "Deactivate".
  Alert::QueueAnswers({1});
  Qor800Ampl::PeriodicTask();
  ASSERT_EQ(QuestionTexts(), std::vector<std::string>{"The QOR800 is not in REMOTE mode anymore!"});
  EXPECT_FALSE(Qor800Ampl::Active);
  // The interface closed: the driver lets go at the next step.
  Qor800Ampl::Active = true;
  SimQor800::State().remote = true;
  ActiveState.Remote = true;
  CloseBoard();
  Qor800Ampl::PeriodicTask();
  EXPECT_FALSE(Qor800Ampl::Active);
}

// The stimulus check measures the V-monitor's answer to the stimulus DAC
// on the interface simulator, through the simulated amplifier's EXT. STIM
// path.
TEST_F(Qor800SupervisionTest, StimulusPathCheck) {
  CloseBoard();
  OpenVirtual(VrlBase::kVrl16);
  Setup::Settings.HoldOut = 1;
  Setup::Settings.VoltageIn = 1;
  SimQor800::AttachStimPath(Vrl::AdcMappings[1]);
  sim.SetInputSource(&SimQor800::InputSource, nullptr);
  Qor800Ampl::WriteDebug = 1;
  EXPECT_TRUE(Qor800Ampl::VerifyStimFactor(true));
  EXPECT_TRUE(HasLine("gain [V-monitor] = "));
  // Not connected: the alert names both channels; "Abort" gives up.
  SimQor800::SetStimConnected(false);
  Alert::QueueAnswers({2});
  EXPECT_FALSE(Qor800Ampl::VerifyStimFactor(true));
  ASSERT_EQ(QuestionTexts().size(), 1u);
  EXPECT_EQ(QuestionTexts()[0], std::string("The stimulus output DAC[1] is not connected to \"EXTERNAL INPUT\"; or") +
                                     Alert::LF + "the voltage input ADC[1] is not connected to \"VOLTAGE MONITOR\".");
  EXPECT_FALSE(Qor800Ampl::Active);
  sim.SetInputSource(nullptr, nullptr);
}

}  // namespace
