/*
 * Checks how the unit status object decodes the signature block and the device-information record,
 * and how it turns an acquisition request into sequence entries, frame sizes and register values.
 * The decoding tests start from a valid record, change one thing and compare the numeric status
 * returned. The acquisition tests pass four parallel lists of channel codes through SetupSequence
 * and look at the fields SetupAcquisition leaves behind. The last test covers the default state
 * and the reset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

namespace {

// A valid device-information record written byte by byte, little-endian.
struct Record {
  uint8_t b[512] = {};
  // Shifting the unsigned value gives little-endian bytes whatever the host's own byte order is;
  // the cast also keeps the shift of a negative value well defined.
  void Int(int offset, int32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  void Double(int offset, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  // Written like a USB string descriptor: total length, type 3, then two bytes per character.
  // Fifteen characters give length 32, which just fills the space before offset 32. The high bytes
  // are not written, so a shorter text over a longer one needs the old bytes cleared first.
  void Serial(const char* text) {
    const int n = static_cast<int>(std::strlen(text));
    b[0] = static_cast<uint8_t>(2 + 2 * n);
    b[1] = 3;
    for (int i = 0; i < n; ++i) b[2 + 2 * i] = static_cast<uint8_t>(text[i]);
  }
  // The four calibration tables follow each other without gaps: 128 + 9 * 8 = 200, 200 + 72 = 272,
  // 272 + 5 * 8 = 312, ending at 352. Their values differ per index, so an entry read from the
  // wrong place shows up.
  Record() {
    Serial("123456789012345");
    std::memcpy(b + 32, "123456789012345", 15);
    std::memcpy(b + 64, "KDRL Mdk88", 10);
    Int(96, 1);
    Int(100, 2);
    Int(104, 1);
    Int(108, 262144);
    Int(112, 131072);
    Int(116, 3);
    for (int i = 0; i < 9; ++i) Double(128 + 8 * i, 0.001 * (i + 1));
    for (int i = 0; i < 9; ++i) Double(200 + 8 * i, -0.5 * i);
    for (int i = 0; i < 5; ++i) Double(272 + 8 * i, 0.002 * (i + 1));
    for (int i = 0; i < 5; ++i) Double(312 + 8 * i, 0.25 * i);
  }
};

TEST(Mdk88UnitStatus, DecodesAValidRecord) {
  Record r;
  Mdk88UnitStatus s;
  ASSERT_EQ(s.EEPROMDecode(r.b, 512), 0u);
  EXPECT_STREQ(s.unit_serial_number, "123456789012345");
  EXPECT_STREQ(s.device_serial_number, "123456789012345");
  EXPECT_STREQ(s.description, "KDRL Mdk88");
  EXPECT_EQ(s.model, 1);
  EXPECT_EQ(s.unit_count, 2);
  EXPECT_EQ(s.unit_index, 1);
  EXPECT_EQ(s.input_fifo_size, 262144);
  EXPECT_EQ(s.output_fifo_size, 131072);
  EXPECT_EQ(s.sequence_counter_delay, 3);
  EXPECT_DOUBLE_EQ(s.input_calibration_scale[8], 0.009);
  EXPECT_DOUBLE_EQ(s.input_calibration_offset[7], -3.5);
  EXPECT_DOUBLE_EQ(s.output_calibration_scale[4], 0.01);
  EXPECT_DOUBLE_EQ(s.output_calibration_offset[4], 1.0);
}

// Each case changes one property of a fresh valid record, so the status belongs to that check
// alone. Texts of 12 and 15 characters pass (lengths 26 and 32), while 24 is too short and 34 too
// long. An erased length byte, 0xFF, gives the same status as a short one although it is large and
// odd. The unit index must lie below the unit count, and a delay of 100 is still accepted.
TEST(Mdk88UnitStatus, RecordChecksGiveTheirUnitStatus) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Record&);
    uint32_t status;
  };
  const Case cases[] = {
      {"12 characters", [](Record& r) { std::memset(r.b, 0, 32); r.Serial("1234567890AB"); }, 0},
      {"length 24", [](Record& r) { r.b[0] = 24; }, 4},
      {"length 27 (odd)", [](Record& r) { r.b[0] = 27; }, 6},
      {"length 34", [](Record& r) { r.b[0] = 34; }, 5},
      {"length byte 0xFF (erased)", [](Record& r) { r.b[0] = 0xFF; }, 4},
      {"type 2", [](Record& r) { r.b[1] = 2; }, 8},
      {"lowercase letter", [](Record& r) { r.b[4] = 'a'; }, 9},
      {"model -1", [](Record& r) { r.Int(96, -1); }, 10},
      {"model 2", [](Record& r) { r.Int(96, 2); }, 11},
      {"unit count 0", [](Record& r) { r.Int(100, 0); }, 12},
      {"unit index -1", [](Record& r) { r.Int(104, -1); }, 13},
      {"unit index = count", [](Record& r) { r.Int(104, 2); }, 14},
      {"input FIFO 0", [](Record& r) { r.Int(108, 0); }, 15},
      {"input FIFO 2^24 + 1", [](Record& r) { r.Int(108, (1 << 24) + 1); }, 15},
      {"output FIFO 2^31 - 1", [](Record& r) { r.Int(112, 0x7FFFFFFF); }, 16},
      {"delay -1", [](Record& r) { r.Int(116, -1); }, 17},
      {"delay 100", [](Record& r) { r.Int(116, 100); }, 0},
      {"delay 101", [](Record& r) { r.Int(116, 101); }, 18},
  };
  for (const Case& c : cases) {
    Record r;
    c.change(r);
    Mdk88UnitStatus s;
    EXPECT_EQ(s.EEPROMDecode(r.b, 512), c.status) << c.name;
  }
}

// Decoding stores a field before checking it and stops at the first failure. After a non-zero
// status the object therefore holds a mix: index 5 and count 2 from the record, but the old FIFO
// size 77 instead of the record's 262144. Callers must not take its fields as a valid set.
TEST(Mdk88UnitStatus, FieldsBeforeAFailedCheckKeepTheirNewValues) {
  Record r;
  r.Int(104, 5);  // unit index above the count
  Mdk88UnitStatus s;
  s.input_fifo_size = 77;
  EXPECT_EQ(s.EEPROMDecode(r.b, 512), 14u);
  EXPECT_EQ(s.unit_index, 5);
  EXPECT_EQ(s.unit_count, 2);
  EXPECT_EQ(s.input_fifo_size, 77);  // read after the failure: unchanged
}

TEST(Mdk88UnitStatus, SignatureDecode) {
  // After the four letters come little-endian 16-bit values: 00 3E is 0x3E00 and 00 02 is 512.
  uint8_t block[4096] = {'K', 'D', 'R', 'L', 0x00, 0x3E, 0x00, 0x02, 5, 0, 9, 4};
  Mdk88UnitStatus s;
  ASSERT_EQ(s.SignatureReadDecode(block, sizeof block), 0u);
  EXPECT_EQ(s.device_information_location, 0x3E00u);
  EXPECT_EQ(s.device_information_length, 512u);
  EXPECT_EQ(s.timer_unit, 5);
  EXPECT_EQ(s.firmware_version, 9u);
  EXPECT_EQ(s.logic_version, 4u);
  block[0] = 'k';
  // A fresh object, since s still holds the location decoded above; here it must stay 0.
  Mdk88UnitStatus t;
  EXPECT_EQ(t.SignatureReadDecode(block, sizeof block), 2u);
  EXPECT_EQ(t.device_information_location, 0u);
}

// One element per sequence entry in each list. All four need the same length: SetupSequence takes
// the count from in1 and passes bare pointers for the rest, so a shorter list would be read past
// its end.
struct Sequence {
  std::vector<int32_t> in1, in2, out1, out2;
};

int32_t SetupSequence(Mdk88UnitStatus& s, const Sequence& q, int32_t interval, int32_t trigger = 0) {
  return s.SetupAcquisition(static_cast<int32_t>(q.in1.size()), q.in1.data(), q.in2.data(), q.out1.data(),
                            q.out2.data(), interval, trigger);
}

// A non-zero code adds one sample to the input or output frame; 0 means no channel. In the
// expected entries an output code n appears as n - 1 and 0 as 7, with the first output in bits 8
// to 10 and the second in bits 12 to 14: codes 1 and 0 give 0x7000, codes 6 and 7 give 0x6500.
// Input codes 10 and 11 set the bits 0x40 and 0x80 instead.
TEST(Mdk88UnitStatus, ChannelCodesBecomeSequenceEntries) {
  Mdk88UnitStatus s;
  s.input_fifo_size = 262144;
  s.output_fifo_size = 262144;
  ASSERT_EQ(SetupSequence(s, {{1}, {2}, {1}, {0}}, 1), 0);
  EXPECT_EQ(s.sequence_entries[0], 0x7024);
  EXPECT_EQ(s.sequence_entries[1], 0xFFFF);
  EXPECT_EQ(s.acquisition_input_frame_samples, 2);
  EXPECT_EQ(s.acquisition_output_frame_samples, 1);
  EXPECT_EQ(s.control_register, 0x02);

  // The same object is set up again, so the counts must start afresh. Four input samples per frame
  // give 262144 / 4 = 65536 frames; three output samples give 87381, rounded down.
  ASSERT_EQ(SetupSequence(s, {{7, 10}, {8, 11}, {6, 0}, {7, 5}}, 2, 1), 0);
  EXPECT_EQ(s.sequence_entries[0], 0x6500 | 7 | (7 << 3));
  EXPECT_EQ(s.sequence_entries[1], 0x4700 | 0x40 | 0x80);
  EXPECT_EQ(s.acquisition_input_frame_samples, 4);
  EXPECT_EQ(s.acquisition_output_frame_samples, 3);
  EXPECT_EQ(s.input_fifo_frames, 65536);
  EXPECT_EQ(s.output_fifo_frames, 87381);
  EXPECT_EQ(s.control_register, 0x20 | 0x04);
  EXPECT_EQ(s.frame_interval, 0);
}

// An interval equal to the entry count needs no counter: it stays 0 and bit 0x10 is clear. A
// longer interval sets the bit and stores the interval less one, so 10 becomes 9.
TEST(Mdk88UnitStatus, IntervalSetsTheFrameIntervalCounter) {
  Mdk88UnitStatus s;
  ASSERT_EQ(SetupSequence(s, {{1, 3}, {0, 0}, {0, 0}, {0, 0}}, 2), 0);
  EXPECT_EQ(s.frame_interval, 0);
  EXPECT_EQ(s.control_register & 0x10, 0);
  ASSERT_EQ(SetupSequence(s, {{1, 3}, {0, 0}, {0, 0}, {0, 0}}, 10), 0);
  EXPECT_EQ(s.frame_interval, 9);
  EXPECT_EQ(s.control_register & 0x10, 0x10);
}

TEST(Mdk88UnitStatus, InvalidSequencesAreRefused) {
  struct Case {
    const char* name;
    Sequence q;
    int32_t interval, trigger, status;
  };
  // The nine-entry case uses interval 9 so that the count is what fails, not the interval. Codes 8
  // and 9 conflict even in different entries, while repeating 8 is accepted. A digital input may
  // not be taken twice within one entry, but 10 and 11 may stand side by side.
  const Case cases[] = {
      {"no entry", {{}, {}, {}, {}}, 1, 0, Mdk88Status::kInvalidSequence},
      {"nine entries", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
                        {0, 0, 0, 0, 0, 0, 0, 0, 0}}, 9, 0, Mdk88Status::kInvalidSequence},
      {"interval below count", {{1, 3}, {0, 0}, {0, 0}, {0, 0}}, 1, 0, Mdk88Status::kInvalidInterval},
      {"input 1 code 2", {{2}, {0}, {0}, {0}}, 1, 0, Mdk88Status::kInvalidSequence},
      {"input 2 code 1", {{0}, {1}, {0}, {0}}, 1, 0, Mdk88Status::kInvalidSequence},
      {"output code 8", {{1}, {0}, {8}, {0}}, 1, 0, Mdk88Status::kInvalidSequence},
      {"AD7 both ways", {{0, 0}, {8, 9}, {0, 0}, {0, 0}}, 2, 0, Mdk88Status::kConflictingAd7},
      {"AD7 the same way twice", {{0, 0}, {8, 8}, {0, 0}, {0, 0}}, 2, 0, Mdk88Status::kOk},
      {"user digital input twice", {{10}, {10}, {0}, {0}}, 1, 0, Mdk88Status::kInvalidSequence},
      {"amplifier digital input twice", {{11}, {11}, {0}, {0}}, 1, 0, Mdk88Status::kInvalidSequence},
      {"both digital inputs", {{10}, {11}, {0}, {0}}, 1, 0, Mdk88Status::kOk},
      {"trigger mode 2", {{1}, {0}, {0}, {0}}, 1, 2, Mdk88Status::kInvalidTriggerMode},
  };
  for (const Case& c : cases) {
    Mdk88UnitStatus s;
    EXPECT_EQ(SetupSequence(s, c.q, c.interval, c.trigger), c.status) << c.name;
  }
}

TEST(Mdk88UnitStatus, ResetAndDefaults) {
  Mdk88UnitStatus s;
  s.EEPROMSetDefaultState();
  EXPECT_STREQ(s.unit_serial_number, "0123456789ABCDE");
  EXPECT_STREQ(s.description, "KDRL Mdk88 (default)");
  EXPECT_EQ(s.input_fifo_size, 262144);
  EXPECT_DOUBLE_EQ(s.output_calibration_offset[4], -10.24);
  // Set to values other than the reset ones, so that the checks below prove Reset clears them.
  s.unlocked = true;
  s.unit_index = 1;
  s.Reset();
  EXPECT_FALSE(s.unlocked);
  EXPECT_EQ(s.unit_index, 0);
  EXPECT_STREQ(s.unit_serial_number, "");
}

}  // namespace
