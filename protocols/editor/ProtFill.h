// ProtFill: the item table of the "Protocol Editor" window and everything
// that dresses it: the layout of the 458 items for every edition and
// configuration, the five electrochemistry method panes (shared with the
// methods dialog), every popup list with the insert catalogue and the IF
// lists, the drag fields, the pane title, resizing, colours and the title.
//
// The layout is data: one row per item (number, name, kind, text,
// rectangle, text placement, style, alignment, macro flag and the condition
// under which it exists), walked by `FillDialog` in a fixed order; the
// protocol-row and digital-filter loops are computed. Rectangles are given
// as left, bottom, width and height at the base window size 620 x 446; pane
// items are placed at offsets from the pane origin (309, 166).
//
// Lists read the configuration when they are built; later only
// `UpdatePgfList`, `UpdateProtocolList`, `UpdatePgfParamList` and
// `UpdateValueList` change texts and enabling (the first two do nothing
// while a protocol runs or a series is acquired).
//
// Everything acts on `ProtDialog::Dialog` and `ProtBase::ItemVector`, except
// the method-pane procedures, which take the dialog and an item offset (337
// in the editor, 10 in the methods dialog). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProtFill {

// ---- item numbers the rest of the editor addresses ----
inline constexpr int32_t kLastItem = 458;
inline constexpr int32_t kList = 1, kFrame = 2, kProtIndex = 3, kProtBegin = 16, kProtPageLeft = 17,
                         kProtPageRight = 18, kProtEnd = 19, kToEnd = 20, kStep = 21, kWriteEvents = 22;
inline constexpr int32_t kLoad = 23, kMerge = 24, kName = 25, kSave = 26, kMoveEvents = 27, kDelete = 28,
                         kNew = 30, kCopy = 31, kBlockingProt = 32, kProtBack = 33, kEvent = 34,
                         kInsertAfter = 35, kInsertBefore = 36, kDuplEvent = 37, kDelEvent = 38, kMoveEvent = 39,
                         kRecordMacro = 40, kRelative = 41, kToggleRelative = 42, kEventF = 43, kRunBack = 44,
                         kBlockingEvent = 45, kDelay = 46, kDelayH = 47, kSkip = 48;
inline constexpr int32_t kPGFAvg = 49, kPGFList = 53, kWaitText = 62, kWaitKey = 64, kWaitAny = 65,
                         kWaitType = 66, kWaitDur = 68, kMinWaitTime = 71;
inline constexpr int32_t kAmplPPos = 78, kAmplPPosSet = 79, kAmplBoard = 80, kAmplDoAmpl = 81, kAmplAFilter = 87,
                         kAmplVHold = 86, kAmplMode = 90;
inline constexpr int32_t kPhotoNewRVal = 91, kPhotoNewWVal = 94, kPhotoNewSpeed = 96, kPallixExposure = 101,
                         kPallixBinning = 103, kPallixAction = 104, kPallixFps = 108, kPallixFormat = 110;
inline constexpr int32_t kDACChannel = 111, kSetDacOperation = 112, kDACVolt = 113, kDacParam = 114,
                         kDacValue = 115, kDacAnalysis = 116, kDigChannel = 120, kSetDigBits = 123,
                         kSetDigWord = 125;
inline constexpr int32_t kLCMRange = 130, kLGMRange = 132, kLGSRange = 134, kLWrite = 136, kRepeatN = 143,
                         kRepeatMode = 145, kRepeatDur = 146, kRepeatDel = 148, kSolAmpl = 150, kSolInt = 154,
                         kSolExt = 156, kChangerSolution = 157;
inline constexpr int32_t kValue = 160, kValIndex = 162, kValParam = 163, kValValue = 164, kValAnalysis = 165,
                         kValOperation = 166, kValTargetOp = 167, kSwitchW = 170, kSweepLblPos = 171,
                         kChainList = 175, kWriteIconText = 195;
inline constexpr int32_t kAnalysisMode = 204, kAnalysisWipe = 209, kPgfValue = 210, kPgfIndex1 = 211,
                         kPgfOperation = 212, kPgfIndex2 = 213, kFilterFirst = 214, kFilterSelect = 216;
inline constexpr int32_t kSetOvlSweep = 262, kSetOvlSeries = 263, kSetOSubZero = 264, kSetOSubLeak = 265,
                         kSetOShowLeak = 266, kSetOInfo = 267, kBreakType = 268, kStoreData = 274,
                         kStoreBreak = 275;
inline constexpr int32_t kIfOp = 280, kIfLChannel = 281, kIfLSource = 282, kIfRChannel = 284, kIfRSource = 285,
                         kIfValue = 287, kIfTolerance = 288, kIfCOp = 296, kIfKey = 298;
inline constexpr int32_t kTBufSource = 302, kTBufTarget = 303, kTBufOperation = 304, kTBufReplace = 305,
                         kTBufScale = 309, kTBufSclTarget = 310, kTBufFactor = 311, kTBufOffset = 312;
inline constexpr int32_t kXpos = 316, kYpos = 317, kZpos = 318, kFpos = 319, kPpos = 320, kRelPos = 321,
                         kScan = 327, kReplayTarget = 331, kReplaySister = 332;
inline constexpr int32_t kFirstMethodItem = 337, kLastMethodItem = 445;
inline constexpr int32_t kBackPane = 446, kUp = 447, kDown = 448, kStatus = 454, kIfResult = 456,
                         kWindowSwitch = 458;

// The base window size the table is laid out for and the pane origin.
inline constexpr int16_t kBaseWidth = 620, kBaseHeight = 446, kPaneLeft = 309, kPaneBottom = 166;

// ---- layout ----
// Defines every item of ProtDialog::Dialog (the dialog's fill procedure);
// ends with ResizeItems to the stored size, the window-switch list hidden
// and the colours applied.
void FillDialog();

// ---- method panes (both windows) ----
// Defines the items of the five method panes: item = number + offset - 337;
// framed turns the editable kinds into display kinds (methods dialog).
void FillMethodTextFields(DialogTypes::DialogRecord& dialog, bool framed, int32_t offset, int16_t left,
                          int16_t top);
void FillMethodTextField(DialogTypes::DialogRecord& dialog, bool framed, int32_t offset, int32_t number,
                         uint8_t kind, Strings::CStr name, Strings::CStr title, int16_t left, int16_t top,
                         int16_t width, int16_t height);
// The six method lists (343, 413, 417, 394, 430, 445).
void CreateMethodLists(DialogTypes::DialogRecord& dialog, int32_t offset);
void CreateMethodList(DialogTypes::DialogRecord& dialog, int32_t offset, int32_t number, Strings::CStr label);
void AddMethodList(DialogTypes::DialogRecord& dialog, int32_t offset, int32_t number, Strings::CStr text);
// The method panes' number formats and limits; mode is not used.
void FillMethodDragFields(DialogTypes::DialogRecord& dialog, int32_t mode, int32_t offset);
void FillMethodDragField(DialogTypes::DialogRecord& dialog, int32_t offset, int32_t number, Strings::CStr unit,
                         uint8_t format, uint8_t valueKind, int16_t width, int16_t digits, double step, double min,
                         double max, double factor, bool relative, uint8_t zero);

// ---- insert catalogue and IF lists ----
// 1-based positions of the catalogue entries whose enabling follows the
// configuration (the same in both catalogue lists).
extern int32_t TestpulseListItem, AmplifierListItem, LockInListItem, SECM_ListItem, PhotometryListItem,
    PallixListItem;
// Appends the catalogue (values 1 onwards) to a list that holds its title.
void AppendInsertList(int32_t item);
// The event kind a catalogue value inserts; Invalid (50) for a heading, the
// title or a value without a row. Only the low byte counts.
uint8_t SelectionToEvent(int32_t selection);
// Enabling and the photometry entry's text of one catalogue list.
void UpdateEventList(int32_t item);
// UpdateEventList for InsertBefore, then InsertAfter (nothing without the
// window's lists).
void UpdateEventLists();
// The source, channel and text-operator lists of one side of a condition.
void CreateIfList(int32_t sourceItem, int32_t channelItem, bool extended);
// Highest 0-based entry of the IF channel lists.
int32_t MaxIfChanM1();
// The source kind an IfRSource value stands for (6 TRUE = 17, 7 FALSE =
// 18), and back.
uint8_t RightSourceOfEntry(uint8_t entry);
uint8_t EntryOfRightSource(uint8_t source);

// ---- popup lists ----
void CreateMenuLists();
void CreateMenuList(int32_t item);
void AddListItem(int32_t item, Strings::CStr text);
// TRUE when "ShownTraces" is above 16: one filter field with a trace list.
// Once the window is laid out, both follow the count it was laid out for:
// a change of "ShownTraces" reaches the pane when the window is built again.
bool AlternateDigFilter();
int32_t DigFilterTraces();
void UpdatePgfList();
void UpdateProtocolList();
void UpdatePgfParamList();
void UpdateValueList();

// ---- drag fields, pane title, geometry, colours, title ----
void FillDragFields();
void FillDragField(int32_t item, Strings::CStr unit, uint8_t format, uint8_t valueKind, int16_t length,
                   int16_t digits, double step, double min, double max, double factor, bool relative, uint8_t zero);
// The title of an event kind's pane; empty for Empty, Invalid and unknown
// kinds.
void PaneTitle(uint8_t kind, Strings::Str title);
// Writes the current event's pane title into BackPane.
void PaneLabel();
void ResizeProc(int32_t item);
// The key items of the Wait (64) and IF (298) panes: a click captures the
// next key into the current event, the text shows the stored key.
void FillWaitKeyProcs();
// The record of `bytes` bytes at `record` is about to be freed: a key
// capture waiting to write into it writes nothing (the capture's wait runs
// the remote link, whose commands may replace the pool).
void KeyTargetGoing(const void* record, size_t bytes);
void GetWaitKey();
void GetIfKey();
void UpdateWaitKey();
void UpdateIfKey();
void ResizeItems(int32_t newWidth, int32_t newHeight, int32_t oldWidth, int32_t oldHeight);
void CustomColors();
void ResetColors();
void SetTitle(bool withFile);

void ModuleInit();

}  // namespace ProtFill
