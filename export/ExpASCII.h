// ExpASCII: the ASCII export (export format 0, ".asc") and the services
// every writer of the exports uses.
//
// Services: the choice of the output file (SelectFile), the work line
// (AddWork, AddEmptyLine, ConcatNDigits), the part of a trace that the
// oscilloscope shows (GetDataOffsets, ShowTrace) and the page stepping of
// the full-sweeps mode (SetStartPage, NextPageAvailable, SetNextPage).
//
// The export writes what the oscilloscope shows: a trace when it is drawn,
// and only the samples inside the display window. In full-sweeps mode the
// writers step the oscilloscope from page to page until every sample of a
// sweep is written once.
//
// Failures: "Output file exists: " and the path (no dialog, no overwrite),
// "Opening ASCII file" with the file-system message, "illegal Tree level.",
// "Problems generating ASCII data." (a write, a walker or the analysis
// export failed). Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"

namespace ExpASCII {

// Chooses ExpBase::FileName through the save dialog while alerts are
// allowed: the data file's path with the extension, or the name the caller
// put there (ExpBase::IsProtExport) kept whole, dots and all, with the
// extension added unless it ends in it. Without alerts an existing file is
// refused unless ExpBase::AutoOverwrite; a name too long for a path is
// refused ("Output file name too long: "). Sets FileBody (the name without
// that extension), FileBodyLength, WritingOK. Clears IsProtExport whatever
// the outcome. FALSE: cancelled or refused.
bool SelectFile(Strings::CStr prompt, Strings::CStr extension);

// Writes the work line as one line (with the program's line end) while
// ExpBase::WritingOK; a failed write clears it. The work line is kept.
void AddWork();
// Clears the work line and writes it.
void AddEmptyLine();
// Appends text right-aligned in a field of width characters (two of them
// the quotes when quoted); a longer text is appended whole.
void ConcatNDigits(Strings::Str destination, Strings::CStr text, int32_t width, bool quoted);

// The trace's display buffer and the first index and count of its samples
// inside the page window; FALSE when there is no buffer or the page starts
// beyond it.
[[nodiscard]] bool GetDataOffsets(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, float*& samples, int32_t& first,
                    int32_t& count);
[[nodiscard]] bool GetDataOffsets(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t& first, int32_t& count);
// The visible trace buffers placed on the current page as drawing them
// places them: loaded into their display buffers, their display entries on
// the page's window, from which TraceBuffer::Value and TraceBuffer::InDisplay
// count. The exports replay their sweeps and step their pages without
// drawing, so they place the buffers themselves.
void PlaceTraceBuffers(SeriesRecord* series);
// TRUE when the oscilloscope draws the trace and samples are assigned to it.
bool ShowTrace(const TraceRecord* trace);

// TRUE when the sweep's samples can be read from the file. A sweep whose
// samples are not in the file (an experiment cut short by a crash or a full
// disk) is skipped rather than ending the export: the Notebook alert line
// "Export: sweep " + its label + " skipped: its data are not in the file."
// names it and ExpBase::SkippedSweeps counts it; a readable sweep counts in
// ExpBase::ReadableSweeps. An export that skipped every sweep of its target
// wrote none of its samples and fails (ExpBase::OnlySkipped).
bool SweepReadable(SweepRecord* sweep);

// Page stepping of the full-sweeps mode (no effect outside it). The export
// names its page once (BeginFullPages, after setting it from the sweep's
// start; EndFullPages when done). SetStartPage goes back to page 1 of that
// page for a walk of the sweep (trace nil) or of one trace, narrowed so that
// every walked trace's page fits one load of its window: a page longer than
// the display buffer is walked in pieces. Page borders are those of
// Display::PageSamples, so each sample is on exactly one page.
void BeginFullPages();
void EndFullPages();
void SetStartPage(SweepRecord* sweep, TraceRecord* trace);
bool NextPageAvailable(SweepRecord* sweep, TraceRecord* trace);
bool SetNextPage(SweepRecord* sweep, TraceRecord* trace);

// One more analysis line written to the Notebook during the export.
void CountNotebookLines();

// The stimulus amplitude of a trace at a sample index of its sweep (the
// excitation wavelength for an imaging trace); 0 when none is found.
double StimulusAt(SweepRecord* sweep, TraceRecord* trace, int32_t index);
// The time of the first sample of the page (first: index into the display
// buffer): time base + time offset + X interval x sample index.
double FirstSampleTime(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t first);

// Export format 0.
void DoExport();
void ModuleInit();

}  // namespace ExpASCII
