#include "acquisition/interface/ADTimerTask.h"

#include <algorithm>
#include <atomic>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlDebug.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "base/SysLib.h"
#include "numerics/VectorInt.h"

namespace ADTimerTask {

namespace {

bool gInitialized = false;
constexpr int32_t kMinInputRing = 1048576;

struct Task {
  double period = 0.0;
  SysLib::ThreadHandle thread = nullptr;
  SysLib::MutexHandle mutex = nullptr;
  int16_t* outRing = nullptr;
  int32_t outSize = 0;
  int32_t outRead = 0;
  int32_t outPending = 0;
  int32_t outTotal = 0;
  int32_t outWritten = 0;
  int32_t outFrame = 1;
  int16_t* inRing = nullptr;
  int32_t inCapacity = 0;
  int32_t inSize = 0;
  int32_t inWrite = 0;
  int32_t inBuffered = 0;
  int32_t inTotal = 0;
  int32_t inRead = 0;
  int32_t inFrame = 1;
  bool continuous = false;
  bool debug = false;
  std::atomic<int32_t> polls{0};
} gTask;

// The state is written by both threads; every change is a compare-exchange
// from the states it may leave, so that a stop request is never overwritten:
// the thread only ever moves running -> overflow, and a stop moves running or
// overflow -> stop requested.
std::atomic<uint8_t> gState{kIdle};
// True from the thread's start until its last statement; only the thread
// clears it, and only Start sets it while no thread exists.
std::atomic<bool> gThreadAlive{false};
Buffer::NamedBuffer gInputBuffer = nullptr;

// A stop waits at most this many steps of 1 ms for the thread to leave.
constexpr int32_t kStopWaitSteps = 1000;
constexpr double kStopWaitStep = 0.001;

bool Move(uint8_t from, uint8_t to) { return gState.compare_exchange_strong(from, to); }

// Running (or starting) -> overflow; a stop requested meanwhile wins.
void MarkOverflow() {
  if (!Move(kRunning, kRunningOverflow)) (void)Move(kStarting, kRunningOverflow);  // else: a stop won
}

// Waits at most kStopWaitSteps x 1 ms for the thread to leave. TRUE when it
// has left (or none runs).
bool AwaitThreadLeft() {
  for (int32_t i = 0; i < kStopWaitSteps && gThreadAlive.load(); ++i) RealTime::SleepSeconds(kStopWaitStep);
  return !gThreadAlive.load();
}

// ---- trace lines ----

struct Line {
  char text[256];
  explicit Line(const char* title) { VrlDebug::DebugTitleAndTime(Strings::CStr::Z(title), text); }
  Line& Int(int32_t v, int32_t width = 7) {
    Decode::Integer(v, text, width);
    return *this;
  }
  Line& Str(const char* s) {
    Strings::Concat(text, Strings::CStr::Z(s));
    return *this;
  }
  void Write() { VrlDebug::DebugWrite(text); }
};

void Lock() { SysLib::Mutex_Lock(gTask.mutex); }
void Unlock() { SysLib::Mutex_Release(gTask.mutex); }

void DeleteAdcFifo() {
  if (gInputBuffer != nullptr) Buffer::Delete(gInputBuffer);
  gInputBuffer = nullptr;
  gTask.inRing = nullptr;
  gTask.inCapacity = 0;
}

bool CreateAdcFifo(int32_t ringSize) {
  int32_t needed = std::max(ringSize, kMinInputRing);
  if (gTask.inRing != nullptr && gTask.inCapacity < needed) DeleteAdcFifo();
  if (gTask.inRing != nullptr) return true;
  gInputBuffer = Buffer::Lookup("TimerTaskAdcFifo");
  if (gInputBuffer == nullptr) gInputBuffer = Buffer::Create("TimerTaskAdcFifo", Buffer::OrgBlock);
  if (gInputBuffer == nullptr) return false;
  int64_t bytes = (static_cast<int64_t>(needed) * 2 + 1023) / 1024 * 1024;
  void* block = nullptr;
  Buffer::AllocateBlock(gInputBuffer, static_cast<int32_t>(bytes), block);
  if (block == nullptr) {
    Buffer::Delete(gInputBuffer);
    gInputBuffer = nullptr;
    return false;
  }
  gTask.inRing = static_cast<int16_t*>(block);
  gTask.inCapacity = static_cast<int32_t>(bytes / 2);
  return true;
}

// One transfer between the board FIFO and the rings; the mutex is held.
void ReadAndWriteFIFO(bool fromThread) {
  Task& t = gTask;
  int32_t n = Vrl::GetReadAvailable();
  n = n > 0 ? n / t.inFrame * t.inFrame : 0;
  int32_t outCount = 0;
  bool end = false;
  if (Vrl::Status() == 3) {
    // The acquisition ended with an error or an overflow: the count is the
    // FIFO length standing for "stop", not words to take.
    MarkOverflow();
    n = 0;
  }
  // A stop requested while the count was asked for: the board is halted
  // next, nothing more is moved.
  if (fromThread && gState.load() != kRunning) n = 0;
  if (n > 0) {
    if (!t.continuous) n = std::min(n, t.inTotal - t.inRead);
    int32_t space = t.inSize - t.inBuffered;
    if (n > space) {
      n = space;  // the main thread has not read in time
      MarkOverflow();
    }
    if (t.outTotal > 0) {
      outCount = n;
      if (!t.continuous) outCount = std::min(outCount, t.outTotal - t.outWritten);
      if (outCount >= t.outPending) {
        outCount = t.outPending;
        // Only a stimulus that ends here gets the closing word; a continuous
        // one goes on with the next append.
        end = !t.continuous;
      }
    }
  }
  int32_t inMoved = n;
  if (n > 0) {
    int32_t rest = n;
    if (n >= t.inSize - t.inWrite) {
      int32_t part = t.inSize - t.inWrite;
      Vrl::ReadFromAdcFIFO(t.inRing + t.inWrite, part);
      t.inWrite = 0;
      t.inBuffered += part;
      t.inRead += part;
      rest = n - part;
    }
    if (rest > 0) {
      Vrl::ReadFromAdcFIFO(t.inRing + t.inWrite, rest);
      t.inWrite += rest;
      t.inBuffered += rest;
      t.inRead += rest;
    }
  }
  // A stop requested while the input was read: nothing more goes to the board.
  if (fromThread && gState.load() != kRunning && gState.load() != kRunningOverflow) outCount = 0;
  if (outCount > 0) {
    int32_t rest = outCount;
    int32_t toEnd = t.outSize - t.outRead;
    if (outCount > toEnd) {
      Vrl::WriteToDacFIFO(t.outRing + t.outRead, toEnd, false, false);
      t.outRead = 0;
      t.outPending -= toEnd;
      t.outWritten += toEnd;
      rest = outCount - toEnd;
    }
    Vrl::WriteToDacFIFO(t.outRing + t.outRead, rest, false, end);
    t.outRead = (t.outRead + rest) % t.outSize;
    t.outPending -= rest;
    t.outWritten += rest;
  }
  if (t.debug) {
    Line line(fromThread ? "ReadWrite TASK   " : "ReadWrite        ");
    line.Int(inMoved).Str(" - ").Int(t.inBuffered).Str(" - ").Int(t.inRead).Str(", ");
    line.Int(outCount).Str(" - ").Int(t.outPending).Str(" - ").Int(t.outWritten);
    if (end) line.Str(" => end");
    if (gState == kRunningOverflow) line.Str(" => overflow");
    line.Write();
  }
}

bool ThreadMayRun() {
  uint8_t s = gState.load();
  return s == kStarting || s == kRunning || s == kRunningOverflow;
}

// The thread leaves at its first look at the state after a stop request (or
// after the stop gave up on it and set idle); its last act is to say so.
void PollingRoutine() {
  while (ThreadMayRun()) {
    RealTime::SleepSeconds(gTask.period);
    ++gTask.polls;
    if (gState.load() == kRunning) {
      Lock();
      if (gState.load() == kRunning) ReadAndWriteFIFO(true);
      Unlock();
    }
  }
  gThreadAlive.store(false);
}

// The stop has been requested. Waits at most 1000 x 1 ms for the thread to
// leave, then joins it. A thread that has not left by then is held inside a
// board call that does not return: it cannot be ended safely (cancelled
// there it would keep the mutex and leave the driver half way), so it is
// detached instead. It can no longer change the state (it only moves
// running -> overflow, and the state is idle), it makes no further board
// call once the one it is in returns (the stop was requested), and Start
// refuses to start a second thread until it has left; the mutex, the record
// and the input ring stay its own until then.
void StopPollingThread() {
  if (gTask.thread == nullptr) return;
  if (AwaitThreadLeft()) {
    SysLib::ThreadEnd(gTask.thread);  // it has left its loop: the join returns at once
  } else {
    SysLib::ThreadDetach(gTask.thread);
  }
  gTask.thread = nullptr;
}

// Copies f frames from the unread part of the input ring to the destinations
// from `offset` on; the mutex is held.
void ReadDataChunk(int32_t f, int32_t offset, int32_t compression, int32_t average, int32_t channels,
                   int32_t readChannels, int16_t* const* buffers) {
  Task& t = gTask;
  if (f < 1) return;
  int32_t start = (t.inWrite + t.inSize - t.inBuffered) % t.inSize;
  if (t.debug) Line("ReadData         ").Int(f * t.inFrame).Str(" - ").Int(start).Write();
  const int16_t* src = t.inRing + start;
  if (t.inFrame == 1) {
    VectorInt::Copy(src, buffers[0] + offset, f);
  } else if (compression < 2 || average < 2) {
    int16_t* at[36] = {};
    readChannels = std::min(readChannels, 36);
    for (int32_t i = 0; i < readChannels; ++i) at[i] = buffers[i] == nullptr ? nullptr : buffers[i] + offset;
    Vrl::Deinterleave(src, t.inFrame, readChannels, f, at);
  } else {
    for (int32_t i = 0; i < readChannels; ++i)
      if (buffers[i] != nullptr) Vrl::CompressData(src + i, buffers[i] + offset, f, compression, average, channels);
  }
  t.inBuffered -= f * t.inFrame;
}

}  // namespace

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Buffer::ModuleInit();
  Decode::ModuleInit();
  RealTime::ModuleInit();
  VrlDebug::ModuleInit();
}

void InitModule() {
  if (gTask.thread != nullptr) Stop();
  // A thread given up by a stop still uses the record: Start sets it anew
  // once that thread has left.
  if (!AwaitThreadLeft()) {
    gState.store(kIdle);
    return;
  }
  gTask.period = 0.0;
  gTask.outRing = nullptr;
  gTask.outSize = gTask.outRead = gTask.outPending = gTask.outTotal = gTask.outWritten = 0;
  gTask.outFrame = gTask.inFrame = 1;
  gTask.inSize = gTask.inWrite = gTask.inBuffered = gTask.inTotal = gTask.inRead = 0;
  gTask.continuous = false;
  gTask.debug = false;
  gTask.polls = 0;
  gState = kIdle;
}

int32_t Start(int16_t* outputRing, int32_t inputTotal, int32_t outputTotal, int32_t written, int32_t ringSize,
              int32_t frame, double slotInterval, int32_t, bool continuous) {
  Stop();
  if (gTask.debug && VrlDebug::DebugStatus == 4) VrlDebug::DebugStatus = 3;
  if (outputRing == nullptr) return -3;
  // A thread abandoned by an earlier stop still holds the record: wait at
  // most 1000 x 1 ms for it to leave, else no second thread is started.
  if (!AwaitThreadLeft()) return -2;
  if (gTask.mutex == nullptr) {
    gTask.mutex = SysLib::Mutex_Create();
    if (gTask.mutex == nullptr) return -1;
  }
  if (!CreateAdcFifo(ringSize)) return -3;
  Task& t = gTask;
  frame = std::max(frame, 1);
  t.continuous = continuous;
  t.outRing = outputRing;
  t.outSize = ringSize / frame * frame;
  t.outRead = t.outSize > 0 ? written % t.outSize : 0;
  t.outTotal = outputTotal;
  t.outWritten = written;
  t.outPending = std::max(outputTotal - written, 0);
  t.outFrame = t.inFrame = frame;
  t.inSize = std::min(ringSize, t.inCapacity) / frame * frame;
  if (t.inSize < frame || (outputTotal > 0 && t.outSize < frame)) return -3;
  t.inWrite = t.inBuffered = t.inRead = 0;
  t.inTotal = inputTotal;
  t.polls = 0;
  t.period = std::min((VrlBase::FIFOLength + 1) * slotInterval / 8.0, 0.05);
  if (t.debug) {
    Line line("Start            ");
    Decode::Engineering(t.period, line.text, 8);
    line.Str("s").Write();
  }
  gState.store(kStarting);  // no thread runs (Stop above, the wait for an abandoned one)
  gThreadAlive.store(true);
  t.thread = SysLib::ThreadStart(PollingRoutine, 0);
  if (t.thread == nullptr) {
    gThreadAlive.store(false);
    gState.store(kIdle);
    return -2;
  }
  // An overflow the thread met while starting stays.
  (void)Move(kStarting, kRunning);  // fails only when the thread already moved it to overflow
  return 0;
}

void Stop() {
  // The request wins over the thread's overflow: a compare-exchange from
  // running or overflow, again when the thread moved one to the other.
  uint8_t s = gState.load();
  bool wasRunning = false;
  while ((s == kRunning || s == kRunningOverflow || s == kStarting) && !wasRunning)
    wasRunning = gState.compare_exchange_weak(s, kStopRequested);
  if (wasRunning) {
    if (gTask.debug) Line("Stop").Write();
    StopPollingThread();
  }
  gState.store(kIdle);
  // The board transfers are traced while the thread runs; a stop without a
  // running thread leaves the trace as it is (the Vrl1600 has no thread).
  if (wasRunning && gTask.debug && VrlDebug::DebugStatus == 3) VrlDebug::DebugStatus = 4;
}

bool IsRunning() {
  uint8_t s = gState;
  return s == kRunning || s == kRunningOverflow;
}

int32_t GetAvailableData(bool& overflow) {
  Lock();
  ReadAndWriteFIFO(false);
  int32_t buffered = gTask.inBuffered;
  overflow = gState == kRunningOverflow;
  Unlock();
  return buffered;
}

void ReadData(int32_t& count, int32_t compression, int32_t average, int32_t channels, int32_t readChannels,
              int16_t* const* buffers) {
  Lock();
  Task& t = gTask;
  if (count < 0) count = 0;
  if (static_cast<int64_t>(t.inBuffered) < static_cast<int64_t>(count) * t.inFrame) count = t.inBuffered / t.inFrame;
  int32_t frames = count;
  int32_t done = 0;
  if (t.inBuffered > t.inWrite) {  // the unread samples wrap around the ring end
    int32_t before = std::min((t.inBuffered - t.inWrite) / t.inFrame, frames);
    ReadDataChunk(before, 0, compression, average, channels, readChannels, buffers);
    done = before;
  }
  ReadDataChunk(frames - done, done, compression, average, channels, readChannels, buffers);
  Unlock();
}

bool AppendData(int32_t count, int32_t compression, int32_t dacChannels, int16_t* const* buffers) {
  Lock();
  Task& t = gTask;
  bool ok = t.continuous && t.outTotal > 0 && count >= 0;
  int64_t words = static_cast<int64_t>(count) * t.outFrame;
  // Never write over samples that have not been sent to the board yet.
  if (ok && words > t.outSize - t.outPending) ok = false;
  if (ok) {
    int32_t write = (t.outRead + t.outPending) % t.outSize;
    int32_t room = (t.outSize - write) / t.outFrame;
    int32_t a = count;
    int32_t offset = 0;
    if (a > room) {
      Vrl::FillDacCache(dacChannels, room, compression, buffers, 0, t.outRing + write);
      if (t.debug) Line("AppendData       ").Int(room).Str(" - ").Int(write).Write();
      t.outPending += room * t.outFrame;
      a -= room;
      offset = room;
      write = 0;
    }
    Vrl::FillDacCache(dacChannels, a, compression, buffers, offset, t.outRing + write);
    if (t.debug) Line("AppendData       ").Int(a).Str(" - ").Int(write).Write();
    t.outPending += a * t.outFrame;
  }
  Unlock();
  return ok;
}

void SetDebug(bool on) { gTask.debug = on; }

void Shutdown() {
  Stop();
  // A thread abandoned by the stop may still hold the mutex and write into
  // the input ring when its board call returns: both are then kept (a later
  // start uses them again once it has left) rather than freed under it.
  if (!AwaitThreadLeft()) return;
  SysLib::Mutex_Destroy(gTask.mutex);
  gTask.mutex = nullptr;
  DeleteAdcFifo();
}

uint8_t State() { return gState; }
int32_t PollCount() { return gTask.polls; }
int32_t OutputPending() { return gTask.outPending; }
double Period() { return gTask.period; }

}  // namespace ADTimerTask
