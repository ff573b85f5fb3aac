// GapFree (stand-in): see GapFree.h.
#include "standins/GapFree.h"

#include "records/Stim.h"

namespace GapFree {

namespace {
// Keeps two independent switches, one for a running acquisition and one for a set-up one; setting
// either leaves the other alone. The stimulus check depends on neither, only on the sequence and
// Refusal.
bool acquiring = false;
}  // namespace

bool IsAcquiring() { return acquiring; }
void SetAcquiring(bool running) { acquiring = running; }

namespace {
bool gapFree = false;
}  // namespace

bool IsGapFree() { return gapFree; }
void SetGapFree(bool setUp) { gapFree = setUp; }

bool BuildStimulus() { return true; }
bool SetupSeries(char* message, int32_t capacity) {
  if (message != nullptr && capacity > 0) message[0] = 0;
  return true;
}

char Refusal[128] = {};

bool CheckStimulus(Stim::StimulationRecord* sequence, Strings::Str text) {
  // Cleared first, so an accepted sequence leaves no old reason behind.
  Strings::Clear(text);
  // The null test must come first because SlowSampling is read through the pointer; no sequence at
  // all is accepted.
  if (sequence == nullptr || !sequence->SlowSampling || Strings::Length(Refusal) == 0) return true;
  Strings::Assign(text, Refusal);
  return false;
}

void ModuleInit() {}

}  // namespace GapFree

namespace GapFree {

void PeriodicTask() {}

}  // namespace GapFree
