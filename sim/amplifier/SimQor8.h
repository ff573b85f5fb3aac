// SimQor8: the simulated model-8 amplifier on the main digital port of the
// simulated interface (port 8 of the Vrl16/18 simulator, its digital input
// 16 and the analog inputs).
//
// The amplifier takes a remote word when the strobe (bit 14) of the port
// falls; the word's bits 0x3EE0 name the command: remote on or off, a
// recording mode, a gain step followed by its range, a filter. Set words
// count only while the amplifier is in remote control; in local control
// the front panel rules (mode switch, gain and filter knobs). The status
// word answers on digital input 16: bits 0-4 the gain, 5-7 the mode, 10
// the remote flag, 11-14 the filter.
//
// Board variants: 'A' reports a gain other than the one set while in
// current clamp, 'B' and 'C' report what was set, 'D' (no current clamp)
// echoes output bit 8 of the port on input bit 9 and refuses current-clamp
// modes. A dead amplifier (switched off) takes nothing and reads 0; with its
// cable pulled from the port it takes nothing and the open inputs read all
// ones; a broken status line reads 1 whatever the amplifier shows on it.
//
// The V-monitor input answers the loop-back value of the stimulus output
// times a settable gain (about +1 when connected, -1 with the stimulus
// scaling inverted, about 0 when not connected).
//
// Not thread-safe: the interface simulator calls it under its own lock.
#pragma once

#include <cstdint>
#include <vector>

namespace SimQor8 {

// The port and inputs the amplifier uses on the Vrl16/18 simulator.
inline constexpr int32_t kPort = 8, kStatusInput = 16;
// The mode code shown while the front-panel mode switch turns.
inline constexpr uint8_t kTurningMode = 6;

// Variant 'B', alive, local control with the remote switch on, mode "VC",
// gain index 7, filter index 11, V-monitor gain 1 on input 0.
void Reset();

// The Vrl simulator's hooks (VrlSim_SetDigitalListener, SetInputSource).
void VrlListener(void* context, int32_t kind, int32_t port, uint16_t word, double time);
int16_t VrlInput(void* context, int32_t kind, int32_t input, int16_t loopback, double time);

// The status word as the amplifier shows it at a time.
uint16_t StatusWord(double time);

// ---- the amplifier ----
void SetVariant(char letter);
void SetDead(bool dead);
void SetCablePulled(bool pulled);
// Status bits stuck at 1 (0: none).
void SetStuckBits(uint16_t bits);
// The front panel's remote switch: off forces local control.
void SetRemoteSwitch(bool on);
// Turns the front-panel mode switch to a mode at `time`: the status shows
// kTurningMode until `time + turning`, then the mode. Only in local control.
void TurnModeSwitch(uint8_t mode, double time, double turning);
// The gain and filter knobs (local control only).
void SetGainKnob(uint8_t gainIndex);
void SetFilterKnob(uint8_t filterIndex);
// The V-monitor: its analog input and its gain against the loop-back value.
void SetVMonitor(int32_t input, double gain);

// ---- what the amplifier holds ----
bool Remote();
uint8_t Mode();
uint8_t GainIndex();
uint8_t FilterIndex();
// The headstage as the amplifier sets it: the current output's gain (V/A)
// and bandwidth (Hz) of the gain and filter it holds; the current-clamp
// modes (3 "I = 0", 4 and 5) let the pipette float; the external command's
// sensitivity, in voltage clamp 0.1 V per volt (0.2 on variant 'D'), in
// current clamp 10 nA per volt in the low gain range and 100 pA per volt
// above it (none in "I = 0").
double CurrentGain();
double FilterHz();
bool CurrentClamp();
double VCSensitivity();
double CCSensitivity();
// The remote words taken, in order (bits 0x3EE0 only), ignored ones too.
const std::vector<uint16_t>& Words();
void ClearWords();

}  // namespace SimQor8
