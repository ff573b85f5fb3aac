// Run control from the Notebook's keyboard during a blocking measurement
// loop, and the test window on the headless screen: its pane geometry, its
// switches and the waits on them.
#include "amplifier/q9calibration/Q9TestGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "amplifier/q9calibration/NoiseDensityReal.h"
#include "amplifier/q9calibration/TestBase.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/EditorTestSupport.h"
#include "ui/windows/Mouse.h"

namespace {

namespace TE = ToolkitEvents;

// ---- the Notebook's keyboard, window closed ----

class RunControlTest : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    edittest::EditorFixture::SetUp();
    Q9TestGraphics::ModuleInit();
    Q9TestGraphics::InitModule();
    TestBase::InitModule();
    EditState::ListConsole = EditState::Console;
  }
  void TearDown() override {
    EditState::ListConsole = nullptr;
    TestBase::InitModule();
    edittest::EditorFixture::TearDown();
  }
  // A blocking measurement loop that asks run control between its
  // measurements; answers the measurement at which it was aborted (-1: none).
  static int32_t MeasurementLoop(int32_t measurements) {
    for (int32_t i = 0; i < measurements; ++i)
      if (Q9TestGraphics::Abort(false)) return i;
    return -1;
  }
};

TEST_F(RunControlTest, NothingTypedRunsToTheEnd) {
  EXPECT_EQ(MeasurementLoop(10), -1);
  EXPECT_FALSE(TestBase::Stopped);
  EXPECT_FALSE(TestBase::Continue);
  EXPECT_FALSE(TestBase::Repeat);
  EXPECT_FALSE(Q9TestGraphics::Abort(true)) << "waiting with the window closed returns at once";
}

TEST_F(RunControlTest, TypedKeysAbortStopOrContinue) {
  struct Case {
    const char* typed;
    bool aborts, stops, continues;
  };
  const Case cases[] = {
      {"q", true, false, false}, {"Q", true, false, false}, {"\x02", true, false, false},
      {"s", false, true, false}, {"S", false, true, false}, {"x", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.typed[0]));
    TestBase::InitModule();
    Drain();
    TE::PostText(c.typed);
    bool stopped = false, continued = false;
    int32_t at = -1;
    for (int32_t i = 0; i < 10 && at < 0; ++i) {
      if (Q9TestGraphics::Abort(false)) at = i;
      stopped = stopped || Q9TestGraphics::DoStop();
      continued = continued || Q9TestGraphics::DoContinue();
    }
    EXPECT_EQ(at >= 0, c.aborts);
    EXPECT_EQ(stopped, c.stops);
    EXPECT_EQ(continued, c.continues);
  }
  // An abort stays until a caller clears it.
  TestBase::InitModule();
  TE::PostText("q");
  EXPECT_GE(MeasurementLoop(10), 0);
  EXPECT_TRUE(Q9TestGraphics::Abort(false));
  EXPECT_TRUE(Q9TestGraphics::Abort(false));
  TestBase::Aborted = false;
  EXPECT_FALSE(Q9TestGraphics::Abort(false));
  // A stop lasts until the next question.
  TestBase::Stopped = true;
  Q9TestGraphics::Abort(false);
  EXPECT_FALSE(TestBase::Stopped);
}

// ---- the test window ----

class TestWindowTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    frametest::FrameworkFixture::SetUp();
    Q9TestGraphics::ModuleInit();
    Q9TestGraphics::InitModule();
    TestBase::InitModule();
  }
  void TearDown() override {
    Q9TestGraphics::Shutdown();
    TestBase::InitModule();
    frametest::FrameworkFixture::TearDown();
  }
  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(Q9TestGraphics::GraphDialog, n); }
  // A click of its own (not the second of a double click).
  static void Click(int32_t n) {
    TE::AdvanceTicks(TE::GetDblTime() + 1);
    TE::PostClick(Middle(Q9TestGraphics::GraphDialog, Item(n)));
  }
  static void Key(char c) {
    TE::PostKeyDown(static_cast<uint8_t>(c), 0);
    TE::PostKeyUp(static_cast<uint8_t>(c), 0);
  }
};

TEST_F(TestWindowTest, PaneGeometry) {
  struct Case {
    bool data, top, bottom, icons;
    int32_t dataTop, dataHeight, topTop, topHeight, bottomTop, bottomHeight;
  };
  const Case cases[] = {
      {true, true, true, false, 2, 124, 130, 60, 194, 60},
      {true, true, false, false, 2, 166, 173, 81, 0, 0},
      {true, false, true, false, 2, 166, 0, 0, 173, 81},
      {true, false, false, false, 2, 252, 0, 0, 0, 0},
      {false, true, true, false, 0, 0, 2, 124, 130, 124},
      {false, false, true, false, 0, 0, 0, 0, 2, 252},
      {true, true, false, true, 2, 150, 157, 73, 0, 0},  // switches shown: 232 pixels of panes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data << c.top << c.bottom << c.icons);
    Q9TestGraphics::Initialize(c.data, c.top, c.bottom, c.icons);
    ASSERT_TRUE(Q9TestGraphics::IsOpen());
    EXPECT_STREQ(Q9TestGraphics::GraphDialog.idName, "TestPlot");
    Graphics::GraphicsWindow* panes[3] = {Q9TestGraphics::DataWindow, Q9TestGraphics::TopWindow,
                                          Q9TestGraphics::BottomWindow};
    const int32_t tops[3] = {c.dataTop, c.topTop, c.bottomTop};
    const int32_t heights[3] = {c.dataHeight, c.topHeight, c.bottomHeight};
    EXPECT_EQ(Q9TestGraphics::DataWindowHeight, c.dataHeight);
    EXPECT_EQ(Q9TestGraphics::TopWindowHeight, c.topHeight);
    EXPECT_EQ(Q9TestGraphics::BottomWindowHeight, c.bottomHeight);
    for (int32_t p = 0; p < 3; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(panes[p] != nullptr, heights[p] > 0);
      if (heights[p] == 0) continue;
      EXPECT_EQ(Item(7 + p).rect.top, tops[p]);
      EXPECT_EQ(Item(7 + p).rect.bottom, tops[p] + heights[p]);
      EXPECT_EQ(Item(7 + p).rect.left, 2);
      EXPECT_EQ(Item(7 + p).rect.right, 505);
    }
    EXPECT_EQ(Item(1).visible, c.icons);
    EXPECT_EQ(Item(6).visible, c.icons);
    for (int32_t n : {2, 3, 4, 5}) EXPECT_FALSE(Item(n).visible) << n;
    Q9TestGraphics::Hide();
    EXPECT_FALSE(Q9TestGraphics::IsOpen());
    EXPECT_EQ(Q9TestGraphics::DataWindow, nullptr);
  }
}

TEST_F(TestWindowTest, SwitchesSetTheirFlags) {
  Q9TestGraphics::Initialize(true, false, false, true);
  Drain();
  Click(1);
  EXPECT_TRUE(Q9TestGraphics::DoAbort());
  TestBase::Aborted = false;
  // The command keys, typed in either case.
  Key('q');
  EXPECT_TRUE(Q9TestGraphics::DoAbort());
  // Write State stands below the window's edge: its key sets it.
  Key('?');
  Q9TestGraphics::DoAbort();
  EXPECT_TRUE(TestBase::WriteState);
  // Stop and Generator act once shown.
  Q9TestGraphics::Activate(false, true, false, true, false);
  EXPECT_TRUE(Item(2).visible);
  EXPECT_TRUE(Item(5).visible);
  Click(2);
  EXPECT_TRUE(Q9TestGraphics::DoStop());
  Click(5);
  EXPECT_TRUE(Q9TestGraphics::GeneratorOn());
  // A typed character the window has no key for lets a pause continue.
  Key('x');
  EXPECT_TRUE(Q9TestGraphics::DoContinue());
}

TEST_F(TestWindowTest, WaitingEndsOnContinue) {
  Q9TestGraphics::Initialize(true, true, true, true);
  Drain();
  // Abort with waiting: the Continue switch alone, then hidden again.
  Click(3);  // the click lands once the switch is shown
  Mouse::SetCursorShape(Mouse::kWait);
  EXPECT_FALSE(Q9TestGraphics::Abort(true));
  EXPECT_FALSE(Item(3).visible);
  EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kWait) << "the wait cursor comes back";

  // A pause waits for Continue, typed as its command key.
  TestBase::Pausing = true;
  Key('c');
  Q9TestGraphics::Wait();
  EXPECT_FALSE(Item(3).visible);

  // Without input the headless wait ends when nothing more can arrive.
  Q9TestGraphics::Activate(false, false, true, false, false);
  Q9TestGraphics::WaitForInput();
  EXPECT_FALSE(TestBase::Continue);

  // Closed, run control goes back to the Notebook (none here).
  Q9TestGraphics::Shutdown();
  EXPECT_FALSE(Q9TestGraphics::GraphDialog.open);
  EXPECT_FALSE(Q9TestGraphics::Abort(true));
}

TEST_F(TestWindowTest, PlotScalings) {
  Q9TestGraphics::Initialize(true, true, true, false);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Gain and phase: half a decade beyond the resolution and the Nyquist
  // frequency; the phase pane spans 360 degrees from its bottom.
  Q9TestGraphics::AxesForGainAndPhase(1000, 1e-4, 1, -3, -270, Q9TestGraphics::TopWindow,
                                      Q9TestGraphics::BottomWindow);
  Graphics::GetScaling(Q9TestGraphics::TopWindow, x0, y0, x1, y1);
  EXPECT_NEAR(x0, std::log10(10.0) - 0.5, 1e-9);
  EXPECT_NEAR(x1, std::log10(5000.0) + 0.5, 1e-9);
  EXPECT_EQ(y0, -3);
  EXPECT_EQ(y1, 1);
  Graphics::GetScaling(Q9TestGraphics::BottomWindow, x0, y0, x1, y1);
  EXPECT_EQ(y0, -270);
  EXPECT_EQ(y1, 90);
  std::vector<float> data(2000, 1.0f);
  data[5] = 0;  // skipped
  Q9TestGraphics::PlotGainAndPhase(1000, data.data(), 1e-4, Q9TestGraphics::TopWindow, Q9TestGraphics::BottomWindow);
  Q9TestGraphics::PlotReferenceGainAndPhase(1, 1000, 0.7, Q9TestGraphics::TopWindow, Q9TestGraphics::BottomWindow);

  // The noise spectrum's axes: six decades below the largest value, none
  // above 0 when every value is at most 0.
  NoiseDensityReal::CompressedSpectrum spectrum;
  spectrum.points = 1024;
  spectrum.resolution = 10;
  spectrum.count = 5;
  spectrum.binConstant = 10;
  NoiseDensityReal::MakePlotCoords(Q9TestGraphics::DataWindow, spectrum);
  Graphics::GetScaling(Q9TestGraphics::DataWindow, x0, y0, x1, y1);
  EXPECT_EQ(y0, -6);
  EXPECT_EQ(y1, 0);
  EXPECT_NEAR(x0, 0.5, 1e-9);
  EXPECT_NEAR(x1, 1.5 + std::log10(512.0), 1e-9);
  spectrum.values[2] = 3e-5f;
  NoiseDensityReal::MakePlotCoords(Q9TestGraphics::DataWindow, spectrum);
  Graphics::GetScaling(Q9TestGraphics::DataWindow, x0, y0, x1, y1);
  EXPECT_EQ(y1, -3);  // trunc(log10(3e-5)) + 1
  EXPECT_EQ(y0, -9);
  NoiseDensityReal::PlotSpectrum(Q9TestGraphics::DataWindow, spectrum);
  // With the window closed the plots draw nothing.
  Q9TestGraphics::Hide();
  Q9TestGraphics::PlotData(-1, 1, 3, std::vector<int16_t>{1, 2, 3}.data(), true);
}

}  // namespace
