// ChirpPgf: the "Chirpwave Parameters" pane of the stimulus template
// editor, in which the user edits the chirp block of the editor's current
// DA channel (mode, amplitude and its source, frequencies, min. points per
// cycle, chirps to skip, pre-chirp). It validates the channel with
// Chirp::CheckChannel and the sequence with the editor's validator, and
// offers to adapt the stimulus when either refuses. Cancel puts the
// sequence back as it was at opening: the chirp block, the output's option
// bits and the repairs of an adapted stimulus.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "ui/dialogs/DialogTypes.h"

namespace ChirpPgf {

inline constexpr int32_t kItems = 20;
enum Item : int32_t {
  kDone = 1,
  kCancel,
  kChecking,
  kMode,
  kStartFreq,
  kStartFreqShow,
  kEndFreq,
  kEndFreqShow,
  kMinPoints,
  kAmplitude,
  kAmplSource,
  kSkip,
  kPreChirp,
  kSegPoints,
  kStartFreqH,
  kEndFreqH,
  kMinPointsH,
  kAmplitudeH,
  kSkipH,
  kSegPointsH,
};

// The chirp block as it was when the pane opened.
struct ChirpParams {
  double Amplitude, StartFreq, EndFreq, MinPoints;
  int32_t Skip;
  uint8_t Mode, PreChirp, AmplSource;
};

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];
// TRUE from opening until Cancel, or until the editor is active again.
extern bool InPgfExtension;
extern Stim::StimulationRecord* TheSequence;
extern Stim::ChannelRecord* TheDASource;
extern int32_t SegmentPoints;
extern ChirpParams OldChirpParams;
extern bool ShowingReplaySeq;
extern double BlinkTime;
// The "Checking" switch.
extern bool CheckingOn;

// Opens the pane for the editor's current channel.
void PgfExtension();
// Creates the pane once; TRUE when it exists.
bool InitDialog();
// Restores the block and the sequence saved at opening (when open), clears
// the flag, hides.
void DoCancel();
void HandleDone();
// The item procedures (also reachable from tests through the items).
void DoSetChirpMode();
void SetChirpMode();
void SetMinPoints();
void UpdateMinPoints();
void SetAmplitude();
void UpdateAmplitude();
void SetAmplSource();
void DoValidate();
[[nodiscard]] bool Validate(bool adapt);
// TRUE refuses the item (the pane's check before any item acts).
bool ScanItems(int32_t item);
void AfterFilterEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
bool HideDialog(int32_t item);
bool BroadcastCall(int32_t message);
// Checking may run: not a replayed template and the pool not read-only.
bool AllowChecking();

void InitModule();
void Shutdown();
// Hands the chirp panel to the template editor (PgfDialog::SetPanelProcs);
// ModuleInit does it.
void InstallPanel();
void ModuleInit();

}  // namespace ChirpPgf
