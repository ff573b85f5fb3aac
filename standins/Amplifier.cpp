// Amplifier (stand-in): see Amplifier.h.
#include "standins/Amplifier.h"

#include "config/Setup.h"

#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "base/LongMath.h"

namespace Amplifier {

// Answers amplifier calls from memory held here and in Setup::Settings. State blocks are copied
// byte for byte, parameters sit in a table where NaN marks one that is not provided, and hardware
// calls leave a line in HardwareLog in call order. The one path to the interface is OutputDigital,
// which the enable flag gates.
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
  // Only 104 of the 400 bytes come from the image, so the other 296 are zeroed first and keep
  // nothing from an earlier state.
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
// Static storage starts params at 0.0, which would pass as a provided value, so the first get or
// set fills the table with NaN. Setting the flag there keeps a later get from wiping stored
// values.
bool paramsCleared = false;
}  // namespace

void ClearParams() {
  for (double& p : params) p = LongMath::NaN;
  paramsCleared = true;
}

bool GetParamValue(int32_t n, double& value) {
  if (!paramsCleared) ClearParams();
  // The range test must come before the index; on FALSE the caller's value is left untouched.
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
  // While disabled the word is dropped, not held for later.
  if (enableVrl) Vrl::SetDigValue(word);
}

void SetParamValue(int32_t n, double value) {
  if (!paramsCleared) ClearParams();
  if (n >= 0 && n < ParamCount) params[n] = value;
}

void ModuleInit() {}

std::vector<std::string> HardwareLog;
bool CheckADBoardAnswer = true, CheckTestTrigAnswer = true;

void ShutdownHardware() { HardwareLog.emplace_back("shutdown"); }
bool InitializeHardware(bool first, bool fromConfiguration) {
  HardwareLog.push_back(std::string("init ") + (first ? "1" : "0") + (fromConfiguration ? " 1" : " 0"));
  return true;
}
void SetInterface() { HardwareLog.emplace_back("interface"); }
bool CheckADBoard() {
  HardwareLog.emplace_back("check");
  return CheckADBoardAnswer;
}
uint8_t AmplifierToChar() { return Setup::Settings.ActiveAmpl; }
void CharToAmplifier(uint8_t code, uint8_t& choice, char& letter) {
  choice = code;
  letter = Setup::Settings.AmplVersion;
}
uint8_t ChangeAmplifier(uint8_t choice) {
  // to_string promotes the byte to int, so choice 5 logs "change 5".
  HardwareLog.push_back("change " + std::to_string(choice));
  Setup::Settings.ActiveAmpl = choice;
  return choice;
}
bool CheckTestTrigMode() { return CheckTestTrigAnswer; }

}  // namespace Amplifier
