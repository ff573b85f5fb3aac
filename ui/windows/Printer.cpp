// Printing; see Printer.h.
#include "ui/windows/Printer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "base/Decode.h"
#include "base/Encode.h"
#include "base/EncodeNext.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/windows/Alert.h"
#include "ui/windows/DialogUtils.h"
#include "ui/windows/EditState.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace Printer {

// Prints text buffers through the toolkit's print session and holds the page settings with their
// dialog. One job record, MainJob, is shared by nearly every procedure and carries the session,
// page format, print settings and open page. NewJob (with dialogs) or NewQuietJob (with an output
// path) must come first. StartPage then opens the document and its first page, NewPage goes on to
// the next, ClosePage ends the document and CloseJob releases the session. PrintRange drives that
// sequence and lets PrintPage advance a line and column position from page to page.
PrinterSettings Defaults;
bool MarginsSet = false;
PrintJob* MainJob = nullptr;
// Used when no QuietPath procedure is set or it answers an empty path.
std::string QuietOutput = "Torvane.pdf";
QuietPathProc QuietPath = nullptr;
// Nil counts as dialogs allowed, so PrintsQuietly is then FALSE.
DialogsAllowedProc DialogsAllowed = nullptr;

namespace {

using Status = ToolkitTypes::Status;
// ResolutionSet takes this status as success and stays at a scale of 1.
constexpr Status kNotImplemented = -30873;
// In dots per inch. With 72 units to the inch this cap gives a scale of 288 / 72 = 4.
constexpr int32_t kMaxResolution = 288;
// The longest line text handled, in characters. LineText's buffer has one more for the terminating
// zero, and PrintPage limits its cut to this.
constexpr int32_t kMaxLine = 256;

// Shows the arrow for as long as the object lives. The member initializer runs before the
// constructor's body, so shape holds the cursor from before the arrow; the destructor brings it
// back on every way out of the scope.
struct ArrowWhileUp {
  int32_t shape = Mouse::GetCursorShape();
  ArrowWhileUp() { Mouse::SetArrowCursor(); }
  ~ArrowWhileUp() { Mouse::SetCursorShape(shape); }
};

void ReportStep(Status status, const char* step) {
  char text[128] = "Error (";
  Decode::Integer(status, text, 0);
  Strings::Concat(text, ") ");
  Strings::Concat(text, Strings::CStr::Z(step));
  Alert::Beep();
  Alert::OK(text);
}

// Makes the job record inside a block of a named buffer of its own. MainJob is set last, so after
// a failure it still has its old value.
bool CreateJob() {
  char name[32] = {};
  for (int32_t n = 0;; ++n) {
    // The numbers 0 to 98 are tried; with all of these names in use there is no job.
    if (n >= 99) return false;
    Strings::Assign(name, "PrintJob");
    Decode::Integer(n, name, 0);
    if (Buffer::Lookup(name) == nullptr) break;
  }
  Buffer::NamedBuffer buffer = Buffer::Create(name, Buffer::OrgBlock);
  if (buffer == nullptr) return false;
  void* block = nullptr;
  Buffer::AllocateBlock(buffer, static_cast<int32_t>(sizeof(PrintJob)), block);
  // Without its block the buffer is of no use, so it is deleted rather than left behind under its
  // name.
  if (block == nullptr) {
    Buffer::Delete(buffer);
    return false;
  }
  // The block is raw memory: placement new runs the record's initializers, on which the nil and
  // FALSE tests of the other procedures rely.
  PrintJob* job = new (block) PrintJob();
  Strings::Assign(job->Name, name);
  job->Buffer = buffer;
  MainJob = job;
  return true;
}

// Creates whatever the job lacks and keeps the rest, so it can be called before each print.
// CloseJob releases the session but leaves the page format, so a later job usually needs a new
// session with the old format. Each failure is reported here, and a page format that failed is
// released and set to nil for the next try to begin afresh.
bool InitializePrinter() {
  if (MainJob == nullptr && !CreateJob()) return false;
  CheckSettings();
  PrintJob& job = *MainJob;
  Status status = 0;
  if (job.Session == nullptr && (status = ToolkitPrint::CreateSession(job.Session)) != 0) {
    job.Session = nullptr;
    ReportStep(status, "creating print session.");
    return false;
  }
  if (job.PageFormat == nullptr) {
    if ((status = ToolkitPrint::CreatePageFormat(job.PageFormat)) != 0) {
      job.PageFormat = nullptr;
      ReportStep(status, "creating page format.");
      return false;
    }
    if ((status = ToolkitPrint::SessionDefaultPageFormat(job.Session, job.PageFormat)) != 0) {
      ToolkitPrint::Release(job.PageFormat);
      job.PageFormat = nullptr;
      ReportStep(status, "setting default page format.");
      return false;
    }
  }
  bool changed = false;
  // Done on each call, not just for a new format: a format kept from an earlier job meets a new
  // session here.
  if ((status = ToolkitPrint::SessionValidatePageFormat(job.Session, job.PageFormat, changed)) != 0) {
    ToolkitPrint::Release(job.PageFormat);
    job.PageFormat = nullptr;
    ReportStep(status, "page format validation failed.");
    return false;
  }
  // The user accepted a format that has since been altered, so the page setup has to be confirmed
  // again.
  if (changed) {
    job.PageSetUp = false;
    job.PrintAccepted = false;
  }
  return true;
}

// Needs the session and page format from InitializePrinter. On a cancel or an error it closes the
// job, so after FALSE the session is gone and InitializePrinter must run again.
bool CallPageSetupDialog() {
  PrintJob& job = *MainJob;
  bool accepted = false;
  Status status = 0;
  // An unattended run has nobody to answer the printing dialogs: they
  // count as cancelled, as its file choosers do.
  if (!Alert::Unattended) {
    ArrowWhileUp arrow;
    status = ToolkitPrint::SessionPageSetupDialog(job.Session, job.PageFormat, accepted);
  }
  // An accepted dialog that also returned an error counts as refused.
  job.PageSetUp = accepted && status == 0;
  if (!job.PageSetUp) (void)CloseJob();  // nothing was printed: the job only lets its references go
  return job.PageSetUp;
}

// Asks for the page setup until it has been accepted once, then shows the print dialog for each
// job. Every FALSE leaves the session released, which StartPage recognizes by its nil reference.
bool JobDialog() {
  PrintJob& job = *MainJob;
  if (!job.PageSetUp) {
    job.PrintAccepted = false;
    if (!CallPageSetupDialog()) return false;
  }
  if (job.PrintSettings == nullptr) {
    const Status status = ToolkitPrint::CreatePrintSettings(job.PrintSettings);
    if (status != 0) {
      job.PrintSettings = nullptr;
      ToolkitPrint::Release(job.Session);
      job.Session = nullptr;
      ReportStep(status, "creating print settings.");
      return false;
    }
  }
  // the session and the settings exist here: only nil references fail
  (void)ToolkitPrint::SessionDefaultPrintSettings(job.Session, job.PrintSettings);
  bool accepted = false;
  Status status = 0;
  if (!Alert::Unattended) {
    ArrowWhileUp arrow;
    status = ToolkitPrint::SessionPrintDialog(job.Session, job.PrintSettings, job.PageFormat, accepted);
  }
  job.PrintAccepted = accepted && status == 0;
  if (!job.PrintAccepted) (void)CloseJob();  // nothing was printed: the job only lets its references go
  return job.PrintAccepted;
}

// Sets the page format to the printer's resolution, within the cap, and derives the whole-number
// drawing scale from it. A printer at 600 becomes 288 and gives 4; one at 100 gives 1.39, rounded
// to 1. The format is validated again after the change and read back, because validation may alter
// it.
bool ResolutionSet() {
  PrintJob& job = *MainJob;
  job.Resolution = 1;
  uint32_t count = 0;
  // a failure leaves count 0: the resolution asked for next is then 1, and its own failure is answered
  (void)ToolkitPrint::PrinterResolutionCount(job.Session, count);
  ToolkitPrint::Resolution res;
  // Asks for the last of the counted resolutions.
  const Status status = ToolkitPrint::PrinterResolution(job.Session, count > 0 ? count : 1, res);
  if (status == kNotImplemented) return true;
  if (status != 0) return false;
  // Each axis is capped by itself: 600 by 144 becomes 288 by 144. The scale below follows the
  // horizontal value.
  if (res.hRes > kMaxResolution) res.hRes = kMaxResolution;
  if (res.vRes > kMaxResolution) res.vRes = kMaxResolution;
  if (ToolkitPrint::SetResolution(job.PageFormat, res) != 0) return false;
  bool changed = false;
  if (ToolkitPrint::SessionValidatePageFormat(job.Session, job.PageFormat, changed) != 0) return false;
  (void)ToolkitPrint::GetResolution(job.PageFormat, res);  // the format was validated above: only nil fails
  job.Resolution = static_cast<int32_t>(std::lround(res.hRes / 72.0));
  // A resolution under 36 would round to 0, which is no usable scale.
  if (job.Resolution < 1) job.Resolution = 1;
  return true;
}

// Begins a page unless one is open, so StartPage may call it with a page already begun. A session
// already in error gets no further page.
bool OpenPage() {
  PrintJob& job = *MainJob;
  if (ToolkitPrint::SessionError(job.Session) != 0) return false;
  if (!job.PageOpen) job.PageOpen = ToolkitPrint::SessionBeginPage(job.Session, job.PageFormat) == 0;
  return job.PageOpen;
}

void EndPage() {
  PrintJob& job = *MainJob;
  // a page that cannot be ended leaves the document in error, which ending it finds and reports
  if (job.PageOpen) (void)ToolkitPrint::SessionEndPage(job.Session);
  // Cleared even when ending failed, so that the page is not ended twice. The port goes too, since
  // ContextActive fetches one for each page.
  job.PageOpen = false;
  job.Port = nullptr;
}

// Gives the port to a window, its following siblings and all their descendants. The loop takes the
// siblings and the recursion the children, so the depth is that of the nesting.
void SetTreePort(Graphics::GraphicsWindow* w, ToolkitDraw::PortRef port) {
  for (; w != nullptr; w = w->nextSibling) {
    w->port = port;
    SetTreePort(w->firstChild, port);
  }
}

// Fetches the open page's drawing port and makes it current, for the page window's whole tree as
// well. The tree outlives a page, so without this after each page begin it would still draw into
// the previous page's port.
bool ContextActive() {
  PrintJob& job = *MainJob;
  ToolkitDraw::PortRef port = nullptr;
  if (ToolkitPrint::SessionGetGraphicsContext(job.Session, port) != 0 || port == nullptr) return false;
  job.Port = port;
  if (job.PageWindow != nullptr) {
    // The root is set by itself and the walk starts at its first child, so that siblings of the
    // root are not touched.
    job.PageWindow->port = port;
    SetTreePort(job.PageWindow->firstChild, port);
  }
  ToolkitDraw::SetPort(port);
  return true;
}

// Needs the page window. Runs after each page begin, so every page starts from the default drawing
// state and not from what the last one left.
void InitContext() {
  Graphics::GraphicsWindow* w = MainJob->PageWindow;
  Graphics::SetDefaultState(w);
  // the printer device cannot fail: only a picture device writes a file
  (void)Graphics::SetOutputDevice(w, Graphics::DevicePrinter, nullptr);
}

// PageWindow is the root inside WindowRecord, so both are cleared together.
void FreePageWindow() {
  PrintJob& job = *MainJob;
  if (job.WindowRecord != nullptr) Graphics::DisposeProgramWindow(job.WindowRecord);
  job.WindowRecord = nullptr;
  job.PageWindow = nullptr;
}

// FALSE when the document could not be written whole.
[[nodiscard]] bool Cleanup() {
  // The order matters: the window goes while the port it refers to still exists, then the page is
  // ended, and last the document that contains it.
  FreePageWindow();
  EndPage();
  PrintJob& job = *MainJob;
  bool ended = true;
  if (job.DocumentOpen) ended = ToolkitPrint::SessionEndDocument(job.Session) == 0;
  // Cleared whether or not the ending worked, so a second call does not end the document again and
  // answers TRUE.
  job.DocumentOpen = false;
  return ended;
}

// The text of a line from `column` (1-based) on, cut before `lastColumn`
// (0-based, -1: the whole line) when it is the range's last line.
std::string LineText(BufferText::TextBuffer buffer, int32_t line, int32_t column, int32_t cutAt) {
  char text[kMaxLine + 1] = {};
  BufferText::Get(buffer, line, text);
  std::string s(text, strnlen(text, sizeof text));
  // Cut before the front is removed, because cutAt counts from the start of the line. For
  // "abcdefgh" with column 3 and cutAt 5 this leaves "abcde", then "cde".
  if (cutAt >= 0 && static_cast<int32_t>(s.size()) > cutAt) s.resize(static_cast<size_t>(cutAt));
  // A column beyond the end of the text gives an empty string.
  if (column > 1) s.erase(0, std::min(s.size(), static_cast<size_t>(column - 1)));
  return s;
}

// Measures the first n characters in the font of the current port, so the port and font must be
// set before.
int32_t Width(const std::string& s, size_t n) {
  return ToolkitDraw::TextWidth(s.data(), 0, static_cast<int32_t>(std::min(n, s.size())));
}

}  // namespace

void Initialize() {
  if (MainJob != nullptr) {
    // A job of an earlier start: let its printing-service references go.
    (void)CloseJob();  // a job of an earlier start: its document was ended then
    // CloseJob keeps the page format for a later job, so it has to be released separately before
    // the record is let go.
    if (MainJob->PageFormat != nullptr) ToolkitPrint::Release(MainJob->PageFormat);
    MainJob->PageFormat = nullptr;
  }
  MainJob = nullptr;
  MarginsSet = false;
  Defaults = PrinterSettings{};
  Defaults.TextFont = Graphics::Courier;
}

// Brings the text size to at least 4. Sizes 1 to 3 are raised to 4 and the other settings stay; a
// size of 0 or less means that nothing was set, and all settings are replaced, margins and
// wrapping included.
void CheckSettings() {
  if (Defaults.TextSize >= 4) return;
  if (Defaults.TextSize >= 1) {
    Defaults.TextSize = 4;
    return;
  }
  // The values go by position, so they must follow the order of PrinterSettings' fields.
  Defaults = PrinterSettings{0.08, 0.08, 0.125, 0.1, 12, 22, true};
}

// JobDialog uses MainJob and its session without a test; it runs after InitializePrinter has
// provided both.
bool NewJob() { return InitializePrinter() && JobDialog(); }

bool PrintsQuietly() { return DialogsAllowed != nullptr && !DialogsAllowed(); }

// Finds a file name that is not in use yet. With "out.pdf" present it tries "out-2.pdf",
// "out-3.pdf" and so on; the number goes between the stem and the extension.
std::string NextQuietFile() {
  std::string path = QuietPath != nullptr ? QuietPath() : std::string();
  if (path.empty()) path = QuietOutput;
  std::error_code error;
  // The form with an error code answers FALSE instead of throwing when the path cannot be
  // examined.
  if (!std::filesystem::exists(path, error)) return path;
  const std::filesystem::path first(path);
  const std::filesystem::path stem = first.parent_path() / first.stem();
  const std::string extension = first.extension().string();
  for (int32_t n = 2; n <= 99999; ++n) {
    const std::string numbered = stem.string() + "-" + std::to_string(n) + extension;
    if (!std::filesystem::exists(numbered, error)) return numbered;
  }
  return std::string();  // no free name: the job fails rather than replace one
}

// The counterpart of NewJob without dialogs: default print settings plus an output path take the
// place of the print dialog. The file name is chosen here, before the document begins.
bool NewQuietJob() {
  if (!InitializePrinter()) return false;
  PrintJob& job = *MainJob;
  if (job.PrintSettings == nullptr) {
    const Status status = ToolkitPrint::CreatePrintSettings(job.PrintSettings);
    if (status != 0) {
      job.PrintSettings = nullptr;
      ReportStep(status, "creating print settings.");
      return false;
    }
  }
  // the session and the settings exist here: only nil references fail
  (void)ToolkitPrint::SessionDefaultPrintSettings(job.Session, job.PrintSettings);
  (void)ToolkitPrint::SetOutputPath(job.PrintSettings, NextQuietFile());  // the settings exist: only nil fails
  job.PrintAccepted = true;
  return true;
}

void PageSetupDialog() {
  if (!InitializePrinter()) return;
  // A refused dialog has closed the job itself. After an accepted one the page format and
  // PageSetUp outlive the closing, so the next NewJob goes straight to the print dialog unless
  // validation changes the format.
  if (CallPageSetupDialog()) (void)CloseJob();  // nothing was printed: the job only lets its references go
}

// Ends what is open and releases the print settings and session; the record, page format and
// PageSetUp stay for the next job. FALSE means that the document could not be ended properly.
// Calling it again is harmless but answers TRUE, so the first answer is the one to keep.
bool CloseJob() {
  if (MainJob == nullptr) return true;
  PrintJob& job = *MainJob;
  bool ended = true;
  // The document must end before the session it belongs to is released below.
  if (job.PageOpen || job.DocumentOpen || job.PageWindow != nullptr) ended = Cleanup();
  job.PrintAccepted = false;
  if (job.PrintSettings != nullptr) ToolkitPrint::Release(job.PrintSettings);
  job.PrintSettings = nullptr;
  if (job.Session != nullptr) ToolkitPrint::Release(job.Session);
  job.Session = nullptr;
  return ended;
}

// Opens the document and its page, makes the page window and prepares it for drawing. Each step
// runs if all before it succeeded; after a failure Cleanup undoes what was begun, while the
// session remains until CloseJob.
bool StartPage(Graphics::GraphicsWindow* onScreen) {
  if (MainJob == nullptr || MainJob->Session == nullptr) return false;
  PrintJob& job = *MainJob;
  // Comes before the document begins, because it alters the page format which the document and
  // page are begun with.
  bool ok = ResolutionSet();
  if (ok && !job.DocumentOpen) {
    job.DocumentOpen = ToolkitPrint::SessionBeginDocument(job.Session, job.PrintSettings, job.PageFormat) == 0;
    ok = job.DocumentOpen;
  }
  ok = ok && OpenPage();
  ToolkitDraw::PortRef port = nullptr;
  ok = ok && ToolkitPrint::SessionGetGraphicsContext(job.Session, port) == 0 && port != nullptr;
  // The window is made once and serves all pages of the document; ContextActive moves it to each
  // new port.
  if (ok && job.WindowRecord == nullptr) {
    job.WindowRecord = Graphics::NewProgramWindow(nullptr, port, job.Resolution);
    ok = job.WindowRecord != nullptr;
    if (ok) {
      job.PageWindow = job.WindowRecord->root;
      if (onScreen != nullptr && onScreen->programWindow != nullptr)
        job.WindowRecord->colorDepth = onScreen->programWindow->colorDepth;
    }
  }
  ok = ok && ContextActive();
  if (!ok) {
    (void)Cleanup();  // the failed start is what the caller reports; this only ends what was begun
    return false;
  }
  InitContext();
  return true;
}

// Ends the page and begins the next in the same document with the same window. On FALSE the
// document is still open, and the caller has to call ClosePage.
bool NewPage() {
  if (MainJob == nullptr || MainJob->PageWindow == nullptr) return false;
  EndPage();
  if (!OpenPage() || !ContextActive()) return false;
  InitContext();
  return true;
}

// Ends the whole document and disposes of the page window, not just the page. Use NewPage to go on
// to another page.
bool ClosePage() {
  if (MainJob == nullptr) return true;
  return Cleanup();
}

// Nil whenever no page is open, even if the window still exists.
Graphics::GraphicsWindow* PageWindow() {
  if (MainJob == nullptr || !MainJob->PageOpen) return nullptr;
  return MainJob->PageWindow;
}

// Fills one page from line and column (1-based) on and moves both to the first text not printed,
// so the caller repeats it until line passes lastLine. TRUE means that the position advanced.
// FALSE means that nothing was printed: the page holds no line, or the range is empty. Every exit
// after SetPort must call EndPort to restore the saved port.
bool PrintPage(Graphics::GraphicsWindow* window, BufferText::TextBuffer buffer, int32_t& line, int32_t& column,
               int32_t lastLine, int32_t lastColumn, int32_t font, int32_t size) {
  if (window == nullptr || buffer == nullptr) return false;
  Graphics::PortSave save;
  if (!Graphics::SetPort(window, save)) return false;
  ToolkitDraw::TextFont(static_cast<int16_t>(font));
  ToolkitDraw::TextSize(static_cast<int16_t>(size));
  ToolkitDraw::TextFace(0);
  ToolkitDraw::FontInfo info;
  ToolkitDraw::GetFontInfo(info);
  const int32_t lineHeight = info.ascent + info.descent;
  const int32_t height = window->bottom - window->top;
  const int32_t width = window->right - window->left;
  // One line fewer than would fit. With height 500 and line height 12 this is 41 - 1 = 40; the
  // last baseline then lies at 480, leaving room for descenders.
  const int32_t perPage = lineHeight > 0 ? height / lineHeight - 1 : 0;
  const int32_t count = BufferText::RecordCount(buffer);
  if (perPage < 1 || count == 0 || line > count || line > lastLine || lastLine < 1) {
    Graphics::EndPort(window, save);
    return false;
  }
  // lastColumn is exclusive: 6 gives a cut of 5, so columns 1 to 5 of the last line are printed.
  int32_t cut = lastColumn - 1;
  if (cut < 0) cut = 0;
  if (cut > kMaxLine) cut = kMaxLine;
  if (column < 1) column = 1;
  if (line < 1) line = 1;
  int32_t printed = 0;
  int32_t y = window->top;
  auto printLine = [&](const std::string& text) {
    // y is a baseline, so it moves down before drawing; the first line would otherwise stand above
    // the window's top.
    y += lineHeight;
    ToolkitDraw::MoveTo(static_cast<int16_t>(window->left), static_cast<int16_t>(y));
    if (!text.empty()) ToolkitDraw::DrawText(text.data(), 0, static_cast<int32_t>(text.size()));
    ++printed;
  };
  while (line <= lastLine && line <= count && printed < perPage) {
    std::string text = LineText(buffer, line, column, line == lastLine ? cut : -1);
    // Character 12 is the form feed: it ends the page when it comes first in the remaining text.
    // The position moves past it, or the next page would end at once too. For a form feed before
    // "Title" at column 1, column becomes 2 and the next page begins with "Title".
    if (!text.empty() && text[0] == 12) {
      if (text.size() > 1) {
        ++column;
      } else {
        ++line;
        column = 1;
      }
      Graphics::EndPort(window, save);
      return true;
    }
    // Without wrapping a long line is drawn in one piece, whatever its width.
    if (text.empty() || !Defaults.Wrap || Width(text, text.size()) <= width) {
      printLine(text);
    } else {
      int32_t usedOfLine = 0;
      while (!text.empty()) {
        size_t k = 0;
        for (size_t n = text.size(); n > 2; --n) {
          if (text[n - 1] == ' ' && Width(text, n) <= width) {
            k = n;
            break;
          }
        }
        if (k == 0) {
          // With no space to break at, the piece takes at least two characters, or the one that is
          // left, even if they are too wide. The loop thus gets shorter text each time and ends in
          // the narrowest window.
          k = text.size() < 2 ? text.size() : 2;
          while (k < text.size() && Width(text, k + 1) <= width) ++k;
        }
        printLine(text.substr(0, k));
        usedOfLine += static_cast<int32_t>(k);
        text.erase(0, k);
        // The page is full in the middle of a line: column skips the pieces already printed. After
        // two pieces of 40 characters from column 1 it is 81. When no text is left, the line ends
        // normally below.
        if (printed >= perPage && !text.empty()) {
          column += usedOfLine;
          Graphics::EndPort(window, save);
          return true;
        }
      }
    }
    ++line;
    column = 1;
  }
  Graphics::EndPort(window, save);
  return true;
}

// A print whose document could not be written whole (a full disk, a
// folder that cannot be written) says so, never ends as if printed: an
// alert when somebody may answer one, else a Notebook line.
void ReportPrintError() {
  if (PrintsQuietly()) TermIO::WriteAlertLine("Error while printing.");
  else Alert::OK("Error while printing.");
}

// Prints the range over as many pages as it needs and closes the job at the end. NewJob or
// NewQuietJob must have succeeded before, since StartPage needs the session. An empty range
// answers TRUE without opening a document.
bool PrintRange(BufferText::TextBuffer buffer, int32_t firstLine, int32_t firstColumn, int32_t lastLine,
                int32_t lastColumn, int32_t font, int32_t size) {
  if (MainJob == nullptr || buffer == nullptr) return false;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  if (Buffer::GetOrganization(buffer) != Buffer::OrgText) {
    Alert::OK("Only text buffers can be printed.");
    return false;
  }
  const int32_t count = BufferText::RecordCount(buffer);
  // Callers may pass a huge last line to mean the end of the buffer, as PrintBuffer does.
  if (lastLine > count) lastLine = count;
  if (count == 0 || firstLine > lastLine || lastLine < 1) return true;  // nothing to print, nothing failed
  if (!StartPage(EditState::Window)) {
    ReportPrintError();
    ToolkitDraw::SetPort(saved);
    return false;
  }
  Graphics::GraphicsWindow* page = MainJob->PageWindow;
  const ToolkitTypes::Rect bounds = MainJob->Port != nullptr ? MainJob->Port->bounds : ToolkitTypes::Rect{};
  if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) {
    Alert::OK("Printer port is NIL!");
    (void)ClosePage();  // the port failure is reported above
    (void)CloseJob();  // the port failure is reported above
    ToolkitDraw::SetPort(saved);
    return false;
  }
  const int32_t h = std::abs(bounds.bottom - bounds.top), w = std::abs(bounds.right - bounds.left);
  // The margins are fractions of the page, not distances: a margin of 0.125 on a page 800 wide
  // puts the left edge at 100, or the right edge at 700.
  Graphics::ResizeWindowInt(page, static_cast<int32_t>(bounds.left + Defaults.LeftMargin * w),
                            static_cast<int32_t>(bounds.top + Defaults.TopMargin * h),
                            static_cast<int32_t>(bounds.right - Defaults.RightMargin * w),
                            static_cast<int32_t>(bounds.bottom - Defaults.BottomMargin * h));
  int32_t line = firstLine, column = firstColumn;
  bool first = true, whole = true, tooSmall = false;
  while (line <= lastLine) {
    // StartPage has opened the first page, so a new one is needed from the second round on.
    if (!first && !NewPage()) {
      whole = false;
      break;
    }
    first = false;
    if (!PrintPage(page, buffer, line, column, lastLine, lastColumn, font, size)) {
      Alert::OK("Page too small for the text size.");
      tooSmall = true;
      break;
    }
  }
  // The calls stand on the left of && so that they run even when whole is already FALSE; the other
  // way round the document and job would stay open.
  whole = ClosePage() && whole;
  whole = CloseJob() && whole;
  if (!whole) ReportPrintError();
  ToolkitDraw::SetPort(saved);
  // A page that is too small had its own alert above, so it only changes the answer here.
  return whole && !tooSmall;
}

bool PrintBuffer(BufferText::TextBuffer buffer, int32_t font, int32_t size) {
  // The two maximal values are brought down to the record count in PrintRange and to kMaxLine in
  // PrintPage.
  return PrintRange(buffer, 1, 1, 2147483647, 2147483647, font, size);
}

namespace {

// Reads one field: TRUE when empty (value kept) or valid (stored). The
// integers (a text size, rows and columns) go to 16-bit fields: a font size
// and the exports' stored page layout. The whole text is the number: digits
// with anything but blanks behind them ("14abc", "1,5", "1.5") are refused
// like a word, not read as the digits in front.
bool ReadInt(ToolkitDialogs::DialogRef d, int16_t item, int32_t& value) {
  const std::string text = ToolkitDialogs::GetDialogItemString(d, item);
  if (text.empty()) return true;
  const Strings::CStr t = Strings::CStr::Of(text);
  const auto length = static_cast<int32_t>(text.size());
  int32_t pos = 0;
  int32_t v = 0;
  if (!EncodeNext::Integer(t, pos, v)) return false;
  while (pos < length && (text[static_cast<size_t>(pos)] == ' ' || text[static_cast<size_t>(pos)] == '\t')) ++pos;
  // Accepts 1 to 32767 with blanks behind: "12 " is valid, "0" and "40000" are not.
  if (pos < length || v <= 0 || v > 32767) return false;
  value = v;
  return true;
}

bool ReadReal(ToolkitDialogs::DialogRef d, int16_t item, double& value) {
  const std::string text = ToolkitDialogs::GetDialogItemString(d, item);
  if (text.empty()) return true;
  double v = 0;
  // Zero is allowed here, unlike in ReadInt. The test is written as !(v >= 0) so that it refuses a
  // NaN as well as negative numbers.
  if (Encode::Engineering(Strings::CStr::Of(text), v) != -1 || !(v >= 0) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

void ShowReal(ToolkitDialogs::DialogRef d, int16_t item, double value) {
  char text[32] = {};
  Decode::Fixed(value, text, 6, 3);
  Strings::Trim(text, ' ');
  ToolkitDialogs::SetDialogItemText(d, item, text);
}

void ShowInt(ToolkitDialogs::DialogRef d, int16_t item, int32_t value) {
  char text[16] = {};
  Decode::Integer(value, text, 0);
  ToolkitDialogs::SetDialogItemText(d, item, text);
}

void ShowFontName(ToolkitDialogs::DialogRef d, int32_t font) {
  char name[64] = {};
  Graphics::GetFontName(font, name);
  ToolkitDialogs::SetDialogItemText(d, 10, name);
}

// Lets the user pick a font from a temporary pop-up menu at the font name's item. The font changes
// if an item was chosen; the name is shown again either way.
void ChooseFont(ToolkitDialogs::DialogRef d, int32_t& font) {
  constexpr int16_t kFontMenu = 2099;
  ToolkitMenus::MenuRef menu = ToolkitMenus::NewMenu(kFontMenu, "Fonts");
  if (menu == nullptr) return;
  ToolkitMenus::AppendFontItems(menu);
  ToolkitMenus::InsertMenu(menu, ToolkitMenus::hierMenu);
  const int16_t n = ToolkitMenus::CountMenuItems(menu);
  char current[64] = {};
  Graphics::GetFontName(font, current);
  // Stays at the first item when the current font is not in the menu.
  int16_t checked = 1;
  for (int16_t i = 1; i <= n; ++i) {
    char name[64] = {};
    ToolkitMenus::GetMenuItemText(menu, i, name, sizeof name);
    if (std::strcmp(name, current) == 0) checked = i;
  }
  ToolkitMenus::CheckMenuItem(menu, checked, true);
  int16_t kind = 0;
  ToolkitControls::Control* control = nullptr;
  ToolkitTypes::Rect box{};
  ToolkitDialogs::GetDialogItem(d, 10, kind, control, box);
  // The item's box is local to the dialog window, while the pop-up wants a global position; the
  // dialog's port has to be current for the conversion.
  ToolkitTypes::Point where{box.top, box.left};
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(ToolkitDialogs::GetDialogWindow(d)));
  ToolkitDraw::LocalToGlobal(where);
  ToolkitDraw::SetPort(saved);
  const int32_t choice = ToolkitMenus::PopUpMenuSelect(menu, where.v, where.h, checked);
  // The item number is the low half of the result; a result of 0 means that nothing was chosen.
  const int16_t item = static_cast<int16_t>(choice & 0xFFFF);
  if (choice != 0 && item >= 1) {
    char name[64] = {};
    ToolkitMenus::GetMenuItemText(menu, item, name, sizeof name);
    font = Graphics::GetFont(name);
  }
  // The menu is taken out of the menu list before it is disposed of, so the list does not keep a
  // reference to it.
  ToolkitMenus::DeleteMenu(kFontMenu);
  ToolkitMenus::DisposeMenu(menu);
  ShowFontName(d, font);
}

}  // namespace

// Runs the settings dialog and answers TRUE for OK. It works directly on the caller's variables
// while the dialog is up, so Cancel has to copy the saved values back.
bool GetSettings(bool showRowsColumns, bool showAnalysisHeight, Strings::CStr label1, Strings::CStr label2,
                 bool& check1, bool& check2, int32_t& rows, int32_t& columns, int32_t& font, int32_t& size,
                 double& left, double& right, double& top, double& bottom, double& analysisHeight) {
  // The templates are 2003 for the plain dialog, 2004 with the analysis height, 2005 with rows and
  // columns, and 2006 with both.
  const int16_t templateId = static_cast<int16_t>((showRowsColumns ? 2005 : 2003) + (showAnalysisHeight ? 1 : 0));
  // Rows and columns take items 20 and 22, which moves the height field from 20 to 24.
  const int16_t heightItem = showRowsColumns ? 24 : 20;
  // The values as they were, for Cancel.
  const bool c1 = check1, c2 = check2;
  const int32_t r0 = rows, col0 = columns, f0 = font, s0 = size;
  const double l0 = left, ri0 = right, t0 = top, b0 = bottom, a0 = analysisHeight;
  if (Alert::Unattended) return false;  // nobody to answer: cancelled
  ToolkitDialogs::DialogRef d = ToolkitDialogs::GetNewDialog(templateId, ToolkitWindows::InFront);
  if (d == nullptr) return false;
  ArrowWhileUp arrow;
  const int16_t checkItems[2] = {4, 5};
  const Strings::CStr labels[2] = {label1, label2};
  bool* values[2] = {&check1, &check2};
  for (int i = 0; i < 2; ++i) {
    // An empty label hides its check box, and the value behind it keeps its state.
    if (Strings::Length(labels[i]) == 0) {
      ToolkitDialogs::HideDialogItem(d, checkItems[i]);
    } else {
      char title[80] = {};
      Strings::Assign(title, labels[i]);
      ToolkitDialogs::SetDialogItemText(d, checkItems[i], title);
      ToolkitDialogs::SetDialogItemValue(d, checkItems[i], *values[i] ? 1 : 0);
    }
  }
  ShowInt(d, 7, size);
  // The frame around the font name, where a click opens the font menu.
  ToolkitDialogs::SetUserItemProc(d, 9, DialogUtils::FrameItemUPP);
  ShowFontName(d, font);
  ShowReal(d, 12, left);
  ShowReal(d, 14, right);
  ShowReal(d, 16, top);
  ShowReal(d, 18, bottom);
  if (showRowsColumns) {
    ShowInt(d, 20, rows);
    ShowInt(d, 22, columns);
  }
  if (showAnalysisHeight) ShowReal(d, heightItem, analysisHeight);
  ToolkitDialogs::SelectDialogItemText(d, 18, 0, 32767);
  ToolkitDialogs::SetDialogDefaultItem(d, 1);
  ToolkitDialogs::SetDialogCancelItem(d, 2);
  bool result = false;
  for (;;) {
    int16_t hit = 0;
    ToolkitDialogs::ModalDialog(DialogUtils::FilterUPP, hit);
    if (hit == 4 || hit == 5) {
      // Items 4 and 5 stand at indices 0 and 1.
      bool& v = *values[hit - 4];
      v = !v;
      ToolkitDialogs::SetDialogItemValue(d, hit, v ? 1 : 0);
    } else if (hit == 9 || hit == 10) {
      ChooseFont(d, font);
    } else if (hit == 1) {
      int16_t bad = 0;
      // The chain stops at the first invalid field, which is then selected for correction. The
      // fields before it are stored already; Cancel still restores them.
      if (!ReadInt(d, 7, size)) bad = 7;
      else if (!ReadReal(d, 12, left)) bad = 12;
      else if (!ReadReal(d, 14, right)) bad = 14;
      else if (!ReadReal(d, 16, top)) bad = 16;
      else if (!ReadReal(d, 18, bottom)) bad = 18;
      else if (showAnalysisHeight && !ReadReal(d, heightItem, analysisHeight)) bad = heightItem;
      else if (showRowsColumns && !ReadInt(d, 20, rows)) bad = 20;
      else if (showRowsColumns && !ReadInt(d, 22, columns)) bad = 22;
      if (bad != 0) {
        Alert::Beep();
        ToolkitDialogs::SelectDialogItemText(d, bad, 0, 32767);
        continue;
      }
      // Left and right margins together must leave about one percent of the page: 0.4 and 0.4 pass
      // (0.404 against 0.596), 0.5 and 0.5 do not (0.505 against 0.495).
      if (1.01 * left > 1 - 1.01 * right) {
        Alert::Beep();
        Alert::OK("Horizontal page dimension is too small !");
        continue;
      }
      if (1.01 * top > 1 - 1.01 * bottom) {
        Alert::Beep();
        Alert::OK("Vertical page dimension is too small !");
        continue;
      }
      result = true;
      break;
    } else if (hit == 2) {
      check1 = c1;
      check2 = c2;
      rows = r0;
      columns = col0;
      font = f0;
      size = s0;
      left = l0;
      right = ri0;
      top = t0;
      bottom = b0;
      analysisHeight = a0;
      break;
    }
  }
  ToolkitWindows::HideWindow(ToolkitDialogs::GetDialogWindow(d));
  ToolkitDialogs::DisposeDialog(d);
  return result;
}

// Edits Defaults in place. Rows, columns, height and the second check box are not shown, so local
// variables stand in for them.
bool SetMargins() {
  CheckSettings();
  bool unused = false;
  int32_t rows = 0, columns = 0;
  double height = 0;
  const bool ok = GetSettings(false, false, "Text Wrapping", "", Defaults.Wrap, unused, rows, columns,
                              Defaults.TextFont, Defaults.TextSize, Defaults.LeftMargin, Defaults.RightMargin,
                              Defaults.TopMargin, Defaults.BottomMargin, height);
  if (ok) MarginsSet = true;
  // The dialog accepts any size from 1 on; this raises one below 4 to 4.
  CheckSettings();
  return ok;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module that leads back here returns at once.
  done = true;
  Alert::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  Decode::ModuleInit();
  EditState::ModuleInit();
  Graphics::ModuleInit();
  Mouse::ModuleInit();
  ToolkitPrint::ModuleInit();
  // Comes last, when the modules that the job and the default settings use have been initialized.
  Initialize();
}

}  // namespace Printer
