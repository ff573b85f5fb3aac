// Q9Select: the store of working sets per board and probe-selector position.
//
// The front panel and the encoder work on one working set: the state record,
// the board's side record, the register image, the calibration record and the
// C-fast table. A stored copy of that set is kept per board (slot 0: the
// board's most recent set) and per probe-selector position (slots 1..16;
// without an active position the set belongs to slot 1 too), in the heap
// buffer "QorStorage". Calibration can freeze a slot's calibration record or
// C-fast table so that ordinary stores keep it.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"

namespace Q9Select {

inline constexpr int32_t kBoards = 8;
inline constexpr int32_t kSlots = 17;

struct Q9StoreSlot {
  Q9Types::Q9StateRecord State;
  Q9Types::Q9BoardState BoardSide;
  Q9Types::Q9RegisterImage Registers;
  Q9Scale::Q9ScaleRecord Scale;
  Q9Types::Q9CFastTable CFast;
  bool Frozen;
};

using InitProc = void (*)();

// position - 1 for 1 <= position <= Q9Base::MaxSelectors, else 0.
int32_t GetSelectorIndex(int32_t position);
void ActivateBoard(int32_t board, InitProc init);
void ActivateSelector(int32_t position);
[[nodiscard]] bool FreezeScale();
[[nodiscard]] bool FreezeCFast();
void LoadScaleAndCFast();
void UnfreezeAll();
void SyncCommonParameters();
// The board's state record: the working record for the active board, else its slot 0 (nil when none).
Q9Types::Q9StateRecord* GetStateAdr(int32_t board);
// The state of a board's selector position 0..16: the working record for the
// active board and position (position 0: the board's most recent set), else
// the stored slot of that position (nil when never stored).
Q9Types::Q9StateRecord* GetSelectorStateAdr(int32_t board, int32_t position);
// The calibration record of a board's selector position, as GetSelectorStateAdr
// finds its state: the working record for the active board and position,
// else the one stored with that position's slot (nil when never stored).
const Q9Scale::Q9ScaleRecord* GetScaleAdr(int32_t board, int32_t position);
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace Q9Select
