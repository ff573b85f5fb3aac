// EditUtility (stand-in): creating an edit window with its terminal.
//
// Stand-in until the window layer's EditUtility module exists: no window is made; a token stands for the window and the terminal so that callers see success, unless a test asks for failure.
#pragma once

#include <cstdint>

#include "base/Buffer.h"

namespace EditUtility {

// Window geometry (top, left, bottom, right, font number, font size).
struct WindowParameters {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
  int16_t fontNumber = 0, fontSize = 0;
};

// Creates a program window from window resource `resourceId` and a
// terminal on the text buffer; FALSE when it cannot.
bool CreateEditTerminal(Buffer::NamedBuffer text, int32_t resourceId, const WindowParameters& parameters,
                        int32_t windowKind, bool inFront, bool closeBox, bool visible, void*& window,
                        void*& terminal);

// ---- stand-in only ----
extern bool FailCreate;  // tests: make CreateEditTerminal fail

void ModuleInit();

}  // namespace EditUtility
