// DefaultPools: the template pools the build delivers for a first start.
//
// A first start of the acquisition program with default settings reads the
// ready-made pool of its amplifier ("DefPgf_Single.pgf", "DefPgf_Multi.pgf"
// or "DefPgf_Sivr.pgf" in "Setup_Protocols", PgfPool::DoLoad) instead of the
// generated pool of one flat "Test". Each holds what a new user records
// first, on the amplifier's default stimulus output and monitor inputs:
//  - "Test": a 10 mV step of 10 ms from the holding potential, between two
//    10 ms at the holding potential (the cell's capacitive transients and
//    its steady current);
//  - "IV": steps from -80 mV to +20 mV in 10 mV increments, one a sweep,
//    from and back to the holding potential (the current-voltage relation);
//  - the two-electrode clamp's pool records the membrane potential (V-mon)
//    beside the current in both, at an oocyte's slower pace, and adds "CC",
//    current steps in current clamp (the mode the clamp starts in) with the
//    membrane potential recorded.
// The ready-made protocol pools run "IV" as their protocol "IV".
//
// Make fills the pool (PgfBase::PgfPoolTree) with one of them; the program
// make_default_pools writes the three files with the pool's own writer.
// Main thread only.
#pragma once

#include <cstdint>

namespace DefaultPools {

enum class Kind : uint8_t { Single, Multi, Sivr };
inline constexpr Kind kKinds[] = {Kind::Single, Kind::Multi, Kind::Sivr};

// The file's name: "DefPgf_Single.pgf", "DefPgf_Multi.pgf", "DefPgf_Sivr.pgf".
const char* FileName(Kind kind);

// The sweeps, steps and sample interval of the sequences, for their readers.
inline constexpr int32_t kIVSweeps = 11;
inline constexpr double kIVFirst = -0.08;       // V, the first sweep's step
inline constexpr double kIVIncrement = 0.01;    // V per sweep
inline constexpr double kTestStep = 0.01;       // V above the holding potential
inline constexpr double kTestSegment = 0.01;    // s, each of the three segments
// The two-electrode clamp's "CC": five sweeps from -40 nA in steps of 20 nA,
// levels in nA as current-clamp levels are kept.
inline constexpr int32_t kCCSweeps = 5;
inline constexpr double kCCFirst = -40.0;       // nA
inline constexpr double kCCIncrement = 20.0;    // nA per sweep

// Replaces the pool by the ready-made pool of that kind; FALSE when the tree
// or a node cannot be created (the pool is then the default pool or none).
bool Make(Kind kind);

}  // namespace DefaultPools
