// DataFile: the experiment's data file: its 256-byte header with the item
// table of a bundle, and the raw trace samples stored behind it.
//
// Header (file position 0, every number in the writer's byte order, byte 52
// says which):
//   0 signature (8 characters: "DAT1" open for writing, "DAT2" a bundle)
//   8 version text of the writer (32)    40 creation time (64-bit float)
//   48 item count (0; 10 in a bundle)    52 little-endian flag
//   53 writer mark (2)                   56 format word (1000; older 0)
//   60 header checksum (GLP mode only)   64 ten items of 16 bytes each:
//      start, length (INT32) and the member's extension (8 characters)
// Slots: 0 ".dat" raw samples, 1 ".pul", 2 ".pgf", 3 ".amp", 4 ".sol",
// 5 ".txt", 6 audit trail, 7 ".mrk", 8 ".mth", 9 ".onl".
// Older data files begin with "DATA" (samples from byte 4) or carry no
// header at all (samples from byte 0).
//
// A header is recognised in either byte order: the format word 1000 is
// accepted as written by this machine or by one of the other byte order, and
// a header of the other order is converted field by field on reading.
//
// Raw samples: each trace's samples lie contiguously (or, in older files,
// interleaved with other traces) at its data position, in its stored format
// (0 int16, 1 int32, 2 float32, 3 float64) and byte order (data-kind bit 0
// set = least significant byte first). A stored integer x stands for
// x * factor + integer offset. New traces are appended at the handle's write
// position (`WritePos`), or, while the data file is read-only, in the
// temporary data file (DataTempFile). No file grows beyond 2^31 - 1 bytes.
//
// The open experiment is `StimBase::State.DataFile`; its fields used here:
// DataFileRec (the open data file), TempFileRec, WritePos (where the next
// trace goes), Writable (opened for modifying), NativeOrder, NeedsCompaction
// (entries were deleted), FileKind. Main thread only.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/Vivero.h"

namespace DataFile {

inline constexpr int32_t HeaderSize = 256;
inline constexpr int32_t ItemSlots = 10;
inline constexpr int32_t FormatWord = 1000;
inline constexpr int32_t MaxFilePosition = 2147483647;

// Item slots of a bundle.
enum : int32_t { SlotDat = 0, SlotPul = 1, SlotPgf = 2, SlotAmp = 3, SlotSol = 4, SlotTxt = 5, SlotAudit = 6,
                 SlotMrk = 7, SlotMth = 8, SlotOnl = 9 };

struct BundleItem {
  int32_t Start;
  int32_t Length;
  char Extension[8];
};

struct DataFileHeader {
  char Signature[8];
  char Version[32];
  double Time;
  int32_t Items;
  bool IsLittleEndian;
  uint8_t WriterMark;
  int32_t FormatWord;
  uint32_t Checksum;
  BundleItem BundleItems[ItemSlots];
};

// Stored sample formats.
using TraceDataFormat = uint8_t;
enum : uint8_t { FormatInt16 = 0, FormatInt32 = 1, FormatReal32 = 2, FormatReal64 = 3 };

// ---- header ----

// The 256-byte file image of a header in this machine's byte order, and
// back (image in the order given by swapped). Used by WriteHeader and
// ReadHeader; exposed for the rebuild and for tests.
void HeaderToImage(const DataFileHeader& header, uint8_t (&image)[HeaderSize]);
void ImageToHeader(const uint8_t (&image)[HeaderSize], bool swapped, DataFileHeader& header);

// init: first make the header an empty "DAT1" header (creation time kept
// when keepTime, else now). Always sets the writer mark 2, this machine's
// byte order and, in GLP mode, the checksum; writes 256 bytes at 0.
bool WriteHeader(DataFileHeader& header, IOBase::ByteFile& file, bool init, bool keepTime);
// Reads and converts the header. A file without a valid header gives TRUE
// with only its first 4 bytes kept; FALSE on a read error or a refusal
// (check: more than 10 items for writing, a checksum the user rejects, a
// GLP-protected file opened for writing outside GLP mode).
[[nodiscard]] bool ReadHeader(DataFileHeader& header, IOBase::ByteFile& file, bool forWriting, bool check);
// 3 "DAT2", 2 "DAT1", 1 "DATA", 0 otherwise.
uint8_t GetFileKind(Strings::CStr signature);
// Where the raw samples start by the file's first 4 bytes: 256, 4 or 0.
int32_t StartPosition(IOBase::ByteFile& file);
// The header as four Notebook lines.
void ListHeader(const DataFileHeader& header);
// text + ": " + the last file error's text (at most 79 characters), as an
// OK alert when modal, else as a Notebook alert line.
void IOError(Strings::CStr text, bool modal);

// ---- raw samples ----

IOBase::ByteFile& GetCurrFileHandle(const TraceRecord* trace);
int32_t BytesPerPoint(TraceDataFormat format);
bool IsInterleaved(const TraceRecord* trace);
// The trace's samples are in the other byte order than this machine's.
bool SwapTrace(const TraceRecord* trace);
// The data file has a header and its raw data are sequential, in this
// machine's byte order and not interleaved.
bool IsNative();
// Stored samples to values (toValues) or back, with the trace's factor and
// offsets (see above).
bool ConvertFormat(const TraceRecord* trace, TraceDataFormat fromFormat, TraceDataFormat toFormat,
                   const void* source, void* target, int32_t count, bool toValues);
// Writes the trace's samples: replace in place, else appended. convert: the
// DataPtr values are converted to the stored format on the way; otherwise
// the caller has put DataCount stored samples at the start of the scratch
// area. A trace larger than the scratch area is refused.
bool StoreTrace(TraceRecord* trace, bool replace, bool modal, bool convert);
// End of the raw data in use: the largest end of a stored trace (not in the
// temporary data file), at least the start of the raw samples; 0 when no
// data file is open.
int32_t EndPosition();
// TRUE when the samples of every trace of the sweep lie within the file
// that holds them (the data file, or the temporary data file); a sweep of
// a file cut short (a crash, a full disk) has traces that point beyond its
// end.
bool SweepInFile(SweepRecord* sweep);
// The write position goes behind the raw data in use, and never in front of
// the bytes kept by KeepBytesUpTo or listed by ListedUpTo.
void ResetCurrWritePos();
// ResetCurrWritePos and, for a file open for writing, cut the file there.
void Truncate();
// Bytes of the open data file up to `end` stay where they are: samples that
// no tree record describes (a crash before the trees reached the disk) are
// neither written over nor cut off. Dropped when the file is closed or its
// raw data are laid out anew.
void KeepBytesUpTo(int32_t end);
// The end set by KeepBytesUpTo (0: none).
int32_t KeptEnd();
// The tree files on disk may still list samples up to `end` that the data
// tree no longer holds (entries removed since the trees were last stored):
// the write position does not go back in front of it either, so that the
// next sweeps never write over samples a tree file lists. 0 once the trees
// are stored again; dropped when the file is closed.
void ListedUpTo(int32_t end);
// The end set by ListedUpTo (0: none).
int32_t ListedEnd();
[[nodiscard]] bool SetZeroLength(Strings::CStr path);
// Whether closing can bundle without first compacting the raw data: TRUE
// unless entries were deleted and the stored traces leave at least 10 MB
// unused, the laid-out data being at most 0.9 of the used end.
bool NoCompactionNeeded();

// ---- copying, rebuilding and converting ----

// Copies the trace's samples from its data position in source to writePos
// in target, in the byte order asked for, and advances writePos by their
// length. The trace's data position stays (the caller sets it); its byte
// order bit and interleave fields describe the copy.
[[nodiscard]] bool CopyTrace(TraceRecord* trace, bool toBigEndian, int32_t& writePos, IOBase::ByteFile& source,
               IOBase::ByteFile& target);
// The raw data in one byte order, in place when they are sequential, else
// (asked) rebuilt into a fresh copy. A rebuilt copy is a bundle whose members
// carry the new data positions: it replaces the data file in one rename, so
// a crash at any moment leaves either the old data file with its separate
// member files or the complete bundle. After a rebuild the open experiment's
// file kind is 3 (a bundle) and its separate member files are gone; a caller
// that goes on writing takes it apart first (FileIO::StoreTreeFiles).
// TRUE only when the raw data are in the asked order afterwards; FALSE also
// when a needed rebuild was declined ("No Change") or the disk had no room
// for it (RebuildDeclined tells those apart: nothing was changed).
bool ConvertToPPC();
bool ConvertToIntel();
// Sequential raw data in this machine's order, rebuilt when asked; the
// results as above.
bool Compact();
// TRUE when the last ConvertToPPC, ConvertToIntel or Compact changed
// nothing because the user chose "No Change" or the disk was too full.
bool RebuildDeclined();
// The rebuild itself: the stored traces laid out one after the other in a
// replacement of the data file (the experiment's write position and trace
// positions follow), then `between` (when given) may write more raw data
// into the copy behind the write position and change the trees, then every
// member is bundled into the copy and the copy replaces the data file in
// one rename. Any failure from the layout on leaves the files on disk as
// they were and closes the experiment without storing (the trees in memory
// no longer describe them).
using CopyStep = bool (*)(IOBase::ByteFile& copy, void* context);
bool ReplaceCompacted(CopyStep between, void* context);
// The steps of a rebuild, reported to RebuildStep when it is set (a
// process that is stopped there must leave a readable experiment).
enum : int32_t { StepCopyWritten = 1, StepBundleWritten = 2, StepReplaced = 3, StepMembersDeleted = 4 };
using StepProc = void (*)(int32_t step);
extern StepProc RebuildStep;
// Rebuilds the data file into a fresh copy with every stored trace laid out
// one after the other; oldName receives the path of the previous file
// (".old"), which is left for the caller.
bool CreateCopy(Strings::Str oldName);
// Averages groups of factor samples of the trace in place (int16, float32
// and float64 traces); a trailing incomplete group is dropped.
bool CompressTrace(TraceRecord* trace, int32_t factor);
void Close();

// ---- loading stored samples ----
//
// Loaded samples are 32-bit floats at the trace's DataPtr: DataCount of
// them from sample DataFirst on, DataCapacity bytes available, allocated
// from DataOwned (nil when the array is lent). LoadedFactor and WorkReals[0]
// are the factor and offset of the stored-to-value conversion.

// count samples from sample first (fewer when fewer remain, at most
// MaxSamplePoints): a raw load, the leak trace added back while leak
// subtraction is off, then the replay corrections. allocate: a missing or
// too small array is (re)allocated from heap; else the trace must have one.
bool LoadTrace(SweepRecord* sweep, TraceRecord* trace, Buffer::NamedBuffer heap, int32_t count, int32_t first,
               bool allocate, bool verbose);
// The same load without the leak and the corrections.
bool LoadRawTrace(SweepRecord* sweep, TraceRecord* trace, Buffer::NamedBuffer heap, int32_t count,
                  int32_t first, bool allocate, bool verbose);
// A window of any length into the trace's own array (DataCapacity must hold
// count samples, fewer when fewer remain), read in pieces of at most
// MaxSamplePoints. corrected: the leak trace is added back and the replay
// corrections run once over the whole window, as for one load. written: how
// many samples of the array were changed, also when the load fails.
bool LoadTraceWindow(SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t first, bool corrected,
                     bool verbose, int32_t& written);
// Samples without changing the trace record: its own when it owns some,
// else loaded into the display's temporary buffer of displayIndex.
bool LoadTempTrace(SweepRecord* sweep, TraceRecord* trace, int32_t displayIndex, float*& samples, int32_t count,
                   int32_t first, bool verbose, bool subtractZero);
// Zero offset, reference series, digital filter and trace buffer, in this
// order, as the Display menu asks; a failing step ends the sequence.
bool ApplySettingsToTrace(SweepRecord* sweep, TraceRecord* trace);
void SubtractZeroData(TraceRecord* trace);
[[nodiscard]] bool ApplyFilterToTrace(TraceRecord* trace);
// Gaussian filter with corner (cycles per sample); the ends are extended
// by copies of the first and last sample. source may be target.
[[nodiscard]] bool ApplyFilterToBuffer(const float* source, float* target, int32_t count, double corner);
// Fills the cached Y range from the samples when it is not valid.
void GetTraceYrange(TraceRecord* trace, const float* samples, int32_t count);
// Reads count samples of bytesPerPoint bytes at position (the trace's
// contiguous numbering), following interleaved blocks; swap reverses each
// sample's bytes; in GLP mode a whole-trace read is checked against the
// trace's data checksum.
bool ReadSwapAndCheck(const TraceRecord* trace, IOBase::ByteFile& file, int32_t position, void* target,
                      int32_t count, int32_t bytesPerPoint, bool swap, bool verbose);

void DeallocateTrace(TraceRecord* trace);
void DeallocateSweep(SweepRecord* sweep);
void DeallocateSeries(SeriesRecord* series);
void DeallocateRoot(void* root);

// The wrapping sum of the written samples: 16-bit words for int16 samples,
// 32-bit words otherwise.
uint32_t SampleChecksum(TraceDataFormat format, const void* samples, int32_t bytes);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace DataFile

using DataFileHeader = DataFile::DataFileHeader;
using BundleItem = DataFile::BundleItem;
