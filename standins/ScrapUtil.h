// ScrapUtil (stand-in): the bridge between the program's paste buffer
// "Edit.Paste" and the system clipboard's text.
//
// Stand-in until the window layer's clipboard module exists; it already
// moves real text through the toolkit's clipboard. Pictures are not handled
// here yet.
#pragma once

#include "base/BufferText.h"

namespace ScrapUtil {

// The paste buffer's name.
inline constexpr char kPasteBufferName[] = "Edit.Paste";

// Empties the system clipboard.
void ClearScrap();
// Creates (or empties) the paste buffer and fills it with the clipboard's
// text: CR ends a line, LF is dropped, a line reaching 256 characters goes
// on in a new line, the rest after the last CR is the last line (also when
// empty). nil when the buffer cannot be made; no clipboard text leaves it
// empty.
BufferText::TextBuffer GetPasteBuffer();
// Puts the paste buffer's lines on the clipboard as text, separated by CR;
// an empty last line adds nothing; a missing or empty buffer puts "".
void PutPasteBuffer();

void ModuleInit();

}  // namespace ScrapUtil
