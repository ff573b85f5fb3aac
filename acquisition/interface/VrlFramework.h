// VrlFramework: the wrappers between the acquisition front (Vrl) and the Vrl
// framework, the vendor library of the Vrl16, Vrl18 and Vrl1600 boards.
//
// The framework is loaded at run time by name (Mdk1600_LoadLibrary); the
// program runs without it. `Mdk16_` and `Mdk18_` calls forward one to one to
// the framework's `Vrl16_` and `Vrl18_` calls; `Mdk1600_` calls build the
// framework's channel records (VrlFrameworkAbi.h). Every call returns the
// framework's status unchanged (0 success); a call whose entry the loaded
// library lacks, or any call before the library is loaded, answers
// kLibraryMissing. Wrappers that read a value out of a record after the call
// deliver it whatever the status.
//
// Main thread, and the FIFO polling thread for the Vrl16/Vrl18 calls; the
// module's transfer records serve only the Vrl1600 calls, which the polling
// thread never makes.
#pragma once

#include <cstdint>

#include "acquisition/interface/VrlFrameworkAbi.h"
#include "base/Strings.h"

namespace VrlFramework {

inline constexpr int32_t kLibraryMissing = -3;

// The library to load: a file name searched along the system's library path
// or a path. Default "libVrl.so". Takes effect at the next load.
void SetLibraryPath(Strings::CStr path);
// TRUE once the library was loaded.
bool Loaded();
// The system's reason why the last load failed (empty after a success).
void LoadError(Strings::Str text);
// Forgets the loaded library (the next Mdk1600_LoadLibrary loads again).
void Unload();

// ---- Vrl16 ----
int32_t Mdk16_GetStructureSize();
int32_t Mdk16_Open(void* board, int32_t number);
int32_t Mdk16_Initialize(void* board);
int32_t Mdk16_Close(void* board);
int32_t Mdk16_InitializeAcquisition(void* board);
int32_t Mdk16_SetSequence(void* board, int32_t count, const uint32_t* words);
int32_t Mdk16_SetSamplingInterval(void* board, int32_t ticks);
int32_t Mdk16_Start(void* board, bool trigger, bool output, bool switch3, bool switch4);
int32_t Mdk16_WriteFIFO(void* board, int32_t count, const int16_t* samples);
int32_t Mdk16_GetFIFOReadAvailable(void* board, int32_t& count);
int32_t Mdk16_ReadFIFO(void* board, int32_t count, int16_t* samples);
int32_t Mdk16_GetFIFOOverflow(void* board, int32_t& flags);
int32_t Mdk16_IsClipping(void* board, int32_t& flags);
int32_t Mdk16_Stop(void* board);
int32_t Mdk16_GetStatusText(void* board, int32_t status, Strings::Str text);

// ---- Vrl18 ----
int32_t Mdk18_GetStructureSize();
int32_t Mdk18_Open(void* board, int32_t number);
int32_t Mdk18_Initialize(void* board, int32_t mode);
int32_t Mdk18_GetFIFOSize(void* board, int32_t& size);
int32_t Mdk18_Close(void* board);
int32_t Mdk18_InitializeAcquisition(void* board);
int32_t Mdk18_SetSequence(void* board, int32_t count, const uint32_t* words);
int32_t Mdk18_SetSamplingInterval(void* board, int32_t ticks, int32_t mode);
int32_t Mdk18_Start(void* board, bool trigger, bool output, bool switch3, bool switch4);
int32_t Mdk18_WriteFIFO(void* board, int32_t count, const int16_t* samples);
int32_t Mdk18_GetFIFOReadAvailable(void* board, int32_t& count);
int32_t Mdk18_ReadFIFO(void* board, int32_t count, int16_t* samples);
int32_t Mdk18_GetFIFOOverflow(void* board, int32_t& flags);
int32_t Mdk18_IsClipping(void* board, int32_t& flags);
int32_t Mdk18_Stop(void* board);
int32_t Mdk18_GetStatusText(void* board, int32_t status, Strings::Str text);
int32_t Mdk18_SetRange(void* board, const int32_t* codes);   // 22 codes
int32_t Mdk18_SetDACShift(void* board, const int32_t* shifts);  // 8 shifts
int32_t Mdk18_SetExternalTriggerMode(void* board, int32_t a, int32_t b);

// ---- Vrl1600 ----
// 0 when the framework is present (its Vrl_InitDevice entry resolved), else -3.
int32_t Mdk1600_LoadLibrary();
int32_t Mdk1600_SetFifoSize(int32_t samples);
int32_t Mdk1600_OpenDevice(VrlHandle& handle, int32_t number);
int32_t Mdk1600_GetDriverVersion(VrlHandle handle, int32_t& major, int32_t& minor);
int32_t Mdk1600_Initialize(VrlHandle handle, int32_t syncMode, uint32_t& serial1, uint32_t& serial2);
int32_t Mdk1600_GetInfo(VrlHandle handle, int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount, int32_t& racks);
// Starts an acquisition (or runs a single scan, see the module's source).
// buffers: DAC buffers first, then (for a single scan) ADC buffers.
int32_t Mdk1600_StartStimAndSample(VrlHandle handle, int32_t dacCount, int32_t adcCount, int32_t dacSamples,
                                   int32_t adcSamples, bool trigger, int32_t triggerMode, bool output,
                                   bool complete, const int16_t* dacChannels, const int16_t* adcChannels,
                                   const int16_t* dacSlots, const int16_t* adcSlots, double& baseInterval,
                                   int32_t adcMultiplier, int32_t dacMultiplier, int16_t* const* buffers,
                                   int32_t& singleScan);
int32_t Mdk1600_TransferToFIFO(VrlHandle handle);
int32_t Mdk1600_GetFIFOOverflow(VrlHandle handle, int32_t& flags);
int32_t Mdk1600_GetFIFOReadAvailable(VrlHandle handle, int32_t& count);
int32_t Mdk1600_ReadStimAndSample(VrlHandle handle, int32_t adcCount, int32_t samples, bool halt,
                                  int16_t* const* buffers);
int32_t Mdk1600_AppendToFIFO(VrlHandle handle, int32_t dacCount, int32_t samples, bool last,
                             int16_t* const* buffers);
int32_t Mdk1600_GetClipping(VrlHandle handle, int32_t& bits);
int32_t Mdk1600_ReadAdc(VrlHandle handle, int32_t channel, int16_t& value);
int32_t Mdk1600_SetDac(VrlHandle handle, int32_t channel, int16_t value);
// count channels; the first count-2 values go to `values`, the last two
// (digital inputs) to `digital`.
int32_t Mdk1600_ReadAll(VrlHandle handle, int32_t count, const int32_t* channels, double* values,
                        int16_t* digital);
int32_t Mdk1600_Stop(VrlHandle handle);
int32_t Mdk1600_CloseDevice(VrlHandle handle);
int32_t Mdk1600_GetStatusText(VrlHandle handle, int32_t status, Strings::Str text);
void Mdk1600_GetDigChanOffsets(int32_t& firstIn, int32_t& firstOut);

void ModuleInit();

}  // namespace VrlFramework
