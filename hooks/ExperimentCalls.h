// ExperimentCalls: the parts of an open experiment that belong to the
// subsystems above the records and the experiment files, as `TreeTools`,
// `ViveroFile`, `StimBase`, `StimDecode` and the experiment files (`FileIO`,
// `FileMerge`, `Convert8to9`) reach them: the stimulus pool's defaults and
// root, the analysis, solution, amplifier-state and marker trees, the
// amplifier state block of a series, the method store of the data file, the
// markers and the login's answers.
//
// The program's start-up (`TvnInitialize::InstallExperimentCalls`) hands the
// subsystems' procedures to `SetProcs`. Every procedure here calls the
// installed one of the same subsystem procedure; until one is installed a
// call does nothing, a question answers FALSE (a number 0, a pointer nil,
// no record sizes), so a tree whose sizes are missing cannot be defined.
#pragma once

#include <cstdint>
#include <span>

#include "base/IOBase.h"
#include "base/Strings.h"

// The records passed (records/, files/, electrochem/).
namespace Stim {
struct StimRootRecord;
struct StimulationRecord;
struct ChannelRecord;
struct StimSegmentRecord;
}  // namespace Stim
namespace Vivero {
struct TraceRecord;
struct SeriesRecord;
}  // namespace Vivero
namespace Amplifier {
struct AmplifierState;
}  // namespace Amplifier
namespace Tree {
struct TreeDescriptor;
}  // namespace Tree
namespace DataFile {
struct DataFileHeader;
}  // namespace DataFile
namespace MethodProcs {
struct StoreRecord;
using MethodStore = StoreRecord*;
}  // namespace MethodProcs

namespace ExperimentCalls {

struct Procs {
  // The stimulus pool (PgfPool, PgfBase, CheckStim).
  void (*FillDefaultStimRoot)(Stim::StimRootRecord* root);
  void (*FillDefaultStimulation)(Stim::StimulationRecord* sequence, Strings::CStr name);
  void (*FillDefaultChannel)(Stim::ChannelRecord* channel);
  void (*FillDefaultStimSegment)(const Stim::StimulationRecord* sequence, Stim::StimSegmentRecord* segment);
  void (*ComputeChannelIsFixed)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
  void (*ComputeFixed)(Stim::StimRootRecord* root);
  Stim::StimRootRecord* (*PgfPoolRoot)();
  void (*PgfBaseModuleInit)();
  // The analysis-plot tree: record sizes per level (OnlineTree, OnlineFile), record procedures (OnlineFile), default
  // root (OnlineProcs).
  std::span<const int32_t> (*OnlineRamSizes)();
  std::span<const int32_t> (*OnlineFileSizes)();
  bool (*OnlineFileToRam)(void* record, int32_t level, int32_t fileSize, bool swapped);
  bool (*OnlineRamToFile)(void* record, int32_t level, void*& image);
  void (*OnlineRecordInit)(void* record, int32_t level);
  bool (*OnlineFillDefaultRoot)(void* root);
  // The record converter's outcome of the last analysis-plot load (OnlineFile::LoadResult: 1 native, 2 swapped,
  // 4 converted).
  uint8_t (*OnlineLoadResult)();
  // The amplifier facade (Amplifier).
  bool (*AmplifierUseStateTree)();
  void (*AmplifierMapTrace)(Vivero::TraceRecord* trace);
  bool (*AmplifierMoveStates)(Vivero::SeriesRecord* series, void* amplSeriesNode);
  bool (*AmplifierFileToState)(const void* fileBlock, Amplifier::AmplifierState& state, bool swapped);
  void (*AmplifierStateToFile)(const Amplifier::AmplifierState& state, void* fileBlock);
  bool (*AmplifierFileV8ToStateV9)(const void* image, Amplifier::AmplifierState& state, bool swapped);
  void (*AmplifierStateV9ToFileV8)(const Amplifier::AmplifierState& state, void* image);
  void (*AmplifierModuleInit)();
  // The solution tree (SolFile).
  bool (*DefineSolTree)(Tree::TreeDescriptor*& tree);
  void (*DefaultSolRoot)(void* root);
  // The Notebook line of the last solution-tree load (SolFile::TreeLoadResult).
  void (*SolTreeLoadResult)();
  // Before an experiment's trees are freed: the editors showing its own
  // records finish (the solution editor, the stimulus editor on a replayed
  // series).
  void (*ExperimentClosing)();
  // The data file's method store (MethodProcs).
  bool (*MethodCreate)(MethodProcs::MethodStore& store, Strings::CStr heapName, Strings::Str message);
  void (*MethodShutdown)(MethodProcs::MethodStore& store);
  void (*MethodDelete)(MethodProcs::MethodStore store, int32_t n);
  int32_t (*MethodGetEntries)(MethodProcs::MethodStore store);
  bool (*MethodLoadFromFile)(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::ByteFile& dataFile,
                             const DataFile::DataFileHeader* header, bool fromBundle, Strings::Str message);
  bool (*MethodAppendToFile)(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key,
                             Strings::Str message);
  bool (*MethodStoreToFile)(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key,
                            Strings::Str message);
  bool (*MethodStoreToBundle)(MethodProcs::MethodStore store, IOBase::ByteFile& file, int32_t position, int32_t& length,
                              Strings::Str message);
  void (*MethodCloseFile)(MethodProcs::MethodStore store);
  // The amplifier-state tree (AmplTree), the marker tree (MarkerBase, MarkerFile, MarkerProcs), the data tree's root
  // (DataFile).
  bool (*DefineAmplTree)(Tree::TreeDescriptor*& tree);
  void (*FillDefaultAmplRoot)(void* root);
  void (*AmplTreeModuleInit)();
  std::span<const int32_t> (*MarkerRamSizes)();
  std::span<const int32_t> (*MarkerFileSizes)();
  bool (*MarkerFileToRam)(void* record, int32_t level, int32_t fileSize, bool swapped);
  bool (*MarkerRamToFile)(void* record, int32_t level, void*& image);
  void (*MarkerRecordInit)(void* record, int32_t level);
  void (*FillDefaultMarkerRoot)(void* root);
  bool (*AddMarker)(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index,
                    Strings::Str errorText);
  void (*MarkerProcsModuleInit)();
  void (*DeallocateRoot)(void* root);
  // The login (Login).
  bool (*LoginIsGLP)();
  bool (*LoginIsReadOnly)();
  void (*LoginModuleInit)();
};
// Installs the subsystems' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

void FillDefaultStimRoot(Stim::StimRootRecord* root);
void FillDefaultStimulation(Stim::StimulationRecord* sequence, Strings::CStr name);
void FillDefaultChannel(Stim::ChannelRecord* channel);
void FillDefaultStimSegment(const Stim::StimulationRecord* sequence, Stim::StimSegmentRecord* segment);
void ComputeChannelIsFixed(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
void ComputeFixed(Stim::StimRootRecord* root);
Stim::StimRootRecord* PgfPoolRoot();
void PgfBaseModuleInit();

std::span<const int32_t> OnlineRamSizes();
std::span<const int32_t> OnlineFileSizes();
bool OnlineFileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool OnlineRamToFile(void* record, int32_t level, void*& image);
void OnlineRecordInit(void* record, int32_t level);
[[nodiscard]] bool OnlineFillDefaultRoot(void* root);
uint8_t OnlineLoadResult();

bool AmplifierUseStateTree();
void AmplifierMapTrace(Vivero::TraceRecord* trace);
// Moves the amplifier and lock-in blocks of an old series record into a new
// state node below the amplifier-tree series node.
bool AmplifierMoveStates(Vivero::SeriesRecord* series, void* amplSeriesNode);
[[nodiscard]] bool AmplifierFileToState(const void* fileBlock, Amplifier::AmplifierState& state, bool swapped);
void AmplifierStateToFile(const Amplifier::AmplifierState& state, void* fileBlock);
[[nodiscard]] bool AmplifierFileV8ToStateV9(const void* image, Amplifier::AmplifierState& state, bool swapped);
void AmplifierStateV9ToFileV8(const Amplifier::AmplifierState& state, void* image);
void AmplifierModuleInit();

bool DefineSolTree(Tree::TreeDescriptor*& tree);
void DefaultSolRoot(void* root);
void SolTreeLoadResult();
void ExperimentClosing();

bool MethodCreate(MethodProcs::MethodStore& store, Strings::CStr heapName, Strings::Str message);
void MethodShutdown(MethodProcs::MethodStore& store);
void MethodDelete(MethodProcs::MethodStore store, int32_t n);
int32_t MethodGetEntries(MethodProcs::MethodStore store);
bool MethodLoadFromFile(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::ByteFile& dataFile,
                        const DataFile::DataFileHeader* header, bool fromBundle, Strings::Str message);
bool MethodAppendToFile(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key,
                        Strings::Str message);
bool MethodStoreToFile(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key,
                       Strings::Str message);
bool MethodStoreToBundle(MethodProcs::MethodStore store, IOBase::ByteFile& file, int32_t position, int32_t& length,
                         Strings::Str message);
void MethodCloseFile(MethodProcs::MethodStore store);

bool DefineAmplTree(Tree::TreeDescriptor*& tree);
void FillDefaultAmplRoot(void* root);
void AmplTreeModuleInit();
std::span<const int32_t> MarkerRamSizes();
std::span<const int32_t> MarkerFileSizes();
bool MarkerFileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool MarkerRamToFile(void* record, int32_t level, void*& image);
void MarkerRecordInit(void* record, int32_t level);
void FillDefaultMarkerRoot(void* root);
bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index, Strings::Str errorText);
void MarkerProcsModuleInit();
void DeallocateRoot(void* root);

bool LoginIsGLP();
bool LoginIsReadOnly();
void LoginModuleInit();
}  // namespace ExperimentCalls
