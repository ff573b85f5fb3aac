// ToolkitTypes: the plain types, codes and rectangle rules shared by every
// module of the window toolkit.
//
// Conventions kept from the classic toolkit the program was written for:
//  - A rectangle is (top, left, bottom, right) in 16-bit pixels. Coordinates
//    lie between pixels: the rectangle covers the pixels with
//    left <= h < right and top <= v < bottom, so (0, 0, 10, 10) covers 100
//    pixels. A rectangle with bottom <= top or right <= left is empty.
//  - A point is (v, h). Global coordinates have (0, 0) at the top-left corner
//    of the virtual screen; a port's local coordinates have (0, 0) at the
//    top-left corner of its content.
//  - Time is counted in ticks of 1/60 s.
//  - Text entering the toolkit is Mac Roman; it is converted to UTF-8 only
//    inside the toolkit (drawing, clipboard, host window titles).
//  - Results are plain values and integer status codes (`Status`); nothing
//    throws across the interface.
#pragma once

#include <cstdint>

namespace ToolkitTypes {

struct Point {
  int16_t v = 0;
  int16_t h = 0;
};

struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

// An RGB colour of unsigned 16-bit components (0 .. 65535).
struct RGBColor {
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
};

// An 8x8 pattern: byte i is row i, bit 7 is the leftmost pixel. A set bit
// draws in the fore colour, a clear bit in the back colour (pen mode copy).
struct Pattern {
  uint8_t pat[8] = {};
};

// Status codes (0 is success).
using Status = int16_t;
constexpr Status noErr = 0;
constexpr Status paramErr = -50;
constexpr Status noTypeErr = -102;      // the clipboard holds no data of that flavour
constexpr Status memFullErr = -108;
constexpr Status userCanceledErr = -128;
constexpr Status fnfErr = -43;
constexpr Status ioErr = -36;
constexpr Status resNotFound = -192;    // no template, cursor or resource of that number
constexpr Status notImplemented = -30873;

// Event kinds (`EventRecord::what`).
constexpr int16_t nullEvent = 0;
constexpr int16_t mouseDown = 1;
constexpr int16_t mouseUp = 2;
constexpr int16_t keyDown = 3;
constexpr int16_t keyUp = 4;
constexpr int16_t autoKey = 5;
constexpr int16_t updateEvt = 6;
constexpr int16_t diskEvt = 7;
constexpr int16_t activateEvt = 8;
constexpr int16_t osEvt = 15;
constexpr int16_t kHighLevelEvent = 23;

// Event masks: bit n set lets event kind n through.
constexpr uint16_t everyEvent = 0xFFFF;
constexpr uint16_t programEventMask = 0xFFEF;  // every kind except key up
constexpr uint16_t highLevelEventMask = 0x0400; // kHighLevelEvent (kind 23) uses bit 10

// Modifier word (`EventRecord::modifiers`). The program's "modifier byte" is
// this word shifted right by 8 bits (1 command, 2 shift, 4 caps lock,
// 8 option, 16 control).
constexpr uint16_t activeFlag = 0x0001;   // activate event: activate (set) or deactivate
constexpr uint16_t btnState = 0x0080;     // set while the mouse button is UP
constexpr uint16_t cmdKey = 0x0100;
constexpr uint16_t shiftKey = 0x0200;
constexpr uint16_t alphaLock = 0x0400;
constexpr uint16_t optionKey = 0x0800;
constexpr uint16_t controlKey = 0x1000;
constexpr uint16_t rightShiftKey = 0x2000;
constexpr uint16_t rightOptionKey = 0x4000;
constexpr uint16_t rightControlKey = 0x8000;

// Message of key events: character code in bits 0..7, virtual key code in
// bits 8..15.
constexpr uint32_t charCodeMask = 0x000000FF;
constexpr uint32_t keyCodeMask = 0x0000FF00;

// Message of osEvt: bits 24..31 = suspendResumeMessage (1); bit 0 set = resume.
constexpr uint32_t suspendResumeMessage = 0x01;
constexpr uint32_t resumeFlag = 0x01;

// Message of kHighLevelEvent: the four-character event id.
constexpr uint32_t kAEQuitApplication = 0x71756974;  // 'quit'
constexpr uint32_t kAEOpenDocuments = 0x6F646F63;    // 'odoc'

// Virtual key codes of the classic keyboard (the ones the program maps).
namespace VKey {
constexpr uint8_t Return = 0x24;
constexpr uint8_t Tab = 0x30;
constexpr uint8_t Space = 0x31;
constexpr uint8_t Delete = 0x33;      // backspace
constexpr uint8_t Enter = 0x34;       // the enter key of laptop keyboards
constexpr uint8_t Escape = 0x35;
constexpr uint8_t KeypadPoint = 0x41;
constexpr uint8_t KeypadStar = 0x43;
constexpr uint8_t KeypadPlus = 0x45;
constexpr uint8_t KeypadClear = 0x47;
constexpr uint8_t KeypadSlash = 0x4B;
constexpr uint8_t KeypadEnter = 0x4C;
constexpr uint8_t KeypadMinus = 0x4E;
constexpr uint8_t KeypadEquals = 0x51;
constexpr uint8_t Keypad0 = 0x52;     // 0x53..0x59 keypad 1..7, 0x5B 8, 0x5C 9
constexpr uint8_t Keypad8 = 0x5B;
constexpr uint8_t Keypad9 = 0x5C;
constexpr uint8_t F5 = 0x60;
constexpr uint8_t F6 = 0x61;
constexpr uint8_t F7 = 0x62;
constexpr uint8_t F3 = 0x63;
constexpr uint8_t F8 = 0x64;
constexpr uint8_t F9 = 0x65;
constexpr uint8_t F11 = 0x67;
constexpr uint8_t F13 = 0x69;
constexpr uint8_t F14 = 0x6B;
constexpr uint8_t F10 = 0x6D;
constexpr uint8_t F12 = 0x6F;
constexpr uint8_t F15 = 0x71;
constexpr uint8_t Help = 0x72;
constexpr uint8_t Home = 0x73;
constexpr uint8_t PageUp = 0x74;
constexpr uint8_t ForwardDelete = 0x75;
constexpr uint8_t F4 = 0x76;
constexpr uint8_t End = 0x77;
constexpr uint8_t F2 = 0x78;
constexpr uint8_t PageDown = 0x79;
constexpr uint8_t F1 = 0x7A;
constexpr uint8_t Left = 0x7B;
constexpr uint8_t Right = 0x7C;
constexpr uint8_t Down = 0x7D;
constexpr uint8_t Up = 0x7E;
}  // namespace VKey

// Part codes of `ToolkitWindows::FindWindow`.
constexpr int16_t inDesk = 0;
constexpr int16_t inMenuBar = 1;
constexpr int16_t inSysWindow = 2;
constexpr int16_t inContent = 3;
constexpr int16_t inDrag = 4;
constexpr int16_t inGrow = 5;
constexpr int16_t inGoAway = 6;
constexpr int16_t inZoomIn = 7;
constexpr int16_t inZoomOut = 8;

// Window kinds (the `procID` of a new window).
constexpr int16_t dBoxProc = 1;        // dialog-box frame: no title bar, not movable
constexpr int16_t noGrowDocProc = 4;   // document window without size box
constexpr int16_t zoomDocProc = 8;     // document window with size box and zoom box

// Window classes (`ToolkitWindows::GetWindowKind`).
constexpr int16_t dialogKind = 2;
constexpr int16_t userKind = 8;

// Transfer modes. Source modes apply to text and copied pixels, pattern modes
// to lines and shapes.
constexpr int16_t srcCopy = 0;
constexpr int16_t srcOr = 1;
constexpr int16_t srcXor = 2;
constexpr int16_t srcBic = 3;
constexpr int16_t notSrcCopy = 4;
constexpr int16_t notSrcOr = 5;
constexpr int16_t notSrcXor = 6;
constexpr int16_t notSrcBic = 7;
constexpr int16_t patCopy = 8;
constexpr int16_t patOr = 9;
constexpr int16_t patXor = 10;
constexpr int16_t patBic = 11;
constexpr int16_t notPatCopy = 12;
constexpr int16_t notPatOr = 13;
constexpr int16_t notPatXor = 14;
constexpr int16_t notPatBic = 15;

// Text face bits.
constexpr uint8_t bold = 1;
constexpr uint8_t italic = 2;
constexpr uint8_t underline = 4;
constexpr uint8_t outline = 8;
constexpr uint8_t shadow = 16;
constexpr uint8_t condense = 32;
constexpr uint8_t extend = 64;

// Classic font numbers (stable: stored in settings and dialog layouts).
constexpr int16_t systemFont = 0;
constexpr int16_t applFont = 1;
constexpr int16_t newYork = 2;
constexpr int16_t geneva = 3;
constexpr int16_t monaco = 4;
constexpr int16_t times = 20;
constexpr int16_t helvetica = 21;
constexpr int16_t courier = 22;

// The eight classic colour constants of `ToolkitDraw::ForeColor/BackColor`.
constexpr int32_t blackColor = 33;
constexpr int32_t whiteColor = 30;
constexpr int32_t redColor = 205;
constexpr int32_t greenColor = 341;
constexpr int32_t blueColor = 409;
constexpr int32_t cyanColor = 273;
constexpr int32_t magentaColor = 137;
constexpr int32_t yellowColor = 69;

// Control part codes.
constexpr int16_t kNoPart = 0;
constexpr int16_t inButton = 10;
constexpr int16_t inCheckBox = 11;
constexpr int16_t inUpButton = 20;
constexpr int16_t inDownButton = 21;
constexpr int16_t inPageUp = 22;
constexpr int16_t inPageDown = 23;
constexpr int16_t inThumb = 129;

// A toolkit event. `where` is global, `when` in ticks.
struct EventRecord {
  int16_t what = nullEvent;
  uint32_t message = 0;   // key: char + key code; update/activate: window id; osEvt, high level: see above
  uint32_t when = 0;
  Point where;
  uint16_t modifiers = 0;
};

// Rectangle helpers (the classic ones). None of them fails.
Rect MakeRect(int16_t left, int16_t top, int16_t right, int16_t bottom);
bool EmptyRect(const Rect& r);
bool EqualRect(const Rect& a, const Rect& b);
// TRUE when the pixel right-below the point lies in the rectangle.
bool PtInRect(Point p, const Rect& r);
void OffsetRect(Rect& r, int16_t dh, int16_t dv);
// Moves each edge in by dh (horizontally) and dv (vertically); negative values
// move outward. A rectangle that becomes empty is set to (0, 0, 0, 0).
void InsetRect(Rect& r, int16_t dh, int16_t dv);
// Intersection; FALSE (and an all-zero result) when it is empty.
bool SectRect(const Rect& a, const Rect& b, Rect& out);
// Smallest rectangle holding both; an empty input is ignored.
void UnionRect(const Rect& a, const Rect& b, Rect& out);

void ModuleInit();

}  // namespace ToolkitTypes
