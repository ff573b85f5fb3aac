// AmplTreeFile: see AmplTreeFile.h.
#include "files/AmplTreeFile.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "files/AmplTree.h"
#include "hooks/ExperimentCalls.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace AmplTreeFile {

// Bytes per record on file for root, series and state. They differ from the RamSizes of the same
// levels, so records are converted field by field.
const int32_t FileSizes[3] = {80, 16, 560};
// 1 after a native record, 2 after a swapped one, 3 when the level, the version or the decoding
// was refused. Each record overwrites it.
int32_t LoadResult = 0;

namespace {

bool initialized = false;
// The checksum takes the last four bytes of each image, for example 76 to 79 of the 80-byte root.
constexpr int32_t kChecksumAt[3] = {76, 12, 556};
// Sized for the largest record, the state, and shared by reading and writing, so one conversion
// must be finished before the next begins.
uint8_t TempBuffer[560];
int32_t Counters[3] = {};

using AmplTree::AmplRootRecord;
using AmplTree::AmplSeriesRecord;
using AmplTree::AmplStateRecord;

// The same steps serve both directions; the mode given to InitProcs decides whether fields are
// filled or stored. Unlike in the other two records, the version comes first and the flags follow
// at 4.
void RootSteps(AmplRootRecord& r) {
  Bytes::ProcessInt32(0, r.Version);
  Bytes::ProcessCard32(4, r.NodeFlags);
  Bytes::ProcessPoly8(8, r.VersionText);
  Bytes::ProcessPoly8(40, r.AmplifierName);
  Bytes::ProcessByte(72, r.ActiveAmpl);
  Bytes::ProcessByte(73, r.ADBoard);
  Bytes::ProcessByte(74, r.ProgramKind);
}

void SeriesSteps(AmplSeriesRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessInt32(4, r.SeriesNumber);
}

// Leaves out the amplifier state, which the callers convert separately at offset 112, in front of
// the two solution indices at 512.
void StateSteps(AmplStateRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessInt32(4, r.StateNumber);
  Bytes::ProcessByte(8, r.Kind);
  LockIn::ProcessParams(r.LockInParams, 16);
  Bytes::ProcessInt32(512, r.IntSolution);
  Bytes::ProcessInt32(516, r.ExtSolution);
}

// 1000 and 9 pass; other versions are the user's decision.
bool VersionCheck(int32_t version) {
  if (version == 1000 || version == 9) return true;
  // Version 500 is reported as older, while 7 or 1001 is reported as unknown.
  const bool older = version >= 8 && version <= 999;
  char text[256] = {};
  Strings::Assign(text, Strings::CStr::Z(older ? "This is an older" : "This is an unknown"));
  Strings::Concat(text, " \"amp\"-file version (v");
  Decode::Integer(version, text, 0);
  Strings::Concat(text, ").");
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "Load anyway?");
  return Alert::YesNo(text, older);
}

}  // namespace

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  if (level < 0 || level > 2) {
    LoadResult = 3;
    TermIO::WriteAlertLine("Fatal error: Illegal AmplTree.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  std::memset(TempBuffer, 0, sizeof TempBuffer);
  // The record arrives holding the file image and is rebuilt in place, so the image is copied out
  // before the record is cleared. A shorter file record leaves zeros in its missing tail, and
  // extra bytes of a longer one are dropped.
  std::memcpy(TempBuffer, record, static_cast<size_t>(std::min(fileSize, size)));
  std::memset(record, 0, static_cast<size_t>(AmplTree::RamSizes[level]));
  Bytes::InitProcs(TempBuffer, size, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  LoadResult = swapped ? 2 : 1;
  // Counters holds the position in the tree for ProcessCRC. Numbering restarts below each new
  // parent: the second state of the third series has counters 1, 3, 2.
  for (int32_t l = level + 1; l < 3; ++l) Counters[l] = 0;
  ++Counters[level];
  switch (level) {
    case 0: {
      int32_t version = 0;
      // The version is read straight from the image, ahead of the other root fields, so that the
      // user can refuse the file before anything is decoded.
      std::memcpy(&version, TempBuffer, 4);
      if (swapped) version = Bytes::SwappedInt32(version);
      if (!VersionCheck(version)) {
        LoadResult = 3;
        TermIO::WriteAlertLine("User cancelled loading wrong version !");
        return false;
      }
      Bytes::InitProcs(TempBuffer, size, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
      RootSteps(*static_cast<AmplRootRecord*>(record));
      break;
    }
    case 1: SeriesSteps(*static_cast<AmplSeriesRecord*>(record)); break;
    default: {
      auto& r = *static_cast<AmplStateRecord*>(record);
      StateSteps(r);
      // a block of no known amplifier is no fault of the file: the state stays as the codec read it
      (void)ExperimentCalls::AmplifierFileToState(TempBuffer + 112, r.State, swapped);
      break;
    }
  }
  if (Bytes::CodecFailed()) {
    LoadResult = 3;
    return false;
  }
  if (!TreeTools::ProcessCRC("Amplifier", Counters, level, kChecksumAt[level], size, TempBuffer, false)) {
    TermIO::WriteAlertLine("Loading Amplifier Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile(void* record, int32_t level, void*& image) {
  if (level < 0 || level > 2) {
    TermIO::WriteAlertLine("Fatal error: Illegal Amplifier.Tree level!");
    return false;
  }
  // The caller receives the shared buffer, not a copy; its contents last only until the next
  // record is converted.
  image = TempBuffer;
  const int32_t size = FileSizes[level];
  Bytes::SetArray(TempBuffer, size, 0);
  Bytes::InitProcs(TempBuffer, size, Bytes::ModeWrite);
  switch (level) {
    case 0: {
      auto& r = *static_cast<AmplRootRecord*>(record);
      // Also changes the record in memory, so a tree loaded as version 9 is written as 1000.
      r.Version = 1000;
      RootSteps(r);
      break;
    }
    case 1: SeriesSteps(*static_cast<AmplSeriesRecord*>(record)); break;
    default: {
      auto& r = *static_cast<AmplStateRecord*>(record);
      StateSteps(r);
      ExperimentCalls::AmplifierStateToFile(r.State, TempBuffer + 112);
      break;
    }
  }
  // Comes last, since the checksum has to cover the finished image.
  return TreeTools::ProcessCRC("Amplifier", Counters, level, kChecksumAt[level], size, TempBuffer, true);
}

void RecordInit(void* /*record*/, int32_t /*level*/) {}

void InitModule() {
  // The deeper counters need no reset here, because reading a root clears them.
  Counters[0] = 0;
  LoadResult = 0;
}

void ModuleInit() {
  if (initialized) return;
  // Must precede the calls below: AmplTree::ModuleInit calls this function again, and without the
  // flag the two would recurse endlessly.
  initialized = true;
  Bytes::InitModule();
  TreeTools::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  AmplTree::ModuleInit();
  InitModule();
}

}  // namespace AmplTreeFile
