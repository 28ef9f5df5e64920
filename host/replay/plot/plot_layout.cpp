#include "host/replay/plot/plot_layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "host/replay/plot/svg_text.h"
#include "host/text/local_time.h"

namespace host::replay {
namespace {

using svg::cut;
using svg::textWidth;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};
// The colour of the shared line of outputs at 0, and of a lane whose
// channel has no line of its own.
constexpr const char* kGrey = "#7f7f7f";
// The colour of a bit output's lane.
constexpr const char* kBitColour = "#d62728";

// A value whose neighbour on the scale is at least this many times larger
// or smaller is far from it: a gap this wide splits the values into the
// small ones near 0 and the few large ones.
constexpr double kGapRatio = 100;
// A linear axis draws small values flat at 0 when at least a tenth of the
// values drawn lie within a fiftieth of its span of 0 without being 0.
constexpr double kFlatShare = 0.1, kFlatSpan = 1.0 / 50;
// The share of the chart's height the linear core takes where a gap parts
// the small values from the large.
constexpr double kCoreShare = 0.6;
// At most this many decades below the largest value are drawn on a
// logarithmic scale; smaller values lie in its linear core.
constexpr double kMostDecades = 12;

// The smallest of 1, 2 or 5 times a power of ten that is at least x (> 0).
double roundUp(double x) {
  const double power = std::pow(10.0, std::floor(std::log10(x)));
  const double f = x / power;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
}

// A round step for about `count` ticks over a span given as half its size
// (so that spans up to twice the largest double can be handled): 1, 2 or 5
// times a power of ten, and at least 1 where only whole numbers make sense.
double niceStep(double halfSpan, double count, bool whole) {
  double raw = halfSpan / count * 2;
  if (!(raw > 0) || !std::isfinite(raw)) raw = 1;
  double step = roundUp(raw);
  if (!std::isfinite(step)) step = DBL_MAX;
  return whole && step < 1 ? 1 : step;
}

// The decimals a multiple of `step` needs to be written exactly.
int stepDecimals(double step) {
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// The digits before the decimal point in groups of three, set apart by thin spaces.
std::string grouped(const std::string& number) {
  const std::size_t begin = number[0] == '-' ? 1 : 0;
  std::size_t end = number.find('.');
  if (end == std::string::npos) end = number.size();
  std::string out = number.substr(end);
  for (std::size_t i = end, digits = 0; i > begin; --i, ++digits) {
    if (digits > 0 && digits % 3 == 0) out.insert(0, "\xE2\x80\x89");
    out.insert(0, 1, number[i - 1]);
  }
  return number.substr(0, begin) + out;
}

// The labels of one axis's ticks, each given with the step it is a multiple
// of, in one notation: plain decimals (the digits grouped where a tick
// reaches 10 000) while every tick lies below 1e10 and needs at most six
// decimals, else scientific (1.5e308, 2e-9, as many digits as the step
// needs) for every tick but 0.
std::vector<std::string> axisLabels(const std::vector<std::pair<double, double>>& ticks) {
  bool plain = true, group = false;
  for (const auto& [v, step] : ticks) {
    if (std::fabs(v) >= 1e10 || stepDecimals(step) > 6) plain = false;
    if (std::fabs(v) >= 1e4) group = true;
  }
  std::vector<std::string> labels;
  for (const auto& [v, step] : ticks) {
    char t[64];
    if (v == 0) {
      labels.emplace_back("0");
    } else if (plain) {
      std::snprintf(t, sizeof t, "%.*f", stepDecimals(step), v);
      labels.push_back(group ? grouped(t) : t);
    } else {
      const double digits = std::floor(std::log10(std::fabs(v))) - std::floor(std::log10(step) + 1e-9);
      std::snprintf(t, sizeof t, "%.*e", static_cast<int>(std::clamp(digits, 0.0, 15.0)), v);
      // 1.5e+308 as 1.5e308, 2e-09 as 2e-9.
      std::string s = t;
      std::size_t e = s.find('e');
      // 1.50e9 as 1.5e9, 1.0e10 as 1e10.
      if (s.find('.') < e) {
        const std::size_t kept = s.find_last_not_of('0', e - 1);
        s.erase(s[kept] == '.' ? kept : kept + 1, e - (s[kept] == '.' ? kept : kept + 1));
        e = s.find('e');
      }
      std::string exponent = s.substr(e + 1);
      const bool negative = exponent[0] == '-';
      exponent.erase(0, exponent.find_first_not_of("+-0"));
      if (exponent.empty()) exponent = "0";
      labels.push_back(s.substr(0, e + 1) + (negative ? "-" : "") + exponent);
    }
  }
  return labels;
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
  l.expectedLine.assign(d.series.size(), false);
  for (std::size_t s = d.inputs; s < d.series.size() && d.reference; ++s)
    l.expectedLine[s] = l.line[s] && d.seriesDiffer[s];
  for (const PlotData::Bucket& b : d.buckets) l.anyDiffer |= b.differs;
}

// Outputs at 0 in every row, on channels without an input drawn, that
// agree with the reference: one line and one legend entry ("OUT3 to OUT30
// at 0") where there are several.
void zeroOutputs(const PlotData& d, PlotLayout& l) {
  l.zeroGroup.assign(d.series.size(), false);
  std::vector<std::size_t> zeros;
  for (std::size_t s = d.inputs; s < d.series.size(); ++s) {
    if (!l.line[s] || l.expectedLine[s] || d.buckets.empty()) continue;
    bool zero = true;
    for (const PlotData::Bucket& b : d.buckets)
      zero &= b.values[s].low == 0 && b.values[s].high == 0 && b.values[s].off == 0;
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

std::size_t groupOf(const PlotData& d, std::size_t s) { return s < d.colours.size() ? d.colours[s] : s; }

// A colour per colour group, in the order their lines are drawn; the
// outputs at 0 in grey.
std::vector<std::size_t> colours(const PlotData& d, PlotLayout& l) {
  l.colour.assign(d.series.size(), kGrey);
  l.dashed.assign(d.series.size(), false);
  std::vector<std::size_t> groups;
  for (std::size_t s = 0; s < d.series.size(); ++s) {
    if (!l.line[s] || l.zeroGroup[s]) continue;
    const auto at = std::find(groups.begin(), groups.end(), groupOf(d, s));
    const std::size_t c = static_cast<std::size_t>(at - groups.begin());
    if (at == groups.end()) groups.push_back(groupOf(d, s));
    l.colour[s] = kPalette[c % std::size(kPalette)];
    l.dashed[s] = c >= std::size(kPalette);
  }
  return groups;
}

// Calls `f` with each extent a line draws: the series', and the
// reference's where it is drawn beside it.
template <typename F>
void forEachDrawn(const PlotData& d, const PlotLayout& l, F&& f) {
  for (const PlotData::Bucket& b : d.buckets)
    for (std::size_t s = 0; s < d.series.size(); ++s) {
      if (!l.line[s]) continue;
      f(s, b.values[s]);
      if (l.expectedLine[s] && s < b.expected.size()) f(s, b.expected[s]);
    }
}

// The bands a line needs for what it draws off the scale.
void bands(const PlotData& d, PlotLayout& l) {
  std::uint8_t off = 0;
  forEachDrawn(d, l, [&](std::size_t, const Extent& e) { off |= e.off; });
  l.plusBand = (off & Extent::kPlus) != 0;
  l.minusBand = (off & Extent::kMinus) != 0;
  l.nanBand = (off & Extent::kNaN) != 0;
  auto label = [](bool inf, bool beyond, const char* infText, const char* beyondText) {
    return std::string(inf ? infText : "") + (inf && beyond ? ", " : "") + (beyond ? beyondText : "");
  };
  l.plusLabel = label(off & Extent::kPlusInf, off & Extent::kPlusBeyond, "+inf", ">1.79e308");
  l.minusLabel = label(off & Extent::kMinusInf, off & Extent::kMinusBeyond, "-inf", "<-1.79e308");
  const double bottom = PlotLayout::kTop + PlotLayout::kChartHeight;
  l.chartTop = PlotLayout::kTop + (l.plusBand ? PlotLayout::kBand : 0);
  l.chartBottom = bottom - (l.minusBand ? PlotLayout::kBand : 0) - (l.nanBand ? PlotLayout::kBand : 0);
  l.plusY = PlotLayout::kTop + PlotLayout::kBand / 2;
  l.minusY = l.chartBottom + PlotLayout::kBand / 2;
  l.nanY = bottom - PlotLayout::kBand / 2;
}

// Where a linear axis would draw small values flat at 0 beside a few large
// ones, the half-width of the linear core of the scale and its weight:
// where a wide gap parts the small values from the large, the core reaches
// the largest small one, rounded up, and takes most of the chart; else
// it reaches the smallest value's power of ten, one decade high, and the
// scale is logarithmic beyond. 0 for a linear axis.
std::pair<double, double> coreOf(const std::vector<double>& samples, double yMin, double yMax) {
  const double nearZero = (yMax / 2 - yMin / 2) * (2 * kFlatSpan);
  std::size_t flat = 0;
  for (double v : samples) flat += v != 0 && std::fabs(v) < nearZero;
  if (samples.empty() || static_cast<double>(flat) < kFlatShare * static_cast<double>(samples.size()))
    return {0, 1};
  std::vector<double> m;
  for (double v : samples)
    if (v != 0) m.push_back(std::fabs(v));
  std::sort(m.begin(), m.end());
  m.erase(std::unique(m.begin(), m.end()), m.end());
  std::size_t at = 0;
  double widest = 1;
  for (std::size_t j = 0; j + 1 < m.size(); ++j)
    if (m[j + 1] / m[j] > widest) widest = m[j + 1] / m[j], at = j;
  const double largest = std::max(std::fabs(yMin), std::fabs(yMax));
  if (widest < kGapRatio) {
    const double lowest = std::pow(10.0, std::floor(std::log10(largest)) - kMostDecades);
    return {std::max(std::pow(10.0, std::floor(std::log10(m.front()))), lowest), 1};
  }
  const double core = roundUp(m[at]);
  const double span = std::max(0.25, (std::min(yMax, core) - std::max(yMin, -core)) / core);
  const double decades =
      (yMax > core ? std::log10(yMax / core) : 0) + (yMin < -core ? std::log10(-yMin / core) : 0);
  return {core, std::max(1.0, kCoreShare / (1 - kCoreShare) * decades / span)};
}

// The ticks of a scale with a linear core: 0, the core's edges, round
// ones in the core and powers of ten beyond up to the largest value (with
// 2 and 5 or 3 times them where the decades are tall), each far enough
// from the others for its label.
std::vector<std::pair<double, double>> coreTicks(const PlotLayout& l, double lowest, double highest) {
  constexpr double kApart = 16;  // pixels between two labelled ticks
  const double perUnit = (l.chartBottom - l.chartTop) / (l.yMax - l.yMin), t = l.core;
  // Round ones inside the core where at least two fit between 0 and its edge.
  double step = roundUp(kApart / (l.weight / t * perUnit));
  if (step * 3 > t) step = t;
  std::vector<std::pair<double, double>> wanted = {{0, step}, {t, step}, {-t, step}};
  // Every decade, or every 2nd, 5th, 10th... where they crowd.
  const auto every = static_cast<int>(roundUp(std::ceil(kApart / perUnit)));
  for (int k = static_cast<int>(std::floor(std::log10(t))) + 1; k <= 308; ++k) {
    const double v = std::pow(10.0, k);
    if (k % every != 0 || v <= t) continue;
    if (v <= highest) wanted.emplace_back(v, v);
    if (-v >= lowest) wanted.emplace_back(-v, v);
  }
  for (double k = 1; k * step < t && k < 40; ++k)
    wanted.emplace_back(k * step, step), wanted.emplace_back(-k * step, step);
  // Between the decades where they are tall: 2 and 5, or 3, times each.
  std::vector<double> between;
  if (every == 1 && std::log10(2.0) * perUnit >= kApart - 2)
    between = {2, 5};
  else if (every == 1 && std::log10(3.0) * perUnit >= kApart - 2)
    between = {3};
  for (int k = static_cast<int>(std::floor(std::log10(t)));
       k <= 308 && !between.empty() && std::pow(10.0, k) <= std::max(highest, -lowest); ++k) {
    const double decade = std::pow(10.0, k);
    for (double f : between) {
      const double v = f * decade;
      if (v > t) wanted.emplace_back(v, decade), wanted.emplace_back(-v, decade);
    }
  }
  std::vector<std::pair<double, double>> placed;
  for (const auto& [v, s] : wanted) {
    if (l.scaled(v) < l.yMin || l.scaled(v) > l.yMax) continue;
    bool crowded = false;
    for (const auto& p : placed) crowded |= std::fabs(l.py(p.first) - l.py(v)) < kApart - 2;
    if (!crowded) placed.emplace_back(v, s);
  }
  std::sort(placed.begin(), placed.end());
  return placed;
}

// The y range of the lines, a little wider than their values, with round
// ticks inside it, on a scale that keeps small values readable beside a
// few large ones (a linear axis would draw them flat at 0).
void yAxis(const PlotData& d, PlotLayout& l) {
  double yMin = kNaN, yMax = kNaN;
  std::vector<double> samples;
  forEachDrawn(d, l, [&](std::size_t s, const Extent& e) {
    for (double v : {e.low, e.high}) {
      if (std::isnan(v)) continue;
      yMin = std::isnan(yMin) ? v : std::min(yMin, v);
      yMax = std::isnan(yMax) ? v : std::max(yMax, v);
    }
    // Outputs at 0 are drawn, but do not count among the values to keep readable.
    if (!l.zeroGroup[s])
      for (double v : {e.low, e.high, e.first, e.last})
        if (std::isfinite(v)) samples.push_back(v);
  });
  if (std::isnan(yMin)) yMin = 0, yMax = 1;
  std::tie(l.core, l.weight) = coreOf(samples, yMin, yMax);
  std::vector<std::pair<double, double>> ticks;
  if (l.core > 0) {
    double lo = l.scaled(yMin), hi = l.scaled(yMax);
    const double pad = std::max(0.25, (hi - lo) * 0.05);
    l.yMin = lo - pad, l.yMax = hi + pad;
    l.yHalfSpan = l.yMax / 2 - l.yMin / 2;
    ticks = coreTicks(l, yMin, yMax);
  } else {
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
    for (double k = std::ceil(l.yMin / yStep); k <= std::floor(l.yMax / yStep) && ticks.size() < 20; ++k)
      ticks.emplace_back(std::clamp(k * yStep, -DBL_MAX, DBL_MAX), yStep);
  }
  // The core's edge is labelled in the note as the ticks are.
  if (l.core > 0) ticks.emplace_back(l.core, l.core);
  const std::vector<std::string> labels = axisLabels(ticks);
  if (l.core > 0) {
    ticks.pop_back();
    l.scaleNote = "y: linear within \xC2\xB1" + labels.back() + ", logarithmic beyond";
  }
  for (std::size_t i = 0; i < ticks.size(); ++i) l.yTicks.emplace_back(ticks[i].first, labels[i]);
}

// Lanes: each bit of a bitmask pin that is ever set, by it or by the
// reference, and each bit output; named after the channel the bit stands
// for and in its colour, with a row for the reference under each that
// left it.
void lanes(const PlotData& d, PlotLayout& l, const std::vector<std::size_t>& groups) {
  std::vector<std::uint32_t> everSet(d.lanes.size());
  for (const PlotData::Bucket& b : d.buckets)
    for (std::size_t i = 0; i < d.lanes.size(); ++i)
      everSet[i] |= b.set[i] | (i < b.expectedSet.size() ? b.expectedSet[i] : 0);
  l.laneBits.assign(d.lanes.size(), {});
  double y = l.lanesTop;
  auto row = [&](LaneRow r, bool differs) {
    r.y = y, y += PlotLayout::kLaneHeight;
    l.laneRows.push_back(r);
    if (!differs) return;
    r.expected = true, r.label += " expected", r.y = y, y += PlotLayout::kLaneHeight;
    l.laneRows.push_back(r);
  };
  if (std::find(l.bitOutput.begin(), l.bitOutput.end(), true) != l.bitOutput.end()) {
    l.laneHeaders.emplace_back(y - 6, "bit outputs (set at 5)");
    for (std::size_t s = 0; s < d.series.size(); ++s)
      if (l.bitOutput[s])
        row({d.series[s], kBitColour, 0, false, true, s, 0}, d.reference && d.seriesDiffer[s]);
    y += 30;
  }
  for (std::size_t i = 0; i < d.lanes.size(); ++i) {
    for (int bit = 0; bit < 32; ++bit)
      if ((everSet[i] >> bit) & 1u) l.laneBits[i].push_back(bit);
    if (l.laneBits[i].empty()) {
      l.laneHeaders.emplace_back(y - 6, cut(d.lanes[i], 40) + " bits: none ever set");
      y += 16;
      continue;
    }
    l.laneHeaders.emplace_back(y - 6, cut(d.lanes[i], 40) + " bits (those ever set)");
    for (int bit : l.laneBits[i]) {
      const auto b = static_cast<std::size_t>(bit);
      std::string name =
          b < d.bitNames.size() && !d.bitNames[b].empty() ? d.bitNames[b] : "bit " + std::to_string(bit);
      std::string colour = kGrey;
      if (b < d.bitGroups.size()) {
        const auto at = std::find(groups.begin(), groups.end(), d.bitGroups[b]);
        if (at != groups.end())
          colour = kPalette[static_cast<std::size_t>(at - groups.begin()) % std::size(kPalette)];
      }
      row({name, colour, 0, false, false, i, bit}, d.reference && d.laneDiffer[i]);
    }
    y += 30;
  }
  l.height = y + 10;
}

// The legend: an entry per line (one for the outputs at 0), the
// reference's beside each output that left it, and the rows that did.
void legend(const PlotData& d, PlotLayout& l) {
  bool zeroListed = false;
  for (std::size_t s = 0; s < d.series.size(); ++s) {
    if (!l.line[s] || (l.zeroGroup[s] && zeroListed)) continue;
    zeroListed |= l.zeroGroup[s];
    l.legend.push_back({l.zeroGroup[s] ? l.zeroLabel : d.series[s], s, LegendEntry::kLine});
    if (l.expectedLine[s]) l.legend.push_back({d.series[s] + " expected", s, LegendEntry::kExpected});
  }
  if (l.anyDiffer) l.legend.push_back({"cycles that differ", 0, LegendEntry::kDiffers});
}

// Margins wide enough for every label beside the chart, and a legend of
// as many columns as its entries need.
void margins(PlotLayout& l) {
  for (const auto& t : l.yTicks) l.left = std::max(l.left, textWidth(t.second) + 14);
  for (const std::string* band : {&l.plusLabel, &l.minusLabel})
    l.left = std::max(l.left, textWidth(*band) + 14);
  for (const LaneRow& r : l.laneRows) l.left = std::max(l.left, textWidth(cut(r.label, 16)) + 14);
  double widest = 0;
  for (const LegendEntry& e : l.legend) widest = std::max(widest, textWidth(cut(e.label, 24)) + 50);
  l.legendRows = static_cast<std::size_t>(PlotLayout::kChartHeight / PlotLayout::kLegendRow) - 1;
  const std::size_t columns = std::max<std::size_t>(1, (l.legend.size() + l.legendRows - 1) / l.legendRows);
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

double PlotLayout::scaled(double y) const {
  if (core == 0) return y;
  const double a = std::fabs(y);
  return a <= core ? weight * y / core : std::copysign(weight + std::log10(a / core), y);
}

double PlotLayout::py(double y) const {
  if (std::isinf(y)) return y > 0 ? plusY : minusY;
  return chartTop + (yMax / 2 - scaled(y) / 2) / yHalfSpan * (chartBottom - chartTop);
}

PlotLayout layOut(const PlotData& data) {
  PlotLayout l;
  seriesKinds(data, l);
  zeroOutputs(data, l);
  const std::vector<std::size_t> groups = colours(data, l);
  bands(data, l);
  yAxis(data, l);
  l.lanesTop = PlotLayout::kTop + PlotLayout::kChartHeight + 62 + (l.scaleNote.empty() ? 0 : 14);
  lanes(data, l, groups);
  legend(data, l);
  margins(l);
  xSegments(data, l);
  xTicks(data, l);
  return l;
}

}  // namespace host::replay
