// The cycle queries of photometry and imaging sequences and the expansion
// of a photometry wavelength channel into its cycles before a series: the
// cycle length with its failures, time positions, frames per cycle, the
// adapted number of cycles (none for a cycle of no length), and the copied
// cycles with the linked inputs.
#include <string>
#include <vector>

#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "tests/stimulus/StimTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

using Photometry::Params;

class PhotometryPgfTest : public StimTest {
 protected:
  void SetUp() override {
    StimTest::SetUp();
    Photometry::ModuleInit();
    PhotometryPgf::ModuleInit();
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 4;
    Photometry::InitParams(Params, 4);
    Params.DeadTime = 0.001;
    Alert::ClearMessages();
  }
  void TearDown() override {
    Photometry::InitModule();
    StimTest::TearDown();
  }
  // Channel 1 of a new sequence made the adapting wavelength channel (bit
  // `bit`) of `n` segments per cycle with the given durations; channel 2, an
  // ordinary output, lasts `length` seconds.
  StimulationRecord* Sequence(const std::vector<double>& durations, int32_t n, uint16_t bit, double length) {
    StimulationRecord* s = AddSequence("Photo" + std::to_string(++count_));
    s->SampleInterval = 1e-4;
    ChannelRecord* wl = Chan(s, 1);
    wl->StimToDacFlags = bit;
    wl->DacKind = 1;
    wl->PhotoCycleSegments = n;
    wl->PhotoAdaptLength = 1;
    while (Tree::Entries(wl) < static_cast<int32_t>(durations.size())) AddSegment(s, wl);
    while (Tree::Entries(wl) > static_cast<int32_t>(durations.size())) {
      void* last = Tree::Get(wl, Tree::Entries(wl));
      Tree::Delete(PoolTree(), last);
    }
    for (size_t i = 0; i < durations.size(); ++i) {
      Seg(wl, static_cast<int32_t>(i) + 1)->Duration = durations[i];
      Seg(wl, static_cast<int32_t>(i) + 1)->Voltage = 300.0 + 10.0 * static_cast<double>(i);
    }
    ChannelRecord* other = AddChannel(s, 1);
    other->DacKind = 1;
    other->DacChannel = 2;
    other->OwnSegTime = true;  // not on channel 1's timing
    Seg(other, 1)->Duration = length;
    return s;
  }
  int count_ = 0;
};

TEST_F(PhotometryPgfTest, CycleLengthAndItsFailures) {
  struct Case {
    const char* what;
    std::vector<double> durations;
    int32_t n;
    bool ok;
    double length;
    const char* text;
  };
  const Case cases[] = {
      {"three segments", {0.003, 0.005, 0.002}, 3, true, 0.010, ""},
      {"cycle beyond the segments", {0.003, 0.005}, 3, false, 0.0, "Photometry stimulus: too few segments."},
      {"segment 2 within the dead time", {0.003, 0.0011, 0.002}, 3, false, 0.0,
       "Photometry stimulus: segment must be longer than dead time!"},
      {"segment 3 may be short", {0.003, 0.005, 0.0001}, 3, true, 0.0081, ""},
  };
  for (const Case& c : cases) {
    StimulationRecord* s = Sequence(c.durations, c.n, CheckStim::kWavelength, 0.1);
    double length = -1;
    char text[128] = {};
    EXPECT_EQ(PhotometryPgf::GetCycleLength(s, Chan(s, 1), false, length, text), c.ok) << c.what;
    if (c.ok) {
      EXPECT_NEAR(length, c.length, 1e-12) << c.what;
    }
    EXPECT_STREQ(text, c.text) << c.what;
  }
  EXPECT_TRUE(Alert::Messages().empty()) << "no report asked";
  // With report: increments and scan rates are cleared with a line each.
  StimulationRecord* s = Sequence({0.003, 0.005, 0.002}, 3, CheckStim::kWavelength, 0.1);
  Seg(Chan(s, 1), 2)->DeltaTIncrement = 0.001;
  Seg(Chan(s, 1), 3)->ScanRate = 2.0;
  double length = 0;
  NotebookCapture::ClearLines();
  EXPECT_TRUE(PhotometryPgf::GetCycleLength(s, Chan(s, 1), true, length));
  EXPECT_EQ(Seg(Chan(s, 1), 2)->DeltaTIncrement, 0.0);
  EXPECT_EQ(Seg(Chan(s, 1), 3)->ScanRate, 0.0);
  EXPECT_EQ(NotebookCapture::Lines().size(), 2u);
}

TEST_F(PhotometryPgfTest, TimePositionsFramesAndRounding) {
  StimulationRecord* s = Sequence({0.003, 0.005, 0.002}, 3, CheckStim::kWavelength, 0.1);
  EXPECT_NEAR(PhotometryPgf::GetTimePosition(s, Chan(s, 1), 1), 0.0015, 1e-12);
  EXPECT_NEAR(PhotometryPgf::GetTimePosition(s, Chan(s, 1), 3), 0.009, 1e-12);
  EXPECT_EQ(PhotometryPgf::GetTimePosition(s, Chan(s, 1), 4), 0.0);

  // Exposures (segments 3, 6, 9) count only beyond half a sample interval.
  StimulationRecord* cam = Sequence({0.01, 0.001, 0.004, 0.001, 0.001, 0.00004, 0.001, 0.001, 0.003, 0.001}, 9,
                                    CheckStim::kCameraTrigger, 0.1);
  EXPECT_EQ(PhotometryPgf::GetFramesPerCycle(cam, Chan(cam, 1)), 2);
  EXPECT_EQ(PhotometryPgf::GetFramesPerCycle(s, nullptr), 0) << "no camera channel";

  const std::pair<double, double> rounding[] = {{0.00004, 0.0}, {0.00016, 0.0002}, {0.00024, 0.0002}, {1e9, 2147483647.0 * 1e-4}};
  for (const auto& [x, expected] : rounding) EXPECT_NEAR(PhotometryPgf::RoundToSampleInterval(s, x), expected, 1e-12) << x;
}

// A cycle of no length cannot be repeated to fill the sweep: no cycles,
// not a division by zero.
TEST_F(PhotometryPgfTest, AdaptedCyclesAndACycleOfNoLength) {
  StimulationRecord* s = Sequence({0.003, 0.005, 0.002}, 3, CheckStim::kWavelength, 0.1);
  EXPECT_EQ(PhotometryPgf::GetMaxCycles(s, Chan(s, 1)), 10);
  EXPECT_EQ(Chan(s, 1)->PhotoCycles, 10);
  Chan(s, 1)->PhotoAdaptLength = 0;
  Chan(s, 1)->PhotoCycles = 4;
  EXPECT_EQ(PhotometryPgf::GetMaxCycles(s, Chan(s, 1)), 4);

  Setup::Settings.PhotoKind = 0;
  Setup::Settings.ImagingKind = 5;
  StimulationRecord* zero = Sequence(std::vector<double>(10, 0.0), 9, CheckStim::kCameraTrigger, 1.0);
  EXPECT_EQ(PhotometryPgf::GetMaxCycles(zero, Chan(zero, 1)), 0);
  char message[128] = {};
  EXPECT_FALSE(PhotometryPgf::ExpandPhotoChannel(PoolTree(), zero, Chan(zero, 1), message));
  EXPECT_STREQ(message, "Expand Photo/Imaging channel: too few cycles defined.");
  EXPECT_EQ(Tree::Entries(Chan(zero, 1)), 10) << "no segments made";
  Setup::Settings.ImagingKind = 0;
}

TEST_F(PhotometryPgfTest, ExpansionCopiesTheFirstCycleAndLinksTheInputs) {
  StimulationRecord* s = Sequence({0.003, 0.005, 0.002}, 3, CheckStim::kWavelength, 0.04);
  ChannelRecord* w1 = AddChannel(s, 1);
  w1->DacKind = 0;  // an input only: its emission trace
  w1->PhotoChannel = 1;
  w1->LinkedChannel = 2;  // wrong: found by the search in the pool
  char message[128] = {};
  ASSERT_TRUE(PhotometryPgf::ExpandPhotoStimuli(PoolTree(), s, true, message)) << message;
  ChannelRecord* wl = Chan(s, 1);
  ASSERT_EQ(Tree::Entries(wl), 12);
  for (int32_t p = 1; p <= 12; ++p) {
    EXPECT_EQ(Seg(wl, p)->Voltage, 300.0 + 10.0 * ((p - 1) % 3)) << p;
    EXPECT_EQ(Seg(wl, p)->Duration, Seg(wl, (p - 1) % 3 + 1)->Duration) << p;
  }
  EXPECT_EQ(w1->LinkedChannel, 1);
  EXPECT_EQ(w1->CompressionFactor, 100);

  // A shorter sweep shortens the channel again.
  Seg(Chan(s, 2), 1)->Duration = 0.02;
  ASSERT_TRUE(PhotometryPgf::ExpandPhotoStimuli(PoolTree(), s, true, message)) << message;
  EXPECT_EQ(Tree::Entries(wl), 6);

  // An input that fails its check fails the expansion with its text.
  ChannelRecord* ca = AddChannel(s, 1);
  ca->PhotoChannel = 5;
  EXPECT_FALSE(PhotometryPgf::ExpandPhotoStimuli(PoolTree(), s, true, message));
  EXPECT_STREQ(message, "Preceding \"Photo_W2\" channel not found!");

  // Neither mode: nothing to do.
  Setup::Settings.PhotoKind = 0;
  EXPECT_TRUE(PhotometryPgf::ExpandPhotoStimuli(PoolTree(), s, true, message));
}

}  // namespace

namespace {

// Imaging sequences built from their parameters: a grating monochromator
// (resting 280 nm, dead time 2 ms) and a 1 ms sample interval.
class ImagingBuilderTest : public PhotometryPgfTest {
 protected:
  void SetUp() override {
    PhotometryPgfTest::SetUp();
    Setup::Settings.PhotoKind = 0;
    Setup::Settings.ImagingKind = 1;
    Photometry::InitParams(Params, 1);
    PhotometryPgf::InitImaging();
  }
  StimulationRecord* Empty() {
    StimulationRecord* s = AddSequence("Img" + std::to_string(++count_));
    s->SampleInterval = 1e-3;
    return s;
  }
  static ChannelRecord* Role(StimulationRecord* s, uint16_t bit) {
    ChannelRecord* c = nullptr;
    int32_t position = 0;
    PhotometryPgf::GetTargetDASource(s, bit, c, position);
    return c;
  }
  static std::vector<double> Durations(ChannelRecord* c) {
    std::vector<double> out;
    for (int32_t n = 1; n <= 10; ++n) out.push_back(Seg(c, n) != nullptr ? Seg(c, n)->Duration : -1.0);
    return out;
  }
};

TEST_F(ImagingBuilderTest, CycleLayoutByExposuresReadoutAndCycleTime) {
  struct Case {
    const char* what;
    bool overlap;
    double e1, e2, e3, readout, cycle;
    std::vector<double> camera;  // segments 1..10
  };
  const Case cases[] = {
      // Overlap readout, one exposure: G1 = R - E1 - D; G3 takes the rest of the cycle.
      {"one exposure", true, 0.010, 0, 0, 0.050, 0.1, {0.005, 0.002, 0.010, 0.038, 0, 0, 0, 0, 0, 0.050}},
      // A requested cycle shorter than the parts leaves G3 as computed (0 here).
      {"short cycle", true, 0.010, 0, 0, 0.050, 0.01, {0.005, 0.002, 0.010, 0.038, 0, 0, 0, 0, 0, 0}},
      // Two exposures with overlap: G1 = R - E2 - D2, G2 = R2 - E1 - D1 (no third).
      {"two exposures", true, 0.010, 0.020, 0, 0.050, 0.2, {0.005, 0.002, 0.010, 0.028, 0.002, 0.020, 0.038, 0, 0, 0.1}},
      // Without overlap: G = R - D; without a third exposure its readout is 0.
      {"no overlap", false, 0.010, 0.020, 0, 0.050, 0, {0.005, 0.002, 0.010, 0.048, 0.002, 0.020, 0.048, 0, 0, 0}},
      // A readout below one sample rounds to 0: only the requested cycle fills G3.
      {"no readout", true, 0.010, 0, 0, 0.0004, 0.1, {0.005, 0.002, 0.010, 0, 0, 0, 0, 0, 0, 0.088}},
  };
  for (const Case& c : cases) {
    PhotometryPgf::DoEnableOverlapReadout(c.overlap);
    StimulationRecord* s = Empty();
    ASSERT_TRUE(PhotometryPgf::SetImagingParameters(s, 340, 380, 0, 0.005, c.e1, c.e2, c.e3, c.readout, c.cycle,
                                                    false, 3, 2, 1, 0, true, true))
        << c.what;
    ChannelRecord* camera = Role(s, CheckStim::kCameraTrigger);
    ASSERT_NE(camera, nullptr) << c.what;
    const std::vector<double> got = Durations(camera);
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(got[i], c.camera[i], 1e-12) << c.what << " segment " << i + 1;
    EXPECT_EQ(camera->PhotoCycleSegments, 9);
    EXPECT_EQ(camera->StimToDacFlags, CheckStim::kCameraTrigger);
  }
  // Reading back gives the readout of the one-exposure case again.
  PhotometryPgf::DoEnableOverlapReadout(true);
  StimulationRecord* s = Empty();
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(s, 340, 0, 0, 0.005, 0.010, 0, 0, 0.050, 0.1, true, 3, 2, 1, 7,
                                                  true, true));
  PhotometryPgf::ImagingParams p;
  ASSERT_TRUE(PhotometryPgf::GetImagingParameters(s, false, p));
  EXPECT_NEAR(p.readout, 0.050, 1e-12);
  EXPECT_NEAR(p.cycle, 0.1, 1e-12);
  EXPECT_EQ(p.wavelength[0], 340);
  EXPECT_EQ(p.wavelength[1], 280) << "W2 rests without a second exposure";
  EXPECT_EQ(p.wavelength[2], 280);
  EXPECT_EQ(p.rows, 7);
  EXPECT_TRUE(p.adapt);
}

TEST_F(ImagingBuilderTest, WavelengthChannelFollowsTheCamera) {
  StimulationRecord* s = Empty();
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(s, 340, 380, 0, 0.005, 0.010, 0.020, 0, 0.050, 0.2, false, 3, 2,
                                                  1, 0, true, true));
  ChannelRecord* wl = Role(s, CheckStim::kWavelength);
  ASSERT_NE(wl, nullptr);
  // The gaps longer than the dead time rest at 280 nm.
  const double expected[10] = {280, 340, 340, 280, 380, 380, 280, 280, 280, 280};
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(Seg(wl, n)->Voltage, expected[n - 1]) << n;
  EXPECT_EQ(wl->DacKind, 1);
  EXPECT_EQ(wl->DacChannel, Params.DacFilter);
  // The camera trigger is digital bit 0: level 1.
  ChannelRecord* camera = Role(s, CheckStim::kCameraTrigger);
  EXPECT_EQ(camera->DacKind, 3);
  EXPECT_EQ(Seg(camera, 3)->Voltage, 1.0);
  EXPECT_EQ(Seg(camera, 2)->Voltage, 0.0);
  // Without new wavelengths the segments keep theirs.
  Seg(wl, 3)->Voltage = 350;
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(s, 999, 999, 0, 0.005, 0.010, 0.020, 0, 0.050, 0.2, false, 3, 2,
                                                  1, 0, false, true));
  EXPECT_EQ(Seg(wl, 3)->Voltage, 350);
  // Without wavelength control no wavelength channel is made.
  Setup::Settings.ImagingKind = 5;
  StimulationRecord* bare = Empty();
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(bare, 340, 0, 0, 0, 0.010, 0, 0, 0.050, 0.1, false, 3, 1, 1, 0,
                                                  true, true));
  EXPECT_EQ(Role(bare, CheckStim::kWavelength), nullptr);
}

TEST_F(ImagingBuilderTest, RefusedExposuresChangeNothing) {
  struct Case {
    double e1, e2, e3;
    const char* alert;
  };
  const Case cases[] = {
      {0.0004, 0.01, 0, "Imaging: Exposure Time 1 must be > zero!"},
      {0.010, 0, 0.01, "Imaging: Exposure Time 3 cannot be > zero, if Exposure Time 2 = zero!"},
  };
  for (const Case& c : cases) {
    StimulationRecord* s = Empty();
    const int32_t channels = Tree::Entries(s);
    Alert::ClearMessages();
    EXPECT_FALSE(PhotometryPgf::SetImagingParameters(s, 340, 380, 0, 0, c.e1, c.e2, c.e3, 0.05, 0.1, false, 3, 1, 1,
                                                     0, true, true));
    ASSERT_EQ(Alert::Messages().size(), 1u);
    EXPECT_EQ(Alert::Messages()[0], c.alert);
    EXPECT_EQ(Tree::Entries(s), channels);
    Alert::ClearMessages();
    EXPECT_FALSE(PhotometryPgf::SetImagingParameters(s, 340, 380, 0, 0, c.e1, c.e2, c.e3, 0.05, 0.1, false, 3, 1, 1,
                                                     0, true, false));
    EXPECT_TRUE(Alert::Messages().empty()) << "no report asked";
  }
}

TEST_F(ImagingBuilderTest, RoiChannelsAndTheirLimits) {
  Params.CreateRatio = Params.CreateCa = true;
  StimulationRecord* s = Empty();
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(s, 340, 380, 0, 0.005, 0.010, 0.020, 0, 0.050, 0.2, false, 2, 9,
                                                  1, 0, true, true));
  ChannelRecord* camera = Role(s, CheckStim::kCameraTrigger);
  EXPECT_EQ(camera->RoiCount, 6) << "at most six ROIs";
  char message[128] = {};
  ASSERT_TRUE(PhotometryPgf::ExpandImaging(s, message)) << message;
  // Exposures 1 and 2 with ratio and calcium: kinds 11, 12, 14, 15 per ROI.
  std::vector<int32_t> kinds;
  for (int32_t i = 1; i <= Tree::Entries(s); ++i)
    if (Photometry::IsImagingChannel(Chan(s, i))) kinds.push_back(Chan(s, i)->AdcChannel);
  ASSERT_EQ(kinds.size(), 24u);
  EXPECT_EQ(kinds[0], 31);
  EXPECT_EQ(kinds[1], 32);
  EXPECT_EQ(kinds[2], 34);
  EXPECT_EQ(kinds[3], 35);
  EXPECT_EQ(kinds[6], 39) << "ROI 2's ratio";
  EXPECT_EQ(kinds[23], 60);
  EXPECT_EQ(Tree::Entries(camera), 1 + 2 * 9);

  // Removing keeps channel 1 and the camera channel that records an input,
  // without its role and with one segment.
  PhotometryPgf::RemoveImaging(s);
  for (int32_t i = 1; i <= Tree::Entries(s); ++i) EXPECT_FALSE(Photometry::IsImagingChannel(Chan(s, i))) << i;
  EXPECT_EQ(Role(s, CheckStim::kCameraTrigger), nullptr);
  EXPECT_EQ(Role(s, CheckStim::kWavelength), nullptr);
  EXPECT_GE(Tree::Entries(s), 1);
}

TEST_F(ImagingBuilderTest, ThirtyTwoChannelsLeaveNoRoom) {
  // Every channel has an output: no camera channel can be added.
  StimulationRecord* full = Empty();
  while (Tree::Entries(full) < 32) AddChannel(full, 1);
  for (int32_t i = 1; i <= 32; ++i) Chan(full, i)->DacKind = 1;
  Alert::ClearMessages();
  EXPECT_FALSE(PhotometryPgf::SetImagingParameters(full, 340, 0, 0, 0, 0.010, 0, 0, 0.05, 0.1, false, 2, 1, 1, 0,
                                                   true, true));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Creating imaging channel failed: too many channels");
  EXPECT_EQ(Tree::Entries(full), 32);

  // Every channel records another input: no ROI channel can be added.
  StimulationRecord* inputs = Empty();
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(inputs, 340, 0, 0, 0.005, 0.010, 0, 0, 0.05, 0.1, false, 2, 1, 1,
                                                  0, true, true));
  while (Tree::Entries(inputs) < 32) AddChannel(inputs, 1);
  for (int32_t i = 1; i <= 32; ++i) {
    Chan(inputs, i)->AdcKind = 1;
    Chan(inputs, i)->PhotoChannel = 0;
  }
  char message[128] = {};
  EXPECT_FALSE(PhotometryPgf::ExpandImaging(inputs, message));
  EXPECT_STREQ(message, "Append ROI: creating too many channels,");
}

TEST_F(ImagingBuilderTest, SettingsFromTheImagingApplication) {
  EXPECT_TRUE(PhotometryPgf::IsOverlapReadout);
  EXPECT_EQ(PhotometryPgf::binningCount, 5);
  EXPECT_STREQ(PhotometryPgf::binningLabel[0], "      1");
  EXPECT_STREQ(PhotometryPgf::binningLabel[4], "      5");
  const std::pair<int32_t, int32_t> counts[] = {{0, 1}, {-3, 1}, {3, 3}, {9, 5}};
  for (const auto& [given, kept] : counts) {
    PhotometryPgf::UpdateBinningModes(given);
    EXPECT_EQ(PhotometryPgf::binningCount, kept) << given;
  }
  PhotometryPgf::SetBinningLabel(2, "binning 4x4", 11);
  EXPECT_STREQ(PhotometryPgf::binningLabel[2], "binning");
  PhotometryPgf::SetBinningLabel(5, "x", 1);
  PhotometryPgf::SetBinningLabel(-1, "x", 1);
  EXPECT_STREQ(PhotometryPgf::binningLabel[4], "      5");
}

}  // namespace
