/*
 * Checks the cipher against fixed ciphertexts and against Reference, a second key set-up and block
 * routine whose tables are compared with the module's word for word. A test first fills a
 * KeyRecord, from the published tables with CreateKeyFrom or from the variant tables with
 * CreateKey, and then transforms a buffer in place with it. The key mode decides how many trailing
 * key bytes are left out. The remaining tests cover refused calls and buffers that do not end on a
 * full 8-byte block.
 */
#include "base/BlowFish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using BlowFish::KeyRecord;

namespace {

std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  // Takes two digits at a time in either letter case. An odd last digit is dropped, because the
  // loop needs a complete pair.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// The published vectors write blocks and keys as big-endian words; this
// cipher takes little-endian words, so each 4-byte group is reversed.
std::vector<uint8_t> Reverse4(std::vector<uint8_t> v) {
  // Bytes 01 23 45 67 become 67 45 23 01. Applying it twice gives the input back, and up to three
  // bytes left over at the end stay as they are.
  for (size_t i = 0; i + 4 <= v.size(); i += 4) {
    std::swap(v[i], v[i + 3]);
    std::swap(v[i + 1], v[i + 2]);
  }
  return v;
}

// A plain reference of the key set-up and one block, written from the
// cipher's description, to check the module's modes and byte order.
struct Reference {
  uint32_t P[18];
  uint32_t S[4][256];
  uint32_t F(uint32_t x) const {
    // The highest byte selects from box 0 and the lowest from box 3. The sums rely on uint32_t
    // wrapping at 2^32.
    return ((S[0][x >> 24] + S[1][(x >> 16) & 255]) ^ S[2][(x >> 8) & 255]) + S[3][x & 255];
  }
  void Enc(uint32_t& l, uint32_t& r) const {
    for (int i = 0; i < 16; ++i) {
      l ^= P[i];
      r ^= F(l);
      std::swap(l, r);
    }
    // The loop also swaps after its last round, so this swap undoes that one before the last two P
    // words are applied.
    std::swap(l, r);
    r ^= P[16];
    l ^= P[17];
  }
  // Needs at least one key byte, since key[0] is read in any case. The key has to be mixed into
  // all of P before the first Enc, which already uses every P word.
  Reference(const uint32_t* tables, const std::vector<uint8_t>& key, int mode) {
    std::memcpy(P, tables, sizeof P);
    std::memcpy(S, tables + 18, sizeof S);
    // The bytes the key cycles through.
    long n = static_cast<long>(key.size());
    // Eight key bytes give 8 used bytes in mode 2, 7 in mode 1 and 6 in mode 0.
    long used = mode == 2 ? n : mode == 1 ? n - 1 : n - 2;
    if (used < 1) used = 1;  // too few bytes: the first one throughout
    size_t j = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t w = 0;
      for (int b = 0; b < 4; ++b) {
        // The first key byte lands in the lowest byte of the word: "abcd" gives 0x64636261. P
        // takes 18 * 4 = 72 bytes in all, so shorter keys repeat and later bytes of longer ones
        // have no effect.
        w |= uint32_t(key[j]) << (8 * b);
        j = (j + 1) % static_cast<size_t>(used);
      }
      P[i] ^= w;
    }
    // The pair l, r runs on through P and all four boxes without being reset, and each Enc works
    // with the entries already replaced. Changing this order gives a different key.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
      Enc(l, r);
      P[i] = l;
      P[i + 1] = r;
    }
    for (auto& box : S) {
      for (int i = 0; i < 256; i += 2) {
        Enc(l, r);
        box[i] = l;
        box[i + 1] = r;
      }
    }
  }
};

}  // namespace

TEST(BlowFish, PublishedVectorsWithThePublishedTables) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const Case& c : cases) {
    KeyRecord key;
    std::vector<uint8_t> k = Reverse4(Hex(c.key));
    ASSERT_TRUE(BlowFish::CreateKeyFrom(BlowFish::PublishedTables(), &key, k.data(), 8, 2));
    std::vector<uint8_t> block = Reverse4(Hex(c.plain));
    ASSERT_TRUE(BlowFish::Encipher(&key, block.data(), 8));
    EXPECT_EQ(block, Reverse4(Hex(c.cipher))) << c.key;
    // Works on the block just enciphered, so the plain text can only come back if Decipher undoes
    // Encipher exactly.
    ASSERT_TRUE(BlowFish::Decipher(&key, block.data(), 8));
    EXPECT_EQ(block, Reverse4(Hex(c.plain))) << c.key;
  }
}

TEST(BlowFish, VariantTablesDifferIn114WordsByDigitDBecomingE) {
  const uint32_t* pub = BlowFish::PublishedTables();
  const uint32_t* var = BlowFish::InitialTables();
  EXPECT_EQ(pub[0], 0x243F6A88u);
  EXPECT_EQ(pub[BlowFish::TableWords - 1], 0x3AC372E6u);
  int differing = 0, twoDigits = 0, inP = 0;
  int perBox[4] = {};
  for (int i = 0; i < BlowFish::TableWords; ++i) {
    if (pub[i] == var[i]) continue;
    ++differing;
    int digits = 0;
    for (int d = 0; d < 8; ++d) {
      // Compares one hex digit at a time, from the lowest (d = 0) to the highest (d = 7).
      uint32_t a = (pub[i] >> (4 * d)) & 15, b = (var[i] >> (4 * d)) & 15;
      if (a == b) continue;
      EXPECT_EQ(a, 0xDu) << i;
      EXPECT_EQ(b, 0xEu) << i;
      ++digits;
    }
    if (digits == 2) ++twoDigits;
    EXPECT_TRUE(digits == 1 || digits == 2) << i;
    if (i < 18) {
      ++inP;
    } else {
      // The first 18 words are P and then come four boxes of 256: index 273 is the last word of
      // box 0, since 255 / 256 = 0, and 274 the first of box 1.
      ++perBox[(i - 18) / 256];
    }
  }
  EXPECT_EQ(differing, 114);
  EXPECT_EQ(twoDigits, 2);
  EXPECT_EQ(inP, 2);
  for (int b = 0; b < 4; ++b) EXPECT_GT(perBox[b], 0) << b;
}

TEST(BlowFish, VariantVectors) {
  // Computed apart from this code, from the tables' description.
  struct Case {
    // A std::string with a separate length, because one key contains a zero byte that would end a
    // C string.
    std::string key;
    int32_t length;
    int32_t mode;
    const char* cipher;  // of the bytes 00 01 02 ... 0F
  } cases[] = {
      {"Torvane", 7, 2, "90ab09a76112f8ff723358635c1d823e"},
      {"key text!", 9, 1, "81b54bedfd5941c9c7a4f5f8b78f6ebc"},
      {std::string("\x00\x01\x02\x03\xfe\xff", 6), 6, 0, "ae99d4ef9ca13ce6e5046b3ddda2c7ee"},
      {"Z", 1, 2, "a5233b09fc1618d90a0ced0fa2d4b261"},
  };
  for (const Case& c : cases) {
    KeyRecord key;
    ASSERT_TRUE(BlowFish::CreateKey(&key, reinterpret_cast<const uint8_t*>(c.key.data()), c.length, c.mode));
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(BlowFish::Encipher(&key, block, 16));
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), Hex(c.cipher)) << c.key;
  }
}

TEST(BlowFish, KeyModesAgainstTheReference) {
  struct Case {
    std::string key;
    int32_t mode;
  } cases[] = {{"abcdefgh", 2}, {"abcdefgh", 1}, {"abcdefgh", 0}, {"pq", 1}, {"pqr", 0}, {"x", 2},
               {std::string(80, 'k') + "tail", 2}};
  // The short keys leave a single used byte in modes 1 and 0. The 84-byte key is longer than the
  // 72 bytes P can take, so its "tail" never enters.
  for (const Case& c : cases) {
    std::vector<uint8_t> k(c.key.begin(), c.key.end());
    KeyRecord key;
    ASSERT_TRUE(BlowFish::CreateKey(&key, k.data(), static_cast<int32_t>(k.size()), c.mode));
    Reference ref(BlowFish::InitialTables(), k, c.mode);
    EXPECT_EQ(std::memcmp(key.P, ref.P, sizeof ref.P), 0) << c.key << " " << c.mode;
    EXPECT_EQ(std::memcmp(key.S, ref.S, sizeof ref.S), 0) << c.key << " " << c.mode;
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BlowFish::Encipher(&key, block, 8);
    // The same eight bytes as in block, read as two little-endian words.
    uint32_t l = 0x04030201, r = 0x08070605;
    ref.Enc(l, r);
    // The cast keeps the shift by 24 out of the sign bit of an int.
    EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24, l);
    EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24, r);
  }
}

TEST(BlowFish, KeyModesThatShareBytes) {
  auto cipherOf = [](const char* text, int32_t length, int32_t mode) {
    KeyRecord key;
    EXPECT_TRUE(BlowFish::CreateKey(&key, reinterpret_cast<const uint8_t*>(text), length, mode));
    uint8_t block[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    BlowFish::Encipher(&key, block, 8);
    return std::vector<uint8_t>(block, block + 8);
  };
  EXPECT_EQ(cipherOf("Z", 1, 2), cipherOf("ZZZZ", 4, 2));   // a single byte repeats
  EXPECT_EQ(cipherOf("abcX", 4, 1), cipherOf("abc", 3, 2));  // mode 1 leaves out the last byte
  EXPECT_EQ(cipherOf("abcXY", 5, 0), cipherOf("abc", 3, 2)); // mode 0 the last two
  EXPECT_EQ(cipherOf("aX", 2, 1), cipherOf("a", 1, 2));
  // A change of the last used byte must show, otherwise the equalities above would prove nothing.
  EXPECT_NE(cipherOf("abc", 3, 2), cipherOf("abd", 3, 2));
}

TEST(BlowFish, RefusedKeys) {
  KeyRecord key;
  const uint8_t text[] = "k";
  // Mode 0 leaves out two bytes, which a one-byte key does not have. The calls below fail for a
  // mode above 2, a length of 0 and a missing record.
  EXPECT_FALSE(BlowFish::CreateKey(&key, text, 1, 0));
  EXPECT_FALSE(BlowFish::CreateKey(&key, text, 1, 3));
  EXPECT_FALSE(BlowFish::CreateKey(&key, text, 0, 2));
  EXPECT_FALSE(BlowFish::CreateKey(nullptr, text, 1, 2));
  // 18 + 4 * 256 = 1042 words of 4 bytes make 4168.
  EXPECT_EQ(BlowFish::GetKeySize(), 4168);
}

TEST(BlowFish, OnlyCompleteBlocksAreProcessed) {
  KeyRecord key;
  ASSERT_TRUE(BlowFish::CreateKey(&key, reinterpret_cast<const uint8_t*>("secret"), 6, 2));
  uint8_t plain[12], buf[12];
  for (int i = 0; i < 12; ++i) plain[i] = static_cast<uint8_t>(100 + i);
  std::memcpy(buf, plain, 12);
  // Twelve bytes are one block and 4 bytes over. The call succeeds, and the last 4 bytes stay
  // unchanged.
  ASSERT_TRUE(BlowFish::Encipher(&key, buf, 12));
  EXPECT_NE(std::memcmp(buf, plain, 8), 0);
  EXPECT_EQ(std::memcmp(buf + 8, plain + 8, 4), 0);
  ASSERT_TRUE(BlowFish::Decipher(&key, buf, 12));
  EXPECT_EQ(std::memcmp(buf, plain, 12), 0);

  // Fewer than 8 bytes hold no block: still a success, with nothing changed.
  ASSERT_TRUE(BlowFish::Encipher(&key, buf, 7));
  EXPECT_EQ(std::memcmp(buf, plain, 12), 0);

  EXPECT_FALSE(BlowFish::Encipher(nullptr, buf, 8));
  EXPECT_FALSE(BlowFish::Decipher(nullptr, buf, 8));
  EXPECT_EQ(std::memcmp(buf, plain, 12), 0);
}
