#include "amplifier/q9window/BravikQor9.h"

#include "base/Strings.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikQor9 {

namespace {

int32_t EntryCount(DialogTypes::DialogRecord& dialog) {
  if (dialog.items == nullptr || kGainItem > dialog.lastItem) return 0;
  const DialogTypes::DialogItem* it = dialog.items[kGainItem];
  if (it == nullptr || (it->kind != DialogTypes::KindList && it->kind != DialogTypes::KindFramedList)) return 0;
  return it->part.list.entryCount;
}

// An entry (0-based) that can be applied: inside the list, enabled and not
// a separator.
bool Usable(DialogTypes::DialogRecord& dialog, int32_t entry, int32_t count) {
  if (entry < 0 || entry >= count) return false;
  const auto number = static_cast<int16_t>(entry + 1);
  if (!ModDialogUt::ItemEnabled(dialog, kGainItem, number)) return false;
  Strings::Text<80> text;
  ModDialogUt::GetListText(dialog, kGainItem, number, text);
  return text.c[0] != '-';
}

}  // namespace

int32_t FindGainEntry(DialogTypes::DialogRecord& dialog, int32_t chosen, bool up) {
  const int32_t count = EntryCount(dialog);
  if (count <= 0) return -1;
  int32_t c = chosen;
  if (c < 0 || c >= count) return -1;
  if (!Usable(dialog, c, count)) c += up ? 1 : -1;
  // A first step past either end comes back to the end entry; the search
  // then turns back towards the starting side and stops at the list's ends.
  if (c < 0) c = 0;
  if (c >= count) c = count - 1;
  while (c >= 0 && c < count && !Usable(dialog, c, count)) c += up ? -1 : 1;
  return Usable(dialog, c, count) ? c : -1;
}

int32_t StepGainValue(DialogTypes::DialogRecord& dialog, int32_t value, bool up) {
  const int32_t count = EntryCount(dialog);
  if (up) return value < count - 1 ? value + 1 : value;
  return value > 0 ? value - 1 : value;
}

}  // namespace BravikQor9
