#include "host/replay/plot/plot_emitters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/replay/plot/svg_text.h"

namespace host::replay {
namespace {

using svg::cut;
using svg::number;
using svg::text;
using svg::textWidth;

// The rows that left the reference, behind the chart and in the legend.
constexpr const char* kDiffersFill = "#fbd9d9";

constexpr double kTop = PlotLayout::kTop, kChartHeight = PlotLayout::kChartHeight,
                 kLaneHeight = PlotLayout::kLaneHeight;

// A duration for a break's label, in the units a reader counts in: 12.5 s,
// 1 min 30 s, 2 h 59 min; to a tenth of a second below a minute, to the
// second below an hour, to the minute above.
std::string duration(double seconds) {
  char s[48];
  // The limit is where "%.1f" would round up to 60.0: 59.94 gives "59.9 s", while 59.96 goes on to
  // the next branch and gives "1 min".
  if (seconds < 59.95) {
    std::snprintf(s, sizeof s, "%.1f s", seconds);
    std::string out = s;
    // A whole number loses its decimal: "12.0 s" becomes "12 s".
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".0 s") == 0) out.erase(out.size() - 4, 2);
    return out;
  }
  if (seconds < 3599.5) {
    const long long whole = std::llround(seconds), m = whole / 60, sec = whole % 60;
    if (sec == 0)
      std::snprintf(s, sizeof s, "%lld min", m);
    else
      std::snprintf(s, sizeof s, "%lld min %lld s", m, sec);
    return s;
  }
  // From 3599.5 s on, rounding to seconds would give "60 min"; rounded to minutes here it is "1
  // h". 10740 s is 179 minutes, hence "2 h 59 min".
  const long long minutes = std::llround(seconds / 60), h = minutes / 60, m = minutes % 60;
  if (m == 0)
    std::snprintf(s, sizeof s, "%lld h", h);
  else
    std::snprintf(s, sizeof s, "%lld h %lld min", h, m);
  return s;
}

}  // namespace

// Leaves the svg element open: the closing tag has to follow once the other parts have been added.
std::string emitFrame(const PlotLayout& l, const std::string& title) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(l.width) + "\" height=\"" +
                    number(l.height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Reckons 0.62 of the font size for a character, 9.3 pixels at size 15, so a picture 800 wide
  // allows a title of 83 characters.
  out += text(10, 22, cut(title, static_cast<std::size_t>((l.width - 20) / (0.62 * 15))), "start", 15);
  return out;
}

// The rows that left the reference, pale behind the chart.
std::string emitMarks(const PlotData& d, const PlotLayout& l) {
  std::string out;
  for (std::size_t i = 0; i < d.buckets.size(); ++i) {
    if (!d.buckets[i].differs) continue;
    std::size_t j = i;
    while (j + 1 < d.buckets.size() && l.segmentOf[j + 1] == l.segmentOf[i] && d.buckets[j + 1].differs) ++j;
    const double x0 = l.px(l.segmentOf[i], l.starts[i]), x1 = l.px(l.segmentOf[j], l.ends[j]);
    out += "<rect x=\"" + number(x0) + "\" y=\"" + number(kTop) + "\" width=\"" +
           number(std::max(1.0, x1 - x0)) + "\" height=\"" + number(kChartHeight) + "\" fill=\"" +
           kDiffersFill + "\"/>\n";
    i = j;
  }
  return out;
}

std::string emitGrid(const PlotLayout& l) {
  std::string out;
  auto across = [&](double y, const char* style) {
    for (const Segment& s : l.segments)
      out += "<line x1=\"" + number(s.p0) + "\" x2=\"" + number(s.p1) + "\" y1=\"" + number(y) + "\" y2=\"" +
             number(y) + "\" " + style + "/>\n";
  };
  // The bands for values off the scale, each set apart by a dashed line and labelled.
  auto band = [&](bool drawn, double middle, const std::string& label) {
    if (!drawn) return;
    for (const Segment& s : l.segments)
      out += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(middle - PlotLayout::kBand / 2) +
             "\" width=\"" + number(s.p1 - s.p0) + "\" height=\"" + number(PlotLayout::kBand) +
             "\" fill=\"#f4f4f4\"/>\n";
    out += text(l.left - 6, middle + 4, label, "end");
  };
  band(l.plusBand, l.plusY, l.plusLabel);
  band(l.minusBand, l.minusY, l.minusLabel);
  band(l.nanBand, l.nanY, "NaN");
  const char* edge = "stroke=\"#999\" stroke-dasharray=\"2 2\"";
  if (l.plusBand) across(l.chartTop, edge);
  if (l.minusBand || l.nanBand) across(l.chartBottom, edge);
  if (l.minusBand && l.nanBand) across(l.chartBottom + PlotLayout::kBand, edge);
  for (const auto& [v, label] : l.yTicks) {
    out += "<line x1=\"" + number(l.left) + "\" x2=\"" + number(l.left + l.plotWidth) + "\" y1=\"" +
           number(l.py(v)) + "\" y2=\"" + number(l.py(v)) + "\" stroke=\"#e6e6e6\"/>\n";
    out += text(l.left - 6, l.py(v) + 4, label, "end");
  }
  // Where the linear core of the scale ends.
  for (double edgeOfCore : {l.core, -l.core})
    if (l.core > 0 && l.scaled(edgeOfCore) >= l.yMin && l.scaled(edgeOfCore) <= l.yMax)
      across(l.py(edgeOfCore), "stroke=\"#aaa\" stroke-dasharray=\"6 3\"");
  for (double x : l.xTicks)
    out += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" + number(kTop + kChartHeight) +
           "\" y2=\"" + number(kTop + kChartHeight + 5) + "\" stroke=\"#999\"/>\n";
  for (const Segment& s : l.segments)
    out += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(kTop) + "\" width=\"" + number(s.p1 - s.p0) +
           "\" height=\"" + number(kChartHeight) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (const auto& [x, label] : l.xLabels) {
    const double half = textWidth(label) / 2;
    out += text(std::clamp(x, half + 2, l.width - half - 2), kTop + kChartHeight + 18, label, "middle");
  }
  out += text(l.left + l.plotWidth / 2, kTop + kChartHeight + 36, l.axisTitle, "middle");
  if (!l.scaleNote.empty())
    out += text(l.left, kTop + kChartHeight + 52, l.scaleNote, "start", 10, " fill=\"#555\"");
  return out;
}

// A dashed line through the chart and through the lanes (not through the
// axis labels between them), and what happened there above the chart; a
// label that would run into the one before goes a row higher.
std::string emitBreaks(const PlotLayout& l) {
  std::string out;
  auto dashes = [&](double x, double top, double bottom) {
    out += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" + number(top) + "\" y2=\"" +
           number(bottom) + "\" stroke=\"#555\" stroke-dasharray=\"3 3\"/>\n";
  };
  double previousRight = -1e9;
  int previousRow = 1;
  for (std::size_t i = 1; i < l.segments.size(); ++i) {
    const double x = (l.segments[i - 1].p1 + l.segments[i].p0) / 2;
    const std::string what = l.segments[i].back ? "clock set back " + duration(-l.segments[i].gap)
                                                : duration(l.segments[i].gap) + " later";
    dashes(x, kTop - 4, kTop + kChartHeight);
    if (!l.laneHeaders.empty()) dashes(x, l.lanesTop - 4, l.height - 10);
    const double half = textWidth(what, 10) / 2, centre = std::clamp(x, half + 2, l.width - half - 2);
    const int row = centre - half < previousRight + 6 && previousRow == 0 ? 1 : 0;
    out += text(centre, kTop - 8 - 13 * row, what, "middle", 10, " fill=\"#555\"");
    previousRight = centre + half;
    previousRow = row;
  }
  return out;
}

// A series as steps: each bucket from its first ordered value through its
// least and greatest (into the bands where it has infinities) to its last,
// held to the bucket's end; broken where it has none and at the breaks.
// And apart from them its NaNs, on their row.
std::pair<std::string, std::string> steps(const PlotData& d, const PlotLayout& l, std::size_t s,
                                          bool expected) {
  auto extentOf = [&](const PlotData::Bucket& b) -> const Extent* {
    const std::vector<Extent>& v = expected ? b.expected : b.values;
    return s < v.size() ? &v[s] : nullptr;
  };
  constexpr double kLeast = 3;
  std::string path, nans;
  bool open = false;
  // A run of NaN buckets is one stretch along the NaN row; one among many
  // rows is as wide as a few pixels, so that it is never lost.
  double nanFrom = NAN, nanTo = NAN;
  auto endNans = [&] {
    if (std::isnan(nanFrom)) return;
    const double middle = (nanFrom + nanTo) / 2;
    nans += "M" + number(std::min(nanFrom, middle - kLeast / 2)) + "," + number(l.nanY) + "H" +
            number(std::max(nanTo, middle + kLeast / 2));
    nanFrom = NAN;
  };
  for (std::size_t i = 0; i < d.buckets.size(); ++i) {
    const Extent* e = extentOf(d.buckets[i]);
    if (i > 0 && l.segmentOf[i] != l.segmentOf[i - 1]) open = false, endNans();
    const double xs = l.px(l.segmentOf[i], l.starts[i]), xe = l.px(l.segmentOf[i], l.ends[i]);
    if (e && (e->off & Extent::kNaN)) {
      if (std::isnan(nanFrom)) nanFrom = xs;
      nanTo = xe;
    } else {
      endNans();
    }
    if (!e || !e->ordered()) {
      open = false;
      continue;
    }
    double top = std::min(l.py(e->first), l.py(e->last)), bottom = std::max(l.py(e->first), l.py(e->last));
    if (!std::isnan(e->low)) top = std::min(top, l.py(e->high)), bottom = std::max(bottom, l.py(e->low));
    if (e->off & Extent::kPlus) top = l.plusY;
    if (e->off & Extent::kMinus) bottom = std::max(bottom, l.minusY);
    path += open ? "V" + number(l.py(e->first)) : "M" + number(xs) + "," + number(l.py(e->first));
    if (top != bottom) path += "V" + number(bottom) + "V" + number(top) + "V" + number(l.py(e->last));
    path += "H" + number(xe);
    open = true;
  }
  endNans();
  return {path, nans};
}

// The lines in the legend's order, inputs wide and pale under the outputs,
// so that an output that follows its input stays visible on it; the
// reference dashed beside an output that left it.
std::string emitLines(const PlotData& d, const PlotLayout& l) {
  std::string out;
  for (std::size_t k = 0; k < l.legend.size(); ++k) {
    const LegendEntry& entry = l.legend[k];
    const auto row = static_cast<double>(k % l.legendRows), column = static_cast<double>(k / l.legendRows);
    // Below the +inf band, so that a line in the band does not run into the first entry.
    const double ly = kTop + 12 + (l.plusBand ? PlotLayout::kBand : 0) + PlotLayout::kLegendRow * row,
                 lx = l.left + l.plotWidth + 12 + PlotLayout::kLegendColumn * column;
    const std::string label = cut(entry.label, l.legendColumns > 1 ? 16 : 24);
    if (entry.kind == LegendEntry::kDiffers) {
      out += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly - 9) +
             "\" width=\"24\" height=\"10\" fill=\"" + kDiffersFill + "\"/>\n";
      out += text(lx + 30, ly, label);
      continue;
    }
    const std::size_t s = entry.series;
    const bool input = s < d.inputs, expected = entry.kind == LegendEntry::kExpected;
    const std::string& colour = l.colour[s];
    std::string style = "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"";
    if (expected)
      style += "2\" stroke-dasharray=\"4 3\"";
    else
      style += std::string(input ? "4\" stroke-opacity=\"0.4\"" : "1.5\"") +
               (l.dashed[s] ? " stroke-dasharray=\"5 2\"" : "");
    const auto [path, nans] = steps(d, l, s, expected);
    out += "<path " + style + " d=\"" + path + "\"/>\n";
    if (!nans.empty()) out += "<path " + style + " d=\"" + nans + "\"/>\n";
    out += "<line x1=\"" + number(lx) + "\" x2=\"" + number(lx + 24) + "\" y1=\"" + number(ly - 4) +
           "\" y2=\"" + number(ly - 4) + "\" " + style + "/>\n";
    out += text(lx + 30, ly, label, "start", svg::kFont, (" fill=\"" + colour + "\"").c_str());
  }
  return out;
}

// The lanes, on the same x axis as the chart.
std::string emitLanes(const PlotData& d, const PlotLayout& l) {
  std::string out;
  for (const auto& [y, header] : l.laneHeaders) out += text(l.left, y, header);
  for (const LaneRow& r : l.laneRows) {
    auto isSet = [&](const PlotData::Bucket& b) {
      if (r.bitOutput) {
        const std::vector<Extent>& v = r.expected ? b.expected : b.values;
        return r.index < v.size() && v[r.index].high == 5;
      }
      const std::vector<std::uint32_t>& words = r.expected ? b.expectedSet : b.set;
      return r.index < words.size() && ((words[r.index] >> r.bit) & 1u) != 0;
    };
    out += text(l.left - 6, r.y + 11, cut(r.label, 16), "end", svg::kFont,
                r.bitOutput ? "" : (" fill=\"" + r.colour + "\"").c_str());
    for (const Segment& s : l.segments)
      out += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(r.y) + "\" width=\"" + number(s.p1 - s.p0) +
             "\" height=\"" + number(kLaneHeight - 2) + "\" fill=\"#f2f2f2\"/>\n";
    // One bar for each run of set buckets within a segment.
    for (std::size_t i = 0; i < d.buckets.size(); ++i) {
      if (!isSet(d.buckets[i])) continue;
      std::size_t j = i;
      while (j + 1 < d.buckets.size() && l.segmentOf[j + 1] == l.segmentOf[i] && isSet(d.buckets[j + 1])) ++j;
      const double x0 = l.px(l.segmentOf[i], l.starts[i]), x1 = l.px(l.segmentOf[j], l.ends[j]);
      out += "<rect x=\"" + number(x0) + "\" y=\"" + number(r.y) + "\" width=\"" +
             number(std::max(1.0, x1 - x0)) + "\" height=\"" + number(kLaneHeight - 2) + "\" fill=\"" +
             r.colour + "\"" + (r.expected ? " fill-opacity=\"0.45\"" : "") + "/>\n";
      i = j;
    }
  }
  return out;
}

}  // namespace host::replay
