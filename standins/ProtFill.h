// ProtFill (stand-in): the protocol editor's lists: the stimulus sequences,
// refreshed whenever the Control window's sequence row changes, and the
// event lists, which offer the lock-in, photometry and imaging events only
// while those are switched on, with their value names. Stand-in until the
// protocol editor exists: the sequence-list refreshes are counted, the
// event-list refreshes recorded in StandinCalls.
#pragma once

#include <cstdint>

namespace ProtFill {

void UpdatePgfList();
extern int32_t UpdatePgfListCalls;

// Enables the events of the facilities that are switched on.
void UpdateEventLists();
// Renames the value entries of the event lists after the names changed.
void UpdateValueList();

}  // namespace ProtFill
