// LockInCV: see LockInCV.h.
#include "lockin/LockInCV.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/sweeps/VectorUt.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/Stim.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "ui/windows/TermIO.h"

namespace LockInCV {

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

std::string Label(void* node, size_t limit) {
  char text[256] = {};
  TreeTools::AppendLabel(node, text);
  std::string s(text);
  if (s.size() > limit) s.resize(limit);
  return s;
}

void AlertWithLabel(const char* prefix, Vivero::TraceRecord* trace, size_t limit) {
  std::string line = std::string(prefix) + Label(trace, 256);
  if (line.size() > limit) line.resize(limit);
  TermIO::WriteAlertLine(Strings::CStr::Z(line.c_str()));
}

// The first n samples of a trace as stored: a trace kept whole in memory
// gives its own, else they are read from the file without the corrections a
// display load applies (the display may hold only a page of them).
bool StoredSamples(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* t, int32_t n,
                   std::vector<float>& out) {
  out.assign(static_cast<size_t>(n), kNaNf);
  if (n <= 0) return true;
  int32_t first = 0, count = 0;
  const float* held = Display::GetTraceData(series, sweep, t, false, first, count);
  if (held != nullptr && first == 0 && count >= n) {
    std::copy(held, held + n, out.begin());
    return true;
  }
  return Display::ReadSamples(sweep, t, 0, n, out.data(), true);
}

// Every data point of the target computed from the real and imaginary
// traces into a buffer of its own and stored. Whatever the target held
// (a display's page of it) is released first: the store writes the whole
// trace, and the display loads it again when it next draws it.
template <typename F>
void Recompute(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation,
               Vivero::TraceRecord* target, Vivero::TraceRecord* real, Vivero::TraceRecord* imag, F value) {
  const int32_t points = target->DataPoints;
  if (points <= 0) return;
  // No more points than the real and imaginary traces have; the rest are
  // missing values.
  const int32_t n = std::max(0, std::min({points, real->DataPoints, imag->DataPoints}));
  std::vector<float> r, i;
  if (!StoredSamples(series, sweep, real, n, r) || !StoredSamples(series, sweep, imag, n, i)) {
    AlertWithLabel("LockIn: could not read Real/Imag Trace for: ", target, 80);
    return;
  }
  std::vector<float> own(static_cast<size_t>(points), kNaNf);
  for (int32_t k = 0; k < n; ++k) own[static_cast<size_t>(k)] = static_cast<float>(value(r[k], i[k]));
  DataFile::DeallocateTrace(target);
  Display::FlushTrace(target->TraceCount);
  target->DataPtr = own.data();
  target->DataCount = points;
  target->DataFirst = 0;
  target->DataCapacity = points * 4;
  // a trace it could not store is said in the Notebook; the other traces go on
  (void)StoreTrace(sweep, target, stimulation);
  target->DataPtr = nullptr;
  target->DataCapacity = 0;
}

}  // namespace

bool FindRealAndImagTrace(Vivero::SeriesRecord* /*series*/, Vivero::SweepRecord* sweep,
                          Stim::StimulationRecord* stimulation, Vivero::TraceRecord* trace, Vivero::TraceRecord*& real,
                          Vivero::TraceRecord*& imag) {
  real = imag = nullptr;
  Stim::ChannelRecord* src = StimDecode::GetTraceADSource(trace, stimulation);
  const int32_t count = Tree::Entries(sweep);
  for (int32_t n = 1; n <= count; ++n) {
    auto* t = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, n));
    if (!LockIn::IsLockInTrace(t) || StimDecode::GetTraceADSource(t, stimulation) != src) continue;
    if (t->SourceNumber == LockIn::KindRealY) real = t;
    if (t->SourceNumber == LockIn::KindImagY) imag = t;
  }
  if (real == nullptr) AlertWithLabel("LockIn Real Trace not found for: ", trace, 256);
  if (imag == nullptr) AlertWithLabel("LockIn Imaginary Trace not found for: ", trace, 256);
  return real != nullptr && imag != nullptr;
}

void ComputeCVTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation,
                    Vivero::TraceRecord* trace) {
  Vivero::TraceRecord *real = nullptr, *imag = nullptr;
  if (!FindRealAndImagTrace(series, sweep, stimulation, trace, real, imag)) return;
  Stim::ChannelRecord* da = StimDecode::GetTraceDASource(trace, stimulation);
  if (da == nullptr) {
    AlertWithLabel("LockIn Source DA-Channel not found for CV-trace: ", trace, 80);
    return;
  }
  // The frequency the wave played (whole samples a cycle), which the stored
  // Real(Y) and Imag(Y) were measured at.
  const double omega = 6.283185307179585 / LockIn::GetPlayedLockInCycle(da, stimulation->SampleInterval);
  Recompute(series, sweep, stimulation, trace, real, imag, [omega](double r, double i) {
    return i == 0.0 ? std::numeric_limits<double>::quiet_NaN() : (r * r + i * i) / (omega * i);
  });
}

void ComputeGPTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation,
                    Vivero::TraceRecord* trace) {
  Vivero::TraceRecord *real = nullptr, *imag = nullptr;
  if (!FindRealAndImagTrace(series, sweep, stimulation, trace, real, imag)) return;
  Recompute(series, sweep, stimulation, trace, real, imag, [](double r, double i) {
    return r == 0.0 ? std::numeric_limits<double>::quiet_NaN() : (r * r + i * i) / r;
  });
}

void ComputeCVSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation) {
  if (sweep == nullptr) return;
  const int32_t count = Tree::Entries(sweep);
  for (int32_t n = 1; n <= count; ++n) {
    auto* t = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, n));
    if (!LockIn::IsLockInTrace(t)) continue;
    if (t->SourceNumber == LockIn::KindCV) ComputeCVTrace(series, sweep, stimulation, t);
    if (t->SourceNumber == LockIn::KindGP) ComputeGPTrace(series, sweep, stimulation, t);
  }
}

bool StoreTrace(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation) {
  bool temp = false;
  if (!DataTempFile::UseIt(temp)) return false;
  const bool inPlace = !(temp && !trace->InTempFile);
  trace->InTempFile = temp;
  LockInCalc::SetYrange(trace);
  LockInCalc::ComputeYrange(trace);
  Stim::ChannelRecord* self = LockIn::GetSelfChannel(trace, stimulation);
  if (self != nullptr && self->ZeroSegment > 0) {
    VectorUt::ComputeZeroData(sweep, trace, stimulation, self->ZeroSegment, 0.0, 1.0);
  }
  const bool ok = DataFile::StoreTrace(trace, inPlace, true, true);
  if (!ok) {
    std::string line = std::string("LockIn: could not store Trace ") + trace->Label + ", " + Label(trace, 256);
    if (line.size() > 80) line.resize(80);
    TermIO::WriteAlertLine(Strings::CStr::Z(line.c_str()));
  }
  DataFile::DeallocateTrace(trace);
  return ok;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Tree::ModuleInit();
  DataFile::ModuleInit();
}

}  // namespace LockInCV
