// MarkerProcs: see MarkerProcs.h.
#include "files/MarkerProcs.h"

#include "base/Decode.h"
#include "base/RealTime.h"
#include "files/MarkerBase.h"
#include "files/MarkerFile.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "config/Setup.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/TermIO.h"

namespace MarkerProcs {

namespace {

// Reads, inserts, changes, searches and lists the time-stamped markers of the open data file.
// Lookups start at Root, which fetches the marker tree from StimBase::State on each call, and go
// on through Marker, which turns the 0-based index into the tree's 1-based child number. AddMarker
// places a new marker by its time, and GetMarkerByTime relies on that ascending order.
// ListToNotebook merges the markers with the series records and sends its lines through Emit.
bool initialized = false;

using MarkerBase::MarkerRecord;

// Null while there is no marker tree, whatever MarkerRoot holds.
void* Root() {
  const TreeHandle& h = StimBase::State.DataFile;
  return h.MarkerTree != nullptr ? h.MarkerRoot : nullptr;
}

MarkerRecord* Marker(int32_t index) {
  return static_cast<MarkerRecord*>(Tree::Get(Root(), index + 1));
}

double T(int32_t index) { return DoGetMarkerTime(index); }

// Expects index to be inside the span already and walks back over neighbours not before from. With
// times 1, 4, 4, 6, from 3 and index 3, it ends at 1.
void FindFirstMarkerInTimespan(double from, int32_t& index) {
  while (index > 0 && T(index - 1) >= from) --index;
}

void Emit(BufferText::TextBuffer buffer, Strings::CStr line) {
  if (buffer != nullptr) {
    BufferText::Append(buffer, line);
  } else {
    TermIO::WriteLine(line);
  }
}

void WriteSeries(BufferText::TextBuffer buffer, SeriesRecord* series) {
  char line[256] = {};
  RealTime::ToDate(series->Time, line, true, true);
  Strings::Concat(line, " series[");
  DialogUt::AppendTargetID(line, static_cast<GroupRecord*>(Tree::GetParent(series)), series, nullptr, nullptr);
  Strings::Concat(line, "] ");
  Strings::Concat(line, series->Label);
  if (series->Comment[0] != 0) {
    Strings::Concat(line, ", \"");
    Strings::Concat(line, series->Comment);
    Strings::Concat(line, "\"");
  }
  Emit(buffer, line);
}

}  // namespace

int32_t GetEntries() { return Tree::Entries(Root()); }

// A missing marker gives the same 0.0 as a marker at time zero, so the loops here check the index
// range before they ask for a time.
double DoGetMarkerTime(int32_t index) {
  const MarkerRecord* m = Marker(index);
  return m != nullptr ? m->Time : 0.0;
}

double GetMarkerTime(int32_t index) { return DoGetMarkerTime(index); }

bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index,
               Strings::Str errorText) {
  const TreeHandle& h = StimBase::State.DataFile;
  if (!h.DataFileRec.isOpen) {
    Strings::Assign(errorText, "Markers: adding failed, no file open");
    return false;
  }
  if (!h.Writable) {
    Strings::Assign(errorText, "Markers: adding failed, file is read-only");
    return false;
  }
  if (h.MarkerTree == nullptr || h.MarkerRoot == nullptr) {
    Strings::Assign(errorText, "Markers: tree is NIL");
    return false;
  }
  // Scans back from the end, past the markers later than the new one. For times 1, 2, 2, 3 and a
  // new 2, after falls from 4 to 3, so the marker gets index 3, behind its equals.
  int32_t after = GetEntries();
  while (after > 0 && T(after - 1) > time) --after;
  auto* m = static_cast<MarkerRecord*>(Tree::Insert(h.MarkerTree, h.MarkerRoot, after + 1));
  if (m == nullptr) {
    Strings::Assign(errorText, "Markers: error adding marker");
    return false;
  }
  index = after;
  m->Kind = kind;
  m->Value = value;
  m->Time = time;
  Strings::Text<80> cut;
  Strings::Assign(cut, text);
  Strings::Assign(m->Text, cut);
  if (Setup::Settings.WriteEvents) {
    char line[80] = {};
    Strings::Assign(line, "         mark-");
    // Kinds are printed from 1: kind 0 appears as mark-1. The sum is an int, so kind 255 prints
    // 256 and does not wrap.
    Decode::Integer(kind + 1, line, 0);
    Strings::Concat(line, " ");
    Decode::Integer(value, line, 0);
    Strings::Concat(line, " (");
    char date[64] = {};
    RealTime::ToDate(time, date, true, true);
    Strings::Concat(line, date);
    Strings::Concat(line, "): ");
    Strings::Concat(line, m->Text);
    TermIO::WriteLine(line);
  }
  return true;
}

void DeleteMarker(int32_t index) {
  void* m = Marker(index);
  if (m != nullptr) Tree::Delete(StimBase::State.DataFile.MarkerTree, m);
}

bool GetMarkerInfo(int32_t index, double& time, int32_t& value, uint8_t& kind, Strings::Str text) {
  const MarkerRecord* m = Marker(index);
  // The out parameters keep their old values when there is no such marker.
  if (m == nullptr) return false;
  time = m->Time;
  value = m->Value;
  kind = m->Kind;
  Strings::Assign(text, m->Text);
  return true;
}

bool SetMarkerInfo(int32_t index, double time, int32_t value, uint8_t kind, Strings::CStr text) {
  MarkerRecord* m = Marker(index);
  if (m == nullptr) return false;
  // GetMarkerByTime and AddMarker count on ascending times, so a new time should stay between
  // those of the neighbours.
  m->Time = time;
  m->Value = value;
  m->Kind = kind;
  Strings::Text<80> cut;
  Strings::Assign(cut, text);
  Strings::Assign(m->Text, cut);
  return true;
}

bool GetMarkerByTime(double from, double to, bool next, bool fallback, int32_t& index) {
  const int32_t n = GetEntries();
  if (Root() == nullptr || n == 0) return false;
  if (next) {
    // The hint is put back when the marker after it is outside the span. Since index must reach at
    // least 1, a hint of -1 finds nothing here.
    ++index;
    if (index >= 1 && index < n && from <= T(index) && T(index) <= to) return true;
    --index;
    return false;
  }
  if (index < 0 || index >= n) index = n / 2;
  if (T(index) >= from) {
    if (T(index) <= to) {
      FindFirstMarkerInTimespan(from, index);
      return true;
    }
    // The hint lies behind the span, so go back in strides of at least 2. If marker 0 is still
    // later than to, no marker precedes the span, and the result is FALSE even with fallback.
    const int32_t step = std::max(2, (n - index) / 4);
    for (;;) {
      index = std::max(0, index - step);
      if (T(index) < from) break;  // continue forwards from here
      if (T(index) <= to) {
        FindFirstMarkerInTimespan(from, index);
        return true;
      }
      if (index == 0) return false;
    }
  }
  // From here on index stands before the span, and a stride that overshoots is undone and repeated
  // in steps of 1. With 20 markers at 0, 10, 20 and so on, hint 0 and span 92 to 98, the stride is
  // 5: 50, then 100 is too late, back to 50, then single steps to 90 and 100. Index returns to 9,
  // the last marker before the span, and fallback decides the result.
  int32_t step = n - index >= 8 ? (n - index) / 4 : 2;
  for (;;) {
    index += step;
    if (index >= n) {
      if (step == 1) {
        index = n - 1;
        return fallback;
      }
      index -= step;
      step = 1;
      continue;
    }
    if (T(index) < from) continue;
    if (T(index) <= to) {
      FindFirstMarkerInTimespan(from, index);
      return true;
    }
    index -= step;
    if (step == 1) return fallback;
    step = 1;
  }
}

bool GetMarkerText(int32_t index, Strings::Str text) {
  Strings::Clear(text);
  const MarkerRecord* m = Marker(index);
  if (m == nullptr) return false;
  RealTime::ToDate(m->Time, text, true, true);
  Strings::Concat(text, " marker[");
  Decode::Integer(m->Value, text, 0);
  Strings::Concat(text, "] ");
  Strings::Concat(text, m->Text);
  return true;
}

void ListToNotebook(BufferText::TextBuffer buffer, bool markersOnly) {
  if (Root() == nullptr) return;
  const int32_t n = GetEntries();
  const TreeHandle& h = StimBase::State.DataFile;
  void* s = h.ViveroRoot != nullptr ? Tree::SearchFirst(h.ViveroRoot, 2) : nullptr;
  if (s != nullptr && Tree::GetLevel(s) != 2) s = nullptr;
  if (buffer != nullptr) {
    if (n <= 0 && markersOnly) return;
    // The separating empty line belongs to the Notebook: the copied
    // listing begins with its first line.
    TermIO::WriteLn();
  } else {
    TermIO::WriteLn();
    if (n <= 0) {
      TermIO::WriteLine("There are no markers.");
      if (markersOnly) return;
    }
    if (markersOnly) {
      char line[64] = "Number of markers = ";
      Decode::Integer(n, line, 0);
      TermIO::WriteLine(line);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!markersOnly) {
      // A series goes before a marker only when strictly earlier; at equal times the marker comes
      // first. s keeps its place between markers, so the rest is left for the loop after the last
      // one.
      while (s != nullptr && static_cast<SeriesRecord*>(s)->Time < T(i)) {
        WriteSeries(buffer, static_cast<SeriesRecord*>(s));
        s = Tree::NextSister(s);
      }
    }
    char line[256] = {};
    (void)GetMarkerText(i, line);  // i is a marker's index: its text is there
    Emit(buffer, line);
  }
  if (!markersOnly) {
    while (s != nullptr) {
      WriteSeries(buffer, static_cast<SeriesRecord*>(s));
      s = Tree::NextSister(s);
    }
  }
}

void FillDefaultRoot(void* root) {
  if (root != nullptr) static_cast<MarkerBase::MarkerRootRecord*>(root)->Version = 1;
}

void TestTimeConversion(double /*time*/) {}

void ModuleInit() {
  if (initialized) return;
  // Set before the calls below, so a call coming back here during start-up returns at once.
  initialized = true;
  Tree::ModuleInit();
  TermIO::ModuleInit();
  BufferText::ModuleInit();
  MarkerFile::ModuleInit();
}

}  // namespace MarkerProcs
