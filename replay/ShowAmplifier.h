// ShowAmplifier: the amplifier section of the Parameters window, for the
// amplifier in use: the two-electrode clamp's section (Show_Sivr) while the
// program runs that clamp, the patch-clamp section (ShowQor) otherwise.
#pragma once

#include <cstdint>

#include "records/Vivero.h"

namespace ShowAmplifier {

// The window always has the amplifier section.
bool Active();
// The section's items hold the rows of the amplifier in use (or are not
// made yet). Each section has its own rows, titles and kinds in the same
// item positions: after a change between the two-electrode clamp and a
// patch-clamp amplifier the items are made again (ShowVivero::FollowAmplifier)
// before they show or list a state.
bool ItemsFitAmplifier();
int32_t GetItems();
void FillAmplItems(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void FillAmplDragItems();
void SetDefaultFlags();
void EnableItems(bool enable);
bool AmplTarget(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, int32_t level);
[[nodiscard]] bool OutputAmplState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, bool withTitles, bool all);
// The working state in the Notebook (also the amplifier menu's "List State").
void ListState();
// The Amplifier window's Copy: the working state as text on the clipboard.
void ToClipboard();
// The two outputs of a working-state writer: the Notebook, and the
// clipboard (through the paste buffer; the window copied as a picture when
// the option key is held). The sections' ListState and ToClipboard use them.
void ListWith(void (*writeWorkingState)());
void CopyWith(void (*writeWorkingState)());
// The text the trace pane shows for the trace's amplifier.
void DecodeAmplIndex(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, char* text, int32_t capacity);

// Hands ListState and ToClipboard to the table through which the amplifier
// layers reach them (ShowAmplifierCalls); ModuleInit does it too.
void InstallShowAmplifierCalls();
void ModuleInit();

}  // namespace ShowAmplifier
