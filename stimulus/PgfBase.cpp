// PgfBase: see PgfBase.h.
#include "stimulus/PgfBase.h"

#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/LongMath.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"

#include "records/Stim.h"
#include "records/StimBase.h"
#include "hooks/PhotometryCalls.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfPicture.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace PgfBase {

// Binds the records of the stimulus pool to the items of the editor dialog, so that many fields
// edit record memory directly, and works out the sizes and labels shown beside them. InitAll is
// the main path: it makes a sequence current, has InitSeqMenu and InitPGFMenu bind the lists,
// channel rows and segment columns, runs the checks when nothing is being acquired, and then fills
// in the computed figures. The scroll offsets and active indexes below are shared by these steps;
// records count from 1, offsets from 0. As items keep pointers into tree nodes, records should be
// removed through DeleteRecord, which announces them first.
Tree::TreeDescriptor* PgfPoolTree = nullptr;
Stim::StimRootRecord* PgfPoolRoot = nullptr;
int32_t SeqScrollOffset = 0;
// A row of the visible list, not a number in the pool: InitSeqMenu compares it with the rows 1 to
// 6. With SeqScrollOffset 6 and index 2 the marked sequence is number 8.
int32_t ActiveSeqIndex = 1;
int32_t ChnScrollOffset = 0;
// Unlike ActiveSeqIndex this is the channel's number within its sequence, whatever the scrolling:
// BindRow compares it with ChnScrollOffset + row.
int32_t ActiveChnIndex = 1;
int32_t SegScrollOffset = 0;
int32_t OldSeqScrollOffset = 0, OldActiveSeqIndex = 1, OldChnScrollOffset = 0, OldActiveChnIndex = 1;
Stim::StimulationRecord* CurrentReplaySeq = nullptr;
bool LoadStartupPgf = true;
// InitAll clears this when a sequence still fails its check after the last edit was taken back.
// From then on it no longer restores values but tries to align the segment times when the check
// fails.
bool CheckingEnabled = true;
bool FirstCheck = true;
bool NeedsRedraw = false;

namespace {
// Stays null until SetRefresh is called; UpdateEverything then still sets NeedsRedraw, so the
// request is noted without a callback.
RefreshProc refreshProc = nullptr;
}  // namespace

// Visits the node first and then its children recursively, handing the drag code the address and
// size of each record. Drag fields hold pointers into these records, so the drag code has to hear
// of them while the records still exist.
void RecordsGoing(const void* node) {
  if (node == nullptr) return;
  const int32_t level = Tree::GetLevel(node);
  // The level is tested before it indexes RamSizes; a node with a level outside the table is
  // passed over, but its children are still visited.
  if (level >= 0 && level < Stim::Levels) ModDialogDrag::TargetGoing(node, static_cast<size_t>(Stim::RamSizes[level]));
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) RecordsGoing(Tree::Get(node, i));
}

void DeleteRecord(void* node) {
  // This must come before the delete: the walk reads the node's level and its children, which are
  // gone afterwards.
  RecordsGoing(node);
  Tree::Delete(PgfPoolTree, node);
}

// Sources 2 to 11 select the ten pool parameters: source 2 takes ParamValues[0][0] and source 11
// takes ParamValues[0][9]. With another source, or without a pool, the value is left alone. The
// caller's variable is overwritten as well as the result returned.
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
// These four hold the state the amplitude labels were last built for. InitPGFMenu compares them
// with the active channel and calls SetAmplModeText when one differs, so a new input to the labels
// also needs a remembered value here.
uint16_t OldStimToDac = 0xFFFF;
uint8_t OldAmplMode = 0xFF;
bool OldShowReplaySeq = false;
uint8_t OldDacKind = 0xFF;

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
  PhotometryCalls::GetUnit(unit, sizeof unit);
  std::string u = unit;
  if (u.empty()) return u;
  // Both spellings give the same label: " nm" gets its bracket after the space, "nm" gets space
  // and bracket in front, and each ends as " [nm]".
  if (u[0] == ' ') {
    u.insert(1, "[");
  } else {
    u.insert(0, " [");
  }
  return u + "]";
}

bool Potentiostat() {
  // The second test relies on the numeric order of the program kinds: every kind numbered above
  // KindChart counts as a potentiostat too.
  return StimBase::ProgramKind == StimBase::KindPotentiostat || StimBase::ProgramKind > StimBase::KindChart;
}

}  // namespace

// One mismatch is enough to make the next InitPGFMenu rebuild the labels. Call it when the item
// texts may have been replaced while the channel stayed the same.
void ForgetAmplModeText() {
  OldStimToDac = 0xFFFF;
  OldAmplMode = 3;
  OldDacKind = 0xFF;
  OldShowReplaySeq = false;
}

// Builds the labels for one channel and then remembers its state in the Old variables. The cases
// are tested in order: amplifier scaling wins over the wavelength flag, and that wins over the
// digital output kinds; what remains is a plain output in volts.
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
  // The mark "(display)" is added for sequences of the pool and left off while a replay sequence
  // is shown.
  if (!StimBase::State.ShowReplaySeq) t.frame += "  (display)";
  SetTitle(173, t.frame);
  SetTitle(34, t.voltage);
  SetTitle(37, t.factor);
  SetTitle(40, t.scan);
  // The potentiostat texts carry no leak title, so for them item 179 and the unit of item 178 keep
  // what they had.
  if (t.leak) SetTitle(179, t.leakTitle);
  // Item 177 takes the quantity letter as its unit. BindLeaks reads it back from there for the
  // leak range text, and an empty letter gives numbers without a unit.
  SetUnit(177, t.letter);
  if (DialogTypes::DialogItem* row = DialogTypes::ItemOf(PgfDialog::Dialog, 36)) {
    if (t.letter.empty()) {
      Strings::Clear(row->text);
    } else if (row->text[0] == 0) {
      // Emptied for a wavelength or digital output before: the title comes
      // back with the quantity letter.
      Strings::Assign(row->text, Strings::CStr::Of(t.letter + "-incr. Mode"));
    } else {
      // Just the first character is exchanged, turning "V-incr. Mode" into "I-incr. Mode". This
      // works because the quantity letter is a single character.
      row->text[0] = t.letter[0];
    }
  }
  SetAmplDragFactors(171, channel, false);
  SetAmplDragFactors(178, channel, false);
  // After the format, which would empty it again.
  if (t.leak) SetUnit(178, t.leakUnit);
  OldStimToDac = flags;
  OldAmplMode = channel->AmplMode;
  OldDacKind = channel->DacKind;
  OldShowReplaySeq = StimBase::State.ShowReplaySeq;
  for (int32_t item : {173, 34, 36, 37, 40}) {
    if (PgfDialog::Dialog.open) ModDialog::UpdateItem(PgfDialog::Dialog, item);
  }
}

// Chooses number format, limits, step and display scale for an amplitude field, or for an
// increment field when increment is set. The scales must agree with the units in the titles of
// SetAmplModeText: the records keep one unit and the field shows the value multiplied by the
// scale.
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
    // An increment may be negative and so gets a range down to -65536, while the amplitude itself
    // starts at 0.
    f = increment ? Format{kInteger, 9, 7, 1, -65536, 65535, 1, false} : Format{kInteger, 9, 7, 1, 0, 65535, 1, true};
  } else if (channel->DacKind == 3) {
    f = Format{kInteger, 9, 7, 1, -1, 1, 1, false};
  } else if ((flags & CheckStim::kApplyStimScale) != 0 && StimBase::ProgramKind <= StimBase::KindAnalysis) {
    if (currentClamp && StimBase::State.AmplifierKind == 3) {
      // Current levels are kept in nA, and the title for this amplifier kind names the larger
      // unit, so -40 nA is shown as -0.04.
      f = Format{kFixed, 10, 2, 10, -kRealMax, kRealMax, 0.001, true};
    } else if (currentClamp) {
      // Here the title is in pA: a stored 0.5 nA is shown as 500.
      f = Format{kFixed, 10, 0, 0.001, -kRealMax, kRealMax, 1000, true};
    } else {
      // The record keeps volts and the title says mV, so 0.02 V is shown as 20.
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

constexpr uint8_t kDacOff = 0, kDacAnalog = 1, kDacWord = 2, kDacBit = 3;
constexpr uint8_t kAdcOff = 0, kAdcVirtual = 4;
constexpr double kRealLimit = 3.402823466385288e38;

RGBColor Colour(const Setup::SettingsRecord::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }

// Gives null before the dialog has its items. The helpers below test for that, so binding a
// missing item does nothing.
DialogItem* It(int32_t item) {
  if (PgfDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(PgfDialog::Dialog, item);
}

// Rows count from 1 and each takes 14 items: row 1 starts at item 235 and row 4 ends at item 290.
// A change to the dialog's item order must keep this spacing.
int32_t RowItem(int32_t row, int32_t j) { return 221 + 14 * row + j; }
// Same spacing for the segment columns: column 1 starts at item 46 and column 6 ends at item 129.
int32_t ColumnItem(int32_t column, int32_t j) { return 32 + 14 * column + j; }

StimulationRecord* SequenceAt(int32_t n) {
  if (PgfPoolRoot == nullptr || n < 1 || n > Tree::Entries(PgfPoolRoot)) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(PgfPoolRoot, n));
}

ChannelRecord* ChannelAt(StimulationRecord* sequence, int32_t n) {
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

// Cuts the text to 79 characters before it is copied into the item.
void SetText(int32_t item, const std::string& text) {
  if (DialogItem* it = It(item)) Strings::Assign(it->text, Strings::CStr::Of(text.substr(0, 79)));
}

void SetOwnNumber(int32_t item, double number) {
  DialogItem* it = It(item);
  if (it == nullptr) return;
  // The item is turned to its own storage before the number is stored; otherwise a computed figure
  // could be written through a pointer that an earlier binding left to a record.
  it->value = it->ownValue;
  std::memset(it->ownValue, 0, sizeof it->ownValue);
  (void)DialogTypes::StoreReal(*it, number);  // only shows the value: a refused one leaves the item as it was
}

// Does not change where the item points. The item must already use its own storage, as SetItem
// with a null value leaves a list; on an item bound to a record the entry would land in that
// record.
void SetOwnEntry(int32_t item, int32_t entry) {
  if (DialogItem* it = It(item)) (void)DialogTypes::StoreReal(*it, entry);  // a whole number into the item's own value: it cannot be refused
}

// A list's marks: the item's own 16-bit set.
void SetOwnMarks(int32_t item, uint16_t marks) {
  DialogItem* it = It(item);
  if (it == nullptr || (it->kind != DialogTypes::KindList && it->kind != DialogTypes::KindFramedList)) return;
  it->part.list.ownToggleSet = marks;
  // Pointing the set back at the item's own copy matters for lists that were bound to a record's
  // flags before, such as entry 12 of a channel row.
  it->part.list.toggleSet = &it->part.list.ownToggleSet;
}

void Enable(int32_t item, bool on) {
  if (DialogItem* it = It(item)) it->enabled = on;
}

void Colour(int32_t item, const Setup::SettingsRecord::RGB& c) {
  if (DialogItem* it = It(item)) it->backColor = Colour(c);
}

// For edit texts SetItem chooses the colour, and this adds the buffer and its length. The text is
// edited in place, so the buffer must live as long as the item is bound to it.
void BindEditText(int32_t item, char* text, int16_t length, bool active) {
  SetItem(item, text, active);
  if (DialogItem* it = It(item)) {
    it->value = text;
    it->length = length;
  }
}

void EnableEntry(int32_t item, int16_t entry, bool on) {
  if (It(item) != nullptr) ModDialogUt::EnableItemInList(PgfDialog::Dialog, item, entry, on);
}

void ListText(int32_t item, int16_t entry, const std::string& text) {
  if (It(item) != nullptr) ModDialogUt::ChangeListText(PgfDialog::Dialog, item, entry, Strings::CStr::Of(text));
}

bool AmplifierScaled(const ChannelRecord* channel) {
  return (channel->StimToDacFlags & CheckStim::kApplyStimScale) != 0;
}

// The compression list of a row: marks from the channel's mode, texts of
// the skip, offset and instruction entries.
void BindCompression(int32_t row, ChannelRecord* channel) {
  const int32_t item = RowItem(row, 5);
  const uint16_t mode = channel->CompressionMode;
  // Two pairs of marks exclude each other: mean or not, and stored as reals or not; the digital
  // filter adds a third. Mean values stored as reals without the filter give bits 1 and 4, which
  // is 18.
  uint16_t marks = (mode & CheckStim::kMean) != 0 ? 1u << 1 : 1u << 0;
  marks |= (mode & CheckStim::kStoreReal) != 0 ? 1u << 4 : 1u << 3;
  if ((mode & CheckStim::kDigitalFilter) != 0) marks |= 1u << 9;
  SetOwnMarks(item, marks);
  ListText(item, 8, "Set Skip (Skip = " + std::to_string(channel->CompressionSkip) + ")");
  ListText(item, 9, "Set Offset (Offset = " + std::to_string(channel->CompressionOffset) + ")");
  ListText(item, 16, channel->BuildInstruction[0] != 0 ? std::string(channel->BuildInstruction) : "  empty");
  const bool virtualTrace = channel->AdcKind == kAdcVirtual;
  // Set in both directions on each call, because the same row shows different channels as the list
  // scrolls and a virtual trace would otherwise leave entries disabled for the next one.
  for (int16_t entry : {2, 3, 5, 6, 8, 9, 11, 13}) EnableEntry(item, entry, !virtualTrace);
}

// Binds one visible row to channel ChnScrollOffset + row, or blanks it when the sequence has no
// such channel. Blanking has to unbind the fields, since they may still point into a channel shown
// here earlier.
void BindRow(int32_t row, StimulationRecord* sequence) {
  const int32_t n = ChnScrollOffset + row;
  ChannelRecord* channel = ChannelAt(sequence, n);
  if (channel == nullptr) {
    for (int32_t j = 1; j <= 13; ++j) Colour(RowItem(row, j), Setup::Settings.TextLowRGB);
    for (int32_t j : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13}) {
      if (j != 10) SetItem(RowItem(row, j), nullptr, false);
    }
    for (int32_t j : {3, 10}) {
      if (DialogItem* it = It(RowItem(row, j))) {
        it->text[0] = '\0';
        // SetItem leaves the pointer of an edit text alone when given null, so the two unit fields
        // are detached from the old channel by hand. Length 0 goes with the emptied text.
        it->value = it->text;
        it->length = 0;
        it->backColor = Colour(Setup::Settings.TextLowRGB);
      }
    }
    SetText(RowItem(row, 0), "---");
    SetItem(RowItem(row, 0), nullptr, false);
    SetOwnEntry(RowItem(row, 0), 0);
    SetOwnEntry(RowItem(row, 1), 9);
    SetOwnEntry(RowItem(row, 2), 17);
    SetOwnEntry(RowItem(row, 8), 0);
    // For a shown channel this list works on the channel's StimToDacFlags. Returning it to its own
    // set keeps an empty row from changing the flags of the channel it showed before.
    SetOwnMarks(RowItem(row, 12), 0);
    SetItem(RowItem(row, 12), nullptr, false);
    return;
  }
  const bool hasAd = channel->AdcKind != kAdcOff;
  const bool hasDa = channel->DacKind != kDacOff;
  const bool virtualTrace = channel->AdcKind == kAdcVirtual;
  // Binding changes the record here: a channel without an output loses its output flags and gets
  // the default ones. It happens before the marks of this row and the segment columns read the
  // flags.
  if (!hasDa) channel->StimToDacFlags = NoDacStimToDac(n);
  for (int32_t j = 1; j <= 13; ++j) Colour(RowItem(row, j), Setup::Settings.TextRGB);
  SetText(RowItem(row, 0), "Ch-" + std::to_string(n));
  SetItem(RowItem(row, 0), nullptr, true);
  SetOwnEntry(RowItem(row, 0), n == ActiveChnIndex ? 1 : 0);
  SetItem(RowItem(row, 1), nullptr, hasDa);
  SetOwnEntry(RowItem(row, 1), PgfProcs::DacEntry(channel));
  SetItem(RowItem(row, 2), nullptr, hasAd);
  SetOwnEntry(RowItem(row, 2), PgfProcs::AdcEntry(channel));
  SetItem(RowItem(row, 11), &channel->ZeroSegment, hasAd);
  SetItem(RowItem(row, 13), &channel->LeakDovurOn, hasDa);
  BindEditText(RowItem(row, 3), channel->AdcUnit, 7, hasAd);
  SetItem(RowItem(row, 4), &channel->CompressionFactor, hasAd && channel->CompressionFactor > 1);
  SetItem(RowItem(row, 9), &channel->LinkedChannel, hasAd);
  SetItem(RowItem(row, 6), nullptr, hasAd);
  SetItem(RowItem(row, 12), nullptr, hasDa && (channel->StimToDacFlags & CheckStim::kReserved) == 0);
  if (DialogItem* it = It(RowItem(row, 12)); it != nullptr && it->kind == DialogTypes::KindList) {
    // The list toggles the bits of the channel's flags directly, with no copy to write back.
    it->part.list.toggleSet = &channel->StimToDacFlags;
  }
  SetItem(RowItem(row, 7), &channel->DoWrite, hasAd);
  SetItem(RowItem(row, 8), &channel->LeakStoreMode, hasAd && channel->LeakStoreMode != 0);
  BindEditText(RowItem(row, 10), channel->DacUnit, 7, hasDa);
  SetItem(RowItem(row, 5), nullptr,
          virtualTrace || channel->BuildInstruction[0] != 0 ||
              (hasAd && (channel->CompressionFactor > 1 || channel->CompressionMode != 0)));
  BindCompression(row, channel);
}

// The level a segment ends at: the holding level for a holding segment of
// an amplifier-scaled channel, else its voltage.
double SegmentLevel(const StimSegmentRecord* segment, const ChannelRecord* channel) {
  return segment->VoltageSource == 1 && AmplifierScaled(channel) ? channel->Holding : segment->Voltage;
}

void BindIncrementMode(int32_t item, int32_t mode, bool active) {
  // Unbinding comes first, so that the entry stored below goes to the list's own storage and not
  // to a record.
  SetItem(item, nullptr, active);
  int32_t entry = 0;
  uint16_t marks = 0;
  PgfProcs::IncModeToChar(mode, entry, marks);
  SetOwnEntry(item, entry);
  SetOwnMarks(item, marks);
}

void BindColumns(StimulationRecord* sequence, ChannelRecord* channel) {
  // The first channel counts as having its own timing whatever its flag says, since the other
  // channels take their times from it. TimingSegment gives the same result for it either way.
  const bool first = Tree::GetEntry(channel) == 1;
  const bool ownTiming = channel->OwnSegTime || first;
  const bool voltageEditable = channel->DacKind != kDacOff ||
                               (channel->AdcKind == kAdcVirtual && channel->AdcChannel == 0 &&
                                !PhotometryCalls::IsPhotoChannel(channel));
  const bool replay = StimBase::State.ShowReplaySeq;
  const bool engineeringTimes = StimBase::ProgramKind == StimBase::KindPotentiostat;
  bool more = true;
  // The slope of a ramp needs the level before it. When the columns are scrolled, that level
  // belongs to the segment just left of the first column: with offset 3 column 1 shows segment 4
  // and starts from segment 3. At offset 0 the channel's holding level is used.
  const StimSegmentRecord* before = SegScrollOffset >= 1 && SegScrollOffset <= Tree::Entries(channel)
                                        ? static_cast<StimSegmentRecord*>(Tree::Get(channel, SegScrollOffset))
                                        : nullptr;
  double previous = before != nullptr ? SegmentLevel(before, channel) : channel->Holding;
  for (int32_t c = 1; c <= 6; ++c) {
    const int32_t index = SegScrollOffset + c;
    auto* segment = index <= Tree::Entries(channel) ? static_cast<StimSegmentRecord*>(Tree::Get(channel, index))
                                                    : nullptr;
    SetAmplDragFactors(ColumnItem(c, 2), channel, false);
    SetAmplDragFactors(ColumnItem(c, 5), channel, true);
    // The flag is cleared only after the first empty column has been handled, so one column past
    // the end keeps its class field enabled. With three segments and no scrolling, columns 1 to 4
    // are enabled here and 5 and 6 are not.
    Enable(ColumnItem(c, 1), more);
    Enable(ColumnItem(c, 0), more && ownTiming);
    for (int32_t j : {3, 6, 7, 8, 10, 12}) Enable(ColumnItem(c, j), ownTiming);
    for (int32_t j : {2, 4, 5, 9, 11}) Enable(ColumnItem(c, j), voltageEditable);
    DialogItem* amplitude = It(ColumnItem(c, 2));
    if (segment == nullptr) {
      more = false;
      for (int32_t j = 0; j <= 12; ++j) SetItem(ColumnItem(c, j), nullptr, false);
      SetOwnEntry(ColumnItem(c, 1), 0);
      // The column may have shown a holding segment before, whose drawing procedure would write
      // the holding text into the empty field.
      if (amplitude != nullptr) amplitude->drawProc = &ModDialogIcons::DrawDragItem;
      SetText(ColumnItem(c, 13), std::to_string(index));
      continue;
    }
    if (!replay) {
      (void)StimDecode::VoltageParameter(segment->Voltage, segment->VoltageSource, 0);
      (void)StimDecode::DurationParameter(segment->Duration, segment->DurationSource);
    }
    if (amplitude != nullptr) {
      amplitude->drawProc = segment->VoltageSource == 1 ? &TextIsVmemb : &ModDialogIcons::DrawDragItem;
    }
    SetItem(ColumnItem(c, 1), &segment->SegmentClass, true);
    SetItem(ColumnItem(c, 0), &segment->StoreKind, segment->StoreKind != Stim::NotStored);
    SetItem(ColumnItem(c, 2), &segment->Voltage, true);
    SetItem(ColumnItem(c, 9), ModDialogUt::LowByteAdr(&segment->VoltageSource, 3), segment->VoltageSource != 0);
    SetItem(ColumnItem(c, 11), &segment->DeltaVFactor, segment->DeltaVFactor != 1);
    SetItem(ColumnItem(c, 5), &segment->DeltaVIncrement, segment->DeltaVIncrement != 0);
    SetItem(ColumnItem(c, 8), nullptr, false);
    BindIncrementMode(ColumnItem(c, 4), segment->VoltageIncMode,
                      segment->DeltaVFactor != 1 || segment->DeltaVIncrement != 0);
    if (DialogItem* it = It(ColumnItem(c, 3)); it != nullptr && it->kind == DialogTypes::KindDrag) {
      // A drag of the duration moves in steps of one sample interval.
      it->part.drag.increment = sequence->SampleInterval;
    }
    const double level = SegmentLevel(segment, channel);
    if (segment->SegmentClass == Stim::Ramp) {
      if (sequence->UseScanRates) {
        SetItem(ColumnItem(c, 8), &segment->ScanRate, true);
      } else {
        SetItem(ColumnItem(c, 8), nullptr, true);
        // Without scan rates the slope is only shown, from the item's own storage: a ramp from
        // -0.08 V to 0.02 V in 0.1 s gives 1 V/s. A duration of zero shows 0 instead of dividing
        // by it.
        SetOwnNumber(ColumnItem(c, 8), segment->Duration > 0 ? (level - previous) / segment->Duration : 0.0);
      }
    }
    // Must follow the slope above, which still needs the level at which this segment starts.
    previous = level;
    // The duration fields may come from channel 1 and not from the channel shown. They are then
    // bound to channel 1's record, and it is the ownTiming test above that keeps them disabled. A
    // segment that channel 1 does not have leaves them empty.
    if (StimSegmentRecord* timing = TimingSegment(sequence, channel, index)) {
      SetItem(ColumnItem(c, 3), &timing->Duration, true);
      SetItem(ColumnItem(c, 7), &timing->DeltaTIncrement, timing->DeltaTIncrement != 0);
      SetItem(ColumnItem(c, 10), ModDialogUt::LowByteAdr(&timing->DurationSource, 3), timing->DurationSource != 0);
      SetItem(ColumnItem(c, 12), &timing->DeltaTFactor, timing->DeltaTFactor != 1);
      BindIncrementMode(ColumnItem(c, 6), timing->DurationIncMode,
                        timing->DeltaTFactor != 1 || timing->DeltaTIncrement != 0);
      if (It(ColumnItem(c, 7)) != nullptr) {
        const bool rate = sequence->UseScanRates && timing->SegmentClass == Stim::Ramp;
        // When the field is a rate, or the program uses engineering notation, it is shown
        // unscaled. Otherwise the increment is a time with scale 1000, so 0.005 s shows as 5.00.
        if (engineeringTimes || rate) {
          ModDialogUt::FillDragField(PgfDialog::Dialog, ColumnItem(c, 7), "", 3, DialogTypes::ValueReal, 9, 7, 0,
                                     -kRealLimit, kRealLimit, 1, true, 0);
        } else {
          ModDialogUt::FillDragField(PgfDialog::Dialog, ColumnItem(c, 7), "", 1, DialogTypes::ValueReal, 9, 2, 0,
                                     -kRealLimit, kRealLimit, 1000, true, 0);
        }
      }
    } else {
      for (int32_t j : {3, 6, 7, 10, 12}) SetItem(ColumnItem(c, j), nullptr, false);
    }
    SetText(ColumnItem(c, 13), std::to_string(index));
  }
}

// The conditional-break items 158 and 159.
void BindBreak(StimulationRecord* sequence, ChannelRecord* channel) {
  // A break applies to sequences with a continuous segment and to long
  // sweeps read chunk by chunk.
  double longest = 0.0;
  bool chunked = false;
  bool continuous = false;
  CheckStim::Sweeps::WillBeContinuous(sequence, longest, chunked, continuous);
  const bool applies = chunked || continuous;
  SetItem(159, nullptr, applies && (sequence->BreakOnNext || channel->BreakMode != 0));
  uint16_t marks = 0;
  int32_t entry = 0;
  if (applies) {
    if (channel->BreakMode >= 1 && channel->BreakMode <= 3) {
      // The mark is the bit with the number of the mode: mode 2 gives marks 4 and entry 2.
      marks = static_cast<uint16_t>(1u << channel->BreakMode);
      entry = channel->BreakMode;
    } else {
      marks = 1;
    }
    if (sequence->BreakOnNext) {
      // Breaking on the next sweep adds bit 5 to a level condition, so mode 2 then gives 4 + 32 =
      // 36. Without a level condition it replaces the neutral mark, giving 32 and entry 5.
      marks |= 1u << 5;
      if (channel->BreakMode == 0) {
        marks = 1u << 5;
        entry = 5;
      }
    }
    SetItem(158, &channel->BreakLevel, channel->BreakMode >= 1 && channel->BreakMode <= 3);
  } else {
    // The settings are cleared in the records, not just hidden. Making the sequence continuous
    // again later does not bring them back.
    sequence->BreakOnNext = false;
    channel->BreakMode = 0;
    SetItem(158, nullptr, false);
  }
  SetOwnMarks(159, marks);
  SetOwnEntry(159, entry);
  Enable(158, applies);
  Enable(159, applies);
}

void BindLeaks(StimulationRecord* sequence, ChannelRecord* channel) {
  if (!Setup::Settings.ShowPgfLeaks) return;
  // The second argument is false while a replay sequence is shown.
  const bool allowed = CheckStim::CheckForLeak(sequence, !StimBase::State.ShowReplaySeq);
  const bool digital = channel->DacKind == kDacWord || channel->DacKind == kDacBit;
  if (allowed && channel->LeakDovurOn && !digital) {
    ShowLeakItems(true);
    double low = 0;
    double high = 0;
    StimDecode::GetLeakRange(sequence, channel, low, high);
    const DialogItem* it = It(177);
    // The unit was put on item 177 by SetAmplModeText, so InitPGFMenu refreshes the labels before
    // it calls this method.
    const std::string unit = it != nullptr ? std::string(it->unit) : std::string();
    auto eng = [](double value) {
      char text[40] = {};
      Decode::Engineering(value, text, 6);
      return std::string(text);
    };
    SetText(177, "(min / max = " + eng(low) + unit + " / " + eng(high) + unit + ")");
    SetItem(178, &channel->LeakHolding, true);
    SetItem(186, &channel->LeakHoldMode, true);
    SetItem(184, &channel->LeakAlternate, true);
    SetItem(185, &channel->AltLeakAveraging, true);
  } else {
    ShowLeakItems(false);
    SetText(177, "");
    for (int32_t item : {178, 186, 184, 185}) SetItem(item, nullptr, false);
  }
  // These four are bound whether or not the leak items are visible; the conditions choose their
  // colour.
  SetItem(175, &channel->LeakSize, allowed && channel->LeakDovurOn);
  SetItem(182, &sequence->NumberLeaks, allowed);
  SetItem(180, &sequence->LeakDelay, allowed);
  SetItem(174, &sequence->LeakCompMode, allowed && channel->LeakDovurOn);
}

bool HasClass(ChannelRecord* channel, uint8_t segmentClass) {
  for (int32_t i = 1; i <= Tree::Entries(channel); ++i) {
    if (static_cast<StimSegmentRecord*>(Tree::Get(channel, i))->SegmentClass == segmentClass) return true;
  }
  return false;
}

// The dialog's original zero display of each item. SetItem overrides it while an item is unbound
// and takes it from here when the item is bound again.
uint8_t ZeroModes[PgfDialog::kItems + 1] = {};
bool zeroModesKept = false;

}  // namespace

// The central binding step: a value makes the item work on that memory, null returns it to its own
// storage. The active flag chooses the background colour and nothing else, so a field shown as
// inactive can still be edited unless Enable turns it off.
void SetItem(int32_t item, void* value, bool active) {
  DialogItem* it = It(item);
  if (it == nullptr || it->kind == DialogTypes::KindNotKnown || it->kind == DialogTypes::KindText) return;
  // The originals are collected for all items on the first call, before the code below can change
  // one of them. InitModule clears the flag so that they are collected again.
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
    // A list keeps its own value on unbinding, unlike the other kinds, which are zeroed below;
    // callers follow with SetOwnEntry. An edit text is not touched here at all, so its caller has
    // to set the buffer.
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
    // A hidden item is no longer drawn, so its area is painted over with the background colour.
    // Both paths are reached only when the visibility changes while the dialog is open.
    ModDialog::PaintItem(PgfDialog::Dialog, item, Colour(Setup::Settings.BackRGB));
  }
}

Stim::StimSegmentRecord* TimingSegment(StimulationRecord* sequence, ChannelRecord* channel, int32_t index) {
  if (sequence == nullptr || channel == nullptr) return nullptr;
  ChannelRecord* source = channel;
  // A channel without its own times borrows them from channel 1, matched by segment number. The
  // result can therefore be null although the channel itself has a segment with that number.
  if (!channel->OwnSegTime) source = static_cast<ChannelRecord*>(Tree::Get(sequence, 1));
  if (source == nullptr || index < 1 || index > Tree::Entries(source)) return nullptr;
  return static_cast<StimSegmentRecord*>(Tree::Get(source, index));
}

uint16_t NoDacStimToDac(int32_t channelNumber) {
  return channelNumber == 1 && StimBase::ProgramKind <= StimBase::KindPotentiostat ? CheckStim::kApplyStimScale : 0;
}

// Adds up the bytes one sweep stores and, when points is given, reports the points of each
// channel. The points come from the channel named in LinkedChannel; a channel that is not recorded
// or has no valid link counts as zero.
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
      const bool derived = ChirpCalls::IsChirpChannel(channel) || LockInCalls::IsLockInChannel(channel) ||
                           (PhotometryCalls::IsPhotoChannel(channel) &&
                            (channel->PhotoChannel == 4 || channel->PhotoChannel == 5));
      // A trace computed from another trace links to that trace, not to a stimulus channel. One
      // more link is followed to reach the channel that sets the timing; a broken second link
      // again gives zero points.
      if (derived && source != nullptr) {
        const int32_t next = source->LinkedChannel;
        source = next >= 1 && next <= count ? static_cast<ChannelRecord*>(Tree::Get(sequence, next)) : nullptr;
      }
    }
    if (source != nullptr) {
      p = StimDecode::MaxChannelPoints(sequence, source, channel);
      if (LockInCalls::IsLockInChannel(channel) && channel->AdcChannel == 7) {
        const double cycle = LockInCalls::GetLockInCycle(channel);
        const int32_t cycles = cycle > 0 ? LongMath::ToInt32Sat(std::round(storedSweepLength / cycle)) : 0;
        // Fewer than one lock-in cycle per sweep leaves the points as they are.
        if (cycles >= 1) p /= cycles;
      }
      // Widened before the multiplication, so that a long sweep cannot overflow 32 bits. Reals
      // take 4 bytes a point, other data 2.
      const int64_t bytes = static_cast<int64_t>(p) * ((channel->CompressionMode & CheckStim::kStoreReal) ? 4 : 2);
      if (channel->DoWrite) {
        total += bytes;
        if (source->LeakDovurOn) {
          if (channel->LeakStoreMode == 1) total += bytes;
          // Mode 2 adds one trace for each leak pulse and one more. With 10000 bytes and 4 leak
          // pulses this adds 50000, for 60000 in all.
          if (channel->LeakStoreMode == 2) total += bytes * (static_cast<int64_t>(sequence->NumberLeaks) + 1);
        }
      }
    }
    // Reported also for channels that are not written to the file. Channels beyond 32 still count
    // in the total but have no place in the array.
    if (points != nullptr && n <= 32) points[n - 1] = p;
  }
  return total;
}

int64_t StoredSizeFigure(int64_t bytes, const char*& unit) {
  // A larger unit is taken only from 100 of it on, so the figure keeps at least three digits:
  // 102400 bytes show as 100 kb, while 102399 stay in bytes. The division cuts off the fraction.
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

// Changes the visible flags without painting, unlike ShowItem, so a redraw has to follow before
// the change is seen.
void ShowLeakItems(bool visible) {
  SetText(306, visible ? "Leak Pulses" : "");
  for (int32_t item = 174; item <= 186; ++item) {
    if (DialogItem* it = It(item)) it->visible = visible;
  }
}

void TextIsVmemb(int32_t item) {
  DialogItem* it = It(item);
  if (it == nullptr) return;
  // BindColumns installs this as the drawing procedure for segments that take the holding level.
  // The text is fetched from VmembrText at each drawing and so follows the latest label.
  Strings::Assign(it->text, VmembrText);
  ModDialogIcons::DropShadow(item);
}

void InitSeqMenu(StimulationRecord* sequence, bool redraw) {
  if (StimBase::State.ShowReplaySeq || sequence == nullptr) return;
  // Scrolls before the test for an open dialog, so the offset is also brought up to date while the
  // editor is closed.
  PgfProcs::CheckScrollOffset(Tree::GetEntry(sequence));
  if (!PgfDialog::Dialog.open) return;
  for (int32_t i = 1; i <= 6; ++i) {
    StimulationRecord* shown = SequenceAt(SeqScrollOffset + i);
    if (DialogItem* it = It(3 + 2 * i)) {
      it->value = it->ownValue;
      (void)DialogTypes::StoreReal(*it, i == ActiveSeqIndex ? 1 : 0);  // a whole number into the item's own value: it cannot be refused
      it->inverted = false;
      Strings::Assign(it->text, shown != nullptr ? Strings::CStr(shown->EntryName) : Strings::CStr(""));
    }
    SetText(4 + 2 * i, std::to_string(SeqScrollOffset + i));
    if (redraw) {
      ModDialog::UpdateItem(PgfDialog::Dialog, 4 + 2 * i);
      ModDialog::UpdateItem(PgfDialog::Dialog, 3 + 2 * i);
    }
  }
}

void InitPGFMenu(StimulationRecord* sequence) {
  if (sequence == nullptr || !PgfDialog::Dialog.open) return;
  // An active channel number beyond the sequence's channels (kept from a
  // sequence with more of them) shows the last channel; the sequence shown
  // stays the current one.
  const int32_t channels = Tree::Entries(sequence);
  if (channels < 1) return;
  // The limits are applied before GetCurrentChannel and the scrolling. Four rows are visible:
  // channel 6 with offset 0 moves the offset to 2, so the rows show channels 3 to 6.
  if (ActiveChnIndex > channels) ActiveChnIndex = channels;
  if (ActiveChnIndex < 1) ActiveChnIndex = 1;
  if (ChnScrollOffset > ActiveChnIndex - 1) ChnScrollOffset = ActiveChnIndex - 1;
  if (ActiveChnIndex > ChnScrollOffset + 4) ChnScrollOffset = ActiveChnIndex - 4;
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (channel == nullptr) return;
  const auto& s = Setup::Settings;
  const bool first = Tree::GetEntry(channel) == 1;
  // 2. Not stored with the pool file.
  const bool notStored = !Tree::GetStore(sequence);
  ShowItem(152, notStored);
  SetOwnNumber(152, notStored ? 1 : 0);
  // 3, 4.
  PgfFill::UpdateSegmClassesList(channel->DacKind != kDacWord);
  SetItem(192, &sequence->HtTemplate, sequence->HtTemplate != 0);
  // 6. The active channel.
  SetItem(162, &channel->OwnSegTime, channel->OwnSegTime && !first);
  EnableEntry(162, 2, !first);
  SetItem(172, &channel->SetLastSegVmemb, channel->SetLastSegVmemb);
  SetItem(163, &channel->DacTimeOffset, channel->DacKind != kDacOff);
  SetItem(164, &channel->AdcTimeOffset, channel->AdcKind != kAdcOff);
  SetItem(171, &channel->Holding, true);
  SetItem(167, &channel->RelevantXSegment, true);
  SetItem(169, &channel->RelevantYSegment, true);
  SetItem(157, &channel->AmplMode, true);
  BindBreak(sequence, channel);
  // 8. Units.
  if (channel->StimToDacFlags != OldStimToDac || channel->AmplMode != OldAmplMode ||
      channel->DacKind != OldDacKind || StimBase::State.ShowReplaySeq != OldShowReplaySeq) {
    SetAmplModeText(channel);
  }
  BindLeaks(sequence, channel);
  // 10. The sequence. Both mode buttons show the gap-free flag: "Interactive
  // Mode" clears it, "Gap Free Mode" sets it.
  SetItem(150, &sequence->SlowSampling, true);
  SetItem(151, &sequence->SlowSampling, true);
  if (DialogItem* it = It(26)) {
    // The name is copied and the item edits its own copy, unlike the numeric fields around it.
    // Typing therefore does not reach the record until other code copies the text back.
    Strings::Assign(it->text, sequence->EntryName);
    it->value = it->text;
    it->length = 79;
  }
  if (DialogItem* it = It(148)) {
    Strings::Assign(it->text, sequence->AnalName);
    it->value = it->text;
    it->length = 79;
    it->backColor = Colour(sequence->AnalName[0] != 0 ? s.TextRGB : s.TextLowRGB);
  }
  SetItem(155, &sequence->SweepInterval, sequence->SweepInterval > 0);
  SetItem(153, &sequence->NoStartWait, !sequence->NoStartWait);
  if (DialogItem* it = It(153); it != nullptr && it->kind == DialogTypes::KindList) {
    // Starts from the marks the list already has, so bits not handled here survive. Bit 0 is the
    // inverse of NoContinuousRedraw; bits 2 and 3 are both cleared before one is set, as
    // HtTemplate can match just one of them.
    uint16_t marks = it->part.list.ownToggleSet;
    marks = sequence->NoContinuousRedraw ? static_cast<uint16_t>(marks & ~1u) : static_cast<uint16_t>(marks | 1u);
    if (s.Probes > 0) {
      marks = static_cast<uint16_t>(marks & ~((1u << 2) | (1u << 3)));
      if (sequence->HtTemplate == 1) marks |= 1u << 2;
      if (sequence->HtTemplate == 2) marks |= 1u << 3;
    }
    SetOwnMarks(153, marks);
  }
  SetItem(160, &sequence->FilterFactor, s.AutoFilter && sequence->FilterFactor > 0);
  const bool filterShown = StimBase::ProgramKind == StimBase::KindPotentiostat || s.AutoFilter;
  ShowItem(160, filterShown);
  ShowItem(161, filterShown);
  Enable(147, sequence->AnalName[0] != 0);
  SetItem(145, &sequence->NumberSweeps, true);
  SetItem(143, &sequence->SampleInterval, true);
  if (DialogItem* it = It(143)) it->min = VrlBase::MinSamplingTime;
  SetItem(154, &sequence->UseScanRates, sequence->UseScanRates);
  SetItem(191, &sequence->ExtTrigger, true);
  Colour(191, sequence->ExtTrigger != 0 ? s.ButtonRGB : s.TextLowRGB);
  PgfProcs::AddaptScanRate(sequence->UseScanRates, true);
  // 11. The channel rows.
  for (int32_t row = 1; row <= 4; ++row) BindRow(row, sequence);
  SetOwnNumber(216, ActiveChnIndex);
  // 12. Data start.
  SetItem(189, &sequence->DataStartTime, sequence->DataStartSegment > 0);
  SetItem(187, &sequence->DataStartSegment, sequence->DataStartSegment > 0);
  // The data start cannot be set past the last segment of the active channel.
  if (DialogItem* it = It(187)) it->max = Tree::Entries(channel);
  // 13, 14. The segment columns.
  BindColumns(sequence, channel);
  // 15. Extension panels and holding.
  ShowItem(137, HasClass(channel, Stim::Sine));
  ShowItem(138, HasClass(channel, Stim::Square));
  ShowItem(140, HasClass(channel, Stim::Chirp));
  ShowItem(141, (channel->StimToDacFlags & CheckStim::kCameraTrigger) != 0 && (s.ImagingKind > 0 || s.Pallix));
  ShowItem(139, (channel->StimToDacFlags & CheckStim::kWavelength) != 0 && s.PhotoKind != 0);
  ShowItem(173, channel->DacKind == kDacAnalog);
  ShowItem(171, channel->DacKind == kDacAnalog);
  ShowItem(172, channel->DacKind == kDacAnalog || channel->DacKind == kDacWord || channel->DacKind == kDacBit);
  // 16. Pool parameters.
  if (PgfPoolRoot != nullptr) {
    // Values and names alternate: parameter 0 uses items 193 and 194, parameter 9 uses 211 and
    // 212. Both are edited directly in the pool's root record.
    for (int32_t n = 0; n <= 9; ++n) {
      SetItem(193 + 2 * n, &PgfPoolRoot->ParamValues[0][n], true);
      BindEditText(194 + 2 * n, PgfPoolRoot->ParamNames[n], 31, true);
    }
  }
  PgfProcs::UpdateChecks();
}

// Collects the lengths, points and sizes without touching the dialog. The stimulus figures need an
// active channel with an output.
Figures ComputeFigures(StimulationRecord* sequence, ChannelRecord* active, int32_t points[32]) {
  Figures f;
  f.storedLength = StimDecode::MaxSweepLength(sequence);
  f.templateLength = StimDecode::MaxSweepTemplateLength(sequence);
  // A sample interval of zero gives no points instead of a division by zero. A template of 30 ms
  // at 50 microseconds gives 600 points.
  f.templatePoints = sequence->SampleInterval > 0
                         ? LongMath::ToInt32Sat(std::round(f.templateLength / sequence->SampleInterval))
                         : 0;
  if (active != nullptr && active->DacKind != kDacOff) {
    f.stimulusLength = StimDecode::MaxChannelTemplateLength(sequence, active);
    f.stimulusPoints = StimDecode::MaxChannelTemplatePoints(sequence, active);
  }
  f.storedBytes = StoredSweepBytes(sequence, f.storedLength, points);
  f.traces = CheckStim::GetNumberOfTraces(sequence);
  return f;
}

// Binds first, then checks, then computes, so that the figures at the end describe the sequence as
// the checks left it. The dialog may be closed: the checks still run and only the figures are
// skipped.
void InitAll(StimulationRecord* sequence, bool redrawRow, bool check) {
  if (sequence == nullptr) return;
  CurrentReplaySeq = sequence;
  InitSeqMenu(sequence, redrawRow);
  InitPGFMenu(sequence);
  const auto& state = StimBase::State;
  // The checks can change the sequence, so they are held back while it may be in use by an
  // acquisition or a protocol, and for a replay sequence, which belongs to recorded data.
  if (check && !state.Acquiring && !state.ProtocolRunning && !state.ShowReplaySeq) {
    bool warnings = false;
    if (CheckingEnabled) {
      if (CheckStim::Check(PgfPoolTree, sequence, FirstCheck, true, false)) {
        bool ask = true;
        // it repairs or reports what it finds; the sequence stays as the user left it otherwise
        (void)CheckStim::CheckSampleInterval(sequence, true, ask, NeedsRedraw);
      } else {
        // The first answer to a failed check is to take back the last edit and check again. Only a
        // second failure turns checking off, as the fault then does not lie in that edit alone.
        ModDialog::RestoreLastValue(PgfDialog::Dialog);
        CheckingEnabled = CheckStim::Check(PgfPoolTree, sequence, warnings, false, false);
        if (!CheckingEnabled) {
          if (PgfDialog::Dialog.open) ModDialog::UpdateItem(PgfDialog::Dialog, 136);
          Alert::OK("Checking disabled because of multiple errors !");
        }
        // The restored value is not on screen yet, so a redraw is requested unless checking was
        // just turned off.
        NeedsRedraw = CheckingEnabled;
      }
    } else {
      NeedsRedraw = false;
      if (!CheckStim::Check(PgfPoolTree, sequence, warnings, false, false)) {
        // the timing is aligned where it can be; the check above already said what is wrong
        (void)CheckStim::SyncTimeSegments(PgfPoolTree, sequence, false);
      }
    }
  }
  if (!PgfDialog::Dialog.open) return;
  // All four rows are cleared first, because the loop below skips rows without a channel and would
  // leave old figures there.
  for (int32_t row = 1; row <= 4; ++row) SetOwnNumber(RowItem(row, 6), 0);
  int32_t points[32] = {};
  const Figures f = ComputeFigures(sequence, PgfDialog::GetCurrentChannel(), points);
  for (int32_t row = 1; row <= 4; ++row) {
    const int32_t n = ChnScrollOffset + row;
    if (n <= Tree::Entries(sequence) && n <= 32) SetOwnNumber(RowItem(row, 6), points[n - 1]);
  }
  const char* unit = " bytes";
  const int64_t figure = StoredSizeFigure(f.storedBytes, unit);
  SetOwnNumber(298, static_cast<double>(figure));
  if (DialogItem* it = It(298)) Strings::Assign(it->unit, Strings::CStr::Z(unit));
  SetOwnNumber(294, f.templateLength);
  SetOwnNumber(295, f.templatePoints);
  SetOwnNumber(297, f.storedLength);
  SetOwnNumber(291, f.stimulusLength);
  SetOwnNumber(292, f.stimulusPoints);
  SetOwnNumber(302, f.traces);
}

void UpdateAll() { UpdateEverything(true); }

// Needs more than an open dialog: the drawing is also skipped while the dialog is hidden, in
// selection mode 1, or when item 4 has no graphics yet.
void UpdateCartoon() {
  if (!PgfDialog::Dialog.open || !PgfDialog::Dialog.visible || ModDialog::GetSelectionMode() == 1) return;
  DialogItem* it = It(4);
  if (it == nullptr || it->part.window.graphics == nullptr) return;
  PgfPicture::DrawMode(PgfDialog::GetCurrentSequence(), PgfDialog::GetCurrentChannel(), it->part.window.graphics,
                       Setup::Settings.PgfPictMode);
}

void SetTitle() {
  if (!PgfDialog::Dialog.open) return;
  std::string title;
  if (StimBase::State.ShowReplaySeq) {
    // The data file by its name alone, as the pool file below.
    char file[256] = {};
    IOBase::ExtractNameFromPath(StimBase::State.DataFile.DataFileName, file);
    IOBase::StripExtension(file);
    title = std::string("PGF-Template of Series:  ") + file;
    // The sequence name is added only when there is a current sequence; otherwise the title ends
    // with the file name.
    if (const StimulationRecord* sequence = PgfDialog::GetCurrentSequence()) {
      title += " / " + Strings::ToStd(sequence->EntryName);
    }
  } else {
    char name[256] = {};
    IOBase::ExtractNameFromPath(Setup::Settings.PgfFile, name);
    IOBase::StripExtension(name);
    title = std::string("Dovur Generator File:  ") + name;
  }
  ModDialog::SetTitle(PgfDialog::Dialog, Strings::CStr::Of(title.substr(0, 79)));
}

void InitModule() {
  SeqScrollOffset = 0;
  ActiveSeqIndex = 1;
  ChnScrollOffset = 0;
  ActiveChnIndex = 1;
  SegScrollOffset = 0;
  OldSeqScrollOffset = 0;
  OldActiveSeqIndex = 1;
  OldChnScrollOffset = 0;
  OldActiveChnIndex = 1;
  CurrentReplaySeq = nullptr;
  CheckingEnabled = true;
  FirstCheck = false;
  NeedsRedraw = false;
  LoadStartupPgf = true;
  Strings::Assign(VmembrText, "Holding");
  // The new "Holding" text may not fit the channel shown next, so the remembered state is dropped
  // and the labels are built again.
  ForgetAmplModeText();
  zeroModesKept = false;
}

void ModuleInit() {}

}  // namespace PgfBase
