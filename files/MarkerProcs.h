// MarkerProcs: the marker operations on the open experiment's marker tree.
//
// Markers are numbered by a 0-based index, their position under the root,
// and kept sorted by time when added (markers of equal time keep the order
// in which they were added). Markers can be added only to an experiment
// open for writing.
#pragma once

#include <cstdint>

#include "base/BufferText.h"
#include "base/Strings.h"

namespace MarkerProcs {

int32_t GetEntries();
// 0.0 when there is no such marker.
double GetMarkerTime(int32_t index);
double DoGetMarkerTime(int32_t index);
// Inserts a marker after the last one not later than time; index := its
// position. FALSE with the reason in errorText (up to 128 characters).
bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index,
               Strings::Str errorText);
void DeleteMarker(int32_t index);
bool GetMarkerInfo(int32_t index, double& time, int32_t& value, uint8_t& kind, Strings::Str text);
// Overwrites the four fields without re-sorting.
bool SetMarkerInfo(int32_t index, double time, int32_t value, uint8_t kind, Strings::CStr text);
// The first marker with from <= time <= to, starting from the hint in
// index; next: only the marker after the hint. When the result is the
// fallback, index is the last marker before the span.
bool GetMarkerByTime(double from, double to, bool next, bool fallback, int32_t& index);
// "date time.ms marker[value] text"; empty and FALSE without such a marker.
[[nodiscard]] bool GetMarkerText(int32_t index, Strings::Str text);
// Lists the markers (and, unless markersOnly, the series between them in
// time) to the buffer, or as Notebook lines when buffer is nil.
void ListToNotebook(BufferText::TextBuffer buffer, bool markersOnly);
void FillDefaultRoot(void* root);
void TestTimeConversion(double time);

void ModuleInit();

}  // namespace MarkerProcs
