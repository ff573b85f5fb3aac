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

// Static gain from an output to an input: the output steps to +amplitude and
// -amplitude, the input's mean is taken at each (sample interval given), and
// the output returns to 0 V. The stand-in measures through the interface.
double Gain(int32_t dac, int32_t adc, double amplitude, double interval);

// ---- stand-in only ----
void SetCorrections(int32_t kind, double delay, double inputTau, double outputTau, double sampleCorrection);
int32_t LastKindAsked();
void ModuleInit();

}  // namespace ADMeasure
