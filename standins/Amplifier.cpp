// Amplifier (stand-in): see Amplifier.h.
#include "standins/Amplifier.h"

#include <cstring>

namespace Amplifier {

MonitorHook MonitorAnswer = nullptr;

bool Trace_to_TcAmplKind(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace) {
  return MonitorAnswer != nullptr && MonitorAnswer(series, trace);
}

uint8_t AmplifierKind = 0;

bool FileToState(const void* fileBlock, AmplifierState& state, bool /*swapped*/) {
  if (fileBlock == nullptr) return false;
  std::memcpy(state.Bytes, fileBlock, sizeof(state.Bytes));
  return true;
}

bool FileV8ToStateV9(const void* image, AmplifierState& state, bool /*swapped*/) {
  if (image == nullptr) return false;
  std::memset(state.Bytes, 0, sizeof(state.Bytes));
  std::memcpy(state.Bytes, image, 104);
  return true;
}

void StateV9ToFileV8(const AmplifierState& state, void* image) {
  if (image != nullptr) std::memcpy(image, state.Bytes, 104);
}

bool UseStateTree() { return true; }

int ListCalls = 0;
void UpdateAdcMenu(DialogTypes::DialogRecord&, int32_t, bool) { ++ListCalls; }
void UpdateDacMenu(DialogTypes::DialogRecord&, int32_t, bool) { ++ListCalls; }
void DisableStimDACsInList(DialogTypes::DialogRecord&, int32_t) { ++ListCalls; }

void ModuleInit() {}

}  // namespace Amplifier
