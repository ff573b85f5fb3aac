// SimStart: the program's "-SIMULATE" start. An edition hands its start
// procedure to Wrap; when the command line holds "-SIMULATE", the start
// installs the simulated rig (one Mdk 8+8 unit on the host's clock) and the
// simulated amplifier, runs the edition's start procedure, then shuts the
// amplifier and the front down and removes the rig. Without the option it
// only runs the edition's start procedure: no hardware is opened (the
// amplifier is skipped and the interface stays closed).
//
// The simulated amplifier: the Vrl board simulator (libVrl.so beside the
// executable, on its virtual clock: stepping at each look at its sample
// count while no series acquires, and while one does following the
// program's sweep clock alone, catching up at most a quarter of a second at
// each look) as a Vrl18 interface with one model 10
// Plus board behind its command port, whose EEPROM holds the board's version
// text and a calibration record the simulator made at start (the nominal
// calibration, dated that day), and the model cell on its current monitor.
// The amplifier start-up then runs as at the rig (the configuration asks for
// a model 10 Plus on the Vrl18) and finds it without an alert. When the
// board simulator cannot be loaded, the front opens the simulated Mdk 8+8
// unit instead, without an amplifier.
//
// A cell file's "Clock = Fast" puts the program's clocks (the sweep
// cycle's, the protocols', the gap-free stream's) on the simulator's: the
// wall clock plus the time skipped at each look at the board's sample count
// while a series acquires and at each wait of the sweep cycle, so that the
// samples come as fast as the program reads them.
//
// The model cell starts sealed on the cell (the pipette and the seal only);
// a zap on the stimulus output breaks in. A cell file on the command line
// (an argument ending ".cell", SimCellFile) gives the cells' values instead:
// the patch-clamp cell's, whole cell or on cell, a resistor in place of the
// cell, and the potentiostat edition's electrochemical cell; a file that
// cannot be read or holds a wrong line is named in the Notebook and the
// defaults are used.
//
// A program that loads its configuration afterwards finds the simulated
// amplifier in it (AfterConfiguration); when it has no settings file yet,
// its question for one is answered with "Set Defaults".
//
// A configuration that asks for probe selectors ("Probes" 2 or more; not in
// the potentiostat edition) makes the unit two model 10 Plus boards
// ("100001Q2"), each behind a selector of that many positions (at most 16)
// whose identification sits in the selector's EEPROM, with the nominal
// calibration of the day for every probe in files of a folder of the run's
// own (removed with the rig), a cell per probe (ProbeCells: each board's
// stimulus output, its monitor on its own input) and each board's
// multiplexer showing its stimulus output; the amplifier start-up then runs
// again on it and finds both boards and their selectors.
//
// In the potentiostat edition ("Galvi -SIMULATE") the headstage carries an
// electrochemical cell instead (ElectrochemicalCell): 100 kOhm solution
// resistance, 10 MOhm charge-transfer resistance parallel to 100 nF
// double-layer capacitance, open-circuit potential 0.25 V; its currents
// overload the higher current ranges, so voltammetry has to range.
//
// A configuration that asks for the model 10 or the model 9 ("ActiveAmpl" 3
// or 4; one board, not in the potentiostat edition) keeps it: the rig
// carries that board instead, cabled as it is at a rig (the model 10 on a
// Vrl1600, with the version letter the configuration names, 'S' or 'U';
// the model 9 on a Vrl16, a board without an EEPROM whose letter the
// start-up measures and whose calibration it reads from scale files the
// start writes), with the model cell on its headstage, and the start-up
// finds it. A configuration naming the model 10 with a board in the second
// rack ("AmplBoard2" above 0) has the Vrl1600's second rack switched on
// with a model 10 in it, which the start-up finds there; that board's
// headstage carries the cell file's second rack's cell ("Rack2." keys) on a
// headstage of its own (AmplCell's second). A cell file naming such a cell
// where the configuration has no board in a second rack is refused in one
// line, and the run takes the default cells.
//
// A configuration that asks for an amplifier the program does not control
// ("ActiveAmpl" 7 to 9: the model 7, an outside amplifier, a generic one)
// keeps it on a rig without a board on the command port, as such a rig has
// none: the model 10 Plus and its model cell leave, the configured
// interface stays, and in the patch-clamp editions, on a Vrl16, Vrl18 or
// Vrl1600, that amplifier (OutsideAmp, of the model 7's telegraphs or of
// the other outside amplifiers') is cabled to it with the run's cell
// settled (or its resistor) at its headstage: its command input on the
// configured stimulus output, its current output on the configured current
// input, its gain telegraph on AD-3 and its filter telegraph on AD-4, its
// front panel the cell file's. Elsewhere the inputs read their loop-back.
//
// The start says in one line what the rig has, once the configuration has
// been read: the model 10 Plus found before it is named only when it stays.
//
// A configuration that asks for an amplifier of the model-8 line ("ActiveAmpl"
// 5 or 6) keeps it: the model 10 Plus board leaves the rig and the model 800
// (board version 'C') joins the simulated USB, or the model 8 the Vrl18's
// main digital port, where the amplifier's start-up finds it. The Vrl18 is
// cabled to it as its manual asks (the configured stimulus output to its
// command input, its voltage monitor and current output to the configured
// inputs), and its headstage carries the run's cell (Model8Headstage) at
// the gain, filter, mode and command sensitivity the amplifier holds.
//
// A configuration that asks for the model 10 USB ("ActiveAmpl" 1; not the
// analysis program's, which always names that choice) keeps it:
// the simulated Mdk 8+8 unit carries its model-10 board (the letter the
// configuration names among H, N, R, T, Y, else 'T') with the version text
// and the nominal calibration of the day in its EEPROM, on the unit's lines
// (AmplSim::Mdk88Listener, Mdk88InputSource; the unit's starts reach the
// cell through AmplSim::Mdk88Started) in the two-electrode clamp's place,
// and the run's cell on its headstage (stimulus DA 3, I-mon AD 6, V-mon
// AD 5, the multiplexer on the unit's input 7); the model 10 Plus leaves
// the Vrl18 and the program's start-up finds the board on the unit.
//
// The simulated Mdk 8+8 unit also carries a simulated Sivr90 two-electrode
// clamp on its amplifier port (descriptor and a calibration dated that day
// in its EEPROM: the nominal record with the unit's own V-pel path gain and
// current filter constants). A configuration that asks for the two-electrode
// clamp keeps that choice, on the Mdk 8+8, and its start-up finds the clamp.
// Its electrodes start in the bath, or where a cell file puts them, with the
// electrodes' and the model cell's resistances it gives.
#pragma once

#include "ui/windows/MacEnv.h"
#include "base/Strings.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimCellFile.h"

namespace SimStart {

// Makes `start` the procedure the simulated start runs; returns the
// procedure to install as the edition's start procedure.
MacEnv::StartProc Wrap(MacEnv::StartProc start);
// The start procedure itself.
bool Start();
// "-SIMULATE" is on the command line.
bool Requested();
// Where the board simulator is loaded from (empty: "libVrl.so" in the
// executable's folder).
void SetBoardSimulator(Strings::CStr path);
// Puts the simulated Sivr90 on the amplifier port of the simulated Mdk 8+8
// unit (the rig must be installed) with its records in its EEPROM, and the
// operator at its model cell, who reads each alert and moves the electrode
// switches the calibration asks for (SivrSim::Operate; the model-10
// board's fixture, SimFixture, does the same once installed).
void AttachTwoElectrodeClamp();
// The clamp's electrodes and model cell as a cell file gives them.
void PlaceClampCell(const SimCellFile::ClampCell& cell);
// The simulated amplifier was found at start (valid during the edition's run).
bool AmplifierStarted();
// For a program that loads its configuration after the simulated start:
// the hardware stays on although a data file is named on the command line
// (unless "ForceVrl.Off" keeps it off); when the simulated amplifier was
// found, the configuration names it (a
// model 10 Plus on the Vrl18, or the model 8, 800, 9, 10 or 10 USB or the
// uncontrolled amplifier it asked for) and no start-up dialog is needed to
// choose the hardware. Nothing otherwise.
void AfterConfiguration(bool& showStartDialog);

// The potentiostat edition's cell.
inline constexpr double kCellRs = 100e3, kCellRct = 10e6, kCellCdl = 100e-9, kCellEoc = 0.25;
AmplCell::Params ElectrochemicalCell();

}  // namespace SimStart
