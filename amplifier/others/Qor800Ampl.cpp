/*
 * Drives the amplifier with lines of text over USB. Setters turn window entries into commands and
 * queue them in Qor800_USB; Poll_USB_Loop lets that module exchange data and hands each reply to
 * HandleInput, which updates ActiveState and the reply flags in Comm. Getters and SyncStateToTvn
 * then carry ActiveState into the program's settings and the window. Blocking requests clear a
 * flag and poll until a reply raises it or the time runs out. Polling does nothing until the
 * start-up sets Active, after which PeriodicTask runs the idle inquiries and checks remote state,
 * mode, stimulus input and knobs.
 */
#include "amplifier/others/Qor800Ampl.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor8Dialog.h"
#include "amplifier/others/Qor800Debug.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/control/Q9Window.h"
#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "platform/HostClock.h"
#include "records/StimBase.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace Qor800Ampl {

// Shared between the waiting procedures and the reply handlers: a waiter sets WaitFor and watches
// a reply flag, the handlers raise the flags, Busy and Error.
Qor800CommRecord Comm;
// ActiveState is what the amplifier last reported or is assumed to have after a reset. OldState is
// the copy last written to the debug trace, and CompareState prints a reply only if the two
// differ.
Qor800StateRecord ActiveState, OldState;
// While this is false Poll_USB_Loop returns at once, so no reply is handled and a blocking
// exchange can end only by its time-out.
bool Active = false;
// Level 1 traces commands, state changes and the command history; level 2 leaves those out but
// still writes errors and passes a debug flag to Qor800_USB; 0 is silent.
uint8_t WriteDebug = 0;
bool ShowAlerts = true;
// Length of the idle inquiry cycle. With 1 the index stays at 0 and only "get_change" is asked;
// Initialize raises it to the full cycle.
int32_t MaxInquireIndex = 1;
double SendDelay = Qor800_USB::kDefaultSendDelay;
// Seconds. A blocking exchange uses all of it, the wait for a reset splits it into four tries of 5
// s each.
double TimeoutPeriod = 20.0;
char History[kHistorySize][kLineSize] = {};
int32_t HistoryIndex = 0;
// A clock put here replaces the real time in every wait of this driver. Wait does not sleep on
// such a clock but reads it again and again, so it must advance by itself.
ClockProc Clock = nullptr;
// IgnoreMode switches the mode check off and lasts until the next InitQor800 sets it anew;
// AlwaysSync makes the program follow the amplifier's mode without asking.
bool IgnoreMode = false, AlwaysSync = false, ModeMustBeSet = false;
// Waited before each attempt to set the remote state, so every Retry at start-up costs this time
// again.
double PowerUpPeriod = 10.0;
// Under remote control PeriodicTask waits this long for a commanded mode change to show in the
// replies before it raises the mode alert.
double SilentWaitPeriod = 8.0;
double NoAlertPeriod = 5.0;
double NextAlertTime = 0;

namespace {

bool Initialized = false;
// The amplifier stopped answering during a mode alert (or its link is
// gone): the mode check waits for its next reply instead of alerting again.
bool Unanswered = false;
// Replies handled so far (counting on), and for the mode alert's end
// procedure: the count it last saw and when it last saw it change (or the
// alert's start).
uint32_t Replies = 0, RepliesSeen = 0;
double LastAnswer = 0;

// The destination must hold kLineSize bytes. Longer text is cut, the rest is filled with zeros, so
// the copy is always terminated; a null source gives an empty line.
void CopyLine(char* dst, const char* src) {
  std::memset(dst, 0, kLineSize);
  if (src != nullptr) std::strncpy(dst, src, kLineSize - 1);
}

void Write(const char* text) { TermIO::WriteString(Strings::CStr::Z(text)); }
void WriteLine(const char* text) { TermIO::WriteLine(Strings::CStr::Z(text)); }
void AlertLine(const char* text) { TermIO::WriteAlertLine(Strings::CStr::Z(text)); }

bool NoBoard() { return StimBase::State.NoBoard; }
// This is the program's wish, taken from the configuration; ActiveState.Remote is what the
// amplifier reports. PeriodicTask asks the user when the first is true and the second is not.
bool RemoteControl() { return Setup::Settings.ActiveAmpl == 5; }

// The rotation of the idle cycle's third slots.
constexpr const char* kRotation[15] = {"get_cfast",  "get_cslowrange", "get_cslowvalue", "get_extstim", "get_filter",
                                       "get_gain",   "get_lfvc",       "get_mode",       "get_rscomp",  "get_rseries",
                                       "get_rsrange", "get_tfast",     "get_ihold",      "get_vhold",   "get_vp"};

// Text cut to 16 characters, leading blanks removed.
void StoreText(char (&field)[17], const char* parameter) {
  // The cut comes before the blanks are skipped, so leading blanks use up part of the 16
  // characters: with two of them at most 14 characters of text remain.
  char cut[17] = {};
  std::strncpy(cut, parameter, 16);
  const char* start = cut;
  while (*start == ' ') ++start;
  std::memset(field, 0, sizeof field);
  std::strncpy(field, start, 16);
}

// Written as a negated equality so that a NaN counts as different, even from another NaN.
bool Differs(double a, double b) { return !(a == b); }

constexpr const char* kDetached = " ## The QOR800 was detached from the USB bus! ## ";

// One blocking exchange: queue, wait for the flag or the time-out.
bool Exchange(const char* command, bool& flag, uint8_t waitFor) {
  // The flag is cleared before the first poll, so a reply handled earlier cannot end the wait.
  SendToOutputFifo(command);
  flag = false;
  // Selects the question that polls repeat when the output queue is empty: 1 asks for the mode, 3
  // for the remote state. It must go back to 0 afterwards, or later polls would keep asking.
  Comm.WaitFor = waitFor;
  Comm.Error = ErrorNone;
  const double start = Now();
  bool got = false;
  for (;;) {
    // The flag is tested before the clock, so a reply that comes in with the last poll still
    // counts.
    Poll_USB_Loop(false);
    if (flag) {
      got = true;
      break;
    }
    if (Now() - start > TimeoutPeriod) {
      // The error stays in Comm until the next active poll, which writes it at a debug level above
      // 0 and clears it.
      Comm.Error = ErrorTimeout;
      break;
    }
    (void)PollEventLoop();  // one event slice: the answer is whether an event came, the loop's deadline bounds the wait
  }
  Comm.WaitFor = 0;
  return got;
}

}  // namespace

double Now() { return Clock != nullptr ? Clock() : RealTime::GetTime(); }

// ---- command protocol ----

void Send(const char* command) {
  char line[kLineSize];
  CopyLine(line, command);
  SendToOutputFifo(line);
}

void SendToOutputFifo(const char* command) {
  char line[kLineSize];
  CopyLine(line, command);
  if (WriteDebug == 1) {
    Write("appending: ");
    TermIO::WriteTime(Now());
    Write(" - \"");
    Write(line);
    WriteLine("\"");
  }
  // Marks that a command went out since the last poll. Poll_USB_Loop warns about a busy amplifier
  // only if this is set, and clears it.
  Comm.Sent = true;
  Qor800_USB::AppendToOutputFifo(line);
  PushHistory(line);
}

// Lines are kept oldest first. Once the buffer is full the oldest line is dropped by moving the
// others down one place, and the new one goes into the last slot.
void PushHistory(const char* command) {
  if (WriteDebug != 1) return;
  if (HistoryIndex < kHistorySize) {
    CopyLine(History[HistoryIndex], command);
    ++HistoryIndex;
    return;
  }
  std::memmove(History[0], History[1], static_cast<size_t>(kHistorySize - 1) * kLineSize);
  CopyLine(History[kHistorySize - 1], command);
}

// Prints newest first: with three lines held, -1 is History[2] and -3 is History[0].
void WriteHistory() {
  if (WriteDebug != 1) return;
  for (int32_t age = 1; age <= HistoryIndex; ++age) {
    TermIO::WriteInt(-age, 5);
    Write(": \"");
    Write(History[HistoryIndex - age]);
    WriteLine("\" ");
  }
}

// The value is both kept here and passed on, because Initialize hands the kept one to Qor800_USB
// when it opens the link.
void SetSendDelay(double delay) {
  SendDelay = delay;
  Qor800_USB::SetSendDelay(delay);
}

double GetSendDelay() { return SendDelay; }

// Gives the command to send when nothing else is queued, empty for none. The idle cycle runs in
// threes: "get_change", then clipping, then one entry of kRotation. Index 5 has remainder 2 and 5
// / 3 = 1, which gives "get_cslowrange"; index 44 reaches the last entry, 14.
void NextCommandWhenEmpty(bool idle, char* command) {
  std::memset(command, 0, kLineSize);
  const char* text = "";
  if (idle) {
    const int32_t i = Comm.InquireIndex;
    switch (i % 3) {
      case 0:
        text = "get_change";
        break;
      case 1:
        text = "get_clipping";
        if (NoBoard()) {
          // Without a board the monitor readings come from the amplifier itself and take over some
          // clipping slots: index 1 asks for the voltage, 4 and 7 for the current, 10 for the
          // noise, and from 13 on clipping is asked again.
          const int32_t k = i / 4;
          text = k == 0 ? "get_vmon" : k == 1 ? "get_imon" : k == 2 ? "get_noise" : "get_clipping";
        }
        break;
      default: {
        const int32_t k = i / 3;
        text = k >= 0 && k < 15 ? kRotation[k] : "get_change";
      }
    }
  } else if (Comm.WaitFor == 1) {
    text = "get_mode";
  } else if (Comm.WaitFor == 3) {
    text = "get_remote";
  }
  CopyLine(command, text);
}

// Each pass handles at most one reply, and the loop goes on until a pass brings none, so waiting
// replies are drained in one call. It can be entered again from within itself: a "hard_reset"
// reply makes HandleReset call SetRemote, which polls. Therefore the reply and the idle command
// are locals.
void Poll_USB_Loop(bool idle) {
  if (!Active) return;
  for (;;) {
    char idleCommand[kLineSize];
    // Worked out anew in each pass, since the inquiry index may have moved and a reply may have
    // changed what is waited for.
    NextCommandWhenEmpty(idle, idleCommand);
    bool detached = false, overflow = false, idleQueued = false;
    char reply[kLineSize] = {};
    Qor800_USB::PeriodicTask(detached, overflow, idleCommand, idleQueued, reply);
    if (detached) {
      AlertLine(kDetached);
      Alert::OK(Strings::CStr::Z(kDetached));
    }
    if (overflow) AlertLine(" ## QOR800 input buffer overflow! ## ");
    if (idleQueued) {
      PushHistory(idleCommand);
      // The index moves only when the idle command was really queued, so a pass busy with other
      // commands skips no question. The test avoids a division by zero when the cycle length is 0.
      Comm.InquireIndex = MaxInquireIndex > 0 ? (Comm.InquireIndex + 1) % MaxInquireIndex : 0;
    }
    if (reply[0] != '\0') {
      // Any reply, even one that is not understood, proves that the amplifier answers again and
      // lets PeriodicTask resume its mode check.
      Unanswered = false;
      ++Replies;
      HandleInput(reply);
      if (WriteDebug == 1) CompareState(reply);
    }
    if (WriteDebug > 0 && Comm.Error != ErrorNone) {
      Write("QOR800 error - ");
      TermIO::WriteTime(Now());
      Write(": ");
      switch (Comm.Error) {
        case ErrorUnknownCommand:
          Write("unknown command: ");
          if (reply[0] == '\0') {
            Write("empty");
          } else {
            Write("\" ");
            Write(reply);
            Write("\" ");
          }
          TermIO::WriteLn();
          WriteHistory();
          TermIO::WriteLn();
          break;
        case ErrorParameter:
          Write("parameter error: \"");
          Write(reply);
          WriteLine("\"");
          break;
        case ErrorTimeout:
          WriteLine("timeout");
          break;
        default:
          TermIO::WriteLn();
      }
    }
    // These errors belong to the pass that met them. Without clearing them here, the next pass
    // would write the same error again.
    if (Comm.Error == ErrorUnknownCommand || Comm.Error == ErrorParameter || Comm.Error == ErrorTimeout)
      Comm.Error = ErrorNone;
    if (Comm.Busy && Comm.Sent) {
      AlertLine("## QOR800 is busy performing a prolonged action!  ## ");
      AlertLine("## QOR800 parameters can presently not be changed ## ");
      WriteHistory();
      // Cleared so that the warning appears once for the commands sent, not again in every pass
      // while the amplifier stays busy.
      Comm.Sent = false;
    }
    if (reply[0] == '\0') break;
  }
  Comm.Sent = false;
}

void Poll_USB_LoopProc(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  Poll_USB_Loop(false);
}

// Keeps the link polled while one slice of user events is handled, by putting a polling filter in
// place of the dialog loop's own. The former filter is put back afterwards, which also makes
// nested calls come out right.
bool PollEventLoop() {
  const DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &Poll_USB_LoopProc;
  const bool result = ModDialogLoop::Poll();
  ModDialogTools::UserEventFilter = saved;
  return result;
}

// Replaces the whole record: reply flags, error, busy mark and inquiry index all start afresh, so
// nothing still being waited for may be expected to survive it.
void InitComm() { Comm = Qor800CommRecord(); }

// TRUE means that the amplifier answered with a remote state; which one it is stands in
// ActiveState.Remote.
bool SetRemote(bool on) {
  const bool got = Exchange(on ? "set_remote on" : "set_remote off", Comm.RemoteReply, 3);
  if (!got) AlertLine("## QOR800 communication error: timeout while setting remote mode! ## ");
  return got;
}

bool WaitForMode() {
  const bool got = Exchange("get_mode", Comm.ModeReply, 1);
  if (!got) AlertLine("## QOR800 communication error: timeout while inquiring mode! ## ");
  return got;
}

// The message is written only on a time-out and is otherwise left as the caller gave it; it may be
// null.
bool WaitForExtStim(char* message, int32_t capacity) {
  const bool got = Exchange("get_extstim", Comm.ExtStimReply, 1);
  if (!got && message != nullptr && capacity > 0) {
    std::memset(message, 0, static_cast<size_t>(capacity));
    std::strncpy(message, "QOR800 communication error: timeout while inquiring EXT. STIM.!",
                 static_cast<size_t>(capacity - 1));
  }
  return got;
}

// ---- state record and replies ----

void ExtractCommandAndParameter(const char* reply, char* keyword, char* parameter) {
  // Both outputs need kLineSize bytes. A semicolon ends the reply: "set_gain 1.0;x" gives the
  // keyword "set_gain" and the parameter "1.0". Blanks between the two are dropped, blanks inside
  // the parameter are kept.
  char line[kLineSize];
  CopyLine(line, reply);
  int32_t i = 0, k = 0;
  while (i < kLineSize - 1 && line[i] != '\0' && line[i] != ' ' && line[i] != ';') keyword[k++] = line[i++];
  keyword[k] = '\0';
  while (i < kLineSize - 1 && line[i] == ' ') ++i;
  int32_t p = 0;
  while (i < kLineSize - 1 && line[i] != '\0' && line[i] != ';') parameter[p++] = line[i++];
  parameter[p] = '\0';
}

// Only the exact lower-case words count; for any other text the flag keeps its value, so callers
// can try another reading of the same parameter.
bool IsOnOrOff(const char* text, bool& flag) {
  if (std::strcmp(text, "off") == 0) {
    flag = false;
    return true;
  }
  if (std::strcmp(text, "on") == 0) {
    flag = true;
    return true;
  }
  return false;
}

// On refusal the target keeps its value, so a garbled reply never overwrites a good reading in
// ActiveState.
bool IsReal(const char* text, double& value) {
  int32_t pos = 0;
  double read = 0;
  // "nan" and "inf" are words of the number reader, no reading of the
  // amplifier's: a garbled reply is refused as any other word.
  if (!EncodeNext::Real(Strings::CStr::Z(text), pos, read) || !std::isfinite(read)) {
    Comm.Error = ErrorParameter;
    return false;
  }
  value = read;
  return true;
}

// Reads "get_x" and "set_x" replies alike, as both carry the value now in force. TRUE means the
// value was stored, and HandleInput takes that as the end of a busy phase. A keyword of another
// shape is refused without setting an error.
bool HandleGetAndSet(const char* keyword, const char* parameter) {
  if (std::strlen(keyword) < 4 || std::strncmp(keyword + 1, "et_", 3) != 0) return false;
  const char* key = keyword + 4;
  Qor800StateRecord& s = ActiveState;
  struct RealKey {
    const char* key;
    double Qor800StateRecord::*field;
  };
  // Each key is tied to the field it fills, so a further numeric setting needs just one more row
  // here.
  static constexpr RealKey kReals[] = {
      {"cfast", &Qor800StateRecord::CFast},         {"cslowrange", &Qor800StateRecord::CSlowRange},
      {"cslowvalue", &Qor800StateRecord::CSlowValue}, {"filter", &Qor800StateRecord::Filter},
      {"gain", &Qor800StateRecord::Gain},           {"ihold", &Qor800StateRecord::IHold},
      {"imon", &Qor800StateRecord::IMon},           {"lfvc", &Qor800StateRecord::LFVCHold},
      {"noise", &Qor800StateRecord::Noise},         {"rseries", &Qor800StateRecord::RSeries},
      {"rsrange", &Qor800StateRecord::RsRange},     {"tfast", &Qor800StateRecord::TauFast},
      {"vhold", &Qor800StateRecord::VHold},         {"vmon", &Qor800StateRecord::VMon},
      {"vp", &Qor800StateRecord::Vp}};
  for (const RealKey& r : kReals) {
    if (std::strcmp(key, r.key) == 0) return IsReal(parameter, s.*(r.field));
  }
  if (std::strcmp(key, "clipping") == 0 || std::strcmp(key, "remote") == 0) {
    const bool remote = key[0] == 'r';
    if (!IsOnOrOff(parameter, remote ? s.Remote : s.Clipping)) {
      Comm.Error = ErrorParameter;
      return false;
    }
    if (remote) Comm.RemoteReply = true;
    return true;
  }
  if (std::strcmp(key, "extstim") == 0) {
    if (std::strcmp(parameter, "off") == 0) {
      s.ExtStim = 0;
    } else {
      double value = 0;
      if (!IsReal(parameter, value)) return false;
      // Codes the external input by its time: "2e-6" lies below the limit and gives 1, "20e-6"
      // gives 2, and 0 is kept for "off". SetStimFilter and SyncStateToTvn rely on these codes.
      s.ExtStim = value < 1e-5 ? 1 : 2;
    }
    Comm.ExtStimReply = true;
    return true;
  }
  if (std::strcmp(key, "mode") == 0) {
    // The position is the mode code. LFVCCommand and the window's lists expect 2 to 6 for lfvc100
    // to lfvc1, so the order must not change.
    static constexpr const char* kModes[7] = {"vc", "cc", "lfvc100", "lfvc30", "lfvc10", "lfvc3", "lfvc1"};
    for (uint8_t m = 0; m < 7; ++m) {
      if (std::strcmp(parameter, kModes[m]) == 0) {
        s.Mode = m;
        Comm.ModeReply = true;
        return true;
      }
    }
    Comm.Error = ErrorParameter;
    return false;
  }
  if (std::strcmp(key, "rscomp") == 0) {
    double percent = 0;
    if (!IsReal(parameter, percent)) return false;
    // The amplifier speaks in percent, the program in fractions: 80 is stored as 0.8, and
    // SetRsValue multiplies by 100 on the way back.
    s.RsComp = percent * 0.01;
    return true;
  }
  if (std::strcmp(key, "revision") == 0) {
    StoreText(s.Revision, parameter);
    return true;
  }
  if (std::strcmp(key, "serialno") == 0) {
    StoreText(s.SerialNumber, parameter);
    Comm.SerialReply = true;
    return true;
  }
  Comm.Error = ErrorUnknownCommand;
  return false;
}

bool HandleAuto(const char* keyword, const char* parameter) {
  if (std::strncmp(keyword, "auto_", 5) != 0) return false;
  if (std::strcmp(keyword, "auto_cfast") == 0) return IsOnOrOff(parameter, ActiveState.AutoCFastOn);
  if (std::strcmp(keyword, "auto_cslow") == 0) return IsOnOrOff(parameter, ActiveState.AutoCSlowOn);
  if (std::strcmp(keyword, "auto_offset") == 0) {
    // The words are tried first because the reply may also carry the new offset voltage as a
    // number, and IsReal would report a parameter error for "on" or "off".
    if (IsOnOrOff(parameter, ActiveState.AutoOffsetOn)) return true;
    return IsReal(parameter, ActiveState.Vp);
  }
  Comm.Error = ErrorUnknownCommand;
  return false;
}

void HandleReset(bool hard) {
  if (hard) {
    // Must be read before the state is replaced, since the hard reset also overwrites the remote
    // flag in the record.
    const bool wasRemote = ActiveState.Remote;
    StateAfterHardReset();
    if (wasRemote) (void)SetRemote(true);  // a timeout is said in the Notebook by the exchange itself
    return;
  }
  // After a soft reset the state is assumed to be voltage clamp, so under remote control the
  // program's recording mode is moved there too; otherwise the next mode check would find the two
  // apart.
  StateAfterSoftReset();
  if (BravikQor9::WindowExists && RemoteControl()) {
    StimBase::State.RecordingMode = 3;  // "Whole Cell"
    AmplProcs::ActivateMode();
  }
}

// Sorts by the first letter and then by the full keyword. Busy is cleared by an understood get,
// set or auto reply; a reset reply or a refused one leaves it as it was.
void HandleInput(const char* reply) {
  char keyword[kLineSize] = {}, parameter[kLineSize] = {};
  ExtractCommandAndParameter(reply, keyword, parameter);
  switch (keyword[0]) {
    case '\0':
      break;
    case 'a':
      if (HandleAuto(keyword, parameter)) Comm.Busy = false;
      break;
    case 'g':
      if (HandleGetAndSet(keyword, parameter)) Comm.Busy = false;
      break;
    case 'h':
      if (std::strcmp(keyword, "hard_reset") == 0) {
        HandleReset(true);
      } else {
        Comm.Error = ErrorUnknownCommand;
      }
      break;
    case 's':
      if (std::strcmp(keyword, "soft_reset") == 0) {
        HandleReset(false);
      } else if (HandleGetAndSet(keyword, parameter)) {
        Comm.Busy = false;
      }
      break;
    case 'u':
      if (std::strcmp(keyword, "unit_busy") == 0) {
        Comm.Busy = true;
        // The amplifier names the command it refused; under remote control
        // it is sent again once the amplifier is free.
        if (RemoteControl() && parameter[0] != '\0' && parameter[0] != 'g') {
          // The repeated command must not count as a new one from the program, or each busy reply
          // would bring the busy warning again; so the mark is put back to what it was. Commands
          // beginning with 'g' are not repeated.
          const bool sent = Comm.Sent;
          SendToOutputFifo(parameter);
          Comm.Sent = sent;
        }
      } else {
        Comm.Error = ErrorUnknownCommand;
      }
      break;
    default:
      Comm.Error = ErrorUnknownCommand;
  }
}

// Prints a reply only when it changed something, which keeps the steady idle answers out of the
// trace. The three monitor readings are compared only without a board.
void CompareState(const char* reply) {
  const Qor800StateRecord& a = ActiveState;
  const Qor800StateRecord& o = OldState;
  bool changed = Differs(a.Gain, o.Gain) || a.Mode != o.Mode || Differs(a.VHold, o.VHold) ||
                 Differs(a.IHold, o.IHold) || Differs(a.LFVCHold, o.LFVCHold) || a.ExtStim != o.ExtStim ||
                 Differs(a.CFast, o.CFast) || Differs(a.TauFast, o.TauFast) || a.AutoCFastOn != o.AutoCFastOn ||
                 Differs(a.CSlowRange, o.CSlowRange) || Differs(a.CSlowValue, o.CSlowValue) ||
                 a.AutoCSlowOn != o.AutoCSlowOn || Differs(a.RSeries, o.RSeries) || Differs(a.RsComp, o.RsComp) ||
                 Differs(a.RsRange, o.RsRange) || Differs(a.Vp, o.Vp) || Differs(a.Filter, o.Filter) ||
                 a.Clipping != o.Clipping || a.Remote != o.Remote;
  if (NoBoard()) changed = changed || Differs(a.VMon, o.VMon) || Differs(a.IMon, o.IMon) || Differs(a.Noise, o.Noise);
  if (!changed) return;
  Write("received : ");
  TermIO::WriteTime(Now());
  Write(" - \"");
  Write(reply);
  WriteLine("\"");
  OldState = ActiveState;
}

// Fills in the values taken to hold after a reset without asking the amplifier. Holding values,
// Vp, the remote flag and the identification are left alone. OldState is made equal so that the
// trace does not show the reset as a change.
void StateAfterSoftReset() {
  Qor800StateRecord& s = ActiveState;
  s.Gain = 1.0;
  s.Mode = ModeVC;
  s.Filter = 3000;
  s.ExtStim = 2;
  s.CFast = s.TauFast = 0;
  s.AutoCFastOn = false;
  s.CSlowRange = s.CSlowValue = 0;
  s.RSeries = 5e6;
  s.RsComp = s.RsRange = 0;
  s.AutoCSlowOn = s.AutoOffsetOn = s.Clipping = false;
  OldState = ActiveState;
}

// Clears the whole record first, including remote flag, references and serial number, and then
// lays the soft-reset values over it.
void StateAfterHardReset() {
  ActiveState = Qor800StateRecord();
  StateAfterSoftReset();
}

// Puts the adjustable settings back to their defaults and closes with the USB module's own
// initialisation. An installed Clock and the reply counters are not touched.
void InitModule() {
  Active = false;
  IgnoreMode = AlwaysSync = ModeMustBeSet = false;
  SilentWaitPeriod = 8.0;
  PowerUpPeriod = 10.0;
  NoAlertPeriod = 5.0;
  NextAlertTime = 0;
  HistoryIndex = 0;
  std::memset(History, 0, sizeof History);
  WriteDebug = 0;
  ShowAlerts = true;
  MaxInquireIndex = 1;
  SendDelay = Qor800_USB::kDefaultSendDelay;
  TimeoutPeriod = 20.0;
  Unanswered = false;
  InitComm();
  StateAfterHardReset();
  Qor800_USB::InitModule();
}

// The flag is set before the calls so that a module which initialises this one in turn returns at
// once. InitModule comes last, when the modules it works with are ready.
void ModuleInit() {
  if (Initialized) return;
  Initialized = true;
  Qor800_USB::ModuleInit();
  Alert::ModuleInit();
  AmplProcs::ModuleInit();
  BravikQor9::ModuleInit();
  Decode::ModuleInit();
  EncodeNext::ModuleInit();
  ModDialogLoop::ModuleInit();
  Mouse::ModuleInit();
  Q9Base::ModuleInit();
  Q9Measure::ModuleInit();
  Q9Types::ModuleInit();
  Qor8::ModuleInit();
  Qor8Dialog::ModuleInit();
  Qor800Debug::ModuleInit();
  TellTaleFile::ModuleInit();
  Vrl::ModuleInit();
  ModDialogTools::ModuleInit();
  RealTime::ModuleInit();
  Setup::ModuleInit();
  StimBase::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

// ---- start-up, reset and shutdown ----

namespace {

constexpr const char* kDemo = "\"Demo\" Mode";

void SetMessage(char* message, int32_t capacity, const std::string& text) {
  if (message == nullptr || capacity <= 0) return;
  std::memset(message, 0, static_cast<size_t>(capacity));
  std::strncpy(message, text.c_str(), static_cast<size_t>(capacity - 1));
}

// Waits on the driver's clock without handling events.
void Wait(double seconds) {
  // Not for long waits in the middle of a conversation: neither events nor replies are handled
  // until it returns.
  const double start = Now();
  while (Now() - start < seconds) {
    if (Clock == nullptr) HostClock::SleepFor(0.005);
  }
}

// A retry question: a caller that loops on Retry (the default) also leaves
// when Alert::ChoiceDefaulted tells that nobody could answer.
int32_t Choice(const char* message, const char* b1, const char* b2, const char* b3) {
  // The third button is the default, so callers read 3 as Retry and 1 and 2 as the ways out.
  Alert::Beep();
  return Alert::Choice(Strings::CStr::Z(message), Strings::CStr::Z(b1), Strings::CStr::Z(b2), Strings::CStr::Z(b3), 3);
}

// When this file exists its delay holds for good: Initialize then does not replace it by the one
// derived from the firmware revision.
bool DelayFromFile() { return TellTaleFile::Exists(Strings::CStr::Z("Q800Delay.On")); }

void WriteFixed(double value, int32_t decimals) { TermIO::WriteRealFixed(value, 7, decimals); }

}  // namespace

// A revision with a dot after its first character, such as "2.10", gets the short delay of 0.01.
// One without a dot is read as a date and gets it only if later than the limit; otherwise it is
// 0.05. The first character is tested in the loop so that an empty text is not read past its end.
double SendDelayForRevision(const char* revision) {
  int32_t dots = 0;
  for (size_t i = 1; revision[0] != '\0' && revision[i] != '\0'; ++i) dots += revision[i] == '.';
  const double date = RealTime::FromDate(Strings::CStr::Z(revision));
  const double limit = RealTime::FromDate(Strings::CStr::Z("01-Aug-2012"));
  return dots > 0 || date > limit ? 0.01 : 0.05;
}

void InitVariables() {
  Active = false;
  Q9Base::AmplKind = Q9Types::kModel8;
  Q9Base::SerialNumber[6] = '\0';
  Q9Base::BoardVersion = 'C';
  HistoryIndex = 0;
  WriteDebug = 0;
  if (TellTaleFile::Exists(Strings::CStr::Z("Q800Debug.On"))) {
    const long level = std::lround(TellTaleFile::Number(Strings::CStr::Z("Q800Debug.On")));
    // Level 3 becomes 0 and 2 stays 2; every other number in the file, 0 included, gives 1.
    WriteDebug = level == 3 ? 0 : level == 2 ? 2 : 1;
  }
  if (DelayFromFile()) SendDelay = TellTaleFile::Number(Strings::CStr::Z("Q800Delay.On"));
  char letter = 0;
  // A version from the marker file is put into both the configuration and Q9Base; without the file
  // the 'C' set above stands until the serial number is read.
  if (Qor8::GetBoardVersionFromFile(letter)) {
    Setup::Settings.AmplVersion = letter;
    Q9Base::BoardVersion = letter;
  }
  Q9Types::State.AmplKind = Q9Base::AmplKind;
  Q9Types::State.BoardVersion = Q9Base::BoardVersion;
  InitComm();
  StateAfterHardReset();
}

// TRUE means that the program may go on, not that the amplifier is in use: the second button, a
// skipped interface or the demo choice return TRUE with Active false.
bool Initialize(bool remote, const char* firstButton, const char* secondButton) {
  // A caller without a cancel text offers no first button (an empty text
  // leaves it out of the alerts): the program's start hands "Exit".
  if (firstButton == nullptr) firstButton = "";
  if (secondButton == nullptr) secondButton = "";
  // An inactive start may follow the use of another amplifier, whose hardware is shut down before
  // this one is opened.
  if (!Active) Amplifier::ShutdownHardware();
  InitVariables();
  Qor800Debug::UpdateFirmwareVersion("");
  ModeMustBeSet = false;
  MaxInquireIndex = kIdleCycle;
  if (NoBoard()) {
    ModeMustBeSet = !remote;
    Vrl::SetBoardType(4);
  }
  while (!Qor800_USB::Initialize(SendDelay, 0, WriteDebug == 2)) {
    Active = false;
    const int32_t answer = Choice("QOR800: USB communication failed!  Please, check power and connections.",
                                  firstButton, secondButton, "Retry");
    if (answer == 1) return false;
    if (answer == 2) return true;
    // With nobody there to answer, the default (Retry) would try for ever:
    // go on without the amplifier when the caller offers that, else give up.
    if (Alert::ChoiceDefaulted) return secondButton[0] != '\0';
  }
  // Boards 0 to 3 have an interface to initialise, 4 goes straight on to the amplifier, and
  // anything above is refused.
  const uint8_t board = Setup::Settings.ADBoard;
  if (board > 4) {
    Alert::OK(Strings::CStr::Z("unknown AD-board."));
    return false;
  }
  if (board < 4) {
    bool skip = false, exitProgram = false;
    QorInit::InitializeInterface(Q9Base::AmplKind, board, true, Strings::CStr::Z(firstButton), skip, exitProgram);
    if (exitProgram) {
      Active = false;
      return false;
    }
    if (skip) {
      Active = false;
      return true;
    }
  }
  Q9Base::AmplKind = Q9Types::kModel8;
  Q9Types::State.AmplKind = Q9Types::kModel8;
  if (!InitQor800(remote, firstButton)) return false;
  if (Comm.SerialReply) {
    std::strncpy(Q9Base::SerialNumber, ActiveState.SerialNumber, sizeof Q9Base::SerialNumber - 1);
    char letter = 0;
    // The marker file has precedence. Failing that, the seventh character of the serial number is
    // the board version, so the number must be longer than six characters.
    if (!Qor8::GetBoardVersionFromFile(letter) && std::strlen(ActiveState.SerialNumber) > 6)
      Q9Base::BoardVersion = ActiveState.SerialNumber[6];
    // Q9Base keeps the first six characters only; the full number remains in ActiveState and is
    // the one written below.
    Q9Base::SerialNumber[6] = '\0';
    Q9Types::State.BoardVersion = Q9Base::BoardVersion;
    TermIO::WriteLn();
    Write("QOR800 serial number:      ");
    WriteLine(ActiveState.SerialNumber);
    Write("QOR800 firmware revision:  ");
    WriteLine(ActiveState.Revision);
    Qor800Debug::UpdateFirmwareVersion(ActiveState.Revision);
    if (!DelayFromFile()) SetSendDelay(SendDelayForRevision(ActiveState.Revision));
  }
  return true;
}

// Returns FALSE when the user gives up and TRUE with Active false for the demo choice.
// PeriodicTask also calls it to start again locally or remotely.
bool InitQor800(bool remote, const char* firstButton) {
  if (WriteDebug >= 1) WriteLine(std::string(63, '-').c_str());
  // A new start also forgets an earlier choice to ignore the amplifier's mode, unless there is no
  // board.
  IgnoreMode = NoBoard();
  Unanswered = false;
  // Must come before SetRemote, whose polls do nothing while the driver is inactive.
  Active = true;
  bool goOn = false;
  const int32_t cursor = Mouse::GetCursorShape();
  InitComm();
  Qor800_USB::Flush();
  for (;;) {
    Mouse::SetWaitCursor();
    Wait(PowerUpPeriod);
    if (WriteDebug >= 1) WriteLine("Initialize QOR800");
    if (SetRemote(remote)) {
      goOn = true;
      break;
    }
    const int32_t answer =
        Choice("QOR800 communication failed!  Please, check power and connections.", firstButton, kDemo, "Retry");
    // Nobody there to answer: go on inactive, as the demo button does,
    // instead of retrying for ever.
    if (answer == 1 || answer == 2 || Alert::ChoiceDefaulted) {
      Active = false;
      // Only the first button stops the start; the demo button and an unattended program go on
      // without the amplifier.
      goOn = answer != 1;
      break;
    }
  }
  while (goOn) {
    char message[256] = {};
    if (SetInitialState(remote, message, sizeof message)) break;
    // An empty message tells that the user already chose to abort in VerifyMode or
    // VerifyStimFactor, so no retry is offered on top.
    if (message[0] == '\0') {
      goOn = false;
      break;
    }
    const int32_t answer = Choice(message, firstButton, kDemo, "Retry");
    if (answer == 1 || answer == 2 || Alert::ChoiceDefaulted) {
      Active = false;
      goOn = answer != 1;
      break;
    }
  }
  Mouse::SetCursorShape(cursor);
  return goOn;
}

// Brings the amplifier to a known state and reads the rest. A remote start resets it and sets the
// holding values to zero, a local one takes the holding values as they are. FALSE with an empty
// message means the user aborted, with a text that a retry makes sense.
bool SetInitialState(bool remote, char* message, int32_t capacity) {
  InitComm();
  if (remote) {
    if (!ResetAndWaitForCompletion(message, capacity)) return false;
  } else {
    SendToOutputFifo("get_vhold");
    SendToOutputFifo("get_ihold");
    SendToOutputFifo("get_vp");
  }
  for (const char* query : {"get_revision", "get_mode", "get_extstim", "get_serialno"}) SendToOutputFifo(query);
  Comm.WaitFor = 1;
  SetMessage(message, capacity, "");
  // One deadline covers the mode, external input and serial number together. The revision is asked
  // for as well, but no flag waits for it.
  const double deadline = Now() + TimeoutPeriod;
  bool all = false;
  for (;;) {
    (void)PollEventLoop();  // one event slice: the answer is whether an event came, the loop's deadline bounds the wait
    Mouse::SetWatchCursor();
    all = Comm.ModeReply && Comm.ExtStimReply && Comm.SerialReply;
    if (all) break;
    if (Now() > deadline) {
      Comm.Error = ErrorTimeout;
      SetMessage(message, capacity, "QOR800 communication error: timeout while reading from QOR800!");
      break;
    }
  }
  Comm.WaitFor = 0;
  if (!all) return false;
  if (!remote) {
    // The readings of a local start become the references against which KnobCheck later measures
    // whether a knob was turned.
    ActiveState.VHoldRef = ActiveState.VHold;
    ActiveState.IHoldRef = ActiveState.IHold;
    ActiveState.VpRef = ActiveState.Vp;
    if (WriteDebug >= 1) WriteHoldState();
    if (!VerifyMode()) return false;
  }
  // Comes after the mode check, because the measurement inside drives the stimulus output and
  // reads the voltage monitor.
  if (!VerifyStimFactor(true)) return false;
  if (remote) {
    // Only queued here; a later poll sends them.
    SendToOutputFifo("set_vhold 0.0");
    SendToOutputFifo("set_ihold 0.0");
    SendToOutputFifo("set_vp 0.0");
  }
  return true;
}

// The reply to "set_extstim", sent after the reset, is taken as the sign that the reset is over.
// The caller must have cleared ExtStimReply, as SetInitialState does through InitComm.
bool ResetAndWaitForCompletion(char* message, int32_t capacity) {
  Qor800_USB::Flush();
  SendToOutputFifo("soft_reset");
  if (!NoBoard()) SendToOutputFifo("set_extstim 20e-6");
  Comm.WaitFor = 1;
  SetMessage(message, capacity, "");
  int32_t attempt = 1;
  // A quarter of the period per try: with 20 s the command is repeated after 5, 10 and 15 s, and
  // the fourth expiry, after 20 s, gives up.
  double deadline = Now() + TimeoutPeriod / 4;
  bool done = false;
  for (;;) {
    (void)PollEventLoop();  // one event slice: the answer is whether an event came, the loop's deadline bounds the wait
    if (Comm.ExtStimReply) {
      done = true;
      break;
    }
    Mouse::SetWatchCursor();
    if (Now() > deadline) {
      if (attempt >= 4) {
        Comm.Error = ErrorTimeout;
        SetMessage(message, capacity, "QOR800 communication error: timeout while waiting for QOR800 reset!");
        break;
      }
      deadline = Now() + TimeoutPeriod / 4;
      ++attempt;
      SendToOutputFifo("set_extstim 20e-6");
    }
    Wait(0.01);
  }
  Comm.WaitFor = 0;
  return done;
}

// Needed for a local start only, where the user has to turn the mode switch by hand. The mode is
// asked for again after each Retry, so the loop ends as soon as the switch is in place.
bool VerifyMode() {
  if (NoBoard()) return true;
  while (ActiveState.Mode != ModeVC) {
    if (Choice("Please switch the QOR800 to VC-mode.", "", "Abort", "Retry") == 2 || Alert::ChoiceDefaulted) {
      Active = false;
      return false;
    }
    (void)WaitForMode();  // a timeout is said in the Notebook by the exchange itself
  }
  return true;
}

// Checks that a stimulus can reach the amplifier. With measure false an external input that is on
// is enough; with true the path from the output to the voltage monitor is measured as well. FALSE
// always comes with Active cleared.
bool VerifyStimFactor(bool measure) {
  if (NoBoard()) return true;
  const bool remote = RemoteControl();
  for (;;) {
    std::string message;
    if (ActiveState.ExtStim != 0) {
      if (!measure) return true;
      const int32_t dac = Setup::Settings.HoldOut, adc = Setup::Settings.VoltageIn;
      // A connected path should give a gain near 1: 0.95 passes without a word, 0.5 is written to
      // the Notebook and leads to the connection message.
      const double gain = Q9Measure::Gain(dac, adc, 0.1, false, 0);
      if (gain < 0.9 || WriteDebug > 0) {
        Write("gain [V-monitor] = ");
        TermIO::WriteReal(gain, 11, 2);
        TermIO::WriteLn();
      }
      if (gain > 0.9) return true;
      message = "The stimulus output DAC[" + std::to_string(dac) + "] is not connected to \"EXTERNAL INPUT\"; or" +
                Alert::LF + "the voltage input ADC[" + std::to_string(adc) +
                "] is not connected to \"VOLTAGE MONITOR\".";
    } else if (!remote) {
      message = std::string("The \"EXT. STIM\" switch cannnot be \"off\".") + Alert::LF +
                "Please switch it to an active position.";
    }
    if (!message.empty()) {
      // With alerts off the finding is only written down and the driver goes on.
      if (!ShowAlerts) {
        AlertLine(message.c_str());
        return true;
      }
      if (Choice(message.c_str(), "", "Abort", "Retry") == 2 || Alert::ChoiceDefaulted) {
        Active = false;
        return false;
      }
    }
    // Under remote control an input that is off brings no question: the window's choice is sent
    // again and the state read back. This is left out while the amplifier is busy, since it would
    // be refused.
    if (remote && ActiveState.ExtStim == 0 && !Comm.Busy) SetStimFilter();
    char wait[128] = {};
    if (!WaitForExtStim(wait, sizeof wait)) {
      if (Choice(wait, "", "Abort", "Retry") == 2 || Alert::ChoiceDefaulted) {
        Active = false;
        return false;
      }
    }
  }
}

// Writes each value with its reference after the slash. Volts are multiplied by 1000 and amperes
// by 1e12, so 0.07 V appears as 70.0 mV.
void WriteHoldState() {
  const Qor800StateRecord& s = ActiveState;
  Write("VHold= ");
  WriteFixed(1000 * s.VHold, 1);
  Write("mV/");
  WriteFixed(1000 * s.VHoldRef, 3);
  Write("mV, IHold= ");
  WriteFixed(1e12 * s.IHold, 1);
  Write("pA/");
  WriteFixed(1e12 * s.IHoldRef, 1);
  Write("pA, Vp= ");
  WriteFixed(1000 * s.Vp, 1);
  Write("mV/");
  WriteFixed(1000 * s.VpRef, 1);
  WriteLine("mV");
}

// Without board and amplifier the reset is played through in ActiveState and shown in the window,
// so the demo behaves like the real one.
void Reset() {
  if (!BravikQor9::WindowExists || !RemoteControl()) return;
  if (NoBoard() && !Active) {
    StateAfterSoftReset();
    SyncStateToTvn();
    return;
  }
  SendToOutputFifo("soft_reset");
  if (!NoBoard()) SendToOutputFifo("set_extstim 20e-6");
  Poll_USB_Loop(false);
}

void ShutdownHardware() {
  if (Active && ActiveState.Remote && Qor800_USB::IsOpen() && Qor800_USB::IsConnected()) {
    // Voltage clamp is requested before remote control is given up; SetRemote then polls until the
    // answer comes, which also gives the queued mode command time to go out.
    if (ActiveState.Mode != ModeVC) SendToOutputFifo("set_mode vc");
    (void)SetRemote(false);  // shutting down: a timeout is said in the Notebook by the exchange itself
  }
  Qor800_USB::Shutdown();
  Active = false;
}

void Shutdown() {}

// ---- settings and window synchronisation ----

namespace {

using namespace BravikQ9Base;

// An item of unknown kind is treated as missing, so callers have just one null test to make.
DialogTypes::DialogItem* Item(int32_t item) {
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown ? it : nullptr;
}

// A missing item reads as 0, which the setters then send or take as entry 0 of a list.
double ItemReal(int32_t item) {
  const DialogTypes::DialogItem* it = Item(item);
  return it != nullptr ? DialogTypes::ValueAsReal(*it) : 0;
}

int32_t ItemEntry(int32_t item) { return static_cast<int32_t>(std::lround(ItemReal(item))); }

// Setters act on the amplifier only from the window, under remote control.
bool MaySet() { return BravikQor9::WindowExists && RemoteControl(); }

void SendAndPoll(const char* command) {
  SendToOutputFifo(command);
  Poll_USB_Loop(false);
}

// The keyword, a blank and the value in the 10-character scientific field.
void SendReal(const char* keyword, double value) {
  char field[16] = {};
  Decode::Scientific(value, field, 10);
  SendAndPoll((std::string(keyword) + " " + field).c_str());
}

// The low-frequency voltage-clamp list: entries 2..6 are the modes
// lfvc100..lfvc1; any other entry is plain current clamp.
const char* LFVCCommand(int32_t entry) {
  static constexpr const char* kLFVC[5] = {"set_mode lfvc100", "set_mode lfvc30", "set_mode lfvc10",
                                           "set_mode lfvc3", "set_mode lfvc1"};
  return entry >= 2 && entry <= 6 ? kLFVC[entry - 2] : "set_mode cc";
}

Lookups::SettingsParam& Param(int32_t n) { return Lookups::Named(n); }

}  // namespace

// The limits are exclusive upper bounds: 3000 is not below 2000 but below 4000, which gives entry
// 5, and 50000 itself already gives 10.
int32_t DecodeFilter(double bandwidth) {
  static constexpr double kLimits[10] = {200, 400, 600, 800, 2000, 4000, 6000, 8000, 15000, 50000};
  for (int32_t i = 0; i < 10; ++i) {
    if (bandwidth < kLimits[i]) return i;
  }
  return 10;
}

// An item the user is just editing must not be overwritten by a reply that comes in meanwhile.
bool AllowItemUpdate(int32_t item) {
  return !(ModDialog::GetSelectionMode() == 1 && ModDialog::GetActiveItem(Qor9Base::Dialog) == item);
}

void UpdateRealIcon(int32_t item, double value) {
  DialogTypes::DialogItem* it = Item(item);
  if (it == nullptr || !AllowItemUpdate(item)) return;
  if (!(DialogTypes::ValueAsReal(*it) != value || std::isnan(value))) return;
  (void)DialogTypes::StoreReal(*it, value);  // only shows the value: a refused one leaves the item as it was
  ModDialog::UpdateItem(Qor9Base::Dialog, item);
}

// The item is redrawn only when its entry changes, as this is called again with every
// synchronisation.
void UpdateListIcon(int32_t item, int32_t entry) {
  DialogTypes::DialogItem* it = Item(item);
  if (it == nullptr || !AllowItemUpdate(item)) return;
  if (std::lround(DialogTypes::ValueAsReal(*it)) == entry) return;
  (void)DialogTypes::StoreReal(*it, entry);  // a whole number into the item's own value: it cannot be refused
  ModDialog::UpdateItem(Qor9Base::Dialog, item);
}

// The limit lies just above 0.2, so a gain reported as 0.200 counts as low despite rounding. While
// the driver is inactive the window's gain list decides.
bool IsLowGain() { return Active ? ActiveState.Gain <= 0.201 : Qor8::IsLowGainRange(); }
double GetCCStimScale() { return IsLowGain() ? 1e-8 : 1e-10; }

bool SetGain() {
  if (!MaySet()) return false;
  static constexpr const char* kGains[19] = {
      "set_gain 0.005", "set_gain 0.010", "set_gain 0.020", "set_gain 0.050", "set_gain 0.100",
      "set_gain 0.200", nullptr,          "set_gain 0.500", "set_gain 1.0",   "set_gain 2.0",
      "set_gain 5.0",   "set_gain 10.0",  "set_gain 20.0",  nullptr,          "set_gain 50.0",
      "set_gain 100.0", "set_gain 200.0", "set_gain 500.0", "set_gain 1000"};
  int32_t entry = ItemEntry(kItemGain);
  // Entries 6 and 13 have no text of their own; they and any entry outside the table send the
  // highest gain.
  const char* command = entry >= 0 && entry < 19 && kGains[entry] != nullptr ? kGains[entry] : "set_gain 2000";
  SendAndPoll(command);
  if (!Active) {
    // No reply will bring the gain, so the scale is derived from the window's entry at once.
    Setup::Settings.CCStimScale = GetCCStimScale();
  } else if (!Qor800_USB::IsConnected()) {
    // Unplugged from the USB: the gain chosen never reaches the amplifier,
    // which keeps the one it has. The program goes on scaling the current
    // monitor with that one and the window shows it again, so that no sweep
    // is recorded at a gain the amplifier never took; the Notebook says why.
    AlertLine(kDetached);
    TakeReportedGain();
    AmplGain::Update();
    // Taken from the gain really in force, so that the C-slow list below is enabled for that one
    // and not for the refused choice.
    entry = AmplGain::GainToEnum(Lookups::IGain().LastValue);
  }
  // The 1000 pF C-slow range only goes with gains up to 20 mV/pA.
  ModDialogUt::EnableItemInList(Qor9Base::Dialog, kItemCSlowRange, 4, entry < 14);
  return true;
}

// The argument is not used: the recording mode of the program state decides and must be set before
// the call. Modes up to 3 are voltage clamp, 4 is current clamp or the chosen low-frequency clamp,
// and higher ones send nothing.
void SetMode(uint8_t) {
  if (!MaySet() || !Active) return;
  const uint8_t mode = StimBase::State.RecordingMode;
  if (mode <= 3) {
    SendAndPoll("set_mode vc");
  } else if (mode == 4) {
    SendAndPoll(LFVCCommand(ItemEntry(kItemLFVCVmembTau)));
  }
}

// The low-frequency choice takes effect only in current clamp; in other modes it waits in the
// window until SetMode sends it.
void SetLFVCMode() {
  if (!MaySet() || StimBase::State.RecordingMode != 4) return;
  SendAndPoll(LFVCCommand(ItemEntry(kItemLFVCVmembTau)));
}

void SetAmplMode() {
  if (!MaySet()) return;
  const int32_t entry = ItemEntry(kItemMode);
  if (Active) {
    static constexpr const char* kModes[7] = {"set_mode vc",    "set_mode cc",    "set_mode lfvc100", "set_mode lfvc30",
                                              "set_mode lfvc10", "set_mode lfvc3", "set_mode lfvc1"};
    if (entry >= 0 && entry <= 6) SendAndPoll(kModes[entry]);
  } else if (NoBoard() && entry >= 0 && entry <= 6) {
    // With neither board nor active amplifier the choice is written directly as the state, since
    // no reply will report it.
    ActiveState.Mode = static_cast<uint8_t>(entry);
  }
}

void UpdateAmplMode() {
  if (DialogTypes::DialogItem* it = Item(kItemMode)) (void)DialogTypes::StoreReal(*it, ActiveState.Mode);  // a whole number into the item's own value: it cannot be refused
}

void SetStimFilter() {
  if (!MaySet()) return;
  const int32_t entry = ItemEntry(kItemStimFilter);
  // The list differs between the two setups: without a board entry 0 is off, 1 is 2e-6 and 2 is
  // 20e-6; with one there is no off, and entry 1 is 20e-6. SyncStateToTvn makes the reverse
  // translation.
  if (NoBoard()) {
    SendAndPoll(entry == 2 ? "set_extstim 20e-6" : entry == 1 ? "set_extstim 2e-6" : "set_extstim off");
  } else {
    SendAndPoll(entry == 1 ? "set_extstim 20e-6" : "set_extstim 2e-6");
  }
}

void SetFilter() {
  if (!RemoteControl()) return;
  char number[16] = {};
  // Negative values become 0 before the cast, as they would turn into huge unsigned numbers. The
  // order of the arguments to max matters: with 0.0 first, a NaN gives 0 as well.
  Decode::Cardinal(static_cast<uint32_t>(std::lround(std::max(0.0, Param(Lookups::kBandwidth).Value))), number, 0);
  SendAndPoll((std::string("set_filter ") + number).c_str());
}

void SetCFast() {
  if (MaySet()) SendReal("set_cfast", ItemReal(kItemCFastTot));
}
void SetCFastTau() {
  if (MaySet()) SendReal("set_tfast", ItemReal(kItemCFastTau));
}
void SetCSlow() {
  if (MaySet()) SendReal("set_cslowvalue", ItemReal(kItemCSlow));
}
void SetRSeries() {
  if (MaySet()) SendReal("set_rseries", ItemReal(kItemRSeries));
}
void SetRsValue() {
  if (MaySet()) SendReal("set_rscomp", 100 * ItemReal(kItemRsComp));
}
void SetLFVCHold() {
  if (MaySet()) SendReal("set_lfvc", ItemReal(kItemLFVCVmemb));
}
void SetVHold() {
  if (MaySet()) SendReal("set_vhold", ItemReal(kItemVHold));
}
void SetIHold() {
  // The window shows nanoamperes, the amplifier takes amperes: 0.1 is sent as 1e-10.
  if (MaySet()) SendReal("set_ihold", 1e-9 * ItemReal(kItemIHold));
}
void SetVzero() {
  if (MaySet()) SendReal("set_vp", ItemReal(kItemVzero));
}

// Entries 1, 2 and 3 are 30, 100 and 1000 pF; any other switches the range off. SyncStateToTvn
// finds the entry back by limits lying between these values.
void SetCSlowRange() {
  if (!MaySet()) return;
  const int32_t entry = ItemEntry(kItemCSlowRange);
  SendAndPoll(entry == 3   ? "set_cslowrange 1000e-12"
              : entry == 2 ? "set_cslowrange 100e-12"
              : entry == 1 ? "set_cslowrange 30e-12"
                           : "set_cslowrange 0");
}

void SetRsMode() {
  if (!MaySet()) return;
  const int32_t entry = ItemEntry(kItemRsMode);
  SendAndPoll(entry == 3   ? "set_rsrange 2e-6"
              : entry == 2 ? "set_rsrange 10e-6"
              : entry == 1 ? "set_rsrange 100e-6"
                           : "set_rsrange 0");
}

// The command returns after one poll; the fitted value arrives later as a reply and is stored by
// HandleInput.
void AutoCFast() {
  if (MaySet()) SendAndPoll("auto_cfast on");
}
void AutoCSlow() {
  if (MaySet()) SendAndPoll("auto_cslow on");
}
void AutoOffset() {
  if (MaySet()) SendAndPoll("auto_offset on");
}

// Sends the window's settings again, one after the other. Mode and gain go before the
// compensations, and each range goes before its value, so that a value meets the range it was
// chosen for.
void Resync() {
  if (!RemoteControl()) return;
  SetMode(0);
  SetStimFilter();
  (void)SetGain();  // a gain that cannot reach the amplifier is said in the Notebook; the program keeps the gain it has
  SetFilter();
  SetCFast();
  SetCFastTau();
  SetCSlowRange();
  SetCSlow();
  SetRSeries();
  SetRsMode();
  SetRsValue();
  SetLFVCMode();
  SetLFVCHold();
}

// The argument is not used: the entry comes from the bandwidth setting. It is stored in the item
// without redrawing it.
int32_t BandwidthToEnum(double) {
  const int32_t entry = DecodeFilter(Param(Lookups::kBandwidth).Value);
  if (BravikQor9::WindowExists) {
    if (DialogTypes::DialogItem* it = Item(kItemFilter2)) (void)DialogTypes::StoreReal(*it, entry);  // a whole number into the item's own value: it cannot be refused
  }
  return entry;
}

// A reading of 0 or less leaves the program's setting as it is. The getters for C-slow, series
// resistance and compensation follow the same rule.
double GetFilter() {
  if (ActiveState.Filter > 0) Param(Lookups::kBandwidth).Value = ActiveState.Filter;
  return Param(Lookups::kBandwidth).Value;
}

// The program keeps the gain as a current per volt, the inverse of the reported mV/pA: a reported
// 0.5 becomes 2e-9. The test also keeps out zero, which would divide by zero, and NaN.
void TakeReportedGain() {
  if (!(ActiveState.Gain > 0)) return;
  Lookups::SettingsParam& gain = Lookups::IGain();
  gain.Value = gain.LastValue = 1e-9 / ActiveState.Gain;
  Setup::Settings.CCStimScale = GetCCStimScale();
}

double GetGain() {
  // Not while an item is being edited, when the reported gain could replace the one being chosen.
  if (ModDialog::GetSelectionMode() != 1) TakeReportedGain();
  return Lookups::IGain().Value;
}

double GetCSlow() {
  if (ActiveState.CSlowValue > 0) Param(Lookups::kCSlow).Value = ActiveState.CSlowValue;
  return Param(Lookups::kCSlow).Value;
}

double GetRSeries() {
  if (ActiveState.RSeries > 0) Param(Lookups::kRSeries).Value = ActiveState.RSeries;
  return Param(Lookups::kRSeries).Value;
}

double GetRsValue() {
  if (ActiveState.RsComp > 0) Param(Lookups::kRsValue).Value = ActiveState.RsComp;
  return Param(Lookups::kRsValue).Value;
}

bool GetClipping() { return ActiveState.Clipping; }

// Shows ActiveState in the window. The monitor readings are refreshed even during an edit, the
// settings are not, so that typing is not disturbed.
void SyncStateToTvn() {
  if (!BravikQor9::WindowExists) return;
  const Qor800StateRecord& s = ActiveState;
  if (NoBoard()) {
    UpdateRealIcon(kItemVmon1, s.VMon);
    UpdateRealIcon(kItemIpip1, s.IMon);
    UpdateRealIcon(kItemNoise, s.Noise);
  }
  if (ModDialog::GetSelectionMode() == 1) return;
  if (NoBoard()) {
    if (ModeMustBeSet || ItemEntry(kItemMode) != s.Mode) {
      ModeMustBeSet = false;
      UpdateListIcon(kItemMode, s.Mode);
    }
    GetGain();
    UpdateListIcon(kItemGain, AmplGain::GainToEnum(Lookups::IGain().Value));
    UpdateRealIcon(kItemVHold, s.VHold);
    UpdateRealIcon(kItemIHold, s.IHold / 1e-9);
    UpdateRealIcon(kItemVzero, s.Vp);
  } else {
    UpdateListIcon(kItemLFVCVmembTau, s.Mode >= 2 && s.Mode <= 6 ? s.Mode : 0);
  }
  UpdateRealIcon(kItemCFastTot, s.CFast);
  UpdateRealIcon(kItemCFastTau, s.TauFast);
  UpdateRealIcon(kItemCSlow, s.CSlowValue);
  UpdateRealIcon(kItemRSeries, s.RSeries);
  UpdateRealIcon(kItemRsComp, s.RsComp);
  UpdateRealIcon(kItemLFVCVmemb, s.LFVCHold);
  UpdateListIcon(kItemFilter2, DecodeFilter(s.Filter));
  // The limits lie between the possible ranges: 30e-12 is below 5e-11 and gives 1, 100e-12 gives
  // 2, 1000e-12 gives 3. This must match SetCSlowRange.
  UpdateListIcon(kItemCSlowRange, s.CSlowRange < 1e-12 ? 0 : s.CSlowRange < 5e-11 ? 1 : s.CSlowRange < 5e-10 ? 2 : 3);
  // Tested from the largest down, because the entries run against the size: 100e-6 gives 1, 10e-6
  // gives 2, 2e-6 gives 3.
  UpdateListIcon(kItemRsMode, s.RsRange > 5e-5 ? 1 : s.RsRange > 5e-6 ? 2 : s.RsRange > 1e-6 ? 3 : 0);
  UpdateListIcon(kItemStimFilter, NoBoard() ? s.ExtStim : s.ExtStim == 2 ? 1 : 0);
}

// ---- supervision and mode alert ----

namespace {

// The program is quitting: no loop may wait for the amplifier any longer.
bool Quitting() { return StimBase::State.ProgramStatus >= 5; }

// The program takes the amplifier's mode: its recording mode changes, and
// the window is configured for it. Nothing is sent to the amplifier (it is
// in that mode already; sending "cc" would also move it out of a
// low-frequency voltage clamp).
void FollowAmplifier() {
  // Changes the recording mode only if the kind of clamp differs. A voltage-clamp recording mode
  // of 0 to 3 is thus kept when the amplifier is in VC, and does not fall back to 3.
  const uint8_t recording = StimBase::State.RecordingMode;
  uint8_t mode = recording;
  if (ActiveState.Mode == ModeVC && recording == 4) {
    mode = 3;
  } else if (ActiveState.Mode != ModeVC && recording != 4) {
    mode = 4;
  }
  if (mode == recording) return;
  StimBase::State.RecordingMode = mode;
  AmplProcs::SetMode(mode);
  if (Q9Window::WindowExists) Q9Window::DrawItem(144);
}

// A knob counts as turned from 5 mV of change, or from 5 pA, 500 pA at low gain. After the alert
// the new values become the references, so one turn is told once.
void KnobCheck() {
  Qor800StateRecord& s = ActiveState;
  const double limit = IsLowGain() ? 5e-10 : 5e-12;
  const bool turned = std::fabs(s.VHold - s.VHoldRef) > 0.005 || std::fabs(s.IHold - s.IHoldRef) > limit ||
                      std::fabs(s.Vp - s.VpRef) > 0.005;
  if (!turned || Now() <= NextAlertTime) return;
  WriteHoldState();
  Alert::Beep();
  Alert::Choice(Strings::CStr::Z("The 3 knobs for VHold, IHold, and VP should not be used!"), Strings::CStr::Z(""),
                Strings::CStr::Z(""), Strings::CStr::Z("Ok"), 3);
  s.VHoldRef = s.VHold;
  s.IHoldRef = s.IHold;
  s.VpRef = s.Vp;
  // Counted from the moment the alert is closed, so a long open alert does not use up the pause.
  NextAlertTime = Now() + NoAlertPeriod;
}

}  // namespace

// The low-frequency clamp modes count as current clamp, so anything but VC agrees with recording
// mode 4. Modes above 4 have nothing to compare and agree.
bool CompareMode() {
  if (NoBoard()) return true;
  const uint8_t recording = StimBase::State.RecordingMode;
  if (recording == 4) return ActiveState.Mode != ModeVC;
  if (recording <= 3) return ActiveState.Mode == ModeVC;
  return true;
}

// The mode alert calls this repeatedly, and TRUE ends the alert. Under local control the program
// follows as soon as the user turns the amplifier's switch, which makes the modes agree and closes
// the alert.
bool CompareAndSetMode() {
  Poll_USB_Loop(false);
  if (!NoBoard() && !RemoteControl() && !CompareMode()) {
    StimBase::State.RecordingMode = ActiveState.Mode != ModeVC ? 4 : 3;
    AmplProcs::ActivateMode();
  }
  if (CompareMode()) return true;
  // The alert's polls ask for the mode every send delay: an amplifier that
  // has not answered for the link's time-out, or a link that is gone, ends
  // the alert (the caller tells the user).
  const double now = Now();
  if (Replies != RepliesSeen) {
    RepliesSeen = Replies;
    LastAnswer = now;
  }
  if (!Qor800_USB::IsOpen() || now - LastAnswer > TimeoutPeriod) Unanswered = true;
  return Unanswered;
}

// Gives 0 when the dialog cannot be set up. PeriodicTask reads 1 as Break, 2 as the wish to change
// the program's mode, and 3 as an end by CompareAndSetMode: the modes agree or the amplifier is
// silent.
int32_t ModeAlert() {
  static constexpr const char* kModes[7] = {"\"VC\"", "\"CC\"", "\"LFVC-100\"", "\"LFVC-30\"",
                                            "\"LFVC-10\"", "\"LFVC-3\"", "\"LFVC-1\""};
  const char* amplifier = ActiveState.Mode < 7 ? kModes[ActiveState.Mode] : " Unknown";
  const uint8_t recording = StimBase::State.RecordingMode;
  const char* program = recording == 4 ? "current clamp" : recording <= 3 ? "voltage clamp" : " Unknown";
  const std::string name = StimBase::ProgramName;
  const bool remote = RemoteControl();
  std::string middle, instruction;
  if (remote) {
    instruction = "Waiting for QOR800 to switch mode...";
  } else {
    middle = ("set " + name).substr(0, 16);
    instruction = "You must set either the QOR800 or " + name + ":";
  }
  if (!Qor8Dialog::InitDialog()) return 0;
  Unanswered = false;
  RepliesSeen = Replies;
  // Started afresh, or the time since an earlier alert would count as silence and end this one at
  // once.
  LastAnswer = Now();
  // Lets the alert's polls keep asking for the mode; without it a change at the amplifier would go
  // unnoticed.
  Comm.WaitFor = 1;
  const int32_t result = Qor8Dialog::ModeAlert(amplifier, program, instruction.c_str(), "Break", middle.c_str(),
                                               remote ? 0 : 2, remote, remote, &CompareAndSetMode);
  Comm.WaitFor = 0;
  return result;
}

void PeriodicTask() {
  // The link is served even during acquisition; the checks below, which may open alerts or
  // measure, are not run then.
  Poll_USB_Loop(true);
  if (!Active || StimBase::State.Acquiring) return;
  if (RemoteControl() && !ActiveState.Remote) {
    const int32_t answer = Choice("The QOR800 is not in REMOTE mode anymore!", "Deactivate", "Set Local", "Set Remote");
    if (answer == 2) {
      // the user chose local: a failed start says itself and leaves the amplifier inactive
      (void)InitQor800(false, "");
      return;
    }
    // Neither local nor remote: the driver stays inactive until it is initialised again.
    if (answer == 1) {
      Active = false;
      return;
    }
    (void)InitQor800(true, "");  // the user chose remote: a failed start says itself and leaves the amplifier inactive
  }
  if (NoBoard()) {
    SyncStateToTvn();
    return;
  }
  if (IgnoreMode) return;
  if (Vrl::Status() == 0) {
    Active = false;
    return;
  }
  // An amplifier that stopped answering during a mode alert: no mode check
  // until it answers again.
  if (Unanswered) return;
  // With alerts off nobody can be asked, so the program follows the amplifier as if that had been
  // chosen.
  bool follow = AlwaysSync || !ShowAlerts;
  const int32_t cursor = Mouse::GetCursorShape();
  for (;;) {
    if (CompareMode() || follow) break;
    if (RemoteControl()) {
      const double start = Now();
      while (!CompareMode() && !Quitting() && Qor800_USB::IsOpen() && Now() - start < SilentWaitPeriod) {
        Mouse::SetWaitCursor();
        // one event slice: the answer is whether an event came, the loop's period bounds the wait
        (void)PollEventLoop();
      }
    }
    if (CompareMode()) break;
    if (Quitting()) {
      // Quitting while the modes disagree: leave the step, changing nothing.
      Mouse::SetCursorShape(cursor);
      return;
    }
    // A link that is gone cannot bring the amplifier's mode: no alert waits
    // for it.
    if (!Qor800_USB::IsOpen()) Unanswered = true;
    // Stands for an end without a button, so a link that is gone leads straight to the message
    // below without opening the alert.
    int32_t answer = 3;
    if (!Unanswered) {
      Alert::Beep();
      answer = ModeAlert();
    }
    if (answer == 3 && Unanswered) {
      const std::string text = "QOR800 does not answer: its mode cannot be read. Please, check power and connections.";
      AlertLine(text.c_str());
      Alert::OK(Strings::CStr::Of(text));
      Mouse::SetCursorShape(cursor);
      // Unanswered stays set, so this message is not repeated at every call; the first reply
      // clears it.
      return;
    }
    if (answer == 0) {
      Alert::OK(Strings::CStr::Z("An unexpected error occurred."));
      Active = false;
      break;
    }
    if (answer == 2) {
      follow = true;
      break;
    }
    // Cancel leaves both marks unset, and the loop then compares the modes and asks again.
    if (answer == 1) {
      const std::string question = std::string("Do you want to:") + Alert::LF +
                                   "    - Ignore QOR800 mode settings; or " + Alert::LF +
                                   "    - Always syncronize " + StimBase::ProgramName + " to QOR800.";
      const int32_t choice = Alert::Choice(Strings::CStr::Z(question.c_str()), Strings::CStr::Z("Ignore"),
                                           Strings::CStr::Z("Always Sync"), Strings::CStr::Z("Cancel"), 3);
      if (choice == 1) {
        IgnoreMode = true;
        break;
      }
      if (choice == 2) {
        AlwaysSync = true;
        follow = true;
        break;
      }
    }
  }
  // Does nothing if the modes already agree, so it can run at every call while AlwaysSync is on.
  if (follow) FollowAmplifier();
  // a stimulus that does not reach the amplifier is said in its own alert or Notebook line
  if (Active) (void)VerifyStimFactor(false);
  // Active is tested again before each step, because the step before may have ended with the user
  // aborting.
  if (Active) KnobCheck();
  if (Active) SyncStateToTvn();
  Mouse::SetCursorShape(cursor);
}

}  // namespace Qor800Ampl
