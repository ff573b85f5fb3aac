// ProtocolPool: the protocol editor's pool procedures as protocol execution
// and the amplifier's protocol buttons reach them: whether and where a named
// protocol exists, testing and activating a protocol, scrolling the event
// row, the keys of protocols (the last one, validation, break keys) and the
// event count; and the Protocol Editor window as a running protocol updates
// it (macro recording's end, the IF result, the repeat status, the "Write"
// switch, "Running ...", the relative times, the event list and the current
// event).
//
// `ProtProcs` and `ProtDialog` (in `protocols/editor/`) own all of it and
// describe each procedure; `ProtProcs::InstallProtocolPool` hands their
// procedures to
// `SetProcs` at start-up. Every procedure here calls the installed one of
// the same name; until one is installed a call does nothing and a question
// answers FALSE.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtocolPool {

struct Procs {
  void (*ActivateProtocol)(ProtBase::ProtocolRecord* protocol);
  void (*BreakKeyNameToKeys)(ProtBase::SequenceParams& params);
  void (*DoScroll)(int32_t event);
  void (*GetMaxEvents)();
  void (*InvalidateKey)(ProtBase::ProtocolKey& key);
  void (*InvalidateLast)();
  bool (*IsLast)(ProtBase::ProtocolKey key, bool anyKey, bool show);
  bool (*ProtocolExists)(Strings::CStr name);
  void (*RecordLast)();
  bool (*TestProtocol)(Strings::CStr name, bool start);
  bool (*ValidateKey)(ProtBase::ProtocolKey key);
  // ProtDialog
  void (*FollowRun)();
  void (*ShowIfResult)();
  void (*ShowRepeatStatus)();
  void (*ShowWriteEvents)();
  void (*ShowRunBack)();
  void (*StopMacroRecordMode)();
  void (*UpdateEvents)(bool redraw);
  void (*UpdateRelative)();
  void (*ModuleInit)();  // ProtProcs::ModuleInit
};
// Installs the procedures of ProtProcs and ProtDialog (any entry may be nil).
void SetProcs(const Procs& procs);

void ActivateProtocol(ProtBase::ProtocolRecord* protocol);
void BreakKeyNameToKeys(ProtBase::SequenceParams& params);
void DoScroll(int32_t event);
void GetMaxEvents();
void InvalidateKey(ProtBase::ProtocolKey& key);
void InvalidateLast();
bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show);
bool ProtocolExists(Strings::CStr name);
void RecordLast();
[[nodiscard]] bool TestProtocol(Strings::CStr name, bool start);
bool ValidateKey(ProtBase::ProtocolKey key);
void FollowRun();
void ShowIfResult();
void ShowRepeatStatus();
void ShowWriteEvents();
void ShowRunBack();
void StopMacroRecordMode();
void UpdateEvents(bool redraw);
void UpdateRelative();

// Brings the owner up: the installed ProtProcs::ModuleInit, so that an
// initialisation chain that reaches this module initialises ProtProcs as before.
void ModuleInit();

}  // namespace ProtocolPool
