// PgfDialog: see PgfDialog.h.
#include "stimulus/PgfDialog.h"

#include "records/StimBase.h"
#include "records/Tree.h"
#include "config/Setup.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace PgfDialog {

DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};

namespace {

using namespace DialogTypes;

int32_t RowItem(int32_t row, int32_t j) { return 221 + 14 * row + j; }
int32_t ColumnItem(int32_t column, int32_t j) { return 32 + 14 * column + j; }

void SetKind(int32_t item, uint8_t valueKind) {
  if (DialogItem* it = ItemOf(Dialog, item); it != nullptr && it->kind != KindNotKnown) it->valueKind = valueKind;
}

void Proc(int32_t item, NoArgProc proc) {
  DialogItem* it = ItemOf(Dialog, item);
  if (it == nullptr || it->kind == KindNotKnown) return;
  ModDialogUt::FillProcField(Dialog, item, it->value, proc, nullptr);
}

// The value kinds of the record fields the refresh binds, and the item
// procedures.
void FillProcs() {
  for (int32_t i = 1; i <= 6; ++i) {
    SetKind(3 + 2 * i, ValueBool);
    Proc(3 + 2 * i, &PgfProcs::DoSetPoolSeq);
  }
  Proc(30, &PgfProcs::DoNewSequence);
  Proc(31, &PgfProcs::DoDeleteSequence);
  Proc(27, &PgfProcs::DoList);
  for (int32_t c = 1; c <= 6; ++c) {
    for (int32_t j : {0, 1, 4, 6}) SetKind(ColumnItem(c, j), ValueByte);
    Proc(ColumnItem(c, 1), &PgfProcs::DoSetSegmentClass);
  }
  for (int32_t r = 1; r <= 4; ++r) {
    SetKind(RowItem(r, 0), ValueBool);
    SetKind(RowItem(r, 7), ValueBool);
    SetKind(RowItem(r, 13), ValueBool);
    SetKind(RowItem(r, 8), ValueByte);
    Proc(RowItem(r, 0), &PgfProcs::DoSetPoolChn);
    Proc(RowItem(r, 1), &PgfProcs::SetDac);
    Proc(RowItem(r, 2), &PgfProcs::SetAdc);
  }
  SetKind(157, ValueByte);
  SetKind(162, ValueBool);
  for (int32_t item : {217, 218, 219, 220}) Proc(item, &PgfProcs::DoScrollChannels);
}

bool ItemCheck(int32_t item) { return CheckModification(item); }

void AfterFilterEvent(uint8_t& code, uint8_t&, uint8_t&) {
  if (PgfBase::NeedsRedraw) {
    PgfBase::UpdateEverything(true);
    PgfBase::NeedsRedraw = false;
  } else if (code >= 2 && code <= 49) {
    UpdateIfNeeded();
  }
}

bool CloseProc(int32_t) {
  CloseDialog();
  return true;
}

// The whole refresh of the open window from the current sequence.
void Refresh(bool check) {
  ModDialog::LastSelectedItem = 0;
  PgfBase::FirstCheck = true;
  PgfBase::NeedsRedraw = false;
  PgfBase::InitAll(GetCurrentSequence(), false, check);
  if (Dialog.open) {
    ModDialog::Update(Dialog);
    PgfBase::SetTitle();
  }
}

bool IsChannelRowItem(int32_t item, int32_t& row, int32_t& j) {
  if (item < 235 || item > 290) return false;
  row = (item - 221) / 14;
  j = item - 221 - 14 * row;
  return true;
}

bool Refuse(const char* message) {
  TermIO::WriteAlertLine(Strings::CStr::Z(message));
  return true;
}

}  // namespace

StimulationRecord* GetCurrentSequence() {
  const int32_t n = PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex;
  if (PgfBase::PgfPoolRoot == nullptr || n < 1 || n > Tree::Entries(PgfBase::PgfPoolRoot)) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
}

ChannelRecord* GetCurrentChannel() {
  StimulationRecord* sequence = GetCurrentSequence();
  const int32_t n = PgfBase::ActiveChnIndex;
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

bool CheckModification(int32_t item) {
  DialogItem* it = ItemOf(Dialog, item);
  if (item == 0 || it == nullptr || !it->executable || !it->visible || !it->enabled) return true;
  const auto& state = StimBase::State;
  int32_t row = 0;
  int32_t j = 0;
  const bool rowItem = IsChannelRowItem(item, row, j);
  StimulationRecord* sequence = GetCurrentSequence();
  const int32_t channels = sequence != nullptr ? Tree::Entries(sequence) : 0;
  if (state.Acquiring) {
    const bool allowed = (item >= 1 && item <= 3) || item == 27 || (item >= 130 && item <= 133) || item == 147 ||
                         (item >= 216 && item <= 220) || item == 301 || item == 307 ||
                         (rowItem && (j == 0 || j == 9) && PgfBase::ChnScrollOffset + row <= channels);
    return allowed ? false : Refuse("Cannot modify pgf-templates: still executing or acquiring... ");
  }
  switch (item) {
    case 1: case 2: case 3: case 27: case 130: case 131: case 132: case 133: case 135: case 137: case 138:
    case 139: case 140: case 141: case 147: case 148: case 154: case 167: case 169: case 216: case 217:
    case 218: case 219: case 220: case 301: case 307:
      return false;
    default:
      break;
  }
  if ((item >= 5 && item <= 21) || item == 171) {
    return state.ShowReplaySeq ? Refuse("Cannot modify a stored pgf-template.") : false;
  }
  if (rowItem && (j == 0 || j == 5 || j == 9)) {
    if (PgfBase::ChnScrollOffset + row > channels && (state.ShowReplaySeq || state.PoolReadOnly)) return true;
    if (!state.ShowReplaySeq) StimBase::State.PoolModified = true;
    return false;
  }
  if (state.ShowReplaySeq) return Refuse("Cannot modify a stored pgf-template.");
  if (state.PoolReadOnly) return Refuse("Cannot modify a read-only pgf-template.");
  StimBase::State.PoolModified = true;
  return false;
}

void UpdateIfNeeded() {
  const int32_t item = ModDialog::LastSelectedItem;
  if ((item >= 5 && item <= 22) || (item >= 28 && item <= 31)) {
    PgfBase::ActiveChnIndex = 1;
    PgfBase::ChnScrollOffset = 0;
    PgfBase::UpdateEverything(false);
  } else if (item == 24) {
    PgfBase::UpdateEverything(false);
  } else if (item == 26 || item == 142 || item == 148 || item == 150 || item == 151 || item == 157 || item == 162 ||
             item == 171 || item == 172 || item == 174 || item == 175 || item == 178 || item == 184 || item == 186 ||
             (item >= 192 && item <= 212)) {
    PgfBase::FirstCheck = true;
    PgfBase::UpdateEverything(true);
  } else if ((item >= 33 && item <= 133) || item == 143 || item == 145 || (item >= 153 && item <= 155) ||
             (item >= 158 && item <= 160) || item == 167 || item == 169 || item == 182 || item == 187 ||
             item == 189 || item == 191 || (item >= 216 && item <= 220) || (item >= 222 && item <= 290)) {
    PgfBase::UpdateEverything(true);
  }
  ModDialog::LastSelectedItem = 0;
}

void CloseDialog() {
  if (Dialog.open) ModDialog::Hide(Dialog);
}

bool Initialize() {
  if (Dialog.open) return true;
  if (PgfBase::PgfPoolRoot == nullptr || Tree::Entries(PgfBase::PgfPoolRoot) == 0) {
    Alert::OK("The Stimulation Tree is empty!");
    return false;
  }
  const auto& s = Setup::Settings;
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 9;
  const int32_t height = PgfFill::DialogHeight();
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "PGF-Editor", "PgfEditor", s.DialogFont, size,
                                     kItems, 100, static_cast<int16_t>(60 + height),
                                     static_cast<int16_t>(PgfFill::DialogWidth()), static_cast<int16_t>(height),
                                     900)) {
    Alert::OK("Cannot setup PgfDialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 1, &PgfFill::FillDialog, &PgfFill::CreateMenuLists, false, true, true, true,
                             false, "PgfEditor")) {
    Alert::OK("Cannot initialize PgfDialog");
    return false;
  }
  PgfFill::StoreItemPos();
  const uint8_t view = s.PgfViewKind;
  PgfFill::ShowViewItems(view == 0 || view > 2, view == 2, view == 1, false);
  FillProcs();
  ModDialog::SetProcs(Dialog, &ItemCheck, nullptr, nullptr, nullptr, nullptr, nullptr, &AfterFilterEvent, nullptr,
                      &CloseProc, nullptr, nullptr);
  PgfBase::SetRefresh(&Refresh);
  Refresh(false);
  return true;
}

void Shutdown() {
  PgfBase::SetRefresh(nullptr);
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void ModuleInit() {}

}  // namespace PgfDialog
