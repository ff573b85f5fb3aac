// PhotometryPgf: cycle queries and the photometry expansion; see
// PhotometryPgf.h.
#include "photometry/imaging/PhotometryPgf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "config/Setup.h"
#include "photometry/Photometry.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace PhotometryPgf {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;

namespace {

// Upper bound on channels per sequence. FindEmptyOrCreateNewChannel and AppendRoiChannel both test
// it before they create a channel, and fail once 32 exist.
constexpr int32_t kMaxChannels = 32;

// Positions count from 1. A null sequence or a position outside 1..Entries gives nullptr, so loops
// that stay within Entries can use the result directly.
ChannelRecord* ChannelAt(StimulationRecord* sequence, int32_t n) {
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

double Duration1(StimulationRecord* sequence, ChannelRecord* channel, StimSegmentRecord* segment) {
  return StimDecode::SegmentDuration(1, sequence, channel, segment);
}

void Say(Strings::Str text, std::string_view s) { Strings::AssignStd(text, s); }

}  // namespace

// Pallix counts as imaging even when ImagingKind is 0. Code that needs a real imaging kind
// therefore tests ImagingKind itself instead of calling this.
bool ImagingMode() { return Setup::Settings.ImagingKind != 0 || Setup::Settings.Pallix; }
// Imaging takes precedence: with both kinds configured this is false, so the two modes cannot hold
// at once.
bool PhotometryMode() { return Setup::Settings.PhotoKind != 0 && !ImagingMode(); }
// True when the wavelength channel has to be built and expanded along with the camera channel.
// Kind 5 and Pallix are imaging modes that run without one.
bool WavelengthControl() {
  return Setup::Settings.ImagingKind != 0 && Setup::Settings.ImagingKind != 5 && !Setup::Settings.Pallix;
}
// Number of leading segments outside the repeated cycle. Imaging puts a start wait in segment 1,
// so its first cycle begins at segment 2; a photometry cycle begins at segment 1.
int32_t GetStartSegments() { return ImagingMode() ? 1 : 0; }

// Segments count from 1 as well. The null result for a missing segment is what the loops and
// parameter readers below use to detect a short channel.
StimSegmentRecord* Segment(ChannelRecord* channel, int32_t n) {
  if (channel == nullptr || n < 1 || n > Tree::Entries(channel)) return nullptr;
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}

int32_t SegmentCount(const ChannelRecord* channel) { return channel == nullptr ? 0 : Tree::Entries(channel); }

// Finds the first channel that really drives an output and carries the flag. A channel with
// DacKind 0 is passed over even if the bit is still set. On failure channel is null and position
// 0, so stale values from an earlier call cannot survive.
bool GetTargetDASource(StimulationRecord* sequence, uint16_t bit, ChannelRecord*& channel, int32_t& position) {
  channel = nullptr;
  position = 0;
  if (sequence == nullptr) return false;
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (c != nullptr && c->DacKind != 0 && (c->StimToDacFlags & bit) != 0) {
      channel = c;
      position = i;
      return true;
    }
  }
  return false;
}

// Sums segments 2 to 10, which are the three dead, exposure and gap groups of the first imaging
// cycle; the start wait in segment 1 stays out. A shorter channel gives the sum up to its last
// segment.
double GetCycleDuration(StimulationRecord* sequence, ChannelRecord* channel) {
  double sum = 0.0;
  for (int32_t n = 2; n <= 10; ++n) {
    StimSegmentRecord* s = Segment(channel, n);
    if (s == nullptr) break;
    sum += Duration1(sequence, channel, s);
  }
  return sum;
}

// Adds up the segments of the first cycle. With report set this also edits the stimulus, clearing
// duration increments and scan rates, besides showing alerts; with report off it just measures. A
// cycle of zero segments succeeds with length 0, so callers that divide by the length must test
// it. After a failure length may hold a partial sum.
bool GetCycleLength(StimulationRecord* sequence, ChannelRecord* channel, bool report, double& length,
                    Strings::Str text) {
  length = 0.0;
  Strings::Clear(text);
  if (sequence == nullptr || channel == nullptr) {
    Say(text, "Photometry stimulus: too few segments.");
    if (report) Alert::OK(Strings::CStr(text));
    return false;
  }
  const int32_t start = GetStartSegments();
  // Segments 1 and 2 must exceed the dead time by more than one sample when photometry is
  // configured. With a dead time of 2 ms and 0.1 ms sampling, 2.1 ms is the limit and is itself
  // refused.
  const double limit = Photometry::GetDeadTime() + sequence->SampleInterval;
  for (int32_t i = start + 1; i <= start + channel->PhotoCycleSegments; ++i) {
    StimSegmentRecord* s = Segment(channel, i);
    if (s == nullptr) {
      Say(text, "Photometry stimulus: too few segments.");
      if (report) Alert::OK(Strings::CStr(text));
      return false;
    }
    // Increments are cleared before the duration is taken, so the sum below already describes a
    // cycle that stays the same from sweep to sweep.
    if (report) {
      if (s->DeltaTIncrement != 0.0) {
        s->DeltaTIncrement = 0.0;
        TermIO::WriteAlertLine(Strings::CStr::Z("Photometry stimulus: no segment duration increment allowed!"));
      }
      if (s->ScanRate != 0.0) {
        s->ScanRate = 0.0;
        TermIO::WriteAlertLine(Strings::CStr::Z("Photometry stimulus: scan rate not allowed!"));
      }
    }
    const double d = Duration1(sequence, channel, s);
    // Written as a negated comparison so that a duration that is not a number also fails. The
    // index counts from the start of the channel, not from the start of the cycle.
    if (Setup::Settings.PhotoKind != 0 && i <= 2 && !(d > limit)) {
      Say(text, "Photometry stimulus: segment must be longer than dead time!");
      if (report) Alert::OK(Strings::CStr(text));
      return false;
    }
    length += d;
  }
  return true;
}

bool GetCycleLength(StimulationRecord* sequence, ChannelRecord* channel, bool report, double& length) {
  char text[128] = {};
  return GetCycleLength(sequence, channel, report, length, text);
}

// Time of the middle of segment n, measured from the start of the channel. With segments of 10, 2
// and 20 ms, position 3 gives 10 + 2 + 10 = 22 ms. A missing segment gives 0.
double GetTimePosition(StimulationRecord* sequence, ChannelRecord* channel, int32_t n) {
  StimSegmentRecord* last = Segment(channel, n);
  if (last == nullptr) return 0.0;
  double sum = 0.0;
  for (int32_t i = 1; i < n; ++i) sum += Duration1(sequence, channel, Segment(channel, i));
  return sum + 0.5 * last->Duration;
}

// Turns a trace kind into sample counts: factor is the samples per cycle, offset the negated
// middle of the exposure. With 1 ms sampling, a 100 ms cycle and an exposure centred at 22 ms,
// factor is 100 and offset -22. SampleInterval must not be zero.
void GetImagingCompressionFields(StimulationRecord* sequence, ChannelRecord* camera, double cycleDuration,
                                 int32_t kind, int32_t& factor, int32_t& offset) {
  double position;
  switch (kind) {
    case 11: position = GetTimePosition(sequence, camera, 3); break;
    case 12: position = GetTimePosition(sequence, camera, 6); break;
    case 13: position = GetTimePosition(sequence, camera, 9); break;
    // The remaining kinds combine exposures 1 and 2, so their time point lies halfway between the
    // two exposure centres.
    default:
      position = 0.5 * (GetTimePosition(sequence, camera, 3) + GetTimePosition(sequence, camera, 6));
      break;
  }
  const double dt = sequence->SampleInterval;
  factor = static_cast<int32_t>(std::lround(cycleDuration / dt));
  offset = static_cast<int32_t>(std::lround(-(position / dt)));
}

// Counts the exposures that last more than half a sample; shorter ones are treated as switched
// off. Exposures sit in segments 3, 6 and 9, and a channel without segment 3 has no frames.
int32_t GetFramesPerCycle(StimulationRecord* sequence, ChannelRecord* camera) {
  if (Segment(camera, 3) == nullptr) return 0;
  int32_t frames = 0;
  for (int32_t n : {3, 6, 9}) {
    StimSegmentRecord* s = Segment(camera, n);
    if (s != nullptr && Duration1(sequence, camera, s) > 0.5 * sequence->SampleInterval) ++frames;
  }
  return frames;
}

// Resolves the wavelength that a segment puts out: source 1 means the resting wavelength, 2 and
// above a parameter looked up by VoltageParameter, and otherwise the voltage stored in the
// segment.
double PlayedWavelength(const StimSegmentRecord& segment) {
  double wavelength = segment.Voltage;
  if (segment.VoltageSource == 1) {
    wavelength = Photometry::GetResting();
  } else if (segment.VoltageSource >= 2) {
    StimDecode::VoltageParameter(wavelength, segment.VoltageSource, 0);
  }
  return wavelength;
}

int32_t GetImagingWavelength(StimulationRecord* sequence, int32_t kind) {
  if (Setup::Settings.ImagingKind == 5 || kind < 11 || kind > 13) return 0;
  ChannelRecord* wl = nullptr;
  int32_t position = 0;
  if (!GetTargetDASource(sequence, CheckStim::kWavelength, wl, position)) return 0;
  // Kinds 11, 12 and 13 map to exposure segments 3, 6 and 9; for example 3 * (12 - 10) = 6.
  StimSegmentRecord* s = Segment(wl, 3 * (kind - 10));
  if (s == nullptr) return 0;
  const double wavelength = PlayedWavelength(*s);
  // A looked-up parameter can hold a value that does not fit. Converting such a double to int32_t
  // is undefined, so it is turned into 0, the same result as for no wavelength.
  if (!std::isfinite(wavelength) || std::fabs(wavelength) > 2147483647.0) return 0;
  return static_cast<int32_t>(std::trunc(wavelength));
}

bool DurationNotZero(ChannelRecord* channel, int32_t n) {
  StimSegmentRecord* s = Segment(channel, n);
  return s != nullptr && s->Duration > 0.0;
}

// Besides checking the count this may change the channel: when an imaging kind is set, a cycle of
// fewer than two segments is raised to two.
bool EnoughSegments(ChannelRecord* channel) {
  if (channel == nullptr || SegmentCount(channel) < channel->PhotoCycleSegments) return false;
  if (Setup::Settings.ImagingKind != 0 && channel->PhotoCycleSegments < 2) channel->PhotoCycleSegments = 2;
  return true;
}

bool PhotoAdaptLength(const ChannelRecord* channel) { return channel != nullptr && channel->PhotoAdaptLength != 0; }

// Rounds to a whole number of samples, at most 2147483647 of them. Anything under one sample
// becomes 0 and is not rounded up: with 0.1 ms sampling, 0.09 gives 0 while 0.26 gives 0.3.
// Negative times also give 0.
double RoundToSampleInterval(const StimulationRecord* sequence, double x) {
  const double s = sequence->SampleInterval;
  if (x > 2147483647.0 * s) return 2147483647.0 * s;
  if (x < s) return 0.0;
  return s * std::round(x / s);
}

// Longest template among the channels that define the sweep length, used by GetMaxCycles to work
// out how many cycles fit. It is 0 when no channel qualifies.
double MaxChannelLength(StimulationRecord* sequence) {
  double longest = 0.0;
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (c == nullptr || c->DacKind == 0) continue;
    // The adapting wavelength and camera channels follow the others; every
    // other output (the amplifier's among them) sets the length to fill.
    const bool follows = (c->StimToDacFlags & CheckStim::kWavelength) != 0 ||
                         (ImagingMode() && (c->StimToDacFlags & CheckStim::kCameraTrigger) != 0);
    if (follows && c->PhotoAdaptLength != 0) continue;
    longest = std::max(longest, StimDecode::MaxChannelTemplateLength(sequence, c));
  }
  return longest;
}

// Number of cycles to expand to. An adapting channel gets the whole cycles that fit: 1000 ms over
// a 300 ms cycle gives 3, and the result is stored back in PhotoCycles. Otherwise the stored count
// is returned unchanged. Because the length is taken with report on, this call can show alerts and
// clear segment increments.
int32_t GetMaxCycles(StimulationRecord* sequence, ChannelRecord* channel) {
  if (sequence == nullptr || channel == nullptr) return 0;
  double length = 0.0;
  if (!GetCycleLength(sequence, channel, true, length)) return 0;
  if (channel->PhotoAdaptLength == 0) return channel->PhotoCycles;
  // A cycle of no length fits no whole number of times: no cycles.
  if (!(length > 0.0)) return 0;
  const double cycles = std::floor(MaxChannelLength(sequence) / length);
  // The upper limit is tested before the cast, since a very short cycle can give a quotient beyond
  // the int32_t range.
  channel->PhotoCycles = cycles >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::max(0.0, cycles));
  return channel->PhotoCycles;
}

// Brings the channel to exactly total segments, then makes the later cycles repeat the first one
// of n segments. Returns false when a segment cannot be created; segments added up to then stay in
// the channel.
bool AdjustSegments(Tree::TreeDescriptor* tree, ChannelRecord* channel, int32_t total, int32_t n) {
  while (SegmentCount(channel) > total) {
    void* last = Tree::Get(channel, SegmentCount(channel));
    Tree::Delete(tree, last);
  }
  while (SegmentCount(channel) < total) {
    const int32_t position = SegmentCount(channel) + 1;
    auto* s = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
    if (s == nullptr) return false;
    // Defaults are needed just for the first n positions; those of later cycles are overwritten by
    // the copy below.
    if (position <= n) PgfPool::FillDefaultStimSegment(nullptr, s);
  }
  const int32_t start = GetStartSegments();
  // Runs upwards so that the first cycle spreads through the channel. With a start wait, n = 9 and
  // total = 28, segment 11 is copied from 2 and segment 20 from 11. The wait in segment 1 is not
  // copied.
  for (int32_t p = start + n + 1; p <= total; ++p) {
    StimSegmentRecord* to = Segment(channel, p);
    StimSegmentRecord* from = Segment(channel, p - n);
    if (to != nullptr && from != nullptr) *to = *from;
  }
  return true;
}

// Repeats the first cycle of one output channel as often as GetMaxCycles allows. On failure
// message names the reason. The cycle count is worked out before the later checks, so PhotoCycles
// may already be updated when one of them fails.
bool ExpandPhotoChannel(Tree::TreeDescriptor* tree, StimulationRecord* sequence, ChannelRecord* channel,
                        Strings::Str message) {
  // An imaging cycle needs nine segments, three each for three exposures, and with the start wait
  // the channel must hold ten. Photometry manages with a single segment.
  const int32_t m = ImagingMode() ? 9 : 1;
  const int32_t start = GetStartSegments();
  const int32_t n = channel->PhotoCycleSegments;
  if (n <= 0) {
    Say(message, "Expand Photo/Imaging channel: number of segments is zero.");
    return false;
  }
  const int32_t cycles = GetMaxCycles(sequence, channel);
  if (cycles <= 0) {
    Say(message, "Expand Photo/Imaging channel: too few cycles defined.");
    return false;
  }
  if (n < m) {
    Say(message, "Expand Photo/Imaging channel: too few segments per cycles defined.");
    return false;
  }
  if (SegmentCount(channel) < m + start) {
    Say(message, "Expand Photo/Imaging channel: too few segments in stimulus");
    return false;
  }
  // Computed in 64 bits because the product of two int32_t values can overflow. Four cycles of
  // nine segments plus the start wait give 37.
  const int64_t total = static_cast<int64_t>(cycles) * n + start;
  if (total > std::numeric_limits<int32_t>::max() || !AdjustSegments(tree, channel, static_cast<int32_t>(total), n)) {
    Say(message, "Expand Photo/Imaging channel: failed to expand channel.");
    return false;
  }
  return true;
}

// Expands the output channels of the sequence for the active mode, then ties the input channels to
// them. Having no active mode, or no matching output channel, counts as success and leaves the
// sequence alone. New segments and channels are created in tree, which must be the tree that holds
// the sequence.
bool ExpandPhotoStimuli(Tree::TreeDescriptor* tree, StimulationRecord* sequence, bool inPool,
                        Strings::Str message) {
  Strings::Clear(message);
  uint16_t bit;
  if (ImagingMode()) {
    bit = CheckStim::kCameraTrigger;
  } else if (PhotometryMode()) {
    bit = CheckStim::kWavelength;
  } else {
    return true;
  }
  ChannelRecord* source = nullptr;
  int32_t position = 0;
  if (!GetTargetDASource(sequence, bit, source, position)) return true;
  if (!ExpandPhotoChannel(tree, sequence, source, message)) return false;
  if (ImagingMode()) {
    // The wavelength channel is expanded by the same rules as the camera, so that both repeat in
    // step.
    if (WavelengthControl()) {
      ChannelRecord* wl = nullptr;
      int32_t wlPosition = 0;
      if (!GetTargetDASource(sequence, CheckStim::kWavelength, wl, wlPosition)) {
        Say(message, "Expand Photo/Imaging channel: wavelength channel not found.");
        return false;
      }
      if (!ExpandPhotoChannel(tree, sequence, wl, message)) return false;
    }
    // Trace channels are built when an imaging kind is set; with Pallix alone the work ends at the
    // camera channel.
    if (Setup::Settings.ImagingKind != 0)
      return AppendRoiChannels(tree, sequence, source, position, source->RoiCount, message);
    return true;
  }
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (!Photometry::IsPhotoChannel(c)) continue;
    if (!Photometry::ValidPhotoChannel(sequence, c, inPool, message)) return false;
    // Inputs refer to the wavelength channel by its position in the sequence, not by pointer.
    c->LinkedChannel = position;
  }
  return true;
}

// With an imaging kind set, existing cycles are brought up to date and no segments are added.
// Photometry goes through the full expansion, which may add or delete segments.
bool AdjustStimulus(StimulationRecord* sequence, Strings::Str message) {
  Strings::Clear(message);
  if (Setup::Settings.ImagingKind != 0) return AdjustImagingStimuli(sequence, message);
  if (Setup::Settings.PhotoKind != 0) {
    // The segments a series start adds belong to the tree that holds the
    // sequence: a pool sequence's must not live in the experiment's tree,
    // whose memory goes when the experiment is closed.
    Tree::TreeDescriptor* tree = StimBase::State.DataFile.StimTree;
    if (sequence != nullptr && PgfBase::PgfPoolRoot != nullptr && Tree::GetParent(sequence) == PgfBase::PgfPoolRoot)
      tree = PgfBase::PgfPoolTree;
    return ExpandPhotoStimuli(tree, sequence, false, message);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Imaging channels
// ---------------------------------------------------------------------------

bool IsOverlapReadout = true;
// Number of binning modes on offer, kept within 1..5 to match the five label slots.
int32_t binningCount = 5;
// Each slot holds up to seven characters and a closing zero.
char binningLabel[5][8] = {};

void DoEnableOverlapReadout(bool on) { IsOverlapReadout = on; }

void UpdateBinningModes(int32_t count) {
  binningCount = std::clamp(count, 1, 5);
  FillBinningList();
}

// Copies at most seven characters and stops early at a zero, so label need not be terminated if
// count is right. The slot is cleared first, which leaves the text terminated and free of remains
// from a longer old label. An index outside 0..4 is ignored.
void SetBinningLabel(int32_t index, const char* label, int32_t count) {
  if (index < 0 || index > 4 || label == nullptr) return;
  const int32_t n = std::clamp(count, 0, 7);
  std::memset(binningLabel[index], 0, sizeof binningLabel[index]);
  for (int32_t i = 0; i < n && label[i] != 0; ++i) binningLabel[index][i] = label[i];
}

void InitImaging() {
  InitModule();
  IsOverlapReadout = true;
  binningCount = 5;
  for (int32_t i = 0; i < 5; ++i) {
    // Default labels are six spaces and a digit from 1 to 5; the clearing supplies the final zero.
    std::memset(binningLabel[i], 0, sizeof binningLabel[i]);
    std::memset(binningLabel[i], ' ', 6);
    binningLabel[i][6] = static_cast<char>('1' + i);
  }
}

namespace {

// Fetched at each call, not stored, so a replaced pool tree is picked up. Code below that uses it
// expects a sequence belonging to the pool.
Tree::TreeDescriptor* Pool() { return PgfBase::PgfPoolTree; }

// Resets what an earlier use may have left on a channel. DacKind, the flags and the segments are
// not touched, so the caller sets those. Channels after the first get their own segment times.
void ClearRole(ChannelRecord* c, int32_t position, double holding) {
  Strings::Clear(c->DacUnit);
  c->LeakDovurOn = false;
  c->LeakStoreMode = 0;
  c->AmplMode = 0;
  c->SetLastSegVmemb = false;
  c->Holding = holding;
  c->OwnSegTime = position > 1;
}

// Increments and scan rate are zeroed so that the duration holds for each sweep; GetCycleLength
// would otherwise clear them later with an alert line.
void SetSegment(StimSegmentRecord* s, double value, double duration) {
  s->Voltage = value;
  s->Duration = duration;
  s->DeltaTIncrement = 0.0;
  s->DeltaVIncrement = 0.0;
  s->ScanRate = 0.0;
}

void Report(bool report, const char* text) {
  if (report) Alert::OK(Strings::CStr::Z(text));
}

}  // namespace

// Returns a channel whose output is free, reusing the first one with DacKind 0. Such a channel may
// already serve as an input, and that input is kept. Otherwise a channel is appended, up to the
// limit. The caller must still assign the output and flags.
ChannelRecord* FindEmptyOrCreateNewChannel(StimulationRecord* sequence, bool report) {
  ChannelRecord* c = nullptr;
  int32_t position = 0;
  for (int32_t i = 1; i <= Tree::Entries(sequence) && c == nullptr; ++i) {
    if (ChannelAt(sequence, i)->DacKind == 0) {
      c = ChannelAt(sequence, i);
      position = i;
    }
  }
  if (c == nullptr) {
    if (Tree::Entries(sequence) >= kMaxChannels) {
      Report(report, "Creating imaging channel failed: too many channels");
      return nullptr;
    }
    c = static_cast<ChannelRecord*>(Tree::Create(Pool(), sequence));
    if (c == nullptr) {
      Report(report, "Creating imaging channel failed");
      return nullptr;
    }
    PgfPool::FillDefaultChannel(c);
    // The defaults may give a new channel a role, so its output flags and input are removed before
    // the caller sets its own.
    c->StimToDacFlags = 0;
    c->AdcKind = 0;
    c->AdcChannel = 0;
    // The new channel is the last one, so its position equals the entry count.
    position = Tree::Entries(sequence);
  }
  ClearRole(c, position, Photometry::GetResting());
  return c;
}

// Appends default segments until position n exists; the last one created is then the requested
// segment. The channel must not be null and n must be at least 1. On failure the segments already
// added remain.
bool FindOrCreateSegment(ChannelRecord* channel, int32_t n, bool report, StimSegmentRecord*& segment) {
  segment = Segment(channel, n);
  if (segment != nullptr) return true;
  while (SegmentCount(channel) < n) {
    segment = static_cast<StimSegmentRecord*>(Tree::Create(Pool(), channel));
    if (segment == nullptr) {
      Report(report, "Error allocating segment.");
      return false;
    }
    PgfPool::FillDefaultStimSegment(nullptr, segment);
  }
  return true;
}

// Builds the first imaging cycle on the camera channel and, if wavelengths are controlled, the
// matching wavelength channel. Layout: segment 1 is the start wait, followed by three groups of
// dead time, exposure and gap. Missing channels and segments are created in the pool tree.
// Wavelengths are replaced just when setWavelengths is set.
bool SetImagingParameters(StimulationRecord* sequence, double wl1, double wl2, double wl3, double startWait,
                          double et1, double et2, double et3, double readout, double cycleTime, bool adapt,
                          int32_t cycles, int32_t roiCount, int32_t binning, int32_t rowsToRead,
                          bool setWavelengths, bool report) {
  if (sequence == nullptr) return false;
  // Times below a thousandth of a sample count as zero, which absorbs rounding residue in the sums
  // and differences below.
  const double eps = 0.001 * sequence->SampleInterval;
  const double rest = Photometry::GetResting();
  auto round = [sequence](double x) { return RoundToSampleInterval(sequence, x); };
  double d1 = round(Photometry::GetDeadTime()), d2 = d1, d3 = d1;
  double r1 = round(readout), r2 = r1, r3 = r1;
  const double wait = round(startWait);
  double e1 = round(et1), e2 = round(et2), e3 = round(et3);
  double w[3] = {wl1, wl2, wl3};
  if (e1 <= eps) {
    Report(report, "Imaging: Exposure Time 1 must be > zero!");
    return false;
  }
  // An unused exposure keeps its three segments but with no dead time, exposure or readout, and
  // goes to the resting wavelength. Exposures must be used in order, so the third cannot be on
  // without the second.
  if (e2 <= eps) {
    if (e3 > eps) {
      Report(report, "Imaging: Exposure Time 3 cannot be > zero, if Exposure Time 2 = zero!");
      return false;
    }
    d2 = e2 = r2 = 0.0;
    w[1] = rest;
  }
  if (e3 <= eps) {
    d3 = e3 = r3 = 0.0;
    w[2] = rest;
  }
  double g1, g2, g3;
  if (IsOverlapReadout) {
    // While a frame is read out, the next dead time and exposure may already run, so the gap just
    // covers the rest. A readout of 30 with a next exposure of 20 and dead time of 2 leaves 8. If
    // the following exposure is off, the next one is exposure 1 of the next cycle.
    g1 = e2 > 0 ? r1 - e2 - d2 : r1 - e1 - d1;
    g2 = e3 > 0 ? r2 - e3 - d3 : r2 - e1 - d1;
    // May be negative here and must stay so until f is formed. Both contain it, so padding yields
    // the cycle time minus the other parts. With one exposure of 20, dead time 2, g1 = 8 and cycle
    // time 100: g3 = -22, f = 8, and the result is -22 + 92 = 70, making 2 + 20 + 8 + 70 = 100.
    g3 = r3 - e1 - d1;
    if (g1 < eps) g1 = 0.0;
    if (g2 < eps) g2 = 0.0;
  } else {
    // Without overlap the exposure has to wait for the readout to end, but the dead time before it
    // may still count: 30 - 2 = 28.
    g1 = e2 > 0 ? r1 - d2 : r1 - d1;
    g2 = e3 > 0 ? r2 - d3 : r2 - d1;
    g3 = r3 - d1;
    if (g1 < eps) g1 = 0.0;
    if (g2 < eps) g2 = 0.0;
    if (g3 < eps) g3 = 0.0;
  }
  const double f = d1 + e1 + g1 + d2 + e2 + g2 + d3 + e3 + g3;
  // A longer requested cycle is filled up in the last gap. A shorter one is not enforced; the
  // cycle then takes as long as its parts need.
  if (cycleTime > f) g3 += cycleTime - f;
  if (g3 < eps) g3 = 0.0;

  // The sequence is first changed here; the checks above work on local values, so rejected times
  // leave it as it was.
  ChannelRecord* camera = nullptr;
  int32_t cameraPosition = 0;
  if (!GetTargetDASource(sequence, CheckStim::kCameraTrigger, camera, cameraPosition))
    camera = FindEmptyOrCreateNewChannel(sequence, report);
  if (camera == nullptr) return false;
  camera->PhotoCycles = cycles;
  // The start wait in segment 1 is not counted, which agrees with GetStartSegments in imaging
  // mode.
  camera->PhotoCycleSegments = 9;
  camera->OwnSegTime = true;
  camera->StimToDacFlags = CheckStim::kCameraTrigger;
  Strings::Clear(camera->DacUnit);
  camera->PhotoAdaptLength = adapt ? 1 : 0;
  camera->ImagingBinning = static_cast<uint8_t>(std::clamp(binning, 0, 255));
  camera->ImagingRows = rowsToRead;
  camera->RoiCount = std::clamp(roiCount, 0, 6);
  Photometry::GetCameraDac(camera);
  // The trigger level depends on the kind of output, so DacKind is read after GetCameraDac has
  // dealt with the channel.
  const double t = camera->DacKind == 1 ? 5.0 : 1.0;
  // Row i describes segment i + 1. The level is raised during the three exposures and is zero
  // elsewhere.
  const double camValues[10][2] = {{0, wait}, {0, d1}, {t, e1}, {0, g1}, {0, d2},
                                   {t, e2},   {0, g2}, {0, d3}, {t, e3}, {0, g3}};
  // Writes the first ten segments. Later cycles from an earlier expansion keep their old values
  // until AdjustImagingStimuli or a new expansion copies the first cycle over them.
  for (int32_t n = 1; n <= 10; ++n) {
    StimSegmentRecord* s = nullptr;
    if (!FindOrCreateSegment(camera, n, report, s)) return false;
    SetSegment(s, camValues[n - 1][0], camValues[n - 1][1]);
  }
  if (!WavelengthControl()) return true;

  ChannelRecord* wl = nullptr;
  int32_t wlPosition = 0;
  if (!GetTargetDASource(sequence, CheckStim::kWavelength, wl, wlPosition))
    wl = FindEmptyOrCreateNewChannel(sequence, report);
  if (wl == nullptr) return false;
  // Cycle count and adaptation are taken from the camera channel so that both channels expand to
  // the same number of cycles.
  wl->PhotoAdaptLength = camera->PhotoAdaptLength;
  wl->PhotoCycles = camera->PhotoCycles;
  wl->PhotoCycleSegments = 9;
  wl->RoiCount = 0;
  wl->StimToDacFlags = CheckStim::kWavelength;
  Photometry::GetFilterDac(wl);
  const double gaps[3] = {g1, g2, g3};
  const double deads[3] = {d1, d2, d3};
  const double exps[3] = {e1, e2, e3};
  StimSegmentRecord* s = nullptr;
  if (!FindOrCreateSegment(wl, 1, report, s)) return false;
  SetSegment(s, rest, wait);
  for (int32_t k = 0; k < 3; ++k) {
    // Groups start at segments 2, 5 and 8, the same layout as the camera's.
    const int32_t base = 2 + 3 * k;
    StimSegmentRecord* dead = nullptr;
    StimSegmentRecord* exposure = nullptr;
    StimSegmentRecord* gap = nullptr;
    if (!FindOrCreateSegment(wl, base, report, dead) || !FindOrCreateSegment(wl, base + 1, report, exposure) ||
        !FindOrCreateSegment(wl, base + 2, report, gap))
      return false;
    // Durations are set directly, not through SetSegment, so that wavelengths entered by hand
    // survive when setWavelengths is off.
    dead->Duration = deads[k];
    exposure->Duration = exps[k];
    gap->Duration = gaps[k];
    if (setWavelengths) {
      dead->Voltage = exposure->Voltage = w[k];
      // Returning to rest pays off just when the gap is longer than the dead time. With a dead
      // time of 2, a gap of 8 goes to rest, while a gap of 1 holds the wavelength.
      gap->Voltage = gaps[k] > deads[k] ? rest : w[k];
    } else if (gaps[k] > deads[k]) {
      gap->Voltage = rest;
    }
  }
  return true;
}

// Reads back the settings from the first cycle. Values whose segments are missing keep their
// defaults, and the result is true even without a camera channel; false means a null sequence.
bool GetImagingParameters(StimulationRecord* sequence, bool replay, ImagingParams& p) {
  p = ImagingParams{};
  if (sequence == nullptr) return false;
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  if (GetTargetDASource(sequence, CheckStim::kCameraTrigger, camera, position)) {
    p.adapt = camera->PhotoAdaptLength != 0;
    p.binning = camera->ImagingBinning;
    p.rows = camera->ImagingRows;
    p.cycles = camera->PhotoCycles;
    p.roiCount = camera->RoiCount;
    if (StimSegmentRecord* s = Segment(camera, 1)) {
      p.startWait = s->Duration;
      if (StimSegmentRecord* e1 = Segment(camera, 3)) {
        p.exposure[0] = e1->Duration;
        if (StimSegmentRecord* g1 = Segment(camera, 4)) {
          // Reverses the gap calculation for a single exposure with overlap readout whose gap was
          // not cut to zero: dead time 2 + gap 8 + exposure 20 gives a readout of 30.
          p.readout = Photometry::GetDeadTime() + g1->Duration + p.exposure[0];
          p.deadTime = Photometry::GetDeadTime();
          if (StimSegmentRecord* e2 = Segment(camera, 6)) {
            p.exposure[1] = e2->Duration;
            if (StimSegmentRecord* e3 = Segment(camera, 9)) {
              p.exposure[2] = e3->Duration;
              p.cycle = GetCycleDuration(sequence, camera);
            }
          }
        }
      }
    }
  }
  ChannelRecord* wl = nullptr;
  if (WavelengthControl() && GetTargetDASource(sequence, CheckStim::kWavelength, wl, position)) {
    // For replay, dead time and resting wavelength come from the stored segments, since the
    // current settings may differ from those used when the stimulus was made.
    if (replay) {
      if (StimSegmentRecord* s = Segment(wl, 2)) p.deadTime = s->Duration;
      if (StimSegmentRecord* s = Segment(wl, 4)) p.resting = s->Voltage;
    } else {
      p.deadTime = Photometry::GetDeadTime();
      p.resting = Photometry::GetResting();
    }
    for (int32_t k = 0; k < 3; ++k) {
      StimSegmentRecord* s = Segment(wl, 3 + 3 * k);
      if (s == nullptr) break;
      p.wavelength[k] = s->Voltage;
    }
  }
  // Comes last so that these fixed values replace whatever was read above.
  if (Setup::Settings.Pallix) {
    p.deadTime = p.resting = 0.0;
    p.wavelength[0] = p.wavelength[1] = p.wavelength[2] = 0.0;
    p.readout = 0.05;
  }
  return true;
}

// The trace kind is taken from PhotoChannel, which must be set before the call. Skip is the offset
// with its sign turned: an offset of -22 skips 22 samples.
void SetImagingCompressionFields(StimulationRecord* sequence, ChannelRecord* camera, ChannelRecord* channel,
                                 double cycleDuration) {
  int32_t factor = 0, offset = 0;
  GetImagingCompressionFields(sequence, camera, cycleDuration, channel->PhotoChannel, factor, offset);
  channel->CompressionFactor = factor;
  channel->CompressionOffset = offset;
  channel->CompressionSkip = -offset;
  channel->CompressionMode = 1;
}

namespace {

// Position of the last channel handed out. It is shared by successive AppendRoiChannel calls and
// just moves forward, so no channel is given to two traces.
struct RoiCursor {
  int32_t position = 0;
};

// Sets up one input channel for a region and trace kind. It takes the next channel after the
// cursor that has a free input or an old imaging role, and otherwise appends one. The output of a
// reused channel stays in place, so an output channel can also carry a trace.
bool AppendRoiChannel(Tree::TreeDescriptor* tree, StimulationRecord* sequence, ChannelRecord* camera,
                      int32_t cameraPosition, int32_t roi, int32_t kind, double cycleDuration, RoiCursor& cursor,
                      Strings::Str message) {
  ChannelRecord* c = nullptr;
  for (++cursor.position; cursor.position <= Tree::Entries(sequence); ++cursor.position) {
    ChannelRecord* candidate = ChannelAt(sequence, cursor.position);
    if (candidate->AdcKind == 0 || Photometry::IsImagingChannel(candidate)) {
      c = candidate;
      break;
    }
  }
  if (c == nullptr) {
    if (Tree::Entries(sequence) >= kMaxChannels) {
      Say(message, "Append ROI: creating too many channels,");
      return false;
    }
    c = static_cast<ChannelRecord*>(Tree::Create(tree, sequence));
    if (c == nullptr) {
      Say(message, "Append ROI: could not create channel.");
      return false;
    }
    PgfPool::FillDefaultChannel(c);
    // A trace channel made here is input only, so the default output is removed.
    c->DacKind = 0;
    c->StimToDacFlags = 0;
    c->DacChannel = 0;
    cursor.position = Tree::Entries(sequence);
  }
  ClearRole(c, cursor.position, 0.0);
  Strings::Clear(c->AdcUnit);
  c->LinkedChannel = cameraPosition;
  c->PhotoChannel = kind;
  c->AdcKind = 4;
  // Gives each region a block of five consecutive numbers: region 1 with kinds 11 to 15 gets 31 to
  // 35, region 2 starts at 36, and region 6 ends at 60.
  c->AdcChannel = static_cast<int16_t>(roi * 5 + kind + 15);
  SetImagingCompressionFields(sequence, camera, c, cycleDuration);
  while (SegmentCount(c) < 10) {
    auto* s = static_cast<StimSegmentRecord*>(Tree::Create(tree, c));
    if (s == nullptr) {
      Say(message, "Append ROI: could not create segment.");
      return false;
    }
    PgfPool::FillDefaultStimSegment(sequence, s);
  }
  return true;
}

// Takes the imaging input off a channel and deletes the channel if it has no output either. The
// first channel is kept even when empty. Deletion moves later channels down, so callers go from
// the last position towards the first.
void DropImagingRole(Tree::TreeDescriptor* tree, StimulationRecord* sequence, int32_t position) {
  ChannelRecord* c = ChannelAt(sequence, position);
  c->AdcKind = 0;
  c->AdcChannel = 0;
  c->PhotoChannel = 0;
  if (c->DacKind == 0 && position > 1) {
    void* node = c;
    Tree::Delete(tree, node);
  }
}

}  // namespace

// Creates the trace channels for n regions, grouped by region, then removes imaging inputs left
// from a larger earlier layout. With two exposures, ratio on, calcium off and two regions, this
// makes 2 * 3 = 6 channels. With n = 0 it just removes.
bool AppendRoiChannels(Tree::TreeDescriptor* tree, StimulationRecord* sequence, ChannelRecord* camera,
                       int32_t cameraPosition, int32_t n, Strings::Str message) {
  bool ratio = false, calcium = false;
  Photometry::TracesToCreate(ratio, calcium);
  const bool twoExposures = DurationNotZero(camera, 3) && DurationNotZero(camera, 6);
  // Index k stands for kind 11 + k. The last two traces are derived from exposures 1 and 2, so
  // both must have a duration.
  const bool wanted[5] = {DurationNotZero(camera, 3), DurationNotZero(camera, 6), DurationNotZero(camera, 9),
                          ratio && twoExposures, calcium && twoExposures};
  n = std::clamp(n, 0, 6);
  camera->RoiCount = n;
  const double cycleDuration = GetCycleDuration(sequence, camera);
  RoiCursor cursor;
  for (int32_t roi = 1; roi <= n; ++roi) {
    for (int32_t k = 0; k < 5; ++k) {
      if (!wanted[k]) continue;
      if (!AppendRoiChannel(tree, sequence, camera, cameraPosition, roi, 11 + k, cycleDuration, cursor, message))
        return false;
    }
  }
  // Channels beyond the cursor were not claimed in this pass, so an imaging role found there is
  // out of date.
  for (int32_t p = Tree::Entries(sequence); p > cursor.position; --p)
    if (Photometry::IsImagingChannel(ChannelAt(sequence, p))) DropImagingRole(tree, sequence, p);
  return true;
}

// Refreshes an expanded imaging stimulus after edits to its first cycle: later cycles are copied
// anew and the compression values recomputed. The number of segments and channels does not change.
// A sequence without a camera channel is accepted as it is.
bool AdjustImagingStimuli(StimulationRecord* sequence, Strings::Str message) {
  Strings::Clear(message);
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  if (sequence == nullptr || !GetTargetDASource(sequence, CheckStim::kCameraTrigger, camera, position)) return true;
  const int32_t start = GetStartSegments();
  auto equalCycles = [start](ChannelRecord* c) {
    // Copies from nine segments earlier, starting at segment 11, so that changes in segments 2 to
    // 10 reach the last cycle.
    for (int32_t p = start + 9 + 1; p <= SegmentCount(c); ++p) *Segment(c, p) = *Segment(c, p - 9);
  };
  equalCycles(camera);
  const double cycleDuration = GetCycleDuration(sequence, camera);
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (c->AdcKind == 4 && Photometry::IsImagingChannel(c)) SetImagingCompressionFields(sequence, camera, c, cycleDuration);
  }
  if (WavelengthControl()) {
    ChannelRecord* wl = nullptr;
    if (!GetTargetDASource(sequence, CheckStim::kWavelength, wl, position)) {
      Say(message, "Imaging: wavelength channel not found.");
      return false;
    }
    equalCycles(wl);
  }
  return true;
}

// Expansion for a pool sequence. The display is refreshed just when the expansion succeeds and the
// sequence is the one shown in the dialog.
bool ExpandImaging(StimulationRecord* sequence, Strings::Str message) {
  Strings::Clear(message);
  if (sequence == nullptr) return false;
  const bool ok = ExpandPhotoStimuli(Pool(), sequence, true, message);
  if (ok && sequence == PgfDialog::GetCurrentSequence()) UpdateAll();
  return ok;
}

// Stops at position 2, so an imaging role on the first channel is left in place.
void RemoveImagingRoiChannels(Tree::TreeDescriptor* tree, StimulationRecord* sequence) {
  for (int32_t p = Tree::Entries(sequence); p >= 2; --p)
    if (Photometry::IsImagingChannel(ChannelAt(sequence, p))) DropImagingRole(tree, sequence, p);
}

void RemoveExcess(StimulationRecord* sequence, uint16_t bit, int32_t keep) {
  for (int32_t p = Tree::Entries(sequence); p >= 1; --p) {
    ChannelRecord* c = ChannelAt(sequence, p);
    // Two sorts of channel are handled: driven outputs that carry the flag and a photometry cycle,
    // and photometry inputs without an output of their own. Others are skipped.
    const bool role = (c->StimToDacFlags & bit) != 0 && c->PhotoCycleSegments > 0 && c->DacKind != 0;
    const bool input = Photometry::IsPhotoChannel(c) && c->DacKind == 0;
    if (!role && !input) continue;
    if (keep <= 0) {
      c->DacKind = 0;
      c->StimToDacFlags = 0;
      if (c->AdcKind != 0) {
        keep = 1;
      } else if (p > 1) {
        void* node = c;
        Tree::Delete(Pool(), node);
        // The channel no longer exists after the deletion, so the trimming below must not be
        // reached.
        continue;
      } else {
        continue;
      }
    }
    while (SegmentCount(c) > keep) {
      void* last = Tree::Get(c, SegmentCount(c));
      Tree::Delete(Pool(), last);
    }
  }
}

// Trace inputs go first. A channel that carried both an output and a trace then has no input left,
// so RemoveExcess can delete it instead of keeping it for its input.
void RemoveImaging(StimulationRecord* sequence) {
  if (sequence == nullptr) return;
  RemoveImagingRoiChannels(Pool(), sequence);
  RemoveExcess(sequence, CheckStim::kCameraTrigger, 0);
  RemoveExcess(sequence, CheckStim::kWavelength, 0);
}

// Hands the dialog the entry points of this panel. Both ways of opening lead to Show, and
// callbacks not named here keep the defaults of PanelProcs.
void InstallPanel() {
  PgfDialog::SetPanelProcs(PgfDialog::PhotometryPanel, PgfDialog::PanelProcs{
      .Open = &Show,
      .OpenSecond = &Show,
      .InPgfExtension = &InPgfExtension,
      .DoCancel = &DoCancel,
  });
}

void ModuleInit() {
  InstallPanel();
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  PgfPool::ModuleInit();
}

}  // namespace PhotometryPgf
