// Q9Base: identity and option globals of the model-9/10 amplifier layer
// (amplifier kind, interface kind, board-version letter, board counts, serial
// numbers, selector count, time-outs, forcing flags, tester mode) and the side
// record of the active board.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"

namespace Q9Base {

extern Q9Types::Q9AmplKind AmplKind;
extern uint8_t ADBoard;
extern char BoardVersion;
extern uint16_t HardwareVersion;
extern char KnownVersions[128];
extern char Title[16];
extern int32_t Q9Boards, FirstRackBoards, SecondRackBoards;
extern bool IsSecondRack, AllowSecondRack, IsQor9N, EmulateQor9N, EmulateQuadro, QuadroRack1, QuadroRack2;
extern bool RemapRack1, RemapRack2;
extern uint8_t MapActiveBoard, ActiveBoard;
extern bool MuxAdcMappedToAD7, MaskChipSelectBit, UseSelectProc, DacShiftEnabled;
extern int32_t MaxDigBitIn, MaxDigBitOut;
extern bool Crn14Active;
extern double StrobeInterval;
extern int32_t MaxSelectors;
extern uint8_t SelectorVersion;
extern char SelectorNumber[16], DeviceNumber[16], SerialNumber[16], SerialNumber1[16], SerialNumber2[16];
extern char ExtEEPROMVersion1[16], ExtEEPROMVersion2[16];
extern bool ScaleFromDisk, ComputedCFast, ForceCFastHigh, ForceVrefX2, TesterMode, TimedRangeSwitch, Initialized;
extern uint16_t ClippingSet;
extern int32_t BoardLatchSwitched, ClippingSkipCount;
extern double TimeoutCFast, TimeoutGLeak, TimeoutOffset, TimeoutRsComp;
extern Q9Types::Q9BoardState BoardState;

// Model-8 line variant of a board-version letter: 'B' 1, 'C' 2, 'D' 3, else 0.
uint8_t Qor8Kind(char letter);
// The short name of an amplifier kind ("QOR9" for kinds outside 0..6).
void GetName(Q9Types::Q9AmplKind kind, Strings::Str text);
// Clears SerialNumber and gives BoardState its defaults.
void InitBoardState();
// Every global to its default, then InitBoardState.
void InitModule();
void ModuleInit();

}  // namespace Q9Base
