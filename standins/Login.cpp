// Stand-in; see Login.h.
#include "standins/Login.h"

namespace Login {

// Answers login and audit questions with fixed values, except for IsGLP and IsReadOnly, which
// return flags that a test can set.
bool GLPAnswer = false, ReadOnlyAnswer = false;
bool IsGLP() { return GLPAnswer; }
bool IsReadOnly() { return ReadOnlyAnswer; }
bool CheckPgf() { return true; }
bool InitialLogin() { return true; }
bool IsLocked() { return false; }
void UpdateInactivityTimer() {}
void CheckForInactivity() {}
void ModuleInit() {}

}  // namespace Login
