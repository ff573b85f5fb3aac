// PgfPool (stand-in): fills new stimulus-tree records with their defaults.
// Stand-in until the dovur generator exists. Header-only because it reads the
// program state of the records library.
#pragma once

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/StimBase.h"

namespace PgfPool {

// All zero, Version 1000, ParamRowsStored 1, the state's MaxSamplePoints and
// the program version text; nothing for nil.
inline void FillDefaultRoot(Stim::StimRootRecord* root) {
  if (root == nullptr) return;
  *root = Stim::StimRootRecord{};
  root->Version = 1000;
  root->ParamRowsStored = 1;
  root->MaxSamplePoints = StimBase::State.MaxSamplePoints;
  Strings::Assign(root->VersionName, StimBase::TextVersion);
}

// A new stimulation: name, one sweep at 100 µs with one output and one
// input, filter factor 5; the tree's flag word is kept.
inline void FillDefaultStimulation(Stim::StimulationRecord* stimulation, Strings::CStr name) {
  if (stimulation == nullptr) return;
  const uint32_t flags = stimulation->NodeFlags;
  *stimulation = Stim::StimulationRecord{};
  stimulation->NodeFlags = flags;
  Strings::Assign(stimulation->EntryName, name);
  stimulation->SampleInterval = 1e-4;
  stimulation->FilterFactor = 5.0;
  stimulation->NumberSweeps = 1;
  stimulation->ActualDacChannels = 1;
  stimulation->ActualAdcChannels = 1;
}

// A new channel: an analog output (DAC 0, "V") linked to itself, recording
// ADC 0 in "A" without compression; the tree's flag word is kept.
inline void FillDefaultChannel(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return;
  const uint32_t flags = channel->NodeFlags;
  *channel = Stim::ChannelRecord{};
  channel->NodeFlags = flags;
  channel->DacKind = 1;
  Strings::Assign(channel->DacUnit, "V");
  channel->LinkedChannel = 1;
  channel->AdcKind = 1;
  channel->DoWrite = true;
  Strings::Assign(channel->AdcUnit, "A");
  channel->CompressionFactor = 1;
}

// A new segment: a copy of the previous one when given, else a stored
// constant of 10 ms at 0 V with factors 1; the tree's flag word is kept.
inline void FillDefaultStimSegment(const Stim::StimSegmentRecord* previous, Stim::StimSegmentRecord* segment) {
  if (segment == nullptr) return;
  const uint32_t flags = segment->NodeFlags;
  if (previous != nullptr) {
    *segment = *previous;
  } else {
    *segment = Stim::StimSegmentRecord{};
    segment->StoreKind = Stim::Stored;
    segment->Duration = 0.01;
    segment->DeltaVFactor = 1.0;
    segment->DeltaTFactor = 1.0;
  }
  segment->NodeFlags = flags;
}

}  // namespace PgfPool
