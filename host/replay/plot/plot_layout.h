// Where everything of a plot goes, worked out once from what it holds:
// which series are lines and which are lanes, their colours, the bands for
// values off the scale, the y scale and its ticks (linear, or where small
// values would lie flat at 0 beside a few large ones, linear near 0 and
// logarithmic beyond), the legend, the margins, the x axis as segments
// between breaks, its ticks and labels, the lanes and the height. Portable.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/replay/plot/svg_plot.h"

namespace host::replay {

// A stretch of the x axis without a break: rows from x t0 to t1, drawn
// from pixel p0 to p1. `back` and `gap` say what break comes before it.
struct Segment {
  double t0, t1, p0 = 0, p1 = 0;
  bool back = false;
  double gap = 0;
  std::size_t firstBucket = 0;
};

// One lane under the chart: a bit output's, or one bit of a bitmask pin's,
// or (`expected`) the reference's of the row above.
struct LaneRow {
  std::string label, colour;
  double y = 0;
  bool expected = false;
  bool bitOutput = false;
  std::size_t index = 0;  // the series of a bit output, or the bitmask pin
  int bit = 0;
};

// An entry of the legend: a line's (the outputs at 0 share one), the
// reference's beside an output that left it, or the rows that did.
struct LegendEntry {
  enum Kind { kLine, kExpected, kDiffers };
  std::string label;
  std::size_t series = 0;
  Kind kind = kLine;
};

struct PlotLayout {
  static constexpr double kTop = SvgPlot::kTop, kChartHeight = SvgPlot::kChartHeight,
                          kWidth = SvgPlot::kWidth, kBand = SvgPlot::kBand;
  static constexpr double kLaneHeight = 14, kBreakWidth = 24, kMinSegmentWidth = 30;

  static constexpr double kLegendRow = 16, kLegendColumn = 150;

  std::vector<bool> line, bitOutput;  // per series
  // Per series: its colour, dashed where the colours have run out.
  std::vector<std::string> colour;
  std::vector<bool> dashed;
  // Per series: the reference is drawn beside it (an output that left it).
  std::vector<bool> expectedLine;
  bool anyDiffer = false;  // some row left the reference
  // Outputs at 0 throughout without an input of their own share one line
  // and one legend entry: `zeroGroup` marks them, `zeroLabel` names them.
  std::vector<bool> zeroGroup;
  std::string zeroLabel;
  std::vector<LegendEntry> legend;

  // The bands for values off the scale, where any is drawn: +inf (and
  // beyond the double range) at the top of the chart, -inf above the NaN
  // row at its bottom. The finite values lie from chartTop to chartBottom.
  bool plusBand = false, minusBand = false, nanBand = false;
  std::string plusLabel, minusLabel;
  double chartTop = kTop, chartBottom = kTop + kChartHeight;
  double plusY = 0, minusY = 0, nanY = 0;  // the bands' middles

  // The y scale: linear where `core` is 0; else linear from -core to core
  // (`weight` units each way) and one unit per decade beyond. The range in
  // scaled units, the ticks as values with their labels, and the note that
  // says what scale it is.
  double core = 0, weight = 1;
  double yMin = 0, yMax = 1, yHalfSpan = 0.5;
  std::vector<std::pair<double, std::string>> yTicks;
  std::string scaleNote;

  std::size_t legendRows = 1, legendColumns = 1;  // entries per legend column, columns
  std::vector<std::vector<int>> laneBits;         // per bitmask pin: the bits drawn
  std::vector<LaneRow> laneRows;
  std::vector<std::pair<double, std::string>> laneHeaders;  // y and text above each group of lanes
  double left = 50, right = 120, width = kWidth, plotWidth = 0;
  std::vector<Segment> segments;
  double xSpan = 1, xScale = 1;        // the x units the segments show, and the pixels per unit
  std::vector<std::size_t> segmentOf;  // per bucket
  std::vector<double> starts, ends;    // per bucket: the x its step begins and ends at
  std::vector<std::pair<double, std::string>> xLabels;
  std::vector<double> xTicks;
  std::string axisTitle;
  double lanesTop = 0, height = 0;

  double px(std::size_t segment, double t) const;
  // The y of a finite value, or of the band of an infinity.
  double py(double y) const;
  double scaled(double y) const;
};

PlotLayout layOut(const PlotData& data);

}  // namespace host::replay
