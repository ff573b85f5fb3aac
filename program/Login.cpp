// Login: see Login.h.
#include "program/Login.h"

#include "base/IOBase.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace Login {

void GetUsername(Strings::Str name) { Strings::Assign(name, Setup::Settings.Username); }

// path is filled before the test, so it holds the extracted text even when the answer is FALSE. A
// result of a single character counts as no folder and raises the alert.
bool GetDataPath(Strings::Str path) {
  IOBase::ExtractPath(Setup::Settings.DataFile, path);
  if (Strings::Length(path) > 1) return true;
  Alert::OK("No data file path found!");
  return false;
}

bool IsQMAdmin() { return false; }
bool IsAdmin() { return false; }
bool IsGLP() { return false; }
bool IsReadOnly() { return false; }
bool IsLocked() { return false; }
bool CheckPgf() { return true; }
void AddCRC(Strings::CStr) {}
bool CheckProtocolCRC(Strings::CStr) { return true; }
void AddMenu() {}
void SetFunctionAccess() {}

bool InitialLogin() {
  // Replaces whatever before-procedure was set. BeforeMenu must keep parameters that fit
  // BeforeProc, or this line no longer compiles.
  ModMenus::BeforeProc = &BeforeMenu;
  return true;
}

bool BeforeMenu(int32_t, int32_t) { return true; }
bool Login(Strings::CStr, Strings::CStr) { return false; }
void Logout() {}
bool SetEncryption(Strings::CStr, bool) { return true; }
bool OpeningDataFile(Strings::CStr) { return true; }
void DataFileOpened() {}
void CloseAuditFile() {}

// Both outputs are set on each call, so variables the caller left uninitialised get defined
// values. TRUE with appended FALSE means success with nothing appended.
bool AppendAuditFile(Strings::CStr, const void*, int32_t, int32_t& position, bool& appended, int32_t) {
  position = 0;
  appended = false;
  return true;
}

void DeleteAuditFile(Strings::CStr) {}
bool WriteToAudit(Strings::CStr) { return false; }
bool WriteItemToAudit(const DialogTypes::DialogRecord*, int32_t, Strings::CStr) { return false; }
void StartInactivityTimer() {}
void UpdateInactivityTimer() {}
void CheckForInactivity() {}
void Shutdown() {}
void InitModules() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module whose own initialisation leads back here returns
  // at once instead of recursing.
  done = true;
  IOBase::ModuleInit();
  Alert::ModuleInit();
  ModMenus::ModuleInit();
  Setup::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace Login
