// A shortcut-key file, and each of its lines once more as a macro line
// executed against an open dialog and the menus.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "ui/dialogs/MacrosTools.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  Alert::QueueAnswers({1});
  // The table of an earlier load: a refused file leaves it whole; a loaded
  // one holds function keys 0 to 15 only (0: none), whatever its lines say.
  int32_t keys[32];
  std::fill(std::begin(keys), std::end(keys), 99);
  const bool loaded = MacrosTools::LoadKeysFromBytes(data, static_cast<int32_t>(size), "fuzz.key", keys, 32, true);
  for (int32_t k : keys) {
    if (loaded ? (k < 0 || k > 15) : k != 99) std::abort();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int lines = 0; start < text.size() && lines < 64; ++lines) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    char line[256] = {};
    Strings::AssignStd(line, text.substr(start, end - start));
    MacrosTools::ExecuteString(line);
    start = end + 1;
  }
  return 0;
}
