// SolutionFile: see SolutionFile.h.
#include "records/SolutionFile.h"

#include <algorithm>
#include <cstring>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "records/Solution.h"
#include "records/TreeTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SolutionFile {

// Converts solution tree records between their memory form and fixed-size file images, one record
// per call. Both directions run the same field procedures over one shared buffer, TempBuffer;
// Bytes::InitProcs sets direction and byte order and so must come before the first field. Reading
// replaces the file bytes in the caller's record by the memory form; writing hands out a pointer
// to the buffer, whose content lasts only until the next record is read or written.
const int32_t FileSizes[3] = {88, 160, 40};
uint8_t LoadResult = 0;

namespace {

bool initialized = false;
// Each check sum fills the last four bytes of its record: 88 - 4 = 84, 160 - 4 = 156, 40 - 4 = 36.
constexpr int32_t kChecksumAt[3] = {84, 156, 36};
constexpr int32_t kCurrentVersion = 1000;
// The record size of every level in the placeholder solution trees that
// earlier bundles carry.
constexpr int32_t kPlaceholderSize = 128;
uint8_t TempBuffer[160];
// Records read so far per level, passed to the check sum procedure; writing does not advance them.
int32_t Levels[3] = {};

void ProcessSolution(Solution::SolutionRecord& r) {
  Bytes::ProcessInt32(0, r.Index);
  Bytes::ProcessPoly8(4, r.Name);
  Bytes::ProcessSToLReal(84, r.NumericValue);
  Bytes::ProcessPoly8(88, r.NumericName);
  Bytes::ProcessSToLReal(118, r.pH);
  Bytes::ProcessPoly8(122, r.pHComp);
  Bytes::ProcessSToLReal(152, r.Osmol);
}

void ProcessChemical(Solution::ChemicalRecord& r) {
  Bytes::ProcessSToLReal(0, r.Conc);
  Bytes::ProcessPoly8(4, r.Name);
}

// Whether a root of this version is loaded: 1 and 1000 without asking.
bool VersionCheck(int32_t version) {
  if (version == kCurrentVersion || version == 1) return true;
  const bool older = version >= 2 && version <= 999;
  char text[128] = {};
  Strings::Assign(text, Strings::CStr::Z(older ? "This is an older" : "This is an unknown"));
  Strings::Concat(text, " \"sol\"-file version (");
  Decode::Integer(version, text, 0);
  Strings::Concat(text, ").");
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "Load anyway?");
  return Alert::YesNo(text, older);
}

bool Crc(int32_t level, bool write) {
  return TreeTools::ProcessCRC("Sol", Levels, level, kChecksumAt[level], FileSizes[level], TempBuffer, write);
}

}  // namespace

// The record is input and output at once: its first bytes hold the file image on entry, so they
// are copied to TempBuffer before the record is cleared and filled.
bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  if (level < 0 || level > 2) {
    LoadResult = 3;
    TermIO::WriteAlertLine("Fatal error: Illegal Solution.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  std::memset(TempBuffer, 0, sizeof TempBuffer);
  // A short file record leaves zeros behind its end, a long one is cut, and a negative size copies
  // nothing. A solution record of 100 bytes leaves bytes 100 to 159 zero.
  std::memcpy(TempBuffer, record, static_cast<size_t>(std::clamp(fileSize, 0, size)));
  std::memset(record, 0, static_cast<size_t>(Solution::RamSizes[level]));
  if (fileSize == kPlaceholderSize) {
    // Written while experiments kept a placeholder solution tree: no field
    // of it is a solution's. The root becomes a present one without a base
    // name, the other records empty ones.
    LoadResult = swapped ? 2 : 1;
    if (level == 0) static_cast<Solution::SolutionRootRecord*>(record)->Version = kCurrentVersion;
    return true;
  }
  Bytes::InitProcs(TempBuffer, size, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  LoadResult = swapped ? 2 : 1;
  // A new record restarts the counts of the levels below it: after a solution with three
  // ingredients, the next solution sets the ingredient count back to 0.
  for (int32_t deeper = level + 1; deeper < 3; ++deeper) Levels[deeper] = 0;
  ++Levels[level];
  if (level == 0) {
    auto& r = *static_cast<Solution::SolutionRootRecord*>(record);
    int16_t version = 0;
    Bytes::ProcessInt16(0, version);
    r.Version = version;
    if (!VersionCheck(r.Version)) {
      LoadResult = 3;
      TermIO::WriteAlertLine("User cancelled loading wrong version !");
      return false;
    }
    Bytes::ProcessPoly8(r.Version == 1 ? 2 : 4, r.BaseName);
  } else if (level == 1) {
    ProcessSolution(*static_cast<Solution::SolutionRecord*>(record));
  } else {
    ProcessChemical(*static_cast<Solution::ChemicalRecord*>(record));
  }
  if (!Crc(level, false)) {
    TermIO::WriteAlertLine("Loading Solution Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile(void* record, int32_t level, void*& image) {
  image = TempBuffer;
  if (level < 0 || level > 2) {
    TermIO::WriteAlertLine("Fatal error: Illegal Solution.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  // Clears what the previous record left and the gaps between fields, so that unused bytes, such
  // as 34 and 35 of an ingredient, go out as zero.
  Bytes::SetArray(TempBuffer, size, 0);
  Bytes::InitProcs(TempBuffer, size, Bytes::ModeWrite);
  if (level == 0) {
    auto& r = *static_cast<Solution::SolutionRootRecord*>(record);
    // The version is set in the caller's record as well, so a tree loaded as version 1 counts as
    // current once it is written.
    r.Version = kCurrentVersion;
    Bytes::ProcessInt32(0, r.Version);
    Bytes::ProcessPoly8(4, r.BaseName);
  } else if (level == 1) {
    ProcessSolution(*static_cast<Solution::SolutionRecord*>(record));
  } else {
    ProcessChemical(*static_cast<Solution::ChemicalRecord*>(record));
  }
  return Crc(level, true);
}

void RecordInit(void* /*record*/, int32_t /*level*/) {}

void InitModule() {
  Levels[0] = Levels[1] = Levels[2] = 0;
  LoadResult = 0;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  Solution::ModuleInit();
  Bytes::ModuleInit();
  Alert::ModuleInit();
  Decode::ModuleInit();
  TermIO::ModuleInit();
  TreeTools::ModuleInit();
  InitModule();
}

}  // namespace SolutionFile
