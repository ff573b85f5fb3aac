/*
 * Holds the record codec's global state and the out-of-line half of its field steps, along with
 * the byte-copying and byte-reversing helpers. A step comes here when the inline code of the
 * header declines it, passes a bounds check in Span, and is then copied, reversed or converted
 * between float and double as CodecMode says. The first refusal sets a sticky flag and a reason
 * text, which stay until InitProcs starts the next conversion. CheckLayout borrows the same state,
 * with inline conversion switched off, to find bytes written twice.
 */
#include "base/Bytes.h"

#include <cstdint>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Bytes {

uint8_t* BasePtr = nullptr;
int64_t BaseSize = 0;
int32_t CodecMode = ModeReadNative;

bool detail::Direct = false;
bool detail::Failed = false;

namespace {

// An alias, so that the inline boolean step in the header and the code here test one and the same
// flag.
bool& failed = detail::Failed;
char errorText[160] = {};

// Layout check: when active, write-mode steps mark the bytes they write.
std::vector<uint8_t>* coverage = nullptr;

// Has to run after every change of BasePtr or coverage. If Direct stayed true during a layout
// check, inline steps would write to the image without marking their bytes.
void UpdateDirect() { detail::Direct = BasePtr != nullptr && coverage == nullptr; }

// ---- byte helpers ----------------------------------------------------------

template <int W>
inline void ReverseItem(const uint8_t* src, uint8_t* dst) {
  // The whole item is held in tmp before the first byte is stored; without it, reversing in place
  // would overwrite bytes still to be read.
  uint8_t tmp[W];
  std::memcpy(tmp, src, W);
  for (int i = 0; i < W; ++i) dst[i] = tmp[W - 1 - i];
}

template <int W>
void SwapItems(const void* source, void* destination, int64_t count) {
  if (source == nullptr || destination == nullptr || count <= 0) return;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (int64_t i = 0; i < count; ++i) ReverseItem<W>(s + i * W, d + i * W);
}

template <typename T>
inline T Reversed(T v) {
  // Works on the object's bytes, so one template serves integers and reals alike: the int32 value
  // 1 becomes 0x01000000, which is 16777216.
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  ReverseItem<sizeof(T)>(b, b);
  T r;
  std::memcpy(&r, b, sizeof(T));
  return r;
}

// ---- codec -----------------------------------------------------------------

void AppendNumber(char* text, int32_t cap, int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, which leaves room for the 0 byte
  // that to_chars does not write itself.
  char num[24];
  auto res = std::to_chars(num, num + sizeof num, v);
  *res.ptr = 0;
  Strings::Concat(Strings::Str(text, cap), Strings::CStr(num, static_cast<int32_t>(sizeof num)));
}

// The reason given for a step of `width` bytes at offset that lies outside
// the image.
void RangeText(int64_t offset, int64_t width, char* text, int32_t cap) {
  Strings::Str e(text, cap);
  if (BasePtr == nullptr) {
    Strings::Assign(e, "record codec: no image set (step at offset ");
    AppendNumber(text, cap, offset);
    Strings::Concat(e, ")");
    return;
  }
  Strings::Assign(e, "record codec: step at offset ");
  AppendNumber(text, cap, offset);
  Strings::Concat(e, " of ");
  AppendNumber(text, cap, width);
  Strings::Concat(e, " bytes lies outside the image of ");
  AppendNumber(text, cap, BaseSize);
  Strings::Concat(e, " bytes");
}

// Only the first refusal is recorded; later ones return early and leave its text in place.
void FailRange(int64_t offset, int64_t width) {
  if (failed) return;
  failed = true;
  RangeText(offset, width, errorText, static_cast<int32_t>(sizeof errorText));
}

// The image bytes [offset, offset + width), or nil (and the failure recorded)
// when they do not lie inside the image.
uint8_t* Span(int64_t offset, int64_t width) {
  // The order of the tests prevents overflow: offset is known to be within 0..BaseSize before it
  // is subtracted, and offset + width is never formed. With an image of 10 bytes, offset 8 and
  // width 4 are refused because 4 > 2, while offset 10 with width 0 passes.
  if (BasePtr == nullptr || offset < 0 || width < 0 || offset > BaseSize || width > BaseSize - offset) {
    FailRange(offset, width);
    return nullptr;
  }
  if (coverage != nullptr && CodecMode == ModeWrite) {
    // Two 4-byte steps at offsets 0 and 3 collide on byte 3, and the text names byte 3 and offset
    // 3. Marking goes on after a collision and the caller still gets its pointer, so the remaining
    // steps run as usual.
    for (int64_t i = offset; i < offset + width; ++i) {
      if ((*coverage)[static_cast<size_t>(i)] != 0 && !failed) {
        failed = true;
        Strings::Str e(errorText, static_cast<int32_t>(sizeof errorText));
        Strings::Assign(e, "record codec: byte ");
        AppendNumber(errorText, sizeof errorText, i);
        Strings::Concat(e, " is written by two steps (the second at offset ");
        AppendNumber(errorText, sizeof errorText, offset);
        Strings::Concat(e, ")");
      }
      (*coverage)[static_cast<size_t>(i)] = 1;
    }
  }
  return BasePtr + offset;
}

// One step over `count` items of width W between the image and memory.
// `swapOnRead` says whether mode 1 reverses the items.
template <int W>
void StepItems(int64_t offset, void* field, int64_t count, bool swapOnRead) {
  // An empty step succeeds without looking at the field or the offset, so a nil field with count 0
  // is no failure.
  if (count <= 0) return;
  if (field == nullptr) {
    Fail("record codec: nil field");
    return;
  }
  // Keeps W * count from overflowing before Span can judge it. The true width cannot be expressed
  // here, so the reason text shows INT64_MAX instead.
  if (count > INT64_MAX / W) {
    FailRange(offset, INT64_MAX);
    return;
  }
  uint8_t* img = Span(offset, W * count);
  if (img == nullptr) return;
  switch (CodecMode) {
    case ModeWrite:
      std::memmove(img, field, static_cast<size_t>(W * count));
      break;
    case ModeReadSwapped:
      if (swapOnRead && W > 1) {
        SwapItems<W>(img, field, count);
        break;
      }
      // One-byte items and runs marked as not reversible are copied unchanged even in swapped
      // mode.
      [[fallthrough]];
    default:
      std::memmove(field, img, static_cast<size_t>(W * count));
      break;
  }
}

// Item i lies at offset + 4 * i in the image but takes 8 bytes in memory, so bounds are reckoned
// with 4 bytes per item. In swapped mode the bytes are reversed before they are taken as a float,
// since widening first would convert a wrong value.
void StepSToL(int64_t offset, double* field, int64_t count) {
  if (count <= 0) return;
  if (field == nullptr) {
    Fail("record codec: nil field");
    return;
  }
  if (count > INT64_MAX / 4) {
    FailRange(offset, INT64_MAX);
    return;
  }
  uint8_t* img = Span(offset, 4 * count);
  if (img == nullptr) return;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* item = img + 4 * i;
    float f;
    if (CodecMode == ModeWrite) {
      f = static_cast<float>(field[i]);
      std::memcpy(item, &f, 4);
    } else {
      uint8_t b[4];
      if (CodecMode == ModeReadSwapped) {
        ReverseItem<4>(item, b);
      } else {
        std::memcpy(b, item, 4);
      }
      std::memcpy(&f, b, 4);
      field[i] = static_cast<double>(f);
    }
  }
}

}  // namespace

// ---- byte helpers ----------------------------------------------------------

bool Equal(const void* a, const void* b, int64_t length) {
  if (a == nullptr || b == nullptr) return false;
  if (length <= 0) return true;
  return std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

bool Within(const void* address, const void* area, int64_t length) {
  if (address == nullptr || area == nullptr || length <= 0) return false;
  // Compared as integers because ordering pointers into unrelated objects is not defined by the
  // language. The subtraction runs only once at >= from, so it cannot wrap: for an area at 1000 of
  // length 16, address 1015 is inside and 1016 is not.
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const auto from = reinterpret_cast<std::uintptr_t>(area);
  return at >= from && at - from < static_cast<std::uintptr_t>(length);
}

void SetArray(void* area, int64_t length, uint8_t value) {
  if (area == nullptr || length <= 0) return;
  std::memset(area, value, static_cast<size_t>(length));
}

void CopyArray(const void* source, void* destination, int64_t length) {
  if (source == nullptr || destination == nullptr || length <= 0 || source == destination) return;
  std::memmove(destination, source, static_cast<size_t>(length));
}

void SwapByte2Array(const void* s, void* d, int64_t count) { SwapItems<2>(s, d, count); }
void SwapByte4Array(const void* s, void* d, int64_t count) { SwapItems<4>(s, d, count); }
void SwapByte8Array(const void* s, void* d, int64_t count) { SwapItems<8>(s, d, count); }

void SwapArray(int32_t itemWidth, const void* source, void* destination, int64_t count) {
  switch (itemWidth) {
    case 2: SwapByte2Array(source, destination, count); break;
    case 4: SwapByte4Array(source, destination, count); break;
    case 8: SwapByte8Array(source, destination, count); break;
    default: break;
  }
}

int16_t SwappedInt16(int16_t v) { return Reversed(v); }
uint16_t SwappedCard16(uint16_t v) { return Reversed(v); }
uint16_t SwappedSet16(uint16_t v) { return Reversed(v); }
int32_t SwappedInt32(int32_t v) { return Reversed(v); }
uint32_t SwappedCard32(uint32_t v) { return Reversed(v); }
int64_t SwappedInt64(int64_t v) { return Reversed(v); }
uint64_t SwappedCard64(uint64_t v) { return Reversed(v); }
float SwappedSReal(float v) { return Reversed(v); }
double SwappedLReal(double v) { return Reversed(v); }

// ---- codec state -----------------------------------------------------------

void InitProcs(void* base, int64_t size, int32_t mode) {
  BasePtr = static_cast<uint8_t*>(base);
  BaseSize = (base == nullptr || size < 0) ? 0 : size;
  // Mode and failure state are replaced together with the image, so any error of the previous
  // conversion must be read before this call.
  CodecMode = (mode == ModeReadSwapped || mode == ModeWrite) ? mode : ModeReadNative;
  failed = false;
  errorText[0] = 0;
  UpdateDirect();
}

void SetBase(void* base, int64_t size) {
  BasePtr = static_cast<uint8_t*>(base);
  BaseSize = (base == nullptr || size < 0) ? 0 : size;
  UpdateDirect();
}

void InitModule() { InitProcs(nullptr, 0, ModeReadNative); }

bool CodecFailed() { return failed; }
// Returns the codec's own buffer, whose text is cleared by the next InitProcs; copy it if it must
// last longer.
const char* CodecError() { return errorText; }

void Fail(Strings::CStr reason) {
  if (failed) return;
  failed = true;
  Strings::Assign(Strings::Str(errorText, static_cast<int32_t>(sizeof errorText)), reason);
}

// Called in place of the step, which its caller then skips. Asking for 40 items of a char[32]
// reports 40 items of an array of 32.
void detail::CountTooLarge(int64_t offset, int64_t count, int64_t length) {
  char text[sizeof errorText];
  Strings::Str e(text, static_cast<int32_t>(sizeof text));
  Strings::Assign(e, "record codec: step at offset ");
  AppendNumber(text, sizeof text, offset);
  Strings::Concat(e, " asks for ");
  AppendNumber(text, sizeof text, count);
  Strings::Concat(e, " items of an array of ");
  AppendNumber(text, sizeof text, length);
  if (failed) return;
  failed = true;
  Strings::Assign(Strings::Str(errorText, static_cast<int32_t>(sizeof errorText)), Strings::CStr(text, sizeof text));
}

// ---- steps -----------------------------------------------------------------

void detail::SlowItems(int32_t width, int64_t offset, void* field, int64_t count, bool swapOnRead) {
  // Turns the run-time width into a template argument; the header's callers pass 1, 2, 4 or 8, so
  // the default case stands for 8.
  switch (width) {
    case 1: StepItems<1>(offset, field, count, swapOnRead); break;
    case 2: StepItems<2>(offset, field, count, swapOnRead); break;
    case 4: StepItems<4>(offset, field, count, swapOnRead); break;
    default: StepItems<8>(offset, field, count, swapOnRead); break;
  }
}

void detail::SlowSToL(int64_t offset, double* field, int64_t count) { StepSToL(offset, field, count); }

void detail::SlowBool(int64_t offset, bool& field) {
  // The image byte passes through b because a file byte such as 7 is not a valid bool
  // representation. The field is assigned only while no step has failed, so after a refusal it
  // keeps its old value.
  uint8_t b = field ? 1 : 0;
  StepItems<1>(offset, &b, 1, false);
  if (CodecMode != ModeWrite && !failed) field = (b != 0);
}

// ---- layout check ----------------------------------------------------------

bool CheckLayout(int64_t imageSize, StepsProc steps, void* context, Strings::Str error) {
  Strings::Clear(error);
  if (imageSize < 0 || steps == nullptr) {
    Strings::Assign(error, "record codec: bad layout check");
    return false;
  }
  bool ok = false;
  try {
    // The extra byte gives the image a non-nil address even for imageSize 0; otherwise a step
    // would be reported as having no image set.
    std::vector<uint8_t> image(static_cast<size_t>(imageSize) + 1, 0);
    std::vector<uint8_t> marks(static_cast<size_t>(imageSize), 0);
    // Set before InitProcs, which then works out Direct with the check already active and sends
    // every step through Span.
    coverage = &marks;
    InitProcs(image.data(), imageSize, ModeWrite);
    steps(context);
    coverage = nullptr;
    UpdateDirect();
    ok = !failed;
    // The reason is copied out now because the closing InitProcs empties errorText.
    if (!ok) Strings::Assign(error, Strings::CStr(errorText, static_cast<int32_t>(sizeof errorText)));
  } catch (const std::bad_alloc&) {
    coverage = nullptr;
    UpdateDirect();
    Strings::Assign(error, "record codec: out of memory");
  }
  InitProcs(nullptr, 0, ModeReadNative);
  return ok;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once. Later calls do not reach
  // InitModule either, which would drop the image of a conversion in progress.
  done = true;
  Strings::ModuleInit();
  InitModule();
}

}  // namespace Bytes
