#include "base/TextFile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/LongMath.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

namespace {

namespace fs = std::filesystem;

struct Color {
  uint16_t red, green, blue;
};

// One record with a field of every value form.
struct Settings {
  bool storeOnExit = false;
  uint32_t card = 0;
  uint16_t card16 = 0;
  int32_t integer = 0;
  int16_t int16 = 0;
  uint16_t set = 0;
  char ord = 0;
  int8_t byte = 0;
  char letter = 0;
  char blank = 0;
  char nul = 0;
  double real = 0;
  double missing = 0;
  char name[32] = {};
  Color color = {};
  uint8_t block[70] = {};
  uint8_t bytes[40] = {};
  int16_t gains[3] = {};
};

Settings Filled() {
  Settings s;
  s.storeOnExit = true;
  s.card = 4000000000u;
  s.card16 = 65535;
  s.integer = -2147483647;
  s.int16 = -32767;
  s.set = 0x8001;
  s.ord = '\xB5';
  s.byte = -128;
  s.letter = 'x';
  s.blank = ' ';
  s.nul = 0;
  s.real = -1.25e-12;
  s.missing = LongMath::NaN;
  std::strcpy(s.name, "Amvero \xB5V");
  s.color = {65535, 0, 1234};
  for (int i = 0; i < 70; ++i) s.block[i] = static_cast<uint8_t>(i * 37 + 5);
  for (int i = 0; i < 40; ++i) s.bytes[i] = static_cast<uint8_t>(255 - i * 3);
  s.gains[0] = 1;
  s.gains[1] = -2;
  s.gains[2] = 300;
  return s;
}

// The module's settings sequence: one fixed order of Process calls.
void Process(Settings& s) {
  TextFile::ProcessBool("StoreOnExit", s.storeOnExit);
  TextFile::ProcessCard32("Card", s.card);
  TextFile::ProcessCard16("Card16", s.card16);
  TextFile::ProcessInt32("Integer", s.integer);
  TextFile::ProcessInt16("Int16", s.int16);
  TextFile::ProcessSet16("Set", s.set);
  TextFile::ProcessOrdOfChar("Ord", s.ord);
  TextFile::ProcessByte("Byte", s.byte);
  TextFile::ProcessChar("Letter", s.letter);
  TextFile::ProcessChar("Blank", s.blank);
  TextFile::ProcessChar("Nul", s.nul);
  TextFile::ProcessLongReal("Real", s.real);
  TextFile::ProcessLongReal("Missing", s.missing);
  TextFile::ProcessString("Name", s.name);
  TextFile::ProcessColor("Color", s.color);
  TextFile::ProcessBinhex("Block", s.block, sizeof s.block);
  TextFile::ProcessByteArray("Bytes", s.bytes);
  for (int i = 0; i < 3; ++i) TextFile::ProcessIndexedInt16("Gain", i, s.gains[i]);
}

class TextFileTest : public ::testing::Test {
 protected:
  fs::path dir;
  IOBase::ByteFile file;

  void SetUp() override {
    TextFile::ModuleInit();
    TermIO::ModuleInit();  // the terminal that shows the lines
    IOBase::ModuleInit();
    IOBase::LineEndMode = 2;
    NotebookCapture::ClearLines();
    dir = fs::temp_directory_path() /
          ("textfile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (file.isOpen) EXPECT_TRUE(IOBytes::Close(file));
    IOBase::LineEndMode = 2;
    fs::remove_all(dir);
  }

  std::string Path(const char* name) const { return (dir / name).string(); }

  void WriteRaw(const char* name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string ReadRaw(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Opens the file for a pass (read and write, created when writing).
  void Begin(const char* name, bool toDisk) {
    const std::string p = Path(name);
    IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
    if (toDisk) mode |= IOBase::OpenCreate;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(p), nullptr, mode, file)) << p;
    TextFile::InitVariables(file, toDisk);
  }
  void End() { EXPECT_TRUE(IOBytes::Close(file)); }

  // Reads `contents` and runs `body` as a reading pass.
  template <typename F>
  void ReadPass(const std::string& contents, F body) {
    WriteRaw("in.set", contents);
    Begin("in.set", false);
    body();
    End();
  }
};

std::string ErrorText() { return std::string(TextFile::ErrorDescr); }

// ---------------------------------------------------------------------------

TEST_F(TextFileTest, OneSequenceWritesTheFileAndReadsItBackInEveryLineEndMode) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int(mode));
    IOBase::LineEndMode = mode;
    Settings out = Filled();
    uint32_t stored = 0, computed = 0;
    Begin("round.set", true);
    Process(out);
    EXPECT_TRUE(TextFile::ProcessCRC(stored, computed));
    EXPECT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
    EXPECT_EQ(stored, computed);
    End();

    Settings in;
    uint32_t readStored = 1, readComputed = 2;
    Begin("round.set", false);
    Process(in);
    EXPECT_TRUE(TextFile::ProcessCRC(readStored, readComputed));
    End();
    EXPECT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
    EXPECT_EQ(TextFile::ID_NotFound, 0);
    EXPECT_EQ(readStored, stored);
    EXPECT_EQ(readComputed, stored);  // the sum ignores line ends

    EXPECT_EQ(in.storeOnExit, out.storeOnExit);
    EXPECT_EQ(in.card, out.card);
    EXPECT_EQ(in.card16, out.card16);
    EXPECT_EQ(in.integer, out.integer);
    EXPECT_EQ(in.int16, out.int16);
    EXPECT_EQ(in.set, out.set);
    EXPECT_EQ(in.ord, out.ord);
    EXPECT_EQ(in.byte, out.byte);
    EXPECT_EQ(in.letter, 'x');
    EXPECT_EQ(in.blank, ' ');
    EXPECT_EQ(in.nul, 0);
    EXPECT_EQ(in.real, out.real);
    EXPECT_TRUE(std::isnan(in.missing));
    EXPECT_STREQ(in.name, out.name);
    EXPECT_EQ(in.color.red, 65535);
    EXPECT_EQ(in.color.green, 0);
    EXPECT_EQ(in.color.blue, 1234);
    EXPECT_EQ(0, std::memcmp(in.block, out.block, sizeof in.block));
    EXPECT_EQ(0, std::memcmp(in.bytes, out.bytes, sizeof in.bytes));
    EXPECT_EQ(in.gains[0], 1);
    EXPECT_EQ(in.gains[1], -2);
    EXPECT_EQ(in.gains[2], 300);
  }
}

TEST_F(TextFileTest, WrittenLinesHaveTheFileFormat) {
  Begin("forms.set", true);
  bool t = true;
  char nul = 0, blank = ' ';
  char text[8] = "abc";
  uint16_t r = 1, g = 22, b = 333;
  uint8_t z[1] = {0x5A};
  int16_t trace = 7;
  int32_t neg = -12;
  uint8_t small[3] = {0, 128, 255};
  TextFile::ProcessBool("StoreOnExit", t);
  TextFile::ProcessChar("Nul", nul);
  TextFile::ProcessChar("Blank", blank);
  TextFile::ProcessString("Text", text);
  TextFile::ProcessColor("Color", r, g, b);
  TextFile::ProcessBinhex("Hex", z, 1);
  TextFile::IndexBase = 1;
  TextFile::ProcessIndexedInt16("Trace", 0, trace);
  TextFile::ProcessInt("Neg", neg);
  TextFile::ProcessByteArray("Arr", small);
  End();
  EXPECT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
  EXPECT_EQ(ReadRaw("forms.set"),
            "StoreOnExit  TRUE\n"
            "Nul \"\"\n"
            "Blank  \n"
            "Text \"abc\"\n"
            "Color 1, 22, 333\n"
            "Hex \"*%\"\n"
            "Trace1 7\n"
            "Neg -12\n"
            "Arr 0,128,255\n");
}

TEST_F(TextFileTest, BlocksAbove32BytesGoOutAsNumberedLinesOf32) {
  static uint8_t block[2048];
  for (int i = 0; i < 2048; ++i) block[i] = static_cast<uint8_t>(i);
  Begin("hex.set", true);
  TextFile::ProcessBinhex("Scale", block, sizeof block);
  End();
  const std::string text = ReadRaw("hex.set");
  std::istringstream lines(text);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    const std::string key = "Scale" + std::to_string(n) + " \"";
    ASSERT_EQ(line.substr(0, key.size()), key);
    EXPECT_EQ(line.size(), key.size() + 64 + 1);
    EXPECT_EQ(line.back(), '"');
  }
  EXPECT_EQ(n, 64);

  // A missing chunk keeps its bytes; the others fill their own places.
  std::string withoutChunk2;
  std::istringstream again(text);
  while (std::getline(again, line))
    if (line.rfind("Scale2 ", 0) != 0) withoutChunk2 += line + "\n";
  static uint8_t in[2048];
  std::memset(in, 0xEE, sizeof in);
  ReadPass(withoutChunk2, [&] { TextFile::ProcessBinhex("Scale", in, sizeof in); });
  EXPECT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
  EXPECT_EQ(TextFile::ID_NotFound, 1);
  for (int i = 0; i < 2048; ++i) {
    const uint8_t want = (i >= 32 && i < 64) ? 0xEE : static_cast<uint8_t>(i);
    ASSERT_EQ(in[i], want) << i;
  }
}

// Reading a value from hand-written files.
TEST_F(TextFileTest, KeysMatchOnlyTheWholeFirstWordOfALine) {
  struct Case {
    const char* file;
    int32_t value;        // expected value (default 99 kept when not found)
    int32_t error;        // expected ErrorNumber
    int32_t notFound;     // expected ID_NotFound
  };
  const Case cases[] = {
      {"GainMode 3\nGain 5\n", 5, 0, 0},     // a longer key is a different key
      {"GainMode 3\n", 99, 0, 1},            // a missing Gain never reads GainMode
      {"  \tGain 5\n", 5, 0, 0},             // blanks and tabs in front
      {"XGain 5\n", 99, 0, 1},               // not the first word
      {"Other Gain 5\n", 99, 0, 1},
      {"Gain\t5\n", 5, 0, 0},
      {"Gain\n", 99, -1, 0},                 // no value: number not found
      {"Gain    \n", 99, -1, 0},
      {"gain 5\n", 99, 0, 1},                // case-sensitive
      // A value that does not read whole is an encoding error and leaves
      // the variable as it was: never the digits in front, never 0.
      {"Gain 12abc\n", 99, -1, 0},
      {"Gain 1,5\n", 99, -1, 0},
      {"Gain 3000000000\n", 99, -1, 0},
      {"Gain abc\n", 99, -1, 0},
      {"Gain 12  \n", 12, 0, 0},            // blanks behind the number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    int32_t v = 99;
    ReadPass(c.file, [&] { TextFile::ProcessInt32("Gain", v); });
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(TextFile::ErrorNumber, c.error) << ErrorText();
    EXPECT_EQ(TextFile::ID_NotFound, c.notFound);
  }
  int32_t v = 0;
  ReadPass("Gain\n", [&] { TextFile::ProcessInt32("Gain", v); });
  EXPECT_EQ(ErrorText(), "\"Gain\": number not found.");
}

TEST_F(TextFileTest, BooleansReadFromTheirFirstLetter) {
  struct Case {
    const char* file;
    bool value;
    bool error;
  };
  const Case cases[] = {
      {"StoreOnExit  TRUE\n", true, false},
      {"StoreOnExit false\n", false, false},
      {"StoreOnExit t\n", true, false},
      {"StoreOnExit yes\n", true, true},  // the default stays, encoding error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    bool v = true;
    ReadPass(c.file, [&] { TextFile::ProcessBool("StoreOnExit", v); });
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(TextFile::ErrorNumber != 0, c.error);
  }
  EXPECT_EQ(ErrorText(), "\"StoreOnExit\": encoding error.");
}

TEST_F(TextFileTest, CharactersReadBackIncludingZeroAndBlank) {
  struct Case {
    const char* file;
    char value;
    int32_t error;
  };
  const Case cases[] = {
      {"C \"\"\n", 0, 0},
      {"C  \n", ' ', 0},    // a blank written as a blank reads back
      {"C x\n", 'x', 0},
      {"C \"\n", '"', 0},   // a single double quote is the character itself
      {"C \n", '?', -1},    // only the separating blank: no value
      {"C\n", '?', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    char v = '?';
    int32_t after = 0;
    ReadPass(std::string(c.file) + "After 4\n", [&] {
      TextFile::ProcessChar("C", v);
      TextFile::ProcessInt32("After", after);
    });
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(TextFile::ErrorNumber, c.error) << ErrorText();
    EXPECT_EQ(after, c.error == 0 ? 4 : 0);  // a blank value no longer ends the pass
  }
}

TEST_F(TextFileTest, StringsKeepTheirQuotedTextCutToCapacity) {
  struct Case {
    const char* file;
    const char* value;
    int32_t error;
  };
  const Case cases[] = {
      {"S \"abc\"\n", "abc", 0},
      {"S \"abc\n", "abc", 0},          // no closing quote: up to the line's end
      {"S \"\"\n", "", 0},
      {"S \"a b \"\n", "a b ", 0},
      {"S \"abcdefghij\"\n", "abcde", 0},  // capacity 6
      {"S \"abcd\"\"\"\n", "abcd\"", 0},   // quotes of the text are kept when it is cut
      {"S \"\"\"\"\"\"\"\"\n", "\"\"\"\"\"", 0},
      {"S abc\n", "old", -1},           // no opening quote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    char v[6] = "old";
    ReadPass(c.file, [&] { TextFile::ProcessString("S", v); });
    EXPECT_STREQ(v, c.value);
    EXPECT_EQ(TextFile::ErrorNumber, c.error);
  }
  EXPECT_EQ(ErrorText(), "\"S\": starting quotes not found.");
}

TEST_F(TextFileTest, MissingKeyIsCountedReportedAndTheRestOfThePassGoesOn) {
  int32_t a = 7, b = 0;
  ReadPass("B 2\n", [&] {
    TextFile::ProcessInt32("A", a);
    TextFile::ProcessInt32("B", b);
  });
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(TextFile::ID_NotFound, 1);
  EXPECT_EQ(TextFile::ErrorNumber, 0);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "\"A\" not found.");
}

TEST_F(TextFileTest, KeysOutOfOrderAreFoundBySearchingOnFromTheStart) {
  int32_t a = 0, b = 0, c = 0;
  ReadPass("C 3\nA 1\nB 2\n", [&] {
    TextFile::ProcessInt32("B", b);
    TextFile::ProcessInt32("C", c);
    TextFile::ProcessInt32("A", a);
  });
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(TextFile::ID_NotFound, 0);
}

// Each search goes on from the line last found to the end, then once more
// from the start: repeated keys are read in turn, and a pass that starts in
// the middle of its file searches from there first.
TEST_F(TextFileTest, SearchesGoOnFromTheLastLineFound) {
  int32_t v[4] = {};
  ReadPass("A 1\nB 2\nA 3\nA 4\n", [&] {
    TextFile::ProcessInt32("A", v[0]);
    TextFile::ProcessInt32("A", v[1]);
    TextFile::ProcessInt32("B", v[2]);
    TextFile::ProcessInt32("A", v[3]);
  });
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 2);
  EXPECT_EQ(v[3], 3);

  WriteRaw("in.set", "A 1\nB 2\nA 3\n");
  Begin("in.set", false);
  ASSERT_TRUE(IOBytes::SetPosition(file, IOBytes::FromStart, 4));
  int32_t a = 0, b = 0, c = 0;
  TextFile::ProcessInt32("A", a);
  TextFile::ProcessInt32("B", b);
  TextFile::ProcessInt32("A", c);
  End();
  EXPECT_EQ(a, 3) << "the first search starts where the pass started";
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
}

// Lines as the line reader gives them: a 0 byte ends a line, a line longer
// than a read goes on as a line of its own, and a key may hold blanks.
TEST_F(TextFileTest, LinesEndWhereTheLineReaderEndsThem) {
  int32_t a = 0, b = 0, k = 0, two = 0;
  const std::string text = std::string("A 1", 3) + std::string(1, '\0') + "B 2\r\n" +
                            std::string(TextFile::MaxLineRead, 'x') + "K 5\rTwo Words 7\n";
  ReadPass(text, [&] {
    TextFile::ProcessInt32("A", a);
    TextFile::ProcessInt32("B", b);
    TextFile::ProcessInt32("K", k);
    TextFile::ProcessInt32("Two Words", two);
  });
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(k, 5);
  EXPECT_EQ(two, 7);
  EXPECT_EQ(TextFile::ID_NotFound, 0);
}

// Missing keys in a file of many lines cost one look-up each: the file is
// read once, not once per key (that took minutes for 20,000 lines).
TEST_F(TextFileTest, ManyMissingKeysInALongFileStayQuick) {
  std::string text = "CONFIGURATION \"Amvero\"\nFileVersion 949\n" + std::string(20000, '\n') + "Last 9\n";
  const auto start = std::chrono::steady_clock::now();
  int32_t values[200] = {};
  int32_t last = 0;
  ReadPass(text, [&] {
    for (int32_t i = 0; i < 200; ++i) TextFile::ProcessIndexedInt32("Missing", i, values[i]);
    TextFile::ProcessInt32("Last", last);
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(TextFile::ID_NotFound, 200);
  EXPECT_EQ(last, 9);
  EXPECT_LT(seconds, 5.0);
}

TEST_F(TextFileTest, TheFirstErrorEndsTheWorkOfThePass) {
  int32_t a = 5, b = 6;
  ReadPass("A x\nB 2\n", [&] {
    TextFile::ProcessInt32("A", a);
    TextFile::ProcessInt32("B", b);
  });
  EXPECT_EQ(TextFile::ErrorNumber, -1);
  EXPECT_EQ(ErrorText(), "\"A\": encoding error.");
  EXPECT_EQ(b, 6);
}

TEST_F(TextFileTest, DamagedBlocksAreEncodingErrors) {
  const char* files[] = {
      "H \"*%*\n",     // cut short: the line ends inside a byte
      "H \"*%A%\"\n",  // a character outside blank..'/'
      "H *%*%\n",      // no opening quote
  };
  // A line as long as a line is read, whose opening quote is its last
  // character: the block's characters would lie behind the line.
  const std::string longest = "H" + std::string(TextFile::MaxLineRead - 2, ' ') + "\"\n";
  for (const std::string& f : {std::string(files[0]), std::string(files[1]), std::string(files[2]), longest}) {
    SCOPED_TRACE(f.substr(0, 12));
    uint8_t v[2] = {1, 2};
    ReadPass(f, [&] { TextFile::ProcessBinhex("H", v, 2); });
    EXPECT_EQ(TextFile::ErrorNumber, -1);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
  }
  uint8_t arr[3] = {9, 9, 9};
  ReadPass("A 1,2\n", [&] { TextFile::ProcessByteArray("A", arr); });
  EXPECT_EQ(TextFile::ErrorNumber, -1);  // too few numbers
  EXPECT_EQ(arr[2], 9);
}

// Whatever real the writer writes, the reader reads back, the largest ones
// included (at 16 digits they would round beyond the largest real).
TEST_F(TextFileTest, EveryRealReadsBackAsWritten) {
  const double reals[] = {DBL_MAX, std::nextafter(DBL_MAX, 0.0), -DBL_MAX, DBL_MIN, 4.9e-324, -1.25e-12, 0.1};
  Begin("reals.set", true);
  for (double r : reals) TextFile::ProcessLongReal("R", r);
  int32_t after = 77;
  TextFile::ProcessInt32("After", after);
  End();
  ASSERT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
  const std::string text = ReadRaw("reals.set");
  EXPECT_NE(text.find("R -1.250000000000000E-12\n"), std::string::npos) << "16 digits where they suffice";
  // Each value alone in a file, so that its own line is found.
  for (double r : reals) {
    Begin("one.set", true);
    TextFile::ProcessLongReal("R", r);
    TextFile::ProcessInt32("After", after);
    End();
    double back = 0;
    int32_t afterBack = 0;
    Begin("one.set", false);
    TextFile::ProcessLongReal("R", back);
    TextFile::ProcessInt32("After", afterBack);
    End();
    EXPECT_EQ(TextFile::ErrorNumber, 0) << r << ": " << ErrorText();
    EXPECT_DOUBLE_EQ(back, r);
    EXPECT_EQ(afterBack, 77);
  }
}

// The smallest signed values too: the number readers alone take signed
// numbers only up to the largest value's magnitude.
TEST_F(TextFileTest, TheSmallestSignedValuesReadBackAsWritten) {
  int32_t i32 = INT32_MIN, i = INT32_MIN;
  int16_t i16 = INT16_MIN, indexed = INT16_MIN;
  uint16_t set = 0x8000;
  Begin("small.set", true);
  TextFile::ProcessInt32("I32", i32);
  TextFile::ProcessInt("I", i);
  TextFile::ProcessInt16("I16", i16);
  TextFile::ProcessSet16("Set", set);
  TextFile::ProcessIndexedInt16("Gain", 0, indexed);
  End();
  ASSERT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
  EXPECT_EQ(ReadRaw("small.set"), "I32 -2147483648\nI -2147483648\nI16 -32768\nSet -32768\nGain0 -32768\n");
  int32_t i32Back = 0, iBack = 0;
  int16_t i16Back = 0, indexedBack = 0;
  uint16_t setBack = 0;
  Begin("small.set", false);
  TextFile::ProcessInt32("I32", i32Back);
  TextFile::ProcessInt("I", iBack);
  TextFile::ProcessInt16("I16", i16Back);
  TextFile::ProcessSet16("Set", setBack);
  TextFile::ProcessIndexedInt16("Gain", 0, indexedBack);
  End();
  EXPECT_EQ(TextFile::ErrorNumber, 0) << ErrorText();
  EXPECT_EQ(i32Back, INT32_MIN);
  EXPECT_EQ(iBack, INT32_MIN);
  EXPECT_EQ(i16Back, INT16_MIN);
  EXPECT_EQ(setBack, 0x8000);
  EXPECT_EQ(indexedBack, INT16_MIN);
  // One beyond is still out of range.
  for (const char* f : {"I16 -32769\n", "I16 -2147483648\n"}) {
    int16_t v = 5;
    ReadPass(f, [&] { TextFile::ProcessInt16("I16", v); });
    EXPECT_EQ(TextFile::ErrorNumber, -1) << f;
  }
}

TEST_F(TextFileTest, CrcIsThePlainSumOfTheLinesBeforeIt) {
  // "A 1" sums to 65 + 256*32 + 49 = 8306; the CRC line itself is left out.
  uint32_t stored = 0, computed = 0;
  ReadPass("A 1\nCRC 8306\n", [&] { EXPECT_TRUE(TextFile::ProcessCRC(stored, computed)); });
  EXPECT_EQ(computed, 8306u);
  EXPECT_EQ(stored, 8306u);

  // "ABCD" adds 0x44434241; empty lines add nothing; any line end works.
  ReadPass("A 1\r\n\r\nABCD\rCRC 1\n", [&] { TextFile::ProcessCRC(stored, computed); });
  EXPECT_EQ(computed, 8306u + 1145258561u);
  EXPECT_EQ(stored, 1u);

  // A line changed after writing no longer matches the stored sum.
  int32_t gain = 5;
  Begin("crc.set", true);
  TextFile::ProcessInt32("Gain", gain);
  TextFile::ProcessCRC(stored, computed);
  End();
  std::string text = ReadRaw("crc.set");
  text.replace(text.find("Gain 5"), 6, "Gain 6");
  ReadPass(text, [&] {
    TextFile::ProcessInt32("Gain", gain);
    EXPECT_TRUE(TextFile::ProcessCRC(stored, computed));
  });
  EXPECT_EQ(gain, 6);
  EXPECT_NE(stored, computed);
  EXPECT_EQ(computed - stored, 256u);  // "6" - "5" in the second byte of a group

  // No CRC line: FALSE, and it does not count as a missing key of the pass.
  ReadPass("Gain 5\n", [&] { EXPECT_FALSE(TextFile::ProcessCRC(stored, computed)); });
  EXPECT_EQ(TextFile::ID_NotFound, 0);
  EXPECT_EQ(TextFile::ErrorNumber, 0);
}

TEST_F(TextFileTest, ReadOnlyFileMakesAWritingPassFailWithTheFileCode) {
  WriteRaw("ro.set", "");
  ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(Path("ro.set")), nullptr, IOBase::OpenRead, file));
  TextFile::InitVariables(file, true);
  int32_t a = 1, b = 2;
  TextFile::ProcessInt32("A", a);
  const int32_t code = TextFile::ErrorNumber;
  EXPECT_LT(code, 0);
  EXPECT_NE(code, -1);
  EXPECT_STRNE(TextFile::ErrorDescr, "");
  TextFile::ProcessInt32("B", b);
  EXPECT_EQ(TextFile::ErrorNumber, code);
}

}  // namespace
