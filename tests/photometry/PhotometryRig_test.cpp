// The filter changer and the filter wheel on the simulated rig (the
// model-9/10 board with the model cell): a protocol's "Photometry" event
// moves the device, whose position (and the wheel's speed) goes out on the
// main digital port; the word is read back through the board's loop-back
// from output to input, and the bits of the port the device does not own
// stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "base/IOFiles.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "photometry/Photometry.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/TreeTools.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfPool.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "tests/photometry/PhotometryRigSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace photorig {

using namespace rigtest;
using Photometry::Params;

std::vector<uint16_t> gPortWords;  // the main port's words, as the board took them
void OnMainPort(void*, int32_t, int32_t port, uint16_t word, double) {
  if (port == 8) gPortWords.push_back(word);
}

class PhotometryRig : public photorigsupport::PhotometryRigFixture {
 protected:
  void SetUp() override {
    PhotometryRigFixture::SetUp();
    if (HasFatalFailure()) return;
    sim.SetDigitalListener(&OnMainPort, nullptr);
  }
  void TearDown() override {
    sim.SetDigitalListener(nullptr, nullptr);
    PhotometryRigFixture::TearDown();
  }
};

TEST_F(PhotometryRig, TheFilterEventsWordReachesThePortAndReadsBack) {
  struct Case {
    const char* what;
    int16_t kind;         // 2 filter changer, 3 filter wheel
    double position;      // the event's "wavelength": the filter position
    bool setSpeed;
    int32_t speed;
    uint16_t before;      // the port's word before the event
    uint16_t word;        // worked out from the device's rules
  };
  // Changer: the position on lines 0-3, lines 4-15 kept. Wheel: the
  // position on lines 0-3, the speed on lines 4-6, lines 7-15 kept.
  const Case cases[] = {
      {"changer to filter 5", 2, 5.0, false, 0, 0x00A3, static_cast<uint16_t>(0x00A0 | 5)},
      {"changer to filter 12, rounded from 11.6", 2, 11.6, false, 0, 0x00F0, static_cast<uint16_t>(0x00F0 | 12)},
      {"wheel to filter 9 at speed 2", 3, 9.0, true, 2, 0x00FF, static_cast<uint16_t>(0x0080 | (2 << 4) | 9)},
      {"wheel to filter 3 at speed 7", 3, 3.0, true, 7, 0x0001, static_cast<uint16_t>((7 << 4) | 3)},
      // Positions past 15 keep only their low four bits.
      {"changer at 17 goes to filter 1", 2, 17.0, false, 0, 0x00A0, static_cast<uint16_t>(0x00A0 | 1)},
      {"wheel at 16.4 goes to filter 0 at speed 1", 3, 16.4, true, 1, 0x008F, static_cast<uint16_t>(0x0080 | (1 << 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Setup::Settings.PhotoKind = c.kind;
    Photometry::InitParams(Params, c.kind);
    Photometry::GetTitle();
    Params.DeadTime = 0.001;
    IOControls::SetDigs(c.before);
    ASSERT_EQ(VrlReads::Digital(16) & 0xFF, c.before) << "the loop-back reads the port";
    while (Tree::Entries(ProtBase::Protocol) > 0) {
      void* e = Tree::Get(ProtBase::Protocol, 1);
      Tree::Delete(protTree, e);
    }
    ProtBase::PhotometryParams& p = Add(ProtBase::Photometry)->Params.Photometry;
    p.PhotoSetWavelength = true;
    p.PhotoWavelength = c.position;
    p.PhotoSetSpeed = c.setSpeed;
    p.PhotoSpeed = c.speed;
    gPortWords.clear();
    ASSERT_TRUE(RunProtocol()) << Lines();
    ASSERT_FALSE(gPortWords.empty()) << "the event wrote the port";
    EXPECT_EQ(gPortWords.back() & 0xFF, c.word);
    EXPECT_EQ(VrlReads::Digital(16) & 0xFF, c.word);
  }
}

// A two-wavelength series recorded on the rig (the excitation on DA-1, the
// emission read on AD-1, which the board loops back from DA-1), then
// recomputed from the Photometry window: new backgrounds and calcium
// constants typed into its fields, the series marked, "Compute" clicked.
// Each stored wavelength trace gets the recorded background back and loses
// the new one; ratio and calcium follow from those points. Compute runs again
// with the oscilloscope zoomed into a part of the sweep or past its end, and
// still every point of every trace is recomputed and stored.
TEST_F(PhotometryRig, TheRecordedSeriesIsRecomputedFromTheWindowWithNewConstants) {
  photorigsupport::RatioParams();
  // "Photo": the amplifier channel for 40 ms, the wavelength channel
  // (340 nm, 380 nm, 5 ms each), W1, W2, ratio and calcium.
  ChannelRecord* wl = nullptr;
  auto* seq = photorigsupport::AddRatioSequence(stimTree, Tree::Get(step, 1), kHolding, wl);
  wl->PhotoAdaptLength = 1;
  for (int32_t n = 3; n <= Tree::Entries(seq); ++n) {
    char text[128] = {};
    ASSERT_TRUE(Photometry::ValidPhotoChannel(seq, static_cast<ChannelRecord*>(Tree::Get(seq, n)), true, text)) << text;
  }
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Photo");
  ASSERT_TRUE(RunProtocol()) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr) << Lines();
  auto* sweep = Tree::Get(series, 1);
  ASSERT_NE(sweep, nullptr);
  ASSERT_EQ(Tree::Entries(sweep), 5) << Lines();
  auto stored = [&](int32_t n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    return StoredFloats(t);
  };
  const std::vector<double> w1 = stored(2), w2 = stored(3);
  ASSERT_EQ(w1.size(), 4u) << "one point per cycle";
  ASSERT_EQ(w2.size(), w1.size());

  // The window: new constants typed into its fields, the series marked,
  // Compute clicked.
  StartReplayTree();
  // The oscilloscope's page spans the whole sweep, as the program starts.
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 1.0;
  StimBase::State.PageNumber = 1;
  auto& set = Setup::Settings;
  set.ImagingKind = 0;
  set.Pallix = false;
  set.PhotoLeft = set.PhotoTop = set.PhotoWidth = set.PhotoHeight = 0;  // the window's own size
  set.PhotoShow = true;
  Photometry::Configure();
  DialogTypes::DialogRecord& d = Photometry::Dialog;
  ASSERT_TRUE(d.visible);
  auto front = [&] {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialog::Update(d);
    ToolkitEvents::AdvanceTicks(60);
  };
  auto type = [&](int32_t item, const char* text) {
    front();
    const auto at = frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item));
    ToolkitEvents::PostClick(at);
    frametest::HeldFramework::Drain();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    for (const char* c = text; *c != 0; ++c) {
      if (*c == '\t') {
        ToolkitEvents::PostKeyDown(9, 0x30);
      } else {
        const char one[2] = {*c, 0};
        ToolkitEvents::PostText(one);
      }
    }
    ToolkitEvents::PostKeyDown(13, 0x24);
    frametest::HeldFramework::Drain();
  };
  // The number is typed over the one shown; the prefix letter of the
  // engineering form stays ("200.000000m": 300 gives 0.3).
  type(43, "4");    // Rmax, 5
  type(44, "300");  // Rmin, 200m
  type(45, "2");    // Kd, 1u
  ASSERT_DOUBLE_EQ(Params.Rmax, 4.0);
  ASSERT_NEAR(Params.Rmin, 0.3, 1e-12);
  ASSERT_NEAR(Params.Kd, 2e-6, 1e-18);

  // The recompute stores every point of the sweep whatever part of it the
  // oscilloscope shows: the whole sweep, its second half, the second page
  // of a half-sweep window, and a fixed window past the sweep's end (nothing
  // shown). A short sweep fits the display buffer whole and is loaded whole
  // for any page; a maximum of 2 sample points makes these 4-point traces
  // stand for a sweep longer than that buffer, which holds only the page.
  struct Case {
    const char* what;
    double start, end;  // the Display's X window: fractions of the sweep, or seconds when fixed
    bool fixed;
    int32_t page;
    int32_t maxPoints;
    const char* bg1;    // typed over the shown background (milli prefix)
    const char* bg2;
    double b1, b2;
  };
  const Case cases[] = {
      {"the whole sweep", 0.0, 1.0, false, 1, 500000, "750", "125", 0.75, 0.125},
      {"its second half", 0.5, 1.0, false, 1, 2, "600", "200", 0.6, 0.2},
      {"the second page of a half window", 0.0, 0.5, false, 2, 2, "900", "300", 0.9, 0.3},
      {"a fixed window past the sweep's end", 0.1, 0.2, true, 1, 2, "450", "150", 0.45, 0.15},
  };
  const int32_t maxPoints = StimBase::State.MaxSamplePoints;
  std::vector<double> p1 = w1, p2 = w2;  // the points stored before each recompute
  double old1 = 0.5, old2 = 0.25;         // the backgrounds they were computed with
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type(46, c.bg1);
    type(47, c.bg2);
    ASSERT_NEAR(Params.Background1, c.b1, 1e-12);
    ASSERT_NEAR(Params.Background2, c.b2, 1e-12);
    Setup::Settings.FixedXWidth = c.fixed;
    Setup::Settings.FixedXmin = c.fixed ? c.start : 0.0;
    Setup::Settings.FixedXmax = c.fixed ? c.end : 0.0;
    Setup::Settings.StartTime = c.fixed ? 0.0 : c.start;
    Setup::Settings.EndTime = c.fixed ? 1.0 : c.end;
    StimBase::State.PageNumber = c.page;
    StimBase::State.MaxSamplePoints = c.maxPoints;
    TreeTools::MarkAllChildren(StimBase::State.DataFile, series, false);
    Tree::SetMark(series, true);
    Tree::SetMark(sweep, true);
    TreeProcs::NewSelection(series, true);
    front();
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, 49)));  // Compute
    frametest::HeldFramework::Drain();
    StimBase::State.MaxSamplePoints = maxPoints;
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
    series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(series, nullptr);
    sweep = Tree::Get(series, 1);
    ASSERT_NE(sweep, nullptr);
    const std::vector<double> n1 = stored(2), n2 = stored(3), r = stored(4), ca = stored(5);
    ASSERT_EQ(n1.size(), w1.size());
    ASSERT_EQ(n2.size(), w1.size());
    ASSERT_EQ(r.size(), w1.size());
    ASSERT_EQ(ca.size(), w1.size());
    for (size_t i = 0; i < w1.size(); ++i) {
      const double e1 = p1[i] + old1 - c.b1, e2 = p2[i] + old2 - c.b2;
      EXPECT_NEAR(n1[i], e1, 1e-6) << i;
      EXPECT_NEAR(n2[i], e2, 1e-6) << i;
      const double ratio = e1 / e2;
      EXPECT_NEAR(r[i], ratio, 1e-5 * std::abs(ratio)) << i;
      EXPECT_NEAR(ca[i], 2e-6 * (ratio - 0.3) / (4.0 - ratio), 1e-4 * 2e-6) << i;
    }
    p1 = n1;
    p2 = n2;
    old1 = c.b1;
    old2 = c.b2;
  }
  StimBase::State.MaxSamplePoints = maxPoints;
  Setup::Settings.FixedXWidth = false;
  Setup::Settings.StartTime = 0.0;
  Setup::Settings.EndTime = 1.0;
  StimBase::State.PageNumber = 1;
  Photometry::Shutdown();
}

// The monochromator's filter DAC set from its window: the emission field
// then shows the input read at once. A read the board refuses keeps the
// field's last reading instead of showing 0 V as one.
TEST_F(PhotometryRig, ARefusedEmissionReadKeepsTheLastReading) {
  Setup::Settings.PhotoKind = 1;
  Photometry::InitParams(Params, 1);
  Photometry::GetTitle();
  StimBase::StateRecord& st = StimBase::State;
  const bool access = st.HardwareAccess, blocked = st.HardwareBlocked;
  st.HardwareAccess = true;
  st.HardwareBlocked = false;
  ASSERT_GE(Params.Adc1Signal, 0);
  Photometry::Adc1Value = 0.125;
  sim.FailNextSampleStart(3);
  Photometry::DoSetFilterDac();
  sim.FailNextSampleStart(0);
  EXPECT_DOUBLE_EQ(Photometry::Adc1Value, 0.125) << "the refused read was shown as a reading";
  st.HardwareAccess = access;
  st.HardwareBlocked = blocked;
}

}  // namespace photorig
