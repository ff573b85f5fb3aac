// OsciProcs (stand-in): the oscilloscope's paging and redrawing, as far as
// the Markers window needs them. Stand-in until the oscilloscope exists: it
// keeps what it was asked, for tests.
#pragma once

#include <cstdint>

namespace OsciProcs {

// The page shown (1 = the first; fractional pages start inside a page).
extern double Page;
void SetPage(double page);
// Redraws the sweep drawn last; counted.
extern int32_t Redraws;
void DrawLast();
// Clears the oscilloscope, forgets the sweep drawn last and draws this one.
extern void* Shown;
void WipeAndDraw(void* sweep);

}  // namespace OsciProcs
