// BravikQ9Init: the Amplifier window's size and the per-board lists of the
// test-DA-to-stimulus path.
//
// The full ("Show All") size depends on the amplifier kind and, for the
// model-9/10 line, on the board count and the optional groups of the layout.
// A window is created with that size unless a size stored for the same
// amplifier exists.
#pragma once

#include <cstdint>

#include "amplifier/q9window/BravikFillQ9.h"
#include "ui/dialogs/DialogTypes.h"

namespace BravikQ9Init {

struct Size {
  int32_t width = 0, height = 0;
};

// The full window size for the amplifier kind. The two-electrode clamp
// (kind 3) takes its size from its own layout: the answer is 0 x 0 then.
Size ZoomSize(const BravikFillQ9::Inputs& in);

// The size to create the window with. A stored size counts only when the
// configuration is not at its defaults and the stored size belongs to the
// same amplifier; a stored height or width of 0 or less then falls back to
// the computed one.
Size CreationSize(const Size& zoom, bool atDefaults, bool sameAmplifier, int32_t storedWidth, int32_t storedHeight);

// The entries of one board's test-DA-to-stimulus list (board 0..7): "DA-?"
// names the test DA when the board has no state.
struct TestDacEntries {
  char entries[5][48];
};
TestDacEntries TestDacToStimEntries(int32_t board);
// Builds that list into item 21 + board of the dialog.
void CreateTestDacToStimItem(DialogTypes::DialogRecord& dialog, int32_t board);

void ModuleInit();

}  // namespace BravikQ9Init
