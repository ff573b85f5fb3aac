// Chirp (stand-in): the chirp services that the records and the stimulus
// query layer rely on. Stand-in until electrochemistry exists; the rules are
// the ones that subsystem defines.
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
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

// The chirp trace name of kind 21 to 28 ("Chirp_Avg" .. "Chirp_Imp|Z|"; the
// stand-in names the kinds between "Chirp_<kind>"), else "-".
void GetName(int32_t kind, char* text, int32_t capacity);
void ModuleInit();

}  // namespace Chirp

namespace Chirp {

// The spectroscopy (chirp) section of the settings file: the keys beginning with "Chirp_",
// in their fixed order, written or read by the pass in progress (TRUE
// writes); TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);

}  // namespace Chirp
