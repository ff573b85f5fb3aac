// ExperimentCalls: see ExperimentCalls.h.
#include "hooks/ExperimentCalls.h"

namespace ExperimentCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Copies the whole table by value, so the caller's Procs may be a temporary and later changes to
// it have no effect here. A second call replaces every entry, not just the filled ones: installing
// a table that sets only LoginIsGLP clears an AddMarker installed earlier. The copy takes no lock,
// so it has to finish before another thread calls a procedure below.
void SetProcs(const Procs& procs) { installed = procs; }

// The pointer is tested on every call and nothing is cached, so a newly installed table takes
// effect at the next call. With no entry the record keeps whatever it held, and a void result
// gives the caller no sign of that.
void FillDefaultStimRoot(Stim::StimRootRecord* root) {
  if (installed.FillDefaultStimRoot != nullptr) installed.FillDefaultStimRoot(root);
}
void FillDefaultStimulation(Stim::StimulationRecord* sequence, Strings::CStr name) {
  if (installed.FillDefaultStimulation != nullptr) installed.FillDefaultStimulation(sequence, name);
}
void FillDefaultChannel(Stim::ChannelRecord* channel) {
  if (installed.FillDefaultChannel != nullptr) installed.FillDefaultChannel(channel);
}
// The sequence is const here and only the segment can be filled through these parameters;
// ComputeChannelIsFixed below passes both of its records as writable.
void FillDefaultStimSegment(const Stim::StimulationRecord* sequence, Stim::StimSegmentRecord* segment) {
  if (installed.FillDefaultStimSegment != nullptr) installed.FillDefaultStimSegment(sequence, segment);
}
void ComputeChannelIsFixed(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel) {
  if (installed.ComputeChannelIsFixed != nullptr) installed.ComputeChannelIsFixed(sequence, channel);
}
void ComputeFixed(Stim::StimRootRecord* root) {
  if (installed.ComputeFixed != nullptr) installed.ComputeFixed(root);
}
// Null means either that no entry is set or that the installed procedure itself returned null, so
// test the result before following it.
Stim::StimRootRecord* PgfPoolRoot() { return installed.PgfPoolRoot != nullptr ? installed.PgfPoolRoot() : nullptr; }
// No flag records an earlier run: two calls run the installed initialisation twice, so any
// once-only guard has to sit in the installed procedure.
void PgfBaseModuleInit() {
  if (installed.PgfBaseModuleInit != nullptr) installed.PgfBaseModuleInit();
}
// The fallback span has size 0, so a loop over it runs zero times, but indexing level 0 is
// undefined. A span does not own its numbers: the installed procedure must return a view of
// storage that outlives the call, not of a local array.
std::span<const int32_t> OnlineRamSizes() {
  return installed.OnlineRamSizes != nullptr ? installed.OnlineRamSizes() : std::span<const int32_t>();
}
std::span<const int32_t> OnlineFileSizes() {
  return installed.OnlineFileSizes != nullptr ? installed.OnlineFileSizes() : std::span<const int32_t>();
}
// The && tests the pointer first, so the call through it happens only when it is set. False
// therefore covers both a missing entry and an installed procedure that answered false. The level
// and fileSize are passed on without a range check.
bool OnlineFileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  return installed.OnlineFileToRam != nullptr && installed.OnlineFileToRam(record, level, fileSize, swapped);
}
// The image parameter refers to the caller's own pointer, so the installed procedure can set it.
// With no entry it stays as it was; read it only after a true result, or give it a value
// beforehand.
bool OnlineRamToFile(void* record, int32_t level, void*& image) {
  return installed.OnlineRamToFile != nullptr && installed.OnlineRamToFile(record, level, image);
}
void OnlineRecordInit(void* record, int32_t level) {
  if (installed.OnlineRecordInit != nullptr) installed.OnlineRecordInit(record, level);
}
// Unlike FillDefaultAmplRoot and FillDefaultMarkerRoot, this one returns a result, so a caller can
// notice that the root was not filled.
bool OnlineFillDefaultRoot(void* root) {
  return installed.OnlineFillDefaultRoot != nullptr && installed.OnlineFillDefaultRoot(root);
}

// The fallback 0 lies outside the outcomes 1, 2 and 4 named for this entry in the header, so it
// cannot be mistaken for one of them.
uint8_t OnlineLoadResult() { return installed.OnlineLoadResult != nullptr ? installed.OnlineLoadResult() : 0; }
bool AmplifierUseStateTree() { return installed.AmplifierUseStateTree != nullptr && installed.AmplifierUseStateTree(); }
void AmplifierMapTrace(Vivero::TraceRecord* trace) {
  if (installed.AmplifierMapTrace != nullptr) installed.AmplifierMapTrace(trace);
}
// The node crosses as void*, so the compiler cannot check its type; a pointer to some other record
// would compile just as well.
bool AmplifierMoveStates(Vivero::SeriesRecord* series, void* amplSeriesNode) {
  return installed.AmplifierMoveStates != nullptr && installed.AmplifierMoveStates(series, amplSeriesNode);
}
// With no entry the state keeps its former contents, so use it only after a true result. The
// fileBlock carries no length; the caller and the installed procedure have to agree on its size.
bool AmplifierFileToState(const void* fileBlock, Amplifier::AmplifierState& state, bool swapped) {
  return installed.AmplifierFileToState != nullptr && installed.AmplifierFileToState(fileBlock, state, swapped);
}
// Returns nothing, so a missing entry leaves fileBlock exactly as the caller prepared it. Give the
// block defined contents before the call if it is used afterwards.
void AmplifierStateToFile(const Amplifier::AmplifierState& state, void* fileBlock) {
  if (installed.AmplifierStateToFile != nullptr) installed.AmplifierStateToFile(state, fileBlock);
}
bool AmplifierFileV8ToStateV9(const void* image, Amplifier::AmplifierState& state, bool swapped) {
  return installed.AmplifierFileV8ToStateV9 != nullptr && installed.AmplifierFileV8ToStateV9(image, state, swapped);
}
void AmplifierStateV9ToFileV8(const Amplifier::AmplifierState& state, void* image) {
  if (installed.AmplifierStateV9ToFileV8 != nullptr) installed.AmplifierStateV9ToFileV8(state, image);
}
void AmplifierModuleInit() {
  if (installed.AmplifierModuleInit != nullptr) installed.AmplifierModuleInit();
}
// The tree parameter is a reference to the caller's pointer; when no entry is set it is not
// touched, so false does not imply that it is null.
bool DefineSolTree(Tree::TreeDescriptor*& tree) {
  return installed.DefineSolTree != nullptr && installed.DefineSolTree(tree);
}
void DefaultSolRoot(void* root) {
  if (installed.DefaultSolRoot != nullptr) installed.DefaultSolRoot(root);
}

void SolTreeLoadResult() {
  if (installed.SolTreeLoadResult != nullptr) installed.SolTreeLoadResult();
}
void ExperimentClosing() {
  if (installed.ExperimentClosing != nullptr) installed.ExperimentClosing();
}
// Passes the handle by reference so that the installed procedure can hand back a new store. With
// no entry both store and message stay unchanged, so a false result can come without an error
// text.
bool MethodCreate(MethodProcs::MethodStore& store, Strings::CStr heapName, Strings::Str message) {
  return installed.MethodCreate != nullptr && installed.MethodCreate(store, heapName, message);
}
// Takes the handle by reference, unlike MethodDelete and MethodCloseFile, so the installed
// procedure is able to change the caller's variable. Copies of the handle kept elsewhere are not
// updated.
void MethodShutdown(MethodProcs::MethodStore& store) {
  if (installed.MethodShutdown != nullptr) installed.MethodShutdown(store);
}
void MethodDelete(MethodProcs::MethodStore store, int32_t n) {
  if (installed.MethodDelete != nullptr) installed.MethodDelete(store, n);
}
// A fallback of 0 looks the same as a store without entries, so a loop up to this count simply
// runs zero times.
int32_t MethodGetEntries(MethodProcs::MethodStore store) {
  return installed.MethodGetEntries != nullptr ? installed.MethodGetEntries(store) : 0;
}
// Arguments are forwarded untested, header included: a null header reaches the installed procedure
// as null.
bool MethodLoadFromFile(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::ByteFile& dataFile,
                        const DataFile::DataFileHeader* header, bool fromBundle, Strings::Str message) {
  return installed.MethodLoadFromFile != nullptr &&
         installed.MethodLoadFromFile(store, dataFileName, dataFile, header, fromBundle, message);
}
bool MethodAppendToFile(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key,
                        Strings::Str message) {
  return installed.MethodAppendToFile != nullptr && installed.MethodAppendToFile(store, dataFileName, key, message);
}
bool MethodStoreToFile(MethodProcs::MethodStore store, Strings::CStr dataFileName, IOBase::CipherKey key,
                       Strings::Str message) {
  return installed.MethodStoreToFile != nullptr && installed.MethodStoreToFile(store, dataFileName, key, message);
}
// The length is an output by reference and is left alone when no entry is set; advance a file
// position by it only after a true result.
bool MethodStoreToBundle(MethodProcs::MethodStore store, IOBase::ByteFile& file, int32_t position, int32_t& length,
                         Strings::Str message) {
  return installed.MethodStoreToBundle != nullptr &&
         installed.MethodStoreToBundle(store, file, position, length, message);
}
void MethodCloseFile(MethodProcs::MethodStore store) {
  if (installed.MethodCloseFile != nullptr) installed.MethodCloseFile(store);
}
bool DefineAmplTree(Tree::TreeDescriptor*& tree) {
  return installed.DefineAmplTree != nullptr && installed.DefineAmplTree(tree);
}
void FillDefaultAmplRoot(void* root) {
  if (installed.FillDefaultAmplRoot != nullptr) installed.FillDefaultAmplRoot(root);
}
void AmplTreeModuleInit() {
  if (installed.AmplTreeModuleInit != nullptr) installed.AmplTreeModuleInit();
}
std::span<const int32_t> MarkerRamSizes() {
  return installed.MarkerRamSizes != nullptr ? installed.MarkerRamSizes() : std::span<const int32_t>();
}
std::span<const int32_t> MarkerFileSizes() {
  return installed.MarkerFileSizes != nullptr ? installed.MarkerFileSizes() : std::span<const int32_t>();
}
bool MarkerFileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  return installed.MarkerFileToRam != nullptr && installed.MarkerFileToRam(record, level, fileSize, swapped);
}
bool MarkerRamToFile(void* record, int32_t level, void*& image) {
  return installed.MarkerRamToFile != nullptr && installed.MarkerRamToFile(record, level, image);
}
void MarkerRecordInit(void* record, int32_t level) {
  if (installed.MarkerRecordInit != nullptr) installed.MarkerRecordInit(record, level);
}
void FillDefaultMarkerRoot(void* root) {
  if (installed.FillDefaultMarkerRoot != nullptr) installed.FillDefaultMarkerRoot(root);
}
// The index is written, if at all, by the installed procedure; with no entry both index and
// errorText keep their old values.
bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index, Strings::Str errorText) {
  return installed.AddMarker != nullptr && installed.AddMarker(kind, value, time, text, index, errorText);
}
void MarkerProcsModuleInit() {
  if (installed.MarkerProcsModuleInit != nullptr) installed.MarkerProcsModuleInit();
}
void DeallocateRoot(void* root) {
  if (installed.DeallocateRoot != nullptr) installed.DeallocateRoot(root);
}
// Before installation this answers false, as does LoginIsReadOnly, which reads as neither GLP nor
// read-only. Code that decides on either answer has to run after SetProcs.
bool LoginIsGLP() { return installed.LoginIsGLP != nullptr && installed.LoginIsGLP(); }
bool LoginIsReadOnly() { return installed.LoginIsReadOnly != nullptr && installed.LoginIsReadOnly(); }
void LoginModuleInit() {
  if (installed.LoginModuleInit != nullptr) installed.LoginModuleInit();
}

}  // namespace ExperimentCalls
