// Stand-in; see Photometry.h (the Photometry/Imaging window).
#include "standins/Photometry.h"

#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "standins/StandinCalls.h"

namespace Photometry {

void Configure() { StandinCalls::Record("Photometry::Configure"); }
void Deactivate() {
  StandinCalls::Record("Photometry::Deactivate");
  PhotometryPgf::Shutdown();
  ShutdownLink();
}

}  // namespace Photometry
