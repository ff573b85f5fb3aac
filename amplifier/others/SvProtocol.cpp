// SvProtocol: see SvProtocol.h.
#include "amplifier/others/SvProtocol.h"

#include <cstring>

#include "amplifier/others/SvSet.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/ADMeasure.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SvProtocol {

// Holds the self-test record and moves it to and from text. One walk over the sections, Sections,
// serves both directions, so the order written is the order read. Write puts a header before the
// walk and, for a range file, the start and end marks that Read looks for. The header takes name,
// serial number and version character from this record, so FillInfo has to run before Write.
// Positions, buffering and file errors are shared state of the Protocol layer. WriteState is
// separate and lists the clamp's registers.
SvTestResultsRecord Results{};

namespace {

SvTestResultsRecord& R() { return Results; }

// One section's lines, in the order of the file; `read` selects the
// reading side. A section's lines are found after its key.
bool Sections(bool read) {
  using namespace Protocol;
  // When reading, searches for the key and reports a negative InPosition as missing; when writing,
  // prints it and succeeds.
  auto key = [&](const char* k) {
    if (read) {
      FindString(Strings::CStr::Z(k));
      return InPosition >= 0;
    }
    PutString(Strings::CStr::Z(k));
    return true;
  };
  auto newLine = [&] {
    if (read) return ReadLine();
    WriteLn();
    return true;
  };
  auto transfer = [&](TransferRecord& t) {
    if (read) return ReadTransfer(t);
    WriteTransfer(t);
    return true;
  };
  auto fq = [&](FQRecord& f) {
    if (read) return ReadFQ(f);
    WriteFQ(f);
    return true;
  };
  // A value on the present line (read: from the present position on).
  auto value = [&](TestValueRecord& v) {
    if (read) {
      ReadRealValue(v, 1);
      return true;
    }
    WriteRealValue(v);
    return true;
  };
  bool ok = true;
  // Remembers the first failure but stops nothing: the argument is evaluated before the call, so
  // later sections are still tried. Within one step, && skips a section's lines when its key is
  // missing.
  auto step = [&](bool b) { ok = ok && b; };
  SvTestResultsRecord& r = R();
  step(key("MuxTransfer") && transfer(r.MuxTransfer));
  step(key("StimFilter"));
  // This loop does stop at the first failure, through its own test of ok.
  for (int32_t s = 0; s < 11 && ok; ++s) step(transfer(r.StimFilter[s]) && fq(r.StimFilterFQ[s]));
  step(key("Offsets1"));
  for (auto& dac : r.Offsets1) {
    step(newLine());
    for (auto& v : dac) step(value(v));
  }
  step(key("Offsets2") && newLine());
  for (auto& v : r.Offsets2) step(value(v));
  step(key("Offsets3") && newLine());
  for (auto& v : r.Offsets3) step(value(v));
  step(key("ClampCtrlError") && transfer(r.ClampCtrlError));
  step(key("ClampController"));
  // Only the first kFileControllers entries, 8 of the 32, pass through the file; reading leaves
  // the others as they were.
  for (int32_t n = 0; n < kFileControllers; ++n) step(transfer(r.ClampController[n]));
  step(key("CompController"));
  for (int32_t n = 0; n < kFileControllers; ++n) step(transfer(r.CompController[n]));
  step(key("IcelProbeGain") && newLine() && value(r.IcelProbeGain));
  step(key("VcpipCompGain") && newLine());
  for (auto& v : r.VcpipCompGain) step(value(v));
  step(key("ProbeCurrentSense") && newLine());
  for (auto& t : r.ProbeCurrentSense) step(transfer(t));
  step(key("Rpel") && value(r.Rpel));  // on the key's line
  step(key("Clamp") && newLine() && transfer(r.Clamp));
  step(key("IcelFilter"));
  for (int32_t range = 0; range < 2 && ok; ++range) {
    if (read) {
      // The search text is common to both headings, so the order alone tells them apart: the first
      // hit is the low range, the second the high one.
      FindString("Frequency Range");
      step(InPosition >= 0);
    } else {
      WriteLine(Strings::CStr::Z(range == 0 ? " Low Frequency Range " : " High Frequency Range "));
    }
    for (int32_t p = 0; p < 8; ++p) step(fq(r.IcelFilterFQ[range][p]) && transfer(r.IcelFilter[range][p]));
  }
  step(key("CompCurrentScale"));
  for (auto& t : r.CompCurrentScale) step(transfer(t));
  step(key("CompCtrlController"));
  for (auto& t : r.CompCtrlController) step(transfer(t));
  return ok;
}

// Progress messages appear only while TestWriteMode is not zero.
bool Notify() { return ADMeasure::TestWriteMode != 0; }

bool ReadFailed() {
  if (Notify()) {
    TermIO::WriteString(" failed.");
    TermIO::WriteLn();
  }
  // Returns FALSE in every case, so that callers can report and leave in one statement.
  return false;
}

}  // namespace

void FillInfo() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  SvTestResultsRecord& r = R();
  // Cleared first, so that a state field shorter than the record's leaves zeros behind it. The
  // copies take the state's sizes, which must not exceed the 16 bytes here.
  std::memset(r.AmplName, 0, sizeof r.AmplName);
  std::memset(r.SerialNumber, 0, sizeof r.SerialNumber);
  std::memcpy(r.AmplName, s.AmplName, sizeof s.AmplName);
  std::memcpy(r.SerialNumber, s.SerialNumber, sizeof s.SerialNumber);
  // the character that follows the interface kind
  r.VersionChar[0] = s.ExtraLetter;
  r.VersionChar[1] = 0;
}

bool Write(Strings::CStr fileName, bool toPrinter, bool protocol, int32_t /*unused*/) {
  using namespace Protocol;
  // Counts afresh for this output; the error line near the end belongs to this run only.
  TestErrors = 0;
  // Output is gathered until the Flush below. Both this flag and the printer route are switched
  // off again before returning, as they are shared with other users of the text layer.
  Buffering = true;
  WriteToPrinter = toPrinter;
  // A null and an empty name both mean no file, and then nothing is opened or closed.
  const bool toFile = fileName.p != nullptr && fileName.p[0] != 0;
  if (toFile) OpenOutFile(fileName);
  char header[128] = "";
  Strings::Assign(header, Strings::CStr::Z(R().AmplName));
  Strings::Concat(header, " Serial # ");
  // An empty serial number prints as a row of dots.
  Strings::Concat(header, Strings::CStr::Z(R().SerialNumber[0] != 0 ? R().SerialNumber : "............"));
  Strings::Concat(header, " - ");
  Strings::Concat(header, Strings::CStr::Z(R().VersionChar));
  WriteHeader(protocol, Strings::CStr::Z(header), "", Strings::CStr::Z(kVersion));
  // Only a range file gets the start line here and the end line below, the two marks between which
  // Read expects the sections.
  if (!protocol) {
    WriteLn();
    WriteLine("Test Results:");
  }
  (void)Sections(false);  // writing (not reading): every section answers TRUE
  WriteLn();
  if (!protocol) {
    WriteLn();
    WriteLine("END of SELFTEST");
    WriteLn();
  }
  WriteErrorNumber();
  WriteLn();
  Flush();
  if (toFile) CloseOutFile();
  Buffering = false;
  WriteToPrinter = false;
  return !FileError;
}

bool Read(Strings::CStr fileName) {
  using namespace Protocol;
  if (Notify()) {
    TermIO::WriteString("Reading '");
    TermIO::WriteString(fileName);
    TermIO::WriteString("'...");
  }
  // Cleared so that an error from an earlier file does not fail this one.
  FileError = false;
  OpenInFile(fileName);
  if (!InHandle.isOpen) return ReadFailed();
  // The version text is searched for before anything is loaded, so a refused file leaves the
  // limits untouched.
  FindString(Strings::CStr::Z(kVersion));
  if (InPosition < 0) {
    TermIO::WriteString(" failed.");
    TermIO::WriteLn();
    TermIO::WriteLine("ERROR (5): invalid range file version!");
    char tester[64] = "       Tester ";
    Strings::Concat(tester, Strings::CStr::Z(kVersion));
    TermIO::WriteLine(Strings::CStr::Z(tester));
    Alert::Beep();
    if (!Alert::YesNo("ERROR (5): Invalid Range File Version!  Load anyway?", true)) {
      // A refusal by the user counts as a file error for callers that look at the flag.
      FileError = true;
      CloseInFile();
      return false;
    }
    // from the file's beginning again
    CloseInFile();
    // The failed search has moved through the file, so it is opened again to find the start line
    // from the top.
    OpenInFile(fileName);
    if (!InHandle.isOpen) return ReadFailed();
  }
  if (!FindBeginning("Test Results:", "ERROR (1) reading range file.")) return ReadFailed();
  // The values go straight into Results. The outcome is kept until the end mark has been checked
  // as well, so a missing end is reported in its own words.
  const bool complete = Sections(true);
  if (!FindBeginning("END of SELFTEST", "ERROR (2) reading range file: end string not found!"))
    return ReadFailed();
  CloseInFile();
  if (FileError || !complete) {
    // A missing section is raised to a file error, so the flag agrees with the FALSE returned.
    FileError = true;
    return ReadFailed();
  }
  if (Notify()) {
    TermIO::WriteString(" successful.");
    TermIO::WriteLn();
  }
  return true;
}

void WriteState() {
  char dac[40], sw[40];
  TermIO::WriteLn();
  // Each pair is a DAC register and a switch register, printed side by side on one line.
  const int32_t pairs[][2] = {{4, 0},   {5, 0},   {18, 2},  {19, 6},  {20, 8},  {21, 14}, {22, 16},
                              {23, 28}, {24, 30}, {25, 34}, {26, 36}, {27, 42}, {32, 46}};
  for (const auto& p : pairs) {
    SvSet::DacToString(p[0], dac, sizeof dac);
    SvSet::SwitchToString(p[1], sw, sizeof sw);
    TermIO::WriteString(Strings::CStr::Z(dac));
    TermIO::WriteString("        ");
    TermIO::WriteString(Strings::CStr::Z(sw));
    TermIO::WriteLn();
  }
  // These DAC registers have no switch beside them and follow in a single column, in the order
  // listed.
  for (int32_t a : {33, 38, 39, 40, 41, 10, 11, 12, 13, 44, 45}) {
    SvSet::DacToString(a, dac, sizeof dac);
    TermIO::WriteString(Strings::CStr::Z(dac));
    TermIO::WriteLn();
  }
  TermIO::WriteLn();
}

void InitModule() { Results = SvTestResultsRecord{}; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the dependencies are initialised, so a call that comes back here returns at once;
  // the results are cleared last.
  done = true;
  Protocol::ModuleInit();
  ADMeasure::ModuleInit();
  SvSet::ModuleInit();
  SvTypes::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace SvProtocol
