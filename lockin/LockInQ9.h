// LockInQ9: the model-9/10 amplifier side of the lock-in.
//
// Checks a lock-in series against the amplifier's compensations, filters and
// read channel (before acquisition strictly, during computation by warning
// and adapting), computes the calculated calibration from the filter
// settings, hands the demodulation the compensation values of a stored
// state, and guards the Piecewise Linear mode. A state is passed as a
// decoded Q9StateRecord; nil stands for a state that is not of the
// model-9/10 line.
//
// Imon2 is the state's ImonAdc (the filtered current monitor, the path
// through filter 2), Imon1 its MuxAdc (the monitor multiplexer); an input on Imon2 with the monitor multiplexer at 11 is "exempt": filter 1
// and the stimulus filter are not compared for it.
#pragma once

#include <cstdint>

namespace Q9Types {
struct Q9StateRecord;
}
namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}  // namespace Stim
namespace Vivero {
struct TraceRecord;
}

namespace LockInQ9 {

extern bool AlertGLeak;
extern bool AlertRsOn;

// Both alert flags TRUE; with reset also the settings' amplifier fields
// (Qor) to their defaults.
void Initialize(bool reset);
// 1 (Calculated) with a model-9/10 amplifier, else 0 (Measured).
uint8_t DefaultCalibration();
// The last measured calibration becomes the calibration in force.
void GetLockInParams();
// Records the working amplifier settings in the settings' Qor.
void GetQ9LStateParams();
// Before an external calibration: C-slow off (asks) and the read channel on
// Imon1 or Imon2.
bool CheckExternalCalibParams();

// 0..3 from the board-version letter.
int32_t FilterGeneration(const Q9Types::Q9StateRecord& state);
// Board index + 1; nil: the working state.
int32_t GetAmplIndex(const Q9Types::Q9StateRecord* state);
bool ValidAmplIndex(const Q9Types::Q9StateRecord* state, int32_t n);
void SetMode(uint8_t mode);
bool CheckSeries(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimChannel,
                 Stim::ChannelRecord* inputChannel);
bool ValidQ9Params(const Q9Types::Q9StateRecord& state, int32_t channel, bool checkAmpl, bool strict,
                   int32_t amplIndex);
// The current monitor's own path at frequency f0 (Hz) on the input
// `adcChannel`: filter 1, filter 2 (on the filtered monitor only) and the
// headstage's phase per Hz of the board's design and gain range. phase is
// what the path adds to the monitor's phase (degrees, a lag is negative),
// attenuation its gain. The voltage monitor passes none of it.
void CurrentPath(const Q9Types::Q9StateRecord& state, int32_t adcChannel, double f0, double& phase,
                 double& attenuation);
// TRUE when CurrentPath has a model for the state on that input: filter 1
// one of its four settings, the gain range one of its three and, on the
// filtered monitor, the filter-2 response one of its five. A state read from
// a data file keeps the bytes its writer stored, which may name none.
bool KnownCurrentPath(const Q9Types::Q9StateRecord& state, int32_t adcChannel);
// What the lock-in says when it refuses such a state.
inline constexpr const char* kUnknownPathText =
    "The stored amplifier state has a filter or range setting the LockIn has no model for";
// The calculated calibration of the state on the input channel. Refused
// (FALSE) for a state whose current path has no model there
// (KnownCurrentPath): a beep and the alert kUnknownPathText, the
// calibration kind kept.
bool CalculatedCalibration(const Q9Types::Q9StateRecord* state, Stim::StimulationRecord* sequence,
                           Stim::ChannelRecord* stimChannel, Stim::ChannelRecord* inputChannel,
                           Vivero::TraceRecord* trace);
// Compensation values of a stored state (isQ9: amplifier kind 2 or more).
void GetQ9ComputeParams(const Q9Types::Q9StateRecord* state, bool& isQ9, double& rsFraction, double& gMembrane,
                        double& cSlow, double& gSeries, bool& cSlowOn, bool& rsOn);

void ModuleInit();

}  // namespace LockInQ9
