// PhotometryPgf (stand-in): see PhotometryPgf.h.
#include "standins/PhotometryPgf.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "standins/StandinCalls.h"

namespace PhotometryPgf {

bool InPgfExtension = false;
PgfPanels::Panel Panel{};

void Show() {
  if (PgfPanels::Open(Panel, "Photometry/Imaging Parameters")) InPgfExtension = true;
}

void DoCancel() {
  if (!Panel.open) return;
  if (Stim::ChannelRecord* c = PgfPanels::Edited(Panel)) {
    const Stim::ChannelRecord& b = Panel.before;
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

// ---- imaging parameters ----

namespace {
std::map<const Stim::StimulationRecord*, ImagingParams>& Params() {
  static std::map<const Stim::StimulationRecord*, ImagingParams> params;
  return params;
}
std::string NameOf(const Stim::StimulationRecord* sequence) {
  return std::string(sequence->EntryName, strnlen(sequence->EntryName, sizeof sequence->EntryName));
}
}  // namespace

bool SetAnswer = true;
bool WavelengthsChanged = false;
bool ExpandAnswer = true;
bool OverlapReadout = false;
std::string BinningLabels[5];
int32_t BinningModes = 1;

bool GetImagingParameters(Stim::StimulationRecord* sequence, bool /*flag*/, ImagingParams& params) {
  if (sequence == nullptr) return false;
  const auto it = Params().find(sequence);
  params = it != Params().end() ? it->second : ImagingParams{};
  if (it == Params().end()) params.readout = DefaultReadout;
  return true;
}

bool SetImagingParameters(Stim::StimulationRecord* sequence, double wl1, double wl2, double wl3, double startWait,
                          double et1, double et2, double et3, double readout, double cycle, bool adapt,
                          int32_t cycles, int32_t roiCount, int32_t binning, int32_t rows, bool wavelengthsChanged,
                          bool /*flag*/) {
  WavelengthsChanged = wavelengthsChanged;
  if (!SetAnswer || sequence == nullptr) return false;
  Params()[sequence] = ImagingParams{{wl1, wl2, wl3}, startWait, {et1, et2, et3}, readout, cycle, adapt,
                                     cycles, roiCount, binning, rows};
  return true;
}

bool ExpandImaging(Stim::StimulationRecord* sequence, Strings::Str message) {
  StandinCalls::Record(("PhotometryPgf::ExpandImaging " + NameOf(sequence)).c_str());
  if (!ExpandAnswer) Strings::Assign(message, "expansion refused");
  return ExpandAnswer;
}

void RemoveImaging(Stim::StimulationRecord* sequence) {
  StandinCalls::Record(("PhotometryPgf::RemoveImaging " + NameOf(sequence)).c_str());
  Params().erase(sequence);
}

void DoEnableOverlapReadout(bool on) { OverlapReadout = on; }

void SetBinningLabel(int32_t index, const char* label, int32_t count) {
  if (index >= 0 && index < 5) BinningLabels[index] = std::string(label, static_cast<size_t>(std::max(count, 0)));
}

void UpdateBinningModes(int32_t count) { BinningModes = std::clamp(count, 1, 5); }

void ResetImaging() {
  Params().clear();
  SetAnswer = ExpandAnswer = true;
  WavelengthsChanged = OverlapReadout = false;
  for (auto& l : BinningLabels) l.clear();
  BinningModes = 1;
}

}  // namespace PhotometryPgf
