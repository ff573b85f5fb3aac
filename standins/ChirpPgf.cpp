// ChirpPgf (stand-in): see ChirpPgf.h.
#include "standins/ChirpPgf.h"

namespace ChirpPgf {

// Opens the chirp parameter pane and takes back its edits on Cancel. DoCancel restores from
// Panel.before, so it must do so before closing the pane; InitModule closes without restoring.
bool InPgfExtension = false;
PgfPanels::Panel Panel{};

void PgfExtension() {
  if (PgfPanels::Open(Panel, "Chirpwave Parameters")) InPgfExtension = true;
}

void DoCancel() {
  if (!Panel.open) return;
  if (Stim::ChannelRecord* c = PgfPanels::Edited(Panel)) {
    // Only chirp fields are copied back, so other changes to the channel stay.
    const Stim::ChannelRecord& b = Panel.before;
    c->ChirpAmplitude = b.ChirpAmplitude;
    c->ChirpStartFreq = b.ChirpStartFreq;
    c->ChirpEndFreq = b.ChirpEndFreq;
    c->ChirpMinPoints = b.ChirpMinPoints;
    c->ChirpSkip = b.ChirpSkip;
    c->ChirpKind = b.ChirpKind;
    c->PreChirp = b.PreChirp;
    c->ChirpAmplSource = b.ChirpAmplSource;
  }
  PgfPanels::Close(Panel);
  InPgfExtension = false;
}

void InitModule() {
  PgfPanels::Close(Panel);
  InPgfExtension = false;
}

}  // namespace ChirpPgf
