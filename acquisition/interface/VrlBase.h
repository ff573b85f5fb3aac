// VrlBase: the interface state that other modules read directly: channel
// counts, units per volt, voltage ranges, FIFO length, clock tick, the text
// of the last interface error and the remembered digital output word. The
// acquisition front (Vrl) sets them; defaults by InitModule.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace VrlBase {

// The acquisition interface kind.
using BoardType = uint8_t;
inline constexpr BoardType kVrl16 = 0;
inline constexpr BoardType kVrl18 = 1;
inline constexpr BoardType kVrl1600 = 2;  // Vrl1600 system, racks may be Mdk 1600
inline constexpr BoardType kMdk88 = 3;
inline constexpr BoardType kNoBoard = 4;

inline constexpr int32_t kDacCodes = 14;  // logical output codes 0..13
inline constexpr int32_t kAdcCodes = 22;  // logical input codes 0..21

extern double AdcUnitsPerVolt[kAdcCodes];  // 3200 each
extern double DacUnitsPerVolt[kDacCodes];  // 3200 each
extern double MaxInVolts, MinInVolts;      // 10.2396875, -10.24
extern double MaxOutVolts, MinOutVolts;    // 10.2396875, -10.24
extern int32_t NumberDacChannels;          // 4
extern int32_t NumberAdcChannels;          // 8
extern int32_t NumberDigOutChannels, NumberDigInChannels;  // 1, 1
extern double SecPerTick;                  // 1e-6
extern double MinSamplingTime;             // 5e-6
extern double MaxSamplingTime;             // 0.05
extern int32_t FIFOLength;                 // 16384
extern char ErrorText[256];                // text of the last interface error
extern uint16_t DigitalOutState;           // last word written to the main digital output (code 8)
extern bool WriteToTermIO;                 // error texts are echoed to the Notebook (TRUE)
extern bool SpinCursor;                    // blocking acquisitions animate the wait cursor (FALSE)

// The display name of a kind: "Vrl-16", "Vrl-18", "Mdk 1600", "Mdk 8+8",
// "No AD-Board"; any other kind appends "???" to what the text holds.
void ToInterfaceName(BoardType kind, Strings::Str text);

void InitModule();
void ModuleInit();

}  // namespace VrlBase
