// Mdk88File: the register file on a unit's volume, opened exclusively and
// uncached. Every result is a driver status code: 5 cannot open or set up,
// 6 locked by another user, 18 read/write/sync failure, 19 short read,
// 20 short write.
#pragma once

#include <cstdint>

class Mdk88File {
 public:
  Mdk88File() = default;
  ~Mdk88File() { Close(); }
  Mdk88File(const Mdk88File&) = delete;
  Mdk88File& operator=(const Mdk88File&) = delete;

  int32_t Open(const char* name);
  void Close();
  int32_t Read(int64_t address, int32_t size, void* data);
  int32_t Write(int64_t address, int32_t size, const void* data);
  bool IsFileName(const char* path) const;
  bool IsOpen() const { return descriptor_ > 0; }

 private:
  char name_[256] = {};
  int32_t descriptor_ = 0;
};
