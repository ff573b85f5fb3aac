// Q9TestGraphics: run control of calibration and self-test runs, and the
// test window "Test Plot".
//
// Run control works with or without the window. With the window closed (as
// every command of the program leaves it) the Notebook's keyboard answers:
// between measurements Abort takes at most one typed character from the
// Notebook terminal; Q (either case) or the character code 2 (Control-B)
// aborts, S stops the current step, any other key lets it continue.
//
// The window has up to three plot panes stacked from the top (data, top,
// bottom) and a row of switches (Abort, Stop, Repeat, Continue, Generator,
// Write State) bound to the tester flags of TestBase; each switch only sets
// its flag. The plots return at once while their pane is not shown.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Q9TestGraphics {

using Graphics::GraphicsWindow;

extern DialogTypes::DialogRecord GraphDialog;
extern DialogTypes::ItemVector GraphItemVector[11];
extern DialogTypes::DialogRecord* AbortDialogPtr;
extern int32_t AbortItem, StopItem, ContinueItem, RepeatItem, GeneratorItem;
extern GraphicsWindow* DataWindow;
extern GraphicsWindow* TopWindow;
extern GraphicsWindow* BottomWindow;
extern int32_t DataWindowHeight, TopWindowHeight, BottomWindowHeight;
extern int32_t DataWindowControl, TopWindowControl, BottomWindowControl;
extern bool InitDataWindow, InitTopWindow, InitBottomWindow, ControlIcons;
extern bool CursorChanged;

// ---- run control ----
// TRUE when the run is to be aborted. With the window open, wait shows the
// Continue switch alone and waits for the operator.
bool Abort(bool wait);
bool DoAbort();
bool DoStop();
bool DoContinue();
bool GeneratorOn();
void Activate(bool repeat, bool stop, bool cont, bool generator, bool generatorValue);
void WaitForInput();
void Wait();

// ---- the window ----
void Initialize(bool data, bool top, bool bottom, bool controlIcons);
bool IsOpen();
void MarkForUpdate();
void Hide();
void Shutdown();
void InitModule();
void ModuleInit();
// The dialog's procedure for events it does not process: a typed character
// or special key (codes 2 to 47) sets Continue.
void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t& modifiers);

// ---- plots ----
void AxesForGainAndPhase(int32_t n, double interval, double gainTop, double gainBottom, double phaseBottom,
                         GraphicsWindow* top, GraphicsWindow* bottom);
void PlotGainAndPhase(int32_t n, const float* data, double interval, GraphicsWindow* top, GraphicsWindow* bottom);
void PlotReferenceGainAndPhase(double gain, double fc, double q, GraphicsWindow* top, GraphicsWindow* bottom);
void PlotData(double yBottom, double yTop, int32_t n, const int16_t* samples, bool clear);
void PlotRealData(double yBottom, double yTop, int32_t n, const float* values);
void PlotChirpData(double stimulusRange, double responseRange, int32_t offset, int32_t n, const float* data,
                   bool clear);

}  // namespace Q9TestGraphics
