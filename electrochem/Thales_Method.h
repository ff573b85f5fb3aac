// Thales_Method: this program's side of the remote link to the Thales
// electrochemistry software, driven by the protocol events "Thales_EIS"
// (send the parameters of an impedance measurement, or start it) and
// "Thales" (connect, disconnect, send a command).
//
// The link is dormant: it is used only while `Setup::Settings.UseThales` is
// on, which the configuration defaults clear and no key or window item sets;
// every procedure returns at its first test otherwise. The transport is a
// set of placeholders: connecting prepares the host and the script name
// "ScriptRemote" but opens nothing (the device identifier stays 0), sending
// writes the text to the Notebook and reports -1, receiving reports -1. A
// receive procedure can be installed (`SetReceiveProc`) for a real link or a
// test; a result above 0 means that the software answered.
//
// While a started measurement or command runs, `IsRunning` and the protocol
// executor's wait flag (`ProtRun::ThalesRunning`) are set; the periodic task
// clears both when an answer arrives.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct ThalesEISParams;
}

namespace Thales_Method {

extern bool IsRunning;
extern uint8_t ThalesDevID;

bool IsUsingThales();
// A "Thales_EIS" event's own part: in run mode (EventMode 1) the Notebook
// lines " Build a PGF Sequence " and "  Sweeps:" and the "ThEIS" sequence;
// unless that fails, the running flags go on.
void StartThEis(const ProtBase::ThalesEISParams& params);
// Before a "Thales" event's command is sent: the running flags go on.
void StartThalesEvent();
void StopThEis();
void StopThalesEvent();
void PeriodicTask();

void ThalesConnect();
void ThalesDisconnect();
// Sends at most capacity characters of the text; the result (-1: not sent).
int32_t ThalesSend(Strings::CStr text, int32_t capacity);
// Empties the buffer and returns the received length, -1 when none.
int32_t ThalesReceive(Strings::Str buffer);
int32_t ThalesOpenDriver();

using ReceiveProc = int32_t (*)(Strings::Str buffer);
// nil restores the placeholder.
void SetReceiveProc(ReceiveProc proc);

// The "ThEIS" sequence at the end of the template pool (not stored with the
// pool file); nil after an alert when it cannot be built or is refused.
StimulationRecord* CreateThEisSequence(const ProtBase::ThalesEISParams& params);

// The parameter text of "Set" mode: reals with 5 decimals right-aligned in
// 10 characters, integers without blanks.
void ParameterText(const ProtBase::ThalesEISParams& params, Strings::Str text);

void InitModule();
void ModuleInit();

}  // namespace Thales_Method
