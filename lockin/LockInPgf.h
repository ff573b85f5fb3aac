// LockInPgf: the "Sinewave Parameters" / "Squarewave Parameters" panel that
// the template editor's "Sine Wave" and "Square Wave" buttons open for the
// editor's current channel. It chooses how the channel uses the wave
// (simple wave with the common frequency, simple wave with its own
// frequency, or the lock-in stimulus), edits frequency, amplitudes, duration
// factor, base increment and the lock-in's analysis values, and keeps the
// sequence consistent: in lock-in mode a cycle holds a whole number of
// samples (the sample interval is adapted), segments shorter than a cycle
// are lengthened and the lock-in timing check runs. A change whose checks
// fail (a question about the timing answered "Cancel") is undone whole:
// cycle, durations and sample interval as before it. Cancel puts back the
// channel fields the panel edits and the durations and sample interval it
// adapted. The panel checks that its channel is still one of its sequence
// before it touches it, and closes when the editor deleted either.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "ui/dialogs/DialogTypes.h"

namespace LockInPgf {

inline constexpr int32_t kItems = 29;
enum Item : int32_t {
  kDone = 1,
  kCancel = 2,
  kChecking = 3,
  kWaveMode = 4,
  kReqFreq = 5,
  kActualFreq = 6,
  kTotalCycles = 7,
  kPoints = 8,
  kPosAmpl = 9,
  kPosSource = 10,
  kNegAmpl = 11,
  kNegSource = 12,
  kBaseIncr = 13,
  kDurFactor = 14,
  kSkip = 15,
  kAverage = 16,
  kVChannel = 17,
  kVRev = 18,
  kSkipH = 19,
  kAverageH = 20,
  kVRevH = 21,
  kReqFreqH = 22,
  kActualFreqH = 23,
  kTotalCyclesH = 24,
  kPointsH = 25,
  kPosAmplH = 26,
  kNegAmplH = 27,
  kBaseIncrH = 28,
  kDurFactorH = 29,
};

// The channel fields the panel edits, as they were when it opened.
struct LockInParams {
  double VReversal, SineCycle, SineAmpl, SquareCycle, SquarePosAmpl, SquareNegAmpl, BaseIncr, DurFactor;
  int32_t SkipCycles, AverageCycles, VChannel;
  uint8_t SineMode, SineSource, SquareMode, SquarePosSource, SquareNegSource;
};

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];
// TRUE from the opening until Cancel, or until the editor is active again.
extern bool InPgfExtension;
extern Stim::StimulationRecord* TheSequence;
extern Stim::ChannelRecord* TheDASource;
extern bool IsSquareWave;
extern int32_t LockInCount;
extern bool ShowingReplaySeq;
extern LockInParams OldLockInParams;
extern double BlinkTime;
// The values the panel shows of its own.
extern bool CheckingOn;
extern uint8_t WaveEntry;
extern double RequestedFreq, ActualFreq, PosAmpl, NegAmpl;
extern int32_t PointsPerCycle, TotalCycles;

// The editor's buttons.
void SineExtension();
void SquareExtension();
// Opens the panel for the editor's current channel; FALSE when refused.
[[nodiscard]] bool PgfExtension(bool square);
// Creates the panel on first use; TRUE when it exists.
bool InitDialog();
// Cancel (also the editor closing): the channel's fields come back.
void DoCancel();
void HandleDone();

// ---- derived values ----
bool UseSineParameters();
// The cycle the panel edits (SineCycle or SquareCycle).
double GetCycle();
// Whole cycles of the channel's segments in lock-in mode, else 0.
int32_t NumberOfCycles();
bool AllowChecking();

// ---- procedures behind the items ----
void SetSineMode(bool changed);
void UpdateSineMode();
void DoSetSineMode();
void UpdateParams(bool changed);
void DoUpdateParams();
void ComputeParams(bool changed);
void CheckCycleLength();
void UpdateSampleInterval();
bool CheckSampleInterval();
void AdjustAmplitudeMode(int32_t item, int32_t labelItem, const char* label);
void SetPosAmpl();
void UpdatePosAmpl();
void SetNegAmpl();
void UpdateNegAmpl();
void SetDurationFactor();
void SetPosSource();
void SetNegSource();
void SetAverage();
// The panel's check before an item acts; TRUE refuses.
bool ScanItems(int32_t item);
void AfterFilterEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
bool HideDialog(int32_t item);
bool BroadcastCall(int32_t message);

void InitModule();
void Shutdown();
// Hands the sine and square waves' panel to the template editor (PgfDialog::SetPanelProcs);
// ModuleInit does it.
void InstallPanel();
void ModuleInit();

}  // namespace LockInPgf
