// SvTest: self-tests of the Sivr90 two-electrode clamp and the measurements
// they share with the automatic calibration (SvAutoCalib).
//
// Every test puts the board into a fixed internal configuration through the
// word encoder (SvSet), drives a test signal from a DA channel, reads an AD
// channel (most often the board's multiplexer output), stores what it found
// in the self-test record (SvProtocol::Results) and writes its protocol
// lines through the test-protocol layer, which compares each value with the
// limits of the range file. The Measure... procedures write no protocol.
//
// A multiplexer reading is corrected by the multiplexer transfer of the
// record: (mean - offset) / gain; no other AD channel is corrected. Waits go
// through KdrlBoards::Wait (its wait handler makes them instant in tests).
// Main thread only; every procedure blocks until it is done.
#pragma once

#include <cstdint>

namespace SvTest {

// ---- measurement helpers ----
// The board to its initial state with the clamp active, DA channels at 0.
void InitHW();
// Mean of 500 points over `duration`, corrected on the multiplexer channel.
double CorrectedMean(int32_t adc, double duration);
// The same sampling with the caller's interval and count; only the mean is
// corrected.
void CorrectedMeanAndRms(int32_t adc, double interval, int32_t points, double& mean, double& rms);
// Square-wave gain from `dac` to `adc`; divided by the multiplexer gain on
// the multiplexer channel.
double CorrectedGain(int32_t dac, int32_t adc, double amplitude, double interval);

// ---- measurements (no protocol) ----
void MeasureMuxTransfer();
// Zeroes the controller output from `value` (volts); TRUE when a reading
// within 0.5 mV was reached in at most 27 readings, `value` then holds the
// offset that did it.
bool MeasurePClampCtrlOffset(double& value);
bool MeasurePCompCtrlOffset(double& value);
// Zeroes the compensation scale stage (on the test stimulus, its gain
// measured first) from `value` (volts) by its eight-bit offset DAC; TRUE
// when a reading within 2.5 mV was reached in at most 26 readings, `value`
// then holds the offset. Leaves the clamp inactive in that configuration:
// the caller puts the board back. FALSE too when the stage passes no test
// signal.
bool MeasureCompScaleOffset(double& value);
void MeasureClampCtrlErrorAmp();
void MeasurePClampCtrl();
void MeasurePCompCtrl();
// TRUE when the clamp controller could be zeroed.
[[nodiscard]] bool MeasureIcelProbeGain();
// Gains, offsets and corner frequencies (chirp, -3 dB) of the eleven
// stimulus filter settings with the units of the calibration record.
void MeasureStimFilter();
// Corner frequencies of the I-cel filter at codes 32 p + 8 in both ranges.
void MeasureIcelFilterFreq();

// ---- tests (protocol lines) ----
void TestStimMuxAdc();
void Offsets();
void ClampCtrlErrorAmp();
void ClampCtrl();
void IcelProbeGain();
void StimFilter();
void VcpipComp();
void ProbeCurrentSense();
void Rpel();
void IcelFilter();
void CompCurrentScale();
void CompCtrl();
void Clamp();
// Leaves the board with the external test stimulus in and I-cel on the
// external multiplexer output; measures nothing.
void CprobeCcomp();

void ModuleInit();

}  // namespace SvTest
