// Q9Selector: the probe selector, which connects one of up to 16 headstage
// positions to a board. Its words (position, EEPROM select line and a 12-bit
// holding DAC in three nibbles and a latch) go out on the model-8 remote port
// (the state's SelectorPort); bits 0..5 keep the interface's digital-output
// state. The identification string in its EEPROM (12 characters: number,
// version, boards per selector block, 'x', positions) is read at start-up.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Q9Selector {

extern int32_t SelectorPosition, SelectorBoard;
extern uint32_t SelectorDacUnits;
extern bool SelectorEEPROM, DebugWrite;

void SetSelector(int32_t position);
void SetPosition(int32_t position);
void SetSelectorEEPROM(bool on);
// The holding DAC of the selector for the potential (plus the pipette offset
// in effect); the DAC value saturates at 0..4095 and the potential applied is
// written back.
void SetSelectorVHold(double& volts);
void ClipSelectorHold(double& volts);
// Reads the selector EEPROMs and activates position 1 on every board.
bool ActivateSelector(Strings::Str message);

void ModuleInit();

}  // namespace Q9Selector
