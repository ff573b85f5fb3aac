// The MAT-file writer and export: the bytes of the file header and of a
// matrix element, declared sizes kept when data run short, full-sweeps
// paging, failing writes, and the read-back with scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/LongMath.h"
#include "export/MatFile.h"
#include "records/TreeTools.h"
#include "tests/export/ExportTestSupport.h"

namespace {

using exporttest::ExportTest;

class MatExportTest : public ExportTest {
 protected:
  std::vector<uint8_t> Bytes(const std::string& path) {
    const std::string s = Read(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  static int32_t I32(const std::vector<uint8_t>& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }
  static double F64(const std::vector<uint8_t>& b, size_t at) {
    double v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
  }
};

TEST_F(MatExportTest, ThreeSampleMatrixIs248Bytes) {
  ASSERT_TRUE(MatFile::Open(Strings::CStr::Of(Out("three.mat"))));
  MatFile::AppendLongrealArrayTags(3, 2, "Trace_1_2_3_4");  // 13 characters: 3 bytes of padding
  for (double v : {0.0, 1e-3, 2e-3, 1.5, -2.5, 3.25}) MatFile::AppendLongReal(v);
  ASSERT_TRUE(MatFile::Close());
  const std::vector<uint8_t> b = Bytes(Out("three.mat"));
  ASSERT_EQ(b.size(), 248u);
  const std::string text(b.begin(), b.begin() + 124);
  EXPECT_EQ(text.rfind("MATLAB 5.0 MAT-file, Created by ", 0), 0u);
  EXPECT_NE(text.find(" on: "), std::string::npos);
  EXPECT_EQ(text.back(), ' ') << "blank-padded to byte 123";
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const std::vector<uint8_t> tail(b.begin() + 124, b.begin() + 128);
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x00, 0x01, 0x49, 0x4D}));
  const std::vector<int32_t> tags = {14, 112, 6, 8, 6, 0, 5, 8, 3, 2, 1, 13};
  for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(I32(b, 128 + 4 * i), tags[i]) << i;
  EXPECT_EQ(std::string(b.begin() + 176, b.begin() + 189), "Trace_1_2_3_4");
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 189, b.begin() + 192), std::vector<uint8_t>(3, 0));
  EXPECT_EQ(I32(b, 192), 9);
  EXPECT_EQ(I32(b, 196), 48);
  EXPECT_EQ(F64(b, 200 + 8 * 4), -2.5) << "column after column";
}

TEST_F(MatExportTest, NameSizesAndMissingValues) {
  ASSERT_TRUE(MatFile::Open(Strings::CStr::Of(Out("names.mat"))));
  MatFile::AppendLongrealArrayTags(2, 3, "Trace_12");  // 8 characters: no padding
  MatFile::AppendLongReal(1.0);                         // 5 of 6 values missing
  MatFile::AppendLongrealArrayTags(1, 1, "");
  MatFile::AppendLongReal(7.0);
  MatFile::AppendLongReal(8.0);  // beyond the declared count
  ASSERT_TRUE(MatFile::Close());
  const std::vector<uint8_t> b = Bytes(Out("names.mat"));
  ASSERT_EQ(b.size(), 128u + (8 + 48 + 8 + 48) + (8 + 48 + 8));
  EXPECT_EQ(I32(b, 132), 48 + 8 + 48);
  EXPECT_EQ(F64(b, 128 + 56 + 8), 1.0);
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(std::isnan(F64(b, 128 + 56 + 8 + 8 * i))) << i;
  const size_t second = 128 + 8 + 48 + 8 + 48;
  EXPECT_EQ(I32(b, second + 4), 48 + 8);
  EXPECT_EQ(I32(b, second + 44), 0) << "an empty name";
  EXPECT_EQ(F64(b, second + 56), 7.0);
}

// An element larger than its 32-bit size tag can tell fails the file
// instead of writing a wrong size.
TEST_F(MatExportTest, OversizedMatrixFails) {
  ASSERT_TRUE(MatFile::Open(Strings::CStr::Of(Out("big.mat"))));
  MatFile::AppendLongrealArrayTags(100000, 3000, "big");
  EXPECT_TRUE(MatFile::Error);
  EXPECT_FALSE(MatFile::WriteScratch());
  EXPECT_FALSE(MatFile::Close());
  EXPECT_FALSE(std::filesystem::exists(Out("big.mat"))) << "no file left that holds half a matrix";
}

TEST_F(MatExportTest, LegalNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"I mon", "I_mon"}, {"2nd$", "M2nd_"}, {"", "M"}, {"_x", "M_x"},
               {"abcdefghijabcdefghijabcdefghij12345", "abcdefghijabcdefghijabcdefghij1"}};
  for (const auto& c : cases) {
    char name[64] = {};
    Strings::Assign(name, Strings::CStr::Z(c.in));
    MatFile::LegalName(name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

TEST_F(MatExportTest, SeriesExportHoldsEveryTraceAsItsOwnMatrix) {
  AddSeries(1, 2);
  Setup::Settings.FixedXmax = 0.02;  // a page of 20 samples
  StimBase::State.ExportFull = true;
  Setup::Settings.ExportStimulus = true;
  ASSERT_TRUE(ExportNode(Series(1, 1), "series", 2)) << ExpBase::Error;
  const std::vector<uint8_t> b = Bytes(Out("series.mat"));
  // Four matrices of 50 rows and 3 columns, names of 13 characters.
  ASSERT_EQ(b.size(), 128u + 4 * (8 + 48 + 16 + 8 * 50 * 3));
  size_t at = 128;
  for (int32_t w = 1; w <= 2; ++w) {
    for (int32_t t = 1; t <= 2; ++t) {
      EXPECT_EQ(I32(b, at + 32), 50);
      EXPECT_EQ(I32(b, at + 36), 3);
      const size_t data = at + 56 + 16;
      for (int32_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(F64(b, data + 8 * i), i * 1e-3, 1e-12) << i;
        ASSERT_EQ(F64(b, data + 8 * (50 + i)), Value(w, t, i)) << w << " " << t << " " << i;
      }
      at += 8 + 48 + 16 + 8 * 50 * 3;
    }
  }
}

// A full-sweeps export of a fixed display window that does not start at
// the sweep's start: every sample once, from the first, each with its own
// time; the user's window is there again afterwards.
TEST_F(MatExportTest, FullSweepsOfAWindowAwayFromTheStartHoldTheWholeTraceAndKeepTheWindow) {
  AddSeries(1, 1);
  Setup::Settings.FixedXmin = 0.005;  // 20 of the 50 samples, from the sixth
  Setup::Settings.FixedXmax = 0.025;
  StimBase::State.ExportFull = true;
  ASSERT_TRUE(ExportNode(Series(1, 1), "window", 2)) << ExpBase::Error;
  EXPECT_EQ(Setup::Settings.FixedXmin, 0.005);
  EXPECT_EQ(Setup::Settings.FixedXmax, 0.025);
  const std::vector<uint8_t> b = Bytes(Out("window.mat"));
  ASSERT_EQ(b.size(), 128u + 2 * (8 + 48 + 16 + 8 * 50 * 2));
  size_t at = 128;
  for (int32_t t = 1; t <= 2; ++t) {
    ASSERT_EQ(I32(b, at + 32), 50);
    const size_t data = at + 56 + 16;
    for (int32_t i = 0; i < 50; ++i) {
      EXPECT_NEAR(F64(b, data + 8 * i), i * 1e-3, 1e-12) << t << " " << i;
      EXPECT_EQ(F64(b, data + 8 * (50 + i)), Value(1, t, i)) << t << " " << i;
    }
    at += 8 + 48 + 16 + 8 * 50 * 2;
  }
}

// The header is written when the file is opened: a full disk fails there.
// Visible trace buffers follow the tree's traces as matrices named after
// their labels, made legal MATLAB names and unique among the buffers.
TEST_F(MatExportTest, TraceBufferMatricesHaveLegalUniqueNames) {
  AddSeries(1, 1);
  TraceBuffer::InitModule();
  std::vector<float> data(50, 0.5f);
  TraceRecord record{};
  record.DataPoints = 50;
  record.XInterval = 1e-3;
  Strings::Assign(record.Label, "I mon");
  for (int32_t b = 0; b < 2; ++b) {
    TraceBuffer::Set(b, &record, data.data());
    Setup::Settings.DrawKind[33 + b] = 1;
  }
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "buffers", 2)) << ExpBase::Error;
  const std::vector<uint8_t> b = Bytes(Out("buffers.mat"));
  std::vector<std::string> names;
  for (size_t at = 128; at + 56 <= b.size(); at += 8 + static_cast<size_t>(I32(b, at + 4))) {
    const int32_t length = I32(b, at + 44);
    names.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at + 48),
                       b.begin() + static_cast<std::ptrdiff_t>(at + 48 + static_cast<size_t>(length)));
  }
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[2], "I_mon");
  EXPECT_EQ(names[3], "I_mon_2");
  for (int32_t n = 0; n < 2; ++n) {
    TraceBuffer::Set(n, nullptr, nullptr);
    Setup::Settings.DrawKind[33 + n] = 0;
  }
}

// Generated pairs of buffer labels around the 31-character name limit
// (some made longer by the "M" a leading digit gets) that differ only in
// their last characters: the two matrices keep different legal names.
TEST_F(MatExportTest, BufferLabelsDifferingOnlyAfterTheCutKeepApart) {
  AddSeries(1, 1);
  TraceBuffer::InitModule();
  std::vector<float> data(50, 0.5f);
  TraceRecord records[2]{};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-";
  for (int32_t round = 0; round < 24; ++round) {
    const size_t length = 28 + next(4);          // 28 .. 31 characters, the label's room
    const size_t differ = length - 1 - next(3);  // one of the last three differs
    std::string a;
    for (size_t i = 0; i < length; ++i) a += letters[next(static_cast<uint32_t>(letters.size()))];
    if (round % 2 == 0) a[0] = static_cast<char>('0' + next(10));  // "M" is put in front
    std::string b = a;
    b[differ] = a[differ] == 'x' ? 'y' : 'x';
    SCOPED_TRACE(a + " / " + b);
    for (int32_t k = 0; k < 2; ++k) {
      records[k].DataPoints = 50;
      records[k].XInterval = 1e-3;
      Strings::Assign(records[k].Label, Strings::CStr::Of(k == 0 ? a : b));
      TraceBuffer::Set(k, &records[k], data.data());
      Setup::Settings.DrawKind[33 + k] = 1;
    }
    const std::string file = "labels" + std::to_string(round);
    ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), file, 2)) << ExpBase::Error;
    const std::vector<uint8_t> bytes = Bytes(Out(file + ".mat"));
    std::vector<std::string> names;
    for (size_t at = 128; at + 56 <= bytes.size(); at += 8 + static_cast<size_t>(I32(bytes, at + 4))) {
      const int32_t n = I32(bytes, at + 44);
      names.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 48),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 48 + static_cast<size_t>(n)));
    }
    ASSERT_EQ(names.size(), 4u);
    EXPECT_NE(names[2], names[3]);
    for (const std::string& name : {names[2], names[3]}) EXPECT_LE(name.size(), 31u) << name;
  }
  for (int32_t n = 0; n < 2; ++n) {
    TraceBuffer::Set(n, nullptr, nullptr);
    Setup::Settings.DrawKind[33 + n] = 0;
  }
}

TEST_F(MatExportTest, FullDiskFailsTheOpen) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  AddSeries(1, 1);
  std::filesystem::create_symlink("/dev/full", Out("full.mat"));
  EXPECT_FALSE(ExportNode(Series(1, 1), "full", 2));
  EXPECT_STREQ(ExpBase::Error, "Opening MAT-file: disk full");
  EXPECT_FALSE(ExpBase::IOHandle.isOpen);
}

TEST_F(MatExportTest, ScipyReadsTheSweep) {
  const std::string python = Python("scipy.io");
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is missing (scripts/deps installs it)";
  AddSeries(1, 1);
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "sp", 2)) << ExpBase::Error;
  char n1[32] = "Trace_";
  TreeTools::AppendLabel(Tree::Get(Sweep(1, 1, 1), 1), n1);
  const std::string script =
      "import scipy.io, numpy, sys\n"
      "m = scipy.io.loadmat(sys.argv[1])\n"
      "a = m[sys.argv[2]]\n"
      "i = numpy.arange(50)\n"
      "ok = a.shape == (50, 2) and numpy.allclose(a[:, 0], i * 1e-3) and (a[:, 1] == 110 + i % 7).all()\n"
      "ok or print(sorted(m), a.shape, file=sys.stderr)\n"
      "sys.exit(0 if ok else 1)\n";
  EXPECT_EQ(RunPython(python, script, Out("sp.mat") + " " + n1), 0);
}

// GNU Octave's reading (scripts/check-exports installs it; CI does not).
TEST_F(MatExportTest, OctaveReadsTheSweep) {
  if (std::system("octave --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "octave is missing (scripts/check-exports)";
  AddSeries(1, 1);
  Setup::Settings.ExportStimulus = true;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "oct", 2)) << ExpBase::Error;
  char name[32] = "Trace_";
  TreeTools::AppendLabel(Tree::Get(Sweep(1, 1, 1), 2), name);
  const std::string script = "m = load('" + Out("oct.mat") + "'); a = m." + name +
                             "; ok = isequal(size(a), [50 3]) && all(a(:, 2)' == 120 + mod(0:49, 7)) && "
                             "abs(a(50, 1) - 0.049) < 1e-12; exit(!ok);";
  std::ofstream(Out("check.m")) << script;
  EXPECT_EQ(std::system(("octave --no-gui --quiet " + Out("check.m")).c_str()), 0);
}

}  // namespace
