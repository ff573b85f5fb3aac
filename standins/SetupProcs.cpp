/*
 * Carries the text of the named equations between the file named by EquationsFile and the buffer
 * behind Parser::EquationsHandle, and composes the default pgf name. Loading creates the buffer
 * that saving and closing then work on, so saving needs a handle that is already set. File errors
 * in both directions end in FileError, which reports them in the Notebook and in an alert.
 */
#include "standins/SetupProcs.h"

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "numerics/equations/Parser.h"
#include "records/StimBase.h"
#include "standins/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SetupProcs {

char EquationsFile[256] = {};

namespace {

constexpr int32_t LineCapacity = 1024;

// "## <file system error>: \"<file>\". ## " to the Notebook, then the alert.
void FileError(int16_t code, const char* title) {
  // The longest parts fit: 3 + 127 + 3 + 255 + 6 characters make 394, plus the terminator.
  char message[400];
  char reason[128];
  Strings::Clear(reason);
  IOFiles::Message(code, reason);
  Strings::Assign(message, "## ");
  Strings::Concat(message, reason);
  Strings::Concat(message, ": \"");
  Strings::Concat(message, EquationsFile);
  Strings::Concat(message, "\". ## ");
  TermIO::WriteAlertLine(message);
  char alert[200];
  Strings::Assign(alert, Strings::CStr::Z(title));
  Strings::Concat(alert, ": ");
  Strings::Concat(alert, reason);
  Alert::OK(alert);
}

}  // namespace

bool LoadEquations() {
  if (Strings::Length(EquationsFile) == 0) return true;
  Parser::EquationsHandle = Buffer::Create("ParserEquations", Buffer::OrgText);
  if (Parser::EquationsHandle == nullptr) {
    TermIO::WriteAlertLine("Load Equations: buffer allocation error.");
    return false;
  }
  IOBase::ByteFile file;
  if (!IOBytes::Open(EquationsFile, nullptr, IOBase::OpenRead, file)) {
    FileError(IOFiles::GetError(), "Loading Equations");
    Buffer::Delete(Parser::EquationsHandle);
    return false;
  }
  char line[LineCapacity];
  for (;;) {
    // ReadLine takes the capacity in count and returns the length there, so count is set anew for
    // each line. A count of 1024 is appended as 1023.
    int32_t count = LineCapacity;
    if (!IOBytes::ReadLine(file, count, line)) break;
    BufferText::AppendChars(Parser::EquationsHandle, line, count < LineCapacity ? count : LineCapacity - 1);
  }
  // The loop ends on any failed read, so this code tells a normal end of file from an error. It is
  // taken before Close can change it.
  const int16_t code = IOBase::Result;
  IOBytes::Close(file);
  if (code != 0 && code != IOBase::EndOfFile) {
    FileError(code, "Loading Equations");
    Buffer::Delete(Parser::EquationsHandle);
    return false;
  }
  BufferText::SetModified(Parser::EquationsHandle, false);
  return true;
}

bool SaveEquations() {
  if (Strings::Length(EquationsFile) == 0) {
    TermIO::WriteAlertLine("Save Equations: no name specified.");
    return false;
  }
  if (Parser::EquationsHandle == nullptr) {
    TermIO::WriteAlertLine("Save Equations: buffer handle = nil.");
    return false;
  }
  IOBytes::Replacement replacement;
  // A failed start does not return here: ok skips the loop and the commit and leads to the shared
  // error branch.
  bool ok = IOBytes::BeginReplace(EquationsFile, nullptr, replacement);
  const int32_t lines = BufferText::RecordCount(Parser::EquationsHandle);
  char line[LineCapacity];
  for (int32_t i = 1; ok && i <= lines; ++i) {
    BufferText::Get(Parser::EquationsHandle, i, line);
    int32_t count = Strings::Length(line);
    ok = IOBytes::WriteLine(replacement.file, count, line);
  }
  if (ok) ok = IOBytes::CommitReplace(replacement);
  if (!ok) {
    // Taken first, since abandoning the replacement could set another result.
    const int16_t code = IOBase::Result;
    IOBytes::AbandonReplace(replacement);
    FileError(code, "Saving Equations");
    return false;
  }
  BufferText::SetModified(Parser::EquationsHandle, false);
  return true;
}

void CloseEquations() {
  if (Parser::EquationsHandle != nullptr) Buffer::Delete(Parser::EquationsHandle);
}

void DefPgfName() {
  // No separator is inserted, so CommonPath must end with one: "Data/" with KindAnalysis gives
  // "Data/DefPgfUlmaro.pgf" before the separators are normalised.
  char name[256] = {};
  Strings::Assign(name, Setup::Settings.CommonPath);
  Strings::Concat(name, "DefPgf");
  switch (StimBase::ProgramKind) {
    case StimBase::KindAnalysis:
      Strings::Concat(name, "Ulmaro");
      break;
    case StimBase::KindPotentiostat:
      Strings::Concat(name, "Galvi");
      break;
    case StimBase::KindChart:
      Strings::Concat(name, "Scriva");
      break;
    default:
      break;
  }
  Strings::Concat(name, ".pgf");
  IOFiles::ReplaceSeparator(name);
  Strings::Assign(Setup::Settings.PgfFileName, name);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a nested call returns at once.
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  IOBytes::ModuleInit();
  Parser::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace SetupProcs
