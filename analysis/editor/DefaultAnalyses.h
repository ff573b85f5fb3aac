// DefaultAnalyses: the analysis the build delivers for a first start.
//
// A first start of the acquisition program with default settings reads the
// ready-made analysis of its amplifier ("DefAnal_Single.onl",
// "DefAnal_Multi.onl" or "DefAnal_Sivr.onl" in "Setup_Protocols",
// OnlineProcs::Load) instead of the default analysis, whose one extremum
// draws no graph. The delivered analysis goes with the first start's
// template pools (DefaultPools): its method "IV" measures every sweep's step
// on its first trace,
//  1. "V-step": the amplitude of the sweep's relevant X segment (the step),
//  2. "I-steady": the mean of the first trace over the last fifth of the
//     relevant Y segment (the steady current at the end of the step),
// and its graph 1, shown in the first analysis window, draws the second
// over the first: the current-voltage line of the "IV" series.
// The same analysis serves the three amplifier kinds (a multi-amplifier
// unit expands it per amplifier in memory).
//
// Make builds it as the analysis in use (OnlineBase); the program
// make_default_pools writes the files with the analysis tree's own writer.
// Main thread only.
#pragma once

#include "stimulus/DefaultPools.h"

namespace DefaultAnalyses {

// The file's name: "DefAnal_Single.onl", "DefAnal_Multi.onl", "DefAnal_Sivr.onl".
const char* FileName(DefaultPools::Kind kind);

// The steady stretch of the step the current is measured on.
inline constexpr double kSteadyFrom = 0.8, kSteadyTo = 1.0;

// Replaces the analysis in use by the ready-made one; FALSE when the tree
// or a record cannot be made.
bool Make();

}  // namespace DefaultAnalyses
