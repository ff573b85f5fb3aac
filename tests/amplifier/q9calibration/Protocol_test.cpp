// Test protocols (lines, comparisons, files) and range files (limit
// notation, searches, group readers, the interface calibration block).
#include "amplifier/q9calibration/Protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "base/RealTime.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Mouse.h"

namespace {

constexpr RealTime::ProgramTime kNow = 1.0e9;
// Returns the same instant on each call, so a timing taken through TestIO's clock cannot vary from
// run to run. The protocol header does not use this clock.
RealTime::ProgramTime FixedClock() { return kNow; }

// Protocol, ADMeasure and TestIO keep their state outside the fixture, so it is set up afresh
// before each test and put back afterwards. Output is checked through the captured Notebook lines
// or through files in the test folder. Input tests either place a line straight into the parser's
// buffer or open a range file.
class ProtocolTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    Protocol::ModuleInit();
    Protocol::InitModule();
    TestBase::InitModule();
    ADMeasure::ModuleInit();
    ADMeasure::InitModule();
    // Mode 0 keeps the writers silent, so a nonzero mode is needed for any line to reach the
    // Notebook capture.
    ADMeasure::TestWriteMode = 1;
    TestIO::SetClock(&FixedClock);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }
  void TearDown() override {
    // Tests leave switches such as WriteToPrinter or TestWriteMode changed, so both modules are
    // initialised again for whatever runs next in the same process.
    Protocol::InitModule();
    ADMeasure::InitModule();
    TestIO::SetClock(nullptr);
    FileTestFolder::TearDown();
  }
  static std::vector<std::string> Notebook() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
  // The default limits of -1e20 and 1e20 stand for "no limit": a value given alone passes the
  // comparison, as V(0.71) does for Q further down.
  static Protocol::TestValueRecord V(double value, double min = -1e20, double max = 1e20) { return {value, min, max}; }
  // Runs a writer into a buffered protocol and answers the lines written.
  template <typename F>
  static std::vector<std::string> Lines(F write) {
    // Clearing first means the answer holds just what `write` produced. Lines may still be held
    // back while Buffering is set, so the flush has to come before the Notebook is read.
    // TestErrors is not reset here; a test that wants a fresh count sets it to 0 itself.
    NotebookCapture::ClearLines();
    Protocol::Buffering = true;
    write();
    Protocol::Flush();
    Protocol::Buffering = false;
    return Notebook();
  }
  void SetLine(const char* text) {
    // The text goes in as an argument rather than as the format, because limits such as "5 # 20%"
    // contain a percent sign. Text longer than the buffer is cut and still terminated. Parsing
    // then starts from the first character, with no file open.
    std::snprintf(Protocol::InputBuffer, sizeof Protocol::InputBuffer, "%s", text);
    Protocol::InPosition = 0;
  }
};

// ---- output ----

TEST_F(ProtocolTest, TransferLinesPassedAndFailed) {
  // Offset and noise are held in volts and printed in millivolts. The offset of 0.12 mV exceeds
  // its maximum of 0.1 mV, so its label turns to capitals, the line ends in FAILED and a second
  // line lists the limits of all three values.
  Protocol::TransferRecord t{V(1.0023, 0.95, 1.05), V(0.12e-3, -0.1e-3, 0.1e-3), V(0.05e-3, 0, 0.2e-3)};
  Protocol::ShowLimits = true;
  EXPECT_EQ(Lines([&] { Protocol::WriteTransfer(t); }),
            (std::vector<std::string>{" Gain    1.002    OFFSET     0.12    Noise   0.05  FAILED",
                                      " Gain 0.950/1.050  Offset -0.10/0.10  Noise 0.00/0.20"}));
  EXPECT_EQ(Protocol::TestErrors, 1);

  // At 0.05 mV the offset is within its limits again. The limits line disappears although
  // ShowLimits is still on, because it accompanies a failure.
  t.offset.value = 0.05e-3;
  EXPECT_EQ(Lines([&] { Protocol::WriteTransfer(t); }),
            (std::vector<std::string>{" Gain    1.002    Offset     0.05    Noise   0.05"}));

  // A failure without limits shown gets the mark only.
  Protocol::ShowLimits = false;
  t.gain.value = 2;
  EXPECT_EQ(Lines([&] { Protocol::WriteTransfer(t); }),
            (std::vector<std::string>{" GAIN    2.000    Offset     0.05    Noise   0.05  FAILED"}));
}

TEST_F(ProtocolTest, ComparisonRules) {
  // Both limits are inclusive: 0.95 and 1.05 pass, 0.9499 and 1.0501 fail. The not-a-number case
  // matters because every ordered comparison with NaN is false, so a test written as "below min or
  // above max" would let it pass.
  struct Case {
    const char* name;
    double value;
    bool compare, fails;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"at the minimum", 0.95, true, false},   {"at the maximum", 1.05, true, false},
      {"below", 0.9499, true, true},           {"above", 1.0501, true, true},
      {"not a number", nan, true, true},       {"infinite", inf, true, true},
      {"comparing off", 7.0, false, false},    {"not a number, comparing off", nan, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so the count checked below is 0 or 1 for that case alone.
    Protocol::TestErrors = 0;
    Protocol::DoCompare = c.compare;
    std::vector<std::string> lines = Lines([&] {
      Protocol::WriteLn();
      Protocol::WriteGain(V(c.value, 0.95, 1.05));
    });
    // One line is expected despite the leading WriteLn. A lone gain carries its limits in
    // parentheses on the same line, unlike the groups, which put them on a second line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Protocol::TestErrors, c.fails ? 1 : 0);
    EXPECT_EQ(lines[0].find("GAIN") != std::string::npos, c.fails);
    EXPECT_EQ(lines[0].find(" (0.950/1.050)   FAILED") != std::string::npos, c.fails) << lines[0];
  }
  // The default limits pass every real value.
  Protocol::DoCompare = true;
  Protocol::TestErrors = 0;
  // Comparing had to be switched on again first: the last two cases turn it off, and the count
  // would then stay 0 whatever the limits.
  Lines([&] { Protocol::WriteRealValue(V(-3e19)); });
  EXPECT_EQ(Protocol::TestErrors, 0);
}

TEST_F(ProtocolTest, GroupLayouts) {
  // The span is held in volts and shown in millivolts, so 4.5 prints as 4500.0 and 0.0002 as 0.20.
  Protocol::SpanRecord span{V(4.5), V(-4.5), V(0.001), V(0.0002)};
  EXPECT_EQ(Lines([&] { Protocol::WriteSpan(span); }),
            (std::vector<std::string>{" Min  -4500.0   Max   4500.0   Offset      1.00   Noise   0.20"}));
  // Tau is scaled from seconds to microseconds (12.5e-6 prints as 12.50), while amplitude and base
  // are printed unscaled.
  Protocol::ExponentialRecord e{V(12.5e-6), V(0.8), V(-0.1)};
  EXPECT_EQ(Lines([&] { Protocol::WriteExponential(e); }),
            (std::vector<std::string>{" Tau    12.50   Amp     0.80   Base    -0.10"}));
  // 1234.5 Hz lies below the minimum of 2000, so Fo fails. The limits line then covers Q as well,
  // whose default limits appear as -1E+20/1E+20.
  Protocol::FQRecord fq{V(1234.5, 2000, 3000), V(0.71)};
  std::vector<std::string> lines = Lines([&] { Protocol::WriteFQ(fq); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " FO  1.234E+03     Q   0.71  FAILED");
  EXPECT_EQ(lines[1], " Fo 2.000E+03/3.000E+03    Q -1E+20/1E+20");
}

TEST_F(ProtocolTest, FlagPairsAndErrorCount) {
  // The second flag decides whether anything is written at all, the first whether the result is OK
  // or FAILED. The pair {false, false} therefore leaves no line and adds no error.
  Protocol::BoolRecord skipped{false, false}, ok{true, true}, bad{false, true};
  std::vector<std::string> lines = Lines([&] {
    Protocol::WriteBool("Relay", skipped, false);
    Protocol::WriteBool("Relay", ok, false);
    Protocol::WriteBool("Fuse", bad, true);
    Protocol::WriteErrorNumber();
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"Relay is OK", "", "Fuse  FAILED", "", "Failed parameters: 1"}));

  // With comparing off no count is written, though a flag pair still counts.
  Protocol::DoCompare = false;
  Protocol::TestErrors = 0;
  lines = Lines([&] {
    Protocol::WriteBool("Fuse", bad, false);
    Protocol::WriteErrorNumber();
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"Fuse  FAILED"}));
  EXPECT_EQ(Protocol::TestErrors, 1);
  Protocol::DoCompare = true;
  Protocol::TestErrors = 0;
  // The empty line comes from WriteErrorNumber itself, which explains the one before "Failed
  // parameters" above.
  EXPECT_EQ(Lines([] { Protocol::WriteErrorNumber(); }),
            (std::vector<std::string>{"", "No error conditions found."}));
}

TEST_F(ProtocolTest, ProtocolFileByteForByte) {
  // Writes a complete protocol to the same file name each time: header, the given number of
  // identical passing sections, then the error summary. The empty second title must leave no line
  // in the header.
  auto writeProtocol = [&](int32_t sections) {
    Protocol::OpenOutFile(S("Selftest.txt"));
    ASSERT_TRUE(Protocol::WriteToFile);
    Protocol::Buffering = true;
    Protocol::WriteHeader(false, "Board A", "", "Selftest");
    for (int32_t i = 0; i < sections; ++i) {
      Protocol::PutString("Current Monitor");
      Protocol::WriteTransfer({V(1.0), V(0.0), V(0.0)});
    }
    Protocol::WriteErrorNumber();
    // No Flush is called: ending the buffering and closing the file must by themselves bring every
    // line into it.
    Protocol::Buffering = false;
    Protocol::CloseOutFile();
  };
  // The header is dated by the wall clock, whatever clock the test's
  // timings run on (here a fixed one).
  const RealTime::ProgramTime before = RealTime::GetTime();
  writeProtocol(1);
  const RealTime::ProgramTime after = RealTime::GetTime();
  const std::string written = Get("Selftest.txt");
  const size_t at = written.find("Date - ");
  ASSERT_NE(at, std::string::npos) << written;
  // The 7 is the length of "Date - ", so this takes the rest of that line up to its line break.
  const std::string dated = written.substr(at + 7, written.find('\n', at) - at - 7);
  char date[64] = {}, later[64] = {};
  RealTime::ToDate(before, date, true, false);
  RealTime::ToDate(after, later, true, false);
  // The clock may move on to the next printed date while the file is being written, so the date
  // from just before and the one from just after are both accepted.
  ASSERT_TRUE(dated == date || dated == later) << dated << " written between " << date << " and " << later;
  // The rest byte for byte, the date line left out.
  const auto undated = [](std::string text) {
    const size_t from = text.find("Date - ");
    if (from != std::string::npos) text.erase(from + 7, text.find('\n', from) - from - 7);
    return text;
  };
  std::string section = "\nCurrent Monitor\n Gain    1.000    Offset     0.00    Noise   0.00\n";
  std::string expected = std::string("\n\nBoard A\nTest Protocol - Selftest\nDate - ") +
                         "\n\nUnits:    Gain    : dimensionless ratio\n"
                         "          Offset  : mV\n"
                         "          Noise   : mV rms\n"
                         "          Max     : maximum range in mV\n"
                         "          Min     : minimum range in mV\n"
                         "          Offset  : offset from zero in mV at mid-range\n"
                         "          Noise   : mV rms\n"
                         "          Fo      : Hz\n"
                         "          Q       : dimensionless\n"
                         "          Tau     : micro-seconds\n"
                         "          Amp     : \n"
                         "          Base    : \n";
  // The longer protocol has to be written first, so that the single-section one after it
  // overwrites a file with more content than its own.
  writeProtocol(3);
  EXPECT_EQ(undated(Get("Selftest.txt")), expected + section + section + section + "\nNo error conditions found.\n");
  // A shorter protocol over the longer file keeps no tail of it.
  writeProtocol(1);
  EXPECT_EQ(undated(Get("Selftest.txt")), expected + section + "\nNo error conditions found.\n");
  EXPECT_FALSE(Protocol::FileError);

  // With neither a file nor the printer the header writes nothing.
  EXPECT_TRUE(Lines([] { Protocol::WriteHeader(true, "T1", "T2", "N"); }).empty());
  // The printer form names the program.
  Protocol::WriteToPrinter = true;
  std::vector<std::string> lines = Lines([] { Protocol::WriteHeader(true, "", "", "N"); });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::string("Created by ") + MacEnv::Version);
}

TEST_F(ProtocolTest, LongSectionsKeepEveryLine) {
  Protocol::OpenOutFile(S("Long.txt"));
  Protocol::Buffering = true;
  std::string expected;
  // All 40 lines are written in one buffered stretch without a Flush, so gathering them must
  // neither drop nor reorder any.
  for (int32_t i = 1; i <= 40; ++i) {
    std::string text = "line " + std::to_string(i);
    Protocol::WriteLine(S(text));
    expected += text + "\n";
  }
  Protocol::Buffering = false;
  Protocol::CloseOutFile();
  EXPECT_EQ(Get("Long.txt"), expected);

  // A file that cannot be opened leaves the protocol to the Notebook.
  Protocol::OpenOutFile(S("missing-folder/x.txt"));
  EXPECT_TRUE(Protocol::FileError);
  EXPECT_FALSE(Protocol::WriteToFile);
}

TEST_F(ProtocolTest, WritersTurnTheCursorEvenWhenSilent) {
  // Mode 0 suppresses the text, yet WriteString and WriteInt still have to change the cursor
  // shape, while WriteLn and ClearScreen leave it alone. The shape is set back to 0 before each
  // check so that a change can be seen.
  ADMeasure::TestWriteMode = 0;
  Mouse::SetCursorShape(0);
  TestIO::WriteLn();
  TestIO::ClearScreen();
  EXPECT_EQ(Mouse::GetCursorShape(), 0);
  TestIO::WriteString("x");
  EXPECT_NE(Mouse::GetCursorShape(), 0);
  Mouse::SetCursorShape(0);
  TestIO::WriteInt(3, 2);
  EXPECT_NE(Mouse::GetCursorShape(), 0);
  EXPECT_TRUE(NotebookCapture::Lines().empty());
  Mouse::SetCursorShape(0);
  ADMeasure::TestWriteMode = 3;
  TestIO::WriteLine("shown");
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"shown"}));
}

// ---- input ----

TEST_F(ProtocolTest, LimitNotation) {
  // `min` and `max` are the expected limits after scaling by `factor`. With 0.001, "5 # 2" gives 5
  // - 2 and 5 + 2, so 0.003 to 0.007; "5 # 20%" takes 20% of 5, which is 1, so 0.004 to 0.006.
  // Limits in reverse order are swapped, "<0.5" is symmetric about zero, and "?" leaves a side
  // open at 1e20.
  struct Case {
    const char* text;
    double factor;
    bool ok;
    double min, max;
  };
  // The bytes are the plus-minus sign in Mac Roman and in the PC's code page 437. The space after
  // each escape is needed: a digit directly behind it would be read as part of the hex number.
  const char plusMinusMac[] = "5 \xB1 2";
  const char plusMinusPc[] = "5 \xF1 20%";
  const Case cases[] = {
      {"0.95/1.05", 1, true, 0.95, 1.05},
      {"1.05/0.95", 1, true, 0.95, 1.05},
      {"-0.1/0.1", 0.001, true, -1e-4, 1e-4},
      {"5 # 2", 0.001, true, 0.003, 0.007},
      {"5 # 20%", 0.001, true, 0.004, 0.006},
      {plusMinusMac, 0.001, true, 0.003, 0.007},
      {plusMinusPc, 0.001, true, 0.004, 0.006},
      {"<0.5", 0.001, true, -5e-4, 5e-4},
      {">1", 1, true, 1, 1e20},
      {"? / 5", 1, true, -1e20, 5},
      {"2 # ?", 1, true, 2 - 1e20, 2 + 1e20},
      {"2 # ?%", 1, true, 2, 1e20},
      {"--3/4", 1, true, -3, 4},
      {"1E-3/2e-3", 1, true, 1e-3, 2e-3},
      {"  0.5   /   0.7", 1, true, 0.5, 0.7},
      {"7", 1, false, 7, 1e20},  // not a limit, though the minimum is set
      {"7 x", 1, false, 7, 1e20},
      {"x", 1, false, -1e20, 1e20},
      {"", 1, false, -1e20, 1e20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetLine(c.text);
    // A new record for each case, so a rejected text shows which limits were left at their
    // defaults and which, as with "7", were already set.
    Protocol::TestValueRecord r;
    EXPECT_EQ(Protocol::NextMinMax(r, c.factor), c.ok);
    // The tolerance is relative because the expected limits range from 1e-4 to 1e20.
    EXPECT_NEAR(r.min, c.min, std::fabs(c.min) * 1e-12);
    EXPECT_NEAR(r.max, c.max, std::fabs(c.max) * 1e-12);
    EXPECT_EQ(r.value, 0) << "the value is never touched";
  }
  SetLine("Gain \t0.9/1.1");
  Protocol::TestValueRecord r;
  EXPECT_FALSE(Protocol::GetMinMax("Gain", r, 1));
  EXPECT_EQ(Notebook().back(), "WARNING: TABs are not allowed here! Please uses SPACEs instead.");

  // "?" runs to the end of the line buffer: no value.
  std::fill(Protocol::InputBuffer, Protocol::InputBuffer + Protocol::kLineChars, '?');
  Protocol::InPosition = 0;
  double v = 5;
  // The first kLineChars characters hold no terminator, so the parser has to stop at the end of
  // the line by its own count. The caller's variable keeps its 5.
  EXPECT_FALSE(Protocol::ExtractValue(v, 1));
  EXPECT_EQ(v, 5);
}

TEST_F(ProtocolTest, SectionsGroupsAndTheCalibrationBlock) {
  // The Mdk88 block stands before the Vrl18 one with a different delay, so a reader that took the
  // first block it met would be noticed. The Vrl18 block has its first factor on the heading's
  // line and the others on lines of their own.
  Put("Ranges.QOR",
      "header\n"
      "[Current Monitor]\n"
      " Gain 0.950/1.050  Offset -0.10/0.10  Noise 0.00/0.20\n"
      " Gain 0.9/1.1  Noise <0.3\n"
      " Tau 10 # 2  Amp 0.9/1.1  Base -0.1/0.1\n"
      "Mdk88-Calib\n"
      "  DA-AD_Delay  -9e-6\n"
      "Vrl18-Calib DA-AD_Delay -2e-6\n"
      "  InFilterTau ?\n"
      "  OutFilterTau 5e-7\n"
      "  SampleCorr x\n"
      "last\n");
  Protocol::OpenInFile(S("Ranges.QOR"));
  ASSERT_FALSE(Protocol::FileError);
  ASSERT_TRUE(Protocol::FindBeginning("[Current Monitor]", "Missing section"));
  Protocol::TransferRecord t;
  ASSERT_TRUE(Protocol::ReadTransfer(t));
  EXPECT_DOUBLE_EQ(t.gain.min, 0.95);
  // The file gives the offset in millivolts: 0.10 becomes 1e-4 V in the record.
  EXPECT_DOUBLE_EQ(t.offset.max, 1e-4);
  EXPECT_DOUBLE_EQ(t.noise.max, 2e-4);
  // The line lacks "Offset": the group fails, what was read stays.
  EXPECT_FALSE(Protocol::ReadTransfer(t));
  EXPECT_DOUBLE_EQ(t.gain.max, 1.1);
  // The first read had set this to -1e-4, so the group's limits are put back to their defaults
  // before a line is read. Reading stops at the missing name: "Noise <0.3" is on the line, yet the
  // noise maximum stays at 1e20.
  EXPECT_EQ(t.offset.min, -1e20);
  EXPECT_EQ(t.noise.max, 1e20);

  // The calibration block of the active interface; the reading goes on
  // where it stood.
  VrlBase::BoardType kind = Vrl::GetBoardType();
  // The board type chooses which calibration block is looked up. It outlives the test, so the
  // previous one is kept and restored at the end.
  Vrl::DoSetBoardType(VrlBase::kVrl18);
  // Recognisable starting values: they show below that "?" and the unreadable "x" leave the
  // factors as they were.
  ADMeasure::InputFilterTau = 1.1e-6;
  ADMeasure::SampleCorrection = -1;
  Protocol::ReadCalibFactors();
  EXPECT_DOUBLE_EQ(ADMeasure::DacToAdcDelay, -2e-6);
  EXPECT_DOUBLE_EQ(ADMeasure::InputFilterTau, 1.1e-6) << "\"?\" keeps it";
  EXPECT_DOUBLE_EQ(ADMeasure::OutputFilterTau, 5e-7);
  EXPECT_DOUBLE_EQ(ADMeasure::SampleCorrection, -1) << "an unreadable number ends the block";
  EXPECT_FALSE(Protocol::FileError);
  Protocol::ExponentialRecord e;
  // The Tau line stands before the calibration blocks, so this read succeeds only if
  // ReadCalibFactors returned to the earlier position. "10 # 2" in microseconds gives 8e-6 to
  // 12e-6 seconds.
  ASSERT_TRUE(Protocol::ReadExponential(e));
  EXPECT_DOUBLE_EQ(e.tau.min, 8e-6);
  EXPECT_DOUBLE_EQ(e.tau.max, 12e-6);

  // A missing section: alert, Notebook line, file closed, every read fails.
  EXPECT_FALSE(Protocol::FindBeginning("[Probe]", "Range file has no probe section."));
  EXPECT_TRUE(Protocol::FileError);
  EXPECT_EQ(Notebook().back(), "Range file has no probe section.");
  EXPECT_FALSE(Protocol::InHandle.isOpen);
  EXPECT_FALSE(Protocol::ReadLine());
  Vrl::DoSetBoardType(kind);
}

}  // namespace
