// TreeFileModule: see TreeFileModule.h.
#include "records/TreeFileModule.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Checksum.h"
#include "base/Decode.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace TreeFileModule {

namespace {

// Converts one tree record at a time between its file image and its memory form, leaving the field
// work to the owning module's Steps. A conversion checks the level, sets up the codec on an image
// and runs Steps with a Conversion naming the pass; the checksum comes last, on the finished
// image. Setup has to run first, since the level check and the clearing of records rely on its
// sizes. TempBuffer is shared by reading and writing, so an image from RamToFile must be used
// before the next conversion.
bool InRange(int32_t v, int32_t first, int32_t last) { return v >= first && v <= last; }

// TRUE for a current version, else the user's answer to the version question.
bool VersionAccepted(const VersionRule& rule, int32_t version) {
  if (version == rule.Current[0] || version == rule.Current[1]) return true;
  const bool older = InRange(version, rule.OlderFirst, rule.OlderLast);
  // The older range is tested first, so a version in both ranges counts as older; a range of 1 to
  // 0 matches nothing.
  const char* lead = older                                                  ? "This is an older"
                     : InRange(version, rule.TooOldFirst, rule.TooOldLast) ? "This is a too old"
                                                                            : "This is an unknown";
  char question[160] = {};
  Strings::Assign(question, Strings::CStr::Z(lead));
  Strings::Concat(question, " \"");
  Strings::Concat(question, Strings::CStr::Z(rule.FileKind));
  Strings::Concat(question, "\"-file version (v");
  Decode::Integer(version, question, 0);
  Strings::Concat(question, ").");
  Strings::Concat(question, Alert::LF);
  Strings::Concat(question, "Load anyway?");
  return Alert::YesNo(question, older);
}

}  // namespace

void Setup(State& s, const int32_t* fileSizes, const int32_t* memSizes) {
  for (int32_t l = 0; l < s.Levels; ++l) {
    s.FileSizes[l] = fileSizes[l];
    s.MemSizes[l] = memSizes[l];
  }
  // Clearing the root's counter is enough for loading: ConvertImage zeroes the deeper ones
  // whenever it counts a record above them.
  if (s.Counters != nullptr) s.Counters[0] = 0;
}

bool LegalLevel(const State& s, int32_t level) {
  // The level is tested before it indexes FileSizes, and the upper bound keeps a file record
  // within TempBuffer.
  return level >= 0 && level < s.Levels && s.FileSizes[level] > 0 && s.FileSizes[level] <= MaxFileRecord;
}

void IllegalLevel(const State& s) {
  char line[80] = {};
  Strings::Assign(line, "Fatal error: Illegal ");
  Strings::Concat(line, Strings::CStr::Z(s.TreeName));
  Strings::Concat(line, ".Tree level!");
  TermIO::WriteAlertLine(line);
}

int32_t RootVersion(const void* image, int32_t width, bool swapped) {
  if (width == 2) {
    int16_t v = 0;
    // Copied rather than dereferenced, as the image need not be aligned. The short word is
    // sign-extended: 0xFFFF gives -1, not 65535.
    std::memcpy(&v, image, 2);
    return swapped ? Bytes::SwappedInt16(v) : v;
  }
  int32_t v = 0;
  std::memcpy(&v, image, 4);
  return swapped ? Bytes::SwappedInt32(v) : v;
}

bool CheckVersion(State& s, int32_t version) {
  if (s.PresentVersion != nullptr) *s.PresentVersion = version;
  if (VersionAccepted(s.Versions, version)) return true;
  *s.LoadResult = 3;
  TermIO::WriteAlertLine("User cancelled loading wrong version !");
  return false;
}

namespace {

// An illegal level for a conversion from a file: the load is cancelled.
bool RefuseLevel(State& s) {
  *s.LoadResult = 3;
  IllegalLevel(s);
  return false;
}

// The conversion from a file that FileToRam and ImageToRam share: image
// holds the level's file record (FileSizes[level] bytes), record is zero.
bool ConvertImage(State& s, uint8_t* image, void* record, int32_t level, bool swapped) {
  const int32_t fileSize = s.FileSizes[level];
  Bytes::InitProcs(image, fileSize, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  *s.LoadResult = swapped ? 2 : 1;
  if (s.Counters != nullptr) {
    // Counters number the records within their parent. Reading root, group, series, series, group
    // takes the first three from 1,1,1 through 1,1,2 to 1,2,0, so the next series is 1 again.
    for (int32_t l = level + 1; l < s.Levels; ++l) s.Counters[l] = 0;
    ++s.Counters[level];
  }
  // Checked after LoadResult was set, so that a refusal's 3 is what remains, and before Steps, so
  // that nothing of a refused root is converted.
  if (level == 0 && s.VersionWidth != 0 && !CheckVersion(s, RootVersion(image, s.VersionWidth, swapped))) {
    return false;
  }
  Conversion c{Pass::ReadFile, swapped, image, s.CrcOffsets[level]};
  s.Steps(record, level, c);
  // Uses c.crcOffset, not the table's entry, because Steps may have moved it for a shorter record
  // form.
  if (s.TextDescriptor == nullptr || TreeTools::ChecksumReadPasses(c.crcOffset, fileSize)) return true;
  const bool ok = TreeTools::ProcessCRC(*s.TextDescriptor, s.Counters, level, c.crcOffset, fileSize, image, false);
  // This branch leaves LoadResult alone: a bad checksum shows only in the FALSE result and the
  // alert line.
  if (!ok) {
    char line[80] = {};
    Strings::Assign(line, "Loading ");
    Strings::Concat(line, Strings::CStr::Z(s.TreeName));
    Strings::Concat(line, " Tree: CRC error !");
    TermIO::WriteAlertLine(line);
  }
  return ok;
}

}  // namespace

bool FileToRam(State& s, void* record, int32_t level, bool swapped) {
  if (!LegalLevel(s, level)) return RefuseLevel(s);
  // The record space arrives holding the file bytes, so they must be saved before the clearing
  // below wipes them.
  std::memcpy(s.TempBuffer, record, static_cast<size_t>(s.FileSizes[level]));
  std::memset(record, 0, static_cast<size_t>(s.MemSizes[level]));
  return ConvertImage(s, s.TempBuffer, record, level, swapped);
}

bool ImageToRam(State& s, void* image, void* record, int32_t level, bool swapped) {
  if (!LegalLevel(s, level)) return RefuseLevel(s);
  return ConvertImage(s, static_cast<uint8_t*>(image), record, level, swapped);
}

bool RamToFile(State& s, void* record, int32_t level, void*& image) {
  image = s.TempBuffer;
  if (!LegalLevel(s, level)) {
    IllegalLevel(s);
    return false;
  }
  const int32_t fileSize = s.FileSizes[level];
  // Bytes that the steps skip are then zero in the file, not remnants of the previous record.
  std::memset(s.TempBuffer, 0, static_cast<size_t>(fileSize));
  Bytes::InitProcs(s.TempBuffer, fileSize, Bytes::ModeWrite);
  Conversion c{Pass::WriteFile, false, s.TempBuffer, s.CrcOffsets[level]};
  s.Steps(record, level, c);
  if (s.TextDescriptor == nullptr) return true;
  return TreeTools::ProcessCRC(*s.TextDescriptor, s.Counters, level, c.crcOffset, fileSize, s.TempBuffer, true);
}

bool SwapImage(State& s, void* image, int32_t level) {
  if (!LegalLevel(s, level)) return false;
  const int32_t fileSize = s.FileSizes[level];
  int32_t crcOffset = s.CrcOffsets[level];
  for (Pass pass : {Pass::SwapRead, Pass::SwapWrite}) {
    if (pass == Pass::SwapRead) {
      std::memset(s.Scratch, 0, s.ScratchSize);
    } else {
      // The image may be cleared only now that the first pass has carried its fields into the
      // scratch record; whatever the steps do not transfer ends up zero.
      std::memset(image, 0, static_cast<size_t>(fileSize));
    }
    // Reading a native image as swapped reverses each value, and writing it natively keeps it
    // reversed. On a little-endian machine a 32-bit 1 (01 00 00 00) becomes 0x01000000 in the
    // scratch record and 00 00 00 01 in the image, so steps cannot interpret scratch values.
    Bytes::InitProcs(image, fileSize, pass == Pass::SwapRead ? Bytes::ModeReadSwapped : Bytes::ModeWrite);
    Conversion c{pass, true, static_cast<uint8_t*>(image), s.CrcOffsets[level]};
    s.Steps(s.Scratch, level, c);
    crcOffset = c.crcOffset;
  }
  // The image has already been cleared and rewritten here, so a caller that gets FALSE no longer
  // has the original.
  if (Bytes::CodecFailed()) return false;
  // A writer of the other byte order checksums its image as RamToFile does
  // here: the sum of the image's 32-bit words with the field zero, each word
  // read in that writer's byte order, stored in that order (GLP mode only).
  if (s.TextDescriptor != nullptr && StimBase::State.GlpMode && crcOffset >= 0 && crcOffset + 4 <= fileSize) {
    auto* bytes = static_cast<uint8_t*>(image);
    const uint32_t sum = Checksum::Sum32Swapped(bytes, fileSize);
    // A sum of 0x11223344 is stored as 0x44332211, which the other byte order reads back as
    // 0x11223344.
    const uint32_t stored = __builtin_bswap32(sum);
    std::memcpy(bytes + crcOffset, &stored, 4);
  }
  return true;
}

int32_t FileBlockSize(const State& s, int32_t level) {
  if (!LegalLevel(s, level)) {
    IllegalLevel(s);
    // Cannot be mistaken for a size, as a legal level has at least one byte.
    return 0;
  }
  return s.FileSizes[level];
}

// TreeFiles calls a tree's RecordInit after converting the record, so values set here could
// overwrite loaded fields.
void RecordInit(void* /*record*/, int32_t /*level*/) {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Bytes::ModuleInit();
  Alert::ModuleInit();
  Decode::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  TreeTools::ModuleInit();
}

}  // namespace TreeFileModule
