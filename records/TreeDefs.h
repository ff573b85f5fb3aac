// TreeDefs: the open experiment with its trees (`TreeHandle`).
//
// The handle holds the data tree, the stimulus tree and the companion trees of
// an open experiment, its raw data files, the current target node with its
// relatives, and the bookkeeping the Replay window, the oscilloscope and the
// experiment files keep with it. TreeTools clears, fills and disposes it.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/MethodProcsTypes.h"
#include "records/Vivero.h"

namespace TreeDefs {

struct TreeHandle {
  void* TreeView;  // the Replay window's view of the data tree; nil after clearing
  Tree::TreeDescriptor* ViveroTree;
  ViveroRootRecord* ViveroRoot;
  Tree::TreeDescriptor* StimTree;
  StimRootRecord* StimRoot;
  IOBase::ByteFile DataFileRec;  // the open raw data file
  IOBase::ByteFile TempFileRec;  // the temporary file of gap-free recording
  char DataFileName[256];
  char FileName2[256];
  char FileName3[256];
  int32_t WritePos;
  bool Writable;         // the data file is open for writing
  bool FileState;        // experiment-file state flag for the File menu
  bool NeedsCompaction;  // nodes were deleted since the file was written
  uint8_t FileKind;
  // Relatives of the target.
  ViveroRootRecord* Root;
  GroupRecord* Group;
  SeriesRecord* Series;
  SweepRecord* Sweep;
  TraceRecord* Trace;
  StimulationRecord* Stimulation;
  int32_t TargetLevel;
  // The oscilloscope's record of the last shown sweep and traces.
  int32_t DisplayWords[5];
  uint8_t DisplayBytes[2];
  void* SelectAnchor;
  void* Target;
  bool ViewReset;
  bool ViewRedraw;
  SeriesRecord* RefSeries;
  Tree::TreeDescriptor* AmplTree;
  void* AmplRoot;
  Tree::TreeDescriptor* AnalysisTree;
  void* AnalysisRoot;
  void* AnalysisGroup;
  void* AnalysisSeries;
  void* AnalysisNode3;
  void* AnalysisNode4;
  void* AnalysisSweep;
  void* AnalysisNode6;
  bool AnalysisFile;
  Tree::TreeDescriptor* SolTree;
  void* SolRoot;
  Tree::TreeDescriptor* MarkerTree;
  void* MarkerRoot;
  MethodProcs::MethodStore Methods;
  Tree::TreeDescriptor* OnlinePlotTree;
  void* OnlinePlotRoot;
  // The experiment files' part: the data file's name without folder and
  // extension, the temporary data file's path (TempFileRec), whether the raw
  // data are sequential and in the machine's byte order, and whether the
  // file was converted from an older raw-data layout when it was opened.
  char ExperimentName[256];
  char TempFileName[256];
  bool NativeOrder;
  bool Converted;
};

void ModuleInit();

}  // namespace TreeDefs

using TreeHandle = TreeDefs::TreeHandle;
