// AmplInit: the amplifier's configuration keys and the change of amplifier.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace AmplInit {

// Reads (direction 0) or writes (any other direction) every "Ampl_" key and
// the two-electrode clamp's own keys through the settings codec pass that is
// open (TextFile). Reading corrects missing or non-positive time-outs to 8 s
// and missing Rs-compensation fractions (0.02) and sound settings (100 Hz
// per MOhm, volume 1). TRUE when the codec reports no error afterwards.
bool ProcessSettings(uint8_t direction);

// The probe-selector window's place, fetched before the keys are written;
// set by the window that keeps it, nil while no such window is installed.
using ProbeSelPlaceProc = void (*)();
extern ProbeSelPlaceProc GetProbeSelPlace;
// Scales the Probe Selectors window's stored place, just read, for the
// present screen (registered by the probe selectors).
extern ProbeSelPlaceProc ScaleProbeSelPlace;
// Enables the Protocol Editor's amplifier items (boards, probes, digital
// bits) for the amplifier in service; registered by the Protocol Editor.
extern void (*EnableProtocolItems)();
// Loads the shortcut keys of the menus and windows again, so that a rebuilt
// amplifier window and menu get the user's keys back; registered by the
// program shell.
extern void (*LoadKeyFile)();

// Brings the configured amplifier and interface into service: clears the
// per-board table, runs the start-up of the amplifier kind (with the
// interface when useHardware is set, else only the kinds' defaults), then
// re-synchronises channels, settings, lookup tables and test dovur. FALSE
// when a start-up failed or the interface kind is unknown ("unknown
// AD-board." in the Notebook).
[[nodiscard]] bool InitializeHardware(bool useHardware, bool atStart);
// Before the start-up of the kind, "Max.Stim.Traces" grows to the configured
// board count ("AmplBoards") and the interface is told its kind, board
// number and the FIFO to allocate: the state's maximum of stimulus points
// times its number of stimulus traces.
[[nodiscard]] bool DoInitializeHardware(bool useHardware, bool reinitialise, bool atStart);
// Raises "Max.Stim.Traces" to `boards` when it is below, and with it the
// program state's working copy (`StimBase::State.DacsAllocated`, 2..9) that
// the stimulus and acquisition buffers are sized by.
void RaiseStimTraces(int32_t boards);
// Re-synchronises the program with the amplifier (channels, settings, limits,
// lookup tables, test dovur); failed is kept or set.
void DoSync_GUI_ToAmplifier(bool& failed);
// The same as a procedure of its own, for the calibration menu's resync
// after a calibration step.
void Sync_GUI_ToAmplifier();
// Changes the configured amplifier at run time: shuts the old kind down,
// closes the amplifier window, sets interface kind, board letter and kinds
// for the choice, re-initialises and rebuilds the window. Returns the choice.
uint8_t ChangeAmplifier(uint8_t choice);
// The configuration differs from what was initialised last.
bool DifferentAmplifier();
// Default channels and scales of the configured amplifier.
void InitAdcAndDac();
// Channel assignment of the configuration for the amplifier choice.
void UpdateAmplifierSettings(uint8_t choice);
// The model-9/10 line's share: channels, monitor scale and channel factors
// of the active board (the two-electrode clamp its own), then the test
// trigger check.
void UpdateQor9Settings();
// Before re-initialising: while a series or a protocol runs, asks whether
// to stop it ("Stop It") or not ("Cancel", FALSE); stops the test dovur.
// FALSE in the analysis edition without hardware.
bool AskBeforeDoing(Strings::CStr text);
// The amplifier menu's "Initialize": asks, then initialises again with the
// hardware.
[[nodiscard]] bool ReInitializeHardware();

// What was initialised last: the configuration's fields, stored with it, so
// that a program start with the amplifier of the last run keeps its channel
// assignment, parameter sources and lookup tables.
extern uint8_t& OldAmpl;
extern bool& WasQor9N;
extern int16_t& OldBoards;
extern int16_t& OldBoards2;

// The AD channel's input range: the code the interface accepts for the
// configured one, then the channel scaling follows.
void SetInputRange(int32_t channel);
// Creates the amplifier window for the configured amplifier, binds its
// common items, brings it to the present gain, test channel and recording
// mode and hooks its item check, activation, filters, hiding, broadcasts and
// may-execute test to amplifier control; FALSE when the window could not be
// created (TRUE without action in the analysis edition without hardware).
[[nodiscard]] bool InitializeDialog();
// Writes the window layout of every amplifier variant as a ".dia" file
// (under "WriteAllDialogs.On"), then brings the configured amplifier back.
void WriteAllDialogs();
// Closes and rebuilds the amplifier window.
bool Recreate();
// The window's hooks.
void ResizeProc(bool flag);
void AfterFilterEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
bool HideDialog(int32_t item);
void ModuleInit();

}  // namespace AmplInit
