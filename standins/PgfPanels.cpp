// PgfPanels (stand-in support): see PgfPanels.h.
#include "standins/PgfPanels.h"

#include <cstring>

#include "base/Strings.h"
#include "records/Tree.h"
#include "stimulus/PgfDialog.h"

namespace PgfPanels {

// Tracks which channel a parameter panel edits and keeps a snapshot of it for undoing. Open takes
// a new snapshot only when the panel was closed or the editor has moved to another channel or
// sequence, so reopening for the same channel keeps the first state. Edited must be asked before
// writing through the stored channel, and Close forgets both pointers but leaves the snapshot
// bytes in place.
bool Open(Panel& panel, const char* title) {
  Stim::StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  Stim::ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr) return false;
  if (!panel.open || panel.channel != channel || panel.sequence != sequence) {
    panel.sequence = sequence;
    panel.channel = channel;
    std::memcpy(static_cast<void*>(&panel.before), channel, sizeof panel.before);
  }
  Strings::Assign(panel.title, Strings::CStr::Z(title));
  panel.open = true;
  return true;
}

Stim::ChannelRecord* Edited(const Panel& panel) {
  // The stored sequence is compared by address before its entries are walked, so one the editor no
  // longer shows is not followed.
  if (!panel.open || panel.sequence == nullptr || panel.sequence != PgfDialog::GetCurrentSequence()) return nullptr;
  for (int32_t n = 1; n <= Tree::Entries(panel.sequence); ++n)
    if (Tree::Get(panel.sequence, n) == panel.channel) return panel.channel;
  return nullptr;
}

void Close(Panel& panel) {
  panel.open = false;
  panel.sequence = nullptr;
  panel.channel = nullptr;
}

}  // namespace PgfPanels
