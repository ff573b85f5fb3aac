// Stand-in; see Login.h.
#include "standins/Login.h"

namespace Login {

bool IsGLP() { return false; }
bool IsReadOnly() { return false; }
void ModuleInit() {}

}  // namespace Login
