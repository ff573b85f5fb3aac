// DataFile: see DataFile.h.
#include "files/DataFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Buffer.h"
#include "base/Bytes.h"
#include "base/Checksum.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"
#include "base/SysLib.h"
#include "files/DataTempFile.h"
#include "files/FileIO.h"
#include "numerics/Filter.h"
#include "numerics/VectorInt.h"
#include "numerics/VectorLongReal.h"
#include "numerics/VectorReal.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "hooks/LockInCalls.h"
#include "config/Setup.h"
#include "hooks/TraceDisplayCalls.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace DataFile {

// Optional hook, null unless something installs it. ReplaceCompacted calls it through Step at
// fixed points of a rebuild.
StepProc RebuildStep = nullptr;

namespace {

bool initialized = false;

// Gives a reference into the shared program state, so there is one open experiment and changes
// made through it are seen outside this module at once.
TreeHandle& Handle() { return StimBase::State.DataFile; }

// The codec steps of the header; itemSteps entries of the item table.
void HeaderSteps(DataFileHeader& h, int32_t itemSteps, bool withFormatWord) {
  // One list serves both directions: the mode given to Bytes::InitProcs beforehand decides whether
  // a step reads the field from the image or writes it there. InitProcs therefore has to come
  // first, and the offsets are the file format itself. Item k starts at 64 + 16 * k, so item 3
  // takes bytes 112 to 127.
  Bytes::ProcessPoly8(0, h.Signature);
  Bytes::ProcessPoly8(8, h.Version);
  Bytes::ProcessLReal(40, h.Time);
  Bytes::ProcessInt32(48, h.Items);
  Bytes::ProcessBool(52, h.IsLittleEndian);
  Bytes::ProcessByte(53, h.WriterMark);
  if (withFormatWord) Bytes::ProcessInt32(56, h.FormatWord);
  Bytes::ProcessCard32(60, h.Checksum);
  for (int32_t k = 0; k < itemSteps; ++k) {
    const int32_t base = 64 + 16 * k;
    Bytes::ProcessInt32(base, h.BundleItems[k].Start);
    Bytes::ProcessInt32(base + 4, h.BundleItems[k].Length);
    Bytes::ProcessPoly8(base + 8, h.BundleItems[k].Extension);
  }
}

int32_t ReadInt32(const uint8_t* p) {
  int32_t v;
  // Copies instead of casting the pointer, because the bytes need not be aligned for an int32_t.
  // The value comes out in this machine's order, without a swap.
  std::memcpy(&v, p, 4);
  return v;
}

bool SignatureIs(const char* signature, const char* text) {
  // The 8-byte field may lack a terminator, so it is copied into 9 zeroed bytes first. "DAT2"
  // followed by zeros matches; "DAT2" followed by other characters does not.
  char s[9] = {};
  std::memcpy(s, signature, 8);
  return std::strcmp(s, text) == 0;
}

// The header checksum over an image in the writer's byte order.
uint32_t ImageChecksum(const uint8_t (&image)[HeaderSize], bool swapped) {
  uint8_t copy[HeaderSize];
  std::memcpy(copy, image, HeaderSize);
  // Bytes 60 to 63 hold the checksum itself. With them zeroed in a copy, the sum is the same
  // before and after it has been stored, which is what lets ReadHeader compare.
  std::memset(copy + 60, 0, 4);
  return swapped ? Checksum::Sum32Swapped(copy, HeaderSize) : Checksum::Sum32(copy, HeaderSize);
}

// Calls f for every stored trace with samples in the data file, group by
// group, series by series, sweep by sweep; f returns FALSE to stop.
template <typename F>
[[nodiscard]] bool ForEachStoredTrace(F f) {
  // The Store flags of series, sweep and trace decide, that of the group is not asked. Traces
  // without samples and those still in the temporary file are passed over. The result is false
  // just when f stopped the walk, so an experiment without a tree gives true.
  void* root = Handle().ViveroRoot;
  if (root == nullptr) return true;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      void* series = Tree::Get(group, s);
      if (!Tree::GetStore(series)) continue;
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        void* sweep = Tree::Get(series, w);
        if (!Tree::GetStore(sweep)) continue;
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
          if (!Tree::GetStore(trace) || trace->DataPoints < 1 || trace->InTempFile) continue;
          if (!f(trace)) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

// ---- header ----

void HeaderToImage(const DataFileHeader& header, uint8_t (&image)[HeaderSize]) {
  DataFileHeader h = header;
  // Zeroing first gives the gaps between the fields a fixed content, so the same header gives the
  // same image and the same checksum. All item slots are written, used or not.
  Bytes::SetArray(image, HeaderSize, 0);
  Bytes::InitProcs(image, HeaderSize, Bytes::ModeWrite);
  HeaderSteps(h, ItemSlots, true);
}

void ImageToHeader(const uint8_t (&image)[HeaderSize], bool swapped, DataFileHeader& header) {
  std::memset(&header, 0, sizeof header);
  uint8_t copy[HeaderSize];
  std::memcpy(copy, image, HeaderSize);
  Bytes::InitProcs(copy, HeaderSize, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  // The item count decides how many entries are converted; a damaged count
  // never reaches beyond the ten slots.
  HeaderSteps(header, 0, true);
  const int32_t items = std::clamp(header.Items, 0, ItemSlots);
  // The second pass converts the entries the first pass counted. With a stored count of 12, ten
  // entries are converted, but header.Items stays 12, and ReadHeader uses that to notice the
  // larger count.
  HeaderSteps(header, items, true);
}

bool WriteHeader(DataFileHeader& header, IOBase::ByteFile& file, bool init, bool keepTime) {
  // With init the header is built anew and just the time may survive, which keeps the creation
  // date of a file that is copied. Without it the caller's items and signature are written as they
  // are.
  if (init) {
    const double time = header.Time;
    std::memset(&header, 0, sizeof header);
    Strings::Assign(header.Version, StimBase::TextVersion);
    std::memcpy(header.Signature, "DAT1", 4);
    header.FormatWord = FormatWord;
    header.Items = 0;
    header.Time = keepTime ? time : RealTime::GetTime();
  }
  header.WriterMark = 2;
  header.IsLittleEndian = SysLib::IsLittleEndian();
  // Two passes: the checksum is taken over an image in which it is still 0, then the image is made
  // again with the sum in it. Without GLP mode it stays 0, which ReadHeader takes as no checksum.
  header.Checksum = 0;
  uint8_t image[HeaderSize];
  if (StimBase::State.GlpMode) {
    HeaderToImage(header, image);
    header.Checksum = ImageChecksum(image, false);
  }
  HeaderToImage(header, image);
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, 0)) return false;
  int32_t count = HeaderSize;
  return IOBytes::Write(file, count, image) && count == HeaderSize;
}

bool ReadHeader(DataFileHeader& header, IOBase::ByteFile& file, bool forWriting, bool check) {
  // A true result does not mean that the file is of a known kind. For an unknown signature or
  // format word just the first four characters of the signature are filled in, and the caller has
  // to classify them with GetFileKind.
  std::memset(&header, 0, sizeof header);
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, 0)) {
    IOError("Seek error (#0)", false);
    return false;
  }
  uint8_t image[HeaderSize] = {};
  int32_t count = HeaderSize;
  const bool readOk = IOBytes::Read(file, count, image);
  // count goes in as the number of bytes wanted and comes back as the number read. A read that
  // failed but still gave some bytes goes on to the test for a short file.
  if (!readOk && count <= 0) {
    IOError("Error reading file header", false);
    return false;
  }
  if (count < HeaderSize) {
    // A file shorter than a header: its first bytes may still be a
    // signature of an older file ("DATA"), which the caller classifies.
    IOError("Error reading file header", false);
    std::memcpy(header.Signature, image, 4);
    return false;
  }
  const int32_t word = ReadInt32(image + 56);
  const bool machineLittle = SysLib::IsLittleEndian();
  const bool writerLittle = image[52] != 0;
  // The word is compared as stored and byte-swapped, because at this point the writer's byte order
  // has not been applied yet; 0 is accepted as well.
  const bool formatOk = word == 0 || word == FormatWord || Bytes::SwappedInt32(word) == FormatWord;
  char signature[8];
  std::memcpy(signature, image, 8);
  const bool valid = formatOk && (SignatureIs(signature, "DAT2") || SignatureIs(signature, "DAT1"));
  if (!valid) {
    std::memcpy(header.Signature, image, 4);
    return true;
  }
  // The writer's order is a single byte at offset 52, so it can be read before one knows whether
  // the other fields need swapping.
  const bool swapped = writerLittle != machineLittle;
  ImageToHeader(image, swapped, header);
  if (check) {
    // For reading, the surplus is just announced and the entries that fit the slots are used. For
    // writing the file is refused.
    if (header.Items > ItemSlots) {
      TermIO::WriteAlertLine("File has more sub-files than the present version!");
      if (forWriting) {
        Alert::OK("File has more sub-files than the present version! It cannot be opened for writing!");
        return false;
      }
    }
    // In GLP mode a wrong sum needs the third choice, "Yes", to go on. Without GLP mode a file
    // that carries a checksum can be read but not opened for writing.
    if (StimBase::State.GlpMode && header.Checksum != 0) {
      if (ImageChecksum(image, swapped) != header.Checksum &&
          Alert::Choice("CRC error in file header. Load it anyway?", "", "No", "Yes", 2) != 3) {
        return false;
      }
    } else if (!StimBase::State.GlpMode && forWriting && header.Checksum != 0) {
      Alert::Beep();
      Alert::OK("Files with GLP protection cannot be modified by programs without GLP support.");
      return false;
    }
  }
  // Such a file is marked as a bundle with seven items, yet ends where its first item ends. With a
  // start of 256 and a length of 10000 that is a file of 10256 bytes: the other items are not
  // inside, so it is treated as a plain data file. Adding in 64 bits keeps large values from
  // wrapping.
  if (header.WriterMark == 0 && SignatureIs(header.Signature, "DAT2") && header.Items == 7) {
    int32_t length = 0;
    if (IOBytes::GetLength(file, length) &&
        static_cast<int64_t>(length) ==
            static_cast<int64_t>(header.BundleItems[0].Start) + header.BundleItems[0].Length) {
      std::memset(header.Signature, 0, sizeof header.Signature);
      std::memcpy(header.Signature, "DAT1", 4);
    }
  }
  return true;
}

uint8_t GetFileKind(Strings::CStr signature) {
  const std::string_view s = Strings::View(signature);
  if (s == "DAT2") return 3;
  if (s == "DAT1") return 2;
  if (s == "DATA") return 1;
  return 0;
}

int32_t StartPosition(IOBase::ByteFile& file) {
  char bytes[5] = {};
  int32_t count = 4;
  // Gives the position at which raw data can begin: behind the full header, behind the bare
  // four-character signature of the oldest kind, or 0 when the kind is unknown or the bytes cannot
  // be read. The file position is moved by this.
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, 0) || !IOBytes::Read(file, count, bytes) || count != 4) {
    return 0;
  }
  const uint8_t kind = GetFileKind(bytes);
  if (kind >= 2) return HeaderSize;
  if (kind == 1) return 4;
  return 0;
}

void ListHeader(const DataFileHeader& header) {
  char signature[9] = {};
  std::memcpy(signature, header.Signature, 8);
  char version[33] = {};
  std::memcpy(version, header.Version, 32);
  TermIO::WriteString("bundle file - signature: ");
  TermIO::WriteLine(signature);
  TermIO::WriteString("            - version:   ");
  TermIO::WriteLine(version);
  TermIO::WriteString("            - created:   ");
  TermIO::WriteDate(header.Time);
  TermIO::WriteLn();
  TermIO::WriteString("            - items:     ");
  TermIO::WriteInt(header.Items, 0);
  TermIO::WriteString(", little=");
  TermIO::WriteBoolean(header.IsLittleEndian);
  TermIO::WriteLn();
}

void IOError(Strings::CStr text, bool modal) {
  Strings::Text<256> message;
  Strings::Assign(message, text);
  Strings::Concat(message, ": ");
  Strings::Text<256> reason;
  // The reason is fetched here and not passed in, so this has to be called directly after the
  // failing operation, before another file call can replace the error. The finished line is cut to
  // what the 80-character text holds.
  IOFiles::Message(IOFiles::GetError(), reason);
  Strings::Concat(message, reason);
  Strings::Text<80> cut;
  Strings::Assign(cut, message);
  if (modal) {
    Alert::OK(cut);
  } else {
    TermIO::WriteAlertLine(cut);
  }
}

// ---- raw samples ----

IOBase::ByteFile& GetCurrFileHandle(const TraceRecord* trace) {
  // A null trace gives the data file. CompressTrace relies on that, since it asks for the handle
  // before it tests the trace.
  if (trace != nullptr && trace->InTempFile) return Handle().TempFileRec;
  return Handle().DataFileRec;
}

int32_t BytesPerPoint(TraceDataFormat format) {
  switch (format) {
    case FormatInt32:
    case FormatReal32: return 4;
    case FormatReal64: return 8;
    // Covers int16 and unknown format values alike. The result is never 0, so callers can divide
    // by it.
    default: return 2;
  }
}

bool IsInterleaved(const TraceRecord* trace) {
  if (trace == nullptr || trace->InterleaveSize <= 0) return false;
  const int64_t bytes = static_cast<int64_t>(trace->DataPoints) * BytesPerPoint(trace->DataFormat);
  // A single block that holds the whole trace counts as plain: 1000 int16 samples with size 2000
  // and skip 2000 are contiguous. With size 2 and skip 4 the samples lie apart and have to be
  // collected.
  return trace->InterleaveSize != bytes || trace->InterleaveSkip != trace->InterleaveSize;
}

bool SwapTrace(const TraceRecord* trace) {
  if (trace == nullptr) return false;
  // Bit 0 of DataKind set means that the samples are stored little-endian. They need swapping when
  // this differs from the machine.
  return ((trace->DataKind & 1) != 0) != SysLib::IsLittleEndian();
}

namespace {

// Values to stored int16 samples: factor * x + offset rounded to the nearest
// integer (halves away from zero) and saturated to -32768..32767, NaN giving
// 0: what LongMath::ToInt16Sat gives for the rounded value. Every recorded
// int16 sample passes here, so eight samples at a time go through the
// vector unit where there is one. Clamping to the int16 range before
// rounding gives the same results as saturating after it, and the
// truncating conversions only ever see values already inside the range.
int16_t RealToInt16(double v) {
  if (v != v) return 0;
  const double c = v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v);
  // The cast cuts towards zero and the rest decides about the rounding: 2.5 gives 2 and a rest of
  // 0.5, hence 3; -2.5 gives -2 and -0.5, hence -3. A value of 40000 arrives here as 32767.
  const int32_t whole = static_cast<int32_t>(c);
  const double rest = c - static_cast<double>(whole);
  return static_cast<int16_t>(whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
}

void RealToInt16(const float* source, int16_t* target, int32_t count, double factor, double offset) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d f = _mm_set1_pd(factor), o = _mm_set1_pd(offset);
  const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
  const __m128d half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5), one = _mm_set1_pd(1.0);
  // Two values: clamped, rounded half away from zero, NaN as 0, as int32.
  auto two = [&](__m128d x) {
    const __m128d v = _mm_add_pd(_mm_mul_pd(f, x), o);
    // The mask is clear for NaN. Clamping would turn a NaN into an ordinary number, so the mask is
    // taken from the unclamped value and applied at the very end, where cleared bits read as 0.0.
    const __m128d number = _mm_cmpord_pd(v, v);
    const __m128d c = _mm_min_pd(_mm_max_pd(v, lo), hi);
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(c));
    const __m128d rest = _mm_sub_pd(c, whole);
    // A comparison gives all bits or none, so the AND with 1.0 yields 1.0 or 0.0. That adds the
    // rounding step without a branch, in the same way as the scalar version.
    __m128d r = _mm_add_pd(whole, _mm_and_pd(_mm_cmpge_pd(rest, half), one));
    r = _mm_sub_pd(r, _mm_and_pd(_mm_cmple_pd(rest, minusHalf), one));
    return _mm_cvttpd_epi32(_mm_and_pd(r, number));
  };
  for (; i + 8 <= count; i += 8) {
    const __m128 a = _mm_loadu_ps(source + i), b = _mm_loadu_ps(source + i + 4);
    // Each call of `two` leaves two int32 values in the lower half of its register; joining two of
    // them keeps samples i to i + 3 in order. The pack below then narrows eight values at once.
    const __m128i a4 = _mm_unpacklo_epi64(two(_mm_cvtps_pd(a)), two(_mm_cvtps_pd(_mm_movehl_ps(a, a))));
    const __m128i b4 = _mm_unpacklo_epi64(two(_mm_cvtps_pd(b)), two(_mm_cvtps_pd(_mm_movehl_ps(b, b))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_packs_epi32(a4, b4));
  }
#endif
  // Takes what the blocks of eight left over: of 19 samples the last three. Without SSE2 the whole
  // array goes through here, with the same results.
  for (; i < count; ++i) target[i] = RealToInt16(factor * static_cast<double>(source[i]) + offset);
}

}  // namespace

bool ConvertFormat(const TraceRecord* trace, TraceDataFormat fromFormat, TraceDataFormat toFormat,
                   const void* source, void* target, int32_t count, bool toValues) {
  if (trace == nullptr) return false;
  // A value is factor * sample + offset, and the way back is the exact inverse. With factor 0.5
  // and offset 1, sample 4 is the value 3, and 3 * 2 - 2 gives 4 again. IntDataOffset counts for
  // the integer formats; for the real formats it is left out.
  const double zero = trace->DataFormat <= FormatInt32 ? trace->IntDataOffset : 0.0;
  const double f = trace->LoadedFactor;
  const double o = trace->WorkReals[0];
  // A stored sample x stands for x times the factor: with a factor of 0 the
  // samples cannot be told in either direction (loaded, they would all read
  // as a measured 0).
  if (f == 0.0) {
    TermIO::WriteAlertLine("Error: data scaling factor is 0");
    return false;
  }
  // A factor or offset read as NaN or infinite (a record from a file) would
  // make every value NaN or infinite.
  if (!std::isfinite(f) || !std::isfinite(zero + o)) {
    TermIO::WriteAlertLine("Error: data scaling factor or offset is no finite number");
    return false;
  }
  if (toValues) return TraceDisplayCalls::ConvertFormat(fromFormat, toFormat, source, target, count, f, zero + o, true);
  // The common case of recording takes the fast routine above. It needs separate arrays, since
  // source and target elements differ in size; other combinations go to the general converter.
  if (fromFormat == FormatReal32 && toFormat == FormatInt16 && source != nullptr && target != nullptr &&
      source != target) {
    RealToInt16(static_cast<const float*>(source), static_cast<int16_t*>(target), count, 1.0 / f, -(zero + o) / f);
    return true;
  }
  return TraceDisplayCalls::ConvertFormat(fromFormat, toFormat, source, target, count, 1.0 / f, -(zero + o) / f, false);
}

uint32_t SampleChecksum(TraceDataFormat format, const void* samples, int32_t bytes) {
  // The length is in bytes, not samples. Samples of 4 and 8 bytes are both summed as 32-bit words.
  if (format == FormatInt16) return VectorInt::Checksum16(samples, bytes);
  return VectorInt::Checksum32(samples, bytes);
}

bool StoreTrace(TraceRecord* trace, bool replace, bool modal, bool convert) {
  // Samples go from the trace's array into the scratch area, converted to the stored format, and
  // from there to the file in one write. With replace they go to the trace's old position,
  // otherwise behind the data. An append to the temporary file does not move that file's write
  // position; this is left to the caller.
  if (trace == nullptr || trace->DataPtr == nullptr || trace->DataCount <= 0) return false;
  IOBase::ByteFile& file = GetCurrFileHandle(trace);
  int32_t position;
  if (replace) {
    position = trace->DataOffset;
    if (position < 0) {
      Alert::OK("Illegal Data File Offset!");
      return false;
    }
  } else {
    position = trace->InTempFile ? DataTempFile::GetWritePos() : Handle().WritePos;
  }
  // The samples are written as they lie in memory, so the order bit has to state this machine's
  // order, also when an older trace of the other order is replaced.
  if (SysLib::IsLittleEndian()) {
    trace->DataKind = static_cast<uint16_t>(trace->DataKind | 1u);
  } else {
    trace->DataKind = static_cast<uint16_t>(trace->DataKind & ~1u);
  }
  const int64_t n = static_cast<int64_t>(BytesPerPoint(trace->DataFormat)) * trace->DataCount;
  // Checked in 64 bits and before the write, because the sum of position and length may exceed
  // what the 32-bit file positions can hold.
  if (static_cast<int64_t>(position) + n > MaxFilePosition) {
    Strings::Text<128> text;
    Strings::Assign(text, "File length is limited to ");
    Decode::Fixed(static_cast<double>(MaxFilePosition) / 1073741824.0, text, 5, 1);
    Strings::Concat(text, "byte of data !");
    Alert::OK(text);
    return false;
  }
  const StimBase::StateRecord& state = StimBase::State;
  if (state.ScratchVector == nullptr || n > state.ScratchSize) {
    // Every transfer goes through the scratch area; a trace that does not
    // fit is refused rather than written past it.
    Alert::OK("Trace too long for the scratch area: not stored!");
    return false;
  }
  // With convert false the scratch area must already hold the samples in the trace's stored
  // format, since it is written to the file either way.
  if (convert && !ConvertFormat(trace, FormatReal32, trace->DataFormat, trace->DataPtr, state.ScratchVector,
                                trace->DataCount, false)) {
    return false;
  }
  if (replace && IsInterleaved(trace)) {
    Alert::OK("Replace trace: interleaved traces must be de-interleaved beforehand.");
    return false;
  }
  // When appending, a failed seek can mean that the write position lies behind the end of the
  // file. The file is then lengthened to that position and the seek repeated. A position inside
  // the file has no such explanation and is refused.
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, position)) {
    if (replace) {
      IOError("Seek error (#1)", modal);
      return false;
    }
    int32_t length = 0;
    if (!IOBytes::GetLength(file, length)) {
      IOError("Error appending trace", modal);
      return false;
    }
    if (position < length) {
      if (modal) {
        Alert::OK("Illegal write position");
      } else {
        TermIO::WriteAlertLine("Illegal write position");
      }
      return false;
    }
    if (!IOBytes::SetLength(file, position)) {
      IOError("Error setting write position", modal);
      return false;
    }
    if (!IOBytes::SetPosition(file, IOBytes::FromStart, position)) {
      IOError("Seek error (#2)", modal);
      return false;
    }
  }
  int32_t count = static_cast<int32_t>(n);
  if (!IOBytes::Write(file, count, state.ScratchVector) || count != n) {
    IOError("write error", modal);
    return false;
  }
  // The samples now lie in one piece, so earlier interleaving no longer holds and would send the
  // next load to wrong places. The checksum is taken over the stored form in the scratch area, and
  // stays 0 without GLP mode.
  trace->DataChecksum = 0;
  trace->InterleaveSize = 0;
  trace->InterleaveSkip = 0;
  if (state.GlpMode) trace->DataChecksum = SampleChecksum(trace->DataFormat, state.ScratchVector, count);
  // Offset and write position move after a successful write. A failed append leaves both as they
  // were, so the next trace starts at the same place.
  if (!replace) {
    trace->DataOffset = position;
    position += count;
    // A warning, not a limit: the trace is already stored. A setting of 0 turns it off. The size
    // is shown in kbytes up to 2048 and in MB above, so 3145728 bytes appear as 3 MB.
    if (Setup::Settings.MaxFileBytes > 0 && position > Setup::Settings.MaxFileBytes) {
      TermIO::WriteString(" ### Warning - file is getting too long: ");
      const int32_t kbytes = position / 1024;
      if (kbytes <= 2048) {
        TermIO::WriteInt(kbytes, 0);
        TermIO::WriteLine(" kbytes! ### ");
      } else {
        TermIO::WriteInt(position / 1048576, 0);
        TermIO::WriteLine(" MB! ### ");
      }
    }
    if (!trace->InTempFile) Handle().WritePos = position;
  }
  return true;
}

namespace {
// The position behind the last stored byte of a trace.
int64_t TraceEnd(const TraceRecord* trace) {
  // For interleaved traces the end is that of the block with the last sample. Offset 1000, ten
  // int16 samples, size 4 and skip 12: two samples per block, the last one in block 4, end 1000 +
  // 48 + 4 = 1052. The same samples in one piece would end at 1020.
  const int64_t bpp = BytesPerPoint(trace->DataFormat);
  if (IsInterleaved(trace)) {
    const int64_t perBlock = std::max<int64_t>(1, trace->InterleaveSize / bpp);
    return trace->DataOffset + ((trace->DataPoints - 1) / perBlock) * trace->InterleaveSkip + trace->InterleaveSize;
  }
  return trace->DataOffset + bpp * trace->DataPoints;
}
}  // namespace

int32_t EndPosition() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen) return 0;
  // Starting from the header's end gives a file without stored traces a usable write position. The
  // end comes from the trees, not from the file length, so bytes they do not describe are not
  // counted.
  int64_t end = StartPosition(h.DataFileRec);
  (void)ForEachStoredTrace([&](TraceRecord* trace) {  // the procedure never stops the walk
    end = std::max(end, TraceEnd(trace));
    return true;
  });
  return static_cast<int32_t>(std::min<int64_t>(end, MaxFilePosition));
}

bool SweepInFile(SweepRecord* sweep) {
  if (sweep == nullptr) return false;
  for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
    // Traces without samples claim no bytes and cannot fail the test. For the others the file they
    // live in, data or temporary, must be open and reach to their end.
    if (trace == nullptr || trace->DataPoints < 1) continue;
    IOBase::ByteFile& file = GetCurrFileHandle(trace);
    int32_t length = 0;
    if (!file.isOpen || !IOBytes::GetLength(file, length)) return false;
    if (trace->DataOffset < 0 || TraceEnd(trace) > length) return false;
  }
  return true;
}

namespace {
// The end of the bytes kept by KeepBytesUpTo.
int32_t gKeptEnd = 0;
// The end of the samples set by ListedUpTo.
int32_t gListedEnd = 0;
}  // namespace

// The two marks protect bytes the trees do not account for. ResetCurrWritePos and Truncate take
// the largest of both marks and EndPosition, so such bytes are neither overwritten nor cut off.
// Close clears both.
void KeepBytesUpTo(int32_t end) { gKeptEnd = end; }

int32_t KeptEnd() { return gKeptEnd; }

void ListedUpTo(int32_t end) { gListedEnd = end; }

int32_t ListedEnd() { return gListedEnd; }

// Traces ending at 5000 with a kept mark of 8000 give a write position of 8000.
void ResetCurrWritePos() { Handle().WritePos = std::max({EndPosition(), gKeptEnd, gListedEnd}); }

void Truncate() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen) return;
  // The write position is recomputed even for a file that is not writable; just the cutting
  // depends on Writable. The same value serves both, so the file ends exactly where the next trace
  // will be written.
  h.WritePos = std::max({EndPosition(), gKeptEnd, gListedEnd});
  if (h.Writable && !IOBytes::SetLength(h.DataFileRec, h.WritePos)) Alert::IOError("Error truncating file");
}

bool SetZeroLength(Strings::CStr path) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(path, nullptr, IOBase::OpenWrite, file)) return false;
  // The file is closed whether or not emptying it worked, and both have to succeed for a true
  // result.
  const bool emptied = IOBytes::SetLength(file, 0);
  const bool closed = IOBytes::Close(file);
  return emptied && closed;
}

void Close() {
  TreeHandle& h = Handle();
  if (h.DataFileRec.isOpen && !IOBytes::Close(h.DataFileRec)) Alert::IOError("Error closing data file");
  // The state is reset even when closing failed, so nothing goes on using the old handle, and the
  // marks of one experiment do not reach into the next.
  h.DataFileRec.isOpen = false;
  h.WritePos = 0;
  gKeptEnd = 0;
  gListedEnd = 0;
  h.NativeOrder = true;
  h.NeedsCompaction = false;
}

// ---- loading stored samples ----

namespace {

// The de-interleave buffer of single-sample interleaved reads: MaxSamplePoints
// x 4 bytes, made on first use and kept until Shutdown.
std::vector<uint8_t> deInterleave;

bool ReadAndDeinterleave(const TraceRecord* trace, IOBase::ByteFile& file, int32_t position, uint8_t* target,
                         int32_t count, int32_t bytesPerPoint, bool verbose, int32_t& bytesRead) {
  // `position` counts as if the samples lay in one piece behind DataOffset; for interleaved traces
  // it is translated into the real place. There are three ways: one read for plain traces, block
  // by block for blocks of several samples, and long stretches for single-sample blocks. bytesRead
  // counts the bytes put into the target.
  bytesRead = 0;
  auto seek = [&](int64_t at) {
    if (at >= 0 && at <= MaxFilePosition && IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(at)))
      return true;
    if (verbose) Alert::IOError("Read - Error seeking data");
    return false;
  };
  auto readError = [&]() {
    if (verbose) Alert::IOError("Read - Error reading data");
    return false;
  };
  if (!IsInterleaved(trace)) {
    if (!seek(position)) return false;
    const int64_t want = static_cast<int64_t>(count) * bytesPerPoint;
    int32_t n = static_cast<int32_t>(want);
    const bool ok = IOBytes::Read(file, n, target);
    bytesRead = n;
    return (ok && n == want) || readError();
  }
  const int64_t size = trace->InterleaveSize;
  const int64_t skip = trace->InterleaveSkip;
  const int64_t d = static_cast<int64_t>(position) - trace->DataOffset;
  // Blocks hold whole samples and end before the next one starts: a block
  // of part samples, or one that overlaps the next, would give samples made
  // of the bytes of two.
  if (d < 0 || skip <= 0 || size % bytesPerPoint != 0 || skip < size) return readError();
  // With DataOffset 1000, size 4 and skip 12, position 1006 lies 6 bytes into the trace: one whole
  // block and 2 bytes, so the file position is 1000 + 12 + 2 = 1014.
  int64_t filePos = trace->DataOffset + (d / size) * skip + (d % size);
  int64_t remaining = count;
  if (bytesPerPoint < size) {
    // Blocks of several samples: the rest of the first block, then whole blocks.
    int64_t r = d % size;
    while (remaining > 0) {
      if (!seek(filePos)) return false;
      // r is how far into the first block the read starts, so the first piece is what remains of
      // that block. In the example r is 2: 2 bytes are read at 1014, and skip - r = 10 leads to
      // 1024, the start of the next block. After that r is 0.
      int32_t n = static_cast<int32_t>(std::min(remaining * bytesPerPoint, size - r));
      const int32_t want = n;
      if (!IOBytes::Read(file, n, target + bytesRead) || n != want) return readError();
      bytesRead += n;
      remaining -= n / bytesPerPoint;
      filePos += skip - r;
      r = 0;
    }
    return true;
  }
  // One sample per block: read a stretch and pick every block's sample.
  const int64_t bufferBytes = static_cast<int64_t>(std::max(StimBase::State.MaxSamplePoints, 0)) * 4;
  if (deInterleave.empty()) {
    if (bufferBytes <= 0) {
      Alert::OK("Load Trace: De-interleave buffer could not be allocated.");
      return false;
    }
    deInterleave.assign(static_cast<size_t>(bufferBytes), 0);
  }
  while (remaining > 0) {
    if (!seek(filePos)) return false;
    // The last sample needs its own bytes but not the gap behind it: 100 samples of 2 bytes with
    // skip 8 take 2 + 8 * 99 = 794 bytes. The buffer limits the stretch, and the loop fetches the
    // rest.
    int32_t n = static_cast<int32_t>(
        std::min<int64_t>(bytesPerPoint + skip * (remaining - 1), static_cast<int64_t>(deInterleave.size())));
    // Reaching the end of the file is no error yet, since the stretch may still hold complete
    // samples. If it holds none, the test below ends the load.
    if (!IOBytes::Read(file, n, deInterleave.data()) && IOBase::Result != IOBase::EndOfFile) return readError();
    // Counts the samples that are complete in n bytes. With 2-byte samples and skip 8, 794 bytes
    // give 800 / 8 = 100; 17 bytes give 23 / 8 = 2, because the third sample would need byte 18.
    const int64_t m = std::min<int64_t>((n + skip - bytesPerPoint) / skip, remaining);
    if (m <= 0 || n < bytesPerPoint) {
      if (verbose) Alert::OK("Error: loading beyond Trace end");
      return false;
    }
    for (int64_t j = 0; j < m; ++j) {
      std::memcpy(target + bytesRead + j * bytesPerPoint, deInterleave.data() + j * skip,
                  static_cast<size_t>(bytesPerPoint));
    }
    bytesRead += static_cast<int32_t>(m * bytesPerPoint);
    filePos += m * skip;
    remaining -= m;
  }
  return true;
}

bool DoLoadRawTrace(TraceRecord* trace, Buffer::NamedBuffer heap, IOBase::ByteFile& file, int32_t count,
                    int32_t first, bool allocate, bool verbose) {
  // Reads stored samples into the scratch area, swaps and checks them there, and converts them to
  // floats in the trace's own array. The count may be shortened to MaxSamplePoints and to the
  // samples left, so callers have to read DataCount afterwards: 500 asked from sample 900 of 1000
  // gives 100.
  if (!file.isOpen) {
    TermIO::WriteAlertLine("Trace: file not opened.");
    return false;
  }
  if (trace == nullptr) {
    TermIO::WriteAlertLine("Trace is NIL.");
    return false;
  }
  count = std::min(count, StimBase::State.MaxSamplePoints);
  // Without a heap nothing can be allocated further down, so the trace must then bring an array
  // that is large enough.
  if (!allocate) heap = nullptr;
  if (first < 0) first = 0;
  const int32_t left = trace->DataPoints - first;
  if (count > left) {
    if (left <= 0) {
      if (verbose) Alert::IOError("Error: loading beyond Trace end");
      return false;
    }
    count = left;
  }
  if (count < 1) return false;
  const int32_t bpp = BytesPerPoint(trace->DataFormat);
  StimBase::StateRecord& state = StimBase::State;
  if (state.ScratchVector == nullptr || static_cast<int64_t>(state.ScratchSize) < static_cast<int64_t>(count) * bpp) {
    TermIO::WriteAlertLine("Error: Trace too long for scratch vector.");
    return false;
  }
  const int64_t position = static_cast<int64_t>(trace->DataOffset) + static_cast<int64_t>(first) * bpp;
  // The read comes before the array is touched. If it fails, samples loaded earlier are still
  // there with their old count and window.
  if (position > MaxFilePosition ||
      !ReadSwapAndCheck(trace, file, static_cast<int32_t>(position), state.ScratchVector, count, bpp, SwapTrace(trace),
                        verbose)) {
    return false;
  }
  // Loaded samples are 4-byte floats whatever the stored format, so the array size does not depend
  // on bytes per point.
  const int32_t bytes = count * 4;
  if (trace->DataPtr != nullptr && trace->DataCapacity < bytes) {
    if (heap == nullptr) {
      TermIO::WriteAlertLine("Error: allocated trace buffer insufficient.");
      return false;
    }
    DeallocateTrace(trace);
  }
  if (trace->DataPtr == nullptr) {
    if (heap == nullptr) {
      TermIO::WriteAlertLine("Error: no trace buffer allocated.");
      return false;
    }
    Buffer::Allocate(heap, bytes, trace->DataPtr);
    if (trace->DataPtr == nullptr) {
      TermIO::WriteAlertLine("Error: Trace buffer allocation failed.");
      return false;
    }
    trace->DataOwned = heap;
    trace->DataCapacity = bytes;
  }
  trace->DataCount = count;
  trace->DataFirst = first;
  // ConvertFormat scales by LoadedFactor and adds WorkReals[0], so both must be set before the
  // call. A leftover offset in WorkReals[0] would shift the new samples.
  trace->LoadedFactor = trace->DataFactor;
  trace->WorkReals[0] = 0.0;
  if (!ConvertFormat(trace, trace->DataFormat, FormatReal32, state.ScratchVector, trace->DataPtr, count, true)) {
    // After a failed conversion the array holds no usable samples. Letting go of it makes the
    // trace count as not loaded; a lent array is just forgotten, not freed.
    DeallocateTrace(trace);
    return false;
  }
  GetTraceYrange(trace, trace->DataPtr, count);
  return true;
}

bool DoLoadTempTrace(SweepRecord* sweep, TraceRecord* trace, int32_t displayIndex, float*& samples, int32_t count,
                     int32_t first, bool verbose, bool subtractZero) {
  float* buffer = nullptr;
  int32_t bytes = 0;
  if (!TraceDisplayCalls::AllocateTempBuffer(displayIndex, buffer, bytes)) {
    TermIO::WriteAlertLine("LoadTempTrace - temp. allocation failed.");
    return false;
  }
  if (trace == nullptr) {
    TermIO::WriteAlertLine("Trace is NIL.");
    return false;
  }
  // A trace that has an allocated array of its own hands out those samples as they are, and the
  // file is not read.
  if (trace->DataOwned != nullptr) {
    samples = trace->DataPtr;
    return true;
  }
  samples = buffer;
  // The display buffer is lent to the trace for the load, and the whole record is put back
  // afterwards. A temporary load thus leaves no mark on the trace: pointer, window, factor and Y
  // range are the old ones. The loaded count has to be saved before that.
  const TraceRecord kept = *trace;
  trace->DataPtr = buffer;
  trace->DataCapacity = bytes;
  trace->DataOwned = nullptr;
  (void)sweep;
  const bool loaded = DoLoadRawTrace(trace, nullptr, GetCurrFileHandle(trace), count, first, false, verbose);
  const int32_t loadedCount = trace->DataCount;
  *trace = kept;
  if (!loaded) {
    TermIO::WriteAlertLine("LoadTempTrace - trace could not be loaded.");
    return false;
  }
  if (subtractZero && Setup::Settings.SubtractZero && trace->ZeroOffset != 0.0) {
    VectorReal::Offset(samples, samples, loadedCount, -trace->ZeroOffset);
  }
  return true;
}

bool UndoLeakSubtraction(SweepRecord* sweep, TraceRecord* trace) {
  // Samples are stored with the leak already subtracted, so the work is needed when the setting
  // asks for uncorrected data. Nothing is done for a trace without leaks or for a leak trace
  // itself, which bit 1 of DataKind marks.
  if (Setup::Settings.SubtractLeak || trace->LeakTraces <= 0 || trace->LeakCount <= 0 || (trace->DataKind & 2) != 0) {
    return true;
  }
  TraceRecord* leak = nullptr;
  if (!TraceDisplayCalls::GetLeakTrace(sweep, trace, leak)) return false;
  float* samples = nullptr;
  // Loads the leak for the same window as the trace, so that sample i of one belongs to sample i
  // of the other when they are added.
  if (!DoLoadTempTrace(sweep, leak, 0, samples, trace->DataCount, trace->DataFirst, false, true)) return false;
  VectorReal::Add(trace->DataPtr, samples, trace->DataPtr, trace->DataCount);
  return true;
}

// Leak traces are found among the first 32 children of a sweep only.
bool AmongFirstTraces(SweepRecord* sweep, const TraceRecord* trace) {
  bool among = false;
  for (int32_t t = 1; t <= std::min(Tree::Entries(sweep), 32); ++t) among = among || Tree::Get(sweep, t) == trace;
  if (!among) TermIO::WriteAlertLine("LoadTrace - trace > max. traces.");
  return among;
}

bool LoadLeakCorrectedTrace(SweepRecord* sweep, TraceRecord* trace, Buffer::NamedBuffer heap, int32_t count,
                            int32_t first, bool allocate, bool verbose) {
  // The order matters: the place in the sweep is tested before anything is read, and the leak can
  // be added once the samples and their window are known.
  return AmongFirstTraces(sweep, trace) &&
         DoLoadRawTrace(trace, heap, GetCurrFileHandle(trace), count, first, allocate, verbose) &&
         UndoLeakSubtraction(sweep, trace);
}

// count samples from sample first on into the trace's own array, which must
// hold them, read in pieces of at most MaxSamplePoints (what one raw load
// gives); withLeak adds the leak trace back piece by piece (a sample-wise
// sum). DataCount and DataFirst then describe the whole window, and an
// unknown Y range is taken from all its samples. written: the samples of
// the array changed, also when the load fails.
bool LoadPieces(SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t first, bool withLeak, bool verbose,
                int32_t& written) {
  written = 0;
  if (trace == nullptr) {
    TermIO::WriteAlertLine("Trace is NIL.");
    return false;
  }
  float* const base = trace->DataPtr;
  const int32_t capacity = trace->DataCapacity;
  const Buffer::NamedBuffer owned = trace->DataOwned;
  if (base == nullptr) {
    TermIO::WriteAlertLine("Error: no trace buffer allocated.");
    return false;
  }
  if (first < 0) first = 0;
  const int32_t left = trace->DataPoints - first;
  // With nothing left, the count is kept as asked, so that the raw load below refuses it and
  // reports in the usual way.
  if (left > 0) count = std::min(count, left);
  if (static_cast<int64_t>(count) * 4 > capacity) {
    TermIO::WriteAlertLine("Error: allocated trace buffer insufficient.");
    return false;
  }
  if (count == 0 && left == 0) {
    // Nothing asked at the trace's end (a page beyond it): nothing held.
    trace->DataCount = 0;
    trace->DataFirst = first;
    return true;
  }
  const bool rangeKnown = trace->YRangeKnown;
  const int32_t piece = std::max(StimBase::State.MaxSamplePoints, 1);
  bool ok = true;
  int32_t done = 0;
  // The body runs at least once, so a count below 1 reaches DoLoadRawTrace and is refused there
  // instead of passing as a success. With pieces of 1000, a count of 2500 is loaded as 1000, 1000
  // and 500.
  do {
    const int32_t n = std::min(piece, count - done);
    // A slice of the array is lent to the trace as if it were its own. The missing owner matters:
    // when a load fails, DeallocateTrace then just clears the pointer and does not free the middle
    // of an array.
    trace->DataPtr = base + done;
    trace->DataCapacity = std::max(n, 0) * 4;
    trace->DataOwned = nullptr;
    ok = DoLoadRawTrace(trace, nullptr, GetCurrFileHandle(trace), n, first + done, false, verbose);
    if (ok) done += trace->DataCount;
    // A failed conversion has released the (lent) array after writing it.
    written = ok || trace->DataPtr != nullptr ? done : done + std::max(n, 0);
  } while (ok && done < count);
  trace->DataPtr = base;
  trace->DataCapacity = capacity;
  trace->DataOwned = owned;
  if (!ok) return false;
  trace->DataCount = done;
  trace->DataFirst = first;
  // The raw load of the first piece may have set the range from that piece alone. It is marked
  // unknown again so that it is taken over the whole window; a range known before the call is
  // kept.
  if (!rangeKnown) {
    trace->YRangeKnown = false;
    GetTraceYrange(trace, base, done);
  }
  if (!withLeak) return true;
  // The leak's own load takes at most MaxSamplePoints at once as well.
  for (int32_t at = 0; ok && at < done; at += piece) {
    // UndoLeakSubtraction works on what the record describes, so pointer, count and first sample
    // are moved to the piece together. Afterwards they are set back to the whole window.
    trace->DataPtr = base + at;
    trace->DataCount = std::min(piece, done - at);
    trace->DataFirst = first + at;
    ok = UndoLeakSubtraction(sweep, trace);
  }
  trace->DataPtr = base;
  trace->DataCount = done;
  trace->DataFirst = first;
  return ok;
}

bool SubtractReferenceTrace(SweepRecord* sweep, TraceRecord* trace) {
  SeriesRecord* reference = Handle().RefSeries;
  if (reference == nullptr) {
    TermIO::WriteAlertLine("No Reference Series selected to be subtracted!");
    return false;
  }
  // The trace count is an index into DrawKind, so the range test has to come first. Traces without
  // bit 10 are not meant to be corrected and pass unchanged.
  if (trace->TraceCount < 0 || trace->TraceCount > 32 ||
      (Setup::Settings.DrawKind[trace->TraceCount] & (1u << 10)) == 0) {
    return true;
  }
  SweepRecord* refSweep = nullptr;
  for (int32_t w = 1; w <= Tree::Entries(reference) && refSweep == nullptr; ++w) {
    auto* candidate = static_cast<SweepRecord*>(Tree::Get(reference, w));
    // Sweep and trace are paired by their counts, not by their place, so a reference series with
    // missing sweeps still lines up. The first match is taken.
    if (candidate->SweepCount == sweep->SweepCount) refSweep = candidate;
  }
  if (refSweep == nullptr) {
    TermIO::WriteAlertLine("Corresponding sweep in Reference Series not found!");
    return false;
  }
  TraceRecord* refTrace = nullptr;
  for (int32_t t = 1; t <= Tree::Entries(refSweep) && refTrace == nullptr; ++t) {
    auto* candidate = static_cast<TraceRecord*>(Tree::Get(refSweep, t));
    if (candidate->TraceCount == trace->TraceCount) refTrace = candidate;
  }
  if (refTrace == nullptr) {
    TermIO::WriteAlertLine("Corresponding Trace in Reference Series not found!");
    return false;
  }
  // A temporary array lent to the reference trace for its whole samples.
  std::vector<float> temp(static_cast<size_t>(std::max(refTrace->DataPoints, 1)));
  // The reference trace may be loaded for display itself. Its pointer, owner and window are set
  // aside and put back before the result is judged, so each way out leaves them as they were and
  // none points into the temporary array.
  float* const ownPtr = refTrace->DataPtr;
  const int32_t ownCapacity = refTrace->DataCapacity;
  const Buffer::NamedBuffer ownHeap = refTrace->DataOwned;
  const int32_t ownCount = refTrace->DataCount;
  const int32_t ownFirst = refTrace->DataFirst;
  refTrace->DataPtr = temp.data();
  refTrace->DataCapacity = static_cast<int32_t>(temp.size() * sizeof(float));
  refTrace->DataOwned = nullptr;
  int32_t written = 0;
  const bool loaded = AmongFirstTraces(refSweep, refTrace) &&
                      LoadPieces(refSweep, refTrace, refTrace->DataPoints, 0, true, true, written);
  const int32_t refCount = refTrace->DataCount;
  refTrace->DataPtr = ownPtr;
  refTrace->DataCapacity = ownCapacity;
  refTrace->DataOwned = ownHeap;
  refTrace->DataCount = ownCount;
  refTrace->DataFirst = ownFirst;
  if (!loaded) return false;
  // The traces are compared whole; a window of the trace (a page of a
  // trace longer than the display holds, from its first sample or later)
  // takes the same window of the reference, so every page is shown with
  // the reference taken off and none is refused for being a page.
  if (refCount != trace->DataPoints || trace->DataFirst < 0 ||
      int64_t{trace->DataFirst} + trace->DataCount > refCount) {
    TermIO::WriteAlertLine("Traces are not of equal length!");
    return false;
  }
  VectorReal::Subtract(trace->DataPtr, temp.data() + trace->DataFirst, trace->DataPtr, trace->DataCount);
  return true;
}

bool SubtractTraceBuffer(TraceRecord* trace) {
  const int32_t k = TraceDisplayCalls::TraceBufferIndex(trace->TraceCount);
  // The buffer index counts from 1, hence k - 1 below. A trace without a buffer, or an empty
  // buffer, is not a failure: there is just nothing to subtract.
  if (k < 1 || k > TraceDisplayCalls::TraceBufferCount()) return true;
  const TraceRecord* buffer = TraceDisplayCalls::TraceBufferTrace(k - 1);
  const float* samples = TraceDisplayCalls::TraceBufferData(k - 1);
  if (buffer == nullptr || samples == nullptr) return true;
  // The buffer's samples at the same sample indices as the loaded window.
  const int32_t n = std::min(trace->DataCount, buffer->DataPoints - trace->DataFirst);
  // A buffer of 1000 samples and a window of 300 from sample 900 overlap in 100 samples. Those are
  // corrected and the remaining 200 stay as they are; a window behind the buffer's end gives n of
  // 0 or less.
  if (n > 0) VectorReal::Subtract(trace->DataPtr, samples + trace->DataFirst, trace->DataPtr, n);
  return true;
}

}  // namespace

bool ReadSwapAndCheck(const TraceRecord* trace, IOBase::ByteFile& file, int32_t position, void* target,
                      int32_t count, int32_t bytesPerPoint, bool swap, bool verbose) {
  if (count < 1) return true;
  int32_t bytesRead = 0;
  auto* bytes = static_cast<uint8_t*>(target);
  if (!ReadAndDeinterleave(trace, file, position, bytes, count, bytesPerPoint, verbose, bytesRead)) return false;
  if (swap) Bytes::SwapArray(bytesPerPoint, bytes, bytes, bytesRead / bytesPerPoint);
  // The stored sum covers the whole trace, so a part cannot be checked against it. A sum of 0
  // means that none was stored.
  if (StimBase::State.GlpMode && trace != nullptr && count == trace->DataPoints && trace->DataChecksum != 0) {
    // The checksum is one of the samples in this machine's order.
    uint32_t sum;
    // If the swap asked for is the one this machine needs, the bytes are now in its order and can
    // be summed directly. CopyTrace may ask for the other order; then a copy is swapped back for
    // the sum and the target is left as requested.
    if (swap == SwapTrace(trace)) {
      sum = SampleChecksum(trace->DataFormat, bytes, bytesRead);
    } else {
      std::vector<uint8_t> native(bytes, bytes + bytesRead);
      Bytes::SwapArray(bytesPerPoint, native.data(), native.data(), bytesRead / bytesPerPoint);
      sum = SampleChecksum(trace->DataFormat, native.data(), bytesRead);
    }
    if (sum != trace->DataChecksum) {
      Alert::Beep();
      Alert::OK("CRC Error reading data");
      return false;
    }
  }
  return true;
}

bool LoadRawTrace(SweepRecord* sweep, TraceRecord* trace, Buffer::NamedBuffer heap, int32_t count, int32_t first,
                  bool allocate, bool verbose) {
  (void)sweep;
  return DoLoadRawTrace(trace, heap, GetCurrFileHandle(trace), count, first, allocate, verbose);
}

bool LoadTrace(SweepRecord* sweep, TraceRecord* trace, Buffer::NamedBuffer heap, int32_t count, int32_t first,
               bool allocate, bool verbose) {
  // The complete load: stored samples, leak put back where the settings want it, then zero,
  // reference, filter and trace buffer. LoadRawTrace stops after the first of these steps.
  return LoadLeakCorrectedTrace(sweep, trace, heap, count, first, allocate, verbose) &&
         ApplySettingsToTrace(sweep, trace);
}

bool LoadTraceWindow(SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t first, bool corrected,
                     bool verbose, int32_t& written) {
  written = 0;
  // Uncorrected windows skip the settings and the limit to the first 32 traces. When the result is
  // false, `written` still tells the caller how much of the array was changed.
  if (!corrected) return LoadPieces(sweep, trace, count, first, false, verbose, written);
  return AmongFirstTraces(sweep, trace) && LoadPieces(sweep, trace, count, first, true, verbose, written) &&
         ApplySettingsToTrace(sweep, trace);
}

bool LoadTempTrace(SweepRecord* sweep, TraceRecord* trace, int32_t displayIndex, float*& samples, int32_t count,
                   int32_t first, bool verbose, bool subtractZero) {
  return DoLoadTempTrace(sweep, trace, displayIndex, samples, count, first, verbose, subtractZero);
}

void SubtractZeroData(TraceRecord* trace) {
  if (trace == nullptr || trace->DataPtr == nullptr || !Setup::Settings.SubtractZero || trace->ZeroOffset == 0.0) {
    return;
  }
  // Works in place and keeps no record of it, so a second call without a new load would subtract
  // the offset twice.
  VectorReal::Offset(trace->DataPtr, trace->DataPtr, trace->DataCount, -trace->ZeroOffset);
}

bool ApplyFilterToBuffer(const float* source, float* target, int32_t count, double corner) {
  if (source == nullptr || target == nullptr || count < 1) return false;
  // p is the number of samples the filter reaches to each side. The input is therefore extended by
  // p copies of its first and p of its last sample, so the ends are not pulled towards foreign
  // values. With 1000 samples and p = 20 the layout has 1040, and the result is taken from index
  // 20 on.
  const int32_t p = Filter::SetGaussFilter(corner, 0.0, false);
  const int64_t needed = (static_cast<int64_t>(count) + 2 * p) * static_cast<int64_t>(sizeof(float));
  StimBase::StateRecord& state = StimBase::State;
  if (state.ScratchVector == nullptr || needed > state.ScratchSize) {
    TermIO::WriteAlertLine("Error: Trace too long for scratch vector.");
    return false;
  }
  auto* layout = static_cast<float*>(state.ScratchVector);
  std::fill(layout, layout + p, source[0]);
  std::memmove(layout + p, source, static_cast<size_t>(count) * sizeof(float));
  std::fill(layout + p + count, layout + 2 * p + count, source[count - 1]);
  // The filter reads p samples around each output; the layout provides them.
  std::vector<float> filtered(static_cast<size_t>(count) + 2 * p);
  if (!Filter::Real(layout, filtered.data(), count + 2 * p)) return false;
  std::memcpy(target, filtered.data() + p, static_cast<size_t>(count) * sizeof(float));
  return true;
}

bool ApplyFilterToTrace(TraceRecord* trace) {
  if (trace == nullptr) return false;
  const int32_t s = TraceDisplayCalls::GetScaleIndex(trace);
  // An index outside the table, a bandwidth of 0 or an unloaded trace means no filtering, and that
  // is a success. The corner passed below is bandwidth times sample interval: 1000 at 0.0001 gives
  // 0.1.
  if (s < 0 || s > 36 || Setup::Settings.DigBandwidth[s] <= 0.0 || trace->DataPtr == nullptr || trace->DataCount < 1) {
    return true;
  }
  // A trace too long for the scratch vector is reported by the filter and
  // shown unfiltered; the settings' other steps still apply to it.
  (void)ApplyFilterToBuffer(trace->DataPtr, trace->DataPtr, trace->DataCount,
                            Setup::Settings.DigBandwidth[s] * trace->XInterval);
  return true;
}

bool ApplySettingsToTrace(SweepRecord* sweep, TraceRecord* trace) {
  if (trace == nullptr) return false;
  // The steps change the samples in place and build on each other: zero and reference come off
  // before the filter, the trace buffer after it. They belong once behind a fresh load; running
  // them again would subtract everything twice.
  SubtractZeroData(trace);
  if (Setup::Settings.SubRefSeries && !SubtractReferenceTrace(sweep, trace)) return false;
  if (!ApplyFilterToTrace(trace)) return false;
  return !Setup::Settings.SubTBuffers || SubtractTraceBuffer(trace);
}

void GetTraceYrange(TraceRecord* trace, const float* samples, int32_t count) {
  // A known range is left alone, so whoever wants it taken again has to clear YRangeKnown first,
  // as LoadPieces does.
  if (trace == nullptr || trace->YRangeKnown || samples == nullptr || count < 1) return;
  double minimum = 0.0;
  double maximum = 0.0;
  int32_t minIndex = -1;
  int32_t maxIndex = -1;
  VectorReal::Limits(samples, count, minimum, maximum, minIndex, maxIndex, !LockInCalls::IsLockInTrace(trace));
  // Minimum and maximum at the same sample, or none found, give no range to scale by. Such a trace
  // stays unknown and is tried again at the next load.
  if (minIndex >= 0 && maxIndex >= 0 && minIndex != maxIndex) {
    trace->YMin = minimum;
    trace->YMax = maximum;
    trace->YRangeKnown = true;
  }
}

void DeallocateTrace(TraceRecord* trace) {
  if (trace == nullptr) return;
  // An array without an owner was lent and is just forgotten here; the temporary and piecewise
  // loads depend on that. DataCount is not reset, so whether samples are loaded has to be judged
  // by DataPtr.
  if (trace->DataPtr != nullptr && trace->DataOwned != nullptr) {
    Buffer::Deallocate(trace->DataOwned, trace->DataCapacity, trace->DataPtr);
  }
  trace->DataPtr = nullptr;
  trace->DataOwned = nullptr;
  trace->DataFirst = 0;
  trace->DataCapacity = 0;
}

void DeallocateSweep(SweepRecord* sweep) {
  for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) DeallocateTrace(static_cast<TraceRecord*>(Tree::Get(sweep, t)));
}

void DeallocateSeries(SeriesRecord* series) {
  for (int32_t s = 1; s <= Tree::Entries(series); ++s) DeallocateSweep(static_cast<SweepRecord*>(Tree::Get(series, s)));
}

void DeallocateRoot(void* root) {
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) DeallocateSeries(static_cast<SeriesRecord*>(Tree::Get(group, s)));
  }
}

// ---- copying, rebuilding and converting ----

namespace {

// 10 MiB, asked for on the disk beyond the size of the rebuilt data, since the member files go
// into the copy as well.
constexpr int64_t RebuildMargin = 10485760;
constexpr int64_t UnusedThreshold = 10485760;
constexpr double UsedRatio = 0.9;

// The defaults describe a file with nothing to complain about, which is what a closed or empty one
// gives. usedEnd is the furthest end found from the stored offsets; laidOutEnd is where the data
// would end without gaps.
struct Layout {
  bool sequential = true, native = true, uniform = true, interleaved = false;
  int64_t usedEnd = 0, laidOutEnd = 0;
};

// The layout figures of the stored traces, in the order of the walk.
Layout IsSequential() {
  Layout l;
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen) return l;
  // e is where the next trace should begin. From a start of 256, traces of 100 bytes at 256 and
  // 1000 leave e at 456 and usedEnd at 1100: not sequential, with 644 bytes in gaps.
  int64_t e = StartPosition(h.DataFileRec);
  l.usedEnd = l.laidOutEnd = e;
  bool haveOrder = false;
  bool firstOrder = false;
  (void)ForEachStoredTrace([&](TraceRecord* trace) {  // the procedure never stops the walk
    const int64_t bpp = BytesPerPoint(trace->DataFormat);
    const bool little = (trace->DataKind & 1) != 0;
    if (!haveOrder) {
      haveOrder = true;
      firstOrder = little;
    } else if (little != firstOrder) {
      l.uniform = false;
    }
    if (SwapTrace(trace)) l.native = false;
    if (IsInterleaved(trace)) {
      l.interleaved = true;
      // Interleaved traces of a sweep share one stretch, and the later ones begin inside it. So
      // just the sweep's first trace is compared with the expected position.
      if (Tree::Get(Tree::GetParent(trace), 1) == trace && trace->DataOffset < e) l.sequential = false;
      const int64_t perBlock = std::max<int64_t>(1, trace->InterleaveSize / bpp);
      e = trace->DataOffset + ((trace->DataPoints - 1) / perBlock) * trace->InterleaveSkip + trace->InterleaveSize;
    } else {
      if (trace->DataOffset != e) l.sequential = false;
      e += bpp * trace->DataPoints;
    }
    l.usedEnd = std::max(l.usedEnd, trace->DataOffset + bpp * trace->DataPoints);
    l.laidOutEnd = std::max(l.laidOutEnd, e);
    return true;
  });
  return l;
}

bool MachineIsBig() { return !SysLib::IsLittleEndian(); }

void Step(int32_t step) {
  if (RebuildStep != nullptr) RebuildStep(step);
}

// Swaps every stored trace in place. When one fails, the traces already
// swapped are put back into their previous order (so no stored byte-order
// bit can disagree with its samples), the experiment is closed unstored.
bool ByteSwapTraces(bool toBigEndian) {
  TreeHandle& h = Handle();
  std::vector<TraceRecord*> done;
  TraceRecord* failed = nullptr;
  int32_t failedEnd = 0;
  (void)ForEachStoredTrace([&](TraceRecord* trace) {  // a stop is told by `failed` below
    // Starting at the trace's own offset, with the same file as source and target, makes CopyTrace
    // swap in place. writePos also tells how far it came when it fails.
    int32_t writePos = trace->DataOffset;
    const uint16_t kind = trace->DataKind;
    if (CopyTrace(trace, toBigEndian, writePos, h.DataFileRec, h.DataFileRec)) {
      done.push_back(trace);
      return true;
    }
    trace->DataKind = kind;
    failed = trace;
    failedEnd = writePos;
    return false;
  });
  if (failed == nullptr) return true;
  // The part of the failing trace that was written is in the new order.
  const int32_t bpp = BytesPerPoint(failed->DataFormat);
  if (failedEnd > failed->DataOffset) {
    // Undoes the part already written by describing it as a trace of its own. With offset 1000,
    // 2-byte samples and a stop at 1400, that is 200 samples, marked as being in the new order.
    // The checksum is cleared because it belongs to the whole trace.
    TraceRecord part = *failed;
    part.DataPoints = (failedEnd - failed->DataOffset) / bpp;
    part.DataChecksum = 0;
    part.DataKind = static_cast<uint16_t>(toBigEndian ? (part.DataKind & ~1u) : (part.DataKind | 1u));
    int32_t writePos = part.DataOffset;
    // Taking a swap back: a copy that fails here is reported by CopyTrace,
    // and the file is closed and "Make Native failed." said below.
    (void)CopyTrace(&part, !toBigEndian, writePos, h.DataFileRec, h.DataFileRec);
  }
  for (TraceRecord* trace : done) {
    int32_t writePos = trace->DataOffset;
    (void)CopyTrace(trace, !toBigEndian, writePos, h.DataFileRec, h.DataFileRec);  // as above
  }
  FileIO::CloseFiles(false);
  Alert::OK("Make Native failed.");
  return false;
}

// Copies every stored trace to the fresh copy, one after the other.
bool MoveTraces(IOBase::ByteFile& copy) {
  TreeHandle& h = Handle();
  int32_t writePos = HeaderSize;
  const bool ok = ForEachStoredTrace([&](TraceRecord* trace) {
    // CopyTrace moves writePos on, so the start has to be remembered for the new offset. The
    // offsets are changed trace by trace; after a failure some already describe the copy, and the
    // caller has to restore them or close the experiment.
    const int32_t at = writePos;
    if (!CopyTrace(trace, MachineIsBig(), writePos, h.DataFileRec, copy)) return false;
    trace->DataOffset = at;
    return true;
  });
  if (ok) {
    // Only the traces are copied: bytes kept beside them stay behind.
    h.WritePos = writePos;
    gKeptEnd = 0;
  }
  return ok;
}

// Rebuilds the data file without ever leaving member files that describe
// other raw data than the data file beside them: the compacted copy is
// written into a replacement of the data file together with every member
// (a bundle with the new data positions), flushed, and only then renamed
// over the data file. Until that rename the old data file with its separate
// member files is complete; after it the bundle is. The separate member
// files are deleted last.
bool Rebuild() { return ReplaceCompacted(nullptr, nullptr); }

}  // namespace

bool ReplaceCompacted(CopyStep between, void* context) {
  TreeHandle& h = Handle();
  Strings::Text<256> datName;
  Strings::Assign(datName, h.DataFileName);
  DataFileHeader old{};
  const bool haveHeader = ReadHeader(old, h.DataFileRec, false, false);
  DataFileHeader header{};
  // The creation time goes on into the copy, but just when the old header could be read, carries a
  // writer mark and is of kind 2 or 3. Otherwise WriteHeader sets the present time. strnlen is
  // used because a full signature has no terminator.
  header.Time = old.Time;
  const bool keepTime = haveHeader && old.WriterMark != 0 &&
                        GetFileKind(Strings::CStr::Of(std::string(old.Signature, strnlen(old.Signature, 8)))) >= 2;
  IOBytes::Replacement copy;
  if (!IOBytes::BeginReplace(datName, nullptr, copy)) {
    Alert::IOError("Temporary file not created");
    return false;
  }
  // Until the copy replaces the data file, the data file and the trees are
  // what they were: what the copy changes in the trace records (positions,
  // byte order, interleaving) and the write position are kept here and put
  // back when the copy is given up, so that the experiment stays open whole,
  // with every sweep in memory that was not stored yet.
  struct Kept {
    TraceRecord* trace;
    int32_t offset;
    uint16_t kind;
    int32_t size, skip;
  };
  std::vector<Kept> kept;
  (void)ForEachStoredTrace([&](TraceRecord* trace) {  // the procedure never stops the walk
    kept.push_back({trace, trace->DataOffset, trace->DataKind, trace->InterleaveSize, trace->InterleaveSkip});
    return true;
  });
  const int32_t keptWritePos = h.WritePos;
  const int32_t keptEnd = gKeptEnd;
  auto giveUp = [&]() {
    IOBytes::AbandonReplace(copy);
    for (const Kept& k : kept) {
      k.trace->DataOffset = k.offset;
      k.trace->DataKind = k.kind;
      k.trace->InterleaveSize = k.size;
      k.trace->InterleaveSkip = k.skip;
    }
    h.WritePos = keptWritePos;
    gKeptEnd = keptEnd;
    return false;
  };
  auto fail = [&](const char* text) {
    (void)giveUp();  // always FALSE: the alert below tells why
    Alert::OK(Strings::CStr::Z(text));
    return false;
  };
  if (!WriteHeader(header, copy.file, true, keepTime)) {
    Alert::IOError("Cannot write to temporary file");
    return giveUp();
  }
  if (!MoveTraces(copy.file)) return fail("Compacting Data File failed.");
  Step(StepCopyWritten);
  // The caller's own step runs after the traces are in the copy and before the bundle is made, so
  // the trace offsets already are the new ones. When it returns false the copy is given up and the
  // old state returns, without a further message from here.
  if (between != nullptr && !between(copy.file, context)) return giveUp();
  if (!FileIO::BundleInto(copy.file)) return fail("Compacting Data File failed.");
  Step(StepBundleWritten);
  (void)IOBytes::Close(h.DataFileRec);  // the compacted copy replaces this file next
  h.DataFileRec.isOpen = false;
  // The turning point: up to here giveUp can restore the old offsets, because the old data file is
  // still in place. Once the replacement has succeeded, the new offsets are the valid ones, and a
  // later failure can just close the experiment.
  if (!IOBytes::CommitReplace(copy)) {
    Alert::IOError("Renaming temporary file");
    // The data file was not replaced: opened again, it goes on with the
    // trees as they were.
    if (IOBytes::Open(datName, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, h.DataFileRec)) {
      return giveUp();
    }
    FileIO::CloseFiles(false);
    return false;
  }
  Step(StepReplaced);
  // 3 is the number GetFileKind gives for a bundle, which the file now is.
  h.FileKind = 3;
  h.NeedsCompaction = false;
  if (!IOBytes::Open(datName, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, h.DataFileRec)) {
    Alert::IOError("Temporary file not re-opened");
    FileIO::CloseFiles(false);
    return false;
  }
  FileIO::DeleteBundledMembers(datName);
  Step(StepMembersDeleted);
  return true;
}

namespace {

bool declined = false;  // the last conversion changed nothing (see RebuildDeclined)

bool ConvertTraces(bool toBigEndian, bool rebuild) {
  TreeHandle& h = Handle();
  declined = false;
  const Layout l = IsSequential();
  const bool headed = h.FileKind == 2 || h.FileKind == 3;
  // A file with a present header, without gaps and without interleaving never has to be copied: it
  // is either left alone or swapped in place. Everything else needs the rebuild further down.
  if (headed && l.sequential && !l.interleaved) {
    // native says that every trace has this machine's order. If it is false, the traces are known
    // to have the other order just when uniform also holds, which is why the next test asks for
    // both.
    const bool already = (l.native && toBigEndian == MachineIsBig()) || (!l.native && toBigEndian != MachineIsBig());
    if (l.uniform && (rebuild || already)) {
      if (rebuild) {
        TermIO::WriteLine("  ## This data file does not need to be rebuild. ## ");
      } else if (toBigEndian) {
        TermIO::WriteLine("  ## This data file is already in PPC format. ## ");
      } else {
        TermIO::WriteLine("  ## This data file is already in Intel format. ## ");
      }
      return true;
    }
    if (!ByteSwapTraces(toBigEndian)) return false;
    if (rebuild) {
      TermIO::WriteLine("  ## This data file has successfully been made native. ## ");
    } else if (toBigEndian) {
      TermIO::WriteLine("  ## This data file was successfully converted to PPC format. ## ");
    } else {
      TermIO::WriteLine("  ## This data file was successfully converted to Intel format. ## ");
    }
    return true;
  }
  const bool sequential = headed && l.sequential;
  std::string question = "This data file ";
  question += !headed ? "has an old format:" : (!sequential ? "is not sequential anymore:" : "is interleaved:");
  TermIO::WriteLine(!sequential ? "  ## This data file is not sequential anymore: ## "
                                : "  ## This data file is interleaved:            ## ");
  Alert::Beep();
  Strings::Text<256> folder;
  FileIO::WithExtension(h.DataFileName, "", folder);
  {
    std::string f(Strings::View(folder));
    const size_t slash = f.find_last_of('/');
    // Keeps the path up to and including its last slash, so "/data/x" becomes "/data/", and a name
    // without a slash becomes empty.
    f.resize(slash == std::string::npos ? 0 : slash + 1);
    Strings::Assign(folder, Strings::CStr::Of(f));
  }
  double free = 0.0;
  // When the free space cannot be found out, the rebuild is offered all the same. Leaving here or
  // by the question below sets `declined`, which lets RebuildDeclined tell an untouched file from
  // a failed conversion.
  if (IOFiles::FreeSpace(free, folder) && free < static_cast<double>(l.laidOutEnd + RebuildMargin)) {
    TermIO::WriteLine("  ## Insufficient disk space to rebuild file.  ## ");
    Alert::OK("There is not enough disk space to rebuild this data file!");
    declined = true;
    return false;
  }
  if (Alert::Choice(Strings::CStr::Of(question), "", "No Change", "Rebuild", 3) != 3) {
    declined = true;
    return false;
  }
  TermIO::WriteLine("  ## The file is going to be rebuild...        ## ");
  bool ok = Rebuild();
  TermIO::WriteLine(ok ? "  ## Rebuild was successful.                   ## "
                       : "  ## Rebuild failed!                           ## ");
  // The rebuilt copy is in this machine's order; a conversion to the other
  // order swaps it in place now that it is sequential.
  if (ok && !rebuild && toBigEndian != MachineIsBig()) {
    ok = ByteSwapTraces(toBigEndian);
    if (ok) {
      TermIO::WriteLine(Strings::CStr::Z(toBigEndian
                                             ? "  ## This data file was successfully converted to PPC format. ## "
                                             : "  ## This data file was successfully converted to Intel format. ## "));
    }
  }
  return ok;
}

}  // namespace

bool IsNative() {
  const TreeHandle& h = Handle();
  // A closed file gives true, so nothing is offered for conversion. Each call walks all stored
  // traces.
  if (!h.DataFileRec.isOpen) return true;
  const Layout l = IsSequential();
  return (h.FileKind == 2 || h.FileKind == 3) && l.sequential && l.native && !l.interleaved;
}

bool NoCompactionNeeded() {
  if (!Handle().NeedsCompaction) return true;
  const Layout l = IsSequential();
  // Compaction has to be worth it both in size and in proportion. With 100 MB used and 95 laid out
  // the gap is too small; with 200 and 185 the ratio is 0.925; with 100 and 80 neither excuse
  // holds. A usedEnd of 0 cannot reach the division, because the gap test comes first.
  return l.sequential || l.usedEnd - l.laidOutEnd < UnusedThreshold ||
         static_cast<double>(l.laidOutEnd) / static_cast<double>(l.usedEnd) > UsedRatio;
}

bool CopyTrace(TraceRecord* trace, bool toBigEndian, int32_t& writePos, IOBase::ByteFile& source,
               IOBase::ByteFile& target) {
  if (trace == nullptr) return false;
  // Copies a trace in pieces through the scratch area and writes it in one run, de-interleaved and
  // in the order asked for. On success the order bit and the interleaving are updated, but
  // DataOffset is left to the caller.
  const int32_t bpp = BytesPerPoint(trace->DataFormat);
  int64_t readPos = trace->DataOffset;
  int64_t n = static_cast<int64_t>(bpp) * trace->DataPoints;
  const bool samePlace = source.refNum == target.refNum && readPos == writePos;
  // The bit is set for little-endian samples, so they need swapping when it is set and big-endian
  // is wanted, or when it is clear and little-endian is wanted.
  const bool swap = ((trace->DataKind & 1) != 0) == toBigEndian;
  if (samePlace && !swap) {
    writePos = static_cast<int32_t>(std::min<int64_t>(writePos + n, MaxFilePosition));
    return true;
  }
  // The bytes between the blocks of an interleaved trace may belong to other traces. Writing it in
  // one run at its own place would overwrite them.
  if (samePlace && IsInterleaved(trace)) {
    Alert::OK("Copy trace: interleaved traces must be de-interleaved beforehand.");
    return false;
  }
  StimBase::StateRecord& state = StimBase::State;
  // Rounded down to whole samples, so that no sample is split between two pieces: 1001 bytes with
  // 4-byte samples give 1000.
  const int64_t chunkMax = state.ScratchVector == nullptr ? 0 : (state.ScratchSize / bpp) * bpp;
  if (chunkMax <= 0 && n > 0) {
    TermIO::WriteAlertLine("Error: Trace too long for scratch vector.");
    return false;
  }
  if (static_cast<int64_t>(writePos) + n > MaxFilePosition) return false;
  const bool whole = n <= chunkMax;
  while (n >= 1) {
    const int64_t chunk = std::min(n, chunkMax);
    // Only a read of the whole trace can be checked against its checksum.
    TraceRecord unchecked;
    const TraceRecord* reader = trace;
    if (!whole) {
      unchecked = *trace;
      unchecked.DataChecksum = 0;
      reader = &unchecked;
    }
    if (!ReadSwapAndCheck(reader, source, static_cast<int32_t>(readPos), state.ScratchVector,
                          static_cast<int32_t>(chunk / bpp), bpp, swap, true)) {
      return false;
    }
    readPos += chunk;
    if (!IOBytes::SetPosition(target, IOBytes::FromStart, writePos)) {
      Alert::IOError("Copy - Error seeking write data");
      return false;
    }
    int32_t count = static_cast<int32_t>(chunk);
    if (!IOBytes::Write(target, count, state.ScratchVector) || count != chunk) {
      Alert::IOError("Copy - Error writing data");
      return false;
    }
    // Moved on after each piece, so a caller can tell after a failure how much was written;
    // ByteSwapTraces needs this to undo it.
    writePos += count;
    n -= chunk;
  }
  // The checksum is left as it is: it is taken over samples in this machine's order, so a change
  // of the stored order does not affect it.
  trace->DataKind = static_cast<uint16_t>(toBigEndian ? (trace->DataKind & ~1u) : (trace->DataKind | 1u));
  trace->InterleaveSize = 0;
  trace->InterleaveSkip = 0;
  return true;
}

bool RebuildDeclined() { return declined; }

bool ConvertToPPC() { return ConvertTraces(true, false); }
bool ConvertToIntel() { return ConvertTraces(false, false); }

bool Compact() {
  Alert::Beep();
  return ConvertTraces(MachineIsBig(), true);
}

bool CreateCopy(Strings::Str oldName) {
  // The copy is written as ".da0", the data file is renamed to ".old", and the copy takes its
  // name. On success the experiment is open on the copy, and oldName tells the caller where the
  // previous file is kept.
  TreeHandle& h = Handle();
  Strings::Text<256> datName, newName;
  Strings::Assign(datName, h.DataFileName);
  FileIO::WithExtension(datName, ".da0", newName);
  FileIO::WithExtension(datName, ".old", oldName);
  auto closeExperiment = [](const char* text) {
    // The alert comes before the files are closed, because closing them could replace the error it
    // reports.
    Alert::IOError(Strings::CStr::Z(text));
    FileIO::CloseFiles(false);
    return false;
  };
  DataFileHeader old{};
  const bool haveHeader = ReadHeader(old, h.DataFileRec, false, false);
  DataFileHeader header{};
  header.Time = old.Time;
  const bool keepTime = haveHeader && old.WriterMark != 0 && GetFileKind(Strings::CStr::Of(std::string(old.Signature, strnlen(old.Signature, 8)))) >= 2;
  IOBase::ByteFile copy;
  if (!IOBytes::Open(newName, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate,
                     copy)) {
    Alert::IOError("Temporary file not created");
    return false;
  }
  if (!WriteHeader(header, copy, true, keepTime)) {
    Alert::IOError("Cannot write to temporary file");
    (void)IOBytes::Close(copy);  // the failure is reported above; the close only frees the handle
    if (!IOFiles::Delete(newName)) {
      Alert::IOError("Temporary file not deleted");
      (void)SetZeroLength(newName);  // what is left of the copy is emptied where it can be; its leftover is said above
    }
    Close();
    return false;
  }
  if (!MoveTraces(copy)) {
    FileIO::CloseFiles(false);
    Alert::OK("Compacting Data File failed.");
    if (!IOBytes::Close(copy)) Alert::IOError("Temporary file not closed");
    if (!IOFiles::Delete(newName)) {
      Alert::IOError("Temporary file not deleted");
      (void)SetZeroLength(newName);  // what is left of the copy is emptied where it can be; its leftover is said above
    }
    return false;
  }
  if (!IOBytes::Close(h.DataFileRec)) {
    (void)IOBytes::Close(copy);  // the failure is reported above; the close only frees the handle
    return closeExperiment("Data file not closed");
  }
  h.DataFileRec.isOpen = false;
  if (!IOBytes::Close(copy)) return closeExperiment("Temporary file not closed");
  // A backup an earlier compaction left that cannot go makes the rename
  // below fail, which is reported.
  (void)IOFiles::Delete(oldName);
  if (!IOFiles::Rename(datName, oldName)) return closeExperiment("Renaming data file");
  // The data file goes back to its name; where it cannot, the user is told
  // where it is.
  const auto restore = [&] {
    if (!IOFiles::Rename(oldName, datName)) {
      Alert::IOError(Strings::CStr::Of("Data file kept as " + Strings::ToStd(Strings::CStr(oldName))));
    }
  };
  if (!IOFiles::Rename(newName, datName)) {
    restore();
    return closeExperiment("Renaming temporary file");
  }
  if (!IOBytes::Open(datName, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenAppend | IOBase::OpenShared,
                     h.DataFileRec)) {
    Alert::IOError("Temporary file not re-opened");
    restore();
    FileIO::CloseFiles(false);
    return false;
  }
  DataFileHeader fresh{};
  // The kind comes from the header just written; one that cannot be read
  // back is not guessed.
  if (!ReadHeader(fresh, h.DataFileRec, false, false)) return closeExperiment("Temporary file not re-read");
  // The fresh header carries "DAT1", so the kind becomes 2: a data file beside separate member
  // files, unlike the bundle ReplaceCompacted makes.
  h.FileKind = GetFileKind(Strings::CStr::Of(std::string(fresh.Signature, strnlen(fresh.Signature, 8))));
  return true;
}

bool CompressTrace(TraceRecord* trace, int32_t factor) {
  // Replaces each group of `factor` samples by one, in place. With 1003 samples and factor 10, 100
  // remain, the last three are dropped, and the interval becomes ten times as long.
  if (factor <= 1) return true;
  IOBase::ByteFile& file = GetCurrFileHandle(trace);
  if (trace == nullptr || !file.isOpen) {
    TermIO::WriteAlertLine("Trace = NIL or file not opened.");
    return false;
  }
  // The stored samples are about to change, so the old sum no longer applies. Clearing it also
  // keeps the reads below from checking against it.
  trace->DataChecksum = 0;
  if (IsInterleaved(trace)) {
    Alert::OK("Compress trace: interleaved traces must be de-interleaved beforehand.");
    return false;
  }
  const int32_t bpp = BytesPerPoint(trace->DataFormat);
  if (trace->DataFormat == FormatInt32) {
    TermIO::WriteAlertLine("Compress - unknown data-format.");
    return false;
  }
  StimBase::StateRecord& state = StimBase::State;
  // The piece has to hold whole groups: 1000 bytes of scratch with 4-byte samples and factor 8
  // give 250 samples, of which 248 are used. A result of 0 ends in the message below.
  const int64_t fit = state.ScratchVector == nullptr ? 0 : (state.ScratchSize / bpp / factor) * factor;
  int64_t readPos = trace->DataOffset;
  int64_t writePos = trace->DataOffset;
  int64_t remaining = trace->DataPoints;
  uint32_t checksum = 0;
  const bool swap = SwapTrace(trace);
  while (remaining >= factor) {
    // With 1003 samples, factor 10 and a fit of 400, the pieces are 400, 400 and 200 samples; the
    // remaining three are fewer than a group and end the loop. The output shrinks, so writing does
    // not overtake reading.
    const int64_t g = std::min((remaining / factor) * factor, fit);
    if (g < factor) {
      TermIO::WriteAlertLine("Error: Trace too long for scratch vector.");
      return false;
    }
    TraceRecord unchecked = *trace;
    if (!ReadSwapAndCheck(&unchecked, file, static_cast<int32_t>(readPos), state.ScratchVector,
                          static_cast<int32_t>(g), bpp, swap, true)) {
      return false;
    }
    const int32_t out = static_cast<int32_t>(g / factor);
    switch (trace->DataFormat) {
      case FormatReal64: {
        auto* v = static_cast<double*>(state.ScratchVector);
        VectorLongReal::Compress(v, v, static_cast<int32_t>(g), factor, 1.0, 0.0);
        break;
      }
      case FormatReal32: {
        auto* v = static_cast<float*>(state.ScratchVector);
        VectorReal::Compress(v, v, static_cast<int32_t>(g), factor, 1.0, 0.0);
        break;
      }
      default: {
        auto* v = static_cast<int16_t*>(state.ScratchVector);
        VectorInt::CompressInt(v, v, static_cast<int32_t>(g), factor);
        break;
      }
    }
    if (!IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(writePos))) {
      Alert::IOError("Compress - Error seeking write data");
      return false;
    }
    int32_t count = out * bpp;
    if (!IOBytes::Write(file, count, state.ScratchVector) || count != out * bpp) {
      Alert::IOError("Compress - Error writing data");
      return false;
    }
    // The sums of the pieces are added up, which relies on the checksum of the whole being the sum
    // of its parts.
    if (state.GlpMode) checksum += SampleChecksum(trace->DataFormat, state.ScratchVector, count);
    readPos += g * bpp;
    writePos += static_cast<int64_t>(out) * bpp;
    remaining -= g;
  }
  trace->DataChecksum = checksum;
  trace->DataPoints /= factor;
  trace->XInterval *= factor;
  // Samples still in memory belong to the old interval and count, so none are considered loaded
  // until the trace is read again. The order bit is set to this machine's order, because the
  // samples were swapped when read and written back without a swap.
  trace->DataCount = 0;
  trace->DataKind = static_cast<uint16_t>(SysLib::IsLittleEndian() ? (trace->DataKind | 1u) : (trace->DataKind & ~1u));
  return true;
}

void InitModule() {}
void Shutdown() {
  // clear alone would keep the memory; shrink_to_fit asks for its release. The empty buffer is
  // made again by the next read that needs it.
  deInterleave.clear();
  deInterleave.shrink_to_fit();
}

void ModuleInit() {
  if (initialized) return;
  // Set before the other modules are called, so that one which comes back here during its own
  // initialization returns at once.
  initialized = true;
  Bytes::InitModule();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  Tree::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  TraceDisplayCalls::VectorUtModuleInit();
  DataTempFile::ModuleInit();
  InitModule();
}

}  // namespace DataFile
