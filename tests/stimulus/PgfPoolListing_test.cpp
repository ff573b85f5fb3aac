// The text listing of a stimulus sequence: the whole listing of the default
// sequence against a text built here from the number codecs, and the
// variants of single lines.
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "tests/stimulus/StimTestSupport.h"
#include "ui/windows/ScrapUtil.h"

namespace {

// Each test edits a sequence of the pool, lists it through List and compares the captured lines.
// Fix formats expected numbers with the same kind of codec text that the listing prints, so
// padding counts in the comparisons.
class ListingTest : public StimTest {
 protected:
  // Clears the capture first, so a second call in the same test returns only its own lines. With
  // toClipboard the text goes to the paste buffer, and the result is empty.
  std::vector<std::string> List(StimulationRecord* s, bool toClipboard = false) {
    NotebookCapture::ClearLines();
    PgfPool::ShowStimulation(s, toClipboard);
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
    return lines;
  }
  static std::string Fix(double value, int32_t width, int32_t decimals) {
    char text[40] = {};
    Decode::Fixed(value, text, width, decimals);
    return text;
  }
  // Matches a whole line, so an extra suffix or a different padding fails; Contains accepts a
  // piece anywhere in a line.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& piece) {
    for (const auto& l : lines) {
      if (l.find(piece) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(ListingTest, TheDefaultSequence) {
  const std::vector<std::string> expected =
      OneChannelListing("Test", 1, 1, {{"Constant,   ", 0, 0.01}, {"Constant,   ", 0, 0.01}, {"Constant,   ", 0, 0.01}});
  EXPECT_EQ(List(Seq(1)), expected);
  EXPECT_TRUE(List(nullptr).empty());

  // The clipboard gets the same lines and an empty last one; the Notebook
  // gets nothing.
  EXPECT_TRUE(List(Seq(1), true).empty());
  // Looked up only after the clipboard listing. Buffer records count from 1, so expected[i] is
  // compared with record i + 1.
  BufferText::TextBuffer paste = Buffer::Lookup(ScrapUtil::kPasteBufferName);
  ASSERT_NE(paste, nullptr);
  ASSERT_EQ(BufferText::RecordCount(paste), static_cast<int32_t>(expected.size()) + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    char line[256] = {};
    BufferText::Get(paste, static_cast<int32_t>(i) + 1, line);
    EXPECT_EQ(std::string(line), expected[i]);
  }
  EXPECT_EQ(BufferText::RecordLength(paste, static_cast<int32_t>(expected.size()) + 1), 0);
}

// The new sequence follows the default "Test", which is why the heading reads "Sequence: 2".
TEST_F(ListingTest, LineVariants) {
  StimulationRecord* s = AddSequence("V");
  Strings::Assign(s->FileName, "second");
  s->ExtTrigger = 2;
  s->DataStartSegment = 2;
  s->DataStartTime = 0.001;
  s->UseScanRates = true;
  ChannelRecord* c = Chan(s, 1);
  // Three flag bits are set, but the exact DA-Channel line below carries only "use reserved" after
  // the DAC number.
  c->StimToDacFlags = 0x8000 | CheckStim::kApplyStimScale | CheckStim::kRelative;
  c->CompressionSkip = 2;
  c->CompressionOffset = -1;
  c->CompressionMode = CheckStim::kDigitalFilter | CheckStim::kStoreReal;
  Strings::Assign(c->BuildInstruction, "I-mon * 2");
  // The listing prints the stored source number, so 4 appears as "parameter[ 4]", while source 1
  // on the next segment appears as "holding".
  Seg(c, 1)->VoltageSource = 4;  // p3
  Seg(c, 2)->StoreKind = Stim::FirstSweep;
  Seg(c, 2)->VoltageSource = 1;
  Seg(c, 3)->DurationSource = 1;
  Seg(c, 3)->SegmentClass = 9;
  Seg(c, 3)->VoltageIncMode = 10;
  const auto lines = List(s);
  EXPECT_EQ(lines[0], "PGF-stimulus: V,  Sequence: 2 - second");
  EXPECT_EQ(lines[3], "Wait before 1. sweep: FALSE,  Data Start Segment:   2,  Delay: " + Eng(0.001, 7) +
                          "s,  , use scan rates");
  EXPECT_EQ(lines[4], "EXTERNAL TRIGGER MODE: TrigSweeps, Main + Leaks");
  EXPECT_TRUE(Has(lines, "AD-Channel [A]: AD-0,  Comp.Factor: 1,  Comp.Mode: 00000101,  Comp.Skip: 2,  offset: -1,  "
                         "Comp.Filter ON"));
  EXPECT_TRUE(Has(lines, "DA-Channel [V]: DA-0, use reserved"));
  EXPECT_TRUE(Has(lines, "Build instruction: \"I-mon * 2\"."));
  EXPECT_TRUE(Contains(lines, "1: Constant,   parameter[ 4],             "));
  EXPECT_TRUE(Contains(lines, "2: Constant,   holding,                   "));
  const std::string last = lines.back();
  EXPECT_EQ(last.rfind("3: ???,        ", 0), 0u) << last;
  EXPECT_NE(last.find("???,                       toggle,        log-increment, "), std::string::npos) << last;
  // Segments are listed one per line at the end, so the last line but one is segment 2, the one
  // with FirstSweep.
  EXPECT_NE(lines[lines.size() - 2].find(", not stored"), std::string::npos) << "first-sweep segments";
  EXPECT_FALSE(Contains(lines, "LEAK"));

  s->ExtTrigger = 7;
  EXPECT_TRUE(Has(List(s), "EXTERNAL TRIGGER MODE: Trigger unknown"));
}

TEST_F(ListingTest, LeakLinesFollowTheSetting) {
  StimulationRecord* s = Seq(1);
  ChannelRecord* c = Chan(s, 1);
  c->LeakDovurOn = true;
  c->LeakHoldMode = 1;
  c->LeakStoreMode = 2;
  // Leak pulses are on here, yet the lines stay out until ShowPgfLeaks is set; the same sequence
  // is then listed again.
  EXPECT_FALSE(Contains(List(s), "LEAK"));
  Setup::Settings.ShowPgfLeaks = true;
  auto lines = List(s);
  EXPECT_TRUE(Has(lines, "LEAK SUBTRACTION:"));
  // The count, size, holding and delay are the defaults of new records; the test itself changes
  // only the leak modes.
  EXPECT_TRUE(Has(lines, "No of Leaks:   4,  Size: " + Fix(0.25, 7, 2) + ",  Holding: V-hold + " + Eng(-0.12, 7) +
                             "V,  Delay: " + Eng(0.01, 7) + "s"));
  EXPECT_TRUE(Has(lines, "LeakAlternate: FALSE,  AltLeakAverage: FALSE, store all"));
  c->LeakDovurOn = false;
  // Store mode 2 printed "store all"; 9 has no name and prints "store illegal".
  c->LeakStoreMode = 9;
  EXPECT_TRUE(Has(List(s), "no leak pulses, store illegal"));
}

TEST_F(ListingTest, LockInAndSpectroscopyLines) {
  StimulationRecord* s = Seq(1);
  ChannelRecord* c = Chan(s, 1);
  // Assigned rather than added with OR, so flags from the default channel cannot put more text on
  // the DA-Channel line.
  c->StimToDacFlags = CheckStim::kLockIn | CheckStim::kSpectroscopy;
  c->SineKind = 2;
  c->SineCycle = 0.001;
  c->SineAmplitude = 0.005;
  c->LockInVChannel = 2;
  c->ChirpStartFreq = 100;
  // Current clamp turns the amplitudes into amperes at about 1 nA per stored volt: 0.005 is listed
  // as 5 pA. The reversal potential stays in volts.
  c->AmplMode = 2;
  const auto lines = List(s);
  EXPECT_TRUE(Has(lines, "DA-Channel [V]: DA-0, LockIn, Spectroscopy"));
  EXPECT_TRUE(Has(lines, "Amplifier mode: CurrentClamp, Set last Seg. Ampl.: FALSE"));
  EXPECT_TRUE(Has(lines, "LockIn: " + Eng(0.001, 7) + "s, Ampl.: " + Eng(0.005 * 1.000000000000001e-9, 7) +
                             "A, V-rev.: " + Eng(0, 7) + "V, skip: 1, average: 1, V-channel: 2"));
  // Only the start frequency is set above, so the end frequency and the minimum points are listed
  // as 0.
  EXPECT_TRUE(Has(lines, "Spectroscopy: Ampl.: " + Eng(0.01 * 1.000000000000001e-9, 7) + "A, Start.Freq: " +
                             Eng(100, 7) + "Hz, End.Freq: " + Eng(0, 7) + "Hz, Min.Points: " + Eng(0, 7)));
}

}  // namespace
