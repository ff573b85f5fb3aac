// Login (stand-in): the login and audit hooks. The login module is empty in
// this build: no GLP mode, no read-only users.
#pragma once

namespace Login {

bool IsGLP();       // FALSE unless a test sets GLPAnswer
bool IsReadOnly();  // FALSE unless a test sets ReadOnlyAnswer
extern bool GLPAnswer, ReadOnlyAnswer;
// Audit check of a loaded stimulus pool; always TRUE.
bool CheckPgf();

// The login at start: nobody logs in; TRUE.
bool InitialLogin();
// The GLP inactivity lock: never locked; the timer does nothing.
bool IsLocked();
void UpdateInactivityTimer();
void CheckForInactivity();

void ModuleInit();

}  // namespace Login
