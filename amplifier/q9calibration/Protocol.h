// Protocol: the text layer under every self-test protocol and range file.
//
// Output side: a buffer of protocol lines, the protocol header with its
// units legend, and writers that print one measured quantity or a group of
// them, compare each value with its limits, mark failures, count failed
// parameters and, on request, add a line with the violated limits. Lines go
// to the Notebook through the test output gate (TestIO) and, while an output
// file is open, to that file (only buffered lines reach the file).
//
// Input side: range files read line by line; searches for section and value
// keys, the limit notation, readers for the value groups, and the interface
// calibration block that overrides the measuring toolkit's timing
// corrections.
//
// Values are stored in base units (volts, seconds, hertz); the writers show
// millivolts and microseconds and the readers scale back. Main thread only.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace Protocol {

struct TestValueRecord {
  double value = 0;
  double min = -1e20;
  double max = 1e20;
};
// Groups, in memory order.
struct TransferRecord {
  TestValueRecord gain, offset, noise;
};
struct OffsetDacRecord {
  TestValueRecord dac, offset, noise;
};
struct SpanRecord {
  TestValueRecord max, min, offset, noise;
};
struct FQRecord {
  TestValueRecord fo, q;
};
struct RisetimeRecord {
  TestValueRecord amplitude, y1, y2, y3;
};
struct ExponentialRecord {
  TestValueRecord tau, amplitude, base;
};
struct BoolRecord {
  bool passed = false, performed = false;
};

inline constexpr int32_t kLines = 32;       // buffer lines 0..31 (line 0 is never written)
inline constexpr int32_t kLineChars = 128;  // capacity 127

// ---- output side ----
extern char OutputBuffer[kLines][kLineChars];
extern int32_t OutputIndex;
extern bool Failed[kLines];
extern bool Buffering, WriteToFile, WriteToPrinter, DoCompare, ShowLimits;
extern int32_t TestErrors;
extern bool FileError;
// Writes the amplifier state (tests call it while TestBase::WriteState is
// set); the default does nothing.
extern void (*WriteStateProc)();

void WriteString(Strings::CStr text);
void WriteLn();
void WriteLine(Strings::CStr text);
// Appends to the current buffered line (always the buffer), then n line ends.
void Save(int32_t lineEnds, Strings::CStr text);
void Flush();
void PutString(Strings::CStr text);  // after an empty line
void PutText(Strings::CStr text);

// Begins a new file of that name (a shorter protocol keeps no old tail);
// an earlier file of the name stays as it was until CloseOutFile puts the
// new one, whole, in its place. A failed open or write sets FileError, and
// the close then leaves the earlier file and `IOBase::Result` at the
// failure's code.
void OpenOutFile(Strings::CStr name);
void CloseOutFile();

void WriteHeader(bool protocol, Strings::CStr title1, Strings::CStr title2, Strings::CStr name);

// Writes the label and the value name (capitalised and highlighted when the
// value fails: below the minimum, above the maximum or not a finite number)
// and the value times the factor. Answers TRUE when the value failed.
bool PutAndCompare(Strings::CStr label, Strings::CStr name, const TestValueRecord& record, double factor,
                   int32_t width, int32_t decimals);
void WriteLimits(Strings::CStr label, const TestValueRecord& record, double factor, int32_t width, int32_t decimals,
                 Strings::CStr trailer);
// Fixed point for decimals >= 0, else scientific with -decimals as precision,
// right-aligned to the width; trim removes the leading blanks.
void WriteReal(double value, int32_t width, int32_t decimals, bool trim);
void WriteRealScaled(Strings::CStr label, const TestValueRecord& record, double factor, int32_t width,
                     int32_t decimals);
void WriteRealValue(const TestValueRecord& record);
void WriteGain(const TestValueRecord& record);
void WriteTransfer(const TransferRecord& group);
void WriteOffsetDac(const OffsetDacRecord& group);
void WriteSpan(const SpanRecord& group);
void WriteFQ(const FQRecord& group);
void WriteRisetime(const RisetimeRecord& group);
void WriteExponential(const ExponentialRecord& group);
void WriteBool(Strings::CStr label, const BoolRecord& flags, bool newLineFirst);
void WriteFailed();
void WriteErrorNumber();

// ---- input side ----
extern IOBase::ByteFile InHandle;
extern char InputBuffer[kLineChars];
extern int32_t InPosition;  // -1 after a search that failed

void OpenInFile(Strings::CStr name);
void CloseInFile();
bool ReadLine();
void FindString(Strings::CStr key);
bool FindBeginning(Strings::CStr key, Strings::CStr message);
bool GetMinMax(Strings::CStr key, TestValueRecord& record, double factor);
[[nodiscard]] bool NextMinMax(TestValueRecord& record, double factor);
// The limits found behind their key whose text could not be read since the
// input file was opened, and the line of the first.
extern int32_t UnreadLimits;
extern char FirstUnreadLine[kLineChars];
bool ExtractValue(double& value, double factor);
void ReadRealValue(TestValueRecord& record, double factor);
[[nodiscard]] bool ReadTransfer(TransferRecord& group);
bool ReadOffsetDac(OffsetDacRecord& group);
[[nodiscard]] bool ReadSpan(SpanRecord& group);
[[nodiscard]] bool ReadFQ(FQRecord& group);
[[nodiscard]] bool ReadRisetime(RisetimeRecord& group);
[[nodiscard]] bool ReadExponential(ExponentialRecord& group);
[[nodiscard]] bool ReadGain(TestValueRecord& record, bool readLine);
// The block of the active interface kind ("Vrl16-Calib", "Vrl18-Calib",
// "Mdk1600-Calib", "Mdk88-Calib") with its keys "DA-AD_Delay",
// "InFilterTau", "OutFilterTau" and "SampleCorr"; the reading goes on
// afterwards where it stood.
void ReadCalibFactors();

// The closed files, an empty buffer and the defaults of the switches.
void InitModule();
void ModuleInit();

}  // namespace Protocol
