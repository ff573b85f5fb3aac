// SetupScaling: the scaling handlers of the Configuration window's I/O
// Control pane: the scale factor and offset of the recorded parameters, the
// current gain shown in V/pA, and the factors of the DA channels.
#pragma once

#include <string>

#include "amplifier/control/Lookups.h"
#include "config/Setup.h"

namespace SetupScaling {

// Binds the scale buttons of the parameter rows, the current-gain value and
// the DA items.
void FillProcs();
// The two-number dialog "     Scale Factor" / "     Scale Offset" (the
// offset shown as offset x 3200 x factor). A factor of 0 is refused with a
// message and the previous values are kept. TRUE when new values were
// stored.
bool GetScaleParams(const char* title, Setup::ParamDescriptor& descriptor);
// The caption of the DA scale button by the selected channel's kind; the
// factor item edits that channel's factor and only for kind 0.
void UpdateDacScaling();

// Choosing and loading a lookup-table file (title, the file name in and
// out, the table, inverse), and the equation editor (title, the text, the
// procedure run when the text is accepted). The defaults are the lookup
// tables' chooser and the equation editor; tests put scripted ones in.
extern bool (*SelectTable)(Strings::CStr, Strings::Str, Digitizer::LookupTable&, bool);
extern void (*EditEquation)(Strings::CStr, Strings::Str, void (*)());

// The scale button of a parameter row (base item `row`): usable when the
// row's source is an AD input (for the row "Scale" also the default value;
// the current gain only for amplifiers without their own gain), captioned
// "table" while the source's table is loaded, else "scale". A linear
// scaling (paint) or an unusable button (clear) forgets the lookup name and
// the table.
void ShowHideScaling(Setup::ParamDescriptor& descriptor, int32_t row, bool isAdc, bool paint, bool clear);
// Every row of this edition; ShowHideScalingIcons (not while dragging) also
// asks for the I/O Control window to be rebuilt.
void DoShowHideScalingIcons(bool paint, bool clear);
void ShowHideScalingIcons(bool clear);
// After an amplifier change: the voltage and current inputs lose their
// lookup tables and take the default source; the current-gain table can be
// chosen only without a controllable amplifier.
void UpdateLookups();

// The scaling in the Notebook: the parameters of this edition, the AD and
// DA channels the interface offers, one line each ("name source:  scaling",
// the scaling starting in column 29).
void ListScaling();
std::string ParamScalingText(const Setup::ParamDescriptor& descriptor, bool isAdc);
std::string DacScalingText(const Setup::DacDescriptor& descriptor);
// The units of the user parameters shown by their value items.
void CopyUnits();

// When a table or a source changed in the window: every lookup table the
// configuration names is loaded again (the Notebook lists them).
void LoadTablesIfNeeded();

// The descriptor of a parameter row's item (rows from 148 in steps of 4; the
// row 152 edits the selected AD channel, then `adcEntry` is its number,
// else -1); nullptr for other items.
Setup::ParamDescriptor* ParameterOfItem(int32_t item, int32_t& adcEntry);
// A new source of a descriptor: refused (source kept, FALSE) when an AD
// input would feed two parameters or an AD channel would be its own
// source; giving up an AD input drops the lookup table, and an AD channel
// then takes its value from its default value 1.0.
bool ChangeSource(Setup::ParamDescriptor& descriptor, int32_t adcEntry, uint8_t source);
// The AD channel the row 152 edits; a channel that is its own source is
// reset to the default value 1.0 without offset.
void SelectAdcTheo(uint8_t entry);

void ModuleInit();

}  // namespace SetupScaling
