// Calculator: a small window that evaluates the expression typed into it at
// once (with the program's names and the named equations), lists the named
// equations, loads one by name, stores the expression under a name, loads
// and saves the equations file, and exchanges expression and result with the
// clipboard.
//
// Items: 1 expression, 2 equation list ("Select Equation" and 31 names),
// 3 equation name, 4 its label, 5 "Save Equation", 6 error line (shown only
// while an error is flagged), 7 result, 8 "LOAD", 9 "SAVE", 10 "?" (help to
// the Notebook), 11 window-switch list (kept hidden).
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Calculator {

inline constexpr int32_t ItemCount = 11;
inline constexpr int32_t NameEntries = 31;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[ItemCount + 1];
extern char ParserString[1024];
extern char ParserError[1024];
extern char EquationName[81];
extern int32_t ErrorIndex;  // position of the last evaluation error, -1 after a success
extern double Result;       // item 7's value
extern uint8_t SelectedEntry;  // item 2's value (entry - 1)
extern uint8_t SwitchEntry;    // item 11's value: the window-switch row
extern int32_t WindowWidth, WindowHeight;

void InitModule();
// Creates the window (once) at the place and width the settings keep
// ("CalculatorLeft", "CalculatorTop", "CalculatorWidth"; below 1: 100, 80
// and 512), shown when "CalculatorShow" says it was; false with the alert
// "Calculator Dialog failed to initalize." when the framework refuses.
bool Initialize();
void Shutdown();
// Refills the name list, re-enables the items and redraws (window shown).
void Update();
void SetFormatting();
void FillEquationsList();
void EnableItems();

// Item procedures.
void DoParseString();
void HandleSelect();
void HandleEquationName();
void HandleSaveEquation();
void HandleLoad();
void HandleSave();
void WriteHelp();
void SwitchToWindow();
// Copy and Paste of the Edit menu while the window is active.
void ToClipboard();
void FromClipboard();

// Window procedures.
void Activate();
void Deactivate();
bool CloseProc(int32_t item);
// Change procedure: code 0 after the window was resized.
void Resize(int32_t code);
// 1 redraw, 2 colours, 3 font, 5 show and 6 hide the window-switch list.
bool BroadcastCall(int32_t message);

void ModuleInit();

}  // namespace Calculator
