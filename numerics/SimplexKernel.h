// SimplexKernel: the Nelder-Mead iterator shared by Simplex (REAL) and
// SimplexD (LONGREAL). Internal to the numerics library: callers use the two
// modules, whose headers document the procedures and the exported variables.
//
// Each module owns one Iterator bound to its exported variables, so callers
// that read or set Simplex::Stepsize, SimplexD::Resl and so on see the state
// the iteration works on. All arithmetic is done in Real, except where the
// module's interface hands over a double (function values, tolerances) or the
// start-up offsets, which are computed in double and rounded once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SimplexKernel {

inline constexpr int32_t MaxVertices = 20;

template <typename Real>
struct Iterator {
  // The module's exported variables.
  Real (&Simp)[MaxVertices][MaxVertices];
  Real (&Resl)[MaxVertices];
  Real (&Par)[MaxVertices];
  Real (&qrs)[MaxVertices];
  int32_t& high;
  int32_t& low;
  int32_t& State;
  Real& Stepsize;
  bool& ConvCheck;
  Real& PX;
  Real& QX;

  // Private to the iteration.
  int32_t N = 1;       // number of parameters
  int32_t i = 0;       // vertex being built or re-evaluated
  int32_t i1 = 0;      // vertex whose value is awaited
  Real bestValue = 0;  // the best value at the last ordering

  void HandOut(Real* params, const Real* point) {
    for (int32_t k = 0; k < N; ++k) {
      Par[k] = point[k];
      params[k] = point[k];
    }
  }

  void Accept(int32_t vertex, double value) {
    for (int32_t k = 0; k < N; ++k) Simp[vertex][k] = Par[k];
    Resl[vertex] = static_cast<Real>(value);
  }

  // Vertex v of the starting simplex, from the start point and p: every
  // parameter moves by QX times its own value, parameter v - 1 by PX times.
  void BuildVertex(int32_t v, const Real* p) {
    for (int32_t k = 0; k < N; ++k) Simp[v][k] = Simp[0][k] + QX * p[k];
    Simp[v][v - 1] = Simp[0][v - 1] + PX * p[v - 1];
  }

  // Ordering, centroid and reflection: hands out the reflected point.
  void Iterate(Real* params) {
    for (int32_t v = 0; v <= N; ++v) {
      if (Resl[v] < Resl[low]) low = v;
      if (Resl[v] > Resl[high]) high = v;
    }
    bestValue = Resl[low];
    for (int32_t k = 0; k < N; ++k) {
      Real s = 0;
      for (int32_t v = 0; v <= N; ++v) {
        if (v != high) s += Simp[v][k];
      }
      qrs[k] = s / static_cast<Real>(N);
    }
    Real r[MaxVertices];
    for (int32_t k = 0; k < N; ++k) r[k] = qrs[k] + static_cast<Real>(1.0) * (qrs[k] - Simp[high][k]);
    HandOut(params, r);
    State = 3;
  }

  void NewIteration(Real* params) {
    Iterate(params);
    ConvCheck = true;
  }

  // Moves vertex v halfway towards the best vertex and hands it out.
  void Shrink(Real* params, int32_t v) {
    for (int32_t k = 0; k < N; ++k) Simp[v][k] = static_cast<Real>(0.5) * (Simp[v][k] + Simp[low][k]);
    HandOut(params, Simp[v]);
  }

  void Init(int32_t n) {
    N = std::clamp(n, int32_t{1}, MaxVertices - 1);
    if (Stepsize < 1e-8) Stepsize = static_cast<Real>(0.1);
    const double root = std::sqrt(static_cast<double>(N + 1));
    PX = static_cast<Real>(Stepsize * (root + N - 1) / (N * 1.414213));
    QX = static_cast<Real>(Stepsize * (root - 1) / (N * 1.414213));
    State = 1;
    ConvCheck = false;
    high = low = 0;
    i = i1 = 0;
  }

  void Next(Real* params, double value) {
    ConvCheck = false;
    if (params == nullptr) return;
    for (int32_t k = 0; k < N; ++k) Par[k] = params[k];
    switch (State) {
      case 1: {
        Accept(0, value);
        BuildVertex(1, Simp[0]);
        HandOut(params, Simp[1]);
        i = 1;
        State = 2;
        break;
      }
      case 2: {
        Accept(i, value);
        if (i < N) {
          Real p[MaxVertices] = {};
          for (int32_t k = 0; k < N; ++k) p[k] = Par[k];
          ++i;
          BuildVertex(i, p);
          HandOut(params, Simp[i]);
        } else {
          low = high = 0;
          Iterate(params);
        }
        break;
      }
      case 3: {
        const Real s = static_cast<Real>(value);
        if (s <= Resl[low]) {
          Accept(high, value);
          Real e[MaxVertices];
          for (int32_t k = 0; k < N; ++k) e[k] = 2 * Simp[high][k] - qrs[k];
          HandOut(params, e);
          State = 4;
        } else if (!(s < Resl[high])) {
          Real c[MaxVertices];
          for (int32_t k = 0; k < N; ++k) {
            c[k] = static_cast<Real>(0.5) * Simp[high][k] + static_cast<Real>(0.5) * qrs[k];
          }
          HandOut(params, c);
          State = 5;
        } else {
          Accept(high, value);
          NewIteration(params);
        }
        break;
      }
      case 4: {
        if (static_cast<Real>(value) < bestValue) Accept(high, value);
        NewIteration(params);
        break;
      }
      case 5: {
        if (static_cast<Real>(value) < Resl[high]) {
          Accept(high, value);
          NewIteration(params);
        } else {
          i1 = 0;
          Shrink(params, 0);
          State = 6;
        }
        break;
      }
      case 6: {
        Accept(i1, value);
        ++i1;
        if (i1 <= N) {
          Shrink(params, i1);
        } else {
          NewIteration(params);
        }
        break;
      }
      default: break;
    }
  }

  bool AbsConv(double tolerance) const {
    return ConvCheck && tolerance > static_cast<double>(Resl[high]) - Resl[low];
  }

  bool RelConv(double tolerance) const {
    return ConvCheck && tolerance > std::fabs((static_cast<double>(Resl[high]) - Resl[low]) / Resl[low]);
  }

  void Centroid(Real* params) const {
    if (params == nullptr) return;
    for (int32_t k = 0; k < N; ++k) {
      Real s = 0;
      for (int32_t v = 0; v <= N; ++v) s += Simp[v][k];
      params[k] = s / static_cast<Real>(N + 1);
    }
  }
};

}  // namespace SimplexKernel
