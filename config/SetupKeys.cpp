/*
 * Lists the keys of the settings file as rows of constant tables, each with its key text, its
 * form, a function that finds the field and, for some, a rule that repairs the value once it is
 * read. A pass takes a table from HeaderKeys, FileOSKey or MainKeys and hands each row the
 * record's base address and the loop entry. A rule sees the same record, so it can use fields read
 * by earlier rows, and some do; such rows must keep their order. TraceEntryCount and TraceEntryAt
 * map the shorter trace tables of older files onto the present ones.
 */
#include "config/SetupKeys.h"

#include <algorithm>

#include "base/Strings.h"
#include "base/Decode.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "records/StimBase.h"

namespace SetupKeys {

namespace {

using Setup::SettingsRecord;

// The cast trusts the caller: kMain must be walked over a whole SettingsRecord, kHeader and
// kFileOS over a SettingsHeader. Nothing in a row tells the two apart, so a wrong pairing would
// read and write at wrong offsets.
SettingsRecord& S(void* base) { return *static_cast<SettingsRecord*>(base); }

// Bits 0 to 3, one for each program kind from 0 to 3. A row for a single edition gives one shifted
// bit instead, such as 1u << 2 for kind 2.
constexpr uint8_t AllKinds = 0x0F;

// A row whose key is the field's name.
#define PLAIN(field, form)                                                                              \
  Key{#field, Form::form, [](void* b, int32_t) -> void* { return &S(b).field; },                        \
      static_cast<int32_t>(sizeof(SettingsRecord::field)), Loop::Fixed, nullptr, AllKinds}
// A row inside a loop: the field is an array indexed by the loop entry.
#define ENTRY(field, form)                                                                              \
  Key{#field, Form::form, [](void* b, int32_t e) -> void* { return &S(b).field[e]; },                   \
      static_cast<int32_t>(sizeof(SettingsRecord::field[0])), Loop::Fixed, nullptr, AllKinds}
#define WITH(row, r) Ruled(row, r)
// The entry count travels in the size member, which in other rows is a field's byte size. For the
// Traces and Values kinds it is the count of the present format; older files hold fewer entries.
#define LOOP(kind, n) Key{nullptr, Form::LoopBegin, nullptr, n, Loop::kind, nullptr, AllKinds}
#define END Key{nullptr, Form::LoopEnd, nullptr, 0, Loop::Fixed, nullptr, AllKinds}

constexpr Key Ruled(Key k, Rule r) {
  k.rule = r;
  return k;
}

// Puts `otherwise` in place of a value outside low..high, and not the nearer bound: with 1, 16 and
// 8, a stored 20 becomes 8 and not 16. Both bounds themselves are accepted.
template <typename T>
void ClampTo(T& v, int32_t low, int32_t high, T otherwise) {
  if (v < low || v > high) v = otherwise;
}

// Read rules.
void BoardNo(void* b, int32_t) {
  if (S(b).ADBoardNo >= 6) S(b).ADBoardNo = 3;
}
// Kinds above 4 become 4, the value SetupFile names NoBoard; Initialize in SetupProcs then sets
// the state's NoBoard flag for it.
void ActiveBoard(void* b, int32_t) {
  if (S(b).ADBoard > 4) S(b).ADBoard = 4;
}
// The oscilloscope divides by the gains of the automatic scaling; a stored 0
// (in a data trace or a trace buffer) would be a division by zero.
void AutoGainNotZero(void* b, int32_t e) {
  if (S(b).AutoGain[e] == 0.0) S(b).AutoGain[e] = 1.0;
}
// A trace kind below 0 is none a trace has (the kinds are 0..11, and a kind
// no trace has names "-"): a damaged line, never kind 0, whose entry would
// take the plain traces of its enumerator's number.
void TcKindRange(void* b, int32_t e) {
  // Entry 0 is the separate field Tc0, and the entries from 1 on are in TcTable one place lower:
  // entry 5 is TcTable[4]. TcEnumeratorRow and TcKindRow use the same split, and the three must
  // agree.
  auto& entry = e == 0 ? S(b).Tc0 : S(b).TcTable[e - 1];
  // The cast gives a byte above 127 its negative value, so 200 is seen as -56 and refused. Values
  // from 0 to 127 pass, including those above 11.
  if (static_cast<int8_t>(entry.Kind) >= 0) return;
  // The field gets a valid kind before the error is raised, because the values read so far stay in
  // use after a read that fails behind the header.
  entry.Kind = 0;
  char key[16] = "TcKind";
  // The number the key carries: older files number the trace buffers on
  // from the short table's 17 entries.
  const bool older = TextFile::IndexBase == 1;
  // The reverse of TraceEntryAt for older files. Entry 35 is at position 35 - 33 + 17 = 19, and
  // with index base 1 the message names "TcKind20", the number that stands in the file.
  const int32_t position = older && e >= 33 ? e - 33 + 17 : e;
  Decode::Integer(position + TextFile::IndexBase, Strings::Str(key, sizeof key), 0);
  TextFile::EncodingError(Strings::CStr(key, sizeof key));
}
// Checks two fields at once. It is attached to AmplProtocols, the row right after FixedProtocols,
// so both hold their stored values when it runs; on the earlier row, the read that follows would
// overwrite AmplProtocols again. Here the nearer bound is taken: FixedProtocols 50 becomes 39 and
// -5 becomes -1, while AmplProtocols stays within 0..24, the number of AmplProtName entries in
// kMain.
void ProtocolCounts(void* b, int32_t) {
  auto& s = S(b);
  if (s.FixedProtocols > 39) s.FixedProtocols = 39;
  if (s.FixedProtocols < -1) s.FixedProtocols = -1;
  if (s.AmplProtocols > 24) s.AmplProtocols = 24;
  if (s.AmplProtocols < 0) s.AmplProtocols = 0;
}
// An empty stored name gets the numbered default that InitSettings also gives: entry 0 becomes
// "Value-1". The digits are appended to the text already in `name`, so the assignment must come
// first.
void EmptyValueName(void* b, int32_t e) {
  Strings::Str name(S(b).ValueName[e], 32);
  if (Strings::Length(name) == 0) {
    Strings::Assign(name, "Value-");
    Decode::Integer(e + 1, name, 0);
  }
}
// Attached to IncludeAnaHeaders, which stands behind WindowSwitch in kMain: the whole byte array
// has been read by then, so the two bytes set here are not overwritten. The version comes from the
// record's own header, which must be filled before the main keys are walked.
void OldWindowSwitch(void* b, int32_t) {
  if (Setup::LayoutVersion(S(b).Header) <= 937) {
    S(b).WindowSwitch[79] = 0;
    S(b).WindowSwitch[78] = 3;
  }
}
// A channel or bit number the interface does not have is a damaged line:
// the pass stops with the key's encoding error and the field keeps its
// default, never a number taken in its place (which would drive DA-0 or
// digital line 0 without a word).
void ChannelRange(int16_t& v, int32_t high, int16_t otherwise, const char* key) {
  // Both ends are valid, so `high` is the last channel and not the count; that is why callers pass
  // DacChannels - 1 or AdcChannels - 1. A stored -1 is refused as well and has no meaning of its
  // own.
  if (v >= 0 && v <= high) return;
  // The read has already written the bad number over the default, so the default is put back by
  // hand before the error is raised.
  v = otherwise;
  TextFile::EncodingError(Strings::CStr::Z(key));
}
void HoldOutRange(void* b, int32_t) { ChannelRange(S(b).HoldOut, Setup::DacChannels - 1, 0, "HoldOut"); }
void CurrentInRange(void* b, int32_t) { ChannelRange(S(b).CurrentIn, Setup::AdcChannels - 1, 0, "CurrentIn"); }
void VoltageInRange(void* b, int32_t) { ChannelRange(S(b).VoltageIn, Setup::AdcChannels - 1, 1, "VoltageIn"); }
void TrigChannelRange(void* b, int32_t) { ChannelRange(S(b).TestTrigChannel, 15, 0, "TestTrigChannel"); }
void TrigBitRange(void* b, int32_t) { ChannelRange(S(b).TestTrigBit, 15, 0, "TestTrigBit"); }
// Amplifier boards (1..8, 0 read as 1 by the load's repairs), the boards of
// a second rack (0..4) and selector positions (0..16) beyond any rig are
// damaged lines, never the nearest count (which would initialise boards
// the rig does not have).
void CountRange(int16_t& v, int32_t low, int32_t high, int16_t otherwise, const char* key) {
  if (v >= low && v <= high) return;
  v = otherwise;
  TextFile::EncodingError(Strings::CStr::Z(key));
}
void AmplBoardsRange(void* b, int32_t) { CountRange(S(b).AmplBoards, 0, 8, 1, "AmplBoards"); }
void AmplBoard2Range(void* b, int32_t) { CountRange(S(b).AmplBoard2, 0, 4, 0, "AmplBoard2"); }
void ProbesRange(void* b, int32_t) { CountRange(S(b).Probes, 0, 16, 0, "Probes"); }
// Modes 0 to 3 are kept and anything larger becomes 0. Unlike the range checks above, this one
// raises no error, so the keys behind it are still read.
void SoundModeRange(void* b, int32_t) {
  if (S(b).SoundMode > 3) S(b).SoundMode = 0;
}
// This and the next three rules replace a bad display setting and let the pass go on. The
// fallbacks 8, 16, 4 and 32 are the values InitSettings sets, so a change of those defaults
// belongs here too.
void TimerDigitsRange(void* b, int32_t) { ClampTo<int16_t>(S(b).TimerDigits, 1, 16, 8); }
void ShownTracesRange(void* b, int32_t) { ClampTo<int16_t>(S(b).ShownTraces, 1, 32, 16); }
void ShownValuesRange(void* b, int32_t) { ClampTo<int16_t>(S(b).ShownValues, 0, 32, 4); }
void ShownListValuesRange(void* b, int32_t) { ClampTo<int16_t>(S(b).ShownListValues, 1, 32, 32); }
// Kind 3 ends with false and kinds 0 and 1 with true, whatever the field held; kind 2 keeps its
// value. InitWindowsPos in SetupProcs sets the same values for kinds 0, 1 and 3 as defaults.
void PgfLeaksByKind(void* b, int32_t) {
  if (StimBase::ProgramKind == 3) S(b).ShowPgfLeaks = false;
  else if (StimBase::ProgramKind != 2) S(b).ShowPgfLeaks = true;
}

// ENTRY cannot express this row, since the loop entries are spread over Tc0 and TcTable. The
// address function picks the field by entry, and the size is given by hand as the 2 bytes of an
// int16_t.
Key TcEnumeratorRow() {
  return Key{"TcEnumerator", Form::Int16,
             [](void* b, int32_t e) -> void* { return e == 0 ? &S(b).Tc0.Enumerator : &S(b).TcTable[e - 1].Enumerator; },
             2, Loop::Fixed, nullptr, AllKinds};
}
Key TcKindRow() {
  return Key{"TcKind", Form::Int8,
             [](void* b, int32_t e) -> void* { return e == 0 ? &S(b).Tc0.Kind : &S(b).TcTable[e - 1].Kind; }, 1,
             Loop::Fixed, TcKindRange, AllKinds};
}
// The loop numbers this row 1 to 9, and the separate field UserParam10 follows with its own row,
// so the file shows one unbroken series from "UserParam1" to "UserParam10".
Key UserParamRow() {
  return Key{"UserParam", Form::Param, [](void* b, int32_t e) -> void* { return &S(b).UserParam[e]; },
             static_cast<int32_t>(sizeof(Setup::ParamDescriptor)), Loop::Fixed, nullptr, AllKinds};
}

// The header rows address a SettingsHeader, so that a file's header can be
// checked into a record of its own.
#define HDR(field, form)                                                                                \
  Key{#field, Form::form, [](void* b, int32_t) -> void* { return &static_cast<Setup::SettingsHeader*>(b)->field; }, \
      static_cast<int32_t>(sizeof(Setup::SettingsHeader::field)), Loop::Fixed, nullptr, AllKinds}
// These rows have to be read before the main section, because the file version among them decides
// the index base and the table lengths used for the keys behind.
const Key kHeader[] = {
    HDR(CONFIGURATION, Name), HDR(FileVersion, Int32), HDR(NextMBBufferSize, Int32), HDR(IsLittleEndian, Bool),
    HDR(NeverStored, Bool),
};
const Key kFileOS[] = {HDR(FileOS, Int8)};
#undef HDR

// The order of the rows is the order of the lines in a written file. Reading looks keys up by
// name, but ProtocolCounts and OldWindowSwitch count on rows above their own, so those rows may
// not move behind them. For most rows the key text is the field's name, which makes renaming a
// field a change of the file format. A new row also needs a default in InitSettings, because a
// file without the key leaves the field as it was.
const Key kMain[] = {
    // Limits and quitting.
    WITH(PLAIN(ShownTraces, Int16), ShownTracesRange), PLAIN(MaxStimTraces, UInt8),
    PLAIN(NextMaxSamplePoints, Int32), PLAIN(NextMaxStimPoints, Int32), PLAIN(MaxFileBytes, Int32),
    PLAIN(StoreOnExit, Bool), PLAIN(VerifyExit, Bool), PLAIN(BreakStore, Bool),
    // Colours.
    PLAIN(HardRGB, Color), PLAIN(BackRGB, Color), PLAIN(TextRGB, Color), PLAIN(TextLowRGB, Color),
    PLAIN(ButtonRGB, Color), PLAIN(SwitchOnRGB, Color), PLAIN(SwitchOffRGB, Color), PLAIN(WBackRGB, Color),
    PLAIN(TermWBackRGB, Color), PLAIN(OsciBackRGB, Color), PLAIN(TreeIconRGB, Color), PLAIN(TreeSelectRGB, Color),
    PLAIN(TreeLineRGB, Color),
    LOOP(Traces, Setup::TraceEntries), ENTRY(TraceRGB, Color), ENTRY(DimmedTraceRGB, Color), END,
    PLAIN(GridRGB, Color), PLAIN(FitRGB, Color),
    // Window descriptors and fonts.
    PLAIN(FrameWDescr, FrameWDescr), PLAIN(NotebookWDescr, WDescr), PLAIN(DialogFont, Int16),
    PLAIN(DialogFontSize, Int16),
    // Window positions.
    PLAIN(OsciLeft, Int16), PLAIN(OsciTop, WindowTop), PLAIN(OsciWidth, Int16), PLAIN(OsciHeight, Int16),
    PLAIN(OsciShow, Bool),
    PLAIN(CtrlLeft, Int16), PLAIN(CtrlTop, WindowTop), PLAIN(CtrlWidth, Int16), PLAIN(CtrlHeight, Int16),
    PLAIN(CtrlShow, Bool),
    PLAIN(ProtLeft, Int16), PLAIN(ProtTop, WindowTop), PLAIN(ProtWidth, Int16), PLAIN(ProtHeight, Int16),
    PLAIN(ProtListFont, Int16), PLAIN(ProtListFontSize, Int16), PLAIN(ProtShow, Bool),
    PLAIN(MarkerLeft, Int16), PLAIN(MarkerTop, WindowTop), PLAIN(MarkerShow, Bool),
    PLAIN(SolChangerLeft, Int16), PLAIN(SolChangerTop, WindowTop), PLAIN(SolChangerShow, Bool),
    PLAIN(PgfLeft, Int16), PLAIN(PgfTop, WindowTop), PLAIN(PgfShow, Bool), PLAIN(PgfViewKind, Int8),
    PLAIN(SetupLeft, Int16), PLAIN(SetupTop, WindowTop),
    PLAIN(OnlineLeft, Int16), PLAIN(OnlineTop, WindowTop), PLAIN(OnlineFont, Int16), PLAIN(OnlineFontSize, Int16),
    PLAIN(OnlineShow, Bool),
    PLAIN(Graph1Left, Int16), PLAIN(Graph1Top, WindowTop), PLAIN(Graph1Width, Int16), PLAIN(Graph1Height, Int16),
    PLAIN(Graph1Show, Bool),
    PLAIN(Graph2Left, Int16), PLAIN(Graph2Top, WindowTop), PLAIN(Graph2Width, Int16), PLAIN(Graph2Height, Int16),
    PLAIN(Graph2Show, Bool),
    PLAIN(IconLeft, Int16), PLAIN(IconTop, WindowTop), PLAIN(IconWidth, Int16), PLAIN(IconHeight, Int16),
    PLAIN(IconShow, Bool),
    PLAIN(ShowParamLeft, Int16), PLAIN(ShowParamTop, WindowTop), PLAIN(ShowParamShow, Bool),
    PLAIN(IOParamLeft, Int16), PLAIN(IOParamTop, WindowTop), PLAIN(IOParamShow, Bool),
    PLAIN(CalculatorLeft, Int16), PLAIN(CalculatorTop, WindowTop), PLAIN(CalculatorWidth, Int16),
    PLAIN(CalculatorShow, Bool),
    PLAIN(ParserLeft, Int16), PLAIN(ParserTop, WindowTop), PLAIN(ParserWidth, Int16),
    PLAIN(ShowLevel, UInt8),
    PLAIN(TreeLeft, Int16), PLAIN(TreeTop, WindowTop), PLAIN(TreeWidth, Int16), PLAIN(TreeHeight, Int16),
    PLAIN(TreeFont, Int16), PLAIN(TreeFontSize, Int16), PLAIN(TreeShow, Bool),
    PLAIN(HighShow, UInt8), PLAIN(LowShow, UInt8), PLAIN(Tracing, UInt8),
    PLAIN(LockInLeft, Int16), PLAIN(LockInTop, WindowTop), PLAIN(LockInShow, Bool),
    PLAIN(ChirpLeft, Int16), PLAIN(ChirpTop, WindowTop), PLAIN(ChirpShow, Bool),
    PLAIN(PhotoLeft, Int16), PLAIN(PhotoTop, WindowTop), PLAIN(PhotoWidth, Int16), PLAIN(PhotoHeight, Int16),
    PLAIN(PhotoShow, Bool),
    PLAIN(AmplLeft, Int16), PLAIN(AmplTop, WindowTop), PLAIN(AmplWidth, Int16), PLAIN(AmplHeight, Int16),
    PLAIN(AmplShow, Bool),
    // Amplifier and acquisition hardware.
    PLAIN(HideCompItems, Bool), PLAIN(HideChargeItems, Bool), PLAIN(HideDensityItems, Bool),
    PLAIN(AmplVersion, Char), PLAIN(ActiveAmpl, Amplifier), PLAIN(OldAmpl, Amplifier),
    WITH(PLAIN(ADBoard, ADBoard), ActiveBoard), WITH(PLAIN(ADBoardNo, UInt8), BoardNo),
    WITH(PLAIN(AmplBoards, Int16), AmplBoardsRange), WITH(PLAIN(AmplBoard2, Int16), AmplBoard2Range),
    PLAIN(OldBoards, Int16), PLAIN(OldBoards2, Int16), PLAIN(Qor10Quadro, Bool),
    WITH(PLAIN(Probes, Int16), ProbesRange), PLAIN(MultiChannels, Int16), PLAIN(AdcInputRanges, Bytes),
    PLAIN(Elec3Mode, Bool), PLAIN(AutoFilter, Bool), PLAIN(ZapOnCellOnly, Bool), PLAIN(ZapDur, Real),
    PLAIN(ZapAmpl, Real), PLAIN(LockInOn, Bool), PLAIN(SpectroscopyOn, Bool), PLAIN(UseBundle, Bool),
    PLAIN(NextExpNumber, Int32), WITH(PLAIN(HoldOut, Int16), HoldOutRange),
    WITH(PLAIN(CurrentIn, Int16), CurrentInRange), WITH(PLAIN(VoltageIn, Int16), VoltageInRange),
    PLAIN(WindowScaling, Real), PLAIN(VCStimScale, Real), PLAIN(CCStimScale, Real), PLAIN(VmonInScale, Real),
    // Test dovur and amplifier state.
    PLAIN(VCAmplitude, Real), PLAIN(CCAmplitude, Real), PLAIN(VCDuration, Real), PLAIN(CCDuration, Real),
    PLAIN(VCTestDovur, Int8), PLAIN(CCTestDovur, Int8), PLAIN(TestFilterFactor, Real), PLAIN(TestAmplitude, Real),
    PLAIN(TestVScale, Real), PLAIN(TestVOffset, Real), PLAIN(TestTrigAmplitude, Real),
    WITH(PLAIN(TestTrigChannel, Int16), TrigChannelRange), WITH(PLAIN(TestTrigBit, Int16), TrigBitRange),
    PLAIN(TestTrigMode, Int8), PLAIN(TestTrace, Int8), PLAIN(OldTestDovurMode, Int8), PLAIN(TestNoise, Bool),
    PLAIN(TestScalingEnabled, Bool), PLAIN(TestOverlay, Bool), PLAIN(OneDigBit, Bool), PLAIN(LastQ9, Char),
    PLAIN(WasQor9N, Bool), PLAIN(BackgroundEnabled, Bool),
    // Options of display, Notebook and files.
    PLAIN(ScientUnits, Bool), PLAIN(TermIOClear, Bool), PLAIN(TermWasVisible, Bool), PLAIN(AskForData, Bool),
    PLAIN(FileFlush, Int8), PLAIN(NotebookAutoStore, Bool), PLAIN(GrayBackTrace, Bool), PLAIN(AutoShow, Bool),
    PLAIN(ZeroLine, Bool), PLAIN(FreezeZeroLine, Bool), PLAIN(OverlayTraces, Bool), PLAIN(OverlaySweeps, Bool),
    PLAIN(OverlayAll, Bool), PLAIN(OverlayPages, Bool), PLAIN(ExportTime, Int8), PLAIN(ShowLeak, Bool),
    PLAIN(SubtractLeak, Bool), PLAIN(SubtractZero, Bool), PLAIN(AutoYScaling, Bool), PLAIN(ShowTreeInfo, Bool),
    PLAIN(WriteEvents, Bool), PLAIN(FixedXWidth, Bool), PLAIN(FixedYScale, Bool), PLAIN(SubRefSeries, Bool),
    PLAIN(SubTBuffers, Bool), PLAIN(SECM, Bool), PLAIN(NotebookLength, Int32),
    // Export and labeling.
    PLAIN(ASCIISeparator, Separator), PLAIN(ASCIIHeaders, Bool), PLAIN(LineEndMode, UInt8),
    PLAIN(ExportTarget, Int8) /* kept as stored: a format no writer knows runs none */,
    PLAIN(ExportSweep, Bool), PLAIN(ExportOnline, Int8),
    PLAIN(ExportStimulus, Bool), PLAIN(IgorOS, Int8), PLAIN(IgorGraph, Bool), PLAIN(IgorMode, Int8),
    PLAIN(IgorLayout, Bool), PLAIN(IgorOneGraph, Bool), PLAIN(ExpTrace1, Int16), PLAIN(ExpTrace2, Int16),
    PLAIN(PgfPictMode, Int8), PLAIN(PgfGridMode, Int8), PLAIN(GridMode, Int8), PLAIN(GridXdigits, Int16),
    PLAIN(GridYdigits, Int16), PLAIN(NotebookDigits, Int16), WITH(PLAIN(TimerDigits, Int16), TimerDigitsRange),
    PLAIN(Graph3D, Set16), PLAIN(GraphdX, Real), PLAIN(GraphdY, Real),
    // Display range and per-trace display.
    PLAIN(StartTime, Real), PLAIN(EndTime, Real), PLAIN(FixedXmin, Real), PLAIN(FixedXmax, Real),
    LOOP(Traces, Setup::TraceEntries), ENTRY(FixedYmin, Real), ENTRY(FixedYmax, Real), ENTRY(DispGain, Real),
    ENTRY(DispOffset, Real), WITH(ENTRY(AutoGain, Real), AutoGainNotZero), ENTRY(AutoOffset, Real),
    ENTRY(DigBandwidth, Real), ENTRY(DrawKind, Set16), TcEnumeratorRow(), TcKindRow(), END,
    LOOP(Fixed, 4), ENTRY(TBufScale, Int8), END,
    // Analysis and remote control.
    PLAIN(OnlineSweeps, Int32), PLAIN(OnlineResults, Int32), PLAIN(OnlineExtend, Bool), PLAIN(OnlineMaxSwp, Int32),
    PLAIN(ActiveMethodIndex, Int16), PLAIN(MethodScrollOffset, Int16), PLAIN(BatchCommKind, Int8),
    PLAIN(BatchCommAddresses, UInt8), PLAIN(BatchCommTarget, UInt8), PLAIN(BatchCommNoWrite, Bool),
    PLAIN(BatchCommSync, Bool), PLAIN(BatchCommPolling, Bool),
    // Paths.
    PLAIN(CommonPath, Path), PLAIN(DataFile, Path), PLAIN(PgfFile, Path), PLAIN(OnlineFile, Path),
    PLAIN(ProtocolFile, Path), PLAIN(BatchCommPath, Path), PLAIN(EquationsFile, Path), PLAIN(DiaFilesPath, Path),
    PLAIN(TempPath, Path),
    // I/O Control window, Control window, extensions and serial port.
    PLAIN(ShowAdcs, Set16), PLAIN(ShowDigIn, Bool), PLAIN(ShowDigOut, Bool), PLAIN(HideCtrlPGF, Bool),
    PLAIN(HideCtrlProt, Bool), PLAIN(ShowAmplState, Bool), PLAIN(ShowCapTrack, Bool), PLAIN(ShowCSlow2, Bool),
    PLAIN(FixedProtocols, Int16), WITH(PLAIN(AmplProtocols, Int16), ProtocolCounts),
    WITH(PLAIN(ShownValues, Int16), ShownValuesRange), WITH(PLAIN(ShownListValues, Int16), ShownListValuesRange),
    PLAIN(ShowDacs, Bool), PLAIN(PhotoKind, Int8), PLAIN(ImagingKind, Int8), PLAIN(Pallix, Bool),
    PLAIN(Zu618SwitchModeZu, Int8), PLAIN(Zu618SwitchModeQOR, Int8), PLAIN(SerialOn, UInt8),
    PLAIN(SerialWrite, Bool), PLAIN(SerialString, Text),
    Key{nullptr, Form::Serial, nullptr, 0, Loop::Fixed, nullptr, AllKinds},
    // Scaling.
    LOOP(FromOne, Setup::DacChannels), ENTRY(DacTheo, Dac), END,
    LOOP(FromOne, Setup::AdcChannels), ENTRY(AdcTheo, Param), END,
    PLAIN(IGain, Param), PLAIN(CSlow, Param), PLAIN(RSeries, Param), PLAIN(GLeak, Param),
    PLAIN(CellPotential, Param), PLAIN(Temperature, Param), PLAIN(RsValue, Param), PLAIN(PipettePressure, Param),
    PLAIN(RMSNoise, Param), PLAIN(PipetteResistance, Param), PLAIN(SealResistance, Param), PLAIN(Bandwidth, Param),
    PLAIN(LockInExtPhase, Param),
    LOOP(FromOne, 9), UserParamRow(), END, PLAIN(UserParam10, Param),
    // Miscellaneous.
    PLAIN(Username, Text), PLAIN(PrinterParams, Printer), PLAIN(GraphsPerPage, Int16),
    LOOP(Fixed, 8), ENTRY(TestSeries, Text), END,
    PLAIN(StartProtocol, Text), PLAIN(NameDescr, Text), PLAIN(AutoName, Bool),
    LOOP(Values, Setup::UserValues), ENTRY(Value, AnyReal), END,
    LOOP(Values, Setup::UserValues), WITH(ENTRY(ValueName, Text), EmptyValueName), END,
    PLAIN(SolLeft, Int16), PLAIN(SolTop, WindowTop), PLAIN(ShowSol, Int8), PLAIN(SolBaseOn, Bool),
    PLAIN(SolBaseFile, Text), WITH(PLAIN(SoundMode, UInt8), SoundModeRange),
    LOOP(Fixed, 8), ENTRY(IntSols, Int32), ENTRY(ExtSols, Int32), END,
    PLAIN(AmplWindMode, UInt8), PLAIN(ClearComment, Bool), PLAIN(WipeAtStart, Bool), PLAIN(TBufFullTrace, Bool),
    PLAIN(MinWaitTime, Real), PLAIN(ScrollRate, Real), PLAIN(WindowSwitch, Bytes), PLAIN(OnlineControl, Int8),
    PLAIN(CompressVectors, Bool), WITH(PLAIN(IncludeAnaHeaders, Bool), OldWindowSwitch),
    LOOP(Fixed, 24), ENTRY(AmplProtName, Text), END,
    LOOP(Fixed, 4), ENTRY(TBufEquation, Text), END,
    LOOP(Fixed, 4), ENTRY(TBufFactor, Real), ENTRY(TBufOffset, Real), END,
    // Only the potentiostat edition stores it; the others set it by their kind.
    Key{"ShowPgfLeaks", Form::Bool, [](void* b, int32_t) -> void* { return &S(b).ShowPgfLeaks; }, 1, Loop::Fixed,
        PgfLeaksByKind, 1u << 2},
};

#undef PLAIN
#undef ENTRY
#undef WITH
#undef LOOP
#undef END

}  // namespace

// The tables are static constants, so the returned pointers stay valid for the whole run and the
// caller frees nothing.
Table HeaderKeys() { return {kHeader, static_cast<int32_t>(std::size(kHeader))}; }
Table FileOSKey() { return {kFileOS, 1}; }
Table MainKeys() { return {kMain, static_cast<int32_t>(std::size(kMain))}; }

int32_t TraceEntryCount(bool oldFile) { return oldFile ? 21 : Setup::TraceEntries; }

int32_t TraceEntryAt(bool oldFile, int32_t position) {
  if (!oldFile) return position;
  // Positions 0..16 are the entries of the same number and 17..20 jump to 33..36: position 19
  // gives 33 + 2 = 35. Entries 17..32 are not visited and keep their defaults.
  return position < 17 ? position : 33 + (position - 17);
}

}  // namespace SetupKeys
