// OnlineBase: see OnlineBase.h.
#include "analysis/OnlineBase.h"

#include "base/Decode.h"
#include "config/Setup.h"
#include "records/StimBase.h"

namespace OnlineBase {

Tree::TreeDescriptor* OnlinePool = nullptr;
OnlineRootRecord* OnlineRoot = nullptr;
OnlineMethodRecord* OnlineMethod = nullptr;
OnlineFunctionRecord* OnlineFunction = nullptr;
Tree::TreeDescriptor* MasterPool = nullptr;
OnlineRootRecord* MasterRoot = nullptr;
int32_t MasterMethod = 0;
int32_t ActiveMethodIndex = 0, ActiveFunctionIndex = 0, ActiveGraphIndex = 0;
int32_t MethodScrollOffset = 0, FunctionScrollOffset = 0, GraphScrollOffset = 0;
bool IsOnlineAnalysis = false;
bool UseAssignedPool = false;
uint8_t SendOnlineAnalysis = 0, SendOfflineAnalysis = 0;
int32_t AbsoluteXSegOffset = 0, AbsoluteYSegOffset = 0;
bool AnalysisModified = false;

namespace {

bool initialized = false;

struct Kind {
  const char* shortName;
  const char* unit;
  const char* longName;
};

// Kinds 0..115; the sweep-parameter rows take their long names from the
// configuration, the operator rows build their short names from operands.
constexpr Kind kKinds[MaxKind + 1] = {
    {"SweepC", "", "Sweep Count"},        {"Time", "s", "Time"},
    {"Timer", "s", "Timer Time"},          {"R_time", "s", "RealTime"},
    {"Ampl", "V", "Amplitude"},            {"dt", "s", "Duration"},
    {"Rate", "V/s", "ScanRate"},           {"Extr", "", "Extremum"},
    {"Max", "", "Maximum"},                {"Min", "", "Minimum"},
    {"Mean", "", "Mean"},                  {"Int", "", "Integral"},
    {"Var", "", "Variance"},               {"Slope", "", "Slope"},
    {"Extr_t", "", "Peak_t"},              {"Anod_Q", "C", "AnodicQ"},
    {"Cath_Q", "C", "CathodicQ"},          {"C-slow", "F", "C-slow"},
    {"R-series", "\xBD", "R-series"},  {"Param1", "", ""},
    {"Param2", "", ""},                    {"LI_CM", "F", "LockIn_CM"},
    {"LI_GM", "S", "LockIn_GM"},           {"LI_GS", "S", "LockIn_GS"},
    {"SerTime", "s", "Series Time"},       {"Stimulus", "", "Stimulus"},
    {"t_abs", "s", "SegTime.Abs"},         {"Math-Eq", "", "Math-Equation"},
    {"Constant", "", "Constant"},          {"", "", "a + b"},
    {"", "", "a - b"},                     {"", "", "a * b"},
    {"", "", "a / b"},                     {"", "", "abs"},
    {"", "", "log"},                       {"", "", "sqr"},
    {"", "", "1/a"},                       {"", "", "1/log"},
    {"", "", "1/sqr"},                     {"Trace", "", "Trace"},
    {"Q", "", "Q"},                        {"1/Trace", "", "1 / trace"},
    {"1/Q", "", "1 / Q"},                  {"ln(Trace)", "", "ln (trace)"},
    {"ln(Q)", "", "ln (Q)"},               {"log(Trace)", "", "log (trace)"},
    {"log(Q)", "", "log (Q)"},             {"TraceX", "s", "Trace X-axis"},
    {"Freq", "", "Freq"},                  {"Dens", "", "Dens"},
    {"HistoAmpl", "", "Histo Ampl"},       {"HistoBins", "", "Histo Bins"},
    {"Online_i", "", "Analysis Index"},    {"Extr_x", "V", "Extr. Amplitude"},
    {"t_seg", "s", "SegTime.Rel"},         {"Cell.Pot.", "V", "Cell Potential"},
    {"Seal_Res.", "\xBD", "Seal Resistance"}, {"Rs-value", "\xBD", "Rs-value"},
    {"Leak_Comp.", "S", "Leak Comp."},     {"M-cond.", "S", "M-conductance"},
    {"Temp", "C", "Temperature"},          {"Pip.Pres", "cm2", "Pip.Pressure"},
    {"Int-Sol", "", "Int.Solution"},       {"Ext-Sol", "", "Ext.Solution"},
    {"Dig-in", "", "Digital-in"},          {"", "", "a in b"},
    {"Reversal", "", "Reversal"},          {"LI_Ph", "\xA1", "LockIn_Ph"},
    {"LI_Hz", "Hz", "LockIn_Hz"},          {"", "", ""},
    {"dt", "", "dt"},                      {"IntSolVal", "M", "Int.Sol.Value"},
    {"ExtSolVal", "M", "Ext.Sol.Value"},   {"", "", "atan"},
    {"", "", "1/atan"},                    {"Min_t", "", "Min_t"},
    {"Max_t", "", "Max_t"},                {"Thresh_t", "", "Thresh_t"},
    {"Trace-Eq", "", "Trace-Equation"},    {"Thresh_y", "", "Thresh_y"},
    {"X-pos", "m", "X-position"},          {"Y-pos", "m", "Y-position"},
    {"Z-pos", "m", "Z-position"},          {"T-count", "", "T-count"},
    {"baseline", "", "AP baseline"},       {"AP_ampl", "", "AP Amplitude"},
    {"time_to_max", "", "AP Time to Max"}, {"repol_ampl", "", "AP Repol Ampl"},
    {"time_to_min", "", "AP Time to Min"}, {"rise_time", "", "AP Rise Time"},
    {"up_slope", "", "AP Up Slope"},       {"rt_delay", "", "AP Rise T Delay"},
    {"decay_time", "", "AP Decay Time"},   {"down_slope", "", "AP Down Slope"},
    {"dt_delay", "", "AP Decay T Delay"},  {"decay_tau", "", "AP Decay Tau"},
    {"Matrix-X", "", "Matrix-X"},          {"Matrix-Y", "", "Matrix-Y"},
    {"Y(x)", "", "Y(x)"},                  {"Thresh_c", "", "Thresh_c"},
    {"3D_X", "", "3D_X"},                  {"3D_Y", "", "3D_Y"},
    {"Intercept", "", "Intercept"},        {"Min_x", "V", "Min. Amplitude"},
    {"Max_x", "V", "Max. Amplitude"},      {"Tau", "", "Tau"},
    {"ZeroOffset", "", "Zero Offset"},     {"LI_Ampl", "V", "LockIn_Ampl"},
    {"Param3", "", ""},                    {"Param4", "", ""},
    {"Param5", "", ""},                    {"Param6", "", ""},
    {"Param7", "", ""},                    {"Param8", "", ""},
    {"Param9", "", ""},                    {"Param10", "", ""},
};

// The sweep parameter (1..10) a kind reads, 0 for other kinds.
int32_t SweepParameter(int32_t kind) {
  if (kind == 19) return 1;
  if (kind == 20) return 2;
  if (kind >= 108 && kind <= 115) return kind - 105;
  return 0;
}

// Edition-dependent names; FALSE when the table row holds.
bool EditionKind(int32_t kind, Kind& k) {
  const uint8_t program = StimBase::ProgramKind;
  if (program == StimBase::KindPotentiostat) {
    switch (kind) {
      case 17: case 18: case 57: case 58: case 59: k = {"spare", "", "spare"}; return true;
      case 55: k = {"OCP", "V", "OCP"}; return true;
      case 56: k = {"Elect.Area", "cm2", "Electrode Area"}; return true;
      default: break;
    }
  }
  if (program == StimBase::KindPotentiostat || program > StimBase::KindChart) {
    if (kind == 63) { k = {"Solution", "", "Solution"}; return true; }
    if (kind == 72) { k = {"SolVal", "M", "Solution Value"}; return true; }
  }
  if ((program == StimBase::KindPotentiostat || program == StimBase::KindChart) && kind == 66) {
    k = {"Zero_Crossing", "", "Zero Crossing"};
    return true;
  }
  return false;
}

Kind Row(int32_t kind) {
  if (kind < 0 || kind > MaxKind) return {"", "", ""};
  Kind k{};
  return EditionKind(kind, k) ? k : kKinds[kind];
}

// Prefix and whether operand a shows, for the operator kinds; nil otherwise.
const char* OperatorPrefix(int32_t kind, const char*& infix) {
  infix = nullptr;
  switch (kind) {
    case 29: infix = "+b"; return "a";
    case 30: infix = "-b"; return "a";
    case 31: infix = "*b"; return "a";
    case 32: infix = "/b"; return "a";
    case 65: infix = "_in_b"; return "a";
    case 33: return "abs(a";
    case 34: return "log(a";
    case 35: return "sqr(a";
    case 36: return "1/a";
    case 37: return "1/log(a";
    case 38: return "1/sqr(a";
    case 73: return "atan(a";
    case 74: return "1/atan(a";
    default: return nullptr;
  }
}

}  // namespace

void KindShortName(int32_t kind, Strings::Str name) { Strings::Assign(name, Strings::CStr::Z(Row(kind).shortName)); }
void KindUnit(int32_t kind, Strings::Str unit) { Strings::Assign(unit, Strings::CStr::Z(Row(kind).unit)); }

void KindLongName(int32_t kind, Strings::Str name) {
  const int32_t p = SweepParameter(kind);
  if (p > 0) {
    const Setup::ParamDescriptor& d = p <= 9 ? Setup::Settings.UserParam[p - 1] : Setup::Settings.UserParam10;
    Strings::Assign(name, Strings::CStr(d.Name));
    return;
  }
  Strings::Assign(name, Strings::CStr::Z(Row(kind).longName));
}

void FunctionName(OnlineFunctionRecord& f) {
  Strings::Str generated(f.GeneratedName);
  Strings::Clear(generated);
  const char* infix = nullptr;
  const char* prefix = OperatorPrefix(f.Kind, infix);
  if (Strings::Length(Strings::CStr(f.Name)) > 0) {
    Strings::Assign(generated, Strings::CStr(f.Name));
  } else if (prefix != nullptr) {
    Strings::Assign(generated, Strings::CStr::Z(prefix));
    if (infix != nullptr) {
      Decode::Integer(f.AvgPoints, generated, 0);
      Strings::Concat(generated, Strings::CStr::Z(infix));
    }
    Decode::Integer(f.RightOp, generated, 0);
    // The unary kinds close their bracket.
    if (prefix[Strings::Length(Strings::CStr::Z(prefix)) - 1] == '(') Strings::Concat(generated, ")");
  } else if ((f.Kind == 27 || f.Kind == 78) && Strings::Length(Strings::CStr(f.ParseText)) > 0) {
    Strings::Assign(generated, "\"");
    Strings::Concat(generated, Strings::CStr(f.ParseText));
    Strings::Concat(generated, "\"");
  } else {
    KindShortName(f.Kind, generated);
  }
  char unit[8] = {};
  KindUnit(f.Kind, unit);
  if (unit[0] != 0) Strings::Assign(Strings::Str(f.ResultUnit), Strings::CStr(unit));
}

bool IsTraceKind(int32_t kind) {
  return kind == 25 || (kind >= 39 && kind <= 51) || kind == 69 || kind == 70 || kind == 78 || kind > MaxKind ||
         kind < 0;
}

void Reset() {
  OnlinePool = nullptr;
  OnlineRoot = nullptr;
  OnlineMethod = nullptr;
  OnlineFunction = nullptr;
  MasterPool = nullptr;
  MasterRoot = nullptr;
  MasterMethod = 0;
  ActiveMethodIndex = ActiveFunctionIndex = ActiveGraphIndex = 0;
  MethodScrollOffset = FunctionScrollOffset = GraphScrollOffset = 0;
  IsOnlineAnalysis = false;
  UseAssignedPool = false;
  SendOnlineAnalysis = SendOfflineAnalysis = 0;
  AbsoluteXSegOffset = AbsoluteYSegOffset = 0;
  AnalysisModified = false;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  Decode::ModuleInit();
  Setup::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace OnlineBase
