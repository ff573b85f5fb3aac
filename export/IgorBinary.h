// IgorBinary: reading and writing one one-dimensional numeric wave as an
// Igor binary wave file (".ibw"), and the Igor wave-name rules.
//
// Written: version 5 (a 64-byte file header and a 320-byte wave header,
// then the samples as 4-byte reals, then a data unit longer than 3
// characters), in big-endian order (the Macintosh form) or, with the Windows
// form, little-endian; the header checksum makes the 16-bit sum of both
// headers 0.
// Read: versions 2 and 5 in either byte order (recognised by the version
// field), one-dimensional 4-byte real waves only; the header checksum must
// hold and the sizes must fit the file.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace IgorBinary {

inline constexpr int32_t TypeReal4 = 1;  // the only data type asked for

// Appends ".ibw" unless the name already ends with it (either form).
void AppendWaveExtension(Strings::Str name, bool windowsForm);
// Makes a legal wave name in place: at most 31 characters, letters, digits
// and '_' only (others become '_'), beginning with a letter ("wave" when
// nothing is left).
void CheckWaveName(Strings::Str name);

// Reads the wave of an open file into buffer (up to capacity samples);
// points := the samples read. 0 success, -1 file format not recognised, -2
// data format not recognised, -3 not a 4-byte real wave, -4 parameter error,
// -5 read error.
int32_t ReadIgorData(IOBase::ByteFile& file, float* buffer, int32_t type, int32_t capacity, int32_t& points);
// The same from a file image in memory (what the file reader uses).
int32_t ParseWave(const uint8_t* image, int64_t size, float* buffer, int32_t capacity, int32_t& points);

// Writes one wave to path (created or truncated). FALSE when the file
// cannot be written (message through Alert::IOError).
bool WriteWave(const float* samples, int32_t points, bool windowsForm, double xInterval, Strings::CStr xUnit,
               Strings::CStr yUnit, Strings::CStr waveName, Strings::CStr path);

void ModuleInit();

}  // namespace IgorBinary
