// ProtFill: the five electrochemistry method panes, their lists and number
// formats, for the Protocol Editor (offset 337) and the methods dialog
// (offset 10). Tops are measured from the caller's base point; every item is
// 14 high.
#include <cstdio>
#include <initializer_list>

#include "amplifier/control/Amplifier.h"
#include "protocols/editor/ProtFill.h"
#include "records/StimBase.h"
#include "hooks/MethodCalls.h"
#include "ui/dialogs/ModDialogUt.h"

namespace ProtFill {

namespace {

using namespace DialogTypes;

// Short aliases keep the table rows on one line. FTx and FNum are framed in both forms of the
// panes, while Drg and Lst are starting kinds that FillMethodTextField changes to framed ones when
// its framed argument is set.
constexpr uint8_t Chk = KindCheckBox, Txt = KindText, FTx = KindFramedText, FNum = KindFramedNumber,
                  Drg = KindDrag, Lst = KindList;

// One item of a pane, with its position relative to the caller's left and top. There is no height
// because Define passes 14 for every row.
struct MethodRow {
  // Number in the shared method numbering, not yet the dialog's item number; Translate makes that
  // conversion.
  int16_t no;
  const char* name;
  uint8_t kind;
  // nullptr and "" differ here: nullptr makes Define ask EditionTitle for the wording, while "" is
  // passed on as an empty title.
  const char* title;
  int16_t left, top, width;
};

// The square-wave and open-circuit panes; the edition-worded titles of 361,
// 355 and 360 are filled in at definition.
constexpr MethodRow kSquareWave[] = {
    {367, "SqStartPotH", Txt, "Start Potential", 6, 20, 88},
    {344, "SqStartPot", Drg, "", 94, 20, 48},
    {361, "SqRelToEinit", Chk, nullptr, 148, 20, 122},
    {368, "SqEndPotH", Txt, "End Potential", 6, 38, 88},
    {345, "SqEndPot", Drg, "", 94, 38, 48},
    {346, "SqKeep", Chk, "Keep at End", 148, 38, 122},
    {370, "SqDovurAmplH", Txt, "Amplitude", 6, 56, 88},
    {348, "SqDovurAmpl", Drg, "", 94, 56, 48},
    {369, "SqScanRateH", Txt, "Scan Rate", 150, 56, 76},
    {347, "SqScanRate", Drg, "", 226, 56, 64},
    {371, "SqTauH", Txt, "Tau", 6, 74, 88},
    {349, "SqTau", Drg, "", 94, 74, 48},
    {372, "SqWaveFreqH", Txt, "Frequency", 150, 74, 76},
    {350, "SqWaveFreq", Drg, "", 226, 74, 64},
    {373, "SqPotIncrH", Txt, "Pot. Increment", 150, 92, 76},
    {351, "SqPotIncr", Drg, "", 226, 92, 64},
    {374, "SqSampleLeftH", Txt, "I sampled from", 6, 110, 88},
    {352, "SqSampleLeft", Drg, "", 94, 110, 48},
    {375, "SqSampleRightH", Txt, "to", 146, 110, 16},
    {353, "SqSampleRight", Drg, "", 162, 110, 48},
    {376, "SqCreateH", Txt, "Keep Traces", 6, 128, 68},
    {354, "SqCreateImon", Chk, "I-mon", 74, 128, 54},
    {357, "SqCreateIforw", Chk, "I-forward", 130, 128, 64},
    {359, "SqCreateIdiff", Chk, "I-diff", 196, 128, 44},
    {355, "SqCreateEmon", Chk, nullptr, 74, 143, 54},
    {358, "SqCreateIreverse", Chk, "I-reverse", 130, 143, 64},
    {360, "SqCreateEmean", Chk, nullptr, 196, 143, 64},
    {364, "SqCyclesH", Txt, "Number of Cycles", 6, 161, 88},
    {363, "SqCycles", Drg, "", 94, 161, 48},
    {362, "SqAlternate", Chk, "Alternate Scan Direction", 148, 161, 144},
    {343, "SqAnalysisKind", Lst, "", 6, 179, 120},
    {342, "SqCursor1H", Txt, "Cursor-1", 132, 179, 48},
    {340, "SqCursorLeft1", Drg, "", 182, 179, 48},
    {341, "SqCursorRight1", Drg, "", 232, 179, 48},
    {339, "SqCursor2H", Txt, "Cursor-2", 132, 197, 48},
    {337, "SqCursorLeft2", Drg, "", 182, 197, 48},
    {338, "SqCursorRight2", Drg, "", 232, 197, 48},
    {366, "SqTotLengthH", Txt, "Total Time", 6, 217, 88},
    {365, "SqTotLength", FNum, "", 94, 217, 48},
    {379, "OCPDurationH", Txt, "Duration", 24, 22, 56},
    {378, "OCPDuration", Drg, "", 80, 20, 64},
    {377, "OCPSet", Chk, "Set OCP", 156, 20, 122},
};

// The cyclic-voltammetry pane; 398's title follows the edition.
constexpr MethodRow kCyclic[] = {
    {399, "CVStartPotH", Txt, "Start/End Potential", 6, 20, 100},
    {380, "CVStartPot", Drg, "", 106, 20, 56},
    {398, "CVUseEInit", Chk, nullptr, 6, 38, 92},
    {392, "CVKeep", Chk, "Keep at End", 104, 38, 92},
    {393, "CVAutoRanging", Chk, "Auto Ranging", 202, 38, 100},
    {401, "CVRevPot1H", Txt, "Reversal Pot.1", 6, 56, 100},
    {382, "CVRevPot1", Drg, "", 106, 56, 56},
    {404, "CVRevPotIncr1H", Txt, "Increment", 172, 56, 58},
    {385, "CVRevPotIncr1", Drg, "", 230, 56, 56},
    {402, "CVRevPot2H", Txt, "Reversal Pot.2", 6, 74, 100},
    {383, "CVRevPot2", Drg, "", 106, 74, 56},
    {405, "CVRevPotIncr2H", Txt, "Increment", 172, 74, 58},
    {386, "CVRevPotIncr2", Drg, "", 230, 74, 56},
    {400, "CVScanRateH", Txt, "Scan Rate", 6, 92, 100},
    {381, "CVScanRate", Drg, "", 106, 92, 56},
    {403, "CVScanIncrH", Txt, "Increment", 172, 92, 58},
    {384, "CVScanIncrItem", Drg, "", 230, 92, 56},
    {410, "CVCyclesH", Txt, "Number of Cycles", 6, 110, 100},
    {391, "CVCycles", Drg, "", 106, 110, 56},
    {395, "CVEndCycle", Chk, "+ 1 end cycle", 171, 110, 96},
    {406, "CVCursorLeft1H", Txt, "Anodic Peak:    between", 6, 128, 126},
    {387, "CVCursorLeft1", Drg, "", 132, 128, 56},
    {407, "CVCursorRight1H", Txt, "and", 190, 128, 26},
    {388, "CVCursorRight1", Drg, "", 216, 128, 56},
    {408, "CVCursorLeft2H", Txt, "Cathodic Peak: between", 6, 146, 126},
    {389, "CVCursorLeft2", Drg, "", 132, 146, 56},
    {409, "CVCursorRight2H", Txt, "and", 190, 146, 26},
    {390, "CVCursorRight2", Drg, "", 216, 146, 56},
    {394, "CVBaseline", Lst, "", 6, 164, 156},
    {397, "CVTotLength", FTx, "", 176, 164, 96},
};
// Kept out of kCyclic because it is defined only in debug mode. It is the lowest row of its pane,
// so nothing has to move when it is absent.
constexpr MethodRow kCVDebug = {396, "CVDebug", Chk, "Debug", 168, 184, 72};

// The impedance pane down to the cycles-to-skip row, its optional rows and
// its last row.
constexpr MethodRow kImpedance[] = {
    {423, "EIS_StartFreqH", Txt, "Start Frequency", 6, 20, 92},
    {411, "EIS_StartFreq", Drg, "", 98, 20, 64},
    {424, "EIS_EndFreqH", Txt, "End Frequency", 6, 38, 92},
    {412, "EIS_EndFreq", Drg, "", 98, 38, 64},
    {425, "EIS_FreqPerDecH", Txt, "Freq. per Decade", 6, 56, 92},
    {413, "EIS_FreqPerDec", Lst, "", 98, 56, 64},
    {426, "EIS_SineAmplH", Txt, "Sine Amplitude", 6, 74, 92},
    {414, "EIS_SineAmpl", Drg, "", 98, 74, 64},
    {427, "EIS_CycleCountH", Txt, "Min. Cycle Count", 6, 96, 96},
    {415, "EIS_CycleCount", Drg, "", 98, 96, 64},
    {428, "EIS_SkipCyclesH", Txt, "Cycles to Skip", 6, 114, 92},
    {416, "EIS_SkipCycles", Drg, "", 98, 114, 64},
};
// Shares top 114 with the "Cycles to Skip" row, which is always defined, so leaving this box out
// frees no row.
constexpr MethodRow kEISDebug = {418, "EIS_Debug", Chk, "Debug", 182, 114, 80};
// This list holds the row at 132 open. When it is left out, the rows below close up by 18, and the
// Calibration box beside it goes with it.
constexpr MethodRow kEISTheo = {417, "EIS_UseTheoStim", Lst, "", 8, 132, 154};
constexpr MethodRow kEISCalibration = {420, "EIS_Calibration", Chk, "Calibration", 182, 132, 80};
// Holds the row at 150 together with kEISCalibTable. The calibration table box is never defined
// without this one.
constexpr MethodRow kEISAutoRanging = {419, "EIS_AutoRanging", Chk, "Auto Ranging", 6, 150, 96};
constexpr MethodRow kEISCalibTable = {421, "EIS_CalibTable", Chk, "Use Calib. Table", 102, 150, 108};
// The tops assume that both optional rows above are present. FillMethodTextFields passes a reduced
// base when one or both are missing.
constexpr MethodRow kEISLast[] = {
    {429, "EIS_TotLengthH", Txt, "Total Length", 6, 172, 92},
    {422, "EIS_TotLength", FTx, "", 98, 172, 172},
};

// The Thales-impedance pane, from the fixed vertical base 166.
constexpr MethodRow kThales[] = {
    {430, "ThEis_EventMode", Lst, "", 6, 20, 180},
    {433, "ThEis_FMinH", Txt, "Min. Frequ. [Hz]:", 6, 38, 118},
    {434, "ThEis_FMin", Drg, "", 126, 38, 60},
    {435, "ThEis_FMaxH", Txt, "Max. Frequ. [Hz]", 6, 56, 118},
    {436, "ThEis_FMax", Drg, "", 126, 56, 60},
    {431, "ThEis_FStartH", Txt, "Start Frequ. [Hz]:", 6, 74, 118},
    {432, "ThEis_FStart", Drg, "", 126, 74, 60},
    {437, "ThEis_AmplH", Txt, "Amplitude [mV]:", 6, 92, 118},
    {438, "ThEis_Ampl", Drg, "", 126, 92, 60},
    {439, "ThEis_StepsH", Txt, "Steps per Decade:", 6, 110, 118},
    {440, "ThEis_Steps", Drg, "", 126, 110, 60},
    {441, "ThEis_NwlH", Txt, "Periods below 66 Hz:", 6, 128, 118},
    {442, "ThEis_Nwl", Drg, "", 126, 128, 60},
    {443, "ThEis_NwsH", Txt, "Periods above 66 Hz:", 6, 146, 118},
    {444, "ThEis_Nws", Drg, "", 126, 146, 60},
    {445, "ThEis_Dir", Lst, "", 6, 164, 180},
};

// Selects the wording of the edition: potentiostat titles speak of E, the others of V.
bool Potentiostat() { return StimBase::ProgramKind == StimBase::KindPotentiostat; }

// Supplies the title for the rows whose table entry is nullptr. A new row with a nullptr title
// needs a case here, otherwise it gets an empty title from the default branch.
const char* EditionTitle(int16_t no) {
  const bool pot = Potentiostat();
  switch (no) {
    case 361: return pot ? "Rel. to E-init" : "Rel. to V-membr";
    case 355: return pot ? "E-mon" : "V-mon";
    case 360: return pot ? "E-mean" : "V-mean";
    case 398: return pot ? "Use E-init" : "Use V-membrane";
    default: return "";
  }
}

// Turns a relative row into an absolute one and hands it on. With a base top of 100, a row at 38
// gets top 138. The sums are computed as int, hence the casts back to int16_t.
void Define(DialogRecord& dialog, bool framed, int32_t offset, const MethodRow& r, int16_t left, int16_t top) {
  const char* title = r.title != nullptr ? r.title : EditionTitle(r.no);
  FillMethodTextField(dialog, framed, offset, r.no, r.kind, Strings::CStr::Of(r.name), Strings::CStr::Of(title),
                      static_cast<int16_t>(left + r.left), static_cast<int16_t>(top + r.top), r.width, 14);
}

// Taking the array by reference lets N be deduced, so rows can be added to a table without keeping
// a count anywhere.
template <size_t N>
void DefineAll(DialogRecord& dialog, bool framed, int32_t offset, const MethodRow (&rows)[N], int16_t left,
               int16_t top) {
  for (const MethodRow& r : rows) Define(dialog, framed, offset, r, left, top);
}

// The debug rows follow the model-9/10 amplifier window's debug pane only.
bool DebugMode() { return Amplifier::DebugOn(); }

// Shifts a method number into the dialog's own numbering: kFirstMethodItem lands on offset itself,
// and the distances between items stay the same. Both dialogs can therefore share one set of
// tables, provided each reserves an unbroken range in the same order.
int32_t Translate(int32_t number, int32_t offset) { return number + offset - kFirstMethodItem; }

}  // namespace

// Defines one item under its translated number, then sets the alignment of the fields that show a
// value or a list. The number is a method number, so callers must not translate it beforehand.
void FillMethodTextField(DialogRecord& dialog, bool framed, int32_t offset, int32_t number, uint8_t kind,
                         Strings::CStr name, Strings::CStr title, int16_t left, int16_t top, int16_t width,
                         int16_t height) {
  // The framed form replaces the list, drag and edit kinds by their framed counterparts; texts and
  // check boxes pass through unchanged. This must come before the definition and the switch below,
  // since both use the resulting kind.
  if (framed) {
    if (kind == KindList) kind = KindFramedList;
    if (kind == KindDrag) kind = KindFramedNumber;
    if (kind == KindEditText) kind = KindFramedText;
  }
  const int32_t item = Translate(number, offset);
  // The vertical position handed over is the lower edge, not the top: a row at top 20 with height
  // 14 is passed as 34.
  ModDialogUt::FillTextField(dialog, item, kind, name, false, title, left, static_cast<int16_t>(top + height),
                             width, height);
  // The alignment is written to the record directly, so the item is looked up again after the
  // definition. A missing item or one of kind KindNotKnown is left untouched.
  DialogItem* it = ItemOf(dialog, item);
  if (it == nullptr || it->kind == KindNotKnown) return;
  // Tests the kind after the framed replacement, which is why both the plain and the framed kinds
  // are listed. Titles and check boxes keep the alignment they have.
  switch (kind) {
    case KindFramedText:
    case KindFramedNumber:
    case KindDrag:
    case KindEditText:
    case KindList:
    case KindFramedList: it->alignment = 1; break;
    default: break;
  }
}

// Defines all the panes in one pass at the same base, so their items overlap: 367 and 399 both sit
// at left 6, top 20. Which pane shows is not decided here. The impedance pane is built from the
// top down because its lower rows depend on which optional rows were defined.
void FillMethodTextFields(DialogRecord& dialog, bool framed, int32_t offset, int16_t left, int16_t top) {
  DefineAll(dialog, framed, offset, kSquareWave, left, top);
  DefineAll(dialog, framed, offset, kCyclic, left, top);
  // Read once, so the cyclic-voltammetry and impedance panes agree on the debug rows within one
  // call.
  const bool debug = DebugMode();
  if (debug) Define(dialog, framed, offset, kCVDebug, left, top);
  DefineAll(dialog, framed, offset, kImpedance, left, top);
  // Each missing optional row moves the rows under it up by 18.
  int16_t base = top;
  // Decides only about the two calibration boxes. Each stands beside another item on its row, so
  // their absence never changes base.
  const bool ranges = Amplifier::EIS_GetCurrentRanges() > 0;
  if (debug) {
    Define(dialog, framed, offset, kEISDebug, left, base);
    Define(dialog, framed, offset, kEISTheo, left, base);
    if (ranges) Define(dialog, framed, offset, kEISCalibration, left, base);
  } else {
    // Without debug the row at 132 is missing, so Auto Ranging moves from 150 to 132 below the
    // base top.
    base = static_cast<int16_t>(base - 18);
  }
  // Tested after the debug row because it uses the base already corrected there. The two
  // corrections add up.
  if (StimBase::State.AmplifierKind == 0) {
    Define(dialog, framed, offset, kEISAutoRanging, left, base);
    if (ranges) Define(dialog, framed, offset, kEISCalibTable, left, base);
  } else {
    base = static_cast<int16_t>(base - 18);
  }
  // The total length lands at 172 below top with both optional rows, at 154 with one of them, and
  // at 136 with neither.
  DefineAll(dialog, framed, offset, kEISLast, left, base);
  // Uses 166 instead of top, so this pane does not follow the caller's vertical base: its first
  // list is at 186 whatever top is. The left base still applies.
  DefineAll(dialog, framed, offset, kThales, left, 166);
}

// Starts the list of an item given by its method number. Entries follow through AddMethodList with
// the same number and offset, so that both reach the same item.
void CreateMethodList(DialogRecord& dialog, int32_t offset, int32_t number, Strings::CStr label) {
  ModDialogUt::CreateMenuList(dialog, Translate(number, offset), label);
}

void AddMethodList(DialogRecord& dialog, int32_t offset, int32_t number, Strings::CStr text) {
  ModDialogUt::AddListItem(dialog, Translate(number, offset), text);
}

// Gives each list item of the panes its entries. The numbers must match the Lst rows of the
// tables; a new Lst row needs its entries added here.
void CreateMethodLists(DialogRecord& dialog, int32_t offset) {
  // Creates the list with an empty label, then adds the entries in the order written.
  auto list = [&](int32_t number, std::initializer_list<const char*> entries) {
    CreateMethodList(dialog, offset, number, "");
    for (const char* e : entries) AddMethodList(dialog, offset, number, Strings::CStr::Of(e));
  };
  list(343, {"Compute No Peak", "1 Peak, Auto Bounds", "1 Peak, Given Bounds", "2 Peaks, Given Bounds"});
  CreateMethodList(dialog, offset, 413, "");
  // Builds the entries from the conversion function instead of fixed texts, so the numbers shown
  // agree with what EIS_Method makes of positions 0 to 6. The order of this loop ties an entry to
  // its position.
  for (int32_t position = 0; position <= 6; ++position) {
    char text[32];
    // The cast makes the argument match %d. Five characters of prefix plus at most eleven for a
    // 32-bit number fit the buffer with room to spare.
    std::snprintf(text, sizeof text, "Max. %d", static_cast<int>(MethodCalls::EIS_Method::FreqPerDecade_to_Integer(position)));
    AddMethodList(dialog, offset, 413, Strings::CStr::Of(text));
  }
  // The first entry is worded by edition, in line with the "E-mon" and "V-mon" title of item 355.
  list(417, {Potentiostat() ? "Use E-mon Trace" : "Use V-mon Trace", "Use Theoretical Stimulus"});
  list(394, {"Baseline: Zero", "Baseline: Cursor Intersections"});
  list(430, {"Set Parameters", "Run EIS Measurement"});
  list(445, {"Scan Direction: FStart -> Fmax -> Fmin", "Scan Direction: FStart -> Fmin -> Fmax"});
}

// Passes a number format on unchanged apart from the item number, which is translated as in
// FillMethodTextField. Step and limits are in the stored unit, before factor is applied.
void FillMethodDragField(DialogRecord& dialog, int32_t offset, int32_t number, Strings::CStr unit, uint8_t format,
                         uint8_t valueKind, int16_t width, int16_t digits, double step, double min, double max,
                         double factor, bool relative, uint8_t zero) {
  ModDialogUt::FillDragField(dialog, Translate(number, offset), unit, format, valueKind, width, digits, step, min,
                             max, factor, relative, zero);
}

namespace {

// The classes of the method panes' numbers.
struct DragClass {
  const char* unit;
  uint8_t format;  // 0 integer, 1 fixed point, 3 engineering
  uint8_t valueKind;
  int16_t width, digits;
  // Step, min and max are stored values; factor leads from them to the unit shown. A fraction of
  // 0.5 with factor 100 reads as 50 %.
  double step, min, max, factor;
  bool relative;
  uint8_t zero;
};

// Just below the largest 32-bit float, as the limit is stored.
constexpr double kMaxFloat = 3.402823466385288E38;
// Shared by 17 items across the square-wave and cyclic-voltammetry panes, cursors and increments
// included, so a change of limits here reaches all of them.
constexpr DragClass kPotential{" V", 1, ValueReal, 9, 3, 0.001, -10.24, 10.24, 1, true, 0};
constexpr DragClass kRate{" V/s", 3, ValueReal, 7, 6, 0, -kMaxFloat, kMaxFloat, 1, true, 0};
constexpr DragClass kFreeTime{" s", 3, ValueReal, 7, 6, 0, -kMaxFloat, kMaxFloat, 1, true, 0};
// Differs from kFreeTime only in its step of 0.001 instead of 0.
constexpr DragClass kDuration{" s", 3, ValueReal, 7, 6, 0.001, -kMaxFloat, kMaxFloat, 1, true, 0};
constexpr DragClass kPeriod{" s", 3, ValueReal, 7, 6, 0.001, 0.001, 3600, 1, true, 0};
// The one class with a zero value of 2. Unlike kSweepFrequency, it has practically no upper limit.
constexpr DragClass kWaveFrequency{" Hz", 3, ValueReal, 7, 6, 0, 0.001, kMaxFloat, 1, true, 2};
constexpr DragClass kSweepFrequency{" Hz", 3, ValueReal, 7, 6, 0.001, 0.001, 25000, 1, true, 0};
// Stored as a fraction: a step of 0.01 is 1 %, and the start can reach 98 %. The limit lies a hair
// above 0.98, so a value of exactly 0.98 is within it.
constexpr DragClass kSampleStart{" %", 1, ValueReal, 6, 0, 0.01, 0, 0.9800000000000001, 100, false, 0};
// The end runs from 2 % to 100 %. Its limits are fixed and do not depend on the start entered in
// item 352.
constexpr DragClass kSampleEnd{" %", 1, ValueReal, 6, 0, 0.01, 0.02, 1, 100, false, 0};
// Zero is outside the range for every item of this class, the cycles to skip (416) included.
constexpr DragClass kCount{"", 0, ValueInt32, 9, 0, 1, 1, 32000, 1, false, 0};
constexpr DragClass kSineAmplitude{" V", 1, ValueReal, 9, 3, 0.001, 0.001, 0.2, 1, false, 0};
// The unit is empty because the titles beside these fields already say [Hz].
constexpr DragClass kWorkstationFrequency{"", 3, ValueReal, 9, 6, 0.00001, 0.00001, 8000000, 1, false, 0};
// Stored in volts and shown in millivolts: the step of 0.001 is 1 mV and the limit of 1 is 1000
// mV.
constexpr DragClass kWorkstationAmplitude{" mV", 1, ValueReal, 6, 0, 0.001, 0, 1, 1000, false, 0};
constexpr DragClass kStepsPerDecade{"", 0, ValueInt32, 9, 0, 1, 1, 124, 1, false, 0};
constexpr DragClass kPeriods{"", 0, ValueInt32, 9, 0, 1, 1, 999, 1, false, 0};

// Pairs a method number with its class by pointer. The classes are namespace constants, so the
// pointers stay valid for the whole run.
struct DragRow {
  int16_t no;
  const DragClass* cls;
};

// Holds every Drg row of the pane tables, plus 365, which is a framed number from the start. A new
// Drg row needs an entry here to get its unit, limits and step. The order of the entries has no
// effect as long as no number appears twice.
constexpr DragRow kMethodDrags[] = {
    {344, &kPotential},        {345, &kPotential},        {348, &kPotential},
    {347, &kRate},             {349, &kPeriod},           {350, &kWaveFrequency},
    {351, &kPotential},        {352, &kSampleStart},      {353, &kSampleEnd},
    {365, &kFreeTime},         {363, &kCount},            {340, &kPotential},
    {341, &kPotential},        {337, &kPotential},        {338, &kPotential},
    {378, &kDuration},         {380, &kPotential},        {381, &kRate},
    {384, &kRate},             {382, &kPotential},        {383, &kPotential},
    {385, &kPotential},        {386, &kPotential},        {391, &kCount},
    {387, &kPotential},        {388, &kPotential},        {389, &kPotential},
    {390, &kPotential},        {411, &kSweepFrequency},   {412, &kSweepFrequency},
    {414, &kSineAmplitude},    {415, &kCount},            {416, &kCount},
    {434, &kWorkstationFrequency}, {436, &kWorkstationFrequency}, {432, &kWorkstationFrequency},
    {438, &kWorkstationAmplitude}, {440, &kStepsPerDecade}, {442, &kPeriods},
    {444, &kPeriods},
};

}  // namespace

// Applies the formats to both forms of the panes alike, since framing changes an item's kind but
// not its number. The unnamed second parameter is not used.
void FillMethodDragFields(DialogRecord& dialog, int32_t, int32_t offset) {
  for (const DragRow& r : kMethodDrags) {
    const DragClass& c = *r.cls;
    FillMethodDragField(dialog, offset, r.no, Strings::CStr::Of(c.unit), c.format, c.valueKind, c.width, c.digits,
                        c.step, c.min, c.max, c.factor, c.relative, c.zero);
  }
}

}  // namespace ProtFill
