// AmplState: see AmplState.h.
#include "amplifier/control/AmplState.h"

#include <cstring>

#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9StateFileV8.h"
#include "config/Setup.h"
#include "files/AmplTree.h"
#include "records/StimBase.h"
#include "records/Tree.h"

namespace AmplState {

namespace {
constexpr size_t kBlock = sizeof(Amplifier::AmplifierState::Bytes);
constexpr size_t kBlockV8 = 104;
static_assert(kBlock == static_cast<size_t>(Q9StateFile::kBlockSize));

bool IsQor(const void* block) { return Q9StateFile::IsQorState(static_cast<const uint8_t*>(block)); }

// The model-9/10 writer: the state is already a block of this machine's
// byte order.
void WriteQor(const Amplifier::AmplifierState& state, void* block) { std::memcpy(block, state.Bytes, kBlock); }

}  // namespace

bool FileToState(const void* block, Amplifier::AmplifierState& state, bool swapped) {
  if (block == nullptr) return false;
  if (IsQor(block)) {
    if (!swapped) {
      std::memcpy(state.Bytes, block, kBlock);
    } else {
      Q9Types::Q9StateRecord record{};
      Q9StateFile::FileToState(static_cast<const uint8_t*>(block), record, true);
      Q9StateFile::StateToFile(record, state.Bytes);
    }
    return true;
  }
  if (SvStateFile::Is_Sv_State(static_cast<const uint8_t*>(block))) {
    // kept in memory as a block of this machine's byte order
    SvTypes::SvStateRecord record{};
    if (!SvStateFile::FileToState(static_cast<const uint8_t*>(block), record, swapped)) return false;
    SvStateFile::StateToFile(record, state.Bytes);
    return true;
  }
  return false;
}

void StateToFile(const Amplifier::AmplifierState& state, void* block) {
  if (block == nullptr) return;
  const bool sivr = SvStateFile::Is_Sv_State(state.Bytes) ||
                    (!IsQor(state.Bytes) && Amplifier::AmplifierKind == Amplifier::kSivr);
  SvTypes::SvStateRecord record{};
  if (sivr && SvStateFile::FileToState(state.Bytes, record, false)) {
    SvStateFile::StateToFile(record, static_cast<uint8_t*>(block));
  } else {
    WriteQor(state, block);
  }
}

// The version-8 block has a layout of its own: it is converted field by
// field into the model-9/10 state, and back.
bool FileV8ToStateV9(const void* image, Amplifier::AmplifierState& state, bool swapped) {
  if (image == nullptr) return false;
  Q9Types::Q9StateRecord record{};
  const bool whole =
      Q9StateFileV8::FileV8ToStateV9(static_cast<const uint8_t*>(image), static_cast<int32_t>(kBlockV8), record, swapped);
  std::memset(state.Bytes, 0, kBlock);
  Q9StateFile::StateToFile(record, state.Bytes);
  return whole;
}

void StateV9ToFileV8(const Amplifier::AmplifierState& state, void* image) {
  if (image == nullptr) return;
  std::memset(image, 0, kBlockV8);
  // A model-9/10 state or the default state of another amplifier (a copy of
  // the model-9/10 record); no state, or one of the two-electrode clamp,
  // which has no version-8 form, leaves the block cleared.
  if (state.Bytes[0] == 0 || SvStateFile::Is_Sv_State(state.Bytes)) return;
  Q9Types::Q9StateRecord record{};
  Q9StateFile::FileToState(state.Bytes, record, false);
  Q9StateFileV8::StateV9ToFileV8(record, static_cast<uint8_t*>(image));
}

// A default state carries the name of the amplifier that recorded it ("AMPL_v9"
// when the program had none): every identifier that is neither a model-9/10
// nor a two-electrode state, and not a cleared block (a default state read
// back from a file, which keeps only the other two).
bool IsDefState(const Amplifier::AmplifierState& state) {
  return state.Bytes[0] != 0 && !IsQor(state.Bytes) && !SvStateFile::Is_Sv_State(state.Bytes);
}

bool GetQorRecord(const Amplifier::AmplifierState& state, Q9Types::Q9StateRecord& record) {
  if (!IsQor(state.Bytes)) return false;
  Q9StateFile::FileToState(state.Bytes, record, false);
  return true;
}

void PutQorRecord(const Q9Types::Q9StateRecord& record, Amplifier::AmplifierState& state) {
  Q9StateFile::StateToFile(record, state.Bytes);
}

bool FillDefaultState(int32_t seriesNumber) {
  AmplTree::AmplSeriesRecord* series = AmplTree::GetSeries(seriesNumber);
  if (series == nullptr || Tree::Entries(series) < 1) return false;
  auto* node = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(series, 1));
  if (node == nullptr) return false;
  Q9Types::Q9StateRecord copy = Q9Types::State;
  std::memset(copy.StateId, 0, sizeof copy.StateId);
  std::memcpy(copy.StateId, "AMPL_v9", 7);
  const char* name = StimBase::State.AmplifierName;
  const size_t length = strnlen(name, sizeof StimBase::State.AmplifierName);
  // A name that would read as a model-9/10 or two-electrode identifier
  // keeps "AMPL_v9": the state must stay a default state.
  uint8_t head[sizeof copy.StateId] = {};
  std::memcpy(head, name, length < sizeof head ? length : sizeof head);
  if (length > 0 && !IsQor(head) && !SvStateFile::Is_Sv_State(head)) {
    // The whole 8-character field: a name of 8 or more characters fills it
    // without a closing 0, as the block's text fields allow.
    std::memset(copy.StateId, 0, sizeof copy.StateId);
    std::memcpy(copy.StateId, name, length < sizeof copy.StateId ? length : sizeof copy.StateId);
  }
  copy.BoardVersion = Setup::Settings.AmplVersion;
  copy.ADBoard = Setup::Settings.ADBoard;
  PutQorRecord(copy, node->State);
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  StimBase::ModuleInit();
  Setup::ModuleInit();
  Q9Types::ModuleInit();
  Q9StateFile::ModuleInit();
  Q9StateFileV8::ModuleInit();
  AmplTree::ModuleInit();
}

}  // namespace AmplState
