// CheckStim (stand-in): the stimulus validator's check of the DA outputs,
// which stimulus generation runs before it fills the stimulus buffers.
// Also its per-channel check that the stimulus conversions call after
// building a channel (counted). Stand-in until the dovur generator exists;
// the rule is the validator's.
// Header-only because it walks the stimulus tree of the records library.
#pragma once

#include <cmath>
#include <cstdint>

#include "acquisition/sweeps/StimGen.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace CheckStim {

// TRUE when the DA outputs fit the stimulus buffers: each analog channel
// counts one, all digital channels together one, and the count may not
// exceed the stimulus-buffer count (`StimBase::State.DacsAllocated`). A DAC
// mode above 3 gives "illegal DAC assignment." (always an alert); too many
// outputs give "Too many DAC channels:" with the required and allocated
// counts, a line break before each when interactive (an alert; otherwise a
// Notebook alert line).
inline bool DacChannelNumber(StimulationRecord* stimulation, bool interactive) {
  if (stimulation == nullptr) return false;
  int32_t count = 0;
  bool digital = false;
  const int32_t channels = Tree::Entries(stimulation);
  for (int32_t n = 1; n <= channels; ++n) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(stimulation, n));
    switch (channel->DacKind) {
      case 0: break;
      case 1: ++count; break;
      case 2:
      case 3:
        if (!digital) ++count;
        digital = true;
        break;
      default: Alert::OK("illegal DAC assignment."); return false;
    }
  }
  if (count <= StimBase::State.DacsAllocated) return true;
  char text[128] = {};
  Strings::Assign(text, "Too many DAC channels:");
  if (interactive) Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "   required:  ");
  Decode::Integer(count, text, 0);
  if (interactive) Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "   allocated: ");
  Decode::Integer(StimBase::State.DacsAllocated, text, 0);
  if (interactive) {
    Alert::OK(text);
  } else {
    TermIO::WriteAlertLine(text);
  }
  return false;
}

// Replaces the sample interval by the nearest one the interface can produce
// (a Notebook line when they differ by 0.5 us or more).
inline void CorrectSampleInterval(StimulationRecord* stimulation) {
  if (stimulation == nullptr) return;
  const double nearest = StimGen::NearestSampleInterval(stimulation);
  if (!(nearest > 0.0)) return;
  if (std::fabs(nearest - stimulation->SampleInterval) >= 0.5e-6) {
    TermIO::WriteLine("Sample interval changed to what the interface can produce.");
  }
  stimulation->SampleInterval = nearest;
}

inline void ModuleInit() {
  Tree::ModuleInit();
  StimBase::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
}

// Sets the channel's runtime flags same-in-every-sweep and
// uses-pool-parameters (the stand-in only counts the call).
void ComputeChannelIsFixed(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel);
extern int32_t FixedChecks;

}  // namespace CheckStim
