#include "acquisition/devices/UnivUSB.h"

#include <atomic>
#include <cstring>

#include "platform/HostClock.h"
#include "platform/HostThreads.h"
#include "platform/hid/HostHid.h"

struct UnivUSB_Device {
  int32_t hid = 0;  // the HostHid handle
  UnivUSB_Handle handle = nullptr;
  int32_t vendor = 0, product = 0, version = 0, n = 0;
  UnivUSB_DetachProc detach = nullptr;
  void* detachArgument = nullptr;
  UnivUSB_ReplyProc reply = nullptr;
  void* replyArgument = nullptr;
  char status[256] = "OK";
  char replyBuffer[UnivUSB_REPORT_SIZE + 1] = {};
  uint8_t input[UnivUSB_REPORT_SIZE + 1] = {};
  UnivUSB_Device* previous = nullptr;
  UnivUSB_Device* next = nullptr;
};

namespace {

UnivUSB_Device* First = nullptr;
UnivUSB_Device* Last = nullptr;
int32_t Count = 0;
char Err[256] = "";

// The state of the port test, shared with its sending thread. Progress: 0
// no send yet, 1 a send runs, 2 it has ended. The test sets 1 only while no
// send runs; the thread moves 1 -> 2. Handle, HID handle, report and result
// are not touched by the test while a send runs. The thread sends through
// the HID handle alone and never reads the device list or a device record:
// a send given up may outlive its device (shut down meanwhile).
UnivUSB_Handle TestHandle = nullptr;
int32_t TestHid = 0;
uint8_t TestReport[UnivUSB_REPORT_SIZE] = {};
int32_t TestResult = 0;
std::atomic<int32_t> TestProgress{0};
// The HID handle of a device shut down while a given-up send still ran on
// it (0: none): closed once the send has ended, since no handle may be
// closed under a running write.
int32_t DeferredClose = 0;

// A send that has not ended is waited for at most this many steps of 0.01 s
// (1 s) after the time-out, the abort given at each step.
constexpr int32_t kGiveUpSteps = 100;
constexpr double kStep = 0.01;

UnivUSB_Device* Listed(UnivUSB_Handle handle) {
  for (UnivUSB_Device* d = First; d != nullptr; d = d->next) {
    if (d == handle) return d;
  }
  return nullptr;
}

void SetStatus(UnivUSB_Device* d, const char* text) {
  if (std::strlen(d->status) > 2) return;  // the first error stays
  std::strncpy(d->status, text, sizeof d->status - 1);
}

void EmptyDetach(void*) {}

// A write's failure, kept in the device's status.
void NoteWrite(UnivUSB_Device* d, int32_t result) {
  if (result != HostHid::kOk) SetStatus(d, result == HostHid::kGone ? "No Connection to Device" : "Command failed");
}

// The report is the text up to its end, zero-filled: a shorter caller text
// is never read beyond.
void MakeReport(const char* text, uint8_t (&report)[UnivUSB_REPORT_SIZE]) {
  std::memset(report, 0, sizeof report);
  std::memcpy(report, text, strnlen(text, UnivUSB_REPORT_SIZE));
}

void TestSendCommand() {
  TestResult = HostHid::Write(TestHid, TestReport);
  TestProgress.store(2);
}

// Waits at most kGiveUpSteps steps for a running send to end, aborting it at
// each step. TRUE when no send runs (any more).
bool SendEnded(UnivUSB_Handle handle) {
  for (int32_t i = 0; i < kGiveUpSteps && TestProgress.load() == 1; ++i) {
    if (UnivUSB_Device* d = Listed(handle)) HostHid::AbortWrites(d->hid);
    HostClock::SleepFor(kStep);
  }
  return TestProgress.load() != 1;
}

// Closes the handle of a shut-down device once its given-up send has ended,
// waiting for that at most 1 s when `wait` is set.
void CloseDeferred(bool wait) {
  if (DeferredClose == 0) return;
  if (wait ? !SendEnded(nullptr) : TestProgress.load() == 1) return;
  HostHid::Close(DeferredClose);
  DeferredClose = 0;
}

}  // namespace

UnivUSB_Handle UnivUSB_Initialize(int32_t vendor, int32_t product, int32_t n) {
  // The device may be one shut down under a send: its handle is closed first.
  CloseDeferred(true);
  int32_t hid = 0, version = 0;
  if (HostHid::Open(vendor, product, n, &hid, &version) != 0) return nullptr;
  UnivUSB_Device* d = new UnivUSB_Device();
  d->hid = hid;
  d->handle = d;
  d->vendor = vendor;
  d->product = product;
  d->version = version;
  d->n = n;
  d->previous = Last;
  if (Last != nullptr) {
    Last->next = d;
  } else {
    First = d;
  }
  Last = d;
  ++Count;
  d->detach = &EmptyDetach;
  return d;
}

int32_t UnivUSB_Command(UnivUSB_Handle handle, const char* text) {
  UnivUSB_Device* d = Listed(handle);
  if (d == nullptr || text == nullptr) return -1;
  uint8_t report[UnivUSB_REPORT_SIZE];
  MakeReport(text, report);
  const int32_t result = HostHid::Write(d->hid, report);
  NoteWrite(d, result);
  return result == HostHid::kOk ? 0 : result;
}

void UnivUSB_Reply(UnivUSB_Handle handle, char* buffer) {
  UnivUSB_Device* d = Listed(handle);
  if (d == nullptr || buffer == nullptr) return;
  std::memset(buffer, 0, UnivUSB_REPORT_SIZE);
  uint8_t report[UnivUSB_REPORT_SIZE] = {};
  if (HostHid::Read(d->hid, report) <= 0) {
    SetStatus(d, "No Reply from Device");
    return;
  }
  std::memcpy(buffer, report, UnivUSB_REPORT_SIZE);
}

void UnivUSB_RegisterDetachNotification(UnivUSB_Handle handle, UnivUSB_DetachProc proc, void* argument) {
  if (UnivUSB_Device* d = Listed(handle)) {
    d->detach = proc;
    d->detachArgument = argument;
  }
}

void UnivUSB_RegisterReplyCallback(UnivUSB_Handle handle, UnivUSB_ReplyProc proc, void* argument) {
  if (UnivUSB_Device* d = Listed(handle)) {
    d->reply = proc;
    d->replyArgument = argument;
  }
}

void UnivUSB_GetVersion(UnivUSB_Handle handle, int32_t* version) {
  if (UnivUSB_Device* d = Listed(handle); d != nullptr && version != nullptr) *version = d->version;
}

void UnivUSB_Flush(UnivUSB_Handle handle) {
  if (UnivUSB_Device* d = Listed(handle)) std::strcpy(d->status, "OK");
}

bool UnivUSB_GetStatus(UnivUSB_Handle handle, char* text, int32_t capacity) {
  UnivUSB_Device* d = Listed(handle);
  const char* status = d != nullptr ? d->status : "Invalid Device Handle";
  if (text != nullptr && capacity > 0) {
    std::strncpy(text, status, static_cast<size_t>(capacity - 1));
    text[capacity - 1] = 0;
  }
  return std::strlen(status) > 2;
}

const char* UnivUSB_GetError() { return Err; }

void UnivUSB_Shutdown(UnivUSB_Handle handle) {
  UnivUSB_Device* d = Listed(handle);
  if (d == nullptr) return;
  // A port test's send given up on this device: aborted and waited for (at
  // most 1 s). A send still held by the host's USB stack after that is left
  // to the stack's own time-out: the device is shut down all the same, its
  // handle closed once the send has ended (the send never reads the record).
  if (handle == TestHandle) {
    TestHandle = nullptr;
    if (!SendEnded(handle)) {
      CloseDeferred(false);  // an earlier one, if its send has ended
      if (DeferredClose == 0) DeferredClose = d->hid;
    }
  }
  if (DeferredClose != d->hid) HostHid::Close(d->hid);
  if (d->previous != nullptr) {
    d->previous->next = d->next;
  } else {
    First = d->next;
  }
  if (d->next != nullptr) {
    d->next->previous = d->previous;
  } else {
    Last = d->previous;
  }
  --Count;
  delete d;
}

bool UnivUSB_TestPort(UnivUSB_Handle handle, const char* text, double seconds) {
  // A send given up by an earlier test may still be inside the device: it
  // is waited for (bounded); if it is still there the port does not answer.
  if (!SendEnded(TestHandle)) return true;
  CloseDeferred(false);  // its send has ended
  // Nothing to send (no such device, no text) completes at once.
  UnivUSB_Device* d = Listed(handle);
  if (d == nullptr || text == nullptr) return false;
  TestHandle = handle;
  TestHid = d->hid;
  MakeReport(text, TestReport);
  TestProgress.store(1);
  const double start = HostClock::ElapsedSeconds();
  HostThreads::Thread* thread = HostThreads::Start(&TestSendCommand);
  if (thread == nullptr) {
    TestProgress.store(2);
    return true;
  }
  while (TestProgress.load() != 2) {
    if (HostClock::ElapsedSeconds() > start + seconds) {
      // The send is abandoned: the transport ends the blocked report and the
      // thread finishes on its own. (Cancelling it inside the HID library
      // could leave the library's state half changed.) The abort is repeated
      // while the send has not ended (on a loaded machine the thread may not
      // have reached the blocking write when the first abort is given), for
      // at most 1 s: a report the host's USB stack holds until its own
      // time-out is then given up, its thread detached; it ends when the
      // stack ends the report, and no other send starts before that.
      if (SendEnded(handle)) {
        HostThreads::Join(thread);
        NoteWrite(d, TestResult);
      } else {
        HostThreads::Detach(thread);
      }
      return true;
    }
    HostClock::SleepFor(kStep);
  }
  HostThreads::Join(thread);
  NoteWrite(d, TestResult);
  return false;
}

void UnivUSB_RunLoop() {
  CloseDeferred(false);
  bool again = true;
  while (again) {
    again = false;
    for (UnivUSB_Device* d = First; d != nullptr; d = d->next) {
      const int32_t n = HostHid::Read(d->hid, d->input);
      if (n > 0) {
        std::memset(d->replyBuffer, 0, sizeof d->replyBuffer);
        std::memcpy(d->replyBuffer, d->input, UnivUSB_REPORT_SIZE);
        std::memset(d->input, 0, sizeof d->input);
        if (d->reply != nullptr) d->reply(d->replyBuffer, d->replyArgument);
        again = true;  // the procedure may have changed the list
        break;
      }
      if (n < 0) {
        UnivUSB_Handle handle = d->handle;
        if (d->detach != nullptr) d->detach(d->detachArgument);
        UnivUSB_Shutdown(handle);  // nothing more when the procedure shut it down
        again = true;
        break;
      }
    }
  }
}

int32_t UnivUSB_DeviceCount() { return Count; }
