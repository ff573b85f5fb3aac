// From the configured starts' table (ConfiguredStart_test.cpp), for the other
// tests that start the rig from its settings and cell files: the samples of a
// trace as the experiment's files hold them, and a start run in a process of
// its own.
#pragma once

#include <functional>
#include <vector>

#include "records/Vivero.h"

namespace configuredstart {
std::vector<double> StoredSamples(const Vivero::TraceRecord* trace);
void InAProcessOfItsOwn(const std::function<void()>& body);
}  // namespace configuredstart
