// ShowViveroProcs (stand-in): the Parameters window's text output of fields:
// a work line built field by field (each only when its output flag is set)
// and written to the Notebook, the clipboard text or the export file.
// Stand-in until replay and parameters exist; the export file is a text
// held here (tests can make writing it fail).
#pragma once

#include <cstdint>
#include <string>

namespace ShowViveroProcs {

enum class Output : uint8_t { Notebook, Clipboard, ExportFile };
extern Output Destination;
// Numbers in engineering notation (else scientific).
extern bool Engineering;
extern int32_t MinFieldWidth;
// The line being built, the export file's text, and a failing export file.
extern std::string WorkLine;
extern std::string ExportText;
extern bool ExportFails;

// The number, when the row's output flag is set (as FillupAndConcat).
void DecodeReal(int32_t position, double value);
// The text padded to the field width (the title first on the clipboard),
// when the row's output flag is set; the line is written when the row's
// line-end flag is set or when copying.
void FillupAndConcat(int32_t position, const char* text);
// Saves the output state and switches to the Notebook; restores it.
void PushState();
void PopState();
// The titles of the flagged rows between the positions, as one line (not
// when off or copying).
void WriteTitles(int32_t first, int32_t last, bool on);
// Writes the work line (when it holds anything) and empties it; FALSE only
// when writing the export file failed.
bool WriteToOutput();
// Ends the output line (the work line is written even when empty).
void WriteLn();

}  // namespace ShowViveroProcs
