// KdrlBoards (stand-in): the amplifier command-word cache.
//
// Stand-in until the amplifier core exists: the cache holds the words that
// tests put into it (CacheWord). FlushCache sends them as one digital
// stimulus through Vrl::Stim on the cache's output (the amplifier command
// port, code 9) at the cache interval, calling Vrl::InhibitFlush right before
// so that this one call does not flush again, then empties the cache.
#pragma once

#include <cstdint>

namespace KdrlBoards {

// Empties the cache without sending it.
void ClearCache();
// Sends the cached words (nothing when the cache is empty), then empties it.
void FlushCache();
// Sends any cached words, then waits the seconds.
void Wait(double seconds);

// ---- stand-in only ----
// Appends a word (at most 2047 words are kept).
void CacheWord(uint16_t word);
// Number of flushes that sent words since the module started.
int32_t FlushCount();
// Replaces the waiting of Wait (nullptr: wait on the clock again), so tests
// of procedures that wait for the user's hardware run at once.
void SetWaitHandler(void (*handler)(double seconds));
// The output code and the interval of the cache (default 9 and 10 us).
void SetCacheOutput(int32_t code, double interval);

void ModuleInit();

}  // namespace KdrlBoards
