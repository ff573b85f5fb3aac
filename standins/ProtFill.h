// ProtFill (stand-in): the protocol editor's event lists, which offer the
// lock-in, photometry and imaging events only while those are switched on,
// and its value names.
// Stand-in until the protocol editor exists: the refresh is recorded in
// StandinCalls.
#pragma once

namespace ProtFill {

// Enables the events of the facilities that are switched on.
void UpdateEventLists();
// Renames the value entries of the event lists after the names changed.
void UpdateValueList();

}  // namespace ProtFill
