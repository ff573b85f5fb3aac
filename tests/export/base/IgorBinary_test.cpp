// Igor binary waves: the version-2 layout with its checksum, appends,
// the version-5 matrix, the reader in both byte orders and its refusals,
// wave names, the folder command, and the read-back with python3-igor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "export/base/ExpBase.h"
#include "export/base/IgorBinary.h"
#include "records/StimBase.h"
#include "ui/windows/Alert.h"

namespace {

// Gives a test its own folder and byte-level helpers. Tests write waves through IgorBinary, load
// the whole file with Bytes and compare fields at fixed offsets with At, so a header field that
// moves shows up as a wrong value.
class IgorBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IgorBinary::ModuleInit();
    IOBase::Initialize();
    // The process number keeps test processes that run at the same time out of one another's
    // folder.
    dir_ = ::testing::TempDir() + "igor_" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    // Without this, the checks for an empty message list could see messages left by an earlier
    // test.
    Alert::ClearMessages();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }
  static void Save(const std::string& path, const std::vector<uint8_t>& b) {
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // caller opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Copies instead of casting the pointer, because fields such as the 32-bit size at offset 2 are
  // not aligned. The value is read in the machine's byte order, and the caller keeps at +
  // sizeof(T) within b.
  template <typename T>
  static T At(const std::vector<uint8_t>& b, size_t at) {
    T v{};
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
  }
  // Adds 16-bit words, wrapping at 65536. A word stored in the header brings the total to 0, so 0
  // means the checksum holds. bytes must be even.
  static uint16_t Sum(const std::vector<uint8_t>& b, size_t bytes) {
    uint16_t sum = 0;
    for (size_t i = 0; i < bytes; i += 2) sum = static_cast<uint16_t>(sum + At<uint16_t>(b, i));
    return sum;
  }
  // Both format arguments are 1: 32-bit reals in, 32-bit reals out. With append set, the samples
  // go behind those already in the file.
  bool Write(const std::string& path, const std::vector<float>& v, bool append = false, const char* name = "w",
             const char* unit = "pA") {
    return IgorBinary::WriteWave(v.data(), static_cast<int32_t>(v.size()), 1, 1, false, false, 1e-4, "s",
                                 Strings::CStr::Z(unit), Strings::CStr::Z(name), Strings::CStr::Of(path), append);
  }
  std::string dir_;
};

TEST_F(IgorBinaryTest, VersionTwoWaveAndAppend) {
  std::vector<float> v(1000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.5f - 7.0f;
  ASSERT_TRUE(Write(P("a.ibw"), v));
  std::vector<uint8_t> b = Bytes(P("a.ibw"));
  // 126 header bytes, 1000 samples of 4 bytes and 16 bytes of padding. The size field at offset 2
  // leaves the padding out: 126 + 4000 = 4126.
  ASSERT_EQ(b.size(), 126u + 4000 + 16);
  EXPECT_EQ(At<int16_t>(b, 0), 2);
  EXPECT_EQ(At<int32_t>(b, 2), 4126);
  EXPECT_EQ(At<int16_t>(b, 16), 2) << "32-bit reals";
  EXPECT_EQ(At<int32_t>(b, 58), 1000);
  EXPECT_EQ(At<double>(b, 64), 1e-4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[50])), "pA");
  EXPECT_EQ(Sum(b, 142), 0) << "the checksum covers the first 16 sample bytes";
  EXPECT_EQ(At<float>(b, 126 + 12), v[3]);

  std::vector<float> more(500, 2.25f);
  // An append has to overwrite the old padding, raise count and size, and pad again: 126 + 6000 +
  // 16 = 6142. Padding left in the middle would push sample 1000 away from offset 4126.
  ASSERT_TRUE(Write(P("a.ibw"), more, true));
  b = Bytes(P("a.ibw"));
  ASSERT_EQ(b.size(), 6142u);
  EXPECT_EQ(At<int32_t>(b, 58), 1500);
  EXPECT_EQ(At<int32_t>(b, 2), 6126);
  EXPECT_EQ(Sum(b, 142), 0);
  EXPECT_EQ(At<float>(b, 126 + 4 * 999), v[999]);
  EXPECT_EQ(At<float>(b, 126 + 4 * 1000), 2.25f);
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 16, b.end()), std::vector<uint8_t>(16, 0));
}

TEST_F(IgorBinaryTest, WriterRefusalsAndConversions) {
  // Seven 3s and eight -3s: 14 and 16 bytes as 16-bit integers, just below and exactly the 16 data
  // bytes that the checksum takes in.
  const std::vector<int16_t> seven(7, 3), eight(8, -3);
  // A wave needs one point. The refusal is the export's error text and a
  // Notebook line; an alert only while alerts are allowed (here they are not).
  const bool alerts = StimBase::State.ShowAlerts;
  StimBase::State.ShowAlerts = false;
  EXPECT_FALSE(IgorBinary::WriteWave(seven.data(), 0, 0, 0, false, false, 1, "s", "V", "i", Strings::CStr::Of(P("i.ibw")), false));
  EXPECT_STREQ(ExpBase::Error, "Igor.WriteBinaryWave: too few points");
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_FALSE(std::filesystem::exists(P("i.ibw")));
  // Fewer than 16 bytes: the header's copy of the data ends in zeros.
  ASSERT_TRUE(IgorBinary::WriteWave(seven.data(), 7, 0, 0, false, false, 1, "s", "V", "i", Strings::CStr::Of(P("i.ibw")), false));
  std::vector<uint8_t> i7 = Bytes(P("i.ibw"));
  // The checksum still runs to offset 142, so here it covers all 7 samples and the first 2 padding
  // bytes.
  ASSERT_EQ(i7.size(), 126u + 14 + 16);
  EXPECT_EQ(At<int32_t>(i7, 58), 7);
  EXPECT_EQ(At<int16_t>(i7, 126 + 12), 3);
  EXPECT_EQ(At<int16_t>(i7, 126 + 14), 0);
  EXPECT_EQ(Sum(i7, 142), 0);
  // Appends of any length, one or none among them; the checksum follows
  // the samples that now fill the first 16 bytes.
  ASSERT_TRUE(IgorBinary::WriteWave(seven.data(), 1, 0, 0, false, false, 1, "s", "V", "i", Strings::CStr::Of(P("i.ibw")), true));
  // Zero points are refused for a new wave but accepted as an append, which leaves the count at 8.
  ASSERT_TRUE(IgorBinary::WriteWave(seven.data(), 0, 0, 0, false, false, 1, "s", "V", "i", Strings::CStr::Of(P("i.ibw")), true));
  i7 = Bytes(P("i.ibw"));
  ASSERT_EQ(i7.size(), 126u + 16 + 16);
  EXPECT_EQ(At<int32_t>(i7, 58), 8);
  EXPECT_EQ(At<int16_t>(i7, 126 + 14), 3);
  EXPECT_EQ(Sum(i7, 142), 0);
  ASSERT_TRUE(IgorBinary::WriteWave(eight.data(), 8, 0, 0, false, false, 1, "s", "V", "i", Strings::CStr::Of(P("i.ibw")), false));
  // Without append the file is replaced: 158 bytes again, where adding to the 8 samples already
  // there would give 174.
  EXPECT_EQ(Bytes(P("i.ibw")).size(), 126u + 16 + 16);
  // Integers written as 64-bit reals: 2 points are enough.
  ASSERT_TRUE(IgorBinary::WriteWave(eight.data(), 2, 0, 2, false, false, 1, "s", "V", "d", Strings::CStr::Of(P("d.ibw")), false));
  const std::vector<uint8_t> d = Bytes(P("d.ibw"));
  // The type code in the file is not the format argument: arguments 0, 1 and 2 are stored as 16, 2
  // and 4.
  EXPECT_EQ(At<int16_t>(d, 16), 4);
  EXPECT_EQ(At<double>(d, 126 + 8), -3.0);
  // Reals rounded to integers.
  const std::vector<float> reals = {1.4f, 1.6f, -2.5f, 7.0f, 0, 0, 0, 0};
  ASSERT_TRUE(IgorBinary::WriteWave(reals.data(), 8, 1, 0, false, false, 1, "s", "V", "r", Strings::CStr::Of(P("r.ibw")), false));
  const std::vector<uint8_t> r = Bytes(P("r.ibw"));
  EXPECT_EQ(At<int16_t>(r, 16), 16);
  EXPECT_EQ(At<int16_t>(r, 126), 1);
  // 1.6 becoming 2 tells rounding from truncation, which would give 1 for both samples.
  EXPECT_EQ(At<int16_t>(r, 128), 2);
  EXPECT_FALSE(IgorBinary::WriteWave(reals.data(), 8, 1, 3, false, false, 1, "s", "V", "r", Strings::CStr::Of(P("x.ibw")), false));
  EXPECT_STREQ(ExpBase::Error, "Igor.WriteBinaryWave: incorrect data type");
  EXPECT_TRUE(Alert::Messages().empty());
  StimBase::State.ShowAlerts = alerts;
}

// Waves of several megabytes, as a recorded trace gives: the file is the
// header, every sample in the target format and the zero padding, with the
// wave's end at different places around the megabyte marks (the samples or
// the padding reaching just up to, or just across, 1 or 2 MB), each sample
// compared with its own conversion.
TEST_F(IgorBinaryTest, LongWavesWholeInEveryFormat) {
  // 126 is no multiple of 4 or 8, so samples of those widths do not line up with the megabyte
  // marks and one can lie across a mark.
  constexpr size_t MB = 1 << 20;
  struct Case {
    // source and target are format arguments: 0 for 16-bit integers, 1 for 32-bit reals, 2 for
    // 64-bit reals. bytes is the width of a target sample.
    int32_t source, target, bytes, points;
  };
  // For the first case (1048576 - 142) / 4 is 262108 in whole numbers, so the file has 126 +
  // 1048432 + 16 = 1048574 bytes. One more point makes it 1048578, past the mark.
  const Case cases[] = {
      {1, 1, 4, (MB - 142) / 4},       // the padding ends 2 bytes before 1 MB
      {1, 1, 4, (MB - 142) / 4 + 1},   // the padding crosses 1 MB
      {1, 1, 4, (MB - 126) / 4 + 1},   // a sample crosses 1 MB
      {1, 1, 4, (2 * MB - 142) / 4 + 2},
      {1, 1, 4, 786'433},
      {0, 2, 8, (MB - 142) / 8},       // integers as 64-bit reals
      {0, 2, 8, (MB - 142) / 8 + 1},
      {0, 2, 8, 400'001},
      {1, 0, 2, (MB - 142) / 2},       // reals rounded to integers: up to 1 MB exactly
      {1, 0, 2, (MB - 142) / 2 + 1},
      {1, 0, 2, 1'500'001},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.source) + " to " + std::to_string(c.target) + ", " +
                             std::to_string(c.points) + " points";
    const size_t n = static_cast<size_t>(c.points);
    // Reals a quarter above an integer (rounded to it), integers as they are.
    std::vector<float> reals(n);
    std::vector<int16_t> ints(n);
    for (size_t i = 0; i < n; ++i) {
      // The remainder is 0 to 60000, so m stays within -30000 to 30000 and fits 16 bits.
      // Neighbours lie far apart (-30000, -22081, -14162), so a sample taken from the next place
      // does not match.
      const int32_t m = static_cast<int32_t>(i * 7919 % 60001) - 30000;
      // The quarter is exact in a float of this size. Below zero it also tells rounding from
      // truncation: -29999.75 must give -30000, not -29999.
      reals[i] = static_cast<float>(m) + 0.25f;
      ints[i] = static_cast<int16_t>(m);
    }
    const void* samples = c.source == 0 ? static_cast<const void*>(ints.data()) : reals.data();
    // The cases share one file name, so a shorter file follows a longer one (3145874 bytes, then
    // 1048574) and the size check also notices an old tail left behind.
    ASSERT_TRUE(IgorBinary::WriteWave(samples, c.points, c.source, c.target, false, false, 1e-4, "s", "A", "long",
                                      Strings::CStr::Of(P("long.ibw")), false))
        << what;
    const std::vector<uint8_t> b = Bytes(P("long.ibw"));
    ASSERT_EQ(b.size(), 126 + n * static_cast<size_t>(c.bytes) + 16) << what;
    EXPECT_EQ(At<int32_t>(b, 2), static_cast<int32_t>(126 + n * static_cast<size_t>(c.bytes))) << what;
    EXPECT_EQ(At<int32_t>(b, 58), c.points) << what;
    EXPECT_EQ(Sum(b, 142), 0) << what;
    // Mismatches are counted and reported once, since a check per sample could print over a
    // million failures. first stays n when nothing differs.
    size_t wrong = 0, first = n;
    for (size_t i = 0; i < n; ++i) {
      const size_t at = 126 + i * static_cast<size_t>(c.bytes);
      bool same = false;
      if (c.target == 1) same = At<float>(b, at) == reals[i];
      if (c.target == 2) same = At<double>(b, at) == static_cast<double>(ints[i]);
      if (c.target == 0) same = At<int16_t>(b, at) == ints[i];
      if (!same && wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << what << ", first at " << first;
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 16, b.end()), std::vector<uint8_t>(16, 0)) << what;
  }
}

TEST_F(IgorBinaryTest, NamesAndUnitsInBothHeaders) {
  const std::string name(25, 'n');
  ASSERT_TRUE(Write(P("n2.ibw"), std::vector<float>(4, 1.0f), false, name.c_str(), "Volt"));
  const std::vector<uint8_t> b2 = Bytes(P("n2.ibw"));
  // The version-2 header keeps 18 of the 25 name characters, while version 5 below holds all of
  // them. The unit keeps 3 characters and its end in both.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b2[22])), std::string(18, 'n'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b2[50])), "Vol");
  ASSERT_TRUE(IgorBinary::Write2DimWaveHeader(3, 4, 1, 1, false, Strings::CStr::Of(name), "m", "Volt", 0.5, 2.0,
                                              Strings::CStr::Of(P("n5.ibw"))));
  const std::vector<uint8_t> b5 = Bytes(P("n5.ibw"));
  ASSERT_EQ(b5.size(), 384u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b5[92])), name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b5[212])), "Vol");
  // This size counts 48 sample bytes and the 320-byte wave header, but not the 64 bytes in front
  // of it.
  EXPECT_EQ(At<int32_t>(b5, 4), 3 * 4 * 4 + 320);
  EXPECT_EQ(At<int32_t>(b5, 76), 12);
  // Rows come before columns here, the reverse of the argument order in the call.
  EXPECT_EQ(At<int32_t>(b5, 132), 4);
  EXPECT_EQ(At<int32_t>(b5, 136), 3);
  EXPECT_EQ(At<double>(b5, 156), 2.0);
  // The version-5 checksum covers just the 384 header bytes, so it already holds before a column
  // is appended.
  EXPECT_EQ(Sum(b5, 384), 0);
  // The columns, one at a time, read back as one wave of rows x columns.
  for (int32_t c = 1; c <= 3; ++c) {
    const std::vector<float> column(4, static_cast<float>(c));
    ASSERT_TRUE(IgorBinary::Append2DimWave(column.data(), c, 4, 4, Strings::CStr::Of(P("n5.ibw"))));
  }
  const std::vector<uint8_t> full = Bytes(P("n5.ibw"));
  float back[12] = {};
  int32_t points = 0;
  ASSERT_EQ(IgorBinary::ParseWave(full.data(), static_cast<int64_t>(full.size()), back, 1, 12, points), 0);
  EXPECT_EQ(points, 12);
  EXPECT_EQ(back[3], 1.0f);
  // Samples lie column after column: index 4 is the first row of column 2, index 11 the last row
  // of column 3.
  EXPECT_EQ(back[4], 2.0f);
  EXPECT_EQ(back[11], 3.0f);
}

TEST_F(IgorBinaryTest, ReaderBothOrdersAndRefusals) {
  std::vector<float> v(10000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  ASSERT_TRUE(Write(P("r.ibw"), v));
  const std::vector<uint8_t> native = Bytes(P("r.ibw"));
  // The other byte order: version 512 on this machine.
  std::vector<uint8_t> swapped = native;
  // Offset and width of each header field to turn round. A field is reversed as a whole; reversing
  // the 4-byte size as two halves would give another number.
  for (auto [at, n] : std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 4}, {14, 2}, {16, 2}, {58, 4}, {64, 8}}) {
    std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(at), swapped.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  // Stops before the padding, whose zeros read the same in both orders.
  for (size_t at = 126; at + 4 <= swapped.size() - 16; at += 4) {
    std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(at), swapped.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  // Takes the bytes by value, so native stays unchanged for the other cases. The first width bytes
  // of an int32_t are its low bytes on a little-endian machine, as the 2-byte version field needs.
  auto with = [&](std::vector<uint8_t> b, size_t at, int32_t value, size_t width) {
    std::memcpy(b.data() + at, &value, width);
    return b;
  };
  // The header still promises 10000 samples, but 100 follow.
  std::vector<uint8_t> cut(native.begin(), native.begin() + 126 + 400);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // capacity limits the read without an error: 4096 of the 10000 points come back with result 0.
    // The refusals have their own codes and 0 points.
    int32_t format, capacity, result, points;
  } cases[] = {
      {"native, buffer of 4096", native, 1, 4096, 0, 4096},
      {"swapped", swapped, 1, 4096, 0, 4096},
      {"64-bit asked", native, 2, 4096, -3, 0},
      {"format 3", native, 3, 4096, -2, 0},
      {"version 3", with(native, 0, 3, 2), 1, 4096, -1, 0},
      {"negative count", with(native, 58, -5, 4), 1, 4096, -1, 0},
      {"no room", native, 1, 0, -4, 0},
      {"shorter than its count", cut, 1, 4096, IOBase::EndOfFile, 0},
  };
  // Room for 4096 reals of 64 bits, because one case asks for that format.
  std::vector<float> out(4096 * 2);
  for (const Case& c : cases) {
    Save(P("case.ibw"), c.bytes);
    IOBase::ByteFile file{};
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(P("case.ibw")), nullptr, IOBase::OpenRead, file));
    // No case expects -1, so a refusal has to set points to 0 itself.
    int32_t points = -1;
    EXPECT_EQ(IgorBinary::ReadIgorData(file, out.data(), c.format, c.capacity, points), c.result) << c.what;
    EXPECT_TRUE(IOBytes::Close(file));
    EXPECT_EQ(points, c.points) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(out[4095], 4095.0f) << c.what;
    }
  }
}

TEST_F(IgorBinaryTest, WaveNames) {
  // A leading underscore turns into W, another leading non-letter gets W in front, and unsuitable
  // characters become underscores. Short names are filled with x to 4 characters, long ones cut to
  // 31.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", "Undefined"},  {"1V", "W1Vx"},      {"_trace", "Wtrace"}, {"Ser 1-2", "Ser_1_2"},
               {"I", "Ixxx"},      {"$abc", "W_abc"},   {"a$b\"c", "a_b_c"},
               {"a23456789012345678901234567890123456", "a234567890123456789012345678901"}};
  for (const auto& c : cases) {
    // The name is edited in place and can grow: the empty one becomes 9 characters and an end.
    char name[64] = {};
    Strings::Assign(name, Strings::CStr::Z(c.in));
    IgorBinary::CheckWaveName(name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

TEST_F(IgorBinaryTest, FolderCommand) {
  // Both platform flags are passed in, so one machine can check both forms.
  const struct {
    bool windows, unix_;
    const char* folder;
    const char* line;
  } cases[] = {
      {true, false, "C:/Data/Exp_Waves/", "X NewPath /O/M=\"Select Data File Folder:\" P \"C:\\\\Data\\\\Exp_Waves\\\\\""},
      {false, true, "/data/exp/", "X NewPath /O/M=\"Select Data File Folder:\" P \"/data/exp/\""},
      {false, true, "/data/a\"b/", "X NewPath /O/M=\"Select Data File Folder:\" P \"/data/a\\\"b/\""},
  };
  for (const auto& c : cases) {
    char folder[256] = {};
    char line[512] = {};
    Strings::Assign(folder, Strings::CStr::Z(c.folder));
    // On Windows a slash becomes two backslashes, because a backslash is an escape inside the
    // quoted string. A quote in the folder name gets a backslash so that it does not end the
    // string early.
    IgorBinary::AppendGivenPath("P", folder, line, c.windows, c.unix_);
    EXPECT_STREQ(line, c.line) << c.folder;
  }
}

TEST_F(IgorBinaryTest, PythonIgorReadsBothVersions) {
  // The interpreter on the path may be another than the system's, which
  // scripts/deps gives the reader.
  std::string python;
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (python.empty() &&
        std::system((std::string(candidate) + " -c 'import igor.binarywave' >/dev/null 2>&1").c_str()) == 0) {
      python = candidate;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3-igor is missing (scripts/deps installs it)";
  std::vector<float> v(20);
  // Multiples of 0.25 are exact in 32 bits, so the script can compare with ==.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.25f;
  ASSERT_TRUE(Write(P("p2.ibw"), v, false, "trace_1"));
  ASSERT_TRUE(IgorBinary::Write2DimWaveHeader(2, 10, 1, 1, false, "scan", "m", "A", 1e-6, 2e-6,
                                              Strings::CStr::Of(P("p5.ibw"))));
  // One call passes all 20 samples, two columns of 10. Counted from 0, row 3 of column 1 is sample
  // 10 + 3 = 13, which the script expects as 3.25.
  ASSERT_TRUE(IgorBinary::Append2DimWave(v.data(), 1, 20, 4, Strings::CStr::Of(P("p5.ibw"))));
  const std::string script =
      "import sys\nfrom igor.binarywave import load\n"
      "a = load(sys.argv[1])['wave']; b = load(sys.argv[2])['wave']\n"
      "ok = a['wave_header']['bname'] == b'trace_1' and list(a['wData']) == [i * 0.25 for i in range(20)]\n"
      "ok = ok and b['wData'].shape == (10, 2) and b['wData'][3, 1] == 13 * 0.25\n"
      "sys.exit(0 if ok else 1)\n";
  std::ofstream(P("check.py")) << script;
  EXPECT_EQ(std::system((python + " " + P("check.py") + " " + P("p2.ibw") + " " + P("p5.ibw")).c_str()), 0);
}

}  // namespace
