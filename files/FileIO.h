// FileIO: the open experiment on disk.
//
// One data file (".dat": header and raw samples, module DataFile) and its
// member files next to it, one per tree: ".pul" data tree, ".pgf" stimulus
// tree, ".amp" amplifier-state tree, ".sol" solution tree, ".onl" analysis
// plot tree, ".mrk" marker tree, ".txt" notebook. While the experiment is
// open for writing the members are separate files (header "DAT1") that grow
// with every stored sweep; closing copies them behind the raw data and
// lists them in the header's item table ("DAT2", a bundle) when "UseBundle"
// is on. Opening a bundle for modifying writes the members out as separate
// files again.
//
// Safety of the recorded data: every member file is written to a temporary
// file and renamed over the old one (TreeFiles::Store), appends patch the
// parent's child count only after the new records are in the file, and a
// header changes its form ("DAT1" <-> "DAT2") only after every member of
// the new form was written. So at every moment either the bundle or the
// separate member files describe all stored sweeps.
//
// The open experiment is `StimBase::State.DataFile` (TreeHandle): the data
// file DataFileRec (its open flag says whether an experiment is open),
// DataFileName, ExperimentName, Writable (opened for modifying), FileKind
// (0 no header, 1 "DATA", 2 "DAT1", 3 "DAT2"), NativeOrder, WritePos (where
// the next trace goes), NeedsCompaction (entries were deleted), the trees.
// Program state: StoreData (the Store switch), Acquiring, ActionRunning
// (busy), ShowAlerts (messages also as modal alerts), GlpMode.
//
// Also here: the program's file chooser with its name checks, the hidden-
// path rule, automatic file names from a name descriptor, and the removal
// of data-tree entries with their consequences in the other trees.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "files/DataFile.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/Vivero.h"

namespace FileExtension {
inline constexpr char Dat[5] = ".dat";
inline constexpr char Pul[5] = ".pul";
inline constexpr char Pgf[5] = ".pgf";
inline constexpr char Amp[5] = ".amp";
inline constexpr char Sol[5] = ".sol";
inline constexpr char Onl[5] = ".onl";
inline constexpr char Mrk[5] = ".mrk";
inline constexpr char Mth[5] = ".mth";
inline constexpr char Txt[5] = ".txt";
inline constexpr char Ana[5] = ".ana";
inline constexpr char Tmp[5] = ".tmp";
}  // namespace FileExtension

namespace FileIO {

// ---- file chooser and names ----

// Modes: 0 and 2 a new file, 1, 3 and 4 an existing file, above 4 a file
// to be read without changes. path: start value and result (changed only on
// success).
bool SelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension, uint8_t mode,
                bool setDefaultFolder);
// The chooser itself (works on path in place); protectExisting refuses to
// name an existing file as a new one.
bool DoSelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension, uint8_t mode,
                  bool protectExisting, bool setDefaultFolder);
// Writes the file the user chose for an export through `write` into a new
// file that takes the place of one of that name only once it is whole
// (IOBytes::BeginOutput, FinishReplace): a full disk or a folder that
// cannot be written leaves an earlier file as it was and nothing beside it.
// A failure shows the alert "Error opening file" or "Error writing file"
// with the file system's reason. TRUE when the file was written.
bool WriteChosenFile(Strings::CStr path, const std::function<bool(IOBase::ByteFile&)>& write);
// The file-name part must be shorter than 128 characters and pass the base
// library's name check.
bool CheckFilename(Strings::CStr path);
void GetFullPath(Strings::Str path);
// A folder of the path whose name ends with "$" hides it.
bool IsHidden(Strings::CStr path, bool forDisplay);
// The path, only its file name when hidden, "HIDDEN" when that is empty.
void WriteFileName(Strings::CStr path);
// The path with its extension (if any) replaced by ext.
void WithExtension(Strings::CStr path, Strings::CStr ext, Strings::Str result);
// The Notebook line after a tree file was loaded, from its record converter's
// load result: 4 " \".pul\"-file converted. ", 2 " \".pul\"-file swapped. "
// (with the given extension), other results nothing.
void ReportLoadResult(int32_t loadResult, const char* extension);

// ---- automatic names ----

// Expands a name descriptor ("[USER]_[DATE2]_[001]") into name (at most 127
// characters); on failure the reason is in name.
bool GetAutoName(Strings::Str name, Strings::CStr userName, Strings::CStr descriptor, int32_t counterOffset,
                 bool allowName, bool& hasCounter, bool& tooLong);
// folder + name + extension, counting the descriptor's counter up until no
// such file exists (unless noCheck).
bool MakeAutoName(Strings::Str path, Strings::CStr folder, Strings::CStr extension, Strings::CStr descriptor,
                  bool noCheck, bool allowName);
// The automatic name of a new data file ("DataFile" folder, ".dat", "NameDescr").
bool DoAutoName(Strings::Str path);

// ---- opening and state ----

// TRUE when no acquisition or other activity holds the files (or the program
// quits); FALSE with the Notebook line "Cannot access files: ...".
bool FileAccessAllowed();
// The same test without the Notebook line, for work that waits for it.
bool FileAccessFree();
bool Storing();
bool ViveroTreeIsEmpty();
// The text as a Notebook alert line, and modally when alerts are on.
void AlertOK(Strings::CStr text, bool asChoice);

// mode 2 new, 3 or 4 modify, other read-only. Closes the current
// experiment first.
[[nodiscard]] bool OpenFiles(bool skipAccessCheck, bool interactive, uint8_t mode, bool analysisFlag);
bool GetFilename(bool interactive, uint8_t mode, Strings::Str path, bool& isNew, bool& modify);
[[nodiscard]] bool DoOpenFiles(Strings::CStr path, bool isNew, bool modify, bool analysisFlag);
// Disposes the trees and creates fresh ones.
bool CreateTrees();
// Opens the data file (".dat" put on the path) and reads or writes its header.
bool OpenDataFile(Strings::Str path, DataFileHeader& header, bool isNew, bool modify);
// Loads the trees of an existing experiment (separate files or bundle items).
bool OpenTreeFiles(Strings::CStr path, const DataFileHeader& header, bool modify, bool isBundle, bool isOld);
void ResetTreeWindow();
bool CheckTreeVersions(Strings::Str path, bool& isOld, bool modify);
// Whether the sample points the stored stimuli need fit the maximum in
// force; when not, the user decides ("My risk" / "Don't load").
bool CheckMaxPoints();
// An amplifier-state tree made from the states stored in the series records
// of an older data tree.
bool ConvertAmpStates();
// Moves the amplifier state held in the series record into a new node of
// the open amplifier tree, numbered `number`, and points the series at it.
bool MoveAmpState(SeriesRecord* series, int32_t number);
// A ".bak" copy of the open data file before an older file is converted
// (an existing non-empty one is kept).
bool BackupFile();
int32_t ReadVersion(Strings::CStr path, bool check16);

void DoNew();
void DoOpenModify();
// Opens an experiment read-only through the file dialog and shows it
// (ShowOpened).
void DoOpenReadOnly();
// Shows the open experiment: a Notebook line with its name and how many
// groups, series and sweeps it holds, and its last recorded series drawn
// from the file in the oscilloscope.
void ShowOpened();
// Merges another experiment into the open one (File menu "Merge...").
void DoMerge();
void DoClose();
void DoUpdate();
void DoInfo();
// File menu "Convert To PPC Format" / "Convert To Intel Format": the raw data
// of a read-write file in big- or little-endian order, the trees rewritten
// as separate files on success (data positions change). Refused while a
// series is recorded.
void DoConvertToPPC();
void DoConvertToIntel();
void WriteFileStatus();
void WriteFreeSpace();
void LoadNotebook();
void DoLoadNotebook(Strings::CStr path, const DataFileHeader& header);
void UpdateMenu();

void SetupReadOnly();
void PgfReadOnly();
void ProtReadOnly();
void OnlineReadOnly();
void SolFileReadOnly();
// Read-only flags of the configuration files, set by the procedures above.
extern bool SetupIsReadOnly, PgfIsReadOnly, ProtIsReadOnly, OnlineIsReadOnly, SolIsReadOnly;

// ---- growing, storing, bundling, closing ----

// Grows the tree files by the new sweep (or series). FALSE when the data
// tree's file did not take it (its error is on the Notebook): the sweep is
// then in memory only.
[[nodiscard]] bool AppendSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool overwriteSeries);
bool CheckAppend(GroupRecord* group, SeriesRecord* series, Strings::Str message);
// The data tree keeps sweeps whose store the disk refused (a template
// series whose records did not reach the tree files at its end): until all
// files are written whole, nothing is appended behind them (the next
// append writes every file whole), and a close that cannot store them keeps
// the experiment open, whatever "FileFlush" says.
void KeepsUnlistedSweeps();
void ReplaceTrace(TraceRecord* trace);
// Rewrites all tree files as separate files; FALSE when one failed.
[[nodiscard]] bool StoreTreeFiles();
[[nodiscard]] bool DoStoreTreeFiles(bool bundle);
// Writes every member behind the raw data of file (from the experiment's
// write position) and makes its header a "DAT2" bundle header; the file kind
// and the separate member files are the caller's.
bool BundleInto(IOBase::ByteFile& file);
bool StoreTree(Strings::CStr path, Tree::TreeDescriptor*& tree, Strings::CStr extension);
// Saves the Notebook as the ".txt" member when "NotebookAutoStore" is on;
// FALSE when that save failed (TRUE when nothing is to be saved).
bool StoreNotebook();
// Closes the experiment, with store its trees written first. Where the trees
// are not written "After Sweeps", a store that fails keeps the experiment
// open (its sweeps are in memory only): a later close stores it once there
// is room. Shutdown closes regardless and then says what is lost.
void CloseFiles(bool store);
void DeleteAllTreeFiles(Strings::CStr path);
// After bundling: deletes the separate files of the members the bundle
// holds now, and only those (a ".mth" or ".ana" file next to the data file
// is not part of the bundle, nor a ".txt" file without "NotebookAutoStore").
void DeleteBundledMembers(Strings::CStr path);
void DeleteAllFiles(Strings::CStr path, bool withDataFile);
void DeleteFile(Strings::CStr path, Strings::CStr extension);
void FlushDataFile();
void Shutdown();

// ---- removing entries ----

[[nodiscard]] bool Remove(void* target, bool keepGroup, bool compact);
// A nil sweep (one not added yet) removes only the series when it is empty.
[[nodiscard]] bool RemoveSweep(ViveroRootRecord* root, GroupRecord*& group, SeriesRecord*& series, SweepRecord*& sweep,
                 void*& stimEntry, bool keepGroup);
void RemoveNonStored(GroupRecord*& group, bool& changed, bool keepGroup);
bool RemoveRoot(ViveroRootRecord* root);
[[nodiscard]] bool RemoveGroup(ViveroRootRecord* root, GroupRecord*& group);
[[nodiscard]] bool RemoveSeries(ViveroRootRecord* root, GroupRecord*& group, SeriesRecord*& series, bool keepGroup);
bool RemoveTrace(ViveroRootRecord* root, GroupRecord*& group, SeriesRecord*& series, SweepRecord*& sweep,
                 TraceRecord*& trace, void*& stimEntry, bool keepGroup);
void DeleteSweepIfEmpty(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord*& sweep);
void DeleteSeriesIfEmpty(ViveroRootRecord* root, GroupRecord* group, SeriesRecord*& series, void*& stimEntry);
void DeleteGroupIfEmpty(ViveroRootRecord* root, GroupRecord*& group);
void CheckRefSeries(SeriesRecord* series);

// ---- groups, experiment numbers and upgrades of opened trees ----

// A new group with the next experiment number ("NextExpNumber"); a new
// experiment counts the number up first. Refused while acquiring.
bool NewGroup();
bool NewExperiment();
// Stores the open experiment, then adds (or, when the last group is still
// empty, renumbers) a group "E-" + number; kindText names it in the lines.
bool CreateGroup(int32_t number, Strings::CStr kindText);
// After the experiment number was edited: an empty last group takes it.
void SetNewExpNumber();
// Solution indices of older files move from sweeps and amplifier states to
// the traces (once; data root upgrade bit 1).
void FixTraceSolutions();
// Older files: every trace takes the holding of its stimulus channel (data
// root upgrade bit 2), and every sweep's holding table the holdings of the
// stimulation's analog outputs 0..15 (bit 4).
void FixViveroHolding();
// The traces' holdings of a series from its stimulation (skipped once bit 2
// is set); the bits are the caller's.
void FixTraceHolding(SeriesRecord* series, StimulationRecord* stimulation);
// The same upgrades for the groups from `firstGroup` on, merged from a file
// whose data root carried `mergedFlags`: the open root's bits tell nothing
// about them.
void UpgradeMergedGroups(int32_t firstGroup, uint16_t mergedFlags);
// Every trace's kind and trace count recomputed; trace counts whose kind
// and enumerator both differ from the configuration's are listed in the
// Notebook with one alert.
void FixTraceKind();
// Fills the cached Y range of every trace that has none by loading its
// samples; stops at the first trace that cannot be loaded.
void ComputeYrange();

void ModuleInit();

}  // namespace FileIO
