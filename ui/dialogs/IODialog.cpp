// IODialog: see IODialog.h.
#include "ui/dialogs/IODialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "base/SysLib.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace IODialog {

using namespace DialogTypes;

// Prefix that CheckDialogFileName puts directly before the name it builds. No separator is added
// in between, so a folder path stored here has to end with its own. InitModule empties it.
char DiaFilesPath[256] = {};

namespace {

// Record lengths a reader accepts: the common part and the whole item area
// must be there for the fields to mean anything; longer records (newer
// writers) are read in part.
constexpr int32_t kMinRecordLength = 224;
// Upper bound for the record length a header may state. Longer records within it are stepped over
// at their full length, though only the first kReadLength bytes are looked at.
constexpr int32_t kMaxRecordLength = 4096;
// The last field of a record ends at byte 310, so this covers all that RecordSteps reads, and it
// is also the size of the stack buffer in ReadImage.
constexpr int32_t kReadLength = 512;        // at most this much of a record is used
// 16,777,216 bytes. Load checks it before it allocates the image, so a wrong length cannot ask for
// a huge buffer.
constexpr int32_t kMaxFileBytes = 1 << 24;  // a layout file is never this large
constexpr int16_t kEndOfFile = -39;
constexpr int16_t kParamError = -50;        // a layout whose geometry no screen shows
// The geometry a layout may give a window or an item: places within
// kScreenReach of the origin, widths and heights up to kScreenExtent. A
// file beyond them is refused before any window or buffer is made for it.
constexpr int32_t kScreenReach = 16384;
// Applied to the differences of the edges, separately from kScreenReach: edges at -16384 and -8000
// are both within reach, but 8384 apart and therefore refused.
constexpr int32_t kScreenExtent = 8192;
// Value scales of number items (a unit's power of ten and a factor).
constexpr double kLeastScale = 1e-30;
constexpr double kMostScale = 1e30;

// ---- the header ----
struct Header {
  char name[80];
  // Store writes the layout version here and again in version16; the comparison with the dialog in
  // ReadImage uses version16.
  int32_t version;
  int32_t headerLength;
  int32_t recordLength;
  int16_t version16;
  int16_t one;
  // 1 when the writing machine was little-endian, else 0. The numbers are stored in the writer's
  // own order, so a mismatch means that they cannot be taken as they stand.
  uint8_t littleEndian;
  uint8_t two;
  bool packed;
  bool resizable;
  bool frontOnly;
  // Number of the last item, not the number of records: item 0 has a record too, so a complete
  // file holds count + 1 of them.
  int16_t count;
  int16_t position[4];  // file order: left, top, right, bottom
  int16_t packedPosition[4];
};

// One table of offsets serves both directions. The mode given to Bytes::InitProcs just before
// decides whether a step fills the field or writes it out, so a changed offset moves reader and
// writer together. InitProcs has to come first, as it names the buffer the steps work on.
void HeaderSteps(Header& h) {
  Bytes::ProcessPoly8(0, h.name);
  Bytes::ProcessInt32(80, h.version);
  Bytes::ProcessInt32(84, h.headerLength);
  Bytes::ProcessInt32(88, h.recordLength);
  Bytes::ProcessInt16(92, h.version16);
  Bytes::ProcessInt16(94, h.one);
  Bytes::ProcessByte(96, h.littleEndian);
  Bytes::ProcessByte(97, h.two);
  Bytes::ProcessBool(98, h.packed);
  Bytes::ProcessBool(99, h.resizable);
  Bytes::ProcessBool(100, h.frontOnly);
  Bytes::ProcessInt16(102, h.count);
  Bytes::ProcessPoly16(104, h.position);
  Bytes::ProcessPoly16(112, h.packedPosition);
}

// ---- one item record ----
struct Record {
  char name[80];
  // The kind of the item when it was stored. On reading, the kind of the dialog's own item chooses
  // the layout of the item area, not this byte.
  uint8_t kind;
  bool executable, visible, enabled, editOnClick;
  char keyChar;
  uint8_t keyCode, keyModifiers;
  char text[80];
  char unit[8];
  int16_t textLeft, textBase, font, size;
  uint8_t style, alignment;
  bool inverted;
  uint8_t numberFormat, zeroText;
  bool frontOnly, anyModifier;
  int16_t pane, length, digits, lineSpacing;
  uint16_t backColor[3];
  double scale;
  int16_t rect[4];  // file order
  // The item area, by kind.
  uint16_t highColor[3];
  // Top, left, bottom, right, unlike rect above, so it is copied element by element into a Rect
  // and must not go through FromFileOrder.
  int16_t boxRect[4];  // memory order
  int16_t boxPitch, labelGap, boxSpare;
  char label[80];
  double increment, startFactor, factor, factorStep;
  int16_t stepRun, pixelsPerStep, runLimit;
  uint8_t dragState;
  bool reverse;
  uint8_t drag2Block[40];
  uint8_t decKeyCode;
  char decKeyChar;
  int16_t group, ownedPane, ownedGroup;
};

// Like HeaderSteps, used for reading and for writing after Bytes::InitProcs. Bytes 224 to 303 are
// shared by all kinds and mean something different for each, which is why the kind is a parameter:
// when reading, it has to be the kind of the target item, known before r.kind is filled.
void RecordSteps(Record& r, uint8_t kind) {
  Bytes::ProcessPoly8(0, r.name);
  Bytes::ProcessByte(80, r.kind);
  Bytes::ProcessBool(81, r.executable);
  Bytes::ProcessBool(82, r.visible);
  Bytes::ProcessBool(83, r.enabled);
  Bytes::ProcessBool(84, r.editOnClick);
  Bytes::ProcessChar(85, r.keyChar);
  Bytes::ProcessByte(86, r.keyCode);
  Bytes::ProcessByte(87, r.keyModifiers);
  Bytes::ProcessPoly8(88, r.text);
  Bytes::ProcessPoly8(168, r.unit);
  Bytes::ProcessInt16(176, r.textLeft);
  Bytes::ProcessInt16(178, r.textBase);
  Bytes::ProcessInt16(180, r.font);
  Bytes::ProcessInt16(182, r.size);
  Bytes::ProcessByte(185, r.style);
  Bytes::ProcessByte(186, r.alignment);
  Bytes::ProcessBool(187, r.inverted);
  Bytes::ProcessByte(188, r.numberFormat);
  Bytes::ProcessByte(189, r.zeroText);
  Bytes::ProcessBool(190, r.frontOnly);
  Bytes::ProcessBool(191, r.anyModifier);
  Bytes::ProcessInt16(192, r.pane);
  Bytes::ProcessInt16(194, r.length);
  Bytes::ProcessInt16(196, r.digits);
  Bytes::ProcessInt16(198, r.lineSpacing);
  Bytes::ProcessPoly16(200, r.backColor);
  Bytes::ProcessLReal(208, r.scale);
  Bytes::ProcessPoly16(216, r.rect);
  switch (kind) {
    case KindSwitch:
    case KindFramedBool:
    case KindOffscreen:
    case KindGWindow:
    case KindUser:
    case KindPane: Bytes::ProcessPoly16(224, r.highColor); break;
    case KindCheckBox:
    case KindMultiCheck:
      Bytes::ProcessPoly16(224, r.boxRect);
      Bytes::ProcessInt16(232, r.boxPitch);
      Bytes::ProcessInt16(234, r.labelGap);
      Bytes::ProcessInt16(236, r.boxSpare);
      break;
    case KindFramedNumber: Bytes::ProcessPoly8(224, r.label); break;
    case KindDrag:
      Bytes::ProcessLReal(224, r.increment);
      Bytes::ProcessLReal(232, r.startFactor);
      Bytes::ProcessLReal(240, r.factor);
      Bytes::ProcessLReal(248, r.factorStep);
      Bytes::ProcessInt16(256, r.stepRun);
      Bytes::ProcessInt16(258, r.pixelsPerStep);
      Bytes::ProcessInt16(260, r.runLimit);
      Bytes::ProcessByte(262, r.dragState);
      Bytes::ProcessBool(263, r.reverse);
      break;
    case KindDrag2: Bytes::ProcessPoly8(224, r.drag2Block); break;
    case KindList:
    case KindFramedList:
      Bytes::ProcessByte(224, r.decKeyCode);
      Bytes::ProcessChar(225, r.decKeyChar);
      break;
    default: break;
  }
  // Back to fields that all kinds have: they lie behind the shared area, at fixed offsets whatever
  // the switch did.
  Bytes::ProcessInt16(304, r.group);
  Bytes::ProcessInt16(306, r.ownedPane);
  Bytes::ProcessInt16(308, r.ownedGroup);
}

void ToFileOrder(const Rect& r, int16_t (&file)[4]) {
  file[0] = r.left;
  file[1] = r.top;
  file[2] = r.right;
  file[3] = r.bottom;
}
Rect FromFileOrder(const int16_t (&file)[4]) {
  Rect r{};
  r.left = file[0];
  r.top = file[1];
  r.right = file[2];
  r.bottom = file[3];
  return r;
}
// Rect's members run top, left, bottom, right, so the initialiser order here matters; the file
// order differs.
Rect WindowRect(const WindowParameters& p) { return Rect{p.top, p.left, p.bottom, p.right}; }
void SetWindowRect(WindowParameters& p, const Rect& r) {
  p.top = r.top;
  p.left = r.left;
  p.bottom = r.bottom;
  p.right = r.right;
}

// Halves go away from zero: with f = 0.5, 25 gives 12.5 and becomes 13, and -25 becomes -13.
int16_t ScaledRound(int16_t v, double f) { return LongMath::ToInt16Sat(std::round(v * f)); }

void Colour(const RGBColor& c, uint16_t (&out)[3]) {
  out[0] = c.red;
  out[1] = c.green;
  out[2] = c.blue;
}
RGBColor Colour(const uint16_t (&in)[3]) { return RGBColor{in[0], in[1], in[2]}; }

// Copies a text up to its end; the rest of the field stays 0.
template <size_t N>
void CopyText(char (&to)[N], const char (&from)[N]) {
  // Relies on a target that was cleared before, since no end mark is written. A text that fills
  // all N characters is copied without one.
  for (size_t i = 0; i < N && from[i] != 0; ++i) to[i] = from[i];
}

// Item to record.
void CopyToFile(DialogItem& it, Record& r) {
  // Needed before the CopyText calls, which leave the rest of a field untouched. It also makes the
  // fields that the item's kind does not use come out as 0, whatever the caller's record held.
  std::memset(&r, 0, sizeof r);
  CopyText(r.name, it.name);
  r.kind = it.kind;
  r.executable = it.executable;
  r.visible = it.visible;
  r.enabled = it.enabled;
  r.editOnClick = it.editOnClick;
  r.keyChar = it.keyChar;
  r.keyCode = it.keyCode;
  r.keyModifiers = it.keyModifiers;
  CopyText(r.text, it.text);
  CopyText(r.unit, it.unit);
  r.textLeft = it.textLeft;
  r.textBase = it.textBase;
  r.font = it.font;
  r.size = it.size;
  r.style = it.style;
  r.alignment = it.alignment;
  r.inverted = it.inverted;
  r.numberFormat = it.numberFormat;
  r.zeroText = it.zeroText;
  r.frontOnly = it.frontOnly;
  r.anyModifier = it.anyModifier;
  r.pane = it.pane;
  // Only these kinds store a length; for the others the field stays 0 from the clearing above.
  switch (it.kind) {
    case KindFramedNumber:
    case KindDrag:
    case KindDrag2:
    case KindList:
    case KindFramedList: r.length = it.length; break;
    default: break;
  }
  r.digits = it.digits;
  r.lineSpacing = it.lineSpacing;
  Colour(it.backColor, r.backColor);
  r.scale = it.scale;
  Rect rect = it.rect;
  // Taken for every kind but used further down only for the two check box kinds; for other kinds
  // these bytes belong to something else.
  Rect box = it.part.box.boxRect;
  int16_t pitch = it.part.box.boxPitch, gap = it.part.box.labelGap;
  // The file holds sizes without the screen factor, so that factor is divided out here. With a
  // factor of 2, f is 0.5 and a textBase of 25 is stored as 13. The scaling works on copies; the
  // live item keeps its values.
  const double f = 1.0 / MacEnv::ScreenFactor;
  if (f != 1.0) {
    ModDialogTools::ScaleRect(rect, f);
    r.textBase = ScaledRound(it.textBase, f);
    r.textLeft = ScaledRound(it.textLeft, f);
    if (it.kind == KindCheckBox || it.kind == KindMultiCheck) {
      ModDialogTools::ScaleRect(box, f);
      // The pitch is cut, not rounded as the gap is: at f = 0.5 a pitch of 25 is stored as 12, a
      // gap of 25 as 13.
      pitch = LongMath::ToInt16Sat(std::trunc(pitch * f));
      gap = ScaledRound(gap, f);
    }
  }
  ToFileOrder(rect, r.rect);
  switch (it.kind) {
    case KindSwitch:
    case KindFramedBool:
    case KindOffscreen:
    case KindGWindow:
    case KindUser:
    case KindPane: Colour(HighColor(it), r.highColor); break;
    case KindCheckBox:
    case KindMultiCheck:
      r.boxRect[0] = box.top;
      r.boxRect[1] = box.left;
      r.boxRect[2] = box.bottom;
      r.boxRect[3] = box.right;
      r.boxPitch = pitch;
      r.labelGap = gap;
      r.boxSpare = it.part.box.firstLabel;
      break;
    case KindFramedNumber: CopyText(r.label, it.part.label); break;
    case KindDrag: {
      const DragPart& d = it.part.drag;
      r.increment = d.increment;
      r.startFactor = d.startFactor;
      r.factor = d.factor;
      r.factorStep = d.factorStep;
      r.stepRun = d.stepRun;
      r.pixelsPerStep = d.pixelsPerStep;
      r.runLimit = d.runLimit;
      r.dragState = d.dragState;
      r.reverse = d.reverse;
      break;
    }
    case KindDrag2:
      // The part is copied as raw bytes, then its leading pointer is blanked: 8 of the 40 bytes
      // where pointers have 8. CopyToDialog does not take this block back, so a loaded item keeps
      // its own caption pointer.
      std::memcpy(r.drag2Block, it.part.raw, sizeof r.drag2Block);
      // The caption is a pointer: it has no meaning in a file.
      std::memset(r.drag2Block, 0, sizeof(char*));
      break;
    case KindList:
    case KindFramedList:
      r.decKeyCode = it.part.list.decKeyCode;
      r.decKeyChar = it.part.list.decKeyChar;
      break;
    default: break;
  }
  r.group = it.group;
  r.ownedPane = it.ownedPane;
  r.ownedGroup = it.ownedGroup;
}

bool Finite(double v) { return std::isfinite(v); }

bool Within(int32_t v, int32_t limit) { return v >= -limit && v <= limit; }

bool Shown(const Rect& r) {
  // The edges are 16-bit values and are subtracted as int, so the differences cannot overflow. The
  // limits are symmetric: a rectangle with right left of left passes too, as long as the distance
  // is within kScreenExtent.
  return Within(r.top, kScreenReach) && Within(r.left, kScreenReach) && Within(r.bottom, kScreenReach) &&
         Within(r.right, kScreenReach) && Within(r.bottom - r.top, kScreenExtent) &&
         Within(r.right - r.left, kScreenExtent);
}

// Whether a record's geometry is one a screen can show (item rectangle,
// text place, check boxes) and its scale one a number can be shown with.
bool Showable(const Record& r, uint8_t kind) {
  // ReadImage calls this for each matched record before anything is copied; a single FALSE refuses
  // the whole file.
  if (!Shown(FromFileOrder(r.rect)) || !Within(r.textLeft, kScreenReach) || !Within(r.textBase, kScreenReach)) {
    return false;
  }
  // A scale of 0, an infinity or a NaN is let through on purpose: CopyToDialog ignores such a
  // value and the item keeps its own scale. Only a finite scale outside 1e-30 to 1e30 counts
  // against the file.
  if (Finite(r.scale) && r.scale != 0.0 && (std::fabs(r.scale) < kLeastScale || std::fabs(r.scale) > kMostScale)) {
    return false;
  }
  if (kind == KindCheckBox || kind == KindMultiCheck) {
    return Shown(Rect{r.boxRect[0], r.boxRect[1], r.boxRect[2], r.boxRect[3]}) &&
           r.boxPitch >= 0 && r.boxPitch <= kScreenExtent && Within(r.labelGap, kScreenExtent);
  }
  return true;
}

// Record to item: the fields a layout keeps, each only when usable.
void CopyToDialog(const Record& r, DialogItem& it) {
  // Expects a record that passed Showable, because the geometry is copied unchecked. Name, kind,
  // pane and the group fields are not taken over: the program's own dialog decides those, the file
  // only changes looks and behaviour.
  it.executable = r.executable;
  it.visible = r.visible;
  it.enabled = r.enabled;
  it.editOnClick = r.editOnClick;
  it.keyChar = r.keyChar;
  it.keyCode = r.keyCode;
  it.keyModifiers = r.keyModifiers;
  std::memcpy(it.text, r.text, sizeof it.text);
  // The file may fill the field to its last byte, so the end mark is forced. A text of 80
  // characters loses its last one.
  it.text[sizeof it.text - 1] = 0;
  std::memcpy(it.unit, r.unit, sizeof it.unit);
  it.textLeft = r.textLeft;
  it.textBase = r.textBase;
  it.font = r.font;
  // Here and below, a value out of range leaves the item's present value in place and does not
  // fail the load.
  if (r.size >= 0 && r.size <= 255) it.size = r.size;
  it.style = r.style;
  if (r.alignment <= 3) it.alignment = r.alignment;
  it.inverted = r.inverted;
  if (r.numberFormat <= 3) it.numberFormat = r.numberFormat;
  it.zeroText = r.zeroText;
  it.frontOnly = r.frontOnly;
  it.anyModifier = r.anyModifier;
  switch (it.kind) {
    case KindFramedNumber:
    case KindDrag:
    case KindList:
    case KindFramedList:
      if (r.length >= 0 && r.length <= 255) it.length = r.length;
      break;
    default: break;
  }
  if (r.digits >= 0 && r.digits <= 32) it.digits = r.digits;
  if (r.lineSpacing >= 0 && r.lineSpacing <= 255) it.lineSpacing = r.lineSpacing;
  it.backColor = Colour(r.backColor);
  if (Finite(r.scale) && r.scale != 0.0) it.scale = r.scale;
  it.rect = FromFileOrder(r.rect);
  switch (it.kind) {
    case KindSwitch:
    case KindFramedBool:
    case KindOffscreen:
    case KindGWindow:
    case KindUser:
    case KindPane: HighColor(it) = Colour(r.highColor); break;
    case KindCheckBox:
    case KindMultiCheck:
      it.part.box.boxRect = Rect{r.boxRect[0], r.boxRect[1], r.boxRect[2], r.boxRect[3]};
      it.part.box.boxPitch = r.boxPitch;
      it.part.box.labelGap = r.labelGap;
      it.part.box.firstLabel = r.boxSpare;
      break;
    case KindFramedNumber:
      std::memcpy(it.part.label, r.label, sizeof it.part.label);
      it.part.label[sizeof it.part.label - 1] = 0;
      break;
    case KindDrag: {
      DragPart& d = it.part.drag;
      // The four numbers are taken together or not at all: one infinity or NaN among them keeps
      // the item's old set, so that new and old factors are never mixed.
      if (Finite(r.increment) && Finite(r.startFactor) && Finite(r.factor) && Finite(r.factorStep)) {
        d.increment = r.increment;
        d.startFactor = r.startFactor;
        d.factor = r.factor;
        d.factorStep = r.factorStep;
      }
      d.stepRun = std::max<int16_t>(r.stepRun, 0);
      // At least 1, whatever the file says; a stored 0 or negative number becomes 1. The run limit
      // below is likewise held to 1 to 1000, so 0 gives 1 and 5000 gives 1000.
      d.pixelsPerStep = std::max<int16_t>(r.pixelsPerStep, 1);
      d.runLimit = std::clamp<int16_t>(r.runLimit, 1, 1000);
      d.dragState = r.dragState;
      d.reverse = r.reverse;
      break;
    }
    case KindList:
    case KindFramedList:
      it.part.list.decKeyCode = r.decKeyCode;
      it.part.list.decKeyChar = r.decKeyChar;
      break;
    default: break;
  }
}

// The file-system code of a name that cannot be a file name.
constexpr int16_t kBadName = -37;

void ShowError(const char* what, Strings::CStr fileName, int16_t code) {
  // Message turns the file error code into words; the alert then reads: what, the quoted name, a
  // colon and that text.
  char text[200] = {};
  IOFiles::Message(code, text);
  Alert::OK(Strings::CStr::Of(std::string(what) + " '" + Strings::ToStd(fileName) + "':   " + text));
}

// The conflict alert; TRUE when the load is to be refused. Clears report.
bool ErrorAlert(const char* reason, const char* alternative, Strings::CStr fileName, bool& report) {
  // Cleared even when the user lets the load go on, so a later failure in the same load brings no
  // second alert from LoadBytes.
  report = false;
  std::string name = Strings::ToStd(fileName);
  // Only the part after the last separator is shown: "dia/Main.dia" becomes "Main.dia".
  const size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string message = std::string(reason) + " loading \"" + name + "\":";
  if (alternative[0] == 0) message += "\" loading aborted.";
  Alert::Beep();
  // Answer 3 alone refuses the load; any other answer lets the caller continue with its remaining
  // checks.
  return Alert::Choice(Strings::CStr::Of(message), "", Strings::CStr::Z(alternative), "Abort", 3) == 3;
}

// Reads a header and the records from a file image. Answers whether item 0
// was read; code: the file error behind a failure.
bool ReadImage(DialogRecord& dialog, const uint8_t* data, int32_t size, Strings::CStr fileName, bool& report,
               int16_t& code) {
  // Set before the length check, so that an image too short for a header is reported as an end of
  // file.
  code = kEndOfFile;
  if (size < kHeaderLength) return false;
  // The byte order first: nothing else of a foreign file is read.
  const uint8_t ownOrder = SysLib::IsLittleEndian() ? 1 : 0;
  Header h{};
  // InitProcs takes a writable buffer because it serves both directions, hence the cast; the mode
  // here is a reading one.
  Bytes::InitProcs(const_cast<uint8_t*>(data), kHeaderLength, Bytes::ModeReadNative);
  HeaderSteps(h);
  if (Bytes::CodecFailed()) return false;
  code = 0;
  const int64_t available = size - kHeaderLength;
  // Worked out before the chain below, because an earlier branch of it can hide this condition.
  const bool damaged = h.recordLength < kMinRecordLength || h.recordLength > kMaxRecordLength || h.count < 0;
  // The branches exclude each other, so the user gets one question at most. The order matters: a
  // header of unexpected length or byte order is named as such, before its odd record length or
  // count can make it look damaged.
  if (h.headerLength != kHeaderLength) {
    if (ErrorAlert("Header Length conflict", "", fileName, report)) return false;
  } else if (h.littleEndian != ownOrder) {
    if (ErrorAlert("Version conflict (wrong CPU)", "", fileName, report)) return false;
  } else if (damaged) {
    // Not a layout that this reader can make sense of.
    // the file is refused either way: the choice only matters where it is read
    (void)ErrorAlert("Damaged header", "", fileName, report);
    // A dialog with layoutVersion 0 takes a file of any version; otherwise a different version16
    // is put to the user.
    return false;
  } else if (dialog.layoutVersion != 0 && dialog.layoutVersion != h.version16) {
    if (ErrorAlert("Version conflict", "Load", fileName, report)) return false;
  }
  // Reached with a damaged header when the user let a length or byte order conflict pass. It has
  // to stop here, since recordLength is a divisor below and could be 0.
  if (damaged) return false;
  // The whole file is checked before anything of it is used.
  code = kParamError;
  if (!Shown(FromFileOrder(h.position)) || !Shown(FromFileOrder(h.packedPosition))) return false;
  // Records: at most the header's count + 1, and only whole ones.
  const int64_t whole = available / h.recordLength;
  // Example: count 9 asks for 10 records. With a record length of 320 and 3000 bytes after the
  // header, 9 whole ones are there; 9 are read and the 120 bytes left over are ignored.
  const int64_t records = std::min<int64_t>(whole, static_cast<int64_t>(h.count) + 1);
  // A cut file is not refused: the terminal gets a line, and items without a record keep their
  // present layout.
  if (whole < static_cast<int64_t>(h.count) + 1) {
    TermIO::WriteLine(Strings::CStr::Of("Dialog file \"" + Strings::ToStd(fileName) + "\" holds " +
                                        std::to_string(whole) + " of its " + std::to_string(h.count + 1) +
                                        " item records."));
  }
  // Number of the item matched last; the name search below starts just behind it.
  int32_t last = 0;
  uint8_t buffer[kReadLength];
  // Records are collected here and applied after the loop, so a file refused halfway leaves the
  // dialog untouched.
  std::vector<std::pair<DialogItem*, Record>> read;
  for (int64_t i = 0; i < records; ++i) {
    const int32_t length = std::min(h.recordLength, kReadLength);
    // Clears what the previous record left. Where the file's records are shorter than the buffer,
    // the fields beyond their end read as 0.
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, data + kHeaderLength + i * h.recordLength, static_cast<size_t>(length));
    // The name decides the target; it is read first.
    char name[80] = {};
    std::memcpy(name, buffer, sizeof name);
    name[79] = 0;
    int32_t target = -1;
    // The first record belongs to item 0 whatever name it carries; later ones are matched by name,
    // so items may have been added or moved since the file was written.
    if (i == 0) {
      target = 0;
    } else {
      for (int32_t k = 0; k < dialog.lastItem && target < 0; ++k) {
        // Goes once round items 1 to lastItem, beginning after the last match. With lastItem 5 and
        // last 3 the order is 4, 5, 1, 2, 3. Records in item order match at the first try, and
        // items that share a name get their records one after the other. With lastItem 0 the loop
        // does not run, so there is no division by 0.
        const int32_t n = (last + k) % dialog.lastItem + 1;
        DialogItem* it = ItemOf(dialog, n);
        if (it != nullptr && std::strncmp(it->name, name, sizeof name) == 0) target = n;
      }
    }
    DialogItem* it = target >= 0 ? ItemOf(dialog, target) : nullptr;
    // A record whose name the dialog no longer has is passed over without a message.
    if (it == nullptr) continue;
    if (target > 0) last = target;
    Record r{};
    Bytes::InitProcs(buffer, sizeof buffer, Bytes::ModeReadNative);
    RecordSteps(r, it->kind);
    if (Bytes::CodecFailed()) continue;
    // The code is still kParamError here, which is what LoadBytes then reports.
    if (!Showable(r, it->kind)) return false;
    read.emplace_back(it, r);
  }
  if (records == 0) return false;
  code = 0;
  // From here on nothing can fail: all checks lie above, and the dialog is changed only below this
  // point.
  dialog.layoutVersion = h.version16;
  dialog.packed = h.packed;
  SetWindowRect(dialog.position, FromFileOrder(h.position));
  SetWindowRect(dialog.packedPosition, FromFileOrder(h.packedPosition));
  // In file order, so if two records reached the same item, the later one wins.
  for (const auto& [it, r] : read) CopyToDialog(r, *it);
  return true;
}

}  // namespace

bool CheckDialogFileName(DialogRecord& dialog, Strings::Str fileName) {
  // A name given by the caller is used as it is; the path and the ".dia" ending are added only to
  // a name built here.
  if (Strings::Length(fileName) > 0) return true;
  std::string name;
  for (int32_t i = 0; i < 80 && dialog.name[i] != 0; ++i) {
    const char c = dialog.name[i];
    // Separators would point into another folder, so they are dropped, and blanks become
    // underscores: a dialog "File: Open/Save" gives "File_OpenSave.dia".
    if (c == '\\' || c == '/' || c == ':') continue;
    name += c == ' ' ? '_' : c;
  }
  const std::string path = Strings::ToStd(DiaFilesPath) + name + ".dia";
  // A name cut to the field would be another dialog's file (or no layout
  // file at all): it stays empty instead.
  if (path.size() > 255 || static_cast<int32_t>(path.size()) >= fileName.cap) return false;
  Strings::AssignStd(fileName, path);
  return true;
}

bool Store(DialogRecord& dialog, Strings::Str fileName) {
  ModuleInit();
  // Also fills an empty fileName for the caller. A failure is reported only after the buffer check
  // below, which comes first.
  const bool named = CheckDialogFileName(dialog, fileName);
  if (dialog.itemBuffer == nullptr || dialog.items == nullptr) {
    Alert::OK("Error: no buffer allocated!");
    return false;
  }
  if (!named) {
    ShowError("Error storing", Strings::CStr::Z(dialog.name), kBadName);
    return false;
  }
  if (!dialog.storable) {
    Alert::OK("Error: this dialog cannot be stored!");
    return false;
  }
  // Has to come before the positions are copied into the header below, so that what it changes in
  // them is stored.
  ModDialogUt::UpdateWindowPosition(dialog);
  // The header.
  uint8_t header[kHeaderLength] = {};
  Header h{};
  std::memcpy(h.name, dialog.name, sizeof h.name);
  h.name[79] = 0;
  h.version = dialog.layoutVersion;
  h.headerLength = kHeaderLength;
  h.recordLength = kRecordLength;
  h.version16 = dialog.layoutVersion;
  h.one = 1;
  h.littleEndian = SysLib::IsLittleEndian() ? 1 : 0;
  h.two = 2;
  h.packed = dialog.packed;
  h.resizable = dialog.resizable;
  h.frontOnly = dialog.frontOnly;
  h.count = dialog.lastItem;
  const double f = 1.0 / MacEnv::ScreenFactor;
  // Copies, because ScaleCoords changes its argument and the open dialog has to keep its screen
  // coordinates.
  WindowParameters position = dialog.position, packed = dialog.packedPosition;
  ModDialogTools::ScaleCoords(position, f);
  ModDialogTools::ScaleCoords(packed, f);
  ToFileOrder(WindowRect(position), h.position);
  ToFileOrder(WindowRect(packed), h.packedPosition);
  Bytes::InitProcs(header, sizeof header, Bytes::ModeWrite);
  HeaderSteps(h);
  std::vector<uint8_t> image(header, header + sizeof header);
  // Runs up to and including lastItem, which gives the count + 1 records the reader expects.
  for (int32_t i = 0; i <= dialog.lastItem; ++i) {
    uint8_t record[kRecordLength] = {};
    DialogItem* it = ItemOf(dialog, i);
    // Without an item the record stays all 0 but is still appended, so the number of records
    // agrees with the header.
    if (it != nullptr) {
      Record r;
      CopyToFile(*it, r);
      Bytes::InitProcs(record, sizeof record, Bytes::ModeWrite);
      RecordSteps(r, it->kind);
    }
    image.insert(image.end(), record, record + sizeof record);
  }
  // The layout replaces an earlier file of its name only once it is whole:
  // a full disk or a folder that cannot be written keeps the earlier one.
  int32_t count = static_cast<int32_t>(image.size());
  const bool ok = IOBytes::SaveFile(fileName, nullptr, count, image.data());
  if (!ok) ShowError("Error storing", fileName, IOFiles::GetError());
  return ok;
}

bool LoadBytes(DialogRecord& dialog, const void* data, int32_t size, Strings::CStr fileName, bool report) {
  ModuleInit();
  if (dialog.itemBuffer == nullptr || dialog.items == nullptr) {
    if (report) Alert::OK("Error: no buffer allocated!");
    return false;
  }
  if (!dialog.storable) {
    if (report) Alert::OK("Error: dialog not setup to be read!");
    return false;
  }
  int16_t code = 0;
  // Without data ReadImage is not called and code stays 0, which the report below turns into an
  // end of file. ReadImage may clear report, which is this function's own copy; the caller's is
  // not changed.
  const bool ok =
      data != nullptr && size > 0 && ReadImage(dialog, static_cast<const uint8_t*>(data), size, fileName, report, code);
  if (ok) {
    // Only after a successful read, when the packed flag and both window positions are those of
    // the file.
    ModDialog::SetPackState(dialog);
    TermIO::WriteAlertLine(Strings::CStr::Of("Dialog file loaded: \"" + Strings::ToStd(fileName) + "\"."));
    return true;
  }
  if (report) ShowError("Error loading", fileName, code != 0 ? code : kEndOfFile);
  return false;
}

bool Load(DialogRecord& dialog, Strings::Str fileName, bool report) {
  ModuleInit();
  // While all dialogs are being written nothing is loaded, and this is not reported even when
  // report is set.
  if (ModDialog::WriteAllDialogs) return false;
  if (dialog.itemBuffer == nullptr || dialog.items == nullptr) {
    if (report) Alert::OK("Error: no buffer allocated!");
    return false;
  }
  const bool named = CheckDialogFileName(dialog, fileName);
  if (!dialog.storable) {
    if (report) Alert::OK("Error: dialog not setup to be read!");
    return false;
  }
  if (!named) {
    // As a missing file: the dialog keeps the layout the program filled.
    if (!report) return true;
    ShowError("Error loading", Strings::CStr::Z(dialog.name), kBadName);
    return false;
  }
  IOBase::ByteFile file;
  // With report off, a file that cannot be opened counts as success: a layout file is optional and
  // the dialog stays as the program built it. With report on, the same case is an error.
  if (!IOBytes::Open(fileName, nullptr, IOBase::OpenRead, file)) {
    if (!report) return true;
    ShowError("Error loading", fileName, IOFiles::GetError());
    return false;
  }
  int32_t length = 0;
  const bool sized = IOBytes::GetLength(file, length) && length >= 0 && length <= kMaxFileBytes;
  std::vector<uint8_t> image(sized ? static_cast<size_t>(length) : 0);
  int32_t count = static_cast<int32_t>(image.size());
  // An empty file skips the read, as there is no buffer to read into; LoadBytes then refuses it
  // for its size of 0.
  const bool read = sized && (count == 0 || IOBytes::Read(file, count, image.data()));
  // Fetched before the close, which could replace the error of the read.
  const int16_t code = IOFiles::GetError();
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (!read) {
    if (report) ShowError("Error loading", fileName, code != 0 ? code : kEndOfFile);
    return false;
  }
  return LoadBytes(dialog, image.data(), count, fileName, report);
}

void InitModule() {
  // The start-up work is done once, but the path is emptied at each call, so DiaFilesPath has to
  // be set after InitModule.
  ModuleInit();
  DiaFilesPath[0] = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a call coming back here from one of them returns at once. Store,
  // LoadBytes and Load all pass through this function, so none of them depends on InitModule
  // having run.
  done = true;
  Bytes::InitModule();
  IOBytes::ModuleInit();
}

}  // namespace IODialog
