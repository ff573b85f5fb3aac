// Printer: one print job at a time over the printing service (a PDF file).
//
// Text printing lays out the lines of a text buffer, or a range of them,
// page by page inside the margins of Defaults, in one font and size, with
// optional word wrapping and form feeds (a line whose text starts with
// character 12) as page breaks. Graphics printing opens a page whose page
// window (a GraphicsWindow drawing to the printer at the chosen resolution)
// the caller draws into, page after page.
//
// Orders of calls: text: NewJob, SetMargins (while MarginsSet is FALSE),
// PrintRange or PrintBuffer, CloseJob. Graphics: NewJob, StartPage, drawing
// into windows nested in PageWindow(), NewPage between pages, ClosePage,
// CloseJob. CloseJob may be called more than once.
//
// A page on which not even one line of the font fits prints nothing: the
// text print then reports "Page too small for the text size." and stops.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "platform/toolkit/ToolkitPrint.h"
#include "ui/windows/Graphics.h"

namespace Printer {

struct PrinterSettings {
  double TopMargin = 0.05;
  double BottomMargin = 0.05;
  double LeftMargin = 0.125;
  double RightMargin = 0.05;
  int32_t TextSize = 12;
  int32_t TextFont = 22;
  bool Wrap = true;
};

struct PrintJob {
  bool PageSetUp = false;
  bool PrintAccepted = false;
  Graphics::GraphicsWindow* PageWindow = nullptr;
  bool DocumentOpen = false;
  bool PageOpen = false;
  ToolkitPrint::SessionRef Session = nullptr;
  ToolkitPrint::PageFormatRef PageFormat = nullptr;
  ToolkitPrint::PrintSettingsRef PrintSettings = nullptr;
  ToolkitDraw::PortRef Port = nullptr;
  Graphics::ProgramWindow* WindowRecord = nullptr;  // carries the page window
  int32_t Resolution = 1;                           // printer dpi / 72
  char Name[32] = {};
  Buffer::NamedBuffer Buffer = nullptr;
};

extern PrinterSettings Defaults;
extern bool MarginsSet;
extern PrintJob* MainJob;

void Initialize();
// Repairs Defaults: sizes 1..3 become 4; 0 or less resets the record.
void CheckSettings();
bool NewJob();
// A job without the page-setup and print dialogs (prints that protocols and
// remote commands start): the page format kept from the last page setup (or
// the default one) and default print settings, printing to a new file of
// its own (NextQuietFile).
bool NewQuietJob();
// Where dialog-free jobs print (a UTF-8 path, folder and name): the
// program installs QuietPath, which answers the open experiment's path with
// ".pdf"; nil, or an empty answer: QuietOutput, "Torvane.pdf" (the print
// dialog's default) in the current folder unless set.
using QuietPathProc = std::string (*)();
extern QuietPathProc QuietPath;
extern std::string QuietOutput;
// The file the next dialog-free job writes: the path above when no file
// has it, else its name with "-2", "-3", ... before the extension, the
// first that no file has, so that a job never replaces an earlier printout.
std::string NextQuietFile();
// Whether the program's modal dialogs may wait for the user now: the program
// installs a procedure that answers FALSE while its alerts are off (a remote
// command or a protocol event runs). Nil: they may.
using DialogsAllowedProc = bool (*)();
extern DialogsAllowedProc DialogsAllowed;
// TRUE while the installed procedure says that no dialog may wait: prints
// then go as quiet jobs, with the stored page settings and margins.
bool PrintsQuietly();
void PageSetupDialog();
// FALSE when the open document could not be written whole (none is left).
[[nodiscard]] bool CloseJob();
// `onScreen` gives the colour depth of the page window (nil: 32 bits).
bool StartPage(Graphics::GraphicsWindow* onScreen);
bool NewPage();
// Ends the page and the document; FALSE as CloseJob.
[[nodiscard]] bool ClosePage();
// Says "Error while printing.": an alert, or a Notebook line while prints go
// quietly. For a document that could not be written whole.
void ReportPrintError();
Graphics::GraphicsWindow* PageWindow();
// Prints a range of a text buffer (or the whole buffer) and ends the job. A
// document that could not be begun or written whole (a full disk, a folder
// that cannot be written; an earlier file of its name stays as it was) is
// reported with "Error while printing.": an alert, or a Notebook line while
// prints go quietly. TRUE when the range was printed whole (or was empty);
// every FALSE has been said to the user.
[[nodiscard]] bool PrintRange(BufferText::TextBuffer buffer, int32_t firstLine, int32_t firstColumn, int32_t lastLine,
                              int32_t lastColumn, int32_t font, int32_t size);
[[nodiscard]] bool PrintBuffer(BufferText::TextBuffer buffer, int32_t font, int32_t size);
// One page of text into the window's pixel rectangle; line and column carry
// the position from page to page. FALSE when nothing could be printed.
bool PrintPage(Graphics::GraphicsWindow* window, BufferText::TextBuffer buffer, int32_t& line, int32_t& column,
               int32_t lastLine, int32_t lastColumn, int32_t font, int32_t size);
bool SetMargins();
bool GetSettings(bool showRowsColumns, bool showAnalysisHeight, Strings::CStr label1, Strings::CStr label2,
                 bool& check1, bool& check2, int32_t& rows, int32_t& columns, int32_t& font, int32_t& size,
                 double& left, double& right, double& top, double& bottom, double& analysisHeight);

void ModuleInit();

}  // namespace Printer
