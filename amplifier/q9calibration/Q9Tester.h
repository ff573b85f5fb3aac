// Q9Tester: the self-test driver of the model-9/10 amplifier and the
// services every tester uses: tester mode around a run, the interactive test
// signal between measurements, the corrections of measurements taken through
// the monitor multiplexer (mux), the standard gain/offset/noise measurement
// of a path, the mux test with its silent check, the delay measurement, the
// range-file name and the initialisation of the tester modules.
//
// A step returns FALSE when the operator aborted or a precondition failed.
// Main thread only; every procedure blocks until done.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9Protocol.h"
#include "base/Strings.h"

namespace Q9Tester {

// What SetStart saves and SetEnd restores.
struct SavedSettings {
  bool testerMode = false, timedRangeSwitch = false, scaling = false;
};

// Written by the silent mux check: records 0 (channel 5, x1) and 2 (channel
// 13, x1) correct the measurements through the mux.
extern Protocol::TransferRecord MuxTransfer[4];
extern float ChirpArray[1025];
extern float BigChirp[4097];
extern int16_t IntArray[4097];
extern int16_t DisplayData[1025];
extern char RangeVersion[40];

void SetStart(SavedSettings& saved);
void SetEnd(const SavedSettings& saved);

// The interactive test signal after a measured item; FALSE when the
// operator aborted. Acquires nothing while pausing is off.
bool TestSignal(int32_t dac, int32_t adc, double amplitude, double interval, double displayScale, bool unused);
// The trigger DAC of the test signal: the first DAC that is none of the
// path's DAC, the test DAC and the stimulus DAC; DAC 0 when there is none.
int32_t TriggerDac(int32_t dac);

void CorrectMuxOffset(double& value);
void CorrectGainAndOffset(Protocol::TransferRecord& transfer);
void CorrectACGainAndOffset(Protocol::TransferRecord& transfer);

// Offset, noise and gain of a path into the transfer, written at once.
void GetAndWrite(int32_t dac, int32_t adc, Protocol::TransferRecord& transfer, bool testDac, int32_t muxSource);

// The mux test into the four transfers (written as a protocol block when
// `write`); FALSE on an abort or when the channel-13 gain is off 0.7..1.4.
[[nodiscard]] bool Mux(Protocol::TransferRecord* transfers, bool write);
// The same silently into MuxTransfer.
bool CheckMux();

// Delay, amplitude and base of the square-wave response from the stimulus
// DAC to the mux ADC.
void MeasureDelay(int32_t start, double amplitude, double& tau, double& amp, double& base);

// The stimulus-path test into the record's stimulus-path block; FALSE on a
// failed mux check or an abort. Reference-gain-trim boards end after the
// 10 pF item (no Rs-compensation network).
bool StimulusPath(Q9Protocol::Q9TestResults& results);

// The C-fast and C-slow test into the record's C-fast/C-slow block: both
// C-fast amplitudes with their range switches (also in the extended range
// where the board has it), the C-fast tau steps, the C-slow DAC and range
// switches, the G-series ranges, the Rs fraction and the C-slow injection
// capacitors, all from the stimulus DAC to the mux ADC; FALSE on a failed
// mux check or an abort (the hardware keeps that moment's settings).
bool CFastAndSlow(Q9Protocol::Q9TestResults& results);

// The current-monitor test into the record's current-monitor block: filter
// 1, probe-offset DAC, slow time constants, HF compensation, output
// amplifier and its filter, filter 2 and the clipping detector; FALSE on a
// failed mux check or an abort.
bool CurrentMonitor(Q9Protocol::Q9TestResults& results);
// The probe-offset DAC span with the limits it is judged by: the wide limits
// of the range file when the span reaches -0.6 V and passes +0.6 V, else its
// own. The results keep their own limits, so that a later run (or protocol)
// is judged by the limits that apply to it.
Protocol::SpanRecord ProbeOffsetSpanAsJudged(const Q9Protocol::Q9TestResults& results);
// A mux-test transfer with the limits it is judged by: record 3 (channel 13
// with the x64 stage switched) on a board without the x64 option reads at
// gain 1, so its gain limits are those of the range file divided by 64; every
// other record keeps its own. The results keep the range file's limits.
Protocol::TransferRecord MuxTransferAsJudged(const Protocol::TransferRecord* transfers, int32_t record);

// TRUE when the filter-2 Q measured with high Q on (into q) is below 1: the
// older filter-2 circuit. A failed acquisition leaves q NaN (and FALSE).
bool IsF2Orig(double& q);
// The filter-2 test (mux source, V-mon filter, six responses, offset DAC);
// records the filter-2 kind in the calibration record.
bool Filter2(Q9Protocol::Q9TestResults& results);
// The test-integrator test (1 pF and 10 pF outputs, the auto-zero response).
bool Integrator(Q9Protocol::Q9TestResults& results);

// The current-clamp test of the board's generation (hardware option 0x100
// the true CC amplifier, 0x8 the fast-CC option, else the old CC amplifier,
// fed through the stimulus path prepared here); FALSE on an abort.
bool CCTest(Q9Protocol::Q9TestResults& results);

// The highest filter-1 setting the tests use: 2 on reference-gain-trim
// boards, else 3.
int32_t LastF1Filter();
// prefix + software version, every '.' made 'x', + ".QOR" (truncated).
void MakeRangesName(Strings::CStr prefix, Strings::Str name);

void InitAllModules();
void ModuleInit();

}  // namespace Q9Tester
