// Q9Window: the Amplifier window of the model-9/10 line as the amplifier
// facade reaches it: whether the window exists and is in front, its item
// redraws, the controls the facade sets on the user's behalf (gain, filters,
// recording mode, board, compensations), its views, enabling and lists, and
// the hardware debug pane.
//
// The window's modules (`amplifier/q9window/`: `BravikQor9`, `BravikQ9Init`,
// `Qor9Debug`) own all of it and describe each procedure;
// `BravikQor9::InstallQ9Window` hands their procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing and a question answers FALSE
// (MaxHolding 0).
//
// The window's flags live here, so that the facade reads them without the
// window; `BravikQor9` and `BravikQ9Base` name them through references.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Q9Window {

// ---- flags shared with the window --------------------------------------------------
extern bool WindowExists;   // BravikQor9: the window is built
extern bool WindowInFront;  // BravikQor9: the window is the front window
extern bool Qor9Enabled;    // BravikQ9Base: the model-9/10 controls are in service
extern bool DebugOn;        // Qor9Debug: the hardware debug pane is on

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // BravikQor9
  void (*DrawItem)(int32_t item);
  void (*SetCurrFilter)(double bandwidth, bool setOsci, bool force, bool redraw);
  void (*SetVMonFilter)(double bandwidth, int32_t board, bool redraw);
  void (*SetClippingFlag)();
  void (*SetGain)();
  void (*StepGain)(bool up);
  void (*UpdateListGain)();
  void (*ActivateGainMenu)();
  void (*SetCCGain)(int32_t index);
  void (*SetRecordingMode)(uint8_t mode);
  void (*SetBoard)(int32_t board, int32_t position);
  void (*SetStimFilterOn)();
  void (*SetVmonX100)();
  void (*SetExtScale)();
  void (*SyncToState)();
  void (*UpdateAmplStates)();
  void (*AutoCFast)();
  void (*AutoCSlow)();
  void (*AutoGLeak)();
  void (*CheckCapTrack)();
  void (*CloseWindow)();
  // BravikQ9Init
  bool (*Initialize)();
  void (*EnableItems)();
  // EnableItems and UpdateQ9Menus of the given window with the inputs of
  // the present state (CurrentEnableInputs, CurrentListInputs).
  void (*EnableItemsNow)(DialogTypes::DialogRecord& dialog);
  void (*UpdateQ9MenusNow)(DialogTypes::DialogRecord& dialog);
  void (*EnableFilter2)(DialogTypes::DialogRecord& dialog, bool redraw);
  void (*SetWindow)(DialogTypes::DialogRecord& dialog, bool monitor, bool tuning, bool showAll, bool update);
  void (*SetMonitorView)();
  void (*SetTuningView)();
  void (*SetShowAllView)();
  void (*FillDialogColors)(bool unused);
  double (*MaxHolding)(int32_t probes, double vcStimScale, double daFullScale);
  void (*FillVHoldingDragFields)(DialogTypes::DialogRecord& dialog, double maxHolding);
  // Qor9Debug
  void (*UpdateDebugItems)();
  void (*SetMuxChannelScaling)();
  void (*ModuleInit)();  // BravikQor9::ModuleInit
};
// Installs the window's procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- BravikQor9 ------------------------------------------------------------------
void DrawItem(int32_t item);
void SetCurrFilter(double bandwidth, bool setOsci, bool force, bool redraw);
void SetVMonFilter(double bandwidth, int32_t board, bool redraw);
void SetClippingFlag();
void SetGain();
void StepGain(bool up);
void UpdateListGain();
void ActivateGainMenu();
void SetCCGain(int32_t index);
void SetRecordingMode(uint8_t mode);
void SetBoard(int32_t board, int32_t position);
void SetStimFilterOn();
void SetVmonX100();
void SetExtScale();
void SyncToState();
void UpdateAmplStates();
void AutoCFast();
void AutoCSlow();
void AutoGLeak();
void CheckCapTrack();
void CloseWindow();

// ---- BravikQ9Init ----------------------------------------------------------------
bool Initialize();
void EnableItems();
void EnableItemsNow(DialogTypes::DialogRecord& dialog);
void UpdateQ9MenusNow(DialogTypes::DialogRecord& dialog);
void EnableFilter2(DialogTypes::DialogRecord& dialog, bool redraw);
void SetWindow(DialogTypes::DialogRecord& dialog, bool monitor, bool tuning, bool showAll, bool update);
void SetMonitorView();
void SetTuningView();
void SetShowAllView();
void FillDialogColors(bool unused);
double MaxHolding(int32_t probes, double vcStimScale, double daFullScale);
void FillVHoldingDragFields(DialogTypes::DialogRecord& dialog, double maxHolding);

// ---- Qor9Debug (the hardware debug pane) -----------------------------------------
// Qor9Debug::UpdateItems.
void UpdateDebugItems();
void SetMuxChannelScaling();

// Brings the owner up: the installed BravikQor9::ModuleInit, so that an
// initialisation chain that reaches this module initialises BravikQor9 as before.
void ModuleInit();

}  // namespace Q9Window
