// ToolkitFonts: the classic font numbers, their DejaVu faces, metrics and
// text measurement.
//
// Every classic font number maps to one DejaVu family (Debian
// fonts-dejavu-core), located through fontconfig by family and style and
// loaded by file path through FreeType, so metrics are the same on every
// machine. Hinting is off, metrics are rounded to whole pixels and grey
// antialiasing is used, set explicitly, so rendering does not depend on the
// user's font configuration.
//
//   number  name         face
//   0       System       DejaVu Sans, always bold
//   1       Application  DejaVu Sans
//   2       New York     DejaVu Serif
//   3       Geneva       DejaVu Sans
//   4       Monaco       DejaVu Sans Mono
//   20      Times        DejaVu Serif
//   21      Helvetica    DejaVu Sans
//   22      Courier      DejaVu Sans Mono
// Any other number draws as font 1. Bold and italic select the bold and
// oblique files; underline draws a line one pixel below the base line;
// outline, shadow, condense and extend are accepted and ignored.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace ToolkitFonts {

struct FontInfo {
  int16_t ascent = 0;
  int16_t descent = 0;
  int16_t widMax = 0;   // widest character advance
  int16_t leading = 0;
};

// The font number of a name (case-insensitive): the classic names above;
// 0 for an empty or unknown name (as the classic lookup answers).
int16_t GetFNum(const char* macRomanName);
// The font's name into out (0-terminated, cut to capacity); the empty text for
// an unknown number. FALSE when the number is unknown.
bool GetFontName(int16_t fontNumber, char* out, int32_t capacity);
// Names of the installed fonts (Mac Roman), in menu order.
std::vector<std::string> FontNames();

// Metrics of font, size (pixels, 1..32767; other sizes are clamped) and face.
FontInfo GetFontInfo(int16_t font, int16_t size, uint8_t face);
// Advance width in pixels of Mac Roman text (whole pixels per character).
int16_t TextWidth(int16_t font, int16_t size, uint8_t face, const char* text, int32_t length);
int16_t CharWidth(int16_t font, int16_t size, uint8_t face, char ch);

// The cairo font face for a font and face, owned by this module (NULL when
// the DejaVu files cannot be found: text then draws nothing and measures 0).
cairo_font_face_t* FaceFor(int16_t font, uint8_t face);
// The scaled font used to draw (owned by this module; NULL as above).
cairo_scaled_font_t* ScaledFont(int16_t font, int16_t size, uint8_t face);
// TRUE when all DejaVu faces were found at start.
bool FontsAvailable();
// The text of the last failure ("" when none).
const char* LastError();

void ModuleInit();

}  // namespace ToolkitFonts
