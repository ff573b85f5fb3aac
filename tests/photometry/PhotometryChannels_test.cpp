// Photometry channels in stimulus sequences and their traces: the order and
// source checks with their texts, the compression that turns every
// excitation cycle into one point, the wavelength channel's output repair,
// the trace names and labels, and the ratio and calcium computation after a
// sweep and chunk by chunk.
#include <cmath>
#include "stimulus/PgfBase.h"
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "records/Vivero.h"
#include "tests/stimulus/StimTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using Photometry::Params;
using Vivero::TraceRecord;

// Fixture that builds both sides of a photometry recording: a stimulus sequence with a wavelength
// channel and its inputs, and a data tree with traces. Params, Setup::Settings and StimBase::State
// live outside the fixture and outlast a test, so SetUp assigns the photometry values anew. A test
// that adds traces must call MakeDataTree first, since AddTrace hangs them under sweep_.
class PhotometryChannelsTest : public StimTest {
 protected:
  // 0.1 ms per sample, so the 10 ms cycle of three segments is 100 samples and the 1 ms dead time
  // is 10. The compression figures expected below follow from these.
  static constexpr double kInterval = 1e-4;

  void SetUp() override {
    StimTest::SetUp();
    Photometry::ModuleInit();
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 4;
    Photometry::InitParams(Params, 4);
    // Assigned after InitParams, which fills the same record for kind 4.
    Params.DeadTime = 0.001;
    Photometry::GetTitle();
    Alert::ClearMessages();
  }
  void TearDown() override {
    // The tree exists only in tests that called MakeDataTree. The shared pointer to it is cleared
    // next, so that no later test finds a tree that was shut down.
    if (dataTree_ != nullptr) Tree::Shutdown(dataTree_);
    StimBase::State.DataFile.ViveroTree = nullptr;
    PhotometryPgf::Shutdown();
    Photometry::InitModule();
    StimTest::TearDown();
  }

  // A sequence whose channel 1 is the wavelength channel: a cycle of three
  // segments (3 ms at 340 nm, 5 ms at 380 nm, 2 ms resting), DA 1.
  StimulationRecord* PhotoSequence(const std::string& name, int32_t segments = 3) {
    StimulationRecord* s = AddSequence(name);
    s->SampleInterval = kInterval;
    ChannelRecord* wl = Chan(s, 1);
    wl->StimToDacFlags = CheckStim::kWavelength;
    wl->DacKind = 1;
    wl->DacChannel = 1;
    // The cycle length is stored apart from the number of segments in the tree. Some tests make
    // the two disagree to provoke the "requires at least" texts.
    wl->PhotoCycleSegments = segments;
    wl->PhotoCycles = 4;
    while (Tree::Entries(wl) < segments) AddSegment(s, wl);
    // Entries are counted from 1, so the index equal to the count is the last segment. Deleting
    // from the end leaves the earlier segments at their positions.
    while (Tree::Entries(wl) > segments) {
      void* last = Tree::Get(wl, Tree::Entries(wl));
      Tree::Delete(PoolTree(), last);
    }
    const double durations[3] = {0.003, 0.005, 0.002};
    const double volts[3] = {340, 380, 300};
    for (int32_t i = 1; i <= segments; ++i) {
      // The pattern repeats after three segments. With two segments the cycle is 3 ms + 5 ms and
      // the third wavelength is missing.
      Seg(wl, i)->Duration = durations[(i - 1) % 3];
      Seg(wl, i)->Voltage = volts[(i - 1) % 3];
    }
    return s;
  }
  // A photometry input of the kind, linked to channel 1.
  ChannelRecord* PhotoInput(StimulationRecord* s, int32_t kind) {
    ChannelRecord* c = AddChannel(s, 1);
    c->PhotoChannel = kind;
    c->LinkedChannel = 1;
    c->AdcKind = 1;
    return c;
  }

  // A data tree with one series and sweep; traces hold `n` points.
  void MakeDataTree() {
    dataTree_ = DefineTree(kViveroForm, "PhotoPul.KD");
    // The shared state has to point at the same tree as the fixture; TearDown undoes both.
    StimBase::State.DataFile.ViveroTree = dataTree_;
    void* root = Tree::Create(dataTree_, nullptr);
    void* group = Tree::Create(dataTree_, root);
    series_ = static_cast<Vivero::SeriesRecord*>(Tree::Create(dataTree_, group));
    sweep_ = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree_, series_));
  }
  // Appends a trace to the sweep that claims to come from input channel `source`. Without
  // `capacity` the buffer is exactly as long as the values; with a larger one there is room behind
  // the recorded points for a computation to continue into.
  TraceRecord* AddTrace(int32_t source, std::vector<float> values, int32_t capacity = -1) {
    auto* t = static_cast<TraceRecord*>(Tree::Create(dataTree_, sweep_));
    t->SourceChannel = source;
    // The fixture owns the samples and the record merely points at them. Elements of a list stay
    // in place when further traces are added.
    buffers_.push_back(std::move(values));
    std::vector<float>& b = buffers_.back();
    const int32_t count = static_cast<int32_t>(b.size());
    // Must come before DataPtr is taken, because resizing can move the samples. The filler -7
    // differs from the values the tests expect, so an unwritten point shows up.
    if (capacity > count) b.resize(static_cast<size_t>(capacity), -7.0f);
    t->DataPtr = b.data();
    // Counts the values passed in, not the enlarged buffer: 200 values with capacity 250 give a
    // DataCount of 200.
    t->DataPoints = t->DataCount = count;
    // Capacity is in bytes, four per float, while the counts are in points: 250 floats make 1000.
    t->DataCapacity = static_cast<int32_t>(b.size() * 4);
    return t;
  }

  Tree::TreeDescriptor* dataTree_ = nullptr;
  Vivero::SeriesRecord* series_ = nullptr;
  Vivero::SweepRecord* sweep_ = nullptr;
  std::list<std::vector<float>> buffers_;
};

TEST_F(PhotometryChannelsTest, TraceNames) {
  // Two numberings lead to the same image names: 11 and 36 both give Image_W1, 15 and 60 both
  // Image_Ca. Kinds outside the known ones, zero and negatives included, still give a text.
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Photo_W1"},  {3, "Photo_W3"},  {4, "Photo_R"},   {5, "Photo_Ca"},          {11, "Image_W1"},
      {15, "Image_Ca"}, {36, "Image_W1"}, {60, "Image_Ca"}, {6, "Unknown_Photomode"}, {0, "Unknown_Photomode"},
      {-4, "Unknown_Photomode"}};
  for (const auto& [kind, name] : cases) {
    char text[32] = {};
    Photometry::GetName(kind, text);
    EXPECT_STREQ(text, name) << kind;
  }
}

TEST_F(PhotometryChannelsTest, CompressionTakesTheSegmentAfterTheDeadTime) {
  StimulationRecord* s = PhotoSequence("Photo");
  ChannelRecord* w1 = PhotoInput(s, 1);
  ChannelRecord* w2 = PhotoInput(s, 2);
  ChannelRecord* r = PhotoInput(s, 4);
  ChannelRecord* ca = PhotoInput(s, 5);
  // The wavelength inputs must take this AD channel. Ratio and calcium are computed, so they get
  // kind 4 and channel 0 instead.
  Params.Adc1Signal = 6;
  char text[128] = {};
  struct Case {
    ChannelRecord* channel;
    int32_t factor, skip, offset;
    uint8_t adcKind;
    int16_t adcChannel;
    const char* unit;
  };
  // All factors are the cycle of 100 samples. W1 keeps 3 ms - 1 ms = 20 samples, so it skips 80;
  // its segment ends at sample 30, and 30 - 100 gives the offset -70. W2 keeps 5 ms - 1 ms = 40,
  // skips 60 and ends at sample 80, hence -20. Ratio and calcium have no segment of their own and
  // skip nothing.
  const Case cases[] = {
      {w1, 100, 80, -70, 1, 6, ""},
      {w2, 100, 60, -20, 1, 6, ""},
      {r, 100, 0, 0, 4, 0, ""},
      {ca, 100, 0, 0, 4, 0, "M"},
  };
  for (const Case& c : cases) {
    // Start from an impossible factor and a wrong unit, so that the expected values can only come
    // from the check.
    c.channel->CompressionFactor = -5;
    Strings::Assign(c.channel->AdcUnit, "x");
    ASSERT_TRUE(Photometry::ValidPhotoChannel(s, c.channel, false, text)) << text;
    EXPECT_EQ(c.channel->CompressionFactor, c.factor) << c.channel->PhotoChannel;
    EXPECT_EQ(c.channel->CompressionSkip, c.skip) << c.channel->PhotoChannel;
    EXPECT_EQ(c.channel->CompressionOffset, c.offset) << c.channel->PhotoChannel;
    EXPECT_EQ(c.channel->CompressionMode, 3);
    EXPECT_EQ(c.channel->AdcKind, c.adcKind);
    EXPECT_EQ(c.channel->AdcChannel, c.adcChannel);
    EXPECT_STREQ(c.channel->AdcUnit, c.unit);
    EXPECT_EQ(c.channel->LinkedChannel, 1);
  }
}

TEST_F(PhotometryChannelsTest, OrderAndSourceFailuresWithTheirTexts) {
  struct Case {
    const char* what;
    std::vector<int32_t> kinds;  // inputs after the wavelength channel; the last is checked
    int32_t segments;
    bool wavelengthFlag;
    const char* text;
  };
  // In the second case the ratio is the input being checked: W1 and W2 both exist, yet their order
  // makes it fail. In the third the cycle itself is consistent with its two segments, but W3 needs
  // a third one.
  const Case cases[] = {
      {"calcium first", {5}, 3, true, "Preceding \"Photo_W2\" channel not found!"},
      {"W2 before W1", {2, 1, 4}, 3, true, "\"Photo_W1\" channel must precede \"Photo_W2\"!"},
      {"W3 of two segments", {3}, 2, true, "The stimulus has 2 segments but \"Photo_W3\" requires at least 3."},
      {"no wavelength channel", {1}, 3, false, "DA channel with activated \"use for Photometry\" not found!"},
  };
  for (const Case& c : cases) {
    StimulationRecord* s = PhotoSequence(c.what, c.segments);
    if (!c.wavelengthFlag) Chan(s, 1)->StimToDacFlags = 0;
    ChannelRecord* last = nullptr;
    for (int32_t k : c.kinds) last = PhotoInput(s, k);
    // A marker value: a failed check must leave the compression as it was.
    last->CompressionFactor = 77;
    char text[128] = {};
    EXPECT_FALSE(Photometry::ValidPhotoChannel(s, last, true, text)) << c.what;
    EXPECT_STREQ(text, c.text) << c.what;
    EXPECT_EQ(last->CompressionFactor, 77) << c.what;
  }
  // Too few segments for the cycle: the mode's text.
  StimulationRecord* s = PhotoSequence("short", 3);
  // The tree still holds three segments; only the stored cycle length asks for five.
  Chan(s, 1)->PhotoCycleSegments = 5;
  ChannelRecord* w1 = PhotoInput(s, 1);
  char text[128] = {};
  EXPECT_FALSE(Photometry::ValidPhotoChannel(s, w1, true, text));
  EXPECT_STREQ(text, "Photometry: The stimulus has 3 segments but requires at least 5.");
  // Not a photometry channel: nothing to check.
  EXPECT_TRUE(Photometry::ValidPhotoChannel(s, Chan(s, 1), true, text));
}

// A cycle without a valid length must not leave a compression factor of 0
// (or any below 1) behind: the check fails with the cycle's text.
TEST_F(PhotometryChannelsTest, AnInvalidCycleFailsTheCheckAndKeepsTheCompression) {
  struct Case {
    const char* what;
    double firstDuration;
    const char* text;
  };
  // The first segment lasts exactly the 1 ms dead time. Equality already fails, as no sample would
  // be left to average.
  const Case cases[] = {
      {"segment within the dead time", 0.001, "Photometry stimulus: segment must be longer than dead time!"},
  };
  for (const Case& c : cases) {
    StimulationRecord* s = PhotoSequence(c.what);
    Seg(Chan(s, 1), 1)->Duration = c.firstDuration;
    ChannelRecord* w1 = PhotoInput(s, 1);
    w1->CompressionFactor = 33;
    char text[128] = {};
    EXPECT_FALSE(Photometry::ValidPhotoChannel(s, w1, false, text)) << c.what;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(w1->CompressionFactor, 33);
  }
  // A cycle shorter than one sample: refused, not a factor of 0.
  StimulationRecord* s = PhotoSequence("tiny", 3);
  // With one second per sample the 10 ms cycle is 0.01 samples, which would round to a factor of
  // 0.
  s->SampleInterval = 1.0;
  Params.DeadTime = -2.0;  // lets the short segments through the dead-time rule
  ChannelRecord* w1 = PhotoInput(s, 1);
  w1->CompressionFactor = 33;
  char text[128] = {};
  EXPECT_FALSE(Photometry::ValidPhotoChannel(s, w1, false, text));
  EXPECT_EQ(w1->CompressionFactor, 33);
  EXPECT_NE(std::string(text).find("shorter than one sample interval"), std::string::npos) << text;
}

TEST_F(PhotometryChannelsTest, WrongOutputOfTheWavelengthChannelIsRepaired) {
  StimulationRecord* s = PhotoSequence("out");
  ChannelRecord* wl = Chan(s, 1);
  // PhotoSequence put the wavelength channel on DA 1, so asking for DA 2 makes the two disagree.
  Params.DacFilter = 2;
  char text[128] = {};
  // The call that repairs the output still returns false with a text; the same call repeated then
  // passes. A caller can't take false to mean that the record is unchanged.
  EXPECT_FALSE(Photometry::ValidStimChannel(wl, text));
  EXPECT_STREQ(text, "Photometry: Incorrect DA-channel!");
  EXPECT_EQ(wl->DacKind, 1);
  EXPECT_EQ(wl->DacChannel, 2);
  EXPECT_TRUE(Photometry::ValidStimChannel(wl, text)) << text;

  // Kind 3 drives digital lines rather than a DA channel, so the expected output becomes kind 2,
  // channel 0.
  Photometry::InitParams(Params, 3);
  EXPECT_FALSE(Photometry::ValidStimChannel(wl, text));
  EXPECT_EQ(wl->DacKind, 2);
  EXPECT_EQ(wl->DacChannel, 0);
  EXPECT_TRUE(Photometry::ValidStimChannel(wl, text));

  wl->PhotoCycleSegments = 4;
  EXPECT_FALSE(Photometry::ValidStimChannel(wl, text));
  EXPECT_STREQ(text, "Photometry: The stimulus has 3 segments but requires at least 4.");
  wl->StimToDacFlags = 0;
  EXPECT_FALSE(Photometry::ValidStimChannel(wl, text));
  // The buffer still held the previous message, so the empty text shows that it is cleared when
  // the channel isn't a wavelength channel at all.
  EXPECT_STREQ(text, "");
}

TEST_F(PhotometryChannelsTest, MakingAPhotometryChannel) {
  StimulationRecord* s = PhotoSequence("make");
  ChannelRecord* wl = Chan(s, 1);
  wl->PhotoCycleSegments = 0;  // no photometry properties yet
  ChannelRecord* input = AddChannel(s, 1);
  input->LinkedChannel = 1;
  // A wavelength channel with no cycle length receives default properties, here two segments per
  // cycle and an adaptation length of 1, along with the input becoming W1.
  ASSERT_TRUE(Photometry::SetPhotoChannel(s, input, 1, true));
  EXPECT_EQ(input->PhotoChannel, 1);
  EXPECT_EQ(wl->PhotoCycleSegments, 2);
  EXPECT_EQ(wl->PhotoAdaptLength, 1);
  EXPECT_TRUE(PhotometryPgf::InPgfExtension) << "the parameters dialog opens for fresh properties";
  PhotometryPgf::DoCancel();

  // A second W1 is refused with the alert.
  ChannelRecord* other = AddChannel(s, 1);
  Alert::ClearMessages();
  // `input` already is W1 of this sequence. The refusal leaves the new input at kind 0.
  EXPECT_FALSE(Photometry::SetPhotoChannel(s, other, 1, true));
  EXPECT_EQ(other->PhotoChannel, 0);
  EXPECT_FALSE(Alert::Messages().empty());

  // A refused check puts the input and the source back.
  const int32_t cycles = wl->PhotoCycles;
  // Calcium would end up with AD kind 4 and channel 0, so these values tell a restored input from
  // one left half converted.
  other->AdcChannel = 5;
  other->AdcKind = 1;
  EXPECT_FALSE(Photometry::SetPhotoChannel(s, other, 5, true));  // no W2 before it
  EXPECT_EQ(other->PhotoChannel, 0);
  EXPECT_EQ(other->AdcChannel, 5);
  EXPECT_EQ(other->AdcKind, 1);
  EXPECT_EQ(wl->PhotoCycles, cycles);
  // Kind 6 is the first number after calcium and names no photometry mode.
  EXPECT_FALSE(Photometry::SetPhotoChannel(s, other, 6, true));
}

TEST_F(PhotometryChannelsTest, TraceLabels) {
  MakeDataTree();
  StimulationRecord* s = PhotoSequence("labels");
  PhotoInput(s, 1);
  // W3 is deliberately added before W2, so the label has to follow the input's kind and not its
  // position among the channels.
  PhotoInput(s, 3);
  ChannelRecord* w2 = PhotoInput(s, 2);
  ChannelRecord* r = PhotoInput(s, 4);
  struct Case {
    ChannelRecord* channel;
    const char* label;
  };
  const Case cases[] = {{Chan(s, 2), "W340"}, {w2, "W380"}, {Chan(s, 3), "W300"}, {r, "Ratio"}};
  for (const Case& c : cases) {
    // Each trace claims source channel 2, yet the labels differ: they come from the channel handed
    // to FillTraceFields.
    TraceRecord* t = AddTrace(2, {});
    Photometry::FillTraceFields(series_, sweep_, t, s, c.channel);
    EXPECT_STREQ(t->Label, c.label);
  }
  // A segment left at the resting wavelength, or at a pool parameter, is
  // labelled with the wavelength it played.
  auto* second = static_cast<StimSegmentRecord*>(Tree::Get(Chan(s, 1), 2));
  second->VoltageSource = 1;
  TraceRecord* resting = AddTrace(3, {});
  Photometry::FillTraceFields(series_, sweep_, resting, s, w2);
  EXPECT_EQ(std::string(resting->Label), "W" + std::to_string(static_cast<int>(std::lround(Photometry::GetResting()))));
  // Keeps the line above from passing merely because the resting wavelength is zero.
  EXPECT_NE(std::string(resting->Label), "W0");
  ASSERT_NE(PgfBase::PgfPoolRoot, nullptr);
  PgfBase::PgfPoolRoot->ParamValues[0][2] = 405;  // p3
  // Source 4 picks up p3, so the label must show 405 and not the 380 still stored in the segment.
  second->VoltageSource = 4;
  TraceRecord* parameter = AddTrace(3, {});
  Photometry::FillTraceFields(series_, sweep_, parameter, s, w2);
  EXPECT_STREQ(parameter->Label, "W405");
  second->VoltageSource = 0;
  // The ratio starts between the centres of segments 1 and 2.
  TraceRecord* t = AddTrace(5, {});
  Photometry::FillTraceFields(series_, sweep_, t, s, r);
  // Segment 1 is centred at 1.5 ms and segment 2 at 3 + 2.5 = 5.5 ms, so the ratio starts at 3.5
  // ms. The dead time doesn't shift these centres.
  EXPECT_NEAR(t->XStart, 0.5 * (0.0015 + 0.0055), 1e-12);
  EXPECT_EQ(t->YRange, 10.024);
  // A wavelength trace without its segment is just "W".
  void* third = Tree::Get(Chan(s, 1), 3);
  Tree::Delete(PoolTree(), third);
  TraceRecord* w3 = AddTrace(3, {});
  Photometry::FillTraceFields(series_, sweep_, w3, s, Chan(s, 3));
  EXPECT_STREQ(w3->Label, "W");
}

TEST_F(PhotometryChannelsTest, RatioAndCalciumFromTheWavelengthTraces) {
  MakeDataTree();
  StimulationRecord* s = PhotoSequence("ratio");
  PhotoInput(s, 1);  // channel 2
  PhotoInput(s, 2);  // channel 3
  ChannelRecord* r = PhotoInput(s, 4);
  ChannelRecord* ca = PhotoInput(s, 5);
  // The lengths differ on purpose: a ratio needs both wavelengths, so the shorter trace limits the
  // result to 90 points. The divisor falls from 2.0 to 1.11 and never reaches zero.
  std::vector<float> a(100), b(90);
  for (int i = 0; i < 100; ++i) a[i] = 1.0f + 0.01f * i;
  for (int i = 0; i < 90; ++i) b[i] = 2.0f - 0.01f * i;
  AddTrace(2, a);
  AddTrace(3, b);
  TraceRecord* ratio = AddTrace(4, std::vector<float>(100, 0.0f));
  // `count` goes in as the number of points wanted and comes back as the number computed.
  int32_t count = 100;
  Photometry::ComputePhotoTraces(s, r, series_, sweep_, ratio, count, true);
  ASSERT_EQ(count, 90);
  for (int i = 0; i < 90; ++i) EXPECT_EQ(ratio->DataPtr[i], a[i] / b[i]) << i;

  Params.Kd = 2e-7;
  Params.Rmin = 0.4;
  // Taken in double from the same floats, so that Rmax - R is exactly zero at point 10 and the
  // division gives infinity. A quotient rounded to float could miss Rmax slightly and give a large
  // finite value.
  Params.Rmax = static_cast<double>(a[10]) / static_cast<double>(b[10]);  // point 10 saturates
  TraceRecord* calcium = AddTrace(5, std::vector<float>(100, 0.0f));
  count = 100;
  Photometry::ComputePhotoTraces(s, ca, series_, sweep_, calcium, count, true);
  ASSERT_EQ(count, 90);
  for (int i = 0; i < 90; ++i) {
    const double rr = double(a[i]) / double(b[i]);
    // Kd * (R - Rmin) / (Rmax - R): point 0 has R = 0.5 and Rmax is about 0.579, giving about
    // 2.53e-7. Beyond point 10 R exceeds Rmax and the results are negative; they are expected
    // unclamped.
    const float expected = static_cast<float>(2e-7 * (rr - 0.4) / (Params.Rmax - rr));
    if (i == 10)
      EXPECT_TRUE(std::isinf(calcium->DataPtr[i]));
    else
      EXPECT_EQ(calcium->DataPtr[i], expected) << i;
  }
  // The constants in effect are stored with the series.
  EXPECT_STREQ(series_->AuxParams[3].Name, "PhotoCa_Kd");
  EXPECT_EQ(series_->AuxValues[3], 2e-7);
  EXPECT_STREQ(series_->AuxParams[5].Name, "PhotoCa_Rmax");
}

TEST_F(PhotometryChannelsTest, ChunkedRatioContinuesWhereTheTraceEnds) {
  MakeDataTree();
  StimulationRecord* s = PhotoSequence("chunks");
  PhotoInput(s, 1);
  PhotoInput(s, 2);
  ChannelRecord* r = PhotoInput(s, 4);
  std::vector<float> a(250, 3.0f), b(250, 2.0f);
  AddTrace(2, a);
  AddTrace(3, b);
  // 200 points are already computed while the wavelength traces have grown to 250. The capacity
  // leaves room for the 50 that are due.
  TraceRecord* ratio = AddTrace(4, std::vector<float>(200, 9.0f), 250);
  // A count of 0 asks for whatever is new: the computation starts at the trace's DataCount and
  // runs to the end of the inputs, 250 - 200 = 50.
  int32_t count = 0;
  Photometry::ComputePhotoTraces(s, r, series_, sweep_, ratio, count, true);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(ratio->DataPtr[199], 9.0f) << "points before stay";
  for (int i = 200; i < 250; ++i) EXPECT_EQ(ratio->DataPtr[i], 1.5f) << i;
}

TEST_F(PhotometryChannelsTest, MissingWavelengthTraceIsReportedAndNothingComputed) {
  MakeDataTree();
  StimulationRecord* s = PhotoSequence("missing");
  PhotoInput(s, 1);
  PhotoInput(s, 2);
  ChannelRecord* r = PhotoInput(s, 4);
  // Channel 2 carries W1. Channel 3, the W2 input, gets no trace, so the ratio lacks its divisor.
  AddTrace(2, std::vector<float>(10, 1.0f));
  TraceRecord* ratio = AddTrace(4, std::vector<float>(10, 5.0f));
  // Lines noted earlier must not satisfy the search below.
  NotebookCapture::ClearLines();
  int32_t count = 10;
  Photometry::ComputePhotoTraces(s, r, series_, sweep_, ratio, count, true);
  // The target keeps its old values rather than being zeroed.
  EXPECT_EQ(ratio->DataPtr[0], 5.0f);
  bool found = false;
  for (const auto& l : NotebookCapture::Lines())
    if (l.alert && l.text == "Photometry: Photo_W2 trace not found") found = true;
  EXPECT_TRUE(found);
  EXPECT_STREQ(series_->AuxParams[0].Name, "") << "no parameters stored";
}

TEST_F(PhotometryChannelsTest, BackgroundIsSubtractedFromTheLastPoints) {
  MakeDataTree();
  StimulationRecord* s = PhotoSequence("bg");
  ChannelRecord* w2 = PhotoInput(s, 2);
  Params.Background2 = 0.25;
  TraceRecord* t = AddTrace(2, std::vector<float>(10, 1.0f));
  // Of ten points the last four are new, so indices 6 to 9 become 1 - 0.25 = 0.75. The first six
  // must stay: subtracting over the whole trace for each chunk would take the background off older
  // points again.
  int32_t count = 4;
  Photometry::ComputePhotoTraces(s, w2, series_, sweep_, t, count, true);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t->DataPtr[i], 1.0f);
  for (int i = 6; i < 10; ++i) EXPECT_EQ(t->DataPtr[i], 0.75f);
  // The background in effect is stored with the series, in the slot after the first wavelength's.
  EXPECT_STREQ(series_->AuxParams[1].Name, "Photo2_Background");
  EXPECT_EQ(series_->AuxValues[1], 0.25);
}

}  // namespace
