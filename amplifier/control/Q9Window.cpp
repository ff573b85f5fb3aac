// Q9Window: see Q9Window.h.
#include "amplifier/control/Q9Window.h"

namespace Q9Window {

// Starts false, and the facade then works without a window: Qor9n::SetQ9Board returns at once, new
// readings are stored but not drawn, and Resync skips the dialog update.
bool WindowExists = false;
// Together with the noise test this makes Qor9n::UpdateIpipVmonAndRmemb keep the resistance it was
// given instead of computing one.
bool WindowInFront = false;
bool Qor9Enabled = false;
bool DebugOn = false;

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Replaces the whole table by copy; a null entry turns the matching call below back into a no-op.
void SetProcs(const Procs& procs) { installed = procs; }

// Qor9n draws its readings with items counted up by board: 29 + board for current, 37 + board for
// voltage, 45 + board for resistance. Board 2's voltage is thus item 39.
void DrawItem(int32_t item) {
  if (installed.DrawItem != nullptr) installed.DrawItem(item);
}
// Takes no board, unlike SetVMonFilter, so Qor9n::SetFilterFactor makes a board active before it
// calls this for that board's current monitor.
void SetCurrFilter(double bandwidth, bool setOsci, bool force, bool redraw) {
  if (installed.SetCurrFilter != nullptr) installed.SetCurrFilter(bandwidth, setOsci, force, redraw);
}
void SetVMonFilter(double bandwidth, int32_t board, bool redraw) {
  if (installed.SetVMonFilter != nullptr) installed.SetVMonFilter(bandwidth, board, redraw);
}
// Qor9n::FixupClipping calls this before it reads the clipping flags, so that they are up to date
// when traces are marked.
void SetClippingFlag() {
  if (installed.SetClippingFlag != nullptr) installed.SetClippingFlag();
}
void SetGain() {
  if (installed.SetGain != nullptr) installed.SetGain();
}
void StepGain(bool up) {
  if (installed.StepGain != nullptr) installed.StepGain(up);
}
void UpdateListGain() {
  if (installed.UpdateListGain != nullptr) installed.UpdateListGain();
}
void ActivateGainMenu() {
  if (installed.ActivateGainMenu != nullptr) installed.ActivateGainMenu();
}
void SetCCGain(int32_t index) {
  if (installed.SetCCGain != nullptr) installed.SetCCGain(index);
}
void SetRecordingMode(uint8_t mode) {
  if (installed.SetRecordingMode != nullptr) installed.SetRecordingMode(mode);
}
// Qor9n::SetQ9Board saves the values of the board being left before this call and loads the new
// board's after it. A caller that comes here directly, as SetFilterFactor does, bypasses that
// exchange.
void SetBoard(int32_t board, int32_t position) {
  if (installed.SetBoard != nullptr) installed.SetBoard(board, position);
}
void SetStimFilterOn() {
  if (installed.SetStimFilterOn != nullptr) installed.SetStimFilterOn();
}
void SetVmonX100() {
  if (installed.SetVmonX100 != nullptr) installed.SetVmonX100();
}
void SetExtScale() {
  if (installed.SetExtScale != nullptr) installed.SetExtScale();
}
void SyncToState() {
  if (installed.SyncToState != nullptr) installed.SyncToState();
}
void UpdateAmplStates() {
  if (installed.UpdateAmplStates != nullptr) installed.UpdateAmplStates();
}
void AutoCFast() {
  if (installed.AutoCFast != nullptr) installed.AutoCFast();
}
void AutoCSlow() {
  if (installed.AutoCSlow != nullptr) installed.AutoCSlow();
}
void AutoGLeak() {
  if (installed.AutoGLeak != nullptr) installed.AutoGLeak();
}
void CheckCapTrack() {
  if (installed.CheckCapTrack != nullptr) installed.CheckCapTrack();
}
void CloseWindow() {
  if (installed.CloseWindow != nullptr) installed.CloseWindow();
}
// The null test comes first and short-circuits, so a missing procedure reads as a failed start.
bool Initialize() { return installed.Initialize != nullptr && installed.Initialize(); }
void EnableItems() {
  if (installed.EnableItems != nullptr) installed.EnableItems();
}
void EnableItemsNow(DialogTypes::DialogRecord& dialog) {
  if (installed.EnableItemsNow != nullptr) installed.EnableItemsNow(dialog);
}
void UpdateQ9MenusNow(DialogTypes::DialogRecord& dialog) {
  if (installed.UpdateQ9MenusNow != nullptr) installed.UpdateQ9MenusNow(dialog);
}
void EnableFilter2(DialogTypes::DialogRecord& dialog, bool redraw) {
  if (installed.EnableFilter2 != nullptr) installed.EnableFilter2(dialog, redraw);
}
void SetWindow(DialogTypes::DialogRecord& dialog, bool monitor, bool tuning, bool showAll, bool update) {
  if (installed.SetWindow != nullptr) installed.SetWindow(dialog, monitor, tuning, showAll, update);
}
void SetMonitorView() {
  if (installed.SetMonitorView != nullptr) installed.SetMonitorView();
}
void SetTuningView() {
  if (installed.SetTuningView != nullptr) installed.SetTuningView();
}
void SetShowAllView() {
  if (installed.SetShowAllView != nullptr) installed.SetShowAllView();
}
void FillDialogColors(bool unused) {
  if (installed.FillDialogColors != nullptr) installed.FillDialogColors(unused);
}
// The fallback 0 would be a holding range of nothing, so a caller that scales by the result has to
// allow for it.
double MaxHolding(int32_t probes, double vcStimScale, double daFullScale) {
  return installed.MaxHolding != nullptr ? installed.MaxHolding(probes, vcStimScale, daFullScale) : 0;
}
void FillVHoldingDragFields(DialogTypes::DialogRecord& dialog, double maxHolding) {
  if (installed.FillVHoldingDragFields != nullptr) installed.FillVHoldingDragFields(dialog, maxHolding);
}
void UpdateDebugItems() {
  if (installed.UpdateDebugItems != nullptr) installed.UpdateDebugItems();
}
void SetMuxChannelScaling() {
  if (installed.SetMuxChannelScaling != nullptr) installed.SetMuxChannelScaling();
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace Q9Window
