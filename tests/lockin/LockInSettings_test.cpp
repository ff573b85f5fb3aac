// The lock-in settings section (its keys and defaults, validation at start),
// the 96-byte series block and the filter models against their closed forms.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "config/SetupFile.h"
#include "tests/lockin/LockInTestSupport.h"

namespace {

// SetUp of the shared fixture changes the mode, calibration and manual corrections after
// InitModules, so a test that looks at defaults must call InitModules again before it reads or
// writes them.
class LockInSettingsTest : public LockInTest {
 protected:
  // The section written by the settings pass, one "key value" line each.
  std::vector<std::string> Written() {
    const std::string path = dir_ + "/lockin.set";
    IOBase::ByteFile file{};
    EXPECT_TRUE(IOBytes::Open(Strings::CStr::Z(path.c_str()), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file));
    // ProcessSettings gets no file argument: it works on the file bound here, so this call must
    // come between Open and ProcessSettings.
    TextFile::InitVariables(file, true);
    EXPECT_TRUE(LockIn::ProcessSettings(true));
    // Closed before the stream below opens the same path, so that the text read back is complete.
    EXPECT_TRUE(IOBytes::Close(file));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      // rfind with start position 0 can match only at the beginning of the line, so this is a
      // "starts with" test; lines with another prefix are dropped.
      if (l.rfind("LockIn_", 0) == 0) lines.push_back(l);
    }
    return lines;
  }
};

TEST_F(LockInSettingsTest, FiftyNineKeysInTheirOrderWithTheDefaults) {
  LockIn::InitModules();
  const std::vector<std::string> lines = Written();
  // An ASSERT, not an EXPECT: the loop below indexes expected[] by the number of lines, and a 60th
  // line would read past the array.
  ASSERT_EQ(lines.size(), 59u);
  const char* const expected[] = {
      "LockIn_ID",           "LockIn_CalibSequence", "LockIn_IntAttenuation", "LockIn_IntPhase",
      "LockIn_ManualPhaseShift", "LockIn_Cycle",     "LockIn_Interval",       "LockIn_SamplingOffset",
      "LockIn_ReadChannel",  "LockIn_WriteFlag",     "LockIn_Calibration",    "LockIn_LMode",
      "LockIn_AmplType",     "LockIn_QorF2Bandw",    "LockIn_QorF2Freq",      "LockIn_QorStimFiltOn",
      "LockIn_QorAmpl",      "LockIn_QorF2Resp",     "LockIn_QorF1",          "LockIn_QorMux",
      "LockIn_QorGain",      "LockIn_YRange_CM",     "LockIn_YRange_GM",      "LockIn_YRange_GS",
      "LockIn_YRange_RealY", "LockIn_YRange_ImagY",  "LockIn_YRange_DC",      "LockIn_YRange_CV",
      "LockIn_YRange_GP",    "LockIn_YRange_AdmitY", "LockIn_YRange_RealZ",   "LockIn_YRange_ImagZ",
      "LockIn_YRange_ImpZ",  "LockIn_YRange_Phase",  "LockIn_CreateCM",       "LockIn_CreateGM",
      "LockIn_CreateGS",     "LockIn_CreateRealY",   "LockIn_CreateImagY",    "LockIn_CreateDC",
      "LockIn_CreateAvg",    "LockIn_CreateCV",      "LockIn_CreateGP",       "LockIn_CreateAdmitY",
      "LockIn_CreateRealZ",  "LockIn_CreateImagZ",   "LockIn_CreateImpZ",     "LockIn_CreatePhase",
      "LockIn_AmplifierSet", "LockIn_Vrev",          "LockIn_Skip",           "LockIn_SetVrev",
      "LockIn_SetSkip",      "LockIn_PhaseRange180", "LockIn_ParentTrace",    "LockIn_ManualAttenuation",
      "LockIn_TotPhaseShift", "LockIn_TotAttenuation", "LockIn_PointsToAverage"};
  for (size_t i = 0; i < lines.size(); ++i) {
    // Compares the key part only, as the rest of the line is the value; a new key in the middle
    // shifts every later index and fails from there on.
    EXPECT_EQ(lines[i].substr(0, std::strlen(expected[i])), expected[i]) << i;
  }
  auto value = [&](const std::string& key) {
    for (const std::string& l : lines) {
      // The character after the key must be a blank, a tab or the end of the line, so a key that
      // is merely the start of a longer one ("LockIn_Create" against "LockIn_CreateCM") does not
      // match.
      if (l.rfind(key, 0) == 0 && (l.size() == key.size() || l[key.size()] == ' ' || l[key.size()] == '\t')) {
        std::string v = l.substr(key.size());
        // If nothing but separators follows the key, the search gives npos and the erase empties
        // the string, so a key without a value yields "".
        v.erase(0, v.find_first_not_of(" \t="));
        return v;
      }
    }
    // Tells a missing key apart from a key with an empty value.
    return std::string("?");
  };
  EXPECT_EQ(value("LockIn_ID"), "\"LockIn2\"");
  EXPECT_EQ(value("LockIn_CreateCM"), "TRUE");
  EXPECT_EQ(value("LockIn_AmplifierSet"), "-1") << "all 16 bits, as the codec writes a set";
  EXPECT_EQ(value("LockIn_QorMux"), "5");
  EXPECT_EQ(value("LockIn_ReadChannel"), "-1");
  // Looks for the number inside the value, so other text around it does not matter; the whole
  // value is printed on failure.
  EXPECT_NE(value("LockIn_YRange_CM").find("4.000000000000000E-11"), std::string::npos) << value("LockIn_YRange_CM");
}

TEST_F(LockInSettingsTest, ValidationAtStartAndWhenSwitchedOn) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // Each row sets up a stored section and what start-up should leave of it. An attenuation of 0 or
  // below becomes 1.0. Parent trace 3 is cleared under a measured calibration but kept under a
  // manual one. A foreign ID or another amplifier type discards the section: 0.7 becomes 1.0 and
  // parent trace 2 becomes 0.
  struct Case {
    const char* id;
    bool sameAmplifier;
    double manualAttenuation;
    char parentTrace;
    uint8_t calibration;
    bool defaults;
    double attenuationAfter;
    char parentAfter;
  } cases[] = {
      {"LockIn2", true, 0.0, 3, LockInCalc::CalMeasured, false, 1.0, 0},
      {"LOCK9.15", true, -2.0, 3, LockInCalc::CalManual, false, 1.0, 3},
      {"LockIn2", true, 0.7, 0, LockInCalc::CalManual, false, 0.7, 0},
      {"LockIn2", false, 0.7, 2, LockInCalc::CalManual, true, 1.0, 0},
      {"Other", true, 0.7, 2, LockInCalc::CalManual, true, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Starts each case from the defaults, so nothing left by the previous row can decide the
    // result.
    LockIn::InitModules();
    Strings::Assign(Strings::Str(s.ID, sizeof s.ID), Strings::CStr::Z(c.id));
    // The cast wraps 255 + 1 to 0, so the type differs from the active amplifier for any value of
    // ActiveAmpl.
    s.AmplType = c.sameAmplifier ? Setup::Settings.ActiveAmpl : static_cast<uint8_t>(Setup::Settings.ActiveAmpl + 1);
    s.ManualAttenuation = c.manualAttenuation;
    s.ParentTrace = c.parentTrace;
    s.Calibration = c.calibration;
    // Mux 9 and the on-cell mode below differ from the defaults 5 and off, so they show whether
    // the section was kept or replaced.
    s.Qor.Mux = 9;
    s.LMode = LockInCalc::ModeOnCell;
    LockInCalc::Initialize(false);
    EXPECT_EQ(s.ManualAttenuation, c.attenuationAfter);
    EXPECT_EQ(s.ParentTrace, c.parentAfter);
    EXPECT_EQ(s.Qor.Mux, c.defaults ? 5 : 9);
    EXPECT_EQ(s.LMode, c.defaults ? LockInCalc::ModeOff : LockInCalc::ModeOnCell) << "start-up keeps the mode";
    // The ID is a fixed-size field, so strnlen bounds the read even if no terminating zero fits.
    // Both accepted IDs must survive unchanged.
    if (!c.defaults) { EXPECT_EQ(std::string(s.ID, strnlen(s.ID, sizeof s.ID)), c.id); }
  }
  // Switched on with a model-9/10 amplifier: Sine + DC.
  LockIn::InitModules();
  // The amplifier kind is a global that the lock-in fixture's TearDown does not restore itself, so
  // it is put back at the end; the EXPECTs in between do not leave the test early.
  const uint8_t kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kQor9;
  LockInCalc::Initialize(true);
  EXPECT_EQ(s.LMode, LockInCalc::ModeSineDC);
  EXPECT_TRUE(LockInCalc::ExtendedFields);
  Amplifier::AmplifierKind = kind;
}

TEST_F(LockInSettingsTest, AmplifierByNameOrOldKind) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  Strings::Assign(s.AmplName, "no such amplifier");
  s.AmplBoard = 'D';
  s.AmplType = 1;
  // The name goes before the stored type: an unknown name gives type 10 and clears the board,
  // although type 1 was set.
  LockIn::ToRAM();
  EXPECT_EQ(s.AmplType, 10);
  EXPECT_EQ(s.AmplBoard, 0);
  // Without a name: the kind gives the name.
  s.AmplName[0] = 0;
  s.AmplType = 0;
  LockIn::ToRAM();
  char expected[32] = {};
  // Built from the type as ToRAM left it, so the check is that name and type agree, not that the
  // type is still 0.
  Amplifier::ToAmplifierName(s.AmplType, 0, expected);
  EXPECT_STREQ(s.AmplName, expected);
  // Needed because two empty strings would also pass the comparison above.
  EXPECT_NE(s.AmplName[0], 0);
  // The name found again.
  const uint8_t kind = s.AmplType;
  // The name from the step before is still in place; the stale type 7 must give way to the type
  // that name stands for.
  s.AmplType = 7;
  LockIn::ToRAM();
  EXPECT_EQ(s.AmplType, kind);
}

TEST_F(LockInSettingsTest, PotentiostatDefaults) {
  // Set before InitModules, because the defaults are chosen there from the program kind.
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  LockIn::InitModules();
  const LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  EXPECT_EQ(s.LMode, LockInCalc::ModeSpectroscopy);
  EXPECT_EQ(s.Calibration, LockInCalc::CalManual);
  EXPECT_TRUE(s.PhaseRange180);
  EXPECT_FALSE(s.CreateCM);
  EXPECT_TRUE(s.CreateRealY && s.CreateImagY);
  // Restored before TearDown, which runs InitModules again and would otherwise load the
  // potentiostat defaults.
  StimBase::ProgramKind = StimBase::KindAcquisition;
}

TEST_F(LockInSettingsTest, SetYrangeByKindLeavesAvgAlone) {
  Vivero::TraceRecord t{};
  for (int32_t kind = 0; kind <= 15; ++kind) {
    t.SourceNumber = static_cast<int16_t>(kind);
    // A marker value, set anew on every pass so that a range assigned for one kind cannot be
    // mistaken for the next.
    t.YRange = -7.0;
    LockInCalc::SetYrange(&t);
    // 0 and 15 lie outside the result kinds 1 to 14. Kind 7 is the average, which has a Create key
    // but no YRange key, so there is no range to apply.
    const bool unchanged = kind == 0 || kind == 7 || kind == 15;
    EXPECT_EQ(t.YRange == -7.0, unchanged) << kind;
  }
  t.SourceNumber = LockIn::KindGS;
  LockInCalc::SetYrange(&t);
  EXPECT_EQ(t.YRange, 4e-7);
}

TEST_F(LockInSettingsTest, ParentTraceRules) {
  Vivero::TraceRecord t{};
  t.TraceCount = 2;
  t.SourceChannel = 1;
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalMeasured;
  EXPECT_FALSE(LockInCalc::IsParentTrace(seq_, &t)) << "not from a current monitor";
  t.DataKind = 8;
  EXPECT_TRUE(LockInCalc::IsParentTrace(seq_, &t));
  // With a trace number set, only the trace with that TraceCount qualifies: 3 rejects this trace,
  // whose count is 2, and 2 accepts it. At 0, as before, the number puts no limit on the choice.
  s.ParentTrace = 3;
  EXPECT_FALSE(LockInCalc::IsParentTrace(seq_, &t));
  s.ParentTrace = 2;
  EXPECT_TRUE(LockInCalc::IsParentTrace(seq_, &t));
  // The current-monitor bit and the matching trace number would both accept this trace, so the
  // rejection comes from its being marked as a lock-in result.
  t.DataKind = 4 | 8;
  t.SourceNumber = LockIn::KindCM;
  EXPECT_FALSE(LockInCalc::IsParentTrace(seq_, &t)) << "a result trace is never a parent";
  t.DataKind = 0;
  t.SourceNumber = 0;
  s.ParentTrace = 0;
  // Under a manual calibration the link decides instead of the monitor bits: DataKind is 0 from
  // here to the end of the test.
  s.Calibration = LockInCalc::CalManual;
  // Channel 1 of the fixture's sequence links to itself, but its AdcKind is 1, not 4, so it does
  // not count as a lock-in entry.
  EXPECT_FALSE(LockInCalc::IsParentTrace(seq_, &t)) << "no lock-in entry links to channel 1";
  ChannelRecord* entry = AddChannel(seq_, 0);
  entry->AdcKind = 4;
  entry->AdcChannel = LockIn::KindCM;
  entry->LinkedChannel = 1;
  EXPECT_TRUE(LockInCalc::IsParentTrace(seq_, &t));
}

// With a measured or calculated calibration the input is the monitor that
// answers the stimulus: the current monitor in voltage clamp, the voltage
// monitor (the potential under the injected current) in current clamp.
TEST_F(LockInSettingsTest, ParentTraceIsTheMonitorOfTheRecordingMode) {
  const struct {
    uint8_t mode;       // recording mode of the trace (4 C-Clamp)
    uint16_t dataKind;  // bit 3 current monitor, bit 4 voltage monitor
    bool parent;
  } cases[] = {
      {3, 8, true}, {3, 16, false}, {3, 0, false},
      {4, 16, true}, {4, 8, false}, {4, 0, false},
  };
  // No trace number is set, so the outcome rests on the monitor bit and the recording mode alone.
  LockInCalc::LockInPtr->ParentTrace = 0;
  for (uint8_t calibration : {LockInCalc::CalMeasured, LockInCalc::CalCalculated}) {
    LockInCalc::LockInPtr->Calibration = calibration;
    for (const auto& c : cases) {
      Vivero::TraceRecord t{};
      t.SourceChannel = 1;
      t.RecordingMode = c.mode;
      t.DataKind = c.dataKind;
      EXPECT_EQ(LockInCalc::IsParentTrace(seq_, &t), c.parent)
          << "calibration " << int(calibration) << ", mode " << int(c.mode) << ", kind " << c.dataKind;
    }
  }
}

// The block against the bytes written out here; read back in both byte
// orders. The reserved bytes are written as zero.
TEST_F(LockInSettingsTest, SeriesBlockInBothByteOrders) {
  LockIn::LockInSeriesParams p{};
  // All seven reals are distinct and exact in binary, so exchanged fields show up and the byte
  // comparisons need no tolerance.
  p.IntPhase = 12.5;
  p.IntAttenuation = 0.875;
  p.PLPhase = -3.25;
  p.PLFactorD = 2.0;
  p.PLFactorF = 4.0;
  p.TotPhaseShift = 45.0;
  p.TotAttenuation = 1.5;
  p.MeasuredValid = true;
  p.PLPhaseValid = false;
  p.LMode = 2;
  p.Calibration = 1;
  const double reals[7] = {12.5, 0.875, -3.25, 2.0, 4.0, 45.0, 1.5};
  // Eight lead bytes, then the area: reals at offsets 0 to 55, MeasuredValid at 64, PLPhaseValid
  // at 65 (left 0), LMode at 66, Calibration at 67, the rest zero. Only the reals depend on byte
  // order, so only they are reversed.
  auto image = [&](bool swapped) {
    std::vector<uint8_t> bytes(8 + 96, 0);
    for (int32_t k = 0; k < 7; ++k) {
      uint8_t b[8];
      std::memcpy(b, &reals[k], 8);
      if (swapped) std::reverse(b, b + 8);
      std::memcpy(bytes.data() + 8 + 8 * k, b, 8);
    }
    bytes[8 + 64] = 1;
    bytes[8 + 66] = 2;
    bytes[8 + 67] = 1;
    return bytes;
  };
  std::vector<uint8_t> written(8 + 96, 0xEE);
  // The buffer and direction are set here, and ProcessParams then serves for both writing and
  // reading. Its argument 8 is where the area starts, so the area ends exactly at the buffer's
  // last byte (8 + 96 = 104).
  Bytes::InitProcs(written.data(), static_cast<int64_t>(written.size()), Bytes::ModeWrite);
  LockIn::ProcessParams(p, 8);
  EXPECT_FALSE(Bytes::CodecFailed());
  std::vector<uint8_t> expected = image(false);
  // Written over 0xEE: the reserved bytes are cleared, the bytes before the
  // area are not touched.
  std::fill(expected.begin(), expected.begin() + 8, 0xEE);
  EXPECT_EQ(written, expected);
  for (bool swapped : {false, true}) {
    std::vector<uint8_t> bytes = image(swapped);
    LockIn::LockInSeriesParams back{};
    Bytes::InitProcs(bytes.data(), static_cast<int64_t>(bytes.size()),
                     swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
    LockIn::ProcessParams(back, 8);
    EXPECT_FALSE(Bytes::CodecFailed());
    // Compares the whole record, including what no single EXPECT names; both records therefore
    // start from {}.
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0) << swapped;
  }
  // The codec was last pointed at a vector that is gone once the loop ends, so it is initialised
  // again before anything else uses it.
  Bytes::InitModule();
}

TEST_F(LockInSettingsTest, StoreParamsFromTheCalibrationInForce) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.IntPhase = 7.0;
  s.IntAttenuation = 0.9;
  s.TotPhaseShift = 3.0;
  s.TotAttenuation = 2.0;
  s.LMode = LockInCalc::ModeOnCell;
  s.Calibration = LockInCalc::CalMeasured;
  LockInCalc::CriticalParams.MeasuredValid = true;
  LockInCalc::CriticalParams.PLPhaseValid = true;  // but the mode is not Piecewise Linear
  LockIn::StoreValues(1);
  // A reference into the fixture's state record for series 1, so the checks after the second
  // StoreValues see the new contents.
  const LockIn::LockInSeriesParams& b = state_->LockInParams;
  EXPECT_TRUE(b.MeasuredValid);
  EXPECT_EQ(b.IntPhase, 7.0);
  EXPECT_EQ(b.IntAttenuation, 0.9);
  EXPECT_FALSE(b.PLPhaseValid);
  EXPECT_EQ(b.TotAttenuation, 2.0);
  EXPECT_EQ(b.LMode, LockInCalc::ModeOnCell);
  // The setting still holds 7.0; without a valid measurement StoreValues must store 0 in its
  // place.
  LockInCalc::CriticalParams.MeasuredValid = false;
  LockIn::StoreValues(1);
  EXPECT_EQ(b.IntPhase, 0.0);
  LockIn::StoreValues(7);  // no such series: nothing happens
}

// ---- filter models ----

constexpr double kDeg = 57.29577951308233;

// A plain TEST without the fixture: the filter functions get all they need as arguments.
TEST(LockInFilters, ClosedFormsAtTheirReferencePoints) {
  // Nothing at zero frequency.
  EXPECT_EQ(LockInCalc::BesselPhase4P(0), 0.0);
  EXPECT_EQ(LockInCalc::BesselAtt4P(0), 1.0);
  EXPECT_EQ(LockInCalc::ButterworthPhase(0), 0.0);
  EXPECT_EQ(LockInCalc::ButterworthAtt(0), 1.0);
  EXPECT_EQ(LockInCalc::GeneralPhase(1e4, 1e-10, 1e-9, 1e-6, 0), 0.0);
  EXPECT_EQ(LockInCalc::GeneralAtt(1e4, 1e-10, 1e-9, 1e-6, 0), 1.0);
  for (int32_t set = 0; set <= 3; ++set) {
    // Starting values that no check accepts, so an output left unassigned fails.
    double ph = -1, att = -1;
    LockInCalc::BesselPhaseAndAtt5P(0, set, ph, att);
    EXPECT_EQ(ph, 0.0);
    EXPECT_EQ(att, 1.0);
  }
  // At x = 1 the 1 - x^2 part of both sections vanishes and only the damping terms 1.848 and 0.765
  // remain, giving about 0.707, the 3 dB point.
  EXPECT_NEAR(LockInCalc::ButterworthAtt(1), 1.0 / (1.848 * 0.765), 1e-15);
  // x = 1: a = 1/1.432, b = 1/1.606.
  const double a = 1 / 1.432, b = 1 / 1.606;
  // The section angles are about 69.05 and 51.61 degrees, 120.7 in all.
  EXPECT_NEAR(LockInCalc::BesselPhase4P(1), kDeg * (std::atan(1.916 * a / (1 - a * a)) + std::atan(1.241 * b / (1 - b * b))),
              1e-12);
  // Above 1.432 the first section's term turns negative: no quadrant fix.
  const double x = 2.0, a2 = x / 1.432, b2 = x / 1.606;
  // At x = 2 both denominators are negative, so each arctangent falls to about -70.4 degrees and
  // the sum is about -140.8, not the continuous 219.2. Code that uses this phase has to expect the
  // jump.
  EXPECT_NEAR(LockInCalc::BesselPhase4P(x),
              kDeg * (std::atan(1.916 * a2 / (1 - a2 * a2)) + std::atan(1.241 * b2 / (1 - b2 * b2))), 1e-12);
  EXPECT_LT(LockInCalc::BesselPhase4P(x), 0.0);
  // tau 0: the second-order term alone.
  const double r = 1e4, c1 = 2e-10, c2 = 4.7e-10, f = 5000, w = 2 * M_PI * f;
  // About 0.9907 with these values. The damping term 2 r c1 w, about 0.126, holds c1 but not c2,
  // so exchanging the two unequal capacitors would change both results: about 7.23 degrees and a
  // gain of 1.0013.
  const double u = 1 - r * r * c1 * c2 * w * w;
  EXPECT_NEAR(LockInCalc::GeneralPhase(r, c1, c2, 0, f), kDeg * std::atan(2 * r * c1 * w / u), 1e-12);
  EXPECT_NEAR(LockInCalc::GeneralAtt(r, c1, c2, 0, f), 1 / std::sqrt(u * u + 4 * r * r * c1 * c1 * w * w), 1e-15);
  // Set 3 has no tau stage; every stage is its components' own: the
  // first-order stage R0 A, the second-order ones 1 + s C2 (R1 + R2) +
  // s^2 R1 R2 C1 C2 (2 pi f in every angular term).
  double ph = 0, att = 0;
  LockInCalc::BesselPhaseAndAtt5P(1000, 3, ph, att);
  // t is f squared at 1000 Hz and K is (2 pi) squared, so P and S below are the coefficients of
  // f^2, and Q and U those of f.
  const double t = 1e6, K = 4 * M_PI * M_PI;
  const double P = K * 4320 * 33200 * 1e-10 * 5e-11, Q = 2 * M_PI * 5e-11 * (4320 + 33200);
  const double S = K * 2430 * 18200 * 2.7e-10 * 5e-11, U = 2 * M_PI * 5e-11 * (2430 + 18200);
  // Phases of stages in series add: about 0.675 + 0.371 + 0.141, or 1.19 degrees.
  EXPECT_NEAR(ph, kDeg * (std::atan(1000 * Q / (1 - t * P)) + std::atan(1000 * U / (1 - t * S)) +
                          std::atan(1000 * 2 * M_PI * 3920 * 1e-10)),
              1e-12);
  // Gains multiply where phases add. In the first factor 1e-20 is the squared capacitance 1e-10 of
  // the first-order stage, beside its squared resistance.
  EXPECT_NEAR(att, 1 / std::sqrt(1 + t * K * 1e-20 * 3920 * 3920) / std::sqrt((1 - t * P) * (1 - t * P) + t * Q * Q) /
                       std::sqrt((1 - t * S) * (1 - t * S) + t * U * U),
              1e-15);
  // Filter 1's "Bessel 100 kHz" setting (set 3, no tau stage) is 3 dB down
  // at 99 kHz; stages at half their natural frequency put it at 121 kHz.
  LockInCalc::BesselPhaseAndAtt5P(99.1e3, 3, ph, att);
  // Accepts a gain from about 0.705 to 0.709, which is tight enough to pin the corner frequency.
  EXPECT_NEAR(att, 1 / std::sqrt(2.0), 0.002);
}

}  // namespace
