// The Notebook window; see TermWindow.h.
#include "ui/windows/TermWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/Load.h"
#include "base/LongMath.h"
#include "platform/MacRoman.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "ui/windows/Shell.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditKeys.h"
#include "ui/windows/EditMenus.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Editor.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace TermWindow {

Graphics::GraphicsWindow* Window = nullptr;
ANSITerm::Terminal* Terminal = nullptr;
int32_t Menu = 0;
int32_t iSave = 0, iSaveAs = 0, iMerge = 0, iPrint = 0, iClearEnable = 0, iClear = 0, iLength = 0,
        iLineNumbers = 0, iFont = 0, iFormat = 0, iZoomIn = 0, iZoomOut = 0, iOpen = 0;
bool Visible = false;
bool InPollLoop = false;
bool ClearingEnabled = false;
char FileName[256] = {};
char MergeName[256] = {};
int32_t ActiveLines = 0;

namespace {

// Key codes of the KeyEvent.
constexpr uint8_t kFirstIgnoredFunctionKey = 28, kLastFunctionKey = 39;
constexpr uint8_t kDeactivate = 52, kActivate = 53, kUpdate = 54, kWindow = 55, kClose = 60;
constexpr int32_t kFileLineLength = 256;
constexpr int32_t kMergeWrap = 256;  // Load wraps at half: 127 characters
constexpr int32_t kBundleLine = 256;  // lines cut at 255 characters

// The file that the last save with "Clear when Saved" wrote, and its length
// then: the lines up to there are no longer in memory, so a later save to
// it keeps them and writes the Notebook after them (with or without
// clearing; a save without clearing again keeps them once, not twice).
char gClearedFile[256] = {};
int32_t gClearedLength = 0;

ModWindow::WindowParameters gInstalledParameters;

// The lines a file holds: the Notebook's lines up to here were cleared,
// saved, stored with an experiment or loaded from a file; lines written
// after them (the buffer's modified flag) are in no file yet.
int32_t gSavedLines = 0;
void MarkSaved() {
  if (Shell::List == nullptr) return;
  gSavedLines = BufferText::RecordCount(Shell::List);
  BufferText::SetModified(Shell::List, false);
}

void DateLine(Strings::Str text, bool withTime) {
  Strings::Clear(text);
  RealTime::ToAltDate(RealTime::GetTime(), text, withTime, false);
}

bool HasExtension(Strings::CStr name) {
  const int32_t n = Strings::Length(name);
  for (int32_t i = n - 1; i >= 0; --i) {
    if (name.p[i] == '/') return false;
    if (name.p[i] == '.') return true;
  }
  return false;
}

// TRUE when both names lead to one file (a relative name from the default
// folder and the chooser's full path, for one).
bool SameFile(Strings::CStr a, Strings::CStr b) {
  if (Strings::Length(a) == 0 || Strings::Length(b) == 0) return false;
  if (Strings::Compare(a, b) == 0) return true;
  std::error_code ec;
  return std::filesystem::equivalent(IOBase::HostPath(a), IOBase::HostPath(b), ec) && !ec;
}

// The Notebook lines in the file format.
// The Notebook's lines as one text. `utf8`: for a text file a person or
// another program reads ("Save", "Save As..."), in UTF-8; otherwise the
// program's own bytes (the copy inside an experiment file).
bool BuildText(std::vector<char>& text, bool utf8) {
  char lineEnd[4] = {};
  int32_t endLength = 0;
  IOBase::LineEndMode_To_LineEndChars(lineEnd, endLength);
  try {
    const int32_t count = BufferText::RecordCount(Shell::List);
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t length = BufferText::RecordLength(Shell::List, i);
      std::vector<char> line(static_cast<size_t>(length) + 1, 0);
      BufferText::Get(Shell::List, i, Strings::Str(line.data(), length + 1));
      if (utf8) {
        const std::string converted = MacRoman::ToUtf8(std::string_view(line.data(), static_cast<size_t>(length)));
        text.insert(text.end(), converted.begin(), converted.end());
      } else {
        text.insert(text.end(), line.begin(), line.begin() + length);
      }
      text.insert(text.end(), lineEnd, lineEnd + endLength);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void EmptyToOneLine() {
  BufferText::Remove(Shell::List, 1, BufferText::RecordCount(Shell::List));
  BufferText::Append(Shell::List, "");
}

void NotebookCurrent() {
  if (Shell::List != nullptr && EditState::EditBuffer != Shell::List && Terminal != nullptr)
    EditUtility::SetupBuffer(Shell::List, false, false, false);
}

void Activate() {
  // Output that came while the Notebook was not active scrolled its window
  // to its end: the editor's view is put there before the cursor moves, or
  // moving it would scroll the shown lines a second time.
  if (!InPollLoop && GetLength() != ActiveLines) MoveToEnd();
  if (!InPollLoop) EnableEditMenus(true);
  InPollLoop = true;
  Visible = true;
  if (GetLength() != ActiveLines) MoveToEnd();
  if (Terminal != nullptr) ANSITerm::CursorOn(Terminal);
}

// The Notebook drawn again from its text (a window over it went away).
// Unless the user reads in it, it shows its end, as the lines written since
// were placed (see TermIO: from the top while the text is shorter than the
// window, else the last line on the bottom row), and the line being written
// after it, where the writing goes on. The text editor's own redraw would
// show the lines where the user last left the view, and the lines written
// next would land beside those.
void RedrawNotebook(ANSITerm::Terminal* term) {
  EditUtility::UpdateBuffer(Shell::List, !InPollLoop);
  if (InPollLoop || term == nullptr || term != Terminal) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  if (!TermIO::NewLine) {
    TermIO::MoveToNextLine(term);
    ANSITerm::Write(term, Strings::CStr(TermIO::BufferString, sizeof TermIO::BufferString));
    ANSITerm::Update(term);
  } else {
    ANSITerm::CUP(term, TermIO::LastLineRow(term), 1);
  }
  ToolkitDraw::SetPort(saved);
}

// Reads a text file written for people (what "Save" writes) into an empty
// text buffer. Text files are read as UTF-8; a line that is not UTF-8 comes
// from an older Notebook file in the program's own encoding and is taken as
// it is. Each line is turned into the program's own bytes before long lines
// are wrapped, so that a wrap counts characters and never cuts the bytes of
// one character apart. 0, or the code of Load.
int32_t LoadTextForPeople(Strings::CStr fileName, Buffer::NamedBuffer text) {
  Buffer::NamedBuffer raw = Buffer::Create("NotebookMerge.raw", Buffer::OrgBlock);
  if (raw == nullptr) return -1;
  const int32_t code = Load::Block(fileName, nullptr, raw);
  if (code != 0) {
    Buffer::Delete(raw);
    return code;
  }
  Buffer::BufferOrganization organization = Buffer::OrgBlock;
  void* data = nullptr;
  int32_t length = 0;
  Buffer::GetHeader(raw, organization, data, length);
  bool ok = true;
  try {
    std::string own;
    const char* bytes = static_cast<const char*>(data);
    int32_t i = 0;
    while (bytes != nullptr && i < length) {
      int32_t end = i;
      while (end < length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
      const std::string_view line(bytes + i, static_cast<size_t>(end - i));
      if (MacRoman::IsUtf8(line)) {
        own += MacRoman::FromUtf8(line);
      } else {
        own.append(line);
      }
      // The line end as it stood (CR, LF or CR LF).
      if (end < length) {
        own += bytes[end];
        if (bytes[end] == '\r' && end + 1 < length && bytes[end + 1] == '\n') own += bytes[++end];
        ++end;
      }
      i = end;
    }
    ok = own.empty() ||
         Load::BlockToText(own.data(), static_cast<int32_t>(own.size()), text, kMergeWrap, true);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  Buffer::Delete(raw);
  return ok ? 0 : -1;
}

void BindRedraw() {
  if (Terminal != nullptr) ANSITerm::SetEventProcs(Terminal, &RedrawNotebook, Terminal->resizeProc, Terminal->owner);
}

// The menu's procedures that only forward.
// StoreNotebook reports a file it could not write
void SaveProc() { (void)SaveNotebook(); }
// StoreNotebook reports a file it could not write; a cancelled choice needs no word
void SaveAsProc() { (void)SaveNotebookAs(); }

}  // namespace

void Install(const ModWindow::WindowParameters& parameters, bool visible) {
  if (Menu != 0 || Shell::List == nullptr) return;
  if (Shell::RootWindow != nullptr) ModWindow::Hide(Shell::RootWindow);
  FileName[0] = 0;
  gInstalledParameters = parameters;
  const bool sized = parameters.bottom > parameters.top && parameters.right > parameters.left;
  // A window that shows lines already (the start's root window) is drawn
  // again in its new size and font: its lines were drawn in the old ones.
  bool shown = true;
  if (EditUtility::BufferWindowIsOpen(Shell::List)) {
    EditUtility::SetupBuffer(Shell::List, false, false, false);
    ModWindow::WindowParameters p = parameters;
    if (sized) ModWindow::SetWindowParameters(EditState::Window, p);
  } else if (Shell::RootWindow != nullptr && Shell::RootTerminal != nullptr) {
    EditUtility::AttachWindow(Shell::List, Shell::RootWindow, Shell::RootTerminal);
    EditUtility::SetupBuffer(Shell::List, false, false, false);
    ModWindow::WindowParameters p = parameters;
    if (sized) ModWindow::SetWindowParameters(Shell::RootWindow, p);
  } else {
    // the answer only says whether a new window was made; an open one is made current
    (void)EditUtility::CreateBufferWindow(Shell::List, parameters, ModWindow::kZoomWindow, false, false, visible);
    EditUtility::SetupBuffer(Shell::List, false, false, false);
    shown = false;
  }
  if (EditState::EditBuffer == Shell::List) EditState::ListConsole = EditState::Console;
  SetDefaultTitle();
  BufferText::SetMaxRecords(Shell::List, kDefaultMaxLines);
  Window = EditState::Window;
  Terminal = EditState::ListConsole;
  if (Terminal != nullptr) ANSITerm::CursorOff(Terminal);
  BindRedraw();
  if (shown && Terminal != nullptr) RedrawNotebook(Terminal);
  ANSITerm::ReportFrontClick = true;
  Visible = visible;
  LineEditor::FilterProc = &FilterGlueProc;
  if (Window != nullptr) {
    if (visible) {
      ModWindow::Show(Window);
    } else {
      ModWindow::Hide(Window);
    }
  }
}

void DoOpen() {
  if (Shell::List == nullptr) return;
  if (Window == nullptr) {
    // the answer only says whether a new window was made; an open one is made current
    (void)EditUtility::OpenBufferWindow(Shell::List, true);
    Window = EditState::Window;
    Terminal = EditState::ListConsole;
    BindRedraw();
  }
  ToFront();
  Activate();
}

void Close() {
  if (Window != nullptr) ModWindow::Hide(Window);
  Visible = false;
  InPollLoop = false;
}

void ToFront() {
  if (Window == nullptr) return;
  ModWindow::Show(Window);
  ModWindow::BringToFront(Window);
  Visible = true;
}

bool IsInFront() { return Window != nullptr && ModWindow::IsInFront(Window); }

void GetWindowParameters(ModWindow::WindowParameters& parameters) {
  if (Window != nullptr) ModWindow::GetWindowParameters(Window, parameters);
}

void SetWindowPos(int32_t top, int32_t left, int32_t height, int32_t width) {
  Graphics::GraphicsWindow* w = Shell::RootWindow != nullptr ? Shell::RootWindow : Window;
  if (w == nullptr) return;
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(w, p);
  auto scaled = [](int32_t v) { return LongMath::ToInt32Sat(std::round(v * MacEnv::ScreenFactor)); };
  int32_t t = p.top, l = p.left, h = p.bottom - p.top, wd = p.right - p.left;
  if (top > 0) t = scaled(top);
  if (left > 0) l = scaled(left);
  if (height > 0) h = scaled(height);
  if (width > 0) wd = scaled(width);
  p.top = LongMath::ToInt16Sat(t);
  p.left = LongMath::ToInt16Sat(l);
  p.bottom = LongMath::ToInt16Sat(static_cast<double>(t) + h);
  p.right = LongMath::ToInt16Sat(static_cast<double>(l) + wd);
  ModWindow::SetWindowParameters(w, p);
}

void ResetFrontWindowPosition() {
  if (!IsInFront()) return;
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(Window, p);
  const int16_t h = static_cast<int16_t>(p.bottom - p.top), w = static_cast<int16_t>(p.right - p.left);
  p.top = 64;
  p.left = 64;
  p.bottom = static_cast<int16_t>(64 + h);
  p.right = static_cast<int16_t>(64 + w);
  ModWindow::SetWindowParameters(Window, p);
}

void ClipWindow(ToolkitTypes::Rect& rect, int32_t left, int32_t top, int32_t minWidth, int32_t width,
                int32_t minHeight, int32_t height) {
  rect = ToolkitTypes::Rect{LongMath::ToInt16Sat(top), LongMath::ToInt16Sat(left),
                            LongMath::ToInt16Sat(static_cast<double>(top) + height),
                            LongMath::ToInt16Sat(static_cast<double>(left) + width)};
  ModDialogTools::ScaleCoords(rect, MacEnv::ScreenFactor);
  const int32_t l = rect.left, t = rect.top;
  auto scaled = [](int32_t v) { return LongMath::ToInt32Sat(std::round(v * MacEnv::ScreenFactor)); };
  minWidth = scaled(minWidth);
  width = scaled(width);
  minHeight = scaled(minHeight);
  height = scaled(height);
  ModWindow::WindowParameters screen;
  screen.top = -32768;
  screen.left = -32768;
  screen.bottom = 32767;
  screen.right = 32767;
  ModWindow::ClipToMainScreen(screen);
  int32_t rl = screen.left, rt = screen.top, rr = screen.right, rb = screen.bottom;
  if (rl + l < rr - minWidth) rl += l;
  if (rr > rl + width) rr = rl + width;
  if (rt + t > rb - minHeight) {
    rt = rb - minHeight;
  } else {
    rt += t;
  }
  rb += rb <= 480 ? 6 : -16;
  if (rb > rt + height) rb = rt + height;
  rect = ToolkitTypes::Rect{LongMath::ToInt16Sat(rt), LongMath::ToInt16Sat(rl), LongMath::ToInt16Sat(rb),
                            LongMath::ToInt16Sat(rr)};
}

void SetTitle(Strings::CStr title) {
  Strings::Assign(Shell::ListTitle, title);
  if (Window != nullptr) ModWindow::SetTitle(Window, Shell::ListTitle);
}

void SetDefaultTitle() {
  if (EditState::Window == nullptr && Window == nullptr) return;
  char title[32] = "Notebook_";
  char date[32] = {};
  DateLine(date, false);
  Strings::Concat(title, date);
  Strings::Assign(Shell::ListTitle, title);
  Graphics::GraphicsWindow* w = Window != nullptr ? Window : EditState::Window;
  ModWindow::SetTitle(w, Shell::ListTitle);
}

void Update() {
  if (Terminal == nullptr || !Visible) return;
  TermIO::Flush();
  // The user's scroll position stays while the Notebook is active, unless
  // the text went shorter than it (read from a file, fewer lines kept): an
  // empty window would show where the lines used to be.
  const bool pastEnd = EditState::EditBuffer == Shell::List && EditState::FirstLine > GetLength();
  EditUtility::UpdateBuffer(Shell::List, !InPollLoop || pastEnd);
  if (Window != nullptr) Graphics::ForceUpdate(Window);
}

void MoveToEnd() {
  if (Terminal == nullptr || EditState::Console != Terminal) return;
  EditKeys::Reset(1);
  ActiveLines = GetLength();
  const int32_t last = ActiveLines > 0 ? ActiveLines : 1;
  // While nobody edits in it, the Notebook shows its end as its lines were
  // written, not where the editor's view was left: the view is put there
  // first, so that moving the cursor scrolls no lines that are not shown.
  if (!InPollLoop) EditState::FirstLine = std::max(1, last - EditState::WindowHeight + 1);
  if (EditState::CursorLine != last || EditState::CursorColumn != 1) EditDisplay::MoveCursor(last, 1);
  if (!InPollLoop) ANSITerm::CUP(Terminal, TermIO::LastLineRow(Terminal), 1);
}

void Deactivate() {
  if (!InPollLoop) return;
  InPollLoop = false;
  if (Terminal != nullptr) ANSITerm::CursorOff(Terminal);
  ActiveLines = GetLength();
}

void ProcessEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers) {
  if (code >= kFirstIgnoredFunctionKey && code <= kLastFunctionKey) return;
  if (code == kClose) {
    Close();
    return;
  }
  if (code == kActivate || code == kWindow) TermIO::Flush();
  if (code >= 2 && TermIO::Written) Update();
  NotebookCurrent();
  // the answer only says whether activation moves elsewhere
  (void)Editor::ProcessCommand(code, character, modifiers);
  if (code == kDeactivate) {
    TermIO::Flush();
    Deactivate();
  } else if (code == kActivate || code == kWindow) {
    Activate();
  } else if (code == kUpdate) {
    // the editor redrew it
  }
}

void FilterGlueProc(uint8_t& code, uint8_t& character, uint8_t& modifiers) {
  ModDialog::GlobalEventFilter(EditState::Console, ModDialog::DialogPtr, code, character, modifiers, true);
}

void Print() { EditMenus::DoPrint(); }

void ClearNotebook() {
  if (EditState::EditBuffer == Shell::List) EditKeys::Reset(1);
  EditState::SelectActive = false;
  TermIO::Flush();
  BufferText::Remove(Shell::List, 1, BufferText::RecordCount(Shell::List));
  char date[40] = {};
  DateLine(date, true);
  BufferText::Append(Shell::List, date);
  BufferText::Append(Shell::List, "");
  MarkSaved();
  if (EditState::EditBuffer == Shell::List) {
    EditState::CursorLine = 1;
    EditState::CursorColumn = 1;
    EditState::FirstLine = 1;
  }
  Update();
}

void ReplaceLastLine(Strings::CStr text) {
  const int32_t last = BufferText::RecordCount(Shell::List);
  if (last > 0) {
    (void)BufferText::Replace(Shell::List, last, text);  // an existing line: only an exhausted buffer keeps the old text
  } else {
    BufferText::Append(Shell::List, text);
  }
  if (Terminal == nullptr) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  int32_t row = 0, column = 0;
  ANSITerm::GetCUP(Terminal, row, column);
  ANSITerm::CUP(Terminal, row, 1);
  ANSITerm::Write(Terminal, text);
  ANSITerm::ELe(Terminal);
  ANSITerm::Update(Terminal);
  ToolkitDraw::SetPort(saved);
}

int32_t GetLength() { return BufferText::RecordCount(Shell::List); }
int32_t GetMaxLength() { return BufferText::GetMaxRecords(Shell::List); }

void SetMaxLength(int32_t lines) {
  const int32_t before = GetLength();
  BufferText::SetMaxRecords(Shell::List, lines);
  if (GetLength() < before && Terminal != nullptr) {
    // The oldest lines went: the editor's cursor, selection and view lay in
    // the old numbering, past the end of the text now. The Notebook shows
    // its end, with the cursor within its lines.
    if (EditState::EditBuffer == Shell::List) EditKeys::Reset(1);
    EditUtility::UpdateBuffer(Shell::List, true);
    ActiveLines = GetLength();
  }
  UpdateMenu();
}

void SetClearEnable(bool on) {
  ClearingEnabled = on;
  UpdateMenu();
}

bool StoreNotebook(Strings::Str fileName) {
  TermIO::Flush();
  if (!HasExtension(fileName)) Strings::Concat(fileName, ".txt");
  std::vector<char> text;
  if (!BuildText(text, true)) {
    Alert::OK("Saving Failed: out of memory");
    return false;
  }
  const bool keep = SameFile(gClearedFile, fileName);
  IOBase::ByteFile file;
  IOBytes::Replacement replacement;
  bool ok = false;
  bool appending = false;
  int32_t start = 0;
  if (keep && IOBytes::Open(fileName, nullptr, IOBase::OpenWrite, file)) {
    // A file made shorter meanwhile keeps what it still has.
    appending = true;
    int32_t length = 0;
    ok = IOBytes::GetLength(file, length);
    start = std::min(length, gClearedLength);
    ok = ok && IOBytes::SetPosition(file, IOBytes::FromStart, start);
  } else {
    // A whole new text replaces the file only once it is written: a disk that
    // refuses it keeps the file of the last save.
    ok = IOBytes::BeginReplace(fileName, nullptr, replacement);
  }
  IOBase::ByteFile& out = appending ? file : replacement.file;
  int32_t count = static_cast<int32_t>(text.size());
  if (ok && count > 0) ok = IOBytes::Write(out, count, text.data()) && count == static_cast<int32_t>(text.size());
  if (appending) {
    // What an earlier, longer save left after this point goes; so does the
    // part of the text a refused write left there.
    if (ok) ok = IOBytes::SetLength(file, start + count);
    else if (file.isOpen) {
      const int16_t reason = IOBase::Result;
      (void)IOBytes::SetLength(file, start);  // the refused write is reported; this only cuts what it left
      IOBase::Result = reason;
    }
    if (file.isOpen && !IOBytes::Close(file)) ok = false;
  } else if (ok) {
    ok = IOBytes::CommitReplace(replacement);
  } else {
    IOBytes::AbandonReplace(replacement);
  }
  if (!ok) {
    Alert::IOError("Saving Failed:");
    return false;
  }
  MarkSaved();
  if (ClearingEnabled) {
    Strings::Assign(gClearedFile, fileName);
    gClearedLength = start + count;
    ClearNotebook();
  }
  return true;
}

bool SaveNotebook() {
  if (FileName[0] == 0) {
    Strings::Assign(FileName, Shell::ListTitle);
    Strings::Concat(FileName, ".txt");
  }
  return StoreNotebook(FileName);
}

bool SaveNotebookAs() {
  if (FileName[0] == 0) {
    Strings::Assign(FileName, Shell::ListTitle);
    Strings::Concat(FileName, ".txt");
  }
  if (!FileSelect::Select(FileName, "*.txt", 2, "SAVE Notebook AS:")) return false;
  return StoreNotebook(FileName);
}

bool StoreRange(IOBase::ByteFile& file, int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i) {
    char line[kFileLineLength + 1] = {};
    BufferText::Get(Shell::List, i, Strings::Str(line, kFileLineLength));
    const std::string utf8 = MacRoman::ToUtf8(Strings::View(Strings::CStr(line, kFileLineLength)));
    int32_t count = static_cast<int32_t>(utf8.size());
    if (!IOBytes::WriteLine(file, count, utf8.c_str())) return false;
  }
  return true;
}

bool AppendNotebook(IOBase::ByteFile& file, int32_t position, int32_t& length) {
  length = 0;
  TermIO::Flush();  // the partial line belongs to what is stored
  std::vector<char> text;
  if (!BuildText(text, false)) {
    Alert::OK("Appending notebook to file failed");
    return false;
  }
  int32_t count = static_cast<int32_t>(text.size());
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, position) ||
      (count > 0 && (!IOBytes::Write(file, count, text.data()) || count != static_cast<int32_t>(text.size())))) {
    Alert::IOError("Saving notebook failed:");
    return false;
  }
  length = count;
  MarkSaved();
  return true;
}

bool LoadNotebook(IOBase::ByteFile& file, int32_t position, int32_t length) {
  TermIO::Flush();
  EmptyToOneLine();
  gClearedFile[0] = 0;
  if (length <= 0) return false;
  // The length comes from the file: it must lie inside the file before a
  // block of that size is made (the buffer heap keeps its blocks).
  int32_t fileLength = 0;
  if (position < 0 || !IOBytes::GetLength(file, fileLength) ||
      static_cast<int64_t>(position) + length > static_cast<int64_t>(fileLength)) {
    Alert::OK("Loading notebook from file failed");
    return false;
  }
  Buffer::NamedBuffer temp = Buffer::Create("Load.tmp", Buffer::OrgBlock);
  void* block = nullptr;
  if (temp != nullptr) Buffer::AllocateBlock(temp, length, block);
  if (block == nullptr) {
    if (temp != nullptr) Buffer::Delete(temp);
    Alert::OK("Loading notebook from file failed");
    return false;
  }
  int32_t count = length;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, position) || !IOBytes::Read(file, count, block) ||
      count != length) {
    Buffer::Delete(temp);
    Alert::IOError("Loading notebook failed:");
    return false;
  }
  const bool ok = Load::BlockToText(static_cast<const char*>(block), length, Shell::List, kBundleLine, false);
  Buffer::Delete(temp);
  if (!ok) {
    Alert::OK("Loading notebook from file failed");
    return false;
  }
  MarkSaved();
  Update();
  return true;
}

bool Revert(Strings::CStr fileName, bool merge) {
  const int32_t shape = Mouse::GetCursorShape();
  Buffer::NamedBuffer temp = Buffer::Create("NotebookMerge", Buffer::OrgText);
  if (temp == nullptr) {
    Alert::OK("Unable to create temporary buffer.");
    return false;
  }
  Mouse::SetWaitCursor();
  if (LoadTextForPeople(fileName, temp) != 0) {
    Buffer::Delete(temp);
    Mouse::SetCursorShape(shape);
    return false;
  }
  TermIO::Flush();
  if (merge) {
    BufferText::Append(Shell::List, "");
    char line[300] = "Merged file: ";
    Strings::Concat(line, MergeName);
    BufferText::Append(Shell::List, line);
  } else {
    EmptyToOneLine();
    gClearedFile[0] = 0;  // the Notebook holds that file's text now
  }
  const int32_t count = BufferText::RecordCount(temp);
  for (int32_t i = 1; i <= count; ++i) {
    char line[kFileLineLength + 1] = {};
    BufferText::Get(temp, i, Strings::Str(line, kFileLineLength));
    BufferText::Append(Shell::List, Strings::CStr(line, kFileLineLength + 1));
  }
  Buffer::Delete(temp);
  if (!merge) MarkSaved();
  Update();
  Mouse::SetCursorShape(shape);
  return true;
}

bool HoldsUnsavedLines() {
  if (Shell::List == nullptr) return false;
  TermIO::Flush();
  // New lines are appended (which leaves the buffer's modified flag as it
  // is); edits and lines dropped at the maximum length set the flag.
  return BufferText::RecordCount(Shell::List) > gSavedLines || BufferText::GetModified(Shell::List);
}

std::vector<std::string> UnsavedLines() {
  std::vector<std::string> lines;
  if (!HoldsUnsavedLines()) return lines;
  const int32_t count = BufferText::RecordCount(Shell::List);
  // Lines dropped at the maximum length moved the saved ones up: then every
  // line is taken, rather than one lost.
  const int32_t first = gSavedLines < count ? gSavedLines + 1 : 1;
  for (int32_t i = first; i <= count; ++i) {
    const int32_t length = BufferText::RecordLength(Shell::List, i);
    std::vector<char> line(static_cast<size_t>(length) + 1, 0);
    BufferText::Get(Shell::List, i, Strings::Str(line.data(), length + 1));
    lines.emplace_back(line.data(), static_cast<size_t>(length));
  }
  return lines;
}

void AppendLines(const std::vector<std::string>& lines) {
  if (Shell::List == nullptr || lines.empty()) return;
  TermIO::Flush();
  for (const std::string& line : lines) BufferText::Append(Shell::List, Strings::CStr::Of(line));
  Update();
}

bool KeepNotebook(const std::vector<std::string>& folders, std::string& path) {
  path.clear();
  TermIO::Flush();
  std::vector<char> text;
  if (Shell::List == nullptr || !BuildText(text, true)) return false;
  // "Notebook kept 2026-12-10 14-38-28.txt", numbered on when taken.
  RealTime::DateTimeRecord now{};
  RealTime::SecondsToDateTime(RealTime::DateTimeSecs(), now);
  char stamp[40] = {};
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", static_cast<int>(now.year),
                static_cast<int>(now.month), static_cast<int>(now.day), static_cast<int>(now.hour),
                static_cast<int>(now.minute), static_cast<int>(now.second));
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string base = folder;
    if (base.back() != '/') base += '/';
    for (int32_t n = 1; n <= 100; ++n) {
      const std::string name =
          base + "Notebook kept " + stamp + (n > 1 ? " " + std::to_string(n) : std::string()) + ".txt";
      std::error_code ec;
      if (std::filesystem::exists(IOBase::HostPath(Strings::CStr::Of(name)), ec) || ec) continue;
      int32_t count = static_cast<int32_t>(text.size());
      if (!IOBytes::SaveFile(Strings::CStr::Of(name), nullptr, count, text.data()) ||
          count != static_cast<int32_t>(text.size())) {
        break;  // this folder takes no file: the next one
      }
      path = name;
      MarkSaved();
      return true;
    }
  }
  return false;
}

void InstallMenu(bool showNotebookItem, bool fileFormatItem) {
  if (Menu != 0) return;
  ModMenus::CreateMenu(Menu, "Notebook");
  if (Menu == 0) return;
  struct Entry {
    const char* text;
    int32_t* item;
    ModMenus::ItemProc proc;
  };
  std::vector<Entry> entries = {
      {"Save", &iSave, &SaveProc},
      {"Save As...", &iSaveAs, &SaveAsProc},
      {"Merge...", &iMerge, &Merge},
      {"Print...", &iPrint, &Print},
      {"-", nullptr, nullptr},
      {"Clear when Saved", &iClearEnable, &ClearWhenSaved},
      {"Clear", &iClear, &ClearNotebook},
      {"Set Length...", &iLength, &SetNotebookLength},
      {"Line Numbers", &iLineNumbers, &ShowLineNumber},
      {"-", nullptr, nullptr},
      {"Font Size...", &iFont, &SetNotebookFont},
  };
  if (fileFormatItem) entries.push_back({"File Format", &iFormat, nullptr});
  entries.push_back({"-", nullptr, nullptr});
  entries.push_back({"Zoom In", &iZoomIn, &EditMenus::ZoomIn});
  entries.push_back({"Zoom Out", &iZoomOut, &EditMenus::ZoomOut});
  if (showNotebookItem) entries.push_back({"Show Notebook", &iOpen, &DoOpen});
  for (const Entry& e : entries) {
    ModMenus::AppendItem(Menu, Strings::CStr::Z(e.text));
    const int32_t n = ModMenus::CountItems(Menu);
    if (e.item != nullptr) *e.item = n;
    if (e.proc != nullptr) ModMenus::SetItemProc(Menu, n, e.proc);
  }
  ModMenus::AppendMenu(Menu);
  UpdateMenu();
  ModMenus::AdjustMenus(true);
}

void UpdateMenu() {
  if (Menu == 0) return;
  ModMenus::CheckItem(Menu, iClearEnable, ClearingEnabled);
  ModMenus::CheckItem(Menu, iLineNumbers, EditState::ShowLineNumbers);
  char text[80] = "Set Length... (";
  Decode::Integer(GetMaxLength(), text, 0);
  Strings::Concat(text, ")");
  ModMenus::SetItemText(Menu, iLength, text);
}

void CreateMenu() { EditMenus::CreateAndAppend(); }

void EnableEditMenus(bool on) {
  const int32_t edit = ModMenus::EditMenu;
  if (on && edit != 0) {
    for (int32_t i = 1; i <= ModMenus::CountItems(edit); ++i) ModMenus::EnableItem(edit, i, true);
    ModMenus::SetItemProc(edit, 4, &EditMenus::DoCopy);
    ModMenus::SetItemProc(edit, 5, &EditMenus::DoPaste);
  }
  ModMenus::AdjustMenus(true);
}

void SetItemProc(int32_t item, ModMenus::ItemProc proc) { ModMenus::SetItemProc(Menu, item, proc); }

void Merge() {
  if (!FileSelect::Select(MergeName, "*.*", 1, "Merge to Notebook:")) return;
  if (!Revert(MergeName, true)) Alert::IOError("Merge failed");
}

void ClearWhenSaved() {
  ClearingEnabled = !ClearingEnabled;
  UpdateMenu();
}

void SetNotebookLength() {
  const int32_t current = GetMaxLength();
  int32_t lines = Alert::Number("Maximal Lines in Notebook:", current);
  if (lines == current) return;
  if (lines < 100) lines = 100;
  if (lines > 100000) lines = 100000;
  SetMaxLength(lines);
}

void ShowLineNumber() {
  EditState::ShowLineNumbers = !EditState::ShowLineNumbers;
  EditState::MessageActive = false;
  if (EditState::EditBuffer != nullptr && EditState::Console != nullptr) EditDisplay::RestoreLastLine();
  UpdateMenu();
}

void SetNotebookFont() {
  if (Window == nullptr) return;
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(Window, p);
  // Window fonts run from 6 to 48 points (as window parameters kept on the
  // screen): a size of 0 or of hundreds of points leaves no text row.
  const int32_t size = Alert::Number("Notebook Font Size:", p.fontSize);
  p.fontSize = static_cast<int16_t>(std::clamp(size, 6, 48));
  ModWindow::SetWindowParameters(Window, p);
  if (Terminal != nullptr) ANSITerm::SetSize(Terminal);
  Update();
}

void InitModule() {
  Window = nullptr;
  Terminal = nullptr;
  Menu = 0;
  iSave = iSaveAs = iMerge = iPrint = iClearEnable = iClear = iLength = iLineNumbers = iFont = iFormat = 0;
  iZoomIn = iZoomOut = iOpen = 0;
  Visible = false;
  InPollLoop = false;
  FileName[0] = 0;
  MergeName[0] = 0;
  ActiveLines = 0;
  gClearedFile[0] = 0;
  gClearedLength = 0;
}

void Shutdown() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ANSIBase::ModuleInit();
  IOFiles::ModuleInit();
  ModMenus::ModuleInit();
  ModWindow::ModuleInit();
  Alert::ModuleInit();
  ANSITerm::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  Decode::ModuleInit();
  EditDisplay::ModuleInit();
  EditKeys::ModuleInit();
  EditMenus::ModuleInit();
  Editor::ModuleInit();
  EditState::ModuleInit();
  EditUtility::ModuleInit();
  FileSelect::ModuleInit();
  IOBytes::ModuleInit();
  LineEditor::ModuleInit();
  Load::ModuleInit();
  MacEnv::ModuleInit();
  ModDialog::ModuleInit();
  Mouse::ModuleInit();
  RealTime::ModuleInit();
  Shell::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace TermWindow
