/*
 * Copies samples between the program's per-slot arrays and one unit's interleaved rings, from the
 * client's side. Setup must come after the polling side has written the layout into the
 * descriptor. Synchronous slots move together and share one ring index per direction,
 * output_write_frame and input_read_frame. An asynchronous slot is skipped by those copies and
 * keeps its own position in the descriptor, moved by the Asynchronous calls.
 */
#include "acquisition/devices/mdk88/Mdk88UnitBufferClient.h"

#include "acquisition/devices/mdk88/Mdk88Status.h"

void Mdk88UnitBufferClient::Setup(Mdk88UnitDescriptor* descriptor, uint8_t* hostBuffer) {
  MDK88_REQUIRE(descriptor != nullptr && hostBuffer != nullptr);
  descriptor_ = descriptor;
  output_data_ = reinterpret_cast<int16_t*>(hostBuffer + descriptor->output_data_offset);
  input_data_ = reinterpret_cast<int16_t*>(hostBuffer + descriptor->input_data_offset);
}

int32_t Mdk88UnitBufferClient::DataOutputGetWriteAvailable() const {
  // One frame stays free, so that equal indices can mean empty. With a capacity of 1000, equal
  // indices give -1 + 1000 = 999 writable frames, and a write index one behind the read index
  // gives 0.
  int32_t n = Mdk88Acquire(descriptor_->output_read_frame) - descriptor_->output_write_frame - 1;
  if (n < 0) n += descriptor_->output_buffer_frames;
  return n;
}

int32_t Mdk88UnitBufferClient::DataOutputWrite(int32_t frames, const int16_t* const* slotData) {
  MDK88_REQUIRE(frames > 0 && slotData != nullptr);
  const int32_t toEnd = descriptor_->output_buffer_frames - descriptor_->output_write_frame;
  // Splits at the ring's end. With capacity 1000, write index 990 and 25 frames, the first block
  // takes 10 frames and sets the index to 0; the second takes 15 from source offset 10. The first
  // block is published before the second is copied, so the polling side may send it already.
  if (toEnd < frames) {
    DataOutputWriteBlock(toEnd, slotData, 0);
    return DataOutputWriteBlock(frames - toEnd, slotData, toEnd);
  }
  return DataOutputWriteBlock(frames, slotData, 0);
}

// The block must not run past the ring's end: the copy has no wrap of its own, and the index is
// only set to 0 when it reaches the capacity.
int32_t Mdk88UnitBufferClient::DataOutputWriteBlock(int32_t frames, const int16_t* const* slotData,
                                                    int32_t sourceOffset) {
  MDK88_REQUIRE(frames > 0 && slotData != nullptr && sourceOffset >= 0);
  Mdk88UnitDescriptor* d = descriptor_;
  const int32_t slots = d->output_active_slot_count;
  const int32_t w = d->output_write_frame;
  for (int32_t i = 0; i < slots; ++i) {
    // Leaves the slot's samples in the ring untouched; they come from AsynchronousOutputWrite or
    // from the fill value. A non-null array for such a slot is refused rather than ignored.
    if (d->output_slots[i].asynchronous) {
      MDK88_REQUIRE(slotData[i] == nullptr);
      continue;
    }
    MDK88_REQUIRE(slotData[i] != nullptr);
    Mdk88Utility_InterleavedWrite(frames, slotData[i] + sourceOffset, output_data_ + static_cast<int64_t>(w) * slots + i,
                                  slots);
  }
  int32_t next = w + frames;
  if (next >= d->output_buffer_frames) next = 0;
  // Must follow the copies: once the index is visible, the polling side may send these frames.
  Mdk88Release(d->output_write_frame, next);
  return next;
}

int32_t Mdk88UnitBufferClient::DataInputGetReadAvailable() const {
  // Equal indices give 0, an empty ring. After the writer has wrapped the difference is negative:
  // write index 20, read index 980 and capacity 1000 give 40.
  int32_t n = Mdk88Acquire(descriptor_->input_write_frame) - descriptor_->input_read_frame;
  if (n < 0) n += descriptor_->input_buffer_frames;
  return n;
}

int32_t Mdk88UnitBufferClient::DataInputRead(int32_t frames, int16_t* const* slotData) {
  MDK88_REQUIRE(frames > 0 && slotData != nullptr);
  const int32_t toEnd = descriptor_->input_buffer_frames - descriptor_->input_read_frame;
  // Same split as in DataOutputWrite, with the second part placed toEnd samples into each target
  // array.
  if (toEnd < frames) {
    DataInputReadBlock(toEnd, slotData, 0);
    return DataInputReadBlock(frames - toEnd, slotData, toEnd);
  }
  return DataInputReadBlock(frames, slotData, 0);
}

int32_t Mdk88UnitBufferClient::DataInputReadBlock(int32_t frames, int16_t* const* slotData, int32_t targetOffset) {
  MDK88_REQUIRE(frames > 0 && slotData != nullptr && targetOffset >= 0);
  Mdk88UnitDescriptor* d = descriptor_;
  const int32_t slots = d->input_active_slot_count;
  const int32_t r = d->input_read_frame;
  Mdk88Acquire(d->input_write_frame);  // the samples up to the published index are visible
  for (int32_t i = 0; i < slots; ++i) {
    if (d->input_slots[i].asynchronous) {
      MDK88_REQUIRE(slotData[i] == nullptr);
      continue;
    }
    MDK88_REQUIRE(slotData[i] != nullptr);
    Mdk88Utility_InterleavedRead(frames, input_data_ + static_cast<int64_t>(r) * slots + i, slotData[i] + targetOffset,
                                 slots);
  }
  int32_t next = r + frames;
  if (next >= d->input_buffer_frames) next = 0;
  // Hands the frames back to the polling side, which may overwrite them from now on, so it must
  // come after the copies.
  Mdk88Release(d->input_read_frame, next);
  return next;
}

// The slot's position is not changed here; after SetupAcquisition it starts at frame 0.
void Mdk88UnitBufferClient::AsynchronousOutputSet(int32_t slot, bool flag, int16_t fillValue) {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->output_active_slot_count);
  descriptor_->output_slots[slot].fill_value = fillValue;
  descriptor_->output_slots[slot].asynchronous = flag ? 1 : 0;
}

int32_t Mdk88UnitBufferClient::AsynchronousOutputGetAvailable(int32_t slot, int32_t* frames) const {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->output_active_slot_count && frames != nullptr);
  MDK88_REQUIRE(descriptor_->output_slots[slot].asynchronous);
  // Same rule as DataOutputGetWriteAvailable, but measured from the slot's own position instead of
  // the shared write index.
  int32_t n = Mdk88Acquire(descriptor_->output_read_frame) - descriptor_->output_slots[slot].position - 1;
  if (n < 0) n += descriptor_->output_buffer_frames;
  *frames = n;
  return n;
}

int32_t Mdk88UnitBufferClient::AsynchronousOutputWrite(int32_t slot, int32_t frames, const int16_t* data) {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->output_active_slot_count);
  MDK88_REQUIRE(frames > 0 && data != nullptr);
  Mdk88UnitDescriptor::OutputSlot& s = descriptor_->output_slots[slot];
  MDK88_REQUIRE(s.asynchronous);
  const int32_t slots = descriptor_->output_active_slot_count;
  const int32_t capacity = descriptor_->output_buffer_frames;
  int32_t position = s.position;
  for (int32_t i = 0; i < frames; ++i) {
    output_data_[static_cast<int64_t>(position) * slots + slot] = data[i];
    // Wraps inside the loop, so the data needs no split at the ring's end.
    if (++position == capacity) position = 0;
  }
  // Only the slot's position moves. The shared output_write_frame, which decides how many frames
  // are sent, stays with DataOutputWrite.
  Mdk88Release(s.position, position);
  return position;
}

void Mdk88UnitBufferClient::AsynchronousInputSet(int32_t slot, bool flag) {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->input_active_slot_count);
  descriptor_->input_slots[slot].asynchronous = flag ? 1 : 0;
}

int32_t Mdk88UnitBufferClient::AsynchronousInputGetAvailable(int32_t slot, int32_t* frames) const {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->input_active_slot_count && frames != nullptr);
  MDK88_REQUIRE(descriptor_->input_slots[slot].asynchronous);
  // Counts from the slot's own position, so it can differ from what DataInputGetReadAvailable
  // returns.
  int32_t n = Mdk88Acquire(descriptor_->input_write_frame) - descriptor_->input_slots[slot].position;
  if (n < 0) n += descriptor_->input_buffer_frames;
  *frames = n;
  return n;
}

int32_t Mdk88UnitBufferClient::AsynchronousInputRead(int32_t slot, int32_t frames, int16_t* data) {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->input_active_slot_count);
  MDK88_REQUIRE(frames > 0 && data != nullptr);
  Mdk88UnitDescriptor::InputSlot& s = descriptor_->input_slots[slot];
  MDK88_REQUIRE(s.asynchronous);
  const int32_t slots = descriptor_->input_active_slot_count;
  const int32_t capacity = descriptor_->input_buffer_frames;
  Mdk88Acquire(descriptor_->input_write_frame);
  // Takes the part up to the ring's end first, then the rest from frame 0: position 990, capacity
  // 1000 and 25 frames make 10 and 15.
  const int32_t first = frames < capacity - s.position ? frames : capacity - s.position;
  Mdk88Utility_InterleavedRead(first, input_data_ + static_cast<int64_t>(s.position) * slots + slot, data, slots);
  if (frames > first) Mdk88Utility_InterleavedRead(frames - first, input_data_ + slot, data + first, slots);
  // input_read_frame, from which the polling side works out its free space, is not moved by this
  // read.
  s.position = (s.position + frames) % capacity;
  return s.position;
}
