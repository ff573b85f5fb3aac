// ShowViveroProcs: the lines of the parameter listings. Fields are appended
// to the export module's work line (ExpBase::Work) when their write flag is
// set in the flag group in use, padded to ShowViveroBase::MinStringLength
// and separated by the configured ASCII separator; a set line-break flag
// writes the line. The destination is the ASCII file when
// ShowViveroBase::WriteToFile is set, else the clipboard text when
// WriteToClip is set (one "title:<tab>value" line per field), else the
// Notebook.
#pragma once

#include <cstdint>
#include <string>

#include "records/Vivero.h"
#include "base/RealTime.h"

namespace ShowViveroProcs {

// The output state that a listing saves and restores around itself.
struct ParamOutputState {
  uint8_t* Flags;
  int32_t MinWidth;
  bool ToFile;
  bool ToClip;
  bool MarkedOnly;
  bool LeafMarks;
};

// Saves the state; then Notebook output, minimum width 3, and the info flag
// group: group 1 while "Info to Notebook" shows "Gr.1", else group 2.
void PushState(ParamOutputState& saved);
void PopState(const ParamOutputState& saved);

void WriteLn();
// Writes the work line as one line (nothing when empty). FALSE only for a
// failed file write.
[[nodiscard]] bool WriteToOutput();
void FillupAndConcat(int32_t position, const std::string& text, bool quoted);
void WriteTitles(int32_t first, int32_t last, bool wanted);

std::string DecodeUnformattedReal(double value);
void DecodeReal(int32_t position, double value);
// The integer right-aligned in the width its digit count and
// "NotebookDigits" give.
std::string IntegerText(int32_t value);
void DecodeInt(int32_t position, int32_t value);
void DecodeEntries(int32_t position, const void* node);
void DecodeFileOffset(int32_t position, int32_t offset, bool inTemp);
std::string TimeToDate(double time);
void DecodeDate(int32_t position, double time);
std::string TimeText(double time, bool timeOfDay);
void DecodeTime(int32_t position, double time, bool timeOfDay);
// The name (value) of the trace's solution: the entry of that index in the
// data file's solution tree, else what the trace stored.
std::string SolutionToText(const TraceRecord* trace, bool internal);
double SolutionValue(const TraceRecord* trace, bool internal);
void DecodeSolution(int32_t position, const TraceRecord* trace, bool internal);
void DecodeSolValue(int32_t position, const TraceRecord* trace, bool internal);
std::string DecodeDataKind(const TraceRecord* trace);
const char* DecodeYesNo(bool value);

void ModuleInit();

}  // namespace ShowViveroProcs
