// EISCalibration: see EISCalibration.h.
#include "electrochem/EISCalibration.h"

#include <cmath>
#include <cstring>
#include <string>

#include "amplifier/control/Amplifier.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/IOBase.h"
#include "base/Load.h"
#include "base/Store.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace EISCalibration {

// Turns the text lines of a calibration into a table in memory and answers lookups of phase and
// attenuation from it. LoadCalibration builds the path and passes it to LoadCalibrationFile, which
// reads the text into a buffer, converts it and sets both flags and the remembered name after a
// full conversion. ConvertTextToBinary clears the flags and leaves setting them to its caller.
// StartLine and AppendPair write the line format that the converter reads back, and
// StoreCalibration saves the filled buffer to disk.
double CalibrationTable[Rows][Columns] = {};
// Name part of the path whose table was loaded last; LoadCalibrationFile compares it to skip a
// reload, and it is emptied after a failure or a store.
char CalibrationFilebody[256] = {};
bool TableInitialized = false;
bool UseCalibrationTable = false;

namespace {

void AppendField(double value, Strings::Str line) {
  Decode::Scientific(value, line, 10);
  Strings::Concat(line, " ");
}

void ClearTable() {
  TableInitialized = false;
  UseCalibrationTable = false;
  std::memset(CalibrationTable, 0, sizeof CalibrationTable);
}

// A field of a calibration line ends at a blank or the line's end: digits
// run into a comma or a word ("1,5", "1abc") end no field.
bool FieldEnds(const char* line, int32_t pos) { return line[pos] == 0 || line[pos] == ' ' || line[pos] == '\t'; }

// The next real of a line, finite and ending at a blank or the line's end;
// value changes only then.
bool NextValue(Strings::CStr line, int32_t& pos, double& value) {
  double v = 0;
  if (!EncodeNext::Engineering(line, pos, v) || !std::isfinite(v)) return false;
  // Steps back on a copy, so pos stays where the next field is read. In "1.5  2" the scan can stop
  // at index 5; end goes back to 3 and finds the blank behind the digits.
  int32_t end = pos;
  while (end > 0 && (line.p[end - 1] == ' ' || line.p[end - 1] == '\t')) --end;  // the reader passes blanks
  if (!FieldEnds(line.p, end)) return false;
  value = v;
  return true;
}

bool Refuse(const char* text) {
  Alert::OK(Strings::CStr::Z(text));
  return false;
}

void FileName(Strings::CStr path, Strings::Str name) { IOBase::ExtractNameFromPath(path, name); }

}  // namespace

void StartLine(int32_t n, double frequency, Strings::Str line) {
  Strings::Clear(line);
  Decode::Integer(n, line, 3);
  Strings::Concat(line, " ");
  AppendField(frequency, line);
}

void AppendPair(double phase, double attenuation, Strings::Str line) {
  AppendField(phase, line);
  AppendField(attenuation, line);
}

void CalibrationName(Vivero::SeriesRecord* series, Strings::Str path) {
  char name[128] = {};
  Amplifier::NameAndSerialNumber(series, name);
  Strings::Assign(path, Setup::Settings.CommonPath);
  Strings::Concat(path, name);
  Strings::Concat(path, ".EIS");
}

bool ConvertTextToBinary(Buffer::NamedBuffer text, int32_t ranges) {
  ClearTable();
  const int32_t lines = text == nullptr ? 0 : BufferText::RecordCount(text);
  // No line or no range: nothing to repeat into the rest of the table.
  if (lines <= 0 || ranges <= 0) return false;
  // Last row and range index taken from the text: 436 lines give 435, while 600 lines stop at 511
  // and the lines behind are not read.
  const int32_t lastLine = lines - 1 < Rows - 1 ? lines - 1 : Rows - 1;
  const int32_t lastRange = ranges - 1 < Ranges - 1 ? ranges - 1 : Ranges - 1;
  for (int32_t i = 0; i <= lastLine; ++i) {
    char line[512] = {};
    BufferText::Get(text, i + 1, line);
    int32_t pos = 0;
    int32_t counter = 0;
    double* row = CalibrationTable[i];
    if (!EncodeNext::Integer(line, pos, counter) || !FieldEnds(line, pos)) {
      return Refuse("Error loading EIS Calibration table: counter encode error.");
    }
    // The counter must equal the line's own number, so a missing, doubled or moved line is
    // refused.
    if (counter != i + 1) return Refuse("Error loading EIS Calibration tabel: counter mismatch.");
    if (!NextValue(line, pos, row[0])) {
      return Refuse("Error loading EIS Calibration table: frequency mismatch.");
    }
    // Pairs alternate in the text but lie in two blocks of the row: range 2 has its phase in
    // column 3 and its attenuation in column 13.
    for (int32_t k = 0; k <= lastRange; ++k) {
      if (!NextValue(line, pos, row[1 + k])) {
        return Refuse("Error loading EIS Calibration table: phase encode error.");
      }
      if (!NextValue(line, pos, row[1 + Ranges + k])) {
        return Refuse("Error loading EIS Calibration table: attenuation mismatch.");
      }
    }
    // With four ranges, columns 5 to 10 repeat column 4 and columns 15 to 20 repeat column 14.
    for (int32_t k = lastRange + 1; k < Ranges; ++k) {
      row[1 + k] = row[1 + lastRange];
      row[1 + Ranges + k] = row[1 + Ranges + lastRange];
    }
  }
  // Left at zero, a row behind the last line would end the lookup's search and hand out a
  // correction of zeros.
  for (int32_t i = lastLine + 1; i < Rows; ++i) {
    std::memcpy(CalibrationTable[i], CalibrationTable[lastLine], sizeof CalibrationTable[i]);
  }
  return true;
}

bool LoadCalibrationFile(Strings::CStr path, int32_t ranges) {
  // Dropped before anything can fail, so an early return leaves no older table in use.
  UseCalibrationTable = false;
  char name[256] = {};
  FileName(path, name);
  if (TableInitialized && Strings::Equal(name, CalibrationFilebody)) {
    UseCalibrationTable = true;
    return true;
  }
  Buffer::NamedBuffer buffer = Buffer::Create(BufferName, Buffer::OrgText);
  if (buffer == nullptr) {
    Alert::OK("Impedance Spectroscopy: EIS_Calibration buffer failed to be created.");
    return false;
  }
  bool ok = false;
  if (Load::Text(path, nullptr, buffer, 512, false) != 0) {
    TermIO::WriteAlertLine(
        Strings::CStr::Of("Error loading EIS Calibration file: \"" + Strings::ToStd(path) + "\"."));
    Alert::IOError("Error loading EIS Calibration file");
    // ConvertTextToBinary, which otherwise clears the table, is not reached on this path.
    ClearTable();
  } else {
    ok = ConvertTextToBinary(buffer, ranges);
  }
  if (ok) {
    Strings::Assign(CalibrationFilebody, name);
    TableInitialized = true;
    UseCalibrationTable = true;
  } else {
    // A table that did not convert whole is never applied.
    Strings::Clear(CalibrationFilebody);
    TableInitialized = false;
    UseCalibrationTable = false;
  }
  Buffer::Delete(buffer);
  return ok;
}

bool LoadCalibration(Vivero::SeriesRecord* series) {
  UseCalibrationTable = false;
  if (Amplifier::EIS_GetCurrentRangeIndex(series) < 0) return false;
  char path[512] = {};
  CalibrationName(series, path);
  return LoadCalibrationFile(path, Amplifier::EIS_GetCurrentRanges());
}

bool GetCalibrationCorrection(bool calibTable, double frequency, int32_t range, double& phase,
                              double& attenuation) {
  if (!calibTable || range < 0 || !UseCalibrationTable) return false;
  // A range above the table takes the last column pair, index 9.
  if (range > Ranges - 1) range = Ranges - 1;
  // Relies on descending frequencies. For 100 Hz the limit is 100.1: a row of 200 is passed and a
  // row of 100.05 is taken, so rounding in the text does not miss its row. A frequency above the
  // first row gets row 0.
  int32_t i = 0;
  while (i < Rows - 1 && CalibrationTable[i][0] > 1.001 * frequency) ++i;
  phase = CalibrationTable[i][1 + range];
  attenuation = CalibrationTable[i][1 + Ranges + range];
  return true;
}

bool StoreCalibration() {
  Buffer::NamedBuffer buffer = Buffer::Lookup(BufferName);
  if (buffer == nullptr || BufferText::RecordCount(buffer) == 0) return false;
  char path[512] = {};
  CalibrationName(nullptr, path);
  if (Store::Text(buffer, path, nullptr) != 0) {
    TermIO::WriteAlertLine(
        Strings::CStr::Of("Error storing EIS Calibration file: \"" + Strings::ToStd(path) + "\"."));
    Alert::IOError("Error storing EIS Calibration file");
    return false;
  }
  TermIO::WriteLine(Strings::CStr::Of("EIS Calibration file stored: \"" + Strings::ToStd(path) + "\"."));
  // a table it cannot read says so in its own alert; the file is stored either way
  (void)ConvertTextToBinary(buffer, Amplifier::EIS_GetCurrentRanges());
  // Forgetting the name forces the next load to read the new file, even when it has the same name
  // as the table before. A failed store returns earlier and keeps the buffer.
  Strings::Clear(CalibrationFilebody);
  TableInitialized = false;
  UseCalibrationTable = false;
  Buffer::Delete(buffer);
  return true;
}

void InitModule() {
  ClearTable();
  // ClearTable leaves the name alone, so it is emptied separately.
  Strings::Clear(CalibrationFilebody);
}

void ModuleInit() { InitModule(); }

}  // namespace EISCalibration
