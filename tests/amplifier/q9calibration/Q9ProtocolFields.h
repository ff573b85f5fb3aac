// Every value record of the self-test records, for tests that fill or
// compare all limits.
#pragma once

#include <functional>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9ProtocolFields {

using Protocol::TestValueRecord;
using Visit = std::function<void(TestValueRecord&)>;

// Walks the value records of the result structures in one fixed order and hands each to a caller's
// visitor by reference, so the same walk can fill limits or copy them out. Small helpers open up
// the composite records, and a template applies a helper to each element of an array. Two walks
// line up index by index only when both get the same lastF1 and the same ccTrackCount, since the
// number of visits depends on both.
inline void T(Protocol::TransferRecord& t, const Visit& v) { v(t.gain), v(t.offset), v(t.noise); }
inline void F(Protocol::FQRecord& f, const Visit& v) { v(f.fo), v(f.q); }
inline void S(Protocol::SpanRecord& s, const Visit& v) { v(s.max), v(s.min), v(s.offset), v(s.noise); }
inline void E(Protocol::ExponentialRecord& e, const Visit& v) { v(e.tau), v(e.amplitude), v(e.base); }
// Taking the array by reference lets N be deduced, so a resized result array is still walked in
// full.
template <typename R, size_t N, typename G>
void All(R (&a)[N], G g, const Visit& v) {
  for (R& r : a) g(r, v);
}

// The records a range file with every optional block sets (the wide probe
// offset span included).
inline void ForEach(Q9Protocol::Q9MuxTestResults& m, Q9Protocol::Q9TestResults& r, int32_t lastF1, const Visit& v) {
  All(m.transfer, T, v);
  // lastF1 is the last index, not a count: 3 walks four settings with five values each, three from
  // the transfer and two from the FQ record.
  for (int32_t f = 0; f <= lastF1; ++f) T(r.f1Transfer[f], v), F(r.f1FQ[f], v);
  v(r.f1Risetime.amplitude), v(r.f1Risetime.y1), v(r.f1Risetime.y2), v(r.f1Risetime.y3);
  S(r.probeOffsetDac, v);
  S(r.probeOffsetDacWide, v);
  All(r.slowTau, E, v);
  All(r.hfComp, T, v);
  v(r.hfGain);
  T(r.probeToImon1, v);
  All(r.outputAmp, T, v);
  for (int32_t f = 0; f <= lastF1; ++f) T(r.outputAmpFilter[f], v);
  All(r.filter2, T, v);
  S(r.clipping, v);
  T(r.muxSource, v);
  All(r.f2Response, F, v);
  T(r.vmonFilter, v);
  S(r.f2OffsetDac, v);
  T(r.out1pF, v), T(r.out10pF, v), F(r.autoZero, v);
  T(r.stimBuffer, v);
  All(r.stimScaling, T, v);
  All(r.stimDacAndFilter, T, v);
  All(r.stimFilter, F, v);
  T(r.ccFeedThru, v);
  for (auto& x : r.ccStepResponse) v(x);
  v(r.ccVmon);
  for (auto& x : r.ccStim) v(x);
  All(r.ccGains, T, v);
  // ccTrackCount is also a last index, so 5 visits six values; the second bound keeps a larger
  // count inside the array, and a negative one visits nothing.
  for (int32_t i = 0; i <= r.ccTrackCount && i < Q9Protocol::kCCTrackValues; ++i) v(r.ccTracking[i]);
  All(r.gLeak, T, v);
  v(r.gLeakFeedThru);
  T(r.vRef, v), T(r.vRefX2, v);
  S(r.vpOffsetDac, v);
  v(r.stimTo10pF);
  All(r.rSeries, T, v);
  All(r.rsCompTau, E, v);
  All(r.cfastAmp1_10pF, T, v);
  All(r.cfastAmp2_10pF, T, v);
  All(r.cfastAmp1_100pF, T, v);
  All(r.cfastAmp2_100pF, T, v);
  All(r.cfastTaus, E, v);
  All(r.cslow, T, v);
  All(r.gSeries, E, v);
  E(r.rsFactor, v);
  All(r.cslowTo1pF, T, v);
  All(r.cslowTo10pF, T, v);
  All(r.external, T, v);
  All(r.sampleHold, T, v);
  All(r.sampleHoldSpan, S, v);
  T(r.input10M, v), T(r.cmr, v);
  for (auto& x : r.probeOffsets) v(x);
  for (auto& x : r.probeOut) v(x);
  All(r.test1pF, T, v);
  All(r.test10pF, T, v);
  for (auto& x : r.probeNoise) v(x);
  v(r.noise20), v(r.noise100);
  // Stays last in the walk, because the read-back test drops the final four visits as the trim
  // values.
  for (auto& x : r.refGainTrim) v(x);
}

}  // namespace Q9ProtocolFields
