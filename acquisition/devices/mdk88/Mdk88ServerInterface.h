// Mdk88ServerInterface: the flat operations of the driver service, addressed
// by device index and session identifier (a session identifier is the index
// of its device). The function interface and the polling thread call them.
//
// Checks come first: 3 when no service exists; 25 for a device index and 32
// for a unit index outside its range; 29 for a session identifier that names
// no open session; 49 for a unit index whose unit is missing.
#pragma once

#include <cstdint>

// Returns 0 only for the exact kServerInterfaceVersion and works without a service.
int32_t Mdk88ServerInterfaceConnect(int32_t interfaceVersion);
void Mdk88ServerInterfaceGetVersion(int32_t* version);
void Mdk88ServerInterfaceRefreshConfiguration();
// Gives 0 when no service exists, so the count never needs a separate status.
void Mdk88ServerInterfaceDeviceGetCount(int32_t* count);
int32_t Mdk88ServerInterfaceDeviceGetSerialNumber(int32_t device, int32_t capacity, char* text);
// Reports 1 in place of 0 while the device has an open session.
int32_t Mdk88ServerInterfaceDeviceGetStatus(int32_t device, int32_t* status);
// On success the identifier equals the device index, and hostBuffer is the pointer held by the
// session, not a copy. On failure none of the outputs is written. `master` has no effect.
int32_t Mdk88ServerInterfaceDeviceOpen(bool master, int32_t device, int32_t bufferSamples, uint32_t* session,
                                       int32_t* unitCount, uint32_t* hostBufferSize, uint8_t** hostBuffer);
int32_t Mdk88ServerInterfaceDeviceClose(uint32_t session);
// Polls the whole session and reports only whether the session exists.
int32_t Mdk88ServerInterfaceDeviceContinuousPoll(uint32_t session);
int32_t Mdk88ServerInterfaceUnitGetCount(uint32_t session, int32_t* count);
int32_t Mdk88ServerInterfaceUnitGetConfiguration(uint32_t session, int32_t unit, int32_t capacity, char* text,
                                                 int32_t* inputFifoSamples, int32_t* outputFifoSamples);
// Channels run from 1 to 9; others, negative ones included, return 22.
int32_t Mdk88ServerInterfaceUnitGetInputScaling(uint32_t session, int32_t unit, int32_t channel, double* scale,
                                                double* offset);
// Channels run from 1 to 5; others return 22.
int32_t Mdk88ServerInterfaceUnitGetOutputScaling(uint32_t session, int32_t unit, int32_t channel, double* scale,
                                                 double* offset);
// Channels are 0 and 1 here, unlike the 1-based scaling calls. Volts outside 0 to 5 are clamped,
// not refused.
int32_t Mdk88ServerInterfaceControlWrite(uint32_t session, int32_t unit, int32_t channel, double volts);
// Checks the unit index but not that the unit is present; the same holds for ContinuousPoll and
// Dovur.
int32_t Mdk88ServerInterfaceAcquisitionSetup(uint32_t session, int32_t unit, int32_t sequenceCount,
                                             const int32_t* inputSlot1, const int32_t* inputSlot2,
                                             const int32_t* outputSlot1, const int32_t* outputSlot2,
                                             int32_t interval, int32_t triggerMode);
int32_t Mdk88ServerInterfaceContinuousPoll(uint32_t session, int32_t unit, int32_t clippingMask, int32_t* clipping);
int32_t Mdk88ServerInterfaceContinuousArm(uint32_t session);
int32_t Mdk88ServerInterfaceContinuousStart(uint32_t session);
int32_t Mdk88ServerInterfaceContinuousStop(uint32_t session);
int32_t Mdk88ServerInterfaceDovur(uint32_t session, int32_t unit, int32_t outputFrames, int32_t inputFrames);
int32_t Mdk88ServerInterfaceUnitDelay(uint32_t session, int32_t unit, double seconds);
int32_t Mdk88ServerInterfaceUnitGetClipping(uint32_t session, int32_t unit, int32_t* clipping);
int32_t Mdk88ServerInterfaceServiceGetUnitCount(int32_t device, int32_t* count);
// A missing unit is reported through *status with return value 0, not as 49.
int32_t Mdk88ServerInterfaceServiceGetUnitStatus(int32_t device, int32_t unit, int32_t* status);
int32_t Mdk88ServerInterfaceServiceGetUnitHardware(int32_t device, int32_t unit, uint32_t* firmware,
                                                   uint32_t* logic);
int32_t Mdk88ServerInterfaceServiceUnlock(int32_t device, int32_t unit, int32_t flag);
// Address and size must be multiples of the EEPROM block size, otherwise 12 or 13 is returned.
int32_t Mdk88ServerInterfaceServiceReadEEPROM(int32_t device, int32_t unit, int32_t address, int32_t size,
                                              uint8_t* data);
int32_t Mdk88ServerInterfaceServiceWriteEEPROM(int32_t device, int32_t unit, int32_t address, int32_t size,
                                               const uint8_t* data);
int32_t Mdk88ServerInterfaceServiceEnablePortE(int32_t device, int32_t unit, int32_t flag);
int32_t Mdk88ServerInterfaceServiceReadPortE(int32_t device, int32_t unit, int32_t size, uint8_t* data);
int32_t Mdk88ServerInterfaceServiceWritePortE(int32_t device, int32_t unit, int32_t size, const uint8_t* data);
// `length` excludes any terminator and must stay below 256, otherwise 30 is returned. A successful
// open leaves logging off.
int32_t Mdk88ServerInterfaceServiceLogOpen(int32_t length, const char* path);
void Mdk88ServerInterfaceServiceLogClose();
// Takes effect only while a log file is open; `mode` is ignored.
void Mdk88ServerInterfaceServiceLogEnable(int32_t mode);
void Mdk88ServerInterfaceServiceLogDisable();
