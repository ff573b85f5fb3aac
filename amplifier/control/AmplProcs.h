// AmplProcs: the amplifier window's common procedures that the facade, the
// test dovur, protocol events and the window's items call: applying the
// recording mode, stepping the holding, the test-dovur kind and its
// per-mode settings, the drawing scales, the seal sound, the guards of the
// window's items and the read-outs during an acquisition.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "records/Vivero.h"
#include "ui/dialogs/DialogTypes.h"

namespace AmplProcs {

// Items of the amplifier window named here.
inline constexpr int32_t kRmembH = 56, kDovurMode = 153, kDovurTrace = 154, kDovurOff = 155, kDovurOn = 156,
                         kNoiseOn = 157, kDovurAmp = 158, kViverOur = 160, kSaveRpip = 206, kSoundOn = 217,
                         kIScale = 221, kIOffset = 222, kVScale = 223, kVOffset = 224, kZap = 195,
                         kFirstReadout = 45;

// After every change of the recording mode: the current inversion follows
// the mode; the model-8 line under program control gets its mode; the
// amplifier window switches the hardware for the present kind. Nothing while
// the amplifier window does not exist.
void ActivateMode();
// HoldingValue += delta (current clamp of the two-electrode clamp: delta x
// 1e5), kept within the holding item's limits, then the holding is applied.
void StepVHold(double delta);
// The window follows a recording mode (nothing when the mode is the one the
// window was last configured for, except with no controllable amplifier).
void SetMode(uint8_t mode);
// Holding item and title, test channel, test-dovur settings and gain item of
// the present clamp.
void ConfigureMode();
// Units and ranges of the current-clamp amplitude and holding.
void ActivateCCGain();
// One gain step (up: towards the end of the list), shown and read back.
void StepGain(bool up);
// The gain item's procedures by where the gain comes from (fixed, the
// amplifier, a telegraph).
void FillGainProcs();
// The amplifier window exists and is the front window.
bool InFront();

// ---- Test-dovur kind (0 off, 1 single, 2 double, 3 ramp, 4 test sequence) ----

// A test sequence that is not valid falls back to the double dovur; a
// change stops the test dovur and is kept for the present clamp mode.
void SetDovurType(bool noise, uint8_t kind);
// Switches the test dovur off.
void SetDovurOff();
// On with the kind the "DovurMode" list shows (0 double, 1 single, 2 ramp,
// 3 the test sequence).
void SetDovurOn();
// Noise measurement with the present kind.
void SetNoiseMode();
// The kind's list entry (kind 0 leaves the list as it is).
void UpdateDovurMode();
// Values of the off and on buttons.
void UpdateDovurOff();
void UpdateDovurOn();
// The kind goes into the present mode's setting; the list's fourth entry
// names the present board's test sequence.
void UpdateTestSeries();
// Amplitude and duration of the present clamp mode, and back.
void SetAmplitude();
void UpdateTestDovurAmpl();
void SetDuration();
void UpdateTestViverOuration();
// Amplitude, duration and trace choice are enabled except for a test
// sequence.
void EnableDovurModeItems(bool redraw);
// Resistance read-outs and their title: "R-memb" in ohm, or in noise mode
// "Noise" in ampere for the present board.
void SetAmplUnits();
void UpdateAmplUnits();
// The next drawing of the test dovur starts afresh.
void SetWindowDirty();

// The eight scale steps of the test-dovur drawing (the current scale and
// offset only with test scaling enabled).
void IncIScale();
void DecIScale();
void IncIOffset();
void DecIOffset();
void IncVScale();
void DecVScale();
void IncVOffset();
void DecVOffset();

// The seal sound: a tone of 10 x SoundHz at SoundVol while on.
void DoSound(bool on);
void SetSound();
// The measured seal resistance becomes the pipette resistance.
void SetRpip();

// ---- Test channel ------------------------------------------------------------

// The test AD channel := channel; the gain and scaling follow.
void UpdateReadChannel(int32_t channel);
// The test-channel selection (model-9/10 line: an AD channel, -2 the voltage
// monitor through the multiplexer, -3 the multiplexer on the current
// monitor); it is kept per clamp.
void DoSetOsciChannel(int32_t selection, bool redraw);
// Multiplexer channel 10 for selection -2, else 14 (model-9/10 line).
void SetMuxChannel();
// The "TestAdc" list chosen, and its value from the selection.
void SetOsciChannel();
void UpdateTestAdc();
// The model-9/10 line's "TestAdc" list holds the sixteen AD channels (those
// the interface lacks disabled), and behind them list value v names
// selection 16 - v: two separators (16, 17), then the monitor routes
// through the board's monitor multiplexer, "Vmon (mux)" (18, selection -2)
// and "Imon1 (mux)" (19, selection -3; disabled where the multiplexer's own
// channel entry stands for it). The values are the same on every interface.
inline constexpr const char* kVmonRouteText = "Vmon (mux)";
inline constexpr const char* kImonRouteText = "Imon1 (mux)";
// The number of entries ahead of the routes (all entries without routes).
int16_t TestAdcChannelEntries(DialogTypes::DialogRecord& dialog, int32_t item);
// Appends the separators and the routes when the list lacks them, else puts
// back their texts and enabling (the channel renaming may reach them);
// `channels` is the number of channel entries ahead of them (16).
void SetTestAdcRoutes(DialogTypes::DialogRecord& dialog, int32_t item, int16_t channels);
// The "DovurMode" list chosen ("Enter Name" asks for the test sequence).
void SetDovurMode();
// The sound's pitch or volume dragged.
void DragSound();

// ---- Recording mode, gain and holding items -------------------------------------

void DoSetMode();
void UpdateRecModeItem();
void SetAndCheckGain();
void ConvertGain();
void IncGain();
void DecGain();
// The model-8 line's and model 800's gain list or typed gain one step on.
void StepQ7Gain(bool up);
void SetVmembrane();
void IncVHold1();
void DecVHold1();
void IncVHold2();
void DecVHold2();
void SetLastVHold();
void SetCCVHoldToVmemb();
void SetCCVmonToVmemb();
// Bandwidth of the model-8 line and the model 800 ("Filter2" list).
double Qor8Bandwidth(bool model800, int32_t entry);
void SetQor8Filter();
void ToggleQor8SearchMode();
void SetQor8CCMode();
// The mode the window was last configured for (3 after binding).
extern uint8_t LastConfiguredMode;

// ---- Binding, broadcasts and protocols ----------------------------------------------

// The items every amplifier kind shares, then those of the present kind
// (model-8 line and model 800 included); FillSetupProcs wins.
void FillCommonProcs();
void FillSetupProcs();
// Broadcast messages: 1 redraw, 2 colours, 3 font, 5/6 hide/show the
// window-switch icon; always TRUE.
bool BroadcastCall(int32_t message);
// Runs the protocol the clicked button names ("Protocol not found: ").
void ExecuteProtocol();
void AssignProtocol();
void SetVLiquidJunction();

// ---- Guards of the window's items -------------------------------------------

// FALSE for the items that do not touch the amplifier (panes, scales,
// sound, the test-dovur drawing settings) and for items not in use.
bool IsAmplifierItem(int32_t item);
// TRUE refuses the item: during a gap-free acquisition, or a series without
// a macro executing (with a Notebook alert line); a running test dovur is
// stopped first.
bool CheckItems(int32_t item);
// Stops the test dovur before an amplifier item runs; always TRUE.
bool StopTestDovur(int32_t item);

// ---- Data of an acquisition ---------------------------------------------------

// Mean of the last min(count, 16) samples, invalid numbers skipped.
double GetMeanAtEnd(const float* samples, int32_t count);
// The channel's break condition on the samples (x: the offset subtracted
// when the zero segment is segment 1 and zero subtraction is on).
bool BreakAcquisition(const ChannelRecord* channel, const float* samples, int32_t count, double x);
// A new block of samples of an AD channel: the read-outs of the I/O Control
// and amplifier windows follow (show says when they are redrawn, due asks for
// the next resistance time); FALSE asks the acquisition to break.
bool ProcessData(const ChannelRecord* channel, const TraceRecord* trace, const float* samples, int32_t count,
                 bool allowUpdate, bool noZero, bool& due, bool& show);

void ModuleInit();

}  // namespace AmplProcs
