// BravikQor9 (stand-in): the model-9/10 amplifier window's procedures that
// amplifier control calls (recording mode, filters, gain, automatic
// compensations, board switching, clipping indicator), and whether the
// window exists and is in front. Stand-in until the amplifier window exists:
// every procedure records its call in StandinCalls; answers are settable.
// Also the window's reset that the amplifier start-up calls (counted).
#pragma once

#include <cstdint>

namespace BravikQor9 {

// Settable answers: the window was created / is the front window.
extern bool WindowExists;
extern bool WindowInFront;

// Switches the mode for the present amplifier kind; the stand-in only records it.
void SetRecordingMode(uint8_t mode);
void SetCurrFilter(double bandwidth, bool a, bool b, bool c);
void SetVMonFilter(double bandwidth, int32_t board, bool active);
void SetCCGain(int32_t n);
void AutoCFast();
void AutoCSlow();
void AutoGLeak();
void SetBoard(int32_t board, int32_t position);
void SetClippingFlag();
void CheckCapTrack();
void StepGain(bool up);
// Brings every item of the window to the state record.
void SyncToState();
// Refreshes the per-board displays.
void UpdateAmplStates();
// Closes the amplifier window (WindowExists := FALSE).
void CloseWindow();
// Redraws an item of the amplifier window (the stand-in records "Item <n>").
void DrawItem(int32_t item);
// Resets the panel state, the amplifier menus and the amplifier window.
void ResetQor9();
extern int32_t ResetCalls;

}  // namespace BravikQor9

namespace BravikQ9Init {
// Creates the amplifier window for the present amplifier (WindowExists := the
// settable answer); FALSE on failure.
extern bool InitializeAnswer;
bool Initialize();
}  // namespace BravikQ9Init
