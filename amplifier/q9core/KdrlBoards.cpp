/*
 * Turns each command word into a short strobe pattern and either plays it at once or appends it to
 * one shared sample buffer. The port routines adjust the word's upper bits; model-9/10 and Zu300
 * words then pass through SendToCommandPort and SendCached, while model-8 words go straight to the
 * interface. FlushCache is the point where collected words reach the boards, so Wait and a change
 * of caching mode call it first. The counters, the cached channel and VrlBase::DigitalOutState are
 * shared by these routines and carry over from one word to the next.
 */
#include "amplifier/q9core/KdrlBoards.h"

#include <algorithm>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"

namespace KdrlBoards {

int16_t TheCache[kCacheCapacity + 1];
int32_t CachedSamples = 0, CachedCommands = 0, MaxSamples = 0;
bool DoCache = false, DoProtocol = false;
int32_t CachedDigOut = -1;
double CacheInterval = 0.0;

namespace {

bool gInitialized = false;

bool InterfaceOpen() { return Vrl::Status() != 0; }

// The remembered digital-out word prepared for a command word on the Vrl16.
uint16_t PrepareDigitalOutState(bool mask) {
  // The result is stored back, so a bit 10 cleared by the mask stays cleared for later words, even
  // those sent without it.
  uint16_t s = static_cast<uint16_t>((VrlBase::DigitalOutState & 0x7FFF) | 0x4000);
  if (mask) s = static_cast<uint16_t>(s & 0xFBFF);
  VrlBase::DigitalOutState = s;
  return s;
}

void SendCached(int32_t channel, double interval, int16_t* pattern, int32_t n, int32_t skip, int32_t back) {
  // One stimulus plays on one channel, so words collected for another channel must go out first.
  if (n > 0 && channel != CachedDigOut) FlushCache();
  if (CachedSamples + n > kCacheCapacity) FlushCache();
  if (n > kCacheCapacity) {
    Alert::OK("Vrl-Cache overflow!");
    return;
  }
  if (DoCache) {
    CachedDigOut = channel;
    CacheInterval = interval;
    const int16_t* from = pattern;
    // Holding at least one whole pattern means there is a closing idle to overwrite. On the Vrl16
    // a second word drops 1 of its 6 samples and steps back 2, so the count goes from 6 to 4 and
    // then to 9: each joined word costs 3 samples.
    if (CachedSamples >= n) {
      from += skip;
      n -= skip;
      CachedSamples -= back;
    }
    std::copy(from, from + n, TheCache + CachedSamples);
  } else {
    double t = interval;
    Vrl::InhibitFlush();
    Vrl::Stim(channel, t, pattern, n, n);
  }
  // With caching off these counts serve only the trace; nothing was stored in TheCache.
  ++CachedCommands;
  CachedSamples += n;
  MaxSamples = std::max(MaxSamples, CachedSamples);
}

// Decode appends to the text it is given.
void WriteNumber(Strings::Str line, int32_t value) { Decode::Integer(value, line, 9); }

}  // namespace

void SendToCommandPort(uint16_t word, int32_t channel, double interval, bool maskChipSelect) {
  uint16_t w = static_cast<uint16_t>(word | 0x4000);
  int16_t pattern[6];
  if (Vrl::GetBoardType() == VrlBase::kVrl16) {
    uint16_t s = PrepareDigitalOutState(maskChipSelect);
    // With a remembered state of 0, the mask set and word 0xAD10, the samples are C000, ED10,
    // AD10, ED10, C000, 4000: the strobe drops and rises once while the word is steady.
    uint16_t d = static_cast<uint16_t>(s | 0x8000);
    const uint16_t p[6] = {d, w, static_cast<uint16_t>(w & 0xBFFF), w, static_cast<uint16_t>(d & 0xFBFF), s};
    for (int32_t i = 0; i < 6; ++i) pattern[i] = static_cast<int16_t>(p[i]);
    SendCached(channel, interval, pattern, 6, 1, 2);
  } else {
    const uint16_t p[4] = {w, static_cast<uint16_t>(w & 0xBFFF), w, 0x4000};
    for (int32_t i = 0; i < 4; ++i) pattern[i] = static_cast<int16_t>(p[i]);
    SendCached(channel, interval, pattern, 4, 0, 1);
  }
}

void SendToQor9Port(int32_t channel, uint16_t word, bool maskChipSelect) {
  if (!InterfaceOpen()) return;
  SendToCommandPort(static_cast<uint16_t>(word | 0x8000), channel, VrlBase::MinSamplingTime, maskChipSelect);
}

void SendToZu300Port(int32_t channel, uint16_t word) {
  if (!InterfaceOpen()) return;
  uint16_t w = Vrl::GetBoardType() == VrlBase::kVrl16 ? static_cast<uint16_t>(word | 0x8000) : word;
  SendToCommandPort(w, channel, VrlBase::MinSamplingTime, false);
}

void SendToQor8Port(int32_t channel, uint16_t word) {
  if (!InterfaceOpen()) return;
  uint16_t c = static_cast<uint16_t>((word & 0x7FFF) | 0x4000);
  VrlBase::DigitalOutState = static_cast<uint16_t>((VrlBase::DigitalOutState & 0x7FFF) | 0x4000);
  int16_t pattern[4] = {static_cast<int16_t>(c), static_cast<int16_t>(c & 0xBFFF), static_cast<int16_t>(c),
                        static_cast<int16_t>(VrlBase::DigitalOutState)};
  double interval = VrlBase::MinSamplingTime;
  // Unlike SendCached, this does not inhibit the interface's flush, so words collected earlier are
  // played before this one.
  Vrl::Stim(channel, interval, pattern, 4, 4);
}

void FlushCache() {
  if (CachedCommands <= 0) return;
  if (DoProtocol) {
    char line[128];
    Strings::Assign(line, DoCache ? "CACHE: " : "cache: ");
    char time[16];
    RealTime::ToTime(RealTime::GetTime(), time, false);
    Strings::Concat(line, time);
    WriteNumber(line, CachedCommands);
    WriteNumber(line, CachedSamples);
    WriteNumber(line, MaxSamples);
    TermIO::WriteLine(line);
  }
  if (DoCache) {
    // Zeroing the command count makes a nested FlushCache return at once.
    CachedCommands = 0;
    // Emptied before playing: the stimulus must not find the samples again.
    int32_t count = CachedSamples;
    CachedSamples = 0;
    double interval = CacheInterval;
    Vrl::InhibitFlush();
    Vrl::Stim(CachedDigOut, interval, TheCache, kCacheCapacity + 1, count);
  }
  ClearCache();
}

void ClearCache() {
  CachedCommands = 0;
  CachedSamples = 0;
}

namespace {
void (*WaitHandler)(double) = nullptr;
double (*ClockHandler)() = nullptr;
}  // namespace

void Wait(double seconds) {
  // The words must reach the boards before the time starts to count, on a simulated clock too.
  FlushCache();
  if (WaitHandler != nullptr) {
    WaitHandler(seconds);
  } else {
    RealTime::Wait(seconds);
  }
}

double Now() { return ClockHandler != nullptr ? ClockHandler() : RealTime::GetTime(); }

void SetWaitHandler(void (*handler)(double seconds)) { WaitHandler = handler; }
void SetClockHandler(double (*clock)()) { ClockHandler = clock; }

void GetCache(int32_t& count, const int16_t*& samples, uint16_t& idle) {
  count = CachedSamples;
  // This hands out the live buffer, not a copy; later sends overwrite it.
  samples = TheCache;
  if (Vrl::GetBoardType() == VrlBase::kVrl16)
    idle = static_cast<uint16_t>((VrlBase::DigitalOutState & 0x3BFF) | 0xC000);
  else
    idle = 0x4000;
}

void StartTracking() {
  MaxSamples = 0;
  if (DoProtocol) {
    TermIO::WriteLine("");
    TermIO::WriteLine("");
    TermIO::WriteLine("StartTracking ");
  }
}

void SetProperties(bool cache, bool trace) {
  // Switching caching off plays the collected words; switching it on ends the
  // count of the words sent at once (their samples never entered the cache).
  if (DoCache != cache) FlushCache();
  bool wasTracing = DoProtocol;
  DoCache = cache;
  DoProtocol = trace;
  if (trace && !wasTracing) StartTracking();
}

bool Crn14Present() {
  if (TellTaleFile::Exists("Crn14.On")) return true;
  if (!InterfaceOpen()) return false;
  uint16_t a = Vrl::GetDigitalOutState();
  // Drives bit 15 high, then low, and expects input bit 14 to follow both times. Bit 15 is left
  // low whatever its earlier state, even when the first read fails.
  Vrl::SetDigValue(static_cast<uint16_t>(a | 0x8000));
  uint16_t b = 0, c = 0;
  const bool readHigh = Vrl::ReadDigitalIO(b);
  Vrl::SetDigValue(static_cast<uint16_t>(a & 0x7FFF));
  // A refused read (reported by the front) shows no loop-back: not found.
  if (!readHigh || !Vrl::ReadDigitalIO(c)) return false;
  return (b & 0x4000) != 0 && (c & 0x4000) == 0;
}

bool Crn14Initialize() {
  if (!InterfaceOpen()) return TellTaleFile::Exists("Crn14.On");
  uint16_t a = Vrl::GetDigitalOutState();
  // Keeps bit 14 as it was while bit 15 is pulsed. For a = 0xC001 the port sees C0C0, 40C0 and
  // finally 4001.
  uint16_t v = (a & 0x4000) != 0 ? 0x40C0 : 0x00C0;
  Vrl::SetDigValue(static_cast<uint16_t>(v | 0x8000));
  Vrl::SetDigValue(v);
  Vrl::SetDigValue(static_cast<uint16_t>(a & 0x7FFF));
  return Crn14Present();
}

void InitMdkExtBoard(int32_t channel) {
  // These go through the cache when caching is on, so they may reach the board only at the next
  // flush.
  for (uint16_t w : {0x2D10, 0x2D20, 0x2D40, 0x2D80}) SendToQor9Port(channel, w, false);
}

void InitModule() {
  // Collected words are dropped without being played; the wait and clock handlers stay installed.
  CachedSamples = CachedCommands = MaxSamples = 0;
  DoCache = DoProtocol = false;
  CachedDigOut = -1;
  CacheInterval = 0.0;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  RealTime::ModuleInit();
  Decode::ModuleInit();
  TellTaleFile::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
}

}  // namespace KdrlBoards
