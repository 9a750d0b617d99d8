// One animated channel of one node parameter: defaults for a still parameter, or one
// sample per frame that is evaluated at any time, so a particle born long ago sees the
// parameter values of its own birth time.
#pragma once
#include <cstdint>
#include <vector>

#include "hostapi/params.h"

namespace fl {

enum TrackInterpolation : int32_t { kTrackLinear = 0, kTrackHold = 1, kTrackCatmullRom = 2 };

struct Track {
  int32_t dims = 0;           // values per sample: 0 (not sampled), 1, 2 or 3
  int32_t interpolation = kTrackLinear;
  bool animated = false;      // only then are the samples used
  bool expression = false;    // the stream has an enabled expression
  double defaults[4] = {};    // the value when not animated
  double frameDuration = 1.0 / 30.0;  // seconds between samples
  int64_t firstFrame = 0;     // frame of sample 0
  std::vector<double> samples;  // frame-major, `dims` values a frame

  // Room for frames first..last, all NaN (not yet stored); empty when the range or
  // `dims` is unusable.
  void resize(int64_t first, int64_t last);
  // Writes one frame's values (non-finite ones as 0); a frame outside the range is ignored.
  void store(int64_t frame, const double* values);
  // The value at `time` seconds; entries beyond `dims` are 0.
  void evaluate(double time, double out[4]) const;
  // Gives every never-stored frame a value from its stored neighbours; a track with no
  // stored frame stops being animated.
  void fillGaps();
};

// Replaces `tracks` with `trackCount` fresh tracks and sets up track r + 1 from table
// row r by the row's kind, for as many rows as there are tracks after track 0.
void initTracks(const ParamSpec* rows, int32_t rowCount, int32_t trackCount, std::vector<Track>* tracks);

}  // namespace fl
