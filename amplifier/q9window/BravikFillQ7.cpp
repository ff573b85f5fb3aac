#include "amplifier/q9window/BravikFillQ7.h"

#include <cstdio>

#include "amplifier/q9window/BravikQ9Base.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikFillQ7 {

namespace {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

void Define(DialogRecord& d, int32_t item, uint8_t kind, const char* name, bool macro, const char* title,
            int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t inset, int32_t baseline,
            int32_t size, uint8_t style, uint8_t align) {
  BravikQ9Base::DefineItem(d, item, kind, name, macro, title, left, bottom, width, height, inset, baseline, size,
                           style, align);
}

struct KeyItem {
  int16_t item;
  const char* name;
  int16_t reference;
  int16_t dx, dy;
  bool scale;  // a scale step: not in the amplifier-only edition
};
constexpr KeyItem kKeys[] = {
    {239, "GainDec", 139, 0, 14, false},    {238, "GainInc", 139, 0, 26, false},
    {243, "HoldDec2", 143, 0, 14, false},   {242, "HoldInc2", 143, 0, 26, false},
    {241, "HoldDec1", 143, 27, 14, false},  {240, "HoldInc1", 143, 27, 26, false},
    {231, "IScaleDec", 221, 0, 12, true},   {230, "IScaleInc", 221, 0, 24, true},
    {233, "IOffsetDec", 222, 0, 12, true},  {232, "IOffsetInc", 222, 0, 24, true},
    {235, "VScaleDec", 223, 0, 12, true},   {234, "VScaleInc", 223, 0, 24, true},
    {237, "VOffsetDec", 224, 0, 12, true},  {236, "VOffsetInc", 224, 0, 24, true},
};

}  // namespace

void FillCommandKeyItems(DialogRecord& d, bool amplifierOnly) {
  for (const KeyItem& k : kKeys) {
    if (k.scale && amplifierOnly) continue;
    const DialogItem* ref = DialogTypes::ItemOf(d, k.reference);
    if (ref == nullptr || ref->kind == DialogTypes::KindNotKnown) continue;
    Define(d, k.item, DialogTypes::KindUser, k.name, true, "", ref->rect.left + k.dx, ref->rect.top + k.dy, 20, 13, 1,
           9, 9, 0, 0);
  }
}

void FillProtocolItems(DialogRecord& d, int32_t x, int32_t y) {
  const int32_t n = Setup::Settings.AmplProtocols < 24 ? Setup::Settings.AmplProtocols : 24;
  if (n <= 0) return;
  const int32_t h = 18 * (n / 2) + 20;
  Define(d, 271, DialogTypes::KindText, "ProtocolH", false, "Protocols", x - 1, y + h, 154, h, 3, 14, 10, 1, 0);
  Define(d, 246, DialogTypes::KindButton, "ProtAssign", true, "Assign", x + 77, y + 18, 75, 16, 2, 12, 10, 0, 1);
  for (int32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Protocol%d", static_cast<int>(i));
    const int32_t left = i % 2 == 0 ? x : x + 77;
    const int32_t bottom = y + 36 + 18 * (i / 2);
    Define(d, 247 + i, DialogTypes::KindButton, name, false, Setup::Settings.AmplProtName[i], left, bottom, 75, 16, 6,
           12, 10, 0, 1);
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  ModDialogUt::ModuleInit();
}

}  // namespace BravikFillQ7
