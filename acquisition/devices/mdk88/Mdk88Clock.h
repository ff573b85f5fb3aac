// Mdk88Clock: the absolute clock the driver waits on (host delays, the
// polling thread's 80 ms period, the unit delay).
//
// By default it is the host's monotonic clock (HostClock). A simulated rig or
// a test installs another time source (for example a settable clock) so that
// minutes of acquisition run without waiting in real time. The source must be
// callable from any thread.
#pragma once

namespace Mdk88Clock {

struct Source {
  double (*now)();                    // seconds on the source's own time line
  void (*sleepUntil)(double deadline);  // blocks until now() has reached deadline
};

// Installs a time source; nullptr restores the host clock.
void Install(const Source* source);

double Now();
void SleepUntil(double deadline);

}  // namespace Mdk88Clock

// Waits at least 0.001 s: reads the clock, adds the delay and sleeps until
// that absolute time. The polling thread and the unit delay use it.
void Mdk88_SystemDelay(double seconds);
