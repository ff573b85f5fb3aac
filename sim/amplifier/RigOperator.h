// RigOperator: the operator's hands at the simulated rig. Given the text of
// a request of the calibration or the self-test, moves the board model's
// fixtures the way it asks:
//   - the model circuit on the probe at its 10 MOhm or 0.5 GOhm position,
//     with the special BNC cable from DA-0 on the red probe input when the
//     request names it (the reference gain trim), or nothing on the probe
//     and the shield on ("Please remove anything from ...", the head-stage
//     alerts), which also takes off a cell left on the probe;
//   - "Connect: Dac-<n> to Adc-<m>": the test DAC's front-panel output on
//     interface ADC m (the sample-and-hold test's cable);
//   - "Please, remove now all BNC-cables.": every loop cable unplugged;
//   - the lines of the "External Test" dialog (Connect): "Dac-<n> to" the
//     board's Test Input, Stim Input or Ext. Stim. Input VC or CC (the CC
//     jack also feeds the test input on a board without a Test Input jack),
//     "Adc-<m> to" V-Monitor, FILTER-1 or FILTER-2: the BNC loop cables.
// `sloppy` requests are answered without touching anything (an operator who
// forgot). The scripted operators of the tests and the "-SIMULATE" rig read
// the requests and hand their texts to Answer.
#pragma once

#include <cstdint>
#include <string>

#include "sim/amplifier/ProbeSim.h"

namespace RigOperator {

struct Operator {
  int32_t rack = 0, board = 0;
  int32_t sloppy = 0;
  // The simulator input of each interface ADC number a request names (nil:
  // the number itself).
  const int16_t* adcInputs = nullptr;
  int32_t adcInputCount = 0;
  // The simulator output of each interface DAC number (nil: the number).
  const int16_t* dacOutputs = nullptr;
  int32_t dacOutputCount = 0;

  void Fix(ProbeSim::Fixture fixture, bool refTrimCable);
  // Does what the request asks; TRUE when it asked for a move.
  bool Answer(const std::string& text);
  // Plugs the loop cable one line of the connection dialog names; TRUE
  // when the line named one.
  bool Connect(const std::string& line);
  // Unplugs every loop cable.
  void UnplugAll();
};

}  // namespace RigOperator
