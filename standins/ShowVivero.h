// ShowVivero (stand-in): the Parameters window's output flags as far as
// the settings file stores them, and its recording-mode names. Stand-in until replay and parameters
// exist; the key and its conversion follow that subsystem's rules.
#pragma once

#include <cstdint>

#include "records/Vivero.h"

namespace ShowVivero {

inline constexpr int32_t FlagBytes = 4096;
// Four groups of 1024 flags (a byte each).
extern uint8_t WriteFlags[FlagBytes];

// "WriteFlags" as a byte array; a file of version 933 or below holds the
// older layout (groups of 512), which is converted. TRUE when the pass has
// no error.
bool ProcessSettings(bool toDisk);

// Shows a data-tree target in the Parameters window. The stand-in keeps
// the last target and counts the calls.
struct TargetShown {
  ViveroRootRecord* root;
  GroupRecord* group;
  SeriesRecord* series;
  SweepRecord* sweep;
  TraceRecord* trace;
  void* amplState;
};
extern TargetShown LastTarget;
extern int32_t TargetCalls;
void Target(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
            TraceRecord* trace, void* amplState);

// The listings of a replayed target into the Notebook, by level (root,
// group, series, sweep, trace); each receives the five relatives. The
// stand-in records them as "ShowVivero::SeriesInfo" etc.
void RootInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
              TraceRecord* trace);
void GroupInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace);
void SeriesInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
                TraceRecord* trace);
void SweepInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace);
void TraceInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace);

// The name of a recording mode: "In-Out", "On-Cell", "Out-Out",
// "Whole-Cell", "C-Clamp" (the potentiostat edition: "Potentiostatic",
// "Galvanostatic"); "-------" for other values.
const char* DecodeMode(int32_t mode);
// The wait cursor during long listings (nothing here).
inline void SpinMouse() {}

void ModuleInit();

}  // namespace ShowVivero
