// IgorBinary: see IgorBinary.h.
#include "export/IgorBinary.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "base/SysLib.h"
#include "ui/windows/Alert.h"

namespace IgorBinary {

namespace {

// Sizes of the two headers of each version.
constexpr int32_t Bin2 = 16, Wave2 = 110;
// ParseWave tests a file's size against the sum of its version's two headers, 126 bytes for
// version 2 and 384 for version 5; the samples start right after them.
constexpr int32_t Bin5 = 64, Wave5 = 320;
constexpr int16_t Real4 = 2;  // numeric type code of 4-byte reals
constexpr int16_t TypeMask = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40;

// The fields of both headers that are read or written.
struct Header {
  // Zero defaults matter when writing: a field that WriteWave leaves alone goes into the file as
  // 0.
  int16_t version = 0;
  int16_t checksum = 0;
  int32_t wfmSize = 0;
  int32_t formulaSize = 0, noteSize = 0, dataEUnitsSize = 0;
  int32_t dimEUnitsSize[4] = {}, dimLabelsSize[4] = {};
  int32_t sIndicesSize = 0;
  int16_t type = 0;
  int16_t whVersion = 0;
  char name[32] = {};
  char dataUnits[4] = {};
  char xUnits[4] = {};
  int32_t npnts = 0;
  int32_t nDim[4] = {};
  double sfA[4] = {};
  double sfB[4] = {};
  double hsA = 0.0, hsB = 0.0;
};

// The offsets are those of the file, the second header's counted from w. Bytes::InitProcs must
// have set the image and the mode before.
void Steps2(Header& h) {
  Bytes::ProcessInt16(0, h.version);
  Bytes::ProcessInt32(2, h.wfmSize);
  Bytes::ProcessInt32(6, h.noteSize);
  Bytes::ProcessInt16(14, h.checksum);
  const int32_t w = Bin2;
  Bytes::ProcessInt16(w + 0, h.type);
  Bytes::ProcessPoly8(w + 6, h.name, 20);
  Bytes::ProcessInt16(w + 26, h.whVersion);
  Bytes::ProcessPoly8(w + 34, h.dataUnits);
  Bytes::ProcessPoly8(w + 38, h.xUnits);
  Bytes::ProcessInt32(w + 42, h.npnts);
  Bytes::ProcessLReal(w + 48, h.hsA);
  Bytes::ProcessLReal(w + 56, h.hsB);
}

// One field list serves both directions: ParseWave fills h from the image with it, WriteWave packs
// h into the image, so the two cannot drift apart.
void Steps5(Header& h) {
  Bytes::ProcessInt16(0, h.version);
  Bytes::ProcessInt16(2, h.checksum);
  Bytes::ProcessInt32(4, h.wfmSize);
  Bytes::ProcessInt32(8, h.formulaSize);
  Bytes::ProcessInt32(12, h.noteSize);
  Bytes::ProcessInt32(16, h.dataEUnitsSize);
  Bytes::ProcessPoly32(20, h.dimEUnitsSize);
  Bytes::ProcessPoly32(36, h.dimLabelsSize);
  Bytes::ProcessInt32(52, h.sIndicesSize);
  const int32_t w = Bin5;
  Bytes::ProcessInt32(w + 12, h.npnts);
  Bytes::ProcessInt16(w + 16, h.type);
  Bytes::ProcessInt16(w + 26, h.whVersion);
  Bytes::ProcessPoly8(w + 28, h.name);
  Bytes::ProcessPoly32(w + 68, h.nDim);
  Bytes::ProcessPoly64(w + 84, h.sfA);
  Bytes::ProcessPoly64(w + 116, h.sfB);
  Bytes::ProcessPoly8(w + 148, h.dataUnits);
  Bytes::ProcessPoly8(w + 152, h.xUnits);  // dimUnits[0]
}

// The 16-bit sum of the headers' words in the file's byte order.
int16_t WordSum(const uint8_t* image, int32_t bytes, bool bigEndian) {
  // The sum wraps at 16 bits, and the checksum relies on that. Both header sizes are even, so no
  // byte is left out.
  uint16_t sum = 0;
  for (int32_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t w = bigEndian ? static_cast<uint16_t>(image[i] << 8 | image[i + 1])
                                 : static_cast<uint16_t>(image[i + 1] << 8 | image[i]);
    sum = static_cast<uint16_t>(sum + w);
  }
  return static_cast<int16_t>(sum);
}

bool Alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void AppendWaveExtension(Strings::Str name, bool /*windowsForm*/) {
  const int32_t n = Strings::Length(name);
  if (n >= 4 && std::strncmp(name.p + n - 4, ".ibw", 4) == 0) return;
  Strings::Concat(name, ".ibw");
}

// Leading characters are dropped up to the first letter, later ones outside letters and digits
// become underscores, and the result ends after 31: "2nd trace-1" turns into "nd_trace_1". A name
// without any letter becomes "wave".
void CheckWaveName(Strings::Str name) {
  char out[32] = {};
  int32_t k = 0;
  for (int32_t i = 0; i < name.cap && name.p[i] != 0 && k < 31; ++i) {
    const char c = name.p[i];
    if (k == 0 && !Letter(c)) continue;
    out[k++] = Alnum(c) ? c : '_';
  }
  if (k == 0) std::strcpy(out, "wave");
  Strings::Assign(name, Strings::CStr::Z(out));
}

// Returns 0 on success, -1 for a damaged or too short image, -2 for an unsupported kind of wave,
// -3 for another number type and -4 for bad arguments. On every failure points stays 0.
int32_t ParseWave(const uint8_t* image, int64_t size, float* buffer, int32_t capacity, int32_t& points) {
  points = 0;
  if (image == nullptr || buffer == nullptr || capacity < 0) return -4;
  if (size < 2) return -1;
  // The version field tells the byte order: its high byte is 0.
  const bool bigEndian = image[0] == 0 && image[1] != 0;
  // Bytes 00 05 mean big-endian version 5, 05 00 little-endian version 5.
  const int32_t version = bigEndian ? image[1] : image[0];
  if ((bigEndian ? image[0] : image[1]) != 0 || (version != 2 && version != 5)) return -1;
  const int32_t headers = version == 2 ? Bin2 + Wave2 : Bin5 + Wave5;
  if (size < headers) return -1;
  // The stored checksum is part of the sum and was chosen to bring it to 0, so any other total
  // means damaged headers.
  if (WordSum(image, headers, bigEndian) != 0) return -1;
  Header h;
  // True when the file's byte order differs from the machine's: a big-endian file on a
  // little-endian machine, or the reverse.
  const bool swapped = bigEndian == SysLib::IsLittleEndian();
  Bytes::InitProcs(const_cast<uint8_t*>(image), headers,
                   swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  if (version == 2) {
    Steps2(h);
  } else {
    Steps5(h);
  }
  if (Bytes::CodecFailed()) return -1;
  if (version == 5 && h.nDim[1] != 0) return -2;  // one dimension only
  // Type 2 passes this line and the next; 4 passes here but then gives -3; 0 and 3 give -2.
  if ((h.type & ~TypeMask) != 0 || h.type == 0 || (h.type & 1) != 0) return -2;  // text, complex or unknown
  if (h.type != Real4) return -3;
  if (h.npnts < 0) return -1;
  // Only the samples that fit the buffer need to be present.
  const int32_t n = std::min(h.npnts, capacity);
  // A wave of 1000 points read into a buffer of 10 needs just 40 bytes after the headers, and
  // points then reports 10, not 1000. The product is taken in 64 bits so that it cannot overflow.
  if (size - headers < static_cast<int64_t>(n) * 4) return -1;
  const uint8_t* data = image + headers;
  if (swapped) {
    Bytes::SwapByte4Array(data, buffer, n);
  } else {
    std::memcpy(buffer, data, static_cast<size_t>(n) * 4);
  }
  points = n;
  return 0;
}

// Loads the start of the file into memory and leaves the checks of its content to ParseWave, whose
// codes it passes on; -5 is added for a failed file access.
int32_t ReadIgorData(IOBase::ByteFile& file, float* buffer, int32_t type, int32_t capacity, int32_t& points) {
  points = 0;
  if (buffer == nullptr || type != TypeReal4 || capacity < 0) return -4;
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length) || !IOBytes::SetPosition(file, IOBytes::FromStart, 0)) return -5;
  // Headers and samples, and no more than the buffer can take.
  const int64_t most = static_cast<int64_t>(Bin5 + Wave5) + static_cast<int64_t>(capacity) * 4;
  int32_t count = static_cast<int32_t>(std::min<int64_t>(length, most));
  // At least one byte is allocated so that an empty file still hands ParseWave a valid pointer and
  // is answered with -1, not with the -4 for bad arguments.
  std::vector<uint8_t> image(static_cast<size_t>(std::max(count, 1)));
  const int32_t asked = count;
  if (count > 0 && (!IOBytes::Read(file, count, image.data()) || count != asked)) return -5;
  return ParseWave(image.data(), asked, buffer, capacity, points);
}

// Builds the whole version 5 file in memory and opens the path only afterwards, so bad arguments
// or a failed packing leave an existing file untouched.
bool WriteWave(const float* samples, int32_t points, bool windowsForm, double xInterval, Strings::CStr xUnit,
               Strings::CStr yUnit, Strings::CStr waveName, Strings::CStr path) {
  if (samples == nullptr || points < 0) return false;
  const bool bigEndian = !windowsForm;
  const bool swapped = bigEndian == SysLib::IsLittleEndian();
  Header h;
  h.version = 5;
  h.type = Real4;
  h.whVersion = 1;
  h.npnts = points;
  // The other dimensions stay 0, which marks a one-dimensional wave; ParseWave refuses a file
  // whose second dimension is set.
  h.nDim[0] = points;
  h.sfA[0] = xInterval;
  char name[32] = {};
  Strings::Assign(name, waveName);
  CheckWaveName(name);
  std::memcpy(h.name, name, sizeof(name));
  // A unit of up to 3 characters, such as "mV", fits the header field with a closing zero. A
  // longer one, such as "pA/pF", is stored behind the samples, with its length 5 in
  // dataEUnitsSize. The x unit is simply cut to 3.
  const int32_t yLength = std::min(Strings::Length(yUnit), 255);
  if (yLength <= 3) {
    std::memcpy(h.dataUnits, yUnit.p, static_cast<size_t>(yLength));
  } else {
    h.dataEUnitsSize = yLength;
  }
  std::memcpy(h.xUnits, xUnit.p, static_cast<size_t>(std::min(Strings::Length(xUnit), 3)));
  // Counts the second header and the samples, without the first header or the extended unit: 100
  // points give 320 + 400 = 720.
  h.wfmSize = Wave5 + points * 4;
  const int32_t headers = Bin5 + Wave5;
  const size_t extended = yLength > 3 ? static_cast<size_t>(yLength) : 0;
  std::vector<uint8_t> image(static_cast<size_t>(headers) + static_cast<size_t>(points) * 4 + extended, 0);
  Bytes::InitProcs(image.data(), headers, Bytes::ModeWrite);
  Steps5(h);
  if (swapped) {
    // The other byte order: reading the native image as swapped gives every
    // field reversed, and packing those natively gives the reversed bytes.
    Header reversed;
    Bytes::InitProcs(image.data(), headers, Bytes::ModeReadSwapped);
    Steps5(reversed);
    Bytes::InitProcs(image.data(), headers, Bytes::ModeWrite);
    Steps5(reversed);
  }
  if (Bytes::CodecFailed()) return false;
  // The checksum field is still 0 here, so the negated sum brings the total to 0: a sum of 0x1234
  // gives 0xEDCC, and both add up to 0x10000, which wraps to 0.
  h.checksum = static_cast<int16_t>(-WordSum(image.data(), headers, bigEndian));
  const uint16_t c = static_cast<uint16_t>(h.checksum);
  // Bytes 2 and 3 are the checksum's place in Steps5. They are patched directly in the file's byte
  // order, as the headers are already packed.
  image[2] = static_cast<uint8_t>(bigEndian ? c >> 8 : c & 0xFF);
  image[3] = static_cast<uint8_t>(bigEndian ? c & 0xFF : c >> 8);
  uint8_t* data = image.data() + headers;
  if (swapped) {
    Bytes::SwapByte4Array(samples, data, points);
  } else {
    std::memcpy(data, samples, static_cast<size_t>(points) * 4);
  }
  if (yLength > 3) std::memcpy(data + static_cast<size_t>(points) * 4, yUnit.p, static_cast<size_t>(yLength));

  IOBase::ByteFile file{};
  if (!IOBytes::Open(path, nullptr, IOBase::OpenWrite | IOBase::OpenCreate, file)) {
    Alert::IOError("Error opening file");
    return false;
  }
  int32_t bytes = static_cast<int32_t>(image.size());
  const int32_t asked = bytes;
  // Emptying the file first keeps the tail of a longer old file from surviving behind the new
  // wave. A short write counts as a failure, and the file is closed in either case.
  const bool written = IOBytes::SetLength(file, 0) && IOBytes::Write(file, bytes, image.data()) && bytes == asked;
  IOBytes::Close(file);
  if (!written) Alert::IOError("Error writing file");
  return written;
}

void ModuleInit() {}

}  // namespace IgorBinary
