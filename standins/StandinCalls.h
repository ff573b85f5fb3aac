// StandinCalls (stand-in support): the log into which the stand-ins of the
// amplifier drivers and windows record the calls they receive, so that tests
// can see which driver a facade operation reached. Stand-in until those
// subsystems exist.
#pragma once

#include <string>
#include <vector>

namespace StandinCalls {

// Appends "Module::Operation" (or any text) to the log.
void Record(const char* call);
const std::vector<std::string>& Log();
void Clear();
// The log as one text, entries separated by blanks.
std::string Joined();

}  // namespace StandinCalls
