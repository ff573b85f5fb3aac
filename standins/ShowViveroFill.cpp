// ShowViveroFill (stand-in): see ShowViveroFill.h.
#include "standins/ShowViveroFill.h"

#include <string>

#include "base/Strings.h"
#include "standins/ShowViveroBase.h"

namespace ShowViveroFill {

namespace {

// Fills the item records that describe the rows and section titles of a window section. Callers
// pass one running y through FillDragAndTitle and FillTitle, and each item placed moves it down by
// kRowHeight. Both reset the item first, so FillDragLReal, which adds a unit, has to come after
// them. A position outside the item vector is skipped, leaving y unchanged.
ShowViveroBase::ValueItem* At(int32_t position) {
  return position >= 0 && position < ShowViveroBase::kPositions ? &ShowViveroBase::ItemVector[position] : nullptr;
}

}  // namespace

void FillDragAndTitle(int32_t position, const char* prefix, const char* title, bool number, int16_t x, int16_t& y) {
  ShowViveroBase::ValueItem* it = At(position);
  if (it == nullptr) return;
  *it = ShowViveroBase::ValueItem{};
  it->Defined = true;
  it->Enabled = true;
  it->IsNumber = number;
  // The name is the prefix plus the filtered title: "Par" with "R-series (M)" gives "ParRseriesM".
  std::string name = prefix;
  for (const char* c = title; *c != 0; ++c)
    if (*c != ' ' && *c != '(' && *c != ')' && *c != '-' && *c != '.') name += *c;
  Strings::AssignStd(it->Name, name);
  Strings::Assign(it->Title, Strings::CStr::Z(title));
  it->X = x;
  it->Y = y;
  y = static_cast<int16_t>(y + kRowHeight);
  // The order of these calls is the order in which WriteTitles prints the titles; FillTitle adds
  // nothing here.
  ShowViveroBase::TitleItems.push_back(position);
}

void FillDragLReal(int32_t position, const char* unit) {
  ShowViveroBase::ValueItem* it = At(position);
  if (it == nullptr) return;
  it->IsNumber = true;
  Strings::Assign(it->Unit, Strings::CStr::Z(unit));
}

void FillTitle(int32_t position, const char* name, const char* title, int16_t x, int16_t& y) {
  ShowViveroBase::ValueItem* it = At(position);
  if (it == nullptr) return;
  *it = ShowViveroBase::ValueItem{};
  it->Defined = true;
  it->Enabled = true;
  Strings::Assign(it->Name, Strings::CStr::Z(name));
  Strings::Assign(it->Title, Strings::CStr::Z(title));
  it->X = x;
  it->Y = y;
  y = static_cast<int16_t>(y + kRowHeight);
}

}  // namespace ShowViveroFill
