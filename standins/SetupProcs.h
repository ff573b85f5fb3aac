// SetupProcs (stand-in): the configuration's procedures for the equations
// file, which holds the store of named equations (`Parser::EquationsHandle`).
//
// Stand-in until the configuration subsystem exists; its real module replaces
// this file. Differences: the file's path lives here in `EquationsFile`
// instead of the settings key "EquationsFile", and there is no Calculator
// window to refresh after loading or closing.
#pragma once

#include "base/Strings.h"

namespace SetupProcs {

// The equations file (empty: none configured).
extern char EquationsFile[256];

// With a path set: (re)creates the text buffer "ParserEquations", installs it
// as the store and loads the file into it (lines of at most 1023
// characters); TRUE. TRUE without action when no path is set. A file error
// writes "## <error>: \"<file>\". ## " as a highlighted Notebook line, shows
// the alert "Loading Equations", deletes the store and returns FALSE.
bool LoadEquations();
// Writes the store to the equations file (the old file is replaced only once
// the new one is complete). FALSE with "Save Equations: no name specified."
// or "Save Equations: buffer handle = nil.", or after a file error (Notebook
// line and the alert "Saving Equations").
bool SaveEquations();
// Deletes the store (the handle becomes nil).
void CloseEquations();
// Settings.PgfFileName := CommonPath + "DefPgf" + the edition's suffix
// ("Ulmaro" analysis, "Galvi" potentiostat, "Scriva" chart recorder, none in
// the acquisition edition) + ".pgf", separators normalised.
void DefPgfName();

void ModuleInit();

}  // namespace SetupProcs
