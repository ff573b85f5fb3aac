// TestBase: the flags through which the test window, the calibration menu
// and the running tests talk to each other. Plain bytes on the main thread:
// the window's items and the Notebook keys set them, the tests poll them
// between measurements.
#pragma once

namespace TestBase {

extern bool Aborted;       // abort the running test or calibration
extern bool Stopped;       // stop the current step
extern bool Continue;      // continue after a pause
extern bool Repeat;        // repeat the current step (a test that reads it clears it)
extern bool Pausing;       // tests wait for the operator after each step
extern bool DataPlotting;  // tests draw their acquired data in the test window
extern bool GeneratorOn;   // the interactive test-signal generator runs
extern bool WriteState;    // tests write the amplifier state while they run

// All eight flags FALSE.
void InitModule();
void ModuleInit();

}  // namespace TestBase
