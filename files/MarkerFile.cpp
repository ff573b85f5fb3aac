// MarkerFile: see MarkerFile.h.
#include "files/MarkerFile.h"

#include <algorithm>
#include <cstring>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "files/MarkerBase.h"
#include "records/TreeTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace MarkerFile {

// Converts marker tree records between memory and their fixed file layout, one record per call.
// Both directions go through TempBuffer and the same MarkerSteps, with the mode given to
// Bytes::InitProcs deciding whether fields are read or written. Each record ends in a checksum,
// handled after its fields.
const int32_t FileSizes[2] = {8, 104};
int32_t LoadResult = 0;

namespace {

bool initialized = false;
// The checksum takes the last four bytes at each level: 4 to 7 of the root, 100 to 103 of a
// marker.
constexpr int32_t kChecksumAt[2] = {4, 100};
uint8_t TempBuffer[104];
int32_t Counters[2] = {};

// Offsets are part of the file format and serve reading and writing alike. The tree's flag word is
// not stored.
void MarkerSteps(MarkerBase::MarkerRecord& r) {
  Bytes::ProcessLReal(0, r.Time);
  Bytes::ProcessPoly8(8, r.Text);
  Bytes::ProcessInt32(88, r.Value);
  Bytes::ProcessByte(92, r.Kind);
}

}  // namespace

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  if (level < 0 || level > 1) {
    LoadResult = 3;
    TermIO::WriteAlertLine("Fatal error: Illegal MarkerBase.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  std::memset(TempBuffer, 0, sizeof TempBuffer);
  // The record holds the file image on entry and the decoded fields on return, so the image is
  // moved out first. A shorter image leaves zeros in the missing fields; excess bytes are dropped.
  std::memcpy(TempBuffer, record, static_cast<size_t>(std::min(fileSize, size)));
  std::memset(record, 0, static_cast<size_t>(MarkerBase::RamSizes[level]));
  Bytes::InitProcs(TempBuffer, size, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  LoadResult = swapped ? 2 : 1;
  // A root begins a new tree, so its markers are counted from zero again.
  if (level == 0) Counters[1] = 0;
  ++Counters[level];
  if (level == 0) {
    auto& r = *static_cast<MarkerBase::MarkerRootRecord*>(record);
    Bytes::ProcessInt32(0, r.Version);
    if (r.Version != 1) {
      char text[256] = {};
      Strings::Assign(text, "This is an unknown \"mrk\"-file version (v");
      Decode::Integer(r.Version, text, 0);
      Strings::Concat(text, ").");
      Strings::Concat(text, Alert::LF);
      Strings::Concat(text, "Load anyway?");
      if (!Alert::YesNo(text, false)) {
        LoadResult = 3;
        TermIO::WriteAlertLine("User cancelled loading wrong version !");
        return false;
      }
    }
  } else {
    auto& r = *static_cast<MarkerBase::MarkerRecord*>(record);
    MarkerSteps(r);
    r.Text[79] = 0;
  }
  if (!TreeTools::ProcessCRC("", Counters, level, kChecksumAt[level], size, TempBuffer, false)) {
    TermIO::WriteAlertLine("Loading Marker Tree: CRC error !");
    return false;
  }
  return true;
}

// The image is the shared buffer and must be used before the next conversion overwrites it.
bool RamToFile(void* record, int32_t level, void*& image) {
  image = TempBuffer;
  if (level < 0 || level > 1) {
    TermIO::WriteAlertLine("Fatal error: Illegal MarkerBase.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  Bytes::SetArray(TempBuffer, size, 0);
  Bytes::InitProcs(TempBuffer, size, Bytes::ModeWrite);
  if (level == 0) {
    auto& r = *static_cast<MarkerBase::MarkerRootRecord*>(record);
    // Also changes the record in memory, so a tree loaded with another version is saved as version
    // 1.
    r.Version = 1;
    Bytes::ProcessInt32(0, r.Version);
  } else {
    MarkerSteps(*static_cast<MarkerBase::MarkerRecord*>(record));
    // Byte 87 is the text's last; it is zeroed before the checksum is made.
    TempBuffer[8 + 79] = 0;
  }
  return TreeTools::ProcessCRC("", Counters, level, kChecksumAt[level], size, TempBuffer, true);
}

void RecordInit(void* /*record*/, int32_t /*level*/) {}

void InitModule() {
  Counters[0] = 0;
  LoadResult = 0;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  Bytes::InitModule();
  TreeTools::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace MarkerFile
