// PgfPool: the stimulus template pool and its ".pgf" file.
//
// The pool is one stimulus tree (root with the pool parameters, sequences,
// channels, segments) held in PgfBase::PgfPoolTree / PgfPoolRoot. It is
// loaded from the configured pool file (current and version-9 files in
// either byte order; older files through the older-file conversion), checked
// after every load, stored, merged with another pool file, and replaced by
// the default pool (one sequence "Test").
//
// A load reads into a tree of its own and replaces the pool only when the
// whole load succeeded: on any failure the pool, its root and the settings'
// file name stay as they were. Every new record is filled by the four
// default procedures. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Tree.h"

namespace PgfPool {

// The file last chosen for a merge (emptied by LoadDefPool).
extern char MergeName[256];

// ---- defaults of new records (nil: nothing) ----
// Version 1000, SubVersion 1, the program's version text and sample-point
// limit, parameter names "p1" .. "p10".
void FillDefaultRoot(StimRootRecord* root);
void FillDefaultStimulation(StimulationRecord* sequence, Strings::CStr name);
// DA "HoldOut" and AD "CurrentIn" with {ApplyStimScale}; 0, 0 and {} in the
// chart-recorder edition.
void FillDefaultChannel(ChannelRecord* channel);
// Duration 0.01 s, or 2 x the sequence's sample interval when larger.
void FillDefaultStimSegment(const StimulationRecord* sequence, StimSegmentRecord* segment);

// ---- the pool ----
// Loads the configured pool file (see DoLoad).
bool Load();
// fixWithoutAsking: sample-interval repairs are made without questions;
// checkIntervals: every sequence is validated after the load; skipMissing:
// a file that does not exist is passed over without a word (FALSE, the pool
// and its modified flag as they were), as at start-up, where neither the
// edition's default file nor the configured pool file need exist yet.
bool DoLoad(bool fixWithoutAsking, bool checkIntervals, bool skipMissing = false);
// Stores the pool under Settings.PgfFile; TRUE when stored.
[[nodiscard]] bool Save();
// Asks for a pool file and appends its sequences (name-conflict rule).
[[nodiscard]] bool Merge();
// Appends the sequences of that pool file (what Merge does once the file is
// chosen); FALSE when the file does not load.
bool MergeFrom(Strings::CStr fileName);
// Start-up: the configured file, else the default pool (made quietly and
// unmodified when there is no file to load); refreshes the editor.
bool LoadDefPool(bool quiet);
// Replaces the pool by the default pool.
[[nodiscard]] bool GenDefPool();
// One default sequence with one channel of three segments under parent.
StimulationRecord* GenDefStimulus(Tree::TreeDescriptor* tree, void* parent, Strings::CStr name);
// Writes the text listing of a sequence to the Notebook, or to the
// clipboard when asked.
void ShowStimulation(StimulationRecord* sequence, bool toClipboard);
// Disposes the pool tree.
void Shutdown();

// The probe selectors (lab/probes/, above the templates) take part in the
// pool: their per-probe parameters follow a loaded pool
// (ProbeSelector::UpdateParams) and a replayed sequence copied into the pool
// is reduced to one probe (ProbeSelector::CollapseStimSeq). `ProbeSelector`
// installs both at start-up (ProbeSelector::InstallPoolProcs, called by its
// ModuleInit and before main in whole-tree programs); until then neither
// does anything.
struct ProbeProcs {
  void (*UpdateParams)();
  void (*CollapseStimSeq)(StimulationRecord* stimulation, bool savedStore, bool refresh);
};
void SetProbeProcs(const ProbeProcs& procs);
void UpdateProbeParams();
void CollapseProbeSequence(StimulationRecord* stimulation, bool savedStore, bool refresh);

void ModuleInit();

}  // namespace PgfPool
