// Mdk88UnitBuffer: the polling side's view of one unit's ring buffers in a
// device session's host buffer, the shared descriptor at the start of that
// buffer, and the three interleaving copies.
//
// Host buffer of a session: one Mdk88UnitDescriptor per unit, then per unit
// an area of 4 x S + 8704 bytes: input ring (S samples), input padding (2048
// samples: takes a FIFO read's rounding to 4096 bytes past the ring's end),
// output command (512 bytes: a dovur's settings block), output ring (S
// samples, directly behind the command so both go in one transfer), spare
// (4096 bytes: what a rounded write reads past the output ring).
//
// Positions and counts are in frames (one sample per active slot,
// interleaved in slot order). Every ring index has one writer; the writer
// publishes an advanced index with release order after the samples it
// covers, and the reader reads the index with acquire order before them.
// Ring capacities are multiples of 4 frames; the output ring is never filled
// completely (equal indices mean empty).
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int32_t Mdk88_MAXIMUM_FRAME_SAMPLES = 16;
inline constexpr int32_t Mdk88_INPUT_PADDING_SAMPLES = 2048;
inline constexpr int32_t Mdk88_OUTPUT_COMMAND_SIZE = 512;
inline constexpr int32_t Mdk88_OUTPUT_SPARE_SIZE = 4096;

struct Mdk88UnitDescriptor {
  struct OutputSlot {
    int16_t fill_value;
    uint8_t asynchronous;
    int32_t position;
  };
  struct InputSlot {
    uint8_t asynchronous;
    int32_t position;
  };
  uint8_t output_underflow_detected;
  uint8_t input_overflow_detected;
  int32_t status;
  int32_t output_active_slot_count;
  int32_t output_frame_bytes;
  int32_t output_buffer_frames;
  int32_t output_read_frame;
  int32_t output_write_frame;
  int32_t input_active_slot_count;
  int32_t input_frame_bytes;
  int32_t input_buffer_frames;
  int32_t input_guard_frames;
  int32_t input_write_frame;
  int32_t input_read_frame;
  int32_t input_data_offset;
  int32_t input_data_samples;
  int32_t input_padding_samples;
  int32_t output_command_offset;
  int32_t output_command_size;
  int32_t output_data_offset;
  int32_t output_data_samples;
  OutputSlot output_slots[Mdk88_MAXIMUM_FRAME_SAMPLES];
  InputSlot input_slots[Mdk88_MAXIMUM_FRAME_SAMPLES];
};

// Shared fields of the descriptor are read and written through these.
template <typename T>
inline T Mdk88Acquire(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <typename T>
inline void Mdk88Release(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Stores `value` into `count` target samples, `increment` apart.
void Mdk88Utility_InterleavedFill(int32_t count, int16_t value, int16_t* target, int32_t increment);
// Copies `count` consecutive source samples to target samples `increment` apart.
void Mdk88Utility_InterleavedWrite(int32_t count, const int16_t* source, int16_t* target, int32_t increment);
// Copies `count` source samples `increment` apart to consecutive target samples.
void Mdk88Utility_InterleavedRead(int32_t count, const int16_t* source, int16_t* target, int32_t increment);

class Mdk88UnitBuffer {
 public:
  void SetupOffsets(int32_t descriptorOffset, int32_t inputDataOffset, int32_t inputDataSamples,
                    int32_t inputPaddingSamples, int32_t outputCommandOffset, int32_t outputCommandSize,
                    int32_t outputDataOffset, int32_t outputDataSamples);
  void SetupPointers(uint8_t* hostBuffer);
  // Slot counts 0 to 16 each; both 0 leave both rings empty.
  void SetupAcquisition(int32_t inputSlots, int32_t outputSlots);

  // Frames written by the client and not yet sent, up to the ring's end,
  // rounded down to a multiple of 4; *data the first of them.
  int32_t DataOutputGetFramesAvailable(int16_t** data, bool* wrap);
  int32_t DataOutputRead(int32_t frames);
  // Where and how many frames the polling side may write into the input ring.
  int16_t* DataInputGetAvailable(int32_t wanted, int32_t* frames, bool* wrap);
  int32_t DataInputWrite(int32_t frames);
  void AsynchronousOutputFill(int32_t maximum);
  void AsynchronousOutputFillSlot(int32_t slot, int32_t frames);

  int32_t DataOutputGetFramesCapacity() const { return descriptor_->output_buffer_frames; }
  int32_t DataInputGetFramesCapacity() const { return descriptor_->input_buffer_frames; }
  int16_t* DataInputGetBuffer() { return input_data_; }
  uint8_t* GetOutputCommand() { return output_command_; }
  int16_t* GetOutputData() { return output_data_; }

  void SetStatus(int32_t code) { Mdk88Release(descriptor_->status, code); }
  void SetInputOverflowDetected() { Mdk88Release(descriptor_->input_overflow_detected, uint8_t{1}); }
  void SetOutputUnderflowDetected() { Mdk88Release(descriptor_->output_underflow_detected, uint8_t{1}); }
  bool IsInputOverflowDetected() const { return Mdk88Acquire(descriptor_->input_overflow_detected) != 0; }
  bool IsOutputUnderflowDetected() const { return Mdk88Acquire(descriptor_->output_underflow_detected) != 0; }
  Mdk88UnitDescriptor* GetDescriptor() { return descriptor_; }

 private:
  int32_t unit_descriptor_offset_ = 0;
  int32_t input_buffer_data_offset_ = 0;
  int32_t input_buffer_data_samples_ = 0;
  int32_t input_buffer_padding_samples_ = 0;
  int32_t output_buffer_command_offset_ = 0;
  int32_t output_buffer_command_size_ = 0;
  int32_t output_buffer_data_offset_ = 0;
  int32_t output_buffer_data_samples_ = 0;
  Mdk88UnitDescriptor* descriptor_ = nullptr;
  int16_t* input_data_ = nullptr;
  int16_t* output_data_ = nullptr;
  uint8_t* output_command_ = nullptr;
};
