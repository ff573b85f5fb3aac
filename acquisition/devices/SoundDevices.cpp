/*
 * Connects the program's tone to an output by handing ModSound a start, a stop and an is-on
 * procedure. Install first silences the old output, opens the new one where needed and then
 * changes the procedures together with SoundKind, so the two stay in step. The Lun12 tone also
 * needs PeriodicTask called regularly, since part of a change goes out in a later pass.
 */
#include "acquisition/devices/SoundDevices.h"

#include "acquisition/devices/Lun12Device.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"

namespace SoundDevices {

uint8_t SoundKind = kNone;

namespace {

// Answers TRUE, so a tone asked for with no output chosen counts as started.
bool SilentStart(double, double) { return true; }
void SilentOff() {}
bool SilentIsOn() { return false; }

void Fail(Strings::CStr message) {
  SoundKind = kNone;
  ModSound::Redirect(&SilentStart, &SilentOff, &SilentIsOn);
  Alert::OK(message);
}

}  // namespace

uint8_t GetType() { return SoundKind; }

bool Available(int32_t kind) {
  switch (kind) {
    case kNone: return true;
    case kLun12: return Lun12Device::Active();
    case kMdk88: return Mdk88Interface::Active();
    default: return false;
  }
}

bool Install(int32_t kind) {
  ModSound::Off();
  switch (kind) {
    case kNone:
      SoundKind = kNone;
      ModSound::Redirect(&SilentStart, &SilentOff, &SilentIsOn);
      return true;
    case kLun12: {
      char message[256] = {};
      if (!Lun12Device::Initialize(&Lun12DetachNotification, message)) {
        Fail(message);
        return false;
      }
      SoundKind = kLun12;
      ModSound::Redirect(&Lun12Start, &Lun12Stop, &Lun12Device::IsOn);
      return true;
    }
    case kMdk88:
      // A successful open goes round once more and is routed at the top; a failed one asks the
      // user, and Retry opens again.
      for (;;) {
        if (Mdk88Interface::DeviceIsOpen()) {
          SoundKind = kMdk88;
          ModSound::Redirect(&Mdk88Start, &Mdk88Stop, &Mdk88Interface::SoundIsOn);
          return true;
        }
        int32_t status = Mdk88Interface::Open(0, 3);
        if (status == 0) continue;
        char error[256] = {};
        Mdk88Interface::GetErrorText(status, error);
        char question[512] = "Initializing Sound - Mdk 8+8 error: ";
        Strings::Concat(question, error);
        // Retry only on a user's word: a default answer would ask forever.
        if (Alert::Choice(question, "", "Abort", "Retry", 3) == 3 && !Alert::ChoiceDefaulted) continue;
        SoundKind = kSystem;
        ModSound::Reset();
        return false;
      }
    case kSystem:
      Fail("No system sound for CARBON !");
      return false;
    default:
      Fail("Unknown Sound Device specified!");
      return false;
  }
}

void PeriodicTask() { Lun12Device::PeriodicTask(); }

void Shutdown() {
  ModSound::Off();
  if (Mdk88Interface::DeviceIsOpen()) {
    Mdk88Interface::SoundOff();
    Mdk88Interface::Close();
  }
}

// Opens the device again when it was closed, so a generator unplugged and plugged back in works
// without another Install.
bool Lun12Start(double frequency, double volume) {
  char message[256] = {};
  if (!Lun12Device::IsOpen() && !Lun12Device::Initialize(&Lun12DetachNotification, message)) {
    Alert::OK(message);
    return false;
  }
  if (!Lun12Device::SetTone(frequency, volume, message)) {
    Alert::OK(message);
    return false;
  }
  return true;
}

// Volume 0 does the silencing: SetTone clamps the frequency of 0 to 100 Hz, and IsOn turns FALSE
// at once.
void Lun12Stop() {
  char message[256] = {};
  // stopping the tone of an open channel: only a closed channel is refused
  if (Lun12Device::IsOpen()) (void)Lun12Device::SetTone(0.0, 0.0, message);
}

// Runs from within the device's PeriodicTask, before its handle is released.
void Lun12DetachNotification() { TermIO::WriteAlertLine("Lun 12 was removed from USB !"); }

// Unlike Lun12Start, does not open a closed unit: it answers FALSE without a message.
bool Mdk88Start(double frequency, double volume) {
  if (!Mdk88Interface::DeviceIsOpen()) return false;
  int32_t status = Mdk88Interface::SoundOn(frequency, volume);
  if (status != 0) {
    char error[256] = {};
    Mdk88Interface::GetErrorText(status, error);
    char line[512] = "Mdk 8+8 error: ";
    Strings::Concat(line, error);
    TermIO::WriteAlertLine(line);
    return false;
  }
  return true;
}

void Mdk88Stop() { Mdk88Interface::SoundOff(); }

void InitModule() { SoundKind = kNone; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call that leads back here returns at once.
  done = true;
  Alert::ModuleInit();
  ModSound::ModuleInit();
  Lun12Device::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace SoundDevices
