// Chirp (stand-in): the chirp services that the records and the stimulus
// query layer rely on. Stand-in until electrochemistry exists; the rules are
// the ones that subsystem defines.
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
struct StimSegmentRecord;
}
namespace Vivero {
struct TraceRecord;
}

namespace Chirp {

// ChirpAmplitude after parameter substitution with ChirpAmplSource (row 0).
double GetAmplitude(Stim::ChannelRecord* channel);
// AdcKind 4 (virtual) and AdcChannel in 21..28.
bool IsChirpChannel(const Stim::ChannelRecord* channel);
// DataKind bit 2 (virtual) and SourceNumber in 21..28.
bool IsChirpTrace(const Vivero::TraceRecord* trace);
// The chirp average ("Chirp_Avg"): a chirp trace of kind 21.
bool IsChirpAverage(const Vivero::TraceRecord* trace);

// The chirp trace name of kind 21 to 28 ("Chirp_Avg" .. "Chirp_Imp|Z|"; the
// stand-in names the kinds between "Chirp_<kind>"), else "-".
void GetName(int32_t kind, char* text, int32_t capacity);
// Writes the normalised chirp (amplitude 1) of a segment into points values
// at target and, with a pre-chirp, pre values just before target. The
// stand-in writes a linear sweep sin(2 pi (f0 t + (f1 - f0) t^2 / (2 d)))
// from ChirpStartFreq to ChirpEndFreq over the duration d at the points'
// times t = i x sample interval, and no pre-chirp unless PreChirpPoints is
// set (then that many points of -1 before target when the channel's
// PreChirp is set).
void MakeChirpTemplate(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* segment, int32_t sweep, double duration, int32_t points, float* target,
                       int32_t& pre);
extern int32_t PreChirpPoints;  // default 0

// Fields of a new chirp trace (nothing in the stand-in).
void FillTraceFields(void* series, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation);

// The chirp uses the quadratic (spectroscopy) mode: ChirpKind 2.
bool IsQuadratic(const Stim::ChannelRecord* channel);
// Checks the chirp segments of a channel; reports itself. Settable answer
// `CheckChannelAnswer` (TRUE).
bool CheckChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool quiet);
extern bool CheckChannelAnswer;
// Checks the LINK channel of a chirp trace: it must exist ("Chirp: there is
// no LINK channel."), have compression factor 1 ("Chirp: LINK channel must
// have a CompressionFactor = 1."), and for a quadratic chirp its output must
// carry "use for Spectroscopy" (bit 6).
bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool flag, char* text,
                       int32_t capacity);
// Sets the defaults of a chirp trace channel: compression factor 1.
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// The chirp analysis of a sweep: nothing to compute without the subsystem.
inline void ComputeSweep(void* /*series*/, void* /*sweep*/, Stim::StimulationRecord* /*stimulation*/, bool /*flag*/) {}

void ModuleInit();

}  // namespace Chirp

namespace Chirp {

// The spectroscopy (chirp) section of the settings file: the keys beginning with "Chirp_",
// in their fixed order, written or read by the pass in progress (TRUE
// writes); TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);

}  // namespace Chirp

namespace Chirp {

// The Spectroscopy window and its buffers (the stand-in answers
// `InitializeAnswer`, TRUE); configuring and shutting down are recorded in
// StandinCalls.
extern bool InitializeAnswer;
bool Initialize();
void Configure();
void Shutdown();

}  // namespace Chirp
