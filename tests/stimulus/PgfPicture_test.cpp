// The stimulus picture on the headless screen: which sweeps are drawn in
// which draw mode, the colours of marked segments, the lead, the holding
// after the sweeps, the zones beyond the output's range and the range of
// the coordinate system.
#include "stimulus/PgfPicture.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "tests/stimulus/StimTestSupport.h"
#include "ui/windows/Graphics.h"

namespace {

constexpr int kWidth = 300, kHeight = 200;

Setup::SettingsRecord::RGB Rgb(uint32_t rgb) {
  auto c = [&](int shift) { return static_cast<uint16_t>(((rgb >> shift) & 0xFF) * 0x101); };
  return Setup::SettingsRecord::RGB{c(16), c(8), c(0)};
}

class PictureTest : public StimTest {
 protected:
  static constexpr uint32_t kMain = 0x0000FF, kMarked = 0x00AA00 + 0x11, kDimmed = 0xAA00AA, kOther = 0x884400;
  // The standard colours as pixels.
  static uint32_t Px(const Graphics::RGBColor& c) {
    return (static_cast<uint32_t>(c.red >> 8) << 16) | (static_cast<uint32_t>(c.green >> 8) << 8) | (c.blue >> 8);
  }

  void SetUp() override {
    StimTest::SetUp();
    ToolkitScreen::ScreenConfig config;
    config.width = 800;
    config.height = 600;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ASSERT_TRUE(Graphics::Initialize());
    PgfPicture::ModuleInit();
    window_ = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(50, 60, 50 + kWidth, 60 + kHeight), "Picture", true,
                                         ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    ASSERT_NE(window_, nullptr);
    program_ = Graphics::NewProgramWindow(window_, nullptr, 1);
    ASSERT_NE(program_, nullptr);
    for (auto& c : Setup::Settings.TraceRGB) c = Rgb(kMain);
    for (auto& c : Setup::Settings.DimmedTraceRGB) c = Rgb(kDimmed);
    Setup::Settings.TraceRGB[2] = Rgb(kMarked);
    Setup::Settings.TraceRGB[4] = Rgb(kOther);
    Setup::Settings.GridRGB = Rgb(0x808080);
    Setup::Settings.GridXdigits = 6;  // the program's defaults
    Setup::Settings.GridYdigits = 6;
    kRed = Px(Graphics::Red);
    kYellow = Px(Graphics::Yellow);
    kGreen = Px(Graphics::Green);
    kMagenta = Px(Graphics::Magenta);
  }
  void TearDown() override {
    Graphics::DisposeProgramWindow(program_);
    ToolkitWindows::DisposeWindow(window_);
    ToolkitScreen::Stop();
    StimTest::TearDown();
  }
  Graphics::GraphicsWindow* Window() const { return program_->root; }
  // Pixels of exactly that colour in the window.
  int Count(uint32_t rgb) const {
    int n = 0;
    const ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(window_);
    for (int v = 0; v < kHeight; ++v)
      for (int h = 0; h < kWidth; ++h)
        n += ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) == rgb;
    return n;
  }
  void Draw(StimulationRecord* s, int32_t mode, int32_t active = 1) {
    CheckStim::ComputeStimFixed(s);
    PgfPicture::DrawMode(s, Chan(s, active), Window(), mode);
  }
  // Label characters: no control bytes (the engineering prefix of micro is 0xB5).
  static bool Printable(const std::vector<uint8_t>& d, size_t from, size_t n) {
    for (size_t k = from; k < from + n; ++k)
      if (d[k] < 0x20 || d[k] == 0x7F) return false;
    return true;
  }
  // Draws as Draw does, recording the window's drawing as a picture; the
  // texts drawn, in order.
  std::vector<std::string> DrawnTexts(StimulationRecord* s, int32_t mode) {
    const ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
    ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(window_));
    ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitTypes::MakeRect(0, 0, kWidth, kHeight));
    EXPECT_NE(pic, nullptr);
    Draw(s, mode);
    ToolkitDraw::ClosePicture();
    ToolkitDraw::SetPort(saved);
    std::vector<std::string> texts;
    if (pic == nullptr) return texts;
    // Long-text opcodes (0x0028: location, length byte, the characters) on
    // the opcodes' even offsets, after the 10-byte size and frame.
    const std::vector<uint8_t>& d = pic->data;
    for (size_t i = 10; i + 7 <= d.size(); i += 2) {
      if (d[i] != 0x00 || d[i + 1] != 0x28) continue;
      const size_t n = d[i + 6];
      if (i + 7 + n > d.size()) break;
      if (n == 0) continue;  // no text is recorded empty
      if (!Printable(d, i + 7, n)) continue;  // a point of another opcode that reads 0x0028
      texts.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(i + 7),
                         d.begin() + static_cast<std::ptrdiff_t>(i + 7 + n));
    }
    ToolkitDraw::KillPicture(pic);
    return texts;
  }

  // The texts drawn with the left edge of each (pixels from the window's left).
  std::vector<std::pair<std::string, int>> DrawnTextsAt(StimulationRecord* s, int32_t mode, int width, int height) {
    const ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
    ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(window_));
    ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitTypes::MakeRect(0, 0, width, height));
    EXPECT_NE(pic, nullptr);
    Draw(s, mode);
    ToolkitDraw::ClosePicture();
    ToolkitDraw::SetPort(saved);
    std::vector<std::pair<std::string, int>> texts;
    if (pic == nullptr) return texts;
    // Long text: 0x0028, the location (v, h: two 16-bit words), length byte, characters.
    const std::vector<uint8_t>& d = pic->data;
    for (size_t i = 10; i + 7 <= d.size(); i += 2) {
      if (d[i] != 0x00 || d[i + 1] != 0x28) continue;
      const size_t n = d[i + 6];
      if (i + 7 + n > d.size()) break;
      if (n == 0 || !Printable(d, i + 7, n)) continue;
      const int h = static_cast<int16_t>((d[i + 4] << 8) | d[i + 5]);
      texts.emplace_back(std::string(d.begin() + static_cast<std::ptrdiff_t>(i + 7),
                                     d.begin() + static_cast<std::ptrdiff_t>(i + 7 + n)),
                         h);
    }
    ToolkitDraw::KillPicture(pic);
    return texts;
  }

  ToolkitWindows::WindowRef window_ = nullptr;
  Graphics::ProgramWindow* program_ = nullptr;
  uint32_t kRed = 0, kYellow = 0, kGreen = 0, kMagenta = 0;
};

TEST_F(PictureTest, SweepsDrawnByModeAndFixedChannels) {
  StimulationRecord* s = AddSequence("IV");
  s->NumberSweeps = 10;
  Chan(s, 1)->RelevantYSegment = 3;
  Seg(Chan(s, 1), 2)->Voltage = -0.05;
  Seg(Chan(s, 1), 2)->DeltaVIncrement = 0.01;
  struct Case {
    int32_t mode;
    bool dimmed;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, true}, Case{4, false}}) {
    Draw(s, c.mode);
    EXPECT_EQ(Count(kDimmed) > 0, c.dimmed) << c.mode;
    EXPECT_GT(Count(kMain), 0) << c.mode;
    EXPECT_GT(Count(kMarked), 0) << "the relevant segment, mode " << c.mode;
  }
  // Without an increment the channel is fixed: one sweep in every mode.
  Seg(Chan(s, 1), 2)->DeltaVIncrement = 0.0;
  Draw(s, 0);
  EXPECT_EQ(Count(kDimmed), 0);
  EXPECT_GT(Count(kMain), 0);
  // Mode 6 leaves the item empty.
  Draw(s, 6);
  EXPECT_EQ(Count(kMain), 0);
}

TEST_F(PictureTest, ChannelsWithoutOutput) {
  StimulationRecord* s = AddSequence("N");
  Chan(s, 1)->DacKind = 0;
  Draw(s, 0);
  EXPECT_EQ(Count(kMain), 0);
  EXPECT_GT(Count(0x000000), 0) << "the text No D/A-output";
  // All channels: the other channel is drawn in its own colour, no text.
  ChannelRecord* other = AddChannel(s, 3);
  other->DacChannel = 1;
  Seg(other, 2)->Voltage = 0.5;
  Draw(s, 3);
  EXPECT_GT(Count(kOther), 0);
  EXPECT_EQ(Count(0x000000), 0);
}

TEST_F(PictureTest, MarkedSegmentsLeadAndHoldingAfter) {
  StimulationRecord* s = AddSequence("M");
  s->NumberSweeps = 3;
  ChannelRecord* c = Chan(s, 1);
  c->RelevantYSegment = 9;
  Seg(c, 1)->StoreKind = Stim::FirstSweep;
  Seg(c, 1)->Voltage = 0.02;
  Seg(c, 2)->Voltage = -0.04;
  Seg(c, 2)->DeltaVIncrement = 0.01;
  Seg(c, 3)->Voltage = 0.03;  // the sweeps end away from the holding level
  Draw(s, 0);
  EXPECT_GT(Count(kGreen), 0) << "first-sweep segment in sweep 1";
  EXPECT_GT(Count(kYellow), 0) << "holding after the last sweep";
  Draw(s, 2);
  EXPECT_EQ(Count(kGreen), 0) << "not drawn in the last sweep";
  Draw(s, 1);
  EXPECT_EQ(Count(kYellow), 0) << "the first of three sweeps is not the last";
  // Recording from segment 2 on: the lead before it is Yellow.
  Seg(c, 1)->StoreKind = Stim::Stored;
  s->DataStartSegment = 2;
  Draw(s, 1);
  EXPECT_GT(Count(kYellow), 1000);
}

TEST_F(PictureTest, NotStoredSegmentsTakeNoTime) {
  StimulationRecord* s = AddSequence("U");
  ChannelRecord* c = Chan(s, 1);
  Seg(c, 1)->StoreKind = Stim::NotStored;
  Seg(c, 1)->Duration = 0.05;
  Seg(c, 2)->Duration = 0.1;
  Seg(c, 2)->Voltage = 0.05;
  PgfPicture::Range r;
  ASSERT_TRUE(PgfPicture::GetRange(s, c, Window(), false, true, false, r));
  EXPECT_DOUBLE_EQ(r.length, 0.11) << "segments 2 and 3";
  Draw(s, 1);
  EXPECT_EQ(Count(kRed), 0) << "no marker at time 0";
  // A not-stored segment later in the sweep is marked.
  Seg(c, 3)->StoreKind = Stim::NotStored;
  Seg(c, 1)->StoreKind = Stim::Stored;
  AddSegment(s, c);
  Draw(s, 1);
  EXPECT_GT(Count(kRed), 0);
}

TEST_F(PictureTest, Ranges) {
  StimulationRecord* s = AddSequence("R");
  ChannelRecord* c = Chan(s, 1);
  PgfPicture::Range r;
  ASSERT_TRUE(PgfPicture::GetRange(s, c, Window(), false, false, false, r));
  EXPECT_DOUBLE_EQ(r.highest - r.lowest, 0.001) << "a flat channel";
  EXPECT_DOUBLE_EQ(r.top, r.highest + 0.03 * 0.001);
  EXPECT_DOUBLE_EQ(r.bottom, r.lowest - 0.03 * 0.001);
  EXPECT_DOUBLE_EQ(r.right, 1.03 * 0.03);
  EXPECT_DOUBLE_EQ(r.left, -0.03 * 0.03);
  // Scale marks widen the range to +-50 mV.
  ASSERT_TRUE(PgfPicture::GetRange(s, c, Window(), true, false, false, r));
  EXPECT_LE(r.lowest, -0.05);
  EXPECT_GE(r.highest, 0.05);
  // A continuous last segment adds at most a tenth of the length, drawn in
  // Magenta.
  Seg(c, 3)->SegmentClass = Stim::Continuous;
  Seg(c, 3)->Duration = 10.0;
  ASSERT_TRUE(PgfPicture::GetRange(s, c, Window(), false, false, false, r));
  const double T = StimDecode::PGF_CartoonLength(s);
  EXPECT_DOUBLE_EQ(r.length, 1.1 * T);
  Draw(s, 1);
  EXPECT_GT(Count(kMagenta), 0);
  // Digital outputs.
  c->DacKind = 3;
  ASSERT_TRUE(PgfPicture::GetRange(s, c, Window(), false, false, false, r));
  EXPECT_EQ(r.highest, 1.0);
  EXPECT_EQ(r.lowest, -1.0);
  // Without segments nothing is drawn.
  ChannelRecord* empty = AddChannel(s, 0);
  EXPECT_FALSE(PgfPicture::GetRange(s, empty, Window(), false, false, false, r));
}

// The template editor's picture (333 x 105 pixels) with "Labels Only": the
// scale bars' labels lie inside the time span, right of the left margin that
// the picture paints white after the labels, so none of their characters is
// covered (the label of the Y bar was cut to "...0mV").
TEST_F(PictureTest, ScaleBarLabelsAreNotCoveredByTheLeftMargin) {
  constexpr int kPictureWidth = 333, kPictureHeight = 105;
  Graphics::DisposeProgramWindow(program_);
  ToolkitWindows::DisposeWindow(window_);
  window_ = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(50, 60, 50 + kPictureWidth, 60 + kPictureHeight),
                                       "Picture", true, ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
  ASSERT_NE(window_, nullptr);
  program_ = Graphics::NewProgramWindow(window_, nullptr, 1);
  ASSERT_NE(program_, nullptr);
  Setup::Settings.PgfGridMode = 0;  // "Labels Only": scale bars
  struct Case {
    const char* name;
    double volts;
  };
  for (Case c : {Case{"0 mV", 0.0}, Case{"-60 mV", -0.06}, Case{"+-100 mV", 0.1}}) {
    SCOPED_TRACE(c.name);
    StimulationRecord* s = AddSequence(c.name);
    for (int32_t i = 1; i <= 3; ++i) Seg(Chan(s, 1), i)->Voltage = c.volts;
    if (c.volts > 0) Seg(Chan(s, 1), 1)->Voltage = -c.volts;
    const auto texts = DrawnTextsAt(s, 1, kPictureWidth, kPictureHeight);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].first.find("V"), std::string::npos) << texts[1].first;
    // Time 0 lies at 0.03 / 1.06 of the width; left of it is painted over.
    const double margin = kPictureWidth * 0.03 / 1.06;
    for (const auto& [text, left] : texts) EXPECT_GT(left, margin + 1) << text;
  }
}

TEST_F(PictureTest, ZonesBeyondTheOutputAndLabels) {
  StimulationRecord* s = AddSequence("Z");
  ChannelRecord* c = Chan(s, 1);
  Seg(c, 2)->Voltage = 11.0;
  // The scale bars: a tenth of the picture's time and of its 11 V range.
  EXPECT_EQ(DrawnTexts(s, 1), (std::vector<std::string>{"2.00ms", "1.00V"}));
  EXPECT_GT(Count(kRed), 0);
  Seg(c, 2)->Voltage = 10.0;
  Draw(s, 1);
  EXPECT_EQ(Count(kRed), 0);
  // Current clamp: the labels follow the current the output commands (100 V
  // give 100 x 1.03 nA; a tenth of that range is 10 n).
  c->AmplMode = 2;
  Seg(c, 2)->Voltage = 100.0;
  std::vector<std::string> texts = DrawnTexts(s, 1);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "10.0nV");
  // No labels: no label drawing.
  Setup::Settings.PgfGridMode = 3;
  EXPECT_TRUE(DrawnTexts(s, 1).empty());
}

TEST_F(PictureTest, TinyCyclesDrawAnEnvelope) {
  StimulationRecord* s = AddSequence("W");
  ChannelRecord* c = Chan(s, 1);
  c->SineKind = 2;
  c->SineCycle = 1e-9;
  c->SineAmplitude = 0.01;
  c->SquareKind = 2;
  c->SquareStep = 0.0;
  Seg(c, 1)->SegmentClass = Stim::Sine;
  Seg(c, 1)->Duration = 1.0;
  Seg(c, 2)->SegmentClass = Stim::Square;
  Seg(c, 2)->Duration = 1.0;
  const auto start = std::chrono::steady_clock::now();
  Draw(s, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GT(Count(kMain), 2000) << "the envelopes are filled";
  // Cycles that fit are drawn one by one.
  c->SineCycle = 0.1;
  Draw(s, 1);
  EXPECT_GT(Count(kMain), 0);
}

}  // namespace

// The picture's own label mode decides its labels, whatever the
// Oscilloscope's grid mode and channel stacking: "Grid + Labels" writes the
// grid's steps (" X: " and " Y: "), "Grid + Values" the values on the grid
// lines, in both units.
TEST_F(PictureTest, LabelModesAreThePicturesNotTheOscilloscopes) {
  StimulationRecord* s = AddSequence("G");
  Seg(Chan(s, 1), 2)->Voltage = 0.08;
  auto has = [](const std::vector<std::string>& texts, const char* part) {
    for (const std::string& t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  };
  for (int32_t pictureMode : {1, 2}) {
    for (int32_t osciMode : {0, 1, 2, 3}) {
      for (int32_t multi : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "picture " << pictureMode << ", oscilloscope " << osciMode << ", channels "
                                        << multi);
        Setup::Settings.PgfGridMode = static_cast<int8_t>(pictureMode);
        Setup::Settings.GridMode = static_cast<int8_t>(osciMode);
        Setup::Settings.MultiChannels = static_cast<int16_t>(multi);
        const std::vector<std::string> texts = DrawnTexts(s, 1);
        std::string all;
        for (const std::string& t : texts) all += "[" + t + "]";
        SCOPED_TRACE(all);
        if (pictureMode == 1) {
          EXPECT_TRUE(has(texts, "X:"));
          EXPECT_TRUE(has(texts, "Y:"));
        } else {
          EXPECT_FALSE(has(texts, "X:"));
          EXPECT_FALSE(has(texts, "Y:"));
          EXPECT_GE(texts.size(), 6u);
          EXPECT_TRUE(has(texts, "s"));
          EXPECT_TRUE(has(texts, "V"));
        }
      }
    }
  }
  Setup::Settings.MultiChannels = 1;
}
