// Stand-in; see Photometry.h.
#include "standins/Photometry.h"

#include <string>

namespace Photometry {

void GetName(int32_t kind, Strings::Str text) {
  static const char* const kTails[5] = {"W1", "W2", "W3", "R", "Ca"};
  if (kind >= 1 && kind <= 5) {
    Strings::AssignStd(text, std::string("Photo_") + kTails[kind - 1]);
  } else if (kind >= 11) {
    Strings::AssignStd(text, std::string("Image_") + kTails[(kind - 11) % 5]);
  } else {
    Strings::Assign(text, "-");
  }
}

void ModuleInit() {}

}  // namespace Photometry
