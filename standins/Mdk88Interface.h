// Mdk88Interface (stand-in): the Mdk 8+8 layer below the acquisition front.
//
// Stand-in until the Mdk 8+8 layer exists: it answers as if no Mdk 8+8 unit
// were connected. Opening fails with kNoDevice, acquisition calls answer
// kNoDevice, the queries give the layer's defaults. The real module keeps
// these names and arguments, so the front compiles unchanged against it.
// Tests can make opening succeed (a device without acquisition) and record
// the tone on the unit's control outputs.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

namespace Mdk88Interface {

// Status of the layer: no device open.
inline constexpr int32_t kNoDevice = -6;

// The request when it is above 65536, else 65536.
int32_t SetFIFOLength(int32_t request);
// Opens the driver and the device (start index, match mode); status.
int32_t Open(int32_t startIndex, int32_t matchMode);
int32_t Close();
bool Active();  // TRUE: the layer is part of this build
bool DeviceIsOpen();
// Close, then drop the data cache.
void Shutdown();
// When driver and device are open: opens them again; else 0.
int32_t ResetUSB();
// The requested FIFO length, 4 x units DACs, 8 x units ADCs, units; status 0.
int32_t GetInfo(int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount, int32_t& units);
// TRUE when the unit's logic version is acceptable; else a message.
bool ValidateFpgaVersion(Strings::Str message);
void GetErrorText(int32_t status, Strings::Str text);
// Log state 0 becomes 1 (the driver's log opens with the driver).
void ActivateLogging();
// TRUE when a listed output lies on that unit (0 or 1).
bool UnitHasActiveDac(int32_t unit, int32_t dacCount, const int16_t* dacList);
// Slot number per output and input and the slot count; FALSE when the
// channels do not fit.
bool GetSlots(int32_t dacCount, int32_t adcCount, const int16_t* dacList, const int16_t* adcList, int16_t* dacSlots,
              int16_t* adcSlots, int32_t& slotCount);
int32_t StartStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples,
                           const int16_t* dacList, const int16_t* adcList, double interval,
                           int16_t* const* dacBuffers, int16_t* const* adcBuffers, bool& immediate, bool trigger,
                           bool stimulate);
int32_t GetReadAvailable(int32_t& count, bool& overflow);
int32_t ReadFromFifo(int32_t samples, int16_t* const* adcBuffers);
int32_t AppendToFifo(int32_t samples, int16_t* const* dacBuffers);
int32_t Stop();
int32_t ReadClippingAndClear(uint16_t& mask);
// May replace units-per-volt factors by the unit's calibration and force
// the internal-scaling flag on (14 output and 22 input factors).
void SetScaling(bool& internalScaling, double* dacUnitsPerVolt, double* adcUnitsPerVolt);

// Which input carries the amplifier's multiplexed monitor for each rack
// (-1: no mapping).
void MapMuxAdc(int32_t rack1, int32_t rack2);
void GetMuxAdcMapping(int32_t& rack1, int32_t& rack2);

// The tone on the control outputs: 0, or the failing status.
int32_t SoundOn(double frequency, double volume);
void SoundOff();
bool SoundIsOn();

void InitModule();
void ModuleInit();

// ---- stand-in only: settable answers and the record of calls (tests) ----
// Open fails `failuresBeforeSuccess` times (-1: always) with `errorText`.
void SetOpenAnswers(int32_t failuresBeforeSuccess, const std::string& errorText);
void SetSoundOnStatus(int32_t status);
int32_t OpenCalls();
// A device that opens at once, no tone, no calls.
void Reset();

}  // namespace Mdk88Interface
