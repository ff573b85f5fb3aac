// The event line notation: the common frame of every line, the tokenizer,
// and each event kind written and read back.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "records/StimBase.h"
#include "analysis/OnlineBase.h"
#include "config/Setup.h"
#include "shell/WindowSwitch.h"
#include "tests/protocols/ProtocolFixture.h"

namespace {

using namespace ProtBase;
using prottest::ProtocolTest;

// The file-form prefix: the keyword padded to 32 columns and a delay field.
std::string NoteLine(const std::string& keyword, const std::string& delay = " 0.000s") {
  // The delay argument brings its own sign blank, so " 0.000s" and not "0.000s" is what the file
  // form needs. "Beep" gives 4 letters, 28 blanks and " ( 0.000s)", 42 columns in all.
  std::string s = keyword;
  // resize cuts as well as pads: a keyword longer than 32 characters would lose its end here
  // without a message. The keywords passed in this file are all shorter.
  s.resize(32, ' ');
  return s + " (" + delay + ")";
}

// The suite adds nothing to ProtocolTest and only gives the tests their name. What the tests must
// keep in mind is the running block level, "level": reading an IF or REPEAT raises it, the
// matching end lowers it, and an event read takes it as its own Level. A test that reads unrelated
// lines therefore sets it back to 0 between them.
class Notation : public ProtocolTest {};

// Goes both ways for each name: text to kind number, then kind number back to text. The second
// step gives the canonical keyword and not the spelling that came in, so "sweepmark" comes back as
// "SweepLabel".
TEST_F(Notation, KeywordsMapBothWaysIgnoringCase) {
  // The rows cover an older name for a kind (SweepMark), a change of letter case, and names that
  // must not match: "GOT" shows that the start of a keyword is not enough, "Sweeps" that extra
  // letters are not ignored, and "" that an empty name is Invalid and not the first entry.
  struct Case {
    const char* name;
    uint8_t kind;
    const char* keyword;
  } cases[] = {
      {"SweepMark", SweepLabel, "SweepLabel"}, {"sweepmark", SweepLabel, "SweepLabel"},
      {"SWEEPLABEL", SweepLabel, "SweepLabel"}, {"goto", Goto, "GOTO"},
      {"Goto_Mark", GotoMark, "GOTO_MARK"},   {";", Comment, ";"},
      {"thales_eis", ThalesEIS, "Thales_EIS"}, {"Sweeps", Invalid, "Invalid"},
      {"GOT", Invalid, "Invalid"},             {"", Invalid, "Invalid"},
  };
  for (const Case& c : cases) {
    // A new zeroed record per row keeps the kind of the row before from passing for a result of
    // this one.
    EventRecord e{};
    Strings::Assign(e.KindName, Strings::CStr::Z(c.name));
    ProtASCII::StringToEvent(e);
    EXPECT_EQ(e.Kind, c.kind) << c.name;
    // StringToEvent sets the kind only. Callers can still show or store the name as typed, and it
    // stays so until EventToString overwrites it in the next step.
    EXPECT_STREQ(e.KindName, c.name) << "the name is left as it was";
    ProtASCII::EventToString(e);
    EXPECT_STREQ(e.KindName, c.keyword);
  }
  EventRecord e{};
  // A kind number that has no keyword, as a damaged record may hold, must also give a printable
  // name. 77 comes out as "Invalid".
  e.Kind = 77;
  ProtASCII::EventToString(e);
  EXPECT_STREQ(e.KindName, "Invalid");
}

// A plain TEST, as the table is looked up by number alone and needs no protocol tree.
TEST(ProtocolKinds, BlockingKindsFollowTheTable) {
  // Only the kinds that do not block are listed; any other number below KindCount is expected to
  // block. A kind added to the table later thus counts as blocking here until its number is
  // entered in this list, and the test fails if the table says otherwise.
  const std::vector<int> nonBlocking = {0, 1, 4, 5, 6, 8, 9, 10, 13, 17, 18, 19, 20, 21, 22,
                                        24, 25, 26, 27, 28, 29, 30, 31, 34, 37, 49};
  // The counter is an int so that it compares with the list's elements and prints as a number in a
  // failure message; a uint8_t would print as a character.
  for (int kind = 0; kind < KindCount; ++kind) {
    const bool expected = std::find(nonBlocking.begin(), nonBlocking.end(), kind) == nonBlocking.end();
    EXPECT_EQ(IsBlocking(static_cast<uint8_t>(kind)), expected) << kind;
  }
}

// Every line below is in the file form the writer produces; reading it and
// writing the event again gives the same line.
TEST_F(Notation, EveryKindOfTheseGroupsRoundTrips) {
  // The highest output number, not their count: 15 means outputs 0 to 15, which is why the
  // SetAllDig line below has 16 digits. With another value the writer would give another number of
  // digits and the round trip would fail.
  StimBase::State.MaxDigitalOut = 15;
  // Sets how many digits the Tr() mask of a SetOsci line has. The lines below have four, as in
  // Tr(Y)=0011.
  Setup::Settings.ShownTraces = 4;
  // Switch lines name a window, and names are looked up among the targets registered here. Both
  // targets must stand before the first Switch line is read, since an unknown name would turn into
  // "Control" and the "Oscilloscope" line would not come back the same.
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "Control", nullptr, &WindowSwitch::ToTarget);
  WindowSwitch::SetSwitchProc(1, "Oscilloscope", nullptr, &WindowSwitch::ToTarget);
  // Each entry must be exactly what the writer produces, down to blanks such as the one after ">"
  // that holds the place of a sign. Texts of 31 and 127 characters are the longest their fields
  // take; one character more is refused in other tests. \xB5 is the micro sign as a single byte.
  // Lines that leave out parts check that the reader's default and the writer's rule for leaving
  // out agree, as with Cycles, which is written only for some values.
  const std::vector<std::string> lines = {
      NoteLine("Empty"),
      NoteLine("Acquire") + ": ",
      NoteLine("Acquire") + ": Rmemb=ON, Write=OFF, Wipe=ON, MinWait= 100.0ms, ",
      NoteLine("Acquire") + ": Rmemb=OFF, MinWait= 2.000s, ",
      NoteLine("Series") + ": avg=4,adjust,\"IV\",BreakKeys=\"a,F1\",\"label\",\"a comment, with \"quotes\"\"",
      NoteLine("Sweep") + ": \"IV\",\"\",\"\"",
      NoteLine("Sweep", " 500.0ms") + ": \"" + std::string(31, 'n') + "\",\"\",\"" + std::string(79, 'c') + "\"",
      NoteLine("Wait") + ": rel  2.000s",
      NoteLine("Wait") + ": abs  12.50s",
      NoteLine("Wait") + ": Icon",
      NoteLine("Wait") + ": AnyKey",
      NoteLine("Wait") + ": Key = \"a\"",
      NoteLine("Wait") + ": Key = F1",
      NoteLine("Wait") + ": Alert= \"Change the solution\"",
      NoteLine("Beep", " 1.000ms"),
      NoteLine("ClearKey"),
      NoteLine("#Beep").substr(0, 32) + " ( 0.000s)",
      NoteLine("SweepLabel") + ": selected \"mark\"",
      NoteLine("SweepLabel") + ": \"next\"",
      NoteLine("SweepLabel") + ": UNDEFINED",
      NoteLine("Command") + ": \"E \"Pulse\" 1\"",
      NoteLine("Command") + ": UNDEFINED",
      ";  a comment, kept as it is",
      NoteLine("REPEAT") + ": 3 x 0.000s",
      NoteLine("REPEAT") + ": 10 x 1.000s, inc. 500.0ms",
      NoteLine("REPEAT") + ": inf 2.000s",
      NoteLine("REPEAT") + ": sweeps 0.000s, inc.-1.000ms",
      NoteLine("REPEAT") + ": Owner=EIS",
      NoteLine("BREAK") + ": protocol",
      NoteLine("BREAK") + ": repeat",
      NoteLine("BREAK") + ": if",
      NoteLine("GOTO") + ": \"here\"",
      NoteLine("GOTO_MARK") + ": \"here\"",
      NoteLine("GOTO") + ": UNDEFINED",
      NoteLine("Chain") + ": \"Other\", return",
      NoteLine("Chain") + ": \"Other\"",
      NoteLine("Chain") + ": UNDEFINED",
      NoteLine("ELSE"),
      NoteLine("Invalid"),
      NoteLine("IF") + ": AD-0 >  1.0000",
      NoteLine("IF") + ": ABS( AD-2 ) >  1.0000",
      NoteLine("IF") + ": ABS( Value-2 ) < Analysis-4",
      NoteLine("IF") + ": AD-1 = Value-3 +/- 500.00m",
      NoteLine("IF") + ": Dig-3 =  1.0000",
      NoteLine("IF") + ": Key = \"k\"",
      NoteLine("IF") + ": Key = none",
      NoteLine("IF") + ": Break \"Stop 'now'\" \"Break\" \"Go on\"",
      NoteLine("ELSIF") + ": SeriesName contains not \"IV\"",
      NoteLine("ELSIF") + ": BatchComm contains \"\"",
      NoteLine("ELSIF") + ": SerialComm contains \"OK\"",
      NoteLine("IF") + ": Analysis-1 <  2.0000",
      NoteLine("IF") + ": C-slow MOD  2.0000",
      NoteLine("IF") + ": Icon \"Run\" = Value-1",
      NoteLine("IF") + ": RepeatCount <>  3.0000 +/- 1.0000",
      NoteLine("IF") + ": SweepCount invalid",
      NoteLine("IF") + ": LastSweep",
      NoteLine("IF") + ": Aborted",
      NoteLine("IF") + ": SelectionFailed",
      NoteLine("IF") + ": Overflow",
      NoteLine("IF") + ": TRUE",
      NoteLine("IF") + ": FALSE",
      NoteLine("Value") + ": Value-3 =  1.0000",
      NoteLine("Value") + ": User-10 MOD  3.0000",
      NoteLine("Value") + ": User-1 DIV  2.0000, copy to \"B Holding\"",
      NoteLine("Value") + ": Value-3 MUL  Analysis-2",
      NoteLine("Value") + ": Value-1 INC  Value-32, add to UNDEFINED",
      NoteLine("Value") + ": Value-2 DEC  R-series",
      NoteLine("Value") + ": Value-2 = \"C Gain\"",
      NoteLine("Value") + ": Value-2 DIV UNDEFINED, copy to \"x\"",
      NoteLine("Value") + ": Value-3 multiply to \"C Gain\"",
      NoteLine("Value") + ": Value-3 keep",
      NoteLine("Value") + ": Value-4 = equation: \"2*Value-1\"",
      NoteLine("Value") + ": Value-4 = Input, title=\"Holding?\"",
      NoteLine("Value") + ": Value-4 = Input",
      NoteLine("Value") + ": Value-4 = BatchCommValue",
      NoteLine("SetDAC") + ": DA-1 = -70.000mV",
      NoteLine("SetDAC") + ": DA-0 MUL  1.5000V, scaled",
      NoteLine("SetDAC") + ": DA-2, scaled",
      NoteLine("SetDAC") + ": DA-2",
      NoteLine("SetDAC") + ": DA-1 DEC  Value-2",
      NoteLine("SetDAC") + ": DA-1 = UNDEFINED, scaled",
      NoteLine("SetDAC") + ": DA-1 INC \"C Gain\", scaled",
      NoteLine("SetDAC") + ": DA-3 = equation: \"Value-1/1000\", scaled",
      NoteLine("SetOneDig") + ": Dig-3 low",
      NoteLine("SetOneDig") + ": Dig-15 high",
      NoteLine("SetAllDig") + ": 0000000000001001",
      NoteLine("Serial") + ": \"*IDN?\"",
      NoteLine("Serial") + ": UNDEFINED",
      NoteLine("Solutions") + ":",
      NoteLine("Solutions") + ": Ext=4",
      NoteLine("Solutions") + ": Int=2, Ext=-1, Set=\"KCl 140\"",
      NoteLine("SolChanger") + ": Solution=off",
      NoteLine("SolChanger") + ": Solution=12, Marker=\"wash\"",
      NoteLine("File"),
      NoteLine("File") + ": NewGroup, \"Cell 3\" ",
      NoteLine("File") + ": Store, No_BreakStore, Close, NewFile, Status, Update, NewExperiment, \"Exp 2\" ",
      NoteLine("File") + ": No_Store, BreakStore, NewGroup",
      NoteLine("Export") + ": \"\", \"\"",
      NoteLine("Export") + ": \"cells\", \"1 2 3\", full, overwrite",
      NoteLine("Launch") + ": UNDEFINED",
      NoteLine("Launch") + ": \"Editor\", \"notes.txt\"",
      NoteLine("WriteValue") + ": \"\", \"\"",
      NoteLine("WriteValue") + ": Text, Batch, Alert, NoNote, Audit, LF, \"Rs\", \"C Rseries\"",
      NoteLine("SetPgf") + ": PgfParam-1 =  2.5000",
      NoteLine("SetPgf") + ": PgfParam-10 INC Value-3",
      NoteLine("SetPgf") + ": PgfParam-4 DIV Value-32",
      NoteLine("SetOsci") + ": Tr(N)=1111",
      NoteLine("SetOsci") + ": Wipe, Timer, SeriesON, SweepsOFF, ZeroON, LeakNoSub, LeakON, InfoOFF, Tr(Y)=0011",
      NoteLine("SetOsci") + ": WipeAnalysis, Tr(N)=0000",
      NoteLine("DigFilter") + ": ",
      NoteLine("DigFilter") + ": 1: 1.0000k,B2: 500.00",
      NoteLine("Analysis") + ": Keep, Graph(N)=0000000000000000,0000000000000000",
      NoteLine("Analysis") + ": \"IV fit\", Wipe-3, Graph(Y)=0000000000000101,1000000000000000",
      NoteLine("Analysis") + ": UNDEFINED, Wipe All, Graph(N)=0000000000000000,0000000000000000",
      NoteLine("Analysis") + ": Auto, Graph(N)=0000000000000000,0000000000000000",
      NoteLine("Analysis") + ": Off, Graph(N)=0000000000000000,0000000000000000",
      NoteLine("Replay") + ": Nothing",
      NoteLine("Replay") + ": Select Last Group",
      NoteLine("Replay") + ": Replay Next Series, Marked, WipeOsci, WipeAnalysis",
      NoteLine("Replay") + ": Select Present Trace",
      NoteLine("TraceBuffer") + ": Buffer-1",
      NoteLine("TraceBuffer") + ": Trace-3 add to Buffer-2, clear, scale(B)= 2.0000,-1.0000, Replace-4, Osci, Analysis",
      NoteLine("TraceBuffer") + ": SBuffer-2 deaccumulate from Buffer-4, equation=\"T1*2\"",
      NoteLine("TraceBuffer") + ": Trace-32 accumulate in Buffer-3, equation=UNDEFINED",
      NoteLine("Switch") + ": \"Control\"",
      NoteLine("Switch") + ": \"Oscilloscope\"",
      NoteLine("Photometry") + ":",
      NoteLine("Photometry") + ":Wavel=  340.00, Open",
      NoteLine("Photometry") + ": SetRest,  Rest=  380.00, Wavel=  340.00, Speed= 3, Close",
      NoteLine("Pallix") + ":",
      NoteLine("Pallix") + ": Exposure=  10.000m,  Action= 2, ",
      NoteLine("Pallix") + ": Bin= 2,  Action= 1,  Format= 3, File=\"snap\"",
      NoteLine("Pallix") + ": Action= 6,  FPS=  5.0000, File=\"movie\"",
      NoteLine("Mirelt"),
      NoteLine("Mirelt") + ": rel, xx= 10.000\xB5m, z=-2.0000\xB5m, TipDown",
      NoteLine("Mirelt") + ": Fast3D-Scan, back",
      NoteLine("Mirelt") + ": Fast-ConstDist-Matrix, back",
      NoteLine("Mirelt") + ": Fast-ConstDist-Matrix",
      NoteLine("Mirelt") + ": yy= 1.0000mm, ff= 0.0000m, ZTracking-3D",
      // Lengths of a metre and more carry no magnitude letter before the unit.
      NoteLine("Mirelt") + ": xx= 1.0000m, yy= 250.00m, zz=-2.0000m, TipDown",
      NoteLine("OCP") + ": Duration= 10.000s, SetOCP",
      NoteLine("OCP") + ": Duration= 0.0000s",
      NoteLine("CV") + ": UseEinit, Rev1=-100.0mV, Rev2= 900.0mV, Rate= 50.00mV/s, Amin=-100.0mV, Amax= 900.0mV, "
                "Cmin= 900.0mV, Cmax=-100.0mV, Dur= 0.000s",
      NoteLine("CV") + ": Start= 0.000V, Keep, Rev1=-100.0mV, Rev2= 900.0mV, Rate= 50.00mV/s, Cycles=3, "
                "RevInc1= 10.00mV, RevInc2= 0.000V, RateInc= 5.000mV/s, Amin= 0.000V, Amax= 0.000V, "
                "Cmin= 0.000V, Cmax= 0.000V, Range, BCursors, EndCycle, Dur= 2.400s",
      NoteLine("SqrVoltamm") + ": Rate= 1.0000V/s, From=-100.00mV, To= 100.00mV, Keep, Ampl= 10.000mV, Tau= 10.000ms, "
                        "Left=25%, Right=100%, I-mon, E-mon, I-sub, I-forw, Rel, Alt, Cycles=4, NoPeak",
      NoteLine("SqrVoltamm") + ": Rate= 1.0000V/s, From=-100.00mV, To= 100.00mV, Ampl= 10.000mV, Tau= 10.000ms, "
                        "Left=80%, Right=100%, AutoPeak",
      NoteLine("SqrVoltamm") + ": Rate= 1.0000V/s, From= 0.0000V, To= 0.0000V, Ampl= 0.0000V, Tau= 0.0000s, "
                        "Left=0%, Right=0%, Peak1=-100.00mV to 100.00mV, Peak2= 100.00mV to-100.00mV",
      NoteLine("EIS") + ": StartFreq= 25.000kHz, EndFreq= 10.000Hz, Sine= 10.000mV, FreqPerDec=10, Cycles=10, Skip=2, "
                 "TheoStim, Range, Table",
      NoteLine("EIS") + ": StartFreq= 1.0000kHz, EndFreq= 1.0000Hz, Sine= 5.0000mV, FreqPerDec=7, Cycles=3, Skip=0, Calib",
      NoteLine("Thales_EIS") + ": Set, FMin= 1.0000mHz, FMax= 10.000Hz, FStart= 100.00mHz, Ampl= 50.000mV, Steps=1, "
                        "Nwl=1, Nws=1",
      NoteLine("Thales_EIS") + ": FMin= 1.0000mHz, FMax= 10.000Hz, FStart= 100.00mHz, Ampl= 50.000mV, Steps=2, "
                        "Nwl=3, Nws=4, Dir=Down",
      NoteLine("Thales") + ": NO_COMMAND",
      NoteLine("Thales") + ": Connect: NO_COMMAND",
      NoteLine("Thales") + ": Connect, DisConn: \"" + std::string(127, 'c') + "\"",
  };
  for (const std::string& line : lines) {
    // An IF or REPEAT line leaves the level raised. Without the reset the next event would be
    // stored one level in and written with three leading blanks, so it would no longer equal its
    // line.
    level = 0;
    // Starts as the opposite of what is expected, so a Read that never sets the flag fails the
    // test.
    bool taken = false;
    EventRecord* e = Read(line, &taken);
    EXPECT_TRUE(taken) << line;
    // The record is the only link between the two texts: whatever Read does not store, or Write
    // does not look at, shows up as a difference here.
    EXPECT_EQ(Write(e), line);
  }
}

// Older and looser forms that the reader accepts, and what they become.
TEST_F(Notation, LooseFormsAreReadAndWrittenCanonically) {
  // The same outputs, traces and windows as in the round trip test, because the expected texts
  // depend on them: 16 digits for SetAllDig, four for Tr(), and a registered "Oscilloscope" that
  // the lower-case name can find.
  StimBase::State.MaxDigitalOut = 15;
  Setup::Settings.ShownTraces = 4;
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "Control", nullptr, &WindowSwitch::ToTarget);
  WindowSwitch::SetSwitchProc(1, "Oscilloscope", nullptr, &WindowSwitch::ToTarget);
  // "in" is a line as a user or an older file may have it, "out" what is written after reading it.
  // Some rows change the numbers but not the meaning: "rel 2s" with a delay of 1s becomes rel
  // 3.000s, DEC 0.5 becomes INC -500.00mV, and DIV 2 becomes MUL 500.00mV. SetAllDig takes at most
  // 16 digits from the left and lines them up at the right: "101" gives 0000000000000101, while of
  // 20 digits the last four are dropped.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"sweepmark  (0): \"x\"", NoteLine("SweepLabel") + ": \"x\""},
      {"BEEP  ()", NoteLine("Beep")},
      {"Beep  (0.0004s)", NoteLine("Beep")},
      {"Beep  (-2s)", NoteLine("Beep")},
      {"Wait  (1s): rel 2s", NoteLine("Wait") + ": rel  3.000s"},
      {"Wait  (1s): Icon", NoteLine("Wait", " 1.000s") + ": Icon"},  // a wait that is not timed keeps its delay
      {"Wait  (): KEY=\"b\"", NoteLine("Wait") + ": Key = \"b\""},
      {"REPEAT  (0): INF 1s", NoteLine("REPEAT") + ": inf 1.000s"},
      {"REPEAT  (0): 5 X 0s, inc. 0.0004s", NoteLine("REPEAT") + ": 5 x 0.000s"},
      {"BREAK  (0): nonsense", NoteLine("BREAK") + ": protocol"},
      {"Chain  (0): Other, return", NoteLine("Chain") + ": \"Other\", return"},
      {"Series  (0): avg=2,IV", NoteLine("Series") + ": avg=2,\"IV\",\"\",\"\""},
      {"Series  (0): \"IV\",BreakKeys=\"x, F2 ,junk,ESC\",\"l\",\"c\"",
       NoteLine("Series") + ": \"IV\",BreakKeys=\"x,F2,esc\",\"l\",\"c\""},
      {"Acquire  (0): Write=OFF, Rmemb=ON, ", NoteLine("Acquire") + ": Write=OFF, "},
      {"IF  (0): Dig-2 HIGH", NoteLine("IF") + ": Dig-2 =  1.0000"},
      {"SetOneDig  (0): dig-4 high", NoteLine("SetOneDig") + ": Dig-4 high"},
      {"Photometry  (0): Close, Open", NoteLine("Photometry") + ":Close"},
      {"Pallix  (0): Action=6, Format=3", NoteLine("Pallix") + ": Action= 6, File=\"\""},
      {"Mirelt  (0): Fast3D-Scan", NoteLine("Mirelt") + ": Fast3D-Scan, back"},
      {"Mirelt  (0): rel, back", NoteLine("Mirelt") + ""},
      {"CV  (0): Start=0V, Rev1=1V, cmax=2V, baseline_cursors",
       NoteLine("CV") + ": Start= 0.000V, Rev1= 1.000V, Rev2= 0.000V, Rate= 0.000V/s, Amin= 0.000V, Amax= 0.000V, "
                 "Cmin= 0.000V, Cmax= 2.000V, BCursors, Dur= 0.000s"},
      {"SetOsci  (0): WipeOsci, Tr(Y)=ab", NoteLine("SetOsci") + ": WipeOsci, Tr(N)=1111"},
      {"Analysis  (0): \"\"", NoteLine("Analysis") + ": Keep, Graph(N)=0000000000000000,0000000000000000"},
      {"Replay  (0): Nothing, Marked", NoteLine("Replay") + ": Nothing, Marked"},
      {"Replay  (0): Present Sweep", NoteLine("Replay") + ": Replay Present Sweep"},
      {"Switch  (0): \"oscilloscope\"", NoteLine("Switch") + ": \"Oscilloscope\""},
      {"File  (0): TRUE, Close", NoteLine("File") + ": Store"},
      {"Launch  (0): UNDEFINED, \"x\"", NoteLine("Launch") + ": UNDEFINED"},
      {"WriteValue  (0): ToBatch, \"a\", \"b\"", NoteLine("WriteValue") + ": Batch, NoNote, \"a\", \"b\""},
      {"WriteValue  (0): ToBoth, \"a\", \"b\"", NoteLine("WriteValue") + ": Batch, \"a\", \"b\""},
      {"SetPgf  (0): 3 2.5", NoteLine("SetPgf") + ": PgfParam-3 =  2.5000"},
      {"SetAllDig  (0): 11110000000000001001", NoteLine("SetAllDig") + ": 1111000000000000"},
      {"SetAllDig  (0): 101", NoteLine("SetAllDig") + ": 0000000000000101"},
      {"SetAllDig  (0): none", NoteLine("SetAllDig") + ": 0000000000000000"},
      {"SolChanger  (0): SOLUTION=OFF, marker=x", NoteLine("SolChanger") + ": Solution=off, Marker=\"x\""},
      {"Value  (0): User-12 = 1", NoteLine("Value") + ": User-1 keep"},
      {"Value  (0): Value-3 = Input, title=\"-- TITLE --\"", NoteLine("Value") + ": Value-3 = Input"},
      {"Value  (0): Value-3 MOD Value-2", NoteLine("Value") + ": Value-3 keep"},
      {"Value  (0): Value-1 = formula: \"1+1\"", NoteLine("Value") + ": Value-1 = equation: \"1+1\""},
      {"SetDAC  (0): DA-1 = 0.00005", NoteLine("SetDAC") + ": DA-1 =  0.0000V"},
      {"SetDAC  (0): DA-1 DEC 0.5", NoteLine("SetDAC") + ": DA-1 INC -500.00mV"},
      {"SetDAC  (0): DA-1 DIV 2", NoteLine("SetDAC") + ": DA-1 MUL  500.00mV"},
      {"IF  (0): dig-2 low", NoteLine("IF") + ": Dig-2 =  0.0000"},
      {"IF  (0): 3 > 1", NoteLine("IF") + ": AD-3 >  1.0000"},
      {"IF  (0): Online-1 > 1", NoteLine("IF") + ": Analysis-1 >  1.0000"},
      {"IF  (0): Break \"say \"hi\"\"", NoteLine("IF") + ": Break \"say 'hi'\" \"Break\" \"Continue\""},
      // A text too long for its field, or without its end quote, is not
      // read (two long names sharing their start would name one file).
      {"Export  (0): \"" + std::string(85, 'x') + "\", \"t\"", NoteLine("Export") + ": \"\", \"\""},
      {"Export  (0): \"abc", NoteLine("Export") + ": \"\", \"\""},
      {"Launch  (0): \"Editor\", \"" + std::string(90, 'y') + "\"", NoteLine("Launch") + ": \"Editor\", \"\""},
  };
  for (const Case& c : cases) {
    // The IF rows open a block, and the rows after them are expected without indentation.
    level = 0;
    bool taken = false;
    EventRecord* e = Read(c.in, &taken);
    EXPECT_TRUE(taken) << c.in;
    // Only the written text is compared. That the fields behind it hold the right numbers is
    // checked in ParametersLandInTheirFields and ConditionFields.
    EXPECT_EQ(Write(e), c.out) << c.in;
  }
}

// A numeric field fed what it cannot take (no number, a decimal where a
// whole number is due, a number out of range, a number too long to hold)
// refuses its line whole: the reader's message, the line reported as
// refused, and the event kept as an inactive comment holding the line as
// written, so it is never run with a number that means something else
// (line 0, "off", the first item, a default) and saving keeps the user's
// text.
TEST_F(Notation, ANumberTheLineCannotGiveRefusesItWhole) {
  // Forty digits do not fit an integer field of usual width. The expected message is "invalid
  // number." and not "index out of range.", because the number cannot even be held, whereas 300
  // can be held and only lies outside its field.
  const std::string huge(40, '9');
  // Pairs a line with the message it must cause. "index out of range." goes with a whole number
  // that its field cannot take, such as Dig-300 or Solution=256; "invalid number." with text that
  // is no number of the kind due, such as Dig-x, Dig-1,5, or nan and inf. "SetPgf 3 2.5 99 1" has
  // a good first pair and a bad second one, and the whole line must still be refused.
  struct Case {
    std::string in;
    const char* message;
  } cases[] = {
      {"SetOneDig  ( 0.000s): Dig-300 high", "index out of range."},
      {"SetOneDig  ( 0.000s): Dig-x high", "invalid number."},
      {"SetOneDig  ( 0.000s): Dig-1,5 high", "invalid number."},
      {"SetOneDig  ( 0.000s): Dig-" + huge + " high", "invalid number."},
      {"SolChanger  (0): Solution=256", "index out of range."},
      {"SolChanger  (0): Solution=two, Marker=\"x\"", "invalid number."},
      {"Solutions  (0): Int=abc, Ext=3, Set=\"x\"", "invalid number."},
      {"Solutions  (0): Int=, Ext=x, Set=\"x\"", "invalid number."},
      {"Solutions  (0): Ext=2.5", "invalid number."},
      {"Sweep  (0): avg=x,\"IV\"", "invalid number."},
      {"Acquire  (0): MinWait=soon", "invalid number."},
      {"Wait  (0): rel later", "invalid number."},
      {"Beep  (soon)", "invalid number."},
      {"REPEAT  (0): many X 0s", "invalid number."},
      {"REPEAT  (0): 5 X 1s, inc. x", "invalid number."},
      {"IF  (0): Dig-300 high", "index out of range."},
      {"IF  (0): AD-1 = 2 +/- x", "invalid number."},
      {"Value  (0): Value-3 = Analysis-33", "index out of range."},
      {"Value  (0): Value-40 = 1", "index out of range."},
      {"Value  (0): Value-3 = x", "invalid number."},
      // A line naming no value would set User-1 to 0.
      {"Value  (0): nonsense = 5", "unknown target."},
      {"Value  (0)", "unknown target."},
      {"REPEAT  (0): 5 X soon", "invalid number."},
      {"SetDAC  (0): DA-1 = Online-33", "index out of range."},
      {"SetDAC  (0): DA-300 = 1", "index out of range."},
      {"SetDAC  (0): DA-1 = volts", "invalid number."},
      {"SetPgf  (0): PgfParam-11 = 1", "index out of range."},
      {"SetPgf  (0): PgfParam-2 = x", "invalid number."},
      {"SetPgf  (0): 3 2.5 99 1", "index out of range."},
      {"SetPgf  (0): 3 2.5 4", "invalid number."},
      {"DigFilter  (0): 33:1k, B5:2k", "index out of range."},
      {"DigFilter  (0): b1:1k", "invalid number."},
      {"DigFilter  (0): 1:fast", "invalid number."},
      {"Analysis  (0): Keep, Wipe-300", "index out of range."},
      {"TraceBuffer  (0): SBuffer-5 add to Buffer-2", "index out of range."},
      {"TraceBuffer  (0): Trace-1 add to Buffer-9", "index out of range."},
      {"TraceBuffer  (0): Trace-1 add to Buffer-2, Scale=big", "invalid number."},
      {"Amplifier  (0): Vh=low", "invalid number."},
      {"LockIn  (0): CM-range=abc", "invalid number."},
      {"Photometry  (0): Wavel=blue", "invalid number."},
      {"Photometry  (0): Speed=" + huge, "invalid number."},
      {"Pallix  (0): Exposure=abc, Action=2, File=\"x\"", "invalid number."},
      {"Pallix  (0): Action=300", "index out of range."},
      {"Mirelt  (0): XX=far", "invalid number."},
      {"OCP  (0): Duration=x, SetOCP", "invalid number."},
      {"SqrVoltamm  (0): Rate=x, From=1V", "invalid number."},
      {"CV  (0): Start=0V, Rev1=up, Rev2=1V", "invalid number."},
      {"CV  (0): Start=0V, Cycles=1.5", "invalid number."},
      {"EIS  (0): FreqPerDec=ten", "invalid number."},
      {"Thales_EIS  (0): Steps=" + huge, "invalid number."},
      // Words the number reader takes that no field can hold: endless
      // waits, outputs of "nan" volts, a comparison nothing can meet.
      {"SetDAC  (0): DA-1 = inf", "invalid number."},
      {"SetDAC  (0): DA-1 INC nan", "invalid number."},
      {"Wait  (0): rel 1e300T", "invalid number."},
      {"Acquire  (0): MinWait=+INF", "invalid number."},
      {"IF  (0): AD-1 > nan", "invalid number."},
      {"IF  (0): AD-1 = 2 +/- inf", "invalid number."},
      {"OCP  (0): Duration=-inf, SetOCP", "invalid number."},
      {"SetPgf  (0): PgfParam-2 = NaN", "invalid number."},
      {"TraceBuffer  (0): Trace-1 add to Buffer-2, Scale=inf", "invalid number."},
  };
  for (const Case& c : cases) {
    // The messages pile up over the rows. Without clearing, an "invalid number." from an earlier
    // row would satisfy the check of this one.
    NotebookCapture::ClearLines();
    level = 0;
    // Starts as true because a refusal is expected; the reader has to set it to false itself.
    bool taken = true;
    EventRecord* e = Read(c.in, &taken);
    EXPECT_FALSE(taken) << c.in;
    EXPECT_TRUE(NotebookHas(c.message)) << c.in;
    EXPECT_EQ(e->Kind, Comment) << c.in;
    EXPECT_TRUE(e->Inactive) << c.in;
    // The event must be the last one in the protocol. This matters for SetPgf lines, where one
    // line can give several events: when a later pair is bad, none may be left behind from the
    // pairs read before it.
    EXPECT_EQ(Tree::Entries(protocol), Tree::GetEntry(e)) << "no event added behind it: " << c.in;
    // Counts for the IF and REPEAT rows: a refused line must not open a block, or the events after
    // it would be stored too deep and wait for an end that never matches.
    EXPECT_EQ(level, 0) << c.in;
    // The semicolon takes the first of the TextSize places, so at most TextSize - 1 characters of
    // the line follow it. The line is kept with its own spacing, "(0)" included, and is not
    // brought into the file form.
    EXPECT_EQ(Write(e), ";" + c.in.substr(0, TextSize - 1)) << c.in;
  }
  // A comma is the decimal point of a real number, as a point is.
  level = 0;
  // The same comma that makes "Dig-1,5" invalid is accepted here, since a duration is a real
  // number and an output number is not.
  EventRecord* e = Read("OCP  (0): Duration=1,5s, SetOCP");
  EXPECT_EQ(e->Kind, OCP);
  EXPECT_DOUBLE_EQ(e->Params.Ocp.OCPDuration, 1.5);
}

// A text too long for its field is not read (see the cases above), and it is
// said whether or not it stands in quotes: unsaid, the event would run with
// an empty text while the user believes the one written.
TEST_F(Notation, ATextTooLongIsSaidAlsoWithoutQuotes) {
  // "field" tells the loop which member to look at, as the texts of the three rows land in
  // different ones.
  struct Case {
    std::string in;
    std::string field;
  };
  // The rows hold the long text without quotes. The 128 characters of the Thales command are one
  // more than the 127 that pass the round trip.
  const std::vector<Case> cases = {
      {"Sweep  (0): avg=2," + std::string(NameSize, 's'), "name"},
      {"Sweep  (0): \"IV\"," + std::string(NameSize, 'l'), "label"},
      {"Thales  (0): Connect: " + std::string(128, 'c'), "command"},
  };
  for (const Case& c : cases) {
    // Needed for the second and third rows, which expect the same message as the first.
    NotebookCapture::ClearLines();
    level = 0;
    EventRecord* e = Read(c.in);
    EXPECT_TRUE(NotebookHas("string too long.")) << c.in;
    // Empty, and not the first characters of the text: a cut name could be that of another
    // sequence, which would then be run in place of the one meant.
    if (c.field == "name") EXPECT_STREQ(e->Params.Sequence.SequenceName, "") << c.in;
    if (c.field == "label") EXPECT_STREQ(e->Params.Sequence.SeriesLabel, "") << c.in;
    if (c.field == "command") EXPECT_STREQ(e->Params.Thales.ThalesCommand, "") << c.in;
  }
}

// Looks into the record itself. A round trip alone would not notice a reader and a writer that
// agree on the wrong field or the wrong number.
TEST_F(Notation, ParametersLandInTheirFields) {
  EventRecord* s = Read(NoteLine("Sweep") + ": avg=7,adjust,\"IV\",BreakKeys=\"a,F1\",\"lab\",\"com\"");
  EXPECT_TRUE(s->Params.Sequence.SetAverages);
  EXPECT_EQ(s->Params.Sequence.AverageCount, 7);
  EXPECT_TRUE(s->Params.Sequence.Adjust);
  EXPECT_STREQ(s->Params.Sequence.SequenceName, "IV");
  // A character key has Code 2 and the character in Char, as with 'q' in the Wait line below. A
  // named key such as F1 has a code of its own. A Code of 0 marks the first unused place of the
  // list.
  EXPECT_EQ(s->Params.Sequence.BreakKeys[0].Code, 2);
  EXPECT_EQ(s->Params.Sequence.BreakKeys[0].Char, 'a');
  EXPECT_EQ(s->Params.Sequence.BreakKeys[1].Code, 25);  // F1
  EXPECT_EQ(s->Params.Sequence.BreakKeys[2].Code, 0);
  EXPECT_STREQ(s->Params.Sequence.SeriesLabel, "lab");
  EXPECT_STREQ(s->Params.Sequence.SeriesComment, "com");

  // The delay in the brackets and the relative time are added: 1.000s + 2.000s = 3.0 s in
  // WaitTime. Delay must then be 0, or the first second would count twice.
  EventRecord* w = Read("Wait  (1.000s): rel 2.000s");
  EXPECT_EQ(w->Params.Wait.WaitType, WaitRelative);
  EXPECT_DOUBLE_EQ(w->Params.Wait.WaitTime, 3.0);
  EXPECT_EQ(w->Delay, 0.0);

  EventRecord* k = Read(NoteLine("Wait") + ": Key = \"q\"");
  EXPECT_EQ(k->Params.Wait.WaitType, WaitKey);
  EXPECT_EQ(k->Params.Wait.WaitKey.Code, 2);
  EXPECT_EQ(k->Params.Wait.WaitKey.Char, 'q');

  // A line that names only an owner gives no count. The reader then fills in a counted repeat of
  // 1, so the loop has a defined length.
  EventRecord* r = Read(NoteLine("REPEAT") + ": Owner=EIS");
  EXPECT_EQ(r->Params.Repeat.RepeatCount, 1);
  EXPECT_EQ(r->Params.Repeat.RepeatMode, RepeatCounted);
  EXPECT_STREQ(r->Params.Repeat.RepeatOwner, "EIS");

  // The stored numbers are not those in the text. Value-3 is target 13 and User-10 is target 9, as
  // the user values come first, and Analysis-2 is source 1, counted from 0.
  EventRecord* v = Read(NoteLine("Value") + ": Value-3 MUL  Analysis-2");
  EXPECT_EQ(v->Params.Value.ValueTarget, 13);
  // The operation number depends on more than the word in the line: MUL with an analysis value as
  // its source is 25, while "multiply to" an item, further below, is 6 with CopyMode 3.
  EXPECT_EQ(v->Params.Value.ValueOperation, 25);
  EXPECT_EQ(v->Params.Value.ValueSource, 1);
  v = Read(NoteLine("Value") + ": User-10 =  1.0000");
  EXPECT_EQ(v->Params.Value.ValueTarget, 9);
  v = Read(NoteLine("Value") + ": Value-3 multiply to \"C Gain\"");
  EXPECT_EQ(v->Params.Value.ValueOperation, 6);
  EXPECT_EQ(v->Params.Value.CopyMode, 3);
  EXPECT_STREQ(v->Params.Value.CopyItemText, "C Gain");

  // The unit is part of the text only: "1.5000V" is stored as 1.5, and MUL as operation 2.
  EventRecord* d = Read(NoteLine("SetDAC") + ": DA-0 MUL  1.5000V, scaled");
  EXPECT_EQ(d->Params.Dac.DacOperation, 2);
  EXPECT_DOUBLE_EQ(d->Params.Dac.DacValue, 1.5);
  EXPECT_TRUE(d->Params.Dac.DacScaled);
  // Set by hand in the record, because the point is what Write does to it. 0.00005 V would be
  // written as 0.0000V, so Write also sets the field to 0, and the event in memory is the same as
  // the one a file would give back.
  d->Params.Dac.DacValue = 0.00005;
  Write(d);
  EXPECT_EQ(d->Params.Dac.DacValue, 0.0) << "a voltage too small to be written becomes 0";

  // The line has 101 characters with its semicolon, more than the text field holds. Unlike a name,
  // a comment may be cut, as nothing is looked up by it.
  EventRecord* c = Read(";" + std::string(100, 'x'));
  EXPECT_TRUE(c->Inactive);
  EXPECT_EQ(Strings::Length(c->Params.Text.Text1), TextSize) << "a comment keeps its first 80 characters";
}

TEST_F(Notation, ConditionFields) {
  EventRecord* e = Read(NoteLine("IF") + ": AD-1 = Value-3 +/- 500.00m");
  // Refers to the event of the first line and goes on doing so when e is set to later events
  // below, so the checks after that point use e->Params.If and not p.
  const IfParams& p = e->Params.If;
  EXPECT_EQ(p.LeftSource, SourceAD);
  // The two index kinds differ: AD-1 is stored as 1, the input number itself, while Value-3 is
  // stored as 2, counted from 0. The tolerance "500.00m" has a magnitude letter and no unit, which
  // gives 0.5.
  EXPECT_EQ(p.LeftIndex, 1);
  EXPECT_EQ(p.IfOperator, OpEqual);
  EXPECT_EQ(p.RightSource, SourceValue);
  EXPECT_EQ(p.RightIndex, 2);
  EXPECT_DOUBLE_EQ(p.Tolerance, 0.5);

  e = Read(NoteLine("IF") + ": Break \"Stop\" \"B\" \"C\"");
  EXPECT_EQ(e->Params.If.LeftSource, SourceBreak);
  EXPECT_STREQ(e->Params.If.IfText, "Stop");
  EXPECT_STREQ(e->Params.If.BreakButtonText, "B");
  EXPECT_STREQ(e->Params.If.ContinueButtonText, "C");
  // Checked before the line with inner quotes is read, since the message stays in the notebook
  // once given. The quotes around the three texts are part of the notation and must not cause it.
  EXPECT_FALSE(NotebookHas("Title text"));
  // Only a warning: the line is still read as a Break condition, and the writer later puts single
  // quotes in place of the inner double ones.
  e = Read(NoteLine("IF") + ": Break \"say \"hi\"\"");
  EXPECT_TRUE(NotebookHas("Protocol Event Warning: Title text must not contain double quotes."));

  // An index beyond its field is reported and refuses the line, which
  // stays as an inactive comment: a condition on input 0 is never tested
  // in its place.
  for (const std::string& line : {NoteLine("IF") + ": Value-40 > 1", NoteLine("IF") + ": AD-300 > 1"}) {
    // Both lines expect the same message, so the second must start with an empty notebook.
    NotebookCapture::ClearLines();
    level = 0;
    bool taken = true;
    e = Read(line, &taken);
    EXPECT_FALSE(taken) << line;
    EXPECT_EQ(e->Kind, Comment) << line;
    EXPECT_TRUE(e->Inactive) << line;
    EXPECT_EQ(level, 0) << "a refused IF opens no block";
    EXPECT_TRUE(NotebookHas("index out of range.")) << line;
  }
}

// An analysis or value index of 0 names the first one, as 1 does: the
// line is taken and written back with the number 1.
TEST_F(Notation, AConditionOnAnalysisOrValueZeroNamesTheFirst) {
  // The reader takes one off the number in the line but does not go below 0, so Analysis-0 and
  // Analysis-1 both store index 0. The writer adds one, which gives Analysis-1 in either case.
  // "Online" is a second name for the same source.
  struct Case {
    std::string in;
    uint8_t source;
    std::string out;
  } cases[] = {
      {"IF  (0): Analysis-0 > 1", SourceAnalysis, NoteLine("IF") + ": Analysis-1 >  1.0000"},
      {"IF  (0): Online-0 > 1", SourceAnalysis, NoteLine("IF") + ": Analysis-1 >  1.0000"},
      {"IF  (0): Value-0 > 1", SourceValue, NoteLine("IF") + ": Value-1 >  1.0000"},
  };
  for (const Case& c : cases) {
    level = 0;
    bool taken = false;
    EventRecord* e = Read(c.in, &taken);
    EXPECT_TRUE(taken) << c.in;
    // A refused line comes back as a comment, for which the If fields mean nothing. The row is
    // reported once and skipped, so the other rows are still checked.
    if (e->Kind != If) {
      ADD_FAILURE() << "not read as an IF: " << c.in;
      continue;
    }
    EXPECT_EQ(e->Params.If.LeftSource, c.source) << c.in;
    EXPECT_EQ(e->Params.If.LeftIndex, 0) << c.in;
    // The counterpart to a refused IF, which leaves the level at 0.
    EXPECT_EQ(level, 1) << "the IF opens its block: " << c.in;
    EXPECT_EQ(Write(e), c.out) << c.in;
  }
}

// Reads an event once and writes it under changed settings, which shows that the stored event does
// not depend on the configuration while its text does.
TEST_F(Notation, OutputsFollowTheConfiguration) {
  EventRecord* e = Read(NoteLine("SetAllDig") + ": 1001");
  // Lowered after reading: the highest output is now 7, so the same word is written with 8 digits.
  StimBase::State.MaxDigitalOut = 7;
  EXPECT_EQ(Write(e), NoteLine("SetAllDig") + ": 00001001");
  // 0x0301 has bits 9, 8 and 0 set. Eight digits would lose the upper two, so the writer widens
  // the field up to the highest bit set, which gives the ten digits 1100000001.
  e->Params.Dig.DigWord = 0x0301;
  EXPECT_EQ(Write(e), NoteLine("SetAllDig") + ": 1100000001") << "a line set beyond the configured ones is kept";

  // The amplifier part follows the program state's multi-board flag (the
  // unit found), not the board count of the configuration.
  Setup::Settings.ShowSol = 2;
  // Only a configured count. It stays at 2 while the flag below changes, so the flag alone must be
  // what makes the Ampl part come and go.
  Setup::Settings.AmplBoards = 2;
  StimBase::State.MultiBoard = true;
  e = Read(NoteLine("Solutions") + ": Set=\"KCl\", Ampl=2");
  // Ampl=2 in the text is index 1 in the record.
  EXPECT_EQ(e->Params.Solution.SolAmplIndex, 1);
  EXPECT_EQ(Write(e), NoteLine("Solutions") + ": Set=\"KCl\", Ampl=2");
  // The event still holds its amplifier index and only the text leaves it out. A file saved in
  // this state no longer contains the amplifier.
  StimBase::State.MultiBoard = false;
  EXPECT_EQ(Write(e), NoteLine("Solutions") + ": Set=\"KCl\"");
  StimBase::State.MultiBoard = true;
  // An amplifier the unit does not have is refused, never the first one.
  e = Read(NoteLine("Solutions") + ": Ampl=9");
  EXPECT_EQ(e->Kind, Comment);
  EXPECT_EQ(Write(e), ";" + NoteLine("Solutions") + ": Ampl=9");
  // Settings and State are globals shared by the tests. Left as they are, they would change the
  // Solutions and Amplifier lines written by tests that run later.
  Setup::Settings.ShowSol = 0;
  Setup::Settings.AmplBoards = 0;
  StimBase::State.MultiBoard = false;
}

// The older form puts several pairs of parameter number and value into one line. An event holds a
// single pair, so the reader has to add events, and they must stand directly behind the first one
// and in the order of the pairs.
TEST_F(Notation, OlderStimulusParameterLinesGiveOneEventPerPair) {
  EventRecord* first = NewEvent();
  Read(NoteLine("SetPgf") + ": 3 2.5, 4 -1");
  NewEvent();
  // One empty event, two from the pair line and one more empty event make 4. It is an ASSERT
  // because the loop below fetches entries 2 and 3.
  ASSERT_EQ(Tree::Entries(protocol), 4);
  std::vector<std::string> lines;
  for (int32_t i = 2; i <= 3; ++i) lines.push_back(Write(static_cast<EventRecord*>(Tree::Get(protocol, i))));
  EXPECT_EQ(lines, (std::vector<std::string>{NoteLine("SetPgf") + ": PgfParam-3 =  2.5000", NoteLine("SetPgf") + ": PgfParam-4 = -1.0000"}));
  // The event in front of the line read must not be touched when the reader adds one.
  EXPECT_EQ(first->Kind, Empty);

  // In a file the events keep their order.
  const std::string text = "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\n\nPROTOCOL  \"P\"\n" +
                           NoteLine("SetPgf") + ": 1 1.5, 2 2\n" + NoteLine("Beep") + "\n";
  const std::string path = prottest::TempFolder() + "pairs.pro";
  prottest::WriteFile(path, text);
  // A separate tree, so the file's events do not mix with those the fixture's protocol already
  // holds. It is shut down at the end of this test.
  Tree::TreeDescriptor* other = ProtTree::DefineTree();
  ProtRootRecord* otherRoot = nullptr;
  ASSERT_TRUE(ProtASCII::Read(Strings::CStr::Of(path), other, otherRoot));
  void* p = Tree::Get(otherRoot, 1);
  // Two events from the pair line and the Beep make 3. The Beep must come last: an event added for
  // the second pair may neither overwrite the line after it nor end up behind it.
  ASSERT_EQ(Tree::Entries(p), 3);
  // The index counts from 0, so parameter 2 of the second pair is stored as 1.
  EXPECT_EQ(static_cast<EventRecord*>(Tree::Get(p, 2))->Params.Pgf.PgfParamIndex, 1);
  EXPECT_EQ(static_cast<EventRecord*>(Tree::Get(p, 3))->Kind, Beep);
  Tree::Shutdown(other);
}

// With false and a number, Write gives the list form: a line number and the bare event, without
// the 32 columns and the delay field.
TEST_F(Notation, WriteValueListFormLeavesOutTheLineFeedWithoutNotebook) {
  EventRecord* e = Read(NoteLine("WriteValue") + ": NoNote, LF, \"a\", \"b\"");
  // The flag stays in the record although the list leaves LF out, so switching the notebook output
  // on again would bring the line feed back.
  EXPECT_TRUE(e->Params.WriteValue.WriteLineFeed);
  EXPECT_EQ(Write(e, false, 1), "  1:  WriteValue: NoNote, \"a\", \"b\"");
}

// The number stored for "Off" changes with the flag: 4 without the assigned pool and 5 with it,
// because "Assigned" then takes the 4. The flag must therefore be the same when such an event is
// read and when it is written.
TEST_F(Notation, AnalysisOffDependsOnThePool) {
  OnlineBase::UseAssignedPool = false;
  EventRecord* e = Read(NoteLine("Analysis") + ": Off");
  EXPECT_EQ(e->Params.Analysis.AnalysisSelection, 4);
  OnlineBase::UseAssignedPool = true;
  e = Read(NoteLine("Analysis") + ": Off");
  EXPECT_EQ(e->Params.Analysis.AnalysisSelection, 5);
  EXPECT_EQ(Write(e, false, 1), "  1:  Analysis: Off");
  e = Read(NoteLine("Analysis") + ": Assigned");
  EXPECT_EQ(e->Params.Analysis.AnalysisSelection, 4);
  // Put back at once, since it is a global and other tests read "Analysis: Off" expecting the
  // numbering without the pool.
  OnlineBase::UseAssignedPool = false;

  // A trace buffer line without a scale part resets the factor.
  e = NewEvent();
  // A factor left over from earlier use of the record. Without a value other than 1 here, the
  // check below could not tell a reset from a field that was never touched.
  e->Params.TraceBuffer.TBufFactor = 3;
  char line[LineSize] = {};
  Strings::AssignStd(line, NoteLine("TraceBuffer") + ": Buffer-1");
  int16_t lv = 0;
  // Calls the encoder directly because Read makes its own event, and this check needs the one
  // whose factor was set above. A level variable of its own keeps the fixture's level out of it.
  ASSERT_TRUE(ProtEncode::EncodeEvent(tree, protocol, e, 0, 1, 1, false, lv, line));
  EXPECT_EQ(e->Params.TraceBuffer.TBufFactor, 1.0);
}

// The amplifier line depends on the configuration in force.
TEST_F(Notation, AmplifierAndLockInLines) {
  // The settings that decide which parts of an Amplifier line are accepted and under which names
  // they are written. The rows fill it by position, so the order of the members must not change.
  struct Config {
    uint8_t programKind;
    uint8_t activeAmpl;
    int16_t boards;
    int16_t probes;
    // Has a default so that the rows for a single board can stop after four values. It is kept
    // apart from "boards" because the two can disagree: with 2 boards and no flag, "Ampl-2" is
    // dropped and the rest of the line is kept, while with the flag and 1 board the line is
    // refused.
    bool multiBoard = false;  // the program state's flag: a multi-board unit was found
  };
  // An empty "out" means that the line comes back unchanged. The same mode has two names by
  // configuration: with an active amplifier C-Clamp is written as CClamp, and without one the
  // other way round. In the row with 50 uA the string is split after \xB5, as the letter A would
  // otherwise be taken as a further hex digit.
  struct Case {
    Config config;
    std::string in;
    std::string out;
  } cases[] = {
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": ", NoteLine("Amplifier") + ": "},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": C-fast, Vh= -70.000mV, WholeCell", ""},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": Tune, C-slow/leak, Ih=  100.00pA, CClamp, AutoFilter=Off", ""},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": Vh= 50.000uV", NoteLine("Amplifier") + ": Vh=  0.0000V"},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": V-Clamp", NoteLine("Amplifier") + ": OnCell"},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": C-Clamp", NoteLine("Amplifier") + ": CClamp"},
      {{0, 0, 1, 0}, NoteLine("Amplifier") + ": Ih= 50.000uA, C-Clamp", NoteLine("Amplifier") + ": Ih=  50.000\xB5" "A, C-Clamp"},
      {{0, 0, 1, 0}, NoteLine("Amplifier") + ": OnCell", NoteLine("Amplifier") + ": V-Clamp"},
      {{0, 0, 1, 0}, NoteLine("Amplifier") + ": CClamp", NoteLine("Amplifier") + ": C-Clamp"},
      {{0, 1, 2, 0, true}, NoteLine("Amplifier") + ": Ampl-2, C-fast", ""},
      // A board the unit does not have refuses the line (kept as a comment).
      {{0, 1, 2, 0, true}, NoteLine("Amplifier") + ": Ampl-3, C-fast", ";" + NoteLine("Amplifier") + ": Ampl-3, C-fast"},
      {{0, 1, 2, 0, false}, NoteLine("Amplifier") + ": Ampl-2, C-fast", NoteLine("Amplifier") + ": C-fast"},
      {{0, 1, 1, 0, true}, NoteLine("Amplifier") + ": Ampl-2, C-fast", ";" + NoteLine("Amplifier") + ": Ampl-2, C-fast"},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": Ampl-1, C-fast", NoteLine("Amplifier") + ": C-fast"},
      {{0, 1, 1, 4}, NoteLine("Amplifier") + ": ForAll, Probe-2, AutoFilter=On", ""},
      {{0, 1, 1, 4}, NoteLine("Amplifier") + ": Position-4", ""},
      {{0, 1, 1, 4}, NoteLine("Amplifier") + ": NextPosition", ""},
      {{0, 1, 1, 1}, NoteLine("Amplifier") + ": Probe-1", NoteLine("Amplifier") + ": "},
      {{0, 1, 1, 0}, NoteLine("Amplifier") + ": Probe-1", NoteLine("Amplifier") + ": "},
      {{2, 1, 2, 0, true}, NoteLine("Amplifier") + ": Ampl-2, OCP, SetOCP, I-init=  1.0000nA, AutoRange", ""},
      {{2, 1, 2, 0, false}, NoteLine("Amplifier") + ": Ampl-2, OCP", NoteLine("Amplifier") + ": OCP"},
      {{2, 1, 1, 0}, NoteLine("Amplifier") + ": Potentiostatic, E-init=  200.00mV", ""},
      {{2, 1, 1, 0}, NoteLine("Amplifier") + ": Ring, Standby", NoteLine("Amplifier") + ": Standby"},
      {{0, 1, 1, 0}, NoteLine("LockIn") + ": ", NoteLine("LockIn") + ": "},
      {{0, 1, 1, 0}, NoteLine("LockIn") + ": WriteON", ""},
      {{0, 1, 1, 0}, NoteLine("LockIn") + ": CM-range= 40.000p, GM-range= 1.0000n, GS-range= 10.000u, WriteOFF", NoteLine("LockIn") + ": CM-range= 40.000p, GM-range= 1.0000n, GS-range= 10.000\xB5, WriteOFF"},
      {{0, 1, 1, 0}, NoteLine("LockIn") + ": CM-range= 40.000p", ""},
      {{0, 1, 1, 0}, NoteLine("LockIn") + ": GM-range=abc", ";" + NoteLine("LockIn") + ": GM-range=abc"},
      {{0, 1, 1, 0}, NoteLine("TestDovur") + ": anything", NoteLine("TestDovur")},
  };
  // The program kind is saved because the rows change it and later tests need the one that was
  // set.
  const uint8_t kind = StimBase::ProgramKind;
  for (const Case& c : cases) {
    // The whole configuration is set before reading, as both the reader and the writer look at it.
    // Set in between, the two would work under different rules.
    StimBase::ProgramKind = c.config.programKind;
    Setup::Settings.ActiveAmpl = c.config.activeAmpl;
    Setup::Settings.AmplBoards = c.config.boards;
    Setup::Settings.Probes = c.config.probes;
    StimBase::State.MultiBoard = c.config.multiBoard;
    level = 0;
    const std::string expected = c.out.empty() ? c.in : c.out;
    EXPECT_EQ(Write(Read(c.in)), expected) << c.in;
    // Checks that the canonical form is stable: a second reading may not change it again. For
    // refused lines this means that the comment with its semicolon reads back as the same comment.
    EXPECT_EQ(Write(Read(expected)), expected) << "written lines read back the same";
  }
  StimBase::ProgramKind = kind;
  StimBase::State.MultiBoard = false;
  // Gives the default settings and not a saved copy, so whatever was set before this test is gone
  // after it.
  Setup::Settings = Setup::SettingsRecord{};
}

TEST_F(Notation, DefaultSquareWaveLineRestoresEveryField) {
  EventRecord* e = NewEvent();
  e->Kind = SqrVoltamm;
  // The kind was set by hand, so the name must be brought in line with it before the event is
  // written.
  ProtASCII::EventToString(*e);
  SqrVoltammParams& p = e->Params.Sqr;
  // Filled by position: start -0.1, end 0.1, rate 1.0, amplitude and tau 0.01, samples from 0.8 to
  // 1.0, two pairs of cursors, one cycle, the flags, and analysis kind 2. If members of the struct
  // are reordered, values land in other fields and may still compile, so this list has to follow.
  p = SqrVoltammParams{-0.1, 0.1, 1.0, 0.01, 0.01, 0.8, 1.0, -0.1, 0.1, 0.1, -0.1, 1,
                       false, false, false, false, true, true, true, true, false, false, 2};
  const std::string line = Write(e);
  EXPECT_EQ(line, NoteLine("SqrVoltamm") + ": Rate= 1.0000V/s, From=-100.00mV, To= 100.00mV, Ampl= 10.000mV, "
                                    "Tau= 10.000ms, Left=80%, Right=100%, I-forw, I-rev, I-diff, E-mean, "
                                    "Peak1=-100.00mV to 100.00mV");
  // Read into an event of its own, so a part that is missing from the line can only come from the
  // reader's defaults and not from the record that was written.
  EventRecord* back = Read(line);
  const SqrVoltammParams& q = back->Params.Sqr;
  EXPECT_DOUBLE_EQ(q.SqStartPot, -0.1);
  EXPECT_DOUBLE_EQ(q.SqEndPot, 0.1);
  EXPECT_DOUBLE_EQ(q.SqSampleLeft, 0.8);
  EXPECT_DOUBLE_EQ(q.SqCursorRight1, 0.1);
  // The line has no Cycles part, as one cycle is not written. The reader must therefore start from
  // 1 and not from 0.
  EXPECT_EQ(q.SqCycles, 1);
  // Kind 2 is written as a Peak1 range alone. The second pair of cursors is not in the line, and
  // only the first pair is checked here.
  EXPECT_EQ(q.SqAnalysisKind, 2);
  EXPECT_TRUE(q.SqCreateIforw && q.SqCreateIreverse && q.SqCreateIdiff && q.SqCreateEmean);
  EXPECT_FALSE(q.SqCreateImon || q.SqKeep || q.SqRelToEinit);

  // A first peak window without its second bound changes nothing.
  back = Read(NoteLine("SqrVoltamm") + ": Rate=1, Peak1=1V, Peak2=1V to 2V");
  EXPECT_EQ(back->Params.Sqr.SqAnalysisKind, 0);
  EXPECT_EQ(back->Params.Sqr.SqCursorLeft1, 0.0);
}

// Checks what surrounds the parameters: indentation, keyword column, delay field and line number.
// One event is changed step by step, so the steps depend on their order.
TEST_F(Notation, WriterFrame) {
  EventRecord* e = NewEvent();
  e->Kind = Sweep;
  ProtASCII::EventToString(*e);
  e->Level = 1;
  Strings::Assign(e->Params.Sequence.SequenceName, "IV");
  Strings::Assign(e->Params.Sequence.SeriesLabel, "L");
  // Level 1 puts three blanks in front of the whole 32-column keyword field, so the delay field
  // moves to the right with it.
  EXPECT_EQ(Write(e), "   " + NoteLine("Sweep") + ": \"IV\",\"L\",\"\"");
  // The list form sets the number flush right in three columns and leaves out the empty comment at
  // the end, which the file form writes as "".
  EXPECT_EQ(Write(e, false, 12), " 12:     Sweep: \"IV\",\"L\"");
  // A number with four digits makes the line longer and is not cut.
  EXPECT_EQ(Write(e, false, 1234), "1234:     Sweep: \"IV\",\"L\"");
  e->Inactive = true;
  // The # counts as part of the keyword field: #, the five letters of "Sweep" and 26 blanks are
  // again 32 columns, so the delay field stays in its place.
  EXPECT_EQ(Write(e), "   #Sweep" + std::string(26, ' ') + " ( 0.000s): \"IV\",\"L\",\"\"");
  // In the list the # stands in place of the line number, so the number 12 does not appear.
  EXPECT_EQ(Write(e, false, 12), "  #:     Sweep: \"IV\",\"L\"");

  // Closing and middle events are written one level out; comments and marks
  // at the left margin.
  e->Inactive = false;
  e->Kind = EndRepeat;
  ProtASCII::EventToString(*e);
  // The event still has Level 1, and the writer takes one off for an end. The end line also has
  // neither padding nor a delay field.
  EXPECT_EQ(Write(e), "END_REPEAT");
  e->Kind = GotoMark;
  // Clears the sequence name and label of the sweep, so the mark has no text and must be written
  // as UNDEFINED.
  e->Params = EventParams{};
  ProtASCII::EventToString(*e);
  // A high level, to show that a mark ignores it and starts at the left margin.
  e->Level = 3;
  EXPECT_EQ(Write(e), NoteLine("GOTO_MARK") + ": UNDEFINED");

  // Times too short to be written become 0 in the record.
  e->Kind = Beep;
  ProtASCII::EventToString(*e);
  e->Level = 0;
  // 0.9 ms is below the shortest time written. As with the small voltage, Write sets the record to
  // 0, so the event in memory and the one read back from a file wait equally long.
  e->Delay = 0.0009;
  EXPECT_EQ(Write(e), NoteLine("Beep"));
  EXPECT_EQ(e->Delay, 0.0);

  // The event's own name field serves as the output buffer, as it holds a text that must be gone
  // afterwards.
  EXPECT_FALSE(ProtDecode::DecodeEvent(nullptr, 0, 0, e->KindName, true));
  EXPECT_STREQ(e->KindName, "") << "an absent event empties the line";
}

TEST_F(Notation, NumbersInEngineeringForm) {
  // The width counts the place of the sign, the digits with their point and the unit, but not a
  // magnitude letter. With width 7, 0 gives the 7 characters " 0.000s", and 0.5 gives the 8
  // characters " 500.0ms". Width 8 leaves room for one digit more, as in " 1.5000V".
  struct Case {
    double value;
    int32_t width;
    const char* unit;
    const char* text;
  } cases[] = {
      {0, 7, "s", " 0.000s"},       {0.5, 7, "s", " 500.0ms"}, {12.5, 7, "s", " 12.50s"},
      {100, 7, "s", " 100.0s"},     {0.001, 7, "s", " 1.000ms"}, {1.5, 8, "V", " 1.5000V"},
      {-0.07, 8, "V", "-70.000mV"},
  };
  for (const Case& c : cases) {
    char text[32] = {};
    ProtDecode::DecodeToEngineering(c.value, text, c.width, Strings::CStr::Z(c.unit));
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST_F(Notation, LinesTheReaderRefuses) {
  // A line needs at least two blanks between keyword and bracket, and a delay field at all, so
  // "Beep" alone is refused. The ends of blocks are the exception and stand without one. Parameter
  // 11 and Value-33 lie one beyond the last that exists.
  struct Case {
    std::string line;
    bool taken;
  } cases[] = {
      {"Sweep ( 0.000s): \"IV\",\"\",\"\"", false},  // one blank: the skip passes "("
      {"Beep", false},
      {"END_REPEAT", true},
      {"END_IF", true},
      {"SetPgf  (0): PgfParam-11 = 1", false},
      {"SetPgf  (0): PgfParam-1 1", false},
      {"SetPgf  (0): PgfParam-1 = Value-33", false},
      {"SetPgf  (0): PgfParam-1 =", false},
      {"SetPgf  (0): 11 2", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) {
    // Starts inside a block, so that the END_REPEAT and END_IF rows have a level to step out of.
    level = 1;
    // Set to the opposite of the expected value in each row, as the table holds both outcomes.
    bool taken = !c.taken;
    Read(c.line, &taken);
    EXPECT_EQ(taken, c.taken) << c.line;
  }
}

// A window-switch event names its window in any letter case; a name that
// no window has selects target 0, the Control window, like that name itself.
TEST_F(Notation, ASwitchToAnUnknownWindowSelectsTheControlWindow) {
  // Clears the way for the two targets registered next; their numbers 0 and 1 are the ones the
  // rows expect in SwitchTargetIndex.
  WindowSwitch::InitModule();
  WindowSwitch::SetSwitchProc(0, "Control", nullptr, &WindowSwitch::ToTarget);
  WindowSwitch::SetSwitchProc(1, "Oscilloscope", nullptr, &WindowSwitch::ToTarget);
  struct Case {
    std::string name;
    uint8_t target;
    std::string written;
  } cases[] = {{"oscilloscope", 1, "Oscilloscope"}, {"CONTROL", 0, "Control"}, {"Nowhere", 0, "Control"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotebookCapture::ClearLines();
    bool taken = false;
    EventRecord* e = Read(NoteLine("Switch") + ": \"" + c.name + "\"", &taken);
    // The event is used right below, so a null pointer must end the test here.
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(e->Inactive);
    EXPECT_EQ(e->Params.Switch.SwitchTargetIndex, c.target);
    // An unknown name is not reported: the line is taken, stays active and raises no message, even
    // for "Nowhere".
    EXPECT_TRUE(NotebookCapture::Lines().empty());
    // The record holds only the target number, so the name as typed is lost. "Nowhere" is saved as
    // "Control", and the letter case becomes that of the registration.
    EXPECT_EQ(Write(e), NoteLine("Switch") + ": \"" + c.written + "\"");
  }
}

// These lines are accepted and only reported, in contrast to the refused numbers, which turn the
// event into a comment.
TEST_F(Notation, ProblemLinesAreTakenAndReported) {
  bool taken = false;
  // A # with no keyword behind it: the mark makes the event inactive, and the empty name makes it
  // Invalid.
  EventRecord* e = Read("#  (0)", &taken);
  EXPECT_TRUE(taken);
  EXPECT_EQ(e->Kind, Invalid);
  EXPECT_TRUE(e->Inactive);
  // The message names the protocol, the event and the line. The line number goes up with each
  // Read, from 4 here to 5 for the next line, so a further Read put in between would change the
  // numbers expected below.
  EXPECT_TRUE(NotebookHas("Protocol \"P->Invalid\", line[4]:  invalid event."));

  NotebookCapture::ClearLines();
  e = Read(NoteLine("Empty"), &taken);
  EXPECT_EQ(e->Kind, Empty);
  EXPECT_TRUE(NotebookHas("line[5]:  empty event."));

  NotebookCapture::ClearLines();
  // The first text has no end quote before the next one begins. Only the fact that the line is
  // taken is checked, not how the three texts are divided.
  e = Read(NoteLine("Sweep") + ": \"IV,\"\",\"\"", &taken);
  EXPECT_TRUE(taken);
  NotebookCapture::ClearLines();
  // 32 characters, one more than the 31 that pass the round trip.
  e = Read(NoteLine("Sweep") + ": \"" + std::string(32, 'n') + "\",\"\",\"\"", &taken);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(NotebookHas("string too long."));
  // Not read: a name cut to its field could name another sequence.
  EXPECT_EQ(std::string(e->Params.Sequence.SequenceName), "");

  NotebookCapture::ClearLines();
  // Here the closing quote is missing at the end of the line, where no later quote can stand in
  // for it.
  e = Read(NoteLine("Command") + ": \"no end", &taken);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(NotebookHas("missing end quotes."));
}

TEST_F(Notation, BlockLevelsAndBlockErrors) {
  // IF 0, REPEAT 1, body 2, END_REPEAT stored 2 written 1, END_IF stored 1 written 0.
  const std::vector<std::pair<std::string, int16_t>> lines = {
      {NoteLine("IF"), 0}, {NoteLine("REPEAT") + ": 2 x 0.000s", 1}, {NoteLine("Beep"), 2}, {"END_REPEAT", 2}, {"END_IF", 1}};
  level = 0;
  // The events are kept because END_REPEAT and END_IF are written only after all five lines have
  // been read.
  std::vector<EventRecord*> events;
  for (const auto& [line, stored] : lines) {
    events.push_back(Read(line));
    EXPECT_EQ(events.back()->Level, stored) << line;
  }
  EXPECT_EQ(level, 0);
  // Stored at level 2 like the body it closes, written one level out at 1, which is three blanks.
  // It thus lines up with its REPEAT.
  EXPECT_EQ(Write(events[3]), "   END_REPEAT");
  EXPECT_EQ(Write(events[4]), "END_IF");
  // Well-formed blocks must cause none of the "without" messages that the rest of the test looks
  // for.
  EXPECT_FALSE(NotebookHas("without"));

  // END_IF whose nearest block is a REPEAT inside the IF.
  level = 0;
  Read(NoteLine("IF"));
  Read(NoteLine("REPEAT") + ": 2 x 0.000s");
  // The innermost open block is the REPEAT, so END_IF matches nothing although an IF is open
  // further out. The level stays at 2, and a REPEAT is not closed by the wrong end.
  Read("END_IF");
  EXPECT_TRUE(NotebookHas("EndIf without If."));
  EXPECT_EQ(level, 2);
  NotebookCapture::ClearLines();
  level = 0;
  // With the level set to 0 no block counts as open. The end is reported and the level stays at 0;
  // it must not become negative, as levels set the indentation.
  Read("END_REPEAT");
  Read(NoteLine("ELSE"));
  EXPECT_TRUE(NotebookHas("EndRepeat without Repeat."));
  EXPECT_TRUE(NotebookHas("Else without If."));
  EXPECT_EQ(level, 0);
}

TEST_F(Notation, StringReaderModes) {
  // "toEnd" chooses how the text ends. When set, it runs to the last quote of the line, so "a"b"
  // gives a"b; when not set, further parts may follow and "rest" is what remains for the next
  // call. "capacity" is the number of characters without the terminator: with 3, abc is taken and
  // abcd is refused.
  struct Case {
    std::string line;
    bool toEnd;
    int32_t capacity;
    bool ok;
    std::string text;
    std::string rest;
  } cases[] = {
      {"\"ab\", next", false, 31, true, "ab", "next"},
      {"\"a \"b\" c\" next", false, 31, true, "a \"b\" c", "next"},
      {"word, next", false, 31, true, "word", "next"},
      {"word,next", false, 31, true, "word", ""},  // the skip passes the next token
      {"(\"ab\"", false, 31, true, "ab", ""},
      {"\"ab\" ", true, 31, true, "ab", ""},
      {"\"a\"b\"", true, 31, true, "a\"b", ""},
      // Too long, or without its end quote: not read.
      {"\"abc", true, 31, false, "", ""},
      {"\"abcd\"", false, 3, false, "", ""},
      {"abcd", false, 3, false, "", ""},
      {"\"abc\"", false, 3, true, "abc", ""},
      {"abc", false, 3, true, "abc", ""},
  };
  for (const Case& c : cases) {
    char line[256] = {};
    Strings::AssignStd(line, c.line);
    char text[32] = {};
    // GetString moves the position past the text and the separator behind it, so the next
    // parameter can be read from there.
    int32_t pos = 0;
    // The buffer is described as one larger than the capacity, which leaves the place for the
    // terminating zero.
    EXPECT_EQ(ProtEncode::GetString(protocol, nullptr, pos, Strings::Str(text, c.capacity + 1), c.capacity, line, 1,
                                    c.toEnd),
              c.ok)
        << c.line;
    // Compared for refused texts too: the result must then be empty, not the part that would have
    // fitted.
    EXPECT_EQ(std::string(text), c.text) << c.line;
    // Where the position stands after a refusal is left open, so callers should not read on from
    // it.
    if (c.ok) {
      EXPECT_EQ(std::string(line + pos), c.rest) << c.line;
    }
  }
}

// Old macro-style lines name dialogs and menus by their old names: a
// Command text and the item references of Value and SetDAC are renamed on
// reading; other texts and lines read without conversion stay as written.
TEST_F(Notation, ConvertedLinesRenameOldDialogNamesInItemReferences) {
  // The same Command text stands there with and without conversion, to show that only conversion
  // renames it. The SweepLabel row keeps "OSCI" although its text is stored in the same field as a
  // command, so the renaming goes by the kind of event and not by the field.
  struct Case {
    std::string line;
    bool convert;
    std::string text;  // Command text, Value/SetDAC item, or Value copy target
  } cases[] = {
      {"Command: \"OSCI Wipe\"", true, "@ Wipe"},
      {"Command: \"OSCI Wipe\"", false, "OSCI Wipe"},
      {"SweepLabel: \"OSCI\"", true, "OSCI"},
      {"Value: Value-1 = \"AMPLIFIER Gain\"", true, "E Gain"},
      {"Value: Value-1 INC \"Analysis Cursor\"", true, "A Cursor"},
      {"Value: Value-1 =  2.0000, copy to \"AMPLIFIER Gain\"", true, "E Gain"},
      {"SetDAC: DA-0 = \"CONTROL Holding\"", true, "N Holding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    bool taken = false;
    // The rows have the old form without a delay field, which the reader refuses unless it
    // converts. For the row without conversion the line is therefore rebuilt: the keyword before
    // the colon goes through NoteLine, and the rest is added from the colon on.
    EventRecord* e = c.convert ? Read(c.line, &taken, true) : Read(NoteLine(c.line.substr(0, c.line.find(':'))) +
                                                                        c.line.substr(c.line.find(':')), &taken);
    ASSERT_TRUE(taken);
    std::string text;
    switch (e->Kind) {
      case Command: case SweepLabel: text = e->Params.Text.Text1; break;
      // A Value event has two places for an item: the one it reads from and the one it copies to.
      // A CopyMode other than 0 means that the row tests the copy target.
      case Value: text = e->Params.Value.CopyMode != 0 ? e->Params.Value.CopyItemText : e->Params.Value.ValueText; break;
      case SetDAC: text = e->Params.Dac.DacText; break;
      default: FAIL() << int(e->Kind);
    }
    EXPECT_EQ(text, c.text);
  }
}

// The list form names user values by their names, the file form by
// "User-1" to "User-10".
TEST_F(Notation, ValueListFormNamesUserValues) {
  // The whole record is copied so that the names set below can be taken back in one step at the
  // end.
  const Setup::SettingsRecord saved = Setup::Settings;
  Strings::Assign(Setup::Settings.UserParam[0].Name, "Gain");
  // The tenth user value has a member of its own outside the UserParam array, although its target
  // number 9 follows on from the others.
  Strings::Assign(Setup::Settings.UserParam10.Name, "Temp");
  EventRecord* first = Read(NoteLine("Value") + ": User-1 =  2.0000");
  EventRecord* tenth = Read(NoteLine("Value") + ": User-10 INC  Value-2");
  EXPECT_EQ(first->Params.Value.ValueTarget, 0);
  EXPECT_EQ(tenth->Params.Value.ValueTarget, 9);
  EXPECT_NE(Write(first, false, 1).find(": Gain = "), std::string::npos) << Write(first, false, 1);
  EXPECT_NE(Write(tenth, false, 2).find(": Temp INC "), std::string::npos) << Write(tenth, false, 2);
  // The file form keeps the numbered name, so a file stays readable after the user renames the
  // value or on a setup with other names.
  EXPECT_EQ(Write(first), NoteLine("Value") + ": User-1 =  2.0000");
  EXPECT_EQ(Write(tenth), NoteLine("Value") + ": User-10 INC  Value-2");
  Setup::Settings = saved;
}

TEST_F(Notation, OldMacroLinesAreConverted) {
  // The buffer has the full line size because the conversion works in place and makes the line
  // longer by adding the blanks and the delay field.
  char line[ProtBase::LineSize] = "Beep: x";
  // Puts a zero delay between the keyword and the colon, which gives the line the frame that the
  // reader otherwise insists on.
  ProtEncode::ConvertToTvnNext(line);
  EXPECT_STREQ(line, "Beep              (0.000s): x");
  bool taken = false;
  EventRecord* e = Read("Command: \"E Pulse\"", &taken, true);
  EXPECT_TRUE(taken);
  EXPECT_EQ(e->Kind, Command);
  EXPECT_STREQ(e->Params.Text.Text1, "E Pulse");
  // A bare keyword, without colon or text, is also taken when conversion is on; "Beep" alone is
  // refused without it.
  e = Read("SweepLabel", &taken, true);
  EXPECT_TRUE(taken);
  EXPECT_EQ(e->Kind, SweepLabel);
}

}  // namespace
