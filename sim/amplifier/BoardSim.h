// BoardSim: the signal paths of a simulated model-9/10 board as its monitor
// multiplexer shows them, with settable imperfections and broken parts.
//
// The model is a circuit with constants of its own: each board (rack,
// board) has a test input that takes the test DAC's voltage while the test
// DAC is connected to the board (bit 0 of register 45 low), a stimulus input
// on the stimulus DAC, and a multiplexer whose channel (register 41) picks
// the signal that reaches the mux input of the interface, through the mux
// amplifier (gain about 1, with a x64 stage switched by bit 1 of register
// 39) and an offset, plus white noise. Channels the model does not carry are
// left to AmplSim (channel 1 the reference, others the model cell or the
// loop-back).
//
// Channels carried:
//   5   the test input buffer: test input x testInputGain
//   13  the test input through the stimulus summing stage: test input x
//       stimulusGain + stimulus input x stimulusGain
//
// The reference gain-trim fixture (boards with the trim DAC, 12-bit DAC 23,
// switch register 38 bit 1): the model circuit at 10 MOhm on the probe
// input, driven by interface output 0. The current monitor (answering on
// the I-mon input) shows the step of output 0 times refTrimGain, less the
// part the reference path cancels: (null - code) / null of it with the trim
// on, the null code being refTrimNull, or refTrimNullX2 in the extended
// stimulus range (register 29 bit 3). Without bath sense (register 29 bit 0
// set) nothing is cancelled.
//
// Broken parts: a dead multiplexer channel reads only the mux offset and
// noise; a missing test connection (testDacOpen) leaves the test input at
// 0 V.
//
// The DAC values come from the interface simulator's analog listener
// (AnalogOutput); the answer is evaluated per sample on the virtual clock.
// Not thread-safe: the interface simulator calls it under its own lock.
#pragma once

#include <cstdint>

namespace BoardSim {

inline constexpr int32_t kRacks = 2;
inline constexpr int32_t kBoards = 4;
inline constexpr int32_t kMuxChannels = 16;

// Where a board is wired to the interface (the same for every board of a
// rack: the boards share the interface's outputs and the rack's mux input).
struct Wiring {
  int32_t testDac = 2;      // analog output of the test DAC
  int32_t stimulusDac = 3;  // analog output of the stimulus DAC
  int32_t muxInput = 7;     // analog input of the first rack's multiplexer
  int32_t muxInput2 = -1;   // the second rack's (-1: none)
  int32_t imonInput = -1;   // the current monitor of the latched first-rack board (-1: none)
  double unitsPerVolt = 3200;
};

// The constants of one board; a healthy board departs from the nominal
// values by a little.
struct Board {
  double testInputGain = 1.0;   // test DAC to the test input buffer
  double stimulusGain = 1.0;    // summing stage to mux channel 13
  double muxGain = 1.0;         // mux amplifier
  double muxX64 = 64.0;         // the x64 stage
  double muxOffset = 0.0;       // V at the mux output
  double noise = 0.0;           // V rms at the mux output
  int32_t deadMuxChannel = -1;  // a channel that carries nothing
  bool testDacOpen = false;     // the test DAC never reaches the board
  // reference gain-trim fixture
  bool refTrimFixture = false;  // the model circuit is on the probe input
  double refTrimGain = 5.0;     // I-mon volts per volt of output 0, trim off
  double refTrimNull = 2550;    // trim code that cancels the step
  double refTrimNullX2 = 2100;  // the same in the extended stimulus range
  double imonOffset = 0.0;      // V
  bool refTrimDacStuck = false; // the trim DAC stays at stuckCode
  int32_t stuckCode = 0;
};

// Nominal boards, no wiring attached, noise generator reseeded.
void Reset();
void Configure(const Wiring& wiring);
const Wiring& WiringOf();
// The board's constants (rack 0..1, board 0..3; out of range: a scratch board).
Board& Of(int32_t rack, int32_t board);
// A healthy board: small deviations from the nominal constants, seeded so
// that each seed gives its own board.
Board Healthy(uint32_t seed);

// The interface simulator's analog listener.
void AnalogOutput(void* context, int32_t kind, int32_t channel, int16_t value, double time);
// The voltage a board's multiplexer puts out for a channel (before the
// converter): used by AmplSim for the rack's mux input.
bool MuxVolts(int32_t rack, int32_t board, const uint16_t* registers, double& volts);

// The current monitor of the latched board of the first rack on the I-mon
// input; other inputs read back their DAC.
int16_t Answer(int32_t kind, int32_t input, int16_t loopback, double time);

// Installs the multiplexer model in AmplSim, sets AmplSim's mux inputs from
// the wiring and, with an I-mon input, answers it (AmplSim::SetAnswer).
void Attach();

}  // namespace BoardSim
