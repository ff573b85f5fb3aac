// ExpBase (stand-in): see ExpBase.h.
#include "standins/ExpBase.h"

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ExpBase {

char FileName[256] = {};
IOBase::ByteFile IOHandle;
int32_t TargetLevel = 0;
bool MarkedOnly = false;
bool ExportError = false;
bool IsProtExport = false;
bool AutoOverwrite = false;
char LastError[256] = {};
char Work[1024] = {};
bool WritingOK = true;

void ErrorMessage(Strings::CStr text, bool withFileError, bool asAlert) {
  Strings::Assign(LastError, text);
  if (withFileError) {
    char reason[128] = {};
    IOFiles::Message(IOFiles::GetError(), reason);
    Strings::Concat(LastError, ": ");
    Strings::Concat(LastError, reason);
  }
  TermIO::WriteAlertLine(LastError);
  if (asAlert && StimBase::State.ShowAlerts) Alert::OK(LastError);
  ExportError = true;
}

bool HasMarkedChildren(const void* node) {
  if (node == nullptr) return false;
  if (Tree::GetMark(node)) return true;
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) {
    if (HasMarkedChildren(Tree::Get(node, i))) return true;
  }
  return false;
}

}  // namespace ExpBase

namespace ExpASCII {

bool SelectAnswer = true;

bool SelectFile(Strings::Str /*path*/, Strings::CStr /*prompt*/, Strings::CStr /*extension*/) { return SelectAnswer; }

void AddWork() {
  int32_t count = Strings::Length(Strings::CStr(ExpBase::Work));
  if (!IOBytes::WriteLine(ExpBase::IOHandle, count, ExpBase::Work)) ExpBase::WritingOK = false;
  ExpBase::Work[0] = 0;
}

void ConcatNDigits(Strings::Str line, Strings::CStr text, int32_t width, bool quoted) {
  const int32_t length = Strings::Length(text) + (quoted ? 2 : 0);
  for (int32_t i = length; i < width; ++i) Strings::Concat(line, " ");
  if (quoted) Strings::Concat(line, "\"");
  Strings::Concat(line, text);
  if (quoted) Strings::Concat(line, "\"");
}

int32_t NotebookLines = 0;
void CountNotebookLines() { ++NotebookLines; }

}  // namespace ExpASCII
