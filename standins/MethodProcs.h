// MethodProcs (stand-in): the electrochemical method store of an experiment.
// Stand-in until electrochemistry exists: the store is an empty heap buffer.
#pragma once

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/Strings.h"

namespace ProtBase {
struct EventRecord;
}
namespace Vivero {
struct SeriesRecord;
}

namespace MethodProcs {

using MethodStore = Buffer::NamedBuffer;

// Creates an empty method store in a heap buffer of that name; FALSE with a
// message of up to 256 characters.
bool Create(MethodStore& store, Strings::CStr heapName, Strings::Str message);
// Deletes the store's buffer and sets the variable to nil; nothing for nil.
void Shutdown(MethodStore& store);

// The number of method texts in the store: the stand-in keeps no texts, so
// it answers the settable `StoredEntries` (0).
int32_t GetEntries(MethodStore store);
extern int32_t StoredEntries;
// Appends the method texts of an experiment (its bundle slot or sibling
// ".mth" file) to the store. The stand-in reads nothing and answers TRUE,
// unless the settable `LoadRefusal` holds a text: then that one load fails
// with it (the text is cleared).
bool LoadFromFile(MethodStore store, Strings::CStr path, IOBase::ByteFile& dataFile, const void* header,
                  bool bundle, Strings::Str message);
extern char LoadRefusal[256];

// The protocol event whose method text the series carries; FALSE when it
// carries none. The stand-in keeps no texts: it answers a copy of the
// settable `TaggedEvent` (nil: FALSE) for every series.
bool MethodeTagToEvent(Vivero::SeriesRecord* series, ProtBase::EventRecord& event);
extern const ProtBase::EventRecord* TaggedEvent;

}  // namespace MethodProcs
