// TermWindow (stand-in): the Notebook window.
//
// Stand-in until the window layer's Notebook window exists: it has no
// window; the calls that the dialog framework's event loop makes are counted
// so tests can see them. Tests may give it a terminal (and window) to stand
// for the Notebook.
#pragma once

#include <cstdint>

#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"

namespace TermWindow {

extern ANSITerm::Terminal* Terminal;       // the Notebook's terminal (nil: none)
extern Graphics::GraphicsWindow* Window;   // the Notebook's window (nil: none)
extern bool Visible;                       // the Notebook is shown

// One event of the Notebook's window.
void ProcessEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
void Deactivate();
void Update();
void Close();        // hides the Notebook (Visible := FALSE)
void DoOpen();       // shows it (Visible := TRUE)
void ToFront();
bool IsInFront();    // stand-in: the settable InFront
void InitModule();
void Shutdown();
void ModuleInit();

// ---- stand-in only: call counts for tests ----
struct Calls {
  int events = 0, deactivations = 0, updates = 0, closes = 0, shutdowns = 0, opens = 0, toFront = 0;
  uint8_t lastCode = 0;
};
extern Calls Seen;
extern bool InFront;

}  // namespace TermWindow
