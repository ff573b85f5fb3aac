// EISCalibration: the impedance calibration file (".EIS") of an amplifier,
// its table and the lookup of the correction for a frequency and current
// range. This is the file and table half of the impedance method's
// calibration; the calibration run itself belongs to the method.
//
// The file, named "<amplifier>_<serial>.EIS" in the common folder, is plain
// text, one line per frequency in descending order:
//   counter (3 characters, right-aligned) and a blank, the frequency, then
//   per calibrated current range its phase (degrees) and attenuation
//   (|Y| x R), each real as a 10-character scientific field (d.dddE+xx) and
//   a blank.
// The reader accepts any numbers the engineering scanner reads.
//
// The table holds 512 rows of 21 reals: [0] frequency, [1 + k] phase and
// [11 + k] attenuation of range k (0..9). Rows behind the file's last line
// repeat it, range columns behind the amplifier's last range repeat that
// range.
//
// A table is in use only after a complete conversion: a conversion error,
// an empty file or an amplifier without current ranges leaves both flags
// FALSE and forgets the file name, so no correction of zeros is ever
// applied. Main thread only.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/Strings.h"

namespace Vivero {
struct SeriesRecord;
}

namespace EISCalibration {

inline constexpr int32_t Rows = 512;
inline constexpr int32_t Ranges = 10;
inline constexpr int32_t Columns = 1 + 2 * Ranges;
// The text buffer a calibration run fills and the loader reads into.
inline constexpr char BufferName[] = "EIS_Calibrate";

extern double CalibrationTable[Rows][Columns];
extern char CalibrationFilebody[256];
extern bool TableInitialized;
extern bool UseCalibrationTable;

// A new line: counter n (width 3), a blank, the frequency field and a blank.
void StartLine(int32_t n, double frequency, Strings::Str line);
// Appends one range's phase and attenuation fields, each with its blank.
void AppendPair(double phase, double attenuation, Strings::Str line);

// The common folder followed by "<amplifier>_<serial>.EIS" of the series'
// amplifier (nil: the present one).
void CalibrationName(Vivero::SeriesRecord* series, Strings::Str path);

// Converts the text buffer into the table for an amplifier of `ranges`
// current ranges; FALSE after a modal alert naming the first bad field, or
// (without alert) for an empty text or no ranges. Both flags are cleared.
[[nodiscard]] bool ConvertTextToBinary(Buffer::NamedBuffer text, int32_t ranges);

// Loads the file at path for `ranges` current ranges unless its table is
// loaded already; TRUE when the table is in use afterwards.
bool LoadCalibrationFile(Strings::CStr path, int32_t ranges);
// The same for the amplifier of a stored series (nil: the present one);
// nothing when that amplifier has no current-range index.
[[nodiscard]] bool LoadCalibration(Vivero::SeriesRecord* series);

// The correction for frequency f and range index k: the first row whose
// frequency is not above 1.001 x f (else row 511), no interpolation. FALSE
// (values unchanged) when calibTable is off, k < 0 or no table is in use.
bool GetCalibrationCorrection(bool calibTable, double frequency, int32_t range, double& phase,
                              double& attenuation);

// Writes the calibration run's buffer as the present amplifier's file and
// converts it (flags stay cleared, so the next run reads the file again).
[[nodiscard]] bool StoreCalibration();

void InitModule();
void ModuleInit();

}  // namespace EISCalibration
