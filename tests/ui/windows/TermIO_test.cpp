/*
 * Checks the Notebook's output from three sides: the text each writer adds to the pending line,
 * the moment that line becomes a record of Shell::List, and the place of the terminal cursor
 * meanwhile. Format cases reset the module, call one writer and read TermIO::BufferString without
 * ending the line. The line tests end or flush lines and read the records back with BufferText.
 * One fixture has the buffer alone, while the other also points EditState::ListConsole at the
 * editor's terminal. Both set these globals before any output is written.
 */
#include "ui/windows/TermIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "base/Buffer.h"
#include "base/BufferText.h"
#include "ui/windows/Shell.h"
#include "platform/HostSystem.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// The Notebook buffer alone, no window.
class NotebookText : public ::testing::Test {
 protected:
  // The buffer module has to be up before the List buffer can be created. The captured lines are
  // cleared because they are kept outside the fixture, and a test that counts them must see only
  // its own.
  void SetUp() override {
    Buffer::InitModule();
    TermIO::ModuleInit();
    Shell::List = Buffer::Create("List", Buffer::OrgText);
    ASSERT_NE(Shell::List, nullptr);
    TermIO::InitModule();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    Buffer::Delete(Shell::List);
    Buffer::Shutdown();
  }

  // Reads the records, numbered from 1. A line still pending in TermIO is not among them, which
  // the tests use to tell the two states apart.
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    char line[512];
    for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
      BufferText::Get(Shell::List, i, line);
      out.emplace_back(line);
    }
    return out;
  }

  // What one writer puts into the pending line.
  static std::string Written(const std::function<void()>& writer) {
    // Empties the pending line, so the result holds this writer's output and nothing from the case
    // before.
    TermIO::InitModule();
    writer();
    // Returned as a string of its own, so two results can be compared although both were built in
    // the same pending line.
    return TermIO::BufferString;
  }
};

struct FormatCase {
  const char* what;
  std::function<void()> writer;
  std::string expected;
};

// A width pads on the left, and zero or a negative width means no padding. A number too long for
// its field is starred out: -999 needs four places, so width 3 gives " **". Hex instead grows past
// its width, and a set drops its higher bits: 0xFFF5 in 3 places leaves 101.
TEST_F(NotebookText, NumberFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Scientific output reserves a column for the sign: 1234.5678 with 4 decimals is the ten
  // characters 1.2346E+03, so width 11 fits and width 10 gives stars. Fixed output that is too
  // long turns scientific if that fits: 123456789.00 needs 12 places, so width 10 shows "
  // 1.235E+08". Dates count seconds from the start of 1990: 31 days plus 3661.5 seconds is
  // February 1, 01:01:01.500.
  const std::vector<FormatCase> cases = {
      {"bool true", [] { TermIO::WriteBoolean(true); }, " TRUE"},
      {"bool false", [] { TermIO::WriteBoolean(false); }, "FALSE"},
      {"int in field", [] { TermIO::WriteInt(-42, 5); }, "  -42"},
      {"int free", [] { TermIO::WriteInt(-42, 0); }, "-42"},
      {"int overflow 3", [] { TermIO::WriteInt(-999, 3); }, " **"},
      {"int overflow 2", [] { TermIO::WriteInt(123, 2); }, "**"},
      {"int exact", [] { TermIO::WriteInt(-2147483647 - 1, 11); }, "-2147483648"},
      {"card", [] { TermIO::WriteCard(4294967295u, 12); }, "  4294967295"},
      {"card free", [] { TermIO::WriteCard(0, -3); }, "0"},
      {"hex", [] { TermIO::WriteHex(255, 4); }, "  FF"},
      {"hex zero width 0", [] { TermIO::WriteHex(0, 0); }, "0"},
      {"hex widens", [] { TermIO::WriteHex(0xDEADBEEFu, 2); }, "DEADBEEF"},
      {"real", [] { TermIO::WriteReal(1234.5678, 12, 4); }, "  1.2346E+03"},
      {"real exact field", [] { TermIO::WriteReal(1234.5678, 11, 4); }, " 1.2346E+03"},
      {"real negative fills", [] { TermIO::WriteReal(-1234.5678, 11, 4); }, "-1.2346E+03"},
      {"real too narrow", [] { TermIO::WriteReal(1234.5678, 10, 4); }, "**********"},
      {"real small", [] { TermIO::WriteReal(-0.00012, 10, 2); }, " -1.20E-04"},
      {"real nan", [nan] { TermIO::WriteReal(nan, 9, 2); }, "      NAN"},
      {"real inf", [inf] { TermIO::WriteReal(-inf, 9, 2); }, "      INF"},
      {"fixed", [] { TermIO::WriteRealFixed(3.14159, 8, 2); }, "    3.14"},
      {"fixed negative", [] { TermIO::WriteRealFixed(-0.5, 6, 3); }, "-0.500"},
      {"fixed narrow", [] { TermIO::WriteRealFixed(1.0, 3, 2); }, "***"},
      {"fixed to scientific", [] { TermIO::WriteRealFixed(123456789.0, 10, 2); }, " 1.235E+08"},
      {"eng nano", [] { TermIO::WriteEngineering(1.5E-8, 12, 11); }, "  15.000000n"},
      {"eng unit", [] { TermIO::WriteEngineering(1.5, 12, 11); }, "  1.5000000 "},
      {"eng zero", [] { TermIO::WriteEngineering(0.0, 11, 11); }, " 0.0000000 "},
      {"eng micro", [] { TermIO::WriteEngineering(-2.5E-6, 10, 10); }, "-2.500000\xB5"},
      {"eng kilo", [] { TermIO::WriteEngineering(123456.0, 8, 8); }, " 123.46k"},
      {"eng narrow", [] { TermIO::WriteEngineering(1.0, 5, 5); }, "  ***"},
      {"eng nan", [nan] { TermIO::WriteEngineering(nan, 8, 6); }, "     NAN"},
      {"set16 16", [] { TermIO::WriteSet16(0x0005, 16); }, "0000000000000101"},
      {"set16 free", [] { TermIO::WriteSet16(0x0005, 0); }, "101"},
      {"set16 empty", [] { TermIO::WriteSet16(0, 0); }, "0"},
      {"set16 low bits only", [] { TermIO::WriteSet16(0xFFF5, 3); }, "101"},
      {"set16 wide", [] { TermIO::WriteSet16(0x8001, 18); }, "  1000000000000001"},
      {"set32 high", [] { TermIO::WriteSet32(0x80000000u, 0); }, "1" + std::string(31, '0')},
      {"set32 32", [] { TermIO::WriteSet32(1u, 32); }, std::string(31, '0') + "1"},
      {"time", [] { TermIO::WriteTime(12 * 3600.0 + 34 * 60.0 + 56.789); }, "12:34:56.789"},
      {"time nan", [nan] { TermIO::WriteTime(nan); }, "n.a."},
      {"date", [] { TermIO::WriteDate(86400.0 * 31 + 3661.5); }, "1990/02/01 01:01:01.500"},
      {"date nan", [nan] { TermIO::WriteDate(nan); }, "n.a."},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Written(c.writer), c.expected) << c.what;
}

TEST_F(NotebookText, AddressesPrintStableIdsNotCutPointers) {
  int a = 0, b = 0;
  EXPECT_EQ(Written([] { TermIO::WriteAddress(nullptr, 0); }), "0");
  const uint32_t idA = TermIO::AddressId(&a);
  const uint32_t idB = TermIO::AddressId(&b);
  EXPECT_NE(idA, 0u);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(TermIO::AddressId(&a), idA);
  // The id's value is not fixed, so the expected text comes from WriteCard: an address prints as
  // its id, right-aligned in the field.
  EXPECT_EQ(Written([&] { TermIO::WriteAddress(&b, 6); }), Written([&] { TermIO::WriteCard(idB, 6); }));
}

TEST_F(NotebookText, LinesEnterTheBufferAtLineEndsAndFlushes) {
  TermIO::WriteString("ab");
  TermIO::Write('c');
  EXPECT_TRUE(Lines().empty());  // still pending
  EXPECT_TRUE(TermIO::Written);
  TermIO::WriteString("de");
  TermIO::WriteLn();
  TermIO::WriteLn();  // an empty line is a line too
  TermIO::Flush();    // nothing pending: no line
  // Written, set by the output above, is down again after the flush even though the flush had no
  // line to add.
  EXPECT_FALSE(TermIO::Written);
  TermIO::WriteString("partial");
  TermIO::Flush();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"abcde", "", "partial"}));
  EXPECT_TRUE(TermIO::NewLine);
}

// With nothing pending, the first call still adds an empty record before the separator; the second
// adds "x" before it. Earlier records stay in the buffer, and Written remains set, unlike after a
// flush.
TEST_F(NotebookText, ClearScreenAddsThePendingLineAndTheSeparator) {
  TermIO::ClearScreen();
  TermIO::WriteString("x");
  TermIO::ClearScreen();
  const std::string separator = " (* " + std::string(60, '-') + " *) ";
  // Four characters on either side of 60 dashes make 68.
  ASSERT_EQ(separator.size(), 68u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", separator, "x", separator}));
  EXPECT_TRUE(TermIO::Written);
}

TEST_F(NotebookText, LongPendingLineIsCutAt255) {
  const std::string text(300, 'q');
  // Neither piece exceeds the limit alone. The first fills 200 places, the second adds 55 of its
  // 100 characters, and the other 45 are dropped rather than carried into a second record.
  TermIO::WriteString(Strings::CStr::Of(text.substr(0, 200)));
  TermIO::WriteString(Strings::CStr::Of(text.substr(200)));
  TermIO::WriteLn();
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], std::string(255, 'q'));
}

TEST_F(NotebookText, AlertLineEndsThePartialLineHighlightsAndBeepsOnce) {
  // The beep counter is compared as a difference, so beeps made earlier do not matter.
  const int64_t beeps = HostSystem::BeepCount();
  TermIO::WriteString("half");
  TermIO::WriteAlertLine("Trouble");
  TermIO::WriteLine("after");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"half", "Trouble", "after"}));
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  // The records hold only text; whether a line was highlighted is known from the capture alone.
  const auto& seen = NotebookCapture::Lines();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].alert);
  EXPECT_TRUE(seen[1].alert);
  EXPECT_FALSE(seen[2].alert);
}

TEST_F(NotebookText, FullNotebookDropsTheOldestLine) {
  // With room for three records, writing "4" pushes out "1" and the others move up by one.
  BufferText::SetMaxRecords(Shell::List, 3);
  for (const char* s : {"1", "2", "3", "4"}) TermIO::WriteLine(Strings::CStr::Z(s));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"2", "3", "4"}));
}

// With the Notebook terminal: the screen's line feed is deferred.
class NotebookScreen : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    edittest::EditorFixture::SetUp();
    TermIO::ModuleInit();
    TermIO::InitModule();
    Shell::List = Buffer::Create("List", Buffer::OrgText);
    ASSERT_NE(Shell::List, nullptr);
    // Makes the editor's terminal the Notebook's, so output moves a cursor that the test can read.
    EditState::ListConsole = EditState::Console;
  }
  void TearDown() override {
    // Cleared before the base fixture goes down, so the global does not outlast the terminal it
    // points to.
    EditState::ListConsole = nullptr;
    Buffer::Delete(Shell::List);
    Shell::List = nullptr;
    edittest::EditorFixture::TearDown();
  }
  static int32_t Row() {
    int32_t row = 0, column = 0;
    ANSITerm::GetCUP(EditState::ListConsole, row, column);
    return row;
  }
  static int32_t Column() {
    int32_t row = 0, column = 0;
    ANSITerm::GetCUP(EditState::ListConsole, row, column);
    return column;
  }
};

// A line is placed where a drawing of the Notebook's end shows it: below
// the last line while the text is shorter than the window, else on the
// bottom row. A line with text stays on its row until more output comes.
TEST_F(NotebookScreen, TextLineStaysOnItsRowUntilMoreOutputComes) {
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(EditState::ListConsole, rows, columns);
  // With at least four rows, the case of two lines stays above the bottom row and differs from the
  // case of rows - 1 lines.
  ASSERT_GE(rows, 4);
  struct Case {
    int32_t lines;  // in the Notebook before
    int32_t row;    // of the next line
  };
  // The expected row is the smaller of lines + 1 and rows: 0 lines give row 1, 2 give row 3, and
  // rows + 5 still give the bottom row.
  for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{rows - 1, rows}, Case{rows, rows}, Case{rows + 5, rows}}) {
    // The text is exchanged directly in the buffer, past TermIO, so the cursor is still where the
    // last case left it. The next row must therefore follow from the number of records.
    BufferText::Remove(Shell::List, 1, BufferText::RecordCount(Shell::List));
    for (int32_t i = 0; i < c.lines; ++i) BufferText::Append(Shell::List, "x");
    TermIO::WriteString("abc");
    EXPECT_EQ(Row(), c.row) << c.lines;
    // Rows and columns count from 1, so three letters leave the cursor in column 4.
    EXPECT_EQ(Column(), 4);
    TermIO::WriteLn();
    EXPECT_EQ(Column(), 4);  // no line feed yet
    EXPECT_EQ(Row(), c.row);
    TermIO::WriteLn();  // an empty line takes the next row at once
    EXPECT_EQ(Column(), 1);
    // On the bottom row there is no lower row to take, so the cursor stays there; a line on row 3
    // of a taller window moves on to row 4.
    EXPECT_EQ(Row(), std::min(c.row + 1, rows)) << c.lines;
  }
}

}  // namespace
