// CheckStim: see CheckStim.h.
#include "stimulus/CheckStim.h"

#include <algorithm>
#include <cmath>

#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"
#include "hooks/PhotometryCalls.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "stimulus/PgfPool.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace CheckStim {

namespace {

// The sweep acquisition's procedures, as StimGen installed them
// (constant-initialised: installing from a static initialiser is safe).
SweepProcs sweepProcs{};

}  // namespace

// One buffer shared by all the checks. ErrorTitle starts it afresh, so it holds the latest report
// and not a history. A silent check shows nothing, but still leaves its text here for the caller
// to read.
char ErrorMessage[256] = {};

namespace {

// Work-byte positions of the derived channel flags.
constexpr int32_t kParamByte = 2;
constexpr int32_t kFixedByte = 3;

// Turns a current-clamp limit into the amperes printed by VoltageTooHighAlert: a limit of 10
// appears as about 1e-8 A. It serves the text alone; the comparisons use the unscaled limit.
constexpr double kCurrentClampFactor = 1.000000000000001e-9;
constexpr int32_t kMaxTraces = 32;

// Channels and segments count from 1. Where the index comes from a record (LinkedChannel,
// RelevantXSegment) the callers test the result for null; where it runs from 1 to Tree::Entries
// they use it directly.
ChannelRecord* ChannelAt(const void* sequence, int32_t n) { return static_cast<ChannelRecord*>(Tree::Get(sequence, n)); }
StimSegmentRecord* SegmentAt(const void* channel, int32_t n) {
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}

// The nearest whole number, halves away from zero.
double Nearest(double x) { return std::round(x); }
int32_t NearestInt(double x) { return LongMath::ToInt32Sat(std::round(x)); }

void Add(Strings::Str text, Strings::CStr piece) { Strings::Concat(text, piece); }
void AddLF(Strings::Str text, bool interactive) {
  // A silent check gets its message on one line; line breaks go only into text that is shown in an
  // alert.
  if (interactive) Strings::Concat(text, Alert::LF);
}
void AddInt(Strings::Str text, int32_t value) { Decode::Integer(value, text, 0); }

// A failure reported with this channel in the title.
bool Fail(const StimulationRecord* sequence, const ChannelRecord* channel, Strings::CStr message, bool interactive) {
  // The answer is false whether or not an alert is shown, so a check can report and refuse in a
  // single return statement.
  BeepAlert(sequence, channel, message, interactive);
  return false;
}

// The title and a message, then a beep and the three-button question.
int32_t Ask(const StimulationRecord* sequence, const ChannelRecord* channel, Strings::CStr message, bool interactive,
            Strings::CStr b1, Strings::CStr b2, Strings::CStr b3, int32_t defaultButton) {
  // message must not point into ErrorMessage, because the title overwrites that buffer before
  // message is appended. Without a user the answer is 0. A test for button 1 takes that as a
  // refusal, but a test for Cancel by its number would not, so such a caller has to deal with the
  // silent case first, as Segments does.
  ErrorTitle(sequence, channel, interactive);
  Strings::Concat(ErrorMessage, message);
  if (!interactive) return 0;
  Alert::Beep();
  return Alert::Choice(ErrorMessage, b1, b2, b3, defaultButton);
}

// Kind 2 drives a whole digital word, kind 3 a single bit of it.
bool IsDigitalOutput(const ChannelRecord* c) { return c->DacKind == 2 || c->DacKind == 3; }

// ---- the sequence's steps ----

// HT-template rules in the acquisition and analysis editions.
bool TemplateRules(StimulationRecord* sequence, bool interactive) {
  if (sequence->HtTemplate == 0 || StimBase::ProgramKind > StimBase::KindAnalysis) return true;
  // Without probes the template is dropped and the sequence passes. This stands before the two
  // refusals below, so a sequence is not rejected for a template that is about to be switched off.
  if (Setup::Settings.Probes <= 0) {
    sequence->HtTemplate = 0;
    return true;
  }
  if (!sequence->HtExpanded && Tree::Entries(sequence) > 1) {
    return Fail(sequence, nullptr, "A HT-Template cannot have more than one channel.", interactive);
  }
  // The first channel can be used without a null test because Check has already refused a sequence
  // that has none.
  if (ChannelAt(sequence, 1)->LeakStoreMode == 2) {
    return Fail(sequence, nullptr, "A HT-Template cannot store each leak.", interactive);
  }
  return true;
}

// The compression fields of every recording channel, before anything
// computes with them (the sampling frame's time offsets do): a factor below 1
// is refused, the skip and offset are brought into the range the template
// editor keeps them in (skip 0 .. factor - 1, offset at least -skip). A pool
// file can carry any 32-bit values here.
bool CompressionFields(StimulationRecord* sequence, bool interactive) {
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    if (channel->AdcKind == 0) continue;
    if (channel->CompressionFactor < 1) {
      return Fail(sequence, channel, "Compression Factor must be >= 1.", interactive);
    }
    // The factor test above has to come first: with a factor of 0 the upper bound would be -1, and
    // std::clamp requires its lower bound not to exceed the upper one. Example: factor 4, skip 9
    // and offset -10 become skip 3 and offset -3.
    channel->CompressionSkip = std::clamp(channel->CompressionSkip, 0, channel->CompressionFactor - 1);
    channel->CompressionOffset = std::max(channel->CompressionOffset, -channel->CompressionSkip);
  }
  return true;
}

}  // namespace

void SampleIntervalTooLongText(int32_t inputs, Strings::Str text) {
  Add(text, "Sample interval too long, maximum is:  ");
  Decode::Engineering(kMaxSampleInterval, text, 6);
  Add(text, "s for ");
  AddInt(text, inputs);
  Add(text, " input channels");
}

namespace {

// The interval limits and the sweep and data-start signs; the sign checks
// run also after a "Set Min."/"Set Max." repair.
bool IntervalLimits(StimulationRecord* sequence, double minimum, int32_t inputs, bool interactive) {
  const double interval = sequence->SampleInterval;
  // The comparisons are negated so that a NaN interval counts as too short instead of slipping
  // through both tests. The factors 0.99999 and 1.00001 forgive rounding: with a minimum of 10 us,
  // 9.99995 us passes and 9.9 us does not.
  const bool tooShort = !(interval > 0.0) || !(interval >= 0.99999 * minimum);
  const bool tooLong = !tooShort && !(interval <= 1.00001 * kMaxSampleInterval);
  if (tooShort || tooLong) {
    char text[256] = {};
    if (tooShort) {
      Add(text, "Sample interval too short, minimum is:  ");
      AddLF(text, interactive);
      if (interactive) Add(text, Alert::TAB);
      Decode::Engineering(minimum, text, 6);
      Add(text, "s for ");
      AddInt(text, inputs);
      Add(text, " input channels");
    } else {
      SampleIntervalTooLongText(inputs, text);
    }
    // A silent check refuses here and leaves the interval alone; only a user's answer may change
    // it.
    if (!interactive) return Fail(sequence, nullptr, text, false);
    if (Ask(sequence, nullptr, text, true, tooShort ? "Set Min." : "Set Max.", "", "Cancel", 1) != 1) return false;
    sequence->SampleInterval = tooShort ? minimum : kMaxSampleInterval;
    // Check starts the minimum at 0, and it stays there when no acquisition procedure is
    // installed. "Set Min." would then store 0, and the steps that follow divide by this interval.
    if (!(sequence->SampleInterval > 0.0)) return false;
  }
  // Zero sweeps are refused as well. GetSegTimeRange reports a range of 0 to 0 for fewer than one
  // sweep, which would tell the later duration checks nothing.
  if (sequence->NumberSweeps <= 0) return Fail(sequence, nullptr, "Negative number of sweeps.", interactive);
  if (sequence->DataStartSegment < 0) return Fail(sequence, nullptr, "Negative DataStartSegment.", interactive);
  if (!(sequence->DataStartTime >= 0.0)) return Fail(sequence, nullptr, "Negative DataStartTime.", interactive);
  return true;
}

bool DataStart(StimulationRecord* sequence, bool interactive) {
  // A start time shorter than one sample counts as none. With segment 0 there is nothing more to
  // test, and the function accepts the sequence just below.
  if (sequence->SampleInterval > sequence->DataStartTime) {
    sequence->DataStartTime = 0.0;
    if (sequence->DataStartSegment < 1) sequence->DataStartSegment = 0;
  }
  if (sequence->DataStartSegment <= 0) return true;
  ChannelRecord* first = ChannelAt(sequence, 1);
  if (SegmentAt(first, sequence->DataStartSegment) == nullptr) {
    return Fail(sequence, nullptr, "DataStartSegment does not exist.", interactive);
  }
  // The start time is moved to the sample grid before it is compared: 0.26 ms at an interval of
  // 0.1 ms becomes 0.3 ms.
  sequence->DataStartTime = Nearest(sequence->DataStartTime / sequence->SampleInterval) * sequence->SampleInterval;
  double shortest = 0.0, longest = 0.0;
  GetSegTimeRange(sequence, first, sequence->DataStartSegment, shortest, longest);
  // At least one sample of the start segment must remain after the start time, even in the sweep
  // where that segment is shortest. With a shortest duration of 1 ms and an interval of 0.1 ms,
  // the start time may be 0.9 ms at most.
  if (sequence->DataStartTime > shortest - sequence->SampleInterval) {
    return Fail(sequence, nullptr, "DataStartTime begins after DataStartSegment.", interactive);
  }
  return true;
}

void NormaliseDigitalOutputs(StimulationRecord* sequence) {
  const int32_t maxBit = StimBase::State.MaxDigitalOut;
  // MaxDigitalOut is used as the highest bit number, so 7 gives the mask 255. The clamp holds the
  // result within the 16 bits of a port word, 15 giving 65535.
  const uint16_t mask = static_cast<uint16_t>((1u << (std::clamp(maxBit, 0, 15) + 1)) - 1u);
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    if (!IsDigitalOutput(channel)) continue;
    channel->StimToDacFlags &= static_cast<uint16_t>(~(kApplyStimScale | kRelative | kLockIn | kSpectroscopy));
    const bool bit = channel->DacKind == 3;
    // The test concerns the channel and not a segment, so an unusable bit number sets every
    // segment of the channel to 0 and writes one alert line for each.
    const bool bitOutOfRange = bit && (channel->DacBit > 15 || channel->DacBit > maxBit);
    for (int32_t s = 1; s <= Tree::Entries(channel); ++s) {
      StimSegmentRecord* segment = SegmentAt(channel, s);
      // Digital outputs hold plain levels. Any class other than Continuous becomes Constant;
      // Continuous is kept because it affects the timing of the sequence.
      if (segment->SegmentClass != Stim::Constant && segment->SegmentClass != Stim::Continuous) {
        segment->SegmentClass = Stim::Constant;
      }
      if (segment->VoltageSource == 1) segment->VoltageSource = 0;
      if (bit) {
        if (bitOutOfRange) {
          TermIO::WriteAlertLine("Digital bit out of range.");
          segment->Voltage = 0.0;
        } else {
          // A bit keeps only the sign of its level: 5.0 becomes 1, -0.3 becomes -1 and 0 stays 0.
          segment->Voltage = segment->Voltage > 0.0 ? 1.0 : (segment->Voltage < 0.0 ? -1.0 : 0.0);
        }
        // With these neutral values the bit keeps the same level in each sweep.
        segment->VoltageIncMode = Stim::Increase;
        segment->DeltaVIncrement = 0.0;
        segment->DeltaVFactor = 1.0;
      } else {
        // The word is rounded for the comparison only. With a mask of 255, 255.4 passes and stays
        // as it is, while 255.6 rounds to 256 and is cut to 255.
        if (Nearest(segment->Voltage) > mask) {
          TermIO::WriteAlertLine("Digital word out of range.");
          segment->Voltage = mask;
        } else if (segment->Voltage < 0.0) {
          segment->Voltage = 0.0;
        }
      }
    }
  }
}

// ---- channel helpers ----

// The limit of an analog output and its scaling flags.
bool AnalogOutput(StimulationRecord* sequence, ChannelRecord* channel, bool (&dacFree)[kDacNumbers], double& limit,
                  bool& currentClamp, bool interactive) {
  const int32_t dac = channel->DacChannel;
  // Numbers 10 and 13, the test outputs, are accepted whatever NumberDacChannels says. The number
  // must be settled before it indexes dacFree, so kDacNumbers has to be greater than 13.
  const bool valid = (dac >= 0 && dac < VrlBase::NumberDacChannels && dac < kDacNumbers) || dac == 10 || dac == 13;
  if (!valid) return Fail(sequence, channel, "Illegal DAC.", interactive);
  if (!dacFree[dac]) return Fail(sequence, channel, "DAC is already used.", interactive);
  // Check passes the same array to each channel, so the first channel to name a DAC keeps it and a
  // later one with the same number is refused.
  dacFree[dac] = false;
  uint16_t& flags = channel->StimToDacFlags;
  // The limit depends on what scales the output: the amplifier's range for the stimulus scale, or
  // the converter's range divided by the DA factor. The wavelength and camera trigger branches
  // leave the limit that the caller passed in.
  if ((flags & kApplyStimScale) != 0) {
    currentClamp = channel->AmplMode == 2;
    limit = Qor9n::MaxDacVolt(dac, currentClamp);
  } else if ((flags & kWavelength) != 0) {
    if (Tree::GetEntry(channel) >= 2) channel->OwnSegTime = true;
    char text[256] = {};
    if (!PhotometryCalls::ValidStimChannel(channel, text)) return Fail(sequence, channel, text, interactive);
  } else if ((flags & kCameraTrigger) == 0) {
    // Only the DA table's entries 0..7 carry a scale; the test outputs (10,
    // 13) and an unset scale count as 1.
    double scale = dac >= 0 && dac < 8 ? std::fabs(Digitizer::IO.Dac[dac].Factor) : 1.0;
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    // The limit is in the units of the stimulus and not in volts at the converter: with
    // MaxOutVolts at 10 and a factor of -2 it is 5. The sign of the factor does not matter,
    // because the limit is compared with absolute values.
    limit = StimBase::State.MaxOutVolts / scale;
  }
  // The amplifier's stimulus output always takes the stimulus scale, a
  // wavelength output included: the monochromator's volts must not drive the
  // amplifier's command input, so that pairing fails the flag check below.
  if (Qor9n::IsStimDac(dac)) {
    if ((flags & kApplyStimScale) == 0) {
      flags &= static_cast<uint16_t>(~kDaScaling);
      flags |= kApplyStimScale;
    }
    // A file template gives up the stimulus scale, including one that was added just above.
    if ((flags & kFileTemplate) != 0) flags &= static_cast<uint16_t>(~kApplyStimScale);
  } else {
    // Any other DA drops the stimulus scale and takes the DA scaling, except
    // a wavelength output: its samples are already the photometry's volts for
    // the wavelength, and with the DA scaling the level after the sweep and
    // the hold word would pass through the DA's scaling a second time.
    if ((flags & kDaScaling) == 0) {
      flags &= static_cast<uint16_t>(~kApplyStimScale);
      if ((flags & kWavelength) == 0) flags |= kDaScaling;
    }
    if ((flags & kFileTemplate) != 0) flags &= static_cast<uint16_t>(~kDaScaling);
  }
  return true;
}

bool InputSide(StimulationRecord* sequence, ChannelRecord* channel, bool interactive, bool autoCorrect) {
  // The linked channel supplies the segments that the leak, X and Y settings refer to. It is
  // looked up first because nearly all later tests use it.
  ChannelRecord* link = ChannelAt(sequence, channel->LinkedChannel);
  if (link == nullptr) return Fail(sequence, channel, "LINK channel does not exist.", interactive);
  if (channel->AdcKind > 4) return Fail(sequence, channel, "Illegal ADC mode.", interactive);
  if (channel->AdcKind == 3 && (channel->AdcChannel < 0 || channel->AdcChannel > 15)) {
    // A digital-bit input reads one bit of the 16-bit input word: a bit
    // number beyond it (from a file) would record another bit's signal
    // under this bit's name.
    return Fail(sequence, channel, "Illegal ADC.", interactive);
  }
  if (channel->AdcKind == 1) {
    if (channel->AdcChannel < 0 || channel->AdcChannel >= VrlBase::NumberAdcChannels) {
      return Fail(sequence, channel, "Illegal ADC.", interactive);
    }
    // An input that records a lock-in stimulus has to keep every sample. With autoCorrect the
    // factor is quietly set to 1, otherwise the channel is refused; the spectroscopy test below
    // works the same way.
    if (channel->CompressionFactor > 1 && LockInCalls::IsLockInStimulus(link)) {
      if (!autoCorrect) return Fail(sequence, channel, "Compression Factor must be = 1 for a LockIn AD-channel.", interactive);
      channel->CompressionFactor = 1;
    }
    if (channel->CompressionFactor > 1 && (link->StimToDacFlags & kSpectroscopy) != 0) {
      if (!autoCorrect) {
        return Fail(sequence, channel, "Compression Factor must be = 1 for an AD-channel linked to a Spectroscopy-DA.",
                    interactive);
      }
      channel->CompressionFactor = 1;
    }
  } else if (channel->AdcKind == 4) {
    // Kind 4 inputs are handled here when the lock-in or chirp module recognises them. Defaults
    // are taken over only after the channel has passed that module's own test. These calls may
    // change the channel, and the general compression tests follow them.
    if (LockInCalls::IsLockInChannel(channel)) {
      if (!LockInCalls::ValidLockInChannel(sequence, channel, false)) return false;
      LockInCalls::GetStimDefaults(sequence, channel);
    }
    if (ChirpCalls::IsChirpChannel(channel)) {
      char text[256] = {};
      if (!ChirpCalls::ValidChirpChannel(sequence, channel, false, text, sizeof text)) {
        return Fail(sequence, channel, text, interactive);
      }
      ChirpCalls::GetStimDefaults(sequence, channel);
    }
  }
  if (channel->CompressionFactor < 1) return Fail(sequence, channel, "Compression Factor must be >= 1.", interactive);
  if ((channel->CompressionMode & kDigitalFilter) != 0 && channel->CompressionFactor > 249) {
    return Fail(sequence, channel, "Compression Factor must be <= 249 when using the digital filter.", interactive);
  }
  // Storing leak traces needs three things together: leak pulses in the sequence, an analog input,
  // and an analog output on the linked channel.
  if (channel->LeakStoreMode != 0) {
    if (sequence->NumberLeaks < 1) {
      return Fail(sequence, channel, "Leak correction requires activation of Leak Pulses.", interactive);
    }
    if (channel->AdcKind != 1) return Fail(sequence, channel, "Leak correction requires an analog ADC.", interactive);
    if (link->DacKind != 1) {
      return Fail(sequence, channel, "Leak correction requires an analog DAC (see DAC of LINK channel).", interactive);
    }
    // An unset zero segment means the first one. It is set before the lookup, so the null test
    // below catches only numbers beyond the last segment.
    if (channel->ZeroSegment < 1) channel->ZeroSegment = 1;
    StimSegmentRecord* zero = SegmentAt(link, channel->ZeroSegment);
    if (zero == nullptr) return Fail(sequence, channel, "Zero Offset Segment out of range.", interactive);
    if (!StimDecode::SegmentStored(zero)) {
      return Fail(sequence, channel, "Zero Offset Segment cannot be not-stored for a leak dovur.", interactive);
    }
  }
  // The X segment only has to exist, whereas the Y segment must also be stored. Both are looked up
  // in the linked channel and not in this one.
  if (SegmentAt(link, channel->RelevantXSegment) == nullptr) {
    return Fail(sequence, channel, "Relevant X-Segment out of range.", interactive);
  }
  StimSegmentRecord* y = SegmentAt(link, channel->RelevantYSegment);
  if (y == nullptr) return Fail(sequence, channel, "Relevant Y-Segment out of range.", interactive);
  if (!StimDecode::SegmentStored(y)) {
    return Fail(sequence, channel, "Relevant Y-Segment cannot be in a non-stored Segment.", interactive);
  }
  return true;
}

bool OutputSide(StimulationRecord* sequence, ChannelRecord* channel, bool (&dacFree)[kDacNumbers], double& limit,
                bool& currentClamp, bool& digital, bool& leak, bool interactive) {
  if (channel->DacKind > 3) return Fail(sequence, channel, "Illegal DAC mode.", interactive);
  uint16_t& flags = channel->StimToDacFlags;
  // AnalogOutput may add or drop scaling flags, so it has to run before the flag pairs are
  // compared further down.
  if (channel->DacKind == 1) {
    if (!AnalogOutput(sequence, channel, dacFree, limit, currentClamp, interactive)) return false;
  } else {
    digital = true;
    // A digital output has no holding level and no scaled leak. With these values the leak formula
    // in AmplitudeWarnings returns the segment level itself: 1 * (level - 0) + 0.
    channel->Holding = 0.0;
    channel->LeakSize = 1.0;
    channel->LeakAlternate = false;
    channel->LeakHolding = 0.0;
    flags &= static_cast<uint16_t>(~(kApplyStimScale | kDaScaling));
    if (channel->DacKind == 3) {
      if (channel->DacChannel < 0 || channel->DacChannel > 15) {
        return Fail(sequence, channel, "Illegal digital port.", interactive);
      }
      if ((flags & kFileTemplate) != 0) {
        return Fail(sequence, channel, "File Template cannot be used with Digital-Bit channels.", interactive);
      }
      // A false answer means that CheckDigitalLeaks has just brought the other bit channels into
      // line with the first one. The alert is therefore a notice and the check goes on; the next
      // bit channel finds them equal and stays quiet.
      if (!CheckDigitalLeaks(sequence)) {
        BeepAlert(sequence, channel, "Leak pulses must be the same for all Digital-Bit channels.", interactive);
      }
    }
  }
  // The next four tests refuse flags that exclude each other: stimulus scale with wavelength,
  // stimulus scale with DA scaling, DA scaling with a file template, and DA scaling with relative
  // levels.
  if ((flags & kApplyStimScale) != 0 && (flags & kWavelength) != 0) {
    return Fail(sequence, channel, "Stim scale cannot be used with photometry.", interactive);
  }
  if ((flags & kApplyStimScale) != 0 && (flags & kDaScaling) != 0) {
    return Fail(sequence, channel, "Stim scale cannot be used with lookup table or equation.", interactive);
  }
  if ((flags & kDaScaling) != 0 && (flags & kFileTemplate) != 0) {
    return Fail(sequence, channel, "Lookup table cannot be used with file templates.", interactive);
  }
  if ((flags & kDaScaling) != 0 && (flags & kRelative) != 0) {
    return Fail(sequence, channel, "Lookup table cannot be relative.", interactive);
  }
  bool positive = false;
  if (VoltageIsTooHigh(channel->Holding, limit, positive)) {
    VoltageTooHighAlert(sequence, channel, "Holding ", limit, positive, currentClamp, digital, interactive);
    return false;
  }
  if (channel->LeakDovurOn) {
    if (sequence->NumberLeaks < 1) {
      return Fail(sequence, channel, "Leak correction requires activation of Leak Pulses.", interactive);
    }
    if ((flags & kFileTemplate) != 0) {
      return Fail(sequence, channel, "Leak not allowed when loading template from file.", interactive);
    }
    // In mode 1 the leak holding is an offset from the holding, otherwise it is a level of its
    // own. With a holding of -70 and a leak holding of -20, the level tested is -90 in mode 1 and
    // -20 in the others.
    const double level = channel->LeakHoldMode == 1 ? channel->Holding + channel->LeakHolding : channel->LeakHolding;
    if (VoltageIsTooHigh(level, limit, positive)) {
      VoltageTooHighAlert(sequence, channel, "Leak-Holding ", limit, positive, currentClamp, digital, interactive);
      return false;
    }
    // Set but not cleared here, so the flag gathers over all channels. Check uses it to refuse
    // leak correction together with a continuous segment.
    leak = true;
  }
  return true;
}

// The segment classes met in one channel. lockIn is set only when the channel is also a lock-in
// stimulus; CheckChannel later narrows sine and square by the wave kinds.
struct Found {
  bool sine = false, square = false, chirp = false, lockIn = false;
};

// Walks a channel's own segments, which give the class, side by side with those of its time
// source, which give the duration. The two can be the same channel. The walk ends at the first
// position missing in either list, so surplus segments are left to SyncTimeSegments.
bool Segments(StimulationRecord* sequence, ChannelRecord* channel, ChannelRecord* source, bool& continuous,
              Found& found, bool interactive, bool autoCorrect) {
  const double interval = sequence->SampleInterval;
  // A segment may last for 1e9 samples: at an interval of 10 us that is 10000 s.
  const double maxDuration = 1e9 * interval;
  const int32_t last = Tree::Entries(channel);
  const bool lockInStimulus = LockInCalls::IsLockInStimulus(channel);
  for (int32_t i = 1;; ++i) {
    StimSegmentRecord* own = SegmentAt(channel, i);
    StimSegmentRecord* timing = SegmentAt(source, i);
    if (own == nullptr || timing == nullptr) break;
    if (timing->Duration > 1.000001 * maxDuration) {
      char text[256] = {};
      Add(text, "Too many points per segment:");
      Add(text, Alert::TAB);
      Decode::Scientific(timing->Duration / interval, text, 16);
      AddLF(text, interactive);
      Add(text, "   max is 1'000'000'000, i.e., 1.0E+09 samples.");
      AddLF(text, interactive);
      Add(text, "   max seg. duration: ");
      Decode::Engineering(maxDuration, text, 7);
      Add(text, "s  (");
      char time[32] = {};
      RealTime::ToTime(maxDuration, time, false);
      Add(text, time);
      Add(text, ")");
      // This return has to stand before the question: Ask answers 0 without a user, and the
      // comparison with 3 below would take that as consent.
      if (!interactive) return Fail(sequence, channel, text, false);
      if (Ask(sequence, channel, text, true, "", "Set Max.", "Cancel", 3) == 3) return false;
      // The limit is written to the time source, so it applies to each channel that shares this
      // timing.
      timing->Duration = maxDuration;
    }
    switch (own->SegmentClass) {
      case Stim::Continuous:
        if (i != last) return Fail(sequence, channel, "Only last segment can be continuous.", interactive);
        if (i == sequence->DataStartSegment) {
          return Fail(sequence, channel, "The DataStartSegment cannot be continuous.", interactive);
        }
        // A duration of 0 is exempt, so increments on such a segment do not matter here. Any other
        // duration must stay the same from sweep to sweep.
        if (timing->Duration != 0.0 && (timing->DeltaTFactor != 1.0 || timing->DeltaTIncrement != 0.0)) {
          return Fail(sequence, channel, "A continuous segment cannot have a variable duration.", interactive);
        }
        if (!StimDecode::SegmentStored(own)) {
          return Fail(sequence, channel, "A continuous segment must be stored.", interactive);
        }
        // With an output in use, at least one segment of finite length has to come before the
        // continuous one.
        if (i == 1 && channel->DacKind != 0) {
          return Fail(sequence, channel, "There must be at least one non-continuous segment to output to a DAC.",
                      interactive);
        }
        continuous = true;
        break;
      case Stim::Sine:
        found.sine = true;
        if (lockInStimulus) found.lockIn = true;
        break;
      case Stim::Square:
        found.square = true;
        if (lockInStimulus) found.lockIn = true;
        break;
      case Stim::Chirp:
        if (!ChirpCalls::CheckChannel(sequence, channel, autoCorrect)) return false;
        found.chirp = true;
        break;
      default:
        break;
    }
    double shortest = 0.0, longest = 0.0;
    // Increments can carry a duration that begins positive below zero in a later sweep, so the
    // shortest of all sweeps is tested and not just the first.
    GetSegTimeRange(sequence, source, i, shortest, longest);
    if (shortest < 0.0) return Fail(sequence, channel, "Segment with negative time encountered.", interactive);
  }
  return true;
}

// Reports levels beyond the limit without refusing the channel. Once something has been found,
// showWarnings goes back to the caller as false, and the channels checked after this one stay
// silent.
void AmplitudeWarnings(StimulationRecord* sequence, ChannelRecord* channel, double limit, bool currentClamp,
                       bool digital, bool& showWarnings, bool interactive) {
  double low = 0.0, high = 0.0;
  StimDecode::GetVoltRange(sequence, channel, channel->Holding, low, high);
  // The finding is kept in a local flag until the end, so one channel can still report both a
  // segment level and a leak level.
  bool show = showWarnings;
  bool positive = false;
  for (double level : {high, low}) {
    if (VoltageIsTooHigh(level, limit, positive)) {
      if (showWarnings) VoltageTooHighAlert(sequence, channel, "Segment ", limit, positive, currentClamp, digital, interactive);
      show = false;
      break;
    }
  }
  if (channel->LeakDovurOn) {
    // Leak pulses are the segment steps measured from the holding and multiplied by LeakSize. With
    // LeakSize 0.25, holding -80 and levels from -100 to 20, they run from -5 to 25. When the
    // pulses alternate in sign, the larger size counts both ways, giving -25 to 25 before
    // LeakHolding is added.
    double leakHigh = channel->LeakSize * (high - channel->Holding);
    double leakLow = channel->LeakSize * (low - channel->Holding);
    if (channel->LeakAlternate) {
      const double most = std::max(std::fabs(leakHigh), std::fabs(leakLow));
      leakHigh = most;
      leakLow = -most;
    }
    leakHigh += channel->LeakHolding;
    leakLow += channel->LeakHolding;
    for (double level : {leakHigh, leakLow}) {
      if (VoltageIsTooHigh(level, limit, positive)) {
        if (showWarnings) {
          VoltageTooHighAlert(sequence, channel, "Segment Leak-", limit, positive, currentClamp, digital, interactive);
        }
        show = false;
        break;
      }
    }
  }
  showWarnings = show;
}

// A segment's time-source duration with its pool parameter resolved.
double BaseDuration(StimSegmentRecord* segment) {
  return StimDecode::DurationParameter(segment->Duration, segment->DurationSource);
}

}  // namespace

// ---- derived channel flags ----

bool ChannelIsFixed(const ChannelRecord* channel) { return channel != nullptr && channel->WorkBytes[kFixedByte] != 0; }
// A value set here lasts until ComputeChannelIsFixed runs again, which rewrites the byte from the
// segments.
void SetChannelIsFixed(ChannelRecord* channel, bool fixed) {
  if (channel != nullptr) channel->WorkBytes[kFixedByte] = fixed ? 1 : 0;
}
bool HasParamOrVarDuration(const ChannelRecord* channel) {
  return channel != nullptr && channel->WorkBytes[kParamByte] != 0;
}

// ---- reporting ----

void ErrorTitle(const StimulationRecord* sequence, const ChannelRecord* channel, bool interactive) {
  // Starts the message over, so it has to come before anything is appended. For a sequence named
  // IV and its second channel the text is: Error in sequence "IV", channel-2: followed by a line
  // break if it will be shown. A null sequence leaves the quotes empty, and a null channel leaves
  // out the channel part.
  Strings::Assign(ErrorMessage, "Error in sequence \"");
  if (sequence != nullptr) Strings::Concat(ErrorMessage, sequence->EntryName);
  Strings::Concat(ErrorMessage, "\"");
  if (channel != nullptr) {
    Strings::Concat(ErrorMessage, ", channel-");
    Decode::Integer(Tree::GetEntry(channel), ErrorMessage, 0);
  }
  Strings::Concat(ErrorMessage, ": ");
  AddLF(ErrorMessage, interactive);
}

void BeepAlert(const StimulationRecord* sequence, const ChannelRecord* channel, Strings::CStr message,
               bool interactive) {
  // As in Ask, message must be a text outside ErrorMessage, because the title is written over that
  // buffer first.
  ErrorTitle(sequence, channel, interactive);
  Strings::Concat(ErrorMessage, message);
  if (!interactive) return;
  Alert::Beep();
  Alert::Choice(ErrorMessage, "", "", "OK", 3);
}

// ---- the sequence ----

bool Check(Tree::TreeDescriptor* tree, StimulationRecord* sequence, bool& showWarnings, bool interactive,
           bool autoCorrect) {
  if (sequence == nullptr) return false;
  // Cleared first and set again only at the very end, so each early return leaves the sequence
  // marked as not passed. Corrections made before a refusal are not undone. The order runs from
  // the sequence to its channels and back: first the fields that later steps calculate with, then
  // each channel, then the rules that need all channels together, and last the synchronised
  // segments and derived flags.
  sequence->Checking = false;
  ChannelRecord* first = ChannelAt(sequence, 1);
  if (first == nullptr) return Fail(sequence, nullptr, "A Sequence must have at least 1 Channel.", interactive);
  // Comes first among the channel tests because it refuses output kinds above 3, so the steps
  // after it meet only 0 to 3.
  if (!DacChannelNumber(sequence, interactive)) return false;
  if (!TemplateRules(sequence, interactive)) return false;
  // The first channel carries the common timing that SyncTimeSegments copies to the others, so it
  // cannot have a timing of its own.
  first->OwnSegTime = false;
  if (!CompressionFields(sequence, interactive)) return false;
  double minimum = 0.0;
  int32_t inputs = 0;
  if (!GetMinSampleInterval(sequence, interactive, minimum, inputs)) return false;
  // From here on the interval is positive, which the rounding and the point counts below rely on
  // because they divide by it.
  if (!IntervalLimits(sequence, minimum, inputs, interactive)) return false;
  if (!DataStart(sequence, interactive)) return false;

  bool dacFree[kDacNumbers];
  std::fill(std::begin(dacFree), std::end(dacFree), true);
  // CheckChannel only ever sets these two, so a value left from an earlier check has to be cleared
  // before the loop.
  sequence->LockInWaves = false;
  sequence->ChirpWaves = false;
  bool continuous = false, leak = false;
  double total = 0.0;
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    double bytes = 0.0;
    if (!CheckChannel(sequence, channel, dacFree, showWarnings, continuous, leak, bytes, interactive, autoCorrect)) {
      return false;
    }
    total += bytes;
    // The limit of 2^31 - 1 bytes applies to all channels together. Two channels of 600 million
    // points at 2 bytes each need 2.4e9 bytes and are refused, although either would fit alone.
    // The sum is kept as a double, so it does not wrap. With the time range check switched off,
    // each channel reports 0 bytes and this limit has no effect.
    if (total > 2147483647.0) {
      char text[128] = {};
      Add(text, "Total size of stimulus =  ");
      Decode::Engineering(total, text, 6);
      Add(text, "Bytes. ");
      AddLF(text, interactive);
      Add(text, "It exceeds the maximum of 2 GBytes.");
      return Fail(sequence, channel, text, interactive);
    }
  }
  // These flags are complete only after the loop, since the continuous segment and the leak pulses
  // may be in different channels.
  if (continuous) {
    if (leak) return Fail(sequence, nullptr, "No P/n leak correction during continuous acquisition.", interactive);
    sequence->NoContinuousRedraw = false;
  }
  char refusal[128] = {};
  if (!Sweeps::CheckStimulus(sequence, refusal)) return Fail(sequence, nullptr, refusal, interactive);
  NormaliseDigitalOutputs(sequence);
  const int32_t traces = GetNumberOfTraces(sequence);
  if (traces > kMaxTraces) {
    char text[128] = {};
    Add(text, "Too many Traces:");
    AddLF(text, interactive);
    Add(text, "   required: ");
    AddInt(text, traces);
    AddLF(text, interactive);
    Add(text, "   maximum:  ");
    AddInt(text, kMaxTraces);
    return Fail(sequence, nullptr, text, interactive);
  }
  // May add or delete segments and drop unused channels at the end. The fixed flags are therefore
  // computed after it, and the loop below asks for the number of channels again.
  if (!SyncTimeSegments(tree, sequence, interactive)) return false;
  ComputeStimFixed(sequence);
  if (StimBase::ProgramKind == StimBase::KindPotentiostat && sequence->HtTemplate > 0) {
    for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
      ChannelRecord* channel = ChannelAt(sequence, c);
      if (Qor9n::IsImonAdc(channel)) channel->CompressionMode |= kStoreReal;
    }
  }
  sequence->Checking = true;
  return true;
}

bool GetMinSampleInterval(StimulationRecord* sequence, bool interactive, double& minimum, int32_t& inputs) {
  // The number of inputs and the shortest interval come from the installed acquisition procedure.
  // What follows only concerns hardware leak compensation: the mode is switched off when the
  // amplifier kind is not 3 or no analog output has leak pulses.
  inputs = Sweeps::GetChannelInfo(sequence, true, minimum);
  if (sequence == nullptr || sequence->LeakCompMode != 1) return true;
  if (StimBase::State.AmplifierKind != 3) {
    sequence->LeakCompMode = 0;
    return true;
  }
  int32_t outputs = 0;
  bool bitCounted = false, leaking = false, testDac = false;
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    const ChannelRecord* channel = ChannelAt(sequence, c);
    if (channel->DacKind == 1) {
      ++outputs;
      if (channel->LeakDovurOn) leaking = true;
      if (channel->DacChannel == 10 || channel->DacChannel == 13) testDac = true;
    } else if (channel->DacKind == 2) {
      // Each word channel counts as an output here, while all bit channels together count as one.
      // DacChannelNumber counts differently and gives words and bits a single place between them.
      ++outputs;
    } else if (channel->DacKind == 3 && !bitCounted) {
      ++outputs;
      bitCounted = true;
    }
  }
  if (!leaking) {
    sequence->LeakCompMode = 0;
    return true;
  }
  if (sequence->LeakDelay >= 0.0) {
    return Fail(sequence, nullptr, "Hardware leak correction requires Leak Delay to be negative.", interactive);
  }
  // Hardware compensation with an even number of outputs needs twice the interval, unless a test
  // output is in use. Two outputs turn a minimum of 5 us into 10 us; three leave it at 5 us.
  if (!testDac && outputs % 2 == 0) minimum *= 2.0;
  return true;
}

bool DacChannelNumber(StimulationRecord* sequence, bool interactive) {
  if (sequence == nullptr) return false;
  // Each analog output takes one DAC, and all digital words and bits together take one more. Two
  // analog outputs, one word and three bits therefore need 3.
  int32_t count = 0;
  bool digitalCounted = false;
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    const ChannelRecord* channel = ChannelAt(sequence, c);
    switch (channel->DacKind) {
      case 0:
        break;
      case 1:
        ++count;
        break;
      case 2:
      case 3:
        if (!digitalCounted) ++count;
        digitalCounted = true;
        break;
      default:
        BeepAlert(sequence, channel, "illegal DAC assignment.", true);
        return false;
    }
  }
  const int32_t allocated = StimBase::State.DacsAllocated;
  if (count > allocated) {
    char text[128] = {};
    Add(text, "Too many DAC channels:");
    AddLF(text, interactive);
    Add(text, "   required:  ");
    AddInt(text, count);
    AddLF(text, interactive);
    Add(text, "   allocated: ");
    AddInt(text, allocated);
    return Fail(sequence, nullptr, text, interactive);
  }
  return true;
}

// Each input of kind 1 to 4 gives one trace. An analog input with leak storage adds one for the
// leak, and in mode 2 with writing on also one for each leak pulse: with 4 pulses that makes 1 + 1
// + 4 = 6. Check allows 32 traces, so five such inputs fit and six do not.
int32_t GetNumberOfTraces(StimulationRecord* sequence) {
  // Counted in 64 bits because NumberLeaks can be any 32-bit value and is added once per channel;
  // the result is cut to the int32_t range at the end.
  int64_t traces = 0;
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    const ChannelRecord* channel = ChannelAt(sequence, c);
    if (channel->AdcKind < 1 || channel->AdcKind > 4) continue;
    ++traces;
    if (channel->AdcKind == 1 && channel->LeakStoreMode > 0) {
      ++traces;
      if (channel->DoWrite && channel->LeakStoreMode == 2) traces += std::max(sequence->NumberLeaks, 0);
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(traces, INT32_MAX));
}

// True means that the interval was left alone, false that it was replaced and the change written
// to the terminal. Differences below 0.5 us are ignored, so a small rounding difference causes no
// message.
bool CorrectSampleInterval(StimulationRecord* sequence) {
  if (sequence == nullptr) return true;
  const double nearest = Sweeps::NearestSampleInterval(sequence);
  if (std::fabs(nearest - sequence->SampleInterval) < 5e-7) return true;
  char line[128] = {};
  Add(line, "  ## Sampling Interval changed from ");
  Decode::Engineering(sequence->SampleInterval, line, 8);
  Add(line, "s to ");
  Decode::Engineering(nearest, line, 8);
  Add(line, "s ##  ");
  TermIO::WriteLine(line);
  sequence->SampleInterval = nearest;
  return false;
}

// Counts the samples of a channel and tells whether its durations fit the sample grid. The return
// value says something else: whether durations were altered for a lock-in wave. The caller must
// pass points and firstSegment as 0 and notMultiple as false, because the function continues from
// the values it is given.
bool FaultySampleInterval(StimulationRecord* sequence, ChannelRecord* channel, bool adjustLockInCycle,
                          int32_t& points, int32_t& firstSegment, bool& notMultiple, int32_t& lockInConflicts) {
  const double interval = sequence->SampleInterval;
  ChannelRecord* source = StimDecode::GetChannelTimeSource(channel);
  if (source == nullptr || !(interval > 0.0)) return false;
  double* cycle = nullptr;
  if (adjustLockInCycle && LockInCalls::IsLockInStimulus(channel)) {
    for (int32_t i = 1; i <= Tree::Entries(channel) && cycle == nullptr; ++i) {
      const StimSegmentRecord* segment = SegmentAt(channel, i);
      if (segment->SegmentClass == Stim::Sine && channel->SineWave) {
        cycle = &channel->SineCycle;
      } else if (segment->SegmentClass == Stim::Square && channel->SquareWave) {
        // A channel with both waves takes the sine cycle for its square segments too, so one cycle
        // length serves the whole channel.
        cycle = channel->SineWave ? &channel->SineCycle : &channel->SquareCycle;
      }
    }
    // The cycle becomes a whole number of samples, but at least 4. At an interval of 0.1 ms, 1.02
    // ms becomes 1.0 ms, while 0.23 ms would round to 2 samples and is raised to 0.4 ms.
    if (cycle != nullptr) *cycle = std::max(4.0, Nearest(*cycle / interval)) * interval;
  }
  // The lock-in wave's own segments last whole cycles: with its own timing
  // the channel's durations are rounded; the first lock-in channel on the
  // common timing rounds that timing too, and each later one that does not
  // fit it counts once as a conflict. A wave that was not empty keeps at
  // least one cycle. The other segments (the holdings around the wave) are
  // left to the lock-in's own timing check, which asks before it changes
  // them: rounding them here would take that choice from the user.
  const bool setsDurations = channel->OwnSegTime || lockInConflicts < 1;
  bool rounded = false, conflicting = false, altered = false;
  double sum = 0.0;
  for (int32_t i = 1;; ++i) {
    StimSegmentRecord* own = SegmentAt(channel, i);
    StimSegmentRecord* timing = SegmentAt(source, i);
    // A continuous segment has no fixed end, so the count stops in front of it.
    if (own == nullptr || timing == nullptr || own->SegmentClass == Stim::Continuous) break;
    if (firstSegment == 0) firstSegment = i;
    double d = BaseDuration(timing);
    const bool wave = (own->SegmentClass == Stim::Sine && channel->SineWave) ||
                      (own->SegmentClass == Stim::Square && channel->SquareWave);
    if (cycle != nullptr && *cycle > 0.0 && wave) {
      rounded = true;
      // With a cycle of 10 ms, a wave of 23.4 ms becomes 20 ms. A wave of 4 ms would round to no
      // cycle at all and is given one, 10 ms.
      double whole = Nearest(d / *cycle) * *cycle;
      if (whole <= 0.0 && d > 0.0) whole = *cycle;
      if (setsDurations) {
        altered = altered || timing->Duration != whole;
        d = timing->Duration = whole;
      } else if (std::fabs(d - whole) >= 0.5 * interval) {
        conflicting = true;
      }
    }
    sum += d;
    // The count comes from the running sum, so rounding errors do not build up from segment to
    // segment.
    const int32_t newPoints = NearestInt(sum / interval);
    if (!notMultiple) {
      if (interval > 1.0001 * d && 1.0001 * d > 1e-15) {
        // Two cases do not fit the grid. One is a segment shorter than a sample but not empty. In
        // the other, the count from the running sum differs from the segments rounded one by one:
        // two segments of 1.4 ms at an interval of 1 ms give 3 points from the sum of 2.8 ms, but
        // 1 + 1 = 2 singly.
        notMultiple = true;
      } else if (static_cast<int64_t>(newPoints) != static_cast<int64_t>(points) + NearestInt(d / interval)) {
        notMultiple = true;
      }
    }
    points = newPoints;
  }
  if (rounded && !channel->OwnSegTime) {
    if (lockInConflicts < 1) {
      lockInConflicts = 1;
    } else if (conflicting) {
      ++lockInConflicts;
    }
  }
  return altered;
}

void DoFixSampleInterval(StimulationRecord* /*sequence*/, ChannelRecord* channel, double interval, int32_t firstSegment,
                         bool fixPoints, bool fixMultiples) {
  // Changes go to the time source, so they reach every channel that shares its timing. The
  // interval is the grid to round to; for compressed traces the caller passes the sample interval
  // times the compression factor.
  ChannelRecord* source = StimDecode::GetChannelTimeSource(channel);
  if (source == nullptr || !(interval > 0.0)) return;
  if (fixPoints) {
    StimSegmentRecord* segment = SegmentAt(source, firstSegment);
    // Two grid steps are whole multiples already, so a rounding pass that follows finds nothing to
    // change in this value.
    if (segment != nullptr) segment->Duration = 2.0 * interval;
  }
  if (!fixMultiples) return;
  double sum = 0.0;
  for (int32_t i = 1;; ++i) {
    StimSegmentRecord* own = SegmentAt(channel, i);
    StimSegmentRecord* timing = SegmentAt(source, i);
    if (own == nullptr || timing == nullptr) break;
    const double n = Nearest(BaseDuration(timing) / interval);
    if (n <= 0.0) {
      // A duration that rounds to zero is kept as one sample if it is at least a hundredth of the
      // shortest sampling time. Anything smaller counts as empty and becomes exactly 0.
      timing->Duration = timing->Duration >= 0.01 * VrlBase::MinSamplingTime ? interval : 0.0;
    } else {
      timing->Duration = n * interval;
    }
    sum += timing->Duration;
  }
  // If every segment came out empty, the first stored one is given one sample, so the channel
  // still has something to record.
  if (sum < interval) {
    for (int32_t i = 1; i <= Tree::Entries(channel); ++i) {
      if (SegmentAt(channel, i)->StoreKind != Stim::Stored) continue;
      StimSegmentRecord* timing = SegmentAt(source, i);
      if (timing != nullptr) timing->Duration = interval;
      break;
    }
  }
}

// Works in two passes: first the timing of the outputs, then the number of points left in each
// recorded trace. False means that a question was refused or could not be asked. Durations changed
// before that stay changed, and changed tells the caller so.
bool CheckSampleInterval(StimulationRecord* sequence, bool interactive, bool& changeAnswer, bool& changed) {
  if (sequence == nullptr) return false;
  bool consent = false;
  int32_t conflicts = 0;
  const double interval = sequence->SampleInterval;
  // The "Change durations" question: asked once, its answer serves the rest.
  auto askChange = [&](const ChannelRecord* channel, Strings::CStr text) {
    // When the call is silent from the start, no question is asked and the changeAnswer passed in
    // by the caller decides.
    if (interactive) {
      changeAnswer = Ask(sequence, channel, text, true, "Change", "", "Cancel", 1) == 1;
      interactive = false;
    }
    return changeAnswer;
  };
  // The "Fix" question for too few points: FALSE when refused.
  auto askFix = [&](Strings::CStr text) {
    if (!interactive) return false;
    Alert::Beep();
    if (Alert::Choice(ErrorMessage, "Fix", "", "Cancel", 3) != 1) return false;
    (void)text;
    // One consent covers the remaining channels of both passes, so the user is not asked again for
    // each one.
    consent = true;
    return true;
  };
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    // Channel 1 stands for the common timing. Another channel is looked at only if it has its own
    // timing and drives an output.
    if (c != 1 && !(channel->OwnSegTime && channel->DacKind != 0)) continue;
    int32_t points = 0, first = 0;
    bool notMultiple = false;
    // Whole lock-in cycles alter durations as much as a repair does.
    if (FaultySampleInterval(sequence, channel, true, points, first, notMultiple, conflicts)) changed = true;
    // An output needs at least 2 points. A channel without output is let through here; the second
    // pass checks what it records.
    const bool lacksPoints = points < 2 && channel->DacKind != 0;
    if (lacksPoints) {
      if (!consent) {
        ErrorTitle(sequence, channel, interactive);
        Add(ErrorMessage, "There must be at least 2 points per DA channel: ");
        AddLF(ErrorMessage, interactive);
        Add(ErrorMessage, "fix  ");
        AddInt(ErrorMessage, first);
        Add(ErrorMessage, ". segment ?");
        if (!askFix(ErrorMessage)) return false;
      }
    } else if (notMultiple) {
      if (!askChange(channel, "Durations must be multiple of Sample Interval. Change durations accordingly?")) {
        return false;
      }
    }
    if (lacksPoints || notMultiple) {
      DoFixSampleInterval(sequence, channel, interval, first, lacksPoints, notMultiple);
      changed = true;
    }
  }
  if (conflicts > 1) {
    TermIO::WriteAlertLine("There are multiple LockIn Channels with conflicting Segment durations. ");
  }
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    ChannelRecord* link = ChannelAt(sequence, channel->LinkedChannel);
    // Inputs of kind 4 are left out together with unused ones, so the point count is tested only
    // for kinds 1 to 3.
    if (link == nullptr || channel->AdcKind == 0 || channel->AdcKind == 4) continue;
    int32_t points = 0, first = 0, ignored = 0;
    bool notMultiple = false;
    // only the points and first segment are wanted; the answer says whether it rounded
    (void)FaultySampleInterval(sequence, link, false, points, first, notMultiple, ignored);
    const int32_t factor = std::max(channel->CompressionFactor, 1);
    // Integer division drops an incomplete group: 10 points at factor 4 leave 2 trace points, and
    // 3 points leave none, which is then a lack of points.
    const int32_t tracePoints = points / factor;
    const bool lacksPoints = !(tracePoints >= 1 || link->DacKind == 0 || (link->StimToDacFlags & kWavelength) != 0);
    if (!lacksPoints) {
      if (notMultiple &&
          !askChange(channel, "Durations should be multiple of Sample-Interval * Compression. "
                              "Change durations accordingly?")) {
        return false;
      }
    } else if (!consent) {
      Strings::Assign(ErrorMessage, "There must be at least 1 point per trace: ");
      AddLF(ErrorMessage, interactive);
      Add(ErrorMessage, "fix  ");
      AddInt(ErrorMessage, first);
      Add(ErrorMessage, ". segment ?");
      if (!askFix(ErrorMessage)) return false;
    }
    if (lacksPoints || notMultiple) {
      // The grid is the spacing of the compressed points. At 0.1 ms and factor 4 the durations
      // become multiples of 0.4 ms, and a first segment that is too short gets 0.8 ms.
      DoFixSampleInterval(sequence, link, interval * factor, first, lacksPoints, notMultiple);
      changed = true;
    }
  }
  return true;
}

// ---- one channel ----

bool CheckChannel(StimulationRecord* sequence, ChannelRecord* channel, bool (&dacFree)[kDacNumbers],
                  bool& showWarnings, bool& continuous, bool& leak, double& stimulusBytes, bool interactive,
                  bool autoCorrect) {
  // An empty channel is refused before anything else, since the steps below measure and walk its
  // segments. From there the order is time range, input side, output side, segments, wave flags
  // and level warnings, and at the end the unused fields are reset.
  if (Tree::Entries(channel) < 1) return Fail(sequence, channel, "A channel must have at least 1 segment.", interactive);
  ChannelRecord* source = StimDecode::GetChannelTimeSource(channel);
  char text[256] = {};
  if (!CheckTimeRange(sequence, channel, source, stimulusBytes, text)) return Fail(sequence, channel, text, interactive);
  if (!PhotometryCalls::ValidPhotoChannel(sequence, channel, autoCorrect, text)) {
    return Fail(sequence, channel, text, interactive);
  }
  // The input side may set the compression factor to 1 and take over lock-in or chirp defaults, so
  // the final compression limits are applied after it, near the end of this function.
  if (channel->AdcKind != 0 && !InputSide(sequence, channel, interactive, autoCorrect)) return false;

  // A wavelength channel on an analog output is checked with that output's
  // limit; on a digital output, or with none, it is checked here: the
  // device's output kind is put back (a monochromator's volts written as a
  // port word would switch the shutter and trigger lines).
  if ((channel->StimToDacFlags & kWavelength) != 0 && channel->DacKind != 1 && channel->DacKind <= 3 &&
      !PhotometryCalls::ValidStimChannel(channel, text)) {
    return Fail(sequence, channel, text, interactive);
  }

  // The largest 16-bit word, which is the limit for digital outputs. AnalogOutput replaces it
  // where a voltage or current limit applies.
  double limit = 65535.0;
  bool currentClamp = false, digital = false;
  if (channel->DacKind != 0 &&
      !OutputSide(sequence, channel, dacFree, limit, currentClamp, digital, leak, interactive)) {
    return false;
  }
  Found found;
  if (!Segments(sequence, channel, source, continuous, found, interactive, autoCorrect)) return false;

  // Kind 2 makes sense only with a matching segment, so it is reset when the channel has none.
  // Below, SineWave and SquareWave come to mean that such a segment exists and its kind is 2. If
  // segments are there but neither kind is 2, the lock-in flag is dropped.
  if (!found.sine && channel->SineKind == 2) channel->SineKind = 0;
  if (!found.square && channel->SquareKind == 2) channel->SquareKind = 0;
  if (found.sine || found.square) {
    found.sine = found.sine && channel->SineKind == 2;
    found.square = found.square && channel->SquareKind == 2;
    if (!found.sine && !found.square) channel->StimToDacFlags &= static_cast<uint16_t>(~kLockIn);
  }
  channel->SineWave = found.sine;
  channel->SquareWave = found.square;
  channel->ChirpWave = found.chirp && ChirpCalls::IsQuadratic(channel);
  if (channel->SineWave || channel->SquareWave) sequence->LockInWaves = true;
  if (channel->ChirpWave) sequence->ChirpWaves = true;

  if (channel->DacKind != 0) {
    AmplitudeWarnings(sequence, channel, limit, currentClamp, digital, showWarnings, interactive);
  }
  // These rules are left out in the analysis edition and in a silent check without autoCorrect. A
  // lock-in or spectroscopy channel that lacks its segment type is not refused: it gets an alert,
  // loses the flag and goes on as an ordinary channel.
  if (!StimBase::State.AnalysisEdition && (interactive || autoCorrect)) {
    if (found.lockIn && Setup::Settings.LockInOn && !LockInCalls::PgfCheck(sequence, channel, autoCorrect)) return false;
    if (!found.lockIn && LockInCalls::IsLockInStimulus(channel)) {
      BeepAlert(sequence, channel, "A LockIn Channel must have at least one segment of type Sine or Square.",
                interactive);
      channel->StimToDacFlags &= static_cast<uint16_t>(~kLockIn);
    }
    if ((channel->StimToDacFlags & kSpectroscopy) != 0 && !found.chirp) {
      BeepAlert(sequence, channel, "A Spectroscopy Channel must have at least one segment of type Chirp.",
                interactive);
      channel->StimToDacFlags &= static_cast<uint16_t>(~kSpectroscopy);
    }
  }

  // Repeated after CompressionFields because the factor may have changed since, and because
  // channels without input were skipped there. If the input side set the factor from 4 to 1, a
  // skip of 3 and an offset of -3 both become 0 here.
  if (channel->CompressionFactor < 1) channel->CompressionFactor = 1;
  if (channel->CompressionSkip < 0) channel->CompressionSkip = 0;
  if (channel->CompressionSkip >= channel->CompressionFactor) channel->CompressionSkip = channel->CompressionFactor - 1;
  if (channel->CompressionOffset < -channel->CompressionSkip) channel->CompressionOffset = -channel->CompressionSkip;
  // Without an input the recording fields get neutral values, so no stale link, leak mode or
  // segment number remains in the record.
  if (channel->AdcKind == 0) {
    channel->CompressionFactor = 1;
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->LeakStoreMode = 0;
    channel->RelevantXSegment = 1;
    channel->RelevantYSegment = 1;
    channel->LinkedChannel = 1;
  }
  if (channel->DacKind == 0) {
    // Only the stimulus scale flag survives; all other flags are cleared along with the levels of
    // a channel that has no output.
    channel->StimToDacFlags &= kApplyStimScale;
    channel->Holding = 0.0;
    channel->LeakDovurOn = false;
    channel->LeakHolding = 0.0;
    channel->SetLastSegVmemb = false;
    for (int32_t i = 1; i <= Tree::Entries(channel); ++i) SegmentAt(channel, i)->Voltage = 0.0;
  }
  return true;
}

bool CheckTimeRange(StimulationRecord* sequence, ChannelRecord* channel, ChannelRecord* timeSource,
                    double& stimulusBytes, Strings::Str message) {
  Strings::Clear(message);
  // With the check switched off, stimulusBytes keeps the value of the caller, which is 0 in Check.
  if (Setup::Settings.NoTimeRangeCheck) return true;
  const double interval = sequence->SampleInterval;
  // A non-positive interval is refused by the interval check; no limit can
  // be computed from it here.
  if (!(interval > 0.0) || channel == nullptr) return true;
  const double factor = std::max(channel->CompressionFactor, 1);
  // Compression shortens the recorded trace but not the stimulus: a page of 10 s at 0.1 ms with
  // factor 2 gives 50000 sample points, while the stimulus is still counted at the full rate.
  const double samplePoints = StimDecode::PageWidth(sequence) / interval / factor;
  const double stimPoints = StimDecode::MaxChannelTemplateLength(sequence, timeSource) / interval;
  // Real storage is counted at 4 bytes a point, anything else at 2. The size is set before the
  // limits are tested, so the caller has it even after a refusal.
  stimulusBytes = ((channel->CompressionMode & kStoreReal) != 0 ? 4.0 : 2.0) * stimPoints;
  if (samplePoints > StimBase::State.MaxSamplePoints) {
    TimeRangeError("Too many sample points:", samplePoints, StimBase::State.MaxSamplePoints, message);
    return false;
  }
  if (stimPoints > StimBase::State.MaxStimPoints) {
    TimeRangeError("Too many stimulus points:", stimPoints, StimBase::State.MaxStimPoints, message);
    return false;
  }
  return true;
}

void TimeRangeError(Strings::CStr prefix, double requested, int32_t maximum, Strings::Str message) {
  Strings::Assign(message, prefix);
  Add(message, Alert::LF);
  Add(message, "max:");
  Add(message, Alert::TAB);
  // The unit follows the size of the maximum: 256000 is shown as 256 k, 32000000 as 32000 k, and
  // from 100000000 on the figure is in M.
  if (maximum >= 100000000) {
    AddInt(message, maximum / 1000000);
    Add(message, " M");
  } else if (maximum >= 100000) {
    AddInt(message, maximum / 1000);
    Add(message, " k");
  } else {
    AddInt(message, maximum);
    Add(message, " ");
  }
  Add(message, "samples");
  Add(message, Alert::LF);
  Add(message, "      requesting:");
  Add(message, Alert::TAB);
  if (requested >= 100000000.0) {
    AddInt(message, NearestInt(requested / 1000000.0 + 0.9999));
    Add(message, " M");
  } else if (maximum >= 100000) {
    // The 0.9999 keeps the requested figure above the maximum shown. With a maximum of 256 k, a
    // request for 256001 points would otherwise also read 256 k; this way it reads 257 k.
    AddInt(message, NearestInt(requested / 1000.0 + 0.9999));
    Add(message, " k");
  } else {
    AddInt(message, NearestInt(requested));
    Add(message, " ");
  }
  Add(message, "samples");
}

void GetSegTimeRange(StimulationRecord* sequence, ChannelRecord* channel, int32_t segment, double& shortest,
                     double& longest) {
  // A missing segment or a sequence without sweeps gives 0 for both values. Callers that must tell
  // this from an empty segment look the segment up first.
  shortest = longest = 0.0;
  StimSegmentRecord* record = SegmentAt(channel, segment);
  if (sequence == nullptr || record == nullptr || sequence->NumberSweeps < 1) return;
  // Durations are worked out sweep by sweep, so the loop is bounded by MostSweeps however large
  // the number in the record is.
  const int32_t sweeps = std::min(sequence->NumberSweeps, StimDecode::MostSweeps);
  shortest = longest = StimDecode::SegmentDuration(1, sequence, channel, record);
  for (int32_t k = 2; k <= sweeps; ++k) {
    const double d = StimDecode::SegmentDuration(k, sequence, channel, record);
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
  }
}

// positive tells which side was exceeded and means something only when the result is true: -12
// against a limit of 10 gives true with positive false. A value equal to the limit is allowed.
bool VoltageIsTooHigh(double value, double limit, bool& positive) {
  positive = value > limit;
  return std::fabs(value) > limit;
}

void VoltageTooHighAlert(const StimulationRecord* sequence, const ChannelRecord* channel, Strings::CStr prefix,
                         double limit, bool positive, bool currentClamp, bool digital, bool interactive) {
  char text[128] = {};
  Add(text, prefix);
  // Digital outputs have one fixed text, without sign or unit. For the others, positive chooses
  // between maximum and minimum, and currentClamp between amperes and volts.
  if (digital) {
    Add(text, "Amplitude too large, maximum is 65535");
  } else {
    Add(text, currentClamp ? "Current" : "Voltage");
    if (positive) {
      Add(text, " too large, maximum is:");
      AddLF(text, interactive);
      Add(text, "+ ");
    } else {
      Add(text, " too low, minimum is:");
      AddLF(text, interactive);
      Add(text, "- ");
    }
    Decode::Engineering(currentClamp ? kCurrentClampFactor * limit : limit, text, 7);
    Add(text, currentClamp ? "A" : "V");
  }
  BeepAlert(sequence, channel, text, interactive);
}

// The first bit channel sets the example, and later ones that differ are changed to match it.
// False therefore means that something was changed, and a second call returns true.
bool CheckDigitalLeaks(StimulationRecord* sequence) {
  bool aligned = true;
  const ChannelRecord* reference = nullptr;
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    if (channel->DacKind != 3) continue;
    if (reference == nullptr) {
      reference = channel;
    } else if (channel->LeakDovurOn != reference->LeakDovurOn) {
      channel->LeakDovurOn = reference->LeakDovurOn;
      aligned = false;
    }
  }
  return aligned;
}

void SetDigitalLeaks(StimulationRecord* sequence, bool leakOn, bool interactive) {
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    // Channels that already agree are passed over, so the alert appears once for each channel that
    // is really changed.
    if (channel->DacKind != 3 || channel->LeakDovurOn == leakOn) continue;
    BeepAlert(sequence, nullptr, "Leak pulses must be the same for all Digital-Bit channels.", interactive);
    channel->LeakDovurOn = leakOn;
  }
}

bool CheckForLeak(StimulationRecord* sequence, bool clearWhenNone) {
  if (sequence == nullptr) return false;
  bool counts = false;
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    if (!channel->LeakDovurOn) continue;
    if (channel->DacKind != 0) {
      counts = true;
    } else {
      // Leak pulses on a channel without output have no effect, so the setting is cleared here
      // whatever clearWhenNone says.
      channel->LeakDovurOn = false;
    }
  }
  if (clearWhenNone && !counts) {
    // The number of leaks and the storage modes are cleared together, because InputSide refuses a
    // storage mode when the sequence has no leak pulses.
    sequence->NumberLeaks = 0;
    for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) ChannelAt(sequence, c)->LeakStoreMode = 0;
  }
  return counts;
}

// ---- synchronisation and fixed flags ----

bool SyncTimeSegments(Tree::TreeDescriptor* tree, StimulationRecord* sequence, bool interactive) {
  ChannelRecord* first = ChannelAt(sequence, 1);
  if (first == nullptr) return false;
  // Segments cannot be created or deleted without the tree, so the sequence is accepted as it
  // stands and nothing is copied.
  if (tree == nullptr) return true;
  for (int32_t c = 2; c <= Tree::Entries(sequence); ++c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    if (channel->OwnSegTime) continue;
    // j moves on only after a pair has been copied. Deleting a surplus segment brings the next one
    // to the same position: with 3 segments in the first channel and 5 here, the deletion runs
    // twice at j = 4 and the loop then ends with both null.
    for (int32_t j = 1;;) {
      StimSegmentRecord* s = SegmentAt(first, j);
      StimSegmentRecord* d = SegmentAt(channel, j);
      if (s == nullptr && d == nullptr) break;
      if (s == nullptr) {
        Tree::Delete(tree, d);
        continue;
      }
      if (d == nullptr) {
        d = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
        if (d == nullptr) return Fail(sequence, channel, "Segments could not be synchronized.", interactive);
        PgfPool::FillDefaultStimSegment(sequence, d);
        d->VoltageSource = 1;
      }
      // Only timing and storage are taken from the first channel; the levels remain the channel's
      // own. The class is touched only as far as Continuous goes, since that has to agree in all
      // channels with common timing.
      d->StoreKind = s->StoreKind;
      d->Duration = s->Duration;
      d->DurationSource = s->DurationSource;
      d->DurationIncMode = s->DurationIncMode;
      d->DeltaTFactor = s->DeltaTFactor;
      d->DeltaTIncrement = s->DeltaTIncrement;
      d->ScanRate = s->ScanRate;
      if (s->SegmentClass == Stim::Continuous) {
        d->SegmentClass = Stim::Continuous;
      } else if (d->SegmentClass == Stim::Continuous) {
        d->SegmentClass = Stim::Constant;
      }
      ++j;
    }
  }
  // Runs backwards and stops at the first channel in use, so only unused channels at the end are
  // removed. The remaining channels keep their numbers, which LinkedChannel refers to, and channel
  // 1 is never deleted.
  for (int32_t c = Tree::Entries(sequence); c >= 2; --c) {
    ChannelRecord* channel = ChannelAt(sequence, c);
    if (channel->DacKind != 0 || channel->AdcKind != 0) break;
    Tree::Delete(tree, channel);
  }
  return true;
}

void ComputeChannelIsFixed(StimulationRecord* sequence, ChannelRecord* channel) {
  if (channel == nullptr) return;
  // Both bytes are cleared first, so each early return below leaves the channel marked as varying.
  // It counts as fixed only if no segment changes its duration or level from sweep to sweep.
  channel->WorkBytes[kFixedByte] = 0;
  channel->WorkBytes[kParamByte] = 0;
  if (channel->SetLastSegVmemb) return;
  // The factor that means no change is 0 when the sequence uses scan rates and 1 otherwise.
  const double neutral = sequence != nullptr && sequence->UseScanRates ? 0.0 : 1.0;
  for (int32_t i = 1; i <= Tree::Entries(channel); ++i) {
    const StimSegmentRecord* segment = SegmentAt(channel, i);
    if (segment->DeltaTIncrement != 0.0 || segment->DeltaTFactor != neutral) return;
    // With voltage source 1 the level increments are ignored, so they do not make the channel
    // vary.
    if (segment->VoltageSource != 1 && (segment->DeltaVIncrement != 0.0 || segment->DeltaVFactor != 1.0)) return;
    if (segment->DurationSource >= 2 || (segment->VoltageSource >= 2 && channel->DacKind != 0)) {
      // The loop goes on after this because a later segment may still vary. A source of 2 or more
      // is noted without making the channel count as varying.
      channel->WorkBytes[kParamByte] = 1;
    }
  }
  channel->WorkBytes[kFixedByte] = 1;
}

void ComputeStimFixed(StimulationRecord* sequence) {
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) ComputeChannelIsFixed(sequence, ChannelAt(sequence, c));
}

void ComputeFixed(StimRootRecord* root) {
  for (int32_t s = 1; s <= Tree::Entries(root); ++s) {
    ComputeStimFixed(static_cast<StimulationRecord*>(Tree::Get(root, s)));
  }
}

bool ContinuousSegmentInChannel(ChannelRecord* channel) {
  // Looking at the last segment is enough, because Segments refuses a continuous one in any other
  // position.
  const StimSegmentRecord* last = SegmentAt(channel, Tree::Entries(channel));
  return last != nullptr && last->SegmentClass == Stim::Continuous;
}

bool ContinuousSegmentInSequence(StimulationRecord* sequence) {
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
    if (ContinuousSegmentInChannel(ChannelAt(sequence, c))) return true;
  }
  return false;
}

// The table is copied, so the caller's own need not outlive this call. It should be installed
// before ModuleInit, which runs only once and calls the table's own ModuleInit then.
void SetSweepProcs(const SweepProcs& procs) { sweepProcs = procs; }

namespace Sweeps {

bool CheckStimulus(StimulationRecord* stimulation, Strings::Str text) {
  // With no procedure installed the stimulus passes with an empty text, so the checks also work
  // without the acquisition part.
  if (sweepProcs.GapFree_CheckStimulus != nullptr) return sweepProcs.GapFree_CheckStimulus(stimulation, text);
  Strings::Clear(text);
  return true;
}

int32_t GetChannelInfo(StimulationRecord* stimulation, bool adoptInterval, double& minInterval) {
  // Without a procedure the count is 0 and minInterval is left untouched, so the caller has to
  // give it a starting value.
  return sweepProcs.StimGen_GetChannelInfo != nullptr
             ? sweepProcs.StimGen_GetChannelInfo(stimulation, adoptInterval, minInterval)
             : 0;
}
double NearestSampleInterval(StimulationRecord* stimulation) {
  return sweepProcs.StimGen_NearestSampleInterval != nullptr ? sweepProcs.StimGen_NearestSampleInterval(stimulation)
                                                             : 0.0;
}

void WillBeContinuous(StimulationRecord* stimulation, double& maxLength, bool& longSweep, bool& contSegment) {
  if (sweepProcs.Continuous_WillBeContinuous != nullptr) {
    sweepProcs.Continuous_WillBeContinuous(stimulation, maxLength, longSweep, contSegment);
  } else {
    // maxLength is not written in this case and keeps the value of the caller.
    longSweep = contSegment = false;
  }
}

}  // namespace Sweeps

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so a call that comes back here from one of them
  // returns at once instead of recursing.
  done = true;
  Tree::ModuleInit();
  Alert::ModuleInit();
  Decode::ModuleInit();
  Digitizer::ModuleInit();
  StimDecode::ModuleInit();
  TermIO::ModuleInit();
  LongMath::ModuleInit();
  LockInCalls::ModuleInit();
  ChirpCalls::ModuleInit();
  PhotometryCalls::ModuleInit();
  Qor9n::ModuleInit();
  if (sweepProcs.ModuleInit != nullptr) sweepProcs.ModuleInit();
}

}  // namespace CheckStim
