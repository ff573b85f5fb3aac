// Cursors, measurement, scanning and the lasso zoom of the Oscilloscope,
// driven by a scripted mouse (press, moves, release) on a virtual clock
// that every poll of the drag loops advances by 0.05 s.
#include "display/oscilloscope/CursorUt.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "shell/MenuProcs.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Shell.h"
#include "ui/windows/TermWindow.h"
#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineDialog.h"
#include "photometry/Photometry.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "tests/display/oscilloscope/OsciTestSupport.h"

namespace {

using namespace oscitest;

struct Reading {
  double x, y;
  uint16_t state;
  bool inside;
};
Reading gPress{};
std::vector<Reading> gMoves;
size_t gNext = 0;
double gNow = 0;

bool ScriptedRead(bool press, Graphics::GraphicsWindow*, double& x, double& y, uint16_t& state) {
  if (press) {
    x = gPress.x;
    y = gPress.y;
    state = gPress.state;
    return true;
  }
  Reading r = gNext < gMoves.size() ? gMoves[gNext++] : Reading{gPress.x, gPress.y, 0, true};
  x = r.x;
  y = r.y;
  state = r.state;
  return r.inside;
}
double ScriptedClock() { return gNow; }
void ScriptedPoll() { gNow += 0.05; }

class CursorTest : public OsciTest {
 protected:
  void SetUp() override {
    OsciTest::SetUp();
    savedRead_ = CursorUt::ReadMouse;
    savedClock_ = CursorUt::Clock;
    savedPoll_ = CursorUt::Poll;
    CursorUt::ReadMouse = &ScriptedRead;
    CursorUt::Clock = &ScriptedClock;
    CursorUt::Poll = &ScriptedPoll;
    gNow = 0;
    gMoves.clear();
    gNext = 0;
    function = OnlineFunctionRecord{};
    function.LBound = 0.25;
    function.RBound = 0.75;
    function.CursorSource = 1;  // relative to the whole trace
    function.YTrace = 1;
    OnlineBase::OnlineFunction = &function;
    Strings::Assign(trace->XUnit, "s");
    Strings::Assign(trace->YUnit, "A");
    MakeStimulus();
    StimBase::State.DragCursors = StimBase::State.MeasureCursors = StimBase::State.ScanCursors = false;
    Open();
    Draw();
  }
  void TearDown() override {
    OnlineBase::OnlineFunction = nullptr;
    StimBase::State.DragCursors = StimBase::State.MeasureCursors = StimBase::State.ScanCursors = false;
    StimBase::State.DataFile.StimRoot = nullptr;
    Tree::Shutdown(stimTree);
    // The mouse, clock and polling the module had: later tests in this
    // process click with the real mouse.
    CursorUt::ReadMouse = savedRead_;
    CursorUt::Clock = savedClock_;
    CursorUt::Poll = savedPoll_;
    OsciTest::TearDown();
  }
  // A press, a path held until `until` seconds, then the release.
  void Drag(Reading press, std::vector<Reading> path, double until = 1.0) {
    gPress = press;
    gMoves.clear();
    gNext = 0;
    gNow = 0;
    const int polls = static_cast<int>(until / 0.05 + 0.5);
    for (int i = 0; i < polls; ++i) gMoves.push_back(path[std::min<size_t>(i, path.size() - 1)]);
    gMoves.push_back(Reading{path.back().x, path.back().y, 0, true});
    CursorUt::HandleMouseClick();
  }
  // Switches a mode on as a click on its switch does.
  static void Mode(int32_t item) {
    DialogTypes::MacroValue on{};
    on.boolean = true;
    Play(item, on);
  }
  // One pixel of the drawing area in the trace's world units.
  double Pixel() {
    const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[1];
    Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
    Graphics::SetScaling(w, e.XLeft, e.YBottom, e.XRight, e.YTop);
    double px = 0, py = 0;
    Graphics::GetResolution(w, px, py);
    return px;
  }
  // The stimulation of the sweep, as a recorded sweep has it: one channel
  // that records the trace and drives it with two constant segments of 50 s,
  // -70 mV and +30 mV.
  void MakeStimulus() {
    stimTree = DefineTree(kStimForm, "OsciStim.KD");
    ASSERT_NE(stimTree, nullptr);
    auto* stimRoot = static_cast<StimRootRecord*>(Tree::Create(stimTree, nullptr));
    auto* stim = static_cast<StimulationRecord*>(Tree::Create(stimTree, stimRoot));
    stim->NumberSweeps = 1;
    stim->SampleInterval = 1;
    channel = static_cast<ChannelRecord*>(Tree::Create(stimTree, stim));
    channel->DacKind = 1;
    channel->CompressionFactor = 1;
    channel->LinkedChannel = 1;
    channel->Holding = -0.07;
    Strings::Assign(channel->DacUnit, "V");
    for (double v : {-0.07, 0.03}) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, channel));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = v;
      seg->Duration = 50;
    }
    sweep->StimIndex = 1;
    trace->SourceChannel = 1;
    trace->DAChannel = 1;
    StimBase::State.DataFile.StimRoot = stimRoot;
  }
  std::string LastLine() {
    const auto& lines = NotebookCapture::Lines();
    return lines.empty() ? "" : lines.back().text;
  }

  OnlineFunctionRecord function;
  Tree::TreeDescriptor* stimTree = nullptr;
  ChannelRecord* channel = nullptr;
  CursorUt::ReadProc savedRead_ = nullptr;
  CursorUt::ClockProc savedClock_ = nullptr;
  CursorUt::PollProc savedPoll_ = nullptr;
};

TEST_F(CursorTest, MeasuringShowsPositionsAndDifferences) {
  Mode(8);
  EXPECT_TRUE(StimBase::State.MeasureCursors);
  EXPECT_TRUE(Item(3).visible);  // "To Notebook"
  EXPECT_STREQ(Item(4).text, "v");
  Drag({20, 0.5, 1, true}, {{40, 0.0, 1, true}, {60, -0.25, 1, true}});
  EXPECT_DOUBLE_EQ(CursorUt::MeasuredX, 40);
  EXPECT_DOUBLE_EQ(CursorUt::MeasuredY, -0.75);
  const std::string text = CursorUt::NotebookText;
  EXPECT_NE(text.find(" diff: "), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 3), "   ");
  EXPECT_EQ(text.back(), 'A');
  Click(3);  // To Notebook
  EXPECT_EQ(LastLine(), text);

  struct Case {
    const char* separator;
    const char* expected;
  };
  for (Case c : {Case{"\t", "\t diff: \t"}, Case{",", ", diff:  4"}}) {
    Strings::Assign(Setup::Settings.ASCIISeparator, Strings::CStr::Z(c.separator));
    Drag({20, 0.5, 1, true}, {{60, -0.25, 1, true}});
    EXPECT_NE(std::string(CursorUt::NotebookText).find(c.expected), std::string::npos) << CursorUt::NotebookText;
  }
}

TEST_F(CursorTest, CursorsMoveTheNearerBoundAndStepByAPixel) {
  EXPECT_FALSE(Item(10).visible);
  OsciDialog::SetCursors();  // from the Analysis window
  ASSERT_TRUE(StimBase::State.DragCursors);
  EXPECT_TRUE(Item(10).visible);
  const int32_t updates = OnlineDialog::BoundsUpdates;
  // Exactly halfway between 0.25 and 0.75: the left bound moves.
  Drag({50, 0, 1, true}, {{50, 0, 1, true}});
  EXPECT_DOUBLE_EQ(function.LBound, 0.5);
  EXPECT_DOUBLE_EQ(function.RBound, 0.75);
  Drag({70, 0, 1, true}, {{70, 0.1, 1, true}});
  EXPECT_DOUBLE_EQ(function.RBound, 0.7);
  EXPECT_GT(OnlineDialog::BoundsUpdates, updates);
  // One press of "->": 1.0001 pixels.
  const double px = Pixel();
  Click(2);
  EXPECT_NEAR(function.LBound * 100, 50 + 1.0001 * px, 1e-9);
  // A left bound beyond the right one is swapped at the next drawing.
  function.LBound = 0.9;
  function.RBound = 0.1;
  CursorUt::UpdateCursors();
  EXPECT_DOUBLE_EQ(function.LBound, 0.1);
  EXPECT_DOUBLE_EQ(function.RBound, 0.9);
  // Fixed bounds refuse a drag.
  CursorUt::CursorBoundsFixed = true;
  Drag({50, 0, 1, true}, {{20, 0, 1, true}});
  EXPECT_EQ(LastLine(), "Bounds of this analysis function cannot be changed.");
  EXPECT_DOUBLE_EQ(function.LBound, 0.1);
  CursorUt::CursorBoundsFixed = false;
}

TEST_F(CursorTest, ScanningStepsThroughTheSamples) {
  Mode(9);
  ASSERT_TRUE(StimBase::State.ScanCursors);
  EXPECT_STREQ(Item(5).text, "->>");
  Click(5);  // ->> : ten samples
  EXPECT_EQ(CursorUt::ScanIndex, 10);
  EXPECT_NEAR(CursorUt::MeasureYpos, -0.8, 1e-6);
  Click(2);  // -> : one
  EXPECT_EQ(CursorUt::ScanIndex, 11);
  Click(3);
  EXPECT_NE(LastLine().find("[11]:  "), std::string::npos) << LastLine();
  EXPECT_EQ(LastLine().back(), 'A');
  // Never beyond the last sample, nor below the first.
  for (int i = 0; i < 12; ++i) CursorUt::MoveRightBoundRight();
  EXPECT_EQ(CursorUt::ScanIndex, 99);
  for (int i = 0; i < 12; ++i) CursorUt::MoveRightBoundLeft();
  EXPECT_EQ(CursorUt::ScanIndex, 0);
  // The drag follows the mouse sample by sample.
  Drag({30, 0, 1, true}, {{42.4, 0, 1, true}});
  EXPECT_EQ(CursorUt::ScanIndex, 42);
}

// Scanning a trace buffer chosen in the panel's trace list: the Notebook
// line names the buffer as the trace menu does ("Buffer 1" for the first,
// whatever the number of shown traces).
TEST_F(CursorTest, ScanningATraceBufferNamesTheBufferInTheNotebook) {
  TraceRecord held{};
  held.DataPoints = held.DataCount = 100;
  held.XInterval = 1;
  held.TimeCourse = true;
  held.TraceCount = 33;
  // The stimulus channels of the sweep's trace that fed the buffer.
  held.SourceChannel = trace->SourceChannel;
  held.DAChannel = trace->DAChannel;
  Strings::Assign(held.XUnit, "s");
  Strings::Assign(held.YUnit, "A");
  std::vector<float> samples(100, 0.5f);
  TraceBuffer::Set(0, &held, samples.data());
  Setup::Settings.DrawKind[33] = 1 | 4;
  for (int16_t shown : {2, 8}) {
    SCOPED_TRACE(shown);
    Setup::Settings.ShownTraces = shown;
    OsciDialog::Shutdown();
    Open();
    Draw();
    OsciDialog::SelectedTrace = 33;  // "Buffer 1" chosen in the trace list
    OsciDialog::ConfigureTrace();
    Mode(9);
    ASSERT_TRUE(StimBase::State.ScanCursors);
    Click(2);  // -> : one sample
    Click(3);  // To Notebook
    EXPECT_EQ(LastLine().rfind("Buffer 1[1]:  ", 0), 0u) << LastLine();
    Mode(9);
  }
  TraceBuffer::Set(0, nullptr, nullptr);
}

// Cursors relative to the trace span the whole trace, as the analysis
// measures it, however much of it the display holds: 600,000 points at
// 20 us on a 10 s page, beyond the 250,000 sample points the first page may
// end within, hold that page's 500,000 samples, and the middle of the trace
// lies at 6 s.
TEST_F(CursorTest, TraceCursorsSpanTheWholeTraceNotTheSamplesHeld) {
  StimBase::State.MaxSamplePoints = 250000;
  Setup::Settings.FixedXmax = 10;
  Store(trace, 600000);
  trace->XInterval = 2e-5;
  Display::FlushTraces();
  Draw();
  ASSERT_EQ(trace->DataCount, 500000);
  OsciDialog::SetCursors();
  ASSERT_TRUE(StimBase::State.DragCursors);
  // A drag to 6 s, halfway between the bounds 0.25 and 0.75: the left bound
  // becomes the middle of the trace.
  Drag({6, 0, 1, true}, {{6, 0, 1, true}});
  EXPECT_NEAR(function.LBound, 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(function.RBound, 0.75);
  // One step of "->" from there moves the cursor by a pixel of the page.
  const double px = Pixel();
  Click(2);
  EXPECT_NEAR(function.LBound * 600000 * 2e-5, 6 + 1.0001 * px, 1e-6);
}

// A later page of a trace longer than the display holds: the scan marker
// stays among the samples of that page.
TEST_F(CursorTest, ScanningALaterPageStaysOnItsSamples) {
  StimBase::State.MaxSamplePoints = 100;  // the display holds a page of 100
  Store(trace, 300);
  StimBase::State.PageNumber = 2;
  Display::FlushTraces();
  Draw();
  ASSERT_EQ(trace->DataFirst, 100);
  Mode(9);
  ASSERT_TRUE(StimBase::State.ScanCursors);
  NotebookCapture::ClearLines();
  Click(2);  // ->
  EXPECT_GE(CursorUt::ScanIndex, 100);
  EXPECT_LE(CursorUt::ScanIndex, 199);
  for (const auto& line : NotebookCapture::Lines()) EXPECT_EQ(line.text.find("not loaded"), std::string::npos);
  // The marker sits on the sample at its index: the ramp's value there.
  EXPECT_NEAR(CursorUt::MeasureYpos, -1.0 + 2.0 * CursorUt::ScanIndex / 300, 1e-6);
  StimBase::State.PageNumber = 1;
}

// The scan label ends with what drove the sample: the stimulus amplitude
// of a time trace, the excitation wavelength of an imaging trace.
TEST_F(CursorTest, TheScanLabelNamesTheStimulusOrTheWavelength) {
  auto tail = [](double value, const char* unit) {
    char text[40] = "(";
    Decode::Engineering(value, Strings::Str(text, 40), 7);
    Strings::Concat(Strings::Str(text, 40), Strings::CStr::Z(unit));
    Strings::Concat(Strings::Str(text, 40), ")");
    return std::string(text);
  };
  auto endsWith = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  Mode(9);
  ASSERT_TRUE(StimBase::State.ScanCursors);
  Click(5);  // sample 10: first segment
  EXPECT_TRUE(endsWith(CursorUt::ScanLabel, tail(-0.07, "V"))) << CursorUt::ScanLabel;
  for (int i = 0; i < 5; ++i) CursorUt::MoveRightBoundRight();  // sample 60: second segment
  ASSERT_EQ(CursorUt::ScanIndex, 60);
  EXPECT_TRUE(endsWith(CursorUt::ScanLabel, tail(0.03, "V"))) << CursorUt::ScanLabel;

  // Without a driving output the label ends after the Y value.
  channel->DacKind = 0;
  Click(2);
  EXPECT_TRUE(endsWith(CursorUt::ScanLabel, "A  ")) << CursorUt::ScanLabel;
  channel->DacKind = 1;

  // An imaging trace of a sequence without a wavelength channel has no
  // excitation wavelength: the label shows it as not a number.
  trace->DataKind = static_cast<uint16_t>(trace->DataKind | 4);
  trace->SourceNumber = 31;
  Click(2);
  EXPECT_TRUE(endsWith(CursorUt::ScanLabel, "NAN)")) << CursorUt::ScanLabel;
}

TEST_F(CursorTest, ModesExcludeEachOtherAndNeedAFunction) {
  OsciDialog::SetCursors();
  Mode(8);
  EXPECT_TRUE(StimBase::State.MeasureCursors);
  EXPECT_FALSE(StimBase::State.DragCursors);
  OnlineBase::OnlineFunction = nullptr;
  Mode(9);
  EXPECT_FALSE(StimBase::State.ScanCursors || StimBase::State.MeasureCursors || StimBase::State.DragCursors);
  EXPECT_FALSE(CursorUt::GetTrace());
  EXPECT_EQ(LastLine(), "  ## Cannot select: no analysis function selected. ## ");
  EXPECT_FALSE(Item(1).visible);
  StimBase::State.ProtocolRunning = true;
  CursorUt::HandleMouseClick();
  EXPECT_EQ(LastLine(), "Dragging not allowed while acquiring. ");
  StimBase::State.ProtocolRunning = false;
}

// Measure, Scan and the cursors relative to the trace draw, step and drag
// only on a trace whose recording and driving stimulus channels are found;
// without them every mode leaves everything as it was.
TEST_F(CursorTest, EveryModeNeedsTheTracesStimulusChannels) {
  struct Seen {
    std::string measureText;
    double measuredX;
    int32_t scanIndex;
    double leftBound;
  };
  // Each mode switched on, stepped by "->" and dragged, then switched off.
  auto exercise = [this] {
    Mode(8);  // Measure
    Seen seen{CursorUt::NotebookText, 0, 0, 0};
    Click(2);
    Drag({20, 0.5, 1, true}, {{60, -0.25, 1, true}});
    seen.measuredX = CursorUt::MeasuredX;
    Mode(9);  // Scan
    Click(2);
    Drag({30, 0, 1, true}, {{42.4, 0, 1, true}});
    seen.scanIndex = CursorUt::ScanIndex;
    OsciDialog::SetCursors();  // relative to the whole trace
    Click(2);
    Drag({50, 0, 1, true}, {{50, 0, 1, true}});
    seen.leftBound = function.LBound;
    DialogTypes::MacroValue off{};
    Play(10, off);  // the Cursors switch off
    return seen;
  };
  struct Case {
    const char* what;
    int32_t sourceChannel, daChannel;
    bool stimulusTree;
  };
  const Case missing[] = {
      {"no stimulus tree", 1, 1, false},
      {"no recording channel", 2, 1, true},
      {"no driving channel", 1, 2, true},
  };
  StimRootRecord* root = StimBase::State.DataFile.StimRoot;
  for (const Case& c : missing) {
    SCOPED_TRACE(c.what);
    trace->SourceChannel = c.sourceChannel;
    trace->DAChannel = c.daChannel;
    StimBase::State.DataFile.StimRoot = c.stimulusTree ? root : nullptr;
    const Seen seen = exercise();
    EXPECT_EQ(seen.measureText, "");
    EXPECT_DOUBLE_EQ(seen.measuredX, 0);
    EXPECT_EQ(seen.scanIndex, 0);
    EXPECT_DOUBLE_EQ(seen.leftBound, 0.25);
  }
  // With both channels found the same actions measure, scan and move.
  trace->SourceChannel = trace->DAChannel = 1;
  StimBase::State.DataFile.StimRoot = root;
  const Seen seen = exercise();
  EXPECT_NE(seen.measureText, "");
  EXPECT_DOUBLE_EQ(seen.measuredX, 40);
  EXPECT_EQ(seen.scanIndex, 42);
  EXPECT_DOUBLE_EQ(seen.leftBound, 0.5);
}

class LassoTest : public CursorTest {};

TEST_F(LassoTest, TheRectangleBecomesTheWindow) {
  auto& s = Setup::Settings;
  s.FixedYScale = true;
  Drag({0.25, 0.25, 1, true}, {{0.5, 0.5, 1, true}, {0.75, 0.75, 1, true}});
  EXPECT_DOUBLE_EQ(s.FixedXmin, 25);
  EXPECT_DOUBLE_EQ(s.FixedXmax, 75);
  EXPECT_DOUBLE_EQ(s.FixedYmin[1], -0.5);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 0.5);
  EXPECT_DOUBLE_EQ(s.FixedYmin[2], -1);  // only the selected trace
  EXPECT_FALSE(StimBase::State.ActionRunning);  // "lasso-ing" no longer shown
  EXPECT_NEAR(StimBase::State.TraceDisplay[1].XRight, 75, 1e-9);  // redrawn

  // Relative X window on page 1 and the display gain: the band 0.2..0.6 of
  // the height doubles... the gain by 1 / 0.4.
  s.FixedXWidth = false;
  s.FixedYScale = false;
  s.StartTime = 0;
  s.EndTime = 1;
  s.DispGain[1] = 1;
  s.DispOffset[1] = 0;
  Drag({0.1, 0.2, 1, true}, {{0.3, 0.6, 1, true}});
  EXPECT_NEAR(s.StartTime, 0.1, 1e-12);
  EXPECT_NEAR(s.EndTime, 0.3, 1e-12);
  EXPECT_NEAR(s.DispGain[1], 2.5, 1e-12);
  EXPECT_NEAR(s.DispOffset[1], 0.1, 1e-12);
}

// With stacked channels the zoom scales the master entry 0 that the
// channels are derived from: fixed range r = 2 from -1 zoomed to the band
// 0.25..0.75 gives -1 + 2 x 0.25 .. -1 + 2 x 0.75; the gain of the band
// 0.5..0.75 over two channels: shift f = (0.625 - 0.5) / 2, height
// a = 0.25 x 2, gain 1 / a = 2, offset 0 - f / 1.
TEST_F(LassoTest, StackedChannelsZoomTheMasterScaling) {
  auto& s = Setup::Settings;
  s.MultiChannels = 2;
  struct Case {
    const char* what;
    bool fixed;
    double y0, y1;
    double master[2];  // FixedYmin, FixedYmax or DispGain, DispOffset of entry 0
  };
  const Case cases[] = {
      {"fixed Y range", true, 0.25, 0.75, {-0.5, 0.5}},
      {"display gain", false, 0.5, 0.75, {2.0, -0.0625}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.FixedYScale = c.fixed;
    s.FixedXmin = 0;
    s.FixedXmax = 100;
    for (int i = 0; i <= 36; ++i) {
      s.FixedYmin[i] = -1;
      s.FixedYmax[i] = 1;
      s.DispGain[i] = 1;
      s.DispOffset[i] = 0;
    }
    OsciDialog::HandleMultiChannels();
    Drag({0.25, c.y0, 1, true}, {{0.75, c.y1, 1, true}});
    EXPECT_DOUBLE_EQ(s.FixedXmax, 75);
    if (c.fixed) {
      EXPECT_DOUBLE_EQ(s.FixedYmin[0], c.master[0]);
      EXPECT_DOUBLE_EQ(s.FixedYmax[0], c.master[1]);
      // Channel 1 (top) spans two ranges of 1 from -1.5, channel 2 from -0.5.
      EXPECT_DOUBLE_EQ(s.FixedYmin[1], -1.5);
      EXPECT_DOUBLE_EQ(s.FixedYmax[1], 0.5);
      EXPECT_DOUBLE_EQ(s.FixedYmin[2], -0.5);
      EXPECT_DOUBLE_EQ(s.FixedYmax[2], 1.5);
    } else {
      EXPECT_DOUBLE_EQ(s.DispGain[0], c.master[0]);
      EXPECT_DOUBLE_EQ(s.DispOffset[0], c.master[1]);
      EXPECT_DOUBLE_EQ(s.DispGain[1], 1.0);  // half of the master's gain
    }
  }
}

TEST_F(LassoTest, ModifiersAndShortPresses) {
  auto& s = Setup::Settings;
  s.FixedYScale = true;
  struct Case {
    const char* name;
    uint16_t state;
    double until;
    bool xZoomed, yZoomed, allZoomed;
  };
  const Case cases[] = {
      {"plain", 1, 1.0, true, true, false},
      {"released within half a second", 1, 0.3, false, false, false},
      {"caps lock: Y only", 4, 1.0, false, true, false},
      {"shift: every trace count", 2, 1.0, true, true, true},
      {"option cancels", 8, 1.0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.FixedXmin = 0;
    s.FixedXmax = 100;
    for (int i = 0; i <= 36; ++i) {
      s.FixedYmin[i] = -1;
      s.FixedYmax[i] = 1;
    }
    Drag({0.25, 0.25, 1, true}, {{0.75, 0.75, c.state, true}}, c.until);
    EXPECT_EQ(s.FixedXmax == 75, c.xZoomed);
    EXPECT_EQ(s.FixedYmax[1] == 0.5, c.yZoomed);
    EXPECT_EQ(s.FixedYmax[36] == 0.5, c.allZoomed);
  }
}

TEST_F(LassoTest, ScrollingLeftStopsAtTheFirstPage) {
  auto& s = Setup::Settings;
  s.FixedYScale = true;
  s.FixedXmin = 0;
  s.FixedXmax = 20;
  StimBase::State.PageNumber = 1.5;
  // Held outside the left edge for 3 s: a step every 0.2 s after 0.333 s.
  Drag({0.5, 0.5, 1, true}, {{-0.2, 0.5, 1, false}}, 3.0);
  EXPECT_GE(StimBase::State.PageNumber, 1.0);
  EXPECT_DOUBLE_EQ(s.FixedXmin, 0);
  // A quick press restores what the scroll steps changed.
  StimBase::State.PageNumber = 1.5;
  s.FixedXmax = 20;
  Drag({0.5, 0.5, 1, true}, {{-0.2, 1.2, 1, false}}, 0.4);
  EXPECT_DOUBLE_EQ(StimBase::State.PageNumber, 1.5);
  EXPECT_DOUBLE_EQ(s.FixedXmin, 0);
  EXPECT_DOUBLE_EQ(s.FixedXmax, 20);
  EXPECT_DOUBLE_EQ(s.FixedYmax[1], 1);
}

TEST_F(LassoTest, AutomaticYScalingOffersToSwitch) {
  auto& s = Setup::Settings;
  s.AutoYScaling = true;
  s.FixedYScale = false;
  Alert::QueueAnswers({2});  // "No"
  Drag({0.25, 0.25, 1, true}, {{0.75, 0.75, 1, true}});
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text,
            "You cannot change the Y-scale while \"Auto Y-scale\" is active. Would you like to switch to \"Fixed "
            "Y-scale\" and try again?");
  EXPECT_DOUBLE_EQ(s.FixedXmax, 100);
  EXPECT_TRUE(s.AutoYScaling);
}

// "Yes" switches to fixed scaling as the Display menu's "Fixed Y-scale"
// does: the menu's check marks follow.
TEST_F(LassoTest, YesSwitchesToFixedScalingAsTheMenuDoes) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(Shell::InitializeVariables());
  MenuProcs::ModuleInit();
  ModMenus::InitModule();
  TermWindow::InitModule();
  MainMenus::InitModule();
  ASSERT_FALSE(StimBase::AmplOnly);
  ASSERT_TRUE(MainMenus::InstallMenus());
  const int32_t d = MainMenus::DisplayMenu;
  auto checked = [d](const std::string& text) {
    for (int32_t i = 1; i <= ModMenus::CountItems(d); ++i) {
      char name[ModMenus::kNameLength] = {};
      ModMenus::GetItemText(d, i, name);
      if (text == name) return ModMenus::GetItemChecked(d, i);
    }
    ADD_FAILURE() << "no item " << text;
    return false;
  };
  s.AutoYScaling = true;
  s.FixedYScale = false;
  MainMenus::Update();
  ASSERT_TRUE(checked("Auto Y-scale"));
  Alert::QueueAnswers({1});  // "Yes"
  Drag({0.25, 0.25, 1, true}, {{0.75, 0.75, 1, true}});
  EXPECT_FALSE(s.AutoYScaling);
  EXPECT_TRUE(s.FixedYScale);
  EXPECT_FALSE(checked("Auto Y-scale"));
  EXPECT_TRUE(checked("Fixed Y-scale"));
  MainMenus::InitModule();
  TermWindow::InitModule();
  ModMenus::InitModule();
  Shell::List = nullptr;  // freed with the buffer heap
}

}  // namespace
