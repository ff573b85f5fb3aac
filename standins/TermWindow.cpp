// Stand-in; see TermWindow.h.
#include "standins/TermWindow.h"

namespace TermWindow {

ANSITerm::Terminal* Terminal = nullptr;
Graphics::GraphicsWindow* Window = nullptr;
Calls Seen;

void ProcessEvent(uint8_t& code, uint8_t&, uint8_t&) {
  ++Seen.events;
  Seen.lastCode = code;
}

void Deactivate() { ++Seen.deactivations; }

void Update() { ++Seen.updates; }

void Close() { ++Seen.closes; }

void InitModule() {
  Terminal = nullptr;
  Window = nullptr;
  Seen = Calls{};
}

void Shutdown() { ++Seen.shutdowns; }

void ModuleInit() {}

}  // namespace TermWindow
