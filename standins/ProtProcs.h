// ProtProcs (stand-in): the protocol editor's procedures that other modules
// call: the structural procedures the protocol text file calls after a
// paste, and finding a protocol of the pool by name. Stand-in until the
// protocol editor exists: each structural call is counted (the last
// protocol asked for is kept), and the pool is a settable list of names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

#include "protocols/ProtBase.h"

namespace ProtProcs {

// Makes the protocol current and refreshes the editor.
void ActivateProtocol(ProtBase::ProtocolRecord* protocol);
// LastEvent and MaxEvents of the current protocol.
void GetMaxEvents();
// Shows the 1-based event in the editor's list.
void DoScroll(int32_t event);

// What was asked (tests).
struct Calls {
  int32_t activate = 0;
  int32_t maxEvents = 0;
  int32_t scroll = 0;
  int32_t lastScroll = 0;
  ProtBase::ProtocolRecord* lastProtocol = nullptr;
};
Calls& Recorded();

// The names of the protocols in the pool (tests set it).
extern std::vector<std::string> PoolNames;

// Finds the protocol by name (in PoolNames when a test set it, else in the
// protocol pool); protocol := its index in the pool (from 0 in PoolNames,
// from 1 in the pool). On failure
// report 1 writes " ## Protocol not found: "<name>" ## " (or " ## Protocol
// name is empty ## ") as a Notebook alert line, report 2 shows it in an OK
// alert, report 0 says nothing.
bool FindProtocolByName(Strings::CStr name, int32_t& protocol, int32_t report);

// The same list under the name amplifier control's tests use.
extern std::vector<std::string>& Protocols;
// TRUE when a protocol of that exact name exists; with start it is started
// (recorded as "ProtProcs::TestProtocol(name)").
bool TestProtocol(Strings::CStr name, bool start);
bool FindProtocolByName(Strings::CStr name);
// Key tracking of protocol execution. `PressedKey` stands for the keyboard
// state (tests set it); RecordLast takes it as the last key when valid.
extern ProtBase::ProtocolKey PressedKey;
extern ProtBase::ProtocolKey LastKey;
bool ValidateKey(ProtBase::ProtocolKey key);  // code above 1
void InvalidateKey(ProtBase::ProtocolKey& key);
void InvalidateLast();
void RecordLast();
// TRUE when the last key is valid and (anyKey or equal to key); with show
// "Key = " and the key (or "none") goes into Amplifier::IfResultText.
bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show);

// The editor's paging of the protocol pool, on the pool itself: a page
// shows `PageSize` protocols from ProtBase::ProtScrollOffset + 1 on, the
// current one at ProtBase::ActiveProtIndex. SetProtocolByIndex makes
// protocol index + offset current (ProtBase::Protocol, Event, LastEvent);
// nothing changes when there is no such protocol.
inline constexpr int32_t PageSize = 6;
void SetProtocolByIndex(int32_t index, int32_t offset);
void DoBeginProtScroll();
void DoLeftProtScroll();
void DoRightProtScroll();
void DoEndProtScroll();
// mode 0 left, 1 right, 2 first page, 3 last page (the last protocol current).
void ScrollProtocol(int32_t mode);
// TRUE when no protocol of the pool has that name.
bool NameIsUnique(Strings::CStr name);
// A new protocol appended to the pool; nil when the pool cannot grow.
ProtBase::ProtocolRecord* AllocateProtocol();
// Moves the editor to the end of the current protocol (counted).
void DoEnd();
extern int32_t DoEndCalls;

void ModuleInit();

}  // namespace ProtProcs
