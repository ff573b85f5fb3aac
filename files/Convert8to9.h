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
// Failures write their Notebook line and return false. Main thread only.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "records/StimV8.h"
#include "records/Tree.h"

namespace Convert8to9 {

// Appends to `root` of the present stimulus tree `tree` the stimulation made
// from the version-8 stimulation `old` (a node of its version-8 tree, with
// its segments as children). False when a record cannot be allocated.
bool ConvertStimulus(Tree::TreeDescriptor* tree, Stim::StimRootRecord* root,
                     const StimV8::StimV8Stimulation* old);

// The present increment mode of a version-8 mode (1..4, anything else
// Increase) and the logarithmic switch.
uint8_t ConvertIncrementMode(uint8_t mode, bool logarithmic);

void ModuleInit();

}  // namespace Convert8to9
