// Qor800Ampl: the driver of the model-800 amplifier, a USB device that takes
// text commands ("set_gain 2", "get_vmon") and answers with text lines. The
// model-8 line facade (Qor8) calls it for amplifier kind 2.
//
// Commands and replies are lines of at most 63 characters. A command goes
// through the link's output queue (Qor800_USB); the poll loop sends at most
// one per send delay, fills idle sending time with a cycle of queries, and
// hands each reply to the reply parser, which keeps the amplifier's state as
// the replies report it in ActiveState. The driver never reads a setting
// from the amplifier in any other way.
//
// Waiting procedures (the blocking exchanges) poll the link and run one
// event-loop slice at a time, so windows stay alive; they time out on
// `Clock`, which tests replace with a virtual one.
#pragma once

#include <cstdint>

#include "amplifier/others/Qor800_USB.h"
#include "ui/dialogs/DialogTypes.h"

namespace Qor800Ampl {

inline constexpr int32_t kLineSize = Qor800_USB::kLineSize;
inline constexpr int32_t kHistorySize = 10;
inline constexpr int32_t kIdleCycle = 47;

// Recording modes as the amplifier names them.
enum Qor800Mode : uint8_t { ModeVC = 0, ModeCC = 1, ModeLFVC100 = 2, ModeLFVC30 = 3, ModeLFVC10 = 4,
                            ModeLFVC3 = 5, ModeLFVC1 = 6 };

// Communication error codes.
enum Qor800Error : uint8_t { ErrorNone = 0, ErrorUnknownCommand = 1, ErrorParameter = 2, ErrorTimeout = 5 };

struct Qor800CommRecord {
  uint8_t WaitFor = 0;  // 0 no wait; 1 wait for anything but the remote state; 3 for the remote state
  bool Busy = false;    // "unit_busy" answered and no get, set or auto reply since
  bool Sent = false;    // a command was queued since the last busy check
  bool RemoteReply = false, ModeReply = false, ExtStimReply = false, SerialReply = false;
  uint8_t Error = 0;
  int32_t InquireIndex = 0;
};

struct Qor800StateRecord {
  char SerialNumber[17] = {};
  char Revision[17] = {};
  double Gain = 0;
  uint8_t Mode = 0;
  double VHold = 0, IHold = 0, LFVCHold = 0;
  double VMon = 0, IMon = 0, Noise = 0;
  double Filter = 0;
  uint8_t ExtStim = 0;  // 0 off, 1 2 us, 2 20 us
  double CFast = 0, TauFast = 0;
  bool AutoCFastOn = false;
  double CSlowRange = 0, CSlowValue = 0;
  double RSeries = 0, RsComp = 0, RsRange = 0;  // RsComp as a fraction
  bool AutoCSlowOn = false;
  double Vp = 0;
  bool AutoOffsetOn = false;
  bool Clipping = false;
  bool Remote = false;
  double VHoldRef = 0, IHoldRef = 0, VpRef = 0;  // knob values taken in local control
};

// ---- module state ----
extern Qor800CommRecord Comm;
extern Qor800StateRecord ActiveState, OldState;
extern bool Active;
extern uint8_t WriteDebug;  // 0 none, 1 the driver's trace, 2 also the link's echo
extern bool ShowAlerts;
extern int32_t MaxInquireIndex;
extern double SendDelay;
extern double TimeoutPeriod;
extern char History[kHistorySize][kLineSize];
extern int32_t HistoryIndex;

// Start-up and supervision.
extern bool IgnoreMode, AlwaysSync, ModeMustBeSet;
extern double PowerUpPeriod;     // wait before every connection attempt
extern double SilentWaitPeriod;  // a mode mismatch may resolve itself meanwhile
extern double NoAlertPeriod;     // least time between two knob alerts
extern double NextAlertTime;

// The clock the waits read (seconds); nullptr: RealTime::GetTime.
using ClockProc = double (*)();
extern ClockProc Clock;
double Now();

// ---- command protocol ----
// Cuts the text to 63 characters and queues it (no poll follows).
void Send(const char* command);
void SendToOutputFifo(const char* command);
void PushHistory(const char* command);
void WriteHistory();
void SetSendDelay(double delay);
double GetSendDelay();
// Poll passes until one brings no reply; idle TRUE lets the query cycle
// fill free sending time.
void Poll_USB_Loop(bool idle);
void Poll_USB_LoopProc(ANSITerm::Terminal* terminal, DialogTypes::DialogRecord* dialog, uint8_t& code,
                       uint8_t& character, uint8_t& modifiers, bool fromMainLoop);
// One event-loop slice with the poll loop as the global event filter.
bool PollEventLoop();
// The idle command of the next pass (empty: none).
void NextCommandWhenEmpty(bool idle, char* command);
void InitComm();
// Blocking exchanges (at most TimeoutPeriod).
[[nodiscard]] bool SetRemote(bool on);
[[nodiscard]] bool WaitForMode();
bool WaitForExtStim(char* message, int32_t capacity);

// ---- state record and replies ----
void HandleInput(const char* reply);
void ExtractCommandAndParameter(const char* reply, char* keyword, char* parameter);
bool HandleGetAndSet(const char* keyword, const char* parameter);
bool HandleAuto(const char* keyword, const char* parameter);
void HandleReset(bool hard);
bool IsOnOrOff(const char* text, bool& flag);
bool IsReal(const char* text, double& value);
void CompareState(const char* reply);
void StateAfterHardReset();
void StateAfterSoftReset();

// Module defaults, the link's too.
void InitModule();
void ModuleInit();

// ---- start-up, reset and shutdown ----
// Variables and identity defaults; debug level and send delay from the
// marker files "Q800Debug.On" and "Q800Delay.On".
void InitVariables();
// Opens the link (and the acquisition interface unless there is no board)
// and connects. TRUE: the program may go on, with the amplifier (Active) or
// without it; FALSE: the user abandoned the start-up. The failure alerts
// offer the two buttons given and "Retry".
bool Initialize(bool remote, const char* firstButton, const char* secondButton);
// Connects (waiting the power-up period before each try) and reads the
// initial state; the alerts offer `firstButton`, '"Demo" Mode' and "Retry".
[[nodiscard]] bool InitQor800(bool remote, const char* firstButton);
bool SetInitialState(bool remote, char* message, int32_t capacity);
bool ResetAndWaitForCompletion(char* message, int32_t capacity);
bool VerifyMode();
// The stimulus reaches the amplifier: EXT. STIM active and, when measuring,
// the V-monitor following the stimulus DAC.
[[nodiscard]] bool VerifyStimFactor(bool measure);
void WriteHoldState();
// The send delay the firmware revision asks for (0.01 s for revisions with
// a dot or dated after 01-Aug-2012, else 0.05 s).
double SendDelayForRevision(const char* revision);
void Reset();
void ShutdownHardware();
void Shutdown();

// ---- settings and window synchronisation ----
// Each setter turns an Amplifier window item into one command and polls; it
// does nothing without the window or outside remote control. The getters
// copy the reported value into the configuration (when above 0) and give
// the configuration's value.
int32_t BandwidthToEnum(double bandwidth);
int32_t DecodeFilter(double bandwidth);
double GetFilter();
void SetFilter();
double GetGain();
// The configuration's gain (both copies) and CC stimulus scale from the
// gain the amplifier reported last, when it reported one.
void TakeReportedGain();
// While the amplifier is unplugged from the USB the gain chosen cannot
// reach it: the program and the window keep the gain it has, and the
// Notebook says that it was detached.
[[nodiscard]] bool SetGain();
void SetMode(uint8_t mode);
void Resync();
bool GetClipping();
// ---- supervision ----
// One step of the amplifier periodic task: poll with the idle cycle, then
// (outside acquisition) the remote state, the mode agreement with its
// alert, EXT. STIM, the holding knobs and the window.
void PeriodicTask();
bool CompareMode();
// 0 the alert window is not available, 1 "Break", 2 the middle button,
// 3 the alert ended by itself.
int32_t ModeAlert();
bool CompareAndSetMode();
void SetCFast();
void SetCFastTau();
double GetCSlow();
void SetCSlow();
void SetCSlowRange();
double GetRSeries();
void SetRSeries();
double GetRsValue();
void SetRsValue();
void SetRsMode();
void SetStimFilter();
void SetLFVCMode();
void SetLFVCHold();
// The Amplifier window from the state record (items the user is operating
// are left alone).
void SyncStateToTvn();
bool AllowItemUpdate(int32_t item);
void UpdateRealIcon(int32_t item, double value);
void UpdateListIcon(int32_t item, int32_t entry);
bool IsLowGain();
double GetCCStimScale();
void AutoCFast();
void AutoCSlow();
void SetAmplMode();
void UpdateAmplMode();
void SetVHold();
void SetIHold();
void SetVzero();
void AutoOffset();

}  // namespace Qor800Ampl
