/*
 * Plain 16-bit rectangle arithmetic that hit testing, clipping and window layout build on. The
 * functions keep no state. Those that can yield an empty result rely on EmptyRect to recognise it,
 * and a rectangle with its edges crossed counts as empty.
 */
#include "platform/toolkit/ToolkitTypes.h"

#include <algorithm>

namespace ToolkitTypes {

// Takes left before top, while a braced Rect lists top first: MakeRect(40, 60, 680, 460) equals
// Rect{60, 40, 460, 680}.
Rect MakeRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Rect r;
  r.top = top;
  r.left = left;
  r.bottom = bottom;
  r.right = right;
  return r;
}

bool EmptyRect(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

bool EqualRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool PtInRect(Point p, const Rect& r) {
  return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

void OffsetRect(Rect& r, int16_t dh, int16_t dv) {
  r.left = static_cast<int16_t>(r.left + dh);
  r.right = static_cast<int16_t>(r.right + dh);
  r.top = static_cast<int16_t>(r.top + dv);
  r.bottom = static_cast<int16_t>(r.bottom + dv);
}

void InsetRect(Rect& r, int16_t dh, int16_t dv) {
  r.left = static_cast<int16_t>(r.left + dh);
  r.right = static_cast<int16_t>(r.right - dh);
  r.top = static_cast<int16_t>(r.top + dv);
  r.bottom = static_cast<int16_t>(r.bottom - dv);
  if (EmptyRect(r)) r = Rect{};
}

bool SectRect(const Rect& a, const Rect& b, Rect& out) {
  // Built in a local so that `out` may be the same object as `a` or `b`.
  Rect r;
  r.top = std::max(a.top, b.top);
  r.left = std::max(a.left, b.left);
  r.bottom = std::min(a.bottom, b.bottom);
  r.right = std::min(a.right, b.right);
  if (EmptyRect(r)) {
    out = Rect{};
    return false;
  }
  out = r;
  return true;
}

// Two empty inputs give `b` as it stands, not a zeroed rectangle.
void UnionRect(const Rect& a, const Rect& b, Rect& out) {
  if (EmptyRect(a)) {
    out = b;
    return;
  }
  if (EmptyRect(b)) {
    out = a;
    return;
  }
  Rect r;
  r.top = std::min(a.top, b.top);
  r.left = std::min(a.left, b.left);
  r.bottom = std::max(a.bottom, b.bottom);
  r.right = std::max(a.right, b.right);
  out = r;
}

void ModuleInit() {}

}  // namespace ToolkitTypes
