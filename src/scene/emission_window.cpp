/*
 * Works out a system's sampling window by walking from its row to the rows that feed it. A row
 * without an Auxiliary needs only its own life; one with an Auxiliary first gets its sources'
 * windows, then widens them by its life and time offset.
 */
#include "scene/emission_window.h"

#include <algorithm>
#include <cmath>

namespace fl {
namespace {

double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

void emissionWindowRecursive(const ParamSource& scene, const std::vector<SystemWiring>& systems, int32_t row,
                             double dt, double referenceTime, double* lookBack, double* lookAhead, double* life,
                             int32_t depth) {
  double back = 0, ahead = 0, own = 0;
  // The depth limit also ends wiring that loops back on itself; such a row adds zeros.
  if (row >= 0 && std::size_t(row) < systems.size() && depth <= kMaxWindowDepth) {
    const SystemWiring& w = systems[std::size_t(row)];
    const double lifeHere = std::clamp(finiteOr0(scene.particleMaxLife(w.particle)), 0.0, kMaxWindowLife);
    if (w.auxiliary < 0) {
      back = own = lifeHere;
    } else {
      AuxiliaryParams atStart, atFrame;
      scene.auxiliaryAt(w.auxiliary, 0.0, &atStart);
      scene.auxiliaryAt(w.auxiliary, referenceTime, &atFrame);
      const double shift = dt * std::clamp(finiteOr0(atStart.timeOffset), -1e6, 1e6);
      double inBack = 0, inAhead = 0, inLife = 0;
      if (w.auxiliarySource >= 0) {
        for (std::size_t r = 0; r < systems.size(); ++r) {
          // Several rows may share the source particle, so the widest window of them is taken; the
          // row itself is skipped.
          if (int32_t(r) == row || systems[r].particle != w.auxiliarySource) continue;
          double b, a, l;
          emissionWindowRecursive(scene, systems, int32_t(r), dt, referenceTime, &b, &a, &l, depth + 1);
          inBack = std::max(inBack, b);
          inAhead = std::max(inAhead, a);
          inLife = std::max(inLife, l);
        }
      }
      const bool inherits = atStart.inheritLife > 0 || atFrame.inheritLife > 0;
      own = inherits && inLife > lifeHere ? inLife : lifeHere;
      // With an own life of 1 s, a source reaching back 2 s and a shift of 0.4 s, back is 1 - 0.4
      // + 2 = 2.6 and ahead is 0.4. A negative shift reaches further back instead.
      back = std::max(own, own - shift + inBack);
      ahead = std::max(0.0, shift + inAhead);
    }
  }
  if (lookBack) *lookBack = back;
  if (lookAhead) *lookAhead = ahead;
  if (life) *life = own;
}

void emissionWindow(const ParamSource& scene, const std::vector<SystemWiring>& systems, int32_t row, double dt,
                    double referenceTime, double* lookBack, double* lookAhead) {
  emissionWindowRecursive(scene, systems, row, dt, referenceTime, lookBack, lookAhead, nullptr, 0);
}

}  // namespace fl
