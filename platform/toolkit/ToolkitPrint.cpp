/*
 * Prints by letting the program draw each page into an offscreen port and then placing that port
 * on a PDF page through cairo. SessionBeginDocument copies the page format and opens a temporary
 * PDF; SessionBeginPage and SessionEndPage then alternate, with one page open at a time, and
 * SessionEndDocument finishes the PDF and renames it to the target. The Session holds the surface,
 * the open port and its text runs between these calls. The dialogs only edit the page format and
 * the settings, before a document is begun.
 */
#include "platform/toolkit/ToolkitPrint.h"

#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

namespace ToolkitPrint {

using namespace ToolkitTypes;

// Rectangles are in points and in top, left, bottom, right order: 612 wide and 792 high, with 18
// points of margin on each side.
struct PageFormat {
  Resolution res;
  Rect paper{0, 0, 792, 612};
  Rect page{18, 18, 774, 594};
};

struct PrintSettings {
  std::string path;
  int32_t firstPage = 1;
  int32_t lastPage = 9999;
  int32_t copies = 1;
};

struct Session {
  // Last failure recorded by the document and page calls; a successful SessionBeginDocument clears
  // it. Calls refused for a wrong reference or order mostly leave it alone.
  Status error = noErr;
  // Exists only while a document is open.
  cairo_surface_t* pdf = nullptr;
  PageFormat format;
  // Set from SessionBeginPage to SessionEndPage; a null here means that no page is open.
  ToolkitDraw::PortRef page = nullptr;
  std::vector<ToolkitDraw::TextRun> texts;  // the open page's texts
  bool docOpen = false;
  // The document is written to `temp` beside `path` and takes that name
  // only once it is finished whole: a printout the disk refuses leaves no
  // empty or cut PDF, and never one in place of an earlier file.
  std::string path, temp;
};

namespace {

// Must stay ascending: Printable takes the first and last entries as the limits, and
// PrinterResolution indexes the table from 1.
const double kResolutions[3] = {72.0, 144.0, 300.0};

bool Known(double r) { return std::find(std::begin(kResolutions), std::end(kResolutions), r) != std::end(kResolutions); }

// The printer prints any square resolution from its lowest to its highest
// (a program may ask for less than the top, 288 dpi for instance).
bool Printable(const Resolution& r) {
  return r.hRes == r.vRes && r.hRes >= kResolutions[0] && r.hRes <= kResolutions[2];
}

// Dialog measures are written unscaled and pass through here to fit the screen's scale.
int16_t S(int v) { return ToolkitScreen::Scaled(v); }
// Takes left, top, right, bottom, while Rect stores top, left, bottom, right.
Rect SR(int l, int t, int r, int b) { return Rect{S(t), S(l), S(b), S(r)}; }

ToolkitDialogs::ItemSpec Spec(int16_t kind, const Rect& r, const std::string& text) {
  ToolkitDialogs::ItemSpec s;
  s.kind = kind;
  s.rect = r;
  s.text = text;
  return s;
}

// Centres only across the screen; the top sits a scaled 60 below the menu bar.
Rect Centered(int w, int h) {
  Rect screen = ToolkitScreen::ScreenBounds();
  int left = (screen.right - S(w)) / 2, top = ToolkitScreen::MenuBarHeight() + S(60);
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + S(h)),
              static_cast<int16_t>(left + S(w))};
}

// Runs a small two-button dialog with one edit field (item 4); TRUE when
// accepted, with the field's text.
bool FieldDialog(int16_t templateId, const char* title, const std::string& label, std::string& value) {
  namespace TDl = ToolkitDialogs;
  // The order of this list sets the item numbers used below: 1 accepts, 2 cancels, 3 is the label,
  // 4 the field.
  std::vector<TDl::ItemSpec> items = {Spec(TDl::btnCtrl, SR(330, 100, 404, 120), templateId == 3911 ? "Print" : "OK"),
                                      Spec(TDl::btnCtrl, SR(240, 100, 314, 120), "Cancel"),
                                      Spec(static_cast<int16_t>(TDl::statText | TDl::itemDisable), SR(16, 12, 404, 44), label),
                                      Spec(TDl::editText, SR(19, 60, 401, 76), value)};
  TDl::DialogRef d = TDl::NewDialog(Centered(420, 132), title, false, dBoxProc, items, templateId);
  if (!d) return false;
  TDl::SetDialogDefaultItem(d, 1);
  TDl::SetDialogCancelItem(d, 2);
  // Selects the whole text, so that typing replaces the proposed value.
  TDl::SelectDialogItemText(d, 4, 0, 32767);
  ToolkitWindows::ShowWindow(TDl::GetDialogWindow(d));
  TDl::DrawDialog(d);
  int16_t hit = 0;
  while (hit != 1 && hit != 2) TDl::ModalDialog(nullptr, hit);
  // Read before the dialog is disposed, and also after Cancel, so callers must look at the result
  // before using value.
  value = TDl::GetDialogItemString(d, 4);
  TDl::DisposeDialog(d);
  return hit == 1;
}

// Asks before a print replaces an existing file; TRUE for "Replace". The
// safe answer, "Cancel", is the default.
bool ReplaceAllowed(const std::string& macRomanPath) {
  namespace TDl = ToolkitDialogs;
  std::vector<TDl::ItemSpec> items = {
      Spec(TDl::btnCtrl, SR(330, 76, 404, 96), "Replace"), Spec(TDl::btnCtrl, SR(240, 76, 314, 96), "Cancel"),
      Spec(static_cast<int16_t>(TDl::statText | TDl::itemDisable), SR(16, 12, 404, 64),
           "The file \"" + macRomanPath + "\" already exists. Replace it with this printout?")};
  TDl::DialogRef d = TDl::NewDialog(Centered(420, 108), "Print", false, dBoxProc, items, 3912);
  // A dialog that cannot be created counts as "Cancel", so no file is replaced unasked.
  if (!d) return false;
  TDl::SetDialogDefaultItem(d, 2);
  TDl::SetDialogCancelItem(d, 2);
  ToolkitWindows::ShowWindow(TDl::GetDialogWindow(d));
  TDl::DrawDialog(d);
  int16_t hit = 0;
  while (hit != 1 && hit != 2) TDl::ModalDialog(nullptr, hit);
  TDl::DisposeDialog(d);
  return hit == 1;
}

}  // namespace

Status CreateSession(SessionRef& session) {
  // The nothrow form gives null instead of an exception, which becomes memFullErr. The caller owns
  // the object and hands it to Release.
  session = new (std::nothrow) Session();
  return session ? noErr : memFullErr;
}
Status CreatePageFormat(PageFormatRef& format) {
  format = new (std::nothrow) PageFormat();
  return format ? noErr : memFullErr;
}
Status CreatePrintSettings(PrintSettingsRef& settings) {
  settings = new (std::nothrow) PrintSettings();
  return settings ? noErr : memFullErr;
}

// Also abandons a document still open. The surface is destroyed first, because cairo finishes
// writing the PDF at that point; removing the temporary file afterwards leaves nothing behind, and
// the target path is never touched.
void Release(SessionRef s) {
  if (!s) return;
  ToolkitDraw::DisposePort(s->page);
  if (s->pdf) cairo_surface_destroy(s->pdf);
  std::error_code error;
  if (s->docOpen && !s->temp.empty()) std::filesystem::remove(s->temp, error);
  delete s;
}
void Release(PageFormatRef f) { delete f; }
void Release(PrintSettingsRef p) { delete p; }

Status SessionDefaultPageFormat(SessionRef s, PageFormatRef f) {
  if (!s || !f) return paramErr;
  *f = PageFormat{};
  return noErr;
}

Status SessionValidatePageFormat(SessionRef s, PageFormatRef f, bool& changed) {
  changed = false;
  if (!s || !f) return paramErr;
  // Falls back to the default of 72 dpi in both directions: 144 x 72 is reset since it is not
  // square, 600 x 600 since it is above the range.
  if (!Printable(f->res)) {
    f->res = Resolution{};
    changed = true;
  }
  return noErr;
}

Status SessionDefaultPrintSettings(SessionRef s, PrintSettingsRef p) {
  if (!s || !p) return paramErr;
  *p = PrintSettings{};
  return noErr;
}

Status SessionPageSetupDialog(SessionRef s, PageFormatRef f, bool& accepted) {
  accepted = false;
  if (!s || !f) return paramErr;
  std::string value = std::to_string(static_cast<int>(f->res.hRes));
  if (!FieldDialog(3910, "Page Setup", "US Letter, 612 x 792 points. Resolution in dots per inch (72, 144 or 300):", value))
    return noErr;
  int dpi = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
  // The whole field must be one of the three listed numbers: "300" is taken, while "300dpi" stops
  // the parse early and "200" is not in the table. In those cases the old resolution stays and the
  // dialog still counts as accepted.
  if (ec == std::errc() && p == value.data() + value.size() && Known(dpi)) f->res = Resolution{double(dpi), double(dpi)};
  accepted = true;
  return noErr;
}

Status SessionPrintDialog(SessionRef s, PrintSettingsRef p, PageFormatRef f, bool& accepted) {
  accepted = false;
  if (!s || !p || !f) return paramErr;
  // The dialog works in Mac Roman and the settings hold UTF-8, so the path is converted on the way
  // in and back again on the way out.
  std::string value = MacRoman::FromUtf8(p->path.empty() ? "Torvane.pdf" : p->path);
  // An existing file is replaced only when the user says so; otherwise the
  // dialog asks again, with the name given.
  for (;;) {
    if (!FieldDialog(3911, "Print", "Print to the PDF file:", value)) return noErr;
    // An empty name ends the dialog like a cancel: accepted stays false and the stored path is
    // unchanged.
    if (value.empty()) return noErr;
    std::error_code error;
    if (!std::filesystem::exists(MacRoman::ToUtf8(value), error) || ReplaceAllowed(value)) break;
  }
  p->path = MacRoman::ToUtf8(value);
  accepted = true;
  return noErr;
}

Status PrinterResolutionCount(SessionRef s, uint32_t& count) {
  count = s ? 3 : 0;
  return s ? noErr : paramErr;
}

Status PrinterResolution(SessionRef s, uint32_t index, Resolution& res) {
  if (!s) return paramErr;
  // The index starts at 1, so 0 is refused as well as 4.
  if (index < 1 || index > 3) return notImplemented;
  res = Resolution{kResolutions[index - 1], kResolutions[index - 1]};
  return noErr;
}

Status SetResolution(PageFormatRef f, const Resolution& res) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  // Range and squareness are not checked here; SessionValidatePageFormat and SessionBeginDocument
  // see to them.
  if (!f || !(res.hRes > 0) || !(res.vRes > 0)) return paramErr;
  f->res = res;
  return noErr;
}

Status GetResolution(PageFormatRef f, Resolution& res) {
  if (!f) return paramErr;
  res = f->res;
  return noErr;
}

Status GetAdjustedPageRect(PageFormatRef f, Rect& page) {
  if (!f) return paramErr;
  page = f->page;
  return noErr;
}

Status GetAdjustedPaperRect(PageFormatRef f, Rect& paper) {
  if (!f) return paramErr;
  paper = f->paper;
  return noErr;
}

Status SetOutputPath(PrintSettingsRef p, const std::string& utf8Path) {
  if (!p) return paramErr;
  p->path = utf8Path;
  return noErr;
}

std::string GetOutputPath(PrintSettingsRef p) { return p ? p->path : std::string(); }

Status SessionBeginDocument(SessionRef s, PrintSettingsRef p, PageFormatRef f) {
  if (!s || !p || !f || s->docOpen) return paramErr;
  if (p->path.empty()) return s->error = paramErr;
  // The session works on its own copy, so later changes to the caller's format do not affect an
  // open document.
  s->format = *f;
  if (!Printable(s->format.res)) s->format.res = Resolution{};
  static unsigned serial = 0;
  const std::filesystem::path target(p->path);
  s->path = p->path;
  // Placed in the target's directory so that the final rename stays within one file system.
  // Process number and counter keep the names of simultaneous documents apart.
  s->temp = (target.parent_path() / (".~tvn" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".pdf"))
                .string();
  s->pdf = cairo_pdf_surface_create(s->temp.c_str(), s->format.paper.right - s->format.paper.left,
                                    s->format.paper.bottom - s->format.paper.top);
  // cairo reports failure through the surface's status, not a null pointer, and even a failed
  // surface has to be destroyed.
  if (cairo_surface_status(s->pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s->pdf);
    s->pdf = nullptr;
    std::error_code error;
    std::filesystem::remove(s->temp, error);
    return s->error = ioErr;
  }
  s->docOpen = true;
  s->error = noErr;
  return noErr;
}

Status SessionBeginPage(SessionRef s, PageFormatRef) {
  // The format argument is ignored; the copy made by SessionBeginDocument counts.
  if (!s || !s->docOpen || s->page) return paramErr;
  const PageFormat& f = s->format;
  // Rounded to a whole number, at least 1: 300 dpi gives 4.17 and so 4, 144 dpi gives 2.
  int scale = std::max(1, static_cast<int>(f.res.hRes / 72.0 + 0.5));
  // Points to pixels, multiplying before dividing to keep precision. The page is 576 x 756 points,
  // so 300 dpi gives a port of 2400 x 3150.
  int w = (f.page.right - f.page.left) * static_cast<int>(f.res.hRes) / 72;
  int h = (f.page.bottom - f.page.top) * static_cast<int>(f.res.vRes) / 72;
  s->page = ToolkitDraw::NewPort(static_cast<int16_t>(w), static_cast<int16_t>(h));
  if (!s->page) return s->error = memFullErr;
  s->page->offscreen = true;
  s->page->scale = scale;
  s->page->owner = s;
  s->texts.clear();
  // The port records into the session's own list, which must therefore outlive the port.
  s->page->texts = &s->texts;
  return noErr;
}

Status SessionEndPage(SessionRef s) {
  if (!s || !s->page) return paramErr;
  // The port is disposed of below, so it must not remain the current one.
  if (ToolkitDraw::GetPort() == s->page) ToolkitDraw::SetPort(nullptr);
  // Completes pending drawing before the surface is read as a source.
  cairo_surface_flush(s->page->surface);
  cairo_t* cr = cairo_create(s->pdf);
  // The margin is moved in points first, then the scale maps pixels to points: at 300 dpi the
  // factor is 0.24, and 2400 pixels cover 576 points again. In the opposite order the margin would
  // shrink as well.
  cairo_translate(cr, s->format.page.left, s->format.page.top);
  cairo_scale(cr, 72.0 / s->format.res.hRes, 72.0 / s->format.res.vRes);
  cairo_set_source_surface(cr, s->page->surface, 0, 0);
  cairo_paint(cr);
  // The texts over the pixels, as text in the page's own font faces (the
  // PDF embeds them), in the order they were drawn.
  for (const ToolkitDraw::TextRun& run : s->texts) {
    cairo_font_face_t* face = ToolkitFonts::FaceFor(run.font, run.face);
    if (face == nullptr || run.utf8.empty() || run.clip.empty()) continue;
    // Save and restore confine each clip to its own run; cairo clips only ever narrow, so without
    // them later texts would be cut by earlier ones.
    cairo_save(cr);
    cairo_new_path(cr);
    for (const Rect& c : run.clip) cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
    cairo_clip(cr);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, run.size);
    cairo_set_source_rgb(cr, run.color.red / 65535.0, run.color.green / 65535.0, run.color.blue / 65535.0);
    cairo_move_to(cr, run.at.h, run.at.v);
    cairo_show_text(cr, run.utf8.c_str());
    cairo_restore(cr);
  }
  s->texts.clear();
  cairo_show_page(cr);
  cairo_destroy(cr);
  ToolkitDraw::DisposePort(s->page);
  s->page = nullptr;
  // Checked only after the port is released, so a failed page is closed too and a repeated call
  // gets paramErr.
  if (cairo_surface_status(s->pdf) != CAIRO_STATUS_SUCCESS) return s->error = ioErr;
  return noErr;
}

Status SessionEndDocument(SessionRef s) {
  if (!s || !s->docOpen) return paramErr;
  // A last page that could not be ended fails the document: it is not put in place.
  const Status page = s->page ? SessionEndPage(s) : noErr;
  // Finishing writes the rest of the PDF, so the status is read only afterwards, when a full disk
  // has shown itself.
  cairo_surface_finish(s->pdf);
  Status st = page == noErr && cairo_surface_status(s->pdf) == CAIRO_STATUS_SUCCESS ? noErr : ioErr;
  cairo_surface_destroy(s->pdf);
  s->pdf = nullptr;
  s->docOpen = false;
  std::error_code error;
  // The finished file takes the target name in one step. If that fails, the temporary file is
  // removed and the document reports ioErr.
  if (st == noErr) std::filesystem::rename(s->temp, s->path, error);
  if (st != noErr || error) {
    std::filesystem::remove(s->temp, error);
    st = ioErr;
  }
  if (st != noErr) s->error = st;
  return st;
}

Status SessionError(SessionRef s) { return s ? s->error : paramErr; }

Status SessionGetGraphicsContext(SessionRef s, ToolkitDraw::PortRef& port) {
  // Gives a port only between SessionBeginPage and SessionEndPage; otherwise port is set to null.
  // The session keeps ownership, so the caller must not dispose of it.
  port = s ? s->page : nullptr;
  return port ? noErr : paramErr;
}

void ModuleInit() {
  static std::once_flag once;
  // Repeated or concurrent calls initialise the modules used here just once.
  std::call_once(once, [] {
    ToolkitDraw::ModuleInit();
    ToolkitDialogs::ModuleInit();
  });
}

}  // namespace ToolkitPrint
