// Mdk88: the plain function interface of the Mdk 8+8 acquisition-unit
// driver. Functions take opaque handles and small integers and return the
// driver status codes of Mdk88Status (0 success).
//
// Conventions:
//  - Each function checks its arguments first (handles and output pointers
//    present, indices and counts not negative, counts that must be positive
//    above 0, a unit index below the handle's unit count). A failed check is
//    a programming error of the caller: the program stops with a diagnostic
//    naming the function, the source and the condition.
//  - The unit operations marked "busy check" return 4 without touching the
//    hardware while the device handle is active (continuous acquisition
//    armed or running).
//  - Every call after the service is gone (driver closed, or the service
//    could not be created) returns 3.
//  - All functions are called from one client thread; the only other thread
//    is the polling thread of an armed or running device handle.
//  - Samples are 16-bit signed; slot data are arrays of pointers, one per
//    active slot; counts of frames are per slot.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88Clock.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

class Mdk88Driver;
class Mdk88DeviceSessionClient;

using Mdk88DriverHandle = Mdk88Driver*;
using Mdk88DeviceHandle = Mdk88DeviceSessionClient*;

// Status texts and error constants.
void Mdk88_GetStatusDescription(int32_t status, char* text, int32_t capacity);
int32_t Mdk88_ERROR_ServiceNotConnected();  // 3
int32_t Mdk88_ERROR_DeviceNotAvailable();   // 7
int32_t Mdk88_ERROR_FifoOverflow();         // 15
int32_t Mdk88_ERROR_FileIO();               // 18

// Driver.
int32_t Mdk88_DriverOpen(Mdk88DriverHandle* driver, int32_t flag);  // 34: no handle or no service
void Mdk88_DriverClose(Mdk88DriverHandle driver);
void Mdk88_DriverGetVersion(Mdk88DriverHandle driver, int32_t* driverVersion, int32_t* serviceVersion,
                            char* message, int32_t capacity);
int32_t Mdk88_DriverRefreshConfiguration(Mdk88DriverHandle driver);
int32_t Mdk88_DriverGetDeviceCount(Mdk88DriverHandle driver, int32_t* count);
int32_t Mdk88_DeviceGetConfiguration(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t* status, char* serial,
                                     int32_t capacity);

// Device.
int32_t Mdk88_DeviceOpen(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t bufferSamples,
                         Mdk88DeviceHandle* device);
int32_t Mdk88_DeviceConnect(Mdk88DriverHandle driver, int32_t deviceIndex, Mdk88DeviceHandle* device);
void Mdk88_DeviceClose(Mdk88DeviceHandle device);
void Mdk88_DeviceGetUnitCount(Mdk88DeviceHandle device, int32_t* count);

// Unit (busy check).
int32_t Mdk88_UnitGetConfiguration(Mdk88DeviceHandle device, int32_t unit, char* serial, int32_t capacity,
                                   int32_t* dovurInputMaximum, int32_t* dovurOutputMaximum);
// 0 and the clipping bits (bit n: board n + 1), or the failed read's status
// and clipping 0.
int32_t Mdk88_UnitGetClipping(Mdk88DeviceHandle device, int32_t unit, int32_t* clipping);
int32_t Mdk88_UnitDelay(Mdk88DeviceHandle device, int32_t unit, double seconds);
int32_t Mdk88_ControlOutputWrite(Mdk88DeviceHandle device, int32_t unit, int32_t channel, double volts);
int32_t Mdk88_UnitGetInputScaling(Mdk88DeviceHandle device, int32_t unit, int32_t channel, double* scale,
                                  double* offset);
int32_t Mdk88_UnitGetOutputScaling(Mdk88DeviceHandle device, int32_t unit, int32_t channel, double* scale,
                                   double* offset);

// Service (no session, no busy check; not while the device acquires).
int32_t Mdk88_ServiceGetUnitCount(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t* count);
int32_t Mdk88_ServiceGetUnitStatus(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t* status);
int32_t Mdk88_ServiceGetUnitHardware(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit,
                                     uint32_t* firmware, uint32_t* logic);
int32_t Mdk88_ServiceUnlock(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t flag);
int32_t Mdk88_ServiceReadEEPROM(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t address,
                                int32_t size, uint8_t* data);
int32_t Mdk88_ServiceWriteEEPROM(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t address,
                                 int32_t size, const uint8_t* data);
int32_t Mdk88_ServiceEnablePortE(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t flag);
int32_t Mdk88_ServiceReadPortE(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t size,
                               uint8_t* data);
int32_t Mdk88_ServiceWritePortE(Mdk88DriverHandle driver, int32_t deviceIndex, int32_t unit, int32_t size,
                                const uint8_t* data);

// Transaction log.
int32_t Mdk88_ServiceLogOpen(Mdk88DriverHandle driver, const char* path);  // 30 for 256+ characters, 33
int32_t Mdk88_ServiceLogClose(Mdk88DriverHandle driver);
int32_t Mdk88_ServiceLogEnable(Mdk88DriverHandle driver, int32_t mode);
int32_t Mdk88_ServiceLogDisable(Mdk88DriverHandle driver);

// Continuous acquisition.
int32_t Mdk88_ContinuousInitialize(Mdk88DeviceHandle device, int32_t unit, int32_t sequenceCount,
                                   const int32_t* inputSlot1, const int32_t* inputSlot2, const int32_t* outputSlot1,
                                   const int32_t* outputSlot2, int32_t interval, int32_t triggerMode,
                                   int32_t latencyFrames);
int32_t Mdk88_ContinuousArm(Mdk88DeviceHandle device);
int32_t Mdk88_ContinuousStart(Mdk88DeviceHandle device);
int32_t Mdk88_ContinuousStop(Mdk88DeviceHandle device);
int32_t Mdk88_ContinuousGetUnitStatus(Mdk88DeviceHandle device, int32_t unit, int32_t clippingKeepMask,
                                      int32_t* status, int32_t* clipping, int32_t* inputAvailable,
                                      int32_t* outputAvailable);
// The frames the unit's output ring takes now, without polling the unit.
int32_t Mdk88_ContinuousOutputGetWriteAvailable(Mdk88DeviceHandle device, int32_t unit, int32_t* frames);
int32_t Mdk88_ContinuousInputRead(Mdk88DeviceHandle device, int32_t unit, int32_t frames, int16_t* const* slotData);
int32_t Mdk88_ContinuousOutputWrite(Mdk88DeviceHandle device, int32_t unit, int32_t frames,
                                    const int16_t* const* slotData);

// Asynchronous slots (results are those of the unit buffer client).
void Mdk88_AsynchronousInputSet(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t enable);
int32_t Mdk88_AsynchronousInputGetAvailable(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t* frames);
int32_t Mdk88_AsynchronousInputRead(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t frames,
                                    int16_t* data);
void Mdk88_AsynchronousOutputSet(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t enable,
                                 int16_t value);
int32_t Mdk88_AsynchronousOutputGetAvailable(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t* frames);
int32_t Mdk88_AsynchronousOutputWrite(Mdk88DeviceHandle device, int32_t unit, int32_t slot, int32_t frames,
                                      const int16_t* data);

// One vivero acquisition on one unit: all output before the start, all
// input after it.
int32_t Mdk88_Dovur(Mdk88DeviceHandle device, int32_t unit, int32_t sequenceCount, const int32_t* inputSlot1,
                    const int32_t* inputSlot2, const int32_t* outputSlot1, const int32_t* outputSlot2,
                    int32_t interval, int32_t outputFrames, const int16_t* const* outputData, int32_t inputFrames,
                    int16_t* const* inputData);
