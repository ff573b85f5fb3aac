// LockInDialog: the "LockIn Configuration" window (dialog name "LockIn",
// ID-name "L") and its commands. Most items are bound to a field of the
// lock-in settings (LockInCalc::LockInPtr) and change it at once; the
// others choose the lock-in and calibration modes, start the measured
// calibration or the piecewise-linear phase run, and recompute the lock-in
// of the marked targets of the Replay tree ("Compute LockIn of Marked
// Targets", "Compute CV + GP from Real + Imag. Trace").
//
// Two layouts: the full one (502 wide, 275 high plus 14 per amplifier and 5
// when the multi-amplifier unit has more than one) with the extended field
// set of program kinds 0 and 1, and the reduced one (256 x 350) of kinds 2
// and 3, whose mode list only offers "Off" and "On" (Basic Spectroscopy).
// Item numbers the reduced layout leaves out stay undefined.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace ProtBase {
struct EventRecord;
}
namespace Vivero {
struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero
namespace Stim {
struct StimulationRecord;
}

namespace LockInDialog {

inline constexpr int32_t kItems = 81;
enum Item : int32_t {
  kWindowSwitch = 1,
  kSetDefaults = 2,
  kMode = 3,
  kModeH = 4,
  kPhase180 = 5,
  kPhase360 = 6,
  kModeBack = 7,
  kCalib = 8,
  kCalibH = 9,
  kPhaseShift = 10,
  kPhaseShiftH = 11,
  kAttenuation = 12,
  kAttenuationH = 13,
  kParent = 14,
  kParentH = 15,
  kPLCompute = 16,
  kPLPhase = 17,
  kPLPhaseH = 18,
  kCalibSeq = 19,
  kCalibSeqH = 20,
  kPerformCalib = 21,
  kWrite = 22,
  kFirstAmplifier = 23,  // 23 .. 22 + n
  kAmplSetH = 31,
  kYRealY = 32,  // 32..44: the Y-range fields
  kYImagY, kYAdmitY, kYRealZ, kYImagZ, kYImpZ, kYPhase, kYCM, kYGM, kYGS, kYDC, kYCV, kYGP,
  kVrev = 45,
  kSetVrev = 46,
  kSkip = 47,
  kSetSkip = 48,
  kAverage = 49,
  kAverageH = 50,
  kYRealYH = 51,  // 51..63: the Y-range labels
  kYRangeBack = 64,
  kCreateRealY = 65,
  kCreateImagY, kCreateAdmitY, kCreateRealZ, kCreateImagZ, kCreateImpZ, kCreatePhase, kCreateCM, kCreateGM,
  kCreateGS, kCreateDC, kCreateAvg, kCreateCV, kCreateGP,
  kCompute = 79,
  kComputeCV = 80,
  kOfflineH = 81,
};

extern DialogTypes::ItemVector ItemVector[kItems + 1];
extern int32_t DialogHeight;
// TRUE while an offline computation makes only the CV and GP traces.
extern bool ComputeCVOnly;
// What the mode and parent-trace lists and the amplifier boxes show; their
// update procedures derive them from the settings.
extern uint8_t ModeEntry;
extern uint8_t ParentEntry;
extern bool AmplifierBox[8];

// ---- the window ----
void InitModule();
// Creates the window; TRUE on success.
bool Initialize();
// The user's request to see the window (refused while the lock-in option is
// off or an acquisition runs).
void Configure();
// Hides the window; always TRUE (also its close procedure).
bool HideDialog(int32_t item);
// Shows the window again after a calibration or PL-phase run.
void BringToFront();
void Shutdown();
// Sets the manual phase shift (degrees) and attenuation, redrawing the
// fields that changed (a NaN always counts as a change).
void UpdateManualCorrection(double phaseShift, double attenuation);
// The enabling rules of the window.
void EnableItems();
void EnableExternalCalibration();
void EnableParentTrace();

// ---- item procedures ----
void CheckMode();
void UpdateMode();
void DoUpdatePhaseRange();
void SetDefaults();
void DoInternalCalibration();
void DoExternalCalibration();
void DoSetPLPhase();
void SetExtPhase();
void CheckStimName();
// The calibration sequence named in the settings; with `alerts` the
// refusals are shown.
bool ValidCalibSeries(Stim::StimulationRecord*& sequence, bool alerts);
void SetParentTrace();
void UpdateParentTrace();
void SetAmplSet();
void UpdateAmplSet();

// ---- the offline computation of the marked targets ----
void ComputeMarked();
void ComputeCVMarked();
void DoComputeMarked(bool cvOnly);
bool ComputeRoot();
bool ComputeGroup(Vivero::GroupRecord* group, void* flag);
bool ComputeSeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, void* flag);
bool ComputeSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, void* flag);
bool ComputeTrace(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                  Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation);
bool DoComputeSeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, void* flag);
bool DoComputeSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                    void* flag);
// For a series recorded by an impedance-spectroscopy event with its
// calibration table option ("Table"), in Basic Spectroscopy: sets the manual
// correction of the table row for the frequency of `sweep`. TRUE when it
// applies.
[[nodiscard]] bool LoadManualCalib(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                                   ProtBase::EventRecord& event);
// The method event a series was recorded with (the data file's method
// store: MethodProcs::MethodeTagToEvent); replaceable for tests.
using MethodEventProc = bool (*)(const Vivero::SeriesRecord* series, ProtBase::EventRecord* event);
extern MethodEventProc MethodEventOf;

void ModuleInit();

}  // namespace LockInDialog
