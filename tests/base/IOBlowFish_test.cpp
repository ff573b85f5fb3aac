/*
 * Checks files read and written through a BlowFish key, where complete 8-byte blocks are stored
 * enciphered and a shorter tail stays plain. The fixture creates one key per test and deletes it
 * afterwards. A test opens a file with that key and then uses the ordinary IOBytes calls, whose
 * positions and counts are those of the plain data. The raw bytes on disk are then compared with
 * Stored, which enciphers the expected plain text in memory.
 */
#include "base/IOBlowFish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "base/IOBytes.h"
#include "tests/base/FileTestFolder.h"

using IOBase::ByteFile;
using IOBase::Result;

class IOBlowFishTest : public FileTestFolder {
 protected:
  // The assertions are fatal, so a test body does not run with a null key. TearDown still runs
  // after such a failure, and DeleteKey accepts a null key.
  void SetUp() override {
    FileTestFolder::SetUp();
    const uint8_t text[] = "enciphered";
    // The length 10 leaves out the terminating zero of the 11-byte array.
    ASSERT_TRUE(IOBlowFish::CreateKey(text, 10, 2, key_));
    ASSERT_NE(key_, nullptr);
  }
  void TearDown() override {
    IOBlowFish::DeleteKey(key_);
    EXPECT_EQ(key_, nullptr);
    FileTestFolder::TearDown();
  }
  // The stored form of plain data: complete blocks enciphered, the tail plain.
  std::string Stored(std::string plain) const {
    // Encipher works in place, so plain is taken by value and the caller's string stays as it was.
    // With 20 bytes, 0..15 change and 16..19 stay plain.
    BlowFish::Encipher(key_, plain.data(), static_cast<int32_t>(plain.size()));
    return plain;
  }
  void Open(ByteFile& f, IOBase::OpenMode mode = 3) {
    ASSERT_TRUE(IOBytes::Open("enc", key_, mode, f));
  }
  static std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    // The step 13 has no common factor with 256, so the bytes repeat only after 256 positions and
    // a block put in a wrong nearby place is noticed.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13);
    return s;
  }
  BlowFish::KeyRecord* key_ = nullptr;
};

TEST_F(IOBlowFishTest, WritingAndAppendingKeepsTheTailPlain) {
  const std::string data = Pattern(25, 1);
  ByteFile f;
  Open(f, 10);
  EXPECT_EQ(f.mode & IOBase::OpenRead, IOBase::OpenRead);  // a key adds read
  int32_t count = 20;
  ASSERT_TRUE(IOBytes::Write(f, count, data.data()));
  EXPECT_EQ(count, 20);
  EXPECT_TRUE(IOBytes::Close(f));
  EXPECT_EQ(Get("enc"), Stored(data.substr(0, 20)));
  EXPECT_EQ(Get("enc").substr(16), data.substr(16, 4));

  Open(f, 6);  // write, append
  // The new bytes go to 20..24. They complete block 16..23, whose first four bytes were stored
  // plain, so that block has to be read back and enciphered as a whole. Byte 24 starts a new plain
  // tail.
  count = 5;
  ASSERT_TRUE(IOBytes::Write(f, count, data.data() + 20));
  int32_t pos = 0;
  IOBytes::GetPosition(f, pos);
  EXPECT_EQ(pos, 25);
  EXPECT_TRUE(IOBytes::Close(f));
  EXPECT_EQ(Get("enc"), Stored(data));
  EXPECT_EQ(Get("enc")[24], data[24]);
}

TEST_F(IOBlowFishTest, ReadingInsideBlocks) {
  const std::string data = Pattern(32, 5);
  Put("enc", Stored(data));
  ByteFile f;
  Open(f, 1);
  ASSERT_TRUE(IOBytes::SetPosition(f, 0, 3));
  char buf[64];
  // Bytes 3..12 begin inside block 0 and end inside block 8, so both blocks are deciphered whole
  // and only partly delivered.
  int32_t count = 10;
  ASSERT_TRUE(IOBytes::Read(f, count, buf));
  EXPECT_EQ(std::string(buf, 10), data.substr(3, 10));
  int32_t pos = 0;
  IOBytes::GetPosition(f, pos);
  EXPECT_EQ(pos, 13);

  // Across the end: the delivered bytes and -39.
  ASSERT_TRUE(IOBytes::SetPosition(f, 0, 27));
  // Only 32 - 27 = 5 bytes are left of the 20 wanted.
  count = 20;
  EXPECT_FALSE(IOBytes::Read(f, count, buf));
  EXPECT_EQ(Result, -39);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(27));
  EXPECT_TRUE(IOBytes::Close(f));
}

TEST_F(IOBlowFishTest, WritingInsideABlockRewritesOnlyThatBlock) {
  std::string data = Pattern(32, 9);
  Put("enc", Stored(data));
  const std::string before = Get("enc");
  ByteFile f;
  Open(f);
  ASSERT_TRUE(IOBytes::SetPosition(f, 0, 10));
  int32_t count = 3;
  // Bytes 10..12 lie inside block 8..15, which must be deciphered, changed and enciphered again.
  ASSERT_TRUE(IOBytes::Write(f, count, "XYZ"));
  int32_t pos = 0;
  IOBytes::GetPosition(f, pos);
  EXPECT_EQ(pos, 13);
  EXPECT_TRUE(IOBytes::Close(f));
  data.replace(10, 3, "XYZ");
  const std::string after = Get("enc");
  EXPECT_EQ(after, Stored(data));
  // The neighbours keep their stored bytes, which holds only because blocks are enciphered
  // independently. With chaining, the change in block 8 would also alter block 16 and those after
  // it.
  EXPECT_EQ(after.substr(0, 8), before.substr(0, 8));
  EXPECT_EQ(after.substr(16), before.substr(16));
}

TEST_F(IOBlowFishTest, TheIncompleteLastBlockCanBeRewrittenAndRead) {
  // 30 bytes: blocks 0, 8, 16 enciphered, 24..29 plain.
  std::string data = Pattern(30, 3);
  Put("enc", Stored(data));
  ByteFile f;
  Open(f);
  ASSERT_TRUE(IOBytes::SetPosition(f, 0, 26));
  int32_t count = 2;
  // Bytes 26..27 are inside the plain tail. No block is completed, so nothing is enciphered, and
  // the short last block must not be reported as an end-of-file error.
  EXPECT_TRUE(IOBytes::Write(f, count, "ab"));
  EXPECT_EQ(Result, 0);
  data.replace(26, 2, "ab");
  ASSERT_TRUE(IOBytes::SetPosition(f, 0, 20));
  char buf[8];
  // Bytes 20..26 take four from an enciphered block and three from the plain tail.
  count = 7;  // ends inside the last block, short of the end
  EXPECT_TRUE(IOBytes::Read(f, count, buf));
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(std::string(buf, 7), data.substr(20, 7));
  EXPECT_TRUE(IOBytes::Close(f));
  EXPECT_EQ(Get("enc"), Stored(data));
}

TEST_F(IOBlowFishTest, RandomEditsMatchAPlainModel) {
  // The fixed seed gives the same edits on each run, so a step number in a failure message can be
  // reproduced.
  std::mt19937 rng(12345);
  std::string model;
  ByteFile f;
  Open(f, 11);
  for (int step = 0; step < 300; ++step) {
    int32_t len = static_cast<int32_t>(model.size());
    // The position lies in 0..len, so SetPosition cannot run past the end, while a write may still
    // start at the end and extend the file.
    int32_t pos = static_cast<int32_t>(rng() % (len + 1));
    int32_t n = static_cast<int32_t>(rng() % 40) + 1;
    if (step % 50 == 0) n = 45000;  // more than one chunk of the work area
    ASSERT_TRUE(IOBytes::SetPosition(f, 0, pos));
    // The first step always writes, because the model is still empty.
    if (rng() % 3 == 0 && len > 0) {
      std::string buf(static_cast<size_t>(n), '\0');
      int32_t count = n;
      bool ok = IOBytes::Read(f, count, buf.data());
      // At pos == len this is 0, and since n is at least 1 the read must then fail.
      int32_t expect = std::min(n, len - pos);
      EXPECT_EQ(count, expect) << step;
      EXPECT_EQ(ok, expect == n) << step;
      EXPECT_EQ(buf.substr(0, static_cast<size_t>(count)), model.substr(static_cast<size_t>(pos), static_cast<size_t>(count)))
          << step;
    } else {
      std::string piece = Pattern(static_cast<size_t>(n), step);
      int32_t count = n;
      ASSERT_TRUE(IOBytes::Write(f, count, piece.data())) << step;
      EXPECT_EQ(count, n);
      if (model.size() < static_cast<size_t>(pos + n)) model.resize(static_cast<size_t>(pos + n));
      model.replace(static_cast<size_t>(pos), static_cast<size_t>(n), piece);
    }
    int32_t at = 0;
    IOBytes::GetPosition(f, at);
    // One formula serves both branches: after a write the model reaches at least pos + n, so the
    // minimum is n; after a read it is the number of bytes delivered.
    ASSERT_EQ(at, pos + std::min(n, static_cast<int32_t>(model.size()) - pos)) << step;
    if (step % 25 == 0) {
      // The file is still open here, so finished writes must already be visible to a separate
      // reader.
      ASSERT_EQ(Get("enc"), Stored(model)) << step;
    }
  }
  EXPECT_TRUE(IOBytes::Close(f));
  EXPECT_EQ(Get("enc"), Stored(model));

  // Whole-file helpers go through the cipher too.
  std::string back(model.size() + 10, '\0');
  // The buffer is 10 bytes larger than the file, so LoadFile has to cut count down to the real
  // length.
  int32_t count = static_cast<int32_t>(back.size());
  EXPECT_TRUE(IOBytes::LoadFile("enc", key_, count, back.data()));
  EXPECT_EQ(back.substr(0, static_cast<size_t>(count)), model);
  // 21 bytes make two enciphered blocks and a plain tail of 5, and the longer old content must be
  // gone.
  count = 21;
  EXPECT_TRUE(IOBytes::SaveFile("enc", key_, count, model.data()));
  EXPECT_EQ(Get("enc"), Stored(model.substr(0, 21)));
}

TEST_F(IOBlowFishTest, LinesThroughTheCipher) {
  ByteFile f;
  Open(f, 11);
  const char* lines[] = {"first line", "", "a line that spans several blocks of eight", "x"};
  for (const char* l : lines) {
    int32_t count = static_cast<int32_t>(std::strlen(l));
    ASSERT_TRUE(IOBytes::WriteLine(f, count, l));
  }
  ASSERT_TRUE(IOBytes::SetPosition(f, 0, 0));
  for (const char* l : lines) {
    char text[64];
    // The longest line has 41 characters, so the capacity of 64 leaves room for the terminating
    // zero that the string comparison needs.
    int32_t count = sizeof text;
    ASSERT_TRUE(IOBytes::ReadLine(f, count, text));
    EXPECT_STREQ(text, l);
  }
  EXPECT_TRUE(IOBytes::Close(f));
}

TEST_F(IOBlowFishTest, NoKeyNoCipher) {
  Put("enc", "0123456789");
  ByteFile f;
  ASSERT_TRUE(IOBytes::Open("enc", nullptr, 3, f));
  char buf[8];
  int32_t count = 4;
  // Called directly, the cipher layer returns a code instead of a bool. Without a key it gives -1,
  // sets count to 0 and leaves the file alone.
  EXPECT_EQ(IOBlowFish::Read(f, count, buf), -1);
  EXPECT_EQ(count, 0);
  count = 4;
  EXPECT_EQ(IOBlowFish::Write(f, count, buf), -1);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(IOBytes::Close(f));
  EXPECT_EQ(Get("enc"), "0123456789");
  BlowFish::KeyRecord* none = nullptr;
  IOBlowFish::DeleteKey(none);  // nothing happens
  EXPECT_FALSE(IOBlowFish::CreateKey(reinterpret_cast<const uint8_t*>("k"), 1, 3, none));
  EXPECT_EQ(none, nullptr);
}
