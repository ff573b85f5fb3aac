// PgfBase: see PgfBase.h.
#include "stimulus/PgfBase.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/IOBase.h"
#include "base/LongMath.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "standins/Chirp.h"
#include "standins/LockIn.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"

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


// ---- the editor's refresh ----

namespace {

using DialogTypes::DialogItem;
using DialogTypes::RGBColor;

constexpr uint8_t kDacOff = 0, kDacAnalog = 1;
constexpr uint8_t kAdcOff = 0, kAdcVirtual = 4;

RGBColor Colour(const Setup::SettingsRecord::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }

DialogItem* It(int32_t item) {
  if (PgfDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(PgfDialog::Dialog, item);
}

int32_t RowItem(int32_t row, int32_t j) { return 221 + 14 * row + j; }
int32_t ColumnItem(int32_t column, int32_t j) { return 32 + 14 * column + j; }

StimulationRecord* SequenceAt(int32_t n) {
  if (PgfPoolRoot == nullptr || n < 1 || n > Tree::Entries(PgfPoolRoot)) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(PgfPoolRoot, n));
}

void SetText(int32_t item, const std::string& text) {
  if (DialogItem* it = It(item)) Strings::Assign(it->text, Strings::CStr::Of(text.substr(0, 79)));
}

void SetOwnNumber(int32_t item, int32_t number) {
  DialogItem* it = It(item);
  if (it == nullptr) return;
  it->value = it->ownValue;
  std::memset(it->ownValue, 0, sizeof it->ownValue);
  DialogTypes::StoreReal(*it, number);
}

// The entries of the DA and AD lists that show the channel's output and
// input.
int32_t DacEntry(const ChannelRecord* channel) {
  switch (channel->DacKind) {
    case 1: return channel->DacChannel;
    case 2: return 11;
    case 3: return 13 + channel->DacBit;
    default: return 9;
  }
}

int32_t AdcEntry(const ChannelRecord* channel) {
  switch (channel->AdcKind) {
    case 1: return channel->AdcChannel;
    case 2: return 21;
    case 3: return 23 + channel->AdcChannel;
    case 4: return 19;
    default: return 17;
  }
}

void BindRow(int32_t row, StimulationRecord* sequence) {
  const int32_t n = ChnScrollOffset + row;
  auto* channel = n <= Tree::Entries(sequence) ? static_cast<ChannelRecord*>(Tree::Get(sequence, n)) : nullptr;
  if (channel == nullptr) {
    for (int32_t j = 1; j <= 13; ++j) {
      if (j != 3 && j != 10 && j != 12) SetItem(RowItem(row, j), nullptr, false);
    }
    for (int32_t j : {3, 10}) {
      if (DialogItem* it = It(RowItem(row, j))) {
        it->text[0] = '\0';
        it->value = it->text;
        it->length = 0;
        it->backColor = Colour(Setup::Settings.TextLowRGB);
      }
    }
    SetText(RowItem(row, 0), "---");
    SetItem(RowItem(row, 0), nullptr, false);
    return;
  }
  const bool hasAd = channel->AdcKind != kAdcOff;
  const bool hasDa = channel->DacKind != kDacOff;
  if (!hasDa) channel->StimToDacFlags = NoDacStimToDac(n);
  SetText(RowItem(row, 0), "Ch-" + std::to_string(n));
  SetItem(RowItem(row, 0), nullptr, true);
  if (DialogItem* it = It(RowItem(row, 0))) DialogTypes::StoreReal(*it, n == ActiveChnIndex ? 1 : 0);
  SetItem(RowItem(row, 1), nullptr, hasDa);
  if (DialogItem* it = It(RowItem(row, 1))) DialogTypes::StoreReal(*it, DacEntry(channel));
  SetItem(RowItem(row, 2), nullptr, hasAd);
  if (DialogItem* it = It(RowItem(row, 2))) DialogTypes::StoreReal(*it, AdcEntry(channel));
  SetItem(RowItem(row, 3), channel->AdcUnit, hasAd);
  if (DialogItem* it = It(RowItem(row, 3))) it->length = 7;
  SetItem(RowItem(row, 4), &channel->CompressionFactor, hasAd && channel->CompressionFactor > 1);
  SetItem(RowItem(row, 6), nullptr, hasAd);
  SetItem(RowItem(row, 7), &channel->DoWrite, hasAd);
  SetItem(RowItem(row, 8), &channel->LeakStoreMode, hasAd && channel->LeakStoreMode != 0);
  SetItem(RowItem(row, 9), &channel->LinkedChannel, hasAd);
  SetItem(RowItem(row, 10), channel->DacUnit, hasDa);
  if (DialogItem* it = It(RowItem(row, 10))) it->length = 7;
  SetItem(RowItem(row, 11), &channel->ZeroSegment, hasAd);
  SetItem(RowItem(row, 12), nullptr, hasDa && (channel->StimToDacFlags & CheckStim::kReserved) == 0);
  if (DialogItem* it = It(RowItem(row, 12)); it != nullptr && it->kind == DialogTypes::KindList) {
    it->part.list.toggleSet = &channel->StimToDacFlags;
  }
  SetItem(RowItem(row, 13), &channel->LeakDovurOn, hasDa);
}

void BindColumns(StimulationRecord* sequence, ChannelRecord* channel) {
  const bool first = Tree::GetEntry(channel) == 1;
  const bool ownTiming = channel->OwnSegTime || first;
  const bool voltageEditable = channel->DacKind != kDacOff || channel->AdcKind == kAdcVirtual;
  bool more = true;
  for (int32_t c = 1; c <= 6; ++c) {
    const int32_t index = SegScrollOffset + c;
    auto* segment = index <= Tree::Entries(channel) ? static_cast<StimSegmentRecord*>(Tree::Get(channel, index))
                                                    : nullptr;
    SetAmplDragFactors(ColumnItem(c, 2), channel, false);
    SetAmplDragFactors(ColumnItem(c, 5), channel, true);
    auto enable = [&](int32_t j, bool on) {
      if (DialogItem* it = It(ColumnItem(c, j))) it->enabled = on;
    };
    enable(1, more);
    enable(0, more && ownTiming);
    for (int32_t j : {3, 6, 7, 8, 10, 12}) enable(j, ownTiming);
    for (int32_t j : {2, 4, 5, 9, 11}) enable(j, voltageEditable);
    if (segment == nullptr) {
      more = false;
      for (int32_t j = 0; j <= 12; ++j) SetItem(ColumnItem(c, j), nullptr, false);
      if (DialogItem* it = It(ColumnItem(c, 1))) DialogTypes::StoreReal(*it, 0);
      continue;
    }
    SetItem(ColumnItem(c, 1), &segment->SegmentClass, true);
    SetItem(ColumnItem(c, 0), &segment->StoreKind, segment->StoreKind != 0);
    SetItem(ColumnItem(c, 2), &segment->Voltage, true);
    SetItem(ColumnItem(c, 4), &segment->VoltageIncMode, segment->DeltaVIncrement != 0 || segment->DeltaVFactor != 1);
    SetItem(ColumnItem(c, 5), &segment->DeltaVIncrement, segment->DeltaVIncrement != 0);
    SetItem(ColumnItem(c, 11), &segment->DeltaVFactor, segment->DeltaVFactor != 1);
    if (StimSegmentRecord* timing = TimingSegment(sequence, channel, index)) {
      SetItem(ColumnItem(c, 3), &timing->Duration, true);
      SetItem(ColumnItem(c, 6), &timing->DurationIncMode, timing->DeltaTIncrement != 0 || timing->DeltaTFactor != 1);
      SetItem(ColumnItem(c, 7), &timing->DeltaTIncrement, timing->DeltaTIncrement != 0);
      SetItem(ColumnItem(c, 12), &timing->DeltaTFactor, timing->DeltaTFactor != 1);
    } else {
      for (int32_t j : {3, 6, 7, 12}) SetItem(ColumnItem(c, j), nullptr, false);
    }
    SetText(ColumnItem(c, 13), "Segment " + std::to_string(index));
  }
}

uint8_t ZeroModes[PgfDialog::kItems + 1] = {};
bool zeroModesKept = false;

}  // namespace

void SetItem(int32_t item, void* value, bool active) {
  DialogItem* it = It(item);
  if (it == nullptr || it->kind == DialogTypes::KindNotKnown || it->kind == DialogTypes::KindText) return;
  if (!zeroModesKept) {
    for (int32_t n = 0; n <= PgfDialog::kItems; ++n) {
      if (DialogItem* z = It(n)) ZeroModes[n] = z->zeroText;
    }
    zeroModesKept = true;
  }
  const bool list = it->kind == DialogTypes::KindList || it->kind == DialogTypes::KindFramedList;
  if (value != nullptr) {
    it->value = value;
    if (!list) it->zeroText = ZeroModes[item];
  } else if (list) {
    it->value = it->ownValue;
  } else if (it->kind != DialogTypes::KindEditText) {
    it->value = it->ownValue;
    std::memset(it->ownValue, 0, sizeof it->ownValue);
    it->zeroText = 2;
  }
  const auto& s = Setup::Settings;
  it->backColor = Colour(active ? s.TextRGB : it->kind == DialogTypes::KindCheckBox ? s.HardRGB : s.TextLowRGB);
}

void ShowItem(int32_t item, bool visible) {
  DialogItem* it = It(item);
  if (it == nullptr || it->visible == visible) return;
  it->visible = visible;
  if (!PgfDialog::Dialog.open) return;
  if (visible) {
    ModDialog::UpdateItem(PgfDialog::Dialog, item);
  } else {
    ModDialog::PaintItem(PgfDialog::Dialog, item, Colour(Setup::Settings.BackRGB));
  }
}

Stim::StimSegmentRecord* TimingSegment(StimulationRecord* sequence, ChannelRecord* channel, int32_t index) {
  if (sequence == nullptr || channel == nullptr) return nullptr;
  ChannelRecord* source = channel;
  if (!channel->OwnSegTime) source = static_cast<ChannelRecord*>(Tree::Get(sequence, 1));
  if (source == nullptr || index < 1 || index > Tree::Entries(source)) return nullptr;
  return static_cast<StimSegmentRecord*>(Tree::Get(source, index));
}

uint16_t NoDacStimToDac(int32_t channelNumber) {
  return channelNumber == 1 && StimBase::ProgramKind <= StimBase::KindPotentiostat ? CheckStim::kApplyStimScale : 0;
}

int64_t StoredSweepBytes(StimulationRecord* sequence, double storedSweepLength, int32_t points[32]) {
  int64_t total = 0;
  const int32_t count = Tree::Entries(sequence);
  for (int32_t n = 1; n <= count; ++n) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(sequence, n));
    int32_t p = 0;
    ChannelRecord* source = nullptr;
    if (channel->AdcKind != kAdcOff) {
      const int32_t link = channel->LinkedChannel;
      source = link >= 1 && link <= count ? static_cast<ChannelRecord*>(Tree::Get(sequence, link)) : nullptr;
      const bool derived = Chirp::IsChirpChannel(channel) || LockIn::IsLockInChannel(channel) ||
                           (Photometry::IsPhotoChannel(channel) &&
                            (channel->PhotoChannel == 4 || channel->PhotoChannel == 5));
      if (derived && source != nullptr) {
        const int32_t next = source->LinkedChannel;
        source = next >= 1 && next <= count ? static_cast<ChannelRecord*>(Tree::Get(sequence, next)) : nullptr;
      }
    }
    if (source != nullptr) {
      p = StimDecode::MaxChannelPoints(sequence, source, channel);
      if (LockIn::IsLockInChannel(channel) && channel->AdcChannel == 7) {
        const double cycle = LockIn::GetLockInCycle(channel);
        const int32_t cycles = cycle > 0 ? LongMath::ToInt32Sat(std::round(storedSweepLength / cycle)) : 0;
        // Fewer than one lock-in cycle per sweep leaves the points as they are.
        if (cycles >= 1) p /= cycles;
      }
      const int64_t bytes = static_cast<int64_t>(p) * ((channel->CompressionMode & CheckStim::kStoreReal) ? 4 : 2);
      if (channel->DoWrite) {
        total += bytes;
        if (source->LeakDovurOn) {
          if (channel->LeakStoreMode == 1) total += bytes;
          if (channel->LeakStoreMode == 2) total += bytes * (static_cast<int64_t>(sequence->NumberLeaks) + 1);
        }
      }
    }
    if (points != nullptr && n <= 32) points[n - 1] = p;
  }
  return total;
}

int64_t StoredSizeFigure(int64_t bytes, const char*& unit) {
  if (bytes >= 104857600) {
    unit = " MB";
    return bytes / 1048576;
  }
  if (bytes >= 102400) {
    unit = " kb";
    return bytes / 1024;
  }
  unit = " bytes";
  return bytes;
}

void InitSeqMenu(StimulationRecord* sequence, bool redraw) {
  if (StimBase::State.ShowReplaySeq || sequence == nullptr) return;
  const int32_t position = Tree::GetEntry(sequence);
  if (position <= SeqScrollOffset) SeqScrollOffset = position - 1;
  if (position > SeqScrollOffset + 6) SeqScrollOffset = position - 6;
  ActiveSeqIndex = position - SeqScrollOffset;
  if (!PgfDialog::Dialog.open) return;
  for (int32_t i = 1; i <= 6; ++i) {
    StimulationRecord* shown = SequenceAt(SeqScrollOffset + i);
    if (DialogItem* it = It(3 + 2 * i)) {
      it->value = it->ownValue;
      DialogTypes::StoreReal(*it, i == ActiveSeqIndex ? 1 : 0);
      it->inverted = false;
      Strings::Assign(it->text, shown != nullptr ? Strings::CStr(shown->EntryName) : Strings::CStr(""));
    }
    SetText(4 + 2 * i, shown != nullptr ? std::to_string(SeqScrollOffset + i) : std::string());
    if (redraw) {
      ModDialog::UpdateItem(PgfDialog::Dialog, 3 + 2 * i);
      ModDialog::UpdateItem(PgfDialog::Dialog, 4 + 2 * i);
    }
  }
}

void InitPGFMenu(StimulationRecord* sequence) {
  if (sequence == nullptr || !PgfDialog::Dialog.open) return;
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (channel == nullptr) return;
  SetText(26, sequence->EntryName);
  if (DialogItem* it = It(26)) {
    it->value = sequence->EntryName;
    it->length = 31;
  }
  SetItem(143, &sequence->SampleInterval, true);
  SetItem(145, &sequence->NumberSweeps, true);
  SetItem(155, &sequence->SweepInterval, sequence->SweepInterval > 0);
  SetItem(162, &channel->OwnSegTime, channel->OwnSegTime && Tree::GetEntry(channel) != 1);
  SetItem(171, &channel->Holding, true);
  SetItem(157, &channel->AmplMode, true);
  if (channel->StimToDacFlags != OldStimToDac || channel->AmplMode != OldAmplMode ||
      StimBase::State.ShowReplaySeq != OldShowReplaySeq) {
    SetAmplModeText(channel);
  }
  for (int32_t row = 1; row <= 4; ++row) BindRow(row, sequence);
  SetOwnNumber(216, ActiveChnIndex);
  BindColumns(sequence, channel);
}

void InitAll(StimulationRecord* sequence, bool redrawRow, bool check) {
  if (sequence == nullptr) return;
  InitSeqMenu(sequence, redrawRow);
  InitPGFMenu(sequence);
  const auto& state = StimBase::State;
  if (check && !state.Acquiring && !state.ShowReplaySeq && PgfPoolTree != nullptr) {
    if (CheckingEnabled) {
      if (!CheckStim::Check(PgfPoolTree, sequence, FirstCheck, true, false)) {
        ModDialog::RestoreLastValue(PgfDialog::Dialog);
        bool warnings = false;
        CheckingEnabled = CheckStim::Check(PgfPoolTree, sequence, warnings, false, false);
        if (!CheckingEnabled) Alert::OK("Checking disabled because of multiple errors !");
      }
    } else {
      NeedsRedraw = false;
      bool warnings = false;
      (void)CheckStim::Check(PgfPoolTree, sequence, warnings, false, false);
    }
  }
  if (!PgfDialog::Dialog.open) return;
  const double storedLength = StimDecode::MaxSweepLength(sequence);
  int32_t points[32] = {};
  const int64_t total = StoredSweepBytes(sequence, storedLength, points);
  for (int32_t row = 1; row <= 4; ++row) {
    const int32_t n = ChnScrollOffset + row;
    if (n <= Tree::Entries(sequence) && n <= 32) SetOwnNumber(RowItem(row, 6), points[n - 1]);
  }
  const char* unit = " bytes";
  const int64_t figure = StoredSizeFigure(total, unit);
  SetOwnNumber(298, static_cast<int32_t>(figure));
  if (DialogItem* it = It(298)) Strings::Assign(it->unit, Strings::CStr::Z(unit));
}

void SetTitle() {
  if (!PgfDialog::Dialog.open) return;
  char name[256] = {};
  IOBase::ExtractNameFromPath(Setup::Settings.PgfFile, name);
  IOBase::StripExtension(name);
  const std::string title = std::string("Dovur Generator File:  ") + name;
  ModDialog::SetTitle(PgfDialog::Dialog, Strings::CStr::Of(title.substr(0, 79)));
}

void ModuleInit() {}


}  // namespace PgfBase
