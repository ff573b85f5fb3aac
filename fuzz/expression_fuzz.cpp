// The expression parser: the input is an expression text, evaluated with a
// store of named equations (some of which name each other) and a small
// extension that knows a value X, a function TWICE and a name ARGS that
// reads its bracketed argument itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "numerics/equations/Parser.h"
#include "config/SetupProcs.h"

namespace {

bool Extension(bool lookup, Strings::CStr name, Strings::CStr text, int32_t& position, double argument,
               bool& isValue, double& result, Strings::Str error, ParserExtensionArgs* /*args*/) {
  if (!lookup) {
    result = 2.0 * argument;
    return true;
  }
  if (Strings::Equal(name, "X")) {
    isValue = true;
    result = 2.0;
    return true;
  }
  if (Strings::Equal(name, "TWICE")) {
    isValue = false;
    return true;
  }
  if (Strings::Equal(name, "ARGS")) {
    char inside[64];
    if (!Parser::ExtractArgumentsString(text, position, inside, error)) return false;
    isValue = true;
    result = Strings::Length(inside);
    return true;
  }
  Strings::Assign(error, "Unknown token");
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  SetupProcs::ModuleInit();
  Parser::ModuleInit();
  std::ofstream(FuzzSupport::Folder() + "/equations.txt")
      << "@gain 2*5\n#gain range 1\n@self @self\n@a @b\n@b @a\n@x X*TWICE(3)\n@long "
      << std::string(900, '1') << "\n";
  Strings::AssignStd(SetupProcs::EquationsFile, FuzzSupport::Folder() + "/equations.txt");
  (void)SetupProcs::LoadEquations();  // a refused file is one of the outcomes exercised
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const Strings::CStr t(text.data(), static_cast<int32_t>(text.size()));
  double result = 0.0;
  char error[80] = {};
  int32_t position = 0;
  Parser::StringToReal(t, result, error, position, Extension, nullptr);
  Parser::StringToReal(t, result, error, position, Parser::EmptyExtensionProc, nullptr);
  return 0;
}
