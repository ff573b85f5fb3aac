// Photometry (stand-in): the photometry and imaging names that the channel
// lists and trace names use. Stand-in until photometry and imaging exist;
// the names follow that subsystem's rule.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Photometry {

// "Photo_W1", "Photo_W2", "Photo_W3", "Photo_R", "Photo_Ca" for kinds 1 to
// 5, "Image_W1" .. "Image_Ca" for 11 to 15; higher kinds repeat in steps of
// 5; other kinds "-".
void GetName(int32_t kind, Strings::Str text);

void ModuleInit();

}  // namespace Photometry
