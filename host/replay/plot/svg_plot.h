// An SVG plot of a replay, built while the replay streams: each series is
// kept as at most a fixed number of buckets (the least, greatest, first and
// last value over a stretch of rows), which merge pairwise when they run
// out, so memory stays the same however many rows there are.
//
// A pin holds its value for a whole cycle, so values are drawn as steps.
// The x axis is the cycle, or the local time of day; on a time axis a long
// pause or a clock set back (the end of daylight saving time) is drawn as a
// marked break rather than as a line running back or a flat stretch.
// Rendering lays the picture out once (plot_layout.h) and then emits its
// parts (plot_emitters.h). Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::replay {

// What the plot holds of a replay.
struct PlotData {
  struct Bucket {
    double x0, x1;                               // the x of its first and last row
    bool backwards = false;                      // x went back between two of its rows
    std::vector<double> low, high, first, last;  // per series; NaN when no value
    std::vector<std::uint32_t> set, clear;       // per lane: bits seen set, seen clear
  };
  std::vector<std::string> series, lanes;
  std::size_t inputs = 0;            // the first `inputs` series are inputs
  std::vector<std::size_t> colours;  // per series: its colour group
  std::vector<bool> zeroOrFive;      // per series: only 0 and 5 (a set bit's level) seen so far
  std::vector<bool> five;            // per series: 5 seen
  bool timeOfDay = false;
  std::vector<Bucket> buckets;
};

class SvgPlot {
 public:
  // `series`: the names of the lines, the first `inputs` of them inputs;
  // `lanes`: the names of bitmask pins, whose bits are drawn as lanes under
  // the lines. A bit output is drawn as a lane too: an output that only ever
  // shows 0 and 5 (the level of a set bit, 5 among them), where the input
  // of its colour group, if any, does not; every other series is a line
  // with its legend entry, one that stays 0 among them.
  // With `timeOfDay`, x is a local wall-clock time in seconds (since
  // 1970-01-01 00:00 local time); without, x is the cycle.
  // `colours`, where given, puts series in colour groups (an output beside
  // the input it conditions): one colour each, the input wide and pale
  // under the output.
  SvgPlot(std::vector<std::string> series, std::size_t inputs, std::vector<std::string> lanes, bool timeOfDay,
          std::vector<std::size_t> colours = {});

  // One row: x, a value per series (non-finite values are left out) and a
  // word per lane.
  void add(double x, const std::vector<double>& values, const std::vector<std::uint32_t>& words);

  std::string render(const std::string& title) const;

  // The geometry of a rendered plot, for the tests.
  static constexpr double kWidth = 960, kTop = 56, kChartHeight = 280;
  static constexpr std::size_t kBuckets = 1024;

 private:
  void merge();

  PlotData data_;
  std::size_t rowsPerBucket_ = 1, rowsInLast_ = 0;
};

}  // namespace host::replay
