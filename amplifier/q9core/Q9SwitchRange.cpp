/*
 * Swaps the feedback resistor in one burst that plays two buffers side by side, SetBuffer with the
 * switch words and IntBuffer with the test DAC's level. NewRange notes the routing, opens the test
 * DAC paths and finds the level to return to, then fills the buffers, plays them and puts the
 * noted settings back. Filling also changes the register image in Q9Set, so the image is already
 * ahead of the hardware until the burst has played. The buffers are shared by the whole module, so
 * one switch must end before the next begins.
 */
#include "amplifier/q9core/Q9SwitchRange.h"

#include <algorithm>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"

namespace Q9SwitchRange {

int16_t SetBuffer[kSamples + 1];
int16_t IntBuffer[kSamples + 1];

namespace {

bool gInitialized = false;
int16_t gInputs[2][kSamples + 1];

// Updates the register image, where a bit both cleared and set ends up set, then writes the word
// to three samples in which only bit 14 changes: high, low, high. A word of 0x0A04 gives 0xCA04,
// 0x8A04, 0xCA04. The other bits thus stand still before and after the dip.
void CreateDigitalTemplate(int32_t index, uint16_t reg, uint16_t setBits, uint16_t clearBits) {
  uint16_t& entry = Q9Set::SwitchState[reg];
  entry = static_cast<uint16_t>(setBits | (entry & ~clearBits));
  uint16_t w = Q9Set::SwitchValueToSend(reg);
  SetBuffer[index] = static_cast<int16_t>(w | 0xC000);
  SetBuffer[index + 1] = static_cast<int16_t>((w & 0x3FFF) | 0x8000);
  SetBuffer[index + 2] = static_cast<int16_t>(w | 0xC000);
}

void CreateWaitTemplate(int32_t index, int32_t count, int16_t value) {
  std::fill(IntBuffer + index, IntBuffer + index + count, value);
}

}  // namespace

void NewRange(int32_t range) {
  if (range < 0 || range > 2) return;
  Q9Types::Q9StateRecord& state = Q9Types::State;
  uint16_t resistor = Q9Scale::Scale.Ranges[range].ProbeResistor;
  // Moves the two low bits of the resistor code to bits 2 and 3 of the register word: code 2 gives
  // 8, code 3 gives 12.
  uint16_t resistorBits = static_cast<uint16_t>(((resistor & 1) ? 4 : 0) | ((resistor & 2) ? 8 : 0));
  // These are copies because state refers to the global record, which the panel calls below
  // change.
  int32_t active = state.Board;
  int32_t testDacPath = state.TestDacPath, mux = state.MuxChannel;
  bool testDacActive = state.TestDacActive;
  int32_t muxSource = state.MuxAdcSource;
  double level = 0;
  bool measure = true;

  if (testDacPath != 0) Q9Panel::SetTestDacPath(0);
  // Other boards of a multi-board unit may drive the same test DAC: their paths are opened too.
  int32_t otherPaths[Q9Select::kBoards] = {};
  if (Q9Base::IsQor9N) {
    for (int32_t i = 0; i < Q9Base::Q9Boards && i < Q9Select::kBoards; ++i) {
      Q9Types::Q9StateRecord* other = Q9Select::GetStateAdr(i);
      if (other == nullptr) continue;
      // Where one DAC serves as both stimulus and test DAC, its level follows from the holding
      // potential and need not be measured. The test comes before the active board is skipped, so
      // that board counts too; with several matches the last one sets the level.
      if (other->StimDac == other->TestDac) {
        level = other->VHold * state.StimDacScale;
        measure = false;
      }
      if (i == active) continue;
      otherPaths[i] = other->TestDacPath;
      if (otherPaths[i] != 0) {
        // The path call works on the selected board, so each other board is selected for it and
        // the active one is selected again at once.
        Q9Panel::SetQ9Board(i);
        Q9Panel::SetTestDacPath(0);
        Q9Panel::SetQ9Board(active);
      }
    }
  }
  if (measure) {
    if (Q9Types::State.MuxChannel != 13) Q9Panel::SetMux(13);
    // The level must be sampled before the burst drives the DAC, or there would be nothing to
    // return to.
    level = Q9Auto::Sample(Q9Types::State.MuxAdc, 16, true);
  }
  double minus6 = -6.0;
  int16_t u = static_cast<int16_t>(Vrl::VoltsToDacUnits(Q9Types::State.TestDac, minus6));
  if (Q9Types::State.MuxChannel != 6) Q9Panel::SetMux(6);
  Q9Panel::SetTestDacOut(false);
  Q9Panel::SetQTestDac(true);

  // The sequence.
  std::fill(SetBuffer, SetBuffer + kSamples + 1, static_cast<int16_t>(0xC000));
  std::fill(IntBuffer, IntBuffer + kSamples + 1, static_cast<int16_t>(0));
  uint16_t start = 0xC000, rest = 0x4000;
  if (Q9Base::ADBoard == VrlBase::kVrl16) {
    // On this interface the idle words carry the port's present outputs. A state of 0x8123 gives
    // rest 0x4123 and start 0xC123.
    uint16_t s = static_cast<uint16_t>((VrlBase::DigitalOutState & 0x7FFF) | 0x4000);
    if (Q9Base::MaskChipSelectBit) s = static_cast<uint16_t>(s & 0xFBFF);
    VrlBase::DigitalOutState = s;
    start = static_cast<uint16_t>(s | 0x8000);
    rest = s;
  }
  SetBuffer[0] = static_cast<int16_t>(start);
  CreateDigitalTemplate(5, 42, 4, 0);      // test-integrator injection capacitor
  CreateDigitalTemplate(8, 39, 4, 8);      // test-integrator source
  CreateWaitTemplate(9, 1000, u);          // -6 V from sample 9 to 1008
  // Samples 1009 to 1013 of IntBuffer stay 0, so the resistor word at 1010 to 1012 falls between
  // the two -6 V stretches. Clearing both resistor bits first removes the old code.
  CreateDigitalTemplate(1010, 40, resistorBits, 12);
  CreateDigitalTemplate(1013, 42, 0, 4);
  CreateWaitTemplate(1014, 1005, u);       // -6 V from sample 1014 to 2018
  CreateDigitalTemplate(2015, 39, 0, 4);
  // Index 2019 is the last sample played; the extra element of each buffer is not sent.
  SetBuffer[2019] = static_cast<int16_t>(rest);
  IntBuffer[2019] = 0;

  KdrlBoards::FlushCache();
  // The lists pair by index: output 9 plays SetBuffer, the test DAC plays IntBuffer.
  const int16_t dacList[2] = {9, Q9Types::State.TestDac};
  const int16_t adcList[2] = {Q9Types::State.MuxAdc, Q9Types::State.ImonAdc};
  int16_t* dacBuffers[2] = {SetBuffer, IntBuffer};
  int16_t* adcBuffers[2] = {gInputs[0], gInputs[1]};
  // At this interval the 2020 samples last 20.2 ms, about 10 ms for each -6 V stretch.
  double interval = 1e-5;
  // The recorded inputs are not used; a failed burst is reported by the
  // interface, and the state is put back below either way.
  (void)Q9AD::PolyStimAndSample(2, kSamples, 1, dacList, adcList, interval, dacBuffers, adcBuffers);

  // Back to the state before: the test DAC's level, its routing and the mux.
  Q9AD::SetDacReal(Q9Types::State.TestDac, level, true);
  Q9Panel::SetQTestDac(testDacActive);
  Q9Panel::SetQMuxAdc(muxSource);
  if (Q9Types::State.MuxChannel != mux) Q9Panel::SetMux(mux);
  if (testDacPath != 0) Q9Panel::SetTestDacPath(testDacPath);
  if (Q9Base::IsQor9N) {
    for (int32_t i = 0; i < Q9Base::Q9Boards && i < Q9Select::kBoards; ++i) {
      // A noted path of 0 was not opened above, and the active board has already been put back.
      if (i == active || otherPaths[i] == 0) continue;
      Q9Panel::SetQ9Board(i);
      Q9Panel::SetTestDacPath(otherPaths[i]);
      Q9Panel::SetQ9Board(active);
    }
  }
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Panel::ModuleInit();
  Q9AD::ModuleInit();
}

}  // namespace Q9SwitchRange
