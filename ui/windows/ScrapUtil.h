// ScrapUtil: the program's paste buffer "Edit.Paste" and the system clipboard.
//
// Every read of the paste buffer through GetPasteBuffer refills it from the
// clipboard's text, so it mirrors the clipboard; every change of the paste
// buffer is handed to the clipboard with PutPasteBuffer. Pictures recorded by
// the graphics layer (Graphics::PictureHandle) go to the clipboard with
// PutPicture.
//
// Text on the clipboard is 8-bit, lines separated by CR. Reading accepts CR,
// LF and CR LF as line ends; a line longer than 256 characters (or the
// limit its reader names) goes on in a new line; the rest after the last
// line end is the last line, also when empty. Putting writes the lines
// separated by CR, each whole; an empty last line adds nothing; an empty or
// missing paste buffer puts an empty text.
//
// Clipboard failures are written to the Notebook as gErrorText followed by
// the result code right-aligned in 12 places; they never stop the program.
// Missing clipboard text is no failure. Main thread only.
#pragma once

#include <cstdint>

#include "base/BufferText.h"

namespace ScrapUtil {

inline constexpr char kPasteBufferName[] = "Edit.Paste";
inline constexpr int32_t kLineLimit = 256;  // characters per line read from the clipboard

extern char gErrorText[80];

// Creates (or empties) the paste buffer and fills it from the clipboard's
// text; nil when the buffer cannot be made. A reader whose lines are longer
// (the protocol editor's event lines) names its own line limit.
BufferText::TextBuffer GetPasteBuffer(int32_t lineLimit = kLineLimit);
// Creates (or empties) the paste buffer for a text that is about to be put
// on the clipboard; nil after the Notebook alert line "Could not create
// paste buffer." when it cannot be made.
BufferText::TextBuffer NewPasteBuffer();
void PutPasteBuffer();
void ClearScrap();
// Clears the clipboard and puts the recorded picture on it (nothing more
// without a picture).
void PutPicture();
// gErrorText and the code as one Notebook line (a pending line continues).
void ReportError(int32_t code);

void ModuleInit();

}  // namespace ScrapUtil
