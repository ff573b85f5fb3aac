// The clamp's self-test record in its range file and test protocol: a range
// file the test writes in the limits notation is read into the record's
// limits section by section; the protocol has the header of the unit and
// the file's limits on the controllers.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/others/SvProtocol.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9core/ADMeasure.h"
#include "tests/base/FileTestFolder.h"
#include "ui/windows/Alert.h"

namespace {

// Gain limits are read as they stand, while offset and noise limits are in mV and land in the
// record divided by 1000: -5/5 gives an offset maximum of 0.005, 0/2 a noise maximum of 0.002.
std::string Transfer() { return " Gain 0.9/1.1    Offset -5/5    Noise 0/2\n"; }
std::string FQ() { return " Fo 900/1100    Q 0.5/0.9\n"; }

// A complete range file in the limits notation; `version` and `end` can be
// left out.
std::string RangeFile(bool version, bool end) {
  // The order of the sections and the number of lines in each are part of the notation, since the
  // limits are matched to their fields by position under each key.
  std::ostringstream f;
  f << "\n\nSivr Serial # ............ - \n";
  if (version) f << "Test Protocol - Version 1.0\n";
  f << "\nTest Results:\n";
  f << "\nMuxTransfer\n" << Transfer();
  f << "\nStimFilter\n";
  for (int s = 0; s < 11; ++s) f << Transfer() << FQ();
  f << "\nOffsets1\n";
  // The third pair's minimum grows with the row, so a row read into the wrong place shows up: row
  // 4 must give 504.
  for (int d = 0; d < 5; ++d) f << " -520/-500   -5/5   " << 500 + d << "/520\n";
  f << "\nOffsets2\n -1/1   -2/2   -3/3\n";
  f << "\nOffsets3\n -1/1   -2/2   -3/3\n";
  f << "\nClampCtrlError\n" << Transfer();
  f << "\nClampController\n";
  // The lower limit comes first even for negative gains: n = 0 writes -2/-1 and n = 7 writes
  // -9/-8.
  for (int n = 0; n < 8; ++n) f << " Gain " << -n - 2 << "/" << -n - 1 << "    Offset -5/5    Noise 0/2\n";
  f << "\nCompController\n";
  for (int n = 0; n < 8; ++n) f << Transfer();
  f << "\nIcelProbeGain\n 0.95/1.05\n";
  f << "\nVcpipCompGain\n 0.3/0.5   0.9/1.1\n";
  f << "\nProbeCurrentSense\n\n" << Transfer() << Transfer();
  f << "\nRpel  9e5/1.1e6\n";
  f << "\nClamp\n\n" << Transfer();
  f << "\nIcelFilter\n";
  for (const char* range : {" Low Frequency Range \n", " High Frequency Range \n"}) {
    f << range;
    for (int p = 0; p < 8; ++p) f << FQ() << Transfer();
  }
  f << "\nCompCurrentScale\n" << Transfer() << Transfer() << Transfer();
  f << "\nCompCtrlController\n" << Transfer() << Transfer();
  // The end mark decides whether the reader reports success, although every limit stands before
  // it.
  if (end) f << "\n\nEND of SELFTEST\n";
  return f.str();
}

class SvProtocolTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    SvProtocol::ModuleInit();
    // Puts the limits back to their wide-open defaults, such as -1e20 for a minimum, because the
    // record is shared by all tests and would keep what an earlier one read.
    SvProtocol::InitModule();
    ADMeasure::TestWriteMode = 0;
    Alert::ClearMessages();
  }
  void TearDown() override {
    // Drops answers a test queued but did not use, so they cannot answer a question in a later
    // test.
    Alert::QueueAnswers({});
    FileTestFolder::TearDown();
  }
  bool Read(const std::string& name) {
    char file[256] = "";
    Strings::Assign(file, Strings::CStr::Z(P(name).c_str()));
    return SvProtocol::Read(file);
  }
  SvProtocol::SvTestResultsRecord& r = SvProtocol::Results;
};

TEST_F(SvProtocolTest, RangeFileLimitsLandInTheirFields) {
  Put("range.txt", RangeFile(true, true));
  ASSERT_TRUE(Read("range.txt"));
  EXPECT_DOUBLE_EQ(r.MuxTransfer.gain.min, 0.9);
  EXPECT_DOUBLE_EQ(r.MuxTransfer.offset.max, 0.005) << "offsets in mV";
  EXPECT_DOUBLE_EQ(r.StimFilterFQ[10].fo.max, 1100);
  EXPECT_DOUBLE_EQ(r.Offsets1[4][2].min, 504);
  EXPECT_DOUBLE_EQ(r.Offsets3[2].max, 3);
  EXPECT_DOUBLE_EQ(r.ClampController[7].gain.min, -9);
  EXPECT_DOUBLE_EQ(r.ClampController[8].gain.min, -1e20) << "only eight controller lines in the file";
  EXPECT_DOUBLE_EQ(r.VcpipCompGain[1].max, 1.1);
  EXPECT_DOUBLE_EQ(r.Rpel.min, 9e5);
  EXPECT_DOUBLE_EQ(r.IcelFilterFQ[1][7].q.min, 0.5);
  EXPECT_DOUBLE_EQ(r.CompCtrlController[1].noise.max, 0.002);
}

TEST_F(SvProtocolTest, RefusedFiles) {
  Put("noend.txt", RangeFile(true, false));
  EXPECT_FALSE(Read("noend.txt"));
  // This is the last section of the file, so its limit shows that a false result does not mean an
  // untouched record.
  EXPECT_DOUBLE_EQ(r.CompCtrlController[1].gain.max, 1.1) << "the limits read before stay";

  // Without this reset the 0.9 from the previous read would still be there and the check after the
  // refusal could not hold.
  SvProtocol::InitModule();
  Put("old.txt", RangeFile(false, true));
  // A missing version line makes the reader ask first. Answer 0 leaves the record at its defaults,
  // answer 1 reads the same file in full.
  Alert::QueueAnswers({0});  // No
  EXPECT_FALSE(Read("old.txt"));
  EXPECT_DOUBLE_EQ(r.MuxTransfer.gain.min, -1e20);
  Alert::QueueAnswers({1});  // Yes: read anyway
  EXPECT_TRUE(Read("old.txt"));
  EXPECT_DOUBLE_EQ(r.MuxTransfer.gain.min, 0.9);

  EXPECT_FALSE(Read("missing.txt"));
}

TEST_F(SvProtocolTest, ProtocolHeaderAndSections) {
  std::memcpy(SvTypes::State.AmplName, "Sivr", 4);
  // The cleared serial number is expected as the row of dots in the header, with the extra letter
  // after the dash.
  std::memset(SvTypes::State.SerialNumber, 0, sizeof SvTypes::State.SerialNumber);
  SvTypes::State.ExtraLetter = 'X';
  SvProtocol::FillInfo();
  char file[256] = "";
  Strings::Assign(file, Strings::CStr::Z(P("protocol.txt").c_str()));
  // The third argument chooses the kind of file: true writes the test protocol, which has neither
  // the results heading nor the end mark, false the range file, which has both.
  ASSERT_TRUE(SvProtocol::Write(file, false, true, 0));
  const std::string text = Get("protocol.txt");
  EXPECT_NE(text.find("Sivr Serial # ............ - X"), std::string::npos);
  EXPECT_NE(text.find("Test Protocol - Version 1.0"), std::string::npos);
  EXPECT_EQ(text.find("Test Results:"), std::string::npos);
  EXPECT_EQ(text.find("END of SELFTEST"), std::string::npos);
  for (const char* key : {"MuxTransfer", "StimFilter", "Offsets1", "ClampController", "IcelFilter",
                          "High Frequency Range", "CompCtrlController"})
    EXPECT_NE(text.find(key), std::string::npos) << key;

  ASSERT_TRUE(SvProtocol::Write(file, false, false, 0));
  const std::string range = Get("protocol.txt");
  EXPECT_NE(range.find("Test Results:"), std::string::npos);
  EXPECT_NE(range.find("END of SELFTEST"), std::string::npos);
}

// The lines of a written file, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Removes the carriage return of a CRLF line end, so that whole lines can be compared exactly
    // on either convention.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Under "IcelFilter" each range's heading follows on the next line, then
// its eight Fo/Q and transfer lines, in both kinds of file.
TEST_F(SvProtocolTest, IcelFilterRangesFollowTheirKey) {
  // Without the comparison each value is one line (no limits line after a
  // failed one).
  Protocol::DoCompare = false;
  for (const bool protocol : {false, true}) {
    SCOPED_TRACE(protocol ? "test protocol" : "range file");
    char file[256] = "";
    Strings::Assign(file, Strings::CStr::Z(P("written.txt").c_str()));
    EXPECT_TRUE(SvProtocol::Write(file, false, protocol, 0));
    const std::vector<std::string> lines = Lines(Get("written.txt"));
    size_t key = 0;
    while (key < lines.size() && lines[key] != "IcelFilter") ++key;
    // The furthest line looked at is key + 35. The test also catches a key that was not found, as
    // key then equals the line count. Continuing instead of returning still checks the other kind
    // of file and reaches the reset of DoCompare at the end.
    if (key + 35 >= lines.size()) {
      ADD_FAILURE() << "too few lines after the key";
      continue;
    }
    EXPECT_EQ(lines[key + 1], " Low Frequency Range ");
    EXPECT_EQ(lines[key + 18], " High Frequency Range ");
    // Sixteen lines follow each heading, Fo/Q on even n and transfer on odd n: key + 2 to key + 17
    // for the low range, key + 19 to key + 34 for the high one. Calling rfind with position 0
    // tests only the start of the line.
    for (size_t n = 0; n < 16; ++n) {
      EXPECT_EQ(lines[key + 2 + n].rfind(n % 2 == 0 ? " Fo" : " Gain", 0), 0u) << lines[key + 2 + n];
      EXPECT_EQ(lines[key + 19 + n].rfind(n % 2 == 0 ? " Fo" : " Gain", 0), 0u) << lines[key + 19 + n];
    }
    EXPECT_EQ(lines[key + 35], "") << "an empty line before the next key";
  }
  // The flag is global to the protocol module, so it is switched back on for the tests that run
  // afterwards.
  Protocol::DoCompare = true;
}

}  // namespace
