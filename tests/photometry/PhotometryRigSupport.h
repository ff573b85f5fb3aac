// The photometry and imaging tests on the simulated rig (the model-9/10
// board with the model cell): the fixture that starts and ends the
// photometry module around the rig, the ratio parameters and the
// two-wavelength sequence most of them record, the stored points read back
// from the experiment's files, and the stimulus editor's photometry and
// imaging dialog driven as the user drives it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "base/IOFiles.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace photorigsupport {

using namespace rigtest;

// The rig with the photometry module started afresh; ended again, and the
// photometry device taken away, before the rig is.
class PhotometryRigFixture : public rigtest::ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // The detector is cabled to AD-1: the user's configuration gives the
    // amplifier's voltage monitor another input (AD-2) and reads AD-1 at a
    // fixed one volt a volt; the program scales the inputs from it.
    Setup::SettingsRecord& s = Setup::Settings;
    s.VoltageIn = 2;
    s.AdcTheo[1].Source = 16;
    s.AdcTheo[1].Value = s.AdcTheo[1].LastValue = 1;
    s.AdcTheo[1].Offset = 0;
    Amplifier::UpdateAdcAndDacValues();
    Photometry::ModuleInit();
    Photometry::InitModule();
  }
  void TearDown() override {
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    ProtRunRigFixture::TearDown();
  }

  // The contents of the file that holds a trace's stored points (the data
  // file or the temporary file), flushed first.
  static std::string StoredBytes(const TraceRecord* trace) {
    auto& h = StimBase::State.DataFile;
    FileIO::FlushDataFile();
    if (trace->InTempFile) IOFiles::FlushFile(h.TempFileName);
    const std::string path = Strings::ToStd(trace->InTempFile ? h.TempFileName : h.DataFileName);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // A trace's stored 32-bit points, scaled by its factor.
  static std::vector<double> StoredFloats(const TraceRecord* trace) { return FloatSamples(StoredBytes(trace), trace); }
};

// The ratio photometry parameters of a monochromator (pti DeltaRAM) on DA-1
// read on AD-1: backgrounds 0.5 and 0.25, Kd 1 uM, Rmin 0.2, Rmax 5, with
// ratio and calcium traces.
inline void RatioParams() {
  using Photometry::Params;
  Setup::Settings.PhotoKind = 4;
  Photometry::InitParams(Params, 4);
  Photometry::GetTitle();
  Params.DeadTime = 0.001;
  Params.DacFilter = 1;
  Params.Adc1Signal = 1;
  Params.Background1 = 0.5;
  Params.Background2 = 0.25;
  Params.Kd = 1e-6;
  Params.Rmin = 0.2;
  Params.Rmax = 5.0;
  Params.CreateRatio = Params.CreateCa = true;
}

// A new sequence `name` of the pool, one sweep at 100 us started without
// waiting: the amplifier's channel (a copy of `amplifier`) at `holding`
// for 40 ms.
inline Stim::StimulationRecord* AddAmplifierSequence(Tree::TreeDescriptor* stimTree, const char* name,
                                                     const void* amplifier, double holding) {
  using namespace Stim;
  auto* seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
  PgfPool::FillDefaultStimulation(seq, Strings::CStr::Z(name));
  seq->NumberSweeps = 1;
  seq->SampleInterval = 1e-4;
  seq->NoStartWait = true;
  auto* amp = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  std::memcpy(amp, amplifier, sizeof(ChannelRecord));
  auto* only = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, amp));
  PgfPool::FillDefaultStimSegment(seq, only);
  only->Duration = 0.04;
  only->Voltage = holding;
  return seq;
}

// "Photo", a new sequence of the pool: the amplifier's channel (a copy of
// `amplifier`) at `holding` for 40 ms, the wavelength channel on DA-1 (340
// nm, 380 nm, 5 ms each), and W1, W2, ratio and calcium read on AD-1. Its
// wavelength channel in `wavelength`.
inline Stim::StimulationRecord* AddRatioSequence(Tree::TreeDescriptor* stimTree, const void* amplifier, double holding,
                                                 Stim::ChannelRecord*& wavelength) {
  using namespace Stim;
  auto* seq = AddAmplifierSequence(stimTree, "Photo", amplifier, holding);
  auto* wl = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  PgfPool::FillDefaultChannel(wl);
  wl->DacKind = 1;
  wl->DacChannel = 1;
  wl->AdcKind = 0;
  wl->StimToDacFlags = CheckStim::kWavelength;
  Strings::Assign(wl->DacUnit, "nm");
  wl->Holding = 340.0;
  wl->PhotoCycleSegments = 2;
  for (double w : {340.0, 380.0}) {
    auto* g = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, wl));
    PgfPool::FillDefaultStimSegment(seq, g);
    g->Duration = 0.005;
    g->Voltage = w;
  }
  for (int32_t kind : {1, 2, 4, 5}) {
    auto* c = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
    PgfPool::FillDefaultChannel(c);
    c->DacKind = 0;
    c->StimToDacFlags = 0;
    c->AdcKind = 1;
    c->AdcChannel = 1;
    c->PhotoChannel = kind;
    c->LinkedChannel = 2;
    auto* g = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, c));
    PgfPool::FillDefaultStimSegment(seq, g);
  }
  wavelength = wl;
  return seq;
}

// The stimulus editor, or its photometry and imaging dialog, the window in
// front that takes the clicks and keys.
inline void EditorInFront() {
  EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
  ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
  ModDialog::DialogPtr = &PgfDialog::Dialog;
}
inline void PgfDialogInFront() {
  EXPECT_TRUE(ModDialog::BringToFront(PhotometryPgf::Dialog));
  ModDialogLoop::ActiveTerminal = PhotometryPgf::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &PhotometryPgf::Dialog;
  ModDialog::DialogPtr = &PhotometryPgf::Dialog;
}
// The editor opened on sequence `seq`, channel `channel`, and in front.
inline void OpenPgfEditor(int32_t seq, int32_t channel) {
  PgfBase::SeqScrollOffset = 0;
  PgfBase::ActiveSeqIndex = seq;
  PgfBase::ChnScrollOffset = 0;
  PgfBase::ActiveChnIndex = channel;
  PgfBase::SegScrollOffset = 0;
  Setup::Settings.PgfShow = true;
  Setup::Settings.PgfLeft = 100;
  Setup::Settings.PgfTop = 60;
  ASSERT_TRUE(PgfDialog::Initialize());
  EditorInFront();
}
// A click on an item of the photometry and imaging dialog.
inline void ClickPgfDialog(int32_t item) {
  PgfDialogInFront();
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(
      pgftest::Framework::Middle(PhotometryPgf::Dialog, *DialogTypes::ItemOf(PhotometryPgf::Dialog, item)));
  pgftest::Framework::Drain();
}
// A number typed into a field of the dialog: a double click, the keys,
// Return.
inline void TypePgfDialog(int32_t item, const char* text) {
  PgfDialogInFront();
  const auto at = pgftest::Framework::Middle(PhotometryPgf::Dialog, *DialogTypes::ItemOf(PhotometryPgf::Dialog, item));
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(at);
  ToolkitEvents::PostClick(at);
  ToolkitEvents::PostText(text);
  ToolkitEvents::PostKeyDown(13, 0x24);
  pgftest::Framework::Drain();
}

}  // namespace photorigsupport
