// Qor9n: the program-wide amplifier values per board and selector position
// of a multi-board model-9/10 unit, board switching, and the limits and
// scale factors of the stimulus and monitor channels.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace Qor9n {

inline constexpr int32_t kStates = 128;
inline constexpr uint8_t kOwnPosition = 0xAD;  // "the board's own selector position"

struct BoardValues {
  double Holding, DacHolding, CellPotential, SealResistance, PipetteResistance;
  uint8_t Mode;
  bool Valid;
};
extern BoardValues Q9States[kStates];
// The program-wide seal and pipette resistance (the values of the
// "SealResistance" and "PipetteResistance" parameters).
extern double& SealResistance;
extern double& PipetteResistance;

// All entries 0, mode 3, not valid.
void InitState();
// board x 16 + (position - 1) with at least two selector positions
// configured, else board x 16. Positions outside 1..16 count as 1.
int32_t StateIndexBySelector(int32_t board, int32_t position);
// The entry of the board at its own selector position.
int32_t StateIndex(int32_t board);
// Switches the controlled board (kind 0, amplifier window present). A board
// at or above the configured board count is ignored; a position outside
// 1..16 (0xAD included) means the board's own position.
void SetQ9Board(int32_t board, int32_t position);
// Reloads the program-wide amplifier values from the active board.
void Resync(bool full);

// The per-board read-outs of the amplifier window (current, voltage and the
// averaged resistance of boards 0..7), as last shown.
struct Readouts {
  double Current[8], Voltage[8], Resistance[8];
};
extern Readouts Shown;
// Current, voltage and resistance read-outs of every board; r is the test
// dovur's resistance (kept unless noDovur), written back when a positive
// resistance was computed here.
void UpdateIpipVmonAndRmemb(double& r, bool show, bool noDovur);
void UpdateOne(double& r, double gleak, int32_t currentAdc, int32_t voltageAdc, int32_t board, bool show, bool keep);
// 1 / CurrentGain of the board's state (negated when its current is
// inverted); 1.0 for other kinds or a board without state.
double GetRealGain(int32_t board);

// Current-clamp gain factor of a CCGain setting (1: 0.1, 2: 0.01, 3: 0.001, else 1).
double GetCCGain(uint8_t ccGain);
double GetMultiplier();
double GetCCMultiplier(int32_t dac);
bool IsStimDac(int32_t dac);
// The largest stimulus on a DA channel in its units.
double MaxDacVolt(int32_t dac, bool currentClamp);
// Factor and offset that turn the samples of an AD channel into its unit:
// value = sample x factor + offset. The channel's offset is in volts at the
// input. Samples stored into a trace (trace given, not slow acquisition) are
// converter units scaled first, so the offset follows the scaling (offset x
// channel factor). Without a trace the caller adds the offset to the raw
// samples before scaling (offset in converter units); slow acquisition reads
// volts, so the channel factor applies as it is.
void FixupAdcFactor(const TraceRecord* trace, int32_t adc, bool slow, double& factor, double& offset);

// ---- Sweep acquisition -----------------------------------------------------

// The marks a channel of a sequence carries while a series is set up: it
// records the current monitor, the voltage monitor, and the recording mode
// its amplifier is in (6: none).
inline uint8_t& ImonMark(ChannelRecord* c) { return c->WorkBytes[4]; }
inline uint8_t& VmonMark(ChannelRecord* c) { return c->WorkBytes[5]; }
inline uint8_t& ModeMark(ChannelRecord* c) { return c->WorkBytes[6]; }
inline constexpr uint8_t kNoMode = 6;

// The channel's AD input is the current (voltage) monitor of the amplifier
// or of any model-9/10 board (the multiplexer input counts as a current
// monitor); the channel's mark follows.
bool IsImonAdc(ChannelRecord* channel);
bool IsVmonAdc(ChannelRecord* channel);
// Before a series: every analog output that drives an amplifier whose probe
// takes part must suit the amplifier's clamp ("Channel is for VC-Mode only !",
// "Channel is for CC-Mode only !", FALSE); the inputs get their monitor and
// mode marks.
bool CheckMode(StimulationRecord* sequence);
// DAC units per stimulus unit and the offset of a DA channel that drives an
// amplifier stimulus input (the holding output, a board's stimulus output,
// the test DAC as external stimulus path in voltage clamp); FALSE for any
// other channel.
[[nodiscard]] bool AmplStimFactor(int32_t dac, double& factor, double& offset);
// A new series entry in the open experiment's amplifier tree, numbered after
// the entries before it, with one state record per probe channel (numbered
// from 1); 0 when no entry can be made.
int32_t AddAmplSeries(StimulationRecord* sequence, bool store);
// The amplifier states of a new series (only for its first sweep, count 1):
// the model-9/10 line stores every board's and selector position's state,
// the two-electrode clamp its own, the other kinds a default state.
bool FillAmplState(StimulationRecord* sequence, int32_t seriesNumber, int32_t count);
// With the automatic filter on and a filter factor above 0: the current
// (and voltage) monitor filters follow 1 / (filter factor x sample interval).
void SetFilterFactor(StimulationRecord* sequence);

// The clipping marks (trace flag 32) of the sweep's current-monitor traces
// (model-9/10 line only): the model 10 and its USB variant report clipping
// per board, the others for the active board.
void FixupClipping(SweepRecord* sweep);
// The amplifier data of a new trace: amplifier index, mode, bandwidth,
// holding, resistances, compensations and solutions; on the model-9/10 line
// from the board whose monitor the AD channel is.
void FillTraceParams(StimulationRecord* sequence, TraceRecord* trace, ChannelRecord* channel, int32_t adc);
void FillQor9TraceParams(StimulationRecord* sequence, TraceRecord* trace, int32_t adc, int32_t board);
// Mode 4 and the current-clamp holding for a board in current clamp, else
// mode 3 and the voltage-clamp holding.
void FillQor9TraceMode(const Q9Types::Q9StateRecord& state, TraceRecord* trace);
// The solutions of every board with a state into the data file's solution
// tree; FALSE at the first failure.
bool AddSolutions();
// Current auto-ranging of slow acquisition: steps the model-9/10 gain until
// the current lies between 0.1 and 0.8 of the range's full scale, never
// turning back, for at most 0.6 s; TRUE.
bool AutoCurrentRange();
// One auto-ranging step for the current (A); direction: 0 none yet, 1 lower
// gain, 2 higher gain. TRUE when the gain entry changed.
bool SingleAutoCurrentRange(double current, int32_t& direction, bool& started);
// The clock auto-ranging measures its 0.6 s with (tests set a virtual one).
using ClockProc = double (*)();
extern ClockProc Clock;
// The holding after a sweep whose last segment set a new level: the
// amplifier's holding output, a board's stimulus output on a multi-board
// unit, or any other output at that value.
void SetLastSegAmpl(ChannelRecord* channel, double value, int32_t dac);
// A new block of samples during acquisition: the amplifier window's
// read-outs and the break condition (FALSE breaks the acquisition).
bool ProcessData(ChannelRecord* channel, TraceRecord* trace, float* samples, int32_t count, bool allowUpdate,
                 bool noZero, bool& due, bool& show);
// After an acquisition: nothing to do.
inline void UpdateAfterAq() {}

void ModuleInit();

}  // namespace Qor9n
