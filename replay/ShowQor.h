// ShowQor: the patch-clamp amplifier's section of the Parameters window.
//
// The section shows the amplifier state stored with a target's series (the
// model-9/10 state record and the lock-in parameters beside it) in rows of
// the window's items at positions 756 to 927, writes the same fields as text
// lines to the window's output (Notebook, clipboard text or export file), and
// lists or copies the working state. A row at position n is the value item
// n, the title check box n + 1 (output flag n) and the line-end check box
// n + 2 (flag n + 1); the section's own check box is at 927 ("Titles" 928),
// "List with Traces" at 925 (flag 924).
#pragma once

#include <cstdint>

#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "records/Vivero.h"
#include "lockin/LockIn.h"

namespace ShowQor {

inline constexpr int32_t kFirst = 756, kLastRow = 921, kSection = 927, kTitles = 928, kWithTraces = 924;
inline constexpr int32_t kAmplifier = 756, kClampMode = 759, kVpipette = 762;

// Rows of height the section needs (21).
int32_t GetItems();
// Builds the rows: the first column at (x1, y1), the second at (x2, y2 + 4).
void FillAmplItems(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// The number rows become draggable numbers with their units.
void FillAmplDragItems();
void SetDefaultFlags();
// Enables the value items 756..921; the lock-in rows stay enabled.
void EnableItems(bool enable);
// The stored state of the target's series in the rows (the trace's
// amplifier at the trace level, else amplifier 1); FALSE when none is
// stored or it is no model-9/10 state.
bool AmplTarget(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, int32_t level);
// The stored state (all states of the series with all) as text lines; FALSE
// when none is stored or the export file could not be written.
bool OutputAmplState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, bool withTitles, bool all);
// The working state, with titles, in the Notebook; and as text on the
// clipboard (the Amplifier window's Copy).
void ListState();
void ToClipboard();
// "CLIP" or "NoClip" for the trace's clipped flag, then "-" and its
// amplifier index when it has one.
void DecodeAmplIndex(const Vivero::TraceRecord* trace, char* text, int32_t capacity);

// One state as a text line (the trace's recording mode names the clamp; nil
// without a trace; lockIn may be nil); FALSE when the export file failed.
[[nodiscard]] bool WriteState(const Amplifier::AmplifierState& state, const Vivero::TraceRecord* trace,
                const LockIn::LockInSeriesParams* lockIn, bool withTitles);

void ModuleInit();

}  // namespace ShowQor
