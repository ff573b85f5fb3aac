// ADTimerTask: the FIFO polling thread of the Vrl16 and Vrl18 boards.
//
// For sweeps longer than the board FIFO, a thread keeps the board's input
// FIFO drained into a host input ring and its output FIFO filled from the
// host output ring (the front's FIFO cache), so that the main thread reads
// and appends at its own pace. Both rings hold interleaved frames (one
// sample of every channel, compression included). The transfers use the
// front's board procedures (Vrl::GetReadAvailable, ReadFromAdcFIFO,
// WriteToDacFIFO).
//
// Concurrency: one mutex guards the ring fields and every board transfer of
// the running acquisition; the thread's transfers and GetAvailableData,
// ReadData and AppendData take it. The state is an atomic byte that changes
// only by compare-exchange from the states it may leave: the thread moves
// running -> overflow, a stop moves running or overflow -> stop requested,
// so the stop always wins. Stop waits at most 1000 x 1 ms for the thread to
// leave and then joins it; a thread still inside a board call then is
// detached, never cancelled (a mutex is only ever released by the thread
// that locked it): it moves nothing more once its call returns, and Start
// waits at most 1000 x 1 ms for it to end before it refuses (-2).
#pragma once

#include <cstdint>

namespace ADTimerTask {

// Task states.
inline constexpr uint8_t kIdle = 0;
inline constexpr uint8_t kStarting = 1;
inline constexpr uint8_t kStopRequested = 2;
inline constexpr uint8_t kRunning = 3;
inline constexpr uint8_t kRunningOverflow = 4;  // input overflow or board error

// Starts the thread. outputRing: the front's FIFO cache with the stimulus;
// inputTotal, outputTotal: samples of the whole sweep and stimulus (0 = no
// output); written: samples of the ring already in the board FIFO; ringSize:
// the cache's size in samples; frame: samples per frame; slotInterval: the
// time of one FIFO sample. 0; -1 no mutex, -2 thread not started, -3 no
// output ring or no memory for the input ring.
int32_t Start(int16_t* outputRing, int32_t inputTotal, int32_t outputTotal, int32_t written, int32_t ringSize,
              int32_t frame, double slotInterval, int32_t physicalChannels, bool continuous);
void Stop();
bool IsRunning();
// One transfer, then the input samples buffered; overflow = state 4.
int32_t GetAvailableData(bool& overflow);
// Takes up to count samples per channel (lowered to the whole frames
// buffered) out of the input ring into buffers[0 .. readChannels-1]; with
// compression and averaging of 2 or more the samples are averaged.
void ReadData(int32_t& count, int32_t compression, int32_t average, int32_t channels, int32_t readChannels,
              int16_t* const* buffers);
// Queues count output samples per channel (each repeated compression times)
// behind the pending ones. FALSE when the task is not continuous, has no
// output, or the block does not fit into the ring beside the samples not yet
// sent (nothing is queued then).
bool AppendData(int32_t count, int32_t compression, int32_t dacChannels, int16_t* const* buffers);
void SetDebug(bool on);
// Stop, destroy the mutex, delete the input ring.
void Shutdown();

// ---- for tests ----
uint8_t State();
int32_t PollCount();
int32_t OutputPending();
double Period();

void InitModule();
void ModuleInit();

}  // namespace ADTimerTask
