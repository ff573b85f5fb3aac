// MenuProcs: menu commands that other modules call as well: the display
// refresh after a display option changed, the saves of the quit check, the
// key file, the Replay menu's target commands, page setup, the Notebook's
// zoom, the version-8 trace pair and the ASCII export format.
//
// Item procedures take no arguments; those serving several items read the
// chosen item from ModMenus::SelectedItem. Main thread only.
#pragma once

#include <cstdint>

namespace MenuProcs {

// Menus up to date, then the display: while the test dovur runs only its
// drawn flag is cleared (its next sweep is drawn afresh); otherwise the last
// shown sweep is reloaded from the file (reload) or only redrawn.
void Repaint(bool reload);

// The pool file name asked for, then the pool saved; TRUE when both did.
bool SavePgfPool();
bool SaveSolFile();

// Loads the key file (program name + ".key"): command keys of menu and
// dialog items, the function keys; then the function-key texts of the
// Windows menu and broadcast 4 to every dialog, also when loading failed.
void LoadKeyFile();

// Replay menu.
void ShowTarget();
void ShowMarked();
void CopyToPool();
void SetRefSeries();
void RefSeriesOff();

// File menu: page setup and properties.
void PageSetup();
void PageMargins();
void PagePropertiesTraces();

// Notebook menu: zoom to the user size (then the oscilloscope in front,
// except in the amplifier-only edition), or open the Notebook at its
// largest size.
void ZoomIn();
void ZoomOut();

// The trace pair of the version-8 export: asked for until valid (first 1 to
// 32, second 0 to 32, not equal); Cancel keeps the stored pair.
void SetBravikTraces();
inline constexpr int16_t kMaxBravikTrace = 32;
// The dialog asking for the pair; tests replace it. TRUE when accepted.
using TracePairDialog = bool (*)(int16_t& first, int16_t& second);
extern TracePairDialog AskTracePair;
bool DefaultAskTracePair(int16_t& first, int16_t& second);

// ASCII export: items 1..3 separator (two blanks, comma + blank, tab +
// blank), 5 headers on or off, 6..8 line ends CR, LF, CR LF.
void SetASCIIFormat();

void ModuleInit();

}  // namespace MenuProcs
