// BravikQor9: the procedures behind the Amplifier window's controls of the
// model-9/10 line, and the few the rest of the program calls for every
// amplifier kind (current filter, recording mode, clipping, automatic
// compensations, board switching).
//
// The items are laid out by BravikFillQ9 and bound here (`FillQ9Procs`).
// Each procedure acts on the active board through the panel layer `Q9Panel`
// and the automatic functions `Q9Auto`, keeps the window's items in line and
// refuses what the present mode forbids (a highlighted Notebook line, or the
// item's previous value put back). Procedures that send command words end
// with a flush of the board command cache.
//
// The gain list holds three ranges of seven entries (index = range * 7 +
// gain index) with "-" separators at 6 and 13. A chosen entry that cannot be
// applied (disabled, or a separator) is replaced by the next usable entry in
// the direction of the step, the search turning back towards the starting
// side; it never yields a separator or an index outside the list.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace BravikQor9 {

inline constexpr int32_t kGainItem = 138;

// The window was created (`BravikQ9Init::Initialize`) and not closed since;
// it is the front window. Q9Window's flags, where the amplifier facade reads
// them.
extern bool& WindowExists;
extern bool& WindowInFront;

// The entry (0-based) to apply for the chosen entry of list item 138, or -1
// when the list offers no usable entry (the present gain then stays).
int32_t FindGainEntry(DialogTypes::DialogRecord& dialog, int32_t chosen, bool up);
// The list value one step up or down from value, kept inside the list.
int32_t StepGainValue(DialogTypes::DialogRecord& dialog, int32_t value, bool up);

// ---- binding ----
// Binds the window's model-9/10 items to their values and procedures
// (once, at creation), and the per-board read-outs to the monitor's values.
void FillQ9Procs();

// ---- gain, current clamp and recording mode ----
void SetGain();              // item 138
void StepGain(bool up);      // one list entry up or down, then applied
void UpdateListGain();       // item 138 := range * 7 + gain index
void ActivateGainMenu();     // enables the gain entries the board offers
void SetCCGain(int32_t index);
// Applies the window's recording mode (4 current clamp, else voltage clamp).
void SetRecordingMode(uint8_t mode);
// Back to a neutral state after an amplifier reset.
void SyncToState();
// Item 210: resets the panel, then SyncToState. Also called by the
// amplifier start-up.
void ResetQor9();
void UpdateAmplStates();
void SoundOff();
// The voltage-monitor connection check (model 9 only): when the voltage
// monitor does not read back the holding within 0.15 V the user is asked
// to connect it ("Don't check", "Check later", "Check again").
void CheckVinConnection();

// ---- filters, stimulus path, external scale, clipping ----
// The current-monitor bandwidth for the present amplifier kind.
void SetCurrFilter(double bandwidth, bool setOsci, bool force, bool redraw);
// TRUE when a model-9/10 filter change is due for the bandwidth.
bool ChangeImonBandwidth(const void* record, double bandwidth);
// The voltage-monitor filter of a board (the active board's state when
// that board is active).
void SetVMonFilter(double bandwidth, int32_t board, bool redraw);
void SetBoard(int32_t board, int32_t position);
void UpdateF2Response();
void SetStimFilterOn();
void SetVmonX100();
void SetExtScale();
void UpdateExtScale();
void EraseClipping();
void SetClippingFlag();
// Applies the stimulus path chosen for the active board (multi-board units).
void SetStimPath();
void ActivateStimPath(uint8_t path);

// ---- compensation and tracking ----
void AutoCFast();  // with the button highlighted
void AutoCSlow();
void AutoGLeak();  // no window action
void SetCSlowRange();
void SetRsPointers();
// Periodic capacitance and leak tracking (the amplifier's periodic task).
void CheckCapTrack();
// The program clock the tracking schedules by; tests set a virtual one.
using ClockProc = double (*)();
extern ClockProc Clock;

// ---- window ----
// Hides the window (WindowExists := FALSE); it is rebuilt by Initialize.
void CloseWindow();
// Redraws one item of the window when it is open.
void DrawItem(int32_t item);

// Hands the window's procedures (of this module, BravikQ9Init and
// Qor9Debug) to Q9Window, through which the amplifier facade calls them
// (ModuleInit does it).
void InstallQ9Window();

void ModuleInit();

}  // namespace BravikQor9
