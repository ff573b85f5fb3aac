// ExpIgor: the Igor Pro text export (export format 1, ".itx") of the Replay
// target: "IGOR", the path command of the binary waves' folder, the waves
// of the visible trace buffers, then sweep by sweep, page by page and trace
// by trace a wave (a text-wave block "WAVES"/"BEGIN"/.../"END" with
// "IgorMode" 2, else a binary wave file in the "_Waves" folder beside the
// export file, loaded by a "LoadWave" line) and its two "X SetScale" lines.
//
// Wave names: the file body (legal, at most 16 characters), "_" and the
// tree indices group_series_sweep_tracecount, "p" and the page number for
// the pages of a full-sweeps export that are waves of their own; made a
// legal Igor name. With full sweeps and "IgorOneGraph" a trace is one wave
// over all its pages.
//
// With "IgorGraph" every trace wave is shown in a graph: windows cascade,
// the axes are set to the oscilloscope's display window, traces of a
// second y unit go to a right axis, the overlay settings decide which
// waves share a graph (named after the wave name at that level and "g"),
// parametric traces get an X-Y graph; with "IgorLayout" the graphs stand on
// layout pages. Marker tags of the experiment's markers, the visible trace
// buffers in each new graph. With "ExportStimulus" the stimulus of each
// trace becomes a pair of text waves (corner times "_Dur", amplitudes
// "_Amp") and, with graphs, a stimulus graph per series or sweep target.
// Every free text inside quotes is escaped.
//
// Failures: "Opening IGOR file" and "Creating path"/"Setting path" with the
// file-system message, "Problems exporting IGOR trace buffer files.",
// "Problems generating IGOR data.". Main thread only.
#pragma once

#include <string>

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"

namespace ExpIgor {

// One wave per trace over the whole sweep (full sweeps and "IgorOneGraph").
extern bool OneTracePerWave;
// Graphs placed into page layouts in this export; 0 at its start.
extern int32_t GraphIndex;

// Appends "/W=(L,T,R,B) " of the next graph window to the work line and
// counts the window (ExpBase::WindowCounter): runs of 20 windows cascade
// 18 points down and right, each run starting 18 points further right.
void NextWindowPos();
// With "IgorLayout": places graph G on the current layout page
// ("GraphsPerPage" graphs a page, 480 wide, stacked in 680 points), opening
// a new page (its NewLayout, name and page label) when the page is full.
void MoveToLayout(Strings::CStr graph, bool modifyLayout);
// The ModifyGraph line of a wave: the mode and marker part when fewer than
// 100 samples are shown and (no lines or markers), the marker size when
// above 0, then the colour (16-bit components).
void AppendMarkerAndColor(Strings::CStr wave, int32_t markerKind, uint16_t red, uint16_t green, uint16_t blue,
                          int32_t markerSize, bool lines, bool markers, int32_t shownSamples);
// Appends text whole to line with Igor's escapes (tab, line feed, return,
// and a backslash before quotes and backslashes), as much as the line
// holds; the line's new length.
int32_t AppendEscapedString(Strings::Str line, Strings::CStr text);

// Raw data access (Igor reads the samples out of the experiment's data file,
// "IgorMode" 0): one "X GBLoadWave " line for `count` samples of `trace` from
// sample index `firstSample` on (FALSE, with an error, for a sample format
// Igor cannot load); the lines of one trace with its rename, offset and leak
// corrections; whether any trace of the data tree is stored interleaved
// (then raw data access is off).
bool WriteGBLoadCommand(const std::string& file, const TraceRecord* trace, int32_t firstSample, int32_t count);
bool WriteUsingGBLoad(const std::string& name, const SweepRecord* sweep, const TraceRecord* trace, int32_t first,
                      int32_t count);
bool IsInterleaved();
// The Igor export of the Replay target. With "IgorLayout" the graphs per
// page must lie in 1 to 32: unattended, another number ends the export with
// "Graphs per page must be >= 1 and <= 32 !"; with alerts the user is asked
// ("How many graphs per page?") before the file is made, so that a cancel
// leaves nothing behind. The overlays and time window that full
// sweeps force are shown by the oscilloscope while the export runs and put
// back (and shown) afterwards.
void DoExport();

// Scanning-probe recordings as two-dimensional binary waves (version 5) in
// a folder beside the data file, each file reported in the Notebook:
// the scan lines of the selected series (one sweep a column, one matrix per
// trace position, 32-bit real traces, at least 4 lines), and, for the
// selected group, one matrix per analysis result column filled at each
// sweep's scan position (steps from the series' scan block; cells no sweep
// visited stay 0; positions outside the area are skipped with a Notebook
// line; steps of 0 or less and matrices too large are refused). The folders
// are named after the data file, the series' (or group's) label and the
// numbers the group and series were given; the files after the trace labels
// or result columns ("/" in a label becomes "_").
bool ExportSeries2Dim();
bool ExportMatrix2Dim();
// The wave name of a trace at a tree level (2 series .. 4 trace), with the
// page suffix when asked.
void MakeWaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                  Strings::Str text, int32_t level, bool page);
// The wave name of MakeWaveName followed by `suffix` (such as "_Dur"), at
// most 31 characters. When it would be longer, the file body is shortened
// and the numbers and the suffix stay whole, so that different traces,
// pages and stimulus waves never share a name. `bodyLength` (when given)
// receives the characters of the body kept: where the numbers start.
std::string NumberedWaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                             int32_t level, bool page, const std::string& suffix, int32_t* bodyLength);
// The name a binary wave is stored under (a version-2 wave keeps at most
// 18 characters): the first `keep` characters of the file body (`first`
// characters long) and the tree indices after it, cut to 18 characters.
// Example: body Experiment07, Experiment07_1_2_3_1 becomes Expe_1_2_3_1.
void LongToShortName(Strings::CStr longName, Strings::Str shortName, int32_t first, int32_t keep);
// The title of a wave's graph: the data file's name made legal, then the
// tree indices.
void MakeWaveTitle(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                   Strings::Str text, int32_t level, bool page);
// "_" and the tree indices down to the level, "p" and the page with the
// page flag (not with one wave per trace).
void AppendTreeIndices(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                       Strings::Str text, int32_t level, bool page);
void ModuleInit();

}  // namespace ExpIgor
