// Q9TestExternal: the connection tests between the acquisition interface
// and one model-9/10 board: the interface DACs on the board's test and
// stimulus inputs, the monitor outputs on interface ADCs and the external
// current-clamp stimulus input, through BNC loop cables the operator has
// plugged in before the test.
//
// Every value goes to the protocol (compared with the range file's limits)
// and each item ends at the driver's pause point; an abort there ends the
// step with FALSE. A board in the second rack uses DACs 4..7 and ADCs
// 8..15, in the labels too. Main thread only.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9TestExternal {

// The channels of the connection test of one board (first-rack numbers; -1:
// none). FALSE for a board the channel table does not cover.
struct Channels {
  int32_t testInputDac = -1, stimInputDac = -1;
  int32_t vmonAdc = -1, imon1Adc = -1, imon2Adc = -1;
  int32_t extCCDac = -1;
};
bool ChannelsOf(int32_t boardIndex, bool multiBoard, Channels& channels);

// The analog connection test into the record's external block; TRUE when
// every DAC, ADC and external-CC item ran and none was aborted.
bool External(Q9Protocol::Q9TestResults& results);

// The test DAC's sample-and-hold (model 10 and model 10 Plus, with DAC 0
// looped to ADC 0, DAC 4 to ADC 8 in the second rack): held at 5 V,
// released, and the test DAC's feed-through at the ADC and through the
// multiplexer, into the record's sample-and-hold block. Other kinds get the
// passing defaults without a protocol line. FALSE on an abort.
bool TestDacSH(Q9Protocol::Q9TestResults& results);

// The digital-port loop test (user port to user port) with the latching
// check where the unit has a latch; the result in the record's digital-I/O
// pair (performed, passed).
bool DigitalIO(Q9Protocol::Q9TestResults& results);
// The digital-output test through the analog fixture (output bits 0..7
// as levels on ADC 0, ADC 6 on multi-board units): the reference level,
// each bit's decoded level and, on multi-board units of interface kind 0,
// the bit-15 latch; the result in the record's digital-I/O pair.
bool DigitalIOAnalog(Q9Protocol::Q9TestResults& results);
// Bit-by-bit loop test of bits 0..highestBit from one digital output port
// to one digital input port (amplifier port or user port); the findings go
// to the Notebook.
bool DigitalBits(int32_t highestBit, bool fromAmplifierPort, bool toAmplifierPort);
// Detects and initialises the Crn14 timing board and checks its latching.
bool TestCrn14();

void ModuleInit();

}  // namespace Q9TestExternal
