// Reads a node's parameters from its tracks at one time, by the names of the node's table.
// Each read names the kind of row it expects, checked when it is built: reading a colour
// from a popup row does not compile, and a popup's item count is taken from its row.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geometry/vec.h"
#include "scene/node_snapshot.h"
#include "tables/param_rows.h"

namespace fl {

// Popup: 0-based index of an `entries` popup (halves round away from zero, NaN reads as 1).
int32_t popupIndex(double value, int32_t entries);
// Check box: on at 0.5 and above (NaN is off).
bool checkboxOn(double value);

class TrackReader {
 public:
  // The node must have a track for every row of the table it is read by.
  TrackReader(const NodeSnapshot& node, double time) : node_(node), time_(time) {}

  template <auto P>
    requires NumberRow<P>
  double number() const {
    return first(paramIndex(P));
  }
  // Three number rows from P on (an X, Y and Z).
  template <auto P>
    requires NumberRow<P> && NumberRow<paramAfter<P, 1>> && NumberRow<paramAfter<P, 2>>
  D3 xyz() const {
    return {number<P>(), number<paramAfter<P, 1>>(), number<paramAfter<P, 2>>()};
  }
  template <auto P>
    requires PointRow<P>
  D2 xy() const {
    double o[4];
    evaluate(paramIndex(P), o);
    return {o[0], o[1]};
  }
  template <auto P>
    requires ColourRow<P>
  void colour(float (&rgb)[3]) const {
    double o[4];
    evaluate(paramIndex(P), o);
    for (int i = 0; i < 3; ++i) rgb[i] = float(o[i]);
  }
  template <auto P>
    requires PopupRow<P>
  int32_t popup() const {
    return popupIndex(first(paramIndex(P)), popupItems<P>);
  }
  template <auto P>
    requires CheckboxRow<P>
  bool check() const {
    return checkboxOn(first(paramIndex(P)));
  }
  // The value as the track holds it, for the few rows read by a rule of their own.
  template <auto P, int32_t kind>
    requires RowOfKind<P, kind>
  double stored() const {
    return first(paramIndex(P));
  }

 private:
  void evaluate(int32_t index, double (&o)[4]) const { node_.tracks[std::size_t(index)].evaluate(time_, o); }
  double first(int32_t index) const {
    double o[4];
    evaluate(index, o);
    return o[0];
  }

  const NodeSnapshot& node_;
  double time_;
};

}  // namespace fl
