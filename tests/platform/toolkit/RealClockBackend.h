// A stand-in for the desktop backend in tests that drive the event queue.
#pragma once

#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>

// The event queue as the desktop backend drives it, without a display: the
// clock is real (it moves on by itself, one tick per reading) rather than
// virtual, so an empty queue means "the user does nothing yet" instead of
// "nothing more will come". Nothing ever answers for the user: a loop that
// waits for input that is not there only ends at the watchdog, which gives
// up after `kWatchdogTicks`: it empties the queue and releases the button
// and presses Return, so that the test ends and can report it.
class RealClockBackend {
 public:
  static constexpr uint32_t kWatchdogTicks = 100000;
  RealClockBackend() {
    ticks_ = 0;
    watchdog_ = false;
    ToolkitBackend::Ops ops = ToolkitBackend::Headless();
    ops.name = "real clock";
    ops.virtualClock = false;
    ops.ticks = &Ticks;
    ops.pump = [](uint32_t) {};
    ToolkitBackend::SetActive(ops);
  }
  ~RealClockBackend() { ToolkitBackend::SetActive(ToolkitBackend::Headless()); }
  RealClockBackend(const RealClockBackend&) = delete;
  RealClockBackend& operator=(const RealClockBackend&) = delete;
  // TRUE when a loop had to be stopped by the watchdog.
  static bool Stuck() { return watchdog_; }

 private:
  static uint32_t Ticks() {
    if (++ticks_ > kWatchdogTicks && !watchdog_) {
      watchdog_ = true;
      ToolkitEvents::FlushEvents(ToolkitTypes::everyEvent, 0);
      ToolkitEvents::PostMouseUp(ToolkitTypes::Point{});
      ToolkitEvents::PostKeyDown(13, ToolkitTypes::VKey::Return);
    }
    return ticks_;
  }
  static inline uint32_t ticks_ = 0;
  static inline bool watchdog_ = false;
};
