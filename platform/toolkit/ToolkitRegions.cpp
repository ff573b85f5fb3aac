#include "platform/toolkit/ToolkitRegions.h"

#include <algorithm>
#include <new>

namespace ToolkitRegions {

using ToolkitTypes::EmptyRect;
using ToolkitTypes::Rect;

void Subtract(std::vector<Rect>& rects, const Rect& cut) {
  if (EmptyRect(cut)) return;
  std::vector<Rect> out;
  out.reserve(rects.size() + 4);
  for (const Rect& r : rects) {
    Rect s;
    if (!ToolkitTypes::SectRect(r, cut, s)) {
      out.push_back(r);
      continue;
    }
    // Up to four pieces: above, below, left and right of the cut.
    if (r.top < s.top) out.push_back(Rect{r.top, r.left, s.top, r.right});
    if (s.bottom < r.bottom) out.push_back(Rect{s.bottom, r.left, r.bottom, r.right});
    if (r.left < s.left) out.push_back(Rect{s.top, r.left, s.bottom, s.left});
    if (s.right < r.right) out.push_back(Rect{s.top, s.right, s.bottom, r.right});
  }
  rects.swap(out);
}

RgnHandle NewRgn() { return new (std::nothrow) Region(); }

void DisposeRgn(RgnHandle rgn) { delete rgn; }

void SetEmptyRgn(RgnHandle rgn) {
  if (rgn) rgn->rects.clear();
}

void RectRgn(RgnHandle rgn, const Rect& r) {
  if (!rgn) return;
  rgn->rects.clear();
  if (!EmptyRect(r)) rgn->rects.push_back(r);
}

void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  RectRgn(rgn, ToolkitTypes::MakeRect(left, top, right, bottom));
}

void CopyRgn(RgnHandle src, RgnHandle dst) {
  if (!dst) return;
  if (!src) {
    dst->rects.clear();
    return;
  }
  if (src != dst) dst->rects = src->rects;
}

void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  if (!dst) return;
  std::vector<Rect> out;
  if (a && b) {
    for (const Rect& ra : a->rects)
      for (const Rect& rb : b->rects) {
        Rect s;
        if (ToolkitTypes::SectRect(ra, rb, s)) out.push_back(s);
      }
  }
  dst->rects.swap(out);
}

void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  if (!dst) return;
  std::vector<Rect> out = a ? a->rects : std::vector<Rect>{};
  if (b) {
    for (const Rect& rb : b->rects) {
      std::vector<Rect> piece{rb};
      for (const Rect& ra : out) Subtract(piece, ra);
      out.insert(out.end(), piece.begin(), piece.end());
    }
  }
  dst->rects.swap(out);
}

void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  if (!dst) return;
  std::vector<Rect> out = a ? a->rects : std::vector<Rect>{};
  if (b)
    for (const Rect& rb : b->rects) Subtract(out, rb);
  dst->rects.swap(out);
}

void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) {
  if (!rgn) return;
  for (Rect& r : rgn->rects) ToolkitTypes::OffsetRect(r, dh, dv);
}

bool EmptyRgn(RgnHandle rgn) { return !rgn || rgn->rects.empty(); }

int64_t RgnArea(RgnHandle rgn) {
  if (!rgn) return 0;
  int64_t area = 0;
  for (const Rect& r : rgn->rects) area += int64_t(r.right - r.left) * (r.bottom - r.top);
  return area;
}

bool EqualRgn(RgnHandle a, RgnHandle b) {
  Region d1, d2;
  DiffRgn(a, b, &d1);
  DiffRgn(b, a, &d2);
  return d1.rects.empty() && d2.rects.empty();
}

bool PtInRgn(ToolkitTypes::Point p, RgnHandle rgn) {
  if (!rgn) return false;
  for (const Rect& r : rgn->rects)
    if (ToolkitTypes::PtInRect(p, r)) return true;
  return false;
}

bool RectInRgn(const Rect& r, RgnHandle rgn) {
  if (!rgn) return false;
  Rect s;
  for (const Rect& x : rgn->rects)
    if (ToolkitTypes::SectRect(r, x, s)) return true;
  return false;
}

Rect RgnBBox(RgnHandle rgn) {
  Rect box{};
  if (!rgn) return box;
  for (const Rect& r : rgn->rects) ToolkitTypes::UnionRect(box, r, box);
  return box;
}

void ModuleInit() {}

}  // namespace ToolkitRegions
