// Qor8Ampl: the model-8 amplifier driver (the model 8 in its board versions
// and the Tol8, its variant without current clamp). The amplifier has no
// data link: remote words go out on the interface's main digital port
// (Qor8Base::SendToQor8) and the status word comes back on its digital
// input, read by the amplifier monitor. Remote control (choice 5) lets the
// program set gain, filter and mode; local control (choice 6) leaves them to
// the front panel and the driver only reads them.
//
// The periodic task compares the status word with the program's recording
// mode and, on a disagreement, asks the user through the mode alert
// (Qor8Dialog) or follows the amplifier; it also takes the amplifier back
// into remote control when it was switched to local by hand.
//
// Waits go through KdrlBoards::Wait, whose handler tests replace to move the
// simulated interface's clock. Debug lines go to the Notebook when the
// marker file "Q8Debug.On" exists; the protocol log "Q8Protocol.txt" is
// written when "Q8Protocol.On" exists and gets its check-sum line at
// Shutdown.
#pragma once

#include <cstdint>

namespace Qor8Ampl {

// The amplifier answers and is driven; FALSE: the program goes on with the
// amplifier inactive.
extern bool Active;
// The user's choices at the mode alert: ignore the amplifier's mode, or
// follow it without asking. Both cleared by every handshake.
extern bool IgnoreMode, AlwaysSync;
// The open mode alert is about a mode the program cannot use.
extern bool IllegalMode;
extern bool WriteDebug, WriteProtocol;
// Voltage clamp runs in the amplifier's search mode, current clamp in its
// fast mode; the Amplifier window shows both.
// (Qor8Calls holds them, for the facade.)
extern bool& SearchMode;
extern bool& FastCCMode;

inline constexpr const char* kProtocolFile = "Q8Protocol.txt";

// Sets the window's filter list from the configured bandwidth; gives the
// list entry (the argument is not used: the configuration holds the value).
int32_t BandwidthToEnum(double bandwidth);
// The filter of the stored status word into the window and configuration;
// gives the bandwidth in Hz.
double GetFilter();
// Remote control: sends the configured bandwidth's filter, reads it back.
void SetFilter();
// The gain of the stored status word into the configuration; gives the
// current-monitor scale in A/V.
double GetGain();
// Remote control: sends the gain of the window's gain list.
[[nodiscard]] bool SetGain();
// Remote control: sends the program's recording mode (the argument is not
// used).
void SetMode(uint8_t mode);
void Resync();
void InitVariables();
// FALSE for an unknown interface kind and when the user chose to exit;
// `text` (capacity 31) is the exit button of the interface's alert.
bool Initialize(bool remote, char* text);
void PeriodicTask();
void ShutdownHardware();
// Closes the protocol log, writing its check-sum line.
void Shutdown();
void InitModule();
void ModuleInit();

// ---- parts of the driver, also called on their own ----
// The filter index of a bandwidth in Hz.
uint8_t BandwidthToFilter(double bandwidth);
// The board letter: the marker file's, else detected on the port; the
// port's output word is the same afterwards.
char GetBoardVersion();
// The handshake; FALSE when the user chose "Exit".
[[nodiscard]] bool InitQor8(bool remote);
// Appends a dated line to the protocol log (when it is on).
void AppendToLog(const char* text);
void CloseLog();
// "QOR8" becomes "Tol8" for board 'D'.
void FixupAmplifierName(char* text, int32_t capacity);

}  // namespace Qor8Ampl
