// TraceProperty: the "Trace Properties" dialog and the per-trace-count
// display properties it edits (the settings' DrawKind and TBufScale).
//
// DrawKind bits: 0 show, 2 vectors, 3 centre on load, 4..9 marker (point,
// plus, star, diamond, cross, square; at most one set), 10 reference-series
// correction, 11..13 the trace buffer (1..4) subtracted on loading; bit 1
// and bits 14, 15 are kept as they are. TBufScale per trace buffer: 0 its
// own scaling, k the scaling of trace count k.
//
// Items (numbers fixed; rows for t = 1..ShownTraces and 33..36):
//   1 "Done", 2 "Repaint", 3..8 the "Extend" buttons of the columns Show,
//   Vectors, marker, Center, Ref. Series Corr., trace buffer;
//   8 + t "Show", 44 + t "Vectors", 80 + t the marker list,
//   116 + t "Ref. Series Corr.", 148 + t "Center", 180 + t the trace-buffer
//   list (t <= 32), 212 + i the scaling list of buffer i = 1..4,
//   216 + t the row's name, 253 "Copy 1. to all", 254 the window list.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace TraceProperty {

inline constexpr int32_t ItemCount = 254;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[ItemCount + 1];
// A row changed since the last repaint.
extern bool ParamsModified;

// Builds the dialog (hidden); false after "Trace properties dialog not
// initialized!".
[[nodiscard]] bool Initialize();
// Fills the items from the settings and brings the dialog to the front.
void Show();
void Shutdown();
void InitModule();

// Bits 11..13 of DrawKind[traceCount]: the trace buffer subtracted when the
// trace count is loaded (0 none); 0 outside 0..36.
int32_t TBufferCorrIndex(int32_t traceCount);
// Every trace buffer whose TBufScale names a trace count takes that count's
// six scaling values (fixed range, display gain and offset, automatic gain
// and offset).
void SyncTBufScale();
// Applies the rows: buffers' scaling, vectors for rows shown with neither
// vectors nor marker, the first shown trace; then the display is redrawn.
void Repaint();

void ModuleInit();

}  // namespace TraceProperty
