// LockInCV: recomputes the CV and GP traces of a sweep from its stored
// Real(Y) and Imag(Y) lock-in traces of the same recorded channel:
// CV = (R^2 + I^2) / (omega I), GP = (R^2 + I^2) / R, NaN where the
// denominator is exactly 0.
#pragma once

namespace Stim {
struct StimulationRecord;
}
namespace Vivero {
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace LockInCV {

void ComputeCVSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation);
void ComputeCVTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation,
                    Vivero::TraceRecord* trace);
void ComputeGPTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* stimulation,
                    Vivero::TraceRecord* trace);
bool FindRealAndImagTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                          Stim::StimulationRecord* stimulation, Vivero::TraceRecord* trace, Vivero::TraceRecord*& real,
                          Vivero::TraceRecord*& imag);
[[nodiscard]] bool StoreTrace(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                              Stim::StimulationRecord* stimulation);

void ModuleInit();

}  // namespace LockInCV
