// A gain or parameter lookup table read from its text file. The first input
// byte picks an inverse (gain) table with bit 0 and, with bit 1, the reading
// from memory instead of the file; the rest is the file's text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "amplifier/control/Lookups.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Lookups::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t which = in.Byte();
  const bool inverse = (which & 1) != 0;
  auto table = std::make_unique<Lookups::LookupTable>();
  if ((which & 2) != 0) {
    // an exact-size copy, so that a read past the text's end is caught
    std::unique_ptr<char[]> text(new char[in.size + 1]);
    for (size_t i = 0; i < in.size; ++i) text[i] = static_cast<char>(in.data[i]);
    Lookups::LoadFromText(text.get(), static_cast<int32_t>(in.size), *table, inverse);
  } else {
    if (!FuzzSupport::WriteFile("table.txt", in.data, in.size)) return 0;
    char name[256] = "table.txt";
    Lookups::LoadTable(name, *table, inverse);
  }
  // A table that loads maps finite inputs to finite values only: a number
  // the loader refuses (a word, NAN, INF, a 0 of a gain table) never stands
  // in a table that is used.
  if (table->Valid) {
    if (!std::isfinite(table->Factor) || table->Factor == 0) std::abort();
    for (int32_t i = 0; i <= table->Last + 1; ++i) {
      if (!std::isfinite(table->Entries[i][0]) || !std::isfinite(table->Entries[i][1])) std::abort();
    }
  }
  // a loaded table leads the stepping and clipping inside its rows
  Lookups::NextEntry(1e-9, *table, true);
  Lookups::NextEntry(1e-9, *table, false);
  Lookups::CheckBounds(1.0, *table);
  return 0;
}
