// PgfIcons: the draw procedures of the template editor's computed items:
// the times of a sweep (day, clock and plain forms), the names of a
// channel's stimulus-to-DA options, and the sampling interval and filter
// factor with the frequencies they give. Each writes the item's text and
// draws it framed. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace PgfIcons {

// The text of a duration: from just above one day "ddd" "d hh" "h mm" "m"
// (12 characters, days blank-padded), above 100 s the clock time with
// tenths, else `plain`.
std::string TimeText(double seconds, const std::string& plain);
// The names of the set options of a stimulus-to-DA set.
std::string StimToDacText(uint16_t flags);
// `number` with the frequency 1 / seconds appended: "  ", the engineering
// form, its blank made "(" and "Hz)" after it.
std::string WithFrequency(const std::string& number, double hertz);

// Draw procedures (items 291, 294, 297; row items 12; 143; 160).
void DrawTime(int32_t item);
void DrawStimToDacID(int32_t item);
void DrawSampleInterval(int32_t item);
void DrawFilterFactor(int32_t item);

void ModuleInit();

}  // namespace PgfIcons
