// Sweeps of a data tree for the tests (and the benchmarks and fuzz targets)
// that compute from or look at a sweep's traces: the Vivero tree defined as
// an experiment defines it, sweeps and traces added as a recording adds
// them (TreeTools), and samples attached to a trace as the program attaches
// them, either held in memory of the trace's own or lent to it.
//
// The display finds a sweep's traces among the sweep node's children
// (Display::TraceCountToTrace and its relatives), so a trace is found here
// exactly as in the program. Header only: nothing of it is production code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/Buffer.h"
#include "base/Strings.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"

namespace sweeptree {

// Appends a trace with trace count `count` to the sweep: TreeTools::AddTrace
// with its default fields and the next free identifier (id 0) or the one
// given. Nil when the tree has no room.
inline TraceRecord* AddTrace(Tree::TreeDescriptor* tree, SweepRecord* sweep, int32_t count, int32_t id = 0) {
  TraceRecord* trace = nullptr;
  if (!TreeTools::AddTrace(tree, sweep, trace, id) || trace == nullptr) return nullptr;
  trace->TraceCount = count;
  return trace;
}

// The trace holds a copy of the samples in memory of its own, allocated from
// the tree's heap (DataOwned), as the data file's loader gives a trace the
// samples it reads with a heap; an array held before is reused when large
// enough, else released. DataPoints and DataCount become the number of
// samples, DataFirst 0. The array, or nil when memory is exhausted (the
// trace then holds nothing). The tree's shutdown releases it.
inline float* Hold(Tree::TreeDescriptor* tree, TraceRecord* trace, std::span<const float> samples) {
  const auto n = static_cast<int32_t>(samples.size());
  const int32_t bytes = std::max(n, 1) * static_cast<int32_t>(sizeof(float));
  if (trace->DataOwned != nullptr && trace->DataPtr != nullptr && trace->DataCapacity < bytes) {
    Buffer::Deallocate(trace->DataOwned, trace->DataCapacity, trace->DataPtr);
  }
  if (trace->DataOwned == nullptr || trace->DataPtr == nullptr) {
    trace->DataPtr = nullptr;
    Buffer::Allocate(tree->Heap, bytes, trace->DataPtr);
    trace->DataOwned = trace->DataPtr != nullptr ? tree->Heap : nullptr;
    trace->DataCapacity = trace->DataPtr != nullptr ? bytes : 0;
  }
  trace->DataFirst = 0;
  trace->DataCount = trace->DataPtr != nullptr ? n : 0;
  trace->DataPoints = n;
  if (trace->DataPtr != nullptr) std::copy(samples.begin(), samples.end(), trace->DataPtr);
  return trace->DataPtr;
}

// The trace points into `count` samples lent to it, as the acquisition
// lends a sweep's traces its trace buffers while it computes them: DataOwned
// nil, DataPoints and DataCount `count`, DataFirst 0. The lender keeps the
// array alive.
inline void Lend(TraceRecord* trace, float* samples, int32_t count) {
  trace->DataPtr = samples;
  trace->DataOwned = nullptr;
  trace->DataCapacity = count * static_cast<int32_t>(sizeof(float));
  trace->DataFirst = 0;
  trace->DataPoints = count;
  trace->DataCount = count;
}

// A trace's recorded description (everything but the tree's flag word, the
// trace count it has in its sweep and the samples attached to it) from a
// record that stands for it.
inline void Describe(TraceRecord* trace, const TraceRecord& fields) {
  TraceRecord next = fields;
  next.NodeFlags = trace->NodeFlags;
  next.TraceCount = trace->TraceCount;
  next.DataPtr = trace->DataPtr;
  next.DataOwned = trace->DataOwned;
  next.DataCount = trace->DataCount;
  next.DataFirst = trace->DataFirst;
  next.DataCapacity = trace->DataCapacity;
  *trace = next;
}

// A data tree of one group with one series, defined as an experiment's
// (TreeTools::CreateTrees); sweeps are added with AddSweep. The tree, its
// nodes and the samples its traces hold go with the object. `name` names
// the tree's heap: two trees alive at once need names of their own.
class DataTree {
 public:
  explicit DataTree(const char* name = "SweepTree.KD") {
    tree = Tree::Define(Strings::CStr::Z(name), Vivero::Levels, Vivero::RamSizes, ViveroFile::FileSizes,
                        ViveroFile::FileToRam, ViveroFile::RamToFile, ViveroFile::RecordInit);
    if (tree == nullptr) return;
    root = static_cast<ViveroRootRecord*>(Tree::Create(tree, nullptr));
    group = root != nullptr ? static_cast<GroupRecord*>(Tree::Create(tree, root)) : nullptr;
    series = group != nullptr ? static_cast<SeriesRecord*>(Tree::Create(tree, group)) : nullptr;
    if (group != nullptr) group->GroupCount = 1;
    if (series != nullptr) series->SeriesCount = 1;
  }
  ~DataTree() { Tree::Shutdown(tree); }
  DataTree(const DataTree&) = delete;
  DataTree& operator=(const DataTree&) = delete;

  // The tree stands with its group and series.
  bool Ready() const { return series != nullptr; }
  // A new sweep at the end of the series (its sweep count the next),
  // TreeTools::AddSweep; nil when there is no room.
  SweepRecord* AddSweep() {
    SweepRecord* sweep = nullptr;
    return series != nullptr && TreeTools::AddSweep(tree, series, sweep, 0) ? sweep : nullptr;
  }
  TraceRecord* AddTrace(SweepRecord* sweep, int32_t count, int32_t id = 0) {
    return sweeptree::AddTrace(tree, sweep, count, id);
  }
  float* Hold(TraceRecord* trace, std::span<const float> samples) { return sweeptree::Hold(tree, trace, samples); }

  Tree::TreeDescriptor* tree = nullptr;
  ViveroRootRecord* root = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
};

}  // namespace sweeptree
