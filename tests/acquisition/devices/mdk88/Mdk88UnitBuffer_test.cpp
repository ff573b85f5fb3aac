/*
 * Checks the ring arithmetic between the two views of one shared buffer: Mdk88UnitBuffer on one
 * side and Mdk88UnitBufferClient on the other. Both work on the same descriptor, whose read and
 * write frames tell how much of a ring is filled. Samples the client writes to the output ring
 * become available through the buffer, and samples placed in the input ring are read back through
 * the client. SetupAcquisition has to run first, because the channel counts fix the frame size and
 * so the capacities. Several tests set the descriptor's positions directly to reach the ring's end
 * without long transfers.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "acquisition/devices/mdk88/Mdk88UnitBuffer.h"
#include "acquisition/devices/mdk88/Mdk88UnitBufferClient.h"

namespace {

// One unit's descriptor and area in a host buffer, with both views on it.
class Rings {
 public:
  // Lays out the descriptor, the input ring of 2 * samples bytes with its guard of 2048 samples
  // (4096 bytes), 512 command bytes and the output ring of 2 * samples bytes. That takes 4 *
  // samples + 4608 bytes after the descriptor; the allocation leaves 4096 more behind the output
  // ring. The vector starts zeroed, so the ring positions do too.
  explicit Rings(int32_t samples) : host_(sizeof(Mdk88UnitDescriptor) + 4 * samples + 8704) {
    const int32_t c = sizeof(Mdk88UnitDescriptor);
    const int32_t command = c + 2 * samples + 4096;
    buffer.SetupOffsets(0, c, samples, 2048, command, 512, command + 512, samples);
    buffer.SetupPointers(host_.data());
    client.Setup(buffer.GetDescriptor(), host_.data());
  }
  Mdk88UnitDescriptor* d() { return buffer.GetDescriptor(); }
  Mdk88UnitBuffer buffer;
  Mdk88UnitBufferClient client;

 private:
  std::vector<uint8_t> host_;
};

// With three inputs 262144 / 3 gives 87381 whole frames, cut to 87380 as a multiple of four. The
// guard is rounded up instead: 2048 / 3 gives 683 frames, so it never covers less than 2048
// samples. A direction without channels gets zero frames.
TEST(Mdk88UnitBuffer, SetupGivesCapacitiesInWholeGroupsOfFourFrames) {
  Rings r(262144);
  r.buffer.SetupAcquisition(3, 0);
  EXPECT_EQ(r.d()->input_buffer_frames, 87380);
  EXPECT_EQ(r.d()->input_guard_frames, 683);
  EXPECT_EQ(r.d()->output_buffer_frames, 0);
  r.buffer.SetupAcquisition(0, 2);
  EXPECT_EQ(r.d()->input_buffer_frames, 0);
  EXPECT_EQ(r.d()->input_guard_frames, 0);
  EXPECT_EQ(r.d()->output_buffer_frames, 131072);
  EXPECT_EQ(r.d()->output_frame_bytes, 4);
}

// One frame of the ring stays free, so an empty ring of 400 takes 399; otherwise full and empty
// would look the same. The reading side hands out whole groups of four: of the 7 frames written, 4
// are available.
TEST(Mdk88UnitBuffer, OutputRingAvailability) {
  Rings r(400);
  r.buffer.SetupAcquisition(0, 1);
  ASSERT_EQ(r.d()->output_buffer_frames, 400);
  EXPECT_EQ(r.client.DataOutputGetWriteAvailable(), 399);
  int16_t* data = nullptr;
  bool wrap = true;
  EXPECT_EQ(r.buffer.DataOutputGetFramesAvailable(&data, &wrap), 0);
  EXPECT_FALSE(wrap);
  std::vector<int16_t> source(10, 1);
  const int16_t* slots[1] = {source.data()};
  r.client.DataOutputWrite(7, slots);
  EXPECT_EQ(r.buffer.DataOutputGetFramesAvailable(&data, &wrap), 4);
}

// Ten frames from position 26 of 32 put six at 26..31 and four at 0..3, and the call returns the
// new position, 4. Frame f of channel c lies at ring[2 * f + c], so ring[31 * 2 + 1] is b[5] and
// ring[0] is a[6].
TEST(Mdk88UnitBuffer, WriteAcrossTheRingEndSplitsTheSource) {
  Rings r(64);
  r.buffer.SetupAcquisition(0, 2);
  ASSERT_EQ(r.d()->output_buffer_frames, 32);
  r.d()->output_write_frame = 26;
  r.d()->output_read_frame = 20;
  std::vector<int16_t> a(10), b(10);
  std::iota(a.begin(), a.end(), 100);
  std::iota(b.begin(), b.end(), 200);
  const int16_t* slots[2] = {a.data(), b.data()};
  EXPECT_EQ(r.client.DataOutputWrite(10, slots), 4);
  int16_t* ring = r.buffer.GetOutputData();
  EXPECT_EQ(ring[26 * 2], 100);
  EXPECT_EQ(ring[31 * 2 + 1], 205);
  EXPECT_EQ(ring[0], 106);
  EXPECT_EQ(ring[3 * 2 + 1], 209);
  int16_t* data = nullptr;
  bool wrap = false;
  EXPECT_EQ(r.buffer.DataOutputGetFramesAvailable(&data, &wrap), 12);  // 20..31, then wrap
  EXPECT_TRUE(wrap);
  EXPECT_EQ(data, ring + 40);
}

TEST(Mdk88UnitBuffer, InputSpaceKeepsTheGuardAndTheLastFrame) {
  Rings r(4096);
  r.buffer.SetupAcquisition(2, 0);
  const int32_t capacity = r.d()->input_buffer_frames;  // 2048
  int32_t frames = 0;
  bool wrap = true;
  r.buffer.DataInputGetAvailable(100000, &frames, &wrap);
  // Empty ring: 2047 usable frames give 2044 in groups of four.
  EXPECT_EQ(frames, (capacity - 1) / 4 * 4);
  EXPECT_FALSE(wrap);
  // The reader behind the writer: the space up to the end, then wrap.
  r.d()->input_write_frame = 2000;
  r.d()->input_read_frame = 100;
  r.buffer.DataInputGetAvailable(100000, &frames, &wrap);
  EXPECT_EQ(frames, 48);
  EXPECT_TRUE(wrap);
  // The reader ahead: the guard frames stay free.
  r.d()->input_write_frame = 10;
  r.d()->input_read_frame = 2000;
  r.buffer.DataInputGetAvailable(100000, &frames, &wrap);
  // The guard is 2048 / 2 = 1024 frames, so 2000 - 10 - 1024 - 1 = 965 frames are free, cut to
  // 964.
  EXPECT_EQ(frames, (2000 - 10 - r.d()->input_guard_frames - 1) / 4 * 4);
  r.buffer.DataInputGetAvailable(13, &frames, &wrap);
  EXPECT_EQ(frames, 12);
  EXPECT_FALSE(wrap);
}

// Frame f holds the values 2f and 2f + 1. Reading from 14 with the writer at 3 gives 3 - 14 + 16 =
// 5 frames: 14, 15, 0, 1, 2. The read returns the new position, 3.
TEST(Mdk88UnitBuffer, InputReadDeinterleavesAcrossTheEnd) {
  Rings r(32);
  r.buffer.SetupAcquisition(2, 0);
  ASSERT_EQ(r.d()->input_buffer_frames, 16);
  int16_t* ring = r.buffer.DataInputGetBuffer();
  for (int i = 0; i < 32; ++i) ring[i] = static_cast<int16_t>(i);
  r.d()->input_read_frame = 14;
  r.d()->input_write_frame = 3;
  EXPECT_EQ(r.client.DataInputGetReadAvailable(), 5);
  int16_t a[5], b[5];
  int16_t* slots[2] = {a, b};
  EXPECT_EQ(r.client.DataInputRead(5, slots), 3);
  EXPECT_EQ(std::vector<int16_t>(a, a + 5), (std::vector<int16_t>{28, 30, 0, 2, 4}));
  EXPECT_EQ(std::vector<int16_t>(b, b + 5), (std::vector<int16_t>{29, 31, 1, 3, 5}));
}

TEST(Mdk88UnitBuffer, AsynchronousSlots) {
  Rings r(64);
  r.buffer.SetupAcquisition(2, 2);
  r.client.AsynchronousOutputSet(1, true, 7);
  int32_t frames = 0;
  EXPECT_EQ(r.client.AsynchronousOutputGetAvailable(1, &frames), 31);
  const int16_t values[3] = {-1, -2, -3};
  EXPECT_EQ(r.client.AsynchronousOutputWrite(1, 3, values), 3);
  std::vector<int16_t> a(4, 5);
  // The null entry marks slot 1 as asynchronous: this write must leave the values already placed
  // there alone.
  const int16_t* slots[2] = {a.data(), nullptr};
  r.client.DataOutputWrite(4, slots);
  int16_t* ring = r.buffer.GetOutputData();
  EXPECT_EQ(ring[1], -1);
  EXPECT_EQ(ring[5], -3);
  EXPECT_EQ(ring[6], 5);
  r.buffer.AsynchronousOutputFill(6);  // fill value from position 3 up to 6 frames ahead
  EXPECT_EQ(ring[7], 7);
  EXPECT_EQ(ring[11], 7);
  r.client.AsynchronousInputSet(0, true);
  int16_t* in = r.buffer.DataInputGetBuffer();
  for (int i = 0; i < 8; ++i) in[i] = static_cast<int16_t>(10 + i);
  r.buffer.DataInputWrite(4);
  EXPECT_EQ(r.client.AsynchronousInputGetAvailable(0, &frames), 4);
  int16_t got[4];
  r.client.AsynchronousInputRead(0, 4, got);
  EXPECT_EQ(std::vector<int16_t>(got, got + 4), (std::vector<int16_t>{10, 12, 14, 16}));
}

// A synchronous slot needs a data pointer and an asynchronous one must have none. The first array
// breaks the rule at slot 1, the second at slot 0. Each call runs in a child process, so its abort
// does not end the test program.
TEST(Mdk88UnitBufferDeathTest, SlotArraysMustMatchTheSlotKinds) {
  Rings r(64);
  r.buffer.SetupAcquisition(0, 2);
  r.client.AsynchronousOutputSet(1, true, 0);
  std::vector<int16_t> a(4);
  const int16_t* both[2] = {a.data(), a.data()};
  EXPECT_DEATH(r.client.DataOutputWriteBlock(4, both, 0), "slotData\\[i\\] == nullptr");
  const int16_t* none[2] = {nullptr, nullptr};
  EXPECT_DEATH(r.client.DataOutputWriteBlock(4, none, 0), "slotData\\[i\\] != nullptr");
}

// The array is three frames of three channels. The stride of 3 keeps each copy to one channel:
// filling channel 0 leaves target[1] at zero, and channel 1 occupies elements 1, 4 and 7.
TEST(Mdk88UnitBuffer, InterleavingCopies) {
  int16_t target[9] = {};
  Mdk88Utility_InterleavedFill(3, 4, target, 3);
  EXPECT_EQ(target[0] + target[3] + target[6], 12);
  EXPECT_EQ(target[1], 0);
  const int16_t source[3] = {1, 2, 3};
  Mdk88Utility_InterleavedWrite(3, source, target + 1, 3);
  EXPECT_EQ(target[7], 3);
  int16_t back[3];
  Mdk88Utility_InterleavedRead(3, target + 1, back, 3);
  EXPECT_EQ(back[2], 3);
}

}  // namespace
