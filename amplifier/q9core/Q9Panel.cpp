#include "amplifier/q9core/Q9Panel.h"

#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Set.h"
#include "base/Strings.h"

namespace Q9Panel {

bool HasRefGainTrim = false;

namespace {
bool gInitialized = false;
}

void GetDefaultState(uint8_t board, uint8_t eepromKind, uint8_t selector, bool vrefX2, bool cfastHigh,
                     bool refGainTrimOn) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s = Q9Types::Q9StateRecord{};
  Strings::Assign(s.StateId, "QOR_v9");
  s.ImonBandwidth = 2300;
  s.Filter2Frequency = 3000;
  s.VmonBandwidth = s.VmonFilterFrequency = 100000;
  s.CSlow = 1e-12;
  s.GSeries = 1e-6;
  s.StimDacScale = s.CCStimDacScale = 0.1;
  s.VmonFactor = 0.1;
  s.CSlowStimVolts = 0.005;
  s.TimeoutCSlow = 8;
  s.SearchDelay = 2;
  s.BoardCount = static_cast<int16_t>(Q9Base::Q9Boards);
  s.CSlowCycles = 10;
  s.MaxDigBitOut = 7;
  s.EEPROMKind = eepromKind;
  s.HasCFastHigh = s.CFastHigh = cfastHigh;
  s.IsQor9N = Q9Base::IsQor9N;
  s.ADBoard = Q9Base::ADBoard;
  s.BoardVersion = Q9Base::BoardVersion;
  s.AmplKind = Q9Base::AmplKind;
  s.Board = board;
  s.Mode = Q9Types::kVoltageClamp;
  s.Range = 1;
  s.CCGain = 1;
  s.VrefX2 = s.HasVrefX2 = vrefX2;
  s.HasInternalVmon = true;
  s.Selector = selector;
  s.Gain = 1;
  s.Filter1 = 2;
  s.StimFilter = true;
  s.RsSlow = Q9Base::AmplKind == Q9Types::kModel9;
  s.CCCFast = true;
  s.CCSpeed = 1;
  s.TestRange = 2;
  s.MuxChannel = 5;
  s.RefGainTrimDac = 2550;
  bool second = Q9Base::IsSecondRack;
  s.PortInChannel = second ? 20 : 17;
  s.CommandPort = second ? 12 : 9;
  s.SelectorPort = second ? 11 : 8;
  s.RefGainTrimOn = refGainTrimOn;
}

void StartClippingSkipCount(int32_t board) {
  if (board == Q9Base::ActiveBoard || Q9Base::MapActiveBoard != 0) return;
  Q9Base::BoardLatchSwitched = Q9Base::ClippingSkipCount;
  Q9Base::ActiveBoard = static_cast<uint8_t>(board);
}

void SetQ9BoardLatch(int32_t board) {
  StartClippingSkipCount(board);
  KdrlBoards::FlushCache();
  int32_t latch = 8;
  if (board == 8) {
    Q9Base::IsSecondRack = false;
  } else {
    latch = GetBoardToSet(board);
    Q9Base::IsSecondRack = latch < board;
    if (Q9Base::EmulateQor9N) latch = 0;
  }
  Q9Set::Q9BoardLatch(latch == 0 ? Q9Base::MapActiveBoard : latch);
}

int32_t GetBoardToSet(int32_t board) {
  return Q9Base::SecondRackBoards > 0 && board >= Q9Base::FirstRackBoards ? board - Q9Base::FirstRackBoards : board;
}

int32_t GetActiveQ9Boards() { return Q9Base::IsSecondRack ? Q9Base::SecondRackBoards : Q9Base::FirstRackBoards; }

void InitModule() {
  HasRefGainTrim = false;
  GetDefaultState(0, 0, 0, false, false, false);
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Base::ModuleInit();
  InitModule();
}

}  // namespace Q9Panel
