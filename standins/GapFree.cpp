// GapFree (stand-in): see GapFree.h.
#include "standins/GapFree.h"

#include "records/Stim.h"

namespace GapFree {

namespace {
bool acquiring = false;
}  // namespace

bool IsAcquiring() { return acquiring; }
void SetAcquiring(bool running) { acquiring = running; }

char Refusal[128] = {};

bool CheckStimulus(Stim::StimulationRecord* sequence, Strings::Str text) {
  Strings::Clear(text);
  if (sequence == nullptr || !sequence->SlowSampling || Strings::Length(Refusal) == 0) return true;
  Strings::Assign(text, Refusal);
  return false;
}

void ModuleInit() {}

}  // namespace GapFree
