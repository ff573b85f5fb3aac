// MethodProcs (stand-in): the electrochemical method store of an experiment.
// Stand-in until electrochemistry exists: the store is an empty heap buffer.
#pragma once

#include "base/Buffer.h"
#include "base/Strings.h"

namespace MethodProcs {

using MethodStore = Buffer::NamedBuffer;

// Creates an empty method store in a heap buffer of that name; FALSE with a
// message of up to 256 characters.
bool Create(MethodStore& store, Strings::CStr heapName, Strings::Str message);
// Deletes the store's buffer and sets the variable to nil; nothing for nil.
void Shutdown(MethodStore& store);

}  // namespace MethodProcs
