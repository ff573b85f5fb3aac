// A help file read for the items of an open dialog. A file the loader
// refuses (a version line without a readable number included) sets no
// item's entry: every help index stays as it was; and a file that loads has
// no version line, or one whose number reads whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "ui/dialogs/HelpDialog.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text after its leading comment lines has a version line whose
// number does not read: no digits, or digits run into anything but a blank,
// a tab, a comment or the line's end (a magnitude letter belongs to them).
bool HasUnreadableVersion(const std::string& t) {
  size_t p = 0;
  while (p < t.size() && t[p] == ';') {
    while (p < t.size() && t[p] != '\r' && t[p] != '\n') ++p;
    while (p < t.size() && (t[p] == '\r' || t[p] == '\n')) ++p;
  }
  if (t.compare(p, 9, "HELP-FILE") != 0) return false;
  p += 9;
  auto blanks = [&] {
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  };
  blanks();
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
    ++p;
    blanks();
  }
  if (p >= t.size() || !IsDigit(t[p])) return true;
  while (p < t.size() && IsDigit(t[p])) ++p;
  if (p < t.size() && t[p] != 0 && std::strchr("kMGTPEZY", t[p]) != nullptr) ++p;
  return p < t.size() && std::strchr(" \t;\r\n", t[p]) == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  int32_t before[FuzzDialogs::kLast + 1] = {};
  for (int32_t i = 1; i <= FuzzDialogs::kLast; ++i) {
    // Marks no entry of a help file can give, so that a change shows.
    FuzzDialogs::Items[i]->helpIndex = -i;
    before[i] = -i;
  }
  const bool loaded = HelpDialog::LoadBytes(data, static_cast<int32_t>(size), "fuzz.hlp");
  if (loaded != HelpDialog::FileLoaded()) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (loaded && HasUnreadableVersion(text)) std::abort();  // a version that does not read was taken
  if (!loaded) {
    for (int32_t i = 1; i <= FuzzDialogs::kLast; ++i) {
      if (FuzzDialogs::Items[i]->helpIndex != before[i]) std::abort();  // a refused file set an entry
    }
  }
  return 0;
}
