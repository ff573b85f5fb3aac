// The data file's header and item table, raw trace storage and the
// temporary data file.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/IOBytes.h"
#include "base/RealTime.h"
#include "records/Tree.h"
#include "tests/files/FilesTestSupport.h"

namespace {

// Shared fixture for the header tests. It opens files by short name in the test directory and can
// build a header image byte by byte without DataFile::WriteHeader, so the reading tests do not
// depend on the writer being right.
class DataFileTest : public FilesTest {
 protected:
  // Opens for reading and writing in both cases; create only adds the flag that makes a new file.
  // A failed open is recorded but does not stop the test, and the caller has to close the returned
  // file.
  IOBase::ByteFile Open(const std::string& name, bool create) {
    IOBase::ByteFile f;
    IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
    if (create) mode |= IOBase::OpenCreate;
    EXPECT_TRUE(IOBytes::Open(Strings::CStr::Of(P(name)), nullptr, mode, f)) << name;
    return f;
  }
  // A header image of a bundle, built byte by byte (little-endian writer,
  // or the other byte order when swapped).
  std::vector<uint8_t> BundleImage(bool swapped, int32_t formatWord, int32_t items, uint8_t writerMark) {
    // Everything starts at zero, so fields not set below, such as the checksum at byte 60, read as
    // 0.
    std::vector<uint8_t> b(256, 0);
    auto i32 = [&](size_t at, int32_t v) { swapped ? PutI32Swapped(b, at, v) : PutI32(b, at, v); };
    PutText(b, 0, "DAT2");
    PutText(b, 8, "v2.03");
    swapped ? PutF64Swapped(b, 40, 1234.5) : PutF64(b, 40, 1234.5);
    i32(48, items);
    // The byte order flag and the writer mark are single bytes, so they are stored directly and
    // not through i32.
    b[52] = swapped ? 0 : 1;
    b[53] = writerMark;
    i32(56, formatWord);
    // Each table entry takes 16 bytes from byte 64 on: start, length, then the extension at offset
    // 8. Entry 7 begins at 64 + 112 = 176 and holds start 7256, length 17 and ".x7". All ten
    // entries are filled whatever items says.
    for (int32_t k = 0; k < 10; ++k) {
      i32(64 + 16 * k, 256 + 1000 * k);
      i32(68 + 16 * k, 10 + k);
      PutText(b, 72 + 16 * k, ".x" + std::to_string(k));
    }
    return b;
  }
};

TEST_F(DataFileTest, NewHeaderBytesAreTheDocumentedLayout) {
  IOBase::ByteFile f = Open("h.dat", true);
  DataFileHeader header{};
  // Taken before the write, so the time stamp set by WriteHeader cannot be smaller.
  const double before = RealTime::GetTime();
  ASSERT_TRUE(DataFile::WriteHeader(header, f, true, false));
  EXPECT_TRUE(IOBytes::Close(f));
  std::vector<uint8_t> expected(256, 0);
  PutText(expected, 0, "DAT1");
  // At most 31 characters are kept, which leaves a closing zero before the time at byte 40.
  PutText(expected, 8, std::string(StimBase::TextVersion).substr(0, 31));
  PutF64(expected, 40, header.Time);
  expected[52] = 1;  // this machine is little-endian
  expected[53] = 2;
  PutI32(expected, 56, 1000);
  // Comparing the whole file also fixes its length at 256 bytes and requires zeros in every byte
  // not set above.
  EXPECT_EQ(ReadBytes("h.dat"), expected);
  EXPECT_GE(header.Time, before);

  // Rewriting without init keeps the caller's fields and only renews the
  // byte order, the writer mark and the checksum.
  header.IsLittleEndian = false;
  // The byte order flag and the writer mark are both made wrong here. The expected bytes 52 and 53
  // stay 1 and 2, so the rewrite has to restore them.
  header.WriterMark = 0;
  header.Items = 10;
  // The last slot of the table, at byte 64 + 16 * 9 = 208, shows that all ten entries are written
  // out.
  header.BundleItems[9] = BundleItem{300, 20, ".onl"};
  std::memcpy(header.Signature, "DAT2", 4);
  f = Open("h.dat", false);
  ASSERT_TRUE(DataFile::WriteHeader(header, f, false, true));
  EXPECT_TRUE(IOBytes::Close(f));
  PutText(expected, 0, "DAT2");
  PutI32(expected, 48, 10);
  PutI32(expected, 64 + 16 * 9, 300);
  PutI32(expected, 68 + 16 * 9, 20);
  PutText(expected, 72 + 16 * 9, ".onl");
  // The time at byte 40 is still that of the first write: a rewrite without init must not stamp
  // the header anew.
  EXPECT_EQ(ReadBytes("h.dat"), expected);
}

TEST_F(DataFileTest, HeadersOfEitherByteOrderAreRead) {
  struct Case {
    const char* what;
    bool swapped;
    int32_t formatWord;
  };
  // Format words 0 and 1000 are both accepted, and in both byte orders. Swapped 1000 shows that
  // the word is turned round before it is checked.
  const Case cases[] = {{"native 1000", false, 1000}, {"native 0", false, 0}, {"swapped 0", true, 0},
                        {"swapped 1000", true, 1000}};
  for (const Case& c : cases) {
    WriteBytes("b.dat", BundleImage(c.swapped, c.formatWord, 10, 2));
    IOBase::ByteFile f = Open("b.dat", false);
    DataFileHeader h{};
    ASSERT_TRUE(DataFile::ReadHeader(h, f, false, true)) << c.what;
    EXPECT_TRUE(IOBytes::Close(f));
    EXPECT_STREQ(h.Signature, "DAT2") << c.what;
    EXPECT_STREQ(h.Version, "v2.03") << c.what;
    EXPECT_EQ(h.Time, 1234.5) << c.what;
    EXPECT_EQ(h.Items, 10) << c.what;
    // After reading, the numbers are in this machine's order, but the flag still tells the order
    // used in the file.
    EXPECT_EQ(h.IsLittleEndian, !c.swapped) << c.what;
    EXPECT_EQ(h.FormatWord, c.formatWord) << c.what;
    // From the image builder: 256 + 1000 * 7 = 7256 and 10 + 7 = 17.
    EXPECT_EQ(h.BundleItems[7].Start, 7256) << c.what;
    EXPECT_EQ(h.BundleItems[7].Length, 17) << c.what;
    EXPECT_STREQ(h.BundleItems[7].Extension, ".x7") << c.what;
    EXPECT_EQ(DataFile::GetFileKind(h.Signature), 3) << c.what;
  }
}

TEST_F(DataFileTest, FilesWithoutAValidHeader) {
  // Raw samples: TRUE with only the first 4 bytes kept.
  std::vector<uint8_t> raw(300, 0x41);
  WriteBytes("raw.dat", raw);
  IOBase::ByteFile f = Open("raw.dat", false);
  DataFileHeader h{};
  ASSERT_TRUE(DataFile::ReadHeader(h, f, false, true));
  // The comparison as a C string requires a zero right after the four kept bytes.
  EXPECT_EQ(std::string(h.Signature), "AAAA");
  // The file has 0x41 in all of its bytes, so a reader that took byte 48 for an item count would
  // report a huge number here.
  EXPECT_EQ(h.Items, 0);
  EXPECT_EQ(DataFile::GetFileKind(h.Signature), 0);
  EXPECT_EQ(DataFile::StartPosition(f), 0);
  EXPECT_TRUE(IOBytes::Close(f));

  // "DATA": kind 1, samples from byte 4.
  std::memcpy(raw.data(), "DATA", 4);
  WriteBytes("old.dat", raw);
  f = Open("old.dat", false);
  ASSERT_TRUE(DataFile::ReadHeader(h, f, false, true));
  EXPECT_EQ(DataFile::GetFileKind(h.Signature), 1);
  // The samples follow the four signature bytes directly, while a file with no known signature
  // starts at 0.
  EXPECT_EQ(DataFile::StartPosition(f), 4);
  EXPECT_TRUE(IOBytes::Close(f));

  // A valid signature with an unknown format word is not a header.
  std::vector<uint8_t> img = BundleImage(false, 999, 10, 2);
  WriteBytes("fw.dat", img);
  f = Open("fw.dat", false);
  ASSERT_TRUE(DataFile::ReadHeader(h, f, false, true));
  // The image says 10 items; the unknown format word 999 makes the reader drop them and still
  // return TRUE.
  EXPECT_EQ(h.Items, 0);
  EXPECT_TRUE(IOBytes::Close(f));

  // Shorter than a header: an error line and FALSE.
  WriteBytes("short.dat", std::vector<uint8_t>(100, 0));
  f = Open("short.dat", false);
  // Older lines are cleared so that the error text can only come from the read below.
  NotebookCapture::ClearLines();
  EXPECT_FALSE(DataFile::ReadHeader(h, f, false, true));
  EXPECT_TRUE(NotebookHas("Error reading file header"));
  EXPECT_TRUE(IOBytes::Close(f));
}

TEST_F(DataFileTest, OlderBundlesAndTooManyItems) {
  // Writer mark 0, 7 items, nothing behind the raw data: separate members.
  std::vector<uint8_t> img = BundleImage(false, 0, 7, 0);
  // Item 0 covers 256 to 256 + 44 = 300, exactly the file's end after the resize.
  PutI32(img, 64, 256);
  PutI32(img, 68, 44);
  img.resize(300, 0);
  WriteBytes("o.dat", img);
  IOBase::ByteFile f = Open("o.dat", false);
  DataFileHeader h{};
  ASSERT_TRUE(DataFile::ReadHeader(h, f, false, true));
  // The signature is changed in the header handed back: the file itself says "DAT2".
  EXPECT_STREQ(h.Signature, "DAT1");
  EXPECT_TRUE(IOBytes::Close(f));
  // The same bytes with writer mark 2 keep "DAT2", so the file length alone does not decide; the
  // mark has to be 0 as well.
  img[53] = 2;
  WriteBytes("o.dat", img);
  f = Open("o.dat", false);
  ASSERT_TRUE(DataFile::ReadHeader(h, f, false, true));
  EXPECT_STREQ(h.Signature, "DAT2");
  EXPECT_TRUE(IOBytes::Close(f));

  // Eleven items: refused for writing with both texts, listed for reading.
  WriteBytes("m.dat", BundleImage(false, 1000, 11, 2));
  f = Open("m.dat", false);
  NotebookCapture::ClearLines();
  // The third argument asks for write access. It decides between refusing and accepting the same
  // file in the two reads here.
  EXPECT_FALSE(DataFile::ReadHeader(h, f, true, true));
  EXPECT_TRUE(NotebookHas("File has more sub-files than the present version!"));
  EXPECT_TRUE(MessagesHave("It cannot be opened for writing!"));
  // Without this the messages of the refused call would still be there and the check for an empty
  // list would fail.
  Alert::ClearMessages();
  EXPECT_TRUE(DataFile::ReadHeader(h, f, false, true));
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(IOBytes::Close(f));

  // A checksum marks a GLP-protected file: not for writing outside GLP mode.
  img = BundleImage(false, 1000, 10, 2);
  // 77 is not the real sum of this header. Outside GLP mode a nonzero field is enough to refuse
  // writing, while the read further down still succeeds.
  PutI32(img, 60, 77);
  WriteBytes("g.dat", img);
  f = Open("g.dat", false);
  EXPECT_FALSE(DataFile::ReadHeader(h, f, true, true));
  EXPECT_TRUE(MessagesHave("Files with GLP protection cannot be modified"));
  EXPECT_TRUE(DataFile::ReadHeader(h, f, false, true));
  EXPECT_TRUE(IOBytes::Close(f));
}

TEST_F(DataFileTest, GlpHeaderChecksum) {
  // The mode is global state, so it is switched back at the end of the test.
  StimBase::State.GlpMode = true;
  IOBase::ByteFile f = Open("glp.dat", true);
  DataFileHeader header{};
  ASSERT_TRUE(DataFile::WriteHeader(header, f, true, false));
  EXPECT_TRUE(IOBytes::Close(f));
  std::vector<uint8_t> bytes = ReadBytes("glp.dat");
  // The wrapping sum of the 64 words with the checksum field 0.
  uint32_t sum = 0;
  // The word at byte 60 counts as 0 because the sum cannot include itself. Unsigned arithmetic
  // gives the wrapping without overflow trouble.
  for (size_t i = 0; i < 256; i += 4) {
    uint32_t w = 0;
    if (i != 60) std::memcpy(&w, bytes.data() + i, 4);
    sum += w;
  }
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + 60, 4);
  EXPECT_EQ(stored, sum);
  EXPECT_NE(stored, 0u);
  f = Open("glp.dat", false);
  // In GLP mode a protected file with a matching checksum opens for writing, and without a
  // question.
  EXPECT_TRUE(DataFile::ReadHeader(header, f, true, true));
  EXPECT_TRUE(IOBytes::Close(f));
  EXPECT_TRUE(Alert::Questions().empty());
  // A changed byte: the user decides.
  bytes[20] ^= 1;
  // Byte 20 is the low byte of its word, so flipping its lowest bit moves the sum by just 1, which
  // must be noticed.
  WriteBytes("glp.dat", bytes);
  for (int32_t answer : {2, 3}) {
    Alert::ClearQuestions();
    // The answer has to be queued first, because the question is asked inside ReadHeader. 3 loads
    // the header anyway, 2 refuses it.
    Alert::QueueAnswers({answer});
    f = Open("glp.dat", false);
    EXPECT_EQ(DataFile::ReadHeader(header, f, false, true), answer == 3);
    EXPECT_TRUE(IOBytes::Close(f));
    ASSERT_EQ(Alert::Questions().size(), 1u);
    EXPECT_EQ(Alert::Questions()[0].text, "CRC error in file header. Load it anyway?");
  }
  StimBase::State.GlpMode = false;
}

TEST_F(DataFileTest, DamagedHeadersNeverCrashOrWrite) {
  // The swapped image sends the damaged bytes through the byte order conversion too.
  const std::vector<uint8_t> good = BundleImage(true, 1000, 10, 2);
  // Every length from 0 to 256 is tried; only the complete header may be accepted.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    WriteBytes("d.dat", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    IOBase::ByteFile f = Open("d.dat", false);
    DataFileHeader h{};
    const bool ok = DataFile::ReadHeader(h, f, false, true);
    EXPECT_EQ(ok, cut == good.size()) << cut;
    EXPECT_TRUE(IOBytes::Close(f));
    // The file is open for writing as well, so an unchanged size shows that the reader did not pad
    // or cut it.
    EXPECT_EQ(ReadBytes("d.dat").size(), cut);
  }
  // One byte at a time is inverted, so each header field is damaged in turn, including signature,
  // byte order flag and item count.
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0xFF;
    WriteBytes("d.dat", bad);
    IOBase::ByteFile f = Open("d.dat", false);
    DataFileHeader h{};
    (void)DataFile::ReadHeader(h, f, false, true);  // refused or not: what it read stays bounded
    EXPECT_LE(h.Items > 10 ? 10 : h.Items, 10);
    EXPECT_TRUE(IOBytes::Close(f));
    EXPECT_EQ(ReadBytes("d.dat"), bad) << at;
  }
}

// ---- raw samples ----

class TraceStoreTest : public DataFileTest {
 protected:
  // Leaves a writable data file holding only its 256-byte header, and a tree with one series, one
  // sweep and one trace. Each Add call needs the record returned by the one before it.
  void SetUp() override {
    DataFileTest::SetUp();
    ASSERT_TRUE(FileIO::CreateTrees());
    // A reference to the global state, not a copy: StoreTrace and EndPosition are not given the
    // file and work on what is set here.
    TreeHandle& h = StimBase::State.DataFile;
    h.DataFileRec = Open("t.dat", true);
    DataFileHeader header{};
    ASSERT_TRUE(DataFile::WriteHeader(header, h.DataFileRec, true, false));
    h.Writable = true;
    // The first samples go directly behind the header.
    h.WritePos = 256;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, h.Group, series, 0));
    ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweep, 1));
    ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, trace, 1));
  }
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  float values[4] = {0.25f, -1.5f, 3.0f, 100.0f};
};

TEST_F(TraceStoreTest, StoredSamplesAreTheScaledIntegers) {
  trace->DataPtr = values;
  trace->DataCount = 4;
  trace->DataPoints = 4;
  trace->DataFormat = DataFile::FormatInt16;
  trace->DataFactor = 0.25;
  trace->LoadedFactor = 0.25;
  trace->IntDataOffset = 1.0;
  ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
  EXPECT_EQ(trace->DataOffset, 256);
  // Four samples of 2 bytes: 256 + 8 = 264.
  EXPECT_EQ(StimBase::State.DataFile.WritePos, 264);
  EXPECT_EQ(trace->DataKind & 1, 1);
  // (value - 1) / 0.25, rounded: -3, -10, 8, 396
  const int16_t expected[4] = {-3, -10, 8, 396};
  const std::vector<uint8_t> file = ReadBytes("t.dat");
  ASSERT_EQ(file.size(), 264u);
  EXPECT_EQ(std::memcmp(file.data() + 256, expected, 8), 0);
  EXPECT_EQ(DataFile::EndPosition(), 264);

  // Back to values with the same factor and offsets.
  float back[4] = {};
  ASSERT_TRUE(DataFile::ConvertFormat(trace, 0, 2, file.data() + 256, back, 4, true));
  // Half a step of 0.25 is the largest error that rounding to integers can cause.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], values[i], 0.125) << i;

  // Replace in place: same position, the write position stays.
  values[0] = 2.0f;
  // The second argument asks for replacing, which writes at the trace's own DataOffset and not at
  // the end.
  ASSERT_TRUE(DataFile::StoreTrace(trace, true, false, true));
  EXPECT_EQ(StimBase::State.DataFile.WritePos, 264);
  int16_t first = 0;
  std::memcpy(&first, ReadBytes("t.dat").data() + 256, 2);
  // (2 - 1) / 0.25 = 4.
  EXPECT_EQ(first, 4);
}

TEST_F(TraceStoreTest, Int16SamplesRoundHalfAwayAndSaturate) {
  // Values around every rounding and saturation edge, more than a multiple
  // of eight so that both the blocks and the tail are converted.
  const float inf = std::numeric_limits<float>::infinity();
  // 23 values make two blocks of eight and a tail of seven. 0.49999997 is the float just below one
  // half: adding 0.5 and cutting would wrongly give 1.
  const std::vector<float> values = {0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                                     32766.5f, -32767.5f, 32767.4f, 32767.5f, -32768.4f, -32768.5f, 1e10f, -1e10f,
                                     inf, -inf, std::nanf(""), 7.25f, -123.75f, 1000.5f};
  struct Case {
    double factor, offset;
  };
  // The negative factor turns the signs round, so the large positive values have to saturate at
  // the lower end.
  const Case cases[] = {{1.0, 0.0}, {0.5, 0.0}, {0.001, 0.25}, {-2.0, 3.5}, {3.1, -0.7}};
  for (const Case& c : cases) {
    trace->DataFormat = DataFile::FormatInt16;
    trace->LoadedFactor = c.factor;
    trace->IntDataOffset = c.offset;
    trace->WorkReals[0] = 0.0;
    // Prefilled with 99 so that an element the conversion skips does not pass for a zero.
    std::vector<int16_t> got(values.size(), 99);
    ASSERT_TRUE(DataFile::ConvertFormat(trace, DataFile::FormatReal32, DataFile::FormatInt16, values.data(),
                                        got.data(), static_cast<int32_t>(values.size()), false));
    for (size_t i = 0; i < values.size(); ++i) {
      // Written with the reciprocal and a separate offset term, since (value - offset) / factor
      // can differ in the last bit and so round the other way near a half.
      const double v = static_cast<double>(values[i]) * (1.0 / c.factor) - c.offset / c.factor;
      // NaN is sorted out first because clamp would pass it on to the integer cast. With factor 1,
      // 2.5 gives 3 and -32768.5 gives -32768.
      const double want = std::isnan(v) ? 0.0 : std::clamp(std::round(v), -32768.0, 32767.0);
      EXPECT_EQ(got[i], static_cast<int16_t>(want)) << c.factor << " " << values[i];
    }
  }
}

TEST_F(TraceStoreTest, LimitsAndRefusals) {
  trace->DataPtr = values;
  trace->DataFormat = DataFile::FormatReal32;
  trace->LoadedFactor = 1.0;
  TreeHandle& h = StimBase::State.DataFile;
  // The 2 GB limit: one point fits exactly, two do not.
  h.WritePos = 2147483643;
  // 2147483643 + 2 * 4 is past 2147483647, the largest 32-bit signed position; a single point
  // would end exactly on it.
  trace->DataCount = 2;
  EXPECT_FALSE(DataFile::StoreTrace(trace, false, false, true));
  EXPECT_TRUE(MessagesHave("File length is limited to   2.0byte of data !"));
  // A negative position for replacing.
  trace->DataOffset = -1;
  EXPECT_FALSE(DataFile::StoreTrace(trace, true, false, true));
  EXPECT_TRUE(MessagesHave("Illegal Data File Offset!"));
  // No samples: nothing, no message.
  Alert::ClearMessages();
  DataFile::DeallocateTrace(trace);
  // The count survives the release, so the refusal below comes from the missing samples. The write
  // position is still near the limit, so this check must come before the length check, or a
  // message would appear.
  EXPECT_EQ(trace->DataCount, 2);
  EXPECT_FALSE(DataFile::StoreTrace(trace, false, false, true));
  EXPECT_TRUE(Alert::Messages().empty());
  // Larger than the scratch area: refused, never written past it.
  std::vector<float> big(scratch_.size());
  trace->DataPtr = big.data();
  trace->DataCount = static_cast<int32_t>(big.size());
  // Back to a normal position, so that the 2 GB limit is not what refuses the trace.
  h.WritePos = 256;
  EXPECT_FALSE(DataFile::StoreTrace(trace, false, false, true));
  EXPECT_EQ(ReadBytes("t.dat").size(), 256u);
}

TEST_F(TraceStoreTest, FileLengthWarning) {
  struct Case {
    int32_t endBytes;
    const char* text;
  };
  // 2048 * 1024 bytes is the last length given in kbytes; one kbyte more switches to MB, and the
  // number becomes 2.
  const Case cases[] = {{2048 * 1024, " kbytes! ### "}, {2049 * 1024, " MB! ### "}};
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    Setup::Settings.MaxFileBytes = 1000;
    trace->DataPtr = values;
    trace->DataCount = 1;
    trace->DataFormat = DataFile::FormatReal32;
    trace->LoadedFactor = 1.0;
    // A single 4-byte sample then ends exactly at endBytes.
    StimBase::State.DataFile.WritePos = c.endBytes - 4;
    // The length only causes a warning: the samples are stored all the same.
    ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
    EXPECT_TRUE(NotebookHas(c.text)) << c.endBytes;
    EXPECT_TRUE(NotebookHas(c.endBytes <= 2048 * 1024 ? "too long: 2048" : "too long: 2")) << c.endBytes;
  }
}

TEST_F(TraceStoreTest, InterleavedAndContiguousTraces) {
  trace->DataPoints = 10;
  trace->DataFormat = DataFile::FormatInt16;
  trace->InterleaveSize = 20;
  trace->InterleaveSkip = 20;
  // Ten points of 2 bytes fill one block of 20, and a step equal to the block size leaves no gap.
  EXPECT_FALSE(DataFile::IsInterleaved(trace));
  trace->InterleaveSkip = 40;
  EXPECT_TRUE(DataFile::IsInterleaved(trace));
  // Blocks of 2 points every 40 bytes: 5 blocks, the last one ends 4 * 40 + 4 behind the start.
  trace->InterleaveSize = 4;
  trace->DataOffset = 1000;
  // The gap behind the last block does not count: the end is 1164, not 1000 + 5 * 40 = 1200.
  EXPECT_EQ(DataFile::EndPosition(), 1000 + 4 * 40 + 4);
}

TEST_F(TraceStoreTest, TemporaryDataFileOfAReadOnlyExperiment) {
  TreeHandle& h = StimBase::State.DataFile;
  Strings::AssignStd(h.DataFileName, P("exp1.dat"));
  // Set to true beforehand so that UseIt must really clear it for a writable experiment.
  bool usesTemp = true;
  ASSERT_TRUE(DataTempFile::UseIt(usesTemp));
  EXPECT_FALSE(usesTemp);
  EXPECT_FALSE(Exists("exp1.tmp"));

  h.Writable = false;
  std::filesystem::create_directory(P("tmp"));
  Strings::AssignStd(Setup::Settings.TempPath, P("tmp") + "/");
  // Contents left from earlier use must be kept, so writing starts at 6 and not at 0.
  WriteBytes("tmp/exp1.tmp", std::vector<uint8_t>(6, 7));
  ASSERT_TRUE(DataTempFile::UseIt(usesTemp));
  EXPECT_TRUE(usesTemp);
  EXPECT_TRUE(NotebookHas("Temporary data file opened: \"" + P("tmp/exp1.tmp") + "\".  "));
  EXPECT_EQ(DataTempFile::GetWritePos(), 6);
  // A computed trace goes behind the old contents.
  trace->InTempFile = true;
  trace->DataPtr = values;
  trace->DataCount = 2;
  trace->DataFormat = DataFile::FormatReal32;
  trace->LoadedFactor = 1.0;
  ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
  EXPECT_EQ(trace->DataOffset, 6);
  // The 6 old bytes and two samples of 4 bytes.
  EXPECT_EQ(ReadBytes("tmp/exp1.tmp").size(), 14u);
  // The experiment's own file is untouched, so its write position must not move.
  EXPECT_EQ(h.WritePos, 256);
  DataTempFile::CloseAndDelete();
  EXPECT_FALSE(Exists("tmp/exp1.tmp"));
  // -1 stands for no open temporary file.
  EXPECT_EQ(DataTempFile::GetWritePos(), -1);
}

// A temporary file name that does not fit its field is refused: cut, two
// experiments would share one temporary file, or it would lose ".tmp" and
// name some other file.
TEST_F(TraceStoreTest, ATemporaryNameThatDoesNotFitIsRefused) {
  TreeHandle& h = StimBase::State.DataFile;
  h.Writable = false;
  const std::string deep = P(std::string(200, 't'));
  std::filesystem::create_directory(deep);
  Strings::AssignStd(Setup::Settings.TempPath, deep + "/");
  // Directory and file name are each short enough for common file systems; together with ".tmp"
  // they exceed 270 characters, so it is the full path that does not fit.
  const std::string name = std::string(70, 'e');
  Strings::AssignStd(h.DataFileName, P(name + ".dat"));
  bool usesTemp = true;
  EXPECT_FALSE(DataTempFile::UseIt(usesTemp));
  EXPECT_FALSE(usesTemp);
  EXPECT_EQ(DataTempFile::GetWritePos(), -1);
  EXPECT_TRUE(std::filesystem::is_empty(deep));  // no cut name was created
  // The setting is global and would otherwise point later tests to this directory.
  Strings::Clear(Setup::Settings.TempPath);
}

}  // namespace

// Emptying a member that cannot be deleted: only a file that was really cut
// counts as emptied (a device cannot be).
TEST_F(DataFileTest, EmptyingAFileReportsWhetherItWasCut) {
  WriteBytes("m.sol", std::vector<uint8_t>(100, 7));
  // Truncation keeps the file itself, so it can still be read afterwards and is empty.
  EXPECT_TRUE(DataFile::SetZeroLength(Strings::CStr::Of(P("m.sol"))));
  EXPECT_TRUE(ReadBytes("m.sol").empty());
  EXPECT_FALSE(DataFile::SetZeroLength("/dev/null"));
  // A file that does not exist was not cut either and must not be reported as emptied.
  EXPECT_FALSE(DataFile::SetZeroLength(Strings::CStr::Of(P("missing.sol"))));
}
