// TreeFileModule: the state and the conversion driver that the tree-file
// modules (StimFile, ViveroFile, StimFileV8, ViveroFileV8) share.
//
// A tree-file module converts the records of one tree between their memory
// form and their file form. Every such module keeps the same data: the file
// and memory record sizes per level, a buffer for the file image of one
// record, the result of the last conversion from a file and, for checksummed
// trees, record counters and the tree name used in checksum messages. It
// describes its format to this module once, as a `State`, and then hands its
// record procedures over to the driver:
//
//   FileToRam  copies the file image that the container read into the record
//              space to the buffer, clears the record, sets up the codec in
//              read-native or read-swapped mode, sets LoadResult (1 native,
//              2 swapped), advances the record counters, checks the root's
//              version, runs the level's steps and, for checksummed trees,
//              checks the record checksum.
//   ImageToRam the same conversion straight from the tree loader's read area
//              (Tree::SetImageToRam): no copy, the record arrives cleared.
//   RamToFile  clears the buffer, runs the level's steps in write mode and
//              writes the checksum; the image stays valid until the next
//              conversion of the module.
//   SwapImage  converts a file image of the level, as RamToFile builds it, to
//              the other byte order in place: the steps read it swapped into
//              a scratch record and write it back into the cleared image.
//
// The owning module keeps its exported names (FileSizes, LoadResult, Levels,
// TextDescriptor) as they are; the State points at them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Strings.h"
#include "records/Tree.h"

namespace TreeFileModule {

// The largest file record a tree-file module may have.
inline constexpr int32_t MaxFileRecord = 2048;

// What a level's steps are run for.
enum class Pass : int32_t {
  ReadFile,   // a record read from a file (older layouts are recognised here)
  WriteFile,  // the file image of a memory record
  SwapRead,   // SwapImage: the image, read swapped into the scratch record
  SwapWrite,  // SwapImage: the scratch record, written back into the image
};

inline bool Reading(Pass pass) { return pass == Pass::ReadFile || pass == Pass::SwapRead; }

// One run of a level's steps. The codec is set up on `image` (the module
// buffer, or the caller's image in SwapImage) before the steps run.
struct Conversion {
  Pass pass;
  bool swapped;       // reading: the image is in the other byte order (always TRUE in SwapImage)
  uint8_t* image;     // the file image of the record
  int32_t crcOffset;  // the record checksum's offset; steps reading a shorter form may move it
};

// Runs the codec steps of the level on the record, and whatever the module
// does around them for the pass.
using LevelProc = void (*)(void* record, int32_t level, Conversion& c);

// Versions of a tree file: `Current` load silently; the user is asked about
// any other, with Yes as the default for versions in [OlderFirst, OlderLast].
// Versions in [TooOldFirst, TooOldLast] are called too old.
struct VersionRule {
  const char* FileKind;  // "pgf", "pul": named in the question
  int32_t Current[2];
  int32_t OlderFirst, OlderLast;
  int32_t TooOldFirst, TooOldLast;  // an empty range when first > last
};

struct State {
  // The format, filled in by the owning module.
  const char* TreeName;    // "Stim": named in the alerts ("Illegal Stim.Tree level!")
  int32_t Levels;          // 1..Tree::MaxLevels
  int32_t* FileSizes;      // the module's exported FileSizes, filled by Setup
  uint8_t* LoadResult;     // the module's exported LoadResult
  int32_t* Counters;       // the module's record counters (Levels); nil: none
  char (*TextDescriptor)[32];  // the checksum tree name; nil: records have no checksum
  int32_t CrcOffsets[Tree::MaxLevels];
  // The root's version word at offset 0 (2 or 4 bytes) is checked by
  // FileToRam when VersionWidth is not 0; PresentVersion (when not nil)
  // receives it before the question.
  int32_t VersionWidth;
  VersionRule Versions;
  int32_t* PresentVersion;
  LevelProc Steps;
  void* Scratch;           // SwapImage's scratch record (the union of the level records)
  size_t ScratchSize;

  // Kept by this module.
  int32_t MemSizes[Tree::MaxLevels] = {};
  alignas(8) uint8_t TempBuffer[MaxFileRecord] = {};
};

// Fills FileSizes and MemSizes from the size tables (Levels entries each)
// and clears the first record counter.
void Setup(State& s, const int32_t* fileSizes, const int32_t* memSizes);

bool FileToRam(State& s, void* record, int32_t level, bool swapped);
// FileToRam without the copy, for Tree::SetImageToRam: converts the file
// image at `image` (at least FileSizes[level] bytes, as the tree loader hands
// them over; the checksum field may be cleared) into the zero-filled record,
// with the same results, counters, questions and messages. For trees defined
// with the module's FileSizes.
bool ImageToRam(State& s, void* image, void* record, int32_t level, bool swapped);
// image := the module buffer, also when the conversion fails.
bool RamToFile(State& s, void* record, int32_t level, void*& image);
// FALSE for an illegal level (silently) or when a step was refused.
bool SwapImage(State& s, void* image, int32_t level);
// The file record size of the level; another level: the alert line and 0.
int32_t FileBlockSize(const State& s, int32_t level);

// TRUE for a level the module converts: 0..Levels-1, with a file record size
// in 1..MaxFileRecord (FileSizes is exported, so it is checked on every use).
bool LegalLevel(const State& s, int32_t level);
// Writes the alert line "Fatal error: Illegal <TreeName>.Tree level!".
void IllegalLevel(const State& s);
// Applies the version rule (asking the user when needed); a refused version
// sets LoadResult to 3 and writes the alert line of a cancelled load.
bool CheckVersion(State& s, int32_t version);
// The root's version word (width 2 or 4) at the start of a file image.
int32_t RootVersion(const void* image, int32_t width, bool swapped);

// The record initialisation of every tree-file module: new records are
// filled by the tree tools, so it does nothing.
void RecordInit(void* record, int32_t level);

void ModuleInit();

}  // namespace TreeFileModule
