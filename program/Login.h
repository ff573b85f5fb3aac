// Login: user login, user rights and the audit trail of GLP operation.
//
// This build has no GLP operation: every procedure is empty or answers a
// constant, so that its callers all over the program run unchanged. GLP
// mode is off, nobody is an administrator or read-only, nothing is written
// to an audit trail and nothing is ever locked. Only GetUsername and
// GetDataPath do real work.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace DialogTypes {
struct DialogRecord;
}

namespace Login {

// The configured user name (Username), cut to the caller's capacity.
void GetUsername(Strings::Str name);
// path := the folder of the configured DataFile; FALSE (with the OK alert
// "No data file path found!") when that folder has fewer than two
// characters.
bool GetDataPath(Strings::Str path);

bool IsQMAdmin();  // FALSE
bool IsAdmin();    // FALSE
bool IsGLP();      // FALSE
bool IsReadOnly(); // FALSE: files, configuration and pools may be modified
bool IsLocked();   // FALSE: the user interface is never locked

// A loaded stimulus template pool is accepted: TRUE.
bool CheckPgf();
// Protocol files carry no check-sum line: nothing written, every file TRUE.
void AddCRC(Strings::CStr protocolFile);
bool CheckProtocolCRC(Strings::CStr protocolFile);

// No menu items; no function access rules.
void AddMenu();
void SetFunctionAccess();
// Installs BeforeMenu as the menus' before-procedure; TRUE (nobody logs in).
bool InitialLogin();
// Every menu item may run: TRUE.
bool BeforeMenu(int32_t menu, int32_t item);
bool Login(Strings::CStr user, Strings::CStr password);  // FALSE: no login
void Logout();

// Data files: no enciphering, opening always allowed, no audit file.
bool SetEncryption(Strings::CStr fileName, bool readOnly);  // TRUE
bool OpeningDataFile(Strings::CStr fileName);               // TRUE
void DataFileOpened();
void CloseAuditFile();
// position := 0, appended := FALSE; TRUE.
bool AppendAuditFile(Strings::CStr dataFileName, const void* dataFile, int32_t value, int32_t& position,
                     bool& appended, int32_t bundleItem);
void DeleteAuditFile(Strings::CStr dataFileName);
bool WriteToAudit(Strings::CStr text);  // FALSE: nothing written
bool WriteItemToAudit(const DialogTypes::DialogRecord* dialog, int32_t item, Strings::CStr text);  // FALSE

// The inactivity timer of GLP operation: nothing.
void StartInactivityTimer();
void UpdateInactivityTimer();
void CheckForInactivity();

void Shutdown();
void InitModules();
void ModuleInit();

}  // namespace Login
