// OnlineFile: the file form of the analysis tree's records (".onl" files and
// the ".onl" member of every experiment bundle), and the record procedures
// handed to the tree library.
//
// File records, in the writer's byte order (offsets in bytes):
//   Root, 64:       0 Version (11)  4 Mark  8 VersionText[32]  41 highest data
//                   trace count of the writer (32; 0 reads as 16)
//                   42 GraphWindowsSet  44 check sum  48 GraphWindow[12]
//   method, 2640:   0 Mark  4 Name[32]  36 ShareX1  37 ShareX2  40 + 152 g the
//                   block of graph g (0..11)  1868 check sum  1872 + 32 g the
//                   headers  2256/2352/2448/2544 + 8 g the spare limits of X
//                   low/high and Y low/high
//   graph block:    0 On  1 Overlay  2 Wrap  3 OverlaySweeps  4 Normalize
//                   5 Sort  8 X scaling  48 Y scaling  88 + 16 e entry e
//   scaling, 40:    0 Min  8 Max  16 GridFactor  24 SpareCount  26 TicCount
//                   28 TicMode  29 AxisPosition  30 AxisType  31 ScaleMode
//                   32 NoUnit  34 ZeroLine  35 Grid  36 NiceValues  37 Labels
//                   38 Centered  39 IncludeZero
//   function, 168:  0 Mark  4 Name[32]  36 ResultUnit[8]  44 AvgPoints
//                   46 RightOp  48 LBound  56 RBound  64 Constant  72 XOffs
//                   76 YOffs  80 enumeration + 1 of YTrace  82 Kind
//                   83 ToNotebook  84 DoFit  85 name-valid flag  86 TargetVal
//                   88 CursorSource  89 TcKind of YTrace  90 TcKind of the
//                   right operand's trace  91 CursorFunction  92 check sum
//                   96 ParseText[64]  160 Baseline  161 SearchDir
//                   162 SourceVal  164 CursorAnker
// Trace references are stored as (trace kind, enumeration + 1) of the
// configured trace assignment, so a method survives a changed assignment.
// Graphs 12..15, their window bytes and the memory-only fields are not
// stored. Check sums follow TreeTools::ProcessCRC with the tree text
// "Online". Values outside their ranges (kinds above 115, codes outside
// their lists, trace counts beyond 36, texts without a terminator) are
// clamped or cut on reading, with a Notebook warning.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"

namespace OnlineFile {

inline constexpr int32_t CurrentFileVersion = 11;

extern const int32_t FileSizes[3];  // 64, 2640, 168
extern int32_t MemSizes[3];
// Outcome of the last record read: 1 native order, 2 swapped, 3 failed.
extern uint8_t LoadResult;
// The Version of the last Root read or written.
extern int32_t CurrentVersion;
// The highest data trace count of the writer of the file being read.
extern int32_t ReadFileMaxTraces;
// Records read per level.
extern int32_t Levels[3];

// The tree's record procedures (see Tree::Define).
bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped);
bool RamToFile(void* record, int32_t level, void*& image);
void RecordInit(void* record, int32_t level);

// Reverses the byte order of every multi-byte field of a file image of the
// level (what a writer of the other byte order stores); FALSE for a level
// outside 0..2.
bool SwapImage(void* image, int32_t level);

// The (trace kind, enumeration) of a trace count in the configured trace
// assignment; returns the enumeration + 1.
int32_t TraceCountToEnumerator(int32_t traceCount, uint8_t& tcKind);

void InitModule();
void ModuleInit();

}  // namespace OnlineFile
