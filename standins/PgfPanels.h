// PgfPanels (stand-in support): what the parameter panels that the template
// editor opens for its current channel share while their subsystems are not
// built (photometry and imaging): a
// panel is open or not, carries its title and keeps a copy of the edited
// channel taken when it opened, from which Cancel puts back the fields that
// panel edits.
#pragma once

#include "records/Stim.h"

namespace PgfPanels {

struct Panel {
  bool open;
  char title[40];
  Stim::StimulationRecord* sequence;
  Stim::ChannelRecord* channel;
  Stim::ChannelRecord before;  // the channel as the panel found it
};

// Opens the panel with `title` for the editor's current channel; the copy
// is taken anew unless the panel is already open for that channel. FALSE
// (and nothing changes) without a current channel.
bool Open(Panel& panel, const char* title);
// The channel the panel edits while it is still a channel of the sequence
// the editor shows; nil once that sequence or channel is gone.
Stim::ChannelRecord* Edited(const Panel& panel);
void Close(Panel& panel);

}  // namespace PgfPanels
