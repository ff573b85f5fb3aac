// MatFile, OnlineExport (stand-in): see OnlineExport.h.
#include "standins/OnlineExport.h"

#include <cstring>
#include <vector>

#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "records/Tree.h"
#include "standins/ExpBase.h"
#include "standins/IgorBinary.h"

namespace MatFile {

namespace {

// The file's bytes not yet written, and the matrix being filled.
std::vector<uint8_t> scratch;
bool headerWritten = false;
int64_t expected = 0, appended = 0;

void Put32(uint32_t v) {
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  scratch.insert(scratch.end(), b, b + 4);
}

void PutDouble(double v) {
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  scratch.insert(scratch.end(), b, b + 8);
}

void FinishMatrix() {
  while (appended < expected) {
    PutDouble(LongMath::NaN);
    ++appended;
  }
  expected = appended = 0;
}

}  // namespace

void Reset() {
  scratch.clear();
  headerWritten = false;
  expected = appended = 0;
}

void AppendLongrealArrayTags(int32_t rows, int32_t columns, Strings::CStr name) {
  FinishMatrix();
  if (!headerWritten) {
    char text[116];
    std::memset(text, ' ', sizeof text);
    const char* title = "MATLAB 5.0 MAT-file, written by the analysis export";
    std::memcpy(text, title, std::strlen(title));
    scratch.insert(scratch.end(), text, text + sizeof text);
    for (int i = 0; i < 8; ++i) scratch.push_back(0);  // no subsystem data
    const uint16_t version = 0x0100;
    const auto* v = reinterpret_cast<const uint8_t*>(&version);
    scratch.insert(scratch.end(), v, v + 2);
    scratch.push_back('I');  // the byte order mark, read back as "MI"
    scratch.push_back('M');
    headerWritten = true;
  }
  if (rows < 0) rows = 0;
  if (columns < 0) columns = 0;
  const uint32_t nameLength = static_cast<uint32_t>(Strings::Length(name));
  const uint32_t namePadded = (nameLength + 7) / 8 * 8;
  const uint64_t data = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * 8;
  // Array flags (16), dimensions (16), name (8 + padded), real part (8 + data).
  const uint64_t size = 16 + 16 + 8 + namePadded + 8 + data;
  Put32(14);  // miMATRIX
  Put32(static_cast<uint32_t>(size));
  Put32(6);  // miUINT32
  Put32(8);
  Put32(6);  // mxDOUBLE_CLASS, no flags
  Put32(0);
  Put32(5);  // miINT32
  Put32(8);
  Put32(static_cast<uint32_t>(rows));
  Put32(static_cast<uint32_t>(columns));
  Put32(1);  // miINT8
  Put32(nameLength);
  const char* p = name.p;
  scratch.insert(scratch.end(), p, p + nameLength);
  for (uint32_t i = nameLength; i < namePadded; ++i) scratch.push_back(0);
  Put32(9);  // miDOUBLE
  Put32(static_cast<uint32_t>(data));
  expected = static_cast<int64_t>(rows) * columns;
  appended = 0;
}

void AppendLongReal(double value) {
  if (appended >= expected) return;
  PutDouble(value);
  ++appended;
}

bool WriteScratch() {
  FinishMatrix();
  int32_t count = static_cast<int32_t>(scratch.size());
  const bool ok = count == 0 || IOBytes::Write(ExpBase::IOHandle, count, scratch.data());
  scratch.clear();
  if (!ok) ExpBase::WritingOK = false;
  return ok;
}

}  // namespace MatFile

namespace OnlineExport {

void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* f) {
  Strings::Concat(line, Strings::CStr(Setup::Settings.ASCIISeparator));
  char text[48] = {};
  if (f != nullptr) {
    Strings::Assign(text, Strings::CStr(f->GeneratedName));
    Strings::Concat(text, "[");
    Strings::Concat(text, Strings::CStr(f->ResultUnit));
    Strings::Concat(text, "]");
  }
  ExpASCII::ConcatNDigits(line, Strings::CStr(text), 16, true);
}

void AppendWaveEnd(const OnlineFunctionRecord* f, Strings::CStr waveName) {
  Strings::Assign(ExpBase::Work, "END");
  ExpASCII::AddWork();
  Strings::Assign(ExpBase::Work, "X SetScale d 0,0,\"");
  if (f != nullptr) Strings::Concat(ExpBase::Work, Strings::CStr(f->ResultUnit));
  Strings::Concat(ExpBase::Work, "\", ");
  Strings::Concat(ExpBase::Work, waveName);
  ExpASCII::AddWork();
  ExpASCII::AddWork();
}

void MakeGraphName(const SeriesRecord* series, int32_t graph, Strings::Str name) {
  char body[256] = {};
  IOBase::ExtractNameFromPath(Strings::CStr(ExpBase::FileName), body);
  IOBase::StripExtension(body);
  Strings::Assign(name, Strings::CStr(body));
  if (series != nullptr) {
    const void* group = Tree::GetParent(series);
    Strings::Concat(name, "_");
    Decode::Integer(group != nullptr ? Tree::GetEntry(group) : 0, name, 0);
    Strings::Concat(name, "_");
    Decode::Integer(Tree::GetEntry(series), name, 0);
  }
  Strings::Concat(name, "_Online");
  Decode::Integer(graph + 1, name, 0);
  IgorBinary::CheckWaveName(name);
}

}  // namespace OnlineExport
