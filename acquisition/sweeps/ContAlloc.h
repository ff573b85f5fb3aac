// ContAlloc: the sample memory of a running series.
//
// Up to 22 ADC buffers receive the raw 16-bit samples of the acquisition
// interface (one per analog input, one shared by all digital inputs); up to
// 32 trace buffers receive the scaled 32-bit float samples of the sweep's
// traces, leak traces included. Each set lives in one block carved from the
// program's scratch heap (`StimBase::State.ScratchHeap`); a block is kept
// while it is large enough, so a series of the same size does not reallocate,
// and returned for good only by DeallocateTraceAndAdcBuffers. A fresh block is
// zero-filled.
//
// Layouts: ADC buffer i starts where buffer i-1 ends (AdcSizes[i-1] samples of
// the sample width in use, 2 bytes unless a chunked set-up asks for more).
// Trace buffer n takes (points + 16) x 4 bytes: 16 reserved bytes, then the
// points, then 48 spare bytes; the address handed out is its start plus the
// 16 reserved bytes, so the float in front of the first point may be written.
//
// Minimum block sizes follow the configured limits of the program state:
// ADC: MaxStimPoints x stimulus-buffer count (DacsAllocated, 2..9) x 2 bytes;
// trace: MaxSamplePoints x 128 bytes.
//
// Failures (too many channels or traces, memory) end an allocation with FALSE
// and a modal alert; a block returned for being too small stays returned.
// Main thread only.
#pragma once

#include <cstdint>

#include "records/Stim.h"

namespace ContAlloc {

inline constexpr int32_t MaxAdcBuffers = 22;
inline constexpr int32_t MaxTrcBuffers = 32;
inline constexpr int32_t ReservedBytesCount = 16;

// The ADC buffers of a series, as handed to the interface's read procedures.
using AdcBufArrayType = int16_t* [MaxAdcBuffers];

extern int32_t AdcBuffers;  // ADC buffers laid out, 0..22
extern int32_t TrcBuffers;  // trace buffers laid out, 0..32
extern int16_t* AdcBuffer[MaxAdcBuffers];
extern float* TrcBuffer[MaxTrcBuffers];  // block position of each trace buffer (before its reserved bytes)
extern int32_t TrcSizes[MaxTrcBuffers];
extern int32_t AdcSizes[MaxAdcBuffers];
extern int32_t AdcTotalBytes, TrcTotalBytes;  // bytes of the blocks held; 0 none

// Counting: each adds one size per buffer the stimulation needs and returns
// the total. A size is written only while count is below the capacity of
// sizes (22 or 32); count goes on counting beyond it so the caller sees
// that there are too many. Channels without a DA source yield no buffer.
// Every ADC buffer holds a whole dovur of the longest sweep (template and
// after-stimulus points), whatever its own channel's timing.
int64_t AdcBufferPoints(StimulationRecord* stimulation, int32_t* sizes, int32_t& count);
int64_t TraceBufferPoints(StimulationRecord* stimulation, int32_t* sizes, int32_t& count);

// Lays the buffers out for ordinary acquisition of the running series'
// stimulation (`StimRun::AqDescr.SourceStim`); FALSE ("Too many AD-Channels!",
// "Too many Traces!", or a memory alert) when the series cannot run.
bool AllocateAdcAndTraceBuffers();
// Lays out traceBuffers trace buffers of tracePoints points and adcBuffers
// ADC buffers of adcPoints samples of adcSampleBytes bytes (2, or 4 for the
// slow acquisition's one-point samples); FALSE for traceBuffers <= 0 (nothing
// changed), counts above 22 or 32 ("Too many AD-Channels!", "Too many
// Traces!"), or a memory failure.
bool AllocateBuffers(int32_t traceBuffers, int32_t adcBuffers, int32_t tracePoints, int32_t adcPoints,
                     int32_t adcSampleBytes = 2);

int16_t* AdcBufferAdr(int32_t index);  // 0..21, else nil
float* TrcBufferAdr(int32_t n);        // 1..32: the first point; else nil
int32_t AllocatedBytes(int32_t n);     // 4 x points of trace buffer n; 0 outside 1..32
int16_t* const* AdcBufArray();
int32_t AdcBufCount();
int32_t TrcBufCount();
int32_t ReservedBytes();  // 16

int64_t MinAdcAllocation();
int64_t MinTraceAllocation();

// Returns both blocks and clears every variable.
void DeallocateTraceAndAdcBuffers();
// Clears every variable without freeing.
void InitModule();
void ModuleInit();

}  // namespace ContAlloc
