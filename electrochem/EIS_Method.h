// EIS_Method: the impedance spectroscopy method (protocol event kind 46,
// "EIS") and its calibration run.
//
// The event sits inside a REPEAT owned by "EIS"; each run of that REPEAT
// measures one frequency of a logarithmic grid (FreqPerDec points per
// decade between the start and end frequencies, both snapped to the grid):
// the sequence "EIS" plays a sine of a whole number of samples per cycle
// (a multiple of 4, about 200) around the holding potential, and the
// lock-in computes its admittance and impedance traces. The analysis "EIS"
// averages them per sweep into Nyquist and Bode plots. Grid points that
// realise the same frequency are measured once; a sweep broken off by the
// current channel's break condition is measured again one gain range
// lower.
//
// Calibration: a protocol "EIS_Calibrate" (REPEAT over the current ranges
// around the EIS REPEAT) measures a model cell per range and frequency; the
// lines (EISCalibration) go to the amplifier's ".EIS" file when the outer
// REPEAT ends. With the event's table option the correction of the
// measured frequency and present range goes to the lock-in.
//
// The start follows the shared method life cycle; the ranging states are
// saved when a sequence is handed out and put back after the series or a
// break. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct EISParams;
}  // namespace ProtBase
namespace DialogTypes {
struct DialogRecord;
}
namespace Vivero {
struct SeriesRecord;
}

namespace EIS_Method {

extern bool OldAutoRanging, OldAutoRangingDefined;
extern bool OldStimRanging, OldStimRangingDefined;
// Trace counts the analysis reads: current, voltage, Real(Y), Imag(Y),
// Admit(Y), Phase, Real(Z), Imag(Z), Imp|Z|.
extern int32_t TraceCounts[9];
extern double StartTime;

// The highest frequency of the interfaces (the Vrl 16: half of it), the
// lowest, and the largest grid that is still run.
inline constexpr double kMaxFrequency = 25000.0, kMaxFrequencyVrl16 = 12500.0, kMinFrequency = 0.001;
inline constexpr int32_t kMaxGrid = 1000;

struct Grid {
  double first = 0, step = 0;  // decades
  int32_t count = 0;
};
struct Cycle {
  double frequency = 0, interval = 0, cycle = 0, sweep = 0;
  int32_t points = 0;
};

// 1, 2, 5, 10, 20, 50, 100 by list position 0..6 (else 10), and back (any
// other count: the position of 10).
int32_t FreqPerDecade_to_Integer(int32_t position);
int32_t FreqPerDecade_to_Enumeration(int32_t count);

// The grid of the event's frequencies; one point per decade steps by whole
// decades, as two do.
Grid GetFrequencyRangeProperties(const ProtBase::EISParams& params);
// The realised frequency of f: interval = the interface's rounding of
// T / 200 (at most 10 ms), a multiple of 4 points per cycle.
Cycle GetSineProperties(double frequency);
// Grid point n with its sweep duration (CycleCount + SkipCycles cycles, at
// least the whole cycles within 0.5 s).
Cycle GetFrequencyCycleProperties(const ProtBase::EISParams& params, const Grid& grid, int32_t n);
// Limits the frequency to 0.001 Hz .. 25 kHz (12.5 kHz on the Vrl 16);
// FALSE when it had to be changed.
bool FrequencyIsOK(double& frequency);
// Corrects the parameters; the grid count.
int32_t CheckParameters(ProtBase::EISParams& params);
// The distinct frequencies of the grid and their total time (sweep + 0.25 s
// each); nothing for more than 1000 grid points. With print, one Notebook
// line per counted frequency.
void DoGetTotLength(const ProtBase::EISParams& params, bool print, int32_t& count, double& total);
void GetTotLength(const ProtBase::EISParams& params, Strings::Str text);

StimulationRecord* CreateSequence(ProtBase::EISParams& params, int32_t index);
bool CreateAnalysis(const ProtBase::EISParams& params);
void UpdateTraceCounts();

bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);
// Before a sweep of the first frequency: the current range adapted to one
// cycle of the start frequency, at most kGainSteps + 1 passes; Break ends
// it; an alert line when the range did not settle. FALSE when the cycle
// does not fit 1024 points or the operator broke off.
bool DoAutoRangingBeforeSeries(const ProtBase::EISParams& params);
inline constexpr int32_t kGainSteps = 16;

void AfterSweepAcquisition();
void AfterSeriesAcquisition();
void AfterBreak();
void ResetAfterAcquisition();
// At the end of each REPEAT: a calibration's outer REPEAT stores its file.
void EndRepeat(ProtBase::EventRecord* repeat);
// Builds and starts the calibration protocol "EIS_Calibrate".
void Calibrate();

// The calibration of the series' amplifier (nil: the present one) for the
// lock-in; its correction for a frequency and range index when the event
// asks for the table.
[[nodiscard]] bool LoadCalibration(Vivero::SeriesRecord* series);
void GetCalibrationCorrection(const ProtBase::EISParams& params, double frequency, int32_t rangeIndex);

// The protocol editor's EIS pane (items 413 frequencies per decade, 422 the
// total length, 456 the status text).
void CheckInput(ProtBase::EISParams& params);
void SetFreqPerDecade(DialogTypes::DialogRecord& dialog, ProtBase::EISParams& params);
void UpdateFreqPerDecade(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params);
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params);
void ShowTotLength();
void UpdateTimeTic();

void InitModule();
void ModuleInit();

}  // namespace EIS_Method
