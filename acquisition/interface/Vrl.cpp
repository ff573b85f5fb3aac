#include "acquisition/interface/Vrl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "acquisition/interface/ADTimerTask.h"
#include "acquisition/interface/VrlDebug.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/interface/VrlPollWait.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "numerics/VectorInt.h"
#include "platform/HostThreads.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace Vrl {

using namespace VrlFramework;
using VrlBase::kMdk88;
using VrlBase::kNoBoard;
using VrlBase::kVrl16;
using VrlBase::kVrl1600;
using VrlBase::kVrl18;

// The order of the kinds matters as well as their names: FrameworkKind compares with <=, the
// report prefix does the same, and DoSetBoardType uses the kind as an index into its tables.
BoardType ActiveBoard = kMdk88;
// 0 closed, 1 open and idle, 2 acquiring, 3 ended by an error or an overflow but not halted yet.
// It is atomic because the FIFO polling thread may move it from 2 to 3 while the main thread halts
// or closes the board.
std::atomic<uint8_t> VrlState{0};
// Status of the last board call, 0 for success; -1 is stored for errors found here rather than by
// a driver. A value other than 0 also makes GetReadAvailable end the acquisition without asking
// the board.
std::atomic<int32_t> Result{0};
// Numbers below 3 are opened as they are and shown as PCI; from 3 on, the Vrl-16 and Vrl-18 take
// them as USB numbers counted from 0x10000.
int32_t BoardNumber = 0;
int32_t ActiveUnits = 1;
int32_t LCA_Mode = 0;
// How many samples of each compressed group are averaged on reading. Below 2, the first sample of
// the group is taken and the others are dropped.
int32_t CompressAverage = 1;
bool AllowImmediateRead = true, AllowTimerTask = false, WriteReadCounter = false, InternalScaling = false;
// CallFlush is cleared for one flush only. UseTimerThread tells GetReadAvailable that it need not
// start the Vrl1600 transfer itself. Overflowed remembers the first overflow of an acquisition,
// and FIFOReset says that the pipeline words of a fresh start are still in front of the input
// data.
bool UseSecondQorPorts = false, CallFlush = true, UseTimerThread = false, Overflowed = false, FIFOReset = false,
     WaitingForTrigger = false;
bool Rack1IsMdk1600 = false, Rack2IsMdk1600 = false;
uint32_t MasterSerialNumber = 0, SlaveSerialNumber = 0;
int32_t Mdk1600_SyncMode = 0, Mdk1600_ExtTriggerMode = 0;
// The counts named Write and Read are those the caller asked for; the other two are what the board
// really runs. Three inputs on a Vrl-18 give ActiveAdcReadChan 3 but ActiveAdcChannels 4, since
// the scan is filled up to four slots. Reads and appends need both to sort or discard the extra
// channels.
int32_t ActiveDacWriteChan = 0, ActiveAdcReadChan = 0, ActiveDacChannels = 1, ActiveAdcChannels = 1;
// Compression is the number of hardware samples behind each sample the caller sees. SequenceLength
// -1 forces the next SetSequence to send its words, and FifoSamples is the usable size of
// FifoCache in samples, not bytes.
int32_t Compression = 1, PipelineLength = 0, SequenceLength = -1, FifoSamples = 0;
int16_t* FifoCache = nullptr;
double LastAvailableTime = 0.0;
int16_t AdcMappings[VrlBase::kAdcCodes];
int16_t DacMappings[VrlBase::kDacCodes];
int32_t AdcRanges[VrlBase::kAdcCodes];
// The sequence words built last, kept so that SetSequence can see that a Vrl-18 already holds the
// same ones.
uint32_t SequenceRAM[64];

namespace {

// The count the last poll found, -1 after a start or a read: a board whose
// count stands still has delivered no new data, whether or not it had
// delivered some before.
int32_t LastAvailableCount = -1;

// The Mdk 8+8 unit while its back end is not installed: missing.
constexpr Mdk88BackEnd kMissingMdk88{
    .GetSlots = [](int32_t, int32_t, const int16_t*, const int16_t*, int16_t*, int16_t*, int32_t& slotCount) {
      // FALSE from here makes DoGetIntervalAndCompression fail, so a start is refused before a
      // board call is tried.
      slotCount = 0;
      return false;
    },
    .ValidateFpgaVersion = [](Strings::Str message) {
      Strings::Clear(message);
      return false;
    },
    .GetInfo = [](int32_t&, int32_t&, int32_t&, int32_t&) { return kMdk88Missing; },
    .SetFIFOLength = [](int32_t request) { return request; },
    .Open = [](int32_t, int32_t) { return kMdk88Missing; },
    .Close = [] { return kMdk88Missing; },
    .ResetUSB = [] { return kMdk88Missing; },
    .GetErrorText = [](int32_t, Strings::Str text) { Strings::Clear(text); },
    .UnitHasActiveDac = [](int32_t, int32_t, const int16_t*) { return false; },
    .StartStimAndSample = [](int32_t, int32_t, int32_t, int32_t, const int16_t*, const int16_t*, double,
                             int16_t* const*, int16_t* const*, bool&, bool, bool) { return kMdk88Missing; },
    .GetReadAvailable =
        [](int32_t& count, bool& overflow) {
          count = 0;
          overflow = false;
          return kMdk88Missing;
        },
    .ReadFromFifo = [](int32_t, int16_t* const*) { return kMdk88Missing; },
    .AppendToFifo = [](int32_t, int16_t* const*) { return kMdk88Missing; },
    .Stop = [] { return kMdk88Missing; },
    .ReadClippingAndClear =
        [](uint16_t& mask) {
          mask = 0;
          return kMdk88Missing;
        },
    .SetScaling = [](bool&, double*, double*) {},
    .ActivateLogging = [] {},
    .DoJoinUnits =
        [](bool& cancelled, bool) {
          cancelled = false;
          return false;
        },
    .DoSplitUnits = [](bool) { return false; },
    .InitModule = [] {},
    .Shutdown = [] {},
    .ModuleInit = [] {},
};

// Constant-initialised: installing from a static initialiser is safe.
Mdk88BackEnd mdk88 = kMissingMdk88;

}  // namespace

// Replaces the whole table at once. An entry given as null goes back to its stub, not to the
// procedure installed before, so each entry can be called without a test for null.
void SetMdk88BackEnd(const Mdk88BackEnd& procs) {
  auto take = [](auto& entry, auto given, auto missing) { entry = given != nullptr ? given : missing; };
  take(mdk88.GetSlots, procs.GetSlots, kMissingMdk88.GetSlots);
  take(mdk88.ValidateFpgaVersion, procs.ValidateFpgaVersion, kMissingMdk88.ValidateFpgaVersion);
  take(mdk88.GetInfo, procs.GetInfo, kMissingMdk88.GetInfo);
  take(mdk88.SetFIFOLength, procs.SetFIFOLength, kMissingMdk88.SetFIFOLength);
  take(mdk88.Open, procs.Open, kMissingMdk88.Open);
  take(mdk88.Close, procs.Close, kMissingMdk88.Close);
  take(mdk88.ResetUSB, procs.ResetUSB, kMissingMdk88.ResetUSB);
  take(mdk88.GetErrorText, procs.GetErrorText, kMissingMdk88.GetErrorText);
  take(mdk88.UnitHasActiveDac, procs.UnitHasActiveDac, kMissingMdk88.UnitHasActiveDac);
  take(mdk88.StartStimAndSample, procs.StartStimAndSample, kMissingMdk88.StartStimAndSample);
  take(mdk88.GetReadAvailable, procs.GetReadAvailable, kMissingMdk88.GetReadAvailable);
  take(mdk88.ReadFromFifo, procs.ReadFromFifo, kMissingMdk88.ReadFromFifo);
  take(mdk88.AppendToFifo, procs.AppendToFifo, kMissingMdk88.AppendToFifo);
  take(mdk88.Stop, procs.Stop, kMissingMdk88.Stop);
  take(mdk88.ReadClippingAndClear, procs.ReadClippingAndClear, kMissingMdk88.ReadClippingAndClear);
  take(mdk88.SetScaling, procs.SetScaling, kMissingMdk88.SetScaling);
  take(mdk88.ActivateLogging, procs.ActivateLogging, kMissingMdk88.ActivateLogging);
  take(mdk88.DoJoinUnits, procs.DoJoinUnits, kMissingMdk88.DoJoinUnits);
  take(mdk88.DoSplitUnits, procs.DoSplitUnits, kMissingMdk88.DoSplitUnits);
  take(mdk88.InitModule, procs.InitModule, kMissingMdk88.InitModule);
  take(mdk88.Shutdown, procs.Shutdown, kMissingMdk88.Shutdown);
  take(mdk88.ModuleInit, procs.ModuleInit, kMissingMdk88.ModuleInit);
}

const Mdk88BackEnd& Mdk88() { return mdk88; }

namespace {

bool gInitialized = false;
constexpr int32_t kTable = 36;            // entries of the pointer and sequence tables
// The one framework status that initialising retries and that ReportError words itself instead of
// asking for a status text.
constexpr int32_t kOpticalLinkDown = kVrlOpticalLinkDown;
constexpr int32_t kMinCache = 16384;

void* VrlData = nullptr;  // board record (kinds 0, 1) or framework handle (kind 2)
bool LibLoaded = false;
// 0 means that no length was asked for and the default of the board kind applies.
int32_t RequestFifoLength = 0;
bool RemapAdc1 = false, RemapAdc2 = false;
// Channel numbers of the digital ports as the Vrl1600 framework counts them; DoSetBoardType
// replaces these defaults by the offsets the framework gives. The ports of the second rack lie 3
// higher.
int32_t DigOutFast = 8, DigOutQor = 9, DigOutUser = 10, DigInFast = 26, DigInUser = 27, DigInQor = 28;
GuardProcedure Guard = nullptr;
int16_t DacSequence[kTable], AdcSequence[kTable];
int16_t DacSlots[kTable], AdcSlots[kTable];
// Scratch rows shared by the single-value reads, ReadAll and ZeroDacs. A row takes the 17 samples
// of an averaged read, and each user overwrites what the one before left there.
int16_t AdcBuffer[VrlBase::kAdcCodes][18];
Buffer::NamedBuffer FifoBuffer = nullptr;
bool ReadFailed = false;  // the last board FIFO read failed
// An error met by the FIFO polling thread waits for the main thread to
// write it to the Notebook (the Notebook belongs to the main thread).
std::atomic<bool> PendingAlert{false};
// The acquisition that an overflow stopped has been reported (once per start).
bool OverflowStopReported = false;

int32_t Nearest(double x) { return LongMath::ToInt32Sat(std::round(x)); }
bool Vrl16or18() { return ActiveBoard == kVrl16 || ActiveBoard == kVrl18; }
// Holds for the kinds whose calls go through the framework library, that is, all up to and
// including the Vrl1600.
bool FrameworkKind() { return ActiveBoard <= kVrl1600; }

// Code 9 counts as first rack only while the second port is not selected, in step with
// ConvertToVrl1600DacValue, which sends the same code to the other rack then.
bool OutputOnFirstRack(int16_t code) {
  return (code >= 0 && code <= 3) || code == 8 || code == 10 || (code == 9 && !UseSecondQorPorts);
}
bool InputOnFirstRack(int16_t code) {
  return (code >= 0 && code <= 7) || code == 16 || code == 18 || (code == 17 && !UseSecondQorPorts);
}
int16_t ClampCode(int16_t code, int32_t count) { return static_cast<int16_t>(std::clamp<int32_t>(code, 0, count - 1)); }

void AnimateCursor() {
  int32_t shape = Mouse::GetCursorShape();
  if (shape == Mouse::kWait || shape == Mouse::kWatch) Mouse::SetWaitOrWatchCursor();
}

// The report prefix: board name, board tag, " error: ".
void AssignDeviceNameAndBoardNumber(Strings::Str text) {
  const char* name = nullptr;
  switch (ActiveBoard) {
    case kVrl16: name = "Vrl-16"; break;
    case kVrl18: name = "Vrl-18"; break;
    case kVrl1600: name = "Mdk 1600"; break;
    case kMdk88: name = "Mdk 8+8"; break;
    default: Strings::Assign(text, "Unknown AD/DA-board. "); return;
  }
  Strings::Assign(text, Strings::CStr::Z(name));
  if (ActiveBoard <= kVrl18 || (ActiveBoard == kVrl1600 && BoardNumber > 0)) {
    Strings::Concat(text, BoardNumber < 3 ? Strings::CStr("[PCI-") : Strings::CStr("[USB-"));
    // The double modulo also brings a negative number into 0 to 2: number 4 gives "[USB-1]", and
    // -1 gives 2.
    Decode::Integer(((BoardNumber % 3) + 3) % 3, text, 0);
    Strings::Concat(text, "]");
  }
  Strings::Concat(text, " error: ");
}

// Only the Vrl-16 and Vrl-18 records come from calloc in Open. The Vrl1600 handle belongs to the
// framework and must not be passed to free, so it is just forgotten here.
void FreeBoardRecord() {
  if (Vrl16or18()) std::free(VrlData);
  VrlData = nullptr;
}

bool IsMdk1600(uint32_t serial) { return serial == 0xFFFFFFFFu || (serial >> 16) == 840; }

// LibLoaded stays set once the load has worked, so opening again skips it. On failure the status
// stays in Result, and ReportError looks at LibLoaded to choose its text without calling into the
// library.
bool LoadVrlLibrary() {
  if (!FrameworkKind() || LibLoaded) return true;
  Result = Mdk1600_LoadLibrary();
  if (Result != 0) return false;
  LibLoaded = true;
  return true;
}

// Makes sure the FIFO cache holds `words` samples (it only grows).
bool EnsureCache(int64_t words) {
  if (words <= FifoSamples && FifoCache != nullptr) return true;
  // Refuses sizes whose later conversion to bytes, two per sample, would no longer fit in 32 bits.
  if (words > INT32_MAX / 4) return false;
  return CreateFifoBuffer(static_cast<int32_t>(words));
}

// Counts the words that come out of the input FIFO before the first real sample. A Vrl-18 scan of
// 4 channels gives 2 x 4 + 3 = 11, a single channel 5. GetReadAvailable subtracts them from its
// count and ReadFromAdcFIFO discards them, so both rely on this value.
void SetPipelineLength(int32_t dacCount, int32_t adcCount) {
  int32_t n = std::max(dacCount, adcCount);
  switch (ActiveBoard) {
    case kVrl16: PipelineLength = 5; break;
    case kVrl18: PipelineLength = n >= 2 ? 2 * n + 3 : 5; break;
    default: PipelineLength = 0; break;
  }
}

// Turns the Result of the preceding start steps into a state: acquiring when they worked, stopped
// when one failed. It must come before Start_Vrl16and18_Acquisition, which does nothing unless the
// state is 2.
void SetStartConditions(int32_t dacCount, int32_t adcCount) {
  ActiveDacChannels = dacCount;
  ActiveAdcChannels = adcCount;
  SetPipelineLength(dacCount, adcCount);
  if (VrlState != 0) {
    if (Result != 0) {
      VrlState = 3;
    } else {
      VrlState = 2;
      Overflowed = false;
      OverflowStopReported = false;
    }
  }
}

void SetSequence(int32_t physical, int32_t dacCount, int32_t adcCount, const int16_t* dac, const int16_t* adc,
                 bool output) {
  if (VrlState == 0) return;
  if (!Vrl16or18()) {
    Result = -1;
    ReportErrorString("\"SetSequence\" not allowed.");
    return;
  }
  // Runs for each start, also when the sequence itself turns out to be unchanged and is not sent
  // again below.
  Result = ActiveBoard == kVrl18 ? Mdk18_InitializeAcquisition(VrlData) : Mdk16_InitializeAcquisition(VrlData);
  if (Result != 0) {
    ReportError();
    return;
  }
  physical = std::clamp(physical, 1, 64);
  bool unchanged = physical == SequenceLength;
  SequenceLength = physical;
  // The FIFO starts anew, so the next read has pipeline words to discard before it delivers
  // samples.
  FIFOReset = true;
  dacCount = std::max(dacCount, 1);
  adcCount = std::max(adcCount, 1);
  uint32_t words[64];
  bool equal = true;
  for (int32_t i = 0; i < physical; ++i) {
    // Slots beyond the end of a list repeat its first channel, so each slot of the scan has a
    // valid code.
    int16_t o = dac[i < dacCount ? i : 0];
    int16_t n = adc[i < adcCount ? i : 0];
    words[i] = ActiveBoard == kVrl18 ? ConvertToVrl18SeqRAMValue(o, n, i == physical - 1, output)
                                     : ConvertToVrl16SeqRAMValue(o, n);
    // The copy is updated while it is compared, so after the loop it matches the words in hand
    // whether or not they are sent.
    if (words[i] != SequenceRAM[i]) equal = false;
    SequenceRAM[i] = words[i];
  }
  // Only the Vrl-18 skips an identical sequence; both the length and every word must agree. The
  // Vrl-16 gets its sequence at each start.
  if (ActiveBoard == kVrl18) {
    if (unchanged && equal) return;
    Result = Mdk18_SetSequence(VrlData, physical, words);
  } else {
    Result = Mdk16_SetSequence(VrlData, physical, words);
  }
  if (Result != 0) {
    // The board kept its old sequence: the next start must send this one
    // even when its channels are the same.
    SequenceLength = -1;
    ReportError();
  }
}

// Sets the interval and then starts the scan; the sequence and the first output samples must be in
// place by then. After a failed sequence the state is 3, and this returns without touching the
// board.
void Start_Vrl16and18_Acquisition(int32_t ticks, uint16_t flags) {
  if (VrlState != 2) return;
  if (ActiveBoard == kVrl18) Result = Mdk18_SetSamplingInterval(VrlData, ticks, 0);
  else if (ActiveBoard == kVrl16) Result = Mdk16_SetSamplingInterval(VrlData, ticks);
  else {
    Result = -1;
    ReportErrorString("\"Start_Vrl16and18_Acquisition\" not allowed.");
    return;
  }
  if (Result != 0) {
    ReportError();
    return;
  }
  bool trigger = (flags & 8) != 0, output = (flags & 1) != 0;
  // Bits 4 and 2 of the flags are inverted: the board gets TRUE when the bit is clear.
  bool s3 = (flags & 4) == 0, s4 = (flags & 2) == 0;
  Result = ActiveBoard == kVrl18 ? Mdk18_Start(VrlData, trigger, output, s3, s4)
                                 : Mdk16_Start(VrlData, trigger, output, s3, s4);
  // A start that fails here leaves the state at 2 with a Result other than 0; the next
  // GetReadAvailable sees that status and moves the state to 3.
  if (Result != 0) ReportError();
}

// Fits a requested interval to what the board can time. `slot` is the time of one scan slot,
// `ticks` the divider for the board, `hardware` the interval really run, and `compression` the
// number of hardware samples per delivered one. `interval` comes back as hardware x compression,
// so the caller learns the time it gets, which may differ from the request.
bool DoGetIntervalAndCompression(int32_t& physical, int32_t dacCount, int32_t adcCount, const int16_t* dac,
                                 const int16_t* adc, int16_t* dacSlots, int16_t* adcSlots, double& interval,
                                 double& hardware, double& slot, int32_t& ticks, int32_t& compression) {
  compression = 1;
  if (physical < 1) physical = PhysicalChannels(dacCount, adcCount);
  if (ActiveBoard == kMdk88 || ActiveBoard == kVrl1600) {
    int32_t slots = 0;
    bool ok = ActiveBoard == kMdk88
                  ? mdk88.GetSlots(dacCount, adcCount, dac, adc, dacSlots, adcSlots, slots)
                  : GetVrl1600ChannelSlots(dacCount, adcCount, dac, adc, dacSlots, adcSlots, slots);
    if (!ok) return false;
    // Brings the slot count to a scan length that PhysicalChannels also uses: 3 becomes 4, 6 and 7
    // become 8, 9 becomes 10. Counts above 10 stay as they are.
    if (slots == 3) slots = 4;
    else if (slots == 6 || slots == 7) slots = 8;
    else if (slots == 9) slots = 10;
    slots = std::max(slots, 1);
    slot = VrlBase::SecPerTick * slots;
    hardware = interval;
    if (!(interval >= slot)) {  // also for a NaN request
      hardware = slot;
    } else if (interval > 0.05) {
      // An interval above 0.05 s is made of several shorter ones: 0.2 s runs as 0.05 s with
      // compression 4.
      hardware = 0.05;
      compression = std::max(Nearest(interval / 0.05), 1);
    }
    // The hardware interval must be a whole number of slots. With 4 slots of 5 µs a slot time is
    // 20 µs, so a request of 65 µs gives 3 ticks and becomes 60 µs.
    ticks = std::max(Nearest(hardware / slot), 1);
    hardware = ticks * slot;
  } else {
    // The Vrl-16 and Vrl-18 spread the channels evenly over the interval. A request of 0.4 s for 4
    // channels asks for slots of 0.1 s, which run as 0.05 s with compression 2: hardware 0.2 s,
    // interval 0.4 s again.
    slot = interval / physical;
    // Written as a negated comparison so that a NaN also ends at the shortest slot.
    if (!(slot >= VrlBase::MinSamplingTime)) {
      slot = VrlBase::MinSamplingTime;
    } else if (slot > 0.05) {
      compression = std::max(Nearest(slot / 0.05), 1);
      slot = 0.05;
    }
    // Also rounds `slot` to whole ticks, so the hardware interval must be worked out after this
    // call.
    ticks = SecondsToTicks(slot);
    hardware = slot * physical;
  }
  interval = hardware * compression;
  return true;
}

// Copies a code list of `count` entries (at least its first entry) into `dst`.
void CopyList(const int16_t* list, int32_t capacity, int32_t count, int16_t* dst) {
  std::fill(dst, dst + kTable, int16_t{0});
  // At least one entry is taken even for a count of 0, because entry 0 later serves as the filler
  // channel. The capacity bounds the read, and a null list leaves zeros.
  int32_t n = list == nullptr ? 0 : std::min({std::max(count, 1), capacity, kTable});
  for (int32_t i = 0; i < n; ++i) dst[i] = list[i];
}

// Runs a burst of 16000 samples and watches whether its count grows. Answers 0 when the start
// failed, 1 for a count outside the possible range, 2 when no growth was seen within 1 s, and 3
// when the board counts. After 1 and 2 the burst is still running, and BoardIsCounting halts it.
int32_t TestFIFOCounter(int32_t units) {
  static int16_t scratch[2][16000];
  ForceHalt();
  // The second entry is the first input of the second unit: 16 inputs on 2 units give channel 8.
  int16_t adc[2] = {0, static_cast<int16_t>(VrlBase::NumberAdcChannels / std::max(ActiveUnits, 1))};
  int16_t dac[1] = {0};
  int16_t* buffers[2] = {scratch[0], scratch[1]};
  double interval = 100e-6;
  // A single scan would be over before its count could be watched, so the burst must run on.
  bool immediate = false;
  int32_t adcCount = units > 1 ? 2 : 1;
  if (!StartStimAndSample(0, adcCount, 0, 16000, 0, dac, 1, adc, 2, interval, nullptr, 0, buffers, 2, immediate, true,
                          false))
    return 0;
  int32_t first = 0;
  double start = RealTime::ElapsedSeconds();
  for (;;) {
    int32_t count = GetReadAvailable();
    // A negative count is normal while the pipeline fills: GetReadAvailable takes off up to
    // PipelineLength + 1 words, so an empty FIFO shows exactly -1 - PipelineLength.
    if (count > VrlBase::FIFOLength || count < -1 - PipelineLength) return 1;
    if (count > 0) {
      // One positive count could be a value that stands still; only a later, larger one proves
      // that the board is sampling.
      if (first == 0) first = count;
      else if (count > first) {
        Halt();
        return 3;
      }
    }
    if (RealTime::ElapsedSeconds() - start >= 1.0) return 2;
    // a wait between two looks at a running burst's count, as every burst's
    VrlPollWait::Wait(0.001);
  }
}

// The second unit is tested only after the first has passed, and `second` starts at 3 so that a
// single unit needs no further test. On failure the board is halted and closed here, with the
// reason in ErrorText.
bool BoardIsCounting() {
  int32_t first = TestFIFOCounter(1);
  int32_t second = 3;
  if (first == 3 && ActiveUnits >= 2) second = TestFIFOCounter(ActiveUnits);
  if (first == 3 && second == 3) return true;
  int32_t code = first != 3 ? first : second;
  // Code 0 comes from a refused start, which may have left Result at 0; -1 then keeps the failure
  // visible.
  if (code == 0) {
    if (Result == 0) Result = -1;
    ReportError();
  } else {
    Result = -1;
    if (first == 1) ReportErrorString("illegal FIFO counter. Please, check power and connections.");
    else if (first == 2) ReportErrorString("not incrementing. Please, check power and connections.");
    else if (ActiveBoard == kMdk88) ReportErrorString("- 2. unit not incrementing. Please, check SYNC connection.");
    else ReportErrorString("- 2. unit not incrementing.");
  }
  ForceHalt();
  Close();
  Result = -1;  // the halt's status must not make the failure look like success
  return false;
}

bool ValidVersion() {
  if (ActiveBoard == kMdk88) {
    char message[256];
    if (mdk88.ValidateFpgaVersion(Strings::Str(message))) return true;
    Result = -1;
    ReportErrorString(message);
    return false;
  }
  if (!FrameworkKind()) return true;
  int32_t major = 0, minor = 0;
  Result = Mdk1600_GetDriverVersion(VrlData, major, minor);
  if (Result != 0) {
    ReportError();
    return false;
  }
  int32_t needMajor = 19, needMinor = 1;
  if (TellTaleFile::Exists("VrlVersion.On")) {
    double x = TellTaleFile::Number("VrlVersion.On");
    needMajor = Nearest(x);
    needMinor = Nearest(100.0 * x) - 100 * needMajor;
  }
  char text[256];
  // A driver that answers -1 for either number is not compared. Otherwise the minor number counts
  // only when the major numbers are equal: 19x0 fails against 19x1, while 20x0 passes.
  if (major != -1 && minor != -1 && (major < needMajor || (major == needMajor && minor < needMinor))) {
    Strings::Assign(text, "Vrl driver (v");
    Decode::Integer(major, text, 0);
    Strings::Concat(text, "x");
    Decode::Integer(minor, text, 0);
    Strings::Concat(text, ") must be at least v");
    Decode::Integer(needMajor, text, 0);
    Strings::Concat(text, "x");
    Decode::Integer(needMinor, text, 0);
    Strings::Concat(text, ".");
    Result = -1;
    ReportErrorString(text);
    return false;
  }
  if (major > 10000) {
    Strings::Assign(text, "Present Vrl driver (v");
    Decode::Integer(major, text, 0);
    Strings::Concat(text, "x");
    Decode::Integer(minor, text, 0);
    Strings::Concat(text, ") is incompatible. It cannot be newer than v");
    Decode::Integer(10000, text, 0);
    Strings::Concat(text, ".");
    Result = -1;
    ReportErrorString(text);
    return false;
  }
  return true;
}

// Opens the board, checks its driver version, initialises it and takes over its sizes. Each
// failure closes the board again, so FALSE leaves the state at 0. The outputs are not set here;
// InitInterface does that afterwards.
bool DoInitInterface() {
  Strings::Clear(VrlBase::ErrorText);
  VrlBase::DigitalOutState = 0;
  SequenceLength = -1;
  FIFOReset = false;
  // Holds the kind's own length until the board gives its real one, so that the limit below has a
  // value for each kind.
  int32_t fifoSize = VrlBase::FIFOLength;
  if (!Open(true)) return false;
  if (!ValidVersion()) {
    Close();
    return false;
  }
  int32_t dacs = VrlBase::NumberDacChannels, adcs = VrlBase::NumberAdcChannels, units = ActiveUnits;
  switch (ActiveBoard) {
    case kVrl16:
      Result = Mdk16_Initialize(VrlData);
      fifoSize = 16383;
      break;
    case kVrl18:
      Result = Mdk18_Initialize(VrlData, LCA_Mode);
      if (Result == 0) Result = Mdk18_GetFIFOSize(VrlData, fifoSize);
      break;
    case kVrl1600: {
      uint32_t s1 = 0, s2 = 0;
      Result = Mdk1600_Initialize(VrlData, Mdk1600_SyncMode, s1, s2);
      // The optical link may need a moment after opening: this status alone is retried, at most 10
      // times at 0.1 s, while other errors end the attempt at once.
      for (int32_t retry = 0; retry < 10 && Result == kOpticalLinkDown; ++retry) {
        RealTime::WaitSeconds(0.1);
        AnimateCursor();
        Result = Mdk1600_Initialize(VrlData, Mdk1600_SyncMode, s1, s2);
      }
      if (Result != 0) break;
      MasterSerialNumber = s1;
      SlaveSerialNumber = s2;
      Rack1IsMdk1600 = IsMdk1600(s1);
      Rack2IsMdk1600 = IsMdk1600(s2);
      Result = Mdk1600_GetInfo(VrlData, fifoSize, dacs, adcs, units);
      if (Result != 0) break;
      VrlBase::NumberDacChannels = dacs;
      VrlBase::NumberAdcChannels = adcs;
      // The rest of the code knows one or two units only, and it divides by this number.
      ActiveUnits = std::clamp(units, 1, 2);
      if (!Rack1IsMdk1600) TermIO::WriteLine("Rack 1 is Vrl-1600");
      if (!Rack2IsMdk1600) TermIO::WriteLine("Rack 2 is Vrl-1600");
      // Has to follow the serial numbers, since the channel order is changed only on racks
      // recognised above.
      RemapAdc();
      break;
    }
    case kMdk88:
      Result = mdk88.GetInfo(fifoSize, dacs, adcs, units);
      if (Result == 0) {
        VrlBase::NumberDacChannels = dacs;
        VrlBase::NumberAdcChannels = adcs;
        ActiveUnits = std::clamp(units, 1, 2);
      }
      break;
    default: Result = -1; break;
  }
  if (Result == 0) {
    int32_t kindDefault = VrlBase::FIFOLength;
    // Without a request the smaller of the kind's default and the board's size counts. A request
    // may go past the default up to the board's size: on a Vrl-18 with 1048576 samples, a request
    // of 500000 is kept, while no request gives 262144.
    if (RequestFifoLength < 1) VrlBase::FIFOLength = std::min(kindDefault, fifoSize);
    else VrlBase::FIFOLength = RequestFifoLength <= fifoSize ? RequestFifoLength : fifoSize;
    return true;
  }
  if (Result != -1) ReportError();
  Close();
  return false;
}

// One burst through a single output and a single input. FALSE when the
// burst failed (reported by PolyStimAndSample): the input buffer then holds
// nothing of it. The closed interface (demo mode) answers TRUE with its
// stand-in data.
bool DoStimAndSample(int32_t outCode, int32_t inCode, uint16_t flags, bool sampling, double& interval, int16_t* output,
                     int16_t* input, int32_t inputCapacity, int32_t outSamples, int32_t inSamples) {
  // The input buffer bounds the burst, so a count above its capacity is cut instead of written
  // past its end.
  inSamples = std::min(inSamples, inputCapacity);
  if (VrlState == 0) {
    if (input == nullptr || inSamples < 1) return true;
    // Without a board the stimulus is played back as the response: 4 output samples and 10 input
    // samples give the 4 values followed by 6 zeros. When one buffer serves as both, the copy is
    // left out.
    if ((flags & 1) != 0 && output != nullptr) {
      int32_t n = std::min(inSamples, std::max(outSamples, 0));
      if (output != input) VectorInt::Copy(output, input, n);
      VectorInt::Set(input + n, inSamples - n, 0);
    } else {
      VectorInt::Set(input, inSamples, 0);
    }
    return true;
  }
  int16_t dac[1] = {static_cast<int16_t>(outCode)};
  int16_t adc[1] = {static_cast<int16_t>(inCode)};
  int16_t* dacBuffers[1] = {output};
  int16_t* adcBuffers[1] = {input};
  return PolyStimAndSample(1, sampling ? 1 : 0, outSamples, sampling ? inSamples : 0, flags, dac, adc, interval,
                           dacBuffers, adcBuffers);
}

// FALSE when the read failed (reported by PolyStimAndSample).
bool SampleMean(int32_t code, int32_t& mean) {
  double interval = 10e-6;
  mean = 0;
  // Takes 17 samples and leaves the first out of the mean. The sum of the other 16 is divided as
  // an integer, so the result is cut towards zero.
  if (!Sample(code, interval, AdcBuffer[0], 18, 17)) return false;
  int32_t sum = 0;
  for (int32_t i = 1; i <= 16; ++i) sum += AdcBuffer[0][i];
  mean = sum / 16;
  return true;
}

}  // namespace

// ================================================================ module

void ModuleInit() {
  if (gInitialized) return;
  // Set before the calls below, so that a module that comes back here returns at once.
  gInitialized = true;
  VrlBase::ModuleInit();
  VrlFramework::ModuleInit();
  VrlDebug::ModuleInit();
  ADTimerTask::ModuleInit();
  mdk88.ModuleInit();
  KdrlBoards::ModuleInit();
  Buffer::ModuleInit();
  Decode::ModuleInit();
  RealTime::ModuleInit();
  TellTaleFile::ModuleInit();
  TermIO::ModuleInit();
  Mouse::ModuleInit();
}

void InitModule() {
  ModuleInit();
  // A handle still open is closed and freed, not dropped.
  if (VrlData != nullptr) Close();
  VrlDebug::InitModule();
  ADTimerTask::InitModule();
  mdk88.InitModule();
  VrlData = nullptr;
  LibLoaded = false;
  ActiveBoard = kMdk88;
  VrlState = 0;
  Strings::Clear(VrlBase::ErrorText);
  Result = 0;
  LCA_Mode = 0;
  LastAvailableTime = 0.0;
  ActiveUnits = 1;
  ActiveDacChannels = ActiveAdcChannels = 1;
  ActiveDacWriteChan = ActiveAdcReadChan = 0;
  CompressAverage = 1;
  Compression = 1;
  VrlBase::WriteToTermIO = true;
  VrlBase::SpinCursor = false;
  Guard = nullptr;
  // The named buffer is only forgotten here. DeleteFifoBuffer looks it up by name again, so the
  // next CreateFifoBuffer removes the old one before it allocates.
  FifoBuffer = nullptr;
  FifoCache = nullptr;
  FifoSamples = 0;
  RequestFifoLength = 0;
  BoardNumber = 0;
  RemapAdc1 = RemapAdc2 = false;
  UseTimerThread = false;
  UseSecondQorPorts = false;
  Set_Mdk1600_Options(0);
  AllowImmediateRead = true;
  CallFlush = true;
  WaitingForTrigger = false;
  Rack1IsMdk1600 = Rack2IsMdk1600 = false;
  InternalScaling = false;
  WriteReadCounter = false;
  AllowTimerTask = false;
  SequenceLength = -1;
  std::fill(std::begin(SequenceRAM), std::end(SequenceRAM), 0u);
  std::fill(std::begin(AdcRanges), std::end(AdcRanges), 0);
  for (int32_t i = 0; i < VrlBase::kAdcCodes; ++i) AdcMappings[i] = static_cast<int16_t>(i);
  for (int32_t i = 0; i < VrlBase::kDacCodes; ++i) DacMappings[i] = static_cast<int16_t>(i);
  // Comes last, since it works out scaling and mappings from the ranges, remap flags and rack
  // flags reset above.
  DoSetBoardType(kMdk88);
}

// ================================================================ selection

uint8_t SetBoardType(BoardType kind) {
  // An open board cannot be exchanged: the answer is then the current state and nothing changes. 0
  // means that the kind was taken over.
  if (VrlState != 0) return VrlState;
  DoSetBoardType(kind);
  return 0;
}

BoardType GetBoardType() { return ActiveBoard; }

// Puts all limits, channel counts and timing back to the defaults of the kind. What an initialised
// board reported before, such as its number of units, is lost and has to be read again by
// DoInitInterface.
void DoSetBoardType(BoardType kind) {
  LCA_Mode = 0;
  ActiveBoard = kind;
  PipelineLength = 0;
  // The limits are the ends of the 16-bit range at 3200 units per volt: 32767 / 3200 = 10.2396875
  // and -32768 / 3200 = -10.24.
  VrlBase::MaxInVolts = VrlBase::MaxOutVolts = 10.2396875;
  VrlBase::MinInVolts = VrlBase::MinOutVolts = -10.24;
  // A number behind the last known kind falls back to the Vrl-16, which also keeps the table
  // lookups below within their five entries.
  if (kind > kNoBoard) {
    DoSetBoardType(kVrl16);
    return;
  }
  if (kind == kVrl1600) {
    int32_t in = 0, out = 0;
    Mdk1600_GetDigChanOffsets(in, out);
    DigOutFast = out;
    DigOutQor = out + 1;
    DigOutUser = out + 2;
    DigInFast = in;
    // The input ports follow each other in another order than the outputs: user before Qor here,
    // Qor before user above.
    DigInUser = in + 1;
    DigInQor = in + 2;
  }
  ActiveUnits = 1;
  VrlBase::NumberDacChannels = 4;
  VrlBase::NumberAdcChannels = 8;
  VrlBase::NumberDigOutChannels = VrlBase::NumberDigInChannels = 1;
  VrlBase::MinSamplingTime = 5e-6;
  VrlBase::MaxSamplingTime = 0.05;
  static const double kTick[5] = {1e-6, 1.25e-6, 5e-6, 5e-6, 5e-6};
  static const int32_t kFifo[5] = {16383, 262144, 1048576, 65536, 65536};
  VrlBase::SecPerTick = kTick[kind];
  VrlBase::FIFOLength = kFifo[kind];
  // Only the Vrl-18 has input ranges, so they survive selecting that kind again and are cleared
  // for the others.
  if (kind != kVrl18) std::fill(std::begin(AdcRanges), std::end(AdcRanges), 0);
  SetScalingFactors();
  RemapAdc();
}

void SetFIFOLength(int32_t samples) { RequestFifoLength = samples > 0 ? samples : 0; }
void SetBoardNumber(int32_t number) { BoardNumber = number; }

// Only stores the mode; the board gets it at the next initialisation. An unknown mode falls back
// to 0 and answers FALSE.
bool SetBoardMode(int32_t mode) {
  if (ActiveBoard != kVrl18) return false;
  if (mode == 0 || mode == 1 || mode == 2) {
    LCA_Mode = mode;
    return true;
  }
  LCA_Mode = 0;
  return false;
}

void SetRemap(bool rack1, bool rack2) {
  RemapAdc1 = rack1;
  RemapAdc2 = rack2;
  RemapAdc();
}

void RemapAdc() {
  // Both tables start from the identity each time, so repeated calls do not reorder an order that
  // was already changed.
  for (int32_t i = 0; i < VrlBase::kDacCodes; ++i) DacMappings[i] = static_cast<int16_t>(i);
  for (int32_t i = 0; i < VrlBase::kAdcCodes; ++i) AdcMappings[i] = static_cast<int16_t>(i);
  auto remap = [](int16_t b) {
    static const int16_t kOrder[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    // Within a group of eight, input 1 maps to 4, input 2 to 1 and input 3 to 5. The second rack
    // does the same from 8 on, so input 9 maps to 12.
    for (int16_t k = 0; k < 8; ++k) AdcMappings[b + k] = static_cast<int16_t>(b + kOrder[k]);
  };
  if (ActiveBoard == kVrl18) {
    if (RemapAdc1) remap(0);
    if (RemapAdc2) remap(8);
  } else if (ActiveBoard == kVrl1600) {
    if (RemapAdc1 && Rack1IsMdk1600) remap(0);
    if (RemapAdc2 && Rack2IsMdk1600) remap(8);
  }
}

void SetSecondQorPort(bool on) {
  // The flush comes before the change, while the old port choice still holds.
  if (on != UseSecondQorPorts) FlushCache();
  UseSecondQorPorts = on;
}

void Set_Mdk1600_Options(int32_t options) {
  // Bit 1 wins when both sync bits are set: options 3 gives sync mode 1, options 2 gives 2, and
  // bit 4 alone sets only the trigger mode.
  Mdk1600_SyncMode = (options & 1) != 0 ? 1 : (options & 2) != 0 ? 2 : 0;
  Mdk1600_ExtTriggerMode = (options & 4) != 0 ? 1 : 0;
}

// ================================================================ opening and closing

bool InitInterface(BoardType kind) {
  // A board still open is shut down first, with its outputs zeroed, before the kind may change.
  if (VrlState != 0) Shutdown();
  KdrlBoards::ClearCache();
  SetSecondQorPort(false);
  // The Vrl-18 logic mode chosen since the board was selected is the one
  // the initialisation uses: selecting the kind again here must not drop it.
  const int32_t mode = LCA_Mode;
  DoSetBoardType(kind);
  if (ActiveBoard == kVrl18) LCA_Mode = mode;
  // These settings come from tell-tale files: an ".Off" file disables a feature by being there,
  // and the ".On" files below enable one or supply a number. They must be read before the board is
  // opened, since the board number and the sync mode are used there.
  AllowImmediateRead = !TellTaleFile::Exists("VrlImmediateRead.Off");
  AllowTimerTask = !TellTaleFile::Exists("VrlAllowTimerTask.Off");
  if (TellTaleFile::Exists("VrlSync.On")) Set_Mdk1600_Options(Nearest(TellTaleFile::Number("VrlSync.On")));
  if (TellTaleFile::Exists("VrlPCI_No.On")) BoardNumber = Nearest(TellTaleFile::Number("VrlPCI_No.On"));
  if (TellTaleFile::Exists("VrlAqAvMax.On")) CompressAverage = Nearest(TellTaleFile::Number("VrlAqAvMax.On"));
  WriteReadCounter = TellTaleFile::Exists("VrlWriteReadCounter.On");
  VrlDebug::Activate();
  // A count from the file below 1 would mean averaging nothing.
  if (CompressAverage < 1) CompressAverage = 1;
  if (!DoInitInterface() || !BoardIsCounting()) {
    Close();
    return false;
  }
  // The initialisation may have changed the number of inputs and, for a Vrl-18, the ranges can be
  // sent only now that the board is open.
  SetScalingFactors();
  if (!ZeroDacs()) {
    // The board runs no sequence (reported by PolyStimAndSample): its
    // outputs are at levels nobody set, and it does not start.
    Close();
    return false;
  }
  if (ActiveBoard == kVrl18) {
    Result = Mdk18_SetExternalTriggerMode(VrlData, 1, 1);
    if (Result != 0) ReportError();
  }
  return VrlState == 1;
}

// Opening a board gives a fresh driver record: before it acquires it needs
// the same initialisation as at start-up. Kind, mode, ranges and the second
// amplifier port stay as they were set.
bool Reopen() {
  if (VrlState != 0) return true;
  // Unlike InitInterface, this path does not read the tell-tale files again and does not zero the
  // outputs.
  if (!DoInitInterface() || !BoardIsCounting()) {
    Close();
    return false;
  }
  SetScalingFactors();
  if (ActiveBoard == kVrl18) {
    Result = Mdk18_SetExternalTriggerMode(VrlData, 1, 1);
    if (Result != 0) ReportError();
  }
  return VrlState == 1;
}

// Loads the library if needed, gets the board record and opens the device. On success the state is
// 1; on failure the record is released and the state is left alone. `report` only decides whether
// a message is written, as Result holds the status either way.
bool Open(bool report) {
  if (!LoadVrlLibrary()) {
    if (report) ReportError();
    return false;
  }
  if (Vrl16or18()) {
    int32_t size = ActiveBoard == kVrl16 ? Mdk16_GetStructureSize() : Mdk18_GetStructureSize();
    // The driver tells how large its record is. The block is zeroed, belongs to this module and is
    // freed by Close, or by FreeBoardRecord when opening fails.
    VrlData = size > 0 ? std::calloc(1, static_cast<size_t>(size)) : nullptr;
    if (VrlData == nullptr) {
      Result = -1;
      if (report) ReportErrorString("memory allocation failed.");
      return false;
    }
  } else if (ActiveBoard != kVrl1600 && ActiveBoard != kMdk88) {
    Result = -1;
    if (report) ReportErrorString("?");
    return false;
  }
  switch (ActiveBoard) {
    case kVrl16:
    case kVrl18: {
      // Number 4 becomes 0x10001, the second USB board, while 0 to 2 stay PCI numbers.
      int32_t n = BoardNumber < 3 ? BoardNumber : BoardNumber - 3 + 0x10000;
      Result = ActiveBoard == kVrl16 ? Mdk16_Open(VrlData, n) : Mdk18_Open(VrlData, n);
      break;
    }
    case kVrl1600: {
      if (RequestFifoLength > 0) (void)Mdk1600_SetFifoSize(RequestFifoLength);
      VrlHandle handle = nullptr;
      Result = Mdk1600_OpenDevice(handle, BoardNumber);
      // Up to ten more attempts with 0.1 s between them, so a device that stays away costs about
      // one second here.
      for (int32_t attempt = 1; attempt < 11 && Result != 0; ++attempt) {
        RealTime::WaitSeconds(0.1);
        AnimateCursor();
        Result = Mdk1600_OpenDevice(handle, BoardNumber);
      }
      // The handle is kept only after success, so Close cannot hand an unopened one to the
      // framework.
      if (Result == 0) VrlData = handle;
      break;
    }
    default:
      // The back end answers with the length to use, which then replaces the request.
      if (RequestFifoLength > 0) RequestFifoLength = mdk88.SetFIFOLength(RequestFifoLength);
      Result = mdk88.Open(0, 3);
      break;
  }
  if (Result == 0) {
    VrlState = 1;
    return true;
  }
  if (report) ReportError();
  FreeBoardRecord();
  VrlData = nullptr;
  return false;
}

void Close() {
  // The polling thread is stopped first, because its transfers use the board record that is given
  // up below.
  ADTimerTask::Stop();
  switch (ActiveBoard) {
    case kVrl16:
    case kVrl18:
      if (VrlData != nullptr) {
        (void)(ActiveBoard == kVrl16 ? Mdk16_Close(VrlData) : Mdk18_Close(VrlData));
        std::free(VrlData);
      }
      break;
    case kVrl1600:
      if (VrlData != nullptr) (void)Mdk1600_CloseDevice(VrlData);
      break;
    case kMdk88: (void)mdk88.Close(); break;
    default: break;
  }
  // Cleared after the free, so a second Close finds nothing to close or release.
  VrlData = nullptr;
  VrlState = 0;
}

// The order matters: the guard is removed so that the closing burst does not call it, the outputs
// are zeroed while the board is still open, and the cache goes only after Close has stopped the
// thread that reads from it.
void Shutdown() {
  Guard = nullptr;
  KdrlBoards::ClearCache();
  if (VrlState != 0) {
    ForceHalt();
    // A failure is reported by PolyStimAndSample; the board is closed anyway.
    (void)ZeroDacs();
  }
  Close();
  DeleteFifoBuffer();
  mdk88.Shutdown();
  ADTimerTask::Shutdown();
  VrlDebug::Shutdown();
  VrlState = 0;
}

void ResetUSB() {
  if (ActiveBoard != kMdk88 || VrlState == 0) return;
  ForceHalt();
  FlushCache();
  Result = mdk88.ResetUSB();
  // A unit that does not come back from the reset is shut down, since its state is unknown to this
  // module from then on.
  if (Result != 0) {
    ReportError();
    Shutdown();
  }
}

void JoinUnits() {
  if (ActiveBoard == kMdk88) {
    bool cancelled = false;
    (void)mdk88.DoJoinUnits(cancelled, false);
  } else {
    TermIO::WriteLine("\"Join Units\" is not supported by this interface");
  }
}

void SplitUnits() {
  if (ActiveBoard == kMdk88) (void)mdk88.DoSplitUnits(false);
  else TermIO::WriteLine("\"Split Units\" is not supported by this interface");
}

// ================================================================ queries and errors

uint8_t Status() { return VrlState; }
bool StoppedItself() { return VrlState == 3; }
int32_t GetActiveUnits() { return ActiveUnits; }
int32_t GetLastError() { return Result; }

bool GetVrl1600SerialNumber(bool rack2, Strings::Str text) {
  Strings::Clear(text);
  // Only a Vrl-1600 rack gets an answer; otherwise the text stays empty. The number is cut to its
  // last six digits: 12345678 gives 345678.
  if (rack2 ? Rack2IsMdk1600 : Rack1IsMdk1600) return false;
  Decode::Cardinal((rack2 ? SlaveSerialNumber : MasterSerialNumber) % 1000000u, text, 6);
  return true;
}

void ConcatErrorText(Strings::Str text) { Strings::Concat(text, VrlBase::ErrorText); }

// Started threads leave only a mark here. AvailableStimAndSample clears it on the main thread and
// calls this again, which then writes the text still held in ErrorText.
void WriteError() {
  if (!VrlBase::WriteToTermIO) return;
  if (HostThreads::InStartedThread()) PendingAlert = true;
  else TermIO::WriteAlertLine(VrlBase::ErrorText);
}

// The text stays in ErrorText, where ConcatErrorText can fetch it, even when writing to the
// terminal is switched off.
void ReportErrorString(Strings::CStr message) {
  AssignDeviceNameAndBoardNumber(VrlBase::ErrorText);
  Strings::Concat(VrlBase::ErrorText, message);
  WriteError();
}

// Finds the words for the current Result and does not change it, so the caller can still return or
// test the status afterwards.
void ReportError() {
  char message[256] = {};
  // Handled first because the status texts of these kinds come from the library that is not
  // loaded.
  if (FrameworkKind() && !LibLoaded) {
    if (Result == kLibraryMissing) {
      Strings::Assign(message, "Vrl Library not found.");
      Strings::Concat(message, " Please, check driver installation.");
    } else {
      Strings::Assign(message, "Vrl Library not loaded.");
    }
  } else {
    switch (ActiveBoard) {
      case kVrl16:
      case kVrl18:
        (void)(ActiveBoard == kVrl16 ? Mdk16_GetStatusText(VrlData, Result, message)
                                     : Mdk18_GetStatusText(VrlData, Result, message));
        if (Result == 1) Strings::Concat(message, " Please, check power and connections.");
        break;
      case kVrl1600:
        if (Result == kOpticalLinkDown) {
          Strings::Assign(message, "Optical link not working.");
          Strings::Concat(message, " Please, check power and connections.");
        } else {
          (void)Mdk1600_GetStatusText(VrlData, Result, message);
        }
        break;
      case kMdk88:
        if (Result == 4) return;  // the device is busy with another operation: not reported
        mdk88.GetErrorText(Result, Strings::Str(message));
        break;
      default: break;
    }
  }
  ReportErrorString(message);
}

void InhibitFlush() { CallFlush = false; }

// InhibitFlush holds back exactly one flush: the next call here does no flushing but arms it
// again, and the one after that works as usual.
void FlushCache() {
  if (CallFlush) KdrlBoards::FlushCache();
  else CallFlush = true;
}

void SetGuard(GuardProcedure procedure, bool on) { Guard = on ? procedure : nullptr; }

// ================================================================ stimulus-and-sample start

int32_t PhysicalChannels(int32_t dacCount, int32_t adcCount) {
  // Gives the scan length for a number of channels, taken from 1, 2, 4, 5, 8, 10, 16 and 20: 3
  // needs 4 slots, 6 needs 8 and 11 needs 16. Above 20 the number is kept.
  int32_t n = std::max(dacCount, adcCount);
  if (n <= 1) return 1;
  if (n == 2) return 2;
  if (n <= 4) return 4;
  if (n == 5) return 5;
  if (n <= 8) return 8;
  if (n <= 10) return 10;
  if (n <= 16) return 16;
  if (n <= 20) return 20;
  return n;
}

// Limits the time to the range of the board and rounds it to whole ticks; the argument comes back
// as the time really used. With ticks of 1.25 µs, 7 µs is 5.6 ticks, so 6 ticks and 7.5 µs result.
// A NaN becomes the shortest time.
int32_t SecondsToTicks(double& seconds) {
  double s = seconds;
  if (!(s >= VrlBase::MinSamplingTime)) s = VrlBase::MinSamplingTime;
  if (s > VrlBase::MaxSamplingTime) s = VrlBase::MaxSamplingTime;
  int32_t ticks = std::max(Nearest(s / VrlBase::SecPerTick), 1);
  seconds = ticks * VrlBase::SecPerTick;
  return ticks;
}

double CheckSampleInterval(double seconds) {
  (void)SecondsToTicks(seconds);
  // The parameter is the function's own copy, which the call above has rounded.
  return seconds;
}

bool GetIntervalAndCompression(int32_t physicalChannels, int32_t dacCount, int32_t adcCount, const int16_t* dacList,
                               const int16_t* adcList, double& interval, double& slotInterval,
                               int32_t& compression) {
  int16_t dacSlots[kTable], adcSlots[kTable];
  double hardware = 0.0;
  int32_t ticks = 0;
  dacCount = std::clamp(dacCount, 0, kTable);
  adcCount = std::clamp(adcCount, 0, kTable);
  // The same calculation that a start makes, so a caller can learn interval and compression
  // beforehand; the slot lists are needed only by the call itself.
  return DoGetIntervalAndCompression(physicalChannels, dacCount, adcCount, dacList, adcList, dacSlots, adcSlots,
                                     interval, hardware, slotInterval, ticks, compression);
}

bool GetOffsets(int32_t physicalChannels, int32_t dacCount, int32_t adcCount, const int16_t* dacList,
                const int16_t* adcList, double& interval, double* dacOffsets, double* adcOffsets) {
  int16_t dacSlots[kTable] = {}, adcSlots[kTable] = {};
  double hardware = 0.0, slot = 0.0;
  int32_t ticks = 0, compression = 1;
  dacCount = std::clamp(dacCount, 0, kTable);
  adcCount = std::clamp(adcCount, 0, kTable);
  if (!DoGetIntervalAndCompression(physicalChannels, dacCount, adcCount, dacList, adcList, dacSlots, adcSlots,
                                   interval, hardware, slot, ticks, compression))
    return false;
  switch (ActiveBoard) {
    case kVrl1600:
    case kMdk88:
      // Slots count from 1, so slot 3 lies two ticks after the start of the scan: 2 x 5 µs = 10
      // µs. A slot of 0 belongs to a channel that takes none, and its offset is 0.
      for (int32_t i = 0; i < dacCount; ++i)
        dacOffsets[i] = dacSlots[i] >= 1 ? VrlBase::SecPerTick * (dacSlots[i] - 1) : 0.0;
      for (int32_t i = 0; i < adcCount; ++i)
        adcOffsets[i] = adcSlots[i] >= 1 ? VrlBase::SecPerTick * (adcSlots[i] - 1) : 0.0;
      break;
    case kVrl18:
      for (int32_t i = 0; i < dacCount; ++i) dacOffsets[i] = 0.0;
      // The inputs lag behind by the whole scan less one slot: 4 channels at 100 µs have slots of
      // 25 µs and an offset of -75 µs.
      for (int32_t i = 0; i < adcCount; ++i) adcOffsets[i] = slot - interval;
      break;
    case kVrl16:
      // `physicalChannels` was passed by reference above and is at least 1 by now, so the division
      // is defined even if the caller gave 0.
      for (int32_t i = 0; i < dacCount; ++i) dacOffsets[i] = hardware * i / physicalChannels;
      for (int32_t i = 0; i < adcCount; ++i) adcOffsets[i] = hardware * i / physicalChannels;
      break;
    default: break;
  }
  return interval > 0.0;
}

// Assigns each channel a time slot from 1 on and counts the slots of the scan; 0 marks a fast port
// that needs none. FALSE means that the inputs do not fit into 22 slots.
bool GetVrl1600ChannelSlots(int32_t dacCount, int32_t adcCount, const int16_t* dacList, const int16_t* adcList,
                            int16_t* dacSlots, int16_t* adcSlots, int32_t& slotCount) {
  dacCount = std::clamp(dacCount, 0, kTable);
  adcCount = std::clamp(adcCount, 0, kTable);
  std::fill(dacSlots, dacSlots + dacCount, int16_t{0});
  std::fill(adcSlots, adcSlots + adcCount, int16_t{0});
  int32_t groupA = 0, groupB = 0;
  for (int32_t i = 0; i < dacCount; ++i) {
    int16_t c = ConvertToVrl1600DacValue(dacList[i]);
    if (c == DigOutFast) continue;
    // Two outputs of a group share a slot, so the third output of group A gets 2 / 2 + 1 = slot 2.
    // Both groups run side by side, which is why the longer one decides the count below.
    if ((c >= 0 && c <= 3) || c == DigOutUser || c == DigOutQor) dacSlots[i] = static_cast<int16_t>(groupA++ / 2 + 1);
    else dacSlots[i] = static_cast<int16_t>(groupB++ / 2 + 1);
  }
  slotCount = (std::max(groupA, groupB) + 1) / 2;
  // A row is a slot and a column a group of four inputs; TRUE means taken or blocked. Digital
  // ports use whichever of the first two columns is free.
  bool grid[22][4] = {};
  for (int32_t i = 0; i < adcCount; ++i) {
    int16_t c = ConvertToVrl1600AdcValue(adcList[i]);
    int32_t row = -1, column = 0;
    if (c >= DigInFast) {  // digital ports of either rack
      // The fast port is the first of the three ports of a rack, so the remainder finds it on both
      // racks.
      if ((c - DigInFast) % 3 == 0) continue;  // fast port: no slot
      for (int32_t r = 0; r < 22 && row < 0; ++r) {
        if (!grid[r][0]) row = r, column = 0;
        else if (!grid[r][1]) row = r, column = 1;
      }
    } else {
      column = std::clamp(c / 4, 0, 3);
      for (int32_t r = 0; r < 22 && row < 0; ++r)
        if (!grid[r][column]) row = r;
    }
    if (row < 0) return false;
    adcSlots[i] = static_cast<int16_t>(row + 1);
    grid[row][column] = true;
    // Using a slot also blocks the row before it for the same pair of columns. Inputs 0, 1 and 4
    // in this order give slots 1, 2 and 2: input 1 moves to the second row and closes the first
    // one for input 4. In the order 0, 4, 1 the slots are 1, 1 and 2.
    if (row > 0) grid[row - 1][(column / 2) * 2] = grid[row - 1][(column / 2) * 2 + 1] = true;
    slotCount = std::max(slotCount, row + 1);
  }
  return true;
}

// Code 9 follows the port selection, while 12 means the second rack's port in any case. Codes
// without a case of their own, among them 8 and 10, end at the first user port.
int16_t ConvertToVrl1600DacValue(int16_t code) {
  if (code >= 0 && code <= 7) return DacMappings[code];
  switch (code) {
    case 9: return static_cast<int16_t>(UseSecondQorPorts ? DigOutQor + 3 : DigOutQor);
    case 11: return static_cast<int16_t>(DigOutUser + 3);
    case 12: return static_cast<int16_t>(DigOutQor + 3);
    default: return static_cast<int16_t>(DigOutUser);
  }
}

// The counterpart for inputs: 17 follows the port selection, 20 is fixed to the second rack, and
// codes not listed read the first user port.
int16_t ConvertToVrl1600AdcValue(int16_t code) {
  if (code >= 0 && code <= 15) return AdcMappings[code];
  switch (code) {
    case 17: return static_cast<int16_t>(UseSecondQorPorts ? DigInQor + 3 : DigInQor);
    case 19: return static_cast<int16_t>(DigInUser + 3);
    case 20: return static_cast<int16_t>(DigInQor + 3);
    default: return static_cast<int16_t>(DigInUser);
  }
}

// Packs one scan slot: the input in bits 7 to 10, the output in bits 11 to 13, and the end of the
// scan in bit 14, joined by bit 15 when there is output. Without remapping, input 3 with output 2
// gives 0x180 + 0x1000 = 0x1180, and 0xD180 as the last slot.
uint32_t ConvertToVrl18SeqRAMValue(int16_t outputCode, int16_t inputCode, bool last, bool output) {
  uint32_t w = 0;
  if (inputCode >= 0 && inputCode < 16) w |= (static_cast<uint32_t>(AdcMappings[inputCode]) << 7) & 0x780;
  else w |= 0x400;
  if (last) w |= 0x4000;
  // Without output the three output bits are all set and bit 15 stays clear, even in the last
  // slot.
  if (!output) return w | 0x3800;
  if (outputCode == 9) w |= 0x2000;
  else if (outputCode == 8 || (outputCode >= 10 && outputCode <= 13)) w |= 0x2800;
  else w |= (static_cast<uint32_t>(DacMappings[ClampCode(outputCode, 8)]) << 11) & 0x3800;
  if (last) w |= 0x8000;
  return w;
}

// Channels are numbered backwards here: input 2 becomes 7 - 2 = 5, and output 1 becomes 3 - 1 = 2
// in bits 3 and 4, together 0x15. There is no mark for the last slot.
uint32_t ConvertToVrl16SeqRAMValue(int16_t outputCode, int16_t inputCode) {
  uint32_t w = 0;
  if (inputCode >= 0 && inputCode < 16) w |= static_cast<uint32_t>(7 - AdcMappings[inputCode]) & 7;
  else w |= 0x20;
  if (outputCode >= 8) w |= 0x40;
  else w |= (static_cast<uint32_t>(3 - DacMappings[ClampCode(outputCode, 8)]) << 3) & 0x18;
  return w;
}

// Old contents are lost when the buffer has to grow, so callers fill it only after this call. On
// failure both the pointer and the size are zero.
bool CreateFifoBuffer(int32_t samples) {
  int32_t capacity = std::max(samples, kMinCache);
  if (FifoCache != nullptr && FifoSamples >= capacity) return true;
  DeleteFifoBuffer();
  FifoBuffer = Buffer::Create("FifoCache", Buffer::OrgBlock);  // an old one is emptied
  void* block = nullptr;
  // The block has room for NumberDacChannels samples beyond the size kept in FifoSamples.
  int64_t bytes = (static_cast<int64_t>(capacity) + VrlBase::NumberDacChannels) * 2;
  if (FifoBuffer != nullptr && bytes < INT32_MAX) Buffer::AllocateBlock(FifoBuffer, static_cast<int32_t>(bytes), block);
  if (block == nullptr) {
    DeleteFifoBuffer();
    TermIO::WriteAlertLine("  ## CreateFifoBuffer failed. ##  ");
    return false;
  }
  FifoCache = static_cast<int16_t*>(block);
  FifoSamples = capacity;
  return true;
}

void DeleteFifoBuffer() {
  // Finds a buffer whose handle was dropped by InitModule.
  if (FifoBuffer == nullptr) FifoBuffer = Buffer::Lookup("FifoCache");
  if (FifoBuffer != nullptr) Buffer::Delete(FifoBuffer);
  FifoBuffer = nullptr;
  FifoCache = nullptr;
  FifoSamples = 0;
}

// Repeats each sample `repeat` times and sets the copies `strideBytes` apart, which leaves room
// for the other channels. Samples 5 and 7, repeated twice with a stride of 4 bytes, fill positions
// 0 and 2 with 5 and positions 4 and 6 with 7.
void ExpandToCache(const int16_t* source, int16_t* destination, int32_t count, int32_t repeat, int32_t strideBytes) {
  if (source == nullptr || destination == nullptr) return;
  int64_t stride = std::max(strideBytes / 2, 1);
  int64_t k = 0;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = 0; j < repeat; ++j) destination[stride * k++] = source[i];
}

// Interleaves the channels into frames, channel c at positions c, c + channels and so on. `offset`
// counts source samples before compression, which lets AppendData write a block in two parts
// around the ring end. Two channels of 3 samples with compression 2 take 12 words of the cache.
void FillDacCache(int32_t channels, int32_t samples, int32_t compression, int16_t* const* table, int32_t offset,
                  int16_t* cache) {
  if (cache == nullptr || table == nullptr || channels < 1 || samples < 1) return;
  for (int32_t c = 0; c < channels; ++c) {
    const int16_t* src = table[c] == nullptr ? nullptr : table[c] + offset;
    if (compression <= 1) {
      if (channels == 1) VectorInt::Copy(src, cache, samples);
      else VectorInt::CopySkip(src, cache + c, samples, 1, channels);
    } else {
      ExpandToCache(src, cache + c, samples, compression, channels * 2);
    }
  }
}

// Prepares and starts one acquisition, halting whatever runs. TRUE means either that the scan is
// running and has to be polled, or, with `immediate` set on return, that it is already over and
// the data are in the caller's buffers. `interval` is replaced by the time really used.
bool StartStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples,
                        uint16_t flags, const int16_t* dacList, int32_t dacListCapacity, const int16_t* adcList,
                        int32_t adcListCapacity, double& interval, int16_t* const* dacBuffers,
                        int32_t dacBufferCapacity, int16_t* const* adcBuffers, int32_t adcBufferCapacity,
                        bool& immediate, bool wholeStimulus, bool continuous) {
  // 1., 2.
  if (VrlState == 0) return false;
  ForceHalt();
  if (Guard != nullptr) Guard();
  FlushCache();
  // 3.
  bool immediateRequested = immediate && AllowImmediateRead;
  // Cleared before the first check, so a refused start cannot leave the caller's request standing
  // as an answer.
  immediate = false;
  if (dacCount < 0 || adcCount < 0 || dacCount > 14 || adcCount > 22 || dacSamples < 0 || adcSamples < 0 ||
      (dacCount > 0 && (dacCount > dacListCapacity || dacCount > dacBufferCapacity || dacList == nullptr ||
                        dacBuffers == nullptr)) ||
      (adcCount > 0 && (adcCount > adcListCapacity || adcCount > adcBufferCapacity || adcList == nullptr ||
                        adcBuffers == nullptr)))
    return false;
  // 4.
  ActiveAdcReadChan = adcCount;
  // Keeps the caller's counts before the lists are trimmed or filled up; ReadStimAndSample and
  // AppendToFIFO check their arguments against them.
  ActiveDacWriteChan = dacCount;
  int16_t dac[kTable], adc[kTable];
  CopyList(dacList, dacListCapacity, dacCount, dac);
  CopyList(adcList, adcListCapacity, adcCount, adc);
  int16_t* dacTable[kTable] = {};
  for (int32_t i = 0; i < dacCount; ++i) dacTable[i] = dacBuffers[i];
  // 5.
  if (ActiveBoard == kVrl1600 || ActiveBoard == kMdk88) {
    if (static_cast<int64_t>(dacCount) * dacSamples < 1) {
      dacCount = 0;
      dac[0] = 0;
      if (ActiveBoard == kVrl1600 && adcCount > 0 &&
          std::none_of(adc, adc + adcCount, [](int16_t c) { return InputOnFirstRack(c); }))
        dac[0] = 4;
    }
    while (dacCount > 1 && dac[dacCount - 1] == dac[0]) --dacCount;
    while (adcCount > 1 && adc[adcCount - 1] == adc[0]) --adcCount;
    // These boards need an input to report progress, so an output-only burst samples one for as
    // long as the stimulus. ActiveAdcReadChan stays as the caller gave it, and the read discards
    // what nobody asked for.
    if (static_cast<int64_t>(adcCount) * adcSamples < 1) {
      adcCount = 1;
      adcSamples = dacSamples;
      adc[0] = 0;
      if (ActiveBoard == kMdk88) {
        // The filler input must be on a unit that really plays something, so the first unit with
        // an active output is looked for.
        for (int32_t u = 0; u < ActiveUnits; ++u)
          if (mdk88.UnitHasActiveDac(u, dacCount, dac)) {
            adc[0] = static_cast<int16_t>(u * (VrlBase::NumberAdcChannels / ActiveUnits));
            break;
          }
      } else if (dacCount > 0 && std::none_of(dac, dac + dacCount, [](int16_t c) { return OutputOnFirstRack(c); })) {
        // All outputs are on the second rack, so the input that counts the progress is taken from
        // there as well.
        adc[0] = 8;
      }
    }
  } else if (dacCount < 1) {
    flags &= static_cast<uint16_t>(~1u);  // no output buffer: nothing to play
  }
  // 6.
  int32_t physical = 0, ticks = 0, compression = 1;
  double hardware = 0.0, slot = 0.0;
  if (!DoGetIntervalAndCompression(physical, dacCount, adcCount, dac, adc, DacSlots, AdcSlots, interval, hardware,
                                   slot, ticks, compression))
    return false;
  Compression = compression;
  // 7.
  if (Vrl16or18()) {
    // Fills the scan up to its physical length with the first channel: 3 outputs in a scan of 4
    // slots play the first one again in the fourth. Codes and buffers have to be filled together.
    for (int32_t i = dacCount; i < physical && i < kTable; ++i) {
      dac[i] = dac[0];
      dacTable[i] = dacTable[0];
    }
    for (int32_t i = adcCount; i < physical && i < kTable; ++i) adc[i] = adc[0];
    // Inputs and outputs share the slots on these boards, so both counts become the scan length.
    dacCount = adcCount = std::min(physical, kTable);
  }
  // 8.
  int64_t dacPer = static_cast<int64_t>(compression) * dacSamples;
  int64_t adcPer = static_cast<int64_t>(compression) * adcSamples;
  // Kept in 64 bits until the limit below has been checked; the conversions to 32 bits further
  // down rely on it.
  int64_t dacTotal = dacCount * dacPer, adcTotal = adcCount * adcPer;
  if (dacTotal < 1) flags &= static_cast<uint16_t>(~1u);
  if ((flags & 1) == 0) {
    dacCount = 0;
    dacTotal = 0;
    wholeStimulus = false;
  }
  int64_t needed = std::max(dacTotal, adcTotal);
  if (needed > INT32_MAX / 4) {
    Result = -1;
    ReportErrorString("  ## CreateFifoBuffer failed. ##  ");
    return false;
  }
  int32_t firstLoad = static_cast<int32_t>(dacTotal);
  // 9.
  bool useThread = false;
  // Only sweeps that do not fit into the board FIFO need data moved while they run. Whether a
  // thread does it depends on the board and on the tell-tale setting.
  if (needed > VrlBase::FIFOLength) {
    if (Vrl16or18()) useThread = AllowTimerTask;
    if (dacTotal > VrlBase::FIFOLength) {
      wholeStimulus = false;
      // The first load ends at a whole frame: 16383 samples with 4 channels give 16380, so the
      // rest begins with the first channel again.
      firstLoad = VrlBase::FIFOLength / dacCount * dacCount;
    }
  }
  // 10. Without compression the Vrl1600 and Mdk 8+8 need the cache only to
  // discard the inputs nobody reads.
  bool needCache = Vrl16or18() || compression > 1 || adcCount > ActiveAdcReadChan;
  if (needCache && !CreateFifoBuffer(static_cast<int32_t>(needed))) return false;
  // 11., 12.
  if (ActiveBoard == kMdk88 || ActiveBoard == kVrl1600) {
    for (int32_t c = 0; c < dacCount; ++c) {
      if (compression > 1) {
        // Here each channel has a region of its own, dacPer samples long, instead of interleaved
        // frames.
        int16_t* region = FifoCache + c * dacPer;
        ExpandToCache(dacBuffers[c], region, dacSamples, compression, 2);
        dacTable[c] = region;
      }
    }
    for (int32_t c = dacCount; c < kTable; ++c) dacTable[c] = nullptr;
    bool trigger = (flags & 8) != 0, output = (flags & 1) != 0;
    if (ActiveBoard == kMdk88) {
      // This back end takes the codes themselves, so the second port is selected by changing 9 to
      // 12 and, for inputs, 17 to 20.
      for (int32_t i = 0; i < dacCount; ++i)
        if (UseSecondQorPorts && dac[i] == 9) dac[i] = 12;
      for (int32_t i = 0; i < adcCount; ++i)
        if (UseSecondQorPorts && adc[i] == 17) adc[i] = 20;
      // A single scan writes compression x samples into the caller's
      // buffers with nothing to reduce them afterwards: compressed
      // acquisitions run continuously, whose reads reduce them.
      immediate = immediateRequested && compression == 1;
      UseTimerThread = false;
      Result = mdk88.StartStimAndSample(dacCount, adcCount, static_cast<int32_t>(dacPer),
                                                  static_cast<int32_t>(adcPer), dac, adc, slot * ticks, dacTable,
                                                  adcBuffers, immediate, trigger, output);
      if (Result != 0) {
        immediate = false;
        ReportError();
        return false;
      }
      SetStartConditions(dacCount, adcCount);
      // A single scan has ended when the call returns; the state goes back to idle so that nobody
      // waits for it.
      if (immediate) VrlState = 1;
    } else {
      for (int32_t i = 0; i < dacCount; ++i) DacSequence[i] = ConvertToVrl1600DacValue(dac[i]);
      bool firstRack = false, secondRack = false;
      for (int32_t i = 0; i < dacCount; ++i) (OutputOnFirstRack(dac[i]) ? firstRack : secondRack) = true;
      // Outputs on both racks rule out a single scan.
      if (firstRack && secondRack) immediateRequested = false;
      int64_t requestedAdc = adcPer;
      // The inputs run at least as long as the outputs. With 1000 output and 200 input samples the
      // scan delivers 1000, more than the caller's buffers hold, which is why the next test gives
      // up the single scan.
      adcPer = std::max(adcPer, dacPer);
      // A single scan writes straight into the caller's buffers: only when
      // they hold what the scan delivers.
      if (compression > 1 || adcPer != requestedAdc) immediateRequested = false;
      for (int32_t i = 0; i < adcCount; ++i) AdcSequence[i] = ConvertToVrl1600AdcValue(adc[i]);
      // For a single scan the input buffers follow the output buffers in one table: with 2
      // outputs, input 0 is entry 2. Inputs nobody reads get null.
      if (immediateRequested)
        for (int32_t i = 0; i < adcCount && dacCount + i < kTable; ++i)
          dacTable[dacCount + i] = i < ActiveAdcReadChan ? adcBuffers[i] : nullptr;
      int32_t single = immediateRequested ? 1 : 0;
      Result = Mdk1600_StartStimAndSample(VrlData, dacCount, adcCount, static_cast<int32_t>(dacPer),
                                          static_cast<int32_t>(adcPer), trigger, Mdk1600_ExtTriggerMode, output,
                                          wholeStimulus, DacSequence, AdcSequence, DacSlots, AdcSlots, slot, ticks,
                                          ticks, dacTable, single);
      if (Result != 0) {
        ReportError();
        return false;
      }
      if (single == 1) {
        immediate = true;
        UseTimerThread = false;
      } else {
        // Partial stimuli and sweeps of a second or more leave the transfer to the framework. For
        // the shorter ones GetReadAvailable has to start it on each poll. `needed` counts the
        // samples of all channels: 50 µs x 20000 reaches the limit.
        UseTimerThread = !wholeStimulus || interval * static_cast<double>(needed) >= 1.0;
      }
      SetStartConditions(dacCount, adcCount);
      if (immediate) VrlState = 1;
    }
  } else {
    // 13.
    SetSequence(physical, dacCount, adcCount, dac, adc, (flags & 1) != 0);
    if (Result == 0 && firstLoad > 0) {
      // The whole stimulus goes into the cache, even if only `firstLoad` samples are sent below.
      // The polling thread sends the rest from there.
      FillDacCache(dacCount, dacSamples, compression, dacTable, 0, FifoCache);
      // A stimulus of fewer than 3 words is extended by repeating its last values. One sample on
      // one channel becomes 3 equal words; one sample on each of two channels becomes 4 words in
      // the order first, second, first, second.
      if (ActiveBoard == kVrl18 && wholeStimulus && firstLoad < 3) {
        if (dacCount == 1) {
          FifoCache[firstLoad] = FifoCache[firstLoad + 1] = FifoCache[firstLoad - 1];
        } else {
          FifoCache[firstLoad] = FifoCache[firstLoad - 2];
          FifoCache[firstLoad + 1] = FifoCache[firstLoad - 1];
        }
        firstLoad += 2;
      }
      WriteToDacFIFO(FifoCache, firstLoad, wholeStimulus, wholeStimulus);
    }
    // Must see the Result of the sequence and of the first load, so no board call may come in
    // between.
    SetStartConditions(dacCount, adcCount);
    // 14.
    if (useThread && VrlState == 2) {
      // The cache becomes the thread's output ring, with `firstLoad` samples already sent. From
      // here until the halt it must not be refilled directly or reallocated.
      int32_t status = ADTimerTask::Start(FifoCache, static_cast<int32_t>(adcTotal), static_cast<int32_t>(dacTotal),
                                          firstLoad, FifoSamples, compression * adcCount, slot, physical, continuous);
      if (status != 0) {
        Result = -1;
        ReportErrorString(Strings::CStr::Z(status == -1   ? "Timer thread: mutex error."
                                           : status == -2 ? "Timer thread failed to start."
                                           : status == -3 ? "Timer thread: allocation error."
                                                          : "Timer thread error."));
        ForceHalt();
        // Set again because the halt has stored its own status in Result.
        Result = -1;
        return false;
      }
    }
    Start_Vrl16and18_Acquisition(ticks, flags);
  }
  // 15.
  LastAvailableTime = RealTime::GetTime();
  LastAvailableCount = -1;
  WaitingForTrigger = (flags & 8) != 0;
  return immediate || VrlState == 2;
}

// ================================================================ running acquisition

namespace {

// The acquisition ends with an error or an overflow: the state moves to 3
// by compare-exchange from the states it may leave. The FIFO polling thread
// only ever leaves acquiring (2): a thread given up by a stop can return
// from its board call after the halt (1) or the close (0), and its late
// change must not undo them. The front's own thread leaves idle (1) or
// acquiring. TRUE when the state is 3 now by this change or was already.
bool MarkStopped() {
  uint8_t from = VrlState.load();
  for (;;) {
    if (from == 3) return true;
    const bool mayLeave = from == 2 || (from == 1 && !HostThreads::InStartedThread());
    if (!mayLeave) return false;
    // A failed exchange reloads `from`, so the loop judges again with the state another thread has
    // just set.
    if (VrlState.compare_exchange_weak(from, 3)) return true;
  }
}

// TRUE on a FIFO polling thread that a stop gave up while it was inside a
// board call (its task no longer runs; no new one starts while it lives):
// it touches nothing more of the front, whose next acquisition may be
// being set up by the main thread meanwhile.
bool GivenUpThread() { return HostThreads::InStartedThread() && !ADTimerTask::IsRunning(); }

// A board status met by GetReadAvailable that ends the acquisition. The
// status is stored and reported only by the one whose change stands: a
// given-up thread's late error neither reaches the halted interface nor is
// left for its next operation.
void FailReadAvailable(int32_t status) {
  // The main thread may report in any state, the polling thread only while an acquisition is on.
  const bool ownState = HostThreads::InStartedThread() ? VrlState.load() == 2 : true;
  if (!ownState || !MarkStopped()) return;
  Result = status;
  ReportError();
}

}  // namespace

// Returns the number of input samples waiting. The FIFO length is also the answer for "closed",
// "failed" and "given up", so a large count alone is no proof of data and the caller has to look
// at the state too. On the Vrl-16 and Vrl-18 the count may be negative just after a start.
int32_t GetReadAvailable() {
  if (VrlState == 0) return VrlBase::FIFOLength;
  if (Result != 0) {
    (void)MarkStopped();  // a stop or close meanwhile wins
    return VrlBase::FIFOLength;
  }
  bool overflow = false;
  int32_t count = 0, flags = 0;
  int32_t status = 0;
  switch (ActiveBoard) {
    case kVrl16: status = Mdk16_GetFIFOOverflow(VrlData, flags); break;
    case kVrl18: status = Mdk18_GetFIFOOverflow(VrlData, flags); break;
    case kVrl1600:
      status = Mdk1600_GetFIFOOverflow(VrlData, flags);
      // Without a transfer running in the framework, each poll has to move the data along, or the
      // count would not grow.
      if (status == 0 && !UseTimerThread) status = Mdk1600_TransferToFIFO(VrlData);
      break;
    case kMdk88: status = mdk88.GetReadAvailable(count, overflow); break;
    default: return VrlBase::FIFOLength;
  }
  // Checked after the board calls, since a stop can have given up this thread while it was inside
  // one of them.
  if (GivenUpThread()) return VrlBase::FIFOLength;
  if (ActiveBoard != kMdk88) overflow = flags != 0;
  if (status != 0) {
    FailReadAvailable(status);
    return VrlBase::FIFOLength;
  }
  if (overflow) {
    // The Mdk 8+8 stops at the first overflow but still delivers its count. The other boards only
    // note the first one and go on to their count; the next poll that still sees it ends the
    // acquisition.
    if (ActiveBoard == kMdk88) {
      (void)MarkStopped();  // a stop or close meanwhile wins
    } else if (Overflowed) {
      (void)MarkStopped();  // a stop or close meanwhile wins
      return VrlBase::FIFOLength;
    }
    Overflowed = true;
  }
  int32_t words = 0;
  switch (ActiveBoard) {
    case kVrl16: status = Mdk16_GetFIFOReadAvailable(VrlData, words); break;
    case kVrl18: status = Mdk18_GetFIFOReadAvailable(VrlData, words); break;
    case kVrl1600: status = Mdk1600_GetFIFOReadAvailable(VrlData, count); break;
    default: break;
  }
  if (GivenUpThread()) return VrlBase::FIFOLength;
  // The last word is held back and, until the first read, so are the pipeline words. Two channels
  // on a Vrl-18 have a pipeline of 7, so 20 words in the FIFO count as 12; after the first read
  // only 1 is taken off.
  if (ActiveBoard == kVrl16 || ActiveBoard == kVrl18) count = words - (FIFOReset ? PipelineLength + 1 : 1);
  if (VrlDebug::DebugStatus == 3) {
    char line[256];
    VrlDebug::DebugTitleAndTime("GetReadAvailable ", line);
    Decode::Integer(count, line, 7);
    Strings::Concat(line, ", ");
    Decode::Integer(VrlState, line, 2);
    if (overflow) Strings::Concat(line, ", overflow");
    if (Overflowed) Strings::Concat(line, ", overflowed");
    VrlDebug::DebugWrite(line);
    if (!HostThreads::InStartedThread()) TermIO::WriteLine(line);
  }
  if (status != 0) {
    FailReadAvailable(status);
    return VrlBase::FIFOLength;
  }
  return count;
}

// Gives the samples available per channel in the caller's terms. The return value is FALSE only
// for an error status; an overflow shows in `running`, and data that stay away in `timeout`.
bool AvailableStimAndSample(int32_t& count, bool& running, bool& timeout) {
  int32_t c;
  if (ADTimerTask::IsRunning()) {
    bool overflow = false;
    // With the thread running, the count comes from its ring; asking the board directly would miss
    // what the thread has already fetched.
    c = ADTimerTask::GetAvailableData(overflow);
    if (overflow) VrlState = 3;
    if (PendingAlert.exchange(false)) WriteError();
  } else {
    c = GetReadAvailable();
  }
  int32_t divisor = 1;
  if (ActiveBoard == kVrl1600 || ActiveBoard == kMdk88) {
    if (c < 0) c = 0;
    divisor = Compression;
  } else if (Vrl16or18()) {
    // The FIFO counts words of all channels: 800 words with 4 channels and compression 2 are 100
    // samples for the caller. The other boards count per channel, so only the compression is taken
    // out there.
    divisor = Compression * ActiveAdcChannels;
  }
  if (divisor < 1) divisor = 1;
  count = c / divisor;
  running = VrlState == 2;
  timeout = false;
  // Stopped without an error status: a FIFO overflow ended it, and the
  // samples after it never come. The caller learns it from `running`; the
  // user from this line, once, whose text the caller may show as well.
  if (StoppedItself() && Result == 0 && !OverflowStopReported) {
    OverflowStopReported = true;
    ReportErrorString("FIFO overflow.");
  }
  if (running) {
    double now = RealTime::GetTime();
    // Only a changed count is progress. It restarts the 5 s and ends the wait for an external
    // trigger, during which no timeout is given.
    if (count > 0 && count != LastAvailableCount) {
      LastAvailableTime = now;
      LastAvailableCount = count;
      WaitingForTrigger = false;
    } else if (!WaitingForTrigger) {
      // A clock that was set back restarts the waiting time instead of stretching it.
      if (now < LastAvailableTime) LastAvailableTime = now;
      else if (now - LastAvailableTime > 5.0) timeout = true;
    }
  }
  return Result == 0;
}

// FALSE can also mean an error, so a caller that loops on this has to look at `running` and
// `timeout` as well.
bool DoneStimAndSample(int32_t needed, bool& running, bool& timeout) {
  int32_t count = 0;
  return AvailableStimAndSample(count, running, timeout) && count >= needed;
}

bool ReadStimAndSample(int32_t adcCount, int32_t samples, bool halt, int16_t* const* adcBuffers,
                       int32_t* delivered) {
  // Assumes the full count at first; only the path through the thread's ring lowers it.
  if (delivered != nullptr) *delivered = std::max(samples, 0);
  if (VrlState == 0 || samples < 1) return true;
  // The read takes samples away, so the next count may equal the old one by chance; -1 makes it
  // count as new.
  LastAvailableCount = -1;
  // An adcCount of 0 accepts whatever was started; another number must be the one given at the
  // start, because the buffers are matched to it.
  if (adcCount != 0 && adcCount != ActiveAdcReadChan) {
    Result = -1;
    ReportErrorString("ReadStimAndSample: conflicting numbers of ADC.");
    return false;
  }
  int32_t compression = std::max(Compression, 1);
  int32_t n = samples;
  if (ActiveBoard == kVrl1600 || ActiveBoard == kMdk88) {
    if (halt) Halt();
    int64_t words = static_cast<int64_t>(compression) * n;
    int32_t reading = std::min(ActiveAdcReadChan, ActiveAdcChannels);
    // On these boards this happens after an output-only burst, whose one input was sampled just to
    // follow the progress.
    bool discard = ActiveAdcChannels > ActiveAdcReadChan;
    int64_t cacheWords = compression > 1 ? reading * words : 0;
    if (discard) cacheWords = std::max(cacheWords, words);
    if (cacheWords > 0 && !EnsureCache(cacheWords)) return false;
    int16_t* table[kTable] = {};
    for (int32_t c = 0; c < ActiveAdcChannels && c < kTable; ++c) {
      if (c < reading) table[c] = compression > 1 ? FifoCache + c * words : adcBuffers[c];
      else table[c] = FifoCache;  // read and thrown away
    }
    int32_t status = ActiveBoard == kMdk88
                         ? mdk88.ReadFromFifo(static_cast<int32_t>(words), table)
                         : Mdk1600_ReadStimAndSample(VrlData, ActiveAdcChannels, static_cast<int32_t>(words), halt,
                                                     table);
    if (status != 0) {
      Result = status;
      ReportError();
      return false;
    }
    if (compression > 1) {
      for (int32_t c = 0; c < reading; ++c) {
        // Each channel has its own region here, so the step between its samples is 1, unlike the
        // interleaved frames below.
        const int16_t* region = FifoCache + c * words;
        if (CompressAverage < 2) VectorInt::CopySkip(region, adcBuffers[c], n, compression, 1);
        else CompressData(region, adcBuffers[c], n, compression, CompressAverage, 1);
      }
    }
    return true;
  }
  // Asked before the halt, which stops the thread. The samples already fetched remain in its ring,
  // and they can be read only through ADTimerTask.
  bool threadWasRunning = ADTimerTask::IsRunning();
  if (halt) Halt();
  ReadFailed = false;
  int32_t channels = std::max(ActiveAdcChannels, 1);
  if (threadWasRunning) {
    // The thread's ring may hold fewer samples than asked: say so.
    ADTimerTask::ReadData(n, compression, CompressAverage, channels, ActiveAdcReadChan, adcBuffers);
    if (delivered != nullptr) *delivered = n;
  } else if (channels == 1 && compression == 1) {
    // One channel without compression needs no sorting and goes straight into the caller's buffer.
    ReadFromAdcFIFO(adcBuffers[0], n);
  } else {
    int64_t words = static_cast<int64_t>(compression) * channels * n;
    if (!EnsureCache(words)) return false;
    ReadFromAdcFIFO(FifoCache, static_cast<int32_t>(words));
    int32_t reading = std::min(ActiveAdcReadChan, channels);
    if (compression < 2 || CompressAverage < 2) {
      // The frame spans all compressed repeats, so only the first sample of each group is copied.
      // Two channels with compression 2 make frames of 4 words: words 0 and 1 are taken, 2 and 3
      // skipped.
      Deinterleave(FifoCache, compression * channels, reading, n, adcBuffers);
    } else {
      for (int32_t c = 0; c < reading; ++c)
        CompressData(FifoCache + c, adcBuffers[c], n, compression, CompressAverage, channels);
    }
  }
  return !ReadFailed;
}

bool AppendToFIFO(int32_t dacCount, int32_t samples, bool last, int16_t* const* dacBuffers) {
  if (VrlState == 0) return false;
  // No output was started, so there is no stimulus that could be continued.
  if (ActiveDacChannels < 1) {
    Result = -1;
    ReportErrorString("No active DAC.");
    return false;
  }
  if (dacCount != 0 && dacCount != ActiveDacWriteChan) {
    Result = -1;
    ReportErrorString("AppendToFIFO: conflicting numbers of DAC.");
    return false;
  }
  int32_t compression = std::max(Compression, 1);
  int16_t* table[kTable] = {};
  if (ActiveBoard == kVrl1600 || ActiveBoard == kMdk88) {
    int64_t words = static_cast<int64_t>(compression) * samples;
    if (compression > 1 && !EnsureCache(words * ActiveDacChannels)) return false;
    for (int32_t c = 0; c < ActiveDacChannels && c < kTable; ++c) {
      table[c] = dacBuffers[c];
      if (compression > 1) {
        // As at the start, each channel gets its own region of compression x samples words.
        ExpandToCache(dacBuffers[c], FifoCache + c * words, samples, compression, 2);
        table[c] = FifoCache + c * words;
      }
    }
    int32_t status = ActiveBoard == kMdk88
                         ? mdk88.AppendToFifo(static_cast<int32_t>(words), table)
                         : Mdk1600_AppendToFIFO(VrlData, ActiveDacChannels, static_cast<int32_t>(words), last, table);
    Result = status;
    if (status != 0) {
      ReportError();
      return false;
    }
    return true;
  }
  int64_t total = static_cast<int64_t>(compression) * ActiveDacChannels * samples;
  if (total < 1) {
    Result = -1;
    ReportErrorString("No DAC data to append.");
    return false;
  }
  // Slots beyond the caller's outputs repeat the first one, just as the start filled the scan.
  for (int32_t c = 0; c < ActiveDacChannels && c < kTable; ++c)
    table[c] = c < ActiveDacWriteChan ? dacBuffers[c] : dacBuffers[0];
  // Without the thread the cache is free to be overwritten. With the thread it is the output ring,
  // and only AppendData knows which part has been sent.
  if (!ADTimerTask::IsRunning()) {
    if (!EnsureCache(total)) return false;
    FillDacCache(ActiveDacChannels, samples, compression, table, 0, FifoCache);
    WriteToDacFIFO(FifoCache, static_cast<int32_t>(total), last, last);
    return Result == 0;
  }
  if (!ADTimerTask::AppendData(samples, compression, ActiveDacChannels, table)) {
    Result = -1;
    ReportErrorString("AD-timer task error.");
    return false;
  }
  return true;
}

// Leaves an idle or closed board alone; both a running and a stopped acquisition are halted.
void Halt() {
  if (VrlState > 1) ForceHalt();
}

// Halts the board even when it is idle. The state becomes 1 whatever the driver answers, and
// Result is overwritten by its status, so a caller that wants to keep an earlier error has to
// store it again.
void ForceHalt() {
  if (VrlState == 0) return;
  // The thread must be out of its transfers before the board is stopped under it.
  ADTimerTask::Stop();
  switch (ActiveBoard) {
    case kVrl16: Result = Mdk16_Stop(VrlData); break;
    case kVrl18: Result = Mdk18_Stop(VrlData); break;
    case kVrl1600: Result = Mdk1600_Stop(VrlData); break;
    case kMdk88: Result = mdk88.Stop(); break;
    default: break;
  }
  VrlState = 1;
}

// Reads interleaved words, at most one FIFO length per call. It returns no status: failures show
// in ReadFailed, which ReadStimAndSample clears before and tests afterwards.
void ReadFromAdcFIFO(int16_t* destination, int32_t count) {
  if (VrlState == 0 || count < 1) return;
  count = std::min(count, VrlBase::FIFOLength);
  if (VrlDebug::DebugStatus == 3) {
    char line[256];
    VrlDebug::DebugTitleAndTime("ReadFromAdcFIFO  ", line);
    Decode::Integer(count, line, 7);
    Strings::Concat(line, ", ");
    Decode::Integer(VrlState, line, 2);
    if (FIFOReset) Strings::Concat(line, ", FIFOReset");
    VrlDebug::DebugWrite(line);
  }
  if (!Vrl16or18()) {
    Result = -1;
    ReadFailed = true;
    ReportErrorString("\"ReadFromAdcFIFO\" not allowed.");
    return;
  }
  // Done once per start: the pipeline words are read into scratch so that the destination begins
  // with the first real sample. Clearing FIFOReset also changes the count in GetReadAvailable, so
  // the two must go together.
  if (FIFOReset) {
    if (PipelineLength > 0) {
      // Large enough for the longest pipeline: 22 channels give 2 x 22 + 3 = 47 words.
      int16_t scratch[2 * 22 + 3 + 64];
      int32_t words = std::min<int32_t>(PipelineLength, sizeof scratch / sizeof scratch[0]);
      Result = ActiveBoard == kVrl18 ? Mdk18_ReadFIFO(VrlData, words, scratch)
                                     : Mdk16_ReadFIFO(VrlData, words, scratch);
      PipelineLength = 0;
      if (Result != 0) {
        FIFOReset = false;
        ReadFailed = true;
        ReportError();
        return;
      }
    }
    FIFOReset = false;
  }
  Result = ActiveBoard == kVrl18 ? Mdk18_ReadFIFO(VrlData, count, destination)
                                 : Mdk16_ReadFIFO(VrlData, count, destination);
  if (Result != 0) {
    ReadFailed = true;
    ReportError();
  }
}

// Sends interleaved samples, at most one FIFO length. The unnamed flag has no effect, and
// `extraWord` matters only on the Vrl-16.
void WriteToDacFIFO(const int16_t* source, int32_t count, bool, bool extraWord) {
  if (VrlState == 0 || count < 1) return;
  if (VrlDebug::DebugStatus == 3) {
    char line[256];
    VrlDebug::DebugTitleAndTime("WriteToDacFIFO   ", line);
    Decode::Integer(count, line, 7);
    Strings::Concat(line, ", ");
    Decode::Integer(VrlState, line, 2);
    if (count > VrlBase::FIFOLength) Strings::Concat(line, ", Count > FIFOLength");
    VrlDebug::DebugWrite(line);
  }
  count = std::min(count, VrlBase::FIFOLength);
  if (ActiveBoard == kVrl18) {
    Result = Mdk18_WriteFIFO(VrlData, count, source);
  } else if (ActiveBoard == kVrl16) {
    Result = Mdk16_WriteFIFO(VrlData, count, source);
    if (Result == 0 && extraWord) {
      // The word behind a complete stimulus repeats its last sample.
      int16_t last = source[count - 1];
      Result = Mdk16_WriteFIFO(VrlData, 1, &last);
    }
  } else {
    Result = -1;
    ReportErrorString("\"WriteToDacFIFO\" not allowed.");
    return;
  }
  if (Result != 0) ReportError();
}

// Makes one sample out of each group of `compression` by averaging its first `average` members;
// `step` is the distance between samples of one channel. With compression 4, average 2 and step 1,
// the group 10, 20, 30, 40 gives 15. The mean is cut towards zero.
void CompressData(const int16_t* source, int16_t* destination, int32_t count, int32_t compression, int32_t average,
                  int32_t step) {
  if (destination == nullptr || source == nullptr) return;
  // At least 1, so the division below is defined, and not more than the group holds.
  int32_t m = std::max(std::min(compression, average), 1);
  int64_t stride = static_cast<int64_t>(compression) * step;
  for (int32_t k = 0; k < count; ++k) {
    int32_t sum = 0;
    const int16_t* s = source + k * stride;
    for (int32_t j = 0; j < m; ++j) sum += s[static_cast<int64_t>(j) * step];
    destination[k] = static_cast<int16_t>(sum / m);
  }
}

namespace {
// The channel count is fixed when compiling. No pointer is tested in the loop, so all destinations
// must be there, which Deinterleave checks before it comes here.
template <int32_t C>
void DeinterleaveFixed(const int16_t* source, int32_t frameWords, int32_t count, int16_t* const* destinations) {
  int16_t* d[C];
  for (int32_t c = 0; c < C; ++c) d[c] = destinations[c];
  for (int32_t k = 0; k < count; ++k) {
    const int16_t* frame = source + static_cast<int64_t>(k) * frameWords;
    for (int32_t c = 0; c < C; ++c) d[c][k] = frame[c];
  }
}
}  // namespace

void Deinterleave(const int16_t* source, int32_t frameWords, int32_t channels, int32_t count,
                  int16_t* const* destinations) {
  if (source == nullptr || destinations == nullptr || count < 1 || channels < 1) return;
  bool complete = std::all_of(destinations, destinations + channels, [](const int16_t* d) { return d != nullptr; });
  // The fixed loops apply only when the frame holds exactly the channels read. Extra channels or
  // compression make it longer, and the general copy below then steps over the rest.
  if (complete && frameWords == channels) {
    switch (channels) {  // the usual channel counts get a loop the compiler can unroll
      case 1: VectorInt::Copy(source, destinations[0], count); return;
      case 2: DeinterleaveFixed<2>(source, frameWords, count, destinations); return;
      case 4: DeinterleaveFixed<4>(source, frameWords, count, destinations); return;
      case 8: DeinterleaveFixed<8>(source, frameWords, count, destinations); return;
      default: break;
    }
  }
  for (int32_t c = 0; c < channels; ++c) VectorInt::CopySkip(source + c, destinations[c], count, frameWords, 1);
}

// ================================================================ single values and bursts

int32_t VoltsToDacUnits(int32_t code, double& volts) {
  double factor = VrlBase::DacUnitsPerVolt[std::clamp(code, 0, VrlBase::kDacCodes - 1)];
  int32_t units;
  if (volts >= VrlBase::MaxOutVolts) units = 32767;
  else if (volts < 0.0 && volts <= VrlBase::MinOutVolts) units = -32768;
  else units = std::clamp(Nearest(volts * factor), -32768, 32767);  // a large factor never flips the sign
  // Hands back the voltage that the rounded units stand for. At 3200 units per volt, 1.0001 V is
  // 3200.32, so 3200 units and exactly 1.0 V.
  volts = factor != 0.0 ? units / factor : 0.0;
  return units;
}

double AdcUnitsToVolts(int32_t code, int32_t units) { return AdcRealUnitsToVolts(code, units); }

double AdcRealUnitsToVolts(int32_t code, double units) {
  return units / VrlBase::AdcUnitsPerVolt[std::clamp(code, 0, VrlBase::kAdcCodes - 1)];
}

// Sets one output and ends a running acquisition by doing so. The Vrl1600 has a call of its own
// for this; the other boards play a short burst through Stim.
void SetDac(int32_t code, int32_t units) {
  if (code < 0 || code > 13 || VrlState == 0) return;
  // analog outputs saturate; digital ports take the word's 16 bits
  int16_t value = code <= 7 ? static_cast<int16_t>(std::clamp(units, -32768, 32767)) : static_cast<int16_t>(units);
  if (ActiveBoard == kVrl1600) {
    FlushCache();
    ForceHalt();
    Result = Mdk1600_SetDac(VrlData, ConvertToVrl1600DacValue(static_cast<int16_t>(code)), value);
    if (Result != 0) ReportError();
    return;
  }
  int16_t samples[8];
  // The Mdk 8+8 gets the value eight times, the other boards once.
  int32_t count = ActiveBoard == kMdk88 ? 8 : 1;
  std::fill(samples, samples + 8, value);
  Stim(code, VrlBase::MinSamplingTime, samples, 8, count);
}

void SetDacReal(int32_t code, double volts) { SetDac(code, VoltsToDacUnits(code, volts)); }

void SetDigital(int32_t code, uint16_t word) {
  // Noted even while the interface is closed, so that ReadDigitalIO can answer with it then.
  if (code == 8) VrlBase::DigitalOutState = word;
  if (VrlState == 0) return;
  if (ActiveBoard == kVrl1600) {
    FlushCache();
    ForceHalt();
    Result = Mdk1600_SetDac(VrlData, ConvertToVrl1600DacValue(static_cast<int16_t>(code)), static_cast<int16_t>(word));
    if (Result != 0) ReportError();
    return;
  }
  // The word may exceed 32767; SetDac keeps its 16 bits for digital codes instead of limiting it.
  SetDac(code, word);
}

void SetDigValue(uint16_t word) { SetDigital(8, word); }
uint16_t GetDigitalOutState() { return VrlBase::DigitalOutState; }

// Plays one sample on all outputs in a single scan, analog outputs first and digital ports behind
// them. FALSE means that the board did not run the burst, which InitInterface takes as a failed
// start.
bool ZeroDacs() {
  VrlBase::DigitalOutState = 0;
  int32_t n = std::clamp(VrlBase::NumberDacChannels, 0, 8);
  int16_t codes[kTable];
  int16_t* rows[kTable];
  for (int32_t i = 0; i < n; ++i) codes[i] = static_cast<int16_t>(i);
  for (int32_t k = 0; k < 6; ++k) codes[n + k] = static_cast<int16_t>(8 + k);
  for (int32_t i = 0; i < n + 6; ++i) {
    rows[i] = AdcBuffer[i];
    // Entries n + 1 and n + 3 carry 0x4000, the others 0; with 4 analog outputs these are entries
    // 5 and 7.
    AdcBuffer[i][0] = (i == n + 1 || i == n + 3) ? 0x4000 : 0;
  }
  int32_t entries = n + 2;
  int32_t inputs = 0;
  switch (ActiveBoard) {
    case kVrl16:
      entries = n + 1;
      // There is only one digital word on this board, so it gets the value that has its own entry
      // on the others, and DigitalOutState follows it.
      AdcBuffer[n][0] = 0x4000;
      VrlBase::DigitalOutState = 0x4000;
      break;
    case kVrl18: entries = n + 2; break;
    case kVrl1600:
      if (ActiveUnits >= 2) {
        entries = n + 4;
        // The two codes are replaced so that entry n + 3, which holds 0x4000, belongs to code 12,
        // the second Qor port, as entry n + 1 belongs to the first.
        codes[n + 2] = 11;
        codes[n + 3] = 12;
      }
      break;
    case kMdk88:
      entries = ActiveUnits >= 2 ? n + 6 : n + 3;
      inputs = ActiveUnits >= 2 ? 2 : 1;
      break;
    default: break;
  }
  int16_t adc[2] = {0, static_cast<int16_t>(VrlBase::NumberAdcChannels / std::max(ActiveUnits, 1))};
  // The output rows use at most the first 14 rows of the scratch table, so the inputs get rows of
  // their own.
  int16_t* adcRows[2] = {AdcBuffer[20], AdcBuffer[21]};
  double interval = VrlBase::MinSamplingTime;
  return PolyStimAndSample(entries, inputs, 1, inputs > 0 ? 1 : 0, 1, codes, adc, interval, rows, adcRows);
}

void SetDacShift(const int32_t* shifts) {
  // Applies only to an open Vrl-18 whose logic mode is 2; in other cases the call has no effect.
  if (ActiveBoard != kVrl18 || LCA_Mode != 2 || VrlState == 0 || shifts == nullptr) return;
  FlushCache();
  Result = Mdk18_SetDACShift(VrlData, shifts);
}

// TRUE with 0 on a closed interface, so FALSE means a real failure. An open board is halted for
// the reading; except on the Vrl1600 the value is the mean of 16 samples.
bool ReadAdc(int32_t code, int32_t& value) {
  value = 0;
  if (VrlState == 0) return true;
  if (ActiveBoard == kVrl1600) {
    FlushCache();
    ForceHalt();
    int16_t word = 0;
    Result = Mdk1600_ReadAdc(VrlData, ConvertToVrl1600AdcValue(static_cast<int16_t>(code)), word);
    if (Result != 0) {
      ReportError();
      return false;
    }
    value = word;
    return true;
  }
  return SampleMean(code, value);
}

double ReadAdcReal(int32_t code) {
  int32_t units = 0;
  // NaN keeps a failed reading from being taken for 0 V.
  if (!ReadAdc(code, units)) return std::numeric_limits<double>::quiet_NaN();
  return AdcUnitsToVolts(code, units);
}

bool ReadDigital(int32_t code, uint16_t& word) {
  word = 0;
  if (VrlState == 0) return true;
  if (ActiveBoard == kVrl1600) {
    int32_t value = 0;
    if (!ReadAdc(code, value)) return false;
    word = static_cast<uint16_t>(value);
    return true;
  }
  double interval = 10e-6;
  // One sample is enough here, since averaging would mix the bits of different words.
  if (!Sample(code, interval, AdcBuffer[0], 18, 1)) return false;  // reported by PolyStimAndSample
  word = static_cast<uint16_t>(AdcBuffer[0][0]);
  return true;
}

bool ReadDigitalIO(uint16_t& word) {
  if (VrlState == 0) {
    word = VrlBase::DigitalOutState;
    return true;
  }
  return ReadDigital(16, word);
}

// Reads inputs 0 to `last` and the digital ports in one go, and refuses while an acquisition runs.
// `digital` needs room for two words unless the board is a Vrl-16 or Vrl-18.
bool ReadAll(double* volts, int32_t last, uint16_t* digital, double interval) {
  if (VrlState == 2 || volts == nullptr || digital == nullptr) return false;
  // A number out of range means all inputs; the next line then limits it to those the board has.
  if (last < 0 || last > 21) last = 21;
  last = std::min(last, VrlBase::NumberAdcChannels - 1);
  int32_t words = Vrl16or18() ? 1 : 2;
  for (int32_t i = 0; i <= last; ++i) volts[i] = 0.0;
  for (int32_t k = 0; k < words; ++k) digital[k] = 0;
  if (VrlState == 0) {
    digital[0] = VrlBase::DigitalOutState;
    return true;
  }
  ForceHalt();
  FlushCache();
  if (ActiveBoard == kVrl1600) {
    int32_t channels[VrlBase::kAdcCodes + 2];
    double raw[VrlBase::kAdcCodes + 2] = {};
    int16_t dig[2] = {};
    for (int32_t i = 0; i <= last; ++i) channels[i] = ConvertToVrl1600AdcValue(static_cast<int16_t>(i));
    // The two digital ports go behind the analog inputs, so the framework is asked for last + 3
    // channels.
    channels[last + 1] = ConvertToVrl1600AdcValue(16);
    channels[last + 2] = ConvertToVrl1600AdcValue(17);
    Result = Mdk1600_ReadAll(VrlData, last + 3, channels, raw, dig);
    if (Result != 0) {
      ReportError();
      return false;
    }
    for (int32_t i = 0; i <= last; ++i) volts[i] = AdcRealUnitsToVolts(i, raw[i]);
    digital[0] = static_cast<uint16_t>(dig[0]);
    digital[1] = static_cast<uint16_t>(dig[1]);
    return true;
  }
  int16_t codes[VrlBase::kAdcCodes + 2];
  int16_t* rows[VrlBase::kAdcCodes + 2];
  int32_t count = 0;
  for (int32_t i = 0; i <= last; ++i) codes[count++] = static_cast<int16_t>(i);
  codes[count++] = 16;
  if (words == 2) codes[count++] = 17;
  for (int32_t i = 0; i < count; ++i) rows[i] = AdcBuffer[i];
  int16_t none[1] = {0};
  if (!PolyStimAndSample(0, count, 0, 17, 0, none, codes, interval, nullptr, rows)) return false;
  // The first of the 17 samples is left out of the mean, as in SampleMean. Here the mean stays a
  // real number and keeps fractions of a unit.
  for (int32_t i = 0; i <= last; ++i) volts[i] = AdcRealUnitsToVolts(i, VectorInt::Mean(AdcBuffer[i] + 1, 16));
  for (int32_t k = 0; k < words; ++k) digital[k] = static_cast<uint16_t>(AdcBuffer[last + 1 + k][0]);
  return true;
}

uint16_t ReadClippingAndClear() {
  if (VrlState == 0) return 0;
  FlushCache();
  int32_t flags = 0;
  uint16_t answer = 0;
  switch (ActiveBoard) {
    case kVrl16:
    case kVrl18:
      Result = ActiveBoard == kVrl16 ? Mdk16_IsClipping(VrlData, flags) : Mdk18_IsClipping(VrlData, flags);
      // These boards tell only whether any input clipped, not which one.
      answer = flags != 0 ? 1 : 0;
      break;
    case kVrl1600:
      Result = Mdk1600_GetClipping(VrlData, flags);
      // Joins two groups of four bits: bits 0 to 3 stay, and bits 16 to 19 move to 4 to 7. Flags
      // of 0x20001 give 0x21.
      answer = static_cast<uint16_t>((flags & 0xF) | ((flags >> 12) & 0xF0));
      break;
    case kMdk88: Result = mdk88.ReadClippingAndClear(answer); break;
    default: break;
  }
  if (Result != 0) {
    ReportError();
    return 0;
  }
  return answer;
}

bool Sample(int32_t code, double& interval, int16_t* buffer, int32_t capacity, int32_t count) {
  // The buffer is passed as output as well, but flag 1 is clear, so an open board plays nothing
  // and a closed one fills it with zeros.
  return DoStimAndSample(0, code, 0, true, interval, buffer, buffer, capacity, 0, count);
}

void Stim(int32_t code, double& interval, int16_t* buffer, int32_t capacity, int32_t count) {
  // Output only: a failure is reported by PolyStimAndSample and fills no buffer.
  (void)DoStimAndSample(code, 0, 1, false, interval, buffer, nullptr, 0, std::min(count, capacity), 0);
}

bool StimAndSample(int32_t outCode, int32_t inCode, double& interval, int16_t* output, int32_t outputCapacity,
                   int16_t* input, int32_t inputCapacity, int32_t count) {
  return DoStimAndSample(outCode, inCode, 1, true, interval, output, input, inputCapacity,
                         std::min(count, outputCapacity), count);
}

// Runs a whole burst and returns when it has ended; TRUE means that the input buffers are filled.
// On failure the acquisition is over and the reason has been reported.
bool PolyStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples, uint16_t flags,
                       const int16_t* dacList, const int16_t* adcList, double& interval, int16_t* const* dacBuffers,
                       int16_t* const* adcBuffers) {
  bool immediate = true;
  // The counts also serve as capacities, with at least 1 for the lists: even with no channel the
  // first list entry may be read, so a list that is not null needs one entry.
  if (!StartStimAndSample(dacCount, adcCount, dacSamples, adcSamples, flags, dacList, std::max(dacCount, 1), adcList,
                          std::max(adcCount, 1), interval, dacBuffers, dacCount, adcBuffers, adcCount, immediate, true,
                          false))
    return false;
  if (immediate) {
    Halt();
    return true;
  }
  bool sampling = adcCount > 0 && adcSamples > 0;
  // An output-only burst is over when as many samples have been counted as were to be played.
  int32_t target = sampling ? adcSamples : dacSamples;
  // The count seen last and when it last moved: data that stop part-way
  // end the burst like data that never came (5 s without a new count, or
  // the board no longer running, ends it with its message). Only a burst
  // started on the external trigger (flag 8) waits for the trigger without
  // a bound; none of the program's bursts asks for it.
  int32_t seen = -1;
  double moved = RealTime::GetTime();
  for (;;) {
    int32_t count = 0;
    bool running = false, timeout = false;
    if (!AvailableStimAndSample(count, running, timeout)) {
      Halt();
      return false;
    }
    // An acquisition ended by an overflow answers the FIFO length as its
    // count: that is no sign of complete data.
    if (count >= target && VrlState != 3) break;
    const double now = RealTime::GetTime();
    // The time restarts with each new count, while waiting for a trigger, and when the clock has
    // been set back.
    if (count != seen || WaitingForTrigger || now < moved) {
      seen = count;
      moved = now;
    } else if (now - moved > 5.0) {
      timeout = true;
    }
    // An overflow also ends up here, because the test for complete data is skipped in state 3.
    if (!running) {
      Result = -1;
      ReportErrorString("Acquisition Failed.");
      Halt();
      return false;
    }
    if (timeout) {
      Result = -1;
      ReportErrorString("Acquisition Timeout.");
      Halt();
      return false;
    }
    if (VrlBase::SpinCursor && Mouse::GetCursorShape() == Mouse::kWait) Mouse::SetWaitOrWatchCursor();
    VrlPollWait::Wait(0.0002);
  }
  // Halts first and then reads; the answer is FALSE if the read failed.
  if (sampling) return ReadStimAndSample(adcCount, adcSamples, true, adcBuffers);
  Halt();
  return true;
}

// Sets the range of one input and returns the code in force, which differs from the request if
// that could not be used. Only the Vrl-18 has ranges; the other boards answer 0.
int32_t SetInputRange(int32_t input, int32_t code) {
  if (input < 0 || input >= std::min(VrlBase::NumberAdcChannels, VrlBase::kAdcCodes)) return 0;
  int32_t p = std::clamp<int32_t>(AdcMappings[input], 0, VrlBase::kAdcCodes - 1);
  if (ActiveBoard != kVrl18) return 0;
  // Nothing is changed during an acquisition, and the range in use is returned.
  if (VrlState <= 1) {
    FlushCache();
    // Codes 1, 2 and 3 stand for gains of 2, 5 and 10; others mean 1 and are stored as 0. Code 2
    // gives 3200 x 5 = 16000 units per volt.
    int32_t gain = code == 1 ? 2 : code == 2 ? 5 : code == 3 ? 10 : 1;
    if (gain == 1) code = 0;
    VrlBase::AdcUnitsPerVolt[p] = 3200.0 * gain;
    AdcRanges[p] = code;
    // On a closed board the range is only stored. InitInterface and Reopen call SetScalingFactors
    // after opening, and that sends it.
    if (VrlState == 1) {
      Result = Mdk18_SetRange(VrlData, AdcRanges);
      if (Result != 0) ReportError();
    }
  }
  return AdcRanges[p];
}

// Starts from 3200 units per volt everywhere, lets the Mdk 8+8 put in its own factors and then
// applies the stored ranges again, so a change of board leaves no old factor behind.
void SetScalingFactors() {
  for (double& f : VrlBase::DacUnitsPerVolt) f = 3200.0;
  for (double& f : VrlBase::AdcUnitsPerVolt) f = 3200.0;
  if (ActiveBoard == kMdk88)
    mdk88.SetScaling(InternalScaling, VrlBase::DacUnitsPerVolt, VrlBase::AdcUnitsPerVolt);
  for (int32_t i = 0; i < std::min(VrlBase::NumberAdcChannels, VrlBase::kAdcCodes); ++i) SetInputRange(i, AdcRanges[i]);
}

void EnableScaling(bool on) {
  // Comes before the new setting, while the old factors still hold.
  FlushCache();
  InternalScaling = on;
  SetScalingFactors();
}

bool ScalingIsEnabled() { return InternalScaling; }

}  // namespace Vrl
