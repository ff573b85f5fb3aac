// PgfFill: the layout of the stimulus template editor window and its three
// views.
//
// FillDialog defines items 1 to 307 of PgfDialog::Dialog once per window
// creation: number, name, title, kind and rectangle (left, bottom, width,
// height in window pixels, y downwards), text position, style and alignment.
// Which items exist and where some of them sit depends on the settings
// ("ShowPgfLeaks", "ActiveAmpl"), the edition (StimBase::ProgramKind), the
// amplifier kind and the slow-acquisition marker.
//
// Views: Full (everything), Condensed (sequence row, segment table, picture
// and the sweep controls beside it) and Cartoon (view selectors and
// picture). A view hides an item by moving it 10000 pixels to the right
// (its visible flag belongs to the editor's enabling) and moves the segment
// table, the picture and the sweep controls; the view in force is the
// settings byte "PgfViewKind" (0 Full, 1 Cartoon, 2 Condensed).
// Main thread only.
#pragma once

#include <cstdint>

namespace PgfFill {

// Item numbers the other parts of the editor address.
inline constexpr int32_t kFullView = 1, kCondensedView = 2, kCartoonView = 3, kPicture = 4;
inline constexpr int32_t kSegmentFrame = 134, kExecute = 135, kAutoSample = 142, kSampleInt = 143,
                         kSampleIntH = 144, kSweepNo = 145, kSweepNoH = 146, kPictMode = 301,
                         kDacChanBack = 305, kPoolFrame = 25, kWindowSwitch = 307;
inline constexpr int32_t kLastItem = 307;

// Defines every item (the window's fill procedure).
void FillDialog();
// Window size for the view in force.
int32_t DialogWidth();
int32_t DialogHeight();
// Keeps the Full-view rectangles and text positions of items 135, 142..146.
void StoreItemPos();
// Selects a view (cartoon before condensed before full); with resize the
// window is sized for it and redrawn.
void ShowViewItems(bool full, bool condensed, bool cartoon, bool resize);

// ---- lists, value fields and colours ----
// The position (from 1) of "   apply StimScale" in the channel rows'
// stimulus-to-DA lists: 2, or 1 in the chart-recorder edition (no such
// entry).
extern int32_t StimIDItemsOffset;
// Creates every popup list of the window (its list procedure).
void CreateMenuLists();
// Sets the formats and limits of every value field.
void FillDragFields();
// The frames and the picture take the settings' background colour.
void CustomColors();
// Rebuilds the DA and AD lists of the channel rows and enables their
// stimulus-to-DA entries from the settings.
void UpdateQ9Lists(bool redraw);
// Enables or disables "Ramp", "Sine", "Square" and "Chirp" of the segment
// class lists.
void UpdateSegmClassesList(bool enable);
// The parameter entries of the Vtype and Ttype lists with the pool's
// parameter names.
void UpdateParamLists();
void UpdateChirp();
void UpdateLockIn();
void UpdatePhoto();

void ModuleInit();

}  // namespace PgfFill
