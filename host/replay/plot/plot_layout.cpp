#include "host/replay/plot/plot_layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/replay/plot/svg_text.h"
#include "host/text/local_time.h"

namespace host::replay {
namespace {

using svg::cut;
using svg::textWidth;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double symlog(double v) { return std::copysign(std::log10(1 + std::fabs(v)), v); }

// A round step for about `count` ticks over a span given as half its size
// (so that spans up to twice the largest double can be handled): 1, 2 or 5
// times a power of ten, and at least 1 where only whole numbers make sense.
double niceStep(double halfSpan, int count, bool whole) {
  double raw = halfSpan / count * 2;
  if (!(raw > 0) || !std::isfinite(raw)) raw = 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
  if (!std::isfinite(step)) step = DBL_MAX;
  return whole && step < 1 ? 1 : step;
}

std::string valueLabel(double v, double step, double largest) {
  char t[40];
  if (v == 0) return "0";
  if (largest >= 1e7 || step < 1e-5) {
    std::snprintf(t, sizeof t, "%.4g", v);
  } else {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(t, sizeof t, "%.*f", decimals, v);
  }
  return t;
}

// Which series are lines and which bit outputs: an output that only shows
// 0 and 5, 5 among them, where the input of its colour group (the input on
// its channel) does not.
void seriesKinds(const PlotData& d, PlotLayout& l) {
  l.line.assign(d.series.size(), true);
  l.bitOutput.assign(d.series.size(), false);
  for (std::size_t s = d.inputs; s < d.series.size(); ++s) {
    if (!d.zeroOrFive[s] || !d.five[s]) continue;
    bool inputAlike = false;
    for (std::size_t i = 0; i < d.inputs; ++i)
      if (i < d.colours.size() && s < d.colours.size() && d.colours[i] == d.colours[s])
        inputAlike = d.zeroOrFive[i];
    l.bitOutput[s] = !inputAlike;
    l.line[s] = inputAlike;
  }
}

// Outputs at 0 in every row, on channels without an input drawn: one line
// and one legend entry ("OUT3 to OUT30 at 0") where there are several.
void zeroOutputs(const PlotData& d, PlotLayout& l) {
  l.zeroGroup.assign(d.series.size(), false);
  std::vector<std::size_t> zeros;
  for (std::size_t s = d.inputs; s < d.series.size(); ++s) {
    if (!l.line[s] || d.buckets.empty()) continue;
    bool zero = true;
    for (const PlotData::Bucket& b : d.buckets) zero &= b.low[s] == 0 && b.high[s] == 0;
    bool ownInput = false;
    for (std::size_t i = 0; i < d.inputs && s < d.colours.size(); ++i)
      ownInput |= i < d.colours.size() && d.colours[i] == d.colours[s];
    if (zero && !ownInput) zeros.push_back(s);
  }
  if (zeros.size() < 2) return;
  for (std::size_t s : zeros) l.zeroGroup[s] = true;
  bool consecutive = zeros.back() - zeros.front() + 1 == zeros.size();
  if (consecutive && zeros.size() > 2) {
    l.zeroLabel = d.series[zeros.front()] + " to " + d.series[zeros.back()];
  } else {
    for (std::size_t s : zeros) l.zeroLabel += (l.zeroLabel.empty() ? "" : ", ") + d.series[s];
  }
  l.zeroLabel += " at 0";
}

// The y range of the lines, a little wider than their values, with round
// ticks inside it; on a log scale where the largest value dwarfs most
// others (a linear scale would draw them flat at 0).
void yAxis(const PlotData& d, PlotLayout& l) {
  double yMin = kNaN, yMax = kNaN;
  std::vector<double> magnitudes;
  for (const PlotData::Bucket& b : d.buckets)
    for (std::size_t s = 0; s < d.series.size(); ++s) {
      if (!l.line[s] || std::isnan(b.low[s])) continue;
      yMin = std::isnan(yMin) ? b.low[s] : std::min(yMin, b.low[s]);
      yMax = std::isnan(yMax) ? b.high[s] : std::max(yMax, b.high[s]);
      for (double v : {b.low[s], b.high[s], b.first[s], b.last[s]}) magnitudes.push_back(std::fabs(v));
    }
  if (std::isnan(yMin)) yMin = 0, yMax = 1;
  const double largest = std::max(std::abs(yMin), std::abs(yMax));
  if (!magnitudes.empty()) {
    std::nth_element(magnitudes.begin(), magnitudes.begin() + static_cast<long>(magnitudes.size() / 2),
                     magnitudes.end());
    const double median = magnitudes[magnitudes.size() / 2];
    l.logScale = largest >= 1e4 && largest / std::max(1.0, median) >= 1e3;
  }
  if (l.logScale) {
    const double lo = symlog(yMin), hi = symlog(yMax), pad = (hi - lo) * 0.04;
    l.yMin = lo - pad, l.yMax = hi + pad;
    l.yHalfSpan = l.yMax / 2 - l.yMin / 2;
    // 0 and the powers of ten either side, every decade or every few.
    const int decades = static_cast<int>(std::ceil(std::max(std::fabs(lo), std::fabs(hi))));
    const int every = std::max(1, (static_cast<int>(std::ceil(hi - lo)) + 7) / 8);
    for (int k = -decades; k <= decades; ++k) {
      if (k % every != 0 || (std::abs(k) == 1 && hi - lo > 4)) continue;  // 1 would crowd 0
      const double v = k == 0 ? 0 : std::copysign(std::pow(10.0, std::abs(k) - 1), k);
      if (symlog(v) < l.yMin || symlog(v) > l.yMax) continue;
      char t[32];
      std::snprintf(t, sizeof t, "%g", v);
      l.yTicks.emplace_back(v, t);
    }
    return;
  }
  if (yMax == yMin) {
    const double pad = std::max(1.0, std::abs(yMin) * 0.1);
    yMin = std::max(-DBL_MAX, yMin - pad);
    yMax = std::min(DBL_MAX, yMax + pad);
  }
  const double pad = (yMax / 2 - yMin / 2) * 0.08;
  l.yMin = std::max(-DBL_MAX, yMin - pad);
  l.yMax = std::min(DBL_MAX, yMax + pad);
  l.yHalfSpan = l.yMax / 2 - l.yMin / 2;
  const double yStep = niceStep(l.yHalfSpan, 5, false);
  for (double k = std::ceil(l.yMin / yStep); k <= std::floor(l.yMax / yStep) && l.yTicks.size() < 20; ++k) {
    const double v = std::clamp(k * yStep, -DBL_MAX, DBL_MAX);
    l.yTicks.emplace_back(v, valueLabel(v, yStep, largest));
  }
}

// Lanes: each bit of a bitmask pin that is ever set (bit 0 where none is),
// and each bit output.
void lanes(const PlotData& d, PlotLayout& l) {
  std::vector<std::uint32_t> everSet(d.lanes.size());
  for (const PlotData::Bucket& b : d.buckets)
    for (std::size_t i = 0; i < d.lanes.size(); ++i) everSet[i] |= b.set[i];
  l.laneBits.assign(d.lanes.size(), {});
  for (std::size_t i = 0; i < d.lanes.size(); ++i) {
    for (int bit = 0; bit < 32; ++bit)
      if ((everSet[i] >> bit) & 1u) l.laneBits[i].push_back(bit);
    if (l.laneBits[i].empty()) l.laneBits[i].push_back(0);
    l.totalLanes += static_cast<int>(l.laneBits[i].size());
  }
  for (bool b : l.bitOutput) l.bitOutputs += b;
  l.totalLanes += l.bitOutputs;
}

// Margins wide enough for every label beside the chart, and a legend of
// as many columns as its entries need.
void margins(const PlotData& d, PlotLayout& l) {
  for (const auto& t : l.yTicks) l.left = std::max(l.left, textWidth(t.second) + 14);
  std::size_t lines = l.zeroLabel.empty() ? 0 : 1;
  double widest = l.zeroLabel.empty() ? 0 : textWidth(cut(l.zeroLabel, 24)) + 50;
  for (std::size_t s = 0; s < d.series.size(); ++s) {
    if (l.bitOutput[s]) l.left = std::max(l.left, textWidth(cut(d.series[s], 16)) + 14);
    if (l.line[s] && !l.zeroGroup[s])
      ++lines, widest = std::max(widest, textWidth(cut(d.series[s], 24)) + 50);
  }
  l.legendRows = static_cast<std::size_t>(PlotLayout::kChartHeight / PlotLayout::kLegendRow) - 1;
  const std::size_t columns = std::max<std::size_t>(1, (lines + l.legendRows - 1) / l.legendRows);
  l.legendColumns = columns;
  l.right =
      std::max(l.right, columns == 1 ? widest : static_cast<double>(columns) * PlotLayout::kLegendColumn);
  l.plotWidth = l.width - l.left - l.right;
}

// The x axis: segments of rows, with breaks where the clock went back or
// paused for long on a time axis.
void xSegments(const PlotData& d, PlotLayout& l) {
  const auto& buckets = d.buckets;
  l.segmentOf.assign(buckets.size(), 0);
  l.starts.assign(buckets.size(), 0);
  l.ends.assign(buckets.size(), 0);
  double typical = 1;
  if (d.timeOfDay) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < buckets.size(); ++i)
      if (buckets[i].x0 > buckets[i - 1].x1) steps.push_back(buckets[i].x0 - buckets[i - 1].x1);
    if (!steps.empty()) {
      std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
      typical = steps[steps.size() / 2];
    }
  }
  const double longPause = std::max(60.0, 20 * typical);
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const PlotData::Bucket& b = buckets[i];
    l.starts[i] = b.x0;
    const bool back = i > 0 && d.timeOfDay && b.x0 < buckets[i - 1].x1;
    const bool gap = i > 0 && d.timeOfDay && b.x0 - buckets[i - 1].x1 > longPause;
    if (i == 0 || back || gap) {
      Segment seg{b.x0, b.x0};
      seg.back = back;
      seg.gap = i > 0 ? b.x0 - buckets[i - 1].x1 : 0;
      seg.firstBucket = i;
      l.segments.push_back(seg);
    }
    l.segmentOf[i] = l.segments.size() - 1;
  }
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const bool lastOfSegment = i + 1 == buckets.size() || l.segmentOf[i + 1] != l.segmentOf[i];
    // A row holds its value until the next; the last row of a stretch for a typical cycle.
    l.ends[i] = !lastOfSegment ? buckets[i + 1].x0 : buckets[i].x1 + (d.timeOfDay ? typical : 1);
    if (l.ends[i] < l.starts[i]) l.ends[i] = l.starts[i];  // time went back inside a merged bucket
    l.segments[l.segmentOf[i]].t1 = std::max(l.segments[l.segmentOf[i]].t1, l.ends[i]);
  }
  if (l.segments.empty()) l.segments.push_back(Segment{0, 1});
  double total = 0;
  for (const Segment& s : l.segments) total += s.t1 - s.t0;
  if (!(total > 0)) total = 1;
  const double n = static_cast<double>(l.segments.size());
  const double free =
      std::max(0.0, l.plotWidth - (n - 1) * PlotLayout::kBreakWidth - n * PlotLayout::kMinSegmentWidth);
  double p = l.left;
  for (std::size_t i = 0; i < l.segments.size(); ++i) {
    Segment& s = l.segments[i];
    if (i > 0) p += PlotLayout::kBreakWidth;
    s.p0 = p;
    p += PlotLayout::kMinSegmentWidth + free * (s.t1 - s.t0) / total;
    s.p1 = p;
  }
  l.xSpan = total;
  l.xScale = free > 0 ? free / total : l.plotWidth / total;
}

// A time of day with as many decimals as `decimals` asks for, at most
// three: 23:59:50, 23:59:50.5.
std::string timeLabel(double seconds, int decimals) {
  std::string t = text::timeOfDayText(seconds);  // 23:59:50.000
  return decimals == 0 ? t.substr(0, 8) : t.substr(0, static_cast<std::size_t>(9 + decimals));
}

// The decimals a time needs to be shown exactly to the millisecond.
int decimalsOf(double seconds) {
  const std::string t = text::timeOfDayText(seconds);
  int d = 3;
  while (d > 0 && t[static_cast<std::size_t>(8 + d)] == '0') --d;
  return d;
}

// x ticks: round cycles, or round times of day; labelled first the start
// of each segment, then midnight, then the others where they do not
// overlap one already placed.
void xTicks(const PlotData& d, PlotLayout& l) {
  auto place = [&](double x, const std::string& label) {
    for (const auto& e : l.xLabels)
      if (std::abs(e.first - x) < (textWidth(e.second) + textWidth(label)) / 2 + 10) return;
    l.xLabels.emplace_back(x, label);
  };
  double xStep;
  int decimals = 0;
  if (d.timeOfDay) {
    static const double steps[] = {0.001, 0.002, 0.005, 0.01,  0.02,  0.05,  0.1,   0.2,    0.5,   1,
                                   2,     5,     10,    15,    30,    60,    120,   300,    600,   900,
                                   1800,  3600,  7200,  10800, 21600, 43200, 86400, 172800, 604800};
    xStep = steps[std::size(steps) - 1];
    for (double s : steps) {
      const int places = s >= 1 ? 0 : s >= 0.1 ? 1 : s >= 0.01 ? 2 : 3;
      if (s * l.xScale >= textWidth(timeLabel(0, places)) + 16) {
        xStep = s, decimals = places;
        break;
      }
    }
  } else {
    xStep = niceStep(l.xSpan / 2, std::max(1, static_cast<int>(l.plotWidth / 80)), true);
  }
  auto xLabel = [&](double t, int places) {
    if (d.timeOfDay) return timeLabel(t, places);
    char c[32];
    std::snprintf(c, sizeof c, "%.0f", t);
    return std::string(c);
  };
  for (std::size_t i = 0; i < l.segments.size(); ++i) {
    const double t0 = l.segments[i].t0;
    place(l.px(i, t0), xLabel(t0, d.timeOfDay ? decimalsOf(t0) : 0));
  }
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < l.segments.size(); ++i)
      for (double k = std::ceil(l.segments[i].t0 / xStep);
           k * xStep <= l.segments[i].t1 && l.xTicks.size() < 800; ++k) {
        const double t = k * xStep, x = l.px(i, t);
        const bool midnight = d.timeOfDay && std::fmod(t, 86400) == 0;
        if (pass == 0) {
          l.xTicks.push_back(x);
          if (midnight) place(x, xLabel(t, decimals));
        } else if (!midnight) {
          place(x, xLabel(t, decimals));
        }
      }
  l.axisTitle = "cycle";
  if (d.timeOfDay && !d.buckets.empty()) {
    const std::string first = text::dateText(l.segments.front().t0);
    std::string last = first;
    for (const Segment& s : l.segments) last = std::max(last, text::dateText(s.t1 - 1e-3));
    l.axisTitle = "local time on " + first + (last != first ? " to " + last : "");
  }
}

}  // namespace

double PlotLayout::px(std::size_t segment, double t) const {
  const Segment& s = segments[segment];
  return s.t1 > s.t0 ? s.p0 + (t - s.t0) / (s.t1 - s.t0) * (s.p1 - s.p0) : s.p0;
}

double PlotLayout::scaled(double y) const { return logScale ? symlog(y) : y; }

double PlotLayout::py(double y) const { return kTop + (yMax / 2 - scaled(y) / 2) / yHalfSpan * kChartHeight; }

PlotLayout layOut(const PlotData& data) {
  PlotLayout l;
  seriesKinds(data, l);
  zeroOutputs(data, l);
  yAxis(data, l);
  lanes(data, l);
  margins(data, l);
  xSegments(data, l);
  xTicks(data, l);
  l.lanesTop = PlotLayout::kTop + PlotLayout::kChartHeight + 62;
  l.height = l.lanesTop + l.totalLanes * PlotLayout::kLaneHeight +
             30.0 * (static_cast<double>(data.lanes.size()) + (l.bitOutputs ? 1 : 0)) + 10;
  return l;
}

}  // namespace host::replay
