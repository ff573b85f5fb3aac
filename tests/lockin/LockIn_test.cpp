// The lock-in's channels and result kinds, the sequence checks with scripted
// answers, and the selection of the traces a sweep computes.
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Types.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "stimulus/CheckStim.h"
#include "tests/lockin/LockInTestSupport.h"

namespace {

// The sequence checks put their findings to the user through Alert. A test therefore queues its
// answers first, runs the check, and then reads back here what was asked.
class LockInChecksTest : public LockInTest {
 protected:
  // Copies the texts alone, so that comparing the whole vector with a list checks the number,
  // order and wording of the questions in one step.
  std::vector<std::string> QuestionTexts() {
    std::vector<std::string> texts;
    for (const auto& q : Alert::Questions()) texts.push_back(q.text);
    return texts;
  }
};

TEST_F(LockInChecksTest, NamesLabelsAndUnitsByKind) {
  char name[32];
  // 14 is the last kind that has a name. 15 lies one past the range and gives "-" instead of
  // reading beyond the names.
  LockIn::GetName(14, name, sizeof name);
  EXPECT_STREQ(name, "LockIn_Imp|Z|");
  LockIn::GetName(2, name, sizeof name);
  EXPECT_STREQ(name, "LockIn_GM");
  LockIn::GetName(15, name, sizeof name);
  EXPECT_STREQ(name, "-");
  Vivero::TraceRecord t{};
  // The same kind gets its unit from the recording mode: mode 4 gives the single byte 0xBD, mode 1
  // gives "S". The amplifier number is appended only when it is above 0, so 3 gives "GM_3" and 0
  // gives plain "GM".
  t.RecordingMode = 4;
  t.AmplIndex = 3;
  LockIn::GetLabel(&t, LockIn::KindGM);
  EXPECT_STREQ(t.Label, "GM_3");
  EXPECT_STREQ(t.YUnit, "\xBD");
  t.RecordingMode = 1;
  t.AmplIndex = 0;
  LockIn::GetLabel(&t, LockIn::KindGM);
  EXPECT_STREQ(t.Label, "GM");
  EXPECT_STREQ(t.YUnit, "S");
  // The record still holds "GM" from the call before. A refused kind must leave that text standing
  // rather than clear it.
  LockIn::GetLabel(&t, 0);
  EXPECT_STREQ(t.Label, "GM") << "a kind outside 1..14 changes nothing";
  // Predicates: a negative kind or a chirp entry is no lock-in.
  t.DataKind = 4;
  // The kind of 4 alone would fit a lock-in trace, as it does for the channel below. The refusal
  // has to come from the source number.
  t.SourceNumber = -3;
  EXPECT_FALSE(LockIn::IsLockInTrace(&t));
  ChannelRecord c{};
  c.AdcKind = 4;
  c.AdcChannel = 21;
  EXPECT_FALSE(LockIn::IsLockInChannel(&c));
}

TEST_F(LockInChecksTest, WaveGetters) {
  ChannelRecord c{};
  // With both kinds at 2 the square getters follow the sine: amplitude 0.02 and its negative,
  // cycle 0.004 and a factor of 0.5. The square's own cycle of 0.009 and factor of 0.3 are set to
  // differ, so reading them by mistake would show.
  c.SineKind = 2;
  c.SquareKind = 2;
  c.SineAmplitude = 0.02;
  c.SineCycle = 0.004;
  c.SquareCycle = 0.009;
  c.SquareDurFactor = 0.3;
  EXPECT_EQ(LockIn::GetSquarePosAmplitude(&c), 0.02);
  EXPECT_EQ(LockIn::GetSquareNegAmplitude(&c), -0.02);
  EXPECT_EQ(LockIn::GetSquareCycleDuration(&c, 1.0), 0.004);
  EXPECT_EQ(LockIn::GetDurationFactor(&c), 0.5);
  // Kind 0 makes the square's own fields count again, so the same getters now return 0.3 and
  // -0.005.
  c.SquareKind = 0;
  c.SquareNegAmplitude = -0.005;
  EXPECT_EQ(LockIn::GetDurationFactor(&c), 0.3);
  EXPECT_EQ(LockIn::GetSquareNegAmplitude(&c), -0.005) << "the stored level, not negated";
  // A duration factor this close to 0 is not used; the getter falls back to half a cycle.
  c.SquareDurFactor = 0.0005;
  EXPECT_EQ(LockIn::GetDurationFactor(&c), 0.5);
  // With sine kind 1 the getter returns the value passed in, 0.02, and not the stored 0.004. The
  // lock-in cycle then comes from the square, 0.009.
  c.SineKind = 1;
  EXPECT_EQ(LockIn::GetSineCycleDuration(&c, 0.02), 0.02);
  EXPECT_EQ(LockIn::GetLockInCycle(&c), 0.009);
}

TEST_F(LockInChecksTest, EntryDefaultsAndCompression) {
  // The new channel needs as many segments as the stimulus channel before the sequence check
  // further down can run on it.
  ChannelRecord* entry = AddChannel(seq_, 0);
  entry->DacKind = 0;  // an input only, on the stimulus channel's timing
  while (Tree::Entries(entry) < Tree::Entries(chan_)) AddSegment(seq_, entry);
  entry->AdcKind = 4;
  entry->AdcChannel = LockIn::KindCM;
  // The average is set on the stimulus channel, not on this entry. The link is the way by which
  // the entry's compression factor comes to include it.
  entry->LinkedChannel = 1;
  chan_->LockInAverage = 4;
  // A formula with an option behind it: the defaults drop "X*2" and keep the text from the
  // semicolon on.
  Strings::Assign(entry->BuildInstruction, "X*2;NOCONT");
  LockIn::GetStimDefaults(seq_, entry);
  EXPECT_EQ(entry->CompressionFactor, 400);  // 1 ms / 10 us x 4 cycles
  EXPECT_STREQ(entry->BuildInstruction, ";NOCONT");
  EXPECT_EQ(entry->CompressionMode, 1);
  EXPECT_STREQ(entry->AdcUnit, "F");
  // The sequence check keeps only the options of a build instruction; a
  // text that holds no formula keeps all of its options.
  struct Case {
    const char* typed;
    const char* kept;
  };
  // The formula goes only when options follow it. "X*2" alone has no semicolon and stays whole,
  // while "X*2;NOCONT;NOLOCKIN" loses its first part and keeps both options.
  const Case cases[] = {{";NOCONT", ";NOCONT"},
                        {"X*2", "X*2"},
                        {";NOCONT;NOLOCKIN", ";NOCONT;NOLOCKIN"},
                        {"X*2;NOCONT;NOLOCKIN", ";NOCONT;NOLOCKIN"},
                        {";", ";"},
                        {"", ""}};
  for (const Case& c : cases) {
    // Each case types its text anew, because the check rewrites the instruction in the record.
    Strings::AssignStd(Strings::Str(entry->BuildInstruction), c.typed);
    bool warnings = false;
    ASSERT_TRUE(CheckStim::Check(PoolTree(), seq_, warnings, false, false)) << c.typed << ": " << CheckStim::ErrorMessage;
    EXPECT_STREQ(entry->BuildInstruction, c.kept) << c.typed;
  }
  // The averaging kind takes no compression, although the stimulus channel's average is still 4.
  entry->AdcChannel = LockIn::KindAvg;
  LockIn::SetCompressionFactor(seq_, entry);
  EXPECT_EQ(entry->CompressionFactor, 1);
}

// The timing check: one question per call, its answer applies to every
// later finding of the call.
TEST_F(LockInChecksTest, PgfCheckAdjustsOrCancels) {
  // One run of the check. An answer of 1 accepts the adjustment and 2 cancels. In the first case 1
  // s at 5 us makes 200000 points, twice the maximum, so the cycle drops to 100000 x 5 us = 0.5 s.
  // The segments of 10 and 20 ms are then shorter than one cycle and grow to 0.5 s without a
  // second question.
  struct Case {
    const char* name;
    double interval, cycle;
    int32_t average;
    // Durations are rounded to whole units of cycle x average. With 1 ms x 4 the unit is 4 ms: 10
    // ms is 2.5 units and becomes 12 ms, 1 ms is raised to one unit, and 8 ms already fits.
    std::vector<double> durations;
    std::vector<int32_t> answers;
    // A silent call asks nothing and adjusts as if the answer had been yes. A cancelled one
    // returns false and leaves every duration as it was, here 10.5 cycles of 1 ms.
    bool silent, result;
    std::vector<std::string> questions;
    double cycleAfter;
    std::vector<double> durationsAfter;
  } cases[] = {
      {"too many points, adjusted", 5e-6, 1.0, 1, {0.01, 0.02, 0.01}, {1}, false, true,
       {"Too many sine points per cycle for Lock In! Max = 100000 points. Do you want to adjust it?"}, 0.5,
       {0.5, 0.5, 0.5}},
      {"averaged unit", 1e-5, 1e-3, 4, {0.01, 0.001, 0.008}, {1}, false, true,
       {"Segment Duration is not an integer multiple of the sine cycle * average. Do you want to adjust it?"}, 1e-3,
       {0.012, 0.004, 0.008}},
      {"cancelled", 1e-5, 1e-3, 1, {0.0105, 0.02, 0.0105}, {2}, false, false,
       {"Segment Duration is not an integer multiple of the sine cycle. Do you want to adjust it?"}, 1e-3,
       {0.0105, 0.02, 0.0105}},
      {"silent", 1e-5, 1e-3, 4, {0.01, 0.02, 0.001}, {}, true, true, {}, 1e-3, {0.012, 0.02, 0.004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check writes its adjustments into the records, so every case has to set all the fields
    // it depends on again.
    seq_->SampleInterval = c.interval;
    chan_->SineCycle = c.cycle;
    chan_->LockInAverage = c.average;
    for (size_t k = 0; k < 3; ++k) Seg(chan_, static_cast<int32_t>(k + 1))->Duration = c.durations[k];
    // Questions pile up across calls. Without clearing them, the comparison below would also see
    // those of the earlier cases.
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    EXPECT_EQ(LockIn::PgfCheck(seq_, chan_, c.silent), c.result);
    EXPECT_EQ(QuestionTexts(), c.questions);
    EXPECT_NEAR(chan_->SineCycle, c.cycleAfter, 1e-12);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(Seg(chan_, static_cast<int32_t>(k + 1))->Duration, c.durationsAfter[k], 1e-12) << k;
    }
  }
}

TEST_F(LockInChecksTest, PgfCheckIncrementsFactorsAndContinuousSegments) {
  chan_->LockInAverage = 4;  // unit 4 ms
  StimSegmentRecord* s1 = Seg(chan_, 1);
  StimSegmentRecord* s2 = Seg(chan_, 2);
  StimSegmentRecord* s3 = Seg(chan_, 3);
  // Two units each, so the durations of the first two segments need no change and the increments
  // and factors are tested alone.
  for (auto* s : {s1, s2, s3}) s->Duration = 0.008;
  s1->DeltaTIncrement = -0.004;
  // -6 ms is -1.5 units and rounds to -8 ms, which would use up the whole 8 ms segment; the check
  // sets one positive unit instead. The -4 ms of the first segment is a whole unit and stays.
  s2->DeltaTIncrement = -0.006;
  s2->DeltaTFactor = 1.5;
  s3->DeltaTFactor = 0.4;
  // 1.3 ms is no multiple of 4 ms, so an unchanged duration shows that the segment class is looked
  // at before the rounding.
  s3->SegmentClass = Stim::Continuous;
  s3->Duration = 0.0013;
  EXPECT_TRUE(LockIn::PgfCheck(seq_, chan_, true));
  EXPECT_DOUBLE_EQ(s1->DeltaTIncrement, -0.004);
  EXPECT_DOUBLE_EQ(s2->DeltaTIncrement, 0.004) << "-8 ms is below one unit";
  EXPECT_DOUBLE_EQ(s2->DeltaTFactor, 2.0);
  EXPECT_DOUBLE_EQ(s3->Duration, 0.0013) << "continuous segments are left alone";
  // Factors become whole numbers: 1.5 went up to 2 above. 0.4 would round to 0 and is held at 1.
  s2->DeltaTFactor = 0.4;
  EXPECT_TRUE(LockIn::PgfCheck(seq_, chan_, true));
  EXPECT_DOUBLE_EQ(s2->DeltaTFactor, 1.0);
  // A zero cycle.
  chan_->SineCycle = 0.0;
  Alert::ClearMessages();
  // A zero cycle fails in both modes, since no points per cycle can be worked out. The silent flag
  // only holds back the message.
  EXPECT_FALSE(LockIn::PgfCheck(seq_, chan_, true));
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_FALSE(LockIn::PgfCheck(seq_, chan_, false));
  EXPECT_EQ(Alert::Messages().back(), "LockIn: zero points per cycle!");
  chan_->LockInAverage = 0;
  chan_->SineCycle = 1e-3;
  // Clearing this bit makes the channel an ordinary stimulus. The check then passes at once and
  // leaves even an average of 0 as it finds it.
  chan_->StimToDacFlags &= static_cast<uint16_t>(~8u);
  EXPECT_TRUE(LockIn::PgfCheck(seq_, chan_, false)) << "not a lock-in stimulus";
  EXPECT_EQ(chan_->LockInAverage, 0);
}

TEST_F(LockInChecksTest, ValidLockInChannelTable) {
  // Which AD input counts as the current or the voltage monitor comes from the settings. Here they
  // are 0 and 1, so the channel added next is the voltage monitor.
  Setup::Settings.CurrentIn = 0;
  Setup::Settings.VoltageIn = 1;
  ChannelRecord* vmon = AddChannel(seq_, 0);  // channel 2 records AD 1
  vmon->AdcKind = 1;
  vmon->AdcChannel = 1;
  vmon->LinkedChannel = 1;
  ChannelRecord* entry = AddChannel(seq_, 0);
  entry->AdcKind = 4;
  entry->AdcChannel = LockIn::KindCM;
  LockInCalc::ExtendedFields = true;
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // The inputs of one call, followed by what it must leave behind. With repair set, a wrong link,
  // stimulus trace or skip is corrected and the call succeeds; without it the same input is
  // refused and stays unchanged. Some repairs still raise their message.
  struct Case {
    const char* name;
    uint8_t calibration, amplMode;
    // In current clamp (mode 2) a measured calibration needs the link on the voltage monitor, so
    // the repair moves it from channel 1 to 2. Manual calibration accepts the link on 1. A second
    // input trace needs manual calibration and a skip of at least 1.
    int32_t link, vchannel, skip;
    bool repair, result;
    int32_t linkAfter, vchannelAfter, skipAfter;
    const char* alert;
  } cases[] = {
      {"current monitor", LockInCalc::CalMeasured, 1, 1, 0, 0, false, true, 1, 0, 0, ""},
      {"cc on current monitor", LockInCalc::CalMeasured, 2, 1, 0, 0, false, false, 1, 0, 0,
       "The LINK channel of LockIn trace must point to a voltage channel!"},
      {"cc repaired", LockInCalc::CalMeasured, 2, 1, 0, 0, true, true, 2, 0, 0, ""},
      {"manual: any monitor", LockInCalc::CalManual, 2, 1, 0, 1, false, true, 1, 0, 1, ""},
      {"stimulus trace measured", LockInCalc::CalMeasured, 1, 1, 2, 1, false, false, 1, 2, 1,
       "\"Stimulus trace\" allowed only with manual calibration."},
      {"stimulus trace repaired", LockInCalc::CalMeasured, 1, 1, 2, 1, true, true, 1, 0, 1,
       "\"Stimulus trace\" allowed only with manual calibration."},
      {"manual, no skip", LockInCalc::CalManual, 1, 1, 2, 0, false, false, 1, 2, 0,
       "\"LockIn_Skip\" must be > 0 when using second input trace."},
      {"manual, skip repaired", LockInCalc::CalManual, 1, 1, 2, 0, true, true, 1, 2, 1,
       "\"LockIn_Skip\" must be > 0 when using second input trace."},
      {"no such channel", LockInCalc::CalManual, 1, 9, 0, 0, false, false, 9, 0, 0,
       "\"use for LockIn\" is not set in LINK channel of the ADC channel!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Calibration = c.calibration;
    entry->AmplMode = c.amplMode;
    entry->LinkedChannel = c.link;
    // These two belong to the stimulus channel while the link belongs to the entry. All three are
    // set anew, because a repaired case changes them.
    chan_->LockInVChannel = c.vchannel;
    chan_->LockInSkip = c.skip;
    Alert::ClearMessages();
    EXPECT_EQ(LockIn::ValidLockInChannel(seq_, entry, c.repair), c.result);
    EXPECT_EQ(entry->LinkedChannel, c.linkAfter);
    EXPECT_EQ(chan_->LockInVChannel, c.vchannelAfter);
    EXPECT_EQ(chan_->LockInSkip, c.skipAfter);
    EXPECT_EQ(Alert::Messages().empty() ? std::string() : Alert::Messages().back(), c.alert);
  }
}

TEST_F(LockInChecksTest, VerifyRefusesCalculatedInCurrentClampAndSetsTheEntry) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalCalculated;
  chan_->AmplMode = 2;
  // The stimulus channel stands in for the entry as well; the clamp mode and the calibration alone
  // decide this refusal.
  EXPECT_FALSE(LockIn::Verify(seq_, chan_, chan_));
  EXPECT_EQ(Alert::Messages().back(), "LockIn: \"Calculated Calibration\" not allowed in current clamp mode.");
  chan_->AmplMode = 1;
  s.Calibration = LockInCalc::CalManual;
  // The flags tell Verify to copy the two settings into the sequence. They land in the stimulus
  // channel, not in the entry passed with it.
  s.SetVrev = true;
  s.Vrev = 0.01;
  s.SetSkip = true;
  s.Skip = 3;
  ChannelRecord* entry = AddChannel(seq_, 0);
  entry->AdcKind = 4;
  entry->AdcChannel = LockIn::KindGM;
  entry->LinkedChannel = 1;
  EXPECT_TRUE(LockIn::Verify(seq_, chan_, entry));
  EXPECT_EQ(chan_->LockInVReversal, 0.01);
  EXPECT_EQ(chan_->LockInSkip, 3);
  // One cycle of 1 ms at 10 us a point: 100 points, with no averaging to multiply them.
  EXPECT_EQ(entry->CompressionFactor, 100);
}

// On a unit of several boards the measured calibration is checked for the
// board whose monitor feeds the lock-in: its current monitor, or in
// current clamp its voltage monitor. A calibration made at another sine
// frequency refuses the series either way.
TEST_F(LockInChecksTest, VerifyOnSeveralBoardsChecksTheMonitorThatFeedsTheLockIn) {
  // The state is shared by the whole program. It is copied here and put back at the end, and the
  // loop uses EXPECT so that a failing case still reaches that line.
  const Q9Types::Q9StateRecord savedState = Q9Types::State;
  Q9Types::State.Board = 0;
  Q9Types::State.BoardCount = 1;
  Q9Types::State.ImonAdc = 0;
  Q9Types::State.VmonAdc = 1;
  Q9Types::State.MuxAdc = 18;
  StimBase::State.MultiBoard = true;
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalMeasured;
  s.Cycle = 2 * kCycle;  // calibrated at half the sine's frequency
  // The calibration's cycle is wrong in all three cases, so a pass can only mean that the
  // comparison was not made. AD 5 is neither monitor input and passes.
  const struct {
    uint8_t amplMode;
    int16_t adc;
    bool passes;
  } cases[] = {
      {1, 0, false},  // voltage clamp, the current monitor
      {2, 1, false},  // current clamp, the voltage monitor
      {1, 5, true},   // an input that is no monitor of the board: not checked
  };
  for (const auto& c : cases) {
    chan_->AmplMode = c.amplMode;
    chan_->AdcKind = 1;
    chan_->AdcChannel = c.adc;
    EXPECT_EQ(LockIn::Verify(seq_, chan_, chan_), c.passes) << "mode " << int(c.amplMode) << ", AD " << c.adc;
  }
  StimBase::State.MultiBoard = false;
  Q9Types::State = savedState;
}

TEST_F(LockInChecksTest, ComputeTraceSelectsAmplifiersAndPasses) {
  FillResponse(Cell{10e6, 500e6, 20e-12});
  AddResultTraces(40);
  LockInCalc::ExtendedFields = true;
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  s.Calibration = LockInCalc::CalMeasured;  // the parent: the current-monitor trace
  s.AmplifierSet = 0b101;                   // amplifiers 1 and 3
  // Amplifier 2 gets a stored state but is not in the set, and amplifier 3 is in the set but has
  // no state. This separates skipping an amplifier, which succeeds, from missing its state, which
  // fails.
  auto* second = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(amplTree_, Tree::GetParent(state_)));
  second->StateNumber = 2;
  parent_->AmplIndex = 2;
  EXPECT_TRUE(LockIn::ComputeTrace(series_, sweep_, parent_, seq_, false)) << "amplifier 2: not selected";
  // The result trace still holds -1, so nothing was computed although the call returned true.
  EXPECT_EQ(Result(LockIn::KindCM)[15], -1.0f);
  parent_->AmplIndex = 3;
  EXPECT_FALSE(LockIn::ComputeTrace(series_, sweep_, parent_, seq_, false)) << "no state stored for amplifier 3";
  parent_->AmplIndex = 1;
  EXPECT_TRUE(LockIn::ComputeSweep(series_, sweep_, seq_, false, false));
  // The capacitance of the cell that made the response, 20 pF, has to come back from the sweep.
  EXPECT_NEAR(Result(LockIn::KindCM)[15], 20e-12, 1e-16);
  s.LMode = LockInCalc::ModeOff;
  EXPECT_TRUE(LockIn::IsOff());
  EXPECT_TRUE(LockIn::ComputeTrace(series_, sweep_, parent_, seq_, false));
}

// The protocol event "LockIn": each Y range only with its flag and above
// 0; the Notebook switch kept, set or cleared.
TEST_F(LockInChecksTest, ProtocolEventSetsRangesAndTheNotebookSwitch) {
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // An event and the settings it must leave. In the last case CM and GM have their flags set but
  // hold 0 and -1, so the old ranges stay; GS holds a good value but no flag and stays too.
  const struct {
    ProtBase::LockInParams event;
    double cm, gm, gs;
    bool write;
  } cases[] = {
      {{1e-11, 2e-8, 3e-7, true, true, true, 0}, 1e-11, 2e-8, 3e-7, false},
      {{1e-11, 2e-8, 3e-7, false, true, false, 1}, 5e-12, 2e-8, 1e-6, true},
      {{0.0, -1.0, 3e-7, true, true, false, 2}, 5e-12, 1e-8, 1e-6, false},
  };
  for (const auto& c : cases) {
    s.YRange_CM = 5e-12;
    s.YRange_GM = 1e-8;
    s.YRange_GS = 1e-6;
    // The switch starts on only for the event that clears it, so that both setting and clearing
    // show as a change.
    s.WriteFlag = c.event.LockInWrite == 2;
    LockIn::ExecuteLockIn(c.event);
    EXPECT_EQ(s.YRange_CM, c.cm);
    EXPECT_EQ(s.YRange_GM, c.gm);
    EXPECT_EQ(s.YRange_GS, c.gs);
    EXPECT_EQ(s.WriteFlag, c.write);
  }
}

}  // namespace
