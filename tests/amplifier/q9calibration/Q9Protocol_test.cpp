// The self-test range file and protocol: reading back every limit, the
// hand-edited variants a range file may come in, and the protocol text of
// the mux block of a healthy and a broken board.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/q9calibration/Q9MakeAuto.h"
#include "amplifier/q9calibration/Q9TestProbe.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Qor9Base.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ProtocolFields.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using Q9Protocol::Q9HFCalResults;
using Q9Protocol::Q9MuxTestResults;
using Q9Protocol::Q9TestResults;
using Protocol::TestValueRecord;

// Checks that limits written as range-file text come back unchanged, that edited files are taken
// or refused with the expected alerts, and that the printed protocol of a simulated board equals
// text rebuilt here from its values and limits. The read tests fill records with distinct limits,
// turn them into text, edit that and read it back through a file. The protocol tests break a
// simulated board, read the shipped limits, run a measuring step and compare the printed lines.
// Board version, hardware flags and the Nominal limits are globals, so they must be set before a
// text is made or read.
class Q9ProtocolTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    // Tests cut the line "Version 9.8" out of the generated text by its exact wording, so this
    // string and theirs have to change together.
    Strings::Assign(Strings::Str(Qor9Base::SoftwareVersion), Strings::CStr::Z("9.8"));
    Q9Tester::InitAllModules();
    Alert::ClearQuestions();
    Alert::ClearMessages();
    Q9Base::HardwareVersion = 1 | 8 | 0x100 | 0x4000;
    Q9Types::State.HasCFastHigh = true;
  }
  void TearDown() override {
    Q9Base::HardwareVersion = 0;
    Q9Types::State.HasCFastHigh = false;
    Q9BoardFixture::TearDown();
  }
  // Records whose every limit differs from every other.
  static void Distinct(Q9MuxTestResults& m, Q9TestResults& r, Q9HFCalResults& hf) {
    // Set before the walk, which reads it to decide how many tracking values to visit; 5 covers
    // all six.
    r.ccTrackCount = 5;
    double k = 1;
    Q9ProtocolFields::ForEach(m, r, Q9Tester::LastF1Filter(), [&k](TestValueRecord& v) {
      // The first record gets -0.25/0.625, the second -0.5/1.125, and so on. A min never equals a
      // max and no record repeats, so a swapped or shifted field shows up. The steps are exact in
      // binary.
      v.min = -0.25 * k;
      v.max = 0.5 * k + 0.125;
      k += 1;
    });
    // Gives 1/2.5, 2/3.5 and 3/4.5. These limits lie outside the records ForEach walks, so they
    // are filled and compared separately, as are the MaxDev values.
    for (int32_t i = 0; i < 3; ++i) Q9MakeAuto::Nominal[i] = TestValueRecord{0, 1.0 + i, 2.5 + i};
    hf.range[1].MaxDev = 0.02;
    hf.range[2].MaxDev = 0.025;
  }
  // Goes through a real file. The name matters too, since the version question quotes it.
  bool Read(const std::string& text, Q9MuxTestResults& m, Q9TestResults& r, Q9HFCalResults& hf) {
    Put("ranges.QOR", text);
    return Q9Protocol::ReadProtocol(Strings::CStr::Z("ranges.QOR"), m, r, hf);
  }
  // Changes the first occurrence only. If the wording is not found, the test fails but goes on
  // with the text unchanged, so an edit that no longer matches cannot go unnoticed.
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  // Matches any part of a line, so callers need not know what stands before or after the text.
  static bool NotebookHas(const std::string& text) {
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Q9ProtocolTest, RangeFileReadBackKeepsEveryLimit) {
  for (char version : {'G', 'Y'}) {  // four filter-1 settings, and three on a reference-gain-trim board
    SCOPED_TRACE(version);
    // Comes before Distinct, which asks LastF1Filter how many filter settings to fill; writer and
    // reader then work with the same board version.
    Q9Base::BoardVersion = version;
    Q9MuxTestResults m;
    Q9TestResults r;
    Q9HFCalResults hf;
    Distinct(m, r, hf);
    std::string text = Q9Protocol::RangeFileText(m, r, hf);
    Q9MuxTestResults m2;
    Q9TestResults r2;
    Q9HFCalResults hf2;
    // Distinct has just filled this global. Without clearing it, the comparison below would pass
    // even if the reader never touched it.
    for (auto& n : Q9MakeAuto::Nominal) n = TestValueRecord{};
    ASSERT_TRUE(Read(text, m2, r2, hf2));
    EXPECT_TRUE(r2.rangeLoaded);
    EXPECT_EQ(r2.ccTrackCount, 5);
    std::vector<TestValueRecord> want, got;
    // Both walks use the same last filter index, and the track count was compared above, so entry
    // i is the same field in both lists.
    Q9ProtocolFields::ForEach(m, r, Q9Tester::LastF1Filter(), [&](TestValueRecord& v) { want.push_back(v); });
    Q9ProtocolFields::ForEach(m2, r2, Q9Tester::LastF1Filter(), [&](TestValueRecord& v) { got.push_back(v); });
    ASSERT_EQ(want.size(), got.size());
    // the reference-gain-trim values (the last four) are read on such boards only
    if (version != 'Y') {
      // 1e20 is the maximum the reader leaves in a record whose limits it did not read. These four
      // are then dropped from want, so the loop below does not compare them.
      for (size_t i = want.size() - 4; i < want.size(); ++i) EXPECT_EQ(got[i].max, 1e20);
      want.resize(want.size() - 4);
    }
    for (size_t i = 0; i < want.size(); ++i) {
      // The tolerance is relative to each limit, as the limits grow with every record; none of
      // them is zero, so it never shrinks to nothing.
      EXPECT_NEAR(got[i].min, want[i].min, 1e-9 * std::fabs(want[i].min)) << i;
      EXPECT_NEAR(got[i].max, want[i].max, 1e-9 * std::fabs(want[i].max)) << i;
    }
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(Q9MakeAuto::Nominal[i].min, 1.0 + i);
      EXPECT_DOUBLE_EQ(Q9MakeAuto::Nominal[i].max, 2.5 + i);
    }
    EXPECT_DOUBLE_EQ(hf2.range[1].MaxDev, 0.02);
    EXPECT_DOUBLE_EQ(hf2.range[2].MaxDev, 0.025);
    // Reading the limits leaves each DAC test marked as passed but not performed.
    for (const auto& e : r2.dacTest) {
      EXPECT_TRUE(e.passed);
      EXPECT_FALSE(e.performed);
    }
  }
}

TEST_F(Q9ProtocolTest, HandEditedRangeFiles) {
  Q9MuxTestResults m;
  Q9TestResults r;
  Q9HFCalResults hf;
  Distinct(m, r, hf);
  const std::string good = Q9Protocol::RangeFileText(m, r, hf);
  struct Case {
    const char* name;
    std::string text;
    // Answers for the questions the read will ask, 1 to go on and 0 to stop. The length is also
    // the expected number of questions, so an empty list demands that none is asked.
    std::vector<int32_t> answers;
    bool result;
    const char* alert;  // the last alert text, "" for none
  };
  const std::vector<Case> cases = {
      {"version line missing, Yes", Replace(good, "Version 9.8\n", ""), {1}, true, ""},
      {"version line missing, No", Replace(good, "Version 9.8\n", ""), {0}, false, ""},
      {"no Modifications:", Replace(good, "Modifications:", "Changes:"), {}, false,
       "ERROR (4) reading range file: end string not found!"},
      {"no end marker", Replace(good, "END of SELFTEST", "END"), {}, false,
       "ERROR (4) reading range file: end string not found!"},
      {"no HFCal:", Replace(good, "HFCal:", "HF:"), {}, false, "ERROR (2) reading range file."},
      {"a key missing in Test Results", Replace(good, "Stim Buffer", "Stim Buf"), {}, false,
       "ERROR (4) reading range file: end string not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alert::ClearMessages();
    Alert::ClearQuestions();
    // Queued after the old questions are cleared, so the count compared below belongs to this case
    // alone.
    Alert::QueueAnswers(c.answers);
    Q9MuxTestResults m2;
    Q9TestResults r2;
    Q9HFCalResults hf2;
    // Starts false, so a true value afterwards can only come from this read, and a refused file
    // must leave it false.
    r2.rangeLoaded = false;
    EXPECT_EQ(Read(c.text, m2, r2, hf2), c.result);
    EXPECT_EQ(r2.rangeLoaded, c.result);
    EXPECT_EQ(Alert::Questions().size(), c.answers.size());
    // A case without an alert text makes no claim about messages.
    if (std::string(c.alert).empty()) continue;
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back(), c.alert);
  }
  // The version question names the file; a failure keeps the flag that was set.
  Alert::ClearQuestions();
  Alert::QueueAnswers({0});
  Q9TestResults loaded;
  loaded.rangeLoaded = true;
  EXPECT_FALSE(Read(Replace(good, "Version 9.8\n", ""), m, loaded, hf));
  EXPECT_TRUE(loaded.rangeLoaded);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("ERROR (5): Invalid Version in \"ranges.QOR\"."), std::string::npos);
  // Missing Modifications: both errors, in order.
  Alert::ClearMessages();
  Read(Replace(good, "Modifications:", "Changes:"), m, loaded, hf);
  ASSERT_GE(Alert::Messages().size(), 2u);
  // The message before the last one; the table above already checks that the last is ERROR (4).
  EXPECT_EQ(Alert::Messages()[Alert::Messages().size() - 2], "ERROR (6) reading range file: Modifications not found.");
  // A key missing in Test Results: the records behind it keep the reader's defaults.
  Q9TestResults cut;
  Read(Replace(good, "Stim Buffer", "Stim Buf"), m, cut, hf);
  EXPECT_EQ(cut.stimScaling[0].gain.max, 1e20);
  // out10pF comes before the renamed key and already has its limit. A refused file can therefore
  // leave records partly filled, and the return value has to be checked before they are used.
  EXPECT_NE(cut.out10pF.gain.max, 1e20);
}

TEST_F(Q9ProtocolTest, CFastLimitsMustFollowTheFrequency) {
  Q9MuxTestResults m;
  Q9TestResults r;
  Q9HFCalResults hf;
  Distinct(m, r, hf);
  // Here a colon follows the frequency; the next edit only widens the gap before the limits. The
  // first line must be ignored, the second read as 7/8.
  std::string text = Replace(Q9Protocol::RangeFileText(m, r, hf), " med,  10 kHz 1/2.5", " med,  10 kHz: 7/8");
  text = Replace(text, " med,  30 kHz 2/3.5", " med,  30 kHz   7/8");
  // Set after the text is made, or the text would carry -1/-2 and the edit above would not find
  // its line. Values that occur nowhere in the file show whether the entry was overwritten.
  Q9MakeAuto::Nominal[0] = TestValueRecord{0, -1, -2};
  ASSERT_TRUE(Read(text, m, r, hf));
  EXPECT_EQ(Q9MakeAuto::Nominal[0].min, -1);  // kept
  // Distinct left 2 here, so 7 proves that the line with extra blanks was read.
  EXPECT_EQ(Q9MakeAuto::Nominal[1].min, 7);
  EXPECT_EQ(Q9MakeAuto::Nominal[2].max, 4.5);
}

TEST_F(Q9ProtocolTest, CCTrackMaxStaysInsideTheSixValues) {
  Q9MuxTestResults m;
  Q9TestResults r;
  Q9HFCalResults hf;
  Distinct(m, r, hf);
  const std::string good = Q9Protocol::RangeFileText(m, r, hf);
  struct Case {
    const char* line;
    int32_t count;
    bool noted;
  };
  // 2 is taken as it stands; 9 is cut to 5 and -3 raised to 0, each with a Notebook line. The key
  // without a number gives 5 and no note.
  for (const Case& c : {Case{"CCTrackMax 2", 2, false}, Case{"CCTrackMax 9", 5, true}, Case{"CCTrackMax -3", 0, true},
                        Case{"CCTrackMax", 5, false}}) {
    SCOPED_TRACE(c.line);
    // The Notebook keeps its lines between cases, so a note from the case before would otherwise
    // be found again.
    NotebookCapture::ClearLines();
    Q9TestResults r2;
    ASSERT_TRUE(Read(Replace(good, "CCTrackMax 5", c.line), m, r2, hf));
    EXPECT_EQ(r2.ccTrackCount, c.count);
    EXPECT_EQ(NotebookHas("CCTrackMax outside 0..5"), c.noted);
    for (int32_t i = 0; i < Q9Protocol::kCCTrackValues; ++i) {
      // The count is the last index in use: 2 keeps entries 0 to 2 and leaves 3 to 5 at 0/0, and 0
      // still keeps one entry. Unused entries hold zeros, not the 1e20 of unread limits.
      if (i <= c.count) {
        EXPECT_EQ(r2.ccTracking[i].max, r.ccTracking[i].max) << i;
      } else {
        EXPECT_EQ(r2.ccTracking[i].min, 0) << i;
        EXPECT_EQ(r2.ccTracking[i].max, 0) << i;
      }
    }
  }
}

}  // namespace

namespace {

// The shipped range file against the board model: the protocol's mux block,
// line by line, equals the text built from the values and limits.
class Q9ShippedRangesTest : public Q9ProtocolTest {
 protected:
  void SetUp() override {
    Q9ProtocolTest::SetUp();
    // Replaces the flags the base class has just set, so this has to follow its SetUp.
    Q9Base::HardwareVersion = 1;
    Q9Types::State.HasCFastHigh = false;
    // Binary mode keeps the line ends as they are in the file, since the text is later compared
    // character by character.
    std::ifstream in(TorvaneBuiltPath("SELFTEST_RANGES"), std::ios::binary);
    shipped = std::string(std::istreambuf_iterator<char>(in), {});
    Put("Selftest_9x8.QOR", shipped);
  }
  bool ReadShipped(Q9MuxTestResults& m, Q9TestResults& r, Q9HFCalResults& hf) {
    return Q9Protocol::ReadProtocol(Strings::CStr::Z("Selftest_9x8.QOR"), m, r, hf);
  }
  // The width pads on the left and never cuts a longer number. The asterisks in the format take
  // int arguments, hence the casts.
  static std::string Fixed(double v, int32_t width, int32_t decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(width), static_cast<int>(decimals), v);
    return text;
  }
  // Width 0 means no padding, as the line of limits needs.
  static std::string Trimmed(double v, int32_t decimals) { return Fixed(v, 0, decimals); }
  // The lines a transfer gives: the values, and with a failure the mark and
  // the line of limits.
  static std::vector<std::string> TransferLines(const Protocol::TransferRecord& t) {
    // A value equal to a limit passes. Each quantity is judged on its own, because only the
    // failing ones get their label in capitals.
    auto bad = [](const TestValueRecord& r) { return r.value < r.min || r.value > r.max; };
    bool gain = bad(t.gain), offset = bad(t.offset), noise = bad(t.noise);
    // Gain is printed as it is, offset and noise times 1000: an offset of 0.030 becomes 30.00,
    // padded to nine characters.
    std::string line = std::string(" ") + (gain ? "GAIN" : "Gain") + Fixed(t.gain.value, 9, 3) + "    " +
                       (offset ? "OFFSET" : "Offset") + Fixed(t.offset.value * 1000, 9, 2) + "    " +
                       (noise ? "NOISE" : "Noise") + Fixed(t.noise.value * 1000, 7, 2);
    if (!gain && !offset && !noise) return {line};
    // One failing value is enough to print the limits of all three, so a failing transfer takes
    // two lines and a passing one takes one.
    return {line + "  FAILED", " Gain " + Trimmed(t.gain.min, 3) + "/" + Trimmed(t.gain.max, 3) + "  Offset " +
                                   Trimmed(t.offset.min * 1000, 2) + "/" + Trimmed(t.offset.max * 1000, 2) +
                                   "  Noise " + Trimmed(t.noise.min * 1000, 2) + "/" + Trimmed(t.noise.max * 1000, 2)};
  }
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : Get(name)) {
      if (c == '\r' || c == '\n') {
        // Skips the "\n" of a "\r\n" pair, whose "\r" has already ended the line. So "a\r\nb"
        // gives two lines, while "a\n\nb" gives three with an empty one between.
        if (c == '\n' && !lines.empty() && line.empty() && lastCr) {
          lastCr = false;
          continue;
        }
        lastCr = c == '\r';
        lines.push_back(line);
        line.clear();
      } else {
        lastCr = false;
        line += c;
      }
    }
    // Keeps a last line that has no line end.
    if (!line.empty()) lines.push_back(line);
    return lines;
  }
  std::string shipped;
  // Outlives a call to Lines. If a file ended in "\r", the test for an empty list there keeps this
  // leftover from swallowing a "\n" at the start of the next file.
  bool lastCr = false;
};

TEST_F(Q9ShippedRangesTest, ShippedFileHoldsTheProjectLimits) {
  Q9MuxTestResults m, want;
  Q9TestResults r, wantResults;
  Q9HFCalResults hf, wantHf;
  ASSERT_TRUE(ReadShipped(m, r, hf));
  Q9ShippedRanges::Limits(want, wantResults, wantHf);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(m.transfer[i].gain.min, want.transfer[i].gain.min, 1e-12) << i;
    EXPECT_NEAR(m.transfer[i].gain.max, want.transfer[i].gain.max, 1e-12) << i;
    EXPECT_NEAR(m.transfer[i].offset.max, want.transfer[i].offset.max, 1e-12) << i;
    EXPECT_NEAR(m.transfer[i].noise.max, want.transfer[i].noise.max, 1e-12) << i;
  }
  // the reference gain-trim limits are read on 'Y' boards only
  EXPECT_EQ(r.refGainTrim[2].max, 1e20);
  // The reader looks at the board version while it reads, so the file has to be read again for the
  // trim limits to arrive.
  Q9Base::BoardVersion = 'Y';
  ASSERT_TRUE(ReadShipped(m, r, hf));
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(r.refGainTrim[i].min, wantResults.refGainTrim[i].min) << i;
    EXPECT_DOUBLE_EQ(r.refGainTrim[i].max, wantResults.refGainTrim[i].max) << i;
  }
  EXPECT_DOUBLE_EQ(hf.range[1].MaxDev, 0.02);
  EXPECT_DOUBLE_EQ(hf.range[2].MaxDev, 0.025);
  // the file is the range-file text of those limits (each CC generation's
  // block with its own)
  Q9Base::BoardVersion = 'G';
  // Both start from the common limits, and each then gets those of its own CC generation; the
  // writer takes them as separate arguments.
  Q9TestResults fastCC = wantResults, trueCC = wantResults;
  Q9ShippedRanges::FastCCLimits(fastCC);
  Q9ShippedRanges::TrueCCLimits(trueCC);
  // Only the text before the end marker is compared, so what follows it may differ. If a marker
  // were missing, find would return npos and the whole text would be compared.
  EXPECT_EQ(shipped.substr(0, shipped.find("END of SELFTEST")),
            [&] {
              std::string text = Q9Protocol::RangeFileText(want, wantResults, wantHf, &fastCC, &trueCC);
              return text.substr(0, text.find("END of SELFTEST"));
            }());
}

TEST_F(Q9ShippedRangesTest, ProtocolOfHealthyAndBrokenBoards) {
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::Board&);
    // The digit is the index of the mux transfer. The order must be by index, then gain, offset,
    // noise, because the list is compared as a whole.
    std::vector<std::string> failing;  // "record.field"
  };
  const std::vector<Case> cases = {
      {"healthy", [](BoardSim::Board&) {}, {}},
      {"dead mux channel 13", [](BoardSim::Board& b) { b.deadMuxChannel = 13; }, {"2.gain", "3.gain"}},
      {"dead mux channel 5", [](BoardSim::Board& b) { b.deadMuxChannel = 5; }, {"0.gain", "1.gain"}},
      {"test DAC not connected", [](BoardSim::Board& b) { b.testDacOpen = true; },
       {"0.gain", "1.gain", "2.gain", "3.gain"}},
      {"mux offset 30 mV", [](BoardSim::Board& b) { b.muxOffset = 0.030; },
       {"0.offset", "1.offset", "2.offset", "3.offset"}},
      {"x64 stage at 50", [](BoardSim::Board& b) { b.muxX64 = 50; }, {"3.gain"}},
      {"excess mux noise", [](BoardSim::Board& b) { b.noise = 0.003; }, {"0.noise", "1.noise", "2.noise", "3.noise"}},
  };
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& board = BoardSim::Of(0, 0);
      // Overwrites the whole board, so no damage carries over from the case before; the damage has
      // to be applied after this.
      board = BoardSim::Healthy(seed);
      c.breakIt(board);
      Q9MuxTestResults m;
      Q9TestResults r;
      Q9HFCalResults hf;
      ASSERT_TRUE(ReadShipped(m, r, hf));
      Q9ShippedRanges::CentreStimulusPath(r);  // judged by their own steps' tests
      // The protocol judges these blocks too. They must lie within their limits, or TestErrors
      // would count them along with the mux failures. The limits have to be read first, as the
      // centre values depend on them.
      Q9ShippedRanges::CentreCurrentPath(r);
      Q9ShippedRanges::CentreExternal(r);
      Q9ShippedRanges::CentreCFastAndSlow(r);
      Q9ShippedRanges::CentreProbe(r);
      Q9Protocol::FillInfo(r);
      // the transfers it fills are written and judged below
      (void)Q9Tester::Mux(m.transfer, false);
      ASSERT_TRUE(Q9Protocol::WriteProtocol(Strings::CStr::Z("protocol.txt"), m, r, false, true, false, false, false, 1));
      std::vector<std::string> failing;
      const char* fields[3] = {"gain", "offset", "noise"};
      for (int32_t i = 0; i < 4; ++i) {
        // Judges the values here, apart from the protocol code, so the measurement and the printed
        // verdict are checked separately.
        const TestValueRecord* v[3] = {&m.transfer[i].gain, &m.transfer[i].offset, &m.transfer[i].noise};
        for (int32_t f = 0; f < 3; ++f)
          if (v[f]->value < v[f]->min || v[f]->value > v[f]->max) failing.push_back(std::to_string(i) + "." + fields[f]);
      }
      EXPECT_EQ(failing, c.failing);
      // The total covers the whole protocol and counts values, not records: the offset case gives
      // 4, one for each transfer.
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
      // the mux block, line by line
      std::vector<std::string> lines = Lines("protocol.txt");
      // Looks for a line that equals the key exactly; the block starts on the next line.
      auto at = std::find(lines.begin(), lines.end(), "MuxTransfer");
      ASSERT_NE(at, lines.end());
      std::vector<std::string> want;
      for (int32_t i = 0; i < 4; ++i)
        for (const std::string& line : TransferLines(m.transfer[i])) want.push_back(line);
      std::vector<std::string> got(at + 1, at + 1 + static_cast<std::ptrdiff_t>(std::min(want.size(), lines.size())));
      got.resize(std::min<size_t>(got.size(), static_cast<size_t>(lines.end() - at - 1)));
      EXPECT_EQ(got, want);
      std::string last = c.failing.empty() ? "No error conditions found."
                                           : "Failed parameters: " + std::to_string(c.failing.size());
      EXPECT_NE(std::find(lines.begin(), lines.end(), last), lines.end());
    }
  }
}

}  // namespace

namespace {

// A healthy 'Y' board passes the shipped trim limits; a stuck trim DAC and a
// board whose reference path is off by far fail only the trim code.
TEST_F(Q9ShippedRangesTest, ReferenceGainTrimOfHealthyAndBrokenBoards) {
  Q9TestProbe::ModuleInit();
  // Set before the file is read, since the trim limits are taken on 'Y' boards only.
  Q9Base::BoardVersion = 'Y';
  Q9Base::HardwareVersion = 1 | 0x4000;
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.HasVrefX2 = true;
  BoardSim::Wiring wiring = BoardSim::WiringOf();
  // Changes only the current-monitor input of the wiring, to the ADC channel the amplifier state
  // names.
  wiring.imonInput = s.ImonAdc;
  BoardSim::Configure(wiring);
  BoardSim::Attach();
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::Board&);
    bool codeFails;
  };
  const Case cases[] = {
      {"healthy", [](BoardSim::Board&) {}, false},
      {"stuck trim DAC", [](BoardSim::Board& b) { b.refTrimDacStuck = true, b.stuckCode = 2550; }, true},
      {"reference path off by 20 %", [](BoardSim::Board& b) { b.refTrimNull *= 1.2; }, true},
  };
  for (uint32_t seed : {1u, 5u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& b = BoardSim::Of(0, 0);
      b = BoardSim::Healthy(seed);
      // Follows the line that replaces the board, which would otherwise wipe this flag and the
      // damage.
      b.refTrimFixture = true;
      c.breakIt(b);
      // Gives each case the same starting code and reference setting, whatever the adjustment
      // before it left behind.
      s.RefGainTrimDac = 2000;
      s.VrefX2 = false;
      Q9MuxTestResults m;
      Q9TestResults r;
      Q9HFCalResults hf;
      ASSERT_TRUE(ReadShipped(m, r, hf));
      // the limits it writes are judged below
      (void)Q9TestProbe::DoAdjustRefGainTrimDac(false, r);
      // Written as "not inside", so a value that is not a number counts as failing as well.
      auto fails = [](const TestValueRecord& v) { return !(v.value >= v.min && v.value <= v.max); };
      EXPECT_EQ(fails(r.refGainTrim[2]), c.codeFails);
      // On the broken boards only the trim code is judged; the first two records are checked on
      // the healthy one.
      if (std::string(c.name) == "healthy") {
        EXPECT_FALSE(fails(r.refGainTrim[0]));
        EXPECT_FALSE(fails(r.refGainTrim[1]));
      }
    }
  }
}

}  // namespace

namespace {

// At namespace scope so that the wait handler can reach it without a capture.
VrlSim_Advance_t gAdvanceClock = nullptr;

// The current-monitor step's protocol blocks of a healthy board and of
// broken ones: the probe-offset span and the output amplifier's transfers,
// line by line, equal the text built from the values and limits; the other
// blocks are at the middle of their limits.
TEST_F(Q9ShippedRangesTest, CurrentMonitorProtocolOfHealthyAndBrokenBoards) {
  BoardSim::Wiring w = BoardSim::WiringOf();
  w.imonInput = Q9Types::State.ImonAdc;
  BoardSim::Configure(w);
  BoardSim::Attach();
  Q9Scale::Scale.Filter2OffsetDac = Q9Scale::Scale.Filter2OffsetDac2 = 128;
  gAdvanceClock = sim.Advance;
  // Waits asked for during the measurement advance the simulation's clock; the pointer has to be
  // set first.
  KdrlBoards::SetWaitHandler([](double seconds) { gAdvanceClock(seconds); });
  auto bad = [](const TestValueRecord& v) { return v.value < v.min || v.value > v.max; };
  // Same scheme as TransferLines, but all four values are scaled by 1000 and the limits line gives
  // min and max one decimal, offset and noise two.
  auto spanLines = [&](const Protocol::SpanRecord& s) {
    std::string line = std::string(" ") + (bad(s.min) ? "MIN " : "Min ") + Fixed(s.min.value * 1000, 8, 1) + "   " +
                       (bad(s.max) ? "MAX " : "Max ") + Fixed(s.max.value * 1000, 8, 1) + "   " +
                       (bad(s.offset) ? "OFFSET " : "Offset ") + Fixed(s.offset.value * 1000, 9, 2) + "   " +
                       (bad(s.noise) ? "NOISE" : "Noise") + Fixed(s.noise.value * 1000, 7, 2);
    if (!bad(s.min) && !bad(s.max) && !bad(s.offset) && !bad(s.noise)) return std::vector<std::string>{line};
    auto limits = [](const TestValueRecord& v, int32_t d) {
      return Trimmed(v.min * 1000, d) + "/" + Trimmed(v.max * 1000, d);
    };
    return std::vector<std::string>{line + "  FAILED", " Min " + limits(s.min, 1) + "  Max " + limits(s.max, 1) +
                                                           "  Offset " + limits(s.offset, 2) + "  Noise " +
                                                           limits(s.noise, 2)};
  };
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::Board&);
    // Counts failing values over the whole protocol, so one record can add more than one.
    int32_t failures;
  };
  const Case cases[] = {
      {"healthy", [](BoardSim::Board&) {}, 0},
      {"probe-offset DAC stuck", [](BoardSim::Board& b) { b.probeOffsetDacStuck = 2048; }, 2},
      {"x10 output stage off by 20 %",
       [](BoardSim::Board& b) {
         // Only gains 3 to 5 drop to 0.8 of their value, which gives the three failures expected.
         for (int32_t g = 3; g < 6; ++g) b.outGain[g] *= 0.8;
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSim::Board& board = BoardSim::Of(0, 0);
    board = BoardSim::Healthy(7);
    c.breakIt(board);
    Q9MuxTestResults m;
    Q9TestResults r;
    Q9HFCalResults hf;
    ASSERT_TRUE(ReadShipped(m, r, hf));
    Q9ShippedRanges::CentreStimulusPath(r);
    Q9ShippedRanges::CentreCurrentPath(r);
    Q9ShippedRanges::CentreExternal(r);
    Q9ShippedRanges::CentreCFastAndSlow(r);
    Q9ShippedRanges::CentreProbe(r);
    Q9Protocol::FillInfo(r);
    // the transfers it fills are written and judged below
    (void)Q9Tester::Mux(m.transfer, false);
    // Runs after the centre values are set, so that its measurements are what the protocol prints.
    ASSERT_TRUE(Q9Tester::CurrentMonitor(r));
    ASSERT_TRUE(Q9Protocol::WriteProtocol(Strings::CStr::Z("protocol.txt"), m, r, false, true, false, false, false, 1));
    EXPECT_EQ(Protocol::TestErrors, c.failures);
    std::vector<std::string> lines = Lines("protocol.txt");
    auto block = [&](const std::string& key, const std::vector<std::string>& want) {
      auto at = std::find(lines.begin(), lines.end(), key);
      ASSERT_NE(at, lines.end()) << key;
      // Never takes more lines than the protocol still has, so a block that is cut short fails the
      // comparison instead of running past the end.
      size_t n = std::min(want.size(), static_cast<size_t>(lines.end() - at - 1));
      EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + static_cast<std::ptrdiff_t>(n)), want) << key;
    };
    block("Probe Offset Dac", spanLines(r.probeOffsetDac));
    std::vector<std::string> outputAmp;
    // Joined into one list, because a failing transfer adds a second line and moves those after it
    // down.
    for (const Protocol::TransferRecord& t : r.outputAmp)
      for (const std::string& line : TransferLines(t)) outputAmp.push_back(line);
    block("Output Amp", outputAmp);
    std::string last = c.failures == 0 ? "No error conditions found."
                                       : "Failed parameters: " + std::to_string(c.failures);
    EXPECT_NE(std::find(lines.begin(), lines.end(), last), lines.end());
  }
  // Takes the handler out again, as it would otherwise go on driving this test's simulation clock.
  KdrlBoards::SetWaitHandler(nullptr);
}

}  // namespace
