// Amplifier (stand-in): see Amplifier.h.
#include "standins/Amplifier.h"

#include <cstring>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "base/LongMath.h"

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

namespace {
constexpr int32_t kParamNames = 30;
char paramNames[kParamNames][32] = {};
bool namesSet = false;
void DefaultNames() {
  if (namesSet) return;
  namesSet = true;
  for (int32_t i = 0; i < kParamNames; ++i) {
    Strings::AssignStd(paramNames[i], "Param-" + std::to_string(i));
  }
}
}  // namespace

void AppendParamName(int32_t n, Strings::Str text) {
  DefaultNames();
  if (n >= 0 && n < kParamNames) Strings::Concat(text, paramNames[n]);
}

void SetParamName(int32_t n, Strings::CStr name) {
  DefaultNames();
  if (n >= 0 && n < kParamNames) Strings::Assign(paramNames[n], name);
}

bool IsParamName(Strings::CStr upText, int32_t& n, int32_t& pos) {
  DefaultNames();
  int32_t best = -1;
  int32_t bestLength = 0;
  for (int32_t i = 0; i < kParamNames; ++i) {
    char up[32] = {};
    Strings::Capitalize(paramNames[i], up);
    const int32_t length = Strings::Length(up);
    if (length <= bestLength || pos < 0 || pos + length > upText.cap) continue;
    if (std::strncmp(upText.p + pos, up, static_cast<size_t>(length)) == 0) {
      best = i;
      bestLength = length;
    }
  }
  if (best < 0) return false;
  n = best;
  pos += bestLength;
  return true;
}

}  // namespace Amplifier
