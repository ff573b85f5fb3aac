// ADMeasure (stand-in): the interface timing corrections that calibration
// and self-test keep per interface kind. Stand-in until that subsystem is
// built: answers settable values.
#pragma once

#include <cstdint>

namespace ADMeasure {

extern double DacToAdcDelay, InputFilterTau, OutputFilterTau, SampleCorrection;
// Test-write level of the interface tests (above 2: EEPROM traces and markers).
extern int32_t TestWriteMode;

// The corrections of an interface kind; FALSE when none are known.
bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection);

// ---- stand-in only ----
void SetCorrections(int32_t kind, double delay, double inputTau, double outputTau, double sampleCorrection);
int32_t LastKindAsked();
void ModuleInit();

}  // namespace ADMeasure
