// Chirp (stand-in): see Chirp.h.
#include "standins/Chirp.h"
#include "standins/StandinCalls.h"

#include <cmath>
#include <string>

#include "base/Strings.h"

#include "records/Stim.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "stimulus/PgfBase.h"

namespace Chirp {

// Recognises chirp channels and traces, checks their LINK channel, generates the chirp waveform
// and passes the chirp settings through the settings file. The channel and trace tests share the
// number range 21 to 28, which GetName also uses for its texts. The waveform depends on the
// stimulation's sample interval and the channel's frequencies, but has amplitude 1, so
// GetAmplitude supplies the scale separately. The settings live in one private record that a key
// table maps to the file.
double GetAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return PgfBase::SubstituteParameter(channel->ChirpAmplitude, channel->ChirpAmplSource);
}

bool IsChirpChannel(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->AdcKind == 4 && channel->AdcChannel >= 21 && channel->AdcChannel <= 28;
}

bool IsChirpTrace(const Vivero::TraceRecord* trace) {
  // Only bit 2 of DataKind is tested, so other bits may be set as well; a null trace gives FALSE.
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 21 && trace->SourceNumber <= 28;
}

bool IsChirpAverage(const Vivero::TraceRecord* trace) { return IsChirpTrace(trace) && trace->SourceNumber == 21; }

void GetName(int32_t kind, char* text, int32_t capacity) {
  std::string name = "-";
  if (kind == 21) {
    name = "Chirp_Avg";
  } else if (kind == 28) {
    name = "Chirp_Imp|Z|";
  } else if (kind > 21 && kind < 28) {
    // The kinds between the two named ones get their number: 24 gives "Chirp_24", while 20 or 29
    // keeps "-".
    name = "Chirp_" + std::to_string(kind);
  }
  Strings::AssignStd(Strings::Str(text, capacity), name);
}

bool CheckChannelAnswer = true;

bool IsQuadratic(const Stim::ChannelRecord* channel) { return channel != nullptr && channel->ChirpKind == 2; }

bool CheckChannel(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* /*channel*/, bool /*quiet*/) {
  return CheckChannelAnswer;
}

// Runs the checks in order and stops at the first failure, whose message goes into text. The text
// is cleared beforehand, so it is empty when the answer is TRUE.
bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool /*flag*/, char* text,
                       int32_t capacity) {
  Strings::Str out(text, capacity);
  Strings::Clear(out);
  // The tree is asked only when both records exist; a null one ends in the same message as a
  // missing LINK channel.
  auto* link = (sequence != nullptr && channel != nullptr)
                   ? static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, channel->LinkedChannel))
                   : nullptr;
  if (link == nullptr) {
    Strings::Assign(out, "Chirp: there is no LINK channel.");
    return false;
  }
  if (link->CompressionFactor != 1) {
    Strings::Assign(out, "Chirp: LINK channel must have a CompressionFactor = 1.");
    return false;
  }
  // The kind is read from the LINK channel, not from the chirp trace's own channel. A LINK channel
  // of a kind other than 2 passes without bit 6 (value 64).
  if (IsQuadratic(link) && (link->StimToDacFlags & 64) == 0) {
    Strings::Assign(out, "Chirp: the LINK output must be used for Spectroscopy.");
    return false;
  }
  return true;
}

void GetStimDefaults(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* channel) {
  if (channel != nullptr) channel->CompressionFactor = 1;
}

void ModuleInit() {}

int32_t PreChirpPoints = 0;

void MakeChirpTemplate(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* /*segment*/, int32_t /*sweep*/, double duration, int32_t points,
                       float* target, int32_t& pre) {
  // Set before the early return, so the caller gets 0 even when nothing is written.
  pre = 0;
  if (stimulation == nullptr || channel == nullptr || target == nullptr || points <= 0) return;
  const double dt = stimulation->SampleInterval;
  const double f0 = channel->ChirpStartFreq;
  const double f1 = channel->ChirpEndFreq;
  // Without a positive duration the sweep spans the points themselves: 1000 points at 10 us give
  // 10 ms.
  const double span = duration > 0.0 ? duration : points * dt;
  for (int32_t i = 0; i < points; ++i) {
    const double t = i * dt;
    // The bracket is the number of cycles so far, the integral of a frequency that rises linearly
    // from f0 to f1 over span. With f0 = 100, f1 = 300 and span = 1, t = 0.5 gives 50 + 25 = 75
    // cycles, at a momentary 200 Hz.
    target[i] = static_cast<float>(std::sin(6.283185307179586 * (f0 * t + (f1 - f0) * t * t / (2.0 * span))));
  }
  if (channel->PreChirp != 0 && PreChirpPoints > 0) {
    pre = PreChirpPoints;
    // These values go in front of target, so the caller must own at least PreChirpPoints floats
    // before that address. With pre = 2, target[-1] and target[-2] are written.
    for (int32_t i = 1; i <= pre; ++i) target[-i] = -1.0f;
  }
}

void FillTraceFields(void* /*series*/, Vivero::TraceRecord* /*trace*/, Stim::StimulationRecord* /*stimulation*/) {}

}  // namespace Chirp

// The chirp section of the settings file (stand-in values: its own record
// with the subsystem's defaults).
#include "base/TextFile.h"
#include "config/SetupFile.h"

namespace Chirp {

namespace {

// The values behind the "Chirp_" keys. The key table refers to these members by name and kind, so
// a change of a member's type needs the matching kind there.
struct ChirpSettingsRecord {
  char ID[16];
  int32_t CorrectionMode;
  int8_t InputSource;
  double YRangeAdmitY, YRangePhase, YRangeRealY, YRangeImagY, YRangeRealZ, YRangeImagZ, YRangeImpZ;
  bool CreateAvg, CreateAdmitY, CreatePhase, CreateRealY, CreateImagY, CreateRealZ, CreateImagZ, CreateImpZ;
  double RefElementResistor;
  bool RefElementCorrection, RefElementUseRes, LogCompression;
  double LogCompFactor;
  int32_t ParentTrace;
};
// The values are positional and must follow the member order: 180 belongs to YRangePhase, 10000 to
// RefElementResistor and 1.4 to LogCompFactor.
ChirpSettingsRecord chirpSettings{"Chirp_v1", 0, 0, 1, 180, 1, 1, 1, 1, 1, false, false, false, false, false,
                                  false, false, false, 10000, false, false, false, 1.4, 0};

using C = ChirpSettingsRecord;
// One table serves reading and writing. Its order is the order of the keys in the file, so moving
// a row changes the file layout.
const SetupKeys::Key kChirpKeys[] = {
    SETUP_KEY(C, "Chirp_ID", ID, Text),
    SETUP_KEY(C, "Chirp_CorrectionMode", CorrectionMode, Int32),
    SETUP_KEY(C, "Chirp_InputSource", InputSource, Int8),
    SETUP_KEY(C, "Chirp_YRangeAdmitY", YRangeAdmitY, Real),
    SETUP_KEY(C, "Chirp_YRangePhase", YRangePhase, Real),
    SETUP_KEY(C, "Chirp_YRangeRealY", YRangeRealY, Real),
    SETUP_KEY(C, "Chirp_YRangeImagY", YRangeImagY, Real),
    SETUP_KEY(C, "Chirp_YRangeRealZ", YRangeRealZ, Real),
    SETUP_KEY(C, "Chirp_YRangeImagZ", YRangeImagZ, Real),
    SETUP_KEY(C, "Chirp_YRangeImpZ", YRangeImpZ, Real),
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

}  // namespace

bool ProcessSettings(bool toDisk) {
  // Reading can replace the ID with the file's text; writing puts the fixed one back first.
  if (toDisk) Strings::Assign(chirpSettings.ID, "Chirp_v1");
  // toDisk is not passed on: the direction comes from the pass that SetupFile has in progress, so
  // this must run within one.
  return SetupFile::ProcessKeys({kChirpKeys, static_cast<int32_t>(std::size(kChirpKeys))}, &chirpSettings);
}

}  // namespace Chirp

namespace Chirp {

bool InitializeAnswer = true;
bool Initialize() {
  StandinCalls::Record("Chirp::Initialize");
  return InitializeAnswer;
}
void Configure() { StandinCalls::Record("Chirp::Configure"); }
void Shutdown() { StandinCalls::Record("Chirp::Shutdown"); }

}  // namespace Chirp
