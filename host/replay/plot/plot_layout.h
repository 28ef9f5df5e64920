// Where everything of a plot goes, worked out once from what it holds:
// which series are lines and which are lanes, the y range and its ticks
// (on a linear scale, or where the values span many orders of magnitude
// on a logarithmic one), the legend, the margins, the x axis as segments
// between breaks, its ticks and labels, and the height. Portable.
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

struct PlotLayout {
  static constexpr double kTop = SvgPlot::kTop, kChartHeight = SvgPlot::kChartHeight,
                          kWidth = SvgPlot::kWidth;
  static constexpr double kLaneHeight = 14, kBreakWidth = 24, kMinSegmentWidth = 30;

  static constexpr double kLegendRow = 16, kLegendColumn = 150;

  std::vector<bool> line, bitOutput;  // per series
  // Outputs at 0 throughout without an input of their own share one line
  // and one legend entry: `zeroGroup` marks them, `zeroLabel` names them.
  std::vector<bool> zeroGroup;
  std::string zeroLabel;
  // The y range in scaled units (the value itself, or on a log scale
  // sign(v) * log10(1 + |v|)), and the ticks as values with their labels.
  bool logScale = false;
  double yMin = 0, yMax = 1, yHalfSpan = 0.5;
  std::vector<std::pair<double, std::string>> yTicks;
  std::size_t legendRows = 1, legendColumns = 1;  // entries per legend column, columns
  std::vector<std::vector<int>> laneBits;         // per bitmask pin: the bits drawn
  int totalLanes = 0, bitOutputs = 0;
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
  double py(double y) const;
  double scaled(double y) const;
};

PlotLayout layOut(const PlotData& data);

}  // namespace host::replay
