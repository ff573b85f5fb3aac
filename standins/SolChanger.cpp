// SolChanger (stand-in): see SolChanger.h.
#include "standins/SolChanger.h"

#include "config/SetupFile.h"

namespace SolChanger {

// Holds the solution changer's settings, which ProcessSettings exchanges with the settings file
// through a key table. It also takes the protocol's solution events, of which it keeps a copy of
// the last one and a count.
SolChangerSettings Settings{};

namespace {

using S = SolChangerSettings;
// The order matters: StoredSolutions is a single value, while the members after SETUP_LOOP are
// repeated for each of the 17 entries.
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(S, "SolChanger_Solutions", StoredSolutions, Int32),
    SETUP_LOOP(Entries),
    SETUP_MEMBER(S, "SolChanger_Kind", Entry, Kind, Int8),
    SETUP_MEMBER(S, "SolChanger_Volt", Entry, Volt, Real),
    SETUP_MEMBER(S, "SolChanger_Digital", Entry, Digital, Int16),
    SETUP_MEMBER(S, "SolChanger_Internal", Entry, Internal, Bool),
    SETUP_MEMBER(S, "SolChanger_SolIndex", Entry, SolIndex, Int32),
    SETUP_END,
};

}  // namespace

bool ProcessSettings(bool) {
  return SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, &Settings);
}

int32_t UpdateSolutionMenusCalls = 0;
void UpdateSolutionMenus() { ++UpdateSolutionMenusCalls; }

void ModuleInit() {}

}  // namespace SolChanger

#include "protocols/ProtBase.h"

namespace SolChanger {

char EventError[128] = {};

namespace {
ProtBase::SolChangerParams lastEvent{};
int32_t events = 0;
}  // namespace

void ExecuteEvent(const ProtBase::SolChangerParams& params, Strings::Str error) {
  lastEvent = params;
  ++events;
  Strings::Assign(error, EventError);
}
// The reference is to the kept copy, so the next ExecuteEvent changes what it shows.
const ProtBase::SolChangerParams& LastEvent() { return lastEvent; }
int32_t EventCount() { return events; }

}  // namespace SolChanger
