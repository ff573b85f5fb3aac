// SolutionDialog: see SolutionDialog.h.
#include "lab/solutions/SolutionDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "lab/solutions/SolChanger.h"
#include "records/StimBase.h"
#include "records/TreeFiles.h"
#include "program/Login.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/RealTime.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/Printer.h"
#include "ui/windows/TermIO.h"

namespace SolutionDialog {

using namespace DialogTypes;
using ::Solution::ChemicalRecord;
using ::Solution::SolutionRecord;

Tree::TreeDescriptor* SolBaseTree = nullptr;
void* SolBaseRoot = nullptr;
// The base solution that Edit opens on. HandleDone stores the last shown one here, and Undo moves
// it along when it replaces the node. Null makes Edit fall back to the first solution of the base.
SolutionRecord* SolBaseSol = nullptr;
// The count that UpdateEntries writes as "1 entry" or "7 entries". In single mode Update sets it
// to 1, whatever the size of the tree.
int32_t TotEntries = 0;

// The tree being edited, which may be the base or another tree handed to EditSolution. STree,
// SRoot and SSol are borrowed and must change together, since inserts and deletes take the tree
// from STree and positions from SRoot. SSol is the live node, not a copy.
Tree::TreeDescriptor* STree = nullptr;
void* SRoot = nullptr;
SolutionRecord* SSol = nullptr;
bool EditSingle = false;
bool ReadOnly = false;
char DTitle[80] = {};
// Name of the last export, without regard to its kind: ChooseExportFile swaps the extension and
// offers it again. Empty means the solution base's name is used as the start.
char ASCIIFileName[256] = {};
int32_t PrintFont = 0;
int32_t PrintTextSize = 11;
DialogRecord Dialog{};
// The pending menu choice of each ingredient row, written by the row's list item and consumed by
// Update. 0 is the row number heading, 1 Insert, 2 Append, 3 Delete.
uint8_t ChemEntries[12] = {};
// The modified flag as it stood when the undo copy was taken. Undo puts it back, so that undoing
// the first edit also makes the base count as unmodified again.
bool PrevSolChanged = false;

namespace {

// Item numbers of the dialog, which index Items and must agree with FillDialog. The last row (k =
// 11) takes 25 + 33 = 58 to 60, hence kItems is 60; changing kMaxRows or adding an item means
// changing these numbers as well.
enum : int32_t {
  kDone = 1,
  kUndo = 2,
  kSave = 3,
  kIndex = 4,
  kCreate = 5,
  kDuplicate = 6,
  kDelete = 7,
  kNext = 8,
  kLast = 9,
  kLabel = 10,
  kList = 11,
  kEntries = 12,
  kName = 13,
  kNumericName = 14,
  kValue = 15,
  kPH = 16,
  kPHComp = 17,
  kOsmol = 18,
  kFirstTitle = 19,  // ..24
  kRows = 25,        // 25 + 3k: operation, name, concentration
  kItems = 60,
};
constexpr int32_t kMaxRows = 12;

bool initialized = false;
// One slot more than kItems, because item numbers start at 1 and Items[kItems] must exist.
ItemVector Items[kItems + 1] = {};
SolutionRecord undoSol{};
// Every ingredient of the solution as it was shown (a file may hold more
// than the twelve rows the window shows).
std::vector<ChemicalRecord> undoChems;
// Hidden rows are bound here, never to a record that may go.
ChemicalRecord spareChem{};
// Target of the solution fields while no solution is shown. The fields hold raw pointers, so they
// need some record that outlives the trees.
SolutionRecord spareSol{};

// Tests the last item too, so a dialog whose items are not there yet counts as not built. The
// editing functions ask this before touching items, which lets the tree be changed without a
// window.
bool Built() { return Dialog.open && Items[kItems] != nullptr; }
// Null while the window is not built, so callers either test the result or have checked Built
// first.
DialogItem* It(int32_t item) { return Built() ? ItemOf(Dialog, item) : nullptr; }
int32_t OpItem(int32_t k) { return kRows + 3 * k; }

// Copies a record's fields, keeping the node's own flag word.
template <typename R>
void CopyFields(R* to, const R& from) {
  // The assignment below overwrites the whole record, flag word included; without this copy the
  // target node would take over the flags of another node.
  const uint32_t flags = to->NodeFlags;
  *to = from;
  to->NodeFlags = flags;
}

// Position counts from 1. Anything out of range gives null, which lets DoNext and DoLast pass the
// position plus or minus 1 without testing for the ends: at solution 5 of 5, DoNext asks for 6 and
// nothing happens.
SolutionRecord* SolutionAt(int32_t n) {
  if (SRoot == nullptr || n < 1 || n > Tree::Entries(SRoot)) return nullptr;
  return static_cast<SolutionRecord*>(Tree::Get(SRoot, n));
}

// Position is given by left edge and bottom line; the height is 14 for each item, which fits the
// 18 unit spacing of the lines in FillDialog.
void FillItem(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
              int width) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width), 14);
}

// Layout callback that InitDialog hands to ModDialog::Initialize. It sets kinds, texts and places;
// the variables and procedures behind the items come later, from FillProcs.
void FillDialog() {
  FillItem(kDone, KindButton, "Done", "DONE", 4, 18, 60);
  FillItem(kUndo, KindButton, "Undo", "UNDO", 68, 18, 60);
  FillItem(kSave, KindButton, "Save", "SAVE", 132, 18, 60);
  FillItem(kIndex, KindButton, "Index", "0", 60, 36, 60);
  FillItem(kCreate, KindButton, "Create", "Create Entry", 196, 18, 90);
  FillItem(kDuplicate, KindButton, "Duplicate", "Duplic. Entry", 196, 36, 90);
  FillItem(kDelete, KindButton, "Delete", "Delete Entry", 196, 54, 90);
  FillItem(kNext, KindButton, "Next", "Next Entry", 290, 18, 90);
  FillItem(kLast, KindButton, "Last", "Prev. Entry", 290, 36, 90);
  FillItem(kLabel, KindList, "Label", "", 290, 54, 90);
  FillItem(kList, KindList, "List", "", 290, 72, 90);
  FillItem(kEntries, KindFramedText, "Entries", "1 entry", 124, 36, 68);
  FillItem(kName, KindEditText, "Name", "", 4, 72, 280);
  FillItem(kNumericName, KindEditText, "NumericName", "", 4, 108, 120);
  FillItem(kValue, KindDrag, "Value", "", 128, 108, 80);
  FillItem(kPH, KindDrag, "pH", "", 60, 126, 64);
  FillItem(kPHComp, KindEditText, "pHComp", "", 128, 126, 120);
  FillItem(kOsmol, KindDrag, "Osmol", "", 60, 144, 64);
  FillItem(kFirstTitle, KindText, "NumericNameH", "Numeric Name", 4, 90, 120);
  FillItem(kFirstTitle + 1, KindText, "pHH", "pH", 4, 126, 50);
  FillItem(kFirstTitle + 2, KindText, "OsmolH", "Osmol.", 4, 144, 50);
  FillItem(kFirstTitle + 3, KindText, "IndexH", "Index", 4, 36, 50);
  FillItem(kFirstTitle + 4, KindText, "Ingredient", "Ingredient", 60, 166, 120);
  FillItem(kFirstTitle + 5, KindText, "Conc", "Conc.", 260, 166, 80);
  for (int32_t k = 0; k < kMaxRows; ++k) {
    const std::string n = "Chem" + std::to_string(k);
    // Bottom line of row k: row 0 at 184, row 11 at 184 + 198 = 382. The kHeight in InitDialog is
    // built from the same numbers and has to follow a change here.
    const int y = 184 + 18 * k;
    FillItem(OpItem(k), KindList, n + "Op", "", 4, y, 50);
    FillItem(OpItem(k) + 1, KindEditText, n + "Name", "", 60, y, 190);
    FillItem(OpItem(k) + 2, KindDrag, n + "Val", "", 260, y, 100);
  }
}

// The first entry added to a menu is its heading and counts as 0 in the bound variable, so "ASCII
// File" arrives as 1. SetLabelExport and SetListExport rely on this order of entries.
void CreateMenus() {
  ModDialogUt::CreateMenuList(Dialog, kLabel, "");
  for (const char* e : {"Export Label", "ASCII File", "Printer", "Igor Text", "Notebook"})
    ModDialogUt::AddListItem(Dialog, kLabel, Strings::CStr::Z(e));
  ModDialogUt::CreateMenuList(Dialog, kList, "");
  for (const char* e : {"Export Listing", "ASCII File", "Printer", "Notebook"})
    ModDialogUt::AddListItem(Dialog, kList, Strings::CStr::Z(e));
  // Here the heading is the row number. Insert, Append and Delete therefore arrive in ChemEntries
  // as 1, 2 and 3, the codes that Update tests.
  for (int32_t k = 0; k < kMaxRows; ++k) {
    ModDialogUt::CreateMenuList(Dialog, OpItem(k), "");
    ModDialogUt::AddListItem(Dialog, OpItem(k), Strings::CStr::Of(std::to_string(k + 1)));
    for (const char* e : {"Insert", "Append", "Delete"}) ModDialogUt::AddListItem(Dialog, OpItem(k), Strings::CStr::Z(e));
  }
}

// The item works on the given memory itself, so typing changes the record in the tree at once,
// with no separate apply step. The binding must be renewed before that record is deleted or
// another one is shown.
void BindText(int32_t item, char* text, int16_t highIndex) {
  ModDialogUt::FillProcField(Dialog, item, text, nullptr, nullptr);
  ModDialogUt::FillEdittextField(Dialog, item, text, highIndex);
}

// As BindText, for a number: a drag or typed value goes straight into the record, and min and max
// are the limits given to the item. The pH runs from -2 to 16, concentrations from 0 to 1e12.
void BindReal(int32_t item, double* value, const char* unit, double step, double min, double max) {
  ModDialogUt::FillProcField(Dialog, item, value, nullptr, nullptr);
  ModDialogUt::FillDragField(Dialog, item, Strings::CStr::Z(unit), 3, ValueReal, 8, 6, step, min, max, 1, false, 0);
}

// Sets visible and enabled together. Update may afterwards disable a visible item again, such as
// Next on the last solution, so the order of the two matters.
void Show(int32_t item, bool on) {
  if (DialogItem* it = It(item)) {
    it->visible = on;
    it->enabled = on;
  }
}

// A new, empty ingredient as the n-th child (n = count + 1 appends).
ChemicalRecord* NewChemical(SolutionRecord* solution, int32_t n) {
  // Inserts into STree, so the solution must belong to the tree under edit. Children from position
  // n on move back by one. Null means no node was made and the tree has gained nothing; the
  // modified flag is left to the callers.
  auto* c = static_cast<ChemicalRecord*>(Tree::Insert(STree, solution, n));
  if (c != nullptr) {
    c->Conc = 0;
    c->Name[0] = 0;
  }
  return c;
}

// Deletes through a local pointer, so the caller's own pointer, often SSol, keeps its old value
// and must be set to another node before it is used again.
void DeleteSolution(SolutionRecord* solution) {
  void* node = solution;
  Tree::Delete(STree, node);
}

// Shows another solution: the undo copy and the modified flag of now.
void ShowSolution(SolutionRecord* solution) {
  // Asking for the solution already shown just redraws it. Its undo copy stays as it was, so Undo
  // still goes back to the state before the edits. For another solution SSol must be set first,
  // because StoreToUndoRecords copies from it.
  if (solution != SSol) {
    SSol = solution;
    PrevSolChanged = StimBase::State.SolutionsModified;
    StoreToUndoRecords();
  }
  Update(true, true, true);
}

// Called after a choice in a row's menu. Passing reset as false is what makes Update carry out the
// choice held in ChemEntries instead of clearing it.
void UpdateChem() {
  if (ModDialog::GetSelectionMode() == 1) return;
  Update(false, true, false);
}

void DoNext() {
  if (SSol != nullptr) ActivateSolution(Tree::GetEntry(SSol) + 1);
}
void DoLast() {
  if (SSol != nullptr) ActivateSolution(Tree::GetEntry(SSol) - 1);
}
void DoUndo() { Undo(true); }
// Choices of the two export menus, 0 being the heading. The menu items write them, and the export
// procedures read and clear them.
uint8_t labelEntry = 0, listEntry = 0;

std::string Engineering(double v) {
  char text[32] = {};
  Decode::Engineering(v, text, 7);
  return text;
}
std::string Fixed(double v) {
  char text[32] = {};
  Decode::Fixed(v, text, 5, 2);
  return text;
}
std::string Right(int32_t v, int32_t width) {
  char text[32] = {};
  Decode::Integer(v, text, width);
  return text;
}
std::string Now() {
  char text[64] = {};
  RealTime::ToDate(RealTime::GetTime(), text, true, true);
  return text;
}
// Pointers into the tree in file order, valid until the solution is changed. It is not limited to
// the twelve rows of the window, so labels list the further ingredients too.
std::vector<const ChemicalRecord*> Chemicals(const SolutionRecord* s) {
  std::vector<const ChemicalRecord*> out;
  for (int32_t n = 1; n <= Tree::Entries(s); ++n) out.push_back(static_cast<const ChemicalRecord*>(Tree::Get(s, n)));
  return out;
}
// A text of the user's inside an Igor string literal: a backslash or a
// double quote of the text would end the literal (and what follows would be
// run as a command when the file loads).
std::string IgorText(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    // For example, the name 5"A becomes 5\"A. Just the record's texts go through here; the label's
    // own Igor codes such as \Z08 must stay unescaped to work.
    if (*p == '\\' || *p == '"') out += '\\';
    out += *p;
  }
  return out;
}

// The file an export writes: the name of the last export (or the solution
// base's) with this extension, chosen in the save chooser. A label file
// that exists is appended to when the user says so (`append`). FALSE when
// cancelled.
bool ChooseExportFile(const char* extension, const char* prompt, bool asLabel, char (&chosen)[256], bool& append) {
  // Cleared first, so that the cancel paths and a listing export leave it FALSE.
  append = false;
  std::string name = ASCIIFileName[0] != 0 ? ASCIIFileName : Setup::Settings.SolBaseFile;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // The dot must come after the last slash to count as an extension. "/data/base.sol" is cut to
  // "/data/base", while "/data/v1.2/base" stays whole, since its last dot belongs to a folder
  // name.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += extension;
  Strings::AssignStd(chosen, name);
  if (!FileSelect::Select(chosen, Strings::CStr::Of(std::string("*") + extension), FileSelect::kSave,
                          Strings::CStr::Z(prompt)))
    return false;
  // Remembered before the question below, so the chosen name is offered again next time even when
  // the user cancels there.
  Strings::Assign(ASCIIFileName, Strings::CStr::Z(chosen));
  int32_t length = 0;
  // Asked for labels only; a listing takes the place of an existing file. Answering no leaves
  // append FALSE, which means replace, while cancel gives up the export.
  if (asLabel && IOFiles::Lookup(Strings::CStr::Z(chosen), length)) {
    const int32_t answer = Alert::YesNoCancel("File exists - Append", Alert::kYes);
    if (answer == Alert::kCancel) return false;
    append = answer == Alert::kYes;
  }
  return true;
}

// Writes the export's lines to the chosen file: appended to it in place
// when the user asked so, else into a new file that takes the place of one
// of that name only once it is whole, so that a full disk or a folder that
// cannot be written keeps an earlier file as it was and leaves nothing
// beside it. `opened` FALSE when the file could not be opened or made.
// TRUE when every line reached the file.
bool WriteExportLines(const char* path, bool append, const std::vector<std::string>& lines, bool& opened) {
  // Shared by both ways of writing, and stops at the first line that fails. FinishReplace receives
  // it as a callback and calls it with its own file.
  auto writeLines = [&](IOBase::ByteFile& file) {
    for (const std::string& line : lines) {
      if (!IOBytes::WriteTextLine(file, line)) return false;
    }
    return true;
  };
  opened = true;
  if (append) {
    IOBase::ByteFile file;
    if (!IOBytes::Open(Strings::CStr::Z(path), nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenAppend,
                       file)) {
      opened = false;
      return false;
    }
    const bool written = writeLines(file);
    // Close stands first so that the file is closed even when a line failed; with the operands
    // swapped, a failed write would skip the close.
    return IOBytes::Close(file) && written;
  }
  IOBytes::Replacement replacement;
  if (!IOBytes::BeginOutput(Strings::CStr::Z(path), nullptr, replacement)) {
    opened = false;
    return false;
  }
  return IOBytes::FinishReplace(replacement, writeLines);
}

// A label file: an open failure is an alert, a file not written whole the
// close's message (`closeAlert`: an alert, else a Notebook alert line).
void ExportLabel(const char* extension, const char* prompt, const std::vector<std::string>& lines, bool closeAlert) {
  // A cancelled choice returns without a message. The opened flag then separates the two kinds of
  // failure, since WriteExportLines returns FALSE for both.
  char path[256] = {};
  bool append = false;
  if (!ChooseExportFile(extension, prompt, true, path, append)) return;
  bool opened = true;
  if (WriteExportLines(path, append, lines, opened)) return;
  if (!opened) {
    Alert::OK("Problems opening label file ");
  } else if (closeAlert) {
    Alert::OK("Problems while closing label file ");
  } else {
    TermIO::WriteAlertLine("Problems while closing label file ");
  }
}

void DoASCII() {
  if (SSol == nullptr) return;
  ExportLabel(".asc", "Select ASCII Label File:", LabelLines(), false);
}

void DoIgor() {
  if (SSol == nullptr) return;
  ExportLabel(".itx", "Select Igor Label File:", IgorLabelLines(), true);
}

// One label of the shown solution at x, from y = 0.98 downwards: line
// height h, width w, the title and body font sizes; the large label also
// heads its ingredients.
void DrawLabel(Graphics::GraphicsWindow* w, double x, double h, double width, int32_t titleSize, int32_t bodySize,
               bool large) {
  const SolutionRecord& s = *SSol;
  const auto text = [&](double at, double y, const std::string& t) { Graphics::Text(w, at, y, Strings::CStr::Of(t)); };
  // Draws a line half a line height below y and leaves y 1.9 heights lower in total (0.5 + 1.4),
  // ready for the next text. It changes the caller's y through the reference.
  const auto rule = [&](double& y) {
    y -= 0.5 * h;
    Graphics::Line(w, x, y, x + width, y);
    y -= 1.4 * h;
  };
  double y = 0.98;
  Graphics::SetFont(w, PrintFont, titleSize, 0);
  text(x, y, Right(s.Index, 9) + "  " + std::string(s.Name, strnlen(s.Name, sizeof s.Name)));
  y -= 1.3 * h;
  Graphics::SetFont(w, PrintFont, bodySize, 0);
  std::string ph = "pH " + Fixed(s.pH) + " (" + std::string(s.pHComp, strnlen(s.pHComp, sizeof s.pHComp));
  // An osmolarity of 0 is left out and the text just closes its bracket. LabelLines differs here:
  // it prints the value even when it is 0.
  ph += s.Osmol != 0 ? "), " + Engineering(s.Osmol) + " Osmol" : ")";
  text(x, y, ph);
  y -= h;
  text(x, y, std::string(s.NumericName, strnlen(s.NumericName, sizeof s.NumericName)) + ":" +
                 Engineering(s.NumericValue));
  rule(y);
  if (large) {
    text(x, y, "Ingredient");
    text(x + 0.78 * width, y, "Conc");
    rule(y);
  }
  for (const ChemicalRecord* c : Chemicals(SSol)) {
    std::string conc = Engineering(c->Conc);
    // Puts a blank before the last character, so that a text ending in a unit prefix reads well:
    // "10.00m" becomes "10.00 m" and, with the M added below, "10.00 mM".
    if (!conc.empty()) conc.insert(conc.size() - 1, " ");
    text(x, y, std::string(c->Name, strnlen(c->Name, sizeof c->Name)));
    text(x + 0.78 * width, y, conc + "M");
    y -= h;
  }
  // The loop left y one line below the last ingredient. Adding half a line cancels the half line
  // that rule takes off, so the line is drawn exactly one height below that ingredient.
  y += 0.5 * h;
  rule(y);
  text(x, y, Now());
}

void DoPrinter() {
  // Once NewJob has succeeded, both ways out of this function must reach CloseJob, including the
  // one where no page could be started.
  if (SSol == nullptr || !Printer::NewJob()) return;
  if (!Printer::StartPage(ModWindow::MainRootWindow())) {
    (void)Printer::CloseJob();  // nothing was printed: the job only lets its references go
    return;
  }
  Graphics::GraphicsWindow* page = Printer::PageWindow();
  Graphics::SetScaling(page, 0, 0, 1, 1);
  Graphics::GraphicsWindow* w = Graphics::CreateWindow(page, 0.1, 0.1, 0.9, 0.95);
  if (w == nullptr) {
    Alert::OK("Creation of window failed.");
  } else {
    Graphics::SetScaling(w, 0, 0, 1, 1);
    // Two labels side by side on one page, a large one and a small one. With the default text size
    // 11 the fonts are 11 and 8, then 8 and 6 (11 * 8 / 11 and 11 * 6 / 11). Multiplying before
    // dividing keeps the integer result from dropping to 0.
    DrawLabel(w, 0.0, 0.013, 0.38, PrintTextSize, PrintTextSize * 8 / 11, true);
    DrawLabel(w, 0.5, 0.01, 0.3, PrintTextSize * 8 / 11, PrintTextSize * 6 / 11, false);
    Graphics::RemoveWindow(w);
  }
  // A document not written whole (a full disk) is no print: it is said.
  const bool ended = Printer::ClosePage();
  // CloseJob is evaluated first, so the job is closed even when the page has already failed.
  // Either failure leads to the one report.
  if (!Printer::CloseJob() || !ended) Printer::ReportPrintError();
}

void PrintListing(const std::vector<std::string>& lines) {
  // The text buffer lives for this call only. It is deleted at the end whether or not a print job
  // could be started, so a new return in between would have to delete it too.
  Buffer::NamedBuffer buffer = Buffer::Create("SolutionTextBuffer", Buffer::OrgText);
  if (buffer == nullptr) return;
  for (const std::string& line : lines) BufferText::Append(buffer, Strings::CStr::Of(line));
  if (Printer::NewJob()) {
    // a failed print has been said; the listing is only shown, nothing else waits on it
    (void)Printer::PrintBuffer(buffer, PrintFont, PrintTextSize);
    (void)Printer::CloseJob();  // PrintBuffer ended the job and reported a failure
  }
  Buffer::Delete(buffer);
}

void ExportListASCII(const std::vector<std::string>& lines) {
  char path[256] = {};
  bool append = false;
  if (!ChooseExportFile(".list", "Select ASCII Listing File:", false, path, append)) return;
  bool opened = true;
  if (!WriteExportLines(path, false, lines, opened)) Alert::IOError("Error storing Listing file");
}

void SetLabelExport() {
  if (ModDialog::GetSelectionMode() != 3) return;
  // The choice is copied and cleared before the export runs, so that the menu is back on its
  // heading when the item is updated below and the same entry can be chosen again.
  const uint8_t entry = labelEntry;
  labelEntry = 0;
  switch (entry) {
    case 1: DoASCII(); break;
    case 2: DoPrinter(); break;
    case 3: DoIgor(); break;
    case 4: LabelToNotebook(); break;
    default: break;
  }
  if (Built()) ModDialog::UpdateItem(Dialog, kLabel);
}

void SetListExport() {
  if (ModDialog::GetSelectionMode() != 3) return;
  const uint8_t entry = listEntry;
  listEntry = 0;
  if (entry == 1) ExportListASCII(ListingLines());
  if (entry == 2) PrintListing(ListingLines());
  if (entry == 3) {
    TermIO::WriteLn();
    for (const std::string& line : ListingLines()) TermIO::WriteLine(Strings::CStr::Of(line));
  }
  // Built is tested afresh, since the export has run dialogs of its own in between.
  if (Built()) ModDialog::UpdateItem(Dialog, kList);
}

// Adds the bare name of the base file to the prefix that EditSolution left in DTitle: "Solution
// Base: " with "/lab/Frog.sol" gives "Solution Base: Frog". A dot at the very start of the name is
// kept, so ".sol" does not become empty. In single mode the prefix stands alone.
void SetTitle() {
  std::string title = DTitle;
  const std::string base = Setup::Settings.SolBaseFile;
  if (!EditSingle && !base.empty()) {
    std::string name = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    title += name;
  }
  if (Built()) ModDialog::SetTitle(Dialog, Strings::CStr::Of(title));
}

// Single mode hides what concerns the whole tree: count, stepping and exports, and the buttons
// that create, duplicate, delete or save. Read-only mode hides those four buttons and Undo but
// leaves stepping and exports.
void EnableDisable() {
  if (!Built()) return;
  const bool tree = !EditSingle;
  for (int32_t item : {kEntries, kNext, kLast, kLabel, kList}) Show(item, tree);
  for (int32_t item : {kCreate, kDuplicate, kDelete, kSave}) Show(item, tree && !ReadOnly);
  Show(kUndo, !ReadOnly);
  // List entries are counted from 1 here, unlike the values in ChemEntries: 2 to 4 are Insert,
  // Append and Delete, and entry 1 is the row number.
  for (int32_t k = 0; k < kMaxRows; ++k)
    for (int16_t e = 2; e <= 4; ++e) ModDialogUt::EnableItemInList(Dialog, OpItem(k), e, !ReadOnly);
}

// Ties the window to the solution EditSolution has just set, by way of Update with reset, which
// drops menu choices left from the previous one. SSol must be set, or Update merely beeps.
void SetPointers() {
  if (!Built()) return;
  for (int32_t k = 0; k < kMaxRows; ++k) ModDialogUt::FillProcField(Dialog, OpItem(k), &ChemEntries[k], &UpdateChem, nullptr);
  Update(true, false, false);
}

// Serves both as the update procedure of the count item and as a direct call from Update. It
// formats TotEntries and does not count by itself.
void UpdateEntries() {
  if (DialogItem* it = It(kEntries)) {
    const std::string text = TotEntries == 1 ? "1 entry" : std::to_string(TotEntries) + " entries";
    Strings::Assign(it->text, Strings::CStr::Of(text));
  }
}

// Closing the window goes the same way as the Done button, so the undo in single mode and the
// refresh of the solution menus are not bypassed.
bool HideDialog(int32_t) {
  HandleDone();
  return true;
}

void Activate() { CopyToClipboard::DisableEditMenu(); }

bool BroadcastCall(int32_t message) {
  if (!Built()) return true;
  if (message == 2) DialogUt::SetColors(Dialog, nullptr);
  if (message == 3) DialogUt::SetFont(Dialog, nullptr);
  if (message >= 1 && message <= 3) ModDialog::Update(Dialog);
  return true;
}

// Gives the items their procedures and binds the fields to the spare records. Besides the set-up,
// ShutdownSolBase uses it to take the fields off a tree that is about to be released.
void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::SetCommandKey(Dialog, kDone, 0x24, 13, 0, true, true);
  ModDialogUt::FillProcField(Dialog, kUndo, nullptr, &DoUndo, nullptr);
  ModDialogUt::FillProcField(Dialog, kSave, nullptr, &DoSave, nullptr);
  ModDialogUt::FillProcField(Dialog, kIndex, nullptr, &DoSelect, nullptr);
  ModDialogUt::FillProcField(Dialog, kCreate, nullptr, &DoCreate, nullptr);
  ModDialogUt::FillProcField(Dialog, kDuplicate, nullptr, &DoDuplicate, nullptr);
  ModDialogUt::FillProcField(Dialog, kDelete, nullptr, &DoDelete, nullptr);
  ModDialogUt::FillProcField(Dialog, kNext, nullptr, &DoNext, nullptr);
  ModDialogUt::FillProcField(Dialog, kLast, nullptr, &DoLast, nullptr);
  ModDialogUt::FillProcField(Dialog, kLabel, &labelEntry, &SetLabelExport, nullptr);
  ModDialogUt::FillProcField(Dialog, kList, &listEntry, &SetListExport, nullptr);
  ModDialogUt::FillProcField(Dialog, kEntries, nullptr, nullptr, &UpdateEntries);
  // Until a solution is shown, the fields are bound to spare records.
  BindText(kName, spareSol.Name, 79);
  BindText(kNumericName, spareSol.NumericName, 29);
  BindText(kPHComp, spareSol.pHComp, 29);
  BindReal(kValue, &spareSol.NumericValue, "", 1e-12, 0, 1e12);
  BindReal(kPH, &spareSol.pH, "", 1e-6, -2, 16);
  BindReal(kOsmol, &spareSol.Osmol, "", 1e-12, 0, 1e12);
  for (int32_t k = 0; k < kMaxRows; ++k) {
    ModDialogUt::FillProcField(Dialog, OpItem(k), &ChemEntries[k], &UpdateChem, nullptr);
    BindText(OpItem(k) + 1, spareChem.Name, 29);
    BindReal(OpItem(k) + 2, &spareChem.Conc, " M", 1e-12, 0, 1e12);
  }
}

}  // namespace

// ---- the base ----

bool Save() {
  // A read-only base refuses with FALSE, while no base at all counts as success, there being
  // nothing to save. The modified flag is cleared only after the store has succeeded, so a
  // cancelled or failed save keeps it.
  if (StimBase::State.SolutionsReadOnly) return false;
  if (SolBaseTree == nullptr) return true;
  // A view of the setting itself, not a copy: a name that the file selection writes here becomes
  // the configured base file.
  const Strings::Str path{Setup::Settings.SolBaseFile, 256};
  if (!FileIO::SelectFile(path, "Sol file", ".sol", 0, false)) return false;
  if (TreeFiles::Store(path, StimBase::EncryptionKey, SolBaseTree, true) != 0) {
    char text[128] = {};
    Strings::Assign(text, "Error storing Solution Base '");
    Strings::Concat(text, path);
    Strings::Concat(text, "'");
    Alert::OK(text);
    return false;
  }
  StimBase::State.SolutionsModified = false;
  return true;
}

void ShutdownSolBase() {
  // Only a window that works on the base is affected; one that shows the experiment's tree stays
  // open and keeps its solution.
  if (STree != nullptr && STree == SolBaseTree) {
    // The window must not keep records of a released tree.
    STree = nullptr;
    SRoot = nullptr;
    SSol = nullptr;
    if (Built()) {
      FillProcs();
      ModDialog::Hide(Dialog);
    }
  }
  // Must come after the rebinding above, because until then the fields point into nodes that this
  // call releases. The root, the current solution and the count are cleared with it, as they
  // describe the same tree.
  Tree::Shutdown(SolBaseTree);
  SolBaseRoot = nullptr;
  SolBaseSol = nullptr;
  TotEntries = 0;
}

// ---- opening and closing ----

void Edit() {
  // Resumes at the solution shown last; without one, after a load or a deletion, it starts at the
  // first.
  if (SolBaseSol == nullptr && SolBaseRoot != nullptr && Tree::Entries(SolBaseRoot) > 0) {
    SolBaseSol = static_cast<SolutionRecord*>(Tree::Get(SolBaseRoot, 1));
  }
  if (SolBaseSol == nullptr) {
    Alert::OK("Solution Base is empty!");
    return;
  }
  EditSolution("Solution Base", SolBaseTree, SolBaseSol, false, StimBase::State.SolutionsReadOnly);
}

void EditSolution(Strings::CStr title, Tree::TreeDescriptor* tree, SolutionRecord* solution, bool single,
                  bool readOnly) {
  if (tree == nullptr || solution == nullptr) return;
  // The state is set completely before the window is touched, since SetPointers runs Update, which
  // reads SSol, SRoot, EditSingle and ReadOnly. Without a window the function ends after setting
  // it.
  SSol = solution;
  STree = tree;
  SRoot = Tree::GetRoot(tree);
  EditSingle = single;
  ReadOnly = readOnly;
  undoChems.clear();
  PrevSolChanged = StimBase::State.SolutionsModified;
  Strings::Assign(DTitle, title);
  if (readOnly) Strings::Concat(DTitle, " (read only)");
  // The separator is added under the same condition that lets SetTitle append the file name, so
  // that a title does not end in a lone colon.
  if (!single && Setup::Settings.SolBaseFile[0] != 0) Strings::Concat(DTitle, ": ");
  TotEntries = SRoot != nullptr ? Tree::Entries(SRoot) : 0;
  if (!Built()) return;
  SetTitle();
  SetPointers();
  EnableDisable();
  StoreToUndoRecords();
  if (!ModDialog::BringToFront(Dialog)) Alert::OK("BringToFront failed!");
}

void HandleDone() {
  // In single mode Done restores the solution as it was opened, so edits made there are not kept.
  // For the base the edits stay; the shown solution is remembered for the next Edit, and the menus
  // elsewhere are refreshed because names or indices may have changed.
  if (EditSingle) {
    Undo(false);
  } else if (SSol != nullptr && STree == SolBaseTree) {
    SolBaseSol = SSol;
    IOControls::UpdateSolutionMenus();
    SolChanger::UpdateSolutionMenus();
  }
  if (Built()) ModDialog::Hide(Dialog);
}

// ---- the shown solution ----

void Update(bool reset, bool redraw, bool hideRows) {
  // Runs in a fixed order: bind the solution's fields, carry out a pending row operation, bind the
  // ingredient rows, then set the counts and buttons. With reset, pending operations are dropped;
  // redraw updates the window; hideRows also hides the items of unused rows at once.
  if (SSol == nullptr) {
    Alert::Beep();
    return;
  }
  if (Built()) {
    BindText(kName, SSol->Name, 79);
    BindText(kNumericName, SSol->NumericName, 29);
    BindText(kPHComp, SSol->pHComp, 29);
    BindReal(kValue, &SSol->NumericValue, "", 1e-12, 0, 1e12);
    BindReal(kPH, &SSol->pH, "", 1e-6, -2, 16);
    BindReal(kOsmol, &SSol->Osmol, "", 1e-12, 0, 1e12);
    Strings::Assign(It(kIndex)->text, Strings::CStr::Of(std::to_string(SSol->Index)));
  }
  // Read-only solutions drop a row choice in the same way as a reset, so no ingredient is added or
  // removed there.
  if (reset || ReadOnly) {
    std::fill(std::begin(ChemEntries), std::end(ChemEntries), 0);
    ModDialog::LastSelectedItem = 0;
  } else {
    const int32_t rows = std::min(Tree::Entries(SSol), kMaxRows);
    for (int32_t k = 0; k < rows; ++k) {
      const uint8_t op = ChemEntries[k];
      if (op == 0) continue;
      // Cleared before the operation, so that the next Update does not repeat it. The break below
      // ends the loop after one operation, since the rows have shifted by then.
      ChemEntries[k] = 0;
      const int32_t count = Tree::Entries(SSol);
      if (op == 3) {
        // A solution keeps at least one ingredient: the menu that adds ingredients belongs to a
        // row, and without a row there would be no way to add one again.
        if (count > 1) {
          void* node = Tree::Get(SSol, k + 1);
          Tree::Delete(STree, node);
        } else {
          Alert::OK("The last entry cannot be deleted.");
        }
        hideRows = true;
        ModDialog::LastSelectedItem = 0;
      } else if (count < kMaxRows) {
        // With four ingredients, Insert in the second row (k = 1) makes the new one child 2 and
        // moves the old one to 3; Append makes it child 5. With twelve present the choice has no
        // effect, as the window has no further row.
        NewChemical(SSol, op == 2 ? count + 1 : k + 1);
        hideRows = false;
      }
      break;
    }
  }
  // Counted again, because the operation above may have added or removed an ingredient.
  const int32_t rows = std::min(Tree::Entries(SSol), kMaxRows);
  for (int32_t k = 0; k < kMaxRows; ++k) {
    if (!Built()) break;
    if (k < rows) {
      auto* c = static_cast<ChemicalRecord*>(Tree::Get(SSol, k + 1));
      BindText(OpItem(k) + 1, c->Name, 29);
      BindReal(OpItem(k) + 2, &c->Conc, " M", 1e-12, 0, 1e12);
      for (int32_t d = 0; d < 3; ++d) Show(OpItem(k) + d, true);
    } else {
      // Unused rows go back to the spare record; a row that was just deleted would otherwise still
      // point at the freed ingredient.
      BindText(OpItem(k) + 1, spareChem.Name, 29);
      BindReal(OpItem(k) + 2, &spareChem.Conc, " M", 1e-12, 0, 1e12);
      ChemEntries[k] = 0;
      for (int32_t d = 0; d < 3; ++d) {
        Show(OpItem(k) + d, false);
        if (hideRows) ModDialog::HideItem(Dialog, OpItem(k) + d);
      }
    }
  }
  if (EditSingle) {
    TotEntries = 1;
  } else {
    TotEntries = SRoot != nullptr ? Tree::Entries(SRoot) : 0;
    if (Built()) {
      // Buttons are enabled only where they lead somewhere. At solution 3 of 3 Next is off and
      // Previous on; with a single solution, Delete is off as well. Testing visible keeps those
      // hidden by EnableDisable from being enabled.
      const int32_t at = Tree::GetEntry(SSol);
      It(kDelete)->enabled = It(kDelete)->visible && TotEntries > 1;
      It(kLast)->enabled = It(kLast)->visible && at > 1;
      It(kNext)->enabled = It(kNext)->visible && at < TotEntries;
    }
  }
  UpdateEntries();
  if (redraw && Built()) ModDialog::Update(Dialog);
}

void StoreToUndoRecords() {
  if (SSol == nullptr) return;
  // A copy by value, independent of the tree, so it survives the deletion of the node it came
  // from. It includes the ingredients beyond the twelve rows.
  undoSol = *SSol;
  undoChems.clear();
  for (int32_t n = 1; n <= Tree::Entries(SSol); ++n) undoChems.push_back(*static_cast<ChemicalRecord*>(Tree::Get(SSol, n)));
}

void Undo(bool redraw) {
  if (SSol == nullptr) return;
  if (ReadOnly) {
    // In read-only mode ingredients cannot be added or removed, so it is enough to write the
    // fields back into the existing nodes.
    CopyFields(SSol, undoSol);
    const int32_t n = std::min<int32_t>(Tree::Entries(SSol), static_cast<int32_t>(undoChems.size()));
    for (int32_t i = 0; i < n; ++i) CopyFields(static_cast<ChemicalRecord*>(Tree::Get(SSol, i + 1)), undoChems[static_cast<size_t>(i)]);
  } else {
    void* parent = Tree::GetParent(SSol);
    const int32_t at = Tree::GetEntry(SSol);
    // The undo builds a new solution in front of the edited one: at position 3 the new one becomes
    // 3 and the old one 4, and deleting the old one closes the gap. The edited solution goes only
    // when the copy is complete, so a failure on the way leaves it as it is.
    auto* fresh = static_cast<SolutionRecord*>(Tree::Insert(STree, parent, at));
    if (fresh == nullptr) {
      Alert::OK("Error undoing Solution entry");
      return;
    }
    CopyFields(fresh, undoSol);
    for (const ChemicalRecord& c : undoChems) {
      auto* copy = static_cast<ChemicalRecord*>(Tree::Create(STree, fresh));
      if (copy == nullptr) {
        Alert::OK("Error undoing Chemical entry");
        DeleteSolution(fresh);
        return;
      }
      CopyFields(copy, c);
    }
    // Compared before the node is deleted and SSol changes. Undo replaces the node, so a pointer
    // to the solution held across this call is stale afterwards.
    const bool wasBase = SolBaseSol == SSol;
    DeleteSolution(SSol);
    SSol = fresh;
    if (wasBase) SolBaseSol = fresh;
    StimBase::State.SolutionsModified = PrevSolChanged;
  }
  if (redraw) Update(true, true, true);
}

void ActivateSolution(int32_t n) {
  SolutionRecord* s = SolutionAt(n);
  if (s == nullptr) return;
  ShowSolution(s);
}

int32_t NextFreeNumber(int32_t start) {
  // Relies on ascending indices. Starting at 4 with 1, 3, 4, 5, 8 in the tree, the candidate goes
  // to 5, then 6, and the 8 ends the search with 6.
  int32_t candidate = start;
  for (int32_t n = 1; n <= (SRoot != nullptr ? Tree::Entries(SRoot) : 0); ++n) {
    const int32_t index = SolutionAt(n)->Index;
    if (index == candidate) {
      ++candidate;
    } else if (index > candidate) {
      break;
    }
  }
  return candidate;
}

bool Locate(int32_t index, int32_t& position) {
  // When the index is missing, position is where it would have to be inserted to keep the order.
  // With 2, 5, 9 in the tree, 7 gives position 3 and 12 gives position 4, one past the end; an
  // empty tree gives 1. DoCreateNew depends on this.
  const int32_t count = SRoot != nullptr ? Tree::Entries(SRoot) : 0;
  for (position = 1; position <= count; ++position) {
    const int32_t at = SolutionAt(position)->Index;
    if (at == index) return true;
    if (at > index) return false;
  }
  return false;
}

bool DoCreateNew() {
  SolutionRecord* remembered = SSol;
  int32_t index = 0;
  int32_t position = 0;
  for (;;) {
    // Proposes the next free index after the shown solution. When the typed index is taken, the
    // question comes again with this proposal. Cancel or a negative number ends with FALSE and
    // SSol unchanged; 0 is accepted.
    index = NextFreeNumber((remembered != nullptr ? remembered->Index : 0) + 1);
    if (!InputDialog::One("Create new solution record:", "     New solution index", &index, InputDialog::KindInt32) ||
        index < 0)
      return false;
    if (!Locate(index, position)) break;
    Alert::OK("This index already exists. Try again.");
  }
  // On success the new solution is the shown one but has no ingredients yet. The callers add them
  // and then renew the undo copy, which until then still belongs to the previous solution.
  auto* fresh = static_cast<SolutionRecord*>(Tree::Insert(STree, SRoot, position));
  if (fresh == nullptr) {
    Alert::OK("Creation of new entry failed");
    SSol = remembered;
    return false;
  }
  fresh->Index = index;
  fresh->Name[0] = fresh->NumericName[0] = fresh->pHComp[0] = 0;
  fresh->NumericValue = 0;
  fresh->pH = 7.2;
  fresh->Osmol = 0.3;
  SSol = fresh;
  StimBase::State.SolutionsModified = true;
  return true;
}

void DoCreate() {
  if (ReadOnly) return;
  SolutionRecord* previous = SSol;
  if (!DoCreateNew()) return;
  // A new solution gets one empty ingredient at once, as the menus for adding more sit on the
  // ingredient rows.
  if (NewChemical(SSol, 1) == nullptr) {
    Alert::OK("Creation of new chem. entry failed");
    DeleteSolution(SSol);
    SSol = previous;
  }
  // Taken after the creation, so that Undo on the new solution clears its edits but leaves the
  // base marked as modified by the creation itself.
  PrevSolChanged = StimBase::State.SolutionsModified;
  StoreToUndoRecords();
  Update(true, true, true);
}

void DoDuplicate() {
  if (ReadOnly) return;
  SolutionRecord* previous = SSol;
  if (previous == nullptr || !DoCreateNew()) return;
  // CopyFields brings in the index of the source as well, so the one the user chose is kept here
  // and put back; otherwise two solutions would share an index.
  const int32_t index = SSol->Index;
  CopyFields(SSol, *previous);
  SSol->Index = index;
  const int32_t count = std::min(Tree::Entries(previous), kMaxRows);
  for (int32_t n = 1; n <= count; ++n) {
    ChemicalRecord* copy = NewChemical(SSol, n);
    if (copy == nullptr) {
      Alert::OK("Creation of new chem. entry failed");
      DeleteSolution(SSol);
      SSol = previous;
      break;
    }
    CopyFields(copy, *static_cast<ChemicalRecord*>(Tree::Get(previous, n)));
  }
  PrevSolChanged = StimBase::State.SolutionsModified;
  StoreToUndoRecords();
  Update(true, true, true);
}

void DoDelete() {
  if (ReadOnly || SSol == nullptr) return;
  // The tree keeps at least one solution, so there is one left to show after the deletion.
  if (Tree::Entries(SRoot) <= 1) {
    Alert::OK("Last entry cannot be deleted!");
    return;
  }
  if (!Alert::YesNo("Really delete this solution from data base?", true)) return;
  StimBase::State.SolutionsModified = true;
  const int32_t at = Tree::GetEntry(SSol);
  // Cleared before the node goes, or Edit would later open a released record.
  if (SolBaseSol == SSol) SolBaseSol = nullptr;
  DeleteSolution(SSol);
  // Shows the solution that moved up into the gap, or the new last one. Deleting 2 of 5 shows the
  // former third; deleting 5 of 5 gives min(5, 4) = 4.
  SSol = SolutionAt(std::min(at, Tree::Entries(SRoot)));
  PrevSolChanged = StimBase::State.SolutionsModified;
  StoreToUndoRecords();
  Update(true, true, true);
}

void DoSelect() {
  if (SSol == nullptr) return;
  int32_t index = SSol->Index;
  if (!InputDialog::One("Select new Solution:", "     New solution index", &index, InputDialog::KindInt32)) return;
  // A negative number or the index already shown is passed over without a message; an index not
  // found is reported.
  if (index < 0 || index == SSol->Index) return;
  int32_t position = 0;
  if (!Locate(index, position)) {
    Alert::OK("This index does not exists.");
    return;
  }
  ShowSolution(SolutionAt(position));
}

std::vector<std::string> LabelLines() {
  std::vector<std::string> lines;
  if (SSol == nullptr) return lines;
  const SolutionRecord& s = *SSol;
  // The texts are read with strnlen up to the size of their field, so one that fills its array
  // without a closing zero does not run on into the next field.
  lines.push_back("   " + std::to_string(s.Index) + ": " + std::string(s.Name, strnlen(s.Name, sizeof s.Name)));
  lines.push_back(std::string(s.NumericName, strnlen(s.NumericName, sizeof s.NumericName)) + ":" +
                  Engineering(s.NumericValue));
  lines.push_back("pH " + Fixed(s.pH) + "   " + std::string(s.pHComp, strnlen(s.pHComp, sizeof s.pHComp)) + "    " +
                  Engineering(s.Osmol) + " Osmol");
  for (const ChemicalRecord* c : Chemicals(SSol))
    lines.push_back(Engineering(c->Conc) + "M  " + std::string(c->Name, strnlen(c->Name, sizeof c->Name)));
  return lines;
}

std::vector<std::string> IgorLabelLines() {
  // The fixed start of an Igor text file: two small waves are drawn as a graph without visible
  // axes, which just carries the label. The texts added below are tags attached to point 0 of the
  // trace.
  std::vector<std::string> lines = {"IGOR", "WAVES xline", "BEGIN", "0", "1", "END", "WAVES yline", "BEGIN", "0", "0",
                                    "END", "X Display yline vs xline",
                                    "X Modify rgb=(0,0,0),lsize=0.4,noLabel=2,axThick=0"};
  if (SSol == nullptr) return {};
  const SolutionRecord& s = *SSol;
  const auto text = [](const char* field, size_t size) { return IgorText(std::string(field, strnlen(field, size)).c_str()); };
  // Escapes like \Z08 and \f01 in these strings are Igor's own codes for size and style, while the
  // record's texts go through IgorText. The tag offsets stack the lines: title at 10, pH at 5.
  lines.push_back("X Tag/A=LC/F=0/L=0/X=0/Y=10 yline,0,\"\\Z08\\f01" + std::to_string(s.Index) + "\\t " +
                  text(s.Name, sizeof s.Name) + "\"");
  lines.push_back("X Tag/A=LC/F=0/L=0/X=0/Y=5 yline,0,\"\\Z06\\f00 pH " + Fixed(s.pH) + " (" +
                  text(s.pHComp, sizeof s.pHComp) + "), " + Engineering(s.Osmol) + " Osmol, " +
                  text(s.NumericName, sizeof s.NumericName) + ":" + Engineering(s.NumericValue) + "\"");
  int32_t k = 0;
  for (const ChemicalRecord* c : Chemicals(SSol)) {
    ++k;
    // Ingredient k sits at -5 * k: the first at -5, the third at -15, below the title and pH
    // lines.
    lines.push_back("X Tag/A=LC/F=0/L=0/X=0/Y=" + std::to_string(-5 * k) + " yline,0,\"\\Z06\\f00" +
                    Engineering(c->Conc) + "M\\t" + text(c->Name, sizeof c->Name) + "\"");
  }
  lines.push_back("X Layout Graph0");
  lines.push_back("X Modify trans=1, frame=0");
  return lines;
}

std::vector<std::string> ListingLines() {
  // Starts with the file name and the present time, then gives one line for each solution in tree
  // order. The lines are copies, so the exports do not depend on the tree afterwards.
  std::vector<std::string> lines = {Setup::Settings.SolBaseFile, Now()};
  for (int32_t n = 1; n <= (SRoot != nullptr ? Tree::Entries(SRoot) : 0); ++n) {
    const SolutionRecord* s = SolutionAt(n);
    lines.push_back(Right(s->Index, 9) + "  " + std::string(s->Name, strnlen(s->Name, sizeof s->Name)));
  }
  return lines;
}

void ExportASCIILabel(IOBase::ByteFile* file, bool toNotebook) {
  // Without a file the label goes to the Notebook, even if toNotebook is FALSE. A line that cannot
  // be written ends the export without a message.
  for (const std::string& line : LabelLines()) {
    if (toNotebook || file == nullptr) {
      TermIO::WriteLine(Strings::CStr::Of(line));
      continue;
    }
    if (!IOBytes::WriteTextLine(*file, line)) return;
  }
}

void LabelToNotebook() { ExportASCIILabel(nullptr, true); }

void DoSave() {
  (void)Save();  // a store that fails is said in its own alert; the modified flag stays set
  PrevSolChanged = StimBase::State.SolutionsModified;
  // The save may have gone to another file name, which the title shows.
  SetTitle();
}

bool CheckModification(int32_t item) {
  // Asked before an item acts: TRUE blocks it, FALSE lets it through. Hidden and disabled items
  // are blocked first, without a message.
  DialogItem* it = It(item);
  if (it == nullptr || !it->visible || !it->enabled) return true;
  const auto allowedAlways = [](int32_t i) { return i == kDone || i == kSave || i == kIndex || i == kNext || i == kLast; };
  // While a protocol or acquisition runs, looking and saving remain possible, exports are refused
  // silently, and the rest is refused with a Notebook line.
  if (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) {
    if (allowedAlways(item)) return false;
    if (item == kLabel || item == kList) return true;
    TermIO::WriteAlertLine("Cannot modify: still executing or acquiring... ");
    return true;
  }
  if (item == kDone || item == kUndo || item == kIndex || item == kNext || item == kLast || item == kLabel ||
      item == kList)
    return false;
  if (item == kSave) {
    if (Login::IsLocked()) {
      TermIO::WriteAlertLine("Cannot save Solution Base: Configuration is locked.");
      return true;
    }
    return false;
  }
  if (ReadOnly) {
    TermIO::WriteAlertLine("Cannot modify a stored solution record.");
    return true;
  }
  // Whatever gets this far is an edit, so the base is marked as modified before the edit takes
  // place. Undo has been let through above and does not set the flag; it restores the earlier
  // value itself.
  StimBase::State.SolutionsModified = true;
  return false;
}

// ---- life cycle ----

bool InitDialog() {
  // A second call finds the dialog open and changes nothing.
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  // A stored position of 0 counts as not set and gives 100.
  const int16_t left = s.SolLeft != 0 ? s.SolLeft : 100;
  const int16_t top = s.SolTop != 0 ? s.SolTop : 100;
  // Bottom line of the last row, 184 + 18 * 11 = 382, plus a margin of 8: 390. It has to follow
  // the row layout in FillDialog.
  constexpr int16_t kHeight = 184 + 18 * 11 + 8;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, true, "Solution", "Solution", s.DialogFont, s.DialogFontSize,
                                     kItems, left, static_cast<int16_t>(top + kHeight), 384, kHeight, 0)) {
    Alert::OK("Cannot setup SolutionDialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false, "Solution")) {
    Alert::OK("Cannot initialize SolutionDialog");
    return false;
  }
  // Needs the items that Initialize has just created. SetProcs below replaces four of the dialog's
  // procedures and hands the others back as they are.
  FillProcs();
  ModDialog::SetProcs(Dialog, &CheckModification, Dialog.itemProc, &Activate, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc,
                      &HideDialog, &BroadcastCall, Dialog.mayExecuteProc);
  DialogUt::SetColors(Dialog, nullptr);
  ModDialog::StoreAndAlert(Dialog, "Solution");
  return true;
}

bool Initialize() {
  // InitModule leaves the font at 0, so printing gets its font here.
  PrintFont = Graphics::Paladino;
  return InitDialog();
}

void Shutdown() {
  // Drops the window and the pointers into the edited tree but does not release a tree; the base
  // is released by ShutdownSolBase.
  ModDialog::Shutdown(Dialog);
  STree = nullptr;
  SRoot = nullptr;
  SSol = nullptr;
}

void InitModule() {
  SolBaseSol = nullptr;
  STree = nullptr;
  SRoot = nullptr;
  SSol = nullptr;
  EditSingle = ReadOnly = false;
  DTitle[0] = 0;
  ASCIIFileName[0] = 0;
  PrintFont = 0;
  PrintTextSize = 11;
  TotEntries = 0;
  undoChems.clear();
  std::fill(std::begin(ChemEntries), std::end(ChemEntries), 0);
  ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {
  if (initialized) return;
  // Set before the other modules are initialized, so that a call coming back here from one of them
  // returns at once instead of starting over.
  initialized = true;
  ::Solution::ModuleInit();
  TreeFiles::ModuleInit();
  FileIO::ModuleInit();
  Alert::ModuleInit();
  InputDialog::ModuleInit();
  InitModule();
}

}  // namespace SolutionDialog
