// The host's allocator as the Mdk 8+8 driver meets it (the driver allocates
// with nothrow new only), for tests that need memory to run short. Include it
// in one test file of a test program only: it replaces the program's nothrow
// operator new.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

// On the test's thread, Granted counts the allocations still granted; the one
// after them is refused, as when memory is short. -1: all are granted. Other
// threads (the simulated rig's) are not counted.
namespace ShortMemory {
inline std::atomic<int> Granted{-1};
inline std::thread::id TestThread;
inline void Grant(int allocations) {
  TestThread = std::this_thread::get_id();
  Granted = allocations;
}
inline void GrantAll() { Granted = -1; }
inline bool Refused() {
  if (Granted < 0 || std::this_thread::get_id() != TestThread) return false;
  if (Granted-- > 0) return false;
  Granted = -1;
  return true;
}
}  // namespace ShortMemory

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (ShortMemory::Refused()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (ShortMemory::Refused()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
