// The equations file: the input is the file, loaded into the store of named
// equations; each of its first labels is looked up, evaluated and replaced,
// an equation is appended, and the store is saved and loaded again.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/BufferText.h"
#include "fuzz/FuzzSupport.h"
#include "numerics/equations/Parser.h"
#include "config/SetupProcs.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  SetupProcs::ModuleInit();
  Parser::ModuleInit();
  Strings::AssignStd(SetupProcs::EquationsFile, FuzzSupport::Folder() + "/equations.txt");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("equations.txt", data, size)) return 0;
  if (!SetupProcs::LoadEquations() || Parser::EquationsHandle == nullptr) return 0;
  const int32_t lines = BufferText::RecordCount(Parser::EquationsHandle);
  for (int32_t i = 1, labels = 0; i <= lines && labels < 8; ++i) {
    char line[1100] = {};
    BufferText::Get(Parser::EquationsHandle, i, line);
    if (line[0] != '@') continue;
    ++labels;
    // The label: the line's first word.
    char label[64] = {};
    int32_t n = 0;
    while (n < 63 && line[n] != 0 && line[n] != ' ' && line[n] != '\t') {
      label[n] = line[n];
      ++n;
    }
    char expression[256] = {}, params[256] = {};
    Parser::FindEquation(label, expression);
    Parser::FindEquationAndParams(label, expression, params);
    double result = 0.0;
    char error[80] = {};
    int32_t position = 0;
    Parser::StringToReal(label, result, error, position, Parser::EmptyExtensionProc, nullptr);
    if (labels % 2 == 0) {
      Parser::ReplaceEquationAndParams(label, "1+2", "range 3");
    } else {
      Parser::ReplaceEquation(label, "2*3");
    }
  }
  Parser::AppendEquationAndParams("@added", "4", "none");
  if (SetupProcs::SaveEquations() && !SetupProcs::LoadEquations()) std::abort();  // what was saved reads back
  SetupProcs::CloseEquations();
  return 0;
}
