// Samples kept in a real data file, for tests that draw, analyse or export
// stored traces: a data file in a fresh folder opened as the experiment's
// data file, a scratch area as the program makes it, and traces stored
// through the data file's writer as a recording stores them. Loads then go
// through the program's own reader.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "files/DataFile.h"
#include "records/StimBase.h"

class StoredSamples {
 public:
  StoredSamples() = default;
  StoredSamples(const StoredSamples&) = delete;
  StoredSamples& operator=(const StoredSamples&) = delete;
  ~StoredSamples() { Close(); }

  // Opens an empty data file as the experiment's; false when it cannot.
  bool Open() {
    Close();
    char templ[] = "/tmp/tvnsamplesXXXXXX";
    if (::mkdtemp(templ) == nullptr) return false;
    dir_ = templ;
    StimBase::StateRecord& state = StimBase::State;
    keptScratch_ = state.ScratchVector;
    keptScratchSize_ = state.ScratchSize;
    open_ = true;
    Scratch(0);
    TreeHandle& h = state.DataFile;
    if (!IOBytes::Open(Strings::CStr::Of(dir_ + "/stored.dat"), nullptr,
                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, h.DataFileRec)) {
      return false;
    }
    DataFileHeader header{};
    if (!DataFile::WriteHeader(header, h.DataFileRec, true, false)) return false;
    h.WritePos = 256;
    return true;
  }
  // Closes the data file, gives the scratch area back and removes the folder.
  void Close() {
    if (!open_) return;
    open_ = false;
    TreeHandle& h = StimBase::State.DataFile;
    if (h.DataFileRec.isOpen) EXPECT_TRUE(IOBytes::Close(h.DataFileRec));
    StimBase::State.ScratchVector = keptScratch_;
    StimBase::State.ScratchSize = keptScratchSize_;
    std::vector<uint8_t>().swap(scratch_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes values as the trace's float samples, scaled 1:1, and sets its
  // number of points; the trace then holds no samples in memory, as after
  // opening a file. replace: over the samples stored before (same length),
  // leaving what the trace holds in memory as it was.
  bool Store(TraceRecord* t, std::vector<float> values, bool replace = false) {
    if (!open_ || t == nullptr || values.empty()) return false;
    if (replace && static_cast<int64_t>(values.size()) != t->DataPoints) return false;
    const TraceRecord held = *t;
    Scratch(static_cast<int64_t>(values.size()) * 4);
    t->DataPoints = static_cast<int32_t>(values.size());
    t->DataFormat = DataFile::FormatReal32;
    t->DataFactor = 1.0;
    t->LoadedFactor = 1.0;
    t->WorkReals[0] = 0.0;
    t->IntDataOffset = 0.0;
    t->InTempFile = false;
    t->DataPtr = values.data();
    t->DataOwned = nullptr;
    t->DataCount = t->DataPoints;
    t->DataCapacity = t->DataPoints * 4;
    const bool ok = DataFile::StoreTrace(t, replace, false, true);
    t->DataPtr = replace ? held.DataPtr : nullptr;
    t->DataOwned = replace ? held.DataOwned : nullptr;
    t->DataCount = replace ? held.DataCount : 0;
    t->DataCapacity = replace ? held.DataCapacity : 0;
    t->DataFirst = replace ? held.DataFirst : 0;
    return ok;
  }
  // The same for a shape: sample i of n is shape(i, n).
  template <typename Shape>
  bool StoreShape(TraceRecord* t, int32_t n, Shape shape) {
    std::vector<float> values(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = static_cast<float>(shape(i, n));
    return Store(t, std::move(values));
  }

 private:
  // At least the program's 16 bytes per sample point, and room for bytes.
  void Scratch(int64_t bytes) {
    const int64_t wanted =
        std::max<int64_t>({int64_t{1} << 16, static_cast<int64_t>(StimBase::State.MaxSamplePoints) * 16, bytes});
    if (static_cast<int64_t>(scratch_.size()) < wanted) scratch_.assign(static_cast<size_t>(wanted), 0);
    StimBase::State.ScratchVector = scratch_.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(std::min<size_t>(scratch_.size(), INT32_MAX));
  }

  bool open_ = false;
  std::string dir_;
  std::vector<uint8_t> scratch_;
  void* keptScratch_ = nullptr;
  int32_t keptScratchSize_ = 0;
};
