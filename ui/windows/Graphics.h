// Graphics: the drawing layer.
//
// Every program window carries a tree of `GraphicsWindow` records: rectangles
// of pixels inside the window, each with a real and an integer coordinate
// system of its own, its own pen, line type, marker, colours, font, output
// device and 40 polyline stores (GraphPoly). Callers draw lines, markers,
// rectangles and text in the window's real coordinates; the layer converts
// them to pixels, selects the right port and applies the window's drawing
// state. The same calls draw on the screen, into an offscreen pixel buffer
// (FastGraph), into a printer page or into a recorded picture that goes to a
// file or to the clipboard.
//
// Pixel rectangles are in the port's local coordinates with inclusive edges
// (left..right, top..bottom). A real coordinate system x0..x1, y0..y1 fills
// the rectangle inset by one pixel: x0 lands on column left + 1, x1 on
// right - 1, y0 on row bottom - 1 and y1 on row top + 1 (real y grows upward).
//
// Every operation takes the window first and does nothing (or answers 0,
// FALSE or nil) for a nil window. Main thread only.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/Strings.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"

namespace Graphics {

using RGBColor = ToolkitTypes::RGBColor;

// Output devices.
enum OutputDevice : uint8_t {
  DeviceScreen = 0,       // the window's port
  DevicePrinter = 1,      // a printer page (the port field holds the page's port)
  DevicePictureFile = 2,  // a picture written to a file when the device is closed
  DeviceClipboard = 3,    // a picture put on the clipboard when the device is closed
};

// Markers (s = marker size x scale factor, h = 3s/4).
enum MarkerKind : uint8_t {
  MarkerDot = 0,       // one pen-sized dot
  MarkerPlus = 1,      // horizontal and vertical stroke of half-length s
  MarkerAsterisk = 2,  // horizontal stroke and two slanted ones
  MarkerDiamond = 3,   // four strokes through (x-s,y) (x,y-s) (x+s,y) (x,y+s)
  MarkerCross = 4,     // the two diagonals of the square of half-size h
  MarkerSquare = 5,    // outline of the square of half-size h
};

inline constexpr int32_t PolylineStoreCount = 40;

// One polyline store (filled and drawn by GraphPoly). In column mode the
// pair of column i holds the pixel rows of the column's lowest and highest
// sample value; -32768 in either element of a pair marks a gap.
struct PolylineStore {
  int16_t* points;     // pairs of 16-bit values from the workspace heap; nil when none
  int32_t bufferSize;  // bytes allocated for points (0 when none)
  int32_t startColumn; // pixel column of the first point or column
  int32_t count;       // vector mode: points - 1; column mode: columns
  double yLimitHigh;   // largest pixel row a stored y value may take
  double yLimitLow;    // smallest pixel row a stored y value may take
  bool vector;         // TRUE: (x, y) pixel points; FALSE: one pair per column
  bool direction;      // TRUE when columns advance to the right
  bool drawLines;
  bool drawMarkers;
};

struct ProgramWindow;

// A drawing rectangle. Records are carved from the workspace heap of the
// program window; read fields freely, change them only through the calls.
struct GraphicsWindow {
  char tag[8];                          // "GRAF" and four zero bytes; tag[0] cleared when freed
  ToolkitWindows::WindowRef window;     // the Mac window (nil for a printer page)
  ToolkitDraw::PortRef port;            // the page's port for a printer page root; else nil
  ToolkitRegions::RgnHandle clipRegion; // equal to the pixel rectangle
  ProgramWindow* programWindow;
  GraphicsWindow* parent;               // nil for the root window of a program window
  GraphicsWindow* nextSibling;
  GraphicsWindow* firstChild;           // newest first
  int32_t left, right, top, bottom;     // pixel rectangle, inclusive; top <= bottom
  double realX0, realY0, realX1, realY1;
  double realXOffset, realXFactor, realYOffset, realYFactor;
  double intX0, intY0, intX1, intY1;
  double intXOffset, intXFactor, intYOffset, intYFactor;
  RGBColor foreColor;
  RGBColor backColor;
  int32_t font;
  int32_t fontSize;                     // points; multiplied by the scale factor when applied
  int32_t markerSize;
  int32_t markerSpacing;                // every how many columns a polyline draws a marker (times the scale factor)
  int32_t penSize;                      // multiplied by the scale factor when applied
  int32_t textMode;                     // 0 opaque, 4 inverted
  uint8_t textFace;
  uint8_t lineType;                     // 0..3
  uint8_t marker;                       // MarkerKind
  PolylineStore polylines[PolylineStoreCount];
  ToolkitDraw::PortRef offscreenPixels; // FastGraph's pixel buffer
  bool offscreen;
  bool pixelsLocked;
  bool pixelsLost;                      // the offscreen pixels must be rebuilt before drawing
  uint8_t outputDevice;                 // OutputDevice
};

// The drawing layer's part of a program window. The window layer (ModWindow,
// the printer) makes it with `NewProgramWindow`; `layerData` is theirs.
struct ProgramWindow {
  char tag[8];                       // "WIND" and four zero bytes
  ToolkitWindows::WindowRef window;  // nil for a printer page
  Buffer::NamedBuffer heap;          // the workspace heap it and its graphics windows live in
  GraphicsWindow* root;
  int32_t colorDepth;                // bits per pixel of the port
  int32_t scaleFactor;               // 1 on the screen; printer dpi / 72 on a page
  RGBColor foreColor;                // the port's colours at creation
  RGBColor backColor;
  GraphicsWindow* active;            // last window whose state was applied to the port
  bool zoomable;                     // window-layer flags (event source, zoom)
  bool zoomed;
  void* layerData;                   // owned by the window layer
};

// Save area of `SetPort`/`EndPort`.
struct PortSave {
  ToolkitDraw::PortRef port = nullptr;
  bool held = false;
};

// ---- module variables ----
extern RGBColor White, Red, Green, Blue, Cyan, Magenta, Yellow, Black;
extern RGBColor HiliteColor;
extern int32_t Helvetica, Courier, Monaco, Paladino, Geneva;
extern int32_t InvertThreshold;  // 78000
extern ToolkitTypes::Pattern LinePattern[4];
// The picture recorded last by device 2 or 3; nil when none.
extern ToolkitDraw::PicHandle PictureHandle;
// Reason of the last failure of SetOutputDevice ("" when none).
extern char Error[128];

// ---- program windows (for the window layer) ----

// Makes a program window and its root graphics window in the workspace heap
// for a Mac window (port nil) or for a bare port such as a printer page
// (window nil). The root covers the port's bounds, has the default state with
// the port's colours and is reset on device 0. nil when memory, a region or
// the port cannot be had.
ProgramWindow* NewProgramWindow(ToolkitWindows::WindowRef window, ToolkitDraw::PortRef port,
                                int32_t scaleFactor);
// Removes every graphics window of the program window, frees the root and the
// record and sets the variable to nil. The Mac window is not touched.
void DisposeProgramWindow(ProgramWindow*& programWindow);

// ---- windows ----

GraphicsWindow* CreateWindowInt(GraphicsWindow* parent, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
GraphicsWindow* CreateWindow(GraphicsWindow* parent, double x0, double y0, double x1, double y1);
void RemoveWindow(GraphicsWindow*& window);
void ResetWindow(GraphicsWindow* window);
void ClearWindow(GraphicsWindow* window);
void ResizeWindowInt(GraphicsWindow* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ResizeWindow(GraphicsWindow* window, double x0, double y0, double x1, double y1);
void OffsetWindowInt(GraphicsWindow* window, int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom);
void FrameWindow(GraphicsWindow* framed, GraphicsWindow* drawing, int32_t dx, int32_t dy);
void GetWindow(GraphicsWindow* inner, GraphicsWindow* outer, double& x0, double& y0, double& x1, double& y1);
bool Overlapping(GraphicsWindow* a, GraphicsWindow* b);
// Takes the parent's state again (or, for a root, re-clips and re-applies).
void SetupWindowParameters(GraphicsWindow* parent, GraphicsWindow* window);

// ---- coordinates ----

void SetScaling(GraphicsWindow* window, double x0, double y0, double x1, double y1);
void SetScalingInt(GraphicsWindow* window, double x0, double y0, double x1, double y1);
void GetScaling(GraphicsWindow* window, double& x0, double& y0, double& x1, double& y1);
void GetScalingInt(GraphicsWindow* window, double& x0, double& y0, double& x1, double& y1);
void GetResolution(GraphicsWindow* window, double& dx, double& dy);
void WindowToLocal(GraphicsWindow* window, double x, double y, int32_t& px, int32_t& py);
void LocalToWindow(GraphicsWindow* window, int32_t px, int32_t py, double& x, double& y);
void WindowToGlobal(GraphicsWindow* window, double x, double y, int32_t& h, int32_t& v);
void GlobalToWindow(GraphicsWindow* window, int32_t h, int32_t v, double& x, double& y);
bool InsideClippingRect(GraphicsWindow* window, int32_t px, int32_t py);
int32_t GetScaleFactor(GraphicsWindow* window);
int32_t GetBitplanes(GraphicsWindow* window);
// Both corners to pixels, ordered; TRUE when the result lies inside the window.
bool ConvertRectangle(GraphicsWindow* window, double x0, double y0, double x1, double y1, int32_t& left,
                      int32_t& top, int32_t& right, int32_t& bottom);
void SetScaledRect(GraphicsWindow* window, double x0, double y0, double x1, double y1, int32_t& left,
                   int32_t& top, int32_t& right, int32_t& bottom);
// Rounds to the nearest integer, halves away from zero, saturating at the
// 32-bit limits (NaN gives 0).
int32_t Round(double value);

// ---- drawing state ----

void SetLineType(GraphicsWindow* window, int32_t type);
// The pen's width and height in pixels of a screen (on a printed page times
// the scale factor, so that it keeps its width in points).
void SetLineSize(GraphicsWindow* window, int32_t pixels);
void SetMarker(GraphicsWindow* window, int32_t kind);
void SetMarkerSize(GraphicsWindow* window, int32_t size);
void SetFont(GraphicsWindow* window, int32_t font, int32_t size, uint8_t face);
void SetInvertedText(GraphicsWindow* window, bool on);
void SetRGBForeColor(GraphicsWindow* window, const RGBColor& color);
void SetRGBBackColor(GraphicsWindow* window, const RGBColor& color);
// Closes the current device (writing the picture file or putting the picture
// on the clipboard) and enters the new one. FALSE, with the reason in
// `Error` and as a Notebook alert line, when the picture file of the closed
// device could not be written completely or the new device could not be
// entered (the window then stays on the screen device). fileName may be nil.
[[nodiscard]] bool SetOutputDevice(GraphicsWindow* window, int32_t device, const char* fileName);
int32_t GetOutputDevice(GraphicsWindow* window);
void SetDefaultState(GraphicsWindow* window);
void ActivateWindowParameters(GraphicsWindow* window);
bool SetPort(GraphicsWindow* window, PortSave& save);
void EndPort(GraphicsWindow* window, PortSave& save);
// The port drawing of the window goes to (offscreen pixels, page or window port).
ToolkitDraw::PortRef PortOf(GraphicsWindow* window);

// ---- drawing ----

void Line(GraphicsWindow* window, double x0, double y0, double x1, double y1);
void Marker(GraphicsWindow* window, double x, double y);
void Rectangle(GraphicsWindow* window, double x0, double y0, double x1, double y1);
void FilledRectangle(GraphicsWindow* window, double x0, double y0, double x1, double y1);
void Text(GraphicsWindow* window, double x, double y, Strings::CStr text);
double TextHeight(GraphicsWindow* window);
double TextWidth(GraphicsWindow* window, Strings::CStr text);
void Move(GraphicsWindow* window, double x0, double y0, double x1, double y1, double x, double y);
void ForceUpdate(GraphicsWindow* window);
// Pixel drawing; the caller has selected the port.
void DrawLine(GraphicsWindow* window, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void DrawMarker(GraphicsWindow* window, int32_t x, int32_t y);

// ---- fonts and colours ----

int32_t GetFont(Strings::CStr name);
void GetFontName(int32_t font, Strings::Str name);
void GetHiliteColor();
bool ColorLessThanThreshold(const RGBColor& color);

// ---- module ----

void InitModule();
// Colours, patterns and fonts; TRUE when the workspace heap exists.
bool Initialize();
void ModuleInit();

// Tests of the start-up chain: make Initialize fail as when the workspace
// heap cannot be had.
extern bool FailInitialize;

}  // namespace Graphics
