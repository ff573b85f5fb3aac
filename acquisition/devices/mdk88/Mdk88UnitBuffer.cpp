/*
 * Moves the polling side's positions through one unit's input and output rings and fills in the
 * descriptor that the client side reads. SetupOffsets comes first, then SetupPointers, which uses
 * the offsets, then SetupAcquisition, which uses the descriptor. During a run a Get call reports a
 * contiguous stretch of ring, the caller moves the samples, and DataOutputRead or DataInputWrite
 * publishes the advanced index. Output slots marked asynchronous are topped up with their fill
 * value by AsynchronousOutputFill.
 */
#include "acquisition/devices/mdk88/Mdk88UnitBuffer.h"

#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Status.h"

// Callers pass a target already shifted to the slot and the slot count as increment: count 3 with
// increment 4 writes target[0], target[4] and target[8].
void Mdk88Utility_InterleavedFill(int32_t count, int16_t value, int16_t* target, int32_t increment) {
  MDK88_REQUIRE(count > 0 && target != nullptr && increment > 0);
  for (int32_t i = 0; i < count; ++i) target[static_cast<int64_t>(i) * increment] = value;
}

void Mdk88Utility_InterleavedWrite(int32_t count, const int16_t* source, int16_t* target, int32_t increment) {
  MDK88_REQUIRE(count > 0 && source != nullptr && target != nullptr && increment > 0);
  // With a single slot the samples are adjacent, so a block copy gives the same result. Source and
  // target must not overlap.
  if (increment == 1) {
    std::memcpy(target, source, static_cast<size_t>(count) * 2);
    return;
  }
  for (int32_t i = 0; i < count; ++i) target[static_cast<int64_t>(i) * increment] = source[i];
}

void Mdk88Utility_InterleavedRead(int32_t count, const int16_t* source, int16_t* target, int32_t increment) {
  MDK88_REQUIRE(count > 0 && source != nullptr && target != nullptr && increment > 0);
  if (increment == 1) {
    std::memcpy(target, source, static_cast<size_t>(count) * 2);
    return;
  }
  for (int32_t i = 0; i < count; ++i) target[i] = source[static_cast<int64_t>(i) * increment];
}

void Mdk88UnitBuffer::SetupOffsets(int32_t descriptorOffset, int32_t inputDataOffset, int32_t inputDataSamples,
                                   int32_t inputPaddingSamples, int32_t outputCommandOffset,
                                   int32_t outputCommandSize, int32_t outputDataOffset, int32_t outputDataSamples) {
  MDK88_REQUIRE(descriptorOffset >= 0 && inputDataOffset >= 0);
  MDK88_REQUIRE(inputDataSamples > 0 && inputPaddingSamples >= 0);
  MDK88_REQUIRE(outputCommandOffset >= 0 && outputCommandSize > 0);
  // Offset 0 is refused here, unlike for the other areas, because the command block lies ahead of
  // the output ring.
  MDK88_REQUIRE(outputDataOffset > 0 && outputDataSamples > 0);
  unit_descriptor_offset_ = descriptorOffset;
  input_buffer_data_offset_ = inputDataOffset;
  input_buffer_data_samples_ = inputDataSamples;
  input_buffer_padding_samples_ = inputPaddingSamples;
  output_buffer_command_offset_ = outputCommandOffset;
  output_buffer_command_size_ = outputCommandSize;
  output_buffer_data_offset_ = outputDataOffset;
  output_buffer_data_samples_ = outputDataSamples;
}

void Mdk88UnitBuffer::SetupPointers(uint8_t* host) {
  MDK88_REQUIRE(host != nullptr);
  descriptor_ = reinterpret_cast<Mdk88UnitDescriptor*>(host + unit_descriptor_offset_);
  input_data_ = reinterpret_cast<int16_t*>(host + input_buffer_data_offset_);
  output_data_ = reinterpret_cast<int16_t*>(host + output_buffer_data_offset_);
  output_command_ = host + output_buffer_command_offset_;
  Mdk88UnitDescriptor* d = descriptor_;
  // The layout is stored as byte offsets, not pointers: the client adds them to the host buffer
  // address it is given.
  d->input_data_offset = input_buffer_data_offset_;
  d->input_data_samples = input_buffer_data_samples_;
  d->input_padding_samples = input_buffer_padding_samples_;
  d->output_command_offset = output_buffer_command_offset_;
  d->output_command_size = output_buffer_command_size_;
  d->output_data_offset = output_buffer_data_offset_;
  d->output_data_samples = output_buffer_data_samples_;
}

void Mdk88UnitBuffer::SetupAcquisition(int32_t inputSlots, int32_t outputSlots) {
  MDK88_REQUIRE(inputSlots >= 0 && inputSlots <= Mdk88_MAXIMUM_FRAME_SAMPLES);
  MDK88_REQUIRE(outputSlots >= 0 && outputSlots <= Mdk88_MAXIMUM_FRAME_SAMPLES);
  // A unit without any slot (a unit of the device that carries no channel
  // in this acquisition) gets two empty rings and moves no samples.
  Mdk88UnitDescriptor* d = descriptor_;
  d->output_underflow_detected = 0;
  d->input_overflow_detected = 0;
  d->status = 0;
  d->output_active_slot_count = outputSlots;
  d->input_active_slot_count = inputSlots;
  if (outputSlots > 0) {
    // Rounded down to a multiple of 4 frames: 4096 samples in 3 slots give 1365, hence 1364
    // frames. Samples left over at the end stay unused.
    d->output_buffer_frames = output_buffer_data_samples_ / outputSlots / 4 * 4;
    d->output_frame_bytes = 2 * outputSlots;
  } else {
    d->output_buffer_frames = 0;
    d->output_frame_bytes = 0;
  }
  if (inputSlots > 0) {
    d->input_buffer_frames = input_buffer_data_samples_ / inputSlots / 4 * 4;
    d->input_frame_bytes = 2 * inputSlots;
    // Length, in frames, of what a rounded-up transfer may write past the frames asked for. The
    // added frame covers the remainder of the division: 2048 samples in 3 slots give 682 + 1 =
    // 683.
    d->input_guard_frames = input_buffer_padding_samples_ / inputSlots + 1;
  } else {
    d->input_buffer_frames = 0;
    d->input_frame_bytes = 0;
    d->input_guard_frames = 0;
  }
  // Clears flags, fill values and positions, so asynchronous slots have to be marked after this
  // call.
  for (int32_t i = 0; i < Mdk88_MAXIMUM_FRAME_SAMPLES; ++i) {
    d->input_slots[i] = {0, 0};
    d->output_slots[i] = {0, 0, 0};
  }
  // These are plain stores that make both rings empty, so neither side may be moving samples now.
  d->output_read_frame = 0;
  d->output_write_frame = 0;
  d->input_write_frame = 0;
  d->input_read_frame = 0;
  std::atomic_thread_fence(std::memory_order_release);
}

int32_t Mdk88UnitBuffer::DataOutputGetFramesAvailable(int16_t** data, bool* wrap) {
  MDK88_REQUIRE(data != nullptr && wrap != nullptr);
  Mdk88UnitDescriptor* d = descriptor_;
  const int32_t r = d->output_read_frame;
  // The read index is advanced on this side only; the write index comes from the client, and
  // acquiring it makes the samples before it visible.
  const int32_t w = Mdk88Acquire(d->output_write_frame);
  *data = output_data_ + static_cast<int64_t>(r) * d->output_active_slot_count;
  int32_t n;
  if (w >= r) {
    n = w - r;
    *wrap = false;
  } else {
    // The client has wrapped: only the stretch up to the ring's end is contiguous, and more may
    // follow from frame 0.
    n = d->output_buffer_frames - r;
    *wrap = true;
  }
  // One to three leftover frames wait for a later call.
  return n / 4 * 4;
}

int32_t Mdk88UnitBuffer::DataOutputRead(int32_t frames) {
  MDK88_REQUIRE(frames > 0);
  Mdk88UnitDescriptor* d = descriptor_;
  int32_t r = d->output_read_frame + frames;
  // A caller that takes no more than the reported stretch can reach the end but not pass it, so
  // the end simply becomes 0.
  if (r >= d->output_buffer_frames) r = 0;
  Mdk88Release(d->output_read_frame, r);
  return r;
}

int16_t* Mdk88UnitBuffer::DataInputGetAvailable(int32_t wanted, int32_t* frames, bool* wrap) {
  MDK88_REQUIRE(frames != nullptr && wrap != nullptr);
  Mdk88UnitDescriptor* d = descriptor_;
  const int32_t r = Mdk88Acquire(d->input_read_frame);
  const int32_t w = d->input_write_frame;
  bool wrapped = false;
  int32_t space;
  if (r > w) {
    // One frame is held back so that a full ring does not look empty, and the guard keeps a
    // rounded-up transfer off unread frames. With r = 1000, w = 200 and a guard of 683, 116 frames
    // remain.
    space = r - w - d->input_guard_frames - 1;
    if (space < 0) space = 0;
  } else {
    space = d->input_buffer_frames - w;
    // Filling to the end would wrap w to 0, equal to r, and the full ring would read as empty. No
    // guard is subtracted in this branch, as the padding behind the ring takes the excess. With
    // capacity 0 the result is -1, which the division below turns into 0.
    if (r == 0) {
      space -= 1;
    } else {
      wrapped = true;
    }
  }
  space = space / 4 * 4;
  wanted = wanted / 4 * 4;
  // Wrap is reported only when the ring's end cut the request short.
  if (space < wanted) {
    *frames = space;
    *wrap = wrapped;
  } else {
    *frames = wanted;
    *wrap = false;
  }
  return input_data_ + static_cast<int64_t>(w) * d->input_active_slot_count;
}

int32_t Mdk88UnitBuffer::DataInputWrite(int32_t frames) {
  MDK88_REQUIRE(frames > 0);
  Mdk88UnitDescriptor* d = descriptor_;
  int32_t w = d->input_write_frame + frames;
  if (w >= d->input_buffer_frames) w = 0;
  Mdk88Release(d->input_write_frame, w);
  return w;
}

void Mdk88UnitBuffer::AsynchronousOutputFill(int32_t maximum) {
  MDK88_REQUIRE(maximum > 0);
  Mdk88UnitDescriptor* d = descriptor_;
  for (int32_t slot = 0; slot < d->output_active_slot_count; ++slot) {
    if (!d->output_slots[slot].asynchronous) continue;
    // How far the slot is already filled ahead of the read index. Position 10, read index 1350 and
    // capacity 1364 give -1340 + 1364 = 24; with a maximum of 100, 76 more frames are filled.
    int32_t ahead = d->output_slots[slot].position - Mdk88Acquire(d->output_read_frame);
    if (ahead < 0) ahead += d->output_buffer_frames;
    if (maximum - ahead > 0) AsynchronousOutputFillSlot(slot, maximum - ahead);
  }
}

void Mdk88UnitBuffer::AsynchronousOutputFillSlot(int32_t slot, int32_t frames) {
  MDK88_REQUIRE(slot >= 0 && slot < descriptor_->output_active_slot_count && frames > 0);
  Mdk88UnitDescriptor* d = descriptor_;
  Mdk88UnitDescriptor::OutputSlot& s = d->output_slots[slot];
  const int32_t slots = d->output_active_slot_count;
  // Splits the fill at the ring's end. Only one wrap is handled, so frames must not exceed the
  // capacity.
  const int32_t first = frames < d->output_buffer_frames - s.position ? frames : d->output_buffer_frames - s.position;
  Mdk88Utility_InterleavedFill(first, s.fill_value, output_data_ + static_cast<int64_t>(s.position) * slots + slot,
                               slots);
  if (frames > first) Mdk88Utility_InterleavedFill(frames - first, s.fill_value, output_data_ + slot, slots);
  s.position = (s.position + frames) % d->output_buffer_frames;
}
