// OnlineGraphs: the 16 graph slots of the analysis with their run-time
// state (axis limits in use, the result ring, the restart and drawing
// flags). The two analysis windows that draw them are not part of this
// build: a slot without a drawing area is stored and scaled, not drawn.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"

// One side of a stored parametric entry: what recomputes its array.
struct OnlineEntrySource {
  int32_t TraceCount;
  int32_t AvgPoints;
  int32_t FirstSample;
  int32_t SampleCount;
  char ParseText[64];
  uint8_t Kind;
  uint8_t DoFit;
};

// One entry of a stored sweep: X and Y of a scalar graph, or the sweep and
// the two sources of a parametric graph.
struct OnlineResultEntry {
  double X;
  double Y;
  int32_t Group, Series, Sweep;
  OnlineEntrySource XSource, YSource;
};

struct OnlineResultSlot {
  OnlineResultEntry Entry[4];
};

struct OnlineGraphDescriptor {
  double XMin, XMax, YMin, YMax;
  double NormMax[4], NormMin[4];
  double HistoRange[4];
  char XUnit[16], YUnit[16];
  void* PlotWindow;  // the graph's area in its window; nil: not drawn
  OnlineResultSlot* Values;
  int32_t ValuesSize;  // slots allocated
  int32_t Newest;      // ring index of the newest stored sweep; -1 empty
  int32_t Highest;     // highest ring index used since the restart; -1 empty
  int32_t WrapPage;
  int32_t MethodIndex;
  int32_t GroupIndex, SeriesIndex;
  bool Active, Restart, Erased, Wrapped, Rescale, NewScale, Draw, DrawAll;
};

namespace OnlineGraphs {

extern OnlineGraphDescriptor GraphDescr[OnlineGraphs16];

// TRUE when an analysis with an active method is in use, the Root places
// the graph in a window and the method's graph is on.
bool GraphActive(int32_t graph);

void InitModule();
void ModuleInit();

}  // namespace OnlineGraphs
