// PhotometryCalls: photometry and imaging as the modules below
// `photometry/` reach them: whether a channel or trace is a photometry or
// imaging one, its names, units and fields, the excitation devices'
// wavelengths and resting values, the checks and adjustment of a
// template's channels, the photometry traces of a sweep, the protocol
// events, and the imaging application's acquisition hand-shake.
//
// `Photometry` owns all of it and describes each procedure;
// `Photometry::InstallPhotometryCalls` hands its procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing and a question answers FALSE
// (a number 0).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}  // namespace Stim
namespace ProtBase {
struct PhotometryParams;
struct PallixParams;
}  // namespace ProtBase
namespace Vivero {
struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace PhotometryCalls {

struct Procs {
  bool (*AdjustStimulus)(Stim::StimulationRecord* stimulation, Strings::Str message);
  void (*ComputePhotoTraces)(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel, void* series,
                             void* sweep, Vivero::TraceRecord* trace, int32_t& count, bool noLoad);
  void (*ExecuteEvent)(const ProtBase::PhotometryParams& event);
  void (*ExecutePallixEvent)(const ProtBase::PallixParams& params);
  void (*FillTraceFields)(void* series, void* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation,
                          Stim::ChannelRecord* channel);
  void (*GetName)(int32_t kind, Strings::Str text);
  double (*GetResting)();
  void (*GetUnit)(char* text, int32_t capacity);
  bool (*HasResting)();
  bool (*HasShutter)();
  bool (*HasSpeed)();
  int32_t (*ImagingProcessChunk)(float* const* buffers, int32_t count);
  bool (*ImagingProcessData)(bool inAcquisition);
  bool (*ImagingSendStartCommand)(Stim::StimulationRecord* sequence);
  bool (*ImagingSeriesAcquired)();
  void (*ImagingStopAcquisition)();
  bool (*ImagingSweepAcquired)(bool byProcessed);
  void (*ImagingSweepStart)();
  void (*ImagingTargetSelected)(const Vivero::TraceRecord* trace, double time);
  double (*ImagingTraceWavelength)(const Vivero::TraceRecord* trace, int32_t sweep, Stim::StimulationRecord* sequence);
  bool (*IsImagingChannel)(const Stim::ChannelRecord* channel);
  bool (*IsImagingTrace)(const Vivero::TraceRecord* trace);
  bool (*IsPhotoChannel)(const Stim::ChannelRecord* channel);
  bool (*ProcessSettings)(bool toDisk);
  bool (*SetPhotoChannel)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t kind, bool alert);
  bool (*UseForImaging)(Stim::StimulationRecord* sequence);
  bool (*ValidPhotoChannel)(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool search,
                            Strings::Str text);
  bool (*ValidStimChannel)(Stim::ChannelRecord* channel, Strings::Str text);
  double (*WavelengthToVolts)(double wavelength);
  void (*ModuleInit)();  // Photometry::ModuleInit
};
// Installs the procedures of Photometry (any entry may be nil).
void SetProcs(const Procs& procs);

bool AdjustStimulus(Stim::StimulationRecord* stimulation, Strings::Str message);
void ComputePhotoTraces(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel, void* series, void* sweep,
                        Vivero::TraceRecord* trace, int32_t& count, bool noLoad);
void ExecuteEvent(const ProtBase::PhotometryParams& event);
void ExecutePallixEvent(const ProtBase::PallixParams& params);
void FillTraceFields(void* series, void* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation,
                     Stim::ChannelRecord* channel);
void GetName(int32_t kind, Strings::Str text);
double GetResting();
void GetUnit(char* text, int32_t capacity);
bool HasResting();
bool HasShutter();
bool HasSpeed();
int32_t ImagingProcessChunk(float* const* buffers, int32_t count);
bool ImagingProcessData(bool inAcquisition);
bool ImagingSendStartCommand(Stim::StimulationRecord* sequence);
bool ImagingSeriesAcquired();
void ImagingStopAcquisition();
bool ImagingSweepAcquired(bool byProcessed);
void ImagingSweepStart();
void ImagingTargetSelected(const Vivero::TraceRecord* trace, double time);
double ImagingTraceWavelength(const Vivero::TraceRecord* trace, int32_t sweep, Stim::StimulationRecord* sequence);
bool IsImagingChannel(const Stim::ChannelRecord* channel);
bool IsImagingTrace(const Vivero::TraceRecord* trace);
bool IsPhotoChannel(const Stim::ChannelRecord* channel);
bool ProcessSettings(bool toDisk);
bool SetPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t kind, bool alert);
bool UseForImaging(Stim::StimulationRecord* sequence);
bool ValidPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool search, Strings::Str text);
bool ValidStimChannel(Stim::ChannelRecord* channel, Strings::Str text);
double WavelengthToVolts(double wavelength);

// Brings the owner up: the installed Photometry::ModuleInit, so that an
// initialisation chain that reaches this module initialises Photometry as before.
void ModuleInit();

}  // namespace PhotometryCalls
