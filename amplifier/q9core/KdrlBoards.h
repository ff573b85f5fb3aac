// KdrlBoards: the board link. Carries command words from the amplifier layer
// to the amplifier boards as short bursts of samples on a digital output of
// the acquisition interface; bit 14 of the port is the strobe that latches a
// word into the board, bit 15 selects the amplifier port.
//
// Sample patterns of one word w (strobe set: w | 0x4000):
//  - interface kinds 1..4: w, w & 0xBFFF, w, 0x4000 (joins a cache by
//    dropping nothing and overwriting the previous closing idle sample);
//  - interface kind 0 (Vrl16): d, w, w & 0xBFFF, w, d & 0xFBFF, s where s is
//    the remembered digital-out word with bit 15 cleared, bit 14 set and,
//    with the mask flag, bit 10 cleared, and d = s | 0x8000 (joins a cache
//    by dropping its opening d and overwriting the previous closing pair).
//
// With caching on (SetProperties) model-9/10 words are collected, at most
// 2047 samples, and played as one digital stimulus by FlushCache: before any
// other interface operation (the interface calls FlushCache), before every
// Wait, when a word for another channel arrives and when the cache would
// overflow. Main thread only.
#pragma once

#include <cstdint>

namespace KdrlBoards {

inline constexpr int32_t kCacheCapacity = 2047;

extern int16_t TheCache[kCacheCapacity + 1];
extern int32_t CachedSamples, CachedCommands, MaxSamples;
extern bool DoCache, DoProtocol;
extern int32_t CachedDigOut;
extern double CacheInterval;

// A model-9/10 command word (bit 15 is added) on the output channel; nothing
// while the interface is closed.
void SendToQor9Port(int32_t channel, uint16_t word, bool maskChipSelect);
// The Zu300 port: as above, with bit 15 only on the Vrl16 without mask.
void SendToZu300Port(int32_t channel, uint16_t word);
// A model-8 or probe-selector word, output at once (never cached).
void SendToQor8Port(int32_t channel, uint16_t word);
// Builds the pattern of a word and sends or collects it.
void SendToCommandPort(uint16_t word, int32_t channel, double interval, bool maskChipSelect);

// Plays the collected samples and empties the cache.
void FlushCache();
// Empties the cache without playing it.
void ClearCache();
// FlushCache, then waits the seconds.
void Wait(double seconds);
// The time the boards' procedures measure their waits and time-outs in
// (seconds): the program's clock, or the clock of a simulated rig.
double Now();
// A simulated rig runs the link's time on its own clock ("-SIMULATE"): its
// waits move that clock on at once instead of waiting (SetWaitHandler), and
// Now reads it (SetClockHandler). nullptr: the program's clock again.
void SetWaitHandler(void (*handler)(double seconds));
void SetClockHandler(double (*clock)());
// The collected samples and the port's idle word.
void GetCache(int32_t& count, const int16_t*& samples, uint16_t& idle);
void StartTracking();
// Caching and tracing; switching caching off plays what was collected.
void SetProperties(bool cache, bool trace);

// The Crn14 timing board.
bool Crn14Present();
bool Crn14Initialize();
// The four initialising words of the Mdk extension board.
void InitMdkExtBoard(int32_t channel);

void InitModule();
void ModuleInit();

}  // namespace KdrlBoards
