/*
 * Defines the flags shared by the test window and the running tests, and clears them as a group.
 */
#include "amplifier/q9calibration/TestBase.h"

namespace TestBase {

bool Aborted = false, Stopped = false, Continue = false, Repeat = false;
bool Pausing = false, DataPlotting = false, GeneratorOn = false, WriteState = false;

void InitModule() {
  Aborted = Stopped = Continue = Repeat = false;
  Pausing = DataPlotting = GeneratorOn = WriteState = false;
}

void ModuleInit() {}

}  // namespace TestBase
