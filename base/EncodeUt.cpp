#include "base/EncodeUt.h"

#include <charconv>

#include "base/LongMath.h"

namespace EncodeUt {

const char Magnitudes[kMagnitudeCount] = {'y', 'z', 'a', 'f', 'p', 'n', kMicro, 'm', ' ',
                                          'k', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'};

bool PermitComma = true;

namespace {

using Strings::CStr;

constexpr int32_t kWork = 80;  // work text of the real scanner

// The character at `i`, or 0 at and beyond the end of the text.
char At(CStr text, int32_t i) { return (i >= 0 && i < text.cap) ? text.p[i] : 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsInteger(char c) { return c == 0 || c == ',' || c == '.' || c == ';'; }
void SkipBlanks(CStr text, int32_t& pos) {
  while (At(text, pos) == ' ') ++pos;
}
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

char GetMagnitudeUnit(int32_t k) { return (k >= -8 && k <= 8) ? Magnitudes[k + 8] : ' '; }

bool FindMagnitude(char ch, int32_t& k) {
  if (ch == 'u') ch = kMicro;
  for (int32_t i = 0; i < kMagnitudeCount; ++i) {
    if (Magnitudes[i] == ch) {
      k = i - 8;
      return true;
    }
  }
  return false;
}

bool AllowComma(bool permit) {
  const bool previous = PermitComma;
  PermitComma = permit;
  return previous;
}

bool NextNumber(CStr text, uint32_t& value, bool& positive, bool& overflow, int32_t& pos, uint32_t maximum,
                bool allowNegative) {
  value = 0;
  positive = true;
  overflow = false;
  if (pos < 0) pos = 0;
  SkipBlanks(text, pos);
  if (At(text, pos) == '+') {
    ++pos;
  } else if (At(text, pos) == '-') {
    ++pos;
    positive = false;
    if (!allowNegative) {
      overflow = true;
      return false;
    }
  }
  SkipBlanks(text, pos);
  uint64_t v = 0;
  bool any = false;
  char c = At(text, pos);
  while (IsDigit(c)) {
    const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    if (next > maximum) {
      overflow = true;
      value = maximum;
      return false;
    }
    v = next;
    any = true;
    c = At(text, ++pos);
  }
  value = static_cast<uint32_t>(v);
  if (!any) return false;
  if (EndsInteger(c)) return true;
  int32_t k = 0;
  if (FindMagnitude(c, k) && k > 0) {
    ++pos;
    for (int32_t i = 0; i < k; ++i) {
      v *= 1000;
      if (v > maximum) {
        overflow = true;
        value = maximum;
        return false;
      }
    }
    value = static_cast<uint32_t>(v);
  }
  return true;
}

bool NextReal(CStr text, int32_t& pos, int32_t& end, bool allowLetter, double& value) {
  end = Strings::Length(text);
  if (pos < 0) pos = 0;
  value = 0.0;
  // The work text holds the sign and the mantissa digits with their point;
  // the exponent is kept as a number so that mantissa digits beyond the work
  // text's room still count for the magnitude.
  char work[kWork + 16];
  int32_t w = 0;
  int32_t dropped = 0;  // integer digits that did not fit the work text
  bool negative = false;
  bool any = false;  // any digit read (mantissa or exponent)
  bool mantissa = false;
  SkipBlanks(text, pos);
  if (At(text, pos) == '+' || At(text, pos) == '-') {
    negative = At(text, pos) == '-';
    if (negative) work[w++] = '-';
    ++pos;
    SkipBlanks(text, pos);
  }
  const int32_t start = pos;
  auto put = [&](char c) {
    if (w < kWork - 1) {
      work[w++] = c;
      return true;
    }
    return false;
  };
  if (At(text, pos) == '0') {
    (void)put('0');  // the first character: the work buffer is empty
    mantissa = any = true;
    while (At(text, pos) == '0') ++pos;
  }
  while (IsDigit(At(text, pos))) {
    if (!put(At(text, pos))) ++dropped;
    mantissa = any = true;
    ++pos;
  }
  const char sep = At(text, pos);
  if (sep == '.' || (sep == ',' && PermitComma)) {
    if (!mantissa) (void)put('0');  // no mantissa yet: the work buffer is empty
    // Without room for the point the whole part has filled the buffer, and
    // the fraction digits below, which find no room either, only lose precision.
    (void)put('.');
    ++pos;
    while (IsDigit(At(text, pos))) {
      (void)put(At(text, pos));  // fraction digits beyond the room only lose precision
      mantissa = any = true;
      ++pos;
    }
  }
  bool fault = false;
  int64_t exponent = 0;
  // An "E" starts the exponent, except that with magnitude letters allowed
  // an "E" after the mantissa and not followed by exponent digits is the
  // letter for 10^18 ("2E" and "2 E" both read 2e18, as Decode writes it).
  const char e0 = At(text, pos);
  const char e1 = At(text, pos + 1);
  const bool expFollows = IsDigit(e1) || ((e1 == '+' || e1 == '-') && IsDigit(At(text, pos + 2)));
  if ((e0 == 'E' || e0 == 'e') && !(allowLetter && mantissa && e0 == 'E' && !expFollows)) {
    if (!mantissa) (void)put('1');  // no mantissa yet: the work buffer is empty
    ++pos;
    bool expNegative = false;
    if (At(text, pos) == '+' || At(text, pos) == '-') {
      expNegative = At(text, pos) == '-';
      ++pos;
    }
    bool expDigits = false;
    while (IsDigit(At(text, pos))) {
      if (exponent < 100000) exponent = exponent * 10 + (At(text, pos) - '0');
      expDigits = any = true;
      ++pos;
    }
    if (!expDigits) fault = true;  // an "E" without exponent digits does not convert
    if (expNegative) exponent = -exponent;
  }
  if (!any && pos == start) {
    char word[3] = {Upper(At(text, pos)), Upper(At(text, pos + 1)), Upper(At(text, pos + 2))};
    const bool nan = word[0] == 'N' && word[1] == 'A' && word[2] == 'N';
    const bool inf = word[0] == 'I' && word[1] == 'N' && word[2] == 'F';
    if (nan || inf) {
      value = nan ? LongMath::NaN : (negative ? -LongMath::Inf : LongMath::Inf);
      pos += 3;
      return true;
    }
  }
  int32_t k = 0;
  bool scaled = false;
  if (allowLetter && any) {
    if (At(text, pos) == ' ') ++pos;
    const char c = At(text, pos);
    if (!EndsInteger(c) && FindMagnitude(c, k)) {
      ++pos;
      scaled = true;
    }
  }
  if (!any) return false;
  SkipBlanks(text, pos);
  exponent += dropped;
  work[w++] = 'E';
  auto e = std::to_chars(work + w, work + sizeof work, exponent);
  double v = 0.0;
  auto res = std::from_chars(work, e.ptr, v, std::chars_format::general);
  if (res.ec == std::errc()) value = v;
  if (fault || res.ec != std::errc() || res.ptr != e.ptr) return false;
  if (scaled) {
    for (int32_t i = 0; i < -k; ++i) value *= 0.001;
    for (int32_t i = 0; i < k; ++i) value *= 1000.0;
  }
  return true;
}

namespace {
template <typename T>
bool NextSet(CStr text, int32_t& pos, T& value, int32_t bits) {
  value = 0;
  if (pos < 0) pos = 0;
  SkipBlanks(text, pos);
  int32_t count = 0;
  for (char c = At(text, pos); c == '0' || c == '1'; c = At(text, ++pos)) {
    if (count < bits) value = static_cast<T>((value << 1) | static_cast<T>(c - '0'));
    ++count;
  }
  if (count == 0) return false;
  const char c = At(text, pos);
  return c == 0 || c == ' ' || c == ',';
}
}  // namespace

bool NextSet32(CStr text, int32_t& pos, uint32_t& value) { return NextSet<uint32_t>(text, pos, value, 32); }
bool NextSet16(CStr text, int32_t& pos, uint16_t& value) { return NextSet<uint16_t>(text, pos, value, 16); }

void InitModule() { PermitComma = true; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  LongMath::ModuleInit();
  InitModule();
}

}  // namespace EncodeUt
