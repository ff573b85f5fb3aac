// Graphics: see Graphics.h.
#include "ui/windows/Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/Buffer.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/KdrlTypes.h"
#include "base/LongMath.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/GraphBase.h"
#include "ui/windows/GraphPoly.h"

namespace Graphics {

namespace TD = ToolkitDraw;
using ToolkitTypes::Rect;

// Manages a tree of drawing rectangles inside a toolkit window, each record with its own scaling,
// drawing state, clip region and polyline stores. A drawing call selects the port with SetPort,
// turns real coordinates into pixels with the factors computed by Fit, draws, and releases the
// port with EndPort. The program window remembers in `active` whose state the port carries, so
// code that changes a record must either update the port too or clear that pointer. One picture
// can be recorded at a time; its window, port and file are shared by the whole module, and
// starting another picture ends the one in progress.
RGBColor White{65535, 65535, 65535}, Red, Green, Blue, Cyan, Magenta, Yellow, Black;
// Zero until GetHiliteColor runs, which Initialize does.
RGBColor HiliteColor;
int32_t Helvetica = 0, Courier = 0, Monaco = 0, Paladino = 0, Geneva = 0;
// Compared with the sum red + green + blue, which runs from 0 to 196605.
int32_t InvertThreshold = 78000;
// Indexed by a window's lineType, 0..3.
ToolkitTypes::Pattern LinePattern[4];
// Owned here. A clipboard picture stays allocated after it was delivered, until the next picture
// opens or InitModule runs; a file picture is released as soon as it was written.
TD::PicHandle PictureHandle = nullptr;
// The text of the last failure. SetOutputDevice empties it on entry, so after that call it tells
// about that call.
char Error[128] = "";
// When set, Initialize still fills its colours, patterns and fonts but returns false.
bool FailInitialize = false;

namespace {

// The window whose port records the current picture (devices 2 and 3).
GraphicsWindow* gPictWindow = nullptr;
// The port that was current before the picture's port was selected.
TD::SavedPort gPictPortInfo;
// The name of the picture file being recorded.
IOBase::PathText gPictFileName;

// The system highlight colour of the toolkit's look (a light blue).
constexpr RGBColor kSystemHilite{0xB5B5, 0xD5D5, 0xFFFF};

// Keeps the low 16 bits and does not saturate: 32768 becomes -32768. Values that may be large are
// clamped first, as the pen and text sizes are.
int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

// The pixel rectangle of a window as a toolkit rectangle (edges between pixels).
Rect PixelRect(const GraphicsWindow* w) {
  // The window's right and bottom are its last pixels, while the rectangle's are the edges behind
  // them. Columns 0..99 therefore give the edges 0 and 100.
  return Rect{S16(w->top), S16(w->left), S16(w->bottom + 1), S16(w->right + 1)};
}

// Leaves the message in Error for the caller and shows it as an alert line as well.
void Fail(const char* text) {
  Strings::Assign(Error, Strings::CStr::Z(text));
  TermIO::WriteAlertLine(Error);
}

// Recomputes the four factors and offsets of both coordinate systems.
void Fit(GraphicsWindow* w) {
  // One pixel is left free at either side, so the scale ends fall on left + 1 and right - 1. With
  // left 0, right 101 and x from 0 to 1, width and factor are 99 and the offset is 1/99: x = 0
  // gives pixel 1 and x = 1 gives pixel 100.
  const double width = static_cast<double>(w->right) - w->left - 2;
  const double height = static_cast<double>(w->bottom) - w->top - 2;
  w->realXFactor = width / (w->realX1 - w->realX0);
  // Offsets are in user units and are added before the factor is applied: pixel = (value + offset)
  // * factor. WindowToLocal and LocalToWindow depend on this order.
  w->realXOffset = (w->left + 1) / w->realXFactor - w->realX0;
  // Negative because rows count downwards while y grows upwards. With top 0, bottom 101 and y from
  // 0 to 1, y = 0 gives row 100 and y = 1 gives row 1.
  w->realYFactor = -(height / (w->realY1 - w->realY0));
  w->realYOffset = (w->bottom - 1) / w->realYFactor - w->realY0;
  w->intXFactor = width / (w->intX1 - w->intX0);
  w->intXOffset = (w->left + 1) / w->intXFactor - w->intX0;
  w->intYFactor = -(height / (w->intY1 - w->intY0));
  w->intYOffset = (w->bottom - 1) / w->intYFactor - w->intY0;
}

// Blocks go back to the heap they came from, which the program window holds; null when there is no
// program window.
Buffer::NamedBuffer HeapOf(const GraphicsWindow* w) {
  return w && w->programWindow ? w->programWindow->heap : nullptr;
}

// The pen's width in the port's pixels: the pen size times the scale factor,
// so that a printed page at a higher resolution draws its lines as wide as
// one at 72 dpi (a pen of 1 is one point wide on paper).
int32_t PenPixels(GraphicsWindow* w) {
  // The product is formed in 64 bits, so a huge pen size cannot overflow before the clamp. Pen 2
  // at scale 4 gives 8, 20000 at scale 4 gives 32767, and a negative size gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{w->penSize} * GetScaleFactor(w), 0, 32767));
}

// Puts the record's whole state into its port without any condition. For an offscreen window the
// caller must already have selected the port through SetPort.
void DoActivateWindowParameters(GraphicsWindow* w) {
  TD::PortRef port = PortOf(w);
  if (!port) return;
  // Lets SetPort skip this work while the same window goes on drawing.
  if (w->programWindow) w->programWindow->active = w;
  TD::SetPort(port);
  TD::SetClip(w->clipRegion);
  TD::PenMode(ToolkitTypes::patCopy);
  TD::TextFont(S16(w->font));
  // Font size 12 at scale 4 is set as 48 on a port of scale 1, but as 12 on a port of scale 4,
  // which does the enlarging itself.
  const int32_t scale = GetScaleFactor(w);
  // The toolkit multiplies text sizes by the port's own scale (printer pages).
  TD::TextSize(S16(std::clamp<int32_t>(w->fontSize * scale / std::max<int32_t>(1, port->scale), 1, 32767)));
  TD::TextFace(w->textFace);
  // Mode 4 is what SetInvertedText stores for inverted text; other values draw normally.
  TD::TextMode(w->textMode == 4 ? ToolkitTypes::notSrcCopy : ToolkitTypes::srcCopy);
  // The mask keeps the index within the four patterns.
  TD::PenPat(LinePattern[w->lineType & 3]);
  TD::PenSize(S16(PenPixels(w)), S16(PenPixels(w)));
  TD::RGBForeColor(w->foreColor);
  TD::RGBBackColor(w->backColor);
  TD::BackPat(TD::White());
  TD::PortChanged(port);
}

// Must follow each change of the window's edges, or drawing stays clipped to the old rectangle.
void ReclipRegion(GraphicsWindow* w) { ToolkitRegions::RectRgn(w->clipRegion, PixelRect(w)); }

// Reaches the direct children; deeper windows keep the device they have.
void CopyDeviceToChildren(GraphicsWindow* w) {
  for (GraphicsWindow* c = w->firstChild; c; c = c->nextSibling) c->outputDevice = w->outputDevice;
}

void DeallocateWindow(GraphicsWindow*& w);

// Works depth first, so a record is freed after its own children. It does not free w itself.
void RemoveWindowRecursive(GraphicsWindow* w) {
  GraphicsWindow* c = w->firstChild;
  while (c) {
    // Read before the child is freed, since the link lies inside the child's record.
    GraphicsWindow* next = c->nextSibling;
    RemoveWindowRecursive(c);
    DeallocateWindow(c);
    c = next;
  }
  w->firstChild = nullptr;
}

// Allocates and links a graphics window record with its clip region.
GraphicsWindow* NewRecord(ProgramWindow* pw, GraphicsWindow* parent) {
  // The region is made first and disposed of again if the record cannot be allocated, so a null
  // result leaves nothing behind.
  ToolkitRegions::RgnHandle rgn = ToolkitRegions::NewRgn();
  if (!rgn) return nullptr;
  GraphicsWindow* w = nullptr;
  Buffer::Allocate(pw->heap, static_cast<int32_t>(sizeof(GraphicsWindow)), w);
  if (!w) {
    ToolkitRegions::DisposeRgn(rgn);
    return nullptr;
  }
  // Zeroing makes the links, the offscreen fields and the stores' point buffers null, so the
  // record can be deallocated even if nothing was ever drawn into it.
  std::memset(static_cast<void*>(w), 0, sizeof(GraphicsWindow));
  std::memcpy(w->tag, "GRAF", 4);
  w->clipRegion = rgn;
  w->programWindow = pw;
  w->parent = parent;
  if (parent) {
    // A child has no toolkit window or port of its own but draws into its parent's.
    w->window = parent->window;
    w->port = parent->port;
    // New children go to the head of the list, so siblings are visited newest first.
    w->nextSibling = parent->firstChild;
    parent->firstChild = w;
  }
  return w;
}

// Applies the same four edge shifts to the window and all its descendants, so a child keeps its
// distance to each edge of its parent.
void OffsetTree(GraphicsWindow* w, int32_t dL, int32_t dT, int32_t dR, int32_t dB) {
  for (GraphicsWindow* c = w->firstChild; c; c = c->nextSibling) OffsetTree(c, dL, dT, dR, dB);
  OffsetWindowInt(w, dL, dT, dR, dB);
}

// Pixel coordinates of two windows can be compared directly only when both belong to the same
// program window.
bool SameProgramWindow(const GraphicsWindow* a, const GraphicsWindow* b) {
  return a && b && a->programWindow == b->programWindow;
}

// The screen position of the port's own zero point; (0, 0) when there is no toolkit window or
// port.
ToolkitTypes::Point PortOrigin(const GraphicsWindow* w) {
  if (!w->programWindow || !w->programWindow->window) return ToolkitTypes::Point{};
  TD::PortRef port = ToolkitWindows::GetWindowPort(w->programWindow->window);
  return port ? port->origin : ToolkitTypes::Point{};
}

// ---- pictures ----

// The picture file being recorded: a new file that takes the place of the
// one of its name only once the picture is written whole.
IOBytes::Replacement PictFile;

bool OpenPicture(GraphicsWindow* w) {
  // A picture kept from an earlier clipboard recording is released here, before its handle is
  // overwritten.
  if (PictureHandle) {
    TD::KillPicture(PictureHandle);
    PictureHandle = nullptr;
  }
  PictureHandle = TD::OpenPicture(PixelRect(w));
  if (!PictureHandle) return false;
  // The state is applied again once recording has begun, so that font, pen and colours are set
  // within the picture and not just before it.
  DoActivateWindowParameters(w);
  return true;
}

bool PutPictureOnClipboard() {
  // With no picture there is nothing to deliver, which counts as success and leaves the clipboard
  // untouched.
  if (!PictureHandle) return true;
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  const auto& data = PictureHandle->data;
  if (ToolkitClipboard::PutScrapFlavor(ToolkitClipboard::kPictFlavor, data.data(),
                                       static_cast<int32_t>(data.size())) != ToolkitTypes::noErr) {
    Fail("ERROR in AddPicture: GetCurrentScrap failed!");
    return false;
  }
  return true;
}

// Writes the 512-byte header and the picture; FALSE when a byte is missing
// (the file of that name then stays as it was).
bool WritePictureFile() {
  static const uint8_t header[512] = {};
  return IOBytes::FinishReplace(PictFile, [](IOBase::ByteFile& file) {
    // Write takes the wanted byte count and hands back a count, so both its result and the count
    // are checked, and the count is set anew before the second write.
    int32_t count = 512;
    if (!IOBytes::Write(file, count, header) || count != 512) return false;
    // An empty picture is a valid result: the file then holds the header alone.
    if (!PictureHandle || PictureHandle->data.empty()) return true;
    const int32_t size = static_cast<int32_t>(PictureHandle->data.size());
    count = size;
    return IOBytes::Write(file, count, PictureHandle->data.data()) && count == size;
  });
}

// Ends the current device of the window; FALSE when its picture file could
// not be written.
[[nodiscard]] bool CloseOutputDevice(GraphicsWindow* w) {
  bool ok = true;
  const uint8_t device = w->outputDevice;
  // The device alone does not prove that this window is recording, because children take over
  // their parent's device. Such a child simply goes back to the screen.
  if ((device == DevicePictureFile || device == DeviceClipboard) && gPictWindow == w) {
    TD::PortRef port = PortOf(w);
    // The recording port must be current when the picture is closed.
    if (port) TD::SetPort(port);
    TD::ClosePicture();
    gPictWindow = nullptr;
    if (device == DeviceClipboard) {
      DoActivateWindowParameters(w);
      // Gives back the port that was current before BeginPicture, after this window's own port has
      // its state again.
      TD::RestorePort(gPictPortInfo);
      ok = PutPictureOnClipboard();
    } else {
      const bool written = WritePictureFile();
      TD::KillPicture(PictureHandle);
      PictureHandle = nullptr;
      DoActivateWindowParameters(w);
      TD::RestorePort(gPictPortInfo);
      // Reported last, when the picture is released and the earlier port is back.
      if (!written) {
        Strings::Text<128> text;
        Strings::Assign(text, "Picture file could not be written: ");
        Strings::Concat(text, gPictFileName);
        Fail(text.data());
        ok = false;
      }
    }
  }
  // Done whatever the outcome, so a failed write does not leave the window on a picture device.
  w->outputDevice = DeviceScreen;
  CopyDeviceToChildren(w);
  return ok;
}

// Selects the window's port for a picture and starts recording.
bool BeginPicture(GraphicsWindow* w, uint8_t device) {
  // CloseOutputDevice reports a picture it could not write (Error and a Notebook line)
  if (gPictWindow && gPictWindow != w) (void)CloseOutputDevice(gPictWindow);
  // Must come before SetPort, which changes the current port.
  TD::SavePort(gPictPortInfo);
  PortSave save;
  // There is no matching EndPort: the port stays selected during the recording and
  // CloseOutputDevice restores the saved one. SetOutputDevice lets no offscreen window get this
  // far.
  if (!SetPort(w, save)) return false;
  w->outputDevice = device;
  if (!OpenPicture(w)) {
    // Undoes the device and port selection, so a failed start leaves the window drawing on the
    // screen.
    w->outputDevice = DeviceScreen;
    TD::RestorePort(gPictPortInfo);
    return false;
  }
  gPictWindow = w;
  return true;
}

// Frees one record with its region and polyline buffers. Its children must be gone already, and
// unlinking it from the parent is left to the caller.
void DeallocateWindow(GraphicsWindow*& w) {
  if (!w) return;
  // CloseOutputDevice reports a picture it could not write (Error and a Notebook line)
  if (gPictWindow == w) (void)CloseOutputDevice(w);
  FastGraph::Deallocate(w);
  ToolkitRegions::DisposeRgn(w->clipRegion);
  w->clipRegion = nullptr;
  // Fetched while the record still exists, because the heap is found through it.
  Buffer::NamedBuffer heap = HeapOf(w);
  for (PolylineStore& s : w->polylines)
    if (s.points) Buffer::Deallocate(heap, s.bufferSize, s.points);
  // A later record could get the same address; with a stale pointer SetPort would take that
  // record's state for already applied.
  if (w->programWindow && w->programWindow->active == w) w->programWindow->active = nullptr;
  w->tag[0] = 0;
  Buffer::Deallocate(heap, static_cast<int32_t>(sizeof(GraphicsWindow)), w);
  w = nullptr;
}

}  // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double value) { return LongMath::ToInt32Sat(std::round(value)); }

// The offscreen pixels come first, then a port given explicitly, then the toolkit window's own
// port. The result can be null, which SetPort treats as failure.
ToolkitDraw::PortRef PortOf(GraphicsWindow* w) {
  if (!w) return nullptr;
  if (w->offscreen) return w->offscreenPixels;
  if (w->port) return w->port;
  return w->window ? ToolkitWindows::GetWindowPort(w->window) : nullptr;
}

// ---- program windows ----

ProgramWindow* NewProgramWindow(ToolkitWindows::WindowRef window, ToolkitDraw::PortRef port,
                                int32_t scaleFactor) {
  // Run here too, so the first window can be made without a call to Initialize.
  ModuleInit();
  Buffer::NamedBuffer heap = GraphBase::WorkspaceHandle();
  // An explicit port takes precedence over the window's own.
  TD::PortRef p = port ? port : ToolkitWindows::GetWindowPort(window);
  if (!heap || !p) return nullptr;
  ProgramWindow* pw = nullptr;
  Buffer::Allocate(heap, static_cast<int32_t>(sizeof(ProgramWindow)), pw);
  if (!pw) return nullptr;
  std::memset(static_cast<void*>(pw), 0, sizeof(ProgramWindow));
  std::memcpy(pw->tag, "WIND", 4);
  pw->window = window;
  pw->heap = heap;
  pw->colorDepth = ToolkitScreen::ScreenDepth();
  // A depth that cannot be determined is taken as 32 bits.
  if (pw->colorDepth <= 0) pw->colorDepth = 32;
  pw->scaleFactor = std::max<int32_t>(1, scaleFactor);
  // The colours of the port at this moment become the defaults for windows created later.
  pw->foreColor = p->fgColor;
  pw->backColor = p->bkColor;
  GraphicsWindow* root = NewRecord(pw, nullptr);
  if (!root) {
    Buffer::Deallocate(heap, static_cast<int32_t>(sizeof(ProgramWindow)), pw);
    return nullptr;
  }
  root->window = window;
  root->port = port;
  root->left = p->bounds.left;
  root->top = p->bounds.top;
  // Port bounds are edges and window edges are pixels, hence the minus one: bounds 0..640 give
  // columns 0..639.
  root->right = p->bounds.right - 1;
  root->bottom = p->bounds.bottom - 1;
  pw->root = root;
  // The defaults need the edges and colours set above. The next step builds the clip region and
  // puts the state into the port.
  SetDefaultState(root);
  SetupWindowParameters(nullptr, root);
  ResetWindow(root);
  return pw;
}

// Frees the tree from the leaves up, then the program window, and sets the caller's pointer to
// null. The heap is read first because it is stored in the freed record.
void DisposeProgramWindow(ProgramWindow*& pw) {
  if (!pw) return;
  Buffer::NamedBuffer heap = pw->heap;
  if (pw->root) {
    RemoveWindowRecursive(pw->root);
    DeallocateWindow(pw->root);
  }
  pw->tag[0] = 0;
  Buffer::Deallocate(heap, static_cast<int32_t>(sizeof(ProgramWindow)), pw);
  pw = nullptr;
}

// ---- windows ----

GraphicsWindow* CreateWindowInt(GraphicsWindow* parent, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!parent || !parent->programWindow) return nullptr;
  GraphicsWindow* w = NewRecord(parent->programWindow, parent);
  if (!w) return nullptr;
  w->left = x0;
  w->right = x1;
  // The rows may come in either order, but x0 must be the left column.
  w->top = std::min(y0, y1);
  w->bottom = std::max(y0, y1);
  // Defaults first, then the parent's settings over them; what is not inherited, such as the
  // marker spacing and the stores, keeps its default.
  SetDefaultState(w);
  SetupWindowParameters(parent, w);
  return w;
}

// The corners are in the parent's real coordinates. A rectangle reaching outside the parent gives
// null instead of being cut off.
GraphicsWindow* CreateWindow(GraphicsWindow* parent, double x0, double y0, double x1, double y1) {
  if (!parent) return nullptr;
  int32_t l, t, r, b;
  if (!ConvertRectangle(parent, x0, y0, x1, y1, l, t, r, b)) return nullptr;
  return CreateWindowInt(parent, l, t, r, b);
}

void RemoveWindow(GraphicsWindow*& window) {
  if (!window) return;
  RemoveWindowRecursive(window);
  GraphicsWindow* parent = window->parent;
  // A root has no list to be taken from. It loses its children but stays until
  // DisposeProgramWindow.
  if (!parent) return;
  // Walks over the links themselves, so removing the first child needs no special case.
  GraphicsWindow** link = &parent->firstChild;
  while (*link && *link != window) link = &(*link)->nextSibling;
  if (!*link) return;
  *link = window->nextSibling;
  DeallocateWindow(window);
}

// Builds clip region and scaling from the current edges, copies the parent's settings if there is
// one, and puts the result into the port. Without a parent the record's own settings stay.
void SetupWindowParameters(GraphicsWindow* parent, GraphicsWindow* w) {
  if (!w) return;
  if (!parent) w->outputDevice = DeviceScreen;
  ReclipRegion(w);
  if (parent) {
    w->outputDevice = parent->outputDevice;
    w->font = parent->font;
    w->fontSize = parent->fontSize;
    w->textFace = parent->textFace;
    w->textMode = parent->textMode;
    w->penSize = parent->penSize;
    w->lineType = parent->lineType;
    w->marker = parent->marker;
    w->markerSize = parent->markerSize;
    w->foreColor = parent->foreColor;
    w->backColor = parent->backColor;
    w->realX0 = parent->realX0;
    w->realY0 = parent->realY0;
    w->realX1 = parent->realX1;
    w->realY1 = parent->realY1;
    w->intX0 = parent->intX0;
    w->intY0 = parent->intY0;
    w->intX1 = parent->intX1;
    w->intY1 = parent->intY1;
  }
  // Has to follow the copied scales, from which the factors are derived.
  Fit(w);
  ActivateWindowParameters(w);
}

// A child loses its own children, takes its parent's settings again and is erased. A root keeps
// its children and settings; it ends its picture and returns to the screen.
void ResetWindow(GraphicsWindow* window) {
  if (!window) return;
  if (window->parent) {
    RemoveWindowRecursive(window);
    SetupWindowParameters(window->parent, window);
    if (window->outputDevice != DevicePictureFile && window->outputDevice != DeviceClipboard) ClearWindow(window);
    return;
  }
  // CloseOutputDevice reports a picture it could not write (Error and a Notebook line)
  if (gPictWindow == window) (void)CloseOutputDevice(window);
  ReclipRegion(window);
  window->outputDevice = DeviceScreen;
  ActivateWindowParameters(window);
}

// While recording, the erase would be drawn into the picture, which is why ResetWindow leaves this
// call out for picture devices.
void ClearWindow(GraphicsWindow* window) {
  if (!window) return;
  PortSave save;
  if (SetPort(window, save)) {
    TD::EraseRect(PixelRect(window));
    EndPort(window, save);
  }
  // Empties the stores but keeps their buffers for reuse. It happens even when the port could not
  // be selected.
  for (PolylineStore& s : window->polylines) s.count = 0;
}

// Moves each edge by its own amount, so it can shift and resize at once.
void OffsetWindowInt(GraphicsWindow* w, int32_t dL, int32_t dT, int32_t dR, int32_t dB) {
  if (!w) return;
  w->left += dL;
  w->top += dT;
  w->right += dR;
  w->bottom += dB;
  Fit(w);
  ReclipRegion(w);
  // The port may still carry the old clip region; clearing this makes the next SetPort apply the
  // new one.
  if (w->programWindow && w->programWindow->active == w) w->programWindow->active = nullptr;
  if (w->offscreen) FastGraph::OffsetWindowInt(w);
}

void ResizeWindowInt(GraphicsWindow* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!window) return;
  // Working with shifts per edge carries the children along. Widening a window from 0..99 to
  // 0..149 gives dR = 50, so a child at 10..89 becomes 10..139: its left edge moves by dL = 0, its
  // right edge by 50.
  const int32_t dL = x0 - window->left;
  const int32_t dT = std::min(y0, y1) - window->top;
  const int32_t dR = x1 - window->right;
  const int32_t dB = std::max(y0, y1) - window->bottom;
  OffsetTree(window, dL, dT, dR, dB);
}

void ResizeWindow(GraphicsWindow* window, double x0, double y0, double x1, double y1) {
  if (!window) return;
  // The new corners are read in the parent's coordinates. A root has none and uses its own, so it
  // cannot grow beyond its present rectangle here.
  GraphicsWindow* frame = window->parent ? window->parent : window;
  int32_t l, t, r, b;
  if (!ConvertRectangle(frame, x0, y0, x1, y1, l, t, r, b)) return;
  ResizeWindowInt(window, l, t, r, b);
}

// Draws the frame dx and dy pixels outside the framed window, clipped to the drawing window. For
// columns 10..19 and dx = 2 the edges are 8 and 22, so the frame spans columns 8..21.
void FrameWindow(GraphicsWindow* framed, GraphicsWindow* drawing, int32_t dx, int32_t dy) {
  if (!SameProgramWindow(framed, drawing)) return;
  PortSave save;
  if (!SetPort(drawing, save)) return;
  TD::FrameRect(Rect{S16(framed->top - dy), S16(framed->left - dx), S16(framed->bottom + 1 + dy),
                     S16(framed->right + 1 + dx)});
  EndPort(drawing, save);
}

// Gives the inner window's corners in the outer one's real coordinates. All four results are 0 if
// inner is not wholly inside outer.
void GetWindow(GraphicsWindow* inner, GraphicsWindow* outer, double& x0, double& y0, double& x1, double& y1) {
  x0 = y0 = x1 = y1 = 0;
  if (!SameProgramWindow(inner, outer)) return;
  if (inner->left < outer->left || inner->right > outer->right || inner->top < outer->top ||
      inner->bottom > outer->bottom)
    return;
  // The first corner is the bottom left one, because y grows upwards.
  LocalToWindow(outer, inner->left, inner->bottom, x0, y0);
  LocalToWindow(outer, inner->right, inner->top, x1, y1);
}

bool Overlapping(GraphicsWindow* a, GraphicsWindow* b) {
  if (!a || !b || a->offscreen || b->offscreen) return false;
  Rect ra = ToolkitRegions::RgnBBox(a->clipRegion);
  Rect rb = ToolkitRegions::RgnBBox(b->clipRegion);
  // Clip boxes are relative to their port. Those of different program windows are moved to screen
  // coordinates before they can be compared.
  if (a->programWindow != b->programWindow) {
    ToolkitTypes::Point oa = PortOrigin(a), ob = PortOrigin(b);
    ToolkitTypes::OffsetRect(ra, oa.h, oa.v);
    ToolkitTypes::OffsetRect(rb, ob.h, ob.v);
  }
  Rect out;
  return ToolkitTypes::SectRect(ra, rb, out);
}

// ---- coordinates ----

void SetScaling(GraphicsWindow* window, double x0, double y0, double x1, double y1) {
  // Equal ends would make Fit divide by zero, so the old scaling stays. Reversed ends are accepted
  // and turn the axis round.
  if (!window || x0 == x1 || y0 == y1) return;
  window->realX0 = x0;
  window->realY0 = y0;
  window->realX1 = x1;
  window->realY1 = y1;
  Fit(window);
}

// The same rules as SetScaling, for the integer system; the real one is unaffected.
void SetScalingInt(GraphicsWindow* window, double x0, double y0, double x1, double y1) {
  if (!window || x0 == x1 || y0 == y1) return;
  window->intX0 = x0;
  window->intY0 = y0;
  window->intX1 = x1;
  window->intY1 = y1;
  Fit(window);
}

void GetScaling(GraphicsWindow* window, double& x0, double& y0, double& x1, double& y1) {
  x0 = y0 = x1 = y1 = 0;
  if (!window) return;
  x0 = window->realX0;
  y0 = window->realY0;
  x1 = window->realX1;
  y1 = window->realY1;
}

void GetScalingInt(GraphicsWindow* window, double& x0, double& y0, double& x1, double& y1) {
  x0 = y0 = x1 = y1 = 0;
  if (!window) return;
  x0 = window->intX0;
  y0 = window->intY0;
  x1 = window->intX1;
  y1 = window->intY1;
}

// The size of one pixel in real units: a factor of 99 pixels per unit gives 1/99.
void GetResolution(GraphicsWindow* window, double& dx, double& dy) {
  dx = dy = 0;
  if (!window) return;
  dx = 1.0 / std::fabs(window->realXFactor);
  dy = 1.0 / std::fabs(window->realYFactor);
}

// Uses the real system. Points outside the window are converted too, so callers that care must
// test with InsideClippingRect.
void WindowToLocal(GraphicsWindow* window, double x, double y, int32_t& px, int32_t& py) {
  px = py = 0;
  if (!window) return;
  px = Round((x + window->realXOffset) * window->realXFactor);
  py = Round((y + window->realYOffset) * window->realYFactor);
}

// The inverse of WindowToLocal apart from its rounding.
void LocalToWindow(GraphicsWindow* window, int32_t px, int32_t py, double& x, double& y) {
  x = y = 0;
  if (!window) return;
  x = px / window->realXFactor - window->realXOffset;
  y = py / window->realYFactor - window->realYOffset;
}

void WindowToGlobal(GraphicsWindow* window, double x, double y, int32_t& h, int32_t& v) {
  h = v = 0;
  if (!window) return;
  WindowToLocal(window, x, y, h, v);
  ToolkitTypes::Point o = PortOrigin(window);
  h += o.h;
  v += o.v;
}

void GlobalToWindow(GraphicsWindow* window, int32_t h, int32_t v, double& x, double& y) {
  x = y = 0;
  if (!window) return;
  ToolkitTypes::Point o = PortOrigin(window);
  LocalToWindow(window, h - o.h, v - o.v, x, y);
}

// The edge pixels count as inside; a null window contains nothing.
bool InsideClippingRect(GraphicsWindow* window, int32_t px, int32_t py) {
  return window && px >= window->left && px <= window->right && py >= window->top && py <= window->bottom;
}

// At least 1 even without a window, so callers can multiply by it unchecked.
int32_t GetScaleFactor(GraphicsWindow* window) {
  if (!window || !window->programWindow) return 1;
  return std::max<int32_t>(1, window->programWindow->scaleFactor);
}

int32_t GetBitplanes(GraphicsWindow* window) {
  return window && window->programWindow ? window->programWindow->colorDepth : 0;
}

// Sorts the pixel corners, which is needed even for ordered input: the lower y becomes the larger
// row.
void SetScaledRect(GraphicsWindow* window, double x0, double y0, double x1, double y1, int32_t& left,
                   int32_t& top, int32_t& right, int32_t& bottom) {
  left = top = right = bottom = 0;
  if (!window) return;
  int32_t ax, ay, bx, by;
  WindowToLocal(window, x0, y0, ax, ay);
  WindowToLocal(window, x1, y1, bx, by);
  left = std::min(ax, bx);
  right = std::max(ax, bx);
  top = std::min(ay, by);
  bottom = std::max(ay, by);
}

// False if the rectangle leaves the window, though the pixel results are filled in anyway. The
// full scale range always fits, since it ends one pixel inside the edges.
bool ConvertRectangle(GraphicsWindow* window, double x0, double y0, double x1, double y1, int32_t& left,
                      int32_t& top, int32_t& right, int32_t& bottom) {
  SetScaledRect(window, x0, y0, x1, y1, left, top, right, bottom);
  return window && left >= window->left && right <= window->right && top >= window->top &&
         bottom <= window->bottom;
}

// ---- drawing state ----

void SetDefaultState(GraphicsWindow* w) {
  if (!w) return;
  w->font = ToolkitTypes::courier;
  w->fontSize = 12;
  w->textFace = 0;
  w->textMode = 0;
  w->penSize = 1;
  w->lineType = 0;
  w->marker = MarkerDot;
  w->markerSize = 4;
  w->markerSpacing = 16;
  w->offscreen = false;
  w->pixelsLocked = false;
  w->pixelsLost = false;
  w->realX0 = 0;
  w->realY0 = 0;
  w->realX1 = 1;
  w->realY1 = 1;
  w->intX0 = -32767;
  w->intY0 = -32767;
  w->intX1 = 32767;
  w->intY1 = 32767;
  if (w->programWindow) {
    w->foreColor = w->programWindow->foreColor;
    w->backColor = w->programWindow->backColor;
  }
  for (PolylineStore& s : w->polylines) {
    // Overwrites the store without returning its buffer to the heap, so this function is meant for
    // new records whose stores hold no points, as at its two callers here.
    s = PolylineStore{};
    s.direction = true;
    s.drawLines = true;
    s.yLimitHigh = 32766;
    s.yLimitLow = -32766;
  }
  Fit(w);
}

// SetPort skips a window that is already active, so the state is applied again here to bring
// changed fields into the port.
void ActivateWindowParameters(GraphicsWindow* window) {
  if (!window) return;
  PortSave save;
  if (!SetPort(window, save)) return;
  DoActivateWindowParameters(window);
  EndPort(window, save);
}

// On success the caller must call EndPort; on failure nothing is left selected that needs
// releasing.
bool SetPort(GraphicsWindow* window, PortSave& save) {
  save = PortSave{};
  if (!window) return false;
  if (window->offscreen && !FastGraph::SetPort(window, save)) return false;
  TD::PortRef port = PortOf(window);
  if (!port) {
    // Releases what FastGraph::SetPort may have taken before failure is reported.
    EndPort(window, save);
    return false;
  }
  TD::SetPort(port);
  // The expensive part, done when another window's state is in the port or a change has cleared
  // `active`.
  if (!window->programWindow || window->programWindow->active != window) DoActivateWindowParameters(window);
  return true;
}

// Does not bring back the port that was current before; for a window on the screen it does
// nothing.
void EndPort(GraphicsWindow* window, PortSave& save) {
  if (!window) return;
  if (window->offscreen) FastGraph::EndPort(window, save);
}

namespace {
// Brackets a setter: selects the port, runs f, releases the port.
template <typename F>
void WithPort(GraphicsWindow* w, F&& f) {
  PortSave save;
  if (!SetPort(w, save)) return;
  f();
  EndPort(w, save);
}
}  // namespace

// The field is stored first and then sent to the port, because SetPort would not send it for a
// window that is already active. If no port can be selected, the next activation applies the
// stored value.
void SetLineType(GraphicsWindow* window, int32_t type) {
  if (!window || type < 0 || type > 3) return;
  window->lineType = static_cast<uint8_t>(type);
  WithPort(window, [&] { TD::PenPat(LinePattern[type]); });
}

// Stored as given; PenPixels scales and limits it whenever it is applied.
void SetLineSize(GraphicsWindow* window, int32_t pixels) {
  if (!window) return;
  window->penSize = pixels;
  WithPort(window, [&] { TD::PenSize(S16(PenPixels(window)), S16(PenPixels(window))); });
}

// Touches no port: DrawMarker reads the kind from the record.
void SetMarker(GraphicsWindow* window, int32_t kind) {
  if (!window || kind < 0 || kind > 5) return;
  window->marker = static_cast<uint8_t>(kind);
}

void SetMarkerSize(GraphicsWindow* window, int32_t size) {
  if (!window || size < 0) return;
  window->markerSize = size;
}

void SetFont(GraphicsWindow* window, int32_t font, int32_t size, uint8_t face) {
  // The toolkit takes text sizes as positive 16-bit numbers.
  if (!window || size < 1 || size > 32767) return;
  window->font = font;
  window->fontSize = size;
  window->textFace = face;
  // Applies everything, since the port's text size also depends on the scale factors.
  WithPort(window, [&] { DoActivateWindowParameters(window); });
}

void SetInvertedText(GraphicsWindow* window, bool on) {
  if (!window) return;
  window->textMode = on ? 4 : 0;
  WithPort(window, [&] { TD::TextMode(on ? ToolkitTypes::notSrcCopy : ToolkitTypes::srcCopy); });
}

void SetRGBForeColor(GraphicsWindow* window, const RGBColor& color) {
  if (!window) return;
  window->foreColor = color;
  WithPort(window, [&] { TD::RGBForeColor(color); });
}

void SetRGBBackColor(GraphicsWindow* window, const RGBColor& color) {
  if (!window) return;
  window->backColor = color;
  WithPort(window, [&] { TD::RGBBackColor(color); });
}

// Ends the window's present device first. If that fails to deliver a picture the result is false,
// even when the new device then starts properly.
bool SetOutputDevice(GraphicsWindow* window, int32_t device, const char* fileName) {
  if (!window) return false;
  Error[0] = 0;
  bool ok = CloseOutputDevice(window);
  switch (device) {
    case DeviceClipboard:
      if (window->offscreen) {
        Fail("No picture can be recorded from an offscreen window");
        ok = false;
      } else if (!BeginPicture(window, DeviceClipboard)) {
        Fail("The picture could not be started");
        ok = false;
      }
      break;
    case DevicePictureFile: {
      if (window->offscreen) {
        Fail("No picture can be recorded from an offscreen window");
        ok = false;
        break;
      }
      if (!fileName || !*fileName) {
        Fail("No picture file name");
        ok = false;
        break;
      }
      // One picture is recorded at a time: another window's picture is
      // ended into its own file before the file record takes the new one.
      // CloseOutputDevice reports a picture it could not write (Error and a Notebook line)
      if (gPictWindow && gPictWindow != window) (void)CloseOutputDevice(gPictWindow);
      // The name may change only now, because the failure message of a picture ended above still
      // uses it.
      Strings::Assign(gPictFileName, Strings::CStr::Z(fileName));
      // Drops a replacement that was begun but never finished before the record is used again.
      if (PictFile.active) IOBytes::AbandonReplace(PictFile);
      if (!IOBytes::BeginOutput(gPictFileName, nullptr, PictFile)) {
        Strings::Text<128> text;
        Strings::Assign(text, "Picture file could not be opened: ");
        Strings::Concat(text, gPictFileName);
        Fail(text.data());
        ok = false;
        break;
      }
      if (!BeginPicture(window, DevicePictureFile)) {
        // Without a recording nothing will be written, so a file already bearing the name keeps
        // its content.
        IOBytes::AbandonReplace(PictFile);
        Fail("The picture could not be started");
        ok = false;
      }
      break;
    }
    case DevicePrinter:
      window->outputDevice = DevicePrinter;
      ActivateWindowParameters(window);
      break;
    default:
      // Unknown device numbers mean the screen.
      window->outputDevice = DeviceScreen;
      break;
  }
  CopyDeviceToChildren(window);
  return ok;
}

int32_t GetOutputDevice(GraphicsWindow* window) { return window ? window->outputDevice : 0; }

// ---- drawing ----

void DrawLine(GraphicsWindow* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Works in pixels and selects no port, so it must run between SetPort and EndPort.
  if (!window) return;
  TD::MoveTo(S16(x0), S16(y0));
  TD::LineTo(S16(x1), S16(y1));
}

void DrawMarker(GraphicsWindow* window, int32_t x, int32_t y) {
  // A marker is left out entirely when its centre is outside the window; a centre inside may have
  // its arms clipped. This also catches a null window before it is used below.
  if (!InsideClippingRect(window, x, y)) return;
  const int32_t s = window->markerSize * GetScaleFactor(window);
  // Three quarters of the arm length, for diagonal strokes: marker size 4 at scale 1 gives s = 4
  // and h = 3.
  const int32_t h = 3 * s / 4;
  switch (window->marker) {
    case MarkerDot:
      DrawLine(window, x, y, x, y);
      break;
    case MarkerPlus:
      DrawLine(window, x - s, y, x + s, y);
      DrawLine(window, x, y - s, x, y + s);
      break;
    case MarkerAsterisk:
      DrawLine(window, x - s, y, x + s, y);
      // With s = 4 and h = 3 this runs from (x - 2, y - 4) to (x + 2, y + 4), and the next line
      // mirrors it, giving two steep strokes across the level one.
      DrawLine(window, x + s - 2 * h, y - s, x + 2 * s - 2 * h, y + s);
      DrawLine(window, x + s - 2 * h, y + s, x + 2 * s - 2 * h, y - s);
      break;
    case MarkerDiamond:
      TD::MoveTo(S16(x - s), S16(y));
      TD::LineTo(S16(x), S16(y - s));
      TD::LineTo(S16(x + s), S16(y));
      TD::LineTo(S16(x), S16(y + s));
      TD::LineTo(S16(x - s), S16(y));
      break;
    case MarkerCross:
      DrawLine(window, x - h, y - h, x + h, y + h);
      DrawLine(window, x - h, y + h, x + h, y - h);
      break;
    case MarkerSquare:
      TD::FrameRect(Rect{S16(y - h), S16(x - h), S16(y + h), S16(x + h)});
      break;
    default:
      break;
  }
}

// Takes real coordinates; a null window ends at SetPort, as in the other drawing calls.
void Line(GraphicsWindow* window, double x0, double y0, double x1, double y1) {
  PortSave save;
  if (!SetPort(window, save)) return;
  int32_t ax, ay, bx, by;
  WindowToLocal(window, x0, y0, ax, ay);
  WindowToLocal(window, x1, y1, bx, by);
  DrawLine(window, ax, ay, bx, by);
  EndPort(window, save);
}

void Marker(GraphicsWindow* window, double x, double y) {
  PortSave save;
  if (!SetPort(window, save)) return;
  int32_t px, py;
  WindowToLocal(window, x, y, px, py);
  DrawMarker(window, px, py);
  EndPort(window, save);
}

void Rectangle(GraphicsWindow* window, double x0, double y0, double x1, double y1) {
  PortSave save;
  if (!SetPort(window, save)) return;
  int32_t l, t, r, b;
  SetScaledRect(window, x0, y0, x1, y1, l, t, r, b);
  // The added 1 makes the frame include the pixels of the right and bottom corners.
  TD::FrameRect(Rect{S16(t), S16(l), S16(b + 1), S16(r + 1)});
  EndPort(window, save);
}

void FilledRectangle(GraphicsWindow* window, double x0, double y0, double x1, double y1) {
  PortSave save;
  if (!SetPort(window, save)) return;
  int32_t l, t, r, b;
  SetScaledRect(window, x0, y0, x1, y1, l, t, r, b);
  // Fills solidly whatever the line type. The window's pattern must be put back afterwards, as
  // SetPort would not do so while this window stays active.
  TD::PenPat(TD::Black());
  TD::PaintRect(Rect{S16(t), S16(l), S16(b + 1), S16(r + 1)});
  TD::PenPat(LinePattern[window->lineType & 3]);
  EndPort(window, save);
}

void Text(GraphicsWindow* window, double x, double y, Strings::CStr text) {
  PortSave save;
  if (!SetPort(window, save)) return;
  int32_t px, py;
  WindowToLocal(window, x, y, px, py);
  // The point is where the text begins, on its baseline. An empty text just moves the pen.
  TD::MoveTo(S16(px), S16(py));
  const int32_t n = Strings::Length(text);
  if (n > 0) TD::DrawText(text.p, 0, n);
  EndPort(window, save);
}

double TextHeight(GraphicsWindow* window) {
  PortSave save;
  if (!SetPort(window, save)) return 0;
  TD::FontInfo info;
  TD::GetFontInfo(info);
  EndPort(window, save);
  // The ascent alone, without descent or line spacing, turned from pixels into real units.
  return info.ascent / std::fabs(window->realYFactor);
}

double TextWidth(GraphicsWindow* window, Strings::CStr text) {
  const int32_t n = Strings::Length(text);
  // Settled before the port is selected, so measuring an empty text has no side effects.
  if (!window || n == 0) return 0;
  PortSave save;
  if (!SetPort(window, save)) return 0;
  const int16_t width = TD::TextWidth(text.p, 0, n);
  EndPort(window, save);
  return width / std::fabs(window->realXFactor);
}

// Moves the pixels of a rectangle so that its lower left corner lands on (x, y). Nothing happens
// if source or destination is not wholly inside the window.
void Move(GraphicsWindow* window, double x0, double y0, double x1, double y1, double x, double y) {
  if (!window) return;
  int32_t l, t, r, b;
  if (!ConvertRectangle(window, x0, y0, x1, y1, l, t, r, b)) return;
  int32_t px, py;
  WindowToLocal(window, x, y, px, py);
  if (!InsideClippingRect(window, px, py)) return;
  // Measured from the lower left corner: with l = 10 and b = 50, a target of (30, 40) gives dh =
  // 20 and dv = -10, which is right and up.
  const int32_t dh = px - l, dv = py - b;
  if (dh == 0 && dv == 0) return;
  // The new left and bottom edges are the target point, already tested above, so the right and top
  // edges remain to be checked.
  if (r + dh > window->right || t + dv < window->top) return;
  // Scroll inside the union of source and destination, so the pixels can travel.
  Rect area{S16(std::min(t, t + dv)), S16(std::min(l, l + dh)), S16(std::max(b, b + dv) + 1),
            S16(std::max(r, r + dh) + 1)};
  PortSave save;
  if (!SetPort(window, save)) return;
  TD::ScrollRect(area, S16(dh), S16(dv), nullptr);
  EndPort(window, save);
}

void ForceUpdate(GraphicsWindow* window) {
  // Windows without a toolkit window, or on another device, have nothing on the screen to refresh.
  if (!window || !window->window || window->outputDevice != DeviceScreen) return;
  if (ToolkitScreen::Started()) ToolkitScreen::Refresh();
}

// ---- fonts and colours ----

int32_t GetFont(Strings::CStr name) {
  if (Strings::Length(name) == 0) return 0;
  return ToolkitFonts::GetFNum(Strings::ToStd(name).c_str());
}

void GetFontName(int32_t font, Strings::Str name) {
  Strings::Clear(name);
  std::vector<char> text(static_cast<size_t>(std::max<int32_t>(name.cap, 1)) + 1, 0);
  // an unknown font gives the empty name, which is the answer then
  (void)ToolkitFonts::GetFontName(static_cast<int16_t>(font), text.data(), static_cast<int32_t>(text.size()));
  Strings::AssignStd(name, std::string_view(text.data()));
}

void GetHiliteColor() { HiliteColor = kSystemHilite; }

bool ColorLessThanThreshold(const RGBColor& color) {
  // Three 16-bit parts need more than 16 bits. At threshold 78000 the colour (65535, 0, 0) is
  // below it, while (65535, 65535, 0) sums to 131070 and is not.
  const uint32_t sum = static_cast<uint32_t>(color.red) + color.green + color.blue;
  return sum < static_cast<uint32_t>(InvertThreshold);
}

// ---- module ----

void InitModule() {
  ModuleInit();
  // A picture still kept from before is released, not forgotten.
  if (PictureHandle) TD::KillPicture(PictureHandle);
  PictureHandle = nullptr;
  gPictWindow = nullptr;
  // The unfinished file is given up, not completed, so an earlier file of that name survives.
  if (PictFile.active) IOBytes::AbandonReplace(PictFile);
}

bool Initialize() {
  ModuleInit();
  InvertThreshold = 78000;
  GetHiliteColor();
  struct Standard {
    RGBColor* color;
    int32_t constant;
  };
  const Standard standard[] = {
      {&White, ToolkitTypes::whiteColor},   {&Red, ToolkitTypes::redColor},
      {&Green, ToolkitTypes::greenColor},   {&Blue, ToolkitTypes::blueColor},
      {&Cyan, ToolkitTypes::cyanColor},     {&Magenta, ToolkitTypes::magentaColor},
      {&Yellow, ToolkitTypes::yellowColor}, {&Black, ToolkitTypes::blackColor},
  };
  // Replaces the start values of the colours with the toolkit's.
  for (const Standard& s : standard) *s.color = TD::ClassicColor(s.constant);
  // Line types: the program's pattern list 145 (solid, dashed, dotted, dash-dot).
  // list 145 has these four patterns built in: the look-up cannot fail
  for (int16_t i = 0; i < 4; ++i) (void)TD::GetIndPattern(145, static_cast<int16_t>(i + 1), LinePattern[i]);
  Helvetica = GetFont("Helvetica");
  Courier = GetFont("Courier");
  Monaco = GetFont("Monaco");
  Paladino = GetFont("Paladino");
  Geneva = GetFont("Geneva");
  if (FailInitialize) return false;
  // Without a workspace heap no window could be allocated, so that counts as failure.
  return GraphBase::WorkspaceHandle() != nullptr;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module calling back into this one returns at once
  // instead of recursing.
  done = true;
  Buffer::ModuleInit();
  KdrlTypes::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  Strings::ModuleInit();
  GraphBase::ModuleInit();
  FastGraph::ModuleInit();
  GraphPoly::ModuleInit();
  Black = RGBColor{0, 0, 0};
  // Until Initialize reads the pattern list: solid and three greys.
  LinePattern[0] = TD::Black();
  LinePattern[1] = TD::DkGray();
  LinePattern[2] = TD::Gray();
  LinePattern[3] = TD::LtGray();
}

}  // namespace Graphics
