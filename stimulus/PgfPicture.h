// PgfPicture: the schematic picture of a stimulus sequence in a graphics
// window: one channel or all channels with a DA output, all sweeps, the
// first or the last sweep, with the lead before recording (Yellow), the
// holding level after the sweeps, the zones beyond the output's range (Red)
// and the highlighted relevant segment. Sine, square and chirp segments are
// stylised shapes; not-stored segments take no time.
//
// The draw mode of the editor (Settings.PgfPictMode) picks the call: 0..2
// DrawChannel (all sweeps, first sweep, last sweep), 3..5 DrawStimulation
// (likewise), 6 nothing. A segment of more than kMostCycles sine or square
// cycles is drawn as its envelope, so that a tiny cycle never stalls the
// refresh. Stateless; main thread only.
#pragma once

#include <cstdint>

#include "records/Stim.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace PgfPicture {

// Sine or square cycles drawn one by one per segment; more make an envelope.
inline constexpr int32_t kMostCycles = 2000;

void DrawChannel(StimulationRecord* sequence, ChannelRecord* channel, Graphics::GraphicsWindow* window,
                 bool oneSweep, bool lastSweep);
void DrawStimulation(StimulationRecord* sequence, ChannelRecord* active, Graphics::GraphicsWindow* window,
                     bool oneSweep, bool lastSweep);
// Draws the picture of the draw mode (0..6).
void DrawMode(StimulationRecord* sequence, ChannelRecord* active, Graphics::GraphicsWindow* window, int32_t mode);

// The values of one channel's picture; FALSE for a channel without segments.
struct Range {
  double lead = 0.0;          // from the picture's start to the start of recording
  double holdingAfter = 0.0;  // level after the drawn sweeps
  double highest = 0.0, lowest = 0.0;
  double length = 0.0;        // T
  double top = 0.0, bottom = 0.0, right = 0.0, left = 0.0;
};
bool GetRange(StimulationRecord* sequence, ChannelRecord* channel, Graphics::GraphicsWindow* window, bool scaleMarks,
              bool oneSweep, bool lastSweep, Range& range);
void DoDrawChannel(StimulationRecord* sequence, ChannelRecord* channel, int32_t highlighted, int32_t colourIndex,
                   bool oneSweep, bool lastSweep, bool drawSweeps, bool drawBackground,
                   Graphics::GraphicsWindow* window, bool scaleMarks);
void DrawSweep(StimulationRecord* sequence, int32_t sweep, ChannelRecord* channel, Graphics::GraphicsWindow* window,
               const Range& range, int32_t highlighted, int32_t colourIndex, bool mainSweep);
// The channel's level before the sweep.
double GetHolding(int32_t sweep, StimulationRecord* sequence, ChannelRecord* channel);

void ModuleInit();

}  // namespace PgfPicture
