// MemoryUsage: see MemoryUsage.h.
#include "program/MemoryUsage.h"

#include "base/Buffer.h"
#include "base/Decode.h"
#include "config/Setup.h"
#include "platform/HostSystem.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace MemoryUsage {

namespace {

void WriteBytes(double bytes) {
  TermIO::WriteEngineering(bytes, 7, 7);
  TermIO::WriteString("B  ");
}

void WriteRow(const char* label, double bytes) {
  TermIO::WriteString(Strings::CStr::Z(label));
  WriteBytes(bytes);
  TermIO::WriteLn();
}

// Labels are padded to one length per kind of row, 15 characters here and 32 for WriteRow, so that
// the figures behind them start in the same column.
void WriteLimitRow(const char* label, int32_t limit, int32_t factor, double bytes) {
  TermIO::WriteString(Strings::CStr::Z(label));
  WriteBytes(limit);
  TermIO::WriteInt(factor, 6);
  WriteBytes(bytes);
  TermIO::WriteLn();
}

// Adding 0.5 before the cut rounds to the nearest megabyte: 24,400,000 gives 24 and 24,600,000
// gives 25. The upper limit is tested first because converting a double that does not fit uint32_t
// is undefined.
uint32_t Megabytes(double bytes) {
  const double mb = bytes / 1e6 + 0.5;
  return mb >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(mb);
}

}  // namespace

Factors ComputeFactors(int32_t maxSamplePoints, int32_t maxStimPoints, int32_t maxStimTraces) {
  // With 4 stimulus traces the stimulus factor starts at 90 + 48 = 138. Limits of 1,000,000 sample
  // and 2,000,000 stimulus points then give 436 and 146; one stimulus point fewer gives 452 and
  // 138.
  Factors f{436, 90 + 12 * maxStimTraces};
  // Compared in 64 bits: twice a large sample limit does not fit 32 bits.
  if (static_cast<int64_t>(maxStimPoints) >= 2 * static_cast<int64_t>(maxSamplePoints)) {
    f.stimulus += 8;
  } else {
    f.sample += 16;
  }
  return f;
}

Estimate CheckAndWrite(bool writeTable, bool writeAlloc) {
  const Setup::SettingsRecord& s = Setup::Settings;
  Estimate e{};
  e.factors = ComputeFactors(s.NextMaxSamplePoints, s.NextMaxStimPoints, s.MaxStimTraces);
  Buffer::GetMemoryInfo(e.heapTotal, e.heapUsed, e.heapFree);
  // Multiplied as doubles because the product soon leaves 32 bits: 10,000,000 points at 452 bytes
  // are 4,520,000,000.
  e.sampleBytes = static_cast<double>(s.NextMaxSamplePoints) * e.factors.sample;
  e.stimulusBytes = static_cast<double>(s.NextMaxStimPoints) * e.factors.stimulus;
  e.total = kMinimumUsage + e.sampleBytes + e.stimulusBytes;
  if (writeTable) {
    TermIO::WriteString("                          Factor    Bytes");
    TermIO::WriteLn();
    WriteLimitRow("MaxSamplePoints", s.NextMaxSamplePoints, e.factors.sample, e.sampleBytes);
    WriteLimitRow("MaxStimPoints  ", s.NextMaxStimPoints, e.factors.stimulus, e.stimulusBytes);
    WriteRow("Minimum Program Usage           ", kMinimumUsage);
    WriteRow("Estimated Total Usage           ", e.total);
    WriteRow("Allocate Memory                 ", static_cast<double>(e.heapTotal));
    WriteRow("Free Space                      ", static_cast<double>(e.heapFree));
  }
  // Independent of the table: a caller may ask for both, either or neither, and the estimate is
  // computed and returned in each case.
  if (writeAlloc) {
    TermIO::WriteString("Allocate Memory:");
    TermIO::WriteEngineering(static_cast<double>(e.heapTotal), 7, 7);
    TermIO::WriteString("B  -  Free:");
    WriteBytes(static_cast<double>(e.heapFree));
    TermIO::WriteLn();
  }
  return e;
}

void WriteUsage() { CheckAndWrite(true, false); }
void WriteAlloc() { CheckAndWrite(false, true); }
// Limits that need more memory than the computer has in all would only fail
// later, at an allocation in the middle of an experiment: the user hears of
// it when the settings are loaded, with the allocation alert's explanation.
void CheckAtStart() {
  // Neither flag is set, so the start-up check leaves the Notebook untouched.
  const Estimate e = CheckAndWrite(false, false);
  double available = 0.0;
  // When the computer's memory cannot be determined no alert appears, and an estimate that just
  // equals it passes.
  if (!HostSystem::TotalMemoryBytes(available) || e.total <= available) return;
  char text[256] = {};
  Strings::Str t(text, sizeof text);
  Strings::Assign(t, "Max. Sample Points and Max. Stim. Points need an estimated ");
  // Both figures are whole megabytes, so a small excess can show equal numbers: 16,000,400,000
  // against 16,000,100,000 bytes reads 16000 and 16000.
  Decode::Cardinal(Megabytes(e.total), t, 0);
  Strings::Concat(t, " MB of memory; this computer has ");
  Decode::Cardinal(Megabytes(available), t, 0);
  Strings::Concat(t, " MB.");
  ErrorAlert(t);
}

void ErrorAlert(Strings::CStr message) {
  char text[256] = {};
  // The caller's sentence goes in first, so when the text runs full it is the end of the fixed
  // explanation that is lost.
  Strings::Assign(text, message);
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "There seems to be insufficient memory on this computer ");
  Strings::Concat(text, "for the present Configuration settings ");
  Strings::Concat(text, "(memory = total available or \"virtual\").");
  Alert::Beep();
  Alert::Choice(text, "", "", "OK", 3);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Alert::ModuleInit();
  Buffer::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace MemoryUsage
