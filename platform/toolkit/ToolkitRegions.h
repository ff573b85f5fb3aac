// ToolkitRegions: regions as sets of pixels, kept as lists of disjoint
// rectangles. Used for clip regions, update regions and visibility tests.
//
// A region handle is owned by whoever made it with `NewRgn` and is freed with
// `DisposeRgn`. Every operation accepts nil handles: operations writing into
// nil do nothing, queries on nil answer as for an empty region.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <vector>

namespace ToolkitRegions {

struct Region {
  std::vector<ToolkitTypes::Rect> rects;  // disjoint, none empty
};
using RgnHandle = Region*;

// A new empty region; nil only when memory is exhausted.
RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void SetEmptyRgn(RgnHandle rgn);
// The region becomes the rectangle (empty when the rectangle is empty).
void RectRgn(RgnHandle rgn, const ToolkitTypes::Rect& r);
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void CopyRgn(RgnHandle src, RgnHandle dst);
// dst := a op b; dst may be a or b.
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
bool EmptyRgn(RgnHandle rgn);
// Compares the covered pixels, not the rectangle lists.
bool EqualRgn(RgnHandle a, RgnHandle b);
// TRUE when the pixel right-below the point is in the region.
bool PtInRgn(ToolkitTypes::Point p, RgnHandle rgn);
// TRUE when the rectangle shares at least one pixel with the region.
bool RectInRgn(const ToolkitTypes::Rect& r, RgnHandle rgn);
// Bounding box; (0, 0, 0, 0) for an empty region.
ToolkitTypes::Rect RgnBBox(RgnHandle rgn);
// Number of pixels covered (for tests and clipping decisions).
int64_t RgnArea(RgnHandle rgn);

// Value helpers on plain rectangle lists (used inside the toolkit).
void Subtract(std::vector<ToolkitTypes::Rect>& rects, const ToolkitTypes::Rect& cut);

void ModuleInit();

}  // namespace ToolkitRegions
