// IgorBinary: see IgorBinary.h.
#include "export/base/IgorBinary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "export/base/ExpBase.h"

namespace IgorBinary {

namespace {

constexpr int32_t kHeader2 = 126;   // version-2 headers
constexpr int32_t kImage2 = 142;    // and the first 16 sample bytes
constexpr int32_t kHeader5 = 384;   // version-5 headers
constexpr int32_t kPadding = 16;

// The fields of the version-2 header image.
struct Header2 {
  int16_t version = 2;
  int32_t waveSize = 0;
  int16_t checksum = 0;
  int16_t type = 0;
  char name[20] = {};
  char dataUnits[4] = {};
  char xUnits[4] = {};
  int32_t points = 0;
  double xStep = 0.0;
  double xStart = 0.0;
};

void Fields2(Header2& h) {
  Bytes::ProcessInt16(0, h.version);
  Bytes::ProcessInt32(2, h.waveSize);
  Bytes::ProcessInt16(14, h.checksum);
  Bytes::ProcessInt16(16, h.type);
  Bytes::ProcessPoly8(22, h.name, 20);
  Bytes::ProcessPoly8(50, h.dataUnits, 4);
  Bytes::ProcessPoly8(54, h.xUnits, 4);
  Bytes::ProcessInt32(58, h.points);
  Bytes::ProcessLReal(64, h.xStep);
  Bytes::ProcessLReal(72, h.xStart);
}

struct Header5 {
  int16_t version = 5;
  int16_t checksum = 0;
  int32_t waveSize = 0;
  int32_t points = 0;
  int16_t type = 0;
  int16_t whVersion = 1;
  char name[32] = {};
  int32_t rows = 0;
  int32_t columns = 0;
  double rowStep = 0.0;
  double columnStep = 0.0;
  char dataUnits[4] = {};
  char dim0Units[4] = {};
  char dim1Units[4] = {};
};

void Fields5(Header5& h) {
  Bytes::ProcessInt16(0, h.version);
  Bytes::ProcessInt16(2, h.checksum);
  Bytes::ProcessInt32(4, h.waveSize);
  Bytes::ProcessInt32(76, h.points);
  Bytes::ProcessInt16(80, h.type);
  Bytes::ProcessInt16(90, h.whVersion);
  Bytes::ProcessPoly8(92, h.name, 32);
  Bytes::ProcessInt32(132, h.rows);
  Bytes::ProcessInt32(136, h.columns);
  Bytes::ProcessLReal(148, h.rowStep);
  Bytes::ProcessLReal(156, h.columnStep);
  Bytes::ProcessPoly8(212, h.dataUnits, 4);
  Bytes::ProcessPoly8(216, h.dim0Units, 4);
  Bytes::ProcessPoly8(220, h.dim1Units, 4);
}

// At most n characters of the text, zero-filled to the field.
void PutText(char* field, int32_t size, Strings::CStr text, int32_t n) {
  std::memset(field, 0, static_cast<size_t>(size));
  const int32_t length = std::min(Strings::Length(text), n);
  std::memcpy(field, text.p, static_cast<size_t>(std::max(length, 0)));
}

// The 16-bit sum of the image's words in the machine's byte order.
uint16_t WordSum(const uint8_t* image, int32_t bytes) {
  uint16_t sum = 0;
  for (int32_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t w = 0;
    std::memcpy(&w, image + i, 2);
    sum = static_cast<uint16_t>(sum + w);
  }
  return sum;
}

// Stores the checksum at offset so that the image's words sum to 0.
void SetChecksum(uint8_t* image, int32_t bytes, int32_t offset) {
  const uint16_t zero = 0;
  std::memcpy(image + offset, &zero, 2);
  const uint16_t sum = static_cast<uint16_t>((65536 - WordSum(image, bytes)) % 65536);
  std::memcpy(image + offset, &sum, 2);
}

std::string OutputName(Strings::CStr fileName, Strings::CStr waveName) {
  if (Strings::Length(fileName) > 0) return Strings::ToStd(fileName);
  return Strings::ToStd(waveName) + ".ibw";
}

// Points first .. first+count-1 of the samples in the target format, into
// out (count times the target's bytes).
void ConvertPiece(const void* samples, int64_t first, int64_t count, int32_t source, int32_t target, uint8_t* out) {
  const int64_t bytes = target == FormatInt16 ? 2 : target == FormatReal32 ? 4 : 8;
  for (int64_t i = first; i < first + count; ++i) {
    double v = 0.0;
    switch (source) {
      case FormatInt16: {
        int16_t s = 0;
        std::memcpy(&s, static_cast<const uint8_t*>(samples) + 2 * i, 2);
        v = s;
        break;
      }
      case FormatReal32: {
        float s = 0;
        std::memcpy(&s, static_cast<const uint8_t*>(samples) + 4 * i, 4);
        v = s;
        break;
      }
      default: std::memcpy(&v, static_cast<const uint8_t*>(samples) + 8 * i, 8); break;
    }
    uint8_t* at = out + (i - first) * bytes;
    if (target == FormatInt16) {
      const int16_t r = static_cast<int16_t>(std::clamp(std::nearbyint(std::isnan(v) ? 0.0 : v), -32768.0, 32767.0));
      std::memcpy(at, &r, 2);
    } else if (target == FormatReal32) {
      const float f = static_cast<float>(v);
      std::memcpy(at, &f, 4);
    } else {
      std::memcpy(at, &v, 8);
    }
  }
}

// The samples in the target format.
bool Convert(const void* samples, int32_t points, int32_t source, int32_t target, std::vector<uint8_t>& out) {
  int16_t type = 0;
  int32_t bytes = 0;
  if (!GetIgorType(target, type, bytes)) return false;
  out.assign(static_cast<size_t>(points) * static_cast<size_t>(bytes), 0);
  ConvertPiece(samples, 0, points, source, target, out.data());
  return true;
}

bool WriteAll(IOBase::ByteFile& file, const void* bytes, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30));
    const int32_t asked = n;
    if (!IOBytes::Write(file, n, static_cast<const uint8_t*>(bytes) + done) || n != asked) return false;
    done += n;
  }
  return true;
}

// A new wave file: the header, the samples in the target format and the
// padding. Samples to convert are assembled in one buffer of 1 MB and
// written a full buffer at a time. A piece stays in the processor's cache between its conversion (or
// copy) and the system's copy into the file, where a long sample array
// would reach the system from memory; the file still grows in large steps.
// Main thread only (one buffer for all).
bool WriteWaveFile(IOBase::ByteFile& file, const uint8_t* header, const void* samples, int64_t points,
                   int32_t source, int32_t target, int32_t bytes) {
  if (source == target) {
    // Samples already in the file's format go to the system straight from
    // their array: a copy into the piece would only add a pass over them.
    static const uint8_t zeros[kPadding] = {};
    return WriteAll(file, header, kHeader2) && WriteAll(file, samples, points * bytes) &&
           WriteAll(file, zeros, kPadding);
  }
  constexpr int64_t kPiece = 1024 * 1024;
  static uint8_t piece[kPiece];
  std::memcpy(piece, header, kHeader2);
  int64_t used = kHeader2;
  int64_t done = 0;
  while (done < points) {
    const int64_t n = std::min(points - done, (kPiece - used) / bytes);
    if (source == target) {
      std::memcpy(piece + used, static_cast<const uint8_t*>(samples) + done * bytes, static_cast<size_t>(n * bytes));
    } else {
      ConvertPiece(samples, done, n, source, target, piece + used);
    }
    used += n * bytes;
    done += n;
    if (done < points) {
      if (!WriteAll(file, piece, used)) return false;
      used = 0;
    }
  }
  if (used + kPadding > kPiece) {
    if (!WriteAll(file, piece, used)) return false;
    used = 0;
  }
  std::memset(piece + used, 0, kPadding);
  return WriteAll(file, piece, used + kPadding);
}

// Appends the samples to the version-2 wave of the open file; the file
// stays open.
bool AppendToOpenFile(const uint8_t* samples, int32_t points, int32_t bytes, IOBase::ByteFile& file) {
  uint8_t image[kImage2] = {};
  int32_t count = kImage2;
  bool ok = IOBytes::Read(file, count, image) && count == kImage2;
  int32_t waveSize = 0;
  int32_t old = 0;
  if (ok) {
    Header2 h;
    Bytes::InitProcs(image, kImage2, Bytes::ModeReadNative);
    Fields2(h);
    waveSize = h.waveSize;
    old = h.points;
    h.waveSize = waveSize + points * bytes;
    h.points = old + points;
    Bytes::InitProcs(image, kImage2, Bytes::ModeWrite);
    Fields2(h);
    ok = !Bytes::CodecFailed() && waveSize >= kHeader2;
    // Behind a wave shorter than 16 bytes the checksum covers padding that
    // the appended samples now take: checksum the bytes the file will hold.
    for (int64_t at = waveSize; ok && at < kImage2 && at - waveSize < static_cast<int64_t>(points) * bytes; ++at)
      image[at] = samples[at - waveSize];
    SetChecksum(image, kImage2, 14);
  }
  static const uint8_t zeros[kPadding] = {};
  return ok && IOBytes::SetPosition(file, IOBytes::FromStart, waveSize) &&
         WriteAll(file, samples, static_cast<int64_t>(points) * bytes) && WriteAll(file, zeros, kPadding) &&
         IOBytes::SetPosition(file, IOBytes::FromStart, 0) && WriteAll(file, image, kHeader2);
}

bool AppendToFile(const uint8_t* samples, int32_t points, int32_t bytes, const std::string& name) {
  IOBase::ByteFile file{};
  if (!OpenIgorFile(Strings::CStr::Of(name), IOBase::OpenRead | IOBase::OpenWrite, file)) return false;
  const bool ok = AppendToOpenFile(samples, points, bytes, file);
  const bool closed = IOBytes::Close(file);
  return ok && closed;
}

// The wave files of the open batch: each written whole and sealed beside
// its name (the completed path), renamed over it at CommitBatch.
bool batchOpen = false;
std::map<std::string, std::unique_ptr<IOBytes::Replacement>> staged;

std::string CompletedPath(const std::string& name) {
  char path[IOBase::PathCapacity] = {};
  if (!IOBase::ExtendFileName(Strings::CStr::Of(name), path)) return std::string();
  return path;
}

// A new wave file in the batch: written beside its name and sealed there
// (one written earlier in the batch under the name is dropped).
template <typename Write>
bool StageFile(const std::string& name, Write write) {
  auto r = std::make_unique<IOBytes::Replacement>();
  if (!IOBytes::BeginReplace(Strings::CStr::Of(name), nullptr, *r)) return false;
  const std::string key = CompletedPath(name);
  if (!write(r->file)) {
    if (IOBase::Result == IOBase::NoError) IOBase::Result = IOBase::IOError;
    IOBytes::AbandonReplace(*r);
    return false;
  }
  if (!IOBytes::SealReplace(*r)) return false;
  if (auto earlier = staged.find(key); earlier != staged.end()) IOBytes::AbandonReplace(*earlier->second);
  staged[key] = std::move(r);
  return true;
}

// More samples for a wave of the batch, into its sealed file, sealed again.
// FALSE with handled FALSE when the batch has no file of the name.
bool AppendStaged(const uint8_t* samples, int32_t points, int32_t bytes, const std::string& name, bool& handled) {
  handled = false;
  const auto at = staged.find(CompletedPath(name));
  if (at == staged.end()) return false;
  handled = true;
  IOBytes::Replacement& r = *at->second;
  bool ok = IOBytes::ReopenSealed(r);
  if (ok && !AppendToOpenFile(samples, points, bytes, r.file)) {
    if (IOBase::Result == IOBase::NoError) IOBase::Result = IOBase::IOError;
    IOBytes::AbandonReplace(r);
    ok = false;
  }
  ok = ok && IOBytes::SealReplace(r);
  if (!ok) staged.erase(at);
  return ok;
}

bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool GetIgorType(int32_t format, int16_t& type, int32_t& bytes) {
  switch (format) {
    case FormatInt16: type = 16, bytes = 2; return true;
    case FormatReal32: type = 2, bytes = 4; return true;
    case FormatReal64: type = 4, bytes = 8; return true;
    default: type = 0, bytes = 0; return false;
  }
}

bool OpenIgorFile(Strings::CStr fileName, IOBase::OpenMode mode, IOBase::ByteFile& file) {
  return IOBytes::Open(fileName, nullptr, mode, file);
}

void AppendWaveExtension(Strings::Str name, bool /*windowsForm*/) { Strings::Concat(name, ".ibw"); }

bool WriteWave(const void* samples, int32_t points, int32_t sourceFormat, int32_t targetFormat, bool complex,
               bool /*windowsForm*/, double xStep, Strings::CStr xUnit, Strings::CStr dataUnit,
               Strings::CStr waveName, Strings::CStr fileName, bool append, double xStart) {
  int16_t type = 0;
  int32_t bytes = 0;
  int16_t sourceType = 0;
  int32_t sourceBytes = 0;
  // Problems go to the export's error text and the Notebook; an alert only
  // while alerts are allowed, so an unattended export never waits.
  if (!GetIgorType(targetFormat, type, bytes) || !GetIgorType(sourceFormat, sourceType, sourceBytes)) {
    ExpBase::ErrorMessage("Igor.WriteBinaryWave: incorrect data type", false, true);
    return false;
  }
  // A wave needs one point; an append (the last page of a joined trace) may
  // bring any number, none included.
  if (points < 0 || (!append && points < 1) || (samples == nullptr && points > 0)) {
    ExpBase::ErrorMessage("Igor.WriteBinaryWave: too few points", false, true);
    return false;
  }
  const std::string name = OutputName(fileName, waveName);
  if (append) {
    const uint8_t* data = static_cast<const uint8_t*>(samples);
    std::vector<uint8_t> converted;
    if (sourceFormat != targetFormat) {
      if (!Convert(samples, points, sourceFormat, targetFormat, converted)) return false;
      data = converted.data();
    }
    if (batchOpen) {
      bool handled = false;
      const bool appended = AppendStaged(data, points, bytes, name, handled);
      if (handled) return appended;
    }
    return AppendToFile(data, points, bytes, name);
  }

  uint8_t image[kImage2] = {};
  Header2 h;
  h.waveSize = points * bytes + kHeader2;
  h.type = static_cast<int16_t>(type + (complex ? 1 : 0));
  PutText(h.name, 20, waveName, 18);
  PutText(h.dataUnits, 4, dataUnit, 3);
  PutText(h.xUnits, 4, xUnit, 3);
  h.points = points;
  h.xStep = xStep;
  h.xStart = xStart;
  Bytes::InitProcs(image, kImage2, Bytes::ModeWrite);
  Fields2(h);
  if (Bytes::CodecFailed()) return false;
  // The header's copy of the first 16 sample bytes; zeros behind a shorter wave.
  const int32_t head = std::min(points, kPadding / bytes);
  if (sourceFormat == targetFormat) {
    std::memcpy(image + kHeader2, samples, static_cast<size_t>(head * bytes));
  } else {
    ConvertPiece(samples, 0, head, sourceFormat, targetFormat, image + kHeader2);
  }
  SetChecksum(image, kImage2, 14);

  // A wave file of that name (an earlier export's) stays until this one is
  // whole, and in a batch until the whole batch is.
  auto write = [&](IOBase::ByteFile& file) {
    return WriteWaveFile(file, image, samples, points, sourceFormat, targetFormat, bytes);
  };
  if (batchOpen) return StageFile(name, write);
  return IOBytes::ReplaceFile(Strings::CStr::Of(name), nullptr, write);
}

void BeginBatch() {
  AbandonBatch();
  batchOpen = true;
}

bool CommitBatch() {
  batchOpen = false;
  bool ok = true;
  for (auto& [name, r] : staged) {
    if (r->active && !IOBytes::CommitSealed(*r)) ok = false;
  }
  staged.clear();
  return ok;
}

void AbandonBatch() {
  batchOpen = false;
  for (auto& [name, r] : staged) {
    if (r->active) IOBytes::AbandonReplace(*r);
  }
  staged.clear();
}

bool Write2DimWaveHeader(int32_t columns, int32_t rows, int32_t format, int32_t /*secondFormat*/, bool complex,
                         Strings::CStr waveName, Strings::CStr dimUnit, Strings::CStr dataUnit, double rowStep,
                         double columnStep, IOBase::ByteFile& file) {
  int16_t type = 0;
  int32_t bytes = 0;
  if (!GetIgorType(format, type, bytes)) {
    ExpBase::ErrorMessage("Igor.WriteBinaryWave: incorrect data type", false, true);
    return false;
  }
  uint8_t image[kHeader5] = {};
  Header5 h;
  const int64_t points = static_cast<int64_t>(std::max(columns, 0)) * std::max(rows, 0);
  if (points * bytes + 320 > INT32_MAX) return false;
  h.waveSize = static_cast<int32_t>(points * bytes + 320);
  h.points = static_cast<int32_t>(points);
  h.type = static_cast<int16_t>(type + (complex ? 1 : 0));
  PutText(h.name, 32, waveName, 31);
  h.rows = rows;
  h.columns = columns;
  h.rowStep = rowStep;
  h.columnStep = columnStep;
  PutText(h.dataUnits, 4, dataUnit, 3);
  PutText(h.dim0Units, 4, dimUnit, 3);
  PutText(h.dim1Units, 4, dimUnit, 3);
  Bytes::InitProcs(image, kHeader5, Bytes::ModeWrite);
  Fields5(h);
  if (Bytes::CodecFailed()) return false;
  SetChecksum(image, kHeader5, 2);
  return IOBytes::SetPosition(file, IOBytes::FromStart, 0) && WriteAll(file, image, kHeader5);
}

bool Write2DimWaveHeader(int32_t columns, int32_t rows, int32_t format, int32_t secondFormat, bool complex,
                         Strings::CStr waveName, Strings::CStr dimUnit, Strings::CStr dataUnit, double rowStep,
                         double columnStep, Strings::CStr fileName) {
  int16_t type = 0;
  int32_t bytes = 0;
  if (!GetIgorType(format, type, bytes)) {
    ExpBase::ErrorMessage("Igor.WriteBinaryWave: incorrect data type", false, true);
    return false;
  }
  IOBase::ByteFile file{};
  if (!OpenIgorFile(Strings::CStr::Of(OutputName(fileName, waveName)), IOBase::OpenWrite | IOBase::OpenCreate,
                    file)) {
    return false;
  }
  const bool ok = Write2DimWaveHeader(columns, rows, format, secondFormat, complex, waveName, dimUnit, dataUnit,
                                      rowStep, columnStep, file);
  const bool closed = IOBytes::Close(file);
  return ok && closed;
}

bool Append2DimWave(const void* samples, int32_t column, int32_t rowsPerColumn, int32_t bytesPerSample,
                    IOBase::ByteFile& file) {
  if (samples == nullptr || column < 1 || rowsPerColumn < 0 || bytesPerSample <= 0) return false;
  const int64_t offset = kHeader5 + static_cast<int64_t>(column - 1) * rowsPerColumn * bytesPerSample;
  if (offset > INT32_MAX) return false;
  return IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(offset)) &&
         WriteAll(file, samples, static_cast<int64_t>(rowsPerColumn) * bytesPerSample);
}

bool Append2DimWave(const void* samples, int32_t column, int32_t rowsPerColumn, int32_t bytesPerSample,
                    Strings::CStr fileName) {
  if (samples == nullptr) return false;
  IOBase::ByteFile file{};
  if (!OpenIgorFile(fileName, IOBase::OpenRead | IOBase::OpenWrite, file)) return false;
  const bool ok = Append2DimWave(samples, column, rowsPerColumn, bytesPerSample, file);
  const bool closed = IOBytes::Close(file);
  return ok && closed;
}

int32_t ParseWave(const uint8_t* image, int64_t size, void* buffer, int32_t format, int32_t capacity,
                  int32_t& points) {
  points = 0;
  if (buffer == nullptr || capacity <= 0) return -4;
  if (image == nullptr || size < 2) return IOBase::EndOfFile;
  int16_t version = 0;
  std::memcpy(&version, image, 2);
  const bool swapped = version > 255;
  if (swapped) version = Bytes::SwappedInt16(version);
  int32_t typeAt = 0, countAt = 0, dataAt = 0;
  if (version == 2) {
    typeAt = 16, countAt = 58, dataAt = kHeader2;
  } else if (version == 5) {
    typeAt = 80, countAt = 76, dataAt = kHeader5;
  } else {
    return -1;
  }
  if (size < countAt + 4 || size < typeAt + 2) return IOBase::EndOfFile;
  int16_t type = 0;
  int32_t count = 0;
  std::memcpy(&type, image + typeAt, 2);
  std::memcpy(&count, image + countAt, 4);
  if (swapped) {
    type = Bytes::SwappedInt16(type);
    count = Bytes::SwappedInt32(count);
  }
  int16_t wanted = 0;
  int32_t bytes = 0;
  if (!GetIgorType(format, wanted, bytes)) return -2;
  if (type != wanted) return -3;
  if (count < 0) return -1;
  const int32_t n = std::min(capacity, count);
  const int64_t available = std::max<int64_t>(size - dataAt, 0) / bytes;
  const int32_t got = static_cast<int32_t>(std::min<int64_t>(n, available));
  const uint8_t* data = image + std::min<int64_t>(dataAt, size);
  if (swapped) {
    Bytes::SwapArray(bytes, data, buffer, got);
  } else if (got > 0) {
    std::memcpy(buffer, data, static_cast<size_t>(got) * static_cast<size_t>(bytes));
  }
  if (got < n) return IOBase::EndOfFile;
  points = got;
  return 0;
}

int32_t ReadIgorData(IOBase::ByteFile& file, void* buffer, int32_t format, int32_t capacity, int32_t& points) {
  points = 0;
  if (buffer == nullptr || capacity <= 0) return -4;
  int16_t wanted = 0;
  int32_t bytes = 0;
  if (!GetIgorType(format, wanted, bytes)) return -2;
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length) || !IOBytes::SetPosition(file, IOBytes::FromStart, 0)) {
    return IOFiles::GetError();
  }
  // The headers and no more samples than the buffer takes.
  const int64_t most = static_cast<int64_t>(kHeader5) + static_cast<int64_t>(capacity) * bytes;
  int32_t count = static_cast<int32_t>(std::min<int64_t>(length, most));
  std::vector<uint8_t> image(static_cast<size_t>(std::max(count, 2)), 0);
  const int32_t asked = count;
  if (count > 0 && (!IOBytes::Read(file, count, image.data()) || count != asked)) return IOFiles::GetError();
  return ParseWave(image.data(), asked, buffer, format, capacity, points);
}

void CheckWaveName(Strings::Str name) {
  std::string in = Strings::ToStd(Strings::CStr(name));
  std::string out;
  if (in.empty()) {
    out = "Undefined";
  } else if (in[0] == '$' || Digit(in[0])) {
    out = "W" + in;
  } else if (Letter(in[0])) {
    out = in;
  } else {
    out = "W" + in.substr(1);
  }
  const size_t n = std::min<size_t>({out.size(), 31, static_cast<size_t>(std::max(name.cap - 1, 0))});
  out.resize(n);
  // '$' would make Igor read the name as a string expression.
  for (size_t i = 1; i < out.size(); ++i) {
    if (!Letter(out[i]) && !Digit(out[i]) && out[i] != '_') out[i] = '_';
  }
  while (out.size() < 4 && static_cast<int32_t>(out.size()) < name.cap - 1) out += 'x';
  Strings::AssignStd(name, out);
}

void AppendGivenPath(Strings::CStr pathName, Strings::Str folder, Strings::Str line, bool windowsStyle,
                     bool unixStyle) {
  std::string text = "X NewPath /O/M=\"Select Data File Folder:\" ";
  text += Strings::ToStd(pathName);
  text += " \"";
  if (!windowsStyle && !unixStyle) {
    char old[IOBase::PathCapacity] = {};
    if (IOBase::GetMacOS9DirectoryName(Strings::CStr(folder), old)) Strings::Assign(folder, Strings::CStr(old));
  }
  const std::string f = Strings::ToStd(Strings::CStr(folder));
  const size_t room = static_cast<size_t>(std::max(line.cap - 2, 0));
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    std::string piece;
    if (c == '/' || c == ':' || c == '\\') {
      if (windowsStyle) {
        const bool drive = i == 1 && f[0] != '/' && f[0] != ':' && f[0] != '\\';
        piece = drive ? ":" : "\\\\";
      } else {
        piece = unixStyle ? "/" : ":";
      }
    } else if (c == '"') {
      piece = "\\\"";  // a quote inside the folder name, escaped
    } else {
      piece = std::string(1, c);
    }
    if (text.size() + piece.size() > room) break;
    text += piece;
  }
  text += "\"";
  Strings::AssignStd(line, text);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOBytes::ModuleInit();
}

}  // namespace IgorBinary
