// ModDialog: the life of a dialog, its drawing, its events and its values.
//
// Lifecycle: opening a prepared record as a window with its terminal
// (`Initialize`), the chain of open dialogs, show / hide / front / behind,
// position and title, packing into the title bar and back, closing,
// broadcasts, panes, the program's global event filter, layout writing.
// Drawing: visibility, redrawing items and whole dialogs, the shared text
// renderer of every item picture, erasing, inverting, flushing.
// Events: `Process` turns one key event of the dialog's window into item
// actions (clicks with tracking, Tab, keypad Enter, help, command keys
// searched across all dialogs, window events); the item action state.
// Values: capturing a value as a macro step and playing steps back.
//
// Operations without a dialog argument work on the current dialog
// `DialogPtr`. Main thread only; item procedures may run nested loops.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace ModDialog {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;
using DialogTypes::MacroItem;

// ---- module state (InitModule) ----
extern DialogRecord* DialogPtr;      // the current dialog
extern int32_t LastSelectedItem;
extern uint8_t LastSelectionMode;
extern bool RecordingActive;
extern bool WriteAllDialogs;
extern bool AbortAction;
extern uint32_t MouseDoubleTime;     // ticks

using FillProc = void (*)();
using UpdateBackgroundProc = bool (*)();

// ---- lifecycle ----
// Opens the dialog (window kind 1, 2: no size box; 3: dialog frame; other:
// size and zoom box). TRUE when it is open afterwards. A second call on an
// open dialog answers TRUE at once and keeps its items, windows and list
// menus. A failure releases everything made so far.
bool Initialize(DialogRecord& dialog, uint8_t windowKind, FillProc fill, FillProc afterFill, bool loadLayout,
                bool closeBox, bool inFront, bool visible, bool frontOnly, Strings::CStr idName);
void SetProcs(DialogRecord& dialog, DialogTypes::ItemBoolProc help, DialogTypes::ItemProc item,
              DialogTypes::NoArgProc activate, DialogTypes::NoArgProc deactivate,
              DialogTypes::KeyFilterProc beforeFilter, DialogTypes::KeyFilterProc notProcessed,
              DialogTypes::KeyFilterProc afterFilter, DialogTypes::NoArgProc update,
              DialogTypes::ItemBoolProc close, DialogTypes::ItemBoolProc broadcast,
              DialogTypes::ItemBoolProc mayExecute);
// Combined: copies without blanks, ':', ';' and '_' (FALSE for an empty
// source). Otherwise: TRUE when the source holds no blank and no quote.
[[nodiscard]] bool MakeDialogName(Strings::Str destination, Strings::CStr source, bool combined);
bool DialogNameIsUnique(DialogRecord& dialog, Strings::CStr name);
void Shutdown(DialogRecord& dialog);
void Show(DialogRecord& dialog);
void Hide(DialogRecord& dialog);
[[nodiscard]] bool BringToFront(DialogRecord& dialog);
bool ToFront(DialogRecord& dialog, bool unpack);
void SendBehind(DialogRecord& dialog, DialogRecord& other);
bool FrontDialog(DialogRecord*& dialog);
bool IsFrontOnly();
void Clear(DialogRecord& dialog);
bool Close(DialogRecord& dialog);
bool DoCloseWindow(DialogRecord& dialog);
void GetWindowPos(DialogRecord& dialog, int32_t& top, int32_t& left, int32_t& height, int32_t& width);
void SetWindowPos(DialogRecord& dialog, int32_t top, int32_t left, int32_t height, int32_t width);
// The same in screen pixels, the numbers as the window has them (no screen
// factor): for values read from an open window, such as the item
// configuration's fields of the window.
void PlaceWindow(DialogRecord& dialog, int32_t top, int32_t left, int32_t height, int32_t width);
void SetTitle(DialogRecord& dialog, Strings::CStr title);
void UpdateTitle(DialogRecord& dialog);
void Iconize(DialogRecord& dialog);
void Unpack(DialogRecord& dialog);
void SetPackState(DialogRecord& dialog);
bool DoBroadcast(int32_t message);
void SetActivePane(DialogRecord& dialog, int32_t paneItem);
void GlobalEventFilter(ANSITerm::Terminal* terminal, DialogRecord* dialog, uint8_t& code, uint8_t& character,
                       uint8_t& modifiers, bool fromMainLoop);
void StoreAndAlert(DialogRecord& dialog, Strings::CStr fileName);

// ---- drawing ----
bool IsVisible(DialogRecord& dialog, int32_t item);
bool IsEnabled(DialogRecord& dialog, int32_t item);
void Update(DialogRecord& dialog);
void UpdateItem(DialogRecord& dialog, int32_t item);
void UpdateValues(DialogRecord& dialog);
void ForceUpdate(DialogRecord& dialog);
// Draws the current dialog's item text (for item pictures).
void DrawNewText(int32_t item, int32_t leftOffset);
void InvertItem(DialogRecord& dialog, int32_t item);
void ClearItem(DialogRecord& dialog, int32_t item);
void HideItem(DialogRecord& dialog, int32_t item);
void PaintItem(DialogRecord& dialog, int32_t item, DialogTypes::RGBColor color);
// Highlights (or not) a button, switch, radio button, check box or
// multi-check of the current dialog.
void SetInverted(int32_t item, bool on);
bool PointVisible(DialogRecord& dialog, ToolkitTypes::Point& screenPoint, ToolkitTypes::Point& windowPoint);
bool ItemFullyVisible(DialogRecord& dialog, int32_t item);
using ItemFlagProc = void (*)(int32_t item, bool flag);
void ForOneDo(DialogRecord& dialog, int32_t item, ItemFlagProc proc, bool flag);
void ForAllDo(DialogRecord& dialog, ItemFlagProc proc, bool flag);

// ---- events ----
bool Process(DialogRecord& dialog, uint8_t code, uint8_t character, uint8_t modifiers,
             UpdateBackgroundProc updateProc);
int32_t GetActiveItem(DialogRecord& dialog);
void GetActiveKey(uint8_t& code, uint8_t& character, uint8_t& modifiers);
uint8_t GetSelectionMode();
bool SelectingFromList();
uint8_t KeyDown();
void Execute(DialogRecord& dialog, int32_t item);
void EditText(int32_t item);
bool CommandKeyMatches(DialogRecord& dialog, int32_t item, uint8_t code, uint8_t character, uint8_t modifiers);
bool IsExecutable(DialogRecord& dialog, int32_t item);

// ---- values ----
void StoreItemValue(DialogRecord& dialog, int32_t item, MacroItem& step, bool relative);
void PlaybackItem(DialogRecord& dialog, MacroItem& step, bool execute);
void Playback(DialogRecord& dialog, MacroItem* steps, int32_t lastIndex);
void RestoreLastValue(DialogRecord& dialog);

void InitModule();
void ModuleInit();

}  // namespace ModDialog
