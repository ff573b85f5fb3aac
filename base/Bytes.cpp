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

bool& failed = detail::Failed;
char errorText[160] = {};

// Layout check: when active, write-mode steps mark the bytes they write.
std::vector<uint8_t>* coverage = nullptr;

// Plan compilation: when active, steps are noted instead of converted.
struct Recording;
Recording* recording = nullptr;

void UpdateDirect() { detail::Direct = BasePtr != nullptr && coverage == nullptr && recording == nullptr; }

// ---- byte helpers ----------------------------------------------------------

template <int W>
inline void ReverseItem(const uint8_t* src, uint8_t* dst) {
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
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  ReverseItem<sizeof(T)>(b, b);
  T r;
  std::memcpy(&r, b, sizeof(T));
  return r;
}

// ---- codec -----------------------------------------------------------------

void AppendNumber(char* text, int32_t cap, int64_t v) {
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

void FailRange(int64_t offset, int64_t width) {
  if (failed) return;
  failed = true;
  RangeText(offset, width, errorText, static_cast<int32_t>(sizeof errorText));
}

bool InImage(int64_t offset, int64_t width) {
  return BasePtr != nullptr && offset >= 0 && width >= 0 && offset <= BaseSize && width <= BaseSize - offset;
}

// The image bytes [offset, offset + width), or nil (and the failure recorded)
// when they do not lie inside the image.
uint8_t* Span(int64_t offset, int64_t width) {
  if (BasePtr == nullptr || offset < 0 || width < 0 || offset > BaseSize || width > BaseSize - offset) {
    FailRange(offset, width);
    return nullptr;
  }
  if (coverage != nullptr && CodecMode == ModeWrite) {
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

// ---- plans -----------------------------------------------------------------

enum OpKind : uint8_t { OpCopy, OpSwap, OpSToL, OpBool, OpFail };

// One replayed operation. Copy: `length` bytes; Swap: `length` items of
// `width` bytes; SToL: `length` items; Bool: one byte; Fail: texts[length].
struct Op {
  OpKind kind;
  int32_t width;
  int64_t fileOffset;
  int64_t memOffset;
  int64_t length;
};

struct Plan {
  RecordProc proc;
  int32_t mode;
  int64_t imageSize;
  int64_t recordSize;
  bool stepwise;  // the procedure cannot be planned; run it step by step
  int64_t steps;  // steps the procedure runs
  std::vector<Op> ops;
  std::vector<std::string> texts;
};

constexpr size_t kMaxPlans = 256;
std::vector<Plan> plans;
PlanUse planUse = PlansWhenShorter;

struct Recording {
  Plan* plan;
  uint8_t* record;
  bool spoiled;
};

// The record offset of `bytes` bytes of memory at field, or -1 when they do
// not lie inside the record being compiled.
int64_t RecordOffset(const void* field, int64_t bytes) {
  const uint8_t* f = static_cast<const uint8_t*>(field);
  const int64_t size = recording->plan->recordSize;
  if (f == nullptr || f < recording->record || bytes < 0) return -1;
  const int64_t at = f - recording->record;
  if (at > size || bytes > size - at) return -1;
  return at;
}

void NoteFail(const char* text) {
  Plan& p = *recording->plan;
  ++p.steps;
  p.texts.emplace_back(text);
  p.ops.push_back(Op{OpFail, 0, 0, 0, static_cast<int64_t>(p.texts.size() - 1)});
}

// A refused step (already counted).
void NoteRangeFail(int64_t offset, int64_t width) {
  char text[sizeof errorText];
  RangeText(offset, width, text, static_cast<int32_t>(sizeof text));
  Plan& p = *recording->plan;
  p.texts.emplace_back(text);
  p.ops.push_back(Op{OpFail, 0, 0, 0, static_cast<int64_t>(p.texts.size() - 1)});
}

// Appends an operation, joining it to the previous one when both are copies
// (or reversal runs of one width) that continue each other in the image and
// in memory.
void NoteOp(const Op& op) {
  std::vector<Op>& ops = recording->plan->ops;
  if (!ops.empty()) {
    Op& last = ops.back();
    const int64_t bytes = last.kind == OpSwap ? last.length * last.width : last.length;
    if (last.kind == op.kind && (op.kind == OpCopy || (op.kind == OpSwap && op.width == last.width)) &&
        last.fileOffset + bytes == op.fileOffset && last.memOffset + bytes == op.memOffset) {
      last.length += op.length;
      return;
    }
  }
  ops.push_back(op);
}

// Notes a step of count items of width W (see Items); TRUE when noted.
void NoteItems(int32_t width, int64_t offset, void* field, int64_t count, bool swapOnRead) {
  if (count <= 0) return;
  ++recording->plan->steps;
  if (count > recording->plan->recordSize / width) {
    recording->spoiled = true;
    return;
  }
  const int64_t at = RecordOffset(field, width * count);
  if (at < 0) {
    recording->spoiled = true;
    return;
  }
  if (!InImage(offset, width * count)) {
    NoteRangeFail(offset, width * count);
    return;
  }
  if (CodecMode == ModeReadSwapped && swapOnRead && width > 1) {
    NoteOp(Op{OpSwap, width, offset, at, count});
  } else {
    NoteOp(Op{OpCopy, 1, offset, at, width * count});
  }
}

void NoteSToL(int64_t offset, double* field, int64_t count) {
  if (count <= 0) return;
  ++recording->plan->steps;
  if (count > recording->plan->recordSize / 8) {
    recording->spoiled = true;
    return;
  }
  const int64_t at = RecordOffset(field, 8 * count);
  if (at < 0) {
    recording->spoiled = true;
    return;
  }
  if (!InImage(offset, 4 * count)) {
    NoteRangeFail(offset, 4 * count);
    return;
  }
  recording->plan->ops.push_back(Op{OpSToL, 4, offset, at, count});
}

void NoteBool(int64_t offset, bool& field) {
  ++recording->plan->steps;
  const int64_t at = RecordOffset(&field, 1);
  if (at < 0) {
    recording->spoiled = true;
    return;
  }
  if (!InImage(offset, 1)) {
    NoteRangeFail(offset, 1);
    return;
  }
  recording->plan->ops.push_back(Op{OpBool, 1, offset, at, 1});
}

void Replay(const Plan& p, uint8_t* record) {
  uint8_t* image = BasePtr;
  const int32_t mode = CodecMode;
  for (const Op& op : p.ops) {
    uint8_t* img = image + op.fileOffset;
    uint8_t* mem = record + op.memOffset;
    switch (op.kind) {
      case OpCopy: {
        uint8_t* to = mode == ModeWrite ? img : mem;
        const uint8_t* from = mode == ModeWrite ? mem : img;
        // Single items are most of a typical plan: fixed-size copies.
        switch (op.length) {
          case 1: *to = *from; break;
          case 2: std::memcpy(to, from, 2); break;
          case 4: std::memcpy(to, from, 4); break;
          case 8: std::memcpy(to, from, 8); break;
          default: std::memcpy(to, from, static_cast<size_t>(op.length)); break;
        }
        break;
      }
      case OpSwap:
        if (op.length == 1) {
          switch (op.width) {
            case 2: ReverseItem<2>(img, mem); break;
            case 4: ReverseItem<4>(img, mem); break;
            default: ReverseItem<8>(img, mem); break;
          }
          break;
        }
        switch (op.width) {
          case 2: SwapItems<2>(img, mem, op.length); break;
          case 4: SwapItems<4>(img, mem, op.length); break;
          default: SwapItems<8>(img, mem, op.length); break;
        }
        break;
      case OpSToL:
        // A step is in the plan only when its span lies in the image (NoteSToL).
        (void)detail::SToL(op.fileOffset, reinterpret_cast<double*>(mem), op.length);
        break;
      case OpBool: {
        bool& field = *reinterpret_cast<bool*>(mem);
        if (mode == ModeWrite) {
          *img = field ? 1 : 0;
        } else if (!failed) {
          field = *img != 0;
        }
        break;
      }
      case OpFail:
        if (!failed) {
          failed = true;
          Strings::Assign(Strings::Str(errorText, static_cast<int32_t>(sizeof errorText)),
                          Strings::CStr::Z(p.texts[static_cast<size_t>(op.length)].c_str()));
        }
        break;
    }
  }
}

Plan* FindPlan(RecordProc proc, int64_t recordSize) {
  for (Plan& p : plans) {
    if (p.proc == proc && p.mode == CodecMode && p.imageSize == BaseSize && p.recordSize == recordSize) return &p;
  }
  return nullptr;
}

// Compiles the plan of proc for the current mode and image size; nil when
// memory is exhausted.
Plan* Compile(RecordProc proc, void* record, int64_t recordSize) {
  if (plans.size() >= kMaxPlans) plans.clear();
  plans.push_back(Plan{proc, CodecMode, BaseSize, recordSize, false, 0, {}, {}});
  Plan* p = &plans.back();
  Recording rec{p, static_cast<uint8_t*>(record), false};
  const bool wasFailed = failed;
  recording = &rec;
  UpdateDirect();
  proc(record);
  recording = nullptr;
  UpdateDirect();
  failed = wasFailed;
  if (rec.spoiled) {
    p->stepwise = true;
    p->ops.clear();
    p->texts.clear();
  }
  p->ops.shrink_to_fit();
  return p;
}

// One step over `count` items of width W between the image and memory.
// `swapOnRead` says whether mode 1 reverses the items.
template <int W>
void StepItems(int64_t offset, void* field, int64_t count, bool swapOnRead) {
  if (recording != nullptr) {
    NoteItems(W, offset, field, count, swapOnRead);
    return;
  }
  if (count <= 0) return;
  if (field == nullptr) {
    Fail("record codec: nil field");
    return;
  }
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
      [[fallthrough]];
    default:
      std::memmove(field, img, static_cast<size_t>(W * count));
      break;
  }
}

void StepSToL(int64_t offset, double* field, int64_t count) {
  if (recording != nullptr) {
    NoteSToL(offset, field, count);
    return;
  }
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
  CodecMode = (mode == ModeReadSwapped || mode == ModeWrite) ? mode : ModeReadNative;
  failed = false;
  errorText[0] = 0;
  if (recording != nullptr) recording->spoiled = true;
  UpdateDirect();
}

void SetBase(void* base, int64_t size) {
  BasePtr = static_cast<uint8_t*>(base);
  BaseSize = (base == nullptr || size < 0) ? 0 : size;
  if (recording != nullptr) recording->spoiled = true;
  UpdateDirect();
}

void InitModule() { InitProcs(nullptr, 0, ModeReadNative); }

bool CodecFailed() { return failed; }
const char* CodecError() { return errorText; }

void Fail(Strings::CStr reason) {
  if (recording != nullptr) {
    recording->spoiled = true;
    return;
  }
  if (failed) return;
  failed = true;
  Strings::Assign(Strings::Str(errorText, static_cast<int32_t>(sizeof errorText)), reason);
}

void detail::CountTooLarge(int64_t offset, int64_t count, int64_t length) {
  char text[sizeof errorText];
  Strings::Str e(text, static_cast<int32_t>(sizeof text));
  Strings::Assign(e, "record codec: step at offset ");
  AppendNumber(text, sizeof text, offset);
  Strings::Concat(e, " asks for ");
  AppendNumber(text, sizeof text, count);
  Strings::Concat(e, " items of an array of ");
  AppendNumber(text, sizeof text, length);
  if (recording != nullptr) {
    NoteFail(text);
    return;
  }
  if (failed) return;
  failed = true;
  Strings::Assign(Strings::Str(errorText, static_cast<int32_t>(sizeof errorText)), Strings::CStr(text, sizeof text));
}

// ---- steps -----------------------------------------------------------------

void detail::SlowItems(int32_t width, int64_t offset, void* field, int64_t count, bool swapOnRead) {
  switch (width) {
    case 1: StepItems<1>(offset, field, count, swapOnRead); break;
    case 2: StepItems<2>(offset, field, count, swapOnRead); break;
    case 4: StepItems<4>(offset, field, count, swapOnRead); break;
    default: StepItems<8>(offset, field, count, swapOnRead); break;
  }
}

void detail::SlowSToL(int64_t offset, double* field, int64_t count) { StepSToL(offset, field, count); }

void detail::SlowBool(int64_t offset, bool& field) {
  if (recording != nullptr) {
    NoteBool(offset, field);
    return;
  }
  uint8_t b = field ? 1 : 0;
  StepItems<1>(offset, &b, 1, false);
  if (CodecMode != ModeWrite && !failed) field = (b != 0);
}

// ---- compiled conversions --------------------------------------------------

bool Convert(RecordProc proc, void* record, int64_t recordSize) {
  if (proc == nullptr || record == nullptr || recordSize < 0) return false;
  const uint8_t* r = static_cast<const uint8_t*>(record);
  const bool overlaps = BasePtr != nullptr && r < BasePtr + BaseSize && BasePtr < r + recordSize;
  if (planUse == PlansNever || !detail::Direct || overlaps) {
    proc(record);
    return true;
  }
  Plan* p = FindPlan(proc, recordSize);
  if (p == nullptr) {
    try {
      p = Compile(proc, record, recordSize);
    } catch (const std::bad_alloc&) {
      recording = nullptr;
      UpdateDirect();
      plans.clear();
      p = nullptr;
    }
  }
  if (p == nullptr || p->stepwise ||
      (planUse == PlansWhenShorter && static_cast<int64_t>(p->ops.size()) * 3 > p->steps)) {
    proc(record);
  } else {
    Replay(*p, static_cast<uint8_t*>(record));
  }
  return true;
}

void SetPlanUse(PlanUse use) { planUse = use; }

void ClearPlans() { plans.clear(); }

int32_t PlanLength(RecordProc proc, int64_t recordSize) {
  const Plan* p = FindPlan(proc, recordSize);
  if (p == nullptr || p->stepwise) return -1;
  return static_cast<int32_t>(p->ops.size());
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
    std::vector<uint8_t> image(static_cast<size_t>(imageSize) + 1, 0);
    std::vector<uint8_t> marks(static_cast<size_t>(imageSize), 0);
    coverage = &marks;
    InitProcs(image.data(), imageSize, ModeWrite);
    steps(context);
    coverage = nullptr;
    UpdateDirect();
    ok = !failed;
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
  done = true;
  Strings::ModuleInit();
  InitModule();
}

}  // namespace Bytes
