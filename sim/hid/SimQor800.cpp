/*
 * Plays a model-800 amplifier that takes text commands over a simulated USB device. Add clears the
 * state, registers the device and hooks in Respond, which SimHid then calls with each command;
 * Respond reads or changes the shared settings and passes its answer to Reply, which drops it,
 * holds it or queues it on SimHid's clock. The front-panel functions change the same settings
 * directly and queue the changed key for get_change. All state is file-level, so there is one
 * amplifier at a time.
 */
#include "sim/hid/SimQor800.h"

#include <charconv>
#include <cstdlib>
#include <deque>
#include <map>

#include "sim/hid/SimHid.h"

namespace SimQor800 {

namespace {

// -1 while no device is added; SendReport, Unplug, PlugIn and Commands test for it before they
// call SimHid.
int32_t Id = -1;
Settings Now;
double Latency = 0.002;
bool Lost = false;
// Held: commands are taken, their replies kept until Release; the watcher
// runs once, at the first command held.
bool Held = false;
void (*HeldWatcher)() = nullptr;
std::vector<std::string> HeldReplies;
double AutoDuration = 2.0;
// End time on SimHid's clock, negative when no compensation was started. Readers compare it with
// the present time, so a compensation ends by the clock alone and nothing has to clear this.
double AutoEnd = -1;
std::deque<std::string> Changes;  // front-panel changes not yet reported
int32_t VmonInput = -1;
bool StimConnected = true;

// Six significant digits whatever the locale: 3000 gives "3000", but 5e6 gives "5e+06", because
// its exponent reaches the precision.
std::string Number(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

// Parses a whole text as a number, locale-free.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: from_chars stops without an error at the first character it cannot use,
  // so "10x" is caught only by the end pointer.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Points into the live settings, so callers both read and write through it; null tells them the
// key is not numeric and may be one of the text or switch keys.
double* NumberField(const std::string& key) {
  static const std::map<std::string, double Settings::*> fields = {
      {"gain", &Settings::gain},       {"filter", &Settings::filter},
      {"vhold", &Settings::vhold},     {"ihold", &Settings::ihold},
      {"vp", &Settings::vp},           {"lfvc", &Settings::lfvc},
      {"vmon", &Settings::vmon},       {"imon", &Settings::imon},
      {"noise", &Settings::noise},     {"cfast", &Settings::cfast},
      {"tfast", &Settings::tfast},     {"cslowrange", &Settings::cslowrange},
      {"cslowvalue", &Settings::cslowvalue}, {"rseries", &Settings::rseries},
      {"rscomp", &Settings::rscomp},   {"rsrange", &Settings::rsrange}};
  const auto it = fields.find(key);
  return it != fields.end() ? &(Now.*(it->second)) : nullptr;
}

// The value text of a key; FALSE for a key the device does not know.
bool Value(const std::string& key, std::string& text) {
  if (double* field = NumberField(key)) {
    text = Number(*field);
  } else if (key == "mode") {
    text = Now.mode;
  } else if (key == "extstim") {
    text = Now.extstim;
  } else if (key == "remote") {
    text = Now.remote ? "on" : "off";
  } else if (key == "clipping") {
    text = Now.clipping ? "on" : "off";
  } else if (key == "serialno") {
    text = Now.serial;
  } else if (key == "revision") {
    text = Now.revision;
  } else {
    return false;
  }
  return true;
}

bool ValidMode(const std::string& mode) {
  return mode == "vc" || mode == "cc" || mode == "lfvc100" || mode == "lfvc30" || mode == "lfvc10" ||
         mode == "lfvc3" || mode == "lfvc1";
}

bool Apply(const std::string& key, const std::string& value) {
  double number = 0;
  if (double* field = NumberField(key)) {
    // Meter readings can be queried but not set. Parsing into a local first keeps the old setting
    // when the text is not a number.
    if (key == "vmon" || key == "imon" || key == "noise" || !ParseNumber(value, number)) return false;
    *field = number;
    return true;
  }
  if (key == "mode" && ValidMode(value)) {
    Now.mode = value;
    return true;
  }
  // Compared as text, not as numbers: "2e-06" is refused although it equals "2e-6".
  if (key == "extstim" && (value == "20e-6" || value == "2e-6" || value == "off")) {
    Now.extstim = value;
    return true;
  }
  return false;
}

void SoftDefaults() {
  Now.gain = 1.0;
  Now.mode = "vc";
  Now.filter = 3000;
  Now.extstim = "20e-6";
  Now.cfast = Now.tfast = Now.cslowrange = Now.cslowvalue = 0;
  Now.rseries = 5e6;
  Now.rscomp = Now.rsrange = 0;
  Now.clipping = false;
  AutoEnd = -1;
}

void Reply(const std::string& text) {
  if (Lost) return;
  if (Held) {
    HeldReplies.push_back(text);
    if (HeldWatcher != nullptr) {
      // Cleared before the call, so a reply held while the watcher runs cannot start it again, and
      // a new watcher it installs through Hold is not wiped. The reply is already stored, so
      // HeldCount includes it.
      void (*watcher)() = HeldWatcher;
      HeldWatcher = nullptr;
      watcher();
    }
    return;
  }
  SimHid::QueueReport(Id, text, SimHid::Now() + Latency);
}

// The order of the tests carries the rules: queries come first and work while busy or under local
// control, the busy refusal comes before set_remote, and set_remote comes before the local-control
// test, or remote control could never be switched on by command.
void Respond(const std::string& command) {
  // The keyword, and the value after the blanks that follow it (a number
  // comes right-aligned in its field, so a positive one has two).
  const size_t blank = command.find(' ');
  const std::string word = command.substr(0, blank);
  // For "set_vhold  10" the blank is at 9, the value starts at 11 and ends at 12, giving "10". A
  // command without a value, or with only blanks after the keyword, gives an empty one.
  const size_t start = blank == std::string::npos ? std::string::npos : command.find_first_not_of(' ', blank);
  const size_t stop = command.find_last_not_of(' ');
  const std::string value =
      start == std::string::npos ? std::string() : command.substr(start, stop - start + 1);
  const double now = SimHid::Now();
  const bool busy = AutoEnd >= 0 && now < AutoEnd;
  if (word == "get_change") {
    // The oldest front-panel change, else the remote state.
    std::string key = "remote";
    // Only keys are queued and the value is read now: two turns of one knob before a query give
    // two reports, both with the latest value.
    if (!Changes.empty()) {
      key = Changes.front();
      Changes.pop_front();
    }
    std::string text;
    (void)Value(key, text);  // an unknown key is answered with an empty value
    Reply("get_" + key + " " + text);
    return;
  }
  if (word.rfind("get_", 0) == 0) {
    std::string text;
    if (Value(word.substr(4), text)) Reply(word + " " + text);
    return;
  }
  if (busy && (word.rfind("set_", 0) == 0 || word.rfind("auto_", 0) == 0 || word == "soft_reset")) {
    Reply("unit_busy " + command);
    return;
  }
  if (word == "set_remote") {
    // Any other value leaves the switch alone; the reply then shows the state that still holds.
    if (value == "on" || value == "off") Now.remote = value == "on";
    Reply(std::string("set_remote ") + (Now.remote ? "on" : "off"));
    return;
  }
  if (!Now.remote) {
    // Local control: the front panel rules; the present value is reported.
    std::string text;
    // Automatic commands, soft_reset and unknown keys get no answer here.
    if (word.rfind("set_", 0) == 0 && Value(word.substr(4), text)) Reply(word + " " + text);
    return;
  }
  if (word == "soft_reset") {
    SoftDefaults();
    Reply("soft_reset");
    return;
  }
  if (word == "auto_cslow" || word == "auto_cfast") {
    // With a duration of 2, a command at time 10 is answered "on" after the latency and "off" at
    // 12, the moment from which commands are no longer refused as busy.
    AutoEnd = now + AutoDuration;
    Reply(word + " on");
    if (!Lost) SimHid::QueueReport(Id, word + " off", AutoEnd);
    return;
  }
  if (word == "auto_offset") {
    Now.vp = -0.0012;
    Reply("auto_offset " + Number(Now.vp));
    return;
  }
  if (word.rfind("set_", 0) == 0) {
    const std::string key = word.substr(4);
    std::string text;
    // The echo is built from the stored setting, not from the text received: "set_rseries 5000000"
    // is answered "set_rseries 5e+06". A refused value gets no reply.
    if (Apply(key, value) && Value(key, text)) Reply(word + " " + text);
  }
}

}  // namespace

void Reset() {
  Id = -1;
  VmonInput = -1;
  StimConnected = true;
  Now = Settings();
  Latency = 0.002;
  Lost = false;
  Held = false;
  HeldWatcher = nullptr;
  HeldReplies.clear();
  AutoDuration = 2.0;
  AutoEnd = -1;
  Changes.clear();
}

int32_t Add() {
  Reset();
  Id = SimHid::AddDevice(SimHid::kVendor, SimHid::kAmplifierProduct, 0x0100);
  SimHid::SetResponder(Id, &Respond);
  return Id;
}

Settings& State() { return Now; }
void SetLatency(double seconds) { Latency = seconds; }
void SetLoseReplies(bool lost) { Lost = lost; }
void Hold(void (*watcher)()) {
  Held = true;
  HeldWatcher = watcher;
}

void Release() {
  Held = false;
  HeldWatcher = nullptr;
  // The latency counts from the release, not from the command. All get the same delay in the order
  // held, and SimHid reads the report queued first among those due.
  for (const std::string& text : HeldReplies) SimHid::QueueReport(Id, text, SimHid::Now() + Latency);
  HeldReplies.clear();
}

int32_t HeldCount() { return static_cast<int32_t>(HeldReplies.size()); }

void SetAutoDuration(double seconds) { AutoDuration = seconds; }
bool AutoRunning() { return AutoEnd >= 0 && SimHid::Now() < AutoEnd; }

void TurnModeSwitch(const std::string& mode) {
  if (!ValidMode(mode)) return;
  Now.mode = mode;
  Changes.push_back("mode");
}

void TurnKnob(const std::string& key, double value) {
  double* field = NumberField(key);
  if (field == nullptr) return;
  *field = value;
  Changes.push_back(key);
}

void SetRemoteSwitch(bool remote) {
  Now.remote = remote;
  Changes.push_back("remote");
}

void SendReport(const std::string& bytes) {
  if (Id >= 0) SimHid::QueueReport(Id, bytes, SimHid::Now());
}

void SendHardReset() {
  // Serial number and revision belong to the unit and must survive; everything else, the remote
  // switch included, returns to its default.
  const Settings keep = Now;
  Now = Settings();
  Now.serial = keep.serial;
  Now.revision = keep.revision;
  Changes.clear();
  AutoEnd = -1;
  SendReport("hard_reset");
}

void AttachStimPath(int32_t vmonInput) { VmonInput = vmonInput; }
void SetStimConnected(bool connected) { StimConnected = connected; }

int16_t InputSource(void*, int32_t, int32_t input, int16_t loopback, double) {
  if (input != VmonInput) return loopback;
  // The halving truncates toward zero: 101 gives 50 and -101 gives -50.
  return StimConnected && Now.extstim != "off" ? loopback : static_cast<int16_t>(loopback / 2);
}

void Unplug() {
  if (Id >= 0) SimHid::Unplug(Id);
}
void PlugIn() {
  if (Id >= 0) SimHid::PlugIn(Id);
}

std::vector<std::string> Commands() { return Id >= 0 ? SimHid::Commands(Id) : std::vector<std::string>(); }

}  // namespace SimQor800
