/*
 * Queues text commands and replies for a USB amplifier and paces the sends. Initialize opens the
 * device, probes it and registers two callbacks; PeriodicTask must then be called repeatedly,
 * because it alone runs the transport's loop, sends from the output queue and hands out replies.
 * The callbacks only fill the input queue or raise flags, which PeriodicTask reports and clears on
 * its next pass. Both queues are plain arrays with the oldest line at index 0, shifted down
 * whenever a line is taken.
 */
#include "amplifier/others/Qor800_USB.h"

#include <cstdio>
#include <cstring>

#include "base/Decode.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "ui/windows/TermIO.h"

namespace Qor800_USB {

UnivUSB_Handle MyUSB = nullptr;
char CurrentCommand[kLineSize] = {};
char ErrorText[kLineSize] = {};
double SendDelay = kDefaultSendDelay;
// Earliest clock time for the next send; 0 lets the first one go at once.
double NextSendTime = 0;
char OutputFifo[kFifoSize][kLineSize] = {};
int32_t OutputCount = 0;
char InputFifo[kFifoSize][kLineSize] = {};
int32_t InputCount = 0;
// Sixteen bits wide, so each count returns to 0 after 65535.
uint16_t SentCount = 0, ReceivedCount = 0;
bool InputOverflow = false, Detached = false, DebugEcho = false;
ClockProc Clock = nullptr;
double ProbeTimeout = 5.0;

namespace {

bool Initialized = false;

// The address handed to the transport as the callbacks' argument.
int32_t LinkState = 0;

double Now() { return Clock != nullptr ? Clock() : RealTime::GetTime(); }

// Copies at most 63 characters and terminates.
void CopyLine(char* dst, const char* src) {
  std::memset(dst, 0, kLineSize);
  if (src != nullptr) std::strncpy(dst, src, kLineSize - 1);
}

// "sending:  " or "received: ", the count in six places, the time of day
// with milliseconds and the text in double quotes.
void EchoLine(const char* head, uint16_t count, double time, const char* text) {
  char number[16] = {};
  Decode::Cardinal(count, number, 6);
  char clock[16] = {};
  RealTime::ToTime(time, clock, true);
  TermIO::WriteString(Strings::CStr::Z(head));
  TermIO::WriteString(Strings::CStr::Z(number));
  TermIO::WriteString(Strings::CStr::Z(" - "));
  TermIO::WriteString(Strings::CStr::Z(clock));
  TermIO::WriteString(Strings::CStr::Z(" - \""));
  TermIO::WriteString(Strings::CStr::Z(text));
  TermIO::WriteLine(Strings::CStr::Z("\""));
}

// The command's first word: up to a blank at position 1 or later, else all.
size_t FirstWordLength(const char* command) {
  // A result of 0 means there is no blank, or the line starts with one; the caller then compares
  // whole lines. "abc 5" gives 3.
  const char* blank = std::strchr(command, ' ');
  return blank != nullptr && blank != command ? static_cast<size_t>(blank - command) : 0;
}

bool IsQuery(const char* text) { return std::strncmp(text, "get_", 4) == 0; }

}  // namespace

bool Initialize(double sendDelay, int32_t deviceIndex, bool echo) {
  // A link that is already open is kept as it is, and the new delay, index and echo setting are
  // ignored.
  if (MyUSB != nullptr) return true;
  Flush();
  SendDelay = sendDelay > 0 ? sendDelay : kDefaultSendDelay;
  NextSendTime = 0;
  Detached = false;
  DebugEcho = echo;
  ErrorText[0] = '\0';
  // Has to follow Flush, which clears CurrentCommand; this text is the probe sent below.
  CopyLine(CurrentCommand, "get_revision");
  MyUSB = UnivUSB_Initialize(UnivUSB_VENDOR, kProduct, deviceIndex + 1);
  if (MyUSB == nullptr) {
    CopyLine(ErrorText, "QOR800: USB port initialization failed.");
    return false;
  }
  // A true result means the probe failed. The callbacks are registered only after it succeeds.
  if (UnivUSB_TestPort(MyUSB, CurrentCommand, ProbeTimeout)) {
    Shutdown();
    CopyLine(ErrorText, "QOR800: USB port not responding.");
    return false;
  }
  UnivUSB_RegisterDetachNotification(MyUSB, &USB_DetachNotification, &LinkState);
  UnivUSB_RegisterReplyCallback(MyUSB, &PrivateReplyCallback, &LinkState);
  return true;
}

void AppendToOutputFifo(const char* command) {
  char line[kLineSize];
  CopyLine(line, command);
  const int32_t n = OutputCount;
  // The test comes before the merge below, so with 50 lines waiting even a command that could
  // replace the last one is dropped.
  if (n >= kFifoSize) return;
  if (n > 0) {
    const size_t p = FirstWordLength(line);
    // Only the newest entry is compared. With "abc 1" last in the queue, "abc 2" has p = 3,
    // matches on "abc" and overwrites it, so just the latest value is sent.
    const bool same = p == 0 ? std::strcmp(line, OutputFifo[n - 1]) == 0
                             : std::strncmp(line, OutputFifo[n - 1], p) == 0;
    if (same) {
      std::memcpy(OutputFifo[n - 1], line, kLineSize);
      return;
    }
  }
  int32_t place = n;
  if (!IsQuery(line)) {
    // Moves the trailing queries up one place until a non-query or the head is reached. Appending
    // B to A, get_x, get_y gives A, B, get_x, get_y, so commands keep their order among
    // themselves.
    while (place > 0 && IsQuery(OutputFifo[place - 1])) {
      std::memcpy(OutputFifo[place], OutputFifo[place - 1], kLineSize);
      --place;
    }
  }
  std::memcpy(OutputFifo[place], line, kLineSize);
  OutputCount = n + 1;
}

void PrependToOutputFifo(const char* command) {
  char line[kLineSize];
  CopyLine(line, command);
  if (OutputCount >= kFifoSize) return;
  if (OutputCount > 0 && std::strcmp(OutputFifo[0], line) == 0) return;
  // At most 49 lines are moved here, so the last one ends at index 49, inside the array.
  std::memmove(OutputFifo[1], OutputFifo[0], static_cast<size_t>(OutputCount) * kLineSize);
  std::memcpy(OutputFifo[0], line, kLineSize);
  ++OutputCount;
}

void PeriodicTask(bool& detached, bool& overflow, const char* idleCommand, bool& idleQueued, char* reply) {
  detached = overflow = idleQueued = false;
  // The caller's buffer must hold kLineSize bytes, since a whole line is copied into it further
  // down.
  reply[0] = '\0';
  // Replies and the unplug notification of the devices come in here.
  UnivUSB_RunLoop();
  if (Detached) {
    Detached = false;
    detached = true;
  }
  if (InputOverflow) {
    InputOverflow = false;
    overflow = true;
  }
  // The flags are already reported by now, so an unplugged device is still announced although its
  // handle is gone.
  if (MyUSB == nullptr) return;
  const double now = Now();
  if (now >= NextSendTime) {
    if (OutputCount == 0 && idleCommand != nullptr && idleCommand[0] != '\0') {
      idleQueued = true;
      // An idle command goes through the same queue and is sent in this very pass.
      AppendToOutputFifo(idleCommand);
    }
    if (OutputCount > 0) {
      std::memcpy(CurrentCommand, OutputFifo[0], kLineSize);
      ++SentCount;
      if (DebugEcho) EchoLine("sending:  ", SentCount, now, CurrentCommand);
      (void)UnivUSB_Command(MyUSB, CurrentCommand);
      --OutputCount;
      std::memmove(OutputFifo[0], OutputFifo[1], static_cast<size_t>(OutputCount) * kLineSize);
      std::memset(OutputFifo[OutputCount], 0, kLineSize);
      // Counted from this send, not from the planned time, so a late pass causes no burst of
      // catch-up sends.
      NextSendTime = now + SendDelay;
    }
  }
  if (InputCount > 0) {
    std::memcpy(reply, InputFifo[0], kLineSize);
    --InputCount;
    std::memmove(InputFifo[0], InputFifo[1], static_cast<size_t>(InputCount) * kLineSize);
    std::memset(InputFifo[InputCount], 0, kLineSize);
  }
}

void Flush() {
  std::memset(OutputFifo, 0, sizeof OutputFifo);
  std::memset(InputFifo, 0, sizeof InputFifo);
  OutputCount = InputCount = 0;
  std::memset(CurrentCommand, 0, sizeof CurrentCommand);
  std::memset(ErrorText, 0, sizeof ErrorText);
  InputOverflow = false;
  SentCount = ReceivedCount = 0;
}

bool IsOpen() { return MyUSB != nullptr; }
bool IsConnected() { return MyUSB != nullptr && !Detached; }
void SetDebug(bool on) { DebugEcho = on; }

void SetSendDelay(double delay) {
  // NextSendTime minus the old delay is the time of the last send. Sent at 10.00 with 0.05, the
  // next was due at 10.05; a new delay of 0.02 makes it 10.02.
  NextSendTime = NextSendTime - SendDelay + delay;
  SendDelay = delay;
}

void Shutdown() {
  // The test lets this be called on a link that is already closed.
  if (MyUSB != nullptr) UnivUSB_Shutdown(MyUSB);
  MyUSB = nullptr;
}

void InitModule() {
  MyUSB = nullptr;
  Detached = false;
  InputOverflow = false;
}

void USB_DetachNotification(void*) {
  // Clears the handle at once, so nothing more is sent; the flag stays up until PeriodicTask
  // reports it or Initialize opens a new link.
  Shutdown();
  Detached = true;
}

void PrivateReplyCallback(const char* reply, void* argument) {
  if (argument == nullptr) return;
  // Empty replies and those dropped for lack of room are counted too.
  ++ReceivedCount;
  char line[kLineSize];
  CopyLine(line, reply);
  if (DebugEcho) EchoLine("received: ", ReceivedCount, Now(), line);
  if (line[0] == '\0') return;
  if (InputCount < kFifoSize) {
    std::memcpy(InputFifo[InputCount], line, kLineSize);
    ++InputCount;
  } else {
    // When 50 replies wait, the new one is lost and the older ones stay.
    InputOverflow = true;
  }
}

void ModuleInit() {
  // Without this guard a second call would reach InitModule, which overwrites the handle without
  // closing the device.
  if (Initialized) return;
  Initialized = true;
  RealTime::ModuleInit();
  Strings::ModuleInit();
  Decode::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace Qor800_USB
