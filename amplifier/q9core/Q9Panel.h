// Q9Panel: the front panel of the model-9/10 amplifier (the part built so
// far): the board's reference-gain-trim option and the default working state.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"

namespace Q9Panel {

// The board uses DAC 23 and switch 38 bit 1 for the reference gain trim
// instead of the Rs compensation.
extern bool HasRefGainTrim;

// Fills the working state with its defaults; keeps the arguments' fields
// (board, EEPROM kind, selector position and the options given).
void GetDefaultState(uint8_t board, uint8_t eepromKind, uint8_t selector, bool vrefX2, bool cfastHigh,
                     bool refGainTrimOn);

// Latches a board (8: none) for the command words; plays the command cache
// first so that pending words reach the previous board.
void SetQ9BoardLatch(int32_t board);
void StartClippingSkipCount(int32_t board);

// The index of a board within its rack.
int32_t GetBoardToSet(int32_t board);
// The boards of the latched rack.
int32_t GetActiveQ9Boards();

void InitModule();
void ModuleInit();

}  // namespace Q9Panel
