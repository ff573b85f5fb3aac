// The number codecs: the input is a text read whole (Encode) and number by
// number (EncodeNext), and every value read is written back in each form
// (Decode) into a field whose capacity and width the input's first bytes
// give. Integers written in full read back equal (the smallest as an
// overflow); reals written with 24 digits read back to the same bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Decode.h"
#include "base/Encode.h"
#include "base/EncodeNext.h"
#include "base/EncodeUt.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Strings::CStr;
using Strings::Str;

void WriteForms(int32_t integer, uint32_t cardinal, double real, int32_t capacity, int32_t width, int32_t decimals) {
  char out[96];
  Str dst(out, capacity);
  auto clear = [&] { std::memset(out, 0, sizeof out); };
  clear();
  Decode::Integer(integer, dst, width);
  clear();
  Decode::Cardinal(cardinal, dst, width);
  clear();
  Decode::Hexadecimal(cardinal, dst, width);
  clear();
  Decode::Octal(cardinal, dst, width);
  clear();
  Decode::Set32(cardinal, dst, width, decimals % 40);
  clear();
  Decode::Set16(static_cast<uint16_t>(cardinal), dst, width, decimals % 20);
  clear();
  Decode::Fixed(real, dst, width, decimals);
  clear();
  Decode::Scientific(real, dst, width);
  clear();
  Decode::Engineering(real, dst, width);
}

void RoundTrips(int32_t integer, double real) {
  char out[96] = {};
  Decode::Integer(integer, out, 0);
  int32_t back = 0;
  // The readers take signed numbers up to 2147483647 in magnitude: the
  // smallest integer reads as an overflow to itself.
  const bool ok = Encode::Integer(out, back) == -1;
  if (back != integer || ok == (integer == INT32_MIN)) std::abort();
  if (!std::isfinite(real)) return;
  std::memset(out, 0, sizeof out);
  Decode::Scientific(real, out, 30);
  double r = 0.0;
  if (Encode::Real(out, r) != -1 || std::memcmp(&r, &real, sizeof r) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Decode::ModuleInit();
  Encode::ModuleInit();
  EncodeNext::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t options = in.Byte();
  const int32_t capacity = 1 + in.Byte() % 96;
  const int32_t width = static_cast<int8_t>(in.Byte());
  const int32_t decimals = in.Byte() % 40 - 2;
  EncodeUt::PermitComma = (options & 1) != 0;
  std::vector<char> text(in.data, in.data + in.size);
  text.push_back(0);
  const CStr t(text.data(), static_cast<int32_t>(text.size()));

  int32_t integer = 0;
  uint32_t cardinal = 0, hex = 0, octal = 0, set32 = 0;
  uint16_t set16 = 0;
  double real = 0.0, engineering = 0.0;
  Encode::Integer(t, integer);
  Encode::Cardinal(t, cardinal);
  Encode::Hexadecimal(t, hex);
  Encode::Octal(t, octal);
  Encode::Set16(t, set16);
  Encode::Set32(t, set32);
  Encode::Real(t, real);
  Encode::Engineering(t, engineering);
  WriteForms(integer, cardinal ^ hex ^ octal ^ set32 ^ set16, (options & 2) != 0 ? engineering : real, capacity,
             width, decimals);
  RoundTrips(integer, real);
  RoundTrips(static_cast<int32_t>(cardinal), engineering);

  // Number by number; a value that does not convert moves on by one place.
  const int32_t length = static_cast<int32_t>(std::strlen(text.data()));
  int32_t pos = 0;
  for (int32_t step = 0; pos < length && step < 4096; ++step) {
    const int32_t before = pos;
    bool ok = false;
    switch (step % 10) {
      case 0: ok = EncodeNext::Integer(t, pos, integer); break;
      case 1: ok = EncodeNext::Int32(t, pos, integer); break;
      case 2: { int16_t v = 0; ok = EncodeNext::Int16(t, pos, v); integer = v; break; }
      case 3: ok = EncodeNext::Cardinal(t, pos, cardinal); break;
      case 4: ok = EncodeNext::Card32(t, pos, cardinal); break;
      case 5: ok = EncodeNext::Card16(t, pos, set16); break;
      case 6: ok = EncodeNext::Set16(t, pos, set16); break;
      case 7: ok = EncodeNext::Set32(t, pos, set32); break;
      case 8: ok = EncodeNext::Real(t, pos, real); break;
      default: ok = EncodeNext::Engineering(t, pos, engineering); break;
    }
    if (ok) {
      WriteForms(integer, cardinal ^ set32 ^ set16, real + engineering, capacity, width, decimals);
      RoundTrips(integer, real);
    }
    if (pos <= before) pos = before + 1;
  }
  return 0;
}
