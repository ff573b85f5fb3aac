// Shared fixture of the sweep-acquisition tests: the records fixture (fresh
// default folder, modules initialised, Notebook and alerts captured), a
// stimulus tree with one stimulation, a small scratch heap with small
// sample-point limits, and helpers that add channels and segments.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/VectorUt.h"
#include "base/Buffer.h"
#include "records/Digitizer.h"
#include "amplifier/control/Amplifier.h"
#include "electrochem/chirp/Chirp.h"
#include "acquisition/sweeps/GapFree.h"
#include "program/MemoryUsage.h"
#include "ui/windows/Alert.h"
#include "photometry/Photometry.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "tests/records/RecordsTestSupport.h"

struct SegSpec {
  uint8_t cls = Stim::Constant;
  uint8_t store = Stim::Stored;
  double voltage = 0.0;
  double duration = 0.0;
  int32_t vSource = 0;
  double dvIncrement = 0.0;
};

class SweepsTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    StimRun::ModuleInit();
    StimBase::State.MaxSamplePoints = 4000;
    StimBase::State.MaxStimPoints = 4000;
    StimBase::State.DacsAllocated = 5;
    StimBase::State.MaxDigitalOut = 15;
    StimBase::State.ScratchHeap = Buffer::Create("SweepsScratch.KD", Buffer::OrgHeap);
    ASSERT_NE(StimBase::State.ScratchHeap, nullptr);
    StimRun::InitModule();
    StimGen::InitModule();
    StimRun::InitAqDescr();
    for (double& f : VrlBase::AdcUnitsPerVolt) f = 3200.0;
    for (double& f : VrlBase::DacUnitsPerVolt) f = 3200.0;
    VrlBase::DigitalOutState = 0;
    Digitizer::IO = Digitizer::DigitizerRecord{};
    // No output drives an amplifier stimulus input unless a test says so.
    Setup::Settings.HoldOut = -1;
    Q9Types::State.StimDac = -1;
    GapFree::SetAcquiring(false);
    // The last series drawn belongs to an earlier test's tree.
    Display::Last = {};
    Alert::ClearQuestions();
    Chirp::InitModules();
    tree = DefineTree(kStimForm, "SweepsStim.KD");
    ASSERT_NE(tree, nullptr);
    root = static_cast<StimRootRecord*>(Tree::Create(tree, nullptr));
    stim = static_cast<StimulationRecord*>(Tree::Create(tree, root));
    Strings::Assign(stim->EntryName, "Step");
    stim->NumberSweeps = 1;
    stim->SampleInterval = 1e-4;
  }
  void TearDown() override {
    StimRun::Shutdown();
    VectorUt::Shutdown();
    Tree::Shutdown(tree);
    Buffer::Delete(StimBase::State.ScratchHeap);
    RecordsTest::TearDown();
  }

  // An analog channel on DA `dac` recording AD `adc` (kind 1), or a digital
  // one for dacKind 2 and 3; its segments as given.
  ChannelRecord* AddChannel(uint8_t dacKind, int16_t dac, double holding, const std::vector<SegSpec>& segments,
                            uint8_t adcKind = 1, int16_t adc = 0) {
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(tree, stim));
    ch->DacKind = dacKind;
    ch->DacChannel = dac;
    ch->Holding = holding;
    ch->AdcKind = adcKind;
    ch->AdcChannel = adc;
    ch->DoWrite = true;
    ch->CompressionFactor = 1;
    ch->OwnSegTime = true;
    ch->LeakSize = 1.0;
    ch->LinkedChannel = Tree::GetEntry(ch);
    for (const SegSpec& s : segments) AddSegment(ch, s);
    return ch;
  }
  StimSegmentRecord* AddSegment(ChannelRecord* ch, const SegSpec& s) {
    auto* r = static_cast<StimSegmentRecord*>(Tree::Create(tree, ch));
    r->SegmentClass = s.cls;
    r->StoreKind = s.store;
    r->Voltage = s.voltage;
    r->Duration = s.duration;
    r->VoltageSource = s.vSource;
    r->DeltaVIncrement = s.dvIncrement;
    r->DeltaVFactor = 1.0;
    r->DeltaTFactor = 1.0;
    return r;
  }
  // Removes every channel of the stimulation.
  void ClearChannels() {
    while (Tree::Entries(stim) > 0) {
      void* channel = Tree::Get(stim, 1);
      Tree::Delete(tree, channel);
    }
  }
  // Seconds of n sample intervals.
  double Points(int32_t n) const { return n * stim->SampleInterval; }

  static int16_t Word(double factor, double x, double offset = 0.0) {
    const double v = std::round(factor * x + offset);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  static std::vector<int16_t> Words(const int16_t* p, int32_t n) { return std::vector<int16_t>(p, p + n); }

  Tree::TreeDescriptor* tree = nullptr;
  StimRootRecord* root = nullptr;
  StimulationRecord* stim = nullptr;
};
