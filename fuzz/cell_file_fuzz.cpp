// The simulated rig's cell file, as "-SIMULATE" reads it over the default
// cells. A text the reader refuses leaves the cells as they were, byte for
// byte, and names its line; a text it takes gives finite values only and a
// probe of 0 or above.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "sim/start/SimCellFile.h"

namespace {

// The values a cell file sets, in one list.
std::vector<double> Values(const SimCellFile::Cells& c) {
  std::vector<double> v;
  for (const AmplCell::Params* p : {&c.patch, &c.electrochemical, &c.secondRack}) {
    v.insert(v.end(), {p->rSeal, p->rAccess, p->cMembrane, p->rMembrane, p->cPipette, p->tauPipette, p->cSlow2,
                       p->rSlow2, p->pipetteOffset, p->noise, p->calibrationResistor, p->eoc,
                       p->onCell ? 1.0 : 0.0});
  }
  v.insert(v.end(), {static_cast<double>(c.clamp.electrodes), c.clamp.rcel, c.clamp.rpel, c.clamp.rm,
                     static_cast<double>(c.probe), c.secondRackGiven ? 1.0 : 0.0});
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SimCellFile::Cells cells;
  const SimCellFile::Cells before = cells;
  std::string error;
  if (!SimCellFile::Parse(text, cells, error)) {
    if (Values(cells) != Values(before)) std::abort();  // a refused file changed a cell
    if (error.rfind("line ", 0) != 0) std::abort();                      // the message names the line
    return 0;
  }
  for (double v : Values(cells)) {
    if (!std::isfinite(v)) std::abort();
  }
  if (cells.probe < 0) std::abort();
  return 0;
}
