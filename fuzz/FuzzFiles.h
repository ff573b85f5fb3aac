// What the experiment-file fuzz targets and their seeds share: the modules
// and the program state of a fresh program with a scratch area, and a small
// recorded experiment written through the program's own writers.
#pragma once

#include <cstdint>
#include <vector>

#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "files/MarkerProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "config/Setup.h"

namespace FuzzFiles {

inline void ModuleInit() {
  FileIO::ModuleInit();
  static std::vector<uint8_t> scratch(1 << 16);
  StimBase::State.ScratchVector = scratch.data();
  StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
}

// A fresh program's state; glp as the input asks. Answers every question No.
inline void ResetState(bool glp) {
  FileIO::CloseFiles(false);
  StimBase::State.GlpMode = glp;
  StimBase::State.ShowAlerts = false;
  StimBase::State.Acquiring = false;
  StimBase::State.ActionRunning = false;
  StimBase::State.StoreData = true;
  StimBase::State.MaxSamplePoints = 500000;  // as the program's start-up sets it
  Setup::Settings = Setup::SettingsRecord{};
  Setup::Settings.UseBundle = true;
  Setup::Settings.FileFlush = 2;
}

// Records an experiment of one series with `sweeps` sweeps of two int16
// traces and a marker into "<name>.dat" of the folder, and closes it
// (bundled when bundle).
// `first`, when given, changes the first trace's record once its samples
// are stored (a record the readers are to refuse).
inline bool RecordExperiment(const char* name, int32_t sweeps, bool bundle, void (*first)(TraceRecord*) = nullptr) {
  ResetState(false);
  Setup::Settings.UseBundle = bundle;
  Strings::Assign(Setup::Settings.DataFile, Strings::CStr::Z(name));
  if (!FileIO::OpenFiles(false, false, 2, false)) return false;
  TreeHandle& h = StimBase::State.DataFile;
  SeriesRecord* series = nullptr;
  if (!TreeTools::AddSeries(h.ViveroTree, h.Group, series, 0)) return false;
  Tree::Create(h.StimTree, h.StimRoot);
  if (h.AmplTree != nullptr) {
    auto* ampl = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(h.AmplTree, h.AmplRoot));
    ampl->SeriesNumber = 1;
    series->AmplStateSeries = 1;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(h.AmplTree, ampl));
    state->StateNumber = 1;
    state->Kind = 1;
  }
  for (int32_t w = 1; w <= sweeps; ++w) {
    SweepRecord* sweep = nullptr;
    if (!TreeTools::AddSweep(h.ViveroTree, series, sweep, w)) return false;
    sweep->StimIndex = 1;
    for (int32_t t = 1; t <= 2; ++t) {
      TraceRecord* trace = nullptr;
      if (!TreeTools::AddTrace(h.ViveroTree, sweep, trace, t)) return false;
      float values[4] = {1.0f * w, 2.0f * t, -3.0f, 4.0f};
      trace->DataFormat = DataFile::FormatInt16;
      trace->DataFactor = 1.0;
      trace->LoadedFactor = 1.0;
      trace->DataPoints = 4;
      trace->DataPtr = values;
      trace->DataCount = 4;
      if (!DataFile::StoreTrace(trace, false, false, true)) return false;
      trace->DataPtr = nullptr;
      if (first != nullptr && w == 1 && t == 1) first(trace);
    }
    if (!FileIO::AppendSweep(h.Group, series, sweep, false)) return false;
  }
  int32_t index = 0;
  char error[128] = {};
  MarkerProcs::AddMarker(0, 1, 2.5, "seed marker", index, error);
  FileIO::CloseFiles(true);
  return true;
}

}  // namespace FuzzFiles
