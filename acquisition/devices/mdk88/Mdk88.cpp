/*
 * Puts a thin checking layer over the driver: arguments are tested, the handle's state is
 * consulted, and the work goes on to the server interface functions or to the handle's unit buffer
 * clients. A driver handle goes with a created service; a device handle is a client object that
 * holds a session identifier, a unit count and the mapped sample buffer. Continuous work runs in
 * the order driver open, device open, initialize per unit, arm, start, transfer, stop, and then
 * the closes in reverse. Unit operations are refused with kBusy while the handle is active,
 * whereas sample transfers go through the unit buffers and stay usable then. The service functions
 * take no device handle and address the hardware by device and unit index.
 */
#include "acquisition/devices/mdk88/Mdk88.h"

#include <cstring>
#include <new>

#include "acquisition/devices/mdk88/Mdk88DeviceSessionClient.h"
#include "acquisition/devices/mdk88/Mdk88ServerInterface.h"
#include "acquisition/devices/mdk88/Mdk88Service.h"
#include "acquisition/devices/mdk88/Mdk88UnitBufferClient.h"

using namespace Mdk88Status;

namespace {

constexpr double kLongUnitDelay = 0.016;  // longer unit delays are done on the host clock

// Cuts a text that is too long and always terminates it. With capacity 8, "Service not open"
// becomes "Service": seven characters are copied and target[7] is set to 0. A shorter source has
// the rest filled with zeros by strncpy. The capacity must be at least 1, since capacity - 1 is
// used both as a size and as an index.
void CopyText(const char* source, char* target, int32_t capacity) {
  std::strncpy(target, source, static_cast<size_t>(capacity - 1));
  target[capacity - 1] = 0;
}

// Expands to three statements, so it has to stand as a statement of its own and not as the body of
// an if without braces. The null check comes first because the last check calls the device. For a
// device with 2 units, the units 0 and 1 pass and 2 stops the program.
#define MDK88_REQUIRE_UNIT(device, unit) \
  MDK88_REQUIRE(device != nullptr);      \
  MDK88_REQUIRE(unit >= 0);              \
  MDK88_REQUIRE(unit < device->GetUnitCount())

}  // namespace

void Mdk88_GetStatusDescription(int32_t status, char* text, int32_t capacity) {
  MDK88_REQUIRE(text != nullptr);
  MDK88_REQUIRE(capacity >= 1);
  CopyText(Description(status), text, capacity);
}

int32_t Mdk88_ERROR_ServiceNotConnected() { return kServiceNotConnected; }
int32_t Mdk88_ERROR_DeviceNotAvailable() { return kDeviceNotAvailable; }
int32_t Mdk88_ERROR_FifoOverflow() { return kFifoOverflow; }
int32_t Mdk88_ERROR_FileIO() { return kFileIO; }

// The caller's handle is null until everything has succeeded, so a failed open leaves nothing to
// close. A failed allocation and a missing service give the same code.
int32_t Mdk88_DriverOpen(Mdk88DriverHandle* driver, int32_t flag) {
  (void)flag;
  MDK88_REQUIRE(driver != nullptr);
  *driver = nullptr;
  Mdk88Driver* handle = new (std::nothrow) Mdk88Driver();
  if (handle == nullptr) return kOutOfMemory;
  if (Mdk88Service::CreateService() == nullptr) {
    // Without the service nothing else can work: the open fails.
    delete handle;
    return kOutOfMemory;
  }
  *driver = handle;
  return kOk;
}

// A null handle returns before the service is touched, so DestroyService runs only against an open
// that succeeded. Device handles should be closed before this, because closing them still calls
// the server half.
void Mdk88_DriverClose(Mdk88DriverHandle driver) {
  if (driver == nullptr) return;
  delete driver;
  Mdk88Service::DestroyService();
}

// Accepts a null driver, unlike its neighbours, so the driver's own version can be had without an
// open driver. An empty message means that the service was asked; otherwise the message says why
// the service version is 0.
void Mdk88_DriverGetVersion(Mdk88DriverHandle driver, int32_t* driverVersion, int32_t* serviceVersion,
                            char* message, int32_t capacity) {
  MDK88_REQUIRE(driverVersion != nullptr && serviceVersion != nullptr && message != nullptr);
  MDK88_REQUIRE(capacity > 0);
  *driverVersion = kDriverVersion;
  *serviceVersion = 0;
  message[0] = 0;
  if (driver != nullptr && Mdk88Service::GetService() != nullptr) {
    Mdk88ServerInterfaceGetVersion(serviceVersion);
  } else {
    CopyText("Service not open", message, capacity);
  }
}

int32_t Mdk88_DriverRefreshConfiguration(Mdk88DriverHandle driver) {
  MDK88_REQUIRE(driver != nullptr);
  if (Mdk88Service::GetService() == nullptr) return kServiceNotConnected;
  Mdk88ServerInterfaceRefreshConfiguration();
  return kOk;
}

// The count is zeroed before the service is looked for, so a caller that gets kServiceNotConnected
// also reads 0 devices.
int32_t Mdk88_DriverGetDeviceCount(Mdk88DriverHandle driver, int32_t* count) {
  MDK88_REQUIRE(driver != nullptr && count != nullptr);
  *count = 0;
  if (Mdk88Service::GetService() == nullptr) return kServiceNotConnected;
  Mdk88ServerInterfaceDeviceGetCount(count);
  return kOk;
}

// Two queries in a row: the serial number is asked for only when the device status could be read.
// After a failure of the first, the serial text has not been filled in, so look at the result
// before using it.
int32_t Mdk88_DeviceGetConfiguration(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t* status, char* serial,
                                     int32_t capacity) {
  MDK88_REQUIRE(driver != nullptr);
  MDK88_REQUIRE(deviceIndex >= 0);
  MDK88_REQUIRE(status != nullptr && serial != nullptr);
  MDK88_REQUIRE(capacity > 0);
  int32_t result = Mdk88ServerInterfaceDeviceGetStatus(deviceIndex, status);
  if (result != kOk) return result;
  return Mdk88ServerInterfaceDeviceGetSerialNumber(deviceIndex, capacity, serial);
}

// Opens a session in the server half and wraps it in a client object. The client is allocated
// first, so that running out of memory at that point leaves no session to undo. The handle is
// given out only once the session is open and its buffer is mapped.
int32_t Mdk88_DeviceOpen(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t bufferSamples,
                         Mdk88DeviceHandle* device) {
  MDK88_REQUIRE(driver != nullptr);
  MDK88_REQUIRE(deviceIndex >= 0);
  MDK88_REQUIRE(bufferSamples >= 0);
  MDK88_REQUIRE(device != nullptr);
  *device = nullptr;
  Mdk88DeviceSessionClient* client = new (std::nothrow) Mdk88DeviceSessionClient();
  if (client == nullptr) return kOutOfMemory;
  uint32_t session = 0, size = 0;
  int32_t units = 0;
  uint8_t* buffer = nullptr;
  int32_t result = Mdk88ServerInterfaceDeviceOpen(true, deviceIndex, bufferSamples, &session, &units, &size, &buffer);
  if (result == kOk) {
    // The client takes over the session identifier and the unit count here; later calls on the
    // handle get both from it, the count serving as the limit of the unit index checks.
    client->Setup(true, deviceIndex, static_cast<int32_t>(session), units);
    // A result of 0 means that the mapping failed. The session is already open by then and the
    // caller will get no handle to close it with, so it has to be closed here.
    if (client->Map(size, buffer) == 0) {
      Mdk88ServerInterfaceDeviceClose(session);
      result = kBufferAllocation;
    }
  }
  // Both failures, the refused open and the failed mapping, end here, so the client is deleted in
  // one place.
  if (result != kOk) {
    delete client;
    return result;
  }
  *device = client;
  return kOk;
}

// The same as an open with a buffer size of 0 samples; the handle is closed with Mdk88_DeviceClose
// like any other.
int32_t Mdk88_DeviceConnect(Mdk88DriverHandle driver, int32_t deviceIndex, Mdk88DeviceHandle* device) {
  return Mdk88_DeviceOpen(driver, deviceIndex, 0, device);
}

// The order matters: first the polling is stopped, then the session is closed, and the client is
// deleted last because the session identifier is read from it. A null handle is ignored. The stop
// is called whether or not the handle is active, so a caller may close a running device directly.
void Mdk88_DeviceClose(Mdk88DeviceHandle device) {
  if (device == nullptr) return;
  device->ContinuousStop();
  // A polling thread given up by the stop and still inside the server half:
  // the session is left open to it rather than closed under it.
  if (device->IsOpen() && device->GivenUpThreadEnded())
    Mdk88ServerInterfaceDeviceClose(device->GetSessionIdentifier());
  delete device;
}

void Mdk88_DeviceGetUnitCount(Mdk88DeviceHandle device, int32_t* count) {
  MDK88_REQUIRE(device != nullptr && count != nullptr);
  *count = device->GetUnitCount();
}

int32_t Mdk88_UnitGetConfiguration(Mdk88DeviceHandle device, int32_t unit, char* serial, int32_t capacity,
                                   int32_t* dovurInputMaximum, int32_t* dovurOutputMaximum) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(serial != nullptr && dovurInputMaximum != nullptr && dovurOutputMaximum != nullptr);
  MDK88_REQUIRE(capacity > 0);
  if (device->IsActive()) return kBusy;
  return Mdk88ServerInterfaceUnitGetConfiguration(device->GetSessionIdentifier(), unit, capacity, serial,
                                                  dovurInputMaximum, dovurOutputMaximum);
}

// The bits are cleared before the busy check, so they read 0 together with kBusy. Only the
// returned status tells that apart from a unit without clipping.
int32_t Mdk88_UnitGetClipping(Mdk88DeviceHandle device, int32_t unit, int32_t* clipping) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(clipping != nullptr);
  *clipping = 0;
  if (device->IsActive()) return kBusy;
  return Mdk88ServerInterfaceUnitGetClipping(device->GetSessionIdentifier(), unit, clipping);
}

// The busy check covers both ways of waiting, so even a delay on the host clock is refused while
// the device is active.
int32_t Mdk88_UnitDelay(Mdk88DeviceHandle device, int32_t unit, double seconds) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(seconds > 0.0);
  if (device->IsActive()) return kBusy;
  // The limit itself still goes to the unit: 0.016 s is passed to the server half, while 0.02 s is
  // waited for on the host and then reports kOk without any access to the unit.
  if (seconds > kLongUnitDelay) {
    Mdk88_SystemDelay(seconds);
    return kOk;
  }
  return Mdk88ServerInterfaceUnitDelay(device->GetSessionIdentifier(), unit, seconds);
}

// Neither the channel nor the voltage is checked here. Both go to the server half as given, and
// its status is the result.
int32_t Mdk88_ControlOutputWrite(Mdk88DeviceHandle device, int32_t unit, int32_t channel, double volts) {
  MDK88_REQUIRE_UNIT(device, unit);
  if (device->IsActive()) return kBusy;
  return Mdk88ServerInterfaceControlWrite(device->GetSessionIdentifier(), unit, channel, volts);
}

// The channel is passed on unchecked, so a wrong one does not stop the program here as a wrong
// unit index does.
int32_t Mdk88_UnitGetInputScaling(Mdk88DeviceHandle device, int32_t unit, int32_t channel, double* scale,
                                  double* offset) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(scale != nullptr && offset != nullptr);
  if (device->IsActive()) return kBusy;
  return Mdk88ServerInterfaceUnitGetInputScaling(device->GetSessionIdentifier(), unit, channel, scale, offset);
}

int32_t Mdk88_UnitGetOutputScaling(Mdk88DeviceHandle device, int32_t unit, int32_t channel, double* scale,
                                   double* offset) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(scale != nullptr && offset != nullptr);
  if (device->IsActive()) return kBusy;
  return Mdk88ServerInterfaceUnitGetOutputScaling(device->GetSessionIdentifier(), unit, channel, scale, offset);
}

// Uses the names driver, deviceIndex and unit of the function it stands in, so those parameters
// cannot be renamed on their own. The unit has no upper limit here, because without a device
// handle there is no unit count to compare it with; the index goes on to the server half.
#define MDK88_REQUIRE_SERVICE_UNIT() \
  MDK88_REQUIRE(driver != nullptr);  \
  MDK88_REQUIRE(deviceIndex >= 0);   \
  MDK88_REQUIRE(unit >= 0)

int32_t Mdk88_ServiceGetUnitCount(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t* count) {
  MDK88_REQUIRE(driver != nullptr && count != nullptr);
  MDK88_REQUIRE(deviceIndex >= 0);
  return Mdk88ServerInterfaceServiceGetUnitCount(deviceIndex, count);
}

int32_t Mdk88_ServiceGetUnitStatus(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t* status) {
  MDK88_REQUIRE_SERVICE_UNIT();
  MDK88_REQUIRE(status != nullptr);
  return Mdk88ServerInterfaceServiceGetUnitStatus(deviceIndex, unit, status);
}

int32_t Mdk88_ServiceGetUnitHardware(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit,
                                     uint32_t* firmware, uint32_t* logic) {
  MDK88_REQUIRE_SERVICE_UNIT();
  MDK88_REQUIRE(firmware != nullptr && logic != nullptr);
  return Mdk88ServerInterfaceServiceGetUnitHardware(deviceIndex, unit, firmware, logic);
}

int32_t Mdk88_ServiceUnlock(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t flag) {
  MDK88_REQUIRE_SERVICE_UNIT();
  return Mdk88ServerInterfaceServiceUnlock(deviceIndex, unit, flag);
}

// A size of 0 counts as an error of the caller and stops the program; it is not treated as an
// empty read. The same holds for the write and for the port transfers below.
int32_t Mdk88_ServiceReadEEPROM(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t address,
                                int32_t size, uint8_t* data) {
  MDK88_REQUIRE_SERVICE_UNIT();
  MDK88_REQUIRE(address >= 0 && size > 0 && data != nullptr);
  return Mdk88ServerInterfaceServiceReadEEPROM(deviceIndex, unit, address, size, data);
}

int32_t Mdk88_ServiceWriteEEPROM(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t address,
                                 int32_t size, const uint8_t* data) {
  MDK88_REQUIRE_SERVICE_UNIT();
  MDK88_REQUIRE(address >= 0 && size > 0 && data != nullptr);
  return Mdk88ServerInterfaceServiceWriteEEPROM(deviceIndex, unit, address, size, data);
}

int32_t Mdk88_ServiceEnablePortE(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t flag) {
  MDK88_REQUIRE_SERVICE_UNIT();
  return Mdk88ServerInterfaceServiceEnablePortE(deviceIndex, unit, flag);
}

int32_t Mdk88_ServiceReadPortE(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t size,
                               uint8_t* data) {
  MDK88_REQUIRE_SERVICE_UNIT();
  MDK88_REQUIRE(size > 0 && data != nullptr);
  return Mdk88ServerInterfaceServiceReadPortE(deviceIndex, unit, size, data);
}

int32_t Mdk88_ServiceWritePortE(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t size,
                                const uint8_t* data) {
  MDK88_REQUIRE_SERVICE_UNIT();
  MDK88_REQUIRE(size > 0 && data != nullptr);
  return Mdk88ServerInterfaceServiceWritePortE(deviceIndex, unit, size, data);
}

// The length is passed along with the path and limited to 256, which also keeps the conversion to
// int32_t in range. A path of 255 characters arrives as 255, while one of 256 or of 5000 arrives
// as 256, which is enough for it to be recognised as too long.
int32_t Mdk88_ServiceLogOpen(Mdk88DriverHandle driver, const char* path) {
  MDK88_REQUIRE(driver != nullptr);
  MDK88_REQUIRE(path != nullptr && path[0] != 0);
  const size_t length = std::strlen(path);
  return Mdk88ServerInterfaceServiceLogOpen(length > 256 ? 256 : static_cast<int32_t>(length), path);
}

// The server call gives back no status, so kOk means only that the request was passed on. This
// also goes for enabling and disabling the log.
int32_t Mdk88_ServiceLogClose(Mdk88DriverHandle driver) {
  MDK88_REQUIRE(driver != nullptr);
  Mdk88ServerInterfaceServiceLogClose();
  return kOk;
}

int32_t Mdk88_ServiceLogEnable(Mdk88DriverHandle driver, int32_t mode) {
  MDK88_REQUIRE(driver != nullptr);
  Mdk88ServerInterfaceServiceLogEnable(mode);
  return kOk;
}

int32_t Mdk88_ServiceLogDisable(Mdk88DriverHandle driver) {
  MDK88_REQUIRE(driver != nullptr);
  Mdk88ServerInterfaceServiceLogDisable();
  return kOk;
}

// Sets up one unit and starts nothing, so it is called for each unit before the handle is armed;
// from then on the busy check refuses it. At least one sequence entry is required, whereas
// Mdk88_Dovur also accepts 0.
int32_t Mdk88_ContinuousInitialize(Mdk88DeviceHandle device, int32_t unit, int32_t sequenceCount,
                                   const int32_t* inputSlot1, const int32_t* inputSlot2, const int32_t* outputSlot1,
                                   const int32_t* outputSlot2, int32_t interval, int32_t triggerMode,
                                   int32_t latencyFrames) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(sequenceCount > 0);
  MDK88_REQUIRE(inputSlot1 != nullptr && inputSlot2 != nullptr && outputSlot1 != nullptr && outputSlot2 != nullptr);
  MDK88_REQUIRE(interval > 0);
  MDK88_REQUIRE(latencyFrames >= 0);
  if (device->IsActive()) return kBusy;
  return Mdk88ServerInterfaceAcquisitionSetup(device->GetSessionIdentifier(), unit, sequenceCount, inputSlot1,
                                              inputSlot2, outputSlot1, outputSlot2, interval, triggerMode);
}

// The server half is armed first, and the client side follows only if that worked. A refusal by
// the server therefore leaves the handle inactive and open to further unit operations.
int32_t Mdk88_ContinuousArm(Mdk88DeviceHandle device) {
  MDK88_REQUIRE(device != nullptr);
  if (device->IsActive()) return kBusy;
  const int32_t result = Mdk88ServerInterfaceContinuousArm(device->GetSessionIdentifier());
  if (result != kOk) return result;
  return device->ContinuousArm();
}

// Has no busy check, because an armed handle already counts as active and would be turned away.
// The client is told of the start only after the server half has reported success.
int32_t Mdk88_ContinuousStart(Mdk88DeviceHandle device) {
  MDK88_REQUIRE(device != nullptr);
  const int32_t result = Mdk88ServerInterfaceContinuousStart(device->GetSessionIdentifier());
  if (result == kOk) device->ContinuousStart();
  return result;
}

// The client side stops first, so that its polling is over before the server half is told to stop.
// When kBusy comes back, the server half has not received the stop yet.
int32_t Mdk88_ContinuousStop(Mdk88DeviceHandle device) {
  MDK88_REQUIRE(device != nullptr);
  device->ContinuousStop();
  // The server half is not used beside a polling thread still inside it.
  if (!device->GivenUpThreadEnded()) return kBusy;
  return Mdk88ServerInterfaceContinuousStop(device->GetSessionIdentifier());
}

// Polls the unit once and then reads the fill levels and the status from its buffer, so the
// figures include what this poll brought. A direction without active slots reports 0 frames and
// its ring is not asked. When the poll fails, none of the four outputs is written.
int32_t Mdk88_ContinuousGetUnitStatus(Mdk88DeviceHandle device, int32_t unit, int32_t clippingKeepMask,
                                      int32_t* status, int32_t* clipping, int32_t* inputAvailable,
                                      int32_t* outputAvailable) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(status != nullptr && clipping != nullptr && inputAvailable != nullptr && outputAvailable != nullptr);
  // Collected in a local variable so that the caller's clipping value changes only after a
  // successful poll.
  int32_t bits = 0;
  const int32_t result = device->ContinuousPollUnit(unit, clippingKeepMask, &bits);
  if (result != kOk) return result;
  Mdk88UnitBufferClient* buffer = device->GetUnitBuffer(unit);
  *clipping = bits;
  *inputAvailable = buffer->GetInputSlotCount() > 0 ? buffer->DataInputGetReadAvailable() : 0;
  *outputAvailable = buffer->GetOutputSlotCount() > 0 ? buffer->DataOutputGetWriteAvailable() : 0;
  *status = buffer->GetStatus();
  return kOk;
}

int32_t Mdk88_ContinuousOutputGetWriteAvailable(Mdk88DeviceHandle device, int32_t unit, int32_t* frames) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(frames != nullptr);
  Mdk88UnitBufferClient* buffer = device->GetUnitBuffer(unit);
  *frames = buffer->GetOutputSlotCount() > 0 ? buffer->DataOutputGetWriteAvailable() : 0;
  return kOk;
}

// This and the other transfer functions go to the unit's buffer client without a busy check, since
// they are needed while the acquisition runs. The client's result is handed back unchanged. A
// request for 0 frames stops the program, so a caller that finds nothing available has to skip the
// call.
int32_t Mdk88_ContinuousInputRead(Mdk88DeviceHandle device, int32_t unit, int32_t frames, int16_t* const* slotData) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(frames > 0 && slotData != nullptr);
  return device->GetUnitBuffer(unit)->DataInputRead(frames, slotData);
}

int32_t Mdk88_ContinuousOutputWrite(Mdk88DeviceHandle device, int32_t unit, int32_t frames,
                                    const int16_t* const* slotData) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(frames > 0 && slotData != nullptr);
  return device->GetUnitBuffer(unit)->DataOutputWrite(frames, slotData);
}

// Any enable value other than 0 switches the slot on. Only a negative slot is caught here; the
// upper limit is not checked in this layer.
void Mdk88_AsynchronousInputSet(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t enable) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(slot >= 0);
  device->GetUnitBuffer(unit)->AsynchronousInputSet(slot, enable != 0);
}

int32_t Mdk88_AsynchronousInputGetAvailable(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t* frames) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(slot >= 0 && frames != nullptr);
  return device->GetUnitBuffer(unit)->AsynchronousInputGetAvailable(slot, frames);
}

// Handles a single slot, so data is one plain array of samples and not an array of slot pointers
// as in the continuous read.
int32_t Mdk88_AsynchronousInputRead(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t frames,
                                    int16_t* data) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(slot >= 0 && frames > 0 && data != nullptr);
  return device->GetUnitBuffer(unit)->AsynchronousInputRead(slot, frames, data);
}

void Mdk88_AsynchronousOutputSet(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t enable,
                                 int16_t value) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(slot >= 0);
  device->GetUnitBuffer(unit)->AsynchronousOutputSet(slot, enable != 0, value);
}

int32_t Mdk88_AsynchronousOutputGetAvailable(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t* frames) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(slot >= 0 && frames != nullptr);
  return device->GetUnitBuffer(unit)->AsynchronousOutputGetAvailable(slot, frames);
}

int32_t Mdk88_AsynchronousOutputWrite(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t frames,
                                      const int16_t* data) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(slot >= 0 && frames > 0 && data != nullptr);
  return device->GetUnitBuffer(unit)->AsynchronousOutputWrite(slot, frames, data);
}

// Runs in a fixed order: set up the unit, check the frame counts against its buffers, write the
// output, run the acquisition, read the input. The handle must be inactive. Wrong frame counts
// come back as status codes, whereas missing pointers and negative numbers stop the program.
int32_t Mdk88_Dovur(Mdk88DeviceHandle device, int32_t unit, int32_t sequenceCount, const int32_t* inputSlot1,
                    const int32_t* inputSlot2, const int32_t* outputSlot1, const int32_t* outputSlot2,
                    int32_t interval, int32_t outputFrames, const int16_t* const* outputData, int32_t inputFrames,
                    int16_t* const* inputData) {
  MDK88_REQUIRE_UNIT(device, unit);
  MDK88_REQUIRE(sequenceCount >= 0 && sequenceCount <= Mdk88_MAXIMUM_SEQUENCE_COUNT);
  MDK88_REQUIRE(inputSlot1 != nullptr && inputSlot2 != nullptr && outputSlot1 != nullptr && outputSlot2 != nullptr);
  MDK88_REQUIRE(interval > 0);
  MDK88_REQUIRE(outputFrames >= 0 && inputFrames >= 0);
  if (device->IsActive()) return kBusy;
  const uint32_t session = device->GetSessionIdentifier();
  // The setup comes before the slot counts are read, so that the checks below apply to the slot
  // lists of this call. If one of those checks fails, the unit has been set up but no acquisition
  // has been started.
  int32_t result = Mdk88ServerInterfaceAcquisitionSetup(session, unit, sequenceCount, inputSlot1, inputSlot2,
                                                        outputSlot1, outputSlot2, interval, 0);
  if (result != kOk) return result;
  Mdk88UnitBufferClient* buffer = device->GetUnitBuffer(unit);
  const bool hasInput = buffer->GetInputSlotCount() > 0;
  const bool hasOutput = buffer->GetOutputSlotCount() > 0;
  // All input has to fit into the buffer at once, because it is read only after the acquisition.
  // With a buffer of 1000 frames, 1000 is accepted, 1001 gives kInvalidDovurReadCount and 0 gives
  // kInputBufferMissing. The data pointer is checked only here, so a caller without input slots
  // may pass null.
  if (hasInput) {
    if (inputFrames == 0) return kInputBufferMissing;
    if (inputFrames > buffer->GetInputBufferFrames()) return kInvalidDovurReadCount;
    MDK88_REQUIRE(inputData != nullptr);
  }
  // The same rules apply to the output. It is written to the buffer now, since nothing is added
  // once the acquisition has started; this is why the count may not exceed the buffer.
  if (hasOutput) {
    if (outputFrames == 0) return kOutputDataMissing;
    if (outputFrames > buffer->GetOutputBufferFrames()) return kInvalidDovurWriteCount;
    MDK88_REQUIRE(outputData != nullptr);
    buffer->DataOutputWrite(outputFrames, outputData);
  }
  // A direction without slots is passed as 0 whatever the caller gave: 500 output frames with no
  // output slot become 0 and are not reported as an error.
  result = Mdk88ServerInterfaceDovur(session, unit, hasOutput ? outputFrames : 0, hasInput ? inputFrames : 0);
  if (result != kOk) return result;
  // Reached only after a successful run, so the caller's input arrays are left untouched when the
  // acquisition fails.
  if (hasInput && inputFrames > 0) buffer->DataInputRead(inputFrames, inputData);
  return kOk;
}
