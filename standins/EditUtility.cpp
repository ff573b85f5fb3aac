// Stand-in; see EditUtility.h.
#include "standins/EditUtility.h"

namespace EditUtility {

// Simulates window creation: success returns the addresses of two static bytes, the same ones for
// each call. They serve only as non-null marks and must not be used as real window records.
bool FailCreate = false;

namespace {
char gWindowToken;
char gTerminalToken;
}  // namespace

bool CreateEditTerminal(Buffer::NamedBuffer text, int32_t, const WindowParameters&, int32_t, bool, bool, bool,
                        void*& window, void*& terminal) {
  if (FailCreate || text == nullptr) {
    window = nullptr;
    terminal = nullptr;
    return false;
  }
  window = &gWindowToken;
  terminal = &gTerminalToken;
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace EditUtility
