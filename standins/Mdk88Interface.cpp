// Mdk88Interface (stand-in): no Mdk 8+8 unit is connected.
#include "standins/Mdk88Interface.h"

namespace Mdk88Interface {

namespace {
// Simulates the device layer with a few file-level variables instead of hardware. Opening follows
// a settable countdown of failures, and the tone works only while the simulated device is open.
// Starting, reading and appending samples answer kNoDevice even after a successful open.
// InitModule restores the state in which every open fails, whereas Reset prepares one that
// succeeds at once.
bool gInitialized = false;
int32_t gFifoLength = 65536;
uint8_t gLogState = 0;
bool gOpen = false;
bool gSoundOn = false;
int32_t gFailures = -1;  // -1: no unit, every open fails
int32_t gOpenCalls = 0;
int32_t gSoundStatus = 0;
std::string gError;
int32_t gMuxAdc1 = -1, gMuxAdc2 = -1;
}  // namespace

void ModuleInit() {
  // A repeated call must stop here, because InitModule would close the device and discard settings
  // made since the first call.
  if (gInitialized) return;
  gInitialized = true;
  Strings::ModuleInit();
  InitModule();
}

void InitModule() {
  gFifoLength = 65536;
  gLogState = 0;
  gOpen = gSoundOn = false;
  gFailures = -1;
  gOpenCalls = gSoundStatus = 0;
  gError.clear();
  gMuxAdc1 = gMuxAdc2 = -1;
}

void MapMuxAdc(int32_t rack1, int32_t rack2) {
  gMuxAdc1 = rack1;
  gMuxAdc2 = rack2;
}
void GetMuxAdcMapping(int32_t& rack1, int32_t& rack2) {
  rack1 = gMuxAdc1;
  rack2 = gMuxAdc2;
}

int32_t SetFIFOLength(int32_t request) {
  // 65536 is the lower bound: a request of 1000 gives 65536, while 70000 is kept.
  gFifoLength = request > 65536 ? request : 65536;
  return gFifoLength;
}
int32_t Open(int32_t, int32_t) {
  ++gOpenCalls;
  if (gFailures != 0) {
    // Only positive counts run down: 2 gives two failures and success on the third call. A
    // negative count stays as it is, so opening keeps failing.
    if (gFailures > 0) --gFailures;
    return kNoDevice;
  }
  gOpen = true;
  return 0;
}
int32_t Close() {
  gOpen = gSoundOn = false;
  return 0;
}
bool Active() { return true; }
bool DeviceIsOpen() { return gOpen; }
void Shutdown() {}
int32_t ResetUSB() { return 0; }
int32_t GetInfo(int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount, int32_t& units) {
  fifoLength = gFifoLength;
  dacCount = 4;
  adcCount = 8;
  units = 1;
  return 0;
}
bool ValidateFpgaVersion(Strings::Str message) {
  Strings::Clear(message);
  return true;
}
void GetErrorText(int32_t status, Strings::Str text) {
  // The settable text replaces the built-in ones for any non-zero status, kNoDevice included.
  // Status 0 skips it and ends at the driver error text.
  if (status != 0 && !gError.empty()) {
    Strings::Assign(text, Strings::CStr::Of(gError));
    return;
  }
  Strings::Assign(text, status == kNoDevice ? Strings::CStr("no device open.") : Strings::CStr("driver error."));
}
void ActivateLogging() {
  if (gLogState == 0) gLogState = 1;
}
bool UnitHasActiveDac(int32_t unit, int32_t dacCount, const int16_t* dacList) {
  for (int32_t i = 0; i < dacCount && dacList != nullptr; ++i) {
    int16_t c = dacList[i];
    // Outputs 4 to 7 and from 11 up count as the second unit, the rest as the first. Output 5
    // therefore matches unit 1, and output 9 matches unit 0. An empty or null list matches
    // neither.
    bool second = (c >= 4 && c <= 7) || c >= 11;
    if ((unit == 1) == second) return true;
  }
  return false;
}
bool GetSlots(int32_t dacCount, int32_t adcCount, const int16_t*, const int16_t*, int16_t* dacSlots,
              int16_t* adcSlots, int32_t& slotCount) {
  // Slots follow the position in the list and ignore the channel numbers. Two outputs and five
  // inputs get slots 1 to 2 and 1 to 5, with a slot count of 5; without channels the count is
  // still 1.
  for (int32_t i = 0; i < dacCount; ++i) dacSlots[i] = static_cast<int16_t>(i + 1);
  for (int32_t i = 0; i < adcCount; ++i) adcSlots[i] = static_cast<int16_t>(i + 1);
  slotCount = dacCount > adcCount ? dacCount : adcCount;
  if (slotCount < 1) slotCount = 1;
  return true;
}
int32_t StartStimAndSample(int32_t, int32_t, int32_t, int32_t, const int16_t*, const int16_t*, double,
                           int16_t* const*, int16_t* const*, bool& immediate, bool, bool) {
  immediate = false;
  return kNoDevice;
}
int32_t GetReadAvailable(int32_t& count, bool& overflow) {
  count = 0;
  overflow = false;
  return kNoDevice;
}
int32_t ReadFromFifo(int32_t, int16_t* const*) { return kNoDevice; }
int32_t AppendToFifo(int32_t, int16_t* const*) { return kNoDevice; }
int32_t Stop() { return 0; }
int32_t ReadClippingAndClear(uint16_t& mask) {
  mask = 0;
  return kNoDevice;
}
void SetScaling(bool&, double*, double*) {}

int32_t SoundOn(double, double) {
  if (!gOpen) return kNoDevice;
  // A non-zero settable status is returned without touching the flag, so a tone that was already
  // on stays on.
  if (gSoundStatus == 0) gSoundOn = true;
  return gSoundStatus;
}
void SoundOff() { gSoundOn = false; }
bool SoundIsOn() { return gSoundOn; }

void SetOpenAnswers(int32_t failuresBeforeSuccess, const std::string& errorText) {
  gFailures = failuresBeforeSuccess;
  gError = errorText;
}
void SetSoundOnStatus(int32_t status) { gSoundStatus = status; }
int32_t OpenCalls() { return gOpenCalls; }
void Reset() {
  gOpen = gSoundOn = false;
  // Zero failures makes the next open succeed. The FIFO length, log state and multiplexer mapping
  // keep their values here, unlike in InitModule.
  gFailures = gOpenCalls = gSoundStatus = 0;
  gError.clear();
}

}  // namespace Mdk88Interface
