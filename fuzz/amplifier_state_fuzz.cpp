// The amplifier state blocks stored with each series: the 400-byte block of
// the current files and the 104-byte block of the version-8 file set, and
// the two-electrode clamp's 400-byte block. The first input byte picks the
// block (bit 2 the clamp's, else bit 0) and the byte order (bit 1); the rest
// is the block, of any length. A model-9/10 record read keeps its setting
// bytes as stored and is then read as the series' state is: listed by the
// Parameters window's amplifier rows and taken by the lock-in's current
// path where that has a model for it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "amplifier/control/AmplState.h"
#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9StateFileV8.h"
#include "fuzz/FuzzSupport.h"
#include "lockin/LockInQ9.h"
#include "replay/ShowAmplifier.h"
#include "replay/ShowQor.h"
#include "replay/ShowViveroBase.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Q9StateFile::ModuleInit();
  Q9StateFileV8::ModuleInit();
  SvStateFile::ModuleInit();
  AmplState::ModuleInit();
  ShowAmplifier::ModuleInit();
  LockInQ9::ModuleInit();
  return 0;
}

namespace {

// The stored state as the Parameters window lists it (every row on, to the
// clipboard's text, which goes nowhere) and as the lock-in takes its
// current path.
void ReadAsTheSeriesState(const Q9Types::Q9StateRecord& record) {
  Amplifier::AmplifierState state{};
  AmplState::PutQorRecord(record, state);
  ShowViveroBase::FlagsPtr = ShowViveroBase::WriteFlags;
  for (int32_t p = ShowQor::kFirst; p <= ShowQor::kLastRow; ++p) ShowViveroBase::SetFlag(p, true);
  ShowViveroBase::WriteToFile = false;
  ShowViveroBase::WriteToClip = true;
  ShowViveroBase::PasteBuffer = nullptr;
  (void)ShowQor::WriteState(state, nullptr, nullptr, false);  // nothing to write to: only the decoding runs
  for (int32_t input : {static_cast<int32_t>(record.ImonAdc), static_cast<int32_t>(record.MuxAdc)}) {
    if (!LockInQ9::KnownCurrentPath(record, input)) continue;
    double phase = 0, attenuation = 0;
    LockInQ9::CurrentPath(record, input, 1000.0, phase, attenuation);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t which = in.Byte();
  // an exact-size copy of the block, so that a read past its end is caught
  std::unique_ptr<uint8_t[]> block(new uint8_t[in.size + 1]);
  if (in.size > 0) std::memcpy(block.get(), in.data, in.size);
  const int32_t length = static_cast<int32_t>(in.size > 100000 ? 100000 : in.size);
  const bool swap = (which & 2) != 0;
  if ((which & 4) != 0) {
    // a refused block leaves the caller's record as it was
    SvTypes::SvStateRecord sv{};
    sv.Gain = 77;
    sv.VHold = 1.25;
    if (SvStateFile::FileToState(block.get(), length, sv, swap)) {
      // setting bytes come back as stored, and are written back as read
      uint8_t out[SvStateFile::kBlockSize];
      SvStateFile::StateToFile(sv, out);
      for (const int32_t o : {72, 73, 79, 272, 279})
        if (out[o] != block[o]) __builtin_trap();
    } else if (sv.Gain != 77 || sv.VHold != 1.25) {
      __builtin_trap();
    }
    return 0;
  }
  auto record = std::make_unique<Q9Types::Q9StateRecord>();
  // a short block leaves the fields it does not cover cleared: the record is written back either way
  if ((which & 1) == 0) {
    (void)Q9StateFile::FileToState(block.get(), length, *record, swap);
    // the setting bytes the block holds come back as stored
    const uint8_t* b = block.get();
    if (length >= 282 && (record->Range != b[238] || record->Filter2Response != b[239] ||
                          record->CSlowRange != b[241] || record->Gain != b[280] || record->Filter1 != b[281])) {
      __builtin_trap();
    }
  } else {
    (void)Q9StateFileV8::FileV8ToStateV9(block.get(), length, *record, swap);
    const uint8_t* b = block.get();
    if (length >= 37 && (record->Range != b[1] || record->Gain != b[2] || record->Filter1 != b[3] ||
                         record->Filter2Response != b[5] || record->CSlowRange != b[36])) {
      __builtin_trap();
    }
  }
  ReadAsTheSeriesState(*record);
  // the record read is written back in both forms
  uint8_t out[Q9StateFile::kBlockSize];
  Q9StateFile::StateToFile(*record, out);
  uint8_t old[Q9StateFileV8::kBlockSize] = {};
  Q9StateFileV8::StateV9ToFileV8(*record, old);
  return 0;
}
