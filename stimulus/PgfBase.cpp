// PgfBase: see PgfBase.h.
#include "stimulus/PgfBase.h"

#include <string>

#include "records/Stim.h"
#include "records/StimBase.h"
#include "standins/Photometry.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace PgfBase {

Tree::TreeDescriptor* PgfPoolTree = nullptr;
Stim::StimRootRecord* PgfPoolRoot = nullptr;
int32_t SeqScrollOffset = 0;
int32_t ActiveSeqIndex = 1;
int32_t ChnScrollOffset = 0;
int32_t ActiveChnIndex = 1;
int32_t SegScrollOffset = 0;
bool LoadStartupPgf = true;
bool CheckingEnabled = true;
bool FirstCheck = true;
bool NeedsRedraw = false;

namespace {
RefreshProc refreshProc = nullptr;
}  // namespace

double SubstituteParameter(double& value, int32_t source) {
  if (source >= 2 && source <= 11 && PgfPoolRoot != nullptr) {
    value = PgfPoolRoot->ParamValues[0][source - 2];
  }
  return value;
}

void SetRefresh(RefreshProc refresh) { refreshProc = refresh; }

void UpdateEverything(bool full) {
  NeedsRedraw = true;
  if (refreshProc != nullptr) refreshProc(full);
}

// ---- amplitude labels ----

char VmembrText[16] = {};
uint16_t OldStimToDac = 0xFFFF;
uint8_t OldAmplMode = 0xFF;
bool OldShowReplaySeq = false;

namespace {

constexpr double kRealMax = 3.402823466385288e38;

void SetTitle(int32_t item, const std::string& title) {
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(PgfDialog::Dialog, item)) {
    Strings::Assign(it->text, Strings::CStr::Of(title));
  }
}

void SetUnit(int32_t item, const std::string& unit) {
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(PgfDialog::Dialog, item)) {
    Strings::Assign(it->unit, Strings::CStr::Of(unit));
  }
}

// " [unit]" from the photometry unit; empty for an empty unit.
std::string PhotometryUnit() {
  char unit[16] = {};
  Photometry::GetUnit(unit, sizeof unit);
  std::string u = unit;
  if (u.empty()) return u;
  if (u[0] == ' ') {
    u.insert(1, "[");
  } else {
    u.insert(0, " [");
  }
  return u + "]";
}

bool Potentiostat() {
  return StimBase::ProgramKind == StimBase::KindPotentiostat || StimBase::ProgramKind > StimBase::KindChart;
}

}  // namespace

void SetAmplModeText(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return;
  const uint16_t flags = channel->StimToDacFlags;
  const bool currentClamp = channel->AmplMode == 2;
  // The quantity letter, the hold text, the titles of 173, 34, 37 and 40,
  // and (when `leak`) the leak-holding title and unit.
  struct Texts {
    std::string letter, hold, frame, voltage, factor, scan;
    bool leak;
    std::string leakTitle, leakUnit;
  } t;
  if ((flags & CheckStim::kApplyStimScale) != 0) {
    if (Potentiostat()) {
      t = currentClamp ? Texts{"I", "I-init", "I-initial [A]", "Current [A]", "I-fact./incr. [A]", "Scan Rate [A/s]",
                               false, "", ""}
                       : Texts{"E", "E-init", "E-initial [V]", "Potential [V]", "E-fact./incr. [V]",
                               "Scan Rate [V/s]", false, "", ""};
    } else if (currentClamp) {
      const std::string u = StimBase::State.AmplifierKind == 3 ? "\xB5" "A" : "pA";
      t = Texts{"I", "I-memb", "I-membrane [" + u + "]", "Current [" + u + "]", "I-fact./incr. [" + u + "]",
                "Scan Rate [A/s]", true, "Leak Hold [" + u + "]", ""};
    } else {
      t = Texts{"V", "V-memb", "V-membrane [mV]", "Voltage [mV]", "V-fact./incr. [mV]", "Scan Rate [V/s]", true,
                "Leak Hold [mV]", ""};
    }
  } else if ((flags & CheckStim::kWavelength) != 0) {
    const std::string u = PhotometryUnit();
    t = Texts{"", "Resting", "Wavelength" + u, "Wavelength" + u, "W-fact./incr." + u, "Scan Rate", true, "Leak Hold",
              ""};
  } else if (channel->DacKind == 2 || channel->DacKind == 3) {
    t = Texts{"", "Holding", "Amplitude", "Amplitude", "fact./incr.", "Scan Rate [1/s]", true, "Leak Hold", ""};
  } else {
    t = Texts{"V", "Holding", "Voltage [V]", "Voltage [V]", "V-fact./incr. [V]", "Scan Rate [V/s]", true,
              "Leak Hold [V]", " V"};
  }
  Strings::Assign(VmembrText, Strings::CStr::Of(t.hold));
  if (!StimBase::State.ShowReplaySeq) t.frame += "  (display)";
  SetTitle(173, t.frame);
  SetTitle(34, t.voltage);
  SetTitle(37, t.factor);
  SetTitle(40, t.scan);
  if (t.leak) SetTitle(179, t.leakTitle);
  SetUnit(177, t.letter);
  if (DialogTypes::DialogItem* row = DialogTypes::ItemOf(PgfDialog::Dialog, 36)) {
    if (t.letter.empty()) {
      Strings::Clear(row->text);
    } else if (row->text[0] != 0) {
      row->text[0] = t.letter[0];
    }
  }
  SetAmplDragFactors(171, channel, false);
  SetAmplDragFactors(178, channel, false);
  // After the format, which would empty it again.
  if (t.leak) SetUnit(178, t.leakUnit);
  OldStimToDac = flags;
  OldAmplMode = channel->AmplMode;
  OldShowReplaySeq = StimBase::State.ShowReplaySeq;
  for (int32_t item : {173, 34, 36, 37, 40}) {
    if (PgfDialog::Dialog.open) ModDialog::UpdateItem(PgfDialog::Dialog, item);
  }
}

void SetAmplDragFactors(int32_t item, const Stim::ChannelRecord* channel, bool increment) {
  if (channel == nullptr) return;
  enum : uint8_t { kInteger = 0, kFixed = 1, kEngineering = 3 };
  struct Format {
    uint8_t format;
    int16_t length, digits;
    double step, min, max, scale;
    bool fraction;
  } f;
  const uint16_t flags = channel->StimToDacFlags;
  const bool currentClamp = channel->AmplMode == 2;
  if (channel->DacKind == 2 || (flags & CheckStim::kWavelength) != 0) {
    f = increment ? Format{kInteger, 9, 7, 1, -65536, 65535, 1, false} : Format{kInteger, 9, 7, 1, 0, 65535, 1, true};
  } else if (channel->DacKind == 3) {
    f = Format{kInteger, 9, 7, 1, -1, 1, 1, false};
  } else if ((flags & CheckStim::kApplyStimScale) != 0 && StimBase::ProgramKind <= StimBase::KindAnalysis) {
    if (currentClamp && StimBase::State.AmplifierKind == 3) {
      f = Format{kFixed, 10, 2, 10, -kRealMax, kRealMax, 0.001, true};
    } else if (currentClamp) {
      f = Format{kFixed, 10, 0, 0.001, -kRealMax, kRealMax, 1000, true};
    } else {
      f = Format{kFixed, 9, 0, 0.001, -10, 10, 1000, false};
    }
  } else if ((flags & CheckStim::kApplyStimScale) != 0) {
    f = currentClamp ? Format{kEngineering, 9, 7, 0, -50, 50, 1, false}
                     : Format{kEngineering, 9, 7, 0.001, -10, 10, 1, false};
  } else if ((flags & CheckStim::kDaScaling) != 0) {
    f = Format{kEngineering, 9, 7, 0, -kRealMax, kRealMax, 1, false};
  } else {
    f = Format{kEngineering, 9, 7, 0.001, -10, 10, 1, false};
  }
  ModDialogUt::FillDragField(PgfDialog::Dialog, item, "", f.format, DialogTypes::ValueReal, f.length, f.digits, f.step,
                             f.min, f.max, f.scale, f.fraction, 0);
}

void ModuleInit() {}

}  // namespace PgfBase
