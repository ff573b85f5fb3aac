/*
 * Routes clock reads and sleeps through an atomically swapped source pointer, at first the host
 * clock.
 */
#include "acquisition/devices/mdk88/Mdk88Clock.h"

#include <atomic>

#include "platform/HostClock.h"

namespace Mdk88Clock {

namespace {
const Source kHost = {&HostClock::ElapsedSeconds, &HostClock::SleepUntil};
std::atomic<const Source*> Current{&kHost};
}  // namespace

// Only the pointer is stored, so the source must outlive its use.
void Install(const Source* source) { Current.store(source != nullptr ? source : &kHost); }

double Now() { return Current.load()->now(); }

void SleepUntil(double deadline) { Current.load()->sleepUntil(deadline); }

}  // namespace Mdk88Clock

void Mdk88_SystemDelay(double seconds) {
  // The negated test also replaces NaN, which a plain less-than test would let through.
  if (!(seconds >= 0.001)) seconds = 0.001;
  Mdk88Clock::SleepUntil(Mdk88Clock::Now() + seconds);
}
