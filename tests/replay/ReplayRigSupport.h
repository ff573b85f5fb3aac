// What the Replay rig tests look up in the experiment the rig recorded: its
// last series, a sweep or first trace of a series, and a trace's samples as
// the data file stores them; and a number typed over a window's field.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/FileIO.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "tests/replay/TraceSamplesSupport.h"

namespace replayrig {

struct RecordedTree {
  static TreeHandle& H() { return StimBase::State.DataFile; }
  static SeriesRecord* LastSeries() { return static_cast<SeriesRecord*>(Tree::SearchLast(H().ViveroRoot, 2)); }
  static SweepRecord* SweepOf(void* series, int32_t w) { return static_cast<SweepRecord*>(Tree::Get(series, w)); }
  static TraceRecord* TraceOf(void* series, int32_t w) {
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
  }
  // The samples of a trace as stored: the data file's bytes at its
  // position, 16-bit x data factor or 32-bit floats.
  static std::vector<double> Stored(const TraceRecord* trace) {
    FileIO::FlushDataFile();
    std::ifstream in(H().DataFileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return tracesamples::Decode(bytes, trace);
  }
};

// The events of typing over the field at `at` of the window in front: a
// click opens the field, a double click in it a moment later selects its
// text, the keys replace it and Return ends the edit.
inline void PostTypeOver(const ToolkitTypes::Point& at, const char* text) {
  uint32_t t = ToolkitEvents::TickCount() + 60;
  for (uint32_t gap : {0u, ToolkitEvents::GetDblTime() + 10, 5u}) {
    t += gap;
    ToolkitEvents::PostMouseDown(at, 0, t);
    ToolkitEvents::PostMouseUp(at, 0, t + 1);
    t += 1;
  }
  ToolkitEvents::PostText(text);
  ToolkitEvents::PostKeyDown(13, 0x24);
}

}  // namespace replayrig
