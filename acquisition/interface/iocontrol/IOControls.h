// IOControls: the "I/O Control" window, through which the experimenter sets
// the analog outputs and the main digital output port by hand and watches
// the digital input and the analog inputs, and the procedures through which
// the rest of the program sets outputs as the user would and keeps the
// window up to date.
//
// The sections follow the configuration (Setup::Settings: ShowDigIn,
// ShowDigOut, ShowDacs, ShowAdcs, ShownValues) and the interface's channel
// counts; the window is rebuilt by Recreate when they change. Items:
//   8 digital input bits (display), 10 bit labels,
//   6 digital output bits, 7 the same as a number, 5 "Clear", 9 "Single Bit",
//   13..20 DAC channels 0..7 in volts, 22..37 ADC channels 0..15 in volts
//   (channels not in ShowAdcs show "--"), 39..70 the user values 1..32 with
//   their labels 71..102; 11, 12, 21, 38, 104 the section frames.
// With ShowSol, the internal (108, not for program kind 2) and external (110)
// solution numbers, and with SolBaseOn their lists (106, 107) of the
// solution base: entries 1..30 the solutions at positions 1..30 ("..." where
// none), entry 31 the solution at position 31, or the current solution when
// it lies further down, or "undefined"; 105 chooses the amplifier (ShowSol 2).
// Below them, one row per shown monitored parameter (the configuration; the value
// field at an even item 112..188, its label one above): 112 the current
// gain, 114 + 2n the scale of ADC channel n, 146..164 the user parameters,
// then temperature, bandwidth and the amplifier's readings as the program
// kind has them. A parameter entered by hand (source 16) can be edited; the
// others are display only. With SerialOn, the serial section (1 the text, 2
// "Configure", 3 "Send", 4 the frame titled with the port's name). Item 190,
// the window-switch list, lies outside the window until item configuration
// or macro recording brings it in.
// All output goes through the interface front (Vrl) or the amplifier layer.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace IOControls {

inline constexpr int32_t ItemCount = 190;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[ItemCount + 1];
extern int32_t DialogHeight;
extern int32_t MaxInDigits;
extern uint16_t LowMask;
extern bool SingleBitEnabled;
// The solution number that entry 31 of the internal and external lists shows
// (NoSolution for "undefined"); a choice of entry 31 selects that solution.
inline constexpr int32_t NoSolution = INT32_MIN;
extern int32_t LastIntSolEntry, LastExtSolEntry;

bool Initialize();
void Recreate();
// Rebuilds the window when the serial section's presence no longer matches
// SerialOn, else renews the port's name in the frame.
void RecreateSerial();
void Shutdown();
int32_t ComputeHeight();

// Outputs.
void SetDac(int32_t channel, double value);
void SetDacWithScaleOption(int32_t channel, double value, bool scaled);
void ScaleAndUpdateDac(int32_t channel, double value);
void ResetDacs();
void SetDigs(uint16_t word);
void SetDig(int32_t bit, bool on);
void ResetDigs();
void UpdateDigitals(uint16_t word);
void UpdateDigIn(uint16_t word);
void SetDigMode(bool enabled);
// Before a test dovur with a digital trigger: gives the trigger bit (when
// the window's bits have it) its idle level in the remembered output word,
// low for a positive "TestTrigAmplitude", high otherwise. Writes no port.
void CheckTriggerBit();
uint16_t GetHighestBit(uint16_t word);

// Parameters: each redraws its field when the value changed since drawn.
void UpdateGain();
void UpdateCSlow();
void UpdateRSeries();
void UpdateGLeak();
void UpdateRsValue();
void UpdateBandwidth();
void UpdateRpip();
void UpdateUsers();
// The electrode area's value becomes its stored value and the amplifier's.
void UpdateElectrodeArea();
// Redraws value field n (0-based; nothing from 32 on).
void UpdateValue(int32_t n);
// Drawing procedure of the electrode-area field: 3 decimals from 0.01 up,
// scientific below, then the unit.
void FrameElectrodeArea(int32_t item);

// Solutions.
void UpdateSolutionMenus();
// Shows changed solution numbers and marks them in the lists.
void UpdateSolutions(bool reportInternal, bool reportExternal);
// Fills one solution list for the current number; returns what entry 31 shows.
int32_t UpdateSolutionMenu(DialogTypes::DialogRecord& dialog, int32_t list, int32_t number);
// Marks the list entry of `number`. A number not in the base: reported with
// `report`; accepted as "undefined" with `allowUndefined`, else refused
// (false).
[[nodiscard]] bool SolutionIndexToList(DialogTypes::DialogRecord& dialog, int32_t list, int32_t number, int32_t& record,
                                       bool allowUndefined, bool report);
// Takes the solution of the list's chosen entry into `number`; false (and
// the Notebook line "Solution not found in Solution Base.") for an entry
// that shows none.
[[nodiscard]] bool SolutionListToIndex(DialogTypes::DialogRecord& dialog, int32_t list, int32_t numberItem,
                                       int32_t& number, int32_t& record);

// Display.
void UpdateLimits();
void UpdateAdc(int32_t channel);
void Refresh();
void ClearOld();
// Asks the monitor for a full update (it reads the inputs and refreshes).
void UpdateAll(double value, bool readAdcs, bool updateMembrane, bool passOn, bool restartTimer);

// Window procedures.
bool CheckItems(int32_t item);
bool HideDialog(int32_t item);
bool BroadcastCall(int32_t message);

void InitModule();
void ModuleInit();

}  // namespace IOControls
