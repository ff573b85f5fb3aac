// Q9CCTest: the current-clamp (CC) tests of a model-9/10 board and the
// calibration of its CC stimulus offsets.
//
// Three generations of CC hardware are told apart by the hardware-option
// bits (Q9Base::HardwareVersion): 0x100 the true current-clamp amplifier,
// 0x8 without it the fast-CC option, neither the old CC amplifier. The
// self-test driver's CC step (Q9Tester::CCTest) runs the test of the
// board's generation; the full test runs CCTrack on true-CC boards first.
// Results go to the stimulus-path block of the board's self-test record and
// are written to the protocol at once; every procedure answers FALSE as
// soon as a pause point reports an abort (later results stay unmeasured).
//
// The CC stimulus offsets: true-CC boards get, per CC gain, the CC offset
// DAC value at which the mux ADC reads the run's mux offset (new method);
// older boards the stimulus-DAC value at which the reading after a CC
// switch command crosses 3 ADC units, for the CC scales x1 and x10 (old
// method). Both change the working scale record only. Main thread only.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9CCTest {

// Offset and noise of the path and its gain: the two-point form steps the
// DAC from 0 V to the amplitude (and leaves it there), the one-point form
// measures at the DAC's present output and takes the gain of a square
// wave. With muxRouting the transfer is corrected for the multiplexer.
// Writes the transfer and answers the pause point (FALSE on an abort).
bool GetTransfer(int32_t dac, int32_t adc, Protocol::TransferRecord& result, double amplitude, bool twoPoint,
                 bool testDacRouting, int32_t muxRouting);
// The "CCGains" block: CC gain 0 (option bit 0x10), 1 (0x20), 2 and 3
// (0x80), stopping at the first that fails.
bool GetCCTransfer(Q9Protocol::Q9TestResults& results);
// One CC gain; FALSE without measuring for gains 2 and 3 on boards without
// the high CC ranges (0x80).
bool GetCCTransferGain(Q9Protocol::Q9TestResults& results, int32_t gain);

bool TrueCCOption(Q9Protocol::Q9TestResults& results);
bool FastCCOption(Q9Protocol::Q9TestResults& results);
// Expects the stimulus path prepared by the driver (test-DAC path 3, mux
// 10, scaler DACs 255/128, stimulus scale 0, filter on, stimulus DAC 0).
bool OldCCAmplifier(Q9Protocol::Q9TestResults& results);

// The low-frequency voltage clamp's tracking rates (V/s) for the time
// constants 0 .. the record's CC tracking count, with the model circuit at
// 0.5 GOhm; TRUE at once on boards without the true current clamp.
bool CCTrack(Q9Protocol::Q9TestResults& results);

// The CC tracking time constants: notebook text, time limit, threshold.
struct TrackStep {
  const char* text;
  double timeLimit, threshold;
};
inline constexpr TrackStep kTrackSteps[Q9Protocol::kCCTrackValues] = {
    {"   TauOff: ", 2, 0.5}, {"   Tau1:   ", 5, 0.5},  {"   Tau3:   ", 10, 0.2},
    {"   Tau10:  ", 10, 0.2}, {"   Tau30:  ", 20, 0.2}, {"   Tau100: ", 40, 0.2}};

// CC mode, the low-gain CC switch and the probe speed off.
void ResetCCMode();
// The pause point of a switch time course: the register listing while
// TestBase::WriteState is on, the 32 samples plotted (indices up to
// highIndex) while plotting; TRUE when the operator aborted (never while
// pausing is off).
bool PauseAborted(int32_t adc, const int16_t* samples, int32_t highIndex);

// ---- CC stimulus offsets ----
// The new method on true-CC boards (target: the run's mux offset), else
// the old one.
bool CCStimOffsets();
// Per CC gain 0..3 the CC offset DAC value at which the mux ADC (channel 14)
// reads `target` volts, into the record's CC offset DACs; the board ends in
// voltage clamp, whose success is the answer.
bool NewCCStimOffsets(double target);
// For the CC scales x1 and x10 the stimulus-DAC value (DAC units) at which
// the mux reading after the CC switch command crosses 3 ADC units, into the
// record's old-style CC stimulus offsets (x1 first; the x10 search starts
// at a tenth of the x1 result).
bool OldCCStimOffsets();
// The reading of channel 14 less `target` at each CC gain and the span of
// the CC offset DAC (codes 0 and 4095), to the Notebook.
void GetCCOffsetRange(double target);

void ModuleInit();

}  // namespace Q9CCTest
