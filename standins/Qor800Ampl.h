// Qor800Ampl (stand-in): the part of the model-800 driver that the
// Amplifier window drives: its mode, holding, zero offset and automatic
// offset, and for the debug pane the command queue, the echo and alert
// switches, the send delay of the USB link and the reconnection. Stand-in until the model-800 driver exists: commands are
// kept in a list instead of being sent, and the reconnection answers with
// a settable result; every operation records its call in StandinCalls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Qor800Ampl {

// How much of the command traffic is echoed to the Notebook: 0 none,
// 1 each command queued, 2 every command and reply on the link.
extern uint8_t WriteDebug;
// The driver shows its alerts.
extern bool ShowAlerts;

// Queues a text command for the amplifier, cut to 63 characters.
void Send(const char* command);
// The commands queued so far, oldest first (the stand-in's record).
extern std::vector<std::string> Queued;

// The pause between two commands on the USB link, in seconds.
void SetSendDelay(double seconds);
double GetSendDelay();

// Brings the amplifier up; `remote` asks for operation under program
// control, the button texts are those of the alert on a failed link.
// The stand-in records its arguments and gives InitializeAnswer.
extern bool InitializeAnswer;
extern bool LastRemote;
extern std::string LastFirstButton, LastSecondButton;
bool Initialize(bool remote, const char* firstButton, const char* secondButton);

// Back to the defaults above, the queue emptied (the stand-in's state).
void ClearStandin();

// The facade's operations of the model-800 driver (recorded); the readings
// give the settable answers.
extern double GainAnswer, FilterAnswer, CSlowAnswer, RSeriesAnswer, RsValueAnswer;
extern bool ClippingAnswer;
extern int32_t BandwidthEnumAnswer;
int32_t BandwidthToEnum(double bandwidth);
double GetFilter();
void SetFilter();
double GetGain();
bool SetGain();
void SetMode(uint8_t mode);
void Resync();
void InitVariables();
bool GetClipping();
void PeriodicTask();
void ShutdownHardware();
void Shutdown();
void InitModule();
void SetCFast();
void SetCFastTau();
double GetCSlow();
void SetCSlow();
void SetCSlowRange();
double GetRSeries();
void SetRSeries();
double GetRsValue();
void SetRsValue();
void SetRsMode();
void SetStimFilter();
void SetLFVCMode();
void SetLFVCHold();
// The amplifier's reset command.
void Reset();
void AutoCFast();
void AutoCSlow();

// Mode, holding and offsets as the window's controls set them (recorded).
void SetAmplMode();
void UpdateAmplMode();
void SetVHold();
void SetIHold();
void SetVzero();
void AutoOffset();

}  // namespace Qor800Ampl
