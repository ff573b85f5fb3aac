// BravikQ9Base: the globals that every module of the Amplifier window shares.
//
// The item table holds slot 0 (the template item) and the window's items
// 1..322, addressed by number everywhere in the window. The view geometry is
// written by the item layout (Monitor and Tuning views) and by the window
// construction (the full "Show All" size).
//
// `Layout` holds the window keys of the configuration that the window reads
// while it is built (view and size, the optional groups); the configuration
// record keeps only the keys other subsystems share, so these live here.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace BravikQ9Base {

inline constexpr int32_t kLastItem = 322;
// The per-board item blocks hold eight boards.
inline constexpr int32_t kMaxBoards = 8;

// Items of the model-800 panel that its driver reads and writes.
inline constexpr int32_t kItemIpip1 = 29, kItemVmon1 = 37, kItemNoise = 53, kItemRsMode = 124,
                         kItemStimFilter = 135, kItemGain = 138, kItemIHold = 140, kItemVHold = 142,
                         kItemMode = 144, kItemVzero = 166, kItemCFastTau = 170, kItemCFastTot = 171, kItemCSlowRange = 177,
                         kItemRSeries = 179, kItemCSlow = 181, kItemRsComp = 189, kItemFilter2 = 192,
                         kItemLFVCVmemb = 203, kItemLFVCVmembTau = 205;

extern DialogTypes::ItemVector ItemVector[kLastItem + 1];
extern int32_t ZoomWidth, ZoomHeight;
extern int32_t WidthTuning, YposMonitor, YposTuning;
extern bool& Qor9Enabled;  // Q9Window's flag, where the amplifier facade reads it

struct LayoutKeys {
  int16_t AmplLeft, AmplTop, AmplWidth, AmplHeight;
  bool AmplShow;
  uint8_t AmplWindMode;  // 0 none, 1 Monitor, 2 Tuning, 3 Show All
  uint8_t OldAmpl;       // the amplifier the stored size belongs to
  bool HideCompItems;    // leave out the C-fast, C-slow, Rs-compensation and leak frames
  bool ShowCSlow2;       // the C-slow frame with the second C-slow component
  bool ShowCapTrack;     // the capacitance-tracking line in the C-slow frame
};
extern LayoutKeys Layout;

// Defines one item of a layout: number, kind, name, macro flag, title, left,
// bottom, width, height, text inset, baseline, font size, style and
// alignment; not inverted, on a white background.
void DefineItem(DialogTypes::DialogRecord& dialog, int32_t item, uint8_t kind, const char* name, bool macro,
                const char* title, int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t inset,
                int32_t baseline, int32_t size, uint8_t style, uint8_t align);

// One item row of a layout table as written: the bottom edge before the
// layout's running vertical offset.
struct Row {
  int16_t item;
  uint8_t kind;
  const char* name;
  const char* title;
  int16_t left, bottom, width, height;
  int16_t inset, baseline, size;
  uint8_t style, align;  // style bit 0 bold; alignment 0 left, 1 centre, 2 right
};

// Controls take part in macros; labels, readouts, indicators and user items
// do not.
bool MacroKind(uint8_t kind);

// Defines a row as `kind` with `macro` and `title`, with `offset` added to
// its bottom edge; returns the bottom edge as placed.
int32_t DefineRow(DialogTypes::DialogRecord& dialog, const Row& row, int32_t offset, uint8_t kind, bool macro,
                  const char* title);

// A board count as the per-board item blocks can hold it: below 1 is 1,
// above 8 is 8.
int32_t ClampBoards(int32_t boards);

void ModuleInit();

}  // namespace BravikQ9Base
