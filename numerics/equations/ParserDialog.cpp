/*
 * Splits an equation text into alternating equation and range pieces, joins them again in one
 * regular form and evaluates them, either directly for a caller or behind an editing window. Edit
 * and ParseString share the same global pieces, results and combined text, and the window's fields
 * are bound to those globals by address. An edited piece goes through ParseSubString to
 * DoParseTotString, where CombineStrings checks the layout before values are computed; FlagError
 * records a failure and disables Done. HandleDone copies the combined text into the caller's
 * buffer, whose address is held from Edit until Done, Cancel or TargetGoing drops it.
 */
#include "numerics/equations/ParserDialog.h"

#include <algorithm>

#include "base/Bytes.h"
#include "base/BufferText.h"
#include "base/LongMath.h"
#include "numerics/equations/EquationList.h"
#include "ui/windows/ScrapUtil.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace ParserDialog {

using namespace DialogTypes;

DialogRecord Dialog{};
// Item numbers serve as direct indices and the item procedures start at 1; entry 0 describes the
// window itself (Resize reads its size there), hence the extra element.
DialogTypes::ItemVector ItemVector[ItemCount + 1] = {};
// FillProcs hands the address of each shown piece to its field once, when the window is built, so
// new texts are copied into these arrays and the arrays themselves stay where they are.
char SubString[Pieces][TextCapacity] = {};
double SubResult[Pieces] = {};
// Holds the comment with its leading ";", so CombineStrings can append it unchanged.
char CommentString[TextCapacity] = "";
char TotString[TextCapacity] = "";
double TotResult = 0;
char ParserError[128] = "";
char EditTitle[128] = "";
// Decides which items exist. Edit shuts the window down before changing it, because an open window
// keeps the items it was built with.
bool IncludeRanges = false;
// The X field is bound to rangeX inside this record, so Edit copies the caller's arguments into it
// and does not point to theirs.
ParserExtensionArgs ParseExtensionArgs{};
ParserExtensionProc ParseExtensionProc = Parser::EmptyExtensionProc;
char EquationParams[TextCapacity] = "";
char EquationName[81] = "";
// Points into the caller's memory and is not owned here; null means there is nothing to write back
// to.
char* TargetStringPtr = nullptr;
int32_t TargetStringLength = 0;
void (*DoneProc)() = nullptr;
int32_t DialogHeight = 128;
// The size for which the items are currently placed. Resize measures the window against it and
// then brings it up to date.
int32_t WindowWidth = 560, WindowHeight = 128;
uint8_t SelectedEntry = 0;
int32_t ErrorPiece = -1, ErrorPosition = 0;

namespace {

// An error is flagged (shown, Done disabled); also one of no piece.
bool errorFlagged = false;
// The last split of a text failed: its pieces miss what followed the
// fifth range, so they are not handed back until the user edits a piece.
bool splitFailed = false;
// Used twice: by the split, which has the text at hand, and by CombineStrings, which repeats the
// refusal for as long as splitFailed stands.
constexpr char TooManyRanges[] = "## Error in Parser: too many ranges! ## ";

// The gaps leave room for Pieces consecutive numbers from kPiece0 and from kResult0, so piece k is
// item 10 + k and its value item 20 + k. The last item, kResultsLabel, comes to 40 and must not
// exceed ItemCount.
enum Item : int32_t {
  kDone = 1, kCancel, kSelect, kName, kNameLabel, kSaveEquation, kLoad, kSave, kHelp,
  kPiece0 = 10, kResult0 = 20, kRangeLabel1 = 30, kError = 35, kX = 36, kXLabel, kTotal, kTotalLabel, kResultsLabel
};

// Stands in when the caller gives no procedure, so HandleDone can call DoneProc without a test.
void NoDone() {}

DialogItem& It(int32_t n) { return *Dialog.items[n]; }

void Redraw() {
  if (Dialog.open && Dialog.visible) ModDialog::Update(Dialog);
}

// Marks piece k's text from `first` to its end (first < 0: no mark).
void MarkPiece(int32_t k, int32_t first) {
  DialogItem& field = It(kPiece0 + k);
  const int32_t length = Strings::Length(SubString[k]);
  if (first < 0) {
    field.markFirst = field.markLast = -1;
  } else {
    field.markFirst = static_cast<int16_t>(first < length ? first : length);
    field.markLast = static_cast<int16_t>(length);
  }
}

// Passed to DialogUt::SetColors as a callback, both when the window is built and when a broadcast
// asks for new colors, so that the red survives a change of the color scheme.
void SetErrorColor() {
  constexpr RGBColor red{0xFFFF, 0, 0};
  for (int32_t k = 0; k < Pieces; ++k) HighColor(It(kPiece0 + k)) = red;
  It(kError).backColor = red;
}

// Records the error even when no window is open, since ParseString reads ParserError afterwards.
// With a window it also shows the error item, disables Done and marks the piece from the position
// on. A piece of -1 marks nothing, and a negative position counts as 0.
void FlagError(int32_t piece, int32_t position, Strings::CStr message) {
  Strings::Assign(ParserError, message);
  errorFlagged = true;
  ErrorPiece = piece;
  ErrorPosition = position < 0 ? 0 : position;
  if (!Dialog.open) return;
  It(kError).visible = true;
  It(kDone).enabled = false;
  if (piece >= 0 && piece < Pieces) MarkPiece(piece, ErrorPosition);
}

bool PieceIsRange(int32_t k) { return (k & 1) != 0; }

// Evaluates piece k into its value; X is allowed only in equations.
bool EvaluatePiece(int32_t k, ParserExtensionProc extension, ParserExtensionArgs* args) {
  if (args != nullptr) args->xAllowed = !PieceIsRange(k);
  char error[128] = {};
  int32_t position = 0;
  if (SubString[k][0] == 0) {
    SubResult[k] = 0;
    return true;
  }
  if (!Parser::StringToReal(SubString[k], SubResult[k], error, position, extension, args)) {
    FlagError(k, position, error);
    return false;
  }
  return true;
}

// The name after the first "@" of the comment, up to a blank, tab or ";".
void ExtractEquationName() {
  const int32_t at = Strings::Search(CommentString, "@", 0);
  if (at < 0) return;
  char name[81] = {};
  int32_t k = 0;
  for (int32_t i = at + 1; CommentString[i] != 0 && CommentString[i] != ' ' && CommentString[i] != '\t' &&
                           CommentString[i] != ';' && k < 80;
       ++i) {
    name[k++] = CommentString[i];
  }
  Strings::Assign(EquationName, name);
}

// Only writes the alert line. The error shows up in the window with the EvaluateAll that follows,
// when CombineStrings finds splitFailed set.
void SplitOrReport(Strings::CStr text) {
  if (!SplitIntoSubStrings(text)) TermIO::WriteAlertLine(ParserError);
}

// The results are cleared first so that, after a failure, pieces not reached show 0 and not a
// value from an earlier text.
void EvaluateAll() {
  for (double& r : SubResult) r = 0;
  // A piece that fails is flagged in the window (FlagError).
  (void)DoParseTotString(ParseExtensionProc, &ParseExtensionArgs, TargetStringLength, true);
}

// Runs after the user has changed piece k. That piece is evaluated alone first, so an error in it
// is reported ahead of one elsewhere; only when it is good are all pieces combined and evaluated.
void ParseSubString(int32_t k) {
  if (splitFailed) {
    // The user takes the pieces as shown; the rest of the failed split has
    // no field of its own.
    splitFailed = false;
    // The last piece has no field in the window, so whatever the failed split left there would
    // otherwise enter the combined text unseen.
    SubString[Pieces - 1][0] = 0;
  }
  UnflagErrors();
  if (EvaluatePiece(k, ParseExtensionProc, &ParseExtensionArgs)) {
    ParseTotString();
  } else {
    Redraw();
  }
}

// The dialog calls item procedures without arguments, so each piece gets its own instance that
// carries its index.
template <int32_t K>
void ParsePiece() {
  ParseSubString(K);
}

constexpr void (*PieceProcs[Pieces])() = {ParsePiece<0>, ParsePiece<1>, ParsePiece<2>, ParsePiece<3>, ParsePiece<4>,
                                          ParsePiece<5>, ParsePiece<6>, ParsePiece<7>, ParsePiece<8>, ParsePiece<9>};

// Builds the rows from top to bottom. With ranges, equations stand at y = 48, 92, 136, 180 and
// 224, each range 20 below its equation, and the error line at 248; without ranges the error line
// is at 72. The lower rows are counted back from DialogHeight, which must therefore be set before
// the window is built.
void FillDialog() {
  const int16_t w = static_cast<int16_t>(WindowWidth);
  const int16_t h = static_cast<int16_t>(DialogHeight);
  if (IncludeRanges) {
    ModDialogUt::FillTextField(Dialog, kXLabel, KindText, "XH", false, "X:  ", 5, 24, 32, 18);
    ModDialogUt::FillTextField(Dialog, kX, KindDrag, "X", true, "", 38, 24, 64, 18);
    ModDialogUt::FillTextField(Dialog, kTotalLabel, KindText, "TotResultH", false, "Total Result:  ", 109, 24, 80,
                               18);
    ModDialogUt::FillTextField(Dialog, kTotal, KindFramedNumber, "TotResult", false, "", 186, 24, 64, 18);
  }
  ModDialogUt::FillTextField(Dialog, kResultsLabel, KindText, "Results", false, "Results:", w - 74, 30, 64, 18);
  const int32_t equations = IncludeRanges ? 5 : 1;
  int16_t y = 48;
  for (int32_t i = 1; i <= equations; ++i) {
    // Equation i is piece 2 * (i - 1), and the range after it is the next piece: i = 3 gives
    // "String4" and "String5", with the label "RangeH3".
    const int32_t k = 2 * (i - 1);
    char name[16] = "String";
    char number[8] = {static_cast<char>('0' + k), 0};
    Strings::Concat(name, number);
    char result[16] = "Result";
    Strings::Concat(result, number);
    ModDialogUt::FillTextField(Dialog, kPiece0 + k, KindEditText, name, true, "", 5, y, w - 81, 18);
    ModDialogUt::FillTextField(Dialog, kResult0 + k, KindFramedNumber, result, false, "", w - 74, y, 64, 18);
    if (i < equations) {
      y = static_cast<int16_t>(y + 20);
      char range[16] = "String", rangeResult[16] = "Result", label[16] = "RangeH";
      char rn[8] = {static_cast<char>('0' + k + 1), 0};
      char ln[8] = {static_cast<char>('0' + i), 0};
      Strings::Concat(range, rn);
      Strings::Concat(rangeResult, rn);
      Strings::Concat(label, ln);
      ModDialogUt::FillTextField(Dialog, kRangeLabel1 - 1 + i, KindText, label, false, "   <=", 5, y, 40, 18);
      ModDialogUt::FillTextField(Dialog, kPiece0 + k + 1, KindEditText, range, true, "", 45, y, w - 121, 18);
      ModDialogUt::FillTextField(Dialog, kResult0 + k + 1, KindFramedNumber, rangeResult, false, "", w - 74, y, 64,
                                 18);
    }
    y = static_cast<int16_t>(y + 24);
  }
  ModDialogUt::FillTextField(Dialog, kError, KindFramedText, "Error", false, "", 5, y, w - 81, 18);
  ModDialogUt::FillTextField(Dialog, kNameLabel, KindText, "EquationNameH", false, "Equation", 5, h - 34, 64, 18);
  ModDialogUt::FillTextField(Dialog, kName, KindEditText, "EquationName", true, "", 69, h - 34, 116, 18);
  ModDialogUt::FillTextField(Dialog, kSelect, KindList, "Select", true, "", 193, h - 34, 88, 18);
  ModDialogUt::FillTextField(Dialog, kSaveEquation, KindButton, "SaveEquation", true, "Save Equation", 291, h - 34,
                             80, 18);
  ModDialogUt::FillTextField(Dialog, kHelp, KindButton, "Help", true, "?", 5, h - 8, 32, 18);
  ModDialogUt::FillTextField(Dialog, kLoad, KindButton, "Load", true, "LOAD", 341, h - 8, 64, 18);
  ModDialogUt::FillTextField(Dialog, kSave, KindButton, "Save", true, "SAVE", 413, h - 8, 64, 18);
  ModDialogUt::FillTextField(Dialog, kCancel, KindButton, "Cancel", true, "Cancel", w - 164, h - 8, 64, 18);
  ModDialogUt::FillTextField(Dialog, kDone, KindButton, "Done", true, "Done", w - 88, h - 8, 64, 18);
  DialogUt::SetColors(Dialog, &SetErrorColor);
}

void CreateMenuLists() { EquationList::CreateList(Dialog, kSelect); }

// Ties the items to their variables and procedures. The pieces bound here must be the ones
// FillDialog creates: 0 to 8 with ranges, piece 0 alone without. Text limits are one less than the
// array size, for the terminator.
void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &HandleCancel, nullptr);
  ModDialogUt::FillProcField(Dialog, kSelect, &SelectedEntry, &HandleSelect, nullptr);
  ModDialogUt::FillProcField(Dialog, kName, EquationName, &HandleEquationName, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kName, EquationName, sizeof(EquationName) - 1);
  ModDialogUt::FillProcField(Dialog, kSaveEquation, nullptr, &HandleSaveEquation, nullptr);
  ModDialogUt::FillProcField(Dialog, kLoad, nullptr, &HandleLoad, nullptr);
  ModDialogUt::FillProcField(Dialog, kSave, nullptr, &HandleSave, nullptr);
  ModDialogUt::FillProcField(Dialog, kHelp, nullptr, &WriteHelp, nullptr);
  ModDialogUt::FillProcField(Dialog, kError, ParserError, nullptr, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kError, ParserError, sizeof(ParserError) - 1);
  const int32_t pieces = IncludeRanges ? Pieces - 1 : 1;
  for (int32_t k = 0; k < pieces; ++k) {
    ModDialogUt::FillProcField(Dialog, kPiece0 + k, SubString[k], PieceProcs[k], nullptr);
    ModDialogUt::FillEdittextField(Dialog, kPiece0 + k, SubString[k], TextCapacity - 1);
    ModDialogUt::FillProcField(Dialog, kResult0 + k, &SubResult[k], nullptr, nullptr);
    ModDialogUt::FillDragField(Dialog, kResult0 + k, "", 3, ValueReal, 9, 8, 1, -1.797693134862314e308,
                               1.797693134862314e308, 1, false, 0);
  }
  if (IncludeRanges) {
    ModDialogUt::FillProcField(Dialog, kX, &ParseExtensionArgs.rangeX, &ParseTotString, nullptr);
    ModDialogUt::FillDragField(Dialog, kX, "", 3, ValueReal, 9, 8, 1, -3.402823466385288e38, 3.402823466385288e38, 1,
                               true, 0);
    ModDialogUt::FillProcField(Dialog, kTotal, &TotResult, nullptr, nullptr);
    ModDialogUt::FillDragField(Dialog, kTotal, "", 3, ValueReal, 9, 8, 1, -3.402823466385288e38,
                               3.402823466385288e38, 1, true, 0);
  }
  ModDialogUt::SetCommandKey(Dialog, kDone, KeyCharacter, 13, 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, KeyCharacter, 27, 0, false, true);
  ModDialog::SetProcs(Dialog, nullptr, &Resize, &Activate, nullptr, nullptr, nullptr, nullptr, nullptr, &CloseProc,
                      &BroadcastCall, nullptr);
}

// Detaches the editor from its caller and resets the argument record. Edit must call it before it
// stores the new caller's values, or they would be lost.
void InitPointers() {
  DoneProc = &NoDone;
  ParseExtensionProc = Parser::EmptyExtensionProc;
  TargetStringPtr = nullptr;
  TargetStringLength = 0;
  ParserProcs::InitExtensionArgs(ParseExtensionArgs);
}

}  // namespace

// Pieces are cut alternately at "{" and "}". In "a*X {10} b*X" the brackets are at 4 and 7, so
// piece 0 is "a*X", piece 1 is "10", and the remainder from 8 on is trimmed to "b*X" as piece 2.
// An empty text gives empty pieces and succeeds.
bool SplitIntoSubStrings(Strings::CStr text) {
  for (int32_t k = 0; k < Pieces; ++k) {
    SubString[k][0] = 0;
    SubResult[k] = 0;
  }
  CommentString[0] = 0;
  splitFailed = false;
  const int32_t length = Strings::Length(text);
  int32_t b = 0;
  auto take = [&](int32_t k, int32_t end) {
    if (end > b) {
      Strings::Substring(SubString[k], text, b, end - b);
      ParserProcs::Trim(SubString[k]);
    }
  };
  for (int32_t i = 0; i < Pieces; ++i) {
    const int32_t c = Strings::Search(text, PieceIsRange(i) ? "}" : "{", b);
    // No further bracket means this is the last piece: it ends at the semicolon, or at the end of
    // the text when there is no comment.
    if (c < 0) {
      const int32_t semicolon = Strings::Search(text, ";", b);
      int32_t end = length;
      if (semicolon >= 0) {
        Strings::Substring(CommentString, text, semicolon, length - semicolon);
        end = semicolon;
      }
      take(i, end);
      return true;
    }
    take(i, c);
    b = c + 1;
  }
  // Reached only when all ten pieces ended in a bracket, that is, when a fifth range was closed.
  Strings::Assign(ParserError, TooManyRanges);
  splitFailed = true;
  return false;
}

// Trims the pieces in place and joins them, so "a*X{10}b*X" once split comes back as "a*X {10}
// b*X". It checks the layout only; whether a piece can be evaluated is left to EvaluatePiece. On
// failure TotString holds just what was joined up to then.
bool CombineStrings(int32_t capacity) {
  UnflagErrors();
  TotString[0] = 0;
  if (splitFailed) {
    FlagError(-1, 0, TooManyRanges);
    return false;
  }
  int32_t length = 0;
  bool emptyRange = false;
  const int32_t limit = std::min(capacity, TextCapacity);
  // The index in piece k of the first character that does not fit.
  auto tooLong = [&](int32_t k, int32_t pieceLength) {
    FlagError(k, pieceLength + (limit - 1) - length, "Input string too long");
    return false;
  };
  for (int32_t m = 0; m < 5; ++m) {
    char(&equation)[TextCapacity] = SubString[2 * m];
    char(&range)[TextCapacity] = SubString[2 * m + 1];
    ParserProcs::Trim(equation);
    ParserProcs::Trim(range);
    if (equation[0] != 0) {
      // An equation without a range after it applies to all remaining X, so another one behind it
      // could never be chosen.
      if (emptyRange) {
        FlagError(2 * m, 0, "An empty range string precedes equation string");
        return false;
      }
      const int32_t n = Strings::Length(equation);
      Strings::Concat(TotString, equation);
      length += n;
      if (length >= limit) return tooLong(2 * m, n);
      if (range[0] != 0) {
        const int32_t r = Strings::Length(range);
        Strings::Concat(TotString, " {");
        Strings::Concat(TotString, range);
        Strings::Concat(TotString, "} ");
        // The 4 stands for the two brackets and the two blanks around them.
        length += r + 4;
        if (length >= limit) return tooLong(2 * m + 1, r);
      } else {
        emptyRange = true;
      }
    } else if (range[0] != 0) {
      FlagError(2 * m + 1, 0, "A range string must have a valid equation string");
      return false;
    }
  }
  // The comment does not count against the room: evaluation ignores it, and
  // it has no field of its own in which the user could shorten it. A copy
  // into a smaller target cuts it.
  Strings::Concat(TotString, CommentString);
  return true;
}

// Finds the equation for X by walking the ranges in order and taking the first bound that is not
// below X. With ranges 10 and 20, X = 15 fails 15 <= 10, passes 15 <= 20 and takes equation 2
// (piece 2); X = 25 reaches the empty third range and takes equation 3 (piece 4). If all four
// bounds lie below X, the initial 5 stands.
bool DoParseTotString(ParserExtensionProc extension, ParserExtensionArgs* args, int32_t capacity, bool all) {
  if (!CombineStrings(capacity)) return false;
  // With NaN no comparison holds, so without arguments the first equation that has no range after
  // it is taken.
  const double x = args != nullptr ? args->rangeX : LongMath::NaN;
  int32_t chosen = 5;
  bool choiceMade = false;
  for (int32_t j = 1; j <= 4; ++j) {
    const int32_t k = 2 * j - 1;
    if (SubString[k][0] != 0) {
      if (!EvaluatePiece(k, extension, args)) return false;
      if (!choiceMade && x <= SubResult[k]) {
        chosen = j;
        choiceMade = true;
      }
    } else {
      if (!choiceMade) {
        chosen = j;
        choiceMade = true;
      }
      SubResult[k] = 0;
    }
    // For a single value the later ranges are not needed, and an error in one of them does not
    // make the call fail.
    if (choiceMade && !all) break;
  }
  if (all) {
    for (int32_t k = 0; k < Pieces; k += 2) {
      if (!EvaluatePiece(k, extension, args)) return false;
    }
  } else if (!EvaluatePiece(2 * chosen - 2, extension, args)) {
    return false;
  }
  TotResult = SubResult[2 * chosen - 2];
  return true;
}

// Passes text.cap as the limit, so that the rewritten pieces fit back into the caller's text. The
// result is set to NaN first and keeps that on every failure. A given argument record is changed:
// rangeMode is switched on, and xAllowed is left as the last evaluated piece needed it.
bool ParseString(Strings::Str text, Strings::Str error, double& result, ParserExtensionProc extension,
                 ParserExtensionArgs* args) {
  result = LongMath::NaN;
  if (!SplitIntoSubStrings(text)) {
    Strings::Assign(error, ParserError);
    TermIO::WriteAlertLine(ParserError);
    return false;
  }
  if (args != nullptr) args->rangeMode = true;
  if (!DoParseTotString(extension != nullptr ? extension : Parser::EmptyExtensionProc, args, text.cap, false)) {
    Strings::Assign(error, ParserError);
    return false;
  }
  result = TotResult;
  Strings::Assign(text, TotString);
  Strings::Clear(error);
  return true;
}

void GetTargetParams(Strings::Str text) { Strings::Assign(text, EquationParams); }

// Takes back everything FlagError did, for all pieces, since the mark may sit in a piece other
// than the one being edited. It does not evaluate: an error still in the text is found again by
// the next evaluation.
void UnflagErrors() {
  ParserError[0] = 0;
  errorFlagged = false;
  ErrorPiece = -1;
  ErrorPosition = 0;
  if (!Dialog.open) return;
  for (int32_t k = 0; k < Pieces; ++k) MarkPiece(k, -1);
  if (It(kError).visible) {
    It(kError).visible = false;
    ModDialog::HideItem(Dialog, kError);
  }
  It(kDone).enabled = true;
}

// Names can be looked up and stored only while an equation store exists, and saving also needs a
// name.
void EnableItems() {
  if (!Dialog.open) return;
  const bool store = Parser::EquationsHandle != nullptr;
  It(kName).enabled = store;
  It(kSelect).enabled = store;
  It(kSaveEquation).enabled = store && EquationName[0] != 0;
}

void FillEquationsList() { EquationList::FillNames(Dialog, kSelect); }

void Update() {
  if (!Dialog.open || !Dialog.visible) return;
  FillEquationsList();
  EnableItems();
  ModDialog::Update(Dialog);
}

void ParseTotString() {
  EvaluateAll();
  Redraw();
}

// Replaces the edited text by the stored one and links it to its name: "2*X" stored under "Gain"
// becomes "2*X; @Gain", whose comment the split then keeps. If the name is not found, the pieces
// stay unchanged and an alert is shown. An empty name does nothing.
void LoadEquation() {
  if (EquationName[0] == 0) return;
  char key[84] = "@";
  Strings::Concat(key, EquationName);
  char stored[TextCapacity] = {};
  char params[TextCapacity] = {};
  bool found = false;
  if (Parser::EquationsHandle != nullptr && SetupProcs::LoadEquations()) {
    // With parameters in use the lookup fetches the stored parameters as well, and they replace
    // the current ones below.
    found = EquationParams[0] != 0 ? Parser::FindEquationAndParams(key, stored, params) > 0
                                   : Parser::FindEquation(key, stored) > 0;
  }
  if (found) {
    TotResult = LongMath::NaN;
    Strings::Assign(TotString, stored);
    Strings::Concat(TotString, "; ");
    Strings::Concat(TotString, key);
    if (EquationParams[0] != 0) Strings::Assign(EquationParams, params);
    UnflagErrors();
    SplitOrReport(TotString);
    EvaluateAll();
  } else {
    char message[128] = "Equation not found: \"";
    Strings::Concat(message, key);
    Strings::Concat(message, "\"");
    Alert::OK(message);
  }
  Update();
}

// Does nothing when the window is already open, so a change of layout takes effect only after
// Shutdown. Missing settings are filled in within the settings record itself. The colors, items
// and menu list come from callbacks that Initialize runs, and FillProcs then binds them.
bool InitDialog() {
  if (Dialog.open) return true;
  // The place and width the settings keep; none stored yet: the defaults.
  Setup::SettingsRecord& s = Setup::Settings;
  if (s.ParserLeft <= 0) s.ParserLeft = 100;
  if (s.ParserTop <= 0) s.ParserTop = 80;
  if (s.ParserWidth <= 0) s.ParserWidth = 560;
  WindowWidth = s.ParserWidth;
  WindowHeight = DialogHeight;
  const int16_t size = Setup::Settings.DialogFontSize > 0 ? Setup::Settings.DialogFontSize : 12;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "Equation Editor", "Equation",
                                     Setup::Settings.DialogFont, size, ItemCount, s.ParserLeft,
                                     static_cast<int16_t>(s.ParserTop + DialogHeight), s.ParserWidth,
                                     static_cast<int16_t>(DialogHeight), 0) ||
      !ModDialog::Initialize(Dialog, 0, &FillDialog, &CreateMenuLists, true, true, true, false, false, "Equation")) {
    return false;
  }
  FillProcs();
  It(kError).visible = false;
  ModDialog::StoreAndAlert(Dialog, "Equation");  // the layout file, when dialogs are written
  return true;
}

// The order matters: the layout choice and DialogHeight come before InitDialog, which builds from
// them, and the extension and its arguments before the first evaluation. The target pointer is
// stored only after the window is ready, so a failed setup leaves nothing to write into. The
// target must point to a text, since its first character is read.
void Edit(Strings::CStr title, Strings::Str target, Strings::CStr params, double x, const ParserExtensionArgs* args,
          ParserExtensionProc extension, void (*done)(), bool includeRanges) {
  Strings::Assign(EditTitle, title);
  if (includeRanges != IncludeRanges) {
    Shutdown();
    IncludeRanges = includeRanges;
  }
  InitPointers();
  if (args != nullptr) ParseExtensionArgs = *args;
  // These two follow the copy on purpose: they override whatever the caller's record says about
  // range mode and X.
  ParseExtensionArgs.rangeMode = includeRanges;
  ParseExtensionArgs.rangeX = x;
  Strings::Assign(EquationParams, params);
  TargetStringLength = std::min(target.cap, TextCapacity);
  DialogHeight = includeRanges ? 306 : 128;
  if (!InitDialog()) {
    Alert::OK("ParserDialog: setup failed");
    return;
  }
  ModDialog::SetTitle(Dialog, title);
  UnflagErrors();
  DoneProc = done != nullptr ? done : &NoDone;
  ParseExtensionProc = extension != nullptr ? extension : Parser::EmptyExtensionProc;
  TargetStringPtr = target.p;
  TotResult = LongMath::NaN;
  // A target such as "@Gain" is a bare reference: the name is taken from it and the equation is
  // fetched from the store. Any other text is split as it stands, and the name, if there is one,
  // is read from its comment.
  if (target.p[0] == '@') {
    Strings::Substring(EquationName, target, 1, Strings::Length(target) - 1);
    LoadEquation();
  } else {
    SplitOrReport(target);
    EvaluateAll();
    ExtractEquationName();
  }
  FillEquationsList();
  if (!ModDialog::BringToFront(Dialog)) Alert::OK("ParserDialog: BringToFront failed");
  Update();
}

// Evaluates afresh instead of relying on the last flag, because loading, saving or resizing clears
// the flag without checking the text. It also makes TotString current before it is copied out.
void HandleDone() {
  EvaluateAll();
  if (errorFlagged) {
    Redraw();
    return;
  }
  if (TargetStringPtr != nullptr) Strings::Assign(Strings::Str(TargetStringPtr, TargetStringLength), TotString);
  Dialog.done = true;
  Dialog.cancelled = false;
  DoneProc();
  // The target is already written when DoneProc runs. A callback that sets Dialog.done back to
  // false keeps the window open and the target attached.
  if (Dialog.done) {
    InitPointers();
    ModDialog::Hide(Dialog);
  }
}

// Leaves the caller's text as it was and does not call its procedure.
void HandleCancel() {
  Dialog.done = true;
  Dialog.cancelled = true;
  // The caller's text is let go as after Done: a window shown again later
  // has no target to write into until the next Edit gives one.
  InitPointers();
  ModDialog::Hide(Dialog);
}

bool CloseProc(int32_t) {
  HandleCancel();
  return true;
}

void TargetGoing(const void* record, size_t bytes) {
  if (!Bytes::Within(TargetStringPtr, record, static_cast<int64_t>(bytes))) return;
  // Done before the test for an open window, so the pointer is dropped even when no window is
  // there to close.
  InitPointers();
  if (Dialog.open) HandleCancel();
}

// Without a target the limit is TextCapacity, so an equation can still be stored after the
// caller's text was let go.
void HandleSaveEquation() {
  if (EquationName[0] == 0 || !CombineStrings(TargetStringLength > 0 ? TargetStringLength : TextCapacity)) return;
  (void)EquationList::Store(EquationName, TotString, EquationParams);  // a file not written is reported by the save
  UnflagErrors();
  Update();
}

void HandleSelect() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  if ((mode != 3 && mode != 0) || Parser::EquationsHandle == nullptr) return;
  // The list value counts from 0 and ChosenName from 1, so a value of 0 asks for entry 1. The
  // value is then reset for the next choice.
  const int16_t entry = static_cast<int16_t>(SelectedEntry + 1);
  SelectedEntry = 0;
  char name[81] = {};
  if (!EquationList::ChosenName(Dialog, kSelect, entry, name)) return;
  Strings::Assign(EquationName, name);
  LoadEquation();
}

void HandleEquationName() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  if (mode != 3 && mode != 0) return;
  ParserProcs::Trim(EquationName);
  LoadEquation();
}

void HandleLoad() {
  UnflagErrors();
  if (EquationList::ChooseAndLoad()) Update();
}

void HandleSave() {
  UnflagErrors();
  if (EquationList::ChooseAndSave("Save Equations: buffer allocation error.")) Update();
}

void WriteHelp() {
  ParserProcs::WriteHelp(EditTitle, ParseExtensionArgs.traceMode, ParseExtensionArgs.amplitudeMode);
}

void ToClipboard() {
  // With the option key the window itself is copied as a picture.
  if (CopyToClipboard::OptionCopyDialog()) return;
  EvaluateAll();
  // Large enough for the longest combined text, the arrow and a full error message: 1023 + 4 + 127
  // characters and the terminator.
  char line[TextCapacity + 160] = {};
  Strings::Assign(line, TotString);
  if (errorFlagged) {
    Strings::Concat(line, " => ");
    Strings::Concat(line, ParserError);
  }
  EquationList::PutOnClipboard(line);
  Redraw();
}

// The Edit menu's Copy and Paste act on the editor while it is in front.
void Activate() {
  CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, true, &FromClipboard);
  Update();
}

// Replaces all pieces and the comment by the clipboard line; when there is none, the text stays.
// The target changes only with Done.
void FromClipboard() {
  char line[TextCapacity] = {};
  if (!EquationList::FirstClipboardLine(line)) return;
  SplitOrReport(line);
  EvaluateAll();
  Redraw();
}

// After a resize (code 0): the results move right with the window's right
// edge, the text fields grow with it, Cancel and Done follow the bottom
// right corner.
void Resize(int32_t code) {
  if (code != 0 || !Dialog.open || Dialog.packed) return;
  const Rect window = It(0).rect;
  // Differences to the last placed size, not to the original one: from 560 to 600 gives 40, and a
  // later step to 610 only 10. That is why the stored size must be updated with each move.
  const auto dw = static_cast<int16_t>(window.right - window.left - WindowWidth);
  const auto dh = static_cast<int16_t>(window.bottom - window.top - WindowHeight);
  WindowWidth = window.right - window.left;
  WindowHeight = window.bottom - window.top;
  UnflagErrors();
  ModDialogUt::RepositionItem(Dialog, kResultsLabel, dw, 0);
  for (int32_t k = 0; k < Pieces; ++k) {
    ModDialogUt::RepositionItem(Dialog, kResult0 + k, dw, 0);
    DialogItem& field = It(kPiece0 + k);
    // Pieces for which FillDialog made no field are of this kind and have no rectangle to widen.
    if (field.kind != KindNotKnown) field.rect.right = static_cast<int16_t>(field.rect.right + dw);
  }
  ModDialogUt::RepositionItem(Dialog, kCancel, dw, dh);
  ModDialogUt::RepositionItem(Dialog, kDone, dw, dh);
  Redraw();
}

// Messages 1 to 3 redraw the window; 2 first renews the colors and 3 the font. Others are ignored,
// and the answer is true in every case.
bool BroadcastCall(int32_t message) {
  if (!Dialog.open) return true;
  if (message == 2) DialogUt::SetColors(Dialog, &SetErrorColor);
  if (message == 3) DialogUt::SetFont(Dialog, nullptr);
  if (message >= 1 && message <= 3) Redraw();
  return true;
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

// Brings the module to its state without a window. It needs ParserProcs and ModDialogUt ready, so
// ModuleInit calls it last.
void InitModule() {
  IncludeRanges = false;
  TotString[0] = 0;
  ParserError[0] = 0;
  EquationName[0] = 0;
  EquationParams[0] = 0;
  ErrorPiece = -1;
  errorFlagged = false;
  splitFailed = false;
  InitPointers();
  ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so a call that comes back here during their setup
  // returns at once.
  done = true;
  Parser::ModuleInit();
  ParserProcs::ModuleInit();
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  Alert::ModuleInit();
  SetupProcs::ModuleInit();
  ScrapUtil::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace ParserDialog
