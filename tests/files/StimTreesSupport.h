// Test helper for the stimulus conversions: a present and a version-8
// stimulus tree in memory, with builders for their records, and the
// Notebook's alert lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/Convert8to9.h"
#include "files/Convert9to8.h"
#include "records/Stim.h"
#include "records/StimDecode.h"
#include "records/StimDecodeV8.h"
#include "records/StimFile.h"
#include "records/StimFileV8.h"
#include "records/StimV8.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "stimulus/CheckStim.h"
#include "config/Setup.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace stimtrees {

// Gives tests of the stimulus conversions two trees in memory, one in the present layout and one
// in the version-8 layout, with builders that hang records below their roots. SetUp initialises
// the modules, resets the shared settings and notebook capture, and only then defines the trees;
// TearDown shuts both down. Parents must be built first: present segments hang below a channel,
// whereas version-8 segments hang directly below the stimulation. A builder resets the new record
// and then fills in its arguments and a few fixed values, so a test sets whatever else it needs on
// the returned pointer.
class StimTreesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TreeTools::ModuleInit();
    StimFile::ModuleInit();
    StimFileV8::ModuleInit();
    StimDecode::ModuleInit();
    StimDecodeV8::ModuleInit();
    Convert8to9::ModuleInit();
    Convert9to8::ModuleInit();
    // The settings are global, so values changed by an earlier test would otherwise carry over.
    Setup::Settings = Setup::SettingsRecord{};
    NotebookCapture::ClearLines();
    tree = Tree::Define("TestStim.KD", Stim::Levels, Stim::RamSizes, StimFile::FileSizes, StimFile::FileToRam,
                        StimFile::RamToFile, StimFile::RecordInit);
    v8 = Tree::Define("TestStimV8.KD", StimV8::Levels, StimV8::RamSizes, StimFileV8::FileSizes,
                      StimFileV8::FileToRam, StimFileV8::RamToFile, StimFileV8::RecordInit);
    // Stops before a root is created in a tree that could not be defined.
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(v8, nullptr);
    root = static_cast<Stim::StimRootRecord*>(Tree::Create(tree, nullptr));
    v8Root = static_cast<StimV8::StimV8Root*>(Tree::Create(v8, nullptr));
    // The root is built in memory and not read from a file, so its version is set by hand.
    v8Root->Version = 8;
  }
  void TearDown() override {
    Tree::Shutdown(tree);
    Tree::Shutdown(v8);
  }

  // ---- version-8 records ----
  StimV8::StimV8Stimulation* V8Stimulation(const char* name, double interval) {
    auto* st = static_cast<StimV8::StimV8Stimulation*>(Tree::Create(v8, v8Root));
    *st = StimV8::StimV8Stimulation{};
    Strings::Assign(st->EntryName, Strings::CStr::Z(name));
    Strings::Assign(st->FileName, "file");
    st->SampleInterval = interval;
    st->NumberSweeps = 1;
    st->NumberChannels = 1;
    st->HoldingMode = 2;
    return st;
  }
  StimV8::StimV8Segment* V8Segment(StimV8::StimV8Stimulation* st, uint8_t segmentClass, double voltage,
                                   double duration) {
    auto* sg = static_cast<StimV8::StimV8Segment*>(Tree::Create(v8, st));
    *sg = StimV8::StimV8Segment{};
    sg->SegmentClass = segmentClass;
    sg->Voltage = voltage;
    sg->Duration = duration;
    // Both factors start at 1, since the reset record would leave them at 0.
    sg->DeltaVFactor = sg->DeltaTFactor = 1;
    return sg;
  }

  // ---- present records ----
  Stim::StimulationRecord* Stimulation(const char* name, double interval) {
    auto* ps = static_cast<Stim::StimulationRecord*>(Tree::Create(tree, root));
    *ps = Stim::StimulationRecord{};
    Strings::Assign(ps->EntryName, Strings::CStr::Z(name));
    ps->SampleInterval = interval;
    // Three sweeps here against one in V8Stimulation, so an expected count depends on the builder
    // used.
    ps->NumberSweeps = 3;
    ps->FilterFactor = 3;
    return ps;
  }
  Stim::ChannelRecord* Channel(Stim::StimulationRecord* ps, int16_t dac, int16_t adc, const char* adcUnit) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Create(tree, ps));
    *c = Stim::ChannelRecord{};
    c->DacKind = 1;
    c->DacChannel = dac;
    Strings::Assign(c->DacUnit, "V");
    c->AdcKind = 1;
    c->AdcChannel = adc;
    Strings::Assign(c->AdcUnit, Strings::CStr::Z(adcUnit));
    c->DoWrite = true;
    // Links the channel to itself by its own entry number. That number exists only once the record
    // is in the tree, and the reset above would wipe a link set earlier.
    c->LinkedChannel = Tree::GetEntry(c);
    c->CompressionFactor = 1;
    c->StimToDacFlags = 0x0001;
    return c;
  }
  Stim::StimSegmentRecord* Segment(Stim::ChannelRecord* c, uint8_t segmentClass, double voltage, double duration) {
    auto* s = static_cast<Stim::StimSegmentRecord*>(Tree::Create(tree, c));
    *s = Stim::StimSegmentRecord{};
    s->SegmentClass = segmentClass;
    s->StoreKind = Stim::Stored;
    s->Voltage = voltage;
    s->Duration = duration;
    s->DeltaVFactor = s->DeltaTFactor = 1;
    return s;
  }
  // Counts from 1, as Tree::Get does. The cast is unchecked, so the argument must be a channel of
  // the present tree; a stimulation would give a channel read as a segment.
  static Stim::StimSegmentRecord* SegmentOf(void* channel, int32_t n) {
    return static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, n));
  }
  static Stim::ChannelRecord* ChannelOf(void* stimulation, int32_t n) {
    return static_cast<Stim::ChannelRecord*>(Tree::Get(stimulation, n));
  }

  // Returns the alert texts captured since the last clearing, in order, and skips ordinary
  // notebook lines.
  static std::vector<std::string> AlertLines() {
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.alert) lines.push_back(l.text);
    }
    return lines;
  }

  Tree::TreeDescriptor* tree = nullptr;
  Tree::TreeDescriptor* v8 = nullptr;
  // Both roots belong to their trees and are not freed separately.
  Stim::StimRootRecord* root = nullptr;
  StimV8::StimV8Root* v8Root = nullptr;
};

}  // namespace stimtrees
