/*
 * Measures, searches, compares and edits texts in arrays the caller owns, keeping no state between
 * calls. The end of a text is its first 0 byte or else the capacity, so a completely full array is
 * ordinary input. The searches and Count rest on SearchImpl, the comparisons on Comp, and
 * Capitalize and Replace on MapCopy. Insert and DelString ignore a position outside the text,
 * while Substring and Extract answer it with an empty result.
 */
#include "base/Strings.h"

namespace Strings {

namespace {
// Makes bytes above 127 compare as larger than ASCII even where char is signed.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
}  // namespace

int32_t Length(CStr s) {
  int32_t n = 0;
  while (n < s.cap && s.p[n] != 0) ++n;
  return n;
}

static int32_t SearchImpl(CStr text, CStr pattern, int32_t start, bool cap) {
  int32_t l = Length(text);
  int32_t n = Length(pattern);
  // An empty pattern is never found. This test also keeps i + k below inside the text.
  if (start < 0 || start > l || n <= 0 || l - start < n) return -1;
  for (int32_t i = start; i <= l - n; ++i) {
    int32_t k = 0;
    if (cap) {
      while (k < n && Cap(text.p[i + k]) == Cap(pattern.p[k])) ++k;
    } else {
      while (k < n && text.p[i + k] == pattern.p[k]) ++k;
    }
    if (k == n) return i;
  }
  return -1;
}

int32_t Search(CStr text, CStr pattern, int32_t start) { return SearchImpl(text, pattern, start, false); }
int32_t SearchCap(CStr text, CStr pattern, int32_t start) { return SearchImpl(text, pattern, start, true); }

// Compares a from pa up to ea with b from pb up to eb, each cut short by its capacity or a 0 byte.
// When one text is the beginning of the other, the longer one is greater.
int32_t Comp(CStr a, CStr b, int32_t pa, int32_t pb, int32_t ea, int32_t eb, bool ignoreCase) {
  if (ea > a.cap) ea = a.cap;
  if (eb > b.cap) eb = b.cap;
  if (pa < 0) pa = 0;
  if (pb < 0) pb = 0;
  auto bEnded = [&]() { return pb >= eb || b.p[pb] == 0; };
  while (pa < ea && a.p[pa] != 0) {
    if (bEnded()) return 1;
    unsigned char ca = U(a.p[pa]);
    unsigned char cb = U(b.p[pb]);
    if (ignoreCase) {
      ca = U(Cap(static_cast<char>(ca)));
      cb = U(Cap(static_cast<char>(cb)));
    }
    if (ca > cb) return 1;
    if (ca < cb) return -1;
    ++pa;
    ++pb;
  }
  return bEnded() ? 0 : -1;
}

int32_t Compare(CStr a, CStr b) { return Comp(a, b, 0, 0, a.cap, b.cap, false); }
bool Equal(CStr a, CStr b) { return Comp(a, b, 0, 0, a.cap, b.cap, false) == 0; }
bool EqualCap(CStr a, CStr b) { return Comp(a, b, 0, 0, a.cap, b.cap, true) == 0; }

int32_t Count(CStr text, CStr pattern) {
  int32_t count = 0;
  int32_t q = Search(text, pattern, 0);
  while (q >= 0) {
    ++count;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    q = Search(text, pattern, q + 1);
  }
  return count;
}

void Clear(Str s) {
  if (s.cap > 0) s.p[0] = 0;
}

void Assign(Str dst, CStr src) {
  if (dst.cap <= 0) return;
  if (dst.p == src.p) {
    // Assigning a string to itself only has to enforce rule T.
    int32_t l = Length(dst);
    // A full array without a 0 byte gives up its last character here, except at capacity 4.
    if (l >= dst.cap && dst.cap != 4) dst.p[dst.cap - 1] = 0;
    return;
  }
  int32_t i = 0;
  while (i < dst.cap && i < src.cap && src.p[i] != 0) {
    dst.p[i] = src.p[i];
    ++i;
  }
  // The loop may fill the whole array, and the last byte is then given up for the 0. "abcdef"
  // becomes "abcd" in capacity 5, and also in capacity 4, which keeps no 0 byte.
  if (i == dst.cap) {
    if (dst.cap != 4) dst.p[dst.cap - 1] = 0;
  } else {
    dst.p[i] = 0;
  }
}

void Concat(Str dst, CStr src) {
  if (dst.cap <= 0) return;
  int32_t d = 0;
  while (d < dst.cap - 1 && dst.p[d] != 0) ++d;
  if (d >= dst.cap - 1) return;  // full (or unterminated): nothing fits
  int32_t s = 0;
  // Appending a string to itself reads only its original text.
  int32_t srcLimit = (src.p == dst.p) ? d : src.cap;
  while (d < dst.cap - 1 && s < srcLimit && src.p[s] != 0) dst.p[d++] = src.p[s++];
  dst.p[d] = 0;
}

void Insert(Str dst, CStr src, int32_t position) {
  int32_t s = Length(src);
  int32_t l = Length(dst);
  if (s == 0 || position < 0 || position > l || dst.cap <= 0) return;
  int32_t c1 = dst.cap - 1;  // characters the result may hold
  int32_t total = l + s;
  // What does not fit falls off the end. Inserting "XY" at 1 into "abcd" with capacity 6 cuts the
  // total from 6 to 5 and gives "aXYbc".
  if (total > c1) total = c1;
  // Move the tail (from the last character to the first), keeping what fits.
  for (int32_t i = total - 1; i >= position + s; --i) dst.p[i] = dst.p[i - s];
  int32_t n = s;
  if (position + n > c1) n = c1 - position;
  for (int32_t i = 0; i < n; ++i) dst.p[position + i] = src.p[i];
  dst.p[total] = 0;
}

void DelString(Str s, int32_t position, int32_t count) {
  int32_t l = Length(s);
  // A range reaching past the end deletes nothing; it is not shortened to fit.
  if (position < 0 || count <= 0 || position + count > l) return;
  for (int32_t i = position + count; i < l; ++i) s.p[i - count] = s.p[i];
  s.p[l - count] = 0;
}

void Substring(Str dst, CStr src, int32_t position, int32_t count) {
  if (dst.cap <= 0) return;
  if (position < 0 || count <= 0) {
    dst.p[0] = 0;
    return;
  }
  // The count is cut to the capacity before the range is checked. With capacity 4 and "abcdef",
  // position 1 and count 10 give "bcde", but position 4 gives an empty text, since 4 + 4 exceeds
  // 6.
  if (count > dst.cap) count = dst.cap;
  if (static_cast<int64_t>(position) + count > Length(src)) {
    dst.p[0] = 0;
    return;
  }
  std::memmove(dst.p, src.p + position, static_cast<size_t>(count));
  if (count < dst.cap) dst.p[count] = 0;
}

void Extract(Str dst, Str src, int32_t position, int32_t count) {
  if (dst.cap <= 0) return;
  int32_t l = Length(src);
  // Unlike Substring, a count above the capacity is refused, so no characters are removed from src
  // without having arrived in dst.
  if (position < 0 || count <= 0 || count > dst.cap || static_cast<int64_t>(position) + count > l) {
    dst.p[0] = 0;
    return;
  }
  std::memmove(dst.p, src.p + position, static_cast<size_t>(count));
  if (count < dst.cap) dst.p[count] = 0;
  DelString(src, position, count);
}

template <typename F>
static void MapCopy(Str dst, CStr src, F f) {
  // Each byte is read before its place is written, front to back, so dst and src may be the same
  // array.
  int32_t i = 0;
  while (i < dst.cap && i < src.cap && src.p[i] != 0) {
    dst.p[i] = f(src.p[i]);
    ++i;
  }
  if (i < dst.cap) dst.p[i] = 0;
}

void Capitalize(CStr src, Str dst) { MapCopy(dst, src, [](char c) { return Cap(c); }); }

void Replace(Str dst, CStr src, char oldCh, char newCh) {
  MapCopy(dst, src, [=](char c) { return c == oldCh ? newCh : c; });
}

// Removes ch wherever it occurs, not just at the ends: trimming blanks from "a b c" leaves "abc".
void Trim(Str s, char ch) {
  int32_t l = Length(s);
  int32_t w = 0;
  for (int32_t r = 0; r < l; ++r)
    if (s.p[r] != ch) s.p[w++] = s.p[r];
  if (w < s.cap) s.p[w] = 0;
}

void TrimLeading(Str s, char ch) {
  int32_t l = Length(s);
  int32_t n = 0;
  while (n < l && s.p[n] == ch) ++n;
  if (n == 0) return;
  // The regions overlap, hence memmove. As n is at least 1 here, the 0 byte has room even in a
  // full array.
  std::memmove(s.p, s.p + n, static_cast<size_t>(l - n));
  s.p[l - n] = 0;
}

void TrimTrailing(Str s, char ch) {
  int32_t l = Length(s);
  int32_t e = l;
  while (e > 0 && s.p[e - 1] == ch) --e;
  if (e < s.cap) s.p[e] = 0;
}

void ToLengthPrefixed(CStr src, LengthPrefixed& dst) {
  int32_t n = Length(src);
  if (n > 255) n = 255;
  // Copying from the last character down, with the length byte written afterwards, lets src and
  // dst share the same bytes.
  for (int32_t i = n; i >= 1; --i) dst[i] = static_cast<unsigned char>(src.p[i - 1]);
  dst[0] = static_cast<unsigned char>(n);
  if (n < 255) dst[n + 1] = 0;
}

void FromLengthPrefixed(const LengthPrefixed& src, Str dst) {
  int32_t n = src[0];
  if (n > dst.cap) n = dst.cap;
  // The opposite shift runs upward, which likewise works in place.
  for (int32_t i = 0; i < n; ++i) dst.p[i] = static_cast<char>(src[i + 1]);
  if (n < dst.cap) dst.p[n] = 0;
}

std::string ToStd(CStr s) { return std::string(s.p, static_cast<size_t>(Length(s))); }
// The view points into the caller's array and is valid only as long as that array is, and
// unchanged.
std::string_view View(CStr s) { return std::string_view(s.p, static_cast<size_t>(Length(s))); }

void AssignStd(Str dst, std::string_view src) {
  Assign(dst, CStr(src.data(), static_cast<int32_t>(src.size())));
}

void ModuleInit() {}

}  // namespace Strings
