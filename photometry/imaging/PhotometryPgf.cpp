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
#include "stimulus/PgfPool.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace PhotometryPgf {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;

namespace {

constexpr int32_t kMaxChannels = 32;

ChannelRecord* ChannelAt(StimulationRecord* sequence, int32_t n) {
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

double Duration1(StimulationRecord* sequence, ChannelRecord* channel, StimSegmentRecord* segment) {
  return StimDecode::SegmentDuration(1, sequence, channel, segment);
}

void Say(Strings::Str text, std::string_view s) { Strings::AssignStd(text, s); }

}  // namespace

bool ImagingMode() { return Setup::Settings.ImagingKind != 0 || Setup::Settings.Pallix; }
bool PhotometryMode() { return Setup::Settings.PhotoKind != 0 && !ImagingMode(); }
bool WavelengthControl() {
  return Setup::Settings.ImagingKind != 0 && Setup::Settings.ImagingKind != 5 && !Setup::Settings.Pallix;
}
int32_t GetStartSegments() { return ImagingMode() ? 1 : 0; }

StimSegmentRecord* Segment(ChannelRecord* channel, int32_t n) {
  if (channel == nullptr || n < 1 || n > Tree::Entries(channel)) return nullptr;
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}

int32_t SegmentCount(const ChannelRecord* channel) { return channel == nullptr ? 0 : Tree::Entries(channel); }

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

double GetCycleDuration(StimulationRecord* sequence, ChannelRecord* channel) {
  double sum = 0.0;
  for (int32_t n = 2; n <= 10; ++n) {
    StimSegmentRecord* s = Segment(channel, n);
    if (s == nullptr) break;
    sum += Duration1(sequence, channel, s);
  }
  return sum;
}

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
  const double limit = Photometry::GetDeadTime() + sequence->SampleInterval;
  for (int32_t i = start + 1; i <= start + channel->PhotoCycleSegments; ++i) {
    StimSegmentRecord* s = Segment(channel, i);
    if (s == nullptr) {
      Say(text, "Photometry stimulus: too few segments.");
      if (report) Alert::OK(Strings::CStr(text));
      return false;
    }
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

double GetTimePosition(StimulationRecord* sequence, ChannelRecord* channel, int32_t n) {
  StimSegmentRecord* last = Segment(channel, n);
  if (last == nullptr) return 0.0;
  double sum = 0.0;
  for (int32_t i = 1; i < n; ++i) sum += Duration1(sequence, channel, Segment(channel, i));
  return sum + 0.5 * last->Duration;
}

void GetImagingCompressionFields(StimulationRecord* sequence, ChannelRecord* camera, double cycleDuration,
                                 int32_t kind, int32_t& factor, int32_t& offset) {
  double position;
  switch (kind) {
    case 11: position = GetTimePosition(sequence, camera, 3); break;
    case 12: position = GetTimePosition(sequence, camera, 6); break;
    case 13: position = GetTimePosition(sequence, camera, 9); break;
    default:
      position = 0.5 * (GetTimePosition(sequence, camera, 3) + GetTimePosition(sequence, camera, 6));
      break;
  }
  const double dt = sequence->SampleInterval;
  factor = static_cast<int32_t>(std::lround(cycleDuration / dt));
  offset = static_cast<int32_t>(std::lround(-(position / dt)));
}

int32_t GetFramesPerCycle(StimulationRecord* sequence, ChannelRecord* camera) {
  if (Segment(camera, 3) == nullptr) return 0;
  int32_t frames = 0;
  for (int32_t n : {3, 6, 9}) {
    StimSegmentRecord* s = Segment(camera, n);
    if (s != nullptr && Duration1(sequence, camera, s) > 0.5 * sequence->SampleInterval) ++frames;
  }
  return frames;
}

int32_t GetImagingWavelength(StimulationRecord* sequence, int32_t kind) {
  if (Setup::Settings.ImagingKind == 5 || kind < 11 || kind > 13) return 0;
  ChannelRecord* wl = nullptr;
  int32_t position = 0;
  if (!GetTargetDASource(sequence, CheckStim::kWavelength, wl, position)) return 0;
  StimSegmentRecord* s = Segment(wl, 3 * (kind - 10));
  if (s == nullptr || !std::isfinite(s->Voltage) || std::fabs(s->Voltage) > 2147483647.0) return 0;
  return static_cast<int32_t>(std::trunc(s->Voltage));
}

bool DurationNotZero(ChannelRecord* channel, int32_t n) {
  StimSegmentRecord* s = Segment(channel, n);
  return s != nullptr && s->Duration > 0.0;
}

bool EnoughSegments(ChannelRecord* channel) {
  if (channel == nullptr || SegmentCount(channel) < channel->PhotoCycleSegments) return false;
  if (Setup::Settings.ImagingKind != 0 && channel->PhotoCycleSegments < 2) channel->PhotoCycleSegments = 2;
  return true;
}

bool PhotoAdaptLength(const ChannelRecord* channel) { return channel != nullptr && channel->PhotoAdaptLength != 0; }

double RoundToSampleInterval(const StimulationRecord* sequence, double x) {
  const double s = sequence->SampleInterval;
  if (x > 2147483647.0 * s) return 2147483647.0 * s;
  if (x < s) return 0.0;
  return s * std::round(x / s);
}

double MaxChannelLength(StimulationRecord* sequence) {
  double longest = 0.0;
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (c == nullptr || c->DacKind == 0 || c->PhotoAdaptLength == 0) continue;
    if ((c->StimToDacFlags & CheckStim::kWavelength) != 0) continue;
    if (ImagingMode() && (c->StimToDacFlags & CheckStim::kCameraTrigger) != 0) continue;
    longest = std::max(longest, StimDecode::MaxChannelTemplateLength(sequence, c));
  }
  return longest;
}

int32_t GetMaxCycles(StimulationRecord* sequence, ChannelRecord* channel) {
  if (sequence == nullptr || channel == nullptr) return 0;
  double length = 0.0;
  if (!GetCycleLength(sequence, channel, true, length)) return 0;
  if (channel->PhotoAdaptLength == 0) return channel->PhotoCycles;
  // A cycle of no length fits no whole number of times: no cycles.
  if (!(length > 0.0)) return 0;
  const double cycles = std::floor(MaxChannelLength(sequence) / length);
  channel->PhotoCycles = cycles >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::max(0.0, cycles));
  return channel->PhotoCycles;
}

bool AdjustSegments(Tree::TreeDescriptor* tree, ChannelRecord* channel, int32_t total, int32_t n) {
  while (SegmentCount(channel) > total) {
    void* last = Tree::Get(channel, SegmentCount(channel));
    Tree::Delete(tree, last);
  }
  while (SegmentCount(channel) < total) {
    const int32_t position = SegmentCount(channel) + 1;
    auto* s = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
    if (s == nullptr) return false;
    if (position <= n) PgfPool::FillDefaultStimSegment(nullptr, s);
  }
  const int32_t start = GetStartSegments();
  for (int32_t p = start + n + 1; p <= total; ++p) {
    StimSegmentRecord* to = Segment(channel, p);
    StimSegmentRecord* from = Segment(channel, p - n);
    if (to != nullptr && from != nullptr) *to = *from;
  }
  return true;
}

bool ExpandPhotoChannel(Tree::TreeDescriptor* tree, StimulationRecord* sequence, ChannelRecord* channel,
                        Strings::Str message) {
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
  const int64_t total = static_cast<int64_t>(cycles) * n + start;
  if (total > std::numeric_limits<int32_t>::max() || !AdjustSegments(tree, channel, static_cast<int32_t>(total), n)) {
    Say(message, "Expand Photo/Imaging channel: failed to expand channel.");
    return false;
  }
  return true;
}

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
  if (ImagingMode()) return true;  // imaging channels come from the imaging builder
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (!Photometry::IsPhotoChannel(c)) continue;
    if (!Photometry::ValidPhotoChannel(sequence, c, inPool, message)) return false;
    c->LinkedChannel = position;
  }
  return true;
}

bool AdjustStimulus(StimulationRecord* sequence, Strings::Str message) {
  Strings::Clear(message);
  if (Setup::Settings.ImagingKind != 0) return true;  // imaging sequences are adjusted by the imaging builder
  if (Setup::Settings.PhotoKind != 0)
    return ExpandPhotoStimuli(StimBase::State.DataFile.StimTree, sequence, false, message);
  return true;
}

void ModuleInit() {
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  PgfPool::ModuleInit();
}

}  // namespace PhotometryPgf
