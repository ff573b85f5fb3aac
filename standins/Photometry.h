// Photometry (stand-in): the Photometry/Imaging window's procedures, which
// are not built yet. Everything else of the module is real
// (photometry/Photometry.h, which includes this header).
#pragma once

namespace Photometry {

// The Photometry window to the front, and photometry off; each call is
// recorded in StandinCalls.
void Configure();
void Deactivate();

}  // namespace Photometry
