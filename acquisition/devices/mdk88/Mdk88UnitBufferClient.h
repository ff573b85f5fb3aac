// Mdk88UnitBufferClient: the client side's view of one unit's rings: the
// program writes output frames into the output ring and reads input frames
// from the input ring, de-interleaving them into one array per slot. No
// operation checks the available counts: the caller asks first.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88UnitBuffer.h"

class Mdk88UnitBufferClient {
 public:
  void Setup(Mdk88UnitDescriptor* descriptor, uint8_t* hostBuffer);

  int32_t DataOutputGetWriteAvailable() const;
  // One source array per output slot (nullptr for an asynchronous slot);
  // returns the write index after the copy.
  int32_t DataOutputWrite(int32_t frames, const int16_t* const* slotData);
  int32_t DataOutputWriteBlock(int32_t frames, const int16_t* const* slotData, int32_t sourceOffset);
  int32_t DataInputGetReadAvailable() const;
  int32_t DataInputRead(int32_t frames, int16_t* const* slotData);
  int32_t DataInputReadBlock(int32_t frames, int16_t* const* slotData, int32_t targetOffset);

  void AsynchronousOutputSet(int32_t slot, bool flag, int16_t fillValue);
  int32_t AsynchronousOutputGetAvailable(int32_t slot, int32_t* frames) const;
  int32_t AsynchronousOutputWrite(int32_t slot, int32_t frames, const int16_t* data);
  void AsynchronousInputSet(int32_t slot, bool flag);
  int32_t AsynchronousInputGetAvailable(int32_t slot, int32_t* frames) const;
  int32_t AsynchronousInputRead(int32_t slot, int32_t frames, int16_t* data);

  int32_t GetStatus() const { return Mdk88Acquire(descriptor_->status); }
  int32_t GetInputSlotCount() const { return descriptor_->input_active_slot_count; }
  int32_t GetOutputSlotCount() const { return descriptor_->output_active_slot_count; }
  int32_t GetInputBufferFrames() const { return descriptor_->input_buffer_frames; }
  int32_t GetOutputBufferFrames() const { return descriptor_->output_buffer_frames; }

 private:
  Mdk88UnitDescriptor* descriptor_ = nullptr;
  int16_t* output_data_ = nullptr;
  int16_t* input_data_ = nullptr;
};
