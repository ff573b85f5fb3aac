// LockInPgf (stand-in): see LockInPgf.h.
#include "standins/LockInPgf.h"

#include "ui/windows/Alert.h"

namespace LockInPgf {

// Opens one shared panel for either the sine or the square parameters and can undo edits made
// meanwhile. Opening goes through PgfPanels, whose Panel keeps the channel's earlier state in
// `before`; DoCancel copies the lock-in fields back from it and closes the panel.
bool InPgfExtension = false;
bool IsSquareWave = false;
PgfPanels::Panel Panel{};

namespace {

void OpenPanel(bool square) {
  // Both flags are set only after a successful opening, so a failed attempt leaves them as they
  // were.
  if (!PgfPanels::Open(Panel, square ? "Squarewave Parameters" : "Sinewave Parameters")) {
    Alert::OK("No valid channel is selected.");
    return;
  }
  IsSquareWave = square;
  InPgfExtension = true;
}

}  // namespace

void SineExtension() { OpenPanel(false); }
void SquareExtension() { OpenPanel(true); }

void DoCancel() {
  if (!Panel.open) return;
  if (Stim::ChannelRecord* c = PgfPanels::Edited(Panel)) {
    // Copied field by field so that changes to the channel's other fields survive the cancel.
    const Stim::ChannelRecord& b = Panel.before;
    c->LockInVReversal = b.LockInVReversal;
    c->SineCycle = b.SineCycle;
    c->SineAmplitude = b.SineAmplitude;
    c->SquareCycle = b.SquareCycle;
    c->SquarePosAmplitude = b.SquarePosAmplitude;
    c->SquareNegAmplitude = b.SquareNegAmplitude;
    c->SquareStep = b.SquareStep;
    c->SquareDurFactor = b.SquareDurFactor;
    c->LockInSkip = b.LockInSkip;
    c->LockInAverage = b.LockInAverage;
    c->LockInVChannel = b.LockInVChannel;
    c->SineKind = b.SineKind;
    c->SineAmplSource = b.SineAmplSource;
    c->SquareKind = b.SquareKind;
    c->SquarePosSource = b.SquarePosSource;
    c->SquareNegSource = b.SquareNegSource;
  }
  // Comes after the copying, which still needs the panel's saved state. It also runs when no
  // edited channel is found.
  PgfPanels::Close(Panel);
  InPgfExtension = false;
}

void InitModule() {
  PgfPanels::Close(Panel);
  InPgfExtension = false;
  IsSquareWave = false;
}

}  // namespace LockInPgf
