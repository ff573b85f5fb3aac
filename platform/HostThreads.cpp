/*
 * Wraps POSIX threads and mutexes in heap-allocated handles. A successful Start gives the caller
 * one handle, and whichever of Join, Detach or Cancel is called on it frees it, so a handle takes
 * just one of these calls. When creating a thread or mutex fails, whatever was allocated so far is
 * released and the caller gets nullptr.
 */
#include "platform/HostThreads.h"

#include <pthread.h>

#include <new>

namespace HostThreads {

struct Thread {
  pthread_t id{};
  ThreadProc proc = nullptr;
};

struct Mutex {
  pthread_mutex_t m{};
};

namespace {

thread_local bool tStarted = false;

// The thread gets its own copy of the procedure (freed by it), so that a
// handle released by Detach is never read by the thread.
void* Body(void* arg) {
  tStarted = true;
  ThreadProc* box = static_cast<ThreadProc*>(arg);
  ThreadProc proc = *box;
  // Freed before the procedure runs, because a thread cancelled inside proc() never comes back
  // here.
  delete box;
  proc();
  return nullptr;
}

}  // namespace

Thread* Start(ThreadProc proc) {
  if (proc == nullptr) return nullptr;
  Thread* t = new (std::nothrow) Thread;
  if (t == nullptr) return nullptr;
  t->proc = proc;
  ThreadProc* box = new (std::nothrow) ThreadProc(proc);
  if (box == nullptr) {
    delete t;
    return nullptr;
  }
  if (pthread_create(&t->id, nullptr, Body, box) != 0) {
    // No thread was created, so Body will not free the box and Start still has to.
    delete box;
    delete t;
    return nullptr;
  }
  return t;
}

void Join(Thread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->id, nullptr);
  delete thread;
}

void Detach(Thread* thread) {
  if (thread == nullptr) return;
  pthread_detach(thread->id);
  delete thread;
}

void Cancel(Thread* thread) {
  if (thread == nullptr) return;
  pthread_cancel(thread->id);
  // Cancellation is only a request; the handle may be freed only once the thread has really ended.
  pthread_join(thread->id, nullptr);
  delete thread;
}

void TestCancel() { pthread_testcancel(); }

bool InStartedThread() { return tStarted; }

Mutex* MutexCreate() {
  Mutex* mutex = new (std::nothrow) Mutex;
  if (mutex == nullptr) return nullptr;
  if (pthread_mutex_init(&mutex->m, nullptr) != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

void MutexLock(Mutex* mutex) {
  if (mutex != nullptr) pthread_mutex_lock(&mutex->m);
}

void MutexUnlock(Mutex* mutex) {
  if (mutex != nullptr) pthread_mutex_unlock(&mutex->m);
}

void MutexDestroy(Mutex* mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->m);
  delete mutex;
}

void ModuleInit() {}

}  // namespace HostThreads
