// SetupProcs: the defaults of the configuration record, loading it from the
// settings file at start-up (with repairs and path checks), storing it, and
// the configuration's companion files (the equations file).
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"
#include "config/Setup.h"
#include "ui/dialogs/DialogTypes.h"

namespace SetupProcs {

// Module state.
extern bool ConfigLoaded;   // TRUE once Initialize has run
extern bool RelativePaths;  // the loaded file stored its paths relative to the common path
extern bool SettingsValid;  // the last read of the settings file succeeded
// The settings file exists but could not be read (whole) at start: the
// program runs on defaults, and the file is never overwritten unless the
// user confirms the name to store under (StoreSettings asks).
extern bool SettingsUnread;

// The equations file: the settings field "EquationsFile" under the name
// the equation modules use.
extern char (&EquationsFile)[256];

// ---- defaults ----
// Every default of the edition. keepHardware: the hardware choice, the
// current-gain and bandwidth parameters and every field not set here stay.
void InitSettings(bool keepHardware);
void InitHeader();
void InitColors();
void InitFonts();
void InitWindowsPos();
void InitNotebookWDescr();
void ResetFrame();
void InitPathAndNames();
void InitAdcAndDac(bool clearText);
void InitParams(bool keepGain);
void InitIORec();
void SetColor(Setup::RGB& color, uint16_t red, uint16_t green, uint16_t blue);
void FillParameter(Setup::ParamDescriptor& param, Strings::CStr name, Strings::CStr unit, bool show,
                   double defaultValue, bool clearText);
void FillDac(Setup::DacDescriptor& dac, Strings::CStr name, Strings::CStr unit);
// Default file names: the stem with the edition's suffix in `name`; the file
// field becomes CommonPath + name + extension.
void DefProtName(Strings::Str name);
void DefPgfName(Strings::Str name);
void DefAnalName(Strings::Str name);
// The path names the edition's default file of that stem ("DefProt",
// "DefPgf", "DefAnal") and extension (".pro", ".pgf", ".onl"), in any
// folder: the file the configuration's defaults name before any was saved.
bool IsDefaultFile(Strings::CStr path, const char* stem, const char* extension);
// The ready-made files the build delivers in the folder "Setup_Protocols"
// (the amplifiers' protocol pools, the first start's template pools): the
// home folder's (CommonPath) own copy comes first; a home folder without
// one (a settings folder of its own, a session folder) takes the copy
// beside the program, in ReadyMadeFolder + "/Setup_Protocols" (an empty
// ReadyMadeFolder is the running program's own folder). When neither
// exists the home folder's name is returned, which the caller then finds
// missing.
extern std::string ReadyMadeFolder;
std::string ReadyMadePath(const std::string& name);
// Top of the usable screen for windows (menu bar + 22).
int32_t TopBorder();
void InitVariables();
void InitModule();

// ---- loading ----
// Start-up load; startupDialog := TRUE when the start-up dialog must choose
// the hardware. FALSE: the program must not continue.
// The program's scratch memory: the named buffer "ScratchHeap.KD" and the
// scratch vector in it (the larger of 16 x the next maximum sample points
// and 4 x the next maximum stimulus points + 16 bytes); the state then uses
// the next maximum sample and stimulus points. FALSE with an alert when
// either cannot be had. Initialize calls it.
bool CreateScratchMemory();
bool LoadSettings(bool& startupDialog);
bool LoadSetupFile(bool interactive, bool& cancelled, bool& defaultsPending);
void VerifyPaths(bool report, bool resetCommonPath);
void PathFound(Strings::Str path, Strings::CStr label, Strings::CStr defaultFolder, bool& bad, bool report);
void WritePathNotFound(Strings::CStr folder, Strings::CStr label);
bool IsRelativePath(Strings::CStr path);
// The window scale the Configuration window accepts and a load keeps
// (0 none; only a positive scale is applied).
constexpr double kMinWindowScaling = -1.0;
constexpr double kMaxWindowScaling = 10.0;
// The values a settings file may not carry as they are (after any load).
void RepairSettings();

// ---- storing ----
// Writes the settings file: into a temporary file in the same folder, which
// then replaces the old file, so a failed store keeps the previous file.
// Refused while the configuration is locked.
bool StoreSettings(bool defaults, bool resetWindows);
// Prepares the record for a store; FALSE (said in the Notebook and an
// alert) when the program's own file name for a store of the defaults does
// not fit a path behind the common folder.
[[nodiscard]] bool UpdateSettings(bool defaults);
void CopyToSettings();
// One window's place in the record. Capture: an open window's place (its
// screen rectangle divided by the screen factor around the top origin) and
// whether it is visible; a window that does not exist (nil or never opened)
// only clears the shown field. Apply (capture FALSE): the stored rectangle is
// multiplied by the screen factor around the top origin and written back. A
// nil field is neither read nor written.
void ScaleDialogPos(DialogTypes::DialogRecord* window, bool capture, int16_t* left, int16_t* top, int16_t* width,
                    int16_t* height, bool* shown);
// Every window's place (the Notebook's, then the windows in a fixed order,
// then the Replay window and the add-ons' windows).
void ScaleAllDialogPos(bool capture);

// ---- start-up ----
void ActivateSettings();
// Loads the stimulus pool the settings name (else the default pool). A
// settings file stored with relative paths comes from another place or
// machine: durations its pool needs changed are changed without asking.
bool LoadDefPool();
void Welcome();
// Completes the configuration's start: the repairs of the loaded record,
// the layout folder, the Notebook's place scaled for the screen, the
// equations, broadcast 7 (configuration loaded), under "WriteAllDialogs.On"
// every item shown, the limits, the memory estimate, the scratch heap (FALSE
// when it cannot be had) and the sound.
bool Initialize();
// Sound: TRUE when a sound device (system sound, USB tone generator, the
// Mdk 8+8 unit) is available; OpenSound installs the configured one ("Sound"
// 1 the tone generator, 2 the unit while the interface is open, else the
// system sound when there is one); a device that cannot be installed turns
// the sound off.
bool ShowSound();
void OpenSound();
// Clamps the acquisition limits; alert: show what was corrected.
void CheckMaxStimAndSampePoints(bool alert);
// Deletes the scratch heap that Initialize allocated.
void Shutdown();

// ---- equations file ----
// With a path set: (re)creates the text buffer "ParserEquations", installs it
// as the store and loads the file into it (lines of at most 1023
// characters); TRUE. TRUE without action when no path is set. A file error
// writes "## <error>: \"<file>\". ## " as a highlighted Notebook line, shows
// the alert "Loading Equations", deletes the store and returns FALSE.
[[nodiscard]] bool LoadEquations();
// Writes the store to the equations file (the old file is replaced only once
// the new one is complete). FALSE with "Save Equations: no name specified."
// or "Save Equations: buffer handle = nil.", or after a file error (Notebook
// line and the alert "Saving Equations").
[[nodiscard]] bool SaveEquations();
// Deletes the store (the handle becomes nil).
void CloseEquations();

void ModuleInit();

}  // namespace SetupProcs
