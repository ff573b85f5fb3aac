// ToolkitEvents: the event queue, the tick clock, the mouse and keyboard
// state and the event-loop timers.
//
// Input (mouse, keys, quit) enters one queue, from the backend (SDL2) or from
// tests (`Post...`). Each queued input carries the tick at which it happens.
// On the headless backend the clock is virtual: it starts at 0 and moves only
// when an event in the future is taken, when `WaitNextEvent` sleeps with an
// empty queue, or when a test calls `AdvanceTicks`; timers fire as the clock
// passes their deadlines. On SDL2 the clock is the real time since start.
//
// Window events (update, activate) are made by the toolkit from the window
// state, activate events first, updates after all input.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>

namespace ToolkitEvents {

using ToolkitTypes::EventRecord;
using ToolkitTypes::Point;

// Ticks (1/60 s) since the toolkit started.
uint32_t TickCount();
// The double-click interval and the caret blink interval, in ticks (30, 32).
uint32_t GetDblTime();
uint32_t GetCaretTime();

// Takes the next event whose kind is in mask (bit n = kind n). When none is
// waiting it waits up to sleepTicks (headless: moves the virtual clock on by
// sleepTicks) and then answers FALSE with a null event in `event`
// (its `where` the mouse position, its modifiers the current modifier word).
// Mouse-down events in the menu bar or window frames are returned like all
// others; tracking them is the caller's (ToolkitMenus, ToolkitWindows).
bool WaitNextEvent(uint16_t mask, EventRecord& event, uint32_t sleepTicks);
// As WaitNextEvent without waiting and without removing the event.
bool EventAvail(uint16_t mask, EventRecord& event);
// Removes the waiting events of the kinds in mask (stopMask unused, 0).
void FlushEvents(uint16_t mask, uint16_t stopMask);
// Removes the waiting events of the kinds in mask that come before every
// input of another kind (movements aside), in their order; those behind
// such an input stay for their turn.
void FlushLeadingEvents(uint16_t mask);

// Mouse and keyboard, as of the last input taken from the queue.
void GetMouse(Point& globalPoint);
bool Button();
// Where the button last went down (global).
Point PressPoint();
// The mouse position as of the last input taken, leaving queued movements
// for a tracking loop to follow one by one.
Point LastMouse();
// While tracking: TRUE while the button is held and no mouse-up is waiting
// anywhere in the queue.
bool StillDown();
// The modifier word of the keys held now (btnState set when the button is up).
uint16_t GetModifiers();
// The keyboard as 128 bits: bit (k mod 8) of byte k div 8 for virtual key k.
void GetKeys(uint8_t keys[16]);

// The wheel notches turned since the last call (positive: away from the
// user, towards the top of a list), and none after it. Wheel turns are no
// events: outside a held menu nobody takes them and they are dropped the
// next time a menu opens.
int32_t TakeWheel();

// One step of a mouse-tracking loop (drags, menus, controls): fires due
// timers, takes the next mouse movement or wheel turn from the queue and answers the
// current mouse position; FALSE when the button was released (the mouse-up
// stays in the queue for the event loop). The movements and the release are
// found wherever they lie in the queue: key releases in front of them are
// taken on the way, other input (key presses) stays queued for the event
// loop. A queued mouse-down without a release before it counts as the
// release. Headless: when the queue holds no movement and no release, the
// button counts as released at the current position, so tracking never
// waits for input that cannot come.
bool TrackMouse(Point& globalPoint);
// The same step for a held menu or list: a press of Escape (or
// command-period) while the button is held ends the tracking with
// `cancelled` set. The key is taken from the queue (with its release when
// that is queued too), so it does nothing else; the mouse-up that follows
// later stays for the event loop.
bool TrackMouse(Point& globalPoint, bool& cancelled);

// Event-loop timers: `proc(user)` is called first after firstDelayTicks, then
// every intervalTicks (0: once). Timers fire inside WaitNextEvent and inside
// mouse tracking. The result is a timer id above 0, or 0 when none could be
// made. Removing a timer from inside its own procedure is allowed.
using TimerProc = void (*)(void* user);
int32_t InstallTimer(uint32_t firstDelayTicks, uint32_t intervalTicks, TimerProc proc, void* user);
void RemoveTimer(int32_t id);
// Fires the timers that are due now (called by the loops of the toolkit).
void RunTimers();

// High-level events: the quit request of the host (SDL window closed) is
// queued as kHighLevelEvent with message kAEQuitApplication; the program
// hands it to ProcessHighLevelEvent, which calls the installed handler.
using QuitHandler = void (*)();
void SetQuitHandler(QuitHandler handler);
[[nodiscard]] ToolkitTypes::Status ProcessHighLevelEvent(const EventRecord& event);

// Whether the program is in the background (suspend/resume of the host).
bool InBackground();

// ---- Input from backends and tests ----
// `atTick` 0 means "now" (the current tick); later ticks queue the input in
// the future. Keys: Mac Roman character and virtual key code.
void PostMouseDown(Point globalPoint, uint16_t modifiers = 0, uint32_t atTick = 0);
void PostMouseUp(Point globalPoint, uint16_t modifiers = 0, uint32_t atTick = 0);
void PostMouseMove(Point globalPoint, uint32_t atTick = 0);
// A turn of the mouse wheel by `notches` (positive away from the user).
void PostMouseWheel(int16_t notches, uint32_t atTick = 0);
void PostKeyDown(uint8_t character, uint8_t virtualKey, uint16_t modifiers = 0, uint32_t atTick = 0,
                 bool autoRepeat = false);
void PostKeyUp(uint8_t character, uint8_t virtualKey, uint16_t modifiers = 0, uint32_t atTick = 0);
void PostQuit(uint32_t atTick = 0);
void PostSuspendResume(bool resume, uint32_t atTick = 0);
// A click: mouse down and up at the same point, `heldTicks` apart.
void PostClick(Point globalPoint, uint16_t modifiers = 0, uint32_t heldTicks = 1);
// Typing of a Mac Roman text: one key down per character (Return as CR with
// its virtual key).
void PostText(const char* macRoman);
// Headless: moves the virtual clock on (firing timers on the way).
void AdvanceTicks(uint32_t ticks);
// Number of queued inputs (tests).
int32_t QueuedInputs();
// Empties the queue and resets mouse and keyboard state (tests).
void ResetInput();

void ModuleInit();

}  // namespace ToolkitEvents
