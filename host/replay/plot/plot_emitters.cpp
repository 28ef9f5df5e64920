/*
 * Turns plot data and a finished layout into SVG text, one function for each part of the picture.
 * Positions come from the layout, whose px and py map a time within a segment and a value to
 * pixels, so chart, breaks and lanes line up. The functions share no state and each returns a
 * string. SVG paints later elements over earlier ones, so the frame with its white background has
 * to come first in the document.
 */
#include "host/replay/plot/plot_emitters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/replay/plot/svg_text.h"

namespace host::replay {
namespace {

using svg::cut;
using svg::number;
using svg::text;
using svg::textWidth;

// Handed out by emitLines in the order groups are first drawn; the eleventh group gets the first
// colour again, but dashed.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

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

std::string emitGrid(const PlotLayout& l) {
  std::string out;
  for (const auto& [v, label] : l.yTicks) {
    out += "<line x1=\"" + number(l.left) + "\" x2=\"" + number(l.left + l.plotWidth) + "\" y1=\"" +
           number(l.py(v)) + "\" y2=\"" + number(l.py(v)) + "\" stroke=\"#e6e6e6\"/>\n";
    out += text(l.left - 6, l.py(v) + 4, label, "end");
  }
  // These are pixel positions already, unlike the y ticks, which are values and go through py.
  for (double x : l.xTicks)
    out += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" + number(kTop + kChartHeight) +
           "\" y2=\"" + number(kTop + kChartHeight + 5) + "\" stroke=\"#999\"/>\n";
  for (const Segment& s : l.segments)
    out += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(kTop) + "\" width=\"" + number(s.p1 - s.p0) +
           "\" height=\"" + number(kChartHeight) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (const auto& [x, label] : l.xLabels) {
    const double half = textWidth(label) / 2;
    // Keeps the whole label inside the picture: one 60 wide in a picture of 800 is centred between
    // 32 and 768. The picture must be at least 4 wider than the label, as std::clamp needs its
    // lower bound not to exceed its upper.
    out += text(std::clamp(x, half + 2, l.width - half - 2), kTop + kChartHeight + 18, label, "middle");
  }
  out += text(l.left + l.plotWidth / 2, kTop + kChartHeight + 36, l.axisTitle, "middle");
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
  // These starting values put the first label in the lower row, as nothing lies to its left.
  double previousRight = -1e9;
  int previousRow = 1;
  for (std::size_t i = 1; i < l.segments.size(); ++i) {
    const double x = (l.segments[i - 1].p1 + l.segments[i].p0) / 2;
    // The gap is negative where the clock went back, so the sign is turned for the label.
    const std::string what = l.segments[i].back ? "clock set back " + duration(-l.segments[i].gap)
                                                : duration(l.segments[i].gap) + " later";
    dashes(x, kTop - 4, kTop + kChartHeight);
    if (l.totalLanes > 0) dashes(x, l.lanesTop - 4, l.height - 10);
    const double half = textWidth(what, 10) / 2, centre = std::clamp(x, half + 2, l.width - half - 2);
    // Only the label just before is looked at, and there are two rows: three labels that each run
    // into the last get rows 0, 1 and 0.
    const int row = centre - half < previousRight + 6 && previousRow == 0 ? 1 : 0;
    out += text(centre, kTop - 8 - 13 * row, what, "middle", 10, " fill=\"#555\"");
    previousRight = centre + half;
    previousRow = row;
  }
  return out;
}

// The lines, drawn as steps: inputs wide and pale under the outputs, so
// that an output that follows its input stays visible on it.
std::string emitLines(const PlotData& d, const PlotLayout& l) {
  std::string out;
  std::size_t drawn = 0;
  std::vector<std::size_t> groups;  // the colour groups in the order they are first drawn
  bool zeroDrawn = false;
  for (std::size_t s = 0; s < d.series.size(); ++s) {
    // The series of the zero group share one grey line and one legend entry: the first is drawn
    // under zeroLabel and the others are skipped.
    if (!l.line[s] || (l.zeroGroup[s] && zeroDrawn)) continue;
    const bool zero = l.zeroGroup[s];
    zeroDrawn |= zero;
    const std::size_t k = drawn++;
    // Series with the same group number share a colour; one beyond the end of d.colours uses its
    // own index as its group.
    const std::size_t group = s < d.colours.size() ? d.colours[s] : s;
    const auto at = std::find(groups.begin(), groups.end(), group);
    const std::size_t c = static_cast<std::size_t>(at - groups.begin());
    // The zero line has a fixed grey, so it must not use up a place in the palette.
    if (at == groups.end() && !zero) groups.push_back(group);
    const std::string colour = zero ? "#7f7f7f" : kColours[c % 10];
    const bool input = s < d.inputs;
    const std::string style = "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                              (input ? "4" : "1.5") + "\"" + (input ? " stroke-opacity=\"0.4\"" : "") +
                              (c >= 10 && !zero ? " stroke-dasharray=\"5 2\"" : "");
    std::string path;
    bool open = false;
    for (std::size_t i = 0; i < d.buckets.size(); ++i) {
      const PlotData::Bucket& b = d.buckets[i];
      // A bucket without a value lifts the pen, so the line shows a hole instead of bridging it.
      if (std::isnan(b.first[s])) {
        open = false;
        continue;
      }
      if (i > 0 && l.segmentOf[i] != l.segmentOf[i - 1]) open = false;
      const double xs = l.px(l.segmentOf[i], l.starts[i]), xe = l.px(l.segmentOf[i], l.ends[i]);
      // An open path steps vertically where the previous bucket's horizontal stroke ended;
      // otherwise a new stroke starts at this bucket's own left edge.
      path += open ? "V" + number(l.py(b.first[s])) : "M" + number(xs) + "," + number(l.py(b.first[s]));
      // Shows the full range inside one bucket as a vertical stroke and ends on the last value,
      // where the horizontal goes on. With first 2, low 1, high 5 and last 3, the pen goes to 2,
      // 1, 5 and 3.
      if (b.low[s] != b.high[s])
        path += "V" + number(l.py(b.low[s])) + "V" + number(l.py(b.high[s])) + "V" + number(l.py(b.last[s]));
      path += "H" + number(xe);
      open = true;
    }
    out += "<path " + style + " d=\"" + path + "\"/>\n";
    // The legend, in columns of legendRows entries.
    const auto row = static_cast<double>(k % l.legendRows), column = static_cast<double>(k / l.legendRows);
    const double ly = kTop + 12 + PlotLayout::kLegendRow * row,
                 lx = l.left + l.plotWidth + 12 + PlotLayout::kLegendColumn * column;
    out += "<line x1=\"" + number(lx) + "\" x2=\"" + number(lx + 24) + "\" y1=\"" + number(ly - 4) +
           "\" y2=\"" + number(ly - 4) + "\" " + style + "/>\n";
    out += text(lx + 30, ly, cut(zero ? l.zeroLabel : d.series[s], l.legendColumns > 1 ? 16 : 24), "start",
                svg::kFont, (" fill=\"" + colour + "\"").c_str());
  }
  if (l.logScale)
    out += text(l.left + l.plotWidth + 12, kTop - 8, "y: log scale", "start", 10, " fill=\"#555\"");
  return out;
}

// The lanes, on the same x axis as the chart.
std::string emitLanes(const PlotData& d, const PlotLayout& l) {
  std::string out;
  double y = l.lanesTop;
  // Draws one lane at rowY: a pale background for each segment, then the bars over it. isSet tells
  // whether a bucket counts as set.
  auto lane = [&](double rowY, auto&& isSet) {
    std::string row;
    for (const Segment& s : l.segments)
      row += "<rect x=\"" + number(s.p0) + "\" y=\"" + number(rowY) + "\" width=\"" + number(s.p1 - s.p0) +
             "\" height=\"" + number(kLaneHeight - 2) + "\" fill=\"#f2f2f2\"/>\n";
    // One bar for each run of set buckets within a segment.
    for (std::size_t i = 0; i < d.buckets.size(); ++i) {
      if (!isSet(d.buckets[i])) continue;
      std::size_t j = i;
      while (j + 1 < d.buckets.size() && l.segmentOf[j + 1] == l.segmentOf[i] && isSet(d.buckets[j + 1])) ++j;
      const double x0 = l.px(l.segmentOf[i], l.starts[i]), x1 = l.px(l.segmentOf[j], l.ends[j]);
      // At least one pixel wide, so that a short pulse stays visible in a long replay.
      row += "<rect x=\"" + number(x0) + "\" y=\"" + number(rowY) + "\" width=\"" +
             number(std::max(1.0, x1 - x0)) + "\" height=\"" + number(kLaneHeight - 2) +
             "\" fill=\"#d62728\"/>\n";
      // Goes on after the run; a run that crosses a break continues as a new bar in the next
      // segment.
      i = j;
    }
    return row;
  };
  if (l.bitOutputs) {
    out += text(l.left, y - 6, "bit outputs (set at 5)");
    for (std::size_t s = 0; s < d.series.size(); ++s) {
      if (!l.bitOutput[s]) continue;
      out += text(l.left - 6, y + 11, cut(d.series[s], 16), "end");
      // Tests the bucket's highest value, so a bit that is at 5 for only part of a bucket still
      // shows as set.
      out += lane(y, [&](const PlotData::Bucket& b) { return b.high[s] == 5; });
      y += kLaneHeight;
    }
    // Room for the next block's heading. The picture's height comes from the layout, so a change
    // to this step or the lane height has to be matched there.
    y += 30;
  }
  for (std::size_t i = 0; i < d.lanes.size(); ++i) {
    out += text(l.left, y - 6, cut(d.lanes[i], 40) + " bits (those ever set)");
    for (int bit : l.laneBits[i]) {
      out += text(l.left - 6, y + 11, std::to_string(bit), "end");
      out += lane(y, [&](const PlotData::Bucket& b) { return ((b.set[i] >> bit) & 1u) != 0; });
      y += kLaneHeight;
    }
    y += 30;
  }
  return out;
}

}  // namespace host::replay
