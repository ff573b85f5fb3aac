// ShowViveroFill: the items of the Parameters window: their definitions
// (kinds, names, texts, rectangles, formats), the rows of every pane, the
// window size, the collapsed view of the flagged rows and the two solution
// edit buttons.
//
// Rectangles are left, bottom, width and height in unscaled pixels; the
// model runs at screen factor 1. A pane's column 1 starts at x = 5,
// y = 31, columns 2 and 3 at x = 255 and 505 below the control block
// (y = 114). A level header advances y by 13, a row by 14.
#pragma once

#include <cstdint>

#include "replay/ShowViveroBase.h"

namespace ShowViveroFill {

using ShowViveroBase::ItemKind;

inline constexpr int32_t kControlBottom = 110;

extern int32_t DialogWidth, DialogHeight;
extern int32_t EditWidth;
extern bool EditSolActive;
extern int32_t TitleItemsIndex;
extern int16_t OldLeft[ShowViveroBase::kItems + 1];
extern int16_t OldTop[ShowViveroBase::kItems + 1];

// The window: position and size in pixels, shown or hidden, active pane (0
// the collapsed view, 1..7 the level panes; the tab item in ActiveTab).
struct WindowRecord {
  bool SetUp;
  bool Shown;
  int32_t Top, Left, Width, Height;
  int32_t ActivePane;
  int32_t ActiveTab;
};
extern WindowRecord Window;

void GetDialogSize();
void FillDialog();
void CreateLists();
// Entries of the "Info to Notebook" list (item 7).
extern const char* const kInfoEntries[4];

void FillTitle(int32_t index, const char* name, const char* text, int16_t x, int16_t& y);
void FillDragAndTitle(int32_t position, const char* prefix, const char* title, ItemKind kind, int16_t x, int16_t& y);
// A lone macro check box (the "List with ..." boxes of the scan and
// amplifier panes).
void FillCheckBox(int32_t index, const char* name, const char* text, int16_t left, int16_t bottom, int16_t width);
// Removes spaces, "(", ")", "-" and "." in place; returns the new length.
int32_t MakeMacroName(char* name);
void FillDragLInt(int32_t position);
void FillDragLReal(int32_t position, const char* unit, uint8_t numberFormat, int32_t length, int32_t digits);

void ShowPaneItems(int32_t tab, bool keepLayout, bool resize);
void ShowHideEditSolItems();
void CustomColors();
void OffsetItem(int32_t index, int32_t dx, int32_t dy);

// The pane number of a tab item (2 -> 0, 948..954 -> 1..7), -1 otherwise.
int32_t PaneOfTab(int32_t tab);

// The field rows of the panes as the program kind and the scanning-probe
// switch define them: the value kind and unit of a position.
struct RowFormat {
  bool Real, Integer;
  const char* Unit;
};
bool FormatOf(int32_t position, RowFormat& format);

void ModuleInit();

}  // namespace ShowViveroFill
