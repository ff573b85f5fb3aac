// ProtDialog: the event list and the current event's field pane (see
// ProtDialog.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "amplifier/control/Amplifier.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/PhotometryCalls.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"
#include "platform/toolkit/ToolkitDraw.h"

namespace ProtDialog {

using namespace ProtBase;
using DialogTypes::DialogItem;

// Keeps the event list and the field pane in step with the current protocol event. ClipAndScroll
// settles CurrentEvent, Event and FirstEvent, which the other functions read. UpdateEvents then
// takes the item range and binding table of the event's kind, points the items straight into the
// event's parameters, refines what is shown and enabled, and redraws. UpdateEventList writes the
// visible events as text into ProtocolSheet, which DrawEventList splits into lines again. Because
// items hold raw addresses into the event, UpdateEvents has to run again when another event
// becomes current.
char ProtocolSheet[SheetSize] = {};

namespace {

// ---- the binding tables ----

inline constexpr uint8_t KindKey = 0xFE;

// The value kind a field of this type is edited with.
template <typename T>
constexpr uint8_t KindOfField() {
  using namespace DialogTypes;
  // The tests match the exact type, without conversions, so an enum field other than ProtocolKey
  // is refused at compile time even when it is one byte wide.
  if constexpr (std::is_same_v<T, double>) {
    return ValueReal;
  } else if constexpr (std::is_same_v<T, float>) {
    return ValueReal32;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ValueInt32;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return ValueInt16;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return ValueWord16;
  } else if constexpr (std::is_same_v<T, bool>) {
    return ValueBool;
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return ValueByte;
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
    // Char arrays of any length match here. The length itself travels in the binding's size.
    return ValueText;
  } else if constexpr (std::is_same_v<T, ProtocolKey>) {
    return KindKey;
  } else {
    // The condition is false for any real type but depends on T, so it is judged only when a field
    // type reaches this branch. A plain false could reject the template before it is used.
    static_assert(sizeof(T) == 0, "an event field no dialog item can edit");
    return 0;
  }
}

// Ties an item name to a place inside EventParams. It holds an offset and not an address, so one
// constant table serves every event; the base of the event at hand is added when binding.
struct Binding {
  const char* item;
  // BIND narrows the offset to 16 bits with a cast that raises no error, so a bound field has to
  // start below byte 65536 of EventParams.
  uint16_t offset;
  // For text this is the whole array with its terminator: a char[80] field gives 80, and the item
  // may then take 79 characters.
  uint16_t size;
  // The functions that bind compare this only with ValueText, to decide whether the item's length
  // must be set. Working it out also makes the compiler check that the field's type can be edited.
  uint8_t kind;
};

// Used only unevaluated, inside sizeof and decltype, so no EventParams object is ever made.
#define FIELD(member) std::declval<EventParams&>().member
// The reference has to be stripped for array elements such as Osci.OsciTraces[0]: their decltype
// is a reference, which would match no branch of KindOfField.
#define BIND(name, member)                                                                               \
  Binding {                                                                                              \
    name, static_cast<uint16_t>(offsetof(EventParams, member)), static_cast<uint16_t>(sizeof(FIELD(member))), \
        KindOfField<std::remove_cvref_t<decltype(FIELD(member))>>()                                      \
  }

// Two fields have two items each: SetRmemb and SetIOWin edit UpdateRmemb, ChangeRmemb and
// ChangeIOWin edit UpdateRmembSet. An edit through either item of a pair changes the same field.
constexpr Binding kAcquire[] = {
    BIND("SetRmemb", Acquire.UpdateRmemb),     BIND("MinWaitTime", Acquire.MinWaitTime),
    BIND("SetMinWait", Acquire.MinWaitSet),    BIND("ChangeRmemb", Acquire.UpdateRmembSet),
    BIND("ChangeWrite", Acquire.WriteEventsSet), BIND("EventsWrite", Acquire.WriteEvents),
    BIND("ChangeWipe", Acquire.WipeAtStartSet), BIND("WipeAtStart", Acquire.WipeAtStart),
    BIND("SetIOWin", Acquire.UpdateRmemb),     BIND("ChangeIOWin", Acquire.UpdateRmembSet),
};
constexpr Binding kSequence[] = {
    BIND("PGFAvg", Sequence.AverageCount),        BIND("PGFSetAvg", Sequence.SetAverages),
    BIND("PGFAdjust", Sequence.Adjust),           BIND("PGFBreakKey", Sequence.BreakKeyText),
    BIND("PGFName", Sequence.SequenceName),       BIND("PGFLabel", Sequence.SeriesLabel),
    BIND("PGFComment", Sequence.SeriesComment),
};
constexpr Binding kAmplifier[] = {
    BIND("AmplDoAmpl", Amplifier.AmplTarget),     BIND("AmplDoVHold", Amplifier.AmplSetHolding),
    BIND("AmplVHold", Amplifier.AmplHolding),     BIND("AmplDoMode", Amplifier.AmplSetMode),
    BIND("AmplCFast", Amplifier.AmplAutoCFast),   BIND("AmplCSlow", Amplifier.AmplAutoCSlow),
    BIND("AmplAFilter", Amplifier.AmplAutoFilter), BIND("AmplTune", Amplifier.AmplTune),
    BIND("AmplMode", Amplifier.AmplMode),         BIND("AmplDoOCPSet", Amplifier.AmplSetOCP),
    BIND("AmplBoard", Amplifier.AmplIndex),       BIND("AmplPPos", Amplifier.AmplProbeIndex),
    BIND("AmplPPosSet", Amplifier.AmplProbeAction),
};
constexpr Binding kComment[] = {BIND("Note", Text.Text1)};
constexpr Binding kBreak[] = {BIND("BreakType", Break.BreakTarget)};
// The two trace lists edit neighbouring elements of one array, so their order here fixes which
// list is the first.
constexpr Binding kOsci[] = {
    BIND("SetOWipeOsci", Osci.OsciWipe),         BIND("SetOWipeOnln", Osci.OsciWipeAnalysis),
    BIND("SetOTimer", Osci.OsciResetTimer),      BIND("SetOSetTrace", Osci.OsciSetTraces),
    BIND("SetOTraces", Osci.OsciTraces[0]),      BIND("SetOTraces2", Osci.OsciTraces[1]),
    BIND("SetOvlSweep", Osci.OsciOverlaySweeps), BIND("SetOvlSeries", Osci.OsciOverlaySeries),
    BIND("SetOSubZero", Osci.OsciSubtractZero),  BIND("SetOSubLeak", Osci.OsciSubtractLeak),
    BIND("SetOShowLeak", Osci.OsciShowLeak),     BIND("SetOInfo", Osci.OsciShowInfo),
};
constexpr Binding kFile[] = {
    BIND("StoreBreak", File.FileBreakStore), BIND("StoreData", File.FileStore),
    BIND("NewGroup", File.FileNewGroup),     BIND("NewExp", File.FileNewExperiment),
    BIND("FileUpdate", File.FileUpdate),     BIND("FileClose", File.FileClose),
    BIND("FileStatus", File.FileStatus),     BIND("NewFile", File.FileNewFile),
    BIND("GroupLabel", File.FileName),
};
// Several kinds keep their text in Text.Text1. Each has its own item name, and PaneOf selects the
// one table that belongs to the event's kind.
constexpr Binding kGoto[] = {BIND("Goto", Text.Text1)};
constexpr Binding kMark[] = {BIND("Mark", Text.Text1)};
// IfOp and IfCOp share the operator, IfBreak and IfCText share the text. IfRules shows at most one
// item of each pair, according to the left source.
constexpr Binding kIf[] = {
    BIND("IfLSource", If.LeftSource),   BIND("IfLChannel", If.LeftIndex),     BIND("IfRChannel", If.RightIndex),
    BIND("IfOp", If.IfOperator),        BIND("IfCOp", If.IfOperator),         BIND("IfValue", If.CompareValue),
    BIND("IfTolerance", If.Tolerance),  BIND("IfKey", If.IfKey),              BIND("IfBreak", If.IfText),
    BIND("IfCText", If.IfText),         BIND("IfBtnBreak", If.BreakButtonText),
    BIND("IfBtnContinue", If.ContinueButtonText),
};
constexpr Binding kLockIn[] = {
    BIND("LCMRange", LockIn.LockInCmRange), BIND("LCMSet", LockIn.LockInSetCm),
    BIND("LGMRange", LockIn.LockInGmRange), BIND("LGMSet", LockIn.LockInSetGm),
    BIND("LGSRange", LockIn.LockInGsRange), BIND("LGSSet", LockIn.LockInSetGs),
    BIND("LWrite", LockIn.LockInWrite),
};
constexpr Binding kCommand[] = {BIND("MacroText", Text.Text1)};
constexpr Binding kAnalysis[] = {
    BIND("AnalysisMode", Analysis.AnalysisSelection),  BIND("AnalysisWipe", Analysis.AnalysisWipe),
    BIND("OnlineSetGraph", Analysis.AnalysisSetGraphs), BIND("OnlineGraphPos1", Analysis.AnalysisGraphsWin1),
    BIND("OnlineGraphPos2", Analysis.AnalysisGraphsWin2), BIND("AnalysisName", Analysis.AnalysisMethodName),
};
constexpr Binding kPgf[] = {
    BIND("PgfValue", Pgf.PgfValue),          BIND("PgfIndex1", Pgf.PgfParamIndex),
    BIND("PgfIndex2", Pgf.PgfValueIndex),    BIND("PgfOperation", Pgf.PgfOperation),
};
constexpr Binding kPhotometry[] = {
    BIND("PhotoNewRVal", Photometry.PhotoRest),         BIND("PhotoNewWVal", Photometry.PhotoWavelength),
    BIND("PhotoSetRVal", Photometry.PhotoSetRest),      BIND("PhotoSetWVal", Photometry.PhotoSetWavelength),
    BIND("PhotoSetRest", Photometry.PhotoGoToRest),     BIND("PhotoOpen", Photometry.PhotoOpenShutter),
    BIND("PhotoClose", Photometry.PhotoCloseShutter),   BIND("PhotoNewSpeed", Photometry.PhotoSpeed),
    BIND("PhotoSetSpeed", Photometry.PhotoSetSpeed),
};
constexpr Binding kPallix[] = {
    BIND("PallixEposureVal", Pallix.PallixExposure),   BIND("PallixFpsVal", Pallix.PallixFrameRate),
    BIND("PallixActionList", Pallix.PallixAction),     BIND("PallixBinningList", Pallix.PallixBinning),
    BIND("PallixFormatList", Pallix.PallixFormat),     BIND("PallixSetBinning", Pallix.PallixSetBinning),
    BIND("PallixSetExposure", Pallix.PallixSetExposure), BIND("PallixSetFps", Pallix.PallixSetFrameRate),
    BIND("PallixSetFormat", Pallix.PallixSetFormat),   BIND("PallixFilePath", Pallix.PallixFileName),
};
constexpr Binding kRepeat[] = {
    BIND("RepeatN", Repeat.RepeatCount), BIND("RepeatDur", Repeat.RepeatInterval),
    BIND("RepeatDel", Repeat.RepeatIncrement),
};
// Kept apart from kRepeat because UpdateEvents binds it only for an event without an owner whose
// mode is not RepeatPerSweep. Otherwise the item stays on its own value and cannot change the
// event's mode.
constexpr Binding kRepeatMode[] = {BIND("RepeatMode", Repeat.RepeatMode)};
constexpr Binding kSerial[] = {BIND("Serial", Text.Text1)};
// DacParam, DacValue and DacAnalysis are three lists for the one field DacSource. UpdateEvents
// shows at most one of them, chosen by the operation.
constexpr Binding kDac[] = {
    BIND("DACVolt", Dac.DacValue),      BIND("DACChannel", Dac.DacChannel), BIND("DacParam", Dac.DacSource),
    BIND("DacValue", Dac.DacSource),    BIND("DacAnalysis", Dac.DacSource), BIND("SetDacOperation", Dac.DacOperation),
    BIND("DACScaling", Dac.DacScaled),  BIND("DACItemID", Dac.DacText),
};
constexpr Binding kOneDig[] = {BIND("DigChannel", Dig.DigBit), BIND("DigOut", Dig.DigHigh)};
// Both items edit the same word, so neither needs to be copied to the other.
constexpr Binding kAllDig[] = {BIND("SetDigBits", Dig.DigWord), BIND("SetDigWord", Dig.DigWord)};
constexpr Binding kSolutions[] = {
    BIND("SolAmpl", Solution.SolAmplIndex),  BIND("SolSetInt", Solution.SolSetInternal),
    BIND("SolInt", Solution.SolInternal),    BIND("SolSetExt", Solution.SolSetExternal),
    BIND("SolExt", Solution.SolExternal),    BIND("SolSetMarker", Solution.SolSetText),
    BIND("SolMarkerText", Solution.SolText),
};
constexpr Binding kSweepLabel[] = {BIND("SweepLblPosItem", Text.Flag1), BIND("SweepLabel", Text.Text1)};
// As with the DAC table, ValParam, ValValue and ValAnalysis share one field, ValueSource, and the
// operation decides which of them is visible.
constexpr Binding kValue[] = {
    BIND("Value", Value.ValueNumber),        BIND("ValIndex", Value.ValueTarget),
    BIND("ValParam", Value.ValueSource),     BIND("ValValue", Value.ValueSource),
    BIND("ValAnalysis", Value.ValueSource),  BIND("ValOperation", Value.ValueOperation),
    BIND("ValTargetOp", Value.CopyMode),     BIND("ValItemID1", Value.ValueText),
    BIND("ValItemID2", Value.CopyItemText),
};
constexpr Binding kSwitch[] = {BIND("SwitchW", Switch.SwitchTargetIndex)};
constexpr Binding kWriteValue[] = {
    BIND("WriteLF", WriteValue.WriteLineFeed),   BIND("WriteIconText", WriteValue.WriteAsText),
    BIND("WriteBatch", WriteValue.WriteToBatch), BIND("WriteAudit", WriteValue.WriteToAudit),
    BIND("WriteAlert", WriteValue.WriteAlert),   BIND("WriteNote", WriteValue.WriteToNotebook),
    BIND("WriteValue", WriteValue.WriteItem),    BIND("WriteTitle", WriteValue.WriteLabel),
};
constexpr Binding kWait[] = {
    BIND("WaitDur", Wait.WaitTime), BIND("WaitType", Wait.WaitType), BIND("WaitKey", Wait.WaitKey),
    BIND("WaitAny", Wait.WaitAnyKey), BIND("WaitText", Wait.WaitText),
};
constexpr Binding kTraceBuffer[] = {
    BIND("TBufTarget", TraceBuffer.TBufTarget),       BIND("TBufOperation", TraceBuffer.TBufOperation),
    BIND("TBufReplace", TraceBuffer.TBufReplace),     BIND("TBufSclTarget", TraceBuffer.TBufScaleBuffer),
    BIND("TBufClear", TraceBuffer.TBufClear),         BIND("TBufOUpdate", TraceBuffer.TBufShowOsci),
    BIND("TBufAUpdate", TraceBuffer.TBufAnalysis),    BIND("TBufScale", TraceBuffer.TBufScaling),
    BIND("TBufFactor", TraceBuffer.TBufFactor),       BIND("TBufOffset", TraceBuffer.TBufOffset),
    BIND("TBufEquation", TraceBuffer.TBufEquation),
};
constexpr Binding kChain[] = {BIND("ChainMode", Text.Flag1), BIND("Chain", Text.Text1)};
constexpr Binding kReplay[] = {
    BIND("ReplayWipeO", Replay.ReplayWipeOsci), BIND("ReplayWipeA", Replay.ReplayWipeAnalysis),
    BIND("ReplayMarked", Replay.ReplayMarked),  BIND("ReplayTarget", Replay.ReplayLevel),
    BIND("ReplaySister", Replay.ReplayAction),
};
constexpr Binding kMirelt[] = {
    BIND("Xpos", Mirelt.ScanXX),       BIND("Ypos", Mirelt.ScanYY),     BIND("Zpos", Mirelt.ScanZZ),
    BIND("Fpos", Mirelt.ScanFF),       BIND("Ppos", Mirelt.ScanZ),      BIND("RelPos", Mirelt.ScanRelative),
    BIND("DoXPos", Mirelt.ScanSetXX),  BIND("DoYPos", Mirelt.ScanSetYY), BIND("DoZPos", Mirelt.ScanSetZZ),
    BIND("DoFPos", Mirelt.ScanSetFF),  BIND("DoPPos", Mirelt.ScanSetZ),  BIND("GoBack", Mirelt.ScanBack),
    BIND("Scan", Mirelt.ScanAction),
};
constexpr Binding kLaunch[] = {BIND("LaunchArgs", Text.Text2), BIND("LaunchName", Text.Text1)};
constexpr Binding kExport[] = {
    BIND("ExportFull", Text.Flag1), BIND("ExportOverw", Text.Flag2), BIND("ExportFile", Text.Text1),
    BIND("ExportTarget", Text.Text2),
};
// The method panes: each item edits the field of its name.
constexpr Binding kSquareWave[] = {
    BIND("SqStartPot", Sqr.SqStartPot),       BIND("SqEndPot", Sqr.SqEndPot),
    BIND("SqScanRate", Sqr.SqScanRate),       BIND("SqDovurAmpl", Sqr.SqDovurAmpl),
    BIND("SqTau", Sqr.SqTau),                 BIND("SqSampleLeft", Sqr.SqSampleLeft),
    BIND("SqSampleRight", Sqr.SqSampleRight), BIND("SqCursorLeft1", Sqr.SqCursorLeft1),
    BIND("SqCursorRight1", Sqr.SqCursorRight1), BIND("SqCursorLeft2", Sqr.SqCursorLeft2),
    BIND("SqCursorRight2", Sqr.SqCursorRight2), BIND("SqCycles", Sqr.SqCycles),
    BIND("SqKeep", Sqr.SqKeep),               BIND("SqCreateImon", Sqr.SqCreateImon),
    BIND("SqCreateEmon", Sqr.SqCreateEmon),   BIND("SqCreateIforw", Sqr.SqCreateIforw),
    BIND("SqCreateIreverse", Sqr.SqCreateIreverse), BIND("SqCreateIdiff", Sqr.SqCreateIdiff),
    BIND("SqCreateEmean", Sqr.SqCreateEmean), BIND("SqRelToEinit", Sqr.SqRelToEinit),
    BIND("SqAlternate", Sqr.SqAlternate),     BIND("SqAnalysisKind", Sqr.SqAnalysisKind),
};
constexpr Binding kCyclic[] = {
    BIND("CVStartPot", Cv.CVStartPot),         BIND("CVScanRate", Cv.CVScanRate),
    BIND("CVRevPot1", Cv.CVRevPot1),           BIND("CVRevPot2", Cv.CVRevPot2),
    BIND("CVScanIncrItem", Cv.CVScanIncr),     BIND("CVRevPotIncr1", Cv.CVRevPotIncr1),
    BIND("CVRevPotIncr2", Cv.CVRevPotIncr2),   BIND("CVCursorLeft1", Cv.CVCursorLeft1),
    BIND("CVCursorRight1", Cv.CVCursorRight1), BIND("CVCursorLeft2", Cv.CVCursorLeft2),
    BIND("CVCursorRight2", Cv.CVCursorRight2), BIND("CVCycles", Cv.CVCycles),
    BIND("CVUseEInit", Cv.CVUseEInit),         BIND("CVKeep", Cv.CVKeep),
    BIND("CVAutoRanging", Cv.CVAutoRanging),   BIND("CVEndCycle", Cv.CVEndCycle),
    BIND("CVBaseline", Cv.CVBaseline),         BIND("CVDebug", Cv.CVDebug),
};
// The frequencies per decade keep their own value (a list position).
constexpr Binding kImpedance[] = {
    BIND("EIS_StartFreq", Eis.EIS_StartFreq),   BIND("EIS_EndFreq", Eis.EIS_EndFreq),
    BIND("EIS_SineAmpl", Eis.EIS_SineAmpl),     BIND("EIS_CycleCount", Eis.EIS_CycleCount),
    BIND("EIS_SkipCycles", Eis.EIS_SkipCycles), BIND("EIS_UseTheoStim", Eis.EIS_UseTheoStim),
    BIND("EIS_AutoRanging", Eis.EIS_AutoRanging), BIND("EIS_Calibration", Eis.EIS_Calibration),
    BIND("EIS_CalibTable", Eis.EIS_CalibTable), BIND("EIS_Debug", Eis.EIS_Debug),
};
constexpr Binding kOcp[] = {BIND("OCPDuration", Ocp.OCPDuration), BIND("OCPSet", Ocp.OCPSet)};
constexpr Binding kThales[] = {
    BIND("ThalesConnect", Thales.ThalesConnect), BIND("ThalesDisconnect", Thales.ThalesDisconnect),
    BIND("ThalesCommand", Thales.ThalesCommand),
};
constexpr Binding kThalesEis[] = {
    BIND("ThEis_FMin", ThalesEis.ThEis_FMin),   BIND("ThEis_FMax", ThalesEis.ThEis_FMax),
    BIND("ThEis_FStart", ThalesEis.ThEis_FStart), BIND("ThEis_Ampl", ThalesEis.ThEis_Ampl),
    BIND("ThEis_Steps", ThalesEis.ThEis_Steps), BIND("ThEis_Nwl", ThalesEis.ThEis_Nwl),
    BIND("ThEis_Nws", ThalesEis.ThEis_Nws),
};
constexpr Binding kSolChanger[] = {
    BIND("ChangerSolution", SolChanger.SolChangerSolution), BIND("ChangerSetMarker", SolChanger.SolChangerSetMarker),
    BIND("ChangerMarkText", SolChanger.SolChangerMarker),
};
#undef BIND
#undef FIELD

// The pane, the items shown and the bindings of each kind (before the
// kind's own rules refine them).
struct KindPane {
  // The item whose ownedPane names the window pane to activate, not a pane number. With -1, item 0
  // is asked instead.
  int16_t pane;
  // The range first to last is inclusive. With first above last the loops over it do nothing.
  int16_t first;
  int16_t last;
  std::span<const Binding> bindings;
};

// A kind whose device is not configured shows no pane items.
constexpr KindPane kNoPane{-1, ProtFill::kBackPane, ProtFill::kBackPane, {}};

// Gives the starting range for a kind; UpdateEvents may widen, narrow or shift it. For example
// SqrVoltamm starts at 343 although its pane belongs to item 337, because the items from 337 to
// 342 are added only for some analysis kinds.
KindPane PaneOf(uint8_t kind) {
  switch (kind) {
    case Acquire: return {70, 70, 77, kAcquire};
    case Series: case Sweep: return {49, 49, 61, kSequence};
    case ProtBase::Amplifier: return {78, 81, 90, kAmplifier};
    case Comment: return {139, 139, 140, kComment};
    case Break: return {268, 268, 269, kBreak};
    case SetOsci: return {255, 255, 267, kOsci};
    case File: return {270, 270, 279, kFile};
    case Goto: return {141, 141, 142, kGoto};
    case GotoMark: return {137, 137, 138, kMark};
    case If: case Elsif: return {280, 280, 299, kIf};
    case ProtBase::LockIn:
      // kNoPane also has an empty binding table, so without the device no item is tied to the
      // event's parameters and the range is just the back pane.
      if (!Setup::Settings.LockInOn) return kNoPane;
      return {130, 130, 136, kLockIn};
    case Command: return {189, 189, 190, kCommand};
    case Analysis: return {201, 201, 209, kAnalysis};
    case SetPgf: return {210, 210, 212, kPgf};
    case ProtBase::Photometry:
      if (Setup::Settings.PhotoKind == 0 && Setup::Settings.ImagingKind == 0) return kNoPane;
      // Without a resting position the range begins at 94, which keeps items 91 to 93 hidden. The
      // casts give both branches the type of the field, since braces do not allow narrowing.
      return {91, ::PhotometryCalls::HasResting() ? int16_t{91} : int16_t{94}, 99, kPhotometry};
    case Pallix:
      if (!Setup::Settings.Pallix) return kNoPane;
      return {100, 100, 110, kPallix};
    case Repeat: return {143, 143, 149, kRepeat};
    case Serial: return {128, 128, 129, kSerial};
    case SetDAC: return {111, 111, 119, kDac};
    case SetOneDig: return {120, 120, 122, kOneDig};
    case SetAllDig: return {123, 123, 127, kAllDig};
    case Solutions: return {150, 151, 156, kSolutions};
    case SweepLabel: return {171, 171, 173, kSweepLabel};
    case Value: return {160, 160, 169, kValue};
    case Switch: return {-1, 170, 170, kSwitch};
    case Wait: return {62, 66, 67, kWait};
    case WriteValue: return {191, 192, 199, kWriteValue};
    case TraceBuffer: return {300, 302, 309, kTraceBuffer};
    case Chain: return {174, 174, 178, kChain};
    case Replay: return {328, 328, 332, kReplay};
    case Mirelt: return {315, 316, 327, kMirelt};
    case Launch: return {179, 179, 182, kLaunch};
    case Export: return {183, 183, 188, kExport};
    case OCP: return {377, 377, 379, kOcp};
    case Thales: return {-1, 333, 336, kThales};
    case ThalesEIS: return {-1, 430, 445, kThalesEis};
    case SolChanger: return {150, 157, 159, kSolChanger};
    // Has no table because the filter fields are arrays addressed by item number; BindFilters ties
    // them instead.
    case DigFilter: return {214, 214, 254, {}};
    case SqrVoltamm: return {337, 343, 376, kSquareWave};
    case CV: return {380, 380, 410, kCyclic};
    case EIS: return {411, 411, 429, kImpedance};
    // An empty range, 0 to -1: kinds without parameters of their own show nothing in the pane,
    // though the back pane is still redrawn.
    default: return {-1, 0, -1, {}};
  }
}

// Null stands for a window not built or an item it does not have. The helpers below accept that,
// so callers may name items without testing for them first.
DialogItem* It(int32_t n) {
  if (Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(Dialog, n);
}

// Does nothing while the window is closed, so the update functions can be called at any time,
// including during a run without the window.
void Redraw(int32_t n) {
  if (Dialog.open && It(n) != nullptr) ModDialog::UpdateItem(Dialog, n);
}

// Changes the flag alone. Nothing appears or vanishes on screen until the item is redrawn.
void Show(int32_t n, bool on) {
  if (DialogItem* it = It(n)) it->visible = on;
}
void Enable(int32_t n, bool on) {
  if (DialogItem* it = It(n)) it->enabled = on;
}
bool Shown(int32_t n) {
  const DialogItem* it = It(n);
  return it != nullptr && it->visible;
}

// Returns an item to its own storage, so it no longer holds an address inside an event.
// UpdateEvents does this before binding the pane of the next event.
void OwnValue(int32_t n) {
  DialogItem* it = It(n);
  if (it == nullptr) return;
  // Text kinds keep their value in the text buffer. Their length is set again as well, because
  // Bind may have fitted it to some event field of another size.
  if (it->kind == DialogTypes::KindText || it->kind == DialogTypes::KindFramedText ||
      it->kind == DialogTypes::KindEditText) {
    it->value = it->text;
    it->length = 79;
  } else {
    it->value = it->ownValue;
  }
}

// Points the item at the field itself: edits reach the field with no copying back, and the field
// must outlive the binding. A capacity of 0 means the value is not text and leaves the length
// alone.
void Bind(int32_t n, void* field, int32_t capacity) {
  DialogItem* it = It(n);
  if (it == nullptr) return;
  it->value = field;
  // A text item edits at most capacity - 1 characters, so a full entry
  // keeps its terminator.
  if (capacity > 0) it->length = static_cast<int16_t>(capacity - 1);
}

void BindTable(EventRecord* e, std::span<const Binding> table) {
  // The offsets in the tables count from the start of Params, not from the start of the event
  // record.
  auto* base = reinterpret_cast<uint8_t*>(&e->Params);
  for (const Binding& b : table) {
    const int32_t n = ItemNamed(Strings::CStr::Z(b.item));
    // A name the window does not have is skipped, so a table may list items that a given layout
    // leaves out.
    if (n == 0) continue;
    // Only text hands on its size. Passing it for a number would let Bind overwrite the item's
    // length with the byte count of the field less one.
    Bind(n, base + b.offset, b.kind == DialogTypes::ValueText ? b.size : 0);
  }
}

int32_t Named(const char* name) { return ItemNamed(Strings::CStr::Z(name)); }
void ShowNamed(const char* name, bool on) { Show(Named(name), on); }

// The digital filter pane: a field and a switch per shown trace (pairs 0
// to 15) and per trace buffer (pairs 32 to 35), or the single pair of the
// layout for more than 16 traces, bound to the entry chosen in its list.
void BindFilters(FilterParams& f) {
  // In the alternate layout one pair of items stands for whichever entry is chosen, so the fixed
  // pairs must not be bound here.
  if (ProtFill::AlternateDigFilter()) {
    ProtProcs::SetDigFilter(false);
    return;
  }
  // Each k owns a field item and a switch item. For k = 15, entry 15 goes to items 244 and 245;
  // for k = 16 the index jumps to entry 32 on items 246 and 247; k = 19 ends with entry 35 on
  // items 252 and 253.
  for (int32_t k = 0; k < 20; ++k) {
    const int32_t t = k < 16 ? k : k + 16;
    Bind(214 + 2 * k, &f.FilterFrequency[t], 0);
    Bind(215 + 2 * k, &f.FilterSet[t], 0);
  }
}

// The SetDAC channel list names the interface's and the amplifier's output
// channels (the amplifier's offered for the models that have them) and
// holds no channel the interface lacks.
void RefreshDacMenu() {
  // Called each time a SetDAC event becomes the pane's event, so the list follows the amplifier
  // kind in force at that moment.
  if (It(ProtFill::kDACChannel) == nullptr) return;
  const uint8_t amplifier = StimBase::State.AmplifierKind;
  DialogUt::UpdateDacMenu(Dialog, ProtFill::kDACChannel, false, false, false, false, false,
                          amplifier != 0 && amplifier != 3);
  DialogUt::CleanDacMenu(Dialog, ProtFill::kDACChannel, false);
}

// The first Amplifier item shown.
int32_t AmplifierFirst(const AmplifierParams& a) {
  // The end of the range stays as PaneOf gave it; the configuration only moves its start. An
  // external choice of amplifier kind is settled first, then the number of probes, then several
  // boards.
  const auto& s = Setup::Settings;
  // Any nonzero amplifier kind starts at 85, except kind 2 with ActiveAmpl 5, which starts at 81.
  // Probes and boards are then not looked at.
  if (StimBase::State.AmplifierKind != 0) return StimBase::State.AmplifierKind == 2 && s.ActiveAmpl == 5 ? 81 : 85;
  // Example with two probes: a target other than 1 starts at 81; target 1 starts at 78 for probe
  // action 1 or 2, and at 79 otherwise. With a single probe, target 1 starts at 80.
  if (s.Probes >= 1) {
    if (a.AmplTarget != 1) return 81;
    if (s.Probes == 1) return 80;
    return a.AmplProbeAction == 1 || a.AmplProbeAction == 2 ? 78 : 79;
  }
  return StimBase::State.MultiBoard && a.AmplTarget == 1 ? 80 : 81;
}

// Hides the items that depend on the sources, then shows those the left source needs. UpdateEvents
// calls it after the enabling loop, while the whole range has been shown and enabled, so changing
// visibility is enough here.
void IfRules(EventRecord* e) {
  IfParams& c = e->Params.If;
  for (const char* name : {"IfBreak", "IfBreakH", "IfBtnBreak", "IfBtnBreakH", "IfBtnContinue", "IfBtnContinueH",
                           "IfKey", "IfKeyH", "IfCOp", "IfCText", "IfValue", "IfTolerance", "IfToleranceH",
                           "IfRChannel"}) {
    ShowNamed(name, false);
  }
  ProtProcs::CheckIfLists(false);
  bool right = false;
  const uint8_t left = c.LeftSource;
  // IfBreakH is one heading with two uses: it reads Icon for an icon source and Title for a break
  // source, so both branches have to set it.
  auto label = [](const char* text) {
    if (DialogItem* h = It(Named("IfBreakH"))) Strings::Assign(h->text, Strings::CStr::Z(text));
  };
  // Relies on the order of the source codes: those up to SourceValue take an operator and a
  // channel. Both items are visible already from the range, so nothing has to be shown for them
  // here.
  if (left <= SourceValue) {
    right = c.IfOperator != OpInvalid;
  } else if (left == SourceKey) {
    ShowNamed("IfKey", true);
    ShowNamed("IfKeyH", true);
    ShowNamed("IfOp", false);
    ShowNamed("IfLChannel", false);
  } else if (left == SourceIcon) {
    ShowNamed("IfLChannel", false);
    ShowNamed("IfBreak", true);
    ShowNamed("IfBreakH", true);
    label("Icon");
    right = true;
  } else if (left == SourceRepeatCount || left == SourceSweepCount) {
    ShowNamed("IfLChannel", false);
    right = true;
  } else if (left == SourceBreak) {
    ShowNamed("IfOp", false);
    ShowNamed("IfLChannel", false);
    ShowNamed("IfBreak", true);
    ShowNamed("IfBreakH", true);
    label("Title");
    for (const char* name : {"IfBtnBreak", "IfBtnBreakH", "IfBtnContinue", "IfBtnContinueH"}) ShowNamed(name, true);
  } else if (left >= SourceBatchComm && left <= SourceSeriesName) {
    // The text sources swap the usual operator list for IfCOp and compare with a fixed text, so
    // they have no right source. The range test needs these codes to stay contiguous.
    ShowNamed("IfCOp", true);
    ShowNamed("IfCText", true);
    ShowNamed("IfOp", false);
    ShowNamed("IfLChannel", false);
  } else {
    // The remaining sources stand alone: no operator, no channel and, since right is still false,
    // no right side.
    ShowNamed("IfOp", false);
    ShowNamed("IfLChannel", false);
  }
  ShowNamed("IfRSource", right);
  ShowNamed("IfRSourceH", right);
  if (right) {
    // The two tests are independent. A right source that satisfies both would show the value and
    // the channel together.
    if (c.RightSource == SourceNumber) ShowNamed("IfValue", true);
    if (c.RightSource <= SourceValue) ShowNamed("IfRChannel", true);
  }
  const bool tolerance = (c.IfOperator == OpEqual || c.IfOperator == OpNotEqual) && c.RightSource != 1 &&
                         c.RightSource != SourceTrue && c.RightSource != SourceFalse;
  // Set outright and not just switched on, so the items go away again when the operator or the
  // right source changes.
  ShowNamed("IfTolerance", tolerance);
  ShowNamed("IfToleranceH", tolerance);
}

}  // namespace

// Finds an item by name through a cached table and returns 0 when the window is not built or has
// no such item. A hit is checked against the item's present name before it is trusted, and a
// failed lookup falls back to a plain scan.
int32_t ItemNamed(Strings::CStr name) {
  // The names are fixed once the window is built: looked up in a table made
  // for the item vector in use.
  static const void* builtFor = nullptr;
  // Shared by all calls and changed without a lock, so lookups must not run on two threads at
  // once.
  static std::unordered_map<std::string, int32_t> numbers;
  if (Dialog.items == nullptr) return 0;
  if (builtFor != static_cast<const void*>(Dialog.items) || numbers.empty()) {
    numbers.clear();
    // Counting down lets a lower number overwrite a higher one with the same name. Duplicates thus
    // resolve to the lowest number, as in the upward scan at the end.
    for (int32_t n = ProtFill::kLastItem; n >= 1; --n) {
      const DialogItem* it = It(n);
      if (it != nullptr && it->kind != DialogTypes::KindNotKnown && it->name[0] != 0) numbers[it->name] = n;
    }
    builtFor = Dialog.items;
  }
  const auto found = numbers.find(Strings::ToStd(name));
  if (found != numbers.end()) {
    // The item array may have been filled anew at the same address, which builtFor cannot notice;
    // comparing the name can.
    const DialogItem* it = It(found->second);
    if (it != nullptr && Strings::Equal(Strings::CStr(it->name), name)) return found->second;
  }
  // A window built again in the same place may name other items: the table
  // is made anew when it no longer matches.
  for (int32_t n = 1; n <= ProtFill::kLastItem; ++n) {
    const DialogItem* it = It(n);
    if (it != nullptr && it->kind != DialogTypes::KindNotKnown && Strings::Equal(Strings::CStr(it->name), name)) {
      // The scan found what the table did not, so the table is out of date. Emptying it makes the
      // next call build it again, while this call already has its answer.
      numbers.clear();
      builtFor = nullptr;
      return n;
    }
  }
  // An unknown name leaves the table as it is, and each such lookup costs a full scan.
  return 0;
}

// Works on any dialog handed in, not just the protocol window, and therefore searches that
// dialog's items itself instead of using ItemNamed, whose table belongs to Dialog. The items keep
// pointing into the given event, which must stay in place while the dialog uses them.
void BindMethodFields(DialogTypes::DialogRecord& dialog, EventRecord& event) {
  auto* base = reinterpret_cast<uint8_t*>(&event.Params);
  // The tables are applied whatever the event's kind is: each item name found is bound, and names
  // the dialog lacks are passed over.
  const std::span<const Binding> tables[] = {kSquareWave, kCyclic, kImpedance, kOcp, kThalesEis};
  for (const std::span<const Binding>& table : tables) {
    for (const Binding& b : table) {
      for (int32_t n = 1; n <= dialog.lastItem; ++n) {
        DialogItem* it = DialogTypes::ItemOf(dialog, n);
        if (it == nullptr || it->kind == DialogTypes::KindNotKnown || !Strings::Equal(Strings::CStr(it->name), Strings::CStr::Z(b.item))) continue;
        it->value = base + b.offset;
        // Leaves room for the terminator, the same rule Bind follows. Other kinds keep the length
        // they have.
        if (b.kind == DialogTypes::ValueText) it->length = static_cast<int16_t>(b.size - 1);
        // Only the first item of a name is bound, which agrees with ItemNamed.
        break;
      }
    }
  }
}

// Moves the current event to index and scrolls the list so that it is visible. It sets
// CurrentEvent, Event and FirstEvent together; EventsInList must be up to date beforehand.
void ClipAndScroll(int32_t index) {
  // The upper limit comes first: for an empty protocol with LastEvent at -1, the index becomes -1
  // and the next line lifts it to 0.
  if (index > LastEvent) index = LastEvent;
  if (index < 0) index = 0;
  CurrentEvent = index;
  Event = ProtProcs::EventAt(CurrentEvent);
  // Event stays null here, so callers have to test it even though CurrentEvent is a valid-looking
  // 0.
  if (Event == nullptr) CurrentEvent = 0;
  if (CurrentEvent < FirstEvent) {
    FirstEvent = CurrentEvent > 0 ? CurrentEvent - 1 : 0;
    return;
  }
  // The last line is treated as out of view, so a following event can be seen. With FirstEvent 0
  // and ten lines, event 8 leaves the list still, while event 9 scrolls it to start at 8.
  if (CurrentEvent < FirstEvent + EventsInList - 1) return;
  FirstEvent = CurrentEvent - 1;
  // Stops the list from running far past its end. With MaxEvents 20 and ten lines the limit is 12,
  // so current event 19 starts the list at 12 and not at 18.
  const int32_t limit = MaxEvents - EventsInList + 2;
  if (FirstEvent > limit) FirstEvent = limit;
  // Catches a current event of 0, which gives -1 above, and a limit that is itself negative.
  if (FirstEvent < 0) FirstEvent = 0;
}

// Rebuilds the list text for the lines that fit and places the bar on the current event. It draws
// nothing: callers redraw kList afterwards.
void UpdateEventList() {
  ProtProcs::GetMaxEvents();
  DialogItem* list = It(ProtFill::kList);
  // With no list on screen the whole protocol counts as visible. The current event is still
  // settled, since a run depends on it without the window.
  if (!Dialog.open || !Dialog.contentsShown || list == nullptr) {
    FirstEvent = 0;
    EventsInList = MaxEvents + 1;
    ClipAndScroll(CurrentEvent);
    return;
  }
  // A spacing of 0 would divide by zero in the next line.
  const int32_t spacing = list->lineSpacing > 0 ? list->lineSpacing : 1;
  const int32_t lines = (list->rect.bottom - list->rect.top) / spacing;
  if (lines > 1) {
    // Example: a list 200 high with spacing 12 has 16 lines. With MaxEvents 40 it holds 16 events,
    // with MaxEvents 10 it holds 11.
    EventsInList = MaxEvents < lines ? MaxEvents + 1 : lines;
  } else {
    // ClipAndScroll keeps the last line free, so fewer than two lines would make it scroll even
    // for the first event shown.
    EventsInList = 2;
  }
  // Has to follow the line count and precede the text, because it chooses FirstEvent from the one
  // and the loop below starts from it.
  ClipAndScroll(CurrentEvent);
  std::string sheet;
  for (int32_t i = 0; i < EventsInList && FirstEvent + i <= LastEvent; ++i) {
    char line[256] = {};
    ProtProcs::EventToString(FirstEvent + i, false, line);
    sheet += line;
    // DrawEventList looks for this character to find the end of a line, so the event text itself
    // must not contain it.
    sheet += '\r';
  }
  // A text too long for the buffer is cut, possibly within its last line, with room kept for the
  // terminator.
  Strings::AssignStd(Strings::Str(ProtocolSheet, SheetSize), sheet.substr(0, SheetSize - 3));
  if (DialogItem* frame = It(ProtFill::kFrame)) {
    // Must stay the same scaling as in DrawEventList, otherwise the bar drifts away from its line
    // further down the list.
    const auto pitch = static_cast<int32_t>(std::lround(spacing * MacEnv::FontFactor));
    const int32_t row = CurrentEvent - FirstEvent;
    // Example: list top 100, text base 12, pitch 14, third line (row 2): the bottom is 100 + 12 +
    // 28 + 3 = 143 and the top 130, so consecutive bars neither overlap nor leave gaps.
    frame->rect.bottom = static_cast<int16_t>(list->rect.top + list->textBase + row * pitch + 3);
    frame->rect.top = static_cast<int16_t>(frame->rect.bottom - pitch + 1);
  }
}

// Rebuilds the pane in a fixed order: hide and unbind the old items, settle the current event,
// bind its fields, apply the kind's rules, show, enable, and then draw. With redraw false the
// items change but are not drawn one by one. Some rules also write to the event itself, so this is
// more than a display refresh.
void UpdateEvents(bool redraw) {
  if (Dialog.items == nullptr) {
    ClipAndScroll(CurrentEvent);
    return;
  }
  // During a run with event writing off, kRunBack is shown in place of a refresh. Returning here
  // leaves the bindings and the current event untouched.
  if (StimBase::State.ProtocolRunning && !Setup::Settings.WriteEvents) {
    Show(ProtFill::kRunBack, true);
    if (redraw) Redraw(ProtFill::kRunBack);
    return;
  }
  Show(ProtFill::kRunBack, false);
  Show(ProtFill::kBackPane, true);
  Enable(ProtFill::kBackPane, true);
  // Clears the heading of the previous event; the Repeat rules below may write a new one.
  if (DialogItem* back = It(ProtFill::kBackPane)) back->text[0] = 0;
  int32_t pane = -1;
  int32_t first = ProtFill::kBackPane;
  int32_t last = ProtFill::kBackPane;
  // Covers the pane items of every kind, so the previous kind need not be known. Unbinding matters
  // as much as hiding: otherwise an item could still edit the event that was current before.
  for (int32_t n = 46; n <= 445; ++n) {
    Show(n, false);
    Enable(n, false);
    if (const DialogItem* it = It(n); it != nullptr && it->kind != DialogTypes::KindText) OwnValue(n);
  }
  // May replace Event, so the pointer is copied only after this call.
  ClipAndScroll(CurrentEvent);
  EventRecord* e = Event;
  bool showDelay = false, showSkip = false, showBlocking = false;
  bool alertWait = false;
  // Items to be shown but not usable. They are collected because the enabling loop further down
  // sets enabled from visibility and would undo an earlier change.
  std::vector<int32_t> disable;
  if (e != nullptr) {
    showDelay = showSkip = showBlocking = true;
    ProtFill::PaneLabel();
    Bind(ProtFill::kDelay, &e->Delay, 0);
    Bind(ProtFill::kSkip, &e->Inactive, 0);
    const uint8_t kind = e->Kind;
    KindPane kp = PaneOf(kind);
    pane = kp.pane;
    first = kp.first;
    last = kp.last;
    // Comes before the kind's rules, since the Repeat rules take some of these bindings back.
    BindTable(e, kp.bindings);
    switch (kind) {
      case Empty: case Invalid: showDelay = showSkip = false; break;
      case Comment: case EndIf: case EndRepeat: showDelay = showSkip = false; break;
      // The delay is hidden for these kinds only while it is zero; a delay above zero brings the
      // item back further down.
      case Break: case ClearKey: case Elsif: case Else: case Wait: showDelay = false; break;
      case GotoMark: showDelay = false; break;
      default: break;
    }
    if (kind == GotoMark || kind == Else || kind == EndIf || kind == EndRepeat) showBlocking = false;
    switch (kind) {
      // Starts from items 66 to 67. A key wait begins at 65 when any key will do and at 64
      // otherwise; an icon wait keeps the range; an alert keeps it and adds 62 and 63 later; the
      // others extend it to 69.
      case Wait: {
        const WaitParams& w = e->Params.Wait;
        if (w.WaitType == WaitAlert) {
          alertWait = true;
        } else if (w.WaitType == WaitKey) {
          first = w.WaitAnyKey ? 65 : 64;
        } else if (w.WaitType != WaitIcon) {
          last = 69;
        }
        break;
      }
      case ProtBase::Amplifier:
        first = AmplifierFirst(e->Params.Amplifier);
        // Besides telling the clamp state, this call rewrites the labels of the holding items and
        // may clear the automatic settings in the event. Items 83 and 84 stay visible but
        // disabled.
        if (UpdateAmplMode(e->Params.Amplifier)) disable.insert(disable.end(), {83, 84});
        break;
      case Repeat: {
        RepeatParams& r = e->Params.Repeat;
        DialogItem* back = It(ProtFill::kBackPane);
        // An event with an owner is shown for information only: the back pane names the owner, and
        // the range shrinks to the back pane.
        if (r.RepeatOwner[0] != 0) {
          if (back != nullptr) Strings::AssignStd(back->text, "REPEAT of event " + Strings::ToStd(r.RepeatOwner));
          // BindTable has tied these three to the event just before, so they are released again.
          OwnValue(Named("RepeatN"));
          OwnValue(Named("RepeatDur"));
          OwnValue(Named("RepeatDel"));
          first = ProtFill::kBackPane;
          last = ProtFill::kBackPane;
          break;
        }
        if (r.RepeatMode == RepeatPerSweep) {
          if (back != nullptr) Strings::Assign(back->text, "REPEAT Each Sweep");
        } else {
          BindTable(e, kRepeatMode);
        }
        // The range ends at 149 in each case: a repeat per sweep starts at 146, an endless one at
        // 145, which leaves out 143 and 144, and any other mode at 143.
        first = r.RepeatMode == RepeatPerSweep ? 146 : r.RepeatMode == RepeatIndefinite ? 145 : 143;
        break;
      }
      case File:
        // The two items stay visible but cannot be used until the event creates a group or an
        // experiment.
        if (!e->Params.File.FileNewGroup && !e->Params.File.FileNewExperiment) {
          disable.insert(disable.end(), {272, 273});
        }
        break;
      case Analysis:
        if (e->Params.Analysis.AnalysisSelection != 1) first = 204;
        break;
      case SetPgf:
        ProtFill::UpdatePgfParamList();
        // Operations above 4 shift the range from 210 to 212 to 211 to 213, exchanging its first
        // item for one at the end.
        if (e->Params.Pgf.PgfOperation > 4) {
          first = 211;
          last = 213;
        }
        break;
      case Mirelt: {
        MireltParams& m = e->Params.Mirelt;
        if (m.ScanAction != 0) first = 315;
        // For these actions the event's flag is forced on, and the item that edits it is disabled
        // so that it cannot be cleared again.
        if (ScanAlwaysBack(m.ScanAction)) {
          m.ScanBack = true;
          disable.push_back(315);
        }
        break;
      }
      case TraceBuffer: {
        // The range normally runs from 302 to 309. Scaling 1 extends it to 314, scaling 2 begins
        // it at 300 instead.
        const uint8_t scaling = e->Params.TraceBuffer.TBufScaling;
        if (scaling == 1) {
          last = 314;
        } else if (scaling == 2) {
          first = 300;
        }
        break;
      }
      case WriteValue:
        if (Setup::Settings.BatchCommKind != 0) first = 191;
        if (StimBase::State.GlpMode) last = 200;
        break;
      case Solutions:
        if (Setup::Settings.ShowSol == 2) first = 150;
        break;
      case DigFilter:
        BindFilters(e->Params.Filter);
        break;
      case SqrVoltamm: {
        const uint8_t analysis = e->Params.Sqr.SqAnalysisKind;
        // The higher the analysis kind, the more items are shown: 0 and 1 start at 343, 2 starts
        // at 340, and from 3 on the pane starts at 337.
        first = analysis < 2 ? 343 : analysis == 2 ? 340 : 337;
        break;
      }
      case ProtBase::Photometry:
        // A negative pane means PaneOf found no device configured, so the device is not asked
        // about units, shutter or speed.
        if (pane < 0) break;
        for (const char* name : {"PhotoNewRVal", "PhotoNewWVal"}) {
          if (DialogItem* it = It(Named(name))) ::PhotometryCalls::GetUnit(it->unit, sizeof it->unit);
        }
        if (!::PhotometryCalls::HasShutter()) disable.insert(disable.end(), {98, 99});
        if (!::PhotometryCalls::HasSpeed()) disable.insert(disable.end(), {96, 97});
        break;
      case SetDAC:
        RefreshDacMenu();
        break;
      case ThalesEIS:
        // The mode and direction lists keep their own values, set from the
        // event (their procedures write a choice back).
        if (DialogItem* mode = It(430); mode != nullptr && mode->value != nullptr) {
          (void)DialogTypes::StoreReal(*mode, e->Params.ThalesEis.ThEis_EventMode);  // a whole number into the item's own value: it cannot be refused
        }
        if (DialogItem* dir = It(445); dir != nullptr && dir->value != nullptr) {
          (void)DialogTypes::StoreReal(*dir, e->Params.ThalesEis.ThEis_Dir);  // a whole number into the item's own value: it cannot be refused
        }
        break;
      default:
        break;
    }
  }
  // Shows the whole range first; the rules below then hide or show single items within it.
  for (int32_t n = first; n <= last; ++n) Show(n, true);
  if (e != nullptr) {
    switch (e->Kind) {
      case Value: {
        const ValueParams& v = e->Params.Value;
        // The source lists go by groups of five codes: 7 to 11 use the item text, 12 to 16 a
        // parameter, 17 to 21 a value, 22 to 26 an analysis result. Code 18 thus shows ValValue,
        // while 27 and 28 show the item text together with ValEdit.
        const uint8_t op = v.ValueOperation;
        ShowNamed("Value", op < ValueOperations.numberCodes);
        ShowNamed("ValParam", op >= 12 && op <= 16);
        ShowNamed("ValValue", op >= 17 && op <= 21);
        ShowNamed("ValAnalysis", op >= 22 && op <= 26);
        ShowNamed("ValItemID1", (op >= 7 && op <= 11) || op == 27 || op == 28);
        ShowNamed("ValEdit", op == 27 || op == 28);
        ShowNamed("ValItemID2", v.CopyMode != 0);
        break;
      }
      case SetDAC: {
        // The same groups as for Value events, each two codes lower: 5 to 9 item text, 10 to 14
        // parameter, 15 to 19 value, 20 to 24 analysis, then 25 and 26 with DacEdit.
        const uint8_t op = e->Params.Dac.DacOperation;
        ShowNamed("DACVolt", op < DacOperations.numberCodes);
        ShowNamed("DacParam", op >= 10 && op <= 14);
        ShowNamed("DacValue", op >= 15 && op <= 19);
        ShowNamed("DacAnalysis", op >= 20 && op <= 24);
        ShowNamed("DACItemID", (op >= 5 && op <= 9) || op == 25 || op == 26);
        ShowNamed("DacEdit", op == 25 || op == 26);
        break;
      }
      case Pallix: {
        // Hides the items that depend on the action and brings back what it needs: actions 1 and 4
        // use a path and a format, action 6 a path and a frame rate, and the others none of them.
        for (const char* name : {"PallixFilePathH", "PallixFilePath", "PallixSetFps", "PallixFpsVal", "PallixSetFormat",
                                 "PallixFormatList"}) {
          ShowNamed(name, false);
        }
        const uint8_t action = e->Params.Pallix.PallixAction;
        if (action == 1 || action == 4 || action == 6) {
          ShowNamed("PallixFilePathH", true);
          ShowNamed("PallixFilePath", true);
        }
        if (action == 1 || action == 4) {
          ShowNamed("PallixSetFormat", true);
          ShowNamed("PallixFormatList", true);
        }
        if (action == 6) {
          ShowNamed("PallixSetFps", true);
          ShowNamed("PallixFpsVal", true);
        }
        break;
      }
      case ThalesEIS:
        // Leaves just the mode list, item 430, so another mode can still be chosen.
        if (e->Params.ThalesEis.ThEis_EventMode != 0) {
          for (int32_t n = 431; n <= 445; ++n) Show(n, false);
        }
        break;
      default:
        break;
    }
  }
  // Follows the visibility rules above, so that a hidden item cannot be reached.
  for (int32_t n = first; n <= last; ++n) Enable(n, Shown(n));
  // A delay that is set remains visible even for a kind that normally has none, so it can be seen
  // and removed.
  if (e != nullptr && e->Delay > 0) showDelay = true;
  for (int32_t n : {ProtFill::kDelayH, ProtFill::kDelay}) {
    Show(n, showDelay);
    Enable(n, showDelay);
  }
  Show(ProtFill::kSkip, showSkip);
  Enable(ProtFill::kSkip, showSkip);
  if (e != nullptr && (e->Kind == If || e->Kind == Elsif)) IfRules(e);
  // After the enabling loop on purpose, as that loop would enable these items again.
  for (int32_t n : disable) Enable(n, false);
  if (alertWait) {
    // These two lie before the range of an alert wait, so the loops over first to last have passed
    // them by.
    for (int32_t n : {62, 63}) {
      Show(n, true);
      Enable(n, true);
    }
  }
  // Both lie in the square-wave range, where the loop above has enabled them; they are for display
  // and never take input from this pane.
  Enable(359, false);
  Enable(360, false);
  if (DialogItem* blocking = It(ProtFill::kBlockingEvent)) {
    Strings::Assign(blocking->text, e != nullptr && ProtRun::IsBlockingEvent(e)
                                        ? Strings::CStr("\"Blocking\" Event")
                                        : Strings::CStr("\"Non-blocking\" Event"));
  }
  if (redraw) {
    // The back pane is drawn ahead of the items so that it cannot cover them. When the range is
    // the back pane itself, the loop below draws it and a second drawing is spared.
    if (last != ProtFill::kBackPane) Redraw(ProtFill::kBackPane);
    for (int32_t n = last; n >= first; --n) Redraw(n);
    if (showBlocking) Redraw(ProtFill::kBlockingEvent);
    if (showDelay) {
      Redraw(ProtFill::kDelayH);
      Redraw(ProtFill::kDelay);
    }
    if (showSkip) Redraw(ProtFill::kSkip);
    // The alert's text lies outside the range shown for the Wait kinds.
    if (alertWait) {
      Redraw(63);
      Redraw(62);
    }
  }
  ProtProcs::UpdateBlocking();
  // Activating a pane redraws the window: only a change of pane does.
  if (Dialog.open) {
    // Turns the owning item into the pane number it stands for; without such an item, pane 0 is
    // wanted.
    const DialogItem* owner = It(pane > 0 ? pane : 0);
    const int16_t wanted = owner != nullptr ? owner->ownedPane : 0;
    if (wanted != Dialog.activePane) ModDialog::SetActivePane(Dialog, pane > 0 ? pane : 0);
  }
  if (redraw) {
    Redraw(ProtFill::kList);
    Redraw(ProtFill::kEvent);
  }
}

// Refreshes the list line of the event and leaves the pane's bindings alone, which suits edits
// that do not change which items are shown.
void UpdateEventInList() {
  if (ModDialog::GetSelectionMode() == 1) return;
  EventRecord* e = Event;
  if (e != nullptr && (e->Kind == Series || e->Kind == Sweep)) {
    char* name = e->Params.Sequence.SequenceName;
    // Trims the name inside the event, so the check for an empty name and the search below see
    // what will be stored.
    ProtProcs::TrimName(Strings::Str(name, NameSize));
    if (name[0] == 0) {
      // Both problems are only reported; the event keeps its name and the list is still redrawn.
      TermIO::WriteAlertLine(" ## Warning: empty Sequence name ! ## ");
    } else if (PgfProcs::FindSequence(Strings::CStr(name, NameSize)) == nullptr) {
      TermIO::WriteAlertLine(" ## Warning: Sequence not found ! ## ");
    }
  }
  Redraw(ProtFill::kList);
  ProtProcs::UpdateBlocking();
}

// Draws ProtocolSheet as UpdateEventList last left it, so the sheet has to be rebuilt before a
// redraw if events have changed. Port, background colour and clipping are saved first and put back
// at the end.
void DrawEventList(int32_t item) {
  DialogItem* it = It(item);
  if (it == nullptr || !Dialog.open || Dialog.window == nullptr) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(Dialog.window, save)) return;
  namespace TD = ToolkitDraw;
  const ToolkitTypes::Rect r = it->rect;
  ToolkitTypes::RGBColor savedBack;
  TD::GetBackColor(savedBack);
  TD::RGBBackColor(it->backColor);
  TD::EraseRect(r);
  // The dialog's work region holds the old clipping until SetClip below, so nothing in between may
  // use that region.
  TD::GetClip(Dialog.workRegion);
  TD::ClipRect(r);
  TD::TextFont(it->font);
  TD::TextFace(it->style);
  TD::TextSize(it->size);
  TD::TextMode(1);
  // Line by line: the sheet is far longer than a framed text item draws.
  const int32_t spacing = std::max<int32_t>(1, static_cast<int32_t>(std::lround(it->lineSpacing * MacEnv::FontFactor)));
  const int32_t left = r.left + std::max<int32_t>(1, it->textLeft);
  int32_t baseline = r.top + it->textBase;
  const char* line = ProtocolSheet;
  // Goes on while a line could still reach into the rectangle. With spacing 14 and bottom 200, a
  // baseline of 210 is drawn and cut by the clipping, one of 215 is not.
  while (*line != 0 && baseline - spacing <= r.bottom) {
    const char* end = std::strchr(line, '\r');
    const auto length = static_cast<int32_t>(end != nullptr ? end - line : std::strlen(line));
    TD::MoveTo(static_cast<int16_t>(left), static_cast<int16_t>(baseline));
    if (length > 0) TD::DrawText(line, 0, length);
    baseline += spacing;
    // Steps over the line end but not over the terminator, so a last line without a line end stops
    // the loop.
    line += length + (end != nullptr ? 1 : 0);
  }
  TD::SetClip(Dialog.workRegion);
  TD::TextMode(0);
  TD::RGBBackColor(savedBack);
  // The border lies one pixel outside the rectangle, so it can be drawn only after the clipping
  // has been restored.
  TD::FrameRect(ToolkitTypes::Rect{static_cast<int16_t>(r.top - 1), static_cast<int16_t>(r.left - 1),
                     static_cast<int16_t>(r.bottom + 1), static_cast<int16_t>(r.right + 1)});
  Graphics::EndPort(Dialog.window, save);
  // The bar over the current event's line.
  if (Shown(ProtFill::kFrame)) ModDialog::InvertItem(Dialog, ProtFill::kFrame);
}

// Moves the list along with the run. The pane is not rebuilt here; that is left to UpdateEvents.
void FollowRun() {
  if (!Dialog.open) return;
  UpdateEventList();
  Redraw(ProtFill::kList);
  Redraw(ProtFill::kEvent);
}

void ShowIfResult() {
  DialogItem* it = It(ProtFill::kIfResult);
  if (it == nullptr) return;
  // The item shows this buffer directly, so later results need a redraw but no copy. It is tied
  // again at each call, and the length keeps the terminator out of reach.
  it->value = Amplifier::IfResultText;
  it->length = static_cast<int16_t>(sizeof Amplifier::IfResultText - 1);
  Redraw(ProtFill::kIfResult);
}

void ShowRepeatStatus() {
  DialogItem* it = It(ProtFill::kStatus);
  if (it == nullptr) return;
  // Shown straight from the run's own buffer, in the same way as the If result.
  it->value = ProtRun::RepeatStatus;
  it->length = static_cast<int16_t>(sizeof ProtRun::RepeatStatus - 1);
  Redraw(ProtFill::kStatus);
}

// Both only for a window that exists: without it the pane's update would
// move the current event of the run.
void ShowWriteEvents() {
  if (Dialog.items == nullptr) return;
  Redraw(ProtFill::kWriteEvents);
  UpdateEvents(true);
}

void ShowRunBack() {
  if (Dialog.items != nullptr) UpdateEvents(true);
}

void UpdateEventAndList() {
  // While a list entry is still being chosen, rebuilding the pane would release the item in use
  // from its field.
  if (ModDialog::GetSelectionMode() == 1) return;
  UpdateEvents(true);
}

void HandleSkip() {
  // The skip state appears in the list line, so the line is refreshed and the pane is left as it
  // is.
  ProtProcs::DoSkip();
  UpdateEventInList();
}

// ---- pane procedures ----

bool UpdateAmplMode(AmplifierParams& a) {
  // Returns whether the event's mode is the current-holding one, and brings the event's automatic
  // settings and the holding labels into line with that. For KindChart it changes nothing and
  // returns false.
  const uint8_t kind = StimBase::ProgramKind;
  if (kind == StimBase::KindChart) return false;
  bool state = false;
  if (kind == StimBase::KindPotentiostat) {
    state = a.AmplMode == 1;
  } else {
    state = a.AmplMode == (Setup::Settings.ActiveAmpl == 0 ? 0 : ModeCClamp);
  }
  const uint8_t amplifier = StimBase::State.AmplifierKind;
  // A potentiostat clears the settings with any nonzero amplifier kind. Otherwise they go in the
  // current-holding mode, or with an amplifier kind other than 0 and 2: kind 2 with a voltage mode
  // keeps them, kind 3 loses them.
  const bool clear = kind == StimBase::KindPotentiostat ? amplifier != 0 : state || (amplifier != 0 && amplifier != 2);
  if (clear) {
    a.AmplAutoCFast = false;
    a.AmplAutoCSlow = false;
    a.AmplWithGLeak = false;
  }
  // Only the second character changes, so the prefix is kept: mV becomes mA. Both characters are
  // tested so that nothing is written past the end of a shorter unit.
  if (DialogItem* unit = It(86); unit != nullptr && unit->unit[0] != 0 && unit->unit[1] != 0) {
    unit->unit[1] = state ? 'A' : 'V';
  }
  if (DialogItem* title = It(85); title != nullptr && title->text[0] != 0) {
    title->text[0] = state ? 'I' : (kind == StimBase::KindPotentiostat ? 'E' : 'V');
  }
  return state;
}

// Handles a choice in the mode list. The old and the new mode are both needed, because the holding
// value is dropped when its quantity changes between voltage and current.
void SetAmplMode() {
  if (ModDialog::GetSelectionMode() == 1 || Event == nullptr || Event->Kind != ProtBase::Amplifier) return;
  AmplifierParams& a = Event->Params.Amplifier;
  // The field already holds the new choice. It has to be kept before RestoreLastValue brings back
  // the previous one, from which oldState is worked out.
  const uint8_t chosen = a.AmplMode;
  ModDialog::RestoreLastValue(Dialog);
  const uint8_t kind = StimBase::ProgramKind;
  if (kind == StimBase::KindChart) return;
  // Must agree with the mode test in UpdateAmplMode, or oldState and newState would not be
  // comparable.
  const uint8_t clampMode = kind == StimBase::KindPotentiostat ? 1 : (Setup::Settings.ActiveAmpl == 0 ? 0 : ModeCClamp);
  const bool oldState = a.AmplMode == clampMode;
  a.AmplMode = chosen;
  const bool newState = UpdateAmplMode(a);
  // A number entered as a voltage would be wrong as a current, so it starts again from zero.
  if (newState != oldState) a.AmplHolding = 0.0;
  // The same two items UpdateEvents disables for this state; setting them here avoids rebuilding
  // the whole pane.
  Enable(83, !newState);
  Enable(84, !newState);
  for (int32_t n : {84, 83, 85, 86}) Redraw(n);
  UpdateEventInList();
}

// The data traces of the trace source list: the count it was built with
// (its entries less the separator and the four buffers), which a later
// change of the shown traces does not alter.
static int32_t ListedTraces(const DialogItem& list) {
  const bool isList = list.kind == DialogTypes::KindList || list.kind == DialogTypes::KindFramedList;
  // The five are the separator and the four buffers: a list of 21 entries has 16 traces.
  if (isList && list.part.list.entryCount >= 5) return list.part.list.entryCount - 5;
  return Setup::Settings.ShownTraces;
}

// Turns the position chosen in the trace source list into the source number kept in the event.
void SetTraceCount() {
  if (Event == nullptr) return;
  const DialogItem* it = It(302);
  if (it == nullptr || it->value == nullptr) return;
  const int32_t entry = *static_cast<const int16_t*>(it->value);
  const int32_t shown = ListedTraces(*it);
  // With 16 traces listed, positions 0 to 15 are the traces themselves. Position 16 is the
  // separator, and 17 to 20 become sources 32 to 35, the numbers BindFilters uses for the buffers
  // as well.
  Event->Params.TraceBuffer.TBufSource = static_cast<uint8_t>(entry < shown ? entry : entry - shown + 31);
  UpdateEventInList();
}

// The way back from SetTraceCount: with 16 traces listed, source 32 returns to position 17. It
// sets the item's value without redrawing, and both functions must take the count from
// ListedTraces to stay inverse to each other.
void UpdateTraceCount() {
  DialogItem* it = It(302);
  if (Event == nullptr || it == nullptr || it->value == nullptr) return;
  const int32_t source = Event->Params.TraceBuffer.TBufSource;
  const int32_t shown = ListedTraces(*it);
  *static_cast<int16_t*>(it->value) = static_cast<int16_t>(source < shown ? source : source + shown - 31);
}

void SetDigFilter() { ProtProcs::SetDigFilter(true); }

void DoHighLow() {
  Redraw(ProtFill::kList);
  UpdateEvents(true);
}

}  // namespace ProtDialog
