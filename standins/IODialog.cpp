// Stand-in; see IODialog.h.
#include "standins/IODialog.h"

namespace IODialog {

// Answers layout loads and stores from settable results and counts the calls, leaving the dialog
// records untouched.
char DiaFilesPath[256] = {};
bool LoadAnswer = true;
bool StoreAnswer = true;
int LoadCalls = 0, StoreCalls = 0;
char LastStoreName[256] = {};

bool Load(DialogTypes::DialogRecord&, Strings::Str, bool) {
  ++LoadCalls;
  return LoadAnswer;
}

bool Store(DialogTypes::DialogRecord&, Strings::Str fileName) {
  ++StoreCalls;
  // The name is kept even when StoreAnswer makes the store fail.
  Strings::Assign(LastStoreName, fileName);
  return StoreAnswer;
}

// Puts answers, counters and names back to their starting values, so anything a test sets must be
// set after this call.
void InitModule() {
  DiaFilesPath[0] = 0;
  LoadAnswer = StoreAnswer = true;
  LoadCalls = StoreCalls = 0;
  LastStoreName[0] = 0;
}

void ModuleInit() {}

}  // namespace IODialog
