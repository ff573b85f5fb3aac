// BravikQor9: the procedures behind the Amplifier window's controls. Here:
// the choice of a gain entry in the gain list.
//
// The gain list holds three ranges of seven entries (index = range * 7 +
// gain index) with "-" separators at 6 and 13. A chosen entry that cannot be
// applied (disabled, or a separator) is replaced by the next usable entry in
// the direction of the step, the search turning back towards the starting
// side; it never yields a separator or an index outside the list.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace BravikQor9 {

inline constexpr int32_t kGainItem = 138;

// The entry (0-based) to apply for the chosen entry of list item 138, or -1
// when the list offers no usable entry (the present gain then stays).
int32_t FindGainEntry(DialogTypes::DialogRecord& dialog, int32_t chosen, bool up);
// The list value one step up or down from value, kept inside the list.
int32_t StepGainValue(DialogTypes::DialogRecord& dialog, int32_t value, bool up);

}  // namespace BravikQor9
