// IODialog: dialog layout files (".dia").
//
// A layout file keeps the arrangement of one dialog: window position and
// packed position, and per item its rectangle, font, face, alignment,
// colours, texts, number format, command keys and a kind-specific block.
// Item values are not kept.
//
// Format: a 512-byte header, then one record per item (item 0, the dialog's
// template item, first). Numbers are in the writing machine's byte order; a
// byte-order flag in the header makes a file of the other order refused,
// never converted. Coordinates are stored for screen factor 1.
//
// Loading treats the file as untrusted: the header's record length and item
// count are checked against the bytes the file holds, each record is read
// into a cleared buffer, strings are terminated, and values that would be
// unusable (non-finite factors, a zero pixel step, out-of-range sizes) keep
// the values the program filled. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace IODialog {

extern char DiaFilesPath[256];  // the layout folder ("" or ending in a separator)

inline constexpr int32_t kHeaderLength = 512;
inline constexpr int32_t kRecordLength = 312;

// Writes the layout file; TRUE on success. An empty name is replaced by the
// default name (folder, the dialog's name with blanks as "_", ".dia").
[[nodiscard]] bool Store(DialogTypes::DialogRecord& dialog, Strings::Str fileName);
// Reads the layout file over the dialog's records. TRUE when loaded, and
// when no file exists and report is FALSE.
bool Load(DialogTypes::DialogRecord& dialog, Strings::Str fileName, bool report);
// Reads a layout from the bytes of a file; the name is used in messages.
bool LoadBytes(DialogTypes::DialogRecord& dialog, const void* data, int32_t size, Strings::CStr fileName,
               bool report);
// The default file name of a dialog, when fileName is empty: the layout
// folder, the dialog's name and ".dia". FALSE (fileName left empty) when
// that path does not fit the field.
bool CheckDialogFileName(DialogTypes::DialogRecord& dialog, Strings::Str fileName);

void InitModule();
void ModuleInit();

}  // namespace IODialog
