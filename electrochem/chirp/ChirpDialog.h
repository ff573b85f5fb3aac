// ChirpDialog: the "Spectroscopy" window ("Spectroscopy Configuration"),
// where the chirp analysis settings (Chirp::ChirpSettings) are edited and
// the spectra of the marked targets of the data tree are computed offline.
// Every setting item is bound to its field: a change takes effect at once.
#pragma once

#include <cstdint>

#include "records/Vivero.h"
#include "ui/dialogs/DialogTypes.h"

namespace ChirpDialog {

inline constexpr int32_t kItems = 40;
enum Item : int32_t {
  kWindowSwitch = 1,
  kCompute,
  kParent,
  kParentH,
  kCorrection,
  kCorrectionH,
  kInputSource,
  kInputSourceH,
  kRefCorrection,
  kRefUseMeasured,
  kRefUseResistor,
  kRefResistor,
  kLogCompression,
  kLogCompFactor,
  kLogCompFactorH,
  kRefCorrectionH,
  kYRangeFirst = 17,  // 17..23: the seven Y ranges
  kYRangeHFirst = 24,  // 24..30: their labels
  kYRangeBack = 31,
  kCreateFirst = 32,  // 32..39: AdmitY, Phase, RealY, ImagY, RealZ, ImagZ, ImpZ, Avg
  kOfflineH = 40,
};

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];

bool Open();
bool Initialize();
void Configure();
void Hide();
void Shutdown();
void InitModule();

// Item procedures.
void SetParentTrace();
void UpdateParentTrace();
void SetCorrectionTrace();
void UpdateCorrectionTrace();
void SetRefCorrection();
void SetLogCompression();
// The offline computation over the marked targets.
void ComputeMarked();
bool ComputeSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, void* flag);
bool ComputeSeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, void* flag);
bool ComputeGroup(Vivero::GroupRecord* group, void* flag);

// What the list items show (0-based entries).
extern uint8_t ParentEntry;
extern uint8_t CorrectionEntry;

void ModuleInit();

}  // namespace ChirpDialog
