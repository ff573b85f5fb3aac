// ProtDialog (stand-in): the Protocol Editor window's procedures that the
// start-up, the Control window and the menus call. Stand-in until the
// protocol editor exists: the window's record (never opened here), the
// loading of the configured protocol file into the protocol pool, events
// appended to the current protocol, counted refreshes, and Save recorded in
// StandinCalls as "ProtDialog::Save" with a settable answer.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProtDialog {

extern DialogTypes::DialogRecord Dialog;

// Loads the configured protocol file (ProtocolFile) as the protocol pool,
// replacing the pool in memory; the first protocol becomes the current one.
// The stand-in never asks for a file (ask is ignored) and has no default
// protocol set: with useDefault (the start-up's load) a configured file that
// does not exist leaves the pool empty without a message. FALSE when no file
// is configured or it could not be read (the pool is then empty; a file that
// could not be read is reported).
bool Load(bool ask, bool useDefault);

// The protocol side's defaults at start-up: the execution state of the
// protocol engine (ProtRun::InitModule).
void InitModules();

// Appends an event of the kind with the text (at most 79 characters) to the
// current protocol (ProtBase::Protocol); nil when there is none or the tree
// cannot grow.
ProtBase::EventRecord* AppendEvent(uint8_t kind, Strings::CStr text);
// Brings the editor's event list up to date (counted in UpdateCalls).
void UpdateEvents(bool draw);
extern int32_t UpdateCalls;
// Recomputes how many events the list shows (counted in
// UpdateEventListCalls).
void UpdateEventList();
extern int32_t UpdateEventListCalls;

// The editor's macro-record switch (item 40): lit while it records (tests
// set it); its highlight inverted by the blinking (counted in MacroBlinks).
extern bool MacroRecordLit;
void InvertMacroRecord();
extern int32_t MacroBlinks;

// Saves the protocol pool.
extern bool SaveAnswer;  // TRUE at start
bool Save();

void ModuleInit();

}  // namespace ProtDialog
