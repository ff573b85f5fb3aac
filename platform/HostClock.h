// HostClock: the host system's clocks, in the system's own terms.
//
//  - a monotonic high-resolution counter (never jumps when the date is set),
//  - the calendar clock (universal time) together with the local offset that
//    is in effect at that moment (daylight saving included),
//  - sleeping until a deadline on the monotonic counter.
//
// Every routine here may be called from any thread and keeps no state.
#pragma once

#include <cstdint>

namespace HostClock {

// The monotonic counter in nanoseconds since an arbitrary fixed origin (the
// system start on Linux). Never decreases.
int64_t CounterNanos();

// The monotonic counter in seconds (CounterNanos() * 1e-9).
double ElapsedSeconds();

// Blocks the calling thread until ElapsedSeconds() has reached `deadline`
// (an absolute value on the monotonic counter). Returns at once when the
// deadline has passed or is not a finite number. Interrupted sleeps resume.
void SleepUntil(double deadline);

// Blocks the calling thread for `seconds` on the monotonic counter; zero,
// negative and non-finite values return at once.
void SleepFor(double seconds);

// One reading of the calendar clock.
struct CalendarTime {
  int64_t utcSeconds = 0;     // whole seconds since 1970-01-01 00:00:00 UTC
  int32_t microseconds = 0;   // 0..999999 on top of utcSeconds
  int32_t localOffset = 0;    // seconds east of UTC in effect now (DST included)
  bool daylightSaving = false;  // whether daylight saving is in effect now
};

// The calendar clock now.
CalendarTime Now();

// The local offset (seconds east of UTC, DST included) in effect at the
// given instant (seconds since 1970 UTC); 0 when the system cannot tell.
int32_t LocalOffsetAt(int64_t utcSeconds);

void ModuleInit();

}  // namespace HostClock
