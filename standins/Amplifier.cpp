// Amplifier (stand-in): see Amplifier.h.
#include "standins/Amplifier.h"

#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "records/Vivero.h"
#include "base/LongMath.h"
#include "base/Strings.h"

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

namespace {
constexpr int32_t ParamCount = 30;  // parameters 0..29
double params[ParamCount];
bool paramsCleared = false;
}  // namespace

void ClearParams() {
  for (double& p : params) p = LongMath::NaN;
  paramsCleared = true;
}

bool GetParamValue(int32_t n, double& value) {
  if (!paramsCleared) ClearParams();
  if (n < 0 || n >= ParamCount || LongMath::IsNaN(params[n])) return false;
  value = params[n];
  return true;
}

namespace {
bool enableVrl = true;
}  // namespace

bool EnableVrl() { return enableVrl; }
void SetEnableVrl(bool enabled) { enableVrl = enabled; }

void OutputDigital(uint16_t word) {
  if (enableVrl) Vrl::SetDigValue(word);
}

void SetParamValue(int32_t n, double value) {
  if (!paramsCleared) ClearParams();
  if (n >= 0 && n < ParamCount) params[n] = value;
}

void ModuleInit() {}

int16_t ModeSwitchWord = 0x4000;
bool RefuseModeSwitch = false;

namespace {
bool ModeSwitch(int16_t word, int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points, char* message,
                int32_t messageCapacity) {
  if (RefuseModeSwitch || words == nullptr || switchIndex < 0 || switchIndex >= points || switchIndex >= capacity) {
    if (message != nullptr && messageCapacity > 0) {
      Strings::Assign(Strings::Str(message, messageCapacity), "Mode switch refused.");
    }
    return false;
  }
  words[switchIndex] = word;
  return true;
}
}  // namespace

bool MakeVCModeSwitchTemplate(int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points,
                              char* message, int32_t messageCapacity) {
  return ModeSwitch(ModeSwitchWord, words, capacity, switchIndex, points, message, messageCapacity);
}

bool MakeCCModeSwitchTemplate(int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points,
                              char* message, int32_t messageCapacity) {
  return ModeSwitch(static_cast<int16_t>(ModeSwitchWord + 1), words, capacity, switchIndex, points, message,
                    messageCapacity);
}

double InputRange = 10.24;
void StimRanging(void* /*stimulation*/) {}
bool HardLeakComp_ExpandStim(void* /*stimulation*/) { return true; }
void HardLeakComp_GetDataScaler(void* /*descriptor*/, Vivero::TraceRecord* /*trace*/, bool /*isLeak*/) {}
double GetYRange(int32_t /*adc*/) { return InputRange; }
void GetDataFactor(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return;
  trace->LoadedFactor = trace->DataFactor;
  trace->WorkReals[0] = 0.0;
}

}  // namespace Amplifier
