// Convert9to8: conversion of present records into the older version-8 file
// set. Here: the stimulus records. The stimulation that drove an exported
// series becomes one version-8 stimulation: its output is the channel that
// drives the first exported trace, its inputs the channels that record the
// first and (optionally) the second trace, its one increment mode the first
// one the output's segments use, and its data start a trigger entry of kind
// 14 (which the import takes back as the data start).
//
// Failures are reported through `Report` (the export installs its own error
// reporting; a Notebook alert line until then) and return false; what the
// version-8 form cannot hold (mixed increment modes, modes without a
// version-8 form) is converted as well as it can, with a Notebook alert line.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/StimV8.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/ViveroV8.h"

namespace Convert9to8 {

// Reports an export failure.
using ReportProc = void (*)(Strings::CStr message);
extern ReportProc Report;

// Creates the root (version 8) of the empty version-8 stimulus tree; false
// with "could not create stim tree root".
bool ConvertStimRoot(Tree::TreeDescriptor* v8Tree, StimV8::StimV8Root*& root);

// Appends to `root` the version-8 stimulation made from `stimulation`, the
// one that drove the series, for the traces `first` and `second` (nil: one
// trace) of its first sweep; `made` is the new record.
bool ConvertStimStimulation(Tree::TreeDescriptor* v8Tree, StimV8::StimV8Root* root, const Vivero::TraceRecord* first,
                            const Vivero::TraceRecord* second, Stim::StimulationRecord* stimulation,
                            StimV8::StimV8Stimulation*& made);

// The one increment mode of a channel's segments for the version-8 form:
// the first mode a segment with a voltage or duration increment uses.
uint8_t ConvertIncrement(const Stim::ChannelRecord* channel);
// The version-8 mode and logarithmic switch of a present increment mode.
void ConvertIncrementMode(uint8_t mode, uint8_t& v8Mode, bool& logarithmic);

// ---- data-tree records ----
//
// Each appends to the version-8 tree the record made from the present one
// (the root has no parent) and gives it in `made`; false with the reason
// reported when it cannot. The traces exported are those of the trace
// counts "ExpTrace1" and "ExpTrace2" (0: none) of the configuration.

bool ConvertViveroRoot(const ViveroRootRecord* root, Tree::TreeDescriptor* v8Tree, ViveroV8::ViveroV8Root*& made);
bool ConvertViveroGroup(const GroupRecord* group, Tree::TreeDescriptor* v8Tree, ViveroV8::ViveroV8Root* parent,
                        ViveroV8::ViveroV8Group*& made);
// Also appends to the version-8 stimulus tree the stimulation that drove the
// series (its number in `stimulation`); the series' first sweep chooses
// the traces, a second trace that does not match the first is dropped for
// the whole series (withSecond tells whether one is exported).
bool ConvertViveroSeries(SeriesRecord* series, Tree::TreeDescriptor* v8Tree, ViveroV8::ViveroV8Group* parent,
                         Tree::TreeDescriptor* v8StimTree, StimV8::StimV8Root* v8StimRoot,
                         ViveroV8::ViveroV8Series*& made, int32_t& stimulation, bool& withSecond);
bool ConvertViveroSweep(SweepRecord* sweep, int32_t stimulation, Tree::TreeDescriptor* v8Tree,
                        ViveroV8::ViveroV8Series* parent, ViveroV8::ViveroV8Sweep*& made);
// The trace of a trace count in a sweep, nil when none; the second trace
// of an export: of "ExpTrace2", not a leak trace, nil when none.
TraceRecord* TraceOfCount(const SweepRecord* sweep, int32_t count);
TraceRecord* SecondTrace(const SweepRecord* sweep);

void ModuleInit();

}  // namespace Convert9to8
