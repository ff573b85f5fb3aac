// ContAlloc: see ContAlloc.h.
#include "acquisition/sweeps/ContAlloc.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "base/Buffer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "program/MemoryUsage.h"
#include "ui/windows/Alert.h"

namespace ContAlloc {

int32_t AdcBuffers = 0;
int32_t TrcBuffers = 0;
// Entry 0 of each pointer table owns its whole block; the entries behind it only point into that
// block and must not be freed on their own. The byte totals further down belong to entry 0: they
// are the sizes handed back on release.
int16_t* AdcBuffer[MaxAdcBuffers] = {};
float* TrcBuffer[MaxTrcBuffers] = {};
int32_t TrcSizes[MaxTrcBuffers] = {};
int32_t AdcSizes[MaxAdcBuffers] = {};
int32_t AdcTotalBytes = 0;
int32_t TrcTotalBytes = 0;

namespace {

// The sample width the ADC buffers are laid out for.
int32_t adcSampleWidth = 2;

ChannelRecord* ChannelAt(StimulationRecord* stimulation, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}

// Adds one buffer of `size` to the count; the size is kept only while the
// count is inside the table.
void Count(int32_t* sizes, int32_t capacity, int32_t& count, int32_t size, int64_t& total) {
  if (count >= 0 && count < capacity) sizes[count] = size;
  // Counting on past the table is how callers notice the excess: a 23rd ADC buffer gives a count
  // of 23 with no size written, and the allocation is then refused.
  ++count;
  total += size;
}

// Forgets the pointers without freeing, entry 0 included, so a block still held has to be released
// before this runs.
void ClearAdcLayout() {
  for (int32_t i = 0; i < MaxAdcBuffers; ++i) {
    AdcBuffer[i] = nullptr;
    AdcSizes[i] = 0;
  }
}

void ClearTrcLayout() {
  for (int32_t i = 0; i < MaxTrcBuffers; ++i) {
    TrcBuffer[i] = nullptr;
    TrcSizes[i] = 0;
  }
}

void ReleaseAdcBlock() {
  if (AdcTotalBytes > 0 && AdcBuffer[0] != nullptr) {
    Buffer::Deallocate(StimBase::State.ScratchHeap, AdcTotalBytes, AdcBuffer[0]);
  }
  // Clearing pointer and total together makes a second release do nothing and tells the allocators
  // that a new block is needed.
  AdcBuffer[0] = nullptr;
  AdcTotalBytes = 0;
}

void ReleaseTrcBlock() {
  if (TrcTotalBytes > 0 && TrcBuffer[0] != nullptr) {
    Buffer::Deallocate(StimBase::State.ScratchHeap, TrcTotalBytes, TrcBuffer[0]);
  }
  TrcBuffer[0] = nullptr;
  TrcTotalBytes = 0;
}

// Allocates and zero-fills a block of `bytes` into `block`; FALSE when the
// heap cannot give it.
template <typename T>
bool AllocateBlock(int64_t bytes, T*& block, int32_t& recorded) {
  // Callers compute sizes in 64 bits, so an oversized request arrives here unwrapped and is
  // refused before it is narrowed to the heap's 32-bit size.
  if (bytes <= 0 || bytes > std::numeric_limits<int32_t>::max()) return false;
  const auto size = static_cast<int32_t>(bytes);
  Buffer::Allocate(StimBase::State.ScratchHeap, size, block);
  if (block == nullptr) return false;
  std::memset(static_cast<void*>(block), 0, static_cast<size_t>(size));
  // Recorded only on success: after a failure the total stays 0, and the next set-up tries again.
  recorded = size;
  return true;
}

// Needs entry 0, the sizes and the sample width to be set already. With 1000 samples in buffer 0,
// buffer 1 starts 2000 bytes on at width 2, and 4000 bytes on at width 4.
void LayOutAdc(int32_t count) {
  for (int32_t i = 1; i < count && i < MaxAdcBuffers; ++i) {
    auto* previous = reinterpret_cast<uint8_t*>(AdcBuffer[i - 1]);
    AdcBuffer[i] = reinterpret_cast<int16_t*>(previous + static_cast<int64_t>(AdcSizes[i - 1]) * adcSampleWidth);
  }
}

void LayOutTrc(int32_t count) {
  for (int32_t n = 1; n < count && n < MaxTrcBuffers; ++n) {
    // (points + 16) floats: the 16 reserved bytes, the points and 48 spare bytes.
    TrcBuffer[n] = TrcBuffer[n - 1] + static_cast<int64_t>(TrcSizes[n - 1]) + 16;
  }
}

}  // namespace

int64_t MinAdcAllocation() {
  return static_cast<int64_t>(StimBase::State.MaxStimPoints) * StimBase::State.DacsAllocated * 2;
}

int64_t MinTraceAllocation() { return static_cast<int64_t>(StimBase::State.MaxSamplePoints) * 128; }

int64_t AdcBufferPoints(StimulationRecord* stimulation, int32_t* sizes, int32_t& count) {
  int64_t total = 0;
  if (stimulation == nullptr) return 0;
  bool digitalDone = false;
  // The interface samples every input of the AD list for the whole dovur,
  // the longest channel's template and the after-stimulus points, and
  // hands each buffer that many samples: a buffer sized by its own
  // channel's shorter timing would spill into the next buffer's samples.
  const int32_t samples = StimDecode::MaxSweepTemplatePoints(stimulation) + std::max(StimGen::AfterStimPoints, 0);
  const int32_t channels = Tree::Entries(stimulation);
  // Stored channels get their buffers in the first pass, the others in the second, so the buffer
  // order can differ from the channel order.
  for (int32_t pass = 0; pass < 2; ++pass) {
    const bool stored = pass == 0;
    for (int32_t n = 1; n <= channels; ++n) {
      ChannelRecord* channel = ChannelAt(stimulation, n);
      if (channel->DoWrite != stored) continue;
      const bool digital = channel->AdcKind == 2 || channel->AdcKind == 3;
      if (channel->AdcKind != 1 && !(digital && !digitalDone)) continue;
      ChannelRecord* source = StimDecode::GetChannelDASource(channel, stimulation);
      if (source == nullptr) continue;
      // Set only once a DA source is found, so a digital channel without one leaves the shared
      // buffer to the next digital channel. The flag lasts over both passes: a stored digital
      // channel also serves those that are not stored.
      if (digital) digitalDone = true;
      Count(sizes, MaxAdcBuffers, count, samples, total);
    }
  }
  return total;
}

int64_t TraceBufferPoints(StimulationRecord* stimulation, int32_t* sizes, int32_t& count) {
  int64_t total = 0;
  if (stimulation == nullptr) return 0;
  const int32_t channels = Tree::Entries(stimulation);
  const int32_t leaks = std::max(stimulation->NumberLeaks, 0);
  // The passes fix the buffer order: stored traces, leak traces of stored channels in modes 1 and
  // 2, traces not stored, then the remaining leak traces. A stored analog channel in leak mode 2
  // with 4 leaks gets 1 buffer in pass 1 and 1 + 4 in pass 2, six in all; in mode 3 it gets one in
  // pass 1 and one in pass 4.
  for (int32_t pass = 1; pass <= 4; ++pass) {
    for (int32_t n = 1; n <= channels; ++n) {
      ChannelRecord* channel = ChannelAt(stimulation, n);
      const bool recorded = channel->AdcKind >= 1 && channel->AdcKind <= 4;
      const bool analog = channel->AdcKind == 1;
      const uint8_t leak = channel->LeakStoreMode;
      int32_t buffers = 0;
      switch (pass) {
        case 1: buffers = recorded && channel->DoWrite ? 1 : 0; break;
        case 2: buffers = analog && channel->DoWrite && (leak == 1 || leak == 2) ? 1 : 0; break;
        case 3: buffers = recorded && !channel->DoWrite ? 1 : 0; break;
        default: buffers = analog && leak != 0 && (!channel->DoWrite || leak == 3) ? 1 : 0; break;
      }
      if (buffers == 0) continue;
      // Each leak of its own is stored only for a stored channel: a channel
      // that is not stored gets its leak trace alone, as the sweep set-up
      // appends it, so the buffers behind it stay with their own traces.
      if (pass == 2 && leak == 2) buffers += leaks;
      ChannelRecord* source = StimDecode::GetChannelDASource(channel, stimulation);
      if (source == nullptr) continue;
      // Unlike the ADC buffers, a trace buffer is sized by its own channel, and its leak buffers
      // take the same number of points.
      const int32_t points = StimDecode::MaxChannelPoints(stimulation, source, channel);
      for (int32_t k = 0; k < buffers; ++k) Count(sizes, MaxTrcBuffers, count, points, total);
    }
  }
  return total;
}

bool AllocateAdcAndTraceBuffers() {
  StimulationRecord* stimulation = StimRun::AqDescr.SourceStim;
  if (stimulation == nullptr) return false;

  // Both counts go into local tables first, so a refusal for too many channels or traces leaves
  // the present blocks and layout untouched.
  int32_t adcSizes[MaxAdcBuffers] = {};
  int32_t adcCount = 0;
  const int64_t adcSamples = AdcBufferPoints(stimulation, adcSizes, adcCount);
  if (adcCount > MaxAdcBuffers) {
    Alert::OK("Too many AD-Channels!");
    return false;
  }
  const int64_t adcBytes = std::max(2 * adcSamples, MinAdcAllocation());

  int32_t trcSizes[MaxTrcBuffers] = {};
  int32_t trcCount = 0;
  TraceBufferPoints(stimulation, trcSizes, trcCount);
  if (trcCount > MaxTrcBuffers) {
    Alert::OK("Too many Traces!");
    return false;
  }
  int64_t trcSum = 0;
  // Traces of 1000 and 500 points need (1016 + 516) x 4 = 6128 bytes; the configured minimum
  // applies when it is larger.
  for (int32_t n = 0; n < trcCount; ++n) trcSum += (static_cast<int64_t>(trcSizes[n]) + 16) * 4;
  const int64_t trcBytes = std::max(trcSum, MinTraceAllocation());

  // Both blocks that are too small go back before either new one is requested, so the heap need
  // not hold old and new blocks side by side.
  if (TrcTotalBytes < trcBytes) ReleaseTrcBlock();
  if (AdcTotalBytes < adcBytes) ReleaseAdcBlock();
  // Starts at 1 because entry 0 may still hold a block that is being kept; clearing it would lose
  // the only pointer to that memory.
  for (int32_t n = 1; n < MaxTrcBuffers; ++n) TrcBuffer[n] = nullptr;
  for (int32_t i = 1; i < MaxAdcBuffers; ++i) AdcBuffer[i] = nullptr;
  // The counts stay 0 until the layout is complete, so a failed allocation below reports no
  // buffers.
  AdcBuffers = 0;
  TrcBuffers = 0;

  // A total of 0 means no block is held. A block that was large enough skips this step and is not
  // zeroed again, so it still contains earlier samples.
  if (AdcTotalBytes == 0 && !AllocateBlock(adcBytes, AdcBuffer[0], AdcTotalBytes)) {
    MemoryUsage::ErrorAlert("Adc Buffers could not be allocated.");
    return false;
  }
  if (TrcTotalBytes == 0 && !AllocateBlock(trcBytes, TrcBuffer[0], TrcTotalBytes)) {
    MemoryUsage::ErrorAlert("Trace Buffers could not be allocated.");
    return false;
  }

  // Must precede LayOutAdc, since an earlier chunked set-up may have left a width of 4.
  adcSampleWidth = 2;
  for (int32_t i = 0; i < MaxAdcBuffers; ++i) AdcSizes[i] = i < adcCount ? adcSizes[i] : 0;
  for (int32_t n = 0; n < MaxTrcBuffers; ++n) TrcSizes[n] = n < trcCount ? trcSizes[n] : 0;
  AdcBuffers = adcCount;
  TrcBuffers = trcCount;
  LayOutAdc(adcCount);
  LayOutTrc(trcCount);
  return true;
}

bool AllocateBuffers(int32_t traceBuffers, int32_t adcBuffers, int32_t tracePoints, int32_t adcPoints,
                     int32_t adcSampleBytes) {
  if (traceBuffers <= 0) return false;
  // As in the ordinary allocation, a series with more inputs or traces than
  // there are buffers is refused with its reason, not in silence.
  if (adcBuffers > MaxAdcBuffers) {
    Alert::OK("Too many AD-Channels!");
    return false;
  }
  if (traceBuffers > MaxTrcBuffers) {
    Alert::OK("Too many Traces!");
    return false;
  }
  // These arguments are refused without an alert, before any count or block changes.
  if (adcBuffers < 0 || tracePoints < 0 || adcPoints < 0 || adcSampleBytes <= 0) return false;
  TrcBuffers = traceBuffers;
  AdcBuffers = adcBuffers;
  // The first factor is widened so that the whole product is formed in 64 bits: 5 inputs of 10000
  // samples at 2 bytes need 100000 bytes.
  const int64_t adcBytes =
      std::max(static_cast<int64_t>(adcPoints) * adcSampleBytes * adcBuffers, MinAdcAllocation());
  const int64_t trcBytes =
      std::max((static_cast<int64_t>(tracePoints) + 16) * 4 * traceBuffers, MinTraceAllocation());

  if (AdcTotalBytes < adcBytes) {
    // The release comes first because clearing the layout also wipes entry 0, which the release
    // needs to hand the block back.
    ReleaseAdcBlock();
    ClearAdcLayout();
  }
  if (TrcTotalBytes < trcBytes) {
    ReleaseTrcBlock();
    ClearTrcLayout();
  }
  if (AdcTotalBytes == 0 && !AllocateBlock(adcBytes, AdcBuffer[0], AdcTotalBytes)) {
    MemoryUsage::ErrorAlert("Continuous Adc Buffers could not be allocated.");
    return false;
  }
  if (TrcTotalBytes == 0 && !AllocateBlock(trcBytes, TrcBuffer[0], TrcTotalBytes)) {
    MemoryUsage::ErrorAlert("Continuous Trace Buffers could not be allocated.");
    return false;
  }

  adcSampleWidth = adcSampleBytes;
  // Here the buffers in use share one size; entries past the count get 0, so AllocatedBytes
  // reports no room for them.
  for (int32_t i = 0; i < MaxAdcBuffers; ++i) AdcSizes[i] = i < adcBuffers ? adcPoints : 0;
  for (int32_t n = 0; n < MaxTrcBuffers; ++n) TrcSizes[n] = n < traceBuffers ? tracePoints : 0;
  // Drops pointers left by an earlier, larger layout; the layout calls below refill only the
  // entries in use.
  for (int32_t i = 1; i < MaxAdcBuffers; ++i) AdcBuffer[i] = nullptr;
  for (int32_t n = 1; n < MaxTrcBuffers; ++n) TrcBuffer[n] = nullptr;
  LayOutAdc(adcBuffers);
  LayOutTrc(traceBuffers);
  return true;
}

// Takes an index from 0, whereas TrcBufferAdr and AllocatedBytes count from 1. An index inside the
// table but past the buffers laid out gives the null stored there.
int16_t* AdcBufferAdr(int32_t index) {
  if (index < 0 || index >= MaxAdcBuffers) return nullptr;
  return AdcBuffer[index];
}

float* TrcBufferAdr(int32_t n) {
  if (n < 1 || n > MaxTrcBuffers || TrcBuffer[n - 1] == nullptr) return nullptr;
  // 16 bytes are 4 floats, so the points start at the fifth float of the buffer. Continuous relies
  // on this when it writes the last point of a page to DataPtr[-1].
  return TrcBuffer[n - 1] + ReservedBytesCount / 4;
}

int32_t AllocatedBytes(int32_t n) {
  if (n < 1 || n > MaxTrcBuffers) return 0;
  // Leaves out the reserved and spare bytes: 100 points give 400, not 464. Continuous divides this
  // by 4 to limit its writes to the trace's own points.
  return TrcSizes[n - 1] * 4;
}

int16_t* const* AdcBufArray() { return AdcBuffer; }
int32_t AdcBufCount() { return AdcBuffers; }
int32_t TrcBufCount() { return TrcBuffers; }
int32_t ReservedBytes() { return ReservedBytesCount; }

void DeallocateTraceAndAdcBuffers() {
  ReleaseTrcBlock();
  ReleaseAdcBlock();
  // Runs after both releases, because it clears pointers and totals without freeing and would
  // otherwise lose the blocks.
  InitModule();
}

void InitModule() {
  AdcBuffers = 0;
  TrcBuffers = 0;
  ClearAdcLayout();
  ClearTrcLayout();
  AdcTotalBytes = 0;
  TrcTotalBytes = 0;
  adcSampleWidth = 2;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  StimBase::ModuleInit();
  StimDecode::ModuleInit();
  Tree::ModuleInit();
  Alert::ModuleInit();
  MemoryUsage::ModuleInit();
}

}  // namespace ContAlloc
