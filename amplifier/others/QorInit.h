// QorInit: the entry of the amplifier layers for the program's hardware
// initialisation (start-up of the configured amplifier line, the interface
// without an amplifier, the hand-back to the configuration, shutdown), the
// names of the configurable amplifiers, the enabling rule of the amplifier
// window's gain list and the calibration menu.
//
// The configuration fields read and written here: ActiveAmpl, OldAmpl,
// NeverStored, AmplBoards, AmplBoard2, Probes and MaxStimTraces of
// Setup::Settings; the amplifier's ADBoard, AmplVersion and Qor10Quadro
// (AmplSettings::Config); QorKind, DeviceNumber, SerialNumber1, SerialNumber2
// and SelectorVersion of the amplifier section (AmplSettings::Section).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace QorInit {

// The name of a configured amplifier choice; with the suffix flag the model-8
// choices get "_Remote" (5) or "_Local" (6).
void ToAmplifierName(int32_t choice, char letter, bool suffix, Strings::Str text);
// The program's amplifier name and Q9Base::Title := the configured name; the
// text := its display name.
void SetAmplifierName(Strings::Str text);

// Which parts of the gain list (entries 1-6 low, 8-13 middle, 15 on high)
// are enabled for the configured amplifier and the working state; FALSE when
// the rule leaves the list alone.
bool GainListEnables(bool& low, bool& middle, bool& high);
// Applies that rule to the amplifier window's gain list (item 138) when the
// window exists and the item is a list with its entries.
void ActivateGainMenu();

// ---- start-up and shutdown ----

// Start-up of the configured amplifier line (kind: the model-9/10 kind 2..5
// the caller chose from ActiveAmpl). SkipAmplifier: the model-9/10 layer is
// not used further; ExitProgram: start-up is to be abandoned.
void InitializeAndCheckForLife(int32_t kind, bool offerExit, bool& skipAmplifier, bool& exitProgram);
// Completes start-up after the amplifier window exists: the amplifier found
// (or, with the interface closed, the one of the stored configuration,
// emulated) goes into the configuration.
void FinishInitialization();
// The stored configuration belongs to this amplifier: its device and serial
// numbers and its probe selector become the amplifier's.
void SetPreviousQorProperties();
// The interface for a configured amplifier that is not a model 9/10.
void InitializeInterface(int32_t kind, int32_t interfaceKind, bool ask, Strings::CStr button1, bool& skipAmplifier,
                         bool& exitProgram);
void Check_Mdk88_Firmware(bool& skipAmplifier, bool& exitProgram);
// Q9Base::DeviceNumber := the configured one; and back while the interface is open.
void SetDeviceNumber();
void GetDeviceNumber();

void InitModules();
void ShutdownHardware();
void ShutdownModules();

// ---- calibration menu and the window's "List State" ----

// Installs the "Calibrate" menu for the model-9/10 line.
void AddCalibrationMenu();
// Deletes the "Calibrate" menu with the amplifier menu it hangs on.
void RemoveCalibrationMenu();
void AutoCalibration();
void TestAll();
void ListState();

// Hands these procedures to the table through which the facade and the
// Amplifier window reach them (QorInitCalls); ModuleInit does it too.
void InstallQorInitCalls();
void ModuleInit();

}  // namespace QorInit
