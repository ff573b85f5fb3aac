/*
 * Serves a fixed table of font numbers and names from three DejaVu families, as cairo fonts and as
 * text measurements. On first use fontconfig finds a file for each family and style, FreeType
 * opens it and cairo wraps it; scaled fonts are then made on demand and cached. The calls that
 * return fonts or measurements start this loading themselves, while the name lookups need only the
 * table.
 */
#include "platform/toolkit/ToolkitFonts.h"

#include "platform/MacRoman.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace ToolkitFonts {

namespace {

struct Family {
  const char* fcFamily;
};
// 0 Sans, 1 Serif, 2 Sans Mono.
const Family kFamilies[3] = {{"DejaVu Sans"}, {"DejaVu Serif"}, {"DejaVu Sans Mono"}};

// `family` indexes `kFamilies` and the first level of `gFaces`. `listed` only decides whether
// `FontNames` shows the entry; unlisted fonts can still be found by number or name.
struct NamedFont {
  int16_t number;
  const char* name;
  int family;
  bool alwaysBold;
  bool listed;
};
// The second entry must stay in place: `Resolve` falls back to `kFonts[1]` for unknown numbers.
const NamedFont kFonts[] = {
    {0, "System", 0, true, false},     {1, "Application", 0, false, false},
    {2, "New York", 1, false, true},   {3, "Geneva", 0, false, true},
    {4, "Monaco", 2, false, true},     {20, "Times", 1, false, true},
    {21, "Helvetica", 0, false, true}, {22, "Courier", 2, false, true},
};

FT_Library gFt = nullptr;
// [family][bold][italic]
cairo_font_face_t* gFaces[3][2][2] = {};
// True only when all twelve faces (three families, bold or not, italic or not) were loaded.
bool gAvailable = false;
std::string gError;
// Keyed by family, bold, italic and size rather than font number, so Geneva 12 and Helvetica 12
// share one entry. The cache owns the fonts; callers borrow the pointer and must not destroy it.
std::map<std::tuple<int, int, int, int>, cairo_scaled_font_t*> gScaled;

const NamedFont* Find(int16_t number) {
  for (const NamedFont& f : kFonts)
    if (f.number == number) return &f;
  return nullptr;
}

const NamedFont& Resolve(int16_t number) {
  const NamedFont* f = Find(number);
  return f ? *f : kFonts[1];
}

// Answers the font file for a family and style, or an empty string when the family is not
// installed.
std::string MatchFile(const char* family, bool bold, bool italic) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_BOOK);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  FcPatternAddInteger(pat, FC_WIDTH, FC_WIDTH_NORMAL);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  if (match) {
    FcChar8* fam = nullptr;
    FcChar8* path = nullptr;
    // fontconfig answers with the nearest font it has, which may be of another family, so the name
    // is compared. Both strings belong to `match`, so the path is copied before the pattern is
    // destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch &&
        FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        std::strcmp(reinterpret_cast<const char*>(fam), family) == 0)
      file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

// cairo identifies user data by the address of the key; its contents do not matter.
const cairo_user_data_key_t kFaceKey = {};

void DoneFace(void* p) { FT_Done_Face(static_cast<FT_Face>(p)); }

void LoadFaces() {
  if (!FcInit()) {
    gError = "fontconfig cannot start";
    return;
  }
  if (FT_Init_FreeType(&gFt) != 0) {
    gError = "FreeType cannot start";
    return;
  }
  // Assumed true until a face fails. The loop goes on after a failure, so the other faces stay
  // usable and `gError` names the last family that failed.
  gAvailable = true;
  for (int f = 0; f < 3; ++f)
    for (int b = 0; b < 2; ++b)
      for (int i = 0; i < 2; ++i) {
        std::string file = MatchFile(kFamilies[f].fcFamily, b != 0, i != 0);
        FT_Face face = nullptr;
        if (file.empty() || FT_New_Face(gFt, file.c_str(), 0, &face) != 0) {
          gAvailable = false;
          gError = std::string("font not found: ") + kFamilies[f].fcFamily;
          continue;
        }
        cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
        // cairo does not take over the FreeType face by itself; this frees it together with the
        // cairo face that uses it.
        cairo_font_face_set_user_data(cf, &kFaceKey, face, DoneFace);
        gFaces[f][b][i] = cf;
      }
  // fontconfig is only asked for the files. Its configuration is released
  // now: kept to the end it is reported by the leak checker, and matching
  // that report against the suppressions costs every process a fifth of a
  // second at exit.
  FcFini();
}

// Finds or makes the cached font; null when its face was not loaded or cairo refuses it. Size 0 or
// less means 12: font 0 at size 0 in italic gives the key (0, 1, 1, 12), bold because that entry
// always is.
cairo_scaled_font_t* Scaled(int16_t font, int16_t size, uint8_t face) {
  const NamedFont& nf = Resolve(font);
  int b = (nf.alwaysBold || (face & ToolkitTypes::bold)) ? 1 : 0;
  int i = (face & ToolkitTypes::italic) ? 1 : 0;
  int sz = std::clamp<int>(size <= 0 ? 12 : size, 1, 32767);
  auto key = std::make_tuple(nf.family, b, i, sz);
  auto it = gScaled.find(key);
  if (it != gScaled.end()) return it->second;
  cairo_font_face_t* cf = gFaces[nf.family][b][i];
  if (!cf) return nullptr;
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, sz, sz);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* opt = cairo_font_options_create();
  cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
  // Rounds the metrics to whole pixels, although the outlines themselves are not hinted.
  cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(opt, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(cf, &fm, &ctm, opt);
  cairo_font_options_destroy(opt);
  // On failure cairo returns an error object, not null, so the status has to be asked. Nothing is
  // cached then, and the next call tries again.
  if (cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(sf);
    return nullptr;
  }
  gScaled[key] = sf;
  return sf;
}

}  // namespace

cairo_scaled_font_t* ScaledFont(int16_t font, int16_t size, uint8_t face) {
  ModuleInit();
  return Scaled(font, size, face);
}

// The face stays owned by `gFaces` and is null when its file could not be loaded.
cairo_font_face_t* FaceFor(int16_t font, uint8_t face) {
  ModuleInit();
  const NamedFont& nf = Resolve(font);
  int b = (nf.alwaysBold || (face & ToolkitTypes::bold)) ? 1 : 0;
  int i = (face & ToolkitTypes::italic) ? 1 : 0;
  return gFaces[nf.family][b][i];
}

bool FontsAvailable() {
  ModuleInit();
  return gAvailable;
}

// Does not start the loading, so the text is empty until another call has done so and failed. The
// pointer refers to `gError` itself.
const char* LastError() { return gError.c_str(); }

// Ignores case. An unknown or empty name gives 0, which is also the number of "System", so the
// result alone does not tell them apart.
int16_t GetFNum(const char* macRomanName) {
  if (!macRomanName || !*macRomanName) return 0;
  for (const NamedFont& f : kFonts)
    if (strcasecmp(f.name, macRomanName) == 0) return f.number;
  return 0;
}

// `capacity` includes the closing zero: with 4, "Geneva" becomes "Gen". An unknown number writes
// an empty string and answers false; `out` may be null to ask only whether the number exists.
bool GetFontName(int16_t fontNumber, char* out, int32_t capacity) {
  const NamedFont* f = Find(fontNumber);
  if (out && capacity > 0) {
    const char* name = f ? f->name : "";
    int32_t n = std::min<int32_t>(static_cast<int32_t>(std::strlen(name)), capacity - 1);
    std::memcpy(out, name, static_cast<size_t>(n));
    out[n] = 0;
  }
  return f != nullptr;
}

std::vector<std::string> FontNames() {
  std::vector<std::string> names;
  for (const NamedFont& f : kFonts)
    if (f.listed) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

FontInfo GetFontInfo(int16_t font, int16_t size, uint8_t face) {
  ModuleInit();
  FontInfo info;
  cairo_scaled_font_t* sf = Scaled(font, size, face);
  if (!sf) return info;
  cairo_font_extents_t e;
  cairo_scaled_font_extents(sf, &e);
  info.ascent = static_cast<int16_t>(std::lround(e.ascent));
  info.descent = static_cast<int16_t>(std::lround(e.descent));
  info.widMax = static_cast<int16_t>(std::lround(e.max_x_advance));
  // Leading is what the line height leaves after the rounded ascent and descent. Rounding can make
  // these exceed it: 12 and 3 in a height of 14 give -1, which becomes 0.
  long leading = std::lround(e.height) - info.ascent - info.descent;
  info.leading = static_cast<int16_t>(std::max<long>(0, leading));
  return info;
}

// `length` counts Mac Roman bytes, so the text needs no closing zero. The result is the advance,
// not the inked width, so trailing spaces count; it is capped at 32767 to fit the return type.
int16_t TextWidth(int16_t font, int16_t size, uint8_t face, const char* text, int32_t length) {
  ModuleInit();
  if (!text || length <= 0) return 0;
  cairo_scaled_font_t* sf = Scaled(font, size, face);
  if (!sf) return 0;
  std::string utf8 = MacRoman::ToUtf8(std::string_view(text, static_cast<size_t>(length)));
  cairo_text_extents_t te;
  cairo_scaled_font_text_extents(sf, utf8.c_str(), &te);
  return static_cast<int16_t>(std::clamp<long>(std::lround(te.x_advance), 0, 32767));
}

int16_t CharWidth(int16_t font, int16_t size, uint8_t face, char ch) {
  return TextWidth(font, size, face, &ch, 1);
}

// Loading is tried once per process; after a failure `FontsAvailable` stays false.
void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    MacRoman::ModuleInit();
    LoadFaces();
  });
}

}  // namespace ToolkitFonts
