// BlowFish: a variant of the Blowfish block cipher.
//
// 64-bit blocks, 16 rounds, a key-dependent array P of 18 words and four
// substitution boxes of 256 words. The algorithm is the published one; the
// initial tables are the published ones (the hexadecimal digits of pi)
// except in 114 words, where a digit d reads e (see BlowFish.cpp). Blocks
// and key bytes are taken as little-endian 32-bit words: bytes 0..3 form
// the left half (byte 0 least significant), bytes 4..7 the right half.
#pragma once

#include <cstdint>

namespace BlowFish {

// A key record: P[0..17], then S0..S3; 4168 bytes.
struct KeyRecord {
  uint32_t P[18];
  uint32_t S[4][256];
};
static_assert(sizeof(KeyRecord) == 4168, "a key record is 4168 bytes");

// Number of words in the initial tables (18 + 4 * 256).
inline constexpr int32_t TableWords = 1042;

int32_t GetKeySize();

// Sets up the key from keyText (length bytes). keyMode 2 cycles through all
// length bytes, 1 through the first length - 1, 0 through the first
// length - 2 (at least the first byte). FALSE without record, for a length
// below 1 (after keyMode 0 takes one off) or another keyMode.
bool CreateKey(KeyRecord* key, const uint8_t* keyText, int32_t length, int32_t keyMode);

// En/deciphers the complete 8-byte blocks of the first count bytes in place;
// the rest is untouched. FALSE without key.
bool Encipher(const KeyRecord* key, void* buffer, int32_t count);
bool Decipher(const KeyRecord* key, void* buffer, int32_t count);

// The initial tables of the variant, and the published tables, each as
// P[0..17] followed by S0..S3 (TableWords words).
const uint32_t* InitialTables();
const uint32_t* PublishedTables();

// Key set-up from given initial tables (TableWords words); CreateKey uses
// InitialTables(). Lets the cipher be checked against the published tables.
bool CreateKeyFrom(const uint32_t* initialTables, KeyRecord* key, const uint8_t* keyText,
                   int32_t length, int32_t keyMode);

void ModuleInit();

}  // namespace BlowFish
