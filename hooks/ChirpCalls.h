// ChirpCalls: chirp spectroscopy as the modules below `electrochem/chirp/`
// reach it: whether a channel or trace is a chirp's, its amplitude, names
// and trace fields, the template checks and defaults of its channels, the
// chirp template, the computation of a sweep's chirp traces and the
// settings section.
//
// `Chirp` owns all of it and describes each procedure;
// `Chirp::InstallChirpCalls` hands its procedures to `SetProcs` at start-up.
// Every procedure here calls the installed one of the same name; until one
// is installed a call does nothing and a question answers FALSE (a number
// 0).
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
struct StimSegmentRecord;
}  // namespace Stim
namespace Vivero {
struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace ChirpCalls {

struct Procs {
  bool (*CheckChannel)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt);
  bool (*ComputeSweep)(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                       bool offline);
  void (*FillTraceFields)(void* series, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence);
  double (*GetAmplitude)(Stim::ChannelRecord* channel);
  void (*GetName)(int32_t kind, char* text, int32_t capacity);
  void (*GetStimDefaults)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
  bool (*IsChirpAverage)(const Vivero::TraceRecord* trace);
  bool (*IsChirpChannel)(const Stim::ChannelRecord* channel);
  bool (*IsChirpTrace)(const Vivero::TraceRecord* trace);
  bool (*IsQuadratic)(const Stim::ChannelRecord* channel);
  void (*MakeChirpTemplate)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                            Stim::StimSegmentRecord* segment, int32_t sweep, double duration, int32_t n, float* out,
                            int32_t& pre, int32_t room);
  bool (*ProcessSettings)(bool toDisk);
  bool (*ValidChirpChannel)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool unused, char* text,
                            int32_t capacity);
  void (*ModuleInit)();  // Chirp::ModuleInit
};
// Installs the procedures of Chirp (any entry may be nil).
void SetProcs(const Procs& procs);

bool CheckChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt);
[[nodiscard]] bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool offline);
void FillTraceFields(void* series, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence);
double GetAmplitude(Stim::ChannelRecord* channel);
void GetName(int32_t kind, char* text, int32_t capacity);
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
bool IsChirpAverage(const Vivero::TraceRecord* trace);
bool IsChirpChannel(const Stim::ChannelRecord* channel);
bool IsChirpTrace(const Vivero::TraceRecord* trace);
bool IsQuadratic(const Stim::ChannelRecord* channel);
void MakeChirpTemplate(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* segment, int32_t sweep, double duration, int32_t n, float* out,
                       int32_t& pre, int32_t room);
bool ProcessSettings(bool toDisk);
bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool unused, char* text,
                       int32_t capacity);

// Brings the owner up: the installed Chirp::ModuleInit, so that an
// initialisation chain that reaches this module initialises Chirp as before.
void ModuleInit();

}  // namespace ChirpCalls
