// HostThreads: system threads and mutexes (POSIX threads).
//
// A thread runs one parameterless procedure and ends when it returns. It is
// stopped either by waiting for it (Join) or by requesting its cancellation
// and then waiting (Cancel). Cancellation takes effect only where the thread
// reaches a cancellation point (a sleep, a blocking read, TestCancel), which
// is why callers normally stop their threads through a flag of their own and
// cancel only as a last resort.
//
// A mutex has default attributes: it is not recursive, and a thread must not
// lock a mutex it already holds.
//
// Every routine accepts nullptr and then does nothing.
#pragma once

namespace HostThreads {

struct Thread;  // opaque
struct Mutex;   // opaque

using ThreadProc = void (*)();

// Starts a thread that runs `proc` once. nullptr when `proc` is nullptr or
// the system refuses to create the thread.
Thread* Start(ThreadProc proc);

// Waits until the thread has ended and releases its handle. The handle is
// invalid afterwards.
void Join(Thread* thread);

// Lets the thread run on alone: it releases its system resources when it
// ends, nobody waits for it. The handle is invalid afterwards. For a thread
// that did not end within its stop's bound.
void Detach(Thread* thread);

// Requests the thread's cancellation, waits until it has ended and releases
// its handle. The handle is invalid afterwards.
void Cancel(Thread* thread);

// A cancellation point for threads that run long loops without other ones.
void TestCancel();

// True while called from a thread started by Start.
bool InStartedThread();

// A new unlocked mutex, or nullptr when memory is short.
Mutex* MutexCreate();
void MutexLock(Mutex* mutex);
void MutexUnlock(Mutex* mutex);
// Ends the mutex and releases its memory; it must not be locked.
void MutexDestroy(Mutex* mutex);

void ModuleInit();

}  // namespace HostThreads
