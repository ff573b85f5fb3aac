/*
 * Looks up dialog items and converts between numbers and the variables behind them. An item holds
 * an untyped pointer and a valueKind; ValueAsReal and StoreReal switch on that kind, so it must
 * match the variable's real type. The set and byte functions use a fixed width and do not look at
 * the kind. Without a variable, reads give zero and writes do nothing.
 */
#include "ui/dialogs/DialogTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/LongMath.h"

namespace DialogTypes {

void ClearMacroItem(MacroItem& step) { std::memset(&step, 0, sizeof step); }

RGBColor& HighColor(DialogItem& item) {
  // Every layout that has an on colour keeps it at byte 16 of the part.
  return item.kind == KindSwitch || item.kind == KindButton || item.kind == KindPane ? item.part.caption.highColor
                                                                                      : item.part.window.highColor;
}

DialogItem* ItemOf(DialogRecord& dialog, int32_t n) {
  // Entry 0 passes here, while ValidItem starts at 1. The table must reach lastItem, since that is
  // the only upper bound tested.
  if (dialog.items == nullptr || n < 0 || n > dialog.lastItem) return nullptr;
  return dialog.items[n];
}

bool ValidItem(DialogRecord& dialog, int32_t n) { return n >= 1 && ItemOf(dialog, n) != nullptr; }

namespace {

// Rounded to the nearest integer, halves away from zero, saturating.
int32_t Round32(double x) { return LongMath::ToInt32Sat(std::round(x)); }

// Copying the bytes makes no demand on the alignment or declared type of the variable behind the
// pointer.
template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Save(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

double ValueAsReal(const DialogItem& item) {
  const void* p = item.value;
  if (p == nullptr) return 0.0;
  switch (item.valueKind) {
    case ValueReal: return Load<double>(p);
    case ValueReal32: return Load<float>(p);
    case ValueInt32: return Load<int32_t>(p);
    case ValueInt16: return Load<int16_t>(p);
    case ValueWord16: return Load<uint16_t>(p);
    case ValueBool: return Load<uint8_t>(p) == 1 ? 1.0 : 0.0;
    case ValueByte: return Load<uint8_t>(p);
    default: return 0.0;
  }
}

bool StoreReal(DialogItem& item, double value) {
  void* p = item.value;
  if (p == nullptr) return false;
  const bool finite = std::isfinite(value);
  switch (item.valueKind) {
    // Reals take NaN and infinities unchanged.
    case ValueReal: Save<double>(p, value); return true;
    case ValueReal32: Save<float>(p, static_cast<float>(value)); return true;
    case ValueInt32:
      // NaN fails both comparisons in std::clamp and would come through it unchanged, so values
      // without an integer are refused before any rounding.
      if (!finite) return false;
      Save<int32_t>(p, Round32(value));
      return true;
    case ValueInt16:
      if (!finite) return false;
      // Clamping to 16 bits first keeps the cast from wrapping: 40000 is stored as 32767, and -2.5
      // becomes -3.
      Save<int16_t>(p, static_cast<int16_t>(Round32(std::clamp(value, -32768.0, 32767.0))));
      return true;
    case ValueWord16:
      if (!finite) return false;
      Save<uint16_t>(p, static_cast<uint16_t>(Round32(std::clamp(value, 0.0, 65535.0))));
      return true;
    case ValueByte:
      if (!finite) return false;
      Save<uint8_t>(p, static_cast<uint8_t>(Round32(std::clamp(value, 0.0, 255.0))));
      return true;
    case ValueBool:
      // Only NaN is refused here, because an infinity still has a sign: plus infinity stores 1,
      // minus infinity 0.
      if (std::isnan(value)) return false;
      Save<uint8_t>(p, value > 0 ? 1 : 0);
      return true;
    default: return false;
  }
}

uint16_t ValueAsSet(const DialogItem& item) { return item.value != nullptr ? Load<uint16_t>(item.value) : 0; }

void StoreSet(DialogItem& item, uint16_t set) {
  if (item.value != nullptr) Save<uint16_t>(item.value, set);
}

uint8_t ValueAsByte(const DialogItem& item) { return item.value != nullptr ? Load<uint8_t>(item.value) : 0; }

void StoreByte(DialogItem& item, uint8_t value) {
  if (item.value != nullptr) Save<uint8_t>(item.value, value);
}

char* TextVariable(DialogItem& item) {
  return item.valueKind == ValueText && item.value != nullptr ? static_cast<char*>(item.value) : nullptr;
}

void ModuleInit() {}

}  // namespace DialogTypes
