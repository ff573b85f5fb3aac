/*
 * Reads the kernel's monotonic and realtime clocks and sleeps against the monotonic one. A
 * relative sleep becomes an absolute deadline, so both kinds end in the same clock_nanosleep call
 * on the clock CounterNanos reads. Calendar readings take their offset from localtime_r, which
 * need not load the zone rules itself, so ModuleInit runs tzset beforehand.
 */
#include "platform/HostClock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace HostClock {

namespace {

// Splits a non-negative count: 1500000000 gives 1 s and 500000000 ns.
timespec ToTimespec(int64_t nanos) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(nanos / 1000000000);
  ts.tv_nsec = static_cast<long>(nanos % 1000000000);
  return ts;
}

}  // namespace

int64_t CounterNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double ElapsedSeconds() { return static_cast<double>(CounterNanos()) * 1e-9; }

void SleepUntil(double deadline) {
  if (!std::isfinite(deadline) || deadline <= 0.0) return;
  // Beyond ~292 years the nanosecond count would overflow; nobody waits that long.
  if (deadline > 9.0e9) deadline = 9.0e9;
  const timespec ts = ToTimespec(static_cast<int64_t>(deadline * 1e9));
  // The deadline is absolute, so retrying after a signal with the same ts adds no extra time. The
  // error is the return value, not errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void SleepFor(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return;
  SleepUntil(ElapsedSeconds() + seconds);
}

CalendarTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  CalendarTime now;
  now.utcSeconds = static_cast<int64_t>(ts.tv_sec);
  now.microseconds = static_cast<int32_t>(ts.tv_nsec / 1000);
  tm local{};
  const time_t t = ts.tv_sec;
  if (localtime_r(&t, &local) != nullptr) {
    now.localOffset = static_cast<int32_t>(local.tm_gmtoff);
    now.daylightSaving = local.tm_isdst > 0;
  }
  return now;
}

int32_t LocalOffsetAt(int64_t utcSeconds) {
  tm local{};
  const time_t t = static_cast<time_t>(utcSeconds);
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  tzset();
}

}  // namespace HostClock
