#include "host/svg_plot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace host {
namespace {

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || static_cast<unsigned char>(c) >= 0x80)
      out += c;  // control characters have no place in XML text
  }
  return out;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string label(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

SvgPlot::SvgPlot(std::vector<std::string> series, std::size_t inputs, std::vector<std::string> lanes,
                 std::string xLabel)
    : series_(std::move(series)),
      lanes_(std::move(lanes)),
      inputs_(inputs),
      level_(series_.size(), std::numeric_limits<double>::quiet_NaN()),
      twoLevel_(series_.size(), true),
      xLabel_(std::move(xLabel)) {}

void SvgPlot::add(double x, const std::vector<double>& values, const std::vector<std::uint32_t>& words) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (buckets_.empty() || rowsInLast_ == rowsPerBucket_) {
    if (buckets_.size() == kBuckets) merge();
    buckets_.push_back(
        Bucket{x, x, std::vector<double>(series_.size(), nan), std::vector<double>(series_.size(), nan),
               std::vector<std::uint32_t>(lanes_.size()), std::vector<std::uint32_t>(lanes_.size())});
    rowsInLast_ = 0;
  }
  Bucket& b = buckets_.back();
  b.x1 = x;
  ++rowsInLast_;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) {
      twoLevel_[i] = false;
      continue;
    }
    if (v != 0) {
      if (std::isnan(level_[i])) level_[i] = v;
      if (v != level_[i]) twoLevel_[i] = false;
    }
    if (std::isnan(b.low[i]) || v < b.low[i]) b.low[i] = v;
    if (std::isnan(b.high[i]) || v > b.high[i]) b.high[i] = v;
  }
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    b.set[i] |= words[i];
    b.clear[i] |= ~words[i];
  }
}

void SvgPlot::merge() {
  std::vector<Bucket> merged;
  for (std::size_t i = 0; i + 1 < buckets_.size(); i += 2) {
    Bucket a = buckets_[i];
    const Bucket& b = buckets_[i + 1];
    a.x1 = b.x1;
    for (std::size_t s = 0; s < series_.size(); ++s) {
      if (std::isnan(a.low[s]) || b.low[s] < a.low[s]) a.low[s] = b.low[s];
      if (std::isnan(a.high[s]) || b.high[s] > a.high[s]) a.high[s] = b.high[s];
    }
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
      a.set[l] |= b.set[l];
      a.clear[l] |= b.clear[l];
    }
    merged.push_back(std::move(a));
  }
  buckets_ = std::move(merged);
  rowsPerBucket_ *= 2;
}

std::string SvgPlot::render(const std::string& title) const {
  const double width = 960, left = 70, right = 180, top = 40, chartHeight = 280, laneHeight = 14;
  double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
  bool anyY = false;
  std::vector<std::uint32_t> everSet(lanes_.size());
  if (!buckets_.empty()) {
    xMin = buckets_.front().x0;
    xMax = buckets_.front().x1;
  }
  // Lines: series that are not bit outputs and not 0 throughout.
  std::vector<bool> line(series_.size()), bitOutput(series_.size());
  for (std::size_t s = 0; s < series_.size(); ++s) {
    bitOutput[s] = s >= inputs_ && twoLevel_[s] && !std::isnan(level_[s]);
    line[s] = !bitOutput[s] && (s < inputs_ || twoLevel_[s] == false || !std::isnan(level_[s]));
  }
  for (const Bucket& b : buckets_) {
    xMin = std::min({xMin, b.x0, b.x1});
    xMax = std::max({xMax, b.x0, b.x1});
    for (std::size_t s = 0; s < series_.size(); ++s) {
      if (!line[s] || std::isnan(b.low[s])) continue;
      if (!anyY) yMin = b.low[s], yMax = b.high[s], anyY = true;
      yMin = std::min(yMin, b.low[s]);
      yMax = std::max(yMax, b.high[s]);
    }
    for (std::size_t l = 0; l < lanes_.size(); ++l) everSet[l] |= b.set[l];
  }
  if (xMax <= xMin) xMax = xMin + 1;
  if (yMax <= yMin) yMax = yMin + std::max(1.0, std::abs(yMin) * 1e-9);
  if (!std::isfinite(yMax)) yMin = -DBL_MAX, yMax = DBL_MAX;
  // Spans and offsets are taken of halves, so that values near the limits
  // of a double do not overflow; the padding stops at those limits.
  const double halfSpan = yMax / 2 - yMin / 2;
  yMin = std::max(-DBL_MAX, yMin - halfSpan * 0.1);
  yMax = std::min(DBL_MAX, yMax + halfSpan * 0.1);
  const double yHalfSpan = yMax / 2 - yMin / 2;
  std::vector<int> laneBits(lanes_.size(), 1);
  int totalLanes = 0, bitOutputs = 0;
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    while (laneBits[l] < 32 && (everSet[l] >> laneBits[l]) != 0) ++laneBits[l];
    totalLanes += laneBits[l];
  }
  for (bool b : bitOutput) bitOutputs += b;
  totalLanes += bitOutputs;
  const double plotWidth = width - left - right;
  const double lanesTop = top + chartHeight + 40;
  const double height = lanesTop + totalLanes * laneHeight +
                        30.0 * (static_cast<double>(lanes_.size()) + (bitOutputs ? 1 : 0)) + 20;
  auto px = [&](double x) { return left + (x - xMin) / (xMax - xMin) * plotWidth; };
  auto py = [&](double y) { return top + (yMax / 2 - y / 2) / yHalfSpan * chartHeight; };

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                    number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + number(left) + "\" y=\"22\" font-size=\"15\">" + escape(title) + "</text>\n";
  svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(plotWidth) +
         "\" height=\"" + number(chartHeight) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  for (int i = 0; i <= 4; ++i) {
    const double y = i == 4 ? yMax : yMin + yHalfSpan * i / 2, x = xMin + (xMax - xMin) * i / 4;
    svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(py(y) + 4) + "\" text-anchor=\"end\">" +
           label(y) + "</text>\n";
    svg += "<text x=\"" + number(px(x)) + "\" y=\"" + number(top + chartHeight + 16) +
           "\" text-anchor=\"middle\">" + label(x) + "</text>\n";
  }
  svg += "<text x=\"" + number(left + plotWidth / 2) + "\" y=\"" + number(top + chartHeight + 32) +
         "\" text-anchor=\"middle\">" + escape(xLabel_) + "</text>\n";
  std::size_t drawn = 0;
  for (std::size_t s = 0; s < series_.size(); ++s) {
    if (!line[s]) continue;
    const std::size_t k = drawn++;
    const char* colour = kColours[k % 10];
    std::string points;
    for (const Bucket& b : buckets_) {
      if (std::isnan(b.low[s])) continue;
      const double x = px((b.x0 + b.x1) / 2);
      points += number(x) + "," + number(py(b.low[s])) + " ";
      if (b.high[s] != b.low[s]) points += number(x) + "," + number(py(b.high[s])) + " ";
    }
    const char* dash = k >= 10 ? " stroke-dasharray=\"4 2\"" : "";
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\"" + dash +
           " points=\"" + points + "\"/>\n";
    svg += "<text x=\"" + number(left + plotWidth + 10) + "\" y=\"" +
           number(top + 12 + 14 * static_cast<double>(k)) + "\" fill=\"" + colour + "\">" +
           escape(series_[s]) + "</text>\n";
  }
  double y = lanesTop;
  auto bar = [&](std::size_t i, double rowY) {
    const Bucket& b = buckets_[i];
    const double x0 = px(b.x0);
    const double x1 = i + 1 < buckets_.size() ? px(buckets_[i + 1].x0) : px(b.x1) + 2;
    return "<rect x=\"" + number(std::min(x0, x1)) + "\" y=\"" + number(rowY) + "\" width=\"" +
           number(std::max(1.0, std::abs(x1 - x0))) + "\" height=\"" + number(laneHeight - 2) +
           "\" fill=\"#d62728\"/>\n";
  };
  if (bitOutputs) {
    svg += "<text x=\"" + number(left) + "\" y=\"" + number(y - 6) + "\">outputs at 0 or one level</text>\n";
    for (std::size_t s = 0; s < series_.size(); ++s) {
      if (!bitOutput[s]) continue;
      svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y + 11) + "\" text-anchor=\"end\">" +
             escape(series_[s]) + "</text>\n";
      svg += "<rect x=\"" + number(left) + "\" y=\"" + number(y) + "\" width=\"" + number(plotWidth) +
             "\" height=\"" + number(laneHeight - 2) + "\" fill=\"#f2f2f2\"/>\n";
      for (std::size_t i = 0; i < buckets_.size(); ++i)
        if (buckets_[i].high[s] == level_[s] || buckets_[i].low[s] == level_[s]) svg += bar(i, y);
      y += laneHeight;
    }
    y += 30;
  }
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    svg += "<text x=\"" + number(left) + "\" y=\"" + number(y - 6) + "\">" + escape(lanes_[l]) +
           " bits</text>\n";
    for (int bit = 0; bit < laneBits[l]; ++bit, y += laneHeight) {
      svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y + 11) + "\" text-anchor=\"end\">" +
             std::to_string(bit) + "</text>\n";
      svg += "<rect x=\"" + number(left) + "\" y=\"" + number(y) + "\" width=\"" + number(plotWidth) +
             "\" height=\"" + number(laneHeight - 2) + "\" fill=\"#f2f2f2\"/>\n";
      for (std::size_t i = 0; i < buckets_.size(); ++i)
        if (((buckets_[i].set[l] >> bit) & 1u) != 0) svg += bar(i, y);
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace host
