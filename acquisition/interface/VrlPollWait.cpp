/*
 * Hands the wait to the installed handler, or to the sleeping clock as long as none is installed.
 */
#include "acquisition/interface/VrlPollWait.h"

#include "base/RealTime.h"

namespace VrlPollWait {

namespace {
void (*gHandler)(double) = nullptr;
}  // namespace

void SetHandler(void (*handler)(double seconds)) { gHandler = handler; }

void Wait(double seconds) {
  if (gHandler != nullptr) {
    gHandler(seconds);
  } else {
    RealTime::SleepSeconds(seconds);
  }
}

}  // namespace VrlPollWait
