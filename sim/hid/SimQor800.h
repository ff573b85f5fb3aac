// SimQor800: a simulated model-800 amplifier on SimHid (vendor SimHid::kVendor,
// product 4099). It keeps the amplifier's settings and answers text commands
// as the device does: a query "get_<key>" with "get_<key> <value>", a set
// "set_<key> <value>" with its echo, "soft_reset" with the reset defaults and
// "soft_reset". Under local control only "set_remote" is taken; other sets
// are answered with the present value. While an automatic compensation runs
// every set or auto command is refused with "unit_busy <command>".
//
// Replies are due `Latency` seconds after the command on SimHid's clock.
// Tests drive the front panel (mode switch, knobs, remote switch), lose
// replies, inject garbage reports or a spontaneous "hard_reset", unplug the
// device and make sends hang.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SimQor800 {

struct Settings {
  std::string serial = "123456C";
  std::string revision = "2.10";
  std::string mode = "vc";        // vc, cc, lfvc100 ... lfvc1
  std::string extstim = "20e-6";  // 20e-6, 2e-6, off
  double gain = 1.0, filter = 3000, vhold = 0, ihold = 0, vp = 0, lfvc = 0;
  double vmon = 0, imon = 0, noise = 0;
  double cfast = 0, tfast = 0, cslowrange = 0, cslowvalue = 0;
  double rseries = 5e6, rscomp = 0, rsrange = 0;
  bool remote = false, clipping = false;
};

// Removes a device added before and adds a new one to SimHid (which must
// have been reset and installed by the caller); gives its SimHid id.
int32_t Add();
void Reset();

// The amplifier's present settings (tests read and change them directly).
Settings& State();

void SetLatency(double seconds);
// Commands are taken but not answered while lost is set.
void SetLoseReplies(bool lost);
// "auto_cslow on" and "auto_cfast on" run this long (virtual seconds).
// The amplifier holds its replies: it takes every command and answers none
// until Release, which sends the held replies in their order (late, as a
// busy amplifier does). The watcher, when given, runs once, when the first
// reply is held: a test requests its stop there, with the driver inside the
// exchange.
void Hold(void (*watcher)());
void Release();
int32_t HeldCount();
void SetAutoDuration(double seconds);
bool AutoRunning();

// Front-panel actions: the change is reported by the next "get_change".
void TurnModeSwitch(const std::string& mode);
void TurnKnob(const std::string& key, double value);  // "vhold", "ihold", "vp", "gain", "filter"
void SetRemoteSwitch(bool remote);

// Reports sent by the device on its own, due now.
void SendReport(const std::string& bytes);
void SendHardReset();  // defaults, local control, "hard_reset"

// The EXT. STIM path, as an input source of the interface simulator
// (VrlSim_SetInputSource): the V-monitor, on physical input `vmonInput`,
// follows the stimulus output that the simulator loops back to that input
// (gain 1) while the stimulus input is connected and EXT. STIM is not off,
// and half of it otherwise; every other input keeps its loopback.
void AttachStimPath(int32_t vmonInput);
void SetStimConnected(bool connected);
int16_t InputSource(void* context, int32_t kind, int32_t input, int16_t loopback, double time);

// The amplifier's USB cable pulled out and plugged in again (the amplifier
// keeps its settings: it has a power supply of its own).
void Unplug();
void PlugIn();

// Commands received so far, oldest first.
std::vector<std::string> Commands();

}  // namespace SimQor800
