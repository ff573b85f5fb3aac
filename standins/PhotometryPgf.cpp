// PhotometryPgf (stand-in): see PhotometryPgf.h.
#include "standins/PhotometryPgf.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "standins/StandinCalls.h"

namespace PhotometryPgf {

// Runs the photometry and imaging panel on top of PgfPanels: Show opens it for the editor's
// current channel, and DoCancel undoes the edits and closes it. InPgfExtension is set only when
// opening succeeds and drops again on cancel or InitModule.
bool InPgfExtension = false;
PgfPanels::Panel Panel{};

void Show() {
  if (PgfPanels::Open(Panel, "Photometry/Imaging Parameters")) InPgfExtension = true;
}

void DoCancel() {
  if (!Panel.open) return;
  // When the channel is gone, Edited returns nil: nothing is restored, but the panel still closes.
  if (Stim::ChannelRecord* c = PgfPanels::Edited(Panel)) {
    const Stim::ChannelRecord& b = Panel.before;
    // Just these six fields go back, so changes made elsewhere in the channel while the panel was
    // open survive.
    c->PhotoCycles = b.PhotoCycles;
    c->PhotoCycleSegments = b.PhotoCycleSegments;
    c->PhotoAdaptLength = b.PhotoAdaptLength;
    c->RoiCount = b.RoiCount;
    c->ImagingBinning = b.ImagingBinning;
    c->ImagingRows = b.ImagingRows;
  }
  PgfPanels::Close(Panel);
  InPgfExtension = false;
}

void InitModule() {
  PgfPanels::Close(Panel);
  InPgfExtension = false;
}

}  // namespace PhotometryPgf
