/*
 * Defines the state that the protocol modules and the editor share, and answers two queries, on
 * event kinds and byte order, that read none of it.
 */
#include "protocols/ProtBase.h"

#include <bit>

namespace ProtBase {

Tree::TreeDescriptor* ProtocolTree = nullptr;
DialogTypes::ItemVector ItemVector[LastEditorItem + 1] = {};
ProtRootRecord* ProtocolRoot = nullptr;
ProtocolRecord* Protocol = nullptr;
EventRecord* Event = nullptr;
int32_t CurrentEvent = 0;
int32_t FirstEvent = 0;
int32_t LastEvent = 0;
int32_t MaxEvents = 20;
int32_t EventsInList = 21;
int32_t ActiveProtIndex = 1;
int32_t ProtScrollOffset = 0;
bool ReplayNewSelection = false;

// Only drops the pointers and frees nothing, so the tree must be disposed of beforehand.
// ItemVector and ReplayNewSelection keep their contents.
void ResetGlobals() {
  ProtocolTree = nullptr;
  ProtocolRoot = nullptr;
  Protocol = nullptr;
  Event = nullptr;
  CurrentEvent = 0;
  FirstEvent = 0;
  LastEvent = 0;
  MaxEvents = 20;
  EventsInList = 21;
  ActiveProtIndex = 1;
  ProtScrollOffset = 0;
}

bool IsBlocking(uint8_t kind) {
  switch (kind) {
    case Empty: case Acquire: case Amplifier: case Comment: case Beep: case ClearKey: case DigFilter:
    case SetOsci: case GotoMark: case LockIn: case Command: case Analysis: case SetPgf: case Photometry:
    case Pallix: case Serial: case SetDAC: case SetOneDig: case SetAllDig: case Solutions:
    case SweepLabel: case Value: case Switch: case WriteValue: case TraceBuffer: case SolChanger:
      return false;
    // A kind not listed above blocks: Wait (33) gives true, Comment (5) false, and so do Invalid
    // and higher codes give true. A new non-blocking kind must be added to the list.
    default:
      return true;
  }
}

bool MachineIsLittleEndian() { return std::endian::native == std::endian::little; }

void ModuleInit() {}

}  // namespace ProtBase
