// The settings file: the input is a ".set" file, read over the defaults of
// the amplifier-only edition. Whatever it holds, the read either refuses it
// or loads it with a message; a loaded configuration is written again and
// that file must read back without an error. A read that stops at a value
// it refuses leaves that key's field as the defaults had it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "config/SetupFile.h"
#include "config/SetupKeys.h"
#include "config/SetupProcs.h"
#include "fuzz/FuzzSupport.h"
#include "records/StimBase.h"

namespace {

bool ReadFile(const std::string& name) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(Strings::CStr::Of(name), nullptr, IOBase::OpenRead, file)) return false;
  bool reset = false;
  const bool ok = SetupFile::Read(Strings::CStr::Of(name), file, reset);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return ok;
}

// The values of a field of the form, as numbers (records by their stored
// numbers and texts' bytes); empty for a form not compared.
std::vector<double> FieldValues(SetupKeys::Form form, const void* f, int32_t size) {
  using SetupKeys::Form;
  std::vector<double> v;
  auto text = [&](const char* t, size_t n) {
    for (size_t i = 0; i < n && t[i] != 0; ++i) v.push_back(static_cast<unsigned char>(t[i]));
  };
  switch (form) {
    case Form::Int16:
    case Form::WindowTop: v.push_back(*static_cast<const int16_t*>(f)); break;
    case Form::Int32: v.push_back(*static_cast<const int32_t*>(f)); break;
    case Form::Int8: v.push_back(*static_cast<const int8_t*>(f)); break;
    case Form::UInt8: v.push_back(*static_cast<const uint8_t*>(f)); break;
    case Form::Set16: v.push_back(*static_cast<const uint16_t*>(f)); break;
    case Form::Real:
    case Form::AnyReal: v.push_back(*static_cast<const double*>(f)); break;
    case Form::Color: {
      const auto* c = static_cast<const Setup::RGB*>(f);
      v = {double(c->red), double(c->green), double(c->blue)};
      break;
    }
    case Form::Bytes:
      for (int32_t i = 0; i < size; ++i) v.push_back(static_cast<const uint8_t*>(f)[i]);
      break;
    case Form::WDescr:
    case Form::FrameWDescr: {
      const auto* d = static_cast<const Setup::WDescr*>(f);
      v = {double(d->top), double(d->left), double(d->bottom), double(d->right), double(d->font), double(d->size)};
      break;
    }
    case Form::Dac: {
      const auto* d = static_cast<const Setup::DacDescriptor*>(f);
      v = {d->Factor, d->Offset, double(d->Kind)};
      text(d->Text, sizeof d->Text);
      break;
    }
    case Form::Param: {
      const auto* p = static_cast<const Setup::ParamDescriptor*>(f);
      v = {p->Factor, p->Offset, p->DefaultValue, double(p->Source), p->Show ? 1.0 : 0.0};
      break;
    }
    case Form::Printer: {
      const auto* p = static_cast<const Setup::PrinterParamsRecord*>(f);
      v = {p->Margins[0], p->Margins[1], p->Margins[2], p->Margins[3], double(p->Values[0]), double(p->Values[1]),
           p->PrintFrame ? 1.0 : 0.0, p->PrintComment ? 1.0 : 0.0};
      break;
    }
    default: break;
  }
  return v;
}

// Whether the field of the main section's plain key that the pass refused
// holds what the defaults held (true for a key of a loop or a module).
bool RefusedFieldKept(Setup::SettingsRecord& defaults) {
  if (TextFile::ErrorNumber != -1 || TextFile::ErrorDescr[0] != '"') return true;
  const std::string d(TextFile::ErrorDescr, strnlen(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr));
  const size_t end = d.find('"', 1);
  if (end == std::string::npos) return true;
  const std::string key = d.substr(1, end - 1);
  const SetupKeys::Table table = SetupKeys::MainKeys();
  int32_t depth = 0;
  for (int32_t i = 0; i < table.count; ++i) {
    const SetupKeys::Key& row = table.keys[i];
    if (row.form == SetupKeys::Form::LoopBegin) ++depth;
    if (row.form == SetupKeys::Form::LoopEnd) --depth;
    if (depth != 0 || row.name == nullptr || row.at == nullptr || key != row.name) continue;
    const std::vector<double> now = FieldValues(row.form, row.at(&Setup::Settings, 0), row.size);
    const std::vector<double> before = FieldValues(row.form, row.at(&defaults, 0), row.size);
    if (now.size() != before.size()) return false;
    for (size_t k = 0; k < now.size(); ++k) {
      if (!(now[k] == before[k] || (now[k] != now[k] && before[k] != before[k]))) return false;
    }
    return true;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  StimBase::ProgramKind = 0;
  StimBase::AmplOnly = true;
  Strings::Assign(StimBase::ProgramName, "Amvero");
  SetupFile::ModuleInit();
  SetupProcs::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("input.set", data, size)) return 0;
  SetupProcs::InitSettings(false);
  static Setup::SettingsRecord defaults;
  defaults = Setup::Settings;
  const bool read = ReadFile("input.set");
  if (SetupFile::LastReadIncomplete && !RefusedFieldKept(defaults)) __builtin_trap();  // a refused value was taken
  if (!read) return 0;
  IOBase::ByteFile out;
  if (!IOBytes::Open("again.set", nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, out)) return 0;
  const bool saved = SetupFile::Save(out);
  if (!IOBytes::Close(out)) return 0;
  if (!saved) return 0;
  FuzzSupport::Forget();
  if (!ReadFile("again.set") || TextFile::ErrorNumber != 0) __builtin_trap();
  return 0;
}
