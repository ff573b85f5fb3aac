// ToolkitPrint: printing sessions that render pages to a PDF file.
//
// A session has a page format (US letter, 612 x 792 points, with a 18-point
// margin around the printable page rectangle) and print settings (the target
// PDF path, first and last page, copies). The page-setup and print dialogs
// are the toolkit's own modal dialogs (template numbers 3910 and 3911:
// 1 OK, 2 Cancel; the print dialog's item 4 is the PDF path field). A path
// that names an existing file is printed to only after the question 3912
// (1 "Replace", 2 "Cancel", the default) is answered "Replace"; "Cancel"
// shows the print dialog again. Each page
// is drawn through an ordinary port (ToolkitDraw) of the page's size times
// the chosen resolution over 72; `EndPage` places it on its own PDF page,
// its pixels first and then its texts as real text in the toolkit's font
// faces (embedded in the PDF, so the printed text can be searched and
// copied).
// Every call answers a status: noErr, paramErr for a nil or wrong reference,
// userCanceledErr, ioErr when the PDF cannot be written, or notImplemented.
#pragma once

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>

namespace ToolkitPrint {

struct Session;
struct PageFormat;
struct PrintSettings;
using SessionRef = Session*;
using PageFormatRef = PageFormat*;
using PrintSettingsRef = PrintSettings*;

struct Resolution {
  double hRes = 72.0;
  double vRes = 72.0;
};

ToolkitTypes::Status CreateSession(SessionRef& session);
ToolkitTypes::Status CreatePageFormat(PageFormatRef& format);
ToolkitTypes::Status CreatePrintSettings(PrintSettingsRef& settings);
// Releases a session, page format or print settings (nil is ignored).
void Release(SessionRef session);
void Release(PageFormatRef format);
void Release(PrintSettingsRef settings);

ToolkitTypes::Status SessionDefaultPageFormat(SessionRef s, PageFormatRef f);
// changed is TRUE when the format had to be corrected (a resolution that is
// not square or lies outside the printer's range, 72 to 300 dpi, is set to
// 72 dpi).
ToolkitTypes::Status SessionValidatePageFormat(SessionRef s, PageFormatRef f, bool& changed);
[[nodiscard]] ToolkitTypes::Status SessionDefaultPrintSettings(SessionRef s, PrintSettingsRef p);
// The modal dialogs; accepted is FALSE when the user cancelled.
ToolkitTypes::Status SessionPageSetupDialog(SessionRef s, PageFormatRef f, bool& accepted);
ToolkitTypes::Status SessionPrintDialog(SessionRef s, PrintSettingsRef p, PageFormatRef f,
                                        bool& accepted);
// The printer's resolutions: 72, 144 and 300 dpi (index 1 .. 3); it prints
// any square resolution between the lowest and the highest.
[[nodiscard]] ToolkitTypes::Status PrinterResolutionCount(SessionRef s, uint32_t& count);
ToolkitTypes::Status PrinterResolution(SessionRef s, uint32_t index, Resolution& res);
ToolkitTypes::Status SetResolution(PageFormatRef f, const Resolution& res);
[[nodiscard]] ToolkitTypes::Status GetResolution(PageFormatRef f, Resolution& res);
// Page and paper rectangles in points (72 dpi), page relative to the paper.
ToolkitTypes::Status GetAdjustedPageRect(PageFormatRef f, ToolkitTypes::Rect& page);
ToolkitTypes::Status GetAdjustedPaperRect(PageFormatRef f, ToolkitTypes::Rect& paper);
// The PDF target of the print settings (UTF-8 path).
[[nodiscard]] ToolkitTypes::Status SetOutputPath(PrintSettingsRef p, const std::string& utf8Path);
std::string GetOutputPath(PrintSettingsRef p);

ToolkitTypes::Status SessionBeginDocument(SessionRef s, PrintSettingsRef p, PageFormatRef f);
ToolkitTypes::Status SessionEndDocument(SessionRef s);
ToolkitTypes::Status SessionBeginPage(SessionRef s, PageFormatRef f);
[[nodiscard]] ToolkitTypes::Status SessionEndPage(SessionRef s);
// The last error of the session (noErr while usable).
ToolkitTypes::Status SessionError(SessionRef s);
// The port of the open page: local coordinates are the page rectangle's,
// in pixels of the chosen resolution (its `scale` is resolution / 72).
ToolkitTypes::Status SessionGetGraphicsContext(SessionRef s, ToolkitDraw::PortRef& port);

void ModuleInit();

}  // namespace ToolkitPrint
