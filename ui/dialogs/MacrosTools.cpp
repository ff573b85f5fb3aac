// MacrosTools: see MacrosTools.h.
#include "ui/dialogs/MacrosTools.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "base/Decode.h"
#include "base/Encode.h"
#include "base/EncodeNext.h"
#include "base/EncodeUt.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "hooks/MenuBar.h"
#include "hooks/WindowTargets.h"
#include "ui/windows/MacEnv.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace MacrosTools {

using namespace DialogTypes;

// Doubles as a signal in ExecuteLine, which clears it around a step to learn whether that step
// began a playback. WaitForMacroCompletion loops for as long as it stays set.
bool PlaybackActive = false;
// While this is true, DoExecute lets each item run during recording. When it is false, a recorded
// item is held back unless it is the stop item.
bool ExecuteWhileRecord = true;
// The version that a key file's header has to carry, and a part of the file name TransformFile
// builds. InitModule sets it to 920 with combined names and to 900 otherwise.
int32_t MacrosVersion = 900;
// The column at which AlignText starts the value behind a name. InitModule raises it to 30 for
// combined names, since these hold the dialog part as well.
int32_t DefMinChars = 19;
// Eight characters and a terminator. An empty id means that no item is exempt from the recording
// gate in DoExecute.
char StopDialogID[9] = {};
int32_t StopItem = 0;
// The hooks here and below are called without a null test, so the setters replace a null argument
// by one of the do-nothing procedures. Code that assigns them directly has to do the same.
NotifyProc RecordNotifyProc = &NoNotify;
NoArgProc RecordUpdateProc = &ModDialogUt::NoProc;
NoArgProc UpdateRelativeProc = &ModDialogUt::NoProc;
NoArgProc BeforeRecordProc = &ModDialogUt::NoProc;
// Collects function-key numbers while a key file is read: DecodeMenuKeySelection fills it, and
// LoadKeyLines clears it first and copies it to the caller's array at the end. An entry of 0 looks
// the same whether it was assigned or never touched.
int32_t TempFKeys[32] = {};

namespace {

constexpr int32_t kWordMax = 79;  // the characters a name field holds
constexpr char kOhm = static_cast<char>(189);

// Set by the readers when a line names a dialog, item or menu that does not
// exist (as opposed to a line that is complete without a step).
bool gTargetMissing = false;
// Set when a function-key shortcut's number was refused (not a whole
// number 0 to 15): the key-file loader names the line.
bool gKeyRefused = false;
// Set by the readers when an item line's value text holds no number the
// item can take (a word, or a number that is not finite).
bool gValueUnread = false;

bool Combined() { return MacEnv::CombinedNames; }

// The name macro lines use for a dialog under the current naming mode. Users of the result bound
// it to 80 bytes, by a copy into an 81-byte buffer or a view of capacity 80, so that a name
// filling its field still ends.
const char* MacroName(const DialogRecord& d) { return Combined() ? d.name : d.idName; }

int32_t Len(Strings::CStr s) { return Strings::Length(s); }

// Answers 0 outside the buffer, which lets the parsers look ahead without testing positions first.
// The bound is the capacity and not the text length, so a caller tests each character for 0 before
// it looks at the one behind it.
char At(Strings::CStr s, int32_t i) { return i >= 0 && i < s.cap ? s.p[i] : 0; }

bool IsBlank(char c) { return c == ' '; }

void SkipBlanks(Strings::CStr s, int32_t& pos) {
  const int32_t n = Len(s);
  while (pos < n && IsBlank(s.p[pos])) ++pos;
}

// TRUE when the text holds the keyword's characters from the position on,
// ignoring letter case.
bool Equal(Strings::CStr text, const char* keyword, int32_t pos) {
  // Only the text is capitalised here, so the keyword has to be given in capitals. It is a prefix
  // test: "KEY" also matches "KEY2", and where one keyword begins another the longer one must be
  // tried first.
  const int32_t n = Len(text);
  for (int32_t i = 0; keyword[i] != 0; ++i) {
    if (pos + i >= n || Strings::Cap(text.p[pos + i]) != keyword[i]) return false;
  }
  return true;
}

// Moves past the current word and the blanks after it; FALSE at the end.
bool NextFound(Strings::CStr text, int32_t& pos) {
  const int32_t n = Len(text);
  while (pos < n && !IsBlank(text.p[pos])) ++pos;
  while (pos < n && IsBlank(text.p[pos])) ++pos;
  return pos < n;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Strings::Cap(*a) != Strings::Cap(*b)) return false;
    if (*a == 0) return true;
  }
}

void Append(Strings::Str s, const char* text) { Strings::Concat(s, Strings::CStr::Z(text)); }
void AppendChar(Strings::Str s, char c) {
  const char t[2] = {c, 0};
  Strings::Concat(s, t);
}

// The head word, capitalised, into word (80 bytes); the position rests on the
// character that ended it, or behind a "_" with combined names. A word longer
// than a name field gives an empty word.
void ExtractIDName(Strings::CStr line, int32_t& pos, char (&word)[80], int32_t& wordStart) {
  const int32_t n = Len(line);
  // With combined names the line "Osci_Gain 5" gives the word "OSCI", wordStart 0 and pos 5, just
  // behind the "_". Callers then go back to wordStart, because the item's own name is compared in
  // full, with the part before the "_".
  pos = 0;
  SkipBlanks(line, pos);
  wordStart = pos;
  int32_t k = 0;
  bool tooLong = false;
  while (pos < n && !IsBlank(line.p[pos])) {
    if (Combined() && line.p[pos] == '_') {
      ++pos;
      break;
    }
    if (k < kWordMax) {
      word[k++] = Strings::Cap(line.p[pos]);
    } else {
      // The scan goes on to the end of an overlong word so that the position is still right, but
      // the word is given up: a cut name could match a different dialog.
      tooLong = true;
    }
    ++pos;
  }
  word[tooLong ? 0 : k] = 0;
}

bool MenuExists(const char* name, int32_t& handle) {
  // An empty head word, which ExtractIDName gives for an overlong name, must not match anything.
  // When no menu is found the handle keeps the value the caller gave it.
  if (name[0] == 0) return false;
  for (int32_t h = 2; h <= 40; ++h) {
    char menuName[80] = {};
    ModMenus::GetMenuName(h, menuName);
    if (menuName[0] != 0 && EqualIgnoringCase(menuName, name)) {
      handle = h;
      return true;
    }
  }
  return false;
}

int32_t IsMenuItem(const char* word, int32_t handle) {
  // Item numbers count from 1, which leaves 0 free as the answer for a name not found. Of two
  // items with the same name the first one wins.
  for (int32_t i = 1; i <= 31; ++i) {
    char itemName[80] = {};
    ModMenus::GetItemName(handle, i, itemName);
    if (itemName[0] != 0 && EqualIgnoringCase(itemName, word)) return i;
  }
  return 0;
}

void SetMenuStep(MacroItem& step, int32_t handle) {
  // Item -2 marks a menu step. The name "@" is what lets it through the dialog lookup in
  // ExecuteLine, since IDtoDialog answers "@" with the first dialog in the list.
  std::memset(step.name, 0, sizeof step.name);
  step.name[0] = '@';
  step.item = -2;
  step.menu = handle;
}

// The place of a menu item's function key in the function-key table. The
// shell keeps one entry per window-switch target, and the targets' items
// follow other items in the Windows menu: a switch item's key goes to its
// target's entry. Any other item keeps item number - 1. -1: no place.
int32_t FunctionKeyIndex(int32_t handle, int32_t itemNumber) {
  // With the first switch item at 5, item 7 of that menu gets entry 2. When there is no switch
  // item the test on first fails, and the plain rule of item number - 1 holds for that menu too.
  const int32_t first = WindowTargets::FirstSwitchItem;
  if (handle != 0 && handle == MenuBar::MainMenu && first >= 1 && itemNumber >= first) {
    const int32_t entry = itemNumber - first;
    return entry < 32 ? entry : -1;
  }
  return itemNumber >= 1 && itemNumber <= 32 ? itemNumber - 1 : -1;
}

void DecodeMenuKeySelection(Strings::CStr line, int32_t pos, int32_t handle, int32_t itemNumber, MacroItem& step) {
  // Called with pos on the word KEY, so three characters are passed over. A function key goes to
  // TempFKeys and leaves the step as it was cleared, while a quoted character turns the step into
  // a shortcut assignment.
  pos += 3;
  SkipBlanks(line, pos);
  const char c0 = At(line, pos);
  if (Strings::Cap(c0) == 'F') {
    // The function key's number is the whole word: digits run into a word,
    // a comma or a point ("F1,5", "F5abc") or a number beyond 15 assign
    // nothing, never the digits in front.
    int32_t p = pos + 1;
    int32_t n = 0;
    // The reader leaves p on the first character it did not take. "F12 " gives n = 12 with a blank
    // behind it and is accepted; "F1,5" stops at the comma and is refused as a whole.
    const bool read = EncodeNext::Integer(line, p, n);
    const char after = At(line, p);
    if (!read || !(after == 0 || IsBlank(after) || after == ';') || n < 0 || n > 15) {
      gKeyRefused = true;
      return;
    }
    const int32_t index = FunctionKeyIndex(handle, itemNumber);
    if (index >= 0) TempFKeys[index] = n;
    return;
  }
  if (c0 != '"' && c0 != '\'') return;
  const char c1 = At(line, pos + 1);
  char key = 0;
  // The order of these tests decides the odd cases. Three quotes in a row name the quote character
  // itself and "^" between quotes names the caret, because a single character before the closing
  // quote is tried first. Two quotes alone give key 0, and "^A" gives 65 - 64 = 1.
  if (c1 != 0 && At(line, pos + 2) == c0) {
    key = c1;
  } else if (c1 == c0) {
    key = 0;
  } else if (c1 == '^' && At(line, pos + 2) != 0 && At(line, pos + 3) == c0) {
    key = static_cast<char>(static_cast<uint8_t>(At(line, pos + 2)) - 64);
  } else {
    return;
  }
  SetMenuStep(step, handle);
  step.value.int32 = itemNumber;
  step.keyCode = KeyCharacter;
  step.keyChar = static_cast<uint8_t>(key);
  // LoadKeyLines accepts a line that yields a step only when this mark is set; other steps are
  // reported as not being shortcut lines.
  step.keyAssignment = true;
}

// Reads a word of a menu line from pos up to ':', ';' or a blank, which is
// passed over (`ended`); FALSE when the word is longer than a name holds.
bool ReadMenuWord(Strings::CStr line, int32_t n, int32_t& pos, char* word, int32_t& k, bool& ended) {
  ended = false;
  while (pos < n) {
    const char c = line.p[pos];
    if (c == ':' || c == ';' || IsBlank(c)) {
      ++pos;
      ended = true;
      return true;
    }
    // The limit of 79 keeps the last byte of the caller's 80-byte buffer untouched. No terminator
    // is written here, so the buffer has to be zeroed before the call.
    if (k >= kWordMax) return false;
    word[k++] = c;
    ++pos;
  }
  return true;
}

// Reads a menu line from pos (behind the head word); FALSE when the line is
// not a menu line.
bool DecodeMenuSelection(Strings::CStr line, int32_t pos, const char* head, int32_t headStart, MacroItem& step) {
  // TRUE says that the line belongs to a menu, not that it was understood. A failure shows as
  // gTargetMissing with no item in the step, which keeps ExtractMacroItem from trying the same
  // line as a dialog line.
  step.value.int32 = 0;
  const int32_t n = Len(line);
  int32_t handle = 0;
  // Separate names read like @ Windows: "Tile" KEY F5, with the menu word first and the item word
  // behind it. The word reader has already passed the ':' when the blanks before the item are
  // skipped.
  if (!Combined()) {
    if (std::strcmp(head, "@") != 0) return false;
    SkipBlanks(line, pos);
    char menuWord[80] = {};
    int32_t k = 0;
    bool ended = false;
    if (!ReadMenuWord(line, n, pos, menuWord, k, ended)) {
      gTargetMissing = true;
      return true;
    }
    if (!ended) return true;  // a menu word alone: no step
    Strings::Assign(step.text, menuWord);
    SkipBlanks(line, pos);
    if (!MenuExists(menuWord, handle)) {
      gTargetMissing = true;
      return true;
    }
  } else {
    // A head that is no menu may still be a dialog, so FALSE hands the line back to
    // ExtractMacroItem without marking a target as missing.
    if (!MenuExists(head, handle)) return false;
    Strings::Assign(step.text, Strings::CStr::Z(head));
    pos = headStart;
  }
  // The item word.
  char itemWord[80] = {};
  int32_t k = 0;
  // Quotes let an item name contain blanks, ':' and ';'. When the closing quote is absent, the
  // name runs to the end of the line.
  const bool quoted = At(line, pos) == '"';
  if (quoted) {
    ++pos;
    while (pos < n && line.p[pos] != '"') {
      if (k >= kWordMax) {
        gTargetMissing = true;
        return true;
      }
      itemWord[k++] = line.p[pos++];
    }
    if (pos < n) ++pos;
  } else {
    bool ended = false;
    if (!ReadMenuWord(line, n, pos, itemWord, k, ended)) {
      gTargetMissing = true;
      return true;
    }
  }
  int32_t itemNumber = 0;
  // Only a bare number with separate names counts as an item number. A quoted "3" is looked up as
  // a name, and combined names have no number form.
  bool digits = k > 0 && !quoted && !Combined();
  for (int32_t i = 0; digits && i < k; ++i) digits = itemWord[i] >= '0' && itemWord[i] <= '9';
  if (digits) {
    // Encode::Integer answers -1 when the text was read, and other answers are refused here. The
    // number itself is not compared with the items the menu has.
    if (Encode::Integer(itemWord, itemNumber) != -1 || itemNumber <= 0) {
      gTargetMissing = true;
      return true;
    }
  } else {
    itemNumber = IsMenuItem(itemWord, handle);
    if (itemNumber == 0) {
      gTargetMissing = true;
      return true;
    }
  }
  SkipBlanks(line, pos);
  // CHECK and UNCHECK name a wanted state, not an action: the item is chosen only if its mark
  // differs from that state. CHECK on an item already checked therefore leaves chosen FALSE.
  bool chosen = true;
  if (pos < n) {
    if (Equal(line, "KEY", pos)) {
      DecodeMenuKeySelection(line, pos, handle, itemNumber, step);
      return true;
    }
    if (Equal(line, "CHECK", pos)) chosen = !ModMenus::GetItemChecked(handle, itemNumber);
    if (Equal(line, "UNCHECK", pos)) chosen = ModMenus::GetItemChecked(handle, itemNumber);
  }
  SetMenuStep(step, handle);
  step.keyAssignment = false;
  if (chosen) {
    step.value.int32 = itemNumber;
  } else {
    // The menu is already as wanted. The step stays a menu step, so the line counts as understood,
    // but it carries item number 0 and no text.
    step.value.int32 = 0;
    step.text[0] = 0;
  }
  return true;
}

bool AllDigits(const char* w) {
  // An empty word is no number, so it goes on to the name search.
  if (w[0] == 0) return false;
  for (; *w != 0; ++w) {
    if (*w < '0' || *w > '9') return false;
  }
  return true;
}

// The first item 1..LastItem (or from `first`) named word.
int32_t StringToItem(DialogRecord& dialog, const char* word, bool all, int32_t first) {
  // The first match wins when two items share a name. Without `all`, items that lack the macro
  // flag are passed over as if they had no name.
  for (int32_t i = first; i <= dialog.lastItem; ++i) {
    DialogItem* it = ItemOf(dialog, i);
    if (it == nullptr || (!all && !it->macro)) continue;
    if (EqualIgnoringCase(it->name, word)) return i;
  }
  return 0;
}

// The item named by a word: a number 1..LastItem, else a name.
int32_t FindItem(DialogRecord& dialog, const char* word, bool all, int32_t firstByName) {
  // Nine digits at most keep atoi within 32 bits, since 999999999 still fits. A number in range is
  // taken without a look at the macro flag; one beyond the last item is tried as a name, so an
  // item called "500" can still be found.
  if (AllDigits(word) && std::strlen(word) <= 9) {
    const int32_t number = std::atoi(word);
    if (number >= 1 && number <= dialog.lastItem && ItemOf(dialog, number) != nullptr) return number;
  }
  return StringToItem(dialog, word, all, firstByName);
}

int32_t ClampToLimits(const DialogItem& it, int64_t v, int64_t low, int64_t high) {
  // Limits apply only when min lies below max. Fractional limits are drawn inwards to whole
  // numbers: 0.5 to 9.7 allows 1 to 9.
  if (it.min < it.max) {
    low = std::max<int64_t>(low, LongMath::ToInt64Sat(std::ceil(it.min)));
    high = std::min<int64_t>(high, LongMath::ToInt64Sat(std::floor(it.max)));
  }
  // Limits with no whole number between them, such as 0.2 to 0.8, become low 1 and high 0.
  // std::clamp is undefined for such a range, so high is lifted to low and the result is 1.
  return static_cast<int32_t>(std::clamp<int64_t>(v, low, std::max(low, high)));
}

// Whether a value text starts with a whole number (blanks and a sign before
// its first digit); an empty text counts as a number.
bool IntegerAtStart(Strings::CStr text) {
  int32_t pos = 0;
  SkipBlanks(text, pos);
  if (At(text, pos) == 0) return true;
  if (At(text, pos) == '+' || At(text, pos) == '-') ++pos;
  return At(text, pos) >= '0' && At(text, pos) <= '9';
}

// Whether a value text starts with a finite real number; an empty text
// counts as one.
bool RealAtStart(Strings::CStr text) {
  int32_t pos = 0, end = 0;
  SkipBlanks(text, pos);
  if (At(text, pos) == 0) return true;
  double v = 0.0;
  return EncodeUt::NextReal(text, pos, end, true, v) && std::isfinite(v);
}

// Whether a whole number's text ends with the number itself (a magnitude
// letter such as the k of "10k" included), blanks, or the item's unit as a
// written line puts it there: "3,5", "3.5" or "12abc" name no whole number.
bool OnlyUnitBehindInteger(const DialogItem& it, Strings::CStr text) {
  int32_t pos = 0;
  SkipBlanks(text, pos);
  if (At(text, pos) == '+' || At(text, pos) == '-') ++pos;
  while (At(text, pos) >= '0' && At(text, pos) <= '9') ++pos;
  // The test for 0 comes first because strchr also finds the terminator of its string, and pos
  // would then step past the end of the text.
  if (At(text, pos) != 0 && std::strchr("kMGTPEZY", At(text, pos)) != nullptr) ++pos;
  SkipBlanks(text, pos);
  if (At(text, pos) == 0) return true;
  std::string rest = Strings::ToStd(Strings::CStr(text.p + pos, text.cap - pos));
  while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
  // The unit may fill its field without a terminator, hence the explicit size. Blanks are trimmed
  // on both sides, so "10 mV" and "10mV" both fit the unit " mV".
  std::string unit = Strings::ToStd(Strings::CStr(it.unit, sizeof it.unit));
  while (!unit.empty() && IsBlank(unit.front())) unit.erase(0, 1);
  while (!unit.empty() && IsBlank(unit.back())) unit.pop_back();
  // An item without a unit accepts nothing behind its number.
  return !unit.empty() && rest == unit;
}

// A number's text longer than a macro line's value holds is no number of
// the item: read in part it would be another.
constexpr int32_t kLongestValueText = 79;

// Reads the value text (the whole line) by the item's value kind. FALSE when
// the text names no number that a number item can take: a word read as 0, or
// "nan", would put a value nobody meant into the item.
bool ReadValue(const DialogItem& it, Strings::Str text, MacroItem& step) {
  // The text is changed on the way, as a real value is cut at its unit, so the caller must not
  // need the line afterwards. On FALSE the step may be partly filled, and DoExtractMacroItem
  // clears its value and item.
  if (it.valueKind != ValueText && it.valueKind != ValueBool && Len(text) > kLongestValueText) return false;
  switch (it.valueKind) {
    case ValueReal:
    case ValueReal32: {
      // The probe is made of the first two characters of the unit without a leading blank, so "
      // mV" searches for "mV". Cutting the text there turns "12.5 mV" into "12.5 " before the
      // number is read.
      char probe[3] = {};
      if (it.unit[0] == ' ') {
        probe[0] = it.unit[1];
        probe[1] = probe[0] != 0 ? it.unit[2] : 0;
      } else {
        probe[0] = it.unit[0];
        probe[1] = probe[0] != 0 ? it.unit[1] : 0;
      }
      // An empty unit cuts nothing.
      if (probe[0] != 0) {
        int32_t at = Strings::Search(text, probe, 1);
        // A unit whose second character is the ohm sign may be typed with a plain letter O
        // instead, so the search is repeated with that spelling.
        if (at < 0 && probe[1] == kOhm) {
          probe[1] = 'O';
          at = Strings::Search(text, probe, 1);
        }
        if (at >= 0 && at < text.cap) text.p[at] = 0;
      }
      // The whole text (up to the unit) is the number: "12abc" or "0,5"
      // where a comma is no decimal point name no value of the item.
      if (!RealAtStart(text)) return false;
      double v = 0.0;
      if (Encode::Engineering(text, v) != -1) return false;
      // Undoes the scaling in AppendRealValue, which multiplies in formats 0 and 1 only. With a
      // scale of 1000 the text "5" is stored as 0.005. A scale of 0 is skipped, as dividing by it
      // would give no finite number.
      if ((it.numberFormat == 0 || it.numberFormat == 1) && it.scale != 0.0) v /= it.scale;
      // A 32-bit real holds no number beyond its range.
      if (!std::isfinite(v) || (it.valueKind == ValueReal32 && std::fabs(v) > FLT_MAX)) return false;
      if (it.valueKind == ValueReal) {
        step.value.real = v;
      } else {
        step.value.real32 = static_cast<float>(v);
      }
      break;
    }
    case ValueInt32:
    case ValueWord16:
    case ValueInt16: {
      // A whole number, nothing but its unit behind it. A drag or number
      // field with limits takes any number to its nearest limit, as its
      // value check does with a number the user types; any other item
      // refuses a number beyond its type or its limits, never wrapped or
      // moved to an end.
      if (!IntegerAtStart(text) || !OnlyUnitBehindInteger(it, text)) return false;
      int32_t v = 0;
      if (Encode::Integer(text, v) != -1) return false;
      const int64_t low = it.valueKind == ValueInt32 ? INT32_MIN : it.valueKind == ValueWord16 ? 0 : INT16_MIN;
      const int64_t high = it.valueKind == ValueInt32 ? INT32_MAX : it.valueKind == ValueWord16 ? 65535 : INT16_MAX;
      // With limits 0 to 100, "250" becomes 100 in a drag or framed number field, while an edit
      // text item refuses it. Without limits, "70000" is beyond a 16-bit word and is refused.
      const bool limited = (it.kind == KindDrag || it.kind == KindFramedNumber) && it.min < it.max;
      if (!limited && (v < low || v > high || (it.min < it.max && (v < it.min || v > it.max)))) return false;
      if (it.valueKind == ValueInt16) {
        // A signed 16-bit value lives in pair.word, the other two kinds in int32. AppendMacroItem
        // reads them back from the same places, so the two have to change together.
        step.value.pair.word = static_cast<int16_t>(ClampToLimits(it, v, low, high));
      } else {
        step.value.int32 = ClampToLimits(it, v, low, high);
      }
      break;
    }
    case ValueSet16: {
      uint16_t set = 0;
      // -1 stands for "no number given" and stays when the text holds only box digits.
      step.value.pair.second = -1;
      // A text that is no set of box digits names no boxes: it is
      // refused, not read as the empty set.
      if (it.kind == KindMultiCheck) {
        int32_t pos = 0;
        SkipBlanks(text, pos);
        if (At(text, pos) != '0' && At(text, pos) != '1') return false;
        if (!EncodeNext::Set16(text, pos, set)) return false;
        {
          if (it.digits == 1) {
            step.value.pair.second = 0;
          } else {
            // Steps over the comma that AppendMacroItem writes between the box digits and the
            // number. An item with a single box has no such number and gets 0 instead.
            ++pos;
            int16_t number = -1;
            if (EncodeNext::Int16(text, pos, number)) step.value.pair.second = number;
          }
        }
      } else if (Encode::Set16(text, set) != -1) {
        return false;
      }
      step.value.pair.word = static_cast<int16_t>(set);
      break;
    }
    case ValueBool: {
      const char c = text.p[0];
      // The first character alone decides. "1", "TRUE" and "true" give TRUE; everything else, "0"
      // and an empty text included, gives FALSE and is not refused.
      step.value.boolean = (c >= '1' && c <= '9') || c == 'T' || c == 't';
      break;
    }
    case ValueByte: {
      if (!IntegerAtStart(text)) return false;
      int32_t pos = 0;
      int16_t index = 0;
      // An index beyond a 16-bit number is refused, not cut to the largest.
      if (!EncodeNext::Int16(text, pos, index)) return false;
      // An index is a whole number: "1,5" or "1.5" is none. A list takes
      // only its own entries; a byte item only 0..255.
      {
        int32_t after = pos;
        // Behind the index may stand "(", for the second number of a list with toggles, or ";",
        // which starts the entry's text. Both are forms that AppendMacroItem writes.
        SkipBlanks(text, after);
        const char next = At(text, after);
        if (next != 0 && next != ';' && next != '(') return false;
      }
      const bool list = it.kind == KindList || it.kind == KindFramedList;
      // The index counts from 0, so a list with 4 entries takes 0 to 3.
      if (index < 0 || (list && index >= it.part.list.entryCount) || (!list && index > 255)) return false;
      step.value.pair.word = index;
      const int32_t n = Len(text);
      if ((it.kind == KindList || it.kind == KindFramedList) && it.part.list.firstToggle > 0 && pos < n &&
          text.p[pos] != ';') {
        SkipBlanks(text, pos);
        if (At(text, pos) == '(') {
          ++pos;
          uint16_t second = 0;
          const int32_t before = pos;
          // The second number is taken only when digits were read and the bracket is closed:
          // "3(12); Gain" gives index 3 and second 12. Otherwise the index still counts and second
          // is left alone.
          if (EncodeNext::Card16(text, pos, second) && pos > before && At(text, pos) == ')') {
            step.value.pair.second = static_cast<int16_t>(second);
          }
        }
      }
      break;
    }
    case ValueText: {
      char value[80] = {};
      Strings::Assign(value, text);
      const int32_t n = Len(value);
      // One pair of equal quotes is removed from the ends; quotes inside the text stay. A lone
      // quote has length 1 and is kept as text.
      if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
        value[n - 1] = 0;
        // Moves n - 1 bytes so that the new terminator comes along: "ab" in quotes has n = 4, and
        // three bytes, a, b and 0, are moved.
        std::memmove(value, value + 1, static_cast<size_t>(n - 1));
      }
      Strings::Assign(step.text, value);
      break;
    }
    default: break;
  }
  return true;
}

// Reads the item word and the value from pos.
void DoExtractMacroItem(DialogRecord& dialog, Strings::Str line, MacroItem& step, int32_t pos, bool all) {
  // Uses up the line. The item's name is cut away so that its value begins at position 0, where
  // ReadValue and the KEY test expect it.
  const int32_t n = Len(line);
  char word[129] = {};
  int32_t k = 0;
  bool separator = false;
  char quote = 0;
  bool quoteSeen = false;
  while (pos < n && k < 128) {
    const char c = line.p[pos];
    // A blank ends the word even between quotes; what quotes add is that ':' and ';' may be part
    // of the name. The closing quote ends it as well.
    if (IsBlank(c) || (quote == 0 && (c == ':' || c == ';'))) {
      separator = true;
      break;
    }
    if (!quoteSeen && (c == '"' || c == '\'')) {
      quoteSeen = true;
      quote = c;
      ++pos;
      continue;
    }
    if (quote != 0 && c == quote) {
      separator = true;
      break;
    }
    word[k++] = c;
    ++pos;
  }
  step.item = 0;
  const int32_t item = FindItem(dialog, word, all, 1);
  step.item = static_cast<int16_t>(item);
  if (item == 0) gTargetMissing = true;
  if (item > 0 && separator) {
    ++pos;
    SkipBlanks(line, pos);
    Strings::DelString(line, 0, pos);
    DialogItem& it = *ItemOf(dialog, item);
    if (Equal(line, "KEY", 0)) {
      step.secondKey = At(line, 3) == '2';
      bool recognised = false;
      // Position 4 lies behind both "KEY " and "KEY2". The digit 2 selects the item's second
      // shortcut and is no part of the key.
      DecodeKey(line, 4, step.keyCode, step.keyChar, step.modifiers, step.anyModifiers, step.frontOnly, recognised);
      step.keyAssignment = recognised;
    } else if (!ReadValue(it, line, step)) {
      step.value = MacroValue{};
      // Without an item ExtractMacroItem answers FALSE, and gValueUnread tells ExecuteLine to
      // blame the value and not the target.
      step.item = 0;
      gValueUnread = true;
    }
    return;
  }
  // An item named without anything behind it is still a complete step, as for a button. The zeroed
  // value keeps the step from carrying a number of its own.
  step.value = MacroValue{};
  step.text[0] = 0;
  if (item > 0) Strings::Clear(line);
}

void ClearStep(MacroItem& step) { ClearMacroItem(step); }

// ---- writers ----

void AppendRealValue(const DialogItem& it, double value, Strings::Str line) {
  switch (it.numberFormat) {
    // Formats 0 and 1 show the scaled value and ReadValue divides by the same scale. With scale
    // 1000, 0.0123 becomes 12.3 and is written as 12 in format 0. An unknown format writes neither
    // number nor unit.
    case 0: Decode::Integer(LongMath::ToInt32Sat(std::round(value * it.scale)), line, it.digits); break;
    case 1: Decode::Fixed(value * it.scale, line, 12, it.digits); break;
    case 2: Decode::Scientific(value, line, it.digits); break;
    case 3: Decode::Engineering(value, line, it.digits); break;
    default: return;
  }
  char unit[9] = {};
  // Copied to a longer zeroed buffer, because the unit field may be full and lack a terminator.
  std::memcpy(unit, it.unit, sizeof it.unit);
  Append(line, unit[0] == ' ' ? unit + 1 : unit);
}

bool AppendMacroItem(DialogRecord& dialog, const MacroItem& step, Strings::Str line) {
  DialogItem* it = ItemOf(dialog, step.item);
  // FALSE means that the step cannot be written as a macro line; MacroItemToText then takes back
  // what it had appended.
  if (!dialog.open || it == nullptr || !it->macro || it->name[0] == 0) return false;
  Strings::Concat(line, it->name);
  switch (it->kind) {
    case KindSwitch:
    case KindRadioButton:
    case KindCheckBox:
    case KindMultiCheck:
    case KindDrag:
    case KindEditText:
    case KindList:
    case KindFramedList:
    case KindPane: break;
    // Items of the remaining kinds, buttons among them, are complete with the name alone.
    default: return true;
  }
  AlignText(line, DefMinChars);
  const MacroValue& v = step.value;
  switch (it->valueKind) {
    case ValueReal: AppendRealValue(*it, v.real, line); break;
    case ValueReal32: AppendRealValue(*it, v.real32, line); break;
    case ValueInt32:
    case ValueWord16:
    case ValueInt16: {
      Decode::Integer(it->valueKind == ValueInt16 ? v.pair.word : v.int32, line, 11);
      char unit[9] = {};
      std::memcpy(unit, it->unit, sizeof it->unit);
      Append(line, unit);
      break;
    }
    case ValueSet16:
      // The field is one wider than the digits but at least 11: 16 digits give a width of 17, 4
      // digits a width of 11.
      Decode::Set16(static_cast<uint16_t>(v.pair.word), line, it->digits > 10 ? it->digits + 1 : 11, it->digits);
      if (it->kind == KindMultiCheck && it->digits != 1) {
        Append(line, ", ");
        Decode::Integer(v.pair.second, line, 0);
      }
      break;
    case ValueBool: Append(line, v.boolean ? "  TRUE" : "  FALSE"); break;
    case ValueByte:
      Decode::Integer(v.pair.word, line, 3);
      if (it->kind == KindList || it->kind == KindFramedList) {
        if (it->part.list.firstToggle > 0) {
          Append(line, "(");
          // The number was stored through a signed 16-bit field, so 40000 is held as -25536. The
          // cast brings back 40000.
          Decode::Integer(static_cast<uint16_t>(v.pair.second), line, 5);
          Append(line, ")");
        }
        // The entry's text is there for the person reading the macro: ReadValue stops at the ";"
        // and uses the index alone. GetListText counts from 1, hence the + 1.
        Append(line, "; ");
        if (v.pair.word >= 0) {
          char entry[80] = {};
          ModDialogUt::GetListText(dialog, step.item, static_cast<int16_t>(v.pair.word + 1), entry);
          Strings::Concat(line, entry);
        }
      }
      break;
    case ValueText: {
      // The first quote character inside the text decides: if it is a double quote, single quotes
      // go around the text, otherwise double ones. As reading strips just the outer pair, such
      // quotes survive a round trip.
      char quote = '"';
      for (int32_t i = 0; i < 80 && step.text[i] != 0; ++i) {
        if (step.text[i] == '\'') break;
        if (step.text[i] == '"') {
          quote = '\'';
          break;
        }
      }
      AppendChar(line, quote);
      Strings::Concat(line, step.text);
      AppendChar(line, quote);
      break;
    }
    default: break;
  }
  return true;
}

void AppendMenuSelection(const MacroItem& step, Strings::Str line) {
  if (!Combined()) {
    Append(line, "@  ");
    Strings::Concat(line, step.text);
    AlignText(line, DefMinChars);
  }
  // The name is preferred over the number, so the line stays valid when items move in the menu. A
  // name that cannot be found leaves the item number to be written at the end.
  int32_t handle = 0;
  char menuText[81] = {};
  std::memcpy(menuText, step.text, sizeof step.text);
  if (MenuExists(menuText, handle)) {
    char itemName[80] = {};
    ModMenus::GetItemName(handle, step.value.int32, itemName);
    if (itemName[0] != 0) {
      if (Combined()) {
        Strings::Concat(line, itemName);
      } else {
        AppendChar(line, '"');
        Strings::Concat(line, itemName);
        AppendChar(line, '"');
      }
      return;
    }
  }
  if (Combined()) {
    Strings::Concat(line, step.text);
    AlignText(line, DefMinChars);
  }
  Decode::Integer(step.value.int32, line, 11);
}

// Writes a key-file or macro-file body line by line from a source.
template <typename NextLine>
bool LoadKeyLines(NextLine nextLine, Strings::CStr sourceName, bool convert, int32_t* functionKeys,
                  int32_t functionKeyCount) {
  // Cleared for each load, so that function keys from an earlier file do not stay assigned when
  // the new file does not name them.
  std::fill(std::begin(TempFKeys), std::end(TempFKeys), 0);
  char line[256];
  while (nextLine(line)) {
    if (line[0] == 0) continue;
    // A line that cannot be converted was already reported by ReplaceIDAndName and is left out;
    // the rest of the file still counts.
    if (convert && !ReplaceIDAndName(line, false)) continue;
    char probe[256];
    // Reading a line uses it up, so the check works on a copy and ExecuteKeyString below gets the
    // line whole. A function-key line is thus decoded twice and writes the same entry both times.
    std::memcpy(probe, line, sizeof probe);
    MacroItem step;
    ClearStep(step);
    gTargetMissing = false;
    gKeyRefused = false;
    int32_t first = 0;
    SkipBlanks(probe, first);
    const bool extracted = probe[first] != ';' && ExtractMacroItem(probe, step, true, false);
    if (gKeyRefused) {
      TermIO::WriteLine(Strings::CStr::Of("Not a function key 0 to 15 in " + Strings::ToStd(sourceName) + ": " +
                                          Strings::ToStd(line)));
      continue;
    }
    // Lines that yield no step, such as those for a window that is not open, pass this test.
    // ExecuteKeyString then treats them as done without a message.
    if (extracted && !step.keyAssignment) {
      // Only shortcut assignments belong in this file.
      TermIO::WriteLine(Strings::CStr::Of("Not a shortcut line in " + Strings::ToStd(sourceName) + ": " +
                                          Strings::ToStd(line)));
      continue;
    }
    // Refused means that a macro is being recorded. Each further line would get the same answer
    // and the same alert, so reading stops.
    if (ExecuteKeyString(line) == ExecResult::Refused) break;
  }
  // The numbers read so far are handed over even if the loop ended early. The smaller of 32 and
  // the caller's count bounds the copy, and a null array skips it.
  for (int32_t i = 0; i < 32 && i < functionKeyCount && functionKeys != nullptr; ++i) functionKeys[i] = TempFKeys[i];
  return true;
}

void ReadErrorAlert(Strings::CStr fileName, bool alert, bool notebook) {
  const int16_t code = IOFiles::GetError();
  char text[200] = {};
  IOFiles::Message(code, text);
  const std::string line = "Error reading '" + Strings::ToStd(fileName) + "':  " + text;
  // An absent file is ordinary, so it is mentioned only where the caller asked for it. Any other
  // error goes to both the Notebook and an alert, whatever the two flags say.
  const bool missing = code == -43;
  if (!missing || notebook) TermIO::WriteLine(Strings::CStr::Of(line));
  if (!missing || alert) Alert::OK(Strings::CStr::Of(line));
}

// Passed through a variable because ForAllDo calls a procedure whose only argument is the dialog.
// It has to be set before ForAllDo is called.
bool gListAll = false;

void ListDialog(DialogRecord& dialog) { DoListDialogItems(dialog, gListAll); }

}  // namespace

// ==== reading ====================================================================

bool IDtoDialog(Strings::CStr name, DialogRecord*& dialog) {
  dialog = ModDialogTools::RootDialog.next;
  // "@" stands for a menu line, which belongs to no dialog; the first one in the list serves as
  // its carrier. The call fails only if the list is empty.
  if (Strings::Equal(name, "@")) return dialog != nullptr;
  char n[81] = {};
  Strings::Assign(n, name);
  for (DialogRecord* d = ModDialogTools::RootDialog.next; d != nullptr; d = d->next) {
    char macroName[81] = {};
    std::memcpy(macroName, MacroName(*d), 80);
    // Dialogs without a name are never matched, not even by an empty word. Whether the dialog is
    // open is not tested here, so callers that need its items check that themselves.
    if (macroName[0] != 0 && EqualIgnoringCase(macroName, n)) {
      dialog = d;
      return true;
    }
  }
  dialog = nullptr;
  return false;
}

// The menu reading comes first, so with combined names a menu wins over a dialog of the same name.
// The line is used up, and FALSE with neither gTargetMissing nor gValueUnread set means a line
// that is complete without a step. In key or event mode items without the macro flag can be named
// too.
bool ExtractMacroItem(Strings::Str line, MacroItem& step, bool keyMode, bool eventMode) {
  ClearStep(step);
  char head[80] = {};
  int32_t pos = 0, headStart = 0;
  ExtractIDName(line, pos, head, headStart);
  if (DecodeMenuSelection(line, pos, head, headStart, step)) return step.item != 0;
  DialogRecord* dialog = nullptr;
  if (head[0] == 0 || !IDtoDialog(head, dialog) || !dialog->open) {
    gTargetMissing = true;
    return false;
  }
  Strings::Assign(step.name, head);
  if (Combined()) {
    pos = headStart;
  } else {
    SkipBlanks(line, pos);
    if (pos >= Len(line)) {
      gTargetMissing = true;
      return false;
    }
  }
  DoExtractMacroItem(*dialog, line, step, pos, keyMode || eventMode);
  return step.item != 0;
}

// Only finds the target and reads no value. It works on a copy, so unlike ExtractMacroItem it
// leaves the line intact.
bool GetDialogItem(Strings::CStr line, int32_t start, DialogRecord*& dialog, MacroItem& step) {
  ClearStep(step);
  step.item = -1;
  dialog = nullptr;
  // The head word is read from the start position.
  char copy[256] = {};
  if (start < 0 || start >= line.cap) return false;
  Strings::Assign(copy, Strings::CStr(line.p + start, line.cap - start));
  char head[80] = {};
  int32_t pos = 0, headStart = 0;
  ExtractIDName(copy, pos, head, headStart);
  // For a menu line the answer can be TRUE while dialog is still null, so callers have to look for
  // item -2 before they use the dialog. Item number 0, which a CHECK or UNCHECK already fulfilled
  // leaves behind, counts as not found.
  if (DecodeMenuSelection(copy, pos, head, headStart, step)) return step.item == -2 && step.value.int32 > 0;
  step.item = -1;
  DialogRecord* d = nullptr;
  if (head[0] == 0 || !IDtoDialog(head, d) || !d->open) return false;
  if (Combined()) {
    pos = headStart;
  } else {
    SkipBlanks(copy, pos);
  }
  char word[80] = {};
  int32_t k = 0;
  const int32_t n = Len(copy);
  while (pos < n && !IsBlank(copy[pos]) && copy[pos] != ';') {
    if (k >= kWordMax) return false;
    word[k++] = copy[pos++];
  }
  if (k == 0) return false;
  int32_t item = 0;
  if (AllDigits(word) && k <= 9) {
    const int32_t number = std::atoi(word);
    if (number >= 1 && number <= d->lastItem) item = number;
  }
  if (item == 0) {
    item = -1;
    // The name search begins at item 0, unlike a number, which must be at least 1. That is why
    // "not found" is -1 here and not 0.
    for (int32_t i = 0; i <= d->lastItem && item < 0; ++i) {
      DialogItem* it = ItemOf(*d, i);
      if (it != nullptr && EqualIgnoringCase(it->name, word)) item = i;
    }
    if (item < 0) return false;
  }
  Strings::Assign(step.name, head);
  step.item = static_cast<int16_t>(item);
  dialog = d;
  return true;
}

// Reads a key name and then its modifiers, the counterpart of AppendKey. The outputs are set to
// "no key" first, so after an unknown key word recognised is FALSE and the rest is harmless to
// store.
void DecodeKey(Strings::CStr line, int32_t start, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers,
               bool& any, bool& frontOnly, bool& recognised) {
  keyCode = 0;
  character = 0;
  modifiers = 0;
  any = false;
  frontOnly = true;
  recognised = false;
  if (start < 0 || start >= line.cap) return;
  char text[128] = {};
  char caps[128] = {};
  // Keywords are compared in capitals, but a character key needs the case it was typed in. Both
  // copies keep the same positions, so p can index either one.
  for (int32_t i = 0; i < 127 && start + i < line.cap && line.p[start + i] != 0; ++i) {
    text[i] = line.p[start + i];
    caps[i] = Strings::Cap(text[i]);
  }
  int32_t p = 0;
  SkipBlanks(caps, p);
  const char first = caps[p];
  if (first == '"' || first == '\'') {
    keyCode = KeyCharacter;
    char c = text[p + 1];
    if (c == '^') {
      modifiers = ModControl;
      // "^c" in quotes sets control and takes the c; the end of the method then turns it into code
      // 3. A quoted capital letter implies shift.
      c = p + 2 < 127 ? text[p + 2] : 0;
    } else if (c >= 'A' && c <= 'Z') {
      modifiers = ModShift;
    }
    character = static_cast<uint8_t>(c);
  } else {
    struct Word {
      const char* word;
      uint8_t code;
      uint8_t ch;
    };
    // The table is searched by prefix and the first hit counts, so F15 to F10 have to stand before
    // F1. Placed behind it, "F12" would be read as F1.
    static const Word kWords[] = {
        {"CURSORUP", 3, 0},      {"CURSORDOWN", 4, 0},    {"CURSORLEFT", 5, 0},    {"CURSORRIGHT", 6, 0},
        {"DELETELEFT", 46, 0},   {"DELETERIGHT", 47, 0},  {"ESC", 2, 27},          {"END", 41, 0},
        {"ENTER", 17, 0},        {"F15", 39, 0},          {"F14", 38, 0},          {"F13", 37, 0},
        {"F12", 36, 0},          {"F11", 35, 0},          {"F10", 34, 0},          {"F9", 33, 0},
        {"F8", 32, 0},           {"F7", 31, 0},           {"F6", 30, 0},           {"F5", 29, 0},
        {"F4", 28, 0},           {"F3", 27, 0},           {"F2", 26, 0},           {"F1", 25, 0},
        {"HELP", 44, 0},         {"HOME", 40, 0},         {"INSERT", 45, 0},       {"NUMERIC0", 7, 0},
        {"NUMERIC1", 8, 0},      {"NUMERIC2", 9, 0},      {"NUMERIC3", 10, 0},     {"NUMERIC4", 11, 0},
        {"NUMERIC5", 12, 0},     {"NUMERIC6", 13, 0},     {"NUMERIC7", 14, 0},     {"NUMERIC8", 15, 0},
        {"NUMERIC9", 16, 0},     {"NUMERIC-", 18, 0},     {"NUMERIC+", 19, 0},     {"NUMERIC.", 20, 0},
        {"NUMERICCLEAR", 21, 0}, {"NUMERIC=", 22, 0},     {"NUMERIC/", 23, 0},     {"NUMERIC*", 24, 0},
        {"PAGEUP", 42, 0},       {"PAGEDOWN", 43, 0},     {"RETURN", 2, 13},       {"SPACE", 2, 32},
    };
    // CHAR takes the next character as it is, and CODE takes a number from 0 to 255: "CODE 65" and
    // "CHAR A" name the same key.
    if (first == 'C' && (Equal(caps, "CHAR", p) || Equal(caps, "CODE", p))) {
      const bool isChar = Equal(caps, "CHAR", p);
      if (NextFound(caps, p)) {
        if (isChar) {
          keyCode = KeyCharacter;
          character = static_cast<uint8_t>(text[p]);
        } else {
          int32_t q = p;
          int32_t n = 0;
          if (EncodeNext::Integer(caps, q, n) && n >= 0 && n <= 255) {
            keyCode = KeyCharacter;
            character = static_cast<uint8_t>(n);
          }
        }
      }
    } else {
      const Word* found = nullptr;
      for (const Word& w : kWords) {
        if (w.word[0] == first && Equal(caps, w.word, p)) {
          found = &w;
          break;
        }
      }
      if (found == nullptr) return;
      keyCode = found->code;
      character = found->ch;
    }
  }
  recognised = true;
  // The modifiers may come in any order and are gathered until a word is not known, so text behind
  // them does no harm. BACK lets the key work when the window is not in front.
  while (NextFound(caps, p)) {
    if (Equal(caps, "ANY", p)) {
      any = true;
    } else if (Equal(caps, "COMMAND", p)) {
      modifiers |= ModCommand;
    } else if (Equal(caps, "SHIFT", p)) {
      modifiers |= ModShift;
    } else if (Equal(caps, "CAPS", p)) {
      modifiers |= ModCapsLock;
    } else if (Equal(caps, "OPTION", p)) {
      modifiers |= ModOption;
    } else if (Equal(caps, "CONTROL", p)) {
      modifiers |= ModControl;
    } else if (Equal(caps, "BACK", p)) {
      frontOnly = false;
    } else {
      break;
    }
  }
  // Control with a letter is kept as the control character, whatever the case: C is 67, and 67 -
  // 64 = 3. This waits until the modifiers are read, since CONTROL may follow the key.
  if ((modifiers & ModControl) != 0 && keyCode == KeyCharacter) {
    const char c = Strings::Cap(static_cast<char>(character));
    if (c >= 'A' && c <= 'Z') character = static_cast<uint8_t>(c - 64);
  }
}

// ==== writing ====================================================================

int32_t AlignText(Strings::Str text, int32_t column) {
  // Two blanks are added even when the text is already past the column, so that name and value
  // never run together. "Gain" grows to 19 characters for column 19, and a text of 25 becomes 27.
  Append(text, "  ");
  int32_t n = Len(text);
  while (n < column && n < text.cap - 1) {
    text.p[n++] = ' ';
    text.p[n] = 0;
  }
  return Len(text);
}

void AppendKey(uint8_t keyCode, uint8_t character, uint8_t modifiers, bool any, bool frontOnly, bool quoted,
               Strings::Str text) {
  // A step without a key adds nothing. This test also keeps the index into kNames, keyCode - 3,
  // within its 45 entries for the codes 3 to 47.
  if (keyCode < 2 || keyCode > 47 || (keyCode == KeyCharacter && character == 0)) return;
  if (any) character = static_cast<uint8_t>(Strings::Cap(static_cast<char>(character)));
  if (keyCode == KeyCharacter) {
    const uint8_t c = character;
    if (c == 13) {
      Append(text, "RETURN");
    } else if (c == 27) {
      Append(text, "ESC");
    } else if (c == 32) {
      Append(text, "SPACE");
    } else if (c >= 28) {
      if (quoted) {
        AppendChar(text, '"');
        AppendChar(text, static_cast<char>(c));
        AppendChar(text, '"');
      } else {
        Append(text, "Char ");
        AppendChar(text, static_cast<char>(c));
      }
    } else if (quoted) {
      Append(text, "\"^");
      AppendChar(text, static_cast<char>(c + 64));
      AppendChar(text, '"');
    } else {
      // A control character is written as its letter, so code 3 gives "Char C". When the control
      // modifier is written behind it, DecodeKey makes code 3 of it again.
      Append(text, "Char ");
      AppendChar(text, static_cast<char>(c + 64));
    }
  } else {
    static const char* const kNames[] = {
        "CursorUp", "CursorDown", "CursorLeft", "CursorRight", "Numeric0",     "Numeric1", "Numeric2",
        "Numeric3", "Numeric4",   "Numeric5",   "Numeric6",    "Numeric7",     "Numeric8", "Numeric9",
        "Enter",    "Numeric-",   "Numeric+",   "Numeric.",    "NumericClear", "Numeric=", "Numeric/",
        "Numeric*", "F1",         "F2",         "F3",          "F4",           "F5",       "F6",
        "F7",       "F8",         "F9",         "F10",         "F11",          "F12",      "F13",
        "F14",      "F15",        "HOME",       "END",         "PageUp",       "PageDown", "Help",
        "Insert",   "DeleteLeft", "DeleteRight"};
    Append(text, kNames[keyCode - 3]);
  }
  if (any) {
    Append(text, " any");
  } else {
    static const char* const kMods[] = {" command", " shift", " caps", " option", " control"};
    // The names stand in the order of the modifier bits, bit 0 first, so the list has to follow
    // any change of the Mod values.
    for (int32_t bit = 0; bit < 5; ++bit) {
      if ((modifiers & (1u << bit)) != 0) Append(text, kMods[bit]);
    }
  }
  if (!frontOnly) Append(text, " back");
}

bool MacroItemToText(const MacroItem& step, Strings::Str line) {
  // The line may already hold text. Its length is kept so that a step that cannot be written is
  // cut off again without a trace.
  const int32_t before = Len(line);
  char name[81] = {};
  std::memcpy(name, step.name, sizeof step.name);
  DialogRecord* dialog = nullptr;
  Append(line, "  ");
  switch (step.item) {
    case -1:
      if (!IDtoDialog(name, dialog)) {
        line.p[before] = 0;
        return false;
      }
      Strings::Concat(line, Strings::CStr(MacroName(*dialog), 80));
      Append(line, "  ");
      AppendKey(step.keyCode, step.keyChar, step.modifiers, step.anyModifiers, step.frontOnly, false, line);
      return true;
    case -2: AppendMenuSelection(step, line); return true;
    case 0: line.p[before] = 0; return false;
    default:
      if (step.item < 0) {
        line.p[before] = 0;
        return false;
      }
      if (!IDtoDialog(name, dialog) || !dialog->open) {
        line.p[before] = 0;
        // A step for a window that is not open is no error, but nothing is written for it. Callers
        // that need to know look whether the line stayed empty.
        return true;
      }
      if (!Combined()) {
        Strings::Concat(line, dialog->idName);
        Append(line, "  ");
      }
      if (AppendMacroItem(*dialog, step, line)) return true;
      line.p[before] = 0;
      return false;
  }
}

// ==== recording ==================================================================

bool NoNotify(MacroItem&) { return false; }

// A null argument switches the hook off; SetExecuteMode calls it without a test.
void SetBeforeRecordProc(NoArgProc proc) { BeforeRecordProc = proc != nullptr ? proc : &ModDialogUt::NoProc; }

void SetExecuteMode() {
  // Has to run after RecordingActive was set, as that flag chooses the procedure that dialogs
  // report their items to.
  BeforeRecordProc();
  ModDialogTools::RecordProc = ModDialog::RecordingActive ? &RecordMacro : &ModDialogUt::NoRecordProc;
}

void SetRecordMode(bool on, NotifyProc notify, NoArgProc update, NoArgProc relative, Strings::CStr stopDialogId,
                   int32_t stopItem) {
  ModDialog::RecordingActive = on;
  // During a playback the call only stops the playback: recording stays off even when `on` is
  // TRUE.
  if (PlaybackActive) {
    AbortExecution();
    ModDialog::RecordingActive = false;
  } else {
    ModDialogTools::RelativeChange = false;
    ModDialogTools::WasRelativeChange = false;
  }
  SetExecuteMode();
  if (ModDialog::RecordingActive) {
    std::memset(StopDialogID, 0, sizeof StopDialogID);
    // The loop stops at 8 characters, so the ninth byte stays 0 from the memset and the id can be
    // compared as a string.
    for (int32_t i = 0; i < 8 && i < stopDialogId.cap && stopDialogId.p[i] != 0; ++i) StopDialogID[i] = stopDialogId.p[i];
    StopItem = stopItem;
    RecordNotifyProc = notify != nullptr ? notify : &NoNotify;
    RecordUpdateProc = update != nullptr ? update : &ModDialogUt::NoProc;
    UpdateRelativeProc = relative != nullptr ? relative : &ModDialogUt::NoProc;
    // The new hooks are called at once, so that the caller's display shows the start of the
    // recording.
    RecordUpdateProc();
    UpdateRelativeProc();
  } else {
    // Here the order is reversed: the old hooks are told about the end before they are replaced,
    // otherwise the do-nothing procedures would get the call.
    RecordUpdateProc();
    UpdateRelativeProc();
    std::memset(StopDialogID, 0, sizeof StopDialogID);
    StopItem = 0;
    RecordNotifyProc = &NoNotify;
    RecordUpdateProc = &ModDialogUt::NoProc;
    UpdateRelativeProc = &ModDialogUt::NoProc;
  }
}

bool DoExecute(Strings::CStr dialogIdName, int32_t item) {
  // Outside a recording, with execution allowed, or for menu steps and the like (item <= 0)
  // nothing is held back.
  if (!ModDialog::RecordingActive || ExecuteWhileRecord || item <= 0) return true;
  if (item != StopItem || StopDialogID[0] == 0) return false;
  // The stop dialog's id is kept to 8 characters; compare that much.
  const int32_t n = Len(dialogIdName);
  if (n > 8) return false;
  // Equal lengths are needed besides equal characters, so a name that only begins like the other
  // does not match.
  return std::strncmp(dialogIdName.p, StopDialogID, 8) == 0 && static_cast<int32_t>(std::strlen(StopDialogID)) == n;
}

void RecordMacro(DialogRecord* dialog, int32_t item) {
  // Item -1 denotes a key step in MacroItemToText and is not recorded here. Item -2 needs a menu
  // selection to take the menu and item from.
  if (dialog == nullptr || item == -1) return;
  if (item == -2) {
    if (ModMenus::SelectedMenu < 1 || ModMenus::SelectedItem < 1) return;
  } else if (item < 1 || item > dialog->lastItem) {
    return;
  }
  MacroItem step;
  ModDialog::StoreItemValue(*dialog, item, step, true);
  // The notification comes before the value is put back, so the recorder is told of the step while
  // the dialog still holds the user's new value.
  RecordNotifyProc(step);
  // The value goes back only where the gate kept the item from executing.
  if (item > 0 && !DoExecute(Strings::CStr(MacroName(*dialog), 80), item)) ModDialog::RestoreLastValue(*dialog);
}

// ==== executing ==================================================================

namespace {

// One line. reportMissing: a line whose dialog is not open, or whose item or
// menu does not exist, is reported and answered TargetNotFound; without it
// the line is passed over in silence and counts as done.
ExecResult ExecuteLine(Strings::Str line, bool refuseWhileRecording, bool keyMode, bool eventMode, bool reportMissing,
                       bool commaDecimal = true) {
  if (refuseWhileRecording && ModDialog::RecordingActive) {
    TermIO::WriteAlertLine(" ## Cannot start macro interpreter while a macro is recording ## ");
    return ExecResult::Refused;
  }
  int32_t first = 0;
  SkipBlanks(line, first);
  // Comment lines and blank lines count as done, so a file can be fed in line by line without
  // sorting them out.
  if (line.p[0] == ';' || first >= Len(line)) return ExecResult::Done;
  // Kept for the messages, since reading the line uses it up.
  const std::string original = Strings::ToStd(line);
  MacroItem step;
  // The readers only set these marks, so they have to be cleared before each line; a mark left
  // from an earlier line would blame this one.
  gTargetMissing = false;
  gValueUnread = false;
  // A partner's line reads a comma as no decimal point: its value is read
  // with the comma refused, and the setting is back before anything runs.
  const bool permitted = commaDecimal || EncodeUt::AllowComma(false);
  const bool extracted = ExtractMacroItem(line, step, keyMode, eventMode);
  if (!commaDecimal) (void)EncodeUt::AllowComma(permitted);  // the previous setting, not a result to act on
  if (!extracted) {
    // Tested before the target, and reported even in the silent mode: the item was found, only its
    // value was not usable.
    if (gValueUnread) {
      TermIO::WriteAlertLine(Strings::CStr::Of(" ## value not read: " + original + " ## "));
      return ExecResult::ValueNotRead;
    }
    if (!gTargetMissing || !reportMissing) return ExecResult::Done;
    TermIO::WriteAlertLine(Strings::CStr::Of(" ## target not found: " + original + " ## "));
    return ExecResult::TargetNotFound;
  }
  char name[81] = {};
  std::memcpy(name, step.name, sizeof step.name);
  DialogRecord* dialog = nullptr;
  if (!IDtoDialog(name, dialog)) {
    TermIO::WriteAlertLine(" ## target dialog not known ## ");
    return ExecResult::TargetNotFound;
  }
  const bool saved = PlaybackActive;
  PlaybackActive = false;
  // Saves the item's value in lastValue before PlaybackItem changes it.
  ModDialog::StoreItemValue(*dialog, step.item, dialog->lastValue, false);
  ModDialog::PlaybackItem(*dialog, step, true);
  // Because the flag was cleared before the step, finding it set now means that the step itself
  // began a playback, which must go on. Otherwise the earlier state returns, so an outer playback
  // continues.
  if (!PlaybackActive) PlaybackActive = saved;
  return ExecResult::Done;
}

}  // namespace

ExecResult DoExecuteString(Strings::Str line, bool refuseWhileRecording, bool keyMode, bool eventMode) {
  return ExecuteLine(line, refuseWhileRecording, keyMode, eventMode, true);
}

ExecResult ExecuteString(Strings::Str line) { return DoExecuteString(line, true, false, false); }
// As ExecuteString, but "0,5" is not taken as a half; the comma setting is back in place before
// the step runs.
ExecResult ExecutePartnerString(Strings::Str line) { return ExecuteLine(line, true, false, false, true, false); }
// Event mode lets a line name items without the macro flag, which ExecuteString would report as
// not found.
ExecResult ExecuteEvent(Strings::Str line) { return DoExecuteString(line, true, false, true); }
// The shortcut-key file names the items of every window the program may
// show; windows that are not open when it is read simply get no key.
ExecResult ExecuteKeyString(Strings::Str line) { return ExecuteLine(line, true, true, false, false); }

bool WaitForMacroCompletion() {
  // A step may run a playback over several passes: the loop keeps running.
  while (PlaybackActive && !MacEnv::Terminated) {
    // The relative display is refreshed on each pass, and the poll below lets events and the
    // playback itself proceed. Other code can therefore run, and change dialogs, before this call
    // returns.
    ResetRelativeItem();
    // the answer only says whether an event was handled
    (void)ModDialogLoop::DoPoll(false);
  }
  return true;
}

void AbortExecution() {
  // Without a playback nothing happens, so the message appears only when something was really
  // stopped.
  if (!PlaybackActive) return;
  StopExecution();
  TermIO::WriteLine("Macros playback aborted.");
}

void StopExecution() {
  // Clearing the flag is what ends the loop in WaitForMacroCompletion, at its next test.
  PlaybackActive = false;
  Mouse::SetArrowCursor();
}

void ResetRelativeItem() { UpdateRelativeProc(); }

// ==== files ======================================================================

bool CheckMacroHeader(Strings::CStr fileName, Strings::Str line, int32_t required, bool alert, bool& convert) {
  convert = false;
  // The comparison is limited to the buffer's capacity, and a buffer under 10 characters is
  // refused even if its characters agree.
  if (std::strncmp(line.p, "MACRO-FILE", static_cast<size_t>(std::min(line.cap, 10))) != 0 || line.cap < 10) {
    if (alert) Alert::OK(Strings::CStr::Of("Not a macro file: \"" + Strings::ToStd(fileName) + "\"."));
    return false;
  }
  int32_t pos = 10;
  int32_t version = 0;
  bool conflict = !EncodeNext::Integer(line, pos, version);
  if (!conflict) {
    // The number may be followed only by the end, a blank or a comment.
    const char after = At(line, pos);
    // The number reader may have moved past blanks behind the number. Looking back from pos finds
    // them, so "MACRO-FILE 900 old" is accepted while "MACRO-FILE 900x" is a conflict.
    int32_t back = pos;
    while (back > 10 && IsBlank(line.p[back - 1])) --back;
    const char ender = back < pos ? ' ' : after;
    conflict = !(ender == 0 || ender == ' ' || ender == ';');
  }
  if (!conflict && Combined() && version == 900) {
    // A 900 file read under combined names is welcome without a question, but its lines need
    // ReplaceIDAndName before they can be found.
    convert = true;
    return true;
  }
  if (!conflict && version == required) return true;
  // Leaves just the text behind "MACRO-FILE" for the message, so after a conflict the caller's
  // line no longer holds the whole header. The user may still choose to load the file, which then
  // is read without conversion.
  Strings::DelString(line, 0, 10);
  const std::string message = "Version conflict in Macro file: " + std::string(Alert::LF) +
                              "   required: " + std::to_string(required) + Alert::LF + "   in file: \"" +
                              Strings::ToStd(line) + "\"";
  return Alert::Choice(Strings::CStr::Of(message), "Load anyway", "", "Cancel", 3) == 1;
}

bool LoadMacroHeader(Strings::CStr fileName, int32_t required, bool alert, bool notebook, Strings::Str line,
                     bool& convert, IOBase::ByteFile& file) {
  // On TRUE the file stays open, placed behind the header line, and the caller has to close it. On
  // FALSE it needs no closing.
  convert = false;
  Strings::Clear(line);
  int32_t count = line.cap;
  if (!IOBytes::Open(fileName, nullptr, IOBase::OpenRead, file)) {
    ReadErrorAlert(fileName, alert, notebook);
    return false;
  }
  if (!IOBytes::ReadLine(file, count, line.p)) {
    ReadErrorAlert(fileName, alert, notebook);
    (void)IOBytes::Close(file);  // only read: a failed close loses nothing
    return false;
  }
  if (count < line.cap) line.p[count] = 0;
  line.p[line.cap - 1] = 0;
  if (!CheckMacroHeader(fileName, line, required, alert, convert)) {
    // Without the alert a file that is no macro file is still named in the
    // Notebook when asked for (the key file at start).
    if (!alert && notebook && (line.cap < 10 || std::strncmp(line.p, "MACRO-FILE", 10) != 0))
      TermIO::WriteLine(Strings::CStr::Of("Not a macro file: \"" + Strings::ToStd(fileName) + "\"."));
    (void)IOBytes::Close(file);  // only read: a failed close loses nothing
    return false;
  }
  return true;
}

bool LoadKeys(Strings::CStr fileName, int32_t* functionKeys, int32_t functionKeyCount, bool alert) {
  IOBase::ByteFile file;
  char header[256] = {};
  bool convert = false;
  if (!LoadMacroHeader(fileName, MacrosVersion, alert, true, header, convert, file)) return false;
  auto next = [&file](char (&line)[256]) {
    int32_t count = 255;
    std::memset(line, 0, sizeof line);
    if (!IOBytes::ReadLine(file, count, line)) return false;
    // The count is clamped before it serves as an index, so the terminator lands inside the buffer
    // whatever the read reports.
    line[std::clamp<int32_t>(count, 0, 255)] = 0;
    return true;
  };
  const bool ok = LoadKeyLines(next, fileName, convert, functionKeys, functionKeyCount);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return ok;
}

bool LoadKeysFromBytes(const void* data, int32_t size, Strings::CStr sourceName, int32_t* functionKeys,
                       int32_t functionKeyCount, bool alert) {
  const char* bytes = static_cast<const char*>(data);
  int32_t at = 0;
  // One line of up to 255 characters; longer lines come in pieces, as from
  // a file.
  auto next = [&](char (&line)[256]) {
    std::memset(line, 0, sizeof line);
    if (bytes == nullptr || at >= size) return false;
    int32_t k = 0;
    while (at < size && k < 255) {
      const char c = bytes[at];
      if (c == 13 || c == 10 || c == 0) {
        ++at;
        // CR followed by LF is one line end; taken separately, each such line would be followed by
        // an empty one. A zero byte ends a line too.
        if (c == 13 && at < size && bytes[at] == 10) ++at;
        return true;
      }
      line[k++] = c;
      ++at;
    }
    return true;
  };
  char header[256];
  // Null or empty data has no first line and is treated like a file of another kind.
  if (!next(header)) {
    if (alert) Alert::OK(Strings::CStr::Of("Not a macro file: \"" + Strings::ToStd(sourceName) + "\"."));
    return false;
  }
  bool convert = false;
  if (!CheckMacroHeader(sourceName, header, MacrosVersion, alert, convert)) return false;
  return LoadKeyLines(next, sourceName, convert, functionKeys, functionKeyCount);
}

bool ReplaceIDAndName(Strings::Str line, bool keepIndent) {
  const int32_t n = Len(line);
  // Empty lines and comments need no conversion and count as converted. On FALSE the line is
  // unchanged.
  if (n == 0 || line.p[0] == ';') return true;
  int32_t pos = 0;
  SkipBlanks(line, pos);
  const int32_t indent = pos;
  const bool menuLine = At(line, pos) == '@';
  if (menuLine) {
    ++pos;
    SkipBlanks(line, pos);
  }
  std::string firstWord, secondWord;
  while (pos < n && !IsBlank(line.p[pos])) firstWord += line.p[pos++];
  SkipBlanks(line, pos);
  bool inQuote = false;
  while (pos < n) {
    const char c = line.p[pos];
    if (c == '"') {
      ++pos;
      if (inQuote) break;
      inQuote = true;
      continue;
    }
    if (!inQuote && (IsBlank(c) || c == ';')) break;
    // Blanks and ';' inside quotes are dropped from the name, so "Tile All" becomes TileAll before
    // the combined name is made.
    if (!inQuote || (!IsBlank(c) && c != ';')) secondWord += c;
    ++pos;
  }
  // Checked before the names are made, as the buffers below hold 79 characters and a terminator.
  if (static_cast<int32_t>(firstWord.size()) > kWordMax || static_cast<int32_t>(secondWord.size()) > kWordMax) {
    TermIO::WriteLine(Strings::CStr::Of("Name too long, line not converted: " + Strings::ToStd(line)));
    return false;
  }
  std::string front;
  if (menuLine) {
    char part[80] = {};
    if (firstWord.compare(0, 3, "QOR") == 0) {
      front = "AmplMenu";
    } else {
      ModMenus::MakeMenuName(part, Strings::CStr::Of(firstWord), true);
      front = part;
    }
    if (!secondWord.empty()) {
      char item[80] = {};
      ModMenus::MakeMenuName(item, Strings::CStr::Of(secondWord), true);
      front += '_';
      front += item;
    }
  } else {
    DialogRecord* found = nullptr;
    // Searches by idName directly, because the line holds old names. IDtoDialog would compare the
    // new ones as soon as combined names are in use.
    for (DialogRecord* d = ModDialogTools::RootDialog.next; d != nullptr && found == nullptr; d = d->next) {
      char id[81] = {};
      std::memcpy(id, d->idName, 80);
      if (EqualIgnoringCase(id, firstWord.c_str())) found = d;
    }
    if (found == nullptr) {
      TermIO::WriteLine(Strings::CStr::Of("Dialog not known, line not converted: " + Strings::ToStd(line)));
      return false;
    }
    front = std::string(found->name, strnlen(found->name, 80));
    if (!secondWord.empty()) {
      char item[80] = {};
      // the second word is not empty: the combined name is always made
      (void)ModDialog::MakeDialogName(item, Strings::CStr::Of(secondWord), true);
      front += '_';
      front += item;
    }
  }
  // What follows the two words, a value or a KEY part with its blanks, is carried over unchanged.
  std::string result = (keepIndent ? std::string(static_cast<size_t>(indent), ' ') : std::string()) + front +
                       std::string(line.p + pos, static_cast<size_t>(n - pos));
  Strings::AssignStd(line, result);
  return true;
}

void TransformFile(Strings::CStr fileName, Strings::CStr suffix, bool keepIndent) {
  IOBase::ByteFile in;
  if (!IOBytes::Open(fileName, nullptr, IOBase::OpenRead, in)) {
    Alert::IOError("Opening input file:");
    return;
  }
  char name[256] = {};
  Strings::Assign(name, fileName);
  IOBase::StripExtension(name);
  // With version 920 and the suffix ".mac", the file "Keys.mac" gives "Keys_920.mac".
  const std::string outName = Strings::ToStd(name) + "_" + std::to_string(MacrosVersion) + Strings::ToStd(suffix);
  // The converted lines go to a new file that takes the place of one of that
  // name only once it is whole: a full disk or a folder that cannot be
  // written leaves an earlier conversion as it was and nothing beside it,
  // and a shorter conversion leaves no tail of a longer one.
  IOBytes::Replacement out;
  if (!IOBytes::BeginOutput(Strings::CStr::Of(outName), nullptr, out)) {
    Alert::IOError("Opening output file:");
    (void)IOBytes::Close(in);  // only read: a failed close loses nothing
    return;
  }
  const bool converted = IOBytes::FinishReplace(out, [&](IOBase::ByteFile& file) {
    char line[1025];
    for (;;) {
      int32_t count = 1024;
      std::memset(line, 0, sizeof line);
      if (!IOBytes::ReadLine(in, count, line)) break;
      line[std::clamp<int32_t>(count, 0, 1024)] = 0;
      // a line that cannot be converted stays as it is, with a Notebook line
      if (line[0] != 0) (void)ReplaceIDAndName(line, keepIndent);
      int32_t written = Len(line);
      // Empty lines are written too, so the output keeps the line structure of the input. FALSE
      // gives the output up, and the alert below reports it.
      if (!IOBytes::WriteLine(file, written, line)) return false;
    }
    return true;
  });
  if (!converted) Alert::IOError("Writing output file:");
  (void)IOBytes::Close(in);  // only read: a failed close loses nothing
}

void ReplaceNameByID(Strings::Str line) {
  if (line.p[0] == 0 || line.p[0] == ';') return;
  static const char* const kPatterns[][2] = {
      {"\xCE\xA9", "Ohm"}, {"\xC2\xB5", "u"}, {"AMPLIFIER", "E"}, {"ANALYSIS", "A"}, {"CALCULATOR", "J"},
      {"CONTROL", "N"},    {"MARKERS", "K"},  {"PROTOCOL", "B"},  {"OSCI", "@"},     {"Replay", "R"},
  };
  std::string text = Strings::ToStd(line);
  // Each pattern is replaced once, at its first place and ignoring case, in the order of the
  // table; a later pattern sees the result of the earlier ones. "Amplifier Gain" becomes "E Gain".
  for (const auto& pattern : kPatterns) {
    const std::string p = pattern[0];
    auto it = std::search(text.begin(), text.end(), p.begin(), p.end(),
                          [](char a, char b) { return Strings::Cap(a) == Strings::Cap(b); });
    if (it != text.end()) text.replace(static_cast<size_t>(it - text.begin()), p.size(), pattern[1]);
  }
  Strings::AssignStd(line, text);
}

// ==== listings ===================================================================

void ListMenuItems() {
  for (int32_t h = 2; h <= 40; ++h) {
    char menuName[80] = {};
    ModMenus::GetMenuName(h, menuName);
    if (menuName[0] == 0) continue;
    for (int32_t i = 1; i <= 31; ++i) {
      char itemName[80] = {};
      ModMenus::GetItemName(h, i, itemName);
      // Names that start with '-' and items that only open a submenu cannot be chosen by a macro
      // line, so they are left out.
      if (itemName[0] == 0 || itemName[0] == '-' || ModMenus::IsHiarchical(h, i)) continue;
      char line[256] = "  ";
      if (Combined()) {
        Strings::Concat(line, itemName);
      } else {
        Append(line, "@  ");
        Strings::Concat(line, menuName);
        AlignText(line, DefMinChars);
        AppendChar(line, '"');
        Strings::Concat(line, itemName);
        AppendChar(line, '"');
      }
      TermIO::WriteLine(line);
    }
    TermIO::WriteLine("");
  }
}

void DoListDialogItems(DialogRecord& dialog, bool all) {
  // A closed dialog is passed over without even a header.
  if (!dialog.open || dialog.idName[0] == 0) return;
  char header[256] = ";    DIALOG: \"";
  if (!Combined()) {
    Strings::Concat(header, dialog.idName);
    Append(header, "\" = \"");
  }
  Strings::Concat(header, dialog.name);
  AppendChar(header, '"');
  TermIO::WriteLine(header);
  for (int32_t i = 1; i <= dialog.lastItem; ++i) {
    DialogItem* it = ItemOf(dialog, i);
    if (it == nullptr || it->name[0] == 0 || !it->executable || !(all || it->macro)) continue;
    bool withType = false;
    switch (it->kind) {
      case KindButton: break;
      case KindSwitch:
      case KindRadioButton:
      case KindCheckBox:
      case KindMultiCheck:
      case KindDrag:
      case KindEditText:
      case KindList:
      case KindPane:
      case KindFramedText:
      case KindFramedNumber:
      case KindFramedBool:
      // The value type is shown only in the macro listing, where `all` is FALSE.
      case KindUser: withType = !all; break;
      // Leaves the item loop's current pass, not just the switch, so kinds without a case here get
      // no line.
      default: continue;
    }
    char line[256] = "  ";
    if (!Combined()) {
      Strings::Concat(line, dialog.idName);
      Append(line, "  ");
    }
    Strings::Concat(line, it->name);
    if (withType) {
      // A byte is a list index in a list and a character elsewhere; the
      // unsigned 16-bit word is a number like the other integers.
      const bool listKind = it->kind == KindList || it->kind == KindFramedList;
      // Indexed by valueKind, so the words have to keep the order of that enumeration. The test
      // against ValueWord16 below guards the end of the table.
      static const char* const kWords[] = {"real",   "real",       "integer", "integer", "set16",
                                           "boolean", "list index", "string",  "integer"};
      AlignText(line, DefMinChars);
      if (it->valueKind == ValueByte && !listKind) {
        Append(line, "char");
      } else {
        Append(line, it->valueKind <= ValueWord16 ? kWords[it->valueKind] : "");
      }
      if (listKind && it->part.list.firstToggle >= 1) {
        Append(line, " + 2. integer");
      }
    }
    TermIO::WriteLine(line);
  }
  TermIO::WriteLine("");
}

void ListItems() {
  TermIO::WriteLine(";    MENU items:");
  ListMenuItems();
  TermIO::WriteLine(";    DIALOG items:");
  gListAll = true;
  ModDialogLoop::ForAllDo(&ListDialog);
}

void ListMacroItems() {
  TermIO::WriteLine(";    MENU items:");
  ListMenuItems();
  TermIO::WriteLine(";    DIALOG macro items:");
  gListAll = false;
  ModDialogLoop::ForAllDo(&ListDialog);
}

bool ListPlayback(const MacroItem& step) {
  char line[256] = {};
  // Unlike ListMacroItem, answers FALSE as well for a step whose window is not open, because
  // nothing was written for it.
  if (!MacroItemToText(step, line) || line[0] == 0) return false;
  TermIO::WriteLine(line);
  return true;
}

bool ListMacroItem(const MacroItem& step) {
  char line[256] = {};
  const bool ok = MacroItemToText(step, line);
  if (line[0] != 0) TermIO::WriteLine(line);
  return ok;
}

// ==== module =====================================================================

void InitModule() {
  // The text and file helpers are set up before anything else. Calling InitModule again skips that
  // part but still resets the state below.
  ModuleInit();
  RecordNotifyProc = &NoNotify;
  RecordUpdateProc = &ModDialogUt::NoProc;
  UpdateRelativeProc = &ModDialogUt::NoProc;
  BeforeRecordProc = &ModDialogUt::NoProc;
  PlaybackActive = false;
  ExecuteWhileRecord = true;
  StopItem = 0;
  std::memset(StopDialogID, 0, sizeof StopDialogID);
  // Depends on the naming mode, so MacEnv::CombinedNames has to be settled before this runs; a
  // later change would leave version and column behind.
  MacrosVersion = Combined() ? 920 : 900;
  DefMinChars = Combined() ? 30 : 19;
  std::fill(std::begin(TempFKeys), std::end(TempFKeys), 0);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Encode::ModuleInit();
  EncodeNext::ModuleInit();
  Decode::ModuleInit();
  IOBytes::ModuleInit();
}

}  // namespace MacrosTools
