// The chirp channel checks (validation and repair), the LINK chain of a
// chirp AD channel, names, labels and defaults of the result kinds.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stimulus/CheckStim.h"
#include "tests/electrochem/chirp/ChirpTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

// Gives a copy of the newest alert, or an empty string when there is none. After a ClearMessages
// call, an empty result therefore means that the check raised no alert, which is how the tables
// below mark a valid case.
std::string LastAlert() { return Alert::Messages().empty() ? "" : Alert::Messages().back(); }

TEST_F(ChirpTest, NamesLabelsUnitsAndDefaultsByKind) {
  struct Case {
    int32_t kind;
    const char *name, *label, *xUnit, *yUnit;
    int32_t factor;  // the spectra of a spectroscopy chirp of 4 points per cycle
  };
  // Kind 27 is named without a sign but labelled "-Imag(Z)", because its trace holds the negated
  // imaginary part. The average is the only kind over time and the only one with factor 1.
  const Case cases[] = {
      {21, "Chirp_Avg", "Avg", "s", "A", 1},           {22, "Chirp_Phase", "Phase", "Hz", "\xA1", 4},
      {23, "Chirp_Admit(Y)", "Admit(Y)", "Hz", "S", 4}, {24, "Chirp_Real(Y)", "Real(Y)", "Hz", "S", 4},
      {25, "Chirp_Imag(Y)", "Imag(Y)", "Hz", "S", 4},   {26, "Chirp_Real(Z)", "Real(Z)", "Hz", "\xBD", 4},
      {27, "Chirp_Imag(Z)", "-Imag(Z)", "Hz", "\xBD", 4}, {28, "Chirp_Imp|Z|", "Imp|Z|", "Hz", "\xBD", 4},
  };
  for (const Case& c : cases) {
    char name[32] = {};
    Chirp::GetName(c.kind, name, sizeof name);
    EXPECT_STREQ(name, c.name);
    Vivero::TraceRecord t{};
    // The source number alone picks the label and both units; the rest of the record is zero.
    t.SourceNumber = static_cast<int16_t>(c.kind);
    Chirp::GetLabel(&t);
    EXPECT_STREQ(t.Label, c.label);
    EXPECT_STREQ(t.XUnit, c.xUnit);
    EXPECT_STREQ(t.YUnit, c.yUnit);
    // Result kinds map to channel numbers by subtracting 19, so kind 21 is channel 2 and kind 28
    // is channel 9. Adding a channel in front of them would break this mapping throughout these
    // tests.
    ChannelRecord* ad = Chan(seq_, c.kind - 19);
    // Values that differ from the defaults expected below, so the test fails if GetStimDefaults
    // leaves either field alone.
    ad->CompressionMode = 7;
    ad->LeakStoreMode = 3;
    Chirp::GetStimDefaults(seq_, ad);
    EXPECT_EQ(ad->CompressionFactor, c.factor) << c.kind;
    EXPECT_EQ(ad->CompressionMode, 1);
    EXPECT_EQ(ad->LeakStoreMode, 0);
    EXPECT_STREQ(ad->AdcUnit, c.yUnit);
  }
  char name[32] = {};
  // A number outside the chirp kinds gives a dash, not an empty name.
  Chirp::GetName(5, name, sizeof name);
  EXPECT_STREQ(name, "-");
  // Sweep set-up labels a new result trace, marks it computed after the
  // sweep and gives a spectral kind the chirp's frequency axis.
  Vivero::TraceRecord* t = AddTrace(12, 10);
  // Bit 4 of DataKind is needed besides the source number: ModeRecognition below shows that
  // IsChirpTrace turns a trace down without it.
  t->DataKind |= 4;
  t->SourceNumber = Chirp::KindRealZ;
  t->DAChannel = 1;
  // A nonzero start, so that the zero expected at the end shows that FillTraceFields resets the
  // offset.
  t->ZeroOffset = 3;
  Chirp::FillTraceFields(series_, t, seq_);
  EXPECT_STREQ(t->Label, "Real(Z)");
  EXPECT_EQ(t->WorkBytes[1], 1);
  // Start and step are both one over the segment's duration: 1024 samples of 10 us last 10.24 ms,
  // which gives 97.65625 Hz.
  EXPECT_DOUBLE_EQ(t->XStart, 97.65625);
  EXPECT_DOUBLE_EQ(t->XInterval, 97.65625);
  EXPECT_EQ(t->ZeroOffset, 0.0);
}

// Spectroscopy channels: chirp segments of a power of two (at least 128)
// samples, all equal; min. points per cycle a power of two; chirps to skip
// fewer than the chirps; a pre-chirp needs a constant segment in front.
TEST_F(ChirpTest, SpectroscopyChecksRefuseOrRepair) {
  // The alert text also decides the expected return value: an empty one means CheckChannel returns
  // true. For a refused case the "after" fields repeat the input, since a refusal must leave the
  // channel's settings alone.
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, int32_t>> segments;  // class, samples
    double minPoints;
    int32_t skip;
    uint8_t preChirp;
    bool adapt;
    const char* alert;  // empty: valid
    std::vector<int32_t> samplesAfter;
    double minPointsAfter;
    int32_t skipAfter;
  };
  using V = std::vector<std::pair<uint8_t, int32_t>>;
  const uint8_t C = Stim::Chirp, K = Stim::Constant, R = Stim::Ramp;
  // Most faults come twice, refused without adapt and repaired with it. Lengths go up to the next
  // power of two (1000 to 1024) and not below 128, an unequal chirp takes the first one's length,
  // and the skip falls to one less than the number of chirps. Points per cycle below 2 or
  // undefined become 2 even without adapt. A channel without a chirp fails either way: a skip of 0
  // is not fewer than 0 chirps, and adapting cannot supply one.
  const Case cases[] = {
      {"1000 samples refused", V{{C, 1000}}, 4, 0, 0, false,
       "Chirp: samples per segment must be a multiple of 2 for quadratic chirps.", {1000}, 4, 0},
      {"1000 samples become 1024", V{{C, 1000}}, 4, 0, 0, true, "", {1024}, 4, 0},
      {"100 samples become 128", V{{C, 100}}, 4, 0, 0, true, "", {128}, 4, 0},
      {"unequal chirps refused", V{{C, 1024}, {C, 512}}, 4, 1, 0, false,
       "Chirp: all segments must be of equal length for Spectroscopy or quadratic chirps.", {1024, 512}, 4, 1},
      {"unequal chirps made equal", V{{C, 1024}, {C, 512}}, 4, 1, 0, true, "", {1024, 1024}, 4, 1},
      {"6 points per cycle refused", V{{C, 1024}}, 6, 0, 0, false,
       "Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.", {1024}, 6, 0},
      {"6 points per cycle become 8", V{{C, 1024}}, 6, 0, 0, true, "", {1024}, 8, 0},
      {"1.5 points per cycle silently 2", V{{C, 1024}}, 1.5, 0, 0, false, "", {1024}, 2, 0},
      {"undefined points per cycle silently 2", V{{C, 1024}}, std::nan(""), 0, 0, false, "", {1024}, 2, 0},
      {"two chirps, skip 2 refused", V{{C, 1024}, {C, 1024}}, 4, 2, 0, false,
       "Chirp: chirps to skip > number of chirps.", {1024, 1024}, 4, 2},
      {"two chirps, skip 2 becomes 1", V{{C, 1024}, {C, 1024}}, 4, 2, 0, true, "", {1024, 1024}, 4, 1},
      {"one chirp, skip 0 passes", V{{C, 1024}}, 4, 0, 0, false, "", {1024}, 4, 0},
      {"no chirp: skip refused", V{{K, 1024}}, 4, 0, 0, false, "Chirp: chirps to skip > number of chirps.", {1024},
       4, 0},
      {"no chirp: none to adapt", V{{K, 1024}}, 4, 0, 0, true, "Chirp: at least one chirp segment is needed.",
       {1024}, 4, 0},
      {"pre-chirp after a ramp refused", V{{R, 100}, {C, 1024}}, 4, 0, 1, false,
       "Chirp: \"Pre-Chirp\" requires a preceding constant segment.", {100, 1024}, 4, 0},
      {"pre-chirp after a constant", V{{K, 100}, {C, 1024}}, 4, 0, 1, false, "", {100, 1024}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new channel for each case, because CheckChannel writes its repairs into the record and the
    // next case must not inherit them.
    ChannelRecord* ch = AddChannel(seq_, static_cast<int32_t>(c.segments.size()));
    ch->OwnSegTime = true;
    ch->StimToDacFlags |= Chirp::kUseForSpectroscopy;
    ch->ChirpKind = Chirp::ModeSpectroscopy;
    ch->ChirpMinPoints = c.minPoints;
    ch->ChirpSkip = c.skip;
    ch->PreChirp = c.preChirp;
    for (size_t k = 0; k < c.segments.size(); ++k) {
      // Segments are numbered from 1, the table from 0.
      Seg(ch, static_cast<int32_t>(k + 1))->SegmentClass = c.segments[k].first;
      // The record holds a duration in seconds, so 1000 samples are stored as 0.01 s. The
      // comparison after the check divides by the interval again and allows for rounding.
      Seg(ch, static_cast<int32_t>(k + 1))->Duration = c.segments[k].second * kInterval;
    }
    Alert::ClearMessages();
    const bool valid = Chirp::CheckChannel(seq_, ch, c.adapt);
    EXPECT_EQ(valid, std::string(c.alert).empty());
    EXPECT_EQ(LastAlert(), c.alert);
    for (size_t k = 0; k < c.samplesAfter.size(); ++k) {
      EXPECT_NEAR(Seg(ch, static_cast<int32_t>(k + 1))->Duration / kInterval, c.samplesAfter[k], 1e-6) << k;
    }
    EXPECT_EQ(ch->ChirpMinPoints, c.minPointsAfter);
    EXPECT_EQ(ch->ChirpSkip, c.skipAfter);
    if (valid) {
      // The band: the first bin of a chirp segment to the points per cycle.
      const double n = c.samplesAfter.back();
      // The last segment is a chirp in every valid case, also behind a constant one, so its length
      // sets the band. With 1024 samples and 4 points per cycle it runs from 97.65625 Hz to 1 / 40
      // us = 25 kHz.
      EXPECT_DOUBLE_EQ(ch->ChirpStartFreq, 1.0 / (n * kInterval));
      EXPECT_DOUBLE_EQ(ch->ChirpEndFreq, 1.0 / (c.minPointsAfter * kInterval));
    }
  }
}

// Linear and exponential chirps: the band inside 1 / (2 dt), never of zero
// width; an exponential chirp needs both frequencies above zero.
TEST_F(ChirpTest, SweptChirpChecksRefuseOrRepair) {
  // Two samples per cycle, 50 kHz at the 10 us interval.
  const double fmax = 1.0 / (2.0 * kInterval);
  struct Case {
    const char* name;
    uint8_t mode;
    double start, end;
    bool adapt;
    const char* alert;
    double startAfter, endAfter;
  };
  // Without adapt the frequencies stay as given, even in the valid linear case of 0 to 0. Adapting
  // clamps a frequency above the limit to the limit, and opens a zero range by setting the end to
  // 1 % of the start: 300 to 300 becomes 300 to 3. An exponential chirp from 0 to 0 first gets the
  // limit as its start, then 1 % of that as its end.
  const Case cases[] = {
      {"linear 0 to 0: up to the limit", Chirp::ModeLinear, 0, 0, false, "", 0, 0},
      {"linear 0 to 0 adapted", Chirp::ModeLinear, 0, 0, true, "", 0, fmax},
      {"exponential 0 to 0 refused", Chirp::ModeExponential, 0, 0, false,
       "Chirp: start and end frequencies cannot be zero.", 0, 0},
      {"exponential 0 to 0 adapted", Chirp::ModeExponential, 0, 0, true, "", fmax, 0.01 * fmax},
      {"start above the limit", Chirp::ModeLinear, 2 * fmax, 100, false,
       "Chirp: start frequency must be >= min_cycle_points * sampling_frequency.", 2 * fmax, 100},
      {"start above the limit adapted", Chirp::ModeLinear, 2 * fmax, 100, true, "", fmax, 100},
      {"end above the limit", Chirp::ModeLinear, 100, 2 * fmax, false,
       "Chirp: end frequency must be >= min_cycle_points * sampling_frequency.", 100, 2 * fmax},
      {"zero range refused", Chirp::ModeLinear, 300, 300, false, "Chirp: frequency range is zero.", 300, 300},
      {"zero range adapted", Chirp::ModeLinear, 300, 300, true, "", 300, 3},
      {"a down-sweep is valid", Chirp::ModeLinear, 200, 50, false, "", 200, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same DA channel serves all cases, so each input is set again here; cleared flags keep
    // the spectroscopy bit out of these checks.
    da_->StimToDacFlags = 0;
    da_->ChirpKind = c.mode;
    da_->ChirpStartFreq = c.start;
    da_->ChirpEndFreq = c.end;
    Alert::ClearMessages();
    EXPECT_EQ(Chirp::CheckChannel(seq_, da_, c.adapt), std::string(c.alert).empty());
    EXPECT_EQ(LastAlert(), c.alert);
    EXPECT_DOUBLE_EQ(da_->ChirpStartFreq, c.startAfter);
    EXPECT_DOUBLE_EQ(da_->ChirpEndFreq, c.endAfter);
    // Points per cycle follow from the faster end of the band, whichever side it is on: 200 down
    // to 50 Hz gives 1 / (200 * 10 us) = 500. Cases starting at 0 are left out, as a band of 0 to
    // 0 would divide by zero.
    if (std::string(c.alert).empty() && c.startAfter > 0) {
      EXPECT_DOUBLE_EQ(da_->ChirpMinPoints, 1.0 / (std::max(c.startAfter, c.endAfter) * kInterval));
    }
  }
}

// Doubling stops for every input: an undefined or infinite target, or a
// start that doubling cannot move, is given back as it is.
TEST(ChirpMultipleOf2, EndsForEveryInput) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b, result;
  };
  // The second number doubles until it reaches the first: 128, 256, 512, 1024 for 1000. A target
  // already met, such as 8, is not overshot, and one at or below the start gives the start. 0 and
  // -1 never grow towards 10, so they come back unchanged.
  for (const Case c : {Case{1000, 128, 1024}, Case{100, 128, 128}, Case{5, 2, 8}, Case{8, 2, 8}, Case{-3, 2, 2},
                       Case{inf, 2, 2}, Case{1e300, 2, 0x1p997}, Case{10, 0, 0}, Case{10, -1, -1}}) {
    EXPECT_EQ(Chirp::GetMultipleOf2(c.a, c.b), c.result) << c.a << " " << c.b;
  }
  EXPECT_EQ(Chirp::GetMultipleOf2(std::nan(""), 128), 128);
}

TEST_F(ChirpTest, LinkChainOfAChirpChannel) {
  ChannelRecord* ad = Chan(seq_, 4);
  struct Case {
    const char* name;
    int32_t link;
    int32_t linkFactor;
    bool spectroscopyBit;
    const char* message;
  };
  const Case cases[] = {
      {"valid", 1, 1, true, ""},
      {"no LINK channel", 12, 1, true, "Chirp: there is no LINK channel."},
      {"LINK compressed", 1, 2, true, "Chirp: LINK channel must have a CompressionFactor = 1."},
      {"DA without the spectroscopy bit", 1, 1, false,
       "\"Use for Spectroscopy\" is not set in LINK channel of the DA-channel."},
  };
  // Link 1 leads to the DA channel itself, so changing its factor and flags produces the later
  // refusals. All three inputs are set each time, leaving one fault per case.
  for (const Case& c : cases) {
    ad->LinkedChannel = c.link;
    da_->CompressionFactor = c.linkFactor;
    da_->StimToDacFlags = c.spectroscopyBit ? Chirp::kUseForSpectroscopy : 0;
    // Old text in the buffer shows that a valid chain empties it, so a caller never sees a stale
    // message.
    char text[100] = "old";
    EXPECT_EQ(Chirp::ValidChirpChannel(seq_, ad, true, text, sizeof text), std::string(c.message).empty()) << c.name;
    EXPECT_STREQ(text, c.message) << c.name;
  }
  EXPECT_TRUE(Alert::Messages().empty()) << "the caller shows the text";
}

// The check of the sequence gives a chirp AD channel its compression: the
// spectrum of a spectroscopy chirp has one point per min. points per cycle,
// so its channels take that factor; those of another chirp take 2, the
// average 1. The spectra reach the DA channel through a LINK channel.
TEST_F(ChirpTest, TheSequenceCheckCompressesBySpectroscopyMinPoints) {
  ChannelRecord* link = AddChannel(seq_, 0);
  // An AD kind of 1 makes this an ordinary input, not a chirp channel. Its factor of 1 is what the
  // LINK rule tested above demands.
  link->AdcKind = 1;
  link->AdcChannel = 1;
  link->LinkedChannel = 1;
  link->CompressionFactor = 1;
  const int32_t linkAt = Tree::GetEntry(link);
  // Covers the result channels and the new LINK channel, which starts without segments; each is
  // filled up to the DA channel's number of segments.
  for (int32_t n = 2; n <= linkAt; ++n) {  // inputs only, on the DA channel's timing
    Chan(seq_, n)->DacKind = 0;
    while (Tree::Entries(Chan(seq_, n)) < Tree::Entries(da_)) AddSegment(seq_, Chan(seq_, n));
  }
  for (int32_t kind = Chirp::KindAvg; kind <= Chirp::KindImpZ; ++kind) Chan(seq_, kind - 19)->LinkedChannel = linkAt;
  struct Case {
    const char* name;
    uint8_t mode;
    uint16_t flags;
    double minPoints;
    int32_t factor;  // of kinds 22..28
  };
  // The linear case keeps 4 points per cycle yet expects 2, so the factor cannot come from that
  // field there.
  const Case cases[] = {
      {"spectroscopy, 8 points per cycle", Chirp::ModeSpectroscopy, Chirp::kUseForSpectroscopy, 8, 8},
      {"spectroscopy, 4 points per cycle", Chirp::ModeSpectroscopy, Chirp::kUseForSpectroscopy, 4, 4},
      {"linear", Chirp::ModeLinear, 0, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    da_->ChirpKind = c.mode;
    da_->StimToDacFlags = c.flags;
    da_->ChirpMinPoints = c.minPoints;
    // 5 is not an expected factor in any case, so a channel the check skips, or a value left from
    // the case before, fails the test.
    for (int32_t kind = Chirp::KindAvg; kind <= Chirp::KindImpZ; ++kind) Chan(seq_, kind - 19)->CompressionFactor = 5;
    bool warnings = false;
    ASSERT_TRUE(CheckStim::Check(PoolTree(), seq_, warnings, false, false)) << CheckStim::ErrorMessage;
    EXPECT_EQ(Chan(seq_, 2)->CompressionFactor, 1) << "the average";
    for (int32_t kind = Chirp::KindPhase; kind <= Chirp::KindImpZ; ++kind)
      EXPECT_EQ(Chan(seq_, kind - 19)->CompressionFactor, c.factor) << kind;
  }
}

TEST_F(ChirpTest, ModeRecognition) {
  struct Case {
    uint8_t mode, after;
    bool linear, quadratic;
  };
  // Mode 2 counts as both linear and quadratic, mode 1 as neither. The unknown mode 7 already
  // reads as linear before CheckChirpMode turns it into 0, so the order of the calls below
  // matters.
  for (const Case c : {Case{0, 0, true, false}, Case{1, 1, false, false}, Case{2, 2, true, true},
                       Case{7, 0, true, false}}) {
    da_->ChirpKind = c.mode;
    EXPECT_EQ(Chirp::IsLinear(da_), c.linear) << static_cast<int>(c.mode);
    EXPECT_EQ(Chirp::IsQuadratic(da_), c.quadratic) << static_cast<int>(c.mode);
    Chirp::CheckChirpMode(da_);
    EXPECT_EQ(da_->ChirpKind, c.after);
  }
  // Recognition of channels and traces by mode and number.
  ChannelRecord* ad = Chan(seq_, 2);
  EXPECT_TRUE(Chirp::IsChirpChannel(ad));
  ad->AdcKind = 1;
  EXPECT_FALSE(Chirp::IsChirpChannel(ad));
  Vivero::TraceRecord t{};
  t.DataKind = 4;
  // 20 and 29 lie just outside the range of the kinds and test both of its ends.
  for (int16_t n : {20, 21, 28, 29}) {
    t.SourceNumber = n;
    EXPECT_EQ(Chirp::IsChirpTrace(&t), n >= 21 && n <= 28) << n;
    EXPECT_EQ(Chirp::IsChirpAverage(&t), n == 21) << n;
  }
  t.DataKind = 0;
  t.SourceNumber = 21;
  EXPECT_FALSE(Chirp::IsChirpTrace(&t));
}

}  // namespace
