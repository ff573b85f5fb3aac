// HelpDialog: see HelpDialog.h.
#include "ui/dialogs/HelpDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/Encode.h"
#include "base/EncodeNext.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace HelpDialog {

using namespace DialogTypes;

namespace {

// Shows a small help window beside the mouse for the dialog item under it. Parse reads a help file
// into ItemDescr, sizes each entry and stores the entry's number in the helpIndex of the item it
// names. While help is on, HandleHelp looks for an item at each idle event; GetText fills the two
// text buffers and ShowWindow places the one shared window, Help, next to the mouse. InitModule
// has to run before a file is loaded, since it creates the entry table that the other functions
// index.
constexpr int32_t kDefHeight = 28, kDefWidth = 144;
constexpr int32_t kMaxFileBytes = 1 << 24;

struct Entry {
  std::string title, text;
  int32_t height = 0, width = 0;
};

bool ShowHelp = false;
bool FileIsLoaded = false;
bool ShowMousePos = false;
std::vector<Entry> ItemDescr;  // 0 .. kMaxEntries; entry 0: the default size
DialogRecord Help{};
ItemVector HelpItems[4] = {};
char TitleBuffer[128] = "empty";
char TextBuffer[512] = "empty";
char FontName[40] = "Paladino";
// Holds the help window's rectangle and also the help font; a negative fontNumber means that
// FontName still has to be looked up.
ModWindow::WindowParameters Params{};
ToolkitTypes::Point LastLocation{-1, -1};
DialogRecord* LastDialog = nullptr;
int32_t LastItem = -1;

int32_t ScaleCoord(int32_t v) { return static_cast<int32_t>(std::lround(v * MacEnv::ScreenFactor)); }

// Entry 0 is sized once, since a width other than 0 ends the call; a screen factor of 1.5 gives 42
// by 216 from 28 by 144.
void SetDefSize() {
  if (ItemDescr[0].width != 0) return;
  ItemDescr[0].height = ScaleCoord(kDefHeight);
  ItemDescr[0].width = ScaleCoord(kDefWidth);
}

void GetFont() {
  if (Params.fontNumber >= 0) return;
  Params.fontSize = 10;
  Params.fontNumber = static_cast<int16_t>(Graphics::GetFont(FontName));
}

// Measures in the current port's font and face, so the caller must have set both. The result
// includes 24 of extra room, so an empty text gives 24.
int32_t GetTextWidth(const std::string& text) {
  return ToolkitDraw::TextWidth(text.c_str(), 0, static_cast<int32_t>(text.size())) + 24;
}

void FillDialog() {
  const int16_t size = Params.fontSize;
  ModDialogUt::FillItemField(Help, 1, KindText, "", false, "Title", 0, 14, 400, 14, 3,
                             static_cast<int16_t>(size + 1), size, 1, 0, false, -1, -1, -1);
  ModDialogUt::FillItemField(Help, 2, KindText, "", false, "Text", 0, 400, 400, 387, 3,
                             static_cast<int16_t>(size + 1), size, 1, 0, false, -1, -1, -1);
}

bool Setup() {
  GetFont();
  if (!ModDialogUt::InitializeRecord(Help, HelpItems, false, false, "Tooltips", "Tooltips", Params.fontNumber,
                                     Params.fontSize, 3, Params.left, Params.bottom,
                                     static_cast<int16_t>(Params.right - Params.left),
                                     static_cast<int16_t>(Params.bottom - Params.top), 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Help, 3, &FillDialog, nullptr, false, false, false, false, true, "")) return false;
  // The limits of 127 and 511 leave a byte for the terminator in each buffer. GetText later
  // changes only the buffers, and ModDialog::Update shows the new text.
  ModDialogUt::FillEdittextField(Help, 1, TitleBuffer, 127);
  ModDialogUt::FillEdittextField(Help, 2, TextBuffer, 511);
  return true;
}

void ResetVariables() {
  LastLocation = ToolkitTypes::Point{-1, -1};
  LastDialog = nullptr;
  LastItem = -1;
}

void HideWindow() {
  if (Help.open) ModDialog::Hide(Help);
  ResetVariables();
}

// Sizes entry i in the help font (the help window's port is current).
void SizeEntry(Entry& e, DialogRecord& dialog) {
  ToolkitDraw::TextFace(1);
  const int32_t titleWidth = GetTextWidth(e.title);
  if (titleWidth > e.width) e.width = titleWidth;
  ToolkitDraw::TextFace(0);
  const int32_t w = GetTextWidth(e.text);
  // A text needing up to 216 gets one line by widening the box; a wider one is wrapped, unless the
  // title already made the box wide enough.
  if (w > e.width && w <= 216) e.width = w;
  if (w <= e.width) {
    e.width = ScaleCoord(e.width);
    e.height = ScaleCoord(e.height);
    return;
  }
  DialogItem* window = ItemOf(dialog, 0);
  const int32_t widest = std::min(400, (window != nullptr ? window->rect.right : 388) + 12);
  // Widens by a quarter until the estimated line count n is at most k + 1. With w 700 and a limit
  // of 400, n is 5 at width 144, 4 at 180 and 4 at 225, where k is 3, so the width ends at 225.
  for (int32_t k = 1;;) {
    const int32_t n = (w - 1) / e.width + 1;
    if (n <= k + 1) break;
    const int32_t next = e.width * 5 / 4;
    if (next > widest) {
      e.width = widest;
      break;
    }
    e.width = next;
    ++k;
  }
  // Break at blanks; a word that starts a line is never broken.
  int32_t lines = 1, widestLine = titleWidth;
  size_t lineStart = 0, lastBlank = std::string::npos;
  // pos runs one past the last character so that the final word is measured too. When "aa bb cc"
  // has room for "aa bb" only, the overflow shows at pos 8, the blank at 5 becomes a carriage
  // return and the next line starts at 6.
  for (size_t pos = 0; pos <= e.text.size(); ++pos) {
    if (pos < e.text.size() && e.text[pos] != ' ') continue;
    const int32_t width = GetTextWidth(e.text.substr(lineStart, pos - lineStart));
    if (width > e.width && lastBlank != std::string::npos && lastBlank > lineStart) {
      widestLine = std::max(widestLine, GetTextWidth(e.text.substr(lineStart, lastBlank - lineStart)));
      e.text[lastBlank] = '\r';
      lineStart = lastBlank + 1;
      ++lines;
    }
    lastBlank = pos;
  }
  if (widestLine > 0 && widestLine < e.width) e.width = widestLine;
  // Four lines at a spacing of 12 give 3 * 12 + 28 = 64.
  e.height = std::min(400, ModDialogUt::DefaultLineSpacing(Params.fontSize) * (lines - 1) + kDefHeight);
}

// A line of the text from pos: up to the delimiter (or the line end); pos
// moves past it and past line ends.
std::string Field(const std::string& s, size_t& pos, char delimiter) {
  // From "A;B" with the delimiter ';' this returns "A" and leaves pos on the B. Line ends that
  // follow are skipped together, so blank lines after a field do not come back as empty fields. A
  // delimiter of 0 takes the rest of an ordinary text line.
  const size_t start = pos;
  while (pos < s.size() && s[pos] != delimiter && s[pos] != '\r' && s[pos] != '\n') ++pos;
  std::string field = s.substr(start, pos - start);
  if (pos < s.size() && s[pos] == delimiter) ++pos;
  while (pos < s.size() && (s[pos] == '\r' || s[pos] == '\n')) ++pos;
  return field;
}

bool AtLineStart(const std::string& s, size_t pos) { return pos == 0 || s[pos - 1] == '\r' || s[pos - 1] == '\n'; }

void SkipLine(const std::string& s, size_t& pos) {
  while (pos < s.size() && s[pos] != '\r' && s[pos] != '\n') ++pos;
  while (pos < s.size() && (s[pos] == '\r' || s[pos] == '\n')) ++pos;
}

void SkipComments(const std::string& s, size_t& pos) {
  while (pos < s.size() && s[pos] == ';') SkipLine(s, pos);
}

std::string BaseName(Strings::CStr fileName) {
  std::string name = Strings::ToStd(fileName);
  const size_t slash = name.find_last_of("/\\:");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The number at the start of a version line's rest: true when digits stand
// there, followed by the line's end, a blank, a tab or a comment.
bool ReadVersion(const std::string& number, int32_t& version) {
  int32_t pos = 0;
  int32_t v = 0;
  if (!EncodeNext::Integer(Strings::CStr::Of(number), pos, v)) return false;
  const auto at = static_cast<size_t>(pos);
  if (at < number.size() && number[at] != ' ' && number[at] != '\t' && number[at] != ';') return false;
  version = v;
  return true;
}

bool Parse(std::string text, Strings::CStr fileName) {
  // Cleared first, so each early return below leaves the file marked as not loaded.
  FileIsLoaded = false;
  if (text.empty()) {
    Alert::OK("HelpFile - file is empty.");
    return false;
  }
  // Every byte of the file is kept: the text simply ends where the file does.
  size_t pos = 0;
  SkipComments(text, pos);
  int32_t version = 0;
  if (text.compare(pos, 9, "HELP-FILE") == 0) {
    pos += 9;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // The version is the number the line starts with; a blank or a comment
    // may follow it. A version line whose number cannot be read (none, a
    // word, digits run into a word or a comma) names no version: it is
    // refused below, never taken as version 0 or as the digits in front.
    const std::string number = Field(text, pos, 0);
    if (!ReadVersion(number, version)) version = -1;
    SkipComments(text, pos);
  }
  // A file without the HELP-FILE line keeps version 0, which passes when CombinedNames is off or
  // when MacrosVersion is itself 0.
  if (!(version == MacrosTools::MacrosVersion || (!MacEnv::CombinedNames && version == 0))) {
    TermIO::WriteAlertLine("HelpFile - incorrect version.");
    Alert::OK("HelpFile - incorrect version.");
    return false;
  }
  if (text.size() - pos >= 5) {
    std::string head = text.substr(pos, 5);
    for (char& c : head) c = Strings::Cap(c);
    if (head == "FONT:") {
      pos += 5;
      while (pos < text.size() && text[pos] == ' ') ++pos;
      // 39 characters and the terminator fill FontName; the -1 makes the next GetFont look the new
      // name up.
      const std::string font = Field(text, pos, 0).substr(0, 39);
      Strings::AssignStd(FontName, font);
      Params.fontNumber = -1;
      SkipComments(text, pos);
    }
  }
  // SizeEntry measures in the help window's port, so the window has to exist before the entries
  // are read.
  if (!Help.open) {
    GetFont();
    SetDefSize();
    Params.top = 1;
    Params.left = 1;
    Params.bottom = static_cast<int16_t>(1 + ItemDescr[0].height);
    Params.right = static_cast<int16_t>(1 + ItemDescr[0].width);
    if (!Setup()) {
      Alert::OK("HelpFile - window could not be created.");
      return false;
    }
  }
  Graphics::PortSave save;
  if (!Graphics::SetPort(Help.window, save)) {
    Alert::OK("HelpFile - unexpected error.");
    return false;
  }
  ToolkitDraw::TextFont(Params.fontNumber);
  ToolkitDraw::TextSize(Params.fontSize);
  // Entry 0 is the default size, and a helpIndex of 0 means that an item has no help text, so
  // numbering starts at 1.
  int32_t i = 1;
  while (pos < text.size()) {
    const size_t lineStart = pos;
    const std::string reference = Field(text, pos, ';');
    if (reference.empty()) break;
    DialogRecord* dialog = nullptr;
    MacroItem step;
    char ref[256] = {};
    Strings::AssignStd(ref, reference);
    if (!MacrosTools::GetDialogItem(ref, 0, dialog, step) || dialog == nullptr || step.item < 0) {
      // Only this line is passed over; the next entry is read.
      pos = lineStart;
      SkipLine(text, pos);
      continue;
    }
    // Field moves pos past the line end, so standing at a line start means the line has no more
    // fields. Without these tests a line of "ref;Title" would take the following line as its body.
    const bool endedLine = AtLineStart(text, pos);
    std::string title, body;
    if (!endedLine) title = Field(text, pos, ';');
    if (!endedLine && !AtLineStart(text, pos)) body = Field(text, pos, 0);
    // ItemDescr has kMaxEntries + 1 slots, so i may reach kMaxEntries; the entries stored up to
    // here stay in use.
    if (i > kMaxEntries) {
      TermIO::WriteAlertLine(" ## Error: too many tool tips ## ");
      break;
    }
    DialogItem* it = ItemOf(*dialog, step.item);
    if (it == nullptr) continue;
    it->helpIndex = i;
    Entry& e = ItemDescr[static_cast<size_t>(i)];
    e.title = title.substr(0, 127);
    e.text = body.substr(0, 511);
    e.height = kDefHeight;
    e.width = kDefWidth;
    SizeEntry(e, *dialog);
    ++i;
  }
  // The loop is left only by its condition or a break, so the port set above is given back in each
  // case.
  Graphics::EndPort(Help.window, save);
  if (i > 1) {
    FileIsLoaded = true;
    return true;
  }
  Alert::OK(Strings::CStr::Of("Loading \"" + BaseName(fileName) + "\": file is empty."));
  return false;
}

// Returns the first match, so of overlapping items the one with the lowest number wins; 0 means
// none. While ShowMousePos is set, items without help text count too.
int32_t ItemUnderMouse(DialogRecord& d, ToolkitTypes::Point local) {
  for (int32_t i = 1; i <= d.lastItem; ++i) {
    DialogItem* it = ItemOf(d, i);
    if (it == nullptr || (!ShowMousePos && it->helpIndex <= 0)) continue;
    if (ModDialog::IsVisible(d, i) && ToolkitTypes::PtInRect(local, it->rect)) return i;
  }
  return 0;
}

bool FindItemUnderMouse(ToolkitTypes::Point global, DialogRecord*& dialog, int32_t& item,
                        ToolkitTypes::Point& local) {
  ToolkitWindows::WindowRef window = nullptr;
  if (ToolkitWindows::FindWindow(global, window) != ToolkitTypes::inContent || window == nullptr) return false;
  dialog = ModDialogTools::MacWindowToDialogPtr(window);
  if (dialog == nullptr || dialog == &Help || !dialog->visible || !dialog->open) return false;
  const ToolkitTypes::Rect c = ToolkitWindows::GetWindowContentRect(window);
  local = ToolkitTypes::Point{static_cast<int16_t>(global.v - c.top), static_cast<int16_t>(global.h - c.left)};
  item = ItemUnderMouse(*dialog, local);
  return item > 0;
}

// The item must exist, as it is used without a check; ItemUnderMouse returns only numbers of
// existing items. At most 80 characters of each name are read, so a name that fills its field
// needs no terminator.
void GetText(ToolkitTypes::Point local, DialogRecord& d, int32_t item) {
  DialogItem* it = ItemOf(d, item);
  std::string title, text;
  if (ShowMousePos) {
    if (!MacEnv::CombinedNames) title = std::string(d.idName, strnlen(d.idName, 80)) + "  ";
    title += std::string(it->name, strnlen(it->name, 80)) + " (" + std::to_string(item) + ")";
    text = "x = " + std::to_string(local.h) + ",  y = " + std::to_string(local.v);
  } else if (it->helpIndex > 0 && it->helpIndex <= kMaxEntries) {
    const Entry& e = ItemDescr[static_cast<size_t>(it->helpIndex)];
    title = e.title;
    text = e.text;
  }
  Strings::AssignStd(TitleBuffer, title);
  Strings::AssignStd(TextBuffer, text);
}

void ShowWindow(ToolkitTypes::Point global, DialogRecord& d, int32_t item) {
  DialogItem* it = ItemOf(d, item);
  int32_t entry = 0;
  if (!ShowMousePos && FileIsLoaded && it != nullptr && it->helpIndex > 0 && it->helpIndex <= kMaxEntries) {
    entry = it->helpIndex;
  }
  SetDefSize();
  const Entry& e = ItemDescr[static_cast<size_t>(entry)];
  const int32_t w = e.width + 18, h = e.height;
  ModWindow::WindowParameters screen{};
  // Starts from the widest range that 16-bit coordinates hold and lets the clipping reduce it to
  // the active screen.
  screen.top = -32768;
  screen.left = -32768;
  screen.bottom = 32767;
  screen.right = 32767;
  ToolkitTypes::Rect bounds{screen.top, screen.left, screen.bottom, screen.right};
  ModWindow::ClipToActiveScreen(bounds);
  int32_t left = global.h + 12, top = global.v + 4;
  // Puts the window on the other side of the mouse when it would cross the edge: with bounds.right
  // 1000, w 162 and the mouse at 900, 1074 is too far, so left becomes 734.
  if (global.h + w + 12 > bounds.right) left = global.h - w - 4;
  if (global.v + h + 4 > bounds.bottom) top = global.v - h - 4;
  Params.left = static_cast<int16_t>(left);
  Params.top = static_cast<int16_t>(top);
  Params.right = static_cast<int16_t>(left + w);
  Params.bottom = static_cast<int16_t>(top + h);
  // The rectangle is on the screen: a window created here takes it after
  // creation too, as creating scales the record's place by the screen factor.
  if (!Help.open && !Setup()) return;
  ModWindow::SetWindowParameters(Help.window, Params);
  (void)ModDialog::BringToFront(Help);  // only raises a window: it cannot fail
  ModDialog::Update(Help);
}

}  // namespace

bool LoadBytes(const void* data, int32_t size, Strings::CStr fileName) {
  ModuleInit();
  if (data == nullptr || size <= 0) {
    FileIsLoaded = false;
    Alert::OK("HelpFile - file is empty.");
    return false;
  }
  return Parse(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), fileName);
}

bool LoadFile(Strings::CStr fileName) {
  ModuleInit();
  FileIsLoaded = false;
  int32_t length = 0;
  std::vector<char> bytes;
  if (IOFiles::Lookup(fileName, length) && length >= 0 && length <= kMaxFileBytes) {
    bytes.resize(static_cast<size_t>(length));
    int32_t count = length;
    if (length == 0 || IOBytes::LoadFile(fileName, nullptr, count, bytes.data())) {
      bytes.resize(static_cast<size_t>(count));
      if (bytes.empty()) {
        Alert::OK("HelpFile - file is empty.");
        return false;
      }
      return Parse(std::string(bytes.begin(), bytes.end()), fileName);
    }
  }
  Alert::IOError(Strings::CStr::Of("Loading \"" + BaseName(fileName) + "\""));
  return false;
}

bool FileLoaded() { return FileIsLoaded; }
bool DoShow() { return ShowHelp; }

void Toggle() {
  ShowHelp = !ShowHelp;
  if (!ShowHelp) HideWindow();
  Mouse::SetHelpCursor(ShowHelp);
}

void HandleHelp(uint8_t code, uint8_t, uint8_t) {
  if (!ShowHelp) return;
  if (MacEnv::gInBackground) {
    // HideWindow also forgets the mouse place, so the help can return without the mouse moving
    // once the program is in front again.
    HideWindow();
    return;
  }
  // These codes must not reach the KeyNone test below, which would hide the window at each redraw
  // or activation.
  if (code == KeyDeactivate || code == KeyActivate || code == KeyUpdate || code == KeyHandled) return;
  const ToolkitTypes::Point mouse = ANSIEvents::TheEvent.where;
  if (code != KeyNone) {
    HideWindow();
    // Set after HideWindow, which resets it; the window then stays away until the mouse moves or
    // the Control state changes.
    LastLocation = mouse;
    return;
  }
  // Holding Control shows the item's name, its number and the mouse position in place of the help
  // text. The state is compared too, so pressing the key takes effect with the mouse at rest.
  const bool probe = (ModDialog::KeyDown() & ModControl) != 0;
  if (mouse.h == LastLocation.h && mouse.v == LastLocation.v && probe == ShowMousePos) return;
  // Has to be set before the search, since ItemUnderMouse and GetText both read it.
  ShowMousePos = probe;
  DialogRecord* dialog = nullptr;
  int32_t item = 0;
  ToolkitTypes::Point local{};
  if (FindItemUnderMouse(mouse, dialog, item, local)) {
    GetText(local, *dialog, item);
    ShowWindow(mouse, *dialog, item);
    LastLocation = mouse;
    LastDialog = dialog;
    LastItem = item;
  } else {
    HideWindow();
    LastLocation = mouse;
  }
}

bool WindowShown() { return Help.open && Help.visible; }
std::string ShownTitle() { return WindowShown() ? std::string(TitleBuffer) : std::string(); }
std::string ShownText() { return WindowShown() ? std::string(TextBuffer) : std::string(); }

void EntrySize(int32_t entry, int32_t& width, int32_t& height) {
  width = height = 0;
  // Gives 0 by 0 for an entry out of range and before InitModule has run.
  if (entry < 0 || entry > kMaxEntries || ItemDescr.empty()) return;
  width = ItemDescr[static_cast<size_t>(entry)].width;
  height = ItemDescr[static_cast<size_t>(entry)].height;
}

void InitModule() {
  ModuleInit();
  if (!Help.open) ModDialogUt::ClearRecord(Help);
  Strings::Assign(TitleBuffer, "empty");
  Strings::Assign(TextBuffer, "empty");
  ShowHelp = FileIsLoaded = ShowMousePos = false;
  Params = ModWindow::WindowParameters{};
  Params.fontNumber = -1;
  ItemDescr.assign(static_cast<size_t>(kMaxEntries) + 1, Entry{});
  Strings::Assign(FontName, "Paladino");
  ResetVariables();
}

void Shutdown() {
  if (Help.open) ModDialog::Shutdown(Help);
  // The table keeps its full length, so SetDefSize can still index entry 0 and will size it again,
  // as its width is back to 0.
  ItemDescr.assign(static_cast<size_t>(kMaxEntries) + 1, Entry{});
  FileIsLoaded = false;
  Mouse::SetHelpCursor(false);
}

void ModuleInit() {}

}  // namespace HelpDialog
