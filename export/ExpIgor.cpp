// ExpIgor: see ExpIgor.h.
#include "export/ExpIgor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <map>
#include <set>
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Decode.h"
#include "base/EncodeUt.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/DataFile.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/base/IgorBinary.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "export/OnlineExport.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineFit.h"
#include "files/MarkerProcs.h"
#include "records/Stim.h"
#include "records/StimDecode.h"

namespace ExpIgor {

bool OneTracePerWave = false;
int32_t GraphIndex = 0;

namespace {

Setup::SettingsRecord& Set() { return Setup::Settings; }

bool TextWaves() { return Set().IgorMode == 2; }

// Text in double quotes inside an Igor command: quotes and backslashes escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Unit(const char (&unit)[8]) { return Strings::ToStd(Strings::CStr(unit)); }

void Line(const std::string& text) {
  ExpBase::ClearWork();
  ExpBase::AppendWork(text);
  ExpASCII::AddWork();
}

std::string Real(double v) {
  char text[32] = {};
  Decode::Scientific(v, text, 16);
  return text;
}

// The samples one a line, each in the 16 places of Decode::Scientific (a
// float's field has 16 places): the lines are formatted straight into the
// output queue, a block at a time, the fields of a block at once
// (Decode::ScientificFields16, a line apart) and then the line ends.
void AddSampleLines(const float* samples, int32_t count) {
  char end[4] = {};
  int32_t endLength = 0;
  IOBase::LineEndMode_To_LineEndChars(end, endLength);
  constexpr int32_t kBlock = 1 << 16;
  const int32_t line = 16 + endLength;
  int32_t i = 0;
  while (i < count && ExpBase::WritingOK) {
    Mouse::SetWaitOrWatchCursor();
    // a failed write clears ExpBase::WritingOK, which the writer checks when it closes the file
    char* block = ExpBase::QueueRoom(kBlock);
    if (block == nullptr) return;
    const int32_t n = std::min(count - i, kBlock / line);
    Decode::ScientificFields16(samples + i, n, block, line);
    char* const stop = block + n * line;
    if (endLength == 1) {  // a byte at a time, not a copy of a length known only here
      for (char* at = block + 16; at < stop; at += line) *at = end[0];
    } else {
      for (char* at = block + 16; at < stop; at += line) {
        for (int32_t k = 0; k < endLength; ++k) at[k] = end[k];
      }
    }
    ExpBase::QueueWritten(n * line);
    i += n;
  }
}

bool WriteTraceAsASCII(const std::string& name, const float* samples, int32_t first, int32_t count, bool head,
                       bool end) {
  if (head) {
    Line("WAVES " + name);
    Line("BEGIN");
  }
  AddSampleLines(samples + first, count);
  if (end) Line("END");
  return ExpBase::WritingOK;
}

// A binary wave file named after the wave in the "_Waves" folder (the
// default directory), loaded by a line of the text file when it is new. The
// file holds the wave under its short name (a version-2 wave name has at
// most 18 characters); the load line renames it.
// The waves the file loads, as Igor compares names (case ignored): each
// with the short name it is loaded under. Emptied with every new file.
std::map<std::string, std::string> LoadedWaves;

std::string UpperName(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The short name a binary wave is loaded under. "/O" replaces a wave of
// that name: a short name cut from a longer one can be the whole name of a
// wave loaded before (trace 10's "Exp1_1_123_10001_10" cut to trace 1's
// "Exp1_1_123_10001_1"), which is then lost. Such a short name ends in
// "_2", "_3", ... instead; the pages of one wave keep the name of its first.
std::string LoadName(const std::string& name, int32_t bodyLength) {
  const auto known = LoadedWaves.find(UpperName(name));
  if (known != LoadedWaves.end()) return known->second;
  char cut[32] = {};
  LongToShortName(Strings::CStr::Of(name), cut, bodyLength, 4);
  const std::string stem = cut;
  std::string shortName = stem;
  for (int32_t n = 2; shortName != name && LoadedWaves.count(UpperName(shortName)) != 0; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    shortName = stem.substr(0, std::min(stem.size(), 18 - suffix.size())) + suffix;
  }
  LoadedWaves.emplace(UpperName(name), shortName);
  return shortName;
}

bool WriteBinaryWave(const std::string& name, int32_t bodyLength, const TraceRecord* trace, const float* samples,
                     int32_t first, int32_t count, bool append, double xStart) {
  char file[64] = {};
  Strings::AssignStd(file, name);
  IgorBinary::AppendWaveExtension(file, Set().IgorOS == 1);
  char shortName[32] = {};
  Strings::AssignStd(shortName, LoadName(name, bodyLength));
  if (!IgorBinary::WriteWave(samples + first, count, IgorBinary::FormatReal32, IgorBinary::FormatReal32, false,
                             Set().IgorOS == 1, trace->XInterval, Strings::CStr(trace->XUnit),
                             Strings::CStr(trace->YUnit), shortName, file, append, xStart)) {
    return false;
  }
  if (!append) {
    Line("X LoadWave/O/H/P=" + std::string(ExpBase::IgorPath) + " \"" + Escaped(file) + "\"");
    if (name != shortName) Line("X Rename " + std::string(shortName) + ", " + name);
  }
  return ExpBase::WritingOK;
}

// Raw data access: Igor reads the samples out of the data file itself.
bool RawData() { return ExpBase::UseGBLoad; }

std::string Integer(int64_t v) {
  char text[32] = {};
  Decode::Integer(v, text, 0);
  return text;
}

}  // namespace

bool WriteGBLoadCommand(const std::string& file, const TraceRecord* trace, int32_t firstSample, int32_t count) {
  const double f = trace->DataFactor;
  std::string type;
  switch (trace->DataFormat) {
    case 0: type = std::fabs(std::fabs(f) - 1.0) > 1e-6 ? "/T={16,2}" : "/T={16,16}"; break;
    case 1: type = std::fabs(std::fabs(f) - 1.0) > 1e-12 ? "/T={32,4}" : "/T={32,32}"; break;
    case 2: type = "/T={2,2}"; break;
    case 3: type = "/T={4,4}"; break;
    default:
      ExpBase::ErrorMessage("Error: unsupported data-format.", false, false);
      return false;
  }
  const int64_t bytes = DataFile::BytesPerPoint(trace->DataFormat);
  const int64_t position = static_cast<int64_t>(trace->DataOffset) + static_cast<int64_t>(firstSample) * bytes;
  Line("X GBLoadWave " + std::string((trace->DataKind & 1) != 0 ? "/B" : "") + "/O/N=KDRLwave" + type + "/Y={0," +
       Real(f) + "}/W=1/U=" + Integer(count) + "/S=" + Integer(position) + "/P=" + std::string(ExpBase::IgorPath) +
       " \"" + Escaped(file) + "\"");
  return true;
}

bool WriteUsingGBLoad(const std::string& name, const SweepRecord* sweep, const TraceRecord* trace, int32_t first,
                      int32_t count) {
  if (count <= 0) count = 1;
  auto fileOf = [](const TraceRecord* t) {
    const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    IOBase::PathText file;
    IOBase::ExtractNameFromPath(Strings::CStr(t->InTempFile ? h.TempFileName : h.DataFileName), file);
    return file.str();
  };
  if (!WriteGBLoadCommand(fileOf(trace), trace, trace->DataFirst + first, count)) return false;
  Line("X Rename KDRLwave0, " + name);
  double offset = trace->WorkReals[0] - trace->YOffset;
  if (Set().SubtractZero) offset -= trace->ZeroOffset;
  if (offset != 0.0 || std::isnan(offset)) Line("X " + name + " = " + name + " + " + Real(offset));
  TraceRecord* leak = nullptr;
  if (!Set().SubtractLeak && sweep != nullptr && Display::GetLeakTrace(sweep, trace, leak) && leak != nullptr) {
    // The leak is read at the trace's own window, where the display adds it
    // back: the leak's window fields are whatever its last load left.
    if (!WriteGBLoadCommand(fileOf(leak), leak, trace->DataFirst + first, count)) return false;
    Line("X " + name + " = " + name + " + KDRLwave0");
    Line("X KillWaves KDRLwave0");
  }
  return ExpBase::WritingOK;
}

bool IsInterleaved() {
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  if (h.ViveroRoot == nullptr) return false;
  for (int32_t g = 1; g <= Tree::Entries(h.ViveroRoot); ++g) {
    void* group = Tree::Get(h.ViveroRoot, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      void* series = Tree::Get(group, s);
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        void* sweep = Tree::Get(series, w);
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          if (DataFile::IsInterleaved(static_cast<const TraceRecord*>(Tree::Get(sweep, t)))) return true;
        }
      }
    }
  }
  return false;
}

namespace {

// The two scaling lines of a wave.
void PutScaling(const std::string& name, const TraceRecord* trace, double x0) {
  Line("X SetScale/P x," + Real(x0) + ", " + Real(trace->XInterval) + ",\"" + Escaped(Unit(trace->XUnit)) + "\", " + name);
  Line("X SetScale y,0,0,\"" + Escaped(Unit(trace->YUnit)) + "\", " + name);
}

// The ".itx" files of a folder, gathered by `IOFiles::ForAllDo`.
std::vector<std::string> itxFiles;
void NoteItxFile(Strings::CStr name, bool isFolder) {
  const std::string n = Strings::ToStd(name);
  if (!isFolder && n.size() > 4 && UpperName(n.substr(n.size() - 4)) == ".ITX") itxFiles.push_back(n);
}

// The body of an ".itx" file's name as its waves begin: made a legal wave
// name, cut to 16 characters, as Igor compares names (case ignored).
std::string WaveBodyOf(const std::string& body) {
  char legal[256] = {};
  Strings::AssignStd(legal, body);
  IgorBinary::CheckWaveName(legal);
  legal[16] = 0;
  return UpperName(legal);
}

// Igor loads the waves of every file of an experiment under their names,
// and a wave loaded or read under a name that is there replaces it without
// a word. Another ".itx" file beside this one whose name differs only
// behind the 16 characters kept (or in the case of its letters) gives its
// waves the same names: the name of the first such file, else empty.
std::string FileWithTheSameWaveNames() {
  char folder[IOBase::PathCapacity] = {};
  char own[IOBase::PathCapacity] = {};
  (void)IOBase::ExtractPathAndName(Strings::CStr(ExpBase::FileName), folder, own);  // an empty folder is the current one
  const std::string ownBody = WaveBodyOf(ExpBase::FileBody);
  char saved[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(saved);
  itxFiles.clear();
  if (folder[0] == 0 || IOFiles::SetDirectory(folder)) {
    IOFiles::ForAllDo(&NoteItxFile);
    (void)IOFiles::SetDirectory(saved);  // back to the folder that was current before
  }
  for (const std::string& other : itxFiles) {
    if (other == own) continue;
    if (WaveBodyOf(other.substr(0, other.size() - 4)) == ownBody) return other;
  }
  return "";
}

bool CreateMacroFile() {
  LoadedWaves.clear();
  const std::string sameWaves = FileWithTheSameWaveNames();
  if (!sameWaves.empty()) {
    ExpBase::ErrorMessage(Strings::CStr::Of("IGOR file name: its waves would take the names of the waves of \"" +
                                             sameWaves + "\" (the same first 16 characters) and replace them " +
                                             "in one experiment; choose a name that differs within them."),
                          false, true);
    return false;
  }
  IgorBinary::CheckWaveName(ExpBase::FileBody);
  ExpBase::FileBody[16] = 0;
  ExpBase::FileBodyLength = Strings::Length(Strings::CStr(ExpBase::FileBody));
  Strings::Assign(ExpBase::IgorPath, Strings::CStr(ExpBase::FileBody));
  Strings::Concat(ExpBase::IgorPath, "_Path");
  IgorBinary::CheckWaveName(ExpBase::IgorPath);
  ExpBase::DiscardOutput();
  if (!ExpBase::OpenOutput(ExpBase::FileName)) {
    ExpBase::ErrorMessage("Opening IGOR file", true, true);
    return false;
  }
  Line("IGOR");
  if (!Set().ExportSweep) return ExpBase::WritingOK;
  if (RawData()) {
    // Igor reads the samples where the experiment's files lie.
    char folder[256] = {};
    IOBase::ExtractPath(Strings::CStr(StimBase::State.DataFile.DataFileName), folder);
    if (folder[0] != 0) {
      char line[512] = {};
      IgorBinary::AppendGivenPath(Strings::CStr(ExpBase::IgorPath), folder, line, Set().IgorOS == 1,
                                  Set().IgorOS == 2);
      Line(line);
    }
  } else if (!TextWaves()) {
    char folder[256] = {};
    Strings::Assign(folder, Strings::CStr(ExpBase::FileName));
    IOBase::StripExtension(folder);
    Strings::Concat(folder, "_Waves/");
    const bool created = IOFiles::CreateDirectory(folder) || IOFiles::GetError() == -48;
    const bool entered = created && IOFiles::SetDirectory(folder);
    if (!entered) {
      ExpBase::ErrorMessage(Strings::CStr::Z(created ? "Setting path" : "Creating path"), true, true);
      // abandons the unfinished file: the failure behind it is reported by the export
      (void)ExpBase::CloseFile(false);
      return false;
    }
    char line[512] = {};
    IgorBinary::AppendGivenPath(Strings::CStr(ExpBase::IgorPath), folder, line, Set().IgorOS == 1, Set().IgorOS == 2);
    Line(line);
  }
  ExpASCII::AddEmptyLine();
  return ExpBase::WritingOK;
}

// The trace-buffer waves the export writes: visible, loaded and in the display.
bool BufferShown(int32_t b, int32_t& first, int32_t& count) {
  const int32_t c = TraceBuffer::Index(b);
  return TraceBuffer::Visible(c) && TraceBuffer::Loaded(c) && TraceBuffer::InDisplay(b, first, count);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The wave of trace buffer `wanted`: file body and label made a legal name,
// unique among the shown buffers ("_2", "_3" appended to repeats; Igor's
// names ignore case), so that buffers labelled alike neither share a WAVES
// block nor overwrite each other's binary file.
std::string BufferWaveName(int32_t wanted) {
  std::set<std::string> used;
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    int32_t first = 0, count = 0;
    const TraceRecord* trace = TraceBuffer::Trace(b);
    if (trace == nullptr || !BufferShown(b, first, count)) continue;
    char legal[32] = {};
    Strings::AssignStd(legal, std::string(ExpBase::FileBody) + "_" + Strings::ToStd(Strings::CStr(trace->Label)));
    IgorBinary::CheckWaveName(legal);  // labels are free texts
    std::string unique = legal;
    for (int32_t n = 2; used.count(Upper(unique)) != 0; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      unique = std::string(legal).substr(0, 31 - suffix.size()) + suffix;
    }
    if (b == wanted) return unique;
    used.insert(Upper(unique));
  }
  return "";
}

bool ExportTraceBuffers() {
  bool ok = true;
  // The buffers as the oscilloscope shows them on its page, also when it has
  // not drawn them since they were filled.
  ExpASCII::PlaceTraceBuffers(StimBase::State.DataFile.Series);
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    const int32_t count = TraceBuffer::Index(b);
    int32_t first = 0;
    int32_t n = 0;
    if (!TraceBuffer::Visible(count) || !TraceBuffer::Loaded(count) || !TraceBuffer::InDisplay(b, first, n)) continue;
    TraceRecord* trace = TraceBuffer::Trace(b);
    const float* samples = TraceBuffer::Data(b);
    if (trace == nullptr || samples == nullptr) return false;
    const std::string name = BufferWaveName(b);
    if (OneTracePerWave) first = 0, n = trace->DataPoints;
    ok = TextWaves() || RawData() ? WriteTraceAsASCII(name, samples, first, n, true, true)
                                  : WriteBinaryWave(name, ExpBase::FileBodyLength, trace, samples, first, n, false,
                                                    trace->TimeOffset + trace->XInterval * first);
    if (ok) {
      PutScaling(name, trace, trace->TimeOffset + trace->XInterval * first);
      ExpASCII::AddEmptyLine();
    }
  }
  return ok;
}

bool Marked(const void* node) { return Tree::GetMark(node); }
bool MarkedOnly() { return StimBase::State.OnlyMarked; }

// The level whose wave name names the graph of a displayed trace (and its
// title): the traces the oscilloscope overlays share one graph.
int32_t TitleLevel() {
  const Setup::SettingsRecord& s = Set();
  const int32_t target = ExpBase::TargetLevel;
  if (target == 4) return 4;
  if (target == 3) return s.OverlayTraces ? 3 : 4;
  if (target <= 1 && s.OverlayAll) return target;
  return s.OverlaySweeps ? 2 : s.OverlayTraces ? 3 : 4;
}

std::string WaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                     int32_t level, bool page) {
  char name[32] = {};
  MakeWaveName(group, series, sweep, trace, name, level, page);
  return name;
}

std::string Title(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t level,
                  bool page) {
  char title[48] = {};
  MakeWaveTitle(group, series, sweep, trace, title, level, page);
  return title;
}

// A graph name: the wave name at the level and the suffix (a trace's "_T"
// number when the sweeps of traces that are not overlaid share a graph),
// then "g". A name too long gives up letters of the file body as a wave
// name does, never a number, the suffix or the "g": cut at 31 characters a
// graph took the name of its own wave (which Igor refuses for a window), and
// the "_T1" and "_T2" graphs became one.
std::string GraphName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                      int32_t level, bool page, const std::string& suffix) {
  return NumberedWaveName(group, series, sweep, trace, level, page, suffix + "g", nullptr);
}

// head + Q + the text escaped + inner + Q as one line.
void QuotedLine(const std::string& head, Strings::CStr text, const std::string& inner) {
  ExpBase::ClearWork();
  ExpBase::AppendWork(head + "\"");
  AppendEscapedString(ExpBase::Work, text);
  ExpBase::AppendWork(inner + "\"");
  ExpASCII::AddWork();
}

// The time a trace's display window counts from: its time base and offset.
double TimeBase(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  return ExpASCII::FirstSampleTime(series, sweep, trace, -trace->DataFirst);
}

// The ModifyGraph line of a wave drawn as the oscilloscope draws trace count c.
void MarkerAndColorOf(const std::string& wave, int32_t c, int32_t shown) {
  bool lines = true, markers = false;
  int32_t kind = 0;
  Display::DrawProperties(c, lines, markers, kind);
  const Setup::RGB rgb = c >= 0 && c < Setup::TraceEntries ? Set().TraceRGB[c] : Setup::RGB{0, 0, 0};
  AppendMarkerAndColor(Strings::CStr::Of(wave), kind, rgb.red, rgb.green, rgb.blue, 0, lines, markers, shown);
}

// The stimulation of a sweep and the channel that drives the trace; nil
// when there is none.
ChannelRecord* StimulusChannel(const SweepRecord* sweep, const TraceRecord* trace, StimulationRecord*& stimulation) {
  void* root = StimBase::State.DataFile.StimRoot;
  stimulation = root != nullptr && sweep != nullptr
                    ? static_cast<StimulationRecord*>(Tree::Get(root, sweep->StimIndex))
                    : nullptr;
  return stimulation != nullptr ? StimDecode::GetTraceDASource(trace, stimulation) : nullptr;
}

// The axis state of the sweep being exported.
struct Axes {
  std::string leftUnit, rightUnit;
  bool leftTaken = false, rightTaken = false, newGraph = false;
  // The sweep opens graphs (the first of its series, or sweeps not
  // overlaid); a later overlaid sweep adds its traces to the open graphs.
  bool opensGraphs = false;
  int32_t firstTraceCount = 0;
};

// Where trace t (position p in its sweep) goes: a new window, the left or
// the right axis.
void DefineAxes(Axes& a, const TraceRecord* trace, int32_t p, bool& onLeft, bool& onRight, bool& newWindow) {
  const Setup::SettingsRecord& s = Set();
  const bool full = StimBase::State.ExportFull;
  if (!full || OneTracePerWave) {
    if (!s.OverlayTraces) {
      a.leftTaken = false;
      if (a.opensGraphs) a.newGraph = true;
    }
  } else if (!s.OverlayPages && (!s.OverlayTraces || p == 1)) {
    a.newGraph = true;
    a.leftTaken = a.rightTaken = false;
  }
  const std::string unit = Unit(trace->YUnit);
  newWindow = false;
  if (!a.leftTaken) {
    a.leftUnit = unit;
    a.leftTaken = true;
    newWindow = a.newGraph;
  } else if (a.rightTaken || unit == a.leftUnit) {
    newWindow = false;
  } else {
    a.rightUnit = unit;
    a.rightTaken = true;
    newWindow = a.newGraph;
  }
  onLeft = unit == a.leftUnit;
  onRight = a.rightTaken && unit == a.rightUnit;
}

// The axis line of a graph: the display window of trace count c.
void DecodeScaling(int32_t c, double base, bool right) {
  const StimBase::TraceDisplayEntry& d =
      StimBase::State.TraceDisplay[std::clamp<int32_t>(c, 0, StimBase::TraceDisplaySlots - 1)];
  if (right) {
    Line("X SetAxis right, " + Real(d.YBottom) + ", " + Real(d.YTop));
  } else if (OneTracePerWave) {
    Line("X SetAxis left, " + Real(d.YBottom) + ", " + Real(d.YTop));
  } else {
    Line("X SetAxis bottom, " + Real(base + d.XLeft) + ", " + Real(base + d.XRight) + "; SetAxis left, " +
         Real(d.YBottom) + ", " + Real(d.YTop));
  }
}

void AppendDisplayCommand(const std::string& wave, const std::string& graph, const std::string& title,
                          SeriesRecord* series, TraceRecord* trace, double base, int32_t shown, bool newWindow,
                          bool onLeft, bool onRight) {
  if (newWindow && onLeft) {
    ExpBase::ClearWork();
    ExpBase::AppendWork("X Display ");
    NextWindowPos();
    ExpBase::AppendWork(wave + " as ");
    ExpBase::AppendWork("\"");
    AppendEscapedString(ExpBase::Work, Strings::CStr::Of(title));
    ExpBase::AppendWork("\"");
    ExpASCII::AddWork();
    Line("X DoWindow/C " + graph);
    DecodeScaling(trace->TraceCount, base, false);
    if (Set().GridMode == 1 || Set().GridMode == 2) {
      Line("X ModifyGraph grid(bottom)=2");
      Line("X ModifyGraph grid(left)=2");
    }
    QuotedLine("X TextBox/N=" + graph + "L1/F=0/A=LT/Y=0 ", Strings::CStr::Of(title), "");
    if (series != nullptr && series->Comment[0] != 0) {
      // The comment box shows the comment's first 78 characters.
      const std::string comment = Strings::ToStd(Strings::CStr(series->Comment)).substr(0, 78);
      QuotedLine("X TextBox/N=" + graph + "L2/F=0/A=LT/Y=12 ", Strings::CStr::Of(comment), "");
    }
  } else if (newWindow && onRight) {
    Line("X AppendToGraph/W=" + graph + "/R " + wave);
    DecodeScaling(trace->TraceCount, base, true);
  } else {
    Line("X AppendToGraph/W=" + graph + (onRight ? "/R " : " ") + wave);
  }
  MarkerAndColorOf(wave, trace->TraceCount, shown);
  Line("X SetAxis/A ");
}

// Marker tags of the experiment's markers that fall into the sweep.
void AddMarkers(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  if (StimBase::State.DataFile.MarkerRoot == nullptr) return;
  const std::string m = WaveName(group, series, sweep, trace, 4, StimBase::State.ExportFull);
  const double from = sweep->Time, to = sweep->Time + trace->XInterval * trace->DataPoints;
  for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
    double time = 0.0;
    int32_t value = 0;
    uint8_t kind = 0;
    char text[80] = {};
    if (!MarkerProcs::GetMarkerInfo(i, time, value, kind, text)) continue;
    if ((value != 0 && value != trace->TraceCount) || !(time >= from && time < to)) continue;
    double x = time - sweep->Time;
    if (Set().ExportTime == 3) x = time - ExpBase::StartTime;
    if (Set().ExportTime == 2) x = time + sweep->Timer - sweep->Time;
    const std::string n = Integer(i + 1);
    QuotedLine("X Tag/C/N=" + m + "_SwpM" + n + " " + m + "," + Real(x) + ", ", Strings::CStr(text), "(" + n + ")");
  }
}

// The visible trace buffers added to graph G, shifted to its first wave.
void AppendTraceBufferMacros(const std::string& graph) {
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    int32_t first = 0, count = 0;
    if (!BufferShown(b, first, count)) continue;
    const TraceRecord* trace = TraceBuffer::Trace(b);
    if (trace == nullptr) return;
    ExpASCII::AddEmptyLine();
    const std::string name = BufferWaveName(b);
    if (!Set().IgorGraph) continue;
    Line("X AppendToGraph/W=" + graph + " " + name);
    Line("X ModifyGraph offset( " + name + " ) = { leftx( $WaveName(\"" + graph + "\",0,1) ), 0}");
    MarkerAndColorOf(name, TraceBuffer::Index(b), count);
  }
}

// A stimulus wave (or graph) of a trace: its wave name without page and the
// suffix, kept whole.
std::string StimulusWaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                             const std::string& suffix) {
  return NumberedWaveName(group, series, sweep, trace, 4, false, suffix, nullptr);
}

void Add2Reals(double a, double b) { Line(Real(a) + "   " + Real(b)); }

// The stimulus of a trace as a polyline: the times of its corners and the
// amplitudes at them.
void AddPotential(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  StimulationRecord* stimulation = nullptr;
  ChannelRecord* channel = StimulusChannel(sweep, trace, stimulation);
  if (channel == nullptr) return;
  const std::string dur = StimulusWaveName(group, series, sweep, trace, "_Dur");
  const std::string amp = StimulusWaveName(group, series, sweep, trace, "_Amp");
  Line("WAVES " + dur + " " + amp);
  Line("BEGIN");
  double t = -trace->XStart;
  bool first = true;
  for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
    auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, k));
    if (segment == nullptr) break;
    int32_t start = 0;
    double d = 0.0;
    StimDecode::SegmentLength(sweep->SweepCount, stimulation, channel, trace->XInterval, k, start, d);
    const double a = OnlineFit::SegmentAmplitude(sweep, trace, stimulation, segment);
    if (d > 0.0) {
      if (first) {
        first = false;
        if (t < 0.0) t = 0.0;
        Add2Reals(t, a);
      }
      if (segment->SegmentClass != Stim::SegmentClass::Ramp) Add2Reals(t, a);
      Add2Reals(t + d, a);
    }
    t += d;
  }
  Line("END");
  Line("X SetScale x, 0,0,\"s\", " + dur);
  Line("X SetScale y, 0,0,\"" + Escaped(Unit(channel->DacUnit)) + "\", " + amp);
}

// Whether a trace gets stimulus graph lines: graphs are wanted, it is not
// part of a parametric plot, and a channel drives it (a trace without one
// has no stimulus waves and so no place in a stimulus graph).
bool HasStimulusGraphLine(const SweepRecord* sweep, const TraceRecord* trace) {
  if (!Set().IgorGraph || Display::IsParametricTrace(trace)) return false;
  StimulationRecord* stimulation = nullptr;
  return StimulusChannel(sweep, trace, stimulation) != nullptr;
}

// The stimulus graph lines of one trace.
[[nodiscard]] bool AddDisplayStimCommand(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                           bool newGraph) {
  if (!HasStimulusGraphLine(sweep, trace)) return true;
  const std::string dur = StimulusWaveName(group, series, sweep, trace, "_Dur");
  const std::string amp = StimulusWaveName(group, series, sweep, trace, "_Amp");
  const std::string graph = StimulusWaveName(group, series, sweep, trace, "_Stim");
  const std::string title =
      (Title(group, series, sweep, trace, std::max<int32_t>(ExpBase::TargetLevel, 2), false) + "_Stim").substr(0, 47);
  if (newGraph) {
    ExpBase::ClearWork();
    ExpBase::AppendWork("X Display ");
    NextWindowPos();
    ExpBase::AppendWork(amp + " vs " + dur + " as \"");
    AppendEscapedString(ExpBase::Work, Strings::CStr::Of(title));
    ExpBase::AppendWork("\"");
    ExpASCII::AddWork();
    Line("X DoWindow/C " + graph);
    QuotedLine("X TextBox/N=" + graph + "Label/F=0/A=LT/Y=0 ", Strings::CStr::Of(title), "");
    MoveToLayout(Strings::CStr::Of(graph), true);
  } else {
    Line("X AppendToGraph " + amp + " vs " + dur);
  }
  return true;
}

bool ExportSweepStim(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  if (MarkedOnly() && !StimBase::State.MarkedIteration && !Marked(sweep)) return ExpBase::WritingOK;
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, i));
    // The graph is opened by the first trace that draws a stimulus; a
    // hidden trace or one without a stimulus leaves that to the next.
    if (!ExpASCII::ShowTrace(trace) || !HasStimulusGraphLine(sweep, trace)) continue;
    // always TRUE: a line it could not write clears ExpBase::WritingOK, checked when the file is closed
    (void)AddDisplayStimCommand(group, series, sweep, trace, ExpBase::NewSeries);
    ExpBase::NewSeries = false;
  }
  return ExpBase::WritingOK;
}

bool StimulusWanted() { return Set().ExportStimulus && Set().ExportSweep; }

bool ExportSeriesStim(GroupRecord* group, SeriesRecord* series) {
  ExpBase::NewSeries = true;
  return StimulusWanted() ? ForAll::InSeries(group, series, &ExportSweepStim, nullptr) : true;
}

// The graph placement of one trace wave, fixed when its axes are defined.
struct Placement {
  bool newWindow = false, onLeft = true, onRight = false;
};

// The wave end: scaling, graph lines, layout.
void PutWaveEnd(const std::string& wave, const std::string& graph, const std::string& title, SeriesRecord* series,
                SweepRecord* sweep, TraceRecord* trace, double x0, int32_t shown, const Placement& p) {
  PutScaling(wave, trace, x0);
  if (!Set().IgorGraph || Display::IsParametricTrace(trace)) return;
  AppendDisplayCommand(wave, graph, title, series, trace, TimeBase(series, sweep, trace), shown, p.newWindow,
                       p.onLeft, p.onRight);
  if (p.newWindow && p.onLeft) MoveToLayout(Strings::CStr::Of(graph), true);
}

// Whether the names of a trace's waves and graphs hold its numbers whole:
// a name gives up letters of the body down to one, never a number or a
// suffix; numbers too long for that would be cut, and the waves of
// different traces, sweeps or series would share a name. Such a trace is
// refused with a message.
bool NumbersFit(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, bool page) {
  char numbers[64] = {};
  AppendTreeIndices(group, series, sweep, trace, numbers, 4, page);
  const std::string body = Strings::ToStd(Strings::CStr(ExpBase::FileBody));
  const bool letterFirst = !body.empty() && ((body[0] >= 'A' && body[0] <= 'Z') || (body[0] >= 'a' && body[0] <= 'z'));
  const size_t room = letterFirst ? 31 : 30;
  const size_t suffix = Set().ExportStimulus ? std::string("_Stim").size() : std::string("g").size();
  if (1 + std::strlen(numbers) + suffix <= room) return true;
  ExpBase::ErrorMessage(Strings::CStr::Of("Igor names cannot keep apart the waves of trace " + std::string(numbers) +
                                          ": its numbers are too long."),
                        false, true);
  return false;
}

// One page of one trace.
bool ExportOnePageOfTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                          bool firstPage, bool lastPage, const Placement& p, Axes& axes, double& x0) {
  if (MarkedOnly() && !Marked(trace)) return ExpBase::WritingOK;
  if (!Set().ExportSweep) return true;
  const bool full = StimBase::State.ExportFull;
  if (!NumbersFit(group, series, sweep, trace, full)) return false;
  int32_t bodyLength = 0;
  const std::string name = NumberedWaveName(group, series, sweep, trace, 4, full, "", &bodyLength);
  float* samples = nullptr;
  int32_t first = 0;
  int32_t count = 0;
  bool ok = ExpBase::WritingOK;
  const bool has = ExpASCII::GetDataOffsets(series, sweep, trace, samples, first, count);
  if (firstPage) x0 = has ? ExpASCII::FirstSampleTime(series, sweep, trace, first) : 0.0;
  if (has && RawData()) {
    if (OneTracePerWave) first = 0, count = trace->DataPoints;
    ok = WriteUsingGBLoad(name, sweep, trace, first, count);
  } else if (has) {
    ok = TextWaves() ? WriteTraceAsASCII(name, samples, first, count, firstPage, lastPage)
                     : WriteBinaryWave(name, bodyLength, trace, samples, first, count, !firstPage, x0);
  } else if (TextWaves() && !firstPage && lastPage) {
    Line("END");
  }
  if (lastPage) {
    const int32_t level = TitleLevel();
    // Overlaid sweeps of traces that are not overlaid: a graph per trace.
    const std::string perTrace = level == 2 && !Set().OverlayTraces ? "_T" + Integer(trace->TraceCount) : "";
    const std::string graph = GraphName(group, series, sweep, trace, level, full, perTrace);
    const std::string title = Title(group, series, sweep, trace, level, full);
    if (OneTracePerWave) count = trace->DataPoints;
    PutWaveEnd(name, graph, title, series, sweep, trace, x0, count, p);
    if (axes.firstTraceCount == 0) axes.firstTraceCount = trace->TraceCount;
    AddMarkers(group, series, sweep, trace);
    if (p.newWindow && p.onLeft) AppendTraceBufferMacros(graph);
    if (Set().ExportStimulus && !Display::IsParametricTrace(trace)) {
      AddPotential(group, series, sweep, trace);
    }
    ExpASCII::AddEmptyLine();
  }
  return ok && ExpBase::WritingOK;
}

// One trace over all its pages. With stimGraph (a trace exported on its
// own) the stimulus graph line of the trace follows its last page; the
// sweep and series walks write the stimulus graphs after their data.
bool ExportAllPagesOfTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                           const Placement& p, Axes& axes, bool stimGraph) {
  const bool newSeries = ExpBase::NewSeries;
  ExpASCII::SetStartPage(sweep, trace);
  bool firstPage = true;
  double x0 = 0.0;
  // Each page is drawn as the oscilloscope shows it, which reads the page's
  // window of the trace into its display buffer.
  while (Display::Trace(group, series, sweep, trace, true)) {
    if (RunControl::Aborted()) return false;
    const bool last = !OneTracePerWave || RawData() || !ExpASCII::NextPageAvailable(sweep, trace);
    if (!ExportOnePageOfTrace(group, series, sweep, trace, firstPage, last, p, axes, x0)) return false;
    if ((OneTracePerWave && RawData()) || !ExpASCII::SetNextPage(sweep, trace)) {
      if (!stimGraph || !StimulusWanted()) return true;
      return AddDisplayStimCommand(group, series, sweep, trace, newSeries);
    }
    if (OneTracePerWave) {
      firstPage = false;
    } else if (Set().OverlayPages) {
      ExpBase::NewSeries = false;
    } else {
      Display::Erase(true, true);
    }
  }
  return false;
}

// A parametric pair (X and Y waves and their X-Y graph) or a single trace.
bool DoExportTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* t, bool second) {
  TraceRecord* x = nullptr;
  TraceRecord* y = t;
  if (Display::IsParametricYTrace(t)) {
    x = Display::GetParametricXTrace(sweep, t);
  } else if (Display::IsParametricXTrace(t)) {
    x = t;
    y = Display::GetParametricYTrace(sweep, t);
    if (y == nullptr) return false;
  }
  Axes axes;
  const Placement p{true, true, false};
  if (x != nullptr && !ExportAllPagesOfTrace(group, series, sweep, x, p, axes, false)) return false;
  if (!ExportAllPagesOfTrace(group, series, sweep, y, p, axes, x == nullptr && ExpBase::TargetLevel == 4)) {
    return false;
  }
  if (x != nullptr && Set().IgorGraph) {
    const bool full = StimBase::State.ExportFull;
    const std::string xName = WaveName(group, series, sweep, x, 4, full);
    const std::string yName = WaveName(group, series, sweep, y, 4, full);
    const std::string title = Title(group, series, sweep, t, 4, full);
    const std::string graph = GraphName(group, series, sweep, t, 4, full, "");
    if (!second) {
      ExpBase::ClearWork();
      ExpBase::AppendWork("X Display ");
      NextWindowPos();
      ExpBase::AppendWork("as \"");
      AppendEscapedString(ExpBase::Work, Strings::CStr::Of(title));
      ExpBase::AppendWork("\"");
      ExpASCII::AddWork();
      Line("X DoWindow/C " + graph);
    }
    Line("X TextBox/N=" + graph + "Label/F=0/A=LT/Y=0 \"" + yName + " vs " + xName + "\"");
    Line("X AppendToGraph " + yName + " vs " + xName);
    int32_t first = 0, count = 0;
    // count only chooses the marker style; 0 for a trace without samples, whose wave is empty too
    (void)ExpASCII::GetDataOffsets(series, sweep, y, first, count);
    MarkerAndColorOf(yName, y->TraceCount, OneTracePerWave ? y->DataPoints : count);
  }
  return true;
}

bool DoExportSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  if (MarkedOnly() && !StimBase::State.MarkedIteration && !Marked(sweep)) return ExpBase::WritingOK;
  if (!ExpASCII::SweepReadable(sweep)) return ExpBase::WritingOK;
  ExpASCII::SetStartPage(sweep, nullptr);
  Axes axes;
  axes.newGraph = axes.opensGraphs = ExpBase::NewSeries || !Set().OverlaySweeps;
  if (OneTracePerWave && TextWaves() && Tree::Entries(sweep) > 1) {
    // Text waves cannot be interleaved: each trace runs through its pages.
    if (!TreeProcs::ReplaySweep(group, series, sweep)) return false;
    bool second = false;
    for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
      if (RunControl::Aborted()) return false;
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, i));
      if (!ExpASCII::ShowTrace(trace)) continue;
      if (Display::IsParametricYTrace(trace)) {
        if (!DoExportTrace(group, series, sweep, trace, second)) return false;
        second = true;
        continue;
      }
      Placement p;
      DefineAxes(axes, trace, i, p.onLeft, p.onRight, p.newWindow);
      if (!ExportAllPagesOfTrace(group, series, sweep, trace, p, axes, false)) return false;
      ExpBase::NewSeries = false;
    }
    return true;
  }
  bool firstPage = true, sweepStart = true;
  std::vector<double> x0(static_cast<size_t>(Tree::Entries(sweep)) + 1, 0.0);
  double page = StimBase::State.PageNumber;
  for (;;) {
    if (!TreeProcs::ReplaySweep(group, series, sweep)) return false;
    // The replay keeps the page it was given; one that sent the display
    // back would repeat the sweep for ever.
    if (StimBase::State.PageNumber != page) return false;
    const bool last = !OneTracePerWave || RawData() || !ExpASCII::NextPageAvailable(sweep, nullptr);
    bool second = false;
    for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
      if (RunControl::Aborted()) return false;
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, i));
      if (!ExpASCII::ShowTrace(trace)) continue;
      if (Display::IsParametricYTrace(trace)) {
        // A parametric pair runs through all its pages at once, on the
        // sweep's first page; the page walk then starts again there.
        if (!sweepStart) continue;
        if (!DoExportTrace(group, series, sweep, trace, second)) return false;
        second = true;
        ExpASCII::SetStartPage(sweep, nullptr);
        if (!TreeProcs::ReplaySweep(group, series, sweep)) return false;
        continue;
      }
      Placement p;
      if (last) DefineAxes(axes, trace, i, p.onLeft, p.onRight, p.newWindow);
      if (!ExportOnePageOfTrace(group, series, sweep, trace, firstPage, last, p, axes,
                                x0[static_cast<size_t>(i)])) {
        return false;
      }
      if (last) ExpBase::NewSeries = false;
    }
    // Raw data access loads a joined trace whole at its first page.
    if ((OneTracePerWave && RawData()) || !ExpASCII::SetNextPage(sweep, nullptr)) return true;
    page = StimBase::State.PageNumber;
    sweepStart = false;
    if (OneTracePerWave) {
      firstPage = false;
    } else if (!Set().OverlayPages) {
      ExpBase::NewSeries = true;
      Display::Erase(true, true);
    }
  }
}

bool ExportSeriesOnline(SeriesRecord* series) {
  return OnlineExport::ExportOnline(series, 1) ? OnlineExport::Export(series, 1) : true;
}

bool DoExportSeries(GroupRecord* group, SeriesRecord* series) {
  ExpBase::NewSeries = true;
  TreeProcs::MoveSelection(group, series, 2);
  return ForAll::InSeries(group, series, &DoExportSweep, nullptr);
}

bool ExportSeries(GroupRecord* group, SeriesRecord* series, void*) {
  return DoExportSeries(group, series) && ExportSeriesStim(group, series) && ExportSeriesOnline(series);
}

bool ExportGroup(GroupRecord* group, void*) {
  TreeProcs::MoveSelection(StimBase::State.DataFile.ViveroRoot, group, 1);
  return ForAll::InGroup(group, &ExportSeries, nullptr);
}

bool ExportSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  ExpBase::NewSeries = true;
  if (MarkedOnly() && !Marked(series)) return true;
  if (!DoExportSweep(group, series, sweep, nullptr)) return false;
  if (StimulusWanted()) {
    ExpBase::NewSeries = true;
    if (!ExportSweepStim(group, series, sweep, nullptr)) return false;
  }
  if (Set().ExportOnline == 1 && OnlineExport::ParametricPlotToExport() && !OnlineExport::Export(series, 0)) {
    return false;
  }
  return ExpBase::WritingOK;
}

}  // namespace

void LongToShortName(Strings::CStr longName, Strings::Str shortName, int32_t first, int32_t keep) {
  // The version-2 header keeps 18 characters of a wave name.
  constexpr size_t kShort = 18;
  const std::string name = Strings::ToStd(longName);
  std::string out = name.substr(0, std::min(name.size(), kShort));
  if (first > keep && static_cast<size_t>(first) <= name.size()) {
    out = name.substr(0, static_cast<size_t>(keep));
    out += name.substr(static_cast<size_t>(first), std::min<size_t>(31, name.size()) - static_cast<size_t>(first));
    out.resize(std::min(out.size(), kShort));
  }
  Strings::AssignStd(shortName, out);
}

void AppendTreeIndices(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                       Strings::Str text, int32_t level, bool page) {
  Strings::Concat(text, "_");
  DialogUt::AppendTargetID(text, group, level >= 2 ? series : nullptr, level >= 3 ? sweep : nullptr,
                           level >= 4 ? trace : nullptr);
  if (page && !OneTracePerWave) {
    Strings::Concat(text, "p");
    Decode::Integer(static_cast<int32_t>(std::lround(StimBase::State.PageNumber)), text, 0);
  }
}

std::string NumberedWaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                             int32_t level, bool page, const std::string& suffix, int32_t* bodyLength) {
  char numbers[64] = {};
  AppendTreeIndices(group, series, sweep, trace, numbers, level, page);
  const std::string tail = std::string(numbers) + suffix;
  std::string body = Strings::ToStd(Strings::CStr(ExpBase::FileBody));
  // Igor keeps one of two waves named alike: a name too long loses letters
  // of the body, never a number or the suffix (one letter stays, so the
  // name still starts with it).
  const bool letterFirst = !body.empty() && ((body[0] >= 'A' && body[0] <= 'Z') || (body[0] >= 'a' && body[0] <= 'z'));
  const size_t kRoom = letterFirst ? 31 : 30;  // "W" goes in front otherwise
  if (body.size() + tail.size() > kRoom) body.resize(std::max<size_t>(1, kRoom - std::min(kRoom, tail.size())));
  char legal[64] = {};
  Strings::AssignStd(legal, body + tail);
  IgorBinary::CheckWaveName(Strings::Str(legal, 32));
  // Where the numbers start (a "W" put in front counts with the body).
  const size_t length = std::strlen(legal);
  if (bodyLength != nullptr) *bodyLength = static_cast<int32_t>(length > tail.size() ? length - tail.size() : 0);
  return legal;
}

void MakeWaveName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                  Strings::Str text, int32_t level, bool page) {
  char legal[64] = {};
  Strings::AssignStd(legal, NumberedWaveName(group, series, sweep, trace, level, page, "", nullptr));
  IgorBinary::CheckWaveName(Strings::Str(legal, std::min<int32_t>(text.cap, 32)));
  Strings::Assign(text, Strings::CStr(legal));
}

void MakeWaveTitle(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                   Strings::Str text, int32_t level, bool page) {
  IOBase::ExtractNameFromPath(Strings::CStr(StimBase::State.DataFile.DataFileName), text);
  IOBase::StripExtension(text);
  IgorBinary::CheckWaveName(text);
  AppendTreeIndices(group, series, sweep, trace, text, level, page);
}

namespace {
// The layout's graphs per page, 1 to 32. Unattended, a number outside that
// ends the export with the error; with alerts the user is asked (starting
// from 10 for a number outside) until the answer fits or is cancelled.
bool AskGraphsPerPage() {
  Setup::SettingsRecord& s = Set();
  static constexpr char range[] = "Graphs per page must be >= 1 and <= 32 !";
  const bool fits = s.GraphsPerPage >= 1 && s.GraphsPerPage <= 32;
  if (!StimBase::State.ShowAlerts) {
    if (!fits) ExpBase::ErrorMessage(range, false, true);
    return fits;
  }
  if (!fits) s.GraphsPerPage = 10;
  for (;;) {
    int16_t perPage = s.GraphsPerPage;
    if (!InputDialog::One("How many graphs per page?", "     Graphs per page", &perPage, InputDialog::KindInt16))
      return false;
    if (perPage >= 1 && perPage <= 32) {
      s.GraphsPerPage = perPage;
      return true;
    }
    Alert::OK(range);
  }
}
}  // namespace

void DoExport() {
  Setup::SettingsRecord& s = Set();
  const int32_t cursor = Mouse::GetCursorShape();
  const bool overlayAll = s.OverlayAll, overlaySweeps = s.OverlaySweeps, overlayTraces = s.OverlayTraces;
  const double startTime = s.StartTime, endTime = s.EndTime;
  const bool fixedWidth = s.FixedXWidth;
  char directory[256] = {};
  IOFiles::GetDirectory(directory);
  ExpBase::WindowCounter = 0;
  GraphIndex = 0;
  ExpBase::UseGBLoad = s.IgorMode == 0 && !s.SubRefSeries && !s.SubTBuffers && !IsInterleaved();
  for (int32_t count = 1; count <= 32 && ExpBase::UseGBLoad; ++count) {
    if (!(s.DigBandwidth[count] <= 0.0)) ExpBase::UseGBLoad = false;
  }
  OneTracePerWave = StimBase::State.ExportFull && s.IgorOneGraph;
  if (s.ExportTarget != 1) return;
  if (!ExpASCII::SelectFile("IGOR file", ".itx")) return;
  // Asked before anything is made: a cancel or a refusal leaves no file, no
  // "_Waves" folder and the default directory where it was.
  if (s.IgorLayout && !AskGraphsPerPage()) {
    Mouse::SetCursorShape(cursor);
    return;
  }
  if (!CreateMacroFile()) {
    // A head that failed after it entered the "_Waves" folder leaves it.
    (void)IOFiles::SetDirectory(directory);  // back to the folder that was current before
    Mouse::SetCursorShape(cursor);
    return;
  }
  // The oscilloscope draws what is exported: full sweeps page by page with
  // the traces overlaid; one wave per trace over the whole sweep.
  if (StimBase::State.ExportFull && !OneTracePerWave) {
    s.OverlayTraces = true;
    s.OverlaySweeps = false;
    s.OverlayAll = false;
    OsciDialog::UpdateOverlays();
  }
  bool windowChanged = false;
  if (OneTracePerWave && (s.StartTime > 0.0 || s.EndTime < 1.0 || s.FixedXWidth)) {
    s.StartTime = 0.0;
    s.EndTime = 1.0;
    s.FixedXWidth = false;
    windowChanged = true;
  }
  RunControl::StartRunning("exporting");
  TreeProcs::MoveTreeLevel();
  DialogUt::BlockAsyncUpdates(ExpBase::OldAsyncUpdates);
  DialogUt::UpdateAll();
  // Binary waves go beside the files of their names until the export is
  // whole: a refused export leaves the earlier one as it was.
  IgorBinary::BeginBatch();
  bool ok = true;
  if (s.ExportSweep && !ExportTraceBuffers()) {
    ExpBase::ErrorMessage("Problems exporting IGOR trace buffer files.", false, true);
    ok = false;
  }
  TreeHandle& h = StimBase::State.DataFile;
  if (ok && ExpBase::WritingOK) {
    switch (ExpBase::TargetLevel) {
      case 0: ok = ForAll::InRoot(h.ViveroRoot, &ExportGroup, nullptr); break;
      case 1: ok = ExportGroup(h.Group, nullptr); break;
      case 2: ok = ExportSeries(h.Group, h.Series, nullptr); break;
      case 3: ok = ExportSweep(h.Group, h.Series, h.Sweep); break;
      case 4:
        ExpBase::NewSeries = true;
        ok = DoExportTrace(h.Group, h.Series, h.Sweep, h.Trace, false);
        break;
      default: ok = false; break;
    }
    if (ok && ExpBase::TargetLevel <= 2 && OnlineExport::ExportOnline(nullptr, 2)) {
      ok = OnlineExport::Export(nullptr, 2);
    }
  }
  // Every failure, a failed trace buffer too, ends with the same last error.
  // Every sweep of the target skipped: no wave holds a sample of it.
  const bool written = ok && ExpBase::WritingOK && !ExpBase::OnlySkipped();
  const bool closed = ExpBase::CloseFile(written);
  // The text file is whole on disk and under its name, each wave file whole
  // on disk beside its own: the waves take their names now, together.
  bool committed = false;
  if (written && closed) {
    committed = IgorBinary::CommitBatch();
  } else {
    IgorBinary::AbandonBatch();
  }
  if (committed) {
    TreeProcs::MoveLeft(ExpBase::TargetLevel);
  } else {
    ExpBase::ErrorMessage("Problems generating IGOR data.", false, true);
  }
  (void)IOFiles::SetDirectory(directory);  // back to the folder that was current before
  s.OverlayAll = overlayAll;
  s.OverlaySweeps = overlaySweeps;
  s.OverlayTraces = overlayTraces;
  s.StartTime = startTime;
  s.EndTime = endTime;
  s.FixedXWidth = fixedWidth;
  // The oscilloscope shows its own overlays and time window again.
  OsciDialog::UpdateOverlays();
  if (windowChanged) OsciProcs::ReloadLast();
  RunControl::StopRunning();
  // abandons the unfinished file: the failure behind it is reported by the export
  (void)ExpBase::CloseFile();
  Mouse::SetCursorShape(cursor);
}

void NextWindowPos() {
  const int32_t n = ExpBase::WindowCounter;
  const int32_t q = n / 20, r = n % 20;
  const int32_t left = 60 + 18 * (q + r), top = 46 + 18 * r;
  ExpBase::AppendWork("/W=(" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(left + 400) +
                      "," + std::to_string(top + 200) + ") ");
  ++ExpBase::WindowCounter;
}

int32_t AppendEscapedString(Strings::Str line, Strings::CStr text) {
  std::string out;
  const std::string_view source = Strings::View(text);
  for (const char c : source) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\l"; break;
      case '\r': out += "\\r"; break;
      case '"':
      case '\'':
      case '\\':
        out += '\\';
        out += c;
        break;
      default: out += c; break;
    }
  }
  Strings::Concat(line, Strings::CStr::Of(out));
  return Strings::Length(Strings::CStr(line));
}

void AppendMarkerAndColor(Strings::CStr wave, int32_t markerKind, uint16_t red, uint16_t green, uint16_t blue,
                          int32_t markerSize, bool lines, bool markers, int32_t shownSamples) {
  static constexpr const char* kPieces[6] = {")=8", ")=0", ")=2", ")=7", ")=1", ")=5"};
  const std::string w = Strings::ToStd(wave);
  std::string line = "X ModifyGraph ";
  if (shownSamples < 100 && (!lines || markers)) {
    if (markerKind >= 0 && markerKind <= 5) {
      line += "mode(" + w + (lines ? ")=4, marker(" : ")=3, marker(") + w + kPieces[markerKind];
    } else {
      line = "X ModifyGraph mode(" + w + ")=2";
    }
    if (markerSize > 0) line += ",msize(" + w + ")=" + std::to_string(markerSize);
    line += ",";
  }
  line += "rgb(" + w + ")=(" + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue) + ")";
  Line(line);
}

void MoveToLayout(Strings::CStr graph, bool modifyLayout) {
  const Setup::SettingsRecord& s = Set();
  if (!s.IgorLayout) return;
  const int32_t perPage = std::clamp<int32_t>(s.GraphsPerPage, 1, 32);
  const int32_t k = GraphIndex;
  const int32_t page = k / perPage + 1;
  const bool newPage = k % perPage == 0;
  const int32_t height = 680 / perPage;
  const int32_t top = 55 + (k % perPage) * height;
  const std::string g = Strings::ToStd(graph);
  char pageName[80] = {};
  Strings::AssignStd(pageName, "Page" + std::to_string(page) + "_" + std::string(ExpBase::FileBody));
  IgorBinary::CheckWaveName(pageName);
  char dataName[256] = {};
  IOBase::ExtractNameFromPath(Strings::CStr(StimBase::State.DataFile.DataFileName), dataName);
  IOBase::StripExtension(dataName);
  if (newPage) {
    ExpBase::ClearWork();
    ExpBase::AppendWork("X NewLayout as \"Page" + std::to_string(page) + ": ");
    AppendEscapedString(ExpBase::Work, Strings::CStr(dataName));
    ExpBase::AppendWork("\"");
    ExpASCII::AddWork();
    Line("X DoWindow/C " + std::string(pageName));
  } else {
    Line("X DoWindow/F " + std::string(pageName));
  }
  Line("X AppendLayoutObject graph " + g);
  if (modifyLayout) Line(std::string("X ModifyLayout ") + (newPage ? "units=2, " : "") + "frame=0, trans=1");
  Line("X ModifyLayout left(" + g + ")=80, top(" + g + ")=" + std::to_string(top) + ", width(" + g +
       ")=480, height(" + g + ")=" + std::to_string(height - 4));
  if (newPage) {
    const std::string label = std::string(pageName) + "L";
    ExpBase::ClearWork();
    ExpBase::AppendWork("X TextBox/N=" + label + "/F=0/A=MC \"Page " + std::to_string(page) + ", ");
    AppendEscapedString(ExpBase::Work, Strings::CStr(dataName));
    if (StimBase::State.GlpMode) {
      ExpBase::AppendWork(", ");
      AppendEscapedString(ExpBase::Work, Strings::CStr(ExpBase::Username));
    }
    ExpBase::AppendWork("\"");
    ExpASCII::AddWork();
    Line("X ModifyLayout left(" + label + ")=80, top(" + label + ")=737");
  }
  ++GraphIndex;
}

// ---- two-dimensional scan matrices ----

namespace {

// The scan block of a series: its Y increment is the line step, its X
// increment the point step along x (metres), its matrix indices the
// sweep's position in the scanned area (from 0).
double LineStep(const SeriesRecord* series) { return series->ScanParams.S17; }
double PointStep(const SeriesRecord* series) { return series->ScanParams.S18; }

// A label as a legal wave name.
std::string NamePart(Strings::CStr label) {
  char legal[32] = {};
  Strings::Assign(legal, label);
  IgorBinary::CheckWaveName(legal);
  return legal;
}

// The name of a wave written beside others of one export, from its label
// (`taken`: the names given so far, as Igor compares them, with their
// labels). A label whose legal name another label already has (cut at 31
// characters, characters Igor does not take made "_") gets "_2", "_3", ...
// on the name shortened to fit, so that the waves do not replace each
// other in Igor; the same label keeps the same name.
std::string DistinctName(std::map<std::string, std::string>& taken, Strings::CStr label) {
  const std::string text = Strings::ToStd(label);
  const std::string legal = NamePart(label);
  std::string name = legal;
  for (int32_t n = 2;; ++n) {
    const auto at = taken.find(Upper(name));
    if (at == taken.end()) {
      taken.emplace(Upper(name), text);
      return name;
    }
    if (at->second == text) return name;
    const std::string suffix = "_" + std::to_string(n);
    name = legal.substr(0, std::min(legal.size(), 31 - suffix.size())) + suffix;
  }
}

// A label as part of a file or folder name: as it is, but for the path
// separator, which would make a folder of its own of the text after it.
std::string FilePart(Strings::CStr label) {
  std::string part = Strings::ToStd(label);
  std::replace(part.begin(), part.end(), '/', '_');
  return part;
}

// The data file's path without extension.
std::string DataPathBody() {
  char path[256] = {};
  Strings::Assign(path, Strings::CStr(StimBase::State.DataFile.DataFileName));
  IOBase::StripExtension(path);
  return path;
}

// The dimension unit of the scan matrices, in the program's character set
// like every other unit text of the wave headers.
constexpr char kMicrometre[] = {EncodeUt::kMicro, 'm', 0};

// Creates the folder (an existing one is used again); "Creating path" on failure.
bool MakeFolder(const std::string& folder) {
  if (IOFiles::CreateDirectory(Strings::CStr::Of(folder)) || IOFiles::GetError() == -48) return true;
  ExpBase::ErrorMessage("Creating path", true, true);
  return false;
}

void NoteLine(const std::string& text) { TermIO::WriteLine(Strings::CStr::Of(text)); }

// A wave file's path must fit a path whole: cut, the names of two waves
// (which differ only in their ends) would be one file, the later one
// replacing the earlier. A longer one is refused with an error line.
bool FitsPath(const std::string& file, bool modal) {
  if (file.size() <= static_cast<size_t>(IOBase::PathCapacity - 1)) return true;
  ExpBase::ErrorMessage(Strings::CStr::Of("File name too long: " + file), false, modal);
  return false;
}

// The matrix geometry of a group scanned with the series' steps: FALSE
// when a step is not above 0 or the 16 matrices would not fit in memory.
bool MatrixSize(const GroupRecord* group, const SeriesRecord* series, int32_t& nx, int32_t& ny) {
  const double dx = PointStep(series), dy = LineStep(series);
  if (!(dx > 0.0) || !(dy > 0.0)) {
    ExpBase::ErrorMessage("Error: the scan steps must be above 0.", false, false);
    return false;
  }
  const double x = std::round(group->MatrixWidth / dx) + 1.0, y = std::round(group->MatrixHeight / dy) + 1.0;
  // 16 matrices of nx x ny reals in one block the program can address.
  constexpr double kMaxBytes = 1024.0 * 1024.0 * 1024.0;
  if (!(x >= 1.0) || !(y >= 1.0) || 16.0 * x * y * 8.0 > kMaxBytes) {
    ExpBase::ErrorMessage("Error: the scan matrix is too large.", false, false);
    return false;
  }
  nx = static_cast<int32_t>(x);
  ny = static_cast<int32_t>(y);
  return true;
}

// The block of `ExportMatrix2Dim` (16 matrices of nx x ny) and the rows
// of a scan line of `ExportSeries2Dim`.
std::vector<double>* Matrices = nullptr;
int32_t MatrixNx = 0, MatrixNy = 0;
int32_t ScanRows = 0;

// `wave` is the open file the scan lines' wave is written into.
bool DoExportScanLine(GroupRecord*, SeriesRecord*, SweepRecord* sweep, void* wave) {
  ExpASCII::SetStartPage(sweep, nullptr);
  const int32_t column = Tree::GetEntry(sweep);
  auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, ExpBase::RelevantTrace));
  if (trace == nullptr || RunControl::Aborted()) return false;
  // A column holds exactly the rows of the header: a longer scan line is
  // cut, a shorter one padded with NaN. The line is read whole from its
  // first sample, as the display corrects it, whatever window of it the
  // display holds (a line longer than the display buffer holds part).
  const auto rows = static_cast<size_t>(ScanRows);
  std::vector<float> line(rows, std::numeric_limits<float>::quiet_NaN());
  const auto have = static_cast<int32_t>(std::min(rows, static_cast<size_t>(std::max(trace->DataPoints, 0))));
  if (!Display::ReadSamples(sweep, trace, 0, have, line.data(), false)) return false;
  return IgorBinary::Append2DimWave(line.data(), column, ScanRows, 4, *static_cast<IOBase::ByteFile*>(wave));
}

bool ExportSweepMatrix(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  if (!TreeProcs::ReplaySweep(group, series, sweep)) return false;
  double values[OnlineRun::NoteColumns] = {};
  const int32_t count = OnlineRun::GetNoteResults(values);
  if (count <= 0) return false;
  if (!(group->MatrixWidth > 0.0)) {
    ExpBase::ErrorMessage("Error: no information on Matrix dimensions found.", false, false);
    return false;
  }
  int32_t nx = 0, ny = 0;
  if (!MatrixSize(group, series, nx, ny)) return false;
  const int32_t x = series->ScanParams.Word1, y = series->ScanParams.Word2;
  if (nx != MatrixNx || ny != MatrixNy || x >= nx || y >= ny) {
    // A position outside the area (or a series of other steps) has no cell.
    char id[64] = {};
    DialogUt::AppendTargetID(id, group, series, sweep, nullptr);
    NoteLine("Scan position outside the matrix skipped: " + std::string(id));
    return true;
  }
  for (int32_t b = 0; b < count; ++b) {
    (*Matrices)[static_cast<size_t>(b) * nx * ny + static_cast<size_t>(y) * nx + x] = values[b];
  }
  return true;
}

bool ExportSeriesMatrix(GroupRecord* group, SeriesRecord* series, void*) {
  return ForAll::InSeries(group, series, &ExportSweepMatrix, nullptr);
}

}  // namespace

bool ExportSeries2Dim() {
  TreeHandle& h = StimBase::State.DataFile;
  if (h.TargetLevel != 2) {
    ExpBase::ErrorMessage("Please select the Series Level in the Data Tree.", false, true);
    return false;
  }
  const int32_t cursor = Mouse::GetCursorShape();
  if (h.Group == nullptr || h.Series == nullptr || h.Sweep == nullptr || h.Trace == nullptr) return false;
  // The wave files are named in ExpBase::FileName while they are filled;
  // afterwards it names the export file in use again, whose folder the
  // protocol's and the remote exports write into.
  struct ExportFileKept {
    std::string name = ExpBase::FileName;
    ~ExportFileKept() { Strings::AssignStd(ExpBase::FileName, name); }
  } exportFileKept;
  GroupRecord* group = h.Group;
  SeriesRecord* series = h.Series;
  const int32_t lines = Tree::Entries(series);
  ScanRows = h.Trace->DataPoints;
  const double lineStep = LineStep(series) > 0.0 ? LineStep(series) : 1.0;
  if (lines < 4) {
    ExpBase::ErrorMessage("Not enough Scan Lines. At least 4 Scan Lines are required.", false, true);
    return false;
  }
  if (ScanRows <= 0) return false;
  bool ok = false;
  std::map<std::string, std::string> taken;
  for (int32_t i = 1; i <= Tree::Entries(h.Sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(h.Sweep, i));
    ExpBase::RelevantTrace = i;
    if (trace->DataFormat != 2) {
      ExpBase::ErrorMessage("This is not a valid 3D Scan.", false, true);
      Mouse::SetCursorShape(cursor);
      return false;
    }
    // The numbers are those the group and the series were given, which stay
    // with them when records before them are deleted.
    const std::string folder = DataPathBody() + "_" + FilePart(Strings::CStr(series->Label)) + "_" +
                               Integer(group->GroupCount) + "_" + Integer(series->SeriesCount) + "/";
    if (!MakeFolder(folder)) {
      Mouse::SetCursorShape(cursor);
      return false;
    }
    const std::string label = DistinctName(taken, Strings::CStr(trace->Label));
    const std::string file = folder + "Wave" + Integer(i) + "_" + FilePart(Strings::CStr(trace->Label)) + ".ibw";
    if (!FitsPath(file, true)) {
      Mouse::SetCursorShape(cursor);
      return false;
    }
    Strings::AssignStd(ExpBase::FileName, file);
    // The wave is written beside an earlier one of its name and takes its
    // place only once every line is in it.
    ok = IOBytes::ReplaceFile(ExpBase::FileName, nullptr, [&](IOBase::ByteFile& wave) {
      return IgorBinary::Write2DimWaveHeader(lines, ScanRows, IgorBinary::FormatReal32, IgorBinary::FormatReal32,
                                             false, Strings::CStr::Of(label), kMicrometre, Strings::CStr(trace->YUnit),
                                             1e6 * trace->XInterval, 1e6 * lineStep, wave) &&
             ForAll::InSeries(group, series, &DoExportScanLine, &wave);
    });
    if (ok) NoteLine("Igor Wave was written to " + std::string(ExpBase::FileName));
  }
  Mouse::SetCursorShape(cursor);
  return ok;
}

bool ExportMatrix2Dim() {
  TreeHandle& h = StimBase::State.DataFile;
  if (h.TargetLevel != 1) {
    ExpBase::ErrorMessage("Please select the Group Level in the Data Tree.", false, true);
    return false;
  }
  if (h.Group == nullptr || h.Series == nullptr || h.Sweep == nullptr || h.Trace == nullptr) return false;
  GroupRecord* group = h.Group;
  SeriesRecord* series = h.Series;
  int32_t nx = 0, ny = 0;
  if (!MatrixSize(group, series, nx, ny)) return false;
  const std::string folder =
      DataPathBody() + "_" + FilePart(Strings::CStr(group->Label)) + "_" + Integer(group->GroupCount) + "/";
  if (!MakeFolder(folder)) return false;
  std::vector<double> block;
  try {
    block.assign(static_cast<size_t>(16) * nx * ny, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Matrices = &block;
  MatrixNx = nx;
  MatrixNy = ny;
  const bool filled = ForAll::InGroup(group, &ExportSeriesMatrix, nullptr);
  Matrices = nullptr;
  // A walk that stopped (no analysis results, a refused sweep) wrote nothing.
  if (!filled) return false;
  char titles[OnlineRun::NoteColumns][40] = {};
  const int32_t n = OnlineRun::GetNoteResultsDescr(titles);
  std::map<std::string, std::string> taken;
  for (int32_t b = 0; b < n; ++b) {
    const std::string name = DistinctName(taken, Strings::CStr(titles[b], 32));
    char unit[9] = {};
    std::memcpy(unit, titles[b] + 32, 8);
    const std::string whole = folder + "Wave" + Integer(b + 1) + "_" + FilePart(Strings::CStr(titles[b], 32)) + ".ibw";
    if (!FitsPath(whole, false)) {
      NoteLine("WARNING: Export to " + whole + " failed!");
      continue;
    }
    char file[IOBase::PathCapacity] = {};
    Strings::AssignStd(file, whole);
    const bool written = IOBytes::ReplaceFile(file, nullptr, [&](IOBase::ByteFile& wave) {
      return IgorBinary::Write2DimWaveHeader(ny, nx, IgorBinary::FormatReal64, IgorBinary::FormatReal64, false,
                                             Strings::CStr::Of(name), kMicrometre, unit, 1e6 * PointStep(series),
                                             1e6 * LineStep(series), wave) &&
             IgorBinary::Append2DimWave(block.data() + static_cast<size_t>(b) * nx * ny, 1, nx * ny, 8, wave);
    });
    NoteLine(written ? "Igor Wave was written to " + std::string(file)
                     : "WARNING: Export to " + std::string(file) + " failed!");
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ExpASCII::ModuleInit();
  IgorBinary::ModuleInit();
}

}  // namespace ExpIgor
