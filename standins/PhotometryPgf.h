// PhotometryPgf (stand-in): the Photometry/Imaging Parameters dialog that
// the template editor's "Photometry" and "Imaging" buttons open for the
// current channel. Stand-in until the photometry subsystem exists: the
// dialog opens (its title and the channel it edits are kept) and Cancel
// puts back the channel's photometry and imaging parameters as they were
// when it opened; it has no window and edits nothing itself.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"
#include "records/Stim.h"
#include "standins/PgfPanels.h"

namespace PhotometryPgf {

// TRUE while the dialog is open from the editor (cleared by Cancel or when
// the editor is active again).
extern bool InPgfExtension;
extern PgfPanels::Panel Panel;

// "Photometry/Imaging Parameters" for the editor's current channel;
// nothing without one.
void Show();
// Closes the dialog; the edited channel gets back its parameters.
void DoCancel();
void InitModule();

// ---- imaging parameters of a sequence (remote commands) ----
struct ImagingParams {
  double wavelength[3] = {};
  double startWait = 0.0;
  double exposure[3] = {};
  double readout = 0.0;
  double cycle = 0.0;
  bool adapt = false;
  int32_t cycles = 0, roiCount = 0, binning = 0, rows = 0;
};
// The readout time of a sequence without imaging channels.
inline constexpr double DefaultReadout = 0.005;
// The stand-in keeps the parameters per sequence (none: zero values and the
// default readout time); FALSE without a sequence.
bool GetImagingParameters(Stim::StimulationRecord* sequence, bool flag, ImagingParams& params);
// Stores the parameters unless `SetAnswer` is FALSE; the wavelengths-changed
// switch of the last call is kept in WavelengthsChanged.
bool SetImagingParameters(Stim::StimulationRecord* sequence, double wl1, double wl2, double wl3, double startWait,
                          double et1, double et2, double et3, double readout, double cycle, bool adapt,
                          int32_t cycles, int32_t roiCount, int32_t binning, int32_t rows, bool wavelengthsChanged,
                          bool flag);
extern bool SetAnswer;
extern bool WavelengthsChanged;
// Recorded as "PhotometryPgf::ExpandImaging <name>", answer `ExpandAnswer`.
bool ExpandImaging(Stim::StimulationRecord* sequence, Strings::Str message);
extern bool ExpandAnswer;
// Forgets the sequence's parameters; recorded as "PhotometryPgf::RemoveImaging <name>".
void RemoveImaging(Stim::StimulationRecord* sequence);
// Overlap readout (kept in OverlapReadout) and the camera's binning modes
// (labels in BinningLabels, count in BinningModes; 1 to 5 are kept).
void DoEnableOverlapReadout(bool on);
extern bool OverlapReadout;
void SetBinningLabel(int32_t index, const char* label, int32_t count);
void UpdateBinningModes(int32_t count);
extern std::string BinningLabels[5];
extern int32_t BinningModes;
// Back to the start values of everything above.
void ResetImaging();

}  // namespace PhotometryPgf
