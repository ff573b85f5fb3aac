// Stand-in; see SqVoltammetry.h.
#include "standins/SqVoltammetry.h"

#include "ui/windows/TermIO.h"

namespace SqVoltammetry {

std::vector<std::string> Names = {"I-forward", "I-reverse", "I-diff", "E-mean", "I-sub"};

void AppendName(int32_t kind, Strings::Str text) {
  const bool known = kind >= 0 && static_cast<size_t>(kind) < Names.size();
  Strings::AssignStd(text, Strings::ToStd(text) + (known ? Names[static_cast<size_t>(kind)] : std::string("-")));
}

void FillTraceFields(Vivero::TraceRecord* /*trace*/) {}

StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  ++Calls;
  sequence = Sequence;
  code = Code;
  if (sequence == nullptr) TermIO::WriteAlertLine(Refusal);
  return sequence != nullptr;
}
void ModuleInit() {}

}  // namespace SqVoltammetry
