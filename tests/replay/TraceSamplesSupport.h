// The samples of a stored trace, decoded from the bytes of the file that
// holds them: 16-bit words times the trace's data factor, or 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fstream>
#include <iterator>

#include "base/IOFiles.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/Vivero.h"

namespace tracesamples {

// The trace's points from its data offset on in `bytes`; as many as the
// bytes hold.
template <class Bytes>
std::vector<double> Decode(const Bytes& bytes, const TraceRecord* trace) {
  std::vector<double> out;
  const bool real = trace->DataFormat == DataFile::FormatReal32;
  const size_t width = real ? 4 : 2;
  for (int32_t i = 0; i < trace->DataPoints; ++i) {
    const size_t at = static_cast<size_t>(trace->DataOffset) + width * static_cast<size_t>(i);
    if (at + width > bytes.size()) break;
    if (real) {
      float f = 0;
      std::memcpy(&f, bytes.data() + at, 4);
      out.push_back(f);
    } else {
      int16_t v = 0;
      std::memcpy(&v, bytes.data() + at, 2);
      out.push_back(v * trace->DataFactor);
    }
  }
  return out;
}

// The trace's 32-bit points as the experiment's file holds them (the data
// file or the temporary file, flushed first), unscaled.
inline std::vector<float> StoredFloats(const TraceRecord* trace) {
  const auto& h = StimBase::State.DataFile;
  FileIO::FlushDataFile();
  if (trace->InTempFile) IOFiles::FlushFile(h.TempFileName);
  std::ifstream in(trace->InTempFile ? h.TempFileName : h.DataFileName, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out;
  for (int32_t i = 0; i < trace->DataPoints; ++i) {
    const size_t at = static_cast<size_t>(trace->DataOffset) + 4 * static_cast<size_t>(i);
    if (at + 4 > bytes.size()) break;
    float f = 0;
    std::memcpy(&f, bytes.data() + at, 4);
    out.push_back(f);
  }
  return out;
}

}  // namespace tracesamples
