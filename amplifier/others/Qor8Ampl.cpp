// Qor8Ampl: see Qor8Ampl.h.
#include "amplifier/others/Qor8Ampl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/control/Qor8Base.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/others/Qor8Dialog.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Qor8Ampl {

bool Active = false;
bool IgnoreMode = false, AlwaysSync = false, IllegalMode = false;
bool WriteDebug = false, WriteProtocol = false;
bool& SearchMode = Qor8Calls::SearchMode;
bool& FastCCMode = Qor8Calls::FastCCMode;

namespace {

using BravikQ9Base::kItemFilter2;
using BravikQ9Base::kItemGain;
constexpr int32_t kItemFastCC = 137, kItemSearch = 165;
constexpr double kBandwidths[Qor8Base::kLastFilter + 1] = {100,  300,  500,   700,   1000,  3000,
                                                           5000, 7000, 10000, 20000, 30000, 100000};
constexpr double kShortWait = 0.1, kRetryWait = 2.0, kTurningTime = 1.0;
// The check-sum line: "CRC" and blanks when created, "CRC " and 12 digits at
// close; always exactly this many characters before its line end.
constexpr int32_t kCrcLineLength = 16;

IOBase::ByteFile ProtocolHandle;
bool Initialized = false;
// The last status word read was none the amplifier shows (said once).
bool Unanswered = false;

bool Remote() { return Setup::Settings.ActiveAmpl == 5; }
bool IsTol8() { return Setup::Settings.AmplVersion == 'D'; }
bool Quitting() { return StimBase::State.ProgramStatus >= 5; }

std::string Fixed(std::string text) {
  if (!IsTol8()) return text;
  for (size_t at = text.find("QOR8"); at != std::string::npos; at = text.find("QOR8", at + 4))
    text.replace(at, 4, "Tol8");
  return text;
}

std::string Bits(uint16_t word) {
  std::string s(16, '0');
  for (int32_t i = 0; i < 16; ++i)
    if ((word & (1u << (15 - i))) != 0) s[static_cast<size_t>(i)] = '1';
  return s;
}

void DebugLine(const std::string& text) {
  if (WriteDebug) TermIO::WriteLine(Strings::CStr::Of(text));
}

void AlertLine(const std::string& text) { TermIO::WriteAlertLine(Strings::CStr::Of(text)); }

// Logs a message and shows it with the buttons; the button's number.
int32_t Ask(const std::string& text, const char* b1, const char* b2, const char* b3, int32_t defaultButton) {
  const std::string message = Fixed(text);
  AppendToLog(message.c_str());
  Alert::Beep();
  return Alert::Choice(Strings::CStr::Of(message), Strings::CStr::Z(b1), Strings::CStr::Z(b2), Strings::CStr::Z(b3),
                       defaultButton);
}

DialogTypes::DialogItem* Item(int32_t item) {
  if (!BravikQor9::WindowExists) return nullptr;
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown ? it : nullptr;
}

void Redraw(int32_t item) {
  if (Item(item) != nullptr) ModDialog::UpdateItem(Qor9Base::Dialog, item);
}

void SendBits(uint16_t word) {
  if (StimBase::State.AmplifierKind == Qor8::kModel8) Qor8Base::SendToQor8(word);
}

uint16_t ReadDigitalPort() {
  Monitor::AllAdc();
  return static_cast<uint16_t>(StimBase::State.DigitalIn);
}

bool DecodeRemote(uint16_t word) {
  DebugLine("QOR8 - GetRemote: " + Bits(word) + " -> " + Bits(word & 0x0400));
  return Active ? Qor8Base::DecodeRemote(word) : Remote();
}

uint8_t DecodeMode(uint16_t word) {
  DebugLine("QOR8 - GetMode  : " + Bits(word) + " -> " + Bits(word & 0x00E0));
  return Qor8Base::DecodeMode(word);
}

bool SetRemote(bool on) {
  const uint16_t word = Qor8Base::EncodeRemote(on);
  DebugLine("QOR8 - SetRemote: " + Bits(word));
  SendBits(word);
  KdrlBoards::Wait(kShortWait);
  return DecodeRemote(ReadDigitalPort()) == on;
}

void DoSetMode(uint8_t code) {
  const uint16_t word = Qor8Base::EncodeMode(code);
  DebugLine("QOR8 - SetMode  : " + Bits(word));
  SendBits(word);
}

void DoSetGain(uint8_t index) {
  uint16_t step = 0, range = 0;
  Qor8Base::EncodeGain(index, step, range);
  DebugLine("QOR8 - SetGain  : " + Bits(step) + " - " + Bits(range));
  SendBits(step);
  SendBits(range);
}

// Whether a status word is the amplifier's answer. A word no amplifier shows
// (switched off, cable pulled, a broken line) is never taken for a gain or
// a filter: the recorded current stays scaled with the gain last read. The
// Notebook says so once, until the amplifier answers again.
[[nodiscard]] bool Answered(uint16_t word) {
  if (Qor8Base::Answers(word)) {
    Unanswered = false;
    return true;
  }
  if (!Unanswered) {
    Unanswered = true;
    const std::string text = Fixed("QOR8 does not answer: gain and filter stay as last read. Please, check power and connections.");
    AppendToLog(text.c_str());
    AlertLine(text);
  }
  return false;
}

uint8_t DecodeFilter(uint16_t word) {
  DebugLine("QOR8 - GetFilter: " + Bits(word) + " -> " + Bits(word & 0x7800));
  Lookups::SettingsParam& bw = Lookups::Named(Lookups::kBandwidth);
  if (!Answered(word)) return BandwidthToFilter(bw.Value);
  const uint8_t index = Qor8Base::DecodeFilter(word);
  bw.Value = bw.LastValue = kBandwidths[index];
  return index;
}

void DecodeGain(uint16_t word, double& scale) {
  DebugLine("QOR8 - GetGain  : " + Bits(word) + " -> " + Bits(word & 0x001F));
  if (!Answered(word)) return;
  const uint8_t index = Qor8Base::DecodeGain(word);
  const double gain = Qor8Base::GainOfIndex(index);
  scale = gain > 0 ? 1 / gain : 1.0;
  Setup::Settings.CCStimScale = Qor8Base::GetCCStimScale(index);
}

// Clears the search and fast flags, then tells whether the word's mode is
// one the program's recording mode runs in (setting the flag it implies).
bool GetAndCompareMode(uint16_t word, uint8_t& code) {
  SearchMode = false;
  FastCCMode = false;
  code = DecodeMode(word);
  const uint8_t recording = StimBase::State.RecordingMode;
  if (recording == 4) {
    if (code == 5) FastCCMode = true;
    return code == 4 || code == 5;
  }
  if (recording <= 3) {
    if (code == 1) SearchMode = true;
    return code == 1 || code == 2;
  }
  return true;
}

bool Matches(uint16_t word) {
  uint8_t code = 0;
  return GetAndCompareMode(word, code);
}

bool SyncToQor8(uint8_t code) {
  if (code == 1 || code == 2) {
    StimBase::State.RecordingMode = 3;
    return true;
  }
  if (code >= 3 && code <= 5) {
    StimBase::State.RecordingMode = 4;
    return true;
  }
  return false;
}

// The mode alert closes by itself once the disagreement is gone or has
// changed its kind (legal to illegal or back).
bool ExitModeAlert() {
  const uint16_t word = ReadDigitalPort();
  uint8_t code = 0;
  const bool match = GetAndCompareMode(word, code);
  const bool legal = code == 1 || code == 2 || code == 4 || code == 5;
  return legal ? (IllegalMode || match) : !IllegalMode;
}

// The mode alert; `nobody` tells that no one could answer it (no screen,
// or an unattended run) and the answer is the question's default.
int32_t ModeAlert(uint8_t code, bool& nobody) {
  nobody = false;
  static constexpr const char* kAmplifierModes[6] = {"\"TEST\"", "\"SEARCH\"", "\"VC\"",
                                                     "\"CC\" (should be \"CC+Comm\")", "\"CC+Comm\"", "\"CCFast\""};
  const char* amplifier = code < 6 ? kAmplifierModes[code] : " Unknown";
  const uint8_t recording = StimBase::State.RecordingMode;
  const char* program = recording == 4 ? "\"C-Clamp\"" : recording <= 3 ? "voltage clamp" : " Unknown";
  const std::string name = StimBase::ProgramName;
  std::string middle, instruction;
  int32_t defaultButton = 0;
  if (code == 1 || code == 2 || code == 4 || code == 5) {
    IllegalMode = false;
    defaultButton = 2;
    middle = ("set " + name).substr(0, 15);
    instruction = Fixed("You must set either the QOR8 or " + name + ":");
  } else {
    IllegalMode = true;
    instruction = Fixed("You must set the QOR8 to \"VC\" or \"CC_Comm\"");
  }
  std::string message = Fixed(std::string("QOR8 is set to:  ") + amplifier + Alert::LF + name + " is set to:  " +
                              program + Alert::LF + "    " + instruction);
  if (message.size() > 127) message.resize(127);
  AppendToLog(message.c_str());
  Amplifier::StopTestDovur();
  // The alert window waits for a button or for the amplifier to change:
  // in an unattended run it would wait for ever, so the question is asked
  // where it takes its default (as it does without a screen).
  if (!Alert::Unattended && Qor8Dialog::InitDialog())
    return Qor8Dialog::ModeAlert(amplifier, program, instruction.c_str(), "Break", middle.c_str(), defaultButton,
                                 false, false, &ExitModeAlert);
  Alert::Beep();
  const int32_t answer = Alert::Choice(Strings::CStr::Of(message), Strings::CStr::Z("Break"),
                                       Strings::CStr::Of(middle), Strings::CStr::Z("Read again"), defaultButton);
  nobody = Alert::ChoiceDefaulted;
  return answer;
}

// The mode cycles of the status check; leaves early when the program quits.
void ModeCycles(uint16_t kept) {
  for (;;) {
    if (Matches(kept)) return;
    if (WriteDebug) Alert::Beep();
    KdrlBoards::Wait(kShortWait);
    kept = ReadDigitalPort();
    uint8_t code = 0;
    if (GetAndCompareMode(kept, code)) return;
    if (code == Qor8Base::kNoMode) {
      // the mode switch is turning: wait for it to settle
      if (WriteDebug) Alert::Beep();
      for (double waited = 0; code == Qor8Base::kNoMode && waited < kTurningTime; waited += kShortWait) {
        KdrlBoards::Wait(kShortWait);
        kept = ReadDigitalPort();
        if (GetAndCompareMode(kept, code)) return;
      }
    }
    if (AlwaysSync && SyncToQor8(code)) return;
    if (Quitting()) return;
    Alert::Beep();
    bool nobody = false;
    const int32_t answer = ModeAlert(code, nobody);
    if (Quitting()) return;
    if (answer == 2) {
      kept = ReadDigitalPort();
      uint8_t now = 0;
      // the answer is whether the modes agree; only the mode read into now is wanted here
      (void)GetAndCompareMode(kept, now);
      if (SyncToQor8(now)) {
        kept = ReadDigitalPort();
        // the answer is whether the modes agree; only the mode read into now is wanted here
        (void)GetAndCompareMode(kept, now);
        return;
      }
    } else if (answer == 1) {
      const std::string name = StimBase::ProgramName;
      const int32_t choice = Ask(std::string("Do you want to:") + Alert::LF + "    - Ignore QOR8 mode settings; or " +
                                     Alert::LF + "    - Always syncronize " + name + " to QOR8.",
                                 "Ignore", "Always Sync", "Cancel", 3);
      if (choice == 1) {
        IgnoreMode = true;
        kept = ReadDigitalPort();
        (void)Matches(kept);  // the user chose to ignore the mode: whether it matches does not matter any more
        return;
      }
      if (choice == 2) {
        IgnoreMode = false;
        AlwaysSync = true;
      }
    }
    // Nobody answered: asking again at once would ask for ever (an illegal
    // mode has no default to act on). The next status check asks again.
    if (nobody) return;
  }
}

}  // namespace

// ---- filter ----

uint8_t BandwidthToFilter(double f) {
  if (f < 800) return f < 200 ? 0 : f < 400 ? 1 : f < 600 ? 2 : 3;
  if (f < 8000) return f < 2000 ? 4 : f < 4000 ? 5 : f < 6000 ? 6 : 7;
  return f < 15000 ? 8 : f < 25000 ? 9 : f < 50000 ? 10 : 11;
}

int32_t BandwidthToEnum(double) {
  const uint8_t index = BandwidthToFilter(Lookups::Named(Lookups::kBandwidth).Value);
  if (DialogTypes::DialogItem* it = Item(kItemFilter2)) (void)DialogTypes::StoreReal(*it, index);  // a whole number into the item's own value: it cannot be refused
  return index;
}

double GetFilter() {
  const uint8_t index = DecodeFilter(static_cast<uint16_t>(StimBase::State.DigitalIn));
  if (DialogTypes::DialogItem* it = Item(kItemFilter2)) {
    if (std::lround(DialogTypes::ValueAsReal(*it)) != index) {
      (void)DialogTypes::StoreReal(*it, index);  // a whole number into the item's own value: it cannot be refused
      ModDialog::UpdateItem(Qor9Base::Dialog, kItemFilter2);
    }
  }
  if (StimBase::State.RecordingMode == 4 && Setup::Settings.ActiveAmpl == 6 && index > 6 && Vrl::Status() != 0)
    AlertLine(Fixed("Please reduce the QOR8 current bandwidth to 5kHz or lower in CC-mode!"));
  return Lookups::Named(Lookups::kBandwidth).Value;
}

void SetFilter() {
  if (!Active || !Remote()) return;
  const uint16_t word = Qor8Base::EncodeFilter(BandwidthToFilter(Lookups::Named(Lookups::kBandwidth).Value));
  DebugLine("QOR8 - SetFilter: " + Bits(word));
  SendBits(word);
  DecodeFilter(ReadDigitalPort());
}

// ---- gain ----

double GetGain() {
  Lookups::SettingsParam& gain = Lookups::IGain();
  DecodeGain(static_cast<uint16_t>(StimBase::State.DigitalIn), gain.Value);
  gain.LastValue = gain.Value;
  return gain.Value;
}

bool SetGain() {
  if (!BravikQor9::WindowExists) return false;
  if (Remote()) {
    const DialogTypes::DialogItem* it = Item(kItemGain);
    const long entry = it != nullptr ? std::lround(DialogTypes::ValueAsReal(*it)) : 0;
    const uint8_t index = static_cast<uint8_t>(entry >= 0 && entry <= Qor8Base::kLastGain ? entry : 0);
    if (Active) {
      DoSetGain(index);
      Lookups::SettingsParam& gain = Lookups::IGain();
      DecodeGain(ReadDigitalPort(), gain.Value);
      gain.LastValue = gain.Value;
    } else {
      Setup::Settings.CCStimScale = Qor8Base::GetCCStimScale(index);
    }
  }
  AmplGain::Update();
  return true;
}

// ---- mode ----

void SetMode(uint8_t) {
  if (!Active || !Remote()) return;
  const uint8_t recording = StimBase::State.RecordingMode;
  uint8_t target = 0;
  if (recording == 4) {
    if (Q9Base::BoardVersion == 'D' || IsTol8()) {
      const std::string text = "Error: Tol8 cannot be set to CC-mode.";
      AppendToLog(text.c_str());
      AlertLine(text);
      return;
    }
    SearchMode = false;
    DoSetMode(3);
    double volts = 0;
    Amplifier::OutputVoltage(Setup::Settings.HoldOut, volts);
    KdrlBoards::Wait(kShortWait);
    target = FastCCMode ? 5 : 4;
  } else if (recording <= 3) {
    target = SearchMode ? 1 : 2;
  } else {
    return;
  }
  DoSetMode(target);
  if (DecodeMode(ReadDigitalPort()) != target) {
    const std::string text = Fixed("Error in QOR8 - Mode could not be set.");
    AppendToLog(text.c_str());
    AlertLine(text);
  }
}

void Resync() {
  SetFilter();
  GetGain();
  (void)SetGain();  // without the amplifier window there is no gain list to send from; nothing to report
}

// ---- start-up ----

void FixupAmplifierName(char* text, int32_t capacity) {
  const std::string fixed = Fixed(text);
  std::strncpy(text, fixed.c_str(), static_cast<size_t>(capacity - 1));
  text[capacity - 1] = '\0';
}

void InitVariables() {
  Active = false;
  WriteDebug = TellTaleFile::Exists(Strings::CStr::Z("Q8Debug.On"));
  WriteProtocol = TellTaleFile::Exists(Strings::CStr::Z("Q8Protocol.On"));
  Q9Base::AmplKind = Q9Types::kModel8;
  Q9Base::BoardVersion = 'B';
  char letter = 0;
  if (Qor8::GetBoardVersionFromFile(letter)) {
    Q9Base::BoardVersion = letter;
    Setup::Settings.AmplVersion = letter;
  }
  Q9Types::State.AmplKind = Q9Base::AmplKind;
  Q9Types::State.BoardVersion = Q9Base::BoardVersion;
  Q9AD::Shutdown();
}

bool InitQor8(bool remote) {
  for (;;) {
    Active = true;
    IgnoreMode = false;
    AlwaysSync = false;
    DebugLine("QOR8 - In status: " + Bits(ReadDigitalPort()));
    if (SetRemote(true) && SetRemote(false) && SetRemote(true) && SetRemote(remote)) break;
    const int32_t answer = Ask("QOR8 communication failed!  Please, check power and connections.", "Exit",
                               Qor8::kDemoChoice, "Retry", 3);
    if (answer == 1) {
      Active = false;
      return false;
    }
    // With nobody there to answer, the default (Retry) would ask for ever:
    // go on with the amplifier inactive, as the demo button does.
    if (answer == 2 || Alert::ChoiceDefaulted) {
      Active = false;
      break;
    }
    if (Quitting()) {
      Active = false;
      return false;
    }
    KdrlBoards::Wait(kRetryWait);
  }
  if (remote) DoSetMode(2);
  return true;
}

char GetBoardVersion() {
  char letter = 0;
  if (Qor8::GetBoardVersionFromFile(letter)) return letter;
  // The detection writes whole words to the port: keep the user's bits.
  const uint16_t portWord = Vrl::GetDigitalOutState();
  const uint16_t before = ReadDigitalPort();
  const uint8_t mode = Qor8Base::DecodeMode(before), gain = Qor8Base::DecodeGain(before);
  const bool wasRemote = DecodeRemote(before);
  if (!SetRemote(true)) {
    const std::string text = "Cannot determine version: remote cannot be set.";
    AppendToLog(text.c_str());
    Alert::OK(Strings::CStr::Of(text));
    return 'B';
  }
  uint16_t readings[3] = {};
  const uint16_t words[3] = {0x4000, 0x4100, 0x4000};
  for (int32_t i = 0; i < 3; ++i) {
    Vrl::SetDigValue(words[i]);
    readings[i] = ReadDigitalPort();
  }
  Vrl::SetDigValue(portWord);
  if ((readings[0] & 0x0200) == 0 && (readings[1] & 0x0200) != 0 && (readings[2] & 0x0200) == 0) {
    letter = 'D';
  } else {
    DoSetMode(3);
    DoSetGain(0);
    letter = Qor8Base::DecodeGain(ReadDigitalPort()) != 0 ? 'A' : 'B';
  }
  if (mode != Qor8Base::kNoMode) DoSetMode(mode);
  DoSetGain(gain);
  // the answer is whether the port now reads as asked: the word written is restored either way
  (void)SetRemote(wasRemote);
  Vrl::SetDigValue(portWord);
  return letter;
}

bool Initialize(bool remote, char* text) {
  InitVariables();
  AppendToLog("QOR8 initialization...");
  const uint8_t board = Setup::Settings.ADBoard;
  if (board > 3) {
    AlertLine("unknown AD-board.");
    return false;
  }
  bool skip = false, exitProgram = false;
  QorInit::InitializeInterface(Q9Base::AmplKind, board, true, Strings::CStr::Z(text != nullptr ? text : ""), skip,
                               exitProgram);
  if (exitProgram) {
    Active = false;
    AppendToLog("AD-board initialization -> exit");
    return false;
  }
  if (skip) {
    Active = false;
    AppendToLog("AD-board initialization -> failed");
    return true;
  }
  Q9Base::AmplKind = Q9Types::kModel8;
  Q9Types::State.AmplKind = Q9Types::kModel8;
  char name[32] = {};
  QorInit::ToAmplifierName(Setup::Settings.ActiveAmpl, Setup::Settings.AmplVersion, false, name);
  std::strncpy(Q9Base::Title, name, sizeof Q9Base::Title - 1);
  Q9Base::Title[sizeof Q9Base::Title - 1] = '\0';
  AppendToLog("QOR8 initialization");
  if (!InitQor8(remote)) return false;
  // In demo mode nothing answers: no detection, no stimulus check.
  if (!Active) return true;
  const char letter = GetBoardVersion();
  Q9Base::BoardVersion = letter;
  Q9Types::State.BoardVersion = letter;
  Setup::Settings.AmplVersion = letter;
  for (;;) {
    const double gain = Q9Measure::Gain(Setup::Settings.HoldOut, Setup::Settings.VoltageIn, 1.0, false, 0);
    if (gain > 0.9) break;
    std::string message;
    if (gain < -0.9) {
      message = std::string("Stimulus Scaling is set to -0.1.") + Alert::LF + "Please switch it to +0.1 !";
    } else {
      TermIO::WriteString(Strings::CStr::Z("gain [V-monitor] = "));
      TermIO::WriteRealFixed(gain, 11, 2);
      TermIO::WriteLn();
      message = std::string("Either STIM SCALING is set to OFF; or") + Alert::LF + "DAC[" +
                std::to_string(Setup::Settings.HoldOut) + "] is not connected to STIM-INPUT; or" + Alert::LF +
                "ADC[" + std::to_string(Setup::Settings.VoltageIn) + "] is not connected to \"Vcomm MONITOR\".";
    }
    // Measure again only on a user's word: with nobody there to answer, the
    // default (Retry) would measure the same wiring for ever.
    if (Ask(message, "Continue", "", "Retry", 3) != 3 || Alert::ChoiceDefaulted || Quitting()) break;
  }
  Amplifier::SetVHold();
  return true;
}

// ---- status check ----

void PeriodicTask() {
  if (IgnoreMode || !Active || StimBase::State.MacroRunning) return;
  const uint8_t status = Vrl::Status();
  if (status == 0) {
    Active = false;
    return;
  }
  if (status != 1) return;
  // a handshake that did not answer says so in the Notebook itself
  (void)Answered(static_cast<uint16_t>(StimBase::State.DigitalIn));
  if (Remote() && !Qor8Base::DecodeRemote(static_cast<uint16_t>(StimBase::State.DigitalIn))) {
    const int32_t answer =
        Ask("The QOR8 is not in REMOTE mode anymore!", "Deactivate", "Set Local", "Set Remote", 3);
    if (answer == 1) {
      Active = false;
      return;
    }
    if (answer == 2) {
      (void)InitQor8(false);  // the user chose local: FALSE is the user's "Exit", which the handshake handles
      return;
    }
    if (!InitQor8(true)) return;
  }
  const uint8_t recording = StimBase::State.RecordingMode;
  const bool fast = FastCCMode, search = SearchMode;
  ModeCycles(static_cast<uint16_t>(StimBase::State.DigitalIn));
  if (fast != FastCCMode) Redraw(kItemFastCC);
  if (search != SearchMode) Redraw(kItemSearch);
  if (recording != StimBase::State.RecordingMode) AmplProcs::ActivateMode();
}

void ShutdownHardware() {
  // shutting down: the port word is written either way; nothing left to do on a mismatch
  if (Active) (void)SetRemote(false);
}

// ---- protocol log ----

void AppendToLog(const char* text) {
  if (!WriteProtocol) return;
  bool ok = true;
  if (!ProtocolHandle.isOpen) {
    const Strings::CStr name = Strings::CStr::Z(kProtocolFile);
    int32_t length = 0;
    if (IOFiles::Lookup(name, length)) {
      ok = IOBytes::Open(name, nullptr,
                         IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenAppend | IOBase::OpenShared,
                         ProtocolHandle);
    } else {
      ok = IOBytes::Open(name, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenShared,
                         ProtocolHandle);
      if (ok) {
        char first[kCrcLineLength + 1];
        std::snprintf(first, sizeof first, "%-16s", "CRC");
        int32_t count = kCrcLineLength;
        ok = IOBytes::SetPosition(ProtocolHandle, IOBytes::FromStart, 0) && IOBytes::WriteLine(ProtocolHandle, count, first);
      }
    }
  }
  if (ok) {
    char date[40] = {};
    RealTime::ToAltDate(RealTime::GetTime(), date, true, true);
    // Every line names the amplifier as the messages do ("Tol8" for 'D').
    std::string line = std::string(date) + "   " + Fixed(text);
    if (line.size() > 127) line.resize(127);
    int32_t count = static_cast<int32_t>(line.size());
    ok = IOBytes::SetPosition(ProtocolHandle, IOBytes::FromEnd, 0) && IOBytes::WriteLine(ProtocolHandle, count, line.c_str());
  }
  if (!ok) {
    char error[128] = {};
    IOFiles::Message(IOFiles::GetError(), error);
    AlertLine(std::string("Q8Protocol error: ") + error);
  }
}

void CloseLog() {
  if (!ProtocolHandle.isOpen) return;
  const uint32_t crc = TextFile::ComputeCRC(ProtocolHandle);
  // Exactly the 16 characters of the first line: its line end stays as it
  // was written, whatever line end the file layer uses now.
  char line[kCrcLineLength + 1];
  std::snprintf(line, sizeof line, "CRC %12X", static_cast<unsigned>(crc));
  int32_t count = kCrcLineLength;
  const bool stamped = IOBytes::WriteAt(ProtocolHandle, 0, count, line) && count == kCrcLineLength;
  // A failed close can mean the log's last lines never reached the disk.
  if (!IOBytes::Close(ProtocolHandle) || !stamped) {
    char error[128] = {};
    IOFiles::Message(IOFiles::GetError(), error);
    AlertLine(std::string("Q8Protocol error: ") + error);
  }
}

void Shutdown() { CloseLog(); }

void InitModule() {
  Active = IgnoreMode = AlwaysSync = IllegalMode = false;
  Unanswered = false;
  WriteDebug = WriteProtocol = false;
  SearchMode = FastCCMode = false;
  if (ProtocolHandle.isOpen) (void)IOBytes::Close(ProtocolHandle);  // CloseLog closed a log in use; a handle left here had nothing written
  ProtocolHandle = IOBase::ByteFile{};
}

void ModuleInit() {
  if (Initialized) return;
  Initialized = true;
  Qor8Base::ModuleInit();
  Qor8Dialog::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  Q9Base::ModuleInit();
  Q9Measure::ModuleInit();
  TellTaleFile::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace Qor8Ampl
