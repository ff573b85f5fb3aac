// The stimulus editor's Photometry Parameters dialog on the simulated rig
// (the model-9/10 board with the model cell; the board loops DA-1 back to
// AD-1): a monochromator on DA-1 (pti DeltaRAM, volts = -0.021414 x (nm -
// 450)); the sequence's wavelength channel holds one cycle of 340 and 380 nm;
// the user opens the dialog with the editor's "Photometry" button, types
// the number of cycles, clicks Expand and Done, and records the sequence
// with the editor's Execute. The stored W1, W2, ratio and calcium traces
// have one point per typed cycle, each the excitation's volts read back
// less the background.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOFiles.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfPool.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace photopgfrig {

using namespace rigtest;
using Photometry::Params;
namespace P = PhotometryPgf;

double Volts(double nm) { return -0.021414 * (nm - 450.0); }

class PhotometryPgfRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Photometry::ModuleInit();
    Photometry::InitModule();
    P::InitImaging();
    Setup::Settings.PhotoKind = 4;
    Setup::Settings.ImagingKind = 0;
    Setup::Settings.HoldOut = 0;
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
    Alert::ClearMessages();
  }
  void TearDown() override {
    P::Shutdown();
    PgfDialog::Shutdown();
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    ProtRunRigFixture::TearDown();
  }

  // "Photo", the pool's second sequence: the amplifier's channel for 40 ms,
  // the wavelength channel on DA-1 (one cycle: 340 nm, 380 nm, 5 ms each),
  // and W1, W2, ratio and calcium read on AD-1.
  StimulationRecord* PhotoSequence() {
    auto* seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    PgfPool::FillDefaultStimulation(seq, Strings::CStr::Z("Photo"));
    seq->NumberSweeps = 1;
    seq->SampleInterval = 1e-4;
    seq->NoStartWait = true;
    auto* amp = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
    std::memcpy(amp, Tree::Get(step, 1), sizeof(ChannelRecord));
    amp->RelevantXSegment = amp->RelevantYSegment = 1;
    auto* only = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, amp));
    PgfPool::FillDefaultStimSegment(seq, only);
    only->Duration = 0.04;
    only->Voltage = kHolding;
    auto* wl = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
    PgfPool::FillDefaultChannel(wl);
    wl->DacKind = 1;
    wl->DacChannel = 1;
    wl->AdcKind = 0;
    wl->StimToDacFlags = CheckStim::kWavelength;
    Strings::Assign(wl->DacUnit, "nm");
    wl->Holding = 340.0;
    wl->PhotoCycleSegments = 2;
    wl->PhotoCycles = 1;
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
    return seq;
  }

  // The editor on sequence `seq`, channel `channel`, in front.
  void OpenEditor(int32_t seq, int32_t channel) {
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
  static void EditorInFront() {
    ModDialog::BringToFront(PgfDialog::Dialog);
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
  }
  static void DialogInFront() {
    ModDialog::BringToFront(P::Dialog);
    ModDialogLoop::ActiveTerminal = P::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &P::Dialog;
    ModDialog::DialogPtr = &P::Dialog;
  }
  static void ClickDialog(int32_t item) {
    DialogInFront();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(pgftest::Framework::Middle(P::Dialog, *DialogTypes::ItemOf(P::Dialog, item)));
    pgftest::Framework::Drain();
  }
  // A number typed into a field of the dialog: a double click, the keys,
  // Return.
  static void TypeDialog(int32_t item, const char* text) {
    DialogInFront();
    const auto at = pgftest::Framework::Middle(P::Dialog, *DialogTypes::ItemOf(P::Dialog, item));
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    pgftest::Framework::Drain();
  }

  // A trace's stored 32-bit points, read back from the experiment's files.
  std::vector<double> StoredFloats(const TraceRecord* trace) {
    auto& h = StimBase::State.DataFile;
    FileIO::FlushDataFile();
    if (trace->InTempFile) IOFiles::FlushFile(h.TempFileName);
    const std::string path = Strings::ToStd(trace->InTempFile ? h.TempFileName : h.DataFileName);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return FloatSamples(bytes, trace);
  }
};

TEST_F(PhotometryPgfRig, CyclesTypedAndExpandedInTheDialogAreRecordedAsPhotometryPoints) {
  StimulationRecord* seq = PhotoSequence();
  OpenEditor(2, 2);
  if (HasFatalFailure()) return;
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
  pgftest::ClickEditor(139);  // the editor's "Photometry" button
  ASSERT_TRUE(P::InPgfExtension) << "the button opens the dialog";
  ASSERT_TRUE(P::Dialog.visible);
  auto* wl = static_cast<ChannelRecord*>(Tree::Get(seq, 2));
  ASSERT_EQ(P::TheDASource, wl);
  constexpr int32_t kCycles = 4;
  TypeDialog(P::kMaxCycles, "4");
  ASSERT_EQ(wl->PhotoCycles, kCycles);
  ClickDialog(P::kExpand);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  ASSERT_EQ(Tree::Entries(wl), 2 * kCycles) << "two segments a cycle";
  for (int32_t n = 1; n <= 2 * kCycles; ++n) {
    auto* g = static_cast<StimSegmentRecord*>(Tree::Get(wl, n));
    EXPECT_DOUBLE_EQ(g->Voltage, n % 2 == 1 ? 340.0 : 380.0) << n;
    EXPECT_DOUBLE_EQ(g->Duration, 0.005) << n;
  }
  ClickDialog(P::kDone);
  EXPECT_FALSE(P::Dialog.visible);

  EditorInFront();
  pgftest::ClickEditor(PgfFill::kExecute);
  const double end = RigClock() + 10.0;
  ProtRun::NextProtocol();
  while (StimBase::State.Acquiring && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_FALSE(StimBase::State.Acquiring) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr) << Lines();
  auto* sweep = Tree::Get(series, 1);
  ASSERT_NE(sweep, nullptr);
  ASSERT_EQ(Tree::Entries(sweep), 5) << "the amplifier's trace, W1, W2, ratio, calcium";
  auto stored = [&](int32_t n) { return StoredFloats(static_cast<TraceRecord*>(Tree::Get(sweep, n))); };
  const std::vector<double> w1 = stored(2), w2 = stored(3), ratio = stored(4), ca = stored(5);
  ASSERT_EQ(w1.size(), static_cast<size_t>(kCycles)) << "one point a cycle";
  ASSERT_EQ(w2.size(), w1.size());
  ASSERT_EQ(ratio.size(), w1.size());
  ASSERT_EQ(ca.size(), w1.size());
  const double e1 = Volts(340.0) - 0.5, e2 = Volts(380.0) - 0.25;
  const double r = e1 / e2, c = 1e-6 * (r - 0.2) / (5.0 - r);
  for (size_t i = 0; i < w1.size(); ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i + 1));
    EXPECT_NEAR(w1[i], e1, 0.005);
    EXPECT_NEAR(w2[i], e2, 0.005);
    EXPECT_NEAR(ratio[i], r, 0.01 * r);
    EXPECT_NEAR(ca[i], c, 0.02 * c);
  }
}

}  // namespace photopgfrig
