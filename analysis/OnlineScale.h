// OnlineScale: the "Scale Properties" dialog, which edits the X and Y axis
// scalings, the title, the normalisation and the sorting of the active
// graph of the active method, and writes them back only on Done. For a
// read-only analysis every item that edits (the normalisation and the
// sorting too) refuses to act with a Notebook warning, and Done writes
// nothing.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace OnlineScale {

extern DialogTypes::DialogRecord Dialog;
// The graph being edited, fixed when the dialog opens.
extern OnlineGraphRecord* TheGraph;

// Items (X, Y where there are two).
inline constexpr int32_t kDone = 1, kCancel = 2, kHeader = 3, kXUnit = 7, kYUnit = 8, kXNice = 10, kYNice = 11,
                         kXLabel = 13, kYLabel = 14, kNormalize = 16, kSort = 18, kXCentered = 20, kYCentered = 21,
                         kXIncludeZero = 23, kYIncludeZero = 24, kXZeroLine = 26, kYZeroLine = 27, kXLevel = 29,
                         kYLevel = 30, kXType = 32, kYType = 33, kXTics = 35, kYTics = 36, kXGrid = 40,
                         kXGridFactor = 41, kYGrid = 42, kYGridFactor = 43;

bool InitDialog();
// Opens the dialog for the active graph; FALSE when it cannot be made or
// brought to the front.
[[nodiscard]] bool SetScaleProperties();
void Shutdown();
// Closes the dialog, without writing, when the graph it edits lies in the
// method record about to be freed (nullptr: every method record goes, as
// when the whole pool is replaced).
void MethodGoing(const OnlineMethodRecord* method);
void InitModule();
void ModuleInit();

}  // namespace OnlineScale
