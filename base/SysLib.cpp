/*
 * Thin calls over the host layers for files, threads, the pointer and libraries, plus three jobs
 * done here: reading reals from text, writing them as text, and a CRC step. Paths and library
 * names go from Mac Roman to UTF-8 before the host sees them. Writing a real runs through Format
 * and then CopyOut; reading one uses std::from_chars, with IsHuge deciding what an out-of-range
 * number becomes. The only data that outlives a call here is the CRC table and the flag in
 * ModuleInit.
 */
#include "base/SysLib.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "platform/HostLibrary.h"
#include "platform/HostSystem.h"
#include "platform/HostThreads.h"
#include "platform/MacRoman.h"

namespace SysLib {

namespace {

constexpr int32_t kWorkArea = 40;

// The range from tab to carriage return is codes 9 to 13, which with the blank makes the white
// space of the "C" locale, whatever locale is set.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Tests a prefix, not equality: the loop stops at the end of `word`, so "infx" matches "inf" and
// the caller must look at what follows.
bool EqualNoCase(const char* text, const char* word) {
  for (; *word != 0; ++text, ++word) {
    if (Strings::Cap(*text) != Strings::Cap(*word)) return false;
  }
  return true;
}

// Decimal order of magnitude of the number at [p, end) (digits, '.', optional
// exponent), telling an overflow from an underflow. Used only for the text
// that std::from_chars reported out of range.
bool IsHuge(const char* p, const char* end) {
  int64_t leadingPosition = 0;  // power of ten of the first non-zero digit
  bool seenNonZero = false;
  int64_t intDigits = 0;
  bool afterPoint = false;
  int64_t fracZeros = 0;
  for (; p < end; ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    if (*p < '0' || *p > '9') break;
    if (!afterPoint) {
      // Leading zeros do not count: "00123.4" has three integer digits.
      if (seenNonZero || *p != '0') {
        seenNonZero = true;
        ++intDigits;
      }
    } else if (!seenNonZero) {
      if (*p == '0') {
        ++fracZeros;
      } else {
        seenNonZero = true;
      }
    }
  }
  // "123.4" gives 2, and "0.00123" with its two zeros behind the point gives -3, as in 1.23e-3.
  leadingPosition = intDigits > 0 ? intDigits - 1 : -(fracZeros + 1);
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      // Further digits are still consumed but no longer added, so the exponent stays below 1e9 and
      // cannot overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Out-of-range numbers lie far from 1, so the sign is enough: "0.001e400" gives -3 + 400 = 397,
  // an overflow.
  return leadingPosition + exponent > 0;
}

// Formats into the 40-byte work area and copies it out by the copy rule.
void CopyOut(const std::string& text, Strings::Str dst) {
  // Zeroed first, because the copy below may take bytes behind the text.
  char work[kWorkArea] = {};
  const size_t n = std::min(text.size(), static_cast<size_t>(kWorkArea - 1));
  std::memcpy(work, text.data(), n);
  // A capacity of 8 receives "1.500000" from "1.500000E+00", without a 0 byte; a capacity of zero
  // or less receives nothing.
  const int32_t count = std::min<int32_t>(dst.cap, kWorkArea);
  if (count > 0) std::memcpy(dst.p, work, static_cast<size_t>(count));
}

std::string Format(double x, std::chars_format format, int precision, bool upper) {
  // Longest case: fixed notation of 1e308 with 120 decimals.
  char buffer[512];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, format, precision);
  // A failed conversion gives an empty text. The longest case needs 309 digits, a point, 120
  // decimals and a sign, 431 characters.
  std::string text(buffer, r.ec == std::errc() ? static_cast<size_t>(r.ptr - buffer) : 0);
  if (upper) {
    for (char& c : text) c = Strings::Cap(c);
  }
  return text;
}

}  // namespace

bool IsLittleEndian() { return std::endian::native == std::endian::little; }

void Sys_Beep(int32_t /*duration*/) { HostSystem::Beep(); }

// A result of 0.0 can mean a failure as well as a full volume; callers cannot tell them apart.
double FreeDiskBytes(const char* path) {
  if (path == nullptr) return 0.0;
  const size_t length = std::strlen(path);
  if (length > 1024) return 0.0;
  const std::string host = MacRoman::ToUtf8(std::string_view(path, length));
  double bytes = 0.0;
  return HostSystem::FreeDiskBytes(host.c_str(), bytes) ? bytes : 0.0;
}

bool ApplicationStart(Strings::CStr path, Strings::CStr /*arguments*/, bool /*bringToFront*/) {
  const std::string host = MacRoman::ToUtf8(Strings::View(path));
  return HostSystem::LaunchApplication(host.c_str());
}

ThreadHandle ThreadStart(ThreadProc proc, intptr_t /*value*/) { return HostThreads::Start(proc); }
void ThreadEnd(ThreadHandle thread) { HostThreads::Join(thread); }
void ThreadDetach(ThreadHandle thread) { HostThreads::Detach(thread); }
void ThreadKill(ThreadHandle thread) { HostThreads::Cancel(thread); }

MutexHandle Mutex_Create() { return HostThreads::MutexCreate(); }
void Mutex_Lock(MutexHandle mutex) { HostThreads::MutexLock(mutex); }
void Mutex_Release(MutexHandle mutex) { HostThreads::MutexUnlock(mutex); }
void Mutex_Destroy(MutexHandle mutex) { HostThreads::MutexDestroy(mutex); }

void StrToReal(const char* text, double& result, uint8_t& status) {
  // Set first, so that the early returns leave 0.0 behind.
  result = 0.0;
  if (text == nullptr || text[0] == 0) {
    status = ConvEmpty;
    return;
  }
  const char* p = text;
  while (IsSpace(*p)) ++p;
  const char* end = p + std::strlen(p);
  bool negative = false;
  // The sign is taken here because std::from_chars accepts no plus sign.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* q = p;
  double value = 0.0;
  bool rangeError = false;
  // The longer word must be tested first, or "infinity" would match "inf" and leave "inity" as
  // trailing text.
  if (EqualNoCase(p, "infinity")) {
    value = std::numeric_limits<double>::infinity();
    q = p + 8;
  } else if (EqualNoCase(p, "inf")) {
    value = std::numeric_limits<double>::infinity();
    q = p + 3;
  } else if (EqualNoCase(p, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    // A second sign is refused here, since std::from_chars would read the rest of "--5" as -5.
    q = p + 3;
  } else if (*p != '-' && *p != '+') {
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      rangeError = true;
      // std::from_chars leaves `value` unchanged when out of range, so it is chosen here: "1e400"
      // becomes infinity, "1e-400" becomes 0.0.
      value = IsHuge(p, r.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
      q = r.ptr;
    } else if (r.ec == std::errc()) {
      q = r.ptr;
      // Subnormal results count as an underflow, as the C library says.
      if (value != 0.0 && std::fabs(value) < std::numeric_limits<double>::min()) rangeError = true;
    }
  }
  // Text of white space only also ends here, so it reports ConvTrailing and not ConvEmpty.
  if (q == p) {
    // No number at all: nothing was converted, the whole text is left over.
    status = ConvTrailing;
    return;
  }
  result = negative ? -value : value;
  // Leftover text outranks a range error: "1e400x" reports ConvTrailing with an infinite result. A
  // trailing blank counts as leftover too.
  if (*q != 0) {
    status = ConvTrailing;
  } else {
    status = rangeError ? ConvOutOfRange : ConvOK;
  }
}

void RealToFloat(double x, int32_t digits, Strings::Str dst) {
  // One digit stands before the point: 3 digits give 2 decimals, so 1234.5 becomes "1.23E+03".
  int precision = digits - 1;
  if (precision < 0) precision = 6;
  if (precision > 120) precision = 120;
  CopyOut(Format(x, std::chars_format::scientific, precision, true), dst);
}

void RealToFixed(double x, int32_t decimals, Strings::Str dst) {
  int precision = decimals;
  if (precision < 0) precision = 6;
  // Keeps the text within Format's buffer; CopyOut passes on 39 characters at most.
  if (precision > 120) precision = 120;
  CopyOut(Format(x, std::chars_format::fixed, precision, false), dst);
}

// only moves the pointer: where it stays changes nothing
void WarpTo(int32_t h, int32_t v) { (void)HostSystem::WarpPointer(h, v); }

int16_t LoadFrameworkBundle(Strings::CStr name, Bundle* bundle) {
  if (bundle == nullptr) return kParamErr;
  *bundle = nullptr;
  const std::string host = MacRoman::ToUtf8(Strings::View(name));
  HostLibrary::Library* library = HostLibrary::Load(host.c_str());
  if (library == nullptr) return kBundleLoadErr;
  *bundle = library;
  return 0;
}

void* GetFunctionPointer(Bundle bundle, Strings::CStr name) {
  // Unlike the library name, the symbol name is passed on without the Mac Roman conversion.
  const std::string symbol = Strings::ToStd(name);
  return HostLibrary::Find(bundle, symbol.c_str());
}

void ReleaseBundle(Bundle bundle) { HostLibrary::Unload(bundle); }

uint16_t CRC16Step(uint16_t crc, uint8_t byte) {
  // Built once, on the first call; the language makes that initialization safe between threads.
  static const auto table = [] {
    struct T {
      uint16_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      // Shifts out the eight bits of the index, lowest first; entry 1 ends as 0xC0C1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      t.v[i] = c;
    }
    return t;
  }();
  // The low byte of the CRC, mixed with the new byte, picks the entry, and the high byte moves
  // down. The caller carries the CRC between calls and chooses its start value.
  return static_cast<uint16_t>((crc >> 8) ^ table.v[(crc ^ byte) & 0xFF]);
}

void WMInitialize() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call that comes back here during start-up returns at once.
  done = true;
  Strings::ModuleInit();
  MacRoman::ModuleInit();
  HostSystem::ModuleInit();
  HostThreads::ModuleInit();
  HostLibrary::ModuleInit();
}

}  // namespace SysLib
