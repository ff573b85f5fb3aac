// Stand-in; see TermWindow.h.
#include "standins/TermWindow.h"

namespace TermWindow {

// Models the Notebook window as two flags, Visible and InFront, plus call counters in Seen;
// InitModule puts all of it back to the start state.
ANSITerm::Terminal* Terminal = nullptr;
Graphics::GraphicsWindow* Window = nullptr;
Calls Seen;
bool Visible = false;
bool InFront = false;

void ProcessEvent(uint8_t& code, uint8_t&, uint8_t&) {
  ++Seen.events;
  Seen.lastCode = code;
}

void Deactivate() { ++Seen.deactivations; }

void Update() { ++Seen.updates; }

void Close() {
  ++Seen.closes;
  Visible = false;
  InFront = false;
}

void DoOpen() {
  ++Seen.opens;
  Visible = true;
}

void ToFront() {
  ++Seen.toFront;
  // A hidden window cannot come to the front, so DoOpen has to precede ToFront.
  InFront = Visible;
}

bool IsInFront() { return InFront; }

void InitModule() {
  Terminal = nullptr;
  Window = nullptr;
  Seen = Calls{};
  Visible = false;
  InFront = false;
}

void Shutdown() { ++Seen.shutdowns; }

void ModuleInit() {}

}  // namespace TermWindow
