// KdrlBoards (stand-in): the amplifier command-word cache.
#include "standins/KdrlBoards.h"

#include "acquisition/interface/Vrl.h"
#include "base/RealTime.h"

namespace KdrlBoards {

namespace {
// Collects command words in one static buffer and sends them together as a single stimulus. Wait
// flushes before it waits, so cached words go out ahead of the delay. Output code and interval are
// read at the flush, so a change through SetCacheOutput also applies to words already cached.
bool gInitialized = false;
constexpr int32_t kCapacity = 2047;
int16_t gWords[kCapacity + 1];
int32_t gCount = 0;
int32_t gFlushes = 0;
int32_t gCode = 9;
double gInterval = 10e-6;
}  // namespace

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  RealTime::ModuleInit();
}

void ClearCache() { gCount = 0; }

void FlushCache() {
  if (gCount < 1) return;
  int32_t count = gCount;
  gCount = 0;  // emptied first: the stimulus below must not find it again
  ++gFlushes;
  double interval = gInterval;
  Vrl::InhibitFlush();
  Vrl::Stim(gCode, interval, gWords, kCapacity + 1, count);
}

namespace {
void (*gWaitHandler)(double) = nullptr;
}  // namespace

void Wait(double seconds) {
  FlushCache();
  if (gWaitHandler != nullptr) gWaitHandler(seconds);
  else RealTime::Wait(seconds);
}

void SetWaitHandler(void (*handler)(double seconds)) { gWaitHandler = handler; }

void CacheWord(uint16_t word) {
  // Once 2047 words are held, further ones are dropped without notice until a flush or ClearCache
  // makes room.
  if (gCount < kCapacity) gWords[gCount++] = static_cast<int16_t>(word);
}
int32_t FlushCount() { return gFlushes; }
void SetCacheOutput(int32_t code, double interval) {
  gCode = code;
  gInterval = interval;
}

}  // namespace KdrlBoards
