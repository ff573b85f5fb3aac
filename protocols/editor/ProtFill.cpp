// ProtFill: the item table of the Protocol Editor and the walk that defines
// it (see ProtFill.h). Lists are in ProtFillLists.cpp, method panes in
// ProtFillMethods.cpp, drag fields and geometry in ProtFillFields.cpp.
#include "protocols/editor/ProtFill.h"

#include <iterator>
#include <string>

#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "protocols/editor/ProtDialog.h"
#include "electrochem/scan/SECMProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialogUt.h"

namespace ProtFill {

namespace {

using namespace DialogTypes;

// When a row of the table exists.
enum Cond : uint8_t {
  // The condition is tested once, when Define reaches the row. A row whose condition fails is
  // skipped in that pass, so its item is not defined from this table.
  Always,
  // Used by the two "Blocking" captions, items 32 and 45.
  Edition0,
  // Where editions 2 and 3 have a counterpart, two rows carry the same item number under
  // conditions that exclude each other. Item 73, for example, is "ChangeRmemb" here and
  // "ChangeIOWin" under Editions23.
  Editions01,
  // Covers "Auto Sample" and the part of the second amplifier layout that needs nothing but the
  // edition. That layout reuses the item numbers of the first, at other positions and partly with
  // other captions.
  Edition2,
  // Pairs with Editions01 for items 70, 73 and 136. LWrite, item 136, stands at y 69 below the
  // lock-in ranges in editions 0 and 1, and at y 0 here because those range rows do not exist.
  Editions23,
  NotEdition3,
  // Guards the list AmplAFilter, item 87. Edition 2 defines the same number through Edition2Kind0,
  // so for some amplifier kinds item 87 gets no row in either layout.
  Editions01Filter,  // editions 0, 1 with AmplifierKind 0, 1 or 3
  // Guards items 81 and 80. Item 81 is a list here but a check box under Edition2Kind0Multi, so
  // code that handles its value has to know which of the two rows was defined.
  Editions01Multi,   // editions 0, 1 on a multi-board amplifier
  // Guards the two probe position lists, items 79 and 78. With "Probes" at 1 or below neither of
  // them is defined.
  Editions01Probes,  // editions 0, 1 with "Probes" above 1
  // Reuses items 83 and 87. Item 83 means "Auto C-fast" in editions 0 and 1 and "Auto Range Once"
  // here, so the number alone does not tell what the check box does.
  Edition2Kind0,
  // Narrower than Edition2Kind0: the amplifier selection also needs several boards. With one board
  // the pane ends at item 87.
  Edition2Kind0Multi,
  // Guards items 205 to 208, the graph position check box with its header and two rows of bits.
  // They appear or vanish as a group.
  MultiChannelsLE1,
  // Guards item 260, the second row of trace boxes in the SetOsci pane. The first row, item 259,
  // is there for any number of traces.
  ShownAbove16,
  // With a focus axis, items 325 and 319 take the line at y 85 in the Mirelt pane, and the four
  // items below move down by 16.
  FocusAxis,
  // The exact opposite of FocusAxis, so one of the two rows for items 326, 320, 327 and 315 is
  // defined. DoPPos, for example, stands at y 85 here and at 101 with a focus axis.
  NoFocusAxis,
};

// Define adds kPaneLeft and kPaneBottom to these rows. WaitType at 82, 20 therefore ends up at
// kPaneLeft + 82, kPaneBottom + 20, and moving the pane origin moves all such rows together.
constexpr bool P = true;   // offsets from the pane origin
// The coordinates are used as they stand. Such a row does not follow a change of the pane origin,
// even if it is drawn near the pane.
constexpr bool W = false;  // window coordinates
// Must stay outside the real values. The text placements in the tables run from 1 to 5 for textX,
// and alignments from 0 to 2, so -1 cannot be mistaken for either.
constexpr int8_t kAuto = -1;
// A style of 0 means that the row asks for none. The bold style reaches the item either as an
// argument of FillItemField or by the assignment at the end of Define.
constexpr uint8_t B = 1;  // bold
// Stored unchanged in DialogItem::alignment. Since kLeft is 0 and kAuto is -1, a row can ask for
// left alignment explicitly and override the centring by kind.
constexpr int8_t kLeft = 0, kCentre = 1, kRight = 2;

// One item of the dialog as plain data. Define turns it into a call of one of the three definition
// procedures and then sets what that procedure could not take.
struct Row {
  // Index into ProtBase::ItemVector, and it has to lie in 1 to kLastItem for Item() to find it.
  // Two rows may share a number only if their conditions can never hold together, otherwise the
  // later row would define the item a second time.
  int16_t no;
  // Must not be null, because Define converts it to std::string. Two rows with the same number may
  // have different names, as item 70 shows with "SetRmemb" and "SetIOWin".
  const char* name;
  // Besides choosing the type of item, the kind settles the default alignment through CentredKind.
  uint8_t kind;
  // The caption. An item without one needs "" and not a null pointer, for the same conversion to
  // std::string as the name.
  const char* text;
  // x is the left edge and y the bottom edge, not the top. The protocol row, with y 19 and height
  // 14, thus covers 5 to 19, and the event list below it starts at 426 - 402 = 24.
  int16_t x, y, w, h;
  // Takes P or W. It affects x and y but not the size.
  bool pane;
  // Define looks at textX alone to pick the procedure, so the two must be set together. A row with
  // textB set and textX at kAuto would lose its textB.
  int8_t textX, textB;  // explicit text placement, kAuto for the framework's
  // Takes B or 0. A 0 leaves the style the framework gave the item, unless the text is placed
  // explicitly; then 0 itself is passed on.
  uint8_t style;
  // Applied last in Define, so a value here wins over the centring by kind. The status captions
  // use kRight to end next to their fields.
  int8_t align;  // kAuto: by kind
  // Has an effect only while textX is kAuto. A row with explicit text placement goes through
  // FillItemField, which passes false for the macro flag whatever stands here.
  bool macro;
  // Checked before anything else in Define, so a row that fails it leaves the dialog untouched.
  Cond cond;
};

// Of these, FTx, Drg, Edt and Lst are centred by default through CentredKind. The remaining kinds
// keep the framework's alignment, or get 0 if their text is placed explicitly.
constexpr uint8_t Btn = KindButton, Sw = KindSwitch, Chk = KindCheckBox, Mul = KindMultiCheck, Txt = KindText,
                  FTx = KindFramedText, Drg = KindDrag, Edt = KindEditText, Lst = KindList, Usr = KindUser;

// ---- the rows, in the order of definition ----
// Protocol row before and after its six buttons.
constexpr Row kRowStart[] = {
    {16, "ProtBegin", Btn, "", 4, 19, 15, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
    {17, "ProtPageLeft", Btn, "", 19, 19, 15, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
};
// Starts where the six buttons end: the sixth one covers 478 to 545, and ProtIndex follows at 548.
// The buttons and their labels take items 4 to 15, which is why the rows around them use 3 and 16
// to 19.
constexpr Row kRowEnd[] = {
    {3, "ProtIndex", Drg, "", 548, 19, 35, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
    {18, "ProtPageRight", Btn, "", 585, 19, 15, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
    {19, "ProtEnd", Btn, "", 600, 19, 15, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
};
// After the event list and its frame.
constexpr Row kCommon[] = {
    {21, "Step", Btn, "STEP", 2, 0, 55, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {20, "ToEnd", Btn, "TO END", 60, 0, 55, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {22, "WriteEvents", Sw, "Write", 118, 0, 75, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
    {453, "ScrollFrame", Usr, "", 288, 132, 15, 108, W, kAuto, kAuto, 0, kAuto, false, Always},
    {451, "Home", Btn, "", 288, 38, 15, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {450, "DownPage", Btn, "", 288, 53, 15, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {448, "Down", Usr, "", 288, 68, 15, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {447, "Up", Usr, "", 288, 102, 15, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {449, "UpPage", Btn, "", 288, 117, 15, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {452, "End", Btn, "", 288, 132, 15, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {23, "Load", Btn, "LOAD", 309, 41, 50, 14, W, kAuto, kAuto, B, kAuto, true, Always},
    {24, "Merge", Btn, "MERGE", 362, 41, 55, 14, W, kAuto, kAuto, B, kAuto, true, Always},
    {26, "Save", Btn, "SAVE", 420, 41, 50, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {25, "Name", Edt, "", 487, 41, 122, 14, W, kAuto, kAuto, B, kAuto, true, Always},
    {30, "New", Btn, "NEW", 487, 59, 60, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {31, "Copy", Btn, "COPY", 550, 59, 60, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {27, "MoveEvents", Btn, "MOVE", 487, 77, 60, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {28, "Delete", Btn, "DELETE", 550, 77, 60, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {33, "ProtBack", Txt, "", 480, 96, 139, 72, W, 4, 15, B, kAuto, false, Always},
    {40, "RecordMacro", Sw, "Record Macros", 309, 77, 108, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {42, "ToggleRelative", Sw, "Relative Value", 309, 94, 108, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
    {41, "Relative", Sw, "Relative", -92, 94, 88, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
    {32, "BlockingProt", FTx, "\"Blocking\" Protocol", 487, 93, 122, 12, W, kAuto, kAuto, 0, kAuto, false,
     Edition0},
    {43, "EventF", Txt, "Events", 309, 138, 310, 39, W, 4, 15, B, kAuto, false, Always},
    {34, "Event", FTx, "", 359, 117, 58, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {36, "InsertBefore", Lst, "", 421, 117, 96, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {35, "InsertAfter", Lst, "", 519, 117, 96, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {37, "DuplEvent", Btn, "Duplicate", 420, 135, 81, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {38, "DelEvent", Btn, "Delete", 504, 135, 55, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {39, "MoveEvent", Btn, "Move", 562, 135, 55, 14, W, kAuto, kAuto, B, kAuto, false, Always},
    {48, "Skip", Chk, "Skip", 459, 166, 54, 14, W, 1, 11, B, kAuto, false, Always},
    {47, "DelayH", Txt, "Delay", 518, 167, 98, 16, W, kAuto, kAuto, B, kAuto, false, Always},
    {46, "Delay", Drg, "", 559, 166, 53, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {44, "RunBack", Txt, "Running ...", 309, 390, 310, 249, W, 5, 11, B, kAuto, false, Always},
    {446, "BackPane", Txt, "", 309, 390, 310, 249, W, 5, 11, B, kAuto, false, Always},
    {45, "BlockingEvent", FTx, "\"Blocking\" Event", 495, 389, 120, 12, W, kAuto, kAuto, 0, kAuto, false,
     Edition0},
};

// The event field panes before the method panes.
constexpr Row kPanes[] = {
    // Wait (33)
    {67, "WaitTypeH", Txt, "Wait Type", 20, 20, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {66, "WaitType", Lst, "", 82, 20, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {64, "WaitKey", Usr, "", 167, 20, 64, 14, P, 5, 11, 0, kAuto, false, Always},
    {65, "WaitAny", Chk, "Any Key", 82, 40, 82, 14, P, 1, 11, 0, kAuto, false, Always},
    {63, "WaitTextH", Txt, "New Text", 20, 40, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {62, "WaitText", Edt, "", 82, 40, 224, 14, P, 5, 11, 0, kAuto, false, Always},
    {69, "WaitDurH", Txt, "Duration", 20, 40, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {68, "WaitDur", Drg, "", 82, 40, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Series and Sweep (2, 3)
    {54, "PGFEdit", Btn, "Edit PGF Template", 20, 22, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {53, "PGFList", Lst, "", 148, 22, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {52, "PGFNameH", Txt, "Sequence", 20, 43, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {51, "PGFName", FTx, "", 85, 43, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {59, "PGFLabelH", Txt, "Label", 180, 43, 50, 14, P, 2, 11, 0, kAuto, false, Always},
    {58, "PGFLabel", Edt, "", 228, 43, 78, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {61, "PGFCommentH", Txt, "Comment", 20, 58, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {60, "PGFComment", Edt, "", 20, 73, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {50, "PGFSetAvg", Chk, "Averages", 20, 93, 60, 14, P, 1, 11, 0, kAuto, false, Always},
    {49, "PGFAvg", Drg, "", 85, 93, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {55, "PGFAdjust", Chk, "Auto Sample", 180, 93, 82, 14, P, 1, 11, 0, kAuto, false, Edition2},
    {57, "PGFBreakKeyH", Txt, "Break Keys", 20, 113, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {56, "PGFBreakKey", Edt, "", 85, 113, 128, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Acquire (1)
    {73, "ChangeRmemb", Chk, "Set It", 20, 18, 50, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {73, "ChangeIOWin", Chk, "Set It", 20, 18, 50, 14, P, 1, 11, 0, kAuto, false, Editions23},
    {70, "SetRmemb", Chk, "Update R-membrane and I-pipette", 72, 18, 190, 14, P, 1, 11, 0, kAuto, false,
     Editions01},
    {70, "SetIOWin", Chk, "Update I/O-Control Window", 72, 18, 190, 14, P, 1, 11, 0, kAuto, false, Editions23},
    {77, "ChangeWipe", Chk, "Set It", 20, 33, 50, 14, P, 1, 11, 0, kAuto, false, Always},
    {76, "WipeAtStart", Chk, "Wipe Display at Start", 72, 33, 180, 14, P, 1, 11, 0, kAuto, false, Always},
    {75, "ChangeWrite", Chk, "Set It", 20, 48, 50, 14, P, 1, 11, 0, kAuto, false, Always},
    {74, "EventsWrite", Chk, "Write Events to Notebook", 72, 48, 180, 14, P, 1, 11, 0, kAuto, false, Always},
    {72, "SetMinWait", Chk, "Set Min. Wait Time", 20, 63, 119, 14, P, 1, 11, 0, kAuto, false, Always},
    {71, "MinWaitTime", Drg, "", 140, 63, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Amplifier (4), editions 0 and 1
    {88, "AmplTune", Chk, "Allow Tuning", 20, 4, 106, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {89, "AmplDoMode", Chk, "Recording Mode", 20, 21, 106, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {90, "AmplMode", Lst, "", 128, 20, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {85, "AmplDoVHold", Chk, "V-membrane", 20, 38, 106, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {86, "AmplVHold", Drg, "", 128, 38, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {83, "AmplCFast", Chk, "Auto C-fast", 20, 55, 88, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {84, "AmplCSlow", Chk, "Auto C-slow", 20, 72, 88, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {87, "AmplAFilter", Lst, "", 20, 89, 88, 14, P, 1, 11, 0, kAuto, false, Editions01Filter},
    {81, "AmplDoAmpl", Lst, "", 20, 108, 88, 14, P, 1, 11, 0, kAuto, false, Editions01Multi},
    {80, "AmplBoard", Lst, "", 110, 108, 68, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01Multi},
    {79, "AmplPPosSet", Lst, "", 184, 108, 94, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01Probes},
    {78, "AmplPPos", Lst, "", 280, 108, 24, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01Probes},
    // Amplifier (4), the potentiostat edition
    {89, "AmplDoMode", Chk, "Set Amplifier Mode", 6, 22, 112, 14, P, 1, 11, 0, kAuto, false, Edition2},
    {90, "AmplMode", Lst, "", 119, 22, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Edition2},
    {82, "AmplDoOCPSet", Chk, "OCP Set", 6, 40, 80, 14, P, 1, 11, 0, kAuto, false, Edition2},
    {85, "AmplDoVHold", Chk, "E-initial", 6, 58, 112, 14, P, 1, 11, 0, kAuto, false, Edition2},
    {86, "AmplVHold", Drg, "", 119, 58, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Edition2},
    {83, "AmplARange", Chk, "Auto Range Once", 6, 76, 108, 14, P, 1, 11, 0, kAuto, false, Edition2Kind0},
    {87, "AmplAFilter", Lst, "", 7, 96, 108, 14, P, 1, 11, 0, kAuto, false, Edition2Kind0},
    {81, "AmplDoAmpl", Chk, "Set Amplifier", 6, 118, 80, 14, P, 1, 11, 0, kAuto, false, Edition2Kind0Multi},
    {80, "AmplBoard", Lst, "", 87, 118, 72, 14, P, kAuto, kAuto, 0, kAuto, false, Edition2Kind0Multi},
    // Flow control and text panes
    {138, "MarkH", Txt, "Mark", 20, 20, 34, 14, P, 2, 11, 0, kAuto, false, Always},
    {137, "Mark", Edt, "", 55, 20, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {140, "NoteH", Txt, "Annotation", 20, 20, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {139, "Note", Edt, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {142, "GotoH", Txt, "Mark", 20, 20, 34, 14, P, 2, 11, 0, kAuto, false, Always},
    {141, "Goto", Edt, "", 55, 20, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {145, "RepeatMode", Lst, "", 20, 20, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {144, "RepeatNH", Txt, "No. of Repeats", 30, 40, 80, 14, P, 2, 11, 0, kAuto, false, Always},
    {143, "RepeatN", Drg, "", 110, 40, 30, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {147, "RepeatDurH", Txt, "Duration", 150, 20, 64, 14, P, 2, 11, 0, kAuto, false, Always},
    {146, "RepeatDur", Drg, "", 212, 20, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {149, "RepeatDelH", Txt, "Increment", 150, 40, 64, 14, P, 2, 11, 0, kAuto, false, Always},
    {148, "RepeatDel", Drg, "", 212, 40, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {173, "SweepLabelH", Txt, "Sweep Label", 20, 20, 96, 14, P, 4, 12, 0, kAuto, false, Always},
    {172, "SweepLabel", Edt, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {171, "SweepLblPosItem", Lst, "", 20, 57, 160, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {178, "ChainH", Txt, "Protocol Name", 20, 20, 96, 14, P, 4, 12, 0, kAuto, false, Always},
    {177, "Chain", FTx, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {174, "ChainMode", Chk, "Return", 20, 56, 60, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {176, "ChainEdit", Btn, "Edit Protocol", 86, 56, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {175, "ChainList", Lst, "", 174, 56, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {190, "MacroTextH", Txt, "Command", 20, 20, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {189, "MacroText", Edt, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {269, "BreakTypeH", Txt, "Type", 20, 20, 40, 14, P, 4, 12, 0, kAuto, false, Always},
    {268, "BreakType", Lst, "", 62, 20, 100, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // IF and ELSIF (14, 15)
    {283, "IfLSourceH", Txt, "Left Source", 6, 20, 90, 14, P, 4, 12, 0, kCentre, false, Always},
    {282, "IfLSource", Lst, "", 6, 40, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {281, "IfLChannel", Lst, "", 26, 56, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {299, "IfKeyH", Txt, "Key", 126, 20, 90, 14, P, 4, 12, 0, kAuto, false, Always},
    {298, "IfKey", Usr, "", 126, 40, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {280, "IfOp", Lst, "", 126, 40, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {296, "IfCOp", Lst, "", 106, 40, 72, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {297, "IfCText", Edt, "", 188, 40, 118, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {286, "IfRSourceH", Txt, "Right Source", 188, 20, 90, 14, P, 4, 12, 0, kCentre, false, Always},
    {285, "IfRSource", Lst, "", 188, 40, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {284, "IfRChannel", Lst, "", 208, 56, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {287, "IfValue", Drg, "", 208, 56, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {289, "IfToleranceH", Txt, "+/-", 188, 72, 20, 14, P, 2, 11, 0, kAuto, false, Always},
    {288, "IfTolerance", Drg, "", 208, 72, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {291, "IfBreakH", Txt, "Title", 20, 62, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {290, "IfBreak", Edt, "", 6, 79, 300, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {293, "IfBtnBreakH", Txt, "Break Btn. Text", 20, 100, 100, 14, P, 2, 11, 0, kAuto, false, Always},
    {292, "IfBtnBreak", Edt, "", 6, 120, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {295, "IfBtnContinueH", Txt, "Continue Btn. Text", 20, 138, 100, 14, P, 2, 11, 0, kAuto, false, Always},
    {294, "IfBtnContinue", Edt, "", 6, 158, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Photometry (21)
    {92, "PhotoSetRVal", Chk, "New Resting Wavelength", 20, 24, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    {91, "PhotoNewRVal", Drg, "", 166, 24, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {93, "PhotoSetRest", Chk, "Set Resting Wavelength", 20, 42, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    {95, "PhotoSetWVal", Chk, "Set New Wavelength", 20, 60, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    {94, "PhotoNewWVal", Drg, "", 166, 60, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {97, "PhotoSetSpeed", Chk, "Set New Speed", 20, 78, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    {96, "PhotoNewSpeed", Drg, "", 166, 78, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {98, "PhotoOpen", Chk, "Open Shutter", 20, 96, 99, 14, P, 1, 11, 0, kAuto, false, Always},
    {99, "PhotoClose", Chk, "Close Shutter", 20, 114, 99, 14, P, 1, 11, 0, kAuto, false, Always},
    // Pallix (22)
    {100, "PallixSetExposure", Chk, "Set Exposure", 20, 24, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    {101, "PallixEposureVal", Drg, "", 166, 24, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {102, "PallixSetBinning", Chk, "Set Binning", 20, 42, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    {103, "PallixBinningList", Lst, "", 166, 42, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {104, "PallixActionList", Lst, "", 20, 70, 144, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {105, "PallixFilePathH", Txt, "Filename", 20, 88, 84, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {106, "PallixFilePath", Edt, "", 106, 88, 180, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {107, "PallixSetFps", Chk, "Frames per Second", 20, 106, 140, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {108, "PallixFpsVal", Drg, "", 166, 106, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {109, "PallixSetFormat", Chk, "Set Image Format", 20, 106, 144, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {110, "PallixFormatList", Lst, "", 166, 106, 50, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // SetDAC (25)
    {111, "DACChannel", Lst, "", 24, 22, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {112, "SetDacOperation", Lst, "", 93, 22, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {113, "DACVolt", Drg, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {114, "DacParam", Lst, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {115, "DacValue", Lst, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {116, "DacAnalysis", Lst, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {117, "DACItemID", Edt, "", 162, 22, 141, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {118, "DacEdit", Btn, "Edit Equation", 182, 62, 96, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {119, "DACScaling", Chk, "Use Dac Scaling", 20, 50, 144, 14, P, 1, 11, 0, kAuto, false, Always},
    // SetOneDig (26), SetAllDig (27)
    {121, "DigChannelH", Txt, "Channel", 20, 20, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {120, "DigChannel", Lst, "", 82, 20, 40, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {122, "DigOut", Chk, "(Checked = HIGH)", 186, 20, 186, 14, P, 1, 11, 0, kAuto, false, Always},
    {126, "SetDigWordH", Txt, "Digital Word", 20, 20, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {125, "SetDigWord", Drg, "", 88, 20, 40, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {127, "SetDigBitsH", Txt, "Digital Bits", 20, 48, 55, 14, P, 2, 11, 0, kAuto, false, Always},
    {124, "SetDigBitsL", Mul, "", 83, 40, 186, 14, P, 2, 12, 0, kAuto, false, Always},
    {123, "SetDigBits", Mul, "", 84, 53, 186, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Serial (24)
    {129, "SerialH", Txt, "String", 20, 20, 60, 14, P, 2, 11, 0, kAuto, false, Always},
    {128, "Serial", Edt, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // LockIn (17)
    {131, "LCMSet", Chk, "Set CM Y-range", 20, 20, 144, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {130, "LCMRange", Drg, "", 126, 20, 68, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {133, "LGMSet", Chk, "Set GM Y-range", 20, 35, 144, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {132, "LGMRange", Drg, "", 126, 35, 68, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {135, "LGSSet", Chk, "Set GS Y-range", 20, 50, 144, 14, P, 1, 11, 0, kAuto, false, Editions01},
    {134, "LGSRange", Drg, "", 126, 50, 68, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {136, "LWrite", Lst, "", 24, 69, 140, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {136, "LWrite", Lst, "", 24, 0, 140, 14, P, kAuto, kAuto, 0, kAuto, false, Editions23},
    // Solutions (28), SolChanger (49), Switch (31)
    {153, "SolSetInt", Chk, "Set Internal", 20, 20, 90, 14, P, 1, 11, 0, kAuto, false, Always},
    {154, "SolInt", Drg, "", 112, 20, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {155, "SolSetExt", Chk, "Set External", 20, 38, 90, 14, P, 1, 11, 0, kAuto, false, Always},
    {156, "SolExt", Drg, "", 112, 38, 90, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {151, "SolSetMarker", Chk, "Set Marker", 20, 56, 90, 14, P, 1, 11, 0, kAuto, false, Always},
    {152, "SolMarkerText", Edt, "", 112, 56, 192, 14, P, 1, 11, 0, kAuto, false, Always},
    {150, "SolAmpl", Lst, "", 114, 74, 130, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {157, "ChangerSolution", Lst, "", 20, 38, 128, 14, P, 1, 11, 0, kAuto, false, Always},
    {158, "ChangerSetMarker", Chk, "Set Marker", 20, 60, 80, 14, P, 1, 11, 0, kAuto, false, Always},
    {159, "ChangerMarkText", Edt, "", 102, 60, 202, 14, P, 1, 11, 0, kAuto, false, Always},
    {170, "SwitchW", Lst, "", 20, 20, 180, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Launch (41), Export (42)
    {180, "LaunchNameH", Txt, "Application", 20, 20, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {179, "LaunchName", Edt, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {182, "LaunchArgsH", Txt, "Arguments", 20, 58, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {181, "LaunchArgs", Edt, "", 20, 75, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {186, "ExportFileH", Txt, "Filename", 20, 20, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {185, "ExportFile", Edt, "", 20, 37, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {188, "ExportTargetH", Txt, "Target", 20, 58, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {187, "ExportTarget", Edt, "", 20, 75, 286, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {183, "ExportOverw", Chk, "Overwrite", 20, 97, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {184, "ExportFull", Chk, "Full Sweep", 130, 97, 88, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Mirelt (40); the focus row pushes the last rows 16 down
    {321, "RelPos", Lst, "", 21, 21, 177, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {322, "DoXPos", Chk, "Set X-Position", 20, 37, 112, 14, P, 1, 11, 0, kAuto, false, Always},
    {316, "Xpos", Drg, "", 134, 37, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {323, "DoYPos", Chk, "Set Y-Position", 20, 53, 112, 14, P, 1, 11, 0, kAuto, false, Always},
    {317, "Ypos", Drg, "", 134, 53, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {324, "DoZPos", Chk, "Set Z-Position", 20, 69, 112, 14, P, 1, 11, 0, kAuto, false, Always},
    {318, "Zpos", Drg, "", 134, 69, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {325, "DoFPos", Chk, "Set Focus", 20, 85, 112, 14, P, 1, 11, 0, kAuto, false, FocusAxis},
    {319, "Fpos", Drg, "", 134, 85, 64, 14, P, kAuto, kAuto, 0, kAuto, false, FocusAxis},
    {326, "DoPPos", Chk, "Set Piezo-Position", 20, 85, 112, 14, P, 1, 11, 0, kAuto, false, NoFocusAxis},
    {320, "Ppos", Drg, "", 134, 85, 64, 14, P, kAuto, kAuto, 0, kAuto, false, NoFocusAxis},
    {327, "Scan", Lst, "", 21, 101, 177, 14, P, kAuto, kAuto, 0, kAuto, false, NoFocusAxis},
    {315, "GoBack", Chk, "Go Back", 20, 119, 112, 14, P, 1, 11, 0, kAuto, false, NoFocusAxis},
    {326, "DoPPos", Chk, "Set Piezo-Position", 20, 101, 112, 14, P, 1, 11, 0, kAuto, false, FocusAxis},
    {320, "Ppos", Drg, "", 134, 101, 64, 14, P, kAuto, kAuto, 0, kAuto, false, FocusAxis},
    {327, "Scan", Lst, "", 21, 117, 177, 14, P, kAuto, kAuto, 0, kAuto, false, FocusAxis},
    {315, "GoBack", Chk, "Go Back", 20, 135, 112, 14, P, 1, 11, 0, kAuto, false, FocusAxis},
    // Thales (48)
    {333, "ThalesConnect", Chk, "Connect", 6, 20, 120, 14, P, 1, 11, 0, kAuto, false, Always},
    {334, "ThalesDisconnect", Chk, "Disconnect", 6, 40, 120, 14, P, 1, 11, 0, kAuto, false, Always},
    {335, "ThalesCommandH", Txt, "Command", 6, 60, 80, 14, P, 1, 11, 0, kAuto, false, Always},
    {336, "ThalesCommand", Edt, "", 90, 60, 200, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Value (30), WriteValue (34)
    {162, "ValIndex", Lst, "", 24, 22, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {166, "ValOperation", Lst, "", 93, 22, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {160, "Value", Drg, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {163, "ValParam", Lst, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {164, "ValValue", Lst, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {165, "ValAnalysis", Lst, "", 162, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {168, "ValItemID1", Edt, "", 162, 22, 141, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {161, "ValEdit", Btn, "Edit", 182, 42, 96, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {167, "ValTargetOp", Lst, "", 59, 62, 98, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {169, "ValItemID2", Edt, "", 162, 62, 141, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {199, "WriteTitleH", Txt, "Title", 20, 20, 53, 14, P, 4, 12, 0, kAuto, false, Always},
    {197, "WriteTitle", Edt, "", 75, 20, 231, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {198, "WriteValueH", Txt, "Item ID", 20, 39, 53, 14, P, 4, 12, 0, kAuto, false, Always},
    {196, "WriteValue", Edt, "", 75, 39, 231, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {193, "WriteNote", Chk, "Notebook", 75, 58, 86, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {194, "WriteLF", Chk, "LF", 163, 58, 40, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {195, "WriteIconText", Lst, "", 218, 58, 88, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {192, "WriteAlert", Chk, "Alertbox", 75, 72, 86, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {200, "WriteAudit", Chk, "Audit File", 163, 72, 136, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {191, "WriteBatch", Chk, "Batch Communication", 75, 86, 136, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // Analysis (19), SetPgf (20), Replay (39)
    {204, "AnalysisMode", Lst, "", 20, 20, 221, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {203, "AnalysisNameH", Txt, "Name", 20, 39, 60, 14, P, 4, 12, 0, kAuto, false, Always},
    {202, "AnalysisName", Edt, "", 85, 39, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {201, "AnalysisEdit", Btn, "Edit", 211, 39, 32, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {209, "AnalysisWipe", Lst, "", 20, 60, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {205, "OnlineSetGraph", Chk, "Set Graph Pos.", 20, 98, 104, 14, P, kAuto, kAuto, 0, kAuto, false,
     MultiChannelsLE1},
    {208, "OnlineGraphPosH", Mul, "", 124, 86, 186, 14, P, 1, 12, 0, kAuto, false, MultiChannelsLE1},
    {206, "OnlineGraphPos1", Mul, "", 124, 98, 186, 14, P, kAuto, kAuto, 0, kAuto, false, MultiChannelsLE1},
    {207, "OnlineGraphPos2", Mul, "", 124, 110, 186, 14, P, kAuto, kAuto, 0, kAuto, false, MultiChannelsLE1},
    {211, "PgfIndex1", Lst, "", 24, 22, 94, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {212, "PgfOperation", Lst, "", 123, 22, 64, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {213, "PgfIndex2", Lst, "", 192, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {210, "PgfValue", Drg, "", 192, 22, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {331, "ReplayTarget", Lst, "", 20, 21, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {332, "ReplaySister", Lst, "", 108, 21, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {330, "ReplayMarked", Chk, "Marked Only", 20, 41, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {328, "ReplayWipeO", Chk, "Wipe Osci", 20, 59, 80, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {329, "ReplayWipeA", Chk, "Wipe Analysis", 20, 77, 100, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    // SetOsci (10)
    {255, "SetOWipeOsci", Chk, "Wipe Osci", 20, 18, 78, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {256, "SetOWipeOnln", Chk, "Wipe Analysis", 102, 18, 92, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {257, "SetOTimer", Chk, "Reset Timer", 198, 18, 88, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {263, "SetOvlSeries", Lst, "", 20, 34, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {262, "SetOvlSweep", Lst, "", 150, 34, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {265, "SetOSubLeak", Lst, "", 20, 52, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {264, "SetOSubZero", Lst, "", 150, 52, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {266, "SetOShowLeak", Lst, "", 20, 70, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Editions01},
    {267, "SetOInfo", Lst, "", 150, 70, 120, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {258, "SetOSetTrace", Chk, "Show Traces", 20, 98, 84, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {261, "SetOTracesH", Mul, "", 104, 86, 186, 14, P, 1, 12, 0, kAuto, false, Always},
    {259, "SetOTraces", Mul, "", 104, 98, 186, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {260, "SetOTraces2", Mul, "", 104, 110, 186, 14, P, kAuto, kAuto, 0, kAuto, false, ShownAbove16},
    // File (11)
    {274, "StoreData", Lst, "", 20, 21, 126, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {275, "StoreBreak", Lst, "", 154, 21, 126, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {277, "FileClose", Chk, "Close File", 20, 40, 88, 14, P, 1, 11, 0, kAuto, false, Always},
    {270, "NewGroup", Chk, "New Group", 20, 57, 112, 14, P, 1, 11, 0, kAuto, false, Always},
    {271, "NewExp", Chk, "New Experiment", 20, 74, 112, 14, P, 1, 11, 0, kAuto, false, Always},
    {273, "GroupLabelH", Txt, "Label", 140, 66, 40, 14, P, 1, 11, 0, kAuto, false, Always},
    {272, "GroupLabel", Edt, "", 182, 66, 124, 14, P, 3, 11, 0, kAuto, false, Always},
    {279, "NewFile", Chk, "New File", 20, 92, 88, 14, P, 1, 11, 0, kAuto, false, Always},
    {276, "FileUpdate", Chk, "Update File", 112, 92, 88, 14, P, 1, 11, 0, kAuto, false, Always},
    {278, "FileStatus", Chk, "File Status", 208, 92, 88, 14, P, 1, 11, 0, kAuto, false, Always},
    // TraceBuffer (37)
    {302, "TBufSource", Lst, "", 20, 21, 92, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {304, "TBufOperation", Lst, "", 117, 21, 92, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {303, "TBufTarget", Lst, "", 214, 21, 92, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {306, "TBufClear", Chk, "Clear Buffer", 20, 41, 92, 14, P, 1, 11, 0, kAuto, false, Always},
    {305, "TBufReplace", Lst, "", 214, 40, 92, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {309, "TBufScale", Lst, "", 20, 60, 68, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {300, "TBufEquation", Edt, "", 90, 60, 182, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {301, "TBufEdit", Btn, "Edit", 276, 60, 32, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {310, "TBufSclTarget", Lst, "", 90, 60, 44, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {313, "TBufFactorH", Txt, "Factor", 134, 60, 36, 16, P, kAuto, kAuto, 0, kRight, false, Always},
    {311, "TBufFactor", Drg, "", 174, 59, 46, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {314, "TBufOffsetH", Txt, "Offset", 218, 60, 38, 16, P, kAuto, kAuto, 0, kRight, false, Always},
    {312, "TBufOffset", Drg, "", 260, 59, 46, 14, P, kAuto, kAuto, 0, kAuto, false, Always},
    {307, "TBufOUpdate", Chk, "Update Display", 20, 80, 104, 14, P, 1, 11, 0, kAuto, false, Always},
    {308, "TBufAUpdate", Chk, "Update Analysis", 129, 80, 104, 14, P, 1, 11, 0, kAuto, false, Always},
};

// After the digital-filter pane.
constexpr Row kStatusRows[] = {
    {455, "StatusH", Txt, "Repeat Status", 309, 408, 84, 14, W, 4, 11, 0, kRight, false, Always},
    {454, "Status", FTx, "", 394, 408, 223, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {457, "IfResultH", Txt, "IF etc. Result", 309, 423, 84, 14, W, 4, 11, 0, kRight, false, Always},
    {456, "IfResult", FTx, "", 394, 423, 223, 14, W, kAuto, kAuto, 0, kAuto, false, Always},
    {458, "WindowSwitch", Lst, "", 310, 441, 140, 14, W, kAuto, kAuto, 0, kAuto, true, Always},
};

// Returns a reference, so each definition lands in the one dialog record owned by ProtDialog and
// not in a copy.
DialogRecord& D() { return ProtDialog::Dialog; }

// Reads the edition, the amplifier state and the settings at the moment of the call. The set of
// items therefore reflects their values while FillDialog runs, and a later change does not add or
// remove rows by itself.
bool Holds(Cond c) {
  const uint8_t edition = StimBase::ProgramKind;
  const uint8_t kind = StimBase::State.AmplifierKind;
  // Shared by the conditions for editions 0 and 1. An edition above 3 fails this and the tests for
  // editions 2 and 3, so it would get just the rows that do not depend on those editions.
  const bool ed01 = edition == 0 || edition == 1;
  switch (c) {
    case Always: return true;
    case Edition0: return edition == 0;
    case Editions01: return ed01;
    case Edition2: return edition == 2;
    case Editions23: return edition == 2 || edition == 3;
    case NotEdition3: return edition != 3;
    // The complement of a single edition, unlike the other edition tests, which list the ones they
    // accept. A new edition number would pass here without any change.
    case Editions01Filter: return ed01 && (kind == 0 || kind == 1 || kind == 3);
    case Editions01Multi: return ed01 && StimBase::State.MultiBoard;
    // Needs both the edition and several boards; on a single board the pane has no board
    // selection.
    case Editions01Probes: return ed01 && Setup::Settings.Probes > 1;
    case Edition2Kind0: return edition == 2 && kind == 0;
    case Edition2Kind0Multi: return edition == 2 && kind == 0 && StimBase::State.MultiBoard;
    // A count of 0 passes as well as 1; from 2 on the graph position rows are left out.
    case MultiChannelsLE1: return Setup::Settings.MultiChannels <= 1;
    // With 16 shown traces the second row of boxes is absent, with 17 it is there. The limit is
    // the same as in AlternateDigFilter, but here the current setting is read and not the count
    // kept for the filter pane.
    case ShownAbove16: return Setup::Settings.ShownTraces > 16;
    // Asked anew for each row that depends on it. The answer must not change during one
    // FillDialog, or the Mirelt pane would mix its two layouts.
    case FocusAxis: return SECMProcs::HasFocusAxis();
    case NoFocusAxis: return !SECMProcs::HasFocusAxis();
  }
  // Reached only by a value that has no case above, and such a row is not defined. The switch has
  // no default, which lets a compiler warn when a new Cond is added without a case.
  return false;
}

// The kinds that show a value and not a caption. All three definition procedures use this test, so
// a kind added here changes its default alignment throughout the table.
bool CentredKind(uint8_t kind) {
  return kind == KindFramedText || kind == KindDrag || kind == KindEditText || kind == KindList;
}

// The three definition procedures: with the macro flag, plain, and with
// explicit text placement at the dialog font size.
void FillMacroTextField(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left,
                        int bottom, int width, int height) {
  // The argument after the name is the macro flag. The coordinates are narrowed to int16_t, so
  // callers have to keep the sums with the pane origin within that range.
  ModDialogUt::FillTextField(D(), item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
  // This framework procedure takes no alignment, so it is set on the finished item. The null test
  // covers an entry that does not exist after the call, but the index itself is not checked: item
  // has to be a valid index of ItemVector.
  if (CentredKind(kind) && ProtBase::ItemVector[item] != nullptr) ProtBase::ItemVector[item]->alignment = kCentre;
}

// Differs from FillMacroTextField only in passing false for the macro flag; a change to the
// alignment rule belongs in both.
void FillTextField(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left,
                   int bottom, int width, int height) {
  // Neither font size nor text position is passed, so both are left to the framework. An item that
  // needs its own has to go through FillItemField or be changed afterwards.
  ModDialogUt::FillTextField(D(), item, kind, Strings::CStr::Of(name), false, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
  // Must follow the call, since it works on the item that the call sets up. Define may still
  // replace the alignment with one given in the row.
  if (CentredKind(kind) && ProtBase::ItemVector[item] != nullptr) ProtBase::ItemVector[item]->alignment = kCentre;
}

// textX and textB place the text inside the item, while left and bottom place the item in the
// window. Size, style and alignment go in with the call, so nothing has to be patched afterwards
// as in the other two procedures.
void FillItemField(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left,
                   int bottom, int width, int height, int textX, int textB, uint8_t style) {
  int16_t size = Setup::Settings.DialogFontSize;
  // A missing or negative font size setting falls back to 10. The setting itself is not changed.
  if (size <= 0) size = 10;
  // Here the other kinds get an explicit 0, which is left alignment, where the two simpler
  // procedures leave whatever the framework chose.
  const uint8_t alignment = CentredKind(kind) ? kCentre : 0;
  ModDialogUt::FillItemField(D(), item, kind, Strings::CStr::Of(name), false, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height), static_cast<int16_t>(textX), static_cast<int16_t>(textB),
                             size, style, alignment, false, 0, 0, 0);
}

// The checked way to an item: a number outside 1 to kLastItem gives null, and so does an empty
// entry within the range. Callers therefore need just one null test before they touch the item.
DialogItem* Item(int32_t item) {
  return item >= 1 && item <= kLastItem ? ProtBase::ItemVector[item] : nullptr;
}

// Defines one row in three steps: it works out the position, picks the procedure from textX and
// macro, and then applies the style and alignment the procedure did not handle. bottomOverride
// replaces the row's y if it is 0 or more; -1 keeps the y of the table.
void Define(const Row& r, int bottomOverride = -1) {
  if (!Holds(r.cond)) return;
  // The override is put in before the pane offset. For a pane row it would thus be relative to the
  // pane; the rows that use it now are window rows, so the value is the final one.
  int left = r.x, bottom = bottomOverride >= 0 ? bottomOverride : r.y;
  if (r.pane) {
    left += kPaneLeft;
    bottom += kPaneBottom;
  }
  // Tested before the macro flag, so explicit placement wins if a row asks for both.
  if (r.textX != kAuto) {
    FillItemField(r.no, r.kind, r.name, r.text, left, bottom, r.w, r.h, r.textX, r.textB, r.style);
  } else if (r.macro) {
    FillMacroTextField(r.no, r.kind, r.name, r.text, left, bottom, r.w, r.h);
  } else {
    FillTextField(r.no, r.kind, r.name, r.text, left, bottom, r.w, r.h);
  }
  DialogItem* it = Item(r.no);
  // Style and alignment are set only on an item that really was defined. An entry that is null or
  // still of unknown kind is left as it is.
  if (it == nullptr || it->kind == KindNotKnown) return;
  // Rows with explicit placement already handed their style to FillItemField. For the others it is
  // set here, and only if it is not 0, so that the framework's own style survives.
  if (r.textX == kAuto && r.style != 0) it->style = r.style;
  // Comes after the centring by kind and so has the last word. IfLSourceH, for example, is plain
  // text and would not be centred without its kCentre.
  if (r.align != kAuto) it->alignment = static_cast<uint8_t>(r.align);
}

// Takes the table by reference, so N comes from the array itself. Rows can be added or removed
// without a count to keep in step.
template <size_t N>
void DefineAll(const Row (&rows)[N]) {
  // Runs in table order. If two rows with the same number both held, the second would define the
  // item over the first.
  for (const Row& r : rows) Define(r);
}

// Defines the top line from left to right: two paging buttons, six switches with their labels,
// then the index field and the other two paging buttons.
void ProtocolRow() {
  DefineAll(kRowStart);
  // The first label starts at 35, just right of ProtPageLeft, which covers 19 to 34. With a step
  // of 85 the six labels start at 35, 120, 205, 290, 375 and 460.
  int x = 35;
  for (int k = 1; k <= 6; ++k) {
    const std::string pr = "Pr" + std::to_string(k);
    // Switches get the even items 4 to 14 and labels the odd items 5 to 15. For k = 1 that is
    // switch 4 at x 53 and label 5 at x 35; for k = 6 it is switch 14 at 478 and label 15 at 460.
    FillMacroTextField(2 * k + 2, KindSwitch, pr, "", x + 18, 19, 67, 14);
    // The label is 17 wide and the switch starts 18 to the right of it, so they do not overlap.
    // The last three arguments are textX 1, textB 12 and the bold style.
    FillItemField(2 * k + 3, KindText, pr + "H", std::to_string(k), x, 20, 17, 16, 1, 12, 1);
    // Text is not a centred kind, so the label was created left aligned. This moves the digit to
    // the side of its switch.
    if (DialogItem* label = Item(2 * k + 3)) label->alignment = kRight;
    x += 85;
  }
  // Has to agree with the loop by hand: its x values are fixed and do not follow a change of the
  // step or width of the switches.
  DefineAll(kRowEnd);
}

// Defines the event list with a font of its own, separate from the dialog font, and the thin frame
// item that goes with it. It has to run before CommonItems, which measures the list.
void EventList() {
  int16_t size = Setup::Settings.ProtListFontSize;
  // The list has its own fallback, 11, where the rest of the dialog uses 10.
  if (size <= 0) size = 11;
  // The bottom 426 and height 402 put the top edge at 24. The text baseline argument, size + 2,
  // follows the list's font, so a size of 11 gives 13.
  FillItemField(kList, KindFramedText, "List", "", 4, 426, 279, 402, 4, size + 2, 0);
  if (DialogItem* list = Item(kList)) {
    // Framed text is centred by kind in FillItemField, which would centre the event lines. This
    // puts them back to the left.
    list->alignment = kLeft;
    list->font = Setup::Settings.ProtListFont;
    // FillItemField set the dialog font size. Without this line the list would be drawn in that
    // size while its line spacing was worked out for another.
    list->size = size;
    // About 1.3 times the font size in whole numbers. Multiplying first matters: 11 * 13 / 10
    // gives 143 / 10 = 14, whereas 13 / 10 first would give 1 and so a spacing of 11.
    list->lineSpacing = static_cast<int16_t>(size * 13 / 10);
  }
  // One unit high and 2 units in from both sides of the list: the list covers x from 4 to 283, the
  // frame from 6 to 281.
  FillTextField(kFrame, KindUser, "Frame", "", 6, 0, 275, 1);
}

// The row under the list stands on the list's height, not its bottom.
void CommonItems() {
  // May be null if the list was not defined; the height given in EventList then stands in for it.
  const DialogItem* list = Item(kList);
  // With the height of 402 the row's bottom edge is at 402 + 42 = 444, which is 18 below the
  // list's bottom edge at 426. The rows are 14 high, so 4 units stay free between list and
  // buttons.
  const int rowBottom = (list != nullptr ? list->rect.bottom - list->rect.top : 402) + 42;
  for (const Row& r : kCommon) {
    // Step, ToEnd and WriteEvents have a y of 0 in the table that is never used. A further button
    // for this line has to be added to this test too, or it would be placed at its table y.
    Define(r, r.no == kStep || r.no == kToEnd || r.no == kWriteEvents ? rowBottom : -1);
  }
}

// DigFilter (9): one check box and field per shown trace and per trace
// buffer in lines of four, or one field with a trace list beyond 16 traces.
// "ShownTraces" as the DigFilter pane was laid out (-1: not laid out yet).
int32_t filterTraces = -1;

// Lays out the pane in one of two forms and remembers the trace count it was built for, so that
// later questions about the pane match the items that exist.
void DigFilterPane() {
  // Must come before AlternateDigFilter, which reads this value. On a second FillDialog with a
  // changed setting the old count would otherwise still choose the layout.
  filterTraces = Setup::Settings.ShownTraces;
  if (AlternateDigFilter()) {
    // A single set of controls for whichever trace the list selects, all on one line at y 24, the
    // same height as the first line of the grid below.
    FillTextField(kFilterSelect, KindList, "FilterSelect", "", kPaneLeft + 3, kPaneBottom + 24, 120, 14);
    // 215 is also the number of the first check box in the grid, 2 * 0 + 215. The two layouts
    // share item numbers, and the return below keeps them from both being defined in one pass.
    FillTextField(215, KindCheckBox, "FilterSet", "", kPaneLeft + 131, kPaneBottom + 24, 18, 14);
    FillTextField(kFilterFirst, KindDrag, "Filter", "", kPaneLeft + 151, kPaneBottom + 24, 52, 14);
    return;
  }
  const int shown = Setup::Settings.ShownTraces;
  // y starts one line too high on purpose of the first step: i = 0 begins a new line and raises it
  // from 6 to 24.
  int x = 3, y = 6;
  // Indices 0 to 15 are traces and 16 to 19 are the four trace buffers. A buffer keeps its index,
  // and with it its item numbers, however many traces are shown.
  for (int i = 0; i < 20; ++i) {
    // Drops the traces beyond the shown count but never a buffer. Because the skip comes before
    // the position is advanced, the unused traces leave no gap in the grid.
    if (i >= shown && i < 16) continue;
    // With 6 shown traces, 1 to 4 stand at y 24 and 5 and 6 at y 42; indices 6 to 15 are skipped,
    // and index 16 opens the next line at y 60. Since 16 is divisible by 4, the buffers begin a
    // line of their own even if the line before is not full.
    if (i % 4 == 0) {
      x = 3;
      y += 18;
    } else {
      // Columns within a line start at x 3, 80, 157 and 234.
      x += 77;
    }
    // Index 0 becomes "1" and 15 becomes "16"; 16 to 19 become "B1" to "B4". The label is also
    // part of the item names, as in "FilterSet1" and "FilterB1".
    const std::string label = i < 16 ? std::to_string(i + 1) : "B" + std::to_string(i - 15);
    // Check boxes take the odd items 215 to 253 and fields the even items 214 to 252. The tables
    // stop at 213 and go on at 255, so this range has to stay free of rows.
    FillItemField(2 * i + 215, KindCheckBox, "FilterSet" + label, label, kPaneLeft + x, kPaneBottom + y, 28, 14, 1,
                  11, 0);
    // The field starts 2 units after its 28 wide check box and ends at x + 72, which leaves 5
    // units before the next column.
    FillTextField(2 * i + 214, KindDrag, "Filter" + label, "", kPaneLeft + x + 30, kPaneBottom + y, 42, 14);
  }
}

}  // namespace

// Other code should ask here and not read the setting: after the pane is laid out this keeps
// returning the count used for it, even if "ShownTraces" changes. Before the first layout the
// setting is all there is.
int32_t DigFilterTraces() { return filterTraces >= 0 ? filterTraces : Setup::Settings.ShownTraces; }
// Tells which of the two layouts of the filter pane applies. Exactly 16 traces still get the grid,
// 17 get the list with one field.
bool AlternateDigFilter() { return DigFilterTraces() > 16; }

// Defines the whole dialog at its base size, then scales and colours it. The order matters in two
// places: the list comes before the items placed by its height, and all definitions come before
// the resize.
void FillDialog() {
  ProtocolRow();
  EventList();
  // Needs the list from the call before, still at its base height; after a resize the row under it
  // would be computed from the wrong size.
  CommonItems();
  DefineAll(kPanes);
  // Edition 3 gets no method panes. The pane origin is passed along because these items do not go
  // through Define, which adds it for the rows of the tables.
  if (StimBase::ProgramKind != 3) FillMethodTextFields(D(), false, kFirstMethodItem, kPaneLeft, kPaneBottom);
  DigFilterPane();
  DefineAll(kStatusRows);
  // All coordinates so far are meant for kBaseWidth by kBaseHeight. An item defined after this
  // call would miss the change to the size in the settings.
  ResizeItems(Setup::Settings.ProtWidth, Setup::Settings.ProtHeight, kBaseWidth, kBaseHeight);
  // Done after the resize, so it works on the item's final place. If the item does not exist, the
  // step is skipped.
  if (DialogItem* windowSwitch = Item(kWindowSwitch)) DialogUt::MoveHideIcon(*windowSwitch, false);
  // Comes last, when the items of every pane are in the dialog record.
  DialogUt::SetColors(D(), &CustomColors);
}

// Can be called from several places: the modules below are initialised on the first call, and
// later calls return at once.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, not after them. If one of these modules leads back here, the nested call
  // finds the flag set and returns instead of recursing.
  done = true;
  ModDialogUt::ModuleInit();
  DialogUt::ModuleInit();
  Amplifier::ModuleInit();
  TraceBuffer::ModuleInit();
  ProtDialog::ModuleInit();
}

}  // namespace ProtFill
