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

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

constexpr double kTop = PlotLayout::kTop, kChartHeight = PlotLayout::kChartHeight,
                 kLaneHeight = PlotLayout::kLaneHeight;

// A duration for a break's label: 2:59:58.5, 59:59.5 or 12.5 s.
std::string duration(double seconds) {
  const long long tenths = std::llround(seconds * 10);
  char s[32];
  if (tenths < 600)
    std::snprintf(s, sizeof s, "%lld.%lld s", tenths / 10, tenths % 10);
  else if (tenths < 36000)
    std::snprintf(s, sizeof s, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  else
    std::snprintf(s, sizeof s, "%lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                  tenths % 10);
  std::string out = s;
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.erase(out.size() - 2);
  return out;
}

}  // namespace

std::string emitFrame(const PlotLayout& l, const std::string& title) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(l.width) + "\" height=\"" +
                    number(l.height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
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
  return out;
}

// A dashed line through chart and lanes, and what happened there.
std::string emitBreaks(const PlotLayout& l) {
  std::string out;
  const double bottom = l.height - 10;
  for (std::size_t i = 1; i < l.segments.size(); ++i) {
    const double x = (l.segments[i - 1].p1 + l.segments[i].p0) / 2;
    const std::string what = l.segments[i].back ? "clock set back " + duration(-l.segments[i].gap)
                                                : duration(l.segments[i].gap) + " later";
    out += "<line x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" + number(kTop - 4) + "\" y2=\"" +
           number(bottom) + "\" stroke=\"#555\" stroke-dasharray=\"3 3\"/>\n";
    const double half = textWidth(what, 10) / 2;
    out += text(std::clamp(x, half + 2, l.width - half - 2), kTop - 8, what, "middle", 10, " fill=\"#555\"");
  }
  return out;
}

// The lines, drawn as steps: inputs wide and pale under the outputs, so
// that an output that follows its input stays visible on it.
std::string emitLines(const PlotData& d, const PlotLayout& l) {
  std::string out;
  std::size_t drawn = 0;
  std::vector<std::size_t> groups;  // the colour groups in the order they are first drawn
  for (std::size_t s = 0; s < d.series.size(); ++s) {
    if (!l.line[s]) continue;
    const std::size_t k = drawn++;
    const std::size_t group = s < d.colours.size() ? d.colours[s] : s;
    const auto at = std::find(groups.begin(), groups.end(), group);
    const std::size_t c = static_cast<std::size_t>(at - groups.begin());
    if (at == groups.end()) groups.push_back(group);
    const std::string colour = kColours[c % 10];
    const bool input = s < d.inputs;
    const std::string style = "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                              (input ? "4" : "1.5") + "\"" + (input ? " stroke-opacity=\"0.4\"" : "") +
                              (c >= 10 ? " stroke-dasharray=\"5 2\"" : "");
    std::string path;
    bool open = false;
    for (std::size_t i = 0; i < d.buckets.size(); ++i) {
      const PlotData::Bucket& b = d.buckets[i];
      if (std::isnan(b.first[s])) {
        open = false;
        continue;
      }
      if (i > 0 && l.segmentOf[i] != l.segmentOf[i - 1]) open = false;
      const double xs = l.px(l.segmentOf[i], l.starts[i]), xe = l.px(l.segmentOf[i], l.ends[i]);
      path += open ? "V" + number(l.py(b.first[s])) : "M" + number(xs) + "," + number(l.py(b.first[s]));
      if (b.low[s] != b.high[s])
        path += "V" + number(l.py(b.low[s])) + "V" + number(l.py(b.high[s])) + "V" + number(l.py(b.last[s]));
      path += "H" + number(xe);
      open = true;
    }
    out += "<path " + style + " d=\"" + path + "\"/>\n";
    const double ly = kTop + 12 + 16 * static_cast<double>(k), lx = l.left + l.plotWidth + 12;
    out += "<line x1=\"" + number(lx) + "\" x2=\"" + number(lx + 24) + "\" y1=\"" + number(ly - 4) +
           "\" y2=\"" + number(ly - 4) + "\" " + style + "/>\n";
    out += text(lx + 30, ly, cut(d.series[s], 24), "start", svg::kFont, (" fill=\"" + colour + "\"").c_str());
  }
  return out;
}

// The lanes, on the same x axis as the chart.
std::string emitLanes(const PlotData& d, const PlotLayout& l) {
  std::string out;
  double y = l.lanesTop;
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
      row += "<rect x=\"" + number(x0) + "\" y=\"" + number(rowY) + "\" width=\"" +
             number(std::max(1.0, x1 - x0)) + "\" height=\"" + number(kLaneHeight - 2) +
             "\" fill=\"#d62728\"/>\n";
      i = j;
    }
    return row;
  };
  if (l.bitOutputs) {
    out += text(l.left, y - 6, "outputs at 0 or one level");
    for (std::size_t s = 0; s < d.series.size(); ++s) {
      if (!l.bitOutput[s]) continue;
      out += text(l.left - 6, y + 11, cut(d.series[s], 16), "end");
      out += lane(
          y, [&](const PlotData::Bucket& b) { return b.high[s] == d.level[s] || b.low[s] == d.level[s]; });
      y += kLaneHeight;
    }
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
