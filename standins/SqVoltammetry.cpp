// Stand-in; see SqVoltammetry.h.
#include "standins/SqVoltammetry.h"

namespace SqVoltammetry {

std::vector<std::string> Names = {"I-forward", "I-reverse", "I-diff", "E-mean", "I-sub"};

void AppendName(int32_t kind, Strings::Str text) {
  const bool known = kind >= 0 && static_cast<size_t>(kind) < Names.size();
  Strings::AssignStd(text, Strings::ToStd(text) + (known ? Names[static_cast<size_t>(kind)] : std::string("-")));
}

void FillTraceFields(Vivero::TraceRecord* /*trace*/) {}
void ModuleInit() {}

}  // namespace SqVoltammetry
