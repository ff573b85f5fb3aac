/*
 * Turns unit transactions into HTML fragments in file_, decoding raw register blocks into readable
 * values. The entry methods share one frame: Begin checks the unit and the file and opens a
 * paragraph with the device, unit and error, the method writes its own part and closes that
 * paragraph, and End flushes. Small helpers format the numbers with std::to_chars, and the tables
 * of bit names are indexed by bit number. Open must succeed before an entry is logged; Close ends
 * the document.
 */
#include "acquisition/devices/mdk88/Mdk88DataLogger.h"

#include <charconv>
#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

using namespace Mdk88Wire;

namespace {

// Locale-independent formatting of the log's numbers.
void Put(std::FILE* f, const char* text) { std::fputs(text, f); }

// Pads on the left to at least width characters; a longer text is written whole, never cut. The
// text is given by two pointers because to_chars adds no terminating zero.
void Padded(std::FILE* f, const char* begin, const char* end, int32_t width) {
  for (int64_t n = end - begin; n < width; ++n) std::fputc(' ', f);
  std::fwrite(begin, 1, static_cast<size_t>(end - begin), f);
}

// An int64_t needs at most 20 characters with its sign, so the 24-byte buffer cannot run out and
// r.ec needs no test.
void Int(std::FILE* f, int64_t value) {  // %d
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::fwrite(buffer, 1, static_cast<size_t>(r.ptr - buffer), f);
}

// Pads with zeros up to digits, which is a minimum and not a limit: with two digits, 5 gives 05
// and 0x123 gives 123. Letters come out in lower case.
void Hex(std::FILE* f, uint32_t value, int32_t digits) {  // %x, %02x, %04x
  char buffer[16];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  for (int64_t n = r.ptr - buffer; n < digits; ++n) std::fputc('0', f);
  std::fwrite(buffer, 1, static_cast<size_t>(r.ptr - buffer), f);
}

void Fixed(std::FILE* f, double value, int32_t width, int32_t decimals) {  // %W.Df
  // The largest double has 309 digits before the point, so 400 bytes leave room for a sign, the
  // point and the few decimals asked for here.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // If the conversion fails, the text is taken as empty and only width blanks are written.
  Padded(f, buffer, r.ec == std::errc() ? r.ptr : buffer, width);
}

// Six significant digits with trailing zeros dropped: 0.00123456789 is written as 0.00123457 and
// 1.0 as 1.
void General(std::FILE* f, double value) {  // %g
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  std::fwrite(buffer, 1, static_cast<size_t>(r.ptr - buffer), f);
}

// Lists the set bits from 0 to 7, each with its number and its name from texts; higher bits are
// ignored. The value 0x12 lists bits 1 and 4.
void Bits(std::FILE* f, int32_t value, const char* const texts[8]) {
  for (int bit = 0; bit < 8; ++bit) {
    if ((value >> bit) & 1) {
      Put(f, " bit ");
      Int(f, bit);
      Put(f, " <em>");
      Put(f, texts[bit]);
      Put(f, "</em>");
    }
  }
}

// " bytes <em>%d samples %d frames" when there are samples and frames, else
// nothing; true when written.
bool SamplesAndFrames(std::FILE* f, int32_t size, int32_t frameSamples) {
  // A frame length of zero would divide by zero below. That case and an empty or negative size
  // write nothing, and the callers then end the line without samples.
  if (size <= 0 || frameSamples <= 0) return false;
  Put(f, " bytes <em>");
  Int(f, size / 2);
  Put(f, " samples ");
  // Two bytes make a sample, and both divisions round down: 1000 bytes at 16 samples per frame
  // give 500 samples and 31 frames.
  Int(f, (size / 2) / frameSamples);
  Put(f, " frames");
  return true;
}

// "<li>Read size %d bytes <em>%d samples %d frames (at %d samples/frame)</em></li>\n"
void SizeLine(std::FILE* f, const char* what, int32_t size, int32_t frameSamples) {
  Put(f, "<li>");
  Put(f, what);
  Put(f, " size ");
  Int(f, size);
  // A true result leaves an em element open, which the text written in this branch has to close.
  if (SamplesAndFrames(f, size, frameSamples)) {
    Put(f, " (at ");
    Int(f, frameSamples);
    Put(f, " samples/frame)</em></li>\n");
  } else {
    Put(f, " bytes</li>\n");
  }
}

// Entry n names bit n, so the order must follow the register, and Bits expects eight entries.
const char* const kControlBits[8] = {"Master reset",
                                     "Start acquisition internal trigger",
                                     "Start acquisition external trigger",
                                     "External trigger reset",
                                     "Enable sampling interval counter",
                                     "ADC7 from main board multiplexer",
                                     "Stop acquisition",
                                     "FIFO reset"};
// Entry n names bit n of the status byte, which RecordingStatus takes from block[8].
const char* const kStatusBits[8] = {"Output FIFO underflow", "Input FIFO overflow", "Acquisition running",
                                    "External trigger",      "External sync trigger", "Undefined",
                                    "Undefined ",            "Undefined"};
// Entry n names bit n of the clipping byte, which RecordingStatus takes from block[9].
const char* const kClippingBits[8] = {"Board 1",   "Board 2",    "Board 3",  "Board 4",
                                      "Undefined", "Undefined", "Undefined ", "Undefined"};

}  // namespace

int32_t Mdk88DataLogger::Open(const char* path) {
  MDK88_REQUIRE(path != nullptr && path[0] != 0);
  // Gives a log that is still open its closing tags before file_ is overwritten; without this the
  // old handle would leak.
  Close();
  // Mode w empties an existing file of that name.
  file_ = std::fopen(path, "w");
  if (file_ == nullptr) return Mdk88Status::kLogFileNotCreated;
  Put(file_, "<html><head><title>Mdk88 data log</title></head><body>\n");
  std::fflush(file_);
  return Mdk88Status::kOk;
}

void Mdk88DataLogger::Close() {
  // A null file_ marks the closed state, so the destructor can call this after an explicit Close.
  if (file_ == nullptr) return;
  Put(file_, "</body></html>");
  std::fclose(file_);
  file_ = nullptr;
}

// Leaves the paragraph open: the calling method must write the closing p tag. A status of 0 adds
// no error text.
void Mdk88DataLogger::Begin(int32_t status, const Mdk88UnitStatus* unit) {
  MDK88_REQUIRE(unit != nullptr);
  MDK88_REQUIRE(file_ != nullptr);
  Put(file_, "<p>Device ");
  Put(file_, unit->device_serial_number);
  Put(file_, " unit ");
  Int(file_, unit->unit_index);
  Put(file_, " ");
  if (status != 0) {
    Put(file_, "<strong>error ");
    Int(file_, status);
    Put(file_, " </strong> ");
  }
}

// Flushing after each entry hands it to the operating system, so a later crash of the process does
// not lose it.
void Mdk88DataLogger::End() { std::fflush(file_); }

// Works on the low byte only, both for the hexadecimal value and for the list of bits.
void Mdk88DataLogger::DecodeControlRegister(std::FILE* f, int32_t control) {
  Put(f, "<li>Control register 0x");
  Hex(f, static_cast<uint32_t>(control & 0xFF), 2);
  Put(f, "</li>\n");
  Bits(f, control & 0xFF, kControlBits);
}

void Mdk88DataLogger::DecodeSequenceEntry(std::FILE* f, int32_t number, uint16_t v) {
  // The end marker must be tested first: split into fields, 0xFFFF would read as an entry with
  // ADC6, ADC7 and two undefined DACs.
  if (v == 0xFFFF) {
    Put(f, "<li>Sequence entry ");
    Int(f, number);
    Put(f, " value 0x");
    Hex(f, v, 4);
    Put(f, " <em>terminate</em></li>\n");
    return;
  }
  // Codes 0 to 3 print nothing; 4 to 7 name the channels, the even ones for chip 0 and, in the
  // next table, the odd ones for chip 1.
  static const char* const kChip0[8] = {"", "", "", "", " ADC0 (chip 0)", " ADC2 (chip 0)", " ADC4 (chip 0)",
                                        " ADC6 (chip 0)"};
  static const char* const kChip1[8] = {"", "", "", "", " ADC1 (chip 1)", " ADC3 (chip 1)", " ADC5 (chip 1)",
                                        " ADC7 (chip 1)"};
  static const char* const kOutput[8] = {" DAC0", " DAC1", " DAC2", " DAC3", " DAC4", " User digital output",
                                         " QOR digital output", ""};
  // The field is four bits wide but the table has eight entries, so codes 8 to 15 must not index
  // it. Code 7 prints nothing.
  auto output = [](int32_t code) { return code < 8 ? kOutput[code] : " <strong>DAC undefined</strong> "; };
  Put(f, "<li>Sequence entry ");
  Int(f, number);
  Put(f, " value ");
  Hex(f, v, 4);
  Put(f, "<em>");
  // From the lowest bit up: three bits for chip 0, three for chip 1, two digital input flags and
  // two four-bit output codes. For example 0x216C gives ADC0, ADC3, the user digital input, DAC1
  // and DAC2.
  Put(f, kChip0[v & 7]);
  Put(f, kChip1[(v >> 3) & 7]);
  Put(f, (v & 0x40) ? " User digital input" : "");
  Put(f, (v & 0x80) ? " QOR digital input" : "");
  Put(f, output((v >> 8) & 15));
  Put(f, output((v >> 12) & 15));
  Put(f, "</em></li>\n");
}

void Mdk88DataLogger::ControlWrite(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  Begin(status, unit);
  // The first byte is the high one; the top four bits are the channel and the lower twelve the
  // data. Bytes 0x38 and 0x00 make 0x3800, which is channel 3 with data 2048.
  const int32_t value = (block[0] << 8) | block[1];
  Put(file_, "Control write: value ");
  Int(file_, value);
  Put(file_, "</p><ul>\n<li>Channel ");
  Int(file_, (value >> 12) & 15);
  Put(file_, "</li>\n<li>Data ");
  Int(file_, value & 0xFFF);
  Put(file_, " <em>potential ");
  // Scales 4096 steps to 5 V: data 2048 gives 2.500 and the largest value, 4095, gives 4.999.
  Fixed(file_, (value & 0xFFF) / 4096.0 * 5.0, 6, 3);
  Put(file_, "V</em></li></ul>\n");
  End();
}

void Mdk88DataLogger::RecordingControl(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  // Codes 0 and 3 share one name.
  static const char* const kNames[4] = {"reset", "start", "stop", "reset"};
  Begin(status, unit);
  Put(file_, "Recording control</p><ul>\n<li>Operation code ");
  Int(file_, block[0]);
  Put(file_, " <em>");
  // The test keeps a code above 3 from reading past the four names.
  Put(file_, block[0] <= 3 ? kNames[block[0]] : "<strong>undefined</strong>");
  Put(file_, "</em></li>\n");
  DecodeControlRegister(file_, block[1]);
  Put(file_, "</ul>\n");
  End();
}

// Offsets read from the block: the sizes at 0 and 4, the interval at 8, the sequence entries from
// 10 to 25, their count at 26 and the control register at 34. The frame lengths come from the
// unit, not from the block.
void Mdk88DataLogger::RecordingSettings(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  Begin(status, unit);
  Put(file_, "Recording settings</p><ul>\n");
  SizeLine(file_, "Read", static_cast<int32_t>(Get32(block)), unit->acquisition_input_frame_samples);
  SizeLine(file_, "Write", static_cast<int32_t>(Get32(block + 4)), unit->acquisition_output_frame_samples);
  const int32_t interval = Get16(block + 8);
  Put(file_, "<li>Frame interval ");
  Int(file_, interval);
  // The interval counts from 1 in steps of 0.005 ms: 1 gives 0.000 ms and 201 gives 1.000 ms. Zero
  // is handled apart, since the formula would make it negative.
  if (interval > 0) {
    Put(file_, " <em>");
    Fixed(file_, (interval - 1) * 0.005, 9, 3);
    Put(file_, "ms</em></li>\n");
  } else {
    Put(file_, " <em>no delay</em></li>\n");
  }
  Put(file_, "<li>Sequence count ");
  Int(file_, static_cast<int32_t>(Get32(block + 26)));
  Put(file_, "</li>\n");
  DecodeControlRegister(file_, block[34]);
  // The entries lie in the block in reverse order: entry 1 is at offset 24 and entry 8 at offset
  // 10.
  for (int32_t n = 1; n <= 8; ++n) DecodeSequenceEntry(file_, n, Get16(block + 26 - 2 * n));
  Put(file_, "<li>Acquisition input frame samples ");
  Int(file_, unit->acquisition_input_frame_samples);
  Put(file_, "</li>\n<li>Acquisition output frame samples ");
  Int(file_, unit->acquisition_output_frame_samples);
  Put(file_, "</li>\n</ul>\n");
  End();
}

void Mdk88DataLogger::RecordingStatus(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  Begin(status, unit);
  Put(file_, "Recording status</p><ul>\n<li>Sequence ");
  // The 64-bit count goes through double to use the padded output; whole numbers stay exact up to
  // 2 to the power 53.
  Fixed(file_, static_cast<double>(Get64(block)), 11, 0);
  Put(file_, " samples</li>\n<li>Status 0x");
  Hex(file_, block[8], 2);
  Bits(file_, block[8], kStatusBits);
  Put(file_, "</li>\n<li>Clipping 0x");
  Hex(file_, block[9], 2);
  Bits(file_, block[9], kClippingBits);
  Put(file_, "</li>\n</ul>\n");
  End();
}

void Mdk88DataLogger::DataTransferSize(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  Begin(status, unit);
  const int32_t size = static_cast<int32_t>(Get32(block));
  Put(file_, "Data transfer size</p><ul>\n<li>Data size ");
  Int(file_, size);
  Put(file_, " bytes <em>");
  Int(file_, size / 2);
  Put(file_, " samples</em></li>\n");
  // The same size is shown in read frames and in write frames, each only when the unit has that
  // frame length, which also avoids a division by zero. With 8 samples per frame, 1024 bytes are
  // 512 samples or 64 frames.
  if (unit->acquisition_input_frame_samples > 0) {
    Put(file_, "<li><em>");
    Int(file_, (size / 2) / unit->acquisition_input_frame_samples);
    Put(file_, " read frames</em></li>\n");
  }
  if (unit->acquisition_output_frame_samples > 0) {
    Put(file_, "<li><em>");
    Int(file_, (size / 2) / unit->acquisition_output_frame_samples);
    Put(file_, " write frames</em></li>\n");
  }
  const uint16_t address = Get16(block + 4);
  Put(file_, "<li>Data address ");
  Int(file_, address);
  Put(file_, " bytes <em>0x");
  Hex(file_, address, 1);
  Put(file_, "</em></li>\n");
  // Here a zero byte means locked, while byte 7 adds a line only when it is not zero.
  Put(file_, block[6] != 0 ? "<li><em>unlocked</em></li>\n" : "<li><em>locked</em></li>\n");
  if (block[7] != 0) Put(file_, "<li><em>port E enabled</em></li>\n");
  Put(file_, "</ul>\n");
  End();
}

// Common part of DataOutput and DataInput. transferSize is written as a plain byte count; dataSize
// is also given in samples and frames when it and frameSamples are positive.
void Mdk88DataLogger::DataTransfer(const char* direction, int32_t status, const Mdk88UnitStatus* unit,
                                   int32_t dataSize, int32_t transferSize, int32_t frameSamples) {
  Begin(status, unit);
  Put(file_, "Data ");
  Put(file_, direction);
  Put(file_, " transfer size ");
  Int(file_, transferSize);
  Put(file_, " bytes ");
  Put(file_, direction);
  Put(file_, " ");
  Int(file_, dataSize);
  if (SamplesAndFrames(file_, dataSize, frameSamples)) {
    Put(file_, "</em></p>\n");
  } else {
    Put(file_, " bytes</p>\n");
  }
  End();
}

void Mdk88DataLogger::DataOutput(int32_t status, const Mdk88UnitStatus* unit, int32_t dataSize,
                                 int32_t transferSize) {
  // Begin checks the unit too, but the frame length is read from it before Begin runs.
  MDK88_REQUIRE(unit != nullptr);
  DataTransfer("output", status, unit, dataSize, transferSize, unit->acquisition_output_frame_samples);
}

void Mdk88DataLogger::DataInput(int32_t status, const Mdk88UnitStatus* unit, int32_t dataSize,
                                int32_t transferSize) {
  // Needed ahead of Begin for the same reason as in DataOutput: the argument list already
  // dereferences unit.
  MDK88_REQUIRE(unit != nullptr);
  DataTransfer("input", status, unit, dataSize, transferSize, unit->acquisition_input_frame_samples);
}

// Positions are hexadecimal and columns must be positive, or the row loop would not advance. With
// 20 bytes in 16 columns the rows are labelled 0 and 10, and the second row ends in 12 empty
// cells. A size of 0 leaves only the head.
void Mdk88DataLogger::ByteTable(std::FILE* f, const uint8_t* bytes, int32_t size, int32_t columns) {
  Put(f, "<table border=\"no\"><thead><tr><td>Position</td>");
  for (int32_t c = 0; c < columns; ++c) {
    Put(f, "<td>");
    Hex(f, static_cast<uint32_t>(c), 1);
    Put(f, "</td>");
  }
  Put(f, "</tr></thead>\n<tbody>\n");
  for (int32_t row = 0; row < size; row += columns) {
    Put(f, "<tr><td>");
    Hex(f, static_cast<uint32_t>(row), 1);
    Put(f, "</td>");
    for (int32_t c = 0; c < columns; ++c) {
      // A short last row is filled with empty cells instead of reading past the end of bytes.
      if (row + c < size) {
        Put(f, "<td>");
        Hex(f, bytes[row + c], 1);
        Put(f, "</td>");
      } else {
        Put(f, "<td></td>");
      }
    }
    Put(f, "</tr>\n");
  }
  Put(f, "</tbody></table>\n");
}

// The title must bring the closing p tag, since Begin left the paragraph open. The block must hold
// Mdk88_SERVICE_EEPROM_BLOCK_SIZE bytes.
void Mdk88DataLogger::EEPROMBlock(const char* title, int32_t status, const Mdk88UnitStatus* unit,
                                  const uint8_t* block) {
  Begin(status, unit);
  Put(file_, title);
  ByteTable(file_, block, Mdk88_SERVICE_EEPROM_BLOCK_SIZE, 8);
  End();
}

void Mdk88DataLogger::EEPROMRead(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  EEPROMBlock("EEPROM read</p>\n", status, unit, block);
}

void Mdk88DataLogger::EEPROMWrite(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  EEPROMBlock("EEPROM write</p>\n", status, unit, block);
}

// size is printed and is also the number of bytes read from block, so the block must hold at least
// that many.
void Mdk88DataLogger::PortE(const char* direction, int32_t status, const Mdk88UnitStatus* unit, int32_t size,
                            const uint8_t* block) {
  Begin(status, unit);
  Put(file_, "Port E ");
  Put(file_, direction);
  Put(file_, " transfer size ");
  Int(file_, size);
  Put(file_, " bytes</p>\n");
  ByteTable(file_, block, size, 16);
  End();
}

void Mdk88DataLogger::PortEWrite(int32_t status, const Mdk88UnitStatus* unit, int32_t size, const uint8_t* block) {
  PortE("write", status, unit, size, block);
}

void Mdk88DataLogger::PortERead(int32_t status, const Mdk88UnitStatus* unit, int32_t size, const uint8_t* block) {
  PortE("read", status, unit, size, block);
}

// Uses the first ten bytes of the block: four of signature, then three 16-bit values.
void Mdk88DataLogger::CommandSignatureRead(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block) {
  Begin(status, unit);
  Put(file_, "Command signature read</p><ul>\n<li>Signature ");
  // The four signature bytes are text up to the first zero byte: a failed
  // read leaves zeros, which must not reach the HTML file.
  std::fwrite(block, 1, strnlen(reinterpret_cast<const char*>(block), 4), file_);
  Put(file_, "</li>\n");
  const uint16_t location = Get16(block + 4);
  const uint16_t length = Get16(block + 6);
  Put(file_, "<li>Device information location ");
  Int(file_, location);
  Put(file_, " bytes <em>hexadecimal 0x");
  Hex(file_, location, 1);
  Put(file_, "</em></li>\n<li>Device information length ");
  Int(file_, length);
  Put(file_, " bytes <em>hexadecimal 0x");
  Hex(file_, length, 1);
  Put(file_, "</em></li>\n<li>Timer unit ");
  Int(file_, Get16(block + 8));
  Put(file_, " microseconds</li>\n</ul>\n");
  End();
}

// Takes no block: the values come from the fields of unit, so those must be filled in before the
// call.
void Mdk88DataLogger::SignatureRead(int32_t status, const Mdk88UnitStatus* unit) {
  static const char* const kChannels[14] = {"ADC 0", "ADC 1", "ADC 2",          "ADC 3",          "ADC 4",
                                            "ADC 5", "ADC 6", "ADC 7 external", "ADC 7 internal", "DAC 0",
                                            "DAC 1", "DAC 2", "DAC 3",          "DAC 4"};
  Begin(status, unit);
  std::FILE* f = file_;
  Put(f, "Signature read <em>decoded values from device EEPROM</em></p><ul>\n<li>Unit serial number ");
  Put(f, unit->unit_serial_number);
  Put(f, "</li>\n<li>Device serial number ");
  Put(f, unit->device_serial_number);
  Put(f, "</li>\n<li>Device description ");
  Put(f, unit->description);
  Put(f, "</li>\n<li>Device model ");
  Int(f, unit->model);
  Put(f, "</li>\n<li>Device unit count ");
  Int(f, unit->unit_count);
  Put(f, "</li>\n<li>Device unit index ");
  Int(f, unit->unit_index);
  Put(f, "</li>\n<li>FIFO input samples ");
  Int(f, unit->input_fifo_size);
  Put(f, " <em>(");
  Int(f, unit->input_fifo_size / 1024);
  Put(f, " K samples)</em></li>\n<li>FIFO output samples ");
  Int(f, unit->output_fifo_size);
  Put(f, " <em>(");
  Int(f, unit->output_fifo_size / 1024);
  Put(f, " K samples)</em></li>\n<li>Sequence counter delay ");
  Int(f, unit->sequence_counter_delay);
  Put(f, "</li>\n</ul>\n");
  // The log's layout: the rows follow the head directly; only the closing
  // "</tbody>" is written (browsers take the body as implied).
  Put(f, "<table><thead><tr><td>Channel</td><td>Scale</td><td>Offset</td></tr></thead>");
  // Rows 0 to 8 are the input calibrations and rows 9 to 13 the outputs, found at i - 9: row 10 is
  // DAC 1 at output index 1. ADC 7 has two rows, external and internal, with a calibration each.
  for (int i = 0; i < 14; ++i) {
    const double scale = i < 9 ? unit->input_calibration_scale[i] : unit->output_calibration_scale[i - 9];
    const double offset = i < 9 ? unit->input_calibration_offset[i] : unit->output_calibration_offset[i - 9];
    Put(f, "<tr><td>");
    Put(f, kChannels[i]);
    Put(f, "</td><td>");
    General(f, scale);
    Put(f, "</td><td>");
    General(f, offset);
    Put(f, "</td></tr>\n");
  }
  Put(f, "</tbody></table>\n");
  End();
}
