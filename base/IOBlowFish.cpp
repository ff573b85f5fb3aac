#include "base/IOBlowFish.h"

#include <cstring>

#include "base/Buffer.h"
#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"

namespace IOBlowFish {

using IOBase::ByteFile;
using IOBase::Result;

// The work area through which every chunk moves.
alignas(8) static uint8_t EncryptionBuffer[EncryptionBufferSize];

namespace {

constexpr char kKeyBuffer[] = "BlowFishBuffer";

// Plain access to the file under the cipher: the same file without its key.
bool RawRead(const ByteFile& file, int32_t& count, void* buffer) {
  ByteFile plain = file;
  plain.key = nullptr;
  return IOBytes::Read(plain, count, buffer);
}

bool RawWrite(const ByteFile& file, int32_t& count, const void* buffer) {
  ByteFile plain = file;
  plain.key = nullptr;
  return IOBytes::Write(plain, count, buffer);
}

// A block that starts at `start` is stored enciphered only when it lies
// wholly inside the file; the incomplete last block is plain. `have` :=
// the block's plain bytes (8, or what remains of the file).
int16_t ReadPlainBlock(ByteFile& file, int32_t start, int32_t length, uint8_t* block, int32_t& have) {
  have = 0;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, start)) return Result;
  int32_t n = length - start >= 8 ? 8 : length - start;
  if (n <= 0) return IOBase::NoError;
  int32_t got = n;
  if (!RawRead(file, got, block)) return Result;
  if (n == 8 && !BlowFish::Decipher(file.key, block, 8)) return IOBase::UserError;
  have = n;
  return IOBase::NoError;
}

// One chunk of a read: n bytes at the current position.
int16_t DoRead(ByteFile& file, int32_t n, uint8_t* out, int32_t& delivered) {
  delivered = 0;
  int32_t pos = 0, len = 0;
  if (!IOBytes::GetPosition(file, pos) || !IOBytes::GetLength(file, len)) return Result;
  int32_t lead = pos % 8;
  int32_t start = pos - lead;
  if (lead > 0 && !IOBytes::SetPosition(file, IOBytes::FromStart, start)) return Result;
  int32_t total = lead + n;
  if (pos + n < len) {
    // The range ends inside the file: read its last block whole, or up to
    // the end of the file when that block is the plain tail.
    total = (total + 7) / 8 * 8;
    if (total > len - start) total = len - start;
  }
  int32_t got = total;
  (void)RawRead(file, got, EncryptionBuffer);  // a short or failed read is told by `got` and Result below
  int16_t code = Result;
  if (got > 0) {
    delivered = got == total ? n : got - lead;
    if (delivered > n) delivered = n;
    if (delivered < 0) delivered = 0;
    if (!BlowFish::Decipher(file.key, EncryptionBuffer, got)) return IOBase::UserError;
    std::memcpy(out, EncryptionBuffer + lead, static_cast<size_t>(delivered));
  }
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, pos + delivered)) return Result;
  return code;
}

// One chunk of a write: n bytes at the current position.
int16_t DoWrite(ByteFile& file, int32_t n, const uint8_t* in, int32_t& written) {
  written = 0;
  int32_t pos = 0, len = 0;
  if (!IOBytes::GetPosition(file, pos) || !IOBytes::GetLength(file, len)) return Result;
  int32_t lead = pos % 8;
  int32_t start = pos - lead;
  uint8_t block[8];
  if (lead > 0) {
    int32_t have = 0;
    int16_t code = ReadPlainBlock(file, start, len, block, have);
    if (code != IOBase::NoError) return code;
    if (have < lead) return IOBase::EndOfFile;
    std::memcpy(EncryptionBuffer, block, static_cast<size_t>(lead));
  }
  std::memcpy(EncryptionBuffer + lead, in, static_cast<size_t>(n));
  int32_t c = lead + n;
  int32_t tail = c % 8;
  bool endsInside = pos + n < len;
  if (endsInside && tail > 0) {
    // Complete the block in which the range ends with the file's bytes.
    int32_t at = pos + n - tail;
    int32_t have = 0;
    int16_t code = ReadPlainBlock(file, at, len, block, have);
    if (code != IOBase::NoError) return code;
    if (have > tail) {
      std::memcpy(EncryptionBuffer + c, block + tail, static_cast<size_t>(have - tail));
      c += have - tail;
    }
  }
  if (!BlowFish::Encipher(file.key, EncryptionBuffer, c)) return IOBase::UserError;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, start)) return Result;
  int32_t put = c;
  if (!RawWrite(file, put, EncryptionBuffer)) {
    written = put - lead;
    if (written < 0) written = 0;
    if (written > n) written = n;
    return Result;
  }
  if (c != lead + n && !IOBytes::SetPosition(file, IOBytes::FromStart, pos + n)) return Result;
  written = n;
  return IOBase::NoError;
}

}  // namespace

bool CreateKey(const uint8_t* keyText, int32_t length, int32_t keyMode, BlowFish::KeyRecord*& key) {
  key = nullptr;
  Buffer::NamedBuffer buffer = Buffer::Lookup(kKeyBuffer);
  if (buffer == nullptr) buffer = Buffer::Create(kKeyBuffer, Buffer::OrgHeap);
  if (buffer == nullptr) return false;
  BlowFish::KeyRecord* record = nullptr;
  Buffer::Allocate(buffer, BlowFish::GetKeySize(), record);
  if (record == nullptr) return false;
  if (!BlowFish::CreateKey(record, keyText, length, keyMode)) {
    Buffer::Deallocate(buffer, BlowFish::GetKeySize(), record);
    return false;
  }
  key = record;
  return true;
}

void DeleteKey(BlowFish::KeyRecord*& key) {
  if (key == nullptr) return;
  Buffer::NamedBuffer buffer = Buffer::Lookup(kKeyBuffer);
  if (buffer != nullptr) {
    Bytes::SetArray(key, BlowFish::GetKeySize(), 0);  // no key material left behind
    Buffer::Deallocate(buffer, BlowFish::GetKeySize(), key);
  }
  key = nullptr;
}

int16_t Read(ByteFile& file, int32_t& count, void* buffer) {
  int32_t wanted = count;
  count = 0;
  if (file.key == nullptr) return IOBase::UserError;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int16_t code = IOBase::NoError;
  while (wanted > 0) {
    int32_t n = wanted < ChunkSize ? wanted : ChunkSize;
    int32_t delivered = 0;
    code = DoRead(file, n, out + count, delivered);
    if (code == IOBase::NoError && delivered == 0) code = IOBase::EndOfFile;
    count += delivered;
    wanted -= delivered;
    if (code != IOBase::NoError) break;
  }
  return code;
}

int16_t Write(ByteFile& file, int32_t& count, const void* buffer) {
  int32_t wanted = count;
  count = 0;
  if (file.key == nullptr) return IOBase::UserError;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int16_t code = IOBase::NoError;
  while (wanted > 0) {
    int32_t n = wanted < ChunkSize ? wanted : ChunkSize;
    int32_t written = 0;
    code = DoWrite(file, n, in + count, written);
    count += written;
    wanted -= written;
    if (code != IOBase::NoError) break;
  }
  return code;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOFiles::ModuleInit();
  BlowFish::ModuleInit();
  Buffer::ModuleInit();
  Bytes::ModuleInit();
  IOBase::ModuleInit();
  IOBytes::ModuleInit();
}

}  // namespace IOBlowFish
