// The stimulus validator: a table of sequences with their exact messages,
// the repairs it makes, the sample-interval procedures, the segment
// synchronisation and the fixed-stimulus flags.
#include "stimulus/CheckStim.h"

#include <cmath>
#include <functional>
#include <limits>

#include "acquisition/sweeps/StimGen.h"
#include "tests/stimulus/StimTestSupport.h"

namespace {

using Edit = std::function<void(StimulationRecord*)>;

// Runs the validator on throwaway sequences in the pool. seq_ and warnings_ outlive a Run, so a
// test can look at what Check changed in the records, and a second Run starts with whatever the
// first left in warnings_.
class CheckStimTest : public StimTest {
 protected:
  // A fresh sequence "T" (one channel, three segments of 10 ms at 0 V on
  // DA 0, the amplifier's stimulus output), edited, then checked.
  bool Run(const Edit& edit, bool interactive = false, bool autoCorrect = false) {
    // The sequence is added to the pool before the edit runs, so an edit may add or delete
    // channels through the tree as well as set fields. An earlier "T" is not removed here; a test
    // that wants a clean pool deletes it.
    seq_ = AddSequence("T");
    edit(seq_);
    return CheckStim::Check(PoolTree(), seq_, warnings_, interactive, autoCorrect);
  }
  // Reads the validator's global text. It can still hold the report of an earlier call, so a test
  // that expects "" clears it before the Run.
  std::string Message() const { return CheckStim::ErrorMessage; }
  // Builds the prefix of a report. Channel 0 stands for a report about the whole sequence, while
  // Title(2) gives the form with ", channel-2". Interactive reports put a "\r" after this prefix,
  // which the tests add themselves.
  static std::string Title(int32_t channel = 0) {
    return channel == 0 ? "Error in sequence \"T\": " : "Error in sequence \"T\", channel-" + std::to_string(channel) + ": ";
  }

  // Owned by the pool tree, not by the fixture. After Tree::Delete it points to a removed record
  // until the next Run replaces it.
  StimulationRecord* seq_ = nullptr;
  // Goes into Check as permission to report amplitude warnings and comes back false once one has
  // been given. Set it to true again before a Run that has to show such a warning.
  bool warnings_ = true;
};

// A second channel on its own DA with the given setting.
ChannelRecord* Second(StimulationRecord* s, int16_t dac) {
  // May be called several times, and each call appends another channel of three segments. All of
  // them record from AD 1 unless the caller changes AdcChannel or switches the input off with
  // AdcKind 0.
  ChannelRecord* c = StimTest::AddChannel(s, 3);
  c->DacChannel = dac;
  c->AdcChannel = 1;
  return c;
}

// Each entry edits the default sequence just enough to reach one rule, then compares the result,
// the Checking flag and the full text. Several entries come in pairs on either side of a limit, so
// a shifted limit or a changed comparison shows up in one of the two.
TEST_F(CheckStimTest, SequencesAndTheirMessages) {
  const double minimum = 5e-6;  // DA 0 and AD 0 share one interface slot
  // valid and message are independent: an amplitude warning leaves the sequence valid and still
  // writes a text, as in "segment level only warns".
  struct Case {
    const char* what;
    Edit edit;
    bool valid;
    std::string message;  // "" when nothing is reported
  };
  const std::vector<Case> cases = {
      {"the default sequence", [](StimulationRecord*) {}, true, ""},
      {"no channel", [](StimulationRecord* s) {
         // Children are counted from 1, so this takes away the single default channel and leaves a
         // sequence with none.
         void* c = Tree::Get(s, 1);
         Tree::Delete(PoolTree(), c);
       }, false,
       Title() + "A Sequence must have at least 1 Channel."},
      {"no sweeps", [](StimulationRecord* s) { s->NumberSweeps = 0; }, false, Title() + "Negative number of sweeps."},
      {"negative start segment", [](StimulationRecord* s) { s->DataStartSegment = -1; }, false,
       Title() + "Negative DataStartSegment."},
      {"negative start time", [](StimulationRecord* s) { s->DataStartTime = -1.0; }, false,
       Title() + "Negative DataStartTime."},
      {"interval too long", [](StimulationRecord* s) { s->SampleInterval = 1.1; }, false,
       Title() + "Sample interval too long, maximum is:  " + Eng(1.0, 6) + "s for 1 input channels"},
      {"interval too short", [](StimulationRecord* s) { s->SampleInterval = 1e-7; }, false,
       Title() + "Sample interval too short, minimum is:  " + Eng(minimum, 6) + "s for 1 input channels"},
      {"interval zero", [](StimulationRecord* s) { s->SampleInterval = 0.0; }, false,
       Title() + "Sample interval too short, minimum is:  " + Eng(minimum, 6) + "s for 1 input channels"},
      {"interval not a number", [](StimulationRecord* s) { s->SampleInterval = std::nan(""); }, false,
       Title() + "Sample interval too short, minimum is:  " + Eng(minimum, 6) + "s for 1 input channels"},
      {"interval just under the minimum",
       [=](StimulationRecord* s) {
         // 4.999975 us lies five millionths, relatively, below the 5 us minimum and is still
         // accepted, so the comparison has a small tolerance.
         s->SampleInterval = 0.999995 * minimum;
         // The durations follow the odd interval, 1000 intervals per segment. The default 10 ms
         // would be about 2000.01 intervals and would bring the check for whole multiples into
         // play.
         for (int i = 1; i <= 3; ++i) Seg(Chan(s, 1), i)->Duration = 1000 * s->SampleInterval;
       },
       true, ""},
      {"interval just over 1 s",
       [](StimulationRecord* s) {
         // The maximum is 1 s, and five microseconds above it still pass. The interval of 1.1 s in
         // the earlier entry does not.
         s->SampleInterval = 1.000005;
         // Two intervals per segment keep the durations whole multiples. The default 10 ms would
         // be far less than one interval of a second.
         for (int i = 1; i <= 3; ++i) Seg(Chan(s, 1), i)->Duration = 2 * s->SampleInterval;
       },
       true, ""},
      {"start segment missing", [](StimulationRecord* s) { s->DataStartSegment = 5; }, false,
       Title() + "DataStartSegment does not exist."},
      {"start time inside the segment",
       [](StimulationRecord* s) {
         // 9.5 ms is 190 intervals of 50 us into a segment of 200 intervals, so ten intervals
         // remain for the data.
         s->DataStartSegment = 2;
         s->DataStartTime = 0.0095;
       },
       true, ""},
      {"start time after the segment",
       [](StimulationRecord* s) {
         // 9.99 ms is numerically still inside the 10 ms segment, but less than one 50 us interval
         // is left before its end, and that already counts as after the segment.
         s->DataStartSegment = 2;
         s->DataStartTime = 0.00999;
       },
       false, Title() + "DataStartTime begins after DataStartSegment."},
      {"illegal DAC mode", [](StimulationRecord* s) { Chan(s, 1)->DacKind = 7; }, false,
       Title(1) + "\rillegal DAC assignment."},
      {"too many DA outputs",
       [](StimulationRecord* s) {
         // Five added outputs and DA 0 of the first channel make the six in the message, one more
         // than the five allocated.
         for (int16_t d : {1, 2, 3, 10, 13}) Second(s, d);
       },
       false, Title() + "Too many DAC channels:   required:  6   allocated: 5"},
      {"three digital bits and two analog outputs count three",
       [](StimulationRecord* s) {
         Second(s, 1);
         for (int16_t bit = 0; bit < 3; ++bit) {
           // The three bits share DacChannel 0 with one another and with the analog output of
           // channel 1, and differ in DacBit. That is not taken as a DA used twice, which the next
           // entry refuses for two analog channels.
           ChannelRecord* c = Second(s, 0);
           c->DacKind = 3;
           c->DacBit = bit;
           // Without an input the bits record nothing, so they add outputs but no traces.
           c->AdcKind = 0;
         }
       },
       true, ""},
      {"DA used twice", [](StimulationRecord* s) { Second(s, 0); }, false, Title(2) + "DAC is already used."},
      {"DA 10 and 13 beyond the interface's outputs",
       [](StimulationRecord* s) {
         Second(s, 10);
         // Second puts both added channels on AD 1; this moves the last one to an input of its
         // own.
         Second(s, 13)->AdcChannel = 2;
       },
       true, ""},
      {"DA beyond the interface's outputs", [](StimulationRecord* s) { Second(s, 5); }, false,
       Title(2) + "Illegal DAC."},
      {"lookup table relative to holding",
       [](StimulationRecord* s) { Second(s, 1)->StimToDacFlags = CheckStim::kRelative; }, false,
       Title(2) + "Lookup table cannot be relative."},
      {"relative file template",
       [](StimulationRecord* s) {
         Second(s, 1)->StimToDacFlags = CheckStim::kRelative | CheckStim::kFileTemplate;
       },
       true, ""},
      {"stim scale with photometry",
       [](StimulationRecord* s) { Chan(s, 1)->StimToDacFlags |= CheckStim::kWavelength; }, false,
       Title(1) + "Stim scale cannot be used with photometry."},
      {"wavelength alone on the amplifier's stimulus output",
       [](StimulationRecord* s) { Chan(s, 1)->StimToDacFlags = CheckStim::kWavelength; }, false,
       Title(1) + "Stim scale cannot be used with photometry."},
      {"digital filter at 249",
       [](StimulationRecord* s) {
         // 249 is the highest factor accepted with the digital filter; the next entry tries 250.
         Chan(s, 1)->CompressionMode = CheckStim::kDigitalFilter;
         Chan(s, 1)->CompressionFactor = 249;
         // At 50 us a 10 ms segment has 200 intervals, fewer than one compressed point at factor
         // 249. One second gives 20000 intervals, about 80 points, so the factor is what the entry
         // tests.
         for (int i = 1; i <= 3; ++i) Seg(Chan(s, 1), i)->Duration = 1.0;
       },
       true, ""},
      {"digital filter at 250",
       [](StimulationRecord* s) {
         // The durations stay at 10 ms here, too short for one point at this factor, yet the
         // report is about the factor itself.
         Chan(s, 1)->CompressionMode = CheckStim::kDigitalFilter;
         Chan(s, 1)->CompressionFactor = 250;
       },
       false, Title(1) + "Compression Factor must be <= 249 when using the digital filter."},
      {"compression below 1", [](StimulationRecord* s) { Chan(s, 1)->CompressionFactor = 0; }, false,
       Title(1) + "Compression Factor must be >= 1."},
      {"holding above a DA's full scale",
       [](StimulationRecord* s) {
         // Clearing the flags takes out stim scaling and holding-relative output, so 10.5 V is
         // compared with the DA's own full scale of 10.24 V. The next entry does the same for the
         // negative side.
         ChannelRecord* c = Second(s, 1);
         c->StimToDacFlags = 0;
         c->Holding = 10.5;
       },
       false, Title(2) + "Holding Voltage too large, maximum is:+ " + Eng(10.24, 7) + "V"},
      {"holding below a DA's full scale",
       [](StimulationRecord* s) {
         ChannelRecord* c = Second(s, 1);
         c->StimToDacFlags = 0;
         c->Holding = -10.5;
       },
       false, Title(2) + "Holding Voltage too low, minimum is:- " + Eng(10.24, 7) + "V"},
      {"holding on a test DA output (no DA table entry)",
       [](StimulationRecord* s) {
         ChannelRecord* c = Second(s, 13);
         c->StimToDacFlags = 0;
         c->Holding = 10.5;
       },
       false, Title(2) + "Holding Voltage too large, maximum is:+ " + Eng(10.24, 7) + "V"},
      {"current-clamp holding beyond the amplifier",
       [](StimulationRecord* s) {
         // AmplMode 2 turns the report from voltage to current. The holding of 2500 is compared
         // with a limit of 2000, which the message converts to amperes, about 2 uA.
         Chan(s, 1)->AmplMode = 2;
         Chan(s, 1)->Holding = 2500.0;
       },
       false, Title(1) + "Holding Current too large, maximum is:+ " + Eng(2000 * 1.000000000000001e-9, 7) + "A"},
      {"leak level too high",
       [](StimulationRecord* s) {
         // LeakHolding is examined here with leak pulses switched on. -1.5 V lies beyond the -1 V
         // limit of the amplifier's stimulus output, hence "too low" in the message.
         Chan(s, 1)->LeakDovurOn = true;
         Chan(s, 1)->LeakHolding = -1.5;
       },
       false, Title(1) + "Leak-Holding Voltage too low, minimum is:- " + Eng(1.0, 7) + "V"},
      {"segment level only warns",
       [](StimulationRecord* s) { Seg(Chan(s, 1), 2)->Voltage = -1.1; }, true,
       Title(1) + "Segment Voltage too low, minimum is:- " + Eng(1.0, 7) + "V"},
      {"LINK channel missing", [](StimulationRecord* s) { Chan(s, 1)->LinkedChannel = 5; }, false,
       Title(1) + "LINK channel does not exist."},
      {"illegal ADC mode", [](StimulationRecord* s) { Chan(s, 1)->AdcKind = 5; }, false,
       Title(1) + "Illegal ADC mode."},
      {"ADC beyond the interface", [](StimulationRecord* s) { Chan(s, 1)->AdcChannel = 8; }, false,
       Title(1) + "Illegal ADC."},
      {"digital input bit beyond the input word",
       [](StimulationRecord* s) {
         // With AdcKind 3 AdcChannel is the number of a bit in the digital input word: 20 is
         // refused while 15, in the next entry, is accepted. For an analog input 8 is already too
         // high, as the entry before shows.
         Chan(s, 1)->AdcKind = 3;
         Chan(s, 1)->AdcChannel = 20;
       },
       false, Title(1) + "Illegal ADC."},
      {"digital input bit 15",
       [](StimulationRecord* s) {
         Chan(s, 1)->AdcKind = 3;
         Chan(s, 1)->AdcChannel = 15;
       },
       true, ""},
      {"leak storage without leaks",
       [](StimulationRecord* s) {
         // Storing leak traces contradicts a leak count of 0, and the validator refuses the
         // combination instead of clearing the store mode.
         s->NumberLeaks = 0;
         Chan(s, 1)->LeakStoreMode = 1;
       },
       false, Title(1) + "Leak correction requires activation of Leak Pulses."},
      {"zero segment out of range",
       [](StimulationRecord* s) {
         // The channel has three segments, so a zero segment of 9 refers to nothing. Leak storage
         // itself is accepted here because the default leak count is left alone.
         Chan(s, 1)->LeakStoreMode = 1;
         Chan(s, 1)->ZeroSegment = 9;
       },
       false, Title(1) + "Zero Offset Segment out of range."},
      {"relevant Y segment not stored",
       [](StimulationRecord* s) {
         // Either line alone would be harmless. The refusal comes from pointing the relevant Y
         // segment at the very segment that is not stored.
         Chan(s, 1)->RelevantYSegment = 2;
         Seg(Chan(s, 1), 2)->StoreKind = Stim::NotStored;
       },
       false, Title(1) + "Relevant Y-Segment cannot be in a non-stored Segment."},
      {"continuous segment not last",
       [](StimulationRecord* s) { Seg(Chan(s, 1), 2)->SegmentClass = Stim::Continuous; }, false,
       Title(1) + "Only last segment can be continuous."},
      {"continuous segment with variable duration",
       [](StimulationRecord* s) {
         // Segment 3 is the last one, so the rule on the position of a continuous segment is met
         // and the duration increment is what gets refused.
         Seg(Chan(s, 1), 3)->SegmentClass = Stim::Continuous;
         Seg(Chan(s, 1), 3)->DeltaTIncrement = 0.01;
       },
       false, Title(1) + "A continuous segment cannot have a variable duration."},
      {"continuous segment of duration 0 with an increment",
       [](StimulationRecord* s) {
         // The same increment passes once the duration is 0, so a zero-length continuous segment
         // is exempt from the rule of the previous entry.
         Seg(Chan(s, 1), 3)->SegmentClass = Stim::Continuous;
         Seg(Chan(s, 1), 3)->Duration = 0.0;
         Seg(Chan(s, 1), 3)->DeltaTIncrement = 0.01;
       },
       true, ""},
      {"continuous acquisition with leak pulses",
       [](StimulationRecord* s) {
         // The leak pulses belong to a channel, but this refusal is reported for the sequence,
         // hence Title() without a channel number.
         Seg(Chan(s, 1), 3)->SegmentClass = Stim::Continuous;
         Chan(s, 1)->LeakDovurOn = true;
       },
       false, Title() + "No P/n leak correction during continuous acquisition."},
      {"negative segment duration", [](StimulationRecord* s) { Seg(Chan(s, 1), 2)->Duration = -0.01; }, false,
       Title(1) + "Segment with negative time encountered."},
      {"too many traces",
       [](StimulationRecord* s) {
         // Each added channel with LeakStoreMode 2 counts 10 leak traces and 2 more, which is 12.
         // Three of them make 36, and the one trace of channel 1 brings the total to 37 against
         // the maximum of 32.
         s->NumberLeaks = 10;
         for (int i = 0; i < 3; ++i) {
           ChannelRecord* c = StimTest::AddChannel(s, 3);
           c->DacKind = 0;
           c->AdcChannel = static_cast<int16_t>(1 + i);
           c->LeakStoreMode = 2;
         }
       },
       false, Title() + "Too many Traces:   required: 37   maximum:  32"},
      {"HT template of two channels",
       [](StimulationRecord* s) {
         // Probes is a global setting and not part of the sequence, so it would leak into later
         // entries if the loop did not call Defaults after each one.
         Setup::Settings.Probes = 2;
         s->HtTemplate = 1;
         Second(s, 1);
       },
       false, Title() + "A HT-Template cannot have more than one channel."},
      {"gap-free refusal",
       [](StimulationRecord* s) {
         // Neither field is refused by itself in this table; it is this trigger mode together with
         // slow sampling that brings the report.
         s->ExtTrigger = 2;
         s->SlowSampling = true;
       },
       false, Title() + "Illegal trigger mode for gap-free acquisition."},
      {"hardware leak with a positive delay",
       [](StimulationRecord* s) {
         // The hardware leak needs this amplifier kind. With kind 0 the validator switches
         // LeakCompMode off, as a later test shows, and the delay would not be refused.
         StimBase::State.AmplifierKind = 3;
         s->LeakCompMode = 1;
         Chan(s, 1)->LeakDovurOn = true;
       },
       false, Title() + "Hardware leak correction requires Leak Delay to be negative."},
      {"too many sample points",
       [](StimulationRecord* s) {
         // 5.08 s and the two 10 ms segments make 5.1 s, or 510000 points at 10 us, above the
         // limit of 500000. The message divides by 1000 and adds one, which gives 511.
         s->SampleInterval = 1e-5;
         Seg(Chan(s, 1), 2)->Duration = 5.08;
       },
       false,
       Title(1) + "Too many sample points:\rmax:   500 ksamples\r      requesting:   511 ksamples"},
      {"the same at compression 2",
       [](StimulationRecord* s) {
         // Compression by 2 halves the 510000 points to 255000, which fits the sample limit. The
         // stimulus is not shortened by it, but 510000 points are well below the separate stimulus
         // limit of 2000000.
         s->SampleInterval = 1e-5;
         Seg(Chan(s, 1), 2)->Duration = 5.08;
         Chan(s, 1)->CompressionFactor = 2;
       },
       true, ""},
      {"too many stimulus points in the last sweep alone",
       [](StimulationRecord* s) {
         // With three sweeps the last differs from the earlier ones. The long segment is marked
         // LastSweep, so the limit is broken just by the length of that final sweep.
         s->NumberSweeps = 3;
         s->SampleInterval = 1e-5;
         Seg(Chan(s, 1), 3)->StoreKind = Stim::LastSweep;
         Seg(Chan(s, 1), 3)->Duration = 25.0;  // 20 ms + 25 s at 10 us: 2502000 points
       },
       false,
       Title(1) + "Too many stimulus points:\rmax:   2000 ksamples\r      requesting:   2503 ksamples"},
      {"more than 2 GB of stimulus",
       [](StimulationRecord* s) {
         // Both point limits are raised out of the way. Otherwise one of them would be reported
         // before the size in bytes is reached.
         StimBase::State.MaxSamplePoints = std::numeric_limits<int32_t>::max();
         StimBase::State.MaxStimPoints = std::numeric_limits<int32_t>::max();
         s->SampleInterval = 1e-5;
         // Two segments of 5500 s are 550 million points each, below the limit of one billion per
         // segment. With the third segment they total 1100001000 points, which at 2 bytes each are
         // about 2.2 GB. A single segment of this length would fail on its own point count
         // instead.
         Seg(Chan(s, 1), 1)->Duration = 5500.0;
         Seg(Chan(s, 1), 2)->Duration = 5500.0;
       },
       false,
       Title(1) + "Total size of stimulus =  " + Eng(2.0 * (11000.01 / 1e-5), 6) + "Bytes. It exceeds the maximum of 2 GBytes."},
  };
  for (const Case& c : cases) {
    // An entry that expects "" relies on this, since the text of the previous entry would
    // otherwise still be there.
    Strings::Clear(CheckStim::ErrorMessage);
    warnings_ = true;
    const bool valid = Run(c.edit);
    EXPECT_EQ(valid, c.valid) << c.what << ": " << Message();
    // Check stores its verdict in the sequence as well as returning it, and the two have to agree.
    EXPECT_EQ(seq_->Checking, c.valid) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
    // The sequence is removed so that the next "T" starts in a clean pool. Defaults then undoes
    // global changes some edits make, such as the amplifier kind and the point limits.
    Tree::Delete(PoolTree(), seq_);
    Defaults();
  }
}

// In interactive mode the title is followed by a line break, and the alert shows the same text
// that is kept in ErrorMessage.
TEST_F(CheckStimTest, InteractiveReportsBreakLinesAndShowTheirAlert) {
  Alert::ClearQuestions();
  EXPECT_FALSE(Run([](StimulationRecord* s) { s->DataStartSegment = -1; }, true));
  EXPECT_EQ(Message(), "Error in sequence \"T\": \rNegative DataStartSegment.");
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, Message());
}

// The third argument of Run is false, yet one alert appears and its text has the line break of an
// interactive report. This is the exception to the silent mode the table above relies on.
TEST_F(CheckStimTest, IllegalDacAssignmentIsAlwaysShown) {
  Alert::ClearQuestions();
  EXPECT_FALSE(Run([](StimulationRecord* s) { Chan(s, 1)->DacKind = 4; }, false));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Error in sequence \"T\", channel-1: \rillegal DAC assignment.");
}

TEST_F(CheckStimTest, IntervalRepairsKeepTheSignChecks) {
  // "Set Min." repairs the interval; the sweep count is still refused.
  Alert::QueueAnswers({1, 3});
  // Check goes on after the repair, so one run can both correct the interval and fail on another
  // rule. The second queued answer, 3, is there for a question after the first.
  EXPECT_FALSE(Run(
      [](StimulationRecord* s) {
        s->SampleInterval = 1e-7;
        s->NumberSweeps = 0;
      },
      true));
  // The repair stays in the record even though the sequence was refused.
  EXPECT_DOUBLE_EQ(seq_->SampleInterval, 5e-6);
  EXPECT_EQ(Message(), Title() + "\rNegative number of sweeps.");
  // "Set Max." and a valid sequence: repaired and valid.
  Alert::QueueAnswers({1});
  EXPECT_TRUE(Run(
      [](StimulationRecord* s) {
        s->SampleInterval = 2.0;
        // Once the interval is cut to its maximum of 1 s, these durations are two whole intervals
        // each. One queued answer is therefore enough, as no second question about multiples comes
        // up.
        for (int i = 1; i <= 3; ++i) Seg(Chan(s, 1), i)->Duration = 2.0;
      },
      true));
  EXPECT_EQ(seq_->SampleInterval, 1.0);
  // "Cancel" fails.
  Alert::QueueAnswers({3});
  EXPECT_FALSE(Run([](StimulationRecord* s) { s->SampleInterval = 2.0; }, true));
  // After "Cancel" the interval the user entered is left as it was.
  EXPECT_DOUBLE_EQ(seq_->SampleInterval, 2.0);
}

// Accepting a sequence can change it. These runs set fields that are meaningless or out of range
// for the kind of channel, and check that Check tidies them instead of refusing the sequence.
TEST_F(CheckStimTest, NormalisesWhatItAccepts) {
  // Filled in by the edit and read after Run. The pointers stay good because the sequence remains
  // in the pool and Check changes the channels in place.
  ChannelRecord* bit = nullptr;
  ChannelRecord* word = nullptr;
  ASSERT_TRUE(Run([&](StimulationRecord* s) {
    // Less than half an interval counts as no offset, so the start time comes back as exactly 0.
    s->DataStartTime = 0.4 * s->SampleInterval;
    bit = Second(s, 3);
    bit->DacKind = 3;
    bit->DacBit = 2;
    bit->AdcKind = 0;
    // Stim scale and relative output have no meaning for a digital bit and are removed; the camera
    // trigger flag has to survive.
    bit->StimToDacFlags = CheckStim::kApplyStimScale | CheckStim::kRelative | CheckStim::kCameraTrigger;
    // The levels of a bit are reduced to their sign: 3.7 becomes 1 and -0.2 becomes -1, although
    // -0.2 is nearer to 0. A ramp becomes a constant segment, and the holding source and the
    // increment of segment 3 are reset.
    Seg(bit, 1)->Voltage = 3.7;
    Seg(bit, 2)->Voltage = -0.2;
    Seg(bit, 2)->SegmentClass = Stim::Ramp;
    Seg(bit, 3)->VoltageSource = 1;
    Seg(bit, 3)->DeltaVIncrement = 0.5;
    word = Second(s, 1);
    word->DacKind = 2;
    word->AdcKind = 0;
    // A digital word holds 16 bits, so 70000 is limited to 65535 and -4 to 0. The correction is
    // announced by a notebook line with an alert, while the sequence stays valid.
    Seg(word, 1)->Voltage = 70000;
    Seg(word, 2)->Voltage = -4;
    Second(s, 2)->StimToDacFlags = CheckStim::kApplyStimScale;  // not the amplifier's output
  }));
  EXPECT_EQ(seq_->DataStartTime, 0.0);
  EXPECT_EQ(seq_->DataStartSegment, 0);
  EXPECT_EQ(Seg(bit, 1)->Voltage, 1.0);
  EXPECT_EQ(Seg(bit, 2)->Voltage, -1.0);
  EXPECT_EQ(Seg(bit, 2)->SegmentClass, Stim::Constant);
  EXPECT_EQ(Seg(bit, 3)->VoltageSource, 0);
  EXPECT_EQ(Seg(bit, 3)->DeltaVIncrement, 0.0);
  EXPECT_EQ(bit->StimToDacFlags, CheckStim::kCameraTrigger);
  EXPECT_EQ(bit->LeakSize, 1.0);
  EXPECT_EQ(Seg(word, 1)->Voltage, 65535.0);
  EXPECT_EQ(Seg(word, 2)->Voltage, 0.0);
  // Has to be an ASSERT: back() on an empty list is undefined, so the test must stop here if
  // nothing was written.
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Digital word out of range.");
  EXPECT_TRUE(NotebookCapture::Lines().back().alert);
  // The amplifier's output keeps its stim scale; another DA gets DA scaling.
  EXPECT_EQ(Chan(seq_, 1)->StimToDacFlags, CheckStim::kApplyStimScale);
  // Channel 4 is the last one added in the edit, after the default channel, the bit and the word.
  EXPECT_EQ(Chan(seq_, 4)->StimToDacFlags, CheckStim::kDaScaling);
  // A wavelength output on another DA drops a stored stim scale and takes no
  // DA scaling: its samples are already the photometry's volts.
  for (const uint16_t stored : {CheckStim::kWavelength, uint16_t(CheckStim::kWavelength | CheckStim::kApplyStimScale)}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(Run([stored](StimulationRecord* s) { Second(s, 1)->StimToDacFlags = stored; })) << Message();
    EXPECT_EQ(Chan(seq_, 2)->StimToDacFlags, CheckStim::kWavelength);
  }
  // A file template on the amplifier's output drops the stim scale.
  ASSERT_TRUE(Run([](StimulationRecord* s) {
    Chan(s, 1)->StimToDacFlags = CheckStim::kApplyStimScale | CheckStim::kFileTemplate;
  }));
  EXPECT_EQ(Chan(seq_, 1)->StimToDacFlags, CheckStim::kFileTemplate);
  // A channel without input or output is cleared.
  ASSERT_TRUE(Run([](StimulationRecord* s) {
    // This channel plays but does not record. A compression factor of 0 and a missing LINK
    // channel, both refused in the table on a recording channel, are set to 1 here instead.
    ChannelRecord* c = Second(s, 1);
    c->AdcKind = 0;
    c->CompressionFactor = 0;
    c->LinkedChannel = 7;
    ChannelRecord* d = Second(s, 2);
    // Without an output, the holding, the leak pulses and the segment voltage are cleared and the
    // relative flag goes. The stim scale flag is kept, as the last group of checks shows.
    d->DacKind = 0;
    d->Holding = 0.5;
    d->LeakDovurOn = true;
    d->StimToDacFlags = CheckStim::kApplyStimScale | CheckStim::kRelative;
    Seg(d, 1)->Voltage = 0.3;
  }));
  EXPECT_EQ(Chan(seq_, 2)->CompressionFactor, 1);
  EXPECT_EQ(Chan(seq_, 2)->LinkedChannel, 1);
  EXPECT_EQ(Chan(seq_, 3)->Holding, 0.0);
  EXPECT_FALSE(Chan(seq_, 3)->LeakDovurOn);
  EXPECT_EQ(Chan(seq_, 3)->StimToDacFlags, CheckStim::kApplyStimScale);
  EXPECT_EQ(Seg(Chan(seq_, 3), 1)->Voltage, 0.0);
}

TEST_F(CheckStimTest, AmplitudeWarningsComeOncePerSeriesOfChecks) {
  // -11 V is far beyond the 1 V limit of the amplifier's output. Both runs must still return true,
  // since a segment level only warns.
  const Edit low = [](StimulationRecord* s) { Seg(Chan(s, 1), 1)->Voltage = -11.0; };
  warnings_ = true;
  ASSERT_TRUE(Run(low));
  // The cleared flag is carried into the next Run on purpose. Setting it to true in between would
  // bring the warning back.
  EXPECT_FALSE(warnings_);
  Strings::Clear(CheckStim::ErrorMessage);
  ASSERT_TRUE(Run(low));
  EXPECT_EQ(Message(), "") << "the warning is not repeated";
}

// The sample-interval check measures channel 1 and the outputs with their
// own timing. The sine of a lock-in stimulus among them lasts whole cycles
// (a 4 ms cycle makes 12.3 ms 12 ms; a 5 ms cycle makes 1 ms one cycle), and
// a rounded duration counts as changed; the holdings around it stay for the
// lock-in's own check. A lock-in stimulus on channel 1's timing is not
// measured here, so it neither rounds channel 1's durations nor counts as a
// conflict.
TEST_F(CheckStimTest, LockInStimuliLastWholeCycles) {
  // The conflict text must not turn up in the notebook for any of these cases, not even for two
  // cycles that disagree on one timing.
  const std::string warning = "There are multiple LockIn Channels with conflicting Segment durations. ";
  Setup::Settings.LockInOn = true;
  // Makes segment 2 the sine of a lock-in stimulus. SineWave is set by hand because the test calls
  // CheckSampleInterval directly, without the run of Check that marks such channels.
  auto lockIn = [](ChannelRecord* c, double cycle) {
    c->StimToDacFlags |= CheckStim::kLockIn;
    c->SineKind = 2;
    c->SineWave = true;
    c->SineCycle = cycle;
    c->LockInAverage = 1;
    Seg(c, 2)->SegmentClass = Stim::Sine;
  };
  struct Case {
    const char* what;
    double firstCycle;   // 0: channel 1 plays no lock-in stimulus
    double secondCycle;  // 0: no second channel
    bool ownTiming;
    double first[3];   // channel 1's durations afterwards
    double second[3];  // the second channel's own durations afterwards (own timing)
    bool changed;
  };
  // A sine gets the nearest whole number of cycles, but at least one. For 12.3 ms a 4 ms cycle
  // gives 3.075, so 3 cycles or 12 ms; a 5 ms cycle gives 2.46, so 2 cycles or 10 ms; a 25 ms
  // cycle gives 0.49, which is raised to one cycle of 25 ms.
  const Case cases[] = {
      {"lock-in on channel 1", 0.004, 0, false, {0.011, 0.012, 0.001}, {}, true},
      {"a second lock-in on channel 1's timing", 0, 0.004, false, {0.011, 0.0123, 0.001}, {}, false},
      {"two lock-ins on one timing, cycles apart", 0.004, 0.005, false, {0.011, 0.012, 0.001}, {}, true},
      {"a second lock-in with its own timing", 0, 0.005, true, {0.011, 0.0123, 0.001}, {0.011, 0.010, 0.001}, true},
      {"a lock-in sine shorter than half a cycle", 0, 0.025, true, {0.011, 0.0123, 0.001}, {0.011, 0.025, 0.001}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seq_ = AddSequence("T");
    // At 0.1 ms the three durations are 110, 123 and 10 whole intervals. Rounding to the interval
    // thus has nothing to do, and a set changed flag can only come from the rounding to cycles.
    seq_->SampleInterval = 1e-4;
    const double durations[3] = {0.011, 0.0123, 0.001};
    for (int k = 1; k <= 3; ++k) Seg(Chan(seq_, 1), k)->Duration = durations[k - 1];
    if (c.firstCycle > 0) lockIn(Chan(seq_, 1), c.firstCycle);
    // Stays null in the case without a second channel. It is dereferenced later just for own
    // timing, and the cases with own timing all have a second cycle.
    ChannelRecord* second = nullptr;
    if (c.secondCycle > 0) {
      second = Second(seq_, 1);
      second->OwnSegTime = c.ownTiming;
      // Both channels start from the same durations. For a channel that follows channel 1 these
      // values are not compared afterwards.
      for (int k = 1; k <= 3; ++k) Seg(second, k)->Duration = durations[k - 1];
      lockIn(second, c.secondCycle);
    }
    NotebookCapture::ClearLines();
    // Leaving change at false grants no permission to repair durations that are not whole
    // intervals. The rounding to cycles happens all the same and is reported through changed.
    bool change = false, changed = false;
    ASSERT_TRUE(CheckStim::CheckSampleInterval(seq_, false, change, changed));
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(Seg(Chan(seq_, 1), k)->Duration, c.first[k - 1], 1e-12) << "segment " << k;
    if (c.ownTiming) {
      for (int k = 1; k <= 3; ++k) EXPECT_NEAR(Seg(second, k)->Duration, c.second[k - 1], 1e-12) << "own segment " << k;
    }
    EXPECT_EQ(changed, c.changed);
    for (const auto& line : NotebookCapture::Lines()) EXPECT_NE(line.text, warning);
  }
}

TEST_F(CheckStimTest, LockInAndSpectroscopyFlags) {
  // A lock-in stimulus without sine or square segments loses the flag (with
  // a warning); one with a sine segment in sine mode marks the sequence.
  ASSERT_TRUE(Run([](StimulationRecord* s) { Chan(s, 1)->StimToDacFlags |= CheckStim::kLockIn; }, false, true));
  EXPECT_EQ(Chan(seq_, 1)->StimToDacFlags & CheckStim::kLockIn, 0);
  EXPECT_EQ(Message(), Title(1) + "A LockIn Channel must have at least one segment of type Sine or Square.");
  Setup::Settings.LockInOn = true;
  ASSERT_TRUE(Run(
      [](StimulationRecord* s) {
        // A 1 ms cycle fits ten times into the 10 ms segment, so the cycle rounding leaves the
        // durations alone. LockInAverage starts at 0 so that its correction to 1 can be seen.
        Chan(s, 1)->StimToDacFlags |= CheckStim::kLockIn;
        Chan(s, 1)->SineKind = 2;
        Chan(s, 1)->SineCycle = 1e-3;
        Chan(s, 1)->LockInAverage = 0;
        Seg(Chan(s, 1), 2)->SegmentClass = Stim::Sine;
      },
      false, true));
  EXPECT_TRUE(seq_->LockInWaves);
  EXPECT_TRUE(Chan(seq_, 1)->SineWave);
  EXPECT_EQ(Chan(seq_, 1)->LockInAverage, 1) << "the lock-in timing check ran";
  // Spectroscopy without a chirp segment.
  ASSERT_TRUE(Run([](StimulationRecord* s) { Chan(s, 1)->StimToDacFlags |= CheckStim::kSpectroscopy; }, false, true));
  EXPECT_EQ(Chan(seq_, 1)->StimToDacFlags & CheckStim::kSpectroscopy, 0);
  EXPECT_EQ(Message(), Title(1) + "A Spectroscopy Channel must have at least one segment of type Chirp.");
  // A lock-in AD channel with compression: repaired with auto-correct only.
  const Edit compressed = [](StimulationRecord* s) {
    Chan(s, 1)->StimToDacFlags |= CheckStim::kLockIn;
    Chan(s, 1)->CompressionFactor = 4;
  };
  // The sequence also lacks a sine segment, yet without auto-correct the compression factor is
  // what refuses it. With auto-correct the factor is set to 1 and the sequence passes.
  EXPECT_FALSE(Run(compressed));
  EXPECT_EQ(Message(), Title(1) + "Compression Factor must be = 1 for a LockIn AD-channel.");
  EXPECT_TRUE(Run(compressed, false, true));
  EXPECT_EQ(Chan(seq_, 1)->CompressionFactor, 1);
}

// The expected minimum is not a fixed number but a multiple of what StimGen reports for the same
// sequence: once for one output, twice for two.
TEST_F(CheckStimTest, HardwareLeakDoublesTheMinimumForAnEvenOutputCount) {
  StimBase::State.AmplifierKind = 3;
  struct Case {
    int outputs;
    double factor;
  };
  for (const Case& c : {Case{1, 1.0}, Case{2, 2.0}}) {
    StimulationRecord* s = AddSequence("H");
    s->LeakCompMode = 1;
    // The delay has to be negative, since the validator refuses a hardware leak with a positive
    // one.
    s->LeakDelay = -0.01;
    Chan(s, 1)->LeakDovurOn = true;
    if (c.outputs == 2) Second(s, 1)->LeakDovurOn = true;
    double plain = 0.0, minimum = 0.0;
    // Gives the minimum without the hardware leak rule, as the base for the comparison below.
    StimGen::GetChannelInfo(s, true, plain);
    int32_t inputs = 0;
    ASSERT_TRUE(CheckStim::GetMinSampleInterval(s, false, minimum, inputs));
    EXPECT_DOUBLE_EQ(minimum, c.factor * plain) << c.outputs;
  }
  // With another amplifier the hardware leak is switched off.
  StimBase::State.AmplifierKind = 0;
  // GetMinSampleInterval is more than a query: it writes LeakCompMode back to 0 in the sequence it
  // is given.
  StimulationRecord* s = AddSequence("O");
  s->LeakCompMode = 1;
  double minimum = 0.0;
  int32_t inputs = 0;
  ASSERT_TRUE(CheckStim::GetMinSampleInterval(s, false, minimum, inputs));
  EXPECT_EQ(s->LeakCompMode, 0);
}

// The edits add up on one channel. Ten leaks and two further traces make 12, switching DoWrite off
// leaves 2, and without an input none remain.
TEST_F(CheckStimTest, TraceCount) {
  StimulationRecord* s = AddSequence("C");
  s->NumberLeaks = 10;
  Chan(s, 1)->LeakStoreMode = 2;
  EXPECT_EQ(CheckStim::GetNumberOfTraces(s), 12);
  Chan(s, 1)->DoWrite = false;
  EXPECT_EQ(CheckStim::GetNumberOfTraces(s), 2);
  Chan(s, 1)->AdcKind = 0;
  EXPECT_EQ(CheckStim::GetNumberOfTraces(s), 0);
}

TEST_F(CheckStimTest, PointLimitTexts) {
  struct Case {
    double requested;
    int32_t maximum;
    const char* text;
  };
  // The maximum picks the unit: 500000 is given in ksamples, 200000000 in Msamples and 5000 in
  // plain samples. A scaled request gets one added, so 250 million reads 251, while 1234.4 is cut
  // to 1234. That last request is below its maximum, which shows that the function formats and
  // does not compare.
  const std::vector<Case> cases = {
      {510000, 500000, "P\rmax:   500 ksamples\r      requesting:   511 ksamples"},
      {2.5e8, 200000000, "P\rmax:   200 Msamples\r      requesting:   251 Msamples"},
      {1234.4, 5000, "P\rmax:   5000 samples\r      requesting:   1234 samples"},
  };
  for (const Case& c : cases) {
    char text[256] = {};
    CheckStim::TimeRangeError("P", c.requested, c.maximum, text);
    EXPECT_STREQ(text, c.text);
  }
  // Without point limits nothing is tested and no byte count is given.
  Setup::Settings.NoTimeRangeCheck = true;
  StimulationRecord* s = AddSequence("N");
  // 100 s at 1 us are 100 million points, far above the default limits, so a true result must come
  // from the switched-off check.
  s->SampleInterval = 1e-6;
  Seg(Chan(s, 1), 1)->Duration = 100.0;
  // -1 is no possible size, so finding it unchanged proves that no byte count was written.
  double bytes = -1.0;
  char text[256] = {};
  EXPECT_TRUE(CheckStim::CheckTimeRange(s, Chan(s, 1), Chan(s, 1), bytes, text));
  EXPECT_EQ(bytes, -1.0);
}

TEST_F(CheckStimTest, SegmentsLongerThanABillionSamples) {
  const Edit longSegment = [](StimulationRecord* s) {
    // With the point limits raised, the fixed limit of one billion samples per segment is the one
    // that is reached.
    StimBase::State.MaxSamplePoints = std::numeric_limits<int32_t>::max();
    StimBase::State.MaxStimPoints = std::numeric_limits<int32_t>::max();
    s->SampleInterval = 1e-5;
    // Compression keeps the stored points near 10 million, so the segment fails on its stimulus
    // length and not on the amount of data.
    Chan(s, 1)->CompressionFactor = 100;
    // Written as a number of intervals times the interval: 1.0001 billion samples, a little above
    // the limit, or 10001 s.
    Seg(Chan(s, 1), 1)->Duration = 1.0001e9 * 1e-5;
  };
  EXPECT_FALSE(Run(longSegment));
  // rfind with position 0 tests whether the text starts with the prefix. The requested count
  // between the two checked parts is not compared.
  EXPECT_EQ(Message().rfind(Title(1) + "Too many points per segment:", 0), 0u) << Message();
  EXPECT_NE(Message().find("   max is 1'000'000'000, i.e., 1.0E+09 samples."), std::string::npos);
  Alert::QueueAnswers({2});
  EXPECT_TRUE(Run(longSegment, true));
  // The repair cuts the segment to exactly one billion intervals. At 2 bytes a point that is just
  // over 2000 million bytes and still passes the 2 GB limit.
  EXPECT_DOUBLE_EQ(Seg(Chan(seq_, 1), 1)->Duration, 1e9 * 1e-5);
  // Exactly one billion samples pass without a question, so the limit itself is allowed.
  EXPECT_TRUE(Run([](StimulationRecord* s) {
    StimBase::State.MaxSamplePoints = std::numeric_limits<int32_t>::max();
    StimBase::State.MaxStimPoints = std::numeric_limits<int32_t>::max();
    s->SampleInterval = 1e-5;
    Chan(s, 1)->CompressionFactor = 100;
    Seg(Chan(s, 1), 1)->Duration = 1e9 * 1e-5;
  }));
}

TEST_F(CheckStimTest, SampleIntervalMultiplesAndPoints) {
  StimulationRecord* s = AddSequence("I");
  // 10.03 ms is 200.6 intervals of 50 us: two such segments make 401 points
  // where 2 x 201 are counted.
  Seg(Chan(s, 1), 1)->Duration = 0.01003;
  Seg(Chan(s, 1), 2)->Duration = 0.01003;
  // change is the permission to repair, given by the caller or by an answer; changed reports
  // whether a duration was altered. Without permission the first call fails and touches nothing.
  bool change = false, changed = false;
  EXPECT_FALSE(CheckStim::CheckSampleInterval(s, false, change, changed)) << "no answer given";
  EXPECT_FALSE(changed);
  change = true;
  EXPECT_TRUE(CheckStim::CheckSampleInterval(s, false, change, changed));
  EXPECT_TRUE(changed);
  // 200.6 intervals are rounded to 201, and 201 times 50 us is 10.05 ms.
  EXPECT_DOUBLE_EQ(Seg(Chan(s, 1), 2)->Duration, 0.01005);

  // Interactive: the first answer serves the rest of the call; a later
  // channel with too few points then fails without a question.
  StimulationRecord* t = AddSequence("J");
  Seg(Chan(t, 1), 1)->Duration = 0.01003;
  Seg(Chan(t, 1), 2)->Duration = 0.01003;
  ChannelRecord* own = Second(t, 1);
  own->OwnSegTime = true;
  // 10 us is a fifth of an interval and rounds to no point at all, so this channel falls short of
  // the required two.
  for (int i = 1; i <= 3; ++i) Seg(own, i)->Duration = 0.00001;
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  change = false;
  changed = false;
  EXPECT_FALSE(CheckStim::CheckSampleInterval(t, true, change, changed));
  // One question and one queued answer: the permission given for channel 1 is kept in change, but
  // it does not extend to fixing the missing points of channel 2.
  EXPECT_EQ(Alert::Questions().size(), 1u);
  EXPECT_TRUE(change);
  EXPECT_EQ(Message(), "Error in sequence \"J\", channel-2: There must be at least 2 points per DA channel: fix  1. segment ?");

  // Too few points with "Fix": the first segment becomes two intervals.
  StimulationRecord* u = AddSequence("K");
  for (int i = 1; i <= 3; ++i) Seg(Chan(u, 1), i)->Duration = 0.0;
  Alert::QueueAnswers({1});
  change = false;
  changed = false;
  EXPECT_TRUE(CheckStim::CheckSampleInterval(u, true, change, changed));
  // Two intervals are the smallest length that meets the rule of two points per DA channel.
  EXPECT_DOUBLE_EQ(Seg(Chan(u, 1), 1)->Duration, 2 * u->SampleInterval);

  // A compression factor of 0 on a recorded trace counts as 1.
  StimulationRecord* v = AddSequence("L");
  // This is more lenient than Check, which refuses a factor of 0 on a recorded channel.
  Chan(v, 1)->CompressionFactor = 0;
  change = false;
  EXPECT_TRUE(CheckStim::CheckSampleInterval(v, false, change, changed));
}

TEST_F(CheckStimTest, CorrectSampleIntervalSnapsToTheInterfaceGrid) {
  // Sets the grid to 10 us, so the default interval of 50 us is exactly five ticks and must come
  // back unchanged.
  VrlBase::SecPerTick = 1e-5;
  StimulationRecord* s = AddSequence("G");
  EXPECT_TRUE(CheckStim::CorrectSampleInterval(s));
  EXPECT_EQ(s->SampleInterval, 5e-5);
  EXPECT_TRUE(NotebookCapture::Lines().empty());
  s->SampleInterval = 50.4e-6;
  EXPECT_TRUE(CheckStim::CorrectSampleInterval(s)) << "within 5e-7 s";
  // 0.7 us off the grid exceeds the tolerance, so the interval is moved to 50 us. The false result
  // means that the interval was changed, not that the call failed.
  s->SampleInterval = 50.7e-6;
  EXPECT_FALSE(CheckStim::CorrectSampleInterval(s));
  EXPECT_DOUBLE_EQ(s->SampleInterval, 50e-6);
  // A count of one also shows that the 50.4 us accepted before wrote nothing.
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text,
            "  ## Sampling Interval changed from " + Eng(50.7e-6, 8) + "s to " + Eng(50e-6, 8) + "s ##  ");
}

// Channel 1 sets the timing: channels without own timing take over its segment count, durations,
// increments and store kinds, but keep their voltages.
TEST_F(CheckStimTest, SynchronisesFollowingChannelsAndDropsEmptyTrailingOnes) {
  StimulationRecord* s = AddSequence("S");
  ChannelRecord* first = Chan(s, 1);
  Seg(first, 2)->Duration = 0.02;
  Seg(first, 2)->DeltaTIncrement = 0.001;
  Seg(first, 3)->StoreKind = Stim::NotStored;
  ChannelRecord* longer = AddChannel(s, 5);  // follows channel 1
  Seg(longer, 1)->Voltage = 0.05;
  // This channel has neither output nor input, like the two added last, but it survives because a
  // recording channel follows it. Only a run of empty channels at the end is removed.
  ChannelRecord* shorter = AddChannel(s, 1);
  shorter->AdcKind = 0;
  shorter->DacKind = 0;
  ChannelRecord* own = AddChannel(s, 2);
  // Own timing exempts the channel from the synchronisation. It has no output, but its input keeps
  // it from counting as empty.
  own->OwnSegTime = true;
  own->DacKind = 0;
  for (int i = 0; i < 2; ++i) {
    ChannelRecord* empty = AddChannel(s, 1);
    empty->DacKind = 0;
    empty->AdcKind = 0;
  }
  ASSERT_TRUE(CheckStim::SyncTimeSegments(PoolTree(), s, false));
  // The default channel, the longer, the shorter and the one with own timing remain. The last two
  // were added empty.
  ASSERT_EQ(Tree::Entries(s), 4) << "the two empty trailing channels are gone";
  for (ChannelRecord* c : {longer, shorter}) {
    ASSERT_EQ(Tree::Entries(c), 3);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(Seg(c, i)->Duration, Seg(first, i)->Duration);
      EXPECT_EQ(Seg(c, i)->DeltaTIncrement, Seg(first, i)->DeltaTIncrement);
      EXPECT_EQ(Seg(c, i)->StoreKind, Seg(first, i)->StoreKind);
    }
  }
  EXPECT_EQ(Seg(longer, 1)->Voltage, 0.05) << "voltages stay";
  EXPECT_EQ(Seg(shorter, 2)->VoltageSource, 1) << "appended segments start at holding";
  EXPECT_EQ(Tree::Entries(own), 2) << "own timing is left alone";

  // A sequence whose only channel neither outputs nor records keeps it.
  StimulationRecord* lone = AddSequence("L");
  Chan(lone, 1)->DacKind = 0;
  Chan(lone, 1)->AdcKind = 0;
  ASSERT_TRUE(CheckStim::SyncTimeSegments(PoolTree(), lone, false));
  EXPECT_EQ(Tree::Entries(lone), 1);
}

// A channel counts as fixed if its stimulus does not vary from sweep to sweep. A parameter as
// source does not break this and is reported by the second flag instead.
TEST_F(CheckStimTest, FixedStimulusFlags) {
  struct Case {
    const char* what;
    bool scanRates;
    std::function<void(ChannelRecord*, StimSegmentRecord*)> edit;
    bool fixed;
    bool parameter;
  };
  const std::vector<Case> cases = {
      {"plain", false, [](ChannelRecord*, StimSegmentRecord*) {}, true, false},
      {"duration increment", false, [](ChannelRecord*, StimSegmentRecord* g) { g->DeltaTIncrement = 0.001; }, false,
       false},
      {"scan rates, factor 0", true, [](ChannelRecord*, StimSegmentRecord* g) { g->DeltaTFactor = 0.0; }, true, false},
      {"scan rates, factor 1", true, [](ChannelRecord*, StimSegmentRecord*) {}, false, false},
      {"voltage increment", false, [](ChannelRecord*, StimSegmentRecord* g) { g->DeltaVIncrement = 0.01; }, false,
       false},
      {"voltage increment at holding", false,
       [](ChannelRecord*, StimSegmentRecord* g) {
         // Source 1 takes the level from the holding, so the voltage increment has no effect and
         // the segment stays fixed.
         g->VoltageSource = 1;
         g->DeltaVIncrement = 0.01;
       },
       true, false},
      {"duration parameter", false, [](ChannelRecord*, StimSegmentRecord* g) { g->DurationSource = 3; }, true, true},
      {"voltage parameter", false, [](ChannelRecord*, StimSegmentRecord* g) { g->VoltageSource = 2; }, true, true},
      {"voltage parameter without output", false,
       [](ChannelRecord* c, StimSegmentRecord* g) {
         // With no output the voltage is never played, so its parameter does not count either.
         c->DacKind = 0;
         g->VoltageSource = 2;
       },
       true, false},
      {"holds its last level", false, [](ChannelRecord* c, StimSegmentRecord*) { c->SetLastSegVmemb = true; }, false,
       false},
  };
  for (const Case& c : cases) {
    StimulationRecord* s = AddSequence("F");
    s->UseScanRates = c.scanRates;
    // The neutral duration factor depends on the mode: 1 without scan rates, 0 with them. Segment
    // 3 is then given 1 in scan-rate mode, so that the "factor 1" case varies without an edit and
    // the "factor 0" case has to undo it.
    for (int i = 1; i <= 3; ++i) Seg(Chan(s, 1), i)->DeltaTFactor = c.scanRates ? 0.0 : 1.0;
    if (c.scanRates) Seg(Chan(s, 1), 3)->DeltaTFactor = 1.0;
    // Runs after the factors are set, so that a case can override them, and before ComputeFixed,
    // whose results the two queries read.
    c.edit(Chan(s, 1), Seg(Chan(s, 1), 3));
    CheckStim::ComputeFixed(PoolRoot());
    EXPECT_EQ(CheckStim::ChannelIsFixed(Chan(s, 1)), c.fixed) << c.what;
    EXPECT_EQ(CheckStim::HasParamOrVarDuration(Chan(s, 1)), c.parameter) << c.what;
    Tree::Delete(PoolTree(), s);
  }
}

TEST_F(CheckStimTest, LeakHelpers) {
  StimulationRecord* s = AddSequence("D");
  ChannelRecord* a = Second(s, 1);
  a->DacKind = 3;
  a->LeakDovurOn = true;
  ChannelRecord* b = Second(s, 1);
  b->DacKind = 3;
  // Only one of the two digital channels has leak pulses. The call reports the mismatch by
  // returning false and switches the other one on, so the same call then succeeds.
  EXPECT_FALSE(CheckStim::CheckDigitalLeaks(s));
  EXPECT_TRUE(b->LeakDovurOn);
  EXPECT_TRUE(CheckStim::CheckDigitalLeaks(s));
  CheckStim::SetDigitalLeaks(s, false, false);
  EXPECT_FALSE(a->LeakDovurOn);
  EXPECT_FALSE(b->LeakDovurOn);
  EXPECT_EQ(Message(), "Error in sequence \"D\": Leak pulses must be the same for all Digital-Bit channels.");

  // Leak pulses on a channel without output are switched off; with none
  // left the sequence's leaks are cleared.
  Chan(s, 1)->DacKind = 0;
  // This was the last channel that could have had leaks, since both digital ones were just
  // switched off.
  Chan(s, 1)->LeakDovurOn = true;
  Chan(s, 1)->LeakStoreMode = 1;
  EXPECT_FALSE(CheckStim::CheckForLeak(s, true));
  EXPECT_FALSE(Chan(s, 1)->LeakDovurOn);
  EXPECT_EQ(s->NumberLeaks, 0);
  EXPECT_EQ(Chan(s, 1)->LeakStoreMode, 0);
  EXPECT_FALSE(CheckStim::CheckForLeak(nullptr, true));
}

// A continuous segment in any channel marks the sequence, while the channel query looks at the one
// it is given. A null channel gives false.
TEST_F(CheckStimTest, ContinuousSegments) {
  StimulationRecord* s = AddSequence("C");
  EXPECT_FALSE(CheckStim::ContinuousSegmentInSequence(s));
  ChannelRecord* c = AddChannel(s, 2);
  Seg(c, 2)->SegmentClass = Stim::Continuous;
  EXPECT_TRUE(CheckStim::ContinuousSegmentInSequence(s));
  EXPECT_FALSE(CheckStim::ContinuousSegmentInChannel(Chan(s, 1)));
  EXPECT_FALSE(CheckStim::ContinuousSegmentInChannel(nullptr));
}

}  // namespace

namespace {

// The sweep acquisition's checks lie above the validator: installed before
// main they are StimGen's; without them every sequence passes them and the
// interval grid is unknown (0).
TEST(CheckStimSweeps, WithoutTheAcquisitionEverySequencePassesItsChecks) {
  // An empty set of procedures puts the neutral answers in place. Null sequences can then be
  // passed, because nothing behind the calls looks at them.
  CheckStim::SetSweepProcs({});
  // Starts non-empty, so that the check shows the text being cleared and not just left alone.
  char text[80] = "left";
  EXPECT_TRUE(CheckStim::Sweeps::CheckStimulus(nullptr, text));
  EXPECT_STREQ(text, "");
  double minimum = -1;
  EXPECT_EQ(CheckStim::Sweeps::GetChannelInfo(nullptr, true, minimum), 0);
  EXPECT_EQ(CheckStim::Sweeps::NearestSampleInterval(nullptr), 0.0);
  double longest = 2;
  // Both flags start true, so the false values below must have been written by the call.
  bool longSweep = true, continuous = true;
  CheckStim::Sweeps::WillBeContinuous(nullptr, longest, longSweep, continuous);
  EXPECT_FALSE(longSweep);
  EXPECT_FALSE(continuous);
  // The procedures are global, so later tests in the same program depend on this line. The checks
  // above are EXPECTs, which do not leave the test on failure, so it is reached even when one of
  // them fails.
  StimGen::InstallSweepChecks();
}

}  // namespace
