// Qor800_USB: the one path between the model-800 driver and the amplifier,
// a USB HID device (vendor UnivUSB_VENDOR, product 4099) that takes text
// commands and answers with text lines, one 64-byte report each.
//
// The link keeps an output queue of commands and an input queue of replies
// (50 lines of 63 characters each), sends at most one command per send delay
// and hands replies to the driver one at a time from PeriodicTask, which the
// driver's poll loop calls. Replies and the unplug notification arrive
// through UnivUSB_RunLoop, which PeriodicTask drains first, so they are
// handled on the main thread between queue operations.
//
// Every time the link reads comes from `Clock` (the program clock unless a
// test sets a virtual one).
#pragma once

#include <cstdint>

#include "acquisition/devices/UnivUSB.h"

namespace Qor800_USB {

inline constexpr int32_t kProduct = 4099;
inline constexpr int32_t kLineSize = 64;  // 63 characters and the zero byte
inline constexpr int32_t kFifoSize = 50;
inline constexpr double kDefaultSendDelay = 0.05;

using Line = char[kLineSize];

extern UnivUSB_Handle MyUSB;
extern char CurrentCommand[kLineSize];
extern char ErrorText[kLineSize];
extern double SendDelay;
extern double NextSendTime;
extern char OutputFifo[kFifoSize][kLineSize];
extern int32_t OutputCount;
extern char InputFifo[kFifoSize][kLineSize];
extern int32_t InputCount;
extern uint16_t SentCount, ReceivedCount;
extern bool InputOverflow, Detached, DebugEcho;

// The clock sends are timed by (seconds); nullptr: RealTime::GetTime.
using ClockProc = double (*)();
extern ClockProc Clock;
// How long the opening probe may take to be delivered (seconds).
extern double ProbeTimeout;

// Opens the link to the (deviceIndex + 1)-th amplifier; TRUE when open. A
// send delay of 0 or below means 0.05 s. On failure ErrorText tells why.
bool Initialize(double sendDelay, int32_t deviceIndex, bool echo);
// Queues a command: dropped when 50 wait; replaces the last queued entry
// when both share the first word; goes ahead of the queries ("get_...") at
// the end of the queue unless it is one itself.
void AppendToOutputFifo(const char* command);
// Puts a command at the head (not when full or when the head is the same).
void PrependToOutputFifo(const char* command);
// One step: reports (and clears) the detach and overflow flags; on an open
// link, when the send time has come, queues the idle command if the queue is
// empty and sends the head; hands out the oldest waiting reply (empty when
// none).
void PeriodicTask(bool& detached, bool& overflow, const char* idleCommand, bool& idleQueued, char* reply);
// Empties both queues, the current command and the error text, clears the
// overflow flag and both counters.
void Flush();
bool IsOpen();
bool IsConnected();
void SetDebug(bool on);
// Moves a pending next send time by the change of the delay.
void SetSendDelay(double delay);
void Shutdown();
void InitModule();
// The transport's callbacks (the argument is the link's state).
void USB_DetachNotification(void* argument);
void PrivateReplyCallback(const char* reply, void* argument);
void ModuleInit();

}  // namespace Qor800_USB
