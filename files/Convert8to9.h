// Convert8to9: conversion of the older version-8 file set into the present
// records. Here: the stimulus records. A version-8 stimulation (one analog
// output recording one or two inputs, up to three trigger outputs, one
// increment mode for all segments) becomes a present stimulation with one
// channel per output: channel 1 drives the version-8 output and records the
// first input, channel 2 records the second input (its segments follow
// channel 1's timing, without output), and trigger entries become further
// digital or analog output channels with a delay, a pulse and a one-sample
// segment. The data-start entry the version-8 export writes (kind 14) is the
// stimulation's data start only and makes no channel.
//
// Whole files: an experiment's version-8 pair ".pgf" + ".pul", or a
// version-8 stimulus pool ".pgf" alone, loaded into version-8 trees of their
// own and converted into present trees that the caller owns (also after a
// failure). With store the old files are moved aside under their name with
// "_v8" before the extension (never overwriting a file) and the converted
// trees are stored under the old names.
//
// Failures write their Notebook line and return false. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/StimV8.h"
#include "records/Tree.h"
#include "records/Vivero.h"

namespace Convert8to9 {

// Appends to `root` of the present stimulus tree `tree` the stimulation made
// from the version-8 stimulation `old` (a node of its version-8 tree, with
// its segments as children). False when a record cannot be allocated.
bool ConvertStimulus(Tree::TreeDescriptor* tree, Stim::StimRootRecord* root,
                     const StimV8::StimV8Stimulation* old);

// The present increment mode of a version-8 mode (1..4, anything else
// Increase) and the logarithmic switch.
uint8_t ConvertIncrementMode(uint8_t mode, bool logarithmic);

// The record sizes of the version-8 record modules.
void InitOldModules();

// TRUE when a tree file of this version is to be converted: version 8 at
// once; older versions at once when acceptOlder; otherwise a warning naming
// the kind and version with the choice "Convert" / "Skip" (default).
bool IsOldPgfVersion(int32_t version, Strings::CStr kind, bool acceptOlder = false);
bool IsOldPulVersion(int32_t version, Strings::CStr kind, bool acceptOlder = false);

// Converts an experiment's version-8 ".pgf" and ".pul" files.
bool PulAndPgf(Strings::CStr pgfPath, Strings::CStr pulPath, bool store, Tree::TreeDescriptor*& stimTree,
               Stim::StimRootRecord*& stimRoot, Tree::TreeDescriptor*& viveroTree, ViveroRootRecord*& viveroRoot);
// Converts a version-8 stimulus pool (tree "NewPoolBuf.KD"); store as above.
bool Pgf(Strings::CStr pgfPath, Tree::TreeDescriptor*& tree, Stim::StimRootRecord*& root, bool store);

void ModuleInit();

}  // namespace Convert8to9
