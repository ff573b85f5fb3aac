// IOBlowFish: enciphered files.
//
// An enciphered file has the length of its plain data. Every complete
// 8-byte block that starts at a multiple of 8 and lies wholly inside the
// file holds the encipherment of its plain block (no chaining); the last
// (length mod 8) bytes are plain. No header, padding or key is stored.
//
// `IOBytes::Read` and `IOBytes::Write` come here for a `ByteFile` with a
// key; data move in chunks through one static work area.
#pragma once

#include <cstdint>

#include "base/BlowFish.h"
#include "base/IOBase.h"

namespace IOBlowFish {

// Bytes moved per chunk, and the work area's size.
inline constexpr int32_t ChunkSize = 20464;
inline constexpr int32_t EncryptionBufferSize = 20480;

// Allocates a key record in the buffer "BlowFishBuffer" and sets it up.
bool CreateKey(const uint8_t* keyText, int32_t length, int32_t keyMode, BlowFish::KeyRecord*& key);
// Frees the key record; key := nullptr. Nothing happens for nullptr.
void DeleteKey(BlowFish::KeyRecord*& key);

// Reads and deciphers count bytes at the current position; count := bytes
// delivered; result: the code (0 on success, -39 at the end of the file).
int16_t Read(IOBase::ByteFile& file, int32_t& count, void* buffer);
// Enciphers and writes count bytes at the current position; count := bytes
// written; result: the code.
int16_t Write(IOBase::ByteFile& file, int32_t& count, const void* buffer);

void ModuleInit();

}  // namespace IOBlowFish
