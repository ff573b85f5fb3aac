// Stand-in; see Mdk88Interface.h.
#include "standins/Mdk88Interface.h"

namespace Mdk88Interface {

namespace {
bool Open_ = false;
bool SoundOn_ = false;
int32_t Failures = 0;
int32_t Calls = 0;
int32_t SoundStatus = 0;
std::string Error;
}  // namespace

bool Active() { return true; }
bool DeviceIsOpen() { return Open_; }

bool Open(int32_t, int32_t) {
  ++Calls;
  if (Failures != 0) {
    if (Failures > 0) --Failures;
    return false;
  }
  Open_ = true;
  return true;
}

void Close() {
  Open_ = false;
  SoundOn_ = false;
}

void GetErrorText(Strings::Str text) { Strings::Assign(text, Strings::CStr::Of(Error)); }

int32_t SoundOn(double, double) {
  if (SoundStatus == 0) SoundOn_ = true;
  return SoundStatus;
}

void SoundOff() { SoundOn_ = false; }
bool SoundIsOn() { return SoundOn_; }

void SetOpenAnswers(int32_t failuresBeforeSuccess, const std::string& errorText) {
  Failures = failuresBeforeSuccess;
  Error = errorText;
}

void SetSoundOnStatus(int32_t status) { SoundStatus = status; }
int32_t OpenCalls() { return Calls; }

void Reset() {
  Open_ = SoundOn_ = false;
  Failures = Calls = SoundStatus = 0;
  Error.clear();
}

}  // namespace Mdk88Interface
