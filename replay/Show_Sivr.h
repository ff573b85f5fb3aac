// Show_Sivr: the two-electrode clamp's section of the Parameters window.
//
// The same item positions, title, "List with Traces" check box and output
// rules as the patch-clamp section (ShowQor); the rows show the
// two-electrode clamp's state stored with the series (always state 1).
#pragma once

#include <cstdint>

#include "records/Vivero.h"
#include "amplifier/control/SvTypes.h"

namespace Show_Sivr {

int32_t GetItems();  // 20
// The first column at (x1, y1), the second at (x2, y2 + 4), a third with
// the calibration date and serial number at (2 x2 - x1, y2 + 4).
void FillAmplItems(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void FillAmplDragItems();
void SetDefaultFlags();
// Every value item 756..921.
void EnableItems(bool enable);
// State 1 of the target's series in the rows; FALSE when none is stored or
// it is no two-electrode state ("--" and the clamp mode only).
bool AmplTarget(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, int32_t level);
bool OutputAmplState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, bool withTitles, bool all);
void ListState();
void ToClipboard();
// "HV" when the high-voltage flag of the series' state 1 is set, else "No_HV".
void DecodeAmplIndex(Vivero::SeriesRecord* target, char* text, int32_t capacity);

// The state as a text line (the trace's recording mode names the clamp, nil:
// the state's own flags); FALSE when the export file failed.
[[nodiscard]] bool WriteState(const SvTypes::SvStateRecord* state, const Vivero::TraceRecord* trace);

void ModuleInit();

}  // namespace Show_Sivr
