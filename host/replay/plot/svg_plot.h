// An SVG plot of a replay, built while the replay streams: each series is
// kept as at most a fixed number of buckets (the least, greatest, first and
// last value over a stretch of rows, and which values off the scale it
// saw), which merge pairwise when they run out, so memory stays the same
// however many rows there are.
//
// A pin holds its value for a whole cycle, so values are drawn as steps.
// The x axis is the cycle, or the local time of day; on a time axis a long
// pause or a clock set back (the end of daylight saving time) is drawn as a
// marked break rather than as a line running back or a flat stretch.
// Values that are not finite are drawn in bands of their own at the edges
// of the chart, so that a reading a block replaced shows beside what it
// put in its place. A replay checked against a reference draws the
// reference beside each output that leaves it and marks the rows where one
// does. Rendering lays the picture out once (plot_layout.h) and then emits
// its parts (plot_emitters.h). Portable.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace host::replay {

// A value as the plot takes it: finite, an infinity or NaN (any encoding
// that is not a number); a finite value beyond the range of a double is
// `beyond`, with `value` the infinity of its sign, and drawn in that
// infinity's band.
struct PlotValue {
  double value = 0;
  bool beyond = false;
  PlotValue(double v = 0, bool b = false) : value(v), beyond(b) {}
};

// What one series showed over the rows of a bucket.
struct Extent {
  // The values off the scale, each drawn in a band: +inf, a positive value
  // beyond the double range, -inf, a negative one beyond it, NaN.
  enum Off : std::uint8_t { kPlusInf = 1, kPlusBeyond = 2, kMinusInf = 4, kMinusBeyond = 8, kNaN = 16 };
  static constexpr std::uint8_t kPlus = kPlusInf | kPlusBeyond, kMinus = kMinusInf | kMinusBeyond;

  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double low = kNone, high = kNone;    // the least and greatest finite value
  double first = kNone, last = kNone;  // the first and last ordered value, ±inf for a band
  std::uint8_t off = 0;                // the kinds of Off seen

  void add(const PlotValue& v);
  // The rows of `next`, which follow these.
  void merge(const Extent& next);
  bool ordered() const { return !std::isnan(first); }  // an ordered value seen
};

// What the plot holds of a replay.
struct PlotData {
  struct Bucket {
    double x0, x1;                           // the x of its first and last row
    bool backwards = false;                  // x went back between two of its rows
    bool differs = false;                    // an output left the reference in one of its rows
    std::vector<Extent> values;              // per series
    std::vector<Extent> expected;            // per series, with a reference: the reference outputs
    std::vector<std::uint32_t> set;          // per lane: bits seen set
    std::vector<std::uint32_t> expectedSet;  // per lane, with a reference
  };
  std::vector<std::string> series, lanes;
  std::size_t inputs = 0;            // the first `inputs` series are inputs
  std::vector<std::size_t> colours;  // per series: its colour group
  // Per bit of a lane's word: the name and colour group of the channel it
  // stands for.
  std::vector<std::string> bitNames;
  std::vector<std::size_t> bitGroups;
  std::vector<bool> zeroOrFive;  // per series: only 0 and 5 (a set bit's level) seen so far
  std::vector<bool> five;        // per series: 5 seen
  bool timeOfDay = false;
  bool reference = false;                      // rows came with a reference
  std::vector<bool> seriesDiffer, laneDiffer;  // left the reference in some row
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

  // Bit i of a lane's word stands for channel i: its lane is named
  // `names[i]` and drawn in the colour of group `groups[i]` where a line of
  // that group is drawn. Bits without a name are named by their number.
  void nameBits(std::vector<std::string> names, std::vector<std::size_t> groups);

  // The reference of the next row: a value per output series (the series
  // from `inputs` on), a word per lane, and which of each left it.
  void expect(const std::vector<PlotValue>& outputs, const std::vector<std::uint32_t>& words,
              const std::vector<bool>& outputsDiffer, const std::vector<bool>& lanesDiffer);

  // One row: x, a value per series and a word per lane.
  void add(double x, const std::vector<PlotValue>& values, const std::vector<std::uint32_t>& words);

  std::string render(const std::string& title) const;

  // The geometry of a rendered plot, for the tests.
  static constexpr double kWidth = 960, kTop = 56, kChartHeight = 280, kBand = 16;
  static constexpr std::size_t kBuckets = 1024;

 private:
  void merge();
  void seen(std::size_t series, const PlotValue& v);

  PlotData data_;
  std::size_t rowsPerBucket_ = 1, rowsInLast_ = 0;
  // The reference given for the next row.
  bool expecting_ = false, pendingDiffers_ = false;
  std::vector<PlotValue> pendingValues_;
  std::vector<std::uint32_t> pendingWords_;
};

}  // namespace host::replay
