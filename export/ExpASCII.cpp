// ExpASCII: see ExpASCII.h.
#include "export/ExpASCII.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "export/base/ExpBase.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "export/OnlineExport.h"
#include "hooks/PhotometryCalls.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace ExpASCII {

namespace {

Setup::SettingsRecord& Set() { return Setup::Settings; }
Strings::CStr Sep() { return Strings::CStr(Setup::Settings.ASCIISeparator); }

// The lines queued; the turning cursor reads the clock: once every 512
// lines is often enough for its once-a-tick step and keeps the clock out of
// every line.
uint32_t linesQueued = 0;
void TurnCursor() {
  if (linesQueued++ % 512 == 0) Mouse::SetWaitOrWatchCursor();
}

// Queues a line of text and the line end.
void AddLine(const char* text, int32_t length) {
  TurnCursor();
  if (!ExpBase::WritingOK) return;
  char end[4] = {};
  int32_t n = 0;
  IOBase::LineEndMode_To_LineEndChars(end, n);
  // a failed write clears ExpBase::WritingOK, which the writer checks when it closes the file
  if (ExpBase::QueueText(std::string_view(text, static_cast<size_t>(length)))) (void)ExpBase::QueueBytes(end, n);
}

void Blanks(int32_t n) {
  for (int32_t i = 0; i < n; ++i) ExpBase::AppendWork(" ");
}

// A 16-character number field of the work line.
void NumberField(double v) {
  if (Set().ScientUnits) {
    Decode::Scientific(v, ExpBase::Work, 16);
  } else {
    Decode::Engineering(v, ExpBase::Work, 16);
  }
}

// A title padded with blanks to 16 characters (longer titles stay whole).
void PaddedTitle(const std::string& title) {
  ExpBase::AppendWork(title);
  Blanks(16 - static_cast<int32_t>(title.size()));
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string WithUnit(const char* text, const char* unit) {
  std::string t = text;
  if (unit[0] != 0) t += std::string("[") + unit + "]";
  return t;
}

// Every child trace of the sweep, in child order.
std::vector<TraceRecord*> Traces(SweepRecord* sweep) {
  std::vector<TraceRecord*> out;
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) out.push_back(static_cast<TraceRecord*>(Tree::Get(sweep, i)));
  return out;
}

void TargetId(void* node, Strings::Str text) { TreeTools::AppendLabel(node, text); }

void ConcatTraceHeader(SweepRecord* sweep, TraceRecord* trace) {
  ExpBase::AppendWork(Strings::View(Sep()));
  const std::string xUnit = Strings::ToStd(Strings::CStr(trace->XUnit));
  if (Display::IsParametricXTrace(trace) || (xUnit != "s" && xUnit != "m" && xUnit != "Hz")) {
    PaddedTitle(Quoted(WithUnit("X-Axis", trace->XUnit)));
  } else if (xUnit == "s") {
    PaddedTitle("\"Time[s]\"");
  } else if (xUnit == "m") {
    PaddedTitle("\"Distance[m]\"");
  } else {
    PaddedTitle("\"Frequency[Hz]\"");
  }
  ExpBase::AppendWork(Strings::View(Sep()));
  char label[33] = {};
  Strings::Assign(label, Strings::CStr(trace->Label));
  PaddedTitle(Quoted(WithUnit(label, trace->YUnit)));
  (void)sweep;
}

void ConcatBufferHeaders(SweepRecord* sweep) {
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    if (!TraceBuffer::Visible(TraceBuffer::Index(b))) continue;
    TraceRecord* t = TraceBuffer::Trace(b);
    if (t != nullptr) {
      // The buffers' data fields carry no stimulus: neither does their title.
      ConcatTraceHeader(sweep, t);
    } else {
      ExpBase::AppendWork(Strings::View(Sep()));
      PaddedTitle("\"Time[s]\"");
      ExpBase::AppendWork(Strings::View(Sep()));
      ExpBase::AppendWork("\"data\"");
    }
  }
}

void TitleBlock(SweepRecord* sweep, TraceRecord* trace) {
  ConcatTraceHeader(sweep, trace);
  if (Set().ExportStimulus) {
    ExpBase::AppendWork(Strings::View(Sep()));
    ExpBase::AppendWork("\"Stimulus\"      ");
  }
}

void AppendDateTimeInfo(SeriesRecord* series, SweepRecord* sweep, TraceRecord* firstTrace) {
  double tod = RealTime::SecSinceMidnight(sweep->Time);
  if (firstTrace != nullptr && !ExpBase::UsesXStart(firstTrace)) tod += firstTrace->XStart;
  ExpBase::AppendWork(Strings::View(Sep()));
  NumberField(tod);
  char text[32] = {};
  RealTime::ToTime(sweep->Time, text, true);
  ExpBase::AppendWork(Strings::View(Sep()));
  ExpBase::AppendWork(Strings::View(Strings::CStr(text)));
  char date[32] = {};
  RealTime::ToDate(series->Time, date, true, true);
  ExpBase::AppendWork(Strings::View(Sep()));
  ExpBase::AppendWork(Strings::View(Strings::CStr(date)));
  if (series->UserName[0] != 0 || StimBase::State.GlpMode) {
    ExpBase::AppendWork(Strings::View(Sep()));
    ExpBase::AppendWork(Quoted(Strings::ToStd(Strings::CStr(series->UserName))));
  }
}

void SeriesLine(GroupRecord* group, SeriesRecord* series) {
  (void)group;
  ExpBase::ClearWork();
  char id[64] = "Series_";
  TargetId(series, id);
  ExpBase::AppendWork(Strings::View(Strings::CStr(id)));
  AddWork();
}

void WriteHeader(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, bool newSeries) {
  if (!Set().ASCIIHeaders) return;
  if (newSeries) SeriesLine(group, series);
  ExpBase::ClearWork();
  char id[64] = {};
  Strings::Assign(id, trace != nullptr ? "Trace_" : "Sweep_");
  TargetId(trace != nullptr ? static_cast<void*>(trace) : static_cast<void*>(sweep), id);
  ExpBase::AppendWork(Strings::View(Strings::CStr(id)));
  std::vector<TraceRecord*> traces = Traces(sweep);
  AppendDateTimeInfo(series, sweep, traces.empty() ? nullptr : traces.front());
  AddWork();
  if (series->Comment[0] != 0) {
    ExpBase::ClearWork();
    ExpBase::AppendWork(Quoted(Strings::ToStd(Strings::CStr(series->Comment))));
    AddWork();
  }
  ExpBase::ClearWork();
  ExpBase::AppendWork("\"Index\"");
  if (trace != nullptr) {
    TitleBlock(sweep, trace);
  } else {
    for (TraceRecord* t : traces) {
      if (ShowTrace(t)) TitleBlock(sweep, t);
    }
  }
  ConcatBufferHeaders(sweep);
  AddWork();
}

void WriteSeriesHeader(GroupRecord* group, SeriesRecord* series) {
  if (Set().ASCIIHeaders && !Set().ExportSweep) SeriesLine(group, series);
}

// One exported trace on the current page.
struct Column {
  SeriesRecord* series;
  SweepRecord* sweep;
  TraceRecord* trace;
  float* samples = nullptr;
  const float* x = nullptr;  // the X trace's samples of a parametric plot
  int32_t first = 0;
  int32_t count = 0;
  double t0 = 0.0;  // the time of the page's first sample
  int32_t firstIndex = 0;  // its sample index within the sweep
};

// Whether the current page holds samples of the trace (a page past its end
// holds none).
bool PageHoldsSamples(const SeriesRecord* series, const TraceRecord* trace) {
  int32_t first = 0;
  int32_t end = 0;
  return Display::PageSamples(series, trace, first, end) && first < trace->DataPoints;
}

// The column's samples of the current page. FALSE when the page holds
// samples of the trace but they (or a parametric plot's X samples) are not
// at hand: a read that failed, which must not end the column unseen.
bool LoadColumn(Column& c) {
  c.samples = nullptr;
  c.x = nullptr;
  c.first = c.count = 0;
  if (!GetDataOffsets(c.series, c.sweep, c.trace, c.samples, c.first, c.count)) {
    c.count = 0;
    return !PageHoldsSamples(c.series, c.trace);
  }
  c.firstIndex = c.trace->DataFirst + c.first;
  c.t0 = FirstSampleTime(c.series, c.sweep, c.trace, c.first);
  if (Display::IsParametricYTrace(c.trace)) {
    int32_t n = 0;
    c.x = Display::GetParametricXTraceData(c.series, c.sweep, c.trace, n);
    if (c.x == nullptr) {
      // A plot without its X trace has no column to give; one whose X
      // samples could not be read fails.
      c.count = 0;
      return Display::GetParametricXTrace(c.sweep, c.trace) == nullptr || !PageHoldsSamples(c.series, c.trace);
    }
    c.count = std::max(std::min(c.count, n - c.first), 0);
  }
  return true;
}

// How the data lines of a sweep are written, read once for all of them:
// the separator, the line end and the number form. Lines of ASCII only
// (scientific numbers, an ASCII separator) are their own UTF-8 and are
// formatted straight into the output queue; the others go through AddLine
// and its conversion.
struct LineForm {
  char sep[sizeof(Setup::SettingsRecord::ASCIISeparator)] = {};
  int32_t sepLength = 0;
  char end[4] = {};
  int32_t endLength = 0;
  bool scientific = false;
  bool direct = false;
  LineForm() {
    const Strings::CStr s = Sep();
    sepLength = Strings::Length(s);
    std::memcpy(sep, s.p, static_cast<size_t>(sepLength));
    IOBase::LineEndMode_To_LineEndChars(end, endLength);
    scientific = Set().ScientUnits;
    direct = scientific && std::all_of(sep, sep + sepLength, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
};

// A data line written in one pass: each field goes to the end of the line
// whose length is kept, instead of being appended to the work line behind a
// search for its end. The line keeps what the work line would (its first
// WorkCapacity - 1 characters).
class DataLine {
 public:
  // A new line, the index field first; in the output queue itself when the
  // form allows it (and the queue has room: else, after a failed write,
  // in the line's own text, which Queue then drops).
  DataLine(const LineForm& form, int32_t index) : form_(form) {
    if (form.direct) {
      char* room = ExpBase::QueueRoom(kKept + Decode::ScientificRoom + 4);
      if (room != nullptr) {
        text_ = room;
        inQueue_ = true;
      }
    }
    if (index >= 0 && index < 10000000) {
      // Decode::Integer's field of 7 places, right-aligned.
      char* p = text_ + 7;
      uint32_t v = static_cast<uint32_t>(index);
      do {
        *--p = static_cast<char>('0' + v % 10u);
        v /= 10u;
      } while (v != 0);
      while (p > text_) *--p = ' ';
      used_ = 7;
    } else {
      char field[32] = {};
      Decode::Integer(index, field, 7);
      Put(field, static_cast<int32_t>(std::strlen(field)));
    }
  }
  DataLine(const DataLine&) = delete;
  DataLine& operator=(const DataLine&) = delete;
  void Separator() { PutShort<sizeof form_.sep>(form_.sep, form_.sepLength); }
  void Blanks16() { PutShort<16>("                ", 16); }
  // A number field of 16 places formatted beforehand (ColumnFields).
  void Field16(const char* field) { PutShort<16>(field, 16); }
  // A column's separator, time field, separator and sample field, the two
  // fields of 16 places formatted beforehand: read first and written at a
  // position kept in a register (a length in memory would be read back
  // after every byte written, which may alias it).
  void FieldPair(const char* time, const char* sample) {
    const int32_t n = form_.sepLength;
    const int32_t used = used_;
    if (used + 2 * (n + 16) > kKept) {  // cut within: one at a time
      Separator();
      Field16(time);
      Separator();
      Field16(sample);
      return;
    }
    char sep[sizeof form_.sep];
    char t[16];
    char v[16];
    std::memcpy(sep, form_.sep, sizeof sep);
    std::memcpy(t, time, 16);
    std::memcpy(v, sample, 16);
    char* p = text_ + used;
    std::memcpy(p, sep, sizeof sep);  // the room behind the kept characters takes the rest
    p += n;
    std::memcpy(p, t, 16);
    p += 16;
    std::memcpy(p, sep, sizeof sep);
    p += n;
    std::memcpy(p, v, 16);
    used_ = used + 2 * (n + 16);
  }
  // A 16-character number field. The columns of traces sampled alike hold
  // the same times, one sample field apart: a value among the line's last
  // two distinct fields is copied, not formatted again.
  void Number(double v) {
    if (form_.scientific) {
      uint64_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      for (int32_t k = 0; k < 2; ++k) {
        if (kept_[k].length > 0 && kept_[k].bits == bits) {
          if (kept_[k].length <= 32) {
            PutShort<32>(text_ + kept_[k].at, kept_[k].length);
          } else {
            Put(text_ + kept_[k].at, kept_[k].length);
          }
          recent_ = k;
          return;
        }
      }
      const int32_t at = used_;
      used_ += Decode::ScientificField(v, text_ + used_, 16);
      Field& f = kept_[1 - recent_];
      recent_ = 1 - recent_;
      f.bits = bits;
      f.at = at;
      f.length = used_ - at;
      if (used_ > kKept) {
        used_ = kKept;
        f.length = 0;  // cut: not whole on the line
      }
    } else {
      char field[Decode::ScientificRoom] = {};
      Decode::Engineering(v, field, 16);
      Put(field, static_cast<int32_t>(std::strlen(field)));
    }
  }
  // The line and its end queued (unless a write failed).
  void Queue() {
    if (!inQueue_) {
      AddLine(text_, used_);
      return;
    }
    TurnCursor();
    if (!ExpBase::WritingOK) return;
    char end[sizeof form_.end];  // a copy of fixed size: no call; the queue's room takes it
    std::memcpy(end, form_.end, sizeof end);
    std::memcpy(text_ + used_, end, sizeof end);
    ExpBase::QueueWritten(used_ + form_.endLength);
  }

 private:
  static constexpr int32_t kKept = ExpBase::WorkCapacity - 1;
  void Put(const char* p, int32_t n) {
    const int32_t room = kKept - used_;
    const int32_t m = n < room ? n : room;
    std::memcpy(text_ + used_, p, static_cast<size_t>(m));
    used_ += m;
  }
  // Put for n <= kMax bytes, p readable for kMax: kMax bytes copied (the
  // room behind the kept characters takes them), n of them counted. A copy
  // of fixed size needs no call.
  template <size_t kMax>
  void PutShort(const char* p, int32_t n) {
    static_assert(kMax <= static_cast<size_t>(Decode::ScientificRoom));
    char bytes[kMax];
    std::memcpy(bytes, p, kMax);  // p may lie within the copy's target
    std::memcpy(text_ + used_, bytes, kMax);
    const int32_t room = kKept - used_;
    used_ += n < room ? n : room;
  }
  const LineForm& form_;
  // Room behind the kept characters for one whole number field (and, in
  // the queue, the line end).
  char own_[kKept + Decode::ScientificRoom];
  char* text_ = own_;
  bool inQueue_ = false;
  int32_t used_ = 0;
  // The last two distinct number fields kept whole: the value's bits, where
  // the field starts and its length (0: none).
  struct Field {
    uint64_t bits = 0;
    int32_t at = 0;
    int32_t length = 0;
  };
  Field kept_[2];
  int32_t recent_ = 0;  // the one used last
};

// The time of a column's sample at page offset j.
double TimeAt(const Column& c, int32_t j) {
  return c.x != nullptr ? static_cast<double>(c.x[c.first + j]) : c.t0 + c.trace->XInterval * j;
}

// The scientific time and sample fields of a column for a stretch of
// lines, formatted at once (Decode::ScientificFields16, the bytes
// DataLine::Number writes) instead of one number at a time. The times of
// a column sampled as the one before it are that column's fields. Cleared
// whenever the columns take a new page.
class ColumnFields {
 public:
  // The fields for offset j (FALSE: the line form is not scientific, or
  // the column has no sample there).
  bool Hold(const Column& c, int32_t j, const ColumnFields* before) {
    if (!scientific_ || j >= c.count) return false;
    if (j < from_ || j >= from_ + lines_) Fill(c, j, before);
    return true;
  }
  // The fields at offset j, after Hold: the time's is null when its field
  // is longer than 16 places.
  const char* Time(int32_t j) const { return j - from_ < timesHeld_ ? times_ + 16 * (j - from_) : nullptr; }
  const char* Sample(int32_t j) const { return samples_ + 16 * (j - from_); }
  // The lines from offset j on (after Hold) whose time and sample fields
  // are both held.
  int32_t HeldFrom(int32_t j) const { return from_ + std::min(timesHeld_, lines_) - j; }
  void Clear() { lines_ = 0; }
  explicit ColumnFields(bool scientific) : scientific_(scientific) {}

 private:
  static constexpr int32_t kLines = 512;
  void Fill(const Column& c, int32_t from, const ColumnFields* before) {
    from_ = from;
    lines_ = std::min(kLines, c.count - from);
    for (int32_t k = 0; k < lines_; ++k) values_[k] = TimeAt(c, from + k);
    if (before != nullptr && before->from_ == from && before->lines_ >= lines_ &&
        std::memcmp(before->values_, values_, sizeof(double) * static_cast<size_t>(lines_)) == 0) {
      times_ = before->times_;
      timesHeld_ = std::min(before->timesHeld_, lines_);
    } else {
      times_ = ownTimes_;
      timesHeld_ = Decode::ScientificFields16(values_, lines_, ownTimes_, 16);
    }
    Decode::ScientificFields16(c.samples + c.first + from, lines_, samples_, 16);
  }
  bool scientific_ = false;
  int32_t from_ = 0;
  int32_t lines_ = 0;
  int32_t timesHeld_ = 0;
  const char* times_ = nullptr;
  double values_[kLines];
  char ownTimes_[16 * kLines];
  char samples_[16 * kLines];
};

// The field group of a column at page offset j; FALSE when it has no sample
// there. The number fields from `fields` (its column's, `before` the
// previous column's) when it holds them.
bool AppendData(DataLine& line, const Column& c, int32_t j, ColumnFields& fields, const ColumnFields* before) {
  const bool has = j < c.count;
  const bool stimulus = Set().ExportStimulus;
  if (!has) {
    for (int32_t f = 0; f < (stimulus ? 3 : 2); ++f) {
      line.Separator();
      line.Blanks16();
    }
    return false;
  }
  const bool held = fields.Hold(c, j, before);
  const char* time = held ? fields.Time(j) : nullptr;
  if (time != nullptr) {
    line.FieldPair(time, fields.Sample(j));
  } else {
    line.Separator();
    line.Number(TimeAt(c, j));
    line.Separator();
    if (held) {
      line.Field16(fields.Sample(j));
    } else {
      line.Number(static_cast<double>(c.samples[c.first + j]));
    }
  }
  if (stimulus) {
    line.Separator();
    line.Number(StimulusAt(c.sweep, c.trace, c.firstIndex + j));
  }
  return true;
}

// Data lines from page offset j (index i) on, written a block at a time
// straight into the output queue while each is a plain line: ASCII alone,
// every column with a sample and its two fields held (ColumnFields), no
// stimulus or trace-buffer fields (`plain`), an index of 7 places and no
// cut. The bytes DataLine writes; the line's position kept in a register
// and the index counted up in its text. The count of lines written (0:
// line j is not such a line, or the queue has no room).
int32_t WriteHeldLines(const LineForm& form, const Column* columns, ColumnFields* fields, size_t count, bool plain,
                       int32_t i, int32_t j) {
  constexpr int32_t kKept = ExpBase::WorkCapacity - 1;
  constexpr int32_t kBlock = 1 << 16;
  if (!form.direct || !plain || count == 0 || !ExpBase::WritingOK || i < 0 || i >= 9999999) return 0;
  const int32_t n = form.sepLength;
  const int32_t length = 7 + static_cast<int32_t>(count) * 2 * (n + 16);
  if (length > kKept) return 0;
  const int32_t line = length + form.endLength;
  int32_t m = std::min(kBlock / line, 9999999 - i);  // the last index still of 7 places
  for (size_t k = 0; k < count; ++k) {
    if (j >= columns[k].count) return 0;
  }
  constexpr size_t kColumns = 64;
  if (count > kColumns) return 0;
  const char* time[kColumns];
  const char* sample[kColumns];
  for (size_t k = 0; k < count; ++k) {
    if (!fields[k].Hold(columns[k], j, k > 0 ? &fields[k - 1] : nullptr)) return 0;
    m = std::min(m, fields[k].HeldFrom(j));
    if (fields[k].Time(j) == nullptr) return 0;
    time[k] = fields[k].Time(j);
    sample[k] = fields[k].Sample(j);
  }
  if (m <= 0) return 0;
  char* const room = ExpBase::QueueRoom(m * line + 8);  // and room for the fixed-size copies' ends
  if (room == nullptr) return 0;
  char index[8] = "       ";  // Decode::Integer's field of 7 places, right-aligned
  {
    char* p = index + 7;
    uint32_t v = static_cast<uint32_t>(i);
    do {
      *--p = static_cast<char>('0' + v % 10u);
      v /= 10u;
    } while (v != 0);
  }
  char sep[sizeof form.sep];
  char end[sizeof form.end];
  std::memcpy(sep, form.sep, sizeof sep);
  std::memcpy(end, form.end, sizeof end);
  char* p = room;
  for (int32_t l = 0; l < m; ++l) {
    TurnCursor();
    std::memcpy(p, index, 8);
    p += 7;
    for (size_t k = 0; k < count; ++k) {
      char t[16];
      char v[16];
      std::memcpy(t, time[k] + 16 * l, 16);
      std::memcpy(v, sample[k] + 16 * l, 16);
      std::memcpy(p, sep, sizeof sep);
      p += n;
      std::memcpy(p, t, 16);
      p += 16;
      std::memcpy(p, sep, sizeof sep);
      p += n;
      std::memcpy(p, v, 16);
      p += 16;
    }
    std::memcpy(p, end, sizeof end);
    p += form.endLength;
    // The next index: the last digit counted up, nines carried.
    int32_t d = 6;
    while (index[d] == '9') index[d--] = '0';
    index[d] = index[d] == ' ' ? '1' : static_cast<char>(index[d] + 1);
  }
  ExpBase::QueueWritten(static_cast<int32_t>(p - room));
  return m;
}

// The trace buffers shown, whose fields end every data line: looked up
// once per page, not for every line.
struct ShownBuffers {
  int32_t b[TraceBuffer::Count] = {};
  int32_t count = 0;
  ShownBuffers() {
    for (int32_t k = 0; k < TraceBuffer::Count; ++k) {
      if (TraceBuffer::Visible(TraceBuffer::Index(k))) b[count++] = k;
    }
  }
};

void AppendTBuffer(DataLine& line, const ShownBuffers& shown, int32_t j) {
  for (int32_t k = 0; k < shown.count; ++k) {
    const int32_t b = shown.b[k];
    double time = 0.0;
    const double v = TraceBuffer::Value(b, j, time);
    line.Separator();
    line.Number(time);
    line.Separator();
    line.Number(v);
  }
}

bool WriteSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  Mouse::SetWaitOrWatchCursor();
  if (StimBase::State.OnlyMarked && !Tree::GetMark(sweep)) {
    return ExpBase::WritingOK;
  }
  if (!SweepReadable(sweep)) return ExpBase::WritingOK;
  SetStartPage(sweep, nullptr);
  if (!TreeProcs::ReplaySweep(group, series, sweep)) return false;
  if (!Set().ExportSweep) return ExpBase::WritingOK;
  std::vector<Column> columns;
  for (TraceRecord* t : Traces(sweep)) {
    if (ShowTrace(t)) columns.push_back(Column{series, sweep, t});
  }
  if (columns.empty()) return ExpBase::WritingOK;
  WriteHeader(group, series, sweep, nullptr, ExpBase::NewSeries);
  for (Column& c : columns) {
    if (!LoadColumn(c)) return false;
  }
  PlaceTraceBuffers(series);
  ShownBuffers shown;
  const LineForm form;
  std::vector<ColumnFields> fields;
  fields.reserve(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) fields.emplace_back(form.scientific);
  int32_t i = 0;
  int32_t j = 0;
  for (;;) {
    const int32_t held = WriteHeldLines(form, columns.data(), fields.data(), columns.size(),
                                        !Set().ExportStimulus && shown.count == 0, i, j);
    if (held > 0) {
      i += held;
      j += held;
      continue;
    }
    DataLine line(form, i);
    bool any = false;
    for (size_t k = 0; k < columns.size(); ++k) {
      any = AppendData(line, columns[k], j, fields[k], k > 0 ? &fields[k - 1] : nullptr) || any;
    }
    if (any) {
      AppendTBuffer(line, shown, j);
      line.Queue();
      ++i;
      ++j;
      continue;
    }
    // The next page is drawn as the oscilloscope shows it, which reads its
    // window into the display buffers; the columns then take it from there.
    if (!ExpBase::WritingOK || !SetNextPage(sweep, nullptr) ||
        !Display::Sweep(group, series, sweep, true, false, false)) {
      break;
    }
    for (Column& c : columns) {
      if (!LoadColumn(c)) return false;
    }
    for (ColumnFields& f : fields) f.Clear();
    PlaceTraceBuffers(series);
    shown = ShownBuffers();
    j = 0;
  }
  if (Set().ASCIIHeaders) AddEmptyLine();
  ExpBase::NewSeries = false;
  return ExpBase::WritingOK;
}

bool WriteTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  SetStartPage(sweep, trace);
  if (!Display::LoadTrace(series, sweep, trace, true)) return false;
  WriteHeader(group, series, sweep, trace, false);
  Column c{series, sweep, trace};
  if (!LoadColumn(c)) return false;
  PlaceTraceBuffers(series);
  ShownBuffers shown;
  const LineForm form;
  ColumnFields fields(form.scientific);
  int32_t i = 0;
  int32_t j = 0;
  for (;;) {
    const int32_t held = WriteHeldLines(form, &c, &fields, 1, !Set().ExportStimulus && shown.count == 0, i, j);
    if (held > 0) {
      i += held;
      j += held;
      continue;
    }
    DataLine line(form, i);
    if (AppendData(line, c, j, fields, nullptr)) {
      AppendTBuffer(line, shown, j);
      line.Queue();
      ++i;
      ++j;
      continue;
    }
    if (!ExpBase::WritingOK || !SetNextPage(sweep, trace)) break;
    // The next page holds samples of the trace: a failed read fails the
    // export instead of ending the trace there.
    if (!Display::LoadTrace(series, sweep, trace, true) || !LoadColumn(c)) return false;
    fields.Clear();
    PlaceTraceBuffers(series);
    shown = ShownBuffers();
    j = 0;
    if (RunControl::Aborted()) return false;
  }
  return ExpBase::WritingOK;
}

bool WriteOneSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  if (StimBase::State.OnlyMarked && !Tree::GetMark(series)) return true;
  if (!WriteSweep(group, series, sweep, nullptr)) return false;
  if (Set().ExportOnline != 0 && OnlineExport::ParametricPlotToExport()) return OnlineExport::Export(series, 0);
  return true;
}

bool WriteSeries(GroupRecord* group, SeriesRecord* series, void*) {
  ExpBase::NewSeries = true;
  ExpBase::NotebookLines = 0;
  TreeProcs::MoveSelection(group, series, 2);
  bool ok = ForAll::InSeries(group, series, &WriteSweep, nullptr);
  const int32_t last = TermWindow::GetLength();
  const int32_t first = std::max(last - ExpBase::NotebookLines + 1, 1);
  if (ok && Set().ExportOnline == 2 && ExpBase::NotebookLines > 0 && first <= last) {
    // The analysis lines of this series, as the Notebook holds them.
    WriteSeriesHeader(group, series);
    if (ExpBase::FlushOutput() && TermWindow::StoreRange(ExpBase::IOHandle, first, last)) {
      if (Set().ASCIIHeaders) AddEmptyLine();
    } else {
      ok = false;
    }
  } else if (ok && OnlineExport::ExportOnline(series, 1)) {
    WriteSeriesHeader(group, series);
    ok = OnlineExport::Export(series, 1);
    if (ok && Set().ASCIIHeaders) AddEmptyLine();
  }
  return ok && ExpBase::WritingOK;
}

bool WriteGroup(GroupRecord* group, void*) {
  TreeProcs::MoveSelection(StimBase::State.DataFile.ViveroRoot, group, 1);
  return ForAll::InGroup(group, &WriteSeries, nullptr);
}

// TRUE when name ends in extension, letters compared without case.
bool EndsWith(std::string_view name, std::string_view extension) {
  if (extension.size() > name.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

bool SelectFile(Strings::CStr prompt, Strings::CStr extension) {
  // The caller's name is used once: whatever the outcome, the next export
  // names its file after the data file again.
  const bool named = ExpBase::IsProtExport && ExpBase::FileName[0] != 0;
  ExpBase::IsProtExport = false;
  const std::string_view ext = Strings::View(extension);
  std::string path;
  if (named) {
    // A name the caller gave is kept whole, dots and all: a name made from
    // a data file "Cell.2" and a target id ("Cell.2_1_1_1") has no
    // extension to cut (cut at its dot, the exports of every target would
    // be the one file "Cell.asc"). The writer's extension is added unless
    // the name ends in it.
    path = Strings::ToStd(Strings::CStr(ExpBase::FileName));
    if (!EndsWith(path, ext)) path += ext;
  } else {
    char withExtension[256] = {};
    FileIO::WithExtension(Strings::CStr(StimBase::State.DataFile.DataFileName), extension, withExtension);
    path = withExtension;
  }
  if (path.size() >= sizeof(ExpBase::FileName)) {
    // Cut, the name would lead to another file.
    ExpBase::ClearWork();
    ExpBase::AppendWork("Output file name too long: ");
    ExpBase::AppendWork(path);
    ExpBase::ErrorMessage(ExpBase::Work, false, true);
    return false;
  }
  Strings::AssignStd(ExpBase::FileName, path);
  if (StimBase::State.ShowAlerts) {
    if (!FileIO::SelectFile(ExpBase::FileName, prompt, extension, 0, false)) return false;
  } else if (!ExpBase::AutoOverwrite) {
    int32_t length = 0;
    if (IOFiles::Lookup(ExpBase::FileName, length)) {
      ExpBase::ClearWork();
      ExpBase::AppendWork("Output file exists: ");
      ExpBase::AppendWork(Strings::View(Strings::CStr(ExpBase::FileName)));
      ExpBase::ErrorMessage(ExpBase::Work, false, true);
      return false;
    }
  }
  ExpBase::WritingOK = true;
  // The body is the name without the extension given here (and only that:
  // "Cell.2" of "Cell.2.asc", and of a folder "Cell.2" the whole name).
  char name[256] = {};
  IOBase::ExtractNameFromPath(ExpBase::FileName, name);
  std::string body = name;
  if (EndsWith(body, ext)) {
    body.resize(body.size() - ext.size());
  } else {
    IOBase::StripExtension(name);
    body = name;
  }
  Strings::AssignStd(ExpBase::FileBody, body);
  ExpBase::FileBodyLength = Strings::Length(Strings::CStr(ExpBase::FileBody));
  if (ExpBase::WipePending) {
    ExpBase::WipePending = false;
    Display::Wipe();
  }
  return true;
}

bool SweepReadable(SweepRecord* sweep) {
  if (DataFile::SweepInFile(sweep)) {
    ++ExpBase::ReadableSweeps;
    return true;
  }
  char line[128] = "Export: sweep ";
  TreeTools::AppendLabel(sweep, line);
  Strings::Concat(line, " skipped: its data are not in the file.");
  TermIO::WriteAlertLine(line);
  ++ExpBase::SkippedSweeps;
  return false;
}

void AddWork() { AddLine(ExpBase::Work, Strings::Length(Strings::CStr(ExpBase::Work))); }

void AddEmptyLine() {
  ExpBase::ClearWork();
  AddWork();
}

void ConcatNDigits(Strings::Str destination, Strings::CStr text, int32_t width, bool quoted) {
  const int32_t length = Strings::Length(text) + (quoted ? 2 : 0);
  for (int32_t i = length; i < width; ++i) Strings::Concat(destination, " ");
  if (quoted) Strings::Concat(destination, "\"");
  Strings::Concat(destination, text);
  if (quoted) Strings::Concat(destination, "\"");
}

bool GetDataOffsets(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, float*& samples, int32_t& first,
                    int32_t& count) {
  first = 0;
  count = 0;
  samples = trace != nullptr ? Display::GetTraceData(series, sweep, trace, true) : nullptr;
  int32_t start = 0;
  int32_t end = 0;
  if (samples == nullptr || !Display::PageSamples(series, trace, start, end)) return false;
  first = start - trace->DataFirst;
  int32_t last = end - trace->DataFirst;
  if (first < 0) first = 0;
  if (first >= trace->DataCount) return false;
  last = std::min(last, trace->DataCount);
  count = last - first;
  count = std::min(count, trace->DataPoints - trace->DataFirst - first);
  count = std::max(count, 0);
  return true;
}

bool GetDataOffsets(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t& first, int32_t& count) {
  float* samples = nullptr;
  return GetDataOffsets(series, sweep, trace, samples, first, count);
}

void PlaceTraceBuffers(SeriesRecord* series) {
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    const int32_t c = TraceBuffer::Index(b);
    TraceRecord* t = TraceBuffer::Trace(b);
    if (!TraceBuffer::Visible(c) || t == nullptr || !TraceBuffer::Loaded(c)) continue;
    int32_t count = 0, offset = 0;
    Display::ComputeDataOffset(series, t, count, offset);
  }
}

bool ShowTrace(const TraceRecord* trace) {
  if (trace == nullptr || !Display::IsVisible(trace)) return false;
  return trace->DataPtr != nullptr || Display::GetTraceData(nullptr, nullptr, trace, false) != nullptr;
}

namespace {

// The page of the full-sweeps export as it began (BeginFullPages): each
// walk starts from it and narrows it to what its traces' windows hold.
struct FullPage {
  bool set = false;
  double fixedWidth = 0.0;  // seconds, of a fixed window
  double fraction = 1.0;    // of the series' page width otherwise
};
FullPage fullPage;

// The traces a walk of the sweep (trace nil) or of one trace reads page by
// page: a parametric plot's X trace with its Y trace.
std::vector<TraceRecord*> WalkedTraces(SweepRecord* sweep, TraceRecord* trace) {
  std::vector<TraceRecord*> walked;
  if (trace != nullptr) {
    walked.push_back(trace);
    if (TraceRecord* x = Display::GetParametricXTrace(sweep, trace); x != nullptr) walked.push_back(x);
    if (TraceRecord* y = Display::GetParametricYTrace(sweep, trace); y != nullptr) walked.push_back(y);
    return walked;
  }
  for (TraceRecord* t : Traces(sweep)) {
    if (Display::CanBeVisible(t)) walked.push_back(t);
  }
  return walked;
}

// Narrows the page so that no walked trace has more samples on a page than
// one load of its window holds: a page the display would cut at its buffer
// is walked in pieces instead, every sample on exactly one of them.
void FitPageToWindows(SweepRecord* sweep, TraceRecord* trace) {
  Setup::SettingsRecord& s = Set();
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  const double pageWidth = series != nullptr && series->PageWidth > 0.0 ? series->PageWidth : 1.0;
  // The page in seconds (the fixed window, or its fraction of the series'
  // page) and, for traces over their own X axis, its fraction of them.
  double seconds = s.FixedXWidth ? s.FixedXmax - s.FixedXmin : (s.EndTime - s.StartTime) * pageWidth;
  double fraction = s.EndTime - s.StartTime;
  for (const TraceRecord* t : WalkedTraces(sweep, trace)) {
    const int32_t capacity = Display::WindowCapacity(t);
    if (capacity <= 0 || !(t->XInterval > 0.0) || t->DataPoints <= capacity) continue;
    if (!Display::HasOwnXAxis(t)) {
      seconds = std::min(seconds, capacity * t->XInterval);
    } else if (!s.FixedXWidth) {
      // A fixed window leaves such a trace one page of all its samples.
      fraction = std::min(fraction, static_cast<double>(capacity) / t->DataPoints);
    }
  }
  if (s.FixedXWidth) {
    s.FixedXmax = s.FixedXmin + seconds;
  } else {
    s.EndTime = s.StartTime + std::min(fraction, seconds / pageWidth);
  }
}

bool TraceHasNextPage(SeriesRecord* series, TraceRecord* trace) {
  int32_t first = 0;
  int32_t end = 0;
  return Display::PageSamples(series, trace, first, end) && end < trace->DataPoints;
}

}  // namespace

void BeginFullPages() {
  const Setup::SettingsRecord& s = Set();
  fullPage = FullPage{true, s.FixedXmax - s.FixedXmin, s.EndTime - s.StartTime};
}

void EndFullPages() { fullPage = FullPage{}; }

void SetStartPage(SweepRecord* sweep, TraceRecord* trace) {
  if (!StimBase::State.ExportFull) return;
  Setup::SettingsRecord& s = Set();
  const bool moved = StimBase::State.PageNumber >= 1.0000001;
  StimBase::State.PageNumber = 1.0;
  if (fullPage.set) {
    if (s.FixedXWidth) {
      s.FixedXmin = 0.0;
      s.FixedXmax = fullPage.fixedWidth;
    } else {
      s.StartTime = 0.0;
      s.EndTime = fullPage.fraction;
    }
  } else if (moved) {
    Display::AbsolutePageNumber();
  }
  if (sweep != nullptr) FitPageToWindows(sweep, trace);
  if (moved) Display::UpdatePageNumber();
}

bool NextPageAvailable(SweepRecord* sweep, TraceRecord* trace) {
  if (!StimBase::State.ExportFull || sweep == nullptr) return false;
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  if (trace != nullptr) return TraceHasNextPage(series, trace);
  for (TraceRecord* t : Traces(sweep)) {
    if (ShowTrace(t) && TraceHasNextPage(series, t)) return true;
  }
  return false;
}

bool SetNextPage(SweepRecord* sweep, TraceRecord* trace) {
  if (!NextPageAvailable(sweep, trace)) return false;
  // The width stays the one the walk started with: a page's last sample and
  // the next page's first come from the same border.
  StimBase::State.PageNumber = std::max(std::floor(StimBase::State.PageNumber + 1.0), 1.0);
  Display::UpdatePageNumber();
  return true;
}

void CountNotebookLines() { ++ExpBase::NotebookLines; }

double StimulusAt(SweepRecord* sweep, TraceRecord* trace, int32_t index) {
  auto* stimulation = static_cast<StimulationRecord*>(
      StimBase::State.DataFile.StimRoot != nullptr ? Tree::Get(StimBase::State.DataFile.StimRoot, sweep->StimIndex)
                                                   : nullptr);
  if (PhotometryCalls::IsImagingTrace(trace)) {
    return PhotometryCalls::ImagingTraceWavelength(trace, sweep->SweepCount, stimulation);
  }
  if (stimulation == nullptr) return 0.0;
  double value = 0.0;
  char unit[8] = {};
  if (!StimDecode::IndexToAmplitude(trace, stimulation, sweep->SweepCount, index, value, unit) || std::isnan(value)) {
    return 0.0;
  }
  return value;
}

double FirstSampleTime(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t first) {
  const double base = ExpBase::UsesXStart(trace) ? trace->XStart : ExpBase::TraceTime(series, sweep, trace);
  return base + trace->TimeOffset + trace->XInterval * (trace->DataFirst + first);
}

void DoExport() {
  const int32_t cursor = Mouse::GetCursorShape();
  if (!SelectFile("ASCII export file", ".asc")) return;
  ExpBase::DiscardOutput();
  ExpBase::SkippedSweeps = ExpBase::ReadableSweeps = 0;
  if (!ExpBase::OpenOutput(ExpBase::FileName)) {
    ExpBase::ErrorMessage("Opening ASCII file", true, true);
    return;
  }
  RunControl::StartRunning("exporting");
  TreeProcs::MoveTreeLevel();
  DialogUt::BlockAsyncUpdates(ExpBase::OldAsyncUpdates);
  DialogUt::UpdateAll();
  TreeHandle& h = StimBase::State.DataFile;
  bool ok = false;
  switch (ExpBase::TargetLevel) {
    case 0: ok = ForAll::InRoot(h.ViveroRoot, &WriteGroup, nullptr); break;
    case 1: ok = WriteGroup(h.Group, nullptr); break;
    case 2: ok = WriteSeries(h.Group, h.Series, nullptr); break;
    case 3: ok = WriteOneSweep(h.Group, h.Series, h.Sweep); break;
    case 4: ok = WriteTrace(h.Group, h.Series, h.Sweep, h.Trace); break;
    default: ExpBase::ErrorMessage("illegal Tree level.", false, false); break;
  }
  if (ok && ExpBase::TargetLevel >= 0 && ExpBase::TargetLevel <= 2 && OnlineExport::ExportOnline(nullptr, 2)) {
    ok = OnlineExport::Export(nullptr, 2);
  }
  // Every sweep of the target skipped: the file holds none of its samples.
  ok = ok && !ExpBase::OnlySkipped();
  const bool closed = ExpBase::CloseFile(ok && ExpBase::WritingOK);
  if (ok && ExpBase::WritingOK && closed) {
    TreeProcs::MoveLeft(ExpBase::TargetLevel);
  } else if (ExpBase::WriteError != 0) {
    // A write failed (a full disk, a lost volume): the reason goes to the
    // Notebook and into the alert.
    char reason[80] = {};
    IOFiles::Message(ExpBase::WriteError, reason);
    const std::string why = std::string("Writing ASCII file: ") + reason;
    TermIO::WriteAlertLine(Strings::CStr::Of(why));
    ExpBase::ErrorMessage("Problems generating ASCII data.", false, false);
    if (StimBase::State.ShowAlerts) {
      Alert::OK(Strings::CStr::Of(std::string(ExpBase::Error) + Alert::LF + why));
    }
  } else {
    ExpBase::ErrorMessage("Problems generating ASCII data.", false, true);
  }
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ExpBase::ModuleInit();
  Display::ModuleInit();
  ForAll::ModuleInit();
}

}  // namespace ExpASCII
