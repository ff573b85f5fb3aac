// SysLib: plain routines over system services that the rest of the base
// library does not wrap: byte order, the system beep, free disk space,
// application launch, threads and mutexes, real <-> text through the
// standard conversion, address arithmetic, the mouse-pointer warp and loading
// a system library by name. (The clock routines of the same family live with
// RealTime.)
//
// Threads and mutexes are the only locking of the base library; the other
// routines keep no state and may be called from any thread (WarpTo and
// LoadFrameworkBundle from the main thread).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace HostLibrary {
struct Library;
}
namespace HostThreads {
struct Thread;
struct Mutex;
}

namespace SysLib {

// TRUE when the processor stores the least significant byte first.
bool IsLittleEndian();

// Sounds the system alert sound (the duration has no effect).
void Sys_Beep(int32_t duration);

// Free bytes of the volume that holds the path (a 0-terminated Mac Roman
// path as the program writes it): block size x available blocks. 0.0 when
// the path is longer than 1024 bytes or the file system cannot be asked.
double FreeDiskBytes(const char* path);

// Launches the application at the path (no document, no arguments: the
// argument text is not passed on). TRUE when it was started.
bool ApplicationStart(Strings::CStr path, Strings::CStr arguments, bool bringToFront);

// ---- threads and mutexes ----

using ThreadHandle = HostThreads::Thread*;
using MutexHandle = HostThreads::Mutex*;
using ThreadProc = void (*)();

// Starts a thread that runs the procedure once; nil when the system refuses.
// `value` has no effect.
ThreadHandle ThreadStart(ThreadProc proc, intptr_t value);
// Waits until the thread has ended (join). The handle is spent afterwards:
// callers set their variable to nil. nil does nothing.
void ThreadEnd(ThreadHandle thread);
// Lets the thread run on without waiting for it (it releases its resources
// when it ends); for a thread that did not end within its stop's bound. The
// handle is spent afterwards. nil does nothing.
void ThreadDetach(ThreadHandle thread);
// Requests cancellation, then waits until the thread has ended. Callers first
// ask their thread to stop through a flag of their own; cancellation only
// takes effect at a cancellation point. nil does nothing.
void ThreadKill(ThreadHandle thread);

MutexHandle Mutex_Create();  // nil when memory is short
void Mutex_Lock(MutexHandle mutex);
void Mutex_Release(MutexHandle mutex);
void Mutex_Destroy(MutexHandle mutex);

// ---- reals and text (decimal point '.', never the locale's) ----

enum ConversionStatus : uint8_t {
  ConvOK = 0,          // converted
  ConvOutOfRange = 1,  // overflow (result +-infinity) or underflow (result 0 or subnormal)
  ConvTrailing = 2,    // characters are left after the number
  ConvEmpty = 3,       // the text is empty or missing
};

// Converts a 0-terminated text like the C library's strtod in the "C"
// locale: leading white space, an optional sign, decimal or "inf"/"nan".
// The result is what the conversion delivered (0.0 when nothing was read).
void StrToReal(const char* text, double& result, uint8_t& status);

// The real as printf("%.*E", N - 1, x) writes it: N significant digits
// (N < 1 gives printf's default of 7). NaN and infinities as "NAN", "INF".
// The text is made in a 40-byte work area (39 characters at most) and then
// copied with at most min(capacity, 40) bytes; places behind the text are
// 0 bytes, and a text that fills the whole copied length has no 0 byte.
void RealToFloat(double x, int32_t digits, Strings::Str dst);
// The real as printf("%.*f", D, x) writes it (D < 0 gives 6 decimals), with
// the same work area and copy.
void RealToFixed(double x, int32_t decimals, Strings::Str dst);

// ---- addresses ----

inline void* AddADR(void* address, intptr_t bytes) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) + static_cast<uintptr_t>(bytes));
}
inline void* SubADR(void* address, intptr_t bytes) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) - static_cast<uintptr_t>(bytes));
}

// Moves the mouse pointer to a point in global screen coordinates; nothing
// when the window system offers no way to do it.
void WarpTo(int32_t h, int32_t v);

// ---- system libraries ----

using Bundle = HostLibrary::Library*;
constexpr int16_t kParamErr = -50;
constexpr int16_t kBundleLoadErr = -4960;

// Loads a system library by name; 0 and the bundle (the caller owns it), or
// -50 for a missing bundle argument, -4960 when it cannot be loaded (bundle
// nil). The name is the file name of the host's shared library.
int16_t LoadFrameworkBundle(Strings::CStr name, Bundle* bundle);
// The function of that name in a loaded bundle, or nil.
void* GetFunctionPointer(Bundle bundle, Strings::CStr name);
// Releases a bundle; nil does nothing.
void ReleaseBundle(Bundle bundle);

// ---- the rest ----

// One table-driven step of the 16-bit CRC with the reflected polynomial A001:
// the CRC after feeding one more byte.
uint16_t CRC16Step(uint16_t crc, uint8_t byte);

// Does nothing (kept for callers of the window-manager start).
void WMInitialize();

void ModuleInit();

}  // namespace SysLib
