/*
 * Selects and starts the interface that goes with an amplifier kind, then passes sampling and
 * output requests on to Vrl. InitInterface is the full start: SetQorType settles amplifier, board,
 * corrections and remapping, Vrl initializes the board, and SetInitParameters derives the digital
 * bit limits. The choices are shared through Q9Base, and some are copied to Q9Types::State. Calls
 * that take a mux source or a test-DAC flag set it on the panel before they touch the converter.
 */
#include "amplifier/q9core/Q9AD.h"

#include <algorithm>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"
#include "amplifier/q9core/ADMeasure.h"

namespace Q9AD {

namespace {
bool gInitialized = false;

// Maps every value outside 1 to 4 to 0, the kind for no board, so the cast to BoardType sees only
// 0 to 4.
int32_t KnownKind(int32_t kind) { return kind >= 1 && kind <= 4 ? kind : 0; }
}  // namespace

int32_t GetBoardType() { return KnownKind(Vrl::GetBoardType()); }

void Shutdown() { Vrl::Shutdown(); }

// The present board is shut down before the kind changes, even when the new kind is the same.
uint8_t SetBoardType(int32_t kind) {
  Shutdown();
  return Vrl::SetBoardType(static_cast<VrlBase::BoardType>(KnownKind(kind)));
}

bool GetCorrections(int32_t kind, double& delay, double& inputTau, double& outputTau, double& sampleCorrection) {
  return ADMeasure::GetCorrections(KnownKind(kind), delay, inputTau, outputTau, sampleCorrection);
}

void SetInitParameters() {
  int32_t kind = GetBoardType();
  // Takes the kind Vrl reports, which replaces the one SetQorType asked for if the two differ.
  Q9Base::ADBoard = static_cast<uint8_t>(kind);
  switch (kind) {
    case 1: Q9Base::MaxDigBitIn = 14; Q9Base::MaxDigBitOut = 15; break;
    case 2:
    case 3:
    case 4: Q9Base::MaxDigBitIn = 15; Q9Base::MaxDigBitOut = 15; break;
    default: Q9Base::MaxDigBitIn = 14; Q9Base::MaxDigBitOut = 13; break;
  }
  // The caps only lower a limit, so they combine in any order: kind 1 starts at 14 and 15,
  // selectors bring that to 13 and 5, and an active Crn14 then changes nothing.
  if (Q9Base::MaxSelectors > 0) {
    Q9Base::MaxDigBitIn = std::min(Q9Base::MaxDigBitIn, 13);
    Q9Base::MaxDigBitOut = std::min(Q9Base::MaxDigBitOut, 5);
  }
  if (Q9Base::Crn14Active) {
    Q9Base::MaxDigBitIn = std::min(Q9Base::MaxDigBitIn, 13);
    Q9Base::MaxDigBitOut = std::min(Q9Base::MaxDigBitOut, 13);
  }
  Q9Base::GetName(Q9Base::AmplKind, Q9Base::Title);
  Q9Types::State.AmplKind = Q9Base::AmplKind;
  Q9Types::State.ADBoard = Q9Base::ADBoard;
  Q9Types::State.MaxDigBitOut = static_cast<int16_t>(Q9Base::MaxDigBitOut);
}

void SetQorType(int32_t kind, int32_t interfaceKind) {
  // Kept from before the assignments below, since the test for reloading the corrections compares
  // old with new.
  uint8_t previousKind = Q9Base::AmplKind;
  uint8_t previousBoard = Q9Base::ADBoard;
  Shutdown();
  struct Row {
    uint8_t ampl;
    int32_t board;  // -1: the caller's interface kind
    char version;
    bool select, remap1, remap2;
  };
  // An unlisted kind keeps this row: amplifier 0 on the caller's interface. Most listed kinds fix
  // their board, so kind 4 uses board 1 even when the caller passes 2.
  Row row{0, -1, 0, false, false, false};
  switch (kind) {
    case 1: row = {1, -1, 0, false, false, false}; break;
    case 2: row = {2, 0, 'D', false, false, false}; break;
    case 3: row = {3, 2, 'S', true, true, true}; break;
    case 4: row = {4, 1, 'Q', true, true, false}; break;
    case 5: row = {5, 3, 'R', true, false, false}; break;
    case 6: row = {6, 3, 'I', true, false, false}; break;
    default: break;
  }
  Q9Base::AmplKind = row.ampl;
  Q9Base::ADBoard = static_cast<uint8_t>(row.board < 0 ? interfaceKind : row.board);
  Q9Base::BoardVersion = row.version;
  Q9Base::UseSelectProc = row.select;
  Q9Base::RemapRack1 = row.remap1;
  Q9Base::RemapRack2 = row.remap2;
  Q9Base::MaskChipSelectBit = kind == 2;
  Q9Base::MuxAdcMappedToAD7 = kind == 5;
  // The corrections follow the interface: reloaded when the kind or the
  // interface changes, or when another amplifier's start-up loaded those of
  // another interface in between (the two-electrode clamp leaves ADBoard
  // as it was); otherwise values read from a calibration file stay.
  if (Q9Base::AmplKind != previousKind || Q9Base::ADBoard != previousBoard ||
      ADMeasure::CorrectionsKind != KnownKind(Q9Base::ADBoard))
    // FALSE only without an interface (kNoBoard), where nothing is measured
    // and the corrections, all 0, are never used.
    (void)ADMeasure::LoadCorrections(KnownKind(Q9Base::ADBoard));
  // The type has to be set before SetInitParameters, which reads it back from Vrl to choose the
  // limits.
  SetBoardType(Q9Base::ADBoard);
  SetInitParameters();
  Vrl::SetRemap(Q9Base::RemapRack1, Q9Base::RemapRack2);
}

bool InitInterface(int32_t kind, int32_t interfaceKind, bool checkCrn14) {
  SetQorType(kind, interfaceKind);
  // The DAC shift survives only on a kVrl18, so the setting is dropped when another board has been
  // chosen.
  if (!(Q9Base::ADBoard == VrlBase::kVrl18 && Q9Base::DacShiftEnabled)) Q9Base::DacShiftEnabled = false;
  // A refused mode is reported, but the start goes on and the return value does not show it.
  if (Q9Base::ADBoard == VrlBase::kVrl18 && Q9Base::DacShiftEnabled && !Vrl::SetBoardMode(2)) {
    Strings::Assign(VrlBase::ErrorText, "LCA mode not set");
    Vrl::WriteError();
  }
  bool ok = Vrl::InitInterface(Vrl::GetBoardType());
  if (checkCrn14) {
    Q9Base::Crn14Active = KdrlBoards::Crn14Present();
    // Initialized only on a working interface, and the outcome replaces the mere presence found
    // above. A failure here clears Crn14Active without making the start fail.
    if (ok && Q9Base::Crn14Active) Q9Base::Crn14Active = KdrlBoards::Crn14Initialize();
  }
  KdrlBoards::FlushCache();
  // Repeated although SetQorType has already done it, because Crn14Active may have changed since
  // and it lowers the limits.
  SetInitParameters();
  return ok;
}

void SendByte(uint16_t word) {
  KdrlBoards::SendToQor9Port(Q9Types::State.CommandPort, word, Q9Base::MaskChipSelectBit);
}

// bufferHigh is the last valid index, so 255 stands for a buffer of 256 samples. The mux is
// switched first, or the samples would come from the source selected before.
bool Sample(int32_t adc, double& interval, int16_t* buffer, int32_t bufferHigh, int32_t count, int32_t muxSource) {
  Q9Panel::SetQMuxAdc(muxSource);
  return Vrl::Sample(adc, interval, buffer, bufferHigh + 1, count);
}

bool StimAndSample(int32_t dac, int32_t adc, double& interval, int16_t* dacBuffer, int32_t dacBufferHigh,
                   int16_t* adcBuffer, int32_t adcBufferHigh, int32_t count, bool testDac, int32_t muxSource) {
  Q9Panel::SetQTestDac(testDac);
  Q9Panel::SetQMuxAdc(muxSource);
  return Vrl::StimAndSample(dac, adc, interval, dacBuffer, dacBufferHigh + 1, adcBuffer, adcBufferHigh + 1, count);
}

// Uses the same channel and sample counts for output and input. Unlike the single-channel calls it
// leaves the mux and test-DAC settings alone, so the caller has to set them.
bool PolyStimAndSample(int32_t channels, int32_t samples, uint16_t trigger, const int16_t* dacList,
                       const int16_t* adcList, double& interval, int16_t* const* dacBuffers,
                       int16_t* const* adcBuffers) {
  return Vrl::PolyStimAndSample(channels, channels, samples, samples, trigger, dacList, adcList, interval, dacBuffers,
                                adcBuffers);
}

void SetDacReal(int32_t dac, double volts, bool testDac) {
  Q9Panel::SetQTestDac(testDac);
  Vrl::SetDacReal(dac, volts);
}

// The test-DAC path is set before the value goes out, so that the new level does not appear on the
// old path.
void SetDac(int32_t dac, int32_t units, bool testDac) {
  Q9Panel::SetQTestDac(testDac);
  Vrl::SetDac(dac, units);
}

double ReadAdcReal(int32_t adc, int32_t muxSource) {
  Q9Panel::SetQMuxAdc(muxSource);
  return Vrl::ReadAdcReal(adc);
}

// The result tells whether the reading worked, and value receives it; ReadAdcReal has no such
// report.
bool ReadAdc(int32_t adc, int32_t muxSource, int32_t& value) {
  Q9Panel::SetQMuxAdc(muxSource);
  return Vrl::ReadAdc(adc, value);
}

void ModuleInit() {
  if (gInitialized) return;
  // Set first, so that a module started below can call back here without starting everything
  // again.
  gInitialized = true;
  Vrl::ModuleInit();
  KdrlBoards::ModuleInit();
  Q9Base::ModuleInit();
  ADMeasure::ModuleInit();
}

}  // namespace Q9AD
