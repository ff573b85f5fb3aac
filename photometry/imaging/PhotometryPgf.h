// PhotometryPgf: the photometry and imaging content of stimulus sequences:
// the cycle queries (cycle length and duration, time positions, frames per
// cycle, imaging wavelengths) that the photometry channels and the imaging
// link read, the expansion of a photometry wavelength channel into its
// cycles before a series, and the imaging camera and wavelength channels.
//
// Segments are numbered from 1; in imaging mode one start segment precedes
// the cycles. The builder of imaging channels and the Photometry/Imaging
// Parameters dialog are declared in the stand-in header included at the end
// until they are built.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
struct StimSegmentRecord;
}  // namespace Stim
namespace Tree {
struct TreeDescriptor;
}

namespace PhotometryPgf {

// Imaging mode: ImagingKind non-zero or Pallix; photometry mode: PhotoKind
// non-zero and not imaging mode; wavelength control: ImagingKind neither 0
// nor 5 and no Pallix.
bool ImagingMode();
bool PhotometryMode();
bool WavelengthControl();
// 1 in imaging mode, else 0.
int32_t GetStartSegments();

Stim::StimSegmentRecord* Segment(Stim::ChannelRecord* channel, int32_t n);
int32_t SegmentCount(const Stim::ChannelRecord* channel);

// The first channel with an output and `bit` in StimToDacFlags (position
// 1-based); FALSE when there is none.
bool GetTargetDASource(Stim::StimulationRecord* sequence, uint16_t bit, Stim::ChannelRecord*& channel,
                       int32_t& position);
// Sum of the sweep-1 durations of segments 2 to 10, up to a missing one.
double GetCycleDuration(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// The length of one photometry cycle. With report, a failure shows its
// alert and increments and scan rates are cleared with a Notebook line; the
// failure text goes into `text` in any case.
bool GetCycleLength(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool report, double& length,
                    Strings::Str text);
bool GetCycleLength(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool report, double& length);
double GetTimePosition(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t n);
void GetImagingCompressionFields(Stim::StimulationRecord* sequence, Stim::ChannelRecord* camera,
                                 double cycleDuration, int32_t kind, int32_t& factor, int32_t& offset);
int32_t GetFramesPerCycle(Stim::StimulationRecord* sequence, Stim::ChannelRecord* camera);
int32_t GetImagingWavelength(Stim::StimulationRecord* sequence, int32_t kind);
bool DurationNotZero(Stim::ChannelRecord* channel, int32_t n);
bool EnoughSegments(Stim::ChannelRecord* channel);
bool PhotoAdaptLength(const Stim::ChannelRecord* channel);
double RoundToSampleInterval(const Stim::StimulationRecord* sequence, double x);

// Cycles of a photometry or imaging channel: 0 when the cycle length is not
// valid or not above 0 ("too few cycles"); with adapt, the longest adapting
// channel over the cycle length (stored into PhotoCycles).
int32_t GetMaxCycles(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
double MaxChannelLength(Stim::StimulationRecord* sequence);

// Expansion of the photometry wavelength channel into its cycles; the
// messages go into `message`.
bool AdjustSegments(Tree::TreeDescriptor* tree, Stim::ChannelRecord* channel, int32_t total, int32_t n);
bool ExpandPhotoChannel(Tree::TreeDescriptor* tree, Stim::StimulationRecord* sequence,
                        Stim::ChannelRecord* channel, Strings::Str message);
bool ExpandPhotoStimuli(Tree::TreeDescriptor* tree, Stim::StimulationRecord* sequence, bool inPool,
                        Strings::Str message);
// Before a series: photometry expands the wavelength channel of the
// sequence in the experiment's stimulus tree.
bool AdjustStimulus(Stim::StimulationRecord* sequence, Strings::Str message);

void ModuleInit();

}  // namespace PhotometryPgf

// The builder of imaging channels and the parameters dialog (not built yet).
#include "standins/PhotometryPgf.h"
