// SampleCount: whole numbers of samples from spans worked out in reals.
#pragma once

namespace SampleCount {

// The whole part of a count of samples worked out in reals (a span of time
// over a sample interval, or times a rate): truncated toward zero, except
// that a count within its rounding error below a whole number is that
// number (0.3 s / 0.1 ms is 2999.9999999999995, which is 3000 samples, not
// 2999). The allowance is a millionth of a millionth of the count (at least
// of 1), and never more than a thousandth of a sample, so a true fraction
// still truncates even in huge counts. Negative counts mirror positive
// ones; NaN and infinities pass through.
double Whole(double count);

}  // namespace SampleCount
