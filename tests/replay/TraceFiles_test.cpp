// Trace files: the writers' bytes against the test's own encoding and
// against independent readers (numpy, igor; skipped when missing), the
// readers' cases (more lines than points, too few, a conversion error, a
// number no 32-bit value holds, a binary file one byte short), which leave the trace unchanged on every
// failure, the conversion of imported values into a 16-bit trace, and the
// command refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOFiles.h"
#include "files/FileIO.h"
#include "replay/TreeProcs.h"
#include "export/base/IgorBinary.h"
#include "tests/replay/ReplayTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;

class TraceFilesTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Alert::ClearMessages();
    H().Writable = true;
    AddSeries(1, 1);
    trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 1));
    trace->DataFactor = trace->LoadedFactor = 1e-3;  // stored int16 x 1e-3
    std::vector<float> v(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) v[static_cast<size_t>(i)] = 0.001f * static_cast<float>(i);
    trace->DataPtr = v.data();
    trace->DataCount = kPoints;
    EXPECT_TRUE(DataFile::StoreTrace(trace, true, false, true));
    trace->DataPtr = nullptr;
    trace->DataCount = 0;
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The trace's stored 16-bit samples, decoded from the data file's bytes.
  std::vector<int16_t> StoredWords() const {
    IOFiles::FlushFile(H().DataFileName);
    const std::string bytes = Read(H().DataFileName);
    std::vector<int16_t> out(static_cast<size_t>(trace->DataPoints));
    std::memcpy(out.data(), bytes.data() + trace->DataOffset, out.size() * 2);
    return out;
  }
  // Runs a python snippet with the first python that has the module (the
  // system's, where the Debian packages go, after any other on the path);
  // "" when none has it.
  static std::string Python(const std::string& module, const std::string& code) {
    const std::string command = "for p in python3 /usr/bin/python3; do if $p -c \"import " + module +
                                "\" 2>/dev/null; then exec $p -c \"" + code + "\"; fi; done";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
    ::pclose(pipe);
    return out;
  }
  TraceRecord* trace = nullptr;
};

const float kValues[] = {1.0f, -2.5f, 0.00125f, 3e-12f, 1234567.0f};

// ASCII: one value a line, scientific with 8 digits in 14 places; the whole
// file is replaced (no tail of a longer older one).
TEST_F(TraceFilesTest, ASCIIExportWritesOneScientificValueALine) {
  const std::string path = File("t.asc");
  Write(path, std::string(500, 'x'));
  ASSERT_TRUE(TreeProcs::WriteASCIITraceFile(Strings::CStr::Of(path), kValues, 5));
  const std::string expected =
      "1.0000000E+00\n"
      "-2.5000000E+00\n"
      "1.2500000E-03\n"
      "3.0000000E-12\n"
      "1.2345670E+06\n";
  std::string text = Read(path);
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  std::string squeezed;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    squeezed += text[i];
  }
  std::string trimmed;
  for (size_t i = 0; i < squeezed.size(); ++i) {
    if (squeezed[i] != ' ') trimmed += squeezed[i];
  }
  EXPECT_EQ(trimmed, expected);
  EXPECT_EQ(text.find('x'), std::string::npos);
  const std::string numpy = Python("numpy", "import numpy; print(' '.join('%g' % v for v in numpy.loadtxt('" + path + "')))");
  if (numpy.empty()) GTEST_SKIP() << "python3-numpy is missing: the independent reading is skipped";
  EXPECT_EQ(numpy, "1 -2.5 0.00125 3e-12 1.23457e+06\n");
}

// Binary: little-endian 32-bit reals; the template multiplies by its
// factor (1e9 for a current-monitor trace in the acquisition edition).
TEST_F(TraceFilesTest, BinaryAndTemplateExportsAreLittleEndianFloats) {
  const std::string bin = File("t.bin"), tpl = File("t.tpl");
  Write(bin, std::string(100, 'x'));
  ASSERT_TRUE(TreeProcs::WriteBinaryTraceFile(Strings::CStr::Of(bin), kValues, 5, 1.0));
  std::string expected;
  for (float v : kValues) {
    uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    for (int b = 0; b < 4; ++b) expected += static_cast<char>((w >> (8 * b)) & 0xFF);
  }
  EXPECT_EQ(Read(bin), expected);
  trace->DataKind = static_cast<uint16_t>(trace->DataKind | 8u);
  StimBase::ProgramKind = 0;
  EXPECT_EQ(TreeProcs::TemplateFactor(trace), 999999999.9999996);
  StimBase::ProgramKind = 2;
  EXPECT_EQ(TreeProcs::TemplateFactor(trace), 1.0);
  StimBase::ProgramKind = 0;
  ASSERT_TRUE(TreeProcs::WriteBinaryTraceFile(Strings::CStr::Of(tpl), kValues, 2, TreeProcs::TemplateFactor(trace)));
  const std::string bytes = Read(tpl);
  ASSERT_EQ(bytes.size(), 8u);
  float second = 0;
  std::memcpy(&second, bytes.data() + 4, 4);
  EXPECT_FLOAT_EQ(second, -2.5e9f);
  const std::string numpy = Python("numpy", "import numpy; print(list(numpy.fromfile('" + bin + "', dtype='<f4')))");
  if (numpy.empty()) GTEST_SKIP() << "python3-numpy is missing: the independent reading is skipped";
  EXPECT_NE(numpy.find("-2.5"), std::string::npos) << numpy;
}

TEST_F(TraceFilesTest, WaveExportIsReadByIgor) {
  const std::string path = File("trace.ibw");
  Strings::Assign(trace->XUnit, "s");
  Strings::Assign(trace->YUnit, "A");
  ASSERT_TRUE(TreeProcs::WriteWaveTraceFile(Strings::CStr::Of(path), trace, kValues, 5));
  // Our own reader takes it back whole.
  float back[5] = {};
  int32_t points = 0;
  EXPECT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(Read(path).data()),
                                  static_cast<int64_t>(Read(path).size()), back, IgorBinary::FormatReal32, 5,
                                  points),
            0);
  EXPECT_EQ(points, 5);
  EXPECT_EQ(back[1], -2.5f);
  const std::string igor = Python(
      "igor.binarywave",
      "from igor.binarywave import load; w = load('" + path +
          "')['wave']; print(w['wave_header']['bname'].decode(), ' '.join('%g' % v for v in w['wData']))");
  if (igor.empty()) GTEST_SKIP() << "python3-igor is missing: the independent reading is skipped";
  EXPECT_EQ(igor, "trace_ibw 1 -2.5 0.00125 3e-12 1.23457e+06\n");
}

// The readers: every failure leaves the stored samples as they were.
TEST_F(TraceFilesTest, ImportCasesAndFailuresLeaveTheTraceUnchanged) {
  struct Case {
    const char* what;
    bool binary;
    std::string content;
    bool ok;
    const char* message;
  };
  std::string lines, shortLines, badLine;
  for (int32_t i = 0; i < kPoints + 10; ++i) lines += std::to_string(i) + "m\n";
  for (int32_t i = 0; i < kPoints - 1; ++i) shortLines += "1m\r\n";
  for (int32_t i = 1; i <= kPoints; ++i) badLine += i == 17 ? "volts\n" : "2m\n";
  // Texts that read as numbers no 32-bit value holds: the 16-bit trace
  // would store "NaN" as 0 and the others as its largest values.
  const auto withLine = [](int32_t at, const std::string& text) {
    std::string all;
    for (int32_t i = 1; i <= kPoints; ++i) all += i == at ? text + "\n" : "3m\n";
    return all;
  };
  std::string exact(static_cast<size_t>(kPoints) * 4, '\0');
  for (int32_t i = 0; i < kPoints; ++i) {
    const float v = -0.002f * static_cast<float>(i);
    std::memcpy(exact.data() + 4 * i, &v, 4);
  }
  // The bytes of a NaN (value 7) and of an infinity (value 30).
  std::string withNaN = exact, withInf = exact;
  const float nan = std::nanf(""), inf = -HUGE_VALF;
  std::memcpy(withNaN.data() + 4 * 6, &nan, 4);
  std::memcpy(withInf.data() + 4 * 29, &inf, 4);
  const Case cases[] = {
      {"more lines than points", false, lines, true, nullptr},
      {"one line short", false, shortLines, false, "File has fewer points than Trace"},
      {"a word in line 17", false, badLine, false, "Conversion error in line 17"},
      {"an empty line", false, "1m\n\n", false, "Conversion error in line 2"},
      {"NaN in line 5", false, withLine(5, "NaN"), false, "Conversion error in line 5"},
      {"1e40 in line 9", false, withLine(9, "1e40"), false, "Conversion error in line 9"},
      {"-inf in line 2", false, withLine(2, "-inf"), false, "Conversion error in line 2"},
      {"binary, one byte short", true, exact.substr(0, exact.size() - 1), false, "File has fewer points than Trace"},
      {"binary, a NaN", true, withNaN, false, "Conversion error in value 7"},
      {"binary, an infinity", true, withInf, false, "Conversion error in value 30"},
      {"binary, exact", true, exact, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int16_t> before = StoredWords();
    Alert::ClearMessages();
    const std::string path = File(c.binary ? "in.bin" : "in.asc");
    Write(path, c.content);
    const bool ok = c.binary ? TreeProcs::ImportTraceFromBinaryFile(Strings::CStr::Of(path), trace, true)
                             : TreeProcs::ImportTraceFromASCIIFile(Strings::CStr::Of(path), trace, true);
    EXPECT_EQ(ok, c.ok);
    const std::vector<int16_t> after = StoredWords();
    if (!c.ok) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(Alert::Messages().empty() ? std::string() : Alert::Messages().back(), c.message);
      continue;
    }
    // Into the 16-bit trace through its factor 1e-3: i mV is i units.
    for (int32_t i = 0; i < kPoints; ++i) {
      EXPECT_EQ(after[static_cast<size_t>(i)], c.binary ? -2 * i : i) << i;
    }
  }
  // Without alerts the messages are Notebook lines.
  Write(File("in.asc"), "1\n");
  EXPECT_FALSE(TreeProcs::ImportTraceFromASCIIFile(Strings::CStr::Of(File("in.asc")), trace, false));
  EXPECT_TRUE(NotebookHas("File has fewer points than Trace"));
}

TEST_F(TraceFilesTest, CommandsRefuseWithoutATraceTarget) {
  TreeProcs::NewSelection(Sweep(1, 1, 1), true);
  TreeProcs::ImportTrace(1);
  TreeProcs::ExportTrace(1);
  EXPECT_EQ(Alert::Messages(), (std::vector<std::string>{"The selection in the Replay window is not a Trace!",
                                                         "The selection in the Replay window is not a Trace!"}));
  Alert::ClearMessages();
  H().Writable = false;
  TreeProcs::NewSelection(trace, true);
  TreeProcs::ImportTrace(2);
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"File is read-only!"});
  H().Writable = true;
  Alert::ClearMessages();
  StimBase::State.MaxSamplePoints = kPoints - 1;
  TreeProcs::ImportTrace(2);
  StimBase::State.MaxSamplePoints = 1000;
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Number of data cannot be > Max. Sample Points!"});
  NotebookCapture::ClearLines();
  TreeProcs::ExportTrace(7);
  EXPECT_TRUE(NotebookHas("unknown export format"));
}

}  // namespace
