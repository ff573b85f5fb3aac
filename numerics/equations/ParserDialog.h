// ParserDialog: the "Equation Editor", a window in which the user edits an
// equation text that belongs to another part of the program, sees its value
// at once, and stores or fetches it by name in the equations file.
//
// An equation text may be piecewise: up to five equations separated by range
// texts in curly brackets, "a*X {10} b*X {20} c" meaning the first equation
// for X up to 10, the second up to 20, the third above; a range includes its
// bound. A comment after ";" stays with the text (a "; @Name" comment links
// the text to its stored equation). Pieces 0, 2, 4, 6, 8 are the equations,
// pieces 1, 3, 5, 7 the ranges. X is refused inside a range text.
//
// The combined text (pieces and comment) must fit the caller's text: a text
// that does not fit is refused with "Input string too long" and never cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Strings.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserProcs.h"
#include "ui/dialogs/DialogTypes.h"

namespace ParserDialog {

inline constexpr int32_t ItemCount = 40;
inline constexpr int32_t Pieces = 10;
inline constexpr int32_t TextCapacity = 1024;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[ItemCount + 1];
extern char SubString[Pieces][TextCapacity];
extern double SubResult[Pieces];
extern char CommentString[TextCapacity];
extern char TotString[TextCapacity];
extern double TotResult;
extern char ParserError[128];
extern char EditTitle[128];
extern bool IncludeRanges;
extern ParserExtensionArgs ParseExtensionArgs;
extern ParserExtensionProc ParseExtensionProc;
extern char EquationParams[TextCapacity];
extern char EquationName[81];
extern char* TargetStringPtr;
extern int32_t TargetStringLength;
extern void (*DoneProc)();
extern int32_t DialogHeight;
extern int32_t WindowWidth, WindowHeight;
extern uint8_t SelectedEntry;  // value of the list (entry - 1)
// The flagged error: its piece (-1 none, 0..9 a piece, 10 none of them) and
// the position in it from which its text is marked.
extern int32_t ErrorPiece, ErrorPosition;

// Opens the editor on `target` (capacity at most 1024 counts). `x` is the X
// value; the argument record's further fields come from `args` when given.
// `done` runs when the user accepts (the edited text is then in target).
void Edit(Strings::CStr title, Strings::Str target, Strings::CStr params, double x, const ParserExtensionArgs* args,
          ParserExtensionProc extension, void (*done)(), bool includeRanges);
// Evaluates a piecewise text without the window: the equation that the
// arguments' X selects. On success the text is rewritten in its combined
// form and the error emptied; false with the message otherwise.
bool ParseString(Strings::Str text, Strings::Str error, double& result, ParserExtensionProc extension,
                 ParserExtensionArgs* args);
void GetTargetParams(Strings::Str text);
// The record of `bytes` bytes at `record` is about to be freed: when the
// text the editor edits lies in it, the editor closes as Cancel does, so
// that Done never writes into freed memory or whatever takes its place.
// Callers that free records whose texts they handed to Edit call it first.
void TargetGoing(const void* record, size_t bytes);

// The pieces of a text; false with "## Error in Parser: too many ranges! ## ".
bool SplitIntoSubStrings(Strings::CStr text);
// The combined text of the pieces and the comment into TotString; false with
// the error flagged when the pieces do not form a valid text or the whole
// does not fit `capacity` (counting the comment).
bool CombineStrings(int32_t capacity);
// Combines, evaluates the ranges and the chosen equation (all: every piece).
bool DoParseTotString(ParserExtensionProc extension, ParserExtensionArgs* args, int32_t capacity, bool all);

bool InitDialog();
void Shutdown();
void Update();
void EnableItems();
void FillEquationsList();
void LoadEquation();
void UnflagErrors();

// Item procedures.
void HandleDone();
void HandleCancel();
void HandleSaveEquation();
void HandleSelect();
void HandleEquationName();
void HandleLoad();
void HandleSave();
void WriteHelp();
void ParseTotString();
void ToClipboard();
void FromClipboard();
// Activation: the Edit menu's Copy and Paste go to ToClipboard and
// FromClipboard while the window is in front.
void Activate();
bool CloseProc(int32_t item);
// Change procedure: code 0 after the window was resized.
void Resize(int32_t code);
bool BroadcastCall(int32_t message);

void InitModule();
void ModuleInit();

}  // namespace ParserDialog
