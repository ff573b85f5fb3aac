/*
 * Moves samples between one unit's FIFOs and the host buffer, and keeps the frame counts that
 * decide how much may move. The areas are laid out first, then an acquisition is set up, whose
 * frame sizes go to the buffer. A single acquisition is one command; a continuous one is armed,
 * started and polled. Each poll turns the unit's sequence count into frames ready and room left,
 * which the input and output steps use up block by block.
 */
#include "acquisition/devices/mdk88/Mdk88UnitSession.h"

#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88Unit.h"

namespace {
constexpr int32_t kBlockBytes = 16384;
// Whole 4096-byte transfers: 1632 bytes become 4096, and an exact multiple stays as it is.
int32_t RoundUpTransfer(int32_t bytes) {
  return (bytes + Mdk88_TRANSFER_SIZE - 1) / Mdk88_TRANSFER_SIZE * Mdk88_TRANSFER_SIZE;
}
}  // namespace

// With 3 samples a frame has 6 bytes and a group of four has 24, so the limit is 16384 - 16 =
// 16368. Frames above 4096 bytes would give 0.
int32_t Mdk88UnitSession::BlockLimit(int32_t frameBytes) {
  MDK88_REQUIRE(frameBytes > 0);
  return kBlockBytes - kBlockBytes % (4 * frameBytes);
}

// The order is input samples, padding, command block, output samples, spare. S counts 16-bit
// samples, so both sample areas together take 4 * S bytes. With the output right behind the
// command block, Dovur can pass settings and samples as one pointer.
void Mdk88UnitSession::SetupOffsets(Mdk88Unit* unit, int64_t* offset, int32_t descriptorOffset,
                                    int32_t bufferSamples) {
  MDK88_REQUIRE(unit != nullptr && offset != nullptr);
  MDK88_REQUIRE(*offset >= 0 && descriptorOffset >= 0 && bufferSamples >= 0);
  unit_ = unit;
  int32_t inputFifo = 0, outputFifo = 0;
  unit->GetFIFODepth(&inputFifo, &outputFifo);
  int64_t s = bufferSamples;
  if (inputFifo > s) s = inputFifo;
  if (outputFifo > s) s = outputFifo;
  const int64_t c = *offset;
  const int64_t command = c + 2 * s + 2 * Mdk88_INPUT_PADDING_SAMPLES;
  *offset = c + 4 * s + 2 * Mdk88_INPUT_PADDING_SAMPLES + Mdk88_OUTPUT_COMMAND_SIZE + Mdk88_OUTPUT_SPARE_SIZE;
  // The caller refuses a host buffer beyond 32-bit offsets before it uses
  // any of them; the casts below are then exact.
  if (*offset > INT32_MAX) return;
  buffer_.SetupOffsets(descriptorOffset, static_cast<int32_t>(c), static_cast<int32_t>(s),
                       Mdk88_INPUT_PADDING_SAMPLES, static_cast<int32_t>(command), Mdk88_OUTPUT_COMMAND_SIZE,
                       static_cast<int32_t>(command + Mdk88_OUTPUT_COMMAND_SIZE), static_cast<int32_t>(s));
}

int32_t Mdk88UnitSession::SetupAcquisition(int32_t entryCount, const int32_t* inputSlot1, const int32_t* inputSlot2,
                                           const int32_t* outputSlot1, const int32_t* outputSlot2,
                                           int32_t sequenceInterval, int32_t triggerMode) {
  Mdk88UnitStatus* status = unit_->GetUnitStatus();
  const int32_t result = status->SetupAcquisition(entryCount, inputSlot1, inputSlot2, outputSlot1, outputSlot2,
                                                  sequenceInterval, triggerMode);
  if (result != Mdk88Status::kOk) return result;
  buffer_.SetupAcquisition(status->acquisition_input_frame_samples, status->acquisition_output_frame_samples);
  sequence_count_ = 0;
  output_frames_sent_ = 0;
  input_frames_received_ = 0;
  output_room_ = 0;
  input_ready_ = 0;
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitSession::Dovur(int32_t writeFrames, int32_t readFrames) {
  MDK88_REQUIRE(writeFrames >= 0 && writeFrames <= buffer_.DataOutputGetFramesCapacity());
  MDK88_REQUIRE(readFrames >= 0 && readFrames <= buffer_.DataInputGetFramesCapacity());
  Mdk88UnitStatus* status = unit_->GetUnitStatus();
  // The delay is added after the capacity check: a request for 100 frames with a delay of 1 reads
  // 101, and the buffer is told 101. A pure write stays at 0.
  if (readFrames > 0) readFrames += status->sequence_counter_delay;
  const int32_t result = unit_->GetUnitCommand()->Dovur(status, writeFrames, buffer_.GetOutputCommand(), readFrames,
                                                        reinterpret_cast<uint8_t*>(buffer_.DataInputGetBuffer()));
  if (result != Mdk88Status::kOk) return result;
  if (readFrames > 0) buffer_.DataInputWrite(readFrames);
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitSession::ContinuousArm() {
  Mdk88UnitStatus* status = unit_->GetUnitStatus();
  sequence_count_ = 0;
  output_frames_sent_ = 0;
  input_frames_received_ = 0;
  input_ready_ = 0;
  clipping_ = 0;
  // The first fill leaves one FIFO frame free; later the room follows from the counts.
  // ContinuousStart needs this value, because SetupAcquisition leaves the room at 0.
  output_room_ = status->output_fifo_frames - 1;
  return unit_->GetUnitCommand()->ContinuousInitialize(status);
}

// Fills the output FIFO before the start command, so that samples are waiting when the unit begins
// to count. A failed fill leaves the unit unstarted.
int32_t Mdk88UnitSession::ContinuousStart() {
  const int32_t result = ContinuousOutput();
  if (result != Mdk88Status::kOk) return result;
  return unit_->GetUnitCommand()->ContinuousStart(unit_->GetUnitStatus());
}

int32_t Mdk88UnitSession::ContinuousStop() { return unit_->GetUnitCommand()->ContinuousStop(unit_->GetUnitStatus()); }

// Status runs first because it sets the room and the ready count for the other two steps. The
// first failure skips the rest, so an underflow with output pending also skips the input. An
// overflow is stored in the buffer, but the poll goes on.
int32_t Mdk88UnitSession::ContinuousPoll(int32_t clippingMask, int32_t* clipping) {
  int32_t result = ContinuousStatus(clippingMask, clipping);
  if (result == Mdk88Status::kOk) result = ContinuousOutput();
  if (result == Mdk88Status::kOk) result = ContinuousInput();
  if (result != Mdk88Status::kOk) buffer_.SetStatus(result);
  return result;
}

int32_t Mdk88UnitSession::ContinuousStatus(int32_t clippingMask, int32_t* clipping) {
  Mdk88UnitStatus* status = unit_->GetUnitStatus();
  uint64_t sequence = 0;
  int32_t state = 0, bits = 0;
  const int32_t result = unit_->GetUnitCommand()->ContinuousStatus(status, &sequence, &state, &bits);
  if (result != Mdk88Status::kOk) return result;
  sequence_count_ = sequence;
  // Bits gather across polls, and the mask is applied after the report. With mask 1 and bits 3 the
  // caller gets 3, then 1 on the next poll without new clipping.
  clipping_ |= static_cast<uint32_t>(bits);
  if (clipping != nullptr) *clipping = static_cast<int32_t>(clipping_);
  clipping_ &= static_cast<uint32_t>(clippingMask);
  if (state & 0x02) {
    buffer_.SetInputOverflowDetected();
    buffer_.SetStatus(Mdk88Status::kFifoOverflow);
  }
  if (state & 0x01) buffer_.SetOutputUnderflowDetected();
  if (!buffer_.IsInputOverflowDetected()) {
    // Unsigned 32-bit subtraction stays right across a wrap: a count of 0x100000005 with
    // 0xFFFFFFF0 received gives 21.
    int32_t lag = static_cast<int32_t>(static_cast<uint32_t>(sequence_count_) -
                                       static_cast<uint32_t>(input_frames_received_));
    // A lag equal to the depth already counts as overflow. Frames still held can be read: depth
    // 1000, lag 1200 and delay 1 leave 999 ready. After that the ready count only shrinks.
    if (lag >= status->input_fifo_frames) {
      buffer_.SetInputOverflowDetected();
      lag = status->input_fifo_frames;
    }
    input_ready_ = lag - status->sequence_counter_delay;
    if (input_ready_ < 0) input_ready_ = 0;
  }
  if (buffer_.IsOutputUnderflowDetected()) {
    output_room_ = 0;
  } else {
    // With a depth of 1000, 900 frames sent and a count of 300, 600 are ahead and 400 fit. At a
    // count of 900 nothing is ahead: that is an underflow, and the room stays 0.
    const int32_t ahead = static_cast<int32_t>(static_cast<uint32_t>(output_frames_sent_) -
                                               static_cast<uint32_t>(sequence_count_));
    output_room_ = status->output_fifo_frames - ahead;
    if (ahead <= 0) {
      buffer_.SetOutputUnderflowDetected();
      output_room_ = 0;
    }
  }
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitSession::ContinuousOutput() {
  if (unit_->GetUnitStatus()->acquisition_output_frame_samples <= 0) return Mdk88Status::kOk;
  bool wrap = false;
  do {
    int16_t* data = nullptr;
    int32_t n = buffer_.DataOutputGetFramesAvailable(&data, &wrap);
    if (n <= 0) return Mdk88Status::kOk;
    // Pending output after an underflow is the failure to report. (The room
    // is 0 after an underflow, so limiting by it first would hide it.)
    if (buffer_.IsOutputUnderflowDetected()) return Mdk88Status::kFifoUnderflow;
    if (n > output_room_) n = output_room_;
    // With 10 frames pending and room for 7, 4 go out and the rest waits.
    n = n / 4 * 4;
    if (n <= 0) return Mdk88Status::kOk;
    const int32_t result = ContinuousOutputWrite(n, data);
    if (result != Mdk88Status::kOk) return result;
    // The frames are released only after the whole run is written, since the blocks are sent
    // straight from the buffer's memory.
    output_frames_sent_ += n;
    buffer_.DataOutputRead(n);
    output_room_ -= n;
  } while (wrap && output_room_ > 0);
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitSession::ContinuousInput() {
  if (unit_->GetUnitStatus()->acquisition_input_frame_samples <= 0) return Mdk88Status::kOk;
  bool wrap = false;
  do {
    int32_t n = 0;
    int16_t* target = buffer_.DataInputGetAvailable(input_ready_, &n, &wrap);
    if (n <= 0) return Mdk88Status::kOk;
    const int32_t result = ContinuousInputRead(n, target);
    if (result != Mdk88Status::kOk) return result;
    input_frames_received_ += n;
    buffer_.DataInputWrite(n);
    input_ready_ -= n;
  } while (wrap && input_ready_ > 0);
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitSession::Blocks(int32_t frames, int32_t frameSamples, int16_t* data, bool input) {
  const int32_t frameBytes = 2 * frameSamples;
  const int32_t limit = BlockLimit(frameBytes);
  // 3000 frames of 6 bytes make 18000 bytes, moved as blocks of 16368 and 1632.
  int64_t remaining = static_cast<int64_t>(frames) * frameBytes;
  uint8_t* p = reinterpret_cast<uint8_t*>(data);
  while (remaining > 0) {
    const int32_t bytes = remaining >= limit ? limit : static_cast<int32_t>(remaining);
    int16_t* block = reinterpret_cast<int16_t*>(p);
    const int32_t result = input ? ContinuousInputReadBlock(bytes, block) : ContinuousOutputWriteBlock(bytes, block);
    if (result != Mdk88Status::kOk) return result;
    p += bytes;
    remaining -= bytes;
  }
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitSession::ContinuousInputRead(int32_t frames, int16_t* data) {
  return Blocks(frames, unit_->GetUnitStatus()->acquisition_input_frame_samples, data, true);
}

int32_t Mdk88UnitSession::ContinuousOutputWrite(int32_t frames, int16_t* data) {
  return Blocks(frames, unit_->GetUnitStatus()->acquisition_output_frame_samples, data, false);
}

int32_t Mdk88UnitSession::ContinuousInputReadBlock(int32_t bytes, int16_t* data) {
  Mdk88UnitStatus* status = unit_->GetUnitStatus();
  Mdk88UnitCommand* command = unit_->GetUnitCommand();
  // The unit gets the exact byte count first, because the read that follows is rounded up: 1632
  // data bytes use a transfer size of 4096.
  const int32_t result = command->SetDataTransferSize(status, bytes, 0);
  if (result != Mdk88Status::kOk) return result;
  return command->FIFORead(status, bytes, RoundUpTransfer(bytes), reinterpret_cast<uint8_t*>(data));
}

int32_t Mdk88UnitSession::ContinuousOutputWriteBlock(int32_t bytes, int16_t* data) {
  Mdk88UnitStatus* status = unit_->GetUnitStatus();
  Mdk88UnitCommand* command = unit_->GetUnitCommand();
  const int32_t result = command->SetDataTransferSize(status, bytes, 0);
  if (result != Mdk88Status::kOk) return result;
  return command->FIFOWrite(status, bytes, RoundUpTransfer(bytes), reinterpret_cast<uint8_t*>(data));
}
