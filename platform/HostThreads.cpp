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

void* Body(void* arg) {
  tStarted = true;
  static_cast<Thread*>(arg)->proc();
  return nullptr;
}

}  // namespace

Thread* Start(ThreadProc proc) {
  if (proc == nullptr) return nullptr;
  Thread* t = new (std::nothrow) Thread;
  if (t == nullptr) return nullptr;
  t->proc = proc;
  if (pthread_create(&t->id, nullptr, Body, t) != 0) {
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

void Cancel(Thread* thread) {
  if (thread == nullptr) return;
  pthread_cancel(thread->id);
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
