/*
 * Gives the simulation one time line, read either from the host or from a number moved by hand.
 * The mutex guards the mode, the virtual time and the owner thread. Advancing the clock or leaving
 * virtual mode notifies the condition variable on which the other threads sleep.
 */
#include "sim/mdk88/SimClock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/HostClock.h"

namespace SimClock {

namespace {
std::mutex Lock;
std::condition_variable Moved;
bool Virtual = false;
double VirtualNow = 0.0;
std::thread::id Owner;

const Mdk88Clock::Source kSource = {&Now, &SleepUntil};
}  // namespace

void UseReal() {
  std::lock_guard<std::mutex> guard(Lock);
  Virtual = false;
  Moved.notify_all();
}

void UseVirtual() {
  std::lock_guard<std::mutex> guard(Lock);
  Virtual = true;
  VirtualNow = 0.0;
  Owner = std::this_thread::get_id();
}

bool IsVirtual() {
  std::lock_guard<std::mutex> guard(Lock);
  return Virtual;
}

double Now() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (Virtual) return VirtualNow;
  }
  return HostClock::ElapsedSeconds();
}

void AdvanceTo(double time) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Virtual && time > VirtualNow) VirtualNow = time;
  Moved.notify_all();
}

void Advance(double seconds) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Virtual && seconds > 0.0) VirtualNow += seconds;
  Moved.notify_all();
}

void SleepUntil(double deadline) {
  std::unique_lock<std::mutex> guard(Lock);
  if (!Virtual) {
    // Dropped before the real sleep, so that other threads can read or switch the clock meanwhile.
    guard.unlock();
    HostClock::SleepUntil(deadline);
    return;
  }
  if (std::this_thread::get_id() == Owner) {
    if (deadline > VirtualNow) VirtualNow = deadline;
    Moved.notify_all();
    return;
  }
  // Testing the mode too lets UseReal release a sleeper whose deadline was not reached.
  Moved.wait(guard, [&] { return !Virtual || VirtualNow >= deadline; });
}

const Mdk88Clock::Source* Source() { return &kSource; }

}  // namespace SimClock
