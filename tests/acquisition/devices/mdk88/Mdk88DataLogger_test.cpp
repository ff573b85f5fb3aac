/*
 * Checks the HTML text that a data logger writes for each kind of device transaction. A test fills
 * a raw command block and a unit status by hand, has the logger write one or more entries into a
 * temporary file, closes the log and compares the text between the common head and foot with
 * literal HTML. Most expectations are exact, down to padding spaces and line breaks, so a change
 * of wording or number format in the logger has to be made here too. The last tests cover number
 * formatting under another locale and the rules for opening and closing.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "Mdk88TestSupport.h"
#include "acquisition/devices/mdk88/Mdk88DataLogger.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

namespace {

// Holds an open log, one unit status and one command block. GoogleTest builds a new fixture object
// for each test, so neither block bytes nor status fields carry over from one test to the next.
class Mdk88DataLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(unit_.device_serial_number, "100001000000000");
    unit_.unit_index = 1;
    // The running test's name goes into the path, so the tests of this suite ask for different
    // files.
    path_ = Mdk88Test::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A fatal failure in SetUp keeps the test body from running, so no test writes to a log that
    // failed to open.
    ASSERT_EQ(log_.Open(path_.c_str()), 0);
  }
  // The body of the only entry written by `write`, after the common head.
  template <typename F>
  std::string Entry(F write) {
    // The caller's lambda may log several entries; they come back as one string in the order
    // written.
    write();
    // The closing tags are written on closing, so the file is complete only after this call. A
    // test that calls Entry a second time must open the log again first.
    log_.Close();
    std::string text = Mdk88Test::ReadFile(path_);
    const std::string head = "<html><head><title>Mdk88 data log</title></head><body>\n";
    // These checks are EXPECT rather than ASSERT because ASSERT returns without a value, which
    // does not compile in a function that returns a string.
    EXPECT_EQ(text.substr(0, head.size()), head);
    // 14 is the length of the foot, two closing tags of 7 characters each.
    EXPECT_EQ(text.substr(text.size() - 14), "</body></html>");
    EXPECT_EQ(Mdk88Test::CheckHtml(text), "");
    return text.substr(head.size(), text.size() - head.size() - 14);
  }
  Mdk88DataLogger log_;
  Mdk88UnitStatus unit_;
  std::string path_;
  // Zero-filled, so a test sets just the bytes it needs; the control register 0x00 expected for
  // the failed transaction comes from a byte left alone.
  uint8_t block_[4096] = {};
};

TEST_F(Mdk88DataLoggerTest, ControlWrite) {
  // The word is 0x1800, or 6144: the top four bits give channel 1 and the low twelve give 0x800,
  // or 2048.
  block_[0] = 0x18;  // channel 1, data 2048, high byte first
  block_[1] = 0x00;
  EXPECT_EQ(Entry([&] { log_.ControlWrite(0, &unit_, block_); }),
            "<p>Device 100001000000000 unit 1 Control write: value 6144</p><ul>\n<li>Channel 1</li>\n"
            "<li>Data 2048 <em>potential  2.500V</em></li></ul>\n");
}

TEST_F(Mdk88DataLoggerTest, FailedTransactionNamesItsError) {
  // The first argument of the call is the error code; 18 adds the error text to the heading, and
  // the block is still decoded below it.
  block_[0] = 3;
  EXPECT_EQ(Entry([&] { log_.RecordingControl(18, &unit_, block_); }),
            "<p>Device 100001000000000 unit 1 <strong>error 18 </strong> Recording control</p><ul>\n"
            "<li>Operation code 3 <em>reset</em></li>\n<li>Control register 0x00</li>\n</ul>\n");
}

TEST_F(Mdk88DataLoggerTest, RecordingControlDecodesTheControlRegister) {
  block_[0] = 9;
  // 0x12 has bits 1 and 4 set, and the entry names those two. Operation code 9 has no name and is
  // reported as undefined.
  block_[1] = 0x12;
  EXPECT_EQ(Entry([&] { log_.RecordingControl(0, &unit_, block_); }),
            "<p>Device 100001000000000 unit 1 Recording control</p><ul>\n"
            "<li>Operation code 9 <em><strong>undefined</strong></em></li>\n<li>Control register 0x12</li>\n"
            " bit 1 <em>Start acquisition internal trigger</em> bit 4 <em>Enable sampling interval counter</em>"
            "</ul>\n");
}

TEST_F(Mdk88DataLoggerTest, RecordingSettingsWithSequenceEntries) {
  unit_.acquisition_input_frame_samples = 3;
  unit_.acquisition_output_frame_samples = 0;
  // Sizes are low byte first, unlike the control word: 0x012C is 300 bytes, which makes 150
  // two-byte samples and, at 3 samples per frame, 50 frames.
  block_[0] = 0x2C;  // read size 300 bytes
  block_[1] = 0x01;
  block_[8] = 1;  // frame interval 1
  const uint16_t entries[8] = {0x7024, 0x00C0, 0xF8FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // The entries lie in reverse order, low byte first: entry 1 takes bytes 24 and 25, entry 8 bytes
  // 10 and 11. So 0x7024 is stored as 0x24 at byte 24 and 0x70 at byte 25.
  for (int n = 1; n <= 8; ++n) {
    block_[26 - 2 * n] = static_cast<uint8_t>(entries[n - 1]);
    block_[27 - 2 * n] = static_cast<uint8_t>(entries[n - 1] >> 8);
  }
  block_[26] = 50;
  block_[34] = 0x02;
  const std::string e = Entry([&] { log_.RecordingSettings(0, &unit_, block_); });
  EXPECT_NE(e.find("<li>Read size 300 bytes <em>150 samples 50 frames (at 3 samples/frame)</em></li>\n"),
            std::string::npos);
  // With a size of 0 and no samples per output frame, the line ends after the bytes and gives no
  // sample or frame count.
  EXPECT_NE(e.find("<li>Write size 0 bytes</li>\n"), std::string::npos);
  EXPECT_NE(e.find("<li>Frame interval 1 <em>    0.000ms</em></li>\n"), std::string::npos);
  EXPECT_NE(e.find("<li>Sequence count 50</li>\n"), std::string::npos);
  EXPECT_NE(e.find("<li>Sequence entry 1 value 7024<em> ADC0 (chip 0) ADC1 (chip 1) DAC0</em></li>\n"),
            std::string::npos);
  EXPECT_NE(e.find("<li>Sequence entry 2 value 00c0<em> User digital input QOR digital input DAC0 DAC0</em>"),
            std::string::npos);
  EXPECT_NE(e.find("value f8ff<em> ADC6 (chip 0) ADC7 (chip 1) User digital input QOR digital input "
                   "<strong>DAC undefined</strong>  <strong>DAC undefined</strong> </em>"),
            std::string::npos);
  EXPECT_NE(e.find("<li>Sequence entry 4 value 0xffff <em>terminate</em></li>\n"), std::string::npos);
  EXPECT_NE(e.find("<li>Acquisition input frame samples 3</li>\n<li>Acquisition output frame samples 0</li>\n"),
            std::string::npos);
  block_[8] = 0;
  EXPECT_NE(Entry([&] {
              // The first Entry closed the log, so it is opened again here. ASSERT is allowed
              // because the lambda returns void.
              ASSERT_EQ(log_.Open(path_.c_str()), 0);
              log_.RecordingSettings(0, &unit_, block_);
            }).find("<li>Frame interval 0 <em>no delay</em></li>"),
            std::string::npos);
}

TEST_F(Mdk88DataLoggerTest, RecordingStatus) {
  block_[0] = 0x40;  // 64 frames
  // 0x06 sets bits 1 and 2 of the status; 0x81 in the next byte sets clipping bits 0 and 7, and
  // bit 7 has no board to name.
  block_[8] = 0x06;
  block_[9] = 0x81;
  EXPECT_EQ(Entry([&] { log_.RecordingStatus(0, &unit_, block_); }),
            "<p>Device 100001000000000 unit 1 Recording status</p><ul>\n<li>Sequence          64 samples</li>\n"
            "<li>Status 0x06 bit 1 <em>Input FIFO overflow</em> bit 2 <em>Acquisition running</em></li>\n"
            "<li>Clipping 0x81 bit 0 <em>Board 1</em> bit 7 <em>Undefined</em></li>\n</ul>\n");
}

TEST_F(Mdk88DataLoggerTest, DataTransferSizeAndTransfers) {
  unit_.acquisition_input_frame_samples = 2;
  unit_.acquisition_output_frame_samples = 1;
  // 0x1000 is 4096 bytes or 2048 samples: 1024 frames at 2 input samples each, 2048 frames at 1
  // output sample each.
  block_[0] = 0x00;  // 4096 bytes
  block_[1] = 0x10;
  block_[4] = 0x40;
  block_[6] = 1;
  block_[7] = 1;
  EXPECT_EQ(Entry([&] {
              log_.DataTransferSize(0, &unit_, block_);
              // Samples and frames are worked out from the 600 bytes moved, not from the 4096
              // requested. The input call below moves 0 bytes, and its entry leaves the counts
              // out.
              log_.DataOutput(0, &unit_, 600, 4096);
              log_.DataInput(0, &unit_, 0, 4096);
            }),
            "<p>Device 100001000000000 unit 1 Data transfer size</p><ul>\n<li>Data size 4096 bytes <em>2048 "
            "samples</em></li>\n<li><em>1024 read frames</em></li>\n<li><em>2048 write frames</em></li>\n"
            "<li>Data address 64 bytes <em>0x40</em></li>\n<li><em>unlocked</em></li>\n"
            "<li><em>port E enabled</em></li>\n</ul>\n"
            "<p>Device 100001000000000 unit 1 Data output transfer size 4096 bytes output 600 bytes <em>300 samples "
            "300 frames</em></p>\n"
            "<p>Device 100001000000000 unit 1 Data input transfer size 4096 bytes input 0 bytes</p>\n");
}

TEST_F(Mdk88DataLoggerTest, EepromBlockIsATableOfEightRows) {
  for (int i = 0; i < 64; ++i) block_[i] = static_cast<uint8_t>(i * 3);
  const std::string e = Entry([&] { log_.EEPROMRead(0, &unit_, block_); });
  // A reverse search limited to position 0 tests whether the text starts with this string.
  EXPECT_EQ(e.rfind("<p>Device 100001000000000 unit 1 EEPROM read</p>\n<table border=\"no\"><thead><tr><td>Position</td>", 0),
            0u);
  EXPECT_NE(e.find("<td>7</td></tr></thead>\n<tbody>\n<tr><td>0</td><td>0</td><td>3</td>"), std::string::npos);
  // Row labels and bytes are hexadecimal: the last row starts at byte 56, or 0x38, and 56 x 3 is
  // 168, or a8.
  EXPECT_NE(e.find("<tr><td>38</td><td>a8</td>"), std::string::npos);
  size_t rows = 0;
  for (size_t i = e.find("<tr><td>"); i != std::string::npos; i = e.find("<tr><td>", i + 1)) ++rows;
  EXPECT_EQ(rows, 9u);  // head row and 8 rows of bytes
}

TEST_F(Mdk88DataLoggerTest, PortETableOfTwentyBytes) {
  // The low digit repeats after 16 bytes, so the second row, labelled 10, starts again at f0 and
  // holds the four remaining bytes.
  for (int i = 0; i < 20; ++i) block_[i] = static_cast<uint8_t>(0xF0 + i % 16);
  const std::string e = Entry([&] { log_.PortEWrite(0, &unit_, 20, block_); });
  EXPECT_NE(e.find("Port E write transfer size 20 bytes</p>\n"), std::string::npos);
  EXPECT_NE(e.find("<tr><td>10</td><td>f0</td><td>f1</td><td>f2</td><td>f3</td>" +
                   std::string(12 * 0, ' ') + "<td></td>"),
            std::string::npos);
  // Counting starts at the short last row: 16 columns less 4 bytes leaves 12 empty cells.
  const size_t last = e.find("<tr><td>10</td>");
  size_t empty = 0;
  for (size_t i = e.find("<td></td>", last); i != std::string::npos; i = e.find("<td></td>", i + 1)) ++empty;
  EXPECT_EQ(empty, 12u);
}

TEST_F(Mdk88DataLoggerTest, SignatureEntriesAndTheCalibrationTable) {
  // Four letters, then words with the low byte first: 0x3E00 is location 15872, 0x0200 is length
  // 512, and 5 is the timer unit.
  const uint8_t signature[12] = {'K', 'D', 'R', 'L', 0x00, 0x3E, 0x00, 0x02, 5, 0, 9, 4};
  std::memcpy(block_, signature, sizeof signature);
  std::strcpy(unit_.unit_serial_number, "100001000000000");
  std::strcpy(unit_.description, "KDRL Mdk88");
  // Shown in units of 1024 samples as well: 262144 / 1024 is 256 K.
  unit_.input_fifo_size = 262144;
  unit_.output_fifo_size = 131072;
  unit_.input_calibration_scale[7] = 0.0003125;
  unit_.output_calibration_offset[4] = -10.24;
  int pairs = 0;
  const std::string e = Entry([&] {
    log_.CommandSignatureRead(0, &unit_, block_);
    log_.SignatureRead(0, &unit_);
  });
  EXPECT_NE(e.find("<li>Signature KDRL</li>\n<li>Device information location 15872 bytes <em>hexadecimal "
                   "0x3e00</em></li>\n<li>Device information length 512 bytes <em>hexadecimal 0x200</em></li>\n"
                   "<li>Timer unit 5 microseconds</li>\n</ul>\n"),
            std::string::npos);
  EXPECT_NE(e.find("<li>FIFO input samples 262144 <em>(256 K samples)</em></li>\n"), std::string::npos);
  EXPECT_NE(e.find("</tr></thead><tr><td>ADC 0</td>"), std::string::npos);
  EXPECT_EQ(e.find("<tbody>\n<tr><td>ADC 0</td>"), std::string::npos);
  EXPECT_NE(e.find("<tr><td>ADC 7 external</td><td>0.0003125</td><td>0</td></tr>\n"), std::string::npos);
  EXPECT_NE(e.find("<tr><td>DAC 4</td><td>0</td><td>-10.24</td></tr>\n</tbody></table>\n"), std::string::npos);
  EXPECT_EQ(Mdk88Test::CheckHtml(e, &pairs), "");
}

TEST_F(Mdk88DataLoggerTest, NumbersIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = old != nullptr ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no decimal-comma locale";
  block_[0] = 0x08;
  block_[1] = 0x00;
  const std::string e = Entry([&] { log_.ControlWrite(0, &unit_, block_); });
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(e.find("potential  2.500V"), std::string::npos);
}

// Uses its own logger instead of the fixture, whose SetUp would already have opened one.
TEST(Mdk88DataLogger, OpenAndCloseRules) {
  Mdk88DataLogger log;
  EXPECT_EQ(log.Open("/nonexistent-folder/log.html"), 33);
  EXPECT_FALSE(log.IsOpen());
  const std::string path = Mdk88Test::TempPath("twice.html");
  ASSERT_EQ(log.Open(path.c_str()), 0);
  log.Close();
  // The second close must add nothing: the file compared below holds the foot once.
  log.Close();
  EXPECT_EQ(Mdk88Test::ReadFile(path), "<html><head><title>Mdk88 data log</title></head><body>\n</body></html>");
}

}  // namespace
