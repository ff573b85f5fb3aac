/*
 * Holds the single handle to the tone generator and one waiting slot each for volume and
 * frequency. SetTone rounds and clamps a request into these slots, and PeriodicTask empties at
 * most one slot per pass, so it has to be called repeatedly for a change of both values to reach
 * the device. Replies and removal arrive as callbacks from within PeriodicTask, which can
 * therefore leave the channel closed.
 */
#include "acquisition/devices/Lun12Device.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "acquisition/devices/UnivUSB.h"
#include "base/LongMath.h"
#include "platform/HostClock.h"

namespace Lun12Device {

namespace {

constexpr double kSpacing = 0.01;

UnivUSB_Handle MyLun = nullptr;
char Reply[UnivUSB_REPORT_SIZE + 1] = {};
DetachProc ClientDetach = nullptr;
double NextSend = 0.0;
double PortTestSeconds = 5.0;
// -1 marks an empty slot; it cannot clash with a clamped volume (0..100) or frequency (100..4000).
int32_t PendingVolume = -1, PendingFrequency = -1;
int32_t CurrentVolume = -1, CurrentFrequency = -1;

void ResetState() {
  PendingVolume = -1;
  PendingFrequency = -1;
  NextSend = 0.0;
}

void OnDetach(void*) {
  // The client is called while the handle is still set, so IsOpen still answers TRUE inside its
  // procedure.
  if (ClientDetach != nullptr) ClientDetach();
  Shutdown();
}

void OnReply(const char* reply, void*) {
  std::memset(Reply, 0, sizeof Reply);
  std::strncpy(Reply, reply, UnivUSB_REPORT_SIZE);
}

void Send(const char* command, int32_t value) {
  char text[UnivUSB_REPORT_SIZE] = {};
  const size_t n = std::strlen(command);
  std::memcpy(text, command, n);
  // to_chars adds no terminator; the zero-filled buffer, with its last byte held back, supplies
  // it.
  std::to_chars(text + n, text + sizeof text - 1, value);
  UnivUSB_Command(MyLun, text);
}

}  // namespace

bool Initialize(DetachProc detach, Strings::Str message) {
  // -1 makes the next SetTone send both values, even when the device was already open.
  CurrentVolume = -1;
  CurrentFrequency = -1;
  ClientDetach = detach;
  ResetState();
  if (MyLun != nullptr) return true;
  MyLun = UnivUSB_Initialize(UnivUSB_VENDOR, kProduct, 1);
  if (MyLun == nullptr) {
    Strings::Assign(message, "Lun12 failed to initialize!");
    return false;
  }
  // TRUE means no answer in time, so the handle is given back before the failure is reported.
  if (UnivUSB_TestPort(MyLun, "SetToneVolume 0", PortTestSeconds)) {
    UnivUSB_Shutdown(MyLun);
    MyLun = nullptr;
    Strings::Assign(message, "Lun12: USB port does not respond.");
    return false;
  }
  UnivUSB_RegisterDetachNotification(MyLun, &OnDetach, nullptr);
  UnivUSB_RegisterReplyCallback(MyLun, &OnReply, nullptr);
  return true;
}

void Shutdown() {
  UnivUSB_Shutdown(MyLun);
  MyLun = nullptr;
  CurrentVolume = -1;
  CurrentFrequency = -1;
}

bool IsOpen() { return MyLun != nullptr; }

bool IsOn() { return MyLun != nullptr && CurrentVolume > 0 && CurrentFrequency >= 100; }

bool Active() { return true; }

bool SetTone(double frequency, double volume, Strings::Str message) {
  if (MyLun == nullptr) {
    Strings::Assign(message, "Lun12 sound: channel not open");
    return false;
  }
  int32_t v = LongMath::ToInt32Sat(std::round(100.0 * volume));
  v = v < 0 ? 0 : (v > 100 ? 100 : v);
  if (v != CurrentVolume) {
    CurrentVolume = v;
    PendingVolume = v;
  }
  int32_t f = LongMath::ToInt32Sat(std::round(frequency));
  // A frequency of 0 becomes 100 Hz, so silence has to come from the volume.
  f = f < 100 ? 100 : (f > 4000 ? 4000 : f);
  if (f != CurrentFrequency) {
    CurrentFrequency = f;
    PendingFrequency = f;
  }
  PeriodicTask();
  if (MyLun != nullptr) return true;
  Strings::Assign(message, "Lun12 sound: ");
  return false;
}

void PeriodicTask() {
  UnivUSB_RunLoop();
  // Checked after the run loop, since a removal delivered there clears the handle.
  if (MyLun == nullptr) return;
  const double now = HostClock::ElapsedSeconds();
  if (now < NextSend) return;
  if (PendingVolume >= 0) {
    Send("SetToneVolume ", PendingVolume);
    PendingVolume = -1;
  } else if (PendingFrequency >= 0) {
    Send("SetToneFrequency ", PendingFrequency);
    PendingFrequency = -1;
  } else {
    return;
  }
  NextSend = now + kSpacing;
}

void Flush() {
  ResetState();
  UnivUSB_Flush(MyLun);
}

int32_t GetVersion() {
  int32_t version = 0;
  UnivUSB_GetVersion(MyLun, &version);
  return version;
}

void GetReply(Strings::Str reply) { Strings::Assign(reply, Strings::CStr(Reply, sizeof Reply)); }

void SetPortTestSeconds(double seconds) { PortTestSeconds = seconds; }

void ModuleInit() {}

}  // namespace Lun12Device
