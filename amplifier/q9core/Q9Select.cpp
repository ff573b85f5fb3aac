/*
 * Keeps a stored copy of the working set for each board and selector position and swaps it with
 * the globals that hold the active one: state, switch registers, board state, scale and C-fast
 * table. Slot 0 of a board takes its latest working set, and the slots from 1 up belong to the
 * positions. A change first stores the old set, then loads the new one or initialises it. The
 * slots live in a named buffer that other code can delete, so access to them starts with
 * CheckBuffer.
 */
#include "amplifier/q9core/Q9Select.h"

#include <cstring>

#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "base/Buffer.h"

namespace Q9Select {

namespace {

bool gInitialized = false;
Q9StoreSlot* gSlots[kBoards][kSlots] = {};
constexpr char kBufferName[] = "QorStorage";

// Slot 0 is never the result: position 0 and positions out of range give slot 1.
int32_t GetSelectorIndexP1(int32_t position) { return GetSelectorIndex(position) + 1; }

Buffer::NamedBuffer gBuffer = nullptr;  // the buffer the slots live in

// The slots live in the named buffer: when someone deleted it (or put
// another buffer under its name), the table forgets them.
void CheckBuffer() {
  // The pointers are dropped without being freed, because their memory belonged to the buffer that
  // is gone.
  if (gBuffer == nullptr || Buffer::Lookup(kBufferName) == gBuffer) return;
  gBuffer = nullptr;
  for (auto& board : gSlots)
    for (Q9StoreSlot*& slot : board) slot = nullptr;
}

Q9StoreSlot* Slot(int32_t board, int32_t slot) {
  CheckBuffer();
  if (board < 0 || board >= kBoards || slot < 0 || slot >= kSlots) return nullptr;
  return gSlots[board][slot];
}

// Answers true for an existing slot and leaves its contents alone; a new one is zeroed, so it
// starts unfrozen.
bool AllocateState(int32_t board, int32_t slot) {
  if (board < 0 || board >= kBoards || slot < 0 || slot >= kSlots) return false;
  CheckBuffer();
  if (gSlots[board][slot] != nullptr) return true;
  Buffer::NamedBuffer buffer = Buffer::Lookup(kBufferName);
  if (buffer == nullptr) buffer = Buffer::Create(kBufferName, Buffer::OrgHeap);
  if (buffer == nullptr) return false;
  if (buffer != gBuffer) {
    // slots of a buffer of the same name made elsewhere are not ours
    for (auto& row : gSlots)
      for (Q9StoreSlot*& entry : row) entry = nullptr;
    gBuffer = buffer;
  }
  void* block = nullptr;
  Buffer::Allocate(buffer, static_cast<int32_t>(sizeof(Q9StoreSlot)), block);
  if (block == nullptr) return false;
  std::memset(block, 0, sizeof(Q9StoreSlot));
  gSlots[board][slot] = static_cast<Q9StoreSlot*>(block);
  return true;
}

// Scale and C-fast table are left to StoreState, since a frozen slot must keep its own.
void CopyWorking(Q9StoreSlot& slot) {
  slot.State = Q9Types::State;
  std::memcpy(slot.Registers, Q9Set::SwitchState, sizeof slot.Registers);
  slot.BoardSide = Q9Base::BoardState;
}

bool StoreState(bool freezeScale, bool freezeCFast) {
  int32_t s = GetSelectorIndexP1(Q9Types::State.Selector);
  int32_t b = Q9Types::State.Board;
  // Both slots must exist before anything is copied. Slot 0 receives no scale or C-fast table, so
  // those have to be fetched from a position's slot.
  if (!AllocateState(b, 0) || !AllocateState(b, s)) return false;
  CopyWorking(*gSlots[b][0]);
  CopyWorking(*gSlots[b][s]);
  Q9StoreSlot& slot = *gSlots[b][s];
  bool frozen = freezeScale || freezeCFast;
  // A plain store, with both flags false, leaves the calibration of a frozen slot as it is, while
  // the state and registers above are still renewed.
  if (freezeScale || !slot.Frozen) {
    slot.Scale = Q9Scale::Scale;
    slot.Frozen = frozen;
  }
  if (freezeCFast || !slot.Frozen) {
    slot.CFast = Q9Auto::CFastTable;
    slot.Frozen = frozen;
  }
  return true;
}

void CopyCommon(const Q9Types::Q9StateRecord& from, Q9Types::Q9StateRecord& to) {
  to.CSlowStimVolts = from.CSlowStimVolts;
  to.CSlowCycles = from.CSlowCycles;
  to.TimeoutCSlow = from.TimeoutCSlow;
  to.SearchDelay = from.SearchDelay;
  to.RepetitiveCSlow = from.RepetitiveCSlow;
  to.RefGainTrimOn = from.RefGainTrimOn;
}

// Slot 0 of board 0 is the master for the shared settings. As long as it doesn't exist, the record
// keeps its own values.
void SetCommonParameters(Q9Types::Q9StateRecord* record) {
  Q9StoreSlot* master = Slot(0, 0);
  if (record != nullptr && master != nullptr && record != &master->State) CopyCommon(master->State, *record);
}

void SetupBoardState(int32_t board) {
  Q9Types::State.Board = static_cast<uint8_t>(board);
  SetCommonParameters(&Q9Types::State);
  // The flag is stored with the board state, so a board that is loaded again keeps the channels
  // chosen since.
  if (!Q9Base::BoardState.BoardSetUp) {
    Q9Base::BoardState.BoardSetUp = true;
    Q9Base::BoardState.OsciChannel = Q9Base::BoardState.OsciChannelVC = Q9Types::State.ImonAdc;
  }
}

}  // namespace

int32_t GetSelectorIndex(int32_t position) {
  // With four selectors, position 3 gives 2, while 0 and 5 both give 0.
  return position >= 1 && position <= Q9Base::MaxSelectors && position <= 16 ? position - 1 : 0;
}

void ActivateBoard(int32_t board, InitProc init) {
  if (board < 0 || board >= kBoards) return;
  // The store has to come before State.Board changes, because it picks its slots by the board and
  // selector in the working state.
  if (board != Q9Types::State.Board && StoreState(false, false)) {
    if (Q9StoreSlot* slot = Slot(board, 0)) {
      Q9Types::State = slot->State;
      std::memcpy(Q9Set::SwitchState, slot->Registers, sizeof slot->Registers);
      Q9Base::BoardState = slot->BoardSide;
      // The selector is read from the state just loaded, so this finds the position last active on
      // the new board.
      if (Q9StoreSlot* position = Slot(board, GetSelectorIndexP1(Q9Types::State.Selector))) {
        Q9Scale::Scale = position->Scale;
        Q9Auto::CFastTable = position->CFast;
      } else {
        Q9Scale::Scale.CalibrationDate[0] = 0;
      }
    } else {
      uint8_t previous = Q9Types::State.Board;
      // The callback runs with the new board number in place; the old one is put back until
      // SetupBoardState sets it for good.
      Q9Types::State.Board = static_cast<uint8_t>(board);
      if (init != nullptr) init();
      Q9Types::State.Board = previous;
    }
  }
  SetupBoardState(board);
}

void ActivateSelector(int32_t position) {
  // Compares slots, not positions: going from 0 to 1 stays in slot 1 and loads nothing.
  if (GetSelectorIndexP1(position) != GetSelectorIndexP1(Q9Types::State.Selector) && StoreState(false, false)) {
    if (Q9StoreSlot* slot = Slot(Q9Types::State.Board, GetSelectorIndexP1(position))) {
      Q9Scale::Scale = slot->Scale;
      Q9Auto::CFastTable = slot->CFast;
      std::memcpy(Q9Set::SwitchState, slot->Registers, sizeof slot->Registers);
      Q9Types::State = slot->State;
    } else {
      Q9Types::Q9StateRecord& s = Q9Types::State;
      Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
      // A position used for the first time takes over the board's properties from the state being
      // left; its calibration starts from the defaults.
      Q9Panel::InitializeState(s, s.Board, s.EEPROMKind, static_cast<uint8_t>(position), s.VrefX2, s.CFastHigh,
                               s.RefGainTrimOn);
      Q9Scale::LoadDefaults();
    }
  }
  SetCommonParameters(&Q9Types::State);
}

// Also saves the state and registers. Later plain stores, made on each change of board or
// position, then keep the slot's calibration until UnfreezeAll.
bool FreezeScale() { return StoreState(true, false); }
bool FreezeCFast() { return StoreState(false, true); }

// Brings back the stored calibration and drops changes made to the working one; without a slot
// nothing happens.
void LoadScaleAndCFast() {
  if (Q9StoreSlot* slot = Slot(Q9Types::State.Board, GetSelectorIndexP1(Q9Types::State.Selector))) {
    Q9Scale::Scale = slot->Scale;
    Q9Auto::CFastTable = slot->CFast;
  }
}

void UnfreezeAll() {
  // Needed before the loop writes through the pointers, which would otherwise lead into a deleted
  // buffer.
  CheckBuffer();
  for (auto& board : gSlots)
    for (Q9StoreSlot* slot : board)
      if (slot != nullptr) slot->Frozen = false;
}

Q9Types::Q9StateRecord* GetStateAdr(int32_t board) {
  // The stored copy of the active board is only as new as the last store, so the working record is
  // given instead.
  if (board == Q9Types::State.Board) return &Q9Types::State;
  Q9StoreSlot* slot = Slot(board, 0);
  return slot != nullptr ? &slot->State : nullptr;
}

Q9Types::Q9StateRecord* GetSelectorStateAdr(int32_t board, int32_t position) {
  if (position < 0 || position >= kSlots) return nullptr;
  // Position p is kept in slot p; slot 0 holds the board's most recent
  // working set, whatever position was active. On the active board both
  // position 0 and the active position are the working record (without an
  // active position, that is position 1).
  if (board == Q9Types::State.Board &&
      (position == 0 || position == GetSelectorIndexP1(Q9Types::State.Selector)))
    return &Q9Types::State;
  Q9StoreSlot* slot = Slot(board, position);
  return slot != nullptr ? &slot->State : nullptr;
}

void SyncCommonParameters() {
  // The working values go into the master first, because the loop copies from there; otherwise it
  // would overwrite a fresh change with the old values. Boards and positions without a slot are
  // skipped.
  if (Q9StoreSlot* master = Slot(0, 0)) CopyCommon(Q9Types::State, master->State);
  for (int32_t b = 0; b < Q9Base::Q9Boards && b < kBoards; ++b) {
    SetCommonParameters(GetStateAdr(b));
    for (int32_t p = 1; p <= Q9Base::MaxSelectors && p <= 16; ++p) SetCommonParameters(GetSelectorStateAdr(b, p));
  }
}

const Q9Scale::Q9ScaleRecord* GetScaleAdr(int32_t board, int32_t position) {
  // Position 0 means slot 1 here, unlike in GetSelectorStateAdr, because slot 0 holds no scale.
  const int32_t slot = GetSelectorIndexP1(position);
  if (board == Q9Types::State.Board && slot == GetSelectorIndexP1(Q9Types::State.Selector)) return &Q9Scale::Scale;
  Q9StoreSlot* stored = Slot(board, slot);
  return stored != nullptr ? &stored->Scale : nullptr;
}

void Shutdown() {
  Buffer::NamedBuffer buffer = Buffer::Lookup(kBufferName);
  if (buffer != nullptr) Buffer::Delete(buffer);
  // Forgets the slot pointers, which are invalid once the buffer is deleted.
  InitModule();
}

// Releases nothing; the memory goes with the buffer, which Shutdown deletes beforehand.
void InitModule() {
  gBuffer = nullptr;
  for (auto& board : gSlots)
    for (Q9StoreSlot*& slot : board) slot = nullptr;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Buffer::ModuleInit();
  Q9Base::ModuleInit();
  Q9Set::ModuleInit();
  Q9Panel::ModuleInit();
}

}  // namespace Q9Select
