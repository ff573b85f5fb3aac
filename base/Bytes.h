// Bytes: byte-level helpers and the record codec through which every binary
// file image of the program is read and written.
//
// The record codec
// ----------------
// A binary format describes each record once, as one procedure that runs a
// fixed list of typed field steps. Each step names an offset in the file
// image and a field of the record in memory:
//
//   void TreeRootSteps(RootRecord& r) {
//     Bytes::ProcessInt32(0, r.version);
//     Bytes::ProcessPoly8(4, r.name);          // char name[32], whole array
//     Bytes::ProcessLReal(36, r.startTime);
//     Bytes::ProcessSToLReal(44, r.gain);      // 4-byte float on file, double in memory
//   }
//
// or, with the step chosen from the field's type:
//
//     Bytes::Step(0, r.version);  Bytes::Step(4, r.name);  Bytes::Step(36, r.startTime);
//
// The same procedure reads and writes: the caller first selects a mode with
// `InitProcs` (image, image size, mode):
//   ModeReadNative  (0)  file bytes are copied into the fields unchanged;
//   ModeReadSwapped (1)  every multi-byte item is copied with its bytes reversed
//                        (one-byte kinds and Poly8 arrays are copied unchanged);
//   ModeWrite       (2)  the fields are packed into the image unchanged, so a
//                        file is always written in the writer's byte order.
// Any mode value other than 1 and 2 reads natively.
//
// The codec writes no byte-order marker; each format records its own (a magic
// word, a small version word, or an `IsLittleEndian` byte) and its reader tests
// it with `SwappedInt32` and companions before choosing the mode.
//
// Writing: clear the image with `SetArray(image, size, 0)`, `InitProcs(image,
// size, ModeWrite)`, run the record procedure. Reading: clear the record,
// `InitProcs(image, size, ModeReadNative or ModeReadSwapped)`, run it.
//
// Bounds: the codec knows the image size. A step whose item(s) would reach
// outside [0, size) touches neither the image nor the field, and marks the
// conversion as failed; `CodecFailed()` and `CodecError()` report the first
// such step (its offset, width and the image size). A count larger than the
// memory array given is refused the same way. A conversion therefore never
// reads or writes outside the image or the field, and callers check
// `CodecFailed()` once after running a record procedure.
//
// Layout check: `CheckLayout` runs a record procedure in write mode over a
// scratch image and reports every byte written by two steps (the usual result
// of an off-by-one offset) or lying past the image end. It is for tests of
// record formats; the program itself never calls it.
//
// The codec has one global state (base, size, mode, failure): a conversion is
// not re-entrant, and a record procedure that runs another conversion must set
// the codec up again afterwards. Main thread only.
//
// Field types: booleans and characters are one byte. A C++ `bool` field is
// read as (byte != 0) and written as 0 or 1; records that must keep the byte
// verbatim use `uint8_t`. Multi-byte values in the image need no alignment:
// every step copies through memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/Strings.h"

namespace Bytes {

// ---------------------------------------------------------------------------
// Byte helpers. All ignore nil addresses and non-positive lengths or counts.

// TRUE when the first `length` bytes are equal; FALSE when either address is
// nil (even for a length <= 0); TRUE for a length <= 0 otherwise.
bool Equal(const void* a, const void* b, int64_t length);
// TRUE when `address` lies within the `length` bytes from `area` (a field
// inside a record about to be freed); FALSE for nil addresses.
bool Within(const void* address, const void* area, int64_t length);
// Fills `length` bytes with `value`.
void SetArray(void* area, int64_t length, uint8_t value);
// Copies `length` bytes; overlapping areas are copied as if through a
// temporary; nothing when the two addresses are equal.
void CopyArray(const void* source, void* destination, int64_t length);
// Copy `count` items with the byte order of each item reversed. Each item is
// read completely before it is written, so source == destination reverses in
// place (other partial overlaps are not supported).
void SwapByte2Array(const void* source, void* destination, int64_t count);
void SwapByte4Array(const void* source, void* destination, int64_t count);
void SwapByte8Array(const void* source, void* destination, int64_t count);
// Width 2, 4 or 8 calls the matching procedure above; any other width does nothing.
void SwapArray(int32_t itemWidth, const void* source, void* destination, int64_t count);

int16_t SwappedInt16(int16_t v);
uint16_t SwappedCard16(uint16_t v);
uint16_t SwappedSet16(uint16_t v);
int32_t SwappedInt32(int32_t v);
uint32_t SwappedCard32(uint32_t v);
int64_t SwappedInt64(int64_t v);
uint64_t SwappedCard64(uint64_t v);
float SwappedSReal(float v);     // bit pattern reversed, read as a float
double SwappedLReal(double v);   // the same for 64 bits

// ---------------------------------------------------------------------------
// Record codec state.

enum : int32_t { ModeReadNative = 0, ModeReadSwapped = 1, ModeWrite = 2 };

extern uint8_t* BasePtr;    // the file image; every step offset counts from it
extern int64_t BaseSize;    // bytes of the image that steps may touch
extern int32_t CodecMode;   // 0, 1 or 2 (other values given to InitProcs become 0)

// Selects the image and the mode for the following steps and clears the
// failure state.
void InitProcs(void* base, int64_t size, int32_t mode);
// Moves the base to another part of an image (or another image) without
// changing the mode or the failure state.
void SetBase(void* base, int64_t size);
// Native reading with a nil base.
void InitModule();

// TRUE when a step since the last InitProcs was refused.
bool CodecFailed();
// The reason for the first refused step ("" when none).
const char* CodecError();

// ---------------------------------------------------------------------------
// Steps. `offset` is the item's byte offset in the image.
//
// Each step is inline: a step that lies inside the image converts on the
// spot; everything else (refusals, nil fields, the layout check, plan
// compilation) goes through the out-of-line path, which keeps the rules
// described above.

namespace detail {
// TRUE when steps may convert inline: an image is set and neither the layout
// check nor a plan compilation is watching the steps.
extern bool Direct;
extern bool Failed;

template <typename T>
inline T ByteReversed(T v) {
  if constexpr (sizeof(T) == 1) {
    return v;
  } else {
    using U = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
    U u;
    std::memcpy(&u, &v, sizeof u);
    if constexpr (sizeof(T) == 2) u = __builtin_bswap16(u);
    else if constexpr (sizeof(T) == 4) u = __builtin_bswap32(u);
    else u = __builtin_bswap64(u);
    T r;
    std::memcpy(&r, &u, sizeof r);
    return r;
  }
}

// The image bytes of `width` bytes at offset when the step may convert inline.
inline uint8_t* DirectSpan(int64_t offset, int64_t width) {
  if (!Direct || offset < 0 || offset > BaseSize - width) return nullptr;
  return BasePtr + offset;
}

// One item of the field's own width; FALSE leaves the step to the slow path.
template <typename T>
inline bool One(int64_t offset, T& field) {
  uint8_t* img = DirectSpan(offset, sizeof(T));
  if (img == nullptr) return false;
  T v;
  if (CodecMode == ModeWrite) {
    v = field;
    std::memcpy(img, &v, sizeof v);
  } else {
    std::memcpy(&v, img, sizeof v);
    if (CodecMode == ModeReadSwapped) v = ByteReversed(v);
    field = v;
  }
  return true;
}

// `count` items of width W; swapOnRead FALSE copies unchanged in every mode.
template <int W>
inline bool Items(int64_t offset, void* field, int64_t count, bool swapOnRead) {
  if (field == nullptr || count <= 0 || count > BaseSize / W) return false;
  uint8_t* img = DirectSpan(offset, W * count);
  if (img == nullptr) return false;
  uint8_t* mem = static_cast<uint8_t*>(field);
  if (CodecMode == ModeWrite) {
    std::memmove(img, mem, static_cast<size_t>(W * count));
  } else if (W > 1 && swapOnRead && CodecMode == ModeReadSwapped) {
    using U = std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>>;
    for (int64_t i = 0; i < count; ++i) {
      U u;
      std::memcpy(&u, img + W * i, W);
      u = ByteReversed(u);
      std::memcpy(mem + W * i, &u, W);
    }
  } else {
    std::memmove(mem, img, static_cast<size_t>(W * count));
  }
  return true;
}

inline bool SToL(int64_t offset, double* field, int64_t count) {
  if (field == nullptr || count <= 0 || count > BaseSize / 4) return false;
  uint8_t* img = DirectSpan(offset, 4 * count);
  if (img == nullptr) return false;
  for (int64_t i = 0; i < count; ++i) {
    float f;
    if (CodecMode == ModeWrite) {
      f = static_cast<float>(field[i]);
      std::memcpy(img + 4 * i, &f, 4);
    } else {
      std::memcpy(&f, img + 4 * i, 4);
      if (CodecMode == ModeReadSwapped) f = ByteReversed(f);
      field[i] = static_cast<double>(f);
    }
  }
  return true;
}

inline bool Bool(int64_t offset, bool& field) {
  uint8_t* img = DirectSpan(offset, 1);
  if (img == nullptr) return false;
  if (CodecMode == ModeWrite) {
    *img = field ? 1 : 0;
  } else if (!Failed) {
    // After a refused step a boolean is left as it was, as on the slow path.
    field = *img != 0;
  }
  return true;
}

// The out-of-line paths.
void SlowItems(int32_t width, int64_t offset, void* field, int64_t count, bool swapOnRead);
void SlowSToL(int64_t offset, double* field, int64_t count);
void SlowBool(int64_t offset, bool& field);
template <typename T>
inline void Scalar(int64_t offset, T& field) {
  if (!One(offset, field)) SlowItems(static_cast<int32_t>(sizeof(T)), offset, &field, 1, true);
}
}  // namespace detail

inline void ProcessChar(int64_t offset, char& field) { detail::Scalar(offset, field); }
inline void ProcessBool(int64_t offset, bool& field) {
  if (!detail::Bool(offset, field)) detail::SlowBool(offset, field);
}
inline void ProcessBool(int64_t offset, uint8_t& field) { detail::Scalar(offset, field); }  // verbatim byte
inline void ProcessByte(int64_t offset, int8_t& field) { detail::Scalar(offset, field); }
inline void ProcessByte(int64_t offset, uint8_t& field) { detail::Scalar(offset, field); }
inline void ProcessSet16(int64_t offset, uint16_t& field) { detail::Scalar(offset, field); }
inline void ProcessInt16(int64_t offset, int16_t& field) { detail::Scalar(offset, field); }
inline void ProcessCard16(int64_t offset, uint16_t& field) { detail::Scalar(offset, field); }
inline void ProcessWord16(int64_t offset, uint16_t& field) { detail::Scalar(offset, field); }
inline void ProcessWord16(int64_t offset, int16_t& field) { detail::Scalar(offset, field); }
inline void ProcessInt32(int64_t offset, int32_t& field) { detail::Scalar(offset, field); }
inline void ProcessCard32(int64_t offset, uint32_t& field) { detail::Scalar(offset, field); }
inline void ProcessInt64(int64_t offset, int64_t& field) { detail::Scalar(offset, field); }
inline void ProcessCard64(int64_t offset, uint64_t& field) { detail::Scalar(offset, field); }
inline void ProcessSReal(int64_t offset, float& field) { detail::Scalar(offset, field); }
inline void ProcessLReal(int64_t offset, double& field) { detail::Scalar(offset, field); }
// 4-byte float in the image, 8-byte float in memory: widened exactly on
// reading, narrowed by ordinary rounding on writing.
inline void ProcessSToLReal(int64_t offset, double& field) {
  if (!detail::SToL(offset, &field, 1)) detail::SlowSToL(offset, &field, 1);
}

// Arrays: `count` items from `field` (a pointer to the first item). The
// array overloads below check the count against the array's length.
inline void ProcessPoly8(int64_t offset, void* field, int64_t count) {  // never reversed
  if (!detail::Items<1>(offset, field, count, false)) detail::SlowItems(1, offset, field, count, false);
}
inline void ProcessPoly16(int64_t offset, void* field, int64_t count) {  // 2-byte items
  if (!detail::Items<2>(offset, field, count, true)) detail::SlowItems(2, offset, field, count, true);
}
inline void ProcessPoly32(int64_t offset, void* field, int64_t count) {  // 4-byte items
  if (!detail::Items<4>(offset, field, count, true)) detail::SlowItems(4, offset, field, count, true);
}
inline void ProcessPoly64(int64_t offset, void* field, int64_t count) {  // 8-byte items
  if (!detail::Items<8>(offset, field, count, true)) detail::SlowItems(8, offset, field, count, true);
}
inline void ProcessSToLReals(int64_t offset, double* field, int64_t count) {  // 4-byte floats on file
  if (!detail::SToL(offset, field, count)) detail::SlowSToL(offset, field, count);
}

// Marks the conversion as failed with a reason (used by the array overloads
// and available to record procedures that detect an inconsistency).
void Fail(Strings::CStr reason);

namespace detail {
template <typename T>
inline constexpr bool kOneByte = sizeof(T) == 1 && (std::is_integral_v<T>);
template <typename T>
inline constexpr bool kItem = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
void CountTooLarge(int64_t offset, int64_t count, int64_t length);
template <typename T, size_t N>
inline bool CountOk(int64_t offset, int64_t count) {
  if (count > static_cast<int64_t>(N)) {
    CountTooLarge(offset, count, static_cast<int64_t>(N));
    return false;
  }
  return true;
}
}  // namespace detail

// Fixed arrays of one-byte items (char names, byte blocks): the whole array,
// or its first `count` items.
template <typename T, size_t N>
  requires(detail::kOneByte<T>)
void ProcessPoly8(int64_t offset, T (&field)[N], int64_t count = N) {
  if (detail::CountOk<T, N>(offset, count)) ProcessPoly8(offset, static_cast<void*>(field), count);
}
template <typename T, size_t N>
  requires(detail::kItem<T> && sizeof(T) == 2)
void ProcessPoly16(int64_t offset, T (&field)[N], int64_t count = N) {
  if (detail::CountOk<T, N>(offset, count)) ProcessPoly16(offset, static_cast<void*>(field), count);
}
template <typename T, size_t N>
  requires(detail::kItem<T> && sizeof(T) == 4)
void ProcessPoly32(int64_t offset, T (&field)[N], int64_t count = N) {
  if (detail::CountOk<T, N>(offset, count)) ProcessPoly32(offset, static_cast<void*>(field), count);
}
template <typename T, size_t N>
  requires(detail::kItem<T> && sizeof(T) == 8)
void ProcessPoly64(int64_t offset, T (&field)[N], int64_t count = N) {
  if (detail::CountOk<T, N>(offset, count)) ProcessPoly64(offset, static_cast<void*>(field), count);
}
template <size_t N>
void ProcessSToLReals(int64_t offset, double (&field)[N], int64_t count = N) {
  if (detail::CountOk<double, N>(offset, count)) ProcessSToLReals(offset, static_cast<double*>(field), count);
}
// Two-dimensional fixed arrays go through as one run of N*M items.
template <typename T, size_t N, size_t M>
  requires(detail::kItem<T>)
void ProcessPoly(int64_t offset, T (&field)[N][M]) {
  // The whole array, not its first row: the run covers every row, and the
  // compiler bounds the writes by the object the pointer came from.
  void* p = static_cast<void*>(&field);
  const int64_t count = static_cast<int64_t>(N * M);
  if constexpr (sizeof(T) == 1) ProcessPoly8(offset, p, count);
  else if constexpr (sizeof(T) == 2) ProcessPoly16(offset, p, count);
  else if constexpr (sizeof(T) == 4) ProcessPoly32(offset, p, count);
  else ProcessPoly64(offset, p, count);
}

// One step chosen from the field's type: the file item has the field's own
// width (one byte for char/bool/int8/uint8, 2, 4 or 8 bytes otherwise); a
// fixed array goes through whole. 4-byte floats held as doubles need the
// explicit ProcessSToLReal / ProcessSToLReals.
inline void Step(int64_t offset, char& f) { ProcessChar(offset, f); }
inline void Step(int64_t offset, bool& f) { ProcessBool(offset, f); }
inline void Step(int64_t offset, int8_t& f) { ProcessByte(offset, f); }
inline void Step(int64_t offset, uint8_t& f) { ProcessByte(offset, f); }
inline void Step(int64_t offset, int16_t& f) { ProcessInt16(offset, f); }
inline void Step(int64_t offset, uint16_t& f) { ProcessCard16(offset, f); }
inline void Step(int64_t offset, int32_t& f) { ProcessInt32(offset, f); }
inline void Step(int64_t offset, uint32_t& f) { ProcessCard32(offset, f); }
inline void Step(int64_t offset, int64_t& f) { ProcessInt64(offset, f); }
inline void Step(int64_t offset, uint64_t& f) { ProcessCard64(offset, f); }
inline void Step(int64_t offset, float& f) { ProcessSReal(offset, f); }
inline void Step(int64_t offset, double& f) { ProcessLReal(offset, f); }
template <typename T, size_t N>
  requires(detail::kItem<T>)
void Step(int64_t offset, T (&field)[N]) {
  if constexpr (sizeof(T) == 1) ProcessPoly8(offset, field);
  else if constexpr (sizeof(T) == 2) ProcessPoly16(offset, field);
  else if constexpr (sizeof(T) == 4) ProcessPoly32(offset, field);
  else ProcessPoly64(offset, field);
}
// Boolean arrays: one byte per item, each read as (byte != 0).
template <size_t N>
void Step(int64_t offset, bool (&field)[N]) {
  for (size_t i = 0; i < N; ++i) ProcessBool(offset + static_cast<int64_t>(i), field[i]);
}
template <typename T, size_t N, size_t M>
  requires(detail::kItem<T>)
void Step(int64_t offset, T (&field)[N][M]) {
  ProcessPoly(offset, field);
}

// ---------------------------------------------------------------------------
// Layout check for tests of record formats.

using StepsProc = void (*)(void* context);
// Runs `steps` (context) in write mode over a zeroed scratch image of
// `imageSize` bytes, with the codec recording which bytes each step writes.
// FALSE, with the reason in `error`, when two steps write the same byte or a
// step is refused (past the image end, count too large). Restores the codec
// to native reading with a nil base afterwards.
bool CheckLayout(int64_t imageSize, StepsProc steps, void* context, Strings::Str error);
// The same for any callable: `CheckLayout(256, [&] { MySteps(record); }, err)`.
template <typename F>
bool CheckLayout(int64_t imageSize, F&& steps, Strings::Str error) {
  auto trampoline = [](void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(); };
  return CheckLayout(imageSize, +trampoline, const_cast<void*>(static_cast<const void*>(&steps)), error);
}

void ModuleInit();

}  // namespace Bytes
