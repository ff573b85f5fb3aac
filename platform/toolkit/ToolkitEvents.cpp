/*
 * Keeps one queue of posted input and hands it out as events, mouse-tracking steps and polled
 * state. Posting only queues; the mouse, button, modifier and key variables change when an input
 * is taken and passed to `Apply`, so the polled answers follow the program's progress through the
 * queue. Taking an input for the event loop or a tracking loop first moves the virtual clock to
 * its tick, which fires the timers due on the way, then removes and applies it. With a real clock
 * the backend is pumped instead and timers fire only where `RunTimers` is called.
 */
#include "platform/toolkit/ToolkitEvents.h"

#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace ToolkitEvents {

using namespace ToolkitTypes;

namespace {

enum class Kind { Down, Up, Move, Wheel, KeyDn, KeyUpK, Quit, Suspend };

// One queued input. `where`, `ch`, `vkey` and `wheel` matter only to some kinds; for Suspend, `ch`
// carries the direction: 1 for resume, 0 for suspend. `tick` is an absolute time, not a delay.
struct Input {
  Kind kind = Kind::Move;
  Point where;
  uint16_t mods = 0;
  uint8_t ch = 0;
  uint8_t vkey = 0;
  bool repeat = false;
  int16_t wheel = 0;  // notches of a wheel turn, positive away from the user
  uint32_t tick = 0;
};

// Kept in posting order and not sorted by tick. Inputs may be taken from the middle, so code that
// erases works with indexes.
std::deque<Input> gQueue;
uint32_t gVirtualTicks = 0;
Point gMouse{100, 100};
Point gPressed{100, 100};  // where the button last went down
bool gButton = false;
int32_t gWheel = 0;  // wheel notches not yet taken
uint16_t gMods = 0;  // modifier keys of the last input (without btnState)
// One bit per virtual key. The 16 bytes hold keys 0 to 127, which is why the posting functions cut
// key codes to seven bits before `Apply` indexes this array.
uint8_t gKeys[16] = {};
bool gBackground = false;
QuitHandler gQuit = nullptr;

// `next` is the absolute tick of the next call. `running` and `removed` are flags because a
// procedure may remove timers or enter an event loop while `RunTimers` is still walking the list.
struct Timer {
  int32_t id = 0;
  uint32_t next = 0;
  uint32_t interval = 0;
  TimerProc proc = nullptr;
  void* user = nullptr;
  bool running = false;
  bool removed = false;
};
std::vector<Timer> gTimers;
// Starts at 1, since `InstallTimer` answers 0 for failure.
int32_t gNextTimerId = 1;

bool Virtual() { return ToolkitBackend::Active().virtualClock; }

uint32_t Now() { return Virtual() ? gVirtualTicks : ToolkitBackend::Active().ticks(); }

void Pump(uint32_t wait) {
  const auto& ops = ToolkitBackend::Active();
  if (!ops.virtualClock && ops.pump) ops.pump(wait);
}

// Moves the virtual clock to `target`, firing timers at their deadlines.
void AdvanceTo(uint32_t target) {
  // Steps from deadline to deadline, so each procedure sees the clock at its own time. From 0 to
  // 35 with a timer due at 10 and then every 20, the clock stops at 10 and 30 and ends at 35.
  // Running timers are passed over as in `RunTimers`; otherwise a call from inside a procedure
  // would find the same deadline again and again.
  if (!Virtual()) return;
  for (int guard = 0; guard < 1000000; ++guard) {
    bool found = false;
    uint32_t next = 0;
    for (const Timer& t : gTimers)
      if (!t.removed && !t.running && t.next <= target && (!found || t.next < next)) {
        next = t.next;
        found = true;
      }
    if (!found) break;
    gVirtualTicks = std::max(gVirtualTicks, next);
    RunTimers();
  }
  // The maximum keeps the clock from going back when the target is already past, or when a
  // procedure has moved the clock further itself.
  gVirtualTicks = std::max(gVirtualTicks, target);
}

void Apply(const Input& in) {
  switch (in.kind) {
    case Kind::Down:
      gMouse = in.where;
      gPressed = in.where;
      gButton = true;
      gMods = in.mods;
      break;
    case Kind::Up:
      gMouse = in.where;
      gButton = false;
      gMods = in.mods;
      break;
    // A posted movement carries no modifiers, so `gMods` keeps the value of the last key or button
    // input.
    case Kind::Move:
      gMouse = in.where;
      break;
    case Kind::Wheel:
      gWheel += in.wheel;
      break;
    case Kind::KeyDn:
      gMods = in.mods;
      // Key code 53 sets bit 5 of byte 6 (53 / 8 = 6, remainder 5); the release clears the same
      // bit.
      gKeys[in.vkey / 8] = static_cast<uint8_t>(gKeys[in.vkey / 8] | (1u << (in.vkey % 8)));
      break;
    case Kind::KeyUpK:
      gMods = in.mods;
      gKeys[in.vkey / 8] = static_cast<uint8_t>(gKeys[in.vkey / 8] & ~(1u << (in.vkey % 8)));
      break;
    case Kind::Suspend:
      gBackground = in.ch == 0;
      break;
    case Kind::Quit:
      break;
  }
}

int16_t KindOf(const Input& in) {
  switch (in.kind) {
    case Kind::Down: return mouseDown;
    case Kind::Up: return mouseUp;
    case Kind::KeyDn: return in.repeat ? autoKey : keyDown;
    case Kind::KeyUpK: return keyUp;
    case Kind::Quit: return kHighLevelEvent;
    case Kind::Suspend: return osEvt;
    case Kind::Move:
    case Kind::Wheel: return nullEvent;
  }
  return nullEvent;
}

// Called after `Apply` when the input is taken, but without it when the input is only peeked at;
// `gButton` may then still show the state before this input.
EventRecord ToEvent(const Input& in) {
  EventRecord e;
  e.what = KindOf(in);
  // An input due at tick 5 but taken at 20 is stamped 20. One peeked at ahead of its time keeps
  // its own later tick.
  e.when = std::max(in.tick, Now());
  e.where = in.where;
  // `btnState` means that the button is up, so a press leaves it clear whatever `gButton` says.
  e.modifiers = static_cast<uint16_t>(in.mods | (in.kind == Kind::Down ? 0 : (gButton ? 0 : btnState)));
  switch (in.kind) {
    case Kind::KeyDn:
    // The character goes in the low byte and the key code in the next: character 0x0D with key
    // 0x24 gives 0x240D.
    case Kind::KeyUpK: e.message = uint32_t(in.ch) | (uint32_t(in.vkey) << 8); break;
    case Kind::Quit: e.message = kAEQuitApplication; break;
    case Kind::Suspend: e.message = (suspendResumeMessage << 24) | (in.ch ? resumeFlag : 0); break;
    default: break;
  }
  // Needed for a peeked release: it has not been applied, so `gButton` can still be true and the
  // line above would leave `btnState` out.
  if (in.kind == Kind::Up) e.modifiers = static_cast<uint16_t>(in.mods | btnState);
  return e;
}

uint32_t PostTick(uint32_t atTick) { return atTick == 0 ? Now() : atTick; }

void Post(const Input& in) { gQueue.push_back(in); }

// High-level events are tested with their own mask constant; other kinds use bit `what`, and kinds
// outside 0 to 15 have no bit in the 16-bit mask.
bool InMask(uint16_t mask, int16_t what) {
  if (what == kHighLevelEvent) return (mask & highLevelEventMask) != 0;
  return what >= 0 && what < 16 && (mask & (1u << what));
}

// Movements and wheel turns are not events of their own: the event loop
// sees the mouse position, a held menu the wheel (`TakeWheel`).
bool IsMotion(const Input& in) { return in.kind == Kind::Move || in.kind == Kind::Wheel; }

// Takes pending mouse movements and wheel turns at the head of the queue.
void TakeMoves() {
  while (!gQueue.empty() && IsMotion(gQueue.front())) {
    Input in = gQueue.front();
    AdvanceTo(in.tick);
    gQueue.pop_front();
    Apply(in);
  }
}

// Takes or peeks at the first input whose kind is in the mask, passing over others: with only key
// presses in the mask, a press queued behind a mouse-down is found and the mouse-down stays.
// Peeking neither moves the clock nor applies the event, though movements at the head are taken in
// both cases.
bool FindInput(uint16_t mask, bool remove, EventRecord& event) {
  TakeMoves();
  for (size_t i = 0; i < gQueue.size(); ++i) {
    const Input& in = gQueue[i];
    if (IsMotion(in) || !InMask(mask, KindOf(in))) continue;
    // The copy outlives the erase below; `Apply` and `ToEvent` both need the input after it has
    // left the queue.
    Input copy = in;
    if (remove) {
      AdvanceTo(copy.tick);
      gQueue.erase(gQueue.begin() + static_cast<ptrdiff_t>(i));
      Apply(copy);
    }
    event = ToEvent(copy);
    return true;
  }
  return false;
}

// Index of the first queued mouse release, or -1; a new press before any
// release counts as one (the button went up in between).
ptrdiff_t ReleaseAt() {
  for (size_t i = 0; i < gQueue.size(); ++i)
    if (gQueue[i].kind == Kind::Up || gQueue[i].kind == Kind::Down) return static_cast<ptrdiff_t>(i);
  return -1;
}

void NullEvent(EventRecord& event) {
  event = EventRecord{};
  event.when = Now();
  event.where = gMouse;
  event.modifiers = GetModifiers();
}

}  // namespace

uint32_t TickCount() { return Now(); }
uint32_t GetDblTime() { return 30; }
uint32_t GetCaretTime() { return 32; }

bool WaitNextEvent(uint16_t mask, EventRecord& event, uint32_t sleepTicks) {
  ModuleInit();
  RunTimers();
  Pump(0);
  ToolkitScreen::Refresh();
  // Masking with a single bit asks for that kind of window event alone, or for none when the
  // caller's mask lacks it. That lets input come between activate and update events.
  if (ToolkitWindows::NextWindowEvent(static_cast<uint16_t>(mask & (1u << activateEvt)), event, true)) return true;
  if (FindInput(mask, true, event)) return true;
  if (ToolkitWindows::NextWindowEvent(static_cast<uint16_t>(mask & (1u << updateEvt)), event, true)) return true;
  if (sleepTicks > 0) {
    if (Virtual()) {
      // No input matched, so the whole sleep passes at once. Input that a timer posts meanwhile is
      // left for the next call.
      AdvanceTo(gVirtualTicks + sleepTicks);
    } else {
      Pump(sleepTicks);
      RunTimers();
      if (FindInput(mask, true, event)) return true;
    }
  }
  NullEvent(event);
  return false;
}

bool EventAvail(uint16_t mask, EventRecord& event) {
  ModuleInit();
  Pump(0);
  if (ToolkitWindows::NextWindowEvent(static_cast<uint16_t>(mask & (1u << activateEvt)), event, false)) return true;
  if (FindInput(mask, false, event)) return true;
  if (ToolkitWindows::NextWindowEvent(static_cast<uint16_t>(mask & (1u << updateEvt)), event, false)) return true;
  NullEvent(event);
  return false;
}

void FlushEvents(uint16_t mask, uint16_t) {
  std::deque<Input> keep;
  for (const Input& in : gQueue) {
    if (!IsMotion(in) && InMask(mask, KindOf(in))) {
      // Flushed input still changes the state; a key release dropped without this would leave its
      // key down in `gKeys`. `Apply` does not touch the queue, so the loop may run over it, and
      // the clock is not moved.
      Apply(in);
      continue;
    }
    keep.push_back(in);
  }
  gQueue.swap(keep);
}

// `i` counts only the movements stepped over, as an erase brings the next input to the same index.
// For move, key, mouse-down, key with a key mask, the first key goes and the scan stops at the
// mouse-down, leaving the second key queued.
void FlushLeadingEvents(uint16_t mask) {
  for (size_t i = 0; i < gQueue.size();) {
    const Input in = gQueue[i];
    if (IsMotion(in)) {
      ++i;
      continue;
    }
    if (!InMask(mask, KindOf(in))) return;
    gQueue.erase(gQueue.begin() + static_cast<ptrdiff_t>(i));
    Apply(in);
  }
}

void GetMouse(Point& globalPoint) {
  Pump(0);
  TakeMoves();
  globalPoint = gMouse;
}

Point PressPoint() { return gPressed; }

Point LastMouse() { return gMouse; }

// Answers from the inputs already taken; a release still in the queue is not seen here, while
// `StillDown` looks ahead for it.
bool Button() {
  Pump(0);
  return gButton;
}

bool StillDown() {
  Pump(0);
  TakeMoves();
  if (!gButton) return false;
  // A release behind other input (key releases of earlier typing) still
  // ends the press.
  return ReleaseAt() < 0;
}

uint16_t GetModifiers() { return static_cast<uint16_t>((gMods & 0xFF00) | (gButton ? 0 : btnState)); }

void GetKeys(uint8_t keys[16]) { std::memcpy(keys, gKeys, 16); }

namespace {
// Escape or command-period: the keys that dismiss a held menu.
bool CancelsTracking(const Input& in) {
  return in.kind == Kind::KeyDn &&
         (in.ch == 27 || in.vkey == ToolkitTypes::VKey::Escape || (in.ch == '.' && (in.mods & ToolkitTypes::cmdKey) != 0));
}

// One tracking step. It returns after at most one movement or wheel turn, so the caller can follow
// each position. An erase leaves `i` in place and only inputs left in the queue advance it; each
// `continue` goes on with the `for` loop.
bool Track(Point& globalPoint, bool* cancelled) {
  ModuleInit();
  RunTimers();
  Pump(1);
  ToolkitScreen::Refresh();
  // Looks through the queue, not only at its head: key releases of earlier
  // typing (or keys pressed while the button is held) come before the
  // movements and the release that tracking waits for. Key releases are
  // taken on the way (they only change the keyboard state); other input is
  // left for the event loop.
  for (size_t i = 0; i < gQueue.size();) {
    const Input in = gQueue[i];
    switch (in.kind) {
      case Kind::KeyUpK:
        AdvanceTo(in.tick);
        gQueue.erase(gQueue.begin() + static_cast<ptrdiff_t>(i));
        Apply(in);
        continue;
      case Kind::Move:
      case Kind::Wheel:
        AdvanceTo(in.tick);
        gQueue.erase(gQueue.begin() + static_cast<ptrdiff_t>(i));
        Apply(in);
        globalPoint = gMouse;
        return gButton;
      case Kind::Up:
        // The release stays queued for the event loop.
        AdvanceTo(in.tick);
        // Set by hand rather than through `Apply`, because the release is applied when the event
        // loop takes it. Until then further steps also find it and answer false.
        gMouse = in.where;
        gButton = false;
        globalPoint = gMouse;
        return false;
      case Kind::Down:
        // A new press means the button went up in between.
        gButton = false;
        // Answers the last position followed, not that of the new press, which takes effect when
        // the event loop takes it.
        globalPoint = gMouse;
        return false;
      case Kind::KeyDn:
        if (cancelled != nullptr && CancelsTracking(in)) {
          // The key belongs to the held menu: taken, with its release when
          // that is already queued; the button stays held.
          AdvanceTo(in.tick);
          gQueue.erase(gQueue.begin() + static_cast<ptrdiff_t>(i));
          Apply(in);
          // Starts at `i` because the erase moved the following input there. Applying the release
          // clears the key's bit, which the press has just set.
          for (size_t j = i; j < gQueue.size(); ++j) {
            if (gQueue[j].kind == Kind::KeyUpK && gQueue[j].vkey == in.vkey) {
              Apply(gQueue[j]);
              gQueue.erase(gQueue.begin() + static_cast<ptrdiff_t>(j));
              break;
            }
          }
          *cancelled = true;
          globalPoint = gMouse;
          return false;
        }
        ++i;
        continue;
      default:
        ++i;
        continue;
    }
  }
  if (Virtual()) {
    // Nothing more will come: the button counts as released here.
    gButton = false;
    globalPoint = gMouse;
    return false;
  }
  // With a real clock an empty queue only means that nothing has arrived yet, so the caller goes
  // on while the button is held.
  globalPoint = gMouse;
  return gButton;
}
}  // namespace

bool TrackMouse(Point& globalPoint) { return Track(globalPoint, nullptr); }

bool TrackMouse(Point& globalPoint, bool& cancelled) {
  // Cleared on every step, so true always comes from the step just made.
  cancelled = false;
  return Track(globalPoint, &cancelled);
}

// Makes no call itself, even with a delay of 0; the procedure first runs in a later timer pass.
// `user` is handed back unchanged and must stay valid as long as the timer can fire.
int32_t InstallTimer(uint32_t firstDelayTicks, uint32_t intervalTicks, TimerProc proc, void* user) {
  if (!proc) return 0;
  Timer t;
  t.id = gNextTimerId++;
  t.next = Now() + firstDelayTicks;
  t.interval = intervalTicks;
  t.proc = proc;
  t.user = user;
  gTimers.push_back(t);
  return t.id;
}

// Only marks the entry, which keeps the indexes of a running pass valid; `RunTimers` erases it
// later. An unknown id changes nothing.
void RemoveTimer(int32_t id) {
  for (Timer& t : gTimers)
    if (t.id == id) t.removed = true;
}

// Calls each due timer at most once per pass. With interval 10, `next` at 100 and the clock at
// 125, three passes fire it for 100, 110 and 120, and then it waits for 130.
void RunTimers() {
  uint32_t now = Now();
  for (size_t i = 0; i < gTimers.size(); ++i) {
    if (gTimers[i].removed || gTimers[i].running || gTimers[i].next > now) continue;
    // Copied before the call, because the procedure may install timers and so reallocate the
    // vector. The entry is looked up by id afterwards.
    int32_t id = gTimers[i].id;
    TimerProc proc = gTimers[i].proc;
    void* user = gTimers[i].user;
    // Marked before the call, so a procedure that runs an event loop of its own is not entered a
    // second time.
    gTimers[i].running = true;
    if (gTimers[i].interval == 0)
      gTimers[i].removed = true;
    else
      gTimers[i].next += gTimers[i].interval;
    proc(user);
    for (Timer& t : gTimers)
      if (t.id == id) t.running = false;
  }
  // Entries are erased only when no procedure is active; a nested pass would otherwise shift the
  // entries under the outer one.
  bool anyRunning = false;
  for (const Timer& t : gTimers) anyRunning = anyRunning || t.running;
  if (!anyRunning)
    gTimers.erase(std::remove_if(gTimers.begin(), gTimers.end(), [](const Timer& t) { return t.removed; }),
                  gTimers.end());
}

void SetQuitHandler(QuitHandler handler) { gQuit = handler; }

Status ProcessHighLevelEvent(const EventRecord& event) {
  if (event.what != kHighLevelEvent) return paramErr;
  if (event.message == kAEQuitApplication) {
    if (gQuit) gQuit();
    return noErr;
  }
  return paramErr;
}

bool InBackground() { return gBackground; }

void PostMouseDown(Point p, uint16_t modifiers, uint32_t atTick) {
  Input in;
  in.kind = Kind::Down;
  in.where = p;
  // Keeps the modifier keys in the high byte; `btnState` is worked out from the button when an
  // event or modifier word is made.
  in.mods = modifiers & 0xFF00;
  in.tick = PostTick(atTick);
  Post(in);
}

void PostMouseUp(Point p, uint16_t modifiers, uint32_t atTick) {
  Input in;
  in.kind = Kind::Up;
  in.where = p;
  in.mods = modifiers & 0xFF00;
  in.tick = PostTick(atTick);
  Post(in);
}

void PostMouseMove(Point p, uint32_t atTick) {
  Input in;
  in.kind = Kind::Move;
  in.where = p;
  in.tick = PostTick(atTick);
  Post(in);
}

void PostMouseWheel(int16_t notches, uint32_t atTick) {
  if (notches == 0) return;
  Input in;
  in.kind = Kind::Wheel;
  in.wheel = notches;
  in.tick = PostTick(atTick);
  // Wheel turns and keys have no position of their own, so they take that of the last queued
  // input, or the current mouse when the queue is empty.
  in.where = gQueue.empty() ? gMouse : gQueue.back().where;
  Post(in);
}

int32_t TakeWheel() {
  const int32_t notches = gWheel;
  gWheel = 0;
  return notches;
}

void PostKeyDown(uint8_t character, uint8_t virtualKey, uint16_t modifiers, uint32_t atTick, bool autoRepeat) {
  Input in;
  in.kind = Kind::KeyDn;
  in.ch = character;
  in.vkey = virtualKey & 0x7F;
  in.mods = modifiers & 0xFF00;
  in.repeat = autoRepeat;
  in.tick = PostTick(atTick);
  in.where = gQueue.empty() ? gMouse : gQueue.back().where;
  Post(in);
}

void PostKeyUp(uint8_t character, uint8_t virtualKey, uint16_t modifiers, uint32_t atTick) {
  Input in;
  in.kind = Kind::KeyUpK;
  in.ch = character;
  in.vkey = virtualKey & 0x7F;
  in.mods = modifiers & 0xFF00;
  in.tick = PostTick(atTick);
  in.where = gQueue.empty() ? gMouse : gQueue.back().where;
  Post(in);
}

void PostQuit(uint32_t atTick) {
  Input in;
  in.kind = Kind::Quit;
  in.tick = PostTick(atTick);
  Post(in);
}

void PostSuspendResume(bool resume, uint32_t atTick) {
  Input in;
  in.kind = Kind::Suspend;
  in.ch = resume ? 1 : 0;
  in.tick = PostTick(atTick);
  Post(in);
}

void PostClick(Point p, uint16_t modifiers, uint32_t heldTicks) {
  uint32_t t = Now();
  // Starts no earlier than the last queued input: at tick 10 with an input queued for 40, a click
  // held for 1 tick goes down at 40 and up at 41.
  if (!gQueue.empty()) t = std::max(t, gQueue.back().tick);
  PostMouseDown(p, modifiers, t == 0 ? 0 : t);
  PostMouseUp(p, modifiers, t + heldTicks);
}

void PostText(const char* macRoman) {
  if (!macRoman) return;
  for (const char* c = macRoman; *c; ++c) {
    uint8_t ch = static_cast<uint8_t>(*c);
    // Characters without a key listed here are posted with virtual key 0, so only the character
    // identifies them.
    uint8_t vk = ch == 13 ? VKey::Return : ch == 3 ? VKey::Enter : ch == 27 ? VKey::Escape
                 : ch == 8 ? VKey::Delete : ch == 9 ? VKey::Tab : ch == ' ' ? VKey::Space : 0;
    PostKeyDown(ch, vk, 0);
  }
}

void AdvanceTicks(uint32_t ticks) {
  if (Virtual()) AdvanceTo(gVirtualTicks + ticks);
}

int32_t QueuedInputs() { return static_cast<int32_t>(gQueue.size()); }

// The clock, the timers, the quit handler and the mouse and press positions are left as they are.
void ResetInput() {
  gQueue.clear();
  gButton = false;
  gWheel = 0;
  gMods = 0;
  std::memset(gKeys, 0, sizeof gKeys);
  gBackground = false;
}

void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] { ToolkitBackend::ModuleInit(); });
}

}  // namespace ToolkitEvents
