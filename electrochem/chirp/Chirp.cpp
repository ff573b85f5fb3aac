// Chirp: settings, recognition, checks and stimulus templates (see Chirp.h).
// The spectra are computed in ChirpCompute.cpp.
#include "electrochem/chirp/Chirp.h"
#include "hooks/ChirpCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "amplifier/q9calibration/ChirpReal.h"
#include "base/Buffer.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "electrochem/chirp/ChirpDialog.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "numerics/equations/TraceMath.h"
#include "records/Stim.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "hooks/WindowTargets.h"
#include "stimulus/PgfBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Chirp {

// Settings shared by the chirp dialog, the setup file and the computation. Around them, this code
// recognises chirp channels and traces by a kind number, corrects or refuses stimulus parameters,
// and fills sample arrays with the chirp to be played. CheckChannel settles segment lengths
// through CheckSegments before it derives frequencies from them, and MakeChirpTemplate later
// relies on those values. The spectroscopy waveform is cached in one work area and rebuilt when
// its length changes. ModuleInit hands the procedures to the hook table, through which other
// modules can reach them.
ChirpSettingsRecord ChirpSettings{};
// The length for which the cached template is valid; 0 means that there is none, even if the work
// area is still allocated.
int32_t ChirpTemplateSamples = 0;

namespace {

constexpr double kTwoPi = 6.283185307179585;

// The template work area: four arrays of n samples (the FFT chirp's).
Buffer::NamedBuffer templateHandle = nullptr;
float* templatePtr = nullptr;
// The capacity of the work area in samples, which can exceed ChirpTemplateSamples after a shorter
// template was built in a larger block.
int32_t templateMaxSamples = 0;

struct KindText {
  const char* name;
  const char* label;
  const char* yUnit;
};
// Ω and ° in the program's character set.
const KindText kKinds[8] = {
    {"Chirp_Avg", "Avg", "A"},           {"Chirp_Phase", "Phase", "\xA1"},      {"Chirp_Admit(Y)", "Admit(Y)", "S"},
    {"Chirp_Real(Y)", "Real(Y)", "S"},   {"Chirp_Imag(Y)", "Imag(Y)", "S"},     {"Chirp_Real(Z)", "Real(Z)", "\xBD"},
    {"Chirp_Imag(Z)", "-Imag(Z)", "\xBD"}, {"Chirp_Imp|Z|", "Imp|Z|", "\xBD"},
};

// Guards each index into kKinds, which is taken as kind - KindAvg. The kinds from KindAvg to
// KindImpZ must therefore stay contiguous and in the order of the table's eight entries.
bool ValidKind(int32_t kind) { return kind >= KindAvg && kind <= KindImpZ; }

// Entries count from 1. A null parent or an index below 1 gives null, so callers can chain lookups
// and test only the last result.
Stim::ChannelRecord* ChannelAt(Stim::StimulationRecord* s, int32_t n) {
  return s != nullptr && n >= 1 ? static_cast<Stim::ChannelRecord*>(Tree::Get(s, n)) : nullptr;
}

Stim::StimSegmentRecord* SegmentAt(Stim::ChannelRecord* c, int32_t n) {
  return c != nullptr && n >= 1 ? static_cast<Stim::StimSegmentRecord*>(Tree::Get(c, n)) : nullptr;
}

// A refusal: beep and OK alert.
bool Refuse(const char* message) {
  Alert::Beep();
  Alert::OK(Strings::CStr::Z(message));
  return false;
}

// A power of two has a single bit set, so n & (n - 1) is 0: 8 & 7 = 0, but 12 & 11 = 8. Lengths
// below 4 are refused as well.
bool PowerOfTwo(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

// The work area ready for n samples; FALSE without memory.
bool CreateChirpTemplate(int32_t n) {
  // The block takes 16 n bytes (four arrays of 4-byte floats); the bound keeps that product within
  // int32_t.
  if (n <= 0 || n > std::numeric_limits<int32_t>::max() / 16) return false;
  // A block that is large enough is kept, so going back to a shorter template allocates nothing.
  if (templateHandle != nullptr && templateMaxSamples >= n) return true;
  DeleteChirpTemplate();
  Buffer::NamedBuffer b = Buffer::Create("ChirpTemplate", Buffer::OrgBlock);
  if (b == nullptr) return false;
  void* block = nullptr;
  Buffer::AllocateBlock(b, 16 * n, block);
  if (block == nullptr) {
    Buffer::Delete(b);
    return false;
  }
  // The state is set only after the allocation succeeded; after a failure it stays as
  // DeleteChirpTemplate left it, with no work area.
  templateHandle = b;
  templatePtr = static_cast<float*>(block);
  templateMaxSamples = n;
  return true;
}

// One pass of a two-point mean over the first 2 sqrt(n) samples: takes the
// edge off the chirp's start. The spectra divide by the unsmoothed chirp's
// flat spectrum, so the bins played in this stretch (bin k near sample 2k)
// read a few percent off unless a reference trace, played the same chirp,
// is divided out.
void SmoothFFTTemplate(float* v, int32_t n) {
  // For n = 1024 this is 64, so samples 0 to 64 are averaged. The limit n - 2 keeps v[i + 1]
  // inside the array for short templates: n = 4 would otherwise give 4.
  const int32_t c = std::min(static_cast<int32_t>(std::trunc(2.0 * std::sqrt(static_cast<double>(n)))), n - 2);
  // Going upwards in place is essential: v[i + 1] is still the original value when v[i] is
  // computed.
  for (int32_t i = 0; i <= c; ++i) v[i] = 0.5f * (v[i] + v[i + 1]);
}

// The tail of the chirp written in front of it, over the constant segment
// before (at most `room` samples there).
int32_t MakePreChirpTemplate(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                             Stim::StimSegmentRecord* segment, int32_t sweep, int32_t n, const float* chirp,
                             float* out, int32_t room) {
  const int32_t position = Tree::GetEntry(segment);
  Stim::StimSegmentRecord* p = SegmentAt(channel, position - 1);
  if (p == nullptr || p->SegmentClass != Stim::Constant) return 0;
  const double dt = sequence->SampleInterval;
  const double before = StimDecode::SegmentDuration(sweep, sequence, channel, p) / dt;
  if (!(before >= 1.0)) return 0;
  // The duration is capped as a double before the cast, because a very long segment would not fit
  // int32_t. The limit n - 1 keeps chirp[n - 1 - j] at index 0 or above.
  const int32_t limit = std::min({n - 1, room, static_cast<int32_t>(std::min(before, 2.0e9))});
  int32_t count = 0;
  for (int32_t j = 1; j <= limit; ++j) {
    // Walks backwards from the chirp's start: out[-1] is the mean of the last two chirp samples,
    // out[-2] that of the pair one sample earlier. The caller must own `room` samples in front of
    // out.
    out[-j] = 0.5f * (chirp[n - 1 - j] + chirp[n - j]);
    count = j;
    // Stops at the first value below 0.003, negative ones included; that sample is already written
    // and counted.
    if (out[-j] < 0.003f) break;
  }
  return count;
}

void Flat(float* out, int32_t n) { std::fill(out, out + n, 0.0f); }

}  // namespace

// ---- recognition ----

bool IsChirpChannel(const Stim::ChannelRecord* channel) {
  // A computed channel (AdcKind 4) keeps its chirp kind in AdcChannel, just as a trace keeps it in
  // SourceNumber.
  return channel != nullptr && channel->AdcKind == 4 && ValidKind(channel->AdcChannel);
}

bool IsChirpTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && (trace->DataKind & 4) != 0 && ValidKind(trace->SourceNumber);
}

bool IsChirpAverage(const Vivero::TraceRecord* trace) { return IsChirpTrace(trace) && trace->SourceNumber == KindAvg; }

// True for anything but the exponential mode, so a spectroscopy chirp counts as linear and as
// quadratic.
bool IsLinear(const Stim::ChannelRecord* channel) { return channel != nullptr && channel->ChirpKind != ModeExponential; }

bool IsQuadratic(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->ChirpKind == ModeSpectroscopy;
}

void CheckChirpMode(Stim::ChannelRecord* channel) {
  if (channel != nullptr && channel->ChirpKind > ModeSpectroscopy) channel->ChirpKind = ModeLinear;
}

double GetAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return PgfBase::SubstituteParameter(channel->ChirpAmplitude, channel->ChirpAmplSource);
}

int32_t GetSkip(const Stim::ChannelRecord* channel) { return channel != nullptr ? channel->ChirpSkip : 0; }

bool HasPreChirp(const Stim::ChannelRecord* channel) { return channel != nullptr && channel->PreChirp != 0; }

// ---- names, labels, defaults ----

void GetName(int32_t kind, char* text, int32_t capacity) {
  Strings::Assign(Strings::Str(text, capacity), Strings::CStr::Z(ValidKind(kind) ? kKinds[kind - KindAvg].name : "-"));
}

void GetLabel(Vivero::TraceRecord* trace) {
  if (trace == nullptr || !ValidKind(trace->SourceNumber)) return;
  const KindText& k = kKinds[trace->SourceNumber - KindAvg];
  Strings::Assign(Strings::Str(trace->Label), Strings::CStr::Z(k.label));
  Strings::Assign(Strings::Str(trace->XUnit), Strings::CStr::Z(trace->SourceNumber == KindAvg ? "s" : "Hz"));
  Strings::Assign(Strings::Str(trace->YUnit), Strings::CStr::Z(k.yUnit));
}

void FillTraceFields(void* /*series*/, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence) {
  if (trace == nullptr) return;
  GetLabel(trace);
  // Set for the average as well, so it has to come before the return that leaves the average's
  // time axis alone.
  trace->WorkBytes[TraceMath::DelayedMarkByte] = 1;
  if (trace->SourceNumber == KindAvg || !ValidKind(trace->SourceNumber)) return;
  const Stim::ChannelRecord* da = StimDecode::GetTraceDASource(trace, sequence);
  if (da == nullptr) return;
  // The spectrum has no point at 0 Hz: the first lies at the start frequency and the rest follow
  // at the same spacing. A 1024-point spectroscopy chirp at 10 µs starts at 97.66 Hz, so its
  // second point is at 195.3 Hz.
  trace->XStart = trace->XInterval = da->ChirpStartFreq;
  Strings::Assign(Strings::Str(trace->XUnit), "Hz");
  trace->TimeOffset = 0.0;
  trace->ZeroOffset = 0.0;
}

void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel) {
  if (!IsChirpChannel(channel)) return;
  channel->LeakStoreMode = 0;
  channel->CompressionMode = 1;
  channel->CompressionSkip = 0;
  channel->CompressionOffset = 0;
  // The average keeps one point per sample, while a spectrum keeps one per two samples unless the
  // chirp's own setting below replaces the 2.
  int32_t factor = channel->AdcChannel == KindAvg ? 1 : 2;
  // A spectrum of a spectroscopy chirp has one point per min. points per
  // cycle of the chirp segment.
  const Stim::ChannelRecord* da = factor == 2 ? StimDecode::GetChannelDASource(channel, sequence) : nullptr;
  if (da != nullptr && IsQuadratic(da)) {
    const double m = std::round(da->ChirpMinPoints);
    if (m >= 1.0 && m <= 1073741824.0) factor = static_cast<int32_t>(m);
  }
  channel->CompressionFactor = factor;
  Strings::Assign(Strings::Str(channel->AdcUnit), Strings::CStr::Z(kKinds[channel->AdcChannel - KindAvg].yUnit));
}

// ---- checks ----

double GetMultipleOf2(double a, double b) {
  // Doubling never reaches an infinite or undefined a, and never leaves a
  // b <= 0: those are given back as they are, for the callers to refuse.
  if (!std::isfinite(a) || !std::isfinite(b) || !(b > 0.0)) return b;
  while (b < a) b *= 2.0;
  // The first doubling of b that reaches a: from 128, a = 1000 gives 1024, and a = 1024 also gives
  // 1024.
  return b;
}

// Brings the chirp segments to one common length and returns it in samples. With adapt, wrong
// values are corrected in the records; without it, the first one is refused with an alert. With no
// chirp segment and adapt set, the result is true with points = 0, which the caller has to test.
bool CheckSegments(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt, int32_t& points) {
  points = 0;
  if (sequence == nullptr || channel == nullptr) return false;
  const double dt = sequence->SampleInterval;
  if (!(dt > 0.0) || !std::isfinite(dt)) return false;
  // Durations are read and corrected on the channel that supplies the timing, which need not be
  // the channel being checked.
  Stim::ChannelRecord* timing = StimDecode::GetChannelTimeSource(channel);
  double common = 0.0;
  int32_t count = 0;
  for (int32_t k = 1;; ++k) {
    Stim::StimSegmentRecord* segment = SegmentAt(timing, k);
    if (segment == nullptr) break;
    if (segment->SegmentClass != Stim::Chirp) continue;
    ++count;
    // Rounding first absorbs small errors of the division. The limit of 1e9 keeps the next step at
    // 2^30 at most, which still fits the int32_t count.
    const double s = std::round(segment->Duration / dt);
    if (!std::isfinite(s) || s > 1.0e9) {
      return Refuse("Chirp: samples per segment must be a multiple of 2 for quadratic chirps.");
    }
    // Starting from 128 makes every length a power of two of at least 128, as the FFT template
    // requires: 1000 samples become 1024, and 20 become 128.
    const double q = GetMultipleOf2(s, 128.0);
    if (s < q && !adapt) return Refuse("Chirp: samples per segment must be a multiple of 2 for quadratic chirps.");
    // Written even when the count was already right, which puts the duration on an exact multiple
    // of the sample interval. Equal counts then give identical doubles, so the comparison below
    // can be exact.
    segment->Duration = q * dt;
    if (common == 0.0) {
      common = segment->Duration;
    } else if (segment->Duration != common) {
      if (!adapt) {
        return Refuse("Chirp: all segments must be of equal length for Spectroscopy or quadratic chirps.");
      }
      // The first chirp segment sets the length and later ones follow it, whether they were longer
      // or shorter.
      segment->Duration = common;
    }
    // Tested for the first chirp segment only. If that is segment 1, index 0 yields null, so the
    // pre-chirp is refused or switched off.
    if (count == 1 && channel->PreChirp != 0) {
      Stim::StimSegmentRecord* before = SegmentAt(channel, k - 1);
      if (before == nullptr || before->SegmentClass != Stim::Constant) {
        if (!adapt) return Refuse("Chirp: \"Pre-Chirp\" requires a preceding constant segment.");
        channel->PreChirp = 0;
      }
    }
  }
  points = static_cast<int32_t>(std::lround(common / dt));
  if (channel->ChirpSkip >= count || channel->ChirpSkip < 0) {
    if (!adapt) return Refuse("Chirp: chirps to skip > number of chirps.");
    // At least one chirp must remain: skipping 3 of 3 falls back to 1, and skipping 1 of 1 to 0.
    channel->ChirpSkip = count > 1 ? 1 : 0;
  }
  return true;
}

// Settles the frequency range. Spectroscopy chirps get it from the segment length and the minimum
// points per cycle; other chirps use the entered frequencies. The later tests run in a fixed
// order, since each relies on the values the earlier ones left.
bool CheckChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt) {
  if (sequence == nullptr || channel == nullptr) return false;
  const double dt = sequence->SampleInterval;
  if (!(dt > 0.0) || !std::isfinite(dt)) return false;
  const bool spectro = (channel->StimToDacFlags & kUseForSpectroscopy) != 0 && channel->ChirpKind == ModeSpectroscopy;
  double f0 = 0.0, f1 = 0.0, fmax = 0.0;
  if (spectro) {
    // Below 2 (or undefined): 2, without asking.
    if (!(channel->ChirpMinPoints >= 2.0)) channel->ChirpMinPoints = 2.0;
    int32_t n = 0;
    // Has to come first, because the start frequency below is computed from the corrected segment
    // length n.
    if (!CheckSegments(sequence, channel, adapt, n)) return false;
    if (n <= 0) return Refuse("Chirp: at least one chirp segment is needed.");
    const double m = std::round(channel->ChirpMinPoints);
    // Rounds up to a power of two: 3 becomes 4, and 4 stays.
    const double p = GetMultipleOf2(m, 2.0);
    if (!std::isfinite(m) || m > 1.0e9) {
      return Refuse("Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.");
    }
    if (m < p && !adapt) return Refuse("Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.");
    channel->ChirpMinPoints = p;
    // The lowest frequency fits one cycle into the segment, the highest has the minimum points per
    // cycle. With 10 µs, n = 1024 and 4 points, the range is 97.66 Hz to 25 kHz.
    f0 = 1.0 / (dt * n);
    f1 = 1.0 / (channel->ChirpMinPoints * dt);
    fmax = f1;
  } else {
    f0 = channel->ChirpStartFreq;
    f1 = channel->ChirpEndFreq;
    // Half the sampling rate, 50 kHz at 10 µs. An end frequency that is zero, negative or
    // undefined takes this value, and a negative or undefined start becomes 0.
    fmax = 1.0 / (2.0 * dt);
    if (f0 < 0.0 || std::isnan(f0)) f0 = 0.0;
    if (!(f1 > 0.0)) f1 = fmax;
  }
  if (channel->ChirpKind == ModeExponential && (f0 <= 0.0 || f1 <= 0.0)) {
    if (!adapt) return Refuse("Chirp: start and end frequencies cannot be zero.");
    // An exponential sweep cannot begin at 0, so it starts from the top. At 10 µs with both
    // frequencies 0, the end was already set to 50 kHz and the start now matches it; the
    // zero-range step below then lowers the end to 500 Hz.
    if (f0 <= 0.0) f0 = fmax;
    if (f1 <= 0.0) f1 = 0.01 * f0;
  }
  if (f0 > fmax) {
    if (!adapt) return Refuse("Chirp: start frequency must be >= min_cycle_points * sampling_frequency.");
    f0 = fmax;
  }
  if (f1 > fmax) {
    if (!adapt) return Refuse("Chirp: end frequency must be >= min_cycle_points * sampling_frequency.");
    f1 = fmax;
  }
  // Comes after the clamping, because two different frequencies above the limit both end up at
  // fmax.
  if (f0 == f1) {
    if (!adapt) return Refuse("Chirp: frequency range is zero.");
    f1 = f0 <= 0.0 ? 0.01 * fmax : 0.01 * f0;
  }
  // Spectroscopy frequencies are derived values and are always stored. Entered ones are replaced
  // only with adapt, so a plain check leaves them as they were typed.
  if (spectro || adapt) {
    channel->ChirpStartFreq = f0;
    channel->ChirpEndFreq = f1;
  }
  // Here the points per cycle are a result, not an input: the samples in one cycle of the higher
  // frequency, which is 2 at half the sampling rate.
  if (!spectro) channel->ChirpMinPoints = 1.0 / (std::max(f0, f1) * dt);
  return true;
}

// Follows two links: from this channel to its LINK channel, and from there to the source of the
// stimulus. The text is empty on success and holds the reason on refusal; a missing second link is
// accepted.
bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool /*unused*/, char* text,
                       int32_t capacity) {
  Strings::Str out(text, capacity);
  Strings::Clear(out);
  Stim::ChannelRecord* link = channel != nullptr ? ChannelAt(sequence, channel->LinkedChannel) : nullptr;
  if (link == nullptr) {
    Strings::Assign(out, "Chirp: there is no LINK channel.");
    return false;
  }
  if (link->CompressionFactor != 1) {
    Strings::Assign(out, "Chirp: LINK channel must have a CompressionFactor = 1.");
    return false;
  }
  Stim::ChannelRecord* source = ChannelAt(sequence, link->LinkedChannel);
  if (source != nullptr && IsQuadratic(source) && (source->StimToDacFlags & kUseForSpectroscopy) == 0) {
    Strings::Assign(out, "\"Use for Spectroscopy\" is not set in LINK channel of the DA-channel.");
    return false;
  }
  return true;
}

// Steps through the chirp segments: start with index 0 and pass the returned index back in. At the
// end the result is null and index keeps its last value.
Stim::StimSegmentRecord* GetNextChirpSegment(Stim::ChannelRecord* channel, int32_t& index) {
  if (channel == nullptr) return nullptr;
  for (int32_t k = std::max(index, 0) + 1;; ++k) {
    Stim::StimSegmentRecord* s = SegmentAt(channel, k);
    if (s == nullptr) return nullptr;
    if (s->SegmentClass == Stim::Chirp) {
      index = k;
      return s;
    }
  }
}

// ---- templates ----

const float* CreateFFTTemplate(int32_t n) {
  if (!PowerOfTwo(n)) return nullptr;
  if (n != ChirpTemplateSamples || templatePtr == nullptr) {
    // Marked invalid before the work area is touched, so a failure cannot leave the old length
    // standing for contents that are gone.
    ChirpTemplateSamples = 0;
    if (!CreateChirpTemplate(n)) return nullptr;
    ChirpReal::MakeChirp(n, templatePtr, 4 * n - 1);
    // Smooths only the array at offset 2n, the one returned. The pointer belongs to the cache and
    // holds until the next rebuild or DeleteChirpTemplate, so callers copy from it.
    SmoothFFTTemplate(templatePtr + 2 * n, n);
    ChirpTemplateSamples = n;
  }
  return templatePtr + 2 * n;
}

void DeleteChirpTemplate() {
  if (templateHandle != nullptr) Buffer::Delete(templateHandle);
  templateHandle = nullptr;
  templatePtr = nullptr;
  templateMaxSamples = 0;
  ChirpTemplateSamples = 0;
}

// Fills out with n samples, and `pre` samples in front of it when a pre-chirp applies. If a
// template cannot be made, out is set to zero with a Notebook line, so no stale samples are
// played.
void MakeChirpTemplate(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* segment, int32_t sweep, double duration, int32_t n, float* out,
                       int32_t& pre, int32_t room) {
  pre = 0;
  if (sequence == nullptr || channel == nullptr || out == nullptr || n <= 0) return;
  const double dt = sequence->SampleInterval;
  if (channel->ChirpKind == ModeSpectroscopy) {
    // Needs n to be a power of two of at least 4, which CheckSegments provides; any other length
    // ends in the flat output.
    const float* chirp = CreateFFTTemplate(n);
    if (chirp == nullptr) {
      TermIO::WriteAlertLine("Chirp: creating FFT template failed.");
      Flat(out, n);
      return;
    }
    std::copy(chirp, chirp + n, out);
    if (HasPreChirp(channel) && segment != nullptr && dt > 0.0) {
      pre = MakePreChirpTemplate(sequence, channel, segment, sweep, n, chirp, out, std::max(room, 0));
    }
    return;
  }
  const double start = channel->ChirpStartFreq, end = channel->ChirpEndFreq;
  // The formulas below always sweep upwards from fl to fh; a falling sweep is the same curve read
  // backwards in time.
  const double fl = std::min(start, end), fh = std::max(start, end);
  const bool swapped = start > end;
  const double T = duration;
  const bool exponential = channel->ChirpKind == ModeExponential;
  // Linear: the sweep rate k in Hz/s. Exponential: the growth rate k per
  // second, (fh / fl)^(1/T), kept as its logarithm: k itself overflows for
  // segments shorter than ln(fh / fl) / 709 s, while k^t = exp(t ln k)
  // never exceeds fh / fl.
  double k = 0.0, lnk = 0.0;
  if (exponential) {
    // An exponential sweep needs two distinct frequencies above 0: otherwise
    // its rate is 1 or undefined and the phase divides by ln k = 0.
    if (fl > 0.0 && fh > fl && T > 0.0) lnk = std::log(fh / fl) / T;
    if (!(lnk > 0.0) || !std::isfinite(lnk)) {
      TermIO::WriteAlertLine("Chirp: creating exponential template failed.");
      Flat(out, n);
      return;
    }
  } else {
    // For 100 Hz to 1100 Hz in 1 s, k is 1000 Hz/s. A duration of 0 gives k = 0, a plain sine at
    // fl.
    k = T > 0.0 ? std::fabs(fh - fl) / T : 0.0;
    if (!std::isfinite(k) || !std::isfinite(fl)) {
      TermIO::WriteAlertLine("Chirp: creating linear template failed.");
      Flat(out, n);
      return;
    }
  }
  // A falling sweep starts at t = T, where the frequency is fh, and counts down.
  double t = swapped ? T : 0.0;
  const double step = swapped ? -dt : dt;
  for (int32_t i = 0; i < n; ++i) {
    // Both arguments are the integral of the frequency over time. This explains the factor 0.5 in
    // the linear case: the example above has run through 600 cycles after 1 s, not 1100.
    const double v = exponential ? std::sin(kTwoPi * fl / lnk * (std::exp(lnk * t) - 1.0))
                                 : std::sin(kTwoPi * (fl + 0.5 * k * t) * t);
    out[i] = static_cast<float>(v);
    t += step;
  }
}

}  // namespace Chirp

// ---- settings and life cycle ----

namespace Chirp {

namespace {

using C = ChirpSettingsRecord;
// Ties each key name in the setup file to one field of the settings record. The names are what a
// stored file is read by, so renaming one cuts existing files off from that setting.
const SetupKeys::Key kChirpKeys[] = {
    SETUP_KEY(C, "Chirp_ID", ID, Text),
    SETUP_KEY(C, "Chirp_CorrectionMode", CorrectionMode, Int32),
    SETUP_KEY(C, "Chirp_InputSource", InputSource, Int8),
    SETUP_KEY(C, "Chirp_YRangeAdmitY", YRange[YAdmitY], Real),
    SETUP_KEY(C, "Chirp_YRangePhase", YRange[YPhase], Real),
    SETUP_KEY(C, "Chirp_YRangeRealY", YRange[YRealY], Real),
    SETUP_KEY(C, "Chirp_YRangeImagY", YRange[YImagY], Real),
    SETUP_KEY(C, "Chirp_YRangeRealZ", YRange[YRealZ], Real),
    SETUP_KEY(C, "Chirp_YRangeImagZ", YRange[YImagZ], Real),
    SETUP_KEY(C, "Chirp_YRangeImpZ", YRange[YImpZ], Real),
    SETUP_KEY(C, "Chirp_CreateAvg", CreateAvg, Bool),
    SETUP_KEY(C, "Chirp_CreateAdmitY", CreateAdmitY, Bool),
    SETUP_KEY(C, "Chirp_CreatePhase", CreatePhase, Bool),
    SETUP_KEY(C, "Chirp_CreateRealY", CreateRealY, Bool),
    SETUP_KEY(C, "Chirp_CreateImagY", CreateImagY, Bool),
    SETUP_KEY(C, "Chirp_CreateRealZ", CreateRealZ, Bool),
    SETUP_KEY(C, "Chirp_CreateImagZ", CreateImagZ, Bool),
    SETUP_KEY(C, "Chirp_CreateImpZ", CreateImpZ, Bool),
    SETUP_KEY(C, "Chirp_RefElementResistor", RefElementResistor, Real),
    SETUP_KEY(C, "Chirp_RefElementCorrection", RefElementCorrection, Bool),
    SETUP_KEY(C, "Chirp_RefElementUseRes", RefElementUseRes, Bool),
    SETUP_KEY(C, "Chirp_LogCompression", LogCompression, Bool),
    SETUP_KEY(C, "Chirp_LogCompFactor", LogCompFactor, Real),
    SETUP_KEY(C, "Chirp_ParentTrace", ParentTrace, Int32),
};

// Resets the whole record first, so only defaults that differ from the initial values are listed.
// The loop sets each Y range to 1 and must precede the phase entry of 180.
void SetDefaults() {
  ChirpSettings = ChirpSettingsRecord{};
  Strings::Assign(ChirpSettings.ID, "Chirp_v1");
  ChirpSettings.RefElementResistor = 10000.0;
  for (double& r : ChirpSettings.YRange) r = 1.0;
  ChirpSettings.YRange[YPhase] = 180.0;
  ChirpSettings.LogCompFactor = 1.4;
}

}  // namespace

// The flag only stamps the current identifier before writing; it is not passed on to ProcessKeys.
bool ProcessSettings(bool toDisk) {
  if (toDisk) Strings::Assign(ChirpSettings.ID, "Chirp_v1");
  return SetupFile::ProcessKeys({kChirpKeys, static_cast<int32_t>(std::size(kChirpKeys))}, &ChirpSettings);
}

// Returns the module to its starting state. The explicit SetDefaults is needed because ModuleInit
// does its work only on the first call.
void InitModules() {
  ModuleInit();
  DeleteChirpTemplate();
  DeleteChirpAnalysis();
  SetDefaults();
  ChirpDialog::InitModule();
  ChirpPgf::InitModule();
}

// An Open that succeeds ends the matter; the dialog's Initialize runs only when it returns false.
bool Initialize() { return ChirpDialog::Open() || ChirpDialog::Initialize(); }

void Configure() {
  if (WindowTargets::AllowToSwitch()) {
    ChirpDialog::Configure();
  } else {
    Alert::Beep();
  }
}

void Hide() { ChirpDialog::Hide(); }

void Shutdown() {
  DeleteChirpTemplate();
  DeleteChirpAnalysis();
  ChirpPgf::Shutdown();
  ChirpDialog::Shutdown();
}

void InstallChirpCalls() {
  ChirpCalls::SetProcs(ChirpCalls::Procs{
      .CheckChannel = CheckChannel,
      .ComputeSweep = ComputeSweep,
      .FillTraceFields = FillTraceFields,
      .GetAmplitude = GetAmplitude,
      .GetName = GetName,
      .GetStimDefaults = GetStimDefaults,
      .IsChirpAverage = IsChirpAverage,
      .IsChirpChannel = IsChirpChannel,
      .IsChirpTrace = IsChirpTrace,
      .IsQuadratic = IsQuadratic,
      .MakeChirpTemplate = MakeChirpTemplate,
      .ProcessSettings = ProcessSettings,
      .ValidChirpChannel = ValidChirpChannel,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once; ModuleInit is itself among the
  // installed procedures.
  done = true;
  InstallChirpCalls();
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  ChirpReal::ModuleInit();
  SetDefaults();
}

}  // namespace Chirp
