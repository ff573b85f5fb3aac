// OnlineBase: see OnlineBase.h.
#include "analysis/OnlineBase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Decode.h"
#include "config/Setup.h"
#include "records/StimBase.h"

namespace OnlineBase {

// Keeps the state shared by the analysis code and turns a function's kind number into everything
// shown for it: names, unit, dialog column, button and the input items it needs. Text lookups go
// through Row, which takes the table row and lets EditionKind replace it according to
// StimBase::ProgramKind; sweep-parameter names come from Setup::Settings instead. Both are read on
// each call, so a change of configuration shows at the next lookup. FunctionName writes a
// generated name into the function record and FunctionLabel reads it back, so FunctionName has to
// run first for kinds without an operator form. ModuleInit starts the modules these lookups draw
// on.
Tree::TreeDescriptor* OnlinePool = nullptr;
OnlineRootRecord* OnlineRoot = nullptr;
OnlineMethodRecord* OnlineMethod = nullptr;
OnlineFunctionRecord* OnlineFunction = nullptr;
// A second set of tree pointers beside the Online ones, so the loaded analysis can stay available
// while OnlinePool points at another tree.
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
int16_t XWaveCopy[4] = {1, 1, 1, 1}, YWaveCopy[4] = {1, 1, 1, 1};
int16_t XWaveDisp[4] = {}, YWaveDisp[4] = {};
int32_t LastEntrySelection = 0;

namespace {

// Guards ModuleInit against running its dependencies' initialisation from here more than once.
bool initialized = false;

// One row of kKinds. The row's position is the kind number held in OnlineFunctionRecord::Kind, so
// moving or inserting a row changes the meaning of existing records and of the literal numbers in
// the switches below. New kinds belong at the end, together with a larger MaxKind. A table with
// fewer than MaxKind + 1 rows still compiles, but its missing rows hold null text pointers. Kind
// 69 is a gap that keeps the later numbers in place.
struct Kind {
  const char* shortName;
  const char* unit;
  const char* longName;  // the type text
  const char* button;    // the label of the kind's button in the Function Type dialog
  KindGroup group;       // the dialog's column
  const char* item;      // the item name of that button
};

using G = KindGroup;

// Kinds 0..115; the sweep-parameter rows take their type texts and buttons
// from the configuration, the operator and equation rows build their short
// names from the record.
constexpr Kind kKinds[MaxKind + 1] = {
    {"SweepC", "", "Sweep Count", "Sweep Count", G::Timing, "SwpCount"},
    {"Time", "s", "Time", "Time", G::Timing, "Time"},
    {"Timer", "s", "Timer Time", "Timer Time", G::Timing, "Timer"},
    {"R_time", "s", "RealTime", "Real Time", G::Timing, "RealTime"},
    {"Ampl", "V", "Amplitude", "Amplitude", G::Stimulus, "Amplitude"},
    {"dt", "s", "Duration", "Duration", G::Stimulus, "Duration"},
    {"Rate", "V/s", "ScanRate", "Scan Rate", G::Stimulus, "ScanRate"},
    {"Extr", "", "Extremum", "Extremum", G::Measurements, "Extremum"},
    {"Max", "", "Maximum", "Maximum", G::Measurements, "Maximum"},
    {"Min", "", "Minimum", "Minimum", G::Measurements, "Minimum"},
    {"Mean", "", "Mean", "Mean", G::Measurements, "Mean"},  // 10
    {"Int", "", "Integral", "Integral", G::Measurements, "Integral"},
    {"Var", "", "Variance", "Variance", G::Measurements, "Variance"},
    {"Slope", "", "Slope", "Slope", G::Measurements, "Slope"},
    {"Extr_t", "", "Peak_t", "Time to Extremum", G::Measurements, "TimeToExtr"},
    {"Anod_Q", "C", "AnodicQ", "Anodic Q", G::Measurements, "Anodic"},
    {"Cath_Q", "C", "CathodicQ", "Cathodic Q", G::Measurements, "Cathodic"},
    {"C-slow", "F", "C-slow", "C-slow", G::TraceParam, "CSlow"},
    {"R-series", "\xBD", "R-series", "R-series", G::TraceParam, "RSeries"},
    {"Param1", "", "", "", G::SweepParam, "User_Param1"},
    {"Param2", "", "", "", G::SweepParam, "User_Param2"},  // 20
    {"LI_CM", "F", "LockIn_CM", "LockIn_CM", G::LockIn, "LockIn_CM"},
    {"LI_GM", "S", "LockIn_GM", "LockIn_GM", G::LockIn, "LockIn_GM"},
    {"LI_GS", "S", "LockIn_GS", "LockIn_GS", G::LockIn, "LockIn_GS"},
    {"SerTime", "s", "Series Time", "Series Time", G::Timing, "SeriesTime"},
    {"Stimulus", "", "Stimulus", "Stimulus", G::Trace, "Stimulus"},
    {"t_abs", "s", "SegTime.Abs", "Abs. Seg. Time", G::Stimulus, "SegTimeAbs"},
    {"Math-Eq", "", "Math-Equation", "Equation", G::Math, "Equation"},
    {"Constant", "", "Constant", "Constant", G::Math, "Const"},
    {"", "", "a + b", "a + b", G::Math, "Plus"},
    {"", "", "a - b", "a - b", G::Math, "Minus"},  // 30
    {"", "", "a * b", "a * b", G::Math, "Mult"},
    {"", "", "a / b", "a / b", G::Math, "Div"},
    {"", "", "abs", "abs", G::Math, "Abs"},
    {"", "", "log", "log", G::Math, "Log"},
    {"", "", "sqr", "sqrt", G::Math, "Sqr"},
    {"", "", "1/a", "1/a", G::Math, "Inv"},
    {"", "", "1/log", "1/log", G::Math, "InvLog"},
    {"", "", "1/sqr", "1/sqrt", G::Math, "InvSqr"},
    {"Trace", "", "Trace", "Trace", G::Trace, "Trace"},
    {"Q", "", "Q", "Q = Integral", G::Trace, "Q"},  // 40
    {"1/Trace", "", "1 / trace", "1 / ( trace )", G::Trace, "InvTrace"},
    {"1/Q", "", "1 / Q", "1 / ( Q )", G::Trace, "InvQ"},
    {"ln(Trace)", "", "ln (trace)", "ln ( trace )", G::Trace, "LnTrace"},
    {"ln(Q)", "", "ln (Q)", "ln ( Q )", G::Trace, "LnQ"},
    {"log(Trace)", "", "log (trace)", "log ( trace )", G::Trace, "LogTrace"},
    {"log(Q)", "", "log (Q)", "log ( Q )", G::Trace, "LogQ"},
    {"TraceX", "s", "Trace X-axis", "Trace x-axis (time)", G::Trace, "TXaxis"},
    {"Freq", "", "Freq", "log( Frequency )", G::PowerSpectra, "Frequency"},
    {"Dens", "", "Dens", "Density", G::PowerSpectra, "Density"},
    {"HistoAmpl", "", "Histo Ampl", "Histogram Ampl", G::Histogram, "HistoAmpl"},  // 50
    {"HistoBins", "", "Histo Bins", "Histogram Bins", G::Histogram, "HistoBins"},
    {"Online_i", "", "Analysis Index", "Analysis Index", G::Timing, "AnalysisIndex"},
    {"Extr_x", "V", "Extr. Amplitude", "Extr. Amplitude", G::Measurements, "ExtrAmpl"},
    {"t_seg", "s", "SegTime.Rel", "Rel. Seg. Time", G::Stimulus, "SegTimeRel"},
    {"Cell.Pot.", "V", "Cell Potential", "Cell Potential", G::TraceParam, "CellPot"},
    {"Seal_Res.", "\xBD", "Seal Resistance", "Seal Resistance", G::TraceParam, "SealRes"},
    {"Rs-value", "\xBD", "Rs-value", "Rs-value", G::TraceParam, "RsValue"},
    {"Leak_Comp.", "S", "Leak Comp.", "Leak Comp.", G::TraceParam, "LeakComp"},
    {"M-cond.", "S", "M-conductance", "M-conductance", G::TraceParam, "MConductance"},
    {"Temp", "C", "Temperature", "Temperature", G::SweepParam, "Temperature"},  // 60
    {"Pip.Pres", "cm2", "Pip.Pressure", "Pip. Pressure", G::SweepParam, "PipPressure"},
    {"Int-Sol", "", "Int.Solution", "Int. Solution", G::TraceParam, "IntSolution"},
    {"Ext-Sol", "", "Ext.Solution", "Ext. Solution", G::TraceParam, "ExtSolution"},
    {"Dig-in", "", "Digital-in", "Digital-In", G::SweepParam, "DigitalIn"},
    {"", "", "a in b", "a in b", G::Math, "BitIn"},
    {"Reversal", "", "Reversal", "Reversal", G::Measurements, "Reversal"},
    {"LI_Ph", "\xA1", "LockIn_Ph", "LockIn_Phase", G::LockIn, "LockIn_Phase"},
    {"LI_Hz", "Hz", "LockIn_Hz", "LockIn_Freq", G::LockIn, "LockIn_Freq"},
    {"", "", "", "", G::None, ""},
    {"dt", "", "dt", "dt = Differential", G::Trace, "Diff"},  // 70
    {"IntSolVal", "M", "Int.Sol.Value", "Int. Sol. Value", G::TraceParam, "IntSolVal"},
    {"ExtSolVal", "M", "Ext.Sol.Value", "Ext. Sol. Value", G::TraceParam, "ExtSolVal"},
    {"", "", "atan", "arctan", G::Math, "Atan"},
    {"", "", "1/atan", "1/arctan", G::Math, "InvAtan"},
    {"Min_t", "", "Min_t", "Time to Minimum", G::Measurements, "TimeToMin"},
    {"Max_t", "", "Max_t", "Time to Maximum", G::Measurements, "TimeToMax"},
    {"Thresh_t", "", "Thresh_t", "Time to Threshold", G::Measurements, "TimeToThresh"},
    {"Trace-Eq", "", "Trace-Equation", "Equation", G::Trace, "TraceEq"},
    {"Thresh_y", "", "Thresh_y", "Threshold Ampl.", G::Measurements, "ThresholdAmpl"},
    {"X-pos", "m", "X-position", "X-position", G::Mirelt, "XposMode"},  // 80
    {"Y-pos", "m", "Y-position", "Y-position", G::Mirelt, "YposMode"},
    {"Z-pos", "m", "Z-position", "Z-position", G::Mirelt, "ZposMode"},
    {"T-count", "", "T-count", "Trace Count", G::TraceParam, "TraceCount"},
    {"baseline", "", "AP baseline", "Baseline", G::ActionPotential, "APBaseline"},
    {"AP_ampl", "", "AP Amplitude", "AP Amplitude", G::ActionPotential, "APMaximumAmpl"},
    {"time_to_max", "", "AP Time to Max", "Time to AP Ampl", G::ActionPotential, "APMaximumTime"},
    {"repol_ampl", "", "AP Repol Ampl", "Repol Ampl", G::ActionPotential, "APMinimumAmpl"},
    {"time_to_min", "", "AP Time to Min", "Time to Repol Ampl", G::ActionPotential, "APMinimumTime"},
    {"rise_time", "", "AP Rise Time", "Rise Time", G::ActionPotential, "APRiseTime1Dur"},
    {"up_slope", "", "AP Up Slope", "Up Slope", G::ActionPotential, "APRiseTime1Slope"},  // 90
    {"rt_delay", "", "AP Rise T Delay", "Rise Time Delay", G::ActionPotential, "APRiseTime1Time"},
    {"decay_time", "", "AP Decay Time", "Decay Time", G::ActionPotential, "APRiseTime2Dur"},
    {"down_slope", "", "AP Down Slope", "Down Slope", G::ActionPotential, "APRiseTime2Slope"},
    {"dt_delay", "", "AP Decay T Delay", "Decay Time Delay", G::ActionPotential, "APRiseTime2Time"},
    {"decay_tau", "", "AP Decay Tau", "Decay Tau", G::ActionPotential, "APTau"},
    {"Matrix-X", "", "Matrix-X", "Matrix-X", G::Mirelt, "MatrixX"},
    {"Matrix-Y", "", "Matrix-Y", "Matrix-Y", G::Mirelt, "MatrixY"},
    {"Y(x)", "", "Y(x)", "Y(x): y at pos = x", G::Measurements, "YatX"},
    {"Thresh_c", "", "Thresh_c", "Thres. Crossings", G::Measurements, "ThreshCount"},
    {"3D_X", "", "3D_X", "3D_X", G::Mirelt, "3DxItem"},  // 100
    {"3D_Y", "", "3D_Y", "3D_Y", G::Mirelt, "3DyItem"},
    {"Intercept", "", "Intercept", "Intercept", G::Measurements, "Intercept"},
    {"Min_x", "V", "Min. Amplitude", "Min. Amplitude", G::Measurements, "MinAmpl"},
    {"Max_x", "V", "Max. Amplitude", "Max. Amplitude", G::Measurements, "MaxAmpl"},
    {"Tau", "", "Tau", "Tau", G::Measurements, "Tau"},
    {"ZeroOffset", "", "Zero Offset", "Zero Offset", G::TraceParam, "ZeroOffset"},
    {"LI_Ampl", "V", "LockIn_Ampl", "LockIn_Ampl", G::LockIn, "LockIn_Ampl"},
    {"Param3", "", "", "", G::SweepParam, "User_Param3"},
    {"Param4", "", "", "", G::SweepParam, "User_Param4"},
    {"Param5", "", "", "", G::SweepParam, "User_Param5"},  // 110
    {"Param6", "", "", "", G::SweepParam, "User_Param6"},
    {"Param7", "", "", "", G::SweepParam, "User_Param7"},
    {"Param8", "", "", "", G::SweepParam, "User_Param8"},
    {"Param9", "", "", "", G::SweepParam, "User_Param9"},
    {"Param10", "", "", "", G::SweepParam, "User_Param10"},
};

// The sweep parameter (1..10) a kind reads, 0 for other kinds.
int32_t SweepParameter(int32_t kind) {
  // The ten parameters are not contiguous: 1 and 2 sit at kinds 19 and 20, the other eight at 108
  // to 115. For example, kind 108 gives 108 - 105 = 3 and kind 115 gives 10. Kinds 60, 61 and 64
  // share the SweepParam column but have fixed names, so they give 0.
  if (kind == 19) return 1;
  if (kind == 20) return 2;
  if (kind >= 108 && kind <= 115) return kind - 105;
  return 0;
}

// Edition-dependent rows; FALSE when the table row holds. The potentiostat
// edition renames the patch-clamp parameters "spare" but keeps their units.
bool EditionKind(int32_t kind, Kind& k) {
  // The table is indexed without a range check, so the caller must have checked kind, as Row does.
  // k starts as a copy of the table row, which lets the cases below change single fields and leave
  // the rest as they are.
  const uint8_t program = StimBase::ProgramKind;
  k = kKinds[kind];
  bool changed = false;
  if (program == StimBase::KindPotentiostat) {
    switch (kind) {
      // Only the two names change here; unit, button label, group and item name stay those of the
      // table row.
      case 17: case 18: case 57: case 58: case 59:
        k.shortName = "spare";
        k.longName = "spare";
        return true;
      // The whole row is replaced, item name included, so KindItemName gives "OCP" here and
      // "CellPot" in the other editions. Code that finds a dialog item by name has to ask for it
      // rather than use a literal.
      case 55: k = {"OCP", "V", "OCP", "OCP", G::TraceParam, "OCP"}; return true;
      case 56: k = {"Elect.Area", "cm2", "Electrode Area", "Electrode Area", G::TraceParam, "ElectrArea"}; return true;
      default: break;
    }
  }
  // The comparison relies on the order of the ProgramKind values: every edition numbered above
  // KindChart takes these rows too. Adding or reordering editions therefore affects which names
  // appear.
  if (program == StimBase::KindPotentiostat || program > StimBase::KindChart) {
    if (kind == 63) { k = {"Solution", "", "Solution", "Solution", G::TraceParam, "Solution"}; changed = true; }
    if (kind == 72) { k = {"SolVal", "M", "Solution Value", "Solution Value", G::TraceParam, "SolValue"}; changed = true; }
  }
  // The texts change but the item name stays "Reversal", so the button is found under the same
  // name in every edition.
  if ((program == StimBase::KindPotentiostat || program == StimBase::KindChart) && kind == 66) {
    k = {"Zero_Crossing", "", "Zero Crossing", "Zero Crossing", G::Measurements, "Reversal"};
    changed = true;
  }
  return changed;
}

// The single access point to the table. Kinds outside 0 to MaxKind give a row of empty strings in
// group None, so callers never meet a null pointer or need their own range check.
Kind Row(int32_t kind) {
  if (kind < 0 || kind > MaxKind) return {"", "", "", "", G::None, ""};
  Kind k{};
  return EditionKind(kind, k) ? k : kKinds[kind];
}

// Prefix and whether operand a shows, for the operator kinds; nil otherwise.
const char* OperatorPrefix(int32_t kind, const char*& infix) {
  // infix also tells the callers how many operands the kind has: set means two, null with a
  // non-null prefix means one. It is cleared first so that no value from the caller survives for
  // the one-operand kinds.
  infix = nullptr;
  switch (kind) {
    case 29: infix = "+b"; return "a";
    case 30: infix = "-b"; return "a";
    case 31: infix = "*b"; return "a";
    case 32: infix = "/b"; return "a";
    case 65: infix = "_in_b"; return "a";
    // These prefixes open a bracket that the caller closes after the operand index. "1/a" is the
    // exception without a bracket, and the callers test for kind 36 because of it; a new prefix
    // without a bracket needs the same test.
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

// The sweep-parameter rows give their fixed "Param1" to "Param10" here, not the configured name,
// which only KindLongName and KindButton use.
void KindShortName(int32_t kind, Strings::Str name) { Strings::Assign(name, Strings::CStr::Z(Row(kind).shortName)); }
void KindUnit(int32_t kind, Strings::Str unit) { Strings::Assign(unit, Strings::CStr::Z(Row(kind).unit)); }

void KindLongName(int32_t kind, Strings::Str name) {
  const int32_t p = SweepParameter(kind);
  if (p > 0) {
    // The tenth parameter lives in a field of its own outside the UserParam array, so it must not
    // be indexed. Kind 114 is parameter 9 and reads UserParam[8]; kind 115 is parameter 10 and
    // reads UserParam10.
    const Setup::ParamDescriptor& d = p <= 9 ? Setup::Settings.UserParam[p - 1] : Setup::Settings.UserParam10;
    Strings::Assign(name, Strings::CStr(d.Name));
    return;
  }
  Strings::Assign(name, Strings::CStr::Z(Row(kind).longName));
}

void KindButton(int32_t kind, Strings::Str label) {
  // The button texts of these rows are empty in the table, so the button shows the configured
  // name, the same text as the long name.
  if (SweepParameter(kind) > 0) {
    KindLongName(kind, label);
    return;
  }
  Strings::Assign(label, Strings::CStr::Z(Row(kind).button));
}

KindGroup KindGroupOf(int32_t kind) { return Row(kind).group; }

// Row returns a temporary, but its item field points to a string literal, so the returned pointer
// stays valid and must not be freed.
const char* KindItemName(int32_t kind) { return Row(kind).item; }

const char* GroupTitle(KindGroup group) {
  // There is no default case, so a compiler that checks enum switches can report a group added
  // without a title. None leaves the switch and gets the empty string.
  switch (group) {
    case KindGroup::Timing: return "Timing";
    case KindGroup::Stimulus: return "Stim. Properties";
    case KindGroup::Measurements: return "Measurements";
    case KindGroup::LockIn: return "LockIn";
    case KindGroup::ActionPotential: return "AP Analysis";
    case KindGroup::TraceParam: return "Trace Param.";
    case KindGroup::SweepParam: return "Sweep Param.";
    case KindGroup::Math: return "Math";
    case KindGroup::Trace: return "Trace";
    case KindGroup::PowerSpectra: return "Power Spectra";
    case KindGroup::Histogram: return "Histogram";
    case KindGroup::Mirelt: return "Mirelt";
    case KindGroup::None: break;
  }
  return "";
}

bool KindHasButton(int32_t kind) {
  // Comes before the edition tests, so the gap at 69 and numbers outside the table get no button
  // in any edition.
  if (kind < 0 || kind > MaxKind || kind == 69) return false;
  const uint8_t program = StimBase::ProgramKind;
  const bool patchClamp = program == StimBase::KindAcquisition || program == StimBase::KindAnalysis;
  switch (kind) {
    case 21: case 22: case 23: case 17: case 18: case 57: case 58: case 59: case 61: return patchClamp;
    // These stay on offer in the potentiostat edition because EditionKind turns them into "OCP"
    // and "Electrode Area" there.
    case 55: case 56: return program != StimBase::KindChart;
    // The potentiostat edition shows a single solution, carried by kinds 63 and 72, so the
    // internal-solution kinds drop out.
    case 62: case 71: return program != StimBase::KindPotentiostat;
    default: break;
  }
  if (kind >= 84 && kind <= 95) return patchClamp;
  // Reached only by kinds the edition tests above let through. It covers kinds 80 to 82, 96, 97,
  // 100 and 101 by their group, so a new row in the Mirelt column follows the SECM setting without
  // a change here.
  if (Row(kind).group == KindGroup::Mirelt) return Setup::Settings.SECM;
  return true;
}

// Starts from "needs a trace and has output items", with all other states off, and lets each case
// switch on or off what differs. The result depends on the kind alone; conditions that hang on the
// record, such as the chosen baseline or cursor source, are left to the caller.
KindItemStates KindItems(int32_t kind) {
  KindItemStates s{};
  s.yTrace = true;
  s.output = true;
  // Worked out apart from the switch, so a new kind with cursors needs an entry here as well as a
  // case below. Kind 84, for instance, is left out and gets no cursors, while 85 to 95 have both.
  s.cursorSource = (kind >= 7 && kind <= 16) || kind == 25 || (kind >= 39 && kind <= 47) || kind == 50 ||
                   kind == 53 || kind == 66 || kind == 70 || (kind >= 75 && kind <= 79) ||
                   (kind >= 85 && kind <= 95) || kind == 99 || (kind >= 102 && kind <= 105);
  // The set shared by the kinds that evaluate a stretch of the trace between cursors: segment
  // offset, cursor bounds and anchor.
  auto measurement = [&s]() {
    s.yOffset = s.cursors = s.anchor = true;
  };
  switch (kind) {
    case 0: case 1: case 2: case 3: case 19: case 20: case 24: case 52: case 60: case 61: case 64:
    case 108: case 109: case 110: case 111: case 112: case 113: case 114: case 115:
      // These values do not come from a trace, so there is none to choose; the output items stay
      // on.
      s.yTrace = false;
      break;
    case 4: case 5: case 6: case 26: case 54:
      s.xOffset = true;
      s.cursorButton = true;
      break;
    case 7: case 8: case 9: case 14: case 75: case 76: case 53: case 103: case 104:
      measurement();
      s.baseline = true;
      s.autoBounds = true;
      s.fitBox = true;  // unless the baseline is "Auto Bounds" (see the caller)
      // Only the three kinds that report an x amplitude with the unit "V" need the X-trace list;
      // the extremum values and times do without it.
      s.xTraceAmpl = kind == 53 || kind == 103 || kind == 104;
      break;
    case 10: case 12:
      measurement();
      break;
    case 11: case 15: case 16:
      measurement();
      s.baseline = true;
      break;
    case 13: case 102: case 105:
      measurement();
      // Slope, intercept and tau use the other X-trace item, xTraceScale, and not xTraceAmpl.
      s.xTraceScale = true;
      break;
    case 66:
      measurement();
      s.avgPoints = true;
      s.xTraceAmpl = true;
      break;
    case 77: case 99: case 79:
      measurement();
      s.sourceValue = true;
      s.constant = true;
      s.searchDir = true;
      s.avgPoints = true;
      // All three threshold kinds take the level, search direction and averaging, but only the
      // threshold amplitude also asks for an X trace.
      s.xTraceAmpl = kind == 79;
      break;
    case 25: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 70: case 78:
      // The result is a whole trace and not one number, so the notebook and target value items
      // have nothing to show.
      s.output = false;
      s.cursors = true;
      s.rampsBox = true;  // with cursors relative to the segment only
      s.equation = kind == 78;
      break;
    case 27:
      s.yTrace = false;
      s.equation = true;
      break;
    case 28:
      s.yTrace = false;
      s.sourceValue = true;
      s.constant = true;
      break;
    case 98:
      // Unlike the constant of kind 28, this one keeps yTrace on, since it reads a trace at the
      // given position.
      s.sourceValue = true;
      s.constant = true;
      break;
    case 29: case 30: case 31: case 32: case 65:
      // Operands are the results of other functions, named by index, so no trace is chosen.
      s.yTrace = false;
      s.leftOperand = s.rightOperand = s.operation = true;
      break;
    case 33: case 34: case 35: case 36: case 37: case 38: case 73: case 74:
      s.yTrace = false;
      // A single operand is held in RightOp although its label calls it "a", which is why the
      // right operand item is the one enabled. FunctionName and FunctionLabel read the same field.
      s.rightOperand = s.operation = true;
      break;
    case 100: case 101:
      s.leftOperand = s.operation = true;
      break;
    case 48: case 49:
      s.output = false;
      break;
    case 50:
      s.output = false;
      s.yOffset = s.cursors = true;
      break;
    case 51:
      s.yTrace = s.output = false;
      // For this kind the average-points item takes the number of histogram bins.
      s.avgPoints = true;
      break;
    case 84:
      s.yOffset = true;
      break;
    case 85: case 86: case 87: case 88:
      s.yOffset = s.cursors = true;
      break;
    case 89: case 90: case 91: case 92: case 93: case 94: case 95:
      s.yOffset = s.cursors = true;
      // The constant is entered as a percentage here, so both flags are set: constant enables the
      // item and percentConstant selects how it is read.
      s.constant = s.percentConstant = s.operation = true;
      break;
    // Kinds without a case, such as 17 or 106, keep the starting states. Numbers outside the table
    // also end here, with yTrace and output on, so callers should pass a valid kind.
    default:
      break;
  }
  return s;
}

void FunctionName(OnlineFunctionRecord& f) {
  Strings::Str generated(f.GeneratedName);
  Strings::Clear(generated);
  const char* infix = nullptr;
  const char* prefix = OperatorPrefix(f.Kind, infix);
  // The user's name wins over every generated form. After it come the operator form, then the
  // equation, then the short name; an equation kind with an empty ParseText falls through to
  // "Math-Eq" or "Trace-Eq".
  if (Strings::Length(Strings::CStr(f.Name)) > 0) {
    Strings::Assign(generated, Strings::CStr(f.Name));
  } else if (prefix != nullptr) {
    Strings::Assign(generated, Strings::CStr::Z(prefix));
    if (infix != nullptr) {
      // Operand a of a two-operand kind is stored in AvgPoints and operand b in RightOp. Kind 29
      // with AvgPoints 3 and RightOp 5 becomes "a3+b5"; kind 34 with RightOp 2 becomes "log(a2)".
      Decode::Integer(f.AvgPoints, generated, 0);
      Strings::Concat(generated, Strings::CStr::Z(infix));
    }
    Decode::Integer(f.RightOp, generated, 0);
    // The one-operand kinds close their bracket, but for "1/a".
    if (infix == nullptr && f.Kind != 36) Strings::Concat(generated, ")");
  } else if ((f.Kind == 27 || f.Kind == 78) && Strings::Length(Strings::CStr(f.ParseText)) > 0) {
    // The quoted equation fills the whole name field when it is long: a text
    // of 31 characters or more keeps its opening quote and loses the closing
    // one.
    const std::string quoted = "\"" + Strings::ToStd(Strings::CStr(f.ParseText)) + "\"";
    // An equation of 10 characters gives n = 12 and leaves 20 zero bytes behind it. With n = 32 no
    // terminating zero is left in the field, so readers must stop at the end of the array.
    const size_t n = std::min(quoted.size(), sizeof f.GeneratedName);
    // The copy writes no terminator of its own; clearing the field first supplies it for the
    // shorter texts.
    std::memset(f.GeneratedName, 0, sizeof f.GeneratedName);
    std::memcpy(f.GeneratedName, quoted.data(), n);
  } else {
    KindShortName(f.Kind, generated);
  }
  char unit[8] = {};
  KindUnit(f.Kind, unit);
  // Kinds without a fixed unit leave ResultUnit untouched, so a unit set elsewhere, for example
  // for a mean, survives a rename. It also means that changing from a kind with a unit to one
  // without does not clear the old unit here.
  if (unit[0] != 0) Strings::Assign(Strings::Str(f.ResultUnit), Strings::CStr(unit));
}

void FunctionLabel(const OnlineFunctionRecord& f, Strings::Str text) {
  Strings::Clear(text);
  if (Strings::Length(Strings::CStr(f.Name)) > 0) {
    Strings::Assign(text, Strings::CStr(f.Name));
    return;
  }
  // The operator form is rebuilt from the operand fields, so a changed index shows at once even if
  // FunctionName has not run since.
  const char* infix = nullptr;
  const char* prefix = OperatorPrefix(f.Kind, infix);
  if (prefix != nullptr) {
    Strings::Assign(text, Strings::CStr::Z(prefix));
    if (infix != nullptr) {
      Decode::Integer(f.AvgPoints, text, 0);
      Strings::Concat(text, Strings::CStr::Z(infix));
    }
    Decode::Integer(f.RightOp, text, 0);
    if (infix == nullptr && f.Kind != 36) Strings::Concat(text, ")");
    return;
  }
  // From here on the text comes from the record, so FunctionName must have run after the last
  // change to Name, Kind or ParseText; otherwise the label shows the earlier text.
  Strings::Assign(text, Strings::CStr(f.GeneratedName));
  const int32_t k = f.Kind;
  const bool withTrace = (k >= 4 && k <= 23) || k == 25 || k == 26 || (k >= 39 && k <= 50) ||
                         (k >= 53 && k <= 59) || (k >= 66 && k <= 72) || (k >= 75 && k <= MaxKind);
  if (Setup::Settings.MultiChannels > 1 || !withTrace) return;
  // Trace numbers up to 32 are ordinary traces and higher ones are buffers counted from 1: YTrace
  // 32 gives "_32" and YTrace 33 gives "_B1".
  if (f.YTrace > 32) {
    Strings::Concat(text, "_B");
    Decode::Integer(f.YTrace - 32, text, 0);
  } else {
    Strings::Concat(text, "_");
    Decode::Integer(f.YTrace, text, 0);
  }
}

bool IsTraceKind(int32_t kind) {
  // Among the valid kinds other than 69, these are exactly the ones for which KindItems switches
  // output off. A new trace kind has to be entered in both places.
  return kind == 25 || (kind >= 39 && kind <= 51) || kind == 69 || kind == 70 || kind == 78 || kind > MaxKind ||
         kind < 0;
}

void Reset() {
  // The pointers are only dropped; no tree is freed here, so its owner must still hold a way to
  // release it. Every pointer is null afterwards, and code that follows OnlineMethod or
  // OnlineFunction has to check for that.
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
  // Set before the calls below, so a dependency whose initialisation leads back here returns at
  // once instead of recursing.
  initialized = true;
  Decode::ModuleInit();
  Setup::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace OnlineBase
