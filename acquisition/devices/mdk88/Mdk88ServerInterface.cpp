/*
 * Turns each flat call, addressed by device index or session identifier, into work on the manager,
 * device, session or unit behind it. A helper first builds a Target, finding the service and
 * manager, then the device or session, then the unit, and stops at the first failed check, so a
 * caller returns that status before it uses a pointer that was never set. Calls that pass do their
 * work directly or through Locked and hand back the result. The device-addressed unit operations
 * need no open session and run without the Locked bracket.
 */
#include "acquisition/devices/mdk88/Mdk88ServerInterface.h"

#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Device.h"
#include "acquisition/devices/mdk88/Mdk88DeviceSession.h"
#include "acquisition/devices/mdk88/Mdk88Service.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88Unit.h"
#include "acquisition/devices/mdk88/Mdk88UnitSession.h"

namespace {

using namespace Mdk88Status;

// What a checked call works on. `status` is 0 when every check passed.
struct Target {
  int32_t status = kOk;
  // The pointers are filled only as far as the checks got, so test `status` before using them;
  // `session` also stays null in a target made from a device index.
  Mdk88Service* service = nullptr;
  Mdk88DeviceManager* manager = nullptr;
  Mdk88Device* device = nullptr;
  Mdk88DeviceSession* session = nullptr;
  Mdk88Unit* unit = nullptr;
  // The device index, which is also the session identifier; meaningful only when `status` is 0.
  int32_t index = 0;
};

// Every other target starts from this one. The manager is a member of the service, so it is
// non-null whenever the service exists.
Target Service() {
  Target t;
  t.service = Mdk88Service::GetService();
  if (t.service == nullptr) {
    t.status = kServiceNotConnected;
  } else {
    t.manager = t.service->GetDeviceManager();
  }
  return t;
}

// A unit index of the target's device (32) and, when needed, its unit (49).
void CheckUnit(Target& t, int32_t unit, bool needUnit) {
  // Needs t.device to be set already. With two units, 0 and 1 pass while -1 and 2 give 32, so
  // GetUnit is never asked for an index out of range.
  if (unit < 0 || unit >= t.device->GetUnitCount()) {
    t.status = kInvalidUnit;
    return;
  }
  t.unit = t.device->GetUnit(unit);
  // A valid index can still have no unit behind it. Without needUnit the status stays 0 and t.unit
  // is null, which the caller must handle.
  if (needUnit && t.unit == nullptr) t.status = kUnitMissing;
}

// A device index (25), then optionally a unit index (32) and its unit (49).
Target ByDevice(int32_t device, bool checkUnit = false, int32_t unit = 0, bool needUnit = false) {
  Target t = Service();
  if (t.status != kOk) return t;
  // The index is tested before GetDevice, so the manager only sees values from 0 to the count
  // minus 1.
  if (device < 0 || device >= t.manager->GetDeviceCount()) {
    t.status = kInvalidDevice;
    return t;
  }
  t.device = t.manager->GetDevice(device);
  t.index = device;
  if (checkUnit) CheckUnit(t, unit, needUnit);
  return t;
}

// A session identifier (29), then optionally a unit index (32) and unit (49).
Target BySession(uint32_t session, int32_t unit = -1, bool needUnit = false, bool checkUnit = false) {
  Target t = Service();
  if (t.status != kOk) return t;
  // The comparison is unsigned, so a huge identifier such as 0xFFFFFFFF fails here instead of
  // becoming index -1 after the cast. GetSession is reached only for an index in range, and null
  // there means the device has no open session.
  if (session >= static_cast<uint32_t>(t.manager->GetDeviceCount()) ||
      t.manager->GetSession(static_cast<int32_t>(session)) == nullptr) {
    t.status = kUnknownSession;
    return t;
  }
  t.index = static_cast<int32_t>(session);
  t.session = t.manager->GetSession(t.index);
  // The device comes from the session, so CheckUnit can work the same way for both kinds of
  // target.
  t.device = t.session->GetDevice();
  if (checkUnit) CheckUnit(t, unit, needUnit);
  return t;
}

// The positional arguments differ between the helpers: BySession takes unit, needUnit, checkUnit,
// while ByDevice takes checkUnit, unit, needUnit. These wrappers keep that order in one place.
Target SessionUnit(uint32_t session, int32_t unit) { return BySession(session, unit, true, true); }
// Lets an index through even when its unit is missing, because the callers work on the unit
// session and not on t.unit.
Target SessionUnitIndex(uint32_t session, int32_t unit) { return BySession(session, unit, false, true); }
Target DeviceUnit(int32_t device, int32_t unit) { return ByDevice(device, true, unit, true); }

// Runs `work` between Lock and Release.
template <typename Work>
int32_t Locked(Target& t, Work work) {
  // A `return` inside `work` leaves only the lambda, so Release still runs on early exits. Callers
  // must have checked t.status first, as t.service is used unconditionally.
  t.service->Lock();
  const int32_t result = work();
  t.service->Release();
  return result;
}

}  // namespace

// Demands an exact match, so with version 8 here both 7 and 9 give status 1. It needs no service
// and keeps no record of the caller.
int32_t Mdk88ServerInterfaceConnect(int32_t interfaceVersion) {
  return interfaceVersion == kServerInterfaceVersion ? kOk : kIncompatibleVersion;
}

void Mdk88ServerInterfaceGetVersion(int32_t* version) { *version = kServerInterfaceVersion; }

// Has no status to return: without a service the rescan is silently skipped.
void Mdk88ServerInterfaceRefreshConfiguration() {
  Target t = Service();
  if (t.status == kOk) Locked(t, [&] { t.manager->ScanForDevices(); return kOk; });
}

// A count of 0 can mean either no devices or no service.
void Mdk88ServerInterfaceDeviceGetCount(int32_t* count) {
  Target t = Service();
  *count = t.status == kOk ? t.manager->GetDeviceCount() : 0;
}

int32_t Mdk88ServerInterfaceDeviceGetSerialNumber(int32_t device, int32_t capacity, char* text) {
  Target t = ByDevice(device);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { t.device->GetSerialNumber(text, capacity); return kOk; });
}

int32_t Mdk88ServerInterfaceDeviceGetStatus(int32_t device, int32_t* status) {
  Target t = ByDevice(device);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] {
    *status = t.device->GetStatus();
    // A device whose own status is 0 is reported as 1 while a session is open on it; other values
    // pass unchanged. DeviceOpen tests the device's raw status, not this adjusted one.
    if (*status == 0 && t.manager->GetSession(device) != nullptr) *status = 1;
    return kOk;
  });
}

// Opens in three steps: the device must report status 0, the manager creates the session, and the
// session then opens with the requested buffer size. The output arguments are written only after
// all three succeed.
int32_t Mdk88ServerInterfaceDeviceOpen(bool master, int32_t device, int32_t bufferSamples, uint32_t* session,
                                       int32_t* unitCount, uint32_t* hostBufferSize, uint8_t** hostBuffer) {
  (void)master;
  Target t = ByDevice(device);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] {
    // A lambda without a declared return type needs the same type in every return, so the enum
    // constants are cast to match the int32_t `result`.
    if (t.device->GetStatus() != 0) return static_cast<int32_t>(kDeviceNotAvailable);
    int32_t result = t.manager->SessionOpen(device);
    if (result != kOk) return result;
    Mdk88DeviceSession* s = t.manager->GetSession(device);
    result = s->Open(device, bufferSamples);
    if (result != kOk) {
      // The manager already holds the session at this point. Without this close, its identifier
      // would go on passing BySession although its Open had failed.
      t.manager->SessionClose(device);
      return result;
    }
    *session = static_cast<uint32_t>(device);
    *unitCount = t.device->GetUnitCount();
    *hostBufferSize = s->GetBufferSize();
    *hostBuffer = s->GetBuffer();
    return static_cast<int32_t>(kOk);
  });
}

int32_t Mdk88ServerInterfaceDeviceClose(uint32_t session) {
  Target t = BySession(session);
  if (t.status != kOk) return t.status;
  // Passes the index, because the manager keeps sessions by device index.
  return Locked(t, [&] { t.manager->SessionClose(t.index); return kOk; });
}

// Returns 0 whenever the session check passes; the poll itself reports nothing here, unlike the
// poll of a single unit below.
int32_t Mdk88ServerInterfaceDeviceContinuousPoll(uint32_t session) {
  Target t = BySession(session);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { t.session->ContinuousPoll(); return kOk; });
}

int32_t Mdk88ServerInterfaceUnitGetCount(uint32_t session, int32_t* count) {
  Target t = BySession(session);
  if (t.status != kOk) return t.status;
  *count = t.device->GetUnitCount();
  return kOk;
}

int32_t Mdk88ServerInterfaceUnitGetConfiguration(uint32_t session, int32_t unit, int32_t capacity, char* text,
                                                 int32_t* inputFifoSamples, int32_t* outputFifoSamples) {
  Target t = SessionUnit(session, unit);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] {
    // The unit cuts the text to capacity - 1 characters plus a terminator, so a capacity of 8
    // holds 7 characters. A capacity below 1 or a null pointer stops the program there.
    t.unit->GetUnitSerialNumber(text, capacity);
    t.unit->GetFIFODepth(inputFifoSamples, outputFifoSamples);
    return kOk;
  });
}

int32_t Mdk88ServerInterfaceUnitGetInputScaling(uint32_t session, int32_t unit, int32_t channel, double* scale,
                                                double* offset) {
  Target t = SessionUnit(session, unit);
  if (t.status != kOk) return t.status;
  // A negative channel would break the unit's precondition and stop the program. Mapped to 0, it
  // is merely out of range and returns 22.
  return Locked(t, [&] { return t.unit->GetInputScaling(channel < 0 ? 0 : channel, scale, offset); });
}

int32_t Mdk88ServerInterfaceUnitGetOutputScaling(uint32_t session, int32_t unit, int32_t channel, double* scale,
                                                 double* offset) {
  Target t = SessionUnit(session, unit);
  if (t.status != kOk) return t.status;
  // No clamp is needed here, since GetOutputScaling answers 22 for negative channels by itself.
  return Locked(t, [&] { return t.unit->GetOutputScaling(channel, scale, offset); });
}

int32_t Mdk88ServerInterfaceControlWrite(uint32_t session, int32_t unit, int32_t channel, double volts) {
  Target t = SessionUnit(session, unit);
  if (t.status != kOk) return t.status;
  // The unit stops the program on a negative output, so it is turned into a status first. Channels
  // from 2 up are refused by the unit with the same code.
  if (channel < 0) return kInvalidChannel;
  return Locked(t, [&] { return t.unit->ControlWrite(channel, volts); });
}

int32_t Mdk88ServerInterfaceAcquisitionSetup(uint32_t session, int32_t unit, int32_t sequenceCount,
                                             const int32_t* inputSlot1, const int32_t* inputSlot2,
                                             const int32_t* outputSlot1, const int32_t* outputSlot2,
                                             int32_t interval, int32_t triggerMode) {
  Target t = SessionUnitIndex(session, unit);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] {
    // The range check on `unit` has already passed, so the index given to GetUnitSession is below
    // the device's unit count.
    return t.session->GetUnitSession(unit)->SetupAcquisition(sequenceCount, inputSlot1, inputSlot2, outputSlot1,
                                                             outputSlot2, interval, triggerMode);
  });
}

int32_t Mdk88ServerInterfaceContinuousPoll(uint32_t session, int32_t unit, int32_t clippingMask, int32_t* clipping) {
  Target t = SessionUnitIndex(session, unit);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.session->GetUnitSession(unit)->ContinuousPoll(clippingMask, clipping); });
}

// Arm, Start and Stop take no unit index: each goes to the session as a whole, while setup and
// polling address one unit session.
int32_t Mdk88ServerInterfaceContinuousArm(uint32_t session) {
  Target t = BySession(session);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.session->ContinuousArm(); });
}

int32_t Mdk88ServerInterfaceContinuousStart(uint32_t session) {
  Target t = BySession(session);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.session->ContinuousStart(); });
}

int32_t Mdk88ServerInterfaceContinuousStop(uint32_t session) {
  Target t = BySession(session);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.session->ContinuousStop(); });
}

// The output count comes before the input count. Both are int32_t, so swapped arguments would
// compile without complaint.
int32_t Mdk88ServerInterfaceDovur(uint32_t session, int32_t unit, int32_t outputFrames, int32_t inputFrames) {
  Target t = SessionUnitIndex(session, unit);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.session->GetUnitSession(unit)->Dovur(outputFrames, inputFrames); });
}

// Needs a present unit because the delay is measured in that unit's timer ticks when it is short
// enough. Long delays block in the system delay, still between Lock and Release.
int32_t Mdk88ServerInterfaceUnitDelay(uint32_t session, int32_t unit, double seconds) {
  Target t = SessionUnit(session, unit);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.unit->Delay(seconds); });
}

// The unit clears *clipping before it asks the device, so a failed query leaves 0, whereas a
// failed target check leaves the caller's value untouched.
int32_t Mdk88ServerInterfaceUnitGetClipping(uint32_t session, int32_t unit, int32_t* clipping) {
  Target t = SessionUnit(session, unit);
  if (t.status != kOk) return t.status;
  return Locked(t, [&] { return t.unit->GetClipping(clipping); });
}

int32_t Mdk88ServerInterfaceServiceGetUnitCount(int32_t device, int32_t* count) {
  Target t = ByDevice(device);
  if (t.status != kOk) return t.status;
  *count = t.device->GetUnitCount();
  return kOk;
}

int32_t Mdk88ServerInterfaceServiceGetUnitStatus(int32_t device, int32_t unit, int32_t* status) {
  // needUnit is false so that a missing unit is an answer and not an error: the call returns 0
  // with Mdk88Unit_Missing in *status. A bad index still returns 32.
  Target t = ByDevice(device, true, unit, false);
  if (t.status != kOk) return t.status;
  *status = t.unit != nullptr ? static_cast<int32_t>(t.unit->GetStatus()) : static_cast<int32_t>(Mdk88Unit_Missing);
  return kOk;
}

int32_t Mdk88ServerInterfaceServiceGetUnitHardware(int32_t device, int32_t unit, uint32_t* firmware,
                                                   uint32_t* logic) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  // Copies versions the unit already holds in its status block; no command is sent to the device.
  t.unit->ServiceGetHardware(firmware, logic);
  return kOk;
}

int32_t Mdk88ServerInterfaceServiceUnlock(int32_t device, int32_t unit, int32_t flag) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  // Any nonzero flag counts as true. The 0 returned below says only that the target checks passed.
  t.unit->ServiceUnlock(flag != 0);
  return kOk;
}

int32_t Mdk88ServerInterfaceServiceReadEEPROM(int32_t device, int32_t unit, int32_t address, int32_t size,
                                              uint8_t* data) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  // The unit requires address and size to be multiples of the EEPROM block size and returns 12 or
  // 13 otherwise. A negative address, a size below 1 or null data stops the program.
  return t.unit->ServiceEEPROMRead(address, size, data);
}

int32_t Mdk88ServerInterfaceServiceWriteEEPROM(int32_t device, int32_t unit, int32_t address, int32_t size,
                                               const uint8_t* data) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  // The same alignment rules and preconditions hold as for the read.
  return t.unit->ServiceEEPROMWrite(address, size, data);
}

int32_t Mdk88ServerInterfaceServiceEnablePortE(int32_t device, int32_t unit, int32_t flag) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  t.unit->ServicePortEEnable(flag != 0);
  return kOk;
}

int32_t Mdk88ServerInterfaceServiceReadPortE(int32_t device, int32_t unit, int32_t size, uint8_t* data) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  return t.unit->ServicePortERead(size, data);
}

int32_t Mdk88ServerInterfaceServiceWritePortE(int32_t device, int32_t unit, int32_t size, const uint8_t* data) {
  Target t = DeviceUnit(device, unit);
  if (t.status != kOk) return t.status;
  return t.unit->ServicePortEWrite(size, data);
}

int32_t Mdk88ServerInterfaceServiceLogOpen(int32_t length, const char* path) {
  Target t = Service();
  if (t.status != kOk) return t.status;
  // The longest accepted path is 255 characters, because the 256-byte copy needs one byte for the
  // terminator.
  if (length >= 256) return kInvalidString;
  char copy[256];
  // The caller's path need not be 0-terminated; exactly `length` bytes are taken.
  std::memcpy(copy, path, static_cast<size_t>(length));
  copy[length] = 0;
  Mdk88GlobalContext* context = t.manager->GetGlobalContext();
  // Logging goes off before the log file is replaced and stays off after a successful open, until
  // LogEnable is called.
  context->DisableLogging();
  return context->GetDataLogger()->Open(copy);
}

void Mdk88ServerInterfaceServiceLogClose() {
  Target t = Service();
  if (t.status != kOk) return;
  // The switch is cleared before the file closes, so logging is never left on with a closed log.
  t.manager->GetGlobalContext()->DisableLogging();
  t.manager->GetGlobalContext()->GetDataLogger()->Close();
}

void Mdk88ServerInterfaceServiceLogEnable(int32_t mode) {
  (void)mode;
  Target t = Service();
  // Enabling with no open log leaves logging off, and the caller is not told.
  if (t.status == kOk) t.manager->GetGlobalContext()->EnableLogging();
}

void Mdk88ServerInterfaceServiceLogDisable() {
  Target t = Service();
  // Leaves the file open, so a later LogEnable resumes into the same log.
  if (t.status == kOk) t.manager->GetGlobalContext()->DisableLogging();
}
