// TreeTools: working with the trees of an open experiment.
//
// Creates and disposes the trees of a TreeHandle, adds groups, series, sweeps
// and traces with their default field values, finds the relatives of a node,
// labels nodes for the tree view, sets and propagates marks and the
// show-children flag over subtrees, finds the stimulus channel that recorded
// a trace, and holds the record checksum rule that every tree-file
// conversion of the program uses (ProcessCRC). Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeDefs.h"
#include "records/Vivero.h"

namespace TreeTools {

// ---- handle ----

// Zero bytes, both files closed, the names empty, FileState TRUE, FileKind 2,
// ViewReset and ViewRedraw TRUE. The trees are not disposed (DeleteTrees).
void ClearTreeHandle(TreeHandle& handle);
// Defines and roots all trees of a new experiment and adds the first group.
// FALSE after showing the reason; the caller disposes a half-built handle
// with DeleteTrees.
bool CreateTrees(TreeHandle& handle);
// Closes the files, shuts every tree and the method store down, clears the handle.
void DeleteTrees(TreeHandle& handle);

// ---- adding nodes (tree: the data tree) ----

bool AddGroup(Tree::TreeDescriptor* tree, ViveroRootRecord* root, GroupRecord*& group, int32_t expNumber,
              int32_t count);
bool AddSeries(Tree::TreeDescriptor* tree, GroupRecord* group, SeriesRecord*& series, int32_t count);
bool AddSweep(Tree::TreeDescriptor* tree, SeriesRecord* series, SweepRecord*& sweep, int32_t count);
bool AddTrace(Tree::TreeDescriptor* tree, SweepRecord* sweep, TraceRecord*& trace, int32_t traceID);
void InitializeSweep(SweepRecord* sweep, int32_t count);
void InitializeTrace(TraceRecord* trace, int32_t traceID);

// ---- relatives and labels ----

void GetRelatives(TreeHandle& handle, void* node);
// Label of a data-tree node for the tree view; number gets two blanks and
// the node's count.
void IconDovur(void* node, int32_t level, const TreeHandle* handle, Strings::Str name, Strings::Str number,
               bool& isRef);
// Appends the node's short path label ("root", "2", "2_3_1_2", "NIL").
void AppendLabel(void* node, Strings::Str text);
// The number of the stimulus channel that recorded a trace.
int32_t GetSourceChannel(StimulationRecord* stimulation, const TraceRecord* trace);

// ---- marks and show-children ----

void ShowChildren(TreeHandle& handle, bool reset);
void HideChildren(TreeHandle& handle, bool reset);
void ToggleShowAllChildren(TreeHandle& handle, bool reset);
bool SetMark(void* node, bool mark, int32_t levels);
void MarkAllChildren(TreeHandle& handle, void* node, bool reset);
void UnmarkAllChildren(TreeHandle& handle, void* node, bool reset);
void SetMarkFromLast(TreeHandle& handle, bool reset, bool mark, bool unmark);
bool TargetHasMarks(const TreeHandle& handle);
bool AllMarkedTargetsAreInTempfile(const TreeHandle& handle);
bool AllTargetsAreInTempfile(const TreeHandle& handle);

// ---- record checksum rule ----

// Write: in GLP mode the 32-bit word sum of the image (checksum field still
// zero) is stored at checksumOffset in the machine's byte order; otherwise
// the field stays 0. Read: verifies a non-zero stored sum in GLP mode (asks
// whether to load a mismatching record); outside GLP mode a non-zero sum in
// a data file open for writing is refused. The result decides whether the
// record's conversion succeeds.
bool ProcessCRC(Strings::CStr treeName, const int32_t* counters, int32_t level, int32_t checksumOffset,
                int32_t fileSize, void* image, bool write);
// TRUE when reading a record with ProcessCRC cannot fail or ask: outside
// GLP mode, with no data file open for writing, and the checksum field
// inside the image. A loader then spares itself the call for every record.
inline bool ChecksumReadPasses(int32_t checksumOffset, int32_t fileSize) {
  return !StimBase::State.GlpMode && !StimBase::State.DataFile.Writable && checksumOffset >= 0 &&
         checksumOffset <= fileSize - 4;
}

void ModuleInit();

}  // namespace TreeTools
