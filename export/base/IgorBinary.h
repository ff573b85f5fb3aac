// IgorBinary: Igor Pro binary wave files (".ibw") and the Igor wave-name
// rules every Igor export follows.
//
// Written: one-dimensional waves in version 2 (a 126-byte header, the
// samples, 16 zero bytes; the header checksum covers the header and the
// first 16 sample bytes) or appended to an existing version-2 file, and
// two-dimensional waves in version 5 (a 384-byte header, then the samples
// column by column). Every value is in the machine's byte order. Read: the
// samples of version-2 and version-5 waves in either byte order.
//
// Sample formats (IgorSampleFormat): 0 16-bit integer (Igor type 16), 1
// 32-bit real (type 2), 2 64-bit real (type 4). Writer alerts:
// "Igor.WriteBinaryWave: incorrect data type", "Igor.WriteBinaryWave: too
// few points" (a version-2 wave needs 16 sample bytes). File errors give
// FALSE without a message; a file a writer opened is always closed again.
// Main thread only; the only state between calls is the open batch of wave
// files (BeginBatch).
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace IgorBinary {

using IgorSampleFormat = uint8_t;
inline constexpr IgorSampleFormat FormatInt16 = 0;
inline constexpr IgorSampleFormat FormatReal32 = 1;
inline constexpr IgorSampleFormat FormatReal64 = 2;
// The 32-bit real format, as the trace buffers ask for it.
inline constexpr int32_t TypeReal4 = FormatReal32;

// The Igor type code and bytes per sample of a format; FALSE for others.
bool GetIgorType(int32_t format, int16_t& type, int32_t& bytes);

// Opens the file with the mode bits (no cipher key); TRUE when open.
bool OpenIgorFile(Strings::CStr fileName, IOBase::OpenMode mode, IOBase::ByteFile& file);
// Appends ".ibw" (cut at the capacity); the flag changes nothing.
void AppendWaveExtension(Strings::Str name, bool windowsForm);

// Writes a version-2 wave of the samples (converted from the source to the
// target format), or appends them to an existing version-2 file. An empty
// file name writes the wave name with ".ibw". xStart is the x value of the
// first point (a new wave only; an append keeps the file's).
bool WriteWave(const void* samples, int32_t points, int32_t sourceFormat, int32_t targetFormat, bool complex,
               bool windowsForm, double xStep, Strings::CStr xUnit, Strings::CStr dataUnit, Strings::CStr waveName,
               Strings::CStr fileName, bool append, double xStart = 0.0);
// A batch of wave files that replace the files of their names together:
// from BeginBatch on, WriteWave writes each new wave beside its name, flushed
// to disk, and appends to such a wave in that file; CommitBatch renames them
// all over their names (FALSE when one could not be), AbandonBatch removes
// them and leaves every earlier file as it was. A new BeginBatch abandons an
// open one. Outside a batch each wave replaces its file at once.
void BeginBatch();
[[nodiscard]] bool CommitBatch();
void AbandonBatch();
// Creates a version-5 file holding only the header of a columns x rows wave.
bool Write2DimWaveHeader(int32_t columns, int32_t rows, int32_t format, int32_t secondFormat, bool complex,
                         Strings::CStr waveName, Strings::CStr dimUnit, Strings::CStr dataUnit, double rowStep,
                         double columnStep, Strings::CStr fileName);
// The same header written at the start of an open file. The exports write
// a wave into a new file beside the one of its name (IOBytes::ReplaceFile),
// which takes that name only once every column is in it: a refused column
// leaves the earlier wave as it was and nothing beside it.
bool Write2DimWaveHeader(int32_t columns, int32_t rows, int32_t format, int32_t secondFormat, bool complex,
                         Strings::CStr waveName, Strings::CStr dimUnit, Strings::CStr dataUnit, double rowStep,
                         double columnStep, IOBase::ByteFile& file);
// Writes one column (from 1) of rowsPerColumn samples into such a file (or
// the open file) at its place.
bool Append2DimWave(const void* samples, int32_t column, int32_t rowsPerColumn, int32_t bytesPerSample,
                    Strings::CStr fileName);
bool Append2DimWave(const void* samples, int32_t column, int32_t rowsPerColumn, int32_t bytesPerSample,
                    IOBase::ByteFile& file);

// Reads the wave of an open file into buffer (up to capacity points of the
// format); points := the points read. 0 done, -1 not version 2 or 5, -2
// format not 0 to 2, -3 the wave's type differs, -4 no buffer or no room;
// otherwise the file layer's code (a wave shorter than its count: the
// end-of-file code). A negative point count is a bad file (-1).
int32_t ReadIgorData(IOBase::ByteFile& file, void* buffer, int32_t format, int32_t capacity, int32_t& points);
// The same on a file image in memory.
int32_t ParseWave(const uint8_t* image, int64_t size, void* buffer, int32_t format, int32_t capacity,
                  int32_t& points);

// Makes a legal Igor wave name in place: "Undefined" for an empty text;
// "W" in front of a first '$' or digit, "W" for another first character
// that is not a letter; letters, digits and '_' after it ('$' and every
// other character become '_'); at most 31 characters; "x" appended up to 4.
void CheckWaveName(Strings::Str name);
// line := the Igor command that declares the symbolic path to the folder
// (quotes and backslashes inside the folder escaped); the folder text
// becomes the classic colon form when neither style flag is set.
void AppendGivenPath(Strings::CStr pathName, Strings::Str folder, Strings::Str line, bool windowsStyle,
                     bool unixStyle);

void ModuleInit();

}  // namespace IgorBinary
