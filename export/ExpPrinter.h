// ExpPrinter: the printer export (export format 4): the traces of the
// Replay target drawn by the oscilloscope into a grid of cells on PDF pages
// (Printer, the toolkit's PDF printing).
//
// Pages: rows x columns cells inside the margins of the page properties
// ("PrinterParams": margins left, right, top, bottom as fractions of the
// page; rows, columns; frame and comment flags); cells fill a page left to
// right, then top to bottom, with gaps of 6 % (columns) and 4 % (rows)
// between neighbours; in GLP mode the cells are 4 % lower and the export's
// user name is printed at the foot of every page that holds a cell. Rows
// or columns of 0 or less count as 1. Each cell gets a title (data file,
// target numbers, the page in full-sweeps mode), the comment of the group
// or series when asked, and a frame when asked.
//
// Jobs: a print started by the user (alerts allowed) asks the page
// properties and shows the print dialog; protocols and remote commands
// (alerts off) use the stored properties and the default print settings
// without any dialog (Printer::NewQuietJob). A cancelled dialog ends the
// print silently (Aborted); any other failure reports "Error while
// printing.".
//
// Analysis graphs ("ExportOnline" on, an analysis loaded, target level
// series or above): the sweeps printed are analysed (OfflineAnalysis) and
// each analysis window with graphs holding results fills a cell of its
// own, drawn by the analysis (OnlineRun::PrintGraph): the graphs that are
// not overlaid across series after each series, the overlaid ones once at
// the end. Without traces ("ExportSweep" off) the sweeps are only
// analysed. Neither traces nor analysis: "Neither Traces nor Analysis to
// print!". The Root's window bytes, changed to pick the graphs of a cell,
// are always put back.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"
#include "ui/windows/Graphics.h"

namespace ExpPrinter {

// The current cell on the open page; nil while no job is open.
extern Graphics::GraphicsWindow* PrinterWindow;
extern int32_t PageIndex;  // 1-based number of the next cell on the page
extern bool NewPageRequired;
extern bool NewFrameRequired;
extern bool NewAnalSeries;
extern bool Aborted;
extern uint8_t PrintPhase;
extern bool PropertiesSet;

// The page-properties dialog; TRUE when confirmed.
bool PagePropertiesTraces();
// Opens a job with its first page (the dialogs as described above).
bool StartPrinting();
// PrinterWindow := the next free cell, opening the job or a page as needed.
bool NextPage();
// Ends the page (with the GLP footer) and starts the next or ends the job.
bool PrintPage(bool last);
// Ends the job; FALSE when its document could not be written whole.
[[nodiscard]] bool FinishPrinting();
// The title and comment lines at the top of the current cell; with shrink
// (and a printed comment) the cell is lowered below them.
void PrintHeader(Strings::CStr title, Strings::CStr comment, bool shrink);
// Title and comment of a data-tree target at level 0 (root) .. 4 (trace).
void PrintTitleAndComment(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                          int32_t level);
// The title and comment that PrintTitleAndComment prints (each at most 127
// characters): "<data file>_<group>_<series>_<sweep>_<trace>" as far as the
// level goes ("Root_" without a data file), "/<page>" in full-sweeps mode
// without "OverlayPages"; the group's text (level 1) or the series'
// comment (levels 2 to 4).
void TargetTitle(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t level,
                 Strings::Str title, Strings::Str comment);
void PrintFrame();

// The cell rectangle of the next cell of the page (page coordinates 0..1,
// y upwards), as NextPage places it; exposed for the page-grid tests.
void CellRectangle(int32_t index, double& x0, double& y0, double& x1, double& y1);

// Prints the Replay target at ExpBase::TargetLevel.
void Print();
// Prints every analysis graph holding results (whatever "ExportOnline"
// says, which stays as it was): "Cannot print: nothing to export." when
// none does.
void PrintGraphs();
// Prints the graph selected in the Analysis window alone: "Cannot print
// graph <index>: nothing to export." / ": nothing to process." when it has
// no results or is not shown.
void PrintActiveGraph();

void InitModule();
void ModuleInit();

}  // namespace ExpPrinter
