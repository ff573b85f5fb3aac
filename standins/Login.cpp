// Stand-in; see Login.h.
#include "standins/Login.h"

namespace Login {

bool IsGLP() { return false; }
bool IsReadOnly() { return false; }
bool CheckPgf() { return true; }
bool InitialLogin() { return true; }
bool IsLocked() { return false; }
void UpdateInactivityTimer() {}
void CheckForInactivity() {}
void ModuleInit() {}

}  // namespace Login
