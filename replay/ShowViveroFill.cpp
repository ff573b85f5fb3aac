// ShowViveroFill: see ShowViveroFill.h.
#include "replay/ShowViveroFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "replay/ShowAmplifier.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"

namespace ShowViveroFill {

using ShowViveroBase::ItemVector;
using ShowViveroBase::ValueItem;

int32_t DialogWidth = 752, DialogHeight = 358;
int32_t EditWidth = 46;
// TRUE while titles 490 and 496 are narrowed to make room for their buttons. It keeps
// ShowHideEditSolItems from taking the width off twice.
bool EditSolActive = false;
// Next free entry of TitleItemsList; FillDialog restarts it at 0.
int32_t TitleItemsIndex = 0;
// Left edges of the pane layout, with the tops in OldTop. Items count from 1, so entry 0 is free
// and holds the window's width here and its height in OldTop.
int16_t OldLeft[ShowViveroBase::kItems + 1] = {};
int16_t OldTop[ShowViveroBase::kItems + 1] = {};
WindowRecord Window{};
// Also the captions of the four copy buttons, items 10..13.
const char* const kInfoEntries[4] = {"Gr.1", "Gr.2", "Gr.3", "Gr.4"};

namespace {

constexpr double kScreenFactor = 1.0;

// Row conditions: program kinds, or the scanning-probe switch.
enum Cond : uint8_t { All, K01, K012, K013, Scan };

// One field of a level. pos is the number of the value item; the title check box and the
// line-break box follow at pos + 1 and pos + 2.
struct Row {
  int16_t pos;
  const char* title;
  char value;  // 'T' text, 'I' integer, 'R' real, 'U' user (free text)
  const char* unit;
  Cond cond;
};

constexpr Row kRoot[] = {{21, "Date", 'T', "", All}, {24, "Entries", 'I', "", All},
                         {27, "Program Version", 'T', "", All}, {60, "Text", 'U', "", All}};
// Rows stand in the pane in table order, so 138 comes above 78 and 81. The collapsed view steps
// through ascending positions instead and lists 78 and 81 before 138.
constexpr Row kGroup[] = {{63, "Header", 'T', "", All},     {66, "Label", 'T', "", All},
                          {69, "Count", 'I', "", All},      {72, "Entries", 'I', "", All},
                          {75, "Exp. Number", 'I', "", All}, {138, "Text", 'U', "", All},
                          {78, "MatrixWidth", 'R', "m", Scan}, {81, "MatrixHeight", 'R', "m", Scan}};
constexpr Row kSeries[] = {{141, "Header", 'T', "", All},       {144, "Label", 'T', "", All},
                           {147, "Count", 'I', "", All},        {150, "Entries", 'I', "", All},
                           {153, "Number Sweeps", 'I', "", All}, {156, "User Name", 'T', "", All},
                           {159, "Date", 'T', "", All},         {162, "Time", 'T', "", All},
                           {165, "Timer", 'T', "", All},        {168, "Aux1", 'R', "", All},
                           {171, "Aux2", 'R', "", All},         {174, "Aux3", 'R', "", K013},
                           {177, "Aux4", 'R', "", K013},        {180, "Aux5", 'R', "", K013},
                           {189, "Aux6", 'R', "", K013},        {186, "Method", 'T', "", All},
                           {183, "Comment", 'U', "", All}};
constexpr Row kSweep[] = {{252, "Header", 'T', "", All},      {255, "Label", 'T', "", All},
                          {258, "Count", 'I', "", All},       {261, "Entries", 'I', "", All},
                          {264, "Stim. Count", 'I', "", All}, {267, "Time", 'T', "", All},
                          {270, "Timer", 'T', "", All},       {273, "Temperature", 'R', " C", All},
                          {282, "User1", 'R', "", All},       {285, "User2", 'R', "", All},
                          {288, "User3", 'R', "", All},       {291, "User4", 'R', "", All},
                          {294, "User5", 'R', "", All},       {297, "User6", 'R', "", All},
                          {300, "User7", 'R', "", All},       {303, "User8", 'R', "", All},
                          {306, "User9", 'R', "", All},       {309, "User10", 'R', "", All},
                          {279, "RMS-Noise", 'R', " A", K01}, {276, "Pipette Pressure", 'R', "", K01},
                          {315, "Digital In", 'T', "", All},  {312, "Digital Out", 'T', "", All}};
constexpr Row kTrace1[] = {{393, "Header", 'T', "", All},          {396, "Label", 'T', "", All},
                           {399, "Count", 'I', "", All},           {402, "Data Points", 'I', "", All},
                           {504, "File Offset", 'T', "", All},     {405, "Average Count", 'I', "", All},
                           {408, "Leak Count", 'I', "", K01},      {411, "Leak Traces", 'I', "", K01},
                           {417, "Recording Mode", 'T', "", K012}, {420, "Amplifier", 'T', "", K012},
                           {414, "Data Kind", 'T', "", All},       {423, "Data Format", 'T', "", All},
                           {426, "Data Factor", 'R', "", All},     {429, "Time Offset", 'R', "", All},
                           {435, "Y-unit", 'T', "", All},          {438, "X-unit", 'T', "", All},
                           {441, "X-interval", 'R', "", All},      {444, "X-start", 'R', "", All},
                           {450, "Y-Offset", 'R', "", All}};
// Kept apart from kTrace1 because FillDialog puts these rows in the first or the second column,
// depending on the program kind.
constexpr Row kTraceRange[] = {{447, "Y-range", 'R', "", All}, {453, "Y-min", 'R', "", All},
                               {456, "Y-max", 'R', "", All}};
constexpr Row kTrace2[] = {{432, "Zero Offset", 'R', "", All},        {459, "Bandwidth", 'R', " Hz", K012},
                           {501, "DA Channel", 'I', "", All},         {486, "AD Channel", 'I', "", All},
                           {507, "Holding", 'R', "", All},            {462, "Pip. Resistance", 'R', " \xBD", K01},
                           {465, "Cell Potential", 'R', " V", K012},  {468, "Seal Resistance", 'R', " \xBD", K012},
                           {471, "C-slow", 'R', " F", K01},           {474, "R-series", 'R', " \xBD", K01},
                           {477, "Rs-value", 'R', " \xBD", K01},         {480, "Leak Comp.", 'R', " S", K01},
                           {483, "M-conductance", 'R', " S", K01},    {489, "Internal Solution", 'T', "", K013},
                           {492, "Int. Sol. Value", 'R', "M", K013},  {495, "External Solution", 'T', "", All},
                           {498, "Ext. Sol. Value", 'R', "M", All}};
constexpr Row kTrace3[] = {{510, "X-position", 'R', " m", Scan}, {513, "Y-position", 'R', " m", Scan},
                           {516, "Z-position", 'R', " m", Scan}};
// The scan rows carry All because FillDialog and FormatOf test the scan switch themselves before
// they use kScan1 and kScan2.
constexpr Row kScan1[] = {{606, "Scan Mode", 'T', "", All},       {609, "Scan Alternate", 'T', "", All},
                          {612, "Scan Axis", 'T', "", All},       {654, "Scan Speed", 'R', " m/s", All},
                          {639, "X-origin", 'R', " m", All},      {642, "Y-origin", 'R', " m", All},
                          {645, "Z-origin", 'R', " m", All},      {693, "X-start", 'R', " m", All},
                          {696, "Y-start", 'R', " m", All},       {699, "Z-start", 'R', " m", All},
                          {648, "X_slope", 'R', "", All},         {651, "Y_slope", 'R', "", All},
                          {669, "CD Amplitude", 'R', " V", All},  {672, "CD Frequency", 'R', " Hz", All},
                          {615, "CD Oper. Mode", 'T', "", All},   {618, "CD Reg. Input", 'T', "", All},
                          {621, "CD Distance", 'R', "", All},     {624, "CD Slope Dist.", 'R', "", All},
                          {627, "Collision Prev.", 'T', "", All}};
constexpr Row kScan2[] = {{684, "PullUp Distance", 'R', " m", All},  {687, "Piezo Step Size", 'R', " m", All},
                          {690, "Measure Interval", 'R', " s", All}, {675, "Break After Delta", 'R', "", All},
                          {630, "Track SetPoint", 'R', "", All},     {633, "Track Slope", 'R', "", All},
                          {636, "Track Kp", 'R', "", All},           {657, "Stop Level", 'R', " %", All},
                          {663, "Min. Increment", 'R', " m", All},   {666, "HPGL Scaling", 'R', "", All},
                          {681, "X Increment", 'R', " m", All},      {678, "Y Increment", 'R', " m", All},
                          {702, "Matrix X-index", 'I', "", All},     {705, "Matrix Y-index", 'I', "", All},
                          {660, "Line Wait", 'R', " s", All}};

int32_t Kind() { return StimBase::ProgramKind; }
bool ScanOn() { return Setup::Settings.SECM; }

// The digits of a condition are the program kinds that accept it: K013 holds for kinds 0, 1 and 3,
// but not for 2.
bool Wanted(Cond c) {
  const int32_t k = Kind();
  switch (c) {
    case All: return true;
    case K01: return k == 0 || k == 1;
    case K012: return k <= 2;
    case K013: return k == 0 || k == 1 || k == 3;
    case Scan: return ScanOn();
  }
  return false;
}

// The title and unit a row has in the program kind in use.
void Adjust(const Row& r, const char*& title, const char*& unit) {
  // Table values stand unless kind 2 replaces them. Position 468 is "Seal Resistance" in kinds 0
  // and 1, but "Electrode Area" in " cm2" in kind 2. Rows passes the replaced title on, so the
  // item's macro name changes with it.
  title = r.title;
  unit = r.unit;
  if (Kind() != 2) return;
  switch (r.pos) {
    case 417: title = "Amplifier Mode"; break;
    case 465: title = "OCP"; break;
    case 468: title = "Electrode Area"; unit = " cm2"; break;
    case 495: title = "Solution"; break;
    case 498: title = "Solution Value"; break;
    default: break;
  }
}

// 'I' and 'R' share one item kind; what tells them apart is the RowFormat that Find fills in.
ItemKind KindOf(char value) {
  switch (value) {
    case 'T': return ItemKind::FramedText;
    case 'U': return ItemKind::User;
    default: return ItemKind::FramedNumber;
  }
}

// Lays out a table as one column. y is advanced by FillDragAndTitle for rows that are really made,
// so a row left out leaves no gap, and a second table called with the same y continues the column.
template <size_t N>
void Rows(const Row (&rows)[N], const char* prefix, int16_t x, int16_t& y) {
  for (const Row& r : rows) {
    if (!Wanted(r.cond)) continue;
    const char* title;
    const char* unit;
    Adjust(r, title, unit);
    FillDragAndTitle(r.pos, prefix, title, KindOf(r.value), x, y);
  }
}

// Looks a position up in one table and fills format on success; on FALSE format is left as it was.
// A row that exists but is not wanted in this program kind counts as not found.
template <size_t N>
bool Find(const Row (&rows)[N], int32_t position, RowFormat& format) {
  for (const Row& r : rows) {
    if (r.pos != position) continue;
    if (!Wanted(r.cond)) return false;
    const char* title;
    const char* unit;
    Adjust(r, title, unit);
    format = RowFormat{r.value == 'R', r.value == 'I', unit};
    return true;
  }
  return false;
}

void Define(int32_t index, ItemKind kind, const char* name, bool macro, const char* text, int32_t left,
            int32_t bottom, int32_t width, int32_t height) {
  // Numbers outside 1..955 are ignored, so callers may compute an index without testing it first.
  if (index < 1 || index > ShowViveroBase::kItems) return;
  ValueItem& it = ItemVector[index];
  // The whole item is reset, including bold, number settings, background and flag pointer. Such
  // properties must therefore be set after Define, as FillTitle and FillDragAndTitle do.
  it = ValueItem{};
  it.Kind = kind;
  it.Defined = true;
  it.Enabled = true;
  it.Visible = true;
  it.Executable = true;
  it.Macro = macro;
  Strings::Assign(it.Name, Strings::CStr::Z(name));
  Strings::Assign(it.Text, Strings::CStr::Z(text));
  it.Left = static_cast<int16_t>(left);
  it.Bottom = static_cast<int16_t>(bottom);
  it.Width = static_cast<int16_t>(width);
  it.Height = static_cast<int16_t>(height);
}

// Items store their bottom edge and height; the layout code compares and records tops.
int32_t TopOf(int32_t i) { return ItemVector[i].Bottom - ItemVector[i].Height; }

// Places the two buttons inside the right end of title items 490 and 496, so those rows must be
// defined first. A title at left 262 with width 104 ends at 366; its button runs from 324 to 360.
// For a title item that is still all zero the button's left edge becomes -42, which
// ShowHideEditSolItems takes as a sign to hide it.
void SetEditSolItems() {
  const ValueItem& in = ItemVector[490];
  const ValueItem& ex = ItemVector[496];
  Define(1, ItemKind::Button, "EditIntSol", true, "show", in.Left + in.Width - 42, in.Bottom, 36, 12);
  Define(9, ItemKind::Button, "EditExtSol", true, "show", ex.Left + ex.Width - 42, ex.Bottom, 36, 12);
}

// Lists one level's flagged rows in the collapsed view.
void ShowRange(int32_t header, int32_t first, int32_t last, int32_t& y, int32_t rowHeight) {
  // A level whose header flag is off is skipped whole, even when rows in it are flagged.
  if (!ShowViveroBase::Flag(header)) return;
  // y is the top of the row placed last. Starting from 12 with a row height of 14, the header goes
  // to top 31, and after the extra 2 the first rows go to 47 and 61; the next level's header then
  // goes to 80.
  y += rowHeight + 5;
  ValueItem& h = ItemVector[header];
  h.Visible = true;
  h.TextOnly = true;
  OffsetItem(header, 5 - h.Left, y - TopOf(header));
  y += 2;
  for (int32_t n = first; n <= last; n += 3) {
    // A flag can be set for a row that the present program kind does not have, so the item must be
    // defined as well.
    if (!ShowViveroBase::Flag(n) || !ItemVector[n].Defined) continue;
    y += rowHeight;
    ItemVector[n].Visible = true;
    ItemVector[n + 1].Visible = true;
    ItemVector[n + 1].TextOnly = true;
    // The shift is measured on the title and applied to the value too, which keeps their distance
    // of 106. With the title at 5 the value covers 111..219 and fits the collapsed width of 230.
    // The line-break box is not moved and stays hidden.
    const int32_t dx = 5 - ItemVector[n + 1].Left, dy = y - TopOf(n + 1);
    OffsetItem(n, dx, dy);
    OffsetItem(n + 1, dx, dy);
  }
}

// Takes back the caption-only drawing that ShowRange gave to the header and the titles, before the
// panes are shown again. Rows that are not defined may be touched here without effect on the
// display.
void SetFrameProcs(int32_t header, int32_t first, int32_t last) {
  ItemVector[header].TextOnly = false;
  for (int32_t n = first; n <= last; n += 3) ItemVector[n + 1].TextOnly = false;
}

struct Range {
  int32_t header, first, last;
};
// The order here is the order of the levels in the collapsed view, so the amplifier section (927)
// comes before the scan section (930). Within a range ShowRange goes from first to last in steps
// of 3.
constexpr Range kRanges[] = {{945, 21, 60},    {942, 63, 138},   {939, 141, 249}, {936, 252, 390},
                             {933, 393, 603}, {927, 756, 921}, {930, 606, 753}};

// The amplifier range depends on whether its header was really made by the last fill, the scan
// range on the setting. The other levels exist in every program kind.
bool RangeWanted(const Range& r) {
  if (r.header == 927) return ItemVector[927].Defined;
  if (r.header == 930) return ScanOn();
  return true;
}

// Saves the places of items 1..955. Entry 0 is left to the caller, which stores the window size
// there.
void Record() {
  for (int32_t i = 1; i <= ShowViveroBase::kItems; ++i) {
    OldLeft[i] = ItemVector[i].Left;
    OldTop[i] = static_cast<int16_t>(TopOf(i));
  }
}

}  // namespace

// Gives the pane number used by ValueItem::Pane: 948 gives 1 and 954 gives 7. The collapsed tab
// gives 0, and an item that is no tab gives -1.
int32_t PaneOfTab(int32_t tab) {
  if (tab == 2) return 0;
  if (tab >= 948 && tab <= 954) return tab - 947;
  return -1;
}

void FillCheckBox(int32_t index, const char* name, const char* text, int16_t left, int16_t bottom, int16_t width) {
  Define(index, ItemKind::CheckBox, name, true, text, left, bottom, width, 12);
}

// Drops blanks, brackets, hyphens and dots in place and returns the new length. The write index
// can't pass the read index, so no second buffer is needed. "TraPip. Resistance" becomes
// "TraPipResistance" and gives 16; an underscore stays.
int32_t MakeMacroName(char* name) {
  int32_t out = 0;
  for (int32_t i = 0; name[i] != 0; ++i) {
    const char c = name[i];
    if (c == ' ' || c == '(' || c == ')' || c == '-' || c == '.') continue;
    name[out++] = c;
  }
  name[out] = 0;
  return out;
}

// The base row count fits the sweep table, which has 22 rows in kinds 0 and 1 and 20 without its
// two K01 rows. 22 rows give 14 * 22 + 50 = 358. Where there is an amplifier pane, a longer list
// of amplifier items raises the count.
void GetDialogSize() {
  int32_t rows = Kind() <= 1 ? 22 : 20;
  if (Kind() <= 2) rows = std::max(rows, ShowAmplifier::GetItems());
  DialogHeight = 14 * rows + 50;
  DialogWidth = 752;
}

// Makes the three header items of a level and leaves y at their bottom edge. From 31 the header
// gets bottom 44, and the first row below it gets 58.
void FillTitle(int32_t index, const char* name, const char* text, int16_t x, int16_t& y) {
  y = static_cast<int16_t>(y + 13);
  Define(index, ItemKind::CheckBox, name, true, text, x, y, 112, 14);
  if (index >= 1 && index <= ShowViveroBase::kItems) ItemVector[index].Bold = true;
  char titles[40];
  Strings::Assign(titles, Strings::CStr::Z(name));
  Strings::Concat(titles, "Title");
  MakeMacroName(titles);
  Define(index + 1, ItemKind::CheckBox, titles, false, "Titles", x + 120, y, 72, 14);
  char caption[40];
  // The "LF" caption ends at x + 237, the same edge as the line-break boxes of the rows, so right
  // justification puts it above their column.
  Strings::Assign(caption, Strings::CStr::Z(name));
  Strings::Concat(caption, "H");
  Define(index + 2, ItemKind::Text, caption, false, "LF", x - 2, y, 239, 14);
  if (index + 2 <= ShowViveroBase::kItems) ItemVector[index + 2].RightJustified = true;
}

// Makes one field one line below y and notes its position for the listings. For prefix "Tra" and
// title "Header" the items are named TraHeader, TraHeaderH (the title) and TraHeaderLF (the
// line-break box).
void FillDragAndTitle(int32_t position, const char* prefix, const char* title, ItemKind kind, int16_t x, int16_t& y) {
  // The array has one entry more than the limit tested here, so the closing 0 on the next line
  // fits even when the list is full.
  if (TitleItemsIndex < ShowViveroBase::kItems) ShowViveroBase::TitleItemsList[TitleItemsIndex++] = position;
  ShowViveroBase::TitleItemsList[TitleItemsIndex] = 0;
  y = static_cast<int16_t>(y + 14);
  char macro[32];
  Strings::Assign(macro, Strings::CStr::Z(prefix));
  Strings::Concat(macro, Strings::CStr::Z(title));
  MakeMacroName(macro);
  char name[40];
  Strings::Assign(name, Strings::CStr(macro));
  Strings::Concat(name, "H");
  Define(position + 1, ItemKind::CheckBox, name, true, title, x + 7, y, 104, 12);
  Define(position, kind, macro, true, "", x + 113, y, 108, 12);
  // Started again from the plain macro name, because name already ends in "H".
  Strings::Assign(name, Strings::CStr(macro));
  Strings::Concat(name, "LF");
  Define(position + 2, ItemKind::CheckBox, name, true, "", x + 225, y, 12, 12);
  if (position >= 1 && position <= ShowViveroBase::kItems) {
    ItemVector[position].Centred = true;
    // This marks integers and reals alike; IsInteger stays FALSE after Define until FillDragLInt
    // sets it.
    ItemVector[position].IsNumber = kind == ItemKind::FramedNumber;
  }
}

// Makes the item show IntValue, without unit or decimals. Call it after the item is defined, since
// Define would clear these settings again.
void FillDragLInt(int32_t position) {
  if (position < 1 || position > ShowViveroBase::kItems) return;
  ValueItem& it = ItemVector[position];
  it.Unit[0] = 0;
  it.IsNumber = true;
  it.IsInteger = true;
  it.NumberFormat = 0;
  it.Length = 9;
  it.Digits = 0;
}

// Makes the item show Value with a unit. Length and digits are stored as bytes, so they must lie
// in 0..255.
void FillDragLReal(int32_t position, const char* unit, uint8_t numberFormat, int32_t length, int32_t digits) {
  if (position < 1 || position > ShowViveroBase::kItems) return;
  ValueItem& it = ItemVector[position];
  Strings::Assign(it.Unit, Strings::CStr::Z(unit));
  it.IsNumber = true;
  it.IsInteger = false;
  it.NumberFormat = numberFormat;
  it.Length = static_cast<uint8_t>(length);
  it.Digits = static_cast<uint8_t>(digits);
  it.DirectEntry = true;
}

// Positions are unique across the tables, so the search can stop at the first hit. In kind 2
// position 468 gives a real with " cm2"; in kind 3 it gives FALSE. Amplifier positions are in none
// of these tables and give FALSE too.
bool FormatOf(int32_t position, RowFormat& format) {
  return Find(kRoot, position, format) || Find(kGroup, position, format) || Find(kSeries, position, format) ||
         Find(kSweep, position, format) || Find(kTrace1, position, format) || Find(kTraceRange, position, format) ||
         Find(kTrace2, position, format) || Find(kTrace3, position, format) ||
         (ScanOn() && (Find(kScan1, position, format) || Find(kScan2, position, format)));
}

// Rebuilds the model for the present program kind and scan setting. It does not call ClearItems,
// so an item that this fill does not define keeps what an earlier fill put there unless the model
// was cleared before.
void FillDialog() {
  EditWidth = static_cast<int32_t>(std::trunc(46 * kScreenFactor));
  // The rows made below have their full title width again. Were this left TRUE, the titles would
  // not be narrowed for the buttons, and would later be widened beyond their column.
  EditSolActive = false;
  TitleItemsIndex = 0;
  ShowViveroBase::TitleItemsList[0] = 0;

  // Tabs.
  int32_t k = 0;
  // k counts the tabs made, so a tab left out leaves no gap. Without the amplifier tab, the scan
  // tab is the seventh and stands at 5 + 92 * 6 = 557, while its item number stays 954.
  auto tab = [&k](int32_t item, const char* name, const char* text) {
    Define(item, ItemKind::Pane, name, true, text, 5 + 92 * k, 24, 96, 20);
    ++k;
  };
  tab(2, "Collaps", "Marked Items");
  tab(948, "RootPane", "Root Items");
  tab(949, "GroupPane", "Group Items");
  tab(950, "SeriesPane", "Series Items");
  tab(951, "SweepPane", "Sweep Items");
  tab(952, "TracePane", "Trace Items");
  if (Kind() <= 2) tab(953, "AmplifierPane", "Amplifier Items");
  if (ScanOn()) tab(954, "MireltPane", "Mirelt Items");

  // Control block.
  static const char* const kFlagNames[4] = {"Flag1", "Flag2", "Flag3", "Flag4"};
  static const char* const kFlagTexts[4] = {"Flag Group 1", "Flag Group 2", "Flag Group 3", "Flag Group 4"};
  static const char* const kCopyNames[4] = {"CopyFlag1", "CopyFlag2", "CopyFlag3", "CopyFlag4"};
  // Switches 3..6 and copy buttons 10..13 belong to flag groups 1..4 in that order.
  for (int32_t g = 0; g < 4; ++g) {
    Define(3 + g, ItemKind::Switch, kFlagNames[g], true, kFlagTexts[g], 255 + 88 * g, 43, 82, 14);
    Define(10 + g, ItemKind::Button, kCopyNames[g], true, kInfoEntries[g], 343 + 32 * g, 59, 34, 14);
  }
  Define(14, ItemKind::Text, "CopyFlagH", true, "Copy Flags from", 255, 60, 220, 16);
  Define(8, ItemKind::Text, "InfoBlockH", false, "Info to Notebook", 477, 60, 126, 16);
  Define(7, ItemKind::List, "InfoBlock", true, "", 565, 58, 34, 12);
  Define(19, ItemKind::Button, "DefaultFlags", true, "Default Flags", 255, 75, 88, 14);
  Define(15, ItemKind::Button, "TargetToBook", true, "Target to Notebook", 349, 75, 120, 14);
  Define(17, ItemKind::Button, "TargetToFile", true, "Target to File", 475, 75, 88, 14);
  Define(20, ItemKind::Button, "ClearAllFlags", true, "Clear all Flags", 255, 91, 88, 14);
  Define(16, ItemKind::Button, "MarkedToBook", true, "Marked to Notebook", 349, 91, 120, 14);
  Define(18, ItemKind::Button, "MarkedToFile", true, "Marked to File", 475, 91, 88, 14);
  // Stands left of the window's edge and hidden. ShowPaneItems sets visibility for items 3..947,
  // so it does not bring this list into view.
  Define(955, ItemKind::List, "WindowSwitch", true, "", -408, kControlBottom, 153, 16);
  ItemVector[955].Visible = false;

  // Panes.
  int16_t y = 31;
  // The panes lie on top of one another, so y goes back to 31 before each level.
  FillTitle(945, "ROOT", "ROOT", 5, y);
  Rows(kRoot, "Root", 5, y);
  y = 31;
  FillTitle(942, "GROUP", "GROUP", 5, y);
  Rows(kGroup, "Grp", 5, y);
  y = 31;
  FillTitle(939, "SERIES", "SERIES", 5, y);
  Rows(kSeries, "Ser", 5, y);
  y = 31;
  FillTitle(936, "SWEEP", "SWEEP", 5, y);
  Rows(kSweep, "Swp", 5, y);
  y = 31;
  FillTitle(933, "TRACE", "TRACE", 5, y);
  Rows(kTrace1, "Tra", 5, y);
  // The second column starts below the control block, which takes the upper right part of every
  // pane.
  int16_t y2 = kControlBottom + 4;
  // In kinds 0 and 1 the three range rows close the first column after the 19 rows of kTrace1,
  // which makes the full 22. In the other kinds they head the second column, and kTrace2 continues
  // below them through the same y2.
  if (Kind() <= 1) {
    Rows(kTraceRange, "Tra", 5, y);
  } else {
    Rows(kTraceRange, "Tra", 255, y2);
  }
  Rows(kTrace2, "Tra", 255, y2);
  int16_t y3 = kControlBottom + 4;
  Rows(kTrace3, "Tra", 505, y3);
  if (Kind() <= 2) ShowAmplifier::FillAmplItems(5, 31, 255, kControlBottom);
  if (ScanOn()) {
    y = 31;
    FillTitle(930, "Mirelt", "Mirelt", 5, y);
    // FillCheckBox takes its place by value, so the line for this box is added by hand. The box is
    // no field and does not enter TitleItemsList.
    y = static_cast<int16_t>(y + 14);
    FillCheckBox(754, "SecmWithSeries", "List with Series", 5 + 7, y, 230);
    Rows(kScan1, "Secm", 5, y);
    y2 = kControlBottom + 4;
    Rows(kScan2, "Secm", 255, y2);
  }
  // Both calls must follow the rows: the buttons take their places from titles 490 and 496, and
  // the colours would be wiped by a later Define of items 60, 138 and 183.
  SetEditSolItems();
  CustomColors();
}

void CreateLists() {
  // Item 7 shows its entry through its value (group-1 byte 7); the window
  // switch list belongs to the window switcher.
  ItemVector[7].IsNumber = false;
}

void CustomColors() {
  // The three free-text fields, marked 'U' in the tables.
  for (int32_t i : {60, 138, 183}) {
    const Setup::RGB& c = Setup::Settings.TextRGB;
    ItemVector[i].Background[0] = c.red;
    ItemVector[i].Background[1] = c.green;
    ItemVector[i].Background[2] = c.blue;
    ItemVector[i].OwnBackground = true;
  }
}

// Moves an item by a difference and keeps its size. To reach a fixed place, callers pass the
// target minus the present edge.
void OffsetItem(int32_t index, int32_t dx, int32_t dy) {
  if (index < 1 || index > ShowViveroBase::kItems) return;
  ValueItem& it = ItemVector[index];
  it.Left = static_cast<int16_t>(it.Left + dx);
  it.Bottom = static_cast<int16_t>(it.Bottom + dy);
}

// Arranges the items for a tab. The collapsed byte of group 1 must already be set or cleared,
// since it and not the tab selects the arrangement. tab indexes ItemVector directly and must be a
// valid item number. keepLayout takes the present places and window size as the pane layout;
// resize lets the window take the new size.
void ShowPaneItems(int32_t tab, bool keepLayout, bool resize) {
  const double s = kScreenFactor;
  const bool collapsed = ShowViveroBase::State(2) != 0;
  int32_t top = Window.Top, left = Window.Left, height = Window.Height, width = Window.Width;
  for (int32_t t : {2, 948, 949, 950, 951, 952, 953, 954}) ItemVector[t].Bold = false;
  ItemVector[tab].Bold = true;
  if (keepLayout) {
    Record();
    OldLeft[0] = static_cast<int16_t>(Window.Width);
    OldTop[0] = static_cast<int16_t>(Window.Height);
  }
  // Shows the defined items of every pane together, without picking those of the tab. For the
  // collapsed view it hides them first, and ShowRange then brings back the flagged ones.
  for (int32_t i = 3; i <= 947; ++i) ItemVector[i].Visible = !collapsed && ItemVector[i].Defined;
  if (!collapsed) {
    // Coming back from the collapsed view, items are moved to their recorded places. With
    // keepLayout the present places have just become the layout, so there is nothing to restore.
    if (!keepLayout && Window.ActivePane == 0) {
      for (int32_t i = 1; i <= ShowViveroBase::kItems; ++i)
        OffsetItem(i, OldLeft[i] - ItemVector[i].Left, OldTop[i] - TopOf(i));
    }
    for (const Range& r : kRanges)
      if (RangeWanted(r)) SetFrameProcs(r.header, r.first, r.last);
    width = OldLeft[0];
    height = OldTop[0];
  } else {
    const int32_t rowHeight = static_cast<int32_t>(std::trunc(14 * s));
    // One header step less than 31, because ShowRange adds that step before it places a header: 31
    // - 19 = 12.
    int32_t y = static_cast<int32_t>(std::trunc(31 * s)) - (rowHeight + 5);
    OldLeft[0] = static_cast<int16_t>(Window.Width);
    OldTop[0] = static_cast<int16_t>(Window.Height);
    // Places are recorded here when a pane was shown before. In the collapsed view the rows are
    // already shifted, and recording them would lose the pane layout.
    if (Window.ActivePane != 0) Record();
    for (const Range& r : kRanges)
      if (RangeWanted(r)) ShowRange(r.header, r.first, r.last, y, rowHeight);
    // The buttons follow their titles by the shift between the recorded and the new place.
    OffsetItem(1, ItemVector[490].Left - OldLeft[490], TopOf(490) - OldTop[490]);
    OffsetItem(9, ItemVector[496].Left - OldLeft[496], TopOf(496) - OldTop[496]);
    // Leaves a margin below the last row. One level with two rows ends at y = 61 and gives a
    // height of 80.
    height = std::max(y + rowHeight + 5, rowHeight + 10);
    width = static_cast<int32_t>(std::trunc(230 * s));
  }
  top = static_cast<int32_t>(std::trunc(top / s));
  left = static_cast<int32_t>(std::trunc(left / s));
  // Comes after the visibility loop, which also covers item 9, so that the last word on both
  // buttons is given here.
  ShowHideEditSolItems();
  // Set after the branches above, which still need the pane shown before.
  Window.ActivePane = PaneOfTab(tab);
  Window.ActiveTab = tab;
  if (resize) {
    top = std::max(top, SetupProcs::TopBorder());
    left = std::max(left, 4);
    Window.Top = top;
    Window.Left = left;
    // A size of 0 means that no layout has been recorded yet; the window then keeps its own.
    if (height > 0) Window.Height = height;
    if (width > 0) Window.Width = width;
  }
}

// Fits the solution titles and their buttons to whether the data file has a solution tree.
// Captions and widths change when that state changes, so repeated calls leave them alone.
void ShowHideEditSolItems() {
  const bool tree = StimBase::State.DataFile.SolTree != nullptr;
  const bool kind2 = Kind() == 2;
  bool executable;
  if (tree) {
    if (!EditSolActive) {
      EditSolActive = true;
      if (!kind2) {
        Strings::Assign(ItemVector[490].Text, "Int.Sol.");
        Strings::Assign(ItemVector[496].Text, "Ext.Sol.");
      } else {
        Strings::Assign(ItemVector[496].Text, "Solution");
      }
      // 104 - 46 leaves 58, so a title at 262 ends at 320, clear of its button at 324. The other
      // branch adds the same EditWidth back, so it must not change in between.
      ItemVector[490].Width = static_cast<int16_t>(ItemVector[490].Width - EditWidth);
      ItemVector[496].Width = static_cast<int16_t>(ItemVector[496].Width - EditWidth);
    }
    executable = true;
  } else {
    executable = false;
    if (EditSolActive) {
      EditSolActive = false;
      // These texts repeat the titles in kTrace2 and must be kept in step with them. In kind 2 the
      // internal solution row does not exist, so just 496 gets a text.
      if (!kind2) {
        Strings::Assign(ItemVector[490].Text, "Internal Solution");
        Strings::Assign(ItemVector[496].Text, "External Solution");
      } else {
        Strings::Assign(ItemVector[496].Text, "Solution");
      }
      ItemVector[490].Width = static_cast<int16_t>(ItemVector[490].Width + EditWidth);
      ItemVector[496].Width = static_cast<int16_t>(ItemVector[496].Width + EditWidth);
    }
  }
  // Done on every call, even when captions and widths stay, because ShowPaneItems has just set
  // item 9 along with the other items.
  for (int32_t i : {1, 9}) {
    ItemVector[i].Executable = executable;
    ItemVector[i].Enabled = executable;
    // A button whose title row does not exist stands at negative places and stays hidden.
    ItemVector[i].Visible = executable && ItemVector[i].Left >= 0;
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call that leads back here returns at once.
  done = true;
  ShowAmplifier::ModuleInit();
  ShowViveroBase::ModuleInit();
}

}  // namespace ShowViveroFill
