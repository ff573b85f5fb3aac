// SetupHardware: the Configuration window's hardware handlers: changing the
// acquisition interface, its board number and the amplifier (each shuts the
// hardware down and brings it up again), the hardware Demo Mode, the
// test-trigger output, the probe selector and multi-channel count, and the
// batch-communication connections.
#pragma once

#include <cstdint>

namespace SetupHardware {

// The hardware life cycle as the window drives it. The defaults are the
// amplifier control's procedures; tests put recorders in their place.
struct HardwareCalls {
  void (*ShutdownHardware)();
  bool (*InitializeHardware)(bool first, bool fromConfiguration);
  void (*SetInterface)();
  bool (*CheckADBoard)();
  uint8_t (*AmplifierToChar)();
  void (*CharToAmplifier)(uint8_t code, uint8_t& choice, char& letter);
  uint8_t (*ChangeAmplifier)(uint8_t choice);
  bool (*CheckTestTrigMode)();
  bool (*SetElect3)();  // applies the 3-electrode setting; FALSE when refused
};
extern HardwareCalls Hardware;
// The amplifier control's procedures.
HardwareCalls AmplifierHardware();

// Binds the items of the Hardware pane and the batch-communication
// connections of the General pane.
void FillProcs();
// Rebuilds the board-number list: the number is clamped to the buses of
// the configured interface and the entries of other buses are disabled.
void UpdateBoardList();
// Shows the Demo Mode item set exactly when the interface is closed and
// offers as many AD boxes as the interface has inputs.
void DoActivate();
// The items and channel lists that depend on the amplifier kind and the
// interface: enabling by kind and edition, channel names of the amplifier,
// channels the interface does not have disabled, the board-number list.
void UpdateQ9Lists(bool redraw);
// Enables or disables the "Batch Communication" list (imaging takes the
// link over while it runs).
void EnableBatchCommMode(bool enable);
// Alert "Conflicting Test Trigger settings. Trigger disabled." when the
// amplifier refuses the test-trigger settings.
void CheckTrigger();
// The theoretical scaling of the amplifier's channels: the voltage input
// scaled by the voltage-monitor scale, the current input by 1 nA/V, the
// holding output by 1 / the stimulus scale (channels out of range and a
// scale of 0 are left alone).
void SetTheoParameters();
// The "AmplVisible" boxes: at least one of the boards stays visible (alert
// "At least one amplifier must be visible!"); a restart is asked for.
void SetAmplVisible();
// The 3-electrode headstage switch: refused (alert, previous value back)
// when the amplifier does not support it.
void SetElec3Mode();
// Batch communication kind (0 off, 1 receiver, 2 sender; other kinds mean
// 0), synchronisation and polling; a new kind opens or closes the remote-
// control link. Switching directly between receiver and sender is refused
// with an alert (FALSE).
[[nodiscard]] bool SetCommMode(int32_t kind, bool sync, bool polling);
// The "Logging" box: batch traffic goes to the Notebook unless it is off.
void ToggleLogging();

void ModuleInit();

}  // namespace SetupHardware
