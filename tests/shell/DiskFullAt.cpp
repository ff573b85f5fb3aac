// Preloaded into the program by the disk-full tests (LD_PRELOAD): every
// folder named "disk-<bytes>" is a disk of that many bytes, made of blocks
// as a file system's are. A file takes whole blocks (its length rounded up),
// so one file may still grow into the rest of its last block while another
// needs a new block the disk no longer has. A write that needs more blocks
// than are free writes what fits, up to the end of the last block it can
// have, and the next write is refused with ENOSPC: the disk refuses at a
// byte the test computes, whatever the machine's speed. Truncations and
// renames pass (they free blocks, or move them within the folder).
//
// Environment: TORVANE_DISK_BLOCK, the block size in bytes (4096 when
// unset).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int64_t BlockSize() {
  const char* text = std::getenv("TORVANE_DISK_BLOCK");
  const int64_t block = text == nullptr ? 0 : std::atoll(text);
  return block > 0 ? block : 4096;
}

int64_t Blocks(int64_t bytes, int64_t block) { return (bytes + block - 1) / block; }

// The folder of the file behind `fd` when it is a disk ("disk-<bytes>"),
// with the disk's size; FALSE for every other file.
bool DiskOf(int fd, std::string& folder, int64_t& capacity) {
  if (fd <= 2) return false;
  char link[64];
  char full[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, full, sizeof full - 1);
  if (n <= 0) return false;
  full[n] = 0;
  const char* slash = std::strrchr(full, '/');
  if (slash == nullptr) return false;
  folder.assign(full, static_cast<size_t>(slash - full));
  const size_t at = folder.rfind('/');
  const std::string name = folder.substr(at == std::string::npos ? 0 : at + 1);
  if (name.rfind("disk-", 0) != 0) return false;
  capacity = std::atoll(name.c_str() + 5);
  return capacity > 0;
}

// The blocks the files of `folder` take now.
int64_t UsedBlocks(const std::string& folder, int64_t block) {
  int64_t used = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (dirent* e = readdir(dir)) {
    struct stat st {};
    const std::string path = folder + "/" + e->d_name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) used += Blocks(st.st_size, block);
  }
  closedir(dir);
  return used;
}

// How many of `count` bytes at `offset` (-1: at the descriptor's position)
// the disk takes: all of them, fewer (up to the end of the last block the
// file can have), or none (-1 with ENOSPC). Other files: all.
ssize_t Room(int fd, size_t count, off_t offset) {
  std::string folder;
  int64_t capacity = 0;
  if (count == 0 || !DiskOf(fd, folder, capacity)) return static_cast<ssize_t>(count);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return static_cast<ssize_t>(count);
  int64_t at = offset;
  if (at < 0) at = (fcntl(fd, F_GETFL) & O_APPEND) != 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
  if (at < 0) return static_cast<ssize_t>(count);
  const int64_t block = BlockSize();
  const int64_t free = capacity / block - UsedBlocks(folder, block);
  const int64_t end = at + static_cast<int64_t>(count);
  const int64_t limit = (Blocks(st.st_size, block) + (free > 0 ? free : 0)) * block;
  if (end <= limit) return static_cast<ssize_t>(count);
  if (at >= limit) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<ssize_t>(limit - at);
}

template <typename F>
ssize_t Guarded(int fd, size_t count, off_t offset, F write) {
  pthread_mutex_lock(&lock);
  const ssize_t room = Room(fd, count, offset);
  const ssize_t done = room < 0 ? -1 : write(static_cast<size_t>(room));
  const int saved = errno;
  pthread_mutex_unlock(&lock);
  errno = saved;
  return done;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static const Fn next = Next<Fn>("write");
  return Guarded(fd, count, -1, [&](size_t n) { return next(fd, buffer, n); });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const Fn next = Next<Fn>("pwrite");
  return Guarded(fd, count, offset, [&](size_t n) { return next(fd, buffer, n, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const Fn next = Next<Fn>("pwrite64");
  return Guarded(fd, count, offset, [&](size_t n) { return next(fd, buffer, n, offset); });
}

}  // extern "C"
