// The model-800 session under a stop (the user's Break, or the program
// quitting) requested while the amplifier holds the driver inside an
// exchange: every state ends within the link's time-out, says so, and the
// next exchange or connection starts clean.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800_USB.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/hid/SimHid.h"
#include "sim/hid/SimQor800.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/TermIO.h"

namespace qor800stop {

// Virtual time: the driver's waits advance it on every reading; the link,
// the simulated amplifier and the event loop only read it.
double T = 7000.0;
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

// What the stop does when the amplifier holds its first reply.
StimBase::ProgramStatus StopWith = StimBase::StatusQuit;
bool UnplugAtStop = false;
double StopTime = -1;
void RequestStop() {
  StopTime = T;
  StimBase::State.ProgramStatus = StopWith;
  if (UnplugAtStop) SimQor800::Unplug();
}

class Qor800StopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qor800Ampl::ModuleInit();
    Qor800Ampl::InitModule();
    SimHid::Reset();
    SimHid::Install();
    T = 7000.0;
    SimHid::SetClock(&Plain);
    Qor800_USB::Clock = &Plain;
    Qor800Ampl::Clock = &Ticking;
    savedPollClock_ = ModDialogLoop::Clock;
    savedPollTime_ = ModDialogLoop::PollTime;
    ModDialogLoop::Clock = &Plain;
    ModDialogLoop::PollTime = 0;
    savedSettings_ = Setup::Settings;
    savedState_ = StimBase::State;
    savedWindow_ = BravikQor9::WindowExists;
    BravikQor9::WindowExists = false;
    Setup::Settings.ActiveAmpl = 5;
    StimBase::State.NoBoard = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    Lines.clear();
    TermIO::Flush();
    TermIO::AddObserver(&Observe);
    StopTime = -1;
    UnplugAtStop = false;
    SimQor800::Add();
    SimQor800::State().remote = true;
    Connect();
  }
  void TearDown() override {
    TermIO::RemoveObserver(&Observe);
    Qor800_USB::Shutdown();
    Qor800_USB::Flush();
    Qor800Ampl::InitModule();
    Qor800Ampl::Clock = nullptr;
    Qor800_USB::Clock = nullptr;
    ModDialogLoop::Clock = savedPollClock_;
    ModDialogLoop::PollTime = savedPollTime_;
    SimHid::Remove();
    SimHid::Reset();
    SimQor800::Reset();
    Setup::Settings = savedSettings_;
    StimBase::State = savedState_;
    BravikQor9::WindowExists = savedWindow_;
  }
  static void Connect() {
    ASSERT_TRUE(Qor800_USB::Initialize(0.05, 0, false));
    Qor800Ampl::Active = true;
    T += 0.01;
    Qor800Ampl::Poll_USB_Loop(false);  // the probe's answer
  }
  ModDialogLoop::ClockProc savedPollClock_ = nullptr;
  double savedPollTime_ = 0;
  Setup::SettingsRecord savedSettings_{};
  StimBase::StateRecord savedState_{};
  bool savedWindow_ = false;
};

// Each state of the session with the amplifier holding the exchange; the
// stop comes while it holds. The exchange keeps its bound (a reply, or the
// link's 20 s time-out: the shutdown's return to local control must still
// wait for the amplifier's answer when the program quits), says why it
// ended, and leaves nothing behind for the next exchange.
TEST_F(Qor800StopTest, AStopInEachStateEndsWithinTheTimeoutAndTheNextExchangeStartsClean) {
  const double bound = Qor800Ampl::TimeoutPeriod;
  const struct Case {
    const char* state;
    StimBase::ProgramStatus stop;
    bool unplug;
    std::function<bool()> run;
    const char* told;  // the Notebook line or message that says why it ended
  } cases[] = {
      {"connecting (remote state)", StimBase::StatusQuit, false, [] { return Qor800Ampl::SetRemote(true); },
       "## QOR800 communication error: timeout while setting remote mode! ## "},
      {"connecting, Break", StimBase::StatusBreak, false, [] { return Qor800Ampl::SetRemote(true); },
       "## QOR800 communication error: timeout while setting remote mode! ## "},
      {"mode query", StimBase::StatusQuit, false, [] { return Qor800Ampl::WaitForMode(); },
       "## QOR800 communication error: timeout while inquiring mode! ## "},
      {"mode query, Break", StimBase::StatusBreak, false, [] { return Qor800Ampl::WaitForMode(); },
       "## QOR800 communication error: timeout while inquiring mode! ## "},
      {"mode query, link gone", StimBase::StatusQuit, true, [] { return Qor800Ampl::WaitForMode(); },
       "## QOR800 communication error: timeout while inquiring mode! ## "},
      {"EXT. STIM query", StimBase::StatusQuit, false,
       [] {
         char message[80] = {};
         const bool got = Qor800Ampl::WaitForExtStim(message, sizeof message);
         TermIO::WriteLine(Strings::CStr::Z(message));
         return got;
       },
       "QOR800 communication error: timeout while inquiring EXT. STIM.!"},
      {"closing (return to local control)", StimBase::StatusQuit, false,
       [] {
         Qor800Ampl::ActiveState.Remote = true;
         Qor800Ampl::ShutdownHardware();
         return false;
       },
       "## QOR800 communication error: timeout while setting remote mode! ## "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Lines.clear();
    StopWith = c.stop;
    UnplugAtStop = c.unplug;
    StopTime = -1;
    SimQor800::Hold(&RequestStop);
    const double start = T;
    EXPECT_FALSE(c.run());
    const double took = T - start;
    EXPECT_GE(StopTime, start) << "the amplifier held no reply";
    EXPECT_LE(took, bound + 0.5);
    EXPECT_TRUE(HasLine(c.told));
    EXPECT_EQ(Qor800Ampl::Comm.WaitFor, 0);

    // The next run: the stop has been taken, the amplifier answers again
    // (its late replies first), the link is plugged in and opened again
    // where it went.
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    SimQor800::Release();
    if (c.unplug) SimQor800::PlugIn();
    if (!Qor800_USB::IsOpen()) Connect();
    Qor800Ampl::Active = true;
    SimQor800::State().mode = "cc";
    const double next = T;
    EXPECT_TRUE(Qor800Ampl::SetRemote(true));
    EXPECT_TRUE(Qor800Ampl::WaitForMode());
    EXPECT_LT(T - next, 1.0);
    EXPECT_EQ(Qor800Ampl::ActiveState.Mode, Qor800Ampl::ModeCC);
    EXPECT_EQ(Qor800Ampl::Comm.WaitFor, 0);
    EXPECT_EQ(Qor800Ampl::Comm.Error, Qor800Ampl::ErrorNone);
    SimQor800::State().mode = "vc";
    EXPECT_TRUE(Qor800Ampl::WaitForMode());
    EXPECT_EQ(Qor800Ampl::ActiveState.Mode, Qor800Ampl::ModeVC);
  }
}

// Quitting with the amplifier unplugged: the shutdown does not wait for an
// amplifier it cannot reach; it closes the link at once.
TEST_F(Qor800StopTest, QuittingWithTheAmplifierUnpluggedClosesTheLinkAtOnce) {
  Qor800Ampl::ActiveState.Remote = true;
  SimQor800::Unplug();
  Qor800Ampl::Poll_USB_Loop(true);  // the detach is seen
  StimBase::State.ProgramStatus = StimBase::StatusQuit;
  const double start = T;
  Qor800Ampl::ShutdownHardware();
  EXPECT_LT(T - start, 0.5);
  EXPECT_FALSE(Qor800_USB::IsOpen());
  EXPECT_FALSE(Qor800Ampl::Active);
  EXPECT_FALSE(HasLine("timeout while setting remote mode"));
}

// Quitting with a slow amplifier: the return to local control still waits
// for its answer (within the time-out), so the amplifier is left to its
// front panel.
TEST_F(Qor800StopTest, QuittingStillHandsASlowAmplifierBackToItsFrontPanel) {
  Qor800Ampl::ActiveState.Remote = true;
  SimQor800::SetLatency(3.0);
  StimBase::State.ProgramStatus = StimBase::StatusQuit;
  const double start = T;
  Qor800Ampl::ShutdownHardware();
  EXPECT_GT(T - start, 3.0);
  EXPECT_LT(T - start, Qor800Ampl::TimeoutPeriod);
  EXPECT_FALSE(SimQor800::State().remote);
  EXPECT_FALSE(Qor800Ampl::ActiveState.Remote);
  EXPECT_FALSE(Qor800_USB::IsOpen());
  EXPECT_FALSE(HasLine("timeout while setting remote mode"));
}

}  // namespace qor800stop
