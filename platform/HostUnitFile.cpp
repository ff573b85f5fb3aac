/*
 * Sends each file call through a table of functions held in an atomic pointer, which Install can
 * swap. The host's reads and writes share one path, Uncached, which looks at the descriptor's
 * O_DIRECT flag on each transfer and chooses between the caller's buffer, an aligned copy and a
 * cached transfer. DisableCache is what sets that flag, so a handle on which it was not called
 * gets plain transfers.
 */
#include "platform/HostUnitFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace HostUnitFile {

namespace {

// Uncached transfers need block-aligned addresses, positions and sizes. A
// transfer that is not aligned goes through an aligned bounce buffer; one
// whose position or size is not a whole number of blocks is made with the
// cache switch off for that call and the cache dropped afterwards.
constexpr int64_t kAlign = 4096;

bool Aligned(int64_t position, const void* data, int64_t size) {
  return position % kAlign == 0 && size % kAlign == 0 && reinterpret_cast<uintptr_t>(data) % kAlign == 0;
}

// One aligned buffer per thread, grown when a larger transfer comes, so a
// polling thread allocates nothing once its first transfers are done.
struct BounceBuffer {
  void* p = nullptr;
  int64_t size = 0;
  ~BounceBuffer() { std::free(p); }
};

// The memory belongs to the calling thread's buffer: callers must not free it, and a later, larger
// request replaces it without keeping its contents.
void* Bounce(int64_t size) {
  thread_local BounceBuffer buffer;
  if (size > buffer.size) {
    std::free(buffer.p);
    buffer.p = nullptr;
    // Reset before allocating, so that a failure leaves an empty buffer and not a freed pointer
    // that the destructor would free again.
    buffer.size = 0;
    // Rounds up to whole blocks: 5000 gives 9095 / 4096 = 2 blocks, 8192 bytes.
    const int64_t rounded = (size + kAlign - 1) / kAlign * kAlign;
    if (posix_memalign(&buffer.p, kAlign, static_cast<size_t>(rounded)) != 0) {
      buffer.p = nullptr;
      return nullptr;
    }
    buffer.size = rounded;
  }
  return buffer.p;
}

bool Direct(int fd) { return (fcntl(fd, F_GETFL) & O_DIRECT) != 0; }

void SetDirect(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT));
}

int32_t RealOpen(const char* path, int32_t* handle) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno;
  *handle = fd == 0 ? static_cast<int32_t>(::dup(fd)) : fd;  // 0 is "not open" to callers
  if (fd == 0) ::close(0);
  return *handle > 0 ? 0 : EBADF;
}

// The lock belongs to the open file and not to the process, so a second Open of the same path is
// refused even within this program.
int32_t RealLock(int32_t h) { return ::flock(h, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int32_t RealDisableCache(int32_t h) {
  const int flags = fcntl(h, F_GETFL);
  if (flags < 0 || fcntl(h, F_SETFL, flags | O_DIRECT) != 0) return errno;
  // posix_fadvise returns its error number and does not set errno, so its result is passed on
  // directly.
  const int advice = posix_fadvise(h, 0, 0, POSIX_FADV_RANDOM);
  return advice;
}

template <typename Transfer>
int64_t Uncached(int32_t h, int64_t position, int64_t size, void* data, bool write, Transfer transfer,
                 int32_t* error) {
  if (!Direct(h) || Aligned(position, data, size)) {
    const int64_t n = transfer(h, data, size, position);
    if (n < 0) *error = errno;
    return n;
  }
  // A bounce buffer can only mend the address. Position 4096 with size 100 still breaks the block
  // rule, so such a transfer has to go through the cache.
  if (position % kAlign != 0 || size % kAlign != 0) {
    SetDirect(h, false);
    const int64_t n = transfer(h, data, size, position);
    // errno is saved at once, since the calls that follow may overwrite it.
    if (n < 0) *error = errno;
    // Pages not yet written to the device cannot be dropped from the cache, so the data is flushed
    // first.
    if (write) fdatasync(h);
    posix_fadvise(h, position, size, POSIX_FADV_DONTNEED);
    SetDirect(h, true);
    return n;
  }
  void* bounce = Bounce(size);
  if (bounce == nullptr) {
    *error = ENOMEM;
    return -1;
  }
  if (write) std::memcpy(bounce, data, static_cast<size_t>(size));
  const int64_t n = transfer(h, bounce, size, position);
  if (n < 0) *error = errno;
  // Copies only the bytes that arrived; after a short read the rest of the caller's buffer is
  // untouched.
  if (!write && n > 0) std::memcpy(data, bounce, static_cast<size_t>(n));
  return n;
}

int64_t RealRead(int32_t h, int64_t position, void* data, int64_t size, int32_t* error) {
  return Uncached(
      h, position, size, data, false,
      [](int fd, void* p, int64_t n, int64_t at) { return static_cast<int64_t>(::pread(fd, p, n, at)); }, error);
}

int64_t RealWrite(int32_t h, int64_t position, const void* data, int64_t size, int32_t* error) {
  return Uncached(
      h, position, size, const_cast<void*>(data), true,
      [](int fd, void* p, int64_t n, int64_t at) { return static_cast<int64_t>(::pwrite(fd, p, n, at)); }, error);
}

int32_t RealSync(int32_t h) { return ::fdatasync(h) == 0 ? 0 : errno; }

void RealClose(int32_t h) {
  // Open leaves 0 in the handle when it fails; without this check, closing such a handle would
  // close descriptor 0.
  if (h > 0) ::close(h);
}

const Ops kHost = {&RealOpen, &RealLock, &RealDisableCache, &RealRead, &RealWrite, &RealSync, &RealClose};
std::atomic<const Ops*> Current{&kHost};

}  // namespace

// Only the pointer is kept, so the table must outlive its use. Handles do not remember their
// table: after a swap, those already open go to the new one.
void Install(const Ops* ops) { Current.store(ops != nullptr ? ops : &kHost); }
const Ops* HostOps() { return &kHost; }

int32_t Open(const char* path, int32_t* handle) {
  *handle = 0;
  return Current.load()->open(path, handle);
}
int32_t LockExclusive(int32_t handle) { return Current.load()->lockExclusive(handle); }
int32_t DisableCache(int32_t handle) { return Current.load()->disableCache(handle); }
int64_t ReadAt(int32_t handle, int64_t position, void* data, int64_t size, int32_t* error) {
  *error = 0;
  return Current.load()->readAt(handle, position, data, size, error);
}
int64_t WriteAt(int32_t handle, int64_t position, const void* data, int64_t size, int32_t* error) {
  *error = 0;
  return Current.load()->writeAt(handle, position, data, size, error);
}
int32_t Sync(int32_t handle) { return Current.load()->sync(handle); }
void Close(int32_t handle) { Current.load()->close(handle); }

}  // namespace HostUnitFile
