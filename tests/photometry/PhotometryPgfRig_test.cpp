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
#include "tests/photometry/PhotometryRigSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace photopgfrig {

using namespace rigtest;
using photorigsupport::ClickPgfDialog;
using photorigsupport::EditorInFront;
using photorigsupport::TypePgfDialog;
using Photometry::Params;
namespace P = PhotometryPgf;

double Volts(double nm) { return -0.021414 * (nm - 450.0); }

class PhotometryPgfRig : public photorigsupport::PhotometryRigFixture {
 protected:
  void SetUp() override {
    PhotometryRigFixture::SetUp();
    if (HasFatalFailure()) return;
    P::InitImaging();
    Setup::Settings.ImagingKind = 0;
    Setup::Settings.HoldOut = 0;
    photorigsupport::RatioParams();
    Alert::ClearMessages();
  }
  void TearDown() override {
    P::Shutdown();
    PgfDialog::Shutdown();
    PhotometryRigFixture::TearDown();
  }

  // "Photo", the pool's second sequence: the amplifier's channel for 40 ms,
  // the wavelength channel on DA-1 (one cycle: 340 nm, 380 nm, 5 ms each),
  // and W1, W2, ratio and calcium read on AD-1.
  StimulationRecord* PhotoSequence() {
    ChannelRecord* wl = nullptr;
    auto* seq = photorigsupport::AddRatioSequence(stimTree, Tree::Get(step, 1), kHolding, wl);
    auto* amp = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
    amp->RelevantXSegment = amp->RelevantYSegment = 1;
    wl->PhotoCycles = 1;
    return seq;
  }

  // "Execute" in the editor in front, the series run on the rig's clock
  // (at most 10 s); the last series of the experiment afterwards.
  SeriesRecord* ExecuteFromTheEditor() {
    pgftest::ClickEditor(PgfFill::kExecute);
    const double end = RigClock() + 10.0;
    ProtRun::NextProtocol();
    while (StimBase::State.Acquiring && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }
};

TEST_F(PhotometryPgfRig, CyclesTypedAndExpandedInTheDialogAreRecordedAsPhotometryPoints) {
  StimulationRecord* seq = PhotoSequence();
  photorigsupport::OpenPgfEditor(2, 2);
  if (HasFatalFailure()) return;
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
  pgftest::ClickEditor(139);  // the editor's "Photometry" button
  ASSERT_TRUE(P::InPgfExtension) << "the button opens the dialog";
  ASSERT_TRUE(P::Dialog.visible);
  auto* wl = static_cast<ChannelRecord*>(Tree::Get(seq, 2));
  ASSERT_EQ(P::TheDASource, wl);
  constexpr int32_t kCycles = 4;
  TypePgfDialog(P::kMaxCycles, "4");
  ASSERT_EQ(wl->PhotoCycles, kCycles);
  ClickPgfDialog(P::kExpand);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  ASSERT_EQ(Tree::Entries(wl), 2 * kCycles) << "two segments a cycle";
  for (int32_t n = 1; n <= 2 * kCycles; ++n) {
    auto* g = static_cast<StimSegmentRecord*>(Tree::Get(wl, n));
    EXPECT_DOUBLE_EQ(g->Voltage, n % 2 == 1 ? 340.0 : 380.0) << n;
    EXPECT_DOUBLE_EQ(g->Duration, 0.005) << n;
  }
  ClickPgfDialog(P::kDone);
  EXPECT_FALSE(P::Dialog.visible);

  EditorInFront();
  auto* series = ExecuteFromTheEditor();
  ASSERT_FALSE(StimBase::State.Acquiring) << Lines();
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

// The wavelength channel put on the digital port (a word or a bit) instead
// of the monochromator's DA: the editor's check, switched on, refuses the
// sequence with "Photometry: Incorrect DA-channel!" and puts the channel
// back on the monochromator's DA-1 (else the excitation's volts would go out
// as port words and toggle the shutter and trigger lines). Switched on
// again the check passes, and Execute records the photometry points of the
// excitation read back.
TEST_F(PhotometryPgfRig, AWavelengthChannelOnTheDigitalPortIsPutBackOnTheMonochromatorsDA) {
  struct Case {
    const char* what;
    uint8_t dacKind;
    int16_t dacChannel;
  };
  const Case cases[] = {{"a digital word", 2, 0}, {"a digital bit", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* seq = PhotoSequence();
    if (c.dacKind == 2) {
      Strings::Assign(seq->EntryName, "PhotoWord");
    } else {
      Strings::Assign(seq->EntryName, "PhotoBit");
    }
    auto* wl = static_cast<ChannelRecord*>(Tree::Get(seq, 2));
    wl->DacKind = c.dacKind;
    wl->DacChannel = c.dacChannel;
    photorigsupport::OpenPgfEditor(Tree::GetEntry(seq), 2);
    if (HasFatalFailure()) return;
    ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
    // The editor's "Checking" switch: off, then on, which checks.
    if (PgfBase::CheckingEnabled) pgftest::ClickEditor(136);
    ASSERT_FALSE(PgfBase::CheckingEnabled);
    Alert::ClearQuestions();
    pgftest::ClickEditor(136);
    bool refused = false;
    std::string asked;
    for (const auto& q : Alert::Questions()) {
      refused = refused || q.text.find("Photometry: Incorrect DA-channel!") != std::string::npos;
      asked += q.text + "\n";
    }
    EXPECT_TRUE(refused) << asked;
    EXPECT_EQ(wl->DacKind, 1) << "back on an analog output";
    EXPECT_EQ(wl->DacChannel, Params.DacFilter);
    if (PgfBase::CheckingEnabled) pgftest::ClickEditor(136);
    Alert::ClearQuestions();
    pgftest::ClickEditor(136);
    EXPECT_TRUE(PgfBase::CheckingEnabled);
    for (const auto& q : Alert::Questions()) ADD_FAILURE() << "checked again: " << q.text;

    EditorInFront();
    auto* series = ExecuteFromTheEditor();
    ASSERT_FALSE(StimBase::State.Acquiring) << Lines();
    ASSERT_NE(series, nullptr) << Lines();
    auto* sweep = Tree::Get(series, 1);
    ASSERT_NE(sweep, nullptr);
    ASSERT_EQ(Tree::Entries(sweep), 5) << "the amplifier's trace, W1, W2, ratio, calcium";
    const std::vector<double> w1 = StoredFloats(static_cast<TraceRecord*>(Tree::Get(sweep, 2)));
    const std::vector<double> w2 = StoredFloats(static_cast<TraceRecord*>(Tree::Get(sweep, 3)));
    ASSERT_FALSE(w1.empty());
    ASSERT_EQ(w2.size(), w1.size());
    for (size_t i = 0; i < w1.size(); ++i) {
      EXPECT_NEAR(w1[i], Volts(340.0) - 0.5, 0.005) << i;
      EXPECT_NEAR(w2[i], Volts(380.0) - 0.25, 0.005) << i;
    }
    PgfDialog::Shutdown();
  }
}

// Cycles typed but not expanded: the series start expands the pool's
// sequence. Its new segments stay the pool's when the experiment is closed
// and the next one filled: the sequence plays the same cycles again.
TEST_F(PhotometryPgfRig, CyclesExpandedAtTheSeriesStartStayInThePoolAfterTheExperimentCloses) {
  StimulationRecord* seq = PhotoSequence();
  auto* wl = static_cast<ChannelRecord*>(Tree::Get(seq, 2));
  constexpr int32_t kCycles = 4;
  wl->PhotoCycles = kCycles;
  ASSERT_EQ(Tree::Entries(wl), 2);
  photorigsupport::OpenPgfEditor(2, 2);
  if (HasFatalFailure()) return;
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
  EditorInFront();
  auto* series = ExecuteFromTheEditor();
  ASSERT_FALSE(StimBase::State.Acquiring) << Lines();
  ASSERT_NE(series, nullptr) << Lines();
  auto* sweep = Tree::Get(series, 1);
  ASSERT_NE(sweep, nullptr);
  ASSERT_EQ(StoredFloats(static_cast<TraceRecord*>(Tree::Get(sweep, 2))).size(), static_cast<size_t>(kCycles));
  ASSERT_EQ(Tree::Entries(wl), 2 * kCycles) << "the series start expanded the cycles";

  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, P("rig2"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
  auto& h = StimBase::State.DataFile;
  for (int32_t i = 0; i < 20; ++i)
    ASSERT_TRUE(Tree::Copy(h.StimTree, step, h.StimRoot, Tree::Entries(h.StimRoot) + 1));
  ASSERT_EQ(Tree::Entries(wl), 2 * kCycles);
  for (int32_t n = 1; n <= 2 * kCycles; ++n) {
    auto* g = static_cast<StimSegmentRecord*>(Tree::Get(wl, n));
    EXPECT_DOUBLE_EQ(g->Voltage, n % 2 == 1 ? 340.0 : 380.0) << n;
    EXPECT_DOUBLE_EQ(g->Duration, 0.005) << n;
  }
}

}  // namespace photopgfrig
