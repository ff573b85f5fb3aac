// PgfProcs: the commands on the sequences of the stimulus template pool.
#pragma once

#include "base/Strings.h"
#include "records/Stim.h"

namespace PgfProcs {

// The first pool sequence whose EntryName equals name (31 characters
// compared), or nil.
StimulationRecord* FindSequence(Strings::CStr name);
// The same, skipping the sequence `except`.
StimulationRecord* DoFindSequence(Strings::CStr name, const StimulationRecord* except);

void ModuleInit();

}  // namespace PgfProcs
