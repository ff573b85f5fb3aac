// The Vrl board simulator: a shared library with the Vrl framework's calls
// (acquisition/interface/VrlFrameworkAbi.h) and the control calls of
// VrlSimControl.h. Every call takes one lock, so the FIFO polling thread and
// the test may call at the same time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/interface/VrlFrameworkAbi.h"
#include "sim/vrl/VrlSimControl.h"

// C linkage keeps each name unmangled, so a program that loads the library at run time finds a
// call by its plain name. The default visibility keeps the calls exported even when the library is
// built with hidden symbols.
#define VRL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Status codes of the simulated framework.
constexpr int32_t kOk = 0;
constexpr int32_t kNoBoard = 1;        // board not responding
constexpr int32_t kNotOpen = 2;
constexpr int32_t kBadArgument = 3;
constexpr int32_t kOutputFull = 4;
constexpr int32_t kNotInitialized = 5;
constexpr int32_t kNotRunning = 6;

constexpr uint32_t kBoardMagic = 0x56524C53u;  // "VRLS"

// This mutex is not recursive. The listeners, the input source and the followed clock all run
// while it is held, so none of them may call back into an exported function that takes it, or the
// thread blocks on itself. The hold procedure is the exception: Held runs it with the lock
// released.
std::mutex gLock;

// Times are in seconds. While virtualOn is false the host's clock rules, and now, step and the
// followed clock have no effect on samples.
struct Clock {
  bool virtualOn = false;
  double now = 0.0;
  double step = 0.0;
  // a clock the virtual one follows (see VrlSim_FollowClock), its last
  // reading and the most the virtual clock moves at one call
  VrlSim_ClockProc follow = nullptr;
  void* followContext = nullptr;
  double followed = 0.0;
  double maxStep = 0.0;
} gClock;

// A steady clock cannot jump back when the host's time of day is set, which would make elapsed
// time negative. Its zero point is arbitrary, so only differences between two readings mean
// anything.
double HostSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Start times are stored as readings of this function. Choose the clock before an acquisition
// starts, or its elapsed time mixes two unrelated time bases.
double Now() { return gClock.virtualOn ? gClock.now : HostSeconds(); }
// Only the two count queries step the clock, and they do so before producing, so the answer
// already holds the samples of that step. With a step of 0.001 s and a slot of 10 microseconds,
// each query finds 100 more words.
void StepClock() {
  if (gClock.virtualOn) gClock.now += gClock.step;
}
// At each count query the virtual clock catches up with the clock it
// follows by the time since the last count query, at most maxStep: what it
// does not catch up is dropped, so a call never has more than maxStep of
// samples to produce. A start of the board takes note of the time without
// moving: the board does not run on between its start and the writing of
// its stimulus, however long the program takes for that.
enum class Follow { None, Count, Start };
void FollowClock(Follow what) {
  if (what == Follow::None || !gClock.virtualOn || gClock.follow == nullptr) return;
  const double t = gClock.follow(gClock.followContext);
  const double elapsed = t - gClock.followed;
  gClock.followed = t;
  // With maxStep 0.25 and 2 s since the last count query, now moves 0.25 s and the other 1.75 s
  // are lost, since followed has already been set to t. A reading that went back leaves now alone,
  // so virtual time does not run backwards here.
  if (what == Follow::Count && elapsed > 0.0) gClock.now += std::min(elapsed, gClock.maxStep);
}
// The choice rests on the call's name alone: "Available" anywhere in it means a count query, and
// an ending of "_Start" means a start. A new driver call whose name fits either pattern would
// touch the followed clock too. The length test keeps the pointer from going before the start of a
// short name.
Follow FollowOf(const char* call) {
  if (std::strstr(call, "Available") != nullptr) return Follow::Count;
  const size_t n = std::strlen(call);
  return n >= 6 && std::strcmp(call + n - 6, "_Start") == 0 ? Follow::Start : Follow::None;
}

// These settings outlive the boards: closing and opening again keeps them, and VrlSim_Reset
// restores the defaults. FIFO lengths and the rack count are copied at open, so a change reaches a
// board or device only when it is next opened.
struct Config {
  int32_t major = 20, minor = 3;
  int32_t vrl18Fifo = 262144;
  int32_t vrl1600Fifo = 1048576;
  int32_t racks = 1;
  // The shift binds tighter than the or, so the upper half holds 840 and the lower half the unit's
  // own number: 840 * 65536 + 17 = 55050257.
  uint32_t serial1 = 840u << 16 | 17, serial2 = 840u << 16 | 18;
  // A positive count falls by one at each failure, so 2 makes two calls fail and the third
  // succeed. A negative count is not decremented and fails until it is set anew. The same holds
  // for openFailures.
  int32_t opticalFailures = 0;
  int32_t openFailures = 0;
  // With 1 no samples are produced at all, with 2 the count queries answer 1000 more than the FIFO
  // length, and with 3 the inputs of the Vrl1600's second rack get no samples while the first
  // rack's go on. Other values change nothing.
  int32_t counterFault = 0;
  int32_t stimulusStartFailure = 0;  // status of the next start that plays an analog output, 0: none
  int32_t stimulusStall = -1;        // input words of the next such acquisition before it stalls, -1: none
  int32_t sampleStartFailure = 0;    // status of the next start that plays no analog output, 0: none
  int32_t overflowQueries = 0;
  int32_t clipping = 0;
  // Each call name holds one waiting failure, so setting a second before the first is used
  // replaces its status.
  std::map<std::string, int32_t> failNext;
  std::map<std::string, int32_t> calls;
  // Kept in samples, not bytes, and 0 until the program asks for a size; then vrl1600Fifo applies.
  int32_t fifoRequest = 0;
  int32_t fifoMemory = 0;  // most samples the Vrl1600 driver can allocate, 0: no limit
} gConfig;

// Counts the call and answers an injected failure, if one waits.
bool Failing(const char* call, int32_t& status) {
  // The count goes up before the look for a failure, so a call that is made to fail is counted as
  // well.
  ++gConfig.calls[call];
  auto it = gConfig.failNext.find(call);
  if (it == gConfig.failNext.end()) return false;
  status = it->second;
  // Erasing makes the failure strike once. The status has to be copied out first, because the
  // iterator is invalid afterwards.
  gConfig.failNext.erase(it);
  return true;
}
// A driver call that hangs (see VrlSim_HoldCall): the hold procedure runs on
// the caller's thread before the call takes the simulator's lock, so that
// the other threads' calls go on meanwhile. Its non-zero answer is the
// call's status (counted like an injected failure).
struct Hold {
  std::string call;
  VrlSim_HoldProc proc = nullptr;
  void* context = nullptr;
} gHold;
int32_t Held(const char* call) {
  // The procedure and its context are copied under the lock and used after it is released, so
  // another thread can replace or remove the hold while this call is still hanging in the old one.
  VrlSim_HoldProc proc = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (gHold.proc == nullptr || gHold.call != call) return 0;
    proc = gHold.proc;
    context = gHold.context;
  }
  const int32_t status = proc(context);
  if (status != 0) {
    // A non-zero answer makes VRL_CALL return before it reaches Failing, so the call is counted
    // here. With a zero answer Failing counts it, and either way it counts once.
    std::lock_guard<std::mutex> guard(gLock);
    ++gConfig.calls[call];
  }
  return status;
}
// The macro is not enclosed in a block, so the lock guard it declares lasts to the end of the
// function that uses it; it must come first there, and once. The clock is followed before an
// injected failure is looked up, so a count query that is made to fail still uses up the elapsed
// time.
#define VRL_CALL(name)                      \
  if (const int32_t held = Held(name)) return held; \
  std::lock_guard<std::mutex> guard(gLock); \
  FollowClock(FollowOf(name));              \
  {                                         \
    int32_t injected = 0;                   \
    if (Failing(name, injected)) return injected; \
  }

// Devices on the digital ports (see VrlSimControl.h).
struct Devices {
  // A null procedure means no such device. Each context is handed back unchanged to its own
  // procedure, and its owner must keep it valid until the procedure is replaced or VrlSim_Reset
  // drops it.
  VrlSim_DigitalListener listener = nullptr;
  void* listenerContext = nullptr;
  VrlSim_InputSource source = nullptr;
  void* sourceContext = nullptr;
  VrlSim_AnalogListener analog = nullptr;
  void* analogContext = nullptr;
  VrlSim_StartListener start = nullptr;
  void* startContext = nullptr;
} gDevices;

// The time the output being produced goes out (-1: none, the clock's time
// then): a stimulus's words go out at their own sample slots, not at the
// time of the catch-up that produces them.
double gOutputTime = -1;

// The kind tells the listener how channels are numbered: 0 and 1 are the Vrl16 and Vrl18 with
// outputs 0 to 3, and 2 is the Vrl1600 with outputs 0 to 7 across its racks.
void NotifyAnalog(int32_t kind, int32_t channel, int16_t value) {
  if (gDevices.analog != nullptr)
    gDevices.analog(gDevices.analogContext, kind, channel, value, gOutputTime >= 0 ? gOutputTime : Now());
}

// A start that waits for a trigger is reported when it is armed, with the time of arming.
// VrlSim_Trigger later moves the start time without reporting again.
void NotifyStart(int32_t kind, double time) {
  if (gDevices.start != nullptr) gDevices.start(gDevices.startContext, kind, time);
}

void NotifyDigital(int32_t kind, int32_t port, uint16_t word) {
  if (gDevices.listener != nullptr) gDevices.listener(gDevices.listenerContext, kind, port, word, Now());
}

// The time of the sample being produced (-1: none, the clock's time then):
// samples produced in one catch-up keep their own times, so devices on the
// inputs see the sample interval.
double gSampleTime = -1;

// The loop-back is the value the input has with nothing attached, so a source can return it for
// inputs it does not drive. Clipping also asks through here, with input -1 and a loop-back of 0,
// whether a device holds the clipping flag.
int16_t AskInput(int32_t kind, int32_t input, int16_t loopback) {
  if (gDevices.source == nullptr) return loopback;
  return gDevices.source(gDevices.sourceContext, kind, input, loopback, gSampleTime >= 0 ? gSampleTime : Now());
}

// The argument is 64 bits wide so that a sample times its gain arrives whole: 7000 at gain 5 is
// 35000 and becomes 32767 instead of wrapping to a negative value.
int16_t Saturate(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Range codes 0 to 3 stand for gains of 1, 2, 5 and 10. An unknown code counts as gain 1.
int32_t Gain(int32_t code) {
  switch (code) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 10;
    default: return 1;
  }
}

// ---------------------------------------------------------------- Vrl16/18

struct Slot {
  int32_t out = -1;  // -1 none, 0..3 analog output, 8 main digital port, 9 amplifier port
  int32_t in = 0;    // 0..7 analog input, 16 digital input
};

// One acquisition of a Vrl16 or Vrl18. Time runs in slots of ticks * tick seconds, and each slot
// may send one output word and takes one input word, as the sequence lays down; the sequence
// repeats for as long as the board runs.
struct Board {
  int32_t kind = 0;  // 0 Vrl16, 1 Vrl18
  bool initialized = false;
  int32_t fifoLength = 16383;
  double tick = 1e-6;
  std::vector<Slot> sequence;
  int32_t ticks = 0;
  bool running = false, output = false, waitTrigger = false, triggered = false;
  double start = 0.0;
  // Counts input words since the start, without the pipeline words placed ahead of them. Its
  // remainder by the sequence length picks the slot, so any change to it outside the loop in
  // Produce must be by whole frames.
  int64_t produced = 0;
  int64_t stallAt = -1;  // the input words this acquisition produces before it stalls, -1: no stall
  std::deque<int16_t> outFifo, inFifo;
  int16_t dac[4] = {};
  uint16_t digital = 0, amplifier = 0;
  bool overflow = false;
  int32_t clipping = 0;
  int32_t ranges[22] = {};
  int32_t shifts[8] = {};
  int32_t outputWords = 0;
  int16_t lastWritten = 0;
};

// The key is the address of the caller's board memory and the map owns the board. The caller must
// pass that same address to every later call; a copy of the memory at another address is not
// found.
std::map<void*, std::unique_ptr<Board>> gBoards;
// The control calls get no board address, so they act on the board of each kind that was opened
// last. These pointers own nothing and must be cleared before their board is freed.
Board* gLastBoard[2] = {nullptr, nullptr};

// Only these eight bytes of the caller's memory are written, at open. Lookups go by the address
// and do not read them back.
struct BoardRecord {  // what the simulator keeps in the caller's board memory
  uint32_t magic;
  uint32_t kind;
};

// A board opened as the other kind gives null, so a Vrl18 call on a Vrl16's memory answers "not
// open" and does not read the board by the wrong rules.
Board* Find(void* record, int32_t kind) {
  if (record == nullptr) return nullptr;
  auto it = gBoards.find(record);
  if (it == gBoards.end() || it->second->kind != kind) return nullptr;
  return it->second.get();
}

// Without a source, analog inputs read the analog outputs back, four by four: input 5 reads output
// 1. The digital input reads the last digital output word and has neither gain nor clipping.
int16_t BoardInput(Board& b, int32_t in) {
  if (in >= 16) return AskInput(b.kind, 16, static_cast<int16_t>(b.digital));
  int64_t v = static_cast<int64_t>(AskInput(b.kind, in, b.dac[in % 4])) * (b.kind == 1 ? Gain(b.ranges[in]) : 1);
  int16_t s = Saturate(v);
  // A value exactly at either end counts as clipped too, since a source that has already limited
  // its signal returns just that value. Input 3 sets bit 3, which is 8, and the bits gather until
  // Clipping reads them.
  if (s != v || s == 32767 || s == -32768) b.clipping |= 1 << in;
  return s;
}

// The value stays on the output after its slot, so loop-back inputs read it until another word for
// that output goes out. A slot without an output, -1, changes nothing and tells nobody.
void BoardOutput(Board& b, int32_t out, int16_t value) {
  if (out >= 0 && out < 4) {
    b.dac[out] = value;
    NotifyAnalog(b.kind, out, value);
  } else if (out == 8) {
    b.digital = static_cast<uint16_t>(value);
  } else if (out == 9) {
    b.amplifier = static_cast<uint16_t>(value);
  }
  if (out == 8 || out == 9) NotifyDigital(b.kind, out, static_cast<uint16_t>(value));
}

// No thread runs the acquisition. Each call that feeds, reads or asks after the FIFOs first comes
// here, and the slots due since the last visit are worked off in one go, up to the present time.
// The caller must hold the lock.
void Produce(Board& b) {
  if (!b.running || b.sequence.empty() || b.ticks < 1) return;
  if (b.waitTrigger && !b.triggered) return;
  if (gConfig.counterFault == 1) return;
  double slot = b.ticks * b.tick;
  // The small addend keeps a slot that has just ended from being missed through rounding: 0.001 s
  // in slots of 10 microseconds may divide to a hair under 100, which the floor alone would turn
  // into 99.
  int64_t target = static_cast<int64_t>(std::floor((Now() - b.start) / slot + 1e-9));
  if (b.stallAt >= 0) target = std::min(target, b.stallAt);
  int64_t n = static_cast<int64_t>(b.sequence.size());
  int64_t behind = target - b.produced;
  if (behind > 2LL * b.fifoLength + 2 * n) {  // far behind: the input FIFO overflowed anyway
    b.overflow = true;
    // On a Vrl16 with four slots and 50000 words behind, (50000 - 32766) / 4 * 4 gives 17232
    // skipped words. The 32768 left are still about twice the FIFO length, enough to fill it, and
    // the loop's work stays bounded however long the program was away.
    int64_t skip = (behind - 2LL * b.fifoLength) / n * n;  // whole frames, so the slots stay in step
    b.produced += skip;
  }
  while (b.produced < target) {
    const Slot& s = b.sequence[static_cast<size_t>(b.produced % n)];
    // The Vrl16 takes a word only when the next one is in the FIFO (hence the
    // word it needs behind a complete stimulus).
    if (b.output && s.out >= 0 && b.outFifo.size() >= (b.kind == 0 ? 2u : 1u)) {
      // The output goes out at the beginning of its slot and before the slot's input is taken, so
      // a loop-back input in the same slot already sees the new value.
      gOutputTime = b.start + static_cast<double>(b.produced) * slot;
      BoardOutput(b, s.out, b.outFifo.front());
      gOutputTime = -1;
      b.outFifo.pop_front();
    }
    // A sample carries the time at the end of its slot: with slots of 10 microseconds, word 0 is
    // sampled 10 microseconds after the start.
    gSampleTime = b.start + static_cast<double>(b.produced + 1) * slot;
    int16_t v = BoardInput(b, s.in);
    gSampleTime = -1;
    // When the FIFO is full the new word is dropped and the old ones stay. The slot still counts
    // as produced, so time goes on and the loss is a gap behind the words already waiting.
    if (static_cast<int32_t>(b.inFifo.size()) < b.fifoLength) b.inFifo.push_back(v);
    else b.overflow = true;
    ++b.produced;
  }
}

// Unpacks one sequence word. On the Vrl16 the channel numbers are stored inverted: 0x1F has 7 in
// the input bits and 3 in the output bits, which means input 0 and output 0. Bit 5 picks the
// digital input and bit 6 the digital port instead, so each Vrl16 slot has an output.
Slot DecodeWord(int32_t kind, uint32_t w) {
  Slot s;
  if (kind == 0) {
    s.in = (w & 0x20) ? 16 : static_cast<int32_t>(7 - (w & 7));
    s.out = (w & 0x40) ? 8 : static_cast<int32_t>(3 - ((w >> 3) & 3));
  } else {
    // The Vrl18 keeps the input in bits 7 to 10 and the output in bits 11 to 13, not inverted.
    // 0x2080 gives input 1 and output code 4, the amplifier port. Codes 6 and 7 mean no output,
    // and input codes from 8 up all mean the digital input.
    uint32_t in = (w >> 7) & 0xF;
    s.in = in >= 8 ? 16 : static_cast<int32_t>(in);
    uint32_t out = (w >> 11) & 7;
    s.out = out < 4 ? static_cast<int32_t>(out) : out == 4 ? 9 : out == 5 ? 8 : -1;
  }
  return s;
}

int32_t StatusText(int32_t status, char* text, int32_t capacity) {
  if (text == nullptr || capacity < 1) return kBadArgument;
  const char* t;
  switch (status) {
    case kOk: t = "No error."; break;
    case kNoBoard: t = "Board not responding."; break;
    case kNotOpen: t = "Board not open."; break;
    case kBadArgument: t = "Invalid argument."; break;
    case kOutputFull: t = "Output FIFO full."; break;
    case kNotInitialized: t = "Board not initialized."; break;
    case kNotRunning: t = "Acquisition not running."; break;
    case kVrlOpticalLinkDown: t = "Optical link down."; break;
    default: t = "Unknown error."; break;
  }
  // strncpy leaves no terminator when the text is longer than the buffer, so the last byte is set
  // to zero afterwards. With a capacity of 5, "No error." arrives as "No e".
  std::strncpy(text, t, static_cast<size_t>(capacity - 1));
  text[capacity - 1] = 0;
  return kOk;
}

// Numbers 0 to 2 count as PCI boards and 0x10000 to 0x10002 as USB boards. Any other number
// answers "not responding" before an injected open failure is used up.
int32_t OpenBoard(int32_t kind, void* record, int32_t number) {
  if (record == nullptr) return kBadArgument;
  bool pci = number >= 0 && number <= 2;
  bool usb = number >= 0x10000 && number <= 0x10002;
  if (!pci && !usb) return kNoBoard;
  if (gConfig.openFailures != 0) {
    if (gConfig.openFailures > 0) --gConfig.openFailures;
    return kNoBoard;
  }
  auto b = std::make_unique<Board>();
  b->kind = kind;
  b->tick = kind == 0 ? 1e-6 : 1.25e-6;
  b->fifoLength = kind == 0 ? 16383 : gConfig.vrl18Fifo;
  BoardRecord r{kBoardMagic, static_cast<uint32_t>(kind)};
  std::memcpy(record, &r, sizeof r);
  // The raw pointer is taken before the move, which leaves b empty. The board itself does not move
  // in memory, so the pointer stays good.
  gLastBoard[kind] = b.get();
  gBoards[record] = std::move(b);
  return kOk;
}

int32_t CloseBoard(int32_t kind, void* record) {
  Board* b = Find(record, kind);
  if (b == nullptr) return kNotOpen;
  // Compared and cleared before the erase frees the board. If another board of this kind was
  // opened later, that one stays the last board.
  if (gLastBoard[kind] == b) gLastBoard[kind] = nullptr;
  gBoards.erase(record);
  return kOk;
}

// Empties both FIFOs for a new run. StartBoard does not do this, so words left from the previous
// run would otherwise come first in the next. The sequence, the sampling interval and the output
// values stay as they are.
int32_t InitAcquisition(Board* b) {
  if (b == nullptr) return kNotOpen;
  b->running = false;
  b->outFifo.clear();
  b->inFifo.clear();
  b->overflow = false;
  b->outputWords = 0;
  return kOk;
}

// A refused call leaves the previous sequence in place, because the arguments are checked before
// the clear. The words are decoded by the board's kind, so the same number means different
// channels on a Vrl16 and a Vrl18.
int32_t SetSequence(Board* b, int32_t count, const uint32_t* words) {
  if (b == nullptr) return kNotOpen;
  if (count < 1 || count > 64 || words == nullptr) return kBadArgument;
  b->sequence.clear();
  for (int32_t i = 0; i < count; ++i) b->sequence.push_back(DecodeWord(b->kind, words[i]));
  return kOk;
}

int32_t StartBoard(Board* b, int32_t trigger, int32_t output) {
  if (b == nullptr) return kNotOpen;
  if (!b->initialized) return kNotInitialized;
  if (b->sequence.empty() || b->ticks < 1) return kBadArgument;
  bool stimulus = false;
  // What counts as a stimulus is an analog output slot in the sequence, not the output argument. A
  // sequence with only digital outputs is a sample start for the injected failures below.
  for (const Slot& s : b->sequence) stimulus = stimulus || (s.out >= 0 && s.out < 4);
  b->stallAt = -1;
  if (stimulus && gConfig.stimulusStartFailure != 0) {
    const int32_t status = gConfig.stimulusStartFailure;
    gConfig.stimulusStartFailure = 0;
    return status;
  }
  if (!stimulus && gConfig.sampleStartFailure != 0) {
    const int32_t status = gConfig.sampleStartFailure;
    gConfig.sampleStartFailure = 0;
    return status;
  }
  if (stimulus && gConfig.stimulusStall >= 0) {
    // The stall moves from the settings to this one acquisition, so the next start runs freely
    // again. It counts input words without the pipeline words.
    b->stallAt = gConfig.stimulusStall;
    gConfig.stimulusStall = -1;
  }
  int32_t n = static_cast<int32_t>(b->sequence.size());
  // The count of filler words the reader finds ahead of the first real sample: 5 on the Vrl16, and
  // on the Vrl18 5 for a single slot or 2 * n + 3, so 11 for four slots. A reader that does not
  // drop them has its samples shifted by that many slots.
  int32_t pipeline = b->kind == 0 ? 5 : (n >= 2 ? 2 * n + 3 : 5);
  for (int32_t i = 0; i < pipeline; ++i) b->inFifo.push_back(kVrlSimPipelineWord);
  b->running = true;
  b->output = output != 0;
  b->waitTrigger = trigger != 0;
  b->triggered = false;
  b->start = Now();
  b->produced = 0;
  // The listener is told last, when the start time it is given already holds for the board.
  NotifyStart(b->kind, b->start);
  return kOk;
}

int32_t WriteFifo(Board* b, int32_t count, const int16_t* samples) {
  if (b == nullptr) return kNotOpen;
  if (count < 0 || (count > 0 && samples == nullptr)) return kBadArgument;
  // Slots already due are worked off before the new words go in. This frees room, and it keeps the
  // new words from being played in slots that lay before the write.
  Produce(*b);
  // The output FIFO holds one word more than the input FIFO: room for the
  // Vrl16's word behind a complete stimulus.
  if (static_cast<int64_t>(b->outFifo.size()) + count > b->fifoLength + 1) return kOutputFull;
  b->outFifo.insert(b->outFifo.end(), samples, samples + count);
  b->outputWords += count;
  // A write of no words leaves the last written word as it was.
  if (count > 0) b->lastWritten = samples[count - 1];
  return kOk;
}

// The count includes the pipeline words still unread. This is the call that moves a virtual clock,
// so a program that only reads and does not ask for the count sees no new samples on it.
int32_t ReadAvailable(Board* b, int32_t* count) {
  if (b == nullptr || count == nullptr) return kNotOpen;
  StepClock();
  Produce(*b);
  *count = static_cast<int32_t>(b->inFifo.size());
  if (gConfig.counterFault == 2) *count = b->fifoLength + 1000;
  return kOk;
}

int32_t ReadFifo(Board* b, int32_t count, int16_t* samples) {
  if (b == nullptr) return kNotOpen;
  if (count < 0 || (count > 0 && samples == nullptr)) return kBadArgument;
  Produce(*b);
  // Asking for more words than are waiting is no error: the call still answers kOk, so the caller
  // must go by the count it asked for beforehand.
  int32_t n = std::min(count, static_cast<int32_t>(b->inFifo.size()));
  std::copy(b->inFifo.begin(), b->inFifo.begin() + n, samples);
  b->inFifo.erase(b->inFifo.begin(), b->inFifo.begin() + n);
  std::fill(samples + n, samples + count, int16_t{0});  // reading an empty FIFO gives zeros
  return kOk;
}

int32_t Overflow(Board* b, int32_t* flags) {
  if (b == nullptr || flags == nullptr) return kNotOpen;
  Produce(*b);
  bool o = b->overflow;
  // Asking clears the flag, so one overflow is reported once. An injected overflow is counted per
  // query and does not touch the board.
  b->overflow = false;
  if (gConfig.overflowQueries > 0) {
    --gConfig.overflowQueries;
    o = true;
  }
  *flags = o ? 1 : 0;
  return kOk;
}

int32_t Clipping(Board* b, int32_t* flags) {
  if (b == nullptr || flags == nullptr) return kNotOpen;
  Produce(*b);
  *flags = b->clipping | gConfig.clipping;
  // a device on the ports may hold the clipping flag (the amplifier's
  // clipping detector; on the Vrl16 also the small EEPROM's data-out line)
  if (AskInput(b->kind, -1, 0) != 0) *flags |= 1;
  b->clipping = 0;
  gConfig.clipping = 0;
  return kOk;
}

int32_t StopBoard(Board* b) {
  if (b == nullptr) return kNotOpen;
  // Words due up to this moment are produced before the board stops; afterwards Produce returns at
  // once and they would be missing. Both FIFOs are kept, so the samples can still be read.
  Produce(*b);
  b->running = false;
  return kOk;
}

// The interval is per slot, not per frame. On a Vrl18, 8 ticks of 1.25 microseconds make 10
// microseconds a word, so with four slots each channel is sampled every 40 microseconds.
int32_t SetTicks(Board* b, int32_t ticks) {
  if (b == nullptr) return kNotOpen;
  if (ticks < 1) return kBadArgument;
  b->ticks = ticks;
  return kOk;
}

// ---------------------------------------------------------------- Vrl1600

struct Channel {
  // 1 is an output and 0 an input. The same channel number may exist in both directions, so
  // lookups need the two together.
  int32_t direction = 0;
  int32_t channel = 0;
  double offset = 0.0;
  std::deque<int16_t> queue;  // outputs: waiting samples; inputs: unread samples
};

// One Vrl1600 system with one or two racks. Unlike a Board it has a queue for each channel and
// counts frames, in which every channel set up has one turn. Rack 0 uses dac 0 to 3 and digital 0
// to 2, rack 1 the entries behind them.
struct Device {
  bool initialized = false;
  int32_t racks = 1;
  int32_t fifoLength = 1048576;
  std::vector<Channel> channels;
  double interval = 0.0;
  bool running = false, waitTrigger = false, triggered = false;
  double start = 0.0;
  int64_t frames = 0;
  int16_t dac[8] = {};
  uint16_t digital[6] = {};
  bool overflow = false;
  int32_t clipping = 0;
  int32_t updates = 0;
};

std::unique_ptr<Device> gDevice;  // one Vrl1600 system
// Only the address matters, not the value. As the tag outlives the device, a handle kept after
// closing is refused while no device is open, and is accepted again once one is opened.
int32_t gHandleTag = 0;           // the address handed out as handle

Device* FindDevice(VrlHandle h) {
  if (h != &gHandleTag || !gDevice) return nullptr;
  return gDevice.get();
}

// A rack has four analog outputs but eight analog inputs, so channel 5 lies in rack 1 as an output
// and in rack 0 as an input. The digital ports come three to a rack in both directions.
int32_t Rack(int32_t direction, int32_t ch) {
  if (direction == 1) return ch < 8 ? ch / 4 : (ch - kVrlFirstDigitalOut) / 3;
  return ch < 16 ? ch / 8 : (ch - kVrlFirstDigitalIn) / 3;
}

int16_t DeviceInput(Device& d, int32_t ch) {
  if (ch >= kVrlFirstDigitalIn) {
    int32_t k = ch - kVrlFirstDigitalIn;  // fast, user, amplifier per rack
    int32_t rack = k / 3, port = k % 3;
    // The digital inputs run fast, user, amplifier while the outputs run fast, amplifier, user, so
    // the last two change places. The user input of rack 1 is k = 4 and reads digital[5].
    int32_t outPort = port == 0 ? 0 : port == 1 ? 2 : 1;  // outputs: fast, amplifier, user
    if (rack >= d.racks) return 0;
    return AskInput(2, ch, static_cast<int16_t>(d.digital[rack * 3 + outPort]));
  }
  if (ch < 0 || ch >= 16) return 0;
  int32_t rack = ch / 8;
  if (rack >= d.racks) return 0;
  int16_t v = AskInput(2, ch, d.dac[rack * 4 + (ch % 8) % 4]);
  // The clipping word has four bits for each rack, the second rack's starting at bit 16, and two
  // inputs share a bit. Input 13 is number 5 of rack 1, so it sets bit 1 + 16 = 17; input 9 sets
  // the same one.
  if (v == 32767 || v == -32768) d.clipping |= 1 << ((ch % 8) % 4 + 16 * rack);
  return v;
}

void DeviceOutput(Device& d, int32_t ch, int16_t value) {
  if (ch >= 0 && ch < 8) {
    d.dac[ch] = value;
    NotifyAnalog(2, ch, value);
  } else if (ch >= kVrlFirstDigitalOut && ch < kVrlFirstDigitalOut + 6) {
    d.digital[ch - kVrlFirstDigitalOut] = static_cast<uint16_t>(value);
    NotifyDigital(2, ch, static_cast<uint16_t>(value));
  }
}

// The Vrl1600's counterpart of Produce: it works off the frames due since the last visit and needs
// the lock held.
void DeviceProduce(Device& d) {
  if (!d.running || d.interval <= 0.0) return;
  if (d.waitTrigger && !d.triggered) return;
  if (gConfig.counterFault == 1) return;
  int64_t target = static_cast<int64_t>(std::floor((Now() - d.start) / d.interval + 1e-9));
  if (target - d.frames > 2LL * d.fifoLength + 2) {  // far behind: the inputs overflowed anyway
    d.overflow = true;
    // Frames can be skipped in any number, since each holds all channels and there is no position
    // in a sequence to keep. Twice the FIFO length remains, enough to fill the input queues.
    d.frames = target - 2LL * d.fifoLength;
  }
  // Channels in the order of their time offsets, outputs before inputs at the same offset.
  std::vector<Channel*> order;
  for (auto& c : d.channels) order.push_back(&c);
  // In this order an input reads the output of its own frame back when both have the same offset.
  // The stable sort leaves channels that are equal in both respects in the order of their setup.
  std::stable_sort(order.begin(), order.end(), [](const Channel* a, const Channel* b) {
    if (a->offset != b->offset) return a->offset < b->offset;
    return a->direction > b->direction;
  });
  for (; d.frames < target; ++d.frames) {
    for (Channel* c : order) {
      if (c->direction == 1) {
        // An output whose queue has run dry keeps its last value, and listeners hear nothing more
        // of it.
        if (!c->queue.empty()) {
          gOutputTime = d.start + static_cast<double>(d.frames) * d.interval;
          DeviceOutput(d, c->channel, c->queue.front());
          gOutputTime = -1;
          c->queue.pop_front();
        }
      } else {
        if (gConfig.counterFault == 3 && Rack(0, c->channel) == 1) continue;
        gSampleTime = d.start + static_cast<double>(d.frames + 1) * d.interval;
        int16_t v = DeviceInput(d, c->channel);
        gSampleTime = -1;
        if (static_cast<int32_t>(c->queue.size()) < d.fifoLength) c->queue.push_back(v);
        else d.overflow = true;
      }
    }
  }
}

Channel* FindChannel(Device& d, int32_t direction, int32_t ch) {
  for (auto& c : d.channels)
    if (c.direction == direction && c.channel == ch) return &c;
  return nullptr;
}

// Refuses channels of a rack that is not there. With one rack, analog outputs 0 to 3 and inputs 0
// to 7 pass, while output 4 and input 8 do not.
bool ValidChannel(const Device& d, int32_t direction, int32_t ch) {
  if (direction == 1) {
    if (ch >= 0 && ch < 8) return ch / 4 < d.racks;
    return ch >= kVrlFirstDigitalOut && ch < kVrlFirstDigitalOut + 3 * d.racks;
  }
  if (ch >= 0 && ch < 16) return ch / 8 < d.racks;
  return ch >= kVrlFirstDigitalIn && ch < kVrlFirstDigitalIn + 3 * d.racks;
}

}  // namespace

// ---------------------------------------------------------------- Vrl16 and Vrl18

// The calls the two boards share, for prefix P and board kind K.
#define VRL_BOARD_CALLS(P, K)                                                                   \
  VRL_EXPORT int32_t P##_Open(void* board, int32_t number) {                                  \
    VRL_CALL(#P "_Open") return OpenBoard(K, board, number);                                   \
  }                                                                                           \
  VRL_EXPORT int32_t P##_Close(void* board) { VRL_CALL(#P "_Close") return CloseBoard(K, board); } \
  VRL_EXPORT int32_t P##_InitializeAcquisition(void* board) {                                 \
    VRL_CALL(#P "_InitializeAcquisition") return InitAcquisition(Find(board, K));             \
  }                                                                                           \
  VRL_EXPORT int32_t P##_SetSequence(void* board, int32_t count, const uint32_t* words) {     \
    VRL_CALL(#P "_SetSequence") return SetSequence(Find(board, K), count, words);             \
  }                                                                                           \
  VRL_EXPORT int32_t P##_Start(void* board, int32_t trigger, int32_t output, int32_t, int32_t) { \
    VRL_CALL(#P "_Start") return StartBoard(Find(board, K), trigger, output);                 \
  }                                                                                           \
  VRL_EXPORT int32_t P##_WriteFIFO(void* board, int32_t count, const int16_t* samples) {      \
    VRL_CALL(#P "_WriteFIFO") return WriteFifo(Find(board, K), count, samples);               \
  }                                                                                           \
  VRL_EXPORT int32_t P##_GetFIFOReadAvailable(void* board, int32_t* count) {                  \
    VRL_CALL(#P "_GetFIFOReadAvailable") return ReadAvailable(Find(board, K), count);         \
  }                                                                                           \
  VRL_EXPORT int32_t P##_ReadFIFO(void* board, int32_t count, int16_t* samples) {             \
    VRL_CALL(#P "_ReadFIFO") return ReadFifo(Find(board, K), count, samples);                 \
  }                                                                                           \
  VRL_EXPORT int32_t P##_GetFIFOOverflow(void* board, int32_t* flags) {                       \
    VRL_CALL(#P "_GetFIFOOverflow") return Overflow(Find(board, K), flags);                   \
  }                                                                                           \
  VRL_EXPORT int32_t P##_IsClipping(void* board, int32_t* flags) {                            \
    VRL_CALL(#P "_IsClipping") return Clipping(Find(board, K), flags);                        \
  }                                                                                           \
  VRL_EXPORT int32_t P##_Stop(void* board) { VRL_CALL(#P "_Stop") return StopBoard(Find(board, K)); } \
  VRL_EXPORT int32_t P##_GetStatusText(void*, int32_t status, char* text, int32_t capacity) { \
    std::lock_guard<std::mutex> guard(gLock);                                                 \
    return StatusText(status, text, capacity);                                                \
  }

// The second argument is the board kind used throughout: the index into gLastBoard and the kind
// handed to the device procedures. The full names, such as "Vrl16_Open", are what VrlSim_FailNext,
// VrlSim_HoldCall and VrlSim_CallCount take. GetStatusText takes the lock itself, so it is not
// held, failed or counted.
VRL_BOARD_CALLS(Vrl16, 0)
VRL_BOARD_CALLS(Vrl18, 1)

VRL_EXPORT int32_t Vrl16_GetStructureSize() { return 64; }
// StartBoard refuses a board that has not been through here. Opening makes a new board, so this is
// needed again after each open.
VRL_EXPORT int32_t Vrl16_Initialize(void* board) {
  VRL_CALL("Vrl16_Initialize")
  Board* b = Find(board, 0);
  if (b == nullptr) return kNotOpen;
  b->initialized = true;
  return kOk;
}
VRL_EXPORT int32_t Vrl16_SetSamplingInterval(void* board, int32_t ticks) {
  VRL_CALL("Vrl16_SetSamplingInterval")
  return SetTicks(Find(board, 0), ticks);
}

VRL_EXPORT int32_t Vrl18_GetStructureSize() { return 96; }
VRL_EXPORT int32_t Vrl18_Initialize(void* board, int32_t mode) {
  VRL_CALL("Vrl18_Initialize")
  Board* b = Find(board, 1);
  if (b == nullptr) return kNotOpen;
  // The mode is checked for its range but not kept; the simulated board behaves the same in all
  // three.
  if (mode < 0 || mode > 2) return kBadArgument;
  b->initialized = true;
  return kOk;
}
VRL_EXPORT int32_t Vrl18_GetFIFOSize(void* board, int32_t* size) {
  VRL_CALL("Vrl18_GetFIFOSize")
  Board* b = Find(board, 1);
  if (b == nullptr || size == nullptr) return kNotOpen;
  *size = b->fifoLength;
  return kOk;
}
VRL_EXPORT int32_t Vrl18_SetSamplingInterval(void* board, int32_t ticks, int32_t) {
  VRL_CALL("Vrl18_SetSamplingInterval")
  return SetTicks(Find(board, 1), ticks);
}
VRL_EXPORT int32_t Vrl18_SetRange(void* board, const int32_t* codes) {
  VRL_CALL("Vrl18_SetRange")
  Board* b = Find(board, 1);
  if (b == nullptr || codes == nullptr) return kNotOpen;
  // Copies all 22 codes, so the caller's array must be that long. Samples use the first eight, one
  // for each analog input, and the change holds from the next word produced.
  std::memcpy(b->ranges, codes, sizeof b->ranges);
  return kOk;
}
VRL_EXPORT int32_t Vrl18_SetDACShift(void* board, const int32_t* shifts) {
  VRL_CALL("Vrl18_SetDACShift")
  Board* b = Find(board, 1);
  if (b == nullptr || shifts == nullptr) return kNotOpen;
  // Eight values are read from the caller. They are kept for VrlSim_Shift and do not alter the
  // output values.
  std::memcpy(b->shifts, shifts, sizeof b->shifts);
  return kOk;
}
VRL_EXPORT int32_t Vrl18_SetExternalTriggerMode(void* board, int32_t, int32_t) {
  VRL_CALL("Vrl18_SetExternalTriggerMode")
  return Find(board, 1) == nullptr ? kNotOpen : kOk;
}

// ---------------------------------------------------------------- Vrl1600

VRL_EXPORT int32_t Vrl_GlobalConfig(VrlGlobalConfig* config) {
  VRL_CALL("Vrl_GlobalConfig")
  if (config == nullptr || config->fifoBytes < 4096) return kBadArgument;
  // Four bytes make one sample here, so the smallest request allowed, 4096 bytes, gives 1024
  // samples. Only Vrl_OpenDevice reads the request, so it has to come before the open.
  gConfig.fifoRequest = config->fifoBytes / 4;
  return kOk;
}
VRL_EXPORT int32_t Vrl_OpenDevice(int32_t type, int32_t number, int32_t, VrlHandle* handle) {
  VRL_CALL("Vrl_OpenDevice")
  if (handle == nullptr || type != 2) return kBadArgument;
  if (number != 0 || gConfig.openFailures != 0) {
    if (gConfig.openFailures > 0) --gConfig.openFailures;
    return kNoBoard;
  }
  // Opening again throws the earlier device away with its channels and unread samples. The handle
  // is the same address, so an older copy then reaches the new device.
  gDevice = std::make_unique<Device>();
  gDevice->racks = gConfig.racks;
  gDevice->fifoLength = gConfig.fifoRequest > 0 ? gConfig.fifoRequest : gConfig.vrl1600Fifo;
  // The driver takes the FIFO from the host's memory: short of it, it opens
  // with what it got.
  if (gConfig.fifoMemory > 0) gDevice->fifoLength = std::min(gDevice->fifoLength, gConfig.fifoMemory);
  *handle = &gHandleTag;
  return kOk;
}
// The handle is not looked at, so the driver's version can be asked for before a device is open.
VRL_EXPORT int32_t Vrl_GetVersions(VrlHandle, VrlVersionRecord* record, int32_t, int32_t) {
  VRL_CALL("Vrl_GetVersions")
  if (record == nullptr) return kBadArgument;
  record->major = gConfig.major;
  record->minor = gConfig.minor;
  return kOk;
}
VRL_EXPORT int32_t Vrl_InitDevice(VrlHandle handle, VrlInitRecord* record) {
  VRL_CALL("Vrl_InitDevice")
  Device* d = FindDevice(handle);
  if (d == nullptr || record == nullptr) return kNotOpen;
  // The link failure is checked before the device is marked, so after it the device is still
  // uninitialized and the program has to call again before Vrl_Start accepts it.
  if (gConfig.opticalFailures != 0) {
    if (gConfig.opticalFailures > 0) --gConfig.opticalFailures;
    return kVrlOpticalLinkDown;
  }
  d->initialized = true;
  return kOk;
}
// The second serial number is all ones when the device was opened with one rack, which is how a
// caller tells that the other rack is absent.
VRL_EXPORT int32_t Vrl_GetSerialNumbers(VrlHandle handle, int32_t, uint32_t* rack1, uint32_t* rack2, int32_t) {
  VRL_CALL("Vrl_GetSerialNumbers")
  Device* d = FindDevice(handle);
  if (d == nullptr || rack1 == nullptr || rack2 == nullptr) return kNotOpen;
  *rack1 = gConfig.serial1;
  *rack2 = d->racks > 1 ? gConfig.serial2 : 0xFFFFFFFFu;
  return kOk;
}
VRL_EXPORT int32_t Vrl_GetDeviceInfo(VrlHandle handle, VrlDeviceInfo* info) {
  VRL_CALL("Vrl_GetDeviceInfo")
  Device* d = FindDevice(handle);
  if (d == nullptr || info == nullptr) return kNotOpen;
  if (!d->initialized) return kNotInitialized;
  // The size given is twice the length in samples that each channel's queue can hold: 1048576
  // samples are reported as 2097152.
  info->fifoSize = 2 * d->fifoLength;
  info->dacCount = 4 * d->racks;
  info->adcCount = 8 * d->racks;
  return kOk;
}
VRL_EXPORT int32_t Vrl_UpdateNow(VrlHandle handle, int32_t) {
  VRL_CALL("Vrl_UpdateNow")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  ++d->updates;
  DeviceProduce(*d);
  return kOk;
}
VRL_EXPORT int32_t Vrl_GetState(VrlHandle handle, VrlStateRecord* state) {
  VRL_CALL("Vrl_GetState")
  Device* d = FindDevice(handle);
  if (d == nullptr || state == nullptr) return kNotOpen;
  DeviceProduce(*d);
  if (state->question == kVrlStateOverflow) {
    bool o = d->overflow;
    // Both questions clear what they report, so an overflow or a clipped input is seen by one
    // query and the next starts afresh.
    d->overflow = false;
    if (gConfig.overflowQueries > 0) {
      --gConfig.overflowQueries;
      o = true;
    }
    state->answer = o ? kVrlOverflowBits : 0;
  } else if (state->question == kVrlStateClipping) {
    state->clipping = d->clipping | gConfig.clipping;
    d->clipping = 0;
    gConfig.clipping = 0;
  } else {
    return kBadArgument;
  }
  return kOk;
}
VRL_EXPORT int32_t Vrl_GetDataAvailable(VrlHandle handle, int32_t, VrlChannelData* entry, int32_t) {
  VRL_CALL("Vrl_GetDataAvailable")
  Device* d = FindDevice(handle);
  if (d == nullptr || entry == nullptr) return kNotOpen;
  // The clock steps at each query, so asking for several channels in turn moves it once for each,
  // and the later answers may include more frames than the first.
  StepClock();
  DeviceProduce(*d);
  Channel* c = FindChannel(*d, 0, entry->channel);
  // A channel that is not set up as an input answers 0 with kOk, not an error.
  entry->value = c == nullptr ? 0 : static_cast<int32_t>(c->queue.size());
  if (gConfig.counterFault == 2) entry->value = d->fifoLength + 1000;
  return kOk;
}
VRL_EXPORT int32_t Vrl_ReadWriteFIFO(VrlHandle handle, int32_t count, VrlChannelData* entries) {
  VRL_CALL("Vrl_ReadWriteFIFO")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  if (count < 0 || (count > 0 && entries == nullptr)) return kBadArgument;
  DeviceProduce(*d);
  // The entries are carried out one after another. If one is refused, those before it have already
  // been written or read, so a caller cannot simply repeat the whole list.
  for (int32_t i = 0; i < count; ++i) {
    VrlChannelData& e = entries[i];
    Channel* c = FindChannel(*d, e.direction, e.channel);
    if (c == nullptr || e.value < 0 || (e.value > 0 && e.buffer == nullptr)) return kBadArgument;
    if (e.direction == 1) {
      if (static_cast<int64_t>(c->queue.size()) + e.value > d->fifoLength) return kOutputFull;
      c->queue.insert(c->queue.end(), e.buffer, e.buffer + e.value);
    } else {
      for (int32_t k = 0; k < e.value; ++k) {
        if (c->queue.empty()) {
          e.buffer[k] = 0;
          continue;
        }
        e.buffer[k] = c->queue.front();
        c->queue.pop_front();
      }
    }
  }
  return kOk;
}
VRL_EXPORT int32_t Vrl_AsyncIO(VrlHandle handle, int32_t count, VrlChannelData* entries) {
  VRL_CALL("Vrl_AsyncIO")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  if (count < 1 || entries == nullptr) return kBadArgument;
  for (int32_t i = 0; i < count; ++i) {
    VrlChannelData& e = entries[i];
    if (!ValidChannel(*d, e.direction, e.channel)) return kBadArgument;
    // Works on the channels at once, past the queues, and needs no channel setup. In list order,
    // an input behind an output in the same call reads the new value back.
    if (e.direction == 1) DeviceOutput(*d, e.channel, static_cast<int16_t>(e.value));
    else e.value = DeviceInput(*d, e.channel);
  }
  return kOk;
}
VRL_EXPORT int32_t Vrl_Stop(VrlHandle handle, int32_t) {
  VRL_CALL("Vrl_Stop")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  DeviceProduce(*d);
  d->running = false;
  return kOk;
}
VRL_EXPORT int32_t Vrl_CloseDevice(VrlHandle handle) {
  VRL_CALL("Vrl_CloseDevice")
  if (FindDevice(handle) == nullptr) return kNotOpen;
  gDevice.reset();
  return kOk;
}
VRL_EXPORT int32_t Vrl_GetStatusText(VrlHandle, int32_t status, char* text, int32_t capacity) {
  std::lock_guard<std::mutex> guard(gLock);
  return StatusText(status, text, capacity);
}
VRL_EXPORT int32_t Vrl_ResetChannels(VrlHandle handle) {
  VRL_CALL("Vrl_ResetChannels")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  d->running = false;
  // The queues go with the channels, so unread samples and waiting stimulus words are lost. The
  // device stays initialized.
  d->channels.clear();
  return kOk;
}
VRL_EXPORT int32_t Vrl_SetChannels(VrlHandle handle, int32_t count, VrlChannelSetup* setup) {
  VRL_CALL("Vrl_SetChannels")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  if (count < 1 || setup == nullptr) return kBadArgument;
  // The new channels start with empty queues, so a stimulus has to be written after this call and
  // not before it.
  d->channels.clear();
  double interval = setup[0].baseInterval * setup[0].multiplier;
  for (int32_t i = 0; i < count; ++i) {
    const VrlChannelSetup& s = setup[i];
    if (!ValidChannel(*d, s.direction, s.channel)) return kBadArgument;
    // The periods are compared exactly, without a tolerance. Channels must therefore give factors
    // whose product is the same number to the last bit, which equal factors do.
    if (s.baseInterval * s.multiplier != interval || interval <= 0.0) return kBadArgument;
    // a channel's slot must lie inside the sample period of its rack
    if (s.timeOffset < 0.0 || s.timeOffset >= interval) return kBadArgument;
    Channel c;
    c.direction = s.direction;
    c.channel = s.channel;
    c.offset = s.timeOffset;
    d->channels.push_back(std::move(c));
  }
  d->interval = interval;
  return kOk;
}
VRL_EXPORT int32_t Vrl_UpdateChannels(VrlHandle handle) {
  VRL_CALL("Vrl_UpdateChannels")
  return FindDevice(handle) == nullptr ? kNotOpen : kOk;
}
VRL_EXPORT int32_t Vrl_Start(VrlHandle handle, VrlStartRecord* record) {
  VRL_CALL("Vrl_Start")
  Device* d = FindDevice(handle);
  if (d == nullptr || record == nullptr) return kNotOpen;
  if (!d->initialized) return kNotInitialized;
  if (d->channels.empty()) return kBadArgument;
  // The queues are not emptied here, so a stimulus written between the channel setup and the start
  // plays from frame 0. Inputs left unread from an earlier run also stay ahead of the new ones.
  d->running = true;
  d->waitTrigger = record->trigger != 0;
  d->triggered = false;
  d->start = Now();
  d->frames = 0;
  d->overflow = false;
  NotifyStart(2, d->start);
  return kOk;
}
VRL_EXPORT int32_t Vrl_SingleScan(VrlHandle handle, int32_t count, VrlScanEntry* entries) {
  VRL_CALL("Vrl_SingleScan")
  Device* d = FindDevice(handle);
  if (d == nullptr) return kNotOpen;
  if (count < 1 || entries == nullptr) return kBadArgument;
  int32_t frames = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!ValidChannel(*d, entries[i].direction, entries[i].channel) || entries[i].buffer == nullptr) return kBadArgument;
    // The longest entry sets the number of frames and shorter ones drop out early: with an output
    // of 3 values and an input of 5, the last two samples are taken with the third output value
    // still standing.
    frames = std::max(frames, entries[i].count);
  }
  // A running acquisition ends here, since the scan drives the same outputs. The scan takes no
  // simulated time, so devices see all its frames at one moment.
  d->running = false;
  for (int32_t k = 0; k < frames; ++k) {
    // All outputs of a frame go out before any input is read, whatever their order in the list, so
    // each sample belongs to the outputs of its own frame.
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].direction == 1 && k < entries[i].count) DeviceOutput(*d, entries[i].channel, entries[i].buffer[k]);
    for (int32_t i = 0; i < count; ++i)
      if (entries[i].direction == 0 && k < entries[i].count) entries[i].buffer[k] = DeviceInput(*d, entries[i].channel);
  }
  return kOk;
}

// ---------------------------------------------------------------- control

VRL_EXPORT void VrlSim_SetDigitalListener(VrlSim_DigitalListener listener, void* context) {
  // The procedure and its context change together under the lock, so no call can pair a new
  // procedure with the old context. A null listener detaches the device.
  std::lock_guard<std::mutex> lock(gLock);
  gDevices.listener = listener;
  gDevices.listenerContext = context;
}

VRL_EXPORT void VrlSim_SetAnalogListener(VrlSim_AnalogListener listener, void* context) {
  std::lock_guard<std::mutex> lock(gLock);
  gDevices.analog = listener;
  gDevices.analogContext = context;
}

VRL_EXPORT void VrlSim_SetStartListener(VrlSim_StartListener listener, void* context) {
  std::lock_guard<std::mutex> lock(gLock);
  gDevices.start = listener;
  gDevices.startContext = context;
}

VRL_EXPORT void VrlSim_SetInputSource(VrlSim_InputSource source, void* context) {
  std::lock_guard<std::mutex> lock(gLock);
  gDevices.source = source;
  gDevices.sourceContext = context;
}

VRL_EXPORT void VrlSim_Reset() {
  std::lock_guard<std::mutex> guard(gLock);
  // Brings back the state after loading: settings, call counts and waiting failures go, the host's
  // clock rules again and the devices are detached. Board memory and handles the program still
  // holds then answer "not open".
  gConfig = Config();
  gClock = Clock();
  gBoards.clear();
  gLastBoard[0] = gLastBoard[1] = nullptr;
  gDevice.reset();
  gDevices = Devices();
  gHold = Hold();
}
VRL_EXPORT void VrlSim_HoldCall(const char* call, VrlSim_HoldProc hold, void* context) {
  std::lock_guard<std::mutex> guard(gLock);
  // There is one hold at a time, and it stays for every call of that name until it is replaced. A
  // null name or procedure just removes it.
  gHold = Hold();
  if (call == nullptr || hold == nullptr) return;
  gHold.call = call;
  gHold.proc = hold;
  gHold.context = context;
}
VRL_EXPORT void VrlSim_SetVirtualClock(int32_t on, double step) {
  std::lock_guard<std::mutex> guard(gLock);
  // The virtual time itself is not set back, so turning the clock off and on again goes on from
  // where it stood.
  gClock.virtualOn = on != 0;
  gClock.step = step;
}
VRL_EXPORT void VrlSim_FollowClock(VrlSim_ClockProc clock, void* context, double maxStep) {
  std::lock_guard<std::mutex> guard(gLock);
  gClock.follow = clock;
  gClock.followContext = context;
  gClock.maxStep = std::max(maxStep, 0.0);
  // The reading is taken now so that the first count query measures from here and not from the
  // followed clock's zero. Naming a clock turns the virtual clock on, while removing it leaves the
  // virtual clock on and standing, apart from its steps.
  gClock.followed = clock != nullptr ? clock(context) : 0.0;
  if (clock != nullptr) gClock.virtualOn = true;
}
VRL_EXPORT void VrlSim_Advance(double seconds) {
  std::lock_guard<std::mutex> guard(gLock);
  // Only the time moves; the samples appear when the next call brings a board up to date. While
  // the host's clock rules nothing is seen of this.
  gClock.now += seconds;
}
VRL_EXPORT double VrlSim_Now() {
  std::lock_guard<std::mutex> guard(gLock);
  return Now();
}
VRL_EXPORT void VrlSim_SetDriverVersion(int32_t major, int32_t minor) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.major = major;
  gConfig.minor = minor;
}
VRL_EXPORT void VrlSim_SetFifoSize(int32_t kind, int32_t samples) {
  std::lock_guard<std::mutex> guard(gLock);
  if (kind == 1) gConfig.vrl18Fifo = samples;
  if (kind == 2) gConfig.vrl1600Fifo = samples;
}
VRL_EXPORT void VrlSim_SetRacks(int32_t racks, uint32_t serial1, uint32_t serial2) {
  std::lock_guard<std::mutex> guard(gLock);
  // Racks are limited to 1 or 2, the most the device's arrays hold. The rack count takes effect at
  // the next open, but the serial numbers are read at each query.
  gConfig.racks = std::clamp(racks, 1, 2);
  gConfig.serial1 = serial1;
  gConfig.serial2 = serial2;
}
VRL_EXPORT void VrlSim_SetOpticalLinkFailures(int32_t count) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.opticalFailures = count;
}
VRL_EXPORT void VrlSim_SetOpenFailures(int32_t count) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.openFailures = count;
}
VRL_EXPORT void VrlSim_SetCounterFault(int32_t fault) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.counterFault = fault;
}
VRL_EXPORT void VrlSim_FailNextStimulusStart(int32_t status) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.stimulusStartFailure = status;
}
VRL_EXPORT void VrlSim_FailNextSampleStart(int32_t status) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.sampleStartFailure = status;
}
VRL_EXPORT void VrlSim_StallNextStimulus(int32_t words) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.stimulusStall = words;
}
VRL_EXPORT void VrlSim_InjectOverflow(int32_t queries) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.overflowQueries = queries;
}
VRL_EXPORT void VrlSim_InjectClipping(int32_t flags) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.clipping = flags;
}
VRL_EXPORT void VrlSim_FailNext(const char* call, int32_t status) {
  std::lock_guard<std::mutex> guard(gLock);
  // The name need not have been called yet; the failure waits for it. A status of 0 also waits,
  // and then the call answers success without having done its work.
  if (call != nullptr) gConfig.failNext[call] = status;
}
VRL_EXPORT int32_t VrlSim_CallCount(const char* call) {
  std::lock_guard<std::mutex> guard(gLock);
  if (call == nullptr) return 0;
  auto it = gConfig.calls.find(call);
  return it == gConfig.calls.end() ? 0 : it->second;
}
VRL_EXPORT int32_t VrlSim_Trigger() {
  std::lock_guard<std::mutex> guard(gLock);
  double now = Now();
  int32_t released = 0;
  for (Board* b : gLastBoard)
    if (b != nullptr && b->running && b->waitTrigger && !b->triggered) {
      b->triggered = true;
      // The start moves to the moment of the trigger, so the time spent waiting produces no
      // samples and the first slot begins now. The result counts the acquisitions released and is
      // 0 when none was waiting.
      b->start = now;
      ++released;
    }
  if (gDevice && gDevice->running && gDevice->waitTrigger && !gDevice->triggered) {
    gDevice->triggered = true;
    gDevice->start = now;
    ++released;
  }
  return released;
}
VRL_EXPORT int32_t VrlSim_Output(int32_t kind, int32_t channel) {
  std::lock_guard<std::mutex> guard(gLock);
  if (kind == 0 || kind == 1) {
    Board* b = gLastBoard[kind];
    if (b == nullptr) return 0;
    // Brought up to date first, so a stimulus word already due is seen although the program has
    // made no call since. Analog values come back signed, digital words as 0 to 65535.
    Produce(*b);
    if (channel >= 0 && channel < 4) return b->dac[channel];
    if (channel == 8) return b->digital;
    if (channel == 9) return b->amplifier;
    return 0;
  }
  if (!gDevice) return 0;
  DeviceProduce(*gDevice);
  if (channel >= 0 && channel < 8) return gDevice->dac[channel];
  if (channel >= kVrlFirstDigitalOut && channel < kVrlFirstDigitalOut + 6) return gDevice->digital[channel - kVrlFirstDigitalOut];
  return 0;
}
VRL_EXPORT int32_t VrlSim_Ranges(int32_t input) {
  std::lock_guard<std::mutex> guard(gLock);
  Board* b = gLastBoard[1];
  // -1 stands for no open Vrl18 or an input outside 0 to 21, since 0 is itself a range code.
  return b != nullptr && input >= 0 && input < 22 ? b->ranges[input] : -1;
}
VRL_EXPORT int32_t VrlSim_Shift(int32_t dac) {
  std::lock_guard<std::mutex> guard(gLock);
  Board* b = gLastBoard[1];
  return b != nullptr && dac >= 0 && dac < 8 ? b->shifts[dac] : -1;
}
VRL_EXPORT int32_t VrlSim_SequenceLength(int32_t kind) {
  std::lock_guard<std::mutex> guard(gLock);
  Board* b = (kind == 0 || kind == 1) ? gLastBoard[kind] : nullptr;
  return b == nullptr ? 0 : static_cast<int32_t>(b->sequence.size());
}
VRL_EXPORT void VrlSim_SetFifoMemory(int32_t samples) {
  std::lock_guard<std::mutex> guard(gLock);
  gConfig.fifoMemory = std::max(samples, 0);
}
VRL_EXPORT int32_t VrlSim_FifoRequest() {
  std::lock_guard<std::mutex> guard(gLock);
  return gConfig.fifoRequest;
}
VRL_EXPORT int32_t VrlSim_OutputWords(int32_t kind) {
  std::lock_guard<std::mutex> guard(gLock);
  Board* b = (kind == 0 || kind == 1) ? gLastBoard[kind] : nullptr;
  // Counts the words accepted since acquisition was last initialized, whether played or still
  // waiting.
  return b == nullptr ? 0 : b->outputWords;
}
VRL_EXPORT int32_t VrlSim_LastOutputWord(int32_t kind) {
  std::lock_guard<std::mutex> guard(gLock);
  Board* b = (kind == 0 || kind == 1) ? gLastBoard[kind] : nullptr;
  return b == nullptr ? 0 : b->lastWritten;
}
