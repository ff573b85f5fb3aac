// InputDialog: one to four numbers asked for in one small modal dialog.
//
// The dialog shows an explanation line and, per number, a prompt and an
// edit field, with OK and Cancel. The caller passes the addresses of its own
// variables with their kinds; they are shown, edited and written back in
// place. OK converts the fields in order and stops at the first that fails
// (beep, the field selected for retyping); Cancel puts every variable back
// as it was before the dialog opened. The dialogs are the toolkit's value
// input templates (2010 + count - 1), made on first use and then reused.
// Main thread only; modal.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace InputDialog {

// Kinds of the caller's variables.
inline constexpr uint8_t KindInt16 = 0;
inline constexpr uint8_t KindInt32 = 1;
inline constexpr uint8_t KindReal32 = 2;
inline constexpr uint8_t KindReal64 = 3;

// TRUE when OK was pressed and every value converted and stored.
bool One(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1);
bool Two(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1, Strings::CStr prompt2, void* value2,
         uint8_t kind2);
bool Three(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1, Strings::CStr prompt2,
           void* value2, uint8_t kind2, Strings::CStr prompt3, void* value3, uint8_t kind3);
bool Four(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1, Strings::CStr prompt2, void* value2,
          uint8_t kind2, Strings::CStr prompt3, void* value3, uint8_t kind3, Strings::CStr prompt4, void* value4,
          uint8_t kind4);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace InputDialog
