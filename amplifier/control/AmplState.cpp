// AmplState: see AmplState.h.
#include "amplifier/control/AmplState.h"

#include <cstring>

#include "records/StimBase.h"
#include "standins/SivrDialog.h"

namespace AmplState {

namespace {
constexpr size_t kBlock = sizeof(Amplifier::AmplifierState::Bytes);
constexpr size_t kBlockV8 = 104;
}  // namespace

bool FileToState(const void* block, Amplifier::AmplifierState& state, bool swapped) {
  if (block == nullptr) return false;
  if (std::memcmp(block, "QOR_", 4) == 0) {
    std::memcpy(state.Bytes, block, kBlock);
    return true;
  }
  if (SivrDialog::IsStateRec(block)) return SivrDialog::FileToState(block, state.Bytes, swapped);
  return false;
}

void StateToFile(const Amplifier::AmplifierState& state, void* block) {
  if (block == nullptr) return;
  if (Amplifier::AmplifierKind == Amplifier::kSivr) {
    SivrDialog::StateToFile(state.Bytes, block);
  } else {
    std::memcpy(block, state.Bytes, kBlock);
  }
}

bool FileV8ToStateV9(const void* image, Amplifier::AmplifierState& state, bool) {
  if (image == nullptr) return false;
  std::memset(state.Bytes, 0, kBlock);
  std::memcpy(state.Bytes, image, kBlockV8);
  return true;
}

void StateV9ToFileV8(const Amplifier::AmplifierState& state, void* image) {
  if (image != nullptr) std::memcpy(image, state.Bytes, kBlockV8);
}

bool IsDefState(const Amplifier::AmplifierState& state) { return std::memcmp(state.Bytes, "AMP", 3) == 0; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  StimBase::ModuleInit();
}

}  // namespace AmplState
