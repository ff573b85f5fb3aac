// Mdk88UnitSession: the part of an open device session that belongs to one
// unit: lays out the unit's areas in the host buffer, sets up acquisitions,
// runs a vivero acquisition (one write, one read) and, during continuous
// acquisition, moves samples between the unit's FIFOs and the host rings,
// detecting input overflow and output underflow. No memory is allocated
// while polling.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88UnitBuffer.h"

class Mdk88Unit;

class Mdk88UnitSession {
 public:
  // Lays out the unit's areas from *offset on and advances it. S is the
  // largest of bufferSamples and the unit's FIFO depths. Offsets are 64-bit
  // so that an oversized request is seen by the caller, not wrapped.
  void SetupOffsets(Mdk88Unit* unit, int64_t* offset, int32_t descriptorOffset, int32_t bufferSamples);
  void SetupPointers(uint8_t* hostBuffer) { buffer_.SetupPointers(hostBuffer); }
  int32_t SetupAcquisition(int32_t entryCount, const int32_t* inputSlot1, const int32_t* inputSlot2,
                           const int32_t* outputSlot1, const int32_t* outputSlot2, int32_t sequenceInterval,
                           int32_t triggerMode);
  int32_t Dovur(int32_t writeFrames, int32_t readFrames);
  int32_t ContinuousArm();
  int32_t ContinuousStart();
  int32_t ContinuousStop();
  int32_t ContinuousPoll(int32_t clippingMask, int32_t* clipping);
  int32_t ContinuousStatus(int32_t clippingMask, int32_t* clipping);
  int32_t ContinuousOutput();
  int32_t ContinuousInput();
  int32_t ContinuousInputRead(int32_t frames, int16_t* data);
  int32_t ContinuousOutputWrite(int32_t frames, int16_t* data);
  int32_t ContinuousInputReadBlock(int32_t bytes, int16_t* data);
  int32_t ContinuousOutputWriteBlock(int32_t bytes, int16_t* data);

  Mdk88Unit* GetUnit() { return unit_; }
  Mdk88UnitBuffer* GetBuffer() { return &buffer_; }
  int32_t GetOutputRoom() const { return output_room_; }
  int32_t GetInputReady() const { return input_ready_; }

  // The largest multiple of four frames of `frameBytes` within 16384 bytes.
  static int32_t BlockLimit(int32_t frameBytes);

 private:
  // Moves `frames` frames in blocks of at most 16384 bytes (whole groups of
  // four frames); the first failing block ends it.
  int32_t Blocks(int32_t frames, int32_t frameSamples, int16_t* data, bool input);

  Mdk88Unit* unit_ = nullptr;
  Mdk88UnitBuffer buffer_;
  uint64_t sequence_count_ = 0;
  int64_t output_frames_sent_ = 0;
  int64_t input_frames_received_ = 0;
  int32_t output_room_ = 0;
  int32_t input_ready_ = 0;
  uint32_t clipping_ = 0;
};
